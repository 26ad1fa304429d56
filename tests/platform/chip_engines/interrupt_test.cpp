// Fences, interrupt status and acknowledge, the interrupt line, the stuck
// switch with the engine reset, scan lines.
#include "tests/platform/chip_engines/engines_fixture.h"

namespace engines_test {
namespace {

using plat::EngineFaultKind;

// The cleared bits are 0, 3, 5, 7, 15 and 27. A status bit is cleared by writing 1 to it, so
// writing back the value just read without this mask would also acknowledge other pending sources.
constexpr uint32_t kAckMask = 0xF7FF7F56u;  // what the driver keeps when it acknowledges

class InterruptTest : public EnginesTest {
public:
    // Each call allocates a fresh ring and points the engine at it, so a test can call this
    // repeatedly. The words and the end block must fit into 0x1000 bytes.
    void RunRing(const Words& words) {
        Ring r = MakeRing(0x1000);
        StartRing(r);
        Put(r, words);
        Put(r, EndBlock());
        Kick(r);
        eng->Run(100000);
    }
    // Reads first so that the enables are kept, then adds the master enable in bit 31 and the
    // status bits to clear.
    void Acknowledge(uint32_t bits) { W(plat::kEngRegInterrupt, (R(plat::kEngRegInterrupt) & kAckMask) | 0x80000000u | bits); }
};

TEST_F(InterruptTest, FenceGoesToMemoryOrRegisterAndRaisesTheInterrupt) {
    struct Case {
        uint32_t op;
        bool memory;
        bool interrupt;
    };
    // Two independent choices: the memory bit picks the destination, and the polled op leaves out
    // the interrupt.
    const Case cases[] = {
        {nivra::kCmdFenceOp | nivra::kCmdFenceOpMemory, true, true},
        {nivra::kCmdFenceOp, false, true},
        {nivra::kCmdFenceOpPolled | nivra::kCmdFenceOpMemory, true, false},
        {nivra::kCmdFenceOpPolled, false, false},
    };
    Block page = Alloc(plat::kPageSize);
    W(plat::kEngRegInterrupt, 0x80A00000u);  // what a ring start sets
    uint32_t value = 0x12345600;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "op 0x" << std::hex << c.op);
        // Each case has its own value, so a value left by the previous case cannot pass for a new
        // write.
        ++value;
        // Clears the fence status of the case before; without this the two polled cases would find
        // it still set.
        W(plat::kEngRegInterrupt2, plat::kEngIrq2Fence);
        // Both destinations are read beforehand, so the checks can show that the one not chosen
        // keeps its old value.
        const uint32_t before_register = chip->Register(plat::kEngRegFence);
        // Word 1, because the fence address is four bytes into the page.
        const uint32_t before_memory = page.words()[1];
        RunRing(FenceSequence(page.bus + 4, value, c.op));
        EXPECT_EQ(page.words()[1], c.memory ? value : before_memory);
        EXPECT_EQ(R(plat::kEngRegFence), c.memory ? before_register : value);
        EXPECT_EQ((R(plat::kEngRegInterrupt2) & plat::kEngIrq2Fence) != 0, c.interrupt);
        EXPECT_EQ(eng->InterruptLine(), c.interrupt);
        EXPECT_EQ(plat::ChipInterruptLine(chip), c.interrupt);
        // The last fence value is tracked for both destinations, with or without an interrupt.
        EXPECT_EQ(eng->LastFence(), value);
    }
    EXPECT_EQ(eng->Stats().fences, 4u);
    EXPECT_EQ(eng->Stats().fence_interrupts, 2u);
    EXPECT_EQ(eng->FaultText(), "");
}

TEST_F(InterruptTest, BadFencesAreFaults) {
    // The address lies outside the simulated RAM, so the memory write cannot be done.
    RunRing(FenceSequence(0x80000000u, 5, nivra::kCmdFenceOp | nivra::kCmdFenceOpMemory));
    EXPECT_TRUE(HasFault(EngineFaultKind::BusAddress));
    eng->ClearFaults();
    // Clears any status from the first fence, so the last check speaks for the second one alone.
    W(plat::kEngRegInterrupt2, plat::kEngIrq2Fence);
    RunRing(FenceSequence(0, 5, 0x23));
    EXPECT_TRUE(HasFault(EngineFaultKind::BadCommand));
    EXPECT_EQ(R(plat::kEngRegInterrupt2) & plat::kEngIrq2Fence, 0u);
}

