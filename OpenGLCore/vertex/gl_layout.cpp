// Layout changes inside a batch (restart at a vertex, an attribute added in
// the middle of a primitive, the widened layout) and batches broken by a
// material change inside glBegin/glEnd.
#include <cstring>

#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"

namespace {

constexpr uint32_t GL_LINE_LOOP = 2, GL_LINE_STRIP = 3, GL_TRIANGLE_STRIP = 5, GL_TRIANGLE_FAN = 6, GL_QUAD_STRIP = 8,
                   GL_POLYGON_MODE = 9;

// Modes whose successive primitives share vertices. After a carry their vertices were already
// drawn and only serve as a lead-in, while in the other modes the carried vertices are an
// unfinished primitive that still has to be drawn whole.
bool Connected(uint32_t mode) {
    return mode == GL_LINE_LOOP || mode == GL_LINE_STRIP || mode == GL_TRIANGLE_STRIP || mode == GL_TRIANGLE_FAN ||
           mode == GL_QUAD_STRIP || mode == GL_POLYGON_MODE;
}

// The values given so far for the vertex under construction.
struct PartialVertex {
    uint64_t kinds = 0;
    // Indexed by attribute, not by kind. The edge flag is kept apart because it lives in its own
    // byte array, outside the float columns.
    float value[32][4] = {};
    uint8_t edge = 0;
};

// Position is masked out, since only the other attributes can be waiting for a vertex. Must run
// before the buffer is reset or moved, as it reads the values from there.
PartialVertex SavePartial(GlContext* ctx) {
    GlVertexCapture& c = Vtx(ctx).cap;
    PartialVertex p;
    p.kinds = c.pending_kinds & ~kKindsPosition;
    // Visits the set bits from the lowest up; m &= m - 1 clears the bit just handled.
    for (uint64_t m = p.kinds; m; m &= m - 1) {
        uint32_t k = static_cast<uint32_t>(__builtin_ctzll(m));
        uint32_t a = __glKindAttribute(k);
        if (a == kAttrEdge) {
            p.edge = c.edge[ctx->imm.vertex_count];
            continue;
        }
        const GlAttribSlot& s = c.slot[a];
        // In the widened layout the pending value sits in the row of vertex number vertex_count;
        // otherwise the slot's last pointer already marks it.
        const float* at = c.widened ? s.base + ctx->imm.vertex_count * c.stride : s.last;
        __glReadColumn(s, a, at, p.value[a]);
    }
    return p;
}

// Draws the completed primitives of the batch (the vertices before the
// primitive start), writes the current values back and starts afresh.
void DrawCompletedAndReset(GlContext* ctx) {
    GlVertexCapture& c = Vtx(ctx).cap;
    uint32_t vc = ctx->imm.vertex_count;
    // The count is lowered for a moment so that the draw and the write-back see only completed
    // primitives. With 14 vertices and a primitive start of 12, twelve are drawn and the last two
    // are left to the caller, who must have saved them if they are still needed.
    ctx->imm.vertex_count = c.primitive_start;
    __glComputeVertexFormat(ctx);
    if (ctx->imm.vertex_count) __glDrawImmediateBatch(ctx);
    __glUpdateCurrentFromVertexBuffer(ctx);
    ctx->imm.vertex_count = vc;
    __glResetVertexBuffer(ctx, 0);
}

// Copies carried vertices to the start of a reset buffer.
void PlaceCarried(GlContext* ctx, const float* words, uint32_t count, uint32_t stride, const uint8_t* edges) {
    GlVertexCapture& c = Vtx(ctx).cap;
    std::memmove(c.base, words, 4 * count * stride);
    std::memmove(c.edge, edges, count);
}

// A broken batch that must change its layout or has filled the buffer:
// the piece so far is drawn, and the vertices the primitive still needs
// are carried to the start of the buffer.
void BreakAndCarry(GlContext* ctx) {
    GlVertexCapture& c = Vtx(ctx).cap;
    uint64_t declaration = c.declaration;
    // Outside the widened layout batch_kinds is only a copy of layout_kinds and has to be
    // refreshed before it is used; the widened layout maintains batch_kinds itself.
    if (!c.widened) c.batch_kinds = c.layout_kinds;
    // Draws what has not been drawn yet. It can also move the primitive to the start of the
    // buffer, so primitive_start and vertex_count are read only afterwards.
    __glBreakImmediateBatch(ctx, 0);
    uint32_t mode = ctx->imm.primitive, s = c.primitive_start, n = ctx->imm.vertex_count - s;
    uint32_t carried[4] = {};
    uint32_t count = 0;
    // The carry of a full buffer keeps the winding of strips.
    switch (mode) {
    case GL_TRIANGLE_STRIP:
    case GL_QUAD_STRIP:
        // An odd count carries three vertices and an even one two, so the next triangle starts on
        // the same parity as before. With n = 7 the carry is 4, 5, 6 and the next triangle begins
        // at carried vertex 1, just as it began at the odd vertex 5; with n = 6 the carry is 4, 5
        // and it begins at 0.
        count = n < 4 ? n : (n & 1 ? 3 : 2);
        for (uint32_t i = 0; i < count; ++i) carried[i] = s + n - count + i;
        break;
    case GL_TRIANGLE_FAN:
    case GL_POLYGON_MODE:
    case GL_LINE_LOOP:
        // These modes need the first vertex for the fan centre or the closing line, and the last
        // one to go on from.
        if (n >= 2) {
            carried[0] = s;
            carried[1] = s + n - 1;
            count = 2;
        } else {
            count = n;
            if (n) carried[0] = s;
        }
        break;
    case GL_LINE_STRIP:
        count = n ? 1 : 0;
        carried[0] = s + n - 1;
        break;
    default: {
        uint32_t unit = mode == 1 ? 2 : mode == 4 ? 3 : mode == 7 ? 4 : 1;  // lines, triangles, quads
        // Only the vertices of an incomplete primitive stay. Seven quad vertices leave three,
        // numbers 4 to 6 of the primitive; points leave none.
        count = n % unit;
        for (uint32_t i = 0; i < count; ++i) carried[i] = s + n - count + i;
        break;
    }
    }
    // Room for four vertices of 32 attributes with four floats each. The copy is needed because
    // the carried vertices go back into the buffer they come from.
    float words[4 * 128];
    uint8_t edges[4];
    uint32_t stride = c.stride;
    for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(words + i * stride, c.base + carried[i] * stride, 4 * stride);
        edges[i] = c.edge[carried[i]];
    }
    uint64_t batch_kinds = c.batch_kinds;
    bool split_loop = mode == GL_LINE_LOOP && n >= 2;
    __glUpdateCurrentFromVertexBuffer(ctx);
    __glResetVertexBuffer(ctx, 0);
    PlaceCarried(ctx, words, count, stride, edges);
    // Once split, a loop stays split over later carries: its vertex 0 is the loop's start and not
    // the neighbour of vertex 1.
    c.loop_split = split_loop || (c.loop_split && mode == GL_LINE_LOOP);
    c.declaration = declaration;
    c.batch_kinds = batch_kinds;
    if (!c.widened) c.layout_kinds = batch_kinds;
    for (GlAttribSlot& sl : c.slot) {
        sl.base = c.base + sl.offset;
        // With nothing carried, last points one stride before the column, at the place of a vertex
        // before the first.
        sl.last = count ? sl.base + (count - 1) * stride : sl.base - stride;
        sl.count = count;
    }
    ctx->imm.vertex_count = count;
    c.write = c.base + count * stride;
    c.vertex_start = c.write;
    // The carried vertices of connected modes were drawn with the piece.
    c.break_start = Connected(mode) ? count : 0;
}

