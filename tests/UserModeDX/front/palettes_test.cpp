// Palettes through the device functions: creation on first use with its
// fallback kind, the table, entries and the dirty ids.
#include <gtest/gtest.h>

#include "UserModeDX/front/palettes.h"
#include "UserModeDX/front/resources.h"
#include "platform/base/fault.h"
#include "tests/UserModeDX/front/state_fixture.h"

namespace {

// Sets and updates palettes through the device's slots and checks the palette table, the texture's
// surface and the dirty ids that result. Each test starts with one texture whose first surface is
// the binding target, and with empty stub logs. Set creates a palette the first time a handle is
// used, so Update needs an earlier Set of the same handle. The logs show which creates and format
// changes reached the layer.
class PaletteTest : public nivra_test::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        texture = CreateTexture();
        surface = D3dResourceSurface(D3dGetResource(core, reinterpret_cast<ULONG_PTR>(texture)), 0);
        layer_stubs::ClearLogs();
    }
    void TearDown() override {
        // Faults outlive a test unless reset, and one test arms a lasting one. They are cleared
        // before the base teardown so that it runs without them.
        plat::FaultResetAll();
        StateTest::TearDown();
    }
    HRESULT Set(ULONG handle, ULONG flags) {
        D3DDDIARG_SETPALETTE a = {handle, flags, texture};
        return dev->Call(kSlotSetPalette, &a);
    }
    HRESULT Update(ULONG handle, ULONG first, ULONG count, const ULONG* entries) {
        D3DDDIARG_UPDATEPALETTE a = {handle, first, count, entries};
        return dev->Call(kSlotUpdatePalette, &a);
    }
    HANDLE texture = nullptr;
    SurfaceObject* surface = nullptr;
};

TEST_F(PaletteTest, FirstUseCreatesThePaletteAndBindsIt) {
    ASSERT_EQ(Set(3, kPaletteFlagAlpha), S_OK);
    // The log prints the format in decimal. The alpha flag selects 0x101B; without it the format
    // is 0x1018.
    EXPECT_EQ(layer_stubs::Count("CreatePalette kind 2 format 4123"), 1);  // 0x101B
    EXPECT_EQ(layer_stubs::Count("SetPaletteFormat 4123"), 1);
    void* p = D3dGetPalette(core, 3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(surface->palette, p);
    EXPECT_TRUE(Dirty(143));
    EXPECT_GE(core->palette_slots, kPaletteTableStep);
    // A second set finds it; handle 0 detaches.
    layer_stubs::ClearLogs();
    ASSERT_EQ(Set(3, 0), S_OK);
    // Setting an existing palette with other flags changes its format in place and creates
    // nothing.
    EXPECT_EQ(layer_stubs::Count("SetPaletteFormat 4120"), 1);  // 0x1018
    EXPECT_EQ(layer_stubs::Count("CreatePalette kind 2 format 4120"), 0);
    ASSERT_EQ(Set(0, 0), S_OK);
    EXPECT_EQ(surface->palette, nullptr);
}

TEST_F(PaletteTest, TheSecondKindIsTriedAndBothFailingIsOutOfMemory) {
    // The first create, of kind 2, fails once, so the driver goes on to kind 4 and the set still
    // succeeds.
    plat::FaultArm("stub.CreatePalette", 1);
    ASSERT_EQ(Set(1, 0), S_OK);
    EXPECT_EQ(layer_stubs::Count("CreatePalette kind 4 format 4120"), 1);
    // The last argument keeps the fault armed, so both kinds fail. The handle must then stay empty
    // in the table.
    plat::FaultArm("stub.CreatePalette", 1, -1, true);
    EXPECT_EQ(Set(2, 0), E_OUTOFMEMORY);
    EXPECT_EQ(D3dGetPalette(core, 2), nullptr);
}

TEST_F(PaletteTest, TheTableGrowsInStepsAndRefusesHandlesBeyondItsLimit) {
    ASSERT_EQ(Set(1500, 0), S_OK);
    // Handle 1500 lies past the first step, so a single set brings the table to two steps.
    EXPECT_EQ(core->palette_slots, 2 * kPaletteTableStep);
    EXPECT_NE(D3dGetPalette(core, 1500), nullptr);
    layer_stubs::ClearLogs();
    EXPECT_EQ(Set(kPaletteHandleLimit, 0), E_OUTOFMEMORY);
    // The refused handle did not grow the table.
    EXPECT_EQ(core->palette_slots, 2 * kPaletteTableStep);
    // Handle 0 means no palette, so its slot can't be filled.
    EXPECT_EQ(D3dSetPaletteSlot(core, 0, nullptr), E_OUTOFMEMORY);
    D3DDDIARG_SETPALETTE none = {1, 0, nullptr};
    EXPECT_EQ(dev->Call(kSlotSetPalette, &none), E_INVALIDARG);
}

TEST_F(PaletteTest, EntriesAreStoredWithinThePalette) {
    ASSERT_EQ(Set(4, 0), S_OK);
    ClearDirty();
    const ULONG entries[3] = {0x11, 0x22, 0x33};
    // 253 + 3 = 256, so the last entry written is 255 and the update just fits.
    ASSERT_EQ(Update(4, 253, 3, entries), S_OK);
    auto* p = static_cast<SurfacePalette*>(D3dGetPalette(core, 4));
    EXPECT_EQ(p->entry[253], 0x11u);
    EXPECT_EQ(p->entry[255], 0x33u);
    EXPECT_TRUE(Dirty(144));
    EXPECT_EQ(Update(4, 254, 3, entries), E_INVALIDARG);  // one past the end
    // In 32 bits 0xFFFFFFFF + 2 wraps to 1, which would pass a plain check of the sum against 256.
    // The range must be refused all the same.
    EXPECT_EQ(Update(4, 0xFFFFFFFF, 2, entries), E_INVALIDARG);
    EXPECT_EQ(Update(5, 0, 1, entries), E_INVALIDARG);  // unknown handle
    plat::FaultArm("stub.SetPaletteEntries", 1);
    EXPECT_EQ(Update(4, 0, 1, entries), E_FAIL);
}

TEST_F(PaletteTest, TeardownDestroysEveryPalette) {
    ASSERT_EQ(Set(1, 0), S_OK);
    // Far from handle 1, so the teardown has to walk a grown table and pass over its empty slots:
    // two palettes, two destroys.
    ASSERT_EQ(Set(2000, 0), S_OK);
    layer_stubs::ClearLogs();
    D3dFreeAllPalettes(core);
    EXPECT_EQ(layer_stubs::Count("DestroyPalette"), 2);
    // The pointer is cleared because the fixture's own teardown still runs after this and must not
    // find the freed table.
    EXPECT_EQ(core->palettes, nullptr);
}

}  // namespace
