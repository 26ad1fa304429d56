// Draw execution: the draw description of a captured batch and the hook
// sequence every draw ends in.
#include <algorithm>
#include <cstring>

#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"

void __glValidatePendingState(GlContext* ctx) { __glValidateState(ctx); }

void __glSetHardwarePrimitive(GlContext* ctx, uint32_t primitive) {
    GlDrawDescription& d = Vtx(ctx).draw;
    if (d.primitive != primitive) {
        d.primitive = primitive;
        ctx->state.group[2] |= 0x8000;
        ctx->state.summary |= 0x8;
    }
    __glValidatePendingState(ctx);
}

void __glRunDraw(GlContext* ctx) {
    GlDrawDescription& d = Vtx(ctx).draw;
    ctx->hooks.slot[kHookValidateDraw](ctx, d.primitive, 0, 0, 0);
    if (ctx->be.state_word & 0xBFE00) {
        ctx->be.state_word &= ~0x1E00u;
    } else if (ctx->be.active_hooks) {
        ctx->be.active_hooks->slot[kHookDrawNotify](ctx, 0, 0, 0, 0);
    }
    ctx->hooks.slot[kHookDraw](ctx, 0, 0, 0, 0);
    ++Vtx(ctx).cap.draw_counter;
}

void __glDescribeCaptureStreams(GlContext* ctx, uint32_t, void* hw_slot) {
    GlVertexState& vs = Vtx(ctx);
    GlVertexCapture& c = vs.cap;
    GlDrawDescription& d = vs.draw;
    d.stream_count = 1;
    d.kind = kDrawImmediate;
    d.vertex_count = ctx->imm.vertex_count;
    d.index_count = c.indexed ? c.index_count : 0;
    d.first_vertex = 0;
    d.declaration = c.declaration;
    d.supplied = c.format;
    d.not_supplied = c.capture_set & ~c.format;
    d.edge_flags = (c.format & kFmtEdge) ? c.edge : nullptr;
    d.cached_hw_buffer = nullptr;
    if (c.indexed) {
        d.index_pointer = c.indices;
        d.index_type = GL_UNSIGNED_SHORT;
    } else {
        d.index_pointer = nullptr;
        d.index_type = 0;
    }
    d.element_buffer = nullptr;
    d.index_offset = 0;
    GlStreamDesc& s = d.stream[0];
    s.element_count = c.attribute_count;
    s.stride = 4 * c.stride;
    s.base = c.base;
    s.buffer = hw_slot;
    uint32_t n = 0;
    for (uint32_t a = 0; a < 32 && n < 16; ++a) {
        if (!(c.format & (1u << a)) || a == kAttrEdge) continue;
        const GlAttribSlot& sl = c.slot[a];
        GlStreamElement& e = s.element[n++];
        e.stream = 0;
        e.attribute = static_cast<uint8_t>(a);
        e.offset = 4 * sl.offset;
        bool packed = a == kAttrColor && sl.components == 1;
        e.components = packed ? 4 : sl.components;
        e.type = packed ? GL_UNSIGNED_BYTE : GL_FLOAT;
        e.normalized = packed ? 1 : 0;
    }
    std::sort(s.element, s.element + n, [](const GlStreamElement& x, const GlStreamElement& y) { return x.offset < y.offset; });
    s.element_count = n;
}

void __glDrawImmediateBatch(GlContext* ctx) {
    GlVertexCapture& c = Vtx(ctx).cap;
    if (c.indexed && c.index_count == 0) return;  // no whole primitive to draw
    uint32_t primitive = c.indexed ? __glIndexedPrimitive(c.batch_mode) : c.batch_mode;
    Vtx(ctx).draw.cached_hw_buffer = nullptr;  // the geometry cache is not built
    __glSetHardwarePrimitive(ctx, primitive);
    __glDescribeCaptureStreams(ctx, primitive, nullptr);
    __glRunDraw(ctx);
}

void __glApplyDeferredAttributes(GlContext* ctx) {
    GlVertexCapture& c = Vtx(ctx).cap;
    if (ctx->imm.deferred & 0x4) __glSetCurrent(ctx, kAttrNormal, c.deferred_normal);
    if (ctx->imm.deferred & 0x8) __glSetCurrent(ctx, kAttrColor, c.deferred_color);
    ctx->imm.deferred &= static_cast<uint16_t>(~0xCu);
    if (ctx->imm.deferred & 0x1) __glApplyRequestedEnables(ctx);
}