// Rebuilds the current primitive in a new layout: `add` appends one kind,
// else the widened layout. False when the copy could not be made (the
// batch is dropped).
bool Relayout(GlContext* ctx, bool add, uint32_t kind) {
    GlVertexState& vs = Vtx(ctx);
    GlVertexCapture& c = vs.cap;
    // Taken first, since the break, the flush and the reset below all disturb the place where the
    // pending values are stored.
    PartialVertex partial = SavePartial(ctx);
    uint32_t new_stride = c.stride + __glKindComponents(kind);
    if (!add) {
        new_stride = 0;
        for (uint32_t a = 0; a < 32; ++a)
            if (c.capture_set & (1u << a) & ~kFmtEdge) new_stride += __glDefaultComponents(a);
    }
    uint32_t m = ctx->imm.vertex_count - c.primitive_start;
    if (c.broken) {
        BreakAndCarry(ctx);
        // After a carry the buffer holds nothing but the carried vertices, so the whole count
        // belongs to the current primitive.
        m = ctx->imm.vertex_count;
    } else if ((m + 1) * new_stride > kVertexLimitWords) {
        __glFlushFullVertexBuffer(ctx);  // draw what is whole, carry at most four vertices
        m = ctx->imm.vertex_count - c.primitive_start;
    }
    // Stride, slots and primitive start are read only now, because the break or flush above may
    // have changed them.
    uint32_t old_stride = c.stride;
    GlAttribSlot old_slot[32];
    std::memcpy(old_slot, c.slot, sizeof old_slot);
    uint64_t old_layout = c.layout_kinds;
    bool was_widened = c.widened != 0;
    uint32_t first = c.primitive_start;
    uint8_t loop_split = c.loop_split;
    float* saved = nullptr;
    if (m) {
        // One block holds m vertices in the old layout followed by m edge bytes. Old and new rows
        // overlap in the buffer, so the rebuild reads from this copy.
        saved = static_cast<float*>(ctx->os.alloc(ctx, 4 * m * old_stride + m));
        if (!saved) {
            // The completed primitives are still drawn; the current one and its pending values are
            // given up, and the count ends at zero.
            __glSetError(GL_OUT_OF_MEMORY);
            c.pending_kinds = 0;
            c.widened = 0;
            ctx->imm.vertex_count = c.primitive_start;
            DrawCompletedAndReset(ctx);
            ctx->imm.vertex_count = 0;
            return false;
        }
        std::memcpy(saved, c.base + first * old_stride, 4 * m * old_stride);
        std::memcpy(reinterpret_cast<uint8_t*>(saved + m * old_stride), c.edge + first, m);
    }
    // Old slots relative to the saved copy.
    const float* old_base = c.base;
    DrawCompletedAndReset(ctx);
    // The primitive is still open. Later breaks do nothing unless begin_mode is 1.
    ctx->imm.begin_mode = 1;
    const uint8_t* saved_edges = saved ? reinterpret_cast<const uint8_t*>(saved + m * old_stride) : nullptr;
    if (add) {
        uint32_t a = __glKindAttribute(kind);
        std::memcpy(c.slot, old_slot, sizeof old_slot);
        c.slot[a].offset = old_stride;
        c.slot[a].components = __glKindComponents(kind);
        // The carried vertices were given before this attribute appeared, so they take its current
        // value. With an old stride of 6 and three new components, row i starts at word 9 * i, and
        // its words 6 to 8 receive that value.
        float cur[4];
        __glGetCurrent(ctx, a, cur);
        for (uint32_t i = 0; i < m; ++i) {
            std::memcpy(c.base + i * new_stride, saved + i * old_stride, 4 * old_stride);
            __glWriteColumn(a, c.slot[a].components, c.base + i * new_stride + old_stride, cur);
        }
        c.layout_kinds = old_layout | Bit(kind);
        // Kinds are packed six bits each, with the newest in the lowest bits.
        c.declaration = (c.declaration << 6) | kind;
    } else {
        uint32_t offset = 0;
        for (uint32_t a = 0; a < 32; ++a) {
            GlAttribSlot& s = c.slot[a];
            if (!(c.capture_set & (1u << a) & ~kFmtEdge)) continue;
            // A column can be copied only if the old layout stored it. The others get a count of
            // 0, which marks them as still to be filled for the m vertices.
            bool had = was_widened || (old_layout & __glAttributeKinds(a));
            s.offset = offset;
            s.components = __glDefaultComponents(a);
            offset += s.components;
            for (uint32_t i = 0; had && i < m; ++i) {
                float v[4];
                __glReadColumn(old_slot[a], a, saved + i * old_stride + old_slot[a].offset, v);
                __glWriteColumn(a, s.components, c.base + i * new_stride + s.offset, v);
            }
            s.count = had ? m : 0;
        }
        c.widened = 1;
        // From here on batch_kinds describes the batch; a layout_kinds of 0 must not be copied
        // over it, hence the widened tests before each such copy.
        c.layout_kinds = 0;
        c.batch_kinds = __glFormatToKinds(c.capture_set);
    }
    (void)old_base;
    if (m) std::memcpy(c.edge, saved_edges, m);
    c.stride = new_stride;
    ctx->imm.vertex_count = m;
    c.primitive_start = 0;
    for (GlAttribSlot& s : c.slot) {
        s.base = c.base + s.offset;
        s.last = m ? s.base + (m - 1) * new_stride : s.base - new_stride;
    }
    c.slot[kAttrEdge].count = m;
    // Runs while vertex_count is m and before the pending values raise their columns' counts to m
    // + 1.
    if (!add) __glFillAttributeColumns(ctx);
    // The vertex under construction goes on in the new layout.
    c.pending_kinds = partial.kinds;
    for (uint64_t k = partial.kinds; k; k &= k - 1) {
        uint32_t a = __glKindAttribute(static_cast<uint32_t>(__builtin_ctzll(k)));
        if (a == kAttrEdge) {
            c.edge[m] = partial.edge;
            if (!add) c.slot[kAttrEdge].count = m + 1;
            continue;
        }
        GlAttribSlot& s = c.slot[a];
        // Row m is the vertex under construction; it is written but not yet counted in
        // vertex_count.
        s.last = s.base + m * new_stride;
        __glWriteColumn(a, s.components, s.last, partial.value[a]);
        if (!add) s.count = m + 1;
    }
    c.write = c.base + m * new_stride;
    c.vertex_start = c.write;
    c.loop_split = loop_split;
    ctx->os.free(ctx, saved);
    return true;
}

