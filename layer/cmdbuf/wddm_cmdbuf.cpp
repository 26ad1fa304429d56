// The WDDM row of the command-buffer manager.
#include "layer/cmdbuf/wddm_cmdbuf.h"

#include "layer/cmdbuf/cmdbuf_internal.h"
#include "layer/core/host_services.h"
#include "layer/core/layer_context.h"
#include "layer/core/slot_noop.h"
#include "layer/core/mem_alloc.h"
#include "nivra/command_words.h"

namespace {

CmdBufWddmCounters* Counters(LayerContext* ctx) {
    return ctx && ctx->cmd_buf ? ctx->cmd_buf->wddm : nullptr;
}

ULONG BufferWords(const LayerContext* ctx) { return ctx->cmd_buffer ? ctx->cmd_buffer_size / 4 : 0; }

ULONG* Buffer(LayerContext* ctx) { return static_cast<ULONG*>(ctx->cmd_buffer); }

CmdAllocListEntry* AllocList(LayerContext* ctx) { return static_cast<CmdAllocListEntry*>(ctx->alloc_list); }

CmdPatchListEntry* PatchList(LayerContext* ctx) { return static_cast<CmdPatchListEntry*>(ctx->patch_list); }

ULONG AllocListSize(const LayerContext* ctx) { return ctx->alloc_list ? ctx->alloc_list_size : 0; }

ULONG PatchListSize(const LayerContext* ctx) { return ctx->patch_list ? ctx->patch_list_size : 0; }

void ClearCounters(CmdBufWddmCounters* c) { *c = CmdBufWddmCounters{}; }

// Hands the committed words to the host's render callback. On success the
// counters describe the fresh buffers (empty). On failure the commands stay
// counted for another flush when the host kept the buffer; when it installed
// fresh buffers all the same, the old words are the runtime's again and the
// counters start over. Either way the failure is reported.
LayerStatus Submit(LayerContext* ctx, CmdBufWddmCounters* c) {
    const void* before = ctx->cmd_buffer;
    const int32_t result = HostRender(ctx, c->used * 4, c->allocations, c->patches);
    if (result == 0) {
        ClearCounters(c);
        return kLayerOk;
    }
    if (ctx->error_word == 0) ctx->error_word = static_cast<ULONG>(result);
    if (ctx->cmd_buffer != before) ClearCounters(c);
    return kLayerFailed;
}

void WriteOwedTail(LayerContext* ctx, CmdBufWddmCounters* c);

LayerStatus Flush(LayerContext* ctx, bool reset_empty) {
    CmdBufWddmCounters* c = Counters(ctx);
    if (!c) return kLayerBadArgument;
    ctx->flags |= 1;  // a submission happened
    WriteOwedTail(ctx, c);
    if (c->used) return Submit(ctx, c);
    if (reset_empty) ClearCounters(c);
    return kLayerOk;
}

bool IsSwitchClass(ULONG engine_class) {
    return engine_class >= kCmdClassSwitchFirst && engine_class <= kCmdClassSwitchLast;
}

// The index beside the allocation list: an open-addressing table from a
// handle to its list index, so that a reference finds its handle without
// searching the list. A slot counts only under the current stamp, so a new
// list is an empty table at once. Every hit is checked against the list
// itself; slots whose entry went away (a refused packet's entries are taken
// back) fail that check and are reused.
struct AllocIndexSlot {
    ULONG stamp;
    ULONG handle;
    ULONG index;
};

struct AllocIndex {
    AllocIndexSlot* slots;
    ULONG capacity;  // a power of two, or 0 without a table
    ULONG stamp;
    ULONG used;      // slots taken under the stamp
    ULONG indexed;   // list entries [0, indexed) are in the table
    const CmdAllocListEntry* list;  // the list they are entries of
};

// The counters record with the index behind it; the manager points at the
// counters, the first member.
struct WddmState {
    CmdBufWddmCounters counters;
    AllocIndex index;
    bool open_shares_tail;  // the open reservation has kCmdSpaceSharedTail
    bool tail_owed;         // commits since the last tail shared one
};

constexpr ULONG kIndexFirstCapacity = 64;

AllocIndex& Index(CmdBufWddmCounters* c) { return reinterpret_cast<WddmState*>(c)->index; }
WddmState& State(CmdBufWddmCounters* c) { return *reinterpret_cast<WddmState*>(c); }

// The tail the commits since the last one share, behind them. Their
// commits left room for it (16 words: they end on a 16-byte boundary).
void WriteOwedTail(LayerContext* ctx, CmdBufWddmCounters* c) {
    WddmState& st = State(c);
    if (!st.tail_owed) return;
    st.tail_owed = false;
    if (ctx->cmd_buffer && c->used) c->used += CmdBufWriteCommitTail(Buffer(ctx), c->used);
}

// Handles are often close together: mix all their bits into the low ones.
ULONG Slot(const AllocIndex& ix, ULONG handle) {
    uint32_t h = handle;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    return h & (ix.capacity - 1);
}

void IndexClear(AllocIndex& ix) {
    ix.used = 0;
    ix.indexed = 0;
    if (++ix.stamp == 0) {  // the stamp wrapped: forget every slot for real
        for (ULONG i = 0; i < ix.capacity; ++i) ix.slots[i].stamp = 0;
        ix.stamp = 1;
    }
}

// Index of `handle` among the first `count` entries of `list`, or
// kCmdNoAllocationIndex. `*free_slot` is where it would go.
ULONG IndexFind(AllocIndex& ix, const CmdAllocListEntry* list, ULONG count, ULONG handle, ULONG* free_slot) {
    ULONG reuse = kCmdNoAllocationIndex;
    for (ULONG i = Slot(ix, handle);; i = (i + 1) & (ix.capacity - 1)) {
        AllocIndexSlot& s = ix.slots[i];
        if (s.stamp != ix.stamp) {
            *free_slot = reuse != kCmdNoAllocationIndex ? reuse : i;
            return kCmdNoAllocationIndex;
        }
        if (s.handle == handle) {
            if (s.index < count && list[s.index].handle == handle) return s.index;
            if (reuse == kCmdNoAllocationIndex) reuse = i;  // an entry taken back
        }
    }
}

void IndexPut(AllocIndex& ix, ULONG slot, ULONG handle, ULONG index) {
    AllocIndexSlot& s = ix.slots[slot];
    if (s.stamp != ix.stamp) ++ix.used;
    s = AllocIndexSlot{ix.stamp, handle, index};
}

// Makes the table describe the first `count` entries of `list`: a new list
// starts an empty table, entries added without it are put in, and a table
// more than half full grows. False when there is no table (no memory): the
// caller searches the list.
bool IndexSync(AllocIndex& ix, const CmdAllocListEntry* list, ULONG count) {
    if (ix.list != list) {
        if (ix.capacity) IndexClear(ix);
        ix.list = list;
        ix.indexed = 0;
    }
    if (ix.indexed > count) ix.indexed = count;  // entries taken back: their slots fail the check
    if (uint64_t{ix.used} + (count - ix.indexed) + 1 > ix.capacity / 2) {
        // Rebuilt from the list, in a table for at least twice its entries.
        uint64_t capacity = ix.capacity ? ix.capacity : kIndexFirstCapacity;
        while (capacity / 2 < uint64_t{count} + 1) capacity *= 2;
        if (capacity > 0x80000000u) return false;
        if (capacity != ix.capacity) {
            void* block = nullptr;
            if (HostAllocTagged(capacity * sizeof(AllocIndexSlot), kTagLayer, &block) != kLayerOk || !block) {
                return false;
            }
            if (ix.slots) HostFree(ix.slots);
            ix.slots = static_cast<AllocIndexSlot*>(block);
            ix.capacity = static_cast<ULONG>(capacity);
            for (ULONG i = 0; i < ix.capacity; ++i) ix.slots[i].stamp = 0;
            ix.stamp = 0;
        }
        IndexClear(ix);
    }
    for (; ix.indexed < count; ++ix.indexed) {
        ULONG slot = 0;
        const ULONG handle = list[ix.indexed].handle;
        // A handle listed twice keeps its first index, as a search would.
        if (IndexFind(ix, list, ix.indexed, handle, &slot) == kCmdNoAllocationIndex) {
            IndexPut(ix, slot, handle, ix.indexed);
        }
    }
    return true;
}

void IndexRelease(AllocIndex& ix) {
    if (ix.slots) HostFree(ix.slots);
    ix = AllocIndex{};
}

// Finds `handle` in the allocation list, or appends it. The list's entry 0
// is reserved (handle 0) and written first when the list is empty. Returns
// the index, or kCmdNoAllocationIndex when it is not there and there is no
// room. The index beside the list keeps this constant time; without it the
// list is searched.
ULONG FindOrAppend(LayerContext* ctx, CmdBufWddmCounters* c, ULONG handle) {
    CmdAllocListEntry* list = AllocList(ctx);
    const ULONG size = AllocListSize(ctx);
    AllocIndex& ix = Index(c);
    if (c->allocations > size) return kCmdNoAllocationIndex;  // buffers changed under the counters
    if (c->allocations == 0) {
        if (size == 0) return kCmdNoAllocationIndex;
        list[0].handle = 0;
        list[0].flags &= kCmdAllocNoRetire;
        c->allocations = 1;
        if (ix.capacity) IndexClear(ix);  // a fresh list
    }
    ULONG slot = 0;
    const bool indexed = IndexSync(ix, list, c->allocations);
    if (indexed) {
        const ULONG found = IndexFind(ix, list, c->allocations, handle, &slot);
        if (found != kCmdNoAllocationIndex) return found;
    } else {
        for (ULONG i = 0; i < c->allocations; ++i) {
            if (list[i].handle == handle) return i;
        }
    }
    if (c->allocations >= size) return kCmdNoAllocationIndex;
    const ULONG index = c->allocations++;
    list[index].handle = handle;
    list[index].flags = (list[index].flags & kCmdAllocNoRetire) | kCmdAllocWrite;
    if (indexed) {
        IndexPut(ix, slot, handle, index);
        ix.indexed = c->allocations;
    }
    return index;
}

// Byte offset of a location inside the command buffer, or false when the
// location is not inside it.
bool OffsetInBuffer(LayerContext* ctx, const ULONG* location, ULONG* offset) {
    const auto base = reinterpret_cast<uintptr_t>(ctx->cmd_buffer);
    const auto p = reinterpret_cast<uintptr_t>(location);
    if (!ctx->cmd_buffer || p < base || p - base + 4 > ctx->cmd_buffer_size) return false;
    *offset = static_cast<ULONG>(p - base);
    return true;
}

}  // namespace

