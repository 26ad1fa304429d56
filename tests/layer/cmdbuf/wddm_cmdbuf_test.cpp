// The WDDM row of the command-buffer manager.
#include <gtest/gtest.h>

#include "nivra/command_words.h"

#include <cstring>

#include "layer/context/ctx_hw3d.h"
#include "tests/layer/cmdbuf/cmdbuf_fixture.h"

using namespace cmdbuf_test;

namespace {

// Drives the command-buffer manager over a fake runtime and compares the buffer words, allocation
// and patch lists, counters and submissions with expected values. Buffer and list sizes are set
// before Start. A packet then goes through Reserve, references to its words, and Commit, which
// normally adds a tail; a flush hands what is committed to the runtime and carries on in its other
// buffer. A refused reference makes Commit drop the whole packet with its list entries. A full
// list or too little room makes the next Reserve flush by itself.
class WddmRow : public CmdBufTest {};

// ---- commits ----

// The one test that spells the command words as literal values, so that a
// change of a shared constant shows here; the others name them.
TEST_F(WddmRow, AlignedCommitWritesExactlyTheSixteenTailWords) {
    constexpr ULONG kF = 0xCC000000;
    Start();
    ULONG* p = Reserve(8);
    ASSERT_EQ(p, buffer());
    // Numbered words, so that a tail written too early would show as a changed word.
    for (ULONG i = 0; i < 8; ++i) p[i] = 0x1000 + i;
    ASSERT_EQ(Commit(8), kLayerOk);
    // The tail is two groups of 8 words, and behind the 8 committed ones it brings used to 24.
    const std::vector<ULONG> expected = {
        0xFE04326C, 1, 0, 0, 0xC2C00000, kF, kF, kF,                // packet, filler
        0xFE000000, 1, 0, kF, 0x6C, 0x00200000, kF, 0xCD000000,  // block, cycling filler
    };
    EXPECT_EQ(std::vector<ULONG>(buffer() + 8, buffer() + 24), expected);
    EXPECT_EQ(counters().used, 24u);
    EXPECT_EQ(buffer()[7], 0x1007u);  // the writer's words stay
}

TEST_F(WddmRow, UnalignedCommitsPadFirstAndEndOnA16ByteBoundary) {
    struct Case {
        ULONG words;
        // Filler up to the next multiple of 4 words, plus the 16 tail words: 5 words take 3 + 16 =
        // 19, and 4 words take just 16.
        ULONG tail;
    };
    for (const Case c : {Case{4, 16}, Case{5, 19}, Case{6, 18}, Case{7, 17}, Case{1, 19}}) {
        SCOPED_TRACE(c.words);
        Start();
        ASSERT_NE(Reserve(c.words), nullptr);
        ASSERT_EQ(Commit(c.words), kLayerOk);
        EXPECT_EQ(counters().used, c.words + c.tail);
        EXPECT_EQ(counters().used % 4, 0u);
        // (words + 3) / 4 * 4 rounds up to four words, which are 16 bytes: 5 gives 8, while 4
        // stays 4 and leaves no filler to check.
        for (ULONG i = c.words; i < (c.words + 3) / 4 * 4; ++i) EXPECT_EQ(buffer()[i], nivra::kCmdFiller);
        EXPECT_EQ(buffer()[(c.words + 3) / 4 * 4], nivra::kCmdTailStreamHeader);
        CmdBufDestroy(&ctx(), &ctx().cmd_buf);
    }
}

TEST_F(WddmRow, EveryCommitCarriesItsOwnTail) {
    Start();
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(Reserve(4), nullptr);
        ASSERT_EQ(Commit(4), kLayerOk);
    }
    EXPECT_EQ(counters().used, 3 * (4 + 16u));
    // Each commit adds 4 + 16 = 20 words, so the tails start at 4, 24 and 44.
    for (ULONG at : {4u, 24u, 44u}) EXPECT_EQ(buffer()[at], nivra::kCmdTailStreamHeader);
}

