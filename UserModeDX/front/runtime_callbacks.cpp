/*
 * Turns the layer's requests (submit, lock, allocate, free, escape) into calls on the Direct3D
 * runtime's callback table, and implements the device functions that depend on them. Layer code
 * reaches the adapters through the table FrontHostServices returns; each finds its way from the
 * layer context to the device, its wrapper and the callbacks. The two halves share the context's
 * error word: adapters store callback results there, and D3dFlush, LH_Lock and LH_Unlock hand it
 * back to the runtime. An error left there makes LH_Allocate and LH_Deallocate refuse work, so
 * D3dFlush clears it before submitting. D3dPresent ties the parts together: it settles on a
 * surface with an allocation, flushes the queued commands, then calls the runtime.
 */
#include "UserModeDX/front/runtime_callbacks.h"

#include <cstring>

#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/lock_paths.h"
#include "UserModeDX/front/resources.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/memory/sysmem_pool.h"
#include "nivra/allocation_private_data.h"
#include "platform/win32/win32.h"

namespace {

// Goes to the runtime as the resource-level private data of an allocation; LH_Allocate sends the
// same value for each resource.
constexpr ULONG kResourceMarker = 0xCAFEBABE;
constexpr ULONG kSelfBltFlags = 0x06080100;
// The pitch takes the four bytes 96 to 99 of the allocation's private data. Whoever reads that
// data must use the same offset.
constexpr ULONG kPrivatePitchOffset = nivra::kAllocationPrivateDataMinSize + 24;  // 96

// The lookups below chain from this one and pass null along, so a context without a device ends as
// a null callback table, which the adapters turn into E_FAIL.
D3dDevice* DeviceOfContext(const LayerContext* ctx) {
    return ctx ? static_cast<D3dDevice*>(ctx->device) : nullptr;
}
D3dDeviceWrapper* WrapperOf(const LayerContext* ctx) {
    D3dDevice* d = DeviceOfContext(ctx);
    return d ? d->wrapper : nullptr;
}
const D3DDDI_DEVICECALLBACKS* CallbacksOf(const LayerContext* ctx) {
    D3dDeviceWrapper* w = WrapperOf(ctx);
    return w ? &w->callbacks : nullptr;
}
HANDLE RuntimeDevice(const LayerContext* ctx) {
    D3dDeviceWrapper* w = WrapperOf(ctx);
    return w ? w->runtime_device : nullptr;
}
// Escapes are addressed to the adapter, while the other callbacks here take the runtime's device
// handle.
HANDLE RuntimeAdapter(const LayerContext* ctx) {
    D3dDeviceWrapper* w = WrapperOf(ctx);
    return w && w->adapter ? w->adapter->runtime_adapter : nullptr;
}

// The error word holds the last callback result.
HRESULT Record(LayerContext* ctx, HRESULT hr) {
    // Success is stored too: S_OK writes 0 and so erases an earlier error.
    if (ctx) ctx->error_word = static_cast<ULONG>(hr);
    return hr;
}

bool IsBuffer(const D3dResource* r) { return (r->flags & (D3DDDIRF_VERTEXBUFFER | D3DDDIRF_INDEXBUFFER)) != 0; }
bool IsDynamic(const D3dResource* r) { return (r->flags & D3DDDIRF_DYNAMIC) != 0; }

}  // namespace

// ---- the layer-facing adapters ----

int32_t LH_KickoffDMA(LayerContext* ctx, ULONG length, ULONG allocations, ULONG patches) {
    // Submits the current command buffer. CommandOffset is 0, so length counts from the start of
    // the buffer.
    const D3DDDI_DEVICECALLBACKS* cb = CallbacksOf(ctx);
    D3DDDICB_RENDER r = {};
    r.CommandLength = length;
    r.CommandOffset = 0;
    r.NumAllocations = allocations;
    r.NumPatchLocations = patches;
    // A missing callback takes the same path as a failed one, so the device is marked lost in both
    // cases.
    const HRESULT hr = cb && cb->pfnRenderCb ? cb->pfnRenderCb(RuntimeDevice(ctx), &r) : E_FAIL;
    if (hr != S_OK) {
        OutputDebugStringA("LH_KickoffDMA::pfnRenderCb Fail...\r\n");
        // Written on failure only, unlike Record, so a good submission does not hide an error that
        // is already pending.
        ctx->error_word = static_cast<ULONG>(hr);
        // The commands of this buffer are gone: the device is lost to the
        // application until it is reset.
        if (D3dDevice* d = DeviceOfContext(ctx)) d->render_failed = 1;
    }
    // The runtime may hand back different buffers with each render call, so the context has to
    // take over the new pointers and sizes before more commands are written. This happens after a
    // failure as well.
    CtxTakeNewBuffers(ctx, r.pNewCommandBuffer, r.NewCommandBufferSize, r.pNewAllocationList, r.NewAllocationListSize,
                      r.pNewPatchLocationList, r.NewPatchLocationListSize);
    return hr;
}

