// The software clip stage: primitives of processed vertices whose clip
// words ask for it are clipped on the CPU, in homogeneous space, against
// the near and far planes, the four guard-band planes and up to six user
// clip planes; the pieces are written back as screen-space vertices and
// drawn non-indexed. Primitives inside go to the row's indexed slots as
// runs of 32-bit indices.
#pragma once
#include <cstdint>
#include "layer/draw/sw_vertex_services.h"
#include "platform/base/types.h"

struct LayerContext;
struct SwDrawRecord;

// Clip-word bits of a processed vertex.
constexpr ULONG kClipNear = 0x10;
constexpr ULONG kClipFar = 0x20;
constexpr ULONG kClipUser0 = 0x40;  // << plane
constexpr ULONG kClipGuardLeft = 0x1000;
constexpr ULONG kClipGuardRight = 0x2000;
constexpr ULONG kClipGuardUpper = 0x4000;
constexpr ULONG kClipGuardLower = 0x8000;
constexpr ULONG kClipNeeded = 0xFFF0;
// Bits a clip record adds.
constexpr ULONG kClipMadeNear = 0x10000;
constexpr ULONG kClipMadeFar = 0x20000;
constexpr ULONG kClipEdge = 0x40000;       // the edge from this vertex is an edge of the input primitive
constexpr ULONG kClipMadeUser0 = 0x100000;  // << plane

constexpr ULONG kClipTexFloats = 38;
constexpr ULONG kClipUserPlanes = 6;
constexpr ULONG kClipPlaneCount = 12;
// A triangle cut by every plane adds at most two records per plane.
constexpr ULONG kClipPoolRecords = 2 * kClipPlaneCount;
constexpr ULONG kClipMaxPolygon = 3 + kClipPlaneCount + 1;

struct ClipVertex {
    float pos[4];      // X, Y, Z, W
    float point_size;
    float diffuse[4];  // alpha, then the colour channels, 0-1
    float specular[4]; // alpha (the fog factor) first
    float fog;
    float tex[kClipTexFloats];
    ULONG code;
};

// Where the attributes of a processed vertex are, from its format word.
struct ClipFormat {
    uint64_t word;
    ULONG point_size, diffuse, specular, fog;  // byte offsets, 0 absent
    ULONG sets;
    ULONG set_offset[8];
    ULONG set_floats[8];
    ULONG bytes;  // the whole vertex
};

struct ClipState {
    VpClipView view;
    ClipFormat format;
    ULONG stride;
    ULONG wrap;        // texture sets that wrap
    bool flat;
    ULONG provoking;   // the vertex whose colours a flat primitive shows
    bool wireframe;
    ULONG planes;      // user clip planes the stage clips against
    float plane_screen[kClipUserPlanes][4];  // against processed screen positions
    float plane_clip[kClipUserPlanes][4];    // against clip records
    bool range;        // a written texture coordinate exceeds 127 in magnitude
    ClipVertex in[3];
    ClipVertex pool[kClipPoolRecords];
    ULONG pool_count;
    ClipVertex* list[2][kClipMaxPolygon];
};

// Fills the format of a processed-vertex format word: false when the
// attributes do not fit `stride` bytes.
bool ClipFormatOf(uint64_t word, ULONG stride, ClipFormat* out);
// out = A + (B - A) x t on the attributes the format has; wrapped texture
// sets take the shorter way across 1.0. Its code = word | (A & B & ~edge).
void ClipInterpolate(ClipVertex* out, const ClipVertex* a, const ClipVertex* b, const ClipState* s, ULONG word,
                     float t);
// The clip word of a record made on the near plane: far, guard-band and
// user-plane tests, the record's made-on and edge bits kept.
ULONG ClipOutcode(const ClipState* s, const ClipVertex* v);
// Loads processed vertices into clip records (flat shading applied).
void ClipLoadVertices(ClipState* s, const uint8_t* const* v, const ULONG* words, ULONG count);
// Clips the triangle; the polygon's vertices are in *out (count returned,
// 0 when nothing is left) and its edge mask (bit i: edge i is an edge of
// the triangle) in *edges.
ULONG ClipTriangle(ClipState* s, const uint8_t* a, const uint8_t* b, const uint8_t* c, ULONG wa, ULONG wb, ULONG wc,
                   ClipVertex*** out, ULONG* edges);
// Clips the segment: 1 kept (ends in *out), 0 rejected.
ULONG ClipLine(ClipState* s, const uint8_t* a, const uint8_t* b, ULONG wa, ULONG wb, ClipVertex** out);
// Writes records back as processed vertices: words written.
ULONG ClipWritePolygon(ClipState* s, ClipVertex* const* list, uint8_t* out, ULONG count);
ULONG ClipWriteTriangles(ClipState* s, ClipVertex* const* list, uint8_t* out, ULONG count);
// The two forms of the enabled user planes (clip-space planes of the 3D
// context) and the plane bits of the processed vertices' clip words.
void ClipPlanesTransform(ClipState* s, const float (*planes)[4], ULONG mask);
void ClipPlanesMarkVertices(const ClipState* s, const uint8_t* vertices, ULONG stride, ULONG* words, ULONG count);

// The two walks over the draw's primitives: 1 walked, 0 not.
ULONG SwClipDrawNonIndexed(LayerContext* ctx, SwDrawRecord* record, ClipState* s);
ULONG SwClipDrawIndexed(LayerContext* ctx, SwDrawRecord* record, ClipState* s);
// The stage: 1 drawn, 0 not drawn (the caller uses the per-primitive slots).
ULONG SwClipDraw(LayerContext* ctx, SwDrawRecord* record);
