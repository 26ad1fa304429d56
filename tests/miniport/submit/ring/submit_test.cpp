// Command buffers through the whole kernel road: Render, Patch and
// SubmitCommand from the graphics kernel's scheduler, the ring words, the
// chip model's engines running the buffer and writing the fence, the
// interrupt routine and the DPC; CPU-executed buffers, preemption, and the
// bounded waits on a stuck engine.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "miniport/adapter/adapter_info.h"
#include "miniport/submit/fences.h"
#include "miniport/submit/interrupts.h"
#include "miniport/submit/ring.h"
#include "miniport/submit/submit.h"
#include "platform/dxgkrnl/allocations.h"
#include "tests/miniport/submit/ring/ring_fixture.h"
#include "tools/decoder/command_decoder.h"

namespace ring_test {
namespace {

using nivra_test::DecodeCommands;
using nivra_test::PortEvent;

constexpr uint32_t kRegA = 0x2100;  // plain registers of the video engine window
constexpr uint32_t kRegB = 0x2104;

std::vector<PortEvent> Events(const Words& words, PortEvent::Kind kind) {
    std::vector<PortEvent> out;
    for (const PortEvent& e : DecodeCommands(words).PortEvents()) {
        if (e.kind == kind) out.push_back(e);
    }
    return out;
}

// Word i of the kernel's fence page, where the engine writes the submission
// and preemption fences.
uint32_t PageWord(AdapterContext* ctx, uint32_t i) { return static_cast<volatile uint32_t*>(ctx->kernel_fence_page)[i]; }

class SubmitTest : public RingAdapterTest {};

TEST_F(SubmitTest, CommandBufferRunsAndItsFenceIsReportedOnce) {
    BootRing();
    const Words cmd = PairsPacket({{kRegA, 0x11}, {kRegB, 0x22}});
    const dxgk::Submission s = Submit(cmd);
    ASSERT_EQ(s.status, STATUS_SUCCESS) << s.stage;
    EXPECT_EQ(s.fence, 1u);
    // The DMA buffer: the command, then the tail.
    ASSERT_GE(s.dma.size(), cmd.size());
    EXPECT_EQ(Words(s.dma.begin(), s.dma.begin() + cmd.size()), cmd);
    EXPECT_EQ(s.dma.size() % 8, 0u);

    // The ring holds the call of the buffer and the fence into the page.
    const Words ring = RingWords();
    const auto calls = Events(ring, PortEvent::Call);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].address, static_cast<uint32_t>(s.dma_bus));
    EXPECT_EQ(calls[0].value, s.dma.size() / 4);
    const auto fences = Events(ring, PortEvent::Fence);
    ASSERT_EQ(fences.size(), 1u);
    EXPECT_EQ(fences[0].address, static_cast<uint32_t>(Ctx()->kernel_fence_page_phys));
    EXPECT_EQ(fences[0].value, 1u);
    EXPECT_EQ(fences[0].extra, 0x17u);  // fence, interrupt, after the work, into memory
    EXPECT_TRUE(DecodeCommands(ring).complete);

    // Nothing ran yet; the scheduler runs the chip and takes the interrupt.
    EXPECT_EQ(chip->Register(kRegA), 0u);
    const dxgk::RunStats st = dxgk::RunEngine(device);
    EXPECT_TRUE(st.idle);
    EXPECT_EQ(chip->Register(kRegA), 0x11u);
    EXPECT_EQ(chip->Register(kRegB), 0x22u);
    EXPECT_EQ(PageWord(Ctx(), 0), 1u);
    const auto done = dxgk::NotifiedInterrupts(device, DXGK_INTERRUPT_DMA_COMPLETED);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].DmaCompleted.SubmissionFenceId, 1u);
    EXPECT_EQ(done[0].Flags, 0u);
    EXPECT_EQ(dxgk::NotifiedInterrupts(device).size(), 1u);
    EXPECT_EQ(dxgk::CallCount("DxgkCbQueueDpc"), 1u);
    EXPECT_EQ(dxgk::NotifyDpcCount(device), 1u);
    EXPECT_EQ(st.claimed, 1u);
    EXPECT_EQ(eng->FaultText(), "");
    // Running again changes nothing.
    dxgk::RunEngine(device);
    EXPECT_EQ(dxgk::NotifiedInterrupts(device).size(), 1u);
}

