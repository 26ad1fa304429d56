// Render targets and drawable surfaces of the GL back end on an attached
// context: the drawable's surfaces in their order and only on a size
// change, the primaries over the display modes the monitors choose, and the
// colour, depth and stencil targets the layer's 3D state is given for each
// draw buffer, framebuffer attachment and cube face.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "OpenGLCore/backend/gl_hw_target.h"
#include "OpenGLCore/core/gl_entries.h"
#include "OpenGLCore/core/gl_enums.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/core/subobjects.h"
#include "layer/hal/adapter_record.h"
#include "layer/surface/surface_object.h"
#include "layer/surface/surface_place.h"
#include "nivra/chip_ids.h"
#include "platform/win32/win32.h"
#include "tests/OpenGLCore/backend/gl_backend_fixture.h"

namespace nivra_test {
namespace {

std::vector<SurfacePlaceDesc> g_places;
uint32_t Recording(LayerContext* device, SurfacePlaceDesc* desc) {
    g_places.push_back(*desc);
    return PlaceSurface(device, desc);
}

template <class F>
F Gl(uint32_t slot) {
    return reinterpret_cast<F>(const_cast<void*>(gl32::TableEntry(slot)));
}
void DrawBuffer(GLenum mode) { Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glDrawBuffer)(mode); }

class GlHwTargetTest : public GlBackEndTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Load(nivra::kDevMolvarM400));
        ctx = Current();
        state = __glHwState(ctx);
        ASSERT_NE(state, nullptr);
        hw = __glHwCurrent3D(state);
        ASSERT_NE(hw, nullptr);
        g_places.clear();
    }
    void TearDown() override {
        __glHwSetPlaceSurface(nullptr);
        GlBackEndTest::TearDown();
    }
    // The adapter's display mode `index`.
    void SetMode(uint32_t index, uint32_t width, uint32_t height, uint32_t offset) {
        uint32_t block[kHwFormatBlockBytes / 4] = {};
        block[kHwModeWidth] = width;
        block[kHwModeHeight] = height;
        block[kHwModePitch] = width * 4;
        block[kHwModeBitsPerPixel] = 32;
        block[kGlHwModeOffsetWord] = offset;
        HwInfoRequest q{kHwInfoFormat, index, block, sizeof block};
        ASSERT_EQ(CtxSetHwInfo(state->device, &q), kLayerOk);
    }
    // The drawable made again as after a size change.
    void Remake() {
        g_places.clear();
        state->targets.drawable.hw.width = 0;
        __glHwSetPlaceSurface(&Recording);
        ASSERT_EQ(__glHwAllocDrawableSurfaces(ctx), 1);
        __glHwSetPlaceSurface(nullptr);
    }
    GlHwDrawable& D() { return state->targets.drawable; }
    GlContext* ctx = nullptr;
    GlHwBackEndState* state = nullptr;
    Hw3DContext* hw = nullptr;
};

