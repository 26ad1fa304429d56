// Moving the shown overlay: the window keeps its size and the surface and
// source rectangle it shows, and starts at a new desktop position.
#pragma once
#include "layer/core/subobjects.h"

// Programs the window of the shown overlay at (x, y) and flushes. 0, or
// kVideoRefused without a shown overlay or for a window that would start
// left of or above the desktop or end past the engine's 16-bit corners.
ULONG VideoSetOverlayPosition(LayerContext* ctx, LONG x, LONG y);
