// Client image capture and store.
#include "OpenGLCore/pixel/pixel_rect_capture.h"

#include <cstring>

#include "OpenGLCore/pixel/pixel_desc.h"

namespace {

// One allocation of the driver never exceeds this (it is a 32-bit driver,
// and both trees keep the same limit).
constexpr int64_t kMaxImageBytes = INT32_MAX;

// Lookup of each byte with its bits in reverse order: 0x01 maps to 0x80 and 0x06 to 0x60.
struct BitTables {
    uint8_t reverse[256];
    BitTables() {
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b)) r |= 0x80 >> b;
            reverse[i] = static_cast<uint8_t>(r);
        }
    }
};
// Filled by a constructor during static initialisation, so static initialisers of other source
// files must not depend on it.
const BitTables kBits;

// The top c bits of a byte (c from 0 to 8).
uint8_t TopMask(int32_t c) { return static_cast<uint8_t>(0xFF00u >> c); }

// False when the product overflows 64 bits or exceeds the limit. A negative product passes, so
// callers reject negative sizes first. The factors are taken by value, so out may point at one of
// them.
bool Mul(int64_t a, int64_t b, int64_t* out) { return !__builtin_mul_overflow(a, b, out) && *out <= kMaxImageBytes; }

// The addressing of one side: store modes turned into strides and skips.
struct Layout {
    int32_t swap, lsbFirst;
    int64_t elementSize;   // s
    int64_t copyElements;  // C: elements of one row
    int64_t rowStride;     // B
    int64_t imageStride;
    int64_t start;         // bytes from the base to the first element's byte
    int32_t bitOffset;     // GL_BITMAP: o
};

// Skip images and image height apply to three-dimensional images only.
Layout MakeLayout(GlContext* ctx, const PixelStoreModes& modes, int32_t width, int32_t height, GLenum format,
                  GLenum type, bool images) {
    PixelStoreModes m = modes;
    // Pixel data held in a display list no longer follows the client's current store modes, so
    // fixed ones replace them while a list executes.
    if (ctx->list_executing) m = PixelStoreModes{1, 0, 0, 0, 0, 0, 0, 0};
    // Keeps the divisor of the rounding below at 1 or more.
    const int64_t align = m.alignment > 0 ? m.alignment : 1;
    const int64_t n = __glPixelElementCount(format, type);
    // The stride follows the row length when one is set, while copyElements below follows the
    // width, so the excess pixels are stepped over.
    const int64_t perRow = n * (m.rowLength > 0 ? m.rowLength : width);  // E
    const int64_t skip = n * (m.skipPixels > 0 ? m.skipPixels : 0);       // K
    const int64_t skipRows = m.skipRows > 0 ? m.skipRows : 0;
    Layout l{};
    l.swap = m.swapBytes;
    l.lsbFirst = m.lsbFirst;
    l.copyElements = n * width;
    if (type == GL_BITMAP) {
        l.elementSize = 1;
        // Bits round up to bytes, then bytes to the alignment: 10 bits at alignment 4 make 2
        // bytes, then 4.
        l.rowStride = ((perRow + 7) / 8 + align - 1) / align * align;
        l.start = skipRows * l.rowStride + skip / 8;
        // Skipped pixels split into whole bytes, already in start, and the rest: skipping 13 gives
        // 1 byte and bit offset 5.
        l.bitOffset = static_cast<int32_t>(skip % 8);
    } else {
        l.elementSize = __glElementSize(type);
        // Three pixels of three one-byte elements make 9 bytes, 12 at alignment 4.
        l.rowStride = (perRow * l.elementSize + align - 1) / align * align;
        l.start = skipRows * l.rowStride + skip * l.elementSize;
    }
    l.imageStride = ((images && m.imageHeight > 0) ? m.imageHeight : height) * l.rowStride;
    // Has to follow the imageStride line, whose result it multiplies.
    if (images && m.skipImages > 0) l.start += m.skipImages * l.imageStride;
    return l;
}

// Converts a client byte to most-significant-bit-first order, in which the shifts and masks below
// work. Reversal is its own inverse, so the same call converts back.
uint8_t Order(const Layout& l, uint8_t b) { return l.lsbFirst ? kBits.reverse[b] : b; }

