// The pixel-shader compiler's operations of the generation-4 row (slots 6,
// 7, 18, 19, 23 and 37) and its software vertex-shader operations (slots
// 12, 22 and 33), in the row's form. The shader objects define them; the
// row only names them.
#pragma once
#include "layer/core/subobjects.h"

// Slot 6: the compile work area and the context's generation block; 0 or 3.
ULONG_PTR G4SlotSetupCompileWorkArea(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR);
// Slot 7: releases the work area.
ULONG_PTR G4SlotTeardownCompileWorkArea(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR);
// Slot 18: a = const ScCreateRecord*.
ULONG_PTR G4SlotCompilePixelShader(LayerContext* ctx, ULONG_PTR a, ULONG_PTR, ULONG_PTR);
// Slot 19: a = const ScHandleRecord* (handle 0: no pixel shader).
ULONG_PTR G4SlotSetPixelShader(LayerContext* ctx, ULONG_PTR a, ULONG_PTR, ULONG_PTR);
// Slot 23: a = const ScHandleRecord*.
ULONG_PTR G4SlotDeletePixelShader(LayerContext* ctx, ULONG_PTR a, ULONG_PTR, ULONG_PTR);
// Slot 37: the pixel constants changed.
ULONG_PTR G4SlotMarkPixelShaderChanged(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR);

// Before slot 9's validation: with no pixel shader bound, the
// fixed-function pixel program of the texture stages becomes the state's
// fixed-function program.
void G4LoadFixedFunctionPixelProgram(LayerContext* ctx);

// Slot 12: a = const ScVsCreateArgs*. Compiles the record's CPU code with
// the variants the draws need (all three with the culling pre-pass on, else
// the whole shader) and marks the record created; 4 when the tokens do not
// compile, 3 out of memory.
ULONG_PTR G4SlotCreateVertexShader(LayerContext* ctx, ULONG_PTR a, ULONG_PTR, ULONG_PTR);
// Slot 22: a = const ScVsDeleteArgs*. Frees the CPU shader and clears the mark.
ULONG_PTR G4SlotDeleteVertexShader(LayerContext* ctx, ULONG_PTR a, ULONG_PTR, ULONG_PTR);
// Slot 33: a = const ScOutputFormatNotice*. The layout of a CPU-processed
// vertex from the outputs the routine information says the shader writes:
// the transformed position (16 bytes), the point size, the two colours
// (4 bytes each, packed) and each texture-coordinate set with its
// component count.
ULONG_PTR G4SlotVertexOutputFormat(LayerContext* ctx, ULONG_PTR a, ULONG_PTR, ULONG_PTR);
