// The compressed-format span stages: four-row gather and scatter, rows of
// blocks encoded with a short last block and decoded back into spans of
// four rows, the byte and float conversions around them, and the widths
// the span buffers cannot hold refused without a write.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "OpenGLCore/pixel/compressed_spans.h"
#include "OpenGLCore/pixel/span_enums.h"
#include "OpenGLCore/pixel/texcomp/block_decoder.h"
#include "OpenGLCore/pixel/texcomp/block_encoder.h"

namespace {

constexpr uint8_t kGuard = 0xA5;

// A span of four rows of `width` RGBA texels, all different.
std::vector<uint8_t> SpanOf(int width, unsigned seed) {
    std::vector<uint8_t> s(size_t(width) * 16);
    std::mt19937 rng(seed);
    for (uint8_t& b : s) b = uint8_t(rng());
    return s;
}

// The block the encoder must see for block column x0 of width `valid`.
void BlockAt(const std::vector<uint8_t>& span, int width, int x0, int valid, uint8_t* block) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) std::memcpy(block + (r * 4 + c) * 4, &span[(size_t(r) * width + x0 + c % valid) * 4], 4);
}

TEST(CompressedSpans, BlockRowBytes) {
    EXPECT_EQ(__glBlockRowBytes(kPixelTypeDxt1Rgb, 10), 24u);
    EXPECT_EQ(__glBlockRowBytes(kPixelTypeDxt1Rgba, 4), 8u);
    EXPECT_EQ(__glBlockRowBytes(kPixelTypeDxt3, 5), 32u);
    EXPECT_EQ(__glBlockRowBytes(kPixelTypeDxt5, 3), 16u);
    EXPECT_EQ(__glBlockRowBytes(GL_UNSIGNED_BYTE, 8), 0u);
}

TEST(CompressedSpans, EncodeWidthSixIntoDxt1) {
    // One whole block, then one of width 2 whose columns 2 and 3 repeat
    // columns 0 and 1; columns beyond the width get index 3.
    const int width = 6;
    const auto span = SpanOf(width, 1);
    std::vector<uint8_t> out(24, kGuard);
    ASSERT_TRUE(__glEncodeBlockRow(kPixelTypeDxt1Rgb, width, span.data(), out.data()));
    uint8_t block[64], expect[8];
    BlockAt(span, width, 0, 4, block);
    __glEncodeDxt1Block(4, 4, block, expect);
    EXPECT_EQ(std::memcmp(out.data(), expect, 8), 0);
    BlockAt(span, width, 4, 2, block);
    EXPECT_EQ(std::memcmp(block + 8, block, 8), 0) << "column 2 repeats column 0, 3 repeats 1";
    __glEncodeDxt1Block(2, 4, block, expect);
    EXPECT_EQ(std::memcmp(out.data() + 8, expect, 8), 0);
    const uint32_t bits = uint32_t(out[12]) | uint32_t(out[13]) << 8 | uint32_t(out[14]) << 16 | uint32_t(out[15]) << 24;
    for (int r = 0; r < 4; ++r) EXPECT_EQ((bits >> (8 * r + 4)) & 15, 15u) << "row " << r;
    for (int i = 16; i < 24; ++i) EXPECT_EQ(out[i], kGuard);
}

TEST(CompressedSpans, EncodeWidthThreeIntoDxt5) {
    // No whole block: one block of width 3, 16 bytes.
    const auto span = SpanOf(3, 2);
    std::vector<uint8_t> out(32, kGuard);
    ASSERT_TRUE(__glEncodeBlockRow(kPixelTypeDxt5, 3, span.data(), out.data()));
    uint8_t block[64], expect[16];
    BlockAt(span, 3, 0, 3, block);
    __glEncodeDxt5Block(3, 4, block, expect);
    EXPECT_EQ(std::memcmp(out.data(), expect, 16), 0);
    for (int i = 16; i < 32; ++i) EXPECT_EQ(out[i], kGuard);
}

