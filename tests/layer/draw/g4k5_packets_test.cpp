// The kind-5 draw packet writers: the batch split, the fetch-mode choice,
// rebuilt primitive lists of split draws, vertices assembled from two
// streams, edge-flag fans and the failures the slots report.
#include "layer/draw/g4k5_draw.h"
#include "tests/layer/draw/g4_packets_fixture.h"

namespace drawpk {
namespace {

using nivra_test::PacketElements;
using nivra_test::PrimitivesOf;
using nivra_test::RebuildPrimitives;

// Taken is how many vertices a batch consumes and advance how far the next batch moves on; the
// difference is the vertices both batches share. Here a split list shares none, a line strip or
// fan one, a triangle strip two. For example, a triangle list with budget 28160 stops at 28158,
// the last multiple of 3, while 28156 strip vertices make 28154 triangles and the next batch
// starts 28154 further on. When everything fits, advance equals taken, as nothing follows.
TEST(G4K5BatchRules, SplitByType) {
    struct Case { ULONG type, budget, remaining, taken, advance; };
    const Case cases[] = {
        {kPrimPointList, 28160, 30000, 28160, 28160},
        {kPrimLineList, 28161, 30000, 28160, 28160},
        {kPrimLineStrip, 28160, 30000, 28160, 28159},
        {kPrimTriangleList, 28160, 30000, 28158, 28158},
        // Even triangle counts, so later batches keep the strip's winding.
        {kPrimTriangleStrip, 28160, 30002, 28156, 28154},
        {kPrimTriangleStrip, 14081, 30002, 14078, 14076},
        {kPrimTriangleFan, 28160, 30001, 28159, 28158},
        // What fits is taken whole.
        {kPrimTriangleStrip, 28160, 28158, 28158, 28158},
        // Never more than remains.
        {kPrimPointList, 100, 99, 99, 99},
    };
    for (const Case& c : cases) {
        ULONG advance = 0;
        EXPECT_EQ(Gen4K5SplitBatch(c.type, c.budget, c.remaining, &advance), c.taken) << "type " << c.type;
        EXPECT_EQ(advance, c.advance) << "type " << c.type;
    }
}

class G4K5PacketTest : public G4PacketTest {
protected:
    void OpenKind5(ULONG words = 1 << 18) { Open(words, nivra::kDevBrenixHP); }
    // One element of the whole vertex in stream 0, or two halves in streams 0 and 1.
    void Elements(bool two_streams) {
        // The sizes derive from layout_.vertex_size, so UseVertices has to run first.
        layout_.element_count = two_streams ? 2 : 1;
        // The reset matters because a test may call this repeatedly, switching between one and two
        // streams.
        layout_.element[0] = VertexElement{};
        layout_.element[0].stream = 0;
        layout_.element[0].size = static_cast<uint16_t>(two_streams ? layout_.vertex_size / 2 : layout_.vertex_size);
        if (two_streams) {
            layout_.element[1] = VertexElement{};
            layout_.element[1].stream = 1;
            layout_.element[1].size = static_cast<uint16_t>(layout_.vertex_size / 2);
            // This offset lies within stream 1's own vertex: with 16-byte vertices the second half
            // is bytes 8 to 15 there.
            layout_.element[1].offset = static_cast<uint16_t>(layout_.vertex_size / 2);
        }
    }
    // A long draw can submit buffers before it returns, so its packets may be spread over several.
    // Submitted buffers go first and the unsubmitted rest last, which keeps the packets in draw
    // order. Buffers of earlier draws are not filtered out.
    std::vector<ULONG> AllWords() {
        std::vector<ULONG> words;
        for (const auto& b : Submitted()) words.insert(words.end(), b.begin(), b.end());
        const std::vector<ULONG> rest = Fresh();
        words.insert(words.end(), rest.begin(), rest.end());
        return words;
    }
};

TEST_F(G4K5PacketTest, FetchModeByStreams) {
    OpenKind5();
    UseVertices(8, 16, 16, kHw3DPlacementLocal);
    struct Case { USHORT at0, at1; bool two; ULONG stride; bool indexed, user; LONG mode; };
    // Without indices, streams that all share placement 2 or 4 give mode 2, and placement 1 gives
    // 0 if the stride equals the 16-byte vertex. A stride of 32 in placement 1, or two streams in
    // different placements, gives 4. Indexed draws turn 2, 0 and 4 into 1, 3 and 5. So {2, 4}
    // gives 4 although either placement alone would give 2.
    const Case cases[] = {
        {2, 2, false, 16, false, false, 2}, {4, 4, false, 16, false, false, 2},
        {1, 1, false, 16, false, false, 0}, {1, 1, false, 32, false, false, 4},
        {2, 1, true, 16, false, false, 4},  {2, 2, true, 16, false, false, 2},
        {2, 4, true, 16, false, false, 4},  {1, 1, false, 16, false, true, 0},
        {2, 2, false, 16, true, false, 1},  {1, 1, false, 16, true, false, 3},
        {1, 1, false, 32, true, false, 5},  {2, 1, true, 16, true, false, 5},
    };
    for (const Case& c : cases) {
        Elements(c.two);
        hw_->stream[0].placement = c.at0;
        hw_->stream[0].stride = c.stride;
        // The copy comes after stream 0's stride is set, so both streams share it, and before
        // stream 1's own placement overrides the copied one.
        hw_->stream[1] = hw_->stream[0];
        hw_->stream[1].placement = c.at1;
        hw_->stream_buffer[1] = &buffer_;
        hw_->index.placement = 2;
        hw_->index_buffer = &buffer_;
        EXPECT_EQ(Gen4K5ChooseFetchMode(ctx_, &layout_, c.indexed, c.user), c.mode)
            << c.at0 << "/" << c.at1 << " two " << c.two << " stride " << c.stride << " indexed " << c.indexed;
    }
    // A stream with neither buffer nor address: nothing is drawn.
    Elements(true);
    // The loop left stream 1 with both sources, so both have to be cleared to reach the -1 case.
    hw_->stream_buffer[1] = nullptr;
    hw_->stream[1].address = 0;
    EXPECT_EQ(Gen4K5ChooseFetchMode(ctx_, &layout_, false, false), -1);
    DrawRequest r{};
    r.primitive_count = 2;
    r.edge_flags = kDrawNoEdgeFlags;
    // Called for its effect: it takes the words written so far, so the next call returns this
    // draw's alone.
    Fresh();
    // A missing stream is not an error to the caller: the slot reports done and writes no packet.
    EXPECT_EQ(Row().TriangleList(ctx_, &r), kDrawDone);
    EXPECT_TRUE(Packets(Fresh()).empty());
}

// Split strips and fans rebuild the unsplit primitives, by fetch mode.
TEST_F(G4K5PacketTest, SplitStripsAndFansRebuildTheUnsplitList) {
    struct Case { ULONG type, primitives; USHORT placement; ULONG index_size; };
    // An index size of 0 marks draws whose vertices go inline; they split at far fewer primitives
    // because each vertex puts 32 bytes in the packet. The 70000-triangle strip has 70002
    // vertices, too many for 16-bit indices.
    const Case cases[] = {
        {kPrimTriangleStrip, 30000, kHw3DPlacementLocal, 2},
        {kPrimTriangleFan, 30000, kHw3DPlacementLocal, 2},
        {kPrimTriangleStrip, 70000, kHw3DPlacementLocal, 4},
        {kPrimTriangleStrip, 3000, 1, 0},
        {kPrimTriangleFan, 3000, 1, 0},
        {kPrimLineStrip, 3000, 1, 0},
    };
    for (const Case& c : cases) {
        OpenKind5();
        const ULONG count = G4VertexCount(c.type, c.primitives);
        UseVertices(count, 32, 32, c.placement);
        Elements(false);
        DrawRequest r{};
        r.primitive_count = c.primitives;
        r.edge_flags = kDrawNoEdgeFlags;
        ASSERT_EQ(SlotOfType(c.type)(ctx_, &r), kDrawDone);
        const auto packets = Packets(AllWords());
        // Without a real split the comparison below would prove nothing about batch joints.
        EXPECT_GT(packets.size(), 1u) << "type " << c.type;
        std::vector<uint32_t> all(count);
        for (ULONG i = 0; i < count; ++i) all[i] = i;
        // Inline packets are read back in steps of 8 words, one 32-byte vertex; index packets need
        // no vertex size.
        EXPECT_EQ(RebuildPrimitives(c.type, packets, c.index_size, c.index_size ? 0 : 8), PrimitivesOf(c.type, all))
            << "type " << c.type << " placement " << c.placement;
        if (c.index_size) {
            EXPECT_EQ(ctx_->draw_ops->writer.fetch.generated_index_size, c.index_size);
        }
        // The framework runs these once per test, not per case. Doing it by hand keeps the
        // previous case's submitted buffers out of AllWords, and the last SetUp pairs with the
        // framework's own TearDown.
        TearDown();
        SetUp();
    }
}

TEST_F(G4K5PacketTest, GeneratedIndexSizeBelow65536) {
    OpenKind5();
    UseVertices(4, 16, 16, kHw3DPlacementLocal);
    hw_->stream[0].size = 0x7FFFFFFF;  // the engine fetches vertices the test does not fill
    Elements(false);
    // The width follows the vertex count, not the highest index: 65536 points end at index 65535,
    // which would still fit 16 bits, yet they get 4-byte indices.
    for (ULONG points : {65535u, 65536u}) {
        DrawRequest r{};
        r.primitive_count = points;
        r.edge_flags = kDrawNoEdgeFlags;
        ASSERT_EQ(Row().PointList(ctx_, &r), kDrawDone);
        Fresh();
        EXPECT_EQ(ctx_->draw_ops->writer.fetch.generated_index_size, points < 65536 ? 2u : 4u);
    }
}

// Two streams in system memory: each vertex is assembled from both.
TEST_F(G4K5PacketTest, InterleavedVerticesAssembleTwoStreams) {
    OpenKind5();
    UseVertices(8, 16, 16, 1);
    Elements(true);
    std::vector<ULONG> second(8 * 4);
    // Only word 2 of each vertex is marked, the first word of the half that stream 1 supplies.
    for (ULONG v = 0; v < 8; ++v) second[4 * v + 2] = 100 + v;
    hw_->stream_buffer[1] = &buffer_;
    hw_->stream[1] = hw_->stream[0];
    hw_->stream[1].address = reinterpret_cast<uintptr_t>(second.data());
    DrawRequest r{};
    r.primitive_count = 1;
    // Vertices 2, 3 and 4 are drawn, so a start applied to only one stream would show as
    // mismatched halves, such as 2 beside 100.
    r.start = 2;
    r.edge_flags = kDrawNoEdgeFlags;
    Fresh();
    ASSERT_EQ(Row().TriangleList(ctx_, &r), kDrawDone);
    const auto packets = Packets(Fresh());
    ASSERT_EQ(packets.size(), 1u);
    // Three vertices of 4 words, two words from each stream.
    ASSERT_EQ(packets[0].data.size(), 12u);
    for (ULONG v = 0; v < 3; ++v) {
        EXPECT_EQ(packets[0].data[4 * v], 2 + v);        // stream 0's half
        EXPECT_EQ(packets[0].data[4 * v + 2], 102 + v);  // stream 1's half, at its element offset
    }
}

TEST_F(G4K5PacketTest, EdgeFlagFans) {
    OpenKind5();
    UseVertices(64, 16, 16, 1);
    Elements(false);
    hw_->render_state[kRsFillMode] = 2;
    DrawRequest r{};
    r.edge_flags = 0x5;
    // 40 vertices: more than the edge-flag word covers. Every triangle is
    // drawn; those past the word's 32 vertices show all their edges.
    r.primitive_count = 38;
    Fresh();
    ASSERT_EQ(Row().TriangleFan(ctx_, &r), kDrawDone);
    auto fan = Packets(Fresh());
    // The edge bits sit in a packet's setup word, so each triangle needs a packet of its own.
    ASSERT_EQ(fan.size(), 38u);
    // Triangle t joins vertices 0, t + 1 and t + 2. Bit 2 is the edge leaving vertex 0, shown only
    // in the first triangle; bit 1 is the rim edge, ruled by the flag of vertex t + 1; bit 0 is
    // the closing edge, shown only in the last. Flags 0x5 set vertices 0 and 2, so triangle 0
    // gives 0x4 and triangle 1 gives 0x2. Triangle 31's rim starts at vertex 32, past the word,
    // and shows.
    const std::pair<ULONG, ULONG> edges[] = {{0, 0x4}, {1, 0x2}, {2, 0x0}, {30, 0x0}, {31, 0x2}, {36, 0x2}, {37, 0x3}};
    for (const auto& [t, bits] : edges) EXPECT_EQ((fan[t].setup >> 9) & 7, bits) << "triangle " << t;
    EXPECT_EQ(PacketElements(fan[37], 0, 4), (std::vector<uint32_t>{0, 38, 39}));
    r.primitive_count = 1;
    ASSERT_EQ(Row().TriangleFan(ctx_, &r), kDrawDone);
    auto packets = Packets(Fresh());
    ASSERT_EQ(packets.size(), 1u);
    // A lone triangle is both first and last: vertex 0's flag gives 0x4, vertex 2's gives 0x1, and
    // vertex 1's clear flag hides the rim.
    EXPECT_EQ((packets[0].setup >> 9) & 7, 0x5u);
    EXPECT_EQ(PacketElements(packets[0], 0, 4), (std::vector<uint32_t>{0, 1, 2}));
    // With the engine fetching: 16-bit indices 0, i, i + 1.
    hw_->stream[0].placement = kHw3DPlacementLocal;
    r.primitive_count = 2;
    r.edge_flags = 0xF;
    ASSERT_EQ(Row().TriangleFan(ctx_, &r), kDrawDone);
    packets = Packets(Fresh());
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(PacketElements(packets[1], 2, 0), (std::vector<uint32_t>{0, 2, 3}));
    // All four flags are set, yet the edge shared by the two triangles stays hidden: 0x6 lacks the
    // closing edge and 0x3 lacks the first.
    EXPECT_EQ((packets[0].setup >> 9) & 7, 0x6u);
    EXPECT_EQ((packets[1].setup >> 9) & 7, 0x3u);
}

// The slots report what their writers could not do.
TEST_F(G4K5PacketTest, FailuresAreReported) {
    OpenKind5();
    UseVertices(8, 16, 16, 1);
    Elements(false);
    // With a vertex count of 8 the valid indices are 0 to 7, so 9 fails the whole draw and no
    // partial packet remains.
    static const USHORT kOutOfRange[] = {0, 1, 9};
    DrawIndexedRequest r{};
    r.primitive_count = 1;
    r.vertex_count = 8;
    r.indices = kOutOfRange;
    Fresh();
    EXPECT_EQ(Row().IndexedTriangleList(ctx_, &r), kDrawFailed);
    EXPECT_TRUE(Packets(Fresh()).empty());
    static const USHORT kInRange[] = {0, 1, 7};
    r.indices = kInRange;
    // The same request with valid indices succeeds, so the failed draw did not leave the context
    // unusable.
    ASSERT_EQ(Row().IndexedTriangleList(ctx_, &r), kDrawDone);
    const auto packets = Packets(Fresh());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(PacketElements(packets[0], 0, 4), (std::vector<uint32_t>{0, 1, 7}));
    // A start that reaches before the stream's data.
    DrawRequest n{};
    n.primitive_count = 1;
    // As a 32-bit value this is -2: the triangle's vertices would be -2, -1 and, after wrapping,
    // 0.
    n.start = 0xFFFFFFFE;
    n.edge_flags = kDrawNoEdgeFlags;
    EXPECT_EQ(Row().TriangleList(ctx_, &n), kDrawFailed);
    EXPECT_TRUE(Packets(Fresh()).empty());
}

}  // namespace
}  // namespace drawpk
