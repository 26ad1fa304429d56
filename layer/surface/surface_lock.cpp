// Counted locks and data pointers of surfaces, mapped views, replication,
// the deferred-free list, the scratch ring, and the application's locks.
#include "layer/surface/surface_lock.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/core/host_requests.h"
#include "layer/core/mem_alloc.h"
#include "layer/hal/adapter_record.h"
#include "layer/hal/hw_ops.h"
#include "layer/surface/format_codes.h"
#include "layer/surface/surface_internal.h"
#include "layer/surface/surface_manager.h"
#include "layer/surface/surface_object.h"
#include "layer/surface/surface_place.h"
#include "layer/video/byte_pairs.h"

namespace {

constexpr ULONG kLockFlagAperture = 0x10000;
constexpr ULONG kLockNoFlushA = 0x1000;
constexpr ULONG kLockNoFlushB = 0x2000;
constexpr ULONG kStateUseShadow = 0x20;
// Set while a resolve is owed to the surface. RunPendingSurfaceResolve clears it, so one setting
// leads to one flush.
constexpr ULONG kSyncPendingResolve = 1u << 21;
constexpr ULONG kCtxFlagViews = 0x400000;
constexpr ULONG kFlag2PendingSwap = 1u << 3;
constexpr ULONG kFlag2Resolved = 1u << 1;
constexpr ULONG kFlag2LockedForApp = 1u << 2;
// The ring record is allocated and freed under this same type number; the two requests must agree
// on it.
constexpr ULONG kTypedBlockScratchRing = 15;
// Three bits of mp_word tested as a group. LockSurfaceForApp clears them together once it has
// synchronised the surface.
constexpr ULONG kMpOtherWrote = (1u << 16) | (1u << 18) | (1u << 20);

}  // namespace

// ---- counted locks ----

ULONG SurfaceSubResourceWord(const SurfaceObject* s) {
    // Packs the face into bits 0-3, the level count into 4-11, the level index into 12-19 and the
    // depth into 20-27; larger values are cut by the masks. Face 2, 5 levels, level 1, depth 1
    // gives 0x2 | 0x50 | 0x1000 | 0x100000 = 0x101052.
    ULONG w = (s->face & 0xF) | ((s->level_count & 0xFF) << 4) | ((s->level_index & 0xFF) << 12) |
              ((s->depth & 0xFF) << 20);
    // Kind bit 20 wins over bit 19, so at most one of word bits 28 and 29 is set.
    if (s->kind_flags & (1u << 20)) w |= 1u << 28;
    else if (s->kind_flags & (1u << 19)) w |= 1u << 29;
    return w;
}

// The host is asked just for the first lock; a nested lock raises the count, keeps the pointer,
// and its flags have no effect. A surface without an allocation handle is counted too, and its
// data pointer is left as it is.
LayerStatus LockSurface(LayerContext* ctx, SurfaceObject* s, ULONG flags) {
    if (!s) return kLayerBadArgument;
    if (s->lock_count == 0 && s->allocation_handle) {
        if (s->kind_flags2 & kSurfFlag2Tileable) flags |= kLockFlagAperture;
        // Commands recorded so far are flushed before the host lock, unless the caller sets either
        // no-flush bit. Nested locks do not come here and so never flush.
        if (!(flags & (kLockNoFlushA | kLockNoFlushB))) FlushCmdBuffer(ctx);
        ULONG handle = s->allocation_handle;
        void* data = nullptr;
        // The handle is passed by address because the host may hand back another one, stored
        // below. On failure the count is not raised, so the caller must not unlock.
        if (HostLockAllocation(ctx, &handle, &data, flags, SurfaceSubResourceWord(s)) != 0 || !data) {
            s->data = nullptr;
            return kLayerOutOfMemory;
        }
        s->allocation_handle = handle;
        // The surface's own level starts level_offset bytes into the locked memory, so data points
        // at this level and not at the start of the allocation.
        s->data = static_cast<uint8_t*>(data) + s->level_offset;
    }
    ++s->lock_count;
    return kLayerOk;
}

// The last unlock goes to the host and clears the data pointer. If the host refuses, the count
// stays at 1 and the pointer stays valid in the record, so the unlock can be repeated. An unlock
// at count 0 changes nothing and succeeds.
LayerStatus UnlockSurface(LayerContext* ctx, SurfaceObject* s) {
    if (!s) return kLayerBadArgument;
    if (s->lock_count == 1 && s->allocation_handle) {
        if (HostUnlockAllocation(ctx, s->allocation_handle) != 0) return kLayerOutOfMemory;
        s->data = nullptr;
    }
    if (s->lock_count > 0) --s->lock_count;
    return kLayerOk;
}

LayerStatus UnlockSurfaceData(LayerContext* ctx, SurfaceObject* s) { return UnlockSurface(ctx, s); }

// Succeeds even when the surface has no memory mapped; the pointer given back is then null, so
// callers must test it as well as the status. No lock is taken here.
LayerStatus GetSurfaceDataPointer(LayerContext*, SurfaceObject* s, void** out) {
    if (!s || !out) return kLayerBadArgument;
    // This adapter has no shadow mode: only a surface asking for its shadow
    // copy (state bit 5) reads through it.
    SurfaceShadowRecord* shadow = s->shadow_record;
    if ((s->dirty_state & kStateUseShadow) && shadow && shadow->shadow_copy) {
        *out = shadow->shadow_copy;
        return kLayerOk;
    }
    *out = s->data;
    return kLayerOk;
}

