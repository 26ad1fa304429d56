// The generation's decode-surface query (slot 6), the video processor's
// opening and closing (slots 19 and 20) and its value records (slot 22),
// called through the row as the front end calls them.
#include <algorithm>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/video/video_gen_ops.h"
#include "layer/video/video_engine_blt.h"
#include "layer/video/video_overlay.h"
#include "tests/layer/video/video_engine_fixture.h"

namespace {

using namespace video_test;

// The format picks the path a query takes: kResidual uses the ring, kYuy2 and kAi44 the surface's
// own fence, and kNv12 stands for the other formats.
constexpr ULONG kResidual = 0x182E, kYuy2 = 0x1023, kAi44 = 0x80E, kNv12 = 0x80B;
constexpr ULONG kR5G6B5 = 0x1018, kX1R5G5B5 = 0x101A, kX8R8G8B8 = 0x2031;
// A busy answer needs both flags; the tests below drop one of them and get 0 while the engine
// still works.
constexpr ULONG kVideoLock = kVideoQueryLockAsync | kVideoQueryLockVideo;

// Adds to the engine fixture a decode object that is current for the whole test, and calls the
// operations through that object's row. A test sets the processor's configuration through P(),
// opens it, and compares the pointers it holds with the stubs' count of live surfaces.
class VideoGenOpsTest : public VideoEngineTest {
protected:
    void SetUp() override {
        VideoEngineTest::SetUp();
        // A fatal assertion ends only the function it stands in, so a failed base SetUp still
        // returns here. Going on would call Device() on a context that may not exist.
        if (HasFatalFailure()) return;
        v_ = Device();
        fences_ = CmdBufFences(ctx_);
    }
    void TearDown() override {
        // The object goes first because Drop needs the context, and it puts the context's own
        // object back. Faults are reset next, so that one armed by a test does not reach the base
        // teardown or the next test.
        Drop(v_);
        plat::FaultResetAll();
        VideoEngineTest::TearDown();
    }
    ULONG Query(VideoDecodeSurfaceQuery& q) { return v_->row->QueryDecodeSurface(ctx_, &q); }
    ULONG Open(ULONG width, ULONG height, ULONG format, ULONG keys) {
        const VideoOpenProcessorRequest r{1, width, height, format, keys};
        return v_->row->OpenProcessor(ctx_, &r);
    }
    VideoProcessor& P() { return *v_->processor; }
    // Counts the non-null pointers the processor holds. Compared with the stubs' live count, this
    // tells a pointer that was cleared without freeing its surface from a surface freed while its
    // pointer stayed.
    size_t Surfaces() {
        const VideoProcessorSurfaces& d = P().display;
        size_t n = (d.extra ? 1 : 0);
        for (auto* s : d.outputs) n += s ? 1 : 0;
        for (auto* s : d.keys) n += s ? 1 : 0;
        return n;
    }