TEST_F(GlHwTargetTest, AWindowsSurfacesAreMadeInOrderOnceForEachSize) {
    // Pixel format 1: 32-bit colour with alpha, 24-bit depth, 8-bit stencil,
    // double buffered; no display mode yet, so no primaries.
    EXPECT_EQ(D().width, 64);
    EXPECT_EQ(D().height, 48);
    EXPECT_EQ(D().color[kGlHwPrimary0].surface, nullptr);
    ASSERT_NE(D().color[kGlHwFrontRender].surface, nullptr);
    ASSERT_NE(D().color[kGlHwBackColor].surface, nullptr);
    EXPECT_EQ(D().color[kGlHwBackColor2].surface, nullptr);
    ASSERT_NE(D().depth.surface, nullptr);
    // 24-bit depth shares its surface with the stencil.
    EXPECT_EQ(D().stencil.surface, D().depth.surface);
    EXPECT_EQ(D().depth.masks[0], 0xFFFFFF00u);
    EXPECT_EQ(D().depth.masks[1], 8u);
    EXPECT_EQ(D().stencil.masks[1], 0xFFu);
    EXPECT_EQ(D().hw.depth, D().depth.surface);

    SetMode(0, 800, 600, 0x1000);
    SetMode(1, 640, 480, 0x2000);
    Remake();
    // Primary 0, primary 1, front render surface, back buffer, depth-stencil.
    ASSERT_EQ(g_places.size(), 5u);
    const uint32_t kinds[] = {0x88, 0x88, 0x180, 0x180, 0x280};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(g_places[i].kind, kinds[i]) << i;
    EXPECT_EQ(g_places[0].width, 800u);  // one monitor: both primaries show mode 0
    EXPECT_EQ(g_places[1].width, 800u);
    EXPECT_EQ(g_places[2].width, 64u);
    EXPECT_EQ(g_places[4].format, 0x2033u);
    EXPECT_EQ(GetSurfaceParam(D().color[kGlHwPrimary0].surface, kGlHwSurfParamOffset), 0x1000u);
    EXPECT_EQ(D().hw.color, D().color[kGlHwPrimary0].surface);

    // The same size again makes nothing.
    g_places.clear();
    __glHwSetPlaceSurface(&Recording);
    EXPECT_EQ(__glHwAllocDrawableSurfaces(ctx), 1);
    EXPECT_TRUE(g_places.empty());
    __glHwSetPlaceSurface(nullptr);

    // Two monitors: primary 0 shows mode 0 (or mode 1 when the second
    // display device holds the primary monitor), primary 1 the other.
    // The primary monitor lies at the desktop's origin.
    struct Case {
        DWORD first_flags, second_flags;
        LONG first_left, second_left;
        uint32_t primary0_width, primary1_width, unit;
    };
    const DWORD desk = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP, primary = DISPLAY_DEVICE_PRIMARY_DEVICE;
    const Case cases[] = {
        {desk | primary, desk, 0, 800, 800, 640, 1},
        {desk, desk | primary, -800, 0, 640, 800, 0},
    };
    for (const Case& c : cases) {
        Win32SetDisplayDevices({{"\\\\.\\DISPLAY1", "a", c.first_flags, "id", "k", c.first_left, 0, 800, 600},
                                {"\\\\.\\DISPLAY2", "b", c.second_flags, "id", "k", c.second_left, 0, 640, 480}});
        const GlHwDisplayProbe p = __glHwProbeDisplayModes();
        EXPECT_EQ(p.modes, 2u);
        Remake();
        ASSERT_GE(g_places.size(), 2u);
        EXPECT_EQ(g_places[0].width, c.primary0_width);
        EXPECT_EQ(g_places[1].width, c.primary1_width);
        EXPECT_EQ(state->device->unit, c.unit);  // the mode of the last primary made
    }
}

TEST_F(GlHwTargetTest, TheDrawBufferChoosesTheColourTarget) {
    SurfaceObject* back = D().color[kGlHwBackColor].surface;
    SurfaceObject* front = D().color[kGlHwFrontRender].surface;
    ASSERT_NE(back, nullptr);
    ASSERT_NE(front, nullptr);
    // A double-buffered window draws into its back buffer.
    EXPECT_EQ(hw->render_target[0], back);
    EXPECT_EQ(hw->depth, D().depth.surface);
    EXPECT_EQ(ctx->be.color_buffer, back);
    EXPECT_TRUE(state->targets.flags & kGlHwTargetStencil);

    // GL_NONE: no colour writes, and no surface is touched.
    DrawBuffer(GL_NONE);
    EXPECT_TRUE(state->targets.flags & kGlHwTargetNoColorWrites);
    EXPECT_EQ(hw->render_target[0], back);

    // A front buffer: the screen's content under the window is loaded into
    // the front render surface first.
    SetMode(0, 128, 96, 0);
    SetMode(1, 128, 96, 0);
    Remake();
    SurfaceObject* screen = D().color[kGlHwPrimary0].surface;
    ASSERT_NE(screen, nullptr);
    front = D().color[kGlHwFrontRender].surface;
    void* at = nullptr;
    uint32_t pitch = 0;
    ASSERT_TRUE(__glHwLockSurface(state, screen, &at, &pitch));
    for (uint32_t y = 0; y < 96; ++y)
        for (uint32_t x = 0; x < 128; ++x) {
            const uint32_t v = 0xFF000000u | y << 8 | x;
            std::memcpy(static_cast<uint8_t*>(at) + y * pitch + x * 4, &v, 4);
        }
    __glHwUnlockSurface(state, screen);
    D().x = 10;
    D().y = 5;
    DrawBuffer(GL_FRONT);
    EXPECT_FALSE(state->targets.flags & kGlHwTargetNoColorWrites);
    EXPECT_TRUE(state->targets.flags & kGlHwTargetFrontDrawing);
    EXPECT_EQ(hw->render_target[0], front);
    ASSERT_TRUE(__glHwLockSurface(state, front, &at, &pitch));
    uint32_t v = 0, corner = 0;
    std::memcpy(&v, static_cast<uint8_t*>(at) + 3 * pitch + 7 * 4, 4);
    std::memcpy(&corner, static_cast<uint8_t*>(at) + 47 * pitch + 63 * 4, 4);
    __glHwUnlockSurface(state, front);
    EXPECT_EQ(v, 0xFF000000u | (5 + 3) << 8 | (10 + 7));
    EXPECT_EQ(corner, 0xFF000000u | (5 + 47) << 8 | (10 + 63));

    DrawBuffer(GL_BACK);
    EXPECT_FALSE(state->targets.flags & kGlHwTargetFrontDrawing);
    EXPECT_EQ(hw->render_target[0], D().color[kGlHwBackColor].surface);
}

