// The direct rows (generations 3-5) and the dispatch row.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "layer/hal/adapter_hal.h"
#include "layer/hal/hw_ops.h"
#include "nivra/chip_ids.h"
#include "platform/base/alloc.h"
#include "tools/layer_host/fake_host.h"

namespace {

// Drives adapters through their row of routines, both directly and through the Ctx entry points,
// for the rows of generations 3 to 5 and the dispatch row. A typical test builds a fake adapter,
// runs InitAdapter, runs SetupCaps or sets the hardware words by hand, exercises sync objects,
// range registers or the ring, and ends with ReleaseAdapter. Many then check that no tracked
// allocation is left. The dispatch tests add host hooks and the shadow tests add surface
// operations; both are process-wide and have to be removed again.
class DirectRows : public ::testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
};

TEST_F(DirectRows, RowChoice) {
    EXPECT_EQ(AdapterHalSelect(1, 3, 3), AdapterHalRow(7));
    // The second argument wins over the third when it is set: 4 is taken here although the third
    // says 6. With a second argument of 0, the next line falls back to the third.
    EXPECT_EQ(AdapterHalSelect(0, 4, 6), AdapterHalRow(4));
    EXPECT_EQ(AdapterHalSelect(0, 0, 2), AdapterHalRow(2));
    EXPECT_EQ(AdapterHalRow(2), AdapterHalRow(0));  // rows 0-2 are the empty row
    EXPECT_EQ(AdapterHalRow(8), nullptr);
    EXPECT_EQ(AdapterHalSelect(0, 9, 0), AdapterHalRow(0));  // no row for the generation
}

