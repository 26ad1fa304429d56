// The older model's overlay callbacks through its runtime stand-in over a
// device of the Direct3D runtime stand-in on the real kernel-mode driver
// (the legacy context's layer context and its synchronisation object reach
// the kernel through that device's runtime callbacks): the checks that
// refuse a request before the video layer is touched, the key range by the
// key surface's format, and what an update, a position and a hide leave the
// chip's overlay engine showing. The overlay surface is a YUY2 layer object
// of the legacy context placed as the driver's surface creation places it;
// its bytes are written through the Lock callback.
#include <gtest/gtest.h>

#include <memory>

#include "UserModeDX/front/surface_formats.h"
#include "UserModeDX/legacy/legacy_callbacks.h"
#include "UserModeDX/legacy/legacy_overlay.h"
#include "UserModeDX/legacy/legacy_registry.h"
#include "layer/surface/format_codes.h"
#include "layer/surface/surface_place.h"
#include "layer/video/video_rows.h"
#include "nivra/video_engine_words.h"
#include "platform/chip/video_window_engine.h"
#include "platform/ddrt/ddrt.h"
#include "platform/dxgkrnl/scheduler.h"
#include "tests/e2e/d3d_legacy_frames/legacy_records.h"
#include "tests/support/d3d_linked_road.h"

