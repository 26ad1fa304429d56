// Release of what placement made: FreeSurface and its steps, the release of
// a use and of an application's access, and the linked-adapter copy list.
#include <algorithm>
#include <cstring>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/core/mem_alloc.h"
#include "layer/hal/hw_ops.h"
#include "layer/surface/format_codes.h"
#include "layer/surface/surface_blt.h"
#include "layer/surface/surface_internal.h"
#include "layer/surface/surface_lock.h"
#include "layer/surface/surface_manager.h"
#include "layer/surface/surface_object.h"
#include "layer/surface/surface_place.h"

namespace surf {
// The shown caller is FreeSurface, which passes -1 to take a released surface out of the
// statistics. It does so only when the whole surface goes, not for a one-level release.
void AccountSurface(LayerContext* ctx, SurfaceObject* head, int sign);
}

namespace {

constexpr ULONG kSurfKindLinkedCopy = kSurfKindSecondOwner;
constexpr ULONG kFlag2AccessEnded = 1u << 31;
constexpr ULONG kFlag2Resolved = 1u << 1;
constexpr ULONG kFlag2Bit27 = 1u << 27;
// 8 MB (0x800000 is 8388608 bytes). UpdateLinkedSurfaceCopies refuses a surface whose size_bytes
// exceeds the block's recorded size.
constexpr ULONG kSharedBlockBytes = 0x800000;  // the adapter's block for linked copies of one kind

// Formats for which ReleaseSurfaceAccess sets kSurfLayoutBit26 when an access ends; for every
// other format it clears the bit.
bool LayoutBit26Format(ULONG f) {
    return f == 0x80B || f == 0x80E || f == 0x815 || f == 0x1023 || f == 0x1027 || f == 0x102B || f == 0x2044;
}

// Unlocks every nested lock of `s`: 0, or 3 when the runtime refuses.
LayerStatus UnlockAll(LayerContext* ctx, SurfaceObject* s) {
    // The loop relies on each successful UnlockSurface lowering lock_count. A refusal leaves the
    // remaining locks in place, so the caller must not free the surface.
    while (s->lock_count > 0) {
        const LayerStatus st = UnlockSurface(ctx, s);
        if (st != kLayerOk) return st;
    }
    return kLayerOk;
}

}  // namespace

// ---- linked-adapter copies ----

struct LinkedSurfaceCopy {
    // Records form a doubly linked list between the manager's linked_first and linked_last. New
    // ones go at the tail, and FreeLinkedSharedBlocks does nothing while the list has an entry.
    LinkedSurfaceCopy* next;
    LinkedSurfaceCopy* prev;
    SurfaceObject* surface;
    // A full copy of the object taken when the record was made. Only the memory fields named in
    // RestoreMemoryFields are ever written back, so locks, uses and chain links changed since then
    // survive.
    SurfaceObject snapshot;
    // The context that made the record. The copy is released on this one, even when the caller of
    // the removal or restore passes another.
    LayerContext* ctx;
    // Created by the first UpdateLinkedSurfaceCopies that needs it, then reused by later updates.
    // The record owns it: removing or restoring the surface frees it.
    SurfaceObject* copy;
};

