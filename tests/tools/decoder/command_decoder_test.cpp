/*
 * Feeds hand-built word arrays to the command decoder and compares the packets, register writes,
 * printed text and port events that come back. Calls without options use the engine's rules, and
 * Cpu() selects those of the CPU interpreter. Where the two readings differ, the same words are
 * decoded both ways. Much of the checking goes through the printed form, so a change to the
 * decoder's text format shows up here as well.
 */
#include "tools/decoder/command_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nivra/command_words.h"

namespace {

using namespace nivra;
using nivra_test::DecodeCommands;
using nivra_test::DecodedStream;
using nivra_test::DecodeOptions;
using nivra_test::DecodeRules;
using nivra_test::PacketKind;
using nivra_test::PortEvent;
using nivra_test::RegWrite;
using Words = std::vector<uint32_t>;

// Changes only the rules; the other options, such as the merging of filler, keep their defaults.
DecodeOptions Cpu() {
    DecodeOptions o;
    o.rules = DecodeRules::Cpu;
    return o;
}

// Only the first packet of words is compared, so a case may carry further words to show where that
// packet ends.
struct PacketCase {
    const char* name;
    Words words;
    PacketKind kind;
    size_t span;  // words the packet occupies
    std::vector<RegWrite> writes;
};

// One packet at the start of the stream, by engine rules.
TEST(CommandDecoder, DecodesEachPacketForm) {
    // The span counts header and padding, while writes holds only real register writes. Three
    // pairs take 4 header words, 6 words of pairs and a pad pair, so 12; five values are filled up
    // to two blocks of four, so 4 + 8 = 12 again. In the first stream tail the filler between the
    // two values counts towards the span of 7 but is not written. The upper window adds 0x200000
    // to the register, turning 0x6C into 0x20006C.
    const PacketCase cases[] = {
        {"three pairs and the pad pair", {0xFE000000, 3, 0, 0x00F00000, 0x100, 1, 0x104, 2, 0x108, 3, 0, 0},
         PacketKind::Pairs, 12, {{0x100, 1}, {0x104, 2}, {0x108, 3}}},
        {"video pairs padded with 0xCA4", {0xFE050000, 1, 0x00F60000, 0, 0x2040, 7, 0xCA4, 0},
         PacketKind::VideoPairs, 8, {{0x2040, 7}}},
        {"five values in blocks of four", {0xFE040880, 5, 0x00F50000, 0, 1, 2, 3, 4, 5, 0, 0, 0},
         PacketKind::Stream, 12, {{0x880, 1}, {0x880, 2}, {0x880, 3}, {0x880, 4}, {0x880, 5}}},
        {"upper window stream", {0xFE01006C, 2, 0, 0, 0xA, 0xB, 0, 0}, PacketKind::UpperStream, 8,
         {{0x20006C, 0xA}, {0x20006C, 0xB}}},
        {"indexed stream", {0xFE03043C, 2, 0x20030000, 0, 0x11, 0x22, 0, 0}, PacketKind::IndexedStream, 8,
         {{0x43C, 0x20030000}, {0x440, 0x11}, {0x440, 0x22}}},
        {"stream tail up to the next header", {0xFE020420, 0x41C, 0x100000, 0xCC000000, 0x69000001,
                                               0xCC000000, 0x6A000000, 0xFE000000, 0, 0, 0, 0},
         PacketKind::StreamTail, 7, {{0x41C, 0x100000}, {0x420, 0x69000001}, {0x420, 0x6A000000}}},
        {"stream tail to the end of the words", {0xFE020420, 0x41C, 0x300000, 0xCC000000, 0xDDDDDD00},
         PacketKind::StreamTail, 5, {{0x41C, 0x300000}, {0x420, 0xDDDDDD00}}},
        {"pairs with waits", {0xFE070000, 2, 0, 0, 0xE90, 0x19, 0xE80, 2}, PacketKind::WaitPairs, 8,
         {{0xE90, 0x19}, {0xE80, 2}}},
        {"short pairs", {CmdShortPairWord(0x100), 5, CmdShortPairWord(0x104), 6}, PacketKind::ShortPair, 2,
         {{0x100, 5}}},
        {"legacy fence", {0x70000000, 0x1001, 0x2001, 0}, PacketKind::LegacyFence, 4, {}},
        {"an empty pair list", {0xFE000000, 0, 0, 0x00F00000}, PacketKind::Pairs, 4, {}},
    };
    for (const PacketCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedStream s = DecodeCommands(c.words);
        // Has to be an ASSERT, since the lines below index packets[0].
        ASSERT_FALSE(s.packets.empty());
        EXPECT_EQ(s.packets[0].kind, c.kind);
        EXPECT_EQ(s.packets[0].words, c.span);
        EXPECT_EQ(s.packets[0].writes, c.writes);
        EXPECT_FALSE(s.packets[0].truncated);
    }
}

TEST(CommandDecoder, CommitTailReadsAsItsPackets) {
    // A two-word command, then the tail every WDDM commit writes.
    const Words w = {0xF0000040, 9, 0xCC000000, 0xCC000000,
                     kCmdTailStreamHeader, 1, 0, 0, kCmdTailStreamValue, 0xCC000000, 0xCC000000, 0xCC000000,
                     0xFE000000, 1, 0, 0xCC000000, kCmdTailPairRegister, kCmdTailPairValue, 0xCC000000, 0xCD000000};
    // The short pair's header holds the register number in words: 0x40 * 4 = 0x100.
    const DecodedStream s = DecodeCommands(w);
    EXPECT_TRUE(s.complete);
    // The filler after the single value and the cycling filler after the
    // pair are the packets' own padding.
    EXPECT_EQ(s.ToString("; "), "short 0x100=0x9; filler x2; FE04 n=1 0x326C=0xC2C00000; FE00 n=1 0x6C=0x200000");
    // Commands() leaves out the standalone filler, so three of the four packets remain. The last
    // one starts at word 12 and spans 8, which reaches the end of the 20 words and shows that the
    // closing filler belongs to it.
    const auto commands = s.Commands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[1].words, 8u);
    EXPECT_EQ(commands[2].words, 8u);
    EXPECT_EQ(commands[2].offset + commands[2].words, w.size());
}