TEST_F(InterruptTest, AcknowledgeClearsOnlyTheAcknowledgedStatus) {
    W(plat::kEngRegInterrupt, 0x80000000u | plat::kEngIrqVsync1Enable);
    // Two sources are pending, but only the vertical sync has its enable set.
    eng->RaiseInterruptStatus(plat::kEngIrqVsync1 | plat::kEngIrqDma0);
    RunRing(FenceSequence(0, 7, nivra::kCmdFenceOp));
    EXPECT_TRUE(eng->InterruptLine());

    // The fence interrupt is acknowledged in 0x204; the vertical sync keeps the line up.
    W(plat::kEngRegInterrupt2, plat::kEngIrq2Fence);
    EXPECT_EQ(R(plat::kEngRegInterrupt2) & plat::kEngIrq2Fence, 0u);
    EXPECT_TRUE(eng->InterruptLine());

    // The value read still has the DMA status set; the mask takes it out before the write, so that
    // status survives.
    Acknowledge(plat::kEngIrqVsync1);
    const uint32_t v = R(plat::kEngRegInterrupt);
    EXPECT_EQ(v & plat::kEngIrqVsync1, 0u);
    EXPECT_NE(v & plat::kEngIrqDma0, 0u);  // not acknowledged, still pending
    // Bits 31 and 17 are still set and bit 19 is still clear after the read, mask and write.
    EXPECT_EQ(v & 0x800A0000u, 0x80020000u);  // enables as written
    EXPECT_FALSE(eng->InterruptLine());     // DMA completion does not interrupt
    Acknowledge(plat::kEngIrqDma0);
    EXPECT_EQ(R(plat::kEngRegInterrupt) & plat::kEngIrqStatusBits, 0u);
}

TEST_F(InterruptTest, LineNeedsTheMasterAndTheSourceEnable) {
    struct Case {
        uint32_t enables;
        uint32_t status;
        bool line;
    };
    // The first case lacks the master enable, the third enables the other vertical sync, and the
    // fifth has the master but no source enable.
    const Case cases[] = {
        {plat::kEngIrqVsync1Enable, plat::kEngIrqVsync1, false},
        {0x80000000u | plat::kEngIrqVsync1Enable, plat::kEngIrqVsync1, true},
        {0x80000000u | plat::kEngIrqVsync1Enable, plat::kEngIrqVsync2, false},
        {0x80000000u | plat::kEngIrqVsync2Enable, plat::kEngIrqVsync2, true},
        {0x80000000u, plat::kEngIrqHotPlug, false},
        {0xC0010000u, plat::kEngIrqHotPlug2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.enables << " " << c.status);
        // The first write clears status left by the previous case, and the second sets the
        // enables. Otherwise an old vertical sync could raise the line in a later case.
        W(plat::kEngRegInterrupt, plat::kEngIrqStatusBits);
        W(plat::kEngRegInterrupt, c.enables);
        eng->RaiseInterruptStatus(c.status);
        EXPECT_EQ(eng->InterruptLine(), c.line);
    }
}

TEST_F(InterruptTest, StuckEngineStaysBusyUntilTheEngineReset) {
    // In the first round the reset frees the engine; in the second it stays stuck until
    // SetStuck(false).
    for (bool survives : {false, true}) {
        SCOPED_TRACE(survives);
        eng->ClearWrites();
        Ring r = MakeRing(0x1000);
        StartRing(r);
        // Set after the ring has started but before any work arrives, so both the ring commands
        // and the transfer are held.
        eng->SetStuck(true, survives);
        Put(r, Pairs({{0x1000, 1}}));
        Kick(r);
        W(plat::kEngDma[0].length, 0);
        W(plat::kEngDma[0].control, plat::kEngDmaStart);
        // A return of 0 means no progress, however often the engine is run.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(eng->Run(100000), 0u);
        EXPECT_EQ(chip->Register(0x1000), 0u);
        EXPECT_EQ(R(plat::kEngRegInterrupt) & plat::kEngIrqDma0, 0u);
        EXPECT_NE(R(plat::kEngRegStatus) & plat::kEngBusyMask, 0u);
        EXPECT_NE(R(plat::kEngRegStatus) & plat::kEngBusyDma0, 0u);

        // The engine reset of sequencer 0x4E, through the window's mirror.
        plat::RegWrite8(window + 0x83C4, plat::kEngSeqReset);
        // The index written above serves both data writes: the low four bits are set, then
        // cleared.
        plat::RegWrite8(window + 0x83C5, 0x0F);
        plat::RegWrite8(window + 0x83C5, 0x00);
        // The ring is stopped and the held transfer dropped in both rounds; only the stuck and
        // busy states depend on `survives`.
        EXPECT_EQ(eng->Stuck(), survives);
        EXPECT_EQ((R(plat::kEngRegStatus) & plat::kEngBusyMask) != 0, survives);
        EXPECT_EQ(R(plat::kEngRegRingStatus), 0u);  // the reset stops the ring
        EXPECT_EQ(R(plat::kEngRegInterrupt) & plat::kEngIrqDma0, 0u);  // the held transfer was dropped
        eng->SetStuck(false);
    }
    // One per round: a reset counts even when the engine stays stuck after it.
    EXPECT_EQ(eng->Stats().engine_resets, 2u);
}

