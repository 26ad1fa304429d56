// Clears of the GL back end on an attached context: the clear colour packed
// per format with the write masks of the colour mask, and the clears of a
// framebuffer object's surfaces read back from the surface bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "OpenGLCore/backend/gl_hw_clear.h"
#include "OpenGLCore/backend/gl_hw_target.h"
#include "OpenGLCore/core/gl_enums.h"
#include "layer/core/subobjects.h"
#include "nivra/chip_ids.h"
#include "tests/OpenGLCore/backend/gl_backend_fixture.h"

namespace nivra_test {
namespace {

class GlHwClearTest : public GlBackEndTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Load(nivra::kDevMolvarM400));
        ctx = Current();
        state = __glHwState(ctx);
        ASSERT_NE(state, nullptr);
    }
    void Color(float r, float g, float b, float a) {
        float* c = ctx->state.raster.clear_color;
        c[0] = r, c[1] = g, c[2] = b, c[3] = a;
    }
    void Mask(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        uint8_t* m = ctx->state.raster.color_write;
        m[0] = r, m[1] = g, m[2] = b, m[3] = a;
    }
    uint32_t Pixel(SurfaceObject* s, uint32_t x, uint32_t y) {
        void* at = nullptr;
        uint32_t pitch = 0, v = 0;
        EXPECT_TRUE(__glHwLockSurface(state, s, &at, &pitch));
        const uint32_t bytes = s->bits_per_pixel / 8;
        if (at) std::memcpy(&v, static_cast<uint8_t*>(at) + y * pitch + x * bytes, bytes);
        __glHwUnlockSurface(state, s);
        return v;
    }
    SurfaceObject* Make(int32_t kind, uint32_t bits) {
        GlHwBufferRequest r{16, 8, bits, nullptr};
        GlHwSurface request{&r, kind, 0, 0, 0, 0};
        EXPECT_TRUE(__glHwAllocSurface(state, &request));
        return r.surface;
    }
    GlContext* ctx = nullptr;
    GlHwBackEndState* state = nullptr;
};

TEST_F(GlHwClearTest, TheClearColourIsPackedPerFormatUnderTheColourMask) {
    // (1, 0.5, 0, 1): each component times the channel's full value, taken
    // to the integer below.
    Color(1, 0.5f, 0, 1);
    Mask(1, 1, 1, 1);
    struct Case {
        uint32_t format, packed, mask;
    };
    const Case cases[] = {
        {0x1018, 0xF800 | 31 << 5, 0xFFFF},
        {0x1019, 0x8000 | 0x7C00 | 15 << 5, 0xFFFF},
        {0x101B, 0xF000 | 0x0F00 | 7 << 4, 0xFFFF},
        {0x2030, 0xFF000000 | 0xFF0000 | 127 << 8, 0xFFFFFFFF},
        // The 2-10-10-10 format's alpha is its top two bits.
        {0x203A, 0xC0000000 | 0x3FF00000 | 511 << 10, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format);
        uint32_t packed = 0, mask = 0;
        ASSERT_TRUE(__glHwPackClearColor(ctx, c.format, &packed, &mask));
        EXPECT_EQ(packed, c.packed);
        EXPECT_EQ(mask, c.mask);
    }
    uint32_t packed = 1, mask = 1;
    EXPECT_FALSE(__glHwPackClearColor(ctx, 0x2031, &packed, &mask));
    EXPECT_EQ(mask, 0u);

    // The write mask of each channel by the colour mask.
    struct MaskCase {
        uint8_t m[4];
        uint32_t format, mask;
    };
    const MaskCase masks[] = {
        {{1, 0, 0, 0}, 0x1018, 0xF800}, {{0, 1, 0, 0}, 0x1018, 0x07E0}, {{0, 0, 1, 0}, 0x1018, 0x001F},
        {{0, 0, 0, 1}, 0x1018, 0},      {{0, 0, 0, 1}, 0x1019, 0x8000}, {{1, 0, 0, 0}, 0x1019, 0x7C00},
        {{0, 1, 0, 0}, 0x101B, 0x00F0}, {{0, 0, 0, 1}, 0x101B, 0xF000}, {{0, 0, 1, 0}, 0x2030, 0xFF},
        {{0, 0, 0, 1}, 0x2030, 0xFF000000}, {{0, 1, 0, 0}, 0x203A, 0x000FFC00}, {{0, 0, 0, 1}, 0x203A, 0xC0000000},
        {{0, 0, 0, 0}, 0x2030, 0},
    };
    for (const MaskCase& c : masks) {
        Mask(c.m[0], c.m[1], c.m[2], c.m[3]);
        ASSERT_TRUE(__glHwPackClearColor(ctx, c.format, &packed, &mask));
        EXPECT_EQ(mask, c.mask) << std::hex << c.format << " " << int(c.m[0]) << int(c.m[1]) << int(c.m[2])
                                << int(c.m[3]);
    }
}

