// Immediate-mode capture: glBegin/glEnd, the choice of the captured
// attributes, index generation, trimming, the flushes of a batch and the
// write-back of the last vertex into the current values.
#include <algorithm>
#include <cstring>

#include "OpenGLCore/core/gl_pipeline.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/vertex/gl_arrays.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"

namespace {

// Captures vertices between glBegin and glEnd into one interleaved buffer and lets later
// primitives join a pending batch where mode, layout and limits allow. StartPrimitive continues or
// flushes that batch, and EndPrimitive trims the primitive, builds its indices and either flushes
// or leaves the batch pending. A flush computes the format, draws, copies the last vertex into the
// current values and resets the buffer, in that order. The word imm.begin_mode ties these
// together: 1 is inside a primitive, 3 is a finished batch waiting, 0 is idle. When the buffer
// fills mid-primitive, the drawable part goes out and a few vertices are carried over.
struct ModeRow {
    uint8_t minimum;
    uint8_t submit_at_end;
    uint8_t all_attributes;  // the edge flag is captured too
    uint8_t trim_modulo;     // trailing vertices trimmed at glEnd: count mod this (0 none)
};
// Indexed directly by the GL mode, 0 to 9, with no bounds check at the lookups, so a mode must be
// validated first, as glBegin does. Separate points, lines, triangles and quads have submit_at_end
// 0 because several such primitives can sit one after another in a batch without indices; strips,
// loops, fans and polygons cannot.
constexpr ModeRow kModes[10] = {
    {1, 0, 0, 0}, {2, 0, 0, 2}, {2, 1, 0, 0}, {2, 1, 0, 0}, {3, 0, 1, 3},
    {3, 1, 0, 0}, {3, 1, 0, 0}, {4, 0, 1, 4}, {4, 1, 0, 2}, {3, 1, 1, 0},
};

float g_ubyte[256];
const bool g_ubyte_filled = [] {
    // The product is formed in double and rounded once to float, which makes entry 255 exactly
    // 1.0f and entry 0 exactly 0. The table is filled during static initialisation, so a static
    // initialiser elsewhere must not count on it being ready.
    for (int i = 0; i < 256; ++i) g_ubyte[i] = static_cast<float>(i * static_cast<double>(1.0f / 255.0f));
    return true;
}();

}  // namespace

const float* const __glUbyteToFloat = g_ubyte;

uint32_t __glModeMinimum(uint32_t mode) { return kModes[mode].minimum; }

// Generated indices break strips, loops, fans and polygons into separate lines or triangles, so
// the back end must be told the simpler primitive: a GL_LINE_LOOP batch draws as GL_LINES, a
// GL_QUAD_STRIP batch as GL_TRIANGLES.
uint32_t __glIndexedPrimitive(uint32_t batch_mode) {
    if (batch_mode == GL_POINTS) return GL_POINTS;
    if (batch_mode <= GL_LINE_STRIP) return GL_LINES;
    return batch_mode == GL_QUADS ? GL_QUADS : GL_TRIANGLES;
}

// ---- kinds and formats ----

uint32_t __glKindAttribute(uint32_t k) {
    // The tests rely on the numeric order of the kinds, each one assuming that the ranges before
    // it were ruled out. Texture kinds come in groups of eight units per size, so the remainder by
    // 8 gives the unit whichever size was used; adding a kind in the middle would shift these
    // ranges.
    if (k <= kKindVertex4) return kAttrPosition;
    if (k <= kKindColorPacked) return kAttrColor;
    if (k == kKindNormal) return kAttrNormal;
    if (k < kKindEdge) return kAttrTexture0 + (k - kKindTex2) % 8;
    if (k == kKindEdge) return kAttrEdge;
    if (k == kKindSecondary) return kAttrSecondary;
    if (k == kKindFog) return kAttrFog;
    if (k < kKindVertexNormal) return kAttrGeneric0 + (k - kKindGeneric);
    return kAttrWeight;
}

uint32_t __glKindComponents(uint32_t k) {
    static const uint8_t kFixed[7] = {2, 3, 4, 3, 4, 1, 3};
    if (k <= kKindNormal) return kFixed[k];
    if (k < kKindTex3) return 2;
    if (k < kKindTex4) return 3;
    if (k < kKindEdge) return 4;
    // Zero components means the kind takes no words in the interleaved vertex. Edge flags go to
    // the separate c.edge array instead.
    if (k == kKindEdge || k == kKindVertexNormal) return 0;
    if (k == kKindSecondary) return 3;
    if (k == kKindFog) return 1;
    return 4;
}

// The reverse of __glKindAttribute, which gives a set because one attribute can arrive in several
// sizes. Texture unit 2, for example, yields the three bits kKindTex2 + 2, kKindTex3 + 2 and
// kKindTex4 + 2. An attribute with no kind gives 0.
uint64_t __glAttributeKinds(uint32_t a) {
    if (a == kAttrPosition) return kKindsPosition;
    if (a == kAttrColor) return kKindsColor;
    if (a == kAttrNormal) return Bit(kKindNormal);
    if (a == kAttrSecondary) return Bit(kKindSecondary);
    if (a == kAttrFog) return Bit(kKindFog);
    if (a == kAttrEdge) return Bit(kKindEdge);
    if (a == kAttrWeight) return Bit(kKindVertexNormal);
    if (a >= kAttrTexture0 && a < kAttrGeneric0) {
        uint32_t u = a - kAttrTexture0;
        return Bit(kKindTex2 + u) | Bit(kKindTex3 + u) | Bit(kKindTex4 + u);
    }
    if (a >= kAttrGeneric0 && a < 32) return Bit(kKindGeneric + a - kAttrGeneric0);
    return 0;
}