ULONG CmdBufWriteCommitTail(ULONG* buffer, ULONG position) {
    ULONG* p = buffer + position;
    ULONG n = 0;
    while ((position + n) & 3) p[n++] = nivra::kCmdFiller;
    p[n++] = nivra::kCmdTailStreamHeader;
    p[n++] = 1;
    p[n++] = 0;
    p[n++] = 0;
    p[n++] = nivra::kCmdTailStreamValue;
    while ((position + n) & 3) p[n++] = nivra::kCmdFiller;
    p[n++] = nivra::kCmdFormPairs;
    p[n++] = 1;
    p[n++] = 0;
    p[n++] = nivra::kCmdFiller;
    p[n++] = nivra::kCmdTailPairRegister;
    p[n++] = nivra::kCmdTailPairValue;
    for (ULONG i = 0; (position + n) & 3; ++i) p[n++] = nivra::CmdCycleFiller(i);
    return n;
}

LayerStatus CmdBufWddmInit(LayerContext* ctx, CmdBufManager* manager) {
    void* block = nullptr;
    if (HostAllocTagged(sizeof(WddmState), kTagLayer, &block) != kLayerOk || !block) {
        return kLayerNoSpace;
    }
    auto* state = static_cast<WddmState*>(block);
    state->index = AllocIndex{};
    state->open_shares_tail = state->tail_owed = false;
    manager->wddm = &state->counters;
    ClearCounters(manager->wddm);
    manager->row_aux = &kCmdBufWddmRow;
    return kLayerOk;
}

