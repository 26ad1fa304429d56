// The WDDM adapter row: initialisation per chip kind, capability set-up,
// release, and sync objects on the shared fence page.
#include <gtest/gtest.h>

#include <cstring>

#include "layer/hal/adapter_hal.h"
#include "layer/hal/hw_ops.h"
#include "layer/memory/sysmem_pool.h"
#include "nivra/chip_ids.h"
#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "nivra/command_words.h"
#include "tools/decoder/command_decoder.h"
#include "tools/layer_host/fake_host.h"

namespace {

using nivra_test::PacketKind;
using nivra_test::RegWrite;

// SetUp runs once per test, not once per table row, so the tests below that build an adapter for
// each row call fake::Reset themselves at the top of the loop.
class WddmRow : public ::testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
};

// One row per adapter: the inputs are kind and device_id, the rest is what HalInitAdapter must
// leave behind. config and count are compared only when feature_block is true, so the zeros in the
// evolution row are placeholders, while the zeros in the ketrin row are real expectations. packets
// tells whether the emit, poll and reset entries must be the real sync packet routines.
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
    // Kind alone does not settle the result. The two kind 6 rows differ only in device_id, and
    // their flag_b values 0x20BF and 0xBF differ by the single bit 0x2000. A new device id of a
    // known kind may therefore need a row of its own.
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
        // The live allocation count is compared with zero at the end of each pass, so each row has
        // to start from a clean host.
        fake::Reset();
        fake::Adapter a(c.kind, c.device_id);
        ASSERT_EQ(HalInitAdapter(&a.ctx, &a.record), kLayerOk);
        HalAdapterState* s = a.record.hal_state;
        ASSERT_NE(s, nullptr);
        // A missing feature block is a valid outcome, seen for kind 12, so code that reads the
        // feature words must check the pointer first, as the guard below does.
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
        // With packets expected, the record's hal must hold the real routines while the shared
        // row, checked next, still holds the absent one. The record therefore cannot point at the
        // shared row in those cases: writing the routines into the row itself would change it for
        // other adapters too.
        EXPECT_EQ(a.record.hal->EmitSyncPacket == HalEmitSyncPacket, c.packets);
        EXPECT_EQ(a.record.hal->PollSyncPacket == HalPollSyncPacket, c.packets);
        EXPECT_EQ(a.record.hal->ResetSyncPacket == HalResetSyncPacket, c.packets);
        // The table row itself never changes.
        EXPECT_EQ(AdapterHalRow(kAdapterHalWddmRow)->EmitSyncPacket, HalEmitSyncPacketAbsent);
        ASSERT_NE(a.record.fence_table, nullptr);
        // A high entry is inspected, not the first, so a marking loop that stopped early would
        // show. Each entry carries its own position, which later lets a SyncObject find its fence
        // word through index.
        EXPECT_EQ(a.table()[1023].marker, kSyncMarker);
        EXPECT_EQ(a.table()[1023].index, 1023u);
        // Release has to undo everything init did: no tracked allocation stays alive, and hal
        // points at the shared row again instead of at anything set up for this adapter.
        HalReleaseAdapter(&a.ctx, &a.record);
        EXPECT_EQ(plat::TrackedLiveCount(), 0u);
        EXPECT_EQ(a.record.hal, AdapterHalRow(kAdapterHalWddmRow));
        EXPECT_EQ(a.record.fence_table, nullptr);
    }
}

// The feature word is 1 only with TalvexVQEnable on and either the C model off or the FPGA option
// on: (1,1,0) gives 0 and (1,1,1) gives 1. The last row switches three options together, which
// adds bit 0x100 to the config word, raises limit 3 from 1 to 4 and limit 5 from 0 to 256, and
// leaves limit 21 at 2048.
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
        // The options are set before HalInitAdapter because the words checked below are read
        // straight after it, with no later call that could pick up a change.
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
    // Each pass makes a different allocation fail, from the first to the fourth, and every pass
    // must report out of memory. Init for this adapter thus makes at least four allocations, and
    // each failure point has to unwind the ones before it.
    for (uint32_t nth = 1; nth <= 4; ++nth) {
        SCOPED_TRACE(nth);
        fake::Reset();
        fake::Adapter a(6, nivra::kDevBrenixHD);
        // Armed only after the fake adapter is built, so that the count is meant for the
        // allocations of HalInitAdapter.
        plat::FaultArm("alloc", nth);
        EXPECT_EQ(HalInitAdapter(&a.ctx, &a.record), kLayerOutOfMemory);
        EXPECT_EQ(plat::TrackedLiveCount(), 0u);
        // After a failure the record must look as it did before init: null pointers and the shared
        // row, so nothing can follow a pointer to freed memory.
        EXPECT_EQ(a.record.hal_state, nullptr);
        EXPECT_EQ(a.record.fence_table, nullptr);
        EXPECT_EQ(a.record.hal, AdapterHalRow(kAdapterHalWddmRow));
    }
}