// The first break of a batch draws its completed primitives and moves the
// current one to the start of the buffer, so that nothing is drawn twice.
void ShiftPrimitiveToStart(GlContext* ctx) {
    GlVertexCapture& c = Vtx(ctx).cap;
    uint32_t vc = ctx->imm.vertex_count, ps = c.primitive_start;
    ctx->imm.vertex_count = ps;
    // The format must be computed with the lowered count in place, before the move overwrites the
    // completed vertices.
    if (!c.widened) c.batch_kinds = c.layout_kinds;
    __glComputeVertexFormat(ctx);
    __glDrawImmediateBatch(ctx);
    uint32_t m = vc - ps;
    // Moves one row more than the m whole vertices, since the vertex under construction may
    // already hold values. With ps = 12 and vc = 17, six rows move and the count becomes 5.
    std::memmove(c.base, c.base + ps * c.stride, 4 * (m + 1) * c.stride);
    std::memmove(c.edge, c.edge + ps, m + 1);
    for (GlAttribSlot& s : c.slot) {
        if (s.last) s.last -= ps * c.stride;
        s.count = s.count > ps ? s.count - ps : 0;
    }
    c.write -= ps * c.stride;
    if (c.vertex_start) c.vertex_start -= ps * c.stride;
    // The committed indices belong to the primitives just drawn and would point at the wrong
    // vertices after the move.
    c.index_count = 0;
    c.primitive_start = 0;
    ctx->imm.vertex_count = m;
}

}  // namespace

