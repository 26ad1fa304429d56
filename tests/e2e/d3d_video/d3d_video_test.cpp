// The video-process device of a generation-4 Direct3D device, end to end:
// the video-processing caps by table, the device functions as a runtime
// calls them, and blits of YUY2 and NV12 sources (1:1, enlarged, reduced,
// over a background, with ProcAmp values) into X8R8G8B8, R5G6B5 and YUY2
// render targets, run by the chip model's video window behind the real
// kernel-mode driver and read back through Lock. The expected colours are
// the BT.601 studio-range conversion worked out here, the positions the
// engine's linear filter. The overlay's device functions leave the chip's
// overlay engines showing the surface, window, key, mirror and field, on
// the outputs the kernel-mode driver's hardware state names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "miniport/core/display_state.h"
#include "miniport/submit/fence_page.h"
#include "nivra/video_engine_words.h"
#include "platform/base/alloc.h"
#include "platform/base/registry.h"
#include "platform/chip/video_window_engine.h"
#include "platform/dxgkrnl/allocations.h"
#include "tests/e2e/d3d_device/d3d_end_to_end.h"

// The display's options key of the Win32 stand-in (its header cannot sit
// beside the kernel-mode driver's).
extern const char* const kWin32DefaultDisplayKey;

namespace {

constexpr GUID kProgressive = {0x5A54A0C9, 0xC7EC, 0x4BD9, {0x8E, 0xDE, 0xF3, 0xC7, 0x5D, 0xC4, 0x39, 0x3B}};
constexpr GUID kBob = {0x335AA36E, 0x7884, 0x43A4, {0x9C, 0x91, 0x7F, 0x87, 0xFA, 0xF3, 0xE3, 0x7E}};
constexpr GUID kOther = {0x335AA36F, 0x7884, 0x43A4, {0x9C, 0x91, 0x7F, 0x87, 0xFA, 0xF3, 0xE3, 0x7E}};
constexpr ULONG kProgressiveFormat = 2;  // the sample format of a progressive frame

bool Same(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

DXVADDI_VIDEODESC Desc(D3DDDIFORMAT format = D3DDDIFMT_YUY2, ULONG width = 32, ULONG height = 16) {
    DXVADDI_VIDEODESC v = {};
    v.SampleWidth = width;
    v.SampleHeight = height;
    v.SampleFormat = kProgressiveFormat;
    v.Format = format;
    v.InputSampleFreq = v.OutputFrameFreq = {30, 1};
    return v;
}

// BT.601 studio range: R, G, B of (Y, Cb, Cr).
void Bt601(double y, double cb, double cr, int rgb[3]) {
    const double c[3] = {1.164 * (y - 16) + 1.596 * (cr - 128),
                         1.164 * (y - 16) - 0.813 * (cr - 128) - 0.391 * (cb - 128),
                         1.164 * (y - 16) + 2.018 * (cb - 128)};
    for (int i = 0; i < 3; ++i) rgb[i] = int(std::lround(std::clamp(c[i], 0.0, 255.0)));
}

class Video : public nivra_test::D3dEndToEnd {
protected:
    Video() { device_id = nivra::kDevBrenixHD; }
    void SetUp() override {
        D3dEndToEnd::SetUp();
        if (HasFatalFailure()) return;
        plat::ChipAddVideoWindow(chip);
        window = plat::ChipVideoWindowOf(chip);
        ASSERT_NE(window, nullptr);
    }
    HANDLE Resource(D3DDDIFORMAT format, ULONG width, ULONG height, ULONG flags) {
        const D3DDDI_SURFACEINFO info = {width, height, 0, nullptr, 0, 0};
        D3DDDIARG_CREATERESOURCE r = {};
        r.Format = format;
        r.Pool = D3DDDIPOOL_VIDEOMEMORY;
        r.pSurfList = &info;
        r.SurfCount = 1;
        r.MipLevels = 1;
        r.Flags = flags;
        r.hResource = reinterpret_cast<HANDLE>(uintptr_t{0x7700} + ++serial_);
        EXPECT_EQ(d->Call(kSlotCreateResource, &r), S_OK) << format;
        return r.hResource;
    }
    // Writes rows of bytes through a lock; `rows(y, p)` fills row y.
    template <class F>
    void Fill(HANDLE h, ULONG lines, F rows) {
        D3DDDIARG_LOCK lock = {};
        lock.hResource = h;
        ASSERT_EQ(d->Call(kSlotLock, &lock), S_OK);
        ASSERT_NE(lock.pSurfData, nullptr);
        for (ULONG y = 0; y < lines; ++y) rows(y, static_cast<uint8_t*>(lock.pSurfData) + size_t(y) * lock.Pitch);
        const D3DDDIARG_UNLOCK unlock = {h, 0, 0};
        ASSERT_EQ(d->Call(kSlotUnlock, &unlock), S_OK);
    }
    std::vector<uint8_t> Read(HANDLE h, ULONG lines, ULONG row_bytes) {
        std::vector<uint8_t> out(size_t(lines) * row_bytes);
        D3DDDIARG_LOCK lock = {};
        lock.hResource = h;
        lock.Flags = D3DDDILOCK_READONLY;
        EXPECT_EQ(d->Call(kSlotLock, &lock), S_OK);
        if (!lock.pSurfData) return out;
        for (ULONG y = 0; y < lines; ++y)
            std::memcpy(&out[size_t(y) * row_bytes], static_cast<uint8_t*>(lock.pSurfData) + size_t(y) * lock.Pitch,
                        row_bytes);
        const D3DDDIARG_UNLOCK unlock = {h, 0, 0};
        EXPECT_EQ(d->Call(kSlotUnlock, &unlock), S_OK);
        return out;
    }
    HRESULT Create(const GUID* guid, const DXVADDI_VIDEODESC& desc, HANDLE* out) {
        D3DDDIARG_CREATEVIDEOPROCESSDEVICE c = {};
        c.pVideoProcGuid = guid;
        c.VideoDesc = desc;
        c.RenderTargetFormat = D3DDDIFMT_X8R8G8B8;
        c.hVideoProcess = reinterpret_cast<HANDLE>(uintptr_t{1});
        const HRESULT hr = d->Call(kSlotCreateVideoProcessDevice, &c);
        *out = c.hVideoProcess;
        return hr;
    }
    HRESULT Target(HANDLE vp, HANDLE rt) {
        const D3DDDIARG_SETVIDEOPROCESSRENDERTARGET s = {vp, rt, 0};
        return d->Call(kSlotSetVideoProcessRenderTarget, &s);
    }
    // One blit of `source` (its rectangle) into the target's rectangle,
    // over a background, with ProcAmp values (neutral by default).
    HRESULT Blt(HANDLE vp, HANDLE source, D3DDDI_RECT src, D3DDDI_RECT dst, D3DDDI_RECT target,
                DXVADDI_AYUVSAMPLE8 background, DXVADDI_PROCAMPVALUES amp = {{0, 0}, {0, 1}, {0, 0}, {0, 1}}) {
        DXVADDI_VIDEOSAMPLE sample = {};
        sample.SampleFormat = kProgressiveFormat;
        sample.SrcResource = source;
        sample.SrcRect = src;
        sample.DstRect = dst;
        sample.PlanarAlpha = {0, 1};
        D3DDDIARG_VIDEOPROCESSBLT b = {};
        b.hVideoProcess = vp;
        b.TargetRect = target;
        b.BackgroundColor = background;
        b.DestFormat = kProgressiveFormat;
        b.ProcAmpValues = amp;
        b.pSrcSurfaces = &sample;
        b.NumSrcSurfaces = 1;
        return d->Call(kSlotVideoProcessBlt, &b);
    }

    plat::ChipVideoWindow* window = nullptr;
    ULONG serial_ = 0;
};

TEST_F(Video, CapsByTable) {
    ULONG count = 0;
    DXVADDI_VIDEODESC desc = Desc(D3DDDIFMT_NV12);
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETVIDEOPROCESSORDEVICEGUIDCOUNT, &count, 4, &desc), S_OK);
    EXPECT_EQ(count, 2u);
    desc.SampleFormat = 8;  // not a sample format
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETVIDEOPROCESSORDEVICEGUIDCOUNT, &count, 4, &desc), D3DERR_INVALIDCALL);
    desc = Desc(D3DDDIFMT_X8R8G8B8);
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETVIDEOPROCESSORDEVICEGUIDCOUNT, &count, 4, &desc), D3DERR_INVALIDCALL);

    GUID guids[2] = {};
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETVIDEOPROCESSORDEVICEGUIDS, guids, 31), D3DERR_INVALIDCALL);
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETVIDEOPROCESSORDEVICEGUIDS, guids, 32), S_OK);
    EXPECT_TRUE(Same(guids[0], kProgressive));
    EXPECT_TRUE(Same(guids[1], kBob));

    DXVADDI_VIDEOPROCESSORINPUT in = {&kBob, Desc(), D3DDDIFMT_X8R8G8B8};
    D3DDDIFORMAT formats[3] = {};
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETVIDEOPROCESSORRTFORMATS, formats, 11, &in), D3DERR_INVALIDCALL);
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETVIDEOPROCESSORRTFORMATS, formats, 12, &in), S_OK);
    EXPECT_EQ(formats[0], D3DDDIFMT_YUY2);
    EXPECT_EQ(formats[1], D3DDDIFMT_X8R8G8B8);
    EXPECT_EQ(formats[2], D3DDDIFMT_A8R8G8B8);
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETVIDEOPROCESSORRTFORMATCOUNT, &count, 4, &in), S_OK);
    EXPECT_EQ(count, 3u);
    ULONG sub = 0;
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETVIDEOPROCESSORRTSUBSTREAMFORMATS, &sub, 4, &in), S_OK);
    EXPECT_EQ(sub, ULONG(D3DDDIFMT_AI44));

    // Filters: none is supported.
    DXVADDI_QUERYFILTERPROPERTYRANGEINPUT filter = {&kBob, Desc(), D3DDDIFMT_A8R8G8B8, 1};
    DXVADDI_VALUERANGE range = {};
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_FILTERPROPERTYRANGE, &range, 16, &filter), D3DERR_INVALIDCALL);
    filter.RenderTargetFormat = D3DDDIFMT_R8G8B8;
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_FILTERPROPERTYRANGE, &range, 16, &filter), E_INVALIDARG);

    // Processor caps and ProcAmp ranges from the generation's answers.
    DXVADDI_VIDEOPROCESSORCAPS caps = {};
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETVIDEOPROCESSORCAPS, &caps, sizeof caps, &in), S_OK);
    EXPECT_EQ(caps.InputPool, 3u);
    EXPECT_EQ(caps.VideoProcessorOperations, 134u);
    EXPECT_EQ(caps.ProcAmpControlCaps, 0xFu);
    in.pVideoProcGuid = &kOther;
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETVIDEOPROCESSORCAPS, &caps, sizeof caps, &in), E_INVALIDARG);
    in = {&kProgressive, Desc(), D3DDDIFMT_R5G6B5};
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETVIDEOPROCESSORCAPS, &caps, sizeof caps, &in), D3DERR_INVALIDCALL);
    DXVADDI_QUERYPROCAMPINPUT procamp = {&kProgressive, Desc(), D3DDDIFMT_YUY2, 4};
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETPROCAMPRANGE, &range, 16, &procamp), S_OK);
    EXPECT_EQ(range.MinValue.Value, -180);
    EXPECT_EQ(range.MaxValue.Value, 180);
    procamp.pVideoProcGuid = &kOther;
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETPROCAMPRANGE, &range, 16, &procamp), E_INVALIDARG);

    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETEXTENSIONGUIDCOUNT, &count, 4), S_OK);
    EXPECT_EQ(count, 0u);
}

