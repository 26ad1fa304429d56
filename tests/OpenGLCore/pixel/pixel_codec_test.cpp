// Image transfers into and out of the S3TC block formats and the direct
// one-pass paths, through the image-transfer run function with the stage
// providers the pixel module installs itself.
#include <array>
#include <cstring>
#include <vector>

#include "OpenGLCore/pixel/pixel_codecs.h"
#include "OpenGLCore/pixel/pixel_gl.h"
#include "OpenGLCore/pixel/texcomp/block_decoder.h"
#include "OpenGLCore/pixel/texcomp/block_encoder.h"
#include "tests/OpenGLCore/pixel/pixel_fixture.h"

namespace nivra_test {
namespace {

using Rgba = std::array<uint8_t, 4>;

// Colours a 5:6:5 endpoint holds exactly, so that a block of at most two
// of them decodes to what was encoded.
constexpr Rgba kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255}, kWhite{255, 255, 255, 255},
    kBlack{0, 0, 0, 255};

class PixelCodecTest : public PixelTest {
protected:
    void SetUp() override {
        PixelTest::SetUp();
        P().pack.alignment = P().unpack.alignment = 1;
    }
    bool Run(int32_t w, int32_t h, GLenum sf, GLenum st, const void* src, GLenum df, GLenum dt, void* dst,
             GLenum base = 0) {
        __glResetPixelOpDesc(desc);
        if (!__glInitImageSource(ctx, desc, w, h, 1, sf, st, src)) return false;
        if (!__glInitImageDest(ctx, desc, df, dt, dst)) return false;
        desc->baseFormat = base;
        return __glRunImageTransfer(ctx, desc, 1);
    }
    // An RGBA byte image of w x h pixels, each from `at(x, y)`.
    template <class F>
    static std::vector<uint8_t> Image(int w, int h, F at) {
        std::vector<uint8_t> v(size_t(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) std::memcpy(&v[(size_t(y) * w + x) * 4], at(x, y).data(), 4);
        return v;
    }
    static Rgba Texel(const uint8_t* texels, int bytesPerTexel, int x, int y) {
        const uint8_t* p = texels + (y * 4 + x) * bytesPerTexel;
        return {p[0], p[1], p[2], bytesPerTexel == 4 ? p[3] : uint8_t(255)};
    }
    // The 4 x 4 texels of a short block starting at column x0 of a w-wide
    // RGBA image: column c takes valid column c mod `valid`.
    static std::vector<uint8_t> ShortBlock(const std::vector<uint8_t>& image, int w, int x0, int valid) {
        std::vector<uint8_t> b(64);
        for (int y = 0; y < 4; ++y)
            for (int c = 0; c < 4; ++c) std::memcpy(&b[(y * 4 + c) * 4], &image[(size_t(y) * w + x0 + c % valid) * 4], 4);
        return b;
    }
};

TEST_F(PixelCodecTest, ShortLastBlocksAreEncodedAtTheirWidthAndTheImageComesBack) {
    // Width 6 into DXT1: a whole block of red and blue stripes, then columns
    // 4 and 5 (green, white) encoded at width 2. Width 3 into DXT5: no whole
    // block; one block of width 3 with alpha 0 and 255 by rows. Two colours
    // of exact 5:6:5 endpoints per block: every valid texel decodes exactly.
    struct Case {
        int width;
        GLenum format, type;
        int blockBytes;
        uint8_t* (*encode)(int, int, const uint8_t*, uint8_t*);
        std::vector<uint8_t> image;
    };
    const std::vector<Case> cases = {
        {6, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, kPixTypeDxt1Rgb, 8, __glEncodeDxt1Block,
         Image(6, 4, [](int x, int y) { return x >= 4 ? (x == 4 ? kGreen : kWhite) : (x + y) % 2 ? kBlue : kRed; })},
        {3, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, kPixTypeDxt5, 16, __glEncodeDxt5Block, Image(3, 4, [](int x, int y) {
             Rgba c = x == 1 ? kBlack : kWhite;
             c[3] = y % 2 ? 255 : 0;
             return c;
         })},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.width);
        const int whole = k.width / 4, blockCount = (k.width + 3) / 4;
        std::vector<uint8_t> blocks(size_t(blockCount + 1) * k.blockBytes, 0xEE);
        ASSERT_TRUE(Run(k.width, 4, GL_RGBA, GL_UNSIGNED_BYTE, k.image.data(), k.format, k.type, blocks.data()));
        EXPECT_EQ(blocks[size_t(blockCount) * k.blockBytes], 0xEE) << "one block per four columns";
        // The last block is the encoder's answer for the short width over
        // the valid columns repeated.
        std::vector<uint8_t> expect(k.blockBytes);
        k.encode(k.width % 4, 4, ShortBlock(k.image, k.width, 4 * whole, k.width % 4).data(), expect.data());
        EXPECT_EQ(0, std::memcmp(&blocks[size_t(whole) * k.blockBytes], expect.data(), expect.size()));
        std::vector<uint8_t> back(k.image.size(), 0);
        ASSERT_TRUE(Run(k.width, 4, k.format, k.type, blocks.data(), GL_RGBA, GL_UNSIGNED_BYTE, back.data()));
        EXPECT_EQ(back, k.image);
    }
}

TEST_F(PixelCodecTest, ASixRowImageRepeatsItsLastRowIntoTheMissingBlockRows) {
    // Rows 0-3 red, row 4 green, row 5 blue; no rows 6 and 7 in the source.
    const auto image = Image(4, 6, [](int, int y) { return y < 4 ? kRed : y == 4 ? kGreen : kBlue; });
    uint8_t blocks[3][8];
    std::memset(blocks, 0xEE, sizeof blocks);
    ASSERT_TRUE(Run(4, 6, GL_RGBA, GL_UNSIGNED_BYTE, image.data(), GL_COMPRESSED_RGB_S3TC_DXT1_EXT, kPixTypeDxt1Rgb,
                    blocks));
    EXPECT_EQ(blocks[2][0], 0xEE);
    uint8_t texels[16 * 3];
    __glDecodeDxt1Block(blocks[1], texels);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(Texel(texels, 3, c, 0), kGreen);
        for (int y = 1; y < 4; ++y) EXPECT_EQ(Texel(texels, 3, c, y), kBlue) << y;
    }
    // Decoding writes the six rows that exist and nothing after them.
    std::vector<uint8_t> back(image.size() + 16, 0xEE);
    ASSERT_TRUE(Run(4, 6, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, kPixTypeDxt1Rgb, blocks, GL_RGBA, GL_UNSIGNED_BYTE,
                    back.data()));
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + image.size()), image);
    for (size_t i = image.size(); i < back.size(); ++i) EXPECT_EQ(back[i], 0xEE) << i;
}