namespace {

// One block per kind, shared by all recorded surfaces of that kind and used by one at a time. The
// manager's slot 1 is for depth surfaces, slot 0 for the rest.
struct SharedBlock {
    // Raw storage read through a cast to SysMemBlock, so it must stay large enough for that type.
    // SysMemAllocate fills it and SysMemFree takes it back.
    uint8_t memory_block[88];
    ULONG offset;
    void* cpu;
    // The surface that last took the block, or null. RemoveLinkedSurfaceCopy clears it when that
    // surface goes, since the next update would otherwise look up a freed object.
    SurfaceObject* current;
};

SurfaceManager* Manager(const LayerContext* ctx) { return ctx ? ctx->surface_manager : nullptr; }

// Textures that are not render targets get no record. Recording and removal both ask this, so
// removing such a texture succeeds instead of failing for want of a record.
bool Skipped(const SurfaceObject* s) {
    return (s->kind_flags & kSurfKindTexture) && !(s->kind_flags & kSurfKindRenderTarget);
}

// Takes the record out of the list and moves the manager's ends when it was first or last. The
// record keeps its own pointers and is not freed here.
void Unlink(SurfaceManager* sm, LinkedSurfaceCopy* r) {
    if (r->prev) r->prev->next = r->next;
    else sm->linked_first = r->next;
    if (r->next) r->next->prev = r->prev;
    else sm->linked_last = r->prev;
}

// The fields a linked copy changes in its surface: where its memory is.
void RestoreMemoryFields(SurfaceObject* s, const SurfaceObject& snap) {
    s->data = snap.data;
    s->video_offset = snap.video_offset;
    s->allocation_handle = snap.allocation_handle;
    s->location = snap.location;
    s->level_offset = snap.level_offset;
    s->param57_word = snap.param57_word;
    s->allocation_block = snap.allocation_block;
    std::memcpy(s->memory_block, snap.memory_block, sizeof(s->memory_block));
}

constexpr ULONG kLinkedKindRestore = 6, kLinkedKindUpdate = 7;

// A whole-surface blit between a surface and its linked copy (`kind` 6
// back into the surface, 7 into the copy). Where the generation has no
// transfer of its own (2), the same-size copy path moves the pixels.
LayerStatus BltLinkedCopy(LayerContext* ctx, SurfaceObject* from, SurfaceObject* to, ULONG kind) {
    BltParams params = {kBltOpSmOp5, 0, 0, 0};
    BltRequest r = {};
    r.source = from;
    r.destination = to;
    r.params = &params;
    r.kind = kind;
    LayerStatus st = BltSurface(ctx, &r);
    if (st == kSurfNotHandled) {
        params = {kBltOpSameSizeCopy, 0, 0, 0};
        r.kind = 0;
        st = BltSurface(ctx, &r);
    }
    return st == kLayerOk ? kLayerOk : kLayerFailed;
}

}  // namespace

// Makes sure the shared block of the surface's kind exists, then appends a record with a snapshot
// of the surface. Call it before the memory fields are changed, because the snapshot is what a
// later restore puts back. A surface that is both render target and depth uses slot 1.
LayerStatus RecordLinkedSurfaceCopy(LayerContext* ctx, SurfaceObject* s) {
    SurfaceManager* sm = Manager(ctx);
    if (!sm || !s) return kLayerBadArgument;
    if (Skipped(s)) return kLayerOk;
    const ULONG which = (s->kind_flags & kSurfKindDepth) ? 1 : 0;
    if ((s->kind_flags & (kSurfKindRenderTarget | kSurfKindDepth)) && !sm->shared_block[which]) {
        void* block = nullptr;
        if (HostAllocTagged(sizeof(SharedBlock), kTagLayer, &block) != kLayerOk || !block) return kLayerOutOfMemory;
        auto* b = static_cast<SharedBlock*>(block);
        SysMemRequest req = {};
        req.size = kSharedBlockBytes;
        req.alignment = 4096;
        req.block = reinterpret_cast<SysMemBlock*>(b->memory_block);
        if (SysMemAllocate(ctx, &req) != kLayerOk) {
            HostFree(b);
            return kLayerOutOfMemory;
        }
        b->cpu = reinterpret_cast<void*>(static_cast<uintptr_t>(req.aligned_cpu));
        sm->shared_block[which] = b;
    }
    // If this allocation fails, the shared block made above stays with the manager. The next
    // surface of the kind reuses it, and FreeLinkedSharedBlocks gives it back.
    void* block = nullptr;
    if (HostAllocTagged(sizeof(LinkedSurfaceCopy), kTagLayer, &block) != kLayerOk || !block) return kLayerOutOfMemory;
    auto* r = static_cast<LinkedSurfaceCopy*>(block);
    r->surface = s;
    r->snapshot = *s;
    r->ctx = ctx;
    r->prev = static_cast<LinkedSurfaceCopy*>(sm->linked_last);
    if (r->prev) r->prev->next = r;
    else sm->linked_first = r;
    sm->linked_last = r;
    return kLayerOk;
}

