/*
 * Answers the overlay requests of the older driver model by checking them, translating the colour
 * key and driving the video layer's overlay engine. An update moves from flag checks through key
 * selection and D3dLegacyOverlayKey to ShowOverlay, which does the engine work. The state lives in
 * the context record's overlay member, and its held mark tells whether this record has the
 * engine's colour controls initialised. A position change moves the engine window only while that
 * mark is set. Results go back in ddRVal, while the return value tells the runtime whether the
 * driver took the request.
 */
#include "UserModeDX/legacy/legacy_overlay.h"

#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/surface_formats.h"
#include "UserModeDX/legacy/legacy_lock_blit.h"
#include "UserModeDX/legacy/legacy_registry.h"
#include "layer/video/video_object.h"
#include "layer/video/video_overlay.h"

namespace {

constexpr ULONG kKeyFlags = DDOVER_KEYDEST | DDOVER_KEYDESTOVERRIDE | DDOVER_KEYSRC | DDOVER_KEYSRCOVERRIDE;
constexpr ULONG kAlphaFlags = DDOVER_ALPHADEST | DDOVER_ALPHADESTNEG | DDOVER_ALPHASRC | DDOVER_ALPHASRCNEG;
// Bits of the record's overlay.flags, which ShowOverlay copies into the description. A shown
// overlay with bob is 2 | 8 = 10.
constexpr ULONG kStateHidden = 1, kStateShown = 2, kStateInterleaved = 4, kStateBob = 8;

D3dLegacyDriverGlobal* GlobalOf(const DD_DIRECTDRAW_GLOBAL* dd) {
    return dd ? static_cast<D3dLegacyDriverGlobal*>(dd->dhpdev) : nullptr;
}

// The key surface's format: its own, or the display's for a primary or a
// surface that names none.
DDPIXELFORMAT KeyFormat(const D3dLegacyDriverGlobal* g, const DD_SURFACE_LOCAL* s) {
    DDPIXELFORMAT f = {};
    // A primary's own format is ignored even when filled in. Elsewhere a bit count or a FOURCC is
    // enough to count as naming one, and a null surface falls through to the display's format.
    const bool own = s && s->lpGbl && !(s->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) &&
                     (s->lpGbl->ddpfSurface.dwRGBBitCount || s->lpGbl->ddpfSurface.dwFourCC);
    if (own) return s->lpGbl->ddpfSurface;
    f.dwSize = sizeof f;
    f.dwFlags = g->display_format.flags;
    f.dwFourCC = g->display_format.fourcc;
    f.dwRGBBitCount = g->display_format.bit_count;
    f.dwRBitMask = g->display_format.red_mask;
    f.dwGBitMask = g->display_format.green_mask;
    f.dwBBitMask = g->display_format.blue_mask;
    f.dwRGBAlphaBitMask = g->display_format.alpha_mask;
    return f;
}

// Passing a null video object removes the link. A context without the parameter service is left
// alone.
void LinkVideo(LayerContext* to, VideoObject* video) {
    const VideoServices* v = D3dVideo(to);
    if (v && v->SetParam) v->SetParam(to, kVideoParamLink, video);
}

// The layer context whose overlay engine the callbacks drive: the one of
// the Direct3D device the driver's initialisation named, whose command
// stream reaches the kernel (the legacy context's own has none), else the
// legacy context's.
LayerContext* OverlayContext(const D3dLegacyDriverGlobal* g, D3dLegacyContextRecord* record) {
    D3dDevice* d = g && g->d3d_device ? D3dDeviceOf(g->d3d_device) : nullptr;
    return d && d->layer ? d->layer : record->layer;
}


// Right and bottom are exclusive, so on a 640 by 480 surface {0, 0, 640, 480} passes and {0, 0,
// 641, 480} does not. Empty and inverted rectangles fail too.
bool SourceInside(LayerContext* ctx, SurfaceObject* s, const RECTL_DD& r) {
    const LONG width = LONG(D3dSurfParam(ctx, s, kSurfParamWidth)), height = LONG(D3dSurfParam(ctx, s, kSurfParamHeight));
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= width && r.bottom <= height;
}

// Shows the source surface's rectangle in the destination rectangle with
// the key: DD_OK, or DDERR_INVALIDPARAMS for rectangles the surface or the
// engine cannot hold.
HRESULT ShowOverlay(LayerContext* ctx, D3dLegacyContextRecord* record, const DD_UPDATEOVERLAYDATA* u, ULONG mode,
                    ULONG low, ULONG high) {
    // A video object whose row has no overlay engine cannot show one.
    const VideoOps* row = ctx && ctx->video ? ctx->video->row : nullptr;
    if (!row || !row->Overlay9 || !row->Overlay10 || !row->Overlay12 || !row->Overlay17) return DDERR_UNSUPPORTED;
    SurfaceObject* surface = D3dLegacyLayerObject(u->lpDDSrcSurface);
    if (!surface || !SourceInside(ctx, surface, u->rSrc)) return DDERR_INVALIDPARAMS;
    const RECTL_DD& r = u->rDest;
    // The destination is checked only for order and for the range 0 to 0xFFFF, not against the
    // display size.
    if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || r.right > 0xFFFF || r.bottom > 0xFFFF)
        return DDERR_INVALIDPARAMS;
    OverlayDescription desc = {};
    desc.key_kind = mode;
    desc.key_low = low;
    desc.key_high = high;
    desc.source = {u->rSrc.left, u->rSrc.top, u->rSrc.right, u->rSrc.bottom};
    desc.dest = {r.left, r.top, r.right, r.bottom};
    // Read from the record, so the caller must have stored the new state there before calling.
    desc.flags = record->overlay.flags;
    desc.surface = surface;
    desc.pitch = D3dSurfParam(ctx, surface, kSurfParamPitchBytes);
    desc.format = D3dSurfParam(ctx, surface, kSurfParamFormat);
    if (VideoAlignOverlayRect(ctx, &desc) != 0) return DDERR_INVALIDPARAMS;
    // Colour controls are set up once per hold. Later updates skip this until
    // D3dLegacyReleaseOverlay clears the mark.
    if (!record->overlay.held) {
        if (VideoInitOverlayColorControls(ctx) != 0) return DDERR_GENERIC;
        record->overlay.held = 1;
        // Kept because OverlayContext may choose another context later, while the release has to
        // go to the one that was initialised.
        record->overlay.held_on = ctx;
    }
    if (VideoUpdateOverlay(ctx) != 0) {
        // A failed update gives the engine up, so the next attempt initialises the colour controls
        // again.
        D3dLegacyReleaseOverlay(record);
        return DDERR_GENERIC;
    }
    return DD_OK;
}

}  // namespace