// Two DXT1 blocks made by the public layout: endpoints 0 and 1 as 5:6:5
// words (first > second: four-colour mode), then 2 bits per texel, texel 0
// in the low bits. Only indices 0 and 1 are used, so every texel is an
// endpoint colour widened exactly (31 -> 255, 63 -> 255).
void PutBlock(uint8_t* b, uint16_t c0, uint16_t c1, uint32_t indices) {
    b[0] = uint8_t(c0), b[1] = uint8_t(c0 >> 8), b[2] = uint8_t(c1), b[3] = uint8_t(c1 >> 8);
    for (int i = 0; i < 4; ++i) b[4 + i] = uint8_t(indices >> (8 * i));
}

TEST_F(PixelCodecTest, WidthFiveDecodingTakesOneColumnOfTheSecondBlock) {
    uint8_t blocks[16];
    // Block 0: red where the texel's column equals its row, else blue.
    uint32_t diag = 0;
    for (int t = 0; t < 16; ++t) diag |= uint32_t(t % 4 == t / 4 ? 0 : 1) << (2 * t);
    PutBlock(blocks, 0xF800, 0x001F, diag);
    // Block 1: column 0 white in rows 0 and 2, green in rows 1 and 3;
    // columns 1-3 all green (they lie outside a width of 5).
    uint32_t second = 0x55555555;
    second &= ~(3u << 0) & ~(3u << 16);
    PutBlock(blocks + 8, 0xFFFF, 0x07E0, second);
    auto expect = [](int x, int y) -> Rgba {
        if (x == 4) return y % 2 ? kGreen : kWhite;
        return x == y ? kRed : kBlue;
    };
    // Packed rows, rows padded to 8 bytes (RGB with alignment 4 and 8) and
    // rows of a longer row length: the four decoded rows land on their own.
    struct Case {
        GLenum format;
        int bytes, alignment, rowLength;
    };
    for (const Case& k : {Case{GL_RGBA, 4, 1, 0}, Case{GL_RGB, 3, 4, 0}, Case{GL_RGBA, 4, 8, 0}, Case{GL_RGBA, 4, 1, 7}}) {
        P().pack.alignment = k.alignment;
        P().pack.rowLength = k.rowLength;
        const int rowPixels = k.rowLength ? k.rowLength : 5;
        int stride = rowPixels * k.bytes;
        stride = (stride + k.alignment - 1) / k.alignment * k.alignment;
        std::vector<uint8_t> out(size_t(stride) * 4 + 8, 0xEE);
        ASSERT_TRUE(Run(5, 4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, kPixTypeDxt1Rgb, blocks, k.format, GL_UNSIGNED_BYTE,
                        out.data()));
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 5; ++x) {
                const uint8_t* p = &out[size_t(y) * stride + x * k.bytes];
                const Rgba got{p[0], p[1], p[2], k.bytes == 4 ? p[3] : uint8_t(255)};
                EXPECT_EQ(got, expect(x, y)) << k.format << " a" << k.alignment << " x" << x << " y" << y;
            }
            for (int i = 5 * k.bytes; i < stride && y < 3; ++i)
                EXPECT_EQ(out[size_t(y) * stride + i], 0xEE) << "row padding, row " << y;
        }
        EXPECT_EQ(out[size_t(3) * stride + 5 * k.bytes], 0xEE);
    }
}

