// Present and swap through the ICD's exports as the OpenGL runtime stand-in
// calls them (DrvSwapBuffers, its present callback calling DrvPresentBuffers
// back, the swap-interval functions from DrvGetProcAddress), with the
// driver linked in over gdi32's thunks on a kernel side that answers on its
// own. The fixture plays the back end's part: the kernel context, the
// drawable's colour buffers and its drawable callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "OpenGLCore/icd/icd_context.h"
#include "OpenGLCore/icd/icd_drawable.h"
#include "OpenGLCore/icd/icd_host.h"
#include "OpenGLCore/icd/icd_kernel.h"
#include "OpenGLCore/icd/icd_present.h"
#include "OpenGLCore/icd/icd_process.h"
#include "layer/surface/surface_object.h"
#include "nivra/allocation_private_data.h"
#include "platform/base/fault.h"
#include "platform/base/platform_reset.h"
#include "platform/opengl32/opengl32.h"
#include "platform/win32/d3dkmt.h"
#include "tools/answering_kernel/answering_kernel.h"
#include "tests/support/gl_icd_exports.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace nivra_test {
namespace {

// Width and height differ, so a present rectangle that exchanges right and bottom fails the checks
// below.
constexpr int kWidth = 64, kHeight = 48;


// The back end's drawable callbacks, recording what they were given.
struct BackEndDouble {
    // The bytes are copied out of the callback's argument, so a test can still compare the whole
    // block after the swap has returned.
    struct Open {
        std::vector<uint8_t> private_data;
        uint32_t allocation, resource;
    };
    // Token and flag are sampled from the drawable while the copy runs. Both read 0 again once the
    // swap returns, so a test that looked at the drawable afterwards could not see them.
    struct Copy {
        SurfaceObject* surface;
        uint64_t token;
        uint32_t redirected;
    };
    std::vector<Open> opens;
    std::vector<Copy> copies;
    // Surfaces found in the slot when a newer one came in. They point into `wrapped`, so nothing
    // is deleted; the list only records which were replaced.
    std::vector<SurfaceObject*> freed;
    uint32_t after_swaps = 0, after_full_screen = 0;
    // Handed out in rotation, so two opens in a row give different addresses. OpenSurface counts
    // the new open before it picks: the first gets index 1, the second 2, the fourth 0, and the
    // fifth index 1 again.
    SurfaceObject wrapped[4] = {};
    WglDrawable* drawable = nullptr;
};
// The callbacks are plain functions whose parameters lead nowhere near the fixture, so they find
// the double here. It has to be set before the first swap and outlive the last one.
BackEndDouble* g_double = nullptr;

void OpenSurface(GlContext*, const void* data, uint32_t size, uint32_t allocation, uint32_t resource,
                 SurfaceObject** slot) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    g_double->opens.push_back({std::vector<uint8_t>(bytes, bytes + size), allocation, resource});
    // `slot` is read before it is written: on entry it holds the surface of the previous open, or
    // null on the first.
    if (*slot) g_double->freed.push_back(*slot);
    *slot = &g_double->wrapped[g_double->opens.size() % 4];
}
// The copy is a command buffer of the context's, submitted through its
// render service.
void CopyToSurface(GlContext* ctx, WglBufferSet*, SurfaceObject* surface, uintptr_t, uintptr_t) {
    const WglDrawable* d = g_double->drawable;
    g_double->copies.push_back({surface, d->present_history_token, d->present_redirected});
    GlRenderRequest r{};
    // Only the context is filled in. The token and redirected flag that the first test finds in
    // the D3DKMTRender arguments therefore have to come from the render service, not from this
    // request.
    r.context = ctx->os.rc->kernel_context;
    ctx->os.render(ctx->os.rc, &r);
}
void AfterFullScreen(GlContext*, WglBufferSet*) { ++g_double->after_full_screen; }
void AfterSwap(WglBufferSet*) { ++g_double->after_swaps; }

