// What the state queries read of the vertex state: current attributes and
// the raster position.
#include <cstddef>
#include <cstring>

#include "OpenGLCore/core/gl_query.h"
#include "OpenGLCore/vertex/gl_arrays.h"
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
    // The forms chosen for the arrays before the restore no longer fit.
    __glReselectArrayEntries(ctx, 0x6);
}

namespace {

// The arrays of the fixed-function queries: their format attribute, the
// GL names of size, type, stride, pointer and buffer binding (0: none),
// and the size reported before the array is specified.
struct ArrayQueryRow {
    uint32_t attribute;
    GLenum size, type, stride, pointer, binding;
    int32_t default_size;
};
constexpr uint32_t kClientTexture = 0xFF;  // the client active unit's coordinates
constexpr ArrayQueryRow kArrayQueries[] = {
    {kAttrPosition, 0x807A, 0x807B, 0x807C, 0x808E, 0x8896, 4},
    {kAttrNormal, 0, 0x807E, 0x807F, 0x808F, 0x8897, 3},
    {kAttrColor, 0x8081, 0x8082, 0x8083, 0x8090, 0x8898, 4},
    {kClientTexture, 0x8088, 0x8089, 0x808A, 0x8092, 0x889A, 4},
    {kAttrEdge, 0, 0, 0x808C, 0x8093, 0x889B, 1},
    {kAttrSecondary, 0x845A, 0x845B, 0x845C, 0x845D, 0x889C, 3},
    {kAttrFog, 0, 0x8454, 0x8455, 0x8456, 0x889D, 1},
};
// The colour-index array is never kept: its queries answer the defaults.
constexpr GLenum kIndexArrayType = 0x8085, kIndexArrayStride = 0x8086, kIndexArrayPointer = 0x8091;

uint32_t Slot(const GlContext* ctx, uint32_t attribute) {
    return attribute == kClientTexture ? kAttrTexture0 + ctx->state.enables.client_active_unit % 8 : attribute;
}

}  // namespace

int __glVertexQueryState(GlContext* ctx, GLenum name, GlQueryValues* out) {
    if (name == kIndexArrayType) return out->Uint(0x1406), 1;  // GL_FLOAT
    if (name == kIndexArrayStride) return out->Int(0), 1;
    const GlArrayState& a = Vtx(ctx).arrays;
    for (const ArrayQueryRow& row : kArrayQueries) {
        const uint32_t j = Slot(ctx, row.attribute);
        const GlArrayRecord& r = a.array[j];
        if (name == row.size && name) out->Int(r.size ? static_cast<int32_t>(r.size) : row.default_size);
        else if (name == row.type && name) out->Uint(r.type);
        else if (name == row.stride) out->Uint(a.given_stride[j]);
        else if (name == row.binding) out->Uint(ctx->buffers.array_name[j]);
        else continue;
        return 1;
    }
    return 0;
}

int __glVertexQueryPointer(GlContext* ctx, GLenum name, void** out) {
    if (name == kIndexArrayPointer) return *out = nullptr, 1;
    for (const ArrayQueryRow& row : kArrayQueries) {
        if (name != row.pointer) continue;
        *out = const_cast<uint8_t*>(Vtx(ctx).arrays.array[Slot(ctx, row.attribute)].pointer);
        return 1;
    }
    return 0;
}