// LOCKENTIRE is set whatever the layer asks, so the runtime sees a lock of the whole allocation
// even when the application named an area. For example, write-only with discard gives LOCKENTIRE,
// WRITEONLY and DISCARD.
ULONG D3dLockCbFlags(ULONG layer_flags) {
    ULONG f = D3DDDICB_LOCK_LOCKENTIRE;
    if (layer_flags & kSurfLockReadOnly) f |= D3DDDICB_LOCK_READONLY;
    if (layer_flags & kSurfLockWriteOnly) f |= D3DDDICB_LOCK_WRITEONLY;
    if (layer_flags & kSurfLockDoNotWait) f |= D3DDDICB_LOCK_DONOTWAIT;
    if (layer_flags & kSurfLockAperture) f |= D3DDDICB_LOCK_ACQUIREAPERTURE;
    if (layer_flags & (kSurfLockNoOverwrite | kSurfLockDiscard)) f |= D3DDDICB_LOCK_DISCARD;
    return f;
}

// The allocation handle is both input and output: a discard lock can return a different
// allocation, and the caller has to use the returned handle from then on.
HRESULT LH_LockAllocation(LayerContext* ctx, ULONG* allocation, void** data, ULONG layer_flags, ULONG value) {
    const D3DDDI_DEVICECALLBACKS* cb = CallbacksOf(ctx);
    D3DDDICB_LOCK lock = {};
    lock.hAllocation = allocation ? *allocation : 0;
    lock.PrivateDriverData = value;
    lock.Flags = D3dLockCbFlags(layer_flags);
    HRESULT hr = cb && cb->pfnLockCb ? cb->pfnLockCb(RuntimeDevice(ctx), &lock) : E_FAIL;
    // One retry at most, and for discard locks alone; other failures go straight back to the
    // caller.
    if (hr != S_OK && (lock.Flags & D3DDDICB_LOCK_DISCARD) && cb && cb->pfnLockCb) {
        // A discard lock of an allocation the chip still uses: submit what
        // references it and ask for fresh memory.
        FlushCmdBuffer(ctx);
        // This flag tells the runtime that no unsubmitted commands refer to the allocation, which
        // holds only because the flush comes first. Keep the two in this order.
        lock.Flags |= D3DDDICB_LOCK_NOEXISTINGREFERENCE;
        lock.pData = nullptr;
        hr = cb->pfnLockCb(RuntimeDevice(ctx), &lock);
    }
    if (hr == S_OK) {
        if (data) *data = lock.pData;
        // Stored on success only, so after a failure the caller still has the handle it passed in.
        if (allocation) *allocation = lock.hAllocation;
    } else {
        if (data) *data = nullptr;
        OutputDebugStringA("LH_LockAllocation::LockCb Fail...\r\n");
    }
    return Record(ctx, hr);
}

HRESULT LH_UnlockAllocation(LayerContext* ctx, ULONG allocation) {
    const D3DDDI_DEVICECALLBACKS* cb = CallbacksOf(ctx);
    // A list of one handle. It points at this function's own parameter, so it is valid just for
    // the length of the call.
    D3DDDICB_UNLOCK unlock = {1, &allocation};
    const HRESULT hr = cb && cb->pfnUnlockCb ? cb->pfnUnlockCb(RuntimeDevice(ctx), &unlock) : E_FAIL;
    if (hr != S_OK) OutputDebugStringA("LH_UnlockAllocation::UnlockCb Fail...\r\n");
    return Record(ctx, hr);
}

