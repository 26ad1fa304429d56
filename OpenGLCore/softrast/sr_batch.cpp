/*
 * Feeds a prepared vertex batch to the rasterizer's point, line and triangle functions.
 * __glSoftLoadBatch copies the batch's layout into the shared raster state; __glSoftPickDrawBatch
 * then chooses a draw function from that state and the primitive mode, so it has to run second.
 * The chosen function walks the submitted vertices, converts them to SoftVertex form with
 * __glSoftConvertVertex and splits larger primitives into triangles. Edge flags passed with these
 * triangles keep inner diagonals from being outlined. currentVertex is set before each primitive
 * call and names the vertex that flat shading takes its colour from.
 */
#include "OpenGLCore/softrast/sr_batch.h"

#include <cmath>
#include <cstring>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/softrast/sr_clipped.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"

namespace {

// Low bits of the vertex format word. Above them come one presence bit per texture set from 0x20,
// two bits per set from bit 13 holding its component count minus one, and the number of sets from
// bit 29. Sets of 2 and 4 components add 0x20 | 0x40, 1 << 13, 3 << 15 and 2 << 29.
constexpr uint32_t kSoftFmtPosition = 0x1, kSoftFmtPointSize = 0x2, kSoftFmtColor = 0x4, kSoftFmtSpecular = 0x8, kSoftFmtFog = 0x10;

bool TwoSidedLighting(const GlContext* ctx) { return ctx->state.enables.lighting && ctx->state.lighting.two_side; }

// Copying the bytes avoids alignment and aliasing trouble, as offsets into a vertex are plain byte
// counts.
float FloatAt(const uint8_t* p, uint32_t offset) {
    float v;
    std::memcpy(&v, p + offset, 4);
    return v;
}

// Alpha sits in the top byte, then red, green and blue: 0xFF804020 gives red 128, green 64, blue
// 32 and alpha 255, each multiplied by its channel's scale.
void UnpackColor(const SoftRasterState* s, uint32_t packed, float out[4]) {
    out[0] = float((packed >> 16) & 0xFF) * s->redScale;
    out[1] = float((packed >> 8) & 0xFF) * s->greenScale;
    out[2] = float(packed & 0xFF) * s->blueScale;
    out[3] = float(packed >> 24) * s->alphaScale;
}

uint32_t WordAt(const uint8_t* p, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, p + offset, 4);
    return v;
}

}  // namespace

void __glSoftDrawNothing(GlContext*) {}

