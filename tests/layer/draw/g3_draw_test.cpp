// The generation-3 draws: packet framing and alignment, batch limits and
// seams, CPU culling, the state the entries force and put back, point
// sprites with their size clamps, edge-flag fans, point fill, the position
// workaround and the draws refused.
#include "layer/draw/g3_draw.h"
#include "layer/hw3d/g3_state.h"
#include "tests/layer/draw/g4_packets_fixture.h"

namespace drawpk {
namespace {

using nivra_test::DecodeG3DrawPackets;
using nivra_test::G3DrawPacketInfo;

constexpr ULONG kFvf = 0x44;  // x, y, z, rhw, diffuse
constexpr ULONG kWords = 5;

class G3DrawTest : public G4PacketTest {
protected:
    void OpenG3(ULONG words = 1 << 18) {
        Open(words, nivra::kDevKetrinK400);
        ASSERT_NE(G3Of(hw_), nullptr);
        G3Of(hw_)->fvf = kFvf;
        ScTablesOf(hw_)->current_input = kFvf;
        SetFloat(kRsPointSize, 1.0f);
        SetFloat(kRsPointSizeMin, 1.0f);
        SetFloat(kRsPointSizeMax, 64.0f);
        CtxFlushIfSubmitted(ctx_);
        Fresh();
    }
    void SetFloat(ULONG rs, float v) { std::memcpy(&hw_->render_state[rs], &v, 4); }
    // `count` vertices: x, y from `xy` (or spread out), z 0, rhw 1, diffuse = number.
    void Vertices(ULONG count) {
        vertices_.assign(uint64_t{count} * kWords, 0);
        for (ULONG v = 0; v < count; ++v) Put(v, static_cast<float>(v % 64), static_cast<float>(v / 64));
        hw_->stream_buffer[0] = &buffer_;
        hw_->stream[0] = Hw3DStreamRecord{};
        hw_->stream[0].stride = kWords * 4;
        hw_->stream[0].size = count * kWords * 4;
        hw_->stream[0].placement = 1;
        hw_->stream[0].address = reinterpret_cast<uintptr_t>(vertices_.data());
    }
    void Put(ULONG v, float x, float y) {
        ULONG* w = vertices_.data() + uint64_t{v} * kWords;
        std::memcpy(w, &x, 4);
        std::memcpy(w + 1, &y, 4);
        const float one = 1.0f;
        std::memcpy(w + 3, &one, 4);
        w[4] = v;
    }
    // The words since the last call, across submitted buffers.
    std::vector<ULONG> AllWords() {
        std::vector<ULONG> words;
        const size_t first = taken_;
        const std::vector<ULONG> rest = Fresh();  // notices a submission first
        for (size_t i = first; i < Submitted().size(); ++i) {
            const auto& b = Submitted()[i];
            // The part of the first buffer read already is left out.
            const size_t skip = i == first ? skip_ : 0;
            words.insert(words.end(), b.begin() + (skip < b.size() ? skip : b.size()), b.end());
        }
        words.insert(words.end(), rest.begin(), rest.end());
        taken_ = Submitted().size();
        skip_ = seen_;
        return words;
    }
    size_t taken_ = 0;
    size_t skip_ = 0;
    // The vertex numbers of a packet (the diffuse word of each vertex).
    static std::vector<ULONG> Numbers(const G3DrawPacketInfo& p, ULONG words = kWords) {
        std::vector<ULONG> out;
        for (size_t i = words - 1; i < p.data.size(); i += words) out.push_back(p.data[i]);
        return out;
    }
    ULONG Draw(ULONG type, ULONG primitives, ULONG edge_flags = kDrawNoEdgeFlags) {
        DrawRequest r{};
        r.primitive_count = primitives;
        r.edge_flags = edge_flags;
        return SlotOfType(type)(ctx_, &r);
    }
};

// Every packet starts and ends on an 8-byte boundary and closes with its
// primitive word | 0x100300, by type.
TEST_F(G3DrawTest, FramingAndAlignmentByType) {
    OpenG3();
    Vertices(64);
    struct Case { ULONG type, primitives, word; };
    const Case cases[] = {
        {kPrimPointList, 3, 0xEE000000}, {kPrimLineList, 2, 0xEE010000}, {kPrimLineStrip, 3, 0xEE010060},
        {kPrimTriangleList, 1, 0xEE020000}, {kPrimTriangleStrip, 2, 0xEE020063}, {kPrimTriangleFan, 2, 0xEE02005C},
    };
    for (const Case& c : cases) {
        for (ULONG pad = 0; pad < 2; ++pad) {
            // Move the next reservation by a word with a point packet of one vertex... of odd size.
            ASSERT_EQ(Draw(c.type, c.primitives), kDrawDone);
            const std::vector<ULONG> words = Fresh();
            const auto packets = DecodeG3DrawPackets(words);
            ASSERT_EQ(packets.size(), 1u) << "type " << c.type;
            const G3DrawPacketInfo& p = packets[0];
            EXPECT_EQ(p.primitive_word & 0xFF0F01FFu, c.word) << "type " << c.type;
            EXPECT_EQ(p.data.size(), VertexCountForPrimitives(c.type, c.primitives) * kWords);
            const uintptr_t start = reinterpret_cast<uintptr_t>(static_cast<const ULONG*>(ctx_->cmd_buffer)) +
                                    4 * (seen_ - words.size() + p.offset);
            EXPECT_EQ(start % 8, 0u) << "type " << c.type;
            EXPECT_EQ(p.words % 2, 0u) << "type " << c.type;
            EXPECT_EQ(words[p.offset + p.words - 1], p.primitive_word | kG3PrimClose);
        }
    }
}

TEST_F(G3DrawTest, BatchLimitsAndSeams) {
    OpenG3();
    Vertices(20000);
    // 17204 points: 17203 and 1.
    ASSERT_EQ(Draw(kPrimPointList, 17204), kDrawDone);
    auto packets = DecodeG3DrawPackets(AllWords());
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(Numbers(packets[0]).size(), 17203u);
    EXPECT_EQ(Numbers(packets[1]), (std::vector<ULONG>{17203}));
    // A line strip of 8602 lines: vertices 0-8601, then 8601-8602.
    ASSERT_EQ(Draw(kPrimLineStrip, 8602), kDrawDone);
    packets = DecodeG3DrawPackets(AllWords());
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(Numbers(packets[0]).size(), 8602u);
    EXPECT_EQ(Numbers(packets[1]), (std::vector<ULONG>{8601, 8602}));
    // Strips and fans split into packets draw the primitives of the whole draw.
    for (ULONG type : {kPrimTriangleStrip, kPrimTriangleFan}) {
            ASSERT_EQ(Draw(type, 12000), kDrawDone);
        std::vector<nivra_test::Primitive> rebuilt;
        for (const auto& p : DecodeG3DrawPackets(AllWords())) {
            const auto e = Numbers(p);
            const auto one = nivra_test::PrimitivesOf(type, std::vector<uint32_t>(e.begin(), e.end()));
            rebuilt.insert(rebuilt.end(), one.begin(), one.end());
        }
        std::vector<uint32_t> all(12002);
        for (ULONG i = 0; i < all.size(); ++i) all[i] = i;
        EXPECT_EQ(rebuilt, nivra_test::PrimitivesOf(type, all)) << "type " << type;
    }
}

// A list whose triangles are all culled leaves withdrawn packets: at most one
// filler word, no vertex.
TEST_F(G3DrawTest, AllCulledListLeavesWithdrawnPackets) {
    OpenG3();
    Vertices(6);
    Put(0, 0, 0), Put(1, 8, 0), Put(2, 0, 8);  // front-facing by the emitters' test
    Put(3, 0, 0), Put(4, 8, 0), Put(5, 0, 8);
    hw_->render_state[kRsCullMode] = 2;
    Fresh();
    ASSERT_EQ(Draw(kPrimTriangleList, 2), kDrawDone);
    const auto words = Fresh();
    size_t fillers = 0;
    EXPECT_TRUE(DecodeG3DrawPackets(words, &fillers).empty());
    EXPECT_LE(fillers, 1u);
    // The other side keeps both.
    hw_->render_state[kRsCullMode] = 3;
    ASSERT_EQ(Draw(kPrimTriangleList, 2), kDrawDone);
    const auto kept = DecodeG3DrawPackets(Fresh());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(Numbers(kept[0]), (std::vector<ULONG>{0, 1, 2, 3, 4, 5}));
}

// A culled strip whose kept run starts on an odd triangle keeps its winding.
TEST_F(G3DrawTest, CulledStripKeepsWinding) {
    OpenG3();
    Vertices(5);
    // Triangle 0 faces the culled side; the strip folds, so that 1 and 2
    // are kept: the kept run starts on an odd triangle.
    Put(0, 0, 0), Put(1, 8, 0), Put(2, 0, 8), Put(3, -8, 8), Put(4, 0, 16);
    hw_->render_state[kRsCullMode] = 2;
    ASSERT_EQ(Draw(kPrimTriangleStrip, 3), kDrawDone);
    EXPECT_EQ(hw_->render_state[kRsCullMode], 2u);
    std::vector<nivra_test::Primitive> drawn;
    for (const auto& p : DecodeG3DrawPackets(Fresh())) {
        const auto e = Numbers(p);
        for (const auto& t : nivra_test::PrimitivesOf(kPrimTriangleStrip, std::vector<uint32_t>(e.begin(), e.end())))
            if (t[0] != t[1] && t[1] != t[2] && t[0] != t[2]) drawn.push_back(t);
    }
    const auto all = nivra_test::PrimitivesOf(kPrimTriangleStrip, {0, 1, 2, 3, 4});
    std::vector<nivra_test::Primitive> back;
    // The triangles that face away from the culled side, in their winding.
    for (size_t i = 0; i < all.size(); ++i) {
        const ULONG* a = vertices_.data() + all[i][0] * kWords;
        const ULONG* b = vertices_.data() + all[i][1] * kWords;
        const ULONG* c = vertices_.data() + all[i][2] * kWords;
        float xa, ya, xb, yb, xc, yc;
        std::memcpy(&xa, a, 4), std::memcpy(&ya, a + 1, 4), std::memcpy(&xb, b, 4), std::memcpy(&yb, b + 1, 4);
        std::memcpy(&xc, c, 4), std::memcpy(&yc, c + 1, 4);
        if (!((yc - ya) * (xb - xa) > (yb - ya) * (xc - xa))) back.push_back(all[i]);
    }
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], all[1]);
    EXPECT_EQ(drawn, back);
}

