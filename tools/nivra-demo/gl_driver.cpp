/*
 * Takes the OpenGL driver from process attach to a flushed command buffer on a given graphics
 * kernel, and keeps the words that reached D3DKMTRender. Open must succeed before Submit, which
 * uses the layer device and allocation it stored; Poll needs the sync object Submit creates. A
 * failed step returns false and leaves what was already built in the members, from which Close
 * undoes the parts that exist.
 */
#include "tools/nivra-demo/gl_driver.h"

#include <memory>

#include <string>

#include "OpenGLCore/backend/gl_hw_backend.h"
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
#include "tools/gl_host/gl_icd_exports.h"
#include "tools/gl_host/gl_layer_road.h"

namespace demo_gl {

bool Driver::Open(plat::GraphicsKernel* kernel) {
    Win32Reset();  // the process's windows, heaps and thunks as at its start
    Win32SetGraphicsKernel(kernel);
    __glMakeCurrentCount = 0;
    // The OpenGL runtime stand-in loads the driver: its process attach opens
    // the adapter through the GL back end (kernel interface, adapter
    // information, the process-wide layer device and kernel context).
    std::string error;
    runtime_ = gl32::Runtime::Attach(nivra_test::IcdExports(), &error).release();
    // Set before the later steps can fail, so Close detaches and deletes the runtime after a
    // partial Open too.
    attached_ = runtime_ != nullptr;
    if (!check_(attached_, "the OpenGL driver's process attach with the GL back end's adapter open", 0)) return false;
    chip_code = __glHwGetChipCode(0);
    if (!GlHwIsHardwareChip(chip_code)) {
        // Tells the caller that this false is an unsuitable chip and not a failed step; check_ is
        // not called for it.
        no_hardware = true;  // contexts of this adapter get no hardware attach
        return false;
    }
    const GlAdapterRecord* a = __glAdapterRecord();
    adapter = a->adapter_handle;
    device = a->device_handle;

    // A context made current on a window: the back end attaches it with its
    // own layer device (client kind 8) and kernel context.
    HDC dc = GetDC(Win32CreateWindow(0, 64, 64));
    if (!check_(runtime_->SetPixelFormat(dc, 1), "DrvSetPixelFormat", 0)) return false;
    rc_ = runtime_->CreateContext(dc);
    if (!check_(rc_ != 0 && runtime_->MakeCurrent(dc, rc_), "DrvCreateContext and DrvSetContext", 0)) return false;
    dc_ = static_cast<void*>(dc);
    const GlHwBackEndState* state = __glHwState(__glGetCurrentContext());
    if (!check_(state && state->device, "the GL back end's context attach and layer device", 0)) return false;
    // Borrowed from the back end's context state: Close clears the pointer and does not free it.
    ctx_ = state->device;
    context = state->kernel.context;
    command_buffer_size = state->kernel.command_buffer_size;

    const int32_t s = nivra_test::GlCreateLocalAllocation(__wglServices(), 0x10000, &allocation_, &resource_);
    return check_(s == 0, "D3DKMTCreateAllocation through the driver", s);
}

bool Driver::Submit() {
    if (!check_(CtxCreateSyncObject(ctx_, &sync_) == kLayerOk && sync_, "GL layer sync object (the driver's escape)",
                0))
        return false;
    CmdPacket pairs = {kCmdPacketPairs, 0, 0, 16};
    if (!check_(BeginPacket(ctx_, &pairs) == kLayerOk, "GL layer BeginPacket", 0)) return false;
    EmitRegister(kRegA, kValue, &pairs);
    // Taken between the two emits, while the cursor stands at the start of the second pair; after
    // the next emit it would point past it.
    ULONG* value = pairs.cursor + 1;  // the value word of the next pair
    EmitRegister(kRegAddress, kAllocationOffset, &pairs);
    CmdAllocRef ref{};
    ref.direct = 1;
    ref.handle = allocation_;
    ref.offset = kAllocationOffset;
    ref.patch = ref.split = value;
    // The reference is made while the packet is open, and the signal follows its end, so it comes
    // after the packet's words.
    if (!check_(CmdBufReferenceAllocation(ctx_, &ref) == kLayerOk, "GL layer allocation reference", 0) ||
        !check_(EndPacket(ctx_, &pairs) == kLayerOk, "GL layer EndPacket", 0) ||
        !check_(CtxSignalSyncObject(ctx_, sync_) == kLayerOk, "GL layer sync-object signal", 0))
        return false;
    // Fetched before the flush, since the kick-off may give the context another buffer.
    const auto* words = static_cast<const uint32_t*>(ctx_->cmd_buffer);
    // Emptying the call record first makes the count of 1 below stand for this flush alone.
    Win32KmtClearCalls();
    gl32::glFlush();  // hook 114: the context's device kicks its buffer off
    if (!check_(ctx_->error_word == 0, "glFlush through hook 114 and LH_KickoffDMA", 0)) return false;
    D3DKMT_RENDER r{};
    if (!check_(Win32KmtCallCount("D3DKMTRender") == 1 && Win32KmtLastArgs("D3DKMTRender", &r),
                "the kick-off reaching D3DKMTRender", 0))
        return false;
    // CommandLength is in bytes: 64 bytes give 16 words.
    sent.assign(words, words + r.CommandLength / 4);
    sent_context = r.hContext;
    sent_allocations = r.AllocationCount;
    return true;
}

void Driver::Poll(uint32_t* observed, uint32_t* fence_value, bool* done) {
    // Refreshes the object's fields, which are then copied out.
    CtxPollSyncObject(ctx_, sync_);
    *observed = sync_->observed;
    *fence_value = sync_->fence_value;
    *done = sync_->done != 0;
}

// Unwinds in reverse: sync object, allocation, context, process attach, and last the kernel those
// calls run on. Every part is guarded by its own member, so a repeated call only clears the kernel
// again.
void Driver::Close() {
    if (ctx_ && sync_) CtxDestroySyncObject(ctx_, sync_);
    sync_ = nullptr;
    if (attached_) {
        if (allocation_) check_(__wglServices()->destroy_allocation(nullptr, &resource_, nullptr, 0) == 0,
                                "D3DKMTDestroyAllocation through the driver", 0);
        runtime_->MakeCurrent(static_cast<HDC>(dc_), 0);
        if (rc_) runtime_->DeleteContext(rc_);
        ctx_ = nullptr;
        check_(runtime_->Detach() != FALSE, "the OpenGL driver's process detach", 0);
        delete runtime_;
        runtime_ = nullptr;
        attached_ = false;
    }
    Win32SetGraphicsKernel(nullptr);
}

// Since Close still calls into the kernel given to Open, that kernel must outlive this object.
Driver::~Driver() { Close(); }

}  // namespace demo_gl
