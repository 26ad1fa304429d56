// BltSurface: the one entry of every rectangle transfer and colour fill. It
// checks the rectangles (against their surfaces too), brings a linked
// adapter's source up to date, applies the surfaces' rotation, keeps the
// separately stored alpha consistent and hands the request to the sub-path
// its operation flags choose. The caller's request and rectangles are given
// back as they were: every change is made on local copies.
#include <algorithm>
#include <iterator>
#include <cstring>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/hal/hw_ops.h"
#include "layer/surface/format_codes.h"
#include "layer/surface/surface_blt.h"
#include "layer/surface/surface_internal.h"
#include "layer/surface/surface_layout.h"
#include "layer/surface/surface_lock.h"
#include "layer/surface/surface_manager.h"
#include "layer/surface/surface_object.h"

namespace {

constexpr ULONG kCheckedOps = 0x80027C0;
constexpr ULONG kSourceOps = 0x8002340;
constexpr ULONG kSyncModeBoth = 0x60000, kSyncModeOne = 0x50000;
constexpr LONG kGuardBand = 32;
constexpr ULONG kLockRead = 16, kLockWrite = 32;
constexpr ULONG kPrepareFlush = 2, kPrepareIdle = 5;
constexpr LayerStatus kSizesDiffer = 5;  // the copiers' answer to rectangles of two sizes

bool Linked(const LayerContext* ctx) { return surf::ProcessorCount(ctx) > 1; }
Hw3DContext* Hw(LayerContext* ctx) { return ctx ? ctx->current_3d : nullptr; }
bool InVideo(const SurfaceObject* s) {
    return s->location == kSurfLocationLocal || s->location == kSurfLocationNonLocal;
}
bool IsTexture(const SurfaceObject* s) { return (s->kind_flags & kSurfKindTexture) != 0; }
bool HasSplit(const SurfaceObject* s) { return (s->kind_flags & kSurfKindResampled) && s->companion; }

// A rectangle (or a box for volumes) is ordered and not negative; it also
// lies inside its surface.
bool RectUsable(const SurfaceObject* s, const LONG* r) {
    const bool volume = (s->kind_flags & kSurfKindVolume) != 0;
    const int n = volume ? 6 : 4;
    for (int i = 0; i < n; ++i)
        if (r[i] < 0) return false;
    if (r[0] >= r[2] || r[1] >= r[3] || (volume && r[4] >= r[5])) return false;
    if (static_cast<ULONG>(r[2]) > s->width || static_cast<ULONG>(r[3]) > s->height) return false;
    return !volume || !s->depth || static_cast<ULONG>(r[5]) <= std::max<ULONG>(s->depth, 1);
}

ULONG Op(const BltRequest* r) { return r->params ? r->params->operation : 0; }
bool IsFill(const BltRequest* r) { return (Op(r) & kBltOpColorFill) != 0; }

// A rectangle holds four values, the box of a volume six.
size_t RectBytes(const SurfaceObject* s) {
    return s && (s->kind_flags & kSurfKindVolume) ? sizeof(LONG) * 6 : sizeof(LONG) * 4;
}

// The record a surface-manager operation sees: the request with its
// rectangles resolved (slices 0 to 1 where no box gives them).
BltOpRecord MakeRecord(BltRequest* r) {
    BltOpRecord rec = {};
    rec.request = r;
    SurfaceObject* d = r->destination;
    const LONG whole[6] = {0, 0, d ? static_cast<LONG>(d->width) : 0, d ? static_cast<LONG>(d->height) : 0, 0, 1};
    std::memcpy(rec.dest_rect, whole, sizeof(rec.dest_rect));
    if (r->dest_rect) std::memcpy(rec.dest_rect, r->dest_rect, RectBytes(d));
    if (IsFill(r) || !r->source_rect) {
        std::memcpy(rec.source_rect, rec.dest_rect, sizeof(rec.source_rect));
    } else {
        rec.source_rect[5] = 1;
        std::memcpy(rec.source_rect, r->source_rect, RectBytes(r->source));
    }
    return rec;
}

ULONG CallOp(LayerContext* ctx, SmRecordFn fn, BltRequest* r) {
    if (!fn) return kSurfNotHandled;
    BltOpRecord rec = MakeRecord(r);
    return fn(ctx, &rec);
}

void SurfaceOp(LayerContext* ctx, SmSurfaceFn fn, SurfaceObject* s) {
    if (fn && s) fn(ctx, s);
}

// Brings the source over from the other processor (step 3 of BltSurface).
void PullSourceFromPeer(LayerContext* ctx, SurfaceObject* s) {
    const SurfaceManagerRow* row = surf::Row(ctx);
    ULONG& w = s->mp_word;
    ULONG mode;
    if (w & kLinkBoth) {
        mode = (kSyncModeBoth | (w & 0xFFFF)) & ~kLinkGpu0;
    } else {
        mode = (kSyncModeOne | (w & 0xFFFF)) & ~kLinkGpu1;
    }
    if (row && row->SmSyncLinkedCopy) row->SmSyncLinkedCopy(ctx, s, mode);
    if (w & kLinkBoth) {
        w &= ~(kLinkGpu0 | kLinkGpu1 | kLinkTracked);
    } else {
        w &= ~kLinkGpu0;
        if (!(w & (kLinkGpu0 | kLinkGpu1))) w &= ~kLinkTracked;
    }
    if (w & kLinkFlushOwed) {
        CmdBufFlushOnCount(ctx, s->sync_count);
        w &= ~kLinkFlushOwed;
    }
    CtxIsBoundRenderTarget(ctx, s);
}

// The rectangle of a surface mapped through its rotation code into `box`.
void MapRotated(const SurfaceObject* s, const LONG* r, LONG* box) {
    const LONG w = static_cast<LONG>(s->width), h = static_cast<LONG>(s->height);
    switch (SurfaceRotation(s)) {
    case kRotation180: box[0] = w - r[2]; box[1] = h - r[3]; box[2] = w - r[0]; box[3] = h - r[1]; break;
    case kRotation90: box[0] = h - r[3]; box[1] = r[0]; box[2] = h - r[1]; box[3] = r[2]; break;
    case kRotation270: box[0] = r[1]; box[1] = w - r[2]; box[2] = r[3]; box[3] = w - r[0]; break;
    default: std::memcpy(box, r, 4 * sizeof(LONG)); break;
    }
}
void SwapSize(SurfaceObject* s) {
    std::swap(s->aligned_width, s->aligned_height);
    s->kind_flags2 ^= kSurf2SizeSwapped;
}
bool QuarterTurn(ULONG code) { return code == kRotation90 || code == kRotation270; }
ULONG RotationFlag(ULONG code) {
    switch (code) {
    case kRotation180: return kBltOpRotate180;
    case kRotation90: return kBltOpRotate90;
    case kRotation270: return kBltOpRotate270;
    default: return 0;
    }
}

// The locked CPU copy of the copy path.
LayerStatus CpuCopyLocked(LayerContext* ctx, BltRequest* r) {
    SurfaceObject* s = r->source;
    SurfaceObject* d = r->destination;
    LayerStatus st = LockSurface(ctx, s, kLockRead);
    if (st != kLayerOk) return st;
    st = LockSurface(ctx, d, kLockWrite);
    if (st != kLayerOk) {
        UnlockSurface(ctx, s);
        return st;
    }
    const LayerStatus copy = BltCpuSameSizeCopy(ctx, r);
    UnlockSurface(ctx, d);
    UnlockSurface(ctx, s);
    return copy == kLayerOk ? kLayerOk : kLayerFailed;
}

BltSurfaceDesc Describe(const SurfaceObject* s) {
    BltSurfaceDesc d = {};
    d.location = s->location;
    d.format = s->format;
    d.data = s->data;
    d.width = s->width;
    d.height = s->height;
    d.pitch = s->pitch_bytes;
    d.kind_flags = s->kind_flags;
    return d;
}

// Bytes from one slice of a volume to the next: its rows (of blocks for
// the block formats) at the surface's pitch.
uint64_t SliceBytes(const SurfaceObject* s) {
    const ULONG rows = s->aligned_height ? s->aligned_height : s->height;
    const bool blocks = (s->kind_flags & (kSurfKindBlock4Bit | kSurfKindBlock8Bit)) != 0;
    return uint64_t{s->pitch_bytes} * (blocks ? (uint64_t{rows} + 3) / 4 : rows);
}

// The conversion engine over the record's rectangles, scale 1.0, one
// destination.
LayerStatus RunDescribed(LayerContext* ctx, SurfaceObject* s, SurfaceObject* d, const BltOpRecord& rec) {
    BltEngineRecord er = {};
    BltDescriptor dd = {};
    ULONG status = 0, drect[4] = {};
    float xs = 1.0f, ys = 1.0f;
    BltSurfaceDesc sdesc = Describe(s), ddesc = Describe(d);
    const ULONG srect[4] = {static_cast<ULONG>(rec.source_rect[0]), static_cast<ULONG>(rec.source_rect[1]),
                            static_cast<ULONG>(rec.source_rect[2] - rec.source_rect[0]),
                            static_cast<ULONG>(rec.source_rect[3] - rec.source_rect[1])};
    const ULONG dr[4] = {static_cast<ULONG>(rec.dest_rect[0]), static_cast<ULONG>(rec.dest_rect[1]),
                         static_cast<ULONG>(rec.dest_rect[2] - rec.dest_rect[0]),
                         static_cast<ULONG>(rec.dest_rect[3] - rec.dest_rect[1])};
    BltFillSourceDescriptor(ctx, &er.source, &sdesc, srect);
    BltFillDestDescriptor(ctx, &er, &status, drect, &dd, &xs, &ys, &ddesc, dr, 1);
    return BltRunEngine(&er);
}

}  // namespace

