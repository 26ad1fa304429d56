// The video-BIOS context: ROM image copy, the int 10h entry, the secondary
// entry, the Molvar register snapshot and the second per-chip table.
#include "miniport/bios/cbios_call.h"
#include "miniport/core/cbios_chip_table.h"
#include "miniport/bios/cbios_context.h"
#include "miniport/bios/hw_init.h"

#include <cstring>
#include <vector>

#include "platform/base/status.h"
#include "tests/miniport/bios/bios_fixture.h"
#include "tests/support/rom_image.h"

namespace {

// Exercises the video-BIOS context from the ROM copy through the calls that depend on it.
// CbiosInitialize takes an image of one fixed size and records whether it is signed; the int 10h
// entry needs a loaded image, and the secondary entry needs a signed one. Images come from this
// helper, with or without a signature. Tests that touch registers start the fixture's chip first
// and compare its registers with what the context recorded.
std::vector<uint8_t> RomImage(bool signature, uint32_t board = 0) {
    return nivra_test::VideoRomImage(kCbiosRomImageSize, 0x11, signature, board);
}

TEST_F(BiosTest, CopiesTheRomImageAndReadsItsSignatures) {
    struct Case {
        const char* name;
        bool signature;
        uint32_t board;
        uint8_t valid;
        uint32_t reported_board;
    } cases[] = {
        {"signed", true, 0x0578041A, 1, 0x0578041A},
        {"unsigned", false, 0x0578041A, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the marks of the signed case, so the zeros expected of the unsigned one are not
        // confused with leftovers.
        std::memset(cbios.get(), 0, sizeof(CbiosContext));
        const std::vector<uint8_t> rom = RomImage(c.signature, c.board);
        const CbiosRomImage image{rom.data(), kCbiosRomImageSize};
        EXPECT_EQ(CbiosInitialize(cbios.get(), &image), NO_ERROR);
        // The copy is complete even for an unsigned image; the signature affects only the recorded
        // marks and the board number, which is reported as 0 without it.
        EXPECT_EQ(std::memcmp(cbios->rom, rom.data(), rom.size()), 0);
        EXPECT_EQ(cbios->state.rom_valid, c.valid);
        EXPECT_EQ(cbios->state.secondary_installed, c.valid);
        EXPECT_EQ(cbios->state.board_signature, c.reported_board);
    }
}

TEST_F(BiosTest, RefusesAnImageOfAnotherSize) {
    const std::vector<uint8_t> rom = RomImage(true);
    for (uint32_t size : {0u, 0x8000u, 0x10001u}) {
        const CbiosRomImage image{rom.data(), size};
        EXPECT_EQ(CbiosInitialize(cbios.get(), &image), ERROR_INVALID_PARAMETER);
    }
    // The right size does not help without data: a null image pointer and a null descriptor are
    // refused alike, and the context stays empty.
    const CbiosRomImage none{nullptr, kCbiosRomImageSize};
    EXPECT_EQ(CbiosInitialize(cbios.get(), &none), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CbiosInitialize(cbios.get(), nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(cbios->state.rom_valid, 0);
    EXPECT_EQ(cbios->rom[0], 0);
}

TEST_F(BiosTest, Int10AnswersEveryFunctionAsNotSupported) {
    const std::vector<uint8_t> rom = RomImage(true);
    const CbiosRomImage image{rom.data(), kCbiosRomImageSize};
    BiosCallBlock block{};
    block.eax = 0x4F02;
    block.ebx = 0x12;
    EXPECT_EQ(CbiosCallInt10(cbios.get(), &block), ERROR_INVALID_PARAMETER);  // no ROM yet
    ASSERT_EQ(CbiosInitialize(cbios.get(), &image), NO_ERROR);
    // There are two levels of result. The return value says that the call was carried out, while
    // the low half of EAX holds the BIOS's own answer, here a failure. A caller has to check both.
    EXPECT_EQ(CbiosCallInt10(cbios.get(), &block), NO_ERROR);
    EXPECT_EQ(block.eax & 0xFFFF, kVbeFailed);
    EXPECT_EQ(block.ebx, 0x12u);
    EXPECT_EQ(CbiosCallInt10(cbios.get(), nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CbiosCallInt10(nullptr, &block), ERROR_INVALID_PARAMETER);
}

TEST_F(BiosTest, SecondaryEntryRunsOnlyFromASignedImage) {
    plat::ChipConfig config;
    config.enabled_at_boot = false;
    Start(Access::Ports, config);
    // The I/O ports answer once the command register decodes them.
    uint16_t command = 0x7;
    // In the PCI command register at offset 4, value 0x7 sets bits 0 to 2: I/O decoding, memory
    // decoding and bus mastering. The VGA ports need bit 0.
    chip->ConfigWrite(0x04, &command, 2);
    ASSERT_EQ(chip->Vga(plat::VgaFile::Misc, 0), 0);

    const std::vector<uint8_t> unsigned_rom = RomImage(false);
    const CbiosRomImage plain{unsigned_rom.data(), kCbiosRomImageSize};
    ASSERT_EQ(CbiosInitialize(cbios.get(), &plain), NO_ERROR);
    // An unsigned image is loaded but not run. The result is 2, and the miscellaneous register
    // keeps the 0 checked above, so no register set-up took place.
    EXPECT_EQ(CbiosCallSecondaryEntry(cbios.get(), 0), 2u);
    EXPECT_EQ(chip->Vga(plat::VgaFile::Misc, 0), 0);

    const std::vector<uint8_t> rom = RomImage(true);
    const CbiosRomImage image{rom.data(), kCbiosRomImageSize};
    // A second initialisation replaces the unsigned image in the same context, without clearing it
    // first.
    ASSERT_EQ(CbiosInitialize(cbios.get(), &image), NO_ERROR);
    EXPECT_EQ(CbiosCallSecondaryEntry(cbios.get(), 0), NO_ERROR);
    EXPECT_EQ(chip->Vga(plat::VgaFile::Misc, 0), 0x67);
    EXPECT_EQ(chip->Vga(plat::VgaFile::Sequencer, 0x00), 0x03);
    EXPECT_EQ(CbiosCallSecondaryEntry(nullptr, 0), ERROR_INVALID_PARAMETER);
}

TEST_F(BiosTest, SnapshotCopiesTheExtendedRegisters) {
    Start(Access::Window);
    chip->SetVga(plat::VgaFile::Sequencer, 0x1F, 0x5A);
    chip->SetVga(plat::VgaFile::Crtc, 0x7F, 0xC3);
    CbiosSnapshotRegisters(cbios.get());
    EXPECT_EQ(cbios->state.snapshot_valid, 1);
    // The arrays begin at the first saved register rather than at 0, so register r is found at r
    // minus that first index.
    EXPECT_EQ(cbios->state.seq_snapshot[0x1F - kCbiosSnapshotSeqFirst], 0x5A);
    EXPECT_EQ(cbios->state.crtc_snapshot[0x7F - kCbiosSnapshotCrtcFirst], 0xC3);
}

TEST_F(BiosTest, InitialisationRecordsTheHostBridgeSubsystemVendor) {
    plat::ChipConfig config;
    config.host_bridge_subsystem_vendor_id = 0x10CF;
    Start(Access::Window, config);
    HwInitializeChip(&ctx[0]);
    EXPECT_EQ(hw->host_bridge_subsystem_vendor, 0x10CFu);
    // The mask picks bits 1 and 5 (0x02 + 0x20); both have to be set, and the other bits are left
    // open.
    EXPECT_EQ(chip->Vga(plat::VgaFile::Sequencer, 0x15) & 0x22, 0x22);
}

TEST(CbiosChipTable, FillRecordsTheFamilyAndClearsTheRoutines) {
    CbiosChipTable table;
    // Starting from 0xFF makes the pointers non-null, so finding null proves that the fill cleared
    // them.
    std::memset(&table, 0xFF, sizeof(table));
    CbiosFillChipTable(&table, nivra::kFamilyKetrin);
    EXPECT_EQ(table.family_code, nivra::kFamilyKetrin);
    EXPECT_EQ(table.i2c_transfer, nullptr);
    EXPECT_EQ(table.palette_load, nullptr);
    CbiosFillChipTable(nullptr, nivra::kFamilyKetrin);  // tolerated
}

}  // namespace
