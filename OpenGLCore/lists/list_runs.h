// Vertex runs of display lists: the run header that a run node's
// arguments begin with, the end-of-list pass that turns glBegin/glEnd
// sequences into runs, the index generation of linking, and the replay of
// a run.
#pragma once
#include <cstddef>
#include <cstdint>

#include "OpenGLCore/lists/list_state.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"

// A run: what the list-batch draw reads (its `batch`, with the interleaved
// vertex data right behind it) and what the lists keep beside it.
// batch.declaration is the format word (a 6-bit entry kind per attribute,
// the first highest), batch.format the mask of attribute slots, batch.mode
// the primitive kind, batch.sub_primitives the segment count.
struct GlListRun {
    uint8_t* extra;        // one edge flag per vertex (array draws of triangles, quads, polygons), or null
    uint64_t formatFlags;  // bit k: entry kind k is in the layout
    float box[6];          // min x, max x, min y, max y, min z, max z of the positions
    uint32_t spare;
    GlListBatch batch;
};
static_assert(offsetof(GlListRun, batch) + sizeof(GlListBatch) == sizeof(GlListRun),
              "the vertex data follows the batch directly");
// A run's arguments start at the next multiple of this in a finished list.
constexpr size_t kGlRunAlign = 8;
constexpr uint32_t kGlRunSplitVertices = 0xFFF8;  // a triangle run above it is split
constexpr uint32_t kGlRunJoinLimit = 0xFFF9;      // joined runs stay below it

inline float* __glRunData(GlListRun* run) { return reinterpret_cast<float*>(run + 1); }
inline const float* __glRunData(const GlListRun* run) { return reinterpret_cast<const float*>(run + 1); }
inline GlListRun* __glNodeRun(DisplayListNode* node) { return reinterpret_cast<GlListRun*>(__glNodeArgs(node)); }
// Bytes of a run's arguments in a finished list, the run's own header included.
inline size_t __glRunBytes(const GlListRun* run) {
    return sizeof(GlListRun) + size_t{4} * run->batch.stride * run->batch.vertex_count;
}
// An empty scratch header: kind, one segment, empty box.
void __glInitRunHeader(GlListRun* run, uint32_t kind);

// The end-of-list pass over the node chain of the list being compiled.
void __glOptimizeListRuns(GlContext* ctx, DisplayListNode* chain);

// Index generation for one segment of `count` vertices from `firstVertex`,
// drawn as `mode`; false after GL_OUT_OF_MEMORY.
bool __glSetupRunSegment(GlContext* ctx, uint32_t segment, uint32_t count, uint32_t firstVertex, GlListRun* run,
                         uint32_t mode, const float* dataStart);
void __glGenerateRunIndices(GlContext* ctx, uint32_t count, uint32_t firstVertex, GlListRun* run, uint32_t mode);
// Resource procedures of run nodes (args: the run header).
void __glFreeRunResources(GlContext* ctx, void* args);
void __glReleaseRunBuffer(GlContext* ctx, void* args);

// Linking of run nodes (opcode 5 and its continuations 223) into a finished
// list at p: the replay word of a run, the aligned header, the resource
// entry, the data and the segment's indices. Returns the new write position.
struct GlRunLink {
    GlListRun* run;
    uint32_t segment;
    uint32_t vertices;  // of the run's segments linked so far
};
uint8_t* __glLinkRunNode(GlContext* ctx, DisplayList* list, GlRunLink* link, DisplayListNode* node, uint8_t* p);

// The run header of an array draw for the arrays enabled now.
void __glBuildArrayRunDescriptor(GlContext* ctx, uint32_t mode, uint32_t count, GlListRun* header);

// The replay of opcode 5 and what it leaves current.
const uint8_t* __glReplayVertexRun(const uint8_t* args);
void __glSetCurrentFromRun(GlContext* ctx, const GlListRun* run);
void __glDrawRun(GlContext* ctx, const GlListRun* run);
