// The displays' I2C interface: what DxgkDdiQueryInterface hands out, and
// transfers to a display's DDC/CI device over the output's DDC bus of the
// chip's I2C model.
#include <vector>

#include "miniport/bios/cbios_context.h"
#include "miniport/display/outputs/children.h"
#include "miniport/display/outputs/display_i2c.h"
#include "platform/chip/i2c_bus.h"
#include "tests/miniport/display/ddis/ddis_fixture.h"

namespace ddi_test {
namespace {

// Drives the display I2C calls through the table the miniport hands out. The fixture hangs one
// writable device on the CRT's bus of the I2C model; Query() and Interface() fetch the function
// table, and the tests then call its transmit and receive entries with a child uid, a wire address
// and a buffer. Results are read back from the device's own memory, so a success status alone is
// not enough to pass. The DVI bus gets no such device and the panel has no bus, which is what the
// failure cases rest on.
constexpr uint8_t kDdcCiDevice = 0x37;  // 0x6E / 0x6F on the wire

class DisplayI2cTest : public DdiTest {
protected:
    // The base set-up must run first, since I2c() needs the chip it builds. Write protection is
    // lifted because the transfer tests store bytes in the device and read them back from Data().
    void SetUp() override {
        DdiTest::SetUp();
        const uint8_t blank[1] = {0};
        device_on_bus = std::make_unique<plat::EdidEeprom>(blank, 1, kDdcCiDevice);
        device_on_bus->SetWriteProtect(false);
        bus = I2c()->Bus(plat::kI2cBusCrt);
        ASSERT_NE(bus, nullptr);
        bus->Attach(device_on_bus.get());
    }
    // The bus holds a raw pointer to the device, so the device is detached before the base fixture
    // goes down and before the unique_ptr frees it. TearDown also runs when the assertion in SetUp
    // failed; bus is null then and nothing was attached.
    void TearDown() override {
        if (bus) bus->Detach(device_on_bus.get());
        DdiTest::TearDown();
    }
    // Size and version are passed separately from the real structure, so a test can claim a wrong
    // one while out still has full room.
    NTSTATUS Query(const GUID* guid, USHORT size, USHORT version, DXGK_I2C_INTERFACE* out) {
        QUERY_INTERFACE q{guid, size, version, reinterpret_cast<INTERFACE*>(out), nullptr};
        return table->DxgkDdiQueryInterface(Ctx(), &q);
    }
    // Uses EXPECT and not ASSERT because a fatal assertion cannot be used in a function that
    // returns a value.
    DXGK_I2C_INTERFACE Interface() {
        DXGK_I2C_INTERFACE i{};
        EXPECT_EQ(Query(&GUID_DXGK_I2C_INTERFACE, 48, 1, &i), STATUS_SUCCESS);
        return i;
    }

