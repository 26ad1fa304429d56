#include "UserModeDX/legacy/legacy_exec_buffers.h"

#include <cstring>
#include <mutex>

#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/lock_paths.h"
#include "UserModeDX/front/streams.h"
#include "UserModeDX/legacy/legacy_lock_blit.h"
#include "UserModeDX/legacy/legacy_registry.h"
#include "layer/core/mem_alloc.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/core/options.h"
#include "layer/hal/adapter_hal.h"
#include "layer/hal/hw_ops.h"
#include "layer/surface/format_codes.h"
#include "layer/surface/surface_place.h"

namespace {

D3dLegacyDriverGlobal* GlobalOf(const DD_DIRECTDRAW_GLOBAL* dd) {
    return dd ? static_cast<D3dLegacyDriverGlobal*>(dd->dhpdev) : nullptr;
}
LayerContext* LayerOf(const DD_DIRECTDRAW_GLOBAL* dd) {
    D3dLegacyContextRecord* r = D3dGetLegacyContext(GlobalOf(dd));
    return r ? D3dGetLayerContext(r) : nullptr;
}
SurfaceObject* LayerObject(const DD_SURFACE_LOCAL* s) { return D3dLegacyLayerObject(s); }
// The Direct3D device the driver's initialisation named: the one whose 3D
// context binds the buffers.
D3dDevice* NamedDevice(const DD_DIRECTDRAW_GLOBAL* dd) {
    const D3dLegacyDriverGlobal* g = GlobalOf(dd);
    D3dDevice* d = g && g->d3d_device ? D3dDeviceOf(g->d3d_device) : nullptr;
    return d && d->layer ? d : nullptr;
}
ULONG Caps2(const DD_SURFACE_LOCAL* s) { return s && s->lpSurfMore ? s->lpSurfMore->ddsCapsEx.dwCaps2 : 0; }

// Places one buffer at `location`: the object, or null.
SurfaceObject* PlaceBuffer(LayerContext* ctx, const DD_SURFACE_LOCAL* s, ULONG location, ULONG extra_flags2 = 0) {
    const ULONG caps2 = Caps2(s);
    const bool vertex = (caps2 & DDSCAPS2_VERTEXBUFFER) != 0;
    SurfaceObject* object = nullptr;
    SurfacePlaceDesc d = {};
    d.location = location;
    d.width = static_cast<ULONG>(s->lpGbl->lPitch);  // dwLinearSize
    d.height = 1;
    d.levels = 1;
    d.format = LF_P8;
    d.kind = vertex ? kD3dLegacyVertexBufferKind : kD3dLegacyOtherBufferKind;
    if (caps2 & DDSCAPS2_INDEXBUFFER) d.flags2 |= kD3dLegacyIndexBufferFlag2;
    if (caps2 & DDSCAPS2_HINTDYNAMIC) d.flags2 |= kD3dLegacyDynamicBufferFlag2;
    d.flags2 |= extra_flags2;
    d.owner = HostGetOwnerId();
    d.out = &object;
    if (PlaceSurface(ctx, &d) != kLayerOk || !object) return nullptr;
    return object;
}

void FreeBuffer(LayerContext* ctx, SurfaceObject* object) {
    SurfaceRelease r = {object, kSurfReleaseChain, 0, 0};
    FreeSurface(ctx, &r);
}

// The CPU address of a buffer's memory, for the surface global's memory
// word: the layer's pointer when it keeps one, else the address a lock of
// the buffer's allocation gives (the same for every lock while the buffer
// lives); 0 when the buffer cannot be locked.
ULONG_PTR BufferMemory(LayerContext* ctx, SurfaceObject* object, ULONG caps) {
    if (object->data) return reinterpret_cast<ULONG_PTR>(object->data);
    SurfLockRequest q = {};
    q.surface = object;
    q.flags = kSurfLockReadOnly;
    if (D3dLockSubresource(ctx, &q, caps) != DD_OK) return 0;
    const auto memory = reinterpret_cast<ULONG_PTR>(q.data);
    D3dUnlockSurfaceHelper(ctx, &q);
    return memory;
}

// ---- rename chains ----

// The buffers a surface global has been renamed through, oldest first: the
// last is current. A buffer given up while drawn from keeps the value of
// the fence signalled after its last use in the device's command stream.
constexpr ULONG kFenceNever = 0xFFFFFFFFu;  // no fence covers the use: busy until the chain ends
struct RenameChain {
    const DD_SURFACE_GLOBAL* key;
    LayerContext* ctx;  // where the buffers were placed
    ULONG count;
    SurfaceObject* buffer[kD3dRenameChainMost];
    ULONG retire_fence[kD3dRenameChainMost];  // 0: no use since the buffer became current
    ULONG base_stamp[kD3dRenameChainMost];    // its draw stamp when it became current
    LayerContext* sync_ctx;                   // the device's context, whose stream signals
    SyncObject* sync;
    RenameChain* next;
};

struct Chains {
    std::mutex mu;
    RenameChain* head = nullptr;
};
Chains& AllChains() {
    static Chains chains;
    return chains;
}

RenameChain* FindChain(const DD_SURFACE_GLOBAL* key) {
    Chains& c = AllChains();
    std::lock_guard<std::mutex> lock(c.mu);
    for (RenameChain* r = c.head; r; r = r->next)
        if (r->key == key) return r;
    return nullptr;
}

RenameChain* ChainOfSurface(const SurfaceObject* s) {
    Chains& c = AllChains();
    std::lock_guard<std::mutex> lock(c.mu);
    for (RenameChain* r = c.head; r; r = r->next)
        for (ULONG i = 0; i < r->count; ++i)
            if (r->buffer[i] == s) return r;
    return nullptr;
}

// Takes the chain out of the list; the caller frees it.
RenameChain* UnlinkChain(const DD_SURFACE_GLOBAL* key) {
    Chains& c = AllChains();
    std::lock_guard<std::mutex> lock(c.mu);
    for (RenameChain** at = &c.head; *at; at = &(*at)->next) {
        if ((*at)->key != key) continue;
        RenameChain* r = *at;
        *at = r->next;
        return r;
    }
    return nullptr;
}

// Frees an unlinked chain with its fence slot.
void FreeChain(RenameChain* r) {
    if (r->sync) CtxDestroySyncObject(r->sync_ctx, r->sync);
    HostFree(r);
}

// The chain of a buffer, made on its first rename with the buffer current.
// A chain whose current buffer is not the global's is another buffer's that
// once had this global: it is dropped (its buffers were freed with it).
RenameChain* ChainFor(LayerContext* ctx, D3dDevice* device, const DD_SURFACE_GLOBAL* key, SurfaceObject* current) {
    if (RenameChain* r = FindChain(key)) {
        if (r->buffer[r->count - 1] == current && r->sync_ctx == device->layer) return r;
        UnlinkChain(key);
        FreeChain(r);
    }
    void* block = nullptr;
    if (HostAllocTagged(sizeof(RenameChain), kTagLayer, &block) != kLayerOk || !block) return nullptr;
    auto* r = static_cast<RenameChain*>(block);
    *r = {};
    if (CtxCreateSyncObject(device->layer, &r->sync) != kLayerOk || !r->sync) {
        HostFree(block);
        return nullptr;
    }
    r->key = key;
    r->ctx = ctx;
    r->sync_ctx = device->layer;
    r->count = 1;
    r->buffer[0] = current;
    r->base_stamp[0] = 0;  // a draw since its placement made it busy
    Chains& c = AllChains();
    std::lock_guard<std::mutex> lock(c.mu);
    r->next = c.head;
    c.head = r;
    return r;
}

bool FencePassed(RenameChain* r, ULONG fence) {
    // The device whose stream read the buffers is gone, its work with it.
    if (!r->sync) return true;
    if (fence == kFenceNever) return false;
    CtxPollSyncObject(r->sync_ctx, r->sync);
    return r->sync->observed - fence < 0x80000000u;
}

bool Busy(RenameChain* r, ULONG i) {
    const bool current = i + 1 == r->count;
    if (current) return r->buffer[i]->last_use_stamp != r->base_stamp[i];
    return r->retire_fence[i] != 0 && !FencePassed(r, r->retire_fence[i]);
}

// The current buffer stops being current: a fence after the draws that
// used it tells when the engine is done with it.
void Retire(RenameChain* r) {
    const ULONG i = r->count - 1;
    if (r->buffer[i]->last_use_stamp == r->base_stamp[i]) {
        r->retire_fence[i] = 0;
        return;
    }
    const ULONG before = r->sync->fence_value;
    CtxSignalSyncObject(r->sync_ctx, r->sync);
    r->retire_fence[i] = r->sync->fence_value != before ? r->sync->fence_value : kFenceNever;
}

// Buffer i becomes current (the tail).
void MoveToTail(RenameChain* r, ULONG i) {
    SurfaceObject* b = r->buffer[i];
    const ULONG fence = r->retire_fence[i];
    for (ULONG k = i; k + 1 < r->count; ++k) {
        r->buffer[k] = r->buffer[k + 1];
        r->retire_fence[k] = r->retire_fence[k + 1];
        r->base_stamp[k] = r->base_stamp[k + 1];
    }
    const ULONG tail = r->count - 1;
    r->buffer[tail] = b;
    r->retire_fence[tail] = fence;
    r->base_stamp[tail] = b->last_use_stamp;
}

ULONG HandleOf(const DD_SURFACE_LOCAL* s) { return s && s->lpSurfMore ? s->lpSurfMore->dwSurfaceHandle : 0; }

// Copies the bytes of `from` into `to` through plain CPU locks of both (a
// discarding lock could be handed fresh memory).
bool CopyContents(LayerContext* ctx, SurfaceObject* from, SurfaceObject* to, ULONG caps) {
    SurfLockRequest src = {}, dst = {};
    src.surface = from;
    src.flags = kSurfLockReadOnly;
    dst.surface = to;
    dst.flags = kSurfLockWriteOnly;
    if (D3dLockSubresource(ctx, &src, caps) != DD_OK || !src.data) return false;
    bool ok = D3dLockSubresource(ctx, &dst, caps) == DD_OK && dst.data;
    if (ok) {
        const ULONG a = D3dSurfParam(ctx, from, kSurfParamByteSize), b = D3dSurfParam(ctx, to, kSurfParamByteSize);
        std::memcpy(dst.data, src.data, a < b ? a : b);
        D3dUnlockSurfaceHelper(ctx, &dst);
    }
    D3dUnlockSurfaceHelper(ctx, &src);
    return ok;
}

bool NoRenaming(const LayerContext* ctx) {
    const DriverOptions* o = ctx ? ctx->options : nullptr;
    return (o && o->NivraDW_DisableVBRenaming) || (ctx && (ctx->app_flags & kD3dAppNoRenaming)) ||
           kD3dRenameChainMost < 2;
}

}  // namespace