// Commits of 3D words that open with a header share one tail: each ends
// on a 16-byte boundary with filler, and the tail follows the run at the
// next reservation without the flag (before its words) or at the flush.
TEST_F(WddmRow, CommitsThatShareATailGetOneBehindTheirRun) {
    Start();
    // A fatal assertion leaves only this lambda, so the calls are wrapped in
    // ASSERT_NO_FATAL_FAILURE to end the test as well.
    auto shared = [&](ULONG words) {
        ULONG* p = Reserve(words, kCmdClassPacket, nullptr, kCmdSpaceSharedTail);
        ASSERT_NE(p, nullptr);
        for (ULONG i = 0; i < words; ++i) p[i] = 0x100 + i;
        ASSERT_EQ(Commit(words), kLayerOk);
    };
    ASSERT_NO_FATAL_FAILURE(shared(5));
    // 5 words and 3 of filler, with no tail yet; the next shared words follow directly at 8.
    EXPECT_EQ(counters().used, 8u);
    for (ULONG i = 5; i < 8; ++i) EXPECT_EQ(buffer()[i], nivra::kCmdFiller);
    ASSERT_NO_FATAL_FAILURE(shared(4));
    EXPECT_EQ(counters().used, 12u);

    // Words without the flag come behind the run's tail, with their own.
    ULONG* p = Reserve(4);
    // The reservation itself writes the pending tail at 12, so the caller's words begin at 12 + 16
    // = 28.
    ASSERT_EQ(p, buffer() + 28);
    EXPECT_EQ(std::vector<ULONG>(buffer() + 12, buffer() + 28), TailAt(12));
    ASSERT_EQ(Commit(4), kLayerOk);
    EXPECT_EQ(counters().used, 48u);
    EXPECT_EQ(std::vector<ULONG>(buffer() + 32, buffer() + 48), TailAt(32));

    // The flush writes the last run's tail: the submission ends with it.
    ASSERT_NO_FATAL_FAILURE(shared(4));
    ASSERT_EQ(FlushCmdBuffer(&ctx()), kLayerOk);
    const Runtime& r = GetRuntime();
    ASSERT_EQ(r.submitted.size(), 1u);
    const std::vector<ULONG>& words = r.submitted[0].words;
    // The 48 words from before, 4 shared ones, and the 16-word tail that the flush adds before it
    // submits.
    ASSERT_EQ(words.size(), 68u);
    EXPECT_EQ(std::vector<ULONG>(words.begin() + 48, words.begin() + 52), (std::vector<ULONG>{0x100, 0x101, 0x102, 0x103}));
    EXPECT_EQ(std::vector<ULONG>(words.begin() + 52, words.end()), TailAt(52));
    EXPECT_EQ(counters().used, 0u);
}

TEST_F(WddmRow, CommitMoreThanReservedIsRefused) {
    Start();
    ASSERT_NE(Reserve(4), nullptr);
    // The commit is refused as a whole, not cut down to the 4 reserved words.
    EXPECT_NE(Commit(8), kLayerOk);
    EXPECT_EQ(counters().used, 0u);
}

// ---- allocation references ----

TEST_F(WddmRow, FirstReferenceCreatesEntryZeroThenTheHandleARepeatReusesIt) {
    Start();
    ULONG* p = Reserve(8);
    ASSERT_NE(p, nullptr);
    // The flags are preset because the manager has to merge its bits into what is already there:
    // 0x3 must become 0x2 in entry 0, and 0x6 must become 0x3 in entry 1.
    GetRuntime().allocs[0][0].flags = 0x3;  // bit 1 survives, bit 0 is cleared
    GetRuntime().allocs[0][1].flags = 0x6;
    ASSERT_EQ(Reference(0x55, p + 1, 0x100, 0x123405), kLayerOk);
    ASSERT_EQ(Reference(0x55, p + 5, 0x200, 0x000207), kLayerOk);
    ASSERT_EQ(Commit(8), kLayerOk);

    EXPECT_EQ(counters().allocations, 2u);
    EXPECT_EQ(counters().patches, 2u);
    const auto& list = GetRuntime().allocs[0];
    EXPECT_EQ(list[0].handle, 0u);
    EXPECT_EQ(list[0].flags, 0x2u);
    EXPECT_EQ(list[1].handle, 0x55u);
    EXPECT_EQ(list[1].flags, 0x3u);  // write operation set, do-not-retire kept, others cleared

    const auto& patch = GetRuntime().patches[0];
    EXPECT_EQ(patch[0].allocation_index, 1u);
    EXPECT_EQ(patch[0].slot_id, 0x123405u);
    // The byte offset of the patched word, shifted left by 8, joined with the low byte of the slot
    // id: p + 1 is byte 4, and 0x123405 ends in 0x05.
    EXPECT_EQ(patch[0].driver_id, (4u << 8) | 0x05u);
    EXPECT_EQ(patch[0].allocation_offset, 0x100u);
    EXPECT_EQ(patch[0].patch_offset, 4u);
    EXPECT_EQ(patch[0].split_offset, 4u);
    EXPECT_EQ(patch[1].allocation_index, 1u);
    EXPECT_EQ(patch[1].patch_offset, 20u);
    EXPECT_EQ(patch[1].driver_id, (20u << 8) | 0x07u);
}

