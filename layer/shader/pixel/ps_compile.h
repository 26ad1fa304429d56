// The hardware pixel-shader compiler of generation-4 chips (adapter kinds 4
// to 7) as the 3D context's row reaches it: the work area set-up and
// teardown (slots 6 and 7), create (18), set (19), delete (23) and the
// constants-changed mark (37), with the per-version callbacks, the
// back-end limits and the variant compiler.
#pragma once
#include <cstdint>

#include "layer/core/subobjects.h"
#include "layer/shader/pixel/sc_work_area.h"

// Slot 6: 0, or 3 when an allocation failed (everything made released).
// `installVs` puts the hardware vertex-shader operations on the area's own
// row when the caps word gives the adapter hardware vertex shaders (the
// vertex compile driver's ScSetupCompileWorkArea hands in its own).
using ScInstallVsFn = LayerStatus (*)(LayerContext* ctx, Hw3DRow* row);
uint32_t ScSetupCompileWorkAreaWith(LayerContext* ctx, ScInstallVsFn installVs);
// Slot 7: releases what slot 6 made.
void ScTeardownCompileWorkArea(LayerContext* ctx);
// Slot 18: 0; 3 no record for the handle; 1 no callbacks for the adapter
// kind or version, or the parse failed.
uint32_t ScCompilePixelShader(LayerContext* ctx, const ScCreateRecord* record);
// Slot 19: 0; 1 for a handle that is out of range or holds no shader.
// Handle 0 is the fixed-function state: no program, or, with the option
// NivraDW_MSFFPS, the one generated for it under handle 0 when there is one.
uint32_t ScHwSetPixelShader(LayerContext* ctx, const ScHandleRecord* record);
// Slot 23: 0 (1 for a handle out of range).
uint32_t ScHwDeletePixelShader(LayerContext* ctx, const ScHandleRecord* record);
// Slot 37.
uint32_t ScHwMarkPixelShaderChanged(LayerContext* ctx);
// The application's pixel-shader float constants first..first+count-1 (four
// floats each; registers from 32 on are not kept). A register the bound
// shader defines keeps the definition; the others reach the bound program,
// whose constants are sent again when one of them changed.
uint32_t ScStorePixelConstants(LayerContext* ctx, ULONG first, ULONG count, const float* values);
// Replaces the constant definitions of the shader of handle `h` by
// registers first..first+count-1 (four floats each), which the set
// operation then gives the program as its own, the application's values
// coming back when another shader is set: 0, 1 no shader of that handle,
// 3 out of memory (the old definitions kept).
uint32_t ScSetPixelShaderDefinitions(ScCompileWorkArea* wa, int64_t h, uint32_t first, uint32_t count,
                                     const float (*values)[4]);
// Slot 43, the fixed-function query of the draw's validation, on the rows
// of contexts with the option NivraDW_MSFFPS: nonzero when no application
// pixel shader is current (the stages' shader is generated as handle 0).
ULONG_PTR ScFfPixelShaderQuery(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR);

uint32_t ScClonePixelShader(LayerContext* ctx, ScShaderProgram* base, const ScVariantKey* key, ScShaderProgram** out);
uint32_t ScFindOrClonePixelShader(LayerContext* ctx, ScShaderProgram* base, const ScVariantKey* key,
                                  ScShaderProgram** out);
void ScSetupPs1xCallbacks(LayerContext* ctx, ScShaderProgram* program);
void ScSetupPs14Callbacks(LayerContext* ctx, ScShaderProgram* program);
void ScSetupPs20Callbacks(LayerContext* ctx, ScShaderProgram* program);
void ScSetupPixelBackEnd(LayerContext* ctx, ScShaderProgram* program);
bool ScRunVersionCallbacks(const ScPsCreateRecord* record, ScShaderProgram* program);

// The number of work areas in the process.
uint32_t ScWorkAreaCount();
// The compile work area's pixel-program record of a handle (null when out
// of range).
ScShaderProgram* ScPixelProgramOf(LayerContext* ctx, int64_t handle);