ULONG D3dLegacyCreateExecuteBuffer(DD_CREATESURFACEDATA* c) {
    if (!c) return DDHAL_DRIVER_NOTHANDLED;
    if (c->dwSCnt == 0 || !c->lplpSList) {
        c->ddRVal = DDERR_INVALIDPARAMS;
        return DDHAL_DRIVER_HANDLED;
    }
    LayerContext* ctx = LayerOf(c->lpDD);
    if (!ctx) {
        c->ddRVal = DDERR_GENERIC;
        return DDHAL_DRIVER_HANDLED;
    }
    for (ULONG i = 0; i < c->dwSCnt; ++i) {
        const DD_SURFACE_LOCAL* s = c->lplpSList[i];
        // A size of 0 or one the layer's 32-bit sizes cannot hold is no buffer.
        if (!s || !s->lpGbl || s->lpGbl->lPitch <= 0 || (Caps2(s) & DDSCAPS2_COMMANDBUFFER)) {
            c->ddRVal = s && s->lpGbl && s->lpGbl->lPitch > 0 ? DDERR_INVALIDCAPS : DDERR_INVALIDPARAMS;
            return DDHAL_DRIVER_HANDLED;
        }
    }
    const DriverOptions* o = ctx->options;
    const bool non_local_option = o && o->NivraDW_AGPVertexBuffer;
    c->ddRVal = DD_OK;
    for (ULONG i = 0; i < c->dwSCnt; ++i) {
        DD_SURFACE_LOCAL* s = c->lplpSList[i];
        ULONG location = kSurfLocationLocal;
        if (non_local_option || (s->ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM) || (Caps2(s) & DDSCAPS2_HINTDYNAMIC))
            location = kSurfLocationNonLocal;
        SurfaceObject* object = PlaceBuffer(ctx, s, location);
        // One retry in the other kind of video memory.
        if (!object)
            object = PlaceBuffer(ctx, s, location == kSurfLocationLocal ? kSurfLocationNonLocal : kSurfLocationLocal);
        if (!object) {
            s->lpGbl->fpVidMem = 0;
            c->ddRVal = DDERR_OUTOFVIDEOMEMORY;
            continue;
        }
        s->lpGbl->fpVidMem = BufferMemory(ctx, object, s->ddsCaps.dwCaps);
        s->lpGbl->dwReserved1 = reinterpret_cast<ULONG_PTR>(object);
        s->ddsCaps.dwCaps = (s->ddsCaps.dwCaps & ~DDSCAPS_NONLOCALVIDMEM) | DDSCAPS_LOCALVIDMEM;
        s->dwReserved1 = 0;
    }
    return DDHAL_DRIVER_HANDLED;
}