TEST_F(GlHwClearTest, AFramebufferObjectsSurfacesAreClearedOverItsArea) {
    SurfaceObject* color = Make(kGlHwSurfBackBuffer, 16);
    SurfaceObject* depth = Make(kGlHwSurfDepthStencil, 0);
    ASSERT_NE(color, nullptr);
    ASSERT_NE(depth, nullptr);
    GlHwFramebuffer fb{};
    fb.width = 16;
    fb.height = 8;
    fb.color.type = fb.depth.type = fb.stencil.type = GL_RENDERBUFFER_EXT;
    fb.color.renderbuffer = color;
    fb.depth.renderbuffer = fb.stencil.renderbuffer = depth;
    state->targets.framebuffer = &fb;
    ctx->hooks.slot[31](ctx, 0, 0, 0, 0);  // the draw-buffer hook resolves the attachments
    __glHwResolveDepthStencilSurfaces(ctx, __glHwCurrent3D(state), state);

    // Colour (1, 0, 1): red and blue of 5-6-5; stencil 0x3C under mask 0x0F
    // over the new surface's 0: 0x0C; depth with the mask on: all ones.
    Color(1, 0, 1, 1);
    Mask(1, 1, 1, 1);
    ctx->state.raster.stencil_clear = 0x13C;  // the low 8 bits count
    ctx->state.raster.stencil_effective.front.write_mask = 0x10F;
    ctx->state.raster.depth_clear = 1.0f;
    ctx->state.raster.depth_write = 1;
    ctx->state.enables.scissor_test = 0;
    __glHwClear(ctx, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, 0, 0, 0);
    EXPECT_EQ(Pixel(color, 0, 0), 0xF81Fu);
    EXPECT_EQ(Pixel(color, 15, 7), 0xF81Fu);
    EXPECT_EQ(Pixel(depth, 3, 3), 0xFFFFFF0Cu);

    // The scissor cuts the area (window coordinates from the bottom row);
    // the depth mask off leaves the depth.
    ctx->state.enables.scissor_test = 1;
    int32_t* box = ctx->state.scissor;
    box[0] = 2, box[1] = 1, box[2] = 3, box[3] = 2;  // columns 2-4, rows 5-6 from the top
    Color(0, 0, 0, 0);
    ctx->state.raster.depth_clear = 0.0f;
    ctx->state.raster.depth_write = 0;
    ctx->state.raster.stencil_effective.front.write_mask = 0xFF;
    ctx->state.raster.stencil_clear = 0x77;
    __glHwClear(ctx, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, 0, 0, 0);
    EXPECT_EQ(Pixel(color, 2, 5), 0u);
    EXPECT_EQ(Pixel(color, 4, 6), 0u);
    EXPECT_EQ(Pixel(color, 5, 6), 0xF81Fu);
    EXPECT_EQ(Pixel(color, 2, 4), 0xF81Fu);
    EXPECT_EQ(Pixel(color, 2, 7), 0xF81Fu);
    EXPECT_EQ(Pixel(depth, 3, 5), 0xFFFFFF77u);
    EXPECT_EQ(Pixel(depth, 3, 4), 0xFFFFFF0Cu);

    // An empty framebuffer clears nothing.
    fb.width = 0;
    Color(1, 1, 1, 1);
    __glHwClear(ctx, GL_COLOR_BUFFER_BIT, 0, 0, 0);
    EXPECT_EQ(Pixel(color, 2, 5), 0u);
    state->targets.framebuffer = nullptr;
    ctx->hooks.slot[31](ctx, 0, 0, 0, 0);
    __glHwFreeSurface(state->device, color, 0, 0);
    __glHwFreeSurface(state->device, depth, 0, 0);
}