bool BltInDepthGroup(ULONG f) {
    return f == LF_S8 || f == LF_D16 || f == LF_D24X8 || f == LF_D24S8 || f == LF_D32 || f == LF_D32F;
}

ULONG CheckBltRects(const BltRequest* r) {
    if (!r) return 0;
    const ULONG op = Op(r);
    if ((op & kCheckedOps) && r->destination && r->dest_rect && !RectUsable(r->destination, r->dest_rect)) return 0;
    if (!(op & kSourceOps) || IsFill(r) || !r->source) return 1;
    if (!r->source_rect) return 1;
    return RectUsable(r->source, r->source_rect) ? 1 : 0;
}

void SyncBltSourceFromPeer(LayerContext* ctx, SurfaceObject* s, LONG* old_state) {
    LONG state = 1;
    if (s && (s->mp_word & kLinkTracked)) {
        const ULONG w = s->mp_word;
        if ((w & kLinkBoth) || (w & (kLinkGpu0 | kLinkGpu1)) != (kLinkGpu0 | kLinkGpu1)) {
            state = (w & kLinkGpu0) ? 2 : 1;
        } else {
            const SurfaceManagerRow* row = surf::Row(ctx);
            if (row && row->SmSyncLinkedCopy) row->SmSyncLinkedCopy(ctx, s, kSyncModeOne | (w & 0xFFFF));
            if (w & kLinkFlushOwed) {
                CmdBufFlushOnCount(ctx, s->sync_count);
                s->mp_word &= ~kLinkFlushOwed;
            }
            s->mp_word = (s->mp_word & ~kLinkGpu0) | kLinkGpu1;
            CtxIsBoundRenderTarget(ctx, s);
            state = 1;
        }
    }
    Hw3DContext* hw = Hw(ctx);
    if (old_state) *old_state = hw ? hw->engine_state : 0;
    CtxSetEngineState(ctx, state);
}

