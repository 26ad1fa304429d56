// Span stages between uncompressed images and the S3TC block formats. On
// the block side a span carries four pixel rows of `width` pixels one after
// another (span width 4 x width); one row of blocks covers those four rows
// and ceil(width / 4) blocks of 8 (DXT1) or 16 (DXT3, DXT5) bytes.
//
// Each stage refuses (returns false, writes nothing) a width the span
// buffers cannot hold, so a block row never runs past them.
#pragma once
#include <cstddef>
#include <cstdint>

// Pixels per span buffer of the pixel-operation descriptor.
constexpr int kPixelSpanPixels = 8192;

// True when four rows of `width` pixels fit one span.
bool __glBlockRowsFit(int width);

// Bytes of one row of blocks of `type` (a block type code) for `width`
// pixels, or 0 for a type that is not a block code.
size_t __glBlockRowBytes(uint32_t type, int width);

// Four rows of `width` pixels of `pixelBytes` bytes each, `rowStride` bytes
// apart in `rows`, gathered one after another into `span` (and back).
bool __glGatherBlockRows(int width, int pixelBytes, ptrdiff_t rowStride, const uint8_t* rows, uint8_t* span);
bool __glScatterBlockRows(int width, int pixelBytes, ptrdiff_t rowStride, const uint8_t* span, uint8_t* rows);

// Span of four rows of 8-bit RGBA texels to one row of blocks of `type`; a
// short last block repeats its valid columns.
bool __glEncodeBlockRow(uint32_t type, int width, const uint8_t* span, uint8_t* blocks);

// One row of blocks of `type` to a span of four rows of `width` texels
// (3 bytes each for DXT1 RGB, 4 for the others).
bool __glDecodeBlockRow(uint32_t type, int width, const uint8_t* blocks, uint8_t* span);

// Float span (4 components per pixel) to the bytes the encoders take:
// trunc(x x 255 + 0.5), low 8 bits.
bool __glFloatSpanToBlockBytes(int spanWidth, const float* in, uint8_t* out);

// Decoded bytes to floats (v / 255), `components` per pixel (3 or 4).
bool __glBlockBytesToFloatSpan(int spanWidth, int components, const uint8_t* in, float* out);
