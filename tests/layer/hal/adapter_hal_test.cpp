// The WDDM adapter row: initialisation per chip kind, capability set-up,
// release, and sync objects on the shared fence page.
#include <gtest/gtest.h>

#include <cstring>

#include "layer/hal/adapter_hal.h"
#include "layer/hal/hw_ops.h"
#include "nivra/chip_ids.h"
#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "tools/layer_host/fake_host.h"

namespace {

class WddmRow : public ::testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
};

struct InitCase {
    const char* name;
    ULONG kind;
    ULONG device_id;
    bool feature_block;
    ULONG config;
    ULONG count;
    ULONG flag_a;
    ULONG flag_b;
    bool packets;
};

TEST_F(WddmRow, InitAdapterPerKind) {
    const InitCase cases[] = {
        {"ketrin", 3, nivra::kDevKetrinK100, true, 0, 0, 0x41, 0, false},
        {"m400", 4, nivra::kDevMolvarM400, true, 0x00200010, 2, 0x30043, 0xBF, false},
        {"brenix-hp", 5, nivra::kDevBrenixHP, true, 0x71310022, 1, 0x43, 0x2FF, true},
        {"brenix-hd-low", 6, nivra::kDevBrenixHD, true, 0x30200020, 2, 0x30043, 0x20BF, true},
        {"brenix-hd-high", 6, nivra::kDevBrenixHD2, true, 0x30200020, 2, 0x30043, 0xBF, true},
        {"brenix-hc", 7, nivra::kDevBrenixHC, true, 0x10200020, 2, 0x10043, 0xBF, true},
        {"evolution", 12, nivra::kDevBrenixEvolution, false, 0, 0, 0, 0, false},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        fake::Adapter a(c.kind, c.device_id);
        ASSERT_EQ(HalInitAdapter(&a.ctx, &a.record), kLayerOk);
        HalAdapterState* s = a.record.hal_state;
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->feature_block != nullptr, c.feature_block);
        if (c.feature_block) {
            EXPECT_EQ(*HalFeatureWord(s), 0u);
            EXPECT_EQ(*HalFeatureConfig(s), c.config);
            EXPECT_EQ(*HalFeatureCount(s), c.count);
        }
        EXPECT_EQ(a.limits[kLimitsFlagA], c.flag_a);
        EXPECT_EQ(a.limits[kLimitsFlagB], c.flag_b);
        EXPECT_EQ(a.limits[17], 16u);
        EXPECT_EQ(a.limits[18], 0x20000u);
        EXPECT_EQ(a.limits[19], 0x20000u);
        EXPECT_EQ(a.record.hal->EmitSyncPacket != nullptr, c.packets);
        EXPECT_EQ(a.record.hal->PollSyncPacket != nullptr, c.packets);
        EXPECT_EQ(a.record.hal->ResetSyncPacket != nullptr, c.packets);
        // The table row itself never changes.
        EXPECT_EQ(AdapterHalRow(kAdapterHalWddmRow)->EmitSyncPacket, nullptr);
        ASSERT_NE(a.record.fence_table, nullptr);
        EXPECT_EQ(a.table()[1023].marker, kSyncMarker);
        EXPECT_EQ(a.table()[1023].index, 1023u);
        HalReleaseAdapter(&a.ctx, &a.record);
        EXPECT_EQ(plat::TrackedLiveCount(), 0u);
        EXPECT_EQ(a.record.hal, AdapterHalRow(kAdapterHalWddmRow));
        EXPECT_EQ(a.record.fence_table, nullptr);
    }
}

TEST_F(WddmRow, FeatureWordAndLimitsFollowOptions) {
    struct Case {
        ULONG vq, cmodel, fpga, hwvb, vs, tnl;
        ULONG feature, config;
        ULONG w3, w5, w21;
    } cases[] = {
        {1, 0, 0, 0, 0, 0, 1, 0x00200010, 1, 0, 2048},
        {1, 1, 0, 0, 0, 0, 0, 0x00200010, 1, 0, 2048},
        {1, 1, 1, 0, 0, 0, 1, 0x00200010, 1, 0, 2048},
        {0, 0, 0, 1, 1, 1, 0, 0x00200110, 4, 256, 2048},
    };
    for (const Case& c : cases) {
        fake::Reset();
        fake::Adapter a(4, nivra::kDevMolvarM400);
        a.opts().TalvexVQEnable = c.vq;
        a.opts().TalvexCModelType = c.cmodel;
        a.opts().NivraDW_ENABLEQ9FPGA = c.fpga;
        a.opts().TalvexEnableHWVB = c.hwvb;
        a.opts().TalvexEnableVS = c.vs;
        a.opts().TalvexEnableTnL = c.tnl;
        ASSERT_EQ(HalInitAdapter(&a.ctx, &a.record), kLayerOk);
        EXPECT_EQ(*HalFeatureWord(a.record.hal_state), c.feature);
        EXPECT_EQ(*HalFeatureConfig(a.record.hal_state), c.config);
        EXPECT_EQ(a.limits[3], c.w3);
        EXPECT_EQ(a.limits[5], c.w5);
        EXPECT_EQ(a.limits[21], c.w21);
        HalReleaseAdapter(&a.ctx, &a.record);
    }
}