void RotateBltRects(LayerContext* ctx, BltRequest* r, BltRequest* saved, LONG* source_box, LONG* dest_box) {
    (void)ctx;
    *saved = *r;
    const bool fill = IsFill(r);
    SurfaceObject* s = fill ? nullptr : r->source;
    SurfaceObject* d = r->destination;
    if ((s && HasSplit(s) && (s->kind_flags2 & 0x2)) || (d && HasSplit(d))) return;
    const ULONG sc = SurfaceRotation(s), dc = SurfaceRotation(d);
    if (s && sc != dc && r->params) {
        if (r->params->operation & kBltOpSameSizeCopy) {
            r->params->operation = (r->params->operation & ~kBltOpSameSizeCopy) | kBltOpStretch;
            if (!r->dest_rect) {
                dest_box[0] = dest_box[1] = 0;
                dest_box[2] = static_cast<LONG>(d->width);
                dest_box[3] = static_cast<LONG>(d->height);
                r->dest_rect = dest_box;
            }
            if (!r->source_rect) r->source_rect = r->dest_rect;
        }
        if (sc || !dc) {
            r->params->operation |= RotationFlag(sc) | kBltOpRotationFromSource;
        } else {
            r->params->operation |= RotationFlag(dc);
        }
        return;
    }
    if (d && dc && r->dest_rect) {
        MapRotated(d, r->dest_rect, dest_box);
        r->dest_rect = dest_box;
        if (QuarterTurn(dc) && !(d->kind_flags2 & kSurf2SizeSwapped)) SwapSize(d);
    }
    if (fill || !s) return;
    if (sc && r->source_rect) {
        if (s->kind_flags2 & kSurf2SizeSwapped) SwapSize(s);
        MapRotated(s, r->source_rect, source_box);
        r->source_rect = source_box;
        if (QuarterTurn(sc)) SwapSize(s);
    }
    if (s->data && s->data != r->source_data && r->source_rect) {
        r->source_data = static_cast<uint8_t*>(s->data) + uint64_t{s->bytes_per_pixel} * static_cast<ULONG>(r->source_rect[0]) +
                         uint64_t{static_cast<ULONG>(r->source_rect[1])} * s->pitch_bytes;
    }
}