TEST_F(PixelCodecTest, ACompressedImageDecodedAndEncodedAgainIsWhatWasGiven) {
    // An 8 x 8 DXT5 image of two-colour blocks with alpha 0 and 255, made by
    // the encoding transfer; decoding it and encoding the result gives the
    // same blocks back (the pixel path does not copy blocks into blocks: a
    // compressed image read back as it stands is a copy of its bytes).
    const auto image = Image(8, 8, [](int x, int y) {
        Rgba c = (x / 4 + y / 4) % 2 ? ((x + y) % 2 ? kRed : kWhite) : ((x * y) % 3 ? kBlue : kGreen);
        c[3] = (x + 2 * y) % 3 ? 255 : 0;
        return c;
    });
    uint8_t given[4][16], again[4][16];
    ASSERT_TRUE(Run(8, 8, GL_RGBA, GL_UNSIGNED_BYTE, image.data(), GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, kPixTypeDxt5,
                    given));
    std::vector<uint8_t> decoded(image.size());
    ASSERT_TRUE(Run(8, 8, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, kPixTypeDxt5, given, GL_RGBA, GL_UNSIGNED_BYTE,
                    decoded.data()));
    EXPECT_EQ(decoded, image);
    ASSERT_TRUE(Run(8, 8, GL_RGBA, GL_UNSIGNED_BYTE, decoded.data(), GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, kPixTypeDxt5,
                    again));
    EXPECT_EQ(0, std::memcmp(given, again, sizeof given));
}

