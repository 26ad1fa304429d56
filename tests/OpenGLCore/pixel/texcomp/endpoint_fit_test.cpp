// The colour and alpha endpoint fits on the point sets that steer their
// paths: flat and nearly flat blocks, two colours, collinear points, all
// equal but one, an endpoint outside the colour cube, the three-colour
// request, and the alpha candidates with explicit codes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "OpenGLCore/pixel/texcomp/endpoint_fit.h"

namespace {

ColorBlockFit FitOf(const std::vector<std::array<int, 3>>& bytes, int requested, bool fourOnly = false) {
    ColorBlockFit f{};
    f.count = int(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        for (int c = 0; c < 3; ++c) f.points[i][c] = float(bytes[i][c]) * kByteToUnit;
    for (int c = 0; c < 3; ++c) f.weights[c] = kColorFitWeights[c];
    f.requestedSize = requested;
    f.fourColorOnly = fourOnly;
    __glFitColorEndpoints(&f);
    return f;
}

// 8-bit palette entries (replication) of a fit result, DXT1 order.
std::array<std::array<int, 3>, 4> PaletteOf(const ColorBlockFit& f) {
    const int bits[3] = {5, 6, 5};
    std::array<std::array<int, 3>, 4> p{};
    for (int c = 0; c < 3; ++c) {
        auto widen = [&](int v) { return (v << (8 - bits[c])) | (v >> (2 * bits[c] - 8)); };
        const int c0 = widen(f.endpoints[0][c]), c1 = widen(f.endpoints[1][c]);
        p[0][c] = c0;
        p[1][c] = c1;
        p[2][c] = f.chosenSize == 4 ? (2 * c0 + c1 + 1) / 3 : (c0 + c1) / 2;
        p[3][c] = f.chosenSize == 4 ? (c0 + 2 * c1 + 1) / 3 : 0;
    }
    return p;
}

TEST(ColorFit, TwoColoursAtTheEndsUseTheEndpointsOnly) {
    // Eight of each, both exactly representable: four levels, only entries
    // 0 and 1 in use, no error.
    std::vector<std::array<int, 3>> pts;
    for (int i = 0; i < 16; ++i) pts.push_back(i % 2 ? std::array<int, 3>{255, 0, 0} : std::array<int, 3>{0, 0, 255});
    const ColorBlockFit f = FitOf(pts, 4);
    EXPECT_EQ(f.chosenSize, 4);
    const auto pal = PaletteOf(f);
    for (int i = 0; i < 16; ++i) {
        EXPECT_LT(f.indices[i], 2);
        EXPECT_EQ(pal[f.indices[i]], pts[i]) << i;
    }
}

TEST(ColorFit, CollinearPointsAreReproducedWithinRounding) {
    // Four grey levels on a line with spacing 85: exactly the four-colour
    // palette of (0, 0, 0) and (255, 255, 255); with three requested
    // colours the palette has three entries and the chosen size stays 3.
    std::vector<std::array<int, 3>> pts;
    for (int i = 0; i < 16; ++i) pts.push_back({85 * (i % 4), 85 * (i % 4), 85 * (i % 4)});
    const ColorBlockFit four = FitOf(pts, 4);
    EXPECT_EQ(four.chosenSize, 4);
    const auto pal = PaletteOf(four);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(pal[four.indices[i]], pts[i]) << i;
    const ColorBlockFit three = FitOf(pts, 3);
    EXPECT_EQ(three.chosenSize, 3);
    for (int i = 0; i < 16; ++i) EXPECT_LT(three.indices[i], 3);
}

TEST(ColorFit, RequestedThreeAlwaysChoosesThree) {
    std::mt19937 rng(3);
    for (int n = 0; n < 500; ++n) {
        std::vector<std::array<int, 3>> pts(1 + rng() % 16);
        for (auto& p : pts)
            for (int& v : p) v = int(rng() % 256);
        const ColorBlockFit f = FitOf(pts, 3);
        ASSERT_EQ(f.chosenSize, 3);
        for (size_t i = 0; i < pts.size(); ++i) ASSERT_LT(f.indices[i], 3);
        const ColorBlockFit g = FitOf(pts, 4, true);
        ASSERT_EQ(g.chosenSize, 4) << "four-colour only";
    }
}

TEST(ColorFit, AllEqualButOneAndNearlyFlat) {
    // Fifteen equal points and one other: both colours are palette entries.
    std::vector<std::array<int, 3>> pts(16, {200, 100, 40});
    pts[7] = {40, 100, 200};
    const ColorBlockFit f = FitOf(pts, 4);
    const auto pal = PaletteOf(f);
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_LE(std::abs(pal[f.indices[i]][c] - pts[i][c]), 4) << i;
    EXPECT_NE(f.indices[7], f.indices[0]);
    // Points within 2^-11 of the first take the single-colour fit: every
    // index the same.
    ColorBlockFit g{};
    g.count = 16;
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) g.points[i][c] = 0.5f + (i % 2) * 0.0004f;
    for (int c = 0; c < 3; ++c) g.weights[c] = kColorFitWeights[c];
    g.requestedSize = 4;
    __glFitColorEndpoints(&g);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(g.indices[i], g.indices[0]);
}

TEST(ColorFit, BoundedClusteringKeepsEndpointsInTheCube) {
    // Saturated corners of the cube: the least-squares line through the
    // levels overshoots the cube; the bounded run keeps both ends inside
    // [lo, hi].
    const int bytes[6][3] = {{255, 255, 0}, {0, 255, 226}, {135, 249, 0}, {249, 231, 247}, {255, 0, 165}, {255, 166, 0}};
    const int n = 6;
    double p[16][3], q[16][3], m[3] = {}, lo[3], hi[3];
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) {
            p[i][c] = double(float(bytes[i][c]) * kByteToUnit) * kColorFitWeights[c];
            m[c] += p[i][c] / n;
        }
    for (int c = 0; c < 3; ++c) {
        lo[c] = -m[c];
        hi[c] = kColorFitWeights[c] - m[c];
    }
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) q[i][c] = p[i][c] - m[c];
    double axis[3], E0[3] = {}, E1[3] = {};
    int32_t levels[16];
    __glPrincipalAxis(n, q, axis);
    EXPECT_NEAR(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2], 1.0, 1e-9);
    int K = 3;
    __glClusterAlongAxis(&K, n, q, levels, E0, E1, axis);
    bool outside = false;
    for (int c = 0; c < 3; ++c)
        outside = outside || E0[c] < lo[c] || E1[c] < lo[c] || E0[c] > hi[c] || E1[c] > hi[c];
    ASSERT_TRUE(outside) << "the unbounded fit should leave the cube for this set";
    K = 3;
    __glClusterAlongAxisBounded(&K, n, q, levels, E0, E1, axis, lo, hi);
    for (int c = 0; c < 3; ++c) {
        EXPECT_GE(E0[c], lo[c] - 1e-12);
        EXPECT_LE(E0[c], hi[c] + 1e-12);
        EXPECT_GE(E1[c], lo[c] - 1e-12);
        EXPECT_LE(E1[c], hi[c] + 1e-12);
    }
    EXPECT_GT(K, 0);
}

