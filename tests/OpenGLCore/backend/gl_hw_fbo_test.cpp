// Renderbuffer, framebuffer and buffer-region hooks of the GL back end on
// an attached context's layer device (chip code 7): the storage format
// table with its refusals, storage that keeps its surface on a refused
// format, a framebuffer bind taking a renderbuffer's CPU copy and making an
// attached texture resident, and region blits between depth surfaces.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "OpenGLCore/backend/gl_hw_emit.h"
#include "OpenGLCore/backend/gl_hw_fbo.h"
#include "OpenGLCore/backend/gl_hw_residency.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/objects/gl_teximage.h"
#include "OpenGLCore/objects/gl_texture.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/core/subobjects.h"
#include "nivra/chip_ids.h"
#include "tests/OpenGLCore/backend/gl_hw_attached_fixture.h"

namespace nivra_test {
namespace {

// Checks both the accepted formats and the values just past GL_RGBA16 and GL_STENCIL_INDEX16_EXT,
// which must be refused. Requested sizes are not followed exactly: GL_RGB16 gives 16 bits per
// pixel in all, and GL_DEPTH_COMPONENT32 gives 24 depth bits in a 32-bit pixel.
TEST(GlHwRenderbufferFormats, InternalFormatsGiveTheirStorageOrAreRefused) {
    struct Case {
        GLenum format;
        bool ok;
        int32_t kind;
        uint32_t bits;
        // Colour formats list red, green, blue and alpha. Depth formats use element 1 for the
        // depth bits and element 2 for the stencil bits, so stencil formats show 0xFFFFFF and
        // 0xFF000000: even a stencil-only request comes with 24 bits of depth.
        uint32_t mask[4];
    };
    const uint32_t rgb565[4] = {0xF800, 0x7E0, 0x1F, 0}, argb[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    const Case cases[] = {
        {GL_STENCIL_INDEX, true, kGlHwSurfDepthStencil, 32, {0, 0xFFFFFF, 0xFF000000, 0}},
        {GL_STENCIL_INDEX1_EXT, true, kGlHwSurfDepthStencil, 32, {0, 0xFFFFFF, 0xFF000000, 0}},
        {GL_STENCIL_INDEX16_EXT, true, kGlHwSurfDepthStencil, 32, {0, 0xFFFFFF, 0xFF000000, 0}},
        {GL_DEPTH_COMPONENT, true, kGlHwSurfDepth, 32, {0, 0xFFFFFF, 0, 0}},
        {GL_DEPTH_COMPONENT24, true, kGlHwSurfDepth, 32, {0, 0xFFFFFF, 0, 0}},
        {GL_DEPTH_COMPONENT32, true, kGlHwSurfDepth, 32, {0, 0xFFFFFF, 0, 0}},
        {GL_DEPTH_COMPONENT16, true, kGlHwSurfDepth, 16, {0, 0xFFFF, 0, 0}},
        {GL_RGB, true, kGlHwSurfBackBuffer, 16, {rgb565[0], rgb565[1], rgb565[2], rgb565[3]}},
        {GL_R3_G3_B2, true, kGlHwSurfBackBuffer, 16, {rgb565[0], rgb565[1], rgb565[2], rgb565[3]}},
        {GL_RGB16, true, kGlHwSurfBackBuffer, 16, {rgb565[0], rgb565[1], rgb565[2], rgb565[3]}},
        {GL_RGBA, true, kGlHwSurfBackBuffer, 32, {argb[0], argb[1], argb[2], argb[3]}},
        {GL_RGBA2, true, kGlHwSurfBackBuffer, 32, {argb[0], argb[1], argb[2], argb[3]}},
        {GL_RGBA16, true, kGlHwSurfBackBuffer, 32, {argb[0], argb[1], argb[2], argb[3]}},
        {GL_ALPHA, false, 0, 0, {}},
        {GL_LUMINANCE, false, 0, 0, {}},
        {GL_RGBA16 + 1, false, 0, 0, {}},
        {GL_STENCIL_INDEX16_EXT + 1, false, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "format 0x" << c.format);
        GlHwRenderbufferFormat f{};
        ASSERT_EQ(__glHwRenderbufferFormat(c.format, &f), c.ok);
        // For a refused format the result structure is not examined, so its contents are not part
        // of what this test promises.
        if (!c.ok) continue;
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.bits, c.bits);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(f.mask[i], c.mask[i]);
    }
}

// Owns the renderbuffers of a test through slots and adds helpers that fill and read a surface
// through the back end's lock calls.
class GlHwFboTest : public GlHwAttachedTest {
protected:
    void TearDown() override {
        // The surfaces go before the base TearDown because deleting them needs ctx and state. The
        // loop variable is a reference, so the call gets the address of the slot itself and not of
        // a copy.
        for (void*& slot : slots) __glHwDeleteRenderbufferSurface(ctx, state, &slot);
        GlHwAttachedTest::TearDown();
    }
    GlHwRenderbuffer* New() {
        // The create call receives the address of a vector element, which holds only until the
        // vector reallocates. That is why the tests reserve room before their first New.
        slots.push_back(nullptr);
        return __glHwCreateRenderbufferSurface(ctx, &slots.back());
    }
    void Fill(SurfaceObject* s, uint8_t seed) {
        void* data = nullptr;
        uint32_t pitch = 0;
        ASSERT_TRUE(__glHwLockSurface(state, s, &data, &pitch));
        // Writes a repeating pattern, modulo 256, over whole rows including any padding up to the
        // pitch. Seed 7 starts 7, 10, 13. Different seeds give different bytes at each position,
        // so a copy that did not happen is visible.
        for (uint32_t i = 0; i < pitch * s->height; ++i) static_cast<uint8_t*>(data)[i] = static_cast<uint8_t>(seed + i * 3);
        __glHwUnlockSurface(state, s);
    }
    // Collects row_bytes from each row and skips the rest of the pitch, so surfaces with different
    // pitches can be compared. row_bytes must not exceed the pitch.
    std::vector<uint8_t> Bytes(SurfaceObject* s, uint32_t row_bytes) {
        void* data = nullptr;
        uint32_t pitch = 0;
        std::vector<uint8_t> out;
        // The fatal ASSERT macros need a function that returns void. This one therefore notes a
        // failed lock and returns an empty vector through the null check.
        EXPECT_TRUE(__glHwLockSurface(state, s, &data, &pitch));
        if (!data) return out;
        for (uint32_t y = 0; y < s->height; ++y) {
            const uint8_t* p = static_cast<uint8_t*>(data) + y * pitch;
            out.insert(out.end(), p, p + row_bytes);
        }
        __glHwUnlockSurface(state, s);
        return out;
    }
    std::vector<void*> slots;
};

TEST_F(GlHwFboTest, StorageIsPlacedByFormatAndARefusedFormatKeepsTheOldOne) {
    slots.reserve(4);
    GlHwRenderbuffer* rb = New();
    ASSERT_NE(rb, nullptr);
    struct Case {
        GLenum format;
        uint32_t layer_format;
    };
    // The same renderbuffer takes each storage in turn, so every step after the first also
    // replaces an existing surface. The last one, GL_STENCIL_INDEX, is what the refusals below
    // must leave untouched.
    for (const Case c : {Case{GL_RGBA, 0x2030}, Case{GL_RGB, 0x1018}, Case{GL_DEPTH_COMPONENT16, 0x101D},
                         Case{GL_DEPTH_COMPONENT24, 0x2032}, Case{GL_STENCIL_INDEX, 0x2033}}) {
        SCOPED_TRACE(testing::Message() << std::hex << "format 0x" << c.format);
        ASSERT_TRUE(__glHwRenderbufferStorage(ctx, state, rb, c.format, 16, 8));
        ASSERT_NE(rb->buffer.surface, nullptr);
        EXPECT_EQ(rb->buffer.surface->format, c.layer_format);
        EXPECT_EQ(rb->buffer.surface->width, 16u);
        EXPECT_EQ(rb->buffer.surface->height, 8u);
    }
    SurfaceObject* kept = rb->buffer.surface;
    EXPECT_FALSE(__glHwRenderbufferStorage(ctx, state, rb, GL_LUMINANCE, 16, 8));
    EXPECT_EQ(rb->buffer.surface, kept);
    EXPECT_EQ(rb->kind, kGlHwSurfDepthStencil);
    // A zero width is refused even though the format is valid, and again before the existing
    // surface is given up.
    EXPECT_FALSE(__glHwRenderbufferStorage(ctx, state, rb, GL_RGBA, 0, 8));
    EXPECT_EQ(rb->buffer.surface, kept);
}

TEST_F(GlHwFboTest, ABindTakesTheCopyThatFitsAndMakesTheTextureResident) {
    slots.reserve(4);
    GlHwRenderbuffer* rb = New();
    ASSERT_TRUE(__glHwRenderbufferStorage(ctx, state, rb, GL_RGBA, 4, 4));
    // A CPU copy larger than the surface: only what fits is written.
    const uint32_t size = rb->buffer.surface->size_bytes;
    ASSERT_GT(size, 0u);
    rb->soft_bytes = size + 4096;
    // The copy comes from the context's own allocator and is not freed here: the bind takes it
    // over and leaves soft_copy null, as checked below.
    rb->soft_copy = ctx->os.alloc(ctx, rb->soft_bytes);
    ASSERT_NE(rb->soft_copy, nullptr);
    for (uint32_t i = 0; i < rb->soft_bytes; ++i) static_cast<uint8_t*>(rb->soft_copy)[i] = static_cast<uint8_t>(i * 5);

    GlTextureObject* t = __glNewTextureObject(ctx, 5, kGlTexTarget2D);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(__glStoreTexLevel(ctx, t, 0, 0, 18, GL_RGBA, 4, 4, 1, 0, false));
    // Level 0 is the only level, so bit 0 is the whole mask, and the texture's record must show
    // the same mask once it is resident.
    t->level_mask = 1;
    t->last_level = 0;

    // The height is chosen smaller than the window so that the mirrored and unmirrored y differ:
    // 10 on the object against the window height less 18.
    ctx->state.viewport[0] = 0, ctx->state.viewport[1] = 10, ctx->state.viewport[2] = 16, ctx->state.viewport[3] = 8;
    GlHwFramebufferBinding window{}, fbo{};
    fbo.name = 3;
    fbo.attachment[0] = {GL_TEXTURE, t, 0, 0};
    fbo.attachment[1] = {GL_RENDERBUFFER_EXT, rb, 0, 0};
    ASSERT_TRUE(__glHwFramebufferChanged(ctx, state, &window, &fbo));
    EXPECT_EQ(rb->soft_copy, nullptr);
    EXPECT_EQ(rb->state, 4u);
    // Four pixels of 4 bytes make 16 bytes a row, and four rows make 64. The bytes checked lie in
    // the first row: byte 5 of the pattern is 5 x 5 = 25.
    const std::vector<uint8_t> got = Bytes(rb->buffer.surface, 16);
    ASSERT_EQ(got.size(), 64u);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[5], static_cast<uint8_t>(25));
    GlHwTexture* r = __glHwTextureRecord(t);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->hw.pool, 0u);
    EXPECT_EQ(r->level_mask, 1u);
    // On the object the viewport is as GL gave it; back on the window, mirrored.
    Hw3DContext* hw = __glHwContext3D(state);
    EXPECT_EQ(hw->viewport.y, 10u);
    ASSERT_TRUE(__glHwFramebufferChanged(ctx, state, &fbo, &window));
    EXPECT_EQ(hw->viewport.y, static_cast<ULONG>(ctx->config.height - 10 - 8));
    // The texture is freed after the window is bound again, when the framebuffer binding that
    // refers to it is no longer current.
    __glFreeTextureObject(ctx, t);
}

