// Draw-time validation: draw parameters, primitive selection, clip codes.
#include "OpenGLCore/backend/gl_hw_validate.h"

#include "OpenGLCore/backend/gl_hw_inline.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"
#include "layer/draw/draw_request.h"

namespace {

// [table][polygon mode - GL_POINT][GL mode]
constexpr uint8_t kTypes[3][3][kGlPrimitiveColumns] = {
    {{1, 1, 1, 1, 4, 5, 6, 4, 5, 6}, {1, 2, 3, 3, 4, 5, 6, 4, 4, 3}, {1, 2, 3, 3, 4, 5, 6, 4, 5, 6}},
    {{1, 1, 1, 1, 4, 5, 6, 4, 4, 4}, {1, 2, 3, 3, 4, 5, 6, 4, 4, 4}, {1, 2, 3, 3, 4, 5, 6, 4, 4, 4}},
    {{1, 1, 1, 1, 4, 4, 4, 4, 4, 4}, {1, 2, 3, 3, 4, 5, 6, 4, 4, 4}, {1, 2, 3, 3, 4, 4, 4, 4, 4, 4}},
};

bool IsPolygon(uint32_t mode) { return mode >= GL_TRIANGLES && mode <= GL_POLYGON; }
bool IsLine(uint32_t mode) { return mode >= GL_LINES && mode <= GL_LINE_STRIP; }
bool ValidPolygonMode(uint32_t m) { return m == GL_POINT || m == GL_LINE || m == GL_FILL; }

// Points and lines are not polygons: the polygon modes leave them alone.
uint32_t ModeFor(uint32_t mode, uint32_t polygon_mode) {
    return IsPolygon(mode) && ValidPolygonMode(polygon_mode) ? polygon_mode : GL_FILL;
}

bool Feedback(const GlHwSelectInput& in) {
    return in.render_mode == GL_FEEDBACK || in.render_mode == GL_SELECT;
}

// The conditions both chips send to the software rasteriser.
bool NeedsRasterizer(const GlHwSelectInput& in, uint32_t pm) {
    const bool polygon = IsPolygon(in.mode);
    const bool line_polygon = polygon && pm == GL_LINE;
    const bool point_polygon = polygon && pm == GL_POINT;
    if (in.line_smooth && (IsLine(in.mode) || line_polygon)) return true;
    if (in.polygon_smooth && polygon && pm == GL_FILL) return true;
    if (in.software_points && (in.mode == GL_POINTS || point_polygon)) return true;
    return in.texture_needs_software;
}

}  // namespace

uint32_t __glHwPrimitiveType(uint32_t table, uint32_t polygon_mode, uint32_t mode) {
    if (table > 2 || mode > GL_POLYGON) return 0;
    return kTypes[table][ModeFor(mode, polygon_mode) - GL_POINT][mode];
}

GlHwSelection __glHwSelectPrimitiveRow(const GlHwSelectInput& in) {
    GlHwSelection s{};
    s.column = in.mode <= GL_POLYGON ? in.mode : GL_POINTS;
    s.edge_mask = 7;
    if (in.mode > GL_POLYGON || Feedback(in)) {
        s.path = kGlPathSoftware;
        return s;
    }
    // Quads and polygons in GL_LINE on either side take the front mode when
    // both match or the front is not GL_LINE, else the back mode.
    uint32_t front = in.front;
    const bool outlined = in.mode >= GL_QUADS && (in.front == GL_LINE || in.back == GL_LINE);
    if (in.mode >= GL_QUADS && !(in.front == in.back || in.front == GL_POINT || in.front == GL_FILL)) front = in.back;
    if (outlined) s.edge_mask = 6;
    const uint32_t pm = ModeFor(in.mode, front);
    s.points = in.mode == GL_POINTS || (IsPolygon(in.mode) && pm == GL_POINT);
    s.row = kGlRowsBuffered + 2 * (pm - GL_POINT) + (in.indexed ? 1 : 0);
    s.type = __glHwPrimitiveType(0, pm, in.mode);
    const bool line_polygon = IsPolygon(in.mode) && (in.front == GL_LINE || in.back == GL_LINE);
    if ((in.point_size > 1.0f && (IsLine(in.mode) || line_polygon)) || NeedsRasterizer(in, pm)) s.path = kGlPathSoftware;
    return s;
}

