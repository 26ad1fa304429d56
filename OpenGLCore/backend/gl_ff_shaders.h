// The generated shaders of the fixed-function pipeline at draw time: the
// pixel-shader key and the vertex-program key from the context's GL state,
// the generated programs made current in the layer with their constants.
#pragma once
#include <cstdint>

#include "OpenGLCore/backend/gl_ff_layer.h"
#include "OpenGLCore/backend/gl_ff_pgen.h"
#include "OpenGLCore/backend/gl_ff_vgen.h"

struct GlContext;
struct GlHwBackEndState;

struct GlFfState {
    GlFfLayerOps ops;
    GlFfPixelGenerator ps;
    GlFfVertexGenerator vs;
    GlFfEnvFunction env[8];  // the environment function of each unit's texture
    int32_t bound_ps, bound_vs;  // what the layer was last told (0 none)
    bool pixel_fog;              // the pixel shader computes fog (the chip's fog is off)
    bool vertex_program;         // a program drives the vertex stage (set around its calls)
};

// The pixel-shader key of the context's texture units, colour sum and fog.
void __glHwBuildPixelShaderKey(GlContext* ctx, GlFfState* ff, GlPixelShaderKey* key);
// Makes the generated vertex program and pixel shader of the current GL
// state current in the layer and sends their changed constants (the
// generators are made on the first call): 1, or 0 when a shader could not
// be made (out of memory, or refused by the layer), the previous ones kept.
// Draw preparation calls it when no vertex or fragment program is enabled.
int __glHwMakeFixedFunctionShaders(GlContext* ctx, GlHwBackEndState* s);
// The window fold of clip coordinates for the current viewport: (dx, dy,
// 0.5, 1), where the chip's x and y are GL's plus (dx, dy) w (half a pixel:
// the chip samples at whole window coordinates, its rows from the top for
// a mirrored drawable) and its depth is (z + w) 0.5 (0..w for GL's -w..w).
void __glHwWindowFold(const GlContext* ctx, const GlHwBackEndState* s, float fold[4]);
// Detach: the generated shaders deleted, the generators freed.
void __glHwFreeFixedFunctionShaders(GlContext* ctx, GlHwBackEndState* s);
