// Filled triangles through the software device, against scenes worked out
// here. The rasterizer samples pixel (i, j) at the window point (i + 1,
// j + 1) of the coordinates the batch carries (GL's pixel-centre rule with
// the half pixel the vertex processing adds): a pixel is drawn when that
// point lies inside, on a left or top edge it is not.
#include <algorithm>
#include <array>
#include <cmath>

#include "tests/OpenGLCore/softrast/sr_raster_fixture.h"

namespace nivra_test {
namespace {

using Poly = std::vector<std::array<double, 2>>;

// Whether (px, py) is strictly inside the convex polygon, and how close it
// comes to an edge.
bool Inside(const Poly& p, double px, double py, double* nearest = nullptr) {
    int pos = 0, neg = 0;
    double best = 1e9;
    for (size_t k = 0; k < p.size(); ++k) {
        const auto& a = p[k];
        const auto& b = p[(k + 1) % p.size()];
        const double ex = b[0] - a[0], ey = b[1] - a[1];
        const double cross = ex * (py - a[1]) - ey * (px - a[0]);
        best = std::min(best, std::fabs(cross) / std::hypot(ex, ey));
        (cross > 0 ? pos : neg)++;
    }
    if (nearest) *nearest = best;
    return pos == 0 || neg == 0;
}

// The expected image of a polygon filled by the sample rule; fails when a
// sample lies so near an edge that the case would test rounding instead.
std::vector<std::string> Expected(const Poly& p, int w, int h) {
    std::vector<std::string> rows(size_t(h), std::string(size_t(w), '.'));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            double d = 0;
            if (Inside(p, i + 1.0, j + 1.0, &d)) rows[size_t(j)][size_t(i)] = 'X';
            EXPECT_GT(d, 1e-4) << "sample (" << i + 1 << ", " << j + 1 << ") lies on an edge";
        }
    return rows;
}

std::vector<RasterVertex> Vertices(const Poly& p, uint32_t color = 0xFFFF0000) {
    std::vector<RasterVertex> v;
    for (const auto& q : p) v.push_back({float(q[0]), float(q[1]), 0.5f, 1.0f, color});
    return v;
}

class SoftTriangleFillTest : public SoftRasterTest {};

TEST_F(SoftTriangleFillTest, ScenesByTheSampleRule) {
    struct Case {
        const char* what;
        Poly tri;
        std::vector<std::string> image;
    } cases[] = {
        // Rows trunc(0.2) = 0 to trunc(3.7) - 1 = 2 are visited; row j ends
        // where x + (j + 1) reaches 3.9: pixels 0-1 on row 0, 0 on row 1,
        // none on row 2 (its sample point (1, 3) lies beyond x + y = 3.9).
        {"the worked example", {{0.2, 0.2}, {3.7, 0.2}, {0.2, 3.7}}, {"XX..", "X...", "....", "...."}},
        // Flat top: both edges start at row 1; row j spans 1 + j/2 < i + 1 <= 7 - j/2.
        {"flat top",
         {{1, 1}, {7, 1}, {4, 7}},
         {"........", ".XXXXX..", "..XXXX..", "..XXX...", "...XX...", "...X....", "........", "........"}},
        // Flat bottom: 4 - j/2 < i + 1 <= 4 + j/2.
        {"flat bottom",
         {{4, 1}, {1, 7}, {7, 7}},
         {"........", "...X....", "...XX...", "..XXX...", "..XXXX..", ".XXXXX..", ".XXXXXX.", "........"}},
        // A square from (1, 1) to (3, 3) as two triangles: x = 1 is a left
        // edge (pixel 0's sample (1, y) is outside), x = 3 a right edge
        // (pixel 2's sample (3, y) is inside), the same for the rows; the
        // diagonal goes to one triangle or the other.
        {"samples on the edges", {{1, 1}, {3, 1}, {3, 3}, {1, 1}, {3, 3}, {1, 3}}, {"....", ".XX.", ".XX.", "...."}},
    };
    for (const Case& c : cases) {
        Fill(0, 0);
        DrawVertices(GL_TRIANGLES, Vertices(c.tri));
        SCOPED_TRACE(c.what);
        ExpectImage(c.image, &Written);
    }
}

TEST_F(SoftTriangleFillTest, EdgeStartsAndSlopeSteps) {
    struct Case {
        float x, slope;
        int32_t x0, frac, step, carry, fracStep;
    } cases[] = {
        {-0.000004f, 0.0f, 0, 0, 0, 1, 0},      // rounded to 1/100000: a start a hair below 0 is 0
        {2.000004f, 0.0f, 2, 0, 0, 1, 0},
        {1.25f, -1.0f, 1, 1 << 29, -1, -2, 0},  // exactly -1: no fraction step
        {0.0f, 0.5f, 0, 0, 0, 1, 1 << 30},
        {3.5f, -0.25f, 3, 1 << 30, 0, -1, -(1 << 29)},
    };
    for (const Case& c : cases) {
        SoftEdge e{};
        __glSoftSetRightEdge(&e, c.x, c.slope);
        EXPECT_EQ(e.x, c.x0) << c.x;
        EXPECT_EQ(e.frac, c.frac) << c.x;
        EXPECT_EQ(e.step, c.step) << c.slope;
        EXPECT_EQ(e.carryStep, c.carry) << c.slope;
        EXPECT_EQ(e.fracStep, c.fracStep) << c.slope;
    }
}

TEST_F(SoftTriangleFillTest, TheResultDoesNotDependOnTheVertexOrder) {
    const Poly tri = {{2.3, 1.4}, {13.8, 6.1}, {5.2, 13.7}};
    const std::vector<std::string> want = Expected(tri, 16, 16);
    std::array<int, 3> order = {0, 1, 2};
    do {
        Fill(0, 0);
        DrawVertices(GL_TRIANGLES, Vertices({tri[size_t(order[0])], tri[size_t(order[1])], tri[size_t(order[2])]}));
        SCOPED_TRACE(std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
        ExpectImage(want, &Written);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(SoftTriangleFillTest, AZeroAreaTriangleDrawsNothing) {
    DrawVertices(GL_TRIANGLES, Vertices({{1.5, 1.5}, {9.5, 9.5}, {5.5, 5.5}}));
    ExpectImage(std::vector<std::string>(16, std::string(16, '.')), &Written);
}

// A buffer the back end cannot map is not drawn into (nor is address 0).
TEST_F(SoftTriangleFillTest, NothingIsDrawnWhenTheBufferCannotBeMapped) {
    ctx()->hooks.slot[kHookMapBuffer] = [](GlContext*, uintptr_t, uintptr_t address, uintptr_t, uintptr_t) -> uint64_t {
        *reinterpret_cast<uint8_t**>(address) = nullptr;
        return 0;
    };
    DrawVertices(GL_TRIANGLES, Vertices({{1.5, 1.5}, {9.5, 1.5}, {1.5, 9.5}}));
    ctx()->hooks.slot[kHookMapBuffer] = &SoftDeviceTest::Map;
    Revalidate();
    DrawVertices(GL_TRIANGLES, Vertices({{1.5, 1.5}, {9.5, 1.5}, {1.5, 9.5}}));  // and the next draw is whole
    EXPECT_NE(Get(0, 2, 2), 0u);
}

// Every pixel of a union is written exactly once: the stencil buffer counts
// the writes (GL_INCR on every fragment).
class SoftCoverOnceTest : public SoftRasterTest {
public:
    void SetUp() override {
        SoftRasterTest::SetUp();
        Fill(6, 0x00FFFFFF);
        enable(GL_STENCIL_TEST);
        stencil_func(GL_ALWAYS, 0, 0xFF);
        stencil_op(GL_KEEP, GL_KEEP, GL_INCR);
    }
    std::vector<std::string> Counts() {
        return Image([](uint32_t w) { return char('0' + (w >> 24)); }, 6);
    }
    static std::vector<std::string> AsCounts(std::vector<std::string> rows) {
        for (std::string& r : rows)
            for (char& c : r) c = c == 'X' ? '1' : '0';
        return rows;
    }
};

TEST_F(SoftCoverOnceTest, TwoTrianglesSharingAnEdgeCoverTheirUnionOnce) {
    const Poly quad = {{1.3, 0.7}, {13.6, 2.2}, {11.4, 14.9}, {2.1, 12.2}};
    const std::vector<std::string> want = AsCounts(Expected(quad, 16, 16));
    // Split along either diagonal, each triangle with its own winding.
    const int splits[2][6] = {{0, 1, 2, 0, 2, 3}, {1, 2, 3, 3, 0, 1}};
    for (const auto& sp : splits) {
        Fill(6, 0x00FFFFFF);
        std::vector<RasterVertex> v;
        for (int k : sp) v.push_back(Vertices({quad[size_t(k)]})[0]);
        DrawVertices(GL_TRIANGLES, v);
        const std::vector<std::string> got = Counts();
        EXPECT_EQ(got, want) << "expected\n" << Rows(want) << "counted\n" << Rows(got);
    }
}

TEST_F(SoftCoverOnceTest, AFanAroundACentreCoversItsDiscOnce) {
    const double cx = 8.37, cy = 8.61, r = 6.3;
    Poly ring;
    for (int k = 0; k < 12; ++k) {
        const double a = (7.0 + 30.0 * k) * 3.14159265358979 / 180.0;
        ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    std::vector<RasterVertex> fan = Vertices({{cx, cy}});
    for (int k = 0; k <= 12; ++k) fan.push_back(Vertices({ring[size_t(k % 12)]})[0]);
    DrawVertices(GL_TRIANGLE_FAN, fan);
    const std::vector<std::string> want = AsCounts(Expected(ring, 16, 16)), got = Counts();
    EXPECT_EQ(got, want) << "expected\n" << Rows(want) << "counted\n" << Rows(got);
}

// Interpolated values at chosen pixels against the plane through the three
// vertices, evaluated at the pixel's sample point.
struct Plane {
    double a, b, c;  // v = a x + b y + c
    static Plane Through(const Poly& p, const double* v) {
        const double x1 = p[1][0] - p[0][0], y1 = p[1][1] - p[0][1], x2 = p[2][0] - p[0][0], y2 = p[2][1] - p[0][1];
        const double d1 = v[1] - v[0], d2 = v[2] - v[0], det = x1 * y2 - x2 * y1;
        const double a = (d1 * y2 - d2 * y1) / det, b = (x1 * d2 - x2 * d1) / det;
        return {a, b, v[0] - a * p[0][0] - b * p[0][1]};
    }
    double At(double x, double y) const { return a * x + b * y + c; }
};

TEST_F(SoftTriangleFillTest, SmoothColoursFollowTheirPlanes) {
    const Poly tri = {{1.4, 1.2}, {14.7, 3.3}, {4.1, 14.6}};
    std::vector<RasterVertex> v = Vertices(tri);
    v[0].color = 0xFFFF0000, v[1].color = 0xFF00FF00, v[2].color = 0xFF0000FF;
    DrawVertices(GL_TRIANGLES, v);
    const double red[3] = {255, 0, 0}, green[3] = {0, 255, 0}, blue[3] = {0, 0, 255};
    const Plane pr = Plane::Through(tri, red), pg = Plane::Through(tri, green), pb = Plane::Through(tri, blue);
    int checked = 0;
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i) {
            if (!Inside(tri, i + 1.0, j + 1.0)) continue;
            const uint32_t p = Get(0, i, j);
            const double x = i + 1.0, y = j + 1.0;
            EXPECT_NEAR(Channel(p, 2), pr.At(x, y), 1.0) << i << "," << j;
            EXPECT_NEAR(Channel(p, 1), pg.At(x, y), 1.0) << i << "," << j;
            EXPECT_NEAR(Channel(p, 0), pb.At(x, y), 1.0) << i << "," << j;
            ++checked;
        }
    EXPECT_GT(checked, 40);
}

TEST_F(SoftTriangleFillTest, FlatShadingTakesTheProvokingVertexColour) {
    shade_model(GL_FLAT);
    const Poly tri = {{1.4, 1.2}, {14.7, 3.3}, {4.1, 14.6}};
    std::vector<RasterVertex> v = Vertices(tri);
    v[0].color = 0xFFFF0000, v[1].color = 0xFF00FF00, v[2].color = 0xFF0000FF;  // GL_TRIANGLES: the third
    DrawVertices(GL_TRIANGLES, v);
    std::vector<std::string> want = Expected(tri, 16, 16);
    for (std::string& r : want) std::replace(r.begin(), r.end(), 'X', 'B');
    ExpectImage(want, [](uint32_t p) { return p == 0xFF0000FF ? 'B' : p ? '?' : '.'; });
}

// s across an 8-texel row whose texel k has red 32 k: the texel a pixel
// shows is floor(8 s) at its sample point, s interpolated in perspective
// (s / w and 1 / w linear in the window).
TEST_F(SoftTriangleFillTest, TextureCoordinatesWithPerspective) {
    std::vector<uint8_t> row;
    for (int k = 0; k < 8; ++k) row.insert(row.end(), {uint8_t(32 * k), 0, 0, 255});
    Texture(8, 1, row);
    const Poly tri = {{1.2, 1.1}, {15.3, 2.4}, {2.6, 15.2}};
    struct Case {
        const char* what;
        float rhw[3];
    } cases[] = {{"affine", {1, 1, 1}}, {"perspective", {1.0f, 0.25f, 0.5f}}};
    const double s[3] = {0.02, 0.97, 0.4};
    for (const Case& c : cases) {
        Fill(0, 0);
        std::vector<RasterVertex> v = Vertices(tri);
        for (int k = 0; k < 3; ++k) v[size_t(k)].rhw = c.rhw[k], v[size_t(k)].s = float(s[k]);
        DrawVertices(GL_TRIANGLES, v, RasterExtras{false, false, true});
        const double sw[3] = {s[0] * c.rhw[0], s[1] * c.rhw[1], s[2] * c.rhw[2]};
        const double w[3] = {c.rhw[0], c.rhw[1], c.rhw[2]};
        const Plane ps = Plane::Through(tri, sw), pw = Plane::Through(tri, w);
        int checked = 0;
        for (int j = 0; j < 16; ++j)
            for (int i = 0; i < 16; ++i) {
                if (!Inside(tri, i + 1.0, j + 1.0)) continue;
                const double at = 8 * ps.At(i + 1.0, j + 1.0) / pw.At(i + 1.0, j + 1.0);
                const int lo = int(std::floor(at - 0.02)), hi = int(std::floor(at + 0.02));
                const int texel = Channel(Get(0, i, j), 2) / 32;
                EXPECT_TRUE(texel == lo || texel == hi) << c.what << " " << i << "," << j << ": s x 8 = " << at;
                ++checked;
            }
        EXPECT_GT(checked, 40) << c.what;
    }
}

TEST_F(SoftTriangleFillTest, DepthTestedOverlapKeepsTheNearerWhateverTheOrder) {
    enable(GL_DEPTH_TEST);
    std::vector<RasterVertex> near = Vertices({{1.5, 1.5}, {11.5, 1.5}, {1.5, 11.5}}, 0xFFFF0000);
    std::vector<RasterVertex> far = Vertices({{4.5, 4.5}, {14.5, 4.5}, {14.5, 14.5}}, 0xFF00FF00);
    for (auto& v : near) v.z = 0.25f;
    for (auto& v : far) v.z = 0.75f;
    auto key = [](uint32_t p) { return p == 0xFFFF0000 ? 'R' : p == 0xFF00FF00 ? 'G' : p ? '?' : '.'; };
    std::vector<std::string> images[2];
    for (int order = 0; order < 2; ++order) {
        Fill(0, 0);
        Fill(6, 0x00FFFFFF);
        DrawVertices(GL_TRIANGLES, order ? far : near);
        DrawVertices(GL_TRIANGLES, order ? near : far);
        images[order] = Image(key);
    }
    EXPECT_EQ(images[0], images[1]) << Rows(images[0]) << "against\n" << Rows(images[1]);
    // Pixel (6, 4) (sample (7, 5)) lies in both: the nearer red wins; pixel
    // (13, 8) (sample (14, 9)) only in the far one.
    EXPECT_EQ(images[1][4][6], 'R');
    EXPECT_EQ(images[1][8][13], 'G');
}

// A quad over the whole 16 x 12 drawable with only pattern row 0 set
// (every other column): GL's row 0 is the bottom row, buffer row 11 of a
// bottom-up drawable and row 0 of a top-down one.
class SoftStippleTest : public SoftRasterTest {
public:
    SoftStippleTest() : SoftRasterTest(RasterOptions(16, 12)) {}
};

TEST_F(SoftStippleTest, PolygonStippleRowsFollowTheDrawableOrientation) {
    uint8_t pattern[128] = {0xAA, 0xAA, 0xAA, 0xAA};
    polygon_stipple(pattern);
    enable(GL_POLYGON_STIPPLE);
    const std::vector<RasterVertex> quad =
        Vertices({{0.5, 0.5}, {16.5, 0.5}, {16.5, 12.5}, {0.5, 0.5}, {16.5, 12.5}, {0.5, 12.5}});
    const std::string on = "X.X.X.X.X.X.X.X.", off(16, '.');
    for (int bottom_up = 1; bottom_up >= 0; --bottom_up) {
        drawable.d.bottom_up = bottom_up;
        Fill(0, 0);
        DrawVertices(GL_TRIANGLES, quad);
        std::vector<std::string> want(12, off);
        want[bottom_up ? 11 : 0] = on;
        SCOPED_TRACE(bottom_up ? "bottom-up" : "top-down");
        ExpectImage(want, &Written);
    }
    drawable.d.bottom_up = 1;
}

}  // namespace
}  // namespace nivra_test
