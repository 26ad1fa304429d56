// The key of the fixed-function vertex program: recomputed from the state
// copies for the groups the rebuild flags name.
#pragma once
#include "UserModeDX/front/ff_vertex_record.h"

// Rebuild flags.
constexpr ULONG kFfRebuildFog = 0x20;
constexpr ULONG kFfRebuildPoint = 0x40;
constexpr ULONG kFfRebuildMaterial = 0x80;
constexpr ULONG kFfRebuildBlend = 0x100;
constexpr ULONG kFfRebuildStages = 0x400 | 0x800 | 0x100000;
constexpr ULONG kFfRebuildLights = 0xFF000;

// Recomputes the key words the flags in `rebuild` name and clears them.
void D3dFfVsUpdateKey(FfVertexState* state, ULONG* rebuild);
