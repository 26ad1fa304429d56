// Per-generation option readers: rows, workarounds by application id, the
// per-application values and the settings request.
#include <gtest/gtest.h>

#include <cstring>

#include "layer/core/option_readers.h"
#include "nivra/chip_ids.h"
#include "platform/base/registry.h"
#include "tools/layer_host/fake_host.h"

namespace {

class OptionReaders : public ::testing::Test {
protected:
    // Clears the fake host's state before each test, because some tests check which registry
    // values exist and must not see those of another.
    void SetUp() override { fake::Reset(); }
};

TEST_F(OptionReaders, RowsByGeneration) {
    // Generations without readers of their own, below 3 and above 5, share the row of generation
    // 0.
    for (ULONG g : {0u, 1u, 2u, 6u, 7u, 8u}) EXPECT_EQ(OptionReaderRowFor(g, 0), OptionReaderRowFor(0, 0)) << g;
    // Every slot of every row holds a routine.
    for (ULONG g = 0; g < kOptionReaderRows; ++g) {
        // Views the row as a plain array of pointers, which works only while it holds nothing but
        // function pointers. `memcpy` reads them without casting between unrelated types.
        void* slots[sizeof(OptionReaderRow) / sizeof(void*)];
        std::memcpy(slots, OptionReaderRowFor(g, 0), sizeof(slots));
        for (void* slot : slots) EXPECT_NE(slot, nullptr) << g;
    }
    for (ULONG g : {3u, 4u, 5u}) EXPECT_NE(OptionReaderRowFor(g, 0)->OptSettingsRequest, nullptr) << g;
    EXPECT_EQ(OptionReaderRowFor(0, 2), OptionReaderRowFor(2, 0));
}

TEST_F(OptionReaders, InitCopiesCoarseZ) {
    for (ULONG g : {3u, 4u, 5u}) {
        fake::Adapter a(4);
        a.opts().NivraDW_ZL1Buffer = 0x40000000;
        a.opts().TalvexCoarseZEnable = 7;
        OptionReaderRowFor(g, 0)->OptRowInit(&a.ctx);
        // Generations 4 and 5 overwrite the buffer option with the coarse Z value, 7; generation 3
        // leaves its own 0x40000000 in place.
        EXPECT_EQ(a.opts().NivraDW_ZL1Buffer, g == 3 ? 0x40000000u : 7u) << g;
    }
}

// The first three fields choose the reader and the application; the others are expected results.
// `value1` and `value3` are checked against `app_values[0]` and `app_values[2]`.
struct AppCase {
    ULONG generation, kind, app;
    uint64_t flags, value1, value3, driver;
    ULONG sps;
};

TEST_F(OptionReaders, WorkaroundsByApplication) {
    // The preset 0x80 shows whether flags are added or cleared: application 150 turns it into
    // 0x84, while the unlisted 999 ends with 0. The adapter kind matters too: application 184
    // turns SPS on for kind 4 but not for kind 7.
    const AppCase cases[] = {
        {4, 4, 12, 0x400000000ull | 0x80, 0, 0, 0, 0},
        {4, 4, 184, 0x80, 0x20, 0, 0, 1},
        {4, 7, 184, 0x80, 0x20, 0, 0, 0},
        {4, 6, 26, 0x80, 0, 0, 0, 1},
        {4, 4, 41, 0x80, 0, 0, 2, 0},
        {4, 4, 60, 0x80, 0, 0x400, 0, 0},
        {4, 4, 150, 0x84, 0x40, 0, 0, 0},
        {4, 4, 0, 0, 0, 0, 0, 0},  // no application: flags and driver word cleared
        {3, 3, 50, 0x80, 0x80, 0, 0, 0},
        {3, 3, 35, 0x80, 0, 0, 1, 0},
        {3, 3, 999, 0, 0, 0, 0, 0},
    };
    for (const AppCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "gen " << c.generation << " app " << c.app);
        // A new adapter for each case, since workarounds write to the option block and the next
        // case must start from defaults.
        fake::Adapter a(c.kind);
        a.ctx.application_id = c.app;
        a.ctx.app_flags = 0x80;  // as copied from the global per-application word
        a.ctx.driver_patch = 0;
        OptionReaderRowFor(c.generation, c.kind)->OptApplyAppWorkarounds(&a.ctx, &a.info->identity, 0);
        EXPECT_EQ(a.ctx.app_flags, c.flags);
        EXPECT_EQ(a.ctx.app_values[0], c.value1);
        EXPECT_EQ(a.ctx.app_values[2], c.value3);
        EXPECT_EQ(a.ctx.driver_patch, c.driver);
        EXPECT_EQ(a.opts().TalvexSPSEnable, c.sps);
    }
}

