/*
 * Answers the older surface interface's requests to check, create, destroy and attach surfaces.
 * Each request reaches the legacy context record through the DirectDraw global's dhpdev and works
 * on that record's layer context. Creation turns the pixel format into a layer code, picks a
 * memory location, places a layer object and stores its address in the surface global's
 * dwReserved1; destruction and attachment read it back from there. The check and texture creation
 * rely on the record's depth caps, so these must be filled first. The record's current primary is
 * shared state: creation sets or drops it, and rollback and destruction clear it.
 */
#include "UserModeDX/legacy/legacy_surface.h"

#include <cstring>

#include "UserModeDX/front/d3d_caps.h"
#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/legacy/legacy_flip.h"
#include "UserModeDX/legacy/legacy_lock_blit.h"
#include "UserModeDX/legacy/legacy_overlay.h"
#include "UserModeDX/legacy/legacy_surface_formats.h"
#include "UserModeDX/legacy/pixel_format.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/core/host_services.h"
#include "layer/core/hw_identity.h"
#include "layer/core/mem_alloc.h"
#include "layer/core/options.h"
#include "layer/hal/adapter_hal.h"
#include "layer/hal/adapter_record.h"
#include "layer/hal/hw_ops.h"
#include "layer/surface/format_codes.h"
#include "layer/surface/surface_blt.h"
#include "layer/surface/surface_lock.h"
#include "layer/video/video_overlay.h"

