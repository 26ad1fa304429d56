// The per-chip operation table: which routine each family variant puts in
// the slots where the variants differ, and the slots the table itself fixes.
#include "miniport/core/chip_ops.h"

#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "miniport/bios/chip_clock.h"
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/chip_ops_routines.h"
#include "miniport/core/hw_state.h"
#include "nivra/chip_ids.h"

namespace {

struct Tables {
    Tables() {
        const uint16_t devices[4] = {nivra::kDevParvexP100, nivra::kDevKetrinK100, 0x1234,
                                     nivra::kDevBrenixHD};
        const uint32_t families[4] = {nivra::kFamilyParvex, nivra::kFamilyKetrin, nivra::kFamilyNone,
                                      nivra::kFamilyMolvar};
        for (int v = 0; v < 4; ++v) {
            hw[v] = std::make_unique<HwState>();
            ctx[v] = std::make_unique<AdapterContext>();
            hw[v]->device_id = devices[v];
            ctx[v]->hw = hw[v].get();
            ChipOpsFill(ctx[v].get(), families[v]);
        }
    }
    ChipOpFn Slot(int variant, uint32_t slot) const { return ctx[variant]->chip_ops.slot[slot]; }

    std::unique_ptr<HwState> hw[4];
    std::unique_ptr<AdapterContext> ctx[4];
};

enum { P, K, O, M };

struct DifferingSlot {
    uint32_t slot;
    ChipOpFn parvex, ketrin, other, molvar;
};

const DifferingSlot kDiffering[] = {
    {kOpOutputCaps, ParvexOutputCaps, KetrinOutputCaps, KetrinOutputCaps, KetrinOutputCaps},
    {kOpTvSetStandard, ParvexTvSetStandard, ParvexTvSetStandard, ParvexTvSetStandard, ParvexTvSetStandard},
    {kOpTvCapsMask, ParvexTvCapsMask, ParvexTvCapsMask, ParvexTvCapsMask, MolvarTvCapsMask},
    {kOpTvProgramMode, ParvexTvProgramMode, KetrinTvProgramMode, KetrinTvProgramMode, MolvarTvProgramMode},
    {kOpTvEncoder11, ParvexTvEncoder11, ChipOpEmpty, ChipOpEmpty, MolvarTvEncoder11},
    {kOpTvEncoder13, ParvexTvEncoder13, ChipOpEmpty, ChipOpEmpty, MolvarTvEncoder13},
    {kOpReturnZero14, ChipOpReturnZero, ChipOpReturnZero, ChipOpReturnZero, ChipOpReturnZero},
    {kOpTvEncoder16, ParvexTvEncoder16, ChipOpReturnZero, ChipOpReturnZero, MolvarTvEncoder16},
    {kOpTvSetSharpness, ParvexTvSetSharpness, ParvexTvSetSharpness, ParvexTvSetSharpness, ChipOpReturnOne},
    {kOpTvOp43, ParvexTvOp43, ParvexTvOp43, ParvexTvOp43, MolvarTvOp43},
    {kOpSetClock, ParvexSetClock, ParvexSetClock, ParvexSetClock, MolvarSetClock},
    {kOpGetClock, ParvexGetClock, ParvexGetClock, ParvexGetClock, MolvarGetClock},
    {kOpTvGetSharpness, ParvexTvGetSharpness, ParvexTvGetSharpness, ParvexTvGetSharpness, ChipOpReturnZero},
    {kOpTvOp50, ParvexTvOp50, ParvexTvOp50, ParvexTvOp50, ChipOpReturnOne},
    {kOpTvOp51, ParvexTvOp51, ParvexTvOp51, ParvexTvOp51, ChipOpReturnOne},
    {kOpApertureInit, ApertureInitA, ApertureInitA, ApertureInitA, ApertureInitC},
    {kOpApertureMap, ApertureMapA, ApertureMapA, ApertureMapA, ApertureMapC},
    {kOpApertureRelease, ApertureReleaseA, ApertureReleaseA, ApertureReleaseA, ApertureReleaseC},
    {kOpMemoryLayout, ParvexMemoryLayout, KetrinMemoryLayout, ParvexMemoryLayout, MolvarMemoryLayout},
};

bool NeverFilled(uint32_t slot) { return slot == 1 || (slot >= 20 && slot <= 26); }

TEST(ChipOps, VariantsDifferInTheListedSlots) {
    const Tables t;
    for (const DifferingSlot& d : kDiffering) {
        SCOPED_TRACE(d.slot);
        EXPECT_EQ(t.Slot(P, d.slot), d.parvex);
        EXPECT_EQ(t.Slot(K, d.slot), d.ketrin);
        EXPECT_EQ(t.Slot(O, d.slot), d.other);
        EXPECT_EQ(t.Slot(M, d.slot), d.molvar);
    }
}

TEST(ChipOps, EveryOtherSlotIsParvexOutsideMolvarAndMolvarsOwnInside) {
    const Tables t;
    std::set<uint32_t> listed;
    for (const DifferingSlot& d : kDiffering) listed.insert(d.slot);
    for (uint32_t slot = 0; slot < kChipOpSlotCount; ++slot) {
        SCOPED_TRACE(slot);
        if (NeverFilled(slot)) {
            for (int v : {P, K, O, M}) EXPECT_EQ(t.Slot(v, slot), nullptr);
            continue;
        }
        ASSERT_NE(t.Slot(P, slot), nullptr);
        if (listed.count(slot)) continue;
        EXPECT_EQ(t.Slot(K, slot), t.Slot(P, slot));
        EXPECT_EQ(t.Slot(O, slot), t.Slot(P, slot));
        EXPECT_NE(t.Slot(M, slot), nullptr);
        EXPECT_NE(t.Slot(M, slot), t.Slot(P, slot));
    }
}

TEST(ChipOps, TheBrenixHpTakesApertureVariantB) {
    struct Case {
        uint16_t device;
        ChipOpFn init, map, release;
    } cases[] = {
        {nivra::kDevBrenixHP, ApertureInitB, ApertureMapB, ApertureReleaseB},
        {nivra::kDevMolvarM400, ApertureInitC, ApertureMapC, ApertureReleaseC},
        {nivra::kDevBrenixHD2, ApertureInitC, ApertureMapC, ApertureReleaseC},
        {nivra::kDevBrenixEvolution, ApertureInitC, ApertureMapC, ApertureReleaseC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        HwState hw{};
        AdapterContext ctx{};
        hw.device_id = c.device;
        ctx.hw = &hw;
        ChipOpsFill(&ctx, nivra::kFamilyMolvar);
        EXPECT_EQ(ctx.chip_ops.slot[kOpApertureInit], c.init);
        EXPECT_EQ(ctx.chip_ops.slot[kOpApertureMap], c.map);
        EXPECT_EQ(ctx.chip_ops.slot[kOpApertureRelease], c.release);
        EXPECT_EQ(ctx.second_table.family_code, nivra::kFamilyMolvar);
    }
}

TEST(ChipOps, ARefillReplacesTheWholeTable) {
    HwState hw{};
    AdapterContext ctx{};
    hw.device_id = nivra::kDevBrenixHD;
    ctx.hw = &hw;
    ChipOpsFill(&ctx, nivra::kFamilyMolvar);
    ctx.chip_ops.slot[21] = ChipOpReturnOne;  // a slot no variant fills
    ChipOpsFill(&ctx, nivra::kFamilyKetrin);
    EXPECT_EQ(ctx.chip_ops.slot[21], nullptr);
    EXPECT_EQ(ctx.chip_ops.slot[kOpMemoryLayout], KetrinMemoryLayout);
    EXPECT_EQ(ctx.second_table.family_code, nivra::kFamilyKetrin);
}

TEST(ChipOps, SlotsWhoseBehaviourTheTableFixes) {
    AdapterContext ctx{};
    ChipOpsFill(&ctx, nivra::kFamilyParvex);  // tolerates a view without hardware state
    ctx.chip_kind = nivra::kChipKindS300;
    EXPECT_EQ(ChipOpCall(&ctx, kOpTvCapsMask), 0x31FF);
    ctx.chip_kind = nivra::kChipKindS100;
    EXPECT_EQ(ChipOpCall(&ctx, kOpTvCapsMask), 0x1FF);
    uint32_t result = 0;
    EXPECT_EQ(ChipOpCall(&ctx, kOpTvOp43, reinterpret_cast<ULONG_PTR>(&result)), 0);
    EXPECT_EQ(result, 0x100u);
    EXPECT_EQ(ChipOpCall(&ctx, kOpReturnZero14), 0);

    ChipOpsFill(&ctx, nivra::kFamilyMolvar);
    EXPECT_EQ(ChipOpCall(&ctx, kOpTvSetSharpness), 1);
    EXPECT_EQ(ChipOpCall(&ctx, kOpTvGetSharpness), 0);
    EXPECT_EQ(ChipOpCall(&ctx, kOpTvOp50), 1);
}

TEST(ChipOps, CallingAnUnfilledOrUnknownSlotAnswersTheDefault) {
    AdapterContext ctx{};
    ChipOpsFill(&ctx, nivra::kFamilyParvex);
    EXPECT_EQ(ChipOpCall(&ctx, 1, 0, 0, 0, 0, -7), -7);
    EXPECT_EQ(ChipOpCall(&ctx, 23, 0, 0, 0, 0, -7), -7);
    EXPECT_EQ(ChipOpCall(&ctx, kChipOpSlotCount, 0, 0, 0, 0, -7), -7);
    EXPECT_EQ(ChipOpCall(nullptr, kOpTvCapsMask, 0, 0, 0, 0, -7), -7);
}

}  // namespace
