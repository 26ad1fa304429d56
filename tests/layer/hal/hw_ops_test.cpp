// The hardware-operation entry points.
#include <gtest/gtest.h>

#include "layer/hal/hw_ops.h"
#include "nivra/chip_ids.h"
#include "tools/layer_host/fake_host.h"

namespace {

// Calls the hardware entry points with arguments and adapters in various states of readiness, from
// a context with no adapter record to one that is fully initialised. The entry points check what
// they are given, pass the work to the adapter's row and turn what comes back into a status. The
// tests swap or remove the row to tell those checks apart from the work of the row itself.
class HwOps : public ::testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
};

TEST_F(HwOps, UnmarkedObjectsAreDoneWithoutASlot) {
    fake::Adapter a(4, nivra::kDevMolvarM400);  // row not initialised: no state
    // A zeroed object carries no sync marker, so poll and wait set it done themselves and don't
    // need the state this adapter lacks.
    SyncObject obj = {};
    EXPECT_EQ(CtxPollSyncObject(&a.ctx, &obj), kLayerOk);
    EXPECT_EQ(obj.done, 1u);
    obj.done = 0;
    EXPECT_EQ(CtxWaitSyncObject(&a.ctx, &obj), kLayerOk);
    EXPECT_EQ(obj.done, 1u);
    EXPECT_EQ(fake::GetStream().flushes, 0);
    EXPECT_EQ(CtxPollSyncObject(&a.ctx, nullptr), kLayerOk);
}

TEST_F(HwOps, QueryChecksTheRecordAndTheRow) {
    fake::Adapter a(4, nivra::kDevMolvarM400);
    HalQueryRecord q = {5, 0x55};
    EXPECT_EQ(CtxHalQuery(&a.ctx, nullptr), kLayerBadArgument);
    EXPECT_EQ(CtxHalQuery(nullptr, &q), kLayerBadArgument);
    EXPECT_EQ(CtxHalQuery(&a.ctx, &q), kLayerOk);
    EXPECT_EQ(q.answer, 0x55u);  // the WDDM row leaves the answer
    // A missing row is an error, while the empty row below is a valid row that leaves the answer
    // alone and returns success.
    a.record.hal = nullptr;
    EXPECT_EQ(CtxHalQuery(&a.ctx, &q), kLayerBadArgument);
    a.record.hal = AdapterHalRow(0);  // the empty row answers nothing
    EXPECT_EQ(CtxHalQuery(&a.ctx, &q), kLayerOk);
    EXPECT_EQ(q.answer, 0x55u);
    a.record.hal = AdapterHalRow(4);
    EXPECT_EQ(CtxHalQuery(&a.ctx, &q), kLayerOk);
    EXPECT_EQ(q.answer, 1u);
}

TEST_F(HwOps, CheckObjectReportsAZeroDoneWord) {
    fake::Adapter a(4, nivra::kDevMolvarM400);
    HalObjectRecord obj = {};
    // The status comes from the done word after the row has run: left at 0 it is reported as
    // kLayerOutOfMemory, and the preset 1 below counts as success.
    EXPECT_EQ(CtxHalCheckObject(&a.ctx, &obj), kLayerOutOfMemory);
    obj.done = 1;
    EXPECT_EQ(CtxHalCheckObject(&a.ctx, &obj), kLayerOk);
}

TEST_F(HwOps, MissingSyncPacketSlotsAreUnsupported) {
    fake::Adapter a(4, nivra::kDevMolvarM400);
    ASSERT_EQ(HalInitAdapter(&a.ctx, &a.record), kLayerOk);
    SyncObject obj = {};
    EXPECT_EQ(CtxEmitSyncPacket(&a.ctx, &obj, 1), kLayerBadArgument);
    EXPECT_EQ(CtxPollSyncPacket(&a.ctx, &obj, 0), kLayerBadArgument);
    EXPECT_EQ(CtxResetSyncPacket(&a.ctx, &obj, 0), kLayerBadArgument);
    HalReleaseAdapter(&a.ctx, &a.record);
}

TEST_F(HwOps, EntriesWithoutAnAdapterRecordDoNothing) {
    LayerContext ctx = {};
    SyncObject* obj = nullptr;
    EXPECT_EQ(CtxCreateSyncObject(&ctx, &obj), kLayerBadArgument);
    EXPECT_EQ(CtxHalQueryMemory(&ctx, kHalMemoryReserved), kLayerBadArgument);
    // Notification differs from its neighbours: with no adapter record it reports success.
    EXPECT_EQ(CtxHalNotify(&ctx, 7), kLayerOk);
    EXPECT_EQ(CtxHalKickOwner(&ctx, 0, 0), kLayerBadArgument);
}

TEST_F(HwOps, KickOwnerMarksWord19AndRangeRequestsGoThroughTheRow) {
    fake::Adapter a(4, nivra::kDevMolvarM400);
    EXPECT_EQ(CtxHalKickOwner(&a.ctx, 1, 2), kLayerOk);
    EXPECT_EQ(a.info->word19, 1u);
    HalRangeRequest r = {};
    // A stale index is planted to show that a successful request resets it to 0.
    r.reg_index = 9;
    EXPECT_EQ(CtxHalAllocSurfaceMemory(&a.ctx, &r), kLayerOk);
    EXPECT_EQ(r.reg_index, 0u);
    EXPECT_EQ(CtxClearRange(&r), kLayerOk);
    EXPECT_EQ(r.format, 0xFFFFFFFFu);  // +16
    EXPECT_EQ(r.tiled, 0xFFFFFFFFu);   // +20
}

}  // namespace
