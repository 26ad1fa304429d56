// The display requests: registry values written only when they change
// (HDTV submode, refresh-rate override, power-saving selection, screen
// position, TV enhancement), active devices in and out, hot-key registers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "miniport/core/hw_access.h"
#include "miniport/display/scanout/display_configuration.h"
#include "miniport/display/power/power_saving.h"
#include "nivra/control_codes.h"
#include "platform/base/registry.h"
#include "tests/miniport/control/requests/control_fixture.h"

namespace {

using namespace nivra;
using nivra_test::ControlTest;
using nivra_test::DwordAt;

// The only key outside the adapter's own that these tests look at: "ForceRefreshRate" is read
// here, while the other values are read under kDxgkAdapterRegistryKey.
const char kDirectDraw[] = "\\Registry\\Machine\\Software\\Microsoft\\DirectDraw";

// Each test sends control codes through Request and then compares up to three traces of the same
// request: the status, the output dwords, and what was left in Hw(), the registry or the sequencer
// registers. A request that must change nothing is repeated or sent with a different value, and
// then the write count or the kept state is compared.
class DisplayRequestsTest : public ControlTest {
protected:
    // The order matters. The base SetUp comes first because the next line already uses Hw(), and
    // the change log is cleared last so that creating the DirectDraw key is not counted. The
    // refresh-rate test compares the size of the whole log and would fail with an extra entry.
    void SetUp() override {
        ControlTest::SetUp();
        Hw()->display.supported_devices = kDevCrt | kDevPanel | kDevTv | kDetectedHdtv;
        plat::RegCreateKey(kDirectDraw);
        plat::RegClearChangeLog();
    }
    // Answers 0xFFFFFFFF when the value is absent or shorter than four bytes. A missing value
    // therefore fails a comparison with 0 instead of passing as a stored zero.
    uint32_t AdapterValue(const char* name) {
        auto v = plat::RegGetValue(kDxgkAdapterRegistryKey, name);
        uint32_t x = 0xFFFFFFFF;
        if (v && v->data.size() >= 4) std::memcpy(&x, v->data.data(), 4);
        return x;
    }
};

// "HDTVSubmode" holds the step's submode size of the HDTV code (720p:
// 1280x720, 1200x672, 1104x624 for steps 0, 16 and 32 up).
TEST_F(DisplayRequestsTest, HdtvSubmodeIsWrittenOnlyWhenTheStepChanges) {
    Hw()->tv.hdtv_code = 32;
    std::vector<uint8_t> out;
    // The rows run in order and build on each other. The stored numbers fit (request - 256) / 16:
    // 768 gives 32, 1280 gives 64 and 256 gives 0. The write count is cumulative, so the repeated
    // 768 and 256 leave it where it was: five requests, three writes.
    struct Step {
        uint32_t request;
        uint32_t stored;
        size_t writes;  // "HDTVSubmode" writes so far
    } steps[] = {{768, 32, 1}, {768, 32, 1}, {1280, 64, 2}, {256, 0, 3}, {256, 0, 3}};
    for (const Step& s : steps) {
        ASSERT_EQ(Request(kCtlSetHdtvSubmode, {7, s.request}, 8, 4, &out).status, NO_ERROR);
        // The repeats must still answer the current submode; only the registry write is skipped.
        EXPECT_EQ(Hw()->display.hdtv_submode, s.stored);
        EXPECT_EQ(DwordAt(out, 0), s.stored);
        EXPECT_EQ(Writes("HDTVSubmode"), s.writes) << s.request;
    }
    // The last row left submode 0, whose size is 1280x720. The width is in the upper 16 bits of
    // the value and the height in the lower 16.
    EXPECT_EQ(AdapterValue("HDTVSubmode"), (1280u << 16) | 720u);
    // The first input dword is kept as it was sent, separately from the submode derived from the
    // second.
    EXPECT_EQ(Hw()->control.hdtv.request, 7u);
    // From the scaler the output reads 0.
    Hw()->control.hdtv.source = 1;
    // 1024 gives (1024 - 256) / 16 = 48, which falls in the range from 32 up, hence 1104x624. The
    // registry value is still written; only the answer becomes 0.
    ASSERT_EQ(Request(kCtlSetHdtvSubmode, {7, 1024}, 8, 4, &out).status, NO_ERROR);
    EXPECT_EQ(DwordAt(out, 0), 0u);
    EXPECT_EQ(AdapterValue("HDTVSubmode"), (1104u << 16) | 624u);
    // So it does on a chip whose HDTV output always shows the scaler.
    Hw()->control.hdtv.source = 0;
    Ctx()->chip_features.hdtv_always_scaled = 1;
    // The source is back at 0, so the zero answer comes from the chip feature alone. The submode
    // itself still moves to 32.
    ASSERT_EQ(Request(kCtlSetHdtvSubmode, {7, 768}, 8, 4, &out).status, NO_ERROR);
    EXPECT_EQ(DwordAt(out, 0), 0u);
    EXPECT_EQ(Hw()->display.hdtv_submode, 32u);
}

TEST_F(DisplayRequestsTest, RefreshOverrideWritesItsValuesOnChange) {
    HwState* hw = Hw();
    hw->control.refresh_override_supported = 1;
    // 75 is the rate that mode 1 has to pick up below, where the request's own value is 0.
    hw->display.iga_mode[0].refresh = 75;
    std::vector<uint8_t> out;
    // Mode 0 clears the override and "ForceRefreshRate".
    ASSERT_EQ(Request(kCtlSetRefreshOverride, {0x8000, 99}, 8, 0).status, NO_ERROR);
    // The request carried 0x8000 and 99, yet the status and the value are both stored as 0: bit 15
    // is not kept as part of the mode, and the rate sent with mode 0 is dropped. The fallback
    // 0xFFFF makes a missing value fail.
    EXPECT_EQ(plat::RegGetDword(kDirectDraw, "ForceRefreshRate").value_or(0xFFFF), 0u);
    EXPECT_EQ(AdapterValue("RRateOverRideStatus"), 0u);
    EXPECT_EQ(AdapterValue("RRateOverRideValue"), 0u);
    EXPECT_EQ(Writes("ForceRefreshRate"), 1u);
    EXPECT_EQ(Writes("RRateOverRideStatus"), 1u);
    EXPECT_EQ(Writes("RRateOverRideValue"), 1u);
    // The same again writes nothing.
    ASSERT_EQ(Request(kCtlSetRefreshOverride, {0, 0}, 8, 0).status, NO_ERROR);
    // Counts entries for any name, so it also catches a write to a value this test does not list.
    // The three are those of the first request.
    EXPECT_EQ(plat::RegChangeLogCopy().size(), 3u);

    // The first two columns are sent, the last three are expected in the registry afterwards.
    struct Case {
        uint32_t mode, value;
        uint32_t force, status, stored;
    } cases[] = {
        {1, 0, 75, 1, 75},   // the current refresh rate
        {4, 120, 75, 4, 120},  // the value given; "ForceRefreshRate" stays
        {3, 50, 75, 0, 0},   // an unknown mode: value 0
    };
    // The order of the cases matters: the 75 expected in "ForceRefreshRate" for modes 4 and 3 is
    // what mode 1 wrote, since neither of them touches it.
    for (const Case& c : cases) {
        ASSERT_EQ(Request(kCtlSetRefreshOverride, {c.mode, c.value}, 8, 0).status, NO_ERROR) << c.mode;
        EXPECT_EQ(plat::RegGetDword(kDirectDraw, "ForceRefreshRate").value_or(0xFFFF), c.force) << c.mode;
        EXPECT_EQ(AdapterValue("RRateOverRideStatus"), c.status) << c.mode;
        EXPECT_EQ(AdapterValue("RRateOverRideValue"), c.stored) << c.mode;
    }
    ASSERT_EQ(Request(kCtlRefreshOverride, {}, 0, 8, &out).status, NO_ERROR);
    // The last case, the unknown mode, left status 0, so the answer is 0 while overrides are
    // supported.
    EXPECT_EQ(DwordAt(out, 0), 0u);
    hw->control.refresh_override_supported = 0;
    ASSERT_EQ(Request(kCtlRefreshOverride, {}, 0, 8, &out).status, NO_ERROR);
    // Nothing but the support flag changed since the previous query, so 0x10000 in the first dword
    // reports the missing support.
    EXPECT_EQ(DwordAt(out, 0), 0x10000u);
}

TEST_F(DisplayRequestsTest, PowerSaveSelectionIsWrittenOnChange) {
    Ctx()->capability_flags |= kPowerSaveAlways;
    ASSERT_EQ(Request(kCtlPowerSaveSelection, {1}, 4, 0).status, NO_ERROR);
    EXPECT_EQ(Hw()->display.power_save_selection, 1u);
    EXPECT_EQ(AdapterValue("PowerSaveSelection"), 1u);
    ASSERT_EQ(Request(kCtlPowerSaveSelection, {1}, 4, 0).status, NO_ERROR);
    // Two accepted requests, one write: the repeated 1 is compared with the current selection and
    // not stored again.
    EXPECT_EQ(Writes("PowerSaveSelection"), 1u);
    ASSERT_EQ(Request(kCtlPowerSaveSelection, {2}, 4, 0).status, NO_ERROR);
    EXPECT_EQ(Writes("PowerSaveSelection"), 2u);
    EXPECT_EQ(Request(kCtlPowerSaveSelection, {9}, 4, 0).status, ERROR_INVALID_PARAMETER);
    // The value 1 was accepted before, so the three-byte length is what is refused here, with a
    // different error than the out-of-range 9 gets.
    EXPECT_EQ(Request(kCtlPowerSaveSelection, {1}, 3, 0).status, ERROR_INSUFFICIENT_BUFFER);
    // Refused while the screen is off.
    Hw()->display.screen_off = 1;
    EXPECT_EQ(Request(kCtlPowerSaveSelection, {0}, 4, 0).status, ERROR_INVALID_FUNCTION);
    // The refused request asked for 0 while 2 was selected, so a selection stored before the
    // screen check would show here.
    EXPECT_EQ(Hw()->display.power_save_selection, 2u);
}

TEST_F(DisplayRequestsTest, ScreenPositionAndTvEnhancementOnChange) {
    // The size of the current mode becomes part of the value's name, "ScreenPosition1_800x600", so
    // each resolution has a position of its own.
    Hw()->display.iga_mode[0] = {1, 800, 600, 32, 60};
    ASSERT_EQ(Request(kCtlSetScreenPosition, {0x1, 12}, 8, 0).status, NO_ERROR);
    EXPECT_EQ(Writes("ScreenPosition1_800x600"), 1u);
    ASSERT_EQ(Request(kCtlSetScreenPosition, {0x1, 12}, 8, 0).status, NO_ERROR);
    EXPECT_EQ(Writes("ScreenPosition1_800x600"), 1u);
    ASSERT_EQ(Request(kCtlSetScreenPosition, {0x1, 13}, 8, 0).status, NO_ERROR);
    // 12 was written once and its repeat skipped; 13 differs and makes the second write.
    EXPECT_EQ(Writes("ScreenPosition1_800x600"), 2u);
    // 0x3 names two devices at once. The position 13 was just accepted for 0x1, so the device mask
    // is the reason for the refusal.
    EXPECT_EQ(Request(kCtlSetScreenPosition, {0x3, 13}, 8, 0).status, ERROR_INVALID_PARAMETER);

    ASSERT_EQ(Request(kCtlWriteTvEnhancement, {1, 2, 3, 4, 5}, 20, 0).status, NO_ERROR);
    ASSERT_EQ(Request(kCtlWriteTvEnhancement, {1, 2, 3, 4, 5}, 20, 0).status, NO_ERROR);
    EXPECT_EQ(Writes("NivraDW_TVEnhancement"), 1u);
    // A shorter write is accepted and replaces only the settings it covers: four dwords here, with
    // the fourth going from 4 to 9.
    ASSERT_EQ(Request(kCtlWriteTvEnhancement, {1, 2, 3, 9}, 16, 0).status, NO_ERROR);
    EXPECT_EQ(Writes("NivraDW_TVEnhancement"), 2u);
    std::vector<uint8_t> out;
    // The input is a zero-based index into the settings, so 3 reads the fourth one.
    ASSERT_EQ(Request(kCtlTvEnhancement, {3}, 4, 4, &out).status, NO_ERROR);
    EXPECT_EQ(DwordAt(out, 0), 9u);
    ASSERT_EQ(Request(kCtlTvEnhancement, {4}, 4, 4, &out).status, NO_ERROR);
    EXPECT_EQ(DwordAt(out, 0), 5u);  // a 16-byte write keeps the fifth setting
}

TEST_F(DisplayRequestsTest, TvEnhancementIsReadFromTheRegistryWhenNotSet) {
    const uint32_t stored[5] = {7, 8, 9, 10, 11};
    // Stored behind the driver's back, with no write request in this test, so the answer can only
    // come from the registry: index 2 of {7, 8, 9, 10, 11} is 9.
    plat::RegSetBinary(kDxgkAdapterRegistryKey, "NivraDW_TVEnhancement", stored, sizeof(stored));
    std::vector<uint8_t> out;
    ASSERT_EQ(Request(kCtlTvEnhancement, {2}, 4, 4, &out).status, NO_ERROR);
    EXPECT_EQ(DwordAt(out, 0), 9u);
}

TEST_F(DisplayRequestsTest, ActiveDevicesInAndOut) {
    HwState* hw = Hw();
    std::vector<uint8_t> out;
    // Without digital outputs the panel bit of a request is dropped.
    ASSERT_EQ(Request(kCtlSetActiveDevices, {0x2}, 4, 4, &out).status, ERROR_INVALID_PARAMETER);
    // Dropping the panel bit from 0x2 leaves no device at all, which is an error. In the next
    // request 0x3 loses the same bit but keeps the CRT and succeeds.
    EXPECT_EQ(DwordAt(out, 0), 0u);
    ASSERT_EQ(Request(kCtlSetActiveDevices, {0x1 | 0x2}, 4, 4, &out).status, NO_ERROR);
    EXPECT_EQ(hw->display.active_devices, kDevCrt);
    // CRT and panel through the video BIOS's device switch.
    hw->control.digital_outputs_enabled = 1;
    ASSERT_EQ(Request(kCtlSetActiveDevices, {0x1 | 0x2}, 4, 4, &out).status, NO_ERROR);
    // The output dword is 1 when the switch was carried out. The same 0x3 that gave only the CRT
    // above now keeps both devices.
    EXPECT_EQ(DwordAt(out, 0), 1u);
    EXPECT_EQ(hw->display.active_devices, kDevCrt | kDevPanel);
    ASSERT_EQ(Request(kCtlActiveDevices, {}, 0, 4, &out).status, NO_ERROR);
    EXPECT_EQ(DwordAt(out, 0), 0x3u);
    // A device the board does not have: the BIOS refuses, nothing changes.
    hw->control.running_flags = 0;
    ASSERT_EQ(Request(kCtlSetActiveDevices, {0x10}, 4, 4, &out).status, NO_ERROR);
    // The status is NO_ERROR even though the BIOS refused. A caller learns of the refusal only
    // from the 0 in the output dword.
    EXPECT_EQ(DwordAt(out, 0), 0u);
    EXPECT_EQ(hw->display.active_devices, kDevCrt | kDevPanel);
    // The flags were zeroed before the request, so a flag raised for the switch and left standing
    // after the refusal would show.
    EXPECT_EQ(hw->control.running_flags, 0u);
    // Hot-key switching shows as bit 8 of the answer.
    hw->control.hotkey_allowed = 1;
    ASSERT_EQ(Request(kCtlActiveDevices, {}, 0, 4, &out).status, NO_ERROR);
    // 0xB is the device answer 0x3 from before with the value 8 added for hot-key switching.
    EXPECT_EQ(DwordAt(out, 0), 0xBu);
    // The pending configuration is applied again on request.
    EXPECT_EQ(Request(kCtlApplyConfiguration, {}, 0, 0).status, ERROR_INVALID_PARAMETER);
}

TEST_F(DisplayRequestsTest, HotKeyRegisters) {
    HwState* hw = Hw();
    // Both registers start at 0 so that the later comparisons can take the whole register and
    // catch stray bits.
    WriteSequencerRegister(hw, 0x52, 0x00);
    WriteSequencerRegister(hw, 0x6B, 0x00);
    ASSERT_EQ(Request(kCtlArmHotkey, {}, 0, 0).status, NO_ERROR);
    EXPECT_EQ(ReadSequencerRegister(hw, 0x52), 0x40);
    ASSERT_EQ(Request(kCtlDisarmHotkey, {}, 0, 0).status, NO_ERROR);
    EXPECT_EQ(ReadSequencerRegister(hw, 0x52), 0x00);
    // The configuration kind decides which bits are armed: 0x40 before, 0x90 for this kind.
    // Disarming must clear the bits of the same kind, so the register returns to 0 after each
    // pair.
    hw->control.configuration_kind = kConfigSecond;
    ASSERT_EQ(Request(kCtlArmHotkey, {}, 0, 0).status, NO_ERROR);
    EXPECT_EQ(ReadSequencerRegister(hw, 0x52), 0x90);
    ASSERT_EQ(Request(kCtlDisarmHotkey, {}, 0, 0).status, NO_ERROR);
    EXPECT_EQ(ReadSequencerRegister(hw, 0x52), 0x00);
    // The dual-controller kind with "HotkeyDVIOnly" does not arm.
    hw->control.configuration_kind = kConfigDualController;
    // The value is four raw bytes, a little-endian 1. The arm request still succeeds; it just
    // leaves the register at the 0 of the last disarm.
    plat::RegSetBinary(kDxgkAdapterRegistryKey, "HotkeyDVIOnly", "\x01\x00\x00\x00", 4);
    ASSERT_EQ(Request(kCtlArmHotkey, {}, 0, 0).status, NO_ERROR);
    EXPECT_EQ(ReadSequencerRegister(hw, 0x52), 0x00);

    std::vector<uint8_t> out;
    ASSERT_EQ(Request(kCtlSetHotkeySwitching, {1}, 4, 0).status, NO_ERROR);
    EXPECT_EQ(ReadSequencerRegister(hw, 0x6B) & 0x10, 0x10);
    ASSERT_EQ(Request(kCtlHotkeySwitching, {}, 0, 4, &out).status, NO_ERROR);
    EXPECT_EQ(DwordAt(out, 0), 1u);
    ASSERT_EQ(Request(kCtlSetHotkeyBit, {}, 0, 0).status, NO_ERROR);
    // 0x18 is the switching bit 0x10 set above plus 0x08 from this request, so setting one keeps
    // the other.
    EXPECT_EQ(ReadSequencerRegister(hw, 0x6B), 0x18);
    ASSERT_EQ(Request(kCtlClearHotkeyBit, {}, 0, 0).status, NO_ERROR);
    ASSERT_EQ(Request(kCtlSetHotkeySwitching, {0}, 4, 0).status, NO_ERROR);
    // Each of the two bits was cleared by its own request; the whole register is 0 only if both
    // were.
    EXPECT_EQ(ReadSequencerRegister(hw, 0x6B), 0x00);
}

TEST_F(DisplayRequestsTest, WithoutHotKeysTheirRegistersStayAlone) {
    HwState* hw = Hw();
    Ctx()->chip_features.hotkeys = 0;  // as on the Molvar family
    WriteSequencerRegister(hw, 0x52, 0x00);
    WriteSequencerRegister(hw, 0x6B, 0x00);
    ASSERT_EQ(Request(kCtlArmHotkey, {}, 0, 0).status, NO_ERROR);
    EXPECT_EQ(ReadSequencerRegister(hw, 0x52), 0x00);
    // 0x40 is put there by hand because arming does nothing on this chip. With the register at 0,
    // a disarm that wrote to it could not be noticed.
    WriteSequencerRegister(hw, 0x52, 0x40);
    ASSERT_EQ(Request(kCtlDisarmHotkey, {}, 0, 0).status, NO_ERROR);
    EXPECT_EQ(ReadSequencerRegister(hw, 0x52), 0x40);
    ASSERT_EQ(Request(kCtlSetHotkeyBit, {}, 0, 0).status, NO_ERROR);
    EXPECT_EQ(ReadSequencerRegister(hw, 0x6B), 0x00);
    // Only the hardware access depends on the chip feature; the driver's own record of the bit is
    // kept either way.
    EXPECT_EQ(hw->control.hotkey_bit3, 1) << "still recorded";
}

TEST_F(DisplayRequestsTest, PostSwitchOperationRecordsWhichControllerDrivesWhat) {
    HwState* hw = Hw();
    hw->display.scaling_devices = kDevTv;
    // All three codes record the outputs in the same way, and they differ only in what they answer
    // and what they do afterwards.
    for (uint32_t code : {kCtlTvFlags, kCtlPostSwitch, kCtlPostSwitchDevices}) {
        SCOPED_TRACE(code);
        // Cleared on each pass, since the previous code would otherwise have left the very values
        // that are expected.
        hw->control.tv.flags = 0;
        hw->control.tv.controller = 0;
        hw->control.tv.source = 0;
        hw->display.iga_output[0].devices = kDevPanel;
        hw->display.iga_output[1].devices = kDevTv | kDevHdtv;
        std::vector<uint8_t> out;
        // kCtlPostSwitch returns no data, so it gets no output buffer.
        const uint32_t out_len = code == kCtlPostSwitch ? 0 : 4;
        ASSERT_EQ(Request(code, {}, 0, out_len, &out).status, NO_ERROR);
        // Devices on the first controller use the flag as it is, those on the second the flag
        // shifted left by one. Here the panel is on controller 0, the TV and HDTV on controller 1.
        const uint32_t flags = kOutputFlagPanel | kOutputFlagTv << 1 | kOutputFlagHdtv << 1;
        EXPECT_EQ(hw->control.tv.flags, flags);
        EXPECT_EQ(hw->control.tv.controller, 1u);
        EXPECT_EQ(hw->control.hdtv.controller, 1u);
        if (code == kCtlTvFlags) {
            EXPECT_EQ(DwordAt(out, 0), flags);
        }
        if (code == kCtlPostSwitch) {
            EXPECT_EQ(hw->control.tv.source, 1u) << "the sources are recomputed after it";
        }
    }
}

TEST_F(DisplayRequestsTest, ConfigurationStepsRecomputeTheOutputsAndChooseTheDevices) {
    HwState* hw = Hw();
    Ctx()->display.active_devices = kDevCrt | kDevPanel;
    // Emptied first, so step 1 has to fill it from the active devices.
    hw->display.iga_output[0].devices = 0;
    ASSERT_EQ(Request(kCtlConfigStep1, {}, 0, 0).status, NO_ERROR);
    EXPECT_EQ(hw->display.iga_output[0].devices, kDevCrt | kDevPanel);

    // Step 2 chooses in this order: the connected part of the preference, then all connected
    // devices, then the CRT. In the first case CRT and panel are connected and panel and TV
    // preferred, and the overlap is the panel.
    struct Case {
        const char* what;
        uint32_t connected;
        bool preference;
        uint32_t preferred;
        uint32_t chosen;
    } cases[] = {
        {"the preference where connected", kDevCrt | kDevPanel, true, kDevPanel | kDevTv, kDevPanel},
        {"every connected device without one", kDevCrt | kDevPanel, false, 0, kDevCrt | kDevPanel},
        {"the connected ones when the preference is not", kDevCrt, true, kDevTv, kDevCrt},
        {"the CRT when nothing is connected", 0, false, 0, kDevCrt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hw->connected_devices = c.connected;
        if (c.preference) {
            plat::RegSetBinary(kDxgkAdapterRegistryKey, "DisplaysActivePreference",
                               reinterpret_cast<const char*>(&c.preferred), 4);
        } else {
            // The value set by an earlier case is still there and has to go, or the cases without
            // a preference would use it.
            plat::RegDeleteValue(kDxgkAdapterRegistryKey, "DisplaysActivePreference");
        }
        // Cleared so that a device choice from the previous case cannot satisfy this one.
        hw->control.pending_devices = 0;
        ASSERT_EQ(Request(kCtlConfigStep2, {}, 0, 0).status, NO_ERROR);
        EXPECT_EQ(hw->control.pending_devices, c.chosen);
    }
}

TEST_F(DisplayRequestsTest, ScalingSourceRoundTrip) {
    std::vector<uint8_t> out;
    // The second dword names the device, and the third and fourth come back as the two output
    // dwords: {0, 2, 2, 1} is read back for device 2 as 2 and 1.
    ASSERT_EQ(Request(kCtlSetScalingSource, {0, 2, 2, 1}, 16, 0).status, NO_ERROR);
    ASSERT_EQ(Request(kCtlScalingSource, {2}, 4, 8, &out).status, NO_ERROR);
    EXPECT_EQ(DwordAt(out, 0), 2u);
    EXPECT_EQ(DwordAt(out, 1), 1u);
    // Choosing this source also enters the panel in the set of scaling devices.
    EXPECT_NE(Hw()->display.scaling_devices & kDevPanel, 0u);
    ASSERT_EQ(Request(kCtlSetScalingSource, {0, 2, 1, 0}, 16, 0).status, NO_ERROR);
    ASSERT_EQ(Request(kCtlScalingSource, {2}, 4, 8, &out).status, NO_ERROR);
    EXPECT_EQ(DwordAt(out, 0), 1u);
    EXPECT_EQ(Request(kCtlSetScalingSource, {0, 4, 1, 0}, 16, 0).status, ERROR_INVALID_PARAMETER);
    // Device 2 was accepted twice above, so here the source 3 is refused, while the line before is
    // refused for the device 4.
    EXPECT_EQ(Request(kCtlSetScalingSource, {0, 2, 3, 0}, 16, 0).status, ERROR_INVALID_PARAMETER);
}

}  // namespace
