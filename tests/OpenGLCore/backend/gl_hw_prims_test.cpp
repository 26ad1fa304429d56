// The vertex-buffer emitters: draw packets, index patterns by GL mode,
// packets split to the command buffer, reservations that fail or submit,
// and the copy path.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "OpenGLCore/backend/gl_hw_prims.h"
#include "OpenGLCore/core/gl_enums.h"
#include "tests/OpenGLCore/backend/gl_cmd_port_fake.h"
#include "tools/decoder/draw_packets.h"

namespace nivra_test {
namespace {

constexpr uint32_t CC = 0xCC000000;

// The default is a draw without an index list and with its edge flag set, starting at vertex 0.
GlHwBufDraw Draw(GlHwPattern p, uint32_t count) {
    GlHwBufDraw d{};
    d.pattern = p;
    d.count = count;
    d.edges.flag = 1;
    return d;
}

// The elements of every packet, in order.
std::vector<std::vector<uint32_t>> Elements(const std::vector<uint32_t>& words, uint32_t index_size,
                                            uint32_t vertex_words = 0) {
    std::vector<std::vector<uint32_t>> out;
    // For index packets the size is 2 or 4 and vertex_words stays 0; copied vertices are read the
    // other way round, with index size 0 and the vertex length in words.
    for (const DrawPacketInfo& p : DecodeDrawPackets(words)) out.push_back(PacketElements(p, index_size, vertex_words));
    return out;
}

TEST(GlHwPrims, AThreeVertexTriangleListIsOneGoldenPacketOfSixteenBitIndices) {
    FakeCmdBuffer cmd(4096);
    ASSERT_TRUE(__glHwEmitBuffered(cmd.Port(), Draw(kGlPatTriangles, 3)));
    // The indices are packed two to a word, low half first: 0 and 1 make 0x00010000, then 2 sits
    // alone in 0x00000002.
    const std::vector<uint32_t> expected = {0xFE020440, 0x43C, 0x40000, CC, 0x24000003, CC, CC, CC,
                                            0xFE03043C, 2,     0,       CC, 0x00010000, 0x00000002, CC, CC};
    EXPECT_EQ(cmd.Words(), expected);
    const auto packets = DecodeDrawPackets(cmd.Words());
    ASSERT_EQ(packets.size(), 1u);
    // The count is in indices while the data is in words, hence 3 against 2.
    EXPECT_EQ(packets[0].count, 3u);
    EXPECT_EQ(packets[0].data.size(), 2u);
}

TEST(GlHwPrims, IndicesTurnThirtyTwoBitPastSixtyFiveThousandFiveHundredThirtyFiveVertices) {
    for (uint32_t count : {65535u, 65536u}) {
        FakeCmdBuffer cmd(1 << 20);
        GlHwBufDraw d = Draw(kGlPatPoints, count);
        // The switch goes by the number of vertices, not by the largest index: 65536 vertices
        // already take four bytes, although their last index, 65535, would still fit in two.
        const uint32_t size = count == 65535 ? 2 : 4;
        EXPECT_EQ(__glHwBufIndexSize(d), size);
        ASSERT_TRUE(__glHwEmitBuffered(cmd.Port(), d));
        const auto packets = DecodeDrawPackets(cmd.Words());
        ASSERT_EQ(packets.size(), 1u) << count;
        EXPECT_EQ(packets[0].data.size(), __glHwIndexDataWords(count, size));
        const auto e = PacketElements(packets[0], size, 0);
        EXPECT_EQ(e.back(), count - 1);
    }
}

TEST(GlHwPrims, AnOddSixteenBitCountNamesItsWordsAndZeroesTheLastHalf) {
    FakeCmdBuffer cmd(4096);
    ASSERT_TRUE(__glHwEmitBuffered(cmd.Port(), Draw(kGlPatPoints, 5)));
    const auto packets = DecodeDrawPackets(cmd.Words());
    ASSERT_EQ(packets.size(), 1u);
    // Five indices need (5 + 1) / 2 = 3 words, and the unused upper half of the last one must be
    // zero, not whatever the buffer held before.
    EXPECT_EQ(packets[0].data, (std::vector<uint32_t>{0x00010000, 0x00030002, 0x00000004}));
    EXPECT_EQ(__glHwIndexDataWords(5, 2), 3u);
    EXPECT_EQ(__glHwIndexDataWords(0, 2), 0u);
}

struct PatternCase {
    GlHwPattern pattern;
    uint32_t count;
    std::vector<uint8_t> flags;  // empty: every edge flag set
    std::vector<uint32_t> elements;
};

TEST(GlHwPrims, PatternsNameTheVerticesOfWholePrimitivesOnly) {
    // The expected orders matter as much as the vertices. Strip triangles swap two vertices on odd
    // triangles (2, 1, 3) to keep one winding. In the edge patterns a flag belongs to the edge
    // that starts at its vertex: {1, 0, 1} on a triangle keeps 0-1 and 2-0.
    const std::vector<PatternCase> cases = {
        {kGlPatQuads, 4, {}, {0, 1, 3, 1, 2, 3}},
        {kGlPatQuads, 7, {}, {0, 1, 3, 1, 2, 3}},  // the three vertices past the quad are dropped
        {kGlPatQuads, 3, {}, {}},
        {kGlPatQuadStripPairs, 6, {}, {0, 1, 3, 3, 2, 0, 2, 3, 5, 5, 4, 2}},
        {kGlPatQuadStripPairs, 5, {}, {0, 1, 3, 3, 2, 0}},
        {kGlPatQuadStripPairs, 3, {}, {}},
        {kGlPatQuadStripTris, 4, {}, {0, 1, 2, 1, 3, 2}},
        {kGlPatLines, 5, {}, {0, 1, 2, 3}},
        {kGlPatTriangles, 7, {}, {0, 1, 2, 3, 4, 5}},
        {kGlPatLineLoop, 3, {}, {0, 1, 2, 0}},
        {kGlPatTriFan, 5, {}, {0, 1, 2, 3, 4}},
        {kGlPatPolygonTris, 5, {}, {1, 2, 0, 2, 3, 0, 3, 4, 0}},
        {kGlPatStripTris, 5, {}, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
        {kGlPatTriangleEdges, 3, {1, 0, 1}, {0, 1, 2, 0}},
        {kGlPatQuadEdges, 4, {0, 1, 1, 0}, {1, 2, 2, 3}},
        {kGlPatQuadEdges, 4, {0, 0, 0, 0}, {}},
        {kGlPatPolygonEdges, 4, {1, 1, 0, 1}, {0, 1, 1, 2, 3, 0}},
    };
    for (const PatternCase& c : cases) {
        GlHwEdgeSource edges{c.flags.empty() ? nullptr : c.flags.data(), 1};
        // The output has a fixed size and the writer is asked for all units at once, so a new case
        // has to fit in one pattern block.
        uint32_t out[kGlHwPatternBlockElements];
        // Units count whole primitives, which is where leftover vertices drop out: seven vertices
        // of quads are one unit, three are none.
        const uint32_t units = __glHwPatternUnits(c.pattern, c.count);
        const uint32_t n = __glHwPatternWrite(c.pattern, c.count, 0, units, true, edges, out);
        EXPECT_EQ(std::vector<uint32_t>(out, out + n), c.elements) << int(c.pattern) << " count " << c.count;
    }
}

TEST(GlHwPrims, QuadsWithEveryEdgeFlagClearWriteAnEmptyPacket) {
    FakeCmdBuffer cmd(4096);
    const std::vector<uint8_t> flags(8, 0);
    GlHwBufDraw d = Draw(kGlPatQuadEdges, 8);
    d.edges.flags = flags.data();
    ASSERT_TRUE(__glHwEmitBuffered(cmd.Port(), d));
    const auto packets = DecodeDrawPackets(cmd.Words());
    // The packet is still written, with a count of 0 and no data, although neither quad has an
    // edge to draw.
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].count, 0u);
    EXPECT_TRUE(packets[0].data.empty());
}

TEST(GlHwPrims, RowsLeaveTheModesTheyCannotDrawEmpty) {
    // A line loop has no pattern in any of the six rows, even with enough vertices. The later
    // checks show that for other modes the answer depends on the row: a quad strip is a triangle
    // strip in row 0, triangle pairs in row 2 and nothing in rows 1, 3 and 5.
    for (uint32_t row = 0; row < 6; ++row) EXPECT_EQ(__glHwBufPattern(row, GL_LINE_LOOP, 3), kGlPatNone) << row;
    for (uint32_t row : {1u, 3u, 5u}) EXPECT_EQ(__glHwBufPattern(row, GL_QUAD_STRIP, 5), kGlPatNone) << row;
    EXPECT_EQ(__glHwBufPattern(3, GL_QUADS, 4), kGlPatNone);
    EXPECT_EQ(__glHwBufPattern(3, GL_POLYGON, 3), kGlPatNone);
    EXPECT_EQ(__glHwBufPattern(0, GL_POLYGON, 6), kGlPatTriFan);
    EXPECT_EQ(__glHwBufPattern(0, GL_QUAD_STRIP, 5), kGlPatTriStrip);
    EXPECT_EQ(__glHwBufPattern(2, GL_QUAD_STRIP, 4), kGlPatQuadStripPairs);
    EXPECT_EQ(__glHwBufPattern(2, GL_TRIANGLES, 4), kGlPatTriangleEdges);
    EXPECT_EQ(__glHwBufPattern(3, GL_TRIANGLES, 4), kGlPatTriangleEdges);
    EXPECT_EQ(__glHwBufPattern(4, GL_QUADS, 4), kGlPatQuads);
}

struct SplitCase {
    GlHwPattern pattern;
    uint32_t type;  // the primitive type the packets draw
    uint32_t count;
};

// A small buffer splits the draw; the primitives drawn are those of the
// same draw in one packet.
TEST(GlHwPrims, ADrawSplitAcrossPacketsDrawsWhatItDrawsWhole) {
    // Several counts leave a remainder, such as 1001 lines or triangles and 1002 vertices of
    // quads, so the tail is tested together with the splits. The strip runs with an odd and an
    // even count.
    const std::vector<SplitCase> cases = {
        {kGlPatPoints, 1, 1001},        {kGlPatLines, 2, 1001},       {kGlPatLineStrip, 3, 1001},
        {kGlPatTriangles, 4, 1001},     {kGlPatTriStrip, 5, 1001},    {kGlPatTriStrip, 5, 1000},
        {kGlPatTriFan, 6, 999},         {kGlPatQuads, 4, 1002},       {kGlPatQuadStripPairs, 4, 1001},
        {kGlPatPolygonEdges, 2, 999},   {kGlPatTriangleEdges, 2, 999},
    };
    for (const SplitCase& c : cases) {
        FakeCmdBuffer whole(1 << 20), split(1536 + 4 * 125);  // room for 250 16-bit indices
        const GlHwBufDraw d = Draw(c.pattern, c.count);
        ASSERT_TRUE(__glHwEmitBuffered(whole.Port(), d));
        ASSERT_TRUE(__glHwEmitBuffered(split.Port(), d));
        const auto one = DecodeDrawPackets(whole.Words());
        const auto many = DecodeDrawPackets(split.Words());
        ASSERT_EQ(one.size(), 1u);
        // At least three packets, so that one of them has a seam at both ends.
        EXPECT_GT(many.size(), 2u) << int(c.pattern);
        // Packets cannot be compared directly, since the split draw repeats vertices at its seams.
        // Rebuilding the primitives removes that difference and still shows a lost, doubled or
        // reordered one.
        EXPECT_EQ(RebuildPrimitives(c.type, many, 2, 0), RebuildPrimitives(c.type, one, 2, 0)) << int(c.pattern);
        for (const auto& p : many) EXPECT_LE(p.count, 250u);
    }
}

TEST(GlHwPrims, AStripsNextPacketRepeatsTheLastTwoVerticesAndStartsOnAnEvenTriangle) {
    // Taking 98 triangles instead of 99 uses 100 elements, and the next packet begins at vertex
    // 98. An odd start would flip the winding of all the triangles after the seam.
    FakeCmdBuffer cmd(1536 + 2 * 101);  // 101 elements of room: 99 triangles, 98 taken
    ASSERT_TRUE(__glHwEmitBuffered(cmd.Port(), Draw(kGlPatTriStrip, 300)));
    const auto e = Elements(cmd.Words(), 2);
    ASSERT_GE(e.size(), 2u);
    EXPECT_EQ(e[0].size(), 100u);
    EXPECT_EQ(e[1].front(), 98u);
    EXPECT_EQ(e[1][1], 99u);
}

TEST(GlHwPrims, ARefusedReservationEndsTheDrawAndTheNextDrawIsWhole) {
    FakeCmdBuffer cmd(1536 + 2 * 100);
    cmd.RefuseAcquire(2);
    // True means the draw was dealt with here, not that all of it was drawn: the second
    // reservation is refused, the first packet stays, and the emitter does not try again, as the
    // two acquires show.
    ASSERT_TRUE(__glHwEmitBuffered(cmd.Port(), Draw(kGlPatPoints, 300)));
    EXPECT_EQ(DecodeDrawPackets(cmd.Words()).size(), 1u);
    EXPECT_EQ(cmd.acquires(), 2);
    ASSERT_TRUE(__glHwEmitBuffered(cmd.Port(), Draw(kGlPatTriangles, 3)));
    const auto packets = DecodeDrawPackets(cmd.Words());
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[1].count, 3u);
}