TEST_F(Video, DeviceFunctions) {
    HANDLE vp = nullptr;
    EXPECT_EQ(Create(&kOther, Desc(), &vp), E_INVALIDARG);
    DXVADDI_VIDEODESC no_rate = Desc();
    no_rate.InputSampleFreq.Denominator = 0;
    EXPECT_EQ(Create(&kProgressive, no_rate, &vp), E_INVALIDARG);
    ASSERT_EQ(Create(&kProgressive, Desc(), &vp), S_OK);
    ASSERT_NE(vp, nullptr);
    const HANDLE rt = Resource(D3DDDIFMT_X8R8G8B8, 32, 16, D3DDDIRF_RENDERTARGET);
    const HANDLE src = Resource(D3DDDIFMT_YUY2, 32, 16, 0);
    EXPECT_EQ(Target(vp, reinterpret_cast<HANDLE>(uintptr_t{0x5555})), D3DERR_INVALIDCALL);
    EXPECT_EQ(Target(vp, rt), S_OK);
    // A blit without samples, or of a sample without a sample format.
    D3DDDIARG_VIDEOPROCESSBLT b = {};
    b.hVideoProcess = vp;
    b.DestFormat = kProgressiveFormat;
    EXPECT_EQ(d->Call(kSlotVideoProcessBlt, &b), E_INVALIDARG);
    DXVADDI_VIDEOSAMPLE s = {};
    s.SrcResource = src;
    b.pSrcSurfaces = &s;
    b.NumSrcSurfaces = 1;
    EXPECT_EQ(d->Call(kSlotVideoProcessBlt, &b), E_INVALIDARG);
    EXPECT_EQ(d->Call(kSlotDestroyVideoProcessDevice, vp), S_OK);
    // The destroyed handle names nothing.
    EXPECT_EQ(d->Call(kSlotDestroyVideoProcessDevice, vp), E_INVALIDARG);
    EXPECT_EQ(Target(vp, rt), E_INVALIDARG);
}