LinkedSurfaceCopy* FindLinkedSurfaceCopy(LayerContext* ctx, SurfaceObject* s) {
    SurfaceManager* sm = Manager(ctx);
    for (auto* r = sm ? static_cast<LinkedSurfaceCopy*>(sm->linked_first) : nullptr; r; r = r->next)
        if (r->surface == s) return r;
    return nullptr;
}

ULONG LinkedSurfaceCopyCount(const LayerContext* ctx) {
    const SurfaceManager* sm = Manager(ctx);
    ULONG n = 0;
    for (auto* r = sm ? static_cast<LinkedSurfaceCopy*>(sm->linked_first) : nullptr; r; r = r->next) ++n;
    return n;
}

// Ends the record of a surface: null and skipped surfaces count as done, while a surface without a
// record is a failure. The copy, the block's pointer to the surface and the list entry all go
// before the record itself is freed.
LayerStatus RemoveLinkedSurfaceCopy(LayerContext* ctx, SurfaceObject* s) {
    if (!s || Skipped(s)) return kLayerOk;
    SurfaceManager* sm = Manager(ctx);
    LinkedSurfaceCopy* r = FindLinkedSurfaceCopy(ctx, s);
    if (!sm || !r) return kLayerFailed;
    // A linked copy gets back only what the copy changed: where its memory
    // is. Everything else (locks, uses, links) is the surface's own now.
    if (s->kind_flags & kSurfKindLinkedCopy) RestoreMemoryFields(s, r->snapshot);
    if (r->copy) {
        SurfaceRelease rel = {r->copy, kSurfReleaseChain, 0, 0};
        FreeSurface(r->ctx, &rel);
    }
    for (void* b : sm->shared_block)
        if (b && static_cast<SharedBlock*>(b)->current == s) static_cast<SharedBlock*>(b)->current = nullptr;
    Unlink(sm, r);
    HostFree(r);
    return kLayerOk;
}

LayerStatus RestoreLinkedSurfaceCopy(LayerContext* ctx, LinkedSurfaceCopy* r) {
    if (!r || !r->surface) return kLayerFailed;
    // The pixels go back first, while the copy still exists. If the blit fails, nothing has
    // changed yet: the record keeps its copy and the surface its memory fields.
    if (r->copy && BltLinkedCopy(ctx, r->copy, r->surface, kLinkedKindRestore) != kLayerOk) return kLayerFailed;
    RestoreMemoryFields(r->surface, r->snapshot);
    if (r->copy) {
        SurfaceRelease rel = {r->copy, kSurfReleaseChain, 0, 0};
        FreeSurface(r->ctx, &rel);
        // The record stays in the list after a restore, so the pointer must be cleared. The next
        // update then creates a new copy instead of using the freed one.
        r->copy = nullptr;
    }
    return kLayerOk;
}

LayerStatus CreateLinkedStagingSurface(LayerContext* ctx, SurfaceObject* s, ULONG flags, SurfaceObject** out) {
    if (!s || !out) return kLayerBadArgument;
    SurfacePlaceDesc d = {};
    d.location = (flags & kSurfStagingLocal) ? kSurfLocationLocal : kSurfLocationNonLocal;
    d.width = s->width;
    d.height = s->height;
    d.format = s->format;
    // These bits describe the original's place in a chain, its tiling, its sharing or who supplied
    // its memory. The staging surface is placed by itself with fresh memory, so they are left out
    // of the request.
    d.kind = s->kind_flags & ~(kSurfKindLinkedShared | kSurfKindTiled | kSurfKindTexture | kSurfKindCreatorMemory |
                               kSurfKindLaterLevel);
    d.owner = s->owner_id;
    d.out = out;
    *out = nullptr;
    const LayerStatus st = PlaceSurface(ctx, &d);
    if (st != kLayerOk) return st;
    SurfaceObject* c = *out;
    c->manager_slot = s->manager_slot;
    // Only the content-valid bit is taken from the source; the other dirty bits stay as placement
    // set them.
    c->dirty_state = (c->dirty_state & ~kSurfStateContentValid) | (s->dirty_state & kSurfStateContentValid);
    std::memcpy(c->sampler_words, s->sampler_words, sizeof(c->sampler_words));
    c->kind_flags2 = s->kind_flags2;
    return kLayerOk;
}

