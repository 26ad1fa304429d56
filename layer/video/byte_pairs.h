// The byte-pair swap of packed 4:2:2 pixels: YUY2 and UYVY differ only in
// the order of the two bytes of each 16-bit pixel.
#pragma once
#include "layer/core/subobjects.h"

// Swaps the two bytes of each of `width` 16-bit pixels of `rows` rows of
// `pitch` bytes in place. Nothing without data or when a row's pixels do
// not fit its pitch.
void VideoSwapBytePairs(UCHAR* data, ULONG pitch, ULONG width, ULONG rows);
// The surface form: its width, rows and pitch (a locked YUY2 surface
// becomes the UYVY layout the CPU reads).
void VideoSwapBytePairs(SurfaceObject* surface);
