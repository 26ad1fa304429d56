// The overlay on its outputs: which outputs carry it (the devices the
// kernel-mode driver reports through its escape, the stored device, the
// priority), the output rectangles of the rotations, either engine's
// register block with its mirror and field bits, the ring of four surfaces
// of the panel option, moves, the refresh after an unlock, the colour
// options and the use count.
#include <cstring>
#include <memory>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/core/host_services.h"
#include "layer/core/options.h"
#include "layer/video/video_overlay.h"
#include "layer/video/video_overlay_regs.h"
#include "nivra/escape_packet.h"
#include "nivra/video_engine_words.h"
#include "tests/layer/video/video_fixture.h"
#include "tools/decoder/command_decoder.h"

namespace {

using namespace video_test;
using W = nivra_test::RegWrite;

constexpr ULONG kYuy2 = 0x1023, kNv12 = 0x80B;

std::vector<ULONG> g_rendered;
int32_t Render(LayerContext* ctx, ULONG length, ULONG, ULONG) {
    const auto* words = static_cast<const ULONG*>(ctx->cmd_buffer);
    g_rendered.insert(g_rendered.end(), words, words + length / 4);
    return 0;
}

// The kernel's answers: each controller's devices in interface bits, and
// dual view.
ULONG g_interface_devices[2];
bool g_dual_view;
int g_escapes;
int32_t Escape(LayerContext*, void* data, ULONG size) {
    if (size != sizeof(nivra::EscapePacket)) return -1;
    auto* p = static_cast<nivra::EscapePacket*>(data);
    const auto* in = reinterpret_cast<const ULONG*>(static_cast<uintptr_t>(p->InputBuffer));
    auto* out = reinterpret_cast<ULONG*>(static_cast<uintptr_t>(p->OutputBuffer));
    ++g_escapes;
    if (p->Code != nivra::kEscapeCodeSubRequest) return -1;
    if (in[0] == nivra::kEscControllerDevices && p->InputLength >= 8 && in[1] < 2 && p->OutputLength >= 4)
        out[0] = g_interface_devices[in[1]];
    else if (in[0] == nivra::kEscDualView && p->OutputLength == 24)
        out[0] = g_dual_view ? 2 : 0;
    else
        return -1;
    p->Code = nivra::kEscapeCodeDone;
    return 0;
}

struct Surface : TestSurface {
    Surface(ULONG format, ULONG width, ULONG height, ULONG pitch) : TestSurface(pitch * height) {
        s.format = format, s.width = width, s.height = height, s.aligned_height = height, s.pitch_bytes = pitch;
    }
};

class VideoOverlayTest : public VideoObjectTest {
protected:
    void SetUp() override {
        VideoObjectTest::SetUp();
        if (HasFatalFailure()) return;
        buffer_ = std::make_unique<CommandBuffer>(ctx_, 0x10000);
        services_ = *HostGetServices();
        services_.Render = Render;
        services_.Escape = Escape;
        HostInstallServices(&services_);
        g_rendered.clear();
        g_interface_devices[0] = g_interface_devices[1] = 0;
        g_dual_view = false;
        g_escapes = 0;
    }
    // The video window's writes handed to the runtime since the last call.
    std::vector<W> Writes() {
        CmdBufFlushAndReset(ctx_);
        std::vector<W> out;
        for (const auto& w : nivra_test::DecodeCommands(g_rendered.data(), g_rendered.size()).Writes())
            if (w.reg >= nivra::kVwWindowBase && w.reg < 0x4000 && w.reg != 0x326C)
                out.push_back({w.reg - nivra::kVwWindowBase, w.value});
        g_rendered.clear();
        return out;
    }
    // The last value each register got in `writes` (0 when none).
    static ULONG Last(const std::vector<W>& writes, ULONG reg) {
        ULONG v = 0;
        for (const W& w : writes)
            if (w.reg == reg) v = w.value;
        return v;
    }
    static bool Wrote(const std::vector<W>& writes, ULONG reg) {
        for (const W& w : writes)
            if (w.reg == reg) return true;
        return false;
    }
    void Mode(ULONG output, ULONG width, ULONG height) {
        ULONG block[kHwFormatBlockBytes / 4] = {};
        block[kHwModeWidth] = width, block[kHwModeHeight] = height, block[kHwModeBitsPerPixel] = 32;
        HwInfoRequest q = {kHwInfoFormat, output, block, sizeof block};
        ASSERT_EQ(CtxSetHwInfo(ctx_, &q), kLayerOk);
    }
    // Create as the front end does it: align (and choose the outputs),
    // colour controls, update.
    ULONG Create(SurfaceObject* s, OverlayRect src, OverlayRect dst, ULONG flags = 0) {
        OverlayDescription d = {};
        d.key_kind = kVideoKeyIsDest | kVideoKey32;
        d.key_low = d.key_high = 0x102030;
        d.source = src, d.dest = dst;
        d.flags = flags;
        d.surface = s;
        d.pitch = s->pitch_bytes;
        d.format = s->format;
        if (const ULONG r = VideoAlignOverlayRect(ctx_, &d)) return r;
        if (const ULONG r = VideoInitOverlayColorControls(ctx_)) return r;
        return VideoUpdateOverlay(ctx_);
    }