LayerStatus UpdateLinkedSurfaceCopies(LayerContext* ctx, SurfaceObject* s) {
    if (!s || !(s->kind_flags & kSurfKindLinkedShared) || (s->kind_flags & kSurfKindLinkedCopy)) return kLayerOk;
    LinkedSurfaceCopy* r = FindLinkedSurfaceCopy(ctx, s);
    SurfaceManager* sm = Manager(ctx);
    if (!r || !sm) return kLayerFailed;
    auto* block = static_cast<SharedBlock*>(sm->shared_block[(s->kind_flags & kSurfKindDepth) ? 1 : 0]);
    // Another surface holds the block, so its pixels and memory fields are restored before this
    // one takes over. If that restore fails, the block stays with the old surface and the update
    // stops.
    if (block && block->current && block->current != s) {
        if (LinkedSurfaceCopy* other = FindLinkedSurfaceCopy(ctx, block->current);
            other && RestoreLinkedSurfaceCopy(ctx, other) != kLayerOk)
            return kLayerOutOfMemory;
    }
    if (block && reinterpret_cast<SysMemBlock*>(block->memory_block)->size < s->size_bytes) return kLayerOutOfMemory;
    if (!r->copy) {
        if (CreateLinkedStagingSurface(ctx, s, kSurfStagingLocal, &r->copy) != kLayerOk) return kLayerOutOfMemory;
    }
    if (block) block->current = s;
    return BltLinkedCopy(ctx, s, r->copy, kLinkedKindUpdate) == kLayerOk ? kLayerOk : kLayerFailed;
}

LayerStatus FreeLinkedSharedBlocks(LayerContext* ctx) {
    SurfaceManager* sm = Manager(ctx);
    if (!sm || sm->linked_first) return kLayerOk;
    bool any = false;
    for (void* b : sm->shared_block) any = any || b;
    if (!any) return kLayerOk;
    // The chip may still be working with the blocks, so the context is drained before they are
    // freed. The checks above avoid this wait when there is nothing to free.
    CtxWaitIdle(ctx, nullptr);
    for (void*& b : sm->shared_block) {
        if (!b) continue;
        SysMemFree(ctx, reinterpret_cast<SysMemBlock*>(static_cast<SharedBlock*>(b)->memory_block));
        HostFree(b);
        // The empty slot makes the next RecordLinkedSurfaceCopy of that kind allocate a new block.
        b = nullptr;
    }
    return kLayerOk;
}

// ---- uses and accesses ----