namespace {

constexpr ULONG kYuy2 = D3dFourCc('Y', 'U', 'Y', '2'), kA4i4 = D3dFourCc('A', '4', 'I', '4'),
                kAi44 = D3dFourCc('A', 'I', '4', '4'), kVlsi = D3dFourCc('V', 'L', 'S', 'I'),
                kVlqm = D3dFourCc('V', 'L', 'Q', 'M'), kPfmt = D3dFourCc('P', 'F', 'M', 'T'),
                kDxt1 = D3dFourCc('D', 'X', 'T', '1'), kNv12 = D3dFourCc('N', 'V', '1', '2'),
                kAyuv = D3dFourCc('A', 'Y', 'U', 'V');
// An overlay that carries one of these bits skips the plain-overlay rules of CanCreate and is
// judged by the 3D rules further down.
constexpr ULONG kThreeDKinds = DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE | DDSCAPS_ZBUFFER;
// A request needs at least one of these bits; DDSCAPS_LOCALVIDMEM alone does not count and is
// refused as out of video memory.
constexpr ULONG kMemoryCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_NONLOCALVIDMEM;
constexpr ULONG kLayerFormatLimit = 0xFF10AC;  // codes from here on are not served
constexpr ULONG kMotionCompCode = 0x1025;
constexpr ULONG kOptNonLocalOk = 0x800, kOptFlipRetry = 0x2000;  // driver option flags
constexpr ULONG kOptPadRows = 0x4000;  // bit 0x40 of the flags' second byte: desktop rows padded
constexpr uint64_t kAppClearTextures = 0x400000000;  // per-application: clear new X8R8G8B8 textures
constexpr ULONG kVideoParamRgbOverlay = 16, kVideoParamTextureFormat = 17, kVideoParamAyuvPlacement = 3,
                kVideoParamProcessorWanted = 18, kVideoParamExtraPixels = 21;
constexpr ULONG kVideoExtraPixels = 64;  // added to both sides of a private-format video surface
constexpr ULONG kPaddedRowBytes = 256;
constexpr ULONG kPropNoPresentFlags = 70, kPrimaryReplaced = 128;
constexpr ULONG kDiscardTarget = 0x10;  // property 44: a back buffer whose content may be dropped
constexpr ULONG kPleaseAllocUserMem = 4;  // DDHAL_PLEASEALLOC_USERMEM
constexpr ULONG kDescPitch = 0x8;         // DDSD_PITCH

// Sizes of video formats that stay in local memory when it is full.
constexpr ULONG kKeptLocal[][2] = {{1536, 288}, {1536, 240}, {768, 480},  {768, 576},
                                   {1280, 720}, {2560, 360}, {2048, 1080}, {3840, 540}};

// The driver global travels in dhpdev as an untyped pointer; a null DirectDraw global yields null
// instead of being read.
D3dLegacyDriverGlobal* GlobalOf(const DD_DIRECTDRAW_GLOBAL* dd) {
    return dd ? static_cast<D3dLegacyDriverGlobal*>(dd->dhpdev) : nullptr;
}

// LegacyPixelFormat is DDPIXELFORMAT without its leading dwSize, so the copy starts at dwFlags.
// The assertion checks only that the sizes differ by those 4 bytes; the order of the fields must
// be kept equal by hand.
LegacyPixelFormat FromDd(const DDPIXELFORMAT& f) {
    LegacyPixelFormat p = {};
    static_assert(sizeof(LegacyPixelFormat) + 4 == sizeof(DDPIXELFORMAT));
    std::memcpy(&p, &f.dwFlags, sizeof p);
    return p;
}

// The surface's format: the display's for a primary or one that names none.
LegacyPixelFormat FormatOf(const D3dLegacyDriverGlobal* g, const DDPIXELFORMAT& f, ULONG caps) {
    if ((f.dwRGBBitCount == 0 && f.dwFourCC == 0) || (caps & DDSCAPS_PRIMARYSURFACE)) return g->display_format;
    return FromDd(f);
}

// Callers that need only the code pass a null `out`, and the translated format then lands in a
// scratch record. Of caps2, only DDSCAPS2_ENABLEALPHACHANNEL influences the translation.
ULONG LayerCode(const LayerContext* ctx, const LegacyPixelFormat& in, LegacyPixelFormat* out, ULONG caps2) {
    LegacyPixelFormat tmp = {};
    return D3dTranslateSurfacePixelFormat(ctx, &in, out ? out : &tmp, (caps2 & DDSCAPS2_ENABLEALPHACHANNEL) != 0);
}
// The limit is exclusive: 0xFF10AB is served, 0xFF10AC is not.
bool Served(ULONG code) { return code < kLayerFormatLimit; }

// Picks the entry by display depth: 15 and 16 bits both give 2, 24 gives 3 and 32 gives 4. A
// missing driver global or a depth above the table falls back to entry 0, which
// D3dLegacyFillDepthCaps does not fill.
const D3dLegacyDepthCaps& DepthCaps(const D3dLegacyContextRecord* r) {
    ULONG index = r->driver_global ? (r->driver_global->display_bpp + 1) / 8 : 0;
    if (index >= kD3dLegacyDepths) index = 0;
    return r->depth_caps[index];
}

// `start` is what the caller gets when there is no video service or the service writes nothing, so
// each call site picks its own default: 1 lets a texture format pass, 0 means "not offered" or
// "not wanted".
ULONG VideoParam(LayerContext* ctx, ULONG id, ULONG in, ULONG start) {
    const VideoServices* v = D3dVideo(ctx);
    ULONG out = start;
    VideoParamRecord p = {id, &in, &out};
    if (v && v->GetParam) v->GetParam(ctx, &p);
    return out;
}

// Where the layer's options place surfaces.
struct Placement {
    bool rt_textures_nonlocal, textures_nonlocal, rt_nonlocal, z_nonlocal, textures_local, flips_nonlocal;
    bool nonlocal_exists;
};
// Without options nothing is forced out of local memory, and non-local memory is taken to exist.
Placement PlacementOf(const LayerContext* ctx) {
    Placement p = {};
    if (const DriverOptions* o = ctx->options) {
        p.rt_textures_nonlocal = o->NivraDW_ForceRTTextureInAGP != 0;
        p.textures_nonlocal = o->NivraDW_AgpTexturing != 0;
        p.rt_nonlocal = o->NivraDW_ForceDInAGP != 0;
        p.z_nonlocal = o->NivraDW_ForceZInAGP != 0;
        // Create applies this one to primaries, back buffers, flip and offscreen-plain surfaces
        // and overlays alike.
        p.flips_nonlocal = o->NivraDW_ForceDIUInAGP != 0;
        // The option is a disable switch, so zero means that non-local memory can be used.
        p.nonlocal_exists = o->NivraDW_AgpDisable == 0;
    } else {
        p.nonlocal_exists = true;
    }
    return p;
}

// The layer context the overlay engine is programmed through: the Direct3D
// device's of the driver global (it has a command stream to the chip),
// else the legacy context's own.
LayerContext* OverlayContext(const D3dLegacyContextRecord* r) {
    // A handle that leads to no device, or to a device without a layer context, falls back to the
    // legacy context in the same way as no handle.
    const D3dLegacyDriverGlobal* g = r->driver_global;
    const D3dDevice* d = g && g->d3d_device ? D3dDeviceOf(g->d3d_device) : nullptr;
    return d && d->layer ? d->layer : r->layer;
}

// The adapter's answer to an overlay of this size. The row of a WDDM host
// leaves the question unanswered (the kernel owns the display there), so
// the chip generation's own rule answers it: with the WDDM row alone every
// overlay would be refused.
bool OverlaySizeAccepted(LayerContext* ctx, HalObjectRecord* check) {
    if (CtxHalCheckObject(ctx, check) == kLayerOk) return true;
    // On other host modes the first refusal is final.
    if (ctx->host_mode != kHostModeWddm) return false;
    HwIdentity identity = {};
    HwInfoRequest req = {kHwInfoIdentity, 0, &identity, sizeof identity};
    if (CtxGetHwInfo(ctx, &req) != kLayerOk) return false;
    const AdapterHal* row = AdapterHalSelect(0, identity.chip_generation, identity.chip_kind);
    // Cleared so that the value returned below can come only from the generation's row. Without
    // such a row, or without its check, the overlay is refused.
    check->done = 0;
    if (row && row->CheckObject) row->CheckObject(ctx, check, row);
    return check->done != 0;
}

// ---- CanCreateSurface ----

bool InFourCcList(const D3dLegacyDepthCaps& c, ULONG fourcc, ULONG caps, ULONG need_flags, ULONG* bits) {
    // The first entry that fits wins. Every bit of need_flags must be set in it, and `bits` is
    // written only on a match.
    for (ULONG i = 0; i < c.fourcc_count; ++i) {
        const auto& e = c.fourcc[i];
        if (e.fourcc != fourcc || (e.flags & need_flags) != need_flags) continue;
        // Entries for the video port only are passed over unless the surface asks for
        // DDSCAPS_VIDEOPORT; a later entry of the same FOURCC can still match.
        if ((e.flags & 0x20) && !(caps & DDSCAPS_VIDEOPORT)) continue;
        *bits = e.bit_count;
        return true;
    }
    return false;
}
// With need_flags 0, being listed is enough. Otherwise a single entry must carry all the bits: two
// entries that hold one each do not add up.
bool InFormatList(const D3dLegacyDepthCaps& c, ULONG format, ULONG need_flags) {
    for (ULONG i = 0; i < c.format_count; ++i)
        if (c.format[i].format == format && (c.format[i].flags & need_flags) == need_flags) return true;
    return false;
}

// Decides by elimination, so the order of the tests matters: format, memory kind, overlay size,
// surfaces without a 3D kind, non-local memory, 3D kinds, then the rest. On success it may write a
// bit count into the caller's description, which is how the caller learns the depth of a FOURCC
// format.
HRESULT CanCreate(D3dLegacyContextRecord* r, const DD_CANCREATESURFACEDATA* data, DDSURFACEDESC* desc,
                  ULONG* result) {
    LayerContext* ctx = r->layer;
    const D3dLegacyDriverGlobal* g = r->driver_global;
    const ULONG caps = desc->ddsCaps.dwCaps;
    LegacyPixelFormat pf = FormatOf(g, desc->ddpfPixelFormat, caps);
    const ULONG code = LayerCode(ctx, pf, nullptr, 0);
    const bool fourcc = (pf.flags & kLegacyPfFourCc) != 0;
    if (desc->dwFlags == 0 || !Served(code) ||
        ((pf.flags & kLegacyPfPalette8) && D3dIsApplication(ctx, 138)))
        return DDERR_INVALIDPIXELFORMAT;
    if (!(caps & kMemoryCaps)) return DDERR_OUTOFVIDEOMEMORY;
    const bool overlay = (caps & DDSCAPS_OVERLAY) != 0;
    const bool three_d = (caps & kThreeDKinds) != 0;
    const bool nonlocal = (caps & DDSCAPS_NONLOCALVIDMEM) != 0;
    const bool rgb = (pf.flags & kLegacyPfRgb) != 0;
    const D3dLegacyDepthCaps& dc = DepthCaps(r);
    // An RGB overlay of a 3D kind needs the video service's consent; the default 0 refuses it when
    // no service answers.
    if (overlay && three_d && rgb && VideoParam(ctx, kVideoParamRgbOverlay, 0, 0) == 0)
        return DDERR_INVALIDPIXELFORMAT;
    if (overlay) {
        HalObjectRecord check = {};
        check.flags = 2;
        check.kind = 2;
        check.width = desc->dwWidth;
        check.height = desc->dwHeight;
        check.bytes_per_pixel = pf.bit_count / 8;
        if (!OverlaySizeAccepted(ctx, &check)) return DDERR_OUTOFVIDEOMEMORY;
    }
    if (!three_d) {
        if (overlay && nonlocal) return DDERR_OUTOFVIDEOMEMORY;
        // The motion compensation code in a flip or complex chain is not looked up in the lists;
        // the capability tests below judge it.
        if (fourcc && !(code == kMotionCompCode && (caps & (DDSCAPS_FLIP | DDSCAPS_COMPLEX)))) {
            ULONG bits = 0;
            // A hit in the FOURCC list supplies the bit count. A format known only to the format
            // list is accepted with the caller's count unchanged.
            if (InFourCcList(dc, pf.fourcc, caps, 0, &bits)) {
                desc->ddpfPixelFormat.dwRGBBitCount = bits;
                return DD_OK;
            }
            return InFormatList(dc, pf.fourcc, 0) ? DD_OK : DDERR_INVALIDPIXELFORMAT;
        }
        if (overlay && rgb) {
            for (ULONG i = 0; i < dc.rgb_count; ++i) {
                const auto& e = dc.rgb[i];
                // The surface may have more format flags than the entry, but bit count and all
                // three colour masks must be equal.
                if ((e.flags & pf.flags) == e.flags && e.bit_count == pf.bit_count && e.red == pf.red_mask &&
                    e.green == pf.green_mask && e.blue == pf.blue_mask)
                    return DD_OK;
            }
        }
        if (rgb && pf.bit_count == 24) return DDERR_INVALIDPIXELFORMAT;
        // No overlay without a 3D kind gets past this line, so wherever `overlay` is tested below,
        // the surface is also a texture, render target or depth buffer.
        if (overlay) return DDERR_INVALIDPIXELFORMAT;
    }
    // This holds for combinations too: a non-local texture that is also a render target is refused
    // here.
    if (nonlocal && (caps & (DDSCAPS_ZBUFFER | DDSCAPS_3DDEVICE | DDSCAPS_OVERLAY))) return DDERR_INVALIDPIXELFORMAT;
    if (nonlocal && !(caps & DDSCAPS_TEXTURE)) {
        if (ctx->flags & kOptNonLocalOk) return DD_OK;
        // The whole capability word is compared, so one further bit leads to
        // DDERR_CURRENTLYNOTAVAIL. For these two words the callback reports 0,
        // DDHAL_DRIVER_NOTHANDLED, and leaves the decision to the runtime.
        if (caps == 0x20004040 || caps == 0x20004000) {
            *result = 0;
            return DD_OK;
        }
        return DDERR_CURRENTLYNOTAVAIL;
    }
    if (caps & (kThreeDKinds | DDSCAPS_PALETTE)) {
        if (!overlay) {
            // A texture or render target in the display's own format needs no lookup. A surface
            // that is only a depth buffer or palette surface still goes through the list.
            if (!data->bIsDifferentPixelFormat && (caps & (DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE))) return DD_OK;
            const ULONG format = D3dFormatFromPixelFormat(pf);
            // Collects the uses that one format entry must allow together. A texture that is also
            // a render target needs 0x9, and a depth texture needs 0x41. A depth buffer with
            // DDSCAPS_3DDEVICE needs 0x40 only, as the target bit is left out for depth.
            ULONG need = 0;
            if ((caps & DDSCAPS_3DDEVICE) && !(caps & DDSCAPS_ZBUFFER)) need |= 0x8;
            if (caps & DDSCAPS_TEXTURE) need |= 0x1;
            if (caps & DDSCAPS_ZBUFFER) need |= 0x40;
            if (!InFormatList(dc, format, need)) return DDERR_INVALIDPIXELFORMAT;
            // DXT1 stores 4 bits per pixel. Other FOURCC formats are given a count only when
            // theirs is 8; for the rest the description stays as it came.
            if (format == kDxt1) desc->ddpfPixelFormat.dwRGBBitCount = 4;
            else if (fourcc && D3dFormatBitsPerPixel(format) == 8) desc->ddpfPixelFormat.dwRGBBitCount = 8;
            return DD_OK;
        }
        // RGB was already cleared with the video service above. A FOURCC must be listed with flag
        // 1, the mark of an overlay that is also usable in 3D.
        if (rgb) return DD_OK;
        ULONG bits = 0;
        if (fourcc && InFourCcList(dc, pf.fourcc, caps, 1, &bits)) {
            desc->ddpfPixelFormat.dwRGBBitCount = bits;
            return DD_OK;
        }
        return DDERR_INVALIDPIXELFORMAT;
    }
    if (caps & (DDSCAPS_LOCALVIDMEM | DDSCAPS_VIDEOMEMORY | DDSCAPS_PRIMARYSURFACE | DDSCAPS_OFFSCREENPLAIN)) {
        // FormatOf replaces a primary's format by the display's, so this judges the desktop's
        // format and not the one the caller named.
        if ((caps & DDSCAPS_PRIMARYSURFACE) && (!rgb || pf.bit_count == 24)) return DDERR_INVALIDPIXELFORMAT;
        return DD_OK;
    }
    return DDERR_INVALIDPIXELFORMAT;
}

// ---- CreateSurface ----

// What one CreateSurface call made: its layer objects and the video
// processors it opened, undone together when a later surface of the call
// fails.
struct Made {
    // Bounds both arrays. Processors are tested before each opening, while a surface that brings
    // the count to 64 ends the call with a rollback, so the next append has room.
    static constexpr ULONG kMost = 64;
    SurfaceObject* surface[kMost];
    ULONG count;
    VideoProcessorRequest processor[kMost];
    ULONG processors;
};

void CloseProcessor(LayerContext* ctx, const VideoProcessorRequest& request) {
    D3dVideoCall(ctx, kVideoCallCloseProcessor, &request);
}

// Undoes a failed call in reverse order, processors first. `listed` is the number of leading list
// entries whose dwReserved1 may already point at a freed object: callers pass i when entry i has
// not been stored yet, and i + 1 once it has.
void FreeMade(D3dLegacyContextRecord* r, Made* made, DD_SURFACE_LOCAL** list, ULONG listed) {
    LayerContext* ctx = r->layer;
    const SurfaceServices* sv = D3dSurfaces(ctx);
    for (ULONG i = made->processors; i-- > 0;) CloseProcessor(ctx, made->processor[i]);
    made->processors = 0;
    // The failed placement's error must not stand in the way of the frees.
    ctx->error_word = 0;
    for (ULONG i = made->count; i-- > 0;) {
        // The record must not keep pointing at a primary that is about to be freed.
        if (made->surface[i] == r->current_primary) r->current_primary = nullptr;
        if (sv && sv->Free && made->surface[i]) sv->Free(ctx, made->surface[i]);
    }
    made->count = 0;
    // Destruction treats a zero dwReserved1 as nothing to do, so a later destroy of these surfaces
    // does not free the same objects again.
    for (ULONG i = 0; i < listed; ++i)
        if (list[i] && list[i]->lpGbl) list[i]->lpGbl->dwReserved1 = 0;
}

// Creates and places one surface at `location`: 0, or the layer's failure.
ULONG Place(LayerContext* ctx, SurfCreateDesc desc, ULONG location, SurfaceObject** out) {
    // Makes the object first and gives it memory second. `out` is null on every failure. `desc` is
    // taken by value, so a caller can try the same description again at another location.
    const SurfaceServices* sv = D3dSurfaces(ctx);
    *out = nullptr;
    // Free is required up front because a placement that fails has to be undone with it.
    if (!sv || !sv->Create || !sv->Place || !sv->Free) return 1;
    desc.placement = location;
    SurfaceObject* s = nullptr;
    if (sv->Create(ctx, &desc, &s) != 0 || !s) return 1;
    ctx->error_word = 0;
    if (sv->Place(ctx, s) != 0) {
        sv->Free(ctx, s);
        return 1;
    }
    // The objects belong to the calling process (its deferred frees and
    // the current-primary rule go by it).
    for (SurfaceObject* o = s; o; o = o->next) o->owner_id = HostGetOwnerId();
    *out = s;
    return 0;
}

// Writes `value` into every 16-bit word of the surface (through a lock).
void FillWords(LayerContext* ctx, SurfaceObject* s, ULONG width, ULONG height, uint16_t value, bool zero) {
    // Does its work only if the surface can be locked; otherwise it returns quietly and the
    // content stays as it was. Callers treat the fill as optional and do not learn of a failure.
    const SurfaceServices* sv = D3dSurfaces(ctx);
    if (!sv || !sv->LockForApp || !sv->Evict) return;
    SurfLockRequest lock = {};
    lock.surface = s;
    // The lock's failure is read from error_word, so a negative value left by an earlier call
    // would look like a failed lock.
    ctx->error_word = 0;
    sv->LockForApp(ctx, &lock);
    if (static_cast<HRESULT>(ctx->error_word) < 0 || !lock.data) return;
    const ULONG bytes = D3dSurfParam(ctx, s, kSurfParamPitchBytes);
    const ULONG row = bytes ? bytes : lock.pitch;
    for (ULONG y = 0; y < height; ++y) {
        auto* p = static_cast<uint8_t*>(lock.data) + uint64_t{y} * lock.pitch;
        // Clearing covers the whole row including its padding: a row of 2048 bytes takes 1024
        // words. Any other fill writes one word per pixel, so 720 pixels take 720 words, which
        // fits 16-bit formats only.
        const ULONG words = (zero ? row : width * 2) / 2;
        for (ULONG x = 0; x < words; ++x) {
            const uint16_t v = zero ? 0 : value;
            std::memcpy(p + 2ull * x, &v, 2);
        }
    }
    // Takes the same request that LockForApp filled, so it pairs with a lock that succeeded; the
    // early return above does not reach it.
    sv->Evict(ctx, &lock);
}

// Clears the whole surface to 0 at once. The layer's clear of a target
// waits for the next draw into it, which a lock of the new surface would
// not see; its colour fill is what that clear runs.
void Clear(LayerContext* ctx, SurfaceObject* s, ULONG width, ULONG height) {
    BltParams fill = {kBltOpColorFill, 0, 0, 0};
    LONG rect[4] = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    BltRequest q = {};
    q.fill_color = 0;
    q.write_mask = ~0ull;
    q.destination = s;
    q.dest_rect = rect;
    q.params = &fill;
    if (BltSurface(ctx, &q) == kLayerOk) {
        // The fill is only queued in the command buffer until then; flushing hands it over before
        // the surface is given to the caller.
        FlushCmdBuffer(ctx);
        return;
    }
    // No command stream reaches the chip from this context: the CPU
    // clears the rows through a lock.
    FillWords(ctx, s, width, height, 0, true);
}

// Only an exact width and height match counts; 1280 by 720 stays local, 720 by 1280 does not.
bool KeptLocal(ULONG w, ULONG h) {
    for (const auto& s : kKeptLocal)
        if (s[0] == w && s[1] == h) return true;
    return false;
}

// Describes a flat surface with one slice and one face. Texture creation overwrites depth, levels
// and faces afterwards, and the location is set by Place.
SurfCreateDesc DescOf(ULONG width, ULONG height, ULONG code, ULONG kind, const LegacyPixelFormat& pf) {
    SurfCreateDesc d = {};
    d.width = width;
    d.height = height;
    d.depth = 1;
    d.faces = 1;
    d.format = code;
    d.kind = kind;
    // 32 is dwSize, the field LegacyPixelFormat lacks, put back because the layer's description
    // carries the full structure.
    DDPIXELFORMAT full = {32, pf.flags, pf.fourcc, pf.bit_count, pf.red_mask, pf.green_mask, pf.blue_mask,
                          pf.alpha_mask};
    std::memcpy(d.pixel_format, &full, sizeof full);
    return d;
}

// Makes a single layer object for the whole list: all mip levels, faces and slices. The size comes
// from the description and format and capabilities from the first surface. Create then hands the
// sub-resources out to the list entries.
HRESULT CreateTexture(D3dLegacyContextRecord* r, DD_CREATESURFACEDATA* data, SurfaceObject** chain, bool* nonlocal) {
    LayerContext* ctx = r->layer;
    const SurfaceServices* sv = D3dSurfaces(ctx);
    DDSURFACEDESC* desc = data->lpDDSurfaceDesc;
    DD_SURFACE_LOCAL* first = data->lplpSList[0];
    const ULONG caps = first->ddsCaps.dwCaps;
    const DD_SURFACE_MORE* more = first->lpSurfMore;
    const ULONG caps2 = more ? more->ddsCapsEx.dwCaps2 : 0;
    const ULONG caps3 = more ? more->ddsCapsEx.dwCaps3 : 0;
    LegacyPixelFormat pf = {};
    const ULONG code = LayerCode(ctx, FormatOf(r->driver_global, first->lpGbl->ddpfSurface, caps), &pf, caps2);
    if (!Served(code)) return DDERR_INVALIDPIXELFORMAT;
    const ULONG max = DepthCaps(r).max_texture_size;
    // A limit of 0 means the depth caps were never filled, and then every texture is refused.
    if (!max || desc->dwWidth > max || desc->dwHeight > max) return DDERR_GENERIC;
    // Only plain textures heed this answer: a 0 keeps them out of non-local memory even when the
    // options would send them there.
    const ULONG video_ok = VideoParam(ctx, kVideoParamTextureFormat, code, 1);
    const Placement p = PlacementOf(ctx);
    const bool three_d = (caps & DDSCAPS_3DDEVICE) != 0, depth = (caps & DDSCAPS_ZBUFFER) != 0;
    ULONG kind = 0;
    const bool go_nonlocal = (three_d && p.rt_textures_nonlocal) ||
                             (!three_d && !depth && p.textures_nonlocal && video_ok) || (three_d && p.rt_nonlocal) ||
                             (depth && p.z_nonlocal);
    // The choice is written into the caller's description because the location and the retry rule
    // below are read back from it, and because a request for local memory must lose that bit when
    // an option overrules it.
    if (go_nonlocal)
        desc->ddsCaps.dwCaps = (desc->ddsCaps.dwCaps & ~DDSCAPS_LOCALVIDMEM) | DDSCAPS_NONLOCALVIDMEM;
    else if (p.textures_local)
        desc->ddsCaps.dwCaps |= DDSCAPS_LOCALVIDMEM;
    else
        kind |= kSurfKindKernelShared;
    ULONG depth_slices = 1;
    // A set bit in caps2 implies that `more` is not null, so the slice count can be read from it.
    // It sits in the low 16 bits of dwCaps4, and 0 counts as one slice.
    if (caps2 & DDSCAPS2_VOLUME) {
        kind |= kSurfKindVolume;
        depth_slices = more->ddsCapsEx.dwCaps4 & 0xFFFF;
        if (!depth_slices) depth_slices = 1;
    }
    if (caps2 & DDSCAPS2_CUBEMAP) kind |= kSurfKindCubeMap;
    if (caps3 & 0x800) kind |= kSurfKindAutoGenMipmap;
    if (!p.nonlocal_exists) kind |= kSurfKindKernelShared;
    kind |= three_d ? (kSurfKindTexture | kSurfKindRenderTarget) : kSurfKindTexture;
    ULONG levels = more && more->dwMipMapCount ? more->dwMipMapCount : 1;
    // Counts a full chain down to 1 by 1 from the longer side and ignores the count the caller
    // gave: 256 by 64 halves eight times and gives 9 levels.
    if (caps3 & 0xC00) {
        levels = 1;
        for (ULONG side = desc->dwWidth > desc->dwHeight ? desc->dwWidth : desc->dwHeight; side > 1; side >>= 1)
            ++levels;
    }
    // Runs after the level count is worked out, so these two formats end with one level whatever
    // was asked.
    if (code == 0x2032 || code == 0x2033) {
        levels = 1;
        kind |= kSurfKindDepth;
    }
    SurfCreateDesc sd = DescOf(desc->dwWidth, desc->dwHeight, code, kind, pf);
    sd.depth = depth_slices;
    sd.levels = levels;
    sd.faces = (caps2 & DDSCAPS2_CUBEMAP) ? 6 : 1;
    const bool wants_nonlocal = (desc->ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM) != 0;
    // A wish for non-local memory is dropped without an error when the adapter has none.
    const ULONG location = wants_nonlocal && p.nonlocal_exists ? kSurfLocationNonLocal : kSurfLocationLocal;
    if (Place(ctx, sd, location, chain) == 0) {
        *nonlocal = location == kSurfLocationNonLocal;
    } else {
        // Falls back to non-local memory only if the caller did not insist on local memory and the
        // size is not one of the kept video sizes, such as 1280 by 720. A render target also needs
        // the option flag; a plain texture or depth buffer does not.
        const bool retry = location == kSurfLocationLocal && !(desc->ddsCaps.dwCaps & DDSCAPS_LOCALVIDMEM) &&
                           !KeptLocal(desc->dwWidth, desc->dwHeight) && !p.textures_local && p.nonlocal_exists &&
                           ((ctx->flags & kOptNonLocalOk) || !three_d);
        if (!retry || Place(ctx, sd, kSurfLocationNonLocal, chain) != 0) return DDERR_OUTOFVIDEOMEMORY;
        *nonlocal = true;
    }
    // New YUY2 memory would show as random colour. 0x8000 is stored as the bytes 00 80, luma 0 and
    // chroma at its midpoint 128, which is black; a fill with 0 would show green.
    if (pf.fourcc == kYuy2 && (pf.flags & kLegacyPfFourCc))
        FillWords(ctx, *chain, desc->dwWidth, desc->dwHeight, 0x8000, false);
    // Looks at where the chain really landed, so a texture that fell back to non-local memory is
    // not cleared.
    if ((ctx->app_flags & kAppClearTextures) && code == LF_X8R8G8B8 && !*nonlocal)
        Clear(ctx, *chain, desc->dwWidth, desc->dwHeight);
    if ((desc->dwFlags & DDSD_CKSRCBLT) && sv->SetColorKey)
        sv->SetColorKey(ctx, *chain, desc->ddckCKSrcBlt.dwColorSpaceLowValue,
                        desc->ddckCKSrcBlt.dwColorSpaceHighValue);
    return DD_OK;
}

// A primary's side rounded so that a row of `bytes_per_pixel` pixels is a
// multiple of 256 bytes.
ULONG PaddedSide(ULONG side, ULONG bytes_per_pixel) {
    // At 4 bytes per pixel the unit is 64 pixels: a side of 1366 becomes 1408, and 1408 pixels
    // make 5632 bytes, 22 times 256. A pixel size of 0 counts as 1.
    const ULONG unit = kPaddedRowBytes / (bytes_per_pixel ? bytes_per_pixel : 1);
    return (side + unit - 1) / unit * unit;
}

// Handles a texture list as one chain made before the loop, and any other list surface by surface.
// Every failure inside the loop goes through FreeMade, so the caller never gets half a flip chain.
HRESULT Create(D3dLegacyContextRecord* r, DD_CREATESURFACEDATA* data, ULONG* result) {
    LayerContext* ctx = r->layer;
    const SurfaceServices* sv = D3dSurfaces(ctx);
    if (!ctx || !sv) return DDERR_GENERIC;
    DDSURFACEDESC* desc = data->lpDDSurfaceDesc;
    const D3dLegacyDriverGlobal* g = r->driver_global;
    const Placement p = PlacementOf(ctx);
    const ULONG ayuv_placement = VideoParam(ctx, kVideoParamAyuvPlacement, 0, 0);
    Made made = {};
    SurfaceObject* chain = nullptr;
    bool chain_nonlocal = false;
    const bool texture = (desc->ddsCaps.dwCaps & DDSCAPS_TEXTURE) != 0;
    if (texture) {
        if (const HRESULT hr = CreateTexture(r, data, &chain, &chain_nonlocal); hr != DD_OK) return hr;
        // Counted as one object: freeing the chain frees all its levels, so the list entries are
        // not recorded one by one.
        made.surface[made.count++] = chain;
    }
    // Advances once per list entry, so the list must be in the layer's order of sub-resources.
    ULONG next_level = 0;
    SurfaceObject* previous = nullptr;
    for (ULONG i = 0; i < data->dwSCnt; ++i) {
        DD_SURFACE_LOCAL* s = data->lplpSList[i];
        DD_SURFACE_GLOBAL* gbl = s->lpGbl;
        const ULONG caps = s->ddsCaps.dwCaps;
        const ULONG caps2 = s->lpSurfMore ? s->lpSurfMore->ddsCapsEx.dwCaps2 : 0;
        LegacyPixelFormat pf = {};
        const ULONG code = LayerCode(ctx, FormatOf(g, gbl->ddpfSurface, caps), &pf, caps2);
        if (!Served(code)) {
            FreeMade(r, &made, data->lplpSList, i);
            return DDERR_INVALIDPIXELFORMAT;
        }
        // dwFourCC means something only with its flag set; 0 keeps a leftover value from matching
        // any of the video formats below.
        const ULONG fourcc = (pf.flags & kLegacyPfFourCc) ? pf.fourcc : 0;
        if (texture) {
            SurfaceObject* level = sv->Subresource ? sv->Subresource(chain, next_level++) : (i == 0 ? chain : nullptr);
            if (!level) continue;
            gbl->fpVidMem = reinterpret_cast<ULONG_PTR>(D3dSurfPointer(ctx, level, kSurfPtrMapping));
            gbl->lPitch = static_cast<LONG>(D3dSurfParam(ctx, level, kSurfParamPitchBytes));
            gbl->dwReserved1 = reinterpret_cast<ULONG_PTR>(level);
            s->dwReserved1 = 0;
            // Reports the location that was used, including a fallback, in place of the one
            // requested.
            const ULONG where = chain_nonlocal ? DDSCAPS_NONLOCALVIDMEM : DDSCAPS_LOCALVIDMEM;
            s->ddsCaps.dwCaps = (s->ddsCaps.dwCaps & ~(DDSCAPS_NONLOCALVIDMEM | DDSCAPS_LOCALVIDMEM)) | where;
            // One slice is pitch times height: a pitch of 1024 and 256 rows give 262144 bytes.
            if (caps2 & DDSCAPS2_VOLUME) gbl->lSlicePitch = gbl->lPitch * static_cast<LONG>(gbl->wHeight);
            continue;
        }
        ULONG kind = 0;
        const bool overlay = (caps & DDSCAPS_OVERLAY) != 0;
        // Offscreen-plain surfaces count as flip surfaces, so they get the back buffer kind and
        // follow the same location option and retry rule.
        const bool flip = (caps & (DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_OFFSCREENPLAIN)) != 0;
        if (flip) kind = overlay ? (kSurfKindBackBuffer | kSurfKindOverlay) : kSurfKindBackBuffer;
        else if (overlay) kind = kSurfKindOverlay;
        if (caps & DDSCAPS_ZBUFFER) kind |= kSurfKindDepth;
        if (caps & DDSCAPS_3DDEVICE) kind |= kSurfKindKernelShared | kSurfKindRenderTarget;
        const bool primary = (caps & DDSCAPS_PRIMARYSURFACE) != 0;
        const bool user_memory = fourcc == kVlsi || fourcc == kVlqm || fourcc == kPfmt;
        ULONG width = gbl->wWidth, height = gbl->wHeight;
        // Needs both the global's wish for padded rows and the option flag. The enlarged size is
        // used for allocation only; the visible size is restored after placement.
        const bool padded = primary && g->rows_padded && (ctx->flags & kOptPadRows);
        if (padded) {
            width = PaddedSide(width, pf.bit_count / 8);
            height = PaddedSide(height, pf.bit_count / 8);
        }
        ULONG location = kSurfLocationLocal;
        if (primary) {
            kind |= kSurfKindPrimary;
            if (p.flips_nonlocal) location = kSurfLocationNonLocal;
        } else {
            // Video formats get their processor before their memory.
            const bool video_format = code == LF_KM40 || fourcc == kNv12;
            // An overlay always opens a processor. Other video formats do so only when the service
            // asks for it, and with no service the default 0 skips it.
            if (overlay || (video_format && VideoParam(ctx, kVideoParamProcessorWanted, code, 0) != 0)) {
                // Keeps the size from before any extra pixels are added, and the same record is
                // used to close the processor on rollback.
                const VideoProcessorRequest vp = {overlay ? 1u : 0u, code, width, height};
                if (made.processors == Made::kMost || D3dVideoCall(ctx, kVideoCallOpenProcessor, &vp) != 0) {
                    FreeMade(r, &made, data->lplpSList, i);
                    return DDERR_OUTOFVIDEOMEMORY;
                }
                made.processor[made.processors++] = vp;
            }
            if (code == LF_KM40) {
                // Allocates a larger surface when the service asks for it: 1920 by 1080 becomes
                // 1984 by 1144. The surface global keeps the size the caller knows.
                VideoParamRequest extra = {kVideoParamExtraPixels, 0};
                D3dVideoCall(ctx, kVideoCallGetParam, &extra);
                if (extra.value) {
                    width += kVideoExtraPixels;
                    height += kVideoExtraPixels;
                }
            }
            // The first rule that matches wins. User memory and AYUV therefore ignore a
            // DDSCAPS_NONLOCALVIDMEM request, and the option rules apply only to surfaces that did
            // not ask for non-local memory.
            if (user_memory) {
                location = kSurfLocationSystemPages;
            } else if (fourcc == kAyuv && (ayuv_placement & 3)) {
                location = p.flips_nonlocal ? kSurfLocationNonLocal : kSurfLocationLocal;
            } else if ((desc->ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM) && p.nonlocal_exists) {
                location = kSurfLocationNonLocal;
            } else if ((flip || overlay) && p.flips_nonlocal) {
                location = kSurfLocationNonLocal;
            } else if ((caps & DDSCAPS_ZBUFFER) && p.z_nonlocal) {
                location = kSurfLocationNonLocal;
            } else if ((caps & DDSCAPS_3DDEVICE) && p.rt_nonlocal) {
                location = kSurfLocationNonLocal;
            }
        }
        if (user_memory) {
            // The runtime makes these in user memory.
            gbl->ddpfSurface.dwRGBBitCount = 8;
            gbl->lPitch = static_cast<LONG>(gbl->wWidth);
            if (i == 0) {
                desc->lPitch = gbl->lPitch;
                desc->dwFlags |= kDescPitch;
            }
            // This is a marker for the runtime and not an address. dwUserMemSize tells how much to
            // allocate, at one byte per pixel: 720 by 480 asks for 345600 bytes.
            // DDHAL_DRIVER_NOTHANDLED together with DD_OK passes the surface on to the runtime.
            gbl->fpVidMem = kPleaseAllocUserMem;
            gbl->dwUserMemSize = uint64_t{gbl->wWidth} * gbl->wHeight;
            *result = DDHAL_DRIVER_NOTHANDLED;
            return DD_OK;
        }
        SurfCreateDesc sd = DescOf(width, height, code, kind, pf);
        // The primary stands for memory that is already on the screen, so its address is passed
        // along in the description.
        if (primary) sd.system_memory = reinterpret_cast<uintptr_t>(g->primary_memory);
        SurfaceObject* made_surface = nullptr;
        if (Place(ctx, sd, location, &made_surface) != 0) {
            // Only a failed local placement is tried again, and each group has its own option
            // flag: one for primary, flip and overlay surfaces, the other for render targets and
            // depth buffers.
            const bool retry = location == kSurfLocationLocal &&
                               (((primary || flip || overlay) && (ctx->flags & kOptFlipRetry)) ||
                                ((caps & (DDSCAPS_3DDEVICE | DDSCAPS_ZBUFFER)) && (ctx->flags & kOptNonLocalOk)));
            if (!retry || Place(ctx, sd, kSurfLocationNonLocal, &made_surface) != 0) {
                FreeMade(r, &made, data->lplpSList, i);
                return DDERR_OUTOFVIDEOMEMORY;
            }
        }
        // Recorded at once, so that a failure further down in this same pass frees this surface
        // too.
        made.surface[made.count++] = made_surface;
        // The object was placed with the padded size. Width and height go back to what is visible,
        // and the padded values stay as the aligned size: 1366 visible, 1408 aligned.
        if (padded) {
            D3dSetSurfParam(ctx, made_surface, kSurfParamWidth, gbl->wWidth);
            D3dSetSurfParam(ctx, made_surface, kSurfParamHeight, gbl->wHeight);
            D3dSetSurfParam(ctx, made_surface, kSurfParamAlignedWidth, width);
            D3dSetSurfParam(ctx, made_surface, kSurfParamAlignedHeight, height);
        }
        // The state word holds other bits as well, so the new one is added to what is read back.
        if (caps2 & DDSCAPS2_DISCARDBACKBUFFER)
            D3dSetSurfParam(ctx, made_surface, kSurfParamState2,
                            D3dSurfParam(ctx, made_surface, kSurfParamState2) | kDiscardTarget);
        if (caps & DDSCAPS_3DDEVICE) Clear(ctx, made_surface, width, height);
        // Only a primary of the calling process is given up; one that another process owns stays
        // current.
        if ((fourcc == kYuy2 || overlay) && r->current_primary &&
            r->current_primary->owner_id == HostGetOwnerId()) {
            // The overlay shows over the primary: the primary stops being presented as the current one.
            D3dSetSurfParam(ctx, r->current_primary, kPropNoPresentFlags, kPrimaryReplaced);
            r->current_primary = nullptr;
        }
        // Comes after the test above, which therefore always looks at a primary from an earlier
        // surface and never at this one.
        if (primary) r->current_primary = made_surface;
        // Links each surface to the one before it in list order, so a flip chain of three takes
        // two links.
        if (previous && sv->Link) sv->Link(ctx, previous, made_surface);
        previous = made_surface;
        gbl->lPitch = static_cast<LONG>(D3dSurfParam(ctx, made_surface, kSurfParamPitchBytes));
        gbl->fpVidMem = reinterpret_cast<ULONG_PTR>(D3dSurfPointer(ctx, made_surface, kSurfPtrMapping));
        gbl->dwReserved1 = reinterpret_cast<ULONG_PTR>(made_surface);
        s->dwReserved1 = 0;
        // These formats take 8 bits per pixel. The caller's count is corrected, and the surface
        // starts at 0 rather than with old memory content.
        if (fourcc == kA4i4 || fourcc == kAi44) {
            gbl->ddpfSurface.dwRGBBitCount = 8;
            FillWords(ctx, made_surface, gbl->wWidth, gbl->wHeight, 0, true);
        } else if (fourcc == kYuy2) {
            FillWords(ctx, made_surface, gbl->wWidth, gbl->wHeight, 0x8000, false);
        }
        if (overlay) {
            // The overlay engine's colour controls start neutral. The engine
            // is held only while the overlay callbacks show a surface (they
            // take and give back its use), so the use the initialisation
            // takes is given back at once.
            LayerContext* engine = OverlayContext(r);
            if (VideoInitOverlayColorControls(engine) != 0) {
                // Passes i + 1 because this surface's dwReserved1 has already been stored and must
                // be cleared with the others.
                FreeMade(r, &made, data->lplpSList, i + 1);
                return DDERR_OUTOFVIDEOMEMORY;
            }
            VideoDestroyOverlay(engine);
            // An LF_KM40 overlay is reported as local wherever it lies. The bit goes into the
            // description as well, where later passes of the loop read it when they choose a
            // location.
            const bool nonlocal = code != LF_KM40 &&
                                  D3dSurfParam(ctx, made_surface, kSurfParamLocation) == kSurfLocationNonLocal;
            const ULONG where = nonlocal ? DDSCAPS_NONLOCALVIDMEM : DDSCAPS_LOCALVIDMEM;
            s->ddsCaps.dwCaps |= where;
            desc->ddsCaps.dwCaps |= where;
        }
        if (made.count == Made::kMost) {
            FreeMade(r, &made, data->lplpSList, i + 1);
            return DDERR_OUTOFVIDEOMEMORY;
        }
    }
    return DD_OK;
}

}  // namespace

