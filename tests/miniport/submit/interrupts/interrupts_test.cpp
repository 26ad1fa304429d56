// The interrupt routine, the DPC and the interrupt controls: vertical syncs
// only while reported, fences reported once (a preemption and a completion
// together as one report), hot plug of the DVI output finished in the
// driver's DPC, and the chip that raises no fence interrupt.
#include <gtest/gtest.h>

#include <vector>

#include "miniport/core/adapter_context.h"
#include "miniport/core/engine_access.h"
#include "miniport/submit/fences.h"
#include "miniport/submit/interrupts.h"
#include "nivra/escape_fence.h"
#include "nivra/shared_fence_page.h"
#include "platform/base/userguard.h"
#include "tests/miniport/submit/ring/ring_fixture.h"

namespace ring_test {
namespace {

class InterruptTest : public RingAdapterTest {
protected:
    uint32_t Status() { return chip->Register(kRegInterruptEnable); }
};

TEST_F(InterruptTest, VerticalSyncsAreReportedOnlyWhileEnabled) {
    BootRing();
    chip->SetRegister(kRegScanout1, 0x80123400);  // reported shifted, high part 0
    chip->SetRegister(kRegScanout2, 0x00456000);
    Ctx()[0].display.vidpn_source_id = 0;
    Ctx()[1].display.vidpn_source_id = 1;
    dxgk::ClearNotifications(device);

    // Reporting off: neither acknowledged nor reported.
    eng->RaiseInterruptStatus(kIrqVsync1);
    EXPECT_FALSE(DxgkDdiInterruptRoutine(Ctx(), 0));
    EXPECT_NE(Status() & kIrqVsync1, 0u);
    EXPECT_TRUE(dxgk::NotifiedInterrupts(device).empty());

    // Switching reporting on keeps the pending status (a write-back of the
    // status bits would acknowledge them).
    ASSERT_EQ(DxgkDdiControlInterrupt(Ctx(), DXGK_INTERRUPT_CRTC_VSYNC, TRUE), STATUS_SUCCESS);
    EXPECT_EQ(Status() & (kIrqVsyncEnables | kIrqMasterEnable), kIrqVsyncEnables | kIrqMasterEnable);
    EXPECT_NE(Status() & kIrqVsync1, 0u);

    eng->RaiseInterruptStatus(kIrqVsync2);
    const size_t dpcs = dxgk::CallCount("DxgkCbQueueDpc");
    EXPECT_TRUE(DxgkDdiInterruptRoutine(Ctx(), 0));
    EXPECT_EQ(Status() & (kIrqVsync1 | kIrqVsync2), 0u);
    const auto v = dxgk::NotifiedInterrupts(device, DXGK_INTERRUPT_CRTC_VSYNC);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].CrtcVsync.VidPnSourceId, 0u);
    EXPECT_EQ(v[0].CrtcVsync.PhysicalAddress.QuadPart, 0x00246800);
    EXPECT_EQ(v[1].CrtcVsync.VidPnSourceId, 1u);
    EXPECT_EQ(v[1].CrtcVsync.PhysicalAddress.QuadPart, 0x00456000);
    EXPECT_GT(dxgk::CallCount("DxgkCbQueueDpc"), dpcs);