// A video-process handle is no decode handle: every decode function refuses
// it, and the device stays whole (its target still set, its destroy works).
TEST_F(Video, DecodeFunctionsRefuseAVideoProcessHandle) {
    HANDLE vp = nullptr;
    ASSERT_EQ(Create(&kProgressive, Desc(), &vp), S_OK);
    const HANDLE rt = Resource(D3DDDIFMT_X8R8G8B8, 32, 16, D3DDDIRF_RENDERTARGET);
    ASSERT_EQ(Target(vp, rt), S_OK);
    const D3DDDIARG_SETDECODERENDERTARGET target = {vp, rt, 0};
    const D3DDDIARG_DECODEBEGINFRAME begin = {vp, nullptr};
    HANDLE complete = nullptr;
    const D3DDDIARG_DECODEENDFRAME end = {vp, &complete};
    const D3DDDIARG_DECODEEXECUTE exec = {vp, nullptr, 0, nullptr};
    const struct {
        ULONG slot;
        const void* args;
    } calls[] = {{kSlotSetDecodeRenderTarget, &target}, {kSlotDecodeBeginFrame, &begin}, {kSlotDecodeExecute, &exec},
                 {kSlotDecodeEndFrame, &end}, {kSlotDestroyDecodeDevice, vp}};
    for (const auto& c : calls) EXPECT_EQ(d->Call(c.slot, c.args), E_INVALIDARG) << c.slot;
    EXPECT_EQ(Target(vp, rt), S_OK);
    EXPECT_EQ(d->Call(kSlotDestroyVideoProcessDevice, vp), S_OK);
}

// A Direct3D device destroyed with video-process devices alive, as with
// them destroyed first, leaves the kernel side as it found it: the kernel
// pool, the fence slots the process holds, the allocations and the process
// heap. The process's fence page stays mapped (one mapping per process,
// undone at its exit): the first device's video-process device maps it
// before counting starts, and keeps working after the second device goes.
TEST_F(Video, DeviceDestroyedWithVideoProcessDevicesLeavesTheKernelAsBefore) {
    HANDLE first_vp = nullptr;
    ASSERT_EQ(Create(&kProgressive, Desc(), &first_vp), S_OK);
    const HANDLE process = PsGetCurrentProcessId();
    ASSERT_EQ(FencePageMappingCount(Ctx()), 1u);
    const size_t pool = plat::TrackedLiveCountKind("pool"), heap = plat::TrackedLiveCountKind("heap");
    const uint32_t slots = FencePageSlotsHeld(Ctx(), process);
    const size_t allocations = dxgk::LiveAllocations(device);
    for (const bool destroy_first : {false, true}) {
        SCOPED_TRACE(destroy_first ? "video-process devices destroyed first" : "video-process devices left alive");
        HRESULT hr = E_FAIL;
        std::unique_ptr<d3d9rt::Device> second = runtime->CreateDevice({}, &hr);
        ASSERT_NE(second, nullptr) << std::hex << hr;
        std::swap(d, second);
        HANDLE progressive = nullptr, bob = nullptr;
        ASSERT_EQ(Create(&kProgressive, Desc(), &progressive), S_OK);
        ASSERT_EQ(Create(&kBob, Desc(), &bob), S_OK);
        // Enlarged, with ProcAmp: the engine's own surfaces and a temporary one.
        const HANDLE rt = Resource(D3DDDIFMT_X8R8G8B8, 32, 16, D3DDDIRF_RENDERTARGET);
        const HANDLE src = Resource(D3DDDIFMT_YUY2, 32, 16, 0);
        ASSERT_EQ(Target(progressive, rt), S_OK);
        const DXVADDI_PROCAMPVALUES amp = {{0, 10}, {0, 1}, {0, 0}, {0, 1}};
        ASSERT_EQ(Blt(progressive, src, {0, 0, 16, 8}, {0, 0, 32, 16}, {0, 0, 32, 16}, {128, 128, 16, 0xFF}, amp),
                  S_OK);
        // Each video-process device holds a fence slot of the process.
        EXPECT_EQ(FencePageSlotsHeld(Ctx(), process), slots + 2);
        EXPECT_GT(dxgk::LiveAllocations(device), allocations);
        if (destroy_first) {
            EXPECT_EQ(d->Call(kSlotDestroyVideoProcessDevice, progressive), S_OK);
            EXPECT_EQ(d->Call(kSlotDestroyVideoProcessDevice, bob), S_OK);
        }
        ASSERT_EQ(runtime->DestroyDevice(d.get()), S_OK);
        std::swap(d, second);
        EXPECT_EQ(plat::TrackedLiveCountKind("pool"), pool);
        EXPECT_EQ(FencePageSlotsHeld(Ctx(), process), slots);
        EXPECT_EQ(dxgk::LiveAllocations(device), allocations);
        EXPECT_EQ(plat::TrackedLiveCountKind("heap"), heap);
        EXPECT_EQ(FencePageMappingCount(Ctx()), 1u);
    }
    // The first device's video-process device still draws: a blit over the
    // BT.601 background of (Y 81, Cb 90, Cr 240), read back outside the
    // destination rectangle.
    const HANDLE rt = Resource(D3DDDIFMT_X8R8G8B8, 32, 16, D3DDDIRF_RENDERTARGET);
    const HANDLE src = Resource(D3DDDIFMT_YUY2, 32, 16, 0);
    ASSERT_EQ(Target(first_vp, rt), S_OK);
    ASSERT_EQ(Blt(first_vp, src, {0, 0, 16, 8}, {0, 0, 16, 8}, {0, 0, 32, 16}, {240, 90, 81, 0xFF}), S_OK);
    const auto px = Read(rt, 16, 32 * 4);
    int bg[3];
    Bt601(81, 90, 240, bg);
    const uint8_t* p = &px[(size_t(12) * 32 + 24) * 4];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[2 - k], bg[k], 2) << k;
    EXPECT_EQ(d->Call(kSlotDestroyVideoProcessDevice, first_vp), S_OK);
}