TEST_F(WddmRow, DistinctHandlesTakeNewEntriesInOrder) {
    Start();
    ULONG* p = Reserve(8);
    // Four references make four patches but only three new entries beside entry 0: the second 0x10
    // finds entry 1 again, and 0x30 takes entry 3.
    for (ULONG h : {0x10u, 0x20u, 0x10u, 0x30u}) ASSERT_EQ(Reference(h, p), kLayerOk);
    EXPECT_EQ(counters().allocations, 4u);
    EXPECT_EQ(counters().patches, 4u);
    const auto& patch = GetRuntime().patches[0];
    EXPECT_EQ(patch[2].allocation_index, 1u);
    EXPECT_EQ(patch[3].allocation_index, 3u);
    Commit(8);
}

// The allocation list as a plain search builds it: entry 0, then every
// new handle in the order of first reference.
struct ListModel {
    // Entry 0 holds handle 0, so the first real handle gets index 1, as in the manager's list.
    std::vector<ULONG> handles{0};
    ULONG FindOrAppend(ULONG h) {
        for (ULONG i = 0; i < handles.size(); ++i) {
            if (handles[i] == h) return i;
        }
        handles.push_back(h);
        return ULONG(handles.size() - 1);
    }
};

// Handle k of a scenario: spread, close together, or equal in their low bits.
ULONG HandleOf(int pattern, ULONG k) {
    // Case 0 gives consecutive handles, case 1 handles whose low 16 bits are zero, and the default
    // scatters them with an odd multiplier. None of them is 0, the handle of entry 0; the k + 1
    // and the final | 1 see to that.
    switch (pattern) {
        case 0: return 0x1000 + k;
        case 1: return (k + 1) << 16;
        default: return k * 0x9E3779B1u | 1;
    }
}

TEST_F(WddmRow, ThousandsOfDistinctAndRepeatedHandlesListAsASearchWould) {
    struct Case {
        int pattern;
        ULONG distinct;
        ULONG repeats;  // every handle referenced this often, interleaved
    };
    for (const Case c : {Case{0, 3072, 1}, Case{1, 3072, 3}, Case{2, 3072, 2}, Case{0, 40, 50}}) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << ", " << c.distinct << " x" << c.repeats);
        ResetHost();
        adapter = std::make_unique<fake::Adapter>(4, 0, 4);
        // 3073 is entry 0 and 3072 handles, and 3 * 3072 patches cover the largest row, three
        // rounds of 3072. The references of a buffer therefore fit into one packet.
        GetRuntime().alloc_entries = 3073;
        GetRuntime().patch_entries = 3 * 3072;
        Start();
        // Two buffers, so the second list starts over on the runtime's other
        // set and the third on the first set again.
        for (int buffer = 0; buffer < 3; ++buffer) {
            // The model starts over with each buffer, as the manager's list must after a flush.
            ListModel model;
            std::vector<ULONG> expected;
            ULONG* p = Reserve(8);
            ASSERT_NE(p, nullptr);
            for (ULONG r = 0; r < c.repeats; ++r) {
                for (ULONG i = 0; i < c.distinct; ++i) {
                    // Each round in a different order; later buffers shifted.
                    const ULONG k = (i * (2 * r + 1) + 7 * r + 13 * buffer) % c.distinct;
                    // The shift by 11 for each buffer brings most handles back at other positions,
                    // so an index remembered from the previous list would not match the model.
                    const ULONG h = HandleOf(c.pattern, k + buffer * 11);
                    expected.push_back(model.FindOrAppend(h));
                    // i & 7 spreads the patches over the 8 reserved words and wraps before their
                    // end.
                    ASSERT_EQ(Reference(h, p + (i & 7)), kLayerOk);
                }
            }
            ASSERT_EQ(Commit(8), kLayerOk);
            ASSERT_EQ(FlushCmdBuffer(&ctx()), kLayerOk);
            const Submission& s = GetRuntime().submitted.back();
            ASSERT_EQ(s.allocations.size(), model.handles.size());
            // Fatal checks, so the first misplaced entry ends the test instead of repeating the
            // failure for thousands behind it.
            for (size_t i = 0; i < model.handles.size(); ++i) ASSERT_EQ(s.allocations[i].handle, model.handles[i]) << i;
            ASSERT_EQ(s.patches.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(s.patches[i].allocation_index, expected[i]) << i;
        }
        CmdBufDestroy(&ctx(), &ctx().cmd_buf);
    }
}

