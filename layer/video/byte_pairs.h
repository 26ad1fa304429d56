// Byte-pair swap of a packed YUV surface's pixels in place: a locked
// YUY2 surface becomes the UYVY layout the CPU reads.
#pragma once
#include "layer/core/subobjects.h"

// Swaps the two bytes of every 16-bit pixel of each row (width pixels at
// the surface's pitch, height rows) of the surface's data. Nothing without
// data or when a row's pixels do not fit its pitch.
void VideoSwapBytePairs(SurfaceObject* surface);
