// A GL layer context's command buffer travelling to the chip and its fence
// coming back, through the OpenGL driver's own roads.
//
// The simulated machine: a Molvar-family chip with its engines, the
// kernel-mode driver started by the graphics kernel stand-in, the stand-in's
// scheduler, and gdi32's kernel thunks over that graphics kernel. The
// driver: the OpenGL ICD attached to the process, its kernel interface
// opened and a kernel context made; a layer context created with the
// OpenGL host writes packets, references an allocation and signals a sync
// object. The flush goes through the driver's kick-off and render service
// to the thunk, the miniport's Render, Patch and SubmitCommand; the chip
// runs the DMA buffer and writes the fence.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "OpenGLCore/icd/icd_host.h"
#include "OpenGLCore/icd/icd_kernel.h"
#include "OpenGLCore/icd/icd_process.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/cmdbuf/cmdbuf_packet.h"
#include "layer/cmdbuf/wddm_cmdbuf.h"
#include "layer/context/context_create.h"
#include "layer/hal/hw_ops.h"
#include "layer/core/host_services.h"
#include "layer/core/layer_context.h"
#include "nivra/chip_ids.h"
#include "platform/base/platform_reset.h"
#include "platform/win32/d3dkmt.h"
#include "tests/e2e/gl_kernel/gl_machine.h"
#include "tools/gl_host/gl_layer_road.h"
#include "tools/gl_host/gl_recording_backend.h"
#include "tools/decoder/command_decoder.h"
#include "tools/layer_host/layer_stubs.h"

namespace {

using nivra_test::DecodeCommands;
using nivra_test::PacketKind;
using nivra_test::PortEvent;
using nivra_test::RegWrite;

constexpr uint32_t kRegA = 0x2100;
constexpr uint32_t kRegAddress = 0x2108;  // takes the patched allocation address
constexpr ULONG kAllocationOffset = 0x100;

class GlLayerToChip : public ::testing::Test {
protected:
    void SetUp() override {
        kernel = gl_machine::Boot(nivra::kDevMolvarM400);
        ASSERT_NE(kernel, nullptr);
        Win32Reset();
        Win32SetGraphicsKernel(kernel);

        // The driver: attached, its kernel interface open (as the back end's
        // adapter open does it), a kernel context for the layer context.
        ASSERT_TRUE(__wglDllMain(nullptr, kDllProcessAttach, nullptr));
        os = __wglServices();
        ASSERT_EQ(os->open_kernel_interface(), 0);
        ASSERT_EQ(os->create_kernel_context(nullptr, &info), 0);
        std::vector<uint8_t> adapter_info(120);
        ASSERT_EQ(os->query_adapter_info(adapter_info.data(), 120), 0);
        private_info = adapter_info;

        // An allocation the driver makes through its own service.
        uint32_t resource = 0;
        ASSERT_EQ(nivra_test::GlCreateLocalAllocation(os, 0x10000, &allocation, &resource), 0);

        // The layer context with the OpenGL host the driver installed.
        ASSERT_EQ(HostGetServices(), &__wglHostServices());
        layer_stubs::Install();
        CtxCreateRecord record = nivra_test::GlLayerCreateRecord(info.context, &host, &ctx, private_info.data());
        ASSERT_EQ(CtxCreate(&ctx, &record), kLayerOk);
        ASSERT_EQ(ctx->runtime_device, info.context);
        CtxTakeNewBuffers(ctx, info.command_buffer, info.command_buffer_size, info.allocation_list,
                          info.allocation_list_size, info.patch_list, info.patch_list_size);
    }

    void TearDown() override {
        if (ctx) {
            if (sync) CtxDestroySyncObject(ctx, sync);
            CtxDestroy(&ctx);
        }
        layer_stubs::Uninstall();
        if (os) {
            os->destroy_kernel_context(nullptr, &info.context);
            os->close_kernel_interface();
        }
        if (__wglLoaded()) {
            EXPECT_TRUE(__wglDllMain(nullptr, kDllProcessDetach, nullptr));
        }
        Win32SetGraphicsKernel(nullptr);
        gl_machine::Shutdown();
    }