// Starts a new batch whose layout is exactly the attributes given so far for the coming vertex.
// Vertices after primitive_start are not carried over, so the current primitive must not have any
// that are still needed.
void __glRestartBatchAtVertex(GlContext* ctx) {
    GlVertexCapture& c = Vtx(ctx).cap;
    PartialVertex partial = SavePartial(ctx);
    uint32_t components[32] = {};
    uint64_t kinds = partial.kinds;
    for (uint64_t k = kinds; k; k &= k - 1) {
        uint32_t kind = static_cast<uint32_t>(__builtin_ctzll(k));
        components[__glKindAttribute(kind)] = c.slot[__glKindAttribute(kind)].components;
    }
    DrawCompletedAndReset(ctx);
    ctx->imm.vertex_count = 0;
    ctx->imm.begin_mode = 1;
    // One column for each attribute given so far, in attribute order.
    float* w = c.base;
    uint64_t declaration = 0;
    for (uint32_t a = 0; a < 32; ++a) {
        uint64_t ak = __glAttributeKinds(a) & kinds;
        if (!ak) continue;
        uint32_t kind = static_cast<uint32_t>(__builtin_ctzll(ak));
        declaration = (declaration << 6) | kind;
        if (a == kAttrEdge) {
            c.edge[0] = partial.edge;
            continue;
        }
        GlAttribSlot& s = c.slot[a];
        s.offset = static_cast<uint32_t>(w - c.base);
        s.components = components[a];
        // Vertex 0 is the one under construction, so its value is both the start of the column and
        // the latest one.
        s.base = s.last = w;
        __glWriteColumn(a, s.components, w, partial.value[a]);
        w += s.components;
    }
    c.declaration = declaration;
    c.layout_kinds = kinds;
    c.pending_kinds = kinds;
    c.write = w;
    c.vertex_start = c.base;
}

