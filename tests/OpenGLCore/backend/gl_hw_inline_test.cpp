// Inline vertex emission: packet sizes and seams by GL mode, the packet
// limit clamped to the buffer, GL_LINE-mode edge buckets, wide lines,
// two-sided colours and indexed draws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "OpenGLCore/backend/gl_hw_inline.h"
#include "OpenGLCore/core/gl_enums.h"
#include "tests/OpenGLCore/backend/gl_cmd_port_fake.h"
#include "tools/decoder/draw_packets.h"

namespace nivra_test {
namespace {

// Room for 0x7000 bytes of vertices, which is 896 vertices of 32 bytes, on top of the 1536 bytes
// that the size sums in these tests set aside before counting vertices.
constexpr uint32_t kBig = 0x7000 + 1536;

// Vertices of `words` words: x, y, the vertex number, then fillers.
struct Vertices {
    uint32_t words;
    std::vector<uint32_t> data;
    // Positions step by (dx, dy) per vertex, so a test picks the slope of its lines here. At least
    // three words per vertex are needed, since word 2 holds the number that the checks read back.
    Vertices(uint32_t n, uint32_t w, float dx = 1, float dy = 0) : words(w), data(size_t{n} * w) {
        for (uint32_t i = 0; i < n; ++i) {
            float x = dx * i, y = dy * i;
            // The floats are copied as bit patterns, because the emitter reads the vertex as raw
            // bytes; assigning them to the words would convert their values to integers.
            std::memcpy(&data[size_t{i} * w], &x, 4);
            std::memcpy(&data[size_t{i} * w + 1], &y, 4);
            data[size_t{i} * w + 2] = i;
            for (uint32_t k = 3; k < w; ++k) data[size_t{i} * w + k] = 0xA0000000u | k;
        }
    }
    // The source points into data, so this object must outlive the emit call. Stride and emitted
    // size are equal here, meaning whole vertices are copied; the two-sided test below passes 36
    // and 28 instead.
    GlHwInlineSource Source() const {
        return {reinterpret_cast<const uint8_t*>(data.data()), 4 * words, 4 * words, 0,
                static_cast<uint32_t>(data.size() / words)};
    }
};

// Starts from the plainest draw: no index list, no two-sided layout, no edge flag array but a
// default flag of 1, and a line width of 1 so that no line is widened. Tests change only what they
// are about.
GlHwInlineDraw Draw(uint32_t mode, uint32_t count) {
    GlHwInlineDraw d{};
    d.mode = mode;
    d.count = count;
    d.edges.flag = 1;
    d.line_width = 1;
    d.front_face = GL_CCW;
    return d;
}

// The vertex numbers (word 2) of each packet's vertices.
std::vector<std::vector<uint32_t>> Ids(const std::vector<uint32_t>& words, uint32_t vertex_words) {
    std::vector<std::vector<uint32_t>> out;
    for (const DrawPacketInfo& p : DecodeDrawPackets(words)) {
        std::vector<uint32_t> ids;
        // The payload must be exactly count vertices long; a wrong vertex_words would otherwise
        // pick numbers out of the wrong words.
        EXPECT_EQ(p.data.size(), size_t{p.count} * vertex_words);
        for (uint32_t i = 0; i < p.count; ++i) ids.push_back(p.data[size_t{i} * vertex_words + 2]);
        out.push_back(ids);
    }
    return out;
}

// A packet takes 0x7000 / 32 = 896 vertices. The next one steps back two, to 894, because a strip
// needs its last two vertices to go on; the third starts at 2 * 894 = 1788 and holds the remaining
// 212. Both starts are even, which keeps the alternating winding of the strip in step.
TEST(GlHwInline, A2000VertexStripOf32ByteVerticesTakesThreePacketsThatOverlapByTwo) {
    Vertices v(2000, 8);
    FakeCmdBuffer cmd(1 << 20);
    __glHwInlineEmit(cmd.Port(), Draw(GL_TRIANGLE_STRIP, 2000), v.Source());
    const auto ids = Ids(cmd.Words(), 8);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0].size(), 896u);
    EXPECT_EQ(ids[1].size(), 896u);
    EXPECT_EQ(ids[2].size(), 212u);
    EXPECT_EQ(ids[1].front(), 894u);
    EXPECT_EQ(ids[2].front(), 1788u);
    EXPECT_EQ(ids[2].back(), 1999u);
    EXPECT_EQ(cmd.flushes().size(), 1u);  // once, before the first packet
}

