// A memory drawable for the GL pixel path's tests: colour, depth/stencil
// buffers in memory with a test-chosen size, row order, channel layout,
// depth and stencil description and pitch. Each buffer has guard bytes
// around it and in the padding of every row, checked by GuardsIntact().
// It is installed as the context's pixel device; its lock and unlock
// calls (buffer mapping and the drawable lock) are counted so a test can
// check they balance on every path, and can be made to fail.
#pragma once
#include <cstdint>
#include <vector>

#include "OpenGLCore/pixel/pixel_device.h"

namespace nivra_test {

struct MemoryDrawableLayout {
    int32_t width = 16, height = 8;
    bool topDown = false;
    // Colour: bytes per pixel (2 or 4) and the channel masks (a colour-index
    // drawable uses red_mask as its index mask).
    uint32_t bytesPerPixel = 4;
    uint32_t redMask = 0x00FF0000, greenMask = 0x0000FF00, blueMask = 0x000000FF, alphaMask = 0xFF000000;
    bool colorIndex = false;
    // Depth/stencil word (4 bytes per pixel): the depth field and the
    // stencil field; a mask of 0 means the buffer has none.
    uint32_t depthMask = 0x00FFFFFF, depthShift = 0, depthBits = 24;
    uint32_t stencilMask = 0xFF000000, stencilShift = 24;
    int32_t extraPitch = 12;  // bytes of padding after each row
};

class MemoryDrawable {
public:
    explicit MemoryDrawable(const MemoryDrawableLayout& layout = {});
    ~MemoryDrawable();
    MemoryDrawable(const MemoryDrawable&) = delete;
    MemoryDrawable& operator=(const MemoryDrawable&) = delete;

    // Makes this drawable the context's pixel device (and the one the
    // device calls reach).
    void Attach(GlContext* ctx);
    const MemoryDrawableLayout& layout() const { return layout_; }

    // Raw pixel words by stored row (row 0 is the first row in memory).
    uint32_t Color(int32_t x, int32_t row) const;
    void SetColor(int32_t x, int32_t row, uint32_t word);
    uint32_t DepthWord(int32_t x, int32_t row) const;
    void SetDepthWord(int32_t x, int32_t row, uint32_t word);
    void FillColor(uint32_t word);

    bool GuardsIntact() const;
    // Lock accounting.
    int32_t bufferLocks = 0, bufferUnlocks = 0, drawableLocks = 0, drawableUnlocks = 0;
    bool Balanced() const { return bufferLocks == bufferUnlocks && drawableLocks == drawableUnlocks; }
    uint32_t failBufferLocks = 0, failDrawableLocks = 0;  // the next N calls fail
    int32_t writes = 0;  // write_span calls

    static MemoryDrawable* current;
    static const GlPixelDevice kDevice;

    uint8_t* ColorRow(int32_t row) const;
    uint8_t* DepthRow(int32_t row) const;
    int32_t colorPitch() const { return colorPitch_; }

private:
    MemoryDrawableLayout layout_;
    int32_t colorPitch_, depthPitch_;
    std::vector<uint8_t> color_, depth_;
};

}  // namespace nivra_test