TEST(ColorFit, QuantisationClampsOutOfRangeEndpoints) {
    // Endpoints far outside [0, w] quantise to the cube's corners.
    const double w[3] = {0.309, 0.609, 0.082};
    const double p[2][3] = {{0, 0, 0}, {0.309, 0.609, 0.082}};
    const double E0[3] = {-1e30, -5, -1e300}, E1[3] = {1e30, 7, 1e300};
    const int32_t levels[2] = {0, 3};
    int32_t endpoints[2][3], indices[2];
    const double err = __glQuantizeColorEndpoints(4, 2, p, w, E0, E1, endpoints, levels, indices);
    EXPECT_EQ(endpoints[0][0], 0);
    EXPECT_EQ(endpoints[0][1], 0);
    EXPECT_EQ(endpoints[1][0], 31);
    EXPECT_EQ(endpoints[1][1], 63);
    EXPECT_EQ(endpoints[1][2], 31);
    EXPECT_NEAR(err, 0, 1e-12);
}

TEST(ColorFit, SingleColorTableHoldsTheClosestPairs) {
    // Every entry's pair reaches its target in its palette position, and no
    // pair with a smaller spread reaches it; every target no pair reaches
    // is invalid; kind 0 always stores r = q, and 0 and 255 are valid for
    // every kind.
    const SingleColorTable& T = __glSingleColorTable();
    const int bits[3] = {5, 6, 5};
    for (int c = 0; c < 3; ++c) {
        const int top = (1 << bits[c]) - 1, shift = 8 - bits[c];
        auto widen = [&](int v) { return (v << shift) | (v >> (2 * bits[c] - 8)); };
        int spread[256][3];
        for (auto& row : spread)
            for (int& v : row) v = -1;
        for (int r = 0; r <= top; ++r)
            for (int q = 0; q <= top; ++q) {
                const int R = widen(r), Q = widen(q);
                const int targets[3] = {R, (R + Q) / 2, (R + 2 * Q + 1) / 3};
                for (int kind = 0; kind < 3; ++kind) {
                    int& s = spread[targets[kind]][kind];
                    if (s < 0 || std::abs(q - r) < s) s = std::abs(q - r);
                }
            }
        for (int target = 0; target < 256; ++target)
            for (int kind = 0; kind < 3; ++kind) {
                const SingleColorEntry& e = T[target][c][kind];
                ASSERT_EQ(e.valid != 0, spread[target][kind] >= 0) << c << " " << target << " " << kind;
                if (!e.valid) continue;
                const int r = e.r >> shift, q = e.q >> shift, R = widen(r), Q = widen(q);
                const int reached = kind == 0 ? R : kind == 1 ? (R + Q) / 2 : (R + 2 * Q + 1) / 3;
                EXPECT_EQ(reached, target) << c << " " << kind;
                EXPECT_EQ(std::abs(q - r), spread[target][kind]) << c << " " << target << " " << kind;
                if (kind == 0) {
                    EXPECT_EQ(r, q);
                }
            }
        for (int kind = 0; kind < 3; ++kind) {
            EXPECT_TRUE(T[0][c][kind].valid);
            EXPECT_TRUE(T[255][c][kind].valid);
        }
    }
}

