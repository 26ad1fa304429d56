// Antialiased polygons: coverage in sixteenths on the borders, full
// coverage inside, attributes at the centre of the covered samples, slivers
// drawn as one smooth point, and triangles that snap to nothing.
#include <array>
#include <cmath>

#include "tests/OpenGLCore/softrast/sr_raster_fixture.h"

namespace nivra_test {
namespace {

using Tri = std::array<std::array<double, 2>, 3>;

// The number of pixel (i, j)'s 16 samples (4 x 4 at 1/8, 3/8, 5/8, 7/8 of
// the pixel) strictly inside the triangle; fails when one lies on an edge.
int Samples(const Tri& t, int i, int j) {
    int n = 0;
    for (int b = 0; b < 4; ++b)
        for (int a = 0; a < 4; ++a) {
            const double x = i + 0.125 + 0.25 * a, y = j + 0.125 + 0.25 * b;
            int pos = 0, neg = 0;
            for (int k = 0; k < 3; ++k) {
                const auto& p = t[size_t(k)];
                const auto& q = t[size_t((k + 1) % 3)];
                const double c = (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0]);
                EXPECT_GT(std::fabs(c), 1e-9) << "sample " << x << "," << y << " on an edge";
                (c > 0 ? pos : neg)++;
            }
            n += (pos == 0 || neg == 0) ? 1 : 0;
        }
    return n;
}

class SoftAAPolygonTest : public SoftRasterTest {
public:
    SoftAAPolygonTest() : SoftRasterTest(RasterOptions(32, 32)) {}
    void SetUp() override {
        SoftRasterTest::SetUp();
        enable(GL_POLYGON_SMOOTH);
    }
    void Triangle(const Tri& t, uint32_t c0 = 0xFFFF0000, uint32_t c1 = 0xFFFF0000, uint32_t c2 = 0xFFFF0000) {
        DrawVertices(GL_TRIANGLES, {{float(t[0][0]), float(t[0][1]), 0.5f, 1, c0},
                                    {float(t[1][0]), float(t[1][1]), 0.5f, 1, c1},
                                    {float(t[2][0]), float(t[2][1]), 0.5f, 1, c2}});
    }
};

TEST_F(SoftAAPolygonTest, CoverageInSixteenthsOnTheBorderAndWholeInside) {
    // Vertices on the 1/8 grid (snapping keeps them) and the samples at odd
    // 1/8s never on an edge.
    const Tri t = {{{2.25, 1.5}, {29.0, 9.5}, {7.5, 30.5}}};
    Triangle(t);
    int border = 0, inside = 0;
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 32; ++i) {
            const int n = Samples(t, i, j);
            const uint32_t p = Get(0, i, j);
            if (!n) {
                EXPECT_EQ(p, 0u) << i << "," << j;
                continue;
            }
            // Alpha 255 x n / 16, stored rounded; the colour is not scaled.
            EXPECT_EQ(Channel(p, 3), int(255.0 * n / 16 + 0.5)) << i << "," << j << ": " << n << " samples";
            EXPECT_EQ(Channel(p, 2), 255) << i << "," << j;
            (n == 16 ? inside : border)++;
        }
    EXPECT_GT(inside, 200);
    EXPECT_GT(border, 40);
}

TEST_F(SoftAAPolygonTest, AHalfCoveredPixelTakesItsAttributesAtTheCoveredSamplesCentre) {
    // A vertical left edge at x = 3.5 leaves pixel 3 of a middle row its
    // right eight samples: alpha one half, and red, which grows by 8 a
    // pixel (8 x at the point the interior's spans sample, x + 1 for the
    // pixel whose left edge is at x), taken at the covered samples' centre
    // 3.75: 8 x (3.75 + 0.5) = 34 (the pixel's own centre would give 32).
    DrawVertices(GL_TRIANGLES, {{3.5f, 1.0f, 0.5f, 1, 0xFF1C0000}, {3.5f, 30.0f, 0.5f, 1, 0xFF1C0000},
                                {29.5f, 15.5f, 0.5f, 1, 0xFFEC0000}});
    const uint32_t half = Get(0, 3, 15), whole = Get(0, 4, 15);
    EXPECT_EQ(Channel(half, 3), 128);
    EXPECT_NEAR(Channel(half, 2), 34, 0.5);
    EXPECT_EQ(Channel(whole, 3), 255);
    EXPECT_NEAR(Channel(whole, 2), 40, 0.5);
}

TEST_F(SoftAAPolygonTest, ASliverBetweenTheSamplesIsDrawnAsOneSmoothPoint) {
    // Above the line y = x + 1/8 by less than 1/8: every sample (odd 1/8s
    // in x and y) lies at least 1/8 from that line, none inside; the doubled
    // area is 3. One smooth point of the first vertex's colour is drawn at
    // the centroid (18, 18.17).
    Triangle({{{2.0, 2.125}, {26.0, 26.125}, {26.0, 26.25}}}, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF);
    int written = 0;
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 32; ++i) {
            const uint32_t p = Get(0, i, j);
            if (!p) continue;
            ++written;
            EXPECT_TRUE(i >= 17 && i <= 18 && j >= 17 && j <= 18) << i << "," << j;
            EXPECT_EQ(p & 0x00FFFFFF, 0x00FF0000u) << i << "," << j;
            EXPECT_LT(Channel(p, 3), 255);
        }
    EXPECT_GE(written, 2);
}

TEST_F(SoftAAPolygonTest, CoordinatesCloserThanAnEighthSnapTogether) {
    Triangle({{{2.01, 2.01}, {20.02, 2.05}, {20.05, 2.1}}});  // all rows at 2: zero area after snapping
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 32; ++i) EXPECT_EQ(Get(0, i, j), 0u) << i << "," << j;
}

}  // namespace
}  // namespace nivra_test
