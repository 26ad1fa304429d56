// User command buffers on every road they take (run by the CPU, called by
// the engine, and on the part whose engine fetches system memory): each
// packet that tries one privileged effect is refused by Render, and the
// chip model shows no such write; the writes a user buffer may make still
// run, and its fences land in the user slots of the shared page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "miniport/adapter/adapter_info.h"
#include "miniport/core/engine_access.h"
#include "miniport/submit/fences.h"
#include "miniport/submit/interrupts.h"
#include "nivra/shared_fence_page.h"
#include "tests/miniport/submit/ring/ring_fixture.h"

namespace ring_test {
namespace {

using namespace nivra;

constexpr uint32_t kRegA = 0x2100;  // a plain register of the video engine window
// Read with eng->UpperRegister, not chip->Register, so State() needs a separate call for it.
constexpr uint32_t kUpperRegister = 0x6C;
constexpr uint32_t kRegPageTable = 0x8540;
// Index of a 32-bit word in the shared fence page: slot 9 lies at byte 36. Slot 0 is used below as
// a word a user fence must not reach.
constexpr ULONG kUserSlot = 9;

// One way for a buffer to be run. device_id, dma_segment and marker are inputs; cpu is never
// handed to the driver. It states the outcome those three should give and must agree with them,
// because it decides which packets the permitted-write test adds.
struct Road {
    const char* name;
    uint16_t device_id;
    ULONG dma_segment;
    bool marker;  // the buffer opens with the CPU marker
    bool cpu;     // the CPU runs the buffer
};

// A stream into the command port after selecting `select`.
Words PortStream(uint32_t select, const Words& data) {
    // The four opening words select the port, and the data follows from word 4. Filler then rounds
    // the packet up to whole 16-byte units: two data words make 6 and grow to 8, while four data
    // words already make 8 and gain nothing.
    Words w = {CmdHeader(kCmdFormStreamTail, kCmdPortData), kCmdPortSelect, select, kCmdFiller};
    w.insert(w.end(), data.begin(), data.end());
    while (w.size() % 4) w.push_back(kCmdFiller);
    return w;
}

// A fence of `value` to bus address `p` with fence op `op`.
Words Fence(uint32_t op, uint32_t value, uint32_t p) {
    // The address and value words come before the issue word; one refused case below issues a
    // fence with no address word in front of it. The issue word takes the value and address again,
    // so both must match the words before it.
    return PortStream(kCmdSelectFence, {kCmdFencePad, CmdFenceAddressWord(p), CmdFenceValueWord(value),
                                        CmdFenceIssueWord(op, value, p)});
}

// What a privileged packet could change, read before and after.
struct ChipState {
    // The whole statistics block is copied, but operator== looks at three of its counters only. A
    // difference in another counter does not make two states unequal.
    plat::EngineStats stats;
    uint32_t interrupt_enables, completed_register, page_table, upper;
    uint32_t ring_wrap, ring_start, ring_end;
    bool ring_running;
    // The first two words of each page. In the kernel's page these are the submission and
    // preemption fences.
    uint32_t kernel_words[2], shared_words[2];

    // The 8 in each memcmp is bytes, covering both words of the array. A field added to the struct
    // is ignored until it is compared here too.
    bool operator==(const ChipState& o) const {
        return stats.dma_transfers == o.stats.dma_transfers && stats.calls == o.stats.calls &&
               stats.fences == o.stats.fences && interrupt_enables == o.interrupt_enables &&
               completed_register == o.completed_register && page_table == o.page_table && upper == o.upper &&
               ring_wrap == o.ring_wrap && ring_start == o.ring_start && ring_end == o.ring_end &&
               ring_running == o.ring_running && std::memcmp(kernel_words, o.kernel_words, 8) == 0 &&
               std::memcmp(shared_words, o.shared_words, 8) == 0;
    }
};

class UserBufferRoadTest : public RingAdapterTest, public testing::WithParamInterface<Road> {
protected:
    // The base SetUp runs first, then the ring is booted with the road's device and DMA segment,
    // so each test body starts with a live ring.
    void SetUp() override {
        RingAdapterTest::SetUp();
        dxgk::SchedulerConfig config;
        config.dma_segment_id = GetParam().dma_segment;
        BootRing(GetParam().device_id, config);
        // The road table relies on this feature: a system-memory buffer goes to the CPU without it
        // and to the engine with it. Checking it here stops a road from silently testing the other
        // path.
        const bool fetches = (Hw()->feature_flags & kFeatureEngineFetchesSystemMemory) != 0;
        ASSERT_EQ(fetches, GetParam().device_id == kDevBrenixEvolution);
    }