    ASSERT_EQ(DxgkDdiControlInterrupt(Ctx(), DXGK_INTERRUPT_CRTC_VSYNC, FALSE), STATUS_SUCCESS);
    EXPECT_EQ(Status() & kIrqVsyncEnables, 0u);
    EXPECT_NE(Status() & kIrqMasterEnable, 0u);
    EXPECT_EQ(DxgkDdiControlInterrupt(Ctx(), DXGK_INTERRUPT_DMA_COMPLETED, TRUE), STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(DxgkDdiControlInterrupt(Ctx(), DXGK_INTERRUPT_DMA_PREEMPTED, FALSE), STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(DxgkDdiControlInterrupt(nullptr, DXGK_INTERRUPT_CRTC_VSYNC, TRUE), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(DxgkDdiQueryCurrentFence(Ctx(), nullptr), STATUS_INVALID_PARAMETER);
    DXGKARG_QUERYCURRENTFENCE fence{};
    EXPECT_EQ(DxgkDdiQueryCurrentFence(nullptr, &fence), STATUS_INVALID_PARAMETER);
}

TEST_F(InterruptTest, ScanOutReachingTheBlankRaisesTheLineAndTheSchedulerTakesIt) {
    BootRing();
    ASSERT_EQ(DxgkDdiControlInterrupt(Ctx(), DXGK_INTERRUPT_CRTC_VSYNC, TRUE), STATUS_SUCCESS);
    dxgk::ClearNotifications(device);
    eng->AdvanceScanLines(806);  // a whole frame on both controllers
    ASSERT_TRUE(plat::ChipInterruptLine(chip));
    const dxgk::RunStats st = dxgk::RunEngine(device);
    EXPECT_FALSE(plat::ChipInterruptLine(chip));
    EXPECT_FALSE(st.stuck_line);
    EXPECT_EQ(st.interrupts, 1u);
    EXPECT_EQ(dxgk::NotifiedInterrupts(device, DXGK_INTERRUPT_CRTC_VSYNC).size(), 2u);
    EXPECT_EQ(dxgk::NotifyDpcCount(device), 1u);  // one DPC for both reports
}

TEST_F(InterruptTest, FencesAreReportedOnceEach) {
    BootRing();
    dxgk::ClearNotifications(device);
    // As far as the steps go, submitted and requested.
    Hw()->ring.last_submitted = 8;
    Hw()->ring.last_preemption_requested = 6;
    struct Step {
        ULONG completed, preempted;
        BOOLEAN reported;
        DXGK_INTERRUPT_TYPE type;
    };
    // Both change at once: one DMA_PREEMPTED, and the completed fence is
    // not reported a second time afterwards.
    const Step steps[] = {
        {5, 0, TRUE, DXGK_INTERRUPT_DMA_COMPLETED}, {5, 0, FALSE, DXGK_INTERRUPT_DMA_COMPLETED},
        {7, 6, TRUE, DXGK_INTERRUPT_DMA_PREEMPTED}, {7, 6, FALSE, DXGK_INTERRUPT_DMA_COMPLETED},
        {8, 6, TRUE, DXGK_INTERRUPT_DMA_COMPLETED},
    };
    size_t expected = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.completed << "/" << s.preempted);
        EXPECT_EQ(ReportFences(Ctx(), s.completed, s.preempted), s.reported);
        if (s.reported) ++expected;
        const auto all = dxgk::NotifiedInterrupts(device);
        ASSERT_EQ(all.size(), expected);
        if (!s.reported) continue;
        EXPECT_EQ(all.back().InterruptType, s.type);
        if (s.type == DXGK_INTERRUPT_DMA_PREEMPTED) {
            EXPECT_EQ(all.back().DmaPreempted.PreemptionFenceId, s.preempted);
            EXPECT_EQ(all.back().DmaPreempted.LastCompletedFenceId, s.completed);
        } else {
            EXPECT_EQ(all.back().DmaCompleted.SubmissionFenceId, s.completed);
        }
    }
}

TEST_F(InterruptTest, HotPlugIsFinishedInTheDriversDpc) {
    BootRing();
    Hw()->connected_devices &= ~kConnectedDvi;
    struct Step {
        bool display;
        bool dpc;
    };
    const Step steps[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    size_t reported = dxgk::IndicatedChildStatus(device).size();
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "display " << s.display);
        if (s.display) {
            I2c()->ConnectDisplay(plat::kI2cBusDvi, nivra_test::TestEdid(2, true));
        } else {
            I2c()->DisconnectDisplay(plat::kI2cBusDvi);
        }
        eng->RaiseInterruptStatus(kIrqHotPlug);
        const ULONGLONG before = KeQueryInterruptTime();
        EXPECT_TRUE(DxgkDdiInterruptRoutine(Ctx(), 0));
        // The connector settles before the DVI output is sensed.
        EXPECT_GE(KeQueryInterruptTime() - before, ULONGLONG{kHotPlugSettleMicroseconds} * 10);
        EXPECT_EQ(Status() & kIrqHotPlug, 0u);
        EXPECT_EQ(NtosGetCounters().dpcs_queued, s.dpc ? 1u : 0u);
        NtosRunQueuedDpcs();
        EXPECT_EQ((Hw()->connected_devices & kConnectedDvi) != 0, s.display);
        const auto children = dxgk::IndicatedChildStatus(device);
        ASSERT_EQ(children.size(), reported + (s.dpc ? 1 : 0));
        reported = children.size();
        if (!s.dpc) continue;
        EXPECT_EQ(children.back().Type, StatusConnection);
        EXPECT_EQ(children.back().ChildUid, kDviChildUid);
        EXPECT_EQ(children.back().HotPlug.Connected, s.display ? TRUE : FALSE);
    }
}