ULONG D3dLegacyDestroyExecuteBuffer(DD_DESTROYSURFACEDATA* d) {
    if (!d) return DDHAL_DRIVER_NOTHANDLED;
    LayerContext* ctx = LayerOf(d->lpDD);
    if (!ctx) return DDHAL_DRIVER_NOTHANDLED;
    DD_SURFACE_GLOBAL* g = d->lpDDSurface ? d->lpDDSurface->lpGbl : nullptr;
    D3dDevice* device = NamedDevice(d->lpDD);
    RenameChain* chain = g ? UnlinkChain(g) : nullptr;
    SurfaceObject* current = LayerObject(d->lpDDSurface);
    SurfaceObject* const* buffers = chain ? chain->buffer : &current;
    const ULONG count = chain ? chain->count : (current ? 1 : 0);
    if (count) {
        // No handle and no binding may keep a buffer that is freed; the
        // engine may still read them: its work is submitted and let finish
        // first.
        D3dForgetTrackedHandle(HandleOf(d->lpDDSurface), current);
        for (ULONG i = 0; i < count; ++i) D3dUnbindBufferSurface(device, buffers[i]);
        if (device && device->layer) CmdBufFlushAndReset(device->layer);
        CtxWaitIdle(ctx, nullptr);
        for (ULONG i = 0; i < count; ++i) FreeBuffer(ctx, buffers[i]);
        g->dwReserved1 = 0;
        g->fpVidMem = 0;
    }
    if (chain) FreeChain(chain);
    d->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

ULONG D3dLegacyLockExecuteBuffer(DD_LOCKDATA* l) {
    if (!l) return DDHAL_DRIVER_NOTHANDLED;
    LayerContext* ctx = LayerOf(l->lpDD);
    SurfaceObject* object = LayerObject(l->lpDDSurface);
    if (!ctx || !object) {
        l->ddRVal = DDERR_GENERIC;
        return DDHAL_DRIVER_HANDLED;
    }
    if (Caps2(l->lpDDSurface) & (DDSCAPS2_VERTEXBUFFER | DDSCAPS2_INDEXBUFFER)) {
        if (D3dDevice* device = NamedDevice(l->lpDD)) {
            const D3dRenameRequest rename = {l->lpDDSurface, l->dwFlags};
            if (const HRESULT hr = D3dRenameVertexBuffer(device, &rename); hr != DD_OK) {
                l->ddRVal = hr;
                return DDHAL_DRIVER_HANDLED;
            }
            object = LayerObject(l->lpDDSurface);
        }
    }
    SurfLockRequest q = {};
    q.surface = object;
    q.flags = l->dwFlags;
    l->ddRVal = D3dLockSubresource(ctx, &q, l->lpDDSurface->ddsCaps.dwCaps);
    if (l->ddRVal == DD_OK && !q.data) l->ddRVal = DDERR_GENERIC;
    if (l->ddRVal == DD_OK) l->lpSurfData = q.data;
    return DDHAL_DRIVER_HANDLED;
}

ULONG D3dLegacyUnlockExecuteBuffer(DD_UNLOCKDATA* u) {
    if (!u) return DDHAL_DRIVER_NOTHANDLED;
    LayerContext* ctx = LayerOf(u->lpDD);
    SurfaceObject* object = LayerObject(u->lpDDSurface);
    if (!ctx || !object) {
        u->ddRVal = DDERR_GENERIC;
        return DDHAL_DRIVER_HANDLED;
    }
    SurfLockRequest q = {};
    q.surface = object;
    const HRESULT hr = D3dUnlockSurfaceHelper(ctx, &q);
    u->ddRVal = hr != DD_OK ? hr : static_cast<HRESULT>(ctx->error_word);
    return DDHAL_DRIVER_HANDLED;
}

bool D3dIsSurfaceBusy(D3dDevice* device, SurfaceObject* surface) {
    if (!device || !device->layer || !surface) return false;
    if (RenameChain* r = ChainOfSurface(surface)) {
        for (ULONG i = 0; i < r->count; ++i)
            if (r->buffer[i] == surface) return Busy(r, i);
    }
    return surface->last_use_stamp != 0 && D3dLegacyEngineBusy(device->layer);
}

HRESULT D3dRenameVertexBuffer(D3dDevice* device, const D3dRenameRequest* q) {
    DD_SURFACE_GLOBAL* g = q && q->buffer ? q->buffer->lpGbl : nullptr;
    SurfaceObject* current = LayerObject(q ? q->buffer : nullptr);
    if (!device || !device->layer || !g || !current) return DDERR_INVALIDPARAMS;
    LayerContext* ctx = current->layer_context ? current->layer_context : device->layer;
    if (NoRenaming(ctx) || NoRenaming(device->layer)) {
        // The lock waits for the engine: what it still has to read is sent.
        CmdBufFlushAndReset(device->layer);
        return DD_OK;
    }
    if (q->lock_flags & DDLOCK_NOOVERWRITE) return DD_OK;
    RenameChain* r = ChainFor(ctx, device, g, current);
    if (!r) return DDERR_OUTOFMEMORY;
    if (!Busy(r, r->count - 1)) return DD_OK;
    Retire(r);
    const ULONG caps = q->buffer->ddsCaps.dwCaps;
    const bool keep = !(q->lock_flags & DDLOCK_DISCARDCONTENTS);
    SurfaceObject* chosen = nullptr;
    for (ULONG pass = 0; pass < kD3dRenameSearches && !chosen; ++pass) {
        for (ULONG i = 0; i + 1 < r->count; ++i) {
            if (Busy(r, i)) continue;
            if (keep && !CopyContents(r->ctx, current, r->buffer[i], caps)) break;
            chosen = r->buffer[i];
            MoveToTail(r, i);
            break;
        }
        if (!chosen && r->count < kD3dRenameChainMost) {
            // The chain grows by a buffer of the same size and kind.
            SurfaceObject* grown = PlaceBuffer(r->ctx, q->buffer, current->location, kD3dLegacyDynamicBufferFlag2);
            if (grown && keep && !CopyContents(r->ctx, current, grown, caps)) {
                FreeBuffer(r->ctx, grown);
                grown = nullptr;
            }
            if (grown) {
                r->buffer[r->count] = grown;
                r->retire_fence[r->count] = 0;
                r->base_stamp[r->count] = grown->last_use_stamp;
                ++r->count;
                chosen = grown;
            }
        }
        // What the engine still reads is sent, so that its fences can pass.
        if (!chosen) CmdBufFlushAndReset(device->layer);
    }
    // Nothing idle: the current buffer stays and the lock waits for it.
    if (!chosen) return DD_OK;
    // The buffer's handle names the new buffer: every device drawing for
    // the handle's owner moves its stream and index bindings with it.
    D3dMoveTrackedHandle(HandleOf(q->buffer), current, chosen);
    g->dwReserved1 = reinterpret_cast<ULONG_PTR>(chosen);
    g->fpVidMem = BufferMemory(r->ctx, chosen, caps);
    return DD_OK;
}

void D3dForgetRenameChains() {
    Chains& c = AllChains();
    std::lock_guard<std::mutex> lock(c.mu);
    while (RenameChain* r = c.head) {
        c.head = r->next;
        HostFree(r);
    }
}

void D3dForgetRenameFences(LayerContext* device_layer) {
    if (!device_layer) return;
    Chains& c = AllChains();
    std::lock_guard<std::mutex> lock(c.mu);
    for (RenameChain* r = c.head; r; r = r->next) {
        if (r->sync_ctx != device_layer) continue;
        if (r->sync) CtxDestroySyncObject(device_layer, r->sync);
        r->sync = nullptr;
        r->sync_ctx = nullptr;
    }
}
