// The image words a generation-4 draw gives the 3D engine before its packet:
// the vertex layout, the primitive type and the data form, and for index
// data the address and stride of stream 0's vertices and (kind 5) the
// words of every stream the layout uses.
#include <vector>

#include "nivra/g4_engine_words.h"
#include "tests/layer/draw/g4_packets_fixture.h"
#include "tools/decoder/g4_register_words.h"

namespace drawpk {
namespace {

using nivra_test::G4ImageWrite;

class G4VertexWordsTest : public G4PacketTest {
protected:
    // A pre-transformed vertex of 44 bytes: position, diffuse, specular, a
    // two- and a three-component texture coordinate.
    void UseLayout(USHORT placement) {
        UseVertices(12, 44, 44, placement);
        const struct {
            uint16_t offset, size;
            uint8_t usage, index;
        } elements[] = {{0, 16, kUsagePositionT, 0}, {16, 4, kUsageColor, 0}, {20, 4, kUsageColor, 1},
                        {24, 8, kUsageTexCoord, 0}, {32, 12, kUsageTexCoord, 1}};
        for (const auto& e : elements) {
            VertexElement& x = layout_.element[layout_.element_count++];
            x.offset = e.offset;
            x.size = e.size;
            x.usage = e.usage;
            x.usage_index = e.index;
        }
    }
    // The image words of the last draw's state step, and the offset of its
    // first draw packet.
    std::vector<G4ImageWrite> Words(size_t* packet) {
        std::vector<ULONG> w = Fresh();
        const auto packets = Packets(w);
        *packet = packets.empty() ? 0 : packets[0].offset;
        return nivra_test::DecodeG4ImageWrites(std::vector<uint32_t>(w.begin(), w.end()));
    }
    static const G4ImageWrite* Find(const std::vector<G4ImageWrite>& w, ULONG word) {
        return nivra_test::LastG4ImageWrite(w, word);
    }
};

TEST_F(G4VertexWordsTest, ADrawSendsItsLayoutAndPrimitiveBeforeItsPacketAndOnlyWhatChanged) {
    Open();
    UseLayout(kHw3DPlacementNone);  // inline vertices
    DrawRequest r{};
    r.primitive_count = 2;
    r.edge_flags = kDrawNoEdgeFlags;
    ASSERT_EQ(Row().TriangleStrip(ctx_, &r), kDrawDone);
    size_t packet = 0;
    const std::vector<G4ImageWrite> w = Words(&packet);
    struct Want {
        ULONG word, value;
    } const want[] = {
        {nivra::kG4WordVertexLayout, 11 | kPrimTriangleStrip << 8 | nivra::kG4DataInline << 12},
        {nivra::kG4WordVertexColors, 4 | 5 << 8 | 2 << 16 | 0xF << 20},  // no point size
        {nivra::kG4WordTexCoordWords, 6 | 8 << 6},
        {nivra::kG4WordTexCoordSizes, 1 | 2 << 2},
    };
    for (const Want& x : want) {
        SCOPED_TRACE(x.word);
        const G4ImageWrite* got = Find(w, x.word);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->value, x.value);
        EXPECT_EQ(got->bank, 9u);
        EXPECT_LT(got->packet, packet);
    }
    // Inline vertices: the stream words are not the draw's business.
    EXPECT_EQ(Find(w, nivra::kG4WordStreamLow), nullptr);

    // The same layout as a list: only the primitive's word goes again.
    r.primitive_count = 1;
    ASSERT_EQ(Row().TriangleList(ctx_, &r), kDrawDone);
    const std::vector<G4ImageWrite> again = Words(&packet);
    const G4ImageWrite* layout = Find(again, nivra::kG4WordVertexLayout);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->value, 11u | kPrimTriangleList << 8);
    EXPECT_EQ(Find(again, nivra::kG4WordVertexColors), nullptr);
    EXPECT_EQ(Find(again, nivra::kG4WordTexCoordWords), nullptr);
}

