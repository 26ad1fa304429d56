// The binding of surface handles for a process's DirectDraw local: the
// tracking node's table of handles, and CreateSurfaceEx, which associates
// a surface's handle with its layer object (a system-memory surface gets
// an object over the caller's memory) or lets the handle go.
#include "UserModeDX/legacy/legacy_surface.h"

#include <cstring>

#include "UserModeDX/front/layer_calls.h"
#include "layer/core/mem_alloc.h"

namespace {

constexpr ULONG kHandleStep = 1024;

D3dLegacyDriverGlobal* GlobalOf(const DD_DIRECTDRAW_GLOBAL* dd) {
    return dd ? static_cast<D3dLegacyDriverGlobal*>(dd->dhpdev) : nullptr;
}

}  // namespace

SurfaceObject* D3dTrackedSurface(const D3dSurfaceTrackNode* node, ULONG handle) {
    if (!node || !node->first_table || handle >= node->first_capacity) return nullptr;
    return reinterpret_cast<SurfaceObject*>(static_cast<uintptr_t>(node->first_table[handle]));
}

HRESULT D3dAssociateSurfaceHandle(D3dSurfaceTrackNode* node, ULONG handle, SurfaceObject* surface) {
    if (!node || handle == 0 || !surface) return S_OK;
    if (handle >= node->first_capacity) {
        if (handle >= kD3dMaxTrackedHandles) return E_OUTOFMEMORY;
        const ULONG capacity = (handle / kHandleStep + 1) * kHandleStep;
        void* grown = nullptr;
        if (HostAllocTagged(uint64_t{capacity} * sizeof(uint64_t), kTagLayer, &grown) != kLayerOk || !grown)
            return E_OUTOFMEMORY;
        std::memset(grown, 0, uint64_t{capacity} * sizeof(uint64_t));
        if (node->first_table) {
            std::memcpy(grown, node->first_table, uint64_t{node->first_capacity} * sizeof(uint64_t));
            HostFree(node->first_table);
        }
        node->first_table = static_cast<uint64_t*>(grown);
        node->first_capacity = capacity;
    }
    node->first_table[handle] = reinterpret_cast<uintptr_t>(surface);
    return S_OK;
}

void D3dReleaseSurfaceHandle(D3dSurfaceTrackNode* node, ULONG handle) {
    if (node && node->first_table && handle < node->first_capacity) node->first_table[handle] = 0;
}

ULONG D3dLegacyCreateSurfaceEx(DD_CREATESURFACEEXDATA* data) {
    if (!data) return DDHAL_DRIVER_NOTHANDLED;
    data->ddRVal = DD_OK;
    DD_DIRECTDRAW_LOCAL* local = data->lpDDLcl;
    DD_SURFACE_LOCAL* s = data->lpDDSLcl;
    D3dLegacyContextRecord* r = local && local->lpGbl ? D3dGetLegacyContext(GlobalOf(local->lpGbl)) : nullptr;
    D3dSurfaceTrackNode* node = D3dFindSurfaceTrackNode(local);
    if (!r || !node || !s || !s->lpGbl || !D3dGetLayerContext(r)) return static_cast<ULONG>(DDERR_GENERIC);
    const ULONG handle = s->lpSurfMore ? s->lpSurfMore->dwSurfaceHandle : 0;
    LayerContext* ctx = r->layer;
    const SurfaceServices* sv = D3dSurfaces(ctx);
    DD_SURFACE_GLOBAL* gbl = s->lpGbl;
    if (!gbl->fpVidMem) {
        // A surface without memory: the handle lets go of its object.
        SurfaceObject* old = D3dTrackedSurface(node, handle);
        if (old && D3dSurfParam(ctx, old, kSurfParamLocation) == kSurfLocationSystem && sv && sv->Free) {
            sv->Free(ctx, old);
            if (gbl->dwReserved1 == reinterpret_cast<ULONG_PTR>(old)) gbl->dwReserved1 = 0;
        }
        D3dReleaseSurfaceHandle(node, handle);
        return DDHAL_DRIVER_HANDLED;
    }
    auto* object = reinterpret_cast<SurfaceObject*>(gbl->dwReserved1);
    if (s->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) {
        // A new object over the caller's memory; a lower level must lie
        // inside the bytes the caller gave (pitch x rows).
        SurfaceObject* old = D3dTrackedSurface(node, handle);
        if (old && sv && sv->Free) sv->Free(ctx, old);
        D3dReleaseSurfaceHandle(node, handle);
        LegacyPixelFormat pf = {};
        const ULONG code = D3dLegacySurfaceCode(r->driver_global, ctx, gbl->ddpfSurface, s->ddsCaps.dwCaps, 0, &pf);
        if (!D3dLegacyFormatServed(code)) {
            data->ddRVal = DDERR_INVALIDPIXELFORMAT;
            return DDHAL_DRIVER_HANDLED;
        }
        const uint64_t bytes = uint64_t{static_cast<ULONG>(gbl->lPitch)} * gbl->wHeight;
        const uint64_t need = uint64_t{gbl->wWidth} * (pf.bit_count ? pf.bit_count : 8) / 8;
        if (gbl->lPitch <= 0 || need > static_cast<ULONG>(gbl->lPitch) || bytes == 0) {
            data->ddRVal = DDERR_INVALIDPARAMS;
            return DDHAL_DRIVER_HANDLED;
        }
        SurfCreateDesc sd = D3dLegacySurfaceDesc(gbl->wWidth, gbl->wHeight, code, 0, pf);
        sd.system_memory = gbl->fpVidMem;
        sd.system_pitch = static_cast<ULONG>(gbl->lPitch);
        SurfaceObject* made = nullptr;
        if (D3dLegacyPlace(ctx, sd, kSurfLocationSystem, &made) != 0) {
            data->ddRVal = E_OUTOFMEMORY;
            return DDHAL_DRIVER_HANDLED;
        }
        gbl->dwReserved1 = reinterpret_cast<ULONG_PTR>(made);
        object = made;
    }
    if (const HRESULT hr = D3dAssociateSurfaceHandle(node, handle, object); hr != S_OK) {
        if ((s->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) && sv && sv->Free) {
            sv->Free(ctx, object);
            gbl->dwReserved1 = 0;
        }
        data->ddRVal = hr;
    }
    return DDHAL_DRIVER_HANDLED;
}
