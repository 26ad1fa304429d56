// Software primitive assembly over processed vertices with chosen clip
// words.
#include <algorithm>
#include <string>

#include "layer/draw/sw_assembly.h"
#include "tests/layer/draw/processed_fixture.h"

namespace drawtest {
namespace {

using AsmTest = ProcessedTest;

// A right triangle A (0,0), B (10,0), C (0,10); crossings half way.
const std::vector<Pos> kTri = {{0, 0}, {10, 0}, {0, 10}};
// Two letters name the crossing on that edge, whichever end is clipped. The midpoints are exact in
// binary, so tests may compare them with Pos's ==; they hold only while one end has z 1 and the
// other -1, both with rhw 1.
constexpr Pos A{0, 0}, B{10, 0}, C{0, 10}, AB{5, 0}, AC{0, 5}, BC{5, 5};

// ---- the shared routines ----

TEST_F(AsmTest, EdgeClipUsesZTimesWOfBothEndsAndInterpolatesAttributes) {
    // Vertices refills the whole buffer and zeroes the clip words, so it has to come before each
    // Set, SetWord and Clip.
    Vertices(2);
    // A behind the eye: clip-space (X 4, Z -2, W -1); B: (X 2, Z 2, W 2).
    Set(0, 0, -4.0f), Set(0, 8, 2.0f), Set(0, 12, -1.0f);
    // B has w 1 / 0.5 = 2, hence X 1 * 2 and Z 1 * 2. With A's Z of -2 the crossing lies at 2 / (2
    // + 2) = 0.5, although both screen z values are positive: a test on screen z alone would find
    // no crossing.
    Set(1, 0, 1.0f), Set(1, 8, 1.0f), Set(1, 12, 0.5f);
    SetWord(0, kDiffuse, 0x10204080), SetWord(1, kDiffuse, 0x30604001);
    // Halves truncate here too: 0x10 to 0x31 gives 32.5, so 0x20, and 0xAB, 0xCD and 0xEF to zero
    // give 0x55, 0x66 and 0x77.
    SetWord(0, kSpecular, 0x10ABCDEF), SetWord(1, kSpecular, 0x31000000);
    Set(0, kTex, 0.0f), Set(1, kTex, 1.0f);
    uint8_t out[kStride];
    const uint8_t* a = &data_[0];
    const uint8_t* b = &data_[kStride];
    std::memcpy(out, a, kStride);
    // out starts as a copy of the first end because the call may leave fields alone, as the flat
    // and zero-limit calls below show; without the copy those bytes would be uninitialised.
    SwClipEdgeNear(a, b, &layout_, 8, false, out);
    // Z = 0 half way: X 3, W 0.5.
    EXPECT_FLOAT_EQ(FloatAt(out, 0), 6.0f);
    EXPECT_FLOAT_EQ(FloatAt(out, 8), 0.0f);
    // The reciprocal of the interpolated W 0.5. Interpolating rhw itself would give (-1 + 0.5) / 2
    // = -0.25.
    EXPECT_FLOAT_EQ(FloatAt(out, 12), 2.0f);
    EXPECT_EQ(WordAt(out, kDiffuse), 0x20404040u);  // each byte truncated: 0x80 -> 0x01 gives 0x40
    EXPECT_EQ(WordAt(out, kSpecular), 0x20556677u);
    EXPECT_FLOAT_EQ(FloatAt(out, kTex), 0.5f);
    // Flat: A's colours, the fog byte still interpolated.
    std::memcpy(out, a, kStride);
    // out was copied afresh, so the blended 0x20404040 of the first call cannot stand in for the
    // flat result.
    SwClipEdgeNear(a, b, &layout_, 8, true, out);
    EXPECT_EQ(WordAt(out, kDiffuse), 0x10204080u);
    EXPECT_EQ(WordAt(out, kSpecular), 0x20ABCDEFu);
    // Texture sets past the limit's count are left as copied.
    std::memcpy(out, a, kStride);
    // With a limit of 0 the coordinate keeps the 0.0 copied from a; with 8 the same edge gave 0.5.
    SwClipEdgeNear(a, b, &layout_, 0, false, out);
    EXPECT_FLOAT_EQ(FloatAt(out, kTex), 0.0f);
}

// Screen positions of a vertex behind the eye are mirrored, so the signed area changes meaning
// with each negative reciprocal w: one inverts the answer, two cancel out.
TEST_F(AsmTest, WindingTestFlipsOnceForEachNegativeRhw) {
    Vertices(3, kTri);
    const uint8_t* v[3] = {&data_[0], &data_[kStride], &data_[2 * kStride]};
    // The cross product of B - A and C - A is 10 * 10 - 0 * 0 = 100; positive means clockwise
    // here, and swapping two vertices negates it.
    EXPECT_EQ(SwIsClockwise(v[0], v[1], v[2]), 1u);  // y grows downwards
    EXPECT_EQ(SwIsClockwise(v[0], v[2], v[1]), 0u);
    Set(1, 12, -1.0f);
    EXPECT_EQ(SwIsClockwise(v[0], v[1], v[2]), 0u);
    Set(2, 12, -1.0f);
    EXPECT_EQ(SwIsClockwise(v[0], v[1], v[2]), 1u);
}

// ---- solid triangles ----

TEST_F(AsmTest, SolidSingleTriangleByClipPattern) {
    // The initializer_list only views its elements. They live as long as the array below because
    // each Case is built in place by braces; a temporary Case pushed into a vector would leave a
    // dangling view.
    struct Case {
        std::initializer_list<ULONG> clipped;
        std::vector<Pos> out;
    };
    // One clipped vertex leaves a four-sided polygon, split as a fan from its first vertex: AB, B,
    // C, AC becomes (AB, B, C) and (AB, C, AC). Two clipped vertices leave one triangle. Each row
    // keeps the clockwise order of A, B, C, which later culling depends on.
    const Case cases[] = {
        {{0}, {AB, B, C, AB, C, AC}},
        {{1}, {A, AB, BC, A, BC, C}},
        {{2}, {A, B, BC, A, BC, AC}},
        {{0, 1}, {AC, BC, C}},
        {{0, 2}, {AB, B, BC}},
        {{1, 2}, {A, AB, AC}},
    };
    for (const Case& c : cases) {
        Vertices(3, kTri);
        Clip(c.clipped);
        Draw(kPrimTriangleList, 1, SwAssembleSolid);
        // No triangle is whole, so only slot 2, the non-indexed draw, is used and no index list
        // goes to slot 8.
        ASSERT_EQ(Slots(), std::vector<ULONG>{2});
        EXPECT_EQ(Rec().drawn[0].prims, c.out.size() / 3);
        EXPECT_EQ(Positions(Rec().drawn[0]), c.out);
    }
    Vertices(3, kTri);
    // With all three vertices clipped nothing is visible, and not even an empty draw may be sent.
    Clip({0, 1, 2});
    Draw(kPrimTriangleList, 1, SwAssembleSolid);
    EXPECT_TRUE(Rec().drawn.empty());
}

TEST_F(AsmTest, SolidListSendsWholeTrianglesAsIndicesThenTheBatch) {
    Vertices(6);
    Clip({4});
    Draw(kPrimTriangleList, 2, SwAssembleSolid);
    // The order is part of the expectation: the list of whole triangles is drawn before the batch
    // of cut ones.
    ASSERT_EQ(Slots(), (std::vector<ULONG>{8, 2}));
    EXPECT_EQ(Rec().drawn[0].indices, (std::vector<ULONG>{0, 1, 2}));
    EXPECT_EQ(Rec().drawn[0].prims, 1u);
    // (3, I(4,3), I(4,5)), (3, I(4,5), 5).
    EXPECT_EQ(Positions(Rec().drawn[1]), (std::vector<Pos>{{3, 0}, {3.5f, 0}, {4.5f, 0}, {3, 0}, {4.5f, 0}, {5, 0}}));
}

TEST_F(AsmTest, SolidStripTakesOddTrianglesSwapped) {
    Vertices(7);
    Clip({3});
    Draw(kPrimTriangleStrip, 5, SwAssembleSolid);
    ASSERT_EQ(Slots(), (std::vector<ULONG>{8, 2}));
    // Triangles 0 (0,1,2) and 4 (4,5,6) do not touch vertex 3. Both are even, so their indices
    // appear unswapped, and the strip goes out as a plain triangle list.
    EXPECT_EQ(Rec().drawn[0].indices, (std::vector<ULONG>{0, 1, 2, 4, 5, 6}));
    // Triangle 1 is (2, 1, 3), 2 is (2, 3, 4), 3 is (4, 3, 5).
    const std::vector<Pos> p = Positions(Rec().drawn[1]);
    // Three triangles touch vertex 3 and each has one clipped vertex: 3 * 2 triangles * 3 vertices
    // = 18, six per source triangle.
    ASSERT_EQ(p.size(), 18u);
    // The last 2 is not vertex 2 but the crossing I(3,1), (1 + 3) / 2, which happens to fall on
    // the same x.
    EXPECT_EQ((std::vector<Pos>{p[0], p[1], p[2]}), (std::vector<Pos>{{2, 0}, {1, 0}, {2, 0}}));
    EXPECT_EQ((std::vector<Pos>{p[6], p[7], p[8]}), (std::vector<Pos>{{2, 0}, {2.5f, 0}, {3.5f, 0}}));
    EXPECT_EQ((std::vector<Pos>{p[12], p[13], p[14]}), (std::vector<Pos>{{4, 0}, {3.5f, 0}, {4, 0}}));
}

TEST_F(AsmTest, SolidFanRunsAndClippedCentre) {
    // Vertex 3 clipped: triangles (1,2,0) and, after it, (4,5,0) are runs.
    Vertices(6);
    // The fan's triangles are (1,2,0), (2,3,0), (3,4,0) and (4,5,0), the centre last. Vertex 3
    // cuts the middle two and so parts the whole ones into two runs that share one index list.
    Clip({3});
    Draw(kPrimTriangleFan, 4, SwAssembleSolid);
    ASSERT_EQ(Slots(), (std::vector<ULONG>{8, 2}));
    EXPECT_EQ(Rec().drawn[0].indices, (std::vector<ULONG>{1, 2, 0, 4, 5, 0}));
    // The centre clipped: two triangles per fan triangle, no index list.
    Vertices(5);
    Clip({0});
    // Taken just before the draw, to show that a draw without an index list neither replaces the
    // index binding nor adds an entry to this dirty list.
    const Hw3DStreamRecord index = hw_->index;
    const ULONG pending = hw_->dirty_list[0].count;
    Draw(kPrimTriangleFan, 3, SwAssembleSolid);
    ASSERT_EQ(Slots(), std::vector<ULONG>{2});
    EXPECT_EQ(Rec().drawn[0].prims, 6u);
    // (k-1, k, I(0,k)), (k-1, I(0,k), I(0,k-1)) for k = 2.
    const std::vector<Pos> p = Positions(Rec().drawn[0]);
    EXPECT_EQ((std::vector<Pos>{p[0], p[1], p[2], p[5]}), (std::vector<Pos>{{1, 0}, {2, 0}, {1, 0}, {0.5f, 0}}));
    EXPECT_EQ(hw_->index.address, index.address);
    EXPECT_EQ(hw_->dirty_list[0].count, pending);
}

// A is clipped, so the output is (AB, B, C) and (AB, C, AC), and both triangles begin with a
// crossing rather than with A itself. Each must still show A's colours.
TEST_F(AsmTest, SolidFlatShadingGivesEveryOutputTriangleTheFirstVertexColour) {
    Vertices(3, kTri);
    Clip({0});
    hw_->render_state[kRsShadeMode] = 1;
    SetWord(0, kDiffuse, 0xFF0000FF), SetWord(0, kSpecular, 0x10ABCDEF);
    SetWord(1, kDiffuse, 0x00FF0000), SetWord(1, kSpecular, 0x30000000);
    // C's fog differs from B's on purpose: AB blends 0x10 and 0x30 to 0x20, while AC would give
    // 0x30, so the checks below also tell which crossing leads each triangle.
    SetWord(2, kDiffuse, 0x0000FF00), SetWord(2, kSpecular, 0x50000000);
    Draw(kPrimTriangleList, 1, SwAssembleSolid);
    ASSERT_EQ(Rec().drawn.size(), 1u);
    const std::vector<uint8_t>& v = Rec().drawn[0].vertices;
    EXPECT_EQ(WordAt(&v[0], kDiffuse), 0xFF0000FFu);
    EXPECT_EQ(WordAt(&v[0], kSpecular), 0x20ABCDEFu);
    EXPECT_EQ(WordAt(&v[3 * kStride], kDiffuse), 0xFF0000FFu);
    EXPECT_EQ(WordAt(&v[3 * kStride], kSpecular), 0x20ABCDEFu);
}

TEST_F(AsmTest, OnlyTheLastVertexClippedDrawsTheIndexListFirst) {
    Vertices(12);
    // Nine indices are still waiting when the last triangle is cut; they must go out before its
    // two output triangles.
    Clip({11});
    Draw(kPrimTriangleList, 4, SwAssembleSolid);
    ASSERT_EQ(Slots(), (std::vector<ULONG>{8, 2}));
    EXPECT_EQ(Rec().drawn[0].prims, 3u);
    EXPECT_EQ(Rec().drawn[1].prims, 2u);
}

TEST_F(AsmTest, IndexStateAfterTheDrawIsTheStateBeforeAndItsIdPending) {
    Vertices(6);
    Clip({4});
    hw_->index.stride = 2;
    // A marker, not readable memory. The indexed draw can only produce indices if stride and
    // address were replaced by those of the list, and both must be back afterwards.
    hw_->index.address = 0x1234;
    hw_->index.placement = 2;
    hw_->index.value = 99;
    hw_->index_buffer = &buffers_[1];
    Draw(kPrimTriangleList, 2, SwAssembleSolid);
    // While the list was drawn the slot read 32-bit indices from the list.
    EXPECT_EQ(Rec().drawn[0].indices.size(), 3u);
    EXPECT_EQ(hw_->index.stride, 2u);
    EXPECT_EQ(hw_->index.address, 0x1234u);
    EXPECT_EQ(hw_->index.placement, 2u);
    EXPECT_EQ(hw_->index.value, 99u);
    EXPECT_EQ(hw_->index_buffer, &buffers_[1]);
    // Putting the record back is not enough, since the list was bound in between: the index
    // buffer's id has to be on the dirty list of its state group for the old binding to be sent
    // again.
    const Hw3DDirtyList& l = hw_->dirty_list[hw_->state_group[kAsmIdIndexBuffer]];
    EXPECT_NE(std::find(l.ids, l.ids + l.count, kAsmIdIndexBuffer), l.ids + l.count);
}

// ---- the queues ----

TEST_F(AsmTest, IndexListFlushesWhenARunWouldPassItsLimitNotOnAnExactFit) {
    // Sixteen bytes hold just x y z rhw, which keeps the large vertex counts below cheap. The
    // layout is cleared because its colour and texture offsets 16, 20 and 24 would lie outside
    // such a vertex; assigning in place keeps current_layout pointing at it.
    Stride(16);
    layout_ = VertexLayout{};
    struct Case {
        ULONG type, first, second;  // primitives of the two runs around one clipped primitive
        std::vector<ULONG> draws;   // primitive counts of the indexed draws
    };
    const ULONG tris = kAsmIndexLimit / 3;  // 87381 fit
    // A run that does not fit is not split to fill the list: the pending indices are drawn first
    // and the run starts an empty one. So 10 + (tris - 10) makes one draw, but 10 + (tris - 9),
    // one triangle too many, makes draws of 10 and tris - 9.
    const Case cases[] = {
        {kPrimPointList, 100, kAsmIndexLimit - 100, {kAsmIndexLimit}},
        {kPrimPointList, 100, kAsmIndexLimit - 99, {100, kAsmIndexLimit - 99}},
        {kPrimTriangleList, 10, tris - 10, {tris}},
        {kPrimTriangleList, 10, tris - 9, {10, tris - 9}},
        // A run longer than the whole list goes in pieces.
        {kPrimTriangleList, 0, tris + 5, {tris, 5}},
    };
    for (const Case& c : cases) {
        const ULONG per = c.type == kPrimPointList ? 1 : 3;
        const ULONG prims = c.first + 1 + c.second;
        Vertices(prims * per);
        // Marks the first vertex of the one primitive between the two runs. Its z stays 1, since
        // only primitive counts are compared here.
        DrawScratch(ctx_)[c.first * per] = 1;
        Draw(c.type, prims, c.type == kPrimPointList ? SwAssembleLinePoint : SwAssembleSolid);
        // The cut triangle between the runs goes to slot 2 and must not be counted among the
        // indexed draws.
        std::vector<ULONG> indexed;
        for (const Drawn& d : Rec().drawn)
            if (d.slot == 8 || d.slot == 13) indexed.push_back(d.prims);
        EXPECT_EQ(indexed, c.draws) << c.type << " " << c.first << " " << c.second;
    }
}

TEST_F(AsmTest, BatchHoldsWhatItsBufferHoldsLessTheMargin) {
    // Stride 64: 28800 vertices, less 12 for lists, 30 for strips.
    Stride(64);
    layout_ = VertexLayout{};
    // Every triangle of the list has one clipped vertex: six vertices each.
    const ULONG n = 4800;
    Vertices(3 * n);
    for (ULONG i = 0; i < n; ++i) DrawScratch(ctx_)[3 * i] = 1;
    Draw(kPrimTriangleList, n, SwAssembleSolid);
    ASSERT_EQ(Slots(), (std::vector<ULONG>{2, 2}));
    // The limit is tested after a triangle is added, and only passing it draws: 4798 * 6 = 28788
    // still fits, 4799 * 6 = 28794 does not. The last triangle is left for a second draw.
    EXPECT_EQ(Rec().drawn[0].prims, 2 * 4799u);  // 28794 > 28788
    EXPECT_EQ(Rec().drawn[1].prims, 2u);
    // A strip with every third vertex clipped: each of its triangles has
    // one clipped vertex; the margin is 30.
    Vertices(3 * n + 2);
    // Three consecutive vertices hold exactly one index of the form 3i + 2, so no strip triangle
    // is whole and slot 8 stays unused.
    for (ULONG i = 0; i < n; ++i) DrawScratch(ctx_)[3 * i + 2] = 1;
    Draw(kPrimTriangleStrip, 3 * n, SwAssembleSolid);
    ASSERT_EQ(Slots(), (std::vector<ULONG>{2, 2, 2, 2}));
    // The strip limit is 28800 - 30 = 28770, which 4795 * 6 meets exactly. Three draws of 4796
    // triangles take 14388 of the 14400, leaving 12 for the fourth.
    EXPECT_EQ(Rec().drawn[0].prims, 2 * 4796u);  // 28776 > 28770
    ULONG total = 0;
    for (const Drawn& d : Rec().drawn) total += d.prims;
    // No triangle is lost or repeated where one batch ends and the next begins: 14400 source
    // triangles, two output triangles each.
    EXPECT_EQ(total, 6u * n);
}

// ---- what is refused ----

TEST_F(AsmTest, DrawsTheLimitsDoNotAllowDrawNothing) {
    // A vertex larger than the scratch vertices.
    Stride(164);
    Vertices(3);
    // The clipped vertex makes the triangle need cutting.
    Clip({0});
    Draw(kPrimTriangleList, 1, SwAssembleSolid);
    EXPECT_TRUE(Rec().drawn.empty());
    // Too few vertices for a triangle or a line.
    Stride(kStride);
    // Stride clears the stream record, address included, and Vertices sizes its data by the
    // stride, so the two must be called in this order.
    Vertices(4);
    Clip({0});
    Draw(kPrimTriangleList, 0, SwAssembleSolid);
    Draw(kPrimLineStrip, 0, SwAssembleLinePoint);
    EXPECT_TRUE(Rec().drawn.empty());
    // An index outside [min, min + count), 16-bit from caller memory and
    // 32-bit from the index binding.
    static const USHORT k16[3] = {0, 1, 3};
    DrawIndexedRequest r = {};
    // The valid indices are 0 to 2 here, so the 3 in k16 is just past the end; the 3 in k32 fails
    // the same way while min_index is 0.
    r.primitive_count = 1;
    r.vertex_count = 3;
    r.indices = k16;
    record_.primitive_type = kPrimTriangleList;
    SwAssembleSolid16(ctx_, kPrimTriangleList, &record_, &r);
    static const ULONG k32[3] = {1, 2, 3};
    r.indices = nullptr;
    r.min_index = 0;
    hw_->index.stride = 4;
    hw_->index.address = reinterpret_cast<uintptr_t>(k32);
    SwAssembleSolid32(ctx_, kPrimTriangleList, &record_, &r);
    EXPECT_TRUE(Rec().drawn.empty());
    // The same indices now fit the range 1 to 3. Clip word 0 belongs to index 1 this time, so the
    // triangle is cut and goes to slot 2.
    r.min_index = 1;
    SwAssembleSolid32(ctx_, kPrimTriangleList, &record_, &r);
    EXPECT_EQ(Slots(), std::vector<ULONG>{2});
}

TEST_F(AsmTest, AnIndexBufferThatCannotBeLockedDrawsNothing) {
    Vertices(3);
    Clip({0});
    buffers_[2].allocation_handle = 5;  // the host has no lock for it
    // r.indices stays null, so the indices have to come from this binding, and reading them needs
    // the lock that fails.
    hw_->index_buffer = &buffers_[2];
    hw_->index.stride = 4;
    DrawIndexedRequest r = {};
    r.primitive_count = 1;
    r.vertex_count = 3;
    SwAssembleSolid32(ctx_, kPrimTriangleList, &record_, &r);
    EXPECT_TRUE(Rec().drawn.empty());
    EXPECT_EQ(hw_->index_buffer, &buffers_[2]);
    // A failed lock must leave no count behind, and the caller's binding must survive the early
    // exit.
    EXPECT_EQ(buffers_[2].lock_count, 0u);
    hw_->index_buffer = nullptr;
}

TEST_F(AsmTest, IndexedMembersReadTheirIndicesAndClipWordsFromTheMinimum) {
    Vertices(8);
    // Index values 4-7, clip words from the minimum index 4.
    DrawScratch(ctx_)[2] = 1;
    // Clip cannot be used here because it takes one number for both word and vertex. Words count
    // from the minimum index, so word 2 belongs to vertex 4 + 2 = 6.
    Set(6, 8, -1.0f);
    static const ULONG k32[6] = {4, 5, 7, 5, 6, 7};
    hw_->index.stride = 4;
    hw_->index.address = reinterpret_cast<uintptr_t>(k32);
    DrawIndexedRequest r = {};
    r.primitive_count = 2;
    r.min_index = 4;
    r.vertex_count = 4;
    SwAssembleSolid32(ctx_, kPrimTriangleList, &record_, &r);
    ASSERT_EQ(Slots(), (std::vector<ULONG>{8, 2}));
    // The list keeps the caller's index values and is not rebased to the minimum; the minimum
    // itself is passed along with the draw.
    EXPECT_EQ(Rec().drawn[0].indices, (std::vector<ULONG>{4, 5, 7}));
    EXPECT_EQ(Rec().indexed.min_index, 4u);
    EXPECT_EQ(hw_->index.address, reinterpret_cast<uintptr_t>(k32));
    // 16-bit indices at a start, from caller memory.
    static const USHORT k16[7] = {9, 4, 5, 7, 5, 6, 7};
    r.indices = k16;
    // Skips the leading 9, which lies outside the range 4 to 7 and would have the draw refused.
    r.start_index = 1;
    // Vertices is not called again, so the earlier draws are cleared by hand.
    Rec().drawn.clear();
    SwAssembleSolid16(ctx_, kPrimTriangleList, &record_, &r);
    ASSERT_EQ(Slots(), (std::vector<ULONG>{8, 2}));
    EXPECT_EQ(Rec().drawn[0].indices, (std::vector<ULONG>{4, 5, 7}));
}

TEST_F(AsmTest, BuffersThatCannotBeAllocatedDrawNothingAndAreRetried) {
    // With the buffers released, the next draw has to allocate them and so meets the armed fault.
    DrawFreeBuffers(Ops());
    Vertices(6);
    Clip({4});
    plat::FaultArm("alloc", 2);
    Draw(kPrimTriangleList, 2, SwAssembleSolid);
    plat::FaultDisarm("alloc");
    EXPECT_TRUE(Rec().drawn.empty());
    // After the failure no buffer may remain in place, so that the next draw starts the allocation
    // over instead of using half of the set.
    EXPECT_EQ(DrawAssemblyBuffer(ctx_, 0), nullptr);
    Draw(kPrimTriangleList, 2, SwAssembleSolid);
    EXPECT_EQ(Slots(), (std::vector<ULONG>{8, 2}));
}

TEST_F(AsmTest, DispatcherPicksTheGroupByTypeAndFillMode) {
    // Puts the default assembly members into the fixture's stages, so that the dispatcher runs the
    // real routines.
    for (ULONG g = 0; g < kAsmGroupCount; ++g) stages_.Assemble[g] = DrawDefaultStages()->Assemble[g];
    struct Case {
        ULONG type, fill;
        std::vector<ULONG> slots;
    };
    // Slot order differs by group. Solid and point fill draw the index list (8) before the vertex
    // batch (2 or 7); wireframe draws each cut polygon (4) at once and the list last; lines send
    // the cut ends (5) before the list (11). Fill mode 0 selects no triangle group, yet lines
    // ignore it.
    const Case cases[] = {
        {kPrimTriangleList, 3, {8, 2}},
        {kPrimTriangleList, 2, {4, 8}},
        {kPrimTriangleList, 1, {8, 7}},
        {kPrimTriangleList, 0, {}},
        {kPrimLineList, 0, {5, 11}},
    };
    for (const Case& c : cases) {
        Vertices(6);
        Clip({4});
        hw_->render_state[kRsFillMode] = c.fill;
        // These vertices lie on one line, so the triangles have no winding to speak of; cull mode
        // 1 keeps them for the point-fill case.
        hw_->render_state[kRsCullMode] = 1;
        // Vertices resets the record, so these fields have to be set after it in each round.
        record_.primitive_type = c.type;
        record_.path_flags = kDrawPathSwAssembly;
        record_.assemble = 1;
        DrawRequest r = {};
        r.primitive_count = c.type == kPrimLineList ? 3 : 2;
        EXPECT_EQ(DispatchDraw(ctx_, &record_, &r, 0), kDrawNothing);
        EXPECT_EQ(Slots(), c.slots) << c.type << " " << c.fill;
    }
}

// ---- wireframe triangles ----

TEST_F(AsmTest, WireframePolygonLeavesOutTheNearPlaneEdge) {
    struct Case {
        std::initializer_list<ULONG> clipped;
        std::vector<Pos> polygon;
        ULONG flags;
    };
    // Bit j of the flags stands for the edge from polygon vertex j to the next, wrapping at the
    // end. For A, AB, BC, C the near-plane edge is AB to BC, bit 1, so 15 - 2 = 13. In the first
    // row it is the closing edge, bit 3, which leaves 7.
    const Case cases[] = {
        {{0}, {AB, B, C, AC}, 7},
        {{1}, {A, AB, BC, C}, 13},
        {{2}, {A, B, BC, AC}, 11},
        {{1, 2}, {A, AB, AC}, 5},
        {{0, 1}, {BC, C, AC}, 3},
        {{0, 2}, {AB, B, BC}, 3},
    };
    for (const Case& c : cases) {
        Vertices(3, kTri);
        Clip(c.clipped);
        Draw(kPrimTriangleList, 1, SwAssembleWireframe);
        ASSERT_EQ(Slots(), std::vector<ULONG>{4});
        const Drawn& d = Rec().drawn[0];
        // The polygon is drawn as a fan, so four vertices make two triangles and three make one.
        EXPECT_EQ(d.prims, c.polygon.size() - 2);
        EXPECT_EQ(d.edge_flags, c.flags);
        EXPECT_EQ(Positions(d), c.polygon);
    }
}

TEST_F(AsmTest, WireframeFanWithAClippedCentre) {
    Vertices(5);
    Clip({0});
    Draw(kPrimTriangleFan, 3, SwAssembleWireframe);
    // Each fan triangle is a polygon with its own edge flags, so cut ones are not batched as in
    // solid fill.
    ASSERT_EQ(Slots(), (std::vector<ULONG>{4, 4, 4}));
    for (const Drawn& d : Rec().drawn) {
        EXPECT_EQ(d.prims, 2u);
        EXPECT_EQ(d.edge_flags, 7u);
    }
    // (I(0,k-1), k-1, k, I(0,k)) for k = 2.
    EXPECT_EQ(Positions(Rec().drawn[0]), (std::vector<Pos>{{0.5f, 0}, {1, 0}, {2, 0}, {1, 0}}));
    // k clipped: (I(0,k-1), k-1, I(k,k-1)), flags 3; k-1 clipped: (I(0,k), I(k-1,k), k), flags 6.
    Vertices(4);
    Clip({0, 2});
    Draw(kPrimTriangleFan, 2, SwAssembleWireframe);
    ASSERT_EQ(Rec().drawn.size(), 2u);
    // Only vertex 1 of triangle (1,2,0) is visible. Edges 0 and 1 meet there; the closing edge
    // lies on the near plane and is off.
    EXPECT_EQ(Rec().drawn[0].edge_flags, 3u);
    EXPECT_EQ(Positions(Rec().drawn[0]), (std::vector<Pos>{{0.5f, 0}, {1, 0}, {1.5f, 0}}));
    // Here the two crossings come first, so the near-plane edge is edge 0 and the flags are 2 + 4.
    EXPECT_EQ(Rec().drawn[1].edge_flags, 6u);
    EXPECT_EQ(Positions(Rec().drawn[1]), (std::vector<Pos>{{1.5f, 0}, {2.5f, 0}, {3, 0}}));
}

TEST_F(AsmTest, WireframeFlatShadingGivesTheNamedVerticesTheFirstColour) {
    struct Case {
        std::initializer_list<ULONG> clipped;
        std::vector<bool> gets;  // polygon vertices with A's diffuse colour
    };
    // Under flat shading a crossing starts with the colour of its clipped end. In the first row
    // the crossing on AC therefore keeps C's 0xCC, and in the last row the visible C keeps its own
    // colour as well; neither is overwritten with A's.
    const Case cases[] = {
        {{1, 2}, {true, true, false}},         // A, I(B,A) gets A's
        {{0}, {true, true, true, true}},       // B and C get A's, the crossings carry A's
        {{0, 1}, {true, false, true}},         // I(B,C) gets A's, I(A,C) carries A's
    };
    for (const Case& c : cases) {
        Vertices(3, kTri);
        Clip(c.clipped);
        hw_->render_state[kRsShadeMode] = 1;
        SetWord(0, kDiffuse, 0xAA), SetWord(1, kDiffuse, 0xBB), SetWord(2, kDiffuse, 0xCC);
        Draw(kPrimTriangleList, 1, SwAssembleWireframe);
        ASSERT_EQ(Rec().drawn.size(), 1u);
        const std::vector<uint8_t>& v = Rec().drawn[0].vertices;
        ASSERT_EQ(v.size(), c.gets.size() * kStride);
        // A false entry is a check too: that vertex must not show 0xAA.
        for (size_t j = 0; j < c.gets.size(); ++j)
            EXPECT_EQ(WordAt(&v[j * kStride], kDiffuse) == 0xAA, c.gets[j]) << j;
    }
}

// ---- point-filled triangles ----

TEST_F(AsmTest, PointFillKeepsTheUnclippedVerticesOfTrianglesTheCullKeeps) {
    struct Case {
        ULONG cull;
        bool negative_rhw;  // the clipped vertex has a negative reciprocal w
        std::vector<Pos> points;
    };
    // kTri is clockwise, so mode 2 removes it and mode 3 keeps it; one negative reciprocal w swaps
    // the two. Mode 1 keeps both windings and mode 0 keeps nothing. Only A and B come out, since
    // crossings are not corners of the triangle and get no point.
    const Case cases[] = {
        {2, false, {}},      // clockwise culled
        {3, false, {A, B}},
        {1, false, {A, B}},
        {2, true, {A, B}},   // the winding inverted
        {3, true, {}},
        {0, false, {}},
    };
    for (const Case& c : cases) {
        Vertices(3, kTri);
        Clip({2});
        // Has to follow Vertices, which sets every reciprocal w to 1.
        if (c.negative_rhw) Set(2, 12, -1.0f);
        hw_->render_state[kRsCullMode] = c.cull;
        Draw(kPrimTriangleList, 1, SwAssemblePointFill);
        if (c.points.empty()) {
            EXPECT_TRUE(Rec().drawn.empty()) << c.cull;
            continue;
        }
        ASSERT_EQ(Slots(), std::vector<ULONG>{7});
        EXPECT_EQ(Rec().drawn[0].prims, c.points.size());
        EXPECT_EQ(Positions(Rec().drawn[0]), c.points);
    }
}

TEST_F(AsmTest, PointFillWritesASharedVertexOncePerKeptTriangle) {
    // A fan with a clipped centre: triangles (1,2,0) and (2,3,0) share 2.
    Vertices(4, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    Clip({0});
    hw_->render_state[kRsCullMode] = 1;
    hw_->render_state[kRsShadeMode] = 1;
    SetWord(1, kDiffuse, 0x11), SetWord(2, kDiffuse, 0x22), SetWord(3, kDiffuse, 0x33);
    Draw(kPrimTriangleFan, 2, SwAssemblePointFill);
    ASSERT_EQ(Slots(), std::vector<ULONG>{7});
    EXPECT_EQ(Positions(Rec().drawn[0]), (std::vector<Pos>{{10, 0}, {10, 10}, {10, 10}, {0, 10}}));
    // Flat: each point takes the first vertex of its triangle's colour.
    const std::vector<uint8_t>& v = Rec().drawn[0].vertices;
    // Output vertices 1 and 2 are both source vertex 2, once in triangle (1,2,0) with vertex 1's
    // colour and once in (2,3,0) with its own. Sharing a single point would lose one of the
    // colours.
    EXPECT_EQ(WordAt(&v[1 * kStride], kDiffuse), 0x11u);
    EXPECT_EQ(WordAt(&v[2 * kStride], kDiffuse), 0x22u);
}

// ---- points and lines ----

TEST_F(AsmTest, PointsAndLinesWithClippedEnds) {
    struct Case {
        ULONG type, prims;
        std::initializer_list<ULONG> clipped;
        std::vector<ULONG> slots;
        std::vector<ULONG> indices;  // of the indexed draw
        std::vector<Pos> cut;        // of the non-indexed draw
    };
    // Whole strip segments become index pairs, so 0-1-2 gives 0, 1, 1, 2. A cut line keeps its
    // direction: with vertex 2 clipped, 1-2 gives 1, 1.5 and 2-3 gives 2.5, 3. A line with both
    // ends clipped vanishes, and a clipped point is dropped without a vertex draw.
    const Case cases[] = {
        {kPrimPointList, 3, {1}, {13}, {0, 2}, {}},
        {kPrimLineStrip, 3, {3}, {5, 11}, {0, 1, 1, 2}, {{2, 0}, {2.5f, 0}}},
        {kPrimLineStrip, 4, {2}, {5, 11}, {0, 1, 3, 4}, {{1, 0}, {1.5f, 0}, {2.5f, 0}, {3, 0}}},
        {kPrimLineList, 2, {2, 3}, {11}, {0, 1}, {}},
        {kPrimLineList, 3, {1, 2}, {5, 11}, {4, 5}, {{0, 0}, {0.5f, 0}, {2.5f, 0}, {3, 0}}},
        {kPrimLineList, 2, {1}, {5, 11}, {2, 3}, {{0, 0}, {0.5f, 0}}},
    };
    for (const Case& c : cases) {
        Vertices(VertexCountForPrimitives(c.type, c.prims));
        Clip(c.clipped);
        Draw(c.type, c.prims, SwAssembleLinePoint);
        EXPECT_EQ(Slots(), c.slots) << c.type;
        for (const Drawn& d : Rec().drawn) {
            // Slot 5 carries the cut lines as vertices; the other slots in the table, 11 and 13,
            // are indexed draws.
            if (d.slot == 5) {
                EXPECT_EQ(Positions(d), c.cut);
            } else {
                EXPECT_EQ(d.indices, c.indices);
            }
        }
    }
}

}  // namespace
}  // namespace drawtest