uint32_t __glDefaultComponents(uint32_t a) {
    if (a == kAttrNormal || a == kAttrSecondary) return 3;
    if (a == kAttrFog) return 1;
    if (a == kAttrEdge || a == kAttrWeight || a == 7) return 0;
    return 4;
}

// Kinds of the same attribute collapse to one bit, so the result tells which attributes are
// present but no longer in what size.
uint32_t __glKindsToFormat(uint64_t kinds) {
    uint32_t f = 0;
    for (uint32_t k = 0; k <= kKindVertexNormal; ++k)
        if (kinds & Bit(k)) f |= 1u << __glKindAttribute(k);
    return f;
}

// A format holds no sizes, so position, colour and texture coordinates come back as their
// four-component kinds. A round trip from kKindVertex2 through __glKindsToFormat therefore ends at
// kKindVertex4.
uint64_t __glFormatToKinds(uint32_t format) {
    uint64_t kinds = 0;
    for (uint32_t a = 0; a < 32; ++a) {
        if (!(format & (1u << a))) continue;
        if (a == kAttrPosition) kinds |= Bit(kKindVertex4);
        else if (a == kAttrColor) kinds |= Bit(kKindColor4);
        else if (a >= kAttrTexture0 && a < kAttrGeneric0) kinds |= Bit(kKindTex4 + a - kAttrTexture0);
        else kinds |= __glAttributeKinds(a);
    }
    return kinds;
}

// ---- current values ----

void __glGetCurrent(GlContext* ctx, uint32_t a, float out[4]) {
    // Colour and normal live in the GL state block and the rest in the vertex state, so callers
    // should go through this pair of functions rather than index current[] themselves. The normal
    // has three stored floats; the fourth is filled with 1 so that out is complete in each case.
    if (a == kAttrColor) {
        std::memcpy(out, ctx->state.current_color, 16);
    } else if (a == kAttrNormal) {
        std::memcpy(out, ctx->state.current_normal, 12);
        out[3] = 1.0f;
    } else {
        std::memcpy(out, Vtx(ctx).current[a], 16);
    }
}

void __glSetCurrent(GlContext* ctx, uint32_t a, const float v[4]) {
    if (a == kAttrColor) std::memcpy(ctx->state.current_color, v, 16);
    else if (a == kAttrNormal) std::memcpy(ctx->state.current_normal, v, 12);
    else std::memcpy(Vtx(ctx).current[a], v, 16);
}

// Component 0 goes to the lowest byte, and adding 0.5 rounds to the nearest step. The colour {1,
// 0, 0.5, 1} gives the bytes 255, 0, 128 and 255, packed as 0xFF8000FF; unpacking turns the 128
// into about 0.502, so the trip is not exact.
uint32_t __glPackColor(const float c[4]) {
    uint32_t packed = 0;
    for (int i = 0; i < 4; ++i) {
        // Far outside [0, 1] the conversion to a byte would be undefined.
        float v = std::clamp(c[i], 0.0f, 1.0f);
        packed |= static_cast<uint32_t>(static_cast<int>(v * 255.0f + 0.5f)) << (8 * i);
    }
    return packed;
}

void __glUnpackColor(uint32_t packed, float out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = g_ubyte[(packed >> (8 * i)) & 0xFF];
}

// ---- the state block ----

int __glInitVertexState(GlContext* ctx) {
    // The block comes zeroed, and the lines below set only what must start at something else. On
    // failure ctx->vtx is left as it was and 0 is returned.
    auto* v = static_cast<GlVertexState*>(ctx->os.calloc(ctx, 1, sizeof(GlVertexState)));
    if (!v) {
        __glSetError(GL_OUT_OF_MEMORY);
        return 0;
    }
    ctx->vtx = v;
    for (auto& c : v->current) c[3] = 1.0f;
    v->current_edge = 1;
    v->raster.window[3] = 1.0f;
    v->raster.valid = 1;
    v->raster.color[0] = v->raster.color[1] = v->raster.color[2] = v->raster.color[3] = 1.0f;
    for (auto& t : v->raster.texture) t[3] = 1.0f;
    v->draw.primitive = ~0u;  // the first draw tells the back end its primitive
    GlVertexCapture& c = v->cap;
    // The capture only points into the context's vertex and index buffers and does not own them.
    // The plain pointers and begin_mode must be set before the __glResetVertexBuffer call below,
    // because the reset reloads base and indices from the plain pointers and branches on
    // begin_mode.
    c.base = reinterpret_cast<float*>(ctx->imm.vertex_buffer);
    c.limit = c.base + kVertexLimitWords;
    c.indices = reinterpret_cast<uint16_t*>(ctx->imm.index_buffer);
    c.gc.plain_base = c.base;
    c.gc.plain_indices = c.indices;
    c.gc.frame_stamp = 1;
    ctx->imm.in_use_stale = 1;
    ctx->imm.begin_mode = 0;
    __glResetVertexBuffer(ctx, 0);
    __glInitVertexArrayState(ctx);
    return 1;
}

void __glFreeVertexState(GlContext* ctx) {
    // Returning on null and clearing the pointer afterwards make a second call harmless. Caching
    // is ended before the free because the geometry cache's bookkeeping sits inside this block.
    if (!ctx->vtx) return;
    __glEndGeometryCaching(ctx);
    ctx->os.free(ctx, ctx->vtx);
    ctx->vtx = nullptr;
}