TEST_F(WddmRow, HandlesOfADroppedPacketAreListedAfreshByTheNext) {
    GetRuntime().alloc_entries = 3073;
    GetRuntime().patch_entries = 8192;
    Start();
    ListModel model;
    ULONG* p = Reserve(8);
    // These handles take entries 1 to 3000, which leaves 3073 - 3001 = 72 free.
    for (ULONG k = 0; k < 3000; ++k) ASSERT_EQ(Reference(HandleOf(2, k), p), kLayerOk);
    for (ULONG k = 0; k < 3000; ++k) model.FindOrAppend(HandleOf(2, k));
    ASSERT_EQ(Commit(8), kLayerOk);

    // 100 new handles: 72 fit, the packet is dropped with all of its entries.
    p = Reserve(8);
    // The results are not checked here, since the last 28 references find the list full.
    for (ULONG k = 3000; k < 3100; ++k) Reference(HandleOf(2, k), p);
    EXPECT_NE(Commit(8), kLayerOk);
    ASSERT_EQ(counters().allocations, 3001u);

    // The next packet lists some of them again, in another order, among old ones.
    p = Reserve(8);
    std::vector<ULONG> expected;
    // 3050, 3001 and 3071 were listed by the dropped packet, 3071 as the last that fit, and must
    // not be found at their old places. Now 3050 takes entry 3001, 3001 takes 3002 and 3071 takes
    // 3003, while 5 and 2999 keep 6 and 3000.
    for (ULONG k : {3050u, 5u, 3001u, 3050u, 2999u, 3071u, 3001u}) {
        expected.push_back(model.FindOrAppend(HandleOf(2, k)));
        ASSERT_EQ(Reference(HandleOf(2, k), p), kLayerOk);
    }
    ASSERT_EQ(Commit(8), kLayerOk);
    // Only the 3000 patches of the first packet are left, so the new ones start right behind them.
    const ULONG first_patch = 3000;
    ASSERT_EQ(counters().allocations, model.handles.size());
    const auto& list = GetRuntime().allocs[0];
    for (size_t i = 0; i < model.handles.size(); ++i) ASSERT_EQ(list[i].handle, model.handles[i]) << i;
    const auto& patches = GetRuntime().patches[0];
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(patches[first_patch + i].allocation_index, expected[i]);
}

TEST_F(WddmRow, FindAllocationAppendsWithoutAPatchEntry) {
    Start();
    // The lookup alone creates entry 0 and the handle's entry, and a second call returns the same
    // index; a patch is added only by a reference.
    EXPECT_EQ(CmdBufWddmFindAllocation(&ctx(), 0x44), 1u);
    EXPECT_EQ(CmdBufWddmFindAllocation(&ctx(), 0x44), 1u);
    EXPECT_EQ(counters().patches, 0u);
    EXPECT_EQ(counters().allocations, 2u);
}

TEST_F(WddmRow, AReferenceOutsideTheCommandBufferIsRefused) {
    Start();
    ULONG* p = Reserve(8);
    // This word is not in the command buffer at all; the second position tried is the one just
    // past its last word, which counts as outside too.
    ULONG elsewhere = 0;
    EXPECT_NE(Reference(0x10, &elsewhere), kLayerOk);
    EXPECT_NE(Reference(0x10, buffer() + GetRuntime().buffer_words), kLayerOk);
    EXPECT_EQ(counters().patches, 0u);
    // The refusal leaves the lists as they were, without even creating entry 0.
    EXPECT_EQ(counters().allocations, 0u);
    EXPECT_EQ(p, buffer());
    // The packet that carried a refused reference is dropped.
    EXPECT_NE(Commit(8), kLayerOk);
    EXPECT_EQ(counters().used, 0u);
}

