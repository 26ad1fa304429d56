// Adapter initialisation on a table of PCI fixtures: the result, the chip
// identity it settles on, and the registry values it writes.
#include "tests/miniport/adapter/adapter_init/init_fixture.h"

#include "miniport/bios/hw_unlock.h"
#include "miniport/core/chip_ops.h"
#include "miniport/display/scanout/memory_layout.h"
#include "miniport/adapter/chip_ops_routines.h"
#include "miniport/memory/aperture.h"
#include "nivra/adapter_names.h"

namespace {

// Rows with a result other than kInitOk leave the identity fields at their defaults: the test
// returns before it compares them. An accepted row has to fill in both strings, because their
// length is taken without a null check.
struct Fixture {
    const char* name;
    plat::ChipConfig chip;
    // Compared with the init_result the test driver records. The NTSTATUS of the start cannot tell
    // one failure from another, as it is 0xFFFFFFFF for each rejected row.
    uint32_t result;
    // What a successful start settles on.
    uint16_t device_id = 0;
    uint32_t family = 0;
    uint32_t kind = 0;
    uint16_t subsystem_id = 0;
    const char16_t* chip_type = nullptr;
    const char16_t* dac_type = nullptr;
    uint32_t bus_type = 0;
    uint32_t xfer_rate = 0;
    uint32_t hardware_revision = 0;
    uint8_t crtc36 = 0;  // set before the start (bit 0: AGP on the Parvex kinds 1 and 8)
};

// The configuration is taken by value, so the edit works on a copy and the edited copy is
// returned. The plain function pointer accepts only lambdas without captures, which is why the
// edits use constants.
plat::ChipConfig Edit(plat::ChipConfig c, void (*edit)(plat::ChipConfig&)) {
    edit(c);
    return c;
}

// A fixture the start accepts, with the identity it must settle on; the
// bus, AGP and revision values default to 0 and are set where they differ.
Fixture Accepted(const char* name, const plat::ChipConfig& chip, uint16_t device_id, uint32_t family, uint32_t kind,
                 uint16_t subsystem_id, const char16_t* chip_type, const char16_t* dac_type) {
    // Aggregate initialisation sets the first three members and leaves the rest at their default
    // initialisers, so a new member needs a default or an assignment below.
    Fixture x{name, chip, kInitOk};
    x.device_id = device_id;
    x.family = family;
    x.kind = kind;
    x.subsystem_id = subsystem_id;
    x.chip_type = chip_type;
    x.dac_type = dac_type;
    return x;
}

// A Ketrin part: with the AGP capability it runs the AGP set-up, whose rate
// routine programs the fastest rate offered (4x).
Fixture Ketrin(const char* name, const plat::ChipConfig& chip, uint16_t device_id, const char16_t* chip_type) {
    // Fixes the subsystem id at 0x0001, so a Ketrin chip configured with a different one needs
    // Accepted directly.
    Fixture x = Accepted(name, chip, device_id, nivra::kFamilyKetrin, nivra::kChipKindKetrin, 0x0001, chip_type,
                         u"Nivra Graphics DAC");
    x.xfer_rate = 4;
    return x;
}

std::vector<Fixture> Fixtures() {
    std::vector<Fixture> f;
    f.push_back(Ketrin("KetrinEnabledAtBoot", ChipFor(nivra::kDevKetrinK100), nivra::kDevKetrinK100,
                       u"Nivra Ketrin K100"));
    f.push_back(Ketrin("KetrinNotEnabledAtBoot",
                       Edit(ChipFor(nivra::kDevKetrinK200), [](plat::ChipConfig& c) { c.enabled_at_boot = false; }),
                       nivra::kDevKetrinK200, u"Nivra Ketrin K200"));
    {
        // The revision is forced to 0 because the expected hardware revision below is derived from
        // it.
        Fixture x = Accepted("ParvexOnAgp", Edit(ChipFor(nivra::kDevParvexP200), [](plat::ChipConfig& c) { c.revision = 0; }),
                             nivra::kDevParvexP200, nivra::kFamilyParvex, nivra::kChipKindP200, 0x0001,
                             u"Nivra Parvex P200", u"Parvex 10-bit 400 MHz DAC");
        x.bus_type = 1;
        x.xfer_rate = 4;  // the boot AGP command register runs at 4x
        x.hardware_revision = 1;  // kind 8, revision 0, not on board 0xA0A0
        x.crtc36 = 0x01;
        f.push_back(x);
    }
    {
        // The same device as ParvexOnAgp, but CRTC 0x36 is left alone, so the bus type and the AGP
        // rate are both expected as 0. The low-power subsystem id changes only the chip name, not
        // the kind or the DAC text.
        Fixture x = Accepted(
            "ParvexLowPowerOnPci",
            Edit(ChipFor(nivra::kDevParvexP200), [](plat::ChipConfig& c) { c.subsystem_id = nivra::kSubsysLowPower; }),
            nivra::kDevParvexP200, nivra::kFamilyParvex, nivra::kChipKindP200, nivra::kSubsysLowPower,
            u"Nivra Parvex P200 LP", u"Parvex 10-bit 400 MHz DAC");
        x.hardware_revision = 1;
        f.push_back(x);
    }
    {
        // Revision 3 is chosen to differ from the reported 0: if the chip's own revision leaked
        // into the registry value, this row would fail.
        Fixture x = Accepted("SondrelKind9", Edit(ChipFor(nivra::kDevSondrelS100), [](plat::ChipConfig& c) { c.revision = 3; }),
                             nivra::kDevSondrelS100, nivra::kFamilyParvex, nivra::kChipKindS100, 0x0001,
                             u"Nivra Sondrel S100", u"Parvex 10-bit 400 MHz DAC");
        // Bus type 2 is expected without any CRTC 0x36 set-up, unlike the Parvex P200 row, which
        // needs bit 0 there to get bus type 1.
        x.bus_type = 2;
        x.hardware_revision = 0;  // reported as 0 for kinds 9-11
        f.push_back(x);
    }
    {
        // The model keeps its own id as the subsystem id.
        Fixture x = Accepted("CModel", ChipFor(nivra::kDevCModel), nivra::kDevBrenixHD, nivra::kFamilyMolvar,
                             nivra::kChipKindBrenixHD, nivra::kDevCModel, u"Nivra Brenix HD", u"Internal");
        x.bus_type = 1;
        f.push_back(x);
    }
    {
        // Revision 1 alone turns the model into the second HD device. Compared with the CModel
        // row, the device id, the chip name and the hardware revision change, while the chip kind
        // stays the same.
        Fixture x = Accepted("CModelSecondHd", Edit(ChipFor(nivra::kDevCModel), [](plat::ChipConfig& c) { c.revision = 1; }),
                             nivra::kDevBrenixHD2, nivra::kFamilyMolvar, nivra::kChipKindBrenixHD, nivra::kDevCModel,
                             u"Nivra Brenix HD Plus", u"Internal");
        x.bus_type = 1;
        x.hardware_revision = 1;
        f.push_back(x);
    }
    // The parent vendor's id is accepted for this listed device. The next row differs from it only
    // in class code 5 and is refused, so the pair pins down the class check.
    f.push_back(Ketrin("ParentVendorListedDevice",
                       Edit(ChipFor(nivra::kDevKetrinK300),
                            [](plat::ChipConfig& c) { c.vendor_id = nivra::kParentVendorId; }),
                       nivra::kDevKetrinK300, u"Nivra Ketrin K300"));
    f.push_back({"ParentVendorOtherClass",
                 Edit(ChipFor(nivra::kDevKetrinK300),
                      [](plat::ChipConfig& c) { c.vendor_id = nivra::kParentVendorId; c.class_code = 5; }),
                 kInitNoDevice});
    f.push_back({"ForeignVendor", Edit(ChipFor(nivra::kDevKetrinK100), [](plat::ChipConfig& c) { c.vendor_id = 0x1234; }),
                 kInitNoDevice});
    f.push_back({"UnlistedDeviceId", ChipFor(0x1234), kInitNoDevice});
    // Must be refused although the legacy ROM check does not decide it: a device id outside the
    // list is not rescued by taking the path for chips the firmware left alone.
    f.push_back({"UnlistedDeviceNotEnabledAtBoot",
                 Edit(ChipFor(0x1234), [](plat::ChipConfig& c) { c.enabled_at_boot = false; }), kInitNoDevice});
    // The signature counts only for a chip enabled at boot. The NotEnabledAtBootUnsignedRom row
    // has the same device and the same unsigned ROM, but is not enabled at boot, and it starts.
    f.push_back({"RomWithoutSignature",
                 Edit(ChipFor(nivra::kDevKetrinK100), [](plat::ChipConfig& c) { c.rom_signature = false; }),
                 kInitNoDevice});
    f.push_back({"OneBar", Edit(ChipFor(nivra::kDevKetrinK100), [](plat::ChipConfig& c) { c.bar_count = 1; }),
                 kInitNoDevice});
    // Needed beside OneBar because the families use their BARs the other way round: with only BAR
    // 0 left, a Ketrin part lacks its frame buffer, while a Molvar part lacks its registers.
    f.push_back({"MolvarOneBar", Edit(ChipFor(nivra::kDevBrenixHC), [](plat::ChipConfig& c) { c.bar_count = 1; }),
                 kInitNoDevice});
    f.push_back(Ketrin("NotEnabledAtBootUnsignedRom",
                       Edit(ChipFor(nivra::kDevKetrinK100),
                            [](plat::ChipConfig& c) { c.enabled_at_boot = false; c.rom_signature = false; }),
                       nivra::kDevKetrinK100, u"Nivra Ketrin K100"));
    return f;
}

class InitFixtureTest : public AdapterInitTest, public ::testing::WithParamInterface<Fixture> {};

// One body serves accepted and rejected rows. It boots the chip, notes the lock registers, starts
// the device and then either checks that nothing was left behind or compares the identity and the
// registry values.
TEST_P(InitFixtureTest, ResultIdentityAndRegistryValues) {
    const Fixture& fx = GetParam();
    Boot(fx.chip);
    // Zero means that the register keeps what Boot gave it, so a row cannot use this field to
    // force the register to 0.
    if (fx.crtc36) chip->SetVga(plat::VgaFile::Crtc, 0x36, fx.crtc36);
    // Read before the start, since the failure branch compares them again: a rejected start has to
    // leave both lock registers exactly as it found them.
    const uint8_t lock1 = chip->Vga(plat::VgaFile::Crtc, kCrtcLock1);
    const uint8_t lock2 = chip->Vga(plat::VgaFile::Crtc, kCrtcLock2);
    const NTSTATUS status = Start();
    EXPECT_EQ(TestDriver().init_result, fx.result);
    // Every accepted device reports the id it was found with.
    if (fx.result == kInitOk || fx.name == std::string("UnlistedDeviceId")) {
        // Compared with the id configured on the chip and not with fx.device_id. For the CModel
        // rows the two differ, since the start replaces kDevCModel with a Brenix id but still
        // records the original.
        EXPECT_EQ(RegDword("CModel_RealDeviceID"), fx.chip.device_id);
    }
    // A refused start has to give everything back: no hardware state, no contiguous memory, no
    // live mapping, unchanged locks and no chip type in the registry.
    if (fx.result != kInitOk) {
        EXPECT_EQ(status, static_cast<NTSTATUS>(0xFFFFFFFF));
        EXPECT_EQ(Hw(), nullptr);
        EXPECT_EQ(plat::TrackedLiveCountKind("contiguous"), 0u);
        EXPECT_EQ(dxgk::LiveMappings(device), 0u);
        EXPECT_EQ(chip->Vga(plat::VgaFile::Crtc, kCrtcLock1), lock1);
        EXPECT_EQ(chip->Vga(plat::VgaFile::Crtc, kCrtcLock2), lock2);
        EXPECT_FALSE(RegWide("HardwareInformation.ChipType"));
        return;
    }
    // These two assertions end the test on failure, because the checks below dereference Hw().
    ASSERT_EQ(status, STATUS_SUCCESS);
    ASSERT_NE(Hw(), nullptr);
    EXPECT_EQ(Hw()->device_id, fx.device_id);
    EXPECT_EQ(Hw()->family_code, fx.family);
    EXPECT_EQ(View(0)->chip_kind, fx.kind);
    EXPECT_EQ(Hw()->subsystem_id, fx.subsystem_id);
    EXPECT_EQ(Hw()->enabled_at_boot, fx.chip.enabled_at_boot ? 1 : 0);
    EXPECT_EQ(Hw()->register_window_mode, 1u);

    EXPECT_EQ(RegDword("SupportSAMM"), 1u);
    EXPECT_EQ(RegDword("HardwareRevision"), fx.hardware_revision);
    EXPECT_EQ(RegDword("VideoBusType"), fx.bus_type);
    EXPECT_EQ(RegDword("XferRateAGP"), fx.xfer_rate);

    // The adapter string follows the family alone. No DeviceDescription is set in this test, so
    // the default text is expected.
    const char16_t* description = fx.family == nivra::kFamilyMolvar ? nivra::kDefaultBrenixDescription
                                                                    : nivra::kDefaultAdapterDescription;
    struct Str {
        const char* name;
        const char16_t* text;
    } strings[] = {
        {"HardwareInformation.ChipType", fx.chip_type},
        {"HardwareInformation.DacType", fx.dac_type},
        {"HardwareInformation.AdapterString", description},
    };
    for (const Str& s : strings) {
        SCOPED_TRACE(s.name);
        size_t bytes = 0;
        const auto got = RegWide(s.name, &bytes);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, std::u16string(s.text));
        // The size is in bytes of 16-bit characters: u"Internal" has 8 characters, so (8 + 1) * 2
        // = 18 bytes are expected.
        EXPECT_EQ(bytes, (std::char_traits<char16_t>::length(s.text) + 1) * 2);  // with the terminator
    }
}