// Creates the kernel allocation behind a surface and records its handles in the memory block,
// where LH_Deallocate finds them again.
ULONG LH_Allocate(LayerContext* ctx, SysMemRequest* request) {
    if (!ctx || !request || !request->block) return kLayerOutOfMemory;
    // An error still pending from an earlier callback stops new allocations until something clears
    // the word, as D3dFlush does.
    if (ctx->error_word) return kLayerOutOfMemory;
    const SysMemSurfaceAllocation* sa = request->surface;
    // Blocks that are not the memory of a surface come from the layer's own
    // heap.
    if (!sa || !sa->description) return kSysMemNotImplemented;
    SysMemBlock* block = request->block;
    const SurfCreateDesc* desc = sa->description;

    // handles[0] holds the resource and handles[1] the allocation. LH_Deallocate reads them in
    // that order and frees by resource when the first is not zero.
    auto fill_block = [&](ULONG resource, ULONG allocation) {
        block->handles[0] = resource;
        block->handles[1] = allocation;
        block->word16 = 0xFFFFFFFF;
        block->base = 0xFFFFFFFF;
        block->size = request->size;
        block->alignment = request->alignment;
        block->type = request->type;
    };
    // The memory already exists, so the runtime is not asked for more. With both handles zero,
    // LH_Deallocate later returns success for this block without calling the runtime.
    if (desc->create_flags & kSurfCreateExisting) {
        fill_block(0, 0);
        return kLayerOk;
    }

    // Layout: the request's record from byte 0, the surface description straight after it, the
    // pitch at byte 96. All three must fit in kAllocationPrivateDataSize; bytes not written stay
    // zero.
    uint8_t private_data[nivra::kAllocationPrivateDataSize] = {};
    std::memcpy(private_data, sa->record, kSysMemRequestRecordBytes);
    std::memcpy(private_data + kSysMemRequestRecordBytes, desc, sizeof(SurfCreateDesc));
    // Copied after the description, so the pitch is what stays in bytes 96 to 99 whatever the
    // earlier copies put there.
    const ULONG pitch = D3dSurfParam(ctx, sa->surface, kSurfParamPitchBytes);
    std::memcpy(private_data + kPrivatePitchOffset, &pitch, sizeof pitch);
    ULONG resource_data = kResourceMarker;

    D3DDDI_ALLOCATIONINFO info = {};
    info.pPrivateDriverData = private_data;
    info.PrivateDriverDataSize = sizeof private_data;
    info.VidPnSourceId = desc->vidpn_source;
    // The surface's own kind counts when there is a surface; the description's kind is the
    // fallback.
    const ULONG kind = sa->surface ? D3dSurfParam(ctx, sa->surface, kSurfParamKind) : desc->kind;
    // Back buffers are flagged as primaries too, not just the surface on screen at the moment.
    if (kind & (kSurfKindPrimary | kSurfKindBackBuffer)) info.Flags |= D3DDDI_ALLOCINFO_PRIMARY;
    D3DDDICB_ALLOCATE alloc = {};
    alloc.pPrivateDriverData = &resource_data;
    alloc.PrivateDriverDataSize = sizeof resource_data;
    alloc.hResource = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(sa->runtime_resource));
    alloc.NumAllocations = 1;
    alloc.pAllocationInfo = &info;

    const D3DDDI_DEVICECALLBACKS* cb = CallbacksOf(ctx);
    const HRESULT hr = cb && cb->pfnAllocateCb ? cb->pfnAllocateCb(RuntimeDevice(ctx), &alloc) : E_FAIL;
    if (hr == S_OK) {
        // A request without a runtime resource stores 0 here, and LH_Deallocate then frees the
        // block by its allocation handle.
        fill_block(static_cast<ULONG>(sa->runtime_resource), info.hAllocation);
        if (sa->surface) {
            block->word32 = D3dSurfParam(ctx, sa->surface, kSurfParamLocation);
            D3dSetSurfParam(ctx, sa->surface, kSurfParamKernelResource, alloc.hKMResource);
            // D3dPresent and D3dSetDisplayMode read this parameter back; a zero there makes
            // D3dPresent go through a shadow surface.
            D3dSetSurfParam(ctx, sa->surface, kSurfParamAllocation, info.hAllocation);
        }
    } else {
        // Zero handles keep a later LH_Deallocate of this block from freeing something that was
        // never allocated.
        block->handles[0] = block->handles[1] = 0;
    }
    return static_cast<ULONG>(Record(ctx, hr));
}