// False means the batch is not valid and the raster state was left as it was. True includes the
// empty batch, for which the function returns early and leaves the vertex and index fields from
// before in place, so readers must test batchEmpty first.
bool __glSoftLoadBatch(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    const GlSoftBatch& b = ctx->soft_batch;
    if (!b.valid) return false;
    s->batchEmpty = b.nothing_to_draw != 0;
    s->batchNeedsClip = b.needs_clipping != 0;
    s->clipCodes = b.clip_codes;
    // A batch with vertices but no data behind them draws nothing.
    if (b.vertex_count && (!b.vertices || !b.stride)) s->batchEmpty = 1;
    if (s->batchEmpty) {
        ctx->be.state_word |= kSoftBatchEmptyFlag;
        return true;
    }
    ctx->be.state_word &= ~kSoftBatchEmptyFlag;
    s->clipVertexFormat = b.vertex_format;
    const GlDrawDescription& d = Vtx(ctx).draw;
    // Vertices of a non-indexed array draw are numbered from 0 in the batch, while the edge flag
    // array is numbered from the array's start. With first_vertex = 100, batch vertex 0 must read
    // flag 100.
    const bool rebased = d.kind == kDrawArrays && d.index_count == 0;
    s->edgeFlags = d.edge_flags && rebased ? d.edge_flags + d.first_vertex : d.edge_flags;
    if (d.index_count) {
        s->indexCount = d.index_count;
        s->nonIndexed = 0;
        s->indexData = static_cast<const uint8_t*>(d.index_pointer);
        if (s->indexData) s->indexData += d.index_offset;
        s->indexSize = d.index_type == GL_UNSIGNED_BYTE ? 1 : d.index_type == GL_UNSIGNED_SHORT ? 2
                       : d.index_type == GL_UNSIGNED_INT ? 4 : 0;
        // nonIndexed stays 0 here, so the indexed walk is still picked and simply finds zero
        // indices.
        if (!s->indexData || !s->indexSize) s->indexCount = 0;  // nothing readable: nothing drawn
    } else {
        s->indexCount = 0;
        s->nonIndexed = 1;
        s->indexData = nullptr;
        s->indexSize = 0;
    }
    s->vertexCount = b.vertex_count;
    s->vertexData = reinterpret_cast<const uint8_t*>(b.vertices);
    s->vertexStride = b.stride;

    uint32_t format = kSoftFmtPosition, n = 0;
    auto attribute = [&](uint32_t offset, uint32_t components) {
        // Attributes beyond the table's capacity are dropped from the list, but their offsets are
        // still stored below, and conversion reads through those offsets.
        if (n < kSoftAttributes) s->attributes[n++] = SoftAttribute{0, offset, components, GL_FLOAT, 0};
    };
    attribute(0, 4);
    if (b.has_point_size) format |= kSoftFmtPointSize, attribute(b.point_size_offset, 1);
    if (b.has_color) format |= kSoftFmtColor, attribute(b.color_offset, 1);
    if (b.has_specular) format |= kSoftFmtSpecular, attribute(b.specular_offset, 1);
    if (TwoSidedLighting(ctx)) {
        if (b.has_color) attribute(b.back_color_offset, 1);
        if (b.has_specular) attribute(b.back_specular_offset, 1);
    }
    if (b.has_fog) format |= kSoftFmtFog, attribute(b.fog_offset, 1);
    s->pointSizeOffset = b.point_size_offset;
    s->colorOffset = b.color_offset;
    s->specularOffset = b.specular_offset;
    s->backColorOffset = b.back_color_offset;
    s->backSpecularOffset = b.back_specular_offset;
    s->fogOffset = b.fog_offset;
    const uint32_t units = ctx->impl.max_texture_units < 8 ? ctx->impl.max_texture_units : 8;
    uint32_t k = 0;
    // Stops at the first unit without coordinates, so sets must be contiguous: with units 0 and 2
    // present, only set 0 is loaded.
    for (; k < units && b.has_texture[k]; ++k) {
        uint32_t c = b.texture_components[k];
        // Clamping to 1 to 4 makes the count minus one fit the two bits it gets in the format
        // word.
        c = c < 1 ? 1 : c > 4 ? 4 : c;
        attribute(b.texture_offset[k], c);
        s->texOffset[k] = b.texture_offset[k];
        format |= (0x20u << k) | ((c - 1) << (13 + 2 * k));
    }
    format |= k << 29;
    s->vertexFormat = format;
    s->attributeCount = n;
    return true;
}

void __glSoftPickDrawBatch(GlContext* ctx, uint32_t mode) {
    SoftRasterState* s = SoftState(ctx);
    s->batchMode = mode;
    // Tested before the tables are indexed, as a mode of kSoftModes or more would read past a row.
    // drawBatch still receives a callable function.
    if (s->batchEmpty || mode >= kSoftModes) {
        s->drawBatch = &__glSoftDrawNothing;
        return;
    }
    const uint32_t indexed = s->nonIndexed ? 0 : 1;
    if (s->batchNeedsClip) {
        s->modeWord |= kModeNegativeTest;
        const GlRasterState& r = ctx->state.raster;
        // GL_LINE on either face selects the second pair of rows: an indexed batch in line mode
        // uses row 2 + 1 = 3, a filled one without indices row 0.
        const uint32_t row = (r.polygon_front == GL_LINE || r.polygon_back == GL_LINE) ? 2 : 0;
        s->drawBatch = __glSoftClippedBatchTable[row + indexed][mode];
        return;
    }
    s->drawBatch = __glSoftPrimitiveTable[indexed][mode];
}

