#include "OpenGLCore/icd/icd_present.h"

#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/icd/icd_context.h"
#include "OpenGLCore/icd/icd_drawable.h"
#include "OpenGLCore/icd/icd_kernel.h"
#include "OpenGLCore/icd/icd_process.h"
#include "platform/base/status.h"
#include "platform/opengl32/icd_table.h"
#include "platform/win32/d3dkmt.h"

namespace {

constexpr DWORD kErrInvalidHandle = 6;
constexpr uint32_t kPresentRequestVersion = 2;
constexpr ULONG kScanLineProgressive = 1, kOrientationIdentity = 1;
constexpr uint32_t kFrontBuffer = 1, kBackBuffer = 2;

// The drawable of a window (lock held).
WglDrawable* DrawableOfWindow(HWND window) {
    if (!window) return nullptr;
    for (WglDrawable* d = __wglDrawableList(); d; d = d->next)
        if (d->window == window) return d;
    return nullptr;
}

bool HasColourBuffer(const WglDrawable* d) {
    return d->buffers.buffer[kFrontBuffer - 1] || d->buffers.buffer[kBackBuffer - 1];
}

// The rendering context a present names, when it is one of the process's
// (lock held): the runtime hands back a pointer it was given, and only a
// live context is followed.
WglRenderContext* LiveContext(const void* named) {
    for (WglRenderContext* rc = __wglContextList(); rc; rc = rc->next)
        if (rc == named) return rc;
    return nullptr;
}

// The colour buffers the context's back end keeps for the drawable, taken
// afresh (lock held): a size change makes them anew.
void TakeColourBuffers(WglDrawable* d, GlContext* gl) {
    if (gl && d->callbacks.take_colour_buffers) d->callbacks.take_colour_buffers(gl, &d->buffers);
}

// The calling thread's rendering context when it draws to the window, else
// null.
WglRenderContext* CallingContextOn(HWND window) {
    GlContext* gl = window ? __glGetCurrentContext() : nullptr;
    WglRenderContext* rc = gl ? gl->os.rc : nullptr;
    __wglEnterLock();
    const bool on = rc && LiveContext(rc) && rc->gl == gl && rc->draw && rc->draw->window == window;
    __wglLeaveLock();
    return on ? rc : nullptr;
}

uint32_t BufferAllocation(GlContext* gl, WglDrawable* d, uint32_t which) {
    uint32_t handle = 0;
    if (d->callbacks.buffer_allocation) d->callbacks.buffer_allocation(gl, &d->buffers, which, &handle);
    return handle;
}

// The request of a rendering context on its draw drawable (lock held);
// false when it has none.
bool BuildRequest(WglRenderContext* rc, gl32::IcdPresentRequest* r, HDC* dc) {
    if (!rc || !rc->draw) return false;
    const GlAdapterRecord* a = __glAdapterRecord();
    *r = gl32::IcdPresentRequest{};
    r->version = kPresentRequestVersion;
    r->luid_low = a->luid_low;
    r->luid_high = a->luid_high;
    r->private_data = rc;
    r->right = rc->draw->config.width;
    r->bottom = rc->draw->config.height;
    *dc = rc->draw->dc;
    return true;
}

BOOL SendRequest(HDC dc, gl32::IcdPresentRequest* r) {
    WglPresentCallback present = __wglPresentCallback();
    return present ? present(dc, r) : FALSE;
}

// Takes the source and sets the display mode on buffer 2, then buffer 1;
// false at the first step that fails.
bool SetDisplayMode(WglRenderContext* rc, WglDrawable* d) {
    GlContext* gl = rc->gl;
    if (!gl->os.set_exclusive_owner(d, 1)) return false;
    for (uint32_t which : {kBackBuffer, kFrontBuffer}) {
        if (!d->buffers.buffer[which - 1]) continue;
        D3DKMT_SETDISPLAYMODE mode{};
        mode.hDevice = __glAdapterRecord()->device_handle;
        mode.hPrimaryAllocation = BufferAllocation(gl, d, which);
        mode.ScanLineOrdering = kScanLineProgressive;
        mode.DisplayOrientation = kOrientationIdentity;
        if (__wglCallThunk(kKmtSetDisplayMode, &mode) < 0) return false;
    }
    return true;
}

// A present into the runtime's redirection surface (lock held).
BOOL PresentRedirected(WglRenderContext* rc, WglDrawable* d, const gl32::IcdPresentBuffers& b) {
    const uint64_t luid = b.luid_low | static_cast<uint64_t>(b.luid_high) << 32;
    if (!d->redirection_surface || b.shared_handle != d->redirection_share || luid != d->redirection_luid) {
        // The key is kept only for a surface that opened, so a failed
        // open is tried again by the next present; nothing is copied into
        // a surface that is not the runtime's.
        if (__wglOpenRedirectionSurface(rc, __glAdapterRecord()->device_handle, b.shared_handle) != 0 ||
            !d->redirection_surface) {
            __wglLogLine("DrvPresentBuffers: the redirection surface did not open");
            return FALSE;
        }
        d->redirection_share = b.shared_handle;
        d->redirection_luid = luid;
    }
    d->present_history_token = b.token;
    d->present_redirected = 1;
    if (d->callbacks.copy_to_redirection_surface)
        d->callbacks.copy_to_redirection_surface(rc->gl, &d->buffers, d->redirection_surface, 0, 0);
    d->present_history_token = 0;
    d->present_redirected = 0;
    return TRUE;
}

}  // namespace

