// The attribute workers: the capture form (inside glBegin/glEnd) and the
// outside form of every attribute, each taking converted values.
#include "OpenGLCore/vertex/gl_attrib_workers.h"

#include <cstring>

#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/vertex/gl_normal_vertex.h"

namespace {

// The other forms in which the same attribute may already be stored, used to notice a change of
// form such as three-float colour to four-float colour.
uint64_t OtherKinds(uint32_t a, uint32_t k) { return __glAttributeKinds(a) & ~Bit(k); }

// The kind that keeps the current value of the earlier vertices when an
// attribute first appears in the middle of a primitive.
uint32_t MidPrimitiveKind(GlContext* ctx, uint32_t k, uint32_t a) {
    // The earlier vertices will hold the current value, so the kind must have room for any
    // component of it that differs from the default fill. With a current coordinate of (1, 2, 0,
    // 1) a two-component call stays two wide; with (1, 2, 0.5, 1) it becomes four wide.
    float cur[4];
    __glGetCurrent(ctx, a, cur);
    if (a >= kAttrTexture0 && a < kAttrGeneric0) {
        uint32_t u = a - kAttrTexture0;
        if (k == kKindTex2 + u) return cur[2] == 0.0f && cur[3] == 1.0f ? k : kKindTex4 + u;
        if (k == kKindTex3 + u) return cur[3] == 1.0f ? k : kKindTex4 + u;
        return k;
    }
    // Three floats cannot keep a current alpha other than 1, so the colour then takes four.
    if (k == kKindColor3) return cur[3] == 1.0f ? kKindColor3 : kKindColor4;
    return k;
}

// The widened layout holds colour and texture coordinates as four floats, so the pending bit must
// name that kind and not the one the caller used.
uint32_t WidestKind(uint32_t a, uint32_t k) {
    if (a == kAttrColor) return kKindColor4;
    if (a >= kAttrTexture0 && a < kAttrGeneric0) return kKindTex4 + (a - kAttrTexture0);
    return k;
}

void WriteKind(uint32_t k, float* at, const float v[4], uint32_t packed) {
    // The four colour bytes are copied bit for bit into one float cell; a numeric conversion would
    // destroy them.
    if (k == kKindColorPacked) std::memcpy(at, &packed, 4);
    else std::memcpy(at, v, 4 * __glKindComponents(k));
}

// A display-list run waiting to be drawn goes first.
void FlushListRun(GlContext* ctx) {
    if (ctx->imm.begin_mode != 2) return;
    __glModules().flush_pending_list_run(ctx);
    // The mode is read again because the flush may already have changed it; it is reset only if it
    // still marks a waiting run.
    if (ctx->imm.begin_mode == 2) ctx->imm.begin_mode = 0;
}

// The attributes the pending batch carries per vertex: the whole capture set once widened,
// otherwise those of its recorded kinds.
uint32_t PendingFormat(const GlVertexCapture& c) { return c.widened ? c.capture_set : __glKindsToFormat(c.batch_kinds); }

}  // namespace

