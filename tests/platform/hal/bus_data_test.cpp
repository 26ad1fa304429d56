/*
 * Exercises the HAL's bus-data calls against one fake PCI function at bus 1, device 3, function 2.
 * The fixture fills its 256 configuration bytes with their own offsets, so a byte read back shows
 * where it came from. The tests then compare returned byte counts, buffer contents, stored bytes
 * and the trace. The last test also calls the plat configuration functions directly, to show that
 * both levels meet the same fault points.
 */
#include "platform/hal/hal.h"
#include "tests/platform/hal/fake_device.h"

namespace {

class BusDataTest : public HalTest {
protected:
    void SetUp() override {
        // The base runs first because it detaches all devices; an attach made before it would be
        // lost.
        HalTest::SetUp();
        for (int i = 0; i < 256; ++i) dev.config[i] = uint8_t(i);
        dev.bus = 1;
        dev.dev = 3;
        dev.fn = 2;
        plat::BusAttach(&dev);
    }
    // The bus holds a pointer to this member. HalTest::TearDown detaches it before the fixture is
    // destroyed.
    FakeDevice dev;
};

TEST_F(BusDataTest, ReadsByBusAndSlot) {
    struct Case {
        const char* name;
        BUS_DATA_TYPE type;
        ULONG bus;
        ULONG slot;
        ULONG offset;
        ULONG length;
        ULONG expected;
        uint8_t first_byte;  // of the buffer after the call
    };
    const ULONG slot = PciSlotNumber(3, 2);
    // A read at 0xFD for 8 bytes is cut to 256 - 253 = 3. An absent function on a live bus gives 2
    // and 0xFF, while a missing bus, another bus type, a bad offset or a zero length gives 0 and
    // leaves the buffer alone.
    const Case cases[] = {
        {"dword", PCIConfiguration, 1, slot, 0x10, 4, 4, 0x10},
        {"whole header", PCIConfiguration, 1, slot, 0, 64, 64, 0x00},
        {"cut at the end of the space", PCIConfiguration, 1, slot, 0xFD, 8, 3, 0xFD},
        {"empty slot on a live bus", PCIConfiguration, 1, PciSlotNumber(4, 0), 0, 4, 2, 0xFF},
        {"other function of the device", PCIConfiguration, 1, PciSlotNumber(3, 0), 0, 4, 2, 0xFF},
        {"empty slot on bus 0", PCIConfiguration, 0, 0, 0, 4, 2, 0xFF},
        {"missing bus", PCIConfiguration, 7, slot, 0, 4, 0, 0xEE},
        {"other bus type", Cmos, 1, slot, 0, 4, 0, 0xEE},
        {"offset past the space", PCIConfiguration, 1, slot, 256, 4, 0, 0xEE},
        {"zero length", PCIConfiguration, 1, slot, 0, 0, 0, 0xEE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t buf[64];
        // No case expects 0xEE from a successful read, so finding it means nothing was stored.
        std::memset(buf, 0xEE, sizeof(buf));
        EXPECT_EQ(HalGetBusDataByOffset(c.type, c.bus, c.slot, buf, c.offset, c.length), c.expected);
        EXPECT_EQ(buf[0], c.first_byte);
    }
    EXPECT_EQ(HalGetBusDataByOffset(PCIConfiguration, 1, slot, nullptr, 0, 4), 0u);
}

TEST_F(BusDataTest, EmptySlotGivesAnInvalidVendorIdInTwoBytesOnly) {
    uint8_t buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(HalGetBusDataByOffset(PCIConfiguration, 1, 0, buf, 0, 4), 2u);
    EXPECT_EQ(buf[0], 0xFF);
    EXPECT_EQ(buf[1], 0xFF);
    EXPECT_EQ(buf[2], 0xEE);
    // The count stays 2 even for a one-byte request, so it can exceed the length asked for.
    uint8_t one = 0xEE;
    EXPECT_EQ(HalGetBusDataByOffset(PCIConfiguration, 1, 0, &one, 0, 1), 2u);
    EXPECT_EQ(one, 0xFF);
}

TEST_F(BusDataTest, WritesReachTheFunction) {
    const ULONG slot = PciSlotNumber(3, 2);
    ULONG v = 0xCAFEF00D;
    EXPECT_EQ(HalSetBusDataByOffset(PCIConfiguration, 1, slot, &v, 0x40, 4), 4u);
    EXPECT_EQ(dev.config[0x40], 0x0D);
    EXPECT_EQ(dev.config[0x43], 0xCA);
    EXPECT_EQ(HalSetBusDataByOffset(PCIConfiguration, 1, slot, &v, 0xFE, 4), 2u);
    EXPECT_EQ(HalSetBusDataByOffset(PCIConfiguration, 1, PciSlotNumber(5, 0), &v, 0x40, 4), 0u);
    EXPECT_EQ(HalSetBusDataByOffset(Cmos, 1, slot, &v, 0x40, 4), 0u);
    // The trace holds the clipped length, 256 - 0xFE = 2, and also the write to the empty slot.
    // The Cmos call leaves no entry.
    EXPECT_EQ(plat::TraceText(), "CFGW 01:03.2 0x40 (4); CFGW 01:03.2 0xFE (2); CFGW 01:05.0 0x40 (4)");
}

TEST_F(BusDataTest, FaultPointsFailReadsAndWrites) {
    const ULONG slot = PciSlotNumber(3, 2);
    uint32_t v = 0;
    // Armed with 2, the fault lets the first read through, fails the second and is then spent.
    plat::FaultArm("hal.PciConfigRead", 2);
    EXPECT_EQ(HalGetBusDataByOffset(PCIConfiguration, 1, slot, &v, 0, 4), 4u);
    EXPECT_EQ(HalGetBusDataByOffset(PCIConfiguration, 1, slot, &v, 0, 4), 0u);
    EXPECT_EQ(HalGetBusDataByOffset(PCIConfiguration, 1, slot, &v, 0, 4), 4u);

    plat::FaultArm("hal.PciConfigRead", 1);
    EXPECT_EQ(plat::PciConfigRead(1, 3, 2, 0, &v, 4), 0u);
    EXPECT_EQ(plat::PciConfigRead(1, 3, 2, 0, &v, 4), 4u);

    // A sticky fault keeps failing at both levels until it is disarmed.
    plat::FaultArm("hal.PciConfigWrite", 1, -1, /*sticky=*/true);
    EXPECT_EQ(HalSetBusDataByOffset(PCIConfiguration, 1, slot, &v, 0x40, 4), 0u);
    EXPECT_EQ(plat::PciConfigWrite(1, 3, 2, 0x40, &v, 4), 0u);
    plat::FaultDisarm("hal.PciConfigWrite");
    EXPECT_EQ(plat::PciConfigWrite(1, 3, 2, 0x40, &v, 4), 4u);
}

}  // namespace
