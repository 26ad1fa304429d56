// What the fixed-function pipeline reads of the state groups, as the
// immediate-mode capture needs it to choose the attributes it keeps.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_context.h"

struct GlPipelineReads {
    uint8_t lighting;
    uint8_t color_material;
    uint8_t color_sum;
    uint8_t fog_coordinate;  // fog enabled with the fog-coordinate source
    uint8_t both_fill;       // front and back polygon modes are GL_FILL
    uint32_t texture_units;  // bit u: unit u is enabled
    uint32_t texgen_normal_units;  // bit u: a generation of unit u reads the normal
    uint8_t fog_source_coordinate;  // the fog source is GL_FOG_COORDINATE
    float depth_near, depth_far;    // the depth range
};
// Reads them from the enable, lighting, fog, polygon and texture groups.
GlPipelineReads __glPipelineReads(const GlContext* ctx);