TEST_F(InterruptTest, DpcRoutineForwardsToTheGraphicsKernel) {
    BootRing();
    const size_t before = dxgk::NotifyDpcCount(device);
    DxgkDdiDpcRoutine(Ctx());
    EXPECT_EQ(dxgk::NotifyDpcCount(device), before + 1);
    EXPECT_FALSE(DxgkDdiInterruptRoutine(nullptr, 0));
}

TEST_F(InterruptTest, ChipWithoutAFenceInterruptReportsAtTheNextSubmission) {
    BootRing(nivra::kDevBrenixHP);
    ASSERT_EQ(Submit(PairsPacket({{0x2100, 1}})).status, STATUS_SUCCESS);
    dxgk::RunEngine(device);
    // The fence landed, no interrupt came.
    EXPECT_EQ(static_cast<volatile uint32_t*>(Ctx()->kernel_fence_page)[0], 1u);
    EXPECT_TRUE(dxgk::NotifiedInterrupts(device).empty());
    EXPECT_EQ(eng->Stats().fence_interrupts, 0u);
    // The next submission looks at the fences itself.
    ASSERT_EQ(Submit(PairsPacket({{0x2100, 2}})).status, STATUS_SUCCESS);
    auto done = dxgk::NotifiedInterrupts(device, DXGK_INTERRUPT_DMA_COMPLETED);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].DmaCompleted.SubmissionFenceId, 1u);
    // The graphics kernel's query finds the second once the engine is idle.
    EXPECT_TRUE(dxgk::WaitForFence(device, 2));
    EXPECT_EQ(eng->FaultText(), "");
}

volatile uint32_t* KernelWords(AdapterContext* ctx) { return static_cast<volatile uint32_t*>(ctx->kernel_fence_page); }

// A fence word the driver never submitted (written by a buffer that should
// not have run, or a confused engine) is an engine fault: counted once per
// value, logged, never reported, and the fence query keeps answering the
// last fence reported.
TEST_F(InterruptTest, AFenceNeverSubmittedIsAnEngineFaultNotAReport) {
    BootRing();
    const dxgk::Submission s = Submit(PairsPacket({{0x2100, 1}}));
    ASSERT_EQ(s.status, STATUS_SUCCESS);
    ASSERT_TRUE(dxgk::WaitForFence(device, s.fence));
    ASSERT_EQ(s.fence, 1u);
    dxgk::ClearNotifications(device);
    const struct {
        const char* what;
        uint32_t word;
    } cases[] = {
        {"a fence never submitted", 0xABCDEF},
        {"the next fence, not submitted yet", 2},
        {"a fence before the last one reported", 0},
        {"half the number space away", 0x80000001},
    };
    uint32_t faults = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KernelWords(Ctx())[0] = c.word;
        for (int again = 0; again < 2; ++again) {
            eng->RaiseInterruptStatus(0);
            chip->SetRegister(kRegInterruptStatus2, kIrq2Fence);
            DxgkDdiInterruptRoutine(Ctx(), 0);
            ULONG current = 0;
            ASSERT_EQ(dxgk::QueryCurrentFence(device, &current), STATUS_SUCCESS);
            EXPECT_EQ(current, 1u);
        }
        EXPECT_TRUE(dxgk::NotifiedInterrupts(device).empty());
        EXPECT_EQ(Hw()->ring.fence_faults, ++faults);  // once for the value
    }
    // The engine's next real fence is reported as ever.
    const dxgk::Submission next = Submit(PairsPacket({{0x2100, 2}}));
    ASSERT_EQ(next.status, STATUS_SUCCESS);
    ASSERT_TRUE(dxgk::WaitForFence(device, next.fence));
    EXPECT_EQ(dxgk::CompletedFence(device), 2u);
    EXPECT_EQ(Hw()->ring.fence_faults, faults);
}