class GlPresentTest : public ::testing::Test {
protected:
    // An assertion that fails here ends SetUp and skips the test body, but gtest still runs
    // TearDown, which is why that one checks `runtime` before using it.
    void SetUp() override {
        plat::PlatformResetBase();
        Win32Reset();
        Win32SetGraphicsKernel(&kernel);
        g_double = &back_end;
        WglDrawableCallbacks callbacks{&__glHwGetBufferAllocation, &OpenSurface, &CopyToSurface, &AfterFullScreen,
                                       &AfterSwap};
        __wglSetDrawableCallbacks(&callbacks);
        std::string error;
        runtime = gl32::Runtime::Attach(LinkedIcdExports(), &error);
        ASSERT_TRUE(runtime) << error;
        os = __wglServices();
        ASSERT_EQ(os->open_kernel_interface(), 0);
        window = Win32CreateWindow(0, kWidth, kHeight);
        dc = GetDC(window);
        ASSERT_TRUE(runtime->SetPixelFormat(dc, 1));
        hglrc = runtime->CreateContext(dc);
        ASSERT_NE(hglrc, 0u);
        ASSERT_TRUE(runtime->MakeCurrent(dc, hglrc));
        // One context has been created at this point, and the tests take the head of the list to
        // be that one.
        rc = __wglContextList();
        ASSERT_NE(rc, nullptr);
        // CopyToSurface reads the drawable through the double without a null check, so this must
        // be set before any swap that reaches a redirection surface.
        drawable = back_end.drawable = rc->draw;
        ASSERT_NE(drawable, nullptr);
        // The back end's part: a kernel context and two colour buffers,
        // drawing into the back one.
        GlKernelContextInfo info{};
        ASSERT_EQ(os->create_kernel_context(rc, &info), 0);
        // Entry i holds what the tests call buffer i + 1. The third entry of the set is not filled
        // here.
        for (int i = 0; i < 2; ++i) {
            buffer_allocation[i] = MakeAllocation();
            SetSurfaceParam(&buffers[i], kSurfParamAllocation, buffer_allocation[i]);
            drawable->buffers.buffer[i] = &buffers[i];
        }
        // With this choice, every present that names the drawn buffer as its source must show
        // buffer_allocation[1], and one that took the first buffer instead is caught.
        rc->gl->be.color_buffer = &buffers[1];
        // Creating the context and the allocations went through the kernel too. Clearing now lets
        // the tests count thunks from their own first swap.
        Win32KmtClearCalls();
    }
    void TearDown() override {
        if (runtime) {
            // The context is released while the kernel interface is still open, and the runtime
            // goes after both. `g_double` is cleared last, once the callbacks that use it are
            // unregistered.
            runtime->MakeCurrent(dc, 0);
            os->close_kernel_interface();
            runtime.reset();
        }
        __wglSetDrawableCallbacks(nullptr);
        Win32SetGraphicsKernel(nullptr);
        g_double = nullptr;
    }
    // A 200-byte private data block of a small allocation, `mark` behind
    // the kernel's words.
    static std::vector<uint8_t> PrivateData(uint8_t mark = 0) {
        // The fill comes first and the header is laid over its start, so the mark survives only
        // behind kAllocationPrivateDataMinSize. Blocks marked 0x5A and 0x6B have equal headers and
        // differ in the tail alone.
        std::vector<uint8_t> data(nivra::kAllocationPrivateDataSize, mark);
        nivra::AllocationPrivateData pd{};
        pd.Size = 4096;
        pd.Alignment = 4096;
        std::memcpy(data.data(), &pd, nivra::kAllocationPrivateDataMinSize);
        return data;
    }
    uint32_t MakeAllocation() {
        std::vector<uint8_t> data = PrivateData();
        D3DDDI_ALLOCATIONINFO info{};
        info.pPrivateDriverData = data.data();
        info.PrivateDriverDataSize = static_cast<ULONG>(data.size());
        uint32_t allocation = 0, resource = 0;
        // `info` points into `data`, which must live through the call. gtest's ASSERT macros need
        // a void function, so a failure here is recorded and the handle is returned as it stands.
        EXPECT_EQ(os->create_allocation(nullptr, &allocation, &resource, &info), 0);
        return allocation;
    }
    // The desktop's redirection surface of the window: a shared resource
    // whose private data carries `mark`.
    uint32_t ShareRedirectionSurface(uint8_t mark, uint32_t* allocation) {
        std::vector<uint8_t> data = PrivateData(mark);
        const uint32_t share = Win32KmtShareResource(data.data(), static_cast<ULONG>(data.size()), nullptr, 0,
                                                     allocation);
        EXPECT_NE(share, 0u);
        return share;
    }
    // The kernel thunks called since the last clear, among those named.
    static std::vector<std::string> Thunks(const std::vector<std::string>& of) {
        std::vector<std::string> seen;
        for (const Win32KmtCall& c : Win32KmtCalls())
            for (const std::string& name : of)
                if (c.name == name) seen.push_back(c.name);
        return seen;
    }

