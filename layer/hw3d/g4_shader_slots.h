// The pixel-shader compiler's operations of the generation-4 row (slots 6,
// 7, 18, 19, 23 and 37), in the row's form. The compiler defines them; the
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
