// The S3TC block decoders: field widening by rounding, the two DXT1 palette
// modes, the fixed four-colour palette of DXT3 and DXT5, and the two DXT5
// alpha modes, worked out from the block layout.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "OpenGLCore/pixel/texcomp/block_decoder.h"

namespace {

using Block8 = std::array<uint8_t, 8>;

// A colour block of two 16-bit words and one index per slot.
Block8 ColorBlock(uint16_t c0, uint16_t c1, const std::array<int, 16>& idx) {
    uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= uint32_t(idx[i]) << (2 * i);
    return {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8),
            uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
}

constexpr std::array<int, 16> kRamp = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};

TEST(BlockDecoder, WidensByRoundingNotReplication) {
    // v x 255 / max rounded to nearest, against bit replication: they part
    // only at these field values.
    struct Case {
        int bits;
        std::vector<int> differing;
    };
    for (const Case& k : {Case{5, {3, 7, 24, 28}}, Case{6, {11, 12, 13, 14, 15, 48, 49, 50, 51, 52}}}) {
        const int max = (1 << k.bits) - 1;
        std::vector<int> differing;
        for (int v = 0; v <= max; ++v) {
            const uint32_t word = k.bits == 5 ? uint32_t(v) << 11 | uint32_t(v) : uint32_t(v) << 5;
            const int widened = k.bits == 5 ? __glExpand565Red(word) : __glExpand565Green(word);
            EXPECT_EQ(widened, (v * 255 * 2 + max) / (2 * max)) << k.bits << "-bit " << v;
            if (k.bits == 5) {
                EXPECT_EQ(__glExpand565Blue(word), widened);
            }
            const int replicated = (v << (8 - k.bits)) | (v >> (2 * k.bits - 8));
            if (widened != replicated) differing.push_back(v);
        }
        EXPECT_EQ(differing, k.differing) << k.bits << "-bit";
    }
    EXPECT_EQ(__glExpand565Red(3u << 11), 25);
    EXPECT_EQ(__glExpand565Red(28u << 11), 230);
}

TEST(BlockDecoder, Dxt1PaletteModesFollowTheWordOrder) {
    struct Case {
        const char* name;
        uint16_t c0, c1;
        uint8_t expect[4][4];  // RGBA of indices 0 to 3 (decoder with alpha)
    };
    const Case cases[] = {
        // red > blue: four colours, thirds rounded (2 x 255 + 0 + 1) / 3 = 170.
        {"four colours", 0xF800, 0x001F, {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}},
        // blue < red: three colours, midpoint (0 + 255) / 2 = 127, transparent black.
        {"three colours", 0x001F, 0xF800, {{0, 0, 255, 255}, {255, 0, 0, 255}, {127, 0, 127, 255}, {0, 0, 0, 0}}},
        // equal words take the three-colour palette: index 2 repeats the colour.
        {"equal words", 0x07E0, 0x07E0, {{0, 255, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}, {0, 0, 0, 0}}},
    };
    for (const Case& k : cases) {
        const Block8 b = ColorBlock(k.c0, k.c1, kRamp);
        uint8_t rgba[64], rgb[48];
        __glDecodeDxt1AlphaBlock(b.data(), rgba);
        __glDecodeDxt1Block(b.data(), rgb);
        for (int slot = 0; slot < 16; ++slot) {
            const uint8_t* e = k.expect[slot % 4];
            for (int c = 0; c < 4; ++c) EXPECT_EQ(rgba[slot * 4 + c], e[c]) << k.name << " slot " << slot << " c" << c;
            for (int c = 0; c < 3; ++c) EXPECT_EQ(rgb[slot * 3 + c], e[c]) << k.name << " slot " << slot;
        }
    }
}