TEST(GlHwInline, ASplitFanRepeatsItsCentreAndThePreviousPacketsLastVertex) {
    Vertices v(2000, 8);
    FakeCmdBuffer cmd(1 << 20);
    __glHwInlineEmit(cmd.Port(), Draw(GL_TRIANGLE_FAN, 2000), v.Source());
    const auto ids = Ids(cmd.Words(), 8);
    ASSERT_GE(ids.size(), 2u);
    // The first packet has no seam before it. In later ones, centre plus previous last vertex form
    // the leading edge of the next triangle, so no triangle is lost or drawn twice at the split.
    for (size_t i = 1; i < ids.size(); ++i) {
        EXPECT_EQ(ids[i][0], 0u);
        EXPECT_EQ(ids[i][1], ids[i - 1].back());
    }
}

struct CountCase {
    uint32_t mode;
    uint32_t count;
    std::vector<uint32_t> ids;  // of the one packet
};

TEST(GlHwInline, ModesEmitWholePrimitivesAndTheLoopCloses) {
    // Vertices that do not complete a primitive are dropped: 5 for lines uses 4, 9 for quads uses
    // 8. Quads split along the diagonal from 1 to 3, a polygon puts its centre last in each
    // triangle, and a loop repeats vertex 0 to close.
    const std::vector<CountCase> cases = {
        {GL_LINE_LOOP, 3, {0, 1, 2, 0}},
        {GL_LINES, 5, {0, 1, 2, 3}},
        {GL_TRIANGLES, 7, {0, 1, 2, 3, 4, 5}},
        {GL_QUADS, 9, {0, 1, 3, 1, 2, 3, 4, 5, 7, 5, 6, 7}},
        {GL_QUAD_STRIP, 5, {0, 1, 2, 1, 3, 2}},
        {GL_POLYGON, 4, {1, 2, 0, 2, 3, 0}},
        {GL_POINTS, 2, {0, 1}},
    };
    for (const CountCase& c : cases) {
        Vertices v(16, 4);
        FakeCmdBuffer cmd(kBig);
        __glHwInlineEmit(cmd.Port(), Draw(c.mode, c.count), v.Source());
        const auto ids = Ids(cmd.Words(), 4);
        ASSERT_EQ(ids.size(), 1u) << c.mode;
        EXPECT_EQ(ids[0], c.ids) << c.mode;
    }
    Vertices v(2, 4);
    FakeCmdBuffer cmd(kBig);
    __glHwInlineEmit(cmd.Port(), Draw(GL_TRIANGLES, 2), v.Source());
    EXPECT_TRUE(cmd.Words().empty());
    EXPECT_EQ(cmd.flushes().size(), 1u);  // an empty draw still flushes the state
}

TEST(GlHwInline, PacketsFitASmallCommandBufferAndStillDrawEveryVertex) {
    Vertices v(3000, 8);
    FakeCmdBuffer cmd(1536 + 3200);  // 100 vertices of room
    __glHwInlineEmit(cmd.Port(), Draw(GL_LINE_STRIP, 3000), v.Source());
    const auto ids = Ids(cmd.Words(), 8);
    // The first packet brings 100 vertices and later ones at most 99 new ones, so 3000 vertices
    // need at least 31 packets.
    ASSERT_GT(ids.size(), 30u);
    // Holds the first vertex not drawn yet. A packet that skipped or repeated more than the shared
    // vertex would break the comparison with next - 1.
    uint32_t next = 0;
    for (const auto& p : ids) {
        EXPECT_LE(p.size(), 100u);
        EXPECT_EQ(p.front(), next == 0 ? 0 : next - 1);  // one vertex repeated at each seam
        next = p.back() + 1;
    }
    EXPECT_EQ(next, 3000u);
}