// The source: luma ramps across and down (30..79), one muted chroma pair.
constexpr int kCb = 120, kCr = 136;
int SourceLuma(int x, int y) { return 30 + (x * 33) / 31 + (y * 16) / 15; }

class VideoBlits : public Video {
protected:
    void SetUp() override {
        Video::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(Create(&kProgressive, Desc(), &vp_), S_OK);
        yuy2_ = Resource(D3DDDIFMT_YUY2, 32, 16, 0);
        Fill(yuy2_, 16, [](ULONG y, uint8_t* row) {
            for (int x = 0; x < 32; ++x) row[2 * x] = uint8_t(SourceLuma(x, int(y))), row[2 * x + 1] = uint8_t(x % 2 ? kCr : kCb);
        });
        nv12_ = Resource(D3DDDIFMT_NV12, 32, 16, 0);
        Fill(nv12_, 24, [](ULONG y, uint8_t* row) {
            for (int x = 0; x < 32; ++x) row[x] = y < 16 ? uint8_t(SourceLuma(x, int(y))) : uint8_t(x % 2 ? kCr : kCb);
        });
    }
    // The luma the linear filter gives at destination (x, y) of a copy of
    // the source's (sw x sh) into a (dw x dh) rectangle.
    // A source rectangle that starts at (sx, sy) reads its columns and rows
    // from there.
    static double Luma(int x, int y, int sw, int sh, int dw, int dh, int sx = 0, int sy = 0) {
        auto pos = [](int d, int s, int dd) { return s == dd ? double(d) : s < dd ? d * double(s - 1) / (dd - 1) : d * double(s) / dd; };
        const double px = std::min(pos(x, sw, dw), double(sw - 1)), py = std::min(pos(y, sh, dh), double(sh - 1));
        const int x0 = int(px), y0 = int(py), x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
        const double tx = px - x0, ty = py - y0;
        auto at = [&](int a, int b) { return double(SourceLuma(sx + a, sy + b)); };
        return (at(x0, y0) * (1 - tx) + at(x1, y0) * tx) * (1 - ty) + (at(x0, y1) * (1 - tx) + at(x1, y1) * tx) * ty;
    }
    void TearDown() override {
        if (vp_) d->Call(kSlotDestroyVideoProcessDevice, vp_);
        Video::TearDown();
    }
    HANDLE vp_ = nullptr, yuy2_ = nullptr, nv12_ = nullptr;
};

// The BT.601 background of (Y 81, Cb 90, Cr 240): a studio-range red.
constexpr DXVADDI_AYUVSAMPLE8 kRed = {240, 90, 81, 0xFF};

TEST_F(VideoBlits, IntoX8R8G8B8OverABackground) {
    struct Case {
        const char* name;
        bool nv12;
        D3DDDI_RECT dst;
        D3DDDI_RECT src = {0, 0, 32, 16};
    } cases[] = {
        {"YUY2 1:1", false, {8, 4, 40, 20}},
        {"NV12 1:1", true, {8, 4, 40, 20}},
        {"YUY2 enlarged", false, {0, 0, 48, 24}},
        {"NV12 reduced", true, {4, 2, 20, 10}},
        // Source rectangles that start inside the source.
        {"YUY2 from (8, 4) 1:1", false, {8, 4, 24, 12}, {8, 4, 24, 12}},
        {"NV12 from (8, 4) enlarged", true, {0, 0, 32, 16}, {8, 4, 24, 12}},
    };
    for (const Case& c : cases) {
        const HANDLE rt = Resource(D3DDDIFMT_X8R8G8B8, 48, 24, D3DDDIRF_RENDERTARGET);
        ASSERT_EQ(Target(vp_, rt), S_OK);
        ASSERT_EQ(Blt(vp_, c.nv12 ? nv12_ : yuy2_, c.src, c.dst, {0, 0, 48, 24}, kRed), S_OK) << c.name;
        EXPECT_TRUE(window->Faults().empty()) << window->FaultText();
        const auto px = Read(rt, 24, 48 * 4);
        int bg[3];
        Bt601(81, 90, 240, bg);
        const int dw = c.dst.right - c.dst.left, dh = c.dst.bottom - c.dst.top;
        int bad = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 48; ++x) {
                int want[3];
                const bool inside = x >= c.dst.left && x < c.dst.right && y >= c.dst.top && y < c.dst.bottom;
                const int sw = c.src.right - c.src.left, sh = c.src.bottom - c.src.top;
                if (inside)
                    Bt601(Luma(x - c.dst.left, y - c.dst.top, sw, sh, dw, dh, c.src.left, c.src.top), kCb, kCr, want);
                else std::copy(bg, bg + 3, want);
                const uint8_t* p = &px[(size_t(y) * 48 + x) * 4];
                for (int k = 0; k < 3; ++k)
                    if (std::abs(p[2 - k] - want[k]) > 2 && ++bad < 4)
                        ADD_FAILURE() << c.name << " (" << x << ", " << y << ") channel " << k << ": " << int(p[2 - k])
                                      << " for " << want[k];
            }
        EXPECT_EQ(bad, 0) << c.name;
    }
    // The engine drew them all.
    EXPECT_EQ(window->Stats().copies, std::size(cases));
}

