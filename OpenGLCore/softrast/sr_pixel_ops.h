// Software pixel operations: the direct glDrawPixels writers of unsigned
// byte RGB and RGBA images drawn 1:1 into a 16-bit colour buffer when no
// per-fragment operation needs fragments, and glBitmap rasterized fragment
// by fragment in the raster position's colour.
#pragma once
#include <cstdint>

#include "OpenGLCore/pixel/pixel_desc.h"
#include "OpenGLCore/softrast/sr_state.h"

// The 4 x 4 ordered-dither matrix times 17, by (y & 3) * 4 + (x & 3).
extern const uint32_t __glDitherMatrix17[16];

// Mode bits under which a glDrawPixels image cannot be written directly:
// depth and stencil tests, texturing, polygon stipple, logic operation,
// blending, a restricting colour mask, the negative-coordinate test, fog.
constexpr uint32_t kSoftDirectDrawBlockers = 0x4009BC | kModeFog;

// One row of n source pixels written from column x (leftwards with a step
// of -1) of row y of the 16-bit record `c`.
void __glSoftDrawRgb16(GlContext* ctx, SoftColorBuffer* c, const uint8_t* src, int32_t x, int32_t step, int32_t y,
                       int32_t n);
void __glSoftDrawRgbDither16(GlContext* ctx, SoftColorBuffer* c, const uint8_t* src, int32_t x, int32_t step,
                             int32_t y, int32_t n);
// Four bytes a pixel in the order of `format` (GL_RGBA, GL_ABGR_EXT or
// GL_BGRA); a pixel is written only when the alpha test passes its alpha.
void __glSoftDrawRgbaAlpha16(GlContext* ctx, SoftColorBuffer* c, const uint8_t* src, GLenum format, int32_t x,
                             int32_t step, int32_t y, int32_t n);

// The pixel device's direct glDrawPixels: true when the image was drawn
// (or clipped away) by the direct writers.
bool __glSoftDrawPixelsDirect(GlContext* ctx, const PixelOpDesc* desc);
// The pixel device's bitmap: each set bit inside the clip rectangle
// becomes a fragment of the (textured) raster colour at the raster depth.
bool __glSoftBitmapFragments(GlContext* ctx, const uint8_t* bits, int32_t width, int32_t height, int64_t x,
                             int64_t y, int32_t yStep);
// Fog of a pixel-path fragment (glDrawPixels, glCopyPixels and glBitmap
// fragments) from the raster position's fog coordinate, with GL_FOG on.
void __glSoftFogPixelFragment(GlContext* ctx, SoftFragment* f);