void CmdBufWddmDestroy(LayerContext*, CmdBufManager* manager) {
    if (manager->wddm) {
        IndexRelease(Index(manager->wddm));
        HostFree(reinterpret_cast<WddmState*>(manager->wddm));
    }
    manager->wddm = nullptr;
}

LayerStatus CmdBufWddmGetSpace(LayerContext* ctx, CmdSpaceRequest* request) {
    CmdBufManager* m = ctx->cmd_buf;
    CmdBufWddmCounters* c = Counters(ctx);
    if (!c) return kLayerBadArgument;

    // A full list: submit first, so that the packet starts with room.
    if (c->allocations >= AllocListSize(ctx) || c->patches >= PatchListSize(ctx)) Flush(ctx, false);
    // Words that do not share the tail follow it.
    const bool shares = (request->flags & kCmdSpaceSharedTail) != 0;
    State(c).open_shares_tail = shares;
    if (!shares) WriteOwedTail(ctx, c);

    ULONG words = BufferWords(ctx);
    request->available = words > kCmdWddmMarginWords ? words - kCmdWddmMarginWords : 0;

    bool flushed = false;
    if (c->spare > kCmdWddmSpareLimit || uint64_t{c->used} + request->words + kCmdWddmMarginWords > words) {
        Flush(ctx, false);
        flushed = true;
        words = BufferWords(ctx);
        request->available = words > kCmdWddmMarginWords ? words - kCmdWddmMarginWords : 0;
        // What still does not fit (a request above the available count, or
        // a buffer the failed submission kept) is refused.
        if (uint64_t{c->used} + request->words + kCmdWddmMarginWords > words) return kLayerOk;
    }

    if (!flushed) {
        CmdEngineSwitchFn writer = CmdBufEngineSwitchWriter(ctx);
        if (writer) {
            const ULONG next = IsSwitchClass(request->engine_class) ? kCmdClassSwitchFirst : request->engine_class;
            const bool was6 = m->engine_class == kCmdClassSwitchFirst;
            const bool is6 = next == kCmdClassSwitchFirst;
            if (was6 != is6) {
                const ULONG added = writer(ctx, Buffer(ctx) + c->used);
                c->used += added;
                // The switch words are the writer's: they must leave room for
                // the reservation and its tail.
                if (uint64_t{c->used} + request->words + kCmdWddmMarginWords > words) {
                    m->engine_class = next;
                    return kLayerOk;
                }
            }
            m->engine_class = next;
        }
    }

    *request->write_ptr = Buffer(ctx) + c->used;
    return kLayerOk;
}