TEST(BlockDecoder, Dxt3AndDxt5ColourAlwaysFourEntries) {
    // Words in three-colour order still give the two thirds.
    const Block8 color = ColorBlock(0x001F, 0xF800, kRamp);
    uint8_t block[16] = {};
    std::copy(color.begin(), color.end(), block + 8);
    for (auto decode : {__glDecodeDxt3Block, __glDecodeDxt5Block}) {
        uint8_t out[64];
        decode(block, out);
        const uint8_t expect[4][3] = {{0, 0, 255}, {255, 0, 0}, {85, 0, 170}, {170, 0, 85}};
        for (int slot = 0; slot < 16; ++slot)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(out[slot * 4 + c], expect[slot % 4][c]) << "slot " << slot;
    }
}

TEST(BlockDecoder, Dxt3AlphaNibblesTimesSeventeen) {
    uint8_t block[16] = {};
    // Row 0: nibbles 15, 1, 0, 8; row 3 column 3: 15.
    block[0] = 0x1F;
    block[1] = 0x80;
    block[7] = 0xF0;
    uint8_t out[64];
    __glDecodeDxt3Block(block, out);
    EXPECT_EQ(out[0 * 4 + 3], 255);
    EXPECT_EQ(out[1 * 4 + 3], 17);
    EXPECT_EQ(out[2 * 4 + 3], 0);
    EXPECT_EQ(out[3 * 4 + 3], 136);
    EXPECT_EQ(out[15 * 4 + 3], 255);
    EXPECT_EQ(out[14 * 4 + 3], 0);
}

TEST(BlockDecoder, Dxt5AlphaModes) {
    struct Case {
        const char* name;
        uint8_t a0, a1;
        int expect[8];
    };
    const Case cases[] = {
        // a0 > a1: six interpolated sevenths, (6 x 200 + 100 + 3) / 7 = 186 ...
        {"eight values", 200, 100, {200, 100, 186, 171, 157, 143, 129, 114}},
        // a0 < a1: four interpolated fifths, then the explicit 0 and 255.
        {"six values", 100, 200, {100, 200, 120, 140, 160, 180, 0, 255}},
        {"equal ends", 77, 77, {77, 77, 77, 77, 77, 77, 0, 255}},
    };
    for (const Case& k : cases) {
        // Slot t gets index t mod 8: bits 3t to 3t + 2 of the 48-bit field.
        uint64_t bits = 0;
        for (int t = 0; t < 16; ++t) bits |= uint64_t(t % 8) << (3 * t);
        uint8_t block[16] = {k.a0, k.a1};
        for (int b = 0; b < 6; ++b) block[2 + b] = uint8_t(bits >> (8 * b));
        uint8_t out[64];
        __glDecodeDxt5Block(block, out);
        for (int t = 0; t < 16; ++t) EXPECT_EQ(out[t * 4 + 3], k.expect[t % 8]) << k.name << " slot " << t;
    }
}

TEST(BlockDecoder, AnyBlockDecodesConsistently) {
    // Random blocks: the decoder with alpha gives the same colours as the
    // one without, alpha is 0 or 255 (0 only on black), and the DXT3/DXT5
    // colour halves agree with each other.
    std::mt19937 rng(53);
    for (int n = 0; n < 20000; ++n) {
        uint8_t block[16];
        for (uint8_t& b : block) b = uint8_t(rng());
        uint8_t rgb[48], rgba[64], dxt3[64], dxt5[64];
        __glDecodeDxt1Block(block, rgb);
        __glDecodeDxt1AlphaBlock(block, rgba);
        __glDecodeDxt3Block(block, dxt3);
        __glDecodeDxt5Block(block, dxt5);
        for (int t = 0; t < 16; ++t) {
            for (int c = 0; c < 3; ++c) ASSERT_EQ(rgb[t * 3 + c], rgba[t * 4 + c]);
            const uint8_t a = rgba[t * 4 + 3];
            ASSERT_TRUE(a == 255 || (a == 0 && rgb[t * 3] == 0 && rgb[t * 3 + 1] == 0 && rgb[t * 3 + 2] == 0));
            for (int c = 0; c < 3; ++c) ASSERT_EQ(dxt3[t * 4 + c], dxt5[t * 4 + c]);
        }
    }
}

}  // namespace
