// The clip stage of a GL context: one record per context that clips the
// primitives whose vertices leave the hardware's guard band (and, for the
// software device, the view volume) and hands the result back as 32-bit
// index lists over the processed vertices, extended by the vertices that
// clipping made.
//
// Positions are held in a biased clip space: x' = (x + w) / 2, likewise y'
// and z'; a vertex is inside when 0 <= x', y', z' <= w.
#pragma once
#include <cstddef>
#include <cstdint>

#include "OpenGLCore/core/gl_context.h"

// ---- clip codes (one u32 per vertex: the sides the vertex is outside) ----
constexpr uint32_t kClipLeft = 0x1, kClipRight = 0x2, kClipTop = 0x4, kClipBottom = 0x8;
constexpr uint32_t kClipNear = 0x10, kClipFar = 0x20;
constexpr uint32_t kClipUserPlane0 = 0x40;  // << plane index, six planes
constexpr uint32_t kClipGuardLeft = 0x1000, kClipGuardRight = 0x2000;
constexpr uint32_t kClipGuardYMin = 0x4000, kClipGuardYMax = 0x8000;
constexpr uint32_t kClipUncoded = 0x1000000;  // a vertex made by interpolation, code not computed yet
constexpr uint32_t kClipRejectMask = 0xfff;   // shared by every vertex: the primitive is outside
constexpr uint32_t kClipForceMask = 0xfff0;   // on any vertex: the hardware path clips the primitive

constexpr uint32_t kClipUserPlanes = 6;
// Room for one primitive being clipped: a convex quad meets at most the
// twelve planes of a path and leaves at most 16 vertices; each plane makes
// at most two vertices.
constexpr uint32_t kClipListSize = 27;
constexpr uint32_t kClipPoolSize = 27;
constexpr uint32_t kClipMaxFlushThreshold = 3249;
// Indices one clipped primitive can add (a fan over a full list).
constexpr uint32_t kClipMaxPrimitiveIndices = 3 * kClipListSize - 6;
// The output areas hold a full group plus the primitive that passed the
// threshold.
constexpr uint32_t kClipIndexCapacity = kClipMaxFlushThreshold + kClipMaxPrimitiveIndices;
constexpr size_t kClipInternalVertexBytes = 262144;
constexpr float kClipGuardMin = -32677.0f, kClipGuardMax = 32676.0f;

// ---- processed-vertex format word ----
constexpr uint32_t kVtxPointSize = 0x20, kVtxColor0 = 0x40, kVtxColor1 = 0x80, kVtxFog = 0x2000;
constexpr uint32_t kClipMaxTexFloats = 32;
constexpr uint32_t kClipMaxTexSets = 8;

// A vertex while it is clipped (55 words).
struct ClipVertex {
    float pos[4];  // x', y', z', w
    float point_size;
    float color0[4];
    float color1[4];
    float back0[4];
    float back1[4];
    float fog;
    float tex[kClipMaxTexFloats];
    uint32_t code;
};
static_assert(sizeof(ClipVertex) == 55 * 4);

// Where each attribute of a processed vertex sits (words), made from the
// format word when a batch is prepared.
struct ClipVertexLayout {
    uint32_t point_size, color0, color1, back0, back1, fog, tex;
    uint32_t tex_floats;  // the sum of the sets' sizes
    uint32_t words;       // the whole vertex
    uint8_t usable;       // the layout fits the vertex and the working record
};

