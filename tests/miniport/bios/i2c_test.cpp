// The video-BIOS I2C routines against the chip's I2C buses: EDID reads,
// absent devices, stuck lines and display sensing, on both accessor sets.
#include "miniport/bios/cbios_i2c.h"

#include <vector>

#include "tests/miniport/bios/bios_fixture.h"

namespace {

// Plugs simulated EDID displays into the chip's buses, drives the routines through the shared
// cbios state, and judges them by the returned bytes, the bus statistics and the EEPROM contents.
// The selected bus lives in that state and persists between calls, so a test selects a bus,
// directly or through ReadEdid, before it transfers. An EDID read is two transfers: a one-byte
// write that sets the display's pointer, then a read that continues from it. The parameter decides
// which accessor set the fixture starts with.
class I2cTest : public BiosTest, public ::testing::WithParamInterface<Access> {
protected:
    void SetUp() override {
        BiosTest::SetUp();
        Start(GetParam());
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests can
        // dereference I2c() without checking it again.
        ASSERT_NE(I2c(), nullptr);
    }
    // True only if both transfers succeed. When the display does not acknowledge the offset write,
    // the && skips the read, so an absent device is addressed once and not twice.
    bool ReadEdid(uint8_t bus, uint8_t offset, uint8_t* out, uint32_t length) {
        CbiosI2cSelectBus(cbios.get(), bus);
        return CbiosI2cWriteBytes(cbios.get(), kCbiosEdidAddress, &offset, 1) &&
               CbiosI2cReadBytes(cbios.get(), kCbiosEdidAddress, out, length);
    }
};

TEST_P(I2cTest, ReadsTheWholeEdidOfTheDisplayOnTheSelectedBus) {
    const std::vector<uint8_t> edid = plat::MakeTestEdid(0x00C0FFEE, true);
    I2c()->ConnectDisplay(kCbiosI2cBusDvi, edid);
    std::vector<uint8_t> got(128, 0xAA);
    ASSERT_TRUE(ReadEdid(kCbiosI2cBusDvi, 0, got.data(), 128));
    EXPECT_EQ(got, edid);
    // The lines are released when the transfer is over.
    EXPECT_EQ(CbiosI2cCheckLines(cbios.get()), 1u);
    // Only the bytes of the read transfer count here; the offset byte went the other way.
    EXPECT_EQ(I2c()->Bus(kCbiosI2cBusDvi)->GetStats().bytes_read, 128u);
}

TEST_P(I2cTest, ReadFromAnOffsetContinuesThere) {
    const std::vector<uint8_t> edid = plat::MakeTestEdid(0x01020304, false);
    I2c()->ConnectDisplay(kCbiosI2cBusCrt, edid);
    uint8_t serial[4] = {};
    // Byte 12 starts the EDID serial number, stored low byte first: 0x01020304 lies there as 04 03
    // 02 01.
    ASSERT_TRUE(ReadEdid(kCbiosI2cBusCrt, 12, serial, 4));
    EXPECT_EQ(serial[0], 0x04);
    EXPECT_EQ(serial[3], 0x01);
    // The pointer moves on by one for each byte read: 12 + 4 = 16.
    EXPECT_EQ(I2c()->Display(kCbiosI2cBusCrt)->Pointer(), 16);
}

TEST_P(I2cTest, ADisplayOnAnotherBusDoesNotAnswer) {
    I2c()->ConnectDisplay(kCbiosI2cBusCrt, plat::MakeTestEdid(1, false));
    uint8_t b[8] = {};
    EXPECT_FALSE(ReadEdid(kCbiosI2cBusDvi, 0, b, sizeof(b)));
    const auto& stats = I2c()->Bus(kCbiosI2cBusDvi)->GetStats();
    // One refusal, from the offset write; a read attempted after it would have made this 2.
    EXPECT_EQ(stats.address_naks, 1u);
    EXPECT_EQ(stats.starts, stats.stops);  // the failed transfer still ends with a stop
    EXPECT_EQ(CbiosI2cCheckLines(cbios.get()), 1u);
}

TEST_P(I2cTest, TheEepromIgnoresDataWritesWhileWriteProtected) {
    const std::vector<uint8_t> edid = plat::MakeTestEdid(7, true);
    plat::EdidEeprom* eeprom = I2c()->ConnectDisplay(kCbiosI2cBusDvi, edid);
    CbiosI2cSelectBus(cbios.get(), kCbiosI2cBusDvi);
    // The first byte is the EEPROM offset and the data follows it, so 0xDE is meant for 0x10 and
    // 0xAD for 0x11.
    const uint8_t write[3] = {0x10, 0xDE, 0xAD};
    // The protected EEPROM still acknowledges the bytes and drops them, so the return value says
    // nothing about whether data was stored. Only the contents show it.
    EXPECT_EQ(CbiosI2cWriteBytes(cbios.get(), kCbiosEdidAddress, write, 3), 1u);
    EXPECT_EQ(eeprom->Data()[0x10], edid[0x10]);
    eeprom->SetWriteProtect(false);
    EXPECT_EQ(CbiosI2cWriteBytes(cbios.get(), kCbiosEdidAddress, write, 3), 1u);
    EXPECT_EQ(eeprom->Data()[0x10], 0xDE);
    EXPECT_EQ(eeprom->Data()[0x11], 0xAD);
}

TEST_P(I2cTest, AStuckLineFailsWithinTheBound) {
    I2c()->ConnectDisplay(kCbiosI2cBusDvi, plat::MakeTestEdid(1, true));
    CbiosI2cSelectBus(cbios.get(), kCbiosI2cBusDvi);
    struct Case {
        bool scl;
    } cases[] = {{true}, {false}};
    // Each round releases its line before the next begins; otherwise the SDA case would still run
    // with SCL held low.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scl ? "SCL held low" : "SDA held low");
        plat::I2cBus* bus = I2c()->Bus(kCbiosI2cBusDvi);
        if (c.scl) bus->HoldSclLow(true); else bus->HoldSdaLow(true);
        // System time counts in 100 ns units, so the limit of 10,000,000 is one second, shared by
        // all four calls below.
        const LONGLONG before = NtosSystemTime();
        uint8_t b[4] = {};
        EXPECT_EQ(CbiosI2cCheckLines(cbios.get()), 0u);
        EXPECT_EQ(CbiosI2cStart(cbios.get()), 0u);
        EXPECT_EQ(CbiosI2cReadBytes(cbios.get(), kCbiosEdidAddress, b, 4), 0u);
        EXPECT_EQ(CbiosSenseDevicePresence(cbios.get()), 0u);
        // Every wait is bounded: well under a second of simulated time.
        EXPECT_LT(NtosSystemTime() - before, 10'000'000);
        if (c.scl) bus->HoldSclLow(false); else bus->HoldSdaLow(false);
        // Releasing the line is enough for recovery: the failed calls leave nothing behind that
        // keeps the lines low.
        EXPECT_EQ(CbiosI2cCheckLines(cbios.get()), 1u);
    }
}

