// Writing one value over a rectangle: the colour fills of BltSurface, the
// alpha rewrites of surfaces whose alpha is kept aside, and the Clear of
// render target, depth and stencil with the clears queued on a split depth
// surface until the next draw that uses it.
#include <algorithm>
#include <cstring>

#include "layer/context/ctx_hw3d.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/surface/converters.h"
#include "layer/surface/format_codes.h"
#include "layer/surface/surface_blt.h"
#include "layer/surface/surface_internal.h"
#include "layer/surface/surface_lock.h"
#include "layer/surface/surface_manager.h"

// One queued clear: list links, a copy of the record and its one rectangle.
struct DeferredClear {
    // The list is a ring: the last entry's next is the head and the head's previous is the last
    // entry. A single entry points to itself.
    DeferredClear* next;
    DeferredClear* previous;
    ULONG uses;  // kept in the list head
    ClearRequest record;
    // The queued record points here, because the caller's rectangle need not outlive the call that
    // queued it.
    LONG rect[4];
};

namespace {

constexpr ULONG kAppQueueClears = 0x100000;
constexpr ULONG kAppClearOwnDepth = 0x100;
constexpr ULONG kRsZEnable = 7, kRsStencilEnable = 52;
constexpr ULONG kLockWrite = 32;
constexpr ULONG kPrepareIdle = 5;

// Both the flag and the companion pointer are required, so callers may use the companion without a
// further check.
bool HasSplit(const SurfaceObject* s) { return s && (s->kind_flags & kSurfKindResampled) && s->companion; }
bool IsLocal(const SurfaceObject* s) { return s->location == kSurfLocationLocal; }

// The CPU fill of a rectangle of a locked surface: each pixel keeps its
// bits outside the mask. 0, or 2 for a format the CPU does not fill.
LayerStatus CpuFillRect(SurfaceObject* s, const LONG* r, ULONG color, ULONG mask) {
    const ULONG bytes = LfBytesPerPixel(s->format);
    if (!s->data || bytes == 0 || bytes > 4 || LfIsBlockCompressed(s->format)) return kSurfNotHandled;
    // The right and bottom edges are exclusive and clipped to the surface. On a 16-pixel-wide
    // surface, a rectangle from -4 to 20 fills x = 0 to 15. An empty rectangle writes nothing and
    // still succeeds.
    const LONG right = std::min<LONG>(r[2], static_cast<LONG>(s->width));
    const LONG bottom = std::min<LONG>(r[3], static_cast<LONG>(s->height));
    auto* base = static_cast<uint8_t*>(s->data);
    for (LONG y = std::max<LONG>(r[1], 0); y < bottom; ++y) {
        uint8_t* row = base + uint64_t{static_cast<ULONG>(y)} * s->pitch_bytes;
        for (LONG x = std::max<LONG>(r[0], 0); x < right; ++x) {
            uint8_t* p = row + uint64_t{static_cast<ULONG>(x)} * bytes;
            // With colour and mask both 0xFF000000, a pixel of 0x12345678 becomes 0xFF345678.
            StorePixel(p, bytes, (LoadPixel(p, bytes) & ~mask) | (color & mask));
        }
    }
    return kLayerOk;
}

// Surface-manager operation 4 on one surface with one colour and mask.
LayerStatus EngineFill(LayerContext* ctx, SurfaceObject* d, const LONG* rect, ULONG color, ULONG mask) {
    const SurfaceManagerRow* row = surf::Row(ctx);
    BltParams params = {kBltOpColorFill, 0, 0, 0};
    BltRequest r = {};
    r.fill_color = color;
    r.write_mask = mask;
    r.destination = d;
    r.dest_rect = const_cast<LONG*>(rect);
    r.params = &params;
    BltOpRecord rec = {};
    rec.request = &r;
    const LONG whole[4] = {0, 0, static_cast<LONG>(d->width), static_cast<LONG>(d->height)};
    // A null rectangle means the whole surface. The record gets real coordinates in either case,
    // and the CPU path below relies on them.
    std::memcpy(rec.dest_rect, rect ? rect : whole, 4 * sizeof(LONG));
    std::memcpy(rec.source_rect, rec.dest_rect, 4 * sizeof(LONG));
    const LayerStatus st = row && row->SmFillRect ? row->SmFillRect(ctx, &rec) : kSurfNotHandled;
    // Only "not handled" leads to the CPU fill. A real failure of the engine goes back to the
    // caller.
    if (st != kSurfNotHandled) return st;
    // The generation does not fill this one: the CPU does, under a lock.
    LayerStatus lock = LockSurface(ctx, d, kLockWrite);
    if (lock != kLayerOk) return lock;
    const LayerStatus fill = CpuFillRect(d, rec.dest_rect, color, mask);
    // The lock is given back whether or not the CPU could fill the format.
    UnlockSurface(ctx, d);
    return fill;
}

// The fill of a surface and of its linked second plane.
LayerStatus FillWithSecond(LayerContext* ctx, SurfaceObject* d, const LONG* rect, ULONG color, ULONG mask) {
    const LayerStatus st = EngineFill(ctx, d, rect, color, mask);
    SurfaceObject* second = d->second_plane;
    if (st == kLayerOk && second) {
        // The second plane is filled as LF_YUY2 and set to LF_UYVY_DD afterwards, even when the
        // fill fails. That format is a fixed value and not a saved one, so the plane is expected
        // to have it beforehand.
        second->format = LF_YUY2;
        const LayerStatus st2 = EngineFill(ctx, second, rect, color, mask);
        second->format = LF_UYVY_DD;
        return st2;
    }
    return st;
}

// The eight top bits of a 32-bit pixel, or the single top bit of a 16-bit one. The callers let
// only these two formats through.
ULONG AlphaMask(ULONG format) { return format == LF_X8R8G8B8 ? 0xFF000000u : 0x8000u; }

LayerStatus FillAlpha(LayerContext* ctx, SurfaceObject* s, ULONG color) {
    const LONG whole[4] = {0, 0, static_cast<LONG>(s->width), static_cast<LONG>(s->height)};
    // Textures take the path that chooses between lock and engine by location, while other
    // surfaces also get their second plane filled. The status of the fill is not passed on.
    if (s->kind_flags & kSurfKindTexture) {
        BltParams params = {kBltOpColorFill, 0, 0, 0};
        BltRequest r = {};
        r.fill_color = color;
        r.write_mask = AlphaMask(s->format);
        r.destination = s;
        r.dest_rect = const_cast<LONG*>(whole);
        r.params = &params;
        FillTextureSurface(ctx, &r);
    } else {
        FillWithSecond(ctx, s, whole, color, AlphaMask(s->format));
    }
    return kLayerOk;
}

void FreeList(DeferredClear* head) {
    if (!head) return;
    DeferredClear* e = head;
    do {
        // Read before the entry is freed. Since the list is a ring, the end is recognised by
        // arriving back at the head's address.
        DeferredClear* next = e->next;
        HostFree(e);
        e = next;
    } while (e != head);
}

}  // namespace

