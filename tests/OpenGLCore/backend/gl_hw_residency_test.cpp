// Texture residency and texture image transfers of the GL back end on an
// attached context's layer device (chip code 7): the list's order, growth
// and removal, eviction of the oldest eighth of the stale textures, the
// stamps' wrap, evict-all, a cube map made resident with its faces and
// levels read back through the layer's locks, the clipped copy rectangle
// and the CPU path's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "OpenGLCore/backend/gl_hw_residency.h"
#include "OpenGLCore/backend/gl_hw_teximage.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/objects/gl_texformat.h"
#include "OpenGLCore/objects/gl_teximage.h"
#include "OpenGLCore/objects/gl_texture.h"
#include "layer/core/subobjects.h"
#include "nivra/chip_ids.h"
#include "tests/OpenGLCore/backend/gl_hw_attached_fixture.h"

namespace nivra_test {
namespace {

uint8_t Texel(uint32_t seed, uint32_t face, uint32_t level, uint32_t i) {
    return static_cast<uint8_t>(seed * 7 + face * 31 + level * 13 + i);
}

class GlHwResidencyTest : public GlHwAttachedTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(GlHwAttachedTest::SetUp());
        ASSERT_EQ(__glHwResidencySnapshot().count, 0);
    }
    void TearDown() override {
        for (GlTextureObject* t : textures) __glFreeTextureObject(ctx, t);
        __glHwFailResidencyGrowth(false);
        GlHwAttachedTest::TearDown();
    }
    // A complete RGBA texture of size x size with `levels` mipmap levels
    // (six faces for a cube map), every texel numbered by Texel.
    GlTextureObject* Make(uint32_t target, uint32_t size, uint32_t levels, uint32_t seed) {
        GlTextureObject* t = __glNewTextureObject(ctx, 1000 + static_cast<uint32_t>(textures.size()), target);
        EXPECT_NE(t, nullptr);
        if (!t) return nullptr;
        textures.push_back(t);
        const uint32_t faces = target == kGlTexTargetCube ? 6 : 1;
        for (uint32_t f = 0; f < faces; ++f)
            for (uint32_t l = 0; l < levels; ++l) {
                const uint32_t s = std::max(size >> l, 1u);
                EXPECT_TRUE(__glStoreTexLevel(ctx, t, f, l, 18, GL_RGBA, s, s, 1, 0, false));
                GlTextureLevel& lv = t->faces[f][l];
                for (int32_t i = 0; i < lv.bytes; ++i) lv.memory[i] = Texel(seed, f, l, static_cast<uint32_t>(i));
            }
        t->level_mask = (1u << levels) - 1;
        t->last_level = static_cast<int32_t>(levels) - 1;
        return t;
    }
    GlHwTexture* Resident(GlTextureObject* t) {
        EXPECT_TRUE(__glHwMakeTextureResident(ctx, state, t, true));
        return __glHwTextureRecord(t);
    }
    // The bytes of face f, level l of the texture's surface, row by row.
    std::vector<uint8_t> ReadBack(GlHwTexture* r, uint32_t f, uint32_t l, uint32_t row_bytes, uint32_t rows) {
        SurfaceObject* s = __glHwFindSubresource(r->hw.surface, f, l);
        EXPECT_NE(s, nullptr);
        std::vector<uint8_t> out;
        void* data = nullptr;
        uint32_t pitch = 0;
        if (!s || !__glHwLockSurface(state, s, &data, &pitch)) return out;
        for (uint32_t y = 0; y < rows; ++y) {
            const uint8_t* p = static_cast<uint8_t*>(data) + uint64_t{y} * pitch;
            out.insert(out.end(), p, p + row_bytes);
        }
        __glHwUnlockSurface(state, s);
        return out;
    }
    std::vector<GlHwTexture*> List() {
        GlHwTexture* out[256];
        const uint32_t n = __glHwResidentTextures(out, 256);
        return std::vector<GlHwTexture*>(out, out + std::min(n, 256u));
    }

    std::vector<GlTextureObject*> textures;
};

