// The display-device services of the video BIOS and the per-chip table's
// operations that call them: a device's refresh.
#include <vector>

#include "miniport/bios/cbios_call.h"
#include "miniport/bios/cbios_oem.h"
#include "miniport/core/display_state.h"
#include "nivra/rom_board_record.h"
#include "platform/base/fault.h"
#include "platform/base/status.h"
#include "tests/miniport/bios/bios_fixture.h"
#include "tests/support/rom_image.h"

namespace {

// Tests the BIOS's display services on two levels: directly, through the OEM function of int 10h,
// and through the per-chip operations that wrap it. Set-up loads a signed ROM, which those calls
// require, and no chip is started because the state sits in the BIOS context and the hardware
// state. Both levels share that state, so a value set through one can be checked through the
// other. Armed faults make a chosen sub-function refuse, to show what the wrappers report and
// keep.
class DisplayServicesTest : public BiosTest {
protected:
    void SetUp() override {
        BiosTest::SetUp();
        plat::FaultResetAll();
        const std::vector<uint8_t> rom = nivra_test::VideoRomImage(kCbiosRomImageSize, 0x11, true, 0);
        const CbiosRomImage image{rom.data(), kCbiosRomImageSize};
        ASSERT_EQ(CbiosInitialize(cbios.get(), &image), NO_ERROR);
    }
    void TearDown() override {
        plat::FaultResetAll();
        BiosTest::TearDown();
    }
    // One OEM call; the answer's AX.
    uint16_t Oem(uint32_t ebx, uint32_t ecx, uint32_t edx = 0, uint32_t* ecx_out = nullptr) {
        BiosCallBlock block{};
        block.eax = kVbeOemFunction;
        block.ebx = ebx;
        block.ecx = ecx;
        block.edx = edx;
        EXPECT_EQ(CbiosCallInt10(cbios.get(), &block), NO_ERROR);
        if (ecx_out) *ecx_out = block.ecx;
        return static_cast<uint16_t>(block.eax);
    }
    // The reference points into ctx[0], so a later Fill for another family also changes what an
    // earlier reference shows.
    const ChipOps& Fill(uint32_t family) {
        ChipOpsFill(&ctx[0], family);
        return ctx[0].chip_ops;
    }
};

TEST_F(DisplayServicesTest, RefreshIsKeptPerDevice) {
    // The low byte 01 of EBX selects the refresh service and the high byte the action: 00 sets, 01
    // gets. ECX names the device and EDX holds the value to keep.
    EXPECT_EQ(Oem(0x0001, kDevCrt, 75), kVbeSuccess);
    EXPECT_EQ(Oem(0x0001, kDevCrt2, 60), kVbeSuccess);
    EXPECT_EQ(Oem(0x0001, 0x100, 85), kVbeSuccess);
    uint32_t value = 0;
    EXPECT_EQ(Oem(0x0101, kDevCrt, 0, &value), kVbeSuccess);
    EXPECT_EQ(value, 75u);
    EXPECT_EQ(Oem(0x0101, kDevCrt2, 0, &value), kVbeSuccess);
    EXPECT_EQ(value, 60u);
    EXPECT_EQ(Oem(0x0101, 0x100, 0, &value), kVbeSuccess);
    EXPECT_EQ(value, 85u);
    EXPECT_EQ(Oem(0x0101, kDevDvi, 0, &value), kVbeSuccess);
    EXPECT_EQ(value, 0u) << "never set";
}

// A device is exactly one bit: 0x100 is accepted in the test above, but 0x200, no bit or two bits
// are refused. The value must fit 1 to 0xFF, so 0 and 0x100 fail.
TEST_F(DisplayServicesTest, RefreshRefusesUnknownDevicesAndValues) {
    struct Case {
        const char* name;
        uint32_t ebx, ecx, edx;
    } cases[] = {
        {"get, no device", 0x0101, 0, 0},
        {"get, two devices", 0x0101, kDevCrt | kDevPanel, 0},
        {"get, beyond the devices", 0x0101, 0x200, 0},
        {"set, no device", 0x0001, 0, 60},
        {"set, two devices", 0x0001, kDevCrt | kDevCrt2, 60},
        {"set, high bit", 0x0001, 0x80000000u, 60},
        {"set, no refresh", 0x0001, kDevCrt, 0},
        {"set, refresh too large", 0x0001, kDevCrt, 0x100},
    };
    ASSERT_EQ(Oem(0x0001, kDevCrt, 70), kVbeSuccess);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Oem(c.ebx, c.ecx, c.edx), kVbeFailed);
    }
    uint32_t value = 0;
    EXPECT_EQ(Oem(0x0101, kDevCrt, 0, &value), kVbeSuccess);
    EXPECT_EQ(value, 70u) << "a refused set changes nothing";
}