void D3dLegacyReleaseOverlay(D3dLegacyContextRecord* record) {
    // Without a hold nothing happens, which lets the hide, failure and destruction paths call this
    // without checking first.
    if (!record || !record->overlay.held) return;
    VideoDestroyOverlay(record->overlay.held_on);
    record->overlay.held = 0;
    record->overlay.held_on = nullptr;
}

// The inputs are taken by value, so a caller may pass the same variables as input and output. For
// an RGB format that is refused, the two key outputs have already been written but the class has
// not.
HRESULT D3dLegacyOverlayKey(const DDPIXELFORMAT& f, ULONG low, ULONG high, ULONG* out_low, ULONG* out_high,
                            ULONG* format_class) {
    // Unsigned arithmetic: the key words wrap as the overlay reads them.
    if (f.dwFlags & DDPF_FOURCC) {
        // These formats carry the key's luma in the low byte. It ends up in bits 16 to 23 under a
        // top byte of 0xFF, with the lower 16 bits clear for the low bound and set for the high
        // one. Low 0x10 gives 0xFF100000 and high 0x20 gives 0xFF20FFFF. UYVY has its luma in the
        // second byte, so 0x1000 and 0x2000 give the same two results.
        if (f.dwFourCC == D3dFourCc('Y', 'V', '1', '2') || f.dwFourCC == D3dFourCc('Y', 'U', 'Y', '2')) {
            *out_low = ((low & 0xFFu) - 256u) << 16;
            *out_high = ((high & 0xFFu) << 16) - 0xFF0001u;
        } else if (f.dwFourCC == D3dFourCc('U', 'Y', 'V', 'Y')) {
            *out_low = ((low & 0xFF00u) - 0x10000u) << 8;
            *out_high = (high << 8) | 0xFF00FFFFu;
        } else {
            return DDERR_UNSUPPORTED;
        }
        *format_class = kOverlayClassYuv;
        return DD_OK;
    }
    *out_low = low;
    *out_high = high;
    // RGB keys pass through unchanged and only the class differs. The two 16-bit layouts are told
    // apart by their exact masks, while 8 and 32 bits are recognised by depth alone.
    if ((f.dwFlags & DDPF_PALETTEINDEXED8) || ((f.dwFlags & DDPF_RGB) && f.dwRGBBitCount == 8)) {
        *format_class = kOverlayClass8;
    } else if ((f.dwFlags & DDPF_RGB) && f.dwRGBBitCount == 16 && f.dwRBitMask == 0x7C00 && f.dwGBitMask == 0x3E0 &&
               f.dwBBitMask == 0x1F) {
        *format_class = kOverlayClass555;
    } else if ((f.dwFlags & DDPF_RGB) && f.dwRGBBitCount == 16 && f.dwRBitMask == 0xF800 && f.dwGBitMask == 0x7E0 &&
               f.dwBBitMask == 0x1F) {
        *format_class = kOverlayClass565;
    } else if ((f.dwFlags & DDPF_RGB) && f.dwRGBBitCount == 32) {
        *format_class = kOverlayClass32;
    } else {
        return DDERR_UNSUPPORTED;
    }
    return DD_OK;
}