TEST_F(G3DrawTest, LinesDrawUnculledAndPutTheCullModeBack) {
    OpenG3();
    Vertices(8);
    hw_->render_state[kRsCullMode] = 2;
    ASSERT_EQ(Draw(kPrimLineList, 2), kDrawDone);
    EXPECT_EQ(hw_->render_state[kRsCullMode], 2u);
    EXPECT_EQ(DecodeG3DrawPackets(Fresh()).size(), 1u);
    // No primitive: nothing written, 1.
    for (ULONG type : {kPrimTriangleList, kPrimTriangleStrip, kPrimTriangleFan, kPrimLineStrip, kPrimPointList})
        EXPECT_EQ(Draw(type, 0), kDrawNothing) << type;
    EXPECT_TRUE(DecodeG3DrawPackets(Fresh()).empty());
}

// Point sprites: quads of the clamped size, by table; the CPU-path flag stays.
TEST_F(G3DrawTest, PointSpriteSizeClamps) {
    OpenG3();
    Vertices(1);
    Put(0, 100, 100);
    struct Case { float size, min, max, half; };
    const Case cases[] = {
        {1.0f, 1.0f, 64.0f, 0},   // not a sprite: a plain point
        {2.0f, 1.0f, 64.0f, 1.0f}, {0.5f, 4.0f, 64.0f, 2.0f}, {100.0f, 1.0f, 64.0f, 32.0f},
        {100.0f, 1.0f, 256.0f, 32.0f}, {30.0f, 1.0f, 10.0f, 5.0f},
    };
    for (const Case& c : cases) {
        SetFloat(kRsPointSize, c.size);
        SetFloat(kRsPointSizeMin, c.min);
        SetFloat(kRsPointSizeMax, c.max);
        ASSERT_EQ(Draw(kPrimPointList, 1), kDrawDone);
        const auto packets = DecodeG3DrawPackets(Fresh());
        ASSERT_EQ(packets.size(), 1u);
        if (c.half == 0) {
            EXPECT_EQ(packets[0].data.size(), kWords);
            EXPECT_EQ(packets[0].primitive_word & 0xF0000u, 0u);
            continue;
        }
        ASSERT_EQ(packets[0].data.size(), 6 * kWords) << c.size;
        EXPECT_EQ(packets[0].primitive_word & 0xF0000u, 0x20000u);
        float x0, y0, x2, y2;
        std::memcpy(&x0, &packets[0].data[0], 4);
        std::memcpy(&y0, &packets[0].data[1], 4);
        std::memcpy(&x2, &packets[0].data[2 * kWords], 4);
        std::memcpy(&y2, &packets[0].data[2 * kWords + 1], 4);
        EXPECT_FLOAT_EQ(x0, 100 - c.half) << c.size;
        EXPECT_FLOAT_EQ(y0, 100 - c.half) << c.size;
        EXPECT_FLOAT_EQ(x2, 100 + c.half) << c.size;
        EXPECT_FLOAT_EQ(y2, 100 + c.half) << c.size;
    }
    EXPECT_EQ(ctx_->draw_ops->writer.g3_format.cpu_path, 1u);
}

