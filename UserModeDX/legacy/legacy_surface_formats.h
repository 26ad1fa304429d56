// The format helpers of the older model's surface callbacks: the Direct3D
// format number of a pixel-format description, its bits per pixel, the
// bytes of a block-compressed or packed 4:2:2 surface, and the values a
// colour or depth fill hands the layer.
#pragma once
#include "UserModeDX/front/surface_formats.h"

// The Direct3D format number (a FOURCC for FOURCC formats), 0 when none.
ULONG D3dFormatFromPixelFormat(const LegacyPixelFormat& format);
// Bits per pixel of a Direct3D format number or FOURCC, 0 when unknown.
ULONG D3dFormatBitsPerPixel(ULONG format);
// Bytes of a DXT1-DXT5 (rows of 4x4 blocks, each row padded to 8 bytes) or
// YUY2/UYVY surface; 0 for other formats.
uint64_t D3dBlockSurfaceSize(ULONG width, ULONG height, ULONG fourcc);
bool D3dIsDepthFormat(ULONG format);
// A colour fill's value for a surface of layer format `code`: a packed
// 4:2:2 colour whose two halves' low bytes differ repeats its low half.
ULONG D3dLegacyFillColour(ULONG code, ULONG colour);
// A depth fill's value in 0..1: 16 bits for layer format 0x101D, else 24.
float D3dLegacyDepthFillValue(ULONG code, ULONG fill);