TEST(CommandDecoder, FillerRunsMergeUnlessAskedNotTo) {
    // Four different top bytes form a single run. The marker ends it, and the last word still
    // counts as filler although its low bits are not zero.
    const Words w = {0xCC000000, 0xCD000000, 0xCE000000, 0xCF000000, kCmdCpuMarker, 0xCC123456};
    EXPECT_EQ(DecodeCommands(w).ToString("; "), "filler x4; marker; filler x1");
    DecodeOptions o;
    o.merge_filler = false;
    // Unmerged, each filler word is a packet of its own: four before the marker and one after it.
    EXPECT_EQ(DecodeCommands(w, o).Count(PacketKind::Filler), 5u);
}

// One input with both readings. The text includes the unknown word at which a reading stops, and
// cpu_stop equals the number of words when the interpreter consumes them all.
struct RulesCase {
    const char* name;
    Words words;
    bool engine_complete;
    std::string engine;
    size_t cpu_stop;  // word where the CPU rules stop
    std::string cpu;
};

// The same words under the engine's and the CPU interpreter's rules.
TEST(CommandDecoder, EngineAndCpuRulesDiffer) {
    // In the second case the interpreter takes word 0 as filler and stops at word 1. In the third,
    // both rules treat word 3 as part of the four-word header, so only 0xCC0000CC at word 4 is
    // read differently. In the fourth, the interpreter takes 0xFE820420 and everything after it as
    // stream values and so reaches word 9, while the engine starts a second packet there that has
    // no values.
    const RulesCase cases[] = {
        {"0xFE06 is a header nobody executes", {0xFE060000, 0xCC000000}, false,
         "unknown 0xFE060000; filler x1", 0, "unknown 0xFE060000"},
        {"0xCF filler stops the interpreter", {0xCC000000, 0xCF000000, 0xFE000000, 0, 0, 0}, true,
         "filler x2; FE00 n=0", 1, "filler x1; unknown 0xCF000000"},
        {"the interpreter streams filler, the engine skips it",
         {0xFE020420, 0x41C, 0x300000, 0xCC000000, 0xCC0000CC, 0xDDD00000}, true,
         "FE02 0x41C=0x300000 then 0x420: 0xDDD00000", 6, "FE02 0x41C=0x300000 then 0x420: 0xCC0000CC 0xDDD00000"},
        {"0xFE82 ends a stream only for the engine",
         {0xFE020420, 0x41C, 0x100000, 0, 0x6B000004, 0xFE820420, 0x41C, 0x300000, 0xCC000000}, true,
         "FE02 0x41C=0x100000 then 0x420: 0x6B000004; FE02 after-call 0x41C=0x300000 then 0x420:", 9,
         "FE02 0x41C=0x100000 then 0x420: 0x6B000004 0xFE820420 0x41C 0x300000 0xCC000000"},
        {"short pairs are not the interpreter's", {CmdShortPairWord(0x200), 1}, true, "short 0x200=0x1", 0,
         "unknown 0xF0000080"},
    };
    for (const RulesCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedStream e = DecodeCommands(c.words);
        EXPECT_EQ(e.complete, c.engine_complete);
        EXPECT_EQ(e.ToString("; "), c.engine);
        // The engine's reading reaches the end even after an unknown header; only complete tells
        // that something was not understood.
        EXPECT_EQ(e.stopped_at, c.words.size());
        const DecodedStream p = DecodeCommands(c.words, Cpu());
        EXPECT_EQ(p.stopped_at, c.cpu_stop);
        EXPECT_EQ(p.ToString("; "), c.cpu);
    }
}