LayerStatus CmdBufWddmCommit(LayerContext* ctx, const CmdCommitRecord* commit) {
    CmdBufWddmCounters* c = Counters(ctx);
    if (!c || !ctx->cmd_buffer) return kLayerBadArgument;
    const ULONG n = commit->words;
    // The tail needs at most 19 words behind the writer's words.
    if (uint64_t{c->used} + n + 19 > BufferWords(ctx)) return kLayerBadArgument;
    WddmState& st = State(c);
    if (st.open_shares_tail) {
        // Filler to 16 bytes; the tail is written once behind the run.
        ULONG* p = Buffer(ctx) + c->used;
        ULONG end = n;
        while ((c->used + end) & 3) p[end++] = nivra::kCmdFiller;
        c->used += end;
        st.open_shares_tail = false;
        st.tail_owed = true;
        return kLayerOk;
    }
    const ULONG tail = CmdBufWriteCommitTail(Buffer(ctx), c->used + n);
    c->used += n + tail;
    return kLayerOk;
}

LayerStatus CmdBufWddmFlush(LayerContext* ctx) { return Flush(ctx, false); }

LayerStatus CmdBufWddmFlushAndReset(LayerContext* ctx) { return Flush(ctx, true); }

LayerStatus CmdBufWddmAddAllocation(LayerContext* ctx, const CmdAllocRef* ref) {
    CmdBufManager* m = ctx->cmd_buf;
    CmdBufWddmCounters* c = Counters(ctx);
    if (!c || !ref) return kLayerBadArgument;
    const ULONG handle = ref->direct ? ref->handle : CmdBufSurfaceAllocationHandle(ref->surface);

    // Each reference is checked against the room left in both lists; one
    // that does not fit is refused. Get space submits when a list is full,
    // so a packet starts with room; a packet whose reference is refused is
    // dropped at its commit (the words of an open reservation cannot be
    // submitted before they are committed).
    ULONG patch_offset = 0;
    ULONG split_offset = 0;
    ULONG index = kCmdNoAllocationIndex;
    if (OffsetInBuffer(ctx, ref->patch, &patch_offset) &&
        (!ref->split || OffsetInBuffer(ctx, ref->split, &split_offset)) && c->patches < PatchListSize(ctx)) {
        index = FindOrAppend(ctx, c, handle);
    }
    if (index == kCmdNoAllocationIndex) {
        if (m->open) m->refused = 1;
        return kLayerFailed;
    }
    CmdPatchListEntry& e = PatchList(ctx)[c->patches++];
    e.allocation_index = index;
    e.slot_id = ref->slot & 0x00FFFFFF;
    e.driver_id = (patch_offset << 8) | (ref->slot & 0xFF);
    e.allocation_offset = ref->offset;
    e.patch_offset = patch_offset;
    e.split_offset = split_offset;
    return kLayerOk;
}

ULONG CmdBufWddmFindAllocation(LayerContext* ctx, ULONG handle) {
    CmdBufWddmCounters* c = Counters(ctx);
    return c ? FindOrAppend(ctx, c, handle) : kCmdNoAllocationIndex;
}

const CmdBufRow kCmdBufWddmRow = {
    CmdBufWddmInit,
    CmdBufWddmDestroy,
    CmdBufWddmGetSpace,
    CmdBufWddmCommit,
    kSlotNoOp<decltype(CmdBufRow::ReserveDeferred)>,
    kSlotNoOp<decltype(CmdBufRow::CommitDeferred)>,
    CmdBufWddmFlush,
    CmdBufNoOp,
    CmdBufWddmFlush,
    CmdBufWddmAddAllocation,
    CmdBufWddmFlushAndReset,
};
