// Bank registers, the CRTC 0xC2 flag and the bank-8 control bit.
#include "miniport/bios/hw_registers.h"

#include "tests/miniport/bios/bios_fixture.h"

namespace {

// Prepares registers of the simulated chip, calls a helper on ctx[0], then checks the result
// against the chip's registers, the fields of HwState or the access trace. The accessor set given
// to Start matters: bank registers can be read only through the window, while the CRTC flag works
// through ports as well. Tests that judge by the trace clear it just before the call, so accesses
// made during start-up are not counted.
TEST_F(BiosTest, ReadsBankRegistersOnlyThroughTheRegisterWindow) {
    Start(Access::Window);
    // Bank 8 is the configuration mirror: 0x82 is the AGP capability's revision byte.
    EXPECT_EQ(HwReadRegister(&ctx[0], kBankControl, 0x82), chip->ConfigRead32(0x80) >> 16 & 0xFF);
    EXPECT_EQ(HwReadRegister(&ctx[0], kBankControl, 0x00), 0x51);  // vendor id, low byte
    EXPECT_EQ(HwReadRegister(&ctx[0], 0x100, 0x00), 0);              // past the window
    EXPECT_EQ(HwReadRegister(&ctx[0], kBankControl, 0x1000), 0);     // not a bank index
    EXPECT_EQ(HwReadRegister(nullptr, kBankControl, 0x82), 0);
}

TEST_F(BiosTest, BankRegistersReadZeroBeforeTheWindowIsMapped) {
    Start(Access::Ports);
    plat::TraceClear();
    EXPECT_EQ(HwReadRegister(&ctx[0], kBankControl, 0x82), 0);
    EXPECT_EQ(plat::TraceText(), "");
}

class CrtcFlagTest : public BiosTest, public ::testing::WithParamInterface<Access> {};

TEST_P(CrtcFlagTest, SetsAndClearsBit3OfCrtcC2) {
    Start(GetParam());
    // 0x41 has bit 3 clear and other bits set, so 0x41 | 0x08 = 0x49 and the return to 0x41 also
    // show that the neighbouring bits survive.
    chip->SetVga(plat::VgaFile::Crtc, 0xC2, 0x41);
    HwSetCrtcFlagC2(&ctx[0]);
    EXPECT_EQ(chip->Vga(plat::VgaFile::Crtc, 0xC2), 0x49);
    // The flag in HwState has to follow the register in both directions.
    EXPECT_EQ(hw->crtc_c2_flag, 1);
    HwClearCrtcFlagC2(&ctx[0]);
    EXPECT_EQ(chip->Vga(plat::VgaFile::Crtc, 0xC2), 0x41);
    EXPECT_EQ(hw->crtc_c2_flag, 0);
}

INSTANTIATE_TEST_SUITE_P(AccessorSets, CrtcFlagTest, ::testing::Values(Access::Ports, Access::Window),
                         [](const auto& info) { return info.param == Access::Ports ? "Ports" : "Window"; });

TEST_F(BiosTest, ClearsTheBankControlBitHereAndOnTheCompanion) {
    Start(Access::Window);
    // Clearing bit 4 of 0x13 leaves 0x03, the value the trace search below looks for.
    const uint8_t value = 0x13;
    chip->ConfigWrite(0xA0, &value, 1, false, /*force=*/true);
    struct Case {
        bool companion;
        size_t writes;
    } cases[] = {{false, 1}, {true, 2}};
    // The copy keeps the same register access, so the companion's write lands on the same address
    // and appears in the same trace: two matching writes instead of one.
    HwState other = *hw;  // a second adapter reaching the same registers
    for (const Case& c : cases) {
        SCOPED_TRACE(c.companion);
        hw->companion = c.companion ? &other : nullptr;
        chip->TraceClear();
        HwClearBankControlBit(&ctx[0]);
        const std::string trace = chip->TraceText();
        size_t writes = 0;
        // Configuration offset 0xA0 is traced as 0x80A0 in the bank-8 mirror. Resuming at at + 1
        // steps past the last match, so each write is counted once.
        for (size_t at = trace.find("W8 0x80A0, 0x3"); at != std::string::npos;
             at = trace.find("W8 0x80A0, 0x3", at + 1))
            ++writes;
        EXPECT_EQ(writes, c.writes) << trace;
    }
}

}  // namespace