TEST_F(SubmitTest, ACommitPadsItsWordsToSixteenBytesAndKicksThem) {
    BootRing();
    const uint32_t* kicked = Hw()->ring.kicked;
    uint32_t* p = RingReserve(Ctx(), 3, nullptr);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    p[0] = p[1] = p[2] = nivra::kCmdFiller;
    RingCommit(Ctx(), 3);
    EXPECT_EQ(p[3], nivra::kCmdCommitPad);
    // The kick closes the words with an end block and pads to 32 bytes.
    EXPECT_EQ(p[4], nivra::kCmdEndBlock[0]);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Hw()->ring.wp) % 32, 0u);
    EXPECT_NE(Hw()->ring.kicked, kicked);
    EXPECT_EQ(Hw()->ring.kicked, Hw()->ring.wp);
}

TEST_F(SubmitTest, PatchedAddressesReachTheEngine) {
    BootRing();
    D3DKMDT_SHAREDPRIMARYSURFACEDATA primary{1024, 768, D3DDDIFMT_A8R8G8B8, {60, 1}, 0};
    D3DKMT_HANDLE handle = 0;
    ASSERT_EQ(dxgk::CreateStandardAllocation(device, D3DKMDT_STANDARDALLOCATION_SHAREDPRIMARYSURFACE, &primary,
                                             &handle),
              STATUS_SUCCESS);
    DXGK_ALLOCATIONLIST entry{};
    ASSERT_EQ(dxgk::BuildAllocationList(device, &handle, nullptr, 1, &entry), STATUS_SUCCESS);
    ASSERT_NE(entry.SegmentId, 0u);
    const uint64_t address = static_cast<uint64_t>(entry.PhysicalAddress.QuadPart);

    // Two pairs whose values are patched: the plain address, and the 2D
    // engine's base form (address / 8). Words 5 and 7 hold the values.
    const Words cmd = PairsPacket({{kRegA, 0xDEAD}, {0x34, 0xBEEF}});
    UserBuffer buffer(cmd);
    dxgk::RenderRequest r;
    r.command = buffer.data();
    r.length = buffer.bytes();
    r.handles = {handle};
    r.patches = {D3DDDI_PATCHLOCATIONLIST{0, 0, (20u << 8) | 0, 0x100, 20, 0},
                 D3DDDI_PATCHLOCATIONLIST{0, 5, (28u << 8) | 5, 0x200, 28, 0}};
    const dxgk::Submission s = dxgk::Render(device, r);
    ASSERT_EQ(s.status, STATUS_SUCCESS) << s.stage;
    ASSERT_EQ(s.patches.size(), 2u);
    EXPECT_EQ(s.dma[5], static_cast<uint32_t>(address + 0x100));
    EXPECT_EQ(s.dma[7], static_cast<uint32_t>((address + 0x200) >> 3));
    ASSERT_TRUE(dxgk::WaitForFence(device, s.fence));
    EXPECT_EQ(chip->Register(kRegA), static_cast<uint32_t>(address + 0x100));
    EXPECT_EQ(chip->Register(0x34), static_cast<uint32_t>((address + 0x200) >> 3));
    EXPECT_EQ(eng->FaultText(), "");
}

TEST_F(SubmitTest, UnchangedFenceAcknowledgesAndQueuesNothing) {
    BootRing();
    ASSERT_EQ(Submit(PairsPacket({{kRegA, 1}})).status, STATUS_SUCCESS);
    ASSERT_TRUE(dxgk::WaitForFence(device, 1));
    const size_t dpcs = dxgk::CallCount("DxgkCbQueueDpc");
    dxgk::ClearNotifications(device);
    // The same fence again: the engine raises the fence interrupt.
    DXGKARG_SUBMITCOMMAND again{};
    again.SubmissionFenceId = 1;
    again.Flags = DXGK_SUBMITCOMMANDFLAGS_NULLRENDERING;
    ASSERT_EQ(DxgkDdiSubmitCommand(Ctx(), &again), STATUS_SUCCESS);
    eng->Run(100000);
    ASSERT_TRUE(plat::ChipInterruptLine(chip));
    EXPECT_TRUE(DxgkDdiInterruptRoutine(Ctx(), 0));
    EXPECT_FALSE(plat::ChipInterruptLine(chip));  // 0x204 acknowledged
    EXPECT_EQ(chip->Register(kRegInterruptStatus2) & kIrq2Fence, 0u);
    EXPECT_TRUE(dxgk::NotifiedInterrupts(device).empty());
    EXPECT_EQ(dxgk::CallCount("DxgkCbQueueDpc"), dpcs);
    // No status at all: nothing is claimed.
    EXPECT_FALSE(DxgkDdiInterruptRoutine(Ctx(), 0));
}