TEST_F(GlHwResidencyTest, EvictionMovesTheOldestEighthOfTheStaleTextures) {
    struct Case {
        uint32_t stale;
        uint32_t moved;
    };
    for (const Case c : {Case{7, 0}, Case{16, 2}}) {
        SCOPED_TRACE(testing::Message() << c.stale << " stale textures");
        std::vector<GlHwTexture*> records;
        for (uint32_t i = 0; i < c.stale; ++i) records.push_back(Resident(Make(kGlTexTarget2D, 4, 1, i)));
        // One more used in this frame: never a candidate, never counted.
        GlHwTexture* current = Resident(Make(kGlTexTarget2D, 4, 1, 99));
        __glHwSetResidencyFrame(1000);
        // Stamps in an order unlike the list's: the oldest are 3 and 5 apart.
        for (uint32_t i = 0; i < c.stale; ++i) records[i]->stamp = 10 + (i * 5) % c.stale;
        current->stamp = 1000;
        ASSERT_EQ(__glHwResidencySnapshot().count, static_cast<int32_t>(c.stale + 1));
        EXPECT_EQ(__glHwEvictTextures(ctx, state), c.moved > 0);
        std::vector<GlHwTexture*> sorted = records;
        std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->stamp < b->stamp; });
        for (uint32_t i = 0; i < c.stale; ++i) EXPECT_EQ(sorted[i]->hw.pool == 0, i < c.moved) << "stamp rank " << i;
        EXPECT_NE(current->hw.pool, 0u);
        EXPECT_EQ(__glHwResidencySnapshot().count, static_cast<int32_t>(c.stale + 1 - c.moved));
        __glHwEvictAllTextures(state);
    }
}

TEST_F(GlHwResidencyTest, ALevelOnlyTheSurfaceHoldsKeepsItsTextureResident) {
    std::vector<GlHwTexture*> records;
    for (uint32_t i = 0; i < 8; ++i) records.push_back(Resident(Make(kGlTexTarget2D, 4, 1, i)));
    __glHwSetResidencyFrame(50);
    for (uint32_t i = 0; i < 8; ++i) records[i]->stamp = i;
    textures[0]->level_mask = 0;  // level 0 was rendered into: the client image is stale
    EXPECT_FALSE(__glHwEvictTextures(ctx, state));  // seven candidates: none moved
    EXPECT_NE(records[0]->hw.pool, 0u);
}

TEST_F(GlHwResidencyTest, StampsKeepTheirOrderThroughTheCountersWrap) {
    GlHwTexture* bound = Resident(Make(kGlTexTarget2D, 4, 1, 1));
    GlHwTexture* old = Resident(Make(kGlTexTarget2D, 4, 1, 2));
    GlTexUnitBinding& b = ctx->tex->unit[0].bound[kGlTexTarget2D];
    GlTextureObject* kept = b.object;
    b.object = textures[0];
    old->stamp = 0x10;
    __glHwSetResidencyFrame(0xFFFFFFFE);
    __glHwAgeTextures(ctx, state);
    b.object = kept;
    EXPECT_EQ(__glHwResidencySnapshot().frame, 0x7FFFFFFFu);
    EXPECT_EQ(bound->stamp, 0x7FFFFFFFu);
    EXPECT_EQ(old->stamp, 0x8u);
    __glHwAgeTextures(ctx, state);
    EXPECT_EQ(__glHwResidencySnapshot().frame, 0x80000000u);
}

