// The capability-flag table by family, chip kind, revision and board, and
// the options that change it.
#include "miniport/adapter/capabilities.h"

#include <gtest/gtest.h>

#include "nivra/chip_ids.h"

namespace {

// Zero-initialises everything else, so board ids, CRTC 0x37 and the options start at 0 and a row
// states only what differs. Kind and device are passed separately, because kind 8 and kind 9 each
// appear with two device ids.
CapabilityInputs Parvex(uint32_t kind, uint32_t device, uint32_t revision = 0) {
    CapabilityInputs in{};
    in.family_code = nivra::kFamilyParvex;
    in.chip_kind = kind;
    in.device_id = device;
    in.hardware_revision = revision;
    return in;
}

// Unlike Parvex, derives the kind from the device id, so a row cannot pair a device with another
// kind. The revision stays 0.
CapabilityInputs Family(uint32_t family, uint32_t device) {
    CapabilityInputs in{};
    in.family_code = family;
    in.device_id = device;
    in.chip_kind = nivra::DecideChipFromDeviceId(device).kind;
    return in;
}

// The expected flags are the complete word and are compared for equality, so an extra bit fails a
// row just as a lost one does.
struct Row {
    const char* name;
    CapabilityInputs in;
    uint32_t flags;
    // Cannot be worked out from flags: both molvar rows hold 0x20000 but are false here, since the
    // disable option must leave their bit alone.
    bool tv_contraction_row;  // the row names TV contraction
    bool kind11;
};

// Takes the inputs by value, so the edit changes only this row's copy. The plain function pointer
// accepts only lambdas without captures.
CapabilityInputs With(CapabilityInputs in, void (*edit)(CapabilityInputs&)) {
    edit(in);
    return in;
}

// Neighbouring rows isolate one condition. Kind 1 adds up to 0xB1C7F at revision 0 and 0xB1C48 at
// revision 2, a difference of 0x37. Board 0xA0A0 adds 0x4002 to the first kind 8 device at
// revision 0 and nothing at revision 1. The 0x10CF host bridge takes 0x400000 away from kind 9.
// C-model values 1 and 3 both give 0xC0, even for an unlisted family.
const Row kRows[] = {
    {"molvar", Family(nivra::kFamilyMolvar, nivra::kDevBrenixHD), 0x1000 | 0x800000 | 0x20000 | 0x80000, false, false},
    {"molvar, TV native simulation",
     With(Family(nivra::kFamilyMolvar, nivra::kDevBrenixHP), [](CapabilityInputs& i) { i.tv_native_simulation = 1; }),
     0x1000 | 0x800000 | 0x20000 | 0x80000 | 0x4000000, false, false},
    {"kind 1, revision 0", Parvex(nivra::kChipKindP100, nivra::kDevParvexP100, 0),
     0x37 | 0x8 | 0x400 | 0x800 | 0x40 | 0x1000 | 0x10000 | 0x20000 | 0x80000, true, false},
    {"kind 1, revision 1, board 0x10FC, CRTC 0x37 bit 4",
     With(Parvex(nivra::kChipKindP100, nivra::kDevParvexP100, 1),
          [](CapabilityInputs& i) { i.subsystem_vendor_id = 0x10FC; i.crtc37 = 0x10; }),
     0x8000 | 0x8 | 0x400 | 0x800 | 0x40 | 0x80 | 0x1000 | 0x2000 | 0x10000 | 0x20000 | 0x80000, true, false},
    {"kind 1, revision 2", Parvex(nivra::kChipKindP100, nivra::kDevParvexP100, 2),
     0x8 | 0x400 | 0x800 | 0x40 | 0x1000 | 0x10000 | 0x20000 | 0x80000, true, false},
    {"kind 8 first device", Parvex(nivra::kChipKindP200, nivra::kDevParvexP200),
     0x800 | 0x1000 | 0x10000 | 0x20000 | 0x80000, true, false},
    {"kind 8 first device, revision 0 on board 0xA0A0",
     With(Parvex(nivra::kChipKindP200, nivra::kDevParvexP200), [](CapabilityInputs& i) { i.subsystem_id = 0xA0A0; }),
     0x2 | 0x4000 | 0x800 | 0x1000 | 0x10000 | 0x20000 | 0x80000, true, false},
    {"kind 8 first device, revision 1 on board 0xA0A0",
     With(Parvex(nivra::kChipKindP200, nivra::kDevParvexP200, 1), [](CapabilityInputs& i) { i.subsystem_id = 0xA0A0; }),
     0x800 | 0x1000 | 0x10000 | 0x20000 | 0x80000, true, false},
    {"kind 8 second device, board 0x10FC, CRTC 0x37 bit 4",
     With(Parvex(nivra::kChipKindP200, nivra::kDevParvexP210),
          [](CapabilityInputs& i) { i.subsystem_vendor_id = 0x10FC; i.crtc37 = 0x10; }),
     0x80 | 0x1000 | 0x10000 | 0x2000 | 0x20000 | 0x80000, true, false},
    {"kind 9, revision 1", Parvex(nivra::kChipKindS100, nivra::kDevSondrelS100, 1),
     0x800 | 0x1000 | 0x10000 | 0x20000 | 0x80000 | 0x400000, true, false},
    {"kind 9, revision 2", Parvex(nivra::kChipKindS100, nivra::kDevSondrelS110, 2),
     0x800 | 0x1000 | 0x10000 | 0x100000 | 0x20000 | 0x80000 | 0x400000, true, false},
    {"kind 9 behind a 0x10CF host bridge",
     With(Parvex(nivra::kChipKindS100, nivra::kDevSondrelS100, 2),
          [](CapabilityInputs& i) { i.host_bridge_subsystem_vendor = 0x10CF; }),
     0x800 | 0x1000 | 0x10000 | 0x100000 | 0x20000 | 0x80000, true, false},
    {"kind 10", Parvex(nivra::kChipKindS200, nivra::kDevSondrelS200), 0x1000 | 0x10000, false, false},
    {"kind 11", Parvex(nivra::kChipKindS300, nivra::kDevSondrelS300),
     0x1000 | 0x10000 | 0x800 | 0x100000 | 0x1000000 | 0x20000 | 0x80000, true, true},
    {"kind 11 with the C-model option",
     With(Parvex(nivra::kChipKindS300, nivra::kDevSondrelS300), [](CapabilityInputs& i) { i.cmodel_clb = 1; }),
     0x1000 | 0x10000 | 0x800 | 0x100000 | 0x1000000 | 0x20000 | 0x80000 | 0x40 | 0x80, true, true},
    {"ketrin", Family(nivra::kFamilyKetrin, nivra::kDevKetrinK100), 0, false, false},
    {"ketrin with the C-model option",
     With(Family(nivra::kFamilyKetrin, nivra::kDevKetrinK400), [](CapabilityInputs& i) { i.cmodel_clb = 3; }),
     0x40 | 0x80, false, false},
    {"unlisted with the C-model option",
     With(Family(nivra::kFamilyNone, 0x1234), [](CapabilityInputs& i) { i.cmodel_clb = 1; }), 0x40 | 0x80, false, false},
};

TEST(CapabilityTable, FlagsByRow) {
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        const CapabilityResult got = ComputeCapabilityFlags(r.in);
        // On a mismatch the XOR prints just the differing bits in hex: 0x31000 against an expected
        // 0x11000 shows 20000.
        EXPECT_EQ(got.flags, r.flags) << std::hex << (got.flags ^ r.flags);
        EXPECT_EQ(got.kind11, r.kind11);
    }
}

// Runs the whole table again with the option set, so rows that must ignore it are checked as well
// as those that lose the bit.
TEST(CapabilityTable, DisableTvContractionRemovesBit20000OnlyWhereTheRowNamesIt) {
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        CapabilityInputs in = r.in;
        in.disable_tv_contraction = 1;
        // The first kind 8 row goes from 0xB1800 to 0x91800, while the first molvar row stays at
        // 0x8A1000.
        const uint32_t expected = r.tv_contraction_row ? r.flags & ~kCapTvContraction : r.flags;
        EXPECT_EQ(ComputeCapabilityFlags(in).flags, expected);
    }
}

}  // namespace