TEST_F(SubmitTest, PreemptionIsReportedWithAndWithoutFencesInMemory) {
    for (bool in_memory : {true, false}) {
        SCOPED_TRACE(in_memory ? "fences in memory" : "fence register");
        BootRing();
        if (!in_memory) Hw()->feature_flags &= ~kFeatureFencesInMemory;
        ASSERT_EQ(Submit(PairsPacket({{kRegA, 1}})).status, STATUS_SUCCESS);
        ASSERT_TRUE(dxgk::WaitForFence(device, 1));
        EXPECT_EQ(chip->Register(kRegCompletedFence), in_memory ? 0u : 1u);
        dxgk::ClearNotifications(device);

        uint32_t* before = Hw()->ring.wp;
        ULONG fence = 0;
        ASSERT_EQ(dxgk::Preempt(device, &fence), STATUS_SUCCESS);
        EXPECT_EQ(fence, 2u);
        const Words added(before, Hw()->ring.wp);
        const auto fences = Events(added, PortEvent::Fence);
        if (in_memory) {
            // Into word 1 of the page; the interrupt reports it.
            ASSERT_EQ(fences.size(), 1u);
            EXPECT_EQ(fences[0].address, static_cast<uint32_t>(Ctx()->kernel_fence_page_phys + 4));
            dxgk::RunEngine(device);
            EXPECT_EQ(PageWord(Ctx(), 1), 2u);
        } else {
            // Only remembered; the next fence query reports it.
            EXPECT_TRUE(fences.empty());
            dxgk::RunEngine(device);
            EXPECT_TRUE(dxgk::NotifiedInterrupts(device).empty());
            ULONG current = 0;
            ASSERT_EQ(dxgk::QueryCurrentFence(device, &current), STATUS_SUCCESS);
            EXPECT_EQ(current, 1u);
        }
        const auto preempted = dxgk::NotifiedInterrupts(device, DXGK_INTERRUPT_DMA_PREEMPTED);
        ASSERT_EQ(preempted.size(), 1u);
        EXPECT_EQ(preempted[0].DmaPreempted.PreemptionFenceId, 2u);
        EXPECT_EQ(preempted[0].DmaPreempted.LastCompletedFenceId, 1u);
        EXPECT_EQ(dxgk::NotifyDpcCount(device), 1u);
        EXPECT_EQ(eng->FaultText(), "");
        TearDown();
        SetUp();
    }
}

TEST_F(SubmitTest, EmptyAndNullRenderingSubmissionsWriteOnlyTheFence) {
    BootRing();
    for (ULONG flags : {0u, static_cast<ULONG>(DXGK_SUBMITCOMMANDFLAGS_NULLRENDERING)}) {
        SCOPED_TRACE(flags);
        uint32_t* before = Hw()->ring.wp;
        DXGKARG_SUBMITCOMMAND s{};
        s.DmaBufferSegmentId = kSegmentAperture;
        s.DmaBufferPhysicalAddress = MakePhysical(0x00100000);
        s.DmaBufferSize = 0x1000;
        s.DmaBufferSubmissionEndOffset = flags ? 0x100 : 0;
        s.SubmissionFenceId = 7 + flags;
        s.Flags = flags;
        ASSERT_EQ(DxgkDdiSubmitCommand(Ctx(), &s), STATUS_SUCCESS);
        const Words added(before, Hw()->ring.wp);
        EXPECT_TRUE(Events(added, PortEvent::Call).empty());
        ASSERT_EQ(Events(added, PortEvent::Fence).size(), 1u);
        // The fence and 17 trailing end blocks.
        EXPECT_EQ(DecodeCommands(added).Count(nivra_test::PacketKind::StreamTail), 1u + 17u);
        EXPECT_TRUE(chip->Register(kRegA) == 0);
    }
    dxgk::RunEngine(device);
    EXPECT_EQ(PageWord(Ctx(), 0), 8u);
    EXPECT_EQ(eng->FaultText(), "");
}

// Where a buffer runs: the engine calls it, or the CPU performs its writes.
struct PlaceCase {
    const char* name;
    ULONG segment;
    bool marker;
    bool engine_fetches_system_memory;
    ULONG flags;
    bool cpu;  // executed by the CPU
};

