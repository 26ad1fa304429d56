// The S3TC block encoders: the edge blocks and the equal-endpoint and
// ordering rules of each format, exhaustive single-colour blocks, partial
// blocks, and decode(encode(image)) error bounds against the published
// palettes, with the weighted error never worse than a bounding-box encoder.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include "tests/OpenGLCore/pixel/texcomp/texcomp_images.h"
#include "OpenGLCore/pixel/texcomp/endpoint_fit.h"
#include "tools/texcomp_reference/reference_encoder.h"

namespace {

using namespace texcomp_test;

uint32_t Word16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Indices(const uint8_t* colour) { return Word16(colour + 4) | Word16(colour + 6) << 16; }
uint64_t AlphaIndices(const uint8_t* b) {
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t(b[2 + i]) << (8 * i);
    return bits;
}

std::array<uint8_t, 64> Flat(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    std::array<uint8_t, 64> t;
    for (int i = 0; i < 16; ++i) {
        t[i * 4] = r;
        t[i * 4 + 1] = g;
        t[i * 4 + 2] = b;
        t[i * 4 + 3] = a;
    }
    return t;
}

TEST(BlockEncoder, EdgeBlocks) {
    uint8_t out[16];
    // Black: one 5:6:5 value, equal endpoints: colour 1 incremented, index 0.
    auto black = Flat(0, 0, 0, 255);
    EXPECT_EQ(__glEncodeDxt1Block(4, 4, black.data(), out), out + 8);
    EXPECT_EQ(Word16(out), 0x0000u);
    EXPECT_EQ(Word16(out + 2), 0x0001u);
    EXPECT_EQ(Indices(out), 0u);
    // White: 0xFFFF + 1 wraps to 0, the three-colour order swaps the pair,
    // every index becomes 1.
    auto white = Flat(255, 255, 255, 255);
    __glEncodeDxt1Block(4, 4, white.data(), out);
    EXPECT_EQ(Word16(out), 0x0000u);
    EXPECT_EQ(Word16(out + 2), 0xFFFFu);
    EXPECT_EQ(Indices(out), 0x55555555u);
    // DXT1 with alpha, every texel below 128: three-colour order, index 3.
    auto clear = Flat(200, 30, 90, 127);
    EXPECT_EQ(__glEncodeDxt1AlphaBlock(4, 4, clear.data(), out), out + 8);
    EXPECT_LE(Word16(out), Word16(out + 2));
    EXPECT_EQ(Indices(out), 0xFFFFFFFFu);
    // DXT5 all 255: endpoints 254 and 255 in six-value order, index 1 (255).
    auto opaque = Flat(10, 20, 30, 255);
    EXPECT_EQ(__glEncodeDxt5Block(4, 4, opaque.data(), out), out + 16);
    EXPECT_EQ(out[0], 254);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(AlphaIndices(out), 0x249249249249ull);
}

TEST(BlockEncoder, Dxt3AlphaNibbles) {
    // a / 17 rounded: 255 -> 15, 8 -> 0, 9 -> 1, 25 -> 1, 26 -> 2.
    const uint8_t alphas[5] = {255, 8, 9, 25, 26};
    const int nibbles[5] = {15, 0, 1, 1, 2};
    for (int k = 0; k < 5; ++k) {
        auto t = Flat(1, 2, 3, alphas[k]);
        uint8_t out[16];
        EXPECT_EQ(__glEncodeDxt3Block(4, 4, t.data(), out), out + 16);
        for (int row = 0; row < 4; ++row) EXPECT_EQ(Word16(out + 2 * row), nibbles[k] * 0x1111u) << int(alphas[k]);
    }
}

TEST(BlockEncoder, PartialBlocksNeverReadOutsideTheRectangle) {
    // Width 2 and widths 1 and 3, height 4 and 2: the slots outside hold
    // noise that must not change the block; they get index 3 (DXT1), alpha
    // nibble 0 (DXT3) or alpha index 0 (DXT5).
    std::mt19937 rng(6);
    for (int w = 1; w <= 3; ++w)
        for (int h : {4, 2}) {
            std::array<uint8_t, 64> a, b;
            for (int i = 0; i < 64; ++i) a[i] = b[i] = uint8_t(rng());
            for (int s = 0; s < 16; ++s)
                if (s % 4 >= w || s / 4 >= h)
                    for (int c = 0; c < 4; ++c) b[s * 4 + c] = uint8_t(~a[s * 4 + c]);
            for (auto enc : {__glEncodeDxt1Block, __glEncodeDxt1AlphaBlock, __glEncodeDxt3Block, __glEncodeDxt5Block}) {
                uint8_t oa[16], ob[16];
                const size_t n = size_t(enc(w, h, a.data(), oa) - oa);
                enc(w, h, b.data(), ob);
                EXPECT_EQ(std::memcmp(oa, ob, n), 0) << "width " << w << " height " << h;
            }
            uint8_t d3[16], d5[16], d1[8];
            __glEncodeDxt1Block(w, h, a.data(), d1);
            __glEncodeDxt3Block(w, h, a.data(), d3);
            __glEncodeDxt5Block(w, h, a.data(), d5);
            for (int s = 0; s < 16; ++s) {
                if (s % 4 < w && s / 4 < h) continue;
                EXPECT_EQ((Indices(d1) >> (2 * s)) & 3, 3u) << "slot " << s;
                EXPECT_EQ((Word16(d3 + 2 * (s / 4)) >> (4 * (s % 4))) & 15, 0u) << "slot " << s;
                EXPECT_EQ((AlphaIndices(d5) >> (3 * s)) & 7, 0u) << "slot " << s;
            }
        }
}

TEST(BlockEncoder, OrderingRulesOnRandomBlocks) {
    // DXT1 with alpha and a transparent texel: three-colour order. DXT3 and
    // DXT5 colour halves: four-colour order, unless every texel selects one
    // endpoint (the equal-endpoint rule), which decodes alike either way.
    // DXT5 alpha: the six-value mode only with endpoint 0 <= endpoint 1.
    std::mt19937 rng(9);
    for (int n = 0; n < 3000; ++n) {
        std::array<uint8_t, 64> t;
        for (uint8_t& b : t) b = uint8_t(rng());
        if (n % 3 == 0)  // narrow blocks, so that equal endpoints happen
            for (int i = 0; i < 64; ++i) t[i] = uint8_t(t[i] % 3 + (i % 4 == 3 ? 200 : 100));
        uint8_t out[16];
        __glEncodeDxt1AlphaBlock(4, 4, t.data(), out);
        bool transparent = false;
        for (int i = 0; i < 16; ++i) transparent = transparent || t[i * 4 + 3] < 128;
        if (transparent) {
            EXPECT_LE(Word16(out), Word16(out + 2));
        }
        for (auto enc : {__glEncodeDxt3Block, __glEncodeDxt5Block}) {
            enc(4, 4, t.data(), out);
            const uint32_t idx = Indices(out + 8);
            if (Word16(out + 8) <= Word16(out + 10)) {
                EXPECT_TRUE(idx == 0 || idx == 0x55555555u) << "block " << n;
            }
        }
    }
}

// Replication-model value of channel c of texel 0 of a colour block, the
// palette the encoder fits against.
int ModelValue(const uint8_t* colour, int c, bool alwaysFour) {
    const int shifts[3] = {11, 5, 0}, bits[3] = {5, 6, 5};
    auto widen = [&](uint32_t w) {
        const int v = int(w >> shifts[c]) & ((1 << bits[c]) - 1);
        return (v << (8 - bits[c])) | (v >> (2 * bits[c] - 8));
    };
    const uint32_t w0 = Word16(colour), w1 = Word16(colour + 2);
    const int c0 = widen(w0), c1 = widen(w1);
    const bool four = alwaysFour || w0 > w1;
    const int pal[4] = {c0, c1, four ? (2 * c0 + c1 + 1) / 3 : (c0 + c1) / 2, four ? (c0 + 2 * c1 + 1) / 3 : 0};
    return pal[Indices(colour) & 3];
}

// The least distance to v that a pair of endpoints reaches in the given
// palette positions (kinds: 0 the endpoint, 1 the midpoint, 2 the third).
int BestReach(int v, int bits, std::initializer_list<int> kinds) {
    int best = 256;
    const int top = (1 << bits) - 1;
    for (int r = 0; r <= top; ++r)
        for (int q = 0; q <= top; ++q) {
            const int R = (r << (8 - bits)) | (r >> (2 * bits - 8)), Q = (q << (8 - bits)) | (q >> (2 * bits - 8));
            for (int kind : kinds) {
                const int target = kind == 0 ? R : kind == 1 ? (R + Q) / 2 : (R + 2 * Q + 1) / 3;
                best = std::min(best, std::abs(target - v));
            }
        }
    return best;
}

TEST(BlockEncoder, ExhaustiveSingleColourBlocks) {
    // Every 8-bit value in each channel (the others 0, which every palette
    // reaches exactly): the block reproduces the value as closely as any
    // endpoint pair can: DXT1 through the endpoint, midpoint or third,
    // the DXT5 colour half through the endpoint or third only; the DXT5
    // alpha reproduces every value exactly.
    const int bits[3] = {5, 6, 5};
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) {
            uint8_t rgb[3] = {0, 0, 0};
            rgb[c] = uint8_t(v);
            auto t = Flat(rgb[0], rgb[1], rgb[2], uint8_t(v));
            uint8_t d1[8], d5[16], texels[64];
            __glEncodeDxt1Block(4, 4, t.data(), d1);
            __glEncodeDxt5Block(4, 4, t.data(), d5);
            EXPECT_EQ(Indices(d1), (Indices(d1) & 3) * 0x55555555u);
            EXPECT_EQ(std::abs(ModelValue(d1, c, false) - v), BestReach(v, bits[c], {0, 1, 2}))
                << "DXT1 channel " << c << " value " << v;
            EXPECT_EQ(std::abs(ModelValue(d5 + 8, c, true) - v), BestReach(v, bits[c], {0, 2}))
                << "DXT5 channel " << c << " value " << v;
            __glDecodeDxt5Block(d5, texels);
            for (int s = 0; s < 16; ++s) EXPECT_EQ(texels[s * 4 + 3], v);
        }
}