TEST_F(G4VertexWordsTest, IndexDataSendTheFormAndStreamZerosAddressToPatch) {
    Open();
    UseLayout(kHw3DPlacementLocal);  // the engine fetches stream 0
    buffer_.allocation_handle = 0x55;
    buffer_.location = kSurfLocationLocal;
    buffer_.allocation_size = 0x10000;
    hw_->stream[0].offset = 0x100;
    static const USHORT kIndices[] = {0, 1, 2, 2, 1, 3};
    DrawIndexedRequest r{};
    r.base_vertex = 2;
    r.primitive_count = 2;
    r.vertex_count = 4;
    r.indices = kIndices;
    r.edge_flags = kDrawNoEdgeFlags;
    ASSERT_EQ(Row().IndexedTriangleList(ctx_, &r), kDrawDone);
    size_t packet = 0;
    const std::vector<G4ImageWrite> w = Words(&packet);
    const G4ImageWrite* layout = Find(w, nivra::kG4WordVertexLayout);
    const G4ImageWrite* low = Find(w, nivra::kG4WordStreamLow);
    const G4ImageWrite* high = Find(w, nivra::kG4WordStreamHigh);
    const G4ImageWrite* stride = Find(w, nivra::kG4WordStreamStride);
    ASSERT_TRUE(layout && low && high && stride);
    EXPECT_EQ(layout->value, 11u | kPrimTriangleList << 8 | nivra::kG4DataIndex16 << 12);
    // Vertex 0 of the indices: the stream's offset and the base vertex.
    const ULONG vertex0 = 0x100 + 2 * 44;
    EXPECT_EQ(low->value, vertex0);
    EXPECT_EQ(high->value, 0u);
    EXPECT_EQ(stride->value, 44u);
    EXPECT_TRUE(low->counted && high->counted);
    EXPECT_FALSE(stride->counted);
    EXPECT_LT(low->packet, packet);
    // The kernel patches the buffer's address in.
    const ULONG patches = ctx_->cmd_buf->wddm->patches;
    ASSERT_GE(patches, 2u);
    const CmdPatchListEntry& p = patch_[patches - 2];
    EXPECT_EQ(p.driver_id & 0xFF, nivra::kG4PatchAddressLow);
    EXPECT_EQ(p.allocation_offset, vertex0);
    EXPECT_EQ(alloc_[p.allocation_index].handle, 0x55u);
}

// Address references that would not fit the buffer's patch list would
// drop the whole state upload with them: the buffer goes first, and the
// draw's state, its references and its packet go in the next one.
TEST_F(G4VertexWordsTest, AddressesThatDoNotFitThePatchListGoInTheNextBuffer) {
    Open();
    UseLayout(kHw3DPlacementNone);
    SurfaceObject rt{};
    rt.allocation_handle = 0x66;
    rt.location = kSurfLocationLocal;
    rt.allocation_size = 0x10000;
    rt.pitch_bytes = 256;
    rt.width = rt.height = 64;
    rt.format = 0x2031;
    hw_->render_target[0] = &rt;
    DrawMark(hw_, kHw3DStateRenderTarget);
    ctx_->cmd_buf->wddm->patches = 15;  // one entry of 16 left
    const size_t before = Submitted().size();
    DrawRequest r{};
    r.primitive_count = 1;
    r.edge_flags = kDrawNoEdgeFlags;
    ASSERT_EQ(Row().TriangleList(ctx_, &r), kDrawDone);
    EXPECT_GT(Submitted().size(), before);
    size_t packet = 0;
    const std::vector<G4ImageWrite> w = Words(&packet);
    const G4ImageWrite* low = Find(w, nivra::kG4WordRenderTarget);
    ASSERT_NE(low, nullptr);
    EXPECT_LT(low->packet, packet);
    // The new buffer's references are all the target's (its upload and
    // the whole state the new buffer is given).
    const ULONG patches = ctx_->cmd_buf->wddm->patches;
    ASSERT_GE(patches, 2u);
    for (ULONG i = 0; i < patches; ++i) EXPECT_EQ(alloc_[patch_[i].allocation_index].handle, 0x66u) << i;
    hw_->render_target[0] = nullptr;
}

// Kind 5 assembles a vertex from several streams: the words name the
// elements where the assembled vertex has them.
TEST_F(G4VertexWordsTest, AssembledVerticesOfKind5NameTheirElementsInPacketOrder) {
    Open(1 << 16, nivra::kDevBrenixHP);
    UseVertices(6, 20, 20, 1);  // system memory: inline, assembled element by element
    layout_.element_count = 2;
    layout_.element[0] = VertexElement{};
    layout_.element[0].size = 16;
    layout_.element[0].usage = kUsagePositionT;
    layout_.element[1] = VertexElement{};
    layout_.element[1].stream = 1;
    layout_.element[1].size = 4;  // at offset 0 of stream 1
    layout_.element[1].usage = kUsageColor;
    hw_->stream[1] = hw_->stream[0];
    hw_->stream[1].address = hw_->stream[0].address + 16;
    hw_->stream_buffer[1] = &buffer_;
    DrawRequest r{};
    r.primitive_count = 1;
    r.edge_flags = kDrawNoEdgeFlags;
    ASSERT_EQ(Row().TriangleFan(ctx_, &r), kDrawDone);
    size_t packet = 0;
    const std::vector<G4ImageWrite> w = Words(&packet);
    const G4ImageWrite* layout = Find(w, nivra::kG4WordVertexLayout);
    const G4ImageWrite* colors = Find(w, nivra::kG4WordVertexColors);
    ASSERT_TRUE(layout && colors);
    EXPECT_EQ(layout->value, 5u | kPrimTriangleFan << 8);
    EXPECT_EQ(colors->value & 0xFFFF, 4u | 0xFFu << 8);
}