    // The marker must be the buffer's first words, so it goes in front of the packet. It takes
    // four words, which keeps the packet's 16-byte alignment.
    Words Command(Words packet) const {
        if (GetParam().marker) packet.insert(packet.begin(), {kCmdCpuMarker, kCmdFiller, kCmdFiller, kCmdFiller});
        return packet;
    }

    ChipState State() {
        const plat::EngineRingState ring = eng->Ring();
        // Values are given by position and must follow the order of the fields in ChipState. The
        // two arrays start as zeros and are filled by the copies below.
        ChipState s{eng->Stats(),
                    chip->Register(kRegInterruptEnable),
                    chip->Register(kRegCompletedFence),
                    chip->Register(kRegPageTable),
                    eng->UpperRegister(kUpperRegister),
                    ring.wrap,
                    ring.start,
                    ring.end,
                    ring.running,
                    {},
                    {}};
        std::memcpy(s.kernel_words, Ctx()->kernel_fence_page, 8);
        std::memcpy(s.shared_words, Ctx()->shared_fence_page, 8);
        return s;
    }

    uint32_t KernelWord() { return static_cast<uint32_t>(Ctx()->kernel_fence_page_phys); }
    // Bus address of word i, cut to 32 bits. SharedWord(1024) is 4096 bytes past the page's start.
    uint32_t SharedWord(ULONG i) { return static_cast<uint32_t>(Ctx()->shared_fence_page_phys + 4 * i); }
};

// kRegA tells which buffers ran: the first good one leaves 1, each refused one would write 2, and
// the last good one writes 3.
TEST_P(UserBufferRoadTest, PrivilegedPacketsAreRefusedAndTheChipSeesNoneOfTheirWrites) {
    // One good buffer first, so that the ring runs and a fence was reported.
    const dxgk::Submission first = Submit(Command(PairsPacket({{kRegA, 1}})));
    ASSERT_EQ(first.status, STATUS_SUCCESS) << first.stage;
    ASSERT_TRUE(dxgk::WaitForFence(device, first.fence));
    const uint32_t memory_op = kCmdFenceOpGroup | kCmdFenceOpAfterWork | kCmdFenceOpMemory;
    struct Case {
        const char* what;
        Words packet;
    };
    // Each packet breaks one rule and is otherwise well formed where possible. The fence into the
    // register names a permitted user slot, so only its op is at fault; the aliased write differs
    // from the plain one by bit 16 alone; the overlong stream announces 64 words but brings four.
    const Case cases[] = {
        {"a DMA channel copy of kernel memory",
         PairsPacket({{0xE40, KernelWord()}, {0xE44, 0}, {0xE48, 0x1000}, {0xE80, 0}, {0xE90, 0x19}, {0xE90, 3}})},
        {"a fence into the kernel's submission word", Fence(memory_op, 0xABCDEF, KernelWord())},
        {"a fence into the shared page's word 0", Fence(memory_op, 0xABCDEF, SharedWord(0))},
        {"a fence into any memory", Fence(memory_op, 0x1234, 0x00200000)},
        {"a fence past the shared page", Fence(memory_op, 0x1234, SharedWord(1024))},
        {"a fence into the fence register", Fence(kCmdFenceOp, 0xABCDEF, SharedWord(kUserSlot))},
        {"a fence issued before its address", PortStream(kCmdSelectFence, {CmdFenceValueWord(5),
                                                                          CmdFenceIssueWord(memory_op, 5, 0)})},
        {"the interrupt master enable cleared", PairsPacket({{kRegInterruptEnable, 0}})},
        {"the same through an aliased register word", PairsPacket({{0x10000 | kRegInterruptEnable, 0}})},
        {"the same as a short pair", {CmdShortPairWord(kRegInterruptEnable), 0, kCmdFiller, kCmdFiller}},
        {"the upper window", {CmdHeader(kCmdFormUpperStream, kUpperRegister), 1, 0, 0, 5, 0, 0, 0}},
        {"the aperture page table", PairsPacket({{kRegPageTable, 0}})},
        {"the ring's wrap point", PortStream(kCmdSelectRingControl, {CmdAddressLow(kCmdTagWrapLow, 0x1000),
                                                                     CmdAddressHigh(kCmdTagWrapHigh, 0x1000)})},
        {"an indirect call", PortStream(kCmdSelectRingControl, {CmdCallLow(0x00200000), CmdCallHigh(0x00200000),
                                                                CmdCallUnits(16)})},
        {"fetch off on the port the call left selected",
         {CmdHeader(kCmdFormStream, kCmdPortData), 4, kCmdStreamWord2, 0, kCmdFetchOff, 0, 0, 0}},
        {"an after-call end block selecting ring control",
         {kCmdCallEndHeader, kCmdPortSelect, kCmdSelectRingControl, kCmdFiller, kCmdFetchOff, kCmdFiller,
          kCmdFiller, kCmdFiller}},
        {"the 0xFE06 header", {kCmdForm06, 0, 0, 0}},
        {"a stream running into the tail", {CmdHeader(kCmdFormStream, kRegA), 64, kCmdStreamWord2, 0, 1, 2, 3, 4}},
        {"a word the engine does not know", {0x12345678, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, and both write logs are emptied, so a failure points to the
        // packet named in the trace.
        const ChipState before = State();
        eng->ClearWrites();
        chip->TraceClear();
        // A good packet in front: the refusal is the whole buffer's.
        Words cmd = Command(PairsPacket({{kRegA, 2}}));
        cmd.insert(cmd.end(), c.packet.begin(), c.packet.end());
        const dxgk::Submission s = Submit(cmd);
        EXPECT_EQ(s.status, STATUS_ILLEGAL_INSTRUCTION);
        EXPECT_EQ(s.stage, "Render");
        // Run the engine even though Render refused the buffer: anything queued by mistake would
        // take effect now, before the state is compared.
        dxgk::RunEngine(device);
        EXPECT_TRUE(State() == before);
        EXPECT_EQ(eng->WritesText(), "");
        bool cpu_wrote = false;
        // Looks for a CPU write of any value to kRegA, which also catches one that the final
        // register value would not show.
        for (const plat::TraceEntry& e : chip->Trace()) cpu_wrote |= e.kind == plat::TraceEntry::RegWrite && e.offset == kRegA;
        EXPECT_FALSE(cpu_wrote);
        // Still 1 from the first buffer; a 2 would mean the good packet in front had run before
        // the refusal.
        EXPECT_EQ(chip->Register(kRegA), 1u);
        EXPECT_EQ(Hw()->ring.fence_faults, 0u);
    }
    // The ring still runs, and the next good buffer's fence is reported.
    const dxgk::Submission last = Submit(Command(PairsPacket({{kRegA, 3}})));
    ASSERT_EQ(last.status, STATUS_SUCCESS) << last.stage;
    ASSERT_TRUE(dxgk::WaitForFence(device, last.fence));
    EXPECT_EQ(chip->Register(kRegA), 3u);
    EXPECT_EQ(eng->FaultText(), "");
}

// The counterpart of the refusals: a check that grew too strict would fail here. Register pairs, a
// fence into a user slot and a stream to a harmless port must all pass Render and take effect.
TEST_P(UserBufferRoadTest, WhatAUserBufferMayDoStillRuns) {
    const uint32_t memory_op = kCmdFenceOpGroup | kCmdFenceOpAfterWork | kCmdFenceOpMemory;
    Words cmd = Command(PairsPacket({{kRegA, 0x77}}));
    const Words fence = Fence(memory_op, 0x01020304, SharedWord(kUserSlot));
    const Words table = PortStream(0x00FE0000, {0x1C000000, 0x1D000000});  // the stamp port
    // Short pairs and the legacy fence are the engine's words only.
    if (!GetParam().cpu) cmd.insert(cmd.end(), {CmdShortPairWord(kRegA + 4), 0x55, kCmdLegacyFence, 1, 1, 0});
    for (const Words* w : {&fence, &table}) cmd.insert(cmd.end(), w->begin(), w->end());
    const dxgk::Submission s = Submit(cmd);
    ASSERT_EQ(s.status, STATUS_SUCCESS) << s.stage;
    ASSERT_TRUE(dxgk::WaitForFence(device, s.fence));
    EXPECT_EQ(chip->Register(kRegA), 0x77u);
    // The user fence is checked in memory, at the slot's own word; the wait above was for the
    // submission's fence, which is a different one.
    EXPECT_EQ(static_cast<volatile uint32_t*>(Ctx()->shared_fence_page)[kUserSlot], 0x01020304u);
    if (!GetParam().cpu) {
        EXPECT_EQ(chip->Register(kRegA + 4), 0x55u);
    }
    EXPECT_EQ(eng->FaultText(), "");
    EXPECT_EQ(Hw()->ring.fence_faults, 0u);
}

// The M400 runs system-memory and marked aperture buffers on the CPU and has the engine call
// unmarked aperture ones; the Evolution's engine fetches system memory itself. Each name becomes
// the test's suffix, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Roads, UserBufferRoadTest,
    testing::Values(Road{"cpu_system_memory", kDevMolvarM400, kSegmentSystem, false, true},
                    Road{"cpu_marker", kDevMolvarM400, kSegmentAperture, true, true},
                    Road{"engine", kDevMolvarM400, kSegmentAperture, false, false},
                    Road{"system_memory_fetch", kDevBrenixEvolution, kSegmentSystem, false, false}),
    [](const testing::TestParamInfo<Road>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace ring_test