struct ClipStageState {
    float viewportScaleX, viewportScaleY, depthScale;
    float viewportOffsetX, viewportOffsetY, depthOffset;
    float drawableHeight;  // -1 without a drawable
    uint8_t projectionChanged, viewportChanged;
    uint16_t clipPlanesChanged;
    float inverseBiasedProjection[16];  // rows of the inverse of bias x projection
    float windowToEye[16];
    float userPlanesClip[kClipUserPlanes][4];
    float userPlanesWindow[kClipUserPlanes][4];
    float guardXMin, guardXMax, guardYMin, guardYMax;
    float guardXMinN, guardXMaxN, guardYMinN, guardYMaxN;
    ClipVertex* listA[kClipListSize];
    ClipVertex* listB[kClipListSize];
    ClipVertex inputVertices[4];
    uint32_t newVertexCount;
    ClipVertex vertexPool[kClipPoolSize];
    uint8_t polygonEdgeFlags[kClipListSize + 1];
    alignas(16) uint8_t internalVertexArea[kClipInternalVertexBytes];
    uint32_t internalIndexArea[kClipIndexCapacity];
    uint8_t internalEdgeFlagArea[kClipIndexCapacity];
    uint32_t vertexFormat;
    uint32_t vertexStride;  // words
    const float* vertexData;
    const uint8_t* indexData;
    uint32_t indexSize;
    const uint8_t* edgeFlagData;
    const uint32_t* codeData;
    uint32_t vertexCount;
    uint32_t indexCount;
    float* outVertexBase;
    uint32_t* outIndices;
    uint8_t* outEdgeFlags;
    uint32_t nextVertexSlot;
    uint32_t outIndexCount;
    uint32_t flushThreshold;
    uint8_t flatShading;
    uint32_t provokingVertex;
    uint32_t userPlaneMask;
    uint8_t twoSided;
    const float* clipPositions;  // software path: clip-space x, y, z, w per vertex; null otherwise
    // Vertices that fit after vertexCount at outVertexBase.
    uint32_t appendRoom;
    // The viewport has no area: nothing is drawn.
    uint8_t viewportEmpty;
    ClipVertexLayout layout;
};

// ---- creation, transforms, preparation (the context's side) ----

// Allocates the record through the context's allocator into *slot; 0 after
// GL_OUT_OF_MEMORY.
int __glCreateClipStage(GlContext* ctx, ClipStageState** slot);
void __glDestroyClipStage(GlContext* ctx, ClipStageState** slot);
// The module members: the stage in the context's slot (copied to the back
// end's state).
int __glCreateContextClipStage(GlContext* ctx);
void __glDestroyContextClipStage(GlContext* ctx);

void __glComputeViewportXform(GlContext* ctx, ClipStageState* s);
void __glUpdateClipTransforms(GlContext* ctx, ClipStageState* s);
// Describes the draw in progress (the context's GlSoftBatch and draw
// description) to the stage before a clip-code test runs.
void __glClipStagePrepare(GlContext* ctx, ClipStageState* s);
// The layout of a processed vertex of `format` (two-sided: back colours).
ClipVertexLayout __glClipVertexLayout(uint32_t format, int twoSided);

// ---- output ----

// Hands the output to the back end (source hook, then emitter) and starts
// a new group over the same vertices.
void __glClipFlush(GlBackEndState* be);
void __glClipEmitPoint(ClipStageState* s, uint32_t v);
void __glClipEmitLineIndices(ClipStageState* s, uint32_t a, uint32_t b);
void __glClipEmitTriangleIndices(ClipStageState* s, uint32_t a, uint32_t b, uint32_t c);
void __glClipEmitLine(ClipStageState* s, ClipVertex* const* list, uint32_t count);
void __glClipEmitPolygon(ClipStageState* s, ClipVertex* const* list, uint32_t count);
void __glClipEmitPolygonEdges(ClipStageState* s, ClipVertex* const* list, uint32_t count);
// Writes `count` clipped vertices as processed vertices from `destination`.
void __glClipProjectVertices(ClipStageState* s, ClipVertex* const* list, float* destination, uint32_t count);
// Whether the appended-vertex room takes one more clipped primitive.
bool __glClipHasVertexRoom(const ClipStageState* s);

// ---- colour helpers ----
// The bytes of a packed colour, most significant first, as floats.
void __glClipUnpackColor(uint32_t packed, float out[4]);
uint32_t __glClipPackColor(const float c[4]);
