/*
 * Serves the legacy runtime's lock, unlock, blit and blit-status calls by turning its surface
 * structures into layer objects and layer requests. A blit first settles whether the destination
 * is caller's memory, then applies the presentation limit, and only then fills or copies; what it
 * does not serve goes back to the runtime as not handled. Copies into caller's memory use this
 * code's own lock and unlock to reach the source. The legacy context's sync object ties
 * presentations together: a blit marked as the last one signals it, and the limit counts the
 * signals not yet observed.
 */
#include "UserModeDX/legacy/legacy_lock_blit.h"

#include <atomic>
#include <cstring>

#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/lock_paths.h"
#include "UserModeDX/legacy/legacy_flip.h"
#include "UserModeDX/legacy/legacy_registry.h"
#include "UserModeDX/legacy/legacy_surface_formats.h"
#include "UserModeDX/legacy/pixel_format.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/core/host_services.h"
#include "layer/core/hw_identity.h"
#include "layer/core/options.h"
#include "layer/hal/adapter_hal.h"
#include "layer/hal/adapter_record.h"
#include "layer/hal/hw_ops.h"
#include "layer/surface/format_codes.h"
#include "layer/surface/surface_blt.h"
#include "layer/surface/surface_object.h"
#include "layer/surface/surface_place.h"