// Fills the lists that CanCreate and CreateTexture look up, from the first caps descriptor of the
// global's Direct3D device. Without a device or its caps it returns and leaves the record as it
// was.
void D3dLegacyFillDepthCaps(D3dLegacyContextRecord* r) {
    if (!r || !r->driver_global || !r->driver_global->d3d_device) return;
    const D3dDevice* d = D3dDeviceOf(r->driver_global->d3d_device);
    if (!d || !d->caps) return;
    const D3dCapsDescriptor& desc = d->caps->descriptor[0];
    D3dLegacyDepthCaps c = {};
    c.max_texture_size = D3dMaxSurfaceSide(d->family);
    for (ULONG i = 0; desc.formats && i < desc.format_count && c.format_count < 48; ++i) {
        const D3dPixelFormat& f = desc.formats[i].format;
        LegacyPixelFormat pf = {};
        // As in FromDd, the copy starts at the flags because the legacy format has no size field.
        std::memcpy(&pf, &f.Flags, sizeof pf);
        const ULONG number = D3dFormatFromPixelFormat(pf);
        // A format without a number could not be found by any lookup, so it does not take up one
        // of the 48 places.
        if (!number) continue;
        // In this table the Size field carries the allowed operations. The three bits kept are the
        // ones CanCreate asks for: texture, render target and depth.
        c.format[c.format_count++] = {number, f.Size & (kFopTexture | kFopOffscreenRenderTarget | kFopZStencil)};
    }
    for (ULONG i = 0; desc.fourcc && i < desc.fourcc_count && c.fourcc_count < 8; ++i) {
        // Searches the format list built just above, so the two loops must stay in this order.
        const ULONG code = desc.fourcc[i];
        // A FOURCC that is also a texture format may be an overlay of the 3D kinds.
        c.fourcc[c.fourcc_count++] = {InFormatList(c, code, 1) ? 1u : 0u, code, D3dFormatBitsPerPixel(code)};
    }
    // Entries 1 to 4 all get the same lists, whatever the depth. Entry 0, used for an unknown
    // depth, is left alone.
    for (ULONG i = 1; i < kD3dLegacyDepths; ++i) r->depth_caps[i] = c;
}