// ---- attributes in use ----

void __glComputeAttributesInUse(GlContext* ctx) {
    GlVertexCapture& c = Vtx(ctx).cap;
    ctx->imm.in_use_stale = 0;
    uint32_t mode = ctx->state.render_mode;
    uint32_t in_use;
    // Feedback and selection use a fixed set and do not ask the pipeline what it reads.
    if (mode == GL_FEEDBACK || mode == GL_SELECT) {
        in_use = 0x10D;
    } else {
        GlPipelineReads r = __glPipelineReads(ctx);
        // With lighting on, the vertex colour matters only if color material feeds it into the
        // material; without lighting the normal is left out here, but a texgen unit that needs it
        // adds it back below. Edge flags count only when a face is not filled.
        if (r.lighting) in_use = kFmtPosition | kFmtNormal | (r.color_material ? kFmtColor : 0);
        else in_use = kFmtPosition | kFmtColor | (r.color_sum ? kFmtSecondary : 0);
        if (r.fog_coordinate) in_use |= kFmtFog;
        in_use |= (r.texture_units & 0xFF) << kAttrTexture0;
        if (r.texgen_normal_units & r.texture_units) in_use |= kFmtNormal;
        if (!r.both_fill) in_use |= kFmtEdge;
    }
    // The override replaces the computed set entirely, so it has to come after the other choices.
    if (c.override_mode == 1) in_use = c.override_mask;
    c.in_use = in_use;
}

void __glSelectCaptureAttributes(GlContext* ctx, uint32_t mode) {
    GlVertexCapture& c = Vtx(ctx).cap;
    if (ctx->imm.in_use_stale) __glComputeAttributesInUse(ctx);
    // Edge flags have meaning in GL only for separate triangles, quads and polygons, which are the
    // rows with all_attributes set; the other modes drop the bit even if the pipeline reads it.
    c.capture_set = c.in_use & (kModes[mode].all_attributes ? ~0u : ~kFmtEdge);
    bool fill = __glPipelineReads(ctx).both_fill != 0;
    // Line loops and strips are always indexed. Triangle strips, fans, quad strips and polygons
    // are indexed only when both faces are filled, since splitting them into triangles would
    // expose inner edges in line or point mode; without indices they are flushed at glEnd.
    c.indexed = mode == GL_LINE_LOOP || mode == GL_LINE_STRIP || (mode >= GL_TRIANGLE_STRIP && mode != GL_QUADS && fill);
}

void __glComputeVertexFormat(GlContext* ctx) {
    GlVertexCapture& c = Vtx(ctx).cap;
    // A widened batch has a column for the whole capture set, while any other batch holds just the
    // kinds its vertices supplied. The edge flag is left out of attribute_count because it has no
    // column in the vertex.
    c.format = c.widened ? c.capture_set : __glKindsToFormat(c.batch_kinds);
    if (c.format & kFmtEdge) c.slot[kAttrEdge].count = ctx->imm.vertex_count;
    c.attribute_count = static_cast<uint32_t>(__builtin_popcount(c.format & ~kFmtEdge));
}

// ---- indices ----

namespace {

// Appends indices for the vertices s up to, but not including, end after those already in the
// batch, so each primitive of a merged batch adds its own. Values count from the start of the
// buffer, not from s.
void GenerateIndicesFor(GlVertexCapture& c, uint32_t mode, uint32_t s, uint32_t end, bool close_loop) {
    if (end <= s) return;
    uint32_t n = end - s;
    uint16_t* out = c.indices + c.index_count;
    uint32_t room = kIndexCapacity - c.index_count, w = 0;
    auto put = [&](uint32_t a, uint32_t b, uint32_t d, uint32_t count) {
        // A primitive that does not fit is left out whole, so the index list never ends in half a
        // line or triangle.
        if (w + count > room) return;  // never past the index buffer
        out[w++] = static_cast<uint16_t>(a);
        out[w++] = static_cast<uint16_t>(b);
        if (count == 3) out[w++] = static_cast<uint16_t>(d);
    };
    switch (mode) {
    case GL_LINES:
        for (uint32_t i = 0; i + 1 < n; i += 2) put(s + i, s + i + 1, 0, 2);
        break;
    case GL_LINE_LOOP:
    case GL_LINE_STRIP: {
        // A loop split by a full buffer carries its first vertex as vertex
        // 0 and continues from vertex 1.
        uint32_t from = c.loop_split && mode == GL_LINE_LOOP ? s + 1 : s;
        for (uint32_t v = from; v + 1 < end; ++v) put(v, v + 1, 0, 2);
        // The closing line runs from the last vertex to the first. A full buffer passes close_loop
        // as false, so only the piece ended by glEnd closes the loop.
        if (mode == GL_LINE_LOOP && close_loop && n >= 2) put(end - 1, s, 0, 2);
        break;
    }
    case GL_TRIANGLES:
        for (uint32_t i = 0; i + 2 < n; i += 3) put(s + i, s + i + 1, s + i + 2, 3);
        break;
    case GL_TRIANGLE_STRIP:
        if (n < 3) break;
        put(s, s + 1, s + 2, 3);
        for (uint32_t j = 3; j < n; ++j) {
            uint32_t v = s + j;
            // Odd triangles swap their first two vertices to keep the winding of the strip. With s
            // = 0, vertex 3 gives (2, 1, 3) and vertex 4 gives (2, 3, 4). The new vertex stays
            // last in both cases, since GL takes the flat-shaded colour from it.
            if (j & 1) put(v - 1, v - 2, v, 3);
            else put(v - 2, v - 1, v, 3);
        }
        break;
    case GL_TRIANGLE_FAN:
        if (n < 3) break;
        put(s, s + 1, s + 2, 3);
        for (uint32_t v = s + 3; v < end; ++v) put(s, v - 1, v, 3);
        break;
    case GL_QUADS:
        for (uint32_t i = 0; i + 3 < n; i += 4) {
            uint32_t q = s + i;
            // Both halves end in the quad's fourth vertex, so flat shading gives them the same
            // colour. Quad 0, 1, 2, 3 becomes (0, 1, 3) and (1, 2, 3).
            put(q, q + 1, q + 3, 3);
            put(q + 1, q + 2, q + 3, 3);
        }
        break;
    case GL_QUAD_STRIP:
        // The test n >= 2 keeps the unsigned n - 2 from wrapping. Six vertices give i = 0 and 1,
        // that is two quads sharing an edge.
        for (uint32_t i = 0; n >= 2 && 2 * i < n - 2; ++i) {
            uint32_t q = s + 2 * i;
            put(q, q + 1, q + 3, 3);
            put(q + 2, q, q + 3, 3);
        }
        break;
    case GL_POLYGON_MODE:
        if (n < 3) break;
        // The first vertex goes last in each triangle because a polygon, unlike the other modes,
        // takes its flat-shaded colour from its first vertex. The order is a rotation, so the
        // winding is unchanged.
        put(s + 1, s + 2, s, 3);
        for (uint32_t v = s + 3; v < end; ++v) put(v - 1, v, s, 3);
        break;
    default:
        break;
    }
    c.index_count += w;
}

}  // namespace

