// What the state emitters keep in the back-end state beside the layer's 3D
// state: the GL values the layer's state record has no place for (back
// polygon mode, depth bounds, smooth enables), the viewport as stored with
// its flip, the depth values derived from the projection and the clip-plane
// transform.
#pragma once
#include <cstdint>

#include "OpenGLCore/backend/gl_ff_texenv.h"

struct GlHwEmitState {
    int32_t viewport[4];        // x, y' (flipped for a window), width, height
    int32_t viewport_gl[2];     // x, y as GL gave them
    uint32_t flipped;           // 1: rows of a window drawable, y mirrored
    uint32_t fbo_bound;         // a framebuffer object is the draw target
    float depth_range[2];       // near, far
    uint32_t two_sided_stencil;
    uint32_t back_stencil[6];   // func, ref, value mask, fail, depth fail, pass (hardware codes)
    uint32_t back_write_mask;
    float depth_bounds[2];
    uint32_t depth_bounds_test;
    uint32_t blend_equation[2]; // colour (also the layer's blend operation), alpha
    uint32_t fog_vertex_mode, fog_pixel_mode;
    uint32_t front_face, cull_face, cull_enable;  // the GL codes as the mappers give them
    uint32_t polygon_mode[2];   // front, back
    uint32_t offset_enable[3];  // point, line, fill
    uint32_t point_sprite;      // points above 1.0 drawn as sprites
    uint32_t smooth[3];         // point, line, polygon
    uint32_t ortho;             // the projection is orthographic
    float projection_depth[2];  // A (far), B (near) eye distances
    double clip_transform[16];  // inverse of projection x modelview, by rows
    uint32_t clip_transform_valid;
    uint32_t initial[4];        // the words of groups 43 and 81 and the two set at attach
    uint32_t point_size_key;    // the vertex program writes the point size (its key's K1 bit 30)
    GlFfSampler sampler[8];     // each unit's sampler values as last written to the layer
};