ULONG LH_Deallocate(LayerContext* ctx, SysMemBlock* block) {
    if (!ctx) return static_cast<ULONG>(E_FAIL);
    if (ctx->error_word) return kLayerOutOfMemory;
    if (!block) return static_cast<ULONG>(E_FAIL);
    D3dDevice* d = DeviceOfContext(ctx);
    const ULONG resource = static_cast<ULONG>(block->handles[0]);
    const ULONG allocation = static_cast<ULONG>(block->handles[1]);
    // Freeing by resource releases all its allocations at once, so further blocks of the same
    // resource must not call again. With three blocks under resource 0x40, the first calls the
    // runtime and the other two return 0 here. Just the latest resource is remembered, so the
    // blocks of one resource have to be freed in a row.
    if ((resource && d && resource == d->last_deallocated) || (!resource && !allocation)) {
        ctx->error_word = 0;
        return 0;
    }
    const D3DDDI_DEVICECALLBACKS* cb = CallbacksOf(ctx);
    if (!cb || !cb->pfnDeallocateCb) return static_cast<ULONG>(E_FAIL);
    D3DDDICB_DEALLOCATE dealloc = {};
    if (resource) {
        dealloc.hResource = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(resource));
        if (d) d->last_deallocated = resource;
    } else {
        // Without a resource, the single allocation is named through a list of one.
        dealloc.NumAllocations = 1;
        dealloc.HandleList = &allocation;
    }
    return static_cast<ULONG>(Record(ctx, cb->pfnDeallocateCb(RuntimeDevice(ctx), &dealloc)));
}

int32_t LH_Escape(LayerContext* ctx, void* block, ULONG size) {
    const D3DDDI_DEVICECALLBACKS* cb = CallbacksOf(ctx);
    D3DDDICB_ESCAPE esc = {};
    esc.pPrivateDriverData = block;
    esc.PrivateDriverDataSize = size;
    const HRESULT hr = cb && cb->pfnEscapeCb ? cb->pfnEscapeCb(RuntimeAdapter(ctx), &esc) : E_FAIL;
    return Record(ctx, hr);
}

namespace {

HostServices MakeFrontServices() {
    // Starts from the layer's Direct3D table, so entries not replaced below keep its values.
    HostServices s = kHostServicesD3d;
    s.name = "direct3d front end";
    s.Escape = LH_Escape;
    s.Render = LH_KickoffDMA;
    s.Allocate = LH_Allocate;
    s.Deallocate = LH_Deallocate;
    // The lambdas adapt the return type: HRESULT and int32_t are different types on Windows, so
    // these functions cannot be assigned directly.
    s.LockAllocation = [](LayerContext* ctx, ULONG* allocation, void** data, ULONG flags, ULONG sub) -> int32_t {
        return LH_LockAllocation(ctx, allocation, data, flags, sub);
    };
    s.UnlockAllocation = [](LayerContext* ctx, ULONG allocation) -> int32_t { return LH_UnlockAllocation(ctx, allocation); };
    return s;
}

}  // namespace

const HostServices& FrontHostServices() {
    // Made on first use: the library's load may run before the data of
    // other files is initialised.
    static const HostServices s = MakeFrontServices();
    return s;
}

// ---- device functions ----

HRESULT D3dFlush(D3dDevice* device) {
    if (!device || !device->layer) return E_INVALIDARG;
    LayerContext* ctx = device->layer;
    // Both marks outlive the call that set them. Clearing them first means that what is read after
    // the flush comes from this flush.
    ctx->error_word = 0;
    device->render_failed = 0;
    FlushCmdBuffer(ctx);
    // Checked before the error word, so a failed submission is reported as a lost device and not
    // as the callback's own code.
    if (device->render_failed) return D3DERR_DEVICELOST;
    return static_cast<HRESULT>(ctx->error_word);
}

