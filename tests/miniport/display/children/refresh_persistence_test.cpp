// The devices' refresh rates kept across starts: saved from the video BIOS
// into the registry, set through it again, on a started adapter.
#include "miniport/display/outputs/refresh_persistence.h"

#include <gtest/gtest.h>

#include <vector>

#include "miniport/bios/registry_params.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/chip_ops.h"
#include "miniport/core/display_state.h"
#include "miniport/core/hw_state.h"
#include "tests/support/started_adapter.h"

namespace {

using nivra_test::StartedAdapterTest;

constexpr uint32_t kNone = 0xDEAD;

class RefreshPersistenceTest : public StartedAdapterTest {
protected:
    uint32_t Registry(const char16_t* name) { return ReadRegistryDword(Ctx(), name, kNone); }
};

TEST_F(RefreshPersistenceTest, SaveWritesTheCrtAndDviRatesAndKeepsThePanels) {
    Boot();
    AdapterContext* ctx = Ctx();
    const ChipOps& ops = ctx->chip_ops;
    ASSERT_EQ(ops.set_refresh(ctx, kDevCrt, 75), 0u);
    ASSERT_EQ(ops.set_refresh(ctx, kDevDvi2, 60), 0u);
    ASSERT_EQ(ops.set_refresh(ctx, kDevPanel, 85), 0u);
    ASSERT_EQ(ops.set_refresh(ctx, kDevDvi, 70), 0u);
    DispSaveDeviceRefresh(ctx, kDevCrt | kDevDvi2 | kDevPanel | kDevCrt2);
    EXPECT_EQ(Registry(u"CrtRefresh"), 75u);
    EXPECT_EQ(Registry(u"DVI2CrtRefresh"), 60u);
    EXPECT_EQ(Registry(u"Crt2Refresh"), kNone) << "no rate for the second CRT";
    EXPECT_EQ(Registry(u"DVICrtRefresh"), kNone) << "not in the mask";
    EXPECT_EQ(Hw()->display.kept_refresh[3], 85u) << "the panel's rate stays in the display state";
}

TEST_F(RefreshPersistenceTest, ApplySetsTheKeptRatesOfTheMasksDevices) {
    Boot();
    AdapterContext* ctx = Ctx();
    const ChipOps& ops = ctx->chip_ops;
    WriteRegistryDword(ctx, u"CrtRefresh", 70);
    WriteRegistryDword(ctx, u"Crt2Refresh", 72);
    WriteRegistryDword(ctx, u"DVICrtRefresh", 100);
    Hw()->display.kept_refresh[3] = 60;  // the panel
    EXPECT_EQ(DispApplyDeviceRefresh(ctx, kDevCrt | kDevCrt2 | kDevPanel | kDevHdtv), 8u);
    EXPECT_EQ(ops.get_refresh(ctx, kDevCrt), 70u);
    EXPECT_EQ(ops.get_refresh(ctx, kDevCrt2), 72u);
    EXPECT_EQ(ops.get_refresh(ctx, kDevPanel), 60u);
    EXPECT_EQ(ops.get_refresh(ctx, kDevDvi), 0u) << "not in the mask";
    EXPECT_EQ(DispApplyDeviceRefresh(ctx, kDevDvi), 0u);
    EXPECT_EQ(ops.get_refresh(ctx, kDevDvi), 100u);
}

std::vector<uint32_t> g_set;
uint32_t RecordSet(AdapterContext*, uint32_t device, uint32_t) {
    g_set.push_back(device);
    return 0;
}

TEST_F(RefreshPersistenceTest, ApplyGoesDeviceByDeviceInItsOrder) {
    Boot();
    AdapterContext* ctx = Ctx();
    for (uint32_t i = 0; i < kKeptRefreshDevices; ++i) Hw()->display.kept_refresh[i] = 60;
    ctx->chip_ops.set_refresh = RecordSet;
    g_set.clear();
    DispApplyDeviceRefresh(ctx, 0x1FF);
    const std::vector<uint32_t> order = {kDevCrt, kDevDvi, kDevDvi2, kDevPanel, kDevCrt2, 0x100};
    EXPECT_EQ(g_set, order);
}

}  // namespace