TEST_F(VideoBlits, IntoR5G6B5AndYuy2) {
    const HANDLE rgb = Resource(D3DDDIFMT_R5G6B5, 32, 16, D3DDDIRF_RENDERTARGET);
    ASSERT_EQ(Target(vp_, rgb), S_OK);
    ASSERT_EQ(Blt(vp_, nv12_, {0, 0, 32, 16}, {0, 0, 32, 16}, {0, 0, 32, 16}, kRed), S_OK);
    auto px = Read(rgb, 16, 64);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            int want[3];
            Bt601(SourceLuma(x, y), kCb, kCr, want);
            const int p = px[size_t(y) * 64 + 2 * x] | px[size_t(y) * 64 + 2 * x + 1] << 8;
            EXPECT_NEAR(p >> 11, want[0] >> 3, 1) << x << "," << y;
            EXPECT_NEAR((p >> 5) & 63, want[1] >> 2, 1) << x << "," << y;
            EXPECT_NEAR(p & 31, want[2] >> 3, 1) << x << "," << y;
        }
    // YUY2 into a YUY2 target reduced to half: the samples themselves.
    const HANDLE yuv = Resource(D3DDDIFMT_YUY2, 16, 8, D3DDDIRF_RENDERTARGET);
    ASSERT_EQ(Target(vp_, yuv), S_OK);
    ASSERT_EQ(Blt(vp_, yuy2_, {0, 0, 32, 16}, {0, 0, 16, 8}, {0, 0, 16, 8}, kRed), S_OK);
    px = Read(yuv, 8, 32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            EXPECT_NEAR(px[size_t(y) * 32 + 2 * x], Luma(x, y, 32, 16, 16, 8), 1) << x << "," << y;
            EXPECT_NEAR(px[size_t(y) * 32 + 2 * x + 1], x % 2 ? kCr : kCb, 1) << x << "," << y;
        }
}

TEST_F(VideoBlits, ProcAmpThroughTheTemporarySurface) {
    // Brightness 10, contrast 1.5: a YUY2 target adjusted on the CPU,
    // Y' = (Y - 16) x 1.5 + 10 + 16, the chroma (less 128) times 1.5.
    const DXVADDI_PROCAMPVALUES amp = {{0, 10}, {0x8000, 1}, {0, 0}, {0, 1}};
    const HANDLE yuv = Resource(D3DDDIFMT_YUY2, 32, 16, D3DDDIRF_RENDERTARGET);
    ASSERT_EQ(Target(vp_, yuv), S_OK);
    ASSERT_EQ(Blt(vp_, yuy2_, {0, 0, 32, 16}, {0, 0, 32, 16}, {0, 0, 32, 16}, kRed, amp), S_OK);
    const auto px = Read(yuv, 16, 64);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            EXPECT_NEAR(px[size_t(y) * 64 + 2 * x], (SourceLuma(x, y) - 16) * 1.5 + 26, 1) << x << "," << y;
            EXPECT_NEAR(px[size_t(y) * 64 + 2 * x + 1], ((x % 2 ? kCr : kCb) - 128) * 1.5 + 128, 1) << x;
        }
    // An RGB target: the engine copies with the colour-adjust words, which
    // differ from the neutral pair.
    const HANDLE rgb = Resource(D3DDDIFMT_X8R8G8B8, 32, 16, D3DDDIRF_RENDERTARGET);
    ASSERT_EQ(Target(vp_, rgb), S_OK);
    ASSERT_EQ(Blt(vp_, yuy2_, {0, 0, 32, 16}, {0, 0, 32, 16}, {0, 0, 32, 16}, kRed, amp), S_OK);
    // Brighter and stronger: every pixel's green above the plain conversion's.
    const auto out = Read(rgb, 16, 128);
    EXPECT_NE(window->RegisterValue(0x284), 0x13000DEDu);
    EXPECT_NE(window->RegisterValue(0x288), 0x13171000u);
    for (int x = 0; x < 32; ++x) {
        int plain[3];
        Bt601(SourceLuma(x, 8), kCb, kCr, plain);
        EXPECT_GT(out[size_t(8) * 128 + 4 * x + 1], plain[1]) << x;
    }
}

}  // namespace

// ---- the overlay ----

// A YUY2 surface whose every byte names its surface, line and column.
constexpr HRESULT D3DERR_UNSUPPORTEDOVERLAY = static_cast<HRESULT>(0x8876086A);

uint8_t OverlayByte(int surface, ULONG y, ULONG x) { return uint8_t(surface * 97 + y * 13 + x); }