TEST_F(InterruptTest, WorkHeldWhileStuckGoesOnWhenReleased) {
    Block src = Alloc(64);
    std::memset(src.host, 0x3C, 64);
    eng->SetStuck(true);
    W(plat::kEngDma[0].length, 64);
    W(plat::kEngDma[0].system, src.bus);
    W(plat::kEngDma[0].local, 0x1000);
    W(plat::kEngDma[0].control, plat::kEngDmaStart);
    // The start was written, yet nothing has been copied.
    EXPECT_EQ(chip->FrameBuffer()[0x1000], 0);
    // Releasing the engine finishes the held transfer by itself; no Run call is needed.
    eng->SetStuck(false);
    EXPECT_EQ(chip->FrameBuffer()[0x1000], 0x3C);
    EXPECT_NE(R(plat::kEngRegInterrupt) & plat::kEngIrqDma0, 0u);
    EXPECT_EQ(R(plat::kEngRegStatus) & plat::kEngBusyMask, 0u);
}

TEST_F(InterruptTest, ScanLinesMoveWithTheChipAndSignalVerticalSync) {
    // Display 1 has 10 lines with 8 active, display 2 has 20 with 15 active. Vertical sync comes
    // when the first inactive line is reached.
    eng->SetDisplayTiming(0, 10, 8);
    eng->SetDisplayTiming(1, 20, 15);
    W(plat::kEngRegInterrupt, 0x80000000u | plat::kEngIrqVsync1Enable);
    EXPECT_EQ(R(plat::kEngRegScanLine1), 0u);
    EXPECT_NE(R(plat::kEngRegInterrupt) & plat::kEngIrqDisplay1Active, 0u);

    eng->AdvanceScanLines(7);
    EXPECT_EQ(R(plat::kEngRegScanLine1), 7u << 16);
    EXPECT_EQ(R(plat::kEngRegInterrupt) & plat::kEngIrqVsync1, 0u);
    chip->Step(1);  // a tick is a scan line too
    EXPECT_EQ(R(plat::kEngRegScanLine1), 8u << 16);
    EXPECT_EQ(R(plat::kEngRegInterrupt) & plat::kEngIrqDisplay1Active, 0u);
    EXPECT_NE(R(plat::kEngRegInterrupt) & plat::kEngIrqVsync1, 0u);
    EXPECT_TRUE(eng->InterruptLine());
    W(plat::kEngRegInterrupt, (R(plat::kEngRegInterrupt) & kAckMask) | 0x80000000u | plat::kEngIrqVsync1);
    EXPECT_FALSE(eng->InterruptLine());

    // Both displays advance together: 7 + 1 lines is still inside the 15 active lines of display
    // 2.
    EXPECT_EQ(R(plat::kEngRegScanLine2), 8u << 16);
    EXPECT_NE(R(plat::kEngRegInterrupt2) & plat::kEngIrq2Display2Active, 0u);
    eng->AdvanceScanLines(7);
    EXPECT_EQ(R(plat::kEngRegScanLine2), 15u << 16);
    EXPECT_EQ(R(plat::kEngRegInterrupt2) & plat::kEngIrq2Display2Active, 0u);
    EXPECT_NE(R(plat::kEngRegInterrupt) & plat::kEngIrqVsync2, 0u);
    EXPECT_FALSE(eng->InterruptLine());  // its enable is off
    EXPECT_EQ(eng->ScanLine(0), 5u);     // 15 lines on a 10-line frame
    EXPECT_EQ(eng->Stats().vsyncs[0], 1u);
    EXPECT_EQ(eng->Stats().vsyncs[1], 1u);
}

TEST_F(InterruptTest, ChipResetStopsTheEngines) {
    Ring r = MakeRing(0x1000);
    StartRing(r);
    // Only the master enable is written; the fence needs no source enable in this register.
    W(plat::kEngRegInterrupt, 0x80000000u);
    RunRing(FenceSequence(0, 1, nivra::kCmdFenceOp));
    // The line must be up before the reset, or finding it down afterwards would prove nothing.
    ASSERT_TRUE(eng->InterruptLine());
    chip->Reset();
    EXPECT_FALSE(eng->InterruptLine());
    EXPECT_EQ(R(plat::kEngRegRingStatus), 0u);
    EXPECT_EQ(chip->Register(plat::kEngRegRingStatus), 0u);
    EXPECT_TRUE(eng->Idle());
}

}  // namespace
}  // namespace engines_test
