// Choosing the fixed-function pixel shader of a draw: the per-stage key
// words, a 512-node most-recently-used cache of generated shaders, the
// binding in the layer and the fixed-function pixel constants.
#pragma once
#include "UserModeDX/front/ff_pixel_record.h"

struct D3dDevice;

// Generated pixel shaders keep their negative handles in the layer, whose
// pixel compiler takes a negative handle as driver-internal (its lowering of
// the ps_1_x source modifiers the generator writes differs from an
// application's).

// After the vertex validation of a draw: finds or builds and binds the
// shader of the active stages and uploads the dirty constants. A shader
// that cannot be made sets the skip-draw flag (which the vertex validation
// of each draw clears).
void D3dFfValidatePixelShader(D3dDevice* device);
// Rebuilds the key words of the dirty stages and the specular word.
void D3dFfPsUpdateKey(D3dDevice* device);
// True when one of the first 4 x count words or the specular word differs.
bool D3dFfPsKeyDiffers(const ULONG* a, const ULONG* b, ULONG stages);
// Writes the dirty fixed-function pixel constants.
void D3dFfUploadPixelConstants(D3dDevice* device);
// A colour key as (r, g, b, a) by the texture's layer format code.
void D3dFfDecodeColourKey(ULONG format, ULONG key, float out[4]);
// With the save flag set, keeps a copy of c0-c9 and reports the first
// twenty registers changed; then writes the dirty constants.
void D3dFfPsRefreshConstants(D3dDevice* device);
// Puts the saved c0-c9 back (when the save flag says a copy was kept), reports the first twenty registers changed and
// binds the generated shader again.
void D3dFfPsRestore(D3dDevice* device);