LayerStatus FillSurface(LayerContext* ctx, BltRequest* r) {
    if (!r || !r->destination) return kLayerBadArgument;
    return FillWithSecond(ctx, r->destination, r->dest_rect, static_cast<ULONG>(r->fill_color),
                          static_cast<ULONG>(r->write_mask));
}

LayerStatus FillTextureSurface(LayerContext* ctx, BltRequest* r) {
    if (!r || !r->destination) return kLayerBadArgument;
    SurfaceObject* d = r->destination;
    const LONG whole[4] = {0, 0, static_cast<LONG>(d->width), static_cast<LONG>(d->height)};
    const LONG* rect = r->dest_rect ? r->dest_rect : whole;
    // Surfaces outside local memory are written by the CPU directly; the engine is prepared and
    // used only for local ones.
    if (!IsLocal(d)) {
        // The CPU writes the colour through a lock of the surface's memory.
        const LayerStatus lock = LockSurface(ctx, d, kLockWrite);
        if (lock != kLayerOk) return lock;
        const LayerStatus st = CpuFillRect(d, rect, static_cast<ULONG>(r->fill_color), static_cast<ULONG>(r->write_mask));
        UnlockSurface(ctx, d);
        return st;
    }
    CtxPrepareEngine(ctx, kPrepareIdle);
    return EngineFill(ctx, d, rect, static_cast<ULONG>(r->fill_color), static_cast<ULONG>(r->write_mask));
}

