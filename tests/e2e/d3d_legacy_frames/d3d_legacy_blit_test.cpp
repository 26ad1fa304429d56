// The older model's lock, unlock, blit and blit-status callbacks through
// its runtime stand-in over a device of the Direct3D runtime stand-in on
// the real kernel-mode driver. The surfaces are layer objects of the legacy
// context's layer context placed as the driver's surface creation places
// them (the surface global's private word names them); pixels are read
// back through the Lock callback, as an application of that model reads
// them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "UserModeDX/legacy/legacy_callbacks.h"
#include "UserModeDX/legacy/legacy_lock_blit.h"
#include "UserModeDX/legacy/legacy_registry.h"
#include "layer/core/host_services.h"
#include "layer/core/options.h"
#include "layer/hal/adapter_hal.h"
#include "layer/surface/format_codes.h"
#include "layer/surface/surface_place.h"
#include "platform/base/registry.h"
#include "platform/ddrt/ddrt.h"
#include "tests/e2e/d3d_legacy_frames/legacy_records.h"
#include "tests/support/d3d_linked_road.h"

// The display device's option key of the machine.
extern const char* const kWin32DefaultDisplayKey;

namespace {

// A surface as the older runtime holds it, over a layer object (or over
// the caller's memory, for system-memory surfaces without one).
struct OldSurface {
    DD_SURFACE_GLOBAL global = {};
    DD_SURFACE_LOCAL local = {};
    SurfaceObject* object = nullptr;
};

class LegacyBltTest : public nivra_test::D3dLinkedRoadTest {
protected:
    void BeforeOpen() override {
        InstallSurfacesAndVertexPipeline();
        // The legacy context's layer context has no command stream of its
        // own on this machine: its fills and copies run on the CPU.
        plat::RegSetDword(kWin32DefaultDisplayKey, "NivraDW_UseCPUBlt", 1);
    }
    void SetUp() override {
        D3dLinkedRoadTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(nivra_test::StartOldRuntimeX8R8G8B8(d->handle(), &old));
        ASSERT_NE(old->callbacks().Blt, nullptr);
        record = D3dGetLegacyContext(static_cast<D3dLegacyDriverGlobal*>(old->dd()->dhpdev));
        ASSERT_NE(record, nullptr);
        ctx = D3dGetLayerContext(record);
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override {
        for (auto& s : surfaces) {
            if (!s->object) continue;
            SurfaceRelease r = {s->object, kSurfReleaseChain, 0, 0};
            FreeSurface(ctx, &r);
        }
        surfaces.clear();
        old.reset();
        D3dLinkedRoadTest::TearDown();
    }
    // A video-memory surface of layer format `format`.
    OldSurface* Video(ULONG width, ULONG height, ULONG format, ULONG kind, ULONG caps) {
        auto s = std::make_unique<OldSurface>();
        s->object = nivra_test::PlaceLocal(ctx, width, height, format, kind);
        s->global.wWidth = width;
        s->global.wHeight = height;
        s->global.dwReserved1 = reinterpret_cast<ULONG_PTR>(s->object);
        s->local.lpGbl = &s->global;
        s->local.ddsCaps.dwCaps = caps | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
        surfaces.push_back(std::move(s));
        return surfaces.back().get();
    }
    // A system-memory surface of 32-bit pixels over `memory`.
    OldSurface* System(ULONG width, ULONG height, std::vector<uint32_t>& memory) {
        auto s = std::make_unique<OldSurface>();
        memory.resize(size_t{width} * height);
        s->global.wWidth = width;
        s->global.wHeight = height;
        s->global.lPitch = static_cast<LONG>(width * 4);
        s->global.fpVidMem = reinterpret_cast<ULONG_PTR>(memory.data());
        s->global.ddpfSurface = {32, DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
        s->local.lpGbl = &s->global;
        s->local.ddsCaps.dwCaps = DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN;
        surfaces.push_back(std::move(s));
        return surfaces.back().get();
    }
    DD_BLTDATA Blt(OldSurface* dest, RECTL_DD rdest, OldSurface* src, RECTL_DD rsrc, ULONG flags) {
        DD_BLTDATA b = {};
        b.lpDD = old->dd();
        b.lpDDDestSurface = dest ? &dest->local : nullptr;
        b.rDest = rdest;
        b.lpDDSrcSurface = src ? &src->local : nullptr;
        b.rSrc = rsrc;
        b.dwFlags = flags;
        b.bltFX.dwSize = sizeof b.bltFX;
        return b;
    }
    ULONG Call(DD_BLTDATA* b) { return old->callbacks().Blt(b); }
    // The pixel of a locked surface, `bytes` wide.
    uint32_t Pixel(OldSurface* s, ULONG x, ULONG y, ULONG bytes = 4) {
        DD_LOCKDATA l = {};
        l.lpDD = old->dd();
        l.lpDDSurface = &s->local;
        EXPECT_EQ(old->callbacks().Lock(&l), DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(l.ddRVal, DD_OK);
        if (l.ddRVal != DD_OK || !l.lpSurfData) return 0xDEADBEEF;
        uint32_t v = 0;
        std::memcpy(&v, static_cast<const uint8_t*>(l.lpSurfData) + y * s->object->pitch_bytes + x * bytes, bytes);
        DD_UNLOCKDATA u = {};
        u.lpDD = old->dd();
        u.lpDDSurface = &s->local;
        EXPECT_EQ(old->callbacks().Unlock(&u), DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(u.ddRVal, DD_OK);
        return v;
    }
    // Writes a pixel through Lock.
    void Poke(OldSurface* s, ULONG x, ULONG y, uint32_t v) {
        DD_LOCKDATA l = {};
        l.lpDD = old->dd();
        l.lpDDSurface = &s->local;
        ASSERT_EQ(old->callbacks().Lock(&l), DDHAL_DRIVER_HANDLED);
        ASSERT_EQ(l.ddRVal, DD_OK);
        std::memcpy(static_cast<uint8_t*>(l.lpSurfData) + y * s->object->pitch_bytes + x * 4, &v, 4);
        DD_UNLOCKDATA u = {};
        u.lpDD = old->dd();
        u.lpDDSurface = &s->local;
        ASSERT_EQ(old->callbacks().Unlock(&u), DDHAL_DRIVER_HANDLED);
    }

    std::unique_ptr<ddrt::Runtime> old;
    D3dLegacyContextRecord* record = nullptr;
    LayerContext* ctx = nullptr;
    std::vector<std::unique_ptr<OldSurface>> surfaces;
};

// A colour fill covers its rectangle only, with the colour as given.
// (The packed 4:2:2 value a fill hands the layer is the format helper's;
// the CPU fill this machine runs writes 16 bits a pixel, so the pair the
// engine would write is not observable here.)
TEST_F(LegacyBltTest, ColourFillsCoverTheirRectangle) {
    OldSurface* rgb = Video(8, 4, LF_X8R8G8B8, kSurfKindRenderTarget, DDSCAPS_OFFSCREENPLAIN);
    DD_BLTDATA clear = Blt(rgb, {0, 0, 8, 4}, nullptr, {}, DDBLT_COLORFILL);
    clear.bltFX.dwFillColor = 0;
    ASSERT_EQ(Call(&clear), DDHAL_DRIVER_HANDLED);
    DD_BLTDATA b = Blt(rgb, {2, 1, 4, 3}, nullptr, {}, DDBLT_COLORFILL);
    b.bltFX.dwFillColor = 0x1080;
    ASSERT_EQ(Call(&b), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(Pixel(rgb, 2, 1), 0x1080u);
    EXPECT_EQ(Pixel(rgb, 4, 1), 0u);
    EXPECT_EQ(Pixel(rgb, 1, 2), 0u);
}

// A depth fill takes 16 bits of the value for D16 (0x8000 is half way).
TEST_F(LegacyBltTest, DepthFillsScaleTheValueToTheFormat) {
    OldSurface* z = Video(8, 8, LF_D16, kSurfKindDepth, DDSCAPS_ZBUFFER);
    DD_BLTDATA b = Blt(z, {0, 0, 8, 8}, nullptr, {}, DDBLT_DEPTHFILL | DDBLT_WAIT);
    b.bltFX.dwFillColor = 0x8000;
    EXPECT_EQ(Call(&b), DDHAL_DRIVER_HANDLED);
    ASSERT_EQ(b.ddRVal, DD_OK);
    EXPECT_EQ(Pixel(z, 3, 5, 2), 0x8000u);
}

// Only a plain source copy of equal rectangles goes to system memory;
// every other raster operation or a stretch is left to the runtime.
TEST_F(LegacyBltTest, SystemMemoryDestinationsTakeOnlyAPlainCopy) {
    std::vector<uint32_t> src_memory, dst_memory;
    OldSurface* src = System(4, 4, src_memory);
    OldSurface* dst = System(4, 4, dst_memory);
    for (uint32_t i = 0; i < 16; ++i) src_memory[i] = 0x100 + i;
    struct Case {
        ULONG rop;
        RECTL_DD rsrc;
        ULONG answer;
    } cases[] = {
        {0x660046, {0, 0, 2, 2}, DDHAL_DRIVER_NOTHANDLED},  // source xor destination
        {0xCC0000, {0, 0, 2, 3}, DDHAL_DRIVER_NOTHANDLED},  // a stretch
        {0xCC0000, {1, 1, 3, 3}, DDHAL_DRIVER_HANDLED},
    };
    for (const Case& c : cases) {
        DD_BLTDATA b = Blt(dst, {0, 0, 2, 2}, src, c.rsrc, DDBLT_ROP);
        b.bltFX.dwROP = c.rop;
        EXPECT_EQ(Call(&b), c.answer) << std::hex << c.rop;
        EXPECT_EQ(b.ddRVal, DD_OK);
        if (c.answer == DDHAL_DRIVER_NOTHANDLED) {
            EXPECT_EQ(dst_memory[0], 0u);
        }
    }
    EXPECT_EQ(dst_memory[0], 0x105u);  // (1, 1)
    EXPECT_EQ(dst_memory[5], 0x10Au);  // (2, 2) at (1, 1)
    EXPECT_EQ(dst_memory[2], 0u);
}

// A copy within one surface whose rectangles overlap reads the source as
// it was before the blit (a shift right by one pixel repeats nothing).
TEST_F(LegacyBltTest, OverlappingCopiesReadTheSourceAsItWas) {
    OldSurface* s = Video(8, 1, LF_X8R8G8B8, kSurfKindRenderTarget, DDSCAPS_OFFSCREENPLAIN);
    for (ULONG x = 0; x < 8; ++x) Poke(s, x, 0, 0x10 + x);
    DD_BLTDATA b = Blt(s, {1, 0, 7, 1}, s, {0, 0, 6, 1}, DDBLT_WAIT);
    EXPECT_EQ(Call(&b), DDHAL_DRIVER_HANDLED);
    ASSERT_EQ(b.ddRVal, DD_OK);
    const uint32_t want[8] = {0x10, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x17};
    for (ULONG x = 0; x < 8; ++x) EXPECT_EQ(Pixel(s, x, 0), want[x]) << x;

    // A system-memory source into video memory.
    std::vector<uint32_t> memory;
    OldSurface* src = System(4, 1, memory);
    memory = {0xA0, 0xA1, 0xA2, 0xA3};
    DD_BLTDATA up = Blt(s, {0, 0, 4, 1}, src, {0, 0, 4, 1}, DDBLT_WAIT);
    EXPECT_EQ(Call(&up), DDHAL_DRIVER_HANDLED);
    ASSERT_EQ(up.ddRVal, DD_OK);
    EXPECT_EQ(Pixel(s, 3, 0), 0xA3u);
    EXPECT_EQ(Pixel(s, 4, 0), 0x13u);
}

// Calls the runtime makes wrongly.
TEST_F(LegacyBltTest, BadCallsGetTheRuntimesErrors) {
    DD_BLTDATA none = Blt(nullptr, {}, nullptr, {}, DDBLT_COLORFILL);
    EXPECT_EQ(Call(&none), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(none.ddRVal, DDERR_INVALIDPARAMS);
    OldSurface* s = Video(4, 4, LF_X8R8G8B8, kSurfKindRenderTarget, DDSCAPS_OFFSCREENPLAIN);
    DD_BLTDATA no_source = Blt(s, {0, 0, 4, 4}, nullptr, {}, 0);
    EXPECT_EQ(Call(&no_source), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(no_source.ddRVal, DDERR_INVALIDPARAMS);
    // A rectangle outside the surface: the layer refuses, the runtime emulates.
    DD_BLTDATA outside = Blt(s, {0, 0, 9, 4}, nullptr, {}, DDBLT_COLORFILL);
    EXPECT_EQ(Call(&outside), DDHAL_DRIVER_NOTHANDLED);
    // Execute buffers are not locked through the surface callbacks.
    DD_SURFACE_LOCAL exec = {};
    exec.ddsCaps.dwCaps = DDSCAPS_EXECUTEBUFFER;
    DD_LOCKDATA l = {};
    l.lpDD = old->dd();
    l.lpDDSurface = &exec;
    EXPECT_EQ(old->callbacks().Lock(&l), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(l.ddRVal, DDERR_CURRENTLYNOTAVAIL);
    // A lock rectangle outside the surface hands out no pointer.
    DD_LOCKDATA far = {};
    far.lpDD = old->dd();
    far.lpDDSurface = &s->local;
    far.bHasRect = 1;
    far.rArea = {2, 2, 5, 3};
    EXPECT_EQ(old->callbacks().Lock(&far), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(far.ddRVal, DDERR_INVALIDPARAMS);
    EXPECT_EQ(far.lpSurfData, nullptr);
    // A system-memory copy whose rows are shorter than the surface's width.
    std::vector<uint32_t> a, z;
    OldSurface* from = System(4, 4, a);
    OldSurface* to = System(4, 4, z);
    to->global.lPitch = 8;
    DD_BLTDATA short_rows = Blt(to, {0, 0, 2, 2}, from, {0, 0, 2, 2}, DDBLT_ROP);
    short_rows.bltFX.dwROP = 0xCC0000;
    EXPECT_EQ(Call(&short_rows), DDHAL_DRIVER_NOTHANDLED);
    DD_UNLOCKDATA u = {};
    u.lpDD = old->dd();
    u.lpDDSurface = &s->local;
    s->global.dwReserved1 = 0;  // no layer object
    EXPECT_EQ(old->callbacks().Unlock(&u), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(u.ddRVal, DDERR_GENERIC);
    s->global.dwReserved1 = reinterpret_cast<ULONG_PTR>(s->object);
}

// At the queued-frames limit a presentation is refused at once without
// DDBLT_WAIT; with it the call waits, for a bounded time, and still
// answers when the queue does not drain.
TEST_F(LegacyBltTest, ThePresentationLimitRefusesWithoutWait) {
    OldSurface* s = Video(4, 4, LF_X8R8G8B8, kSurfKindRenderTarget, DDSCAPS_OFFSCREENPLAIN);
    auto* sync = static_cast<SyncObject*>(record->sync_object);
    ASSERT_NE(sync, nullptr);
    const ULONG fill = DDBLT_COLORFILL | DDBLT_EXTENDED_FLAGS | 0x1;  // a presentation
    DD_BLTDATA b = Blt(s, {0, 0, 4, 4}, nullptr, {}, fill);
    EXPECT_EQ(Call(&b), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(b.ddRVal, DD_OK);
    EXPECT_EQ(D3dPresentPending(), 0u);

    // Three presentations issued that the engine has not reached.
    sync->fence_value += 3;
    ASSERT_EQ(D3dLegacyQueuedPresentations(record), 3u);
    b = Blt(s, {0, 0, 4, 4}, nullptr, {}, fill);
    EXPECT_EQ(Call(&b), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(b.ddRVal, DDERR_WASSTILLDRAWING);
    EXPECT_EQ(D3dPresentPending(), 1u);
    // A plain fill is no presentation.
    DD_BLTDATA plain = Blt(s, {0, 0, 4, 4}, nullptr, {}, DDBLT_COLORFILL);
    EXPECT_EQ(Call(&plain), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(plain.ddRVal, DD_OK);
    // With DDBLT_WAIT the call polls, but not for ever.
    DD_BLTDATA waiting = Blt(s, {0, 0, 4, 4}, nullptr, {}, fill | DDBLT_WAIT);
    EXPECT_EQ(Call(&waiting), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(waiting.ddRVal, DDERR_WASSTILLDRAWING);
    sync->fence_value -= 3;
    EXPECT_EQ(Call(&waiting), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(waiting.ddRVal, DD_OK);
}

}  // namespace

namespace {

// A display the test scripts: each question moves it one line down a frame
// of `total` lines whose last `blank` lines are the vertical blank; frozen,
// it stays where it is.
struct ScriptedDisplay {
    ULONG line = 0, total = 10, blank = 2;
    bool frozen = false;
    ULONG blank_starts = 0;
    static HRESULT Scan(void* self, ULONG* line, ULONG* in_vertical_blank) {
        auto* d = static_cast<ScriptedDisplay*>(self);
        if (!d->frozen) {
            d->line = (d->line + 1) % d->total;
            if (d->line == d->total - d->blank) ++d->blank_starts;
        }
        *line = d->line;
        *in_vertical_blank = d->line >= d->total - d->blank ? 1 : 0;
        return S_OK;
    }
};

class LegacyStatusTest : public LegacyBltTest {
protected:
    void SetUp() override {
        LegacyBltTest::SetUp();
        if (HasFatalFailure()) return;
        global = static_cast<D3dLegacyDriverGlobal*>(old->dd()->dhpdev);
        global->scan_line = &ScriptedDisplay::Scan;
        global->scan_context = &display;
    }
    D3dLegacyDriverGlobal* global = nullptr;
    ScriptedDisplay display;
};

// The period is timed over 20 blank starts after the next one begins;
// a display that does not move or is not there ends the wait with an error.
TEST_F(LegacyStatusTest, TheRefreshPeriodIsTimedOverTwentyBlanksAndBounded) {
    display.line = 3;  // outside a blank
    ULONG ticks = 0xFFFFFFFF;
    ASSERT_EQ(D3dMeasureRefreshPeriod(global, &ticks), DD_OK);
    EXPECT_EQ(display.blank_starts, 21u);
    EXPECT_NE(ticks, 0xFFFFFFFFu);

    display.frozen = true;
    EXPECT_EQ(D3dMeasureRefreshPeriod(global, &ticks), DDERR_WASSTILLDRAWING);
    global->scan_line = nullptr;
    EXPECT_EQ(D3dMeasureRefreshPeriod(global, &ticks), DDERR_UNSUPPORTED);
}

// Blit status: a surface whose flip is still on show cannot be blitted;
// an idle engine has finished its blits.
TEST_F(LegacyStatusTest, BlitStatusFollowsThePendingFlipAndTheEngine) {
    OldSurface* s = Video(4, 4, LF_X8R8G8B8, kSurfKindRenderTarget, DDSCAPS_OFFSCREENPLAIN);
    s->global.fpVidMem = 0x4000;
    DD_GETBLTSTATUSDATA q = {};
    q.lpDD = old->dd();
    q.lpDDSurface = &s->local;
    q.dwFlags = DDGBS_ISBLTDONE;
    q.ddRVal = E_FAIL;
    EXPECT_EQ(old->callbacks().GetBltStatus(&q), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(q.ddRVal, DD_OK);

    // A flip of this surface just made, in the blank, within its interval.
    display.frozen = true;
    display.line = 9;
    record->flip_interval = 0xFFFFFFFF;
    record->flip.pending = 1;
    record->flip.memory = s->global.fpVidMem;
    HostQueryPerformanceCounter(&record->flip.time);
    q.dwFlags = DDGBS_CANBLT;
    EXPECT_EQ(old->callbacks().GetBltStatus(&q), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(q.ddRVal, DDERR_WASSTILLDRAWING);
    // Another surface's flip does not hold this one.
    record->flip.memory = 0x8000;
    EXPECT_EQ(old->callbacks().GetBltStatus(&q), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(q.ddRVal, DD_OK);
    // So does a lock, which reports the flip's code.
    record->flip.memory = s->global.fpVidMem;
    DD_LOCKDATA l = {};
    l.lpDD = old->dd();
    l.lpDDSurface = &s->local;
    EXPECT_EQ(old->callbacks().Lock(&l), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(l.ddRVal, DDERR_WASSTILLDRAWING);
    record->flip.pending = 0;
}

// The flip-vsync option forces DDFLIP_NOVSYNC on (0) or off (1): a flip
// without the flag then records no flip time, and one with it records one.
TEST_F(LegacyStatusTest, TheVsyncOptionDecidesTheFlipsWait) {
    DD_SURFACE_GLOBAL cg = {}, tg = {};
    cg.fpVidMem = 0x1000;
    tg.fpVidMem = 0x2000;
    DD_SURFACE_LOCAL current = {}, target = {};
    current.lpGbl = &cg;
    target.lpGbl = &tg;
    current.ddsCaps.dwCaps = target.ddsCaps.dwCaps = DDSCAPS_FLIP | DDSCAPS_VIDEOMEMORY;
    ASSERT_NE(ctx->options, nullptr);
    const ULONG saved = ctx->options->NivraDW_Vsync;
    record->flip_interval = 0;
    struct Case {
        ULONG option, flags;
        bool timed;
    } cases[] = {{0, 0, false}, {1, DDFLIP_NOVSYNC, true}, {0x80000000, DDFLIP_NOVSYNC, false}, {0x80000000, 0, true}};
    for (const Case& c : cases) {
        ctx->options->NivraDW_Vsync = c.option;
        record->flip.pending = 0;
        record->flip.time = 0;
        DD_FLIPDATA f = {};
        f.lpDD = old->dd();
        f.lpSurfCurr = &current;
        f.lpSurfTarg = &target;
        f.dwFlags = c.flags;
        EXPECT_EQ(old->callbacks().Flip(&f), DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(f.ddRVal, DD_OK) << c.option;
        EXPECT_EQ(record->flip.time != 0, c.timed) << c.option << " " << c.flags;
    }
    ctx->options->NivraDW_Vsync = saved;
}

}  // namespace

namespace {

using nivra_test::OldBuffer;

using LegacyExecuteBufferTest = LegacyBltTest;

// A buffer is placed, written through its lock, read back, and released;
// a request the driver cannot serve is refused before anything is made.
TEST_F(LegacyExecuteBufferTest, BuffersArePlacedLockedAndDestroyed) {
    OldBuffer vb(256), ib(64, DDSCAPS2_INDEXBUFFER);
    ASSERT_EQ(nivra_test::CreateBuffers(*old, {&vb, &ib}), DD_OK);
    for (OldBuffer* b : {&vb, &ib}) {
        auto* object = reinterpret_cast<SurfaceObject*>(b->global.dwReserved1);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(b->local.ddsCaps.dwCaps & (DDSCAPS_LOCALVIDMEM | DDSCAPS_NONLOCALVIDMEM), DDSCAPS_LOCALVIDMEM);
        EXPECT_EQ(b->local.dwReserved1, 0u);
        EXPECT_GE(object->width, static_cast<ULONG>(b->global.lPitch));
    }
    EXPECT_EQ(reinterpret_cast<SurfaceObject*>(vb.global.dwReserved1)->kind_flags & kSurfKindVertex, kSurfKindVertex);

    // Write through one lock, read through the next.
    for (uint8_t pass = 0; pass < 2; ++pass) {
        DD_LOCKDATA l = {};
        l.lpDD = old->dd();
        l.lpDDSurface = &vb.local;
        ASSERT_EQ(old->callbacks().LockExecuteBuffer(&l), DDHAL_DRIVER_HANDLED);
        ASSERT_EQ(l.ddRVal, DD_OK);
        ASSERT_NE(l.lpSurfData, nullptr);
        auto* bytes = static_cast<uint8_t*>(l.lpSurfData);
        if (pass == 0) {
            for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i ^ 0x5A);
        } else {
            for (int i = 0; i < 256; ++i) ASSERT_EQ(bytes[i], static_cast<uint8_t>(i ^ 0x5A)) << i;
        }
        DD_UNLOCKDATA u = {};
        u.lpDD = old->dd();
        u.lpDDSurface = &vb.local;
        ASSERT_EQ(old->callbacks().UnlockExecuteBuffer(&u), DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(u.ddRVal, DD_OK);
    }
    for (OldBuffer* b : {&vb, &ib}) {
        DD_DESTROYSURFACEDATA d = {};
        d.lpDD = old->dd();
        d.lpDDSurface = &b->local;
        EXPECT_EQ(old->callbacks().DestroyExecuteBuffer(&d), DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(d.ddRVal, DD_OK);
        EXPECT_EQ(b->global.dwReserved1, 0u);
    }

    // Refusals, nothing placed.
    OldBuffer command(64, DDSCAPS2_COMMANDBUFFER), empty(0);
    struct Case {
        OldBuffer* buffer;
        ULONG count;
        HRESULT result;
    } cases[] = {{&command, 1, DDERR_INVALIDCAPS}, {&empty, 1, DDERR_INVALIDPARAMS}, {&command, 0, DDERR_INVALIDPARAMS}};
    for (const Case& k : cases) {
        DD_SURFACE_LOCAL* one[] = {&k.buffer->local};
        DD_CREATESURFACEDATA bad = {};
        bad.lpDD = old->dd();
        bad.lplpSList = one;
        bad.dwSCnt = k.count;
        EXPECT_EQ(old->callbacks().CreateExecuteBuffer(&bad), DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(bad.ddRVal, k.result);
        EXPECT_EQ(k.buffer->global.dwReserved1, 0u);
    }
    // A buffer too big for any memory: out of video memory, no pointer.
    OldBuffer huge(0x7FFFFFFF);
    DD_SURFACE_LOCAL* one[] = {&huge.local};
    DD_CREATESURFACEDATA big = {};
    big.lpDD = old->dd();
    big.lplpSList = one;
    big.dwSCnt = 1;
    EXPECT_EQ(old->callbacks().CreateExecuteBuffer(&big), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(big.ddRVal, DDERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(huge.global.fpVidMem, 0u);
}

}  // namespace
