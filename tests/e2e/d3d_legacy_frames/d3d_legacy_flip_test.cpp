// The older model's flip, flip-status, vertical-blank and scan-line
// callbacks on the real kernel-mode driver: the driver's scan-line
// questions go through the older runtime's stand-in to the kernel's
// scan-line service, which reads the chip model's display controller; the
// test moves that controller's scan lines. A flip of surfaces the driver
// placed has the kernel program the display controller's scan-out address
// (read back from the chip model); other surfaces keep the flip state only.
#include <gtest/gtest.h>

#include <memory>

#include "UserModeDX/legacy/legacy_callbacks.h"
#include "UserModeDX/legacy/legacy_flip.h"
#include "UserModeDX/legacy/legacy_registry.h"
#include "miniport/core/adapter_context.h"
#include "miniport/display/outputs/children.h"
#include "platform/chip/engines.h"
#include "layer/surface/format_codes.h"
#include "layer/surface/surface_place.h"
#include "miniport/display/scanout/scanout.h"
#include "platform/ddrt/ddrt.h"
#include "platform/dxgkrnl/allocations.h"
#include "tests/e2e/d3d_legacy_frames/legacy_records.h"
#include "tests/support/d3d_linked_road.h"

namespace {

constexpr uint32_t kTotalLines = 100, kVisibleLines = 80;

class LegacyFlipTest : public nivra_test::D3dLinkedRoadTest {
protected:
    void SetUp() override {
        D3dLinkedRoadTest::SetUp();
        if (HasFatalFailure()) return;
        plat::ChipAddEngines(chip);
        engines = plat::ChipEnginesOf(chip);
        ASSERT_NE(engines, nullptr);
        engines->SetDisplayTiming(0, kTotalLines, kVisibleLines);
        // The CRT is what the first display controller shows.
        ASSERT_NE(Ctx(), nullptr);
        Ctx()->display.active_devices |= kDevCrt;
        Start(0, true);
        current_global.fpVidMem = 0x1000;
        target_global.fpVidMem = 0x2000;
        current.lpGbl = &current_global;
        target.lpGbl = &target_global;
        current.ddsCaps.dwCaps = target.ddsCaps.dwCaps = DDSCAPS_FLIP | DDSCAPS_VIDEOMEMORY;
    }
    void TearDown() override {
        old.reset();
        D3dLinkedRoadTest::TearDown();
    }
    // The older runtime with a flip interval of `interval` ticks; with
    // `scan`, the kernel's scan-line service for the CRT.
    void Start(ULONG interval, bool scan) {
        old.reset();
        DdrtDisplayInfo display = {};
        display.bits_per_pixel = 32;
        display.flip_interval = interval;
        HRESULT hr = E_FAIL;
        old = ddrt::Runtime::Start(D3dLegacyDriverInit, D3dLegacyDriverFree, d->handle(), display, nullptr, &hr,
                                   scan ? runtime->kernel() : nullptr, kChildUidCrt);
        ASSERT_EQ(hr, S_OK);
    }
    D3dLegacyContextRecord* Record() {
        return D3dGetLegacyContext(static_cast<D3dLegacyDriverGlobal*>(old->dd()->dhpdev));
    }
    HRESULT Flip(ULONG flags, DD_SURFACE_LOCAL* from = nullptr) {
        DD_FLIPDATA f = {};
        f.lpDD = old->dd();
        f.lpSurfCurr = from ? from : &current;
        f.lpSurfTarg = &target;
        f.dwFlags = flags;
        EXPECT_EQ(old->callbacks().Flip(&f), DDHAL_DRIVER_HANDLED);
        return f.ddRVal;
    }
    HRESULT FlipStatus() {
        DD_GETFLIPSTATUSDATA s = {};
        s.lpDD = old->dd();
        s.lpDDSurface = &current;
        s.dwFlags = DDGFS_ISFLIPDONE;
        EXPECT_EQ(old->callbacks().GetFlipStatus(&s), DDHAL_DRIVER_HANDLED);
        return s.ddRVal;
    }
    DD_GETSCANLINEDATA ScanLine() {
        DD_GETSCANLINEDATA s = {};
        s.lpDD = old->dd();
        EXPECT_EQ(old->callbacks().GetScanLine(&s), DDHAL_DRIVER_HANDLED);
        return s;
    }