void __glGenerateIndices(GlContext* ctx) {
    GlVertexCapture& c = Vtx(ctx).cap;
    GenerateIndicesFor(c, ctx->imm.primitive, c.primitive_start, ctx->imm.vertex_count, true);
}

// ---- write-back and propagation ----

void __glReadColumn(const GlAttribSlot& s, uint32_t a, const float* at, float out[4]) {
    // Components the column does not hold read as 0, 0, 0, 1, the GL defaults. A one-component
    // colour is a packed word rather than a float, so its bits are copied out and unpacked.
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    if (a == kAttrColor && s.components == 1) {
        uint32_t packed;
        std::memcpy(&packed, at, 4);
        __glUnpackColor(packed, out);
        return;
    }
    for (uint32_t i = 0; i < s.components && i < 4; ++i) out[i] = at[i];
}

void __glWriteColumn(uint32_t a, uint32_t components, float* at, const float v[4]) {
    if (a == kAttrColor && components == 1) {
        uint32_t packed = __glPackColor(v);
        std::memcpy(at, &packed, 4);
        return;
    }
    std::memcpy(at, v, 4 * components);
}

// Makes the current values what they would be had each attribute call been carried out at once.
// The columns are read first and the deferred normal and colour second, so the deferred ones win.
// The vertices must still be in the buffer, which is why this runs before the reset.
void __glUpdateCurrentFromVertexBuffer(GlContext* ctx) {
    GlVertexState& vs = Vtx(ctx);
    GlVertexCapture& c = vs.cap;
    uint32_t vc = ctx->imm.vertex_count;
    bool color_changed = false;
    if (vc) {
        for (uint32_t a = 0; a < 32; ++a) {
            if (!(c.format & kFmtValues & (1u << a))) continue;
            const GlAttribSlot& s = c.slot[a];
            // A last pointer before the base marks a column that has received no value; reading it
            // would take words from outside the column.
            if (!s.last || s.last < s.base) continue;
            float v[4];
            __glReadColumn(s, a, s.last, v);
            __glSetCurrent(ctx, a, v);
            color_changed |= a == kAttrColor;
        }
        if (c.format & kFmtEdge) vs.current_edge = c.edge[vc - 1];
    }
    if (ctx->imm.deferred & 0x4) __glSetCurrent(ctx, kAttrNormal, c.deferred_normal);
    if (ctx->imm.deferred & 0x8) {
        __glSetCurrent(ctx, kAttrColor, c.deferred_color);
        color_changed = true;
    }
    // Only the normal and colour bits are cleared; bit 0x1, the requested enables, stays for
    // __glApplyRequestedEnables.
    ctx->imm.deferred &= static_cast<uint16_t>(~0xCu);
    if (color_changed) __glColorMaterialFollows(ctx);
}

void __glPropagateAttributes(GlContext* ctx) {
    GlVertexState& vs = Vtx(ctx);
    GlVertexCapture& c = vs.cap;
    uint32_t vc = ctx->imm.vertex_count;
    for (uint32_t a = 0; a < 32; ++a) {
        if (!(c.capture_set & kFmtValues & (1u << a))) continue;
        GlAttribSlot& s = c.slot[a];
        // The count is the number of vertices whose value is already in the column, so a count
        // above vc means the program supplied this one. With vc = 5 and count 5, vertex 4's value
        // is copied to vertex 5 and the count becomes 6. Vertex 0 has no predecessor and takes the
        // current value.
        if (s.count > vc) continue;
        float* dst = s.base + vc * c.stride;
        if (vc == 0) {
            float v[4];
            __glGetCurrent(ctx, a, v);
            __glWriteColumn(a, s.components, dst, v);
        } else {
            std::memcpy(dst, dst - c.stride, 4 * s.components);
        }
        s.last = dst;
        s.count = vc + 1;
    }
    if (c.capture_set & kFmtEdge) {
        GlAttribSlot& s = c.slot[kAttrEdge];
        if (s.count <= vc) {
            c.edge[vc] = vc ? c.edge[vc - 1] : vs.current_edge;
            s.count = vc + 1;
        }
    }
}