TEST(GlHwInline, IndexedDrawsOfEveryIndexSizeGiveTheSamePacketsAsTheVerticesInOrder) {
    for (uint32_t mode : {uint32_t(GL_TRIANGLES), uint32_t(GL_LINES), uint32_t(GL_TRIANGLE_STRIP), uint32_t(GL_QUADS)}) {
        Vertices v(40, 4);
        // 36 divides by 2, 3 and 4, so lines, triangles and quads all end on a whole primitive.
        const uint32_t n = 36;
        std::vector<uint8_t> i8(n);
        std::vector<uint16_t> i16(n);
        std::vector<uint32_t> i32(n);
        // The indices simply count up, so an indexed draw names the same vertices as the plain one
        // and the packets can be compared directly.
        for (uint32_t k = 0; k < n; ++k) i8[k] = static_cast<uint8_t>(k), i16[k] = static_cast<uint16_t>(k), i32[k] = k;
        FakeCmdBuffer plain(kBig);
        __glHwInlineEmit(plain.Port(), Draw(mode, n), v.Source());
        const void* lists[3] = {i8.data(), i16.data(), i32.data()};
        const uint32_t sizes[3] = {1, 2, 4};
        for (int k = 0; k < 3; ++k) {
            FakeCmdBuffer cmd(kBig);
            GlHwInlineDraw d = Draw(mode, n);
            d.indices = lists[k];
            d.index_size = sizes[k];
            __glHwInlineEmit(cmd.Port(), d, v.Source());
            EXPECT_EQ(Ids(cmd.Words(), 4), Ids(plain.Words(), 4)) << mode << " size " << sizes[k];
        }
    }
}

struct EdgeCase {
    uint32_t mode;
    uint32_t count;
    std::vector<uint8_t> flags;  // empty: no array
    uint8_t flag;
    // Mask bits name the edges of the triangle as listed: 4 for first to second, 2 for second to
    // third, 1 for third to first. Quad triangle {0, 1, 3} has real edges 0-1 and 3-0, so 4 + 1 =
    // 5; its side 1-3 is the diagonal and stays out.
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> buckets;  // mask, vertex numbers, in draw order
};

TEST(GlHwInline, LineModePolygonsAreDrawnPerEdgeMask) {
    // Buckets come out in rising mask order, not in vertex order, which is why the middle triangle
    // of the five-sided polygon, mask 4, is first. Triangles with no edge to draw produce no
    // packet. The quad strip row shows that a clear flag has no effect on strips.
    const std::vector<EdgeCase> cases = {
        {GL_POLYGON, 5, {}, 1, {{4, {2, 3, 0}}, {5, {1, 2, 0}}, {6, {3, 4, 0}}}},
        {GL_QUADS, 8, {0, 0, 0, 0, 0, 0, 0, 0}, 1, {}},
        {GL_QUADS, 4, {}, 1, {{5, {0, 1, 3}}, {6, {1, 2, 3}}}},
        {GL_QUADS, 4, {1, 0, 1, 1}, 1, {{2, {1, 2, 3}}, {5, {0, 1, 3}}}},
        {GL_TRIANGLES, 3, {1, 0, 1}, 1, {{5, {0, 1, 2}}}},
        {GL_TRIANGLES, 3, {}, 0, {}},
        {GL_QUADS, 4, {}, 0, {}},
        {GL_POLYGON, 5, {}, 0, {}},
        {GL_QUAD_STRIP, 4, {}, 0, {{5, {0, 1, 2}}, {6, {1, 3, 2}}}},
        {GL_POLYGON, 3, {1, 1, 0}, 1, {{5, {1, 2, 0}}}},
    };
    for (const EdgeCase& c : cases) {
        Vertices v(8, 4);
        FakeCmdBuffer cmd(kBig);
        GlEdgeBuckets b{};
        // The emitter gets its bucket memory through this hook and keeps it in block, which the
        // test frees itself. Freeing is harmless if nothing was allocated, as free accepts null.
        b.alloc = [](void*, size_t bytes) { return std::calloc(1, bytes); };
        GlHwInlineDraw d = Draw(c.mode, c.count);
        d.edges = {c.flags.empty() ? nullptr : c.flags.data(), c.flag};
        __glHwInlineEmitEdges(cmd.Port(), d, v.Source(), &b);
        const auto ids = Ids(cmd.Words(), 4);
        ASSERT_EQ(ids.size(), c.buckets.size()) << c.mode;
        ASSERT_EQ(cmd.masks().size(), c.buckets.size()) << c.mode;
        for (size_t i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(cmd.masks()[i].second, c.buckets[i].first) << c.mode << " packet " << i;
            EXPECT_EQ(ids[i], c.buckets[i].second) << c.mode << " packet " << i;
        }
        // Each bucket must be drained by the end of the draw; a leftover count would put these
        // vertices into the next draw that uses the same buckets.
        for (uint32_t k = 1; k <= 7; ++k) EXPECT_EQ(b.count[k], 0u);
        std::free(b.block);
    }
}