ULONG D3dLegacyCanCreateSurface(DD_CANCREATESURFACEDATA* data) {
    if (!data) return DDHAL_DRIVER_NOTHANDLED;
    ULONG result = DDHAL_DRIVER_HANDLED;
    D3dLegacyContextRecord* r = D3dGetLegacyContext(GlobalOf(data->lpDD));
    // D3dGetLayerContext makes the layer context on first use; after it succeeds, the code behind
    // this test can read r->layer without checking it again.
    if (!r || !D3dGetLayerContext(r)) {
        data->ddRVal = DDERR_GENERIC;
    } else if (!data->lpDDSurfaceDesc) {
        data->ddRVal = DDERR_INVALIDPARAMS;
    } else {
        data->ddRVal = CanCreate(r, data, data->lpDDSurfaceDesc, &result);
    }
    return result;
}

ULONG D3dLegacyCreateSurface(DD_CREATESURFACEDATA* data) {
    if (!data) return DDHAL_DRIVER_NOTHANDLED;
    ULONG result = DDHAL_DRIVER_HANDLED;
    if (data->dwSCnt == 0 || !data->lplpSList || !data->lpDDSurfaceDesc) {
        data->ddRVal = DDERR_INVALIDPARAMS;
        return result;
    }
    // The whole list is checked before anything is made, because Create and CreateTexture read
    // each entry and its global without testing them.
    for (ULONG i = 0; i < data->dwSCnt; ++i) {
        if (!data->lplpSList[i] || !data->lplpSList[i]->lpGbl) {
            data->ddRVal = DDERR_INVALIDPARAMS;
            return result;
        }
    }
    D3dLegacyContextRecord* r = D3dGetLegacyContext(GlobalOf(data->lpDD));
    if (!r || !D3dGetLayerContext(r)) {
        data->ddRVal = DDERR_GENERIC;
        return result;
    }
    // The result stays DDHAL_DRIVER_HANDLED, on errors too, unless Create passes the surface to
    // the runtime for user memory.
    data->ddRVal = Create(r, data, &result);
    return result;
}

