// Draw-time validation: draw parameters, primitive selection, clip codes,
// and the draw hooks of the context.
#include "OpenGLCore/backend/gl_hw_validate.h"

#include <cstring>

#include "OpenGLCore/backend/gl_prog_bind.h"
#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_buffers.h"
#include "OpenGLCore/backend/gl_hw_emit.h"
#include "OpenGLCore/backend/gl_hw_inline.h"
#include "OpenGLCore/backend/gl_hw_residency.h"
#include "OpenGLCore/backend/gl_hw_streams.h"
#include "OpenGLCore/backend/gl_hw_surface.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/objects/gl_texture.h"
#include "OpenGLCore/softrast/clip_stage.h"
#include "OpenGLCore/softrast/clip_tests.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/draw/draw_request.h"
#include "layer/draw/draw_scratch.h"
#include "layer/draw/g4_draw_packets.h"
#include "layer/draw/g4k5_draw.h"
#include "layer/draw/sw_draw_record.h"
#include "layer/draw/sw_vs_prepare.h"
#include "layer/vscodegen/jit_shader.h"
#include "nivra/g4_engine_words.h"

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

// The column and the normal edge mask; false, with the software path, for
// feedback, selection and modes past GL_POLYGON.
bool Start(const GlHwSelectInput& in, GlHwSelection* s) {
    s->column = in.mode <= GL_POLYGON ? in.mode : GL_POINTS;
    s->edge_mask = 7;
    if (in.mode <= GL_POLYGON && !Feedback(in)) return true;
    s->path = kGlPathSoftware;
    return false;
}

}  // namespace

uint32_t __glHwPrimitiveType(uint32_t table, uint32_t polygon_mode, uint32_t mode) {
    if (table > 2 || mode > GL_POLYGON) return 0;
    return kTypes[table][ModeFor(mode, polygon_mode) - GL_POINT][mode];
}

