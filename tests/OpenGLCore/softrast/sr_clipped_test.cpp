// Clipped batches: primitives wholly outside are rejected, those inside
// drawn directly, the others clipped by the clip stage and drawn at once;
// points are never clipped. The triangle function's facing, culling,
// polygon modes and zero-area rule.
#include <algorithm>
#include <cmath>

#include "tests/OpenGLCore/softrast/sr_fixture.h"

namespace nivra_test {
namespace {

class SoftClippedTest : public SoftDeviceTest {
protected:
    // A vertex with the code its window position has against the 64 x 32 viewport.
    static SoftBatchVertex At(float x, float y, uint32_t color = 0xFF808080) {
        SoftBatchVertex v{x, y};
        v.color = color;
        if (x < 0) v.code |= kClipLeft;
        if (x > 64) v.code |= kClipRight;
        if (y < 0) v.code |= kClipTop;
        if (y > 32) v.code |= kClipBottom;
        return v;
    }
    size_t Count(const char* name) const {
        return size_t(std::count_if(seen.begin(), seen.end(), [&](const SoftSeen& c) { return c.name == name; }));
    }
    float MinX(const char* name) const {
        float m = 1e9f;
        for (const SoftSeen& c : seen)
            if (c.name == name)
                for (float x : c.x) m = std::min(m, x);
        return m;
    }
};

TEST_F(SoftClippedTest, OutsideRejectedInsideDirectCrossingClipped) {
    DrawBatch(4, {At(-30, 5), At(-20, 5), At(-25, 15),   // wholly left: rejected
                  At(10, 10), At(20, 10), At(10, 20),    // inside: drawn as it is
                  At(-10, 10), At(20, 10), At(20, 20)}); // crosses the left plane
    ASSERT_EQ(s()->drawBatch, __glSoftClippedBatchTable[0][4]);
    EXPECT_NE(s()->modeWord & kModeNegativeTest, 0u);
    ASSERT_EQ(Count("__glSoftFillTriangle"), 3u);  // one direct, the clipped quad as a fan of two
    EXPECT_EQ(seen[0].x, (std::vector<float>{10, 20, 10}));
    EXPECT_GE(MinX("__glSoftFillTriangle"), -1e-3f);
    // The clipped polygon's vertices lie on the plane or inside.
    for (size_t k = 1; k < seen.size(); ++k)
        for (float x : seen[k].x) EXPECT_TRUE(std::fabs(x) < 1e-3f || x == 20.0f) << x;
}

TEST_F(SoftClippedTest, PointsOutsideAnyPlaneAreNotDrawn) {
    DrawBatch(0, {At(5, 5), At(-1, 5), At(5, 40), At(70, 5), At(6, 6)});
    ASSERT_TRUE(s()->batchNeedsClip);
    EXPECT_EQ(Count("__glSoftDrawPoint"), 2u);
}

TEST_F(SoftClippedTest, ALineCrossingTheRightPlaneEndsOnIt) {
    DrawBatch(1, {At(10, 10), At(90, 10), At(-5, 3), At(-9, 30)});
    ASSERT_EQ(Count("__glSoftDrawLine"), 1u);
    EXPECT_NEAR(seen[0].x[0], 10.0f, 1e-3f);
    EXPECT_NEAR(seen[0].x[1], 64.0f, 1e-3f);
}

TEST_F(SoftClippedTest, LineModeKeepsTheInputEdgesFlagsAndHidesTheClipEdges) {
    Gl<void, GLenum, GLenum>(kSlot_glPolygonMode)(GL_FRONT_AND_BACK, GL_LINE);
    Batch({At(-10, 10), At(20, 10), At(20, 20)}, {}, {1, 1, 1});
    Draw(4);
    EXPECT_EQ(s()->drawBatch, __glSoftClippedBatchTable[2][4]);
    EXPECT_EQ(Count("__glSoftDrawLine"), 3u);  // the edge along the left plane is not drawn
    Batch({At(-10, 10), At(20, 10), At(20, 20)}, {}, {1, 1, 0});
    Draw(4);
    EXPECT_EQ(Count("__glSoftDrawLine"), 2u);
}

TEST_F(SoftClippedTest, IndexedClippedBatchesUseTheIndexedRow) {
    Batch({At(20, 10), At(-10, 10), At(20, 20)}, {1, 0, 2});
    Draw(4);
    EXPECT_EQ(s()->drawBatch, __glSoftClippedBatchTable[1][4]);
    EXPECT_EQ(Count("__glSoftFillTriangle"), 2u);
}

TEST_F(SoftClippedTest, FlatShadingGivesTheClippedVerticesTheProvokingColour) {
    Gl<void, GLenum>(kSlot_glShadeModel)(GL_FLAT);
    DrawBatch(4, {At(-10, 10, 0xFF0000FF), At(20, 10, 0xFF00FF00), At(20, 20, 0xFFFF0000)});
    ASSERT_EQ(Count("__glSoftFillTriangle"), 2u);
    // Without smooth shading the triangle function points every vertex at
    // the current (provoking) vertex's colour: red.
    for (const SoftSeen& c : seen)
        for (const auto& col : c.color) EXPECT_EQ(col, (std::vector<float>{255, 0, 0, 255}));
}

TEST_F(SoftClippedTest, ClippedLoopsStripsFansQuadsAndPolygons) {
    struct Case {
        uint32_t mode;
        const char* fn;
        size_t drawn;
    } cases[] = {
        {2, "__glSoftDrawLine", 3}, {3, "__glSoftDrawLine", 3}, {5, "__glSoftFillTriangle", 4},
        {6, "__glSoftFillTriangle", 3}, {7, "__glSoftFillTriangle", 2}, {8, "__glSoftFillTriangle", 2},
        {9, "__glSoftFillTriangle", 3},
    };
    // A square straddling the left plane and one vertex inside.
    const std::vector<SoftBatchVertex> v = {At(-10, 5), At(20, 5), At(20, 25), At(-10, 25)};
    for (const Case& c : cases) {
        const std::vector<SoftBatchVertex> input =
            c.mode == 8 ? std::vector<SoftBatchVertex>{v[0], v[1], v[3], v[2]} : v;
        DrawBatch(c.mode, input);
        EXPECT_EQ(Count(c.fn), c.drawn) << c.mode;
        EXPECT_GE(MinX(c.fn), -1e-3f) << c.mode;
    }
}

TEST_F(SoftClippedTest, AnEmptyViewportOrEqualDepthRangeClipsSafely) {
    viewport(0, 0, 0, 0);
    DrawBatch(4, {At(-10, 10), At(20, 10), At(20, 20), At(1, 1), At(5, 1), At(1, 5)});
    EXPECT_EQ(Names(), std::vector<std::string>{"__glSoftFillTriangle"});  // only the one needing no clipping
    viewport(0, 0, 64, 32);
    Gl<void, GLclampd, GLclampd>(kSlot_glDepthRange)(0.5, 0.5);
    DrawBatch(4, {At(-10, 10), At(20, 10), At(20, 20)});
    ASSERT_EQ(Count("__glSoftFillTriangle"), 2u);
    for (const SoftSeen& c : seen)
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_TRUE(std::isfinite(c.x[k]) && std::isfinite(c.y[k]) && std::isfinite(c.z[k]));
            EXPECT_NEAR(c.z[k], 0.5f * s()->depthScale, 1.0f);
        }
}

// ---- the triangle function ----

using SoftTriangleTest = SoftClippedTest;

// Front-facing under GL_CCW on a drawable whose window y runs downwards.
const std::vector<SoftBatchVertex> kFront = {{0, 10}, {10, 10}, {0, 0}};
const std::vector<SoftBatchVertex> kBack = {{0, 10}, {0, 0}, {10, 10}};

TEST_F(SoftTriangleTest, CullingByFace) {
    enable(GL_CULL_FACE);
    Gl<void, GLenum>(kSlot_glCullFace)(GL_FRONT);
    DrawBatch(4, kFront);
    EXPECT_TRUE(seen.empty());
    DrawBatch(4, kBack);
    EXPECT_EQ(Count("__glSoftFillTriangle"), 1u);
    Gl<void, GLenum>(kSlot_glCullFace)(GL_BACK);
    DrawBatch(4, kBack);
    EXPECT_TRUE(seen.empty());
    DrawBatch(4, kFront);
    EXPECT_EQ(Count("__glSoftFillTriangle"), 1u);
}

TEST_F(SoftTriangleTest, PolygonModesByFace) {
    Gl<void, GLenum, GLenum>(kSlot_glPolygonMode)(GL_BACK, GL_LINE);
    Gl<void, GLenum, GLenum>(kSlot_glPolygonMode)(GL_FRONT, GL_POINT);
    Batch(kBack, {}, {1, 0, 1});
    Draw(4);
    EXPECT_EQ(Count("__glSoftDrawLine"), 2u);  // the edges whose first vertex has its flag
    Batch(kFront, {}, {1, 0, 1});
    Draw(4);
    EXPECT_EQ(Count("__glSoftDrawPoint"), 2u);
}

TEST_F(SoftTriangleTest, ZeroAreaFillsNothingYetDrawsItsEdges) {
    const std::vector<SoftBatchVertex> flat = {{0, 0}, {5, 5}, {10, 10}};
    DrawBatch(4, flat);
    EXPECT_TRUE(seen.empty());
    Gl<void, GLenum, GLenum>(kSlot_glPolygonMode)(GL_FRONT_AND_BACK, GL_LINE);
    DrawBatch(4, flat);
    EXPECT_EQ(Count("__glSoftDrawLine"), 3u);
}

TEST_F(SoftTriangleTest, TwoSidedColoursPickTheBackColourOfABackFace) {
    enable(GL_LIGHTING);
    Gl<void, GLenum, GLint>(kSlot_glLightModeli)(GL_LIGHT_MODEL_TWO_SIDE, 1);
    std::vector<SoftBatchVertex> v = kBack;
    for (SoftBatchVertex& x : v) x.color = 0xFF0000FF, x.back = 0xFF00FF00;
    DrawBatch(4, v);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].color[0], (std::vector<float>{0, 255, 0, 255}));
    v = kFront;
    for (SoftBatchVertex& x : v) x.color = 0xFF0000FF, x.back = 0xFF00FF00;
    DrawBatch(4, v);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].color[0], (std::vector<float>{0, 0, 255, 255}));
}

}  // namespace
}  // namespace nivra_test