// The fixture name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores only; GoogleTest rejects other names.
INSTANTIATE_TEST_SUITE_P(PciFixtures, InitFixtureTest, ::testing::ValuesIn(Fixtures()),
                         [](const auto& info) { return std::string(info.param.name); });

// The call log proves which way the ROM was fetched: at least one read of the PCI ROM space and no
// mapping of the legacy window. The image contents alone would not show the difference.
TEST_F(AdapterInitTest, NotEnabledAtBootTakesTheRomFromThePciRomAndRunsTheSecondaryEntry) {
    Boot(Edit(ChipFor(nivra::kDevKetrinK100), [](plat::ChipConfig& c) { c.enabled_at_boot = false; }));
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    bool rom_read = false;
    for (const dxgk::CallRecord& r : dxgk::CallLog()) {
        if (r.name == "DxgkCbReadDeviceSpace" && r.arg[0] == DXGK_WHICHSPACE_ROM) rom_read = true;
        EXPECT_FALSE(r.name == "DxgkCbMapMemory" && r.arg[0] == kLegacyRomWindow);
    }
    EXPECT_TRUE(rom_read);
    EXPECT_EQ(std::memcmp(Hw()->cbios->rom, chip->RomImage().data(), 0x100), 0);
    EXPECT_EQ(Hw()->cbios_rom_valid, 1);
    EXPECT_EQ(chip->Vga(plat::VgaFile::Misc, 0), 0x67);  // the secondary entry set the VGA core up
    EXPECT_EQ(chip->ConfigRead32(0x04) & 0x6, 0x6u);     // memory decoding and bus mastering on
}