AlphaBlockFit AlphaFitOf(const std::vector<int>& alphas) {
    AlphaBlockFit f{};
    f.count = int(alphas.size());
    for (size_t i = 0; i < alphas.size(); ++i) f.values[i] = alphas[i] == 255 ? 1.0f : float(alphas[i] / 255.0);
    __glFitDxt5Alpha(&f);
    return f;
}

TEST(AlphaFit, Candidates) {
    // One value: both endpoints equal to it.
    AlphaBlockFit one = AlphaFitOf(std::vector<int>(16, 91));
    EXPECT_EQ(one.mode, 8);
    EXPECT_EQ(one.endpoints[0], 91);
    EXPECT_EQ(one.endpoints[1], 91);
    // Only 0 and 255: the eight-value candidate fits them exactly and wins
    // the tie.
    AlphaBlockFit ends = AlphaFitOf({0, 255, 0, 255, 255, 0});
    EXPECT_EQ(ends.mode, 8);
    EXPECT_EQ(std::min(ends.endpoints[0], ends.endpoints[1]), 0);
    EXPECT_EQ(std::max(ends.endpoints[0], ends.endpoints[1]), 255);
    // 0, 255 and 100: code 6 for zero, the rest fitted exactly in six-value
    // mode by the candidate with the zero code (100 and 255 as endpoints).
    AlphaBlockFit three = AlphaFitOf({0, 255, 100, 0, 100, 255});
    EXPECT_EQ(three.mode, 6);
    EXPECT_EQ(three.indices[0], 6);
    EXPECT_EQ(three.indices[3], 6);
    const int lo = std::min(three.endpoints[0], three.endpoints[1]), hi = std::max(three.endpoints[0], three.endpoints[1]);
    EXPECT_EQ(lo, 100);
    EXPECT_EQ(hi, 255);
}

TEST(AlphaFit, LevelsMatchTheDecoderPalette) {
    // Integer levels of the fit equal the decoder's entries: a ramp that the
    // eight-value palette of (0, 252) holds exactly, 36 apart.
    std::vector<double> v;
    for (int k = 0; k < 8; ++k) v.push_back(double(float((36 * k) / 255.0)));
    int32_t endpoints[2], indices[8];
    const double err = __glFitAlphaLevels(8, 8, v.data(), endpoints, indices);
    EXPECT_NEAR(err, 0, 1e-6);
    EXPECT_EQ(endpoints[0], 0);
    EXPECT_EQ(endpoints[1], 252);
}

}  // namespace