namespace {

DDPIXELFORMAT FourCc(ULONG code) {
    DDPIXELFORMAT f = {32, DDPF_FOURCC, code, 16, 0, 0, 0, 0};
    return f;
}
DDPIXELFORMAT Rgb(ULONG bits, ULONG r, ULONG g, ULONG b, ULONG a = 0) {
    DDPIXELFORMAT f = {32, DDPF_RGB | (a ? DDPF_ALPHAPIXELS : 0u), 0, bits, r, g, b, a};
    return f;
}

// A byte of overlay surface i: its surface, line and column.
uint8_t SurfaceByte(ULONG i, ULONG y, ULONG x) { return uint8_t(i * 97 + y * 13 + x); }

constexpr ULONG kWidth = 64, kHeight = 32;  // the overlay surface, pixels

class OverlayTest : public nivra_test::D3dLinkedRoadTest {
protected:
    // A chip whose video row drives the overlay engines.
    uint16_t DeviceId() const override { return nivra::kDevBrenixHD; }
    void BeforeOpen() override {
        InstallSurfacesAndVertexPipeline();
        VideoInstallSubObjects();  // as the driver's module load installs them
    }
    void SetUp() override {
        D3dLinkedRoadTest::SetUp();
        if (HasFatalFailure()) return;
        plat::ChipAddVideoWindow(chip);
        window = plat::ChipVideoWindowOf(chip);
        ASSERT_NE(window, nullptr);
        DdrtDisplayInfo display = {};
        display.bits_per_pixel = 32;
        display.pixel_format = Rgb(32, 0xFF0000, 0xFF00, 0xFF);
        HRESULT hr = E_FAIL;
        old = ddrt::Runtime::Start(D3dLegacyDriverInit, D3dLegacyDriverFree, d->handle(), display, nullptr, &hr);
        ASSERT_EQ(hr, S_OK);
        ASSERT_NE(old->callbacks().UpdateOverlay, nullptr);
        record = D3dGetLegacyContext(Global());
        ASSERT_NE(record, nullptr);
        ctx = D3dGetLayerContext(record);
        ASSERT_NE(ctx, nullptr);
        ASSERT_NO_FATAL_FAILURE(Place(0, &object, source_global, source));
        ASSERT_NO_FATAL_FAILURE(Place(1, &second, second_global, second_local));
        pitch = object->pitch_bytes;
        dest.lpGbl = &dest_global;
        dest.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    }
    // Overlay surface i, placed in local video memory; every byte names its
    // surface, line and column (written through the Lock callback).
    void Place(ULONG i, SurfaceObject** out, DD_SURFACE_GLOBAL& global, DD_SURFACE_LOCAL& local) {
        *out = nivra_test::PlaceLocal(ctx, kWidth, kHeight, LF_YUY2);
        ASSERT_NE(*out, nullptr);
        global.ddpfSurface = FourCc(D3dFourCc('Y', 'U', 'Y', '2'));
        global.wWidth = kWidth;
        global.wHeight = kHeight;
        global.dwReserved1 = reinterpret_cast<ULONG_PTR>(*out);
        local.lpGbl = &global;
        local.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
        DD_LOCKDATA l = {};
        l.lpDD = old->dd();
        l.lpDDSurface = &local;
        ASSERT_EQ(old->callbacks().Lock(&l), DDHAL_DRIVER_HANDLED);
        ASSERT_EQ(l.ddRVal, DD_OK);
        const ULONG bytes_per_line = (*out)->pitch_bytes;
        for (ULONG y = 0; y < kHeight; ++y)
            for (ULONG x = 0; x < kWidth * 2; ++x)
                static_cast<uint8_t*>(l.lpSurfData)[size_t(y) * bytes_per_line + x] = SurfaceByte(i, y, x);
        DD_UNLOCKDATA u = {};
        u.lpDD = old->dd();
        u.lpDDSurface = &local;
        ASSERT_EQ(old->callbacks().Unlock(&u), DDHAL_DRIVER_HANDLED);
    }
    void TearDown() override {
        for (SurfaceObject* s : {object, second}) {
            if (!s) continue;
            SurfaceRelease r = {s, kSurfReleaseChain, 0, 0};
            FreeSurface(ctx, &r);
        }
        old.reset();
        D3dLinkedRoadTest::TearDown();
    }
    // The runtime destroys its surfaces first, then the driver's context.
    void LetGoOfTheDriver() {
        for (SurfaceObject** s : {&object, &second}) {
            SurfaceRelease r = {*s, kSurfReleaseChain, 0, 0};
            FreeSurface(ctx, &r);
            *s = nullptr;
        }
        old.reset();
        record = nullptr;
    }
    D3dLegacyDriverGlobal* Global() { return static_cast<D3dLegacyDriverGlobal*>(old->dd()->dhpdev); }
    DD_UPDATEOVERLAYDATA Update(ULONG flags) {
        DD_UPDATEOVERLAYDATA u = {};
        u.lpDD = old->dd();
        u.lpDDDestSurface = &dest;
        u.lpDDSrcSurface = &source;
        u.rSrc = {0, 0, 64, 32};
        u.rDest = {10, 20, 138, 84};
        u.dwFlags = flags;
        return u;
    }
    ULONG Call(DD_UPDATEOVERLAYDATA* u) { return old->callbacks().UpdateOverlay(u); }
    HRESULT Move(LONG x, LONG y) {
        DD_SETOVERLAYPOSITIONDATA p = {};
        p.lpDD = old->dd();
        p.lpDDSrcSurface = &source;
        p.lpDDDestSurface = &dest;
        p.lXPos = x;
        p.lYPos = y;
        EXPECT_EQ(old->callbacks().SetOverlayPosition(&p), DDHAL_DRIVER_HANDLED);
        return p.ddRVal;
    }
    // What the primary overlay engine shows once the chip ran what was sent.
    plat::OverlayShown Shown() {
        EXPECT_TRUE(dxgk::WaitForFence(device, dxgk::SubmittedFence(device)));
        return window->Shown(0);
    }
    // Whether the engine's start word names line y, byte x of surface i
    // (four lines of eight bytes compared).
    bool ShowsFrom(const plat::OverlayShown& o, ULONG y, ULONG x, ULONG i = 0) {
        const uint8_t* at = chip->FrameBuffer() + o.start;
        for (ULONG line = 0; line < 4; ++line)
            for (ULONG b = 0; b < 8; ++b)
                if (at[size_t(line) * o.pitch + b] != SurfaceByte(i, y + line, x + b)) return false;
        return true;
    }