void RestoreBltRects(LayerContext* ctx, BltRequest* r, const BltRequest* saved) {
    (void)ctx;
    *r = *saved;
    if (r->destination && (r->destination->kind_flags2 & kSurf2SizeSwapped)) SwapSize(r->destination);
    if (!IsFill(r) && r->source && r->source != r->destination && (r->source->kind_flags2 & kSurf2SizeSwapped))
        SwapSize(r->source);
}

ULONG GetSurfaceKeptAlpha(LayerContext* ctx, SurfaceObject* s) {
    (void)ctx;
    if (!s || (s->format != LF_X8R8G8B8 && s->format != LF_X1R5G5B5)) return 0;
    if (s->location != kSurfLocationSystem && s->location != kSurfLocationSystemPages) return s->layout_bits & 0xFF;
    const auto* p = static_cast<const uint8_t*>(s->data);
    if (!p) return 0;
    if (s->format == LF_X8R8G8B8) return p[3];
    return (p[1] >> 7) & 1;
}

LayerStatus BltCpuSameSizeCopy(LayerContext* ctx, BltRequest* r) {
    (void)ctx;
    SurfaceObject* s = r->source;
    SurfaceObject* d = r->destination;
    if (!s || !d) return kLayerOk;
    const BltOpRecord rec = MakeRecord(r);
    const LONG* sr = rec.source_rect;
    const LONG* dr = rec.dest_rect;
    if (sr[0] < 0 || sr[1] < 0 || static_cast<ULONG>(sr[0]) >= s->width || static_cast<ULONG>(sr[1]) >= s->height)
        return kLayerOk;
    if (dr[0] < 0 || dr[1] < 0 || static_cast<ULONG>(dr[0]) >= d->width || static_cast<ULONG>(dr[1]) >= d->height)
        return kLayerOk;
    const LONG w = std::min(std::min<LONG>(sr[2], static_cast<LONG>(s->width)) - sr[0],
                            std::min<LONG>(dr[2], static_cast<LONG>(d->width)) - dr[0]);
    const LONG h = std::min(std::min<LONG>(sr[3], static_cast<LONG>(s->height)) - sr[1],
                            std::min<LONG>(dr[3], static_cast<LONG>(d->height)) - dr[1]);
    if (w <= 0 || h <= 0) return kLayerOk;
    const BltSurfaceDesc sd = Describe(s), dd = Describe(d);
    const BltRect a = {sr[0], sr[1], sr[0] + w, sr[1] + h}, b = {dr[0], dr[1], dr[0] + w, dr[1] + h};
    return BltSameFormat(s->format, d->format) ? BltCopyRows(&sd, &a, &dd, &b, nullptr) : BltConvertRows(&sd, &a, &dd, &b, nullptr);
}