// The counterpart of the test before: here the legacy window is mapped and the PCI ROM space must
// not be read at all.
TEST_F(AdapterInitTest, EnabledAtBootMapsTheLegacyRomWindow) {
    Boot(ChipFor(nivra::kDevKetrinK100));
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    size_t rom_maps = 0;
    for (const dxgk::CallRecord& r : dxgk::CallLog()) {
        if (r.name == "DxgkCbMapMemory" && r.arg[0] == kLegacyRomWindow) ++rom_maps;
        EXPECT_FALSE(r.name == "DxgkCbReadDeviceSpace" && r.arg[0] == DXGK_WHICHSPACE_ROM);
    }
    EXPECT_EQ(rom_maps, 2u);  // the signature check (32 KB) and the 64 KB image
    EXPECT_EQ(std::memcmp(Hw()->cbios->rom, chip->RomImage().data(), 0x100), 0);
    EXPECT_EQ(Hw()->rom_window, nullptr);  // released again
    // The register window, for the Ketrin family the 4-byte frame-buffer probe,
    // and the aperture's page table stay mapped.
    EXPECT_EQ(dxgk::LiveMappings(device), 3u);
    EXPECT_NE(View(0)->frame_buffer_map, nullptr);
}

// Each case names which BAR holds the registers and which the frame buffer, then compares the
// bases and lengths the driver stored with those of the chip.
TEST_F(AdapterInitTest, TheRegisterWindowAndFrameBufferComeFromTheFamilysBars) {
    struct Case {
        uint16_t device;
        uint32_t register_bar, frame_buffer_bar;
        uint32_t window_length;
        uint32_t register_bar_size = 0;  // 0: the chip's default
    } cases[] = {
        {nivra::kDevKetrinK100, 0, 1, kOtherRegisterWindowLength},
        {nivra::kDevParvexP100, 0, 1, kOtherRegisterWindowLength},
        {nivra::kDevBrenixHC, 1, 0, 0x80000},
        // The fixed window length never reaches past a shorter register BAR.
        {nivra::kDevKetrinK100, 0, 1, 0x40000, 0x40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        plat::ChipConfig config = ChipFor(c.device);
        // The size has to be changed before Boot, which builds the chip from this configuration.
        // In the last case a BAR of 0x40000 bytes must also limit the window to 0x40000.
        if (c.register_bar_size) config.bars[c.register_bar].size = c.register_bar_size;
        Boot(config);
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        EXPECT_EQ(Hw()->register_window_base, chip->BarAddress(c.register_bar));
        EXPECT_EQ(Hw()->register_window_length, c.window_length);
        EXPECT_EQ(Hw()->frame_buffer_base, chip->BarAddress(c.frame_buffer_bar));
        EXPECT_EQ(Hw()->frame_buffer_length, chip->BarSize(c.frame_buffer_bar));
        EXPECT_EQ(Hw()->bar_count, 2u);
        // The port window is a pointer into the register window already mapped, so it becomes
        // invalid together with that mapping.
        EXPECT_EQ(Hw()->port_window, Hw()->register_window + 0x83C0);
        Remove();
    }
}

// Differs from the NotEnabledAtBootUnsignedRom row, which starts: there the ROM lacks only its
// signature, here there is no ROM to read.
TEST_F(AdapterInitTest, ADeviceNotEnabledAtBootWithoutAReadableRomIsNotStarted) {
    // The video-BIOS services would initialise the chip from an empty image.
    Boot(Edit(ChipFor(nivra::kDevKetrinK100), [](plat::ChipConfig& c) {
        c.enabled_at_boot = false;
        c.rom_present = false;
    }));
    EXPECT_EQ(Start(), static_cast<NTSTATUS>(0xFFFFFFFF));
    EXPECT_EQ(TestDriver().init_result, kInitNoDevice);
    EXPECT_EQ(plat::TrackedLiveCountKind("contiguous"), 0u);
    EXPECT_EQ(dxgk::LiveMappings(device), 0u);
}

TEST_F(AdapterInitTest, OneBarFailsTheStartClearly) {
    Boot(Edit(ChipFor(nivra::kDevParvexP100), [](plat::ChipConfig& c) { c.bar_count = 1; }));
    // Cleared after Boot, so the message found below can only come from this start.
    plat::LogClear();
    EXPECT_EQ(Start(), static_cast<NTSTATUS>(0xFFFFFFFF));
    EXPECT_EQ(TestDriver().init_result, kInitNoDevice);
    EXPECT_TRUE(plat::LogContains("1 memory BAR(s)"));
    // Compares the two counts instead of expecting zero, so mappings made before the BAR check are
    // allowed as long as each one is undone.
    EXPECT_EQ(dxgk::CallCount("DxgkCbMapMemory"), dxgk::CallCount("DxgkCbUnmapMemory"));
}

TEST_F(AdapterInitTest, TheUnlockIsUndoneWhenTheStartFailsAfterIt) {
    // The 64 KB ROM image cannot be mapped: the start fails after the
    // register window was installed and the extended registers unlocked.
    Boot(ChipFor(nivra::kDevParvexP100));
    // Two different values, so restoring a fixed constant or swapping the two registers would be
    // noticed.
    chip->SetVga(plat::VgaFile::Crtc, kCrtcLock1, 0x11);
    chip->SetVga(plat::VgaFile::Crtc, kCrtcLock2, 0x22);
    chip->SetVga(plat::VgaFile::Misc, 0, 0x66);  // the Parvex unlock runs when misc bit 0 is clear
    // The unlock writes through the index and data pair and so moves the CRTC index. The index in
    // use before the start must be back afterwards as well.
    const uint8_t index = chip->VgaIndex(plat::VgaFile::Crtc);
    // The fault is chosen by counting mapping calls. Adding or removing a mapping ahead of the ROM
    // image moves the fault to another call, and this number must then change too.
    plat::FaultArm("dxgk.DxgkCbMapMemory", 3);    // the 64 KB ROM image mapping
    EXPECT_EQ(Start(), static_cast<NTSTATUS>(0xFFFFFFFF));
    EXPECT_EQ(TestDriver().init_result, kInitMappingFailed);
    EXPECT_EQ(chip->Vga(plat::VgaFile::Crtc, kCrtcLock1), 0x11);
    EXPECT_EQ(chip->Vga(plat::VgaFile::Crtc, kCrtcLock2), 0x22);
    EXPECT_EQ(chip->VgaIndex(plat::VgaFile::Crtc), index);
    // The unlock happened before: the chip saw the keys.
    const std::string trace = plat::TraceText();
    // A word write carries the index in the low byte and the data in the high byte, so 0x4838 is
    // 0x48 written to index 0x38. Without this check the test would also pass if the unlock had
    // never run.
    EXPECT_NE(trace.find("0x4838"), std::string::npos) << "CRTC 0x38 key written";
}

// The chip is the same Molvar M400 in each pass; only the registry option changes which device the
// driver presents. Types 4 and 5 both give the Brenix HP.
TEST_F(AdapterInitTest, MolvarTypeOptionsReplaceTheDeviceId) {
    struct Case {
        uint32_t type;
        uint16_t device;
        uint32_t kind, generation;
    } cases[] = {
        {1, nivra::kDevBrenixHD, nivra::kChipKindBrenixHD, nivra::kChipGen4},
        {2, nivra::kDevBrenixHD2, nivra::kChipKindBrenixHD, nivra::kChipGen4},
        {3, nivra::kDevBrenixHC, nivra::kChipKindBrenixHC, nivra::kChipGen4},
        {4, nivra::kDevBrenixHP, nivra::kChipKindBrenixHP, nivra::kChipGen4},
        {5, nivra::kDevBrenixHP, nivra::kChipKindBrenixHP, nivra::kChipGen4},
        {6, nivra::kDevBrenixEvolution, nivra::kChipKindBrenixEvolution, nivra::kChipGen5},
        {7, nivra::kDevMolvarM400, nivra::kChipKindM400, nivra::kChipGen4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        plat::RegSetDword(kDxgkAdapterRegistryKey, "TalvexCModelType", c.type);
        // A device the firmware left alone (odd types) keeps the presented id too.
        plat::ChipConfig config = ChipFor(nivra::kDevMolvarM400);
        // Types 2, 4 and 6 run as enabled at boot and types 1, 3, 5 and 7 as not enabled, so the
        // replacement is covered on both start paths without doubling the table.
        config.enabled_at_boot = c.type % 2 == 0;
        Boot(config);
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        EXPECT_EQ(Hw()->device_id, c.device);
        EXPECT_EQ(View(0)->chip_kind, c.kind);
        EXPECT_EQ(View(0)->chip_generation, c.generation);
        // Types 1 to 6 come with subsystem id 0x7FFE, whereas type 7 keeps the chip's own 0x0001.
        // The real device id written to the registry stays that of the M400 throughout.
        EXPECT_EQ(Hw()->subsystem_id, c.type <= 6 ? 0x7FFE : 0x0001);
        EXPECT_EQ(RegDword("CModel_RealDeviceID"), nivra::kDevMolvarM400);
        // The aperture routines follow the device the options present.
        EXPECT_EQ(View(0)->chip_ops.aperture_init,
                  c.device == nivra::kDevBrenixHP ? ApertureInitB : ApertureInitC);
        Remove();
    }
}

TEST_F(AdapterInitTest, TheCModelWritesItsOptions) {
    Boot(ChipFor(nivra::kDevCModel));
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    // Nothing sets this option beforehand: the start writes it itself for the model. Type 1 is the
    // Brenix HD, the same device the CModel fixture settles on.
    EXPECT_EQ(RegDword("TalvexCModelType"), 1u);
    EXPECT_EQ(RegDword("NivraDW_ENABLEQ9FPGA"), 1u);
    EXPECT_EQ(Hw()->cmodel_flag, 0);
    EXPECT_NE(Hw()->ring_virtual, nullptr);  // an AGP Molvar-family part gets its ring
    EXPECT_EQ(dxgk::LiveAgpAllocations(device), 1u);
    // The device is removed without a separate stop, so removal alone has to free the contiguous
    // memory. The pointer is cleared because the device no longer exists.
    dxgk::RemoveDevice(device);
    device = nullptr;
    EXPECT_EQ(plat::TrackedLiveCountKind("contiguous"), 0u);
}

TEST_F(AdapterInitTest, SammCreatesTheSecondViewOnlyWhenSupportSammCanBeRead) {
    for (bool samm : {true, false}) {
        SCOPED_TRACE(samm);
        // The first pass writes SupportSAMM. Without clearing the registry, the second pass would
        // still read that value and create the second view.
        plat::RegClearAll();
        TestDriver().write_samm = samm;
        Boot(ChipFor(nivra::kDevKetrinK100));
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        AdapterContext* v1 = View(1);
        // The second view shares the hardware state and has an identical operation table, but
        // holds no frame-buffer mapping of its own. Without SAMM its context still exists, with a
        // null hardware pointer.
        if (samm) {
            EXPECT_EQ(Hw()->view1, v1);
            EXPECT_EQ(v1->hw, Hw());
            EXPECT_EQ(v1->view_flag, 1);
            EXPECT_EQ(v1->chip_kind, View(0)->chip_kind);
            EXPECT_EQ(std::memcmp(&v1->chip_ops, &View(0)->chip_ops, sizeof(ChipOps)), 0);
            EXPECT_EQ(v1->frame_buffer_map, nullptr);
            EXPECT_EQ(RegDword("HardwareInformation.MemorySize"), Hw()->memory_size);
        } else {
            EXPECT_EQ(Hw()->view1, nullptr);
            EXPECT_EQ(v1->hw, nullptr);
            EXPECT_FALSE(RegDword("HardwareInformation.MemorySize"));
        }
        Remove();
    }
}

TEST_F(AdapterInitTest, ADeviceDescriptionReplacesTheDefaultAndIsCutToItsBuffer) {
    const std::u16string text = u"Board of the test bench";
    plat::RegSetWideString(kDxgkAdapterRegistryKey, "DeviceDescription", text);
    Boot(ChipFor(nivra::kDevKetrinK100));
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_EQ(RegWide("HardwareInformation.AdapterString"), text);

    Remove();
    // A description longer than the driver's buffer, without a terminator.
    std::vector<uint8_t> longer(600, 'A');
    plat::RegSetBinary(kDxgkAdapterRegistryKey, "DeviceDescription", longer.data(), longer.size());
    Boot(ChipFor(nivra::kDevKetrinK100));
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    const auto got = RegWide("HardwareInformation.AdapterString");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 127u);
    EXPECT_EQ((*got)[0], u'\x4141');
}

// The kind flag is 1 only for the two rows with sub code 9. The Sondrel S200 shares the values of
// the Parvex P100, so the marketing name does not decide the sub codes.
TEST_F(AdapterInitTest, ParvexSubCodesAndKindFlags) {
    struct Case {
        uint16_t device;
        uint32_t code;
        uint8_t code2;
        uint8_t kind_flag;
    } cases[] = {
        {nivra::kDevSondrelS110, 9, 6, 1}, {nivra::kDevSondrelS300, 9, 0x46, 1},
        {nivra::kDevParvexP100, 8, 4, 0},  {nivra::kDevSondrelS200, 8, 4, 0},
        {nivra::kDevKetrinK100, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        TestDriver().run_post_start = false;  // the aperture step of post-start clears the flag
        Boot(ChipFor(c.device));
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        EXPECT_EQ(View(0)->parvex_sub_code, c.code);
        EXPECT_EQ(View(0)->parvex_sub_code2, c.code2);
        EXPECT_EQ(Hw()->parvex_kind_flag, c.kind_flag);
        // The video-BIOS context carries its own copy of the sub code and a pointer back to view
        // 0; both have to agree with the view.
        EXPECT_EQ(Hw()->cbios->header.parvex_sub_code, c.code);
        EXPECT_EQ(Hw()->cbios->header.view0, View(0));
        Remove();
    }
}

}  // namespace
