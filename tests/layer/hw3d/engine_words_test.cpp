// The words the generation-4 state upload gives the 3D engine: pending image
// words grouped by register bank, and the surface words of render target 0,
// the depth buffer and the textures, whose addresses go in counted blocks
// with a patch-list entry each.
#include <vector>

#include "layer/cmdbuf/wddm_cmdbuf.h"
#include "layer/surface/surface_object.h"
#include "nivra/g4_engine_words.h"
#include "tests/layer/hw3d/hw3d_fixture.h"
#include "tools/decoder/g4_register_words.h"

namespace {

using hw3dtest::Hw3DTest;
using nivra_test::G4ImageWrite;

class EngineWordsTest : public Hw3DTest {
protected:
    void SetUp() override {
        Hw3DTest::SetUp();
        Open();
        CtxValidateState(ctx_);  // the first, whole-state upload
        Written();
        first_patch_ = Patches();
    }
    // Runs the handlers of what is marked and the pending upload; the image
    // words it sent.
    std::vector<G4ImageWrite> Upload() {
        CtxFlushPendingState(hw_);
        EXPECT_EQ(G4UploadContextState(ctx_, 0), kLayerOk);
        std::vector<ULONG> w = Written();
        w.insert(w.end(), 3, kG4Filler);  // the filler Written() leaves out before the tail
        return nivra_test::DecodeG4ImageWrites(std::vector<uint32_t>(w.begin(), w.end()));
    }
    ULONG Patches() const { return ctx_->cmd_buf->wddm->patches; }
    // The patch-list entries made since the set-up.
    std::vector<CmdPatchListEntry> NewPatches() const {
        return std::vector<CmdPatchListEntry>(patch_ + first_patch_, patch_ + Patches());
    }
    static const G4ImageWrite* Find(const std::vector<G4ImageWrite>& w, ULONG word) {
        return nivra_test::LastG4ImageWrite(w, word);
    }
    // A surface in local video memory with an allocation.
    static SurfaceObject VideoSurface(ULONG offset, ULONG pitch, ULONG width, ULONG height, ULONG format) {
        SurfaceObject s{};
        s.allocation_handle = 0x41;
        s.location = kSurfLocationLocal;
        s.video_offset = offset;
        s.allocation_size = 0x2000000;
        s.pitch_bytes = pitch;
        s.width = width;
        s.height = height;
        s.format = format;
        return s;
    }
    // The word a patch entry overwrites, in the command buffer.
    ULONG PatchedWord(const CmdPatchListEntry& e) { return command_.data()[e.patch_offset / 4]; }

    ULONG first_patch_ = 0;
};

TEST_F(EngineWordsTest, PendingWordsGoInOneRegisterBlockPerBankWithTheirNumbers) {
    ClearPending();
    for (ULONG n : {19u, 83u, 988u, 1821u, 2346u}) {
        G4SetField(img_, n, 0, 24, n + 1);
        G4MarkWord(s_, n);
    }
    const std::vector<G4ImageWrite> w = Upload();
    ASSERT_EQ(w.size(), 5u);
    const ULONG banks[] = {0, 0, 5, 9, 12};
    size_t i = 0;
    for (ULONG n : {19u, 83u, 988u, 1821u, 2346u}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(w[i].word, n);
        EXPECT_EQ(w[i].bank, banks[i]);
        EXPECT_EQ(w[i].value, n + 1);
        EXPECT_FALSE(w[i].counted);
        ++i;
    }
    // A bank's words share one block; each bank has its own.
    EXPECT_EQ(w[0].packet, w[1].packet);
    EXPECT_NE(w[1].packet, w[2].packet);
    EXPECT_NE(w[2].packet, w[3].packet);
    EXPECT_TRUE(NewPatches().empty());
}

TEST_F(EngineWordsTest, ABoundRenderTargetSendsItsSurfaceWordsAndItsAddressToPatch) {
    SurfaceObject rt = VideoSurface(0x1234560, 1024, 256, 4096, 0x2031);
    rt.kind_flags = kSurfKindTiled;
    hw_->render_target[0] = &rt;
    Mark(HwStateRenderTarget);
    const std::vector<G4ImageWrite> w = Upload();
    const ULONG base = nivra::kG4WordRenderTarget;
    struct Want {
        ULONG word, value;
        bool counted;
    } const want[] = {
        {base + nivra::kG4SurfAddressLow, 0x234560, true},
        {base + nivra::kG4SurfAddressHigh, 0x01, true},
        {base + nivra::kG4SurfPitch, 1024, false},
        {base + nivra::kG4SurfSize, 256, false},  // 4096 rows stored as 0
        {base + nivra::kG4SurfFormat, 0x2031 | nivra::kG4SurfTiled | nivra::kG4SurfBound, false},
        // No depth buffer: its format word says it is not bound.
        {nivra::kG4WordDepthBuffer + nivra::kG4SurfFormat, 0, false},
    };
    for (const Want& x : want) {
        SCOPED_TRACE(x.word);
        const G4ImageWrite* got = Find(w, x.word);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->bank, 9u);
        EXPECT_EQ(got->value, x.value);
        EXPECT_EQ(got->counted, x.counted);
    }
    // The kernel patches the allocation's address into the two address
    // words: bits 0-23 and 24-47, the register numbers kept.
    const std::vector<CmdPatchListEntry> p = NewPatches();
    ASSERT_EQ(p.size(), 2u);
    for (ULONG k = 0; k < 2; ++k) {
        EXPECT_EQ(p[k].driver_id & 0xFF, k == 0 ? nivra::kG4PatchAddressLow : nivra::kG4PatchAddressHigh);
        EXPECT_EQ(p[k].allocation_offset, 0x1234560u);
        EXPECT_EQ(PatchedWord(p[k]), img_[base + k]);
        EXPECT_EQ(alloc_[p[k].allocation_index].handle, 0x41u);
    }

