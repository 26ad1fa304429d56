// The software colour buffer record and the fragment colour store: per
// pixel the negative-coordinate test, ordered dithering (16-bit buffers),
// blending, packing with each channel limited to its maximum, the logic
// operation and the colour write mask; one-fragment and span stores and
// the pixel fetch.
#pragma once
#include <cstdint>

#include "OpenGLCore/softrast/sr_state.h"

// Sets the record from the pixel format's channel masks (R, G, B, A) and
// bits per pixel (16 or 32).
void __glSoftInitColorBuffer(SoftColorBuffer* c, const uint32_t masks[4], int32_t bitsPerPixel);

void __glSoftPickColorStore(GlContext* ctx, SoftColorBuffer* c);
void __glSoftPickColorStore16(GlContext* ctx, SoftColorBuffer* c);

void __glSoftStoreColor16(GlContext* ctx, SoftColorBuffer* c, const SoftFragment* f);
void __glSoftStoreColor32A(GlContext* ctx, SoftColorBuffer* c, const SoftFragment* f);
void __glSoftStoreColor32(GlContext* ctx, SoftColorBuffer* c, const SoftFragment* f);

void __glSoftFetchColor16(GlContext* ctx, const SoftColorBuffer* c, int32_t x, int32_t y, float* out);
void __glSoftFetchColor32A(GlContext* ctx, const SoftColorBuffer* c, int32_t x, int32_t y, float* out);
void __glSoftFetchColor32(GlContext* ctx, const SoftColorBuffer* c, int32_t x, int32_t y, float* out);

// Span stores over SoftRasterState::span.
void __glSoftStoreSpan(GlContext* ctx);
void __glSoftStoreSpanMasked(GlContext* ctx);
void __glSoftStoreSpan16(GlContext* ctx);
void __glSoftStoreSpan16Fast(GlContext* ctx);
void __glSoftStoreSpan16Dither(GlContext* ctx);

bool __glSoftPixelNonNegative(GlContext* ctx, int32_t x, int32_t y);
uint32_t __glSoftPackColor(GlContext* ctx, const SoftColorBuffer* c, int32_t r, int32_t g, int32_t b);
// The logic operation `op` (GL_CLEAR .. GL_SET) of source s and destination d.
uint32_t __glSoftLogicOp(GLenum op, uint32_t s, uint32_t d);

// Ordered dithering: matrix entry B of ((y & 3) << 2) | (x & 3) gives the
// offset (2B + 1) / 32; the offsets table holds them minus 0.5.
extern const uint8_t __glDitherMatrix[16];
extern const float __glDitherOffsets[16];