TEST_F(WddmRow, APacketReferencingMoreThanTheListsHoldIsDroppedWithItsEntries) {
    GetRuntime().alloc_entries = 4;  // entry 0 and three handles
    Start();
    ULONG* first = Reserve(4);
    ASSERT_EQ(Reference(0x10, first), kLayerOk);
    ASSERT_EQ(Commit(4), kLayerOk);

    ULONG* p = Reserve(8);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Reference(0x20, p), kLayerOk);
    EXPECT_EQ(Reference(0x30, p + 1), kLayerOk);
    EXPECT_NE(Reference(0x40, p + 2), kLayerOk);  // the list is full
    EXPECT_EQ(Reference(0x20, p + 3), kLayerOk);  // listed handles still fit
    // The later success with 0x20 does not make up for the refused 0x40: one failed reference is
    // enough to lose the packet.
    EXPECT_NE(Commit(8), kLayerOk);
    // Only the first packet stays: its words, its entry and its patch.
    EXPECT_EQ(counters().used, 4u + 16u);
    EXPECT_EQ(counters().allocations, 2u);
    EXPECT_EQ(counters().patches, 1u);

    // The full list is then flushed before the next packet, which fits.
    ASSERT_EQ(FlushCmdBuffer(&ctx()), kLayerOk);
    p = Reserve(8);
    // After the flush the list is empty again, so entry 0 and these three handles fill its 4
    // entries exactly.
    for (ULONG h : {0x20u, 0x30u, 0x40u}) EXPECT_EQ(Reference(h, p), kLayerOk);
    EXPECT_EQ(Commit(8), kLayerOk);
    EXPECT_EQ(counters().allocations, 4u);
}

TEST_F(WddmRow, ReferencingALockedSurfaceUnlocksItOnceUnlessExempt) {
    Start();
    struct Case {
        ULONG locks;
        ULONG flags;
        ULONG after;
    };
    // A lock count of 3 drops to 0 with one reference. Either flag bit on its own, 0x200000 or
    // 0x400000, leaves the count at 2, and the reference still succeeds.
    for (const Case c : {Case{3, 0, 0}, Case{1, 0, 0}, Case{2, 0x200000, 2}, Case{2, 0x400000, 2}, Case{0, 0, 0}}) {
        SCOPED_TRACE(c.locks);
        SCOPED_TRACE(c.flags);
        SurfaceObject surface = {};
        surface.lock_count = c.locks;
        surface.flags = c.flags;
        surface.allocation_handle = 0x77;
        ULONG* p = Reserve(4);
        CmdAllocRef ref = {};
        // The reference names only the surface, and the handle is taken from there. It is 0x77 in
        // each round, so the later rounds find entry 1 again.
        ref.surface = &surface;
        ref.patch = ref.split = p;
        ASSERT_EQ(CmdBufReferenceAllocation(&ctx(), &ref), kLayerOk);
        EXPECT_EQ(surface.lock_count, c.after);
        EXPECT_EQ(GetRuntime().allocs[0][1].handle, 0x77u);
        Commit(4);
    }
}

int g_unlocks = 0;
// Takes off a single lock, so a count that falls from 4 to 0 with one call shows that the
// reference code clears the rest itself.
void UnlockOnce(LayerContext*, SurfaceObject* surface) {
    ++g_unlocks;
    --surface->lock_count;
}

TEST_F(WddmRow, TheUnlockGoesThroughTheSurfaceManager) {
    Start();
    const SurfaceCoreCalls calls = {nullptr, nullptr, UnlockOnce};
    SurfaceManager sm = {};
    sm.core_calls = &calls;
    ctx().surface_manager = &sm;
    SurfaceObject surface = {};
    surface.lock_count = 4;
    ULONG* p = Reserve(4);
    CmdAllocRef ref = {};
    ref.surface = &surface;
    ref.patch = p;
    g_unlocks = 0;
    ASSERT_EQ(CmdBufReferenceAllocation(&ctx(), &ref), kLayerOk);
    EXPECT_EQ(g_unlocks, 1);
    EXPECT_EQ(surface.lock_count, 0u);
    Commit(4);
    // sm and calls are locals of this test, while the context belongs to the fixture and outlives
    // them, so the pointer is cleared before they go.
    ctx().surface_manager = nullptr;
}