    // A target the engine cannot reach (no video-memory allocation): not
    // bound, nothing to patch.
    SurfaceObject system = VideoSurface(0, 1024, 256, 64, 0x2031);
    system.location = 1;
    system.allocation_handle = 0;
    hw_->render_target[0] = &system;
    Mark(HwStateRenderTarget);
    const std::vector<G4ImageWrite> again = Upload();
    const G4ImageWrite* format = Find(again, base + nivra::kG4SurfFormat);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->value, 0u);
    EXPECT_EQ(NewPatches().size(), 2u);
    hw_->render_target[0] = nullptr;
}

TEST_F(EngineWordsTest, ABoundDepthBufferSendsItsSurfaceWords) {
    SurfaceObject depth = VideoSurface(0x80, 512, 128, 64, 0x2033);
    hw_->depth = &depth;
    Mark(HwStateRenderTarget);  // the front end's mark of a changed depth binding
    const std::vector<G4ImageWrite> w = Upload();
    const ULONG base = nivra::kG4WordDepthBuffer;
    const G4ImageWrite* low = Find(w, base + nivra::kG4SurfAddressLow);
    const G4ImageWrite* size = Find(w, base + nivra::kG4SurfSize);
    const G4ImageWrite* format = Find(w, base + nivra::kG4SurfFormat);
    ASSERT_TRUE(low && size && format);
    EXPECT_TRUE(low->counted);
    EXPECT_EQ(low->value, 0x80u);
    EXPECT_EQ(size->value, 128u | 64u << 12);
    EXPECT_EQ(format->value, 0x2033u | nivra::kG4SurfBound);
    EXPECT_EQ(NewPatches().size(), 2u);
    hw_->depth = nullptr;
}