TEST_F(GlHwResidencyTest, TheListGrowsByTwentyAndRemovesHeadTailAndMiddle) {
    std::vector<GlHwTexture> records(41);
    for (GlHwTexture& r : records) r.link = kGlHwNotListed, r.slot = -1;
    const int32_t capacities[] = {20, 20, 40};
    const size_t counts[] = {1, 20, 21};
    size_t added = 0;
    for (int k = 0; k < 3; ++k) {
        while (added < counts[k]) ASSERT_TRUE(__glHwAddResident(ctx, state, &records[added++]));
        EXPECT_EQ(__glHwResidencySnapshot().capacity, capacities[k]);
    }
    std::vector<GlHwTexture*> list = List();
    ASSERT_EQ(list.size(), 21u);
    EXPECT_EQ(list.front(), &records[0]);
    EXPECT_EQ(list.back(), &records[20]);
    // The tail: its predecessor becomes the tail.
    __glHwRemoveResident(ctx, state, &records[20]);
    EXPECT_EQ(List().back(), &records[19]);
    EXPECT_EQ(records[20].link, kGlHwNotListed);
    // The head: its successor becomes the head.
    __glHwRemoveResident(ctx, state, &records[0]);
    EXPECT_EQ(List().front(), &records[1]);
    // One in the middle: its neighbours join.
    __glHwRemoveResident(ctx, state, &records[5]);
    list = List();
    ASSERT_EQ(list.size(), 18u);
    EXPECT_EQ(list[3], &records[4]);
    EXPECT_EQ(list[4], &records[6]);
    // A freed slot is taken again; a texture never listed is ignored.
    ASSERT_TRUE(__glHwAddResident(ctx, state, &records[40]));
    EXPECT_EQ(records[40].slot, 0);
    EXPECT_EQ(List().back(), &records[40]);
    __glHwRemoveResident(ctx, state, &records[0]);
    for (size_t i = 1; i <= 40; ++i)
        if (i != 5 && i != 20) __glHwRemoveResident(ctx, state, &records[i]);
    const GlHwResidencySnapshot s = __glHwResidencySnapshot();
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.head, kGlHwListEnd);
    EXPECT_EQ(s.tail, kGlHwListEnd);
}

TEST_F(GlHwResidencyTest, AFailedGrowthLeavesTheTextureWhereItWas) {
    std::vector<GlHwTexture> fill(20);
    for (GlHwTexture& r : fill) r.link = kGlHwNotListed, r.slot = -1;
    for (GlHwTexture& r : fill) ASSERT_TRUE(__glHwAddResident(ctx, state, &r));
    GlTextureObject* t = Make(kGlTexTarget2D, 4, 1, 3);
    GlHwTexture* r = __glHwInitTextureSurfaceRecord(ctx, t);
    __glHwFailResidencyGrowth(true);
    EXPECT_FALSE(__glHwPlaceTextureSurface(ctx, state, r, 1, 1));
    EXPECT_EQ(r->hw.surface, nullptr);  // not placed
    EXPECT_EQ(r->slot, -1);
    EXPECT_EQ(__glHwResidencySnapshot().count, 20);
    EXPECT_TRUE(__glHwPlaceTextureSurface(ctx, state, r, 1, 1));  // the next growth works
    EXPECT_EQ(r->hw.pool, 1u);
    EXPECT_EQ(__glHwResidencySnapshot().capacity, 40);
    for (GlHwTexture& f : fill) __glHwRemoveResident(ctx, state, &f);
}

TEST_F(GlHwResidencyTest, EvictAllEmptiesTheList) {
    std::vector<GlHwTexture*> records;
    for (uint32_t i = 0; i < 3; ++i) records.push_back(Resident(Make(kGlTexTarget2D, 4, 1, i)));
    for (GlHwTexture* r : records) r->stamp = 9;
    __glHwEvictAllTextures(state);
    const GlHwResidencySnapshot s = __glHwResidencySnapshot();
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.head, kGlHwListEnd);
    for (GlHwTexture* r : records) {
        EXPECT_EQ(r->hw.pool, 0u);
        EXPECT_EQ(r->stamp, 0u);
        EXPECT_EQ(r->link, kGlHwNotListed);
        EXPECT_EQ(r->level_mask, 0u);
        EXPECT_EQ(r->level_count, 0u);
    }
    // Made resident again, it uploads its level anew.
    GlHwTexture* r = Resident(textures[1]);
    EXPECT_NE(r->hw.pool, 0u);
    EXPECT_EQ(r->level_mask, 1u);
}

