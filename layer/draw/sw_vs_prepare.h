// CPU vertex-shader draw preparation: the current vertex shader's CPU code
// is compiled on first use, given the draw's declaration, streams,
// viewport and clip parameters, constants and output buffer, and run. For
// indexed triangle lists a position-only pre-pass can first drop the
// triangles that cannot be seen; the full shader then runs only over the
// vertices that survive, renumbered densely.
#pragma once
#include <cstddef>
#include <cstdint>
#include "layer/core/hw3d_context.h"
#include "platform/base/types.h"

struct LayerContext;
struct SwDrawRecord;
struct DrawIndexedRequest;
struct DrawCullResult;
struct DriverOptions;
struct JitOutputFormat;
struct JitElement;
struct VertexLayout;

// Run modes of the three variants.
constexpr ULONG kVsRunFull = 1;        // variant 0 over consecutive vertices
constexpr ULONG kVsRunPositions = 2;   // variant 1, positions and clip codes
constexpr ULONG kVsRunIndexed = 4;     // variant 2 over a list of vertices
constexpr ULONG kVsCullVertices = 0x10000;  // vertex indices the compaction handles

// The compaction scratch of a 3D context (its culling block): the
// compacted index list first (grown on demand, freed with the block).
struct ScCullScratch {
    USHORT* compacted;
    ULONG compacted_capacity;  // indices
    ULONG low, high;           // lowest and highest marked index
    ULONG source_count;        // entries of `source`, a multiple of four
    UCHAR marks[kVsCullVertices];
    USHORT renumber[kVsCullVertices + 1];
    USHORT source[kVsCullVertices + 4];
    ULONG clip_codes[kVsCullVertices];  // written by the pre-pass, from the draw's minimum index
};
static_assert(sizeof(ScCullScratch) <= kHw3DCullBlockBytes);
static_assert(offsetof(ScCullScratch, compacted) == 0);

// The culling decision from the three code sizes: kCullPays or kCullDoesNotPay.
LONG ScCullDecisionFor(const DriverOptions* o, const ULONG* sizes);
// Keeps the triangles of an indexed list that can be seen: a triangle
// whose clip codes share a bit is dropped, one wholly inside is kept when
// its winding on the pre-pass positions (4 floats per vertex, from the
// minimum index) is not culled, one that crosses a plane is kept. Kept
// vertices are marked. Writes the kept indices to cs->compacted (room for
// `index_count`); returns their count.
ULONG ScCullTriangleList(ScCullScratch* cs, const USHORT* indices, ULONG index_count, ULONG min_index,
                         ULONG vertex_count, const float* positions, ULONG cull_mode);
// Numbers the marked vertices densely from the lowest, builds the source
// list of the indexed run (per group of four: the first entry relative to
// the previous group's first index, the others to their group's), clears
// the marks and rewrites `list`. Returns the number of vertices.
ULONG ScCompactMarked(ScCullScratch* cs, USHORT* list, ULONG count);
// The input declaration of the code generator from a layout: 16 entries,
// the unused ones ended.
void ScSetupVertexInputs(const VertexLayout* layout, JitElement* out);
// The fixed-function vertex format of a CPU shader's output.
ULONG ScOutputFormatCode(const JitOutputFormat* format);

ULONG ScCullPrepass(LayerContext* ctx, float* positions, SwDrawRecord* record, const DrawIndexedRequest* request);
ULONG ScCullTriangles(LayerContext* ctx, ULONG type, SwDrawRecord* record, const DrawIndexedRequest* request,
                      ULONG* out_count);
ULONG ScRunCompactedIndexed(LayerContext* ctx, const float* positions, USHORT* list, ULONG count,
                            SwDrawRecord* record, const DrawIndexedRequest* request, ULONG* out_vertices);
// 0 success, 1 no vertex shader in force, 3 out of memory, 4 failure.
ULONG ScPrepareVertexShaderForDraw(LayerContext* ctx, SwDrawRecord* record);
ULONG ScPrepareVertexShaderForDrawOps(LayerContext* ctx, SwDrawRecord* record);
// The OpenGL host: the output format after the first-use compile (null when
// none), and the run with the OpenGL depth mapping.
const JitOutputFormat* ScGetCpuVertexShaderRoutine(LayerContext* ctx);
ULONG ScPrepareVertexShaderVariant(LayerContext* ctx, SwDrawRecord* record);

// The stage-table entries (DrawStages::CullingPrePass, CullingAllowed).
ULONG DrawCullingPrePass(LayerContext* ctx, DrawIndexedRequest* request, SwDrawRecord* record, DrawCullResult* out);
bool DrawCullingAllowed(Hw3DContext* hw);