// When this succeeds the lock is still held, and the caller pairs it with UnlockSurfaceData. The
// pointer may be the shadow copy and not the locked memory.
LayerStatus LockSurfaceData(LayerContext* ctx, SurfaceObject* s, void** out) {
    const LayerStatus st = LockSurface(ctx, s, kSurfLockReadOnly);
    if (st != kLayerOk) return st;
    return GetSurfaceDataPointer(ctx, s, out);
}

// `probe` is a byte offset, not a pixel index. The caller must already hold a lock, since the last
// unlock of a surface with an allocation clears its data pointer. Pixels of 1 or 2 bytes come back
// in the low bits with the rest zero.
ULONG ReadSurfacePixel(LayerContext*, SurfaceObject* s, ULONG probe) {
    if (!s || !s->data) return 0xFFFFFFFFu;
    const ULONG bytes = s->bits_per_pixel / 8;
    // The sum is formed in 64 bits: with a probe of 0xFFFFFFFF and 4 bytes a 32-bit sum would wrap
    // to 3 and pass the test.
    if ((bytes != 1 && bytes != 2 && bytes != 4) || uint64_t{probe} + bytes > s->size_bytes) return 0xFFFFFFFFu;
    const auto* p = static_cast<const uint8_t*>(s->data) + probe;
    ULONG v = 0;
    std::memcpy(&v, p, bytes);
    return v;
}

LayerStatus SurfaceRowBytes(LayerContext* ctx, SurfaceObject*, ULONG rows, ULONG width, ULONG format, ULONG* out) {
    if (!out) return kLayerBadArgument;
    ULONG wu = 1;
    // Without a manager row the unit stays 1 and the width is used unrounded. A product that does
    // not fit 32 bits is reported as 0xFFFFFFFF instead of being wrapped.
    if (const SurfaceManagerRow* row = surf::Row(ctx)) row->SmFormatAlignUnits(ctx, format, &wu, nullptr);
    const uint64_t v = uint64_t{rows} * surf::RoundUp(width, wu);
    *out = surf::Fits32(v) ? static_cast<ULONG>(v) : 0xFFFFFFFFu;
    return kLayerOk;
}

// ---- the auxiliary copy ----

LayerStatus SaveSurfaceAuxBlock(LayerContext*, SurfaceObject* s, SurfaceObject** out) {
    if (!s || !out) return kLayerBadArgument;
    void* block = nullptr;
    // The new block is obtained before the old one is released, so a failed allocation leaves the
    // earlier copy in place.
    if (HostAllocTagged(sizeof(SurfaceObject), kTagSurface, &block) != kLayerOk || !block) return kLayerBadArgument;
    if (s->aux_block) HostFree(s->aux_block);
    CopySurfaceObject(static_cast<SurfaceObject*>(block), s);
    // Despite its name this field serves as a mark: saving, freeing and resetting set it to 0,
    // MarkSurfaceAuxBlock sets it to 1, and no byte size is stored in it here.
    s->aux_block_size = 0;
    s->aux_block = static_cast<SurfaceObject*>(block);
    *out = s->aux_block;
    return kLayerOk;
}
void FreeSurfaceAuxBlock(LayerContext*, SurfaceObject* s) {
    if (!s) return;
    if (s->aux_block) HostFree(s->aux_block);
    s->aux_block = nullptr;
    s->aux_block_size = 0;
}
void MarkSurfaceAuxBlock(LayerContext*, SurfaceObject* s) {
    if (s) s->aux_block_size = 1;
}
void ResetSurfaceAuxBlock(LayerContext*, SurfaceObject* s) {
    if (s) s->aux_block_size = 0;
}
ULONG HasSurfaceAuxBlock(LayerContext*, const SurfaceObject* s) { return s && s->aux_block ? 1 : 0; }
void ClearSurfaceBusyFlag(LayerContext*, SurfaceObject* s) {
    if (s) s->dirty_state &= ~kSurfStateBusy;
}
void GetSurfaceStaticRecord(void** out) {
    // One zero-initialised record for the whole process; callers all receive the same pointer, and
    // no lock protects the contents.
    static ULONG record[16];
    if (out) *out = record;
}
ULONG CallSurfaceManagerSlot40(LayerContext* ctx, const ULONG* request) {
    const SurfaceManagerRow* row = surf::Row(ctx);
    return row ? row->SmDrawHook(ctx, request) : 0;
}
ULONG CallSurfaceManagerSlot49(LayerContext* ctx, SurfaceObject* s, ULONG flags) {
    const SurfaceManagerRow* row = surf::Row(ctx);
    return row ? row->SmLockHook(ctx, s, flags) : 0;
}

namespace {

// Does nothing outside linked mode or without a manager row, so callers need not test for either.
void SyncLinked(LayerContext* ctx, SurfaceObject* s) {
    const SurfaceManagerRow* row = surf::Row(ctx);
    if (row && surf::LinkedMode(ctx)) row->SmSyncLinkedCopy(ctx, s, 1u << 17);
}

ULONG FrameCount(LayerContext* ctx) { return ctx && ctx->current_3d ? ctx->current_3d->frame : 0; }

}  // namespace

// Applies to surfaces in local memory with a use outstanding. The linked copy is synchronised at
// most once per frame, by comparing the stored frame number; the pending resolve is checked on
// each call, because it can be raised in the middle of a frame.
void SyncSurfaceForDraw(LayerContext* ctx, SurfaceObject* s) {
    if (!s || s->location != kSurfLocationLocal || !s->use_count) return;
    const ULONG frame = FrameCount(ctx);
    if (s->last_sync_frame != frame) {
        s->last_sync_frame = frame;
        SyncLinked(ctx, s);
    }
    RunPendingSurfaceResolve(ctx, s);
}