class Overlay : public Video {
protected:
    void SetUp() override {
        Video::SetUp();
        if (HasFatalFailure()) return;
        for (int i = 0; i < 2; ++i) {
            surface_[i] = Resource(D3DDDIFMT_YUY2, 32, 16, D3DDDIRF_OVERLAY);
            Fill(surface_[i], 16, [i](ULONG y, uint8_t* row) {
                for (ULONG x = 0; x < 64; ++x) row[x] = OverlayByte(i, y, x);
            });
        }
        wait_ = Resource(D3DDDIFMT_X8R8G8B8, 4, 4, 0);
    }
    static DXVADDI_OVERLAYINFO Info(HANDLE resource, D3DDDI_RECT src, D3DDDI_RECT dst, ULONG flags = 0,
                                    ULONG key = 0) {
        DXVADDI_OVERLAYINFO info = {};
        info.hResource = resource;
        info.SrcRect = src;
        info.DstRect = dst;
        info.Flags = flags;
        info.ColorKeyLow = info.ColorKeyHigh = key;
        return info;
    }
    HRESULT Create(const DXVADDI_OVERLAYINFO& info, HANDLE* out) {
        D3DDDIARG_CREATEOVERLAY c = {};
        c.OverlayInfo = info;
        const HRESULT hr = d->Call(kSlotCreateOverlay, &c);
        *out = c.hOverlay;
        return hr;
    }
    // What an engine shows (0 the primary, 1 the secondary), after the
    // device's work has run.
    plat::OverlayShown Shown(int engine = 0) {
        d->Call(kSlotFlush, nullptr);
        Read(wait_, 1, 4);  // a lock waits for the work before it
        return window->Shown(engine);
    }
    // Whether the engine's start word names line `y`, byte `x` of surface i.
    bool ShowsFrom(const plat::OverlayShown& o, int i, ULONG y, ULONG x) {
        const uint8_t* at = chip->FrameBuffer() + o.start;
        for (ULONG line = 0; line < 4; ++line)
            for (ULONG b = 0; b < 8; ++b)
                if (at[size_t(line) * o.pitch + b] != OverlayByte(i, y + line, x + b)) return false;
        return true;
    }
    HANDLE surface_[2] = {};
    HANDLE wait_ = nullptr;  // locked to wait for the device's work
};

// Create, flip, update and destroy as a runtime calls them: the engine shows
// the surface from the source rectangle's first pixel pair in the window of
// the destination rectangle, with the destination key in the display's
// form.
TEST_F(Overlay, CreateFlipUpdateDestroyDriveThePrimaryEngine) {
    HANDLE ov = nullptr;
    // A 32-bit desktop key R 0x10, G 0x20, B 0x30; the engine's word holds
    // green in bits 16-23, red in 8-15, blue in 0-7.
    ASSERT_EQ(Create(Info(surface_[0], {3, 2, 9, 10}, {100, 50, 164, 98}, DXVADDI_OVERLAY_DESTKEY, 0x102030), &ov),
              S_OK);
    ASSERT_NE(ov, nullptr);
    plat::OverlayShown o = Shown();
    EXPECT_TRUE(o.on);
    EXPECT_FALSE(o.output1);
    // YUY2 keeps pixel pairs whole: left 3 and right 9 show 2 to 8.
    EXPECT_EQ(o.source, nivra::OvCorner(6, 8));
    EXPECT_TRUE(ShowsFrom(o, 0, 2, 4));
    EXPECT_GE(o.pitch, 64u);
    EXPECT_EQ(o.window_start, nivra::OvCorner(100, 50));
    EXPECT_EQ(o.window_end, nivra::OvCorner(164, 98));
    EXPECT_EQ(o.dest_key & 0xFFFFFF, 0x201030u);

    // A flip shows the other surface in the same window.
    D3DDDIARG_FLIPOVERLAY flip = {ov, surface_[1], 0, 0};
    ASSERT_EQ(d->Call(kSlotFlipOverlay, &flip), S_OK);
    o = Shown();
    EXPECT_TRUE(o.on);
    EXPECT_TRUE(ShowsFrom(o, 1, 2, 4));
    EXPECT_EQ(o.window_start, nivra::OvCorner(100, 50));
    flip.hSource = surface_[0];
    ASSERT_EQ(d->Call(kSlotFlipOverlay, &flip), S_OK);
    EXPECT_TRUE(ShowsFrom(Shown(), 0, 2, 4));

    // An update moves the window and takes the whole surface.
    D3DDDIARG_UPDATEOVERLAY update = {ov, Info(surface_[1], {0, 0, 32, 16}, {8, 4, 72, 36})};
    ASSERT_EQ(d->Call(kSlotUpdateOverlay, &update), S_OK);
    o = Shown();
    EXPECT_TRUE(ShowsFrom(o, 1, 0, 0));
    EXPECT_EQ(o.source, nivra::OvCorner(32, 16));
    EXPECT_EQ(o.window_start, nivra::OvCorner(8, 4));
    EXPECT_EQ(o.window_end, nivra::OvCorner(72, 36));

    // Created twice, destroyed once: still shown; the second destroy turns
    // the engine off, and the handle then names nothing.
    HANDLE again = nullptr;
    ASSERT_EQ(Create(Info(surface_[1], {0, 0, 32, 16}, {8, 4, 72, 36}), &again), S_OK);
    D3DDDIARG_DESTROYOVERLAY destroy = {ov};
    ASSERT_EQ(d->Call(kSlotDestroyOverlay, &destroy), S_OK);
    EXPECT_TRUE(Shown().on);
    destroy.hOverlay = again;
    ASSERT_EQ(d->Call(kSlotDestroyOverlay, &destroy), S_OK);
    EXPECT_FALSE(Shown().on);
    EXPECT_EQ(d->Call(kSlotDestroyOverlay, &destroy), E_INVALIDARG);
    EXPECT_EQ(d->Call(kSlotUpdateOverlay, &update), E_INVALIDARG);
    EXPECT_EQ(d->Call(kSlotFlipOverlay, &flip), E_INVALIDARG);
}

