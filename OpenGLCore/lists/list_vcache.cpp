/*
 * Calls of cacheable lists are deferred: the list's run is copied into a shared batch, which is
 * drawn in one go when a run cannot join it or a flush is asked for. A batch of two or more lists
 * is then kept as an entry under its first list's name. When that list is called again, follower
 * functions replace the context's call slots, count the calls that match the kept order and draw
 * the stored vertices. A pending batch and a followed sequence never coexist, and imm.begin_mode
 * is 2 while either waits. List stamps and the namespace generation show when kept copies are out
 * of date.
 */
#include "OpenGLCore/lists/list_vcache.h"

#include <cstring>
#include <new>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/core/gl_enums.h"

namespace {

using Hold = std::lock_guard<std::recursive_mutex>;

// Three indices per vertex at the vertex limit, plus three. Append tests the vertex and byte
// limits but not this room, so the runs it takes must not carry more indices than that.
constexpr uint32_t kIndexRoom = 3 * kGlBatchVertexLimit + 3;
constexpr uint32_t kSegmentRoom = kGlBatchVertexLimit + 1;

// The one run of a cacheable list: right after its first replay word.
const GlListRun* RunOf(const DisplayList* list) {
    // list->code must not be null. The run header starts at the first multiple of kGlRunAlign
    // after the replay word: with code at 0x1000, an 8-byte word leads to 0x1008, and a 4-byte
    // word ends at 0x1004, which is rounded up to 0x1008 as well.
    const auto p = reinterpret_cast<uintptr_t>(list->code) + sizeof(GlReplayFn);
    return reinterpret_cast<const GlListRun*>((p + kGlRunAlign - 1) & ~uintptr_t{kGlRunAlign - 1});
}

// Kinds drawn with indices by segment (strips, fans, quad strips, polygons).
bool SegmentKind(uint32_t kind) { return kind > GL_LINE_STRIP && kind != GL_TRIANGLES && kind != GL_QUADS; }
// Line loops and line strips carry indices but get no segment table, so Append joins them through
// their indices alone. Points, separate lines, triangles and quads need neither; their vertices
// are simply put one behind the other.
bool IndexedKind(uint32_t kind) { return kind == GL_LINE_LOOP || kind == GL_LINE_STRIP || SegmentKind(kind); }

// The stride counts floats, hence the factor of four: 10 vertices of stride 6 take 240 bytes.
size_t VertexBytes(const GlListBatch& b, uint32_t vertices) { return size_t{4} * b.stride * vertices; }

// A batch is drawn with the single header copied from its first run, so a run with any other
// layout would have its vertices misread.
bool SameLayout(const GlListRun& a, const GlListRun& b) {
    if (a.batch.declaration != b.batch.declaration || a.formatFlags != b.formatFlags || a.batch.format != b.batch.format ||
        a.batch.stride != b.batch.stride)
        return false;
    // More than ten attributes do not fit the format word: every slot is compared.
    if (a.batch.attribute_count > 10)
        for (uint32_t s = 0; s < 32; ++s)
            if ((a.batch.format & (1u << s)) &&
                (a.batch.offset[s] != b.batch.offset[s] || a.batch.components[s] != b.batch.components[s]))
                return false;
    return true;
}

// Whether a list still holds the content it had (by name and stamp).
bool Current(GlContext* ctx, uint32_t name, uint32_t stamp) {
    // The name alone is not enough, since it may have been deleted or compiled again; new content
    // carries another stamp. A list that has become empty has no code and counts as changed.
    const DisplayList* l = __glLookupList(ctx, name);
    return l && l->code && l->stamp == stamp;
}

// One changed list makes the whole entry stale, because its vertices are already merged with those
// of the others.
bool EntryCurrent(GlContext* ctx, const ListCacheEntry* e) {
    for (uint32_t i = 0; i < e->count; ++i)
        if (!Current(ctx, e->names[i], e->stamps[i])) return false;
    return true;
}

// The saved pointers are cleared once they are put back, so a second call does nothing and cannot
// overwrite slots that were set later.
void RestoreCallSlots(GlContext* ctx, GlListVertexCache* vc) {
    if (vc->savedCallList) ctx->outside.slots[kSlot_glCallList] = vc->savedCallList;
    if (vc->savedCallLists) ctx->outside.slots[kSlot_glCallLists] = vc->savedCallLists;
    vc->savedCallList = vc->savedCallLists = nullptr;
}

// The run drawn and its last values made current, with `vertices`,
// `indices` and `segments` of it (the rest of the header as it is).
void DrawPart(GlContext* ctx, GlListRun* run, uint32_t vertices, uint32_t indices, uint32_t segments) {
    // The header is changed in place and put back afterwards, because a kept entry's run is drawn
    // again later with its full counts. The old counts return only after __glSetCurrentFromRun, so
    // that both calls see the same part of the run.
    GlListBatch& b = run->batch;
    const uint32_t v = b.vertex_count, i = b.index_count, s = b.sub_primitives;
    b.vertex_count = vertices;
    b.index_count = indices;
    b.sub_primitives = segments;
    __glDrawRun(ctx, run);
    __glSetCurrentFromRun(ctx, run);
    b.vertex_count = v;
    b.index_count = i;
    b.sub_primitives = s;
}

GLAPIENTRY void FollowCallList(GLuint name);
GLAPIENTRY void FollowCallLists(GLsizei n, GLenum type, const void* lists);

// Appends a run to the pending batch (false when it cannot take it).
bool Append(GlListVertexCache* vc, const GlListRun* run, const DisplayList* list) {
    // Every test comes before the first write, so a refused run leaves the batch as it was and the
    // caller can flush it and start another.
    GlListRun* b = vc->batch;
    GlListBatch& bb = b->batch;
    const GlListBatch& rb = run->batch;
    if (bb.mode != rb.mode || vc->pendingCount >= kGlPendingListLimit ||
        bb.vertex_count + rb.vertex_count > kGlBatchVertexLimit ||
        VertexBytes(bb, bb.vertex_count + rb.vertex_count) > kGlBatchByteLimit || !SameLayout(*b, *run))
        return false;
    float* data = __glRunData(b);
    std::memcpy(data + size_t{bb.stride} * bb.vertex_count, __glRunData(run), VertexBytes(rb, rb.vertex_count));
    ++vc->vertexCopies;
    // A run's indices count from its own first vertex, so they are moved up by the vertices
    // already in the batch: with 10 vertices there, index 3 becomes 13.
    if (IndexedKind(bb.mode))
        for (uint32_t i = 0; i < rb.index_count; ++i)
            vc->batchIndices[bb.index_count++] = static_cast<uint16_t>(rb.indices[i] + bb.vertex_count);
    if (SegmentKind(bb.mode)) {
        const float* runData = __glRunData(run);
        // A run without a segment table is one segment that covers all its vertices.
        const uint32_t segments = rb.data ? rb.sub_primitives : 1;
        for (uint32_t s = 0; s < segments; ++s) {
            const float* at = rb.data ? rb.data[s] : runData;
            // The segment keeps its float offset within the run, but now inside the batch's copy.
            // With stride 6, 10 vertices already present and a segment 24 floats into the run, it
            // starts at float 60 + 24 = 84.
            vc->batchSegments[bb.sub_primitives] = data + size_t{bb.stride} * bb.vertex_count + (at - runData);
            vc->batchSegmentCounts[bb.sub_primitives++] = rb.data ? rb.counts[s] : rb.vertex_count;
        }
    }
    // Raised only now, because the data copy, the index shift and the segment addresses above all
    // need the count from before this run.
    bb.vertex_count += rb.vertex_count;
    const uint32_t k = vc->pendingCount++;
    vc->pendingNames[k] = list->name;
    vc->pendingStamps[k] = list->stamp;
    // The ends are running totals after each list, so the first k lists can later be drawn as a
    // prefix of the batch. Lists of 4, 6 and 6 vertices give the ends 4, 10 and 16.
    vc->pendingVertexEnds[k] = bb.vertex_count;
    vc->pendingIndexEnds[k] = bb.index_count;
    vc->pendingSegmentEnds[k] = SegmentKind(bb.mode) ? bb.sub_primitives : 1;
    return true;
}

// Takes over the first run's header for its mode and layout, then zeroes the counts and points the
// tables at the cache's own buffers, so that Append can add this run like any later one. The run's
// own edge flag, index, segment and hardware pointers must not stay in the batch, since they
// belong to the list.
void StartBatch(GlListVertexCache* vc, const GlListRun* run, const DisplayList* list) {
    GlListRun* b = vc->batch;
    std::memcpy(b, run, sizeof(GlListRun));
    b->extra = nullptr;
    GlListBatch& bb = b->batch;
    bb.edge_flags = nullptr;
    bb.vertex_count = 0;
    bb.index_count = 0;
    bb.sub_primitives = 0;
    bb.hw_slot = bb.hw_companion = nullptr;
    bb.indices = IndexedKind(bb.mode) ? vc->batchIndices : nullptr;
    bb.data = SegmentKind(bb.mode) ? vc->batchSegments : nullptr;
    bb.counts = SegmentKind(bb.mode) ? vc->batchSegmentCounts : nullptr;
    vc->pendingCount = 0;
    Append(vc, run, list);
    // Kinds without a segment table count as one segment however many lists join; Append does not
    // touch the count for them.
    if (!SegmentKind(bb.mode)) bb.sub_primitives = 1;
}

// Copies the batch into memory of its own, since the batch buffers are reused by the next
// StartBatch. FlushBatch has already zeroed pendingCount, so the number of lists comes in as n;
// the pending arrays still hold their values.
ListCacheEntry* KeepBatch(GlContext* ctx, GlListVertexCache* vc, uint32_t n) {
    const GlListRun* b = vc->batch;
    const GlListBatch& bb = b->batch;
    auto* e = static_cast<ListCacheEntry*>(ctx->os.calloc(ctx, 1, sizeof(ListCacheEntry)));
    if (!e) return nullptr;
    const size_t bytes = sizeof(GlListRun) + VertexBytes(bb, bb.vertex_count);
    e->run = static_cast<GlListRun*>(ctx->os.alloc(ctx, bytes));
    // One block holds five arrays of n words, divided up below. With n = 3, names start at word 0,
    // stamps at 3, vertex ends at 6, index ends at 9 and segment ends at 12.
    e->names = static_cast<uint32_t*>(ctx->os.alloc(ctx, 5 * sizeof(uint32_t) * n));
    uint16_t* indices = bb.index_count ? static_cast<uint16_t*>(ctx->os.alloc(ctx, 2 * size_t{bb.index_count})) : nullptr;
    const float** segments =
        bb.data ? static_cast<const float**>(ctx->os.alloc(ctx, sizeof(float*) * bb.sub_primitives)) : nullptr;
    uint32_t* counts = bb.data ? static_cast<uint32_t*>(ctx->os.alloc(ctx, 4 * size_t{bb.sub_primitives})) : nullptr;
    if (!e->run || !e->names || (bb.index_count && !indices) || (bb.data && (!segments || !counts))) {
        ctx->os.free(ctx, indices);
        ctx->os.free(ctx, segments);
        ctx->os.free(ctx, counts);
        __glFreeListCacheEntry(ctx, e);
        return nullptr;
    }
    // The vertex data lies directly behind the header, so one copy takes both. The table pointers
    // copied with it still lead to the batch buffers and are replaced next.
    std::memcpy(e->run, b, bytes);
    if (indices) std::memcpy(indices, bb.indices, 2 * size_t{bb.index_count});
    e->run->batch.indices = bb.indices ? indices : nullptr;
    if (segments) {
        const float* from = __glRunData(b);
        // Each segment address is turned into an offset from the batch's data and applied to the
        // entry's own data.
        for (uint32_t s = 0; s < bb.sub_primitives; ++s) segments[s] = __glRunData(e->run) + (bb.data[s] - from);
        std::memcpy(counts, bb.counts, 4 * size_t{bb.sub_primitives});
    }
    e->run->batch.data = segments;
    e->run->batch.counts = counts;
    e->stamps = e->names + n;
    e->vertexEnds = e->stamps + n;
    e->indexEnds = e->vertexEnds + n;
    e->segmentEnds = e->indexEnds + n;
    for (uint32_t i = 0; i < n; ++i) {
        e->names[i] = vc->pendingNames[i];
        e->stamps[i] = vc->pendingStamps[i];
        e->vertexEnds[i] = vc->pendingVertexEnds[i];
        e->indexEnds[i] = vc->pendingIndexEnds[i];
        e->segmentEnds[i] = vc->pendingSegmentEnds[i];
    }
    e->count = n;
    // The first list is the key because its call is what has to start the sequence. The mask picks
    // the bucket, which needs kGlListCacheBuckets to be a power of two.
    e->key = e->names[0];
    ListCacheEntry*& bucket = vc->buckets[e->key & (kGlListCacheBuckets - 1)];
    e->next = bucket;
    bucket = e;
    return e;
}

// Drops the entries whose lists changed since they were kept (checked
// when the shared namespace's content generation moved).
void DropStaleEntries(GlContext* ctx, GlListVertexCache* vc) {
    // An unchanged generation means no list was stored or deleted, which spares the walk on most
    // calls. When it has moved, entries whose own lists kept their stamps survive.
    const uint32_t generation = __glListNamespace(ctx)->generation;
    if (vc->seenGeneration == generation) return;
    for (ListCacheEntry*& bucket : vc->buckets)
        for (ListCacheEntry** link = &bucket; *link;) {
            ListCacheEntry* e = *link;
            if (EntryCurrent(ctx, e)) {
                link = &e->next;
                continue;
            }
            *link = e->next;
            __glFreeListCacheEntry(ctx, e);
        }
    vc->seenGeneration = generation;
}

ListCacheEntry* Find(GlContext* ctx, GlListVertexCache* vc, uint32_t name) {
    DropStaleEntries(ctx, vc);
    for (ListCacheEntry* e = vc->buckets[name & (kGlListCacheBuckets - 1)]; e; e = e->next)
        if (e->key == name) return e;
    return nullptr;
}

// The pending state is cleared before drawing, so a nested flush finds nothing to draw twice.
// begin_mode is reset even when the batch is empty.
void FlushBatch(GlContext* ctx, GlListVertexCache* vc) {
    const uint32_t n = vc->pendingCount;
    vc->pendingCount = 0;
    ctx->imm.begin_mode = 0;
    if (!n) return;
    DrawPart(ctx, vc->batch, vc->batch->batch.vertex_count, vc->batch->batch.index_count, vc->batch->batch.sub_primitives);
    GlListNamespace* ns = __glListNamespace(ctx);
    Hold hold(ns->lock);
    // The stamp test keeps the mark off a list that was compiled anew under the same name after it
    // was deferred.
    if (n == 1) {
        // Not followed by a joinable list: it is drawn directly from now on.
        if (DisplayList* l = __glLookupList(ctx, vc->pendingNames[0]); l && l->stamp == vc->pendingStamps[0])
            l->cacheable = 0;
        return;
    }
    // A context sharing the namespace may have changed a list since it was deferred. The batch
    // drawn above used the copied vertices, but it must not be kept for later calls.
    for (uint32_t i = 0; i < n; ++i)
        if (!Current(ctx, vc->pendingNames[i], vc->pendingStamps[i])) return;
    DropStaleEntries(ctx, vc);
    KeepBatch(ctx, vc, n);  // without room the batch is simply not kept
}

// Ends the followed sequence, complete or not, by drawing the lists counted so far. With vertex
// ends 4, 10 and 16 and two lists followed, 10 vertices are drawn. The state is cleared and the
// call slots are restored first, so the drawing runs with the ordinary entries in place.
void FlushSequence(GlContext* ctx, GlListVertexCache* vc) {
    ListCacheEntry* e = vc->pendingEntry;
    const uint32_t k = vc->followed;
    vc->pendingEntry = nullptr;
    vc->followed = 0;
    ctx->imm.begin_mode = 0;
    RestoreCallSlots(ctx, vc);
    if (k) DrawPart(ctx, e->run, e->vertexEnds[k - 1], e->indexEnds[k - 1], e->segmentEnds[k - 1]);
}

// The next list of the kept sequence being called: counted, and the whole
// batch drawn once the sequence is complete; false for another list.
bool FollowNext(GlContext* ctx, GlListVertexCache* vc, uint32_t name) {
    // Name 0 is never followed. A false result leaves the sequence pending, and the caller has to
    // flush it before going on.
    ListCacheEntry* e = vc->pendingEntry;
    if (!e || name == 0 || vc->followed >= e->count || e->names[vc->followed] != name) return false;
    GlListNamespace* ns = __glListNamespace(ctx);
    Hold hold(ns->lock);
    // A list compiled again in the middle of the sequence no longer matches the kept vertices, so
    // it is treated like any other list.
    if (!Current(ctx, name, e->stamps[vc->followed])) return false;
    if (++vc->followed == e->count) FlushSequence(ctx, vc);
    return true;
}

GLAPIENTRY void FollowCallList(GLuint name) {
    GlContext* ctx = __glGetCurrentContext();
    GlListVertexCache* vc = __glListVertexCache(ctx);
    if (vc && FollowNext(ctx, vc, name)) return;
    // Another list: the part called so far is drawn, then the call goes on as any other.
    const GlEntry ordinary = vc && vc->savedCallList ? vc->savedCallList : ctx->outside.slots[kSlot_glCallList];
    // The ordinary entry is read before this flush, because the flush puts the slots back and
    // clears savedCallList.
    if (vc && vc->pendingEntry) FlushSequence(ctx, vc);
    reinterpret_cast<void(GLAPIENTRY*)(GLuint)>(const_cast<void*>(ordinary))(name);
}

GLAPIENTRY void FollowCallLists(GLsizei n, GLenum type, const void* lists) {
    GlContext* ctx = __glGetCurrentContext();
    if (!__glCallListsChecked(ctx, n, type, lists)) return;
    GlListContext* lc = __glListContext(ctx);
    // With lists 5, 6 and 7 kept and 5 already called, the names 6, 7 and 9 go like this: 6 is
    // counted, 7 completes and draws the sequence, and 9 reaches the restored ordinary entry.
    for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i) {
        uint32_t name = 0;
        __glDecodeListName(type, lists, i, &name);
        // Through the slot in force: the follower while the sequence goes on.
        reinterpret_cast<void(GLAPIENTRY*)(GLuint)>(const_cast<void*>(ctx->outside.slots[kSlot_glCallList]))(lc->base + name);
    }
}

}  // namespace