TEST_F(OptionReaders, WorkaroundSpecialCases) {
    fake::Adapter a(4);
    a.ctx.application_id = 231;
    // With this option set the routine returns early, so even the flags keep their 0x80; an
    // unlisted application would have had them cleared.
    a.opts().NivraDW_GamePatchDisableDrvOverride = 1;
    a.opts().TalvexEnableTnL = 1;
    a.ctx.app_flags = 0x80;
    OptionReaderRowFor(4, 4)->OptApplyAppWorkarounds(&a.ctx, &a.info->identity, 0);
    EXPECT_EQ(a.opts().TalvexEnableTnL, 1u);  // override switched off: nothing changes
    EXPECT_EQ(a.ctx.app_flags, 0x80u);
    a.opts().NivraDW_GamePatchDisableDrvOverride = 0;
    // With the override allowed again, the same application switches `TalvexEnableTnL` off and
    // puts 0x2 in the first application value.
    a.opts().TalvexAutoDClear = 1;
    OptionReaderRowFor(4, 4)->OptApplyAppWorkarounds(&a.ctx, &a.info->identity, 0);
    EXPECT_EQ(a.opts().TalvexEnableTnL, 0u);
    EXPECT_EQ(a.ctx.app_values[0], 0x2u);
    // Generation 5 has a patch word of its own, so this application's workaround is checked there
    // and not in `driver_patch`.
    a.ctx.application_id = 49;
    OptionReaderRowFor(5, 12)->OptApplyAppWorkarounds(&a.ctx, &a.info->identity, 0);
    EXPECT_EQ(a.ctx.gen5_patch, 0x5u);
}

TEST_F(OptionReaders, AppValuesBySelector) {
    fake::Adapter a(4);
    a.ctx.app_values[0] = 11;
    a.ctx.app_values[1] = 22;
    a.ctx.app_values[2] = 33;
    a.ctx.app_values[3] = 44;
    a.ctx.app_flags = 55;
    // Selectors are not plain indexes. 0 to 2 give the first three values, but the fourth is
    // reached through 99 and the flags through 100; 3 is unknown and gives 0.
    const struct { ULONG sel; uint64_t v; } cases[] = {{0, 11}, {1, 22}, {2, 33}, {99, 44}, {100, 55}, {3, 0}};
    for (const auto& c : cases) EXPECT_EQ(OptionReaderRowFor(4, 4)->OptGetAppValue(&a.ctx, c.sel), c.v) << c.sel;
    // The generation 3 reader doesn't know selector 100, so it returns 0 although the flags hold
    // 55.
    EXPECT_EQ(OptionReaderRowFor(3, 3)->OptGetAppValue(&a.ctx, 100), 0u);
}

// `rec` points at the other members of the same object. A copy would still point into the
// original, so requests are passed by reference and reused in place.
struct Request {
    OptSettingsInput in = {};
    OptSettingsOutput out = {};
    LONG result = 0;
    OptSettingsRecord rec = {&in, &out, nullptr, &result};
};

// The row is always picked with kind 4, so only the generation decides which reader answers. The
// reader reports its result through the pointer in the record.
LONG Send(fake::Adapter& a, ULONG generation, Request& r) {
    OptionReaderRowFor(generation, 4)->OptSettingsRequest(&a.ctx, &r.rec);
    return r.result;
}

TEST_F(OptionReaders, SettingsRequestCodes) {
    fake::Adapter a(4);
    a.opts().NivraDW_FastTriLinear = 0x40000000;
    // The result tells three cases apart: 1 is served, 0 is a known code sent for an API it
    // doesn't serve, and -1 is an unknown code. For code 32 the limit depends on both generation
    // and API: 0x80000007 or 7 in generation 4, 0x80000001 in generation 3.
    struct Case { ULONG gen, code, api; LONG result; ULONG kind, value, limit; } cases[] = {
        {4, 0, 0, 1, 3, 1, 1},           {3, 0, 0, 1, 1, 1, 0},
        {4, 1, 1, 1, 21, 4, 0},          {4, 1, 2, 1, 5, 1024, 0},       {3, 1, 2, 1, 0, 0, 0},
        {4, 2, 1, -1, 0, 0, 0},          {4, 12, 0, 0, 3, 0, 0},         {4, 12, 1, 1, 3, 0x40000000, 0},
        {4, 20, 2, 1, 6, 1, 0},          {4, 22, 1, 1, 6, 0x80000000, 0x80000001},
        {4, 32, 1, 1, 6, 0x80000000, 0x80000007}, {4, 32, 2, 1, 6, 0x80000000, 7},
        {3, 32, 1, 1, 6, 0x80000000, 0x80000001}, {4, 34, 1, -1, 0, 0, 0},
    };
    a.opts().NivraDW_MultiSampleCount = 0x80000000;
    a.opts().NivraDW_ForceZDepth = 0x80000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "gen " << c.gen << " code " << c.code);
        // A fresh request each time, so the output starts at zero and a refused code can be seen
        // to leave it so.
        Request r;
        r.in = {c.code, c.api, 0};
        EXPECT_EQ(Send(a, c.gen, r), c.result);
        EXPECT_EQ(r.out.kind, c.kind);
        EXPECT_EQ(r.out.value, c.value);
        EXPECT_EQ(r.out.limit, c.limit);
    }
}