TEST_F(GlHwTargetTest, FramebufferAttachmentsAndCubeFacesBecomeTheTargets) {
    GlHwBufferRequest rb{16, 16, 32, nullptr};
    GlHwSurface request{&rb, kGlHwSurfBackBuffer, 0, 0, 0, 0};
    ASSERT_TRUE(__glHwAllocSurface(state, &request));
    GlHwBufferRequest depth{16, 16, 0, nullptr};
    GlHwSurface depth_request{&depth, kGlHwSurfDepthStencil, 0, 0, 0, 0};
    ASSERT_TRUE(__glHwAllocSurface(state, &depth_request));

    GlHwFramebuffer fb{};
    fb.width = fb.height = 16;
    fb.color.type = GL_RENDERBUFFER_EXT;
    fb.color.renderbuffer = rb.surface;
    fb.depth.type = GL_RENDERBUFFER_EXT;
    fb.depth.renderbuffer = depth.surface;
    state->targets.framebuffer = &fb;
    __glHwValidateRenderTargets(ctx, hw, state);
    __glHwResolveDepthStencilSurfaces(ctx, hw, state);
    __glHwResolveColorSurface(ctx, state);
    EXPECT_EQ(hw->render_target[0], rb.surface);
    EXPECT_EQ(hw->depth, depth.surface);
    EXPECT_EQ(state->targets.read_surface, rb.surface);
    EXPECT_EQ(hw->rt_face, 0u);

    // An attachment of type 0 clears the target.
    fb.color = GlHwAttachment{};
    __glHwValidateRenderTargets(ctx, hw, state);
    EXPECT_EQ(hw->render_target[0], nullptr);
    EXPECT_EQ(state->targets.color_target, nullptr);
    state->targets.framebuffer = nullptr;

    // A cube-map render texture on face GL_TEXTURE_CUBE_MAP_NEGATIVE_Z
    // renders into face 5 of the chain.
    SurfaceObject faces[6] = {};
    for (uint32_t f = 0; f < 6; ++f) {
        faces[f].face = f;
        faces[f].next = f < 5 ? &faces[f + 1] : nullptr;
    }
    GlHwBufferRequest& color = D().color[kGlHwBackColor];
    SurfaceObject* kept = color.surface;
    color.surface = &faces[0];
    D().render_texture = GlHwRenderTexture{1, 0x851A, 1, GL_RGBA, 0, 3};
    __glHwValidateRenderTargets(ctx, hw, state);
    EXPECT_EQ(hw->render_target[0], &faces[5]);
    EXPECT_EQ(hw->rt_face, 5u);
    EXPECT_EQ(hw->rt_level, 0u);  // not mip-mapped: level 0
    EXPECT_EQ(hw->rt_subresource, &faces[5]);
    color.surface = kept;
    D().render_texture = GlHwRenderTexture{};
    __glHwValidateRenderTargets(ctx, hw, state);
    EXPECT_EQ(hw->render_target[0], kept);
    EXPECT_EQ(hw->rt_subresource, nullptr);

    __glHwFreeSurface(state->device, rb.surface, 0, 0);
    __glHwFreeSurface(state->device, depth.surface, 0, 0);
}

}  // namespace
}  // namespace nivra_test
