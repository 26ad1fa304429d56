// The capability switches (glEnable, glDisable, glIsEnabled) and the
// client-state switches.
#pragma once
#include <cstdint>
#include <vector>

#include "OpenGLCore/core/gl_entries.h"
#include "OpenGLCore/core/gl_types.h"

struct GlContext;

constexpr uint32_t kGlLightSlots = 8;  // lights with an enable flag

// Targets of a texture unit by index (0 none).
enum GlTextureTarget : uint32_t {
    kTargetNone = 0,
    kTarget1D = 1,
    kTarget2D = 2,
    kTarget3D = 3,
    kTargetCube = 4,
    kTargetRect = 5,
};

struct GlUnitEnables {
    uint8_t gen[4];     // texture-coordinate generation S, T, R, Q
    uint8_t target[6];  // by GlTextureTarget (index 0 unused)
    uint8_t pad[2];
    uint32_t target_in_force;
};

struct GlEnableState {
    uint8_t normalize, rescale_normal, lighting, color_material;
    uint8_t light[kGlLightSlots];
    uint8_t map1[9], map2[9], auto_normal;
    uint8_t alpha_test, blend, dither, logic_op, color_logic_op, index_logic_op;
    uint8_t offset_point, offset_line, offset_fill, polygon_smooth, polygon_stipple, cull_face;
    uint8_t depth_test, line_smooth, line_stipple, line_stipple_active;
    uint8_t convolution_1d, convolution_2d, separable_2d;
    uint8_t multisample, alpha_to_coverage, alpha_to_one, sample_coverage;
    uint8_t vertex_program, vertex_program_point_size, vertex_program_two_side, vertex_shader;
    uint8_t fragment_program, fragment_shader, point_smooth, fog, scissor_test;
    uint8_t stencil_test, stencil_two_side, color_sum, color_table, post_convolution_color_table;
    uint8_t post_color_matrix_color_table, histogram, minmax, depth_bounds_test, point_sprite;
    uint8_t element_array;
    uint32_t clip_plane_mask;
    GlUnitEnables unit[8];
    uint32_t enabled_arrays;
    uint32_t client_active_unit;
    uint32_t active_unit;  // the server active texture unit (glActiveTexture)
};

void __glSetCapability(GlContext* ctx, GLenum cap, int value);
// The unit's target in force: the highest-ranked enabled target.
void __glUpdateTextureUnitTarget(GlContext* ctx, uint32_t unit);
void __glInitEnableState(GlContext* ctx);
const std::vector<GlExecEntry>& __glEnableEntries();