    VideoObject* v_ = nullptr;
    CmdBufAdapterFences* fences_ = nullptr;
    // Neither 0 nor 1, so a query that fails to write its busy answer shows.
    ULONG busy_ = 0xAA;
    UCHAR* address_ = nullptr;
};

// ---- slot 6 ----

TEST_F(VideoGenOpsTest, ResidualRingHandsOutEntriesInTurn) {
    // 4 entries of a 4096-byte surface holding one buffer each: stride 1024.
    TestSurface s(4096);
    s.s.format = kResidual;
    VideoDecodeSurfaceQuery q{0, &s.s, &busy_, &address_, 4, 1, 0};
    // The ring steps before it answers: the first query gets entry 1 at byte 1024, the fourth
    // wraps to entry 0, and the fifth is at entry 1 again.
    const ULONG expected[] = {1, 2, 3, 0, 1};
    for (ULONG index : expected) {
        ASSERT_EQ(Query(q), 0u);
        EXPECT_EQ(busy_, 0u);
        EXPECT_EQ(address_, s.memory.data() + 1024 * index);
    }
    // A ring of another shape starts again with its own stride, so a longer
    // ring never reaches past the surface.
    q.ring_length = 8;
    // The stride is now 4096 / 8 = 512. The old ring stood at entry 1, so going on from there
    // would give entry 2 at byte 1024, while the restart gives byte 512. Entry 7 starts at 3584
    // and ends exactly at 4096.
    for (ULONG index = 1; index <= 8; ++index) {
        ASSERT_EQ(Query(q), 0u);
        EXPECT_EQ(address_, s.memory.data() + 512 * (index % 8)) << index;
    }
}

TEST_F(VideoGenOpsTest, ResidualRingBusyWithFewerThanTwoFreeEntries) {
    TestSurface s(4096);
    s.s.format = kResidual;
    struct Case {
        ULONG pending;
        ULONG answer;
    };
    // 4 entries: 2 pending leave two free, 3 leave one; 0xFE is -2 (six free).
    const Case cases[] = {{2, 0}, {3, kVideoStillBusy}, {4, kVideoStillBusy}, {0xFE, 0}, {0xF0, 0}};
    for (const Case& c : cases) {
        // Both outputs are set again for each case, because a busy answer has to write 1 to busy_
        // and leave the address null.
        busy_ = 0xAA;
        address_ = nullptr;
        VideoDecodeSurfaceQuery q{0, &s.s, &busy_, &address_, 4, 1, c.pending};
        EXPECT_EQ(Query(q), c.answer) << c.pending;
        EXPECT_EQ(busy_, c.answer ? 1u : 0u) << c.pending;
        EXPECT_EQ(address_ == nullptr, c.answer != 0) << c.pending;
    }
}

TEST_F(VideoGenOpsTest, ResidualRingOfBadShapeRefused) {
    // A ring of no entries would divide by zero; a total that overflows or
    // a ring larger than its surface would hand out memory outside it.
    struct Case {
        ULONG size, length, count;
    };
    // The last case differs from a ring that is served only in its count: 4096 bytes and four
    // entries work with a count of 1 and are refused with 2.
    const Case cases[] = {{4096, 0, 1}, {0x80000000u, 4, 0x40000000u}, {4096, 4, 2}};
    for (const Case& c : cases) {
        TestSurface s(64);
        s.s.format = kResidual;
        // The record claims a size that the 64 bytes behind it do not have. The refusal has to
        // come from the numbers alone, with no address handed out.
        s.s.size_bytes = c.size;
        address_ = nullptr;
        VideoDecodeSurfaceQuery q{0, &s.s, &busy_, &address_, c.length, c.count, 0};
        EXPECT_EQ(Query(q), kVideoRefused) << c.size << " " << c.length << " " << c.count;
        EXPECT_EQ(address_, nullptr);
    }
}

TEST_F(VideoGenOpsTest, PackedSurfaceInUseAnswersBusyThenWaitsOnTheTenth) {
    ASSERT_NE(fences_, nullptr);
    // The first format's last run ends after a single busy answer. The second still has to get its
    // full number of them, so nothing of the earlier count may shorten it.
    for (ULONG format : {kYuy2, kAi44}) {
        TestSurface s(64);
        s.s.format = format;
        s.s.fence_value = 10;
        // A surface is in use while the completed value is below its fence value: 9 against 10 is
        // busy, and 10 against 10 further down is done.
        fences_->completed[0] = 9;  // the engine still works on it
        VideoDecodeSurfaceQuery q{kVideoLock, &s.s, &busy_, nullptr, 0, 0, 0};
        for (ULONG i = 1; i < kVideoMostBusyRetries; ++i) {
            EXPECT_EQ(Query(q), kVideoStillBusy) << format << " " << i;
            EXPECT_EQ(busy_, 1u);
        }
        // The completed value is still 9, so this 0 comes from the retry count running out and not
        // from the fence.
        EXPECT_EQ(Query(q), 0u) << format;  // waited, the counter cleared
        EXPECT_EQ(busy_, 0u);
        EXPECT_EQ(Query(q), kVideoStillBusy) << format;  // a new run
        fences_->completed[0] = 10;
        EXPECT_EQ(Query(q), 0u) << format;
        // Without both lock flags nothing is asked.
        fences_->completed[0] = 9;
        q.flags = kVideoQueryLockVideo;
        EXPECT_EQ(Query(q), 0u) << format;
    }
}

TEST_F(VideoGenOpsTest, OtherFormatsBusyWhileTheEngineIs) {
    ASSERT_NE(fences_, nullptr);
    TestSurface s(64);
    s.s.format = kNv12;
    struct Case {
        ULONG flags, pending, completed, answer;
    };
    // Here the engine's pending value is compared with its completed value; the surface's own
    // fence value stays 0 and plays no part. 20 against 19 is busy and 20 against 20 is idle. The
    // no-wait flag, or a missing video flag, gives 0 even at 19.
    const Case cases[] = {
        {kVideoLock, 20, 19, kVideoStillBusy},
        {kVideoLock, 20, 20, 0},
        {kVideoLock | kVideoQueryLockNoWait, 20, 19, 0},
        {kVideoQueryLockAsync, 20, 19, 0},
    };
    for (const Case& c : cases) {
        fences_->pending = c.pending;
        fences_->completed[0] = c.completed;
        VideoDecodeSurfaceQuery q{c.flags, &s.s, &busy_, nullptr, 0, 0, 0};
        EXPECT_EQ(Query(q), c.answer) << std::hex << c.flags << " " << c.completed;
    }
}

// ---- slots 19, 20 ----

TEST_F(VideoGenOpsTest, OpenReadsItsOptions) {
    struct Case {
        const char* name;
        uint32_t value;
        ULONG a, c, d;
    };
    const Case cases[] = {
        {"UMARegV1Sup", 1, kVideoConfigAPrimary, 0, 0},
        {"UMARegV1Sup", 2, kVideoConfigASecondary, 0, 0},
        {"UMARegUseLomar2nd", 1, 0, 0, kVideoConfigDSecondEngine},
        {"UMARegLomarCSC16", 4, 0, 0, 0},  // without its enable, not read
    };
    for (const Case& c : cases) {
        fake::SetOption(c.name, c.value);
        // Configuration and flags are cleared so that the bits compared below come from this call
        // and not from the case before.
        P().config = {};
        P().display.flags = 0;
        EXPECT_EQ(Open(64, 32, kNv12, 0), 0u) << c.name;
        EXPECT_EQ(P().config.caps_a, c.a) << c.name;
        EXPECT_EQ(P().config.caps_c, c.c) << c.name;
        EXPECT_EQ(P().config.caps_d, c.d) << c.name;
        EXPECT_EQ(P().display.flags & kVideoProcessorOpen, kVideoProcessorOpen) << c.name;
        // The option goes back to 0, or it would still be set when the next case opens the
        // processor.
        fake::SetOption(c.name, 0);
    }
    fake::SetOption("UMARegLomarCSCEnable", 1);
    for (ULONG csc : {1u, 2u, 4u}) {
        fake::SetOption("UMARegLomarCSC16", csc);
        P().config = {};
        EXPECT_EQ(Open(64, 32, kNv12, 0), 0u);
        // The option's value lands three bits up in caps_c: 1 gives 8, 2 gives 16 and 4 gives 32.
        EXPECT_EQ(P().config.caps_c, csc << 3) << csc;
    }
    // Disabled: the processor stays closed.
    fake::SetOption("UMARegLomarDisable", 1);
    P().display.flags = 0;
    // The conversion options are still set, yet the disable option wins. The answer is 0 all the
    // same, so only the flags tell a caller that the processor did not open.
    EXPECT_EQ(Open(64, 32, kNv12, 0), 0u);
    EXPECT_EQ(P().display.flags, 0u);
}

TEST_F(VideoGenOpsTest, OpenMakesItsSurfacesOnceAndCloseFreesThem) {
    // The surface tests set this bit in caps_a before they open the processor; the four values are
    // the configuration words a to d.
    P().config = {kVideoConfigAOwnOutputs, 0, 0, 0};
    const size_t live = layer_stubs::LiveSurfaces();
    ASSERT_EQ(Open(64, 32, kNv12, 1), 0u);
    // Three outputs and, because the request asks for keys, two key surfaces: five in all.
    EXPECT_EQ(Surfaces(), kVideoProcessorOutputs + 2);
    EXPECT_EQ(layer_stubs::LiveSurfaces(), live + kVideoProcessorOutputs + 2);
    EXPECT_EQ(P().display.outputs[0]->width, 64u);
    EXPECT_EQ(P().display.outputs[0]->height, 32u);
    // Opened already: nothing more is made.
    ASSERT_EQ(Open(64, 32, kNv12, 1), 0u);
    EXPECT_EQ(layer_stubs::LiveSurfaces(), live + kVideoProcessorOutputs + 2);
    const ULONG no_request[5] = {};
    // With a second flag set, the check for 0 below shows that closing clears the whole flag word
    // and not just the open bit.
    P().display.flags |= kVideoProcessorDirty;
    EXPECT_EQ(v_->row->CloseProcessor(ctx_, no_request), 0u);
    EXPECT_EQ(Surfaces(), 0u);
    EXPECT_EQ(P().display.flags, 0u);
    EXPECT_EQ(layer_stubs::LiveSurfaces(), live);
}

TEST_F(VideoGenOpsTest, SurfaceFormatsFollowTheVideoAndTheConversionMode) {
    struct Case {
        ULONG format, csc, output, key;
    };
    // Without conversion, NV12 and X1R5G5B5 video give YUY2 outputs with 5:6:5 keys, and X8R8G8B8
    // video keeps its format in both. A conversion mode puts outputs and keys into one RGB format.
    const Case cases[] = {
        {kNv12, 0, kYuy2, kR5G6B5},  {kNv12, kVideoConfigCCsc1, kR5G6B5, kR5G6B5},
        {kNv12, kVideoConfigCCsc2, kX8R8G8B8, kX8R8G8B8}, {kX8R8G8B8, 0, kX8R8G8B8, kX8R8G8B8},
        {kX1R5G5B5, 0, kYuy2, kR5G6B5},
    };
    for (const Case& c : cases) {
        P().config = {kVideoConfigAOwnOutputs, 0, c.csc, 0};
        ASSERT_EQ(Open(16, 8, c.format, 1), 0u);
        EXPECT_EQ(P().display.outputs[0]->format, c.output) << std::hex << c.format;
        EXPECT_EQ(P().display.keys[0]->format, c.key) << std::hex << c.format;
        EXPECT_EQ(P().display.extra, nullptr);
        // An open processor keeps the surfaces it has, so without this close the next case would
        // see the formats of this one.
        v_->row->CloseProcessor(ctx_, nullptr);
    }
    // The extended block takes one more 5:6:5 surface.
    P().config = {kVideoConfigAOwnOutputs, kVideoConfigBExtended, 0, 0};
    ASSERT_EQ(Open(16, 8, kNv12, 1), 0u);
    ASSERT_NE(P().display.extra, nullptr);
    EXPECT_EQ(P().display.extra->format, kR5G6B5);
}

TEST_F(VideoGenOpsTest, FailedSurfaceFreesWhatWasMadeAndAnswersFour) {
    P().config = {kVideoConfigAOwnOutputs, 0, 0, 0};
    const size_t live = layer_stubs::LiveSurfaces();
    // Each of the five placements fails in turn.
    for (uint32_t n = 1; n <= kVideoProcessorOutputs + 2; ++n) {
        plat::FaultResetAll();
        // When placement n fails, n - 1 surfaces already exist: none for n = 1, four for n = 5.
        // All of them have to be gone afterwards, with the processor still closed, so that each
        // pass starts from the same state.
        plat::FaultArm("stub.SurfPlace", n);
        EXPECT_EQ(Open(64, 32, kNv12, 1), 4u) << n;
        EXPECT_EQ(Surfaces(), 0u) << n;
        EXPECT_EQ(layer_stubs::LiveSurfaces(), live) << n;
        EXPECT_EQ(P().display.flags & kVideoProcessorOpen, 0u) << n;
    }
    plat::FaultResetAll();
    // The faults are reset first, so this 4 can come only from the zero width.
    EXPECT_EQ(Open(0, 32, kNv12, 1), 4u);  // no size: nothing to make
}

TEST_F(VideoGenOpsTest, DestroyingTheObjectFreesAnOpenProcessor) {
    P().config.caps_a = kVideoConfigAOwnOutputs;
    const size_t live = layer_stubs::LiveSurfaces();
    ASSERT_EQ(Open(64, 32, kNv12, 1), 0u);
    // Dropped without closing the processor first, so the destroy itself has to free the surfaces.
    // A new object follows because TearDown drops v_ again.
    Drop(v_);
    v_ = Device();
    EXPECT_EQ(layer_stubs::LiveSurfaces(), live);
}

// ---- slot 13 ----

class VideoProcessFrameTest : public VideoGenOpsTest {
protected:
    void SetUp() override {
        VideoGenOpsTest::SetUp();
        if (HasFatalFailure()) return;
        P().config.caps_a = kVideoConfigAOwnOutputs;
        ASSERT_EQ(Open(64, 48, kYuy2, 0), 0u);
        // Each output gets an offset of its own, 0x100000, 0x200000 and 0x300000, so the
        // destination a pass writes tells which output it went to.
        for (ULONG i = 0; i < kVideoProcessorOutputs; ++i) P().display.outputs[i]->video_offset = 0x100000 * (i + 1);
        g_rendered.clear();
    }
};

TEST_F(VideoProcessFrameTest, FrameGoesIntoTheNextOutputOfTheRing) {
    Surface source(kYuy2, 64, 48, 128, 0x10000);
    // Frames 1 to 4 go to outputs 1, 2, 0 and 1: the index steps before it is used, so output 0
    // comes third.
    for (ULONG frame = 1; frame <= 4; ++frame) {
        g_rendered.clear();
        VideoProcessFrameRequest q{&source.s, {0, 0, 64, 48}, {10, 20, 74, 68}, 0, 0, 0, nullptr, {}};
        ASSERT_EQ(v_->row->Overlay13(ctx_, &q), 0u) << frame;
        SurfaceObject* out = P().display.outputs[frame % kVideoProcessorOutputs];
        EXPECT_EQ(q.shown, out) << frame;
        // The window lies at 10, 20 but the result is 64 by 48 from the output's own corner; the
        // window's position does not move it.
        EXPECT_EQ(q.shown_rect.right, 64);
        EXPECT_EQ(q.shown_rect.bottom, 48);
        EXPECT_EQ(Last(0x3EC), out->video_offset) << frame;  // into the output, at its corner
        EXPECT_EQ(Last(0x3D4), 0x10000u);
        EXPECT_EQ(Last(0x3E8), 0u);  // 1:1
    }
}

TEST_F(VideoProcessFrameTest, FieldAndModeClipShapeThePass) {
    struct Case {
        const char* name;
        ULONG field, mode_width;
        ULONG source_size, start;  // 0x3E0 (rows - 1, bytes - 1) and the last write of 0x3D0
    };
    // 48 rows give 47, and 64 pixels of two bytes give 127. In the clipped case the window starts
    // at column 10, so a mode 42 wide leaves 42 - 10 = 32 columns, which is 64 bytes and gives 63.
    const Case cases[] = {
        {"frame", 0, 0, 47 | 127u << 16, 0x11},
        // One field: its lines over the whole window, from the first or second line.
        {"even field", kOverlayFieldEven, 0, 47 | 127u << 16, 0x130000 | 0x11},
        {"odd field", kOverlayFieldOdd, 0, 47 | 127u << 16, 0x130020 | 0x11},
        // A mode 42 wide keeps 32 of the window's 64 columns and 32 of the source's.
        {"clipped", 0, 42, 47 | 63u << 16, 0x11},
    };
    for (const Case& c : cases) {
        g_rendered.clear();
        Surface source(kYuy2, 64, 48, 128, 0x10000);
        VideoProcessFrameRequest q{&source.s, {0, 0, 64, 48}, {10, 20, 74, 68}, c.mode_width, 0, c.field, nullptr, {}};
        ASSERT_EQ(v_->row->Overlay13(ctx_, &q), 0u) << c.name;
        EXPECT_EQ(Last(0x3E0), c.source_size) << c.name;
        // The scale stays 1:1 even when clipped, because source and window lose the same columns.
        EXPECT_EQ(Last(0x3E8), 0u) << c.name;
        EXPECT_EQ(Last(0x3D0), c.start) << c.name;
        EXPECT_EQ(q.shown_rect.right, c.mode_width ? 32 : 64) << c.name;
    }
}

// The memory of a locked temporary surface (one at a time).
std::vector<UCHAR> g_locked(0x10000);
// Every lock gets the same memory, which outlives the surface, so a test can read what was written
// after the surface is freed.
int32_t LockTemporary(LayerContext*, ULONG*, void** data, ULONG) {
    *data = g_locked.data();
    return 0;
}

TEST_F(VideoProcessFrameTest, SwappedSourceReadThroughACopyAndLeftAsItWas) {
    constexpr ULONG kUyvy = 0x1024;
    layer_stubs::Cfg().lock_hook = LockTemporary;
    Surface source(kUyvy, 64, 48, 128, 0x10000);
    // Neighbouring bytes differ, so a swap shows: the copy starts with 1, 0 where the source has
    // 0, 1.
    for (size_t i = 0; i < source.memory.size(); ++i) source.memory[i] = UCHAR(i);
    const std::vector<UCHAR> before = source.memory;
    const size_t live = layer_stubs::LiveSurfaces();
    VideoProcessFrameRequest q{&source.s, {0, 0, 64, 48}, {0, 0, 64, 48}, 0, 0, 0, nullptr, {}};
    ASSERT_EQ(v_->row->Overlay13(ctx_, &q), 0u);
    EXPECT_EQ(source.s.format, kUyvy);
    EXPECT_EQ(source.memory, before);
    EXPECT_NE(Last(0x3D4), 0x10000u);  // the copy was read
    // The copy holds the pixels' bytes the other way round, row by row.
    for (ULONG y : {0u, 47u})
        for (ULONG x : {0u, 2u, 126u}) {
            EXPECT_EQ(g_locked[y * 128 + x], source.memory[y * 128 + x + 1]) << y << " " << x;
            EXPECT_EQ(g_locked[y * 128 + x + 1], source.memory[y * 128 + x]) << y << " " << x;
        }
    EXPECT_EQ(layer_stubs::LiveSurfaces(), live);  // and freed
    // The outputs were placed in SetUp, so the placement that fails here is the copy's.
    plat::FaultArm("stub.SurfPlace", 1);
    EXPECT_EQ(v_->row->Overlay13(ctx_, &q), 4u);
    EXPECT_EQ(layer_stubs::LiveSurfaces(), live);
}

// A submission that the engine runs: it writes over the locked memory.
int32_t RenderAndWrite(LayerContext* ctx, ULONG length, ULONG a, ULONG b) {
    // No byte of 0x55 matches the marker's 0x00 and 0xFF, so nothing of it survives. Render still
    // runs afterwards, in its usual place.
    std::fill(g_locked.begin(), g_locked.end(), UCHAR{0x55});
    return Render(ctx, length, a, b);
}

TEST_F(VideoProcessFrameTest, MarkerLetsTheRingAdvanceOnlyOverAWrittenFrame) {
    layer_stubs::Cfg().lock_hook = LockTemporary;
    P().config.caps_c |= kVideoConfigCVerify;
    Surface source(kYuy2, 64, 48, 128, 0x10000);
    VideoProcessFrameRequest q{&source.s, {0, 0, 64, 48}, {0, 0, 64, 48}, 0, 0, 0, nullptr, {}};
    // Nothing ran: the marker and frame number at the last row's start
    // survived, so the previous output stays shown.
    std::fill(g_locked.begin(), g_locked.end(), UCHAR{0});
    ASSERT_EQ(v_->row->Overlay13(ctx_, &q), 0u);
    const UCHAR* marker = g_locked.data() + 47 * 128;
    const UCHAR want[12] = {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 1, 0, 0, 0};
    EXPECT_TRUE(std::equal(want, want + 12, marker));
    // The pass was aimed at output 1, but the ring stays at output 0 because the marker was still
    // there.
    EXPECT_EQ(q.shown, P().display.outputs[0]);
    EXPECT_EQ(P().display.output_index, 0u);
    // The engine wrote the frame: the ring moves on.
    services_.Render = RenderAndWrite;
    HostInstallServices(&services_);
    ASSERT_EQ(v_->row->Overlay13(ctx_, &q), 0u);
    // Output 1 again: the unwritten frame did not use it up.
    EXPECT_EQ(q.shown, P().display.outputs[1]);
    // Without the configuration bit nothing is written or checked.
    services_.Render = Render;
    HostInstallServices(&services_);
    P().config.caps_c = 0;
    std::fill(g_locked.begin(), g_locked.end(), UCHAR{0});
    ASSERT_EQ(v_->row->Overlay13(ctx_, &q), 0u);
    EXPECT_EQ(q.shown, P().display.outputs[2]);
    // The marker's second byte is 0xFF, so a 0 here shows that it was not written.
    EXPECT_EQ(marker[0] | marker[1], 0);
}

TEST_F(VideoProcessFrameTest, OverlayStateGivesTheFrameAndTakesTheResult) {
    Surface source(kYuy2, 64, 48, 128, 0x10000);
    VideoOverlayState* state = VideoOverlayOf(ctx_);
    ASSERT_NE(state, nullptr);
    state->desc.surface = &source.s;
    state->desc.source = {0, 0, 64, 48};
    state->desc.dest = {0, 0, 32, 24};
    state->field = kOverlayFieldOdd;
    // With no request, the overlay state supplies surface, rectangles and field, and takes the
    // shown surface and its rectangle back.
    ASSERT_EQ(v_->row->Overlay13(ctx_, nullptr), 0u);
    EXPECT_EQ(Last(0x3D0), 0x130020u | 0x11);
    EXPECT_EQ(state->shown_surface, P().display.outputs[1]);
    // The result has the window's size, 32 by 24, and not the 64 by 48 of the source.
    EXPECT_EQ(state->shown_source.right, 32);
    EXPECT_EQ(state->shown_source.bottom, 24);
}

TEST_F(VideoProcessFrameTest, WithoutOutputsNothingIsProcessed) {
    v_->row->CloseProcessor(ctx_, nullptr);
    Surface source(kYuy2, 64, 48, 128, 0x10000);
    // The shown surface is set beforehand, so the null below proves that the call clears it even
    // though it processes nothing and answers 0.
    VideoProcessFrameRequest q{&source.s, {0, 0, 64, 48}, {0, 0, 64, 48}, 0, 0, 0, &source.s, {}};
    EXPECT_EQ(v_->row->Overlay13(ctx_, &q), 0u);
    EXPECT_EQ(q.shown, nullptr);
    EXPECT_TRUE(g_rendered.empty());
}

// ---- slot 22 ----

TEST_F(VideoGenOpsTest, ValuesGoToTheRecordTheConfigurationNames) {
    const VideoProcessorValues values{{1.1f, 0.9f, 1.0f, 1.0f}};
    const auto arg = reinterpret_cast<ULONG_PTR>(&values);
    EXPECT_EQ(v_->row->SetupStep(ctx_, arg, 0), 0u);
    EXPECT_EQ(P().display.values[0][0], 1.1f);
    // Only the record in use changes. With the second-values bit set, the same call fills record 1
    // instead.
    EXPECT_EQ(P().display.values[1][0], 0.0f);
    EXPECT_EQ(P().display.flags & kVideoProcessorDirty, kVideoProcessorDirty);
    P().config.caps_a = kVideoConfigASecondValues;
    EXPECT_EQ(v_->row->SetupStep(ctx_, arg, 0), 0u);
    EXPECT_EQ(P().display.values[1][1], 0.9f);
    EXPECT_EQ(v_->row->SetupStep(ctx_, 0, 0), kVideoRefused);
}

}  // namespace