// Kind 5 lets the engine fetch index data from several streams: each stream
// the layout uses gets its words (1908 + 4 k), its vertex 0 at the stream's
// offset plus the base vertex, its stride and frequency, the address words
// counted and patched with the stream's own buffer.
TEST_F(G4VertexWordsTest, IndexDataOfKind5SendTheWordsOfEveryStreamItUses) {
    Open(1 << 16, nivra::kDevBrenixHP);
    UseVertices(8, 12, 12, kHw3DPlacementLocal);
    SurfaceObject colours{};
    for (SurfaceObject* b : {&buffer_, &colours}) {
        b->location = kSurfLocationLocal;
        b->allocation_size = 0x10000;
    }
    buffer_.allocation_handle = 0x55;
    colours.allocation_handle = 0x77;
    layout_.element_count = 2;
    layout_.element[0] = VertexElement{};
    layout_.element[0].size = 12;
    layout_.element[0].usage = kUsagePosition;
    layout_.element[1] = VertexElement{};
    layout_.element[1].stream = 3;
    layout_.element[1].size = 4;
    layout_.element[1].usage = kUsageColor;
    hw_->stream[3] = hw_->stream[0];
    hw_->stream[3].stride = 4;
    hw_->stream[3].offset = 0x40;
    hw_->stream[3].divider = 1;
    hw_->stream_buffer[3] = &colours;
    hw_->index.placement = kHw3DPlacementLocal;
    hw_->index_buffer = &buffer_;
    hw_->index.stride = 2;
    static const USHORT kIndices[] = {0, 1, 2, 2, 1, 3};
    hw_->index.address = reinterpret_cast<uintptr_t>(kIndices);
    hw_->index.size = sizeof kIndices;
    DrawIndexedRequest r{};
    r.base_vertex = 2;
    r.primitive_count = 2;
    r.vertex_count = 4;
    r.edge_flags = kDrawNoEdgeFlags;
    ASSERT_EQ(Row().IndexedTriangleList(ctx_, &r), kDrawDone);
    size_t packet = 0;
    const std::vector<G4ImageWrite> w = Words(&packet);
    const G4ImageWrite* layout = Find(w, nivra::kG4WordVertexLayout);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->value >> 12 & 7, nivra::kG4DataIndex16);
    struct Want {
        ULONG stream, vertex0, stride;
        ULONG handle;
    } const want[] = {{0, 2 * 12, 12, 0x55}, {3, 0x40 + 2 * 4, 4, 0x77}};
    const ULONG patches = ctx_->cmd_buf->wddm->patches;
    for (const Want& x : want) {
        SCOPED_TRACE(x.stream);
        const G4ImageWrite* low = Find(w, nivra::G4StreamWord(x.stream, nivra::kG4StreamAddressLow));
        const G4ImageWrite* high = Find(w, nivra::G4StreamWord(x.stream, nivra::kG4StreamAddressHigh));
        const G4ImageWrite* stride = Find(w, nivra::G4StreamWord(x.stream, nivra::kG4StreamStride));
        ASSERT_TRUE(low && high && stride);
        EXPECT_EQ(low->value, x.vertex0);
        EXPECT_EQ(high->value, 0u);
        EXPECT_EQ(stride->value, x.stride);
        EXPECT_TRUE(low->counted && high->counted);
        EXPECT_FALSE(stride->counted);
        EXPECT_LT(low->packet, packet);
        // The kernel patches this stream's buffer in at its low word.
        bool patched = false;
        for (ULONG i = 0; i < patches; ++i) {
            const CmdPatchListEntry& p = patch_[i];
            if ((p.driver_id & 0xFF) == nivra::kG4PatchAddressLow && p.allocation_offset == x.vertex0 &&
                alloc_[p.allocation_index].handle == x.handle)
                patched = true;
        }
        EXPECT_TRUE(patched);
    }
    // Stream 3's divider (stream 0's, 0, is what the image already holds).
    const G4ImageWrite* frequency = Find(w, nivra::G4StreamWord(3, nivra::kG4StreamFrequency));
    ASSERT_NE(frequency, nullptr);
    EXPECT_EQ(frequency->value, 1u);
    EXPECT_FALSE(frequency->counted);
    // Streams the layout does not use get no words.
    EXPECT_EQ(Find(w, nivra::G4StreamWord(1, nivra::kG4StreamAddressLow)), nullptr);
}

}  // namespace
}  // namespace drawpk