// ---- flushes ----

TEST_F(WddmRow, FlushHandsTheCommittedWordsAndListsToTheRuntime) {
    Start();
    ULONG* p = Reserve(4);
    p[0] = nivra::kCmdFormPairs;
    ASSERT_EQ(Reference(0x99, p + 2), kLayerOk);
    ASSERT_EQ(Commit(4), kLayerOk);
    ASSERT_EQ(FlushCmdBuffer(&ctx()), kLayerOk);
    ASSERT_EQ(GetRuntime().submitted.size(), 1u);
    const Submission& s = GetRuntime().submitted[0];
    EXPECT_EQ(s.words.size(), 20u);
    EXPECT_EQ(s.words[0], nivra::kCmdFormPairs);
    ASSERT_EQ(s.allocations.size(), 2u);
    EXPECT_EQ(s.allocations[1].handle, 0x99u);
    ASSERT_EQ(s.patches.size(), 1u);
    // Patch offsets count bytes from the start of the buffer: p + 2 is word 2, so byte 8.
    EXPECT_EQ(s.patches[0].patch_offset, 8u);
    EXPECT_EQ(counters().used, 0u);
    EXPECT_EQ(counters().allocations, 0u);
    EXPECT_EQ(counters().patches, 0u);
    EXPECT_EQ(ctx().cmd_buffer, GetRuntime().buffers[1].data());  // the fresh buffer
    // A flush sets bit 0 of the context flags, and as the next test shows, so does one that has
    // nothing to submit.
    EXPECT_EQ(ctx().flags & 1, 1u);
}

TEST_F(WddmRow, AnEmptyFlushMakesNoCallbackButMarksTheSubmission) {
    Start();
    // A marker that tells a flush which keeps the counters from one which clears them; the other
    // counters could not show it, being 0 already.
    counters().spare = 5;
    EXPECT_EQ(FlushCmdBuffer(&ctx()), kLayerOk);
    EXPECT_EQ(CmdBufSubmitPending(&ctx()), kLayerOk);
    EXPECT_EQ(GetRuntime().calls, 0);
    EXPECT_EQ(ctx().flags & 1, 1u);
    EXPECT_EQ(counters().spare, 5u);  // slots 6 and 8 keep the counters
    EXPECT_EQ(CmdBufFlushAndReset(&ctx()), kLayerOk);
    EXPECT_EQ(GetRuntime().calls, 0);
    EXPECT_EQ(counters().spare, 0u);  // slot 10 clears them
}

TEST_F(WddmRow, AFullListFlushesBeforeTheNextReservation) {
    struct Case {
        const char* name;
        ULONG alloc_entries;
        ULONG patch_entries;
        int references;
    };
    // Entry 0 takes a place of its own, so 3 allocation entries are full after two handles. The
    // patch list has no such entry, and 2 patches fill it.
    for (const Case c : {Case{"allocation list", 3, 16, 2}, Case{"patch list", 16, 2, 2}}) {
        SCOPED_TRACE(c.name);
        ResetHost();
        adapter = std::make_unique<fake::Adapter>(4, 0, 4);
        GetRuntime().alloc_entries = c.alloc_entries;
        GetRuntime().patch_entries = c.patch_entries;
        Start();
        ULONG* p = Reserve(4);
        for (int i = 0; i < c.references; ++i) ASSERT_EQ(Reference(0x10 + i, p + i), kLayerOk);
        ASSERT_EQ(Commit(4), kLayerOk);
        // A full list alone submits nothing; the flush waits for the next reservation, by which
        // time the packet is complete.
        EXPECT_EQ(GetRuntime().calls, 0);
        ULONG* next = Reserve(4);
        EXPECT_EQ(GetRuntime().calls, 1);
        EXPECT_EQ(next, GetRuntime().buffers[1].data());
        EXPECT_EQ(counters().allocations, 0u);
        Commit(0);
        CmdBufDestroy(&ctx(), &ctx().cmd_buf);
    }
}