GlListVertexCache* __glListVertexCache(GlContext* ctx) { return __glListContext(ctx)->vcache; }

// Returns true when the call has been taken over, either deferred or counted in a sequence, and
// false when the caller must draw the list itself. The list must have code and exactly one run,
// since RunOf reads the header without checking. Runs with edge flags are refused because a batch
// carries none.
bool __glCallCachedList(GlContext* ctx, DisplayList* list) {
    GlListContext* lc = __glListContext(ctx);
    const GlListRun* run = RunOf(list);
    if (run->extra || (run->batch.format & kFmtEdge) || ctx->imm.begin_mode == 1) return false;
    GlListVertexCache* vc = lc->vcache;
    if (!vc) {
        void* mem = ctx->os.calloc(ctx, 1, sizeof(GlListVertexCache));
        if (!mem) return false;
        vc = new (mem) GlListVertexCache();
        vc->batch = static_cast<GlListRun*>(ctx->os.alloc(ctx, sizeof(GlListRun) + kGlBatchByteLimit + 1));
        vc->batchIndices = static_cast<uint16_t*>(ctx->os.alloc(ctx, 2 * size_t{kIndexRoom}));
        vc->batchSegments = static_cast<const float**>(ctx->os.alloc(ctx, sizeof(float*) * kSegmentRoom));
        vc->batchSegmentCounts = static_cast<uint32_t*>(ctx->os.alloc(ctx, 4 * size_t{kSegmentRoom}));
        vc->seenGeneration = __glListNamespace(ctx)->generation;
        // Stored before the buffers are checked, because __glDestroyListVertexCache finds the
        // cache through the list context. It also resets the pointer, so a later call tries the
        // allocation again.
        lc->vcache = vc;
        if (!vc->batch || !vc->batchIndices || !vc->batchSegments || !vc->batchSegmentCounts) {
            __glDestroyListVertexCache(ctx);
            return false;
        }
    }
    // A glCallLists of the ordinary entry goes on with a kept sequence it started.
    if (vc->pendingEntry) {
        if (FollowNext(ctx, vc, list->name)) return true;
        FlushSequence(ctx, vc);
    }
    // A waiting batch is offered the run before the kept entries are searched, so a list that
    // begins a kept sequence may still join the batch.
    if (vc->pendingCount) {
        if (Append(vc, run, list)) return true;
        FlushBatch(ctx, vc);
    }
    if (ListCacheEntry* e = Find(ctx, vc, list->name); e && e->stamps[0] == list->stamp) {
        vc->pendingEntry = e;
        vc->followed = 1;
        ctx->imm.begin_mode = 2;
        // The slots are saved before the followers go in; FlushSequence, or emptying the cache,
        // puts them back.
        vc->savedCallList = ctx->outside.slots[kSlot_glCallList];
        vc->savedCallLists = ctx->outside.slots[kSlot_glCallLists];
        ctx->outside.slots[kSlot_glCallList] = reinterpret_cast<GlEntry>(&FollowCallList);
        ctx->outside.slots[kSlot_glCallLists] = reinterpret_cast<GlEntry>(&FollowCallLists);
        return true;
    }
    StartBatch(vc, run, list);
    ctx->imm.begin_mode = 2;
    return true;
}