TEST_F(G3DrawTest, EdgeFlagFanBits) {
    OpenG3();
    Vertices(8);
    hw_->render_state[kRsFillMode] = 2;
    ASSERT_EQ(Draw(kPrimTriangleFan, 3, 0x1A), kDrawDone);  // bits 1, 3, 4
    const auto packets = DecodeG3DrawPackets(Fresh());
    ASSERT_EQ(packets.size(), 3u);
    const ULONG expected[3] = {0x1, 0x0, 0x3};  // bit 14 outer edge, bit 15 the bounding edge from the centre
    for (ULONG t = 0; t < 3; ++t) {
        EXPECT_EQ((packets[t].primitive_word >> 14) & 3, expected[t]) << t;
        EXPECT_EQ(packets[t].primitive_word & 0xF0000u, 0x40000u);
        EXPECT_EQ(Numbers(packets[t]), (std::vector<ULONG>{0, t + 1, t + 2}));
    }
    // Without edge flags the ordinary fan.
    ASSERT_EQ(Draw(kPrimTriangleFan, 3), kDrawDone);
    EXPECT_EQ(DecodeG3DrawPackets(Fresh()).size(), 1u);
    // A fan of 33 triangles reads past the word's 32 bits: those edges are drawn.
    Vertices(35);
    ASSERT_EQ(Draw(kPrimTriangleFan, 33, 0), kDrawDone);
    const auto long_fan = DecodeG3DrawPackets(Fresh());
    ASSERT_EQ(long_fan.size(), 33u);
    for (ULONG t = 0; t < 33; ++t) {
        const ULONG bits = t < 31 ? 0x0 : t == 31 ? 0x1 : 0x3;
        EXPECT_EQ((long_fan[t].primitive_word >> 14) & 3, bits) << t;
    }
}

