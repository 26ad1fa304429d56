// The chip model's sense registers and output power, read through the VGA
// ports as the driver reads them.
#include <gtest/gtest.h>

#include "nivra/rom_board_record.h"
#include "platform/chip/i2c_bus.h"
#include "platform/chip/output_sense.h"
#include "platform/hal/io.h"
#include "tests/platform/chip/chip_fixture.h"

namespace {

class OutputSenseTest : public ChipTest {
protected:
    void Make(const plat::ChipConfig& config = plat::ChipConfig()) {
        chip = plat::ChipCreate(config);
        ASSERT_NE(chip, nullptr);
        outputs = plat::ChipOutputsOf(chip);
        i2c = plat::ChipI2cOf(chip);
        ASSERT_NE(outputs, nullptr);
        ASSERT_NE(i2c, nullptr);
    }
    uint8_t ReadCrtc(uint8_t index) {
        plat::PortOut8(0x3D4, index);
        return plat::PortIn8(0x3D5);
    }
    void WriteCrtc(uint8_t index, uint8_t value) {
        plat::PortOut8(0x3D4, index);
        plat::PortOut8(0x3D5, value);
    }
    plat::ChipOutputs* outputs = nullptr;
    plat::ChipI2c* i2c = nullptr;
};

TEST_F(OutputSenseTest, SenseBitsAnswerFromWhatIsConnected) {
    Make();
    struct Case {
        const char* what;
        uint8_t bus;     // a display on this DDC bus, 0 none
        uint32_t load;   // a set on the TV or HDTV output, 0 none
        uint8_t a1;      // sense bits of 0xA1 (2 TV, 4 DVI, 5 CRT)
        uint8_t c4;      // of 0xC4 (2 DVI2, 4 HDTV, 6 CRT2)
    };
    const Case cases[] = {
        {"nothing", 0, 0, 0x34, 0x54},
        {"CRT", plat::kI2cBusCrt, 0, 0x14, 0x54},
        {"DVI", plat::kI2cBusDvi, 0, 0x24, 0x54},
        {"second DVI", plat::kI2cBusDvi2, 0, 0x34, 0x50},
        {"second CRT", plat::kI2cBusCrt2, 0, 0x34, 0x14},
        {"TV", 0, plat::kOutputTv, 0x30, 0x54},
        {"HDTV", 0, plat::kOutputHdtv, 0x34, 0x44},
    };
    for (const Case& c : cases) {
        if (c.bus) i2c->ConnectDisplay(c.bus, plat::MakeTestEdid(1, false));
        if (c.load) outputs->SetLoad(c.load, true);
        EXPECT_EQ(ReadCrtc(plat::kCrtcSense1), c.a1) << c.what;
        EXPECT_EQ(ReadCrtc(plat::kCrtcSense2), c.c4) << c.what;
        if (c.bus) i2c->DisconnectDisplay(c.bus);
        if (c.load) outputs->SetLoad(c.load, false);
    }
}

TEST_F(OutputSenseTest, SenseBitsIgnoreWritesAndKeepTheOtherBits) {
    Make();
    i2c->ConnectDisplay(plat::kI2cBusCrt, plat::MakeTestEdid(1, false));
    WriteCrtc(plat::kCrtcSense1, 0xFF & ~0x20);  // tries to say the CRT is there and the rest absent
    WriteCrtc(plat::kCrtcSense2, 0x00);          // tries to say everything is there
    EXPECT_EQ(ReadCrtc(plat::kCrtcSense1), 0xDF);  // the other bits and the sense-valid flag as written
    EXPECT_EQ(ReadCrtc(plat::kCrtcSense2), 0x54);
    outputs->SetLoad(plat::kOutputCrt | plat::kOutputTv, true);  // only the TV bit takes
    EXPECT_EQ(outputs->Connected(), plat::kOutputCrt | plat::kOutputTv);
    i2c->DisconnectDisplay(plat::kI2cBusCrt);
    EXPECT_EQ(outputs->Connected(), plat::kOutputTv);
}

TEST_F(OutputSenseTest, PoweredDownOutputsShowNothing) {
    Make();
    EXPECT_TRUE(outputs->ShowsPicture(plat::kOutputDvi));
    WriteCrtc(plat::kCrtcOutputPowerDown, plat::kOutputDvi | plat::kOutputTv);
    EXPECT_FALSE(outputs->ShowsPicture(plat::kOutputDvi));
    EXPECT_FALSE(outputs->ShowsPicture(plat::kOutputTv));
    EXPECT_TRUE(outputs->ShowsPicture(plat::kOutputCrt));
    WriteCrtc(plat::kCrtcSync, 0x10);  // horizontal sync off: the CRTs go dark, the panel does not
    EXPECT_FALSE(outputs->ShowsPicture(plat::kOutputCrt));
    EXPECT_FALSE(outputs->ShowsPicture(plat::kOutputCrt2));
    EXPECT_TRUE(outputs->ShowsPicture(plat::kOutputPanel));
    EXPECT_FALSE(outputs->ShowsPicture(0));
}

TEST_F(OutputSenseTest, RomCarriesTheBoardRecord) {
    plat::ChipConfig config;
    config.bios_version = 0x01027A0B;
    config.attached_devices = 0x45;
    config.device_presence = 0x85;
    Make(config);
    const std::vector<uint8_t>& rom = chip->RomImage();
    ASSERT_GT(rom.size(), nivra::kRomBoardPresence);
    EXPECT_EQ(rom[nivra::kRomBoardVersion], 0x0B);
    EXPECT_EQ(rom[nivra::kRomBoardVersion + 1], 0x7A);
    EXPECT_EQ(rom[nivra::kRomBoardVersion + 3], 0x01);
    EXPECT_EQ(rom[nivra::kRomBoardAttached], 0x45);
    EXPECT_EQ(rom[nivra::kRomBoardPresence], 0x85);
}

}  // namespace
