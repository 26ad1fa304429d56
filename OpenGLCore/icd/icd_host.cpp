#include "OpenGLCore/icd/icd_host.h"

#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/icd/icd_process.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/core/layer_context.h"
#include "layer/core/subobjects.h"
#include "platform/base/status.h"
#include "platform/win32/d3dkmt.h"

const char kLhLockFail[] = "LH_LockAllocation Fail...\r\n";
const char kLhUnlockFail[] = "LH_UockAllocationFail...\r\n";
const char kLhPrimaryFail[] = "LH_CreateAlloc Primary Fail...\r\n";
const char kLhDriverMismatch[] = "Driver doesn't match!";
const char kLhRenderFailed[] = "Render failed";

namespace {

// The kernel rejected the command buffer's opening word.
constexpr int32_t kStatusOpeningWordRejected = static_cast<int32_t>(0xC000001Du);

// The services table of the GL context that owns the layer context, or
// the process-wide one.
GlOsServices* ServicesOf(const LayerContext* ctx) {
    auto* gl = ctx ? reinterpret_cast<GlContext*>(ctx->host_handle) : nullptr;
    return gl ? &gl->os : __wglServices();
}

int32_t Remember(LayerContext* ctx, int32_t status) {
    if (ctx) ctx->error_word = static_cast<ULONG>(status);
    return status;
}

HostServices MakeHostServices() {
    HostServices s = kHostServicesGl;
    s.Render = &LH_KickoffDMA;
    s.LockAllocation = &LH_LockAllocation;
    s.UnlockAllocation = &LH_UnlockAllocation;
    s.Escape = &LH_Escape;
    return s;
}

}  // namespace

const HostServices& __wglHostServices() {
    static const HostServices s = MakeHostServices();
    return s;
}

uint32_t GlKernelLockFlags(ULONG layer_flags) {
    uint32_t f = D3DDDILOCK_LOCKENTIRE;
    if (layer_flags & kSurfLockReadOnly) f |= D3DDDILOCK_READONLY;
    if (layer_flags & kSurfLockWriteOnly) f |= D3DDDILOCK_WRITEONLY;
    if (layer_flags & kSurfLockNoOverwrite) f |= D3DDDILOCK_IGNORESYNC;
    if (layer_flags & kSurfLockDiscard) f |= D3DDDILOCK_DISCARD;
    if (layer_flags & kSurfLockAperture) f |= D3DDDILOCK_ACQUIREAPERTURE;
    return f;
}

int32_t LH_LockAllocation(LayerContext* ctx, ULONG* allocation, void** address, ULONG layer_flags, ULONG) {
    GlOsServices* os = ServicesOf(ctx);
    const uint32_t flags = GlKernelLockFlags(layer_flags);
    int32_t s = os->lock_allocation(os->rc, allocation, address, flags);
    if (s < 0 && (flags & D3DDDILOCK_DISCARD)) {
        // The chip may still read the old memory: submit what references
        // it and ask for memory no reference holds.
        FlushCmdBuffer(ctx);
        s = os->lock_allocation(os->rc, allocation, address, flags | D3DDDILOCK_NOEXISTINGREFERENCE);
    }
    if (s < 0) os->log_warning(nullptr, kLhLockFail);
    return Remember(ctx, s);
}

// Returns the kernel's status: an unlock that failed is not reported as
// done.
int32_t LH_UnlockAllocation(LayerContext* ctx, ULONG allocation) {
    GlOsServices* os = ServicesOf(ctx);
    const uint32_t handle = allocation;
    const int32_t s = os->unlock_allocation(os->rc, &handle, 1);
    if (s < 0) os->log_warning(nullptr, kLhUnlockFail);
    return Remember(ctx, s);
}

int32_t LH_KickoffDMA(LayerContext* ctx, ULONG length, ULONG allocations, ULONG patches) {
    if (!ctx) return STATUS_INVALID_PARAMETER;
    GlOsServices* os = ServicesOf(ctx);
    GlRenderRequest r{};
    r.context = static_cast<uint32_t>(ctx->runtime_device);
    r.command_length = length;
    r.allocation_count = allocations;
    r.patch_count = patches;
    const int32_t s = os->render(os->rc, &r);
    if (s < 0) {
        if (s == kStatusOpeningWordRejected) os->log_warning(nullptr, kLhDriverMismatch);
        os->log_warning(nullptr, kLhRenderFailed);
        Remember(ctx, s);
    }
    CtxTakeNewBuffers(ctx, r.new_command_buffer, r.new_command_buffer_size, r.new_allocation_list,
                      r.new_allocation_list_size, r.new_patch_list, r.new_patch_list_size);
    return s;
}

int32_t LH_Escape(LayerContext* ctx, void* block, ULONG size) {
    GlOsServices* os = ServicesOf(ctx);
    return os->escape(os->rc, block, size);
}

// Returns the kernel's status and forgets the handles it released, so
// that a second release of the record calls nothing.
int32_t LH_Deallocate(LayerContext* ctx, GlHostAllocation* record) {
    if (!record) return E_FAIL;
    if (!record->resource && !record->allocation) return 0;
    GlOsServices* os = ServicesOf(ctx);
    const int32_t s = record->resource ? os->destroy_allocation(os->rc, &record->resource, nullptr, 0)
                                       : os->destroy_allocation(os->rc, nullptr, &record->allocation, 1);
    if (s >= 0) record->resource = record->allocation = 0;
    return s;
}