TEST_F(InterruptTest, TheFenceWindowRunsInWrappingOrder) {
    BootRing();
    struct Case {
        ULONG reported, submitted, completed;
        bool report, fault;
    };
    const Case cases[] = {
        {0xFFFFFFFE, 1, 0xFFFFFFFF, true, false}, {0xFFFFFFFE, 1, 0, true, false},
        {0xFFFFFFFE, 1, 1, true, false},          {0xFFFFFFFE, 1, 2, false, true},
        {0xFFFFFFFE, 1, 0xFFFFFFFD, false, true}, {5, 5, 5, false, false},
        {5, 9, 9, true, false},                   {5, 9, 10, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.reported << ".." << c.submitted << ": " << c.completed);
        dxgk::ClearNotifications(device);
        Ctx()->reported_completed_fence = c.reported;
        Hw()->ring.last_submitted = c.submitted;
        Hw()->ring.last_refused_fence = 0x12345678;
        const uint32_t faults = Hw()->ring.fence_faults;
        EXPECT_EQ(ReportFences(Ctx(), c.completed, Ctx()->reported_preemption_fence) != FALSE, c.report);
        EXPECT_EQ(Hw()->ring.fence_faults - faults, c.fault ? 1u : 0u);
        EXPECT_EQ(Ctx()->reported_completed_fence, c.report ? c.completed : c.reported);
    }
    // A preemption fence never requested is refused the same way.
    dxgk::ClearNotifications(device);
    Hw()->ring.last_preemption_requested = Ctx()->reported_preemption_fence;
    EXPECT_FALSE(ReportFences(Ctx(), Ctx()->reported_completed_fence, Ctx()->reported_preemption_fence + 1));
    EXPECT_TRUE(dxgk::NotifiedInterrupts(device).empty());
}

// The shared page is mapped into processes; the kernel's fences are not in
// it. A process writing the page's words 0 and 1 changes nothing the driver
// reports or answers.
TEST_F(InterruptTest, AProcessWritingTheSharedPageCannotForgeTheKernelsFences) {
    BootRing();
    nivra::FencePageEscape e{nivra::kFenceEscapeKind, nivra::kFenceEscapeMapPage, 0, 0, 0, 0, 0};
    ASSERT_EQ(dxgk::Escape(device, &e, sizeof(e)), STATUS_SUCCESS);
    auto* user = reinterpret_cast<volatile uint32_t*>(static_cast<uintptr_t>(e.Result));
    ASSERT_NE(user, nullptr);
    ASSERT_TRUE(plat::UserRangeValid(const_cast<uint32_t*>(user), nivra::kFencePageBytes, plat::USER_RW));
    // The page the process maps is not the one the engine's fences go to.
    EXPECT_NE(Ctx()->kernel_fence_page, Ctx()->shared_fence_page);
    EXPECT_FALSE(plat::UserRangeValid(Ctx()->kernel_fence_page, 8, plat::USER_READ));

    const dxgk::Submission s = Submit(PairsPacket({{0x2100, 1}}));
    ASSERT_EQ(s.status, STATUS_SUCCESS);
    ASSERT_TRUE(dxgk::WaitForFence(device, s.fence));
    dxgk::ClearNotifications(device);
    user[nivra::kFenceWordSubmission] = 0xABCDEF;
    user[nivra::kFenceWordPreemption] = 0x777;
    chip->SetRegister(kRegInterruptStatus2, kIrq2Fence);
    DxgkDdiInterruptRoutine(Ctx(), 0);
    ULONG current = 0;
    ASSERT_EQ(dxgk::QueryCurrentFence(device, &current), STATUS_SUCCESS);
    EXPECT_EQ(current, s.fence);
    EXPECT_TRUE(dxgk::NotifiedInterrupts(device).empty());
    EXPECT_EQ(Hw()->ring.fence_faults, 0u);
}

}  // namespace
}  // namespace ring_test
