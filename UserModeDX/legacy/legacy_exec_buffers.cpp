#include "UserModeDX/legacy/legacy_exec_buffers.h"

#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/lock_paths.h"
#include "UserModeDX/legacy/legacy_lock_blit.h"
#include "UserModeDX/legacy/legacy_registry.h"
#include "layer/core/mem_alloc.h"
#include "layer/core/options.h"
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
ULONG Caps2(const DD_SURFACE_LOCAL* s) { return s && s->lpSurfMore ? s->lpSurfMore->ddsCapsEx.dwCaps2 : 0; }

// Places one buffer at `location`: the object, or null.
SurfaceObject* PlaceBuffer(LayerContext* ctx, const DD_SURFACE_LOCAL* s, ULONG location) {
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
    d.owner = HostGetOwnerId();
    d.out = &object;
    if (PlaceSurface(ctx, &d) != kLayerOk || !object) return nullptr;
    return object;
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
        s->lpGbl->fpVidMem = reinterpret_cast<ULONG_PTR>(object->data);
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
    if (SurfaceObject* object = LayerObject(d->lpDDSurface)) {
        // The engine may still read the buffer: let it finish first.
        CtxWaitIdle(ctx, nullptr);
        SurfaceRelease r = {object, kSurfReleaseChain, 0, 0};
        FreeSurface(ctx, &r);
        d->lpDDSurface->lpGbl->dwReserved1 = 0;
        d->lpDDSurface->lpGbl->fpVidMem = 0;
    }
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