ULONG BltCpuVolumeCopy(LayerContext* ctx, void* record) {
    auto* rec = static_cast<BltOpRecord*>(record);
    BltRequest* r = rec ? rec->request : nullptr;
    SurfaceObject* s = r ? r->source : nullptr;
    SurfaceObject* d = r ? r->destination : nullptr;
    if (!s || !d) return kLayerBadArgument;
    const LONG* sr = rec->source_rect;
    const LONG* dr = rec->dest_rect;
    if (sr[4] < 0 || dr[4] < 0 || sr[5] - sr[4] != dr[5] - dr[4]) return kSizesDiffer;
    // The boxes were checked against the surfaces; a slice ends inside its
    // depth here too.
    const ULONG slices = static_cast<ULONG>(sr[5] - sr[4]);
    if (uint64_t{static_cast<ULONG>(sr[4])} + slices > std::max<ULONG>(s->depth, 1) ||
        uint64_t{static_cast<ULONG>(dr[4])} + slices > std::max<ULONG>(d->depth, 1))
        return kLayerBadArgument;
    LayerStatus st = LockSurface(ctx, s, kLockRead);
    if (st != kLayerOk) return st;
    st = LockSurface(ctx, d, kLockWrite);
    if (st != kLayerOk) {
        UnlockSurface(ctx, s);
        return st;
    }
    BltSurfaceDesc sd = Describe(s), dd = Describe(d);
    const BltRect a = {sr[0], sr[1], sr[2], sr[3]}, b = {dr[0], dr[1], dr[2], dr[3]};
    const bool same = BltSameFormat(s->format, d->format);
    const uint64_t s_slice = SliceBytes(s), d_slice = SliceBytes(d);
    st = s->data && d->data ? kLayerOk : kLayerMissingPointer;
    for (ULONG i = 0; i < slices && st == kLayerOk; ++i) {
        sd.data = static_cast<UCHAR*>(s->data) + (uint64_t{static_cast<ULONG>(sr[4])} + i) * s_slice;
        dd.data = static_cast<UCHAR*>(d->data) + (uint64_t{static_cast<ULONG>(dr[4])} + i) * d_slice;
        st = same ? BltCopyRows(&sd, &a, &dd, &b, nullptr) : BltConvertRows(&sd, &a, &dd, &b, nullptr);
    }
    UnlockSurface(ctx, d);
    UnlockSurface(ctx, s);
    return st;
}

LayerStatus BltCopyPath(LayerContext* ctx, BltRequest* r) {
    CtxPrepareEngine(ctx, kPrepareIdle);
    SurfaceObject* s = r->source;
    SurfaceObject* d = r->destination;
    if (!s || !d) return kLayerBadArgument;
    LONG whole[4] = {0, 0, static_cast<LONG>(d->width), static_cast<LONG>(d->height)};
    if (!r->dest_rect) r->dest_rect = whole;
    if (!r->source_rect) r->source_rect = r->dest_rect;
    BltParams local = {};
    if (!r->params) r->params = &local;
    if (!(r->params->operation & kBltOpRop)) {
        r->params->operation |= kBltOpRop;
        r->params->rop = kBltRopSourceCopy;
    }
    const SurfaceManagerRow* row = surf::Row(ctx);
    const LONG* sr = r->source_rect;
    const LONG* dr = r->dest_rect;
    const bool same_size = sr[2] - sr[0] == dr[2] - dr[0] && sr[3] - sr[1] == dr[3] - dr[1];
    if (s->location == kSurfLocationSystem && d->location == kSurfLocationLocal && !same_size && row &&
        CallOp(ctx, row->SmStretchCopy, r) == kLayerOk)
        return kLayerOk;
    const bool same_format = (s->format == d->format && !(s->format & (kLfBlock4Bit | kLfBlock8Bit))) ||
                             (s->format == LF_A8R8G8B8 && d->format == LF_X8R8G8B8);
    LayerStatus st = kSurfNotHandled;
    if (same_format && row &&
        !(!IsTexture(s) && IsTexture(d) && s->location == kSurfLocationSystem && d->location == kSurfLocationNonLocal)) {
        st = CallOp(ctx, row->SmCopySurface, r);
        if (st == kLayerOk && row->SmFormatAlignUnits && !(d->layout_bits & kSurfLayoutWrapOps)) {
            ULONG wl = 0, hl = 0;
            row->SmFormatAlignUnits(ctx, d->format, &wl, &hl);
            if (wl && d->width >= wl && d->height <= hl / 2) {
                d->layout_bits |= kSurfLayoutWrapOps;
                SurfaceOp(ctx, row->SmSurfaceHook16, d);
                d->layout_bits &= ~kSurfLayoutWrapOps;
            }
        }
        if (st != kSurfNotHandled) return st;
    } else if (((s->kind_flags | d->kind_flags) & kSurfKindNotLockable) && row) {
        st = CallOp(ctx, row->SmCopySurface, r);
        if (st != kSurfNotHandled) return st;
    }
    // The CPU copy (also where the generation does not handle the copy).
    return CpuCopyLocked(ctx, r);
}