// What the handle binding (legacy_surface_ex.cpp) shares with creation.
ULONG D3dLegacySurfaceCode(const D3dLegacyDriverGlobal* global, LayerContext* ctx, const DDPIXELFORMAT& format,
                           ULONG caps, ULONG caps2, LegacyPixelFormat* out) {
    return LayerCode(ctx, FormatOf(global, format, caps), out, caps2);
}
bool D3dLegacyFormatServed(ULONG code) { return Served(code); }
SurfCreateDesc D3dLegacySurfaceDesc(ULONG width, ULONG height, ULONG code, ULONG kind, const LegacyPixelFormat& pf) {
    return DescOf(width, height, code, kind, pf);
}
ULONG D3dLegacyPlace(LayerContext* ctx, const SurfCreateDesc& desc, ULONG location, SurfaceObject** out) {
    return Place(ctx, desc, location, out);
}

namespace {

// The display's vertical blank, waited for a bounded number of polls: a
// packed 4:2:2 surface may be on the screen until then. Without a
// scan-line service there is no display position to wait for.
HRESULT WaitForVerticalBlank(const D3dLegacyDriverGlobal* g) {
    for (ULONG i = 0; i < kD3dVerticalBlankPolls; ++i) {
        ULONG line = 0;
        bool blank = false;
        // An answer other than DD_OK also ends the wait as a success: without a position there is
        // nothing to wait for, and the surface could otherwise never be destroyed. Only a display
        // that stays outside the blank for every poll gives DDERR_WASSTILLDRAWING.
        if (D3dLegacyScanState(g, &line, &blank) != DD_OK || blank) return DD_OK;
    }
    return DDERR_WASSTILLDRAWING;
}

// The engine's last submitted work, waited for a bounded number of polls.
HRESULT WaitForEngine(LayerContext* ctx) {
    for (ULONG i = 0; i < kD3dVerticalBlankPolls; ++i)
        if (!D3dLegacyEngineBusy(ctx)) return DD_OK;
    return DDERR_WASSTILLDRAWING;
}

// What stops using a surface before it goes: the display, the engine and
// its video processor. DDERR_WASSTILLDRAWING (nothing released) while the
// display or the engine still has it.
HRESULT Retire(D3dLegacyContextRecord* r, SurfaceObject* object, ULONG caps) {
    // Both waits come before anything is released, so a wait that times out leaves the surface
    // intact and the whole call can be repeated.
    LayerContext* ctx = r->layer;
    const SurfaceServices* sv = D3dSurfaces(ctx);
    const ULONG format = D3dSurfParam(ctx, object, kSurfParamFormat);
    if (format == LF_YUY2 || format == LF_NV21) {
        if (const HRESULT hr = WaitForVerticalBlank(r->driver_global); hr != DD_OK) return hr;
    }
    // Only a surface in a chain of more than one waits for the engine.
    if (D3dSurfParam(ctx, object, kSurfParamChainCount) > 1) {
        if (const HRESULT hr = WaitForEngine(ctx); hr != DD_OK) return hr;
    }
    if (sv && sv->HasAuxBlock && sv->ResetAuxBlock && sv->HasAuxBlock(object)) sv->ResetAuxBlock(object);
    const bool overlay = (caps & DDSCAPS_OVERLAY) != 0;
    // Closes the processor for the same kinds that may have opened one: any overlay, and the two
    // video formats.
    if (overlay || format == LF_KM40 || format == LF_NV12) {
        const VideoProcessorRequest vp = {overlay ? 1u : 0u, format, D3dSurfParam(ctx, object, kSurfParamWidth),
                                          D3dSurfParam(ctx, object, kSurfParamHeight)};
        CloseProcessor(ctx, vp);
    }
    if (caps & DDSCAPS_PRIMARYSURFACE) D3dVideoCall(ctx, kVideoCallRefreshActive, object);
    return DD_OK;
}

}  // namespace

