// The display paths' side of the TV output, through DxgkDdiDispatchIoRequest
// and DxgkDdiSetPowerState: the devices each IGA shows after switches through
// either view, the device switches of a VIDEOPARAMETERS set's mode group, the
// outputs chosen again after its standard group, and the TV output routine
// of model 11. The outputs enabled are read from the chip's CRTC registers
// 0xD7/0xD8 (what the video BIOS's device switch programs), the TV settings
// from the encoder model.
#include <gtest/gtest.h>

#include <vector>

#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"
#include "nivra/chip_ids.h"
#include "nivra/control_codes.h"
#include "nivra/video_parameters.h"
#include "platform/base/fault.h"
#include "platform/base/registry.h"
#include "platform/chip/output_sense.h"
#include "tests/miniport/tv/tv_fixture.h"

namespace nivra_test {
namespace {

using namespace nivra;

// Interface bits of the control requests.
constexpr uint32_t kIfCrt = 0x1, kIfTv = 0x4, kIfHdtv = 0x40, kIfDvi2 = 0x200;
constexpr uint8_t kFlickerReg = 0x20;  // the integrated encoder's flicker level
constexpr uint8_t kCrtcOutputsLow = 0xD7;

class TvOutputTest : public TvTest {
protected:
    // A started board with the given outputs (detected-output bits): a fresh
    // machine each time.
    void BootBoard(uint16_t device_id, uint8_t board) {
        if (chip) {
            TearDown();
            StartedAdapterTest::SetUp();
        }
        Boot(TvBoard(device_id, 17));
        Hw()->display.supported_devices = board;
    }
    // The outputs the chip has enabled (device bits 0-7).
    uint32_t Outputs() { return chip->Vga(plat::VgaFile::Crtc, kCrtcOutputsLow); }
    // 0x232404 through the view of `source`: the request's status and answer.
    std::pair<uint32_t, uint32_t> Switch(uint32_t iface, ULONG source = 0) {
        uint32_t in = iface, out = 0xAB;
        const Answer a = Request(kCtlSetActiveDevices, &in, 4, &out, 4, source);
        return {a.status, out};
    }
    // The IGA 0x232600 reports for an output (interface bit), and whether it is active.
    std::pair<uint32_t, uint32_t> IgaOf(uint32_t iface) {
        std::vector<uint8_t> out;
        EXPECT_EQ(Request(kCtlDeviceTiming, {iface, 0}, 8, 32, &out).status, NO_ERROR);
        return {DwordAt(out, 3), DwordAt(out, 2)};
    }
    uint32_t SetMode(uint32_t mode) {
        VideoParameters p = Record(kVpCommandSet, kVpMode);
        p.mode = mode;
        return Parameters(p);
    }
    uint32_t CurrentMode() {
        VideoParameters got{};
        EXPECT_EQ(Parameters(Record(kVpCommandGet, 0), &got), NO_ERROR);
        return got.mode;
    }
};

// Each view's devices are its IGA's: the first view's on IGA1, the second's
// on IGA2. The view that switches takes the devices new to the set, the
// other keeps those of its own that stay; a refused switch changes neither.
TEST_F(TvOutputTest, EachViewsDevicesAreItsIgasDevices) {
    BootBoard(kDevParvexP100, kDevCrt | kDevTv | kDetectedHdtv);
    ASSERT_NE(Hw()->view1, nullptr);
    struct Step {
        uint32_t iface;
        ULONG source;
        uint32_t answer;  // 1 switched, 0 refused
        uint32_t outputs;
        uint32_t hdtv_iga, hdtv_active, crt_iga;
    };
    const Step steps[] = {
        {kIfCrt, 0, 1, kDevCrt, 0, 0, 0},
        // Through the second view: the HDTV output is new, so IGA2 shows it.
        {kIfCrt | kIfHdtv, 1, 1, kDevCrt | kDevHdtv, 1, 1, 0},
        // A device the board lacks: refused, both IGAs keep their devices.
        {kIfCrt | kIfDvi2, 1, 0, kDevCrt | kDevHdtv, 1, 1, 0},
        // Through the first view: the second keeps the HDTV output on IGA2.
        {kIfCrt | kIfHdtv | kIfTv, 0, 1, kDevCrt | kDevHdtv | kDevTv, 1, 1, 0},
        // The first view's CRT stays on IGA1 when the second view switches.
        {kIfCrt | kIfHdtv, 1, 1, kDevCrt | kDevHdtv, 1, 1, 0},
        // Without the HDTV output no IGA shows it.
        {kIfCrt, 0, 1, kDevCrt, 0, 0, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << std::hex << s.iface << " through view " << s.source);
        const auto [status, answer] = Switch(s.iface, s.source);
        ASSERT_EQ(status, NO_ERROR);
        EXPECT_EQ(answer, s.answer);
        EXPECT_EQ(Outputs(), s.outputs);
        EXPECT_EQ(IgaOf(kIfHdtv), std::make_pair(s.hdtv_iga, s.hdtv_active));
        EXPECT_EQ(IgaOf(kIfCrt).first, s.crt_iga);
    }
}

// A switch powers the devices each IGA gives up off before the video BIOS
// switches and the devices it takes on after it; an IGA whose devices stay
// is not touched, and a refused switch leaves every output as it was.
TEST_F(TvOutputTest, SwitchedDevicesGoDarkOrLight) {
    BootBoard(kDevParvexP100, kDevCrt | kDevTv | kDetectedHdtv);
    ASSERT_NE(Hw()->view1, nullptr);
    plat::ChipOutputs* outputs = plat::ChipOutputsOf(chip);
    ASSERT_NE(outputs, nullptr);
    struct Step {
        uint32_t iface;
        ULONG source;
        uint32_t answer;
        bool crt, tv, hdtv;  // the outputs showing a picture afterwards
        uint32_t power_off_calls;
    };
    const Step steps[] = {
        {kIfCrt, 0, 1, true, true, true, 0},
        // IGA1 takes the TV beside the CRT: its old set goes dark and comes back.
        {kIfCrt | kIfTv, 0, 1, true, true, true, 1},
        // IGA1 gives the TV up: dark from now on.
        {kIfCrt, 0, 1, true, false, true, 1},
        // Refused: the CRT powered down for the switch is lit again.
        {kIfCrt | kIfDvi2, 0, 0, true, false, true, 1},
        // The second view takes the HDTV output on IGA2 and gives it up;
        // IGA1's CRT stays as it is.
        {kIfCrt | kIfHdtv, 1, 1, true, false, true, 0},
        {kIfCrt, 1, 1, true, false, false, 1},
        {kIfCrt | kIfHdtv, 1, 1, true, false, true, 0},
        // The first view takes the TV back.
        {kIfCrt | kIfHdtv | kIfTv, 0, 1, true, true, true, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << std::hex << s.iface << " through view " << s.source);
        const uint32_t off_before = plat::FaultCalls("cbios.4f61");
        const auto [status, answer] = Switch(s.iface, s.source);
        ASSERT_EQ(status, NO_ERROR);
        EXPECT_EQ(answer, s.answer);
        EXPECT_EQ(outputs->ShowsPicture(kDevCrt), s.crt);
        EXPECT_EQ(outputs->ShowsPicture(kDevTv), s.tv);
        EXPECT_EQ(outputs->ShowsPicture(kDevHdtv), s.hdtv);
        EXPECT_EQ(plat::FaultCalls("cbios.4f61") - off_before, s.power_off_calls);
    }
}

// 0x23240C asks the video BIOS for the connected devices and, while the
// view shows a TV, lists its modes again; without a TV the list stays.
TEST_F(TvOutputTest, ConnectedDevicesListTheModesAgainWhileATvShows) {
    plat::ChipConfig c = TvBoard(kDevParvexP100, 17);
    c.bios_modes = {{0x111, 640, 480, 16, 4, {60, 0, 0, 0}}};
    Boot(c);
    Hw()->display.supported_devices = kDevCrt | kDevTv;
    for (const bool tv : {false, true}) {
        SCOPED_TRACE(tv ? "CRT and TV" : "CRT");
        ASSERT_EQ(Switch(tv ? kIfCrt | kIfTv : kIfCrt), std::make_pair(uint32_t{NO_ERROR}, 1u));
        ASSERT_GT(Ctx()->display.mode_count, 0u);
        Ctx()->display.mode_count = 0;  // the list, as if it were gone
        std::vector<uint8_t> out;
        ASSERT_EQ(Request(kCtlConnectedDevices, {}, 0, 4, &out).status, NO_ERROR);
        EXPECT_EQ(Ctx()->display.mode_count > 0, tv);
    }
}

// The mode group: a mode turns the TV on when neither TV output is on (and
// the graphics or playback settings follow), mode 0 turns the output in use
// off; each through the device switch.
TEST_F(TvOutputTest, ModeGroupSwitchesTheTvOnAndOff) {
    BootBoard(kDevParvexP100, kDevCrt | kDevTv);
    ASSERT_EQ(Switch(kIfCrt).second, 1u);
    ASSERT_EQ(CurrentMode(), 0u);  // the TV is off

    ASSERT_EQ(SetMode(1), NO_ERROR);  // graphics
    EXPECT_EQ(Outputs(), kDevCrt | kDevTv);
    EXPECT_EQ(EncoderReg(kFlickerReg), 7u);  // the filter on at level 7
    EXPECT_EQ(CurrentMode(), 1u);

    ASSERT_EQ(SetMode(2), NO_ERROR);  // playback: the TV stays, the filter goes off
    EXPECT_EQ(Outputs(), kDevCrt | kDevTv);
    EXPECT_EQ(EncoderReg(kFlickerReg), 0u);
    EXPECT_EQ(CurrentMode(), 2u);

    ASSERT_EQ(SetMode(0), NO_ERROR);
    EXPECT_EQ(Outputs(), kDevCrt);
    EXPECT_EQ(CurrentMode(), 0u);
    EXPECT_EQ(IgaOf(kIfTv).second, 0u);
}

struct ModeCase {
    const char* what;
    uint8_t board;
    uint32_t active;  // interface bits switched first
    uint32_t mode;
    uint32_t status;
    uint32_t outputs;
};
const ModeCase kModeCases[] = {
    // Without the TV the HDTV output is the one turned on, and off again.
    {"hdtv on", kDevCrt | kDetectedHdtv, kIfCrt, 1, NO_ERROR, kDevCrt | kDevHdtv},
    {"hdtv off", kDevCrt | kDetectedHdtv, kIfCrt | kIfHdtv, 0, NO_ERROR, kDevCrt},
    // The TV alone cannot be turned off: no device would be left.
    {"last device", kDevCrt | kDevTv, kIfTv, 0, ERROR_INVALID_PARAMETER, kDevTv},
    // Mode 0 with neither on, and a board without TV outputs: nothing to switch.
    {"already off", kDevCrt | kDevTv, kIfCrt, 0, NO_ERROR, kDevCrt},
    {"no tv output", kDevCrt | kDevDvi, kIfCrt, 1, NO_ERROR, kDevCrt},
};

TEST_F(TvOutputTest, ModeGroupEdgeCases) {
    for (const ModeCase& c : kModeCases) {
        SCOPED_TRACE(c.what);
        BootBoard(kDevParvexP100, c.board);
        ASSERT_EQ(Switch(c.active).second, 1u);
        EXPECT_EQ(SetMode(c.mode), c.status);
        EXPECT_EQ(Outputs(), c.outputs);
    }
}

// The standard group: once the chip took the standard, the display paths
// choose their outputs again (here the CRT alone, from
// "DisplaysActivePreference"), which the pending configuration then applies.
TEST_F(TvOutputTest, StandardChangeChoosesTheOutputsAgain) {
    BootBoard(kDevParvexP100, kDevCrt | kDevTv);
    Hw()->connected_devices = kDevCrt | kDevTv;
    plat::RegSetDword(kDxgkAdapterRegistryKey, "DisplaysActivePreference", kDevCrt);
    ASSERT_EQ(Switch(kIfCrt | kIfTv).second, 1u);
    VideoParameters p = Record(kVpCommandSet, kVpTvStandard);
    p.tv_standard = kVpStandardPalB;
    ASSERT_EQ(Parameters(p), NO_ERROR);
    EXPECT_EQ(Outputs(), kDevCrt | kDevTv);  // chosen, not yet applied
    ASSERT_EQ(Request(kCtlApplyConfiguration, {}, 0, 0).status, NO_ERROR);
    EXPECT_EQ(Outputs(), kDevCrt);
}

// A refused standard leaves the outputs chosen before.
TEST_F(TvOutputTest, RefusedStandardChoosesNothing) {
    BootBoard(kDevParvexP100, kDevCrt | kDevTv);
    Hw()->connected_devices = kDevCrt | kDevTv;
    plat::RegSetDword(kDxgkAdapterRegistryKey, "DisplaysActivePreference", kDevCrt);
    ASSERT_EQ(Switch(kIfCrt | kIfTv).second, 1u);
    plat::FaultArm("cbios.4f14.0007", 1);
    VideoParameters p = Record(kVpCommandSet, kVpTvStandard);
    p.tv_standard = kVpStandardPalB;
    EXPECT_EQ(Parameters(p), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(Request(kCtlApplyConfiguration, {}, 0, 0).status, NO_ERROR);
    EXPECT_EQ(Outputs(), kDevCrt | kDevTv);
}

// The TV output routine runs after the TV settings on model 11 only: it
// programs the output setting of the IGA that carries the TV again.
struct OutputSettingCall {
    uint32_t controller, devices;
};
std::vector<OutputSettingCall> g_output_settings;
void RecordOutputSetting(AdapterContext*, uint32_t controller, uint32_t devices, uint32_t) {
    g_output_settings.push_back({controller, devices});
}

struct ModelCase {
    uint16_t device_id;
    bool tv_output;
};
const ModelCase kModels[] = {{kDevSondrelS300, true}, {kDevParvexP100, false}, {kDevParvexP200, false}};

TEST_F(TvOutputTest, TvOutputRoutineRunsAfterTheTvSettingsOnModel11) {
    for (const ModelCase& c : kModels) {
        SCOPED_TRACE(testing::Message() << std::hex << c.device_id);
        BootBoard(c.device_id, kDevCrt | kDevTv);
        auto* table = dxgk::DriverTable(driver);
        ASSERT_EQ(Switch(kIfCrt | kIfTv).second, 1u);
        Ctx()->chip_ops.set_output_setting = RecordOutputSetting;
        g_output_settings.clear();
        // The return to full power runs the TV start sequence again.
        ASSERT_EQ(table->DxgkDdiSetPowerState(Ctx(), DISPLAY_ADAPTER_HW_ID, PowerDeviceD3, PowerActionSleep),
                  STATUS_SUCCESS);
        ASSERT_EQ(table->DxgkDdiSetPowerState(Ctx(), DISPLAY_ADAPTER_HW_ID, PowerDeviceD0, PowerActionNone),
                  STATUS_SUCCESS);
        if (!c.tv_output) {
            EXPECT_TRUE(g_output_settings.empty());
            continue;
        }
        ASSERT_EQ(g_output_settings.size(), 1u);
        EXPECT_EQ(g_output_settings[0].controller, 0u);
        EXPECT_EQ(g_output_settings[0].devices, kDevCrt | kDevTv);
        EXPECT_EQ(Hw()->control.tv.controller, 0u);
    }
}

}  // namespace
}  // namespace nivra_test
