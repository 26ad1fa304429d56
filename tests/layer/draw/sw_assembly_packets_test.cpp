// Software assembly through the real generation-4 writers: the index list
// reaches the indexed slot through the overridden index state, the cut
// triangles the non-indexed slot, each as its own draw packet.
#include "layer/draw/sw_assembly.h"
#include "tests/layer/draw/g4_packets_fixture.h"

namespace drawpk {
namespace {

using nivra_test::PacketElements;

TEST_F(G4PacketTest, AssembledTrianglesReachTheWritersAsIndicesAndCutVertices) {
    Open();
    UseVertices(6, 16, 16, kHw3DPlacementNone);
    // Processed vertices: word 0 the vertex number (read as x), z 1 or, for
    // the clipped vertex 4, -1; reciprocal w 1.
    for (ULONG v = 0; v < 6; ++v) {
        VertexAt(v)[2] = v == 4 ? -1.0f : 1.0f;
        VertexAt(v)[3] = 1.0f;
    }
    ASSERT_EQ(DrawReserveScratch(ctx_, 6), 1u);
    ULONG* words = DrawScratch(ctx_);
    for (ULONG v = 0; v < 6; ++v) words[v] = v == 4 ? 0x10 : 0;
    hw_->index.stride = 2;
    hw_->index.address = 0x1234;
    SwDrawRecord record = {};
    record.primitive_type = kPrimTriangleList;
    record.vertex_count = 6;
    DrawRequest r = {};
    r.primitive_count = 2;
    Fresh();
    SwAssembleSolid(ctx_, kPrimTriangleList, &record, &r);
    const auto packets = Packets(Fresh());
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(PacketElements(packets[0], 0, 4), (std::vector<uint32_t>{0, 1, 2}));
    // (3, I(4,3), I(4,5)), (3, I(4,5), 5): the unclipped vertices copied whole.
    const std::vector<uint32_t> cut = PacketElements(packets[1], 0, 4);
    ASSERT_EQ(cut.size(), 6u);
    EXPECT_EQ(cut[0], 3u);
    EXPECT_EQ(cut[3], 3u);
    EXPECT_EQ(cut[5], 5u);
    EXPECT_EQ(hw_->index.stride, 2u);
    EXPECT_EQ(hw_->index.address, 0x1234u);
}

}  // namespace
}  // namespace drawpk