void RunPendingSurfaceResolve(LayerContext* ctx, SurfaceObject* s) {
    if (!s || !(s->sync_flags & kSyncPendingResolve)) return;
    CmdBufFlushOnCount(ctx, s->sync_count);
    s->sync_flags &= ~kSyncPendingResolve;
}

// ---- mapped views ----

namespace {

// Returns a reference to the head of the list so that callers can relink it in place. Without a
// surface manager it refers to a shared null, which reads as an empty list; nothing may be stored
// through that one, which is why AddMappedView checks for the manager first.
MappedView*& Views(LayerContext* ctx) {
    static MappedView* none = nullptr;
    SurfaceManager* sm = ctx ? ctx->surface_manager : nullptr;
    return sm ? reinterpret_cast<MappedView*&>(sm->views) : none;
}

}  // namespace

MappedView* FindMappedView(LayerContext* ctx, uint64_t base) {
    for (MappedView* v = Views(ctx); v; v = v->next)
        if (v->base == base) return v;
    return nullptr;
}
MappedView* FindOwnerView(LayerContext* ctx, ULONG owner) {
    for (MappedView* v = Views(ctx); v; v = v->next)
        if (!v->in_use && v->owner_id == owner) return v;
    return nullptr;
}
// A view is identified by offset and owner together: two owners mapping the same offset have
// separate views, as each gets its own address.
MappedView* FindViewAt(LayerContext* ctx, ULONG offset, ULONG owner) {
    for (MappedView* v = Views(ctx); v; v = v->next)
        if (v->video_offset == offset && v->owner_id == owner) return v;
    return nullptr;
}
// The list holds one record per base address. kSurfViewExists means the listed record gained a
// reference and the one passed in was not linked, so it still belongs to the caller.
LayerStatus AddMappedView(LayerContext* ctx, MappedView* view) {
    if (!view || !ctx || !ctx->surface_manager) return kLayerBadArgument;
    if (MappedView* same = FindMappedView(ctx, view->base)) {
        ++same->ref_count;
        return kSurfViewExists;
    }
    view->ref_count = 1;
    view->next = Views(ctx);
    Views(ctx) = view;
    return kLayerOk;
}
// kSurfViewExists means other references remain and the record must be kept. kLayerOk means it is
// off the list and the caller may free it.
LayerStatus RemoveMappedView(LayerContext* ctx, MappedView* view) {
    if (!view) return kLayerBadArgument;
    if (view->ref_count > 1) {
        --view->ref_count;
        return kSurfViewExists;
    }
    for (MappedView** p = &Views(ctx); *p; p = &(*p)->next) {
        if (*p == view) {
            *p = view->next;
            break;
        }
    }
    return kLayerOk;
}
void ReleaseOwnerViews(LayerContext* ctx, ULONG owner, ULONG_PTR data) {
    // The walk holds the address of the link and not the node, so the head needs no special case.
    // After a removal the link already names the next view and must not be advanced. Views with
    // more than one reference stay.
    for (MappedView** p = &Views(ctx); *p;) {
        MappedView* v = *p;
        if (v->owner_id == owner && v->ref_count <= 1) {
            HostReleaseRecord r = {data, v->base, v->size, 0};
            HostReleaseAddress(ctx, &r);
            *p = v->next;
            HostFree(v);
        } else {
            p = &v->next;
        }
    }
}

namespace {

// The view of (owner, the surface's offset), with one more reference, or a
// new one over `address` and `size`: null when the host refuses.
MappedView* GetOrCreateView(LayerContext* ctx, SurfaceObject* s, uint64_t address, uint64_t size) {
    const ULONG owner = HostGetOwnerId();
    if (MappedView* v = FindViewAt(ctx, s->video_offset, owner)) {
        ++v->ref_count;
        return v;
    }
    // The host request takes a 32-bit address and size, so larger values are refused here instead
    // of being truncated by the casts.
    if (!surf::Fits32(address) || !surf::Fits32(size)) return nullptr;
    void* block = nullptr;
    if (HostAllocTagged(sizeof(MappedView), kTagSurface, &block) != kLayerOk || !block) return nullptr;
    auto* v = static_cast<MappedView*>(block);
    // The address field goes in as all ones and is read back as the view's base after the call.
    HostShareViewIn in = {~uint64_t{0}, static_cast<ULONG>(address), static_cast<ULONG>(size), 0};
    if (HostTranslateAddress(ctx, &in) != kLayerOk) {
        HostFree(v);
        return nullptr;
    }
    v->base = in.address;
    v->video_offset = s->video_offset;
    v->size = static_cast<ULONG>(size);
    v->owner_id = owner;
    s->allocation_block.word |= 1;
    // The host may return a base that is already listed. The listed view has then gained the
    // reference, and the new record is freed and the listed one returned in its place.
    if (AddMappedView(ctx, v) == kSurfViewExists) {
        HostFree(v);
        return FindMappedView(ctx, in.address);
    }
    return v;
}

}  // namespace