TEST_F(PixelCodecTest, EveryDirectPathTakesItsOneConverter) {
    // Source bytes, the expected destination bytes by the GL layout of the
    // destination type (little-endian words), and the stages the plan has.
    struct Case {
        GLenum sf, st, df, dt, base;
        std::vector<uint8_t> src, dst;
        int stages;
    };
    const uint32_t word = 0x11223344u;  // GL_UNSIGNED_INT_8_8_8_8: R 0x11, G 0x22, B 0x33, A 0x44
    std::vector<uint8_t> wordBytes(4);
    std::memcpy(wordBytes.data(), &word, 4);
    const std::vector<uint8_t> rgba16 = {0x01, 0x12, 0x02, 0x34, 0x03, 0x56, 0x04, 0x78};  // high bytes 12 34 56 78
    const std::vector<Case> cases = {
        // (255 >> 3) << 11 | (128 >> 2) << 5 | 7 >> 3 = 0xFC00
        {GL_RGB, GL_UNSIGNED_BYTE, GL_BGR, GL_UNSIGNED_SHORT_5_6_5_REV, 0, {255, 128, 7}, {0x00, 0xFC}, 1},
        {GL_BGR, GL_UNSIGNED_BYTE, GL_BGR, GL_UNSIGNED_SHORT_5_6_5_REV, 0, {7, 128, 255}, {0x00, 0xFC}, 1},
        // alpha 127 >> 7 = 0, red 31 << 10 = 0x7C00
        {GL_RGBA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 0, {255, 0, 0, 127}, {0x00, 0x7C}, 1},
        {GL_BGRA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 0, {0, 0, 255, 128}, {0x00, 0xFC}, 1},
        // 0x7 << 12 | 0x1 << 8 | 0x30 | 0x5
        {GL_RGBA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 0, {0x12, 0x34, 0x56, 0x78}, {0x35, 0x71}, 1},
        {GL_BGRA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 0, {0x56, 0x34, 0x12, 0x78}, {0x35, 0x71}, 1},
        {GL_RGBA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_BYTE, 0, {1, 2, 3, 4}, {3, 2, 1, 4}, 1},
        {GL_RGBA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 0, {1, 2, 3, 4}, {3, 2, 1, 4}, 1},
        {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, GL_UNSIGNED_BYTE, 0, {1, 2, 3, 4}, {3, 2, 1, 4}, 1},
        {GL_RGB, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_BYTE, 0, {1, 2, 3}, {3, 2, 1, 255}, 1},
        {GL_BGR, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_BYTE, 0, {1, 2, 3}, {1, 2, 3, 255}, 1},
        {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, GL_BGRA, GL_UNSIGNED_BYTE, 0, wordBytes, {0x33, 0x22, 0x11, 0x44}, 1},
        {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, GL_BGRA, GL_UNSIGNED_BYTE, 0, wordBytes, {0x11, 0x22, 0x33, 0x44}, 1},
        {GL_BGRA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 0, {1, 2, 3, 4}, {1, 2, 3, 4}, 1},
        {GL_RGBA, GL_UNSIGNED_SHORT, GL_BGRA, GL_UNSIGNED_BYTE, 0, rgba16, {0x56, 0x34, 0x12, 0x78}, 1},
        {GL_RGB, GL_UNSIGNED_SHORT, GL_BGRA, GL_UNSIGNED_BYTE, 0, {0, 0x12, 0, 0x34, 0, 0x56}, {0x56, 0x34, 0x12, 255}, 1},
        {GL_RGBA, GL_UNSIGNED_BYTE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 0, {9, 2, 3, 4}, {9}, 1},
        {GL_RGBA, GL_UNSIGNED_BYTE, GL_INTENSITY, GL_UNSIGNED_BYTE, 0, {9, 2, 3, 4}, {9}, 1},
        // Bases with fewer components: the byte fix first, then the converter.
        {GL_RGBA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_BYTE, GL_RGB, {1, 2, 3, 4}, {3, 2, 1, 255}, 2},
        {GL_RGBA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_BYTE, GL_ALPHA, {1, 2, 3, 4}, {0, 0, 0, 4}, 2},
        {GL_RGBA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, GL_LUMINANCE, {0x12, 0x34, 0x56, 0x78},
         {0x11, 0xF1}, 2},
        {GL_RGB, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_BYTE, GL_INTENSITY, {7, 2, 3}, {7, 7, 7, 255}, 2},
        // BGRA bytes on both sides with a base fix: the fix alone.
        {GL_BGRA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_BYTE, GL_INTENSITY, {1, 2, 3, 4}, {3, 3, 3, 3}, 1},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> src(k.src), dst(k.dst.size() + 4, 0xEE);
        SCOPED_TRACE(testing::Message() << std::hex << k.sf << " " << k.st << " -> " << k.df << " " << k.dt << " base "
                                        << k.base);
        ASSERT_TRUE(Run(1, 1, k.sf, k.st, src.data(), k.df, k.dt, dst.data(), k.base));
        EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + k.dst.size()), k.dst);
        EXPECT_EQ(dst[k.dst.size()], 0xEE);
        EXPECT_EQ(desc->stageCount, k.stages);
        const PixelStage last = k.stages == 2 || k.base == 0 ? &__glStageDirectConvert : &__glStageDirectFix;
        EXPECT_EQ(desc->stages[desc->stageCount - 1], last);
    }
}