GlHwSelection __glHwSelectInlinePrimitiveRow(const GlHwSelectInput& in) {
    GlHwSelection s{};
    s.column = in.mode <= GL_POLYGON ? in.mode : GL_POINTS;
    s.edge_mask = 7;
    if (in.mode > GL_POLYGON || Feedback(in)) {
        s.path = kGlPathSoftware;
        return s;
    }
    const uint32_t pm = ModeFor(in.mode, in.front);
    s.row = kGlRowsInline + 2 * (pm - GL_POINT) + (in.indexed ? 1 : 0);
    s.type = __glHwPrimitiveType(1, pm, in.mode);
    s.points = in.mode == GL_POINTS || (IsPolygon(in.mode) && pm == GL_POINT);
    s.path = kGlPathSoftwareVertex;
    const bool polygon = IsPolygon(in.mode);
    if (in.two_sided_lighting && polygon) {
        if (pm == GL_LINE) s.path = kGlPathSoftware;
        else s.type = __glHwPrimitiveType(2, pm, in.mode);
    }
    const bool line_polygon = polygon && (in.front == GL_LINE || in.back == GL_LINE);
    if ((polygon && in.front != in.back) || (in.point_size > 1.0f && line_polygon) || NeedsRasterizer(in, pm))
        s.path = kGlPathSoftware;
    return s;
}

GlHwSelection __glHwSelectPrimitive(const GlHwSelectInput& in) {
    return in.chip_code == 5 ? __glHwSelectPrimitiveRow(in) : __glHwSelectInlinePrimitiveRow(in);
}

GlHwSelection __glHwSelectClippedPrimitive(uint32_t front, uint32_t mode) {
    GlHwSelection s{};
    const uint32_t pm = ModeFor(mode, front);
    s.edge_mask = 7;
    s.path = kGlPathSoftwareVertex;
    // The clip stage hands back an index list of whole points, lines or triangles.
    s.column = mode == GL_POINTS ? GL_POINTS : IsLine(mode) ? GL_LINES : GL_TRIANGLES;
    s.type = mode == GL_POINTS ? kPrimPointList : IsLine(mode) ? kPrimLineList : kPrimTriangleList;
    s.points = mode == GL_POINTS || (IsPolygon(mode) && pm == GL_POINT);
    s.row = kGlRowsInline + 2 * (pm - GL_POINT) + 1;
    return s;
}

bool __glHwCellUsesEdgeBuckets(const GlHwSelection& s) {
    const bool line_rows = s.row == kGlRowsInline + 2 || s.row == kGlRowsInline + 3;
    return line_rows && (s.column == GL_TRIANGLES || s.column >= GL_QUADS);
}

GlHwPattern __glHwCellPattern(const GlHwSelection& s, bool two_sided) {
    if (s.row < kGlRowsInline) return __glHwBufPattern(s.row, s.column, s.type);
    if (s.row < kGlRowsClipped) return __glHwInlinePattern(s.column, two_sided);
    return kGlPatNone;
}

// ---- the draw parameters ----

uint64_t __glHwStreamBytes(uint32_t stride, uint32_t vertices, uint32_t element_end) {
    if (vertices == 0) return 0;
    return uint64_t{stride} * (vertices - 1) + element_end;
}

GlHwDrawCheck __glHwCopyDrawParams(const GlDrawDescription& d, GlHwDrawParams* out) {
    *out = GlHwDrawParams{};
    out->edge_flags = d.edge_flags;
    if (d.index_count) {
        switch (d.index_type) {
        case GL_UNSIGNED_BYTE: out->index_size = 1; break;
        case GL_UNSIGNED_SHORT: out->index_size = 2; break;
        case GL_UNSIGNED_INT: out->index_size = 4; break;
        default: return kGlDrawBadIndexType;
        }
        if (!d.index_pointer) return kGlDrawNoIndices;
        out->indices = static_cast<const uint8_t*>(d.index_pointer) + d.index_offset;
        out->count = d.index_count;
        out->first = d.first_vertex;
        out->vertex_count = d.vertex_count;
        if (out->vertex_count == 0) return kGlDrawEmpty;
        for (uint32_t i = 0; i < out->count; ++i) {
            if (__glHwReadIndex(out->indices, out->index_size, i) >= out->vertex_count) return kGlDrawIndexRange;
        }
        return kGlDrawOk;
    }
    // The draw's vertices are first .. end (an array draw's range; the
    // captured and list batches start at 0).
    const uint32_t first = d.first_vertex, end = d.vertex_count;
    out->first = first;
    out->count = end > first ? end - first : 0;
    out->vertex_count = end;
    return out->count ? kGlDrawOk : kGlDrawEmpty;
}

// ---- clip codes ----

GlHwClipDecision __glHwClipDecision(uint32_t and_codes, uint32_t or_codes) {
    if (and_codes & 0xFFF) return kGlClipNothing;
    if (or_codes & 0xFFF0) return kGlClipStage;
    return kGlClipDraw;
}
