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
        EXPECT_TRUE(DxgkDdiInterruptRoutine(Ctx(), 0));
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
    EXPECT_EQ(static_cast<volatile uint32_t*>(Ctx()->shared_fence_page)[0], 1u);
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

}  // namespace
}  // namespace ring_test
