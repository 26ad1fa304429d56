// The older model's surface callbacks through its runtime stand-in over a
// device of the Direct3D runtime stand-in on the real kernel-mode driver:
// the surfaces are allocations of the kernel (the device's AllocateCb), the
// capability lists come from the adapter's format caps, a failed creation
// leaves nothing behind.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/surface_formats.h"
#include "UserModeDX/legacy/legacy_callbacks.h"
#include "UserModeDX/legacy/legacy_registry.h"
#include "UserModeDX/legacy/legacy_surface.h"
#include "UserModeDX/legacy/pixel_format.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/surface/format_codes.h"
#include "layer/surface/surface_host_calls.h"
#include "layer/surface/surface_lock.h"
#include "layer/video/video_overlay.h"
#include "layer/video/video_rows.h"
#include "miniport/display/outputs/children.h"
#include "platform/base/fault.h"
#include "platform/chip/engines.h"
#include "platform/ddrt/ddrt.h"
#include "tests/support/d3d_linked_road.h"

namespace {

DDPIXELFORMAT FourCc(ULONG code, ULONG bits = 16) { return {32, DDPF_FOURCC, code, bits, 0, 0, 0, 0}; }
DDPIXELFORMAT Rgb(ULONG bits, ULONG r, ULONG g, ULONG b, ULONG a = 0) {
    return {32, DDPF_RGB | (a ? DDPF_ALPHAPIXELS : 0u), 0, bits, r, g, b, a};
}
const DDPIXELFORMAT kX8R8G8B8 = Rgb(32, 0xFF0000, 0xFF00, 0xFF);
const DDPIXELFORMAT kA8R8G8B8 = Rgb(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
const DDPIXELFORMAT kD16 = {32, DDPF_ZBUFFER, 0, 16, 0, 0xFFFF, 0, 0};
const DDPIXELFORMAT kYuy2 = {32, DDPF_FOURCC, D3dFourCc('Y', 'U', 'Y', '2'), 16, 0, 0, 0, 0};
const DDPIXELFORMAT kDisplayFormat = {32, 0, 0, 0, 0, 0, 0, 0};  // a primary names none

// The video layer's service calls of the legacy context as the test sees
// them: processor opens (refused from the `refuse_open`-th on) and closes,
// overlay refreshes.
struct VideoCalls {
    std::vector<VideoProcessorRequest> opened, closed;
    std::vector<const void*> refreshed;
    size_t refuse_open = 0;  // 0: never
    ULONG processor_wanted = 0;  // the video layer's answer for NV12 and private-format surfaces
    ULONG extra_pixels = 0;      // its answer for the private format's extra pixels
};
VideoCalls* g_video_calls = nullptr;
ULONG AnswerVideoParam(LayerContext*, VideoParamRecord* r) {
    if (r->id == 18 && r->output) *static_cast<ULONG*>(r->output) = g_video_calls->processor_wanted;
    return 0;
}
int32_t RecordVideoCall(LayerContext*, ULONG call, const void* args) {
    VideoCalls& v = *g_video_calls;
    switch (call) {
    case kVideoCallOpenProcessor:
        if (v.refuse_open && v.opened.size() + 1 >= v.refuse_open) return 1;
        v.opened.push_back(*static_cast<const VideoProcessorRequest*>(args));
        return 0;
    case kVideoCallCloseProcessor: v.closed.push_back(*static_cast<const VideoProcessorRequest*>(args)); return 0;
    case kVideoCallRefreshActive: v.refreshed.push_back(args); return 0;
    case kVideoCallGetParam: {
        auto* q = static_cast<VideoParamRequest*>(const_cast<void*>(args));
        if (q->parameter == 21) q->value = v.extra_pixels;
        return 0;
    }
    default: return 0;
    }
}

// One surface of a CreateSurface list with its global and extra records.
struct Surface {
    DD_SURFACE_GLOBAL global = {};
    DD_SURFACE_MORE more = {};
    DD_SURFACE_LOCAL local = {};
    Surface(ULONG caps, ULONG width, ULONG height, const DDPIXELFORMAT& format) {
        local.lpGbl = &global;
        local.lpSurfMore = &more;
        local.ddsCaps.dwCaps = caps;
        global.wWidth = width;
        global.wHeight = height;
        global.ddpfSurface = format;
    }
    SurfaceObject* object() const { return reinterpret_cast<SurfaceObject*>(global.dwReserved1); }
};

class LegacySurfaceTest : public nivra_test::D3dLinkedRoadTest {
protected:
    void BeforeOpen() override {
        InstallSurfacesAndVertexPipeline();
        VideoInstallSubObjects();
    }
    void SetUp() override {
        D3dLinkedRoadTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(StartOld(false));
        ASSERT_NE(old->callbacks().CreateSurface, nullptr);
    }
    // The older runtime on a 32-bit display; with `scan`, the driver's
    // scan-line questions go to the kernel's service for the CRT.
    void StartOld(bool scan) {
        old.reset();
        DdrtDisplayInfo display = {};
        display.bits_per_pixel = 32;
        display.pixel_format = kX8R8G8B8;
        HRESULT hr = E_FAIL;
        old = ddrt::Runtime::Start(D3dLegacyDriverInit, D3dLegacyDriverFree, d->handle(), display, nullptr, &hr,
                                   scan ? runtime->kernel() : nullptr, kChildUidCrt);
        ASSERT_EQ(hr, S_OK);
    }
    void TearDown() override {
        plat::FaultResetAll();
        if (saved_tables) Legacy()->subobjects = saved_tables;
        g_video_calls = nullptr;
        old.reset();
        D3dLinkedRoadTest::TearDown();
    }
    const DdrtCallbacks& cb() { return old->callbacks(); }
    D3dLegacyContextRecord* Record() {
        return static_cast<D3dLegacyDriverGlobal*>(old->dd()->dhpdev)->private_slot;
    }
    D3dLegacyDriverGlobal* Global() { return static_cast<D3dLegacyDriverGlobal*>(old->dd()->dhpdev); }
    // The legacy context's layer context (the record made on first use).
    LayerContext* Legacy() { return D3dGetLayerContext(D3dGetLegacyContext(Global())); }
    // The Direct3D device's layer context, which programs the overlay engine.
    LayerContext* DeviceLayer() { return D3dDeviceOf(d->handle())->layer; }
    // The legacy context's video service calls go to `calls` from here on.
    void RecordVideoCalls() {
        LayerContext* ctx = Legacy();
        saved_tables = ctx->subobjects;
        tables = *saved_tables;
        video = *tables.video_services;
        video.DeviceCall = RecordVideoCall;
        video.GetParam = AnswerVideoParam;
        tables.video_services = &video;
        ctx->subobjects = &tables;
        g_video_calls = &calls;
    }
    ULONG OverlayUses() {
        const VideoOverlayState* s = VideoOverlayOf(DeviceLayer());
        return s && s->active ? s->uses : 0;
    }

    // CanCreateSurface of a description: the callback's result and ddRVal.
    std::pair<ULONG, HRESULT> CanCreate(ULONG caps, const DDPIXELFORMAT& format, ULONG different = 1,
                                        DDSURFACEDESC* out = nullptr) {
        DDSURFACEDESC desc = {};
        desc.dwSize = sizeof desc;
        desc.dwFlags = 0x1007;  // caps, height, width, pixel format
        desc.dwWidth = 64;
        desc.dwHeight = 64;
        desc.ddpfPixelFormat = format;
        desc.ddsCaps.dwCaps = caps;
        DD_CANCREATESURFACEDATA data = {old->dd(), &desc, different, E_FAIL, nullptr};
        const ULONG result = cb().CanCreateSurface(&data);
        if (out) *out = desc;
        return {result, data.ddRVal};
    }

    // CreateSurface of a list as the runtime calls it.
    std::pair<ULONG, HRESULT> Create(std::vector<Surface*> list, ULONG desc_caps = 0) {
        DDSURFACEDESC desc = {};
        desc.dwSize = sizeof desc;
        desc.dwWidth = list[0]->global.wWidth;
        desc.dwHeight = list[0]->global.wHeight;
        desc.ddpfPixelFormat = list[0]->global.ddpfSurface;
        desc.ddsCaps.dwCaps = desc_caps ? desc_caps : list[0]->local.ddsCaps.dwCaps;
        std::vector<DD_SURFACE_LOCAL*> locals;
        for (Surface* s : list) locals.push_back(&s->local);
        DD_CREATESURFACEDATA data = {old->dd(), &desc, locals.data(), static_cast<ULONG>(locals.size()), E_FAIL,
                                     nullptr};
        last_desc = desc;
        const ULONG result = cb().CreateSurface(&data);
        last_desc = desc;
        return {result, data.ddRVal};
    }
    void Destroy(Surface& s) {
        DD_DESTROYSURFACEDATA data = {old->dd(), &s.local, E_FAIL, nullptr};
        EXPECT_EQ(cb().DestroySurface(&data), DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(data.ddRVal, DD_OK);
        EXPECT_EQ(s.global.dwReserved1, 0u);
    }
    size_t Allocations() { return d->CallsNamed("AllocateCb").size(); }
    size_t Deallocations() { return d->CallsNamed("DeallocateCb").size(); }

    std::unique_ptr<ddrt::Runtime> old;
    DDSURFACEDESC last_desc = {};
    const LayerSubObjects* saved_tables = nullptr;
    LayerSubObjects tables = {};
    VideoServices video = {};
    VideoCalls calls;
};

constexpr ULONG kVideo = DDSCAPS_VIDEOMEMORY, kNonLocal = DDSCAPS_NONLOCALVIDMEM | DDSCAPS_VIDEOMEMORY;

// Outcomes by description; the FOURCC and format lookups find what the
// adapter's format caps offer (the lists are filled when the record is made).
TEST_F(LegacySurfaceTest, CanCreateSurfaceAnswersByTheDescription) {
    struct Case {
        const char* what;
        ULONG caps;
        DDPIXELFORMAT format;
        ULONG different;
        HRESULT result;
        ULONG callback = DDHAL_DRIVER_HANDLED;
        ULONG bits = 0;  // the bit count written back, when not 0
    } cases[] = {
        {"system memory only", DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN, kX8R8G8B8, 1, DDERR_OUTOFVIDEOMEMORY},
        {"no memory caps at all", DDSCAPS_TEXTURE, kA8R8G8B8, 1, DDERR_OUTOFVIDEOMEMORY},
        {"not served format", kVideo | DDSCAPS_OFFSCREENPLAIN, FourCc(D3dFourCc('Z', 'Z', 'Z', 'Z')), 1,
         DDERR_INVALIDPIXELFORMAT},
        {"video plain", kVideo | DDSCAPS_OFFSCREENPLAIN, kX8R8G8B8, 1, DD_OK},
        {"YUY2 plain in the FOURCC list", kVideo | DDSCAPS_OFFSCREENPLAIN, FourCc(D3dFourCc('Y', 'U', 'Y', '2'), 0),
         1, DD_OK, DDHAL_DRIVER_HANDLED, 16},
        {"24-bit plain", kVideo | DDSCAPS_OFFSCREENPLAIN, Rgb(24, 0xFF0000, 0xFF00, 0xFF), 1,
         DDERR_INVALIDPIXELFORMAT},
        // The overlay engine shows packed 4:2:2: the FOURCC list has it, the
        // RGB-overlay list is empty.
        {"YUY2 overlay", kVideo | DDSCAPS_OVERLAY, FourCc(D3dFourCc('Y', 'U', 'Y', '2'), 0), 1, DD_OK,
         DDHAL_DRIVER_HANDLED, 16},
        {"RGB overlay", kVideo | DDSCAPS_OVERLAY, Rgb(16, 0xF800, 0x7E0, 0x1F), 1, DDERR_INVALIDPIXELFORMAT},
        {"non-local overlay", kNonLocal | DDSCAPS_OVERLAY, FourCc(D3dFourCc('Y', 'U', 'Y', '2')), 1,
         DDERR_OUTOFVIDEOMEMORY},
        {"non-local z-buffer", kNonLocal | DDSCAPS_ZBUFFER, kD16, 1, DDERR_INVALIDPIXELFORMAT},
        {"non-local plain, exact caps", 0x20004040, kX8R8G8B8, 1, DD_OK, DDHAL_DRIVER_NOTHANDLED},
        {"non-local front buffer", kNonLocal | DDSCAPS_FRONTBUFFER, kX8R8G8B8, 1, DDERR_CURRENTLYNOTAVAIL},
        {"texture, same format", kVideo | DDSCAPS_TEXTURE, kA8R8G8B8, 0, DD_OK},
        {"texture in the list", kVideo | DDSCAPS_TEXTURE, kA8R8G8B8, 1, DD_OK},
        {"DXT1 texture", kVideo | DDSCAPS_TEXTURE, FourCc(D3dFourCc('D', 'X', 'T', '1'), 0), 1, DD_OK,
         DDHAL_DRIVER_HANDLED, 4},
        {"DXT5 texture", kVideo | DDSCAPS_TEXTURE, FourCc(D3dFourCc('D', 'X', 'T', '5'), 0), 1, DD_OK,
         DDHAL_DRIVER_HANDLED, 8},
        {"UYVY is no texture", kVideo | DDSCAPS_TEXTURE, FourCc(D3dFourCc('U', 'Y', 'V', 'Y')), 1,
         DDERR_INVALIDPIXELFORMAT},
        {"render target in the list", kVideo | DDSCAPS_3DDEVICE, Rgb(16, 0x7C00, 0x3E0, 0x1F), 1, DD_OK},
        {"luminance is no render target", kVideo | DDSCAPS_3DDEVICE, DDPIXELFORMAT{32, DDPF_LUMINANCE, 0, 8, 0xFF},
         1, DDERR_INVALIDPIXELFORMAT},
        {"luminance texture", kVideo | DDSCAPS_TEXTURE, DDPIXELFORMAT{32, DDPF_LUMINANCE, 0, 8, 0xFF}, 1, DD_OK},
        {"z-buffer in the list", kVideo | DDSCAPS_ZBUFFER, kD16, 1, DD_OK},
        {"primary of the display's format", kVideo | DDSCAPS_PRIMARYSURFACE, DDPIXELFORMAT{32, 0, 0, 0, 0, 0, 0, 0},
         1, DD_OK},
    };
    for (const Case& c : cases) {
        DDSURFACEDESC out = {};
        const auto [callback, result] = CanCreate(c.caps, c.format, c.different, &out);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(callback, c.callback) << c.what;
        if (c.bits) {
            EXPECT_EQ(out.ddpfPixelFormat.dwRGBBitCount, c.bits) << c.what;
        }
    }
    // A description without flags names no format.
    DDSURFACEDESC desc = {};
    desc.ddsCaps.dwCaps = kVideo | DDSCAPS_OFFSCREENPLAIN;
    desc.ddpfPixelFormat = kX8R8G8B8;
    DD_CANCREATESURFACEDATA data = {old->dd(), &desc, 1, E_FAIL, nullptr};
    EXPECT_EQ(cb().CanCreateSurface(&data), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(data.ddRVal, DDERR_INVALIDPIXELFORMAT);
}

// The lists are the adapter's: without them every texture lookup fails.
TEST_F(LegacySurfaceTest, TheDepthListsAreFilledWhenTheRecordIsMade) {
    ASSERT_EQ(CanCreate(kVideo | DDSCAPS_TEXTURE, kA8R8G8B8).second, DD_OK);
    D3dLegacyContextRecord* r = Record();
    ASSERT_NE(r, nullptr);
    const D3dLegacyDepthCaps& c = r->depth_caps[4];
    EXPECT_EQ(c.max_texture_size, 2048u);
    EXPECT_GT(c.format_count, 0u);
    EXPECT_GT(c.fourcc_count, 0u);
    r->depth_caps[4] = {};
    EXPECT_EQ(CanCreate(kVideo | DDSCAPS_TEXTURE, kA8R8G8B8).second, DDERR_INVALIDPIXELFORMAT);
    // And CreateSurface refuses a texture when no largest side is known.
    Surface t(kVideo | DDSCAPS_TEXTURE, 16, 16, kA8R8G8B8);
    EXPECT_EQ(Create({&t}).second, DDERR_GENERIC);
    EXPECT_EQ(t.object(), nullptr);
}

// Textures, plain surfaces and render targets are kernel allocations; the
// surface global names the layer object, a pitch and memory; destruction
// releases them.
TEST_F(LegacySurfaceTest, SurfacesAreKernelAllocations) {
    Surface tex(kVideo | DDSCAPS_TEXTURE, 64, 32, kA8R8G8B8);
    Surface plain(kVideo | DDSCAPS_OFFSCREENPLAIN, 40, 8, kX8R8G8B8);
    Surface target(kVideo | DDSCAPS_3DDEVICE | DDSCAPS_OFFSCREENPLAIN, 32, 32, kX8R8G8B8);
    const size_t before = Allocations();
    for (Surface* s : {&tex, &plain, &target}) {
        const auto [callback, result] = Create({s});
        EXPECT_EQ(callback, DDHAL_DRIVER_HANDLED);
        ASSERT_EQ(result, DD_OK);
        EXPECT_NE(s->object(), nullptr);
        EXPECT_EQ(s->local.dwReserved1, 0u);
    }
    EXPECT_EQ(Allocations(), before + 3);
    EXPECT_GE(tex.global.lPitch, 64 * 4);
    EXPECT_GE(plain.global.lPitch, 40 * 4);
    EXPECT_NE(tex.local.ddsCaps.dwCaps & (DDSCAPS_LOCALVIDMEM | DDSCAPS_NONLOCALVIDMEM), 0u);

    // Attaching links two made surfaces; one without an object is refused.
    DD_ADDATTACHEDSURFACEDATA attach = {old->dd(), &plain.local, &target.local, E_FAIL, nullptr};
    EXPECT_EQ(cb().AddAttachedSurface(&attach), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(attach.ddRVal, DD_OK);
    Surface none(kVideo, 4, 4, kX8R8G8B8);
    attach.lpSurfAttached = &none.local;
    EXPECT_EQ(cb().AddAttachedSurface(&attach), DDHAL_DRIVER_NOTHANDLED);
    EXPECT_EQ(attach.ddRVal, DD_OK);

    const size_t freed = Deallocations();
    for (Surface* s : {&tex, &plain, &target}) Destroy(*s);
    EXPECT_EQ(Deallocations(), freed + 3);
    // Destroying again is harmless.
    Destroy(tex);
    EXPECT_EQ(Deallocations(), freed + 3);
}

// A texture that does not fit local memory is retried in non-local memory,
// except at the sizes of video formats that must stay local.
TEST_F(LegacySurfaceTest, AFullLocalMemoryRetriesNonLocallyExceptKeptSizes) {
    struct Case {
        ULONG width, height;
        HRESULT result;
        size_t allocations;
    } cases[] = {{1280, 720, DDERR_OUTOFVIDEOMEMORY, 1}, {1280, 704, DD_OK, 2}};
    for (const Case& c : cases) {
        Surface t(kVideo | DDSCAPS_TEXTURE, c.width, c.height, kA8R8G8B8);
        const size_t before = Allocations();
        plat::FaultArm("d3d9rt.AllocateCb", 1, static_cast<int32_t>(E_OUTOFMEMORY));
        const auto [callback, result] = Create({&t});
        plat::FaultDisarm("d3d9rt.AllocateCb");
        EXPECT_EQ(callback, DDHAL_DRIVER_HANDLED) << c.width << "x" << c.height;
        EXPECT_EQ(result, c.result) << c.width << "x" << c.height;
        EXPECT_EQ(Allocations() - before, c.allocations) << c.width << "x" << c.height;
        if (c.result != DD_OK) {
            EXPECT_EQ(t.object(), nullptr);
            continue;
        }
        EXPECT_NE(t.local.ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM, 0u);
        Destroy(t);
    }
}

// "VLSI" surfaces are made by the runtime in user memory: the callback
// answers not handled at once, later surfaces of the list untouched.
TEST_F(LegacySurfaceTest, VideoParameterSurfacesAskForUserMemory) {
    Surface vlsi(kVideo | DDSCAPS_OFFSCREENPLAIN, 96, 20, FourCc(D3dFourCc('V', 'L', 'S', 'I'), 0));
    Surface later(kVideo | DDSCAPS_OFFSCREENPLAIN, 32, 32, kX8R8G8B8);
    const size_t before = Allocations();
    const auto [callback, result] = Create({&vlsi, &later});
    EXPECT_EQ(callback, DDHAL_DRIVER_NOTHANDLED);
    EXPECT_EQ(result, DD_OK);
    EXPECT_EQ(vlsi.global.fpVidMem, 4u);
    EXPECT_EQ(vlsi.global.dwUserMemSize, 96u * 20);
    EXPECT_EQ(vlsi.global.lPitch, 96);
    EXPECT_EQ(vlsi.global.ddpfSurface.dwRGBBitCount, 8u);
    EXPECT_EQ(last_desc.lPitch, 96);
    EXPECT_EQ(later.global.fpVidMem, 0u);
    EXPECT_EQ(later.object(), nullptr);
    EXPECT_EQ(Allocations(), before);
}

// A YUY2 surface starts as black in 4:2:2 (every 16-bit word 0x8000), as a
// plain surface and as a texture.
TEST_F(LegacySurfaceTest, Yuy2SurfacesReadBlack) {
    Surface plain(kVideo | DDSCAPS_OFFSCREENPLAIN, 16, 4, FourCc(D3dFourCc('Y', 'U', 'Y', '2')));
    Surface tex(kVideo | DDSCAPS_TEXTURE, 16, 4, FourCc(D3dFourCc('Y', 'U', 'Y', '2')));
    for (Surface* s : {&plain, &tex}) {
        ASSERT_EQ(Create({s}).second, DD_OK);
        // Read back through the runtime's lock of the surface's allocation.
        const SurfaceServices* sv = Record()->layer->subobjects->surfaces;
        SurfLockRequest lock = {};
        lock.surface = s->object();
        lock.flags = kSurfLockReadOnly;
        sv->LockForApp(Record()->layer, &lock);
        ASSERT_NE(lock.data, nullptr);
        for (ULONG y = 0; y < 4; ++y) {
            const auto* row = static_cast<const uint8_t*>(lock.data) + uint64_t{y} * lock.pitch;
            for (ULONG x = 0; x < 16; ++x) {
                uint16_t w = 0;
                std::memcpy(&w, row + 2 * x, 2);
                ASSERT_EQ(w, 0x8000) << x << "," << y;
            }
        }
        sv->Evict(Record()->layer, &lock);
        Destroy(*s);
    }
}

// A list whose third surface cannot be placed frees the two made before it.
TEST_F(LegacySurfaceTest, AFailedCreationFreesWhatItMade) {
    Surface a(kVideo | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 32, 32, kX8R8G8B8);
    Surface b(kVideo | DDSCAPS_FLIP | DDSCAPS_BACKBUFFER, 32, 32, kX8R8G8B8);
    Surface c(kVideo | DDSCAPS_FLIP | DDSCAPS_BACKBUFFER, 32, 32, kX8R8G8B8);
    const size_t made = Allocations(), freed = Deallocations();
    plat::FaultArm("d3d9rt.AllocateCb", 3, static_cast<int32_t>(E_OUTOFMEMORY));
    const auto [callback, result] = Create({&a, &b, &c});
    EXPECT_EQ(callback, DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(result, DDERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(Allocations() - made, 3u);
    EXPECT_EQ(Deallocations() - freed, 2u);
    for (Surface* s : {&a, &b, &c}) EXPECT_EQ(s->global.dwReserved1, 0u);
    // The next frame's surfaces are made as before.
    ASSERT_EQ(Create({&a, &b}).second, DD_OK);
    Destroy(a);
    Destroy(b);
}

// CreateSurfaceEx binds the surface handle of a DirectDraw local in its
// tracking table: video-memory surfaces by their object, system-memory ones
// over the caller's memory; a handle of 2048 grows the table to 3072 entries;
// a surface without memory lets go of its handle.
TEST_F(LegacySurfaceTest, CreateSurfaceExBindsHandles) {
    DD_DIRECTDRAW_LOCAL local = {old->dd(), 0};
    Surface tex(kVideo | DDSCAPS_TEXTURE, 16, 16, kA8R8G8B8);
    ASSERT_EQ(Create({&tex}).second, DD_OK);
    tex.global.fpVidMem = tex.global.fpVidMem ? tex.global.fpVidMem : 1;  // the runtime's non-zero memory word
    tex.more.dwSurfaceHandle = 2048;
    DD_CREATESURFACEEXDATA ex = {0, &local, &tex.local, E_FAIL};
    EXPECT_EQ(cb().CreateSurfaceEx(&ex), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(ex.ddRVal, DD_OK);
    D3dSurfaceTrackNode* node = D3dFindSurfaceTrackNode(&local);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->first_capacity, 3072u);
    EXPECT_EQ(D3dTrackedSurface(node, 2048), tex.object());
    EXPECT_EQ(D3dTrackedSurface(node, 5000), nullptr);

    // System memory: an object over the caller's rows (64 bytes apart);
    // a row of the caller's pixels wider than the pitch is refused.
    std::vector<uint8_t> memory(64 * 8);
    struct SysCase {
        ULONG width, handle;
        HRESULT result;
    } sys_cases[] = {{16, 7, DD_OK}, {32, 8, DDERR_INVALIDPARAMS}};
    std::vector<std::unique_ptr<Surface>> sys;
    for (const SysCase& c : sys_cases) {
        sys.push_back(std::make_unique<Surface>(DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN, c.width, 8, kX8R8G8B8));
        Surface& s = *sys.back();
        s.global.fpVidMem = reinterpret_cast<ULONG_PTR>(memory.data());
        s.global.lPitch = 64;
        s.more.dwSurfaceHandle = c.handle;
        DD_CREATESURFACEEXDATA x = {0, &local, &s.local, E_FAIL};
        EXPECT_EQ(cb().CreateSurfaceEx(&x), DDHAL_DRIVER_HANDLED) << c.width;
        EXPECT_EQ(x.ddRVal, c.result) << c.width;
        EXPECT_EQ(D3dTrackedSurface(node, c.handle), c.result == DD_OK ? s.object() : nullptr) << c.width;
        if (c.result == DD_OK) {
            EXPECT_NE(s.object(), nullptr);
        }
    }

    // Without memory the handle is released (and the system-memory object freed).
    sys[0]->global.fpVidMem = 0;
    DD_CREATESURFACEEXDATA sx = {0, &local, &sys[0]->local, E_FAIL};
    EXPECT_EQ(cb().CreateSurfaceEx(&sx), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(sys[0]->object(), nullptr);
    EXPECT_EQ(D3dTrackedSurface(node, 7), nullptr);
    // Handles beyond the cap are refused without growing the table.
    tex.more.dwSurfaceHandle = kD3dMaxTrackedHandles;
    EXPECT_EQ(cb().CreateSurfaceEx(&ex), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(ex.ddRVal, E_OUTOFMEMORY);
    EXPECT_EQ(node->first_capacity, 3072u);
    // A destroyed surface leaves no handle naming it.
    tex.more.dwSurfaceHandle = 2048;
    Destroy(tex);
    EXPECT_EQ(D3dTrackedSurface(node, 2048), nullptr);
}

// The overlay size check is answered by the chip's own rule (the engine
// is free: nothing holds it), not refused for want of a WDDM answer.
TEST_F(LegacySurfaceTest, TheOverlaySizeCheckIsTheChipsRule) {
    EXPECT_EQ(CanCreate(kVideo | DDSCAPS_OVERLAY, kYuy2).second, DD_OK);
}

// An overlay gets a video processor and neutral colour controls on the
// overlay engine, without holding the engine (the overlay callbacks hold it
// while they show a surface); the primary it shows over stops being the
// current one. Its destruction closes the processor; a primary's refreshes
// the active overlays.
TEST_F(LegacySurfaceTest, OverlaysOpenTheirProcessorAndTheOverlay) {
    RecordVideoCalls();
    Surface primary(kVideo | DDSCAPS_PRIMARYSURFACE, 64, 32, kDisplayFormat);
    ASSERT_EQ(Create({&primary}).second, DD_OK);
    EXPECT_EQ(Record()->current_primary, primary.object());
    EXPECT_TRUE(calls.opened.empty());

    VideoOverlayState* engine = VideoOverlayOf(DeviceLayer());
    ASSERT_NE(engine, nullptr);
    engine->controls.brightness = 1234;  // left by an earlier user
    Surface overlay(kVideo | DDSCAPS_OVERLAY, 48, 16, kYuy2);
    ASSERT_EQ(Create({&overlay}).second, DD_OK);
    EXPECT_EQ(engine->controls.brightness, kVideoColourNeutral.brightness);
    EXPECT_EQ(engine->controls.contrast, kVideoColourNeutral.contrast);
    ASSERT_EQ(calls.opened.size(), 1u);
    EXPECT_EQ(calls.opened[0].overlay, 1u);
    EXPECT_EQ(calls.opened[0].format, LF_YUY2);
    EXPECT_EQ(calls.opened[0].width, 48u);
    EXPECT_EQ(calls.opened[0].height, 16u);
    EXPECT_EQ(OverlayUses(), 0u);
    EXPECT_NE(overlay.local.ddsCaps.dwCaps & DDSCAPS_LOCALVIDMEM, 0u);
    EXPECT_EQ(Record()->current_primary, nullptr);
    EXPECT_EQ(D3dSurfParam(Legacy(), primary.object(), 70), 128u);

    Destroy(overlay);
    ASSERT_EQ(calls.closed.size(), 1u);
    EXPECT_EQ(calls.closed[0].overlay, 1u);
    EXPECT_EQ(calls.closed[0].format, LF_YUY2);
    EXPECT_TRUE(calls.refreshed.empty());
    SurfaceObject* shown = primary.object();
    Destroy(primary);
    ASSERT_EQ(calls.refreshed.size(), 1u);
    EXPECT_EQ(calls.refreshed[0], shown);
    EXPECT_EQ(calls.closed.size(), 1u);  // a primary has no processor
}

// A failed creation frees what the call made before it: layer objects and
// video processors (closed in the order they were opened, last first),
// holding no use of the overlay engine; the current primary made by the
// call is forgotten.
TEST_F(LegacySurfaceTest, AFailedCreationFreesEveryKindItMade) {
    struct Case {
        const char* what;
        std::vector<std::pair<ULONG, DDPIXELFORMAT>> list;  // caps, format
        int fail_allocation;  // the n-th allocation fails (0: none)
        size_t refuse_open;   // the n-th processor open is refused (0: none)
        bool no_overlay_engine;  // no layer context reaches the overlay engine
        size_t allocations, frees, opens, closes;
    } cases[] = {
        {"overlay chain, back buffer not placed",
         {{kVideo | DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX, kYuy2},
          {kVideo | DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_BACKBUFFER, kYuy2}},
         2, 0, false, 2, 1, 2, 2},
        {"overlay chain, second processor refused",
         {{kVideo | DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX, kYuy2},
          {kVideo | DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_BACKBUFFER, kYuy2}},
         0, 2, false, 1, 1, 1, 1},
        // The legacy context's own layer context has no command stream.
        {"overlay, colour controls not programmed", {{kVideo | DDSCAPS_OVERLAY, kYuy2}}, 0, 0, true, 1, 1, 1, 1},
        {"primary chain, back buffer not placed",
         {{kVideo | DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX, kDisplayFormat},
          {kVideo | DDSCAPS_FLIP | DDSCAPS_BACKBUFFER, kX8R8G8B8}},
         2, 0, false, 2, 1, 0, 0},
    };
    RecordVideoCalls();
    const HANDLE device = Global()->d3d_device;
    for (const Case& c : cases) {
        calls = {};
        if (c.no_overlay_engine) Global()->d3d_device = nullptr;
        calls.refuse_open = c.refuse_open;
        std::vector<std::unique_ptr<Surface>> surfaces;
        std::vector<Surface*> list;
        for (const auto& [caps, format] : c.list) {
            surfaces.push_back(std::make_unique<Surface>(caps, 32, 16, format));
            list.push_back(surfaces.back().get());
        }
        const size_t made = Allocations(), freed = Deallocations();
        if (c.fail_allocation) plat::FaultArm("d3d9rt.AllocateCb", c.fail_allocation, static_cast<int32_t>(E_OUTOFMEMORY));
        const auto [callback, result] = Create(list);
        plat::FaultDisarm("d3d9rt.AllocateCb");
        EXPECT_EQ(callback, DDHAL_DRIVER_HANDLED) << c.what;
        EXPECT_EQ(result, DDERR_OUTOFVIDEOMEMORY) << c.what;
        EXPECT_EQ(Allocations() - made, c.allocations) << c.what;
        EXPECT_EQ(Deallocations() - freed, c.frees) << c.what;
        EXPECT_EQ(calls.opened.size(), c.opens) << c.what;
        ASSERT_EQ(calls.closed.size(), c.closes) << c.what;
        for (size_t i = 0; i < c.closes; ++i) {
            EXPECT_EQ(calls.closed[i].width, calls.opened[c.closes - 1 - i].width) << c.what;
        }
        EXPECT_EQ(OverlayUses(), 0u) << c.what;
        EXPECT_EQ(Record()->current_primary, nullptr) << c.what;
        for (Surface* s : list) EXPECT_EQ(s->global.dwReserved1, 0u) << c.what;
        // The same list is made whole once nothing fails.
        calls.refuse_open = 0;
        Global()->d3d_device = device;
        ASSERT_EQ(Create(list).second, DD_OK) << c.what;
        for (Surface* s : list) Destroy(*s);
        EXPECT_EQ(OverlayUses(), 0u) << c.what;
    }
}

// With the driver global's padding flag and the option bit, a primary's
// sides are rounded so that a row is a multiple of 256 bytes; the object
// keeps the requested size beside the padded one.
TEST_F(LegacySurfaceTest, PaddedDesktopRowsRoundThePrimary) {
    struct Case {
        ULONG rows_padded, option;
        ULONG aligned_width, aligned_height;  // 0: the layer's own
    } cases[] = {{1, 0x4000, 128, 64}, {1, 0, 0, 0}, {0, 0x4000, 0, 0}};
    for (const Case& c : cases) {
        Global()->rows_padded = c.rows_padded;
        Legacy()->flags = (Legacy()->flags & ~0x4000u) | c.option;
        Surface primary(kVideo | DDSCAPS_PRIMARYSURFACE, 100, 50, kDisplayFormat);
        ASSERT_EQ(Create({&primary}).second, DD_OK);
        LayerContext* ctx = Legacy();
        EXPECT_EQ(D3dSurfParam(ctx, primary.object(), kSurfParamWidth), 100u);
        EXPECT_EQ(D3dSurfParam(ctx, primary.object(), kSurfParamHeight), 50u);
        if (c.aligned_width) {
            EXPECT_EQ(D3dSurfParam(ctx, primary.object(), kSurfParamAlignedWidth), c.aligned_width);
            EXPECT_EQ(D3dSurfParam(ctx, primary.object(), kSurfParamAlignedHeight), c.aligned_height);
            EXPECT_EQ(primary.global.lPitch, 128 * 4);
            EXPECT_GE(D3dSurfParam(ctx, primary.object(), kSurfParamByteSize), 128u * 4 * 64);
        } else {
            EXPECT_LT(D3dSurfParam(ctx, primary.object(), kSurfParamByteSize), 128u * 4 * 64);
        }
        Destroy(primary);
    }
    Global()->rows_padded = 0;
}

// A texture's source colour key from the description reaches its object.
TEST_F(LegacySurfaceTest, ATexturesSourceKeyComesFromTheDescription) {
    Surface t(kVideo | DDSCAPS_TEXTURE, 16, 16, kA8R8G8B8);
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CKSRCBLT;
    desc.dwWidth = desc.dwHeight = 16;
    desc.ddpfPixelFormat = kA8R8G8B8;
    desc.ddsCaps.dwCaps = t.local.ddsCaps.dwCaps;
    desc.ddckCKSrcBlt = {0x00FF00FF, 0x00FF00FF};
    DD_SURFACE_LOCAL* list[] = {&t.local};
    DD_CREATESURFACEDATA data = {old->dd(), &desc, list, 1, E_FAIL, nullptr};
    ASSERT_EQ(cb().CreateSurface(&data), DDHAL_DRIVER_HANDLED);
    ASSERT_EQ(data.ddRVal, DD_OK);
    ULONG low = 0, high = 0;
    GetSurfaceColorKey(t.object(), &low, &high);
    EXPECT_EQ(low, 0x00FF00FFu);
    EXPECT_EQ(high, 0x00FF00FFu);
    Destroy(t);
}

// A packed 4:2:2 surface may be on the screen until the next vertical
// blank: its destruction waits for one, a bounded number of polls, and
// answers DDERR_WASSTILLDRAWING with the surface kept when the display does
// not get there. Other formats go at once.
TEST_F(LegacySurfaceTest, DestroyingAPacked422SurfaceWaitsForTheBlank) {
    plat::ChipAddEngines(chip);
    plat::ChipEngines* engines = plat::ChipEnginesOf(chip);
    ASSERT_NE(engines, nullptr);
    engines->SetDisplayTiming(0, 100, 80);
    Ctx()->display.active_devices |= kDevCrt;
    ASSERT_NO_FATAL_FAILURE(StartOld(true));
    engines->AdvanceScanLines(10);  // inside the visible lines; the display stands still
    struct Case {
        DDPIXELFORMAT format;
        HRESULT visible;  // destroyed while the display scans the visible lines
    } cases[] = {{kYuy2, DDERR_WASSTILLDRAWING}, {kX8R8G8B8, DD_OK}};
    for (const Case& c : cases) {
        Surface s(kVideo | DDSCAPS_OFFSCREENPLAIN, 32, 8, c.format);
        ASSERT_EQ(Create({&s}).second, DD_OK);
        const size_t freed = Deallocations();
        DD_DESTROYSURFACEDATA data = {old->dd(), &s.local, E_FAIL, nullptr};
        EXPECT_EQ(cb().DestroySurface(&data), DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(data.ddRVal, c.visible) << c.format.dwFourCC;
        if (c.visible == DD_OK) {
            EXPECT_EQ(Deallocations(), freed + 1);
            continue;
        }
        EXPECT_NE(s.object(), nullptr);
        EXPECT_EQ(Deallocations(), freed);
        engines->AdvanceScanLines(75);  // into the blank
        Destroy(s);
        EXPECT_EQ(Deallocations(), freed + 1);
        engines->AdvanceScanLines(25);  // the visible lines of the next frame
    }
}

// A surface with sub-surfaces waits for the engine's submitted work, a
// bounded number of polls; a one-level surface does not.
TEST_F(LegacySurfaceTest, DestroyingAChainWaitsForTheEngine) {
    Surface plain(kVideo | DDSCAPS_OFFSCREENPLAIN, 16, 16, kX8R8G8B8);
    Surface tex(kVideo | DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX, 16, 16, kA8R8G8B8);
    tex.more.dwMipMapCount = 3;
    ASSERT_EQ(Create({&plain}).second, DD_OK);
    ASSERT_EQ(Create({&tex}).second, DD_OK);
    ASSERT_GT(D3dSurfParam(Legacy(), tex.object(), kSurfParamChainCount), 1u);
    CmdBufAdapterFences* fences = CmdBufFences(Legacy());
    ASSERT_NE(fences, nullptr);
    const ULONG pending = fences->pending;
    fences->pending = fences->completed[0] + 1;  // work the engine has not finished
    Destroy(plain);
    DD_DESTROYSURFACEDATA data = {old->dd(), &tex.local, E_FAIL, nullptr};
    EXPECT_EQ(cb().DestroySurface(&data), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(data.ddRVal, DDERR_WASSTILLDRAWING);
    EXPECT_NE(tex.object(), nullptr);
    fences->pending = pending;
    Destroy(tex);
}

// Another process's surface in non-local memory is queued for that
// process's deferred frees; every other surface is freed at once.
TEST_F(LegacySurfaceTest, AnotherProcessesNonLocalSurfaceIsFreedLater) {
    struct Case {
        const char* what;
        ULONG caps;
        bool foreign;
        bool deferred;
    } cases[] = {
        {"foreign, non-local", kNonLocal | DDSCAPS_OFFSCREENPLAIN, true, true},
        {"foreign, local", kVideo | DDSCAPS_OFFSCREENPLAIN, true, false},
        {"own, non-local", kNonLocal | DDSCAPS_OFFSCREENPLAIN, false, false},
    };
    for (const Case& c : cases) {
        Surface s(c.caps, 16, 16, kX8R8G8B8);
        ASSERT_EQ(Create({&s}, c.caps).second, DD_OK) << c.what;
        SurfaceObject* object = s.object();
        ASSERT_EQ(object->location, (c.caps & DDSCAPS_NONLOCALVIDMEM) ? kSurfLocationNonLocal : kSurfLocationLocal)
            << c.what;
        const uint64_t owner = object->owner_id;
        if (c.foreign) object->owner_id = owner + 1;
        const size_t freed = Deallocations();
        const ULONG queued = DeferredSurfaceFreeCount();
        Destroy(s);
        EXPECT_EQ(Deallocations() - freed, c.deferred ? 0u : 1u) << c.what;
        EXPECT_EQ(DeferredSurfaceFreeCount() - queued, c.deferred ? 1u : 0u) << c.what;
        if (!c.deferred) continue;
        // The owner's next flush frees it.
        object->owner_id = owner;
        FlushDeferredSurfaceFrees(Legacy());
        EXPECT_EQ(Deallocations() - freed, 1u) << c.what;
        EXPECT_EQ(DeferredSurfaceFreeCount(), queued) << c.what;
    }
}

// A new render target starts cleared, and so does an X8R8G8B8 texture of
// an application with the clear option; other surfaces show what their
// memory held (here the white of a surface destroyed just before, whose
// memory the new one takes).
TEST_F(LegacySurfaceTest, NewRenderTargetsAndOptedTexturesStartCleared) {
    const SurfaceServices* sv = Legacy()->subobjects->surfaces;
    // The first pixel, after filling the surface white when `whiten`.
    auto first_pixel = [&](Surface& s, bool whiten) {
        SurfLockRequest lock = {};
        lock.surface = s.object();
        sv->LockForApp(Legacy(), &lock);
        EXPECT_NE(lock.data, nullptr);
        ULONG pixel = 0;
        if (lock.data && whiten) std::memset(lock.data, 0xFF, uint64_t{lock.pitch} * s.global.wHeight);
        if (lock.data) std::memcpy(&pixel, lock.data, 4);
        sv->Evict(Legacy(), &lock);
        return pixel;
    };
    struct Case {
        const char* what;
        ULONG caps;
        uint64_t app_flags;
        ULONG pixel;
    } cases[] = {
        {"texture", kVideo | DDSCAPS_TEXTURE, 0, 0xFFFFFFFF},
        {"texture, clear option", kVideo | DDSCAPS_TEXTURE, 0x400000000ull, 0},
        {"plain", kVideo | DDSCAPS_OFFSCREENPLAIN, 0, 0xFFFFFFFF},
        {"render target", kVideo | DDSCAPS_3DDEVICE | DDSCAPS_OFFSCREENPLAIN, 0, 0},
    };
    for (const Case& c : cases) {
        Surface before(c.caps, 16, 16, kX8R8G8B8);
        ASSERT_EQ(Create({&before}).second, DD_OK) << c.what;
        first_pixel(before, true);
        Destroy(before);
        Legacy()->app_flags = c.app_flags;
        Surface s(c.caps, 16, 16, kX8R8G8B8);
        ASSERT_EQ(Create({&s}).second, DD_OK) << c.what;
        EXPECT_EQ(first_pixel(s, false), c.pixel) << c.what;
        Destroy(s);
        Legacy()->app_flags = 0;
    }
}

// NV12 and private-format surfaces open a video processor when the video
// layer wants one; the private format takes the extra pixels it asks.
TEST_F(LegacySurfaceTest, VideoFormatsOpenAProcessorWhenTheVideoLayerWantsOne) {
    struct Case {
        const char* what;
        ULONG fourcc;
        ULONG wanted, extra;
        ULONG code;   // the processor's format, 0: none opened
        ULONG width;  // the object's
    } cases[] = {
        {"NV12, not wanted", D3dFourCc('N', 'V', '1', '2'), 0, 0, 0, 32},
        {"NV12, wanted", D3dFourCc('N', 'V', '1', '2'), 1, 0, LF_NV12, 32},
        {"private, wanted", kLegacyFourCcMotionCompAux, 1, 0, LF_KM40, 32},
        {"private, extra pixels", kLegacyFourCcMotionCompAux, 1, 1, LF_KM40, 96},
    };
    RecordVideoCalls();
    for (const Case& c : cases) {
        calls = {};
        calls.processor_wanted = c.wanted;
        calls.extra_pixels = c.extra;
        Surface s(kVideo | DDSCAPS_OFFSCREENPLAIN, 32, 16, FourCc(c.fourcc, 0));
        ASSERT_EQ(Create({&s}).second, DD_OK) << c.what;
        ASSERT_EQ(calls.opened.size(), c.code ? 1u : 0u) << c.what;
        if (c.code) {
            EXPECT_EQ(calls.opened[0].overlay, 0u) << c.what;
            EXPECT_EQ(calls.opened[0].format, c.code) << c.what;
        }
        EXPECT_EQ(D3dSurfParam(Legacy(), s.object(), kSurfParamWidth), c.width) << c.what;
        Destroy(s);
        EXPECT_EQ(calls.closed.size(), 1u) << c.what;  // a video format closes its processor either way
    }
}

}  // namespace