// Fills v from the raw vertex at p using the format and offsets of the loaded batch. A false
// return means a position or rhw that is not finite, or an rhw of zero; v has been written by then
// but must not be drawn.
bool __glSoftConvertVertex(GlContext* ctx, SoftVertex* v, const uint8_t* p, int edgeFlag) {
    const SoftRasterState* s = SoftState(ctx);
    const uint32_t f = s->vertexFormat;
    v->edgeFlag = edgeFlag;
    v->x = FloatAt(p, 0);
    v->y = FloatAt(p, 4);
    v->z = FloatAt(p, 8) * s->depthScale;
    v->rhw = FloatAt(p, 12);
    v->w = 1.0f / v->rhw;
    // color and specular are pointers into the vertex's own arrays. A struct copy of a SoftVertex
    // therefore still points at the colours of the vertex it was copied from.
    v->color = v->frontColor;
    v->specular = v->frontSpecular;
    v->pointSize = (f & kSoftFmtPointSize) ? FloatAt(p, s->pointSizeOffset) : ctx->state.raster.point_size;
    if (f & kSoftFmtColor) {
        UnpackColor(s, WordAt(p, s->colorOffset), v->frontColor);
        // Back colours start as a copy of the front ones, so they are usable without two-sided
        // lighting; the block below replaces them when the batch carries separate ones.
        std::memcpy(v->backColor, v->frontColor, sizeof v->backColor);
    }
    if (f & kSoftFmtSpecular) {
        UnpackColor(s, WordAt(p, s->specularOffset), v->frontSpecular);
    } else {
        v->frontSpecular[0] = v->frontSpecular[1] = v->frontSpecular[2] = 0.0f;
        v->frontSpecular[3] = 255.0f;
    }
    std::memcpy(v->backSpecular, v->frontSpecular, sizeof v->backSpecular);
    if (TwoSidedLighting(ctx)) {
        if (f & kSoftFmtColor) UnpackColor(s, WordAt(p, s->backColorOffset), v->backColor);
        if (f & kSoftFmtSpecular) UnpackColor(s, WordAt(p, s->backSpecularOffset), v->backSpecular);
    }
    if (ctx->state.enables.fog && (f & kSoftFmtFog)) v->fog = FloatAt(p, s->fogOffset);
    const uint32_t sets = f >> 29;
    if (!sets) {  // feedback reads the first set: a vertex without one has s, t, r, q = 0, 0, 0, 1
        float* t = v->texCoord[0];
        t[0] = t[1] = t[2] = 0.0f;
        t[3] = 1.0f;
    }
    for (uint32_t i = 0; i < sets; ++i) {
        // Holds the component count minus one, hence the <= in the loop below. A two-component set
        // stores 1, reads s and t, and keeps r = 0 and q = 1.
        const uint32_t size = (f >> (13 + 2 * i)) & 3;
        float* t = v->texCoord[i];
        t[0] = t[1] = t[2] = 0.0f;
        t[3] = 1.0f;
        for (uint32_t c = 0; c <= size; ++c) t[c] = FloatAt(p, s->texOffset[i] + 4 * c);
    }
    return std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z) && std::isfinite(v->rhw) &&
           v->rhw != 0.0f;
}

// Turns submission number i into a vertex number, through the index array when indexed. i must be
// below indexCount, as it is not checked here. An index at or past vertexCount returns false,
// which makes the caller skip the primitive instead of reading beyond the vertex data.
bool __glSoftBatchVertex(const SoftRasterState* s, uint32_t i, bool indexed, uint32_t* vertex) {
    uint32_t v = i;
    if (indexed) {
        const uint8_t* p = s->indexData + size_t(i) * s->indexSize;
        if (s->indexSize == 1) v = *p;
        else if (s->indexSize == 2) {
            uint16_t w;
            std::memcpy(&w, p, 2);
            v = w;
        } else {
            std::memcpy(&v, p, 4);
        }
    }
    *vertex = v;
    return v < s->vertexCount;
}

// A missing flag array or a vertex out of range counts as a boundary edge; stored flags are
// reduced to 0 or 1.
int __glSoftEdgeFlag(const SoftRasterState* s, uint32_t vertex) {
    return s->edgeFlags && vertex < s->vertexCount ? (s->edgeFlags[vertex] ? 1 : 0) : 1;
}

bool __glSoftLineModePolygons(const GlContext* ctx) {
    return ctx->state.raster.polygon_front == GL_LINE || ctx->state.raster.polygon_back == GL_LINE;
}

namespace {

// The walk over one batch: fetches and converts the vertices of a primitive
// by their submission numbers and hands them to the primitive functions.
template <bool Indexed>
struct Walk {
    GlContext* ctx;
    SoftRasterState* s;
    uint32_t n;
    // n counts submissions, which means indices for an indexed batch and vertices otherwise.
    explicit Walk(GlContext* c) : ctx(c), s(SoftState(c)), n(Indexed ? s->indexCount : s->vertexCount) {}