TEST_F(WddmRow, SetupCapsStoresMipLevelsAndDescriptor) {
    fake::Adapter a(4, nivra::kDevMolvarM400);
    ASSERT_EQ(HalInitAdapter(&a.ctx, &a.record), kLayerOk);
    // Written after init, so the revision can only come from HalSetupCaps reading it now. Only the
    // low part is kept: 0x1207 is stored as 7.
    a.info->adapter_info.revision_word = 0x1207;
    // The level count is both returned and stored in mip_levels, and the two must agree.
    EXPECT_EQ(HalSetupCaps(&a.ctx), 12u);
    HwHalWords* hw = HwHal(a.info.get());
    EXPECT_EQ(hw->mip_levels, 12u);
    EXPECT_EQ(hw->revision, 7u);
    EXPECT_EQ(hw->memory_type, 2u);
    EXPECT_EQ(hw->aperture_size, 0x40000000u);
    const CapsDescriptor* d = CtxCapsDescriptor(&a.ctx);
    // For this kind 4 adapter the descriptor entries must carry the values of caps4 in the
    // adapter's state, so HalInitAdapter has to run before HalSetupCaps.
    EXPECT_EQ(d->entry[0].limits, a.record.hal_state->caps4.limits);
    EXPECT_EQ(d->entry[3].counts, a.record.hal_state->caps4.counts);
    EXPECT_EQ(d->entry[0].center_x, -0.5f);
    HalReleaseAdapter(&a.ctx, &a.record);
}

// ---- sync objects ----

class SyncObjects : public WddmRow {
protected:
    // The base SetUp comes first because it resets the fake host the adapter is then built on.
    // Kind 6 is used since it is one of the kinds that get the real sync packet routines, which
    // several tests below call.
    void SetUp() override {
        WddmRow::SetUp();
        a = std::make_unique<fake::Adapter>(6, nivra::kDevBrenixHD);
        ASSERT_EQ(HalInitAdapter(&a->ctx, &a->record), kLayerOk);
    }
    // Runs after every test, so a test that releases the adapter itself must initialise it again
    // before it ends.
    void TearDown() override { HalReleaseAdapter(&a->ctx, &a->record); }
    // Held by pointer so that it is built inside SetUp, after the host reset, and not together
    // with the fixture object.
    std::unique_ptr<fake::Adapter> a;
};

