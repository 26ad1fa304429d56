// What the pixel path uses of the software device: the draw and read
// buffers' descriptions, mapping a buffer for the CPU, reading and writing
// framebuffer spans, and the drawable lock. The software rasterizer
// installs one in GlPixelState::device; the pixel path's framebuffer
// readers and writers call it.
#pragma once
#include <cstdint>

#include "OpenGLCore/pixel/pixel_state.h"

struct PixelOpDesc;

enum class GlPixelBuffer : int { Draw = 0, Read = 1 };

// Depth description of a buffer: the value mask, its shift, a second mask
// (the stencil bits sharing the word) and the depth bits.
struct GlPixelDepthDesc {
    uint32_t mask, shift, secondMask, bits;
};
struct GlPixelBufferDesc {
    int32_t width, height;
    uint8_t topDown;         // rows are stored from the top
    float channelMax[4];     // red, green, blue, alpha maxima
    uint32_t indexMask;
    GlPixelDepthDesc depth;
};

struct GlPixelDevice {
    // The buffer's description; false when there is none.
    bool (*describe)(GlContext* ctx, GlPixelBuffer which, GlPixelBufferDesc* out);
    // Map and release the colour, depth or stencil buffer for CPU access
    // (the buffer chosen by format); lock answers false when it cannot.
    bool (*lock_buffer)(GlContext* ctx, GLenum format, GlPixelBuffer which);
    void (*unlock_buffer)(GlContext* ctx, GLenum format, GlPixelBuffer which);
    // A row of `count` pixels at window (x, y) as floats: four per pixel
    // for colour formats, one for GL_DEPTH_COMPONENT, GL_STENCIL_INDEX and
    // GL_COLOR_INDEX. Pixels outside the buffer are skipped (writes) or
    // read as 0.
    void (*read_span)(GlContext* ctx, GlPixelBuffer which, GLenum format, int32_t x, int32_t y, int32_t count,
                      float* out);
    void (*write_span)(GlContext* ctx, GLenum format, int32_t x, int32_t y, int32_t count, const float* in);
    // The drawable lock of the OS services around a copy to texture.
    bool (*lock_drawable)(GlContext* ctx);
    void (*unlock_drawable)(GlContext* ctx);
    // Optional (null: none). Draws a glDrawPixels image whose descriptor
    // is complete on the source side (raster position and zoom in the
    // device's rows) without the transfer stages; false leaves the image
    // to the pixel path.
    bool (*draw_direct)(GlContext* ctx, const PixelOpDesc* desc);
    // Optional. The set bits of a tightly packed bitmap as fragments of the
    // raster position's colour: row j at device row y + j * yStep, bit i at
    // column x + i. False when the device cannot (the entry writes spans).
    bool (*bitmap)(GlContext* ctx, const uint8_t* bits, int32_t width, int32_t height, int64_t x, int64_t y,
                   int32_t yStep);
};
