// The CPU command interpreter: packets to the register writes they make,
// the DMA-channel waits, bounded waits, and what user buffers may write.
#include "miniport/submit/cpu_interpreter.h"

#include <gtest/gtest.h>

#include "nivra/command_words.h"
#include "platform/base/physmem.h"
#include "platform/base/status.h"
#include "tests/miniport/submit/cpu_interpreter/cpu_interpreter_fixture.h"

namespace {

using namespace nivra;
using cpu_test::EngineWindowTest;
using cpu_test::ToString;
using cpu_test::Words;
using cpu_test::Writes;

constexpr uint32_t F = kCmdFiller;
// Block headers naming their register.
constexpr uint32_t Stream(uint32_t reg) { return CmdHeader(kCmdFormStream, reg); }
constexpr uint32_t Upper(uint32_t reg) { return CmdHeader(kCmdFormUpperStream, reg); }
constexpr uint32_t Indexed(uint32_t reg) { return CmdHeader(kCmdFormIndexedStream, reg); }
constexpr uint32_t StreamTail(uint32_t reg) { return CmdHeader(kCmdFormStreamTail, reg); }

// One buffer and all that the walk must report for it. The writes are listed in the order they
// reach the chip, including those made before a fault stopped the walk.
struct Case {
    const char* what;
    Words words;
    NTSTATUS status;
    CpuExecStop stop;
    uint32_t stop_word;  // where the walk ended
    Writes writes;
};

// Runs the cases of a table one after another on the same chip. Only the trace is cleared between
// them, so register and engine state carries over from case to case.
class CpuInterpreterTest : public EngineWindowTest {
protected:
    void Run(const Case& c, CpuBufferOrigin origin) {
        chip->TraceClear();
        CpuExecResult r{};
        const NTSTATUS s = CpuExecuteBuffer(&ctx, c.words.data(), uint32_t(c.words.size()), origin, &r);
        EXPECT_EQ(s, c.status) << c.what;
        EXPECT_EQ(r.stop, c.stop) << c.what;
        EXPECT_EQ(r.stop_word, c.stop_word) << c.what;
        const Writes got = CpuWrites();
        // The lists are compared as text, so a mismatch prints registers and values that can be
        // read directly.
        EXPECT_EQ(ToString(got), ToString(c.writes)) << c.what;
        // The interpreter's own count must equal the writes seen on the chip, also for buffers
        // that stopped partway.
        EXPECT_EQ(r.writes, got.size()) << c.what;
    }
};

// The packets here start with four header words, and the pair and stream forms give their count in
// word 1. Their data is padded to whole blocks of four words, which is why the walk can end beyond
// the last counted value. A stream tail has no count and takes words until the next block header
// or the end of the buffer.
TEST_F(CpuInterpreterTest, PacketsBecomeRegisterWrites) {
    // In the first case a count of 3 takes two blocks of two pairs, so the walk ends at 4 + 8 = 12
    // and the pair 0x99C, 0x99 is skipped as padding. In the video case 0x12230 is cut to 0x2230.
    // In a stream tail, word 2 goes to the register named in word 1 and the words after the header
    // go to the header's register. Filler inside the tail is data there and is written as well.
    const Case cases[] = {
        {"odd pair count: the last block writes its first pair only",
         {kCmdFormPairs, 3, 0, kCmdPairsWord3, 0x10, 1, 0x14, 2, 0x18, 3, 0x99C, 0x99},
         STATUS_SUCCESS, kCpuStopEnd, 12, {{0x10, 1}, {0x14, 2}, {0x18, 3}}},
        {"video pairs, register words use their low 16 bits",
         {kCmdFormVideoPairs, 2, kCmdVideoPairsWord2, 0, 0x12230, 7, 0x2234, 8},
         STATUS_SUCCESS, kCpuStopEnd, 8, {{0x2230, 7}, {0x2234, 8}}},
        {"0xFE07 pairs without a DMA start wait for nothing",
         {kCmdFormWaitPairs, 1, 0, 0, 0x20, 5, F, F},
         STATUS_SUCCESS, kCpuStopEnd, 8, {{0x20, 5}}},
        {"stream tail runs to the end of the buffer",
         {kCmdEndBlock[0], kCmdPortSelect, kCmdSelectIdle, F, 1, F, 3},
         STATUS_SUCCESS, kCpuStopEnd, 7,
         {{0x41C, kCmdSelectIdle}, {0x420, 1}, {0x420, F}, {0x420, 3}}},
        {"stream tail ends at the next block header",
         {StreamTail(0x10), 0x14, 5, 0xEEEEEEEE, 7, 8, Stream(0x20), 1, 0, 0, 9, 0, 0, 0},
         STATUS_SUCCESS, kCpuStopEnd, 14, {{0x14, 5}, {0x10, 7}, {0x10, 8}, {0x20, 9}}},
        {"stream tail with only its header words",
         {StreamTail(0x10), 0x14, 5, F},
         STATUS_SUCCESS, kCpuStopEnd, 4, {{0x14, 5}}},
        {"upper window stream",
         {Upper(0x6C), 2, 0, F, 0xA, 0xB, 0, 0},
         STATUS_SUCCESS, kCpuStopEnd, 8, {{0x20006C, 0xA}, {0x20006C, 0xB}}},
        {"indexed stream: word 2 to R, the values to R + 4",
         {Indexed(0x43C), 2, 0x10000, 0, 5, 6, 0, 0},
         STATUS_SUCCESS, kCpuStopEnd, 8, {{0x43C, 0x10000}, {0x440, 5}, {0x440, 6}}},
        {"stream into one register (the commit tail)",
         {F, F, F, F, kCmdTailStreamHeader, 1, 0, 0, kCmdTailStreamValue, 0, 0, 0,
          kCmdFormPairs, 1, 0, F, kCmdTailPairRegister, kCmdTailPairValue, kCmdFiller, 0xCD000000},
         STATUS_SUCCESS, kCpuStopEnd, 20, {{0x326C, kCmdTailStreamValue}, {0x6C, kCmdTailPairValue}}},
        {"filler of any low half and the marker execute nothing",
         {kCmdCpuMarker, kCmdTailPad, 0xCD000000, 0xCE00FFFF, F},
         STATUS_SUCCESS, kCpuStopEnd, 5, {}},
        {"a DMA-buffer tail: its marks are streamed by the end blocks",
         {F, F, kCmdEndBlock[0], kCmdPortSelect, kCmdSelectIdle, F, kCmdTailMark, F, F, F,
          kCmdEndBlock[0], kCmdPortSelect, kCmdSelectIdle, F, kCmdTailPad, kCmdTailPad},
         STATUS_SUCCESS, kCpuStopEnd, 16,
         {{0x41C, kCmdSelectIdle}, {0x420, kCmdTailMark}, {0x420, F}, {0x420, F}, {0x420, F},
          {0x41C, kCmdSelectIdle}, {0x420, kCmdTailPad}, {0x420, kCmdTailPad}}},
        {"an empty pair list", {kCmdFormPairs, 0, 0, 0}, STATUS_SUCCESS, kCpuStopEnd, 4, {}},
    };
    // These run as kernel buffers because user buffers may not write the upper window, and the
    // packet forms should be judged apart from that rule.
    for (const Case& c : cases) Run(c, kCpuBufferKernel);
}

// The stop word is the header of the packet that failed, not the offending word inside it. Packets
// before it have run and their writes stay, while a packet found too long for the buffer writes
// nothing at all.
TEST_F(CpuInterpreterTest, StopsAtTheFirstFault) {
    // In the case that fails after a packet that ran, the second stream starts at word 8 and
    // claims 5 values with only 4 left, so the walk stops at 8 with the first packet's write done.
    // The huge counts guard the length check against wrapping: 0x40000000 words are 2^32 bytes,
    // which is 0 in 32 bits and would seem to fit.
    const Case cases[] = {
        {"unknown header after a packet",
         {kCmdFormPairs, 1, 0, 0, 0x10, 1, F, F, kCmdForm06, 0, 0, 0, kCmdFormPairs, 1, 0, 0, 0x14, 2, F, F},
         STATUS_ILLEGAL_INSTRUCTION, kCpuStopUnknown, 8, {{0x10, 1}}},
        {"the engine's fourth filler word is not one of the CPU's",
         {F, 0xCF000000, kCmdFormPairs, 1, 0, 0, 0x10, 1, F, F},
         STATUS_ILLEGAL_INSTRUCTION, kCpuStopUnknown, 1, {}},
        {"filler with bits in its high half", {F, kCmdTailMark}, STATUS_ILLEGAL_INSTRUCTION,
         kCpuStopUnknown, 1, {}},
        {"short register pairs are not executed", {0xF0000004, 1}, STATUS_ILLEGAL_INSTRUCTION,
         kCpuStopUnknown, 0, {}},
        {"pair count past the end", {kCmdFormPairs, 5, 0, 0, 0x10, 1, 0x14, 2},
         STATUS_ILLEGAL_INSTRUCTION, kCpuStopTruncated, 0, {}},
        {"a huge pair count", {kCmdFormVideoPairs, 0xFFFFFFFF, 0, 0, 0x10, 1, 0x14, 2},
         STATUS_ILLEGAL_INSTRUCTION, kCpuStopTruncated, 0, {}},
        {"stream count past the end, after a packet that ran",
         {Stream(0x10), 1, 0, 0, 4, 0, 0, 0, Stream(0x10), 5, 0, 0, 1, 2, 3, 4},
         STATUS_ILLEGAL_INSTRUCTION, kCpuStopTruncated, 8, {{0x10, 4}}},
        {"indexed stream count past the end", {Indexed(0x43C), 0x40000000, 0, 0},
         STATUS_ILLEGAL_INSTRUCTION, kCpuStopTruncated, 0, {}},
        {"upper stream count past the end", {kCmdFormUpperStream, 3, 0, 0, 1, 2},
         STATUS_ILLEGAL_INSTRUCTION, kCpuStopTruncated, 0, {}},
        {"stream tail with fewer than four words", {F, F, kCmdEndBlock[0], kCmdPortSelect},
         STATUS_ILLEGAL_INSTRUCTION, kCpuStopTruncated, 2, {}},
        {"a header as the last word", {F, F, F, Stream(0x10)}, STATUS_ILLEGAL_INSTRUCTION,
         kCpuStopTruncated, 3, {}},
    };
    for (const Case& c : cases) Run(c, kCpuBufferKernel);
}

// Reading in the engine's stead (an adapter without a ring), the walk runs
// the short pairs, under the buffer's rules, and skips the legacy fence.
TEST_F(CpuInterpreterTest, TheEngineReadingRunsShortPairsAndSkipsTheLegacyFence) {
    // The legacy fence takes four words, 2 to 5, and the walk has to step over all of them to find
    // the second pair at word 6. The last argument of the call turns this reading on, and without
    // it a short pair is an unknown header.
    const Words words = {CmdShortPairWord(0x10), 1, kCmdLegacyFence, 3, 5, 0, CmdShortPairWord(0x14), 2};
    CpuExecResult r{};
    EXPECT_EQ(CpuExecuteBuffer(&ctx, words.data(), uint32_t(words.size()), kCpuBufferUser, &r, true), STATUS_SUCCESS);
    EXPECT_EQ(r.stop_word, words.size());
    EXPECT_EQ(ToString(CpuWrites()), ToString(Writes{{0x10, 1}, {0x14, 2}}));
    // A user buffer's short pair to a driver register stops the walk there.
    chip->TraceClear();
    // The first pair fills words 0 and 1 and is allowed, so the refusal of 0xE90, a DMA start
    // register, is reported at word 2.
    const Words refused = {CmdShortPairWord(0x10), 4, CmdShortPairWord(0xE90), 3};
    EXPECT_EQ(CpuExecuteBuffer(&ctx, refused.data(), uint32_t(refused.size()), kCpuBufferUser, &r, true),
              STATUS_ILLEGAL_INSTRUCTION);
    EXPECT_EQ(r.stop, kCpuStopRefused);
    EXPECT_EQ(r.stop_word, 2u);
    // A short pair cut off by the end of the buffer.
    const Words cut = {CmdShortPairWord(0x10)};
    // A short pair needs its value word, and a length of 1 leaves only the header.
    EXPECT_EQ(CpuExecuteBuffer(&ctx, cut.data(), 1, kCpuBufferUser, &r, true), STATUS_ILLEGAL_INSTRUCTION);
    EXPECT_EQ(r.stop, kCpuStopTruncated);
}

TEST_F(CpuInterpreterTest, WritesOutsideTheMappedWindowAreRefused) {
    Boot(plat::ChipConfig());  // a 512 KB register window: no upper window
    // The case depends on the mapping ending below the upper window, so this is checked before the
    // buffer runs.
    ASSERT_LT(window_len, kCpuUpperWindow);
    // The buffer runs as a kernel one and is still refused, so the limit of the mapping holds
    // whatever the origin. The first stream is within it and its write stays.
    const Case c{"upper window beyond the mapping",
                 {Stream(0x10), 1, 0, 0, 1, 0, 0, 0, Upper(0x6C), 1, 0, F, 2, 0, 0, 0},
                 STATUS_ILLEGAL_INSTRUCTION, kCpuStopRefused, 8, {{0x10, 1}}};
    Run(c, kCpuBufferKernel);
}

TEST_F(CpuInterpreterTest, MissingBuffer) {
    CpuExecResult r{};
    // A null pointer is a fault only when there are words to read from it. With a length of 0 the
    // walk ends successfully at once.
    EXPECT_EQ(CpuExecuteBuffer(&ctx, nullptr, 4, kCpuBufferKernel, &r), STATUS_ACCESS_VIOLATION);
    EXPECT_EQ(r.stop, kCpuStopFault);
    EXPECT_EQ(CpuExecuteBuffer(&ctx, nullptr, 0, kCpuBufferKernel, &r), STATUS_SUCCESS);
    EXPECT_TRUE(CpuWrites().empty());
}

// The DMA channels' start writes arm a wait for their completion bits, which
// are then acknowledged in register 0x200 with the enables kept.
TEST_F(CpuInterpreterTest, DmaChannelStartsWaitForCompletion) {
    // The acknowledging write has to carry these two bits along, because it goes to the same
    // register that holds them.
    const uint32_t enables = 0x80000000u | 0x20000u;
    struct DmaCase {
        const char* what;
        Words words;
        Writes acks;  // the writes to 0x200
    };
    // Whether a start is waited for depends on the last counted pair of a block of two. With pairs
    // 0xE90 and then 0xE48 the start is not last, so nothing is acknowledged. In the case with
    // both channels, channel 1 is started in the first block and channel 0 in the second, yet bit
    // 0x20 of channel 0 is acknowledged before bit 0x80 of channel 1.
    const DmaCase cases[] = {
        {"channel 0 started by the block's last pair",
         {kCmdFormWaitPairs, 2, 0, 0, 0xE48, 0, 0xE90, 3}, {{0x200, enables | 0x20}}},
        {"channel 1 through 0xFE00",
         {kCmdFormPairs, 1, 0, 0, 0xE94, 3, F, F}, {{0x200, enables | 0x80}}},
        {"channel 1 prepared and started in one block",
         {kCmdFormWaitPairs, 2, 0, 0, 0xE94, 0x19, 0xE94, 3, kCmdFormWaitPairs, 0, 0, 0},
         {{0x200, enables | 0x80}}},
        {"both channels in one packet: channel 0 acknowledged first",
         {kCmdFormWaitPairs, 3, 0, 0, 0xE58, 0, 0xE94, 3, 0xE90, 3, F, F},
         {{0x200, enables | 0x20}, {0x200, enables | 0x80}}},
        {"start in the first pair of a block whose second pair writes elsewhere arms nothing",
         {kCmdFormWaitPairs, 2, 0, 0, 0xE90, 3, 0xE48, 0}, {}},
        {"0xFE05 never waits", {kCmdFormVideoPairs, 2, 0, 0, 0xE48, 0, 0xE90, 3}, {}},
    };
    for (const DmaCase& c : cases) {
        // Clear the completion bits left by the case before, keep the enables.
        plat::RegWrite32(window + 0x200, enables | 0xA0);
        chip->TraceClear();
        CpuExecResult r{};
        EXPECT_EQ(CpuExecuteBuffer(&ctx, c.words.data(), uint32_t(c.words.size()), kCpuBufferKernel, &r),
                  STATUS_SUCCESS)
            << c.what;
        Writes acks;
        for (const auto& w : CpuWrites()) {
            // Bit 0x2 is the live display-active bit: whatever it read is kept.
            if (w.reg == 0x200) acks.push_back({w.reg, w.value & ~0x2u});
        }
        EXPECT_EQ(ToString(acks), ToString(c.acks)) << c.what;
    }
    // The cases that expect acknowledgements start 1 + 1 + 1 + 2 = 5 transfers, so the waits above
    // had real transfers to wait for.
    EXPECT_GE(eng->Stats().dma_transfers, 5u);
}

TEST_F(CpuInterpreterTest, WaitsAreBounded) {
    // A channel whose completion bit never shows.
    const auto id = chip->AddMmioHandler(
        0x200, 0x200,
        [](uint32_t, unsigned, uint32_t* v) {
            *v = 0x80000000u;
            // The handler answers each read of 0x200 with neither 0x20 nor 0x80 set, so the wait
            // can end only by its own limit.
            return true;
        },
        [](uint32_t, unsigned, uint32_t) { return true; });
    // The second packet starts at word 8. A stop at word 0 shows that the walk gave up on the
    // packet that armed the wait and never moved on.
    const Words dma = {kCmdFormWaitPairs, 1, 0, 0, 0xE90, 3, F, F, kCmdFormPairs, 1, 0, 0, 0x10, 1, F, F};
    CpuExecResult r{};
    EXPECT_EQ(CpuExecuteBuffer(&ctx, dma.data(), uint32_t(dma.size()), kCpuBufferKernel, &r), STATUS_IO_TIMEOUT);
    EXPECT_EQ(r.stop, kCpuStopTimeout);
    EXPECT_EQ(r.stop_word, 0u);
    // Without the hook the register reads normally again, so the timeout that follows is due to
    // the stuck engine alone.
    chip->RemoveHook(id);

    // A stuck engine: nothing runs.
    eng->SetStuck(true);
    // The first part left writes in the trace. With it cleared, an empty list shows that the idle
    // wait comes before a packet's first write.
    chip->TraceClear();
    const Words pairs = {kCmdFormPairs, 1, 0, 0, 0x10, 1, F, F};
    EXPECT_EQ(CpuExecuteBuffer(&ctx, pairs.data(), uint32_t(pairs.size()), kCpuBufferKernel, &r),
              STATUS_IO_TIMEOUT);
    EXPECT_EQ(r.stop, kCpuStopTimeout);
    EXPECT_TRUE(CpuWrites().empty());
    eng->SetStuck(false);
    // The same buffer runs once the engine is free, so a timeout leaves nothing behind that blocks
    // later buffers.
    EXPECT_EQ(CpuExecuteBuffer(&ctx, pairs.data(), uint32_t(pairs.size()), kCpuBufferKernel, &r), STATUS_SUCCESS);
}

TEST_F(CpuInterpreterTest, EveryPacketWaitsForTheEngineToGoIdle) {
    // The first packet's write leaves the engine busy: the second packet
    // must not run.
    const auto id = chip->AddMmioHandler(
        0x10, 0x10, nullptr,
        [this](uint32_t, unsigned, uint32_t) {
            // The engine becomes stuck from inside the write to 0x10, when the first packet is
            // already past its own idle wait. Only the wait before the second packet can notice
            // it.
            eng->SetStuck(true);
            return false;
        });
    const Words two = {kCmdFormPairs, 1, 0, 0, 0x10, 1, F, F, kCmdFormPairs, 1, 0, 0, 0x14, 2, F, F};
    chip->TraceClear();
    CpuExecResult r{};
    EXPECT_EQ(CpuExecuteBuffer(&ctx, two.data(), uint32_t(two.size()), kCpuBufferKernel, &r), STATUS_IO_TIMEOUT);
    EXPECT_EQ(r.stop, kCpuStopTimeout);
    // Word 8 is the second packet's header, so the first one completed and the write to 0x14 was
    // never made.
    EXPECT_EQ(r.stop_word, 8u);
    EXPECT_EQ(ToString(CpuWrites()), ToString(Writes{{0x10, 1}}));
    chip->RemoveHook(id);
    eng->SetStuck(false);
}

// User buffers write only what the layer's packets write.
TEST_F(CpuInterpreterTest, UserBuffersWriteOnlyTheLayersRegisters) {
    // In the video case the count is 1, so the pad register in the second pair is not written and
    // does not have to be allowed. In the last case selecting the fence port is accepted by
    // itself, with no fence data after it.
    const Case allowed[] = {
        {"2D registers", {kCmdFormPairs, 2, 0, kCmdPairsWord3, 0x04, 0x300, 0x0C, 0},
         STATUS_SUCCESS, kCpuStopEnd, 8, {{0x04, 0x300}, {0x0C, 0}}},
        {"3D registers and the table port",
         {Stream(0xC00), 1, kCmdStreamWord2, 0, 9, 0, 0, 0, Indexed(0x43C), 1, 0x20030000, 0, 4, 0, 0, 0},
         STATUS_SUCCESS, kCpuStopEnd, 16, {{0xC00, 9}, {0x43C, 0x20030000}, {0x440, 4}}},
        {"video engine window", {kCmdFormVideoPairs, 1, kCmdVideoPairsWord2, 0, 0x2230, 1, kCmdVideoPadRegister, 0},
         STATUS_SUCCESS, kCpuStopEnd, 8, {{0x2230, 1}}},
        {"the end block and a fence on the fence port",
         {kCmdEndBlock[0], kCmdPortSelect, kCmdSelectIdle, F, kCmdEndBlock[0], kCmdPortSelect, kCmdSelectFence, F},
         STATUS_SUCCESS, kCpuStopEnd, 8,
         {{0x41C, kCmdSelectIdle}, {0x41C, kCmdSelectFence}}},
    };
    for (const Case& c : allowed) Run(c, kCpuBufferUser);

    // Refusal works write by write and not by packet: in the first case 0x10 has already reached
    // the chip when 0xE40 is refused, although the stop word is still the packet's header, 0. Data
    // for port 0x420 needs a select earlier in the same buffer, since otherwise it would go to
    // whatever port an earlier buffer had selected.
    const Case refused[] = {
        {"DMA channel registers after a 2D write",
         {kCmdFormWaitPairs, 2, 0, 0, 0x10, 1, 0xE40, 0x100000},
         STATUS_ILLEGAL_INSTRUCTION, kCpuStopRefused, 0, {{0x10, 1}}},
        {"DMA start", {kCmdFormPairs, 1, 0, 0, 0xE90, 3, F, F}, STATUS_ILLEGAL_INSTRUCTION, kCpuStopRefused, 0, {}},
        {"upper window", {Upper(0x6C), 1, 0, F, 1, 0, 0, 0}, STATUS_ILLEGAL_INSTRUCTION, kCpuStopRefused, 0, {}},
        {"interrupt enables", {Stream(0x200), 1, 0, 0, 0, 0, 0, 0}, STATUS_ILLEGAL_INSTRUCTION, kCpuStopRefused, 0, {}},
        {"fence register", {kCmdFormPairs, 1, 0, 0, 0x474, 7, F, F}, STATUS_ILLEGAL_INSTRUCTION, kCpuStopRefused, 0,
         {}},
        {"aperture page table", {kCmdFormPairs, 1, 0, 0, 0x8540, 0x18, F, F}, STATUS_ILLEGAL_INSTRUCTION,
         kCpuStopRefused, 0, {}},
        {"VGA registers in the window", {Stream(0x83D4), 1, 0, 0, 0x38, 0, 0, 0}, STATUS_ILLEGAL_INSTRUCTION,
         kCpuStopRefused, 0, {}},
        {"ring-control port", {kCmdEndBlock[0], kCmdPortSelect, kCmdSelectRingControl, F, 0x60000000},
         STATUS_ILLEGAL_INSTRUCTION, kCpuStopRefused, 0, {}},
        {"command-port data without a select of its own", {Stream(0x420), 1, 0, 0, 0x64000000, 0, 0, 0},
         STATUS_ILLEGAL_INSTRUCTION, kCpuStopRefused, 0, {}},
        {"scan-out address as the stream tail's first write", {StreamTail(0x10), 0x214, 0, F},
         STATUS_ILLEGAL_INSTRUCTION, kCpuStopRefused, 0, {}},
    };
    for (const Case& c : refused) Run(c, kCpuBufferUser);
}

// On the fence port a user buffer writes fences into the user slots of the
// shared fence page and nowhere else.
TEST_F(CpuInterpreterTest, UserFencesGoOnlyToTheUserSlots) {
    uint64_t page = 0;
    // The upper bound keeps the page below 4 GB, so the casts to 32 bits in the fence helper lose
    // nothing.
    auto* fence_page = static_cast<uint32_t*>(plat::PhysAllocContiguous(4096, 0, 0xFFFFFFFFu, 0, &page));
    ASSERT_NE(fence_page, nullptr);
    ctx.shared_fence_page_phys = page;
    // Builds an eight-word buffer: a four-word stream tail that selects the fence port, then the
    // pad, the address word, the value word and the issue word. The address goes into both the
    // address word and the issue word, so the two must come from the same value.
    const auto fence = [](uint64_t address, uint32_t value, uint32_t op) {
        return Words{kCmdEndBlock[0], kCmdPortSelect, kCmdSelectFence, F, kCmdFencePad,
                     CmdFenceAddressWord(uint32_t(address)), CmdFenceValueWord(value),
                     CmdFenceIssueWord(op, value, uint32_t(address))};
    };
    // Gives the writes expected when n data words got through: the select first, then n words to
    // 0x420 starting at word 4. Here 4 means the whole fence, 3 all but the issue word, and 1 the
    // pad alone.
    const auto written = [](const Words& w, size_t n) {
        Writes out{{0x41C, w[2]}};
        for (size_t i = 4; i < 4 + n; ++i) out.push_back({0x420, w[i]});
        return out;
    };
    const uint32_t op = 0x15;  // a fence after the work, into memory
    // The page is 1024 words. Offset 8 is word 2, the first a user may write, and offset 4092 is
    // word 1023, the last. Words 0 and 1 are kept from user buffers.
    const Words slot2 = fence(page + 8, 0x123456, op);
    const Words last = fence(page + 4092, 7, op);
    const Words word0 = fence(page, 9, op);
    const Words word1 = fence(page + 4, 9, op);
    const Words outside = fence(page + 4096, 9, op);
    const Words unaligned = fence(page + 10, 9, op);
    const Words to_register = fence(page + 8, 9, 0x13);
    Words no_address = slot2;
    // Filler takes the place of the address word. Earlier cases have already sent a valid address
    // to the port, so the issue must be judged by what this buffer itself supplied.
    no_address[5] = kCmdFiller;
    Words ring_tag = slot2;
    ring_tag[5] = CmdAddressLow(kCmdTagRingStartLow, 0);
    // Most refused fences get three words through, because it is the issue word that is turned
    // down, and without it no fence is written. A word with another port's tag is refused on its
    // own, so in that case only the pad arrives.
    const Case cases[] = {
        {"the first user slot", slot2, STATUS_SUCCESS, kCpuStopEnd, 8, written(slot2, 4)},
        {"the last user slot", last, STATUS_SUCCESS, kCpuStopEnd, 8, written(last, 4)},
        {"the completed-fence word", word0, STATUS_ILLEGAL_INSTRUCTION, kCpuStopRefused, 0, written(word0, 3)},
        {"the preemption-fence word", word1, STATUS_ILLEGAL_INSTRUCTION, kCpuStopRefused, 0, written(word1, 3)},
        {"past the page", outside, STATUS_ILLEGAL_INSTRUCTION, kCpuStopRefused, 0, written(outside, 3)},
        {"not a whole word", unaligned, STATUS_ILLEGAL_INSTRUCTION, kCpuStopRefused, 0, written(unaligned, 3)},
        {"into the fence register", to_register, STATUS_ILLEGAL_INSTRUCTION, kCpuStopRefused, 0,
         written(to_register, 3)},
        {"an issue with the address another buffer left", no_address, STATUS_ILLEGAL_INSTRUCTION, kCpuStopRefused,
         0, written(no_address, 3)},
        {"another port's tag", ring_tag, STATUS_ILLEGAL_INSTRUCTION, kCpuStopRefused, 0, written(ring_tag, 1)},
    };
    for (const Case& c : cases) Run(c, kCpuBufferUser);
    // Memory is checked too, since a list of port writes alone would not show where the fence
    // landed. Words 0 and 1 are still 0 after the refused attempts.
    EXPECT_EQ(fence_page[2], 0x123456u);
    EXPECT_EQ(fence_page[1023], 7u);
    EXPECT_EQ(fence_page[0], 0u);
    EXPECT_EQ(fence_page[1], 0u);

    // Without a fence page no user fence is accepted.
    ctx.shared_fence_page_phys = 0;
    // This buffer was accepted in the first case, so the missing page address is the only thing
    // that can refuse it now.
    Run({"no fence page", slot2, STATUS_ILLEGAL_INSTRUCTION, kCpuStopRefused, 0, written(slot2, 3)}, kCpuBufferUser);
    // Kernel buffers fence anywhere.
    Run({"a kernel buffer", word0, STATUS_SUCCESS, kCpuStopEnd, 8, written(word0, 4)}, kCpuBufferKernel);
    // The user version of this same buffer was refused above and left the word at 0, so the 9
    // comes from the kernel run.
    EXPECT_EQ(fence_page[0], 9u);
    plat::PhysFreeContiguous(fence_page);
}

TEST(CpuWriteRules, KernelBuffersMayWriteAnything) {
    // User buffers were refused writes to these same registers in the tests above, so only the
    // origin makes the difference here.
    for (uint32_t reg : {0x200u, 0x41Cu, 0x474u, 0xE90u, 0x8540u}) {
        EXPECT_TRUE(CpuWriteAllowed(kCpuBufferKernel, reg, kCmdSelectRingControl)) << reg;
    }
    // For port 0x41C the value decides and not the register alone: a user buffer may select the
    // fence port but not ring control.
    EXPECT_FALSE(CpuWriteAllowed(kCpuBufferUser, 0x41C, kCmdSelectRingControl));
    EXPECT_TRUE(CpuWriteAllowed(kCpuBufferUser, 0x41C, kCmdSelectFence));
    EXPECT_FALSE(CpuWriteAllowed(kCpuBufferUser, 0x12, 0));  // not a dword register
}

}  // namespace