// Gives the address at which a client sees the surface. The default is the surface's own data
// pointer; a local surface may get an address inside a given view, or a view of its own.
// EndSurfaceMapping takes back the use counted here.
LayerStatus MapSurfaceView(LayerContext* ctx, SurfaceObject* s, void** out, uint64_t view_address) {
    if (!s || !out) return kLayerBadArgument;
    MarkSurfaceBindingsDirty(ctx, s);
    ++s->use_count;
    *out = s->data;
    const SurfaceManager* sm = ctx ? ctx->surface_manager : nullptr;
    const uint64_t base = sm ? sm->view_window.base : 0;
    // The context's window start in the adapter's view space.
    const uint64_t window = sm ? sm->view_window.stride * sm->view_window.index : 0;
    // Zero asks for no view and all ones asks for a new one; other values name the base of an
    // existing view.
    const bool given = view_address && view_address != ~uint64_t{0};
    const bool local = s->location == kSurfLocationLocal;
    // Offsets are compared in the views' space, which starts at `base`. With base 0, a view of
    // 0x1000 bytes and a surface of 0x1000 bytes at 0x800, the end is 0x1800, beyond the view, so
    // the surface needs its own.
    const uint64_t end = uint64_t{s->size_bytes} + s->video_offset;
    MappedView* found = given ? FindMappedView(ctx, view_address) : nullptr;
    // A view that ends before the surface does: a view of the surface's own.
    if (found && local && found->size + base < end) {
        if (s->video_offset < base) {
            *out = nullptr;
            return kLayerBadArgument;
        }
        // Adds 4096 bytes of slack and rounds up to a multiple of 64: a size of 100 becomes 4259,
        // then 4224.
        const uint64_t size = (uint64_t{s->size_bytes} + 4159) & ~uint64_t{63};
        MappedView* v = GetOrCreateView(ctx, s, window + s->video_offset - base, size);
        *out = v ? reinterpret_cast<void*>(static_cast<uintptr_t>(v->base)) : nullptr;
        return v ? kLayerOk : kLayerBadArgument;
    }
    // Non-local surfaces and OpenGL clients keep the data pointer stored at the top, even if a
    // view address was passed.
    if (!local || (ctx && ctx->kind == kClientKindOpenGL)) return kLayerOk;
    if (view_address == ~uint64_t{0} && ctx && (ctx->flags & kCtxFlagViews)) {
        const uint64_t aperture = sm ? sm->view_window.aperture_offset : 0;
        // The sum is compared with `base` before the subtraction, which would otherwise wrap to a
        // huge address.
        MappedView* v = s->video_offset + window + aperture >= base
                            ? GetOrCreateView(ctx, s, window + aperture + s->video_offset - base, s->size_bytes)
                            : nullptr;
        *out = v ? reinterpret_cast<void*>(static_cast<uintptr_t>(v->base)) : nullptr;
        return v ? kLayerOk : kLayerBadArgument;
    }
    if (given) {
        // The surface's place in the view: its offset from the views'
        // start (and, on generation 5, from the aperture's); one outside
        // the view gives no address.
        const uint64_t less = base + (sm && sm->view_window.aperture_counted ? sm->view_window.aperture_start : 0);
        // The first comparison keeps the subtraction from wrapping. With `less` 0x1000, an offset
        // of 0x1800 and a view of 0x1000 bytes at 0x70000000, the surface lies 0x800 into the view
        // and the result is 0x70000800.
        const bool inside = found && s->video_offset >= less && s->video_offset - less < found->size;
        *out = inside ? reinterpret_cast<void*>(static_cast<uintptr_t>(found->base + (s->video_offset - less)))
                      : nullptr;
        return inside ? kLayerOk : kLayerBadArgument;
    }
    // Reached by a local surface when no view address was given, or when a new view was asked for
    // in a context without the views flag. The result is the data pointer.
    return kLayerOk;
}

// Counterpart of MapSurfaceView. The use count stops at 0. The view is found again by offset and
// owner, loses one reference, and its record is freed when that was the last.
void EndSurfaceMapping(LayerContext* ctx, SurfaceObject* s) {
    if (!s) return;
    if (s->use_count) --s->use_count;
    if (s->location == kSurfLocationLocal) SyncLinked(ctx, s);
    if (ctx && (ctx->flags & kCtxFlagViews)) {
        if (MappedView* v = FindViewAt(ctx, s->video_offset, HostGetOwnerId())) {
            if (RemoveMappedView(ctx, v) == kLayerOk) HostFree(v);
        }
    }
}

// ---- replication ----