TEST_F(PixelCodecTest, PairsOutsideTheDirectTableAndSwappedSidesTakeTheGeneralLists) {
    // The general list scales each field (trunc(x x field maximum)) where
    // the 5:6:5 converter shifts: green 128 x 63 / 255 = 31.6, blue
    // 7 x 31 / 255 = 0.85.
    uint8_t rgb[3] = {255, 128, 7}, out[8] = {};
    P().unpack.swapBytes = 0;
    ASSERT_TRUE(Run(1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, out));
    EXPECT_GT(desc->stageCount, 1);
    EXPECT_EQ(out[0] | out[1] << 8, 0xF800 | 31 << 5);
    // A byte-swapped 16-bit source: the high byte is the first in memory.
    const uint8_t swapped[8] = {0x12, 0x01, 0x34, 0x02, 0x56, 0x03, 0x78, 0x04};
    P().unpack.swapBytes = 1;
    ASSERT_TRUE(Run(1, 1, GL_RGBA, GL_UNSIGNED_SHORT, swapped, GL_BGRA, GL_UNSIGNED_BYTE, out));
    EXPECT_GT(desc->stageCount, 1);
    EXPECT_EQ(out[0], 0x56);
    EXPECT_EQ(out[1], 0x34);
    EXPECT_EQ(out[2], 0x12);
    EXPECT_EQ(out[3], 0x78);
    // Transfer modes on: the general list.
    P().unpack.swapBytes = 0;
    uint8_t rgba[4] = {10, 20, 30, 40};
    PixelGl::PixelTransferf(GL_ALPHA_SCALE, 2.0f);
    ASSERT_TRUE(Run(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba, GL_BGRA, GL_UNSIGNED_BYTE, out));
    EXPECT_GT(desc->stageCount, 1);
    EXPECT_EQ(out[3], 80);
}

TEST_F(PixelCodecTest, WideBlockRowsRunInChunksThatFitTheSpans) {
    // Wider than one span's four block rows: the rows are cut into chunks of
    // whole blocks and each chunk's rows gathered and scattered.
    const int w = kPixelBlockSpanPixels + 12;
    const auto image = Image(w, 4, [](int x, int y) { return ((x / 4) + y) % 2 ? kWhite : kBlue; });
    std::vector<uint8_t> blocks(size_t((w + 3) / 4) * 8), back(image.size());
    ASSERT_TRUE(Run(w, 4, GL_RGBA, GL_UNSIGNED_BYTE, image.data(), GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, kPixTypeDxt1Rgba,
                    blocks.data()));
    ASSERT_TRUE(Run(w, 4, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, kPixTypeDxt1Rgba, blocks.data(), GL_RGBA, GL_UNSIGNED_BYTE,
                    back.data()));
    EXPECT_EQ(back, image);
}

}  // namespace
}  // namespace nivra_test