TEST_P(I2cTest, SensesADisplayOnTheDviOutputOnly) {
    // The CRT bus is selected on purpose. Sensing has to look at the DVI bus whatever the
    // selection is, so a display on the selected CRT bus must not count.
    CbiosI2cSelectBus(cbios.get(), kCbiosI2cBusCrt);
    I2c()->ConnectDisplay(kCbiosI2cBusCrt, plat::MakeTestEdid(1, false));
    EXPECT_EQ(CbiosSenseDevicePresence(cbios.get()), 0u);
    I2c()->ConnectDisplay(kCbiosI2cBusDvi, plat::MakeTestEdid(2, true));
    EXPECT_EQ(CbiosSenseDevicePresence(cbios.get()), 1u);
    EXPECT_EQ(cbios->state.i2c_bus, kCbiosI2cBusCrt);  // the selection is kept
    I2c()->DisconnectDisplay(kCbiosI2cBusDvi);
    // The answer follows the display's removal, so a previous positive result is not remembered.
    EXPECT_EQ(CbiosSenseDevicePresence(cbios.get()), 0u);
}

TEST_P(I2cTest, AStartFromAnEarlierCallBecomesARepeatedStart) {
    const std::vector<uint8_t> edid = plat::MakeTestEdid(3, true);
    I2c()->ConnectDisplay(kCbiosI2cBusDvi, edid);
    CbiosI2cSelectBus(cbios.get(), kCbiosI2cBusDvi);
    // This start is left open, with no stop of its own, so the write below begins on a bus that is
    // already in a transfer.
    ASSERT_EQ(CbiosI2cStart(cbios.get()), 1u);
    uint8_t zero = 0, b[8] = {};
    EXPECT_EQ(CbiosI2cWriteBytes(cbios.get(), kCbiosEdidAddress, &zero, 1), 1u);
    EXPECT_EQ(CbiosI2cReadBytes(cbios.get(), kCbiosEdidAddress, b, 8), 1u);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 8), std::vector<uint8_t>(edid.begin(), edid.begin() + 8));
    // One stop ends the write and one ends the read. Closing the open start before the write would
    // have added a third.
    EXPECT_EQ(I2c()->Bus(kCbiosI2cBusDvi)->GetStats().stops, 2u);
}

TEST_P(I2cTest, RefusesBadArgumentsWithoutTouchingTheBus) {
    uint8_t b[2] = {};
    CbiosI2cSelectBus(cbios.get(), 0);
    EXPECT_EQ(CbiosI2cReadBytes(cbios.get(), kCbiosEdidAddress, b, 2), 0u);  // no bus selected
    CbiosI2cSelectBus(cbios.get(), kCbiosI2cBusDvi);
    // Seven bits reach up to 0x7F, so 0x80 is the first address refused.
    EXPECT_EQ(CbiosI2cWriteBytes(cbios.get(), 0x80, b, 1), 0u);       // not a 7-bit address
    EXPECT_EQ(CbiosI2cReadBytes(cbios.get(), kCbiosEdidAddress, nullptr, 2), 0u);
    EXPECT_EQ(CbiosI2cCheckLines(nullptr), 0u);
    EXPECT_EQ(CbiosSenseDevicePresence(nullptr), 0u);
    // The refusals come before a start condition is sent; otherwise a bad argument would still
    // disturb the devices on the bus.
    EXPECT_EQ(I2c()->Bus(kCbiosI2cBusDvi)->GetStats().starts, 0u);
}

INSTANTIATE_TEST_SUITE_P(AccessorSets, I2cTest, ::testing::Values(Access::Ports, Access::Window),
                         [](const auto& info) { return info.param == Access::Ports ? "Ports" : "Window"; });

}  // namespace