TEST(GlHwPrims, ASubmissionDuringAReservationWritesTheStateAgainBeforeThePacket) {
    FakeCmdBuffer cmd(1536 + 2 * 100);
    ASSERT_TRUE(__glHwEmitBuffered(cmd.Port(), Draw(kGlPatPoints, 600)));
    ASSERT_GE(cmd.submissions(), 1u);
    // One state write per submission and no more: a new command buffer starts without the state,
    // so its packets would otherwise draw without it.
    ASSERT_EQ(cmd.flushes().size(), cmd.submissions());
    for (size_t i = 0; i < cmd.flushes().size(); ++i) {
        EXPECT_EQ(cmd.flushes()[i].first, i + 1);  // in the new buffer,
        EXPECT_EQ(cmd.flushes()[i].second, 0u);    // ahead of everything in it
    }
    // Points share no vertices between packets, so joining the packets must give 0 to 599 exactly,
    // with nothing lost or repeated when the buffer changes.
    std::vector<uint32_t> all;
    for (const auto& p : Elements(cmd.Words(), 2)) all.insert(all.end(), p.begin(), p.end());
    std::vector<uint32_t> expected(600);
    std::iota(expected.begin(), expected.end(), 0u);
    EXPECT_EQ(all, expected);
}

TEST(GlHwPrims, OneByteIndicesGoToTheCopyPath) {
    FakeCmdBuffer cmd(4096);
    const uint8_t indices[3] = {2, 0, 1};
    GlHwBufDraw d = Draw(kGlPatTriangles, 3);
    d.indices = indices;
    d.index_size = 1;
    // False tells the caller to use the copy path. Nothing may have been written by then, or the
    // draw would partly appear twice.
    EXPECT_FALSE(__glHwEmitBuffered(cmd.Port(), d));
    EXPECT_TRUE(cmd.Words().empty());
}