TEST_F(SyncObjects, CreateMapsThePageOnceAndTakesSlots) {
    SyncObject* first = nullptr;
    SyncObject* second = nullptr;
    // A stale value in the word of the first slot to be handed out; it must read 0 after creation,
    // or a new object could seem to have been signalled already.
    fake::GetHost().page[2] = 77;
    ASSERT_EQ(CtxCreateSyncObject(&a->ctx, &first), kLayerOk);
    ASSERT_EQ(CtxCreateSyncObject(&a->ctx, &second), kLayerOk);
    // Two objects cost two slot requests but one mapping, because the page is kept in the context
    // after the first creation. The slot number is also the table index: slot 2 gives entry 2.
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
        ULONG forced_slot;
        LayerStatus expected;
        // The number of slot requests the host should see. It shows how far creation got: a
        // missing device or a failed mapping must stop it before a slot is asked for, giving 0,
        // while the last three rows fail on the slot itself, giving 1.
        int slot_escapes;
    } cases[] = {
        {"no runtime device", 0, 0, false, 0, 0, kLayerNoAdapterRecord, 0},
        {"map refused", 1, -1, false, 0, 0, kLayerOutOfMemory, 0},
        {"map gives no page", 1, 0, true, 0, 0, kLayerOutOfMemory, 0},
        {"no free slot", 1, 0, false, -1, 0, kLayerOutOfMemory, 1},
        {"a slot the kernel keeps", 1, 0, false, 0, 1, kLayerOutOfMemory, 1},
        {"a slot past the page", 1, 0, false, 0, kSyncObjects, kLayerOutOfMemory, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One adapter serves all rows, so the counters and every fake setting are written anew for
        // each row and nothing carries over from the one before.
        fake::GetHost().map_calls = fake::GetHost().alloc_calls = 0;
        fake::GetHost().map_status = c.map_status;
        fake::GetHost().map_null = c.map_null;
        fake::GetHost().alloc_status = c.alloc_status;
        fake::GetHost().forced_slot = c.forced_slot;
        a->ctx.runtime_device = c.device;
        // Forces this row to map the page again. Without it, a page mapped by an earlier row would
        // be reused and the mapping step skipped.
        a->ctx.fence_page = nullptr;
        SyncObject* obj = nullptr;
        EXPECT_EQ(CtxCreateSyncObject(&a->ctx, &obj), c.expected);
        EXPECT_EQ(obj, nullptr);
        EXPECT_EQ(fake::GetHost().alloc_calls, c.slot_escapes);
        // Only the rows that fail before the slot request must leave the page unmapped. The others
        // map it successfully first, so its pointer is not checked there.
        if (c.alloc_status == 0 && c.forced_slot == 0) {
            EXPECT_EQ(a->ctx.fence_page, nullptr);
        }
    }
}

TEST_F(SyncObjects, DestroyReleasesTheSlot) {
    SyncObject* obj = nullptr;
    ASSERT_EQ(CtxCreateSyncObject(&a->ctx, &obj), kLayerOk);
    obj->fence_value = 9;
    obj->observed = 9;
    // Destroy does not count down: with two references it still goes straight to 0 and gives the
    // slot back.
    obj->ref_count = 2;
    CtxDestroySyncObject(&a->ctx, obj);
    EXPECT_EQ(obj->ref_count, 0u);
    ASSERT_EQ(fake::GetHost().released.size(), 1u);
    EXPECT_EQ(fake::GetHost().released[0], 2u);
    EXPECT_EQ(obj->fence_value, 0u);
    EXPECT_EQ(obj->observed, 0u);
    SyncObject* again = nullptr;
    ASSERT_EQ(CtxCreateSyncObject(&a->ctx, &again), kLayerOk);
    // The released slot is handed out again, so the same table entry comes back. This is why
    // destroy clears fence_value and observed: the next owner would otherwise inherit them.
    EXPECT_EQ(again, obj);
}

// Checks the fence packet in `w` (from a 16-byte boundary): the fence write of value v to address a
// (after the work before it, into memory), then 17 end blocks, each packet
// on a 16-byte boundary.
void CheckSignalPacket(const std::vector<ULONG>& w, ULONG a, ULONG v) {
    using namespace nivra;
    const auto stream = nivra_test::DecodeCommands(w);
    EXPECT_TRUE(stream.complete) << stream.ToString();
    const auto commands = stream.Commands();
    ASSERT_EQ(commands.size(), 18u) << stream.ToString();
    for (const auto& p : commands) {
        EXPECT_EQ(p.kind, PacketKind::StreamTail);
        // Offsets are counted in 32-bit words, so a multiple of 4 is a 16-byte boundary.
        EXPECT_EQ(p.offset % 4, 0u);
    }
    EXPECT_EQ(commands[0].writes.front(), (RegWrite{kCmdPortSelect, kCmdSelectFence}));
    for (size_t g = 1; g < commands.size(); ++g) {
        EXPECT_EQ(commands[g].header, kCmdEndBlock[0]);
        EXPECT_EQ(commands[g].word2, kCmdSelectIdle);
        EXPECT_EQ(w[commands[g].offset + 4], kCmdRingBlockMark);
    }
    EXPECT_EQ(w[commands[0].offset + 4], kCmdFencePad);
    const auto events = stream.PortEvents();
    // Exactly one fence event in the whole stream: the end blocks behind it must not write a fence
    // of their own.
    ASSERT_EQ(events.size(), 1u) << stream.ToString();
    EXPECT_EQ(events[0].kind, nivra_test::PortEvent::Fence);
    EXPECT_EQ(events[0].address, a);
    EXPECT_EQ(events[0].value, v);
    EXPECT_EQ(events[0].extra, kCmdFenceOpGroup | kCmdFenceOpAfterWork | kCmdFenceOpMemory);
}