LayerStatus ReplicateSurfaceBlock(LayerContext* ctx, SurfaceObject* s, ULONG count, ULONG bytes, ULONG offset) {
    // Fills the surface's replica with `count` copies of one block of `bytes` taken at `offset`.
    // With count 4 and 16 bytes the replica is 64 bytes long and copy i starts at i * 16.
    if (!s) return kLayerBadArgument;
    const uint64_t total = uint64_t{count} * bytes;
    // The total must fit 32 bits because it becomes the width of the replica. The source has to
    // hold just one block, so the range check uses `bytes` and not the total.
    if (count == 0 || bytes == 0 || !surf::Fits32(total) || uint64_t{offset} + bytes > s->size_bytes)
        return kLayerBadArgument;
    CtxWaitIdle(ctx, nullptr);
    SurfaceShadowRecord* rec = s->shadow_record;
    ULONG* words = rec ? rec->word : nullptr;  // 7 count, 8 offset, 9 dwords of the shadow record
    // A replica made with the same count, size and offset is reused; the contents are not
    // compared. The size is kept in dwords, so one that is not a multiple of 4 never matches: 10
    // is stored as 2, which reads back as 8, and the copy is made again.
    if (words && s->replica_surface && words[7] == count && words[9] * 4 == bytes && words[8] == offset)
        return kLayerOk;
    SurfaceObject* c = s->replica_surface;
    // The replica must have exactly the total size, so one of another size is released and the
    // pointer cleared before a new one is placed. The stream-buffer state is marked dirty because
    // it may still refer to the old surface.
    if (c && c->size_bytes != total) {
        SurfaceRelease r = {c, kSurfReleaseChain, 0, 0};
        FreeSurface(ctx, &r);
        c = s->replica_surface = nullptr;
        if (ctx && ctx->current_3d) Hw3DMarkStateDirty(ctx->current_3d, kDirtyIdStreamBuffer, 0);
    }
    if (!c) {
        SurfacePlaceDesc d = {};
        d.location = s->location;
        d.width = static_cast<ULONG>(total);
        d.height = 1;
        d.format = LF_P8;  // byte elements: the width is the byte count
        // A replica of a vertex surface takes over just the vertex bit; for other surfaces the
        // kind flags are copied whole.
        d.kind = s->kind_flags & kSurfKindVertex ? kSurfKindVertex : s->kind_flags;
        d.flags2 = s->kind_flags2 & ((1u << 19) | (1u << 21));
        d.pixel_format = s->rect_block;
        d.out = &c;
        if (PlaceSurface(ctx, &d) != kLayerOk || !c) return kLayerOutOfMemory;
        s->replica_surface = c;
    }
    // The block goes through a host buffer so that the source is read once, however many copies
    // are written.
    void* buffer = nullptr;
    if (HostAllocTagged(bytes, kTagLayer, &buffer) != kLayerOk || !buffer) return kLayerOutOfMemory;
    LayerStatus st = LockSurface(ctx, s, kSurfLockReadOnly);
    if (st == kLayerOk) {
        // Each unlock sits inside the branch where its own lock succeeded, so a failure on the
        // replica still releases the source and neither count is lowered without a matching lock.
        st = LockSurface(ctx, c, kSurfLockWriteOnly);
        if (st == kLayerOk) {
            // A lock without memory behind it, or a companion smaller than
            // the copies, copies nothing: a failure, not a recorded replica.
            if (s->data && c->data && c->size_bytes >= total) {
                std::memcpy(buffer, static_cast<uint8_t*>(s->data) + offset, bytes);
                for (ULONG i = 0; i < count; ++i) std::memcpy(static_cast<uint8_t*>(c->data) + uint64_t{i} * bytes, buffer, bytes);
            } else {
                st = kLayerFailed;
            }
            UnlockSurface(ctx, c);
        }
        UnlockSurface(ctx, s);
    }
    HostFree(buffer);
    if (st != kLayerOk) return st;
    // Recorded after the copy has succeeded. Writing these words earlier would let the next
    // identical call return at once with a replica that was never filled.
    if (words) {
        words[7] = count;
        words[8] = offset;
        words[9] = bytes / 4;
    }
    MarkSurfaceBindingsDirty(ctx, c);
    return kLayerOk;
}

// ---- the deferred-free list ----

namespace {

// Process-wide: devices of several threads queue and flush at once.
struct DeferredList {
    std::mutex lock;
    SurfaceObject* head = nullptr;
    SurfaceObject* tail = nullptr;
};
DeferredList& Deferred() {
    // Released with the library: a driver the runtime unloads leaves nothing.
    static DeferredList list;
    return list;
}

}  // namespace

// Appends at the tail, so surfaces are later freed in the order queued. The deferred_queued mark
// makes a second request for the same surface a successful no-op; linking it twice would corrupt
// the list, which runs through the surfaces themselves.
LayerStatus QueueSurfaceDeferredFree(LayerContext* ctx, SurfaceObject* s) {
    if (!ctx || !ctx->surface_manager) return kLayerBadArgument;
    if (!s || s->deferred_queued) return kLayerOk;
    DeferredList& l = Deferred();
    std::lock_guard<std::mutex> guard(l.lock);
    s->deferred_next = nullptr;
    s->deferred_queued = 1;
    if (l.tail) l.tail->deferred_next = s;
    else l.head = s;
    l.tail = s;
    return kLayerOk;
}

// Takes the calling owner's surfaces off the shared list under the lock, in order, then frees
// them. Other owners' entries stay. With A and C of this owner and B of another in A, B, C, the
// private list becomes A, C and B is left as both head and tail.
LayerStatus FlushDeferredSurfaceFrees(LayerContext* ctx) {
    const uint64_t owner = HostGetOwnerId();
    SurfaceObject* mine = nullptr;
    SurfaceObject** mine_tail = &mine;
    {
        DeferredList& l = Deferred();
        std::lock_guard<std::mutex> guard(l.lock);
        SurfaceObject* prev = nullptr;
        for (SurfaceObject* s = l.head; s;) {
            SurfaceObject* next = s->deferred_next;
            if (s->owner_id == owner) {
                if (prev) prev->deferred_next = next;
                else l.head = next;
                // When the tail is taken, the last surface kept becomes the tail, or null if none
                // was kept; QueueSurfaceDeferredFree relies on a null tail to mean an empty list.
                if (l.tail == s) l.tail = prev;
                s->deferred_next = nullptr;
                *mine_tail = s;
                mine_tail = &s->deferred_next;
            } else {
                prev = s;
            }
            s = next;
        }
    }
    // Freed outside the lock: a free may queue again.
    for (SurfaceObject* s = mine; s;) {
        // Read before the free, after which the surface must not be touched. The mark is cleared
        // first so that the surface can be queued again while it is being freed.
        SurfaceObject* next = s->deferred_next;
        s->deferred_queued = 0;
        SurfaceRelease r = {s, kSurfReleaseChain, 0, 0};
        FreeSurface(ctx, &r);
        s = next;
    }
    return kLayerBadArgument;
}