LayerStatus ReleaseSurfaceUse(LayerContext* ctx, SurfaceObject* s) {
    if (!s) return kLayerBadArgument;
    // A count of 2 drops to 1 and returns below. A count of 1 or 0 goes on to the last-use steps,
    // so a call at zero runs them again rather than wrapping the count.
    if (s->use_count) --s->use_count;
    if (s->use_count) return kLayerOk;
    const SurfaceManagerRow* row = surf::Row(ctx);
    const LayerStatus st = row ? row->SmReleaseUse(ctx, s) : kLayerOk;
    if (!(s->kind_flags & kSurfKindPrimary)) {
        if (HalRangeRequest* e = Gen4AllocationEntry(ctx, s->allocation_index)) {
            CtxHalSurfaceMemOp(ctx, e);
            HostFree(e);
            auto* p = static_cast<Gen4Private*>(ctx->surface_manager->gen_private);
            // The entry was just freed, so its table slot is cleared; a later lookup by this index
            // must not return it.
            p->table[s->allocation_index] = nullptr;
        }
        // Without an index, ReleaseSurfaceMemory skips SmFreeMemory for this surface. Under an
        // OpenGL context the index is kept.
        if (!ctx || ctx->kind != kClientKindOpenGL) s->allocation_index = kSurfNoAllocationIndex;
    }
    // A depth surface without swizzling keeps its stencil byte when it is
    // in system memory (read from its first element).
    if ((s->format == LF_X8R8G8B8 || s->format == LF_X1R5G5B5) && (s->kind_flags2 & kSurfFlag2NoSwizzle) &&
        s->location == kSurfLocationSystem && s->data) {
        const auto* p = static_cast<const uint8_t*>(s->data);
        // The bytes are little-endian, so p[3] is the top byte of a 32-bit element: 0xAB123456
        // gives 0xAB. For the 16-bit format only bit 15 counts: 0x8000 gives p[1] = 0x80 and a
        // stencil of 1.
        const ULONG stencil = s->format == LF_X8R8G8B8 ? p[3] : (p[1] >> 7);
        s->layout_bits = (s->layout_bits & ~(0xFFu << kSurfLayoutByteShift)) | (stencil << kSurfLayoutByteShift);
    }
    if (s->location == kSurfLocationLocal && !(s->last_lock_flags & 0x10) && surf::LinkedMode(ctx)) {
        if (row) row->SmSyncLinkedCopy(ctx, s, 1u << 17);
        if (s->sync_flags & (1u << 21)) {
            CmdBufFlushOnCount(ctx, s->sync_count);
            s->sync_flags &= ~(1u << 21);
        }
        s->mp_word &= ~(7u << 16);
        CtxIsBoundRenderTarget(ctx, s);
    }
    return st;
}

// Ends an application's access without freeing the object. The out flag is cleared at the start
// and set once the use is dropped, so it can read 1 even when the unlock at the end is refused.
// Just one nested lock is released per call.
LayerStatus ReleaseSurfaceAccess(LayerContext* ctx, SurfaceAccessRelease* record) {
    if (!record || !record->surface) return kLayerBadArgument;
    SurfaceObject* s = record->surface;
    if (record->out_flag) *record->out_flag = 0;
    const SurfaceManagerRow* row = surf::Row(ctx);
    const ULONG k = s->kind_flags;
    if (k & kSurfKindTexture) {
        // The texture keeps its memory; the access drops its use.
        if (s->allocation_handle && s->use_count) ReleaseSurfaceUse(ctx, s);
        s->kind_flags2 |= kFlag2AccessEnded;
    } else if (k & kSurfKindVertex) {
        // Buffers keep their memory and mapping.
    } else if (s->allocation_handle) {
        if (s->use_count) ReleaseSurfaceUse(ctx, s);
    }
    if (record->out_flag) *record->out_flag = 1;
    if (!(k & kSurfKindVertex)) {
        if (LayoutBit26Format(s->format)) {
            s->layout_bits |= kSurfLayoutBit26;
            s->kind_flags2 |= kFlag2Bit27;
        } else {
            s->layout_bits &= ~kSurfLayoutBit26;
        }
    }
    if (s->companion && (s->kind_flags2 & kFlag2Resolved) && row) {
        row->SmBltExtra9(ctx, s);
        s->kind_flags2 |= kFlag2Resolved;
    }
    // The access's lock: the last one reaches the runtime.
    if (s->lock_count > 0) return UnlockSurface(ctx, s) == kLayerOk ? kLayerOk : kLayerOutOfMemory;
    return kLayerOk;
}

