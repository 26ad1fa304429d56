// The geometry cache on the chip: the same scene drawn in four frames with
// SwapBuffers between them, through the entry stubs, with caching on (chip
// code 5 with enough memory) and off. Batches of 20 vertices or more are
// replayed from the cache from the third frame on; every frame must hold
// the pixels GL's rules give (flat-coloured triangles of a fan and a strip
// of quads, interpolated colours of one smooth triangle batch), whichever
// road the vertices took.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"
#include "tests/e2e/gl_frames/gl_frame_fixture.h"

namespace nivra_test::gl_frame {
namespace {

using CapFn = void(GLAPIENTRY*)(GLenum);
using Vertex2 = void(GLAPIENTRY*)(float, float);
using Color3 = void(GLAPIENTRY*)(float, float, float);

// Twelve quads of 5 x 5 window pixels in a row (24 vertices of one
// GL_QUAD_STRIP batch would share edges; GL_QUADS keeps them apart: 48
// vertices), each its own flat colour.
constexpr int kQuads = 12;
void QuadColour(int i, float c[3]) {
    c[0] = float(i % 3) / 2.0f;
    c[1] = float((i / 3) % 2);
    c[2] = float(i) / float(kQuads - 1);
}
float QuadX(int i) { return 2.0f + 5.0f * float(i); }
constexpr float kQuadY0 = 36, kQuadY1 = 44;

// Eight triangles (24 vertices), each with a colour per vertex, along the
// bottom of the window: triangle t has its corners at x 8t+1, 8t+7, 8t+4.
constexpr int kTris = 8;
void TriCorners(int t, float x[3], float y[3]) {
    x[0] = 8.0f * float(t) + 1.0f, x[1] = x[0] + 6.0f, x[2] = x[0] + 3.0f;
    y[0] = 2.0f, y[1] = 2.0f, y[2] = 30.0f;
}
const float kCorner[3][3] = {{1, 0.5f, 0}, {0, 1, 0.5f}, {0.5f, 0, 1}};

class CachedFrames : public Frame, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Frame::SetUp());
        ctx = __glGetCurrentContext();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(ctx->imm.caching[0], 1) << "chip code 5 with enough memory caches geometry";
        if (!GetParam()) __glTurnCachingOff(ctx);
    }
    void Scene() {
        auto begin = Gl<CapFn>(kSlot_glBegin);
        auto end = Gl<void(GLAPIENTRY*)()>(kSlot_glEnd);
        auto colour = Gl<Color3>(kSlot_glColor3f);
        auto vertex = Gl<Vertex2>(kSlot_glVertex2f);
        Gl<CapFn>(kSlot_glShadeModel)(GL_SMOOTH);
        begin(GL_QUADS);
        for (int i = 0; i < kQuads; ++i) {
            float c[3];
            QuadColour(i, c);
            colour(c[0], c[1], c[2]);
            const float x0 = QuadX(i), x1 = x0 + 4.0f;
            vertex(x0, kQuadY0), vertex(x1, kQuadY0), vertex(x1, kQuadY1), vertex(x0, kQuadY1);
        }
        end();
        begin(GL_TRIANGLES);
        for (int t = 0; t < kTris; ++t) {
            float x[3], y[3];
            TriCorners(t, x, y);
            for (int k = 0; k < 3; ++k) {
                colour(kCorner[k][0], kCorner[k][1], kCorner[k][2]);
                vertex(x[k], y[k]);
            }
        }
        end();
    }
    // GL's pixels of the scene: a quad's flat colour, a triangle's
    // barycentric mix of its corner colours; black elsewhere; a pixel within
    // a pixel of an edge unjudged.
    static Want Rule(float px, float py) {
        for (int i = 0; i < kQuads; ++i) {
            const int side = RectSide(QuadX(i), kQuadY0, QuadX(i) + 4.0f, kQuadY1, px, py);
            if (side == 0) return Want{};
            if (side > 0) {
                float c[3];
                QuadColour(i, c);
                return Colour(c[0], c[1], c[2]);
            }
        }
        for (int t = 0; t < kTris; ++t) {
            float x[3], y[3];
            TriCorners(t, x, y);
            const float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
            float w[3], m = 1e9f;
            for (int i = 0; i < 3; ++i) {
                const int j = (i + 1) % 3, k = (i + 2) % 3;
                w[i] = ((x[k] - x[j]) * (py - y[j]) - (y[k] - y[j]) * (px - x[j])) / area;
                const float ex = x[k] - x[j], ey = y[k] - y[j];
                m = std::fmin(m, w[i] * area / std::sqrt(ex * ex + ey * ey));  // distance from the opposite edge
            }
            if (m > -1.0f && m < 1.0f) return Want{};
            if (m >= 1.0f) {
                float c[3];
                for (int k = 0; k < 3; ++k) c[k] = w[0] * kCorner[0][k] + w[1] * kCorner[1][k] + w[2] * kCorner[2][k];
                return Colour(c[0], c[1], c[2]);
            }
        }
        return Colour(0, 0, 0);
    }
    GlContext* ctx = nullptr;
};

TEST_P(CachedFrames, EveryFrameHoldsTheScene) {
    for (int frame = 1; frame <= 4; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        ClearTo(0, 0, 0);
        Scene();
        Expect(std::string(GetParam() ? "cached" : "uncached") + "_frame" + std::to_string(frame), &Rule);
        // The swap ends the geometry cache's frame.
        ASSERT_TRUE(session.runtime->SwapBuffers(session.dc));
    }
    // With caching the later frames drew from the cache.
    const GlGeometryCache& g = Vtx(ctx).cap.gc;
    if (GetParam()) {
        EXPECT_GT(g.last_hit, 0u);
        EXPECT_GT(g.bytes_held, 0u);
    } else {
        EXPECT_EQ(g.bytes_held, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Caching, CachedFrames, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

}  // namespace
}  // namespace nivra_test::gl_frame
