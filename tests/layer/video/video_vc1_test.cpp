// VC-1 vector arithmetic against SMPTE 421M, worked out here: the chroma
// vector of a luma vector, its rounding, the four-vector chroma prediction,
// the pull-back at the picture edges, the field table, the vector words,
// and the intra and overlap masks.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "layer/video/video_codegen_words.h"
#include "layer/video/video_vc1.h"

namespace {

// SMPTE 421M 8.3.5.4.2: chroma = (luma + round[luma & 3]) >> 1, round =
// {0, 0, 0, 1}; FASTUVMC moves an odd result one step toward zero.
int Reference(int luma, bool fast) {
    const int r[4] = {0, 0, 0, 1};
    int c = (luma + r[luma & 3]) >> 1;
    if (fast && c % 2) c = c > 0 ? c - 1 : c + 1;
    return c;
}

TEST(Vc1Chroma, ComponentsByTable) {
    struct Case {
        int luma;
        bool rounding;
        int chroma;
    };
    const Case cases[] = {{3, false, 2}, {1, false, 0}, {6, false, 3}, {6, true, 2}, {-6, false, -3}, {-6, true, -2},
                          {-1, false, 0}, {-3, false, -2}, {0, true, 0}, {2, false, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(Vc1ChromaComponent(c.luma, c.rounding), c.chroma) << c.luma << " " << c.rounding;
        EXPECT_EQ(Reference(c.luma, c.rounding), c.chroma) << c.luma;
    }
    for (int v = -64; v <= 64; ++v)
        for (bool fast : {false, true}) EXPECT_EQ(Vc1ChromaComponent(v, fast), Reference(v, fast)) << v;
}

TEST(Vc1Chroma, FieldTable) {
    // c = (v >> 4) x 8 + F[v & 15].
    const int f[16] = {0, 0, 1, 2, 4, 4, 5, 6, 2, 2, 3, 8, 6, 6, 7, 12};
    for (int v = -40; v <= 40; ++v) EXPECT_EQ(Vc1ChromaComponentField(v, false), (v >> 4) * 8 + f[v & 15]) << v;
    EXPECT_EQ(Vc1ChromaComponentField(11, false), 8);
    EXPECT_EQ(Vc1ChromaComponentField(-5, false), -8 + 8);  // -5 & 15 = 11
    // Field B: F only with the field flag.
    const Vc1Bounds b{2, 2, 8, 8};
    EXPECT_EQ(Vc1ChromaMvFieldB({0, 11}, false, true, b).y, 8);
    EXPECT_EQ(Vc1ChromaMvFieldB({0, 11}, false, false, b).y, Reference(11, false));
    // The field pair: R, then 2 - 2 x select.
    EXPECT_EQ(Vc1ChromaMvFieldPair({4, 4}, false, 0, false, 2, 2, 128, 128).y, 2 + 2);
    EXPECT_EQ(Vc1ChromaMvFieldPair({4, 4}, false, 1, false, 2, 2, 128, 128).y, 2);
}

TEST(Vc1Chroma, PullBackAtEachEdge) {
    // A 4 x 3 picture; the pull-back moves c by 4 per chroma sample beyond
    // -8 or beyond the picture's chroma extent.
    struct Case {
        int c, position, extent, expected;
    };
    const Case cases[] = {
        {-40, 0, 4, -32},       // left: p = -10 -> c + 2 x 4
        {-32, 0, 4, -32},       // p = -8: kept
        {160, 3, 4, 32},        // right: p = 24 + 40 = 64, 32 beyond 4 x 8
        {4, 3, 4, 4},           // inside
        {-36, 0, 3, -32},       // top: p = -9
        {40, 2, 3, 32},         // bottom: p = 16 + 10 = 26 > 24 by 2
    };
    for (const Case& c : cases) {
        const int p = c.position * 8 + (c.c >> 2);
        int expected = c.c;
        if (p < -8) expected += (-p - 8) * 4;
        if (p > c.extent * 8) expected -= (p - c.extent * 8) * 4;
        EXPECT_EQ(Vc1ChromaPullBack(c.c, c.position, c.extent), expected) << c.c;
        EXPECT_EQ(expected, c.expected) << c.c;
    }
    // Luma pull-back: a block left of -16 comes back to -16 with its
    // fraction bits; one inside the picture stays.
    const Vc1Bounds b{0, 0, 4, 3};
    EXPECT_EQ(Vc1LumaPullBack({-100 * 4 + 3, 8}, b), (Vc1Mv{-16 * 4 + 3, 8}));
    EXPECT_EQ(Vc1LumaPullBack({12, 8}, b), (Vc1Mv{12, 8}));
    EXPECT_EQ(Vc1LumaPullBack({0, 100 * 4 + 1}, b), (Vc1Mv{0, 48 * 4 + 1}));
    const Vc1Bounds last{3, 2, 4, 3};
    EXPECT_EQ(Vc1LumaPullBack({100 * 4, 0}, last), (Vc1Mv{(64 - 48) * 4, 0}));
}

TEST(Vc1Chroma, FourVectorPrediction) {
    const Vc1Mv v[4] = {{4, -8}, {12, 0}, {-4, 6}, {20, 2}};
    struct Case {
        ULONG present;
        bool sent;
        Vc1Mv chroma;  // the predicted luma vector
    };
    const Case cases[] = {
        {0xF, true, {(4 + 12 + -4 + 20 - 20 - -4) / 2, (-8 + 0 + 6 + 2 - 6 - -8) / 2}},  // median of four
        {0x7, true, {4, 0}},                                                            // median of three, block 3 missing
        {0x5, true, {(4 + -4) / 2, (-8 + 6) / 2}},                                      // average of two
        {0x9, true, {(4 + 20) / 2, (-8 + 2) / 2}},
        {0x1, false, {}},
        {0x0, false, {}},
    };
    for (const Case& c : cases) {
        Vc1Mv out{};
        EXPECT_EQ(Vc1PredictFourVectors(v, c.present, &out), c.sent) << c.present;
        if (c.sent) {
            EXPECT_EQ(out, c.chroma) << c.present;
        }
    }
    // Truncation toward zero of the average: (-3 + 0) / 2 = -1.
    const Vc1Mv odd[4] = {{-3, -3}, {0, 0}, {}, {}};
    Vc1Mv out{};
    ASSERT_TRUE(Vc1PredictFourVectors(odd, 0x3, &out));
    EXPECT_EQ(out, (Vc1Mv{-1, -1}));
}

// Three or four luma blocks without a vector: no chroma vector, bit 0 of
// the flags and bits 0-1 of the block mask set.
TEST(Vc1Encode, FourVectorMacroblockWithoutChroma) {
    const Vc1PictureInfo p{8, 8, 2, 3, 0, 0, 0, 0, 3, 0};
    for (ULONG missing : {0x7u, 0xFu, 0xEu, 0x3u, 0x1u}) {
        ULONG pattern = 0;  // bit 15 - b: block b carries no vector
        for (ULONG b = 0; b < 4; ++b)
            if ((missing >> b) & 1) pattern |= 1u << (15 - b);
        Vc1Record mb{9, kVc1TypeFourVectors, pattern, {{4, 4}, {4, 4}, {4, 4}, {4, 4}}};
        Vc1MbNeighbourInfo n{};
        n.column = 1;
        n.row = 1;
        ULONG header = 0;
        Vc1PairList list{};
        const ULONG mask = Vc1EncodeProgressiveMvs(mb, &n, p, &header, false, &list);
        const bool chroma = __builtin_popcount(missing) < 3;
        ASSERT_GT(list.count, 0u);
        EXPECT_EQ(list.pairs[list.count - 1][0], 0xC08u);
        EXPECT_EQ(list.pairs[list.count - 1][1] & kVc1FlagNoChroma, chroma ? 0u : 1u) << missing;
        EXPECT_EQ(mask & 3, chroma ? 0u : 3u) << missing;
        EXPECT_EQ(n.no_chroma, chroma ? 0u : 1u);
        for (ULONG b = 0; b < 4; ++b) {
            EXPECT_EQ(n.no_vector[b], (missing >> b) & 1);
            EXPECT_EQ((mask >> (5 - b)) & 1, (missing >> b) & 1);
        }
    }
}

TEST(Vc1Encode, OneVectorDirections) {
    const Vc1PictureInfo p{8, 8, 2, 3, 0, 0, 0, 0, 3, 0};
    struct Case {
        ULONG type;
        std::vector<ULONG> regs;
        ULONG direction;
    };
    const Case cases[] = {{kVc1TypeForward, {0xC10, 0xC30, 0xC08}, kVdecMbForward},
                          {kVc1TypeBackward, {0xC20, 0xC34, 0xC08}, kVdecMbBackward},
                          {kVc1TypeForward | kVc1TypeBackward, {0xC10, 0xC30, 0xC20, 0xC34, 0xC08}, kVdecMbForward | kVdecMbBackward},
                          {0, {0xC08}, 0}};
    for (const Case& c : cases) {
        Vc1Record mb{9, c.type, 0, {{8, 4}, {0, 0}, {-8, -4}, {0, 0}}};
        Vc1MbNeighbourInfo n{};
        n.column = n.row = 1;
        ULONG header = 0;
        Vc1PairList list{};
        Vc1EncodeProgressiveMvs(mb, &n, p, &header, false, &list);
        std::vector<ULONG> regs;
        for (ULONG i = 0; i < list.count; ++i) regs.push_back(list.pairs[i][0]);
        EXPECT_EQ(regs, c.regs) << c.type;
        EXPECT_EQ(header, c.direction);
        if (c.type == (kVc1TypeForward | kVc1TypeBackward)) {
            EXPECT_EQ(Vc1MvOfWord(list.pairs[2][1]), (Vc1Mv{-8, -4}));  // the third vector, backward
            EXPECT_EQ(list.pairs[2][1] >> 28, 3u);
            EXPECT_EQ(list.pairs[0][1] >> 28, 2u);
        }
    }
}

// For random vectors the words decode back to the vector and the slot.
TEST(Vc1Words, RoundTripProperty) {
    std::mt19937 rng(79);
    std::uniform_int_distribution<int> x(-8192, 8191), y(-2048, 2047), slot(0, 15);
    for (int i = 0; i < 5000; ++i) {
        const Vc1Mv v{x(rng), y(rng)};
        const ULONG s = static_cast<ULONG>(slot(rng));
        const ULONG previous = static_cast<ULONG>(rng());
        const ULONG w = Vc1MvWord(v, s, previous);
        ASSERT_EQ(Vc1MvOfWord(w), v) << v.x << " " << v.y;
        ASSERT_EQ(w >> 28, s);
        ASSERT_EQ(w & 0xC000, previous & 0xC000);
    }
    // Beyond the fields: held at the largest value they carry.
    EXPECT_EQ(Vc1MvOfWord(Vc1MvWord({20000, -5000}, 0, 0)), (Vc1Mv{8191, -2048}));
}

TEST(Vc1Masks, IntraEdgeMasksByRow) {
    struct Case {
        bool column, first, last, variant;
        ULONG edges, chroma, word;
    };
    const Case cases[] = {
        {false, true, false, false, 0x0C000F00, 0, 0},
        {true, true, false, false, 0x0C0C0F00, 0, 0},
        {false, false, false, false, 0x0F000F0F, 0x0303, 0},
        {true, false, false, false, 0x0F0F0F0F, 0x3333, 0},
        {true, false, true, false, 0x0F0F0F0F, 0x3333, 0x030C0330},
        {false, false, true, false, 0x0F000F0F, 0x0303, 0x300},
        {true, false, false, true, 0x0F0F0FFF, 0x3333, 0},
        {false, false, false, true, 0x0F000FFF, 0x0303, 0},
    };
    for (const Case& c : cases) {
        const Vc1EdgeMasks m = Vc1IntraEdgeMasks(c.column, c.first, c.last, c.variant);
        EXPECT_EQ(m.edges, c.edges);
        EXPECT_EQ(m.chroma_edges, c.chroma);
        EXPECT_EQ(m.word, c.word);
    }
}

TEST(Vc1Masks, OverlapOfIntraPairs) {
    Vc1MbNeighbourInfo self{}, left{}, up{};
    self.intra = left.intra = up.intra = 1;
    EXPECT_EQ(Vc1OverlapMask(self, nullptr, nullptr, false, false), 0xC0u);
    EXPECT_EQ(Vc1OverlapMask(self, &left, nullptr, false, false), 0xC0u | 0x531u);
    EXPECT_EQ(Vc1OverlapMask(self, nullptr, &up, false, false), 0xC0u | 0xA0Au);
    EXPECT_EQ(Vc1OverlapMask(self, &left, &up, true, false), 0xFFFBu);
    EXPECT_EQ(Vc1OverlapMask(self, &left, &up, true, true), 0xFFFBu & ~0xFAAAu);
    left.intra = 0;
    EXPECT_EQ(Vc1OverlapMask(self, &left, nullptr, false, false), 0xC0u);
    self.intra = 0;
    EXPECT_EQ(Vc1OverlapMask(self, &left, &up, false, false), 0u);
    // The intra picture form.
    EXPECT_EQ(Vc1IntraOverlapMask(true, true, false), 0xFFFFu);
    EXPECT_EQ(Vc1IntraOverlapMask(true, false, true), 0x0FFFu & ~0xDA0Au);
    EXPECT_EQ(Vc1IntraOverlapMask(false, true, false), 0xF0CCu);
    EXPECT_EQ(Vc1IntraOverlapMask(false, false, true), 0xCCu & ~0xDA0Au);
}

// An inter edge bit is set when either sub-block beside it has coded data;
// the left and top edges only with a neighbour.
TEST(Vc1Masks, InterEdgesFromNeighbours) {
    Vc1MbNeighbourInfo self{}, left{};
    Vc1SetPatterns(&self, 0);
    Vc1SetPatterns(&left, 0x10 << 6);  // the left neighbour's block 1 (its right half, top)
    const Vc1EdgeMasks alone = Vc1LoopFilterMasks(self, nullptr, nullptr);
    EXPECT_EQ(alone.edges, 0u);
    const Vc1EdgeMasks with = Vc1LoopFilterMasks(self, &left, nullptr);
    EXPECT_EQ(with.edges, 1u << 0 | 1u << 4);  // rows 0 and 1 of the left edge
    Vc1SetPatterns(&self, 0x20 << 6);  // block 0
    const Vc1EdgeMasks own = Vc1LoopFilterMasks(self, nullptr, nullptr);
    // Block 0 covers sub-blocks (0..1, 0..1): internal vertical edges at
    // columns 1 and 2 of rows 0-1, horizontal ones at rows 1 and 2 of columns 0-1.
    EXPECT_EQ(own.edges, (1u << 1 | 1u << 2 | 1u << 5 | 1u << 6) | (1u << 20 | 1u << 21 | 1u << 24 | 1u << 25));
}

}  // namespace