// Vertices of two streams: a position word (the vertex number) and a colour word.
struct TwoStreams {
    std::vector<uint32_t> position, color;
    GlHwCopySource source{};
    // source points into this object's own vectors, so a copy of the struct would still refer to
    // the vectors of the one it was copied from. The vertex limit equals n, the first vertex
    // number past the data.
    explicit TwoStreams(uint32_t n) : position(n), color(n) {
        for (uint32_t i = 0; i < n; ++i) position[i] = i, color[i] = 0xC0000000u | i;
        source.element[0] = {reinterpret_cast<const uint8_t*>(position.data()), 4, 4};
        source.element[1] = {reinterpret_cast<const uint8_t*>(color.data()), 4, 4};
        source.count = 2;
        source.vertex_bytes = 8;
        source.vertex_limit = n;
    }
};

TEST(GlHwPrims, TheCopyPathWritesWholeVerticesInThePatternsOrder) {
    TwoStreams v(16);
    FakeCmdBuffer cmd(4096);
    const uint16_t indices[8] = {3, 2, 1, 0, 7, 6, 5, 15};
    GlHwBufDraw d = Draw(kGlPatQuads, 8);
    d.indices = indices;
    d.index_size = 2;
    __glHwEmitCopied(cmd.Port(), d, v.source);
    const auto packets = DecodeDrawPackets(cmd.Words());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].count, 12u);
    // The quad pattern 0, 1, 3, 1, 2, 3 is applied to positions in the index list, not to
    // vertices: those positions hold 3, 2, 0, 2, 1, 0. The second quad reads positions 4 to 7 the
    // same way.
    EXPECT_EQ(PacketElements(packets[0], 0, 2), (std::vector<uint32_t>{3, 2, 0, 2, 1, 0, 7, 6, 15, 6, 5, 15}));
    // The streams are interleaved in the output, so the colour of vertex 3 comes right after its
    // position word.
    EXPECT_EQ(packets[0].data[1], 0xC0000003u);
}

