// The command-buffer manager: creation and rows, the wrappers, the
// per-generation rows, stream markers and legacy fences.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "layer/hal/adapter_hal.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/cmdbuf/gen_cmdbuf.h"
#include "layer/hal/hw_ops.h"
#include "nivra/command_words.h"
#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "tests/layer/cmdbuf/cmdbuf_fixture.h"

using namespace cmdbuf_test;

namespace {

// A flush hook is a plain function pointer without user data, so the count is a global that tests
// clear before use. The hook submits nothing and leaves the written words in place.
int g_flushes = 0;
LayerStatus CountFlush(LayerContext*) {
    ++g_flushes;
    return kLayerOk;
}

// ---- creation ----

class Manager : public CmdBufTest {};

TEST_F(Manager, AWddmHostGetsTheWddmRowWhateverTheGeneration) {
    struct Case {
        ULONG host_mode;
        ULONG generation;
        ULONG kind;
        const CmdBufRow* row;
    };
    // Host mode 1 takes the WDDM row for any generation. Mode 0 goes by generation, as 6 with kind
    // 7 gives row 6, and mode 2 has no row here.
    const Case cases[] = {
        {1, 0, 0, &kCmdBufWddmRow}, {1, 4, 4, &kCmdBufWddmRow}, {1, 6, 7, &kCmdBufWddmRow},
        {0, 5, 5, CmdGenRow(5)},    {0, 6, 7, CmdGenRow(6)},    {0, 3, 3, CmdGenRow(3)},
        {0, 0, 2, CmdGenRow(2)},    {0, 1, 1, CmdGenRow(1)},    {2, 7, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.generation);
        EXPECT_EQ(CmdBufSelectRow(c.host_mode, c.generation, c.kind), c.row);
    }
    // Rows 5 and 6 must be distinct, or the cases above could not tell a right choice from a wrong
    // one. Generations 0 to 2 share a single row.
    EXPECT_NE(CmdGenRow(5), CmdGenRow(6));
    for (const CmdBufRow* row : {CmdGenRow(0), CmdGenRow(1), CmdGenRow(2)}) EXPECT_EQ(row, CmdGenRow(0));

    // Generation 6 has a row of its own, yet the started manager takes the WDDM row. That row
    // keeps its position in counters, so no stream is made.
    adapter->info->identity.chip_generation = 6;
    Start();
    EXPECT_EQ(manager()->base_row, &kCmdBufWddmRow);
    EXPECT_NE(manager()->wddm, nullptr);
    EXPECT_EQ(manager()->row_aux, &kCmdBufWddmRow);
    EXPECT_EQ(manager()->stream, nullptr);
}

// Every slot of every row holds a routine: the manager never tests a slot.
TEST_F(Manager, NoRowHasAnEmptySlot) {
    for (const CmdBufRow* row : {&kCmdBufWddmRow, CmdGenRow(0), CmdGenRow(3), CmdGenRow(4), CmdGenRow(5),
                                 CmdGenRow(6)}) {
        // A row is read as a plain array of pointers, so kCmdBufRowSlots has to match the size of
        // the row structure.
        void* slots[kCmdBufRowSlots];
        std::memcpy(slots, row, sizeof(slots));
        for (ULONG i = 0; i < kCmdBufRowSlots; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
    }
    adapter->info->identity.chip_generation = 9;  // no row: the empty one
    ctx().host_mode = 0;
    Start();
    EXPECT_EQ(manager()->base_row, CmdGenRow(0));
    // The empty row's routines can be called without harm: a reservation yields null, while
    // setting a hook and flushing report success.
    EXPECT_EQ(Reserve(4), nullptr);
    EXPECT_EQ(CmdBufSetFlushHook(&ctx(), nullptr), kLayerOk);
    EXPECT_EQ(FlushCmdBuffer(&ctx()), kLayerOk);
}

TEST_F(Manager, CreationFailuresLeaveNothingBehind) {
    // Creation is made to fail at its first and then its second heap allocation. In the second
    // round the first block already exists and has to be freed again.
    for (uint32_t nth = 1; nth <= 2; ++nth) {
        SCOPED_TRACE(nth);
        plat::FaultArm("alloc.heap", nth);
        // A non-null start value shows that a failed creation clears the caller's pointer.
        CmdBufManager* m = reinterpret_cast<CmdBufManager*>(1);
        EXPECT_EQ(CmdBufCreate(&ctx(), &m), kLayerNoSpace);
        EXPECT_EQ(m, nullptr);
        EXPECT_EQ(plat::TrackedLiveCount(), 0u);
        plat::FaultResetAll();
    }
    EXPECT_EQ(CmdBufDestroy(&ctx(), &ctx().cmd_buf), kLayerOk);  // nothing to destroy
}

TEST_F(Manager, TheFenceObjectIsMadeAtCreationAndReleasedAtDestruction) {
    ASSERT_EQ(HalInitAdapter(&ctx(), &adapter->record), kLayerOk);
    // Creation changes the context's kind for a moment while it makes the fence object, so the
    // value is kept for comparison.
    const ULONG kind = ctx().kind;
    Start();
    EXPECT_EQ(ctx().kind, kind);  // restored after the fence object
    ASSERT_NE(manager()->fence, nullptr);
    EXPECT_EQ(fake::GetHost().alloc_calls, 1);
    // The index is read now because the manager and its fence pointer are gone after the
    // destruction below.
    const ULONG slot = manager()->fence->index;
    CmdBufDestroy(&ctx(), &ctx().cmd_buf);
    EXPECT_EQ(ctx().cmd_buf, nullptr);
    ASSERT_EQ(fake::GetHost().released.size(), 1u);
    EXPECT_EQ(fake::GetHost().released[0], slot);
    HalReleaseAdapter(&ctx(), &adapter->record);
}

TEST_F(Manager, TheFenceObjectIsMadeWithTheFenceObjectKind) {
    // The lambda below must convert to a function pointer and so cannot capture a local. Being
    // static, the value survives a repeated run and is cleared first.
    static ULONG seen_kind;
    seen_kind = 0;
    // Working on a copy replaces one routine and leaves the shared row as it is for other tests.
    AdapterHal row = *AdapterHalRow(kAdapterHalWddmRow);
    row.CreateSyncObject = [](LayerContext* c, SyncObject** out, const AdapterHal*) -> LayerStatus {
        seen_kind = c->kind;
        *out = nullptr;
        // Success without an object is a valid answer: creation goes on, and destruction has no
        // fence to release.
        return kLayerOk;
    };
    adapter->record.hal = &row;
    const ULONG kind = ctx().kind;
    Start();
    EXPECT_EQ(seen_kind, 16u);
    EXPECT_EQ(ctx().kind, kind);
    CmdBufDestroy(&ctx(), &ctx().cmd_buf);
    // The copied row is a local of this test, while TearDown still uses the adapter record. The
    // record is therefore pointed back at the shared row before the copy disappears.
    adapter->record.hal = AdapterHalRow(kAdapterHalWddmRow);
}

TEST_F(Manager, CreationInstallsTheManagerAsTheAdapterRowsStream) {
    // The installed stream is not tied to a context, so an earlier test may have left one.
    // Clearing it makes the check below prove that creation installs it.
    HalInstallCmdStream(nullptr);
    Start();
    EXPECT_EQ(HalGetCmdStream(), CmdBufHalStream());
    // A sync wait flushes through the manager.
    ULONG* p = Reserve(4);
    p[0] = nivra::kCmdFormPairs;
    Commit(4);
    // The flush goes through the installed stream, the road a sync wait takes, and must end in the
    // render callback just like a direct flush.
    HalGetCmdStream()->Flush(&ctx());
    EXPECT_EQ(GetRuntime().submitted.size(), 1u);
}

// ---- the wrappers ----

TEST_F(Manager, ACommitOfNoWordsCommitsNothingButClearsThePendingWord) {
    Start();
    HwHal(adapter->info.get())->pending = 1;
    // Committing zero words gives a reservation back: the eight words are not counted as used.
    // Other tests use Commit(0) in the same way to drop a reservation.
    ASSERT_NE(Reserve(8), nullptr);
    EXPECT_EQ(Commit(0), kLayerOk);
    EXPECT_EQ(counters().used, 0u);
    EXPECT_EQ(HwHal(adapter->info.get())->pending, 0u);
    HwHal(adapter->info.get())->pending = 1;
    // The deferred commit clears the pending word too, even when it gets no record.
    CmdBufCommitDeferred(&ctx(), nullptr);
    EXPECT_EQ(HwHal(adapter->info.get())->pending, 0u);
}

TEST_F(Manager, ASuccessfulReservationRecordsItsSize) {
    Start();
    ASSERT_NE(Reserve(12), nullptr);
    EXPECT_EQ(manager()->last_size, 12u);
    Commit(12);
    // 5000 words exceed the 1024 of the buffer. The refusal sets the status but leaves the size of
    // the last successful reservation at 12.
    EXPECT_EQ(Reserve(5000), nullptr);
    EXPECT_EQ(manager()->last_size, 12u);
    EXPECT_EQ(manager()->status, kCmdBufStatusNoSpace);
}

TEST_F(Manager, AFlushHookReplacesTheFlushOfThisContextOnly) {
    Start();
    fake::Adapter other(4, 0, 4);
    other.ctx.cmd_buffer = GetRuntime().buffers[1].data();
    // The size is in bytes, so this second context has room for 16 words.
    other.ctx.cmd_buffer_size = 64;
    ASSERT_EQ(CmdBufCreate(&other.ctx, &other.ctx.cmd_buf), kLayerOk);
    g_flushes = 0;
    // The hook goes into the manager's own copy of the row. Writing it to the shared
    // kCmdBufWddmRow would redirect the other context's flush as well.
    ASSERT_EQ(CmdBufSetFlushHook(&ctx(), CountFlush), kLayerOk);
    FlushCmdBuffer(&ctx());
    FlushCmdBuffer(&other.ctx);
    EXPECT_EQ(g_flushes, 1);
    EXPECT_EQ(other.ctx.cmd_buf->row->Flush, kCmdBufWddmRow.Flush);
    // A null hook puts the row's own flush back.
    CmdBufSetFlushHook(&ctx(), nullptr);
    EXPECT_EQ(manager()->row->Flush, kCmdBufWddmRow.Flush);
    // The second manager is destroyed by hand because TearDown knows only the fixture's adapter
    // and would count this one as a leak.
    CmdBufDestroy(&other.ctx, &other.ctx.cmd_buf);
}

TEST_F(Manager, FlushOnCountSubmitsTheCurrentBatchOnce) {
    Start();
    CmdBufAdapterFences* f = CmdBufFences(&ctx());
    ASSERT_NE(f, nullptr);
    f->batch = 7;
    g_flushes = 0;
    CmdBufSetFlushHook(&ctx(), CountFlush);
    // A count of 6 does not match batch 7 and does nothing. The first 7 flushes and sets
    // batch_flushed, which keeps the second 7 from flushing again.
    CmdBufFlushOnCount(&ctx(), 6);
    EXPECT_EQ(g_flushes, 0);
    CmdBufFlushOnCount(&ctx(), 7);
    CmdBufFlushOnCount(&ctx(), 7);
    EXPECT_EQ(g_flushes, 1);
    EXPECT_EQ(f->batch_flushed, 1u);
}

// ---- per-generation rows ----

class GenRows : public CmdBufTest {
protected:
    // Prepares an adapter whose commands go to a hardware ring instead of the runtime's buffers.
    // Host mode 0 has to be set before StartGen, because creation picks the row by it.
    void SetUp() override {
        CmdBufTest::SetUp();
        hal = std::make_unique<HalAdapterState>();
        hal->ring = ring.data();
        // The ring size is in bytes: 4096 for 1024 words.
        HwHal(adapter->info.get())->ring_size = 1024 * 4;
        adapter->record.hal_state = hal.get();
        ctx().host_mode = 0;
        models.clear();
        CmdGenSetSoftwareModel(Model);
    }
    void TearDown() override {
        CmdBufTest::TearDown();
        // The model routine is installed for the whole process, so it is removed here, after the
        // base class has destroyed the manager that may call it.
        CmdGenSetSoftwareModel(nullptr);
    }
    // Calls CmdBufCreate directly and not Start, since these rows take their buffer from the ring
    // and need none of the runtime's.
    void StartGen(ULONG generation) {
        adapter->info->identity.chip_generation = generation;
        ASSERT_EQ(CmdBufCreate(&ctx(), &ctx().cmd_buf), kLayerOk);
    }
    CmdStreamState* stream() { return manager()->stream; }
    // Keeps one vector for each run of the model, so tests can check both how often it ran and
    // what it was given.
    static void Model(LayerContext*, const ULONG* words, ULONG count) {
        models.emplace_back(words, words + count);
    }
    static std::vector<std::vector<ULONG>> models;
    // The hardware buffer, on a 16-byte boundary as the chip wants it.
    struct alignas(16) Ring {
        ULONG w[1024] = {};
        ULONG* data() { return w; }
        ULONG& operator[](size_t i) { return w[i]; }
    };
    std::unique_ptr<HalAdapterState> hal;
    Ring ring;
};
std::vector<std::vector<ULONG>> GenRows::models;

TEST_F(GenRows, Generation5HardwareModeWritesAtTheCursorAndPadsWithTheCycle) {
    HwHal(adapter->info.get())->memory_type = 4;
    StartGen(5);
    ASSERT_NE(stream(), nullptr);
    EXPECT_EQ(stream()->mode, kCmdModeHardware);
    EXPECT_EQ(stream()->start, ring.data());
    EXPECT_EQ(stream()->capacity, 1024u);
    EXPECT_EQ(stream()->capacity_k, 1u);
    EXPECT_EQ(stream()->in_kind4, 1u);
    EXPECT_EQ(stream()->aux->words[0], 0x4000u);
    EXPECT_EQ(stream()->aux->hw_base, reinterpret_cast<uintptr_t>(ring.data()));
    ULONG* p = nullptr;
    CmdSpaceRequest request = {5, kCmdClassPacket, &p, 0};
    ASSERT_EQ(AcquireCmdSpace(&ctx(), &request), kLayerOk);
    // The request reports the whole span of 1024 words, not the five asked for.
    EXPECT_EQ(request.available, 1024u);  // the span of the buffer
    Commit(0);
    p = Reserve(5);
    ASSERT_EQ(p, ring.data());
    // After a successful reservation the status holds the stream's mode, where a refused one
    // leaves an error code.
    EXPECT_EQ(manager()->status, kCmdModeHardware);
    for (int i = 0; i < 5; ++i) p[i] = 0x10 + i;
    ASSERT_EQ(Commit(5), kLayerOk);
    // Five words are padded to eight, a full 16 bytes. The three fillers differ by their place in
    // the cycle, and the next reservation starts at word 8.
    EXPECT_EQ(stream()->cursor, ring.data() + 8);
    for (ULONG i = 0; i < 3; ++i) EXPECT_EQ(ring[5 + i], nivra::CmdCycleFiller(i));
    EXPECT_EQ(Reserve(4), ring.data() + 8);
    Commit(0);
    EXPECT_TRUE(models.empty());
}

TEST_F(GenRows, TheRingKickFlushesOnlyAHardwareRing) {
    for (const bool model : {false, true}) {
        SCOPED_TRACE(model);
        // The option puts the stream into model mode, where the words do not wait in a hardware
        // ring and a kick has nothing to flush.
        adapter->opts().TalvexForceAGPDB = model ? 1 : 0;
        StartGen(4);
        g_flushes = 0;
        CmdBufSetFlushHook(&ctx(), CountFlush);
        CmdBufHalStream()->KickRing(&ctx());
        EXPECT_EQ(g_flushes, model ? 0 : 1);
        // Destroyed inside the loop, since the next round creates a manager in the same context
        // field.
        CmdBufDestroy(&ctx(), &ctx().cmd_buf);
    }
}

TEST_F(GenRows, Generation5GivesClassZeroTheHardwareBufferAndDiscardsHwNullWrites) {
    adapter->opts().TalvexHWNull = 1;
    StartGen(5);
    // With this option the ring of 1024 words is split into two halves of 512.
    EXPECT_EQ(stream()->capacity, 512u);  // the second half takes the writes to drop
    EXPECT_EQ(stream()->discard_words, 512u);
    struct Case {
        ULONG kind, engine_class;
        ULONG* expected;
    };
    // Kind 4 is sent to the discard half, which starts at word 512. Kind 2 writes to the real
    // half, for the packet class and for class zero.
    for (const Case c : {Case{4, kCmdClassPacket, ring.data() + 512}, Case{2, kCmdClassPacket, ring.data()},
                         Case{2, 0, ring.data()}}) {
        SCOPED_TRACE(::testing::Message() << c.kind << "/" << c.engine_class);
        ctx().kind = c.kind;
        EXPECT_EQ(Reserve(8, c.engine_class), c.expected);
        // Dropping the reservation keeps the buffer empty, which the class zero case depends on.
        Commit(0);
    }
    ctx().kind = 2;
    ASSERT_NE(Reserve(8), nullptr);
    Commit(8);
    EXPECT_EQ(Reserve(8, 0), nullptr);  // class 0 only while the buffer is empty
    Commit(0);
}

TEST_F(GenRows, Generation5RefusesWhatExceedsTheBufferAndWrapsWhatDoesNot) {
    StartGen(5);
    // Rounded up to four words, 1022 becomes 1024. A request that would fill the whole buffer is
    // already refused, and wrapping could not help it.
    EXPECT_EQ(Reserve(1022), nullptr);
    EXPECT_EQ(manager()->status, kCmdBufStatusNoSpace);
    ASSERT_NE(Reserve(1000), nullptr);
    Commit(1000);
    // After 1000 words 24 are left, too few for 100, so the reservation restarts at the front of
    // the ring.
    EXPECT_EQ(Reserve(100), ring.data());  // wraps to the start
    Commit(0);
}

TEST_F(GenRows, Generation5ModelModeRunsTheWordsThroughTheModel) {
    struct Case {
        const char* option;
        ULONG start_offset;
        ULONG capacity;
    };
    // The first option starts at the ring's first word with half of it, 512 words. The second
    // skips four words and keeps the other 1020.
    for (const Case c : {Case{"AGP", 0, 512}, Case{"CModel", 4, 1020}}) {
        SCOPED_TRACE(c.option);
        // Options stay set on an adapter, so each round gets a fresh one. The ring, its size and
        // the host mode then have to be attached again before StartGen.
        ResetHost();
        adapter = std::make_unique<fake::Adapter>(4, 0, 4);
        adapter->record.hal_state = hal.get();
        HwHal(adapter->info.get())->ring_size = 1024 * 4;
        ctx().host_mode = 0;
        models.clear();
        if (std::string(c.option) == "AGP") adapter->opts().TalvexForceAGPDB = 1;
        else adapter->opts().TalvexCModelType = 1;
        StartGen(5);
        EXPECT_EQ(stream()->mode, kCmdModeModel);
        EXPECT_EQ(stream()->start, ring.data() + c.start_offset);
        EXPECT_EQ(stream()->capacity, c.capacity);
        ULONG* p = Reserve(2);
        ASSERT_NE(p, nullptr);
        p[0] = nivra::CmdShortPairWord(0x100);
        p[1] = 0x5;
        Commit(2);
        ASSERT_EQ(models.size(), 1u);
        // The model receives the padded form: two words were committed and four arrive.
        EXPECT_EQ(models[0].size(), 4u);  // padded to 16 bytes
        EXPECT_EQ(models[0][1], 0x5u);
        // The model has consumed the words by the time Commit returns, so the cursor is back at
        // the start.
        EXPECT_EQ(stream()->cursor, stream()->start);
        CmdBufDestroy(&ctx(), &ctx().cmd_buf);
    }
}

TEST_F(GenRows, Generation5WithForcePciWritesToTheStagingArea) {
    adapter->opts().TalvexForcePCI = 1;
    StartGen(5);
    ULONG* p = Reserve(16);
    // The caller writes into the staging area instead of the ring, and after the commit the cursor
    // stands at the start again.
    EXPECT_EQ(p, stream()->staging);
    Commit(16);
    EXPECT_EQ(stream()->cursor, stream()->start);
}

TEST_F(GenRows, Generation6UsesTheStreamItIsGivenAndFlushesThroughTheHook) {
    StartGen(6);
    EXPECT_EQ(stream(), nullptr);  // slot 0 makes none
    // Without a stream there is nowhere to write, so the reservation is refused.
    EXPECT_EQ(Reserve(4), nullptr);
    auto s = std::make_unique<CmdStreamState>();
    struct alignas(16) Buf {
        ULONG w[64] = {};
        ULONG* data() { return w; }
        ULONG& operator[](size_t i) { return w[i]; }
    } buf;
    s->capacity = 64;
    // The stream is given first because the start, end and cursor describe its buffer. The
    // capacity read back below is the 64 stored in it.
    CmdBufSetMarker(&ctx(), kCmdMarkerStream, s.get());
    CmdBufSetMarker(&ctx(), kCmdMarkerStart, buf.data());
    CmdBufSetMarker(&ctx(), kCmdMarkerEnd, buf.data() + 64);
    CmdBufSetMarker(&ctx(), kCmdMarkerCursor, buf.data());
    EXPECT_EQ(CmdBufGetMarker(&ctx(), kCmdMarkerStream), reinterpret_cast<ULONG_PTR>(s.get()));
    EXPECT_EQ(CmdBufGetMarker(&ctx(), kCmdMarkerCapacity), 64u);
    EXPECT_EQ(CmdBufGetMarker(&ctx(), kCmdMarkerEnd), reinterpret_cast<ULONG_PTR>(buf.data() + 64));
    // An unknown marker number reads as zero.
    EXPECT_EQ(CmdBufGetMarker(&ctx(), 9), 0u);
    CmdBufSetMarker(&ctx(), kCmdMarkerFour, buf.data() + 1);
    CmdBufSetMarker(&ctx(), kCmdMarkerFive, buf.data() + 2);
    EXPECT_EQ(CmdBufGetMarker(&ctx(), kCmdMarkerFour), reinterpret_cast<ULONG_PTR>(buf.data() + 1));
    EXPECT_EQ(CmdBufGetMarker(&ctx(), kCmdMarkerFive), reinterpret_cast<ULONG_PTR>(buf.data() + 2));

    EXPECT_EQ(CmdBufSubmitPending(&ctx()), 0u);  // nothing written yet
    ULONG* p = Reserve(6);
    ASSERT_EQ(p, buf.data());
    Commit(6);
    // Six words are padded to eight as in generation 5, but here both fillers are the same word
    // and do not follow a cycle.
    EXPECT_EQ(buf[6], nivra::kCmdFiller);
    EXPECT_EQ(buf[7], nivra::kCmdFiller);
    EXPECT_EQ(CmdBufSubmitPending(&ctx()), 1u);  // words are pending
    // With the eight words before it this brings the cursor to 48 of 64. The 16 left are too few
    // for the 20 asked for next.
    ASSERT_NE(Reserve(40), nullptr);
    Commit(40);
    // No room: the row's flush does nothing, so the request is refused.
    EXPECT_EQ(Reserve(20), nullptr);
    // A hook that empties the buffer makes room.
    static ULONG* start;
    // The hook cannot capture, so it reads the buffer's start from a static variable.
    start = buf.data();
    CmdBufSetFlushHook(&ctx(), [](LayerContext* c) -> LayerStatus {
        CmdBufSetMarker(c, kCmdMarkerCursor, start);
        return kLayerOk;
    });
    EXPECT_EQ(Reserve(20), buf.data());
    Commit(0);
    EXPECT_EQ(Reserve(62), nullptr);  // above the capacity with its padding
    // The stream and its buffer are locals of this test, while the manager lives on until
    // TearDown. Taking the stream away keeps the destruction from touching memory that is gone.
    CmdBufSetMarker(&ctx(), kCmdMarkerStream, nullptr);
}

TEST_F(GenRows, TheEngineStateCheckFlushesOnlyOnTwoProcessorAdapters) {
    StartGen(5);
    g_flushes = 0;
    CmdBufSetFlushHook(&ctx(), CountFlush);
    auto hw = std::make_unique<Hw3DContext>();
    // The state differs from the 1 the stream holds, so the missing flush below is due to the
    // processor count and not to equal states.
    hw->engine_state = 2;
    ctx().current_3d = hw.get();
    // The check is part of reserving space, so a reservation that is dropped at once is enough to
    // trigger it.
    Reserve(4);
    Commit(0);
    EXPECT_EQ(g_flushes, 0);  // one processor: no check
    EXPECT_EQ(stream()->engine_state, 1u);

    adapter->record.processor_count = 2;
    Reserve(4);
    Commit(0);
    // State 2 against the recorded 1 causes one flush, and the new state is recorded so that the
    // next reservation finds no change.
    EXPECT_EQ(g_flushes, 1);
    EXPECT_EQ(stream()->engine_state, 2u);
    Reserve(4);
    Commit(0);
    EXPECT_EQ(g_flushes, 1);  // unchanged state
    hw->engine_state = -1;
    // The hold suppresses the flush but not the recording: -1 is stored as 0xFFFFFFFF.
    stream()->hold = 1;
    Reserve(4);
    Commit(0);
    EXPECT_EQ(g_flushes, 1);  // held: recorded without a flush
    EXPECT_EQ(stream()->engine_state, 0xFFFFFFFFu);
    // The 3D context is a local, so the pointer to it is cleared before it goes away.
    ctx().current_3d = nullptr;
}

// ---- legacy fences ----

TEST(LegacyFences, FenceValuesCompareModulo32Bits) {
    struct Case {
        ULONG fence;
        ULONG completed;
        bool passed;
    };
    // A completed value at or above the fence passes. A smaller one passes too if it lies more
    // than 0x80000000 below, as after a wrap: 0x80000011 - 0x10 = 0x80000001 passes, while
    // 0x80000010 - 0x10 = 0x80000000 does not.
    for (const Case c : {Case{5, 5, true}, Case{5, 4, false}, Case{5, 6, true}, Case{0xFFFFFFF0, 0x10, true},
                         Case{0x80000010, 0x10, false}, Case{0x80000011, 0x10, true}, Case{0x10, 0xFFFFFFF0, true}}) {
        SCOPED_TRACE(c.fence);
        EXPECT_EQ(CmdFenceValuePassed(c.fence, c.completed), c.passed);
    }
}

// Runs on a generation 5 stream whose completed values are set by hand. No engine advances them,
// so a wait for a higher value can end only at its bound.
class Fences : public GenRows {
protected:
    void SetUp() override {
        GenRows::SetUp();
        StartGen(5);
        f = CmdBufFences(&ctx());
    }
    // Appends an entry behind the last pending one, wrapping at the end of the ring. It does not
    // check for a full ring, so a test may pend only a few.
    void Pend(ULONG fence, ULONG publish, ULONG type) {
        CmdStreamState* s = stream();
        s->fences[(s->fence_start + s->fence_count) % kCmdFenceRingEntries] = {fence, publish, type};
        ++s->fence_count;
    }
    CmdBufAdapterFences* f = nullptr;
};

TEST_F(Fences, RetiringWithoutWaitStopsAtTheFirstUnpassedEntry) {
    // The extra low bit shows that retiring clears the busy flag and nothing else.
    ULONG surface_flags = kCmdFenceSurfaceBusy | 1;
    f->fence_surface_flags = &surface_flags;
    struct Case {
        const char* name;
        std::vector<CmdFenceEntry> entries;
        ULONG completed0, completed1;
        ULONG result;
        ULONG left;
        ULONG publish;
    };
    // Entries retire strictly in order, and publish takes the number of the last one retired. An
    // unpassed type 1 entry gives 0. An unpassed type 0 entry gives 0 only with another entry
    // behind it; alone it stays pending and the result is 1. In the fourth case fence 1 has passed
    // but stays behind the unpassed 9.
    const std::vector<Case> cases = {
        {"all passed", {{3, 30, 0}, {4, 40, 1}}, 5, 5, 1, 0, 40},
        {"type 1 unpassed", {{3, 30, 0}, {9, 90, 1}}, 5, 5, 0, 1, 30},
        {"other unpassed after a type 1", {{2, 20, 1}, {9, 90, 0}}, 5, 5, 1, 1, 20},
        {"other unpassed with two pending", {{9, 90, 0}, {1, 10, 1}}, 5, 5, 0, 2, 0},
        {"other unpassed alone", {{9, 90, 0}}, 5, 5, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This drops what the last case left pending. The start position stays wherever the walk
        // moved it, which Pend allows for.
        stream()->fence_count = 0;
        f->publish = 0;
        for (const CmdFenceEntry& e : c.entries) Pend(e.fence, e.publish, e.type);
        f->completed[0] = c.completed0;
        f->completed[1] = c.completed1;
        EXPECT_EQ(CmdBufRetireFences(&ctx(), 0), c.result);
        EXPECT_EQ(stream()->fence_count, c.left);
        EXPECT_EQ(f->publish, c.publish);
    }
    EXPECT_EQ(surface_flags, 1u);  // a retired type-1 entry marks the fence surface idle
}

TEST_F(Fences, AWaitingWalkStopsAtALoneUnpassedEntryOfTheFirstEngine) {
    Pend(9, 90, 0);
    f->completed[0] = 5;
    EXPECT_EQ(CmdBufRetireFences(&ctx(), 1), 1u);  // no wait, no timeout
    EXPECT_EQ(stream()->fence_count, 1u);
    Pend(10, 100, 0);  // two pending: the first is waited for
    // Fence 9 now has an entry behind it and completed stays at 5, so the wait runs to its bound.
    EXPECT_EQ(CmdBufRetireFences(&ctx(), 1), kLayerTimeout);
}

TEST_F(Fences, WaitsAreBoundedAndReportATimeout) {
    // Unlike a lone type 0 entry, a lone type 1 entry is waited for. It is compared with the
    // second completed value.
    Pend(9, 90, 1);
    f->completed[1] = 5;
    EXPECT_EQ(CmdBufRetireFences(&ctx(), 1), kLayerTimeout);
    EXPECT_EQ(stream()->fence_count, 1u);
    f->completed[1] = 9;
    EXPECT_EQ(CmdBufRetireFences(&ctx(), 1), 1u);
    EXPECT_EQ(f->publish, 90u);

    // A batch is compared with the first completed value: 3 is short of 4 and times out, while 4
    // succeeds and also clears batch_flushed.
    f->batch = 4;
    f->completed[0] = 3;
    EXPECT_EQ(CmdBufWaitBatch(&ctx()), kLayerTimeout);
    f->completed[0] = 4;
    f->batch_flushed = 1;
    EXPECT_EQ(CmdBufWaitBatch(&ctx()), kLayerOk);
    EXPECT_EQ(f->batch_flushed, 0u);
}

TEST_F(Fences, FencePassedComparesThePendingFenceWithTheFirstEngine) {
    struct Case {
        ULONG pending, completed0, completed1;
        ULONG passed;
    };
    // In the second case the other engine has reached 9, yet fence 5 has not passed because the
    // first engine stands at 4. The large values cover the wrap.
    for (const Case c : {Case{5, 5, 0, 1}, Case{5, 4, 9, 0}, Case{5, 6, 0, 1}, Case{0x10, 0xFFFFFFF0, 0, 1},
                         Case{0x80000011, 0x10, 0, 1}, Case{0x80000010, 0x10, 0, 0}}) {
        SCOPED_TRACE(c.pending);
        f->pending = c.pending;
        f->completed[0] = c.completed0;
        f->completed[1] = c.completed1;
        EXPECT_EQ(CmdBufFencePassed(&ctx()), c.passed);
    }
}

TEST_F(Fences, FlushIfBatchDoneFlushesOnceTheFlushedBatchHasCompleted) {
    g_flushes = 0;
    CmdBufSetFlushHook(&ctx(), CountFlush);
    Pend(3, 30, 0);
    f->batch = 4;
    struct Step {
        ULONG flushed, completed;
        int flushes;       // flushes so far
        ULONG flushed_after;
    };
    // The steps build on each other. Without a flushed batch a high completed value does nothing,
    // and 3 is short of batch 4. Reaching 4 flushes once and clears the flag, so the last step
    // adds no flush.
    for (const Step s : {Step{0, 9, 0, 0}, Step{1, 3, 0, 1}, Step{1, 4, 1, 0}, Step{0, 4, 1, 0}}) {
        SCOPED_TRACE(s.completed);
        f->batch_flushed = s.flushed;
        f->completed[0] = s.completed;
        EXPECT_EQ(CmdBufFlushIfBatchDone(&ctx()), kLayerOk);
        EXPECT_EQ(g_flushes, s.flushes);
        EXPECT_EQ(f->batch_flushed, s.flushed_after);
    }
    EXPECT_EQ(stream()->fence_count, 0u);  // the walk retired the passed fence without waiting
    EXPECT_EQ(f->publish, 30u);
}

TEST_F(Fences, ANewBatchWaitsForTheFlushedBatchAndSubmitsItsFence) {
    g_flushes = 0;
    CmdBufSetFlushHook(&ctx(), CountFlush);
    f->batch = 7;
    f->batch_flushed = 1;
    f->completed[0] = 6;  // the flushed batch has not completed
    // The wait for batch 7 times out, and the call returns the old number without starting a batch
    // or flushing.
    EXPECT_EQ(CmdBufNewBatch(&ctx()), 7u);
    EXPECT_EQ(g_flushes, 0);
    f->completed[0] = 7;
    EXPECT_EQ(CmdBufNewBatch(&ctx()), 8u);
    EXPECT_EQ(g_flushes, 2);  // the wait's flush, then the new batch's fence
    EXPECT_EQ(f->batch_flushed, 0u);
}

TEST_F(Fences, ANewBatchWritesTheFencePacketAndPublishesItsNumber) {
    f->batch = 7;
    f->address[0] = 0x1000;
    f->address[1] = 0x2000;
    // The cursor is kept because the packet is written there and the cursor then moves on.
    ULONG* at = stream()->cursor;
    EXPECT_EQ(CmdBufNewBatch(&ctx()), 8u);
    EXPECT_EQ(f->batch_published, 8u);
    nivra::CmdLegacyFencePacket packet;
    std::memcpy(&packet, at, sizeof(packet));
    EXPECT_EQ(packet.opcode, nivra::kCmdLegacyFence);
    // Both addresses are written with their lowest bit set, so 0x1000 goes out as 0x1001.
    EXPECT_EQ(packet.address0, 0x1001u);
    EXPECT_EQ(packet.address1, 0x2001u);
    EXPECT_EQ(packet.zero, 0u);
    // The packet is four words long and needs no padding.
    EXPECT_EQ(stream()->cursor, at + 4);
}

TEST_F(Fences, DeferredWordsAreBoundedAndGoOutThroughSlotsFourAndFive) {
    // Generation 5 has empty slots 4 and 5: the deferred words stay.
    ULONG* cursor = CmdBufDeferredCursor(&ctx());
    ASSERT_EQ(cursor, stream()->deferred);
    cursor[0] = nivra::CmdShortPairWord(0x100);
    cursor[1] = 1;
    EXPECT_EQ(CmdBufAddDeferred(&ctx(), 2), kLayerOk);
    // Two words are already there, so a full area's worth more cannot fit. The request is refused
    // as a whole and the count stays at 2.
    EXPECT_NE(CmdBufAddDeferred(&ctx(), kCmdDeferredWords), kLayerOk);
    EXPECT_EQ(CmdBufDeferredCount(&ctx()), 2u);
    // A failed flush keeps the deferred words, so they can still be sent later.
    EXPECT_NE(CmdBufFlushDeferred(&ctx(), 0, 0), kLayerOk);
    EXPECT_EQ(CmdBufDeferredCount(&ctx()), 2u);

    // A full area: the cursor is the address behind the last word.
    EXPECT_EQ(CmdBufAddDeferred(&ctx(), kCmdDeferredWords - 2), kLayerOk);
    EXPECT_EQ(CmdBufDeferredCursor(&ctx()), stream()->deferred + kCmdDeferredWords);

    // Generation 4 reserves and commits through them, and the fence surface
    // is idle again.
    const ULONG deferred[2] = {nivra::CmdShortPairWord(0x100), 1};
    CmdBufDestroy(&ctx(), &ctx().cmd_buf);
    StartGen(4);
    // The fence record is looked up again for the new manager, not taken from the pointer that
    // SetUp stored.
    f = CmdBufFences(&ctx());
    ULONG surface_flags = kCmdFenceSurfaceBusy | 1;
    f->fence_surface_flags = &surface_flags;
    std::memcpy(CmdBufDeferredCursor(&ctx()), deferred, sizeof(deferred));
    CmdBufAddDeferred(&ctx(), 2);
    ULONG* at = stream()->cursor;
    EXPECT_EQ(CmdBufFlushDeferred(&ctx(), 0, 0), kLayerOk);
    EXPECT_EQ(CmdBufDeferredCount(&ctx()), 0u);
    EXPECT_EQ(surface_flags, 1u);
    EXPECT_EQ(at[0], nivra::CmdShortPairWord(0x100));
    // The two deferred words are padded to four in the ring like any other commit.
    EXPECT_EQ(stream()->cursor, at + 4);
}

TEST_F(Fences, StreamInfoNamesTheAreaAndTheHardwareBuffer) {
    CmdStreamInfo info = {};
    ASSERT_EQ(CmdBufGetStreamInfo(&ctx(), &info), kLayerOk);
    EXPECT_EQ(info.area, stream()->deferred);
    // In hardware mode the stream starts at the first word of the ring, and that is the address
    // reported.
    EXPECT_EQ(info.hw_pointer, ring.data());
}

}  // namespace
