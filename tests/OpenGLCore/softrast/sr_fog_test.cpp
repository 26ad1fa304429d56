// Fog: a pixel-path fragment fogged from its fog distance by GL's three
// equations, and the per-vertex fog of lines and triangles reaching the
// fragments through the interpolated colours.
#include <cmath>

#include "OpenGLCore/softrast/sr_fog.h"
#include "tests/OpenGLCore/softrast/sr_raster_fixture.h"

namespace nivra_test {
namespace {

class SoftFogTest : public SoftRasterTest {
public:
    using SoftRasterTest::SoftRasterTest;
    void SetFog(GLenum mode, float density, float start, float end) {
        fog_i(GL_FOG_MODE, GLint(mode));
        fog_f(GL_FOG_DENSITY, density);
        fog_f(GL_FOG_START, start);
        fog_f(GL_FOG_END, end);
        const float blue[4] = {0, 0, 1, 1};
        fog_color(blue);
    }
    // A red fragment (buffer units) fogged at distance c.
    SoftFragment Fogged(float c) {
        SoftFragment f{1, 1, 0, {255, 0, 0, 128}};
        __glSoftFogFragment(ctx(), &f, c);
        return f;
    }
};

TEST_F(SoftFogTest, FragmentsByTheThreeEquations) {
    struct Case {
        const char* what;
        GLenum mode;
        float density, start, end, c;
        double f;  // GL's factor, worked out here
    } cases[] = {
        {"linear inside", GL_LINEAR, 1, 2, 10, 4, (10 - 4) / 8.0},
        {"linear, a negative distance fogs like a positive one", GL_LINEAR, 1, 2, 10, -4, (10 - 4) / 8.0},
        {"linear beyond the end: pure fog colour", GL_LINEAR, 1, 2, 10, 12, 0},
        {"linear before the start: unchanged", GL_LINEAR, 1, 2, 10, 1, 1},
        {"exp", GL_EXP, 0.3f, 0, 0, 2.5f, std::exp(-0.3 * 2.5)},
        {"exp2", GL_EXP2, 0.3f, 0, 0, 2.5f, std::exp(-(0.3 * 2.5) * (0.3 * 2.5))},
        {"exp of a negative distance", GL_EXP, 0.3f, 0, 0, -5, std::exp(-0.3 * 5)},
        // With start equal to end the factor is a step, never a division by zero.
        {"linear, start = end, before", GL_LINEAR, 1, 5, 5, 4, 1},
        {"linear, start = end, at", GL_LINEAR, 1, 5, 5, 5, 1},
        {"linear, start = end, beyond", GL_LINEAR, 1, 5, 5, 6, 0},
    };
    for (const Case& c : cases) {
        SetFog(c.mode, c.density, c.start, c.end);
        Revalidate();
        const SoftFragment f = Fogged(c.c);
        EXPECT_NEAR(f.color[0], 255 * c.f, 1e-3) << c.what;
        EXPECT_NEAR(f.color[2], 255 * (1 - c.f), 1e-3) << c.what;
        EXPECT_EQ(f.color[3], 128.0f) << c.what;
    }
}

class SoftFog565Test : public SoftFogTest {
public:
    SoftFog565Test() : SoftFogTest(RasterOptions(16, 16, true)) {}
};

TEST_F(SoftFog565Test, FullFogInWhiteGivesTheChannelMaxima) {
    SetFog(GL_LINEAR, 1, 0, 1);
    const float white[4] = {1, 1, 1, 1};
    fog_color(white);
    Revalidate();
    SoftFragment f{1, 1, 0, {3, 7, 2, 255}};
    __glSoftFogFragment(ctx(), &f, 2);
    EXPECT_EQ(f.color[0], 31.0f);
    EXPECT_EQ(f.color[1], 63.0f);
    EXPECT_EQ(f.color[2], 31.0f);
}

TEST_F(SoftFogTest, PerVertexFogReachesLinesAndTriangles) {
    enable(GL_FOG);
    SetFog(GL_LINEAR, 1, 0, 1);  // the factor comes with the vertices
    const RasterExtras fog{false, true, false};
    // Every vertex a quarter fogged: red 63.75, blue 191.25 everywhere.
    std::vector<RasterVertex> tri = {{1.5f, 1.5f}, {12.5f, 1.5f}, {1.5f, 12.5f}};
    for (auto& v : tri) v.color = 0xFFFF0000, v.fog = 0.25f;
    DrawVertices(GL_TRIANGLES, tri, fog);
    EXPECT_EQ(Get(0, 3, 3), 0xFF4000BFu);
    // A smooth line from an unfogged to a fully fogged end: red falls and
    // blue rises along it; flat, the line takes its second vertex fogged.
    std::vector<RasterVertex> line = {{1, 14, 0.5f, 1, 0xFFFF0000}, {15, 14, 0.5f, 1, 0xFFFF0000}};
    line[0].fog = 1, line[1].fog = 0;
    DrawVertices(GL_LINES, line, fog);
    EXPECT_EQ(Get(0, 0, 13), 0xFFFF0000u);
    EXPECT_GT(Channel(Get(0, 13, 13), 0), 200);
    EXPECT_LT(Channel(Get(0, 13, 13), 2), 50);
    shade_model(GL_FLAT);
    line[0].y = line[1].y = 15;
    DrawVertices(GL_LINES, line, fog);
    EXPECT_EQ(Get(0, 0, 14), 0xFF0000FFu);
    EXPECT_EQ(Get(0, 13, 14), 0xFF0000FFu);
}

}  // namespace
}  // namespace nivra_test
