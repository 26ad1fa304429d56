// The direct rows (generations 3-5) and the dispatch row.
#include <gtest/gtest.h>

#include "layer/hal/hw_ops.h"
#include "nivra/chip_ids.h"
#include "platform/base/alloc.h"
#include "tools/layer_host/fake_host.h"

namespace {

class DirectRows : public ::testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
};

TEST_F(DirectRows, RowChoice) {
    EXPECT_EQ(AdapterHalSelect(1, 3, 3), AdapterHalRow(7));
    EXPECT_EQ(AdapterHalSelect(0, 4, 6), AdapterHalRow(4));
    EXPECT_EQ(AdapterHalSelect(0, 0, 2), AdapterHalRow(2));
    EXPECT_EQ(AdapterHalRow(2)->InitAdapter, nullptr);
    EXPECT_EQ(AdapterHalRow(8), nullptr);
}

TEST_F(DirectRows, Generation3LimitsByChip) {
    struct Case { ULONG device; ULONG flag_b; } cases[] = {
        {nivra::kDevKetrinK100, 0x90F}, {nivra::kDevKetrinK200, 0x97F}, {nivra::kDevKetrinK400, 0x808},
    };
    for (const Case& c : cases) {
        fake::Reset();
        fake::Adapter a(3, c.device, 3, 3);
        a.limits[kLimitsFlagA] = 0x40;
        ASSERT_EQ(a.record.hal->InitAdapter(&a.ctx, &a.record), kLayerOk);
        EXPECT_EQ(a.limits[0], 2u);
        EXPECT_EQ(a.limits[3], 1u);
        EXPECT_EQ(a.limits[17], 1u);
        EXPECT_EQ(a.limits[kLimitsFlagA], 1u);
        EXPECT_EQ(a.limits[kLimitsFlagB], c.flag_b);
        a.record.hal->ReleaseAdapter(&a.ctx, &a.record);
        EXPECT_EQ(plat::TrackedLiveCount(), 0u);
    }
}

TEST_F(DirectRows, QueryByGeneration) {
    struct Case { ULONG row, code, before, answer; } cases[] = {
        {3, 3, 9, 0}, {4, 5, 9, 1}, {5, 0, 9, 9}, {4, 0, 9, 0}, {3, 1, 9, 1}, {4, 42, 9, 9}, {7, 5, 9, 9},
    };
    for (const Case& c : cases) {
        fake::Adapter a(4, nivra::kDevMolvarM400, 4, c.row);
        HalQueryRecord q = {c.code, c.before};
        EXPECT_EQ(CtxCallHalNotify(&a.ctx, &q), kLayerOk);
        EXPECT_EQ(q.answer, c.answer) << "row " << c.row << " code " << c.code;
    }
}

TEST_F(DirectRows, Generation5SyncIndexesByContextKind) {
    fake::Adapter a(12, nivra::kDevBrenixEvolution, 5, 5);
    ASSERT_EQ(a.record.hal->InitAdapter(&a.ctx, &a.record), kLayerOk);
    a.record.hal->SetupCaps(&a.ctx);
    SyncObject* low = nullptr;
    SyncObject* high = nullptr;
    a.ctx.kind = 8;
    ASSERT_EQ(CtxCreateSyncObject(&a.ctx, &low), kLayerOk);
    a.ctx.kind = 4;
    ASSERT_EQ(CtxCreateSyncObject(&a.ctx, &high), kLayerOk);
    EXPECT_EQ(low->index, 0u);
    EXPECT_EQ(high->index, 512u);
    EXPECT_EQ(high->ref_count, 1u);
    CtxDestroySyncObject(&a.ctx, high);
    SyncObject* again = nullptr;
    ASSERT_EQ(CtxCreateSyncObject(&a.ctx, &again), kLayerOk);
    EXPECT_EQ(again, high);
    a.record.hal->ReleaseAdapter(&a.ctx, &a.record);
    EXPECT_EQ(plat::TrackedLiveCount(), 0u);
}

TEST_F(DirectRows, Generation4RangeRegisters) {
    fake::Adapter a(4, nivra::kDevMolvarM400, 4, 4);
    ASSERT_EQ(a.record.hal->InitAdapter(&a.ctx, &a.record), kLayerOk);
    a.record.hal->SetupCaps(&a.ctx);
    HalRangeRequest r1 = {0x1000, 256, 64, 64};
    HalRangeRequest r2 = r1;
    ASSERT_EQ(CtxHalAllocSurfaceMemory(&a.ctx, &r1), kLayerOk);
    ASSERT_EQ(CtxHalAllocSurfaceMemory(&a.ctx, &r2), kLayerOk);
    EXPECT_EQ(r1.reg_index, r2.reg_index);
    EXPECT_EQ(r1.marker, kRangeHeldMarker);
    EXPECT_EQ(a.record.hal_state->range_refs[r1.reg_index], 2u);
    HalRangeRequest others[16];
    ULONG taken = 0;
    for (ULONG i = 0; i < 16; ++i) {
        others[i] = {0x2000 + i * 0x1000, 256, 64, 64};
        if (CtxHalAllocSurfaceMemory(&a.ctx, &others[i]) == kLayerOk) ++taken;
    }
    EXPECT_EQ(taken, 15u);  // one register was already held
    CtxHalSurfaceMemOp(&a.ctx, &r1);
    CtxHalSurfaceMemOp(&a.ctx, &r2);
    EXPECT_EQ(a.record.hal_state->range_in_use[r1.reg_index], 0u);
    HalRangeRequest bad = {};
    bad.reg_index = 40;
    EXPECT_EQ(CtxHalCall11(&a.ctx, &bad, 0), kLayerNoAdapterRecord);
    a.record.hal->ReleaseAdapter(&a.ctx, &a.record);
    EXPECT_EQ(plat::TrackedLiveCount(), 0u);
}

TEST_F(DirectRows, DispatchRowForwardsToTheGeneration) {
    fake::Adapter a(6, nivra::kDevBrenixHD, 4, kAdapterHalDispatchRow);
    ASSERT_EQ(a.record.hal->InitAdapter(&a.ctx, &a.record), kLayerOk);
    EXPECT_EQ(a.record.hal_state->impl_row, AdapterHalRow(4));
    HalQueryRecord q = {5, 0};
    EXPECT_EQ(CtxCallHalNotify(&a.ctx, &q), kLayerOk);
    EXPECT_EQ(q.answer, 1u);
    SyncObject* obj = reinterpret_cast<SyncObject*>(1);
    EXPECT_EQ(CtxCreateSyncObject(&a.ctx, &obj), kLayerOk);  // no host hook: nothing created
    EXPECT_EQ(obj, nullptr);
    a.record.hal->ReleaseAdapter(&a.ctx, &a.record);
    EXPECT_EQ(plat::TrackedLiveCount(), 0u);
    EXPECT_EQ(a.record.hal, AdapterHalRow(kAdapterHalDispatchRow));
}

}  // namespace