TEST(GlHwPrims, TheCopyPathWritesZerosForAVertexPastItsStreams) {
    TwoStreams v(4);
    FakeCmdBuffer cmd(4096);
    // The last index times the 4-byte stride is exactly 2^32, which wraps to 0 in 32 bits. If the
    // limit were checked after such a wrap, vertex 0 would be copied; its colour word 0xC0000000
    // would show up where zeros are expected.
    const uint32_t indices[3] = {0, 1, 0x40000000};
    GlHwBufDraw d = Draw(kGlPatTriangles, 3);
    d.indices = indices;
    d.index_size = 4;
    __glHwEmitCopied(cmd.Port(), d, v.source);
    const auto packets = DecodeDrawPackets(cmd.Words());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].data, (std::vector<uint32_t>{0, 0xC0000000u, 1, 0xC0000001u, 0, 0}));
}

TEST(GlHwPrims, ALargeCopiedDrawFitsItsBufferAndDrawsEveryVertex) {
    // 5000 vertices of 8 bytes are 40000 bytes, more than two buffers of 16384 can hold, so the
    // draw needs at least three packets.
    TwoStreams v(5000);
    FakeCmdBuffer cmd(16384);
    GlHwBufDraw d = Draw(kGlPatLineStrip, 5000);
    d.first = 0;
    __glHwEmitCopied(cmd.Port(), d, v.source);
    const auto packets = DecodeDrawPackets(cmd.Words());
    ASSERT_GT(packets.size(), 2u);
    // A strip of 5000 vertices has 4999 segments; a seam that failed to repeat its vertex would
    // lose one.
    EXPECT_EQ(RebuildPrimitives(3, packets, 0, 2).size(), 4999u);
}

