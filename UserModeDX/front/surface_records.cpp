// Query and set records, host descriptions, dirty regions and the
// forwarders of the front end's surface requests.
#include "UserModeDX/front/surface_records.h"

#include "layer/context/ctx_hw3d.h"
#include "layer/core/layer_context.h"
#include "layer/surface/format_codes.h"
#include "layer/surface/surface_lock.h"
#include "layer/surface/surface_object.h"

namespace {

// Reads and writes surface properties through id-tagged records, describes surfaces for the host,
// tracks dirty regions and passes surface requests to the active surface manager. The manager is
// reached through a row of function pointers that may be absent or have empty slots, in which case
// the forwarders return 0. Most requests pass straight through, but rotation adds flags first, and
// a region copy on linked processors synchronises the surface and temporarily switches the engine
// state.
const SurfaceManagerRow* Row(LayerContext* ctx) {
    return ctx && ctx->surface_manager ? ctx->surface_manager->row : nullptr;
}

uint64_t Address(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// Turns the surface's layout byte into request flag bits; an unrotated or unknown layout adds
// none.
ULONG RotationBits(const SurfaceObject* s) {
    switch (GetSurfaceLayoutByte(s)) {
    case kSurfRotate180: return kReqFlagRotate180;
    case kSurfRotate90: return kReqFlagRotate90;
    case kSurfRotate270: return kReqFlagRotate270;
    default: return 0;
    }
}

// Linked-copy flags of slot 50.
constexpr ULONG kLinkFlagLevel = 1u << 16;
constexpr ULONG kLinkFlagAll = 1u << 17;
constexpr ULONG kLinkFlagFaces = 1u << 18;

// The surface is shared, two-dimensional and already current on the
// processor that is active.
bool CurrentOnActiveSide(const Hw3DContext* hw, const SurfaceObject* s) {
    // With neither single engine selected, both processor flags are required, so a surface current
    // on only one side does not count as current.
    const ULONG side = hw->engine_state == kHw3DEngineFirst    ? kSurfFlagGpu0
                       : hw->engine_state == kHw3DEngineSecond ? kSurfFlagGpu1
                                                                : kSurfFlagGpu0 | kSurfFlagGpu1;
    const ULONG dim = (s->layout_bits & kSurfLayoutDimMask) >> kSurfLayoutDimShift;
    return (s->kind_flags & kSurfKindKernelShared) && dim == kSurfDim2D && (s->flags & side) == side;
}

// Takes a pointer to a row member, so one null check of row and slot serves all the plain surface
// hooks.
ULONG Forward(LayerContext* ctx, SmSurfaceFn SurfaceManagerRow::*slot, SurfaceObject* surface) {
    const SurfaceManagerRow* row = Row(ctx);
    return row && row->*slot ? (row->*slot)(ctx, surface) : 0;
}

}  // namespace

LayerStatus QuerySurfaceInfo(LayerContext*, SurfaceInfoRecord* r) {
    if (!r || !r->surface) return kLayerBadArgument;
    const SurfaceObject* s = r->surface;
    const SurfaceShadowRecord* shadow = s->shadow_record;
    switch (r->id) {
    // For half-pitch formats the stored pitch is halved: 1024 is reported as 512.
    case kSurfInfoPitch: r->value = LfHasHalfPitch(s->format) ? s->requested_pitch / 2 : s->requested_pitch; break;
    case kSurfInfoData:
    case kSurfInfoData2: r->value = Address(s->data); break;
    case kSurfInfoKind: r->value = s->kind_flags; break;
    case kSurfInfoWidth: r->value = s->width; break;
    case kSurfInfoHeight: r->value = s->height; break;
    case kSurfInfoFormat: r->value = s->format; break;
    case kSurfInfoRectBlock: r->value = Address(s->rect_block); break;
    case kSurfInfoManagerSlot: r->value = s->manager_slot; break;
    case kSurfInfoLocation: r->value = s->location; break;
    case kSurfInfoInfoWord: r->value = s->info_word; break;
    case kSurfInfoInfoRecord: r->value = Address(s->info_record); break;
    case kSurfInfoParentData: r->value = Address(GetParentDataPointer(s)); break;
    case kSurfInfoVideoOffset: r->value = s->video_offset; break;
    case kSurfInfoDimension: r->value = (s->layout_bits & kSurfLayoutDimMask) >> kSurfLayoutDimShift; break;
    case kSurfInfoPitchBytes: r->value = s->pitch_bytes; break;
    case kSurfInfoAlignedWidth: r->value = s->aligned_width; break;
    case kSurfInfoAlignedHeight: r->value = s->aligned_height; break;
    // A surface without a companion reports 0, as do the shadow queries without a shadow record.
    case kSurfInfoCompanionWidth: r->value = s->companion ? s->companion->width : 0; break;
    case kSurfInfoCompanionHeight: r->value = s->companion ? s->companion->height : 0; break;
    case kSurfInfoShadowUse: r->value = shadow ? shadow->word[kShadowUseWord] : 0; break;
    case kSurfInfoWord444: r->value = s->word444; break;
    case kSurfInfoKind2: r->value = s->kind_flags2; break;
    case kSurfInfoShadowFilled: r->value = shadow ? shadow->shadow_filled : 0; break;
    // An unknown id still returns kLayerOk and leaves value untouched, so callers cannot detect it
    // from the status.
    default: break;
    }
    return kLayerOk;
}

LayerStatus SetSurfaceInfo(LayerContext*, SurfaceInfoRecord* r) {
    if (!r || !r->surface) return kLayerBadArgument;
    SurfaceObject* s = r->surface;
    // The record carries a 64-bit value. Flag and index fields take its low 32 bits, while the
    // pointer cases below use the full value.
    const ULONG low = static_cast<ULONG>(r->value);
    switch (r->id) {
    // Kind flags are ORed in, so this path can add bits but not remove them; the other fields are
    // replaced.
    case kSurfInfoKind: s->kind_flags |= low; break;
    case kSurfInfoKind2: s->kind_flags2 |= low; break;
    case kSurfInfoManagerSlot: s->manager_slot = low; break;
    case kSurfInfoInfoWord: s->info_word = low; break;
    case kSurfInfoInfoRecord: s->info_record = reinterpret_cast<void*>(static_cast<uintptr_t>(r->value)); break;
    case kSurfInfoHostRecord: s->host_record = reinterpret_cast<void*>(static_cast<uintptr_t>(r->value)); break;
    default: break;
    }
    return kLayerOk;
}

LayerStatus DescribeSurfaceForHost(LayerContext*, const SurfaceObject* s, HostSurfaceDescription* out) {
    if (!s || !out) return kLayerBadArgument;
    *out = HostSurfaceDescription{};
    out->tiled = (s->kind_flags & kSurfKindTiled) ? 1 : 0;
    switch (LfBitsPerPixel(s->format)) {
    case 4: out->element_class = 0; break;
    // Eight bits per pixel covers both plain and block-compressed formats. The range test
    // separates the compressed ones and depends on the numeric order of the layer codes from
    // LF_DXT23 to LF_DXT45.
    case 8: out->element_class = (s->format >= LF_DXT23 && s->format <= LF_DXT45) ? 4 : 1; break;
    case 16: out->element_class = 2; break;
    // Every other depth, 32 bits included, falls into class 3.
    default: out->element_class = 3; break;
    }
    out->pitch_bytes = s->pitch_bytes;
    out->video_offset = s->video_offset;
    out->word80 = s->word80;
    out->width = s->width;
    out->height = s->height;
    out->aligned_width = s->aligned_width;
    out->aligned_height = s->aligned_height;
    switch (GetSurfaceLayoutByte(s)) {
    case kSurfRotate180: out->rotation = 180; break;
    case kSurfRotate90: out->rotation = 90; break;
    case kSurfRotate270: out->rotation = 270; break;
    default: out->rotation = 0; break;
    }
    return kLayerOk;
}

void SetSurfaceDirtyRegion(SurfaceObject* s, ULONG a, ULONG b) {
    s->word436 = a;
    s->word440 = b;
    // Two bits are set together but cleared separately: ClearSurfaceDirtyRegion drops only the
    // dirty bit, and SetSurfaceLod drops only bit 17. Neither resets the two region words.
    s->layout_bits |= kSurfLayoutDirtyRegion | kSurfLayoutBit17;
}
void HasSurfaceDirtyRegion(const SurfaceObject* s, ULONG* out) {
    if (out) *out = (s->layout_bits & kSurfLayoutDirtyRegion) ? 1 : 0;
}
void ClearSurfaceDirtyRegion(SurfaceObject* s) { s->layout_bits &= ~kSurfLayoutDirtyRegion; }

void SetSurfaceLod(SurfaceLodRecord* r) {
    if (!r || !r->surface) return;
    // Only a texture with a non-negative value takes the clearing path. A negative value, or a
    // surface that is not a texture, stores a and b as a dirty region instead.
    if ((r->surface->kind_flags & kSurfKindTexture) && r->value >= 0)
        r->surface->layout_bits &= ~kSurfLayoutBit17;
    else
        SetSurfaceDirtyRegion(r->surface, r->a, r->b);
}

void GetNextSurfaceInRecord(SurfaceNextRecord* r) {
    if (r) r->out = r->surface ? r->surface->next : nullptr;
}

ULONG PresentSurfaceRequest(LayerContext* ctx, SurfaceRequest* request) {
    // The engine is prepared before the row is looked up, so this happens even when the manager
    // has no present function and the result is 0.
    CtxPrepareEngine(ctx, 5);
    const SurfaceManagerRow* row = Row(ctx);
    return row && row->SmBltExtra8 ? row->SmBltExtra8(ctx, request) : 0;
}

ULONG RotateSurfaceRequest(LayerContext* ctx, SurfaceRequest* request) {
    // Rotation bits are ORed into the caller's request, so they remain set there after the call.
    if (request && request->surface) request->flags |= RotationBits(request->surface);
    const SurfaceManagerRow* row = Row(ctx);
    return row && row->SmBltExtra9 ? row->SmBltExtra9(ctx, request) : 0;
}

ULONG CopySurfaceRegion(LayerContext* ctx, SurfaceRequest* request, ULONG flags) {
    const SurfaceManagerRow* row = Row(ctx);
    if (!row || !row->SmCopyRegion) return 0;
    Hw3DContext* hw = ctx->current_3d;
    SurfaceObject* s = request ? request->surface : nullptr;
    // Alternate mode needs the extra work only if the surface is not already current on the active
    // side; higher modes always need it. Without a 3D context or a surface the copy is forwarded
    // directly.
    const bool linked = hw && s &&
                        ((hw->linked_mode == kHw3DLinkedAlternate && !CurrentOnActiveSide(hw, s)) ||
                         hw->linked_mode > kHw3DLinkedAlternate);
    if (!linked) return row->SmCopyRegion(ctx, request, flags);

    if (row->SmSyncLinkedCopy) {
        // Cube maps are synchronised with one call covering everything, plus the faces flag for a
        // later level. Other surfaces take two calls, one with the faces flag and one with no
        // flags.
        if (s->kind_flags & kSurfKindCubeMap) {
            row->SmSyncLinkedCopy(ctx, s, ((s->kind_flags & kSurfKindLaterLevel) ? kLinkFlagFaces : 0) | kLinkFlagAll);
        } else {
            row->SmSyncLinkedCopy(ctx, s, kLinkFlagFaces | (s->kind_flags & kLinkFlagLevel));
            row->SmSyncLinkedCopy(ctx, s, 0);
        }
    }
    // The pending resolve runs before the engine state is changed, so it still sees the caller's
    // processor selection.
    RunPendingSurfaceResolve(ctx, s);
    const LONG side = hw->engine_state;
    // The copy runs with both processors selected. The previous state must be restored afterwards,
    // or later work in this context would keep addressing both.
    hw->engine_state = kHw3DEngineBoth;
    const ULONG result = row->SmCopyRegion(ctx, request, flags);
    hw->engine_state = side;
    return result;
}

ULONG CallSurfaceManagerSlot11(LayerContext* ctx, ULONG* lag) {
    const SurfaceManagerRow* row = Row(ctx);
    return row && row->SmQueryFenceLag ? row->SmQueryFenceLag(ctx, lag) : 0;
}
ULONG CallSurfaceManagerSlot16(LayerContext* ctx, SurfaceObject* s) {
    return Forward(ctx, &SurfaceManagerRow::SmSurfaceHook16, s);
}
ULONG CallSurfaceManagerSlot17(LayerContext* ctx, SurfaceObject* s) {
    return Forward(ctx, &SurfaceManagerRow::SmSurfaceHook17, s);
}
ULONG CallSurfaceManagerSlot37(LayerContext* ctx, SurfaceObject* s) {
    return Forward(ctx, &SurfaceManagerRow::SmSurfaceHook37, s);
}
ULONG CallSurfaceManagerSlot38(LayerContext* ctx, SurfaceObject* s) {
    return Forward(ctx, &SurfaceManagerRow::SmSurfaceHook38, s);
}
