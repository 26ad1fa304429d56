// The packet builder, checked through the shared command-stream decoder.
#include <gtest/gtest.h>

#include "layer/cmdbuf/cmdbuf_packet.h"
#include "tests/layer/cmdbuf/cmdbuf_fixture.h"
#include "tools/decoder/command_decoder.h"

using namespace cmdbuf_test;
using nivra_test::PacketKind;
using nivra_test::RegWrite;

namespace {

class PacketBuilder : public CmdBufTest {
protected:
    // Words the last packet committed: the words before the commit tail
    // and its leading filler.
    ULONG Committed() const {
        const ULONG used = adapter->ctx.cmd_buf->wddm->used;
        const ULONG* words = static_cast<const ULONG*>(adapter->ctx.cmd_buffer);
        ULONG n = 0;
        while (n < used && words[n] != 0xFE04326C) ++n;
        while (n > 0 && words[n - 1] == 0xCC000000) --n;
        return n;
    }
};

struct Emit {
    ULONG reg;
    ULONG value;
};

struct PacketCase {
    const char* name;
    ULONG kind;
    ULONG flags;
    std::vector<Emit> emits;
    ULONG committed;              // words committed
    std::vector<ULONG> words;     // the packet's words as committed
    std::vector<RegWrite> writes; // what the engine performs
};

TEST_F(PacketBuilder, PacketsPadsAndShortPairsByTable) {
    const std::vector<PacketCase> cases = {
        {"FE00 three pairs and the pad pair", kCmdPacketPairs, 0, {{0x100, 1}, {0x104, 2}, {0x108, 3}}, 12,
         {0xFE000000, 3, 0, 0x00F00000, 0x100, 1, 0x104, 2, 0x108, 3, 0, 0},
         {{0x100, 1}, {0x104, 2}, {0x108, 3}}},
        {"FE00 two pairs", kCmdPacketPairs, 0, {{0x200, 5}, {0x204, 6}}, 8,
         {0xFE000000, 2, 0, 0x00F00000, 0x200, 5, 0x204, 6},
         {{0x200, 5}, {0x204, 6}}},
        {"FE05 one pair and the video pad", kCmdPacketVideoPairs, 0, {{0xC00, 9}}, 8,
         {0xFE050000, 1, 0x00F60000, 0, 0xC00, 9, 0xCA4, 0},
         {{0xC00, 9}}},
        {"FE04 five values padded to eight", kCmdPacketStream, 0,
         {{0x330, 1}, {0x330, 2}, {0x330, 3}, {0x330, 4}, {0x330, 5}}, 12,
         {0xFE040330, 5, 0x00F50000, 0, 1, 2, 3, 4, 5, 0, 0, 0},
         {{0x330, 1}, {0x330, 2}, {0x330, 3}, {0x330, 4}, {0x330, 5}}},
        {"FE04 four values", kCmdPacketStream, 0, {{0x44, 7}, {0x44, 8}, {0x44, 9}, {0x44, 10}}, 8,
         {0xFE040044, 4, 0x00F50000, 0, 7, 8, 9, 10},
         {{0x44, 7}, {0x44, 8}, {0x44, 9}, {0x44, 10}}},
        {"short pairs", kCmdPacketShortPairs, 0, {{0x100, 0xA}, {0x104, 0xB}}, 4,
         {0xF0000040, 0xA, 0xF0000041, 0xB},
         {{0x100, 0xA}, {0x104, 0xB}}},
    };
    for (const PacketCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetHost();
        adapter = std::make_unique<fake::Adapter>(4, 0, 4);
        Start();
        CmdPacket packet = {};
        packet.kind = c.kind;
        packet.flags = c.flags;
        packet.size = 64;
        ASSERT_EQ(BeginPacket(&ctx(), &packet), kLayerOk);
        EXPECT_EQ(packet.start, buffer());
        EXPECT_EQ(packet.open, 1u);
        for (const Emit& e : c.emits) EXPECT_EQ(EmitRegister(e.reg, e.value, &packet), kLayerOk);
        ASSERT_EQ(EndPacket(&ctx(), &packet), kLayerOk);
        EXPECT_EQ(packet.open, 0u);
        EXPECT_EQ(Committed(), c.committed);
        EXPECT_EQ(std::vector<ULONG>(buffer(), buffer() + c.words.size()), c.words);

        const auto stream = nivra_test::DecodeCommands(buffer(), counters().used);
        EXPECT_TRUE(stream.complete) << stream.ToString();
        std::vector<RegWrite> expected = c.writes;
        expected.push_back({0x326C, 0xC2C00000});  // the commit tail
        expected.push_back({0x6C, 0x00200000});
        EXPECT_EQ(stream.Writes(), expected) << stream.ToString();
        CmdBufDestroy(&ctx(), &ctx().cmd_buf);
    }
}

TEST_F(PacketBuilder, VideoPairsTakeTheVideoRegisterOffsetWhenFlagged) {
    Start();
    CmdBufSetVideoRegisterOffset(0x2000);
    for (ULONG flags : {0u, kCmdPacketVideoOffset}) {
        SCOPED_TRACE(flags);
        CmdPacket packet = {kCmdPacketVideoPairs, 0, flags, 16};
        ASSERT_EQ(BeginPacket(&ctx(), &packet), kLayerOk);
        ULONG* at = packet.start;
        EmitRegister(0x100, 1, &packet);
        EmitRegister(0x104, 2, &packet);
        EndPacket(&ctx(), &packet);
        EXPECT_EQ(at[4], flags ? 0x2100u : 0x100u);
        EXPECT_EQ(at[6], flags ? 0x2104u : 0x104u);
    }
    CmdBufSetVideoRegisterOffset(0);
}

TEST_F(PacketBuilder, AnEmptyPacketOrAnUnknownKindCommitsNothing) {
    Start();
    for (ULONG kind : {kCmdPacketPairs, kCmdPacketStream, kCmdPacketShortPairs, 0xFE010000u, 0x12345678u}) {
        SCOPED_TRACE(kind);
        CmdPacket packet = {kind, 0, 0, 16};
        ASSERT_EQ(BeginPacket(&ctx(), &packet), kLayerOk);
        if (kind == 0xFE010000u || kind == 0x12345678u) {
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
    EXPECT_NE(EmitRegister(0x18, 3, &packet), kLayerOk);
    EXPECT_EQ(packet.count, 2u);
    EndPacket(&ctx(), &packet);
    EXPECT_NE(EmitRegister(0x1C, 4, &packet), kLayerOk);
    EXPECT_EQ(buffer()[8], 0xFE04326Cu);  // the tail follows the two pairs

    CmdPacket odd = {kCmdPacketPairs, 0, 0, 6};  // rounded up to 8 words
    ASSERT_EQ(BeginPacket(&ctx(), &odd), kLayerOk);
    EXPECT_EQ(odd.reserved, 8u);
}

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

TEST_F(PacketBuilder, AFailedReservationLeavesThePacketWithoutAPosition) {
    GetRuntime().buffer_words = 128;
    Start();
    // Too large for the buffer, and sizes whose rounding would wrap 32 bits.
    for (ULONG size : {100u, 0xFFFFFFFDu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        CmdPacket packet = {kCmdPacketPairs, 0, 0, size};
        EXPECT_EQ(BeginPacket(&ctx(), &packet), kLayerNoAdapterRecord);
        EXPECT_EQ(packet.start, nullptr);
        EXPECT_EQ(packet.cursor, nullptr);
        EXPECT_EQ(packet.reserved, 0u);
        EXPECT_NE(EmitRegister(0x10, 1, &packet), kLayerOk);
        EXPECT_EQ(EndPacket(&ctx(), &packet), kLayerOk);
        EXPECT_EQ(counters().used, 0u);
    }
}

TEST(PacketWords, BlockHeadersAreExactlyFE00ToFE07) {
    struct Case {
        ULONG word;
        ULONG header;
    };
    for (const Case c : {Case{0xFE000000, 1}, Case{0xFE04326C, 1}, Case{0xFE060000, 1}, Case{0xFE07FFFF, 1},
                         Case{0xFEF65A51, 0}, Case{0xFE080000, 0}, Case{0xFD000000, 0}, Case{0xCC000000, 0},
                         Case{0xFF000000, 0}}) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(CmdBufIsBlockHeader(c.word), c.header);
    }
}

}  // namespace