LayerStatus ReleaseLockedPair(LayerContext* ctx, const SurfBltDesc* blt, SurfaceLockRecord* record) {
    if (!blt || !record) return kLayerBadArgument;
    const ULONG f = record->flags;
    if ((f & kSurfPairDestination) && !(f & kSurfPairKeepDestination)) UnlockSurface(ctx, blt->destination);
    if ((f & kSurfPairSource) && !(f & kSurfPairKeepSource)) UnlockSurface(ctx, blt->source);
    // With flags 0x3 both sides are unlocked and the call ends here, leaving the record alone.
    // With 0x1 the record keeps its surface and the lock hook runs; with 0x2 the record's surface
    // is cleared and the hook is not called.
    if ((f & kSurfPairSource) && (f & kSurfPairDestination)) return kLayerOk;
    LayerStatus st = kLayerOk;
    SurfaceObject* s = record->surface;
    if (s) {
        SurfaceAccessRelease access = {s, 0, nullptr};
        st = ReleaseSurfaceAccess(ctx, &access);
    }
    if (!(f & kSurfPairSource)) record->surface = nullptr;
    if (!(f & kSurfPairDestination)) {
        const SurfaceManagerRow* row = surf::Row(ctx);
        if (row && s) row->SmLockHook(ctx, s, f | kSurfPairSource);
    }
    return st;
}

// ---- freeing ----

LayerStatus ReleaseSurfaceObjects(LayerContext* ctx, SurfaceObject* s) {
    if (!s) return kLayerOk;
    if (SurfaceObject* plane = s->second_plane) {
        s->second_plane = nullptr;
        DestroySurfaceChain(ctx, plane, 0, 0);
    }
    return DestroySurfaceChain(ctx, s, 0, 0);
}

// Frees the memory first, then the second plane, then the object itself. The surface pointer is
// dead after this call, so callers unlink it from its neighbours and save what they need
// beforehand.
LayerStatus ReleaseSurfaceMemory(LayerContext* ctx, SurfaceObject* s) {
    if (!s) return kLayerOk;
    FreeDeferredClears(s);  // clears still queued on a depth surface go with it
    if (s->allocation_index != kSurfNoAllocationIndex && !(s->kind_flags & kSurfKindPrimary)) {
        if (const SurfaceManagerRow* row = surf::Row(ctx)) {
            // The last release: the record goes whatever the count says.
            s->use_count = std::min<ULONG>(s->use_count, 1);
            // Together with the line above this makes the count exactly 1, whether it was 0 or 5,
            // so SmFreeMemory sees a single remaining use.
            if (s->use_count == 0) s->use_count = 1;
            row->SmFreeMemory(ctx, s);
        }
        s->allocation_index = kSurfNoAllocationIndex;
    }
    if (SurfaceObject* plane = s->second_plane) {
        // Cleared before the plane is released, because ReleaseSurfaceObjects below would
        // otherwise destroy the same plane a second time.
        s->second_plane = nullptr;
        if (plane->allocation_handle) plane->use_count = 1;
        ReleaseSurfaceMemory(ctx, plane);
    }
    return ReleaseSurfaceObjects(ctx, s);
}