TEST(CommandDecoder, PacketsLongerThanTheWordsAreTruncated) {
    // Decoding must give up at word 0 with a single packet. The second count is 0x40000000 words:
    // times four bytes that is 2^32, which a 32-bit size would wrap to 0.
    const Words cases[] = {
        {0xFE000000, 3, 0, 0, 0x100, 1, 0x104, 2},  // three pairs need eight payload words
        {0xFE040880, 0x40000000, 0, 0, 1, 2, 3, 4},  // a count far past the end
        {0xFE000000, 1},                             // not even a header
        {0x70000000, 0x1001},
    };
    for (const Words& w : cases) {
        for (const DecodeOptions& o : {DecodeOptions{}, Cpu()}) {
            const DecodedStream s = DecodeCommands(w, o);
            EXPECT_FALSE(s.complete);
            EXPECT_EQ(s.stopped_at, 0u);
            ASSERT_EQ(s.packets.size(), 1u);
            // Either outcome is accepted, but no writes may be reported, not even for the two
            // whole pairs present in the first case.
            EXPECT_TRUE(s.packets[0].truncated || s.packets[0].kind == PacketKind::Unknown);
            EXPECT_TRUE(s.packets[0].writes.empty());
        }
    }
}

// A ring stretch as the kernel writes it: an indirect call, the end block
// after it, a fence and the trailing end block.
TEST(CommandDecoder, RingStretchGivesCallAndFenceEvents) {
    // Distinct values for the call address, the fence address and the fence value, so that a
    // mix-up between them would show in the event text.
    const uint32_t b = 0x01234560, p = 0x3FFFF000, f = 0x12345678;
    const uint32_t op = kCmdFenceOp | kCmdFenceOpMemory;
    const Words w = {
        0xFE020420, 0x41C, kCmdSelectRingControl, 0xCC000000,
        0xCC000000, CmdCallLow(b), CmdCallHigh(b), CmdCallUnits(64),
        kCmdCallEndHeader, 0x41C, kCmdSelectIdle, 0xCC000000,
        0xFE020420, 0x41C, kCmdSelectFence, 0xCC000000,
        kCmdFencePad, CmdFenceAddressWord(p), CmdFenceValueWord(f), CmdFenceIssueWord(op, f, p),
        kCmdEndBlock[0], kCmdEndBlock[1], kCmdEndBlock[2], kCmdEndBlock[3], kCmdRingBlockMark,
    };
    // Of the whole stretch only the call and the fence give events; the selects and the end blocks
    // give none. The 64 passed to CmdCallUnits reads back as 16 units.
    const DecodedStream s = DecodeCommands(w);
    EXPECT_TRUE(s.complete);
    std::string events;
    for (const PortEvent& e : s.PortEvents()) events += e.ToString() + "; ";
    EXPECT_EQ(events, "call 0x1234560 units 16; fence 0x12345678 -> 0x3FFFF000 op 0x17; ");
    const auto calls = s.PortEvents();
    // Guards the index below: the call has to come first, as in the ring.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].extra, 1u);  // the valid bit
}

TEST(CommandDecoder, RingControlWordsGiveRingEvents) {
    // What RingStart writes to the command port, as register writes.
    const uint32_t start = 0x10A00000, end = start + 0x400000;
    // The write to 0x41C has to come first, because it selects what the following words at 0x420
    // mean.
    std::vector<RegWrite> writes = {{0x41C, kCmdSelectRingControl}};
    // Addresses travel as a low and a high word, so the nine words give five events. The wrap pair
    // joins the low 24 bits 0xFFFFF0 with 0xFF above them to 0xFFFFFFF0. The tail is start - 16 =
    // 0x109FFFF0, and kCmdTailDrain in its high word makes it a drain-tail event.
    for (uint32_t word : {CmdAddressLow(0x60, start), CmdAddressHigh(0x61, start), CmdAddressLow(0x62, end),
                          CmdAddressHigh(0x63, end), CmdAddressLow(0x64, start - 16),
                          CmdAddressHigh(0x65, start - 16) | kCmdTailDrain, 0x66FFFFF0u, 0x670000FFu, kCmdFetchOn}) {
        writes.push_back({0x420, word});
    }
    std::string events;
    // The register writes are first reduced to port words and then read as events, without going
    // through DecodeCommands.
    for (const PortEvent& e : nivra_test::CommandPortEvents(nivra_test::CommandPortWords(writes))) {
        events += e.ToString() + "; ";
    }
    EXPECT_EQ(events,
              "ring-start 0x10A00000; ring-end 0x10E00000; drain-tail 0x109FFFF0; wrap 0xFFFFFFF0; fetch-on; ");
}

}  // namespace