void __glFillAttributeColumns(GlContext* ctx) {
    GlVertexCapture& c = Vtx(ctx).cap;
    uint32_t vc = ctx->imm.vertex_count;
    for (uint32_t v = 0; v < vc; ++v) {
        // __glPropagateAttributes works on the vertex named by vertex_count, so the count is moved
        // through the batch and restored afterwards. The order must be ascending, as each vertex
        // copies from the one before it; values already supplied are kept.
        ctx->imm.vertex_count = v;
        __glPropagateAttributes(ctx);
    }
    ctx->imm.vertex_count = vc;
    (void)c;
}

void __glCompleteVertex(GlContext* ctx) {
    GlVertexState& vs = Vtx(ctx);
    GlVertexCapture& c = vs.cap;
    // The layout asks for these kinds but the program did not set them for this vertex. Position
    // is excluded, and taking the lowest set bit each time visits each remaining kind once.
    uint64_t missing = c.layout_kinds & ~c.pending_kinds & ~kKindsPosition;
    uint32_t vc = ctx->imm.vertex_count;
    while (missing) {
        uint32_t k = static_cast<uint32_t>(__builtin_ctzll(missing));
        missing &= missing - 1;
        uint32_t a = __glKindAttribute(k);
        if (a == kAttrEdge) {
            c.edge[vc] = vc ? c.edge[vc - 1] : vs.current_edge;
            continue;
        }
        GlAttribSlot& s = c.slot[a];
        float* dst = s.last + c.stride;
        // With no earlier vertex to copy from, the value comes from the current state and goes to
        // the column's first place. Otherwise the previous vertex's value is repeated one stride
        // further on.
        if (vc == 0 || s.last < c.base) {
            float v[4];
            __glGetCurrent(ctx, a, v);
            __glWriteColumn(a, s.components, s.base, v);
            dst = s.base;
        } else {
            std::memcpy(dst, s.last, 4 * s.components);
        }
        s.last = dst;
    }
}

// ---- reset and flush ----

void __glResetVertexBuffer(GlContext* ctx, int reuse) {
    GlVertexCapture& c = Vtx(ctx).cap;
    GlGeometryCache& g = c.gc;
    const uint8_t was_replay = g.replay;
    c.batch_start_format = c.format;
    // Replay is tried only on request and never inside glBegin/glEnd. If it does not start, the
    // code below returns to the plain buffers, puts the ordinary glBegin back in the outside table
    // and rewinds the record stream, or leaves all three record pointers null when nothing is to
    // be recorded.
    if (!(reuse && ctx->imm.begin_mode != 1 && __glStartReplay(ctx))) {
        g.replay = 0;
        g.replay_rec = nullptr;
        g.segment_changed = 0;
        c.base = g.plain_base;
        c.indices = g.plain_indices;
        c.declaration = 0;
        ctx->imm.begin_selector = GlSelectorOf(ctx, ctx->capture);
        if (ctx->outside.slots[kSlot_glBegin] == reinterpret_cast<GlEntry>(&__glBeginReplayOutside))
            ctx->outside.slots[kSlot_glBegin] = reinterpret_cast<GlEntry>(&__glim_Begin);
        if (ctx->imm.caching[0] && ctx->imm.record_stream) {
            g.rec_start = g.rec_write = reinterpret_cast<GlRecord*>(ctx->imm.record_stream);
            g.rec_end = g.rec_start + kGlRecordStreamBytes / sizeof(GlRecord);
        } else {
            g.rec_start = g.rec_write = g.rec_end = nullptr;
        }
    }
    g.uncacheable = 0;
    g.batch_caching = ctx->imm.caching[0];
    // Taken from base only after the branch above has settled which buffer is in use. The vertex
    // words themselves are not erased, and __glFlushFullVertexBuffer relies on that to move its
    // carried vertices.
    c.write = c.base;
    ctx->imm.vertex_count = 0;
    c.tail_count = c.carried_count = 0;
    c.slot[kAttrEdge].count = 0;
    c.primitive_start = 0;
    c.index_count = 0;
    c.vertex_start = ctx->imm.begin_mode == 1 ? c.base : nullptr;  // a flush inside glBegin/glEnd goes on
    c.layout_kinds = 0;
    c.loop_split = 0;
    c.array_supplied = 0;
    if (ctx->imm.begin_mode == 1) {
        ctx->selector = ctx->imm.begin_selector;
    } else {
        ctx->selector = GlSelectorOf(ctx, ctx->outside);
        ctx->imm.begin_mode = 0;
    }
    // The draw paths depend on whether a replay is running, so they are chosen again only when
    // that has changed in either direction.
    if (was_replay != g.replay) __glModules().reselect_draw_paths(ctx, 0x2);
}

