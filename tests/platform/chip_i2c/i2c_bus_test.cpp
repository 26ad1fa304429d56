// The chip's I2C buses: the open-drain lines behind the GPIO port
// registers, and the protocol of the EDID EEPROM driven bit by bit.
#include "platform/chip/i2c_bus.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/base/fault.h"
#include "platform/hal/io.h"
#include "tests/platform/chip/chip_fixture.h"

namespace {

// A bit-banging master written against the bus alone.
struct Master {
    // Held by reference, so the bus must outlive the master. The master keeps no line state of its
    // own.
    plat::I2cBus& bus;
    // True releases a line and false pulls it low. A released line can still read low when a
    // device holds it.
    void Lines(bool scl, bool sda) { bus.SetMaster(scl, sda); }
    // A start is SDA falling while SCL is high. Both lines are released first so that the edge
    // also exists for a repeated start, and SCL ends low so that data may change.
    void Start() {
        Lines(true, true);
        Lines(true, false);
        Lines(false, false);
    }
    // SDA goes low while SCL is low, so the only edge under a high SCL is the final rise of SDA,
    // which is the stop. Both lines end released.
    void Stop() {
        Lines(false, false);
        Lines(true, false);
        Lines(true, true);
    }
    // Sends the highest bit first. SDA changes only while SCL is low, because an edge under a high
    // SCL would be taken as a start or a stop.
    bool Write(uint8_t b) {
        for (int i = 7; i >= 0; --i) {
            const bool bit = (b >> i) & 1;
            Lines(false, bit);
            Lines(true, bit);
            Lines(false, bit);
        }
        // The ninth clock belongs to the receiver: the master releases SDA, and a low level while
        // SCL is high means acknowledged.
        Lines(false, true);
        Lines(true, true);
        const bool ack = !bus.Sda();
        Lines(false, true);
        return ack;
    }
    // SDA is released so that the device can drive it, and each bit is sampled while SCL is high.
    // Pass false for the last byte: the device then stops sending and leaves SDA free for Stop.
    uint8_t Read(bool ack) {
        uint8_t v = 0;
        Lines(false, true);
        for (int i = 0; i < 8; ++i) {
            Lines(true, true);
            v = static_cast<uint8_t>(v << 1 | (bus.Sda() ? 1 : 0));
            Lines(false, true);
        }
        // The sense is inverted because an acknowledge pulls SDA low. SDA is released again only
        // after SCL has fallen, so no stop is formed.
        Lines(false, !ack);
        Lines(true, !ack);
        Lines(false, !ack);
        Lines(false, true);
        return v;
    }
};

TEST(I2cBus, EepromReadWithRepeatedStart) {
    const std::vector<uint8_t> edid = plat::MakeTestEdid(0xABCD, true);
    plat::EdidEeprom eeprom(edid.data(), edid.size());
    plat::I2cBus bus;
    bus.Attach(&eeprom);
    Master m{bus};
    m.Start();
    // 0xA0 is the 7-bit address 0x50 with the write bit clear; 0xA1 below is the same address for
    // reading. The byte written between them sets the memory offset.
    ASSERT_TRUE(m.Write(0xA0));
    ASSERT_TRUE(m.Write(0x7E));
    m.Start();  // repeated start, now reading
    ASSERT_TRUE(m.Write(0xA1));
    EXPECT_EQ(m.Read(true), edid[0x7E]);
    EXPECT_EQ(m.Read(true), edid[0x7F]);
    EXPECT_EQ(m.Read(false), 0);  // past the EDID block the 256-byte memory reads 0
    m.Stop();
    EXPECT_EQ(bus.GetStats().starts, 2u);
    EXPECT_EQ(bus.GetStats().stops, 1u);
    // Both address bytes count, but the acknowledged offset byte 0x7E does not.
    EXPECT_EQ(bus.GetStats().address_acks, 2u);
    EXPECT_TRUE(bus.Scl() && bus.Sda());
}

TEST(I2cBus, ReadsWrapAt256AndNobodyAnswersAnotherAddress) {
    std::vector<uint8_t> data(256);
    // Gives every offset its own value, so a read from the wrong place cannot match: offset 0xFF
    // holds 0xA5 and offset 0 holds 0x5A.
    for (int i = 0; i < 256; ++i) data[i] = static_cast<uint8_t>(i ^ 0x5A);
    plat::EdidEeprom eeprom(data.data(), data.size());
    plat::I2cBus bus;
    bus.Attach(&eeprom);
    Master m{bus};
    m.Start();
    EXPECT_FALSE(m.Write(0xA2));  // 7-bit address 0x51
    m.Stop();
    m.Start();
    ASSERT_TRUE(m.Write(0xA0));
    ASSERT_TRUE(m.Write(0xFF));
    // The offset 0xFF has to survive this stop, since the next transfer reads without setting one.
    m.Stop();
    m.Start();
    ASSERT_TRUE(m.Write(0xA1));
    EXPECT_EQ(m.Read(true), data[0xFF]);
    EXPECT_EQ(m.Read(false), data[0x00]);
    m.Stop();
    EXPECT_EQ(bus.GetStats().address_naks, 1u);
}

TEST(I2cBus, DetachingTheAddressedDeviceReleasesTheBus) {
    const std::vector<uint8_t> edid = plat::MakeTestEdid(1, false);
    plat::EdidEeprom eeprom(edid.data(), edid.size());
    plat::I2cBus bus;
    bus.Attach(&eeprom);
    Master m{bus};
    m.Start();
    ASSERT_TRUE(m.Write(0xA1));
    bus.SetMaster(false, true);  // the device now drives the first data bit
    // Byte 0 of the test EDID is 0x00, so a device sending from offset 0 pulls SDA low here.
    // Unless detaching drops that hold, SDA stays low after the master releases both lines.
    bus.Detach(&eeprom);
    bus.SetMaster(true, true);
    EXPECT_TRUE(bus.Sda());
}

TEST(I2cBus, TestEdidIsValid) {
    const std::vector<uint8_t> e = plat::MakeTestEdid(0x01020304, true);
    ASSERT_EQ(e.size(), 128u);
    EXPECT_EQ(e[0], 0x00);
    EXPECT_EQ(e[1], 0xFF);
    EXPECT_EQ(e[7], 0x00);
    // An EDID block is valid when its bytes add up to 0 modulo 256; the cast keeps the sum to
    // eight bits.
    uint8_t sum = 0;
    for (uint8_t b : e) sum = static_cast<uint8_t>(sum + b);
    EXPECT_EQ(sum, 0);
    // Bit 7 of byte 20 marks a digital input in EDID. The second argument of MakeTestEdid selects
    // it.
    EXPECT_EQ(e[20] & 0x80, 0x80);
    EXPECT_EQ(plat::MakeTestEdid(1, false)[20] & 0x80, 0);
}

// A chip with its factory components.
class ChipI2cTest : public ChipTest {
protected:
    void SetUp() override {
        ChipTest::SetUp();
        chip = plat::ChipCreate(plat::ChipConfig());
        ASSERT_NE(chip, nullptr);
        i2c = plat::ChipI2cOf(chip);
        ASSERT_NE(i2c, nullptr);
    }
    // Selects the index on every call, so no read depends on which register was used before.
    uint8_t ReadSeq(uint8_t index) {
        plat::PortOut8(0x3C4, index);
        return plat::PortIn8(0x3C5);
    }
    void WriteSeq(uint8_t index, uint8_t value) {
        plat::PortOut8(0x3C4, index);
        plat::PortOut8(0x3C5, value);
    }
    plat::ChipI2c* i2c = nullptr;
};

TEST_F(ChipI2cTest, EveryChipHasItsDdcBuses) {
    for (uint8_t bus : plat::ChipI2c::kBuses) {
        SCOPED_TRACE(bus);
        EXPECT_NE(i2c->Bus(bus), nullptr);
        EXPECT_EQ(ReadSeq(bus), plat::kGpioSdaOut | plat::kGpioSclOut | plat::kGpioSdaIn | plat::kGpioSclIn);
    }
    EXPECT_EQ(i2c->Bus(0x27), nullptr);
    // A bus number the chip lacks is refused with null.
    EXPECT_EQ(i2c->ConnectDisplay(0x27, plat::MakeTestEdid(1, true)), nullptr);
}

TEST_F(ChipI2cTest, ThePortDrivesTheLinesOnlyWhileEnabled) {
    struct Case {
        uint8_t write;
        bool scl, sda;
    } cases[] = {
        {0x00, true, true},                                       // disabled: both released
        {plat::kGpioEnable, false, false},                        // enabled, both driven low
        {plat::kGpioEnable | plat::kGpioSclOut, true, false},
        {plat::kGpioEnable | plat::kGpioSdaOut, false, true},
        {plat::kGpioSclOut | plat::kGpioSdaOut, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write);
        WriteSeq(plat::kI2cBusDvi, c.write);
        const uint8_t v = ReadSeq(plat::kI2cBusDvi);
        // The mask leaves out the input bits, which follow the lines and not the written value.
        EXPECT_EQ(v & 0x13, c.write & 0x13);  // output bits read back as written
        EXPECT_EQ((v & plat::kGpioSclIn) != 0, c.scl);
        EXPECT_EQ((v & plat::kGpioSdaIn) != 0, c.sda);
        EXPECT_EQ(i2c->Bus(plat::kI2cBusDvi)->Scl(), c.scl);
    }
    // Another bus is not affected, and a device holding a line shows in the input bits.
    EXPECT_TRUE(i2c->Bus(plat::kI2cBusCrt)->Scl());
    // This port has not been written in this test, so the low input bit comes from the device's
    // hold alone.
    i2c->Bus(plat::kI2cBusCrt)->HoldSdaLow(true);
    EXPECT_EQ(ReadSeq(plat::kI2cBusCrt) & plat::kGpioSdaIn, 0);
}

// The CRT's port also takes the second controller's timing bracket: 0x4F
// before, 0x40 after. Both keep the port disabled and the lines released
// (no transfer starts on the display's bus); the upper bits read back.
TEST_F(ChipI2cTest, TheTimingBracketOnTheCrtPortLeavesItsBusAlone) {
    // With a display attached, a transfer started by mistake would have a device to reach and
    // would show in the byte counters.
    i2c->ConnectDisplay(plat::kI2cBusCrt, plat::MakeTestEdid(5, false));
    for (const uint8_t write : {uint8_t{0x4F}, uint8_t{0x40}}) {
        SCOPED_TRACE(int{write});
        WriteSeq(plat::kI2cBusCrt, write);
        plat::I2cBus* bus = i2c->Bus(plat::kI2cBusCrt);
        EXPECT_TRUE(bus->Scl());
        EXPECT_TRUE(bus->Sda());
        EXPECT_EQ(ReadSeq(plat::kI2cBusCrt), write | plat::kGpioSdaIn | plat::kGpioSclIn);
        EXPECT_EQ(bus->GetStats().bytes_read + bus->GetStats().bytes_written, 0u);
    }
}

TEST_F(ChipI2cTest, ResetReleasesThePortsAndKeepsTheDisplays) {
    i2c->ConnectDisplay(plat::kI2cBusCrt, plat::MakeTestEdid(5, false));
    // Enable without the output bits drives both lines low, so the high SCL after the reset shows
    // that the port let go.
    WriteSeq(plat::kI2cBusCrt, plat::kGpioEnable);
    chip->Reset();
    EXPECT_TRUE(i2c->Bus(plat::kI2cBusCrt)->Scl());
    EXPECT_NE(i2c->Display(plat::kI2cBusCrt), nullptr);
    i2c->DisconnectDisplay(plat::kI2cBusCrt);
    EXPECT_EQ(i2c->Display(plat::kI2cBusCrt), nullptr);
}

}  // namespace