ULONG DeferredSurfaceFreeCount() {
    DeferredList& l = Deferred();
    std::lock_guard<std::mutex> guard(l.lock);
    ULONG n = 0;
    for (SurfaceObject* s = l.head; s; s = s->deferred_next) ++n;
    return n;
}

// ---- the scratch ring ----

namespace {

// One ring serves the whole process. The public scratch functions take this lock; RetireLocked and
// ReleaseRing do not, so their callers must hold it.
struct ScratchState {
    std::mutex lock;
    ScratchRing* ring = nullptr;
};
ScratchState& Scratch() {
    static ScratchState state;
    return state;
}

// The system-memory record lies inside the ring, so that memory has to be released before the
// ring's own block. The free request gets the address of this function's local pointer, so a
// caller that has published the ring must clear its own.
void ReleaseRing(LayerContext* ctx, ScratchRing* r) {
    for (SyncObject*& o : r->sync_objects) {
        if (o) CtxDestroySyncObject(ctx, o);
        o = nullptr;
    }
    SysMemFree(ctx, reinterpret_cast<SysMemBlock*>(r->memory_block));
    TypedBlockFree f = {kTypedBlockScratchRing, reinterpret_cast<void**>(&r)};
    CtxFreeTypedBlock(ctx, &f);
}

ULONG Next(LONG i) { return static_cast<ULONG>((i + 1) % static_cast<LONG>(kScratchBlocks)); }

// Retires finished blocks from the oldest (lock held). With `wait`, the
// oldest block is waited for, bounded by the sync object's wait.
LayerStatus RetireLocked(LayerContext* ctx, ScratchRing* r, bool wait) {
    // `oldest` and `current` are both -1 when the ring is empty and otherwise bound the blocks in
    // use, wrapping at kScratchBlocks. The loop stops at the first unfinished block, so blocks are
    // retired in the order they were used.
    while (r->oldest >= 0) {
        SyncObject* o = r->sync_objects[r->oldest];
        CtxPollSyncObject(ctx, o);
        if (o && !o->done) {
            if (!wait) return kLayerOk;
            if (CtxWaitSyncObject(ctx, o) != kLayerOk) return kLayerTimeout;
        }
        r->last_owner = r->owners[r->oldest];
        // The block just retired was also the current one, so nothing is left in use and the ring
        // goes back to its empty state.
        if (r->oldest == r->current) {
            r->oldest = r->current = -1;
            r->used_in_current = 0;
            return kLayerOk;
        }
        r->oldest = static_cast<LONG>(Next(r->oldest));
        wait = false;  // one block was what the caller needed
    }
    return kLayerOk;
}

}  // namespace

// Returns 1 if a ring is there afterwards, 0 if not. An existing ring is kept whatever size is
// asked for now.
ULONG CreateScratchStreams(LayerContext* ctx, ULONG bytes) {
    ScratchState& st = Scratch();
    std::lock_guard<std::mutex> guard(st.lock);
    if (st.ring) return 1;
    void* block = nullptr;
    TypedBlockRequest req = {kTypedBlockScratchRing, sizeof(ScratchRing), kTagLayer, nullptr, &block};
    if (CtxAllocTypedBlock(ctx, &req) != kLayerOk || !block) return 0;
    auto* r = static_cast<ScratchRing*>(block);
    // The zeroed slots let ReleaseRing run on a partly built ring: it skips sync objects that are
    // still null.
    std::memset(r, 0, sizeof(*r));
    ULONG size = bytes ? bytes : kScratchDefaultBytes;
    bool made = false;
    // Each refused size is halved and tried again, so a failed request for 1 MB goes on to 512 KB,
    // then 256 KB, as long as the size is not below kScratchMinBytes. A starting size below that
    // minimum makes no attempt.
    while (!made && size >= kScratchMinBytes) {
        SysMemRequest m = {};
        m.type = NIVRA_SURF_OPT(ctx, NivraDW_Scratch) ? 0 : 2;
        m.size = size;
        m.alignment = 16;
        m.block = reinterpret_cast<SysMemBlock*>(r->memory_block);
        if (SysMemAllocate(ctx, &m) == kLayerOk && m.aligned_cpu) {
            r->base = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(m.aligned_cpu));
            made = true;
        } else {
            size /= 2;
        }
    }
    if (!made) {
        TypedBlockFree f = {kTypedBlockScratchRing, &block};
        CtxFreeTypedBlock(ctx, &f);
        return 0;
    }
    for (ULONG i = 0; i < kScratchBlocks; ++i) {
        if (CtxCreateSyncObject(ctx, &r->sync_objects[i]) != kLayerOk || !r->sync_objects[i]) {
            // The slot is cleared because a failed call may have left something in it; ReleaseRing
            // then destroys just the objects made before this one.
            r->sync_objects[i] = nullptr;
            ReleaseRing(ctx, r);
            return 0;
        }
    }
    r->dword_count = size / 4;
    r->write_pointer = r->read_pointer = r->base;
    r->end = r->base + uint64_t{r->dword_count} * 4;
    r->oldest = r->current = -1;
    // Published last, so a creation that fails part way leaves no ring for others to find.
    st.ring = r;
    return 1;
}