// Tries the cheapest case first: a kind already in the layout, an attribute that is not captured,
// the first vertex of a primitive, where the layout can still grow, and last a change in the
// middle of a primitive. The pending bits gather what the coming vertex has received;
// __glCaptureVertex compares them with the layout.
void __glCaptureValue(GlContext* ctx, uint32_t k, const float v[4], uint32_t packed, const void* src) {
    GlVertexState& vs = Vtx(ctx);
    GlVertexCapture& c = vs.cap;
    uint32_t a = __glKindAttribute(k);
    // A value given inside the primitive replaces one deferred from outside; a flag left set would
    // keep __glCaptureVertex off its path for incomplete vertices.
    if (a == kAttrNormal) ctx->imm.deferred &= static_cast<uint16_t>(~0x4u);
    if (a == kAttrColor) ctx->imm.deferred &= static_cast<uint16_t>(~0x8u);
    if (a == kAttrNormal || a == kAttrColor) c.array_supplied &= static_cast<uint8_t>(a == kAttrNormal ? ~0x4u : ~0x8u);
    uint64_t bit = Bit(k);
    if (c.layout_kinds & bit) {
        GlAttribSlot& s = c.slot[a];
        // The slot advances once per vertex. With a stride of 6, the first normal moves from float
        // 3 to 9, and a second one before the same vertex overwrites float 9.
        if (!(c.pending_kinds & bit)) s.last += c.stride;
        WriteKind(k, s.last, v, packed);
        __glRecordStored(ctx, k, s.last, src);
        c.pending_kinds |= bit;
        return;
    }
    // Packed bytes into a batch that keeps the colour as floats.
    if (k == kKindColorPacked && (c.layout_kinds & Bit(kKindColor4))) {
        __glCaptureValue(ctx, kKindColor4, v, 0);
        return;
    }
    if (!(c.capture_set & (1u << a))) {
        __glSetCurrent(ctx, a, v);
        if (a == kAttrColor) __glColorMaterialFollows(ctx);
        return;
    }
    uint64_t same = OtherKinds(a, k);
    uint32_t vc = ctx->imm.vertex_count;
    if (vc == c.primitive_start) {
        // The layout can grow in place only in a batch's first primitive. A restart is needed if
        // earlier primitives use the layout, if this vertex already has the attribute in another
        // form, or if the layout holds kinds this vertex has not supplied.
        if (c.primitive_start || (c.pending_kinds & same) || (c.layout_kinds & ~c.pending_kinds)) {
            c.pending_kinds &= ~same;
            __glRestartBatchAtVertex(ctx);
        }
        GlAttribSlot& s = c.slot[a];
        // Offsets count floats from the start of the vertex and follow call order: a three-float
        // normal takes offset 0, and a three-float colour after it takes offset 3.
        s.offset = static_cast<uint32_t>(c.write - c.vertex_start);
        s.base = s.last = c.write;
        s.components = __glKindComponents(k);
        c.write += s.components;
        c.layout_kinds |= bit;
        WriteKind(k, s.last, v, packed);
        __glRecordStored(ctx, k, s.last, src);
        c.pending_kinds |= bit;
        c.declaration = (c.declaration << 6) | k;
        return;
    }
    // Values stored in the widened layout or added in the middle of a
    // primitive write no record: the cache cannot replay this batch.
    c.gc.uncacheable = 1;
    if (c.layout_kinds == 0 || (c.layout_kinds & same)) {
        if (!c.widened) {
            float cur[4];
            __glGetCurrent(ctx, a, cur);
            // A value bitwise equal to the current one needs no storage. As bits are compared, 0.0
            // and -0.0 count as different.
            if (!(c.layout_kinds & same) && std::memcmp(cur, v, 16) == 0) return;
            if (!__glWidenCaptureFormat(ctx)) return;
        }
        GlAttribSlot& s = c.slot[a];
        // The widened layout is addressed by vertex index, not by stepping: vertex 5 with a stride
        // of 12 lies 60 floats past the base, and count becomes 6, one past the last vertex
        // written.
        s.last = s.base + ctx->imm.vertex_count * c.stride;
        std::memcpy(s.last, v, 4 * s.components);
        s.count = ctx->imm.vertex_count + 1;
        c.pending_kinds |= Bit(WidestKind(a, k));
        return;
    }
    uint32_t k2 = k == kKindColorPacked ? k : MidPrimitiveKind(ctx, k, a);
    if (!__glAddCaptureAttribute(ctx, k2)) return;
    GlAttribSlot& s = c.slot[a];
    s.last += c.stride;
    // The kind may be wider than the call, which works because v is already filled:
    // glTexCoord2f(0.5, 0.25) stored four wide writes (0.5, 0.25, 0, 1).
    WriteKind(k2, s.last, v, packed);
    c.pending_kinds |= Bit(k2);
}

void __glCaptureEdge(GlContext* ctx, uint8_t flag) {
    GlVertexState& vs = Vtx(ctx);
    GlVertexCapture& c = vs.cap;
    uint32_t vc = ctx->imm.vertex_count;
    // Edge flags lie in a separate array indexed by vertex, so they take no room in the stride,
    // and a repeated call overwrites the same entry.
    if (c.layout_kinds & Bit(kKindEdge)) {
        c.edge[vc] = flag;
        c.pending_kinds |= Bit(kKindEdge);
        return;
    }
    if (!(c.capture_set & kFmtEdge)) {
        vs.current_edge = flag;
        return;
    }
    if (vc == c.primitive_start) {
        if (c.primitive_start || (c.layout_kinds & ~c.pending_kinds)) __glRestartBatchAtVertex(ctx);
        // The vertex count is read again instead of using vc, since the restart can change it.
        c.edge[ctx->imm.vertex_count] = flag;
        c.layout_kinds |= Bit(kKindEdge);
        c.pending_kinds |= Bit(kKindEdge);
        c.declaration = (c.declaration << 6) | kKindEdge;
        return;
    }
    if (!c.widened) {
        if (flag == vs.current_edge) return;
        if (!__glWidenCaptureFormat(ctx)) return;
    }
    c.edge[ctx->imm.vertex_count] = flag;
    c.slot[kAttrEdge].count = ctx->imm.vertex_count + 1;
    c.pending_kinds |= Bit(kKindEdge);
}