TEST(GlHwPrims, TheChipFetchesOnlyStreamsItCanReadAndRangesItCanName) {
    // A result of 0 lets the chip fetch the streams; the other values are distinct reasons against
    // it.
    EXPECT_EQ(__glHwBufferedFetch(2, 0, 3), 0u);
    EXPECT_EQ(__glHwBufferedFetch(1, 0, 3), 3u);
    EXPECT_EQ(__glHwBufferedFetch(4, 0x8, 3), 2u);
    EXPECT_EQ(__glHwBufferedFetch(4, 0x1, 3), 2u);
    EXPECT_EQ(__glHwBufferedFetch(2, 0x6, 3), 1u);
    EXPECT_EQ(__glHwBufferedFetch(2, 0x2, 3), 0u);
    EXPECT_EQ(__glHwBufferedFetch(2, 0, 17), 4u);  // more sizes than the record holds: the copy path
    const uint32_t sizes[2] = {3200, 0};
    GlHwVertexRange r;
    ASSERT_TRUE(__glHwVertexRangeRecord(5, 105, 2, sizes, 2, &r));
    // The end passed in is exclusive and the one recorded is inclusive: 5 to 105 becomes 5 and
    // 104. The stream sizes close the record in the order given, a size of 0 included.
    EXPECT_EQ(std::vector<uint32_t>(r.word, r.word + r.words), (std::vector<uint32_t>{1, 1, 5, 104, 2, 2, 3200, 0}));
    const std::vector<uint32_t> many(17, 4);
    EXPECT_FALSE(__glHwVertexRangeRecord(0, 10, 2, many.data(), 17, &r));
    // An empty range is refused, as its inclusive end, 9, would lie before its start, 10.
    EXPECT_FALSE(__glHwVertexRangeRecord(10, 10, 2, sizes, 2, &r));
}

}  // namespace
}  // namespace nivra_test