ULONG D3dLegacyUpdateOverlay(DD_UPDATEOVERLAYDATA* u) {
    if (!u) return DDHAL_DRIVER_NOTHANDLED;
    u->ddRVal = DD_OK;
    D3dLegacyDriverGlobal* g = GlobalOf(u->lpDD);
    D3dLegacyContextRecord* record = D3dGetLegacyContext(g);
    if (!record || !record->layer) {
        u->ddRVal = DDERR_GENERIC;
        return DDHAL_DRIVER_HANDLED;
    }
    const ULONG flags = u->dwFlags;
    if (flags == 0) {
        u->ddRVal = DDERR_INVALIDPARAMS;
        return DDHAL_DRIVER_NOTHANDLED;
    }
    // Keys and alpha together are refused before the video layer is touched.
    if ((flags & kKeyFlags) && (flags & kAlphaFlags)) {
        u->ddRVal = DDERR_INVALIDPARAMS;
        return DDHAL_DRIVER_HANDLED;
    }
    auto& o = record->overlay;
    LayerContext* ctx = record->layer;
    // Hiding is handled before the test for two key kinds, so a hide that names both still
    // succeeds.
    if (flags & DDOVER_HIDE) {
        LinkVideo(ctx, nullptr);
        D3dLegacyReleaseOverlay(record);
        o.flags = kStateHidden;
        ++o.updates;
        return DDHAL_DRIVER_HANDLED;
    }
    const bool dest = flags & (DDOVER_KEYDEST | DDOVER_KEYDESTOVERRIDE);
    const bool src = flags & (DDOVER_KEYSRC | DDOVER_KEYSRCOVERRIDE);
    if (dest && src) {
        u->ddRVal = DDERR_NOCOLORKEYHW;
        return DDHAL_DRIVER_HANDLED;
    }
    // The key: the surface's own or the one the request overrides it with.
    ULONG low = 0, high = 0, mode = 0;
    const DD_SURFACE_LOCAL* key_surface = nullptr;
    // A missing surface leaves the range at 0 to 0, and KeyFormat then supplies the display's
    // format. A nonzero mode marks that a key was chosen.
    auto take = [&](const DD_SURFACE_LOCAL* surface, const DDCOLORKEY* key, ULONG kind) {
        key_surface = surface;
        if (key) low = key->dwColorSpaceLowValue, high = key->dwColorSpaceHighValue;
        mode = kind;
    };
    const DD_SURFACE_LOCAL* d = u->lpDDDestSurface;
    const DD_SURFACE_LOCAL* s = u->lpDDSrcSurface;
    if (flags & DDOVER_KEYDEST) take(d, d ? &d->ddckCKDestOverlay : nullptr, kOverlayKeyDestination);
    else if (flags & DDOVER_KEYDESTOVERRIDE) take(d, &u->overlayFX.dckDestColorkey, kOverlayKeyDestination);
    else if (flags & DDOVER_KEYSRC) take(s, s ? &s->ddckCKSrcOverlay : nullptr, kOverlayKeySource);
    else if (flags & DDOVER_KEYSRCOVERRIDE) take(s, &u->overlayFX.dckSrcColorkey, kOverlayKeySource);
    if (mode) {
        ULONG format_class = 0;
        if (const HRESULT hr = D3dLegacyOverlayKey(KeyFormat(g, key_surface), low, high, &low, &high, &format_class);
            hr != DD_OK) {
            u->ddRVal = hr;
            return DDHAL_DRIVER_HANDLED;
        }
        // Kind and class share one word: a destination key on a 565 surface is 2 | 0x10 = 0x12.
        mode |= format_class;
    }
    // The context's video object drives the overlay of the adapter.
    LinkVideo(ctx, ctx->video);
    ULONG shown = kStateShown;
    if (flags & DDOVER_INTERLEAVED) shown |= kStateInterleaved;
    if (flags & DDOVER_BOB) shown |= kStateBob;
    const ULONG previous = o.flags;
    // Stored early because ShowOverlay reads the flags from the record. The previous value is put
    // back if showing fails, and the key, rectangles and surface are recorded only after success.
    o.flags = shown;
    if (const HRESULT hr = ShowOverlay(OverlayContext(g, record), record, u, mode, low, high); hr != DD_OK) {
        o.flags = previous;
        u->ddRVal = hr;
        return DDHAL_DRIVER_HANDLED;
    }
    o.key_low = low;
    o.key_high = high;
    o.key_mode = mode;
    o.source[0] = u->rSrc.left, o.source[1] = u->rSrc.top, o.source[2] = u->rSrc.right, o.source[3] = u->rSrc.bottom;
    o.destination[0] = u->rDest.left, o.destination[1] = u->rDest.top, o.destination[2] = u->rDest.right,
    o.destination[3] = u->rDest.bottom;
    o.surface = D3dLegacyLayerObject(u->lpDDSrcSurface);
    ++o.updates;
    return DDHAL_DRIVER_HANDLED;
}