TEST_F(OptionReaders, SettingsGetPrefersTheRegistry) {
    fake::Adapter a(4);
    a.opts().NivraDW_Vsync = 0x80000000;
    a.opts().NivraDW_VsyncOGL = 0x80000000;
    // The registry now disagrees with the option block for the OpenGL name only. The OpenGL read
    // must return the registry's 1, while the Direct3D read finds no registry value and returns
    // the block's 0x80000000.
    fake::SetOption("NivraDW_VsyncOGL", 1);
    Request r;
    r.in = {10, kOptApiGl, 0};
    EXPECT_EQ(Send(a, 4, r), 1);
    EXPECT_EQ(r.out.value, 1u);
    r.in = {10, kOptApiD3d, 0};
    EXPECT_EQ(Send(a, 4, r), 1);
    EXPECT_EQ(r.out.value, 0x80000000u);
    r.in = {10, kOptApiGl, 0};  // generation 3 reads only the Direct3D name
    EXPECT_EQ(Send(a, 3, r), 1);
    EXPECT_EQ(r.out.value, 0x80000000u);
    r.in = {30, kOptApiD3d, 0};
    a.opts().NivraDW_MipmapLOD = 0x40000000;
    EXPECT_EQ(Send(a, 4, r), 1);
    EXPECT_EQ(r.out.limit, 0u);
    EXPECT_EQ(r.out.step, 8u);
}

TEST_F(OptionReaders, SettingsSetWritesRegistryAndBlock) {
    fake::Adapter a(4);
    Request r;
    // Code 11 is the writing partner of code 10. The new value must reach both the registry and
    // the option block, and only under the name that belongs to the requested API.
    r.in = {11, kOptApiGl, 1};
    EXPECT_EQ(Send(a, 4, r), 1);
    EXPECT_EQ(a.opts().NivraDW_VsyncOGL, 1u);
    EXPECT_TRUE(fake::HasValue("NivraDW_VsyncOGL"));
    EXPECT_FALSE(fake::HasValue("NivraDW_Vsync"));
    r.in = {13, 0, 0x77};  // no API test
    EXPECT_EQ(Send(a, 4, r), 1);
    EXPECT_EQ(a.opts().NivraDW_FastTriLinear, 0x77u);
    // Unlike code 13, this code needs an API: with 0 it is refused with result 0.
    r.in = {11, 0, 1};
    EXPECT_EQ(Send(a, 4, r), 0);
}

TEST_F(OptionReaders, ResetWritesTheNineDirect3DEntries) {
    fake::Adapter a(4);
    Request r;
    // Sent for OpenGL on purpose: the API in the request doesn't change which entries are reset.
    r.in = {4, kOptApiGl, 0};
    EXPECT_EQ(Send(a, 4, r), 1);
    for (ULONG i = 0; i < kOptSettingsEntries; ++i) {
        const std::string name = fake::Narrow(kOptSettings[i].name);
        auto v = plat::RegGetValue(fake::kOptionsKey, name);
        // Checks both ways: entries below the reset count must exist and the later ones must not.
        // The entries to reset therefore have to stay at the front of `kOptSettings`.
        ASSERT_EQ(v.has_value(), i < kOptSettingsResetCount) << name;
        if (!v) continue;
        ULONG x = 0;
        // The registry returns raw bytes, so the 32-bit value is copied out and not read through a
        // cast pointer.
        std::memcpy(&x, v->data.data(), 4);
        EXPECT_EQ(x, kOptSettings[i].reset) << name;
    }
}

}  // namespace
