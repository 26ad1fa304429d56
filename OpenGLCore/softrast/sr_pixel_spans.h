// The software device's side of the pixel path: the span readers that
// bring rows of the mapped colour, depth and stencil buffers into the
// pixel path as floats, the span writers that hand each converted pixel to
// the per-fragment operations as a fragment (stencil values are stored
// directly), the pixel fragment itself (texturing with the raster
// position's coordinates, then the fragment tests and the store), and the
// pixel device over all of them that the software device installs for the
// pixel path.
#pragma once
#include <cstdint>

#include "OpenGLCore/pixel/pixel_device.h"
#include "OpenGLCore/softrast/sr_state.h"

// The pixel device over the software records of the context's drawables.
extern const GlPixelDevice __glSoftPixelDevice;
// Makes it the context's pixel device unless one is installed already.
void __glSoftInstallPixelDevice(GlContext* ctx);

// The 256 bytes as floats in [0, 1] (i / 255, rounded to float).
struct SoftByteTable {
    float v[256];
    constexpr SoftByteTable();
};
extern const SoftByteTable __glByteToUnit;

// Mapped readers: n pixels from `src` into four floats (colour) or one.
void __glSoftReadBGRA8(const uint8_t* src, int32_t n, bool alpha, float* out);
void __glSoftRead565(const uint8_t* src, int32_t n, float* out);
// Record readers: n pixels from (x, y) of a record through its fetch.
void __glSoftReadColorSpan(GlContext* ctx, const SoftColorBuffer* c, int32_t x, int32_t y, int32_t n, float* out);
// Scales n colours in buffer units to [0, 1] by the record's maxima.
void __glSoftNormalizeColors(const SoftColorBuffer* c, int32_t n, float* colors);
void __glSoftReadDepth(const SoftDepthBuffer* z, int32_t x, int32_t y, int32_t n, float* out);
void __glSoftReadStencil(const SoftStencilBuffer* st, int32_t x, int32_t y, int32_t n, float* out);

// The raster position's colour in the draw buffer's units, textured by
// every texturing unit with the raster position's coordinates.
void __glSoftShadeRasterColor(GlContext* ctx, const SoftColorBuffer* c, float* color);
// The raster position's depth as a fragment depth.
uint32_t __glSoftRasterDepth(GlContext* ctx);
// Fragment writers: n pixels of row y from column x onwards, each handed
// to the state's pixel fragment function with the draw colour record.
void __glSoftDrawRGBAFloat(GlContext* ctx, int32_t x, int32_t y, int32_t n, const float* in);
void __glSoftDrawDepthFloat(GlContext* ctx, int32_t x, int32_t y, int32_t n, const float* in);
void __glSoftDrawStencilFloat(GlContext* ctx, int32_t x, int32_t y, int32_t n, const float* in);