GlHwSelection __glHwSelectPrimitiveRow(const GlHwSelectInput& in) {
    GlHwSelection s{};
    if (!Start(in, &s)) return s;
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
    if (!Start(in, &s)) return s;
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
        if (out->vertex_count == 0) {
            // Arrays the chip reads from buffer objects come without the
            // range of their indices: it is the indices' own (the buffers'
            // sizes bound it when the streams are built).
            uint32_t high = 0;
            for (uint32_t i = 0; i < out->count; ++i) {
                const uint32_t v = __glHwReadIndex(out->indices, out->index_size, i);
                high = v > high ? v : high;
            }
            out->first = 0;
            out->vertex_count = high == 0xFFFFFFFFu ? high : high + 1;
        }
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

// ---- state validation ----

namespace {

// Change-word indices of the core's group words.
constexpr uint32_t kWordRaster = 0, kWordPrimitive = 1, kWordTransform = 2, kWordLighting = 3, kWordClipPlanes = 5,
                   kWordTextureUnits = 6;
constexpr uint32_t kTransformProjection = 0x4;
// Unit flags: the target enable changed, a texture was bound, its format
// changed, the unit's LOD bias; parameter bits that need the levels resident.
constexpr uint32_t kUnitTarget = 0x1, kUnitBound = 0x2, kUnitFormat = 0x4, kUnitLodBias = 0x10;
constexpr uint32_t kParamsResidency = 0x608, kParamsAll = 0x3FFFF;

// The unit's texture as GL samples it: the enabled target's texture when it
// is complete, else none (the unit is then as if disabled).
GlTextureObject* UnitTexture(GlContext* ctx, uint32_t u) {
    const uint32_t code = ctx->state.enables.unit[u].target_in_force;
    return code ? static_cast<GlTextureObject*>(__glCompleteTexture(ctx, u, code)) : nullptr;
}

void ValidateTextureUnit(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* s, uint32_t u) {
    const uint32_t f = ctx->marks.unit[u][0], e = ctx->marks.unit[u][1];
    GlTextureObject* tex = UnitTexture(ctx, u);
    if (tex && (f & (kUnitTarget | kUnitBound | kUnitFormat) || e & kParamsResidency))
        __glHwMakeTextureResident(ctx, s, tex, true);
    __glHwEmitTextureSurface(ctx, tex, hw, u);
    // A texture newly in force brings all of its parameters.
    const uint32_t bits = f & (kUnitTarget | kUnitBound) ? kParamsAll : e;
    if (bits || (f & kUnitLodBias)) __glHwEmitTextureSampler(ctx, hw, s, tex, f, bits, u, nullptr);
}

}  // namespace

uint64_t __glHwValidateState(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    GlHwBackEndState* s = __glHwState(ctx);
    Hw3DContext* hw = s ? __glHwContext3D(s) : nullptr;
    if (!hw) return 0;
    const uint32_t* g = ctx->state.group;
    struct Step {
        uint32_t word, mask;
        GlHwEmitter emitter;
    };
    // In the order the chip's state depends on: the viewport before the
    // scissor rectangle cut from it.
    static constexpr Step kSteps[] = {
        {kWordRaster, 0x3, &__glHwEmitViewport},
        {kWordRaster, 0xC, &__glHwEmitAlphaTest},
        {kWordRaster, 0xF0, &__glHwEmitBlendState},
        {kWordRaster, 0x800, &__glHwEmitColorMask},
        {kWordRaster, 0x1000, &__glHwEmitDitherEnable},
        {kWordRaster, 0x3001E000, &__glHwEmitDepthState},
        {kWordRaster, 0x1FE0000, &__glHwEmitStencilState},
        {kWordRaster, 0x6000001, &__glHwEmitScissor},
        {kWordPrimitive, 0xFF, &__glHwEmitFogState},
        {kWordPrimitive, 0x700, &__glHwEmitCullState},
        {kWordPrimitive, 0x10800, &__glHwEmitPolygonMode},
        {kWordPrimitive, 0xF000, &__glHwEmitPolygonOffset},
        {kWordPrimitive, 0x60000, &__glHwEmitPolygonStipple},
        {kWordPrimitive, kGlHwPointLineBits, &__glHwEmitPointLineState},
        {kWordPrimitive, kGlHwLineSmoothBits, &__glHwEmitLineSmooth},
        {kWordTransform, kTransformProjection, &__glHwEmitDepthRangeFromProjection},
        {kWordLighting, 0x1, &__glHwEmitShadeModel},
        {kWordClipPlanes, ~0u, &__glHwEmitUserClipPlanes},
    };
    for (const Step& st : kSteps)
        if (g[st.word] & st.mask) st.emitter(ctx, hw, s, g[st.word]);
    // The clip transform follows the projection while user planes are on.
    if ((g[kWordTransform] & kTransformProjection) && ctx->state.enables.clip_plane_mask)
        __glHwEmitClipPlaneTransform(ctx, hw, s, g[kWordTransform]);
    for (uint32_t u = 0; u < kGlTextureUnits && u < 8 && ctx->tex; ++u)
        if (g[kWordTextureUnits] & (1u << u)) ValidateTextureUnit(ctx, hw, s, u);
    return 1;
}

bool __glHwPrepareDrawShaders(GlContext* ctx, GlHwBackEndState* s) {
    Hw3DContext* hw = __glHwContext3D(s);
    if (!hw) return false;
    // The drawable's buffers resolved while the layer had no 3D context
    // current (at make-current) are bound now.
    const GlHwTargets& t = s->targets;
    if (hw->render_target[0] != t.color_target || hw->depth != (t.depth[0] ? t.depth[0] : t.stencil[0])) {
        __glHwValidateRenderTargets(ctx, hw, s);
        __glHwResolveDepthStencilSurfaces(ctx, hw, s);
    }
    // Levels given since the last validation are uploaded before the draw
    // samples them (a resident texture with all its levels costs a check).
    for (uint32_t u = 0; u < kGlTextureUnits && u < 8 && ctx->tex; ++u) {
        GlTextureObject* tex = UnitTexture(ctx, u);
        if (tex && !__glHwMakeTextureResident(ctx, s, tex, true)) tex = nullptr;
        __glHwEmitTextureSurface(ctx, tex, hw, u);
    }
    // The bound programs of each stage, the fixed-function shaders for a
    // stage without one.
    return __glHwMakeShadersCurrent(ctx, s) != 0;
}

// ---- the draw hooks ----


// The vertices the CPU vertex processor made for a draw (chip codes other
// than 5): window x, y, depth and 1/w, then what the output shape names.
struct GlHwCpuVertices {
    const uint8_t* output;  // the run's first vertex
    uint32_t stride;
    uint32_t first, end;    // the vertex numbers processed
    G4VertexShape shape;    // of the processed vertex, both colour sets when it has two
    uint32_t fog;           // byte offset of the fog value, 0 for none
    // Two-sided lighting's colour sets; back equals front with one set.
    GlTwoSidedColorLayout colours;
    uint32_t BackBytes() const { return colours.back - colours.front; }
};

// The processed vertices copied for the clip stage, with room after them
// for the vertices clipping makes.
constexpr uint32_t kGlHwClipAppendVertices = 512;

struct GlHwDrawState {
    GlContext* ctx;
    bool ready;              // validated and not drawn yet
    bool clip;               // the processed vertices go through the clip stage
    const uint32_t* clip_codes;  // of the processed vertices, one each
    float* clip_vertices;    // their copy, clip_vertex_bytes long
    size_t clip_vertex_bytes;
    GlHwDrawReport report;
    GlHwDrawParams params;
    GlHwStreamLayout layout;
    GlHwDeclCache decl;
    uint8_t* scratch;        // converted and packed arrays of the draw
    size_t scratch_size, scratch_used;
    GlHwCpuVertices cpu;
    GlEdgeBuckets buckets;   // GL_LINE-mode polygons of the inline path
};

namespace {

void* BucketAlloc(void* owner, size_t bytes) {
    auto* ctx = static_cast<GlContext*>(owner);
    return ctx->os.calloc(ctx, 1, bytes);
}

GlHwDrawState* DrawState(GlContext* ctx, GlHwBackEndState* s) {
    if (!s) return nullptr;
    if (!s->draw) {
        s->draw = static_cast<GlHwDrawState*>(ctx->os.calloc(ctx, 1, sizeof(GlHwDrawState)));
        if (s->draw) {
            s->draw->ctx = ctx;
            s->draw->buckets.alloc = &BucketAlloc;
            s->draw->buckets.owner = ctx;
        }
    }
    return s->draw;
}

void* Reserve(void* self, size_t bytes) {
    auto* ds = static_cast<GlHwDrawState*>(self);
    bytes = (bytes + 15) & ~size_t{15};
    if (ds->scratch_used + bytes > ds->scratch_size) {
        // Only the first block's arrays may be in use: grow it before any is written.
        if (ds->scratch_used) return nullptr;
        void* grown = ds->ctx->os.alloc(ds->ctx, bytes);
        if (!grown) return nullptr;
        ds->ctx->os.free(ds->ctx, ds->scratch);
        ds->scratch = static_cast<uint8_t*>(grown);
        ds->scratch_size = bytes;
    }
    void* at = ds->scratch + ds->scratch_used;
    ds->scratch_used += bytes;
    return at;
}

GlHwSelectInput InputOf(GlContext* ctx, uint32_t mode, bool indexed) {
    const GlStateGroups& g = ctx->state;
    GlHwSelectInput in{};
    in.chip_code = __glHwGetChipCode(0);
    in.mode = mode;
    in.front = g.raster.polygon_front;
    in.back = g.raster.polygon_back;
    in.indexed = indexed;
    in.render_mode = g.render_mode;
    in.point_size = g.raster.point_size;
    in.line_smooth = g.enables.line_smooth != 0;
    in.polygon_smooth = g.enables.polygon_smooth != 0;
    // The chips draw square points only: smooth points go to the software
    // rasteriser, except on chip code 5, whose programs have no CPU routine
    // to make the software batch with.
    in.software_points = g.enables.point_smooth != 0 && in.chip_code != 5;
    in.two_sided_lighting = g.enables.lighting && g.lighting.two_side && !g.enables.vertex_program;
    return in;
}

// The vertices of the layout, element by element, as the copy path reads them.
GlHwCopySource CopySourceOf(const GlHwStreamLayout& l, uint32_t vertex_limit) {
    GlHwCopySource src{};
    for (uint32_t i = 0; i < l.element_count && i < kGlHwCopyElements; ++i) {
        const D3dVertexElement9& e = l.element[i];
        const GlHwStream& st = l.stream[e.stream];
        src.element[src.count++] = {st.base + e.offset, st.stride, l.element_size[i]};
        src.vertex_bytes += l.element_size[i];
    }
    src.vertex_limit = vertex_limit;
    return src;
}

// Bytes a stream holds of `n` vertices: up to the end of its last element.
uint64_t StreamExtent(const GlHwStreamLayout& l, uint32_t stream, uint32_t n) {
    uint32_t end = 0;
    for (uint32_t i = 0; i < l.element_count; ++i)
        if (l.element[i].stream == stream && l.element[i].offset + l.element_size[i] > end)
            end = l.element[i].offset + l.element_size[i];
    return __glHwStreamBytes(l.stream[stream].stride, n, end);
}

// The buffer object's storage a stream reads as it is, or null.
const GlHwBufferSurface* BufferStorage(const GlHwStream& st) {
    const auto* r = static_cast<const GlHwBufferRecord*>(st.buffer);
    return r && !st.packed && r->storage.pool && r->storage.surface && r->storage.cpu ? &r->storage : nullptr;
}

// Chip code 5 fetching the vertices itself: every stream in video memory
// (a buffer object's surface, or its vertices copied into the context's
// stream buffer, all of a draw in one reservation), the stream words at
// vertex 0 of the index packets (the draw's first vertex without indices),
// the program's inputs read from their streams. False, with nothing
// written, when the streams cannot be placed.
bool FetchFromStreams(GlContext* ctx, GlHwBackEndState* s, GlHwDrawState* ds, const GlHwBufDraw& d,
                      const VertexLayout* layout, uint32_t type) {
    const GlHwStreamLayout& l = ds->layout;
    const GlHwDrawParams& p = ds->params;
    const uint32_t index_size = __glHwBufIndexSize(d);
    if (__glHwBufferedFetch(index_size, 0, l.element_count) != 0 || l.stream_count > kGlHwMaxStreams) return false;
    const uint32_t lo = p.indices ? 0 : p.first, n = p.vertex_count - lo;
    uint64_t at[kGlHwMaxStreams] = {}, total = 0;
    for (uint32_t k = 0; k < l.stream_count; ++k) {
        if (BufferStorage(l.stream[k])) continue;
        at[k] = total;
        total += (StreamExtent(l, k, n) + 15) & ~uint64_t{15};
    }
    GlHwStreamRequest request{};
    SurfaceObject* copies = nullptr;
    if (total) {
        if (total > 0xFFFFFFFFu || !__glHwCreateStreamBuffer(ctx, s)) return false;
        request.size = static_cast<uint32_t>(total);
        if (!__glHwReserveStreamSpace(ctx, s, &request) || !request.out_pointer) return false;
        copies = __glHwStreamSlot(s).buffer.surface;
        if (!copies) return false;
    }
    Hw3DContext* hw = s->device->current_3d;
    Hw3DStreamRecord saved[kGlHwMaxStreams];
    SurfaceObject* saved_buffer[kGlHwMaxStreams];
    for (uint32_t k = 0; k < l.stream_count; ++k) {
        const GlHwStream& st = l.stream[k];
        saved[k] = hw->stream[k];
        saved_buffer[k] = hw->stream_buffer[k];
        uint64_t vertex0;
        Hw3DStreamRecord r{};
        r.stride = st.stride;
        if (const GlHwBufferSurface* b = BufferStorage(st)) {
            hw->stream_buffer[k] = b->surface;
            vertex0 = uint64_t{lo} * st.stride;
            r.size = b->size;
        } else {
            auto* to = static_cast<uint8_t*>(request.out_pointer) + at[k];
            std::memcpy(to, st.base + uint64_t{lo} * st.stride, static_cast<size_t>(StreamExtent(l, k, n)));
            hw->stream_buffer[k] = copies;
            vertex0 = request.out_offset + at[k];
            r.size = static_cast<ULONG>(StreamExtent(l, k, n));
        }
        r.placement = kHw3DPlacementNone;
        hw->stream[k] = r;
        G4SetProgramStreamWords(hw, k, vertex0);
    }
    if (total) __glHwAdvanceStreamBuffer(s, request.size);
    G4SetVertexWords(hw, G4ShapeOf(layout, layout->vertex_size, false), type,
                     index_size == 2 ? nivra::kG4DataIndex16 : nivra::kG4DataIndex32);
    Gen4K5SetInputWords(s->device, hw, layout, false);
    const GlHwCmdPort port = __glHwLayerPort(s->device);
    port.flush_state(port.self);
    __glHwEmitBuffered(port, d);
    for (uint32_t k = 0; k < l.stream_count; ++k) {
        hw->stream[k] = saved[k];
        hw->stream_buffer[k] = saved_buffer[k];
    }
    ds->report.vertex_bytes = 0;  // no vertex goes into the command stream
    ds->report.fetched = true;
    return true;
}

// Chip code 5: the declaration and the vertex words of the draw, the state,
// then the indices the chip fetches the vertices by, or the vertices copied
// into the command stream.
bool DrawFromStreams(GlContext* ctx, GlHwBackEndState* s, GlHwDrawState* ds) {
    const GlHwSelection& sel = ds->report.selection;
    GlHwPattern pattern = __glHwCellPattern(sel, false);
    // The cells the vertex buffers leave empty draw on the copy path: a loop
    // as a closed line strip, the indexed ones by their unindexed row.
    if (pattern == kGlPatNone)
        pattern = sel.column == GL_LINE_LOOP ? kGlPatLineLoop : __glHwBufPattern(sel.row & ~1u, sel.column, sel.type);
    if (pattern == kGlPatNone) return false;
    if (__glHwSetVertexDeclaration(s->device, &ds->decl, ds->layout) != 0) return false;
    const GlHwCopySource src = CopySourceOf(ds->layout, ds->params.vertex_count);
    if (!src.vertex_bytes || src.vertex_bytes % 4) return false;
    Hw3DContext* hw = s->device->current_3d;
    const VertexLayout* layout = hw ? G4DrawLayout(hw) : nullptr;
    const uint32_t type = __glHwPatternIsEdges(pattern) ? kPrimLineList : sel.type;
    GlHwBufDraw d{};
    d.pattern = pattern;
    d.first = ds->params.indices ? 0 : ds->params.first;
    d.count = ds->params.count;
    d.indices = ds->params.indices;
    d.index_size = ds->params.index_size;
    d.edges = {ds->params.edge_flags, ctx->vtx ? ctx->vtx->current_edge : uint8_t{1}};
    d.stipple = ctx->state.raster.stipple_factor;
    // Stippled lines and edge patterns keep the copy path's packets.
    const bool fetchable = pattern != kGlPatLineLoop && !__glHwPatternIsEdges(pattern) && !IsLine(sel.column);
    if (layout && fetchable && FetchFromStreams(ctx, s, ds, d, layout, type)) return true;
    if (layout) {
        G4SetVertexWords(hw, G4ShapeOf(layout, src.vertex_bytes, true), type, nivra::kG4DataInline);
        // The program reads its inputs from the copied vertex, elements packed in order.
        Gen4K5SetInputWords(s->device, hw, layout, true);
    }
    const GlHwCmdPort port = __glHwLayerPort(s->device);
    port.flush_state(port.self);
    __glHwEmitCopied(port, d, src);
    ds->report.vertex_bytes = src.vertex_bytes;
    return true;
}

// The draw's streams, built from the core's draw description over the
// vertices the streams must hold.
bool BuildDrawStreams(GlContext* ctx, GlHwDrawState* ds) {
    const GlHwDrawParams& p = ds->params;
    float current[32][4];
    for (uint32_t a = 0; a < 32; ++a) __glGetCurrent(ctx, a, current[a]);
    ds->scratch_used = 0;
    const GlHwScratch scratch{ds, &Reserve};
    const uint32_t first = p.indices ? 0 : p.first;
    // The vertices a draw names lie inside the buffer objects it reads.
    const GlDrawDescription& d = ctx->vtx->draw;
    for (uint32_t k = 0; k < d.stream_count && k < 16; ++k) {
        const GlStreamDesc& st = d.stream[k];
        const auto* r = static_cast<const GlHwBufferRecord*>(st.buffer);
        if (!r) continue;
        uint32_t end = 0;
        for (uint32_t i = 0; i < st.element_count && i < 16; ++i) {
            const GlStreamElement& e = st.element[i];
            const uint64_t last = uint64_t{e.offset} + uint64_t{e.components} * __glHwTypeSize(e.type);
            end = last > end ? static_cast<uint32_t>(last > 0xFFFFFFFFu ? 0xFFFFFFFFu : last) : end;
        }
        if (__glHwStreamBytes(st.stride, p.vertex_count, end) > r->allocated) {
            ds->report.check = kGlDrawIndexRange;
            return false;
        }
    }
    return __glHwBuildStreams(d, first, p.vertex_count, current, scratch, &ds->layout);
}

// The shape of the processor's output vertex for the chip's layout words:
// the colours, point size and texture coordinates at their offsets (the
// coordinates last, each up to the next or the vertex's end).
G4VertexShape CpuOutputShape(const JitOutputFormat& f) {
    G4VertexShape v;
    v.words = f.stride / 4u;
    if (f.color[0]) v.diffuse = f.color[0] / 4u;
    if (f.color[1]) v.specular = f.color[1] / 4u;
    if (f.point_size) v.point_size = f.point_size / 4u;
    while (v.coords < 8 && f.texture[v.coords]) ++v.coords;
    for (uint32_t i = 0; i < v.coords; ++i) {
        const uint32_t at = f.texture[i], next = i + 1 < v.coords ? f.texture[i + 1] : f.stride;
        const uint32_t floats = next > at ? (next - at) / 4u : 2u;
        v.coord_word[i] = at / 4u;
        v.coord_size[i] = floats < 1 ? 1 : floats > 4 ? 4 : floats;
    }
    return v;
}

// The processor's colour sets: a shader that writes back colours puts
// them right after the front ones in the same shape. False when the
// output does not have that layout.
bool ColourSetsOf(const GlContext* ctx, const JitOutputFormat& f, GlTwoSidedColorLayout* out) {
    const GlStateGroups& g = ctx->state;
    *out = GlTwoSidedColorLayout{};
    out->enabled[0] = g.enables.lighting ? 1 : 0;
    out->enabled[1] = g.lighting.two_side && !g.enables.vertex_program ? 1 : 0;
    out->source_size = f.stride;
    if (!f.color[2] && !f.color[3]) return true;
    const uint32_t front = f.color[0] ? f.color[0] : f.color[1], back = f.color[2] ? f.color[2] : f.color[3];
    const uint32_t set = back > front ? back - front : 0;
    for (uint32_t k = 0; k < 2; ++k)
        if ((f.color[k] != 0) != (f.color[2 + k] != 0) || (f.color[k] && f.color[2 + k] != f.color[k] + set)) return false;
    if (!front || !set || uint64_t{2} * back - front > f.stride || (f.fog && f.fog < 2 * back - front)) return false;
    for (uint32_t t = 0; t < 8; ++t)
        if (f.texture[t] && f.texture[t] < 2 * back - front) return false;
    out->front = front;
    out->back = back;
    return true;
}

// The shape of the vertex with the back colours dropped: what follows
// them moves down by their bytes.
G4VertexShape OneSetShape(const GlHwCpuVertices& v) {
    G4VertexShape sh = v.shape;
    const uint32_t drop = v.BackBytes() / 4;
    sh.words -= drop;
    for (uint32_t i = 0; i < sh.coords; ++i) sh.coord_word[i] -= drop;
    return sh;
}

// What a CPU run decided.
enum class CpuRun { Failed, Draw, Nothing, ClipStage };

// Whether the draw keeps the processor's back colours: the inline and
// clip-stage paths choose them per triangle when two-sided lighting is in
// force for a polygon mode; the software rasteriser reads them whenever
// the context lights two-sided.
enum class BackColours { ForPolygons, ForSoftware };
bool KeepsBackColours(const GlContext* ctx, const GlHwDrawState* ds, BackColours use) {
    const GlTwoSidedColorLayout& l = ds->cpu.colours;
    if (l.back == l.front) return false;
    if (use == BackColours::ForSoftware) return l.enabled[0] && ctx->state.lighting.two_side;
    return __glHwTwoSidedInForce(&l) && IsPolygon(ds->report.selection.column);
}

bool KeepOneColourSet(GlContext* ctx, GlHwDrawState* ds);

// The CPU vertex path: the current vertex shader's CPU routine runs over
// the draw's vertices, read from the streams through the declaration, into
// window coordinates with their clip codes; back colours the draw does not
// choose by facing are dropped.
CpuRun RunSoftwareVertexProcessing(GlContext* ctx, GlHwBackEndState* s, GlHwDrawState* ds, BackColours use) {
    if (!BuildDrawStreams(ctx, ds) || !__glHwPrepareDrawShaders(ctx, s)) return CpuRun::Failed;
    if (__glHwSetVertexDeclaration(s->device, &ds->decl, ds->layout) != 0) return CpuRun::Failed;
    Hw3DContext* hw = s->device->current_3d;
    const JitOutputFormat* f = hw ? ScGetCpuVertexShaderRoutine(s->device) : nullptr;
    if (!f || f->stride < 16 || f->stride % 4) return CpuRun::Failed;
    const GlHwDrawParams& p = ds->params;
    const uint32_t first = p.indices ? 0 : p.first, end = p.vertex_count;
    // The processor reads the streams from the layer's stream records: the
    // draw's for the run, the previous ones afterwards.
    Hw3DStreamRecord saved[kGlHwMaxStreams];
    SurfaceObject* saved_buffer[kGlHwMaxStreams];
    const uint32_t streams = ds->layout.stream_count;
    for (uint32_t i = 0; i < streams; ++i) {
        saved[i] = hw->stream[i];
        saved_buffer[i] = hw->stream_buffer[i];
        Hw3DStreamRecord r{};
        r.stride = ds->layout.stream[i].stride;
        r.address = reinterpret_cast<uintptr_t>(ds->layout.stream[i].base);
        r.placement = kHw3DPlacementNone;
        hw->stream[i] = r;
        hw->stream_buffer[i] = nullptr;
    }
    SwDrawRecord run;
    __glHwFillSoftwareRun(ds->report.selection.type, first, end, &run);
    run.path_flags = kDrawPathClipStage;  // with the clip codes of each vertex
    // The programs write the chip's clip depth (z / w from 0 to 1), which
    // the chip maps to the depth range itself: the run maps depth over
    // -1..1, which leaves z / w as it is.
    const Hw3DViewport viewport = hw->viewport;
    hw->viewport.min_z = -1.0f;
    hw->viewport.max_z = 1.0f;
    const ULONG status = ScPrepareVertexShaderVariant(s->device, &run);
    hw->viewport = viewport;
    for (uint32_t i = 0; i < streams; ++i) {
        hw->stream[i] = saved[i];
        hw->stream_buffer[i] = saved_buffer[i];
    }
    ULONG capacity = 0;
    const ULONG* codes = DrawScratch(s->device, &capacity);
    const uint32_t count = end - first;
    if (status != 0 || !run.output || run.output_stride != f->stride || !codes || capacity < count)
        return CpuRun::Failed;
    ds->cpu = GlHwCpuVertices{static_cast<const uint8_t*>(run.output), run.output_stride, first, end,
                              CpuOutputShape(*f), f->fog, {}};
    ds->clip_codes = reinterpret_cast<const uint32_t*>(codes);
    if (!ColourSetsOf(ctx, *f, &ds->cpu.colours)) return CpuRun::Failed;
    if (!KeepsBackColours(ctx, ds, use) && !KeepOneColourSet(ctx, ds)) return CpuRun::Failed;
    uint32_t all = 0, any = 0;
    __glHwClipSummary(reinterpret_cast<const uint32_t*>(codes), count, &all, &any);
    switch (__glHwClipDecision(all, any)) {
    case kGlClipNothing: return CpuRun::Nothing;
    case kGlClipStage: return CpuRun::ClipStage;
    default: return CpuRun::Draw;
    }
}

// The processed vertices copied into the command stream by the inline
// emitters of the draw's cell.
bool DrawProcessedInline(GlContext* ctx, GlHwBackEndState* s, GlHwDrawState* ds) {
    const GlHwSelection& sel = ds->report.selection;
    const GlHwCpuVertices& v = ds->cpu;
    Hw3DContext* hw = s->device->current_3d;
    if (!hw || !v.output) return false;
    G4SetVertexWords(hw, OneSetShape(v), sel.type, nivra::kG4DataInline);
    const GlHwDrawParams& p = ds->params;
    GlHwInlineDraw d{};
    d.mode = sel.column;
    d.count = p.count;
    d.indices = p.indices;
    d.index_size = p.index_size;
    d.edges = {p.edge_flags, ctx->vtx ? ctx->vtx->current_edge : uint8_t{1}};
    d.stipple = ctx->state.raster.stipple_factor;
    d.line_width = ctx->state.raster.line_width;
    d.front_face = ctx->state.raster.front_face;
    d.two_sided = v.BackBytes() ? &v.colours : nullptr;
    // Vertex n of the draw at base + n x stride.
    const GlHwInlineSource src{v.output - uint64_t{v.first} * v.stride, v.stride, v.stride - v.BackBytes(),
                               p.indices ? 0 : p.first, v.end};
    const GlHwCmdPort port = __glHwLayerPort(s->device);
    if (__glHwCellUsesEdgeBuckets(sel)) __glHwInlineEmitEdges(port, d, src, &ds->buckets);
    else __glHwInlineEmit(port, d, src);
    ds->report.vertex_bytes = src.vertex_bytes;
    return true;
}

// The clip stage's format word of the processor's output, or 0 when the
// stage's layout of that word is not the output's (the draw is not drawn).
uint32_t ClipFormatOf(const GlHwCpuVertices& v) {
    const G4VertexShape& sh = v.shape;
    uint32_t format = 0;
    if (sh.point_size != 0xF) format |= kVtxPointSize;
    if (sh.diffuse != 0xFF) format |= kVtxColor0;
    if (sh.specular != 0xFF) format |= kVtxColor1;
    static constexpr uint32_t kSizeCode[5] = {0, 3, 0, 1, 2};  // floats -> the format's size code
    format |= sh.coords << 8;
    for (uint32_t i = 0; i < sh.coords; ++i) format |= kSizeCode[sh.coord_size[i]] << (16 + 2 * i);
    const uint32_t back = v.BackBytes() / 4;
    const ClipVertexLayout l = __glClipVertexLayout(format, back != 0);
    const bool same = l.usable && l.words == sh.words && (!(format & kVtxPointSize) || l.point_size == sh.point_size) &&
                      (!(format & kVtxColor0) || (l.color0 == sh.diffuse && (!back || l.back0 == sh.diffuse + back))) &&
                      (!(format & kVtxColor1) || (l.color1 == sh.specular && (!back || l.back1 == sh.specular + back))) &&
                      (!sh.coords || l.tex == sh.coord_word[0]);
    return same ? format : 0;
}

// The clip stage's output drawn: its index list over the processed and
// the appended vertices, as lines or triangles of the indexed inline row.
void ClipEmit(GlBackEndState* be) {
    GlContext* ctx = __glGetCurrentContext();
    GlHwBackEndState* s = __glHwState(ctx);
    ClipStageState* cs = be ? be->clip_stage : nullptr;
    if (!s || !s->draw || !cs || !cs->outIndexCount) return;
    GlHwDrawState* ds = s->draw;
    const GlHwSelection sel = __glHwSelectClippedPrimitive(ctx->state.raster.polygon_front, ds->report.selection.column);
    Hw3DContext* hw = s->device->current_3d;
    if (!hw) return;
    G4SetVertexWords(hw, OneSetShape(ds->cpu), sel.type, nivra::kG4DataInline);
    GlHwInlineDraw d{};
    d.mode = sel.column;
    d.count = cs->outIndexCount;
    d.indices = cs->outIndices;
    d.index_size = 4;
    d.edges = {cs->outEdgeFlags, 1};
    d.stipple = ctx->state.raster.stipple_factor;
    d.line_width = ctx->state.raster.line_width;
    d.front_face = ctx->state.raster.front_face;
    // The stage's vertices have the processed vertices' layout.
    const uint32_t stride = cs->vertexStride * 4;
    GlTwoSidedColorLayout colours = ds->cpu.colours;
    colours.source_size = stride;
    d.two_sided = ds->cpu.BackBytes() ? &colours : nullptr;
    const GlHwInlineSource src{reinterpret_cast<const uint8_t*>(cs->outVertexBase), stride,
                               stride - ds->cpu.BackBytes(), 0, cs->nextVertexSlot};
    const GlHwCmdPort port = __glHwLayerPort(s->device);
    if (__glHwCellUsesEdgeBuckets(sel)) __glHwInlineEmitEdges(port, d, src, &ds->buckets);
    else __glHwInlineEmit(port, d, src);
}

// The draw state's own block for the processed vertices, with room after
// them for the vertices the clip stage makes.
bool GrowClipVertices(GlContext* ctx, GlHwDrawState* ds, uint32_t stride) {
    const uint64_t bytes = (uint64_t{ds->cpu.end - ds->cpu.first} + kGlHwClipAppendVertices) * stride;
    if (bytes <= ds->clip_vertex_bytes) return true;
    void* grown = bytes <= 0x7FFFFFFF ? ctx->os.alloc(ctx, static_cast<size_t>(bytes)) : nullptr;
    if (!grown) return false;
    ctx->os.free(ctx, ds->clip_vertices);
    ds->clip_vertices = static_cast<float*>(grown);
    ds->clip_vertex_bytes = static_cast<size_t>(bytes);
    return true;
}

// The processed vertices copied into that block.
bool CopyProcessedVertices(GlContext* ctx, GlHwDrawState* ds) {
    const GlHwCpuVertices& v = ds->cpu;
    if (v.output == reinterpret_cast<const uint8_t*>(ds->clip_vertices)) return true;  // copied with one colour set
    if (!GrowClipVertices(ctx, ds, v.stride)) return false;
    std::memcpy(ds->clip_vertices, v.output, uint64_t{v.end - v.first} * v.stride);
    return true;
}

// A draw that does not choose colours by facing reads the front set
// alone: the processed vertices are copied into the draw state's block
// without their back colours and are drawn from there.
bool KeepOneColourSet(GlContext* ctx, GlHwDrawState* ds) {
    GlHwCpuVertices& v = ds->cpu;
    const uint32_t drop = v.BackBytes();
    if (!drop) return true;
    const uint32_t stride = v.stride - drop, front = v.colours.front, back = v.colours.back;
    if (!GrowClipVertices(ctx, ds, stride)) return false;
    auto* out = reinterpret_cast<uint8_t*>(ds->clip_vertices);
    for (uint32_t i = 0; i < v.end - v.first; ++i, out += stride) {
        const uint8_t* src = v.output + uint64_t{i} * v.stride;
        std::memcpy(out, src, back);
        std::memcpy(out + back, src + back + drop, stride - back);
    }
    if (v.fog > front) v.fog -= drop;
    v.shape = OneSetShape(v);
    v.output = reinterpret_cast<const uint8_t*>(ds->clip_vertices);
    v.stride = stride;
    v.colours.back = front;
    v.colours.source_size = stride;
    return true;
}

// The draw's primitives through the clip stage: those inside go on as
// they are, those outside are dropped, the others are clipped into new
// vertices after the processed ones; the stage hands its index lists to
// ClipEmit. The processed vertices are the chip's window coordinates with
// the depth z / w (0 to 1), which the stage reads with a depth range of 0..1.
bool DrawThroughClipStage(GlContext* ctx, GlHwDrawState* ds) {
    ClipStageState* cs = ctx->be.clip_stage;
    const GlHwCpuVertices& v = ds->cpu;
    const uint32_t format = ClipFormatOf(v);
    const uint32_t count = v.end - v.first;
    if (!cs || !format || !v.stride || !ds->clip_codes || !CopyProcessedVertices(ctx, ds)) return false;
    GlSoftBatch& b = ctx->soft_batch;
    b = GlSoftBatch{};
    b.valid = 1;
    b.vertex_format = format;
    b.vertices = ds->clip_vertices;
    b.clip_codes = ds->clip_codes;
    b.vertex_count = count;
    b.stride = v.stride;
    b.append_room = kGlHwClipAppendVertices;
    __glClipStagePrepare(ctx, cs);
    // The stage carries the back colours when the draw kept them; the
    // depth is the chip's.
    cs->twoSided = v.BackBytes() ? 1 : 0;
    cs->layout = __glClipVertexLayout(format, cs->twoSided);
    __glComputeViewportXform(ctx, cs);
    cs->depthScale = 1.0f;
    cs->depthOffset = 0.0f;
    cs->viewportChanged = 1;
    __glUpdateClipTransforms(ctx, cs);
    if (!cs->layout.usable || cs->viewportEmpty) return false;
    const bool indexed = ds->params.indices != nullptr;
    const uint32_t row = 2 * (ctx->state.raster.polygon_front == GL_LINE ? 1u : 0u) + (indexed ? 1u : 0u);
    const uint32_t mode = ds->report.selection.column;
    if (mode >= kClipTestModes || !__glClipTestTable[row][mode]) return false;
    ctx->be.clip_hand_back = {nullptr, &ClipEmit};
    __glClipTestTable[row][mode](&ctx->be);
    __glClipFlush(&ctx->be);
    ctx->be.clip_hand_back = {};
    ds->report.vertex_bytes = v.stride - v.BackBytes();
    return true;
}

// The processed vertices as the software rasteriser reads them: window x
// and y in the rows of the drawable's storage, as the chip's (from the top
// of a window), with GL's pixel centres, which lie half a pixel after the
// chip's; the depth z / w (0 to 1) through the depth range.
void ToSoftWindow(const GlContext* ctx, float* vertices, uint32_t count, uint32_t stride) {
    const float near = ctx->state.raster.depth_near, range = ctx->state.raster.depth_far - near;
    auto* at = reinterpret_cast<uint8_t*>(vertices);
    for (uint32_t i = 0; i < count; ++i, at += stride) {
        float w[3];
        std::memcpy(w, at, sizeof w);
        w[0] += 0.5f;
        w[1] += 0.5f;
        w[2] = near + range * w[2];
        std::memcpy(at, w, sizeof w);
    }
}

// The draw's vertices processed on the CPU and described in the context's
// software batch record: a batch that draws nothing when they cannot be
// made (so the software device draws nothing rather than an older batch).
void FillSoftBatch(GlContext* ctx, GlHwBackEndState* s, GlHwDrawState* ds) {
    GlSoftBatch& b = ctx->soft_batch;
    b = GlSoftBatch{};
    b.valid = 1;
    b.nothing_to_draw = 1;
    if (RunSoftwareVertexProcessing(ctx, s, ds, BackColours::ForSoftware) == CpuRun::Failed ||
        !CopyProcessedVertices(ctx, ds))
        return;
    const GlHwCpuVertices& v = ds->cpu;
    const G4VertexShape& sh = v.shape;
    const uint32_t count = v.end - v.first;
    ToSoftWindow(ctx, ds->clip_vertices, count, v.stride);
    uint32_t all = 0, any = 0;
    __glHwClipSummary(ds->clip_codes, count, &all, &any);
    b.vertex_format = ClipFormatOf(v);
    b.vertices = ds->clip_vertices;
    b.clip_codes = ds->clip_codes;
    b.clip_and = all;
    b.clip_or = any;
    b.nothing_to_draw = (all & kClipRejectMask) ? 1 : 0;
    b.needs_clipping = (any & kClipForceMask) ? 1 : 0;
    if (ClipStageState* cs = ctx->be.clip_stage; cs && b.needs_clipping) {
        // The stage reads these vertices with GL's depth range (the CPU
        // path's own clipping reads the chip's 0..1).
        __glComputeViewportXform(ctx, cs);
        cs->viewportChanged = 1;
        __glUpdateClipTransforms(ctx, cs);
    }
    b.vertex_count = count;
    b.stride = v.stride;
    b.append_room = kGlHwClipAppendVertices;
    b.has_point_size = sh.point_size != 0xF;
    b.point_size_offset = b.has_point_size ? 4 * sh.point_size : 0;
    b.has_color = sh.diffuse != 0xFF;
    b.color_offset = b.has_color ? 4 * sh.diffuse : 0;
    b.has_specular = sh.specular != 0xFF;
    b.specular_offset = b.has_specular ? 4 * sh.specular : 0;
    // Without back colours the back colours are the front ones.
    b.back_color_offset = b.color_offset + v.BackBytes();
    b.back_specular_offset = b.specular_offset + v.BackBytes();
    b.has_fog = v.fog != 0;
    b.fog_offset = v.fog;
    for (uint32_t i = 0; i < sh.coords && i < 8; ++i) {
        b.has_texture[i] = 1;
        b.texture_offset[i] = 4 * sh.coord_word[i];
        b.texture_components[i] = static_cast<uint8_t>(sh.coord_size[i]);
    }
}

// The draw goes to the software rasteriser: its device is active for it,
// with the draw's processed vertices in the batch record.
void HandToSoftwareDevice(GlContext* ctx, GlHwBackEndState* s, GlHwDrawState* ds, uintptr_t mode) {
    FillSoftBatch(ctx, s, ds);
    s->active = &s->soft_device;
    ctx->be.active_hooks = &s->soft_device;
    s->soft_device.slot[kHookValidateDraw](ctx, mode, 0, 0, 0);
}

}  // namespace

void __glHwFreeDrawState(GlContext* ctx, GlHwBackEndState* s) {
    if (!s || !s->draw) return;
    ctx->os.free(ctx, s->draw->scratch);
    ctx->os.free(ctx, s->draw->buckets.block);
    ctx->os.free(ctx, s->draw->clip_vertices);
    ctx->os.free(ctx, s->draw);
    s->draw = nullptr;
}

uint64_t __glHwValidateBeforeDraw(GlContext* ctx, uintptr_t mode, uintptr_t, uintptr_t, uintptr_t) {
    GlHwBackEndState* s = __glHwState(ctx);
    GlHwDrawState* ds = DrawState(ctx, s);
    if (!ds || !ctx->vtx) return 0;
    ds->ready = false;
    ds->clip = false;
    ds->report = GlHwDrawReport{};
    ds->report.check = __glHwCopyDrawParams(ctx->vtx->draw, &ds->params);
    if (ds->report.check != kGlDrawOk) return 0;  // nothing is drawn; the next draw starts afresh
    ds->report.selection = __glHwSelectPrimitive(InputOf(ctx, static_cast<uint32_t>(mode), ds->params.indices != nullptr));
    if (ds->report.selection.path & kGlPathSoftwareRaster) {
        HandToSoftwareDevice(ctx, s, ds, mode);
        return 1;
    }
    if (ds->report.selection.path & kGlPathSoftwareVertex) {
        // The vertices are processed now; their clip codes decide the draw.
        switch (RunSoftwareVertexProcessing(ctx, s, ds, BackColours::ForPolygons)) {
        case CpuRun::Failed:
        case CpuRun::Nothing: return 0;
        case CpuRun::ClipStage: ds->clip = true; break;
        case CpuRun::Draw: break;
        }
    }
    ds->ready = true;
    return 1;
}

uint64_t __glHwRunDrawFunction(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    GlHwBackEndState* s = __glHwState(ctx);
    GlHwDrawState* ds = s ? s->draw : nullptr;
    if (!ds || !ds->ready || !s->device) return 0;
    ds->ready = false;
    if (ds->report.selection.path == kGlPathSoftwareVertex) {
        ds->report.emitted = ds->clip ? DrawThroughClipStage(ctx, ds) : DrawProcessedInline(ctx, s, ds);
        return ds->report.emitted;
    }
    if (!BuildDrawStreams(ctx, ds) || !__glHwPrepareDrawShaders(ctx, s)) return 0;
    ds->report.emitted = DrawFromStreams(ctx, s, ds);
    return ds->report.emitted;
}

uint64_t __glHwAfterDraw(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    GlHwBackEndState* s = __glHwState(ctx);
    if (!s) return 0;
    if (s->draw) s->draw->ready = false;
    // Back to the hardware device after a draw of the software rasteriser.
    s->active = &ctx->hooks;
    ctx->be.active_hooks = &ctx->hooks;
    return 1;
}

GlHwDrawReport __glHwLastDraw(GlContext* ctx) {
    GlHwBackEndState* s = __glHwState(ctx);
    return s && s->draw ? s->draw->report : GlHwDrawReport{};
}