void __glFlushVertexBuffer(GlContext* ctx) {
    GlGeometryCache& g = Vtx(ctx).cap.gc;
    if (g.replay) {
        // Reaching the completed record means that the calls matched the whole recording, so the
        // cached batch can be drawn as it is. Stopping earlier means only part of it matched, and
        // the batch continues through the normal flush below.
        if (g.cursor->opcode == kRecCompleted) {
            __glReplayCachedBatch(ctx, 0);
            return;
        }
        __glLeaveReplay(ctx, 0);  // the calls matched so far are captured again
    }
    // The order matters: the draw and the write-back both use the format, and both need
    // vertex_count and the last pointers, which belong to the old batch until the reset.
    __glComputeVertexFormat(ctx);
    if (ctx->imm.vertex_count) __glDrawImmediateBatch(ctx);
    __glUpdateCurrentFromVertexBuffer(ctx);
    __glResetVertexBuffer(ctx, ctx->imm.caching[0]);
}

namespace {

// The part of the current primitive a full buffer draws, and the vertices
// it carries into the next batch.
uint32_t SplitPrimitive(GlVertexCapture& c, uint32_t mode, uint32_t s, uint32_t n, uint32_t* carried) {
    // The carried entries are buffer positions in ascending order, at most three of them. Eight
    // separate triangle vertices draw 6 and carry the last 2; a fan or polygon carries its first
    // and last vertex, which is enough to form the next triangle.
    uint32_t drawn = n, count = 0;
    auto carry_last = [&](uint32_t k) {
        for (uint32_t i = 0; i < k; ++i) carried[count++] = s + n - k + i;
    };
    switch (mode) {
    case GL_LINES: drawn = n - n % 2; carry_last(n % 2); break;
    case GL_LINE_STRIP: drawn = n >= 2 ? n : 0; carry_last(n ? 1 : 0); break;
    case GL_LINE_LOOP:
        if (n < 2) {
            drawn = 0;
            carry_last(n);
        } else {
            carried[count++] = s;  // the loop closes to its first vertex in the last piece
            carried[count++] = s + n - 1;
        }
        break;
    case GL_TRIANGLES: drawn = n - n % 3; carry_last(n % 3); break;
    case GL_QUADS: drawn = n - n % 4; carry_last(n % 4); break;
    case GL_TRIANGLE_STRIP:
    case GL_QUAD_STRIP:
        if (n < 4) {
            drawn = 0;
            carry_last(n);
        } else if (n & 1) {
            // An odd strip holds back its last vertex so that the next piece starts on an even
            // one, keeping the winding and the quad pairs. With n = 7, six are drawn and 4, 5 and
            // 6 are carried, so the next triangle is (4, 5, 6).
            drawn = n - 1;
            carry_last(3);
        } else {
            carry_last(2);
        }
        break;
    case GL_TRIANGLE_FAN:
    case GL_POLYGON_MODE:
        if (n < 2) {
            drawn = 0;
            carry_last(n);
        } else {
            carried[count++] = s;
            carried[count++] = s + n - 1;
        }
        break;
    default: break;  // points: all drawn, none carried
    }
    c.carried_count = count;
    return drawn;
}

}  // namespace

void __glFlushFullVertexBuffer(GlContext* ctx) {
    GlVertexCapture& c = Vtx(ctx).cap;
    c.gc.uncacheable = 1;  // a split batch is drawn without the cache
    if (c.broken) {
        __glRestartBrokenBatch(ctx);
        return;
    }
    uint64_t declaration = c.declaration;
    // glEnd has not run yet, so the layout of the open primitive is copied here for the format
    // computation, as EndPrimitive would do. The declaration, stride and kinds are kept in locals
    // across the reset and put back for the next piece.
    if (!c.widened) c.batch_kinds = c.layout_kinds;
    __glComputeVertexFormat(ctx);
    uint32_t mode = ctx->imm.primitive;
    uint32_t s = c.primitive_start, n = ctx->imm.vertex_count - s;
    uint32_t carried[4] = {};
    uint32_t drawn = SplitPrimitive(c, mode, s, n, carried);
    uint32_t count = c.carried_count;
    // Earlier primitives of the batch, the s vertices before this one, are drawn together with the
    // complete part of this one.
    ctx->imm.vertex_count = s + drawn;
    c.tail_count = n - drawn;
    if (c.indexed && drawn >= kModes[mode].minimum)
        GenerateIndicesFor(c, mode, s, s + drawn, false);  // the last piece closes a loop
    bool split_loop = mode == GL_LINE_LOOP && n >= 2;
    if (ctx->imm.vertex_count) __glDrawImmediateBatch(ctx);
    __glUpdateCurrentFromVertexBuffer(ctx);
    uint32_t stride = c.stride;
    uint64_t batch_kinds = c.batch_kinds;
    __glResetVertexBuffer(ctx, 0);
    for (uint32_t i = 0; i < count; ++i) {
        // Moving forward through the list is sound because the positions ascend: carried[i] is at
        // least i, so no vertex is overwritten before it has been moved.
        std::memmove(c.base + i * stride, c.base + carried[i] * stride, 4 * stride);
        c.edge[i] = c.edge[carried[i]];
    }
    c.carried_count = count;
    std::memcpy(c.carried, carried, sizeof carried);
    c.carried_mode = mode;
    c.loop_split = split_loop;
    c.vertex_start = c.base;
    c.write = c.base + count * stride;
    c.declaration = declaration;
    c.batch_kinds = batch_kinds;
    if (!c.widened) c.layout_kinds = batch_kinds;
    for (uint32_t a = 0; a < 32; ++a) {
        GlAttribSlot& sl = c.slot[a];
        sl.base = c.base + sl.offset;
        // With no carried vertex, last lies one stride before the base, so stepping it by a stride
        // lands on the first vertex. With count = 2, stride 10 and offset 3, base is word 3 and
        // last is word 13.
        sl.last = count ? sl.base + (count - 1) * stride : sl.base - stride;
        sl.count = count;
    }
    ctx->imm.vertex_count = count;
}