TEST(GlHwInline, ABucketFlushesOnceItReachesItsThreshold) {
    Vertices v(2000, 8);
    FakeCmdBuffer cmd(1536 + 32 * 30);  // 30 vertices of room: threshold 30
    GlEdgeBuckets b{};
    b.alloc = [](void*, size_t bytes) { return std::calloc(1, bytes); };
    // With all flags set, the 666 triangles share one mask and so one bucket. It empties at 30
    // vertices: 66 full packets make 1980, and the last 18 go out in packet 67.
    std::vector<uint8_t> flags(2000, 1);
    GlHwInlineDraw d = Draw(GL_TRIANGLES, 1998);
    d.edges.flags = flags.data();
    __glHwInlineEmitEdges(cmd.Port(), d, v.Source(), &b);
    const auto ids = Ids(cmd.Words(), 8);
    ASSERT_EQ(ids.size(), 1998u / 30 + 1);
    for (const auto& p : ids) EXPECT_LE(p.size(), 30u);
    std::free(b.block);

    GlEdgeBuckets none{};  // a block that cannot be had drops the draw
    none.alloc = [](void*, size_t) -> void* { return nullptr; };
    FakeCmdBuffer other(kBig);
    __glHwInlineEmitEdges(other.Port(), d, v.Source(), &none);
    EXPECT_TRUE(other.Words().empty());
}

float X(const std::vector<uint32_t>& data, size_t vertex, uint32_t words, uint32_t word) {
    float f;
    std::memcpy(&f, &data[vertex * words + word], 4);
    return f;
}

// Because the line is mostly horizontal, the copies are moved in y and keep their x. Width 3 gives
// three copies at -1, 0 and +1, centred on the original line.
TEST(GlHwInline, AWideLineIsDrawnAsMovedCopiesOfItsSegment) {
    Vertices v(2, 4, 10, 1);  // (0, 0) to (10, 1): mostly horizontal
    const std::vector<uint32_t> before = v.data;
    FakeCmdBuffer cmd(kBig);
    GlHwInlineDraw d = Draw(GL_LINES, 2);
    d.line_width = 3.0f;
    __glHwInlineEmit(cmd.Port(), d, v.Source());
    const auto packets = DecodeDrawPackets(cmd.Words());
    ASSERT_EQ(packets.size(), 1u);
    ASSERT_EQ(packets[0].count, 6u);
    for (uint32_t copy = 0; copy < 3; ++copy) {
        const float shift = static_cast<float>(copy) - 1.0f;
        // Copies follow one another as vertex pairs: 2 * copy is the start of the moved segment,
        // at y = 0, and 2 * copy + 1 its end, at y = 1.
        EXPECT_EQ(X(packets[0].data, 2 * copy, 4, 1), 0.0f + shift);
        EXPECT_EQ(X(packets[0].data, 2 * copy + 1, 4, 1), 1.0f + shift);
        EXPECT_EQ(X(packets[0].data, 2 * copy, 4, 0), 0.0f);
    }
    EXPECT_EQ(v.data, before);  // the source vertices are left as they were
}

