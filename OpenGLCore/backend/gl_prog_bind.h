// Program binding and parameter upload at draw time: which program model
// drives each stage, and the program parameters and bound GL state of an
// ARB program copied into the layer's shader constants.
#pragma once
#include <cstdint>

struct GlContext;
struct GlHwBackEndState;
struct GlHwArbProgram;

// Makes the shaders of both stages current in the layer: the bound ARB
// program of a stage whose program is in force (with the constants it
// reads: all of them when the program became current or was recompiled,
// else the changed ones), the generated fixed-function shader otherwise.
// A stage that comes back to fixed function gets all its constants again.
// 1, or 0 when a shader could not be made current (the previous one kept).
// Draw-time validation calls it in place of __glHwMakeFixedFunctionShaders.
int __glHwMakeShadersCurrent(GlContext* ctx, GlHwBackEndState* s);

// The four values of one bound GL state row of a binding word (the state
// word of the compiler and the row within a matrix).
void __glHwStateBindingValue(GlContext* ctx, uint32_t word, uint32_t row, float out[4]);

// Copies the program's constants to the layer: every bound item when
// `all`, else the env and local parameters marked changed and the state
// rows whose values differ from what was sent last.
void __glHwUploadArbProgram(GlContext* ctx, GlHwBackEndState* s, GlHwArbProgram* program, bool all);

// Deletes a program's layer shader of a stage (0 vertex, 1 pixel); the
// stage forgets it first when it is the one current (`record` the owner).
void __glHwDeleteStageShader(GlContext* ctx, GlHwBackEndState* s, uint32_t stage, int32_t handle, const void* record);