BOOL __wglRequestPresent(WglRenderContext* rc) {
    gl32::IcdPresentRequest r;
    HDC dc = nullptr;
    __wglEnterLock();
    const bool built = BuildRequest(rc, &r, &dc);
    __wglLeaveLock();
    return built ? SendRequest(dc, &r) : FALSE;
}

int __wglPresentLocked(GlContext* ctx) {
    WglRenderContext* rc = ctx ? ctx->os.rc : nullptr;
    if (!rc) return 0;
    __wglEnterLock();
    const BOOL ok = __wglRequestPresent(rc);
    __wglLeaveLock();
    return ok;
}

BOOL IcdSwapBuffers(HDC dc) {
    const HWND window = dc ? WindowFromDC(dc) : nullptr;
    // What the calling thread's context gathered for the window (immediate
    // vertices, a deferred list run) and its command buffer go out first:
    // the present is ordered behind them.
    WglRenderContext* own = CallingContextOn(window);
    if (own) {
        __glFlushPendingWork(own->gl);
        own->gl->hooks.slot[kHookFlush](own->gl, 0, 0, 0, 0);
    }
    gl32::IcdPresentRequest r;
    HDC present_dc = nullptr;
    __wglEnterLock();
    WglDrawable* d = DrawableOfWindow(window);
    // The calling thread's context presents its own buffers; another
    // thread's swap presents the first context's.
    WglRenderContext* presenter = own && LiveContext(own) && own->draw == d ? own : d ? d->contexts : nullptr;
    if (d && presenter) TakeColourBuffers(d, presenter->gl);
    if (!d || !HasColourBuffer(d)) {
        __wglLeaveLock();
        return FALSE;
    }
    for (WglRenderContext* rc = d->contexts; rc; rc = rc->next_in_draw)
        if (rc->gl) rc->gl->methods.notify_drawable(rc->gl, kNotifySwap);
    const bool built = BuildRequest(presenter, &r, &present_dc);
    __wglLeaveLock();
    // The runtime calls DrvPresentBuffers back from inside the callback.
    const BOOL answer = built ? SendRequest(present_dc, &r) : FALSE;
    __wglEnterLock();
    // The drawable may have gone meanwhile: it is looked up again.
    if ((d = DrawableOfWindow(window)) && d->callbacks.after_swap) d->callbacks.after_swap(&d->buffers);
    __wglLeaveLock();
    return answer;
}

BOOL IcdSwapLayerBuffers(HDC dc, UINT) {
    IcdSwapBuffers(dc);
    return TRUE;
}

BOOL IcdPresentBuffers(HDC, const void* block) {
    if (!block) return FALSE;
    const auto& b = *static_cast<const gl32::IcdPresentBuffers*>(block);
    // Held throughout: the context cannot be deleted while it presents.
    __wglEnterLock();
    WglRenderContext* rc = LiveContext(b.private_data);
    BOOL ok = FALSE;
    if (!rc || !rc->gl || !rc->draw) {
        __wglSetLastError("DrvPresentBuffers", kErrInvalidHandle);
    } else {
        TakeColourBuffers(rc->draw, rc->gl);
        ok = b.shared_handle == 0 || rc->draw->full_screen ? __wglPresentFullScreen(rc)
                                                           : PresentRedirected(rc, rc->draw, b);
    }
    __wglLeaveLock();
    return ok;
}

int32_t __wglOpenRedirectionSurface(WglRenderContext* rc, uint32_t device, uint32_t share) {
    if (!rc || !rc->draw) return E_FAIL;
    WglOpenedResource opened;
    const int32_t s = __wglOpenSharedResource(device, share, &opened);
    if (s < 0) return s;
    const D3DDDI_OPENALLOCATIONINFO& first = opened.open.pOpenAllocationInfo[0];
    WglDrawable* d = rc->draw;
    if (d->callbacks.open_redirection_surface)
        d->callbacks.open_redirection_surface(rc->gl, first.pPrivateDriverData, first.PrivateDriverDataSize,
                                              first.hAllocation, opened.open.hResource, &d->redirection_surface);
    return 0;
}

BOOL __wglPresentFullScreen(WglRenderContext* rc) {
    WglDrawable* d = rc ? rc->draw : nullptr;
    if (!d) return FALSE;
    if (!HasColourBuffer(d)) return TRUE;
    GlContext* gl = rc->gl;
    D3DKMT_PRESENT p{};
    p.hContext = rc->kernel_context;
    p.hWindow = d->window;
    p.hSource = BufferAllocation(gl, d, 0);
    D3DKMT_RECT rect{0, 0, d->config.width, d->config.height};
    if (d->full_screen) {
        // A mode set that failed stays pending for the next present.
        if (d->display_mode_pending && SetDisplayMode(rc, d)) d->display_mode_pending = 0;
        p.Flags = D3DKMT_PRESENT_FLIP;
        if (d->callbacks.after_full_screen_present) d->callbacks.after_full_screen_present(gl, &d->buffers);
    } else {
        p.Flags = D3DKMT_PRESENT_BLT;
        p.SubRectCnt = 1;
        p.pSrcSubRects = &rect;
    }
    return __wglCallThunk(kKmtPresent, &p) == 0 ? TRUE : FALSE;
}