namespace {

// Pitch and slice pitch of a locked surface as the runtime receives them.
void WritePitches(LayerContext* ctx, SurfaceObject* s, D3DDDIARG_LOCK* args) {
    const ULONG kind = D3dSurfParam(ctx, s, kSurfParamKind);
    const ULONG location = D3dSurfParam(ctx, s, kSurfParamLocation);
    const ULONG pitch = D3dSurfParam(ctx, s, kSurfParamPitchBytes);
    // Every format, YUY2 included, reports the surface's own pitch: a YUY2
    // surface is created at least one pixel pair wide, so no larger pitch
    // is ever reported than the surface has.
    if (location == kSurfLocationLocal && (kind & kSurfKindCallerPitch)) {
        args->Pitch = D3dSurfParam(ctx, s, kSurfParamCallerPitch);
        args->SlicePitch = pitch;
    } else {
        args->Pitch = args->SlicePitch = pitch;
    }
    if (kind & kSurfKindVolume) {
        // For volumes the row pitch becomes the size of a slice: a pitch of 256 bytes and an
        // aligned height of 64 give 16384.
        args->SlicePitch *= D3dSurfParam(ctx, s, kSurfParamAlignedHeight);
        // A slice of a volume with a layout bit set is reported as at least 8 bytes: pitch 4 times
        // height 1 gives 4, which is raised to 8.
        if ((kind & kSurfKindLayoutMask) && args->SlicePitch < 8) args->SlicePitch = 8;
    }
}

// A lock's range (buffers) or area (other resources) lies inside the
// sub-resource: a range starts inside the buffer and ends at its end at the
// latest; an area is a non-empty rectangle within the level's width and
// height. Compared in 64 bits, so no offset wraps round.
bool LockFits(LayerContext* ctx, const D3dResource* r, SurfaceObject* s, const D3DDDIARG_LOCK* args) {
    if (IsBuffer(r)) {
        if (!(args->Flags & D3DDDILOCK_RANGEVALID)) return true;
        const uint64_t bytes = D3dBufferBytes(ctx, s);
        // In a 100-byte buffer, offset 96 with size 4 fits, while offset 100 fails even with size
        // 0. Offset 96 with size 0xFFFFFFF0 would wrap to 80 in 32 bits; here the sum is
        // 4294967376 and is refused.
        return args->Range[0] < bytes && uint64_t{args->Range[0]} + args->Range[1] <= bytes;
    }
    if (!(args->Flags & D3DDDILOCK_AREAVALID)) return true;
    const D3DDDI_RECT& a = args->Area;
    // The signed tests come first: once left and top are known not to be negative, right and
    // bottom are positive and the casts below keep their values.
    return a.left >= 0 && a.top >= 0 && a.left < a.right && a.top < a.bottom &&
           static_cast<ULONG>(a.right) <= D3dSurfParam(ctx, s, kSurfParamWidth) &&
           static_cast<ULONG>(a.bottom) <= D3dSurfParam(ctx, s, kSurfParamHeight);
}

}  // namespace

// Locks one sub-resource for the application. Buffers and other surfaces take separate paths,
// because a dynamic buffer can be answered from a mapping kept since an earlier lock.
HRESULT LH_Lock(D3dDevice* device, D3DDDIARG_LOCK* args) {
    if (!device || !args) return E_INVALIDARG;
    LayerContext* ctx = device->layer;
    // Nothing is locked for a notify-only call, and pSurfData is left as it came.
    if (args->Flags & D3DDDILOCK_NOTIFYONLY) return static_cast<HRESULT>(ctx->error_word);
    D3dResource* r = D3dUsableResource(device, args->hResource);
    // A destroyed or unknown resource, a sub-resource it does not have, or a
    // range or area outside it is the application's error: nothing is
    // locked and no pointer is handed out.
    args->pSurfData = nullptr;
    if (!r || args->SubResourceIndex >= r->count) return D3DERR_INVALIDCALL;
    SurfaceObject* s = D3dSubresourceSurface(r, args->SubResourceIndex);
    if (!s || !LockFits(ctx, r, s, args)) return D3DERR_INVALIDCALL;

    SurfLockRequest req = {};
    req.surface = s;
    if (args->Flags & D3DDDILOCK_READONLY) req.flags |= kSurfLockReadOnly;
    if (args->Flags & D3DDDILOCK_WRITEONLY) req.flags |= kSurfLockWriteOnly;
    if (args->Flags & D3DDDILOCK_DONOTWAIT) req.flags |= kSurfLockDoNotWait;
    // No-overwrite and discard are dropped for resources not created as dynamic, so such a lock
    // never gives up their present contents.
    if (IsDynamic(r)) {
        if (args->Flags & D3DDDILOCK_NOOVERWRITE) req.flags |= kSurfLockNoOverwrite;
        if (args->Flags & D3DDDILOCK_DISCARD) req.flags |= kSurfLockDiscard;
    }
    if (args->Flags & D3DDDILOCK_AREAVALID) {
        req.area_valid = 1;
        req.area[0] = args->Area.left;
        req.area[1] = args->Area.top;
        req.area[2] = args->Area.right;
        req.area[3] = args->Area.bottom;
    }

    HRESULT hr = S_OK;
    if (IsBuffer(r)) {
        uint8_t* data = nullptr;
        const bool keeps = IsDynamic(r);
        void* mapping = keeps ? D3dSurfPointer(ctx, s, kSurfPtrMapping) : nullptr;
        // Read-only and no-overwrite locks promise not to disturb data the chip may be using, so
        // the kept pointer is good enough and the runtime is not called.
        if (mapping && (args->Flags & (D3DDDILOCK_READONLY | D3DDDILOCK_NOOVERWRITE))) {
            data = static_cast<uint8_t*>(mapping);
        } else {
            // A plain or discard lock needs a new runtime lock, so the one behind the kept mapping
            // is released first and its pointer forgotten. LH_Unlock left that lock open on
            // purpose.
            if (mapping) {
                SurfLockRequest unlock = {};
                unlock.surface = s;
                D3dUnlockSurfaceHelper(ctx, &unlock);
                D3dSetSurfPointer(ctx, s, kSurfPtrMapping, nullptr);
            }
            hr = D3dLockSurfaceHelper(device, &req);
            if (hr != S_OK) {
                // No mapping may stay recorded after a failure, or the next read-only or
                // no-overwrite lock would hand out its address.
                if (keeps) D3dSetSurfPointer(ctx, s, kSurfPtrMapping, nullptr);
                OutputDebugStringA("LH_Lock::Lock Fail...\r\n");
                return hr;
            }
            data = static_cast<uint8_t*>(req.data);
            // The start of the buffer is stored, before the range offset is added. With a mapping
            // at 0x10000 and a range offset of 64, the application gets 0x10040 while the next
            // lock still starts from 0x10000.
            if (keeps) D3dSetSurfPointer(ctx, s, kSurfPtrMapping, data);
        }
        if ((args->Flags & D3DDDILOCK_RANGEVALID) && data) data += args->Range[0];
        args->pSurfData = data;
    } else {
        // These flags tell the layer what sort of surface it is locking; LH_Unlock derives its
        // texture and depth flags from the same resource bits.
        if (r->flags & D3DDDIRF_RENDERTARGET) req.flags |= kSurfLockRenderTarget;
        if (r->flags & (D3DDDIRF_TEXTURE | D3DDDIRF_VOLUME)) req.flags |= kSurfLockTexture;
        if (r->flags & D3DDDIRF_ZBUFFER) req.flags |= kSurfLockZBuffer;
        hr = D3dLockSubresource(ctx, &req, 0);
        args->pSurfData = req.data;
    }
    WritePitches(ctx, s, args);
    if (hr != S_OK) OutputDebugStringA("LH_Lock::Lock Fail...\r\n");
    return static_cast<HRESULT>(ctx->error_word);
}