TEST(CompressedSpans, DecodeWidthFive) {
    // Two blocks: the second gives one column per row; rows are 5 texels
    // apart in the span; nothing is written past four rows.
    for (uint32_t type : {kPixelTypeDxt1Rgb, kPixelTypeDxt1Rgba, kPixelTypeDxt3, kPixelTypeDxt5}) {
        const int tb = type == kPixelTypeDxt1Rgb ? 3 : 4, bb = type <= kPixelTypeDxt1Rgba ? 8 : 16;
        std::vector<uint8_t> blocks(size_t(2 * bb));
        std::mt19937 rng(type);
        for (uint8_t& b : blocks) b = uint8_t(rng());
        std::vector<uint8_t> span(size_t(5 * 4 * tb) + 8, kGuard);
        ASSERT_TRUE(__glDecodeBlockRow(type, 5, blocks.data(), span.data()));
        uint8_t t0[64], t1[64];
        auto decode = type == kPixelTypeDxt1Rgb    ? __glDecodeDxt1Block
                      : type == kPixelTypeDxt1Rgba ? __glDecodeDxt1AlphaBlock
                      : type == kPixelTypeDxt3     ? __glDecodeDxt3Block
                                                   : __glDecodeDxt5Block;
        decode(blocks.data(), t0);
        decode(blocks.data() + bb, t1);
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(std::memcmp(&span[size_t(r) * 5 * tb], t0 + r * 4 * tb, size_t(4 * tb)), 0) << "row " << r;
            EXPECT_EQ(std::memcmp(&span[(size_t(r) * 5 + 4) * tb], t1 + r * 4 * tb, size_t(tb)), 0) << "row " << r;
        }
        for (size_t i = size_t(5 * 4 * tb); i < span.size(); ++i) EXPECT_EQ(span[i], kGuard);
    }
}

TEST(CompressedSpans, GatherAndScatterFourRows) {
    // Rows of 3 RGB pixels, 16 bytes apart: 9 bytes of each row, packed.
    std::vector<uint8_t> rows(64);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i);
    std::vector<uint8_t> span(36 + 4, kGuard);
    ASSERT_TRUE(__glGatherBlockRows(3, 3, 16, rows.data(), span.data()));
    for (int r = 0; r < 4; ++r)
        for (int b = 0; b < 9; ++b) EXPECT_EQ(span[size_t(r) * 9 + b], uint8_t(r * 16 + b));
    EXPECT_EQ(span[36], kGuard);
    std::vector<uint8_t> back(64, kGuard);
    ASSERT_TRUE(__glScatterBlockRows(3, 3, 16, span.data(), back.data()));
    for (int r = 0; r < 4; ++r) {
        for (int b = 0; b < 9; ++b) EXPECT_EQ(back[size_t(r) * 16 + b], uint8_t(r * 16 + b));
        for (int b = 9; b < 16; ++b) EXPECT_EQ(back[size_t(r) * 16 + b], kGuard) << "gap between rows kept";
    }
}

TEST(CompressedSpans, RefusesWidthsTheSpansCannotHold) {
    // Four rows of 2048 pixels fill a span exactly; 2049 and non-positive
    // widths are refused before anything is written.
    EXPECT_TRUE(__glBlockRowsFit(2048));
    uint8_t dummy[16] = {kGuard};
    for (int width : {0, -4, 2049, 1 << 28}) {
        EXPECT_FALSE(__glBlockRowsFit(width)) << width;
        EXPECT_FALSE(__glEncodeBlockRow(kPixelTypeDxt1Rgb, width, dummy, dummy)) << width;
        EXPECT_FALSE(__glDecodeBlockRow(kPixelTypeDxt5, width, dummy, dummy)) << width;
        EXPECT_FALSE(__glGatherBlockRows(width, 4, 64, dummy, dummy)) << width;
        EXPECT_FALSE(__glScatterBlockRows(width, 4, 64, dummy, dummy)) << width;
        EXPECT_FALSE(__glFloatSpanToBlockBytes(width * 4, nullptr, dummy)) << width;
        EXPECT_FALSE(__glBlockBytesToFloatSpan(width * 4, 4, dummy, nullptr)) << width;
    }
    EXPECT_FALSE(__glEncodeBlockRow(GL_UNSIGNED_BYTE, 4, dummy, dummy)) << "not a block type";
    EXPECT_EQ(dummy[0], kGuard);
    // The widest row encodes and decodes inside its buffers.
    std::vector<uint8_t> span(size_t(2048) * 16, 77), blocks(__glBlockRowBytes(kPixelTypeDxt5, 2048));
    EXPECT_TRUE(__glEncodeBlockRow(kPixelTypeDxt5, 2048, span.data(), blocks.data()));
    EXPECT_TRUE(__glDecodeBlockRow(kPixelTypeDxt5, 2048, blocks.data(), span.data()));
    EXPECT_EQ(span.back(), 77);
}

