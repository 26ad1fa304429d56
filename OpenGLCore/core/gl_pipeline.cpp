#include "OpenGLCore/core/gl_pipeline.h"

#include "OpenGLCore/core/gl_state_enums.h"

// What the enable, lighting, fog, polygon and texture groups say the
// fixed-function pipeline reads. Texture-coordinate generation modes are
// not kept by any group yet, so no unit reads the normal through them.
GlPipelineReads __glPipelineReads(const GlContext* ctx) {
    const GlStateGroups& s = ctx->state;
    const GlEnableState& e = s.enables;
    GlPipelineReads r{};
    r.lighting = e.lighting;
    r.color_material = e.color_material;
    r.color_sum = e.color_sum;
    r.fog_source_coordinate = s.fog.coord_source == GL_FOG_COORDINATE;
    r.fog_coordinate = e.fog && r.fog_source_coordinate;
    r.both_fill = s.raster.both_fill ? 1 : 0;
    uint32_t units = ctx->impl.max_texture_units < 8 ? ctx->impl.max_texture_units : 8;
    for (uint32_t u = 0; u < units; ++u)
        if (e.unit[u].target_in_force != kTargetNone) r.texture_units |= 1u << u;
    r.depth_near = s.raster.depth_near;
    r.depth_far = s.raster.depth_far;
    return r;
}