HRESULT LH_Unlock(D3dDevice* device, const D3DDDIARG_UNLOCK* args) {
    if (!device || !args) return E_INVALIDARG;
    LayerContext* ctx = device->layer;
    D3dResource* r = D3dUsableResource(device, args->hResource);
    // Unlike LH_Lock, an unusable handle or index is reported as not locked.
    if (!r || args->SubResourceIndex >= r->count) return D3DDDIERR_NOTLOCKED;
    if (args->Flags & D3DDDIUNLOCK_NOTIFYONLY) return static_cast<HRESULT>(ctx->error_word);
    // A dynamic buffer keeps its mapping until the next lock needs it.
    if (IsBuffer(r) && IsDynamic(r)) return static_cast<HRESULT>(ctx->error_word);
    SurfLockRequest req = {};
    req.surface = D3dSubresourceSurface(r, args->SubResourceIndex);
    HRESULT hr = S_OK;
    if (IsBuffer(r)) {
        hr = D3dUnlockSurfaceHelper(ctx, &req);
    } else {
        ULONG flags = 0;
        if (r->flags & D3DDDIRF_ZBUFFER) flags |= kSurfLockZBuffer;
        if (r->flags & (D3DDDIRF_TEXTURE | D3DDDIRF_VOLUME)) flags |= kSurfLockTexture;
        req.flags = flags;
        hr = D3dUnlockSurfaceWithOverlay(ctx, &req, 0);
        // flags is zero for a surface that is neither texture, volume nor depth buffer, so a plain
        // render target does not mark the bindings dirty.
        const SurfaceServices* sv = D3dSurfaces(ctx);
        // An unlock of a surface that was not locked changes nothing.
        if (hr == S_OK && flags && sv && sv->MarkBindingsDirty) sv->MarkBindingsDirty(ctx, req.surface);
    }
    if (hr != S_OK) OutputDebugStringA("LH_Unlock::Unlock_Helper Failed...\r\n");
    return hr;
}

HRESULT D3dSetPriority(D3dDevice* device, const D3DDDIARG_SETPRIORITY* args) {
    if (!device || !args) return E_INVALIDARG;
    D3dResource* r = D3dUsableResource(device, args->hResource);
    if (!r || r->count == 0) return E_INVALIDARG;
    LayerContext* ctx = device->layer;
    const D3DDDI_DEVICECALLBACKS* cb = CallbacksOf(ctx);
    if (!cb || !cb->pfnSetPriorityCb) return E_FAIL;
    const ULONG priority = args->Priority;
    D3DDDICB_SETPRIORITY sp = {};
    // The runtime resource of the first surface stands for the whole resource, so one priority
    // value covers all its sub-resources.
    sp.hResource = reinterpret_cast<HANDLE>(
        static_cast<uintptr_t>(D3dSurfParam(ctx, D3dResourceSurface(r, 0), kSurfParamRuntimeResource)));
    sp.pPriorities = &priority;
    return cb->pfnSetPriorityCb(RuntimeDevice(ctx), &sp);
}

