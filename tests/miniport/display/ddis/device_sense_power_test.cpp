// Display-device sense and device power through the driver's entries: the
// board's devices as its video BIOS names them, read at DxgkDdiStartDevice;
// the sensed devices answered to the private request 0x2325A0 from what is
// plugged into the chip model; outputs powered through DxgkDdiSetPowerState
// and the video BIOS, seen in what the chip model's outputs show.
#include <cstring>
#include <ostream>
#include <string>

#include "miniport/display/outputs/children.h"
#include "miniport/display/power/device_power.h"
#include "nivra/control_codes.h"
#include "platform/base/fault.h"
#include "platform/base/registry.h"
#include "platform/chip/output_sense.h"
#include "tests/miniport/control/requests/control_fixture.h"
#include "tests/miniport/display/ddis/ddis_fixture.h"

namespace nivra_test {
namespace {

// Device bits of the boards below and the interface bits the private
// requests answer in: CRT 0x1, TV 0x4, HDTV 0x40, second DVI 0x200,
// DVI 0x10, second CRT 0x20.
constexpr uint8_t kCrt = 0x01, kTv = 0x04, kHdtv = 0x08, kDvi2 = 0x10, kDvi = 0x20, kCrt2 = 0x40;
constexpr uint32_t kIfCrt = 0x1, kIfTv = 0x4, kIfHdtv = 0x40, kIfDvi2 = 0x200, kIfDvi = 0x10, kIfCrt2 = 0x20;

struct SenseCase {
    const char* name;
    uint16_t device_id;
    uint32_t bios_version;    // bits 12-15: the OEM code
    int32_t oem_override;     // "OEM_Override", -1 absent
    uint8_t displays;         // outputs with a display on their DDC bus
    uint32_t loads;           // TV / HDTV sets plugged in
    bool attached_query_fails;
    uint32_t want;            // 0x2325A0's answer
};

void PrintTo(const SenseCase& c, std::ostream* os) { *os << c.name; }

// Every board has CRT, TV, second DVI, DVI, second CRT and HDTV (presence
// byte 0xF5, HDTV as 0x80); its BIOS reports CRT, DVI and second CRT as
// attached. With OEM code 2 the presence byte is the start and each sense
// bit (set = nothing there) corrects it: TV and HDTV follow the sense alone,
// DVI and second DVI the sense and the attached set, CRT and second CRT are
// added when sensed and attached. Other OEM codes keep the attached set and
// drop the second CRT when its sense bit is set.
constexpr uint8_t kPresence = 0xF5;
constexpr uint8_t kAttached = kCrt | kDvi | kCrt2;
constexpr uint8_t kAllDisplays = kCrt | kDvi | kDvi2 | kCrt2;

const SenseCase kSenseCases[] = {
    // 0xA1 = 0x04 (only the TV missing), 0xC4 = 0: TV cleared, HDTV set; the
    // second DVI is there but not attached.
    {"Oem2FromVersion", nivra::kDevKetrinK100, 0x01022A0B, -1, kAllDisplays, kHdtv, false,
     kIfCrt | kIfHdtv | kIfDvi | kIfCrt2},
    {"Oem2FromOverride", nivra::kDevKetrinK100, 0x01020A0B, 2, kAllDisplays, kHdtv, false,
     kIfCrt | kIfHdtv | kIfDvi | kIfCrt2},
    // TV plugged in, DVI display gone: 0xA1 = 0x10.
    {"Oem2TvInDviOut", nivra::kDevKetrinK100, 0x01022A0B, -1, kCrt | kDvi2 | kCrt2, kTv | kHdtv, false,
     kIfCrt | kIfTv | kIfHdtv | kIfCrt2},
    {"Oem2NothingPlugged", nivra::kDevKetrinK100, 0x01022A0B, -1, 0, 0, false, 0},
    // The version's OEM code wins over the registry's.
    {"Oem4IgnoresOverride", nivra::kDevKetrinK100, 0x0102400B, 2, kAllDisplays, 0, false,
     kIfCrt | kIfDvi | kIfCrt2},
    {"Oem4SecondCrtUnplugged", nivra::kDevKetrinK100, 0x0102400B, -1, kCrt, 0, false, kIfCrt | kIfDvi},
    {"OverrideOutsideTheCodes", nivra::kDevKetrinK100, 0x01020A0B, 9, 0, kTv, false, kIfCrt | kIfDvi},
    // Encoder-bus chips have no sense registers: the presence byte stands.
    {"EncoderBusChip", nivra::kDevMolvarM400, 0x01022A0B, -1, 0, 0, false,
     kIfCrt | kIfTv | kIfHdtv | kIfDvi2 | kIfDvi | kIfCrt2},
    // Without the BIOS's attached set, the board's outputs count as attached.
    {"AttachedQueryFails", nivra::kDevKetrinK100, 0x0102400B, -1, kCrt, 0, true,
     kIfCrt | kIfTv | kIfHdtv | kIfDvi2 | kIfDvi},
};

class DeviceSenseTest : public ControlTest {
protected:
    void SetUp() override { StartedAdapterTest::SetUp(); }