LayerStatus BltStretchPath(LayerContext* ctx, BltRequest* r) {
    CtxPrepareEngine(ctx, kPrepareIdle);
    SurfaceObject* s = r->source;
    SurfaceObject* d = r->destination;
    if (!s || !d) return kLayerBadArgument;
    const SurfaceManagerRow* row = surf::Row(ctx);
    BltParams local = {};
    if (!r->params) r->params = &local;
    ULONG& op = r->params->operation;
    if (HasSplit(s) && (s->kind_flags2 & 0x2)) {
        if (!(HasSplit(d) && (d->kind_flags2 & 0x2))) return row ? CallOp(ctx, row->SmBltExtra9, r) : kSurfNotHandled;
        if (row) CallOp(ctx, row->SmBltExtra9, r);
        op = (op & ~kBltOpSmOp9) | kBltOpSharedCompanion;
    } else if (HasSplit(d) && (d->kind_flags2 & 0x2)) {
        op |= kBltOpSharedCompanion;
    }
    if (op & (kBltOpPrepare3D | kBltOpPrepare3DKeep)) {
        if (s->kind_flags2 & kSurf2SizeSwapped) {
            SwapSize(s);
            SwapSize(s);
        }
        if (!(s->kind_flags2 & kSurf2EnginePrepared)) {
            CtxPrepareEngine(ctx, kPrepareFlush);
            s->kind_flags2 |= kSurf2EnginePrepared;
        }
        if (op & kBltOpPrepare3D) s->kind_flags2 &= ~kSurf2EnginePrepared;
    }
    if (!(op & kBltOpRop)) {
        op |= kBltOpRop;
        r->params->rop = kBltRopSourceCopy;
    }
    d->layout_bits |= kSurfLayoutStretched;
    const auto in_group = BltInDepthGroup;
    const ULONG sf = s->format, df = d->format;
    bool differ = sf != df;
    if (differ && !(in_group(sf) && in_group(df))) {
        differ = !((sf == LF_A1R5G5B5 && df == LF_X1R5G5B5) || (sf == LF_A4R4G4B4 && df == LF_X4R4G4B4) ||
                   (sf == LF_A8R8G8B8 && df == LF_X8R8G8B8) || (sf == LF_X8R8G8B8 && df == LF_A8R8G8B8) ||
                   (sf == LF_A8B8G8R8 && df == LF_X8B8G8R8));
    }
    if (ctx && ctx->kind == kClientKindOpenGL && (df == LF_D24X8 || df == LF_D24S8)) {
        if (sf != LF_D24X8 && sf != LF_D24S8) return kLayerBadArgument;
        s->format = d->format = LF_A8R8G8B8;
        const ULONG st = row ? CallOp(ctx, row->SmBltVideoFormat, r) : kSurfNotHandled;
        s->format = sf;
        d->format = df;
        return st;
    }
    BltOpRecord rec = MakeRecord(r);
    const bool same_size = rec.source_rect[2] - rec.source_rect[0] == rec.dest_rect[2] - rec.dest_rect[0] &&
                           rec.source_rect[3] - rec.source_rect[1] == rec.dest_rect[3] - rec.dest_rect[1];
    const bool generic = differ || (op & kBltOpSharedCompanion) || !same_size || (op & kBltOpForceStretch) ||
                         (r->params->options & kBltOptForceStretch) || sf == LF_32_2043 || df == LF_32_2043 ||
                         sf == LF_AI44;
    if (generic && row) {
        const ULONG st = CallOp(ctx, row->SmBltVideoFormat, r);
        if (st != kSurfNotHandled) return st;
    }
    if (!generic && row) {
        const ULONG st = CallOp(ctx, row->SmBltEngine, r);
        if (st != kSurfNotHandled) return st;
    }
    // The CPU does what the generation does not: a locked copy through the
    // conversion engine, which scales and converts.
    LayerStatus st = LockSurface(ctx, s, kLockRead);
    if (st != kLayerOk) return st;
    st = LockSurface(ctx, d, kLockWrite);
    if (st != kLayerOk) {
        UnlockSurface(ctx, s);
        return st;
    }
    st = RunDescribed(ctx, s, d, rec);
    UnlockSurface(ctx, d);
    UnlockSurface(ctx, s);
    return st;
}

LayerStatus BltCpuDescriptorPath(LayerContext* ctx, BltRequest* r) {
    SurfaceObject* s = r->source;
    SurfaceObject* d = r->destination;
    if (!s || !d) return kLayerBadArgument;
    LayerStatus st = LockSurface(ctx, d, kLockWrite);
    if (st != kLayerOk) return st;
    st = LockSurface(ctx, s, kLockRead);
    if (st != kLayerOk) {
        UnlockSurface(ctx, d);
        return st;
    }
    const BltOpRecord rec = MakeRecord(r);
    const LayerStatus run = RunDescribed(ctx, s, d, rec);
    UnlockSurface(ctx, d);
    st = UnlockSurface(ctx, s);
    if (st != kLayerOk) return st;
    return run;
}