// Every slot of every row holds a routine: callers never test a slot.
TEST_F(DirectRows, NoRowHasAnEmptySlot) {
    for (ULONG r = 0; r < kAdapterHalRows; ++r) {
        SCOPED_TRACE(r);
        void* slots[kAdapterHalSlots];
        // Copying the row into an array of pointers lets the loop walk the slots by index. This
        // relies on the row being at least kAdapterHalSlots pointers wide with nothing but
        // routines in that span.
        std::memcpy(slots, AdapterHalRow(r), sizeof(slots));
        for (ULONG i = 0; i < kAdapterHalSlots; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
    }
}

// The generation-4/5 rows accept an overlay check while neither overlay
// engine is marked taken in the adapter's hardware words.
TEST_F(DirectRows, OverlayCheckOfTheGeneration4RowFollowsTheEngineWords) {
    fake::Adapter a(4, nivra::kDevMolvarM400);
    const AdapterHal* row = AdapterHalRow(4);
    ASSERT_EQ(row->InitAdapter(&a.ctx, &a.record), kLayerOk);
    HwHalWords* hw = HwHal(&a.ctx.adapter_record->hw_info[0]);
    ASSERT_NE(hw, nullptr);
    for (ULONG taken : {0u, 1u, 2u}) {
        SCOPED_TRACE(taken);
        // The loop value names the engine marked taken: 0 leaves both free, 1 marks the first and
        // 2 the second, so either one alone must be enough to refuse the check.
        hw->overlay[0] = taken == 1;
        hw->overlay[1] = taken == 2;
        // The record starts with done at 0 in each round; otherwise an acceptance from the round
        // before would hide a refusal.
        HalObjectRecord check = {};
        check.kind = 2;
        row->CheckObject(&a.ctx, &check, row);
        EXPECT_EQ(check.done, taken == 0 ? 1u : 0u);
    }
    hw->overlay[0] = hw->overlay[1] = 0;
    HalReleaseAdapter(&a.ctx, &a.record);
}

TEST_F(DirectRows, Generation3LimitsByChip) {
    struct Case { ULONG device; ULONG flag_b; } cases[] = {
        {nivra::kDevKetrinK100, 0x90F}, {nivra::kDevKetrinK200, 0x97F}, {nivra::kDevKetrinK400, 0x808},
    };
    for (const Case& c : cases) {
        fake::Reset();
        fake::Adapter a(3, c.device, 3, 3);
        // A value other than the expected 1 is planted first, so the check below proves that
        // InitAdapter overwrites this word.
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

// The adapter is not initialised and its chip kind stays 4; the row alone decides the answer. A
// code the row doesn't know leaves the 9 from before in place and still returns kLayerOk, so a
// caller has to preset the answer to tell the two apart.
TEST_F(DirectRows, QueryByGeneration) {
    struct Case { ULONG row, code, before, answer; } cases[] = {
        {3, 3, 9, 0}, {4, 5, 9, 1}, {5, 0, 9, 9}, {4, 0, 9, 0}, {3, 1, 9, 1}, {4, 42, 9, 9}, {7, 5, 9, 9},
    };
    for (const Case& c : cases) {
        fake::Adapter a(4, nivra::kDevMolvarM400, 4, c.row);
        HalQueryRecord q = {c.code, c.before};
        EXPECT_EQ(CtxHalQuery(&a.ctx, &q), kLayerOk);
        EXPECT_EQ(q.answer, c.answer) << "row " << c.row << " code " << c.code;
    }
}

TEST_F(DirectRows, Generation5SyncIndexesByContextKind) {
    fake::Adapter a(12, nivra::kDevBrenixEvolution, 5, 5);
    ASSERT_EQ(a.record.hal->InitAdapter(&a.ctx, &a.record), kLayerOk);
    a.record.hal->SetupCaps(&a.ctx);
    SyncObject* low = nullptr;
    SyncObject* high = nullptr;
    // The context kind is read at creation: kind 8 takes indexes from 0 and kind 4 from 512, so
    // one context can draw from both ranges when its kind is switched between calls.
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
    // The index just given back is the first free one from 512 up, so the same table entry comes
    // out again.
    EXPECT_EQ(again, high);
    // Two sync objects are still held here. Release has to cope with that, as the live count of 0
    // below shows.
    a.record.hal->ReleaseAdapter(&a.ctx, &a.record);
    EXPECT_EQ(plat::TrackedLiveCount(), 0u);
}

TEST_F(DirectRows, Generation5LowIndexesEndAt512) {
    fake::Adapter a(12, nivra::kDevBrenixEvolution, 5, 5);
    ASSERT_EQ(a.record.hal->InitAdapter(&a.ctx, &a.record), kLayerOk);
    a.record.hal->SetupCaps(&a.ctx);
    a.ctx.kind = 8;
    SyncObject* obj = nullptr;
    // Kind 8 owns the indexes 0 to 511. The 512 creations use them up, and the next one is refused
    // instead of running on into the range of kind 4.
    for (ULONG i = 0; i < 512; ++i) ASSERT_EQ(CtxCreateSyncObject(&a.ctx, &obj), kLayerOk);
    EXPECT_EQ(obj->index, 511u);
    EXPECT_EQ(CtxCreateSyncObject(&a.ctx, &obj), kLayerNoSpace);
    // On a C-model platform the poll flushes without reporting done: a wait
    // runs out, whatever the done word held before it.
    a.opts().TalvexCModelType = 1;
    // The refused creation above must leave obj alone, since the test goes on with the last object
    // created. Its done word is preset to 1 so that a wait which trusted the old value would end
    // at once.
    obj->done = 1;
    fake::ResetStream();
    EXPECT_EQ(CtxWaitSyncObject(&a.ctx, obj), kLayerTimeout);
    EXPECT_EQ(obj->done, 0u);
    // More than one flush shows that the wait polled repeatedly before it gave up.
    EXPECT_GT(fake::GetStream().flushes, 1);
    a.record.hal->ReleaseAdapter(&a.ctx, &a.record);
}

TEST_F(DirectRows, Generation4SyncObjectsByContextKind) {
    fake::Adapter a(4, nivra::kDevMolvarM400, 4, 4);
    ASSERT_EQ(a.record.hal->InitAdapter(&a.ctx, &a.record), kLayerOk);
    SyncObject* engine = nullptr;
    SyncObject* own = nullptr;
    a.ctx.kind = 8;  // the engine fence, shared
    ASSERT_EQ(CtxCreateSyncObject(&a.ctx, &engine), kLayerOk);
    // Kind 8 gets no index of its own: creation hands out entry 0 of the table and counts a
    // reference on it.
    EXPECT_EQ(engine, &a.table()[0]);
    EXPECT_EQ(engine->ref_count, 1u);
    a.ctx.kind = 4;  // an index of its own from 512
    ASSERT_EQ(CtxCreateSyncObject(&a.ctx, &own), kLayerOk);
    EXPECT_EQ(own->index, 512u);
    CtxDestroySyncObject(&a.ctx, own);
    EXPECT_EQ(a.record.hal_state->fence_slots->per_index[512], 0u);
    // The context kind is still 4 here, yet the reference of the engine fence drops to 0, so
    // destroying goes by the object and not by the current kind.
    CtxDestroySyncObject(&a.ctx, engine);
    EXPECT_EQ(engine->ref_count, 0u);
    SyncObject* again = nullptr;
    ASSERT_EQ(CtxCreateSyncObject(&a.ctx, &again), kLayerOk);
    EXPECT_EQ(again->index, 512u);  // freed again
    a.record.hal->ReleaseAdapter(&a.ctx, &a.record);
}

TEST_F(DirectRows, Generation3HasOneSixteenBitSyncObject) {
    fake::Adapter a(3, nivra::kDevKetrinK200, 3, 3);
    ASSERT_EQ(a.record.hal->InitAdapter(&a.ctx, &a.record), kLayerOk);
    SyncObject* obj = nullptr;
    // Both kinds succeed on the same single object, but kind 4 leaves the reference count at 0
    // while kind 8 raises it to 1.
    a.ctx.kind = 4;  // no reference for this kind
    ASSERT_EQ(CtxCreateSyncObject(&a.ctx, &obj), kLayerOk);
    EXPECT_EQ(obj->ref_count, 0u);
    a.ctx.kind = 8;
    ASSERT_EQ(CtxCreateSyncObject(&a.ctx, &obj), kLayerOk);
    EXPECT_EQ(obj->ref_count, 1u);
    // The counter stands at its last 16-bit value, so the next signal has to wrap: 0xFFFF + 1
    // gives 0, not 0x10000.
    obj->fence_value = 0xFFFF;
    CtxSignalSyncObject(&a.ctx, obj);
    EXPECT_EQ(obj->fence_value, 0u);  // 16 bits
    EXPECT_EQ(fake::GetStream().Words(), (std::vector<ULONG>{0xF210F110, 0x00010000, 0xAA000000}));
    struct Case { ULONG value, done; };
    // The done word is rewritten by each poll: the first case sets it to 1, and the second has to
    // bring it back to 0.
    for (const Case c : {Case{3, 1}, Case{4, 0}}) {
        obj->fence_value = c.value;
        CtxPollSyncObject(&a.ctx, obj);
        EXPECT_EQ(obj->done, c.done) << c.value;
    }
    a.record.hal->ReleaseAdapter(&a.ctx, &a.record);
}

TEST_F(DirectRows, Generation4RangeRegisters) {
    fake::Adapter a(4, nivra::kDevMolvarM400, 4, 4);
    ASSERT_EQ(a.record.hal->InitAdapter(&a.ctx, &a.record), kLayerOk);
    a.record.hal->SetupCaps(&a.ctx);
    HalRangeRequest r1 = {0x1000, 256, 64, 64};
    // An identical request shares the register already held and raises its count to 2 instead of
    // using up another one.
    HalRangeRequest r2 = r1;
    ASSERT_EQ(CtxHalAllocSurfaceMemory(&a.ctx, &r1), kLayerOk);
    ASSERT_EQ(CtxHalAllocSurfaceMemory(&a.ctx, &r2), kLayerOk);
    EXPECT_EQ(r1.reg_index, r2.reg_index);
    EXPECT_EQ(r1.marker, kRangeHeldMarker);
    EXPECT_EQ(a.record.hal_state->range_refs[r1.reg_index], 2u);
    HalRangeRequest others[16];
    ULONG taken = 0;
    for (ULONG i = 0; i < 16; ++i) {
        // These offsets start at 0x2000 and differ from one another and from the held 0x1000, so
        // no request can share a register. Of the 16 asked for, 15 fit beside the one in use.
        others[i] = {0x2000 + i * 0x1000, 256, 64, 64};
        if (CtxHalAllocSurfaceMemory(&a.ctx, &others[i]) == kLayerOk) ++taken;
    }
    EXPECT_EQ(taken, 15u);  // one register was already held
    // Each call gives back one of the two holds; the register becomes free when both are gone.
    CtxHalSurfaceMemOp(&a.ctx, &r1);
    CtxHalSurfaceMemOp(&a.ctx, &r2);
    EXPECT_EQ(a.record.hal_state->range_in_use[r1.reg_index], 0u);
    HalRangeRequest bad = {};
    // An index far beyond the registers handed out here must be refused before it is used to look
    // up a register.
    bad.reg_index = 40;
    EXPECT_EQ(CtxHalReacquireRange(&a.ctx, &bad, 0), kLayerBadRequest);
    a.record.hal->ReleaseAdapter(&a.ctx, &a.record);
    EXPECT_EQ(plat::TrackedLiveCount(), 0u);
}

// Host hooks of the dispatch row, recording what they are asked.
struct Hooks {
    LayerStatus create_status = kLayerOk;
    ULONG create_index = 700;
    std::vector<ULONG> destroyed;
    int waits = 0;
} g_hooks;
LayerStatus HookCreate(LayerContext*, SyncObject* record) {
    // The record is filled in even when create_status is a refusal, so the caller has to go by the
    // status and not by the contents of the record.
    record->index = g_hooks.create_index;
    record->fence_value = 0x55;
    return g_hooks.create_status;
}
void HookDestroy(LayerContext*, const SyncObject* record) { g_hooks.destroyed.push_back(record->index); }
void HookWait(LayerContext*, void*) { ++g_hooks.waits; }
const HalDispatchHooks kHooks = {HookCreate, HookDestroy, HookWait};

// Installs the host hooks around each test. The base SetUp has to be called by name, since
// overriding it would otherwise skip the reset of the fake host, and the hook state is renewed so
// that counts start at 0. TearDown takes the hooks out again because the setting outlives the
// fixture.
class DispatchRow : public DirectRows {
protected:
    void SetUp() override {
        DirectRows::SetUp();
        g_hooks = Hooks{};
        HalSetDispatchHooks(&kHooks);
    }
    void TearDown() override { HalSetDispatchHooks(nullptr); }
};

TEST_F(DispatchRow, HoldsTheImplementationRowOfTheGenerationUntilRelease) {
    fake::Adapter a(6, nivra::kDevBrenixHD, 4, kAdapterHalDispatchRow);
    ASSERT_EQ(a.record.hal->InitAdapter(&a.ctx, &a.record), kLayerOk);
    // The generation decides the implementation row, not the chip kind: this adapter is of kind 6
    // but runs as generation 4.
    EXPECT_EQ(a.record.hal_state->impl_row, HalImplRowFor(4));
    EXPECT_EQ(a.record.hal_state->base_row, AdapterHalRow(kAdapterHalDispatchRow));
    HalQueryRecord q = {5, 9};
    EXPECT_EQ(CtxHalQuery(&a.ctx, &q), kLayerOk);
    EXPECT_EQ(q.answer, 9u);  // the implementation rows answer no query
    HalDispatchReservedFirst(&a.ctx);
    HalDispatchReservedSecond(&a.ctx);
    a.record.hal->ReleaseAdapter(&a.ctx, &a.record);
    EXPECT_EQ(plat::TrackedLiveCount(), 0u);
    // Release drops the implementation row but leaves the adapter on the dispatch row, so the
    // reserved entries can still be called and must cope with having no row to pass on to.
    EXPECT_EQ(a.record.hal, AdapterHalRow(kAdapterHalDispatchRow));
    HalDispatchReservedFirst(&a.ctx);  // no row held: nothing
}

TEST_F(DispatchRow, SetupCapsSizesAndAlignsTheRing) {
    struct Case {
        ULONG kind, generation, stored, size;
    };
    // The stored size is a request with a lower bound: for generation 3, 1 MiB is raised to 4 MiB
    // while 5 MiB stays as it is. Generation 4 with nothing stored gets 8 MiB.
    for (const Case c : {Case{4, 4, 0, 8u << 20}, Case{3, 3, 1u << 20, 4u << 20}, Case{3, 3, 5u << 20, 5u << 20}}) {
        SCOPED_TRACE(c.generation);
        fake::Reset();
        fake::Adapter a(c.kind, 0, c.generation, kAdapterHalDispatchRow);
        ASSERT_EQ(a.record.hal->InitAdapter(&a.ctx, &a.record), kLayerOk);
        // Has to be written after InitAdapter and before SetupCaps, which reads the size, replaces
        // it and allocates the ring.
        HwHal(a.info.get())->ring_size = c.stored;
        EXPECT_EQ(a.record.hal->SetupCaps(&a.ctx), 12u);
        EXPECT_EQ(HwHal(a.info.get())->ring_size, c.size);
        ASSERT_NE(a.record.hal_state->ring, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a.record.hal_state->ring) % 4096, 0u);
        a.record.hal->ReleaseAdapter(&a.ctx, &a.record);
        EXPECT_EQ(plat::TrackedLiveCount(), 0u);
    }
}

TEST_F(DispatchRow, Generation4RangeRegistersGoFromTheTopDownToFour) {
    fake::Adapter a(4, nivra::kDevMolvarM400, 4, kAdapterHalDispatchRow);
    ASSERT_EQ(a.record.hal->InitAdapter(&a.ctx, &a.record), kLayerOk);
    HwHal(a.info.get())->range_count = 16;
    HwHal(a.info.get())->range_base = 0x10000000;
    HalRangeRequest narrow = {};
    // A tiled region with a pitch of 32 is accepted without a register. The caller sees success,
    // and the marker of 0 tells it that nothing is held.
    narrow.tiled = 1;
    narrow.pitch = 32;
    EXPECT_EQ(CtxHalAllocSurfaceMemory(&a.ctx, &narrow), kLayerOk);
    EXPECT_EQ(narrow.marker, 0u);  // no register
    std::vector<HalRangeRequest> held;
    for (ULONG expect = 15; expect >= 4; --expect) {
        HalRangeRequest r = {};
        // Distinct offsets keep the requests from sharing a register. The address is the range
        // base plus the offset: for register 15 that is 0x10000000 + 0xF00.
        r.offset = 0x100 * expect;
        ASSERT_EQ(CtxHalAllocSurfaceMemory(&a.ctx, &r), kLayerOk);
        EXPECT_EQ(r.reg_index, expect);
        EXPECT_EQ(r.address, 0x10000000u + 0x100 * expect);
        held.push_back(r);
    }
    // Registers 15 down to 4 make 12 hand-outs. The narrow request took no register and so adds no
    // wait.
    EXPECT_EQ(g_hooks.waits, 12);  // each hand-out waits for the engine through the host
    HalRangeRequest more = {};
    EXPECT_EQ(CtxHalAllocSurfaceMemory(&a.ctx, &more), kLayerNoSpace);
    // Taking register 15 a second time returns 2 and not a plain success code, so the result can't
    // be tested against kLayerOk.
    EXPECT_EQ(CtxHalReacquireRange(&a.ctx, &held[0], 0), 2u);
    CtxHalSurfaceMemOp(&a.ctx, &held[3]);  // register 12
    EXPECT_EQ(a.record.hal_state->range_in_use[12], 0u);
    EXPECT_EQ(CtxHalAllocSurfaceMemory(&a.ctx, &more), kLayerOk);
    EXPECT_EQ(more.reg_index, 12u);
    a.record.hal->ReleaseAdapter(&a.ctx, &a.record);
}

TEST_F(DispatchRow, SyncObjectsComeFromTheHostHooks) {
    fake::Adapter a(4, nivra::kDevMolvarM400, 4, kAdapterHalDispatchRow);
    ASSERT_EQ(a.record.hal->InitAdapter(&a.ctx, &a.record), kLayerOk);
    SyncObject* obj = nullptr;
    ASSERT_EQ(CtxCreateSyncObject(&a.ctx, &obj), kLayerOk);
    ASSERT_EQ(obj, &a.table()[700]);
    EXPECT_EQ(obj->fence_value, 0x55u);  // the host's record, copied into the table
    EXPECT_EQ(obj->marker, kSyncMarker);
    EXPECT_EQ(a.record.hal_state->fence_slots->per_index[700], 1u);
    CtxDestroySyncObject(&a.ctx, obj);
    EXPECT_EQ(g_hooks.destroyed, std::vector<ULONG>{700});
    EXPECT_EQ(a.record.hal_state->fence_slots->per_index[700], 0u);

    // Whatever code the host refuses with, here 7, the caller sees kLayerFailed and a null
    // pointer.
    g_hooks.create_status = 7;  // the host refuses
    EXPECT_EQ(CtxCreateSyncObject(&a.ctx, &obj), kLayerFailed);
    EXPECT_EQ(obj, nullptr);
    g_hooks.create_status = kLayerOk;
    // kSyncObjects is the first index past the end of the table. Success from the host isn't
    // enough; the index is checked before the record is copied.
    g_hooks.create_index = kSyncObjects;  // an index outside the table
    EXPECT_EQ(CtxCreateSyncObject(&a.ctx, &obj), kLayerFailed);
    HalSetDispatchHooks(nullptr);  // no host hooks: nothing is created
    // A non-null value is planted to show that the call clears the pointer. Since the status is
    // kLayerOk, callers have to test the pointer as well.
    obj = reinterpret_cast<SyncObject*>(1);
    EXPECT_EQ(CtxCreateSyncObject(&a.ctx, &obj), kLayerOk);
    EXPECT_EQ(obj, nullptr);
    a.record.hal->ReleaseAdapter(&a.ctx, &a.record);
    EXPECT_EQ(plat::TrackedLiveCount(), 0u);
}

// Releasing a generation-3 adapter stops the engine at its read position
// while it runs the ring.
TEST_F(DirectRows, Generation3ReleaseStopsARunningRing) {
    struct Case {
        const char* name;
        ULONG command_ring, status, position;
        bool stopped;
    };
    const Case cases[] = {
        {"running", 1, 0x80000001, 0x100, true},
        {"at the ring's end", 1, 0x80000000, 0x1000 - 512, true},
        {"idle", 1, 0x00000001, 0x100, false},
        {"no command ring", 0, 0x80000000, 0x100, false},
        {"position past the ring", 1, 0x80000000, 0x1000 - 508, false},
        {"unaligned position", 1, 0x80000000, 0x102, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        fake::Adapter a(3, nivra::kDevKetrinK200, 3, 3);
        ASSERT_EQ(a.record.hal->InitAdapter(&a.ctx, &a.record), kLayerOk);
        // The ring and the registers are static and keep their contents between cases, so both are
        // cleared before use.
        alignas(16) static ULONG ring[1024];
        static ULONG regs[512];
        std::memset(ring, 0, sizeof(ring));
        std::memset(regs, 0, sizeof(regs));
        // The registers are given as byte offsets and turned into word indexes: 1052 is word 263
        // with the status, 1036 is word 259 with the read position. The top bit of the status
        // separates the running cases from the idle one.
        regs[1052 / 4] = c.status;
        regs[1036 / 4] = c.position;
        a.record.hal_state->ring = ring;
        HwHalWords* hw = HwHal(a.info.get());
        hw->ring_size = sizeof(ring);
        hw->command_ring = c.command_ring;
        hw->register_window = reinterpret_cast<uintptr_t>(regs);
        a.record.hal->ReleaseAdapter(&a.ctx, &a.record);
        const ULONG* at = ring + (c.position & ~3u) / 4;
        if (c.stopped) {
            EXPECT_EQ(at[0], 0xF210F110u);
            EXPECT_EQ(at[1], 0x00010000u);
            // Two leading words and 63 pairs fill the 128 words of the stop.
            for (ULONG i = 0; i < 63; ++i) {
                EXPECT_EQ(at[2 + 2 * i], 0xCCCCCCC5u);
                EXPECT_EQ(at[3 + 2 * i], 0xDDD00000u);
            }
            // With the stop at the end of the ring, 896 + 128 is 1024 and there is no word behind
            // it to read.
            if (c.position / 4 + 128 < 1024) {
                EXPECT_EQ(at[128], 0u);  // nothing behind the stop
            }
        } else {
            for (ULONG w : ring) EXPECT_EQ(w, 0u);
        }
        EXPECT_EQ(plat::TrackedLiveCount(), 0u);
    }
}

// The owner context kicks the ring of the command stream; generation 4 then
// clears the pending word.
TEST_F(DirectRows, KickOwnerKicksTheRingOnTheOwnerWithACommandRing) {
    struct Case {
        ULONG generation;
        ULONG command_ring;
        bool owner;
        int kicks;
        ULONG pending_after;
    };
    // Generation 3 kicks but leaves the pending word at 1. Generation 5 does neither, even on the
    // owner with a command ring.
    for (const Case c : {Case{3, 1, true, 1, 1}, Case{4, 1, true, 1, 0}, Case{4, 0, true, 0, 1},
                         Case{4, 1, false, 0, 1}, Case{5, 1, true, 0, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.generation << " ring " << c.command_ring << " owner " << c.owner);
        fake::Reset();
        fake::Adapter a(c.generation == 3 ? 3 : 4, 0, c.generation, c.generation);
        HwHal(a.info.get())->command_ring = c.command_ring;
        HwHal(a.info.get())->pending = 1;
        LayerContext owner = {};
        LayerContext* slot = &owner;
        // Pointing the owner slot at another context makes this one a non-owner. The call then
        // does nothing and still reports success.
        if (!c.owner) a.ctx.owner_slot = &slot;  // another context owns the chain
        EXPECT_EQ(CtxHalKickOwner(&a.ctx, 0, 0), kLayerOk);
        EXPECT_EQ(fake::GetStream().kicks, c.kicks);
        EXPECT_EQ(HwHal(a.info.get())->pending, c.pending_after);
    }
}

// Where range registers cannot reach the frame buffer, the surface
// manager's shadow surface stands for the region.
struct Shadows {
    std::vector<ULONG> placed;  // offsets of the regions
    std::vector<uint64_t> released;
} g_shadows;
uint64_t PlaceShadow(LayerContext*, const HalRangeRequest* r) {
    g_shadows.placed.push_back(r->offset);
    // The offset is built into the result, so a test can tell which region a shadow belongs to:
    // 0x4000 gives 0x7004000.
    return 0x7000000 + r->offset;
}
void ReleaseShadow(LayerContext*, const HalRangeRequest*, uint64_t shadow) { g_shadows.released.push_back(shadow); }
const HalSurfaceOps kShadowOps = {PlaceShadow, ReleaseShadow};

TEST_F(DirectRows, ShadowSurfacesStandForRegionsOnCModelPlatforms) {
    struct Case {
        const char* name;
        ULONG cmodel, fpga, direct_fb;
        bool shadow;
    };
    // A C-model platform needs the shadow unless the FPGA option is set too; direct frame buffer
    // access needs it by itself.
    for (const Case c : {Case{"c-model", 1, 0, 0, true}, Case{"c-model fpga", 1, 1, 0, false},
                         Case{"direct frame buffer", 0, 0, 1, true}, Case{"chip", 0, 0, 0, false}}) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        g_shadows = Shadows{};
        HalInstallSurfaceOps(&kShadowOps);
        fake::Adapter a(4, nivra::kDevMolvarM400, 4, 4);
        a.opts().TalvexCModelType = c.cmodel;
        a.opts().NivraDW_ENABLEQ9FPGA = c.fpga;
        a.opts().TalvexDirectAccessFB = c.direct_fb;
        ASSERT_EQ(a.record.hal->InitAdapter(&a.ctx, &a.record), kLayerOk);
        // Set by hand because SetupCaps is not run here; the requests below need registers to
        // choose from.
        HwHal(a.info.get())->range_count = 16;
        HalRangeRequest r = {};
        r.offset = 0x4000;
        HalRangeRequest same = r;
        ASSERT_EQ(CtxHalAllocSurfaceMemory(&a.ctx, &r), kLayerOk);
        ASSERT_EQ(CtxHalAllocSurfaceMemory(&a.ctx, &same), kLayerOk);  // the held register again
        EXPECT_EQ(same.reg_index, r.reg_index);
        EXPECT_EQ(g_shadows.placed.size(), c.shadow ? 1u : 0u);
        EXPECT_EQ(r.address, c.shadow ? 0x7004000u : 0u);
        // The first give-back leaves the shadow in place because the other request still holds the
        // register; the second one releases it.
        CtxHalSurfaceMemOp(&a.ctx, &same);
        EXPECT_TRUE(g_shadows.released.empty());
        CtxHalSurfaceMemOp(&a.ctx, &r);
        EXPECT_EQ(g_shadows.released, c.shadow ? std::vector<uint64_t>{0x7004000} : std::vector<uint64_t>{});
        if (c.shadow) {
            HalInstallSurfaceOps(nullptr);  // no surface manager: no shadow, the request fails
            HalRangeRequest lone = {};
            EXPECT_EQ(CtxHalAllocSurfaceMemory(&a.ctx, &lone), kLayerFailed);
            EXPECT_EQ(lone.marker, 0u);
        }
        // The installed operations are process-wide, so they are removed even in the cases that
        // placed no shadow.
        HalInstallSurfaceOps(nullptr);
        a.record.hal->ReleaseAdapter(&a.ctx, &a.record);
    }
}

}  // namespace
