// The span pipeline through filled triangles: the rectangle stage against
// a scissor, the stencil and depth stages before the colour work or after
// the alpha test, the colour sum, and 16-bit depth.
#include "tests/OpenGLCore/softrast/sr_raster_fixture.h"

namespace nivra_test {
namespace {

class SoftSpanTest : public SoftRasterTest {
public:
    using SoftRasterTest::SoftRasterTest;
    // Two triangles over the whole 16 x 16 drawable.
    std::vector<RasterVertex> Quad(uint32_t color, float z = 0.5f) {
        std::vector<RasterVertex> q = {{0.5f, 0.5f}, {16.5f, 0.5f}, {16.5f, 16.5f},
                                       {0.5f, 0.5f}, {16.5f, 16.5f}, {0.5f, 16.5f}};
        for (auto& v : q) v.color = color, v.z = z;
        return q;
    }
};

TEST_F(SoftSpanTest, TheRectangleStageCutsSpansToTheScissor) {
    enable(GL_SCISSOR_TEST);
    scissor(5, 0, 6, 16);  // columns 5 .. 10
    Revalidate();
    ASSERT_NE(s()->modeWord & kModeRectTest, 0u);
    DrawVertices(GL_TRIANGLES, Quad(0xFFFF0000));
    for (int y : {0, 7, 15}) EXPECT_EQ(Image(&Written, 0, 0, y, -1, 1)[0], ".....XXXXXX.....") << y;
}

TEST_F(SoftSpanTest, AFailedAlphaTestWritesNoDepth) {
    // With the alpha test on, depth is tested (and written) after it: the
    // near quad that fails alpha leaves the far one visible.
    enable(GL_DEPTH_TEST);
    enable(GL_ALPHA_TEST);
    Gl<void, GLenum, GLclampf>(kSlot_glAlphaFunc)(GL_GREATER, 0.5f);
    Fill(6, 0x00FFFFFF);
    DrawVertices(GL_TRIANGLES, Quad(0x40FF0000, 0.25f));  // alpha 0x40: fails
    DrawVertices(GL_TRIANGLES, Quad(0xFF00FF00, 0.75f));
    EXPECT_EQ(Get(0, 8, 8), 0xFF00FF00u);
    EXPECT_EQ(Get(6, 8, 8) & 0x00FFFFFF, 0x00BFFFFFu);  // the far quad's depth, 0.75
}

TEST_F(SoftSpanTest, StencilTestAndOperationsOnSpans) {
    // Stencil 1 in the left half; draw where it equals 1, and the fail
    // operation zeroes the rest, the pass operation increments.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) Put(6, x, y, (x < 8 ? 0x01000000u : 0x02000000u) | 0x00FFFFFF);
    enable(GL_STENCIL_TEST);
    stencil_func(GL_EQUAL, 1, 0xFF);
    stencil_op(GL_ZERO, GL_KEEP, GL_INCR);
    DrawVertices(GL_TRIANGLES, Quad(0xFFFF0000));
    EXPECT_EQ(Image(&Written, 0, 0, 3, -1, 1)[0], "XXXXXXXX........");
    EXPECT_EQ(Get(6, 2, 3) >> 24, 2u);
    EXPECT_EQ(Get(6, 12, 3) >> 24, 0u);
    EXPECT_EQ(Get(6, 12, 3) & 0x00FFFFFF, 0x00FFFFFFu);  // the depth bits untouched
}

TEST_F(SoftSpanTest, TheColourSumStopsAtTheChannelMaximum) {
    light_model(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    std::vector<RasterVertex> q = Quad(0xFFC86400);  // red 200, green 100
    for (auto& v : q) v.specular = 0xFFC80A00;       // red 200, green 10
    DrawVertices(GL_TRIANGLES, q, RasterExtras{true, false, false});
    EXPECT_EQ(Get(0, 8, 8), 0xFFFF6E00u);  // red 255 (not 400), green 110
}

class SoftSpanDepth16Test : public SoftSpanTest {
public:
    static MemoryDrawable::Options Depth16() {
        MemoryDrawable::Options o = RasterOptions();
        o.depth_bits = 16, o.stencil_bits = 0;
        return o;
    }
    SoftSpanDepth16Test() : SoftSpanTest(Depth16()) {}
};

TEST_F(SoftSpanDepth16Test, SixteenBitDepthOrdersTriangles) {
    enable(GL_DEPTH_TEST);
    Fill(6, 0xFFFF);
    DrawVertices(GL_TRIANGLES, Quad(0xFFFF0000, 0.3f));
    DrawVertices(GL_TRIANGLES, Quad(0xFF00FF00, 0.6f));  // behind: hidden
    EXPECT_EQ(Get(0, 4, 11), 0xFFFF0000u);
    EXPECT_NEAR(double(Get(6, 4, 11) & 0xFFFF), 0.3 * 0xFFFF, 2.0);
}

}  // namespace
}  // namespace nivra_test