LayerStatus BltForwardOp46(LayerContext* ctx, BltRequest* r) {
    const SurfaceManagerRow* row = surf::Row(ctx);
    return row ? CallOp(ctx, row->SmBltEngine2, r) : kSurfNotHandled;
}

LayerStatus BltSurface(LayerContext* ctx, BltRequest* request) {
    if (!request || !request->destination) return kLayerBadArgument;
    // The caller's record and its rectangles stay as they are: work on copies.
    BltRequest work = *request;
    BltParams params = {};
    if (work.params) {
        params = *work.params;
        work.params = &params;
    }
    LONG source_rect[6] = {}, dest_rect[6] = {};
    const bool fill = IsFill(&work);
    if (!fill && work.source_rect) {
        std::memcpy(source_rect, work.source_rect, RectBytes(work.source));
        work.source_rect = source_rect;
    }
    if (work.dest_rect) {
        std::memcpy(dest_rect, work.dest_rect, RectBytes(work.destination));
        work.dest_rect = dest_rect;
    }
    BltRequest* r = &work;
    SurfaceObject* s = fill ? nullptr : r->source;
    SurfaceObject* d = r->destination;
    const bool linked = Linked(ctx);
    const SurfaceManagerRow* row = surf::Row(ctx);
    LONG kept_state = 0;
    LayerStatus result = kLayerOk;
    BltRequest saved = {};
    LONG source_box[6] = {}, dest_box[6] = {};
    bool rotated = false;
    ULONG kept_alpha_source = 0;

    if (!CheckBltRects(r)) {
        result = kLayerBadArgument;
        goto epilogue;
    }
    if (linked && s && (r->flags & kBltReqSyncSource) && (s->mp_word & kLinkTracked) && (s->mp_word & kLinkGpu0))
        PullSourceFromPeer(ctx, s);
    if (r->kind == 3 || r->kind == 4) {
        if (linked && s) SyncBltSourceFromPeer(ctx, s, &kept_state);
        result = row ? CallOp(ctx, row->SmBltKind9, r) : kSurfNotHandled;
        goto epilogue;
    }
    if (s) {
        if (!(d->kind_flags & kSurfKindPrimary) && r->kind != 3)
            d->layout_bits = (d->layout_bits & ~kSurfLayoutCopied) | (s->layout_bits & kSurfLayoutCopied);
        d->kind_flags2 |= s->kind_flags2 & kSurf2Shared;
        if ((s->kind_flags2 & kSurf2GuardBand) && r->source_rect) {
            for (int i = 0; i < 4; ++i) r->source_rect[i] += kGuardBand;
        }
        if ((s->kind_flags2 & kSurf2PendingTransfer) && !(d->kind_flags & kSurfKindPrimary)) {
            s->kind_flags2 &= ~kSurf2PendingTransfer;
            d->kind_flags2 |= kSurf2PendingTransfer;
            d->kind_flags &= ~kSurfKindResampled;
        }
        if (s->kind_flags2 & kSurf2SkipTransfers) goto epilogue;
    }
    d->dirty_state &= ~0x8u;
    RotateBltRects(ctx, r, &saved, source_box, dest_box);
    rotated = true;
    if (s) {
        const bool local = s->location == kSurfLocationLocal && d->location == kSurfLocationLocal;
        if ((s->kind_flags & kSurfKindRenderTarget) && local) CtxPrepareEngine(ctx, kPrepareFlush);
        if (row) SurfaceOp(ctx, row->SmSurfaceHook38, s);
    }
    if ((d->layout_bits & kSurfLayoutWrapOps) && row) SurfaceOp(ctx, row->SmSurfaceHook16, d);
    MarkSurfaceBindingsDirty(ctx, d);
    {
        const ULONG op = Op(r);
        const auto prepare_linked = [&]() {
            if (!linked) return;
            Hw3DContext* hw = Hw(ctx);
            if (d->location == kSurfLocationLocal) {
                if (hw && hw->linked_mode) {
                    kept_state = hw->engine_state;
                    CtxSetEngineState(ctx, -1);
                    if (s) {
                        d->mp_word = s->mp_word;
                        d->sync_count = s->sync_count;
                        d->sync_flags = s->sync_flags;
                    }
                }
            } else if (s) {
                SyncBltSourceFromPeer(ctx, s, &kept_state);
            }
        };
        if (op & kBltOpColorFill) {
            if (linked) {
                Hw3DContext* hw = Hw(ctx);
                kept_state = hw ? hw->engine_state : 0;
                CtxSetEngineState(ctx, d->location == kSurfLocationLocal && hw && hw->linked_mode ? -1 : 1);
            }
            // Alpha kept aside: the colour's alpha is kept, a texture gets
            // opaque pixels.
            if (d->kind_flags2 & kSurf2AlphaKept) {
                ULONG c = static_cast<ULONG>(r->fill_color);
                if (d->format == LF_X8R8G8B8) {
                    d->layout_bits = (d->layout_bits & ~0xFFu) | (c >> 24);
                    if (IsTexture(d)) c |= 0xFF000000u;
                } else if (d->format == LF_X1R5G5B5) {
                    d->layout_bits = (d->layout_bits & ~0xFFu) | ((c >> 15) & 1);
                    if (IsTexture(d)) c |= 0x8000u;
                }
                r->fill_color = c;
            }
            result = IsTexture(d) ? FillTextureSurface(ctx, r) : FillSurface(ctx, r);
        } else if (op & kBltOpSmOp9) {
            result = row ? CallOp(ctx, row->SmBltExtra9, r) : kSurfNotHandled;
        } else if ((op & kBltOpUpload) && (r->params->options & kBltOptUploadPath)) {
            prepare_linked();
            result = BltCopyPath(ctx, r);
        } else if (op & (kBltOpSameSizeCopy | kBltOpStretch)) {
            prepare_linked();
            if (s && IsTexture(s) && InVideo(s) && (s->kind_flags2 & kSurf2AlphaKept)) {
                FillSurfaceKeptAlpha(ctx, s);
                kept_alpha_source = 1;
            }
            result = (op & kBltOpSameSizeCopy) ? BltCopyPath(ctx, r) : BltStretchPath(ctx, r);
            if (s && (d->kind_flags2 & kSurf2AlphaKept)) {
                d->layout_bits = (d->layout_bits & ~0xFFu) | (GetSurfaceKeptAlpha(ctx, s) & 0xFF);
                if (IsTexture(d)) FillSurfaceAlphaOpaque(ctx, d);
            }
            if (kept_alpha_source) FillSurfaceAlphaOpaque(ctx, s);
        } else if (op & kBltOpUpload2) {
            prepare_linked();
            result = BltCopyPath(ctx, r);
        } else if (op & kBltOpSmOp5) {
            prepare_linked();
            result = row ? CallOp(ctx, row->SmBltKind9, r) : kSurfNotHandled;
        } else if (op & kBltOpSmOp8) {
            result = row ? CallOp(ctx, row->SmBltExtra8, r) : kSurfNotHandled;
        } else if (op & kBltOpSmOp46) {
            prepare_linked();
            result = BltForwardOp46(ctx, r);
        } else if (op & kBltOpCpuDescriptors) {
            prepare_linked();
            result = BltCpuDescriptorPath(ctx, r);
        } else {
            result = kSurfNotHandled;
        }
        if (InVideo(d) && ((op & kBltOpUpload2) || IsTexture(d))) {
            d->kind_flags |= kSurfKindGpuWritten;
            if (ctx && ctx->kind != kClientKindOpenGL && row && row->SmBltHook47) {
                BltOpRecord rec = MakeRecord(r);
                row->SmBltHook47(ctx, &rec);
            }
        }
    }
    if ((d->layout_bits & kSurfLayoutWrapOps) && row) SurfaceOp(ctx, row->SmSurfaceHook17, d);
    if (rotated) RestoreBltRects(ctx, r, &saved);
    if (d->location != kSurfLocationSystem && d->location != kSurfLocationSystemPages) CtxPrepareEngine(ctx, kPrepareIdle);

epilogue:
    if (linked) {
        Hw3DContext* hw = Hw(ctx);
        if ((r->flags & kBltReqSignalPeer) && hw && hw->linked_mode) {
            CtxPrepareEngine(ctx, kPrepareFlush);
            if (ctx->surface_manager && ctx->surface_manager->adapter_fence) {
                CtxSignalSyncObject(ctx, ctx->surface_manager->adapter_fence);
                if (s) {
                    s->mp_word &= ~kLinkSignalled;
                    s->sync_count = ctx->surface_manager->adapter_fence->fence_value;
                }
            }
            if (hw->linked_mode == 1) {
                CtxSetEngineState(ctx, (hw->frame & 1) ? 1 : 2);
                ++hw->frame;
            }
            Hw3DMarkStateDirty(hw, 2, 0);
        } else if (kept_state) {
            CtxSetEngineState(ctx, kept_state);
        }
    }
    return result;
}
