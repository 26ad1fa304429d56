// Power state, the timeout and reset callbacks, interrupt control, overlays,
// debug information, event tracing and the slots that only succeed, each
// against the chip model's registers and trace.
#include <vector>

#include "miniport/adapter/adapter_services.h"
#include "miniport/display/outputs/children.h"
#include "miniport/submit/engine_reset.h"
#include "miniport/submit/interrupts.h"
#include "miniport/display/power/power.h"
#include "miniport/entry/small_ddis.h"
#include "miniport/display/power/device_power.h"
#include "miniport/display/power/screen.h"
#include "platform/base/log.h"
#include "platform/chip/engines.h"
#include "tests/miniport/display/ddis/ddis_fixture.h"

namespace ddi_test {
namespace {

// Calls the callbacks through the driver table, then checks the returned status, the chip model's
// registers and the adapter's own state against each other. A test that must prove silence clears
// the trace just before the call, so an empty trace or an empty Writes() speaks for that call
// alone. The power and interrupt tables run on one adapter without resetting it between rows, so
// their rows depend on their order. The hang tests need the engine model, which a test adds itself
// through the ResetTest fixture.
TEST(VideoPowerState, PassedOnByDeviceStateAndAction) {
    struct Case {
        DEVICE_POWER_STATE state;
        POWER_ACTION action;
        ULONG video;
    };
    // In D0 the action is ignored: even hibernate or shutdown gives VideoPowerOn. Below D0 the
    // action comes first, so D1 with hibernate gives VideoPowerHibernate and not
    // VideoPowerStandBy, and the three shutdown actions share one result. The device state decides
    // for the remaining actions, which is why D3 with a warm eject is plainly VideoPowerOff.
    const Case cases[] = {
        {PowerDeviceD0, PowerActionNone, VideoPowerOn},
        {PowerDeviceD0, PowerActionHibernate, VideoPowerOn},
        {PowerDeviceD0, PowerActionShutdown, VideoPowerOn},
        {PowerDeviceD1, PowerActionNone, VideoPowerStandBy},
        {PowerDeviceD2, PowerActionSleep, VideoPowerSuspend},
        {PowerDeviceD3, PowerActionSleep, VideoPowerOff},
        {PowerDeviceD3, PowerActionHibernate, VideoPowerHibernate},
        {PowerDeviceD1, PowerActionHibernate, VideoPowerHibernate},
        {PowerDeviceD3, PowerActionShutdown, VideoPowerShutdown},
        {PowerDeviceD3, PowerActionShutdownReset, VideoPowerShutdown},
        {PowerDeviceD3, PowerActionShutdownOff, VideoPowerShutdown},
        {PowerDeviceD3, PowerActionWarmEject, VideoPowerOff},
    };
    for (const Case& c : cases) EXPECT_EQ(VideoPowerStateFor(c.state, c.action), c.video) << c.state << " " << c.action;
}

using PowerTest = DdiTest;

// Walks one adapter through a sequence of power changes and compares the whole set of registers
// after each step, so a call that disturbs another output's bits fails as well as one that misses
// its own.
TEST_F(PowerTest, SetPowerStateReachesTheOutputsAndTheAdapter) {
    struct Case {
        const char* what;
        ULONG uid;
        DEVICE_POWER_STATE state;
        POWER_ACTION action;
        uint8_t sync;        // CRTC 0x36 bits 4-5 afterwards
        uint8_t power_down;  // CRTC 0xD6 afterwards
        uint8_t screen_off;  // sequencer 0x01 bit 5 afterwards
        uint32_t slot;
        ULONG recorded;
    };
    // Each row starts from the registers the row before it left, so the order cannot change. In
    // CRTC 0xD6 the CRT owns 0x01 and the DVI output 0x20: with the CRT suspended, DVI off gives
    // 0x21, CRT on then leaves 0x20, and DVI on brings it to 0. The sync bits follow the CRT only,
    // so DVI off still shows the 0x20 of the suspend. The adapter rows move the screen-off bit and
    // leave both output registers alone.
    const Case cases[] = {
        {"CRT standby", kChildUidCrt, PowerDeviceD1, PowerActionNone, 0x10, 0x01, 0, 0, VideoPowerStandBy},
        {"CRT suspend", kChildUidCrt, PowerDeviceD2, PowerActionSleep, 0x20, 0x01, 0, 0, VideoPowerSuspend},
        {"DVI off", kChildUidDvi, PowerDeviceD3, PowerActionSleep, 0x20, 0x21, 0, 5, VideoPowerOff},
        {"CRT on", kChildUidCrt, PowerDeviceD0, PowerActionNone, 0x00, 0x20, 0, 0, VideoPowerOn},
        {"adapter hibernates", DISPLAY_ADAPTER_HW_ID, PowerDeviceD3, PowerActionHibernate, 0x00, 0x20, 0x20,
         kDevicePowerAdapterSlot, VideoPowerHibernate},
        {"adapter back on", DISPLAY_ADAPTER_HW_ID, PowerDeviceD0, PowerActionNone, 0x00, 0x20, 0x00,
         kDevicePowerAdapterSlot, VideoPowerOn},
        {"DVI on", kChildUidDvi, PowerDeviceD0, PowerActionNone, 0x00, 0x00, 0, 5, VideoPowerOn},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table->DxgkDdiSetPowerState(Ctx(), c.uid, c.state, c.action), STATUS_SUCCESS) << c.what;
        EXPECT_EQ(Crtc(kCrtcSyncControl) & kCrtcSyncMask, c.sync) << c.what;
        EXPECT_EQ(Crtc(kCrtcOutputPowerDown), c.power_down) << c.what;
        EXPECT_EQ(Seq(kSeqClockingMode) & kSeqScreenOff, c.screen_off) << c.what;
        // The state is recorded per device: slot 0 for the CRT, 5 for DVI and a slot of its own
        // for the adapter. What is stored is the video power state, not the device power state
        // that was passed in.
        EXPECT_EQ(Hw()->display.device_power[c.slot], c.recorded) << c.what;
    }
    // The adapter's return to D0 re-applied the interrupt enables.
    EXPECT_NE(chip->Register(0x200) & kIrqMasterEnable, 0u);
    // A uid that names no output changes nothing, and still succeeds.
    chip->TraceClear();
    EXPECT_EQ(table->DxgkDdiSetPowerState(Ctx(), 0x5A510003, PowerDeviceD3, PowerActionNone), STATUS_SUCCESS);
    EXPECT_TRUE(Writes().empty());
}

// Fixture for tests that may need a 2D/3D engine to hang. eng stays null until AddEngines runs, so
// a test that uses it must call that first.
class ResetTest : public DdiTest {
protected:
    // Adds the engine model and clears the trace last, so that nothing done while adding it counts
    // as a write of the callback under test. It returns void because ASSERT_NE leaves the function
    // without a value.
    void AddEngines() {
        plat::ChipAddEngines(chip);
        eng = plat::ChipEnginesOf(chip);
        ASSERT_NE(eng, nullptr);
        chip->TraceClear();
    }
    // Tells whether a sequencer register was addressed since the trace was last cleared. The index
    // goes to port 0x83C4 either as a word, with the index in the low byte and the data in the
    // high byte (0x2001 is index 0x01, data 0x20), or as a single byte. For the byte form a match
    // proves only that the register was selected.
    bool WroteSequencer(uint8_t index) const {
        for (const plat::TraceEntry& e : chip->Trace()) {
            if (e.kind == plat::TraceEntry::RegWrite && e.offset == 0x83C4 && e.width == 16 &&
                (e.value & 0xFF) == index) {
                return true;
            }
            if (e.kind == plat::TraceEntry::RegWrite && e.offset == 0x83C4 && e.width == 8 && e.value == index) {
                return true;
            }
        }
        return false;
    }
    plat::ChipEngines* eng = nullptr;
};

// An engine that is not stuck must not be reset just because the callback was called. The trace is
// not cleared between the two calls, so the second check covers both of them.
TEST_F(ResetTest, IdleEngineIsLeftAlone) {
    AddEngines();
    EXPECT_EQ(table->DxgkDdiResetFromTimeout(Ctx()), STATUS_SUCCESS);
    EXPECT_TRUE(Writes().empty());
    table->DxgkDdiResetDevice(Ctx());
    // The mode set goes to the video BIOS, which does not serve it: nothing
    // reaches the chip.
    EXPECT_TRUE(Writes().empty());
}

TEST_F(ResetTest, HungEngineIsReset) {
    struct Case {
        const char* what;
        bool device;  // DxgkDdiResetDevice, else DxgkDdiResetFromTimeout
    };
    for (const Case c : {Case{"timeout", false}, Case{"device", true}}) {
        AddEngines();
        eng->SetStuck(true);
        // The counter is read before the call and compared with greater-than, so resets counted in
        // an earlier round do not matter.
        const uint64_t resets = eng->Stats().engine_resets;
        // DxgkDdiResetDevice returns no status, so for that row the outcome can be read only from
        // the chip model.
        if (c.device) {
            table->DxgkDdiResetDevice(Ctx());
        } else {
            EXPECT_EQ(table->DxgkDdiResetFromTimeout(Ctx()), STATUS_SUCCESS);
        }
        EXPECT_TRUE(WroteSequencer(kSeqEngineReset)) << c.what;
        EXPECT_FALSE(eng->Stuck()) << c.what;
        EXPECT_GT(eng->Stats().engine_resets, resets) << c.what;
    }
}

TEST_F(ResetTest, EngineThatStaysHungIsNotReportedAsReset) {
    struct Case {
        const char* what;
        bool device;  // DxgkDdiResetDevice, else DxgkDdiResetFromTimeout
    };
    for (const Case c : {Case{"timeout", false}, Case{"device", true}}) {
        AddEngines();
        // The timeout row runs first, so the log is emptied to keep its messages from satisfying
        // the check in the device row.
        plat::LogClear();
        eng->SetStuck(true, /*survives_reset=*/true);
        if (c.device) {
            table->DxgkDdiResetDevice(Ctx());
            // With no status to return, the failure goes to the log. 0xC00000B5 is
            // STATUS_IO_TIMEOUT, the status the timeout callback returns for the same hang.
            EXPECT_TRUE(plat::LogContains("device reset: the engine did not come back (0xC00000B5)")) << c.what;
        } else {
            EXPECT_EQ(table->DxgkDdiResetFromTimeout(Ctx()), STATUS_IO_TIMEOUT) << c.what;
        }
        // The reset was tried, and nothing was reloaded into the hung engine.
        EXPECT_TRUE(WroteSequencer(kSeqEngineReset)) << c.what;
        EXPECT_TRUE(eng->Stuck()) << c.what;
        // The reset itself writes registers, so Writes() cannot be expected empty here; the trace
        // is searched for table data instead.
        for (const plat::TraceEntry& e : chip->Trace()) {
            EXPECT_FALSE(e.kind == plat::TraceEntry::RegWrite && e.offset == kRegTableData) << c.what;
        }
        // Ends the hang, so that neither the next row nor the teardown starts with a stuck engine.
        eng->SetStuck(false);
    }
}

// Reporting is switched off first, so the 1 afterwards must come from the callback. The whole
// trace has to be empty, not only its writes: the change is made in the adapter's state alone.
TEST_F(ResetTest, RestartFromTimeoutOnlyReportsVerticalSyncsAgain) {
    Hw()->vsync_reporting = 0;
    chip->TraceClear();
    EXPECT_EQ(table->DxgkDdiRestartFromTimeout(Ctx()), STATUS_SUCCESS);
    EXPECT_EQ(Hw()->vsync_reporting, 1u);
    EXPECT_TRUE(chip->Trace().empty());
}

TEST_F(ResetTest, ControlInterruptByTable) {
    struct Case {
        DXGK_INTERRUPT_TYPE type;
        BOOLEAN enable;
        NTSTATUS status;
        uint32_t reporting;
        uint32_t enables;  // the vertical-sync enables of 0x200 afterwards
    };
    // The rows build on each other. Each refused type asks for the opposite of the current
    // setting, disable while reporting is 1 and enable while it is 0, so a refusal that still took
    // effect would show.
    const Case cases[] = {
        {DXGK_INTERRUPT_CRTC_VSYNC, TRUE, STATUS_SUCCESS, 1, kIrqVsyncEnables},
        {DXGK_INTERRUPT_DMA_COMPLETED, FALSE, STATUS_NOT_IMPLEMENTED, 1, kIrqVsyncEnables},
        {DXGK_INTERRUPT_CRTC_VSYNC, FALSE, STATUS_SUCCESS, 0, 0},
        {DXGK_INTERRUPT_DMA_PREEMPTED, TRUE, STATUS_NOT_IMPLEMENTED, 0, 0},
    };
    for (const Case& c : cases) {
        chip->TraceClear();
        EXPECT_EQ(table->DxgkDdiControlInterrupt(Ctx(), c.type, c.enable), c.status) << c.type;
        EXPECT_EQ(Hw()->vsync_reporting, c.reporting) << c.type;
        EXPECT_EQ(chip->Register(0x200) & kIrqVsyncEnables, c.enables) << c.type;
        if (c.status == STATUS_SUCCESS) {
            // The master enable stays set even in the row that turns vertical sync off, since
            // other interrupts depend on it.
            EXPECT_NE(chip->Register(0x200) & kIrqMasterEnable, 0u);
        } else {
            EXPECT_TRUE(Writes().empty()) << c.type;
        }
    }
}

TEST_F(ResetTest, OverlaysAreTurnedOffWithoutLosingInterrupts) {
    AddEngines();
    // Only bit 0 may change: 0x31 has to become 0x30, with the upper bits kept.
    chip->SetRegister(kRegOverlayControl, 0x31);
    // Register 0x200 shows the master enable and the pending vertical sync together, so an
    // interrupt is left pending here to prove that turning the overlay off does not consume it.
    eng->RaiseInterruptStatus(plat::kEngIrqVsync1);
    DXGKARG_CREATEOVERLAY create{0, nullptr};
    ASSERT_EQ(table->DxgkDdiCreateOverlay(Ctx(), &create), STATUS_SUCCESS);
    // The overlay handle is the adapter context itself, which is how DxgkDdiDestroyOverlay finds
    // the adapter with no other argument.
    EXPECT_EQ(create.hOverlay, Ctx());
    EXPECT_EQ(chip->Register(kRegOverlayControl), 0x30u);
    EXPECT_NE(chip->WindowRead(0x200) & kIrqMasterEnable, 0u);
    EXPECT_NE(chip->WindowRead(0x200) & plat::kEngIrqVsync1, 0u);  // still pending
    // Sets the enable bit again, as creating the overlay has already cleared it and destroying it
    // would otherwise have nothing to do.
    chip->SetRegister(kRegOverlayControl, 0x01);
    EXPECT_EQ(table->DxgkDdiDestroyOverlay(create.hOverlay), STATUS_SUCCESS);
    EXPECT_EQ(chip->Register(kRegOverlayControl), 0u);
    EXPECT_EQ(table->DxgkDdiCreateOverlay(Ctx(), nullptr), STATUS_INVALID_PARAMETER);
}

TEST_F(ResetTest, DebugInformationGoesToTheAdapterServices) {
    // The 0xEE filler makes a byte that was never written recognisable.
    std::vector<uint8_t> buffer(kDebugRecordSize, 0xEE);
    DXGKARG_COLLECTDBGINFO a{7, buffer.data(), buffer.size()};
    ASSERT_EQ(table->DxgkDdiCollectDbgInfo(Ctx(), &a), STATUS_SUCCESS);
    // A 16-bit value stored low byte first: 0x51 at offset 32 and 0x5A at 33 give 0x5A51.
    EXPECT_EQ(buffer[32] | buffer[33] << 8, 0x5A51);
    // One byte short of a record is refused outright rather than filled in part. The filler is
    // renewed because the successful call overwrote offset 32.
    a.BufferSize = kDebugRecordSize - 1;
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    EXPECT_EQ(table->DxgkDdiCollectDbgInfo(Ctx(), &a), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(buffer[32], 0xEE);
    a.pBuffer = nullptr;
    // The size is valid again, so only the null pointer can cause this refusal.
    a.BufferSize = kDebugRecordSize;
    EXPECT_EQ(table->DxgkDdiCollectDbgInfo(Ctx(), &a), STATUS_INVALID_PARAMETER);
}

TEST_F(ResetTest, EventTracingAndTheSlotsThatOnlySucceed) {
    table->DxgkDdiControlEtwLogging(TRUE, 0x15, 4);
    // The settings belong to the driver and not to one adapter: neither the callback nor
    // CurrentEtwLogging takes a context.
    EtwLoggingSettings s = CurrentEtwLogging();
    EXPECT_EQ(s.enable, TRUE);
    EXPECT_EQ(s.flags, 0x15u);
    EXPECT_EQ(s.level, 4);
    table->DxgkDdiControlEtwLogging(FALSE, 0, 0);
    EXPECT_EQ(CurrentEtwLogging().enable, FALSE);

    chip->TraceClear();
    // These slots accept null arguments, and some a null handle, so their routines must not read
    // through them. The trace check after the last call covers all seven.
    EXPECT_EQ(table->DxgkDdiRecommendMonitorModes(Ctx(), nullptr), STATUS_SUCCESS);
    EXPECT_EQ(table->DxgkDdiStopCapture(Ctx(), nullptr), STATUS_SUCCESS);
    EXPECT_EQ(table->DxgkDdiCloseAllocation(nullptr, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(table->DxgkDdiUpdateOverlay(Ctx(), nullptr), STATUS_SUCCESS);
    EXPECT_EQ(table->DxgkDdiFlipOverlay(Ctx(), nullptr), STATUS_SUCCESS);
    EXPECT_EQ(table->DxgkDdiCreateContext(nullptr, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(table->DxgkDdiDestroyContext(nullptr), STATUS_SUCCESS);
    EXPECT_TRUE(chip->Trace().empty());
    // These two slots stay empty and are not filled with a routine that only succeeds.
    EXPECT_EQ(table->DxgkDdiLinkDevice, nullptr);
    EXPECT_EQ(table->DxgkDdiSetDisplayPrivateDriverFormat, nullptr);
}

}  // namespace
}  // namespace ddi_test