uint8_t* Ref1(int, int, const uint8_t* t, uint8_t* o) {
    texcomp_reference::EncodeDxt1(t, o);
    return o + 8;
}
uint8_t* Ref5(int, int, const uint8_t* t, uint8_t* o) {
    texcomp_reference::EncodeDxt5(t, o);
    return o + 16;
}

// Weighted squared colour error of block (bx, by).
double WeightedError(const Image& a, const Image& b, int bx, int by) {
    double s = 0;
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col)
            for (int c = 0; c < 3; ++c) {
                const double d = double(a.At(bx * 4 + col, by * 4 + r)[c]) - b.At(bx * 4 + col, by * 4 + r)[c];
                s += double(kColorFitWeights[c]) * kColorFitWeights[c] * d * d;
            }
    return s;
}

TEST(BlockEncoder, RoundTripErrorBounds) {
    struct Case {
        const char* name;
        Image image;
        int maxRgb[3];   // bound on |decoded - original| per colour channel
        int maxAlpha;    // DXT5 alpha bound
    };
    const Case cases[] = {
        // A ramp of about 33 steps per block in red and blue, 4 rows of
        // green: the four levels lie along one axis, so the channels that
        // do not follow it err by up to half a block's spread (17).
        {"gradient", Gradient(32, 32), {18, 4, 10}, 2},
        // Two flat colours per block at most: both are endpoints, within the
        // 5:6:5 rounding (4 for 5 bits, 2 for 6) and the decoder's widening.
        {"hard edge", HardEdge(32, 32), {5, 3, 5}, 0},
        // Noise: no structure; only the alpha bound (half a level of 255/7
        // plus rounding) says more than "within the byte range".
        {"noise", Noise(32, 32, 7), {255, 255, 255}, 19},
    };
    auto dxt1 = [](const uint8_t* b, uint8_t* o) { __glDecodeDxt1AlphaBlock(b, o); };
    for (const Case& k : cases) {
        const Image d1 = RoundTrip(k.image, __glEncodeDxt1Block, dxt1);
        const Image d5 = RoundTrip(k.image, __glEncodeDxt5Block, __glDecodeDxt5Block);
        const ChannelErrors e1 = Compare(k.image, d1), e5 = Compare(k.image, d5);
        for (int c = 0; c < 3; ++c) {
            EXPECT_LE(e1.maxAbs[c], k.maxRgb[c]) << k.name << " DXT1 channel " << c;
            EXPECT_LE(e5.maxAbs[c], k.maxRgb[c]) << k.name << " DXT5 channel " << c;
        }
        EXPECT_LE(e5.maxAbs[3], k.maxAlpha) << k.name;
        // Block by block, never worse than the bounding-box encoder.
        const Image r1 = RoundTrip(k.image, Ref1, dxt1);
        const Image r5 = RoundTrip(k.image, Ref5, __glDecodeDxt5Block);
        for (int by = 0; by < 8; ++by)
            for (int bx = 0; bx < 8; ++bx) {
                EXPECT_LE(WeightedError(k.image, d1, bx, by), WeightedError(k.image, r1, bx, by))
                    << k.name << " block " << bx << "," << by;
                EXPECT_LE(WeightedError(k.image, d5, bx, by), WeightedError(k.image, r5, bx, by))
                    << k.name << " block " << bx << "," << by;
            }
        EXPECT_LE(e5.rms[3], Compare(k.image, r5).rms[3] + 1e-9) << k.name << " DXT5 alpha RMS";
    }
}

}  // namespace