    // Converts submitted vertex i into v (its own edge flag); false when it
    // cannot be drawn.
    bool Load(uint32_t i, SoftVertex* v) {
        uint32_t at;
        if (!__glSoftBatchVertex(s, i, Indexed, &at)) return false;
        // The edge flag is looked up by vertex number, not submission number, so a vertex reused
        // through indices keeps its flag.
        return __glSoftConvertVertex(ctx, v, s->vertexData + size_t(at) * s->vertexStride, __glSoftEdgeFlag(s, at));
    }
    void ResetStipple() { s->lineStippleContinues = 0; }
    void Point(SoftVertex* v) {
        s->currentVertex = v;
        s->pointFn(ctx, v);
    }
    void Line(SoftVertex* a, SoftVertex* b) {
        // The second vertex provokes, so a flat line takes the colour of its end.
        s->currentVertex = b;
        s->lineFn(ctx, a, b);
    }
    // A triangle with the given edge flags; each vertex's own flag returns afterwards.
    void Triangle(SoftVertex* a, SoftVertex* b, SoftVertex* c, SoftVertex* provoking, int fa, int fb, int fc) {
        // Strips, fans and quads reuse a converted vertex in the next triangle, so flags
        // overridden for this one must not leak into it.
        const int32_t keep[3] = {a->edgeFlag, b->edgeFlag, c->edgeFlag};
        a->edgeFlag = fa, b->edgeFlag = fb, c->edgeFlag = fc;
        s->currentVertex = provoking;
        s->triangleFn(ctx, a, b, c);
        a->edgeFlag = keep[0], b->edgeFlag = keep[1], c->edgeFlag = keep[2];
    }
};

template <bool I>
void Points(GlContext* ctx) {
    Walk<I> w(ctx);
    SoftVertex v;
    for (uint32_t i = 0; i < w.n; ++i)
        if (w.Load(i, &v)) {
            v.edgeFlag = 1;
            w.Point(&v);
        }
}

template <bool I>
void Lines(GlContext* ctx) {
    Walk<I> w(ctx);
    SoftVertex v[2];
    // Leftover vertices are ignored: five vertices give two lines. The stipple restarts for each
    // pair, since the segments are independent.
    for (uint32_t i = 0; i + 1 < w.n; i += 2) {
        w.ResetStipple();
        if (w.Load(i, &v[0]) && w.Load(i + 1, &v[1])) w.Line(&v[0], &v[1]);
    }
}

template <bool I, bool Loop>
void Strip(GlContext* ctx) {
    Walk<I> w(ctx);
    if (w.n < 2) return;
    w.ResetStipple();
    SoftVertex first, v[2];
    bool ok[2] = {w.Load(0, &v[0]), false};
    // The first vertex is converted a second time into its own storage, because vertex 2
    // overwrites its slot in the two-entry ring and the loop's closing line still needs it.
    const bool firstOk = Loop && w.Load(0, &first);
    for (uint32_t i = 1; i < w.n; ++i) {
        SoftVertex& prev = v[(i - 1) & 1];
        SoftVertex& next = v[i & 1];
        ok[i & 1] = w.Load(i, &next);
        // A vertex that fails to load drops the segments touching it; the strip resumes once two
        // neighbours are good again.
        if (ok[(i - 1) & 1] && ok[i & 1]) w.Line(&prev, &next);
    }
    if (firstOk && ok[(w.n - 1) & 1]) w.Line(&v[(w.n - 1) & 1], &first);
}

template <bool I>
void Triangles(GlContext* ctx) {
    Walk<I> w(ctx);
    const bool reset = __glSoftLineModePolygons(ctx);
    SoftVertex v[3];
    for (uint32_t i = 0; i + 2 < w.n; i += 3) {
        if (reset) w.ResetStipple();
        if (w.Load(i, &v[0]) && w.Load(i + 1, &v[1]) && w.Load(i + 2, &v[2]))
            w.Triangle(&v[0], &v[1], &v[2], &v[2], v[0].edgeFlag, v[1].edgeFlag, v[2].edgeFlag);
    }
}

// Strips and fans convert each vertex once: a ring of the last vertices.
template <bool I>
void TriangleStrip(GlContext* ctx) {
    Walk<I> w(ctx);
    if (w.n < 3) return;
    if (__glSoftLineModePolygons(ctx)) w.ResetStipple();
    SoftVertex v[3];
    bool ok[3] = {w.Load(0, &v[0]), w.Load(1, &v[1]), false};
    for (uint32_t j = 0; j + 2 < w.n; ++j) {
        // Slots rotate modulo 3, so only vertex j + 2 is new in each step. Odd triangles swap
        // their first two vertices to keep the winding constant: five vertices give (0,1,2),
        // (2,1,3) and (2,3,4).
        SoftVertex *a = &v[j % 3], *b = &v[(j + 1) % 3], *c = &v[(j + 2) % 3];
        ok[(j + 2) % 3] = w.Load(j + 2, c);
        if (!(ok[j % 3] && ok[(j + 1) % 3] && ok[(j + 2) % 3])) continue;
        const bool last = j + 3 >= w.n;
        // The edge from vj+1 to vj+2 is drawn by the next triangle.
        if (j % 2 == 0) w.Triangle(a, b, c, c, a->edgeFlag, last ? b->edgeFlag : 0, c->edgeFlag);
        else w.Triangle(b, a, c, c, b->edgeFlag, a->edgeFlag, last ? c->edgeFlag : 0);
    }
}

// Fans and polygons: triangles (v0, vj+1, vj+2).
template <bool I, bool Polygon>
void Fan(GlContext* ctx) {
    Walk<I> w(ctx);
    if (w.n < 3) return;
    if (__glSoftLineModePolygons(ctx)) w.ResetStipple();
    SoftVertex v0, v[2];
    if (!w.Load(0, &v0)) return;
    // Vertex 1 goes to slot 1 so that the first pass finds it as b and loads vertex 2 into slot 0;
    // after that the two slots alternate.
    bool ok[2] = {false, w.Load(1, &v[1])};
    for (uint32_t j = 0; j + 2 < w.n; ++j) {
        SoftVertex *b = &v[(j + 1) % 2], *c = &v[j % 2];
        ok[j % 2] = w.Load(j + 2, c);
        if (!(ok[0] && ok[1])) continue;
        const bool last = j + 3 >= w.n;
        // A flag covers the edge from its vertex to the next one. A five-sided polygon becomes
        // (0,1,2), (0,2,3), (0,3,4), where only the first triangle may outline 0-1 and only the
        // last 4-0, hiding the diagonals. A polygon is provoked by its first vertex, a fan
        // triangle by its last, and a fan keeps its inner spokes.
        if (Polygon) w.Triangle(&v0, b, c, &v0, j == 0 ? v0.edgeFlag : 0, b->edgeFlag, last ? c->edgeFlag : 0);
        else w.Triangle(&v0, b, c, c, v0.edgeFlag, b->edgeFlag, last ? c->edgeFlag : 0);
    }
}

template <bool I>
void Quads(GlContext* ctx) {
    Walk<I> w(ctx);
    const bool reset = __glSoftLineModePolygons(ctx);
    SoftVertex v[4];
    for (uint32_t i = 0; i + 3 < w.n; i += 4) {
        if (reset) w.ResetStipple();
        if (!(w.Load(i, &v[0]) && w.Load(i + 1, &v[1]) && w.Load(i + 2, &v[2]) && w.Load(i + 3, &v[3]))) continue;
        // The quad is split along the diagonal from vertex 1 to vertex 3, whose flag is 0 in both
        // halves. Both are provoked by vertex 3, so a flat quad has one colour.
        w.Triangle(&v[0], &v[1], &v[3], &v[3], v[0].edgeFlag, 0, v[3].edgeFlag);
        w.Triangle(&v[1], &v[2], &v[3], &v[3], v[1].edgeFlag, v[2].edgeFlag, 0);
    }
}

template <bool I>
void QuadStrip(GlContext* ctx) {
    Walk<I> w(ctx);
    // Also protects the unsigned count below, which would wrap for fewer than two vertices. Seven
    // vertices give 7 / 2 - 1 = 2 quads, and the odd one is ignored.
    if (w.n < 4) return;
    if (__glSoftLineModePolygons(ctx)) w.ResetStipple();
    SoftVertex a, b, c, d;
    const uint32_t quads = w.n / 2 - 1;
    for (uint32_t k = 0; k < quads; ++k) {
        // Quad k has the corners 2k, 2k+1, 2k+3, 2k+2 in outline order, so d is loaded from the
        // higher number. The edge from d to c is flagged only in the last quad, because the next
        // one draws it as its own edge from a to b.
        if (!(w.Load(2 * k, &a) && w.Load(2 * k + 1, &b) && w.Load(2 * k + 3, &d) && w.Load(2 * k + 2, &c))) continue;
        const bool last = k + 1 == quads;
        w.Triangle(&a, &b, &d, &d, a.edgeFlag, b.edgeFlag, 0);
        w.Triangle(&c, &a, &d, &d, c.edgeFlag, 0, last ? d.edgeFlag : 0);
    }
}

}  // namespace

