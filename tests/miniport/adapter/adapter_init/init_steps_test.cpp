// Single steps of the adapter initialisation seen through the chip model:
// the AGP set-up and rate, the PCI bus number, the new-BIOS option, the
// kind-9 register writes and revision, and the post-start display
// configuration and mode table.
#include "tests/miniport/adapter/adapter_init/init_fixture.h"

#include "miniport/display/scanout/display_configuration.h"
#include "miniport/display/scanout/mode_list.h"

namespace {

constexpr uint32_t kAgpCommand = 0x88;  // configuration offset of the AGP command register
constexpr uint32_t kSideBand = 1u << 9;

TEST_F(AdapterInitTest, AgpSetUpOfTheOtherFamiliesAgpParts) {
    struct Case {
        const char* name;
        uint16_t device;
        bool enabled_at_boot;
        bool agp;
        uint32_t status;   // rates the chip offers (bits 0-2)
        uint32_t command;  // AGP command before the start
        uint32_t rate;     // rate field after the start
        bool side_band;    // bit 9 after the start
    } cases[] = {
        // Not enabled at boot: bit 9 cleared, the rate routine picks the fastest rate.
        {"KetrinCold4x", nivra::kDevKetrinK200, false, true, 0x1F000207, 0x301, 4, false},
        {"KetrinCold2x", nivra::kDevKetrinK200, false, true, 0x1F000203, 0x301, 2, false},
        {"KetrinCold1x", nivra::kDevKetrinK200, false, true, 0x1F000201, 0x302, 1, false},
        {"KetrinColdNoRate", nivra::kDevKetrinK200, false, true, 0x1F000200, 0x302, 2, false},
        // Enabled at boot: the boot command stands.
        {"KetrinBoot", nivra::kDevKetrinK100, true, true, 0x1F000207, 0x302, 2, true},
        // Without the AGP capability a Ketrin part is no AGP part: nothing is touched.
        {"KetrinNoAgp", nivra::kDevKetrinK200, false, false, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::ChipConfig config = ChipFor(c.device);
        config.enabled_at_boot = c.enabled_at_boot;
        config.agp = c.agp;
        config.agp_status = c.status;
        config.agp_command = c.command;
        Boot(config);
        if (c.agp) chip->ConfigWrite(kAgpCommand, &c.command, 4);
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        const uint32_t command = c.agp ? chip->ConfigRead32(kAgpCommand) : 0;
        EXPECT_EQ(command & 7, c.rate);
        EXPECT_EQ((command & kSideBand) != 0, c.side_band);
        EXPECT_EQ(RegDword("XferRateAGP"), c.rate);
        if (c.agp) {
            EXPECT_EQ(Hw()->agp_reg_8088, command);
        }
        Remove();
    }
}

TEST_F(AdapterInitTest, AnAgpPartGetsBusMasteringWhenItIsOff) {
    plat::ChipConfig config = ChipFor(nivra::kDevParvexP200);
    Boot(config);
    chip->SetVga(plat::VgaFile::Crtc, 0x36, 0x01);  // on AGP
    const uint16_t command = static_cast<uint16_t>(chip->ConfigRead32(0x04) & ~0x4u);
    chip->ConfigWrite(0x04, &command, 2);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_EQ(Hw()->bus_type, 1u);
    EXPECT_NE(chip->ConfigRead32(0x04) & 0x4, 0u);
    EXPECT_EQ(Hw()->agp_reg_8080, chip->ConfigRead32(0x80));
    EXPECT_EQ(Hw()->agp_reg_8084, chip->ConfigRead32(0x84));
}

TEST_F(AdapterInitTest, ThePciBusNumberComesFromTheDeviceProperty) {
    plat::ChipConfig config = ChipFor(nivra::kDevKetrinK100);
    config.bus = 3;
    Boot(config);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_EQ(Hw()->pci_bus_number, 3u);
    dxgk::StopDevice(device);
    // The property, not the resource list (which still names bus 3), is the source.
    plat::FaultArm("io.GetDeviceProperty", 1, STATUS_INVALID_PARAMETER);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_EQ(dxgk::Resources(device).List[0].BusNumber, 3u);
    EXPECT_EQ(Hw()->pci_bus_number, 0u);
}

TEST_F(AdapterInitTest, TheNewBiosOptionFollowsThePciDataRevisionOfTheBootRom) {
    struct Case {
        const char* name;
        bool enabled_at_boot;
        uint8_t revision;
        uint8_t want;
    } cases[] = {{"Revision3", true, 3, 1}, {"Revision0", true, 0, 0}, {"NotEnabledAtBoot", false, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::ChipConfig config = ChipFor(nivra::kDevKetrinK100);
        config.enabled_at_boot = c.enabled_at_boot;
        plat::ChipModel* probe = plat::ChipCreate(config);
        std::vector<uint8_t> rom = probe->RomImage();
        plat::ChipDestroy(probe);
        rom[0x40 + 12] = c.revision;  // the PCI data structure sits at 0x40
        config.rom_image = rom;
        Boot(config);
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        EXPECT_EQ(Hw()->new_bios, c.want);
        Remove();
    }
}

TEST_F(AdapterInitTest, Kind9WritesItsSequencerAndCrtcBitsAndReadsItsRevision) {
    struct Case {
        const char* name;
        uint16_t device;
        uint8_t revision;
        bool kind9;
    } cases[] = {{"Kind9Rev0", nivra::kDevSondrelS100, 0, true},
                 {"Kind9Rev1", nivra::kDevSondrelS100, 1, true},
                 {"Kind11", nivra::kDevSondrelS300, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::ChipConfig config = ChipFor(c.device);
        config.revision = c.revision;
        Boot(config);
        std::vector<uint8_t> seq2a;
        chip->AddVgaHook(plat::VgaFile::Sequencer, 0x2A, 0x2A, nullptr, [&](uint8_t, uint8_t v) {
            seq2a.push_back(v);
            return false;
        });
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        if (c.kind9) {
            // Bit 2 on, CRTC 0x71 bits 0-1 set, bit 2 off again.
            ASSERT_GE(seq2a.size(), 2u);
            EXPECT_NE(seq2a[seq2a.size() - 2] & 0x04, 0);
            EXPECT_EQ(seq2a.back() & 0x04, 0);
            EXPECT_EQ(chip->Vga(plat::VgaFile::Crtc, 0x71) & 0x03, 0x03);
        } else {
            EXPECT_TRUE(seq2a.empty());
            EXPECT_EQ(chip->Vga(plat::VgaFile::Crtc, 0x71) & 0x03, 0);
        }
        // Kind 9 with revision 0 takes its revision from bank-8 register 0x82
        // (window offset 0x8082, the configuration mirror).
        const uint32_t bank8_82 = (chip->ConfigRead32(0x80) >> 16) & 0xFF;
        const uint32_t want = c.kind9 && c.revision == 0 ? bank8_82 : c.revision;
        EXPECT_EQ(Hw()->hardware_revision, want);
        Remove();
    }
}

TEST_F(AdapterInitTest, PostStartConfiguresTheDisplaysAndAttachesTheModeTable) {
    for (bool samm : {false, true}) {
        SCOPED_TRACE(samm);
        TestDriver().write_samm = samm;
        Boot(ChipFor(nivra::kDevKetrinK100));
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        EXPECT_EQ(Hw()->control.configuration_word, samm ? 3u : 1u);
        EXPECT_NE(Hw()->display.supported_devices, 0);
        ASSERT_NE(Hw()->default_mode_table, nullptr);
        uint32_t count = 0;
        EXPECT_EQ(Hw()->default_mode_table, DispDefaultModeTable(&count));
        EXPECT_EQ(Hw()->default_mode_count, count);
        for (uint32_t i = 0; i < count; ++i) {
            const ModeListEntry& m = Hw()->default_mode_table[i];
            EXPECT_EQ(m.flags & kModeEntryValid, kModeEntryValid);
            EXPECT_EQ(m.pitch, m.width * m.bits_per_pixel / 8);
        }
        Remove();
    }
}

}  // namespace