// A cube map's words: face 0's levels, the kind and the stride of its
// faces; faces not at one stride send the kind the engine refuses.
TEST_F(EngineWordsTest, ACubeMapSendsItsKindAndFaceStride) {
    // Six faces of two levels, a face every 0x1000 bytes.
    SurfaceObject s[12];
    for (ULONG i = 0; i < 12; ++i) {
        const ULONG f = i / 2, l = i % 2;
        s[i] = VideoSurface(0x1000 * f + 0x400 * l, l ? 64 : 128, l ? 16 : 32, l ? 16 : 32, 0x2030);
        s[i].kind_flags = kSurfKindCubeMap;
        s[i].face = f;
        s[i].level_index = l;
        s[i].level_count = 2;
        s[i].next = i < 11 ? &s[i + 1] : nullptr;
    }
    // Each level's references to the six faces at its level.
    for (ULONG i = 0; i < 12; ++i)
        for (ULONG f = 0; f < 6; ++f) SetSurfaceFaceSurface(&s[i], f, &s[2 * f + i % 2]);
    const ULONG kind = nivra::G4SamplerWord(2, nivra::kG4SamplerKind);
    struct Case {
        const char* name;
        ULONG moved_offset;  // face 4 level 1 placed here (0: where it belongs)
        ULONG want_kind, want_stride;
    };
    const Case cases[] = {
        {"at one stride", 0, nivra::kG4SamplerKindCube, 0x1000},
        {"one level elsewhere", 0x9000, nivra::kG4SamplerKindCubeApart, 0},
        {"a face not referenced", 0, nivra::kG4SamplerKindCubeApart, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s[9].video_offset = c.moved_offset ? c.moved_offset : 0x1000 * 4 + 0x400;
        SetSurfaceFaceSurface(&s[1], 4, c.want_stride || c.moved_offset ? &s[9] : nullptr);
        ClearPending();
        hw_->sampler_texture[2] = &s[0];
        Mark(HwStateTexture, 2);
        const std::vector<G4ImageWrite> w = Upload();
        ASSERT_NE(Find(w, kind), nullptr);
        EXPECT_EQ(Find(w, kind)->value, c.want_kind);
        ASSERT_NE(Find(w, kind + 1), nullptr);
        EXPECT_EQ(Find(w, kind + 1)->value, c.want_stride);
        EXPECT_EQ(Find(w, nivra::G4SamplerWord(2, nivra::kG4SamplerLevels))->value, 2u);
    }
    hw_->sampler_texture[2] = nullptr;
}

// A volume's kind words: kind 3, its depth and the rows of a slice of level
// 0; levels whose rows are not those halved send the kind the engine
// refuses.
TEST_F(EngineWordsTest, AVolumeSendsItsKindDepthAndRows) {
    SurfaceObject v[2] = {VideoSurface(0x4000, 64, 16, 12, 0x2030), VideoSurface(0x8000, 32, 8, 6, 0x2030)};
    for (ULONG l = 0; l < 2; ++l) {
        v[l].kind_flags = kSurfKindVolume;
        v[l].depth = 5;
        v[l].level_index = l;
        v[l].level_count = 2;
        v[l].aligned_height = l ? 8 : 16;
        v[l].next = l ? nullptr : &v[1];
    }
    const ULONG kind = nivra::G4SamplerWord(3, nivra::kG4SamplerKind);
    for (ULONG rows1 : {8u, 6u}) {
        SCOPED_TRACE(rows1);
        v[1].aligned_height = rows1;
        ClearPending();
        hw_->sampler_texture[3] = &v[0];
        Mark(HwStateTexture, 3);
        const std::vector<G4ImageWrite> w = Upload();
        ASSERT_NE(Find(w, kind), nullptr);
        ASSERT_NE(Find(w, kind + 1), nullptr);
        if (rows1 == 8) {
            EXPECT_EQ(Find(w, kind)->value, nivra::kG4SamplerKindVolume | 5u << nivra::kG4SamplerDepthShift);
            EXPECT_EQ(Find(w, kind + 1)->value, 16u);
        } else {
            EXPECT_EQ(Find(w, kind)->value, nivra::kG4SamplerKindCubeApart);
        }
    }
    hw_->sampler_texture[3] = nullptr;
}

TEST_F(EngineWordsTest, ATextureWithMipsSendsEachLevelsAddressAndPitch) {
    // Three levels of a 64 x 32 texture in one allocation.
    SurfaceObject level[3] = {VideoSurface(0, 256, 64, 32, 0x2030), VideoSurface(0x2000, 128, 32, 16, 0x2030),
                              VideoSurface(0x2800, 64, 16, 8, 0x2030)};
    for (ULONG l = 0; l < 3; ++l) {
        level[l].level_index = l;
        level[l].level_count = 3;
        level[l].next = l < 2 ? &level[l + 1] : nullptr;
    }
    hw_->sampler_texture[1] = &level[0];
    Mark(HwStateTexture, 1);
    const std::vector<G4ImageWrite> w = Upload();
    auto value = [&](ULONG word) {
        const G4ImageWrite* x = Find(w, word);
        EXPECT_NE(x, nullptr) << word;
        return x ? x->value : 0xFFFFFFFFu;
    };
    const ULONG level0 = nivra::G4SamplerWord(1, nivra::kG4SamplerTexture);
    EXPECT_EQ(value(level0 + nivra::kG4SurfPitch), 256u);
    EXPECT_EQ(value(level0 + nivra::kG4SurfSize), 64u | 32u << 12);
    EXPECT_EQ(value(level0 + nivra::kG4SurfFormat), 0x2030u | nivra::kG4SurfBound);
    EXPECT_EQ(value(nivra::G4SamplerWord(1, nivra::kG4SamplerLevels)), 3u);
    for (ULONG l = 1; l < 3; ++l) {
        SCOPED_TRACE(l);
        const ULONG first = nivra::G4SamplerWord(1, nivra::G4SamplerLevelWord(l));
        EXPECT_EQ(value(first), level[l].video_offset);
        EXPECT_EQ(value(first + 1), 0u);
        EXPECT_EQ(value(first + 2), level[l].pitch_bytes);
        EXPECT_TRUE(Find(w, first)->counted);
    }
    // Each level's two address words are patched from its own offset.
    const std::vector<CmdPatchListEntry> p = NewPatches();
    ASSERT_EQ(p.size(), 6u);
    std::vector<ULONG> offsets;
    for (const CmdPatchListEntry& e : p)
        if ((e.driver_id & 0xFF) == nivra::kG4PatchAddressLow) offsets.push_back(e.allocation_offset);
    EXPECT_EQ(offsets, (std::vector<ULONG>{0, 0x2000, 0x2800}));

    // Samplers 8-15 have no texture words.
    ClearPending();
    hw_->sampler_texture[9] = &level[0];
    Mark(HwStateTexture, 9);
    CtxFlushPendingState(hw_);
    EXPECT_FALSE(Pending(nivra::G4SamplerWord(9, nivra::kG4SamplerTexture + nivra::kG4SurfFormat)));
    hw_->sampler_texture[1] = hw_->sampler_texture[9] = nullptr;
}

}  // namespace