void __glSoftDrawPoints(GlContext* c) { Points<false>(c); }
void __glSoftDrawPointsIndexed(GlContext* c) { Points<true>(c); }
void __glSoftDrawLines(GlContext* c) { Lines<false>(c); }
void __glSoftDrawLinesIndexed(GlContext* c) { Lines<true>(c); }
void __glSoftDrawLineLoop(GlContext* c) { Strip<false, true>(c); }
void __glSoftDrawLineLoopIndexed(GlContext* c) { Strip<true, true>(c); }
void __glSoftDrawLineStrip(GlContext* c) { Strip<false, false>(c); }
void __glSoftDrawLineStripIndexed(GlContext* c) { Strip<true, false>(c); }
void __glSoftDrawTriangles(GlContext* c) { Triangles<false>(c); }
void __glSoftDrawTrianglesIndexed(GlContext* c) { Triangles<true>(c); }
void __glSoftDrawTriangleStrip(GlContext* c) { TriangleStrip<false>(c); }
void __glSoftDrawTriangleStripIndexed(GlContext* c) { TriangleStrip<true>(c); }
void __glSoftDrawTriangleFan(GlContext* c) { Fan<false, false>(c); }
void __glSoftDrawTriangleFanIndexed(GlContext* c) { Fan<true, false>(c); }
void __glSoftDrawQuads(GlContext* c) { Quads<false>(c); }
void __glSoftDrawQuadsIndexed(GlContext* c) { Quads<true>(c); }
void __glSoftDrawQuadStrip(GlContext* c) { QuadStrip<false>(c); }
void __glSoftDrawQuadStripIndexed(GlContext* c) { QuadStrip<true>(c); }
void __glSoftDrawPolygon(GlContext* c) { Fan<false, true>(c); }
void __glSoftDrawPolygonIndexed(GlContext* c) { Fan<true, true>(c); }