TEST_F(GlHwResidencyTest, ACubeMapMadeResidentUploadsEveryFaceAndLevel) {
    GlTextureObject* t = Make(kGlTexTargetCube, 8, 2, 5);
    GlHwTexture* r = Resident(t);
    ASSERT_NE(r->hw.surface, nullptr);
    EXPECT_EQ(r->faces, 6u);
    EXPECT_EQ(r->hw.pool, state->kind_pair[1][0]);
    EXPECT_EQ(r->level_mask, 3u);
    EXPECT_EQ(r->level_count, 2u);
    ASSERT_EQ(List().size(), 1u);
    __glHwFlushCommandBuffer(state->device);
    for (uint32_t f = 0; f < 6; ++f)
        for (uint32_t l = 0; l < 2; ++l) {
            SCOPED_TRACE(testing::Message() << "face " << f << " level " << l);
            const uint32_t side = 8 >> l;
            const std::vector<uint8_t> got = ReadBack(r, f, l, side * 4, side);
            ASSERT_EQ(got.size(), side * side * 4);
            for (uint32_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], Texel(5, f, l, i)) << "byte " << i;
        }
    // A level given anew is uploaded at the next validation, the others stay.
    t->faces[3][1].memory[0] ^= 0xFF;
    __glHwInitTextureSurfaceRecord(ctx, t)->level_mask &= ~2u;
    ASSERT_TRUE(__glHwMakeTextureResident(ctx, state, t, true));
    EXPECT_EQ(ReadBack(r, 3, 1, 16, 4)[0], static_cast<uint8_t>(Texel(5, 3, 1, 0) ^ 0xFF));
}

TEST_F(GlHwResidencyTest, ACopyRectangleIsClippedToTheReadArea) {
    // The window is 64 x 48 with mirrored rows.
    struct Case {
        const char* name;
        int32_t x, y, w, h;
        bool any;
        int32_t src[4], dst[4];
    };
    const Case cases[] = {
        {"entirely outside", 64, 0, 8, 8, false, {}, {}},
        {"left of the area", -20, 0, 8, 8, false, {}, {}},
        {"from x = -3", -3, 4, 10, 6, true, {0, 48 - 10, 7, 48 - 4}, {2 + 3, 1, 2 + 10, 1 + 6}},
        {"past the top", 60, 40, 8, 16, true, {60, 0, 64, 8}, {2, 1, 6, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t src[4] = {}, dst[4] = {};
        ASSERT_EQ(__glHwClipCopyRect(ctx, state, src, dst, 2, 1, c.x, c.y, c.w, c.h), c.any);
        if (!c.any) continue;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(src[i], c.src[i]) << "source " << i;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(dst[i], c.dst[i]) << "destination " << i;
    }
    // A framebuffer object's rows are not mirrored.
    state->emit.fbo_bound = 1;
    int32_t src[4], dst[4];
    ASSERT_TRUE(__glHwClipCopyRect(ctx, state, src, dst, 0, 0, 0, 4, 8, 6));
    EXPECT_EQ(src[1], 4);
    EXPECT_EQ(src[3], 10);
    // Its size, not the window's, is the read area.
    GlHwFramebuffer fbo{};
    fbo.width = 16;
    fbo.height = 12;
    state->targets.framebuffer = &fbo;
    ASSERT_TRUE(__glHwClipCopyRect(ctx, state, src, dst, 0, 0, 10, 8, 10, 10));
    EXPECT_EQ(src[2], 16);
    EXPECT_EQ(src[3], 12);
    EXPECT_EQ(dst[2], 6);
    EXPECT_EQ(dst[3], 4);
    state->targets.framebuffer = nullptr;
    state->emit.fbo_bound = 0;
}

// A drawable change evicts every texture; a level only the chip holds (a
// copy from the framebuffer) comes back into its client image first and is
// uploaded from there when the texture is next made resident.
TEST_F(GlHwResidencyTest, ADrawableChangeKeepsTheLevelsOnlyTheChipHolds) {
    GlTextureObject* t = __glNewTextureObject(ctx, 78, kGlTexTarget2D);
    ASSERT_NE(t, nullptr);
    textures.push_back(t);
    ASSERT_TRUE(__glStoreTexLevel(ctx, t, 0, 0, 18, GL_RGBA, 4, 4, 1, 0, false));
    GlTextureLevel& l = t->faces[0][0];
    std::memset(l.memory, 0, static_cast<size_t>(l.bytes));
    t->level_mask = 1;
    t->last_level = 0;
    GlHwTexture* r = Resident(t);
    SurfaceObject* s = __glHwFindSubresource(r->hw.surface, 0, 0);
    void* data = nullptr;
    uint32_t pitch = 0;
    ASSERT_TRUE(__glHwLockSurface(state, s, &data, &pitch));
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 16; ++x) static_cast<uint8_t*>(data)[y * pitch + x] = static_cast<uint8_t>(0x40 + y * 16 + x);
    __glHwUnlockSurface(state, s);
    t->level_mask = 0;  // the copy is the chip's alone
    ctx->hooks.slot[15](ctx, 0, 0, 0, 0);
    EXPECT_EQ(r->level_mask, 0u);
    EXPECT_EQ(t->level_mask, 1u);
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(l.memory[i], static_cast<uint8_t>(0x40 + i)) << i;
}

TEST_F(GlHwResidencyTest, TheCpuPathCopiesTheRowsTheSurfaceHoldsBackByItsPitch) {
    // 3 x 5 texels of 4 bytes: 12-byte rows under a pitch of at least 32.
    GlTextureObject* t = __glNewTextureObject(ctx, 77, kGlTexTarget2D);
    ASSERT_NE(t, nullptr);
    textures.push_back(t);
    ASSERT_TRUE(__glStoreTexLevel(ctx, t, 0, 0, 18, GL_RGBA, 3, 5, 1, 0, false));
    GlTextureLevel& l = t->faces[0][0];
    std::memset(l.memory, 0, static_cast<size_t>(l.bytes));
    t->level_mask = 1;
    t->last_level = 0;
    GlHwTexture* r = Resident(t);
    SurfaceObject* s = __glHwFindSubresource(r->hw.surface, 0, 0);
    void* data = nullptr;
    uint32_t pitch = 0;
    ASSERT_TRUE(__glHwLockSurface(state, s, &data, &pitch));
    ASSERT_GT(pitch, 12u);
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < pitch; ++x) static_cast<uint8_t*>(data)[y * pitch + x] = static_cast<uint8_t>(y * 40 + x);
    __glHwUnlockSurface(state, s);
    // The chip rendered into the level: the client image is stale.
    t->level_mask = 0;
    ASSERT_TRUE(__glHwSetupTexturePixelPath(ctx, state, t));
    EXPECT_EQ(t->level_mask, 1u);
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 12; ++x) ASSERT_EQ(l.memory[y * 12 + x], static_cast<uint8_t>(y * 40 + x)) << y << "," << x;
    // A level the client image already holds is not copied again.
    std::memset(l.memory, 0xEE, static_cast<size_t>(l.bytes));
    ASSERT_TRUE(__glHwSetupTexturePixelPath(ctx, state, t));
    EXPECT_EQ(l.memory[0], 0xEE);
    // A format the CPU path has no texel size for is refused.
    GlTextureObject* a = Make(kGlTexTarget2D, 4, 1, 1);
    a->faces[0][0].desc = __glTextureFormat(0);
    GlHwTexture* ra = Resident(a);
    a->level_mask = 0;
    ra->level_mask = 1;
    EXPECT_FALSE(__glHwSetupTexturePixelPath(ctx, state, a));
    a->faces[0][0].desc = __glTextureFormat(18);
}