TEST(CompressedSpans, FloatsToBytesAndBack) {
    // trunc(x x 255 + 0.5), low 8 bits: clamping is a stage of its own.
    const float in[8] = {0.0f, 1.0f, 0.5f, 0.2f, 1.5f, -0.1f, 2.0f, -1.0f};
    const uint8_t expect[8] = {0, 255, 128, 51, 127, 231, 254, 2};
    uint8_t out[8];
    ASSERT_TRUE(__glFloatSpanToBlockBytes(2, in, out));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expect[i]) << in[i];
    const float bad[4] = {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f, 0};
    ASSERT_TRUE(__glFloatSpanToBlockBytes(1, bad, out)) << "defined for any float";
    // Bytes to floats: v / 255.
    const uint8_t bytes[6] = {0, 255, 51, 1, 2, 3};
    float f[6];
    ASSERT_TRUE(__glBlockBytesToFloatSpan(2, 3, bytes, f));
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(f[1], 1.0f);
    EXPECT_FLOAT_EQ(f[2], 0.2f);
}

TEST(CompressedSpans, EightRowImageRoundTrip) {
    // An 8 x 8 image whose colours lie near one line per block (red 30 and
    // green 20 a column) and whose alpha falls 30 a row, through two rows
    // of blocks: DXT3 and DXT5 colours come back within 12 (the 5:6:5 step
    // of 8 plus the third of a level the rounding may lose), DXT3 alpha
    // within half a nibble step (8.5), DXT5 alpha within 10.
    const int width = 8;
    std::vector<uint8_t> image(size_t(width) * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &image[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(x * 30);
            p[1] = uint8_t(x * 20 + y);
            p[2] = 100;
            p[3] = uint8_t(255 - y * 30);
        }
    for (uint32_t type : {kPixelTypeDxt1Rgba, kPixelTypeDxt3, kPixelTypeDxt5}) {
        std::vector<uint8_t> blocks(__glBlockRowBytes(type, width) * 2);
        std::vector<uint8_t> back(image.size());
        for (int row = 0; row < 2; ++row) {
            ASSERT_TRUE(__glEncodeBlockRow(type, width, &image[size_t(row) * 4 * width * 4],
                                           &blocks[row * blocks.size() / 2]));
            ASSERT_TRUE(__glDecodeBlockRow(type, width, &blocks[row * blocks.size() / 2],
                                           &back[size_t(row) * 4 * width * 4]));
        }
        for (size_t i = 0; i < image.size(); ++i) {
            if (type == kPixelTypeDxt1Rgba) {
                // Alpha below 128 is transparent black; the transparent
                // texels' colours share the fit, so no colour bound here.
                const int expect = image[i | 3] < 128 ? 0 : i % 4 == 3 ? 255 : back[i];
                EXPECT_EQ(back[i], expect) << "byte " << i;
                continue;
            }
            const int bound = i % 4 == 3 ? (type == kPixelTypeDxt3 ? 8 : 10) : 12;
            EXPECT_LE(std::abs(int(image[i]) - int(back[i])), bound) << "type " << type << " byte " << i;
        }
    }
}

}  // namespace