LayerStatus FillSurfaceAlphaOpaque(LayerContext* ctx, SurfaceObject* s) {
    // Other formats have no alpha kept aside, so they count as success without a write.
    if (!s || (s->format != LF_X8R8G8B8 && s->format != LF_X1R5G5B5)) return kLayerOk;
    return FillAlpha(ctx, s, 0xFFFFFFFFu);
}

LayerStatus FillSurfaceKeptAlpha(LayerContext* ctx, SurfaceObject* s) {
    if (!s || (s->format != LF_X8R8G8B8 && s->format != LF_X1R5G5B5)) return kLayerOk;
    const ULONG kept = s->layout_bits & 0xFF;
    // The low byte of layout_bits holds the kept alpha. 0x80 becomes 0x80000000 in the 32-bit
    // format, while the 16-bit one takes only the lowest bit: 0x81 gives 0x8000 and 0x80 gives 0.
    return FillAlpha(ctx, s, s->format == LF_X8R8G8B8 ? kept << 24 : (kept & 1) << 15);
}

ULONG DeferredClearCount(const SurfaceObject* depth) {
    const DeferredClear* head = depth ? surf::BltTail(depth)->deferred_clears : nullptr;
    if (!head) return 0;
    ULONG n = 0;
    const DeferredClear* e = head;
    do {
        ++n;
        e = e->next;
    } while (e != head);
    return n;
}

void FreeDeferredClears(SurfaceObject* depth) {
    if (!depth) return;
    FreeList(surf::BltTail(depth)->deferred_clears);
    surf::BltTail(depth)->deferred_clears = nullptr;
}

LayerStatus QueueDeferredClear(LayerContext* ctx, SurfaceObject* depth, const ClearRequest* request) {
    (void)ctx;
    // A surface that refuses the queue also returns success, so the status does not tell whether
    // an entry was added.
    if (!depth || !request || (depth->kind_flags2 & kSurf2QueueRefused)) return kLayerOk;
    SurfaceBltTail* tail = surf::BltTail(depth);
    if (DeferredClear* head = tail->deferred_clears) {
        // The count starts at 1 with the first entry and is tested before it is raised, so the
        // list can hold kDeferredClearLimit + 1 entries. The next request drops the whole list and
        // marks the surface as refusing.
        if (head->uses++ > kDeferredClearLimit) {
            FreeDeferredClears(depth);
            depth->kind_flags2 |= kSurf2QueueRefused;
            return kLayerOk;
        }
    }
    void* block = nullptr;
    if (HostAllocTagged(sizeof(DeferredClear), kTagLayer, &block) != kLayerOk || !block) return kLayerOutOfMemory;
    auto* e = static_cast<DeferredClear*>(block);
    std::memset(e, 0, sizeof(*e));
    e->record = *request;
    if (request->rects) std::memcpy(e->rect, request->rects, sizeof(e->rect));
    // The copied record still points to the caller's rectangle, so it is turned to the entry's own
    // copy. Null stays null and goes with a count of 0.
    e->record.rects = request->rects ? e->rect : nullptr;
    e->record.rect_count = request->rects ? 1 : 0;
    if (DeferredClear* head = tail->deferred_clears) {
        e->uses = 0;
        // Inserting in front of the head of a ring appends at the end, so the clears are later
        // replayed oldest first.
        e->previous = head->previous;
        e->next = head;
        head->previous->next = e;
        head->previous = e;
    } else {
        e->next = e->previous = e;
        e->uses = 1;
        tail->deferred_clears = e;
    }
    return kLayerOk;
}

