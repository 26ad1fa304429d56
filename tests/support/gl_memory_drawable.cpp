/*
 * Implements a pixel device over plain memory, so GL pixel code can read and write spans that a
 * test then inspects word by word. The device functions get no drawable argument and find their
 * target through the static current pointer, set by construction and by Attach. Spans are clipped
 * to the drawable, converted between floats and packed fields by the layout's masks, and stored
 * through the same word accessors the tests use. Lock calls only count or fail on request; they do
 * not gate access to the memory.
 */
#include "tests/support/gl_memory_drawable.h"

#include <cmath>
#include <cstring>

#include "OpenGLCore/pixel/pixel_packed.h"

namespace nivra_test {

namespace {

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;

// Position of the mask's lowest set bit, 16 for 0x00FF0000. The test for zero ends the loop for an
// absent field, which gives 0.
uint32_t Shift(uint32_t mask) {
    uint32_t s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}
// Largest value the field holds, 31 for 0xF800. This relies on the mask's bits being contiguous.
uint32_t Max(uint32_t mask) { return mask >> Shift(mask); }

// Clamps to 0..1, scales and rounds to nearest. For 0.5 and mask 0xF800, 0.5 * 31 = 15.5 rounds to
// 16, stored as 0x8000. A mask of 0 yields 0, so absent channels add nothing to the word.
uint32_t ToField(float v, uint32_t mask) {
    const uint32_t max = Max(mask);
    double x = v < 0 ? 0 : (v > 1 ? 1 : v);
    return (static_cast<uint32_t>(std::lround(x * max)) << Shift(mask)) & mask;
}

// Needs a live drawable: the pointer is dereferenced without a check.
MemoryDrawable& Self() { return *MemoryDrawable::current; }

bool Describe(GlContext*, GlPixelBuffer, GlPixelBufferDesc* out) {
    const MemoryDrawableLayout& l = Self().layout();
    *out = {};
    out->width = l.width;
    out->height = l.height;
    out->topDown = l.topDown;
    out->channelMax[0] = static_cast<float>(Max(l.redMask));
    out->channelMax[1] = static_cast<float>(Max(l.greenMask));
    out->channelMax[2] = static_cast<float>(Max(l.blueMask));
    out->channelMax[3] = static_cast<float>(Max(l.alphaMask));
    out->indexMask = l.redMask;
    out->depth = {l.depthMask, l.depthShift, l.stencilMask, l.depthBits};
    return true;
}
bool LockBuffer(GlContext*, GLenum, GlPixelBuffer) {
    MemoryDrawable& d = Self();
    // A requested failure is used up first and is not counted as a lock, so the counts balance
    // only if the caller skips the unlock after a failed lock.
    if (d.failBufferLocks) {
        --d.failBufferLocks;
        return false;
    }
    ++d.bufferLocks;
    return true;
}
void UnlockBuffer(GlContext*, GLenum, GlPixelBuffer) { ++Self().bufferUnlocks; }
bool LockDrawable(GlContext*) {
    MemoryDrawable& d = Self();
    if (d.failDrawableLocks) {
        --d.failDrawableLocks;
        return false;
    }
    ++d.drawableLocks;
    return true;
}
void UnlockDrawable(GlContext*) { ++Self().drawableUnlocks; }

// Here y is the stored row; topDown is only reported by Describe, so any flip is up to the caller.
// Pixels outside the drawable read as 0 in every component, alpha included.
void ReadSpan(GlContext*, GlPixelBuffer, GLenum format, int32_t x, int32_t y, int32_t count, float* out) {
    MemoryDrawable& d = Self();
    const MemoryDrawableLayout& l = d.layout();
    const int per = format == GL_RGBA ? 4 : 1;
    for (int32_t i = 0; i < count; ++i) {
        float* px = out + static_cast<int64_t>(i) * per;
        // Added in 64 bits so that an x near the int32 limit cannot overflow before the range
        // check.
        const int64_t cx = static_cast<int64_t>(x) + i;
        if (cx < 0 || cx >= l.width || y < 0 || y >= l.height) {
            for (int c = 0; c < per; ++c) px[c] = 0;
            continue;
        }
        const int32_t c32 = static_cast<int32_t>(cx);
        if (format == GL_DEPTH_COMPONENT) {
            const uint32_t w = d.DepthWord(c32, y);
            // Dividing by 2^depthBits - 1 maps a full 24-bit field, 0xFFFFFF, to 1.0. Writes scale
            // by the mask instead, so mask, shift and bit count must agree for a value to survive
            // a round trip.
            px[0] = static_cast<float>(static_cast<double>((w & l.depthMask) >> l.depthShift) /
                                       static_cast<double>((1ull << l.depthBits) - 1));
        } else if (format == GL_STENCIL_INDEX) {
            px[0] = static_cast<float>((d.DepthWord(c32, y) & l.stencilMask) >> l.stencilShift);
        } else if (format == GL_COLOR_INDEX) {
            px[0] = static_cast<float>(d.Color(c32, y) & l.redMask);
        } else {
            const uint32_t w = d.Color(c32, y);
            const uint32_t masks[4] = {l.redMask, l.greenMask, l.blueMask, l.alphaMask};
            // A channel without a mask reads as 1, which makes a drawable with no alpha opaque.
            for (int c = 0; c < 4; ++c)
                px[c] = masks[c] ? static_cast<float>(static_cast<double>((w & masks[c]) >> Shift(masks[c])) / Max(masks[c]))
                                 : 1.0f;
        }
    }
}

void WriteSpan(GlContext*, GLenum format, int32_t x, int32_t y, int32_t count, const float* in) {
    MemoryDrawable& d = Self();
    const MemoryDrawableLayout& l = d.layout();
    // Counted once per call, even when the whole span is clipped away.
    ++d.writes;
    const int per = format == GL_RGBA ? 4 : 1;
    for (int32_t i = 0; i < count; ++i) {
        const float* px = in + static_cast<int64_t>(i) * per;
        const int64_t cx = static_cast<int64_t>(x) + i;
        if (cx < 0 || cx >= l.width || y < 0 || y >= l.height) continue;
        const int32_t c32 = static_cast<int32_t>(cx);
        if (format == GL_DEPTH_COMPONENT) {
            // Depth and stencil share a word, so each write keeps the bits outside its own mask.
            d.SetDepthWord(c32, y, (d.DepthWord(c32, y) & ~l.depthMask) | ToField(px[0], l.depthMask));
        } else if (format == GL_STENCIL_INDEX) {
            // Going through int64 keeps negative values defined: -1 becomes all ones and, with an
            // 8-bit field, stores 255.
            const uint32_t s = (static_cast<uint32_t>(static_cast<int64_t>(px[0])) << l.stencilShift) & l.stencilMask;
            d.SetDepthWord(c32, y, (d.DepthWord(c32, y) & ~l.stencilMask) | s);
        } else if (format == GL_COLOR_INDEX) {
            d.SetColor(c32, y, static_cast<uint32_t>(static_cast<int64_t>(px[0])) & l.redMask);
        } else {
            // The whole word is replaced, so bits outside the four masks become 0.
            d.SetColor(c32, y, ToField(px[0], l.redMask) | ToField(px[1], l.greenMask) | ToField(px[2], l.blueMask) |
                                   ToField(px[3], l.alphaMask));
        }
    }
}

}  // namespace

MemoryDrawable* MemoryDrawable::current = nullptr;
// Filled by position, in the member order of GlPixelDevice.
const GlPixelDevice MemoryDrawable::kDevice = {&Describe,  &LockBuffer,   &UnlockBuffer,  &ReadSpan,
                                               &WriteSpan, &LockDrawable, &UnlockDrawable};

// Both buffers start out full of guard bytes, then only the pixels are zeroed, which leaves the
// guards and the row padding marked. The default layout has a pitch of 16 * 4 + 12 = 76 bytes and
// buffers of 128 + 76 * 8 = 736 bytes.
MemoryDrawable::MemoryDrawable(const MemoryDrawableLayout& layout) : layout_(layout) {
    colorPitch_ = layout.width * static_cast<int32_t>(layout.bytesPerPixel) + layout.extraPitch;
    depthPitch_ = layout.width * 4 + layout.extraPitch;
    color_.assign(2 * kGuard + static_cast<size_t>(colorPitch_) * static_cast<size_t>(layout.height), kGuardByte);
    depth_.assign(2 * kGuard + static_cast<size_t>(depthPitch_) * static_cast<size_t>(layout.height), kGuardByte);
    for (int32_t r = 0; r < layout.height; ++r) {
        std::memset(ColorRow(r), 0, static_cast<size_t>(layout.width) * layout.bytesPerPixel);
        std::memset(DepthRow(r), 0, static_cast<size_t>(layout.width) * 4);
    }
    current = this;
}
MemoryDrawable::~MemoryDrawable() {
    // A drawable made or attached later may have taken over, and its pointer must stay.
    if (current == this) current = nullptr;
}

void MemoryDrawable::Attach(GlContext* ctx) {
    current = this;
    PixState(ctx).device = &kDevice;
}

// Row 0 begins just past the front guard; with a pitch of 76, row 2 is at byte 64 + 152 = 216. The
// row is not range-checked.
uint8_t* MemoryDrawable::ColorRow(int32_t row) const {
    return const_cast<uint8_t*>(color_.data()) + kGuard + static_cast<size_t>(row) * static_cast<size_t>(colorPitch_);
}
uint8_t* MemoryDrawable::DepthRow(int32_t row) const {
    return const_cast<uint8_t*>(depth_.data()) + kGuard + static_cast<size_t>(row) * static_cast<size_t>(depthPitch_);
}

uint32_t MemoryDrawable::Color(int32_t x, int32_t row) const {
    const int32_t bytes = static_cast<int32_t>(layout_.bytesPerPixel);
    return PixelLoadPacked(ColorRow(row) + static_cast<size_t>(x) * layout_.bytesPerPixel, bytes);
}
void MemoryDrawable::SetColor(int32_t x, int32_t row, uint32_t word) {
    const int32_t bytes = static_cast<int32_t>(layout_.bytesPerPixel);
    PixelStorePacked(ColorRow(row) + static_cast<size_t>(x) * layout_.bytesPerPixel, bytes, word);
}
uint32_t MemoryDrawable::DepthWord(int32_t x, int32_t row) const {
    uint32_t v;
    // Copied bytewise because extraPitch may leave rows that are not 4-byte aligned.
    std::memcpy(&v, DepthRow(row) + static_cast<size_t>(x) * 4, 4);
    return v;
}
void MemoryDrawable::SetDepthWord(int32_t x, int32_t row, uint32_t word) {
    std::memcpy(DepthRow(row) + static_cast<size_t>(x) * 4, &word, 4);
}
void MemoryDrawable::FillColor(uint32_t word) {
    for (int32_t r = 0; r < layout_.height; ++r)
        for (int32_t x = 0; x < layout_.width; ++x) SetColor(x, r, word);
}

// Checks the guards at both ends, then the padding of each row, bytes 64 to 75 in the default
// layout. A stray write that happens to store the guard value goes unnoticed.
bool MemoryDrawable::GuardsIntact() const {
    auto check = [](const std::vector<uint8_t>& buf, int32_t pitch, int32_t used, int32_t rows) {
        for (size_t i = 0; i < kGuard; ++i)
            if (buf[i] != kGuardByte || buf[buf.size() - 1 - i] != kGuardByte) return false;
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t b = used; b < pitch; ++b)
                if (buf[kGuard + static_cast<size_t>(r) * static_cast<size_t>(pitch) + static_cast<size_t>(b)] != kGuardByte) return false;
        return true;
    };
    return check(color_, colorPitch_, layout_.width * static_cast<int32_t>(layout_.bytesPerPixel), layout_.height) &&
           check(depth_, depthPitch_, layout_.width * 4, layout_.height);
}

}  // namespace nivra_test