TEST_F(WddmRow, InitFailureFreesWhatItTook) {
    for (uint32_t nth = 1; nth <= 4; ++nth) {
        SCOPED_TRACE(nth);
        fake::Reset();
        fake::Adapter a(6, nivra::kDevBrenixHD);
        plat::FaultArm("alloc", nth);
        EXPECT_EQ(HalInitAdapter(&a.ctx, &a.record), kLayerOutOfMemory);
        EXPECT_EQ(plat::TrackedLiveCount(), 0u);
        EXPECT_EQ(a.record.hal_state, nullptr);
        EXPECT_EQ(a.record.fence_table, nullptr);
        EXPECT_EQ(a.record.hal, AdapterHalRow(kAdapterHalWddmRow));
    }
}

TEST_F(WddmRow, SetupCapsStoresMipLevelsAndDescriptor) {
    fake::Adapter a(4, nivra::kDevMolvarM400);
    ASSERT_EQ(HalInitAdapter(&a.ctx, &a.record), kLayerOk);
    a.info->adapter_info.revision_word = 0x1207;
    EXPECT_EQ(HalSetupCaps(&a.ctx), 12u);
    HwHalWords* hw = HwHal(a.info.get());
    EXPECT_EQ(hw->mip_levels, 12u);
    EXPECT_EQ(hw->revision, 7u);
    EXPECT_EQ(hw->memory_type, 2u);
    EXPECT_EQ(hw->aperture_size, 0x40000000u);
    const CapsDescriptor* d = CtxCapsDescriptor(&a.ctx);
    EXPECT_EQ(d->entry[0].limits, a.record.hal_state->caps4.limits);
    EXPECT_EQ(d->entry[3].counts, a.record.hal_state->caps4.counts);
    EXPECT_EQ(d->entry[0].center_x, -0.5f);
    HalReleaseAdapter(&a.ctx, &a.record);
}

// ---- sync objects ----

class SyncObjects : public WddmRow {
protected:
    void SetUp() override {
        WddmRow::SetUp();
        a = std::make_unique<fake::Adapter>(6, nivra::kDevBrenixHD);
        ASSERT_EQ(HalInitAdapter(&a->ctx, &a->record), kLayerOk);
    }
    void TearDown() override { HalReleaseAdapter(&a->ctx, &a->record); }
    std::unique_ptr<fake::Adapter> a;
};

TEST_F(SyncObjects, CreateMapsThePageOnceAndTakesSlots) {
    SyncObject* first = nullptr;
    SyncObject* second = nullptr;
    fake::GetHost().page[2] = 77;
    ASSERT_EQ(CtxCreateSyncObject(&a->ctx, &first), kLayerOk);
    ASSERT_EQ(CtxCreateSyncObject(&a->ctx, &second), kLayerOk);
    EXPECT_EQ(fake::GetHost().map_calls, 1);
    EXPECT_EQ(fake::GetHost().alloc_calls, 2);
    EXPECT_EQ(first, &a->table()[2]);
    EXPECT_EQ(second, &a->table()[3]);
    EXPECT_EQ(fake::GetHost().page[2], 0u);
    EXPECT_EQ(a->ctx.fence_page, fake::GetHost().page);
    EXPECT_EQ(a->record.hal_state->fence_slots->gpu, fake::GetHost().page_phys);
}

