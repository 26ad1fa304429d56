// What the state queries read of the vertex state: current attributes and
// the raster position.
#include <cstddef>
#include <cstring>

#include "OpenGLCore/vertex/gl_vertex_state.h"

void __glQueryCurrentAttribute(GlContext* ctx, uint32_t attribute, float out[4]) {
    __glGetCurrent(ctx, attribute < 32 ? attribute : kAttrPosition, out);
}

void __glQueryRasterPosition(GlContext* ctx, GlRasterValues* out) {
    const GlRasterPos& r = Vtx(ctx).raster;
    std::memcpy(out->window, r.window, sizeof out->window);
    std::memcpy(out->color, r.color, sizeof out->color);
    const uint32_t unit = ctx->state.enables.active_unit;
    if (unit < 5) std::memcpy(out->texture, r.texture[unit], sizeof out->texture);
    else __glGetCurrent(ctx, kAttrTexture0 + (unit & 7), out->texture);
    out->distance = r.fog;
    out->valid = r.valid;
    out->edge_flag = Vtx(ctx).current_edge;
}

void* __glAttribRegion(GlContext* ctx, uint32_t which, size_t* bytes) {
    GlVertexState& vs = Vtx(ctx);
    if (which == 0) {
        // The current values, the edge flag and the raster position lie together.
        static_assert(offsetof(GlVertexState, raster) > offsetof(GlVertexState, current));
        *bytes = offsetof(GlVertexState, raster) + sizeof(GlRasterPos) - offsetof(GlVertexState, current);
        return vs.current;
    }
    *bytes = sizeof(GlArrayState);
    return &vs.arrays;
}

void __glRestoreClientArrays(GlContext* ctx, const void* saved) {
    GlArrayState& live = Vtx(ctx).arrays;
    GlArrayState restored;
    std::memcpy(&restored, saved, sizeof restored);
    // Buffer objects are found by name, not kept by address across a push.
    for (uint32_t k = 0; k < 32; ++k) {
        restored.array[k].buffer = live.array[k].buffer;
        restored.array[k].buffer_hw = live.array[k].buffer_hw;
    }
    restored.element_buffer = live.element_buffer;
    restored.streams_reusable = 0;
    live = restored;
}