ULONG D3dLegacyDestroySurface(DD_DESTROYSURFACEDATA* data) {
    if (!data) return DDHAL_DRIVER_NOTHANDLED;
    D3dLegacyContextRecord* r = D3dGetLegacyContext(GlobalOf(data->lpDD));
    if (!r || !D3dGetLayerContext(r)) {
        data->ddRVal = DDERR_GENERIC;
        return DDHAL_DRIVER_HANDLED;
    }
    data->ddRVal = DD_OK;
    DD_SURFACE_LOCAL* s = data->lpDDSurface;
    // A surface without a layer object, such as one the runtime keeps in user memory or one
    // destroyed before, succeeds with nothing to do.
    if (!s || !s->lpGbl || !s->lpGbl->dwReserved1) return DDHAL_DRIVER_HANDLED;
    LayerContext* ctx = r->layer;
    auto* object = reinterpret_cast<SurfaceObject*>(s->lpGbl->dwReserved1);
    const SurfaceServices* sv = D3dSurfaces(ctx);
    const ULONG caps = s->ddsCaps.dwCaps;
    if (const HRESULT hr = Retire(r, object, caps); hr != DD_OK) {
        // Kept whole: the runtime destroys it again later.
        data->ddRVal = hr;
        return DDHAL_DRIVER_HANDLED;
    }
    // Done before the object is freed: the tables are matched by its address, and the devices must
    // drop their bindings while it still exists.
    if (s->lpSurfMore) D3dForgetTrackedHandle(s->lpSurfMore->dwSurfaceHandle, object);
    // A shown overlay surface destroyed without a hide first: the engine
    // stops showing it before its memory goes.
    if (r->overlay.held) {
        // Asks the layer context on which the use was taken, which need not be the record's own.
        // Both the surface on show and the one in the overlay's description count.
        const VideoOverlayState* shown = VideoOverlayOf(r->overlay.held_on);
        if (shown && (shown->shown_surface == object || shown->desc.surface == object)) D3dLegacyReleaseOverlay(r);
    }
    // An error left by an earlier call must not stand in the way of the free, as in FreeMade.
    ctx->error_word = 0;
    // Place stamped the object with its creator's identifier. Only non-local memory of another
    // process is queued; local memory is freed at once whoever made it.
    if (object->owner_id != HostGetOwnerId() && object->location == kSurfLocationNonLocal) {
        // Another process's memory: freed when that process next flushes.
        QueueSurfaceDeferredFree(ctx, object);
    } else if (sv && sv->Free) {
        sv->Free(ctx, object);
    }
    if (r->current_primary == object) r->current_primary = nullptr;
    D3dLegacyDriverGlobal* g = r->driver_global;
    // The visible-surface table holds plain pointers, so an entry that names the freed object is
    // emptied and no longer counts as in use.
    for (auto& e : g->visible.entry)
        if (e.surface == object) {
            e.surface = nullptr;
            e.in_use = 0;
        }
    // Marks the surface as gone, so a second destroy ends at the early return above.
    s->lpGbl->dwReserved1 = 0;
    return DDHAL_DRIVER_HANDLED;
}

