// The S3TC block decoders and the block-row decode stage over arbitrary
// compressed bytes (texture images and compressed uploads come from
// applications): the first byte picks the format and a row width of 1 to
// 16 texels; the rest is the row of blocks, read through a copy of exactly
// its size so that any read past it is caught. Every block decodes; the
// decoded texels stay inside the span of four rows, and an encoder run on
// them writes exactly one block each.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "OpenGLCore/pixel/compressed_spans.h"
#include "OpenGLCore/pixel/span_enums.h"
#include "OpenGLCore/pixel/texcomp/block_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const uint32_t kTypes[4] = {kPixelTypeDxt1Rgb, kPixelTypeDxt1Rgba, kPixelTypeDxt3, kPixelTypeDxt5};
    const uint32_t type = kTypes[data[0] & 3];
    const int width = 1 + ((data[0] >> 2) & 15);
    const size_t need = __glBlockRowBytes(type, width);
    if (size - 1 < need) return 0;
    std::vector<uint8_t> blocks(data + 1, data + 1 + need);
    const int texelBytes = type == kPixelTypeDxt1Rgb ? 3 : 4;
    std::vector<uint8_t> span(size_t(width) * 4 * texelBytes);
    if (!__glDecodeBlockRow(type, width, blocks.data(), span.data())) std::abort();
    if (texelBytes == 4) {
        // Re-encode the decoded texels: one block per four columns.
        std::vector<uint8_t> again(need);
        if (!__glEncodeBlockRow(type, width, span.data(), again.data())) std::abort();
    }
    // The single-block encoders over the raw bytes as texels, with the
    // rectangle the second byte gives.
    if (size >= 1 + 64 + 1) {
        std::vector<uint8_t> texels(data + 1, data + 1 + 64);
        const int w = 1 + (data[65] & 3), h = 1 + ((data[65] >> 2) & 3);
        uint8_t out[16];
        if (__glEncodeDxt1Block(w, h, texels.data(), out) != out + 8) std::abort();
        if (__glEncodeDxt1AlphaBlock(w, h, texels.data(), out) != out + 8) std::abort();
        if (__glEncodeDxt3Block(w, h, texels.data(), out) != out + 16) std::abort();
        if (__glEncodeDxt5Block(w, h, texels.data(), out) != out + 16) std::abort();
    }
    return 0;
}