TEST_F(GlHwFboTest, RegionBlitsCopyDepthAsColourAndGiveTheFormatsBack) {
    slots.reserve(4);
    // The drawable's depth buffer stands for itself: a depth surface of the
    // window's depth bits.
    const uint32_t bits = ctx->config.depth_bits > 16 ? 24 : 16;
    GlHwBufferRequest depth{8, 4, bits, nullptr};
    GlHwSurface request{&depth, kGlHwSurfDepth, 0, 0, 0, 0};
    ASSERT_TRUE(__glHwAllocSurface(state, &request));
    // The blits treat the depth data as colour and change the surface's format to do so. The
    // remembered value lets the test check after each blit that the format was put back; a surface
    // left as colour would no longer work as a depth buffer.
    const uint32_t depth_format = depth.surface->format;
    Fill(depth.surface, 7);
    GlHwRenderbuffer* region = New();
    // Type 2 is expected to give the region the same format as the depth surface, which lets the
    // bytes be compared directly.
    ASSERT_TRUE(__glHwAllocRegionSurface(ctx, state, region, 2, 8, 4));
    ASSERT_NE(region->buffer.surface, nullptr);
    EXPECT_EQ(region->buffer.surface->format, depth_format);
    int32_t rect[4] = {0, 0, 8, 4};
    ASSERT_TRUE(__glHwReadBufferRegion(state, region, depth.surface, rect));
    EXPECT_EQ(depth.surface->format, depth_format);
    EXPECT_EQ(region->buffer.surface->format, depth_format);
    const uint32_t row = 8 * depth.surface->bytes_per_pixel;
    EXPECT_EQ(Bytes(region->buffer.surface, row), Bytes(depth.surface, row));
    // Drawn back over a changed buffer, the region's bytes return.
    const std::vector<uint8_t> saved = Bytes(region->buffer.surface, row);
    // Overwriting the buffer with another pattern first makes the check meaningful; otherwise the
    // saved bytes would still be there even if nothing was drawn.
    Fill(depth.surface, 99);
    ASSERT_TRUE(__glHwDrawBufferRegion(state, region, depth.surface, rect));
    EXPECT_EQ(Bytes(depth.surface, row), saved);
    EXPECT_EQ(depth.surface->format, depth_format);
    // This surface was allocated directly and is not in slots, so TearDown does not release it.
    // The region is in slots and is left to TearDown.
    __glHwFreeSurface(state->device, depth.surface, 0, 0);
    EXPECT_FALSE(__glHwAllocRegionSurface(ctx, state, region, 4, 8, 4));  // no such type
}

}  // namespace
}  // namespace nivra_test
