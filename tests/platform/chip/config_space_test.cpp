/*
 * Tests the PCI configuration space of the chip model and of the host bridge that it can place on
 * bus 0. Each test builds a chip from a configuration, reads or writes registers through the HAL
 * bus calls as a driver would, and compares the results with that configuration. A parameterised
 * test runs the same header checks over several layouts. The others cover write masks, BAR sizing,
 * forced writes made directly on the model, and the access trace.
 */
#include <cstring>
#include <string>

#include "tests/platform/chip/chip_fixture.h"

namespace {

using plat::ChipBarKind;
using plat::ChipConfig;

struct HeaderCase {
    const char* name;
    ChipConfig config;
    uint32_t agp_offset;  // 0: no AGP capability
};

ChipConfig Disabled() {
    ChipConfig c;
    c.device_id = 0x8E12;
    c.revision = 2;
    c.subsystem_vendor_id = 0x10FC;
    c.subsystem_id = 0xA0A0;
    c.enabled_at_boot = false;
    return c;
}

// Puts the frame buffer first and adds a second register window, so code that takes BAR 0 for the
// registers fails here.
ChipConfig MolvarLayout() {
    ChipConfig c;
    c.device_id = 0x4A60;
    c.bar_count = 3;
    c.bars[0] = {ChipBarKind::FrameBuffer, 0xB0000000, 0x10000000};
    c.bars[1] = {ChipBarKind::Registers, 0xFE000000, 0x80000};
    c.bars[2] = {ChipBarKind::Registers, 0xFD000000, 0x1000};
    return c;
}

// Without AGP the capability walk must find no AGP entry, and without a ROM its base register must
// read zero.
ChipConfig NoAgpOldClass() {
    ChipConfig c;
    c.agp = false;
    c.class_code = 0;
    c.rom_present = false;
    return c;
}

ChipConfig OneBar() {
    ChipConfig c;
    c.bar_count = 1;
    return c;
}

class ConfigSpaceTest : public ChipTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(ConfigSpaceTest, HeaderMatchesTheFixture) {
    const ChipConfig& c = GetParam().config;
    Create(c);
    uint8_t h[64] = {};
    ASSERT_EQ(HalGetBusDataByOffset(PCIConfiguration, c.bus, PciSlotNumber(c.device, c.function), h, 0,
                                    64),
              64u);
    // Configuration space is little-endian, so the values are put together byte by byte and do not
    // depend on the host's byte order.
    auto w16 = [&](int o) { return uint16_t(h[o] | h[o + 1] << 8); };
    auto w32 = [&](int o) { return uint32_t(w16(o)) | uint32_t(w16(o + 2)) << 16; };
    EXPECT_EQ(w16(0x00), 0x5A51);
    EXPECT_EQ(w16(0x02), c.device_id);
    // The low three command bits enable I/O decoding, memory decoding and bus mastering. A card
    // left disabled at boot has all three off.
    EXPECT_EQ(w16(0x04) & 0x7, c.enabled_at_boot ? 0x7 : 0x0);
    EXPECT_EQ(w16(0x06) & 0x10, 0x10);  // capability list
    EXPECT_EQ(h[0x08], c.revision);
    EXPECT_EQ(h[0x0B], c.class_code);
    EXPECT_EQ(w16(0x2C), c.subsystem_vendor_id);
    EXPECT_EQ(w16(0x2E), c.subsystem_id);
    for (uint32_t i = 0; i < plat::kChipMaxBars; ++i) {
        SCOPED_TRACE("BAR " + std::to_string(i));
        const uint32_t bar = w32(0x10 + 4 * i);
        if (i < c.bar_count) {
            // The low four bits of a memory BAR are flags and not address; bit 3 marks
            // prefetchable memory, which is expected for the frame buffer alone.
            EXPECT_EQ(bar & ~0xFu, uint32_t(c.bars[i].base));
            EXPECT_EQ(bar & 0x8u, c.bars[i].kind == ChipBarKind::FrameBuffer ? 0x8u : 0u);
            EXPECT_EQ(chip->BarAddress(i), c.bars[i].base);
        } else {
            EXPECT_EQ(bar, 0u);
            EXPECT_EQ(chip->BarSize(i), 0u);
        }
    }
    // A ROM base uses bits 11 and up, and bit 0 is its separate decode enable.
    EXPECT_EQ(w32(0x30) & ~0x7FFu, c.rom_present ? uint32_t(c.rom_base) : 0u);
    EXPECT_EQ(w32(0x30) & 1, 0u);  // ROM decoding starts off