TEST_F(SyncObjects, CreateFailures) {
    struct Case {
        const char* name;
        ULONG_PTR device;
        int32_t map_status;
        bool map_null;
        int32_t alloc_status;
        LayerStatus expected;
        int slot_escapes;
    } cases[] = {
        {"no runtime device", 0, 0, false, 0, kLayerNoAdapterRecord, 0},
        {"map refused", 1, -1, false, 0, kLayerOutOfMemory, 0},
        {"map gives no page", 1, 0, true, 0, kLayerOutOfMemory, 0},
        {"no free slot", 1, 0, false, -1, kLayerOutOfMemory, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::GetHost().map_calls = fake::GetHost().alloc_calls = 0;
        fake::GetHost().map_status = c.map_status;
        fake::GetHost().map_null = c.map_null;
        fake::GetHost().alloc_status = c.alloc_status;
        a->ctx.runtime_device = c.device;
        a->ctx.fence_page = nullptr;
        SyncObject* obj = nullptr;
        EXPECT_EQ(CtxCreateSyncObject(&a->ctx, &obj), c.expected);
        EXPECT_EQ(obj, nullptr);
        EXPECT_EQ(fake::GetHost().alloc_calls, c.slot_escapes);
        if (c.alloc_status == 0) {
            EXPECT_EQ(a->ctx.fence_page, nullptr);
        }
    }
}

TEST_F(SyncObjects, DestroyReleasesTheSlot) {
    SyncObject* obj = nullptr;
    ASSERT_EQ(CtxCreateSyncObject(&a->ctx, &obj), kLayerOk);
    obj->fence_value = 9;
    obj->observed = 9;
    CtxDestroySyncObject(&a->ctx, obj);
    ASSERT_EQ(fake::GetHost().released.size(), 1u);
    EXPECT_EQ(fake::GetHost().released[0], 2u);
    EXPECT_EQ(obj->fence_value, 0u);
    EXPECT_EQ(obj->observed, 0u);
    SyncObject* again = nullptr;
    ASSERT_EQ(CtxCreateSyncObject(&a->ctx, &again), kLayerOk);
    EXPECT_EQ(again, obj);
}

// Checks one fence packet at `w` (16-byte aligned): the fence write of
// value v to address a, then 17 padding groups. Returns the words consumed.
size_t CheckSignalPacket(const std::vector<ULONG>& w, size_t at, ULONG a, ULONG v) {
    EXPECT_EQ(at % 4, 0u);
    const ULONG head[] = {0xFE020420, 0x0000041C, 0x00110000, 0xCC000000, 0xCC00000F,
                          (a & 0xFFFFFF) | 0x01000000, (v & 0xFFFFFF) | 0x02000000,
                          0x03150000 | ((v >> 24) << 8) | (a >> 24)};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(w.at(at + i), head[i]) << "word " << i;
    size_t p = at + 8;
    for (int g = 0; g < 17; ++g) {
        while (p % 4) EXPECT_EQ(w.at(p++), 0xCC000000u);
        const ULONG pad[] = {0xFE020420, 0x0000041C, 0x00300000, 0xCC000000, 0xCC0CCCCC};
        for (ULONG x : pad) EXPECT_EQ(w.at(p++), x);
    }
    return p - at;
}

TEST_F(SyncObjects, SignalWritesTheFencePacket) {
    SyncObject* obj = nullptr;
    ASSERT_EQ(CtxCreateSyncObject(&a->ctx, &obj), kLayerOk);
    obj->fence_value = 0x01FFFFFF;
    fake::ResetStream(1);  // start off a 16-byte boundary
    CtxSignalSyncObject(&a->ctx, obj);
    const std::vector<ULONG> w = fake::GetStream().Words();
    const ULONG addr = fake::GetHost().page_phys + 4 * obj->index;
    ASSERT_GE(w.size(), 4u);
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(w[i], 0xCC000000u);
    const size_t n = CheckSignalPacket(w, 4, addr, 0x02000000);
    ASSERT_EQ(fake::GetStream().commits.size(), 1u);
    EXPECT_EQ(fake::GetStream().commits[0], 3 + n);
    EXPECT_EQ(obj->fence_value, 0x02000000u);
    EXPECT_EQ(obj->signalled, 0x02000000u);
    EXPECT_EQ(std::memcmp(&a->table()[0], obj, sizeof(SyncObject)), 0);
}

TEST_F(SyncObjects, SignalTwiceAdvancesByOne) {
    SyncObject* obj = nullptr;
    ASSERT_EQ(CtxCreateSyncObject(&a->ctx, &obj), kLayerOk);
    CtxSignalSyncObject(&a->ctx, obj);
    CtxSignalSyncObject(&a->ctx, obj);
    EXPECT_EQ(obj->fence_value, 2u);
    EXPECT_EQ(a->table()[0].fence_value, 2u);
    EXPECT_EQ(fake::GetStream().commits.size(), 2u);
}

TEST_F(SyncObjects, SignalWithoutSpaceKeepsTheFenceValue) {
    SyncObject* obj = nullptr;
    ASSERT_EQ(CtxCreateSyncObject(&a->ctx, &obj), kLayerOk);
    obj->fence_value = 4;
    fake::GetStream().fail = true;
    CtxSignalSyncObject(&a->ctx, obj);
    EXPECT_EQ(obj->fence_value, 4u);
    EXPECT_EQ(obj->signalled, 0u);
    ASSERT_EQ(fake::GetStream().commits.size(), 1u);
    EXPECT_EQ(fake::GetStream().commits[0], 0u);
    EXPECT_EQ(fake::GetStream().used, 0u);
}

TEST_F(SyncObjects, PollComparesTheFenceWord) {
    struct Case { ULONG word, value, done; } cases[] = {
        {5, 5, 1}, {4, 5, 0}, {6, 5, 0}, {0xFFFF, 0, 1}, {0xFFFF, 5, 0}, {0xFFFF, 0xFFFF, 1}, {0x10000, 0x10000, 1},
    };
    SyncObject* obj = nullptr;
    ASSERT_EQ(CtxCreateSyncObject(&a->ctx, &obj), kLayerOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.word << " vs " << c.value);
        fake::GetHost().page[obj->index] = c.word;
        obj->fence_value = c.value;
        obj->done = 7;
        CtxPollSyncObject(&a->ctx, obj);
        EXPECT_EQ(obj->done, c.done);
        EXPECT_EQ(obj->observed, c.word);
    }
}