TEST_F(GlHwClearTest, WindowClearsFollowTheDrawBufferAndTheMasks) {
    // Pixel format 1: 32-bit colour with alpha, depth 24 with stencil.
    GlHwDrawable& d = state->targets.drawable;
    SurfaceObject* front = d.color[kGlHwFrontRender].surface;
    SurfaceObject* back = d.color[kGlHwBackColor].surface;
    SurfaceObject* depth = d.depth.surface;
    ASSERT_NE(front, nullptr);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(depth, nullptr);
    ctx->state.enables.scissor_test = 0;
    Mask(1, 1, 1, 1);
    Color(0, 0, 1, 1);
    ctx->state.draw_buffer = GL_BACK;
    __glHwClear(ctx, GL_COLOR_BUFFER_BIT, 0, 0, 0);
    EXPECT_EQ(Pixel(back, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(Pixel(front, 0, 0), 0u);  // a new buffer is 0
    // Front and back; the colour mask all false writes nothing.
    Color(1, 0, 0, 0);
    ctx->state.draw_buffer = GL_FRONT_AND_BACK;
    __glHwClear(ctx, GL_COLOR_BUFFER_BIT, 0, 0, 0);
    EXPECT_EQ(Pixel(back, 63, 47), 0x00FF0000u);
    EXPECT_EQ(Pixel(front, 63, 47), 0x00FF0000u);
    Mask(0, 0, 0, 0);
    Color(0, 1, 0, 1);
    __glHwClear(ctx, GL_COLOR_BUFFER_BIT, 0, 0, 0);
    EXPECT_EQ(Pixel(back, 5, 5), 0x00FF0000u);
    // GL_NONE clears no colour.
    Mask(1, 1, 1, 1);
    ctx->state.draw_buffer = GL_NONE;
    __glHwClear(ctx, GL_COLOR_BUFFER_BIT, 0, 0, 0);
    EXPECT_EQ(Pixel(back, 5, 5), 0x00FF0000u);

    // Depth with its mask off does nothing; depth and stencil with both
    // masks off do nothing; a disabled scissor clears the whole surface.
    ctx->state.raster.depth_clear = 0.0f;
    ctx->state.raster.depth_write = 0;
    __glHwClear(ctx, GL_DEPTH_BUFFER_BIT, 0, 0, 0);
    EXPECT_EQ(Pixel(depth, 9, 9) & 0xFFFFFF00u, 0xFFFFFF00u);
    ctx->state.raster.stencil_effective.front.write_mask = 0;
    ctx->state.raster.stencil_clear = 0x42;
    __glHwClear(ctx, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, 0, 0, 0);
    EXPECT_EQ(Pixel(depth, 9, 9), 0xFFFFFF00u);
    ctx->state.raster.depth_write = 1;
    ctx->state.raster.stencil_effective.front.write_mask = 0xFF;
    __glHwClear(ctx, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, 0, 0, 0);
    EXPECT_EQ(Pixel(depth, 0, 0), 0x42u);
    EXPECT_EQ(Pixel(depth, 63, 47), 0x42u);
    // Stencil asked of a drawable without stencil: depth only.
    d.flags &= ~kGlHwDrawStencil;
    ctx->state.raster.depth_clear = 1.0f;
    ctx->state.raster.stencil_clear = 0x11;
    __glHwClear(ctx, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, 0, 0, 0);
    EXPECT_EQ(Pixel(depth, 0, 0), 0xFFFFFF42u);
    d.flags |= kGlHwDrawStencil;
}

}  // namespace
}  // namespace nivra_test
