// The per-chip operation table: every member filled in every variant, the
// members where the variants differ, the answers the table itself fixes, and
// the feature flags decided beside it.
#include "miniport/core/chip_ops.h"

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "miniport/core/adapter_context.h"
#include "miniport/display/scanout/memory_layout.h"
#include "miniport/adapter/chip_ops_routines.h"
#include "miniport/memory/aperture.h"
#include "miniport/core/hw_state.h"
#include "nivra/chip_ids.h"

namespace {

struct Variant {
    const char* name;
    uint32_t family;
    uint16_t device;
};

// Brenix HP has a row of its own beside Molvar because, within one family, the device id changes
// the aperture routines.
const Variant kVariants[] = {
    {"Parvex", nivra::kFamilyParvex, nivra::kDevParvexP100},
    {"Ketrin", nivra::kFamilyKetrin, nivra::kDevKetrinK100},
    {"other", nivra::kFamilyNone, 0x1234},
    {"Molvar", nivra::kFamilyMolvar, nivra::kDevBrenixHD},
    {"Brenix HP", nivra::kFamilyMolvar, nivra::kDevBrenixHP},
};

// Holds a view with just enough state to fill its table. The view points at the hw member of the
// same object, so a copy would still refer to the original's hardware state.
struct Filled {
    explicit Filled(const Variant& v) {
        // The device id and the hw pointer have to be in place before ChipOpsFill, which chooses
        // between the Molvar variants by that id.
        hw.device_id = v.device;
        ctx.hw = &hw;
        ChipOpsFill(&ctx, v.family);
    }
    HwState hw{};
    AdapterContext ctx{};
};

TEST(ChipOps, EveryMemberIsFilledInEveryVariant) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const Filled f(v);
        // Treats the table as a plain array of pointers, which relies on ChipOps holding nothing
        // but kChipOpSlotCount function pointers. If a member is added without raising the count,
        // the tail of the table goes unchecked.
        void* members[kChipOpSlotCount];
        std::memcpy(members, &f.ctx.chip_ops, sizeof(members));
        for (uint32_t slot = 0; slot < kChipOpSlotCount; ++slot) EXPECT_NE(members[slot], nullptr) << slot;
    }
}