TEST_F(SyncObjects, SignalWritesTheFencePacket) {
    SyncObject* obj = nullptr;
    ASSERT_EQ(CtxCreateSyncObject(&a->ctx, &obj), kLayerOk);
    // The next value, 0x02000000, carries out of the low 24 bits into the top byte, so an
    // increment or packet that handled only the low part would be caught.
    obj->fence_value = 0x01FFFFFF;
    fake::ResetStream(1);  // start off a 16-byte boundary
    CtxSignalSyncObject(&a->ctx, obj);
    const std::vector<ULONG> w = fake::GetStream().Words();
    // Fence words are 4 bytes each, so slot 2 lies 8 bytes into the page. The packet takes the
    // physical address, not the CPU pointer.
    const ULONG addr = fake::GetHost().page_phys + 4 * obj->index;
    ASSERT_GE(w.size(), 4u);
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(w[i], nivra::kCmdFiller);
    // The word already in the stream and the three fillers are cut off, so that the decoder's
    // offsets count from a 16-byte boundary.
    CheckSignalPacket(std::vector<ULONG>(w.begin() + 4, w.end()), addr, 0x02000000);
    ASSERT_EQ(fake::GetStream().commits.size(), 1u);
    EXPECT_EQ(fake::GetStream().commits[0] + 1, w.size());  // everything behind the stream's first word
    EXPECT_EQ(obj->fence_value, 0x02000000u);
    EXPECT_EQ(obj->signalled, 0x02000000u);
    // Signalling copies the whole object into table entry 0, which then describes the latest
    // signal. The copy includes index, so entry 0 no longer holds its own position afterwards.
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

// If no packet could be written, the value must stay at 4; advancing it would leave a waiter
// expecting a value the hardware was never told to write. The reservation is still closed, by a
// commit of 0 words.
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
    // The test is for equality, not order: a fence word of 6 does not satisfy 5. A word of 0xFFFF
    // is special only against value 0, where it counts as done; against 5 it does not. The pair
    // 0x10000 shows that values beyond 16 bits compare normally.
    struct Case { ULONG word, value, done; } cases[] = {
        {5, 5, 1}, {4, 5, 0}, {6, 5, 0}, {0xFFFF, 0, 1}, {0xFFFF, 5, 0}, {0xFFFF, 0xFFFF, 1}, {0x10000, 0x10000, 1},
    };
    SyncObject* obj = nullptr;
    ASSERT_EQ(CtxCreateSyncObject(&a->ctx, &obj), kLayerOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.word << " vs " << c.value);
        fake::GetHost().page[obj->index] = c.word;
        obj->fence_value = c.value;
        // Neither 0 nor 1, so the check proves that the poll wrote the result in both outcomes.
        obj->done = 7;
        CtxPollSyncObject(&a->ctx, obj);
        EXPECT_EQ(obj->done, c.done);
        EXPECT_EQ(obj->observed, c.word);
    }
}