// Copies one row of elements of s bytes, each byte-reversed when swapping.
void CopyElements(const uint8_t* src, uint8_t* dst, int64_t count, int64_t s, bool swap) {
    if (!swap || s < 2) {
        std::memcpy(dst, src, static_cast<size_t>(count * s));
        return;
    }
    // Reverses the bytes within each element: 11 22 33 44 becomes 44 33 22 11.
    for (int64_t e = 0; e < count; ++e)
        for (int64_t b = 0; b < s; ++b) dst[e * s + b] = src[e * s + s - 1 - b];
}

// The bits of packed byte j a bitmap row holds (8 but in its last byte).
int32_t BitsOfByte(const Layout& l, int64_t j) {
    // For a row of 10 bits, byte 0 holds 8 and byte 1 holds 2.
    const int64_t left = l.copyElements - 8 * j;
    return left < 8 ? static_cast<int32_t>(left) : 8;
}

// Produces a packed row that starts at the top bit of its first byte, whatever the client's bit
// offset or bit order.
void CaptureBitmapRow(const Layout& l, const uint8_t* s, uint8_t* d) {
    const int32_t o = l.bitOffset;
    const int64_t bytes = (l.copyElements + 7) / 8;
    for (int64_t j = 0; j < bytes; ++j) {
        const int32_t c = BitsOfByte(l, j);
        // Shifting left drops the skipped bits. With offset 3 and client bytes 0x1F 0x80, a full
        // output byte is 0xF8 | 0x04 = 0xFC. If it needed 5 bits or fewer, the second byte would
        // not be read, as it may lie past the end of the client's image.
        uint32_t v = static_cast<uint32_t>(Order(l, s[j])) << o;
        // The next client byte only when this output byte needs its bits.
        if (o && c > 8 - o) v |= static_cast<uint32_t>(Order(l, s[j + 1])) >> (8 - o);
        // Clears the padding bits of the last byte and whatever was shifted above bit 7.
        d[j] = static_cast<uint8_t>(v & TopMask(c));
    }
}

// Writes value's bits under mask into a client byte, keeping the others.
void MergeBits(const Layout& l, uint8_t* at, uint32_t value, uint32_t mask) {
    const uint32_t cur = Order(l, *at);
    *at = Order(l, static_cast<uint8_t>((cur & ~mask) | (value & mask)));
}

// The inverse of CaptureBitmapRow: each packed byte is spread over up to two client bytes, and
// bits outside the image keep their values.
void StoreBitmapRow(const Layout& l, const uint8_t* s, uint8_t* d) {
    const int32_t o = l.bitOffset;
    const int64_t bytes = (l.copyElements + 7) / 8;
    for (int64_t j = 0; j < bytes; ++j) {
        const int32_t c = BitsOfByte(l, j);
        const uint32_t mask = TopMask(c);
        MergeBits(l, d + j, static_cast<uint32_t>(s[j]) >> o, mask >> o);
        // Taken when the bits do not fit in the first byte, so a byte past the row is never
        // touched. With offset 3 and 8 bits, the masks are 0x1F in the first byte and 0xE0 in the
        // next.
        if (o && c > 8 - o) MergeBits(l, d + j + 1, (static_cast<uint32_t>(s[j]) << (8 - o)) & 0xFF, (mask << (8 - o)) & 0xFF);
    }
}

}  // namespace

// Bytes of the image tightly packed, as the capture functions write it. Returns 0 for an empty
// image and -1 for a negative size or one above the limit, so the result must be checked before it
// is used to allocate.
int64_t __glImageByteSize(int32_t width, int32_t height, GLenum format, GLenum type) {
    if (width < 0 || height < 0) return -1;
    const int64_t n = __glPixelElementCount(format, type);
    int64_t row = 0, bytes = 0;
    if (type == GL_BITMAP) {
        // Widened before 7 is added, so the largest widths do not overflow.
        row = (static_cast<int64_t>(width) + 7) / 8;
        if (!Mul(row, n, &row)) return -1;
    } else if (!Mul(width, __glElementSize(type), &row) || !Mul(row, n, &row)) {
        return -1;
    }
    return Mul(row, height, &bytes) ? bytes : -1;
}

