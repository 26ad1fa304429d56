// The hardware vertex program and its constants into the command stream of
// a generation-4 context: load blocks into the vertex instruction memory
// and the vertex constant memory of the 3D engine.
#pragma once
#include "layer/core/layer_context.h"
#include "layer/core/layer_status.h"

// Load targets: instruction i at the instruction memory's word 4 x i;
// constant register n at the constant memory's word 4 x n (float c0-c255
// at 0-255, integer i0-i15 at 256-271, boolean b0-b15 at 272-287 with the
// value in x, and the driver's own registers D0-D31, which programs read
// as their file 7, at 288-319).
constexpr ULONG kG4VertexProgramTarget = 0x40030000;
constexpr ULONG kG4VertexConstantTarget = 0x41030000;
constexpr ULONG kG4VertexIntRegister = 256;
constexpr ULONG kG4VertexBoolRegister = 272;
constexpr ULONG kG4VertexDriverRegister = 288;
constexpr ULONG kG4VertexDriverRegisters = 32;
constexpr ULONG kG4VertexConstantRegisters = kG4VertexDriverRegister + kG4VertexDriverRegisters;
constexpr ULONG kG4VertexInstructions = 272;

// A run of constant registers: `count` registers from `first`, four words each.
struct G4VertexConstantRun {
    ULONG first;
    ULONG count;
    const ULONG* words;
};

// Writes the instructions (4 words each; none when `inst_count` is 0) and
// the constant runs, in one reservation. 0; 1 when there is nothing to
// write or a count or register lies past the engine's memories (nothing
// written); 5 when no command space was granted (nothing written).
LayerStatus G4UploadVertexProgram(LayerContext* ctx, const ULONG* inst_words, ULONG inst_count,
                                  const G4VertexConstantRun* runs, ULONG run_count);