    GlRecordingBackEnd recording;
    AnsweringKernel kernel{0x4A60};
    BackEndDouble back_end;
    std::unique_ptr<gl32::Runtime> runtime;
    // This pointer, `rc` and `drawable` are borrowed from the driver; the fixture never frees
    // them.
    GlOsServices* os = nullptr;
    HWND window = nullptr;
    HDC dc = nullptr;
    gl32::HGLRC hglrc = 0;
    WglRenderContext* rc = nullptr;
    WglDrawable* drawable = nullptr;
    SurfaceObject buffers[2] = {};
    uint32_t buffer_allocation[2] = {};
};

TEST_F(GlPresentTest, TheSwapAsksTheRuntimeWhichHandsTheRedirectionSurfaceBack) {
    uint32_t first_allocation = 0;
    const uint32_t first = ShareRedirectionSurface(0x5A, &first_allocation);
    runtime->SetRedirectionSurface(window, first);
    ASSERT_TRUE(runtime->SwapBuffers(dc));

    const gl32::IcdPresentRequest request = runtime->LastPresentRequest();
    EXPECT_EQ(request.version, 2u);
    EXPECT_EQ(request.sync, 0u);
    EXPECT_EQ(request.luid_low, __glAdapterRecord()->luid_low);
    EXPECT_EQ(request.luid_high, __glAdapterRecord()->luid_high);
    // The context pointer travels out in the request and comes back in the present block, where
    // DrvPresentBuffers uses it to find the context again.
    EXPECT_EQ(request.private_data, rc);
    EXPECT_EQ(request.left, 0);
    EXPECT_EQ(request.top, 0);
    EXPECT_EQ(request.right, kWidth);
    EXPECT_EQ(request.bottom, kHeight);

    ASSERT_EQ(back_end.opens.size(), 1u);
    EXPECT_EQ(back_end.opens[0].allocation, first_allocation);
    EXPECT_EQ(back_end.opens[0].private_data, PrivateData(0x5A));
    ASSERT_EQ(back_end.copies.size(), 1u);
    EXPECT_EQ(back_end.copies[0].surface, drawable->redirection_surface);
    // The copy runs with the runtime's token and the redirected flag, which
    // go again after it.
    EXPECT_EQ(back_end.copies[0].token, runtime->LastPresentBuffers().token);
    EXPECT_NE(back_end.copies[0].token, 0u);
    EXPECT_EQ(back_end.copies[0].redirected, 1u);
    D3DKMT_RENDER copy{};
    ASSERT_TRUE(Win32KmtLastArgs("D3DKMTRender", &copy));
    EXPECT_EQ(copy.PresentHistoryToken, back_end.copies[0].token);
    EXPECT_NE(copy.Flags & D3DKMT_RENDER_PRESENT_REDIRECTED, 0u);
    EXPECT_EQ(drawable->present_history_token, 0u);
    EXPECT_EQ(drawable->present_redirected, 0u);
    EXPECT_EQ(back_end.after_swaps, 1u);
    // With a redirection surface the frame goes out as a rendered copy alone, with neither a
    // present nor a mode set.
    EXPECT_TRUE(Thunks({"D3DKMTPresent", "D3DKMTSetDisplayMode"}).empty());

    // The same key: no reopen. A new one: reopened, the old surface replaced.
    ASSERT_TRUE(runtime->SwapBuffers(dc));
    EXPECT_EQ(back_end.opens.size(), 1u);
    EXPECT_EQ(back_end.copies.size(), 2u);
    EXPECT_EQ(Win32KmtCallCount("D3DKMTOpenResource"), 1u);
    // Saved before the next swap, which overwrites the drawable's field with the newly opened
    // surface.
    SurfaceObject* old_surface = drawable->redirection_surface;
    uint32_t second_allocation = 0;
    runtime->SetRedirectionSurface(window, ShareRedirectionSurface(0x6B, &second_allocation));
    ASSERT_TRUE(runtime->SwapBuffers(dc));
    ASSERT_EQ(back_end.opens.size(), 2u);
    EXPECT_EQ(back_end.opens[1].allocation, second_allocation);
    EXPECT_EQ(back_end.freed, (std::vector<SurfaceObject*>{old_surface}));
    EXPECT_NE(drawable->redirection_surface, old_surface);
    EXPECT_EQ(back_end.copies.back().surface, drawable->redirection_surface);

    // The GL core's present (slot 14) takes the same road.
    EXPECT_EQ(os->present_locked(rc->gl), TRUE);
    // Three swaps and this present make four copies, while the opens stay at two because the share
    // has not changed.
    EXPECT_EQ(back_end.copies.size(), 4u);
    EXPECT_EQ(back_end.opens.size(), 2u);
}

