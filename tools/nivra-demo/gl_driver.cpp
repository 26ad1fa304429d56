#include "tools/nivra-demo/gl_driver.h"

#include <memory>

#include "OpenGLCore/icd/icd_host.h"
#include "OpenGLCore/icd/icd_kernel.h"
#include "OpenGLCore/icd/icd_process.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/cmdbuf/cmdbuf_packet.h"
#include "layer/context/context_create.h"
#include "layer/core/host_services.h"
#include "layer/core/layer_context.h"
#include "layer/hal/hw_ops.h"
#include "nivra/private_adapter_info.h"
#include "platform/win32/d3dkmt.h"
#include "tools/gl_host/gl_layer_road.h"
#include "tools/gl_host/gl_recording_backend.h"
#include "tools/layer_host/layer_stubs.h"

namespace demo_gl {
namespace {
// The GL back end until it exists.
std::unique_ptr<nivra_test::GlRecordingBackEnd> g_back_end;
}  // namespace

bool Driver::Open(plat::GraphicsKernel* kernel) {
    g_back_end = std::make_unique<nivra_test::GlRecordingBackEnd>();
    Win32Reset();  // the process's windows, heaps and thunks as at its start
    Win32SetGraphicsKernel(kernel);
    attached_ = __wglDllMain(nullptr, kDllProcessAttach, nullptr) != FALSE;
    if (!check_(attached_, "the OpenGL driver's process attach", 0)) return false;
    GlOsServices* os = __wglServices();
    GlKernelContextInfo info{};
    adapter_info_.assign(nivra::kPrivateAdapterInfoSize, 0);
    int32_t s = os->open_kernel_interface();
    if (!check_(s == 0, "the OpenGL driver's kernel interface (D3DKMTOpenAdapterFromHdc, D3DKMTCreateDevice)", s))
        return false;
    s = os->create_kernel_context(nullptr, &info);
    if (!check_(s == 0, "D3DKMTCreateContext", s)) return false;
    adapter = info.adapter;
    device = info.device;
    context = info.context;
    command_buffer_size = info.command_buffer_size;
    s = os->query_adapter_info(adapter_info_.data(), static_cast<uint32_t>(adapter_info_.size()));
    if (!check_(s == 0, "D3DKMTQueryAdapterInfo", s)) return false;

    s = nivra_test::GlCreateLocalAllocation(os, 0x10000, &allocation_, &resource_);
    if (!check_(s == 0, "D3DKMTCreateAllocation through the driver", s)) return false;

    layer_stubs::Install();
    stubs_ = true;
    auto* host = new HostRecord{0x5A51, nullptr};
    host_ = host;
    CtxCreateRecord record = nivra_test::GlLayerCreateRecord(info.context, host, &ctx_, adapter_info_.data());
    const LayerStatus created = CtxCreate(&ctx_, &record);
    if (!check_(HostGetServices() == &__wglHostServices() && created == kLayerOk && ctx_,
                "GL layer CtxCreate with the OpenGL host", created))
        return false;
    CtxTakeNewBuffers(ctx_, info.command_buffer, info.command_buffer_size, info.allocation_list,
                      info.allocation_list_size, info.patch_list, info.patch_list_size);
    return true;
}

bool Driver::Submit() {
    if (!check_(CtxCreateSyncObject(ctx_, &sync_) == kLayerOk && sync_, "GL layer sync object (the driver's escape)",
                0))
        return false;
    CmdPacket pairs = {kCmdPacketPairs, 0, 0, 16};
    if (!check_(BeginPacket(ctx_, &pairs) == kLayerOk, "GL layer BeginPacket", 0)) return false;
    EmitRegister(kRegA, kValue, &pairs);
    ULONG* value = pairs.cursor + 1;  // the value word of the next pair
    EmitRegister(kRegAddress, kAllocationOffset, &pairs);
    CmdAllocRef ref{};
    ref.direct = 1;
    ref.handle = allocation_;
    ref.offset = kAllocationOffset;
    ref.patch = ref.split = value;
    if (!check_(CmdBufReferenceAllocation(ctx_, &ref) == kLayerOk, "GL layer allocation reference", 0) ||
        !check_(EndPacket(ctx_, &pairs) == kLayerOk, "GL layer EndPacket", 0) ||
        !check_(CtxSignalSyncObject(ctx_, sync_) == kLayerOk, "GL layer sync-object signal", 0))
        return false;
    const auto* words = static_cast<const uint32_t*>(ctx_->cmd_buffer);
    Win32KmtClearCalls();
    const LayerStatus flushed = FlushCmdBuffer(ctx_);
    if (!check_(flushed == kLayerOk && ctx_->error_word == 0, "GL layer flush through LH_KickoffDMA", flushed))
        return false;
    D3DKMT_RENDER r{};
    if (!check_(Win32KmtCallCount("D3DKMTRender") == 1 && Win32KmtLastArgs("D3DKMTRender", &r),
                "the kick-off reaching D3DKMTRender", 0))
        return false;
    sent.assign(words, words + r.CommandLength / 4);
    sent_context = r.hContext;
    sent_allocations = r.AllocationCount;
    return true;
}

void Driver::Poll(uint32_t* observed, uint32_t* fence_value, bool* done) {
    CtxPollSyncObject(ctx_, sync_);
    *observed = sync_->observed;
    *fence_value = sync_->fence_value;
    *done = sync_->done != 0;
}

void Driver::Close() {
    if (ctx_) {
        if (sync_) CtxDestroySyncObject(ctx_, sync_);
        CtxDestroy(&ctx_);
    }
    if (stubs_) layer_stubs::Uninstall();
    delete static_cast<HostRecord*>(host_);
    if (attached_) {
        GlOsServices* os = __wglServices();
        if (allocation_) check_(os->destroy_allocation(nullptr, &resource_, nullptr, 0) == 0,
                                "D3DKMTDestroyAllocation through the driver", 0);
        if (context) os->destroy_kernel_context(nullptr, &context);
        os->close_kernel_interface();
        check_(__wglDllMain(nullptr, kDllProcessDetach, nullptr) != FALSE, "the OpenGL driver's process detach", 0);
    }
    Win32SetGraphicsKernel(nullptr);
    g_back_end.reset();
}

Driver::~Driver() { Close(); }

}  // namespace demo_gl
