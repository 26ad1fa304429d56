// The fixed-function vertex program generator: the current fixed-function
// vertex state (its key, lights and texture-coordinate state) as a vs_1_1
// token stream reading the fixed-function constant registers.
#pragma once
#include "UserModeDX/front/ff_vertex_record.h"

constexpr ULONG kFfVsVersion = 0xFFFE0101;
// Usage codes of the declarations.
constexpr ULONG kFfUsagePosition = 0, kFfUsageBlendWeight = 1, kFfUsageBlendIndices = 2, kFfUsageNormal = 3,
                kFfUsagePointSize = 4, kFfUsageTexCoord = 5, kFfUsageColour = 10, kFfUsageFogCoord = 17;

// Requirement bits of a program.
constexpr ULONG kFfReqEyePosition = 0x7FF;      // bits 0-10
constexpr ULONG kFfReqEyeNormal = 0xFF800;      // bits 11-19
constexpr ULONG kFfReqEyeDistance = 0x7FF00000; // bits 20-30
constexpr ULONG kFfReqEyeZ = 0x80000000u;

// Writes the program into `words` (at most `capacity` words) from the
// record's key and state, filling its requirement flags, input registers,
// material registers, texture-coordinate map and count words. Gives the
// size in bytes; false when the state cannot be served (indexed blending)
// or the program does not fit.
bool D3dFfVsAssemble(FfVertexState* state, ULONG* words, ULONG capacity, ULONG* size_bytes);
// The requirement flags of the record's key (also stored by the assembler).
ULONG D3dFfVsRequirements(const FfVertexState* state);
// The map word of pass-through coordinates: the low four bits of each
// stage's D3DTSS_TEXCOORDINDEX.
ULONG D3dFfTexCoordIndexMap(const FfVertexState* state);
