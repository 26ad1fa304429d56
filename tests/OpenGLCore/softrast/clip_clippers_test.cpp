// The per-plane functions of each family against every plane, the w = 0
// rule, codes of new vertices, line clipping at both ends and the loading
// of flat-shaded vertices.
#include <cmath>

#include "tests/OpenGLCore/softrast/clip_fixture.h"

namespace nivra_test {
namespace {

struct PlaneCase {
    const char* name;
    uint32_t plane;
    ClipPolygonPlaneFn polygon;
    ClipPolygonPlaneFn edges;
    ClipLinePlaneFn line;
    int axis;       // the coordinate that crosses
    float outside;  // its value outside, and on the plane (below)
    float on;
};

class ClipperTest : public ClipStageTest {
protected:
    void SetUp() override {
        ClipStageTest::SetUp();
        s->vertexFormat = kRgba;
        float* p = s->userPlanesClip[0];
        p[0] = 1, p[1] = p[2] = 0, p[3] = -0.25f;  // x' >= 0.25 w
    }
    std::vector<PlaneCase> Cases() const {
        return {
            {"near", kPlaneNear, __glClipPolygonNear, __glClipPolygonEdgesNear, __glClipLineNear, 2, -1, 0},
            {"far", kPlaneFar, __glClipPolygonFar, __glClipPolygonEdgesFar, __glClipLineFar, 2, 2, 1},
            {"left", kPlaneLeft, __glClipPolygonLeft, __glClipPolygonEdgesLeft, __glClipLineLeft, 0, -1, 0},
            {"right", kPlaneRight, __glClipPolygonRight, __glClipPolygonEdgesRight, __glClipLineRight, 0, 2, 1},
            {"bottom", kPlaneBottom, __glClipPolygonBottom, __glClipPolygonEdgesBottom, __glClipLineBottom, 1, -1, 0},
            {"top", kPlaneTop, __glClipPolygonTop, __glClipPolygonEdgesTop, __glClipLineTop, 1, 2, 1},
            {"guard left", kPlaneGuardLeft, __glClipPolygonGuardLeft, __glClipPolygonEdgesGuardLeft,
             __glClipLineGuardLeft, 0, s->guardXMinN - 1, s->guardXMinN},
            {"guard right", kPlaneGuardRight, __glClipPolygonGuardRight, __glClipPolygonEdgesGuardRight,
             __glClipLineGuardRight, 0, s->guardXMaxN + 1, s->guardXMaxN},
            {"guard y max", kPlaneGuardYMax, __glClipPolygonGuardYMax, __glClipPolygonEdgesGuardYMax,
             __glClipLineGuardYMax, 1, s->guardYMaxN - 1, s->guardYMaxN},
            {"guard y min", kPlaneGuardYMin, __glClipPolygonGuardYMin, __glClipPolygonEdgesGuardYMin,
             __glClipLineGuardYMin, 1, s->guardYMinN + 1, s->guardYMinN},
            {"user 0", kPlaneUser0, UserPolygon, UserEdges, UserLine, 0, 0, 0.25f},
        };
    }
    static uint32_t UserPolygon(ClipStageState* st, ClipVertex** in, ClipVertex** out, uint32_t n, int two) {
        return __glClipPolygonUserPlane(st, in, out, n, 0, two);
    }
    static uint32_t UserEdges(ClipStageState* st, ClipVertex** in, ClipVertex** out, uint32_t n, int two) {
        return __glClipPolygonEdgesUserPlane(st, in, out, n, 0, two);
    }
    static uint32_t UserLine(ClipStageState* st, ClipVertex** list, int two) {
        return __glClipLineUserPlane(st, list, 2, 0, two);
    }
    // A vertex at the centre of the view volume with `axis` set to `value`.
    ClipVertex* Vertex(int axis, float value, float w = 1, uint32_t color = 0xFFFFFFFF) {
        ClipVertex* v = &work[used++];
        *v = {};
        v->pos[0] = v->pos[1] = v->pos[2] = 0.5f * w;
        v->pos[3] = w;
        if (axis >= 0) v->pos[axis] = value;
        __glClipUnpackColor(color, v->color0);
        return v;
    }
    ClipVertex work[8];
    uint32_t used = 0;
};

TEST_F(ClipperTest, EachPlaneCutsOneOutsideVertex) {
    for (const PlaneCase& c : Cases()) {
        for (bool edges : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (edges ? " edges" : ""));
            used = 0;
            s->newVertexCount = 0;
            ClipVertex* in[3] = {Vertex(c.axis, c.outside), Vertex(-1, 0), Vertex(c.axis == 0 ? 1 : 0, 0.6f)};
            ASSERT_LT(__glClipPlaneDistance(s, c.plane, in[0]->pos), 0);
            s->polygonEdgeFlags[0] = s->polygonEdgeFlags[1] = s->polygonEdgeFlags[2] = 1;
            ClipVertex* out[kClipListSize];
            const uint32_t n = (edges ? c.edges : c.polygon)(s, in, out, 3, 0);
            ASSERT_EQ(n, 4u);
            EXPECT_EQ(s->newVertexCount, 2u);
            for (uint32_t i = 0; i < n; ++i) {
                const float d = __glClipPlaneDistance(s, c.plane, out[i]->pos);
                EXPECT_GE(d, -1e-5f * std::fabs(c.outside)) << i;
                if (out[i] != in[1] && out[i] != in[2]) {
                    EXPECT_NEAR(d, 0, 1e-4 * (1 + std::fabs(c.on)));
                    EXPECT_EQ(out[i]->code, kClipUncoded);
                }
            }
            if (edges) {  // the vertex after the leaving crossing runs along the plane
                EXPECT_EQ(std::count(s->polygonEdgeFlags, s->polygonEdgeFlags + 4, 0), 1);
            }
            // A vertex exactly on the plane after the outside one: no vertex
            // is made for that edge.
            used = 0;
            s->newVertexCount = 0;
            ClipVertex* on[3] = {Vertex(c.axis, c.outside), Vertex(c.axis, c.on), Vertex(-1, 0)};
            ASSERT_EQ(__glClipPlaneDistance(s, c.plane, on[1]->pos), 0.0f);
            EXPECT_EQ((edges ? c.edges : c.polygon)(s, on, out, 3, 0), 3u);
            EXPECT_EQ(s->newVertexCount, 1u);
            // Both ends outside: nothing left.
            used = 0;
            ClipVertex* gone[3] = {Vertex(c.axis, c.outside), Vertex(c.axis, c.outside), Vertex(c.axis, c.outside)};
            EXPECT_EQ(c.polygon(s, gone, out, 3, 0), 0u);
        }
    }
}

// An outside vertex with w = 0 makes no crossing on the view-volume, near,
// far and guard-band planes: the inside vertex of each crossing edge stands
// in for it. User planes have no such rule.
TEST_F(ClipperTest, WZeroOutsideVertex) {
    for (const PlaneCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        used = 0;
        s->newVertexCount = 0;
        ClipVertex* o = Vertex(-1, 0, 0);
        o->pos[c.axis] = c.outside;
        if (__glClipPlaneDistance(s, c.plane, o->pos) >= 0) o->pos[c.axis] = -1;  // the user plane at w = 0
        ASSERT_LT(__glClipPlaneDistance(s, c.plane, o->pos), 0);
        ClipVertex* a = Vertex(-1, 0);
        ClipVertex* b = Vertex(c.axis == 0 ? 1 : 0, 0.6f);
        ClipVertex* in[3] = {o, a, b};
        ClipVertex* out[kClipListSize];
        const uint32_t n = c.polygon(s, in, out, 3, 0);
        ASSERT_EQ(n, 4u);
        if (c.plane < kPlaneUser0) {
            EXPECT_EQ(s->newVertexCount, 0u);
            EXPECT_EQ(std::vector<ClipVertex*>(out, out + 4), (std::vector<ClipVertex*>{b, b, a, a}));
        } else {
            EXPECT_EQ(s->newVertexCount, 2u);
        }
    }
}

TEST_F(ClipperTest, LinesMoveTheOutsideEndOntoThePlane) {
    for (const PlaneCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        used = 0;
        ClipVertex* list[2] = {Vertex(c.axis, c.outside, 1, 0x000000FF), Vertex(-1, 0, 1, 0xFFFFFFFF)};
        EXPECT_EQ(c.line(s, list, 0), 2u);
        EXPECT_NEAR(__glClipPlaneDistance(s, c.plane, list[0]->pos), 0, 1e-4 * (1 + std::fabs(c.on)));
        EXPECT_GT(list[0]->color0[0], 0.0f);  // interpolated toward the inside end
        EXPECT_EQ(list[1]->pos[0], 0.5f);     // the inside end stays
        ClipVertex* both[2] = {Vertex(c.axis, c.outside), Vertex(c.axis, c.outside)};
        EXPECT_EQ(c.line(s, both, 0), 0u);
    }
    // Clipped at both ends: left then right.
    used = 0;
    ClipVertex* list[2] = {Vertex(0, -1), Vertex(0, 2)};
    ASSERT_EQ(__glClipLineLeft(s, list, 0), 2u);
    ASSERT_EQ(__glClipLineRight(s, list, 0), 2u);
    EXPECT_NEAR(list[0]->pos[0], 0, 1e-6);
    EXPECT_NEAR(list[1]->pos[0], 1, 1e-6);
}

TEST_F(ClipperTest, CodesOfNewVertices) {
    s->userPlaneMask = 1;
    ClipVertex v = {};
    v.pos[0] = s->guardXMaxN + 1, v.pos[1] = 0.5f, v.pos[2] = -0.5f, v.pos[3] = 1;  // beyond guard right, behind near
    EXPECT_EQ(__glClipComputeCodeHw(s, &v), kClipGuardRight);  // no near bit, no view-volume bits
    EXPECT_EQ(v.code, kClipGuardRight);
    v.pos[0] = 0.1f, v.pos[1] = 2, v.pos[2] = 1.5f;
    EXPECT_EQ(__glClipComputeCodeSoft(s, &v), kClipTop | kClipFar | kClipUserPlane0);
    v.pos[0] = -0.0f, v.pos[1] = 0.5f, v.pos[2] = 0.5f;  // -0.0 counts as outside
    EXPECT_EQ(__glClipComputeCodeSoft(s, &v) & kClipLeft, kClipLeft);
}

// After the near pass the new vertices are coded, and the guard-band pass
// runs only when they need it.
TEST_F(ClipperTest, RecodingAfterNear) {
    ClipBatchBuilder b(kRgba);
    b.Add(At(0, 0, -3)), b.Add(At(0.5f, 0, 0)), b.Add(At(0, 0.5f, 0));
    Prepare(b, 4, 36);
    EXPECT_EQ(__glClipPolygon(s, 0, 1, 2, 0, 0), 4u);
    EXPECT_EQ(s->newVertexCount, 2u);  // the near pass only
    for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(s->vertexPool[i].code, 0u);
    // The near crossings lie beyond the guard band on the right: that pass runs too.
    ClipBatchBuilder c(kRgba);
    c.Add(At(400, 0, -3)), c.Add(At(0.5f, 0, 0)), c.Add(At(0, 0.5f, 0));
    Prepare(c, 4, 36);
    EXPECT_EQ(ctx()->soft_batch.clip_or & kClipGuardRight, kClipGuardRight);
    const uint32_t n = __glClipPolygon(s, 0, 1, 2, 0, 0);
    EXPECT_GE(n, 4u);
    EXPECT_GT(s->newVertexCount, 2u);
}

// Flat shading with the third vertex provoking: every loaded vertex takes
// its colours; colour 1 keeps each vertex's own most significant byte.
TEST_F(ClipperTest, FlatShadingTakesTheProvokingColours) {
    ctx()->state.lighting.shade_model = GL_FLAT;
    ClipBatchBuilder b(kRgba | kVtxColor1);
    for (uint32_t i = 0; i < 3; ++i) {
        ClipInputVertex v = At(0, 0, 0, 1, 0x10203040u * (i + 1));
        v.color1 = (0x11u * (i + 1)) << 24 | ((0x00A0B0C0u * (i + 1)) & 0xFFFFFF);
        b.Add(v);
    }
    Prepare(b, 4, 27);
    ASSERT_EQ(s->provokingVertex, 2u);
    const uint32_t src[3] = {0, 1, 2};
    __glClipLoadVertices(s, src, 3, nullptr);
    for (uint32_t i = 0; i < 3; ++i) {
        const ClipVertex& v = s->inputVertices[i];
        EXPECT_EQ(__glClipPackColor(v.color0), 0x10203040u * 3) << i;
        float own[4];
        __glClipUnpackColor((0x11u * (i + 1)) << 24, own);
        EXPECT_EQ(v.color1[0], own[0]) << i;
        EXPECT_EQ(__glClipPackColor(v.color1) & 0xFFFFFF, (0x00A0B0C0u * 3) & 0xFFFFFF) << i;
    }
}

}  // namespace
}  // namespace nivra_test