LayerStatus RetireScratchStreams(LayerContext* ctx, void** out, bool wait) {
    ScratchState& st = Scratch();
    std::lock_guard<std::mutex> guard(st.lock);
    ScratchRing* r = st.ring;
    if (!r) {
        if (out) *out = nullptr;
        return kLayerOk;
    }
    const LayerStatus s = RetireLocked(ctx, r, wait);
    // Gives the owner of the block retired last while other blocks remain in use, and null once
    // the ring is empty. It is set even when the wait timed out.
    if (out) *out = r->oldest < 0 ? nullptr : r->last_owner;
    return s;
}

// Charges `dwords` to the current block and moves on once that block is over its share of the
// ring. The test comes before the addition, so a block can exceed its share: with a share of 1000,
// uses of 600 and 500 both land in one block, and the third use starts the next.
LayerStatus BeginScratchStream(LayerContext* ctx, void* owner, ULONG dwords) {
    ScratchState& st = Scratch();
    std::lock_guard<std::mutex> guard(st.lock);
    ScratchRing* r = st.ring;
    if (!r) return kLayerBadArgument;
    if (r->oldest < 0) {
        r->oldest = r->current = 0;
        r->used_in_current = 0;
    } else if (r->used_in_current > r->dword_count / kScratchBlocks) {
        // The next block must be free: never overtake the oldest.
        if (static_cast<LONG>(Next(r->current)) == r->oldest) {
            // The ring is full, so the oldest block is waited for. If the wait fails, the function
            // returns before `current` moves or the use is charged.
            const LayerStatus s = RetireLocked(ctx, r, true);
            if (s != kLayerOk) return s;
        }
        // Retiring may have emptied the ring and set both indices to -1; it then restarts at block
        // 0.
        if (r->oldest < 0) {
            r->oldest = r->current = 0;
        } else {
            r->current = static_cast<LONG>(Next(r->current));
        }
        r->used_in_current = 0;
    }
    r->used_in_current += dwords;
    CtxSignalSyncObject(ctx, r->sync_objects[r->current]);
    // A later use of the same block replaces the owner, so RetireLocked reports the last one to
    // use it.
    r->owners[r->current] = owner;
    return kLayerOk;
}

void FreeScratchStreams(LayerContext* ctx) {
    ScratchState& st = Scratch();
    std::lock_guard<std::mutex> guard(st.lock);
    if (!st.ring) return;
    ReleaseRing(ctx, st.ring);
    st.ring = nullptr;
}

// Returns a copy taken under the lock. Without a ring all fields are zero, including `oldest` and
// `current`, so `exists` must be read first: an empty ring reports -1 there.
ScratchRingState ScratchStreamsState() {
    ScratchState& st = Scratch();
    std::lock_guard<std::mutex> guard(st.lock);
    ScratchRingState s = {};
    if (!st.ring) return s;
    s.exists = true;
    s.oldest = st.ring->oldest;
    s.current = st.ring->current;
    s.used_in_current = st.ring->used_in_current;
    s.dword_count = st.ring->dword_count;
    std::memcpy(s.owners, st.ring->owners, sizeof(s.owners));
    std::memcpy(s.sync_objects, st.ring->sync_objects, sizeof(s.sync_objects));
    return s;
}

// ---- the front end's release of a use ----

namespace {
std::atomic<ULONG> g_front_releases{0};
}

LayerStatus ReleaseSurfaceForFrontEnd(LayerContext* ctx, SurfaceFrontRelease* request) {
    if (!request || !request->surface) return kLayerBadArgument;
    if (!NIVRA_SURF_OPT(ctx, NivraDW_DbgMemorySize)) g_front_releases.fetch_add(1);
    SurfaceObject* second = request->second;
    if ((request->surface->kind_flags & kSurfKindOverlay) && second && second->allocation_handle) {
        // The count is set to 1 whatever it was, so the release that follows starts from a single
        // use.
        second->use_count = 1;
        return ReleaseSurfaceUse(ctx, second);
    }
    const SurfaceManagerRow* row = surf::Row(ctx);
    return row ? row->SmPresent(ctx, request) : kLayerOk;
}

ULONG SurfaceFrontReleaseCount() { return g_front_releases.load(); }

// ---- application locks ----