// Columns follow the numeric values of the GL modes, GL_POINTS = 0 to GL_POLYGON = 9, and row 1
// holds the indexed versions. Reordering entries would draw the wrong primitive.
const SoftBatchFn __glSoftPrimitiveTable[2][kSoftModes] = {
    {&__glSoftDrawPoints, &__glSoftDrawLines, &__glSoftDrawLineLoop, &__glSoftDrawLineStrip, &__glSoftDrawTriangles,
     &__glSoftDrawTriangleStrip, &__glSoftDrawTriangleFan, &__glSoftDrawQuads, &__glSoftDrawQuadStrip,
     &__glSoftDrawPolygon},
    {&__glSoftDrawPointsIndexed, &__glSoftDrawLinesIndexed, &__glSoftDrawLineLoopIndexed,
     &__glSoftDrawLineStripIndexed, &__glSoftDrawTrianglesIndexed, &__glSoftDrawTriangleStripIndexed,
     &__glSoftDrawTriangleFanIndexed, &__glSoftDrawQuadsIndexed, &__glSoftDrawQuadStripIndexed,
     &__glSoftDrawPolygonIndexed},
};

// Takes the first vertex of the loaded batch as the raster position. The valid mark is cleared
// first, so an empty batch or a failed conversion leaves the position invalid.
void __glSoftRasterPos(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    s->rasterPosValid = 0;
    if (s->batchEmpty || s->vertexCount == 0) return;
    if (!__glSoftConvertVertex(ctx, &s->rasterPos, s->vertexData, 0)) return;
    s->rasterPos.color = s->rasterPos.frontColor;
    s->rasterPos.specular = s->rasterPos.frontSpecular;
    s->rasterPosValid = 1;
    // In selection mode a raster position can produce a hit as a point does, so it is passed
    // through the point function.
    if (ctx->state.render_mode == GL_SELECT && s->pointFn) s->pointFn(ctx, &s->rasterPos);
}
