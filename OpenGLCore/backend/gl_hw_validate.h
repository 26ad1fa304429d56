// Draw-time validation of the GL back end: the draw parameters of a draw
// (refused when its indices or counts do not fit its vertices), the choice
// of the primitive table's cell, the hardware primitive type and the draw
// path (hardware, CPU vertex processing, software rasteriser), and the
// decision the clip codes of a draw's vertices make.
#pragma once
#include <cstdint>

#include "OpenGLCore/backend/gl_hw_prims.h"

struct GlDrawDescription;

// ---- the primitive table ----

constexpr uint32_t kGlPrimitiveRows = 16, kGlPrimitiveColumns = 10;
constexpr uint32_t kGlRowsBuffered = 0, kGlRowsInline = 6, kGlRowsClipped = 12;
// Path bits: 1 the CPU vertex processor, 2 the software rasteriser.
constexpr uint32_t kGlPathSoftwareVertex = 1, kGlPathSoftwareRaster = 2, kGlPathSoftware = 3;

// The hardware primitive type of a front polygon mode and GL mode, by table:
// 0 chip code 5, 1 the other chips, 2 the other chips with two-sided lighting.
uint32_t __glHwPrimitiveType(uint32_t table, uint32_t polygon_mode, uint32_t mode);

// What the selection reads of the GL state.
struct GlHwSelectInput {
    uint32_t chip_code;
    uint32_t mode;          // GL_POINTS .. GL_POLYGON
    uint32_t front, back;   // polygon modes
    bool indexed;
    uint32_t render_mode;   // GL_RENDER, GL_FEEDBACK, GL_SELECT
    float point_size;
    bool line_smooth, polygon_smooth;
    bool software_points;   // points the hardware cannot draw (sprites, attenuation)
    bool two_sided_lighting;  // lighting and two-sided lighting on, no vertex program
    bool texture_needs_software;
};
struct GlHwSelection {
    uint32_t row, column;   // the table cell
    uint32_t type;          // Direct3D primitive type, 0 for none
    uint32_t path;          // path bits
    uint32_t edge_mask;     // 7, or 6 for GL_LINE-mode quads and polygons of chip 5
    bool points;            // the render word's points bit
};
// Chip code 5 (vertex buffers, rows 0-5) and the other chips (inline
// vertices, rows 6-11); __glHwSelectPrimitive picks by chip code.
GlHwSelection __glHwSelectPrimitiveRow(const GlHwSelectInput& in);
GlHwSelection __glHwSelectInlinePrimitiveRow(const GlHwSelectInput& in);
GlHwSelection __glHwSelectPrimitive(const GlHwSelectInput& in);
// After the software clip stage: its index list drawn as points, lines or
// triangles through the indexed inline row of the front polygon mode.
GlHwSelection __glHwSelectClippedPrimitive(uint32_t front, uint32_t mode);
// The pattern a cell draws with (rows 0-11; kGlPatNone for an empty cell),
// for GL_LINE-mode polygons of rows 8 and 9 through the edge buckets.
GlHwPattern __glHwCellPattern(const GlHwSelection& s, bool two_sided);
bool __glHwCellUsesEdgeBuckets(const GlHwSelection& s);

// ---- the draw parameters ----

struct GlHwDrawParams {
    const void* indices;    // null: no indices
    uint32_t index_size;    // 1, 2 or 4
    uint32_t count;         // indices, or vertices
    uint32_t first;         // first vertex
    uint32_t vertex_count;  // vertices the streams hold from vertex 0 (first + count without indices)
    const uint8_t* edge_flags;
};
// Refusals of a draw: nothing is drawn, and the next draw is not affected.
enum GlHwDrawCheck : uint32_t {
    kGlDrawOk = 0,
    kGlDrawEmpty,         // no vertex or no index
    kGlDrawBadIndexType,  // not GL_UNSIGNED_BYTE, _SHORT or _INT
    kGlDrawNoIndices,     // an index count without index data
    kGlDrawIndexRange,    // an index at or past the vertices the streams hold
};
// Takes the parameters of the draw description and checks them.
GlHwDrawCheck __glHwCopyDrawParams(const GlDrawDescription& d, GlHwDrawParams* out);
// Bytes a stream of `stride` must hold for `vertices` vertices whose last
// element ends `element_end` bytes into the vertex, in 64 bits.
uint64_t __glHwStreamBytes(uint32_t stride, uint32_t vertices, uint32_t element_end);

// ---- clip codes ----

// What the clip codes of a draw's vertices decide.
enum GlHwClipDecision : uint32_t { kGlClipDraw = 0, kGlClipNothing = 1, kGlClipStage = 2 };
// AND of the codes (low 12 bits) non-zero: every vertex is outside one
// plane; OR (bits 4-15) non-zero: some vertices need the clip stage.
GlHwClipDecision __glHwClipDecision(uint32_t and_codes, uint32_t or_codes);

// ---- the draw hooks ----

struct GlContext;
struct GlHwBackEndState;
struct GlHwDrawState;  // the context's draw path, made on first use
void __glHwFreeDrawState(GlContext* ctx, GlHwBackEndState* state);
// Slot 17, before every draw with the GL mode: takes and checks the draw,
// chooses its cell and path. Slot 3 draws it; slot 20 ends it.
uint64_t __glHwValidateBeforeDraw(GlContext* ctx, uintptr_t mode, uintptr_t, uintptr_t, uintptr_t);
uint64_t __glHwRunDrawFunction(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
uint64_t __glHwAfterDraw(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
// Slot 28, at state validation: the emitters of the changed GL state over
// the core's change words (which the core clears afterwards), and each
// changed texture unit's residency, surface and sampler values.
uint64_t __glHwValidateState(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
// Before a draw's vertices are written: the enabled units' textures made
// resident and bound, and, while no vertex or fragment program is enabled,
// the generated fixed-function shaders made current. False when a shader
// could not be made (the draw then ends without output).
bool __glHwPrepareDrawShaders(GlContext* ctx, GlHwBackEndState* state);
// The raster-position hook: the position (four floats of object
// coordinates at `position`) transformed, clipped and mapped to the window,
// with its colours, fog coordinate and texture coordinates; the raster
// position becomes invalid when it lies outside the view volume or a user
// clip plane. Texture-coordinate generation is not applied.
uint64_t __glHwTransformRasterPos(GlContext* ctx, uintptr_t position, uintptr_t, uintptr_t, uintptr_t);
// What the context's last draw did.
struct GlHwDrawReport {
    GlHwDrawCheck check;
    GlHwSelection selection;
    uint32_t vertex_bytes;  // of one vertex written into the command stream
    bool emitted;           // packets were written
    bool fetched;           // of indices: the chip fetched the vertices from the streams
};
GlHwDrawReport __glHwLastDraw(GlContext* ctx);
