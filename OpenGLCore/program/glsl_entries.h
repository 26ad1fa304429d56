// The shading language's entry points and the generic attribute queries.
// The shading language is an interface only: no shader or program object
// can be created, so every entry point checks its arguments, finds no
// object and reports its error; the attribute queries read the vertex
// arrays and current values.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_context.h"

struct GlGlslState {
    void* program_in_use;       // stays null
    uint8_t has_part[2];        // vertex, fragment
    uint8_t part_valid[2];
    uint32_t bookkeeping[4];
    uint8_t bookkeeping_bytes[2];
    uint32_t samplers[16];      // hardware sampler of each unit, 8 = none
};

int __glCreateShaderObjectNamespace(GlContext* ctx);
void __glFreeShaderObjectState(GlContext* ctx);
void __glShareShaderObjectNamespace(GlContext* ctx, GlContext* other);

void __glShaderObjectFillEntries(GlEntry* slots, int table);