// Slots 27 and 28 on every family: the video-BIOS families keep the rate,
// the encoder-bus family an index (1 = 60 Hz ... 7 = 120 Hz).
TEST_F(DisplayServicesTest, RefreshSlotsCallTheBios) {
    struct Case {
        const char* name;
        uint32_t family;
        uint32_t rate;
        // The raw number the BIOS holds after the set. On Molvar 75 Hz is kept as index 4, and
        // get_refresh has to turn that 4 back into 75.
        uint32_t kept;
    } cases[] = {
        {"Parvex", nivra::kFamilyParvex, 75, 75},
        {"Ketrin", nivra::kFamilyKetrin, 61, 61},
        {"other", nivra::kFamilyNone, 120, 120},
        {"Molvar 60", nivra::kFamilyMolvar, 60, 1},
        {"Molvar 75", nivra::kFamilyMolvar, 75, 4},
        {"Molvar 120", nivra::kFamilyMolvar, 120, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChipOps& ops = Fill(c.family);
        ASSERT_EQ(ops.set_refresh(&ctx[0], kDevDvi, c.rate), NO_ERROR);
        uint32_t kept = 0;
        EXPECT_EQ(Oem(0x0101, kDevDvi, 0, &kept), kVbeSuccess);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(ops.get_refresh(&ctx[0], kDevDvi), c.rate);
    }
}

TEST_F(DisplayServicesTest, RefreshSlotsReportBiosRefusals) {
    for (uint32_t family : {nivra::kFamilyParvex, nivra::kFamilyMolvar}) {
        SCOPED_TRACE(family);
        const ChipOps& ops = Fill(family);
        ASSERT_EQ(ops.set_refresh(&ctx[0], kDevCrt, 60), NO_ERROR);
        EXPECT_EQ(ops.set_refresh(&ctx[0], 0x200, 60), ERROR_INVALID_PARAMETER) << "unknown device";
        EXPECT_EQ(ops.get_refresh(&ctx[0], 0x200), 0u);
        // Armed for one call: the next set is refused and the stored 60 must survive it.
        plat::FaultArm("cbios.4f14.0001", 1);
        EXPECT_EQ(ops.set_refresh(&ctx[0], kDevCrt, 85), ERROR_INVALID_PARAMETER);
        plat::FaultArm("cbios.4f14.0101", 1);
        // get_refresh has no error code, so a refusal looks like 0. The fault is then used up and
        // the next read gives 60 again.
        EXPECT_EQ(ops.get_refresh(&ctx[0], kDevCrt), 0u);
        EXPECT_EQ(ops.get_refresh(&ctx[0], kDevCrt), 60u) << "the refused set changed nothing";
        plat::FaultResetAll();
    }
    const ChipOps& molvar = Fill(nivra::kFamilyMolvar);
    EXPECT_EQ(molvar.set_refresh(&ctx[0], kDevCrt, 65), ERROR_INVALID_PARAMETER) << "no index for 65 Hz";
    EXPECT_EQ(molvar.get_refresh(&ctx[0], kDevCrt), 60u);
    // Writes 9 directly, past the wrapper's check. The BIOS accepts it as a plain number, but
    // Molvar indexes run from 1 to 7, so no rate can be found and the answer is 0.
    ASSERT_EQ(Oem(0x0001, kDevCrt, 9), kVbeSuccess);
    EXPECT_EQ(molvar.get_refresh(&ctx[0], kDevCrt), 0u) << "an index outside the list";
}

class PanelServicesTest : public DisplayServicesTest {
protected:
    void SetUp() override {
        DisplayServicesTest::SetUp();
        // Marks a panel as attached in the context's copy of the ROM. This has to follow the base
        // set-up, whose initialisation copies a whole new image over it.
        cbios->rom[nivra::kRomBoardAttached] |= kDevPanel;
    }
    DisplayHwState& Display() { return hw->display; }
};

// The state is a set of bits: 1 centred, 2 expanded, 4 dithering. Centred and expanded replace
// each other, while dithering is independent, so 1 | 4 = 5 at the end.
TEST_F(PanelServicesTest, SubFunctionsServeThePanelState) {
    EXPECT_EQ(Oem(0x0006, 0), kVbeSuccess);
    EXPECT_EQ(Oem(0x0806, 2), kVbeSuccess);
    uint32_t state = 0;
    EXPECT_EQ(Oem(0x0406, 0, 0, &state), kVbeSuccess);
    EXPECT_EQ(state, 1u) << "centred at start";
    EXPECT_EQ(Oem(0x0306, 1), kVbeSuccess);
    cbios->state.panel_dithering = 1;
    EXPECT_EQ(Oem(0x0406, 0, 0, &state), kVbeSuccess);
    EXPECT_EQ(state, 2u | 4u) << "expanded, dithering";
    EXPECT_EQ(Oem(0x0306, 0), kVbeSuccess);
    EXPECT_EQ(Oem(0x0406, 0, 0, &state), kVbeSuccess);
    EXPECT_EQ(state, 1u | 4u);
}

TEST_F(PanelServicesTest, SubFunctionsRefuseBadInput) {
    struct Case {
        const char* name;
        uint32_t ebx, ecx;
    } cases[] = {
        {"bus set-up without ECX = 2", 0x0806, 1},
        {"expansion neither on nor off", 0x0306, 2},
        {"timing without a mode on the panel", 0x0506, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Oem(c.ebx, c.ecx), kVbeFailed);
    }
    cbios->rom[nivra::kRomBoardAttached] &= ~kDevPanel;
    for (uint32_t sub : {0x0006u, 0x0806u, 0x0306u, 0x0406u, 0x0506u}) {
        SCOPED_TRACE(sub);
        // 0x0806 gets the 2 it requires, so its failure here comes from the missing panel and not
        // from a bad argument.
        EXPECT_EQ(Oem(sub, sub == 0x0806 ? 2 : 0), kVbeFailed) << "no panel on the board";
    }
}

// Slots 33, 34, 36 and 37 on both kinds of family.
TEST_F(PanelServicesTest, PanelSlotsCallTheBios) {
    for (uint32_t family : {nivra::kFamilyParvex, nivra::kFamilyMolvar}) {
        SCOPED_TRACE(family);
        const ChipOps& ops = Fill(family);
        // The BIOS state outlives a pass, so the second family needs the same starting point as
        // the first.
        cbios->state.panel_expanded = 0;
        cbios->state.panel_dithering = 1;
        Display() = DisplayHwState{};
        EXPECT_EQ(ops.panel_timing_option(&ctx[0]), NO_ERROR);
        EXPECT_EQ(plat::FaultCalls(family == nivra::kFamilyMolvar ? "cbios.4f14.0806" : "cbios.4f14.0006"), 1u);

        // The third argument lists the devices on the controller and the fourth those to expand.
        // Without the panel in the third, the setting is left alone; with it, the panel bit of the
        // fourth switches expansion on or off.
        ops.set_output_setting(&ctx[0], 1, kDevPanel | kDevCrt, kDevPanel);
        EXPECT_EQ(cbios->state.panel_expanded, 1);
        ops.set_output_setting(&ctx[0], 0, kDevCrt, 0);
        EXPECT_EQ(cbios->state.panel_expanded, 1) << "no panel on that controller";
        EXPECT_EQ(ops.panel_size_option(&ctx[0]), NO_ERROR);
        // The BIOS answers 2 | 4 = 6 here, and the wrapper splits it: the position goes to
        // `panel_state` and the dithering bit to its own field.
        EXPECT_EQ(Display().panel_state, 2u);
        EXPECT_EQ(Display().panel_dithering, 1);
        ops.set_output_setting(&ctx[0], 1, kDevPanel, 0);
        EXPECT_EQ(cbios->state.panel_expanded, 0);

        Display().iga_output[1].devices = kDevPanel;
        // The panel sits on controller 1, so that controller's mode has to supply the timing:
        // width 1024 in the high half and height 768 in the low half give 0x04000300, followed by
        // 60 Hz.
        Display().iga_mode[1] = IgaModeRecord{0x117, 1024, 768, 16, 60};
        ops.apply_scaling(&ctx[0]);
        EXPECT_EQ(Display().panel_state, 1u);
        EXPECT_EQ(Display().panel_timing[0], 1024u << 16 | 768u);
        EXPECT_EQ(Display().panel_timing[1], 60u);
        plat::FaultResetAll();
    }
}

TEST_F(PanelServicesTest, PanelSlotsReportBiosRefusals) {
    const ChipOps& ops = Fill(nivra::kFamilyKetrin);
    // A value that differs from the centred state the BIOS would report, so an overwrite would
    // show.
    Display().panel_state = 2;
    plat::FaultArm("cbios.4f14.0006", 1);
    EXPECT_EQ(ops.panel_timing_option(&ctx[0]), ERROR_INVALID_PARAMETER);
    plat::FaultArm("cbios.4f14.0406", 1);
    EXPECT_EQ(ops.panel_size_option(&ctx[0]), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Display().panel_state, 2u) << "nothing kept from a refused query";
    Display().panel_timing[0] = 7;
    ops.apply_scaling(&ctx[0]);  // no mode on the panel: 0x0506 refused
    // The state query and the timing query are kept separately: the first succeeded and replaced 2
    // by 1, although the second was refused.
    EXPECT_EQ(Display().panel_state, 1u);
    EXPECT_EQ(Display().panel_timing[0], 7u) << "nothing kept from a refused timing";
}

}  // namespace