    nivra_test::GlRecordingBackEnd backend;
    plat::GraphicsKernel* kernel = nullptr;
    GlOsServices* os = nullptr;
    GlKernelContextInfo info{};
    uint32_t allocation = 0;
    HostRecord host{0x5A51, nullptr};
    std::vector<uint8_t> private_info;
    LayerContext* ctx = nullptr;
    SyncObject* sync = nullptr;
};

TEST_F(GlLayerToChip, AGlLayerContextsBufferReachesTheChipAndItsFenceComesBack) {
    ASSERT_EQ(CtxCreateSyncObject(ctx, &sync), kLayerOk);  // the fence page through the driver's escape
    ASSERT_NE(ctx->fence_page, nullptr);
    EXPECT_GE(Win32KmtCallCount("D3DKMTEscape"), 1u);

    CmdPacket pairs = {kCmdPacketPairs, 0, 0, 16};
    ASSERT_EQ(BeginPacket(ctx, &pairs), kLayerOk);
    EmitRegister(kRegA, 0x4711, &pairs);
    ULONG* value = pairs.cursor + 1;
    EmitRegister(kRegAddress, kAllocationOffset, &pairs);
    CmdAllocRef ref{};
    ref.direct = 1;
    ref.handle = allocation;
    ref.offset = kAllocationOffset;
    ref.patch = ref.split = value;
    ASSERT_EQ(CmdBufReferenceAllocation(ctx, &ref), kLayerOk);
    ASSERT_EQ(EndPacket(ctx, &pairs), kLayerOk);
    ASSERT_EQ(CtxSignalSyncObject(ctx, sync), kLayerOk);

    void* const first_buffer = ctx->cmd_buffer;
    Win32KmtClearCalls();
    ASSERT_EQ(FlushCmdBuffer(ctx), kLayerOk);
    EXPECT_EQ(ctx->error_word, 0u);
    ASSERT_EQ(Win32KmtCallCount("D3DKMTRender"), 1u);
    D3DKMT_RENDER sent{};
    ASSERT_TRUE(Win32KmtLastArgs("D3DKMTRender", &sent));
    EXPECT_EQ(sent.hContext, info.context);
    EXPECT_EQ(sent.AllocationCount, 2u);  // the reserved entry and the allocation
    EXPECT_NE(ctx->cmd_buffer, first_buffer);  // the kernel's next buffer is installed

    const uint32_t fence = gl_machine::SubmittedFence();
    ASSERT_NE(fence, 0u);
    EXPECT_LT(gl_machine::CompletedFence(), fence);  // nothing has run yet
    ASSERT_TRUE(gl_machine::WaitForFence(fence));
    CtxPollSyncObject(ctx, sync);
    EXPECT_EQ(sync->done, 1u);
    EXPECT_EQ(gl_machine::EngineFaults(), "");
    EXPECT_EQ(gl_machine::Register(kRegA), 0x4711u);
    EXPECT_EQ(gl_machine::Register(kRegAddress), gl_machine::AllocationAddress(allocation) + kAllocationOffset);

    // The stream handed to the kernel holds the packets written (the
    // address word as the layer wrote it; the patched one is on the chip).
    const auto* words = static_cast<const uint32_t*>(first_buffer);
    const auto stream = DecodeCommands(std::vector<uint32_t>(words, words + sent.CommandLength / 4));
    const auto commands = stream.Commands();
    ASSERT_GE(commands.size(), 1u) << stream.ToString();
    EXPECT_EQ(commands[0].kind, PacketKind::Pairs);
    EXPECT_EQ(commands[0].writes, (std::vector<RegWrite>{{kRegA, 0x4711}, {kRegAddress, kAllocationOffset}}));
    std::vector<PortEvent> fences;
    for (const PortEvent& e : stream.PortEvents())
        if (e.kind == PortEvent::Fence) fences.push_back(e);
    ASSERT_EQ(fences.size(), 1u) << stream.ToString();
    EXPECT_EQ(fences[0].address, ctx->fence_page_gpu + 4 * sync->index);
    EXPECT_EQ(fences[0].value, sync->fence_value);
}

}  // namespace
