// Deferred vertex runs and the list vertex cache: glCallList of a small
// cacheable list appends its run to a pending batch instead of drawing
// it; the batch is drawn at the next state change, and a batch that two
// or more lists made is kept under the first list's name, so that the
// same sequence of calls later draws the kept copy whole.
#pragma once
#include <cstdint>

#include "OpenGLCore/lists/list_runs.h"

constexpr uint32_t kGlPendingListLimit = 1000;
constexpr uint32_t kGlBatchVertexLimit = 8189;
constexpr uint32_t kGlBatchByteLimit = 1047967;
constexpr uint32_t kGlListCacheBuckets = 4096;

// A kept batch: the joined run with its own vertex data, indices and
// segments, and the lists of the sequence by name, each with the stamp of
// the content it had (a list redefined or deleted since, in any context
// sharing the lists, no longer matches).
struct ListCacheEntry {
    ListCacheEntry* next;
    GlListRun* run;  // header and vertex data in one block
    uint32_t* names;
    uint32_t* stamps;
    uint32_t* vertexEnds;   // the batch's vertex count after each list
    uint32_t* indexEnds;    // and its index count
    uint32_t* segmentEnds;  // and its segment count
    uint32_t key;           // the first list's name
    uint32_t count;
};

struct GlListVertexCache {
    // The pending batch (the context's begin-mode word is 2 while one waits).
    GlListRun* batch;  // header with room for kGlBatchByteLimit bytes of vertices behind it
    uint16_t* batchIndices;
    const float** batchSegments;
    uint32_t* batchSegmentCounts;
    uint32_t pendingCount;
    uint32_t pendingNames[kGlPendingListLimit];
    uint32_t pendingStamps[kGlPendingListLimit];
    uint32_t pendingVertexEnds[kGlPendingListLimit];
    uint32_t pendingIndexEnds[kGlPendingListLimit];
    uint32_t pendingSegmentEnds[kGlPendingListLimit];
    // A kept sequence being called again: the entry and how many of its lists were called.
    ListCacheEntry* pendingEntry;
    uint32_t followed;
    GlEntry savedCallList, savedCallLists;
    ListCacheEntry* buckets[kGlListCacheBuckets];
    uint32_t seenGeneration;  // the namespace's content generation the entries were checked at
    uint32_t vertexCopies;    // runs whose vertices were copied into a batch
};

GlListVertexCache* __glListVertexCache(GlContext* ctx);
// The cached path of glCallList for a cacheable list (one run, nothing
// else); false when the list takes the ordinary replay.
bool __glCallCachedList(GlContext* ctx, DisplayList* list);
// Draws what is pending (a batch, or the part of a kept sequence called so
// far): the module's member behind the core's flush of begin-mode word 2.
void __glDrawPendingListRun(GlContext* ctx);
void __glFreeListVertexCache(GlContext* ctx);
void __glFreeListCacheEntry(GlContext* ctx, ListCacheEntry* entry);
// The cache's state freed with the context's list state.
void __glDestroyListVertexCache(GlContext* ctx);