TEST_F(WddmRow, FewerThan64WordsLeftFlushesAndStartsTheFreshBufferWithoutASwitch) {
    GetRuntime().buffer_words = 256;
    Start();
    int switches = 0;
    // A lambda with a capture does not convert to a plain function pointer, so the count is
    // reached through a static pointer.
    static int* counter;
    counter = &switches;
    Hw3DRow row = {};
    row.slot[kHw3DEngineSwitch] = [](LayerContext*, ULONG_PTR, ULONG_PTR, ULONG_PTR) -> ULONG_PTR {
        ++*counter;
        return 0;
    };
    auto hw = std::make_unique<Hw3DContext>();
    hw->row = &row;
    ctx().current_3d = hw.get();

    ULONG* p = Reserve(150);
    ASSERT_EQ(p, buffer());
    ASSERT_EQ(Commit(150), kLayerOk);  // 150 + 18 tail words
    EXPECT_EQ(counters().used, 168u);
    // Class 7 would bring switch words in a buffer with room, as the engine-switch test shows.
    // Here the flush comes first, and the tracked class stays 3.
    ULONG* q = Reserve(30, 7);  // 168 + 30 + 64 > 256
    EXPECT_EQ(GetRuntime().calls, 1);
    EXPECT_EQ(q, GetRuntime().buffers[1].data());
    EXPECT_EQ(switches, 0);                     // no switch right after the flush
    EXPECT_EQ(manager()->engine_class, 3u);     // nor a new class
    // Commit(0) closes the reservation without words or a tail, so the next one starts at the same
    // place.
    Commit(0);
    ULONG* r = Reserve(30, 3);  // fits: the class is checked again
    EXPECT_EQ(r, buffer());
    EXPECT_EQ(GetRuntime().calls, 1);
    Commit(0);
    // hw is destroyed at the end of this test body, before the fixture's context, which must not
    // keep pointing to it.
    ctx().current_3d = nullptr;
}

TEST_F(WddmRow, AReservationAboveTheAvailableCountIsRefused) {
    GetRuntime().buffer_words = 256;
    Start();
    ULONG* p = Reserve(4);
    Commit(4);
    LayerStatus status = 0;
    CmdSpaceRequest req = {};
    ULONG* w = nullptr;
    // One word more than the 192 that remain of 256 when 64 are held back.
    req.words = 256 - 64 + 1;
    req.engine_class = 3;
    req.write_ptr = &w;
    status = AcquireCmdSpace(&ctx(), &req);
    EXPECT_EQ(status, kLayerNoSpace);
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(req.available, 256u - 64u);
    EXPECT_EQ(manager()->status, kCmdBufStatusNoSpace);
    EXPECT_EQ(manager()->last_size, 4u);  // unchanged by the refused reservation
    EXPECT_EQ(GetRuntime().calls, 1);     // what was written went out first
    // The available count itself fits a fresh buffer.
    p = Reserve(256 - 64);
    EXPECT_EQ(p, buffer());
    EXPECT_EQ(Commit(256 - 64), kLayerOk);
}

TEST_F(WddmRow, AFailedRenderKeepsTheCommandsAndReportsTheFailure) {
    Start();
    ULONG* p = Reserve(4);
    p[0] = nivra::kCmdFormPairs;
    ASSERT_EQ(Reference(0x31, p + 1), kLayerOk);
    Commit(4);
    // The bits of this failing status must arrive unchanged in error_word, while the call itself
    // only reports that it failed.
    GetRuntime().status = static_cast<int32_t>(0x8007000E);
    EXPECT_NE(FlushCmdBuffer(&ctx()), kLayerOk);
    EXPECT_EQ(ctx().error_word, 0x8007000Eu);
    EXPECT_EQ(counters().used, 20u);
    EXPECT_EQ(counters().allocations, 2u);
    EXPECT_EQ(counters().patches, 1u);
    // The retry submits the same words.
    GetRuntime().status = 0;
    ASSERT_EQ(FlushCmdBuffer(&ctx()), kLayerOk);
    // The failed attempt left no submission behind, and the retry added no second tail, since the
    // size is still 4 + 16 words.
    ASSERT_EQ(GetRuntime().submitted.size(), 1u);
    EXPECT_EQ(GetRuntime().submitted[0].words.size(), 20u);
    EXPECT_EQ(GetRuntime().submitted[0].patches.size(), 1u);
}

