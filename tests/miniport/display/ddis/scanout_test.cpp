// The display-path helpers of the adapter core: the scan-out address and
// format registers of a source's controller, and the mode set from a mode
// list entry through the private control interface.
#include <string>
#include <vector>

#include "miniport/submit/interrupts.h"
#include "miniport/control/mode_from_list.h"
#include "miniport/display/scanout/scanout.h"
#include "miniport/display/scanout/mode_list.h"
#include "tests/miniport/display/ddis/ddis_fixture.h"

namespace ddi_test {
namespace {

using ScanoutTest = DdiTest;

TEST_F(ScanoutTest, AddressAndFormatOfTheSourcesController) {
    struct Case {
        const char* what;
        ULONG source;
        uint32_t address, format;
        std::vector<std::string> writes;
    };
    const Case cases[] = {
        {"controller 0, format bit set",
         0,
         0x100000,
         0x3404,
         {"W32 0x41C, 0x110000", "W32 0x420, 0x12000000", "W16 0x83D4, 0x3432", "W32 0x214, 0x80000"}},
        {"controller 0, same format", 0, 0x200000, 0x3404,
         {"W32 0x41C, 0x110000", "W32 0x420, 0x12000000", "W32 0x214, 0x100000"}},
        {"controller 0, format bit clear",
         0,
         0x200000,
         0x3400,
         {"W32 0x41C, 0x110000", "W32 0x420, 0x12000000", "W16 0x83D4, 0x3532", "W32 0x214, 0x100000"}},
        {"controller 1, format bit set",
         1,
         0x300000,
         0x7F04,
         {"W32 0x41C, 0x110000", "W32 0x420, 0x12000000", "W16 0x83D4, 0x5F88", "W32 0x218, 0x300000"}},
        {"controller 1, format bit clear",
         1,
         0x300000,
         0x0000,
         {"W32 0x41C, 0x110000", "W32 0x420, 0x12000000", "W16 0x83D4, 0x2088", "W32 0x218, 0x300000"}},
    };
    for (const Case& c : cases) {
        chip->TraceClear();
        ASSERT_TRUE(ProgramScanoutAddress(Ctx(), c.source, c.address, 4096, c.format)) << c.what;
        EXPECT_EQ(Writes(), c.writes) << c.what;
        const uint32_t controller = c.source;
        EXPECT_EQ(Hw()->display.scanout_address[controller], c.address) << c.what;
        EXPECT_EQ(Hw()->display.scanout_pitch[controller], 4096u) << c.what;
    }
    EXPECT_FALSE(ProgramScanoutAddress(Ctx(), 2, 0, 0, 0));
    EXPECT_FALSE(ProgramScanoutAddress(nullptr, 0, 0, 0, 0));
}

TEST_F(ScanoutTest, OneSourceOnBothControllersRecordsBoth) {
    AdapterContext* const saved_view1 = Hw()->view1;
    Hw()->view1 = nullptr;
    Hw()->display.iga_output[1].devices = kDevDvi;  // the second controller shows the same source
    ASSERT_TRUE(ProgramScanoutAddress(Ctx(), 0, 0x400000, 8192, 0x3404));
    EXPECT_EQ(Hw()->display.scanout_address[0], 0x400000u);
    EXPECT_EQ(Hw()->display.scanout_address[1], 0x400000u);
    EXPECT_EQ(Hw()->display.scanout_pitch[1], 8192u);
    Hw()->view1 = saved_view1;
}

TEST_F(ScanoutTest, ModeSetGoesThroughTheControlInterface) {
    ModeListEntry entry{};
    entry.mode_number = 0x112;
    entry.flags = kModeEntryValid | kModeEntrySupported;
    entry.width = 640;
    entry.height = 480;
    entry.bits_per_pixel = 32;
    entry.refresh = 60;
    chip->SetRegister(0x200, 0);
    // The control interface keeps no mode list of its own and refuses the
    // mode; the interrupt enables are applied all the same.
    EXPECT_EQ(SetModeFromList(Ctx(), &entry), -1);
    EXPECT_NE(chip->Register(0x200) & kIrqMasterEnable, 0u);
    EXPECT_EQ(SetModeFromList(Ctx(), nullptr), -1);
    EXPECT_EQ(SetModeFromList(nullptr, &entry), -1);
}

}  // namespace
}  // namespace ddi_test