// Refused requests leave the overlay off (or as it was shown).
TEST_F(Overlay, RefusedRequests) {
    const struct {
        const char* what;
        DXVADDI_OVERLAYINFO info;
        HRESULT result;
    } cases[] = {
        {"both key kinds", Info(surface_[0], {0, 0, 32, 16}, {0, 0, 32, 16}, DXVADDI_OVERLAY_DESTKEY | DXVADDI_OVERLAY_SRCKEY),
         D3DERR_UNSUPPORTEDOVERLAY},
        {"source beyond the surface", Info(surface_[0], {0, 0, 33, 16}, {0, 0, 32, 16}), D3DERR_INVALIDCALL},
        {"empty source", Info(surface_[0], {4, 0, 4, 16}, {0, 0, 32, 16}), D3DERR_INVALIDCALL},
        {"negative window", Info(surface_[0], {0, 0, 32, 16}, {-1, 0, 32, 16}), D3DERR_INVALIDCALL},
        {"unknown resource", Info(reinterpret_cast<HANDLE>(uintptr_t{0x5555}), {0, 0, 32, 16}, {0, 0, 32, 16}),
         D3DERR_INVALIDCALL},
    };
    for (const auto& c : cases) {
        HANDLE ov = nullptr;
        EXPECT_EQ(Create(c.info, &ov), c.result) << c.what;
        EXPECT_FALSE(Shown().on) << c.what;
    }
    HANDLE ov = nullptr;
    ASSERT_EQ(Create(Info(surface_[0], {0, 0, 32, 16}, {0, 0, 32, 16}), &ov), S_OK);
    const HANDLE bogus = reinterpret_cast<HANDLE>(uintptr_t{0x4444});
    D3DDDIARG_FLIPOVERLAY flip = {bogus, surface_[1], 0, 0};
    EXPECT_EQ(d->Call(kSlotFlipOverlay, &flip), E_INVALIDARG);
    flip = {ov, bogus, 0, 0};
    EXPECT_EQ(d->Call(kSlotFlipOverlay, &flip), D3DERR_INVALIDCALL);
    flip = {ov, surface_[1], 1, 0};  // no second sub-resource
    EXPECT_EQ(d->Call(kSlotFlipOverlay, &flip), D3DERR_INVALIDCALL);
    EXPECT_TRUE(ShowsFrom(Shown(), 0, 0, 0));
    const D3DDDIARG_DESTROYOVERLAY destroy = {ov};
    EXPECT_EQ(d->Call(kSlotDestroyOverlay, &destroy), S_OK);
}

// Colour controls: the defaults of the overlay, changes by flag, and values
// outside the runtime's ranges refused.
TEST_F(Overlay, ColourControls) {
    HANDLE ov = nullptr;
    ASSERT_EQ(Create(Info(surface_[0], {0, 0, 32, 16}, {0, 0, 32, 16}), &ov), S_OK);
    D3DDDIARG_OVERLAYCOLORCONTROLS get = {ov, {}};
    ASSERT_EQ(d->Call(kSlotGetOverlayColorControls, &get), S_OK);
    EXPECT_EQ(get.ColorControls.Brightness, 750);
    EXPECT_EQ(get.ColorControls.Contrast, 10000);
    EXPECT_EQ(get.ColorControls.Hue, 0);
    EXPECT_EQ(get.ColorControls.Saturation, 10000);
    const uint32_t neutral = window->RegisterValue(0x284);
    D3DDDIARG_OVERLAYCOLORCONTROLS set = {ov, {}};
    set.ColorControls.Flags = 0x1;  // brightness only
    set.ColorControls.Brightness = 5000;
    set.ColorControls.Hue = 90;  // not flagged: kept
    ASSERT_EQ(d->Call(kSlotSetOverlayColorControls, &set), S_OK);
    Shown();
    EXPECT_NE(window->RegisterValue(0x284), neutral);
    ASSERT_EQ(d->Call(kSlotGetOverlayColorControls, &get), S_OK);
    EXPECT_EQ(get.ColorControls.Brightness, 5000);
    EXPECT_EQ(get.ColorControls.Hue, 0);
    set.ColorControls.Flags = 0x4;
    set.ColorControls.Hue = 181;
    EXPECT_EQ(d->Call(kSlotSetOverlayColorControls, &set), E_INVALIDARG);
    const D3DDDIARG_DESTROYOVERLAY destroy = {ov};
    EXPECT_EQ(d->Call(kSlotDestroyOverlay, &destroy), S_OK);
}

// The display outputs come from the kernel-mode driver's hardware state.
// With no stored device, a CRT on the first controller and an HDTV output
// on the second, the overlay goes to the HDTV output: the primary engine
// routed to output 1, the secondary engine left off, and the device found
// kept for the next time.
TEST_F(Overlay, NoStoredDeviceGoesToTheHdtvOutput) {
    Hw()->display.iga_output[0].devices = kDevCrt;
    Hw()->display.iga_output[1].devices = kDevHdtv;
    plat::RegCreateKey(kWin32DefaultDisplayKey);  // the display's key, without the value
    HANDLE ov = nullptr;
    ASSERT_EQ(Create(Info(surface_[0], {0, 0, 32, 16}, {16, 8, 80, 40}), &ov), S_OK);
    const plat::OverlayShown o = Shown();
    EXPECT_TRUE(o.on);
    EXPECT_TRUE(o.output1);
    EXPECT_TRUE(ShowsFrom(o, 0, 0, 0));
    EXPECT_FALSE(Shown(1).on);
    const auto stored = plat::RegGetValue(kWin32DefaultDisplayKey, "NivraDW_OverlayDisplayDevice");
    ASSERT_TRUE(stored && stored->data.size() >= 4);
    uint32_t device = 0;
    std::memcpy(&device, stored->data.data(), 4);
    EXPECT_EQ(device, kDevHdtv);
    const D3DDDIARG_DESTROYOVERLAY destroy = {ov};
    EXPECT_EQ(d->Call(kSlotDestroyOverlay, &destroy), S_OK);
    EXPECT_FALSE(Shown().on);
}

