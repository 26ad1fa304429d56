/*
 * Moves pixels between four-row spans and rows of DXT blocks, in both directions. Gathering and
 * scattering change only where rows lie, the float and byte stages change the component type, and
 * the block stages cut a span into 4x4 tiles or rebuild it from them. One table ties a block type
 * code to its sizes and block functions, and a code missing from it makes the block stages return
 * false. Nothing is kept between calls.
 */
#include "OpenGLCore/pixel/compressed_spans.h"

#include <cstring>

#include "OpenGLCore/pixel/span_enums.h"
#include "OpenGLCore/pixel/texcomp/block_decoder.h"
#include "OpenGLCore/pixel/texcomp/block_encoder.h"

namespace {

using BlockEncoder = uint8_t* (*)(int, int, const uint8_t*, uint8_t*);
using BlockDecoder = void (*)(const uint8_t*, uint8_t*);

// The encoder returns the position for the next block, while the decoder returns nothing, so
// decoding steps through its input with blockBytes.
struct BlockFormat {
    uint32_t type;
    int blockBytes;
    int texelBytes;  // decoded bytes per texel
    BlockEncoder encode;
    BlockDecoder decode;
};

constexpr BlockFormat kBlockFormats[] = {
    {kPixelTypeDxt1Rgb, 8, 3, __glEncodeDxt1Block, __glDecodeDxt1Block},
    {kPixelTypeDxt1Rgba, 8, 4, __glEncodeDxt1AlphaBlock, __glDecodeDxt1AlphaBlock},
    {kPixelTypeDxt3, 16, 4, __glEncodeDxt3Block, __glDecodeDxt3Block},
    {kPixelTypeDxt5, 16, 4, __glEncodeDxt5Block, __glDecodeDxt5Block},
};

const BlockFormat* FormatOf(uint32_t type) {
    for (const BlockFormat& f : kBlockFormats)
        if (f.type == type) return &f;
    return nullptr;
}

bool CopyRows(int width, int pixelBytes, ptrdiff_t rowStride, const uint8_t* in, uint8_t* out, bool gather) {
    // The cap of 16 bytes per pixel is four 32-bit components. The width test limits a row to 8192
    // / 4 = 2048 pixels.
    if (!__glBlockRowsFit(width) || pixelBytes <= 0 || pixelBytes > 16) return false;
    const size_t row = size_t(width) * size_t(pixelBytes);
    for (int r = 0; r < 4; ++r) {
        // The span side is tightly packed and the image side uses rowStride, which is signed, so
        // rows may also run backwards in memory.
        if (gather)
            std::memcpy(out + r * row, in + r * rowStride, row);
        else
            std::memcpy(out + r * rowStride, in + r * row, row);
    }
    return true;
}

}  // namespace

bool __glBlockRowsFit(int width) { return width > 0 && width <= kPixelSpanPixels / 4; }

size_t __glBlockRowBytes(uint32_t type, int width) {
    const BlockFormat* f = FormatOf(type);
    if (!f || width <= 0) return 0;
    // A partial block counts as a whole one: width 5 gives (5 + 3) / 4 = 2 blocks, 32 bytes for
    // DXT5.
    return size_t((width + 3) / 4) * size_t(f->blockBytes);
}

bool __glGatherBlockRows(int width, int pixelBytes, ptrdiff_t rowStride, const uint8_t* rows, uint8_t* span) {
    return CopyRows(width, pixelBytes, rowStride, rows, span, true);
}

bool __glScatterBlockRows(int width, int pixelBytes, ptrdiff_t rowStride, const uint8_t* span, uint8_t* rows) {
    return CopyRows(width, pixelBytes, rowStride, span, rows, false);
}

bool __glEncodeBlockRow(uint32_t type, int width, const uint8_t* span, uint8_t* blocks) {
    const BlockFormat* f = FormatOf(type);
    if (!f || !__glBlockRowsFit(width)) return false;
    const size_t pitch = size_t(width) * 4;
    uint8_t block[64];
    for (int x = 0; x < width; x += 4) {
        // Width 7 leaves 3 valid columns in the second block, and c % valid then reads columns 4,
        // 5, 6, 4, so nothing past the row's end is touched.
        const int valid = width - x < 4 ? width - x : 4;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                std::memcpy(block + (r * 4 + c) * 4, span + r * pitch + size_t(x + c % valid) * 4, 4);
        blocks = f->encode(valid, 4, block, blocks);
    }
    return true;
}

bool __glDecodeBlockRow(uint32_t type, int width, const uint8_t* blocks, uint8_t* span) {
    const BlockFormat* f = FormatOf(type);
    if (!f || !__glBlockRowsFit(width)) return false;
    const int tb = f->texelBytes;
    const size_t pitch = size_t(width) * size_t(tb);
    uint8_t texels[16 * 4];
    for (int x = 0, k = 0; x < width; x += 4, ++k) {
        f->decode(blocks + size_t(k) * size_t(f->blockBytes), texels);
        const int valid = width - x < 4 ? width - x : 4;
        // A block decodes to 16 texels whatever the width, so it goes through a local buffer and
        // only the valid columns are copied. At width 6 the second block gives 2 texels per row.
        for (int r = 0; r < 4; ++r) std::memcpy(span + r * pitch + size_t(x) * tb, texels + r * 4 * tb, size_t(valid) * tb);
    }
    return true;
}

bool __glFloatSpanToBlockBytes(int spanWidth, const float* in, uint8_t* out) {
    if (spanWidth <= 0 || spanWidth > kPixelSpanPixels) return false;
    for (int i = 0; i < spanWidth * 4; ++i) {
        // Clamping is a stage of its own; out-of-range values keep their low
        // bits, taken through a wide integer so the conversion stays defined.
        const double v = double(in[i]) * 255 + 0.5;
        // 1.0 gives 255.5 and so 255, while 2.0 gives 510 and keeps the low byte 254. NaN passes
        // both comparisons unchanged and becomes 0 in the next line's self-comparison.
        const double limited = v > 2147483647.0 ? 2147483647.0 : v < -2147483648.0 ? -2147483648.0 : v;
        out[i] = uint8_t(int64_t(limited == limited ? limited : 0));
    }
    return true;
}

bool __glBlockBytesToFloatSpan(int spanWidth, int components, const uint8_t* in, float* out) {
    if (spanWidth <= 0 || spanWidth > kPixelSpanPixels || (components != 3 && components != 4)) return false;
    for (int i = 0; i < spanWidth * components; ++i) out[i] = float(in[i]) / 255.0f;
    return true;
}