// ---- glBegin / glEnd ----

namespace {

// Compares bits, not numbers, so 0.0 and -0.0 count as different. That costs at most an unneeded
// flush.
bool SameValue(const float* a, const float* b, int n) { return std::memcmp(a, b, 4 * n) == 0; }

void InstallInside(GlContext* ctx) { ctx->selector = ctx->imm.begin_selector; }

// The merge and continuation rules of a pending batch; false: flush and
// start fresh.
bool Continues(GlContext* ctx, uint32_t mode, uint32_t limit) {
    GlVertexCapture& c = Vtx(ctx).cap;
    uint32_t batch = c.batch_mode;
    bool fill = __glPipelineReads(ctx).both_fill != 0;
    uint32_t vc = ctx->imm.vertex_count;
    if (mode == batch) return true;
    if (batch == GL_LINES && vc < limit && (mode == GL_LINE_LOOP || mode == GL_LINE_STRIP)) {
        // The pending separate lines have no indices yet, so they get them before an indexed
        // primitive joins. Four vertices give 0, 1, 2, 3. The batch mode then becomes a strip,
        // which later calls treat as an indexed line batch. Triangles and quads are converted
        // below in the same way.
        GenerateIndicesFor(c, GL_LINES, 0, vc, true);
        c.indexed = 1;
        c.batch_mode = GL_LINE_STRIP;
        return true;
    }
    if ((batch == GL_LINE_LOOP || batch == GL_LINE_STRIP) && mode >= GL_LINES && mode <= GL_LINE_STRIP) return true;
    if ((batch == GL_TRIANGLES || batch == GL_QUADS) && vc < limit && mode > GL_LINE_STRIP && fill) {
        GenerateIndicesFor(c, batch, 0, vc, true);
        c.indexed = 1;
        c.batch_mode = GL_TRIANGLE_STRIP;
        return true;
    }
    if ((batch == GL_TRIANGLE_STRIP || batch == GL_TRIANGLE_FAN || batch == GL_QUAD_STRIP || batch == GL_POLYGON_MODE) &&
        mode > GL_LINE_STRIP && fill)
        return true;
    return false;
}

// A captured array draw merges into a pending batch of fewer vertices
// than this (glBegin: kMergeVertexLimit).
constexpr uint32_t kCapturedMergeLimit = 1000;

// What glBegin and a captured array draw of `captured` vertices (0 for
// glBegin) share: the pending batch continues or is flushed, then the
// primitive begins. 2: the flush started the replay of the next batch and
// nothing is begun (the call goes to its replay form, which matches it
// against the recording).
int StartPrimitive(GlContext* ctx, uint32_t mode, uint32_t captured, uint64_t kinds) {
    GlVertexCapture& c = Vtx(ctx).cap;
    uint32_t word = ctx->imm.begin_mode;
    if (word == 0 && ctx->imm.deferred) __glApplyDeferredAttributes(ctx);
    if (word == 2) __glFlushPendingWork(ctx);
    bool fresh = true;
    if (ctx->imm.begin_mode == 3) {
        bool flush = false;
        if (ctx->imm.deferred & 0x1) {
            __glFlushVertexBuffer(ctx);
            __glApplyRequestedEnables(ctx);
        } else {
            // The batch has no normal column, so its vertices all use the current normal. A
            // deferred normal with the same value can be dropped; a different one needs a flush,
            // which draws with the old value and then stores the new. Colour is handled alike
            // below.
            if ((ctx->imm.deferred & 0x4) && !(c.batch_kinds & Bit(kKindNormal))) {
                float cur[4];
                __glGetCurrent(ctx, kAttrNormal, cur);
                if (SameValue(cur, c.deferred_normal, 3)) ctx->imm.deferred &= static_cast<uint16_t>(~0x4u);
                else flush = true;
            }
            if (!flush && (ctx->imm.deferred & 0x8) && !(c.batch_kinds & kKindsColor)) {
                if (SameValue(ctx->state.current_color, c.deferred_color, 4))
                    ctx->imm.deferred &= static_cast<uint16_t>(~0x8u);
                else flush = true;
            }
            if (!flush && ctx->imm.in_use_stale) {
                // What the pipeline reads may have changed since the batch began.
                uint32_t before = c.in_use;
                __glComputeAttributesInUse(ctx);
                flush = c.in_use != before;
            }
            if (!flush && captured && ctx->imm.vertex_count + captured > kMaxBatchVertices) flush = true;
            // A captured draw continues only a batch of its own layout.
            if (!flush && captured && kinds) {
                uint64_t layout = 0;
                // Builds the layout the array draw would capture: its position plus those kinds
                // the capture set wants. Arrays the pipeline does not read are ignored, so they do
                // not prevent a merge.
                for (uint64_t k = kinds; k; k &= k - 1) {
                    const uint32_t kind = static_cast<uint32_t>(__builtin_ctzll(k));
                    if (kind <= kKindVertex4 || (c.capture_set >> __glKindAttribute(kind)) & 1u) layout |= Bit(kind);
                }
                flush = c.batch_kinds != layout;
            }
            // Continues may add indices and change the batch mode, so it must be asked last, once
            // nothing else calls for a flush.
            if (!flush && Continues(ctx, mode, captured ? kCapturedMergeLimit : kMergeVertexLimit)) fresh = false;
            else __glFlushVertexBuffer(ctx);
        }
    }
    if (c.gc.replay) return 2;
    ctx->imm.primitive = mode;
    ctx->imm.begin_mode = 1;
    if (fresh) {
        c.batch_mode = mode;
        c.batch_kinds = 0;
        c.pending_kinds = 0;
        c.layout_kinds = 0;
        c.vertex_start = c.write;
        if (c.gc.rec_write && ctx->imm.vertex_count == 0) c.declaration = 0;
        __glSelectCaptureAttributes(ctx, mode);
    } else {
        // A continuing primitive starts with the layout of the batch, so its vertices line up with
        // those already stored. The capture set and the indexed choice also stay as they are.
        c.layout_kinds = c.batch_kinds;
        c.vertex_start = c.write;
        if (c.gc.rec_write) c.pending_kinds = 0;
    }
    return fresh ? 0 : 1;
}

}  // namespace