TEST_F(G3DrawTest, PointFillStripSeams) {
    OpenG3();
    Vertices(5737);
    hw_->render_state[kRsFillMode] = 1;
    ASSERT_EQ(Draw(kPrimTriangleStrip, 5735), kDrawDone);
    const auto packets = DecodeG3DrawPackets(AllWords());
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(Numbers(packets[0]).size(), 5736u);
    EXPECT_EQ(Numbers(packets[1]), (std::vector<ULONG>{5734, 5735, 5736}));
    EXPECT_EQ(packets[0].primitive_word & 0xF01FFu, 0u);
}

TEST_F(G3DrawTest, IndexedPointListAndWorkaround) {
    OpenG3();
    Vertices(20000);
    std::vector<USHORT> indices(17204);
    for (ULONG i = 0; i < indices.size(); ++i) indices[i] = static_cast<USHORT>(i);
    DrawIndexedRequest r{};
    r.primitive_count = 17204;
    r.indices = indices.data();
    r.indices_prepared = 1;
    ASSERT_EQ(Row().IndexedPointList(ctx_, &r), kDrawDone);
    const auto packets = DecodeG3DrawPackets(AllWords());
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(Numbers(packets[1]), (std::vector<ULONG>{17203}));
    // The position workaround: 122.5 reaches the packet as 122.4 through the
    // indexed list's CPU path.
    ctx_->options->NivraDW_GamePatchFlags_0L = kG3PatchPosition;
    Put(7, 122.5f, 3);
    static const USHORT kTri[3] = {7, 1, 2};
    r.primitive_count = 1;
    r.indices = kTri;
    ASSERT_EQ(Row().IndexedTriangleList(ctx_, &r), kDrawDone);
    const auto tri = DecodeG3DrawPackets(Fresh());
    ASSERT_EQ(tri.size(), 1u);
    EXPECT_EQ(tri[0].data[0], 0x42F4CCCCu);
    // An index past the stream's buffer: the draw is dropped and reported.
    static const USHORT kPast[3] = {0, 1, 60000};
    r.indices = kPast;
    ASSERT_EQ(Row().IndexedTriangleList(ctx_, &r), kDrawFailed);
    EXPECT_TRUE(DecodeG3DrawPackets(Fresh()).empty());
}

// A draw that finds no command space for its packet reports the failure.
TEST_F(G3DrawTest, NoCommandSpaceIsReported) {
    OpenG3();
    Vertices(8);
    ASSERT_EQ(Draw(kPrimTriangleList, 1), kDrawDone);
    ctx_->cmd_buffer_size = 64 * 4;  // less than one packet with the manager's margin
    EXPECT_EQ(Draw(kPrimTriangleList, 1), kDrawFailed);
}

TEST(G3VertexFormat, ConversionByFormat) {
    const Gen3VertexFormat f = Gen3BuildVertexFormat(0x1C4 | (1u << 16));  // rhw, diffuse, specular, one set of 3
    EXPECT_EQ(f.stride, 4u + 1 + 1 + 3);
    EXPECT_EQ(f.diffuse_offset, 4u);
    EXPECT_EQ(f.specular_offset, 5u);
    EXPECT_EQ(f.set_offset[0], 6u);
    EXPECT_EQ(f.set_width[0], 3u);
    EXPECT_EQ(f.stage_count, 1u);
}

}  // namespace
}  // namespace drawpk