LayerStatus LockSurfaceForApp(LayerContext* ctx, SurfaceAppLock* lock) {
    if (!lock || !lock->surface) return kLayerBadArgument;
    SurfaceObject* s = lock->surface;
    // Stays 0 on the failing paths and becomes 1 at the very end, so the caller can tell from the
    // flag alone whether the lock is held.
    if (lock->out_flag) *lock->out_flag = 0;
    // The origin must lie inside the level.
    ULONG x = 0, y = 0;
    if (lock->origin) {
        // The signs are tested before the casts to unsigned. The limits are exclusive: in a level
        // 64 wide, x may be 0 to 63.
        if (lock->origin[0] < 0 || lock->origin[1] < 0 || static_cast<ULONG>(lock->origin[0]) >= s->width ||
            static_cast<ULONG>(lock->origin[1]) >= s->height)
            return kLayerBadArgument;
        x = static_cast<ULONG>(lock->origin[0]);
        y = static_cast<ULONG>(lock->origin[1]);
    }
    s->last_lock_flags = lock->flags;
    const LayerStatus st = LockSurface(ctx, s, lock->flags);
    if (st != kLayerOk) return st;
    // The swap works on the mapped bytes, so it has to follow the lock. Clearing the flag and
    // changing the format keeps a later lock from swapping the pairs back.
    if (s->format == LF_YUY2 && (s->kind_flags2 & kFlag2PendingSwap)) {
        VideoSwapBytePairs(s);
        s->kind_flags2 &= ~kFlag2PendingSwap;
        s->format = LF_UYVY_DD;
    }
    if (s->kind_flags & kSurfKindDepth) MarkSurfaceBindingsDirty(ctx, s);
    // The linked copy is synchronised before the wait, and the bits are cleared after both, so
    // later locks skip this until one of them is set again. The caller can opt out with
    // kSurfAppLockNoSync.
    if (!(lock->flags & kSurfAppLockNoSync) && s->location == kSurfLocationLocal && (s->mp_word & kMpOtherWrote)) {
        SyncLinked(ctx, s);
        CtxWaitSurfaceIdle(ctx, s);
        s->mp_word &= ~kMpOtherWrote;
        CtxIsBoundRenderTarget(ctx, s);
    }
    const SurfaceManagerRow* row = surf::Row(ctx);
    if (s->companion && (s->kind_flags2 & kFlag2Resolved) && row) {
        row->SmBltExtra9(ctx, s);
        s->kind_flags2 |= kFlag2Resolved;
    }
    if (!(s->kind_flags & kSurfKindVertex) && !LfIsVideo(s->format)) CtxWaitSurfaceIdle(ctx, s);
    if (row) row->SmSurfaceHook38(ctx, s);
    const ULONG k = s->kind_flags;
    void* data = s->data;
    if (k & kSurfKindTexture) {
        s->dirty_state &= ~kSurfStateBusy;
        s->kind_flags2 |= kFlag2LockedForApp;
    } else if (k & kSurfKindVertex) {
        s->lock_frame = FrameCount(ctx);
    } else if (s->location != kSurfLocationLocal && s->location != kSurfLocationNonLocal) {
        // A surface in neither local nor non-local memory must have a pointer here. The lock taken
        // above is undone, because a failed call must leave the count as it found it.
        if (!data) {
            UnlockSurface(ctx, s);
            return kLayerBadArgument;
        }
    }
    // The origin moves the pointer except for vertex surfaces, which get the start of their data.
    // At x 3, y 2 with 4 bytes per pixel and a pitch of 256, the result is 12 + 512 = 524 bytes
    // in.
    if (data && !(k & kSurfKindVertex)) {
        data = static_cast<uint8_t*>(data) + uint64_t{x} * s->bytes_per_pixel + uint64_t{y} * s->pitch_bytes;
    }
    if (lock->out_data) *lock->out_data = data;
    if (lock->out_flag) *lock->out_flag = 1;
    return kLayerOk;
}

// Brings staged bytes into the target. If the update asks for it, the generation's write-back is
// tried first; any result other than kLayerOk falls through to a copy by the processor under
// locks.
LayerStatus UnlockSurfaceFromApp(LayerContext* ctx, SurfaceStagedUpdate* u) {
    if (!u || !u->target || !u->source) return kLayerBadArgument;
    SurfaceObject* t = u->target;
    if (uint64_t{u->offset} + u->count > t->size_bytes) return kLayerBadArgument;
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    const bool linked = hw && surf::LinkedMode(ctx);
    const LONG saved = hw ? hw->engine_state : 0;
    // In linked mode the engine state is -1 during the write-back. The saved value is put back on
    // both branches before the copy below begins.
    if (linked) CtxSetEngineState(ctx, -1);
    const ULONG flags = u->update_flags ? *u->update_flags : 0;
    if (flags & kSurfUpdateWriteBack) {
        SurfWriteBack wb = {u->source, t, u->offset, u->count};
        const SurfaceManagerRow* row = surf::Row(ctx);
        const LayerStatus st = row ? row->SmUnlockWriteBack(ctx, &wb) : kSurfNotHandled;
        if (linked) CtxSetEngineState(ctx, saved);
        if (st == kLayerOk) return kLayerOk;
    } else if (linked) {
        CtxSetEngineState(ctx, saved);
    }
    if (u->staging) {
        const LayerStatus st = LockSurface(ctx, u->staging, kSurfLockReadOnly);
        if (st != kLayerOk) return st;
    }
    const LayerStatus st = LockSurface(ctx, t, kSurfLockWriteOnly);
    if (st != kLayerOk) {
        // The staging lock was taken first and is given back here, so a refused target lock leaves
        // neither surface locked.
        if (u->staging) UnlockSurface(ctx, u->staging);
        return st;
    }
    t->dirty_state &= ~kSurfStateBusy;
    // memmove: a buffer copied into itself may overlap.
    if (t->data && u->count) std::memmove(static_cast<uint8_t*>(t->data) + u->offset, u->source, u->count);
    LayerStatus result = kLayerOk;
    // Both unlocks run even if the first one fails, to keep the counts balanced. The staging
    // surface's error takes precedence over the target's.
    if (u->staging) result = UnlockSurface(ctx, u->staging);
    const LayerStatus tst = UnlockSurface(ctx, t);
    return result != kLayerOk ? result : tst;
}

uint64_t SurfaceDataSize(const SurfaceObject* s) {
    if (!s) return 0;
    // A surface with a system-memory copy reports the size of that copy, which is kept separately
    // from its own.
    return s->sys_copy ? s->sys_copy_size : s->size_bytes;
}