TEST_F(SyncObjects, PollShortcutsByOption) {
    SyncObject* obj = nullptr;
    ASSERT_EQ(CtxCreateSyncObject(&a->ctx, &obj), kLayerOk);
    obj->fence_value = 3;
    struct Case { ULONG cmodel, hwnull, kind, done, flushes; } cases[] = {
        {1, 0, 4, 1, 1}, {0, 1, 4, 1, 0}, {0, 1, 8, 1, 0}, {0, 1, 2, 0, 0}, {0, 0, 4, 0, 0},
    };
    for (const Case& c : cases) {
        fake::ResetStream();
        a->opts().TalvexCModelType = c.cmodel;
        a->opts().TalvexHWNull = c.hwnull;
        a->ctx.kind = c.kind;
        obj->done = 0;
        HalPollSyncObject(&a->ctx, obj);
        EXPECT_EQ(obj->done, c.done);
        EXPECT_EQ(fake::GetStream().flushes, static_cast<int>(c.flushes));
    }
}

TEST_F(SyncObjects, SyncPacketPollStaysPendingWhileUnwritten) {
    SyncObject* obj = nullptr;
    ASSERT_EQ(CtxCreateSyncObject(&a->ctx, &obj), kLayerOk);
    CtxHalCall21(&a->ctx, obj, 0);  // reset: fence word 0xFFFFFFFF
    EXPECT_EQ(fake::GetHost().page[obj->index], 0xFFFFFFFFu);
    obj->observed = 5;
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(CtxEmitSyncPacket2(&a->ctx, obj, 0), kLayerOk);
        ASSERT_EQ(obj->done, 0u) << "poll " << i;
    }
    EXPECT_EQ(obj->observed, 5u);
    fake::GetHost().page[obj->index] = 0x1234;
    CtxEmitSyncPacket2(&a->ctx, obj, 0);
    EXPECT_EQ(obj->done, 1u);
    EXPECT_EQ(obj->observed, 0x1234u);

    // A nonzero flag changes nothing; an unmarked object is done with 0.
    obj->done = 0;
    CtxEmitSyncPacket2(&a->ctx, obj, 1);
    EXPECT_EQ(obj->done, 0u);
    SyncObject loose = {};
    loose.observed = 9;
    CtxEmitSyncPacket2(&a->ctx, &loose, 0);
    EXPECT_EQ(loose.done, 1u);
    EXPECT_EQ(loose.observed, 0u);
}

TEST_F(SyncObjects, EmitSyncPacketModeOne) {
    fake::ResetStream(2);
    ASSERT_EQ(CtxEmitSyncPacket(&a->ctx, nullptr, 1), kLayerOk);
    const std::vector<ULONG> w = fake::GetStream().Words();
    const ULONG expect[] = {0xCC000000, 0xCC000000, 0xFE020440, 0x0000043C, 0x00010000,
                            0xCC000000, 0x1C000000, 0x1D000000, 0xCCCCCCCC, 0xCCCCCCCC};
    ASSERT_EQ(w.size(), 2u + 10u);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(w[2 + i], expect[i]);
}

TEST_F(SyncObjects, WaitEndsWhenTheFenceIsReachedOrTimesOut) {
    SyncObject* obj = nullptr;
    ASSERT_EQ(CtxCreateSyncObject(&a->ctx, &obj), kLayerOk);
    obj->fence_value = 1;
    fake::GetHost().page[obj->index] = 1;
    EXPECT_EQ(CtxWaitSyncObject(&a->ctx, obj), kLayerOk);
    EXPECT_EQ(obj->done, 1u);
    EXPECT_EQ(fake::GetStream().flushes, 1);

    obj->fence_value = 2;  // never reached
    EXPECT_EQ(CtxWaitSyncObject(&a->ctx, obj), kLayerTimeout);
    EXPECT_EQ(obj->done, 0u);
}

}  // namespace