namespace {

// Set to 1 when the presentation limit refuses a call. A later call that passes the limit does not
// clear it. Atomic, so it can be read and written without a lock.
std::atomic<ULONG> g_present_pending{0};

// Used when the context has no options or its queued-frames option is 0.
constexpr ULONG kDefaultQueuedPresentations = 3;
constexpr ULONG kRopSourceCopy = 0xCC0000;
// Whole refresh periods timed in one measurement; averaging over them spreads out the polling
// error at either end.
constexpr ULONG kRefreshBlanks = 20;
// Application bit under which a blit covering the whole primary surface counts as a last
// presentation, even without the extended flags.
constexpr uint64_t kAppWholePrimaryPresents = 0x100000000;
// Extended blit flags (meaningful under DDBLT_EXTENDED_FLAGS).
constexpr ULONG kBltExtPresentation = 0x1, kBltExtLastPresentation = 0x2, kBltExtLinearContent = 0x4;
constexpr ULONG kBltOpLinearContent = 0x80000000u;
// Source locks a system-memory blit retries before it gives up.
constexpr ULONG kSourceLockTries = 1000;

D3dLegacyDriverGlobal* GlobalOf(const DD_DIRECTDRAW_GLOBAL* dd) {
    return dd ? static_cast<D3dLegacyDriverGlobal*>(dd->dhpdev) : nullptr;
}
SurfaceObject* LayerObject(const DD_SURFACE_LOCAL* s) { return D3dLegacyLayerObject(s); }
ULONG Caps(const DD_SURFACE_LOCAL* s) { return s ? s->ddsCaps.dwCaps : 0; }

// Formats the video layer locks itself, without a flip check.
bool LocksAtOnce(ULONG f) {
    return (f >= 0x80B && f <= 0x80E) || (f >= 0x810 && f <= 0x812) || f == 0x1014 || f == 0x1027 || f == 0x102B ||
           f == 0x182E || f == 0x2044;
}

// Surfaces whose layer format is the legacy UYVY code are blitted as YUY2.
void NormaliseFormat(SurfaceObject* s) {
    // The change is kept in the surface object, so later locks and blits see YUY2 as well. A null
    // surface is accepted, since a blit may have no source object.
    if (s && s->format == LF_UYVY_DD) s->format = LF_YUY2;
}

// Sources a stretching or converting video-to-video blit serves.
bool StretchSource(ULONG f) {
    switch (f) {
    case 0x80B: case 0x1018: case 0x1019: case 0x101A: case 0x1023: case 0x1026: case 0x1027: case 0x102B:
    case 0x2030: case 0x2031: case 0x203A: return true;
    default: return false;
    }
}

// Edges are half-open: a rectangle ending at x = 10 does not overlap one starting at x = 10.
bool Overlap(const RECTL_DD& a, const RECTL_DD& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
// An ordered, non-empty rectangle inside a surface of width x height.
bool Inside(const RECTL_DD& r, ULONG width, ULONG height) {
    // The sign and order tests come first, so right and bottom are positive by the time they are
    // cast to unsigned. A right edge equal to the width is still inside.
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           static_cast<ULONG>(r.right) <= width && static_cast<ULONG>(r.bottom) <= height;
}
// Bits per pixel of a layer format code.
ULONG FormatBits(ULONG format) { return (format >> 8) & 0xFF; }

bool SameSize(const RECTL_DD& a, const RECTL_DD& b) {
    return a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
}

// A system-memory surface made over the caller's memory, freed with the
// guard.
struct TemporarySurface {
    // Recorded by Place before the surface exists, because the destructor needs the same context
    // to free it.
    LayerContext* ctx = nullptr;
    SurfaceObject* surface = nullptr;
    TemporarySurface() = default;
    // A copy would make two guards free the same surface.
    TemporarySurface(const TemporarySurface&) = delete;
    TemporarySurface& operator=(const TemporarySurface&) = delete;
    ~TemporarySurface() {
        if (!surface) return;
        SurfaceRelease r = {surface, kSurfReleaseChain, 0, 0};
        FreeSurface(ctx, &r);
    }
    // Returns false for an unserved format or an empty size before the layer is asked for
    // anything, which leaves the destructor nothing to free. With null memory and pitch 0 the
    // surface is not laid over caller's memory.
    bool Place(LayerContext* c, ULONG location, ULONG width, ULONG height, ULONG pitch, void* memory, ULONG format) {
        if (format == kLegacyFormatNotServed || !width || !height) return false;
        ctx = c;
        SurfacePlaceDesc d = {};
        d.location = location;
        d.width = width;
        d.height = height;
        d.levels = 1;
        d.pitch = pitch;
        d.format = format;
        d.memory = memory;
        // The layer writes straight into the member, so a surface that was made is freed by the
        // guard even when the status reports a failure.
        d.out = &surface;
        return PlaceSurface(ctx, &d) == kLayerOk && surface;
    }
};

// The layer format of a surface the caller's memory holds.
ULONG CallerFormat(const D3dLegacyDriverGlobal* g, const DD_SURFACE_LOCAL* s) {
    LegacyPixelFormat in = {}, out = {};
    // A surface without pixel format flags of its own has the display's format. Otherwise the copy
    // starts at dwFlags, which skips the size word that leads the DirectDraw structure.
    if (s->lpGbl->ddpfSurface.dwFlags) {
        std::memcpy(&in, &s->lpGbl->ddpfSurface.dwFlags, sizeof in);
    } else {
        in = g->display_format;
    }
    return D3dTranslatePixelFormat(&in, &out, false);
}

// The layer takes a rectangle as a pointer to its first LONG, so the rectangle must outlive the
// request that holds it.
LONG* Rect(RECTL_DD& r) { return &r.left; }

// Marks a surface dirty in every device's bindings.
void MarkDirty(LayerContext* ctx, SurfaceObject* s) {
    if (ctx && s) MarkSurfaceBindingsDirty(ctx, s);
}

// The return code is what matters here: not handled makes the runtime do the blit itself, so DD_OK
// does not claim that anything was drawn.
ULONG NotHandled(DD_BLTDATA* b) {
    b->ddRVal = DD_OK;
    return DDHAL_DRIVER_NOTHANDLED;
}
ULONG Done(DD_BLTDATA* b, HRESULT hr) {
    b->ddRVal = hr;
    return DDHAL_DRIVER_HANDLED;
}

// Blits the source rectangle of a system-memory source into a video-memory
// destination through a temporary object over the caller's memory.
LayerStatus BltFromCaller(LayerContext* ctx, const D3dLegacyDriverGlobal* g, DD_BLTDATA* b, SurfaceObject* dest,
                          BltParams* params, bool* served) {
    DD_SURFACE_LOCAL* src = b->lpDDSrcSurface;
    const DD_SURFACE_GLOBAL* sg = src->lpGbl;
    TemporarySurface temp;
    SurfaceObject* own = LayerObject(src);
    // A source with a layer object brings its format along; otherwise the format is translated
    // from the surface's pixel format. Either way the pixels are read from fpVidMem.
    const ULONG format = own ? own->format : CallerFormat(g, src);
    // The caller's rows must hold its width: the layer reads them whole.
    const uint64_t row = (uint64_t{sg->wWidth} * FormatBits(format) + 7) / 8;
    // The pitch is tested for a positive value before the cast, since a negative one would become
    // a huge unsigned pitch.
    if (sg->lPitch <= 0 || static_cast<uint64_t>(sg->lPitch) < row || !sg->fpVidMem ||
        !temp.Place(ctx, kSurfLocationSystem, sg->wWidth, sg->wHeight, static_cast<ULONG>(sg->lPitch),
                    reinterpret_cast<void*>(sg->fpVidMem), format)) {
        *served = false;
        // The caller tests served before the status, so this value only fills the return.
        return kLayerFailed;
    }
    BltRequest r = {};
    r.source = temp.surface;
    r.source_rect = Rect(b->rSrc);
    r.destination = dest;
    r.dest_rect = Rect(b->rDest);
    // Added to the flags the blit has already gathered, so a raster operation or source key still
    // applies.
    params->operation |= kBltOpStretch;
    r.params = params;
    return BltSurface(ctx, &r);
}

// Video to video. A source and destination in the same memory with
// overlapping rectangles are copied through a temporary object first.
LayerStatus BltVideo(LayerContext* ctx, DD_BLTDATA* b, SurfaceObject* src, SurfaceObject* dest, BltParams* params) {
    const bool textures = (src->kind_flags & kSurfKindTexture) && (dest->kind_flags & kSurfKindTexture);
    params->operation |= textures ? kBltOpSameSizeCopy : kBltOpStretch;
    RECTL_DD source_rect = b->rSrc;
    TemporarySurface temp;
    // Example: a source of 10,10 to 110,60 goes to a 100 x 50 temporary surface, and the second
    // blit then reads 0,0 to 100,50 from it.
    if (src == dest && Overlap(b->rSrc, b->rDest)) {
        const ULONG w = static_cast<ULONG>(b->rSrc.right - b->rSrc.left);
        const ULONG h = static_cast<ULONG>(b->rSrc.bottom - b->rSrc.top);
        if (!temp.Place(ctx, src->location, w, h, 0, nullptr, src->format)) return kLayerFailed;
        // The first copy has parameters of its own, so that the caller's raster operation and
        // colour key are applied once, by the second blit.
        BltParams copy = {kBltOpStretch, 0, kBltRopSourceCopy, 0};
        RECTL_DD whole = {0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
        BltRequest first = {};
        first.source = src;
        first.source_rect = Rect(b->rSrc);
        first.destination = temp.surface;
        first.dest_rect = Rect(whole);
        first.params = &copy;
        // The destination is still untouched at this point, so the runtime can take over the whole
        // blit.
        if (const LayerStatus st = BltSurface(ctx, &first); st != kLayerOk) return st;
        src = temp.surface;
        source_rect = whole;
    }
    BltRequest r = {};
    r.source = src;
    r.source_rect = Rect(source_rect);
    r.destination = dest;
    r.dest_rect = Rect(b->rDest);
    r.params = params;
    return BltSurface(ctx, &r);
}

// System-memory destinations: a plain copy of equal rectangles, from the
// source's CPU address, into the caller's memory.
ULONG BltToCaller(DD_BLTDATA* b) {
    DD_SURFACE_LOCAL* src = b->lpDDSrcSurface;
    DD_SURFACE_GLOBAL* dg = b->lpDDDestSurface->lpGbl;
    // Only an explicit source-copy raster operation between equal-sized rectangles is done here,
    // as the loop below moves bytes and can neither stretch nor combine pixels.
    if (!(b->dwFlags & DDBLT_ROP) || b->bltFX.dwROP != kRopSourceCopy || !src || !src->lpGbl ||
        !SameSize(b->rSrc, b->rDest) || !dg || !dg->fpVidMem)
        return NotHandled(b);
    // A destination without a bit count of its own has the display's depth.
    ULONG bits = dg->ddpfSurface.dwRGBBitCount;
    if (!bits && GlobalOf(b->lpDD)) bits = GlobalOf(b->lpDD)->display_bpp;
    // Bytes per pixel, 32 bits giving 4. Depths under 8 bits give 0 and are refused below.
    const ULONG bpp = bits / 8;
    const LONG w = b->rDest.right - b->rDest.left, h = b->rDest.bottom - b->rDest.top;
    // Rectangles inside their surfaces, rows that hold the surface's width.
    const auto fits = [bpp](const RECTL_DD& r, const DD_SURFACE_GLOBAL* s) {
        return Inside(r, s->wWidth, s->wHeight) && s->lPitch > 0 &&
               static_cast<uint64_t>(s->lPitch) >= uint64_t{s->wWidth} * bpp;
    };
    // A source with a layer object is checked against that object's size and must match the
    // destination's depth, because no pixel is converted. A source without one is checked by its
    // surface global, like the destination.
    SurfaceObject* source_object = LayerObject(src);
    const bool source_fits = source_object ? Inside(b->rSrc, source_object->width, source_object->height) &&
                                                 FormatBits(source_object->format) == bits
                                           : fits(b->rSrc, src->lpGbl);
    if (!bpp || w <= 0 || h <= 0 || !fits(b->rDest, dg) || !source_fits) return NotHandled(b);

    // The source's CPU address: its lock, retried while it reports an error
    // (a bounded number of times).
    DD_LOCKDATA lock = {};
    lock.lpDD = b->lpDD;
    lock.lpDDSurface = src;
    const bool own = source_object != nullptr;
    const uint8_t* from = reinterpret_cast<const uint8_t*>(src->lpGbl->fpVidMem);
    LONG from_pitch = src->lpGbl->lPitch;
    if (own) {
        ULONG tries = 0;
        do {
            // Reset before each try because the lock can return not handled without writing
            // ddRVal. The loop then ends with DD_OK and a null pointer, which the test after it
            // catches.
            lock.ddRVal = DD_OK;
            // No rectangle is passed, so the address stands for the whole surface and the offset
            // of rSrc is added in the copy. A flip still pending makes the lock fail, which is one
            // reason to retry; at most 1000 locks are made.
            D3dLegacyLock(&lock);
        } while (lock.ddRVal != DD_OK && ++tries < kSourceLockTries);
        if (lock.ddRVal != DD_OK || !lock.lpSurfData) return NotHandled(b);
        from = static_cast<const uint8_t*>(lock.lpSurfData);
        // The locked address goes with the layer object's pitch, which need not equal the pitch in
        // the surface global.
        from_pitch = static_cast<LONG>(source_object->pitch_bytes);
    }
    // Cannot leave a lock held: a locked source was already found to be non-null, so this only
    // stops a source in caller's memory without an address.
    if (!from) return NotHandled(b);
    uint8_t* to = reinterpret_cast<uint8_t*>(dg->fpVidMem);
    for (LONG y = 0; y < h; ++y) {
        // With a pitch of 2560, 4 bytes per pixel and a rectangle at left 10, top 2, the first row
        // starts at byte 2 * 2560 + 10 * 4 = 5160.
        std::memmove(to + static_cast<ptrdiff_t>(b->rDest.top + y) * dg->lPitch + b->rDest.left * bpp,
                     from + static_cast<ptrdiff_t>(b->rSrc.top + y) * from_pitch + b->rSrc.left * bpp,
                     static_cast<size_t>(w) * bpp);
    }
    if (own) {
        DD_UNLOCKDATA unlock = {};
        unlock.lpDD = b->lpDD;
        unlock.lpDDSurface = src;
        D3dLegacyUnlock(&unlock);
    }
    return Done(b, DD_OK);
}

}  // namespace

// The object pointer is kept in the surface global, so local surfaces sharing a global share the
// object. Null means the layer holds nothing for the surface.
SurfaceObject* D3dLegacyLayerObject(const DD_SURFACE_LOCAL* s) {
    return s && s->lpGbl ? reinterpret_cast<SurfaceObject*>(s->lpGbl->dwReserved1) : nullptr;
}

ULONG D3dPresentPending() { return g_present_pending.load(); }
void D3dSetPresentPending(ULONG value) { g_present_pending.store(value); }

// Compares the adapter's pending fence with the completed one without waiting or flushing. Without
// a context or fences the engine counts as idle.
bool D3dLegacyEngineBusy(LayerContext* ctx) {
    const CmdBufAdapterFences* f = ctx ? CmdBufFences(ctx) : nullptr;
    return f && !CmdFenceValuePassed(f->pending, f->completed[0]);
}

ULONG D3dLegacyQueuedPresentations(D3dLegacyContextRecord* r) {
    auto* sync = r ? static_cast<SyncObject*>(r->sync_object) : nullptr;
    if (!sync || !r->layer) return 0;
    // Polled first so that the difference below uses current progress. With a fence value of 12
    // and 9 observed, 3 presentations are queued.
    CtxPollSyncObject(r->layer, sync);
    return sync->done ? 0 : sync->fence_value - sync->observed;
}

// Refuses once the queue has reached the limit: with a limit of 3, two queued presentations pass
// and three do not. Without a context or sync object nothing counts as queued.
HRESULT D3dLegacyPresentLimit(D3dLegacyContextRecord* r, ULONG code, bool wait) {
    if (!r || !r->layer) return DD_OK;
    const DriverOptions* o = r->layer->options;
    const ULONG limit = o && o->NivraDW_QueuedFrames ? o->NivraDW_QueuedFrames : kDefaultQueuedPresentations;
    if (D3dLegacyQueuedPresentations(r) < limit) return DD_OK;
    CtxHalNotify(r->layer, code);
    if (wait) {
        // The wait is bounded, so a queue that does not drain ends in DDERR_WASSTILLDRAWING
        // instead of a hang.
        for (ULONG i = 0; i < kD3dVerticalBlankPolls; ++i) {
            if (D3dLegacyQueuedPresentations(r) < limit) return DD_OK;
        }
    }
    D3dSetPresentPending(1);
    return DDERR_WASSTILLDRAWING;
}

void D3dLegacyApplyVsyncOption(const LayerContext* ctx, ULONG* flags) {
    const DriverOptions* o = ctx ? ctx->options : nullptr;
    if (!o || !flags) return;
    // 0 forces flips without vertical sync and 1 forces it on; other values leave the caller's
    // choice. The flip must call this before it reads DDFLIP_NOVSYNC.
    if (o->NivraDW_Vsync == 0) *flags |= DDFLIP_NOVSYNC;
    if (o->NivraDW_Vsync == 1) *flags &= ~DDFLIP_NOVSYNC;
}

// Writes the period, in performance counter ticks, only on success; a failed or timed-out
// scan-line poll leaves the output as it was.
HRESULT D3dMeasureRefreshPeriod(const D3dLegacyDriverGlobal* g, ULONG* ticks) {
    if (!ticks) return DDERR_INVALIDPARAMS;
    ULONG line = 0;
    bool blank = false;
    auto until = [&](bool want) -> HRESULT {
        for (ULONG i = 0; i < kD3dVerticalBlankPolls; ++i) {
            if (const HRESULT hr = D3dLegacyScanState(g, &line, &blank); hr != DD_OK) return hr;
            if (blank == want) return DD_OK;
        }
        return DDERR_WASSTILLDRAWING;
    };
    // One blank start: out of a blank, then into the next.
    auto next_blank = [&]() -> HRESULT {
        // Leaving the current blank first keeps a call made in the middle of a blank from taking
        // it for a new one.
        const HRESULT hr = until(false);
        return hr == DD_OK ? until(true) : hr;
    };
    // Lines the start time up with the beginning of a blank, so that the loop below spans whole
    // periods.
    if (const HRESULT hr = next_blank(); hr != DD_OK) return hr;
    uint64_t start = 0, end = 0;
    HostQueryPerformanceCounter(&start);
    for (ULONG i = 0; i < kRefreshBlanks; ++i) {
        if (const HRESULT hr = next_blank(); hr != DD_OK) return hr;
    }
    // Half the divisor is added to round to nearest: 3333335 ticks give (3333335 + 10) / 20 =
    // 166667.
    HostQueryPerformanceCounter(&end);
    *ticks = static_cast<ULONG>((end - start + kRefreshBlanks / 2) / kRefreshBlanks);
    return DD_OK;
}

ULONG D3dLegacyLock(DD_LOCKDATA* l) {
    if (!l) return DDHAL_DRIVER_NOTHANDLED;
    // Execute buffers have lock and unlock callbacks of their own, so they are turned away here
    // and in the unlock.
    if (Caps(l->lpDDSurface) & DDSCAPS_EXECUTEBUFFER) {
        l->ddRVal = DDERR_CURRENTLYNOTAVAIL;
        return DDHAL_DRIVER_HANDLED;
    }
    D3dLegacyContextRecord* r = D3dGetLegacyContext(GlobalOf(l->lpDD));
    SurfaceObject* s = LayerObject(l->lpDDSurface);
    LayerContext* ctx = r ? D3dGetLayerContext(r) : nullptr;
    if (!ctx || !s) return DDHAL_DRIVER_NOTHANDLED;  // the runtime locks the caller's memory itself
    if (!LocksAtOnce(s->format)) {
        // Passing the surface's address limits the check to the surface of the pending flip; a
        // lock of other memory passes without polling the display.
        if (const HRESULT hr = D3dLegacyFlipPending(r, l->lpDDSurface->lpGbl->fpVidMem); hr != DD_OK) {
            l->ddRVal = hr;
            return DDHAL_DRIVER_HANDLED;
        }
    }
    SurfLockRequest q = {};
    q.surface = s;
    q.flags = l->dwFlags;
    if (l->bHasRect) {
        // The caller's rectangle is checked before it reaches the layer, so an empty, reversed or
        // outlying area fails with DDERR_INVALIDPARAMS.
        if (!Inside(l->rArea, s->width, s->height)) {
            l->ddRVal = DDERR_INVALIDPARAMS;
            return DDHAL_DRIVER_HANDLED;
        }
        q.area_valid = 1;
        std::memcpy(q.area, &l->rArea, sizeof q.area);
    }
    l->ddRVal = D3dLockSubresource(ctx, &q, Caps(l->lpDDSurface));
    if (l->ddRVal != DD_OK) return DDHAL_DRIVER_HANDLED;
    // A success without an address becomes an error, so DD_OK from the layer is passed on only
    // with a usable pointer.
    if (!q.data) {
        l->ddRVal = DDERR_GENERIC;
        return DDHAL_DRIVER_HANDLED;
    }
    l->lpSurfData = q.data;
    return DDHAL_DRIVER_HANDLED;
}

ULONG D3dLegacyUnlock(DD_UNLOCKDATA* u) {
    if (!u) return DDHAL_DRIVER_NOTHANDLED;
    const ULONG caps = Caps(u->lpDDSurface);
    if (caps & DDSCAPS_EXECUTEBUFFER) {
        u->ddRVal = DDERR_CURRENTLYNOTAVAIL;
        return DDHAL_DRIVER_HANDLED;
    }
    D3dLegacyContextRecord* r = D3dGetLegacyContext(GlobalOf(u->lpDD));
    SurfaceObject* s = LayerObject(u->lpDDSurface);
    LayerContext* ctx = r ? D3dGetLayerContext(r) : nullptr;
    if (!ctx || !s) {
        u->ddRVal = DDERR_GENERIC;
        return DDHAL_DRIVER_HANDLED;
    }
    SurfLockRequest q = {};
    q.surface = s;
    // A lone surface: the overlay refresh sees no attached chain.
    const ULONG lone = u->lpDDSurface->lpAttachList || u->lpDDSurface->lpAttachListFrom ? 0 : 1;
    u->ddRVal = D3dUnlockSurfaceWithOverlay(ctx, &q, lone);
    // Depth and texture surfaces can be bound on devices, and the CPU may have changed their
    // contents under the lock, so their bindings are marked only once the unlock has succeeded.
    if (u->ddRVal == DD_OK && (caps & (DDSCAPS_ZBUFFER | DDSCAPS_TEXTURE))) MarkDirty(ctx, s);
    return DDHAL_DRIVER_HANDLED;
}

ULONG D3dLegacyGetBltStatus(DD_GETBLTSTATUSDATA* s) {
    if (!s) return DDHAL_DRIVER_NOTHANDLED;
    D3dLegacyContextRecord* r = D3dGetLegacyContext(GlobalOf(s->lpDD));
    LayerContext* ctx = r ? D3dGetLayerContext(r) : nullptr;
    if (!ctx) return DDHAL_DRIVER_NOTHANDLED;
    // Zeroed beforehand, so if the query fills nothing in, the generation stays 0 and the blit is
    // reported as done.
    HwIdentity identity = {};
    HwInfoRequest req = {kHwInfoIdentity, 0, &identity, sizeof identity};
    CtxGetHwInfo(ctx, &req);
    if (identity.chip_generation == 0) {
        s->ddRVal = DD_OK;
        return DDHAL_DRIVER_HANDLED;
    }
    if (s->dwFlags == DDGBS_CANBLT) {
        // Without a surface the address is 0, which makes the flip check apply to whichever flip
        // is pending.
        const ULONG_PTR memory = s->lpDDSurface && s->lpDDSurface->lpGbl ? s->lpDDSurface->lpGbl->fpVidMem : 0;
        s->ddRVal = D3dLegacyFlipPending(r, memory);
        if (s->ddRVal == DD_OK && D3dLegacyEngineBusy(ctx)) s->ddRVal = DDERR_WASSTILLDRAWING;
    } else if (s->dwFlags == DDGBS_ISBLTDONE) {
        // Asks only about the engine; a pending flip matters for starting a blit, not for whether
        // earlier ones are done.
        s->ddRVal = D3dLegacyEngineBusy(ctx) ? DDERR_WASSTILLDRAWING : DD_OK;
    }
    return DDHAL_DRIVER_HANDLED;
}

ULONG D3dLegacyBlt(DD_BLTDATA* b) {
    if (!b) return DDHAL_DRIVER_NOTHANDLED;
    D3dLegacyDriverGlobal* g = GlobalOf(b->lpDD);
    D3dLegacyContextRecord* r = D3dGetLegacyContext(g);
    LayerContext* ctx = r ? D3dGetLayerContext(r) : nullptr;
    if (!ctx) return Done(b, DDERR_INVALIDOBJECT);
    if (!b->lpDDDestSurface || !b->lpDDDestSurface->lpGbl) return Done(b, DDERR_INVALIDPARAMS);
    const bool extended = (b->dwFlags & DDBLT_EXTENDED_FLAGS) != 0;
    // Acknowledged without drawing anything.
    if (extended && (b->dwFlags & DDBLT_EXTENDED_PRESENTATION_STRETCHFACTOR)) return Done(b, DD_OK);

    SurfaceObject* dest = LayerObject(b->lpDDDestSurface);
    SurfaceObject* src = LayerObject(b->lpDDSrcSurface);
    // Done before any format test, so that the equal-format check and the fill conversion below
    // see the replaced code.
    NormaliseFormat(dest);
    NormaliseFormat(src);
    const ULONG dcaps = Caps(b->lpDDDestSurface);
    // These destinations leave before the presentation accounting, so copies into caller's memory
    // neither wait for the queue nor signal it.
    if (!dest || (dcaps & DDSCAPS_SYSTEMMEMORY) || dest->format == LF_KM40) return BltToCaller(b);

    // The layer's operation flags and keys.
    BltParams params = {0, 0, kBltRopSourceCopy, 0};
    if (b->dwFlags & DDBLT_ROP) {
        params.operation |= kBltOpRop;
        params.rop = b->bltFX.dwROP;
    }
    if (b->dwFlags & DDBLT_KEYSRCOVERRIDE) {
        params.operation |= kBltOpSourceKey;
        params.color_key = b->bltFX.ddckSrcColorkey.dwColorSpaceLowValue;
    }
    // The extended bits are read only under DDBLT_EXTENDED_FLAGS, because the same low bits have
    // other meanings in an ordinary blit.
    if (extended && (b->dwFlags & kBltExtLinearContent)) params.operation |= kBltOpLinearContent;

    // Presentations count against the queued-frames limit.
    bool presentation = false, last = false;
    if (extended) {
        presentation = (b->dwFlags & (kBltExtPresentation | kBltExtLastPresentation)) != 0;
        last = (b->dwFlags & kBltExtLastPresentation) != 0;
    }
    // For a 1024 x 768 primary, only a destination of exactly 0,0 to 1024,768 qualifies.
    if ((ctx->app_flags & kAppWholePrimaryPresents) && (dcaps & DDSCAPS_PRIMARYSURFACE) && b->rDest.left == 0 &&
        b->rDest.top == 0 && static_cast<ULONG>(b->rDest.right) == b->lpDDDestSurface->lpGbl->wWidth &&
        static_cast<ULONG>(b->rDest.bottom) == b->lpDDDestSurface->lpGbl->wHeight) {
        presentation = last = true;
    }
    if (presentation) {
        // Comes before any drawing, so a refused call can be repeated whole. Only DDBLT_WAIT makes
        // it poll for room in the queue.
        if (const HRESULT hr = D3dLegacyPresentLimit(r, kD3dNotifyQueueFullBlt, (b->dwFlags & DDBLT_WAIT) != 0);
            hr != DD_OK)
            return Done(b, hr);
    }

    LayerStatus st = kLayerOk;
    if (!Inside(b->rDest, dest->width, dest->height)) return NotHandled(b);
    // A depth fill wins when both fill flags are set. Unlike the other two branches, this one does
    // not flush the command buffer.
    if (b->dwFlags & DDBLT_DEPTHFILL) {
        ClearRequest c = {};
        c.flags = kClearQueueable | kClearDepth;
        c.depth = D3dLegacyDepthFillValue(dest->format, b->bltFX.dwFillColor);
        c.depth_surface = dest;
        c.rect_count = 1;
        c.rects = Rect(b->rDest);
        st = ClearSurfaces(ctx, &c);
    } else if (b->dwFlags & DDBLT_COLORFILL) {
        // A fill has its own parameters, so the raster operation and source key gathered above do
        // not affect it.
        BltParams fill = {kBltOpColorFill, 0, 0, 0};
        BltRequest q = {};
        q.fill_color = D3dLegacyFillColour(dest->format, b->bltFX.dwFillColor);
        q.write_mask = ~0ull;
        q.destination = dest;
        q.dest_rect = Rect(b->rDest);
        q.params = &fill;
        st = BltSurface(ctx, &q);
        FlushCmdBuffer(ctx);
    } else {
        DD_SURFACE_LOCAL* sl = b->lpDDSrcSurface;
        if (!sl || !sl->lpGbl) return Done(b, DDERR_INVALIDPARAMS);
        // A source flagged as system memory takes this path even if it has a layer object.
        const bool from_caller = !src || (Caps(sl) & DDSCAPS_SYSTEMMEMORY);
        if (from_caller) {
            bool served = true;
            st = BltFromCaller(ctx, g, b, dest, &params, &served);
            if (!served) return NotHandled(b);
        } else {
            // Stretches and conversions need the adapter's stretch option.
            const bool plain = SameSize(b->rSrc, b->rDest) && src->format == dest->format;
            const DriverOptions* o = ctx->options;
            // A blit that changes size or format needs both the stretch option and a source format
            // from the list; otherwise the runtime does it.
            if (!plain && (!(o && o->NivraDW_VMRStretchBlt) || !StretchSource(src->format))) return NotHandled(b);
            st = BltVideo(ctx, b, src, dest, &params);
        }
        FlushCmdBuffer(ctx);
    }
    // Also skips the signal below, so a blit the layer failed does not count as a queued
    // presentation.
    if (st != kLayerOk) return NotHandled(b);
    // Signalled after the drawing commands, so the fence passes only once the presentation's work
    // is done. This is what raises the count that the presentation limit checks.
    if (last) CtxSignalSyncObject(ctx, static_cast<SyncObject*>(r->sync_object));
    if (dcaps & DDSCAPS_TEXTURE) MarkDirty(ctx, dest);
    return Done(b, DD_OK);
}