// Asks about the resources in order and stops at the first one not in GPU memory. For a list of
// resident, shared, not resident, the answer is D3DDDI_RESIDENT_IN_SHARED and the third is never
// queried.
HRESULT D3dQueryResourceResidency(D3dDevice* device, const D3DDDIARG_QUERYRESOURCERESIDENCY* args) {
    if (!device || !args || !args->NumResources || !args->pHandleList) return E_FAIL;
    LayerContext* ctx = device->layer;
    const D3DDDI_DEVICECALLBACKS* cb = CallbacksOf(ctx);
    for (ULONG i = 0; i < args->NumResources; ++i) {
        D3dResource* r = D3dUsableResource(device, args->pHandleList[i]);
        const ULONG handle = r && r->count ? D3dSurfParam(ctx, D3dResourceSurface(r, 0), kSurfParamRuntimeResource) : 0;
        // A handle that names nothing, an empty resource and a surface without a runtime resource
        // all end here, since zero cannot be queried.
        if (!handle) return E_INVALIDARG;
        if (!cb || !cb->pfnQueryResidencyCb) return E_FAIL;
        ULONG status = 0;
        D3DDDICB_QUERYRESIDENCY q = {};
        q.hResource = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle));
        q.pResidencyStatus = &status;
        const HRESULT hr = cb->pfnQueryResidencyCb(RuntimeDevice(ctx), &q);
        // Only negative values are failures; other success codes go on to the status.
        if (hr < 0) return hr;
        switch (status) {
        case D3DDDI_RESIDENCYSTATUS_RESIDENTINGPUMEMORY: continue;
        case D3DDDI_RESIDENCYSTATUS_RESIDENTINSHAREDMEMORY: return D3DDDI_RESIDENT_IN_SHARED;
        case D3DDDI_RESIDENCYSTATUS_NOTRESIDENT: return D3DDDI_NOT_RESIDENT;
        default: return E_FAIL;
        }
    }
    return S_OK;
}

HRESULT D3dSetDisplayMode(D3dDevice* device, const D3DDDIARG_SETDISPLAYMODE* args) {
    if (!device || !args) return E_INVALIDARG;
    D3dResource* r = D3dUsableResource(device, args->hResource);
    if (!r || args->SubResourceIndex >= r->count) return E_INVALIDARG;
    LayerContext* ctx = device->layer;
    SurfaceObject* s = D3dSubresourceSurface(r, args->SubResourceIndex);
    // Surfaces that cannot be scanned out need no mode change, so the call succeeds without
    // reaching the runtime.
    if (!(D3dSurfParam(ctx, s, kSurfParamKind) & (kSurfKindPrimary | kSurfKindBackBuffer))) return S_OK;
    const D3DDDI_DEVICECALLBACKS* cb = CallbacksOf(ctx);
    if (!cb || !cb->pfnSetDisplayModeCb) return E_FAIL;
    // The callback takes the allocation of this one surface, not its resource handle.
    D3DDDICB_SETDISPLAYMODE m = {D3dSurfParam(ctx, s, kSurfParamAllocation)};
    return cb->pfnSetDisplayModeCb(RuntimeDevice(ctx), &m);
}

