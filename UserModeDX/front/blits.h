// The colour conversion of the fill and clear paths: a 32-bit ARGB colour
// (alpha in bits 24-31, red 16-23, green 8-15, blue 0-7) as a pixel of a
// surface's format.
#pragma once
#include "layer/core/layer_context.h"
#include "layer/core/subobjects.h"
#include "platform/base/types.h"

// By Direct3D format code; with `srgb` the colour channels of the 8-bit and
// 10-bit RGB formats are gamma-corrected. Formats without a rule (depth
// formats among them) take the colour unchanged.
ULONG D3dConvertColor(ULONG d3d_format, ULONG color, bool srgb);
// The same for a layer surface, by the Direct3D format its layer format
// code stands for.
ULONG D3dConvertColorFor(LayerContext* ctx, SurfaceObject* surface, ULONG color, bool srgb);
