// The packet builder, checked through the shared command-stream decoder.
#include <gtest/gtest.h>

#include "layer/cmdbuf/cmdbuf_packet.h"
#include "nivra/command_words.h"
#include "tests/layer/cmdbuf/cmdbuf_fixture.h"
#include "tools/decoder/command_decoder.h"

using namespace cmdbuf_test;
using nivra_test::PacketKind;
using nivra_test::RegWrite;

namespace {

// Opens packets with BeginPacket, fills them with EmitRegister and closes them with EndPacket,
// then checks the words that land in the command buffer. Start has to come first, since
// BeginPacket takes its words from the buffer it sets up. The close commits header, payload and
// pad, and the commit adds its tail behind them, so Committed finds a packet's length by looking
// for that tail. The table test also decodes the stream, which shows that pads and filler cause no
// register writes. The last test needs no context and checks header recognition alone.
class PacketBuilder : public CmdBufTest {
protected:
    // Words the last packet committed: the words before the commit tail
    // and its leading filler.
    ULONG Committed() const {
        const ULONG used = adapter->ctx.cmd_buf->wddm->used;
        const ULONG* words = static_cast<const ULONG*>(adapter->ctx.cmd_buffer);
        // Stops at the first tail, so the result is the length of the first packet and needs a
        // buffer that holds just one. Filler in front of the tail is taken off: 6 words of short
        // pairs are followed by 2 filler words and the tail at 8, and the result is 6.
        ULONG n = 0;
        while (n < used && words[n] != nivra::kCmdTailStreamHeader) ++n;
        while (n > 0 && words[n - 1] == nivra::kCmdFiller) --n;
        return n;
    }
};

struct Emit {
    ULONG reg;
    ULONG value;
};

// A row gives what the caller asks for and emits, then the words and register writes this must
// lead to. The four-word header counts in committed: three pairs take 4 + 6 words and a pad of 2,
// so 12.
struct PacketCase {
    const char* name;
    ULONG kind;
    ULONG flags;
    std::vector<Emit> emits;
    ULONG committed;               // words committed
    PacketKind decoded;            // the first packet as the decoder sees it
    // Short pairs have no block header; their header is the word of the first pair, and the three
    // zeros in their row are not compared.
    ULONG header, count, word2, word3;  // its block header (headed forms)
    std::vector<ULONG> pad;        // the words behind the payload, up to the committed end
    std::vector<RegWrite> writes;  // what the engine performs
};

TEST_F(PacketBuilder, PacketsPadsAndShortPairsByTable) {
    using namespace nivra;
    const std::vector<PacketCase> cases = {
        {"FE00 three pairs and the pad pair", kCmdPacketPairs, 0, {{0x100, 1}, {0x104, 2}, {0x108, 3}}, 12,
         PacketKind::Pairs, kCmdFormPairs, 3, 0, kCmdPairsWord3, {0, 0},
         {{0x100, 1}, {0x104, 2}, {0x108, 3}}},
        {"FE00 two pairs", kCmdPacketPairs, 0, {{0x200, 5}, {0x204, 6}}, 8,
         PacketKind::Pairs, kCmdFormPairs, 2, 0, kCmdPairsWord3, {},
         {{0x200, 5}, {0x204, 6}}},
        {"FE05 one pair and the video pad", kCmdPacketVideoPairs, 0, {{0xC00, 9}}, 8,
         PacketKind::VideoPairs, kCmdFormVideoPairs, 1, kCmdVideoPairsWord2, 0, {kCmdVideoPadRegister, 0},
         {{0xC00, 9}}},
        {"FE04 five values padded to eight", kCmdPacketStream, 0,
         {{0x330, 1}, {0x330, 2}, {0x330, 3}, {0x330, 4}, {0x330, 5}}, 12,
         PacketKind::Stream, CmdHeader(kCmdFormStream, 0x330), 5, kCmdStreamWord2, 0, {0, 0, 0},
         {{0x330, 1}, {0x330, 2}, {0x330, 3}, {0x330, 4}, {0x330, 5}}},
        {"FE04 four values", kCmdPacketStream, 0, {{0x44, 7}, {0x44, 8}, {0x44, 9}, {0x44, 10}}, 8,
         PacketKind::Stream, CmdHeader(kCmdFormStream, 0x44), 4, kCmdStreamWord2, 0, {},
         {{0x44, 7}, {0x44, 8}, {0x44, 9}, {0x44, 10}}},
        {"short pairs", kCmdPacketShortPairs, 0, {{0x100, 0xA}, {0x104, 0xB}}, 4,
         PacketKind::ShortPair, CmdShortPairWord(0x100), 0, 0, 0, {},
         {{0x100, 0xA}, {0x104, 0xB}}},
    };
    for (const PacketCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts on a reset host with its own adapter, so its packet lies at the start of
        // the buffer and is the first the decoder meets.
        ResetHost();
        adapter = std::make_unique<fake::Adapter>(4, 0, 4);
        Start();
        CmdPacket packet = {};
        packet.kind = c.kind;
        packet.flags = c.flags;
        // More than any row needs, so the check of the committed count shows that it follows the
        // emits and not the reservation.
        packet.size = 64;
        ASSERT_EQ(BeginPacket(&ctx(), &packet), kLayerOk);
        EXPECT_EQ(packet.start, buffer());
        EXPECT_EQ(packet.open, 1u);
        for (const Emit& e : c.emits) EXPECT_EQ(EmitRegister(e.reg, e.value, &packet), kLayerOk);
        ASSERT_EQ(EndPacket(&ctx(), &packet), kLayerOk);
        EXPECT_EQ(packet.open, 0u);
        ASSERT_EQ(Committed(), c.committed);
        const ULONG* end = buffer() + c.committed;
        // The pad is read back from the committed end: with five stream values, 4 + 5 = 9 words
        // are in use, and words 9 to 11 must be 0.
        EXPECT_EQ(std::vector<ULONG>(end - c.pad.size(), end), c.pad);

        const auto stream = nivra_test::DecodeCommands(buffer(), counters().used);
        EXPECT_TRUE(stream.complete) << stream.ToString();
        ASSERT_FALSE(stream.packets.empty());
        const nivra_test::DecodedPacket& first = stream.packets[0];
        EXPECT_EQ(first.kind, c.decoded);
        EXPECT_EQ(first.header, c.header);
        if (c.decoded != PacketKind::ShortPair) {
            EXPECT_EQ(first.count, c.count);
            EXPECT_EQ(first.word2, c.word2);
            EXPECT_EQ(first.word3, c.word3);
            EXPECT_EQ(first.words, c.committed);
        }
        // The lists are compared whole, so a pad that reached a register would show as an extra
        // write. The FE00 pad pair stays out because the header counts 3 pairs, not 4.
        std::vector<RegWrite> expected = c.writes;
        expected.push_back({kCmdTailStreamRegister, kCmdTailStreamValue});  // the commit tail
        expected.push_back({kCmdTailPairRegister, kCmdTailPairValue});
        EXPECT_EQ(stream.Writes(), expected) << stream.ToString();
        CmdBufDestroy(&ctx(), &ctx().cmd_buf);
    }
}

// With the flag the register word is the sum, 0x2000 + 0x100 = 0x2100; without it the offset has
// no effect, although it is set.
TEST_F(PacketBuilder, VideoPairsTakeTheVideoRegisterOffsetWhenFlagged) {
    Start();
    CmdBufSetVideoRegisterOffset(0x2000);
    for (ULONG flags : {0u, kCmdPacketVideoOffset}) {
        SCOPED_TRACE(flags);
        CmdPacket packet = {kCmdPacketVideoPairs, 0, flags, 16};
        ASSERT_EQ(BeginPacket(&ctx(), &packet), kLayerOk);
        // The second packet lies behind the first one and its tail, so the words are read from the
        // packet's own start. Index 4 is the first register behind the four-word header, index 6
        // the second.
        ULONG* at = packet.start;
        EmitRegister(0x100, 1, &packet);
        EmitRegister(0x104, 2, &packet);
        EndPacket(&ctx(), &packet);
        EXPECT_EQ(at[4], flags ? 0x2100u : 0x100u);
        EXPECT_EQ(at[6], flags ? 0x2104u : 0x104u);
    }
    // The setter takes no context, so the offset is put back to 0 for the tests that follow.
    CmdBufSetVideoRegisterOffset(0);
}

// Closing an empty packet is no error: EndPacket returns kLayerOk but commits neither header nor
// tail, so used stays 0 and the next kind starts at the same place.
TEST_F(PacketBuilder, AnEmptyPacketOrAnUnknownKindCommitsNothing) {
    Start();
    for (ULONG kind : {kCmdPacketPairs, kCmdPacketStream, kCmdPacketShortPairs, nivra::kCmdFormUpperStream, 0x12345678u}) {
        SCOPED_TRACE(kind);
        CmdPacket packet = {kind, 0, 0, 16};
        ASSERT_EQ(BeginPacket(&ctx(), &packet), kLayerOk);
        // BeginPacket accepts an unknown kind; the refusal comes with the emit. The three known
        // kinds are closed without an emit.
        if (kind == nivra::kCmdFormUpperStream || kind == 0x12345678u) {
            EXPECT_NE(EmitRegister(0x100, 1, &packet), kLayerOk);
        }
        EXPECT_EQ(EndPacket(&ctx(), &packet), kLayerOk);
        EXPECT_EQ(counters().used, 0u);
    }
    EXPECT_EQ(buffer()[0], 0u);
}

TEST_F(PacketBuilder, WritesBeyondTheReservationOrAfterTheEndAreIgnored) {
    Start();
    CmdPacket packet = {kCmdPacketPairs, 0, 0, 8};  // header and two pairs
    ASSERT_EQ(BeginPacket(&ctx(), &packet), kLayerOk);
    EXPECT_EQ(EmitRegister(0x10, 1, &packet), kLayerOk);
    EXPECT_EQ(EmitRegister(0x14, 2, &packet), kLayerOk);
    // The header and two pairs fill 4 + 2 * 2 = 8 words, so the third pair has no room, and its
    // refusal leaves count at 2.
    EXPECT_NE(EmitRegister(0x18, 3, &packet), kLayerOk);
    EXPECT_EQ(packet.count, 2u);
    EndPacket(&ctx(), &packet);
    EXPECT_NE(EmitRegister(0x1C, 4, &packet), kLayerOk);
    EXPECT_EQ(buffer()[8], nivra::kCmdTailStreamHeader);  // the tail follows the two pairs

    CmdPacket odd = {kCmdPacketPairs, 0, 0, 6};  // rounded up to 8 words
    ASSERT_EQ(BeginPacket(&ctx(), &odd), kLayerOk);
    EXPECT_EQ(odd.reserved, 8u);
}

// Packets filled up to their reservation and one short of it: the last
// write that fits is taken, the next refused, and the closed packet (its
// pad included) ends inside the reservation.
TEST_F(PacketBuilder, PacketsFilledToTheirReservation) {
    struct Case {
        const char* name;
        // fits is the number of writes the reservation holds: (12 - 4) / 2 = 4 pairs, 12 - 4 = 8
        // stream values, and 8 / 2 = 4 short pairs, which have no header.
        ULONG kind, size, fits;
    };
    const Case cases[] = {
        {"FE00 pairs", kCmdPacketPairs, 12, 4},
        {"FE05 video pairs", kCmdPacketVideoPairs, 12, 4},
        {"FE04 stream", kCmdPacketStream, 12, 8},
        {"short pairs", kCmdPacketShortPairs, 8, 4},
    };
    for (const Case& c : cases) {
        // One write short is the run that needs a pad: 3 pairs end at 10 words and 7 stream values
        // at 11, and both are padded to 12.
        for (ULONG writes : {c.fits, c.fits - 1}) {
            SCOPED_TRACE(testing::Message() << c.name << " with " << writes << " writes");
            Start();
            CmdPacket packet = {c.kind, 0, 0, c.size};
            ASSERT_EQ(BeginPacket(&ctx(), &packet), kLayerOk);
            ASSERT_EQ(packet.reserved, c.size);
            for (ULONG i = 0; i < writes; ++i) ASSERT_EQ(EmitRegister(0x100 + 4 * i, i + 1, &packet), kLayerOk) << i;
            if (writes == c.fits) {
                EXPECT_NE(EmitRegister(0x200, 9, &packet), kLayerOk);
            }
            EXPECT_EQ(packet.count, writes);
            EXPECT_LE(packet.cursor, packet.start + packet.reserved);
            ASSERT_EQ(EndPacket(&ctx(), &packet), kLayerOk);
            EXPECT_LE(packet.cursor, packet.start + packet.reserved) << "the pad stays inside";
            // Headed packets close at the full size in both runs. Short pairs get no pad of their
            // own, so 3 of them commit 6 words.
            const ULONG closed = c.kind == kCmdPacketShortPairs ? 2 * writes : c.size;
            EXPECT_EQ(Committed(), closed);
            CmdBufDestroy(&ctx(), &adapter->ctx.cmd_buf);
        }
    }
}

// A size of 0 asks for all the buffer can give, here 16384 words less the 64 held back. The commit
// still takes only what was emitted: 4 + 100 = 104 words, a multiple of 4 and so without a pad.
TEST_F(PacketBuilder, SizeZeroReservesWhatTheBufferTakesNotAMegabyte) {
    GetRuntime().buffer_words = 16384;  // 64 KB
    Start();
    CmdPacket packet = {kCmdPacketStream, 0, 0, 0};
    ASSERT_EQ(BeginPacket(&ctx(), &packet), kLayerOk);
    ASSERT_NE(packet.start, nullptr);
    EXPECT_EQ(packet.reserved, 16384u - 64u);
    for (int i = 0; i < 100; ++i) EmitRegister(0x80, i, &packet);
    ASSERT_EQ(EndPacket(&ctx(), &packet), kLayerOk);
    EXPECT_EQ(Committed(), 104u);
}

// A refused packet has null pointers and no reserved words, so a caller that carries on regardless
// writes nothing: the emit is refused, and EndPacket returns kLayerOk without a commit.
TEST_F(PacketBuilder, AFailedReservationLeavesThePacketWithoutAPosition) {
    GetRuntime().buffer_words = 128;
    Start();
    // Too large for the buffer, and sizes whose rounding would wrap 32 bits.
    for (ULONG size : {100u, 0xFFFFFFFDu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        // 100 is above the 128 - 64 = 64 words on offer. Rounded up to a multiple of 4, 0xFFFFFFFD
        // would become 0 in 32 bits, and 0 is the size that asks for the whole buffer.
        CmdPacket packet = {kCmdPacketPairs, 0, 0, size};
        EXPECT_EQ(BeginPacket(&ctx(), &packet), kLayerNoSpace);
        EXPECT_EQ(packet.start, nullptr);
        EXPECT_EQ(packet.cursor, nullptr);
        EXPECT_EQ(packet.reserved, 0u);
        EXPECT_NE(EmitRegister(0x10, 1, &packet), kLayerOk);
        EXPECT_EQ(EndPacket(&ctx(), &packet), kLayerOk);
        EXPECT_EQ(counters().used, 0u);
    }
}

// The upper half of the word decides. Low bits may be set, as in the tail's stream header with its
// register, while 0xFE08 is already one past the range. The result is compared with exactly 1 or
// 0.
TEST(PacketWords, BlockHeadersAreExactlyFE00ToFE07) {
    struct Case {
        ULONG word;
        ULONG header;
    };
    using namespace nivra;
    for (const Case c : {Case{kCmdFormPairs, 1}, Case{kCmdTailStreamHeader, 1}, Case{kCmdForm06, 1},
                         Case{kCmdFormWaitPairs | kCmdLowMask, 1}, Case{kCmdCpuMarker, 0}, Case{0xFE080000, 0},
                         Case{0xFD000000, 0}, Case{kCmdFiller, 0}, Case{0xFF000000, 0}}) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(CmdBufIsBlockHeader(c.word), c.header);
    }
}

}  // namespace
