// The video-process device's pieces that no end-to-end road reaches: the
// overlay information's colour keys by table, and a device whose processor
// cannot open (the object is destroyed and no handle handed out).
#include <gtest/gtest.h>

#include <cstring>

#include "UserModeDX/front/video_process.h"
#include "layer/core/layer_context.h"
#include "layer/video/video_gen_ops.h"
#include "layer/video/video_object.h"
#include "layer/video/video_processor.h"
#include "tests/support/d3d_device.h"

namespace {

constexpr GUID kProgressive = {0x5A54A0C9, 0xC7EC, 0x4BD9, {0x8E, 0xDE, 0xF3, 0xC7, 0x5D, 0xC4, 0x39, 0x3B}};
// Each code is four characters with the first in the lowest byte: 0x32595559 holds the bytes 59 55
// 59 32, "YUY2".
constexpr ULONG kYuy2 = 0x32595559, kUyvy = 0x59565955, kYv12 = 0x32315659, kNv12 = 0x3231564E;

// The high key stays 0 unless given, so the single-key rows of the table show that the translation
// takes the upper bound from the low key: low 7 and high 0 must come out as 7 and 7. The two
// rectangles differ in every edge that the later test reads back.
DXVADDI_OVERLAYINFO Info(ULONG flags, ULONG low, ULONG high = 0) {
    DXVADDI_OVERLAYINFO i = {};
    i.Flags = flags;
    i.ColorKeyLow = low;
    i.ColorKeyHigh = high;
    i.SrcRect = {3, 0, 9, 6};
    i.DstRect = {100, 50, 300, 250};
    return i;
}

TEST(D3dTranslateOverlayInfo, KeysByTable) {
    // The RGB entries carry no four-character code, so only the bit count, the masks and the last
    // flag tell them apart. p8 and i8 differ in that flag alone, and just the one without it can
    // take a source key.
    const OverlaySourceFormat yuy2{kYuy2, 16, 0, 0, 0, false}, uyvy{kUyvy, 16, 0, 0, 0, false},
        yv12{kYv12, 12, 0, 0, 0, false}, nv12{kNv12, 12, 0, 0, 0, false},
        x555{0, 16, 0x7C00, 0x3E0, 0x1F, false}, r565{0, 16, 0xF800, 0x7E0, 0x1F, false},
        odd16{0, 16, 0xF000, 0xF00, 0xF0, false}, x888{0, 32, 0xFF0000, 0xFF00, 0xFF, false},
        p8{0, 8, 0, 0, 0, true}, i8{0, 8, 0, 0, 0, false}, rgb24{0, 24, 0xFF0000, 0xFF00, 0xFF, false};
    const struct {
        const char* name;
        DXVADDI_OVERLAYINFO info;
        OverlaySourceFormat source;
        ULONG display_bits;
        HRESULT result;
        // The expected kind joins the side of the key (1 source, 2 destination) with one format
        // bit: 4 for 8 bits, 8 for 5:5:5, 0x10 for 5:6:5, 0x20 for 32 bits, 0x40 for YUV. Rows
        // that expect a refusal leave these three at zero, and they are not compared.
        ULONG kind, low, high;
    } cases[] = {
        {"both keys", Info(DXVADDI_OVERLAY_DESTKEY | DXVADDI_OVERLAY_SRCKEY, 1), r565, 32, D3DERR_UNSUPPORTEDOVERLAY},
        {"both key ranges", Info(DXVADDI_OVERLAY_DESTKEYRANGE | DXVADDI_OVERLAY_SRCKEYRANGE, 1), r565, 32,
         D3DERR_UNSUPPORTEDOVERLAY},
        {"no key", Info(0, 0), r565, 32, S_OK, 0, 0, 0},
        {"destination on 8 bits", Info(DXVADDI_OVERLAY_DESTKEY, 7), r565, 8, S_OK, 2 | 4, 7, 7},
        {"destination on 16 bits", Info(DXVADDI_OVERLAY_DESTKEY, 0xF800), r565, 16, S_OK, 2 | 0x10, 0xF800, 0xF800},
        {"destination range on 32 bits", Info(DXVADDI_OVERLAY_DESTKEYRANGE, 0x10, 0x20), r565, 32, S_OK, 2 | 0x20,
         0x10, 0x20},
        // YUY2 and YV12: the luma byte in the top byte, the high key's
        // byte in bits 16-23 with the rest open; UYVY from the second byte.
        {"YUY2", Info(DXVADDI_OVERLAY_SRCKEYRANGE, 0x1234, 0x5678), yuy2, 32, S_OK, 1 | 0x40, 0x34000000,
         0xFF78FFFF},
        {"YV12", Info(DXVADDI_OVERLAY_SRCKEY, 0x10), yv12, 32, S_OK, 1 | 0x40, 0x10000000, 0xFF10FFFF},
        {"UYVY", Info(DXVADDI_OVERLAY_SRCKEYRANGE, 0x1234, 0x5678), uyvy, 32, S_OK, 1 | 0x40, 0xFF120000,
         0xFF56FFFF},
        {"NV12", Info(DXVADDI_OVERLAY_SRCKEY, 0x10), nv12, 32, D3DERR_UNSUPPORTEDOVERLAY},
        {"5:5:5", Info(DXVADDI_OVERLAY_SRCKEY, 0x7FFF), x555, 32, S_OK, 1 | 8, 0x7FFF, 0x7FFF},
        {"5:6:5", Info(DXVADDI_OVERLAY_SRCKEY, 0xF800), r565, 32, S_OK, 1 | 0x10, 0xF800, 0xF800},
        {"other 16-bit masks", Info(DXVADDI_OVERLAY_SRCKEY, 1), odd16, 32, D3DERR_UNSUPPORTEDOVERLAY},
        {"32-bit", Info(DXVADDI_OVERLAY_SRCKEY, 0x123456), x888, 32, S_OK, 1 | 0x20, 0x123456, 0x123456},
        {"8-bit", Info(DXVADDI_OVERLAY_SRCKEY, 9), i8, 32, S_OK, 1 | 4, 9, 9},
        {"palette", Info(DXVADDI_OVERLAY_SRCKEY, 9), p8, 32, D3DERR_UNSUPPORTEDOVERLAY},
        {"24-bit", Info(DXVADDI_OVERLAY_SRCKEY, 9), rgb24, 32, D3DERR_UNSUPPORTEDOVERLAY},
    };
    for (const auto& c : cases) {
        VideoOverlayDesc out = {};
        EXPECT_EQ(D3dTranslateOverlayInfo(c.info, c.source, c.display_bits, nullptr, &out), c.result) << c.name;
        // After a refusal the contents of the description are left unchecked.
        if (c.result != S_OK) continue;
        EXPECT_EQ(out.key_kind, c.kind) << c.name;
        if (!c.kind) continue;
        // For the YUY2 row the low key 0x1234 gives its byte 0x34 as 0x34000000, and the high key
        // 0x5678 gives 0x78 as 0xFF78FFFF. UYVY takes 0x12 and 0x56 from the same keys, expected
        // in bits 16-23 under a top byte of 0xFF.
        EXPECT_EQ(out.key_low, c.low) << c.name;
        EXPECT_EQ(out.key_high, c.high) << c.name;
    }
}

TEST(D3dTranslateOverlayInfo, RectanglesMirrorsAndShownFlag) {
    SurfaceObject surface{};
    VideoOverlayDesc out = {};
    const OverlaySourceFormat yuy2{kYuy2, 16, 0, 0, 0, false};
    ASSERT_EQ(D3dTranslateOverlayInfo(Info(DXVADDI_OVERLAY_MIRROR_LEFTRIGHT, 0), yuy2, 32, &surface, &out), S_OK);
    // The caller never asks for the shown flag; it is expected beside the mirror flag when a
    // surface is passed.
    EXPECT_EQ(out.flags, kOverlayFlagMirrorLeftRight | kOverlayFlagShown);
    EXPECT_EQ(out.source.left, 3);
    EXPECT_EQ(out.dest.right, 300);
    EXPECT_EQ(out.surface, &surface);
    // The same description is used again on purpose of the exact comparison below: a left-right
    // flag left over from the first call would fail it.
    ASSERT_EQ(D3dTranslateOverlayInfo(Info(DXVADDI_OVERLAY_MIRROR_UPDOWN, 0), yuy2, 32, &surface, &out), S_OK);
    EXPECT_EQ(out.flags, kOverlayFlagMirrorUpDown | kOverlayFlagShown);
}

// The own object's operations with parameter 19 asking for the processor
// and an open that fails or succeeds.
ULONG g_open_result = 0, g_opens = 0, g_closes = 0;
// Other parameters, or a record without an output, succeed with nothing written. The output must
// have room for four ULONGs; 720 and 480 match the size that Args() asks for.
ULONG AskProcessor(LayerContext*, VideoParamRecord* r) {
    if (r->id != 19 || !r->output) return 0;
    const ULONG answer[4] = {1, 720, 480, 0x1023};
    std::memcpy(r->output, answer, sizeof answer);
    return 0;
}
ULONG OpenProcessor(LayerContext*, const void*) {
    // Counted before the result is returned, so a failed open counts as well.
    ++g_opens;
    return g_open_result;
}
ULONG CloseProcessor(LayerContext*, const void*) {
    ++g_closes;
    return 0;
}

class VideoProcessDevice : public nivra_test::D3dDeviceTest {
protected:
    void SetUp() override {
        Boot(nivra::kDevBrenixHD);
        dev = OpenAndCreate();
        ASSERT_NE(dev, nullptr);
        core = Core(dev);
        // The layer's video services in this device's table (the front
        // end's test tables carry none).
        subobjects = *core->layer->subobjects;
        // The change goes into the fixture's copy, and the context is then pointed at it, so the
        // table it came from stays as it was.
        subobjects.video_services = VideoServicesTable();
        saved_subobjects = core->layer->subobjects;
        core->layer->subobjects = &subobjects;
        own = core->layer->video;
        ASSERT_NE(own, nullptr);
        saved = own->row;
        // The whole row is copied first and three entries are then replaced; the other operations
        // remain the object's own.
        row = *own->row;
        row.GetParam = AskProcessor;
        row.OpenProcessor = OpenProcessor;
        row.CloseProcessor = CloseProcessor;
        own->row = &row;
        // The counters are globals and would otherwise carry over from an earlier test.
        g_opens = g_closes = 0;
    }
    // GoogleTest runs this even when an ASSERT in SetUp returned early, hence the null checks. The
    // pointers go back before the base class tears down, because the replacements live inside this
    // fixture.
    void TearDown() override {
        if (own) own->row = saved;
        if (saved_subobjects) core->layer->subobjects = saved_subobjects;
        D3dDeviceTest::TearDown();
    }
    D3DDDIARG_CREATEVIDEOPROCESSDEVICE Args() {
        D3DDDIARG_CREATEVIDEOPROCESSDEVICE c = {};
        c.pVideoProcGuid = &kProgressive;
        c.VideoDesc.SampleWidth = 720;
        c.VideoDesc.SampleHeight = 480;
        c.VideoDesc.SampleFormat = 2;
        c.VideoDesc.Format = D3DDDIFMT_YUY2;
        c.VideoDesc.InputSampleFreq = c.VideoDesc.OutputFrameFreq = {30, 1};
        // A handle that is not null going in, so that a failed creation is seen to clear it.
        c.hVideoProcess = reinterpret_cast<HANDLE>(uintptr_t{1});
        return c;
    }
    d3d9rt::Device* dev = nullptr;
    D3dDevice* core = nullptr;
    VideoObject* own = nullptr;
    const VideoOps* saved = nullptr;
    VideoOps row = {};
    LayerSubObjects subobjects = {};
    const LayerSubObjects* saved_subobjects = nullptr;
};

TEST_F(VideoProcessDevice, AFailedProcessorOpenLeavesNoDevice) {
    // Any nonzero status would serve as a failure here; the front end is expected to turn it into
    // E_OUTOFMEMORY.
    g_open_result = 4;
    D3DDDIARG_CREATEVIDEOPROCESSDEVICE c = Args();

    EXPECT_EQ(D3dCreateVideoProcessDevice(core, &c), E_OUTOFMEMORY);
    EXPECT_EQ(c.hVideoProcess, nullptr);
    // The object made for the device must be off the list again, with the context's own object
    // still at its head.
    EXPECT_EQ(own->next_device, nullptr);
    EXPECT_EQ(core->layer->video, own);
    EXPECT_EQ(g_opens, 1u);

    g_open_result = 0;
    // The arguments are rebuilt because the failed call cleared the handle.
    c = Args();
    ASSERT_EQ(D3dCreateVideoProcessDevice(core, &c), S_OK);
    ASSERT_NE(c.hVideoProcess, nullptr);
    // The handle is the new object itself, linked behind the context's own one.
    EXPECT_EQ(own->next_device, c.hVideoProcess);
    EXPECT_EQ(D3dDestroyVideoProcessDevice(core, c.hVideoProcess), S_OK);
    // One close in total also shows that the failed open earlier was not followed by a close.
    EXPECT_EQ(g_closes, 1u);
    EXPECT_EQ(own->next_device, nullptr);
    EXPECT_EQ(core->layer->video, own);
}

// With the generation's own object and answers the context's processor
// opens with a video-process device (parameter 19 asks for it) and closes
// with it.
TEST_F(VideoProcessDevice, TheProcessorOpensAndClosesWithTheDevice) {
    LayerContext* ctx = core->layer;
    VideoObject* generation = nullptr;
    ASSERT_EQ(VideoCreateObject(ctx, &generation), 0u);
    ASSERT_NE(generation->processor, nullptr);
    // Swapped in only after both ASSERTs, so an early return leaves the context with its first
    // object. The recording operations sit in that object's row, not in this one's.
    ctx->video = generation;
    // A reference, so each check below reads the current flags; it must not be used once the
    // object is destroyed.
    const ULONG& flags = generation->processor->display.flags;
    EXPECT_EQ(flags & kVideoProcessorOpen, 0u);

    D3DDDIARG_CREATEVIDEOPROCESSDEVICE c = Args();
    EXPECT_EQ(D3dCreateVideoProcessDevice(core, &c), S_OK);
    EXPECT_EQ(flags & kVideoProcessorOpen, kVideoProcessorOpen);
    EXPECT_EQ(D3dDestroyVideoProcessDevice(core, c.hVideoProcess), S_OK);
    EXPECT_EQ(flags & kVideoProcessorOpen, 0u);
    EXPECT_EQ(ctx->video, generation);

    // The first object goes back before the other is destroyed, or the context would keep a
    // pointer to a dead object into TearDown.
    ctx->video = own;
    VideoDestroyObject(ctx, &generation);
}

}  // namespace