    HostServices services_ = {};
    std::unique_ptr<CommandBuffer> buffer_;
    Surface yuy2_{kYuy2, 32, 16, 64}, other_{kYuy2, 32, 16, 64};
};

// The carrying outputs by table: a match of the wanted devices, else (when
// the driver chooses) the priority panel, digital, HDTV, TV, CRT, else the
// first output with a device.
TEST(VideoOverlayCarriers, ByDevicesAndWish) {
    const struct {
        ULONG devices[2], wanted;
        bool choose;
        ULONG carriers, found;
    } cases[] = {
        {{0x01, 0x08}, 0, true, 2, 0x08},       // nothing stored: HDTV before CRT
        {{0x03, 0x20}, 0, true, 1, 0x02},       // the panel first
        {{0x04, 0x20}, 0, true, 2, 0x20},       // digital before TV
        {{0x04, 0x01}, 0x40, true, 1, 0x04},    // the stored device absent: by priority
        {{0x01, 0x04}, 0x04, false, 2, 0x04},   // a wish met
        {{0x01, 0x01}, 0x01, false, 3, 0x01},   // met by both
        {{0x00, 0x04}, 0x20, false, 2, 0x04},   // a wish not met: the first output with a device
        {{0x00, 0x00}, 0, true, 1, 0},          // no devices at all: output 0
    };
    for (const auto& c : cases) {
        ULONG found = ~0u;
        EXPECT_EQ(VideoOverlayCarriers(c.devices, c.wanted, c.choose, &found), c.carriers)
            << c.devices[0] << " " << c.devices[1] << " " << c.wanted;
        EXPECT_EQ(found, c.found) << c.devices[0] << " " << c.devices[1] << " " << c.wanted;
    }
}

// The output-space rectangle: each corner point mapped by the rotation's
// rule, worked out here point by point — 3 turns the picture round
// (x, y) -> (W - x, H - y); 16 a quarter turn (x, y) -> (y, W - x); 19 the
// other quarter turn (x, y) -> (H - y, x).
TEST(VideoOverlayRotation, CornersMapped) {
    const ULONG w = 100, h = 80;
    const OverlayRect r = {10, 20, 50, 40};
    struct Point {
        LONG x, y;
    };
    auto map = [&](ULONG rotation, Point p) -> Point {
        switch (rotation) {
        case 3: return {LONG(w) - p.x, LONG(h) - p.y};
        case 16: return {p.y, LONG(w) - p.x};
        case 19: return {LONG(h) - p.y, p.x};
        default: return p;
        }
    };
    for (ULONG rotation : {0u, 3u, 16u, 19u, 7u}) {
        const Point a = map(rotation, {r.left, r.top}), b = map(rotation, {r.right, r.bottom});
        const OverlayRect want = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
        const OverlayRect got = VideoRotateOverlayRect(r, w, h, rotation);
        EXPECT_EQ(got.left, want.left) << rotation;
        EXPECT_EQ(got.top, want.top) << rotation;
        EXPECT_EQ(got.right, want.right) << rotation;
        EXPECT_EQ(got.bottom, want.bottom) << rotation;
    }
    // Without a known output size nothing moves.
    const OverlayRect same = VideoRotateOverlayRect(r, 0, 0, 3);
    EXPECT_EQ(same.left, r.left);
    EXPECT_EQ(same.bottom, r.bottom);
}

// No stored device, a CRT on output 0 and an HDTV output (the kernel's
// interface bit 0x40) on output 1: the overlay goes to output 1 on the
// primary engine (control bit 31), the choice is stored, and the window is
// the 4:2:2 source's even-edged rectangle.
TEST_F(VideoOverlayTest, NoStoredDeviceGoesToTheHdtvOutput) {
    g_interface_devices[0] = 0x01;
    g_interface_devices[1] = 0x40;
    ASSERT_EQ(Create(&yuy2_.s, {3, 2, 9, 10}, {100, 50, 164, 98}), 0u);
    EXPECT_GT(g_escapes, 0);
    const std::vector<W> w = Writes();
    EXPECT_EQ(Last(w, nivra::kOvPrimaryControl), nivra::kOvControlOn | nivra::kOvControlOutput1);
    EXPECT_FALSE(Wrote(w, nivra::kOvSecondaryControl));
    EXPECT_EQ(Last(w, nivra::kOvPrimarySource), nivra::OvCorner(6, 8));  // left 3, right 9 shown from 2 to 8
    EXPECT_EQ(Last(w, nivra::kOvPrimaryStart), 2 * 64u + 2 * 2);
    ULONG stored = 0;
    EXPECT_EQ(OptReadValue(ctx_, u"NivraDW_OverlayDisplayDevice", &stored), kLayerOk);
    EXPECT_EQ(stored, 0x08u);
    VideoOverlayQuery q{kOverlayQueryCarries, 1, 0};
    ASSERT_EQ(own_->row->OverlayActive(ctx_, &q), 0u);
    EXPECT_EQ(q.active, 1u);
    q = {kOverlayQueryCarries, 0, 1};
    ASSERT_EQ(own_->row->OverlayActive(ctx_, &q), 0u);
    EXPECT_EQ(q.active, 0u);
    q = {9, 0, 1};  // an unknown question
    EXPECT_EQ(own_->row->OverlayActive(ctx_, &q), 2u);
    OverlayDescription info = {};
    ULONG shared = 1;
    ASSERT_EQ(VideoGetOverlayInfo(ctx_, &info, &shared), 0u);
    EXPECT_EQ(info.source.left, 2);
    EXPECT_EQ(info.source.right, 8);
    EXPECT_EQ(info.surface, &yuy2_.s);
    EXPECT_EQ(shared, 0u);
    EXPECT_EQ(VideoDestroyOverlay(ctx_), 0u);
    EXPECT_EQ(VideoGetOverlayInfo(ctx_, &info, nullptr), 2u);
}

// A stored device met by both outputs: each shows the overlay, output 0 on
// the primary engine and output 1 on the secondary one, with its colour
// controls and key in the secondary's registers.
TEST_F(VideoOverlayTest, BothOutputsUseBothEngines) {
    g_interface_devices[0] = g_interface_devices[1] = 0x01;
    fake::SetOption("NivraDW_OverlayDisplayDevice", 0x01);
    ASSERT_EQ(Create(&yuy2_.s, {0, 0, 32, 16}, {8, 4, 72, 36}), 0u);
    const std::vector<W> w = Writes();
    EXPECT_EQ(Last(w, nivra::kOvPrimaryControl), nivra::kOvControlOn);
    EXPECT_EQ(Last(w, nivra::kOvSecondaryControl), nivra::kOvControlOn);
    EXPECT_EQ(Last(w, nivra::kOvSecondaryWindowStart), nivra::OvCorner(8, 4));
    EXPECT_EQ(Last(w, nivra::kOvSecondaryDestKey), 0x201030u);
    EXPECT_EQ(Last(w, 0x2C4), nivra::kVwColourNeutralA);
    EXPECT_EQ(Last(w, 0x2C8), nivra::kVwColourNeutralB);
    // Created once more and destroyed once: still on; the second destroy
    // turns both engines off.
    ASSERT_EQ(Create(&yuy2_.s, {0, 0, 32, 16}, {8, 4, 72, 36}), 0u);
    Writes();
    ASSERT_EQ(VideoDestroyOverlay(ctx_), 0u);
    EXPECT_TRUE(Writes().empty());
    ASSERT_EQ(VideoDestroyOverlay(ctx_), 0u);
    EXPECT_EQ(Writes(), (std::vector<W>{{0x230, 0}, {0x2A0, 0}, {0x298, 0xC0000000}}));
    EXPECT_EQ(VideoDestroyOverlay(ctx_), 2u);
}

// Dual view: output 1 is a view of its own, shown by the secondary engine;
// the choice made when the overlay was created decides the queries, not a
// device stored later.
TEST_F(VideoOverlayTest, DualViewShowsOutputOneOnTheSecondaryEngine) {
    g_interface_devices[0] = 0x01;
    g_interface_devices[1] = 0x40;
    g_dual_view = true;
    ASSERT_EQ(Create(&yuy2_.s, {0, 0, 32, 16}, {8, 4, 72, 36}), 0u);
    const std::vector<W> w = Writes();
    EXPECT_EQ(Last(w, nivra::kOvSecondaryControl), nivra::kOvControlOn);
    EXPECT_EQ(Last(w, nivra::kOvSecondaryWindowEnd), nivra::OvCorner(72, 36));
    EXPECT_FALSE(Wrote(w, nivra::kOvPrimaryControl));
    fake::SetOption("NivraDW_OverlayDisplayDevice", 0x01);
    VideoOverlayQuery q{kOverlayQueryCarries, 1, 0};
    ASSERT_EQ(own_->row->OverlayActive(ctx_, &q), 0u);
    EXPECT_EQ(q.active, 1u);
    EXPECT_EQ(VideoDestroyOverlay(ctx_), 0u);
}

// Slot 9 for either engine as an exact (register, value) list; the
// request's mode bits land in the control word (never the secondary's
// output bit).
TEST_F(VideoOverlayTest, EitherEngineBlock) {
    const ULONG modes = nivra::kOvControlOutput1 | nivra::kOvControlMirrorX | nivra::kOvControlField;
    OverlayProgramRequest q{&yuy2_.s, 64, {4, 2, 20, 10}, {10, 20, 42, 36}, 0, modes};
    ASSERT_EQ(own_->row->Overlay9(ctx_, &q), 0u);
    EXPECT_EQ(Writes(), (std::vector<W>{{0x254, 2 * 64 + 8},
                                        {0x23C, 64},
                                        {0x240, nivra::OvCorner(10, 20)},
                                        {0x244, nivra::OvCorner(42, 36)},
                                        {0x24C, nivra::OvCorner(16, 8)},
                                        {0x230, 1 | modes},
                                        {0x298, 0x80000000}}));
    q.engine = 1;
    ASSERT_EQ(own_->row->Overlay9(ctx_, &q), 0u);
    EXPECT_EQ(Writes(), (std::vector<W>{{0x2A4, 2 * 64 + 8},
                                        {0x2AC, 64},
                                        {0x2B0, nivra::OvCorner(10, 20)},
                                        {0x2B4, nivra::OvCorner(42, 36)},
                                        {0x2B8, nivra::OvCorner(16, 8)},
                                        {0x2A0, 1 | nivra::kOvControlMirrorX | nivra::kOvControlField},
                                        {0x298, 0x40000000}}));
    q.engine = 2;
    EXPECT_EQ(own_->row->Overlay9(ctx_, &q), 2u);
    ULONG primary = 1;
    ASSERT_EQ(own_->row->Overlay10(ctx_, &primary), 0u);
    EXPECT_EQ(Writes(), (std::vector<W>{{0x230, 0}, {0x298, 0x80000000}}));
}

// The mirror flags of the description and the field of a flip are
// programmed: a flip by the odd field keeps the window and sets the field
// bits; a flip without field flags clears them.
TEST_F(VideoOverlayTest, MirrorAndFieldProgrammed) {
    ASSERT_EQ(Create(&yuy2_.s, {0, 0, 32, 16}, {0, 0, 64, 32}, kOverlayMirrorLeftRight | kOverlayMirrorUpDown), 0u);
    EXPECT_EQ(Last(Writes(), 0x230), 1 | nivra::kOvControlMirrorX | nivra::kOvControlMirrorY);
    ASSERT_EQ(VideoFlipOverlay(ctx_, &other_.s, 64, kOverlayFlipOdd), 0u);
    std::vector<W> w = Writes();
    EXPECT_EQ(w, (std::vector<W>{{0x254, 0},
                                 {0x230, 1 | nivra::kOvControlMirrorX | nivra::kOvControlMirrorY |
                                             nivra::kOvControlField | nivra::kOvControlOddField},
                                 {0x298, 0x80000000}}));
    ASSERT_EQ(VideoFlipOverlay(ctx_, &yuy2_.s, 64, kOverlayFlipEven), 0u);
    EXPECT_EQ(Last(Writes(), 0x230) & (nivra::kOvControlField | nivra::kOvControlOddField), nivra::kOvControlField);
    ASSERT_EQ(VideoFlipOverlay(ctx_, &yuy2_.s, 64, 0), 0u);
    EXPECT_EQ(Last(Writes(), 0x230) & nivra::kOvControlField, 0u);
    EXPECT_NE(VideoStatusFlags(&yuy2_.s) & kVideoStatusPresented, 0u);
    EXPECT_EQ(VideoDestroyOverlay(ctx_), 0u);
}

// A move keeps the window's size; one past the corner range is refused and
// changes nothing.
TEST_F(VideoOverlayTest, MoveKeepsTheSize) {
    ASSERT_EQ(Create(&yuy2_.s, {0, 0, 32, 16}, {10, 10, 74, 42}), 0u);
    Writes();
    ASSERT_EQ(VideoSetOverlayPosition(ctx_, 200, 100), 0u);
    std::vector<W> w = Writes();
    EXPECT_EQ(Last(w, 0x240), nivra::OvCorner(200, 100));
    EXPECT_EQ(Last(w, 0x244), nivra::OvCorner(264, 132));
    EXPECT_EQ(VideoSetOverlayPosition(ctx_, 0xFFFF - 63, 0), 2u);
    EXPECT_EQ(VideoSetOverlayPosition(ctx_, -1, 0), 2u);
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(VideoOverlayOf(ctx_)->desc.dest.left, 200);
    EXPECT_EQ(VideoDestroyOverlay(ctx_), 0u);
}

// After an unlock: the video flags renewed by format, and the shown
// surface shown again (a flip of its start word); another surface is not.
TEST_F(VideoOverlayTest, RefreshAfterAnUnlock) {
    Surface nv12(kNv12, 32, 24, 32);
    nv12.s.embedded_block2[0] = 0x17;
    SurfLockRequest unlock = {};
    unlock.surface = &nv12.s;
    ASSERT_EQ(VideoServicesTable()->DeviceCall(ctx_, kVideoCallRefreshOverlay, &unlock), 0);
    EXPECT_EQ(nv12.s.embedded_block2[0], 0u);  // 0x13 and 0x04 taken away
    ASSERT_EQ(Create(&yuy2_.s, {0, 0, 32, 16}, {0, 0, 64, 32}), 0u);
    Writes();
    other_.s.embedded_block2[0] = 0x04;
    unlock.surface = &other_.s;
    ASSERT_EQ(VideoServicesTable()->DeviceCall(ctx_, kVideoCallRefreshOverlay, &unlock), 0);
    EXPECT_EQ(other_.s.embedded_block2[0], 0x11u);
    EXPECT_TRUE(Writes().empty());
    unlock.surface = &yuy2_.s;
    ASSERT_EQ(VideoServicesTable()->DeviceCall(ctx_, kVideoCallRefreshOverlay, &unlock), 0);
    EXPECT_EQ(Writes(), (std::vector<W>{{0x254, 0}, {0x230, 1}, {0x298, 0x80000000}}));
    EXPECT_EQ(VideoDestroyOverlay(ctx_), 0u);
}

// Colour controls: without options 750, 10000, 0, 10000 and gamma 1.0;
// options within their ranges are taken, others left at the default.
TEST_F(VideoOverlayTest, ColourOptions) {
    ASSERT_EQ(Create(&yuy2_.s, {0, 0, 32, 16}, {0, 0, 64, 32}), 0u);
    const VideoOverlayState* s = VideoOverlayOf(ctx_);
    EXPECT_EQ(s->controls.brightness, 750);
    EXPECT_EQ(s->controls.contrast, 10000);
    EXPECT_EQ(s->controls.hue, 0);
    EXPECT_EQ(s->controls.saturation, 10000);
    EXPECT_EQ(s->gamma[0], 100u);
    EXPECT_EQ(s->gamma[2], 100u);
    EXPECT_EQ(VideoDestroyOverlay(ctx_), 0u);
    fake::SetOption("NivraDW_OverlayBrightness", 1000);
    fake::SetOption("NivraDW_OverlayHue", static_cast<uint32_t>(-30));
    fake::SetOption("NivraDW_OverlayContrast", 30000);  // beyond its range
    fake::SetOption("NivraDW_OverlayGammaG", 180);
    ASSERT_EQ(Create(&yuy2_.s, {0, 0, 32, 16}, {0, 0, 64, 32}), 0u);
    EXPECT_EQ(s->controls.brightness, 1000);
    EXPECT_EQ(s->controls.hue, -30);
    EXPECT_EQ(s->controls.contrast, 10000);
    EXPECT_EQ(s->gamma[1], 180u);
    ULONG words[2];
    VideoColourControlWords(s->controls, words);
    EXPECT_EQ(Last(Writes(), 0x284), words[0]);
    EXPECT_EQ(VideoDestroyOverlay(ctx_), 0u);
}

// The ring of the panel option, through a surface service that can be
// told to fail: the overlay shows the first ring surface at its place on
// the output; a ring surface that cannot be made frees those made before,
// answers 4 and leaves the panel option set, the engine showing the
// source itself.
struct RingServices {
    static inline int creates, frees, fail_at;
    static inline std::vector<Surface*> made;
    static ULONG Create(LayerContext*, const SurfCreateDesc* d, SurfaceObject** out) {
        if (++creates == fail_at) return 4;
        made.push_back(new Surface(d->format, d->width, d->height, d->width * 2));
        made.back()->s.video_offset = 0x100000 * ULONG(made.size());
        *out = &made.back()->s;
        return 0;
    }
    static ULONG Place(LayerContext*, SurfaceObject*) { return 0; }
    static void Free(LayerContext*, SurfaceObject* s) {
        ++frees;
        for (Surface*& m : made)
            if (m && &m->s == s) delete m, m = nullptr;
    }
    static ULONG Blt(LayerContext*, const SurfBltDesc*) { return 0; }
};

class VideoOverlayRingTest : public VideoOverlayTest {
protected:
    void SetUp() override {
        VideoOverlayTest::SetUp();
        if (HasFatalFailure()) return;
        subs_ = *ctx_->subobjects;
        surfaces_ = *subs_.surfaces;
        surfaces_.Create = RingServices::Create;
        surfaces_.Place = RingServices::Place;
        surfaces_.Free = RingServices::Free;
        surfaces_.Blt = RingServices::Blt;
        subs_.surfaces = &surfaces_;
        saved_ = ctx_->subobjects;
        ctx_->subobjects = &subs_;
        RingServices::creates = RingServices::frees = 0;
        RingServices::made.clear();
        g_interface_devices[0] = 0x02;  // the panel
        Mode(0, 640, 480);
        fake::SetOption("NivraDW_OverlayPanel", 1);
    }
    void TearDown() override {
        if (saved_) ctx_->subobjects = saved_;
        for (Surface* m : RingServices::made) delete m;
        RingServices::made.clear();
        VideoOverlayTest::TearDown();
    }
    LayerSubObjects subs_ = {};
    SurfaceServices surfaces_ = {};
    const LayerSubObjects* saved_ = nullptr;
};

TEST_F(VideoOverlayRingTest, ShownThroughTheRing) {
    RingServices::fail_at = 0;
    ASSERT_EQ(Create(&yuy2_.s, {0, 0, 32, 16}, {100, 50, 164, 98}), 0u);
    EXPECT_EQ(RingServices::creates, 4);
    const VideoOverlayState* s = VideoOverlayOf(ctx_);
    EXPECT_EQ(s->panel, 0u);
    ASSERT_NE(s->ring[0], nullptr);
    EXPECT_EQ(s->ring[0]->width, 640u);
    EXPECT_EQ(s->ring[0]->height, 480u);
    const std::vector<W> w = Writes();
    // The copy at its place: from (100, 50) of the ring's first surface.
    EXPECT_EQ(Last(w, 0x254), 50 * 1280u + 100 * 2);
    EXPECT_EQ(Last(w, 0x23C), 1280u);
    EXPECT_EQ(Last(w, 0x240), nivra::OvCorner(100, 50));
    VideoOverlayQuery q{kOverlayQueryRing, 0, 0};
    ASSERT_EQ(own_->row->OverlayActive(ctx_, &q), 0u);
    EXPECT_EQ(q.active, 1u);
    EXPECT_EQ(VideoDestroyOverlay(ctx_), 0u);
    EXPECT_EQ(RingServices::frees, 4);
}

TEST_F(VideoOverlayRingTest, AFailedRingSurfaceFreesTheRing) {
    RingServices::fail_at = 3;
    ASSERT_EQ(Create(&yuy2_.s, {0, 0, 32, 16}, {100, 50, 164, 98}), 0u);
    EXPECT_EQ(RingServices::creates, 3);
    EXPECT_EQ(RingServices::frees, 2);
    const VideoOverlayState* s = VideoOverlayOf(ctx_);
    for (SurfaceObject* r : s->ring) EXPECT_EQ(r, nullptr);
    EXPECT_EQ(s->panel, 1u);
    // The engine shows the source itself.
    std::vector<W> w = Writes();
    EXPECT_EQ(Last(w, 0x23C), 64u);
    EXPECT_EQ(Last(w, 0x240), nivra::OvCorner(100, 50));
    // The next update tries again, and then the ring shows.
    RingServices::fail_at = RingServices::creates + 2;
    EXPECT_EQ(VideoShowOverlaySurface(ctx_, 0, kOverlayShow), 4u);
    EXPECT_EQ(RingServices::frees, 3);
    RingServices::fail_at = 0;
    ASSERT_EQ(VideoUpdateOverlay(ctx_), 0u);
    EXPECT_EQ(s->panel, 0u);
    w = Writes();
    EXPECT_EQ(Last(w, 0x23C), 1280u);
    EXPECT_EQ(VideoDestroyOverlay(ctx_), 0u);
}

}  // namespace