GLAPIENTRY void __glim_Begin(GLenum mode) {
    GlContext* ctx = __glGetCurrentContext();
    if (mode > GL_POLYGON) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    if (ctx->imm.begin_mode == 1) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    // The mode and nesting checks come before this call because it uses the mode as a table index
    // and may flush. On 2 the primitive has not begun here, so no begin record is written.
    if (StartPrimitive(ctx, mode, 0, 0) == 2) {
        __glBeginReplayOutside(mode);
        return;
    }
    // With caching on the call is recorded for the geometry cache.
    GlVertexCapture& c = Vtx(ctx).cap;
    __glAppendRecord(ctx, static_cast<uint16_t>(kRecBegin + mode), static_cast<uint32_t>(c.write - c.base), nullptr);
    InstallInside(ctx);
}

int __glBeginCapturedArrays(GlContext* ctx, uint32_t mode, uint32_t first, uint32_t count, uint64_t kinds) {
    const int r = StartPrimitive(ctx, mode, count, kinds);
    if (r == 2) return r;
    GlVertexCapture& c = Vtx(ctx).cap;
    __glAppendDrawRecord(ctx, static_cast<uint16_t>(kRecDrawBegin + mode), static_cast<uint32_t>(c.write - c.base),
                         first, count);
    InstallInside(ctx);
    return r;
}

namespace {

// glEnd and the end of a captured array draw: trimming, the end record,
// indices or the flush at the end.
void EndPrimitive(GlContext* ctx, uint16_t end_opcode) {
    GlVertexCapture& c = Vtx(ctx).cap;
    if (!c.widened) {
        c.batch_kinds = c.layout_kinds;
        c.layout_kinds = 0;
    }
    uint32_t mode = ctx->imm.primitive;
    uint32_t vc = ctx->imm.vertex_count;
    uint32_t n = vc - c.primitive_start;
    // Below the minimum the whole primitive goes; otherwise only the incomplete tail does. Eight
    // GL_TRIANGLES vertices drop 2, two drop both, and a quad strip of 7 drops 1.
    uint32_t drop = n < kModes[mode].minimum ? n : (kModes[mode].trim_modulo ? n % kModes[mode].trim_modulo : 0);
    if (drop) {
        ctx->imm.vertex_count = vc - drop;
        for (GlAttribSlot& s : c.slot) {
            if (!s.last) continue;
            // The pointers step back with the count so that last names the final kept vertex
            // again. If the whole batch is dropped, they end up before the base, the position that
            // marks an empty column.
            s.last -= drop * c.stride;
            if (c.widened && s.count > ctx->imm.vertex_count) s.count = ctx->imm.vertex_count;
        }
        __glComputeVertexFormat(ctx);
    }
    __glAppendRecord(ctx, end_opcode, ctx->imm.vertex_count * c.stride, nullptr);
    bool flush = false;
    if (c.indexed) __glGenerateIndices(ctx);
    else flush = kModes[c.batch_mode].submit_at_end != 0;
    c.loop_split = 0;  // a split loop is closed by now
    // A widened batch does not stay pending, nor does one with attributes set after its final
    // vertex.
    if (c.widened || c.pending_kinds) flush = true;
    c.pending_kinds = 0;
    if (flush) {
        // begin_mode is still 1 here, so the reset cannot start a replay in the middle of glEnd.
        // The lines below then switch to the outside table themselves.
        __glFlushVertexBuffer(ctx);  // begin-mode word 1: the reset keeps the inside copy
    }
    c.vertex_start = nullptr;
    c.widened = 0;
    c.write = c.base + ctx->imm.vertex_count * c.stride;
    c.primitive_start = ctx->imm.vertex_count;
    if (!ctx->imm.vertex_count) c.declaration = 0;
    ctx->selector = GlSelectorOf(ctx, ctx->outside);
    // Vertices left over mean a batch waits for a later glBegin or flush, marked 3; after a flush
    // or a complete trim the count is 0 and the state is idle.
    ctx->imm.begin_mode = ctx->imm.begin_mode == 1 && ctx->imm.vertex_count ? 3 : 0;
}

}  // namespace

GLAPIENTRY void __glim_End() {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->imm.begin_mode != 1) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    EndPrimitive(ctx, kRecEnd);
}

void __glEndCapturedArrays(GlContext* ctx) { EndPrimitive(ctx, kRecDrawEnd); }

// The outside copy's glEnd: only an error.
GLAPIENTRY void __glEndOutside() {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->imm.begin_mode != 1) __glSetError(GL_INVALID_OPERATION);
}
