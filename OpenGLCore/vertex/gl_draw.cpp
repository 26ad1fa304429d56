// Draw execution: the draw description of a captured batch and the hook
// sequence every draw ends in.
#include <algorithm>
#include <cstring>

#include "OpenGLCore/core/gl_pipeline.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"

// Turns a captured batch or a display-list batch into the shared draw description and hands it to
// the back end. Both paths first set the hardware primitive, which also validates pending state,
// then describe the vertex stream and indices, and finish in __glRunDraw, where the hooks are
// called. The description in the vertex state is reused from draw to draw, so each path must fill
// in what the hooks read. The functions at the end move deferred normals, colours and enables into
// the current state.
void __glValidatePendingState(GlContext* ctx) { __glValidateState(ctx); }

void __glSetHardwarePrimitive(GlContext* ctx, uint32_t primitive) {
    GlDrawDescription& d = Vtx(ctx).draw;
    // A changed primitive is marked as dirty state before validation, so the validation that
    // follows sees it. Validation runs even when the primitive is the same, because other state
    // may be pending.
    if (d.primitive != primitive) {
        d.primitive = primitive;
        ctx->state.group[2] |= 0x8000;
        ctx->state.summary |= 0x8;
    }
    __glValidatePendingState(ctx);
}

void __glRunDraw(GlContext* ctx) {
    GlDrawDescription& d = Vtx(ctx).draw;
    // The hooks run in a fixed order: validate, an optional notification, then the draw. When one
    // of the masked state bits is set, the notification is skipped and some of those bits are
    // cleared instead. The counter moves only after the draw hook returns.
    ctx->hooks.slot[kHookValidateDraw](ctx, d.primitive, 0, 0, 0);
    if (ctx->be.state_word & 0xBFE00) {
        ctx->be.state_word &= ~0x1E00u;
    } else if (ctx->be.active_hooks) {
        ctx->be.active_hooks->slot[kHookDrawNotify](ctx, 0, 0, 0, 0);
    }
    ctx->hooks.slot[kHookDraw](ctx, 0, 0, 0, 0);
    ++Vtx(ctx).cap.draw_counter;
}

namespace {

// One interleaved stream of 32-bit words: the attributes of `format` at
// their offsets, in increasing offset order (a one-word colour is four
// normalised bytes).
void DescribeInterleaved(GlDrawDescription& d, uint32_t format, const uint32_t* offset, const uint32_t* components,
                         uint32_t stride_words, const void* base, void* hw_slot) {
    d.stream_count = 1;
    GlStreamDesc& s = d.stream[0];
    s.stride = 4 * stride_words;
    s.base = base;
    s.buffer = hw_slot;
    uint32_t n = 0;
    for (uint32_t a = 0; a < 32 && n < 16; ++a) {
        // Edge flags travel through d.edge_flags as a separate array, so they get no stream
        // element. Offsets and stride arrive in words and leave in bytes: offset 3 becomes 12.
        if (!(format & (1u << a)) || a == kAttrEdge) continue;
        GlStreamElement& e = s.element[n++];
        bool packed = a == kAttrColor && components[a] == 1;
        e = {0, static_cast<uint8_t>(a), 4 * offset[a], packed ? 4u : components[a], packed ? GL_UNSIGNED_BYTE : GL_FLOAT,
             static_cast<uint8_t>(packed ? 1 : 0)};
    }
    // The loop visits attributes by number, which need not match their place in the vertex, so the
    // sort restores offset order.
    std::sort(s.element, s.element + n, [](const GlStreamElement& x, const GlStreamElement& y) { return x.offset < y.offset; });
    s.element_count = n;
}

void DescribeIndices(GlDrawDescription& d, uint32_t count, const uint16_t* indices) {
    // A count of 0 also clears the pointer and type, so nothing from an earlier indexed draw
    // remains in the reused description.
    d.index_count = count;
    d.index_pointer = count ? indices : nullptr;
    d.index_type = count ? GL_UNSIGNED_SHORT : 0;
    d.element_buffer = nullptr;
    d.index_offset = 0;
}

}  // namespace

void __glDescribeCaptureStreams(GlContext* ctx, uint32_t, void* hw_slot) {
    GlVertexState& vs = Vtx(ctx);
    GlVertexCapture& c = vs.cap;
    GlDrawDescription& d = vs.draw;
    d.kind = kDrawImmediate;
    d.vertex_count = ctx->imm.vertex_count;
    d.first_vertex = 0;
    d.declaration = c.declaration;
    d.supplied = c.format;
    // Attributes the pipeline wants but the batch does not store are listed here. The streams
    // point into the capture buffer without copying it, so the draw must happen before the buffer
    // is reset.
    d.not_supplied = c.capture_set & ~c.format;
    d.edge_flags = (c.format & kFmtEdge) ? c.edge : nullptr;
    d.cached_hw_buffer = nullptr;
    DescribeIndices(d, c.indexed ? c.index_count : 0, c.indices);
    uint32_t offset[32], components[32];
    for (uint32_t a = 0; a < 32; ++a) {
        offset[a] = c.slot[a].offset;
        components[a] = c.slot[a].components;
    }
    DescribeInterleaved(d, c.format, offset, components, c.stride, c.base, hw_slot);
}

