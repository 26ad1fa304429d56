// DxgkDdiGetScanLine by the target's view and the chip's scan registers,
// and DxgkDdiSetPalette's DAC writes with its range checks.
#include <cstring>
#include <vector>

#include "miniport/display/outputs/children.h"
#include "miniport/entry/small_ddis.h"
#include "miniport/display/scanout/scanline.h"
#include "platform/chip/engines.h"
#include "tests/miniport/display/ddis/ddis_fixture.h"

namespace ddi_test {
namespace {

// Plants scan registers or palette entries, calls the callback through the driver table and
// compares the result with the chip model. The scan-line table sets the views and both controllers
// by hand for each row, while a second test lets the engine model move the scan line. The palette
// tests read the DAC back and also compare the order of the port writes. Both fixtures wrap the
// argument structure in a helper, so that a test names only the values it varies.
class ScanLineTest : public DdiTest {
protected:
    // Fills the outputs with 7 and 0xDEAD before the call. The refused rows expect exactly these
    // values back, which proves that a failed query leaves them untouched.
    NTSTATUS Query(ULONG target, DXGKARG_GETSCANLINE* out) {
        *out = DXGKARG_GETSCANLINE{target, 7, 0xDEAD};
        return table->DxgkDdiGetScanLine(Ctx(), out);
    }
};

TEST_F(ScanLineTest, ByViewAndScanRegisters) {
    struct Case {
        const char* what;
        ULONG target;
        uint32_t view0, view1;
        uint8_t single;
        uint32_t status0, status1, line0, line1;
        NTSTATUS status;
        BOOLEAN vblank;
        ULONG line;
    };
    // The line number sits in the upper half of the line register, so 0x01230000 reads as 0x123.
    // Controller 0 is visible while status bit 0x2 is set and controller 1 while 0x4 is set; the
    // two-view rows give the other controller the opposite state, so reading the wrong one fails.
    // In blank the line is reported as 0 whatever the register holds. In the single-controller row
    // the target is on the second view, yet the answer is controller 0's 0x40 and not 0x200.
    const Case cases[] = {
        {"first view, visible", kChildUidCrt, kDevCrt, 0, 0, 0x2, 0, 0x01230000, 0, STATUS_SUCCESS, FALSE, 0x123},
        {"first view, blank", kChildUidCrt, kDevCrt, 0, 0, 0x0, 0x4, 0x01230000, 0, STATUS_SUCCESS, TRUE, 0},
        {"second view, visible", kChildUidDvi, kDevCrt, kDevDvi, 0, 0x0, 0x4, 0, 0x02000000, STATUS_SUCCESS, FALSE,
         0x200},
        {"second view, blank", kChildUidDvi, kDevCrt, kDevDvi, 0, 0x2, 0x0, 0x5, 0x02000000, STATUS_SUCCESS, TRUE, 0},
        {"single controller", kChildUidTv, 0, kDevTv, 1, 0x2, 0x4, 0x00400000, 0x02000000, STATUS_SUCCESS, FALSE,
         0x40},
        {"device on no view", kChildUidDvi, kDevCrt, 0, 0, 0x2, 0x4, 0, 0, STATUS_INVALID_PARAMETER, 7, 0xDEAD},
        {"not a child uid", 0x5A510003, kDevCrt | kDevPanel, 0, 1, 0x2, 0x4, 0, 0, STATUS_INVALID_PARAMETER, 7,
         0xDEAD},
    };
    for (const Case& c : cases) {
        // The views' contexts lie next to each other, so Ctx() + 1 is the second view. A target is
        // found by the view whose active devices include it.
        Ctx()->display.active_devices = c.view0;
        (Ctx() + 1)->display.active_devices = c.view1;
        Hw()->display.single_controller[1] = c.single;
        chip->SetRegister(kRegScanStatus0, c.status0);
        chip->SetRegister(kRegScanStatus1, c.status1);
        chip->SetRegister(kRegScanLine0, c.line0);
        chip->SetRegister(kRegScanLine1, c.line1);
        DXGKARG_GETSCANLINE out{};
        EXPECT_EQ(Query(c.target, &out), c.status) << c.what;
        EXPECT_EQ(out.InVerticalBlank, c.vblank) << c.what;
        EXPECT_EQ(out.ScanLine, c.line) << c.what;
    }
    EXPECT_EQ(table->DxgkDdiGetScanLine(Ctx(), nullptr), STATUS_INVALID_PARAMETER);
}

TEST_F(ScanLineTest, FollowsTheChipsDisplayController) {
    plat::ChipAddEngines(chip);
    plat::ChipEngines* eng = plat::ChipEnginesOf(chip);
    ASSERT_NE(eng, nullptr);
    eng->SetDisplayTiming(0, 100, 80);
    Ctx()->display.active_devices = kDevCrt;
    DXGKARG_GETSCANLINE out{};
    eng->AdvanceScanLines(10);
    ASSERT_EQ(Query(kChildUidCrt, &out), STATUS_SUCCESS);
    EXPECT_EQ(out.InVerticalBlank, FALSE);
    EXPECT_EQ(out.ScanLine, 10u);
    eng->AdvanceScanLines(75);  // line 85: past the visible lines
    ASSERT_EQ(Query(kChildUidCrt, &out), STATUS_SUCCESS);
    EXPECT_EQ(out.InVerticalBlank, TRUE);
    EXPECT_EQ(out.ScanLine, 0u);
}

class PaletteTest : public DdiTest {
protected:
    // Wraps the call so that a null entries pointer can be passed as easily as a valid one.
    NTSTATUS Set(ULONG first, ULONG count, const D3DKMDT_PALETTEDATA* entries) {
        DXGKARG_SETPALETTE a{0, first, count, entries};
        return table->DxgkDdiSetPalette(Ctx(), &a);
    }
    // Each colour starts at a different value, so swapped components show: entry 1 is 0x11, 0x21,
    // 0x31. The fourth byte, 0xFF, must never reach the DAC. Past entry 207 the values wrap within
    // a byte, which is harmless where only the statuses are compared.
    std::vector<D3DKMDT_PALETTEDATA> Entries(size_t n) {
        std::vector<D3DKMDT_PALETTEDATA> e(n);
        for (size_t i = 0; i < n; ++i) e[i] = {uint8_t(0x10 + i), uint8_t(0x20 + i), uint8_t(0x30 + i), 0xFF};
        return e;
    }
};

TEST_F(PaletteTest, WritesTheDacFromTheFirstEntryOn) {
    // Bit 0 is set beforehand so that the callback has to clear it, while 0x40 must survive.
    chip->SetVga(plat::VgaFile::Sequencer, kSeqPaletteSelect, 0x41);
    const auto e = Entries(4);
    chip->TraceClear();
    ASSERT_EQ(Set(16, 4, e.data()), STATUS_SUCCESS);
    EXPECT_EQ(Seq(kSeqPaletteSelect), 0x40);  // the first controller's DAC
    for (uint8_t i = 0; i < 4; ++i) {
        uint8_t rgb[3] = {};
        chip->DacEntry(16 + i, rgb);
        EXPECT_EQ(rgb[0], e[i].Red);
        EXPECT_EQ(rgb[1], e[i].Green);
        EXPECT_EQ(rgb[2], e[i].Blue);
    }
    uint8_t rgb[3] = {};
    // Entry 20 is the first one past the range of 16 to 19 and must still be black.
    chip->DacEntry(20, rgb);
    EXPECT_EQ(rgb[0] | rgb[1] | rgb[2], 0);
    // Each entry: its index to the write-index port, then red, green, blue.
    const auto w = Writes();
    // Keeps only the two DAC ports, because selecting the DAC through the sequencer is in the
    // trace as well.
    std::vector<std::string> dac;
    for (const std::string& s : w) {
        if (s.find("0x83C8") != std::string::npos || s.find("0x83C9") != std::string::npos) dac.push_back(s);
    }
    const std::vector<std::string> want = {
        "W8 0x83C8, 0x10", "W8 0x83C9, 0x10", "W8 0x83C9, 0x20", "W8 0x83C9, 0x30",
        "W8 0x83C8, 0x11", "W8 0x83C9, 0x11", "W8 0x83C9, 0x21", "W8 0x83C9, 0x31",
        "W8 0x83C8, 0x12", "W8 0x83C9, 0x12", "W8 0x83C9, 0x22", "W8 0x83C9, 0x32",
        "W8 0x83C8, 0x13", "W8 0x83C9, 0x13", "W8 0x83C9, 0x23", "W8 0x83C9, 0x33",
    };
    EXPECT_EQ(dac, want);
}

TEST_F(PaletteTest, RangesPastTheLastEntryAreRefused) {
    // More entries than the palette holds, so that the row asking for 257 has real data behind it
    // and is refused for its range alone.
    const auto e = Entries(300);
    struct Case {
        ULONG first, count;
        bool entries;
        NTSTATUS status;
    };
    // A range may end at 256 but not pass it, so 256 with a count of 0 is an empty range that
    // succeeds and 257 with 0 is not. Two rows overflow 32 bits: 0xFFFFFFFF + 1 wraps to 0 and 10
    // + 0xFFFFFFF7 to 1, and a check on the plain sum would accept both.
    const Case cases[] = {
        {255, 1, true, STATUS_SUCCESS},
        {0, 256, true, STATUS_SUCCESS},
        {256, 0, true, STATUS_SUCCESS},
        {255, 2, true, STATUS_INVALID_PARAMETER},
        {0, 257, true, STATUS_INVALID_PARAMETER},
        {257, 0, true, STATUS_INVALID_PARAMETER},
        {0xFFFFFFFF, 1, true, STATUS_INVALID_PARAMETER},
        {10, 0xFFFFFFF7, true, STATUS_INVALID_PARAMETER},
        {0, 4, false, STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        chip->TraceClear();
        EXPECT_EQ(Set(c.first, c.count, c.entries ? e.data() : nullptr), c.status) << c.first << "+" << c.count;
        // The range is checked before the first port write, so a refused call leaves no
        // half-loaded palette.
        if (c.status != STATUS_SUCCESS) {
            EXPECT_TRUE(Writes().empty()) << c.first << "+" << c.count;
        }
    }
    EXPECT_EQ(table->DxgkDdiSetPalette(Ctx(), nullptr), STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace ddi_test
