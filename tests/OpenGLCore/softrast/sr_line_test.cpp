// Lines through the software device: the walk's set-up, the pixels of thin,
// stippled, wide and antialiased lines and strips, depth along a line,
// drawing to both buffers, and lines at the drawable's edges.
#include <array>
#include <cmath>

#include "tests/OpenGLCore/softrast/sr_raster_fixture.h"

namespace nivra_test {
namespace {

class SoftLineTest : public SoftRasterTest {
public:
    using SoftRasterTest::SoftRasterTest;
    void Line(uint32_t mode, std::vector<std::array<float, 2>> points, uint32_t color = 0xFFFF0000) {
        std::vector<RasterVertex> v;
        for (const auto& p : points) v.push_back({p[0], p[1], 0.5f, 1.0f, color});
        DrawVertices(mode, v);
    }
    std::string Row(int y) { return Image(&Written, 0, 0, y, -1, 1)[0]; }
};

TEST_F(SoftLineTest, SetUpOfTheWalk) {
    struct Case {
        const char* what;
        float x0, y0, x1, y1;
        int yMajor, start, count;
        float offset;
    } cases[] = {
        // rnd(0.25) = 0, rnd(4.25) = 4: xs = -1 + [0 + 0.25 > 0.5] = -1, xe = 3.
        {"the worked example", 0.25f, 0, 4.25f, 0, 0, -1, 4, -0.25f},
        {"a half rounds to even (0)", 0.5f, 3, 6.5f, 3, 0, -1, 6, -0.5f},
        {"a half rounds to even (2)", 1.5f, 3, 6.0f, 3, 0, 1, 4, 0.5f},
        {"right to left", 6.25f, 3, 1.25f, 3, 0, 5, 5, 0.25f},
        {"45 degrees is y-major", 1, 1, 5, 5, 1, 0, 4, 0.0f},
        {"zero length", 3, 3, 3, 3, 0, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SoftVertex a{}, b{};
        a.x = c.x0, a.y = c.y0, b.x = c.x1, b.y = c.y1;
        __glSoftLineSetup(ctx(), &a, &b);
        const SoftLineWalk& w = s()->work.lineWalk;
        EXPECT_EQ(w.count, c.count) << c.what;
        if (!c.count) continue;
        EXPECT_EQ(w.yMajor, c.yMajor) << c.what;
        EXPECT_EQ(c.yMajor ? w.y : w.x, c.start) << c.what;
        EXPECT_FLOAT_EQ(w.offset, c.offset) << c.what;
    }
}

TEST_F(SoftLineTest, TheWorkedExampleDrawsFromXMinusOneAndNothingOutside) {
    // At y = 3 the line lies in row trunc(3 - 0.5) = 2; its first pixel,
    // x = -1, is outside the drawable and is not written.
    Line(GL_LINES, {{0.25f, 3}, {4.25f, 3}});
    EXPECT_EQ(Row(2), "XXX.............");
    for (int y : {0, 1, 3, 4}) EXPECT_EQ(Row(y), std::string(16, '.')) << y;
}

TEST_F(SoftLineTest, OnePixelPerStepOfTheMajorAxis) {
    struct Case {
        float x0, y0, x1, y1;
    } cases[] = {{1.5f, 1.7f, 14.2f, 6.1f}, {2.3f, 14.6f, 6.9f, 0.8f}, {13.7f, 9.2f, 0.6f, 12.9f}};
    for (const Case& c : cases) {
        Fill(0, 0);
        Line(GL_LINES, {{c.x0, c.y0}, {c.x1, c.y1}});
        const bool xMajor = std::fabs(c.x1 - c.x0) > std::fabs(c.y1 - c.y0);
        int total = 0, lines = 0;
        for (int a = 0; a < 16; ++a) {
            int n = 0;
            for (int b = 0; b < 16; ++b) n += Get(0, xMajor ? a : b, xMajor ? b : a) ? 1 : 0;
            EXPECT_LE(n, 1) << "column or row " << a << " of " << c.x0 << "," << c.y0;
            total += n, lines += n ? 1 : 0;
        }
        SoftVertex p{}, q{};
        p.x = c.x0, p.y = c.y0, q.x = c.x1, q.y = c.y1;
        __glSoftLineSetup(ctx(), &p, &q);
        EXPECT_EQ(total, s()->work.lineWalk.count);
        EXPECT_GE(total, int(std::fabs(xMajor ? c.x1 - c.x0 : c.y1 - c.y0)));
    }
}

TEST_F(SoftLineTest, AStripWritesItsSharedVerticesOnce) {
    enable(GL_BLEND);
    blend_func(GL_ONE, GL_ONE);
    Line(GL_LINE_STRIP, {{1.5f, 2.5f}, {9.5f, 4.2f}, {12.3f, 13.7f}, {3.1f, 9.4f}}, 0xFF400000);
    int written = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint32_t p = Get(0, x, y);
            if (!p) continue;
            ++written;
            EXPECT_EQ(Channel(p, 2), 0x40) << x << "," << y << " written twice";
        }
    EXPECT_GT(written, 25);
}

TEST_F(SoftLineTest, StippleContinuesAlongAStripAndRestartsForANewOne) {
    enable(GL_LINE_STIPPLE);
    line_stipple(1, 0x0F0F);
    // Segments of 5 and 8 pixels (0-4, 5-12); pattern bit k for pixel k of
    // the strip: 0-3 on, 4-7 off, 8-11 on, 12 off.
    Line(GL_LINE_STRIP, {{1, 3}, {6, 3}, {14, 3}});
    Line(GL_LINE_STRIP, {{1, 7}, {6, 7}, {14, 7}});  // a new strip starts at bit 0 again
    Line(GL_LINES, {{1, 10}, {6, 10}, {6, 10}, {14, 10}});  // every independent line restarts
    EXPECT_EQ(Row(2), "XXXX....XXXX....");
    EXPECT_EQ(Row(6), "XXXX....XXXX....");
    EXPECT_EQ(Row(9), "XXXX.XXXX.......");
}

TEST_F(SoftLineTest, AWideLineIsThreePassesWithOneStippleMask) {
    line_width(3);
    // Width 3 around y = 5: rows trunc(5 - 1.5) = 3 to 5; pixels 1-10.
    Line(GL_LINES, {{2, 5}, {12, 5}});
    ExpectImage({"................", ".XXXXXXXXXX.....", ".XXXXXXXXXX.....", ".XXXXXXXXXX.....", "................"},
                &Written, 0, 0, 2);
    Fill(0, 0);
    enable(GL_LINE_STIPPLE);
    line_stipple(1, 0x0F0F);
    Line(GL_LINES, {{2, 5}, {12, 5}});
    ExpectImage({".XXXX....XX.....", ".XXXX....XX.....", ".XXXX....XX....."}, &Written, 0, 0, 3);
}

class SoftLineAlphaTest : public SoftLineTest {};

TEST_F(SoftLineAlphaTest, AntialiasedCoverageDropsZeroCoveragePixels) {
    enable(GL_LINE_SMOOTH);
    // Width 1 from (2.5, 5.5) to (10.5, 5.5): the pixel squares of row 5
    // lie wholly inside the line's rectangle y 5..6 and those of row 4
    // touch it only along their edge: row 4 is not written at all (its
    // coverage is 0), row 5 is, pixels 2 and 10 half covered.
    Line(GL_LINES, {{2.5f, 5.5f}, {10.5f, 5.5f}});
    auto alpha = [](uint32_t p) {
        const int a = Channel(p, 3);
        return !p ? '.' : a == 255 ? 'F' : a == 128 ? 'H' : '?';
    };
    ExpectImage({"................", "..HFFFFFFFH.....", "................"}, alpha, 0, 0, 4);
    EXPECT_EQ(Channel(Get(0, 5, 5), 2), 255);  // colour unscaled: only alpha carries coverage
}

TEST_F(SoftLineTest, DepthAlongALineAgainstAPlane) {
    enable(GL_DEPTH_TEST);
    Fill(6, 0x007FFFFF);  // stored depth one half
    std::vector<RasterVertex> v = {{1, 3, 0.1f, 1, 0xFFFF0000}, {15, 3, 0.9f, 1, 0xFFFF0000}};
    DrawVertices(GL_LINES, v);
    // Pixel k (0 .. 13) sits at x = k + 1: depth 0.1 + 0.8 k / 14 is below
    // one half up to k = 6 (0.457) and above it from k = 7 (0.5).
    const std::string row = Row(2);
    EXPECT_EQ(row.substr(0, 7), "XXXXXXX");
    EXPECT_EQ(row.substr(8), std::string(8, '.'));
}

// Drawing to both buffers blends each against its own contents.
class SoftBothBuffersTest : public SoftLineTest {
public:
    static MemoryDrawable::Options Double() {
        MemoryDrawable::Options o = RasterOptions();
        o.double_buffered = true;
        return o;
    }
    SoftBothBuffersTest() : SoftLineTest(Double()) {}
};

TEST_F(SoftBothBuffersTest, LinesAndTrianglesBlendIntoFrontAndBackEach) {
    draw_buffer(GL_FRONT_AND_BACK);
    enable(GL_BLEND);
    blend_func(GL_ONE, GL_ONE);
    Revalidate();
    Fill(0, 0xFF100000);
    Fill(2, 0xFF200000);
    Line(GL_LINES, {{1, 3}, {9, 3}}, 0xFF400000);
    DrawVertices(GL_TRIANGLES, {{2, 8, 0.5f, 1, 0xFF400000}, {12, 8, 0.5f, 1, 0xFF400000}, {2, 14, 0.5f, 1, 0xFF400000}});
    for (auto [x, y] : {std::pair{3, 2}, std::pair{4, 9}}) {
        EXPECT_EQ(Channel(Get(0, x, y), 2), 0x50) << x << "," << y;
        EXPECT_EQ(Channel(Get(2, x, y), 2), 0x60) << x << "," << y;
    }
    EXPECT_EQ(Channel(Get(0, 14, 14), 2), 0x10);
}

// Wide and antialiased lines along every edge of a drawable whose
// viewport is the drawable: nothing outside it is written (the fixture
// checks the guard zones and the row padding after every case).
TEST_F(SoftLineTest, WideAndAntialiasedLinesAtTheDrawablesEdges) {
    const std::vector<std::vector<std::array<float, 2>>> edges = {
        {{0.2f, 0.2f}, {15.9f, 0.2f}}, {{0.2f, 15.9f}, {15.9f, 15.9f}}, {{0.2f, 0.3f}, {0.2f, 15.8f}},
        {{15.9f, 0.3f}, {15.9f, 15.8f}}, {{0.1f, 0.1f}, {16.0f, 16.0f}}};
    for (bool smooth : {false, true}) {
        if (smooth) enable(GL_LINE_SMOOTH);
        line_width(5);
        for (const auto& e : edges) Line(GL_LINES, e);
        EXPECT_NE(Get(0, 0, 0), 0u) << smooth;
        EXPECT_NE(Get(0, 15, 8), 0u) << smooth;
    }
}

// GL limits a line width to the implementation's range: a width of 10^9
// draws as the largest width, in as many passes, not in 10^9 of them.
TEST_F(SoftLineTest, AHugeWidthIsTheLargestTheImplementationDraws) {
    const float top = ctx()->impl.line_width_max;
    ASSERT_GT(top, 1.0f);
    for (bool smooth : {false, true}) {
        if (smooth) enable(GL_LINE_SMOOTH);
        std::vector<std::string> images[2];
        for (int k = 0; k < 2; ++k) {
            Fill(0, 0);
            line_width(k ? 1.0e9f : top);
            Line(GL_LINES, {{2.5f, 8.5f}, {9.5f, 8.5f}});
            images[k] = Image(&Written);
        }
        EXPECT_EQ(images[0], images[1]) << smooth;
    }
}

class SoftWideDrawableTest : public SoftLineTest {
public:
    SoftWideDrawableTest() : SoftLineTest(RasterOptions(2050, 4)) {}
};

TEST_F(SoftWideDrawableTest, AnAntialiasedLineOf2049PixelsIsDrawnWhole) {
    enable(GL_LINE_SMOOTH);
    // 2048 pixels long from x 0.75 (X 0.25 .. 2048.25): ceil(2048) + 1 =
    // 2049 pixels a run, one more than a span holds, the first and the last
    // partly covered. The run is split; none of its pixels is lost.
    Line(GL_LINES, {{0.75f, 2.5f}, {2048.75f, 2.5f}});
    int written = 0;
    for (int x = 0; x < 2050; ++x) written += Get(0, x, 2) ? 1 : 0;
    EXPECT_EQ(written, 2049);
    EXPECT_NE(Get(0, 2048, 2), 0u);
    EXPECT_EQ(Get(0, 2049, 2), 0u);
}

}  // namespace
}  // namespace nivra_test