// Splits the request: depth and stencil may go to the queue, and what remains is cleared at once.
// The caller's flags are changed in the process. Later steps still run after a failure, and the
// first failure is returned.
LayerStatus ClearSurfaces(LayerContext* ctx, ClearRequest* r) {
    if (!r) return kLayerBadArgument;
    LayerStatus first_failure = kLayerOk;
    SurfaceObject* depth = r->depth_surface;
    bool marked = false;
    if ((surf::AppFlags(ctx) & kAppQueueClears) && (r->flags & kClearQueueable) &&
        (r->flags & (kClearDepth | kClearStencil)) && HasSplit(depth)) {
        ClearRequest copy = *r;
        // The queueable bit is not kept, so at replay ClearSurfaces carries the entry out instead
        // of queueing it again.
        copy.flags &= kClearDepth | kClearStencil;
        LayerStatus q = QueueDeferredClear(ctx, depth, &copy);
        // Queued on both halves of the split surface, because only the next draw decides which
        // half's list is used.
        if (q == kLayerOk) q = QueueDeferredClear(ctx, depth->companion, &copy);
        if (q != kLayerOk) first_failure = q;
        r->flags &= ~(kClearDepth | kClearStencil);
        // While this bit is set, ApplyDeferredDepthClears returns at once, so the clear below
        // cannot set off the replay of what was just queued.
        depth->kind_flags2 |= kSurf2ClearApplying;
        marked = true;
    }
    r->flags &= ~kClearQueueable;
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    if (hw && hw->linked_mode) {
        // In linked mode the surfaces are resolved before the clear, and only those the remaining
        // flags still touch.
        if ((r->flags & kClearTarget) && ClearRenderTarget(r)) CtxResolveSurface(ctx, ClearRenderTarget(r));
        if ((r->flags & (kClearDepth | kClearStencil)) && depth) CtxResolveSurface(ctx, depth);
    }
    const SurfaceManagerRow* row = surf::Row(ctx);
    if (r->flags & (kClearTarget | kClearDepth | kClearStencil | kClearAux)) {
        const LayerStatus st = row && row->SmClear ? row->SmClear(ctx, r) : kSurfNotHandled;
        if (st != kLayerOk && first_failure == kLayerOk) first_failure = st;
    }
    if (marked) depth->kind_flags2 &= ~kSurf2ClearApplying;
    return first_failure;
}

LayerStatus ApplyDeferredDepthClears(LayerContext* ctx) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    if (!hw) return kLayerOk;
    // A draw with neither depth nor stencil enabled does not use the surface, so the queue stays
    // for a later one.
    if (!hw->render_state[kRsZEnable] && !hw->render_state[kRsStencilEnable]) return kLayerOk;
    SurfaceObject* depth = hw->depth;
    SurfaceObject* target = hw->render_target[0];
    if (!depth || (depth->kind_flags2 & kSurf2ClearApplying)) return kLayerOk;
    SurfaceObject* holder = depth;
    // The companion's list is used when the render target is split too, bit 0 of its kind_flags2
    // is clear and the application flag does not demand the surface's own list. The list not
    // chosen is left alone.
    if (!(surf::AppFlags(ctx) & kAppClearOwnDepth) && target && HasSplit(target) && !(target->kind_flags2 & 1) &&
        depth->companion)
        holder = depth->companion;
    DeferredClear* head = surf::BltTail(holder)->deferred_clears;
    if (!head) return kLayerOk;
    // The clear covers what the draw will use: the smaller of the depth
    // surface and the render target.
    const ULONG width = depth->width, height = depth->height, units = depth->tiles_per_row;
    if (target) {
        // The depth surface is shrunk in place for the replay. A 1024x768 depth surface with a
        // 640x480 target clears 640x480. With an aligned width of 640 at 32 bits, a row is 2560
        // bytes, or 40 units of 64.
        depth->width = std::min(depth->width, target->width);
        depth->height = std::min(depth->height, target->height);
        constexpr ULONG kPitchAlign = 64;
        const uint64_t row = uint64_t{std::min(target->aligned_width, depth->aligned_width)} * depth->bits_per_pixel / 8;
        depth->tiles_per_row = static_cast<ULONG>(surf::RoundUp(row, kPitchAlign) / kPitchAlign);
    }
    // The list is detached before the replay, so a nested call finds it empty and cannot walk
    // entries that are being freed here.
    surf::BltTail(holder)->deferred_clears = nullptr;
    LayerStatus first_failure = kLayerOk;
    DeferredClear* e = head;
    do {
        DeferredClear* next = e->next;
        e->record.rects = e->record.rects ? e->rect : nullptr;
        const LayerStatus st = ClearSurfaces(ctx, &e->record);
        if (st != kLayerOk && first_failure == kLayerOk) first_failure = st;
        HostFree(e);
        e = next;
    } while (e != head);
    // The shrunken sizes were only for the replay; the surface gets its real ones back even if a
    // clear failed.
    depth->width = width;
    depth->height = height;
    depth->tiles_per_row = units;
    return first_failure;
}
