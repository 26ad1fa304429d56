// The generation-4 draw packet writers: batch splits and restarts, the
// generated index size, the rebuilt primitive lists of split draws, a buffer
// that fills mid-draw, CPU culling, edge-flag fans and the draws refused.
#include <algorithm>
#include <set>

#include "layer/core/mem_alloc.h"
#include "tests/layer/draw/g4_packets_fixture.h"

namespace drawpk {
namespace {

using nivra_test::DrawPacketInfo;
using nivra_test::PacketElements;
using nivra_test::Primitive;
using nivra_test::PrimitivesOf;
using nivra_test::RebuildPrimitives;

std::vector<uint32_t> Sequence(ULONG n) {
    std::vector<uint32_t> e(n);
    for (ULONG i = 0; i < n; ++i) e[i] = i;
    return e;
}

DrawPrimFn SlotOf(const DrawOpsRow& row, ULONG type) { return DrawPrimSlot(&row, type); }

// Batch sizes of the six types: primitives of the first batch for a
// capacity of elements, and for the last element left.
TEST(G4BatchRules, PrimitivesPerBatchByType) {
    struct Case { ULONG type, capacity, remaining, expected; };
    const Case cases[] = {
        {kPrimTriangleList, 13824, 4609, 4608},  // 0x6C00 / (3 * 2)
        {kPrimTriangleList, 13824, 3, 3},
        {kPrimTriangleStrip, 864, 20000, 862},   // 0x6C00 / 32 - 2
        {kPrimTriangleStrip, 865, 20000, 862},   // 863 made even while more remain
        {kPrimTriangleStrip, 865, 500, 500},
        {kPrimTriangleFan, 865, 20000, 863},
        {kPrimLineList, 13824, 20000, 6912},
        {kPrimLineStrip, 13824, 20000, 13823},
        {kPrimPointList, 13824, 20000, 13824},
        // Not one primitive fits: refused, never an empty batch.
        {kPrimTriangleList, 2, 5, 0},
        {kPrimTriangleStrip, 3, 5, 0},
        {kPrimTriangleFan, 2, 5, 0},
        {kPrimLineList, 1, 5, 0},
        {kPrimLineStrip, 1, 5, 0},
        {kPrimPointList, 0, 5, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(G4BatchPrimitives(c.type, c.capacity, c.remaining), c.expected)
            << "type " << c.type << " capacity " << c.capacity;
}

TEST(G4BatchRules, VertexCountsRefuseWhatDoesNotFit32Bits) {
    EXPECT_EQ(G4VertexCount(kPrimTriangleList, 0x55555555), 0xFFFFFFFFu);
    EXPECT_EQ(G4VertexCount(kPrimTriangleList, 0x55555556), 0u);
    EXPECT_EQ(G4VertexCount(kPrimLineList, 0x80000000), 0u);
    EXPECT_EQ(G4VertexCount(kPrimTriangleStrip, 0xFFFFFFFE), 0u);
    EXPECT_EQ(G4VertexCount(kPrimLineStrip, 5), 6u);
}

TEST(G4BatchRules, OrientationSnapsAndKeepsDegenerates) {
    const float a[2] = {0, 0}, b[2] = {4, 0}, c[2] = {0, 4}, near_a[2] = {0.01f, 0.01f};
    EXPECT_EQ(TriangleOrientationCode(a, b, c), 2u);
    EXPECT_EQ(TriangleOrientationCode(a, c, b), 3u);
    EXPECT_EQ(TriangleOrientationCode(a, a, c), 4u);
    // Within a sixteenth of a pixel two vertices are the same point.
    EXPECT_EQ(TriangleOrientationCode(a, near_a, near_a), 4u);
}

// A non-indexed triangle list of 4609 triangles fetched by the engine: 16-bit
// generated indices, 13824 then 3.
TEST_F(G4PacketTest, GeneratedIndicesSplitAt0x6C00Bytes) {
    Open();
    UseVertices(16, 16, 16, kHw3DPlacementLocal);
    hw_->stream[0].size = 0x7FFFFFFF;  // the engine fetches vertices the test does not fill
    DrawRequest r{};
    r.primitive_count = 4609;
    r.edge_flags = kDrawNoEdgeFlags;
    ASSERT_EQ(Row().TriangleList(ctx_, &r), kDrawDone);
    const auto packets = Packets(Fresh());
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].count, 13824u);
    EXPECT_EQ(packets[0].data.size(), 6912u);
    EXPECT_EQ(packets[1].count, 3u);
    EXPECT_EQ(PacketElements(packets[1], 2, 0), (std::vector<uint32_t>{13824, 13825, 13826}));
    const G4DrawFetchState& f = ctx_->draw_ops->writer.fetch;
    EXPECT_EQ(f.inline_indices, 1u);
    EXPECT_EQ(f.generated_index_size, 2u);
    EXPECT_EQ(f.index_range_limit, 3u * 4609);
}

// Generated indices are 16-bit up to 65536 vertices and 32-bit beyond, for
// every type.
TEST_F(G4PacketTest, GeneratedIndexSizeByVertexCount) {
    Open(1 << 18);
    UseVertices(4, 16, 16, kHw3DPlacementLocal);
    hw_->stream[0].size = 0x7FFFFFFF;
    const ULONG types[] = {kPrimPointList, kPrimLineList, kPrimLineStrip, kPrimTriangleList, kPrimTriangleStrip,
                           kPrimTriangleFan};
    for (ULONG type : types) {
        for (ULONG vertices : {65536u, 65537u}) {
            // The primitive count whose vertex count is `vertices` (or one above for lists).
            ULONG n = 0;
            while (G4VertexCount(type, n) < vertices) ++n;
            DrawRequest r{};
            r.primitive_count = n;
            r.edge_flags = kDrawNoEdgeFlags;
            ASSERT_EQ(SlotOf(Row(), type)(ctx_, &r), kDrawDone);
            Fresh();
            const ULONG expected = G4VertexCount(type, n) <= 0x10000 ? 2 : 4;
            EXPECT_EQ(ctx_->draw_ops->writer.fetch.generated_index_size, expected) << "type " << type << " n " << n;
        }
    }
}

// Strips and fans split across batches draw exactly the primitives of the
// unsplit draw, in the same winding, through indices of both sizes and
// through inline vertices.
TEST_F(G4PacketTest, SplitStripsAndFansRebuildTheUnsplitList) {
    struct Case { ULONG type, primitives; USHORT placement; ULONG index_size; };
    const Case cases[] = {
        {kPrimTriangleStrip, 30000, kHw3DPlacementLocal, 2},
        {kPrimTriangleFan, 30000, kHw3DPlacementLocal, 2},
        {kPrimTriangleStrip, 70000, kHw3DPlacementLocal, 4},
        {kPrimTriangleFan, 70000, kHw3DPlacementLocal, 4},
        {kPrimLineStrip, 30000, kHw3DPlacementLocal, 2},
        {kPrimTriangleStrip, 3000, kHw3DPlacementNone, 0},
        {kPrimTriangleFan, 3000, kHw3DPlacementNone, 0},
        {kPrimLineStrip, 3000, kHw3DPlacementNone, 0},
    };
    for (const Case& c : cases) {
        Open(1 << 18);
        const ULONG count = G4VertexCount(c.type, c.primitives);
        UseVertices(count, 32, 32, c.placement);
        DrawRequest r{};
        r.primitive_count = c.primitives;
        r.edge_flags = kDrawNoEdgeFlags;
        ASSERT_EQ(SlotOf(Row(), c.type)(ctx_, &r), kDrawDone);
        std::vector<ULONG> words;
        for (const auto& b : Submitted()) words.insert(words.end(), b.begin(), b.end());
        const std::vector<ULONG> rest = Fresh();
        words.insert(words.end(), rest.begin(), rest.end());
        const auto packets = Packets(words);
        EXPECT_GT(packets.size(), 1u) << "type " << c.type;
        const ULONG vertex_words = c.index_size ? 0 : 8;
        EXPECT_EQ(RebuildPrimitives(c.type, packets, c.index_size, vertex_words), PrimitivesOf(c.type, Sequence(count)))
            << "type " << c.type << " placement " << c.placement;
        TearDown();
        SetUp();
    }
}

// A strip of 20000 triangles through inline vertices of 32 bytes: batches of
// 862 triangles, each later one starting two vertices back.
TEST_F(G4PacketTest, InlineStripBatchesRestartTwoVerticesBack) {
    Open(1 << 18);
    UseVertices(20002, 32, 32, kHw3DPlacementNone);
    DrawRequest r{};
    r.primitive_count = 20000;
    r.edge_flags = kDrawNoEdgeFlags;
    ASSERT_EQ(Row().TriangleStrip(ctx_, &r), kDrawDone);
    std::vector<ULONG> words;
    for (const auto& b : Submitted()) words.insert(words.end(), b.begin(), b.end());
    const std::vector<ULONG> rest = Fresh();
    words.insert(words.end(), rest.begin(), rest.end());
    const auto packets = Packets(words);
    ASSERT_GE(packets.size(), 2u);
    EXPECT_EQ(packets[0].count, 864u);
    EXPECT_EQ(PacketElements(packets[1], 0, 8).front(), 862u);
}

// A buffer renamed since it was bound (its data elsewhere now): the inline
// vertices come from its data, not the binding's old address, which the
// draw refreshes.
TEST_F(G4PacketTest, InlineVerticesComeFromTheBuffersCurrentData) {
    Open();
    UseVertices(3, 16, 16, 1);  // system memory: inline vertices
    std::vector<ULONG> renamed(vertices_.size());
    for (size_t i = 0; i < renamed.size(); ++i) renamed[i] = vertices_[i] + 100;
    buffer_.data = renamed.data();
    DrawRequest r{};
    r.primitive_count = 1;
    r.edge_flags = kDrawNoEdgeFlags;
    ASSERT_EQ(Row().TriangleList(ctx_, &r), kDrawDone);
    const auto packets = Packets(Fresh());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(PacketElements(packets[0], 0, 4), (std::vector<uint32_t>{renamed[0], renamed[4], renamed[8]}));
    EXPECT_EQ(hw_->stream[0].address, reinterpret_cast<uintptr_t>(renamed.data()));
    buffer_.data = nullptr;
}

// The registers the words write before their first draw packet.
std::set<uint32_t> StateBeforeFirstPacket(const std::vector<ULONG>& words) {
    const auto packets = nivra_test::DecodeDrawPackets(words);
    const size_t end = packets.empty() ? words.size() : packets[0].offset;
    std::set<uint32_t> regs;
    for (const auto& p : nivra_test::DecodeCommands(words.data(), end).packets)
        for (const nivra_test::RegWrite& w : p.writes) regs.insert(w.reg);
    return regs;
}

// A buffer that fills mid-draw: the draw goes on in the next buffer after
// the 3D state emitted again, every packet lies whole in one buffer and the
// primitives are those of the draw.
TEST_F(G4PacketTest, BufferFilledMidDrawKeepsEveryPacketWhole) {
    Open(8192);
    UseVertices(30002, 16, 16, kHw3DPlacementLocal);
    DrawRequest r{};
    r.primitive_count = 30000;
    r.edge_flags = kDrawNoEdgeFlags;
    ASSERT_EQ(Row().TriangleStrip(ctx_, &r), kDrawDone);
    std::vector<std::vector<ULONG>> buffers = Submitted();
    buffers.push_back(Fresh());
    ASSERT_GE(buffers.size(), 3u);
    ASSERT_FALSE(StateBeforeFirstPacket(buffers[0]).empty());
    ULONG drawn = 0;
    for (size_t i = 0; i < buffers.size(); ++i) {
        const auto packets = Packets(buffers[i]);
        for (const DrawPacketInfo& p : packets) {
            EXPECT_EQ(p.data.size(), (p.count * 2 + 3) / 4) << "buffer " << i;
            drawn += p.count;
        }
        // The buffer ends whole: no packet runs past it.
        EXPECT_TRUE(nivra_test::DecodeCommands(buffers[i]).complete) << "buffer " << i;
        // Each new buffer carries the state of the first before its first packet.
        if (i > 0) {
            const std::set<uint32_t> state = StateBeforeFirstPacket(buffers[i]);
            const std::set<uint32_t> first = StateBeforeFirstPacket(buffers[0]);
            EXPECT_TRUE(std::includes(state.begin(), state.end(), first.begin(), first.end())) << "buffer " << i;
        }
    }
    // Each later batch repeats the two vertices before it.
    std::vector<ULONG> words;
    for (const auto& b : buffers) words.insert(words.end(), b.begin(), b.end());
    EXPECT_EQ(drawn, 30002u + 2 * (ULONG(Packets(words).size()) - 1));
    EXPECT_EQ(RebuildPrimitives(kPrimTriangleStrip, Packets(words), 2, 0),
              PrimitivesOf(kPrimTriangleStrip, Sequence(30002)));
}

// CPU culling of an indexed list with inline vertices: a batch whose
// triangles are all culled leaves the buffer as it was; degenerate triangles
// are kept whatever the cull mode.
TEST_F(G4PacketTest, CpuCullingDropsOnlyTheCulledWinding) {
    Open();
    UseVertices(8, 16, 16, kHw3DPlacementNone);
    auto put = [&](ULONG v, float x, float y) {
        const float xy[2] = {x, y};
        std::memcpy(VertexAt(v) + 1, xy, 8);
    };
    // x, y of the words after the number: the layout starts with them here.
    layout_.vertex_size = 16;
    put(0, 0, 0), put(1, 8, 0), put(2, 0, 8), put(3, 0, 0);
    // Position is the first two floats of a vertex: shift the data by one
    // word so that x, y lead and the number follows.
    for (ULONG v = 0; v < 8; ++v) {
        ULONG* w = reinterpret_cast<ULONG*>(VertexAt(v));
        const ULONG number = w[0];
        w[0] = w[1], w[1] = w[2], w[2] = number;
    }
    ctx_->options->TalvexEnableSWCulling = 1;
    static const USHORT kPositive[] = {0, 1, 2};
    static const USHORT kNegative[] = {0, 2, 1};
    static const USHORT kDegenerate[] = {0, 3, 1};
    struct Case { const USHORT* indices; ULONG cull; bool kept; };
    const Case cases[] = {
        {kPositive, 2, false}, {kPositive, 3, true}, {kNegative, 3, false}, {kNegative, 2, true},
        {kDegenerate, 2, true}, {kDegenerate, 3, true},
    };
    for (const Case& c : cases) {
        hw_->render_state[kRsCullMode] = c.cull;
        DrawIndexedRequest r{};
        r.primitive_count = 1;
        r.vertex_count = 4;
        r.indices = c.indices;
        r.edge_flags = kDrawNoEdgeFlags;
        // A first draw of nothing culled carries the state; the case's draw follows.
        Fresh();
        ASSERT_EQ(Row().IndexedTriangleList(ctx_, &r), kDrawDone);
        const auto words = Fresh();
        const auto packets = Packets(words);
        if (c.kept) {
            ASSERT_EQ(packets.size(), 1u);
            EXPECT_EQ(packets[0].count, 3u);
            EXPECT_EQ(packets[0].data[2], c.indices[0]);
        } else {
            EXPECT_TRUE(packets.empty()) << nivra_test::DecodeCommands(words).ToString();
        }
    }
}

// Edge-flag fans in wireframe: one packet per triangle whose set-up word
// takes its edge bits from the flags, by table.
TEST_F(G4PacketTest, EdgeFlagFanSetupBits) {
    Open();
    UseVertices(64, 16, 16, kHw3DPlacementLocal);
    hw_->render_state[kRsFillMode] = 2;
    ctx_->draw_ops->writer.setup_word_image = 0xFFFF;  // only bits 0xF10F pass
    struct Case { ULONG triangles, flags; std::vector<ULONG> edges; };
    const Case cases[] = {
        {1, 0x7, {0x7}},
        {1, 0x5, {0x5}},
        {3, 0x1F, {0x6, 0x2, 0x3}},
        {3, 0x0A, {0x2, 0x0, 0x2}},
        // Past 32 bits the flags say nothing: those edges are drawn.
        {33, 0x0, std::vector<ULONG>(33, 0)},
    };
    for (const Case& c : cases) {
        DrawRequest r{};
        r.primitive_count = c.triangles;
        r.edge_flags = c.flags;
        ASSERT_EQ(Row().TriangleFan(ctx_, &r), kDrawDone);
        const auto packets = Packets(Fresh());
        ASSERT_EQ(packets.size(), c.triangles);
        for (ULONG t = 0; t < c.triangles; ++t) {
            ASSERT_TRUE(packets[t].has_setup);
            EXPECT_EQ(packets[t].setup & 0xFFFF0000u, 0x23000000u);
            EXPECT_EQ(packets[t].setup & 0xF10Fu, 0xF10Fu);
            ULONG expected = t < c.edges.size() ? c.edges[t] : 0;
            if (c.triangles == 33 && t >= 31) expected = 0x2 | (t == 32 ? 0x1 : 0);
            EXPECT_EQ((packets[t].setup >> 9) & 7, expected) << "triangles " << c.triangles << " t " << t;
            EXPECT_EQ(PacketElements(packets[t], 0, 4), (std::vector<uint32_t>{0, t + 1, t + 2}));
        }
    }
}

// The lock hooks of the stream-buffer test: the vertices the lock hands out
// and the calls seen; the unlock wipes the vertices, as memory that is no
// longer the driver's to read.
struct LockHooks {
    std::vector<ULONG>* vertices = nullptr;
    int locks = 0, unlocks = 0;
};
LockHooks& Hooks() {
    static LockHooks h;
    return h;
}
int32_t LockVertices(LayerContext*, ULONG*, void** data, ULONG, ULONG) {
    ++Hooks().locks;
    *data = Hooks().vertices->data();
    return 0;
}
int32_t UnlockVertices(LayerContext*, ULONG) {
    ++Hooks().unlocks;
    std::fill(Hooks().vertices->begin(), Hooks().vertices->end(), 0xDEADDEADu);
    return 0;
}

// An indexed triangle list whose stream-0 buffer has no CPU address reads
// it through a lock held until the packet is written; the address does
// not outlive the unlock.
TEST_F(G4PacketTest, IndexedListReadsALockedBufferUntilWritten) {
    Open();
    UseVertices(8, 16, 16, 1);  // system memory: the writer gathers the vertices
    Hooks() = LockHooks{&vertices_};
    services_.LockAllocation = LockVertices;
    services_.UnlockAllocation = UnlockVertices;
    buffer_.allocation_handle = 7;
    hw_->stream[0].address = 0;
    static const USHORT kIndices[] = {5, 2, 7};
    DrawIndexedRequest r{};
    r.primitive_count = 1;
    r.vertex_count = 8;
    r.indices = kIndices;
    ASSERT_EQ(Row().IndexedTriangleList(ctx_, &r), kDrawDone);
    EXPECT_EQ(Hooks().locks, 1);
    EXPECT_EQ(Hooks().unlocks, 1);
    EXPECT_EQ(buffer_.lock_count, 0u);
    EXPECT_EQ(hw_->stream[0].address, 0u);
    std::vector<ULONG> words = Submitted().empty() ? std::vector<ULONG>{} : Submitted().back();
    const std::vector<ULONG> rest = Fresh();
    words.insert(words.end(), rest.begin(), rest.end());
    const auto packets = Packets(words);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(PacketElements(packets[0], 0, 4), (std::vector<uint32_t>{5, 2, 7}));
}

// Slot 1 destroys the whole chain of the fetch state's internal surface.
TEST_F(G4PacketTest, DestroyReleasesTheInternalSurfaceChain) {
    Open();
    const size_t live = Live();
    SurfaceObject* chain[2] = {};
    for (SurfaceObject*& s : chain) {
        void* block = nullptr;
        ASSERT_EQ(HostAllocZeroed(sizeof(SurfaceObject), kTagSurface, &block), kLayerOk);
        s = static_cast<SurfaceObject*>(block);
        s->head = chain[0];
        s->allocation_record = &s->allocation_block;
    }
    chain[0]->next = chain[1];
    chain[1]->previous = chain[0];
    ctx_->draw_ops->writer.fetch.internal_surface = chain[0];
    EXPECT_EQ(Row().Release(ctx_), 0u);
    EXPECT_EQ(ctx_->draw_ops->writer.fetch.internal_surface, nullptr);
    EXPECT_EQ(Live(), live);
}

// Draws the writers refuse write nothing.
TEST_F(G4PacketTest, RefusedDrawsWriteNothing) {
    Open();
    UseVertices(16, 16, 16, kHw3DPlacementNone);
    static const USHORT kOutOfRange[] = {0, 1, 9};
    static const USHORT kInRange[] = {0, 1, 2};
    struct Case { const char* what; ULONG size; ULONG primitives; const USHORT* indices; ULONG result; };
    const Case cases[] = {
        {"vertex size 0", 0, 1, nullptr, kDrawFailed},
        {"vertex larger than a batch", 0x7000, 1, nullptr, kDrawFailed},
        {"vertex count past 32 bits", 16, 0x60000000, nullptr, kDrawFailed},
        {"index past the vertex count", 16, 1, kOutOfRange, kDrawFailed},
        // Application memory: the last vertex would read past the stride's vertices.
        {"vertex larger than the stride", 20, 1, nullptr, kDrawFailed},
        {"indexed vertex larger than the stride", 20, 1, kInRange, kDrawFailed},
        {"zero primitives", 16, 0, nullptr, kDrawDone},
    };
    for (const Case& c : cases) {
        layout_.vertex_size = static_cast<uint16_t>(c.size);
        Fresh();
        ULONG result;
        if (c.indices) {
            DrawIndexedRequest r{};
            r.primitive_count = c.primitives;
            r.vertex_count = 4;
            r.indices = c.indices;
            result = Row().IndexedTriangleList(ctx_, &r);
        } else {
            DrawRequest r{};
            r.primitive_count = c.primitives;
            r.edge_flags = kDrawNoEdgeFlags;
            result = Row().TriangleList(ctx_, &r);
        }
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_TRUE(Packets(Fresh()).empty()) << c.what;
    }
    // An index outside the bound buffer is refused too.
    layout_.vertex_size = 16;
    hw_->stream_buffer[0] = &buffer_;
    hw_->stream[0].size = 4 * 16;
    static const USHORT kPastBuffer[] = {0, 1, 5};
    DrawIndexedRequest r{};
    r.primitive_count = 1;
    r.vertex_count = 16;
    r.indices = kPastBuffer;
    EXPECT_EQ(Row().IndexedTriangleList(ctx_, &r), kDrawFailed);
    EXPECT_TRUE(Packets(Fresh()).empty());
    // No layout and no vertex format: nothing drawn.
    ScTablesOf(hw_)->current_layout = nullptr;
    ScTablesOf(hw_)->current_input = 0;
    DrawRequest none{};
    none.primitive_count = 1;
    EXPECT_EQ(Row().TriangleList(ctx_, &none), kDrawNothing);
}

}  // namespace
}  // namespace drawpk