TEST_F(GlPresentTest, AFailedOpenIsReportedAndTriedAgain) {
    uint32_t allocation = 0;
    const uint32_t share = ShareRedirectionSurface(0x11, &allocation);
    runtime->SetRedirectionSurface(window, share);
    // The three points are failed one at a time. Whichever fails, no copy may run and the share
    // must stay 0, since a remembered share would make the next swap skip the open.
    for (const char* point : {"win32.D3DKMTQueryResourceInfo", "win32.D3DKMTOpenResource", "alloc.heap"}) {
        SCOPED_TRACE(point);
        plat::FaultArm(point, 1, STATUS_NO_MEMORY);
        EXPECT_FALSE(runtime->SwapBuffers(dc));
        plat::FaultDisarm(point);
        EXPECT_TRUE(back_end.copies.empty());
        EXPECT_EQ(drawable->redirection_share, 0u);
    }
    // A global handle the kernel does not know opens nothing either.
    runtime->SetRedirectionSurface(window, share + 0x1000);
    EXPECT_FALSE(runtime->SwapBuffers(dc));
    runtime->SetRedirectionSurface(window, share);
    EXPECT_TRUE(runtime->SwapBuffers(dc));
    // One open in all: none of the failed attempts got as far as the back end's open callback.
    EXPECT_EQ(back_end.opens.size(), 1u);
    EXPECT_EQ(back_end.copies.size(), 1u);
    EXPECT_EQ(drawable->redirection_share, share);
}

TEST_F(GlPresentTest, ANullSharedHandleFullScreenSetsTheModeOnceThenFlips) {
    // No redirection surface is set in this test, so the shared handle is null and the swap has to
    // go through the kernel's present.
    drawable->full_screen = 1;
    drawable->display_mode_pending = 1;
    const std::vector<std::string> road = {"D3DKMTSetVidPnSourceOwner", "D3DKMTSetDisplayMode", "D3DKMTPresent"};
    ASSERT_TRUE(runtime->SwapBuffers(dc));
    EXPECT_EQ(Thunks(road), (std::vector<std::string>{"D3DKMTSetVidPnSourceOwner", "D3DKMTSetDisplayMode",
                                                      "D3DKMTSetDisplayMode", "D3DKMTPresent"}));
    std::vector<D3DKMT_SETDISPLAYMODE> modes;
    for (const Win32KmtCall& c : Win32KmtCalls()) {
        if (c.name != "D3DKMTSetDisplayMode") continue;
        D3DKMT_SETDISPLAYMODE m;
        // The recorded arguments are raw bytes, so they are copied into a properly typed and
        // aligned struct before being read.
        std::memcpy(&m, c.args.data(), sizeof m);
        modes.push_back(m);
    }
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0].hPrimaryAllocation, buffer_allocation[1]);  // buffer 2 first
    EXPECT_EQ(modes[1].hPrimaryAllocation, buffer_allocation[0]);
    for (const D3DKMT_SETDISPLAYMODE& m : modes) {
        EXPECT_EQ(m.hDevice, __glAdapterRecord()->device_handle);
        EXPECT_EQ(m.ScanLineOrdering, 1u);
        EXPECT_EQ(m.DisplayOrientation, 1u);
    }
    D3DKMT_PRESENT p{};
    ASSERT_TRUE(Win32KmtLastArgs("D3DKMTPresent", &p));
    EXPECT_EQ(p.Flags, D3DKMT_PRESENT_FLIP);
    EXPECT_EQ(p.hContext, rc->kernel_context);
    EXPECT_EQ(p.hWindow, window);
    EXPECT_EQ(p.hSource, buffer_allocation[1]);  // the buffer the context draws into
    // A flip carries no rectangles, unlike the windowed blit, which carries exactly one.
    EXPECT_EQ(p.SubRectCnt, 0u);
    EXPECT_EQ(Win32KmtExclusiveOwner(), __glAdapterRecord()->device_handle);
    EXPECT_EQ(drawable->display_mode_pending, 0u);
    EXPECT_EQ(back_end.after_full_screen, 1u);
    EXPECT_TRUE(back_end.opens.empty());

    Win32KmtClearCalls();
    ASSERT_TRUE(runtime->SwapBuffers(dc));
    EXPECT_EQ(Thunks(road), (std::vector<std::string>{"D3DKMTPresent"}));
    // The callback follows each full-screen present, not just the one that set the mode.
    EXPECT_EQ(back_end.after_full_screen, 2u);
}

