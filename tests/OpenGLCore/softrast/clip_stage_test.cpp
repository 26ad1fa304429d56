// The clip stage record: creation, the viewport and clip transforms, the
// preparation of a hardware draw, and what a draw through the stage hands
// back (index lists, appended vertices, their colours).
#include <cmath>
#include <cstring>

#include "tests/OpenGLCore/softrast/clip_fixture.h"

namespace nivra_test {
namespace {

// ---- creation ----

int CreateWithoutMemory(GlContext* ctx) {
    GlRecordingBackEnd::FailAllocation(1);  // the clip record's allocation
    return __glCreateContextClipStage(ctx);
}

TEST(ClipStageCreation, AFailedAllocationFailsTheContext) {
    GlRecordingBackEnd backend;
    GlModuleServices m = __glModules();
    m.create_clip_stage = &CreateWithoutMemory;
    m.destroy_clip_stage = &__glDestroyContextClipStage;
    __glSetModuleServices(&m);
    {
        GlTestContext t;
        EXPECT_EQ(t.ctx, nullptr);
    }
    EXPECT_EQ(GlRecordingBackEnd::LiveBlocks(), 0u);  // nothing of the half-made context is left
    m.create_clip_stage = &__glCreateContextClipStage;
    {
        GlTestContext t;
        ASSERT_NE(t.ctx, nullptr);
        ASSERT_NE(t.ctx->clip_stage, nullptr);
        EXPECT_EQ(t.ctx->be.clip_stage, t.ctx->clip_stage);
        EXPECT_EQ(t.ctx->clip_stage->guardXMin, -32677.0f);
        EXPECT_EQ(t.ctx->clip_stage->guardYMax, 32676.0f);
        EXPECT_EQ(t.ctx->clip_stage->outIndices, t.ctx->clip_stage->internalIndexArea);
    }
    EXPECT_EQ(GlRecordingBackEnd::LiveBlocks(), 0u);  // destruction freed the record
}

TEST_F(ClipStageTest, CreateReportsOutOfMemory) {
    ClipStageState* other = reinterpret_cast<ClipStageState*>(this);
    GlRecordingBackEnd::FailAllocation(1);
    EXPECT_EQ(__glCreateClipStage(ctx(), &other), 0);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(ctx()->state.error, GL_OUT_OF_MEMORY);
    __glDestroyClipStage(ctx(), &other);  // a null slot stays null
    EXPECT_EQ(other, nullptr);
}

// ---- transforms ----

TEST_F(ClipStageTest, ViewportTransformAndGuardFactors) {
    SetViewport(10, 20, 200, 100, 0.25f, 0.75f);
    EXPECT_EQ(s->viewportScaleX, 200.0f);
    EXPECT_EQ(s->viewportScaleY, -100.0f);
    EXPECT_EQ(s->depthScale, 0.5f);
    EXPECT_EQ(s->viewportOffsetX, 10.0f);
    EXPECT_EQ(s->viewportOffsetY, 120.0f);
    EXPECT_EQ(s->depthOffset, 0.25f);
    EXPECT_EQ(s->drawableHeight, 480.0f);
    EXPECT_FLOAT_EQ(s->guardXMinN, (-32677.0f - 10) / 200);
    EXPECT_FLOAT_EQ(s->guardXMaxN, (32676.0f - 10) / 200);
    EXPECT_FLOAT_EQ(s->guardYMinN, (120 + 32677.0f) / 100);
    EXPECT_FLOAT_EQ(s->guardYMaxN, (120 - 32676.0f) / 100);
    ctx()->draw_config = nullptr;  // no drawable
    __glComputeViewportXform(ctx(), s);
    EXPECT_EQ(s->drawableHeight, -1.0f);
}

// A plane x_eye >= 0 under the identity projection is 2x' - w >= 0 in the
// biased clip space, and x_window >= 320 in the window of a 640-wide
// viewport (window to [0, 1]: x / 640; w = 1).
TEST_F(ClipStageTest, UserPlanesFollowLazilyInClipAndWindowSpace) {
    float* plane = ctx()->state.raster.clip_planes[0];
    plane[0] = 1, plane[1] = plane[2] = plane[3] = 0;
    s->projectionChanged = 1;
    __glUpdateClipTransforms(ctx(), s);  // no plane enabled: stays stale
    EXPECT_EQ(s->projectionChanged, 1);
    EXPECT_EQ(s->userPlanesClip[0][0], 0.0f);
    ctx()->state.enables.clip_plane_mask = 1;
    s->clipPlanesChanged = 1;
    __glUpdateClipTransforms(ctx(), s);
    EXPECT_EQ(s->projectionChanged | s->viewportChanged | s->clipPlanesChanged, 0);
    const float expect_clip[4] = {2, 0, 0, -1};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(s->userPlanesClip[0][k], expect_clip[k], 1e-6) << k;
    // Window (x, y, z, 1): x_eye = 2x/640 - 1.
    EXPECT_NEAR(s->userPlanesWindow[0][0], 2.0 / 640, 1e-7);
    EXPECT_NEAR(s->userPlanesWindow[0][3], -1.0, 1e-6);
    EXPECT_NEAR(s->userPlanesWindow[0][1], 0.0, 1e-7);
}

// Faults mended: a viewport without area or an empty depth range leaves no
// infinity or NaN in the transforms, and a viewport without area draws
// nothing.
TEST_F(ClipStageTest, DegenerateViewportAndDepthRangeStayFinite) {
    ctx()->state.enables.clip_plane_mask = 1;
    ctx()->state.raster.clip_planes[0][0] = 1;
    struct Case {
        int w, h;
        float n, f;
        bool empty;
    } cases[] = {{0, 480, 0, 1, true}, {640, 0, 0, 1, true}, {640, 480, 0.5f, 0.5f, false}, {640, 480, 0, 0, false}};
    for (const Case& c : cases) {
        SetViewport(0, 0, c.w, c.h, c.n, c.f);
        s->projectionChanged = 1;
        __glUpdateClipTransforms(ctx(), s);
        EXPECT_EQ(s->viewportEmpty, c.empty) << c.w << "x" << c.h;
        for (float v : {s->guardXMinN, s->guardXMaxN, s->guardYMinN, s->guardYMaxN}) EXPECT_TRUE(std::isfinite(v));
        for (float v : s->windowToEye) EXPECT_TRUE(std::isfinite(v));
        for (float v : s->userPlanesWindow[0]) EXPECT_TRUE(std::isfinite(v));
    }
    SetViewport(0, 0, 0, 480, 0, 1);
    ClipBatchBuilder b(kRgba);
    b.Add(At(0, 0, -3)), b.Add(At(0.5f, 0, 0)), b.Add(At(0, 0.5f, 0));
    Prepare(b, 4, 27);
    RunCell(12, 4);
    EXPECT_TRUE(recorder->groups.empty());
}

TEST_F(ClipStageTest, ColourBytesSurviveUnpackAndPack) {
    for (uint32_t v = 0; v < 256; ++v) {
        const uint32_t packed = v << 24 | (255 - v) << 16 | v << 8 | (v ^ 0x5A);
        float c[4];
        __glClipUnpackColor(packed, c);
        EXPECT_EQ(__glClipPackColor(c), packed) << v;
    }
    float c[4];
    __glClipUnpackColor(0xFF000000u, c);
    EXPECT_FLOAT_EQ(c[0], 255 * 0.0039215f);  // not exactly 1
}

// ---- preparation ----

TEST_F(ClipStageTest, PrepareDescribesTheDraw) {
    ClipBatchBuilder b(kRgba);
    for (int i = 0; i < 6; ++i) b.Add(Coded(0));
    ctx()->state.lighting.shade_model = GL_FLAT;
    ctx()->state.enables.clip_plane_mask = 0x25;
    edges = {9, 9, 1, 0, 1, 0, 1, 1};
    struct Case {
        uint32_t mode, kind, first;
        std::vector<uint32_t> idx;
        uint32_t threshold, provoking;
        size_t edge_skip;
    } cases[] = {
        {1, kDrawArrays, 2, {}, 4 * 6, 1, 2},             // rebased: 4 (end - first), flags from the first vertex
        {4, kDrawArrays, 0, {0, 1, 2}, 4 * 6, 2, 0},      // indexed array draw: 4 end - 3 first
        {7, kDrawImmediate, 0, {}, 24, 3, 0},
        {8, kDrawList, 0, {}, 24, 2, 0},
        {9, kDrawList, 0, {}, 24, 0, 0},
        {0, kDrawList, 0, {}, 24, 0, 0},                  // points keep the last provoking vertex
    };
    for (const Case& c : cases) {
        Prepare(b, c.mode, 27, c.idx, c.kind, c.first);
        EXPECT_EQ(s->flushThreshold, c.threshold) << c.mode;
        EXPECT_EQ(s->provokingVertex, c.provoking) << c.mode;
        EXPECT_EQ(s->edgeFlagData, edges.data() + c.edge_skip) << c.mode;
        EXPECT_EQ(s->indexCount, c.idx.size());
        EXPECT_EQ(s->indexSize, c.idx.empty() ? 0u : 4u);
        EXPECT_EQ(s->vertexStride, 5u);
        EXPECT_EQ(s->nextVertexSlot, 6u);
        EXPECT_EQ(s->outVertexBase, ctx()->soft_batch.vertices);
        EXPECT_TRUE(s->flatShading);
        EXPECT_EQ(s->userPlaneMask, 0x25u);
    }
    // A very large batch: the threshold stays at 3249.
    Vtx(ctx()).draw.vertex_count = 100000;
    __glClipStagePrepare(ctx(), s);
    EXPECT_EQ(s->flushThreshold, 3249u);
}

// ---- what a draw hands back ----

// Triangle A (behind near), B, C (on the far plane) of clip z -3, 1, 1 (w 1),
// biased z' -1, 1, 1: both crossings are half-way (t = 1 / (1 + 1)). The
// polygon after near is C, X(C, A), X(B, A), B, appended as vertices 3-6 and
// drawn as the fan (3, 4, 5), (3, 5, 6). Colours: A black, B and C white;
// half-way 255 x 0.0039215 / 2 x 255 + 0.5 = 127.998, truncated 127.
TEST_F(ClipStageTest, TriangleCrossingNear) {
    ClipBatchBuilder b(kRgba);
    b.Add(At(0, 0, -3, 1, 0x000000FF));
    b.Add(At(0.5f, 0, 1, 1, 0xFFFFFFFF));
    b.Add(At(0, 0.5f, 1, 1, 0xFFFFFFFF));
    Prepare(b, 4, 3 * 3 + 27);
    ASSERT_TRUE(ctx()->soft_batch.needs_clipping);
    RunCell(12, 4);
    ASSERT_EQ(recorder->groups.size(), 1u);
    const ClipGroup& g = recorder->groups[0];
    EXPECT_EQ(g.indices, (std::vector<uint32_t>{3, 4, 5, 3, 5, 6}));
    ASSERT_EQ(g.appended.size(), 4u);
    struct Expect {
        float x, y, z;
        uint32_t color;
    } expect[4] = {
        {320, 480 - 360, 1, 0xFFFFFFFF},  // C: x (0 + 1) / 2 * 640, y from the top 480 - 0.75 * 480
        {320, 480 - 300, 0, 0x7F7F7FFF},  // half-way to A (y' 0.625), on near
        {400, 480 - 240, 0, 0x7F7F7FFF},  // half-way from B to A
        {480, 480 - 240, 1, 0xFFFFFFFF},  // B
    };
    for (int i = 0; i < 4; ++i) {
        const std::vector<float>& v = g.appended[i];
        EXPECT_NEAR(v[0], expect[i].x, 1e-3) << i;
        EXPECT_NEAR(v[1], expect[i].y, 1e-3) << i;
        EXPECT_NEAR(v[2], expect[i].z, 1e-6) << i;
        EXPECT_NEAR(v[3], 1.0f, 1e-6) << i;
        uint32_t color;
        std::memcpy(&color, &v[4], 4);
        EXPECT_EQ(color, expect[i].color) << i;
    }
    EXPECT_TRUE(b.GuardIntact());
}

TEST_F(ClipStageTest, UserPlaneDropsTheOutsidePart) {
    ctx()->state.raster.clip_planes[0][0] = 1;  // x_eye >= 0
    ctx()->state.enables.clip_plane_mask = 1;
    s->projectionChanged = 1;
    __glUpdateClipTransforms(ctx(), s);
    ClipBatchBuilder b(kRgba);
    b.Add(At(-0.5f, -0.5f, 0)), b.Add(At(0.5f, -0.5f, 0)), b.Add(At(0.5f, 0.5f, 0));
    Prepare(b, 4, 36);
    RunCell(12, 4);
    ASSERT_EQ(recorder->groups.size(), 1u);
    const ClipGroup& g = recorder->groups[0];
    ASSERT_GE(g.appended.size(), 3u);
    float min_x = 1e9f;
    for (const auto& v : g.appended) min_x = std::min(min_x, v[0]);
    EXPECT_NEAR(min_x, 320.0f, 1e-3);  // nothing left of x_eye = 0
    EXPECT_EQ(g.indices.size(), 3 * g.appended.size() - 6);
}

TEST_F(ClipStageTest, OutsideGivesNothingAndInsideGoesUnclipped) {
    {
        ClipBatchBuilder b(kRgba);  // all beyond the left side, one also beyond near
        b.Add(At(-3, 0, -3)), b.Add(At(-4, 0, 0)), b.Add(At(-5, 1, 0));
        Prepare(b, 4, 36);
        RunCell(12, 4);
        EXPECT_TRUE(recorder->groups.empty());
    }
    {
        ClipBatchBuilder b(kRgba);
        b.Add(At(0, 0, 0)), b.Add(At(0.5f, 0, 0)), b.Add(At(0, 0.5f, 0));
        b.Add(At(0, 0, -3)), b.Add(At(0.5f, 0, 0)), b.Add(At(0, 0.5f, 0));  // the draw needs clipping
        Prepare(b, 4, 36);
        RunCell(12, 4);
        ASSERT_EQ(recorder->groups.size(), 1u);
        EXPECT_EQ(std::vector<uint32_t>(recorder->groups[0].indices.begin(), recorder->groups[0].indices.begin() + 3),
                  (std::vector<uint32_t>{0, 1, 2}));
    }
}

}  // namespace
}  // namespace nivra_test