ULONG D3dLegacySetOverlayPosition(DD_SETOVERLAYPOSITIONDATA* p) {
    if (!p) return DDHAL_DRIVER_NOTHANDLED;
    D3dLegacyDriverGlobal* g = GlobalOf(p->lpDD);
    D3dLegacyContextRecord* record = D3dGetLegacyContext(g);
    if (!record) {
        p->ddRVal = DDERR_GENERIC;
        return DDHAL_DRIVER_HANDLED;
    }
    // The record is not null here, which implies g is not null either. With the overlay disabled
    // the call still reports DD_OK but changes nothing.
    if (!g->overlay_disabled) {
        // The engine moves the window it shows; a position it cannot show
        // leaves it where it was.
        if (record->overlay.held && VideoSetOverlayPosition(OverlayContext(g, record), p->lXPos, p->lYPos) != 0) {
            p->ddRVal = DDERR_INVALIDPARAMS;
            return DDHAL_DRIVER_HANDLED;
        }
        record->overlay.x = p->lXPos;
        record->overlay.y = p->lYPos;
        if (SurfaceObject* s = D3dLegacyLayerObject(p->lpDDSrcSurface)) record->overlay.surface = s;
        ++record->overlay.moves;
    }
    p->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

ULONG D3dLegacyNotHandled(void*) { return DDHAL_DRIVER_NOTHANDLED; }
ULONG D3dLegacyAlwaysTrue(void*, ULONG) { return DDHAL_DRIVER_HANDLED; }
