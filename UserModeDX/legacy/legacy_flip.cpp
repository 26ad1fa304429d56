#include "UserModeDX/legacy/legacy_flip.h"

#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/legacy/legacy_lock_blit.h"
#include "UserModeDX/legacy/legacy_registry.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/core/host_services.h"
#include "layer/surface/surface_lock.h"
#include "layer/video/video_overlay.h"

namespace {

constexpr uint64_t kAppFlipSpacing = 0x200000000;  // flips at least two intervals apart

D3dLegacyDriverGlobal* GlobalOf(const DD_DIRECTDRAW_GLOBAL* dd) {
    return dd ? static_cast<D3dLegacyDriverGlobal*>(dd->dhpdev) : nullptr;
}

uint64_t Now() {
    uint64_t t = 0;
    HostQueryPerformanceCounter(&t);
    return t;
}

// The pending-flip rule of the display position alone (no surface match).
HRESULT Shown(D3dLegacyContextRecord* r) {
    const D3dLegacyDriverGlobal* g = r->driver_global;
    const uint64_t elapsed = Now() - r->flip.time;
    if (r->layer && (r->layer->app_flags & kAppFlipSpacing) && elapsed < 2ull * r->flip_interval)
        return DDERR_WASSTILLDRAWING;
    if (!r->flip.pending) return DD_OK;
    ULONG line = 0;
    bool blank = false;
    if (const HRESULT hr = D3dLegacyScanState(g, &line, &blank); hr != DD_OK) return hr;
    if (blank || line >= r->flip.line) {
        // Still in the frame of the flip, or a whole interval later.
        if (elapsed <= r->flip_interval) return DDERR_WASSTILLDRAWING;
    }
    r->flip.pending = 0;
    return DD_OK;
}

// The Direct3D device the driver's initialisation named: its command stream
// carries what was drawn into the surfaces.
LayerContext* DeviceContext(const D3dLegacyDriverGlobal* g) {
    D3dDevice* d = g && g->d3d_device ? D3dDeviceOf(g->d3d_device) : nullptr;
    return d ? d->layer : nullptr;
}

// The layer's flip of the primary chain: the layer is told of the new
// front surface, what was drawn is sent, and the kernel has the display
// controller scan out the target's allocation. A target the driver did not
// place keeps the flip state only.
HRESULT LayerFlip(const D3dLegacyDriverGlobal* g, D3dLegacyContextRecord* r, const DD_FLIPDATA* f) {
    SurfaceObject* target = D3dLegacyLayerObject(f->lpSurfTarg);
    if (!target) return DD_OK;
    SurfaceFrontRelease release = {D3dLegacyLayerObject(f->lpSurfCurr), target};
    if (release.surface && r->layer) ReleaseSurfaceForFrontEnd(r->layer, &release);
    if (!target->allocation_handle || !g->flip) return DDERR_UNSUPPORTED;
    if (LayerContext* device = DeviceContext(g)) FlushCmdBuffer(device);
    return g->flip(g->flip_context, target->allocation_handle) == S_OK ? DD_OK : DDERR_GENERIC;
}

// The overlay's flip: the shown overlay takes the target surface, on the
// field the flags name.
HRESULT OverlayFlip(const D3dLegacyDriverGlobal* g, D3dLegacyContextRecord* r, const DD_FLIPDATA* f) {
    SurfaceObject* target = D3dLegacyLayerObject(f->lpSurfTarg);
    LayerContext* ctx = DeviceContext(g);
    if (!target || !ctx || !r->overlay.held) return DD_OK;
    const ULONG field = (f->dwFlags & DDFLIP_EVEN ? kOverlayFlipEven : 0) | (f->dwFlags & DDFLIP_ODD ? kOverlayFlipOdd : 0);
    return VideoFlipOverlay(ctx, target, target->pitch_bytes, field) == 0 ? DD_OK : DDERR_GENERIC;
}

}  // namespace

HRESULT D3dLegacyScanState(const D3dLegacyDriverGlobal* g, ULONG* line, bool* in_vertical_blank) {
    // A missing service is an error: a wait on it would never end.
    if (!g || !g->scan_line) return DDERR_UNSUPPORTED;
    ULONG l = 0, blank = 0;
    if (const HRESULT hr = g->scan_line(g->scan_context, &l, &blank); hr != 0) return hr;
    *line = blank ? 0 : l;
    *in_vertical_blank = blank != 0;
    return DD_OK;
}

HRESULT D3dLegacyFlipPending(D3dLegacyContextRecord* r, ULONG_PTR memory) {
    if (!r) return DD_OK;
    if (r->flip.pending && memory && memory != r->flip.memory) return DD_OK;
    return Shown(r);
}