int64_t __glImageByteSize3D(int32_t width, int32_t height, int32_t depth, GLenum format, GLenum type) {
    const int64_t image = __glImageByteSize(width, height, format, type);
    int64_t bytes = 0;
    // A failed image size must be caught before Mul, which would accept -1 times the depth.
    if (image < 0 || depth < 0 || !Mul(image, depth, &bytes)) return -1;
    return bytes;
}

namespace {
void Capture(GlContext* ctx, int32_t width, int32_t height, int32_t depth, GLenum format, GLenum type, const void* src,
             void* dst, bool images) {
    // An empty image returns before either pointer is used.
    if (width <= 0 || height <= 0 || depth <= 0) return;
    const Layout l = MakeLayout(ctx, PixState(ctx).unpack, width, height, format, type, images);
    const uint8_t* base = static_cast<const uint8_t*>(src) + l.start;
    uint8_t* out = static_cast<uint8_t*>(dst);
    const bool bitmap = type == GL_BITMAP;
    const int64_t outRow = bitmap ? (l.copyElements + 7) / 8 : l.copyElements * l.elementSize;
    // Rows can be copied together when nothing needs shifting or swapping and the client's rows
    // have no padding. This is decided per image, not for the whole volume, because images may
    // still lie further apart than their rows require.
    const bool oneCopy = !bitmap && !(l.swap && l.elementSize > 1) && l.rowStride == outRow;
    for (int32_t i = 0; i < depth; ++i) {
        const uint8_t* image = base + i * l.imageStride;
        if (oneCopy) {
            std::memcpy(out, image, static_cast<size_t>(outRow * height));
            out += outRow * height;
            continue;
        }
        // out advances by the packed row while the source advances by the client's stride, which
        // drops the padding.
        for (int32_t y = 0; y < height; ++y, out += outRow) {
            const uint8_t* row = image + y * l.rowStride;
            if (bitmap) CaptureBitmapRow(l, row, out);
            else CopyElements(row, out, l.copyElements, l.elementSize, l.swap != 0);
        }
    }
}

}  // namespace

void __glCaptureClientImage3D(GlContext* ctx, int32_t width, int32_t height, int32_t depth, GLenum format, GLenum type,
                              const void* src, void* dst) {
    Capture(ctx, width, height, depth, format, type, src, dst, true);
}

void __glCaptureClientImage(GlContext* ctx, int32_t width, int32_t height, GLenum format, GLenum type, const void* src,
                            void* dst) {
    // Passing false makes the layout ignore skip images and image height, which have no meaning
    // for a two-dimensional image.
    Capture(ctx, width, height, 1, format, type, src, dst, false);
}

// Writes a tightly packed image to client memory under the pack modes, the reverse of the capture.
// src must hold the number of bytes that __glImageByteSize reports.
void __glStoreClientImage(GlContext* ctx, int32_t width, int32_t height, GLenum format, GLenum type, const void* src,
                          void* dst) {
    if (width <= 0 || height <= 0) return;
    const Layout l = MakeLayout(ctx, PixState(ctx).pack, width, height, format, type, false);
    const uint8_t* in = static_cast<const uint8_t*>(src);
    uint8_t* base = static_cast<uint8_t*>(dst) + l.start;
    const bool bitmap = type == GL_BITMAP;
    const int64_t inRow = bitmap ? (l.copyElements + 7) / 8 : l.copyElements * l.elementSize;
    if (!bitmap && !(l.swap && l.elementSize > 1) && l.rowStride == inRow) {
        std::memcpy(base, in, static_cast<size_t>(inRow * height));
        return;
    }
    // Goes row by row so that the client's padding and the pixels beyond the width are left as
    // they were.
    for (int32_t y = 0; y < height; ++y, in += inRow) {
        uint8_t* row = base + y * l.rowStride;
        if (bitmap) StoreBitmapRow(l, in, row);
        else CopyElements(in, row, l.copyElements, l.elementSize, l.swap != 0);
    }
}
