// The older model's overlay callbacks through its runtime stand-in over a
// device of the Direct3D runtime stand-in on the real kernel-mode driver
// (the legacy context's layer context and its synchronisation object reach
// the kernel through that device's runtime callbacks): the checks that
// refuse a request before the video layer is touched, the key range by the
// key surface's format, and the overlay state an update, a position and a
// hide ask for. The chip's overlay engine is not modelled yet: the state is
// what the callbacks leave in the legacy context record.
#include <gtest/gtest.h>

#include <memory>

#include "UserModeDX/front/surface_formats.h"
#include "UserModeDX/legacy/legacy_callbacks.h"
#include "UserModeDX/legacy/legacy_overlay.h"
#include "UserModeDX/legacy/legacy_registry.h"
#include "platform/ddrt/ddrt.h"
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

class OverlayTest : public nivra_test::D3dLinkedRoadTest {
protected:
    void SetUp() override {
        D3dLinkedRoadTest::SetUp();
        if (HasFatalFailure()) return;
        DdrtDisplayInfo display = {};
        display.bits_per_pixel = 32;
        display.pixel_format = Rgb(32, 0xFF0000, 0xFF00, 0xFF);
        HRESULT hr = E_FAIL;
        old = ddrt::Runtime::Start(D3dLegacyDriverInit, D3dLegacyDriverFree, d->handle(), display, nullptr, &hr);
        ASSERT_EQ(hr, S_OK);
        ASSERT_NE(old->callbacks().UpdateOverlay, nullptr);
        source_global.ddpfSurface = FourCc(D3dFourCc('Y', 'U', 'Y', '2'));
        source.lpGbl = &source_global;
        source.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
        dest.lpGbl = &dest_global;
        dest.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    }
    void TearDown() override {
        old.reset();
        D3dLinkedRoadTest::TearDown();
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

    std::unique_ptr<ddrt::Runtime> old;
    DD_SURFACE_GLOBAL source_global = {}, dest_global = {};
    DD_SURFACE_LOCAL source = {}, dest = {};
};

// A source key together with an alpha flag is refused first: no legacy
// context, no video layer.
TEST_F(OverlayTest, KeysWithAlphaAreRefusedBeforeTheVideoLayerIsTouched) {
    DD_UPDATEOVERLAYDATA u = Update(DDOVER_SHOW | DDOVER_KEYSRC | DDOVER_ALPHASRC);
    EXPECT_EQ(Call(&u), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(u.ddRVal, DDERR_INVALIDPARAMS);
    ASSERT_NE(Global()->private_slot, nullptr);
    EXPECT_EQ(Global()->private_slot->overlay.updates, 0u);
    // No flags at all: not handled.
    DD_UPDATEOVERLAYDATA none = Update(0);
    EXPECT_EQ(Call(&none), DDHAL_DRIVER_NOTHANDLED);
    EXPECT_EQ(none.ddRVal, DDERR_INVALIDPARAMS);
    // Both keys: the overlay has no hardware for that.
    DD_UPDATEOVERLAYDATA both = Update(DDOVER_SHOW | DDOVER_KEYSRC | DDOVER_KEYDESTOVERRIDE);
    EXPECT_EQ(Call(&both), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(both.ddRVal, DDERR_NOCOLORKEYHW);
    EXPECT_EQ(Global()->private_slot->overlay.updates, 0u);
}

TEST_F(OverlayTest, UpdateShowsTheKeyedOverlayAndHideHidesIt) {
    // A destination key of 0x10 on a YUY2 destination.
    dest_global.ddpfSurface = FourCc(D3dFourCc('Y', 'U', 'Y', '2'));
    dest.ddsCaps.dwCaps = DDSCAPS_OVERLAY;
    DD_UPDATEOVERLAYDATA u = Update(DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE | DDOVER_INTERLEAVED | DDOVER_BOB);
    u.overlayFX.dckDestColorkey = {0x10, 0x10};
    EXPECT_EQ(Call(&u), DDHAL_DRIVER_HANDLED);
    ASSERT_EQ(u.ddRVal, DD_OK);
    const auto& o = Global()->private_slot->overlay;
    EXPECT_EQ(o.key_low, 0xFF100000u);
    EXPECT_EQ(o.key_high, 0xFF10FFFFu);
    EXPECT_EQ(o.key_mode, kOverlayKeyDestination | kOverlayClassYuv);
    EXPECT_EQ(o.flags, 14u);  // shown, interleaved, bob
    EXPECT_EQ(o.destination[2], 138);
    EXPECT_EQ(o.source[3], 32);

    // The primary's key is in the display's format (32-bit RGB).
    DD_UPDATEOVERLAYDATA primary = Update(DDOVER_SHOW | DDOVER_KEYDEST);
    dest.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    dest.ddckCKDestOverlay = {0x00FF00FF, 0x00FF00FF};
    EXPECT_EQ(Call(&primary), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(primary.ddRVal, DD_OK);
    EXPECT_EQ(o.key_mode, kOverlayKeyDestination | kOverlayClass32);
    EXPECT_EQ(o.key_low, 0x00FF00FFu);
    EXPECT_EQ(o.flags, 2u);

    // A 4-4-4-4 key surface cannot be keyed on.
    source_global.ddpfSurface = Rgb(16, 0xF00, 0xF0, 0xF, 0xF000);
    DD_UPDATEOVERLAYDATA unkeyable = Update(DDOVER_SHOW | DDOVER_KEYSRC);
    EXPECT_EQ(Call(&unkeyable), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(unkeyable.ddRVal, DDERR_UNSUPPORTED);
    EXPECT_EQ(o.flags, 2u);  // as the last accepted update left it

    DD_UPDATEOVERLAYDATA hide = Update(DDOVER_HIDE);
    EXPECT_EQ(Call(&hide), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(hide.ddRVal, DD_OK);
    EXPECT_EQ(o.flags, 1u);
}

TEST_F(OverlayTest, PositionIsTakenUnlessOverlaysAreOff) {
    DD_SETOVERLAYPOSITIONDATA p = {};
    p.lpDD = old->dd();
    p.lpDDSrcSurface = &source;
    p.lXPos = 40;
    p.lYPos = 12;
    EXPECT_EQ(old->callbacks().SetOverlayPosition(&p), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(p.ddRVal, DD_OK);
    const auto& o = Global()->private_slot->overlay;
    EXPECT_EQ(o.x, 40);
    EXPECT_EQ(o.y, 12);
    Global()->overlay_disabled = 1;
    p.lXPos = 99;
    EXPECT_EQ(old->callbacks().SetOverlayPosition(&p), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(p.ddRVal, DD_OK);
    EXPECT_EQ(o.x, 40);
    EXPECT_EQ(o.moves, 1u);
}

}  // namespace