TEST_F(GlHwResidencyTest, UploadsRefuseRowsOutsideTheLevelOrTheSource) {
    GlTextureObject* t = Make(kGlTexTarget2D, 4, 1, 1);
    GlHwTexture* r = Resident(t);
    const GlHwTexelLayout layout{1, 1, 4};
    std::vector<uint8_t> src(64, 0xAB);
    const int32_t inside[4] = {1, 1, 3, 3}, outside[4] = {2, 2, 5, 4}, empty[4] = {2, 2, 2, 4};
    EXPECT_TRUE(__glHwUploadTextureSubImage(state, inside, src.data(), r->hw.surface, 8, 0, 0, layout));
    EXPECT_FALSE(__glHwUploadTextureSubImage(state, outside, src.data(), r->hw.surface, 16, 0, 0, layout));
    EXPECT_FALSE(__glHwUploadTextureSubImage(state, empty, src.data(), r->hw.surface, 16, 0, 0, layout));
    EXPECT_FALSE(__glHwUploadTextureSubImage(state, inside, src.data(), r->hw.surface, 4, 0, 0, layout));  // pitch < row
    EXPECT_FALSE(__glHwUploadTextureSubImage(state, inside, src.data(), r->hw.surface, 8, 0, 3, layout));  // no level 3
    const std::vector<uint8_t> got = ReadBack(r, 0, 0, 16, 4);
    EXPECT_EQ(got[1 * 16 + 4], 0xAB);
    EXPECT_EQ(got[0], Texel(1, 0, 0, 0));
}

}  // namespace
}  // namespace nivra_test
