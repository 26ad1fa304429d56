#include "OpenGLCore/icd/icd_host.h"

#include <cstring>

#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/icd/icd_process.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/core/layer_context.h"
#include "layer/core/subobjects.h"
#include "layer/memory/sysmem_pool.h"
#include "layer/surface/surface_object.h"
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

// Blocks of the layer's own heap (no kernel handles) are the pool's to free.
ULONG BlockDeallocate(LayerContext* ctx, SysMemBlock* block) {
    if (block && !block->handles[0] && !block->handles[1]) return kSysMemNotImplemented;
    return LH_FreeSurfaceBlock(ctx, block);
}

HostServices MakeHostServices() {
    HostServices s = kHostServicesGl;
    s.Allocate = &LH_AllocateSurfaceBlock;
    s.Deallocate = &BlockDeallocate;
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

namespace {

constexpr int32_t kStatusRefused = 3;  // an earlier host call failed

const SurfaceServices* SurfacesOf(const LayerContext* ctx) {
    return ctx && ctx->subobjects ? ctx->subobjects->surfaces : nullptr;
}

ULONG SurfaceParam(const LayerContext* ctx, void* surface, ULONG id) {
    const SurfaceServices* s = SurfacesOf(ctx);
    return s && surface ? s->GetParam(static_cast<SurfaceObject*>(surface), id) : 0;
}
void SetSurfaceParam(const LayerContext* ctx, void* surface, ULONG id, ULONG value) {
    const SurfaceServices* s = SurfacesOf(ctx);
    if (s && surface) s->SetParam(static_cast<SurfaceObject*>(surface), id, value);
}

void FillRecord(GlHostAllocation* record, const nivra::GlAllocRequest& request, uint32_t resource,
                uint32_t allocation) {
    for (uint32_t& w : record->unset) w = 0xFFFFFFFFu;
    record->size = request.Size;
    record->kind = request.Kind;
    record->alignment = request.Alignment;
    record->resource = resource;
    record->allocation = allocation;
}

}  // namespace

int32_t LH_CreateAlloc(LayerContext* ctx, nivra::GlAllocRequest* request) {
    if (!ctx || !request || !request->Record) return STATUS_INVALID_PARAMETER;
    if (ctx->error_word) return kStatusRefused;
    auto* record = static_cast<GlHostAllocation*>(request->Record);
    // The private data: the request, then the layer's description with the
    // surface's pitch.
    SurfCreateDesc desc{};
    if (request->Description) std::memcpy(&desc, request->Description, sizeof desc);
    if (request->Surface) desc.pitch = SurfaceParam(ctx, request->Surface, kSurfParamPitchBytes);
    uint8_t block[nivra::kAllocationPrivateDataSize] = {};
    std::memcpy(block, request, nivra::kGlAllocRequestSize);
    std::memcpy(block + nivra::kGlAllocRequestSize, &desc, sizeof desc);
    const bool refers = request->Surface || request->SecondReference;

    if (desc.create_flags & kSurfCreateExisting) {
        FillRecord(record, *request, static_cast<uint32_t>(desc.runtime_resource), 0);
        SetSurfaceParam(ctx, request->Surface, kSurfParamRuntimeResource, request->Resource);
        return Remember(ctx, 0);
    }

    GlOsServices* os = ServicesOf(ctx);
    uint32_t allocation = 0, resource = 0;
    int32_t s;
    if (desc.kind & kSurfKindPrimary) {  // the shared primary
        FillRecord(record, *request, 0, 0);
        s = os->create_shared_primary(os->rc, &allocation, &resource, block, sizeof block);
        if (s < 0) {
            os->log_warning(nullptr, kLhPrimaryFail);
            allocation = resource = 0;
        }
        SetSurfaceParam(ctx, request->Surface, kSurfParamRuntimeResource, resource);
        SetSurfaceParam(ctx, request->Surface, kSurfParamAllocation, allocation);
        record->allocation = allocation;
        return Remember(ctx, s);
    }

    FillRecord(record, *request, request->Resource, 0);
    D3DDDI_ALLOCATIONINFO info{};
    info.pPrivateDriverData = block;
    info.PrivateDriverDataSize = sizeof block;
    // A back buffer of a flip chain is scanned out in its turn.
    if (desc.kind & kSurfKindBackBuffer) info.Flags |= D3DDDI_ALLOCINFO_PRIMARY;
    s = os->create_allocation(os->rc, &allocation, &resource, &info);
    if (s < 0) {
        record->resource = record->allocation = 0;
        return Remember(ctx, s);
    }
    // The kernel may have written its part of the request.
    std::memcpy(request, block, nivra::kGlAllocRequestSize);
    record->allocation = allocation;
    if (refers) {
        record->surface_word = SurfaceParam(ctx, request->Surface, kSurfParamLocation);
        SetSurfaceParam(ctx, request->Surface, kSurfParamRuntimeResource, resource);
        SetSurfaceParam(ctx, request->Surface, kSurfParamKernelResource, resource);
        SetSurfaceParam(ctx, request->Surface, kSurfParamAllocation, allocation);
    }
    return Remember(ctx, s);
}

ULONG LH_AllocateSurfaceBlock(LayerContext* ctx, SysMemRequest* request) {
    if (!ctx || !request || !request->block || ctx->error_word) return kLayerOutOfMemory;
    const SysMemSurfaceAllocation* sa = request->surface;
    // Blocks that are not the memory of a surface come from the layer's own heap.
    if (!sa || !sa->description) return kSysMemNotImplemented;
    SysMemBlock* block = request->block;
    block->handles[0] = block->handles[1] = 0;
    block->size = request->size;
    block->alignment = request->alignment;
    block->type = request->type;
    if (sa->description->create_flags & kSurfCreateExisting) return kLayerOk;
    // The private data: the layer's record, then its description with the
    // surface's pitch.
    SurfCreateDesc desc = *sa->description;
    if (sa->surface) desc.pitch = SurfaceParam(ctx, sa->surface, kSurfParamPitchBytes);
    uint8_t data[nivra::kAllocationPrivateDataSize] = {};
    static_assert(kSysMemRequestRecordBytes + sizeof desc <= sizeof data);
    std::memcpy(data, sa->record, kSysMemRequestRecordBytes);
    std::memcpy(data + kSysMemRequestRecordBytes, &desc, sizeof desc);
    D3DDDI_ALLOCATIONINFO info{};
    info.pPrivateDriverData = data;
    info.PrivateDriverDataSize = sizeof data;
    info.VidPnSourceId = desc.vidpn_source;
    const ULONG kind = sa->surface ? SurfaceParam(ctx, sa->surface, kSurfParamKind) : desc.kind;
    if (kind & (kSurfKindPrimary | kSurfKindBackBuffer)) info.Flags |= D3DDDI_ALLOCINFO_PRIMARY;
    GlOsServices* os = ServicesOf(ctx);
    uint32_t allocation = 0, resource = 0;
    const int32_t s = os->create_allocation(os->rc, &allocation, &resource, &info);
    if (s < 0) return static_cast<ULONG>(Remember(ctx, s));
    block->handles[0] = resource;
    block->handles[1] = allocation;
    block->word16 = block->base = 0xFFFFFFFFu;
    if (sa->surface) {
        block->word32 = SurfaceParam(ctx, sa->surface, kSurfParamLocation);
        SetSurfaceParam(ctx, sa->surface, kSurfParamKernelResource, resource);
        SetSurfaceParam(ctx, sa->surface, kSurfParamAllocation, allocation);
    }
    return kLayerOk;
}

ULONG LH_FreeSurfaceBlock(LayerContext* ctx, SysMemBlock* block) {
    if (!ctx || !block) return static_cast<ULONG>(STATUS_INVALID_PARAMETER);
    uint32_t resource = static_cast<uint32_t>(block->handles[0]), allocation = static_cast<uint32_t>(block->handles[1]);
    if (!resource && !allocation) return 0;
    GlOsServices* os = ServicesOf(ctx);
    const int32_t s = resource ? os->destroy_allocation(os->rc, &resource, nullptr, 0)
                               : os->destroy_allocation(os->rc, nullptr, &allocation, 1);
    if (s < 0) return static_cast<ULONG>(s);
    block->handles[0] = block->handles[1] = 0;
    return 0;
}

SurfaceObject* __glHwWrapAllocation(LayerContext* ctx, const void* source, uint32_t source_size,
                                    uint32_t allocation, uint32_t resource, SurfaceObject* old_surface) {
    const SurfaceServices* surfaces = SurfacesOf(ctx);
    if (!surfaces) return nullptr;
    if (old_surface) surfaces->Free(ctx, old_surface);
    // The private data comes from another process: only a whole block is
    // read.
    if (!source || source_size < nivra::kAllocationPrivateDataSize) return nullptr;
    SurfCreateDesc desc;
    std::memcpy(&desc, static_cast<const uint8_t*>(source) + nivra::kGlAllocRequestSize, sizeof desc);
    // Its memory addresses mean nothing here: the surface's memory is the
    // allocation.
    desc.system_memory = 0;
    desc.system_pitch = desc.system_slice_pitch = 0;
    desc.kind &= ~kSurfKindTexture;
    desc.create_flags |= kSurfCreateExisting;
    desc.runtime_resource = resource;  // destroyed with the surface

    SurfaceObject* surface = nullptr;
    ctx->error_word = 0;
    const ULONG r = surfaces->Create(ctx, &desc, &surface);
    if (r || ctx->error_word || !surface) {
        if (surface) surfaces->Free(ctx, surface);
        return nullptr;
    }
    surfaces->SetParam(surface, kSurfParamAllocation, allocation);
    return surface;
}

void __glHwGetBufferAllocation(GlContext* ctx, const WglBufferSet* buffers, uint32_t which, uint32_t* out) {
    if (!out) return;
    *out = 0;
    if (!ctx || which > 3) return;
    const SurfaceObject* surface = which == 0 ? static_cast<const SurfaceObject*>(ctx->be.color_buffer)
                                              : (buffers ? buffers->buffer[which - 1] : nullptr);
    if (surface) *out = GetSurfaceParam(surface, kSurfParamAllocation);
}