// Locks end first, as a refusal must return before anything is taken apart. Then everything
// hanging from the surface is released, and last the objects: textures and vertex buffers through
// DestroySurfaceChain, other surfaces through ReleaseSurfaceMemory.
LayerStatus FreeSurface(LayerContext* ctx, SurfaceRelease* release) {
    if (!release || !release->surface) return kLayerBadArgument;
    SurfaceObject* s = release->surface;
    const bool whole = (release->flags & kSurfReleaseChain) != 0;
    const bool one_level = (release->flags & kSurfReleaseLevel) != 0;
    // Memory the runtime still holds locked is never freed: every lock of
    // what is released ends first, and a refused unlock keeps the surface.
    if (s->lock_count > 0) {
        SurfaceAccessRelease access = {s, 0, nullptr};
        if (ReleaseSurfaceAccess(ctx, &access) != kLayerOk) return kLayerOutOfMemory;
    }
    SurfaceObject* level_object = s;
    if (one_level)
        for (ULONG i = 0; level_object && i < release->level; ++i) level_object = level_object->next;
    for (SurfaceObject* o = one_level ? level_object : s; o; o = whole ? o->next : nullptr) {
        if (UnlockAll(ctx, o) != kLayerOk) return kLayerOutOfMemory;
        if (one_level) break;
    }
    if (!one_level) surf::AccountSurface(ctx, s, -1);
    for (SurfaceObject** link : {&s->attach_link0, &s->attach_link1}) {
        if (*link) ReleaseSurfaceMemory(ctx, *link);
        *link = nullptr;
    }
    if (surf::LinkedMode(ctx) && (s->kind_flags & (kSurfKindLinkedShared | kSurfKindSecondOwner))) {
        if ((s->kind_flags & kSurfKindTexture) && whole) {
            // Each object of a texture chain may have its own record, so the whole chain is
            // walked. The object's own context is preferred, since the record sits in that
            // context's manager list.
            for (SurfaceObject* o = s; o; o = o->next) RemoveLinkedSurfaceCopy(o->layer_context ? o->layer_context : ctx, o);
        } else {
            RemoveLinkedSurfaceCopy(s->layer_context ? s->layer_context : ctx, s);
        }
    }
    if (SurfaceObject* child = s->child) {
        // The link is cut before the nested FreeSurface, so the child can no longer be reached
        // from its parent while it is being released.
        s->child = nullptr;
        SurfaceRelease r = {child, kSurfReleaseChain, 0, 0};
        FreeSurface(ctx, &r);
    }
    if (SurfaceObject* tag = s->tag_companion) {
        s->tag_companion = nullptr;
        SurfaceRelease r = *release;
        r.surface = tag;
        FreeSurface(ctx, &r);
    }
    // Only the head releases the attached list. Each entry is popped before it is freed, because
    // its attached pointer cannot be read afterwards.
    if (s->head == s) {
        while (SurfaceObject* a = s->attached) {
            s->attached = a->attached;
            a->attached = nullptr;
            SurfaceRelease r = {a, kSurfReleaseChain, 0, 0};
            FreeSurface(ctx, &r);
        }
    }
    SurfReleaseCompanion(ctx, s);
    const ULONG k = s->kind_flags;
    if (k & kSurfKindTexture) {
        SurfaceManager* sm = ctx ? ctx->surface_manager : nullptr;
        // The subtraction is capped so the unsigned count cannot wrap: with 100 counted and a size
        // of 300, it takes off 100 and leaves 0.
        if (sm && s->location == kSurfLocationLocal && !one_level)
            sm->placement_count -= std::min(sm->placement_count, s->allocation_size);
        if (one_level) return DestroySurfaceChain(ctx, level_object, 0, release->level_count);
        return DestroySurfaceChain(ctx, s, kSurfDestroyChain, 0);
    }
    if (k & kSurfKindVertex) return DestroySurfaceChain(ctx, s, kSurfDestroyChain, 0);
    if (!whole) {
        if (s->previous) s->previous->next = s->next;
        if (s->next) s->next->previous = s->previous;
        s->next = s->previous = nullptr;
        return ReleaseSurfaceMemory(ctx, s);
    }
    // A whole chain: every object is released, also after an error (the
    // first error is returned).
    LayerStatus first_error = kLayerOk;
    for (SurfaceObject* o = s; o;) {
        // Read before the release, which destroys the object; the links are cleared just below as
        // well.
        SurfaceObject* next = o->next;
        if (o->previous) o->previous->next = o->next;
        if (o->next) o->next->previous = o->previous;
        o->next = o->previous = nullptr;
        const LayerStatus st = ReleaseSurfaceMemory(ctx, o);
        if (st != kLayerOk && first_error == kLayerOk) first_error = st;
        o = next;
    }
    return first_error;
}