    std::unique_ptr<ddrt::Runtime> old;
    plat::ChipVideoWindow* window = nullptr;
    D3dLegacyContextRecord* record = nullptr;
    LayerContext* ctx = nullptr;
    SurfaceObject* object = nullptr;
    SurfaceObject* second = nullptr;  // the other surface of the overlay's flip chain
    ULONG pitch = 0;
    DD_SURFACE_GLOBAL source_global = {}, dest_global = {}, second_global = {};
    DD_SURFACE_LOCAL source = {}, dest = {}, second_local = {};
};

// A source key together with an alpha flag is refused first: the video
// layer and the engine are not touched.
TEST_F(OverlayTest, KeysWithAlphaAreRefusedBeforeTheVideoLayerIsTouched) {
    DD_UPDATEOVERLAYDATA u = Update(DDOVER_SHOW | DDOVER_KEYSRC | DDOVER_ALPHASRC);
    EXPECT_EQ(Call(&u), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(u.ddRVal, DDERR_INVALIDPARAMS);
    EXPECT_EQ(record->overlay.updates, 0u);
    // No flags at all: not handled.
    DD_UPDATEOVERLAYDATA none = Update(0);
    EXPECT_EQ(Call(&none), DDHAL_DRIVER_NOTHANDLED);
    EXPECT_EQ(none.ddRVal, DDERR_INVALIDPARAMS);
    // Both keys: the overlay has no hardware for that.
    DD_UPDATEOVERLAYDATA both = Update(DDOVER_SHOW | DDOVER_KEYSRC | DDOVER_KEYDESTOVERRIDE);
    EXPECT_EQ(Call(&both), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(both.ddRVal, DDERR_NOCOLORKEYHW);
    EXPECT_EQ(record->overlay.updates, 0u);
    EXPECT_FALSE(Shown().on);
    EXPECT_EQ(window->Stats().latches[0], 0u);
}

// An update shows the source rectangle of the surface in the destination
// rectangle of the desktop with the key it asked for; a refused update
// leaves the engine as it was; a hide turns it off.
TEST_F(OverlayTest, UpdateShowsTheKeyedOverlayAndHideHidesIt) {
    // A destination key of 0x10 on a YUY2 destination: the range
    // 0xFF100000-0xFF10FFFF, kept by the engine as given.
    dest_global.ddpfSurface = FourCc(D3dFourCc('Y', 'U', 'Y', '2'));
    dest.ddsCaps.dwCaps = DDSCAPS_OVERLAY;
    DD_UPDATEOVERLAYDATA u = Update(DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE | DDOVER_INTERLEAVED | DDOVER_BOB);
    u.rSrc = {4, 2, 36, 18};
    u.overlayFX.dckDestColorkey = {0x10, 0x10};
    EXPECT_EQ(Call(&u), DDHAL_DRIVER_HANDLED);
    ASSERT_EQ(u.ddRVal, DD_OK);
    const auto& o = record->overlay;
    EXPECT_EQ(o.key_low, 0xFF100000u);
    EXPECT_EQ(o.key_high, 0xFF10FFFFu);
    EXPECT_EQ(o.key_mode, kOverlayKeyDestination | kOverlayClassYuv);
    EXPECT_EQ(o.flags, 14u);  // shown, interleaved, bob
    plat::OverlayShown shown = Shown();
    EXPECT_TRUE(shown.on);
    EXPECT_EQ(shown.pitch, pitch);
    // Line 2, pixel 4 (byte 8) first; 32 x 16 pixels in 10,20-138,84.
    EXPECT_TRUE(ShowsFrom(shown, 2, 8));
    EXPECT_EQ(shown.source, nivra::OvCorner(32, 16));
    EXPECT_EQ(shown.window_start, nivra::OvCorner(10, 20));
    EXPECT_EQ(shown.window_end, nivra::OvCorner(138, 84));
    EXPECT_EQ(shown.dest_key, 0xFF100000u);

    // The primary's key is in the display's format (32-bit RGB): R 0x10,
    // G 0x20, B 0x30 in the engine's order green, red, blue. YUY2 pixel
    // pairs stay whole: left 3 shows from pixel 2.
    DD_UPDATEOVERLAYDATA primary = Update(DDOVER_SHOW | DDOVER_KEYDEST);
    primary.rSrc = {3, 0, 64, 32};
    primary.rDest = {0, 0, 61, 32};
    dest.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    dest.ddckCKDestOverlay = {0x00102030, 0x00102030};
    EXPECT_EQ(Call(&primary), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(primary.ddRVal, DD_OK);
    EXPECT_EQ(o.key_mode, kOverlayKeyDestination | kOverlayClass32);
    EXPECT_EQ(o.flags, 2u);
    shown = Shown();
    EXPECT_TRUE(ShowsFrom(shown, 0, 4));
    EXPECT_EQ(shown.source, nivra::OvCorner(62, 32));
    EXPECT_EQ(shown.window_end, nivra::OvCorner(61, 32));
    EXPECT_EQ(shown.dest_key & 0xFFFFFF, 0x201030u);

    // Refused: a 4-4-4-4 key surface, a source past the surface, a window
    // left of the desktop. The engine shows what it showed.
    source_global.ddpfSurface = Rgb(16, 0xF00, 0xF0, 0xF, 0xF000);
    DD_UPDATEOVERLAYDATA unkeyable = Update(DDOVER_SHOW | DDOVER_KEYSRC);
    EXPECT_EQ(Call(&unkeyable), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(unkeyable.ddRVal, DDERR_UNSUPPORTED);
    source_global.ddpfSurface = FourCc(D3dFourCc('Y', 'U', 'Y', '2'));
    DD_UPDATEOVERLAYDATA past = Update(DDOVER_SHOW);
    past.rSrc = {0, 0, 66, 32};
    EXPECT_EQ(Call(&past), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(past.ddRVal, DDERR_INVALIDPARAMS);
    DD_UPDATEOVERLAYDATA left = Update(DDOVER_SHOW);
    left.rDest = {-1, 0, 63, 32};
    EXPECT_EQ(Call(&left), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(left.ddRVal, DDERR_INVALIDPARAMS);
    EXPECT_EQ(o.flags, 2u);  // as the last accepted update left it
    shown = Shown();
    EXPECT_TRUE(shown.on);
    EXPECT_TRUE(ShowsFrom(shown, 0, 4));
    EXPECT_EQ(shown.window_end, nivra::OvCorner(61, 32));

    DD_UPDATEOVERLAYDATA hide = Update(DDOVER_HIDE);
    EXPECT_EQ(Call(&hide), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(hide.ddRVal, DD_OK);
    EXPECT_EQ(o.flags, 1u);
    EXPECT_FALSE(Shown().on);

    // Shown again after the hide.
    DD_UPDATEOVERLAYDATA again = Update(DDOVER_SHOW);
    EXPECT_EQ(Call(&again), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(again.ddRVal, DD_OK);
    EXPECT_TRUE(Shown().on);
}

// The runtime lets go of the driver while the overlay is shown: the legacy
// context's use of the overlay ends with its record and the engine turns
// off, as after a hide.
TEST_F(OverlayTest, TheOverlayGoesOffWithTheLegacyContext) {
    DD_UPDATEOVERLAYDATA u = Update(DDOVER_SHOW);
    ASSERT_EQ(Call(&u), DDHAL_DRIVER_HANDLED);
    ASSERT_EQ(u.ddRVal, DD_OK);
    ASSERT_TRUE(Shown().on);
    LetGoOfTheDriver();
    EXPECT_FALSE(Shown().on);
}

// The application destroys the Direct3D device the driver's initialisation
// named while the overlay it drives is shown: the engine turns off with the
// device; later calls that need the device answer DDERR_GENERIC, the ones
// that do not still work, and the runtime then lets go of the driver
// cleanly.
TEST_F(OverlayTest, TheOverlayGoesOffWithTheBorrowedDevice) {
    DD_UPDATEOVERLAYDATA u = Update(DDOVER_SHOW);
    ASSERT_EQ(Call(&u), DDHAL_DRIVER_HANDLED);
    ASSERT_EQ(u.ddRVal, DD_OK);
    ASSERT_TRUE(Shown().on);
    ASSERT_EQ(runtime->DestroyDevice(d.get()), S_OK);
    EXPECT_FALSE(Shown().on);

    DD_UPDATEOVERLAYDATA again = Update(DDOVER_SHOW);
    EXPECT_EQ(Call(&again), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(again.ddRVal, DDERR_GENERIC);
    EXPECT_FALSE(Shown().on);
    EXPECT_EQ(Move(30, 40), DD_OK);  // nothing shown: the position is only kept
    ddrt::CommandBuffer empty;
    EXPECT_EQ(old->DrawPrimitives2(empty, ddrt::Dp2Call{}).ddrval, D3DERR_INVALIDCALL);
    DD_UPDATEOVERLAYDATA hide = Update(DDOVER_HIDE);
    EXPECT_EQ(Call(&hide), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(hide.ddRVal, DD_OK);
    EXPECT_FALSE(Shown().on);
    LetGoOfTheDriver();
    EXPECT_FALSE(Shown().on);
}

// The runtime destroys the shown overlay surface without hiding it first:
// the engine stops showing it before its memory is freed.
TEST_F(OverlayTest, DestroyingTheShownSurfaceTurnsTheOverlayOff) {
    DD_UPDATEOVERLAYDATA u = Update(DDOVER_SHOW);
    ASSERT_EQ(Call(&u), DDHAL_DRIVER_HANDLED);
    ASSERT_EQ(u.ddRVal, DD_OK);
    ASSERT_TRUE(Shown().on);
    // The other surface of the chain goes first: the overlay stays on.
    for (DD_SURFACE_LOCAL* local : {&second_local, &source}) {
        DD_DESTROYSURFACEDATA d = {};
        d.lpDD = old->dd();
        d.lpDDSurface = local;
        ASSERT_EQ(old->callbacks().DestroySurface(&d), DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(d.ddRVal, DD_OK);
        (local == &source ? object : second) = nullptr;  // freed by the callback
        EXPECT_EQ(Shown().on, local != &source);
    }
}

// A position moves the shown window, keeping its size and what it shows;
// with overlays off the callback answers DD_OK and nothing moves.
TEST_F(OverlayTest, PositionMovesTheShownWindowUnlessOverlaysAreOff) {
    DD_UPDATEOVERLAYDATA u = Update(DDOVER_SHOW);
    ASSERT_EQ(Call(&u), DDHAL_DRIVER_HANDLED);
    ASSERT_EQ(u.ddRVal, DD_OK);
    EXPECT_EQ(Move(40, 12), DD_OK);
    const auto& o = record->overlay;
    EXPECT_EQ(o.x, 40);
    EXPECT_EQ(o.y, 12);
    plat::OverlayShown shown = Shown();
    EXPECT_TRUE(shown.on);
    EXPECT_EQ(shown.window_start, nivra::OvCorner(40, 12));
    EXPECT_EQ(shown.window_end, nivra::OvCorner(40 + 128, 12 + 64));
    EXPECT_EQ(shown.source, nivra::OvCorner(64, 32));
    EXPECT_TRUE(ShowsFrom(shown, 0, 0));

    // A window the engine cannot start: refused, the window stays.
    EXPECT_EQ(Move(-5, 12), DDERR_INVALIDPARAMS);
    EXPECT_EQ(Shown().window_start, nivra::OvCorner(40, 12));
    EXPECT_EQ(o.x, 40);

    Global()->overlay_disabled = 1;
    EXPECT_EQ(Move(99, 12), DD_OK);
    EXPECT_EQ(o.x, 40);
    EXPECT_EQ(o.moves, 1u);
    EXPECT_EQ(Shown().window_start, nivra::OvCorner(40, 12));
}

// A flip of the shown overlay shows the target surface in the same window;
// a flip of an overlay that is not shown changes nothing on the engine.
TEST_F(OverlayTest, AFlipShowsTheTargetInTheSameWindow) {
    DD_FLIPDATA f = {};
    f.lpDD = old->dd();
    f.lpSurfCurr = &source;
    f.lpSurfTarg = &second_local;
    ASSERT_EQ(old->callbacks().Flip(&f), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(f.ddRVal, DD_OK);
    EXPECT_FALSE(Shown().on);

    DD_UPDATEOVERLAYDATA u = Update(DDOVER_SHOW);
    u.rSrc = {2, 4, 34, 20};
    ASSERT_EQ(Call(&u), DDHAL_DRIVER_HANDLED);
    ASSERT_EQ(u.ddRVal, DD_OK);
    EXPECT_TRUE(ShowsFrom(Shown(), 4, 4, 0));
    ASSERT_EQ(old->callbacks().Flip(&f), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(f.ddRVal, DD_OK);
    const plat::OverlayShown shown = Shown();
    EXPECT_TRUE(shown.on);
    EXPECT_TRUE(ShowsFrom(shown, 4, 4, 1));
    EXPECT_EQ(shown.window_start, nivra::OvCorner(10, 20));
    EXPECT_EQ(shown.window_end, nivra::OvCorner(138, 84));
}

}  // namespace