    static plat::ChipConfig Board(uint16_t device_id, uint32_t version) {
        plat::ChipConfig c = ChipWithBars(device_id);
        c.bios_version = version;
        c.attached_devices = kAttached;
        c.device_presence = kPresence;
        return c;
    }
    void Plug(uint8_t displays, uint32_t loads) {
        const struct {
            uint8_t device;
            uint8_t bus;
        } ddc[] = {{kCrt, plat::kI2cBusCrt}, {kDvi, plat::kI2cBusDvi}, {kDvi2, plat::kI2cBusDvi2},
                   {kCrt2, plat::kI2cBusCrt2}};
        for (const auto& d : ddc) {
            if (displays & d.device) {
                I2c()->ConnectDisplay(d.bus, TestEdid(d.device, d.device != kCrt && d.device != kCrt2));
            } else {
                I2c()->DisconnectDisplay(d.bus);
            }
        }
        plat::ChipOutputsOf(chip)->SetLoad(kTv | kHdtv, false);
        plat::ChipOutputsOf(chip)->SetLoad(loads, true);
    }
    uint32_t Sensed() {
        std::vector<uint8_t> out;
        const Answer a = Request(nivra::kCtlSensedDevices, {}, 0, 4, &out);
        EXPECT_EQ(a.status, NO_ERROR);
        EXPECT_EQ(a.info, 4u);
        return DwordAt(out, 0);
    }
};

class DeviceSenseBoardTest : public DeviceSenseTest, public ::testing::WithParamInterface<SenseCase> {};

TEST_P(DeviceSenseBoardTest, SensedDevicesFollowTheBoardAndWhatIsPlugged) {
    const SenseCase& c = GetParam();
    if (c.oem_override >= 0) {
        plat::RegSetDword(kDxgkAdapterRegistryKey, "OEM_Override", static_cast<uint32_t>(c.oem_override));
    }
    if (c.attached_query_fails) plat::FaultArm("cbios.4f14.0103", 1, -1, true);
    Boot(Board(c.device_id, c.bios_version));
    Plug(c.displays, c.loads);
    EXPECT_EQ(Sensed(), c.want);
}

INSTANTIATE_TEST_SUITE_P(Boards, DeviceSenseBoardTest, ::testing::ValuesIn(kSenseCases),
                         [](const ::testing::TestParamInfo<SenseCase>& i) { return std::string(i.param.name); });

TEST_F(DeviceSenseTest, SenseIsTakenAgainOnEveryRequest) {
    Boot(Board(nivra::kDevKetrinK100, 0x01022A0B));
    Plug(kCrt, 0);
    EXPECT_EQ(Sensed(), kIfCrt);
    Plug(kCrt | kDvi, kTv);
    EXPECT_EQ(Sensed(), kIfCrt | kIfDvi | kIfTv);
    // The sense-valid flag of 0xA1 (bit 1) is kept beside the result.
    EXPECT_EQ(Hw()->sense.sense_flag, 0);
    chip->SetVga(plat::VgaFile::Crtc, plat::kCrtcSense1, plat::kCrtcSenseValid);
    Sensed();
    EXPECT_EQ(Hw()->sense.sense_flag, 1);
}

TEST_F(DeviceSenseTest, BiosVersionIsStoredAsTheBiosString) {
    Boot(Board(nivra::kDevKetrinK100, 0x01020A0B));
    const auto v = plat::RegGetValue(kDxgkAdapterRegistryKey, "HardwareInformation.BiosString");
    ASSERT_TRUE(v.has_value());
    const std::u16string want = u"01.02.0A.0B";
    ASSERT_EQ(v->data.size(), (want.size() + 1) * 2);
    std::u16string got(want.size() + 1, u'?');
    std::memcpy(got.data(), v->data.data(), v->data.size());
    EXPECT_EQ(got, want + u'\0');
}

}  // namespace
}  // namespace nivra_test