    plat::ChipEngines* engines = nullptr;
    std::unique_ptr<ddrt::Runtime> old;
    DD_SURFACE_GLOBAL current_global = {}, target_global = {};
    DD_SURFACE_LOCAL current = {}, target = {};
};

// Notify code 3 is the display controller's line; inside the vertical
// blank the callback says so.
TEST_F(LegacyFlipTest, TheScanLineComesFromTheDisplayController) {
    engines->AdvanceScanLines(10);
    const ULONG before = old->scan_queries();
    auto s = ScanLine();
    ASSERT_EQ(s.ddRVal, DD_OK);
    const ULONG first = s.dwScanLine;
    EXPECT_LT(first, kVisibleLines);
    EXPECT_GT(old->scan_queries(), before);
    engines->AdvanceScanLines(5);
    s = ScanLine();
    ASSERT_EQ(s.ddRVal, DD_OK);
    EXPECT_EQ(s.dwScanLine, first + 5);
    engines->AdvanceScanLines(kVisibleLines);  // into the blank
    s = ScanLine();
    EXPECT_EQ(s.ddRVal, DDERR_VERTICALBLANKINPROGRESS);

    DD_WAITFORVERTICALBLANKDATA w = {};
    w.lpDD = old->dd();
    w.dwFlags = DDWAITVB_I_TESTVB;
    EXPECT_EQ(old->callbacks().WaitForVerticalBlank(&w), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(w.ddRVal, DD_OK);
    EXPECT_EQ(w.bIsInVB, 1u);
    // The display does not move while the test holds it: a wait for the
    // blank's end gives up after its bound instead of spinning for ever.
    w.dwFlags = DDWAITVB_BLOCKEND;
    EXPECT_EQ(old->callbacks().WaitForVerticalBlank(&w), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(w.ddRVal, DDERR_WASSTILLDRAWING);
}

// Without a scan-line service the waits fail at once.
TEST_F(LegacyFlipTest, AMissingScanLineServiceIsAnError) {
    Start(0, false);
    DD_WAITFORVERTICALBLANKDATA w = {};
    w.lpDD = old->dd();
    w.dwFlags = DDWAITVB_BLOCKBEGIN;
    EXPECT_EQ(old->callbacks().WaitForVerticalBlank(&w), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(w.ddRVal, DDERR_UNSUPPORTED);
    EXPECT_EQ(ScanLine().ddRVal, DDERR_UNSUPPORTED);
}

// A flip stays pending while the display is still at or past the line of
// the flip within the interval; once the scan line is below it a blank has
// passed and the flip is done. A flip sets the scene word.
TEST_F(LegacyFlipTest, AFlipIsPendingUntilTheDisplayHasPassedABlank) {
    Start(0xFFFFFFFF, true);  // an interval no test outlasts
    engines->AdvanceScanLines(30);
    ASSERT_EQ(Flip(0), DD_OK);
    EXPECT_EQ(D3dLegacySceneWord(), 1u);
    D3dLegacyContextRecord* r = Record();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->flip.pending, 1u);
    EXPECT_EQ(r->flip.memory, current_global.fpVidMem);
    const ULONG line = r->flip.line;
    EXPECT_GT(line, 0u);
    EXPECT_EQ(FlipStatus(), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(Flip(0), DDERR_WASSTILLDRAWING);  // the next flip waits for it
    engines->AdvanceScanLines(5);  // further down the same frame
    EXPECT_EQ(FlipStatus(), DDERR_WASSTILLDRAWING);
    engines->AdvanceScanLines(kTotalLines - 10);  // the next frame, above the line
    EXPECT_EQ(FlipStatus(), DD_OK);
    EXPECT_EQ(r->flip.pending, 0u);
    // A pending flip of another surface does not hold this one's lock.
    ASSERT_EQ(Flip(0), DD_OK);
    EXPECT_EQ(D3dLegacyFlipPending(r, target_global.fpVidMem), DD_OK);
    EXPECT_EQ(D3dLegacyFlipPending(r, current_global.fpVidMem), DDERR_WASSTILLDRAWING);
}

// DDFLIP_NOVSYNC records no flip time: with an interval of 0 the status
// then depends only on the pending flag and the display.
TEST_F(LegacyFlipTest, NoVsyncRecordsNoFlipTimeAndTheCounterSkipsZero) {
    Start(0, true);
    engines->AdvanceScanLines(20);
    D3dLegacyContextRecord* r = Record();
    ASSERT_NE(r, nullptr);
    r->flip.time = 0;
    ASSERT_EQ(Flip(DDFLIP_NOVSYNC), DD_OK);
    EXPECT_EQ(r->flip.time, 0u);
    EXPECT_EQ(r->flip.pending, 1u);
    EXPECT_EQ(FlipStatus(), DD_OK);  // an interval of 0 has passed

    // An overlay flip counts: after 0xFFFFFFFF comes 1.
    DD_SURFACE_GLOBAL og = {};
    og.fpVidMem = 0x3000;
    DD_SURFACE_LOCAL overlay = {};
    overlay.lpGbl = &og;
    overlay.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_FLIP;
    r->flip.counter = 0xFFFFFFFE;
    ASSERT_EQ(Flip(0, &overlay), DD_OK);
    EXPECT_EQ(r->flip.counter, 0xFFFFFFFFu);
    ASSERT_EQ(Flip(0, &overlay), DD_OK);
    EXPECT_EQ(r->flip.counter, 1u);
}

// A primary chain of two surfaces the driver placed in local video memory.
class LegacyLayerFlipTest : public LegacyFlipTest {
protected:
    void BeforeOpen() override { InstallSurfacesAndVertexPipeline(); }
    void SetUp() override {
        LegacyFlipTest::SetUp();
        if (HasFatalFailure()) return;
        Start(0xFFFFFFFF, true);  // an interval no test outlasts
        ctx = D3dGetLayerContext(Record());
        ASSERT_NE(ctx, nullptr);
        for (SurfaceObject** out : {&front, &back}) {
            *out = nivra_test::PlaceLocal(ctx, 64, 32, LF_A8R8G8B8, kSurfKindRenderTarget);
            ASSERT_NE(*out, nullptr);
        }
        current_global.dwReserved1 = reinterpret_cast<ULONG_PTR>(front);
        target_global.dwReserved1 = reinterpret_cast<ULONG_PTR>(back);
        current.ddsCaps.dwCaps |= DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER;
        target.ddsCaps.dwCaps |= DDSCAPS_BACKBUFFER;
    }
    void TearDown() override {
        for (SurfaceObject* s : {front, back}) {
            if (!s) continue;
            SurfaceRelease r = {s, kSurfReleaseChain, 0, 0};
            FreeSurface(ctx, &r);
        }
        LegacyFlipTest::TearDown();
    }
    // Where the first display controller scans out: its address register
    // holds the address / 2.
    uint64_t ScanOut() const { return uint64_t{chip->Register(kRegScanoutAddress0)} << 1; }
    // Where the kernel placed a surface's allocation.
    uint64_t AddressOf(const SurfaceObject* s) const {
        dxgk::AllocationView v;
        EXPECT_TRUE(dxgk::FindAllocation(device, s->allocation_handle, &v));
        return v.offset;
    }
    // After a flip the runtime exchanges the two surfaces' memory: the
    // front surface names what is now shown.
    void Exchange() { std::swap(current_global.dwReserved1, target_global.dwReserved1); }

    LayerContext* ctx = nullptr;
    SurfaceObject* front = nullptr;
    SurfaceObject* back = nullptr;
};

// Each flip has the display controller scan out the target surface, after
// the work drawn before it. A flip that waits for the display stays
// pending until a blank passes, and the next one is refused without
// touching the scan-out; DDFLIP_NOVSYNC does not wait.
TEST_F(LegacyLayerFlipTest, AFlipScansOutTheTargetSurface) {
    ASSERT_NE(AddressOf(front), AddressOf(back));
    engines->AdvanceScanLines(30);
    ASSERT_EQ(Flip(0), DD_OK);
    EXPECT_EQ(ScanOut(), AddressOf(back));
    EXPECT_EQ(old->flips(), 1u);
    Exchange();
    EXPECT_EQ(Flip(0), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(ScanOut(), AddressOf(back));
    EXPECT_EQ(old->flips(), 1u);
    ASSERT_EQ(Flip(DDFLIP_NOVSYNC), DD_OK);
    EXPECT_EQ(ScanOut(), AddressOf(front));
    EXPECT_EQ(old->flips(), 2u);
}

// Without the kernel's flip service a flip of placed surfaces cannot be
// shown: DDERR_UNSUPPORTED, and no flip is left pending.
TEST_F(LegacyLayerFlipTest, AFlipWithoutTheKernelsServiceIsRefused) {
    const uint64_t before = ScanOut();
    D3dLegacyDriverGlobal* g = static_cast<D3dLegacyDriverGlobal*>(old->dd()->dhpdev);
    g->flip = nullptr;
    EXPECT_EQ(Flip(DDFLIP_NOVSYNC), DDERR_UNSUPPORTED);
    EXPECT_EQ(ScanOut(), before);
    EXPECT_EQ(Record()->flip.pending, 0u);
}

}  // namespace