// The position completes a vertex: pending kinds equal to the layout are stored directly, missing
// ones are filled in first, and new ones extend the layout at a primitive's first vertex or force
// the widened format later.
void __glCaptureVertex(GlContext* ctx, uint32_t k, const float v[4], const void* src) {
    GlVertexCapture& c = Vtx(ctx).cap;
    c.pending_kinds |= Bit(k);
    GlAttribSlot& s0 = c.slot[kAttrPosition];
    uint32_t n = __glKindComponents(k);
    if (c.pending_kinds == c.layout_kinds) {
        s0.last += c.stride;
        std::memcpy(s0.last, v, 4 * n);
        __glRecordStored(ctx, k, s0.last, src);
        ++ctx->imm.vertex_count;
    } else if (!(c.pending_kinds & ~c.layout_kinds) && !(ctx->imm.deferred & 0xC)) {
        __glCompleteVertex(ctx);
        s0.last += c.stride;
        std::memcpy(s0.last, v, 4 * n);
        __glRecordStored(ctx, k, s0.last, src);
        ++ctx->imm.vertex_count;
    } else if (ctx->imm.vertex_count == c.primitive_start) {
        if (c.primitive_start || (c.layout_kinds & ~c.pending_kinds)) {
            __glRestartBatchAtVertex(ctx);
            // The restart rebuilds the pending state, so the position's bit is set again before
            // the layout is taken from it.
            c.pending_kinds |= Bit(k);
        }
        s0.offset = static_cast<uint32_t>(c.write - c.vertex_start);
        s0.base = s0.last = c.write;
        s0.components = n;
        c.write += n;
        // The position is placed last, so its end is the stride: after a three-float normal, a
        // three-float position has offset 3 and the stride is 6.
        c.stride = s0.offset + n;
        c.layout_kinds = c.pending_kinds;
        std::memcpy(s0.last, v, 4 * n);
        __glRecordStored(ctx, k, s0.last, src);
        ++ctx->imm.vertex_count;
        c.declaration = (c.declaration << 6) | k;
    } else {
        c.gc.uncacheable = 1;
        if (!c.widened && !__glWidenCaptureFormat(ctx)) {
            // If widening fails this vertex is dropped, and its pending bits must not leak into
            // the next one.
            c.pending_kinds = 0;
            return;
        }
        // Widened positions are four floats, so glVertex2f(1, 2) is stored as (1, 2, 0, 1) and its
        // own position bit is replaced.
        c.pending_kinds = (c.pending_kinds & ~kKindsPosition) | Bit(kKindVertex4);
        if (c.pending_kinds != c.batch_kinds) __glPropagateAttributes(ctx);
        s0.last = s0.base + ctx->imm.vertex_count * c.stride;
        std::memcpy(s0.last, v, 16);
        s0.count = ctx->imm.vertex_count + 1;
        ++ctx->imm.vertex_count;
    }
    c.pending_kinds = 0;
    // The test runs after the store, so the limit must leave room beyond it for one more whole
    // vertex.
    if (ctx->imm.vertex_count > kMaxBatchVertices || s0.last > c.limit) __glFlushFullVertexBuffer(ctx);
}

void __glOutsideValue(GlContext* ctx, uint32_t k, const float v[4]) {
    GlVertexCapture& c = Vtx(ctx).cap;
    FlushListRun(ctx);
    uint32_t a = __glKindAttribute(k);
    if (a == kAttrNormal || a == kAttrColor) {
        uint16_t flag = a == kAttrNormal ? 0x4 : 0x8;
        float* deferred = a == kAttrNormal ? c.deferred_normal : c.deferred_color;
        // Normal and colour are set aside without flushing the batch. If the attribute is in use
        // the flag marks the value as still to be applied; otherwise it becomes current at once
        // and the flag is cleared.
        std::memcpy(deferred, v, 16);
        if (!(c.in_use & (1u << a))) {
            __glSetCurrent(ctx, a, v);
            ctx->imm.deferred &= static_cast<uint16_t>(~flag);
        } else {
            ctx->imm.deferred |= flag;
        }
        // A stale in-use set may read the normal at the next glBegin.
        if (a == kAttrNormal && ((c.in_use & kFmtNormal) || ctx->imm.in_use_stale)) __glInstallNormalVertexPath(ctx);
        if (a == kAttrColor && !(ctx->imm.deferred & 0x8)) __glColorMaterialFollows(ctx);
        return;
    }
    if (!(c.in_use & (1u << a)) || ctx->imm.begin_mode != 3) {
        __glSetCurrent(ctx, a, v);
        return;
    }
    // A batch that does not carry the attribute draws with the current value, so an equal value
    // changes nothing and the flush is avoided. Only the meaningful components are compared: three
    // for secondary colour, one for fog.
    if (!(PendingFormat(c) & (1u << a))) {
        float cur[4];
        __glGetCurrent(ctx, a, cur);
        int n = a == kAttrSecondary ? 3 : a == kAttrFog ? 1 : 4;
        if (std::memcmp(cur, v, 4 * n) == 0) return;
    }
    // The flush must come before the update, or vertices already collected would be drawn with the
    // new value.
    __glFlushVertexBuffer(ctx);
    __glSetCurrent(ctx, a, v);
}

void __glOutsideEdge(GlContext* ctx, uint8_t flag) {
    GlVertexState& vs = Vtx(ctx);
    GlVertexCapture& c = vs.cap;
    FlushListRun(ctx);
    if (!(c.in_use & kFmtEdge) || ctx->imm.begin_mode != 3) {
        vs.current_edge = flag;
        return;
    }
    // An unchanged flag avoids the flush only when the batch stores no edge flags of its own.
    if (!(PendingFormat(c) & kFmtEdge) && flag == vs.current_edge) return;
    __glFlushVertexBuffer(ctx);
    vs.current_edge = flag;
}