class SubmitPlaceTest : public RingAdapterTest, public testing::WithParamInterface<PlaceCase> {};

TEST_P(SubmitPlaceTest, BufferIsCalledOrRunByTheCpu) {
    const PlaceCase& c = GetParam();
    dxgk::SchedulerConfig config;
    config.dma_segment_id = c.segment;
    BootRing(nivra::kDevMolvarM400, config);
    if (c.engine_fetches_system_memory) Hw()->feature_flags |= kFeatureEngineFetchesSystemMemory;
    Words cmd = PairsPacket({{kRegA, 0x5A}});
    if (c.marker) {
        cmd.insert(cmd.begin(), {nivra::kCmdCpuMarker, nivra::kCmdFiller, nivra::kCmdFiller, nivra::kCmdFiller});
    }
    chip->TraceClear();
    uint32_t* before = Hw()->ring.wp;
    const dxgk::Submission s = Submit(cmd, c.flags);
    ASSERT_EQ(s.status, STATUS_SUCCESS) << s.stage;
    const Words added(before, Hw()->ring.wp);
    EXPECT_EQ(Events(added, PortEvent::Call).size(), c.cpu ? 0u : 1u);
    EXPECT_EQ(Events(added, PortEvent::Fence).size(), 1u);
    // The CPU wrote the register itself, before the engine ran anything.
    bool cpu_wrote = false;
    for (const plat::TraceEntry& e : chip->Trace()) {
        cpu_wrote |= e.kind == plat::TraceEntry::RegWrite && e.has_offset && e.offset == kRegA && e.value == 0x5A;
    }
    EXPECT_EQ(cpu_wrote, c.cpu);
    ASSERT_TRUE(dxgk::WaitForFence(device, s.fence));
    EXPECT_EQ(chip->Register(kRegA), 0x5Au);
    bool engine_wrote = false;
    for (const plat::EngineWrite& w : eng->Writes()) engine_wrote |= w.call && w.offset == kRegA;
    EXPECT_EQ(engine_wrote, !c.cpu);
    EXPECT_EQ(eng->FaultText(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Places, SubmitPlaceTest,
    testing::Values(PlaceCase{"aperture", kSegmentAperture, false, false, 0, false},
                    PlaceCase{"aperture_marker", kSegmentAperture, true, false, 0, true},
                    PlaceCase{"aperture_marker_engine_fetches", kSegmentAperture, true, true, 0, false},
                    PlaceCase{"system_memory", kSegmentSystem, false, false, 0, true},
                    PlaceCase{"system_memory_engine_fetches", kSegmentSystem, false, true, 0, false},
                    PlaceCase{"present", kSegmentAperture, false, false, DXGK_SUBMITCOMMANDFLAGS_PRESENT, false}),
    [](const testing::TestParamInfo<PlaceCase>& i) { return std::string(i.param.name); });

// Render refuses such a buffer; the interpreter's own stop is for a DMA
// buffer that reaches submission without it.
TEST_F(SubmitTest, UnknownWordInACpuBufferStillWritesTheFence) {
    dxgk::SchedulerConfig config;
    config.dma_segment_id = kSegmentSystem;
    BootRing(nivra::kDevMolvarM400, config);
    Words cmd = PairsPacket({{kRegA, 1}});
    const Words rest = PairsPacket({{kRegB, 2}});
    cmd.push_back(nivra::kCmdForm06);  // a header nothing executes
    cmd.insert(cmd.end(), {0, 0, 0});
    cmd.insert(cmd.end(), rest.begin(), rest.end());
    EXPECT_EQ(Submit(cmd).status, STATUS_ILLEGAL_INSTRUCTION);
    const dxgk::Submission s = SubmitUserDmaBuffer(cmd);
    ASSERT_EQ(s.status, STATUS_SUCCESS);
    ASSERT_TRUE(dxgk::WaitForFence(device, s.fence));
    EXPECT_EQ(chip->Register(kRegA), 1u);
    EXPECT_EQ(chip->Register(kRegB), 0u);
}

TEST_F(SubmitTest, SubmissionsOutsideTheBufferAreRefused) {
    BootRing();
    struct Case {
        const char* name;
        ULONG start, end, size;
        uint64_t bus;
    };
    const Case cases[] = {
        {"end before start", 0x40, 0x20, 0x1000, 0x100000},
        {"end past the buffer", 0, 0x1010, 0x1000, 0x100000},
        {"not whole 16-byte units", 0, 0x24, 0x1000, 0x100000},
        {"misaligned bus address", 0, 0x20, 0x1000, 0x100008},
        {"above 4 GB", 0, 0x20, 0x1000, 0xFFFFFFF0},
    };
    // The buffer is reachable through its private record, so that each case
    // is refused for its own reason only.
    alignas(16) static uint32_t buffer[0x400];
    for (uint32_t& w : buffer) w = nivra::kCmdFiller;
    const uint64_t record[2] = {reinterpret_cast<uintptr_t>(buffer), 0};
    auto submission = [&](const Case& c) {
        DXGKARG_SUBMITCOMMAND s{};
        s.DmaBufferSegmentId = kSegmentAperture;
        s.DmaBufferPhysicalAddress = MakePhysical(c.bus);
        s.DmaBufferSize = c.size;
        s.DmaBufferSubmissionStartOffset = c.start;
        s.DmaBufferSubmissionEndOffset = c.end;
        s.pDmaBufferPrivateData = const_cast<uint64_t*>(record);
        s.DmaBufferPrivateDataSize = sizeof(record);
        s.SubmissionFenceId = 3;
        return s;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t* before = Hw()->ring.wp;
        DXGKARG_SUBMITCOMMAND s = submission(c);
        EXPECT_EQ(DxgkDdiSubmitCommand(Ctx(), &s), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(Hw()->ring.wp, before);
    }
    DXGKARG_SUBMITCOMMAND good = submission({"whole units inside the buffer", 0, 0x20, 0x1000, 0x100000});
    EXPECT_EQ(DxgkDdiSubmitCommand(Ctx(), &good), STATUS_SUCCESS);
    // A non-system buffer whose private record is missing cannot be reached.
    DXGKARG_SUBMITCOMMAND s{};
    s.DmaBufferSegmentId = kSegmentAperture;
    s.DmaBufferPhysicalAddress = MakePhysical(0x100000);
    s.DmaBufferSize = 0x1000;
    s.DmaBufferSubmissionEndOffset = 0x20;
    EXPECT_EQ(DxgkDdiSubmitCommand(Ctx(), &s), STATUS_INVALID_PARAMETER);
    // The record is read from the private data at the submission's offset:
    // it may be the last 8 bytes there, never run past them.
    alignas(16) uint32_t words[8] = {nivra::kCmdCpuMarker, 0xCC000000, 0xCC000000, 0xCC000000,
                                     0xCC000000, 0xCC000000, 0xCC000000, 0xCC000000};
    uint8_t tail_record[24] = {};
    const uint64_t address = reinterpret_cast<uintptr_t>(words);
    std::memcpy(tail_record + 16, &address, 8);
    s.pDmaBufferPrivateData = tail_record;
    s.DmaBufferPrivateDataSize = 24;
    s.DmaBufferPrivateDataSubmissionStartOffset = 16;
    s.SubmissionFenceId = 4;
    EXPECT_EQ(DxgkDdiSubmitCommand(Ctx(), &s), STATUS_SUCCESS);
    s.DmaBufferPrivateDataSubmissionStartOffset = 20;
    s.SubmissionFenceId = 5;
    EXPECT_EQ(DxgkDdiSubmitCommand(Ctx(), &s), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(DxgkDdiSubmitCommand(Ctx(), nullptr), STATUS_INVALID_PARAMETER);
}

// A Ketrin-family part has no ring: the CPU runs each buffer under the
// rules of a user buffer, and its fence completes when it has run.
TEST_F(SubmitTest, AdapterWithoutARingRunsEachBufferOnTheCpuAndCompletesItsFence) {
    Add(plat::ChipConfig());
    plat::ChipAddEngines(chip);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    ASSERT_EQ(Hw()->ring_virtual, nullptr);
    dxgk::SchedulerConfig config = ApertureConfig();
    config.chip = chip;
    ASSERT_EQ(dxgk::SchedulerAttach(device, config), STATUS_SUCCESS);
    // The CPU reads what the engine reads: the short pair and the legacy
    // fence after the block too.
    Words cmd = PairsPacket({{kRegA, 0x11}, {kRegB, 0x22}});
    for (uint32_t w : {nivra::CmdShortPairWord(kRegB + 4), 0x44u, nivra::kCmdLegacyFence, 1u, 1u, 0u,
                       nivra::CmdShortPairWord(kRegB + 8), 0x55u})
        cmd.push_back(w);
    const dxgk::Submission s = Submit(cmd);
    ASSERT_EQ(s.status, STATUS_SUCCESS) << s.stage;
    EXPECT_EQ(chip->Register(kRegA), 0x11u);
    EXPECT_EQ(chip->Register(kRegB), 0x22u);
    EXPECT_EQ(chip->Register(kRegB + 4), 0x44u);
    EXPECT_EQ(chip->Register(kRegB + 8), 0x55u);
    const auto done = dxgk::NotifiedInterrupts(device, DXGK_INTERRUPT_DMA_COMPLETED);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].DmaCompleted.SubmissionFenceId, s.fence);
    DXGKARG_QUERYCURRENTFENCE q{};
    EXPECT_EQ(DxgkDdiQueryCurrentFence(Ctx(), &q), STATUS_SUCCESS);
    EXPECT_EQ(q.CurrentFence, s.fence);
    EXPECT_EQ(Hw()->ring.start, nullptr);  // no ring was ever written

    // A user buffer gets the user rules on this road too: a write to a
    // driver register (the ring-control port select) ends the walk there,
    // and the fence still completes.
    const dxgk::Submission bad =
        SubmitUserDmaBuffer(PairsPacket({{kRegA, 0x33}, {nivra::kCmdPortSelect, nivra::kCmdSelectRingControl}}));
    EXPECT_EQ(bad.status, STATUS_SUCCESS);
    EXPECT_EQ(chip->Register(kRegA), 0x33u);
    EXPECT_NE(chip->Register(nivra::kCmdPortSelect), nivra::kCmdSelectRingControl);

    // A preemption is done at once.
    DXGKARG_PREEMPTCOMMAND p{};
    p.PreemptionFenceId = 9;
    EXPECT_EQ(DxgkDdiPreemptCommand(Ctx(), &p), STATUS_SUCCESS);
    const auto preempted = dxgk::NotifiedInterrupts(device, DXGK_INTERRUPT_DMA_PREEMPTED);
    ASSERT_EQ(preempted.size(), 1u);
    EXPECT_EQ(preempted[0].DmaPreempted.PreemptionFenceId, 9u);

    // A range outside the buffer is refused before anything runs.
    DXGKARG_SUBMITCOMMAND outside{};
    outside.DmaBufferSize = 16;
    outside.DmaBufferSubmissionEndOffset = 32;
    EXPECT_EQ(DxgkDdiSubmitCommand(Ctx(), &outside), STATUS_INVALID_PARAMETER);
}

TEST_F(SubmitTest, StuckEngineTimesOutInsteadOfHanging) {
    BootRing();
    ASSERT_EQ(Submit(PairsPacket({{kRegA, 1}})).status, STATUS_SUCCESS);
    ASSERT_TRUE(dxgk::WaitForFence(device, 1));
    eng->SetStuck(true);

    // A buffer the CPU must run waits for the engine first: a timeout,
    // with nothing committed to the ring.
    uint32_t* before = Hw()->ring.wp;
    Words cmd = {nivra::kCmdCpuMarker, nivra::kCmdFiller, nivra::kCmdFiller, nivra::kCmdFiller};
    const Words pairs = PairsPacket({{kRegA, 2}});
    cmd.insert(cmd.end(), pairs.begin(), pairs.end());
    dxgk::Submission s = Submit(cmd);
    EXPECT_EQ(s.status, STATUS_IO_TIMEOUT);
    EXPECT_EQ(s.stage, "SubmitCommand");
    EXPECT_EQ(Hw()->ring.wp, before);
    EXPECT_EQ(chip->Register(kRegA), 1u);
    // Preemption waits for the engine too.
    EXPECT_EQ(dxgk::Preempt(device), STATUS_IO_TIMEOUT);
    // A called buffer is committed, but its fence never comes.
    s = Submit(PairsPacket({{kRegA, 3}}));
    ASSERT_EQ(s.status, STATUS_SUCCESS);
    EXPECT_FALSE(dxgk::WaitForFence(device, s.fence));
    eng->SetStuck(false);
    EXPECT_TRUE(dxgk::WaitForFence(device, s.fence));
    EXPECT_EQ(chip->Register(kRegA), 3u);
}

}  // namespace
}  // namespace ring_test
