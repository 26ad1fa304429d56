// The software clip stage over processed vertices in a 100 x 100 viewport
// at the origin (depth 0 to 1), the generation-4 guard band.
#include <cmath>

#include "layer/core/mem_alloc.h"
#include "layer/draw/sw_clip.h"
#include "layer/hal/adapter_hal.h"
#include "tests/layer/draw/processed_fixture.h"

namespace drawtest {
namespace {

class ClipTest : public ProcessedTest {
protected:
    void SetUp() override {
        ProcessedTest::SetUp();
        void* block = nullptr;
        ASSERT_EQ(HostAllocTagged(kVpViewportBlockBytes, kDrawViewportTag, &block), kLayerOk);
        hw_->draw.viewport_block = static_cast<VpViewportBlock*>(block);
        hw_->viewport = Hw3DViewport{0, 0, 100, 100, 0.0f, 1.0f};
        VpInitGuardBand(hw_.get());
        VpUpdateViewportTransform(hw_.get());
        ASSERT_TRUE(VpGetClipView(hw_.get(), &state_.view));
        ASSERT_TRUE(ClipFormatOf(0x1C4, kStride, &state_.format));
        state_.stride = kStride;
    }
    ULONG Run(ULONG type, ULONG vertices) {
        record_.primitive_type = type;
        record_.output_decl = 0x1C4;
        record_.vertex_count = vertices;
        return SwClipDraw(ctx_, &record_);
    }
    void UserPlane(ULONG i, float a, float b, float c, float d) {
        ULONG* lim = CtxLimits(ctx_);
        lim[kDrawLimitsClipWord] |= kDrawLimitsClipValues | kDrawLimitsClipValuesOff | 1;
        hw_->render_state[kRsClipPlaneEnable] |= 1u << i;
        const float p[4] = {a, b, c, d};
        std::memcpy(hw_->clip_plane[i], p, sizeof p);
    }
    static constexpr ULONG kRsClipPlaneEnable = 152;
    ClipState state_ = {};
};

TEST_F(ClipTest, NearPlane) {
    // Wholly behind: nothing, and the stage has drawn the draw.
    Vertices(3, {{10, 10}, {50, 10}, {10, 50}});
    Clip({0, 1, 2});
    EXPECT_EQ(Run(kPrimTriangleList, 3), 1u);
    EXPECT_TRUE(Rec().drawn.empty());
    // One vertex behind: two triangles, the crossings on z = 0.
    Vertices(3, {{10, 10}, {50, 10}, {10, 50}});
    Clip({0});
    EXPECT_EQ(Run(kPrimTriangleList, 3), 1u);
    ASSERT_EQ(Slots(), std::vector<ULONG>{2});
    EXPECT_EQ(Rec().drawn[0].prims, 2u);
    // Polygon (I(A,B), B, C, I(A,C)) as triangles (k+1, k+2, 0).
    ExpectNear(Positions(Rec().drawn[0]), {{50, 10}, {10, 50}, {30, 10}, {10, 50}, {10, 30}, {30, 10}});
    const std::vector<uint8_t>& v = Rec().drawn[0].vertices;
    EXPECT_FLOAT_EQ(FloatAt(&v[2 * kStride], 8), 0.0f);
    EXPECT_FLOAT_EQ(FloatAt(&v[2 * kStride], 12), 1.0f);
}

TEST_F(ClipTest, InsidePrimitivesGoAsIndicesAndTheRestNonIndexed) {
    struct Case {
        ULONG type, vertices;
        std::initializer_list<ULONG> clipped;
        std::vector<ULONG> slots;
        std::vector<ULONG> indices;
        ULONG cut_prims;
    };
    const Case cases[] = {
        {kPrimTriangleList, 6, {4}, {8, 2}, {0, 1, 2}, 2},
        {kPrimTriangleStrip, 5, {4}, {8, 2}, {0, 1, 2, 2, 1, 3}, 2},
        {kPrimPointList, 3, {1}, {13}, {0, 2}, 0},
        {kPrimLineStrip, 4, {3}, {11, 5}, {0, 1, 1, 2}, 1},
        {kPrimLineList, 4, {0, 1}, {11}, {2, 3}, 0},
    };
    for (const Case& c : cases) {
        Vertices(c.vertices, {{10, 10}, {50, 10}, {10, 50}, {50, 50}, {30, 70}, {70, 30}});
        Clip(c.clipped);
        EXPECT_EQ(Run(c.type, c.vertices), 1u);
        EXPECT_EQ(Slots(), c.slots) << c.type;
        for (const Drawn& d : Rec().drawn) {
            if (d.slot >= 8)
                EXPECT_EQ(d.indices, c.indices) << c.type;
            else
                EXPECT_EQ(d.prims, c.cut_prims) << c.type;
        }
    }
}

TEST_F(ClipTest, WireframePolygonsAreFansWithTheEdgesOfTheTriangle) {
    Vertices(3, {{10, 10}, {50, 10}, {10, 50}});
    Clip({0});
    hw_->render_state[kRsFillMode] = 2;
    EXPECT_EQ(Run(kPrimTriangleList, 3), 1u);
    ASSERT_EQ(Slots(), std::vector<ULONG>{4});
    EXPECT_EQ(Rec().drawn[0].prims, 2u);
    EXPECT_EQ(Rec().drawn[0].edge_flags, 7u);  // the near-plane edge I(A,C) -> I(A,B) left out
    ExpectNear(Positions(Rec().drawn[0]), {{30, 10}, {50, 10}, {10, 50}, {10, 30}});
}

TEST_F(ClipTest, AVertexOnAUserPlaneAfterAnOutsideVertexMakesNoNewVertex) {
    // Clip-space x >= 0: screen x 50 lies on the plane.
    UserPlane(0, 1, 0, 0, 0);
    Vertices(3, {{20, 10}, {50, 10}, {80, 60}});
    EXPECT_EQ(Run(kPrimTriangleList, 3), 1u);
    EXPECT_EQ(DrawScratch(ctx_)[0], kClipUser0);  // marked by the stage
    EXPECT_EQ(DrawScratch(ctx_)[1], 0u);
    ASSERT_EQ(Slots(), std::vector<ULONG>{2});
    EXPECT_EQ(Rec().drawn[0].prims, 1u);
    for (const Pos& p : Positions(Rec().drawn[0])) EXPECT_GE(p.x, 50.0f - 1e-3f);
    // Without the limits' permission the stage leaves the planes alone,
    // and their dirty word.
    hw_->plane_mask[0] = hw_->plane_mask[kHw3DClipPlaneDirty] = 1;
    CtxLimits(ctx_)[kDrawLimitsClipWord] &= ~1u;
    Vertices(3, {{20, 10}, {50, 10}, {80, 60}});
    EXPECT_EQ(Run(kPrimTriangleList, 3), 1u);
    EXPECT_EQ(Slots(), std::vector<ULONG>{8});
    EXPECT_EQ(hw_->plane_mask[kHw3DClipPlaneDirty], 1u);
}

// The clip-plane dirty word: set with a plane, cleared once the stage has
// transformed the enabled planes; the mask of planes set stays.
TEST_F(ClipTest, TheStageClearsTheClipPlaneDirtyWordOfThePlanesItTransformed) {
    UserPlane(0, 1, 0, 0, 0);
    hw_->plane_mask[0] = hw_->plane_mask[kHw3DClipPlaneDirty] = 1;
    Vertices(3, {{20, 10}, {50, 10}, {80, 60}});
    EXPECT_EQ(Run(kPrimTriangleList, 3), 1u);
    EXPECT_EQ(hw_->plane_mask[kHw3DClipPlaneDirty], 0u);
    EXPECT_EQ(hw_->plane_mask[0], 1u);
}

TEST_F(ClipTest, NearMadeVerticesGetTheirGuardBandBitsAgain) {
    // A far left and behind: its near crossing lies left of the band,
    // though no input word has a guard-band bit.
    Vertices(3, {{-10000, 10}, {50, 10}, {50, 50}});
    Clip({0});
    EXPECT_EQ(Run(kPrimTriangleList, 3), 1u);
    ASSERT_EQ(Slots(), std::vector<ULONG>{2});
    for (const Pos& p : Positions(Rec().drawn[0])) EXPECT_GE(p.x, -2047.0f - 0.5f);
    // The word of such a record.
    ClipVertex v = {};
    v.pos[0] = -49.75f, v.pos[3] = 1.0f, v.code = kClipMadeNear | kClipEdge;
    EXPECT_EQ(ClipOutcode(&state_, &v), kClipMadeNear | kClipEdge | kClipGuardLeft);
    v.pos[0] = 0.5f, v.pos[2] = 2.0f;
    EXPECT_EQ(ClipOutcode(&state_, &v), kClipMadeNear | kClipEdge | kClipFar);
}

TEST_F(ClipTest, InterpolationWrapsTextureCoordinatesTheShortWay) {
    ClipVertex a = {}, b = {}, out = {};
    a.tex[0] = 0.9f, b.tex[0] = 0.1f;
    a.tex[1] = 0.1f, b.tex[1] = 0.9f;
    a.code = kClipEdge | kClipNear | 0x1, b.code = kClipEdge | 0x1;
    struct Case {
        ULONG wrap;
        float t, u, v;
    };
    const Case cases[] = {
        {1, 0.5f, 1.0f, 0.0f},     // through 1.0 (0.1 towards 0.9 goes down through 0)
        {1, 0.75f, 0.05f, -0.05f}, // past 1.0 loses 1
        {0, 0.5f, 0.5f, 0.5f},
        {0, 0.75f, 0.3f, 0.7f},
    };
    for (const Case& c : cases) {
        state_.wrap = c.wrap;
        ClipInterpolate(&out, &a, &b, &state_, kClipMadeNear, c.t);
        EXPECT_NEAR(out.tex[0], c.u, 1e-6) << c.wrap << " " << c.t;
        EXPECT_NEAR(out.tex[1], c.v, 1e-6) << c.wrap << " " << c.t;
        EXPECT_EQ(out.code, kClipMadeNear | 0x1u);
    }
}

TEST_F(ClipTest, FlatShadingTakesTheProvokingColours) {
    Vertices(3, {{10, 10}, {50, 10}, {10, 50}});
    Clip({0});
    hw_->render_state[kRsShadeMode] = 1;
    SetWord(0, kDiffuse, 0xFF112233), SetWord(1, kDiffuse, 0xFF445566), SetWord(2, kDiffuse, 0xFF778899);
    SetWord(0, kSpecular, 0x10ABCDEF), SetWord(1, kSpecular, 0x30000000), SetWord(2, kSpecular, 0x50000000);
    EXPECT_EQ(Run(kPrimTriangleList, 3), 1u);
    ASSERT_EQ(Rec().drawn.size(), 1u);
    const std::vector<uint8_t>& v = Rec().drawn[0].vertices;
    for (size_t j = 0; j < 6; ++j) {
        EXPECT_EQ(WordAt(&v[j * kStride], kDiffuse), 0xFF112233u) << j;
        EXPECT_EQ(WordAt(&v[j * kStride], kSpecular) & 0xFFFFFFu, 0xABCDEFu) << j;
    }
    EXPECT_EQ(WordAt(&v[0], kSpecular) >> 24, 0x30u);  // B keeps its fog
}

TEST_F(ClipTest, WhatTheStageCannotWalkIsLeftToTheSlots) {
    Vertices(3, {{10, 10}, {50, 10}, {10, 50}});
    Clip({0});
    // A format larger than the vertex.
    record_.primitive_type = kPrimTriangleList;
    record_.output_decl = 0x41C4;
    record_.vertex_count = 3;
    record_.output_decl = 0xFC4;  // fifteen texture sets
    EXPECT_EQ(SwClipDraw(ctx_, &record_), 0u);
    // No viewport block.
    HostFree(hw_->draw.viewport_block);
    hw_->draw.viewport_block = nullptr;
    EXPECT_EQ(Run(kPrimTriangleList, 3), 0u);
    EXPECT_TRUE(Rec().drawn.empty());
}

TEST_F(ClipTest, PoolHoldsATriangleCutByEveryPlane) {
    // Every user plane cuts the triangle, and it crosses near, far and the
    // guard band: each step adds a vertex and the pool never runs out.
    for (ULONG i = 0; i < 6; ++i) {
        const float angle = 0.5f + 1.0f * static_cast<float>(i);
        UserPlane(i, std::cos(angle), std::sin(angle), 0, 0.3f);
    }
    Vertices(3, {{-5000, -5000}, {5000, -3000}, {0, 6000}});
    DrawScratch(ctx_)[0] = kClipNear | kClipGuardLeft | kClipGuardUpper;
    DrawScratch(ctx_)[1] = kClipFar | kClipGuardRight;
    DrawScratch(ctx_)[2] = kClipGuardLower;
    Set(0, 8, -1.0f), Set(1, 8, 2.0f);
    EXPECT_EQ(Run(kPrimTriangleList, 3), 1u);
    for (const Drawn& d : Rec().drawn) EXPECT_LE(d.prims, kClipMaxPolygon - 2);
}

// Coordinate-set sizes in bits 16+2i of the format word: 0 two floats, 1
// three, 2 four, 3 one. The sets follow the colours in order.
TEST(ClipFormat, CoordinateSetsOfEverySize) {
    const uint64_t word = 0x4 | 0x40 | (3u << 8) | (1u << 16) | (2u << 18) | (3u << 20);
    ClipFormat f{};
    ASSERT_TRUE(ClipFormatOf(word, 52, &f));
    EXPECT_EQ(f.diffuse, 16u);
    EXPECT_EQ(f.sets, 3u);
    const ULONG floats[3] = {3, 4, 1}, offsets[3] = {20, 32, 48};
    for (ULONG i = 0; i < 3; ++i) {
        EXPECT_EQ(f.set_floats[i], floats[i]) << i;
        EXPECT_EQ(f.set_offset[i], offsets[i]) << i;
    }
    EXPECT_EQ(f.bytes, 52u);
    EXPECT_FALSE(ClipFormatOf(word, 48, &f)) << "the last float past the stride";
}

}  // namespace
}  // namespace drawtest