// Init, map and release are checked as a set, since the three must come from the same variant. Of
// the Molvar devices listed, only Brenix HP uses variant B; the others use C.
TEST(ChipOps, TheApertureVariantFollowsTheFamilyAndDevice) {
    struct Case {
        uint32_t family;
        uint16_t device;
        bool (*init)(AdapterContext*);
        bool (*map)(AdapterContext*, ApertureRequest*, uint32_t);
        bool (*release)(AdapterContext*, ApertureRequest*);
    } cases[] = {
        {nivra::kFamilyParvex, nivra::kDevParvexP100, ApertureInitA, ApertureMapA, ApertureReleaseA},
        {nivra::kFamilyKetrin, nivra::kDevKetrinK100, ApertureInitA, ApertureMapA, ApertureReleaseA},
        {nivra::kFamilyNone, 0x1234, ApertureInitA, ApertureMapA, ApertureReleaseA},
        {nivra::kFamilyMolvar, nivra::kDevBrenixHP, ApertureInitB, ApertureMapB, ApertureReleaseB},
        {nivra::kFamilyMolvar, nivra::kDevMolvarM400, ApertureInitC, ApertureMapC, ApertureReleaseC},
        {nivra::kFamilyMolvar, nivra::kDevBrenixHD2, ApertureInitC, ApertureMapC, ApertureReleaseC},
        {nivra::kFamilyMolvar, nivra::kDevBrenixEvolution, ApertureInitC, ApertureMapC, ApertureReleaseC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const Filled f({"", c.family, c.device});
        EXPECT_EQ(f.ctx.chip_ops.aperture_init, c.init);
        EXPECT_EQ(f.ctx.chip_ops.aperture_map, c.map);
        EXPECT_EQ(f.ctx.chip_ops.aperture_release, c.release);
        EXPECT_EQ(f.ctx.second_table.family_code, c.family);
    }
}

TEST(ChipOps, ARefillReplacesTheWholeTable) {
    Filled f({"", nivra::kFamilyMolvar, nivra::kDevBrenixHD});
    EXPECT_EQ(f.ctx.chip_ops.aperture_init, ApertureInitC);
    // Clearing one member shows that a refill writes it again, instead of touching only the
    // members that differ between families.
    f.ctx.chip_ops.size_memory = nullptr;
    ChipOpsFill(&f.ctx, nivra::kFamilyKetrin);
    EXPECT_EQ(f.ctx.chip_ops.aperture_init, ApertureInitA);
    EXPECT_EQ(f.ctx.chip_ops.size_memory, DispSizeMemory);
    EXPECT_EQ(f.ctx.second_table.family_code, nivra::kFamilyKetrin);
}

TEST(ChipOps, AnswersTheTableItselfFixes) {
    // The view starts without hardware state; a real one is attached only for the mask checks and
    // detached again afterwards.
    AdapterContext ctx{};
    ChipOpsFill(&ctx, nivra::kFamilyParvex);  // tolerates a view without hardware state
    const ChipOps& ops = ctx.chip_ops;
    // By the model of the PCI id: the start gives every such chip one kind.
    auto hw = std::make_unique<HwState>();
    ctx.hw = hw.get();
    // The chip kind stays the same for both queries, so the different masks can only come from the
    // device id: 0x31FF is 0x1FF with bits 12 and 13 added.
    ctx.chip_kind = nivra::kChipKindKetrin;
    hw->device_id = nivra::kDevSondrelS300;
    EXPECT_EQ(ops.tv_caps_mask(&ctx), 0x31FFu);
    hw->device_id = nivra::kDevSondrelS100;
    EXPECT_EQ(ops.tv_caps_mask(&ctx), 0x1FFu);
    ctx.hw = nullptr;
    uint32_t range = 0;
    // The return value 0 goes with a value delivered through the pointer, here 0x100.
    EXPECT_EQ(ops.tv_adaptive_range(&ctx, 2, &range), 0u);
    EXPECT_EQ(range, 0x100u);
    EXPECT_EQ(ops.always_zero(&ctx), 0u);
    EXPECT_EQ(ops.tv_set_sharpness(&ctx, 5), 87u);  // the video BIOS form: no BIOS without a started adapter

    ChipOpsFill(&ctx, nivra::kFamilyMolvar);
    EXPECT_EQ(ops.tv_caps_mask(&ctx), 0x1FFu);  // the same mask on every family
    // The same call returned 87 with the Parvex table, so the refill has replaced the routine for
    // this member as well.
    EXPECT_EQ(ops.tv_set_sharpness(&ctx, 5), 1u);
    uint32_t sharpness = 0;
    EXPECT_EQ(ops.tv_sharpness_default(&ctx, 1, &sharpness), 0u);
    EXPECT_EQ(ops.tv_auxiliary_query(&ctx), 1u);
    EXPECT_EQ(ops.tv_auxiliary_control(&ctx), 1u);
    EXPECT_EQ(ops.always_zero(&ctx), 0u);
}

// The feature flags as a text, member by member.
std::string Text(const ChipFeatures& f) {
    // Comparing text makes a failing test show each flag by name. A flag added to ChipFeatures
    // must be added here too, or a difference in it goes unnoticed. Values print in decimal, so
    // 0x31C90 appears as 203920.
    std::string t;
    auto add = [&](const char* name, uint32_t v) { t += std::string(name) + "=" + std::to_string(v) + " "; };
    add("fences_in_memory", f.fences_in_memory);
    add("fence_completion_polled", f.fence_completion_polled);
    add("tiling", f.tiling);
    add("engine_fetches_system_memory", f.engine_fetches_system_memory);
    add("own_page_table", f.own_page_table);
    add("page_table_by_index", f.page_table_by_index);
    add("ring_window_at_start", f.ring_window_at_start);
    add("hotkeys", f.hotkeys);
    add("hdtv_always_scaled", f.hdtv_always_scaled);
    add("digital_outputs_sensed", f.digital_outputs_sensed);
    add("digital_scaling_forwarded", f.digital_scaling_forwarded);
    add("panel_description", f.panel_description);
    add("register_snapshot", f.register_snapshot);
    add("mode_memory_check", f.mode_memory_check);
    add("mode_check_with_second_view", f.mode_check_with_second_view);
    add("dac_select_bit", f.dac_select_bit);
    add("engine_register_dump", f.engine_register_dump);
    add("diagnostic_block", f.diagnostic_block);
    return t;
}

TEST(ChipOps, FeatureFlagsAreDecidedWithTheTable) {
    struct Row {
        const char* name;
        uint32_t family;
        uint16_t device;
        // Filled by position, so the values depend on the declaration order in ChipFeatures.
        // Inserting a flag in the middle shifts the later values of each row.
        ChipFeatures want;
    };
    // fences in memory, polled, tiling, system-memory fetch, own table, table by index,
    // ring window at start, hot keys, HDTV scaled, digital sensed, digital scaling
    // forwarded, panel description, register snapshot, mode memory check, mode check with
    // the second view, DAC select bit, engine register dump, diagnostic block
    const Row rows[] = {
        {"Parvex", nivra::kFamilyParvex, nivra::kDevParvexP100,
         {0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0x31C90}},
        {"Ketrin", nivra::kFamilyKetrin, nivra::kDevKetrinK100,
         {0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x48C60}},
        {"other", nivra::kFamilyNone, 0x1234, {0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x31C90}},
        {"Brenix HD", nivra::kFamilyMolvar, nivra::kDevBrenixHD, {1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 0}},
        {"Brenix HC", nivra::kFamilyMolvar, nivra::kDevBrenixHC, {1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 1, 0}},
        {"Brenix HP", nivra::kFamilyMolvar, nivra::kDevBrenixHP, {1, 1, 1, 0, 1, 1, 1, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 0}},
        {"EVOLUTION", nivra::kFamilyMolvar, nivra::kDevBrenixEvolution,
         {1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 1, 0}},
    };
    // Brenix HC differs from Brenix HD in a single flag, the mode check with the second view,
    // which makes these two rows the test of that device choice.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Filled f({r.name, r.family, r.device});
        // The flags are checked both as ChipOpsFill stores them in the view and as ChipFeaturesFor
        // returns them directly, so the two ways cannot drift apart.
        EXPECT_EQ(Text(f.ctx.chip_features), Text(r.want));
        EXPECT_EQ(Text(ChipFeaturesFor(r.family, r.device)), Text(r.want));
    }
}

}  // namespace
