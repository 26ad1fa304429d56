// Clears of the GL back end drawn by the chip: a context made current on a
// window of the simulated machine (the chip model's 3D engine behind the
// real miniport), __glHwClear called on it, and the framebuffer object's or
// the drawable's surfaces read back through the layer's lock once the
// chip's fence came back. The surfaces are kernel allocations in video
// memory, which only the chip clears.
#include <gtest/gtest.h>

#include <cstring>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_clear.h"
#include "OpenGLCore/backend/gl_hw_target.h"
#include "OpenGLCore/core/gl_enums.h"
#include "layer/surface/surface_object.h"
#include "nivra/chip_ids.h"
#include "tests/OpenGLCore/backend/gl_clear_state.h"
#include "tests/e2e/gl_kernel/gl_machine.h"
#include "tests/e2e/gl_kernel/gl_session.h"

namespace nivra_test {
namespace {

class GlHwClearOnChipTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Pixel format 1: 32-bit colour with alpha, depth 24 with stencil.
        ASSERT_NO_FATAL_FAILURE(session.Open(nivra::kDevMolvarM400, 64, 48, 1, true));
        ctx = __glGetCurrentContext();
        state = __glHwState(ctx);
        ASSERT_NE(state, nullptr);
    }
    void TearDown() override { session.Close(); }
    void Color(float r, float g, float b, float a) const { GlClearState{ctx}.Color(r, g, b, a); }
    void Mask(uint8_t r, uint8_t g, uint8_t b, uint8_t a) const { GlClearState{ctx}.Mask(r, g, b, a); }
    // The pixel once the chip has run what was sent.
    uint32_t Pixel(SurfaceObject* s, uint32_t x, uint32_t y) {
        __glHwFlushCommandBuffer(state->device);
        if (const uint32_t fence = gl_machine::SubmittedFence()) {
            EXPECT_TRUE(gl_machine::WaitForFence(fence)) << gl_machine::EngineFaults();
        }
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
    GlWindowSession session;
    GlContext* ctx = nullptr;
    GlHwBackEndState* state = nullptr;
};

TEST_F(GlHwClearOnChipTest, AFramebufferObjectsSurfacesAreClearedOverItsArea) {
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

TEST_F(GlHwClearOnChipTest, WindowClearsFollowTheDrawBufferAndTheMasks) {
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