// False means that the current primitive was dropped for lack of memory; the buffer is then empty
// and the pending kinds are cleared.
bool __glAddCaptureAttribute(GlContext* ctx, uint32_t kind) { return Relayout(ctx, true, kind); }

bool __glWidenCaptureFormat(GlContext* ctx) { return Relayout(ctx, false, 0); }

void __glRestartBrokenBatch(GlContext* ctx) { BreakAndCarry(ctx); }

// Draws the part of the open primitive that has not been drawn yet. A final of 0 leaves the
// primitive open for more vertices; otherwise this is the last piece and the break counters are
// cleared.
void __glBreakImmediateBatch(GlContext* ctx, int final) {
    GlVertexState& vs = Vtx(ctx);
    GlVertexCapture& c = vs.cap;
    if (ctx->imm.begin_mode != 1) return;
    uint32_t vc = ctx->imm.vertex_count;
    if (!c.broken) {
        if (c.primitive_start) ShiftPrimitiveToStart(ctx);
        vc = ctx->imm.vertex_count;
        c.break_start = c.primitive_start;
        // The glEnd entry is swapped only on the first break that has vertices. Doing it again
        // would store the replacement itself in saved_end and lose the regular entry.
        if (vc > c.break_start) {
            GlEntry* slots = const_cast<GlEntry*>(GlSlotsInForce(ctx));
            c.saved_end = slots[kSlot_glEnd];
            slots[kSlot_glEnd] = reinterpret_cast<GlEntry>(&__glEndBrokenBatch);
            c.broken = 1;
        }
    }
    if (vc > c.break_start) {
        if (!c.widened) c.batch_kinds = c.layout_kinds;
        __glComputeVertexFormat(ctx);
        uint32_t mode = ctx->imm.primitive;
        // The piece: every primitive of the current one that ends at a
        // vertex at or after the break start, as an indexed draw (points
        // from the break start).
        uint32_t saved_count = c.index_count;
        uint8_t saved_indexed = c.indexed;
        uint32_t primitive = mode;
        GlDrawDescription& d = vs.draw;
        if (mode != 0) {
            c.indexed = 1;
            uint32_t save_mode = c.batch_mode;
            c.batch_mode = mode;
            // Indices of the whole primitive after the committed ones, then
            // only the primitives that end in the piece are kept.
            uint32_t ps = c.primitive_start;
            uint32_t loop_split = c.loop_split;
            if (mode == GL_LINE_LOOP && !final) {
                // Not closed before the last piece.
                ctx->imm.primitive = GL_LINE_STRIP;
                c.loop_split = 0;
                // Vertex 0 is the loop's start and vertex 1 the last one drawn before the carry,
                // so the strip begins at 1 to avoid a false line between them.
                if (loop_split) c.primitive_start = ps + 1;
            }
            __glGenerateIndices(ctx);
            ctx->imm.primitive = mode;
            c.primitive_start = ps;
            c.loop_split = static_cast<uint8_t>(loop_split);
            uint32_t per = __glIndexedPrimitive(mode) == 1 ? 2 : 3;
            uint32_t first = saved_count, end = c.index_count;
            // Skips primitives that lie wholly before break_start, as they were drawn earlier. For
            // a triangle strip with break_start 5 and 8 vertices, the first three triangles reach
            // at most vertex 4, so 9 of the 18 indices are dropped.
            while (first < end) {
                uint32_t mx = 0;
                for (uint32_t i = 0; i < per; ++i) mx = c.indices[first + i] > mx ? c.indices[first + i] : mx;
                if (mx >= c.break_start) break;
                first += per;
            }
            primitive = __glIndexedPrimitive(mode);
            __glSetHardwarePrimitive(ctx, primitive);
            __glDescribeCaptureStreams(ctx, primitive, nullptr);
            d.index_pointer = c.indices + first;
            d.index_count = end - first;
            d.first_vertex = c.break_start;
            c.batch_mode = save_mode;
        } else {
            __glSetHardwarePrimitive(ctx, primitive);
            __glDescribeCaptureStreams(ctx, primitive, nullptr);
            d.first_vertex = c.break_start;
        }
        // A piece may complete no primitive, such as two vertices of a triangle; then there are no
        // indices and nothing is drawn. Points have no indices and are drawn regardless.
        if (primitive == 0 || d.index_count) __glRunDraw(ctx);
        // The piece's indices are temporary; the next break generates them again from the same
        // place.
        c.index_count = saved_count;
        c.indexed = saved_indexed;
        if (final) {
            c.break_start = 0;
            c.broken_drawn = 0;
        } else {
            c.broken_drawn += vc - c.break_start;
            c.break_start = vc;
        }
    } else if (final) {
        c.break_start = 0;
        c.broken_drawn = 0;
    }
}

// Stands in the glEnd slot while a batch is broken. It draws the last piece, writes back the
// current values before the reset, and then leaves the primitive.
GLAPIENTRY void __glEndBrokenBatch() {
    GlContext* ctx = __glGetCurrentContext();
    GlVertexCapture& c = Vtx(ctx).cap;
    if (!c.widened) c.batch_kinds = c.layout_kinds;
    __glComputeVertexFormat(ctx);
    __glBreakImmediateBatch(ctx, 1);
    __glUpdateCurrentFromVertexBuffer(ctx);
    __glResetVertexBuffer(ctx, 0);
    // Put back before the selector moves to the outside table, while the slots in force are still
    // those of the open primitive.
    const_cast<GlEntry*>(GlSlotsInForce(ctx))[kSlot_glEnd] = c.saved_end;
    c.broken = 0;
    c.widened = 0;
    c.pending_kinds = 0;
    ctx->selector = GlSelectorOf(ctx, ctx->outside);
    ctx->imm.begin_mode = 0;
}