TEST_F(GlPresentTest, AFailedModeSetStaysPending) {
    drawable->full_screen = 1;
    drawable->display_mode_pending = 1;
    plat::FaultArm("win32.D3DKMTSetDisplayMode", 1, STATUS_NO_MEMORY);
    EXPECT_TRUE(runtime->SwapBuffers(dc));  // the flip still goes out
    plat::FaultDisarm("win32.D3DKMTSetDisplayMode");
    EXPECT_EQ(drawable->display_mode_pending, 1u);
    EXPECT_EQ(Win32KmtCallCount("D3DKMTSetDisplayMode"), 1u);  // the sequence stopped at buffer 2
    Win32KmtClearCalls();
    EXPECT_TRUE(runtime->SwapBuffers(dc));
    // The retry begins again at buffer 2 and does both, hence two calls rather than the one that
    // was left.
    EXPECT_EQ(Win32KmtCallCount("D3DKMTSetDisplayMode"), 2u);
    EXPECT_EQ(drawable->display_mode_pending, 0u);
}

TEST_F(GlPresentTest, AWindowedPresentBlitsOneRectangle) {
    ASSERT_TRUE(runtime->SwapBuffers(dc));
    D3DKMT_PRESENT p{};
    ASSERT_TRUE(Win32KmtLastArgs("D3DKMTPresent", &p));
    EXPECT_EQ(p.Flags, D3DKMT_PRESENT_BLT);
    EXPECT_EQ(p.SubRectCnt, 1u);
    EXPECT_EQ(p.hSource, buffer_allocation[1]);
    const std::vector<D3DKMT_RECT> rects = Win32KmtLastPresentRects();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].left, 0);
    EXPECT_EQ(rects[0].top, 0);
    EXPECT_EQ(rects[0].right, kWidth);
    EXPECT_EQ(rects[0].bottom, kHeight);
    EXPECT_EQ(Win32KmtCallCount("D3DKMTSetDisplayMode"), 0u);
    EXPECT_EQ(back_end.after_full_screen, 0u);
    // The kernel's refusal is the swap's answer.
    plat::FaultArm("win32.D3DKMTPresent", 1, STATUS_NO_MEMORY);
    EXPECT_FALSE(runtime->SwapBuffers(dc));
    plat::FaultDisarm("win32.D3DKMTPresent");
}

TEST_F(GlPresentTest, OnlyAProcessContextIsFollowed) {
    // A block naming no context of the process (a stale or forged
    // pointer) presents nothing.
    WglRenderContext forged = *rc;
    gl32::IcdPresentBuffers block{};
    block.private_data = &forged;
    SetLastError(0);
    EXPECT_FALSE(runtime->exports().DrvPresentBuffers(dc, &block));
    EXPECT_EQ(GetLastError(), 0xC0070006u);
    EXPECT_FALSE(runtime->exports().DrvPresentBuffers(dc, nullptr));
    block.private_data = rc;
    EXPECT_TRUE(runtime->exports().DrvPresentBuffers(dc, &block));
    // One present in total proves that neither refused call reached the kernel.
    EXPECT_EQ(Win32KmtCallCount("D3DKMTPresent"), 1u);
}