// A stored device that both outputs have: the primary engine shows the
// overlay on output 0 and the secondary on output 1, each with the surface,
// window, key and mirror asked for; a flip by the odd field shows the new
// surface's odd field on both; created twice and destroyed once both stay
// on, and the second destroy turns both engines off.
TEST_F(Overlay, BothOutputsShowOnBothEngines) {
    Hw()->display.iga_output[0].devices = kDevCrt;
    Hw()->display.iga_output[1].devices = kDevDvi;
    plat::RegSetDword(kWin32DefaultDisplayKey, "NivraDW_OverlayDisplayDevice", kDevCrt | kDevDvi);
    HANDLE ov = nullptr;
    ASSERT_EQ(Create(Info(surface_[0], {4, 2, 20, 10}, {100, 50, 164, 98},
                          DXVADDI_OVERLAY_DESTKEY | DXVADDI_OVERLAY_MIRROR_LEFTRIGHT, 0x102030),
                     &ov),
              S_OK);
    for (int engine : {0, 1}) {
        const plat::OverlayShown o = Shown(engine);
        EXPECT_TRUE(o.on) << engine;
        EXPECT_FALSE(o.output1 && engine == 0);
        EXPECT_TRUE(ShowsFrom(o, 0, 2, 8)) << engine;
        EXPECT_EQ(o.source, nivra::OvCorner(16, 8)) << engine;
        EXPECT_EQ(o.window_start, nivra::OvCorner(100, 50)) << engine;
        EXPECT_EQ(o.window_end, nivra::OvCorner(164, 98)) << engine;
        EXPECT_EQ(o.dest_key & 0xFFFFFF, 0x201030u) << engine;  // green, red, blue
        EXPECT_TRUE(o.mirror_x) << engine;
        EXPECT_FALSE(o.mirror_y) << engine;
        EXPECT_EQ(o.field, 0) << engine;
        EXPECT_EQ(o.colour[0], nivra::kVwColourNeutralA) << engine;
    }
    const D3DDDIARG_FLIPOVERLAY flip = {ov, surface_[1], 0, DXVADDI_FLIPOVERLAY_ODD};
    ASSERT_EQ(d->Call(kSlotFlipOverlay, &flip), S_OK);
    for (int engine : {0, 1}) {
        const plat::OverlayShown o = Shown(engine);
        EXPECT_TRUE(ShowsFrom(o, 1, 2, 8)) << engine;
        EXPECT_EQ(o.field, 2) << engine;
        EXPECT_EQ(o.window_start, nivra::OvCorner(100, 50)) << engine;
    }
    HANDLE again = nullptr;
    ASSERT_EQ(Create(Info(surface_[1], {0, 0, 32, 16}, {8, 4, 72, 36}), &again), S_OK);
    D3DDDIARG_DESTROYOVERLAY destroy = {ov};
    ASSERT_EQ(d->Call(kSlotDestroyOverlay, &destroy), S_OK);
    EXPECT_TRUE(Shown(0).on);
    EXPECT_TRUE(Shown(1).on);
    destroy.hOverlay = again;
    ASSERT_EQ(d->Call(kSlotDestroyOverlay, &destroy), S_OK);
    EXPECT_FALSE(Shown(0).on);
    EXPECT_FALSE(Shown(1).on);
}

// An application's unlock of the shown surface shows it again (the engine
// latches once more, on the same surface); an unlock of another surface
// does not.
TEST_F(Overlay, UnlockOfTheShownSurfaceShowsItAgain) {
    HANDLE ov = nullptr;
    ASSERT_EQ(Create(Info(surface_[0], {0, 0, 32, 16}, {0, 0, 64, 32}), &ov), S_OK);
    Shown();
    const uint64_t before = window->Stats().latches[0];
    Fill(surface_[1], 1, [](ULONG, uint8_t*) {});
    Shown();
    EXPECT_EQ(window->Stats().latches[0], before);
    Fill(surface_[0], 16, [](ULONG y, uint8_t* row) {
        for (ULONG x = 0; x < 64; ++x) row[x] = OverlayByte(0, y, x);
    });
    const plat::OverlayShown o = Shown();
    EXPECT_GT(window->Stats().latches[0], before);
    EXPECT_TRUE(ShowsFrom(o, 0, 0, 0));
    const D3DDDIARG_DESTROYOVERLAY destroy = {ov};
    EXPECT_EQ(d->Call(kSlotDestroyOverlay, &destroy), S_OK);
}

// A device destroyed with its video-process devices and its overlay still
// alive takes them with it: every block they held is freed and the overlay
// engine goes off.
TEST_F(Overlay, ObjectsLeftAliveGoWithTheDevice) {
    // The user-mode driver's blocks all come from the process heap; the
    // first device's work runs first, so that what it frees is not counted.
    Shown();
    const size_t live = plat::TrackedLiveCountKind("heap");
    HRESULT hr = E_FAIL;
    std::unique_ptr<d3d9rt::Device> second = runtime->CreateDevice({}, &hr);
    ASSERT_NE(second, nullptr) << std::hex << hr;
    std::swap(d, second);
    const HANDLE first_wait = wait_;
    wait_ = Resource(D3DDDIFMT_X8R8G8B8, 4, 4, 0);
    HANDLE progressive = nullptr, bob = nullptr, ov = nullptr;
    ASSERT_EQ(Video::Create(&kProgressive, Desc(), &progressive), S_OK);
    ASSERT_EQ(Video::Create(&kBob, Desc(), &bob), S_OK);
    const HANDLE rt = Resource(D3DDDIFMT_X8R8G8B8, 32, 16, D3DDDIRF_RENDERTARGET);
    const HANDLE src = Resource(D3DDDIFMT_YUY2, 32, 16, D3DDDIRF_OVERLAY);
    ASSERT_EQ(Target(progressive, rt), S_OK);
    // Enlarged, with ProcAmp: the engine's own surfaces and a temporary one.
    const DXVADDI_PROCAMPVALUES amp = {{0, 10}, {0, 1}, {0, 0}, {0, 1}};
    ASSERT_EQ(Blt(progressive, src, {0, 0, 16, 8}, {0, 0, 32, 16}, {0, 0, 32, 16}, {128, 128, 16, 0xFF}, amp),
              S_OK);
    ASSERT_EQ(Create(Info(src, {0, 0, 32, 16}, {0, 0, 64, 32}), &ov), S_OK);
    ASSERT_TRUE(Shown().on);
    ASSERT_EQ(runtime->DestroyDevice(d.get()), S_OK);
    std::swap(d, second);
    wait_ = first_wait;
    EXPECT_FALSE(Shown().on);
    EXPECT_EQ(plat::TrackedLiveCountKind("heap"), live);
}