void __glDrawPendingListRun(GlContext* ctx) {
    GlListVertexCache* vc = __glListContext(ctx) ? __glListVertexCache(ctx) : nullptr;
    if (!vc) return;
    // At most one of the two is pending, because __glCallCachedList flushes whatever waits before
    // it starts either.
    if (vc->pendingEntry) FlushSequence(ctx, vc);
    else FlushBatch(ctx, vc);
}

void __glFreeListCacheEntry(GlContext* ctx, ListCacheEntry* e) {
    if (!e) return;
    if (e->run) {
        // The buffer is released through the run header, so this has to come before the header is
        // freed.
        __glReleaseRunBuffer(ctx, e->run);
        ctx->os.free(ctx, const_cast<uint16_t*>(e->run->batch.indices));
        ctx->os.free(ctx, const_cast<const float**>(e->run->batch.data));
        ctx->os.free(ctx, const_cast<uint32_t*>(e->run->batch.counts));
        ctx->os.free(ctx, e->run);
    }
    // The stamps and the three arrays of ends live in this same block and must not be freed
    // separately.
    ctx->os.free(ctx, e->names);
    ctx->os.free(ctx, e);
}

// Empties the buckets but keeps the cache and its batch buffers, so deferring can go on
// afterwards.
void __glFreeListVertexCache(GlContext* ctx) {
    GlListVertexCache* vc = __glListContext(ctx) ? __glListVertexCache(ctx) : nullptr;
    if (!vc) return;
    // What is pending is drawn first, and the call slots a kept sequence replaced are put back.
    if (ctx->imm.begin_mode == 2) __glDrawPendingListRun(ctx);
    RestoreCallSlots(ctx, vc);
    for (ListCacheEntry*& bucket : vc->buckets)
        while (ListCacheEntry* e = bucket) {
            // The bucket moves on before the entry is freed, since the next pointer is inside the
            // entry.
            bucket = e->next;
            __glFreeListCacheEntry(ctx, e);
        }
}

void __glDestroyListVertexCache(GlContext* ctx) {
    GlListVertexCache* vc = __glListContext(ctx) ? __glListVertexCache(ctx) : nullptr;
    if (!vc) return;
    // Unlike __glFreeListVertexCache on its own, this discards pending work without drawing it.
    // The pending state and begin_mode are cleared first so that the call below finds nothing to
    // draw, which matters when the batch buffers could not be allocated.
    vc->pendingCount = 0;
    vc->pendingEntry = nullptr;
    RestoreCallSlots(ctx, vc);
    if (ctx->imm.begin_mode == 2) ctx->imm.begin_mode = 0;
    __glFreeListVertexCache(ctx);
    ctx->os.free(ctx, vc->batch);
    ctx->os.free(ctx, vc->batchIndices);
    ctx->os.free(ctx, vc->batchSegments);
    ctx->os.free(ctx, vc->batchSegmentCounts);
    // The cache was built by placement new in memory from os.calloc, so the destructor is called
    // by hand and the memory goes back through os.free.
    vc->~GlListVertexCache();
    ctx->os.free(ctx, vc);
    __glListContext(ctx)->vcache = nullptr;
}