TEST(GlHwInline, AWideLineWhoseCopiesFitNoPacketIsSplitAcrossPackets) {
    Vertices v(3, 4, 0, 5);  // vertical: x is moved
    // 128 bytes hold 8 vertices of 16 bytes, or 4 pairs, fewer than the 6 copies one segment
    // needs. The split must therefore fall inside a segment's copies.
    FakeCmdBuffer cmd(1536 + 16 * 8);  // 4 pairs of room
    GlHwInlineDraw d = Draw(GL_LINE_STRIP, 3);
    d.line_width = 6.0f;
    __glHwInlineEmit(cmd.Port(), d, v.Source());
    uint32_t pairs = 0;
    for (const auto& p : DecodeDrawPackets(cmd.Words())) {
        EXPECT_LE(p.count, 8u);
        // Halving also catches a pair cut in two: an odd count would lose a vertex here and leave
        // the total short of 12.
        pairs += p.count / 2;
    }
    EXPECT_EQ(pairs, 2u * 6u);  // both segments of the strip, six copies each
}

TEST(GlHwInline, TwoSidedColoursFollowTheWindingOfEachTriangle) {
    // x, y, id, w | front colour (2 words) | back colour (2 words) | rest (1 word)
    constexpr uint32_t kWords = 9;
    std::vector<uint32_t> data(4 * kWords);
    const float xy[4][2] = {{0, 0}, {4, 0}, {0, 4}, {8, 0}};
    for (uint32_t i = 0; i < 4; ++i) {
        std::memcpy(&data[i * kWords], xy[i], 8);
        data[i * kWords + 2] = i;
        data[i * kWords + 3] = 0;
        data[i * kWords + 4] = data[i * kWords + 5] = 0xF0F0F000u | i;
        data[i * kWords + 6] = data[i * kWords + 7] = 0xBBBBBB00u | i;
        data[i * kWords + 8] = 0x7E57u;
    }
    // 16 and 24 are the byte offsets of the front and back colours (words 4 and 6), and 36 is the
    // full vertex size. The emitted vertex is 28 bytes, since only one of the two 8-byte colours
    // is kept.
    GlTwoSidedColorLayout layout{{1, 1}, 16, 24, 36};
    GlHwInlineSource s{reinterpret_cast<const uint8_t*>(data.data()), 36, 28, 0, 4};
    const uint8_t triangles[2][3] = {{0, 1, 2}, {0, 1, 3}};  // a positive area, then a zero one
    for (uint32_t face : {uint32_t(GL_CCW), uint32_t(GL_CW)}) {
        for (const auto& t : triangles) {
            FakeCmdBuffer cmd(kBig);
            GlHwInlineDraw d = Draw(GL_TRIANGLES, 3);
            d.indices = t;
            d.index_size = 1;
            d.two_sided = &layout;
            d.front_face = face;
            __glHwInlineEmit(cmd.Port(), d, s);
            const auto packets = DecodeDrawPackets(cmd.Words());
            ASSERT_EQ(packets.size(), 1u);
            ASSERT_EQ(packets[0].data.size(), 3u * 7u);
            const float ax = xy[t[0]][0], ay = xy[t[0]][1], bx = xy[t[1]][0], by = xy[t[1]][1];
            const float cx = xy[t[2]][0], cy = xy[t[2]][1];
            // Triangle 0, 1, 2 gives (0 - 4) * 0 - (0 - 4) * 4 = 16; triangle 0, 1, 3 lies on one
            // line and gives 0.
            const float area = (cx - bx) * (ay - by) - (ax - bx) * (cy - by);
            // The zero area counts with the negative ones, so the flat triangle takes the front
            // colour for GL_CCW and the back colour for GL_CW.
            const bool front = face == GL_CW ? area > 0 : area <= 0;
            // The low byte holds the vertex number, so it is masked off to leave only which colour
            // was chosen.
            EXPECT_EQ(packets[0].data[4] & 0xFFFFFF00u, front ? 0xF0F0F000u : 0xBBBBBB00u) << face;
            // Source word 8 must land at word 6: what follows the colours moves up by the two
            // words of the colour left out.
            EXPECT_EQ(packets[0].data[6], 0x7E57u);
        }
    }
}

}  // namespace
}  // namespace nivra_test
