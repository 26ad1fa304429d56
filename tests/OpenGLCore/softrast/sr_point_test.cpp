// Points through the software device: the pixel of a size-1 point, the
// squares of wide points, smooth points by their 16-sample coverage, the
// colour sum and fog, textured points, and points at or beyond the edges.
#include "tests/OpenGLCore/softrast/sr_raster_fixture.h"

namespace nivra_test {
namespace {

class SoftPointTest : public SoftRasterTest {
public:
    void Point(float x, float y, uint32_t color = 0xFFFF0000, RasterExtras e = {}, RasterVertex extra = {0, 0}) {
        extra.x = x, extra.y = y, extra.color = color;
        DrawVertices(GL_POINTS, {extra}, e);
    }
    // The written pixels as "x,y" in row order.
    std::vector<std::string> Written() {
        std::vector<std::string> w;
        for (int y = 0; y < drawable.d.height; ++y)
            for (int x = 0; x < drawable.d.width; ++x)
                if (Get(0, x, y)) w.push_back(std::to_string(x) + "," + std::to_string(y));
        return w;
    }
    static std::vector<std::string> Square(int x0, int x1, int y0, int y1) {
        std::vector<std::string> w;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) w.push_back(std::to_string(x) + "," + std::to_string(y));
        return w;
    }
};

TEST_F(SoftPointTest, PixelsOfAliasedPointsBySize) {
    struct Case {
        float size;
        int x0, x1, y0, y1;
    } cases[] = {
        {1.0f, 10, 10, 3, 3},  // (trunc(10.7), trunc(3.2))
        {2.4f, 9, 10, 2, 3},   // n = trunc(2.9) = 2, even: from (trunc(x) - 1, trunc(y) - 1)
        {3.0f, 9, 11, 1, 3},   // odd: from (trunc(10.2) - 1, trunc(2.7) - 1)
    };
    for (const Case& c : cases) {
        Fill(0, 0);
        point_size(c.size);
        Point(10.7f, 3.2f);
        EXPECT_EQ(Written(), Square(c.x0, c.x1, c.y0, c.y1)) << c.size;
    }
}

TEST_F(SoftPointTest, ASmoothPointOnAPixelCornerSpreadsOverFourPixels) {
    enable(GL_POINT_SMOOTH);
    Point(10.0f, 3.0f);
    // Of each pixel's 16 samples at 1/8, 3/8, 5/8, 7/8 from its corner, the
    // three nearest the point's centre lie within radius 1/2: 3/16, alpha
    // 255 x 3/16 = 47.8, stored 48.
    EXPECT_EQ(Written(), Square(9, 10, 2, 3));
    for (int y : {2, 3})
        for (int x : {9, 10}) {
            EXPECT_EQ(Channel(Get(0, x, y), 3), 48) << x << "," << y;
            EXPECT_EQ(Channel(Get(0, x, y), 2), 255) << x << "," << y;
        }
}

TEST_F(SoftPointTest, PointsStayInsideTheClipRectangle) {
    point_size(5.0f);
    Point(1.2f, 1.3f);  // rows and columns -2 .. 2: only 0 .. 2 exist
    EXPECT_EQ(Written(), Square(0, 2, 0, 2));
    Fill(0, 0);
    point_size(1.0e6f);  // a huge point costs the clip rectangle, not its square
    Point(8.0f, 8.0f);
    EXPECT_EQ(Written().size(), 256u);
    Fill(0, 0);
    point_size(1.0f);
    enable(GL_SCISSOR_TEST);
    scissor(4, 0, 8, 16);
    Revalidate();
    Point(1.5f, 8.5f);
    EXPECT_TRUE(Written().empty());
}

TEST_F(SoftPointTest, TheColourSumIsLimitedToTheChannelMaximum) {
    light_model(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    RasterVertex v{0, 0};
    v.specular = 0xFFC80000;  // red 200 on a primary red of 100
    Point(5.5f, 5.5f, 0xFF640000, RasterExtras{true, false, false}, v);
    EXPECT_EQ(Channel(Get(0, 5, 5), 2), 255);
}

TEST_F(SoftPointTest, FogReachesAliasedPointsButNotSmoothOnes) {
    enable(GL_FOG);
    const float green[4] = {0, 1, 0, 1};
    fog_color(green);
    RasterVertex v{0, 0};
    v.fog = 0.25f;  // a quarter of the colour, three quarters fog
    Point(3.5f, 3.5f, 0xFFFF0000, RasterExtras{false, true, false}, v);
    EXPECT_EQ(Get(0, 3, 3), 0xFF40BF00u);  // red 63.75, green 191.25
    enable(GL_POINT_SMOOTH);
    point_size(2.0f);
    Point(8.0f, 8.0f, 0xFFFF0000, RasterExtras{false, true, false}, v);
    EXPECT_EQ(Get(0, 7, 7) & 0x00FFFFFF, 0x00FF0000u);
}

TEST_F(SoftPointTest, TexturedPointsSampleAtSOverQ) {
    Texture(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
    RasterVertex v{0, 0};
    v.s = 1.5f, v.t = 0.5f, v.q = 2.0f;  // (0.75, 0.25): texel (1, 0), green
    Point(6.5f, 6.5f, 0xFFFFFFFF, RasterExtras{false, false, true}, v);
    EXPECT_EQ(Get(0, 6, 6), 0xFF00FF00u);
    EXPECT_EQ(s()->pointFn, &__glSoftDrawPointTex);
}

}  // namespace
}  // namespace nivra_test