ULONG D3dLegacyAddAttachedSurface(DD_ADDATTACHEDSURFACEDATA* data) {
    if (!data) return DDHAL_DRIVER_NOTHANDLED;
    // Set before the tests, so the call reports DD_OK even when it is passed back as not handled.
    data->ddRVal = DD_OK;
    D3dLegacyContextRecord* r = D3dGetLegacyContext(GlobalOf(data->lpDD));
    const DD_SURFACE_LOCAL* a = data->lpDDSurface;
    const DD_SURFACE_LOCAL* b = data->lpSurfAttached;
    // Both surfaces need a layer object. If either has none, there is nothing to link here and the
    // runtime is left to deal with the attachment.
    if (!r || !D3dGetLayerContext(r) || !a || !b || !a->lpGbl || !b->lpGbl || !a->lpGbl->dwReserved1 ||
        !b->lpGbl->dwReserved1)
        return DDHAL_DRIVER_NOTHANDLED;
    const SurfaceServices* sv = D3dSurfaces(r->layer);
    if (!sv || !sv->Link) return DDHAL_DRIVER_NOTHANDLED;
    // Uses the same link as creation does for the surfaces of one list, with the attached surface
    // following the one it is attached to.
    sv->Link(r->layer, reinterpret_cast<SurfaceObject*>(a->lpGbl->dwReserved1),
             reinterpret_cast<SurfaceObject*>(b->lpGbl->dwReserved1));
    return DDHAL_DRIVER_HANDLED;
}
