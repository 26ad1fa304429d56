// The GL hardware back end's road on the simulated machine: the driver
// loaded by the OpenGL runtime stand-in opens the started adapter (the
// kernel-mode driver under the graphics kernel stand-in, gdi32's thunks over
// it), a context made current gets its layer device and kernel context, and
// glFlush hands the layer's command buffer through the miniport to the chip
// model, whose fence comes back; on each generation-4 chip.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_surface.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/cmdbuf/cmdbuf_packet.h"
#include "layer/core/layer_context.h"
#include "layer/core/subobjects.h"
#include "layer/surface/surface_lock.h"
#include "layer/surface/surface_place.h"
#include "nivra/chip_ids.h"
#include "platform/base/platform_reset.h"
#include "platform/win32/d3dkmt.h"
#include "tests/e2e/gl_kernel/gl_machine.h"
#include "tools/gl_host/gl_icd_exports.h"

namespace nivra_test {
namespace {

constexpr uint32_t kRegA = 0x2100;

struct Chip {
    uint16_t device;
    uint32_t code;  // the layer's chip kind
};

class GlHwRoad : public ::testing::TestWithParam<Chip> {
protected:
    void SetUp() override {
        plat::GraphicsKernel* kernel = gl_machine::Boot(GetParam().device, true);
        ASSERT_NE(kernel, nullptr);
        Win32Reset();
        Win32SetGraphicsKernel(kernel);
        __glMakeCurrentCount = 0;
        std::string error;
        runtime = gl32::Runtime::Attach(IcdExports(), &error);
        ASSERT_TRUE(runtime) << error;
        window = Win32CreateWindow(0, 64, 48);
        dc = GetDC(window);
        ASSERT_TRUE(runtime->SetPixelFormat(dc, 1));
    }
    void TearDown() override {
        if (runtime) {
            runtime->MakeCurrent(dc, 0);
            if (rc) {
                EXPECT_TRUE(runtime->DeleteContext(rc));
            }
            EXPECT_TRUE(runtime->Detach());
            EXPECT_EQ(Win32KmtLiveContexts(), 0u);
            runtime.reset();
        }
        Win32SetGraphicsKernel(nullptr);
        gl_machine::Shutdown();
    }
    std::unique_ptr<gl32::Runtime> runtime;
    HWND window = nullptr;
    HDC dc = nullptr;
    gl32::HGLRC rc = 0;
};

TEST_P(GlHwRoad, AContextsFlushReachesTheChipAndItsFenceComesBack) {
    const uint32_t code = __glHwGetChipCode(0);
    EXPECT_EQ(code, GetParam().code);
    ASSERT_TRUE(GlHwIsHardwareChip(code));
    const size_t contexts = Win32KmtLiveContexts();

    rc = runtime->CreateContext(dc);
    ASSERT_NE(rc, 0u);
    ASSERT_TRUE(runtime->MakeCurrent(dc, rc));
    GlHwBackEndState* s = __glHwState(__glGetCurrentContext());
    ASSERT_NE(s, nullptr);
    LayerContext* device = s->device;
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(Win32KmtLiveContexts(), contexts + 1);  // the context's own kernel context
    EXPECT_EQ(device->runtime_device, s->kernel.context);

    // A register write in the context's command buffer, then glFlush
    // through the runtime's table.
    CmdPacket pairs = {kCmdPacketPairs, 0, 0, 16};
    ASSERT_EQ(BeginPacket(device, &pairs), kLayerOk);
    EmitRegister(kRegA, 0x6A6A, &pairs);
    ASSERT_EQ(EndPacket(device, &pairs), kLayerOk);
    Win32KmtClearCalls();
    gl32::glFlush();
    ASSERT_EQ(Win32KmtCallCount("D3DKMTRender"), 1u);
    D3DKMT_RENDER sent{};
    ASSERT_TRUE(Win32KmtLastArgs("D3DKMTRender", &sent));
    EXPECT_EQ(sent.hContext, s->kernel.context);
    const uint32_t fence = gl_machine::SubmittedFence();
    ASSERT_NE(fence, 0u);
    ASSERT_TRUE(gl_machine::WaitForFence(fence));
    EXPECT_GE(gl_machine::CompletedFence(), fence);
    EXPECT_EQ(gl_machine::Register(kRegA), 0x6A6Au);
    EXPECT_EQ(gl_machine::EngineFaults(), "");
}

// The layer's placement with the new surface's bytes spoiled through the
// layer's lock, so that what the follow-ups write shows in them.
uint32_t SpoilingPlace(LayerContext* device, SurfacePlaceDesc* desc) {
    const LayerStatus st = PlaceSurface(device, desc);
    SurfaceObject* s = st == kLayerOk ? *desc->out : nullptr;
    if (!s || !s->size_bytes) return st;
    ULONG locked = 0;
    void* data = nullptr;
    SurfaceAppLock lock{s, 0, &locked, &data, 0, nullptr};
    EXPECT_EQ(LockSurfaceForApp(device, &lock), kLayerOk);
    EXPECT_NE(data, nullptr);
    if (data) std::memset(data, 0xCD, s->size_bytes);
    ULONG ended = 0;
    SurfaceAccessRelease release{s, 0, &ended};
    ReleaseSurfaceAccess(device, &release);
    return st;
}

TEST_P(GlHwRoad, ANewBackBufferIsFilledWithZeroAndANewDepthBufferIsClearedOnTheChip) {
    // The surfaces are kernel allocations in video memory, which the chip
    // fills; its fence comes back before they are read.
    rc = runtime->CreateContext(dc);
    ASSERT_NE(rc, 0u);
    ASSERT_TRUE(runtime->MakeCurrent(dc, rc));
    GlHwBackEndState* s = __glHwState(__glGetCurrentContext());
    ASSERT_NE(s, nullptr);
    __glHwSetPlaceSurface(&SpoilingPlace);
    struct Case {
        int32_t kind;
        uint32_t bits, bytes_per_pixel;
        uint32_t value, mask;  // every pixel's value under the mask afterwards
    };
    // Colour 0 fills the back buffer; depth 1.0 is the largest depth value
    // (all depth bits set) and the stencil clears to 0.
    const Case cases[] = {
        {kGlHwSurfBackBuffer, 32, 4, 0, 0xFFFFFFFF},
        {kGlHwSurfBackBuffer, 16, 2, 0, 0xFFFF},
        {kGlHwSurfDepth, 16, 2, 0xFFFF, 0xFFFF},
        // The 32-bit depth formats keep the depth in bits 8-31, the
        // stencil (or nothing) in bits 0-7.
        {kGlHwSurfDepth, 24, 4, 0xFFFFFF00, 0xFFFFFF00},
        {kGlHwSurfDepthStencil, 0, 4, 0xFFFFFF00, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " bits " << c.bits);
        GlHwBufferRequest buffer{32, 8, c.bits, nullptr};
        GlHwSurface request{&buffer, c.kind, 0, 0, 0, 0};
        ASSERT_TRUE(__glHwAllocSurface(s, &request));
        ASSERT_NE(buffer.surface, nullptr);
        gl32::glFlush();
        const uint32_t fence = gl_machine::SubmittedFence();
        if (fence) {
            ASSERT_TRUE(gl_machine::WaitForFence(fence)) << gl_machine::EngineFaults();
        }
        void* at = nullptr;
        uint32_t pitch = 0;
        ASSERT_TRUE(__glHwLockSurface(s, buffer.surface, &at, &pitch));
        uint32_t wrong = 0, first = 0;
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 32; ++x) {
                uint32_t v = 0;
                std::memcpy(&v, static_cast<uint8_t*>(at) + y * pitch + x * c.bytes_per_pixel, c.bytes_per_pixel);
                if ((v & c.mask) != c.value && !wrong++) first = v;
            }
        EXPECT_EQ(wrong, 0u) << "first wrong pixel " << std::hex << first;
        __glHwUnlockSurface(s, buffer.surface);
        __glHwFreeSurface(s->device, buffer.surface, 0, 0);
    }
    __glHwSetPlaceSurface(nullptr);
    EXPECT_EQ(gl_machine::EngineFaults(), "");
}

INSTANTIATE_TEST_SUITE_P(ChipCodes4To7, GlHwRoad,
                         ::testing::Values(Chip{nivra::kDevMolvarM400, 4}, Chip{nivra::kDevBrenixHP, 5},
                                           Chip{nivra::kDevBrenixHD, 6}, Chip{nivra::kDevBrenixHC, 7}),
                         [](const ::testing::TestParamInfo<Chip>& info) {
                             return "ChipCode" + std::to_string(info.param.code);
                         });

}  // namespace
}  // namespace nivra_test