ULONG D3dLegacyFlip(DD_FLIPDATA* f) {
    if (!f) return DDHAL_DRIVER_NOTHANDLED;
    D3dLegacyDriverGlobal* g = GlobalOf(f->lpDD);
    D3dLegacyContextRecord* r = D3dGetLegacyContext(g);
    if (!r || !f->lpSurfCurr || !f->lpSurfTarg || !f->lpSurfCurr->lpGbl || !f->lpSurfTarg->lpGbl)
        return DDHAL_DRIVER_NOTHANDLED;
    const bool overlay = (f->lpSurfCurr->ddsCaps.dwCaps & DDSCAPS_OVERLAY) != 0;
    if (!overlay) D3dLegacyApplyVsyncOption(r->layer, &f->dwFlags);
    const bool novsync = (f->dwFlags & DDFLIP_NOVSYNC) != 0;
    if (!overlay) {
        HRESULT hr = novsync ? DD_OK : D3dLegacyFlipPending(r, 0);
        if (hr == DD_OK) hr = D3dLegacyPresentLimit(r, kD3dNotifyQueueFullFlip, false);
        if (hr != DD_OK) {
            f->ddRVal = hr;
            return DDHAL_DRIVER_HANDLED;
        }
    }
    const HRESULT shown = overlay ? (g->overlay_disabled ? DD_OK : OverlayFlip(g, r, f)) : LayerFlip(g, r, f);
    if (shown != DD_OK) {
        f->ddRVal = shown;
        return DDHAL_DRIVER_HANDLED;
    }
    if (overlay) {
        if (g->overlay_disabled) {
            f->ddRVal = DD_OK;
            return DDHAL_DRIVER_HANDLED;
        }
        // The counter skips 0 when it wraps.
        r->flip.counter = r->flip.counter == 0xFFFFFFFF ? 1 : r->flip.counter + 1;
    }
    // The scene word of the Direct3D device functions: a legacy flip was seen.
    D3dSetLegacySceneWord(1);
    if (r->layer) FlushCmdBuffer(r->layer);
    r->flip.pending = 1;
    r->flip.memory = f->lpSurfCurr->lpGbl->fpVidMem;
    if (!novsync) {
        ULONG line = 0;
        bool blank = false;
        r->flip.time = Now();
        r->flip.line = D3dLegacyScanState(g, &line, &blank) == DD_OK && !blank ? line : 0;
    }
    f->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

ULONG D3dLegacyGetFlipStatus(DD_GETFLIPSTATUSDATA* s) {
    if (!s) return DDHAL_DRIVER_NOTHANDLED;
    D3dLegacyContextRecord* r = D3dGetLegacyContext(GlobalOf(s->lpDD));
    if (!r) return DDHAL_DRIVER_NOTHANDLED;
    const bool overlay = s->lpDDSurface && (s->lpDDSurface->ddsCaps.dwCaps & DDSCAPS_OVERLAY);
    if (overlay) {
        s->ddRVal = Now() - r->flip.time < r->flip_interval ? DDERR_WASSTILLDRAWING : DD_OK;
        return DDHAL_DRIVER_HANDLED;
    }
    s->ddRVal = Shown(r);
    return DDHAL_DRIVER_HANDLED;
}

ULONG D3dLegacyWaitForVerticalBlank(DD_WAITFORVERTICALBLANKDATA* w) {
    if (!w) return DDHAL_DRIVER_NOTHANDLED;
    const D3dLegacyDriverGlobal* g = GlobalOf(w->lpDD);
    ULONG line = 0;
    bool blank = false;
    auto poll = [&] { return D3dLegacyScanState(g, &line, &blank); };
    // Spins until `want` holds, for a bounded number of polls.
    auto until = [&](bool want) -> HRESULT {
        for (ULONG i = 0; i < kD3dVerticalBlankPolls; ++i) {
            if (const HRESULT hr = poll(); hr != DD_OK) return hr;
            if (blank == want) return DD_OK;
        }
        return DDERR_WASSTILLDRAWING;
    };
    HRESULT hr = DD_OK;
    switch (w->dwFlags) {
    case DDWAITVB_I_TESTVB:
        hr = poll();
        w->bIsInVB = blank ? 1 : 0;
        break;
    case DDWAITVB_BLOCKBEGIN:
        hr = until(false);
        if (hr == DD_OK) hr = until(true);
        break;
    case DDWAITVB_BLOCKEND:
        if ((hr = poll()) == DD_OK && !blank) hr = until(true);
        if (hr == DD_OK) hr = until(false);
        break;
    default: return DDHAL_DRIVER_NOTHANDLED;
    }
    w->ddRVal = hr;
    return DDHAL_DRIVER_HANDLED;
}

ULONG D3dLegacyGetScanLine(DD_GETSCANLINEDATA* s) {
    if (!s) return DDHAL_DRIVER_NOTHANDLED;
    const D3dLegacyDriverGlobal* g = GlobalOf(s->lpDD);
    if (!D3dGetLegacyContext(const_cast<D3dLegacyDriverGlobal*>(g))) {
        s->ddRVal = DDERR_VERTICALBLANKINPROGRESS;
        return DDHAL_DRIVER_NOTHANDLED;
    }
    ULONG line = 0;
    bool blank = false;
    HRESULT hr = D3dLegacyScanState(g, &line, &blank);
    if (hr == DD_OK && blank) hr = DDERR_VERTICALBLANKINPROGRESS;
    if (hr == DD_OK) s->dwScanLine = line;
    s->ddRVal = hr;
    return DDHAL_DRIVER_HANDLED;
}