TEST_F(SyncObjects, PollShortcutsByOption) {
    SyncObject* obj = nullptr;
    ASSERT_EQ(CtxCreateSyncObject(&a->ctx, &obj), kLayerOk);
    // Creation left the fence word at 0, so comparing with 3 can never succeed here. Any done of 1
    // below comes from an option.
    obj->fence_value = 3;
    // The C model option finishes the object after one flush. The null hardware and clock-off
    // options finish it without a flush, but depend on the kind: null hardware works for 4 and 8
    // but not 2, clock-off for 4 but not 1.
    struct Case { ULONG cmodel, hwnull, clock_off, kind, done, flushes; } cases[] = {
        {1, 0, 0, 4, 1, 1}, {0, 1, 0, 4, 1, 0}, {0, 1, 0, 8, 1, 0}, {0, 1, 0, 2, 0, 0}, {0, 0, 0, 4, 0, 0},
        {0, 0, 1, 4, 1, 0}, {0, 0, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        fake::ResetStream();
        a->opts().TalvexCModelType = c.cmodel;
        a->opts().TalvexHWNull = c.hwnull;
        a->opts().TalvexDisable3DEngClock = c.clock_off;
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
    CtxResetSyncPacket(&a->ctx, obj, 0);  // reset: fence word 0xFFFFFFFF
    EXPECT_EQ(fake::GetHost().page[obj->index], 0xFFFFFFFFu);
    obj->observed = 5;
    // 0xFFFFFFFF marks a word not yet written. The many polls show that no number of tries turns
    // pending into done, and observed keeps its old 5 meanwhile.
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(CtxPollSyncPacket(&a->ctx, obj, 0), kLayerOk);
        ASSERT_EQ(obj->done, 0u) << "poll " << i;
    }
    EXPECT_EQ(obj->observed, 5u);
    // Any value other than the unwritten mark completes the packet; it is not compared with
    // fence_value.
    fake::GetHost().page[obj->index] = 0x1234;
    CtxPollSyncPacket(&a->ctx, obj, 0);
    EXPECT_EQ(obj->done, 1u);
    EXPECT_EQ(obj->observed, 0x1234u);

    // A nonzero flag changes nothing; an unmarked object is done with 0.
    obj->done = 0;
    // The word still holds 0x1234, for which a poll with flag 0 has just reported done, so it is
    // the flag that keeps done at 0.
    CtxPollSyncPacket(&a->ctx, obj, 1);
    EXPECT_EQ(obj->done, 0u);
    SyncObject loose = {};
    loose.observed = 9;
    CtxPollSyncPacket(&a->ctx, &loose, 0);
    EXPECT_EQ(loose.done, 1u);
    EXPECT_EQ(loose.observed, 0u);
}

TEST_F(SyncObjects, EmitSyncPacketModeOne) {
    fake::ResetStream(2);
    // Mode 1 needs no object, so null is accepted. From word 2 it adds two fillers to reach the
    // boundary and then eight words of packet, ten in all.
    ASSERT_EQ(CtxEmitSyncPacket(&a->ctx, nullptr, 1), kLayerOk);
    const std::vector<ULONG> w = fake::GetStream().Words();
    ASSERT_EQ(w.size(), 2u + 10u);
    EXPECT_EQ(w[2], nivra::kCmdFiller);
    EXPECT_EQ(w[3], nivra::kCmdFiller);
    const auto stream = nivra_test::DecodeCommands(w.data() + 4, w.size() - 4);
    EXPECT_TRUE(stream.complete) << stream.ToString();
    ASSERT_EQ(stream.Commands().size(), 1u);
    EXPECT_EQ(stream.Commands()[0].kind, PacketKind::StreamTail);
    EXPECT_EQ(stream.Writes(), (std::vector<RegWrite>{{0x43C, 0x10000}, {0x440, 0x1C000000}, {0x440, 0x1D000000}}));
}

// A system-memory block whose GPU address differs from its CPU address, as
// a runtime allocation's does.
struct alignas(64) FenceBlock {
    ULONG words[1100];
};
FenceBlock g_fence_block;
constexpr uint64_t kFenceBlockGpu = 0x3F000000;
LayerStatus AllocateFenceBlock(LayerContext*, SysMemRequest* r) {
    // The storage is static and already aligned to 64 bytes, so the aligned addresses equal the
    // plain ones and the requested size is not looked at.
    r->block->cpu = reinterpret_cast<uintptr_t>(g_fence_block.words);
    r->block->base = kFenceBlockGpu;
    r->aligned_cpu = r->block->cpu;
    r->aligned_base = r->block->base;
    std::memset(g_fence_block.words, 0xAB, sizeof(g_fence_block.words));  // zeroed by the row
    return kLayerOk;
}
int g_fence_block_frees = 0;
// Nothing is really freed. The call is counted, and the addresses are cleared so that the block no
// longer looks allocated.
LayerStatus FreeFenceBlock(LayerContext*, SysMemBlock* b) {
    ++g_fence_block_frees;
    b->cpu = b->base = 0;
    return kLayerOk;
}

TEST_F(SyncObjects, ModeZeroPacketTakesItsFenceWordsFromASystemMemoryBlock) {
    SysMemSetFallbacks(AllocateFenceBlock, FreeFenceBlock);
    g_fence_block_frees = 0;
    SyncObject* obj = &a->table()[5];  // no object was created: the fence page is not mapped
    const ULONG* fence_word = &g_fence_block.words[5];
    // Places the memory base exactly 0x01ABCDEF below the fence word, wherever the static block
    // was loaded. The offset in the packet is thereby fixed: low 24 bits 0xABCDEF, high byte 0x01.
    // It is measured from the CPU address, not from kFenceBlockGpu.
    HwHal(a->info.get())->memory_base = reinterpret_cast<uintptr_t>(fence_word) - 0x01ABCDEF;
    fake::ResetStream(1);
    ASSERT_EQ(CtxEmitSyncPacket(&a->ctx, obj, 0), kLayerOk);

    const FenceSlotRecord* slots = a->record.hal_state->fence_slots;
    EXPECT_EQ(slots->cpu, reinterpret_cast<uintptr_t>(g_fence_block.words));
    EXPECT_EQ(slots->gpu, kFenceBlockGpu);
    EXPECT_EQ(slots->cpu_hi, slots->cpu + 2048);
    EXPECT_EQ(slots->gpu_hi, kFenceBlockGpu + 2048);
    EXPECT_EQ(g_fence_block.words[4], 0u);  // zeroed
    // Emitting in mode 0 also resets the word to the unwritten mark, so a poll stays pending until
    // the packet is executed.
    EXPECT_EQ(*fence_word, 0xFFFFFFFFu);
    EXPECT_EQ(slots->per_index[5], 1u);

    const std::vector<ULONG> w = fake::GetStream().Words();
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(w.at(i), nivra::kCmdFiller);
    const auto stream = nivra_test::DecodeCommands(w.data() + 4, w.size() - 4);
    EXPECT_TRUE(stream.complete) << stream.ToString();
    const auto commands = stream.Commands();
    ASSERT_EQ(commands.size(), 2u) << stream.ToString();
    EXPECT_EQ(commands[1].offset % 4, 0u);
    const std::vector<RegWrite> expected = {
        {nivra::kCmdPortSelect, nivra::kCmdSelectRingControl},
        {nivra::kCmdPortData, 0x02000000},
        {nivra::kCmdPortData, 0x0300011C},
        {0x43C, 0x10000},
        {0x440, 0x21ABCDEF},  // the fence word's offset from the memory base, low 24 bits
        {0x440, 0x22000001},  // and its high byte
    };
    EXPECT_EQ(stream.Writes(), expected) << stream.ToString();
    EXPECT_EQ(fake::GetStream().commits.back() + 1, w.size());

    // A second packet keeps the block; the adapter's release frees it.
    ASSERT_EQ(CtxEmitSyncPacket(&a->ctx, obj, 0), kLayerOk);
    EXPECT_EQ(a->record.hal_state->fence_slots->cpu, reinterpret_cast<uintptr_t>(g_fence_block.words));
    // Released while the fallbacks are still installed, since the block has to go back through
    // FreeFenceBlock. They are removed only at the end of the test.
    HalReleaseAdapter(&a->ctx, &a->record);
    EXPECT_EQ(g_fence_block_frees, 1);
    ASSERT_EQ(HalInitAdapter(&a->ctx, &a->record), kLayerOk);  // for the fixture's release
    SysMemSetFallbacks(nullptr, nullptr);
}

TEST_F(SyncObjects, WaitEndsWhenTheFenceIsReachedOrTimesOut) {
    SyncObject* obj = nullptr;
    ASSERT_EQ(CtxCreateSyncObject(&a->ctx, &obj), kLayerOk);
    obj->fence_value = 1;
    fake::GetHost().page[obj->index] = 1;
    EXPECT_EQ(CtxWaitSyncObject(&a->ctx, obj), kLayerOk);
    EXPECT_EQ(obj->done, 1u);
    // Waiting flushes the stream once even though the fence word already matches.
    EXPECT_EQ(fake::GetStream().flushes, 1);

    obj->fence_value = 2;  // never reached: a done word left from before does not end the wait
    obj->done = 1;
    // The fence word is still 1 while 2 is wanted, so the wait can end only by its time limit, and
    // it must then leave done at 0 in place of the stale 1.
    EXPECT_EQ(CtxWaitSyncObject(&a->ctx, obj), kLayerTimeout);
    EXPECT_EQ(obj->done, 0u);
}

}  // namespace
