// The display routines the DDIs and the control requests call: screen,
// device switch through the video BIOS, connected children and the device
// list, connected-device sensing, gamma, mode register groups, power saving
// and the engine-idle manager, the bandwidth check and the mode reset, and
// the TV entry points.
#include <cstring>
#include <vector>

#include "miniport/bios/chip_clock.h"
#include "miniport/bios/cbios_oem.h"
#include "miniport/bios/mode_registers.h"
#include "miniport/bios/registry_params.h"
#include "miniport/adapter/capabilities.h"
#include "miniport/display/outputs/children.h"
#include "miniport/display/outputs/connected_devices.h"
#include "miniport/display/outputs/device_switch.h"
#include "miniport/display/power/engine_idle.h"
#include "miniport/display/scanout/gamma.h"
#include "miniport/display/scanout/mode_state.h"
#include "miniport/display/outputs/output_settings.h"
#include "miniport/display/power/power_saving.h"
#include "miniport/display/power/screen.h"
#include "miniport/tv/tv_attributes.h"
#include "miniport/tv/tv_devices.h"
#include "miniport/tv/tv_filter.h"
#include "platform/chip/engines.h"
#include "tests/miniport/display/ddis/ddis_fixture.h"

namespace ddi_test {
namespace {

// Calls the routines directly and checks what they leave in the modelled chip's registers, in the
// adapter-wide record behind Hw() and in the per-view context behind Ctx(). Ctx() + 1 serves as
// the second view; a test that changes Hw()->view1 puts the saved pointer back at its end. Table
// rows run in order on one fixture, so a row starts from the state the row before it left, and
// some expected values depend on that. ClockTest builds on the same fixture and adds known default
// clocks.
class RoutinesTest : public DdiTest {
protected:
    void SetUp() override {
        DdiTest::SetUp();
        // The panel is left out on purpose: the device switch must refuse it, and the children
        // query must drop it even when it is marked as connected.
        Hw()->display.supported_devices = kDevCrt | kDevDvi | kDevTv;
    }
};

TEST_F(RoutinesTest, ScreenOffAndOn) {
    DispScreenOff(Ctx());
    EXPECT_EQ(Seq(kSeqClockingMode) & kSeqScreenOff, kSeqScreenOff);
    // The software flag has to follow the sequencer bit in both directions.
    EXPECT_EQ(Hw()->display.screen_off, 1);
    DispScreenOn(Ctx());
    EXPECT_EQ(Seq(kSeqClockingMode) & kSeqScreenOff, 0);
    EXPECT_EQ(Hw()->display.screen_off, 0);
}

TEST_F(RoutinesTest, DeviceSwitchThroughTheVideoBios) {
    struct Case {
        const char* what;
        uint32_t devices;
        uint32_t result;
        uint8_t enable;  // CRTC 0xD7 afterwards
        uint32_t active;
    };
    // The order of the rows matters. The two refused rows expect 0x21 and CRT plus DVI because
    // that is what the first row set: a refused switch must leave the register and the records
    // alone. The last row then shows that a new selection replaces the old one and does not add to
    // it.
    const Case cases[] = {
        {"CRT and DVI", kDevCrt | kDevDvi, 0, 0x21, kDevCrt | kDevDvi},
        {"no device", 0, ERROR_INVALID_FUNCTION, 0x21, kDevCrt | kDevDvi},
        {"a device the board lacks", kDevCrt | kDevPanel, ERROR_INVALID_FUNCTION, 0x21, kDevCrt | kDevDvi},
        {"the TV alone", kDevTv, 0, 0x04, kDevTv},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DispSwitchDevices(Ctx(), c.devices, 0, 0, 0), c.result) << c.what;
        EXPECT_EQ(Crtc(kCrtcOutputEnableLow), c.enable) << c.what;
        EXPECT_EQ(Hw()->display.active_devices, c.active) << c.what;
        EXPECT_EQ(Ctx()->display.active_devices, c.active) << c.what;
        EXPECT_EQ(Hw()->display.iga_output[0].devices, c.active) << c.what;
    }
    // With the capability guard the call is not made and counts as done.
    Ctx()->capability_flags |= kCapNoVbeModeSet;
    chip->TraceClear();
    EXPECT_EQ(DispSwitchDevices(Ctx(), kDevCrt, 0, 0, 0), 0u);
    // Still the value from the TV row, so the hardware was not switched, while active_devices
    // below already names the CRT. With the guard set, only the record moves.
    EXPECT_EQ(Crtc(kCrtcOutputEnableLow), 0x04);
    EXPECT_EQ(Hw()->display.active_devices, kDevCrt);
    EXPECT_EQ(DispSwitchDevices(nullptr, kDevCrt, 0, 0, 0), ERROR_INVALID_PARAMETER);
}

TEST_F(RoutinesTest, ScaledDevicesFollowTheOutputSettings) {
    // Scaling is requested for both devices, so the CRT's absence from scaled_devices is the
    // routine's decision and not a result of the setting.
    Hw()->display.scaling_devices = kDevDvi | kDevCrt;
    Ctx()->display.active_devices = kDevCrt | kDevDvi;
    DispUpdateIgaOutputSettings(Ctx());
    EXPECT_EQ(Hw()->display.iga_output[0].devices, kDevCrt | kDevDvi);
    EXPECT_EQ(Hw()->display.iga_output[0].scaled_devices, kDevDvi);  // a CRT is not scaled
    EXPECT_EQ(Hw()->display.iga_output[1].devices, 0u);
}

// Owns the buffers of one request packet. The packet points into this object, so a copy would
// still refer to the original's buffers, and the object must outlive the call that uses the
// packet.
class PacketQuery {
public:
    // The output vector gets one word more than the packet reports, filled with a marker. For 16
    // bytes that is 16 / 4 + 1 = 5 words, and for 3 bytes it is 1, so a write past the reported
    // length can be seen without leaving the vector.
    PacketQuery(uint32_t view, uint32_t length_word, uint32_t output_bytes)
        : in_{176, view, length_word}, out_(output_bytes / 4 + 1, 0xEEEEEEEE) {
        status_ = VIDEO_STATUS_BLOCK{};
        packet_ = VIDEO_REQUEST_PACKET{0, &status_, in_, sizeof(in_), out_.data(), output_bytes};
    }
    VIDEO_REQUEST_PACKET* packet() { return &packet_; }
    const std::vector<uint32_t>& out() const { return out_; }

private:
    uint32_t in_[3];
    std::vector<uint32_t> out_;
    VIDEO_STATUS_BLOCK status_;
    VIDEO_REQUEST_PACKET packet_;
};

TEST_F(RoutinesTest, ConnectedChildrenOfAView) {
    Hw()->connected_devices = kDevCrt | kDevDvi | kDevPanel;  // the panel is not on this board
    AdapterContext* const second = Ctx() + 1;
    AdapterContext* const saved_view1 = Hw()->view1;
    // Gives the second view a different set from the connected one, so the rows can tell which
    // source an answer came from.
    second->display.active_devices = kDevDvi;
    struct Case {
        const char* what;
        bool two_views;
        uint32_t view, length_word, output_bytes;
        std::vector<uint32_t> want;  // count, then uids
    };
    // With no view1, asking for view 1 yields only the second context's active devices, here the
    // DVI; with view1 set it yields the connected children, as for view 0. A short output lowers
    // the count as well: 8 bytes hold the count and one uid, so the answer is 1 and not 2.
    const Case cases[] = {
        {"this view", false, 0, 0, 16, {2, kChildUidCrt, kChildUidDvi}},
        {"this view, count only", false, 0, 4, 4, {2}},
        {"the other view", false, 1, 0, 16, {1, kChildUidDvi}},
        {"the other view, count only", false, 1, 4, 4, {1}},
        {"output holds one uid", false, 0, 0, 8, {1, kChildUidCrt}},
        {"two views: the other view too", true, 1, 0, 16, {2, kChildUidCrt, kChildUidDvi}},
    };
    for (const Case& c : cases) {
        Hw()->view1 = c.two_views ? second : nullptr;
        PacketQuery q(c.view, c.length_word, c.output_bytes);
        ASSERT_EQ(DispQueryConnectedChildren(Ctx(), q.packet()), STATUS_SUCCESS) << c.what;
        for (size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(q.out()[i], c.want[i]) << c.what << " " << i;
        }
        // The word after the answer must keep its marker. In the 8-byte row the answer fills words
        // 0 and 1, and word 2 is the spare one.
        EXPECT_EQ(q.out()[c.want.size()], 0xEEEEEEEEu) << c.what;  // nothing past the answer
    }
    Hw()->view1 = saved_view1;
    // Three bytes cannot hold even the count.
    PacketQuery short_output(0, 0, 3);
    EXPECT_EQ(DispQueryConnectedChildren(Ctx(), short_output.packet()), STATUS_INVALID_PARAMETER);
    PacketQuery q(0, 0, 16);
    // The input is three 32-bit words, 12 bytes, so 8 leaves out the last one.
    q.packet()->InputBufferLength = 8;
    EXPECT_EQ(DispQueryConnectedChildren(Ctx(), q.packet()), STATUS_INVALID_PARAMETER);
    q.packet()->InputBuffer = nullptr;
    EXPECT_EQ(DispQueryConnectedChildren(Ctx(), q.packet()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(DispQueryConnectedChildren(Ctx(), nullptr), STATUS_INVALID_PARAMETER);
}

TEST_F(RoutinesTest, DeviceList) {
    struct Case {
        uint32_t kind, length;
        NTSTATUS status;
        std::vector<uint32_t> want;  // count, then entries
    };
    // The length includes the count word, although count and entries are passed through separate
    // pointers: 12 bytes mean the count and two entries. A length of 8 cuts the list to one entry
    // and the count with it, while exactly 4 returns the full count and no entries. Below 4 the
    // call fails.
    const Case cases[] = {
        {1, 4, STATUS_SUCCESS, {2}},
        {1, 12, STATUS_SUCCESS, {2, 0, 1}},
        {1, 8, STATUS_SUCCESS, {1, 0}},
        {2, 4, STATUS_SUCCESS, {3}},
        {2, 16, STATUS_SUCCESS, {3, kChildUidCrt, kChildUidTv, kChildUidDvi}},
        {5, 12, STATUS_SUCCESS, {2, kChildUidCrt, kChildUidTv}},
        {1, 3, STATUS_INVALID_PARAMETER, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> out(8, 0xEEEEEEEE);
        EXPECT_EQ(DispQueryDeviceList(Ctx(), &out[0], c.kind, &out[1], c.length), c.status) << c.kind << " " << c.length;
        for (size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(out[i], c.want[i]) << c.kind << " " << c.length;
        }
        // For the failing row want is empty, so this looks at word 0 and shows that the count was
        // not written either.
        EXPECT_EQ(out[c.want.size() ? c.want.size() : 0], 0xEEEEEEEEu) << c.kind << " " << c.length;
    }
    uint32_t count = 0;
    EXPECT_EQ(DispQueryDeviceList(nullptr, &count, 1, nullptr, 4), STATUS_INVALID_PARAMETER);
}

TEST_F(RoutinesTest, ConnectedDevicesAreSensedAgain) {
    I2c()->ConnectDisplay(plat::kI2cBusCrt, nivra_test::TestEdid(1));
    // The DVI is removed before the first pass so that its later return shows up as a change. The
    // whole mask is compared, so the TV, though supported, must not be reported as connected.
    I2c()->DisconnectDisplay(plat::kI2cBusDvi);
    DispUpdateConnectedDevices(Ctx());
    EXPECT_EQ(Hw()->connected_devices, kDevCrt);
    I2c()->ConnectDisplay(plat::kI2cBusDvi, nivra_test::TestEdid(2, true));
    // The second call has to sense the outputs anew; keeping the first result would miss the DVI.
    DispUpdateConnectedDevices(Ctx());
    EXPECT_EQ(Hw()->connected_devices, kDevCrt | kDevDvi);
}

TEST_F(RoutinesTest, GammaRampIsLoadedWhileOn) {
    // Starts at a value that is no valid state, so the 0 read back must have been written by the
    // call.
    uint32_t state = 7;
    ASSERT_EQ(DispGetGammaState(Ctx(), &state), 0u);
    EXPECT_EQ(state, 0u);
    uint8_t* ramp = DispGammaTable(Ctx());
    ASSERT_NE(ramp, nullptr);
    EXPECT_EQ(ramp[5], 5);                       // identity until changed
    // The table holds one full run of entries per colour, so green entry 9 lies kGammaEntries
    // after red entry 9. The pointer gives direct access to the stored ramp, and setting state 1
    // below loads it into the DAC.
    ramp[kGammaEntries + 9] = 0x80;              // green of entry 9
    ASSERT_EQ(DispSetGammaState(Ctx(), 1), 0u);
    EXPECT_EQ(Seq(kSeqGammaControl) & kSeqGammaEnable, kSeqGammaEnable);
    uint8_t rgb[3] = {};
    // Only the green value differs from the identity ramp; red and blue still being 9 shows that
    // the colour runs are not mixed up.
    chip->DacEntry(9, rgb);
    EXPECT_EQ(rgb[0], 9);
    EXPECT_EQ(rgb[1], 0x80);
    EXPECT_EQ(rgb[2], 9);
    ASSERT_EQ(DispGetGammaState(Ctx(), &state), 0u);
    EXPECT_EQ(state, 1u);
    ASSERT_EQ(DispSetGammaState(Ctx(), 0), 0u);
    EXPECT_EQ(Seq(kSeqGammaControl) & kSeqGammaEnable, 0);
    // 0 and 1 are the states that exist; 2 is refused with an error code.
    EXPECT_EQ(DispSetGammaState(Ctx(), 2), 87u);
    EXPECT_EQ(DispGetGammaState(Ctx(), nullptr), 87u);
}

TEST_F(RoutinesTest, ModeRegisterGroupsByController) {
    struct Case {
        uint32_t group, value;
        bool both;
        uint32_t controller;
        BOOLEAN ok;
    };
    // The refused rows probe the limits: 0x40 is too wide for group 0, which takes 0x2A and 0x15,
    // 2 is too wide for group 2, which takes 1, and 4 and 0xFFFFFFFF are not valid groups. The
    // last row goes through the call that sets both controllers, so that path checks the group
    // too.
    const Case cases[] = {
        {0, 0x2A, false, 0, TRUE}, {0, 0x15, false, 1, TRUE}, {1, 0xC3, true, 0, TRUE},
        {2, 1, false, 0, TRUE},    {3, 1, true, 1, TRUE},     {0, 0x40, false, 0, FALSE},
        {2, 2, false, 0, FALSE},   {4, 0, false, 0, FALSE},   {0xFFFFFFFF, 0, true, 0, FALSE},
    };
    for (const Case& c : cases) {
        Ctx()->display.controller = c.controller;
        chip->SetVga(plat::VgaFile::Sequencer, 0x16, 0x80);  // the gamma bit beside group 0 stays
        // An invalid group number borrows group 0's entry, so the snapshot below never indexes
        // past the table.
        const ModeRegisterGroup& g = kModeRegisterGroups[c.group < kModeRegisterGroupCount ? c.group : 0];
        uint8_t before[2];
        for (uint32_t ctl = 0; ctl < 2; ++ctl) before[ctl] = g.crtc ? Crtc(g.index[ctl]) : Seq(g.index[ctl]);
        // Cleared after the snapshot and right before the call, so Writes() holds only what the
        // call itself wrote.
        chip->TraceClear();
        const BOOLEAN ok = c.both ? HwSetModeRegisterGroupBoth(Ctx(), c.group, c.value)
                                  : HwSetModeRegisterGroup(Ctx(), c.group, c.value);
        EXPECT_EQ(ok, c.ok) << c.group << " " << c.value;
        if (!ok) {
            // A refused value or group must be caught before the first register access that
            // writes; a partial update is not allowed.
            EXPECT_TRUE(Writes().empty());
            continue;
        }
        for (uint32_t ctl = 0; ctl < 2; ++ctl) {
            // Without the both call only the selected controller is set, so the other one has no
            // new value to compare.
            if (!c.both && ctl != c.controller) continue;
            // The getter reads the controller named in the context, so it is switched for each
            // half of the check.
            Ctx()->display.controller = ctl;
            uint32_t v = 0;
            ASSERT_EQ(HwGetModeRegisterGroup(Ctx(), c.group, &v), TRUE);
            EXPECT_EQ(v, c.value) << c.group << " controller " << ctl;
            // Read from the chip directly, since the getter returns only the group's own value.
            // The bits outside the mask belong to other settings in the same register and must
            // match the snapshot.
            const uint8_t reg = g.crtc ? Crtc(g.index[ctl]) : Seq(g.index[ctl]);
            EXPECT_EQ(reg & ~g.mask & 0xFF, before[ctl] & ~g.mask & 0xFF) << c.group;  // the rest stays
        }
    }
    uint32_t v = 0;
    EXPECT_EQ(HwGetModeRegisterGroup(Ctx(), 4, &v), FALSE);
    EXPECT_EQ(HwGetModeRegisterGroup(nullptr, 0, &v), FALSE);
}

class ClockTest : public RoutinesTest {
protected:
    void SetUp() override {
        RoutinesTest::SetUp();
        // Known defaults make the lowered clocks easy to tell apart: half of 200 is 100 for the
        // engine, and half of 300 is 150 for the memory.
        Hw()->default_engine_clock = 200;
        Hw()->default_memory_clock = 300;
    }
    // Reads the clock back through the chip routine, so the tests check what was programmed and
    // not a stored wish.
    uint32_t Clock(uint32_t type) {
        uint32_t v = 0;
        EXPECT_EQ(ChipGetClock(Ctx(), type, &v), 0u);
        return v;
    }
};

TEST_F(ClockTest, PowerSavingSelections) {
    struct Case {
        const char* what;
        uint32_t selection, flags;
        uint8_t on_battery;
        uint32_t engine, memory, applied;
    };
    // A selection takes effect on battery, or on AC when kPowerSaveAlways is set. Since the clocks
    // carry over between rows, the AC row also proves that 100 and 150 go back up to 200 and 300,
    // and the last row that choosing none undoes a saving even with the other conditions met.
    const Case cases[] = {
        {"engine, on battery", kPowerSaveEngine, 0, 1, 100, 300, kPowerSaveEngine},
        {"engine and memory, on battery", kPowerSaveEngineMemory, 0, 1, 100, 150, kPowerSaveEngineMemory},
        {"engine and memory, on AC", kPowerSaveEngineMemory, 0, 0, 200, 300, kPowerSaveNone},
        {"engine, on AC, always", kPowerSaveEngine, kPowerSaveAlways, 0, 100, 300, kPowerSaveEngine},
        {"none", kPowerSaveNone, kPowerSaveAlways, 1, 200, 300, kPowerSaveNone},
    };
    for (const Case& c : cases) {
        Hw()->display.power_save_selection = c.selection;
        Hw()->display.power_save_flags = c.flags;
        Hw()->power_state.on_battery = c.on_battery;
        DispApplyPowerSaving(Ctx());
        EXPECT_EQ(Clock(kClockEngine), c.engine) << c.what;
        EXPECT_EQ(Clock(kClockMemory), c.memory) << c.what;
        EXPECT_EQ(Hw()->display.power_saving_applied, c.applied) << c.what;
    }
}

TEST_F(ClockTest, EngineIdleManagerLowersAndRestoresTheEngineClock) {
    plat::ChipAddEngines(chip);
    plat::ChipEngines* eng = plat::ChipEnginesOf(chip);
    ASSERT_NE(eng, nullptr);
    // Sets a known starting clock, so that the lowered value of 100 below is half of it.
    ASSERT_EQ(ChipSetClock(Ctx(), kClockEngine, 200), 0u);
    // Starts at 1, so this makes kEngineIdleSamples - 1 calls, which must all leave the clock
    // alone. The call after the loop is the one that completes the run of idle samples and lowers
    // it.
    for (uint32_t i = 1; i < kEngineIdleSamples; ++i) {
        DispEngineIdlePowerManager(Ctx());
        EXPECT_EQ(Clock(kClockEngine), 200u) << i;
    }
    DispEngineIdlePowerManager(Ctx());
    EXPECT_EQ(Clock(kClockEngine), 100u);
    EXPECT_EQ(Hw()->display.engine_idle_low, 1);
    eng->SetStuck(true);  // busy
    // One busy sample is enough to restore the full clock, and it clears the count, so a new
    // lowering needs a full run of idle samples again.
    DispEngineIdlePowerManager(Ctx());
    EXPECT_EQ(Clock(kClockEngine), 200u);
    EXPECT_EQ(Hw()->display.engine_idle_count, 0u);
    eng->SetStuck(false);
}

TEST_F(RoutinesTest, BandwidthOfTheCurrentModes) {
    AdapterContext* second = Ctx() + 1;
    AdapterContext* const saved_view1 = Hw()->view1;
    Hw()->view1 = second;  // two views share the adapter
    // Ties the DVI to the second view, so a device mask with the DVI in it brings in the second
    // mode record.
    second->display.active_devices = kDevDvi;
    Hw()->display.iga_mode[0] = IgaModeRecord{1, 1024, 768, 32, 60};   // 188,743,680 bytes/s
    Hw()->display.iga_mode[1] = IgaModeRecord{2, 1920, 1080, 32, 60};  // 497,664,000 bytes/s
    struct Case {
        const char* what;
        uint32_t clock, devices, fits;
    };
    // The two modes need 188,743,680 + 497,664,000 = 686,407,680 bytes/s together. That is over
    // the limit at clock 100 but fits at 200, and the second mode alone already exceeds the limit
    // at 100. No device counts as not fitting however fast the memory is, while an unknown clock
    // counts as fitting.
    const Case cases[] = {
        {"first controller only", 100, kDevCrt, 1},           // limit 400,000,000
        {"both controllers", 100, kDevCrt | kDevDvi, 0},
        {"both controllers, faster memory", 200, kDevCrt | kDevDvi, 1},
        {"second controller only", 100, kDevDvi, 0},
        {"no device", 200, 0, 0},
        {"clock unknown", 0, kDevCrt | kDevDvi, 1},
    };
    for (const Case& c : cases) {
        Hw()->current_memory_clock = c.clock;
        // Both clock fields are set so that the row's value is the only one available; the last
        // row needs both at 0 for the clock to be unknown.
        Hw()->memory_clock = 0;
        EXPECT_EQ(HwCheckCurrentModes(Ctx(), c.devices), c.fits) << c.what;
    }
    // Marked valid in both views beforehand, so the reset through the first context can be seen to
    // clear the second as well.
    Ctx()->display.mode_valid = 1;
    second->display.mode_valid = 1;
    HwResetIgaModeState(Ctx());
    EXPECT_EQ(Ctx()->display.mode_valid, 0);
    EXPECT_EQ(second->display.mode_valid, 0);
    EXPECT_EQ(Hw()->display.iga_mode[0].mode, 0u);
    EXPECT_EQ(Hw()->display.iga_mode[1].mode, 0u);
    EXPECT_EQ(HwCheckCurrentModes(Ctx(), kDevCrt | kDevDvi), 1u);  // no mode left to show
    Hw()->view1 = saved_view1;
}

TEST_F(RoutinesTest, TvAttributes) {
    uint32_t v = 0;
    // The stored attributes (the colour ones come from the chip: tests/miniport/tv).
    ASSERT_EQ(TvGetAttribute(Ctx(), 0, kTvSharpness, kTvAttributeCurrent, &v), 0u);
    EXPECT_EQ(v, kTvAttributeInfo[kTvSharpness].default_value);
    ASSERT_EQ(TvGetAttribute(Ctx(), 1, kTvFlickerFilter, kTvAttributeRange, &v), 0u);
    // The range is packed in one word, with the minimum in the low half and the maximum in the
    // high half: 0 to 3 gives 0x00030000.
    EXPECT_EQ(v, 0u | 3u << 16);
    EXPECT_EQ(TvStoreAttribute(Ctx(), kTvSharpness, 7), 0u);
    EXPECT_EQ(TvStoreAttribute(Ctx(), kTvSharpness, 9), 87u);
    // Still 7: the refused 9 did not replace the value stored before it.
    ASSERT_EQ(TvGetAttribute(Ctx(), 0, kTvSharpness, kTvAttributeCurrent, &v), 0u);
    EXPECT_EQ(v, 7u);
    ASSERT_EQ(TvGetAttribute(Ctx(), 0, kTvSharpness, kTvAttributeDefault, &v), 0u);
    // The default stays 4 although 7 is now the current value, so the two are kept apart.
    EXPECT_EQ(v, 4u);
    // Without an encoder in the ROM record the chip has no colour range.
    EXPECT_EQ(TvGetAttribute(Ctx(), 0, kTvContrast, kTvAttributeRange, &v), 87u);
    // The remaining calls each break one argument: an attribute number past the last, an unknown
    // kind of query, a second argument of 2 where 0 and 1 are accepted, and no place for the
    // result.
    EXPECT_EQ(TvGetAttribute(Ctx(), 0, kTvAttributeCount, kTvAttributeCurrent, &v), 87u);
    EXPECT_EQ(TvGetAttribute(Ctx(), 0, kTvHue, 3, &v), 87u);
    EXPECT_EQ(TvGetAttribute(Ctx(), 2, kTvHue, 0, &v), 87u);
    EXPECT_EQ(TvGetAttribute(Ctx(), 0, kTvHue, 0, nullptr), 87u);
    EXPECT_EQ(TvApplyAttributes(Ctx()), 0u);
    EXPECT_EQ(TvApplyAttributes(nullptr), 87u);
}

TEST_F(RoutinesTest, TvFilterSwitchesLiveInTheRegistry) {
    const TvFilterInput write{kTvFilterWrite, kTvFilterDotCrawl, 1};
    ASSERT_EQ(TvFilterRequest(Ctx(), &write, sizeof(write), nullptr, 0), TRUE);
    // The fallback of 9 differs from the written 1, so a value that never reached the registry
    // would show.
    EXPECT_EQ(ReadRegistryDword(Ctx(), u"TVDotCrawlStatus", 9), 1u);
    uint32_t out = 7;
    const TvFilterInput read{kTvFilterRead, kTvFilterDotCrawl, 0};
    ASSERT_EQ(TvFilterRequest(Ctx(), &read, sizeof(read), &out, sizeof(out)), TRUE);
    EXPECT_EQ(out, 1u);
    const TvFilterInput luma{kTvFilterRead, kTvFilterLuma, 0};
    // out still holds 1 from the read before, so the 0 must come from this call: a switch with no
    // registry value reads as 0 and is not an error.
    ASSERT_EQ(TvFilterRequest(Ctx(), &luma, sizeof(luma), &out, sizeof(out)), TRUE);
    EXPECT_EQ(out, 0u);  // never written
    const TvFilterInput unknown{kTvFilterRead, kTvFilterCount, 0};
    EXPECT_EQ(TvFilterRequest(Ctx(), &unknown, sizeof(unknown), &out, sizeof(out)), FALSE);
    const TvFilterInput bad_op{5, kTvFilterLuma, 0};
    EXPECT_EQ(TvFilterRequest(Ctx(), &bad_op, sizeof(bad_op), &out, sizeof(out)), FALSE);
    // Both buffers are checked for size: an input one byte short is refused, and so is an output
    // of 3 bytes, which cannot hold the 32-bit result.
    EXPECT_EQ(TvFilterRequest(Ctx(), &read, sizeof(read) - 1, &out, sizeof(out)), FALSE);
    EXPECT_EQ(TvFilterRequest(Ctx(), &read, sizeof(read), &out, 3), FALSE);
    EXPECT_EQ(TvFilterRequest(Ctx(), nullptr, 12, &out, 4), FALSE);

    const uint32_t params[3] = {1, 2, 3};
    EXPECT_EQ(TvSetAdaptiveFlickerFilter(Ctx(), params, sizeof(params)), 0u);
    // Checking the last of the three words shows that the whole block was taken over. It is 12
    // bytes long, and the 11 passed next are refused.
    EXPECT_EQ(Hw()->display.tv_flicker_params[2], 3u);
    EXPECT_EQ(TvSetAdaptiveFlickerFilter(Ctx(), params, 11), 87u);
}

TEST_F(RoutinesTest, TvDevicesAndHdtvSubmode) {
    EXPECT_EQ(TvQuerySupportedDevices(Ctx()), kDevCrt | kDevDvi | kDevTv);
    WriteRegistryDword(Ctx(), u"TV_HDTVAlwaysOn", 1);
    // The registry value is picked up on the next query, without any new set-up, and adds the HDTV
    // bit to the board's own devices.
    EXPECT_EQ(TvQuerySupportedDevices(Ctx()), kDevCrt | kDevDvi | kDevTv | kDevHdtv);
    // Each step takes 2 pixels off the width, so 32 steps give 1920 - 64 = 1856. The height
    // shrinks in the same 16:9 proportion, 64 * 9 / 16 = 36 lines, which gives 1044.
    Hw()->display.hdtv_submode = 32;
    TvInitHdtvSubmode(Ctx());
    EXPECT_EQ(Hw()->display.hdtv_width, 1920u - 64);
    EXPECT_EQ(Hw()->display.hdtv_height, 1080u - 36);
    Hw()->display.hdtv_submode = 500;  // steps past 64 count as 64
    TvInitHdtvSubmode(Ctx());
    // With 500 held to 64 steps the loss is 64 * 2 = 128, leaving 1792; without the cap, 1000
    // pixels would be taken off.
    EXPECT_EQ(Hw()->display.hdtv_width, 1920u - 128);
}

}  // namespace
}  // namespace ddi_test