    // The capability list: power management, then AGP when present.
    uint32_t ptr = h[0x34], agp = 0;
    // Bounds the walk, because a capability list whose next pointer leads back to itself would
    // otherwise loop forever.
    int steps = 0;
    while (ptr && steps++ < 8) {
        uint32_t cap = 0;
        ASSERT_EQ(HalGetBusDataByOffset(PCIConfiguration, c.bus, PciSlotNumber(c.device, 0), &cap, ptr, 4),
                  4u);
        // The first byte of a capability is its id, 2 being AGP, and the second is the offset of
        // the next one, with zero ending the list.
        if ((cap & 0xFF) == 2) agp = ptr;
        ptr = (cap >> 8) & 0xFF;
    }
    EXPECT_EQ(agp, GetParam().agp_offset);
    if (agp) {
        uint32_t status = 0, command = 0;
        HalGetBusDataByOffset(PCIConfiguration, c.bus, 0, &status, agp + 4, 4);
        HalGetBusDataByOffset(PCIConfiguration, c.bus, 0, &command, agp + 8, 4);
        EXPECT_EQ(status, c.agp_status);
        // A chip disabled at boot has its AGP command register still at zero, whatever the
        // configuration gives.
        EXPECT_EQ(command, c.enabled_at_boot ? c.agp_command : 0u);
    }
}

// The name from each case becomes part of the test name, so it must be unique and hold just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ConfigSpaceTest,
    ::testing::Values(HeaderCase{"EnabledDefault", ChipConfig(), 0x80},
                      HeaderCase{"DisabledAtBoot", Disabled(), 0x80},
                      HeaderCase{"MolvarBarLayout", MolvarLayout(), 0x80},
                      HeaderCase{"NoAgpOldClass", NoAgpOldClass(), 0},
                      HeaderCase{"OneBar", OneBar(), 0x80}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigSpaceTest, BarsSizeThemselvesAndReadOnlyFieldsStay) {
    Create();
    struct Case {
        uint32_t offset;
        uint32_t sized;  // read back after writing all ones
    };
    // Writing all ones leaves just the writable address bits set, which gives the size: 0xFFF80000
    // inverted plus one is 0x80000, or 512 KB. For the frame buffer the flag bits are masked off
    // first, so 0xF8000000 gives 0x8000000, or 128 MB.
    const Case cases[] = {
        {0x10, 0xFFF80000},      // 512 KB register window
        {0x14, 0xF8000008},      // 128 MB prefetchable frame buffer
        {0x18, 0x00000000},      // not implemented
        {0x30, 0xFFFF0001},      // 64 KB ROM, enable bit writable
        {0x00, 0x31045A51},      // identity is read-only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        const uint32_t old = Cfg32(1, 0, c.offset);
        SetCfg32(1, 0, c.offset, 0xFFFFFFFF);
        EXPECT_EQ(Cfg32(1, 0, c.offset), c.sized);
        // Put the old value back, as a base of all ones would leave the decode at a wrong address.
        SetCfg32(1, 0, c.offset, old);
        EXPECT_EQ(Cfg32(1, 0, c.offset), old);
    }
    // Moving a BAR moves its decode.
    SetCfg32(1, 0, 0x10, 0xFE000000);
    // The new base is a multiple of the 512 KB window, so the write mask does not change it.
    EXPECT_EQ(chip->BarAddress(0), 0xFE000000u);
}

TEST_F(ConfigSpaceTest, CommandRegisterKeepsOnlyItsWritableBits) {
    Create(Disabled());
    SetCfg32(1, 0, 0x04, 0xFFFFFFFF);
    // Of the 16 command bits, 0, 1, 2, 6, 8 and 10 keep a written one; the rest read as zero. The
    // same 32-bit write also covers the status register in the upper half.
    EXPECT_EQ(Cfg32(1, 0, 0x04) & 0xFFFF, 0x0547u);
    EXPECT_EQ(Cfg32(1, 0, 0x04) >> 16, 0x0210u);  // status stays as it was
}

TEST_F(ConfigSpaceTest, HostBridgeHasItsOwnHeaderAndAgpCapability) {
    ChipConfig c;
    c.host_bridge_subsystem_vendor_id = 0x10CF;
    c.host_bridge_device_id = 0x0123;
    c.host_bridge_agp_status = 0x1F000203;
    Create(c);
    // The device id is in the upper half and the vendor id in the lower, so 0x0123 and 0x5A51 read
    // as one value.
    EXPECT_EQ(Cfg32(0, 0, 0x00), 0x01235A51u);
    EXPECT_EQ(Cfg32(0, 0, 0x08) >> 24, 0x06u);  // bridge class
    EXPECT_EQ(Cfg32(0, 0, 0x2C) & 0xFFFF, 0x10CFu);
    EXPECT_EQ(Cfg32(0, 0, 0x10), 0xD0000008u);  // aperture BAR
    // The bridge's AGP capability is at 0xA0, not at the chip's 0x80, so its status is at 0xA4 and
    // its command at 0xA8.
    EXPECT_EQ(Cfg32(0, 0, 0x34) & 0xFF, 0xA0u);
    EXPECT_EQ(Cfg32(0, 0, 0xA0) & 0xFF, 0x02u);
    EXPECT_EQ(Cfg32(0, 0, 0xA4), 0x1F000203u);
    // The AGP command register and the chipset registers are writable.
    SetCfg32(0, 0, 0xA8, 0xFFFFFFFF);
    // Bits outside the register's mask drop out of the all-ones write.
    EXPECT_EQ(Cfg32(0, 0, 0xA8), 0xFF000337u);
    SetCfg32(0, 0, 0x94, 0x00000F30);
    EXPECT_EQ(Cfg32(0, 0, 0x94), 0x00000F30u);
    // Reading the model directly must show what was written through the bus; the flag selects the
    // bridge's space and not the chip's.
    EXPECT_EQ(chip->ConfigRead32(0x94, /*host_bridge=*/true), 0x00000F30u);
}

TEST_F(ConfigSpaceTest, ChipWithoutHostBridgeLeavesSlotZeroEmpty) {
    ChipConfig c;
    c.host_bridge = false;
    Create(c);
    uint32_t v = 0;
    // For an empty slot the HAL returns 2, not the 4 bytes asked for, so a caller can tell a
    // missing device by the count. The chip on bus 1 still answers in full.
    EXPECT_EQ(HalGetBusDataByOffset(PCIConfiguration, 0, 0, &v, 0, 4), 2u);
    EXPECT_EQ(HalGetBusDataByOffset(PCIConfiguration, 1, 0, &v, 0, 4), 4u);
}

TEST_F(ConfigSpaceTest, ForcedWritesChangeReadOnlyFields) {
    Create();
    const uint8_t next = 0x60;  // power-management capability pointing at itself
    // The capability at 0x60 keeps its next pointer in its second byte, 0x61. A forced write goes
    // past the write mask, which lets a test build a list that loops.
    chip->ConfigWrite(0x61, &next, 1, false, /*force=*/true);
    EXPECT_EQ((Cfg32(1, 0, 0x60) >> 8) & 0xFF, 0x60u);
    chip->ConfigWrite(0x61, &next, 1);  // not writable from the bus
    EXPECT_EQ((Cfg32(1, 0, 0x60) >> 8) & 0xFF, 0x60u);
}

TEST_F(ConfigSpaceTest, ConfigurationAccessesAreInTheChipTrace) {
    Create();
    Cfg32(1, 0, 0x34);
    SetCfg32(1, 0, 0x40, 1);
    Cfg32(0, 0, 0);
    // The whole text is compared, so creating the chip must add no entries. Each entry gives
    // direction, bus:device.function, offset and size, but not the value written.
    EXPECT_EQ(chip->TraceText(), "CFGR 01:00.0 0x34 (4); CFGW 01:00.0 0x40 (4); CFGR 00:00.0 0x0 (4)");
}

}  // namespace