TEST_F(GlPresentTest, ASwapNeedsADrawableWithAColourBuffer) {
    // This window never got a pixel format or a context, so there is no drawable behind it.
    HDC other = GetDC(Win32CreateWindow(0, 8, 8));
    EXPECT_FALSE(runtime->SwapBuffers(other));
    drawable->buffers = {};
    EXPECT_FALSE(runtime->SwapBuffers(dc));
    EXPECT_EQ(runtime->CallbackCalls(4), 0u);
    EXPECT_EQ(back_end.after_swaps, 0u);
    // A third buffer alone is no colour buffer to present.
    drawable->buffers.buffer[2] = &buffers[0];
    EXPECT_FALSE(runtime->SwapBuffers(dc));
    // Any plane mask swaps the main plane and answers TRUE.
    drawable->buffers.buffer[0] = &buffers[0];
    for (UINT planes : {0u, 1u, 0x80000000u}) EXPECT_TRUE(runtime->SwapLayerBuffers(dc, planes)) << planes;
    // The three refused swaps left this count at 0, so it rises only for swaps that pass the
    // buffer check.
    EXPECT_EQ(runtime->CallbackCalls(4), 3u);
    drawable->buffers = {};
    // With no buffers at all, SwapBuffers answers FALSE but the layer variant still answers TRUE.
    EXPECT_TRUE(runtime->SwapLayerBuffers(dc, 1));
}

TEST_F(GlPresentTest, TheSwapIntervalIsTheBackEndsThroughMethodEight) {
    using SetFn = BOOL(GL32_APIENTRY*)(int);
    using GetFn = int(GL32_APIENTRY*)();
    auto set = reinterpret_cast<SetFn>(const_cast<void*>(runtime->GetProcAddress("wglSwapIntervalEXT")));
    auto get = reinterpret_cast<GetFn>(const_cast<void*>(runtime->GetProcAddress("wglGetSwapIntervalEXT")));
    ASSERT_NE(set, nullptr);
    ASSERT_NE(get, nullptr);
    recording.SetAnswer(kHookSwapInterval, 0x101);
    recording.ClearCalls();
    EXPECT_EQ(set(2), 1);
    recording.SetAnswer(kHookSwapInterval, 0x302);
    // 0x302 gives 2, which is also the interval set above, so the value alone does not show where
    // it came from; the second recorded hook call does.
    EXPECT_EQ(get(), 2);  // the low byte
    const std::vector<GlHookCall> calls = recording.CallsOf(kHookSwapInterval);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].a, 1u);  // set
    EXPECT_EQ(calls[0].b, 2u);
    EXPECT_EQ(calls[1].a, 0u);  // read
    EXPECT_EQ(calls[1].b, 0u);
    recording.SetAnswer(kHookSwapInterval, 0);
    EXPECT_EQ(set(1), 0);  // the back end refused
    SetLastError(0);
    EXPECT_EQ(set(-1), 0);
    // The hook still answers 0 here, so the return value would look like the refusal above. The
    // last error shows that the negative interval itself was rejected.
    EXPECT_EQ(GetLastError(), 0xC007000Du);
    // Without a context of its own the thread gets the last error 6.
    ASSERT_TRUE(runtime->MakeCurrent(dc, 0));
    recording.ClearCalls();
    for (int k = 0; k < 2; ++k) {
        // Cleared on each pass, so the error left by the setter cannot stand in for one the getter
        // failed to set.
        SetLastError(0);
        EXPECT_EQ(k ? get() : set(1), 0);
        EXPECT_EQ(GetLastError(), 0xC0070006u);
    }
    EXPECT_TRUE(recording.CallsOf(kHookSwapInterval).empty());
}

TEST_F(GlPresentTest, TheBufferAllocationOfEachBuffer) {
    SurfaceObject third{};
    SetSurfaceParam(&third, kSurfParamAllocation, 0x333);
    WglBufferSet set{{&buffers[0], nullptr, &third}};
    const struct {
        bool context;
        uint32_t which;
        // Selector 0 means the context's current colour buffer, which is not even in `set`; 1 to 3
        // mean entry selector - 1. The empty entry, the selector past the end and the missing
        // context all give 0.
        uint32_t expected;
    } cases[] = {{true, 0, buffer_allocation[1]}, {true, 1, buffer_allocation[0]}, {true, 2, 0},
                 {true, 3, 0x333},                {true, 4, 0},                    {false, 1, 0}};
    for (const auto& c : cases) {
        // Prefilled with a value no case expects, so a 0 shows that the function wrote its output
        // rather than left it alone.
        uint32_t out = 0xDEAD;
        __glHwGetBufferAllocation(c.context ? rc->gl : nullptr, &set, c.which, &out);
        EXPECT_EQ(out, c.expected) << c.which << " " << c.context;
    }
    rc->gl->be.color_buffer = nullptr;
    uint32_t out = 0xDEAD;
    __glHwGetBufferAllocation(rc->gl, &set, 0, &out);
    EXPECT_EQ(out, 0u);
}

}  // namespace
}  // namespace nivra_test