namespace ddi_test {
namespace {

class DevicePowerTest : public DdiTest {
protected:
    void SetUp() override {
        DdiTest::SetUp();
        outputs = plat::ChipOutputsOf(chip);
        ASSERT_NE(outputs, nullptr);
    }
    void Power(ULONG uid, DEVICE_POWER_STATE state) {
        EXPECT_EQ(table->DxgkDdiSetPowerState(Ctx(), uid, state, PowerActionNone), STATUS_SUCCESS);
    }
    uint32_t BiosPowerCalls() const { return plat::FaultCalls("cbios.4f60") + plat::FaultCalls("cbios.4f61"); }
    plat::ChipOutputs* outputs = nullptr;
};

TEST_F(DevicePowerTest, PoweredOffOutputsGoDark) {
    // The default board has the CRT and the DVI output.
    Power(kChildUidDvi, PowerDeviceD3);
    EXPECT_FALSE(outputs->ShowsPicture(kDevDvi));
    EXPECT_TRUE(outputs->ShowsPicture(kDevCrt));
    Power(kChildUidCrt, PowerDeviceD1);  // standby: the CRT's horizontal sync off
    EXPECT_FALSE(outputs->ShowsPicture(kDevCrt));
    Power(kChildUidCrt, PowerDeviceD0);
    Power(kChildUidDvi, PowerDeviceD0);
    EXPECT_TRUE(outputs->ShowsPicture(kDevCrt));
    EXPECT_TRUE(outputs->ShowsPicture(kDevDvi));
    EXPECT_EQ(Hw()->display.device_power[5], static_cast<uint32_t>(VideoPowerOn));
}

TEST_F(DevicePowerTest, RefusedPowerCallsLeaveTheOutputAsItWas) {
    struct Case {
        const char* what;
        const char* fault;          // sticky fault point, or null
        ULONG uid;
        DEVICE_POWER_STATE first;   // a state reached before the fault is armed
        DEVICE_POWER_STATE refused;
        bool shows;                 // the output's picture afterwards
    };
    const Case cases[] = {
        {"power off refused", "cbios.4f61", kChildUidDvi, PowerDeviceD0, PowerDeviceD3, true},
        {"power on refused", "cbios.4f60", kChildUidDvi, PowerDeviceD3, PowerDeviceD0, false},
        {"CRT off refused keeps its sync", "cbios.4f61", kChildUidCrt, PowerDeviceD0, PowerDeviceD2, true},
    };
    for (const Case& c : cases) {
        Power(c.uid, c.first);
        const uint32_t slot = c.uid == kChildUidCrt ? 0 : 5;
        const uint32_t recorded = Hw()->display.device_power[slot];
        plat::FaultArm(c.fault, 1, -1, true);
        Power(c.uid, c.refused);
        plat::FaultDisarm(c.fault);
        const uint32_t bit = ChildUidToDeviceBit(c.uid);
        EXPECT_EQ(outputs->ShowsPicture(bit), c.shows) << c.what;
        EXPECT_EQ(Hw()->display.device_power[slot], recorded) << c.what;
        Power(c.uid, PowerDeviceD0);
        EXPECT_TRUE(outputs->ShowsPicture(bit)) << c.what;
    }
}

TEST_F(DevicePowerTest, AnOutputTheBoardLacksIsNotPowered) {
    // The default board has no TV output: its BIOS refuses the call.
    Power(kChildUidTv, PowerDeviceD3);
    EXPECT_EQ(Hw()->display.device_power[2], 0u);
    EXPECT_EQ(Crtc(plat::kCrtcOutputPowerDown), 0);
    EXPECT_EQ(DispPowerDevices(Ctx(), 2, kDevDvi, false), 87u);  // no third controller
    EXPECT_EQ(DispPowerDevices(Ctx(), 0, 0, false), 87u);
    EXPECT_TRUE(outputs->ShowsPicture(kDevDvi));
}

TEST_F(DevicePowerTest, ControllerSetsArePoweredThroughTheBios) {
    DisplayHwState& d = Hw()->display;
    uint32_t* requested = Ctx()->display.requested_iga_devices;
    const auto ask = [requested](uint32_t iga1, uint32_t iga2) {
        requested[0] = iga1;
        requested[1] = iga2;
    };

    // Equal sets on both controllers: nothing changes, no BIOS call.
    d.iga_output[0].devices = kDevCrt;
    d.iga_output[1].devices = kDevDvi;
    ask(kDevCrt, kDevDvi);
    const uint32_t calls = BiosPowerCalls();
    EXPECT_EQ(DispPowerChangedIgaDevices(Ctx(), 0), 0u);
    EXPECT_EQ(DispPowerChangedIgaDevices(Ctx(), 1), 0u);
    EXPECT_EQ(BiosPowerCalls(), calls);

    // IGA1 moves from the CRT to the (dark) DVI output: off takes the
    // current set, on the requested one; IGA2 agrees and is left alone.
    Power(kChildUidDvi, PowerDeviceD3);
    d.iga_output[0].devices = kDevCrt;
    d.iga_output[1].devices = kDevPanel;
    ask(kDevDvi, kDevPanel);
    EXPECT_EQ(DispPowerChangedIgaDevices(Ctx(), 0), 0u);
    EXPECT_FALSE(outputs->ShowsPicture(kDevCrt));
    EXPECT_FALSE(outputs->ShowsPicture(kDevDvi));
    EXPECT_EQ(DispPowerChangedIgaDevices(Ctx(), 1), 0u);
    EXPECT_TRUE(outputs->ShowsPicture(kDevDvi));
    EXPECT_FALSE(outputs->ShowsPicture(kDevCrt));

    // Off takes the requested sets, on the current ones; an empty set is
    // skipped, and a refused controller does not stop the other.
    ask(kDevTv, kDevDvi);  // the board has no TV: IGA1's call fails
    EXPECT_EQ(DispPowerIgaDevices(Ctx(), 0), 87u);
    EXPECT_FALSE(outputs->ShowsPicture(kDevDvi));
    d.iga_output[0].devices = 0;
    d.iga_output[1].devices = kDevDvi | kDevCrt;
    EXPECT_EQ(DispPowerIgaDevices(Ctx(), 1), 0u);
    EXPECT_TRUE(outputs->ShowsPicture(kDevDvi));
    EXPECT_TRUE(outputs->ShowsPicture(kDevCrt));
}

}  // namespace
}  // namespace ddi_test
