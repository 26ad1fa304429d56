// The generation-4 operations of the 3D context's row that other sources of
// this folder and the tests call directly.
#pragma once
#include "layer/core/layer_context.h"
#include "layer/core/layer_status.h"
#include "layer/hw3d/g4_state.h"

// Slot 3: mode 1 writes the whole state, any other the pending part. 0; 5
// when no command space was granted (nothing written, all kept pending).
LayerStatus G4UploadContextState(LayerContext* ctx, ULONG mode);
// Slot 9: chooses the pixel program, folds it into the register image,
// writes the program and the pixel constants, then the pending state.
// Always 1 (the pending-work step goes on).
ULONG G4ValidateBeforeDraw(LayerContext* ctx);
// Slot 60: stamps the bound surfaces and writes the stamp packets. 0; 5
// when no command space was granted (the stamps are kept).
LayerStatus G4AfterDraw(LayerContext* ctx);
// Slot 19: binds a compiled pixel program (null: fixed function). 0; 1 for
// a record the engine cannot hold (more than 96 ALU or 32 texture
// instructions, constants past the constant file), which is refused.
LayerStatus G4SetPixelShader(LayerContext* ctx, const G4PixelProgram* program);
// Whether a program record fits the engine.
bool G4PixelProgramFits(const G4PixelProgram* program);
