// The process-wide scene word: 0 at start; the legacy flip sets it to 1 and
// SCENECAPTURE copies it into a 3D context (or clears it with value 0).
#pragma once
#include "platform/base/types.h"

ULONG D3dSceneWord();
void D3dSetSceneWord(ULONG value);