namespace {

// The shadow a surface without a kernel allocation is presented through.
HRESULT PresentShadow(LayerContext* ctx, SurfaceObject* source, SurfaceObject** out) {
    const SurfaceServices* sv = D3dSurfaces(ctx);
    if (!sv || !sv->Create || !sv->Place || !sv->Blt) return E_FAIL;
    // The shadow is kept on the source surface, so it is created at the first present and reused
    // afterwards.
    auto* shadow = static_cast<SurfaceObject*>(D3dSurfPointer(ctx, source, kSurfPtrShadow));
    if (!shadow) {
        // The copy has the source's size, format and kind, in local memory, so the blit below
        // needs no scaling or conversion.
        SurfCreateDesc desc = {};
        desc.placement = kSurfLocationLocal;
        desc.width = D3dSurfParam(ctx, source, kSurfParamWidth);
        desc.height = D3dSurfParam(ctx, source, kSurfParamHeight);
        desc.depth = 1;
        desc.format = D3dSurfParam(ctx, source, kSurfParamFormat);
        desc.kind = D3dSurfParam(ctx, source, kSurfParamKind);
        if (sv->Create(ctx, &desc, &shadow) != 0 || !shadow) return E_OUTOFMEMORY;
        if (sv->Place(ctx, shadow) != 0) {
            // Freed before it is stored on the source, so a later present does not pick up a
            // shadow without memory and tries again from the start.
            sv->Free(ctx, shadow);
            return ctx->error_word ? static_cast<HRESULT>(ctx->error_word) : E_OUTOFMEMORY;
        }
        if (sv->Link) sv->Link(ctx, source, shadow);
        D3dSetSurfPointer(ctx, source, kSurfPtrShadow, shadow);
    }
    // The copy runs at each present, because a reused shadow still holds the previous picture. The
    // left and top edges stay 0 from the initialiser, so the rectangles cover the whole surface.
    SurfBltDesc blt = {};
    blt.source = source;
    blt.destination = shadow;
    blt.source_rect[2] = blt.destination_rect[2] = static_cast<LONG>(D3dSurfParam(ctx, source, kSurfParamWidth));
    blt.source_rect[3] = blt.destination_rect[3] = static_cast<LONG>(D3dSurfParam(ctx, source, kSurfParamHeight));
    const ULONG r = sv->Blt(ctx, &blt);
    if (r != 0) return static_cast<HRESULT>(r);
    *out = shadow;
    return S_OK;
}

}  // namespace

HRESULT D3dPresent(D3dDevice* device, const D3DDDIARG_PRESENT* args) {
    if (!device || !args) return E_INVALIDARG;
    D3dResource* src = D3dUsableResource(device, args->hSrcResource);
    if (!src || args->SrcSubResourceIndex >= src->count) return E_INVALIDARG;
    LayerContext* ctx = device->layer;
    SurfaceObject* surface = D3dResourceSurface(src, args->SrcSubResourceIndex);
    // The runtime presents allocations, so a surface without one is copied to its shadow, and
    // surface then names the shadow for the rest of the function.
    if (!D3dSurfParam(ctx, surface, kSurfParamAllocation)) {
        const HRESULT hr = PresentShadow(ctx, surface, &surface);
        if (hr != S_OK) return hr;
    }
    // Reported as success although nothing is shown.
    if (D3dSurfParam(ctx, surface, kSurfParamState2) & kSurfState2NoPresent) return S_OK;

    // Video formats are converted into a presentable surface by the video
    // object (in place, or into a shadow it keeps).
    if (const VideoServices* video = D3dVideo(ctx); video && video->ConvertForPresent) {
        // The video object may replace surface as well, which is why the allocation handle is not
        // read until after this step.
        const ULONG r = video->ConvertForPresent(ctx, surface, &surface);
        if (r != 0) return static_cast<HRESULT>(r);
    }
    if (D3dSurfParam(ctx, surface, kSurfParamKind) & kSurfKindResampled) {
        if (const SurfaceServices* sv = D3dSurfaces(ctx); sv && sv->Blt) {
            SurfBltDesc blt = {};
            blt.source = blt.destination = surface;
            // Source and destination are the same surface and the rectangles stay zero; the flags
            // alone describe the operation.
            blt.flags = kSelfBltFlags;
            sv->Blt(ctx, &blt);
        }
    }
    // Drawing and the copies queued above must reach the chip before the present, or an unfinished
    // picture could be shown.
    D3dFlush(device);

    const D3DDDI_DEVICECALLBACKS* cb = CallbacksOf(ctx);
    if (!cb || !cb->pfnPresentCb) return E_FAIL;
    D3DDDICB_PRESENT p = {};
    p.hSrcAllocation = D3dSurfParam(ctx, surface, kSurfParamAllocation);
    // The destination is optional: an unusable handle or an index out of range leaves
    // hDstAllocation at 0 and the present still goes ahead.
    if (args->hDstResource) {
        D3dResource* dst = D3dUsableResource(device, args->hDstResource);
        if (dst && args->DstSubResourceIndex < dst->count)
            p.hDstAllocation = D3dSurfParam(ctx, D3dResourceSurface(dst, args->DstSubResourceIndex), kSurfParamAllocation);
    }
    const HRESULT hr = cb->pfnPresentCb(RuntimeDevice(ctx), &p);
    // Runs whatever the present returned, so hr is kept first and handed back unchanged.
    CmdBufFlushAndReset(ctx);
    return hr;
}