TEST_F(WddmRow, AFailedRenderThatInstalledFreshBuffersStartsOverButStillReports) {
    Start();
    Reserve(4);
    Commit(4);
    GetRuntime().status = -1;
    // Here the fake runtime fails but installs new buffers all the same. The old words have no
    // buffer to stay in, so the counters restart at 0, unlike in the failure above.
    GetRuntime().fresh_on_failure = true;
    EXPECT_NE(FlushCmdBuffer(&ctx()), kLayerOk);
    EXPECT_EQ(ctx().error_word, 0xFFFFFFFFu);
    EXPECT_EQ(counters().used, 0u);
    EXPECT_EQ(ctx().cmd_buffer, GetRuntime().buffers[1].data());
}

TEST_F(WddmRow, AReservationThatCannotBeSubmittedIsRefusedNotOverrun) {
    GetRuntime().buffer_words = 256;
    Start();
    ASSERT_NE(Reserve(150), nullptr);
    Commit(150);
    GetRuntime().status = -1;
    // 168 + 100 + 64 is above 256, so the reservation needs a flush, and that fails. For 20 words
    // no flush is needed: 168 + 20 + 64 = 252.
    EXPECT_EQ(Reserve(100), nullptr);  // the buffer cannot be emptied
    EXPECT_EQ(counters().used, 168u);
    EXPECT_NE(Reserve(20), nullptr);   // what fits still goes behind
    Commit(0);
}

// ---- engine classes ----

struct SwitchLog {
    std::vector<ULONG_PTR> positions;
};
SwitchLog* g_switch_log;

// Fills the switch slot of the 3D context. It gets the write address as an integer, puts a
// four-word block there and returns 4, the number of words by which the caller's own words move
// back.
ULONG_PTR SwitchWriter(LayerContext*, ULONG_PTR position, ULONG_PTR, ULONG_PTR) {
    g_switch_log->positions.push_back(position);
    ULONG* p = reinterpret_cast<ULONG*>(position);
    p[0] = nivra::kCmdFormPairs;
    p[1] = 0;
    p[2] = 0;
    p[3] = 0x00F00000;
    return 4;
}

TEST_F(WddmRow, EngineSwitchWordsAreWrittenWhenTheClassEntersOrLeavesTheSwitchGroup) {
    Start();
    SwitchLog log;
    g_switch_log = &log;
    Hw3DRow row = {};
    row.slot[kHw3DEngineSwitch] = SwitchWriter;
    auto hw = std::make_unique<Hw3DContext>();
    hw->row = &row;
    ctx().current_3d = hw.get();

    struct Step {
        ULONG engine_class;
        size_t switches;
        ULONG class_after;
    };
    // Classes 7, 8 and 10 are tracked as 6, so moving among them writes nothing. Switch words come
    // on the way into the group, 3 to 7 and 1 to 6, and on the way out, 10 to 3; the step from 3
    // to 1 stays outside.
    const Step steps[] = {{3, 0, 3}, {7, 1, 6}, {8, 1, 6}, {10, 1, 6}, {3, 2, 3}, {1, 2, 1}, {6, 3, 6}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.engine_class);
        // Switch words count as used during Reserve, so a change of used before the commit tells
        // that they were written.
        const ULONG before = counters().used;
        ULONG* p = Reserve(4, s.engine_class);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(log.positions.size(), s.switches);
        EXPECT_EQ(manager()->engine_class, s.class_after);
        const bool switched = counters().used != before;
        if (switched) {
            EXPECT_EQ(log.positions.back(), reinterpret_cast<ULONG_PTR>(buffer() + before));
            EXPECT_EQ(p, buffer() + before + 4);  // behind the switch words
        }
        ASSERT_EQ(Commit(4), kLayerOk);
    }
    ctx().current_3d = nullptr;
}

TEST_F(WddmRow, WithoutASwitchWriterTheClassIsNotTracked) {
    Start();
    // current_3d is not set here, so no slot can write switch words. The tracked class keeps its
    // starting 0 instead of moving to 6 without a switch in the stream.
    Reserve(4, 7);
    EXPECT_EQ(manager()->engine_class, 0u);
    Commit(0);
}

}  // namespace