void __glDescribeListStreams(GlContext* ctx, const GlListBatch* batch, const float* data, uint32_t vertex_count,
                             uint32_t index_count, const uint16_t* indices, void* hw_slot) {
    GlVertexState& vs = Vtx(ctx);
    GlDrawDescription& d = vs.draw;
    d.kind = kDrawList;
    d.vertex_count = vertex_count;
    d.first_vertex = 0;
    d.declaration = batch->declaration;
    d.supplied = batch->format;
    d.not_supplied = vs.cap.capture_set & ~batch->format;
    // The edge flags belong to the batch's inline vertices; a piece with its own data pointer gets
    // none.
    d.edge_flags = data == batch->Inline() ? batch->edge_flags : nullptr;
    d.cached_hw_buffer = nullptr;
    DescribeIndices(d, index_count, indices);
    DescribeInterleaved(d, batch->format, batch->offset, batch->components, batch->stride, data, hw_slot);
}

void __glDrawListBatch(GlContext* ctx, const GlListBatch* batch) {
    if (!batch || batch->mode > GL_POLYGON) return;
    GlVertexState& vs = Vtx(ctx);
    // The pending captured batch must be drawn first, both to keep the drawing order and because
    // the attribute selection below overwrites the capture set and indexed flag that batch still
    // needs.
    if (ctx->imm.begin_mode == 3) __glFlushVertexBuffer(ctx);
    if (ctx->imm.deferred) __glApplyDeferredAttributes(ctx);
    __glSelectCaptureAttributes(ctx, batch->mode);
    uint32_t mode = batch->mode;
    bool indexed = mode > 3 && __glPipelineReads(ctx).both_fill;  // above GL_LINE_STRIP
    bool use_indices = batch->index_count >= 1 && (mode <= 3 || indexed);
    __glSetHardwarePrimitive(ctx, use_indices ? __glIndexedPrimitive(mode) : mode);
    vs.draw.cached_hw_buffer = nullptr;
    if (use_indices || batch->sub_primitives == 1) {
        uint32_t count = use_indices || indexed ? batch->index_count : 0;
        __glDescribeListStreams(ctx, batch, batch->Inline(), batch->vertex_count, count, batch->indices, batch->hw_slot);
        __glRunDraw(ctx);
        return;
    }
    // Without usable indices, joined primitives cannot go out as one draw, since a strip would run
    // into the next. Each piece is drawn by itself with its own data and count, and without the
    // batch's hardware slot.
    for (uint32_t i = 0; i < batch->sub_primitives; ++i) {
        __glDescribeListStreams(ctx, batch, batch->data[i], batch->counts[i], 0, nullptr, nullptr);
        __glRunDraw(ctx);
    }
}

void __glDrawImmediateBatch(GlContext* ctx) {
    GlVertexCapture& c = Vtx(ctx).cap;
    // Returning here skips validation and the hooks too. This happens, for instance, when a buffer
    // fills before the first whole primitive.
    if (c.indexed && c.index_count == 0) return;  // no whole primitive to draw
    uint32_t primitive = c.indexed ? __glIndexedPrimitive(c.batch_mode) : c.batch_mode;
    GlDrawDescription& d = Vtx(ctx).draw;
    GlCacheRecord* rec = c.gc.batch_caching ? __glReconcileCachedBatch(ctx) : nullptr;
    // A record whose hardware vertex buffer the back end filled draws from it.
    d.cached_hw_buffer = nullptr;
    // The hardware buffer is used only if the record has a vertex slot and its first word is
    // nonzero. The choice is made before the primitive is set, so it is already in the description
    // during validation.
    if (rec && rec->hw_vertex && *static_cast<const uint32_t*>(rec->hw_vertex)) d.cached_hw_buffer = &rec->hw_index;
    __glSetHardwarePrimitive(ctx, primitive);
    if (d.cached_hw_buffer) {
        d.first_vertex = 0;
        d.vertex_count = ctx->imm.vertex_count;
        d.index_count = c.indexed ? c.index_count : 0;
        DescribeIndices(d, d.index_count, c.indices);
    } else {
        // The stream's buffer names a buffer object's hardware part; the
        // record's hardware buffer slot is not one and stays out of it.
        __glDescribeCaptureStreams(ctx, primitive, nullptr);
    }
    __glRunDraw(ctx);
}

void __glColorMaterialFollows(GlContext* ctx) {
    if (!ctx->state.enables.color_material) return;
    const GlLightingState& l = ctx->state.lighting;
    __glApplyColorMaterial(ctx, l.cm_face, l.cm_mode, ctx->state.current_color);
}

// Stores the colour without updating the material, so a caller that needs color material applied
// must call __glColorMaterialFollows afterwards, as __glApplyDeferredAttributes does. That order
// matters, because the follow-up reads the current colour.
void __glTakeDeferredColor(GlContext* ctx) {
    if (ctx->imm.deferred & 0x8) __glSetCurrent(ctx, kAttrColor, Vtx(ctx).cap.deferred_color);
    ctx->imm.deferred &= static_cast<uint16_t>(~0x8u);
}

void __glApplyDeferredAttributes(GlContext* ctx) {
    GlVertexCapture& c = Vtx(ctx).cap;
    if (ctx->imm.deferred & 0x4) __glSetCurrent(ctx, kAttrNormal, c.deferred_normal);
    ctx->imm.deferred &= static_cast<uint16_t>(~0x4u);
    if (ctx->imm.deferred & 0x8) {
        __glTakeDeferredColor(ctx);
        __glColorMaterialFollows(ctx);
    }
    if (ctx->imm.deferred & 0x1) __glApplyRequestedEnables(ctx);
}
