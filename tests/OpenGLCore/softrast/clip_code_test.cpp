// The clip-code tests of rows 12-15 of the primitive table: reject, pass and
// clip in every cell, the decomposition of each mode, the edge flags of the
// GL_LINE polygon mode, the flushes and the room the output needs.
#include <algorithm>
#include <cmath>

#include "tests/OpenGLCore/softrast/clip_fixture.h"

namespace nivra_test {
namespace {

// Unclipped output of four vertices (or index positions) 0-3 per mode.
const std::vector<uint32_t> kFourVertices[10] = {
    {0, 1, 2, 3},                    // points
    {0, 1, 2, 3},                    // lines
    {0, 1, 1, 2, 2, 3, 3, 0},        // line loop: the last closes to the first
    {0, 1, 1, 2, 2, 3},              // line strip
    {0, 1, 2},                       // triangles
    {0, 1, 2, 2, 1, 3},              // triangle strip: the odd one as (i + 1, i, i + 2)
    {0, 1, 2, 0, 2, 3},              // triangle fan
    {0, 1, 3, 1, 2, 3},              // quads
    {0, 1, 2, 1, 3, 2},              // quad strip
    {0, 1, 2, 0, 2, 3},              // polygon (fill: a fan)
};
const std::vector<uint32_t> kPolygonLineMode = {1, 2, 0, 2, 3, 0};  // rotated to (i + 1, i + 2, 0)

const uint32_t kIndexList[4] = {0, 3, 2, 1};  // the indexed rows' list

class ClipCodeTest : public ClipStageTest {
protected:
    // Four vertices with the given codes (positions only for the clipped case).
    void Batch(uint32_t row, uint32_t mode, const ClipInputVertex (&v)[4]) {
        recorder.reset();
        ClipBatchBuilder b(kRgba);
        for (const auto& x : v) b.Add(x);
        builder_ = b;
        const bool indexed = row & 1;
        Prepare(builder_, mode, 3 * 4 + 27, indexed ? std::vector<uint32_t>(kIndexList, kIndexList + 4) : std::vector<uint32_t>{});
        RunCell(row, mode);
    }
    std::vector<uint32_t> Expected(uint32_t row, uint32_t mode) const {
        std::vector<uint32_t> e = (mode == 9 && row >= 14) ? kPolygonLineMode : kFourVertices[mode];
        if (row & 1)
            for (uint32_t& x : e) x = kIndexList[x];
        return e;
    }
    ClipBatchBuilder builder_{kRgba};
};

TEST_F(ClipCodeTest, EveryCellRejectsPassesAndClips) {
    for (uint32_t row = 12; row <= 15; ++row) {
        for (uint32_t mode = 0; mode < 10; ++mode) {
            SCOPED_TRACE(testing::Message() << "row " << row << " mode " << mode);
            // Reject: every vertex beyond the left side, one also beyond
            // near and the guard band. A point only beyond a view-volume
            // side is kept; beyond the guard band or near it is dropped.
            Batch(row, mode, {Coded(kClipLeft | kClipNear | kClipGuardLeft), Coded(kClipLeft), Coded(kClipLeft),
                              Coded(kClipLeft)});
            if (mode == 0) {
                ASSERT_EQ(recorder->groups.size(), 1u);
                std::vector<uint32_t> kept = recorder->groups[0].indices;
                std::sort(kept.begin(), kept.end());
                EXPECT_EQ(kept, (std::vector<uint32_t>{1, 2, 3}));  // vertex 0 dropped
            } else {
                EXPECT_TRUE(recorder->groups.empty());
            }
            // Pass: outside the view volume on x only, inside the guard band.
            Batch(row, mode, {Coded(kClipLeft), Coded(kClipRight), Coded(0), Coded(0)});
            ASSERT_EQ(recorder->groups.size(), 1u);
            EXPECT_EQ(recorder->groups[0].indices, Expected(row, mode));
            EXPECT_TRUE(recorder->groups[0].appended.empty());
            // Clip: vertex 0 behind near.
            Batch(row, mode, {At(0, 0, -3), At(0.5f, 0, 0), At(0.5f, 0.5f, 0), At(0, 0.5f, 0)});
            ASSERT_EQ(recorder->groups.size(), 1u);
            if (mode == 0) {
                EXPECT_EQ(recorder->groups[0].indices.size(), 3u);
            } else {
                EXPECT_FALSE(recorder->groups[0].appended.empty());
                for (uint32_t i : recorder->groups[0].indices) EXPECT_LT(i, 4u + recorder->groups[0].appended.size());
            }
        }
    }
}

TEST_F(ClipCodeTest, DecompositionCounts) {
    struct Case {
        uint32_t mode, n, indices;
    } cases[] = {
        {1, 5, 4},   {2, 1, 0},   {2, 2, 4},  {3, 1, 0},  {4, 7, 6},  {5, 2, 0},
        {5, 5, 9},   {7, 7, 6},   {8, 4, 6},  {8, 8, 18}, {8, 9, 18}, {8, 3, 0},
        {6, 5, 9},
    };
    for (const Case& c : cases) {
        recorder.reset();
        ClipBatchBuilder b(kRgba);
        for (uint32_t i = 0; i < c.n; ++i) b.Add(Coded(0));
        Prepare(b, c.mode, 27);
        RunCell(12, c.mode);
        size_t got = recorder->groups.empty() ? 0 : recorder->groups[0].indices.size();
        EXPECT_EQ(got, c.indices) << "mode " << c.mode << " n " << c.n;
    }
}

// A quad strip of six vertices in GL_LINE mode: quads (0, 1, 3, 2) and
// (2, 3, 5, 4), each as (2k, 2k + 1, 2k + 2) with flags 1, 0, 1 and
// (2k + 1, 2k + 3, 2k + 2) with 1, 1, 0: the diagonal is never drawn, and
// the edge-flag array does not apply to strips.
TEST_F(ClipCodeTest, QuadStripEdgeFlagsInLineMode) {
    ClipBatchBuilder b(kRgba);
    for (int i = 0; i < 6; ++i) b.Add(Coded(0));
    edges = {0, 0, 0, 0, 0, 0};
    Prepare(b, 8, 27);
    RunCell(14, 8);
    ASSERT_EQ(recorder->groups.size(), 1u);
    EXPECT_EQ(recorder->groups[0].indices, (std::vector<uint32_t>{0, 1, 2, 1, 3, 2, 2, 3, 4, 3, 5, 4}));
    EXPECT_EQ(recorder->groups[0].edges, (std::vector<uint8_t>{1, 0, 1, 1, 1, 0, 1, 0, 1, 1, 1, 0}));
}

// Independent triangles and polygons keep the edge-flag array's flags on
// their boundary, clipped or not; the fan's inner diagonals get 0.
TEST_F(ClipCodeTest, EdgeFlagsOfTrianglesAndPolygons) {
    ClipBatchBuilder b(kRgba);
    for (int i = 0; i < 4; ++i) b.Add(Coded(0));
    edges = {1, 0, 1, 1};
    Prepare(b, 9, 27);
    RunCell(14, 9);
    ASSERT_EQ(recorder->groups.size(), 1u);
    // (1, 2, 0): s1, 0 (2->0 inner), s0; (2, 3, 0): s2, s3, 0 (0->2 inner).
    EXPECT_EQ(recorder->groups[0].edges, (std::vector<uint8_t>{0, 0, 1, 1, 1, 0}));

    recorder.reset();
    ClipBatchBuilder c(kRgba);
    c.Add(At(0, 0, -3)), c.Add(At(0.5f, 0, 0)), c.Add(At(0, 0.5f, 0));
    edges = {1, 0, 1};
    Prepare(c, 4, 36);
    RunCell(14, 4);
    ASSERT_EQ(recorder->groups.size(), 1u);
    // After near: C (s2), X(C, A) leaving (0), X(B, A) entering (edge A->B: s0),
    // B (s1). Fan (C, X1, X2), (C, X2, B): 1, 0, 0 and 0, 1, 0... with the
    // boundary flags: first edge C->X1 = 1, X1->X2 = 0, X2->B = 1, B->C = 0.
    EXPECT_EQ(recorder->groups[0].edges, (std::vector<uint8_t>{1, 0, 0, 0, 1, 0}));
}

// Indexed triangles over three vertices: the threshold is 4 x 3 = 12, so
// four triangles (12 indices) stay in one group and the fifth passes it.
TEST_F(ClipCodeTest, FlushThreshold) {
    struct Case {
        uint32_t triangles;
        std::vector<size_t> groups;
    } cases[] = {{4, {12}}, {5, {15}}, {6, {15, 3}}};
    for (const Case& c : cases) {
        recorder.reset();
        ClipBatchBuilder b(kRgba);
        for (int i = 0; i < 3; ++i) b.Add(Coded(0));
        std::vector<uint32_t> idx;
        for (uint32_t k = 0; k < c.triangles; ++k) idx.insert(idx.end(), {0, 1, 2});
        Prepare(b, 4, 27, idx);
        ASSERT_EQ(s->flushThreshold, 12u);
        RunCell(13, 4);
        std::vector<size_t> sizes;
        for (const auto& g : recorder->groups) sizes.push_back(g.indices.size());
        EXPECT_EQ(sizes, c.groups) << c.triangles;
        EXPECT_EQ(recorder->source_calls, c.groups.size());
    }
}

// Triangles outside the viewport but inside the guard band are not clipped.
TEST_F(ClipCodeTest, GuardBandTrianglesPassUnclipped) {
    ClipBatchBuilder b(kRgba);
    b.Add(At(-3, 0, 0)), b.Add(At(0.5f, 0, 0)), b.Add(At(0, 0.5f, 0));  // across the left edge
    b.Add(At(0, 0, 0)), b.Add(At(3, 0, 0)), b.Add(At(0, 5, 0));        // across the right and top edges
    b.Add(At(-200, 0, 0)), b.Add(At(0.5f, 0, 0)), b.Add(At(0, 0.5f, 0));  // beyond the guard band
    Prepare(b, 4, 36);
    EXPECT_EQ(ctx()->soft_batch.clip_or & kClipForceMask, kClipGuardLeft);
    RunCell(12, 4);
    ASSERT_EQ(recorder->groups.size(), 1u);
    const ClipGroup& g = recorder->groups[0];
    ASSERT_GE(g.indices.size(), 6u);
    EXPECT_EQ(std::vector<uint32_t>(g.indices.begin(), g.indices.begin() + 6), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_FALSE(g.appended.empty());  // only the third was clipped
    for (const auto& v : g.appended) EXPECT_GE(v[0], -32677.0f - 1);
}

// Fault mended: the back end reserves 3n + 27 vertices for the appended
// ones, but an indexed draw of crossing lines appends two vertices per two
// indices up to the threshold of 4n. The stage flushes when the room runs
// short and never writes past it.
TEST_F(ClipCodeTest, IndexedCrossingLinesStayInTheRoom) {
    const uint32_t n = 100;
    ClipBatchBuilder b(kRgba);
    for (uint32_t i = 0; i < n; ++i) b.Add(i % 2 ? At(0.1f, 0.1f, 0) : At(0, 0, -3));
    std::vector<uint32_t> idx;
    for (uint32_t k = 0; k < 1000; ++k) idx.insert(idx.end(), {(2 * k) % n, (2 * k + 1) % n});
    Prepare(b, 1, 3 * n + 27, idx);
    ASSERT_EQ(s->flushThreshold, 4 * n);
    RunCell(13, 1);
    EXPECT_TRUE(b.GuardIntact());
    size_t total = 0;
    for (const auto& g : recorder->groups) {
        EXPECT_LE(g.appended.size(), 3 * n + 27);
        EXPECT_EQ(g.appended.size(), g.indices.size());
        total += g.indices.size();
    }
    EXPECT_EQ(total, 2000u);  // every line drawn
}

// Fault mended: the output areas hold a full group plus the largest
// clipped primitive. Unclipped quads fill a group to just below the largest
// threshold, then quads clipped by six user planes each add a polygon of
// more than four vertices; every group comes back whole.
TEST_F(ClipCodeTest, UserPlanesNeverOverrunTheOutputAreas) {
    ctx()->state.enables.clip_plane_mask = 0x3F;
    // Six planes at 15 + 60 i degrees about the centre (biased space,
    // w = 1), 0.42 from it: each cuts a corner or a side of the square.
    for (uint32_t i = 0; i < 6; ++i) {
        const double a = (15 + 60.0 * i) * M_PI / 180;
        float* p = s->userPlanesClip[i];
        p[0] = float(-std::cos(a)), p[1] = float(-std::sin(a)), p[2] = 0;
        p[3] = float(0.42 + 0.5 * std::cos(a) + 0.5 * std::sin(a));
    }
    ClipBatchBuilder b(kRgba);
    const uint32_t plain = 541, cut = 8;
    for (uint32_t q = 0; q < plain; ++q) b.Add(At(0, 0, 0)), b.Add(At(0.1f, 0, 0)), b.Add(At(0.1f, 0.1f, 0)), b.Add(At(0, 0.1f, 0));
    for (uint32_t q = 0; q < cut; ++q)
        b.Add(At(-0.9f, -0.9f, 0)), b.Add(At(0.9f, -0.9f, 0)), b.Add(At(0.9f, 0.9f, 0)), b.Add(At(-0.9f, 0.9f, 0));
    Prepare(b, 7, 8 * 27 + 27);
    ASSERT_EQ(s->flushThreshold, 3249u);
    const uint32_t format_before = s->vertexFormat, count_before = s->vertexCount;
    RunCell(12, 7);
    EXPECT_EQ(s->vertexFormat, format_before);  // the fields after the areas are untouched
    EXPECT_EQ(s->vertexCount, count_before);
    size_t largest = 0, total = 0;
    for (const auto& g : recorder->groups) {
        largest = std::max(largest, g.indices.size());
        total += g.indices.size();
        for (uint32_t i : g.indices) ASSERT_LT(i, b.Count() + g.appended.size());
    }
    EXPECT_GT(largest, 3249u);
    EXPECT_LE(largest, size_t(kClipIndexCapacity));
    const size_t per_cut = (total - 6 * plain) / cut;
    EXPECT_EQ(total, 6 * plain + cut * per_cut);
    EXPECT_GE(per_cut, 3u * 8 - 6);  // at least an octagon each
    EXPECT_TRUE(b.GuardIntact());
}

// Input made safe: an index beyond the processed vertices names no vertex;
// the primitive that uses it is skipped.
TEST_F(ClipCodeTest, IndexOutsideTheBatchSkipsItsPrimitive) {
    ClipBatchBuilder b(kRgba);
    for (int i = 0; i < 3; ++i) b.Add(Coded(0));
    Prepare(b, 4, 27, {0, 1, 7, 0, 1, 2, 2, 1, 0xFFFFFFFF});
    RunCell(13, 4);
    ASSERT_EQ(recorder->groups.size(), 1u);
    EXPECT_EQ(recorder->groups[0].indices, (std::vector<uint32_t>{0, 1, 2}));
}

}  // namespace
}  // namespace nivra_test