    std::unique_ptr<plat::EdidEeprom> device_on_bus;
    plat::I2cBus* bus = nullptr;
};

TEST_F(DisplayI2cTest, QueryInterfaceAnswersOnlyTheI2cInterface) {
    GUID other = GUID_DXGK_I2C_INTERFACE;
    // Flips one bit in the last byte of the GUID, so a comparison that stops before the end would
    // wrongly match.
    other.Data4[7] ^= 1;
    struct Case {
        const GUID* guid;
        USHORT size, version;
        NTSTATUS status;
    };
    // Each refused row differs from the accepted one in a single field. The size has to match
    // exactly: 47 is too small, and 56 is refused although it would have room.
    const Case cases[] = {
        {&GUID_DXGK_I2C_INTERFACE, 48, 1, STATUS_SUCCESS},
        {&other, 48, 1, STATUS_NOT_SUPPORTED},
        {&GUID_DXGK_I2C_INTERFACE, 47, 1, STATUS_NOT_SUPPORTED},
        {&GUID_DXGK_I2C_INTERFACE, 56, 1, STATUS_NOT_SUPPORTED},
        {&GUID_DXGK_I2C_INTERFACE, 48, 2, STATUS_NOT_SUPPORTED},
        {nullptr, 48, 1, STATUS_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        // Zeroed afresh for each row, so a Size of 0 afterwards shows that a refused query left
        // the structure unfilled.
        DXGK_I2C_INTERFACE i{};
        EXPECT_EQ(Query(c.guid, c.size, c.version, &i), c.status) << c.size << " " << c.version;
        if (c.status != STATUS_SUCCESS) {
            EXPECT_EQ(i.Size, 0);
        }
    }
    const DXGK_I2C_INTERFACE i = Interface();
    EXPECT_EQ(i.Size, 48);
    EXPECT_EQ(i.Version, 1);
    EXPECT_EQ(i.Context, nullptr);
    ASSERT_NE(i.InterfaceReference, nullptr);
    ASSERT_NE(i.InterfaceDereference, nullptr);
    // Both are called with the null that the interface gives as its Context, so they must not
    // depend on it.
    i.InterfaceReference(nullptr);
    i.InterfaceDereference(nullptr);
    EXPECT_NE(i.DxgkDdiI2CTransmitDataToDisplay, nullptr);
    EXPECT_NE(i.DxgkDdiI2CReceiveDataFromDisplay, nullptr);
    // A missing query is a bad parameter, unlike a well-formed query for something else, which is
    // merely not supported.
    EXPECT_EQ(table->DxgkDdiQueryInterface(Ctx(), nullptr), STATUS_INVALID_PARAMETER);
}

TEST_F(DisplayI2cTest, TransfersReachTheDisplaysDevice) {
    const DXGK_I2C_INTERFACE i = Interface();
    // A transfer may select another bus while it runs, but must leave this field as it found it;
    // the last check of the test compares the two.
    const uint8_t saved_bus = Hw()->cbios->state.i2c_bus;
    const uint8_t write[3] = {0x00, 0x51, 0x84};  // word address, then two bytes
    ASSERT_EQ(i.DxgkDdiI2CTransmitDataToDisplay(Ctx(), kChildUidCrt, 0x6E, 3, write), STATUS_SUCCESS);
    EXPECT_EQ(device_on_bus->Data()[0], 0x51);
    EXPECT_EQ(device_on_bus->Data()[1], 0x84);
    // The write above left the device's word address past the two stored bytes. Sending the word
    // address alone sets it back to 0 without storing anything; otherwise the read would not start
    // at 0x51.
    const uint8_t rewind[1] = {0x00};
    ASSERT_EQ(i.DxgkDdiI2CTransmitDataToDisplay(Ctx(), kChildUidCrt, 0x6E, 1, rewind), STATUS_SUCCESS);
    uint8_t read[2] = {};
    ASSERT_EQ(i.DxgkDdiI2CReceiveDataFromDisplay(Ctx(), kChildUidCrt, 0x6F, 2, read), STATUS_SUCCESS);
    EXPECT_EQ(read[0], 0x51);
    EXPECT_EQ(read[1], 0x84);
    EXPECT_EQ(Hw()->cbios->state.i2c_bus, saved_bus);
}

TEST_F(DisplayI2cTest, FailuresByTable) {
    const DXGK_I2C_INTERFACE i = Interface();
    uint8_t data[2] = {0, 0};
    struct Case {
        const char* what;
        bool transmit;
        ULONG uid, address, length;
        uint8_t* data;
        NTSTATUS status;
    };
    // Transmit takes only 0x6E and receive only 0x6F; the same address with the wrong direction
    // counts as no device. The DVI rows use a correct address and buffer, so they fail in the
    // transfer itself, and the status then tells the direction.
    const Case cases[] = {
        {"EDID address", true, kChildUidCrt, 0xA0, 2, data, STATUS_GRAPHICS_I2C_DEVICE_DOES_NOT_EXIST},
        {"read address for a write", true, kChildUidCrt, 0x6F, 2, data, STATUS_GRAPHICS_I2C_DEVICE_DOES_NOT_EXIST},
        {"write address for a read", false, kChildUidCrt, 0x6E, 2, data,
         STATUS_GRAPHICS_I2C_DEVICE_DOES_NOT_EXIST},
        {"panel has no DDC bus", true, kChildUidPanel, 0x6E, 2, data, STATUS_GRAPHICS_I2C_NOT_SUPPORTED},
        {"no data", true, kChildUidCrt, 0x6E, 2, nullptr, STATUS_INVALID_PARAMETER},
        {"nothing to send", true, kChildUidCrt, 0x6E, 0, data, STATUS_INVALID_PARAMETER},
        {"no device there", true, kChildUidDvi, 0x6E, 2, data, STATUS_GRAPHICS_I2C_ERROR_TRANSMITTING_DATA},
        {"no device to read", false, kChildUidDvi, 0x6F, 2, data, STATUS_GRAPHICS_I2C_ERROR_RECEIVING_DATA},
    };
    for (const Case& c : cases) {
        const NTSTATUS s = c.transmit ? i.DxgkDdiI2CTransmitDataToDisplay(Ctx(), c.uid, c.address, c.length, c.data)
                                      : i.DxgkDdiI2CReceiveDataFromDisplay(Ctx(), c.uid, c.address, c.length, c.data);
        EXPECT_EQ(s, c.status) << c.what;
    }
}

TEST_F(DisplayI2cTest, BusyBusIsAFailureNotASuccess) {
    const DXGK_I2C_INTERFACE i = Interface();
    bus->HoldSdaLow(true);
    // Clears the counters so that bytes_written covers only the two transfers tried while the data
    // line is held low.
    bus->ResetStats();
    const uint8_t write[2] = {0x00, 0x99};
    EXPECT_EQ(i.DxgkDdiI2CTransmitDataToDisplay(Ctx(), kChildUidCrt, 0x6E, 2, write),
              STATUS_GRAPHICS_I2C_ERROR_TRANSMITTING_DATA);
    uint8_t read[1] = {};
    EXPECT_EQ(i.DxgkDdiI2CReceiveDataFromDisplay(Ctx(), kChildUidCrt, 0x6F, 1, read),
              STATUS_GRAPHICS_I2C_ERROR_RECEIVING_DATA);
    EXPECT_EQ(bus->GetStats().bytes_written, 0u);
    bus->HoldSdaLow(false);
    // Read after the line is released: the failed write must not have reached the device, at once
    // or late.
    EXPECT_NE(device_on_bus->Data()[0], 0x99);
    // Once the line is free again the transfer goes through.
    EXPECT_EQ(i.DxgkDdiI2CTransmitDataToDisplay(Ctx(), kChildUidCrt, 0x6E, 2, write), STATUS_SUCCESS);
    EXPECT_EQ(device_on_bus->Data()[0], 0x99);
}

}  // namespace
}  // namespace ddi_test
