/*
 * Creates, attaches, releases and destroys rendering contexts, and answers the runtime's other
 * context calls. A WglRenderContext ties a GL context to its handle, its own DC and the drawables
 * it renders to; the records form a doubly linked process list that the process lock guards.
 * IcdSetContext gathers the pixel formats and hands over to wglDrvCliSetContext, which links
 * record and drawables before asking the GL context to become current. Release runs the other way:
 * lose_current first, then Detach. A record must be detached before its GL context is destroyed,
 * and is freed only after it has left the list.
 */
#include "OpenGLCore/icd/icd_context.h"

#include <cstring>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/icd/icd_pbuffer.h"
#include "OpenGLCore/icd/icd_wgl.h"

namespace {

constexpr DWORD kErrInvalidHandle = 6, kErrNoMemory = 8, kErrInvalidParameter = 87, kErrAccessDenied = 5;
constexpr DWORD kErrInvalidPixelFormat = 2000, kErrGeneral = 0xC0000000u;
// Exclusive bound for the copy mask, which leaves bits 0 to 19: 0xFFFFF passes and 0x100000 is
// refused.
constexpr uint32_t kCopyMaskLimit = 0x100000;
constexpr int kRuntimeCallbacks = 5;

WglRenderContext* g_head = nullptr;   // process list after the static head
uint32_t g_next_handle = 1;
void* g_callbacks[kRuntimeCallbacks] = {};

// Walks the list without locking, so the caller must hold the process lock.
WglRenderContext* Find(ULONG_PTR handle) {
    for (WglRenderContext* rc = g_head; rc; rc = rc->next)
        if (rc->handle == handle) return rc;
    return nullptr;
}

// handle 0 names the null context's static record.
WglRenderContext* Lookup(ULONG_PTR handle) {
    if (handle == 0) return __wglNullContext() ? __wglNullContext()->os.rc : nullptr;
    // The lock has to be re-entrant: IcdSetContext already holds it when wglDrvCliSetContext comes
    // through here. It covers the search alone, not later use of the returned record.
    __wglEnterLock();
    WglRenderContext* rc = Find(handle);
    __wglLeaveLock();
    return rc;
}

void ReleaseOwnDc(WglRenderContext* rc) {
    if (!rc->own_dc) return;
    // The two kinds of DC were obtained differently: CreateCompatibleDC must be paired with
    // DeleteDC, GetDC with ReleaseDC on the same window.
    if (rc->own_dc_type == OBJ_MEMDC)
        DeleteDC(rc->own_dc);
    else
        ReleaseDC(WindowFromDC(rc->own_dc), rc->own_dc);
    rc->own_dc = nullptr;
}

void UnlinkFromList(WglRenderContext** head, WglRenderContext* rc, bool read_list) {
    // p points at the link that leads to a record, so removing the first one needs no special
    // case. A record that is not found leaves the list as it was.
    for (WglRenderContext** p = head; *p; p = read_list ? &(*p)->next_in_read : &(*p)->next_in_draw) {
        if (*p == rc) {
            *p = read_list ? rc->next_in_read : rc->next_in_draw;
            return;
        }
    }
}

void UnlinkFromDrawables(WglRenderContext* rc) {
    if (rc->draw) {
        // The wait can fail; the unlink goes ahead regardless, and the mutex is released only if
        // it was really obtained.
        const BOOL held = __wglWaitDrawableMutex(rc->draw->mutex);
        UnlinkFromList(&rc->draw->contexts, rc, false);
        if (held) __wglReleaseDrawableMutex(rc->draw->mutex);
    }
    if (rc->read && rc->read != rc->draw) {
        const BOOL held = __wglWaitDrawableMutex(rc->read->mutex);
        UnlinkFromList(&rc->read->contexts, rc, true);
        if (held) __wglReleaseDrawableMutex(rc->read->mutex);
    }
    rc->next_in_draw = rc->next_in_read = nullptr;
}

// Undoes a current rendering context's attachment (lock held).
void Detach(WglRenderContext* rc) {
    // Unlinking comes first because it finds the lists through rc->draw and rc->read, which are
    // cleared below.
    UnlinkFromDrawables(rc);
    if (rc->draw) {
        // Remembered so that the next make-current can tell whether the context returns to the
        // same DC and kind, and skip the change notification if so.
        rc->last_dc = rc->draw->dc;
        rc->last_kind = rc->draw->kind;
    }
    WglDrawable* draw = rc->draw;
    WglDrawable* read = rc->read;
    rc->draw = rc->read = nullptr;
    __wglReleaseDrawableUse(draw);
    __wglReleaseDrawableUse(read);
    rc->current = 0;
    rc->owner = kWglNotCurrent;
    rc->window = nullptr;
}


struct DcInfo {
    DWORD type = 0;
    HWND window = nullptr;
    HBITMAP bitmap = nullptr;
};
// Yields a window for a display DC or the selected bitmap for a memory DC, and rejects other
// object types. The window can still be null, so callers check it as well.
bool Classify(HDC dc, DcInfo* info) {
    info->type = GetObjectType(dc);
    if (info->type == OBJ_DC) info->window = WindowFromDC(dc);
    else if (info->type == OBJ_MEMDC) info->bitmap = GetCurrentObject(dc, OBJ_BITMAP);
    else return false;
    return true;
}

}  // namespace

bool __wglDescribeInto(HDC dc, int format, WglPixelFormatRecord* rec) {
    // Cleared first so that no stale bytes remain when the format cannot be described; the index
    // is stored even then.
    std::memset(rec, 0, sizeof *rec);
    rec->format = format;
    return __wglDescribePixelFormat(dc, format, sizeof(PIXELFORMATDESCRIPTOR), &rec->pfd) != 0;
}

WglRenderContext* __wglFindContext(ULONG_PTR handle) { return handle ? Lookup(handle) : nullptr; }

BOOL IcdValidateVersion(ULONG version) { return version == 2 ? TRUE : FALSE; }

void IcdSetCallbackProcs(int count, void* const* callbacks) {
    // Clamps the count to 0..5, and a null array counts as 0. With count 3, entries 0 to 2 are
    // stored and 3 and 4 become null; with count 7, five are stored.
    int n = count < 0 || !callbacks ? 0 : (count < kRuntimeCallbacks ? count : kRuntimeCallbacks);
    for (int i = 0; i < kRuntimeCallbacks; ++i) g_callbacks[i] = i < n ? callbacks[i] : nullptr;
}

WglPresentCallback __wglPresentCallback() { return reinterpret_cast<WglPresentCallback>(g_callbacks[4]); }

ULONG_PTR IcdCreateContext(HDC dc) { return IcdCreateLayerContext(dc, 0); }

ULONG_PTR IcdCreateLayerContext(HDC dc, int plane) {
    if (!__wglLoaded() || !__wglEnsureThread()) return 0;
    int format = GetPixelFormat(dc);
    if (format == 0) {
        __wglSetLastError("wglCreateLayerContext", kErrInvalidPixelFormat);
        return 0;
    }
    // The driver describes no layer planes: a plane other than the main
    // one has nothing to take its fields from.
    if (plane != 0) {
        __wglSetLastError("wglCreateLayerContext", kErrInvalidPixelFormat);
        return 0;
    }
    // Fields such as saved_state and last_kind are not set here but are read later, so the record
    // has to start out zeroed.
    auto* rc = static_cast<WglRenderContext*>(__wglHeapAlloc(sizeof(WglRenderContext)));
    if (!rc) {
        __wglSetLastError("wglCreateLayerContext", kErrNoMemory);
        return 0;
    }
    if (!__wglDescribeInto(dc, format, &rc->format_record)) {
        __wglHeapFree(rc);
        __wglSetLastError("wglCreateLayerContext", kErrInvalidPixelFormat);
        return 0;
    }
    rc->format_record.pfd.iLayerType = 0;
    __wglEnterLock();
    rc->current = 0;
    rc->owner = kWglNotCurrent;
    rc->pixel_format = format;
    // Numbering starts at 1 because 0 stands for the null context. A number is used up even if
    // creation fails below: if the first attempt fails here, the next context gets 2.
    rc->handle = g_next_handle++;
    rc->own_dc_type = GetObjectType(dc);
    // The context holds a DC of its own, so it does not depend on how long the caller keeps dc.
    if (rc->own_dc_type == OBJ_DC)
        rc->own_dc = GetDC(WindowFromDC(dc));
    else if (rc->own_dc_type == OBJ_MEMDC)
        rc->own_dc = CreateCompatibleDC(dc);
    if (!rc->own_dc) {
        __wglLeaveLock();
        __wglHeapFree(rc);
        __wglSetLastError("wglCreateContext", kErrGeneral);
        return 0;
    }
    __wglConfigFromDescriptor(rc->format_record.pfd, format, &rc->config);
    GlOsServices* os = __wglServices();
    os->adapter = __glAdapterRecord();
    os->adapter_index = 0;
    // os->rc names the new record only while __glCreateContext runs. __wglReleaseCurrent later
    // goes from a GL context back to its record through the context's own os.rc.
    os->rc = rc;
    rc->gl = __glCreateContext(os, &rc->config);
    os->rc = nullptr;
    if (rc->gl) rc->wgl_extensions = __wglBuildExtensionString();
    if (!rc->gl || !rc->wgl_extensions) {
        // The record is not in the list yet, so undoing takes only the GL context, if there is
        // one, the DC and the memory.
        if (rc->gl) rc->gl->methods.destroy(rc->gl);
        ReleaseOwnDc(rc);
        __wglLeaveLock();
        __wglHeapFree(rc);
        __wglSetLastError("wglCreateContext", kErrGeneral);
        return 0;
    }
    // Linked last, so a search by handle can never return a half-built record.
    rc->prev = nullptr;
    rc->next = g_head;
    if (g_head) g_head->prev = rc;
    g_head = rc;
    __wglLeaveLock();
    return rc->handle;
}

// Checks everything it can before touching the drawables, then links the record, calls
// make_current, and marks the record current only after that succeeds. IcdSetContext calls it with
// the process lock held.
BOOL wglDrvCliSetContext(HDC draw_dc, HDC read_dc, ULONG_PTR handle, WglFormats formats) {
    const char* const kName = "wglDrvCliSetContext";
    WglRenderContext* rc = Lookup(handle);
    DcInfo draw_info, read_info;
    if (!Classify(draw_dc, &draw_info)) return FALSE;
    if (read_dc && !Classify(read_dc, &read_info)) return FALSE;
    // Handle 0 needs only a usable DC here; the caller does the release and installs the null
    // context.
    if (handle == 0) return TRUE;
    if (!rc || (!draw_info.window && !draw_info.bitmap) || (read_dc && !read_info.window && !read_info.bitmap)) {
        __wglSetLastError(kName, kErrInvalidHandle);
        return FALSE;
    }
    DWORD me = GetCurrentThreadId();
    // A context can be current on one thread at a time; making it current again on its own thread
    // is allowed.
    if (rc->current && rc->owner != me) {
        __wglSetLastError(kName, kErrInvalidParameter);
        return FALSE;
    }
    GlThreadRecord* record = __wglThreadRecord();
    // Another context current on this thread is released first.
    GlContext* mine = __glGetCurrentContext();
    if (mine && mine != __wglNullContext() && mine != rc->gl && record && !__wglReleaseCurrent(record)) return FALSE;
    if (rc->current) Detach(rc);  // current here on another drawable: attach again

    WglDrawable* draw = __wglFindOrCreateDrawable(draw_dc, draw_info.window, draw_info.bitmap, rc->config,
                                                  __wglFindPbufferByDC(draw_dc) ? 1 : 0);
    if (!draw) {
        __wglSetLastError(kName, kErrInvalidHandle);
        return FALSE;
    }
    // A drawable without a format takes the DC's at its first attach. Later contexts must match
    // it, unless their GL context reports that it can render to the drawable anyway.
    if (draw->pixel_format == 0) draw->pixel_format = formats.draw_format;
    if (draw->pixel_format != rc->pixel_format) {
        uint32_t answer = 0;
        rc->gl->methods.query_drawable_support(rc->gl, &answer);
        if (!(answer & kGlDrawableCanRender)) {
            __wglSetLastError(kName, kErrInvalidPixelFormat);
            return FALSE;
        }
    }
    rc->draw = draw;
    // A null read drawable means that reads use the draw drawable, as the set_drawable call below
    // shows.
    rc->read = nullptr;
    ++draw->uses;
    if (read_dc) {
        WglDrawable* read = __wglFindOrCreateDrawable(read_dc, read_info.window, read_info.bitmap, rc->config,
                                                      __wglFindPbufferByDC(read_dc) ? 1 : 0);
        bool bad_format = false;
        if (read) {
            if (read->pixel_format == 0) read->pixel_format = formats.read_format;
            // A differing format index alone is tolerated for reading; it is refused only when the
            // pixel type differs too.
            bad_format = read->pixel_format != rc->pixel_format &&
                         formats.read.pfd.iPixelType != rc->format_record.pfd.iPixelType;
        }
        if (!read || bad_format) {
            // The draw use was already counted, so it is given back before failing.
            rc->draw = nullptr;
            __wglReleaseDrawableUse(draw);
            __wglSetLastError(kName, read ? kErrInvalidPixelFormat : kErrInvalidHandle);
            return FALSE;
        }
        rc->read = read;
        ++read->uses;
    }
    const BOOL held = __wglWaitDrawableMutex(draw->mutex);
    rc->next_in_draw = draw->contexts;
    draw->contexts = rc;
    if (held) __wglReleaseDrawableMutex(draw->mutex);
    if (rc->read) {
        const BOOL held = __wglWaitDrawableMutex(rc->read->mutex);
        rc->next_in_read = rc->read->contexts;
        rc->read->contexts = rc;
        if (held) __wglReleaseDrawableMutex(rc->read->mutex);
    }
    __wglFollowWindow(draw);
    if (rc->read) __wglFollowWindow(rc->read);
    GlContext* gl = rc->gl;
    gl->methods.set_drawable(gl, &draw->config, rc->read ? &rc->read->config : &draw->config);
    if (draw->kind != rc->last_kind || draw_dc != rc->last_dc) gl->methods.notify_drawable(gl, kNotifyDrawableChanged);
    __wglDisplayModeChanged(nullptr);
    gl->methods.notify_drawable(gl, kNotifyRevalidate);
    if (rc->read) gl->methods.notify_drawable(gl, kNotifyRevalidate);
    rc->window = draw->window;

    GlAdapterRecord* adapter = __glAdapterRecord();
    // A negative slot means none claimed yet. The thread claims one once and keeps it for later
    // make-currents.
    if (record && record->backend_slot < 0 && adapter->claim_thread_slot)
        record->backend_slot = adapter->claim_thread_slot(me);
    if (!gl->methods.make_current(gl, record ? record->backend_slot : -1, &rc->saved_state)) {
        rc->window = nullptr;
        UnlinkFromDrawables(rc);
        rc->draw = rc->read = nullptr;
        __wglReleaseDrawableUse(draw);
        if (read_dc) __wglReleaseDrawableUse(rc->read);
        return FALSE;
    }
    draw->exclusive_owner = 0;
    __glSetCurrentContext(gl);
    rc->current = 1;
    rc->owner = me;
    // Messages for a window go to the thread that created it, so a window of another thread needs
    // a hook there. A failed hook is recorded as an error but does not fail the make-current.
    // last_window spares repeating this for the same window.
    if (record && draw->window != record->last_window) {
        DWORD window_thread = GetWindowThreadProcessId(draw->window, nullptr);
        if (draw->window && window_thread != me && draw->kind != 1) {
            if (draw->hook) UnhookWindowsHookEx(draw->hook);
            draw->hook = __wglHookWindowThread(window_thread);
            if (!draw->hook) __wglSetLastError("attachMessageHook", 1114);
            draw->window_thread = window_thread;
        }
        record->last_window = draw->window;
    }
    return TRUE;
}

const GlDispatchTable* IcdSetContext(HDC dc, ULONG_PTR handle, WglSetProcTableFn callback) {
    if (!__wglLoaded() || !__wglEnsureThread()) return nullptr;
    WglRenderContext* rc = Lookup(handle);
    WglFormats formats{};
    formats.draw_format = GetPixelFormat(dc);
    __wglDescribeInto(dc, formats.draw_format, &formats.draw);
    formats.read_format = 1;
    __wglDescribeInto(dc, 1, &formats.read);
    if (rc && handle) __wglDescribeInto(dc, rc->pixel_format, &formats.own);
    __wglEnterLock();
    // Nothing needs redoing if this context is already current on this thread, on this DC and
    // without a separate read drawable; the table is returned directly.
    bool same = rc && handle && rc->current && rc->owner == GetCurrentThreadId() && rc->draw && rc->draw->dc == dc &&
                !rc->read && rc->gl == __glGetCurrentContext();
    if (!same) {
        if (handle == 0) {
            GlThreadRecord* record = __wglThreadRecord();
            GlContext* mine = __glGetCurrentContext();
            if (mine && mine != __wglNullContext() && record && !__wglReleaseCurrent(record)) {
                __wglLeaveLock();
                return nullptr;
            }
        }
        // Counted before the attempt and taken back if it fails. __wglReleaseCurrent lowers the
        // same counter and stops at zero.
        ++__glMakeCurrentCount;
        if (!wglDrvCliSetContext(dc, nullptr, handle, formats)) {
            --__glMakeCurrentCount;
            __wglLeaveLock();
            return nullptr;
        }
        if (rc) rc->set_proc_table = callback;
        if (handle == 0) {
            __glSetCurrentContext(__wglNullContext());
            __glInstallNullDispatch();
        }
    }
    __wglLeaveLock();
    return __glGetProcTable();
}

BOOL __wglReleaseCurrent(GlThreadRecord* record) {
    GlContext* ctx = __glGetCurrentContext();
    // Having nothing to release counts as success, so callers need not check first.
    if (!ctx || ctx == __wglNullContext() || !ctx->os.rc) return TRUE;
    WglRenderContext* rc = ctx->os.rc;
    // If the GL context refuses, the record stays attached and current.
    if (!ctx->methods.lose_current(ctx, &rc->saved_state)) return FALSE;
    Detach(rc);
    __glSetCurrentContext(__wglNullContext());
    if (__glMakeCurrentCount > 0) --__glMakeCurrentCount;
    return TRUE;
}

BOOL IcdReleaseContext(ULONG_PTR) {
    __wglEnterLock();
    BOOL ok = __wglReleaseCurrent(__wglThreadRecord());
    __wglLeaveLock();
    return ok;
}

namespace {
// Destroys a released record's GL context and frees it (lock held).
BOOL DestroyRecord(WglRenderContext* rc) {
    if (rc->current) {
        // No state block is passed, since the context is about to go away.
        rc->gl->methods.lose_current(rc->gl, nullptr);
        Detach(rc);
    }
    // On failure the record stays in the list with its GL context, and the caller must not free
    // it.
    if (!rc->gl->methods.destroy(rc->gl)) {
        __wglSetLastError("wglDeleteContext", kErrGeneral);
        return FALSE;
    }
    rc->gl = nullptr;
    __wglHeapFree(rc->wgl_extensions);
    rc->wgl_extensions = nullptr;
    __wglHeapFree(rc->saved_state);
    rc->saved_state = nullptr;
    ReleaseOwnDc(rc);
    if (rc->prev) rc->prev->next = rc->next;
    else g_head = rc->next;
    if (rc->next) rc->next->prev = rc->prev;
    return TRUE;
}
}  // namespace

BOOL IcdDeleteContext(ULONG_PTR handle) {
    if (!__wglLoaded()) return FALSE;
    WglRenderContext* rc = handle ? Lookup(handle) : nullptr;
    if (!rc) {
        __wglSetLastError("wglDeleteContext", kErrInvalidHandle);
        return FALSE;
    }
    if (rc->current) {
        // A context current on another thread is refused without setting an error here.
        if (rc->owner != GetCurrentThreadId()) return FALSE;
        if (!IcdReleaseContext(handle)) return FALSE;
    }
    __wglEnterLock();
    BOOL ok = DestroyRecord(rc);
    __wglLeaveLock();
    // DestroyRecord has already unlinked the record, so it can be freed outside the lock.
    if (ok) __wglHeapFree(rc);
    return ok;
}

BOOL __wglDeleteAllContexts() {
    __wglEnterLock();
    // DestroyRecord moves g_head on, so each pass takes the new first record. A failure has to end
    // the loop, because the same record would stay at the head.
    while (WglRenderContext* rc = g_head) {
        if (rc->current && rc->gl == __glGetCurrentContext()) __glSetCurrentContext(__wglNullContext());
        if (!DestroyRecord(rc)) {
            __wglLeaveLock();
            return FALSE;
        }
        __wglHeapFree(rc);
    }
    __wglLeaveLock();
    return TRUE;
}

BOOL IcdShareLists(ULONG_PTR first, ULONG_PTR second) {
    WglRenderContext* a = first ? Lookup(first) : nullptr;
    WglRenderContext* b = second ? Lookup(second) : nullptr;
    if (!a || !b) {
        __wglSetLastError("DrvShareLists", kErrInvalidHandle);
        return FALSE;
    }
    __wglEnterLock();
    // The function comes from the first context's methods, but the second context is the first
    // argument: it is the one that joins the other's lists.
    BOOL ok = a->gl->methods.share_lists(b->gl, a->gl);
    __wglLeaveLock();
    if (!ok) __wglSetLastError("DrvShareLists", kErrInvalidParameter);
    return ok;
}

BOOL IcdCopyContext(ULONG_PTR source, ULONG_PTR destination, UINT mask) {
    WglRenderContext* src = source ? Lookup(source) : nullptr;
    WglRenderContext* dst = destination ? Lookup(destination) : nullptr;
    if (!src || !dst || !src->gl) {
        __wglSetLastError("wglCopyContext", kErrInvalidHandle);
        return FALSE;
    }
    if (mask >= kCopyMaskLimit) {
        __wglSetLastError("wglCopyContext", kErrInvalidParameter);
        return FALSE;
    }
    // The destination must not be current on the calling thread.
    if (dst->gl == __glGetCurrentContext()) {
        __wglSetLastError("wglCopyContext", kErrAccessDenied);
        return FALSE;
    }
    __wglEnterLock();
    BOOL ok = dst->gl && dst->gl->methods.copy_context ? dst->gl->methods.copy_context(dst->gl, src->gl, mask) : FALSE;
    __wglLeaveLock();
    return ok;
}

const void* IcdGetProcAddress(const char* name) {
    if (!__wglLoaded() || __glGetCurrentContext() == __wglNullContext() || !__glGetCurrentContext()) {
        __wglSetLastError("wglGetProcAddress", kErrInvalidHandle);
        return nullptr;
    }
    // GL names are searched before WGL names, so a name in both tables would resolve to the GL
    // entry.
    if (const void* p = __glLookupProcName(__glProcNameTable(), kGlProcNameEnd, name)) return p;
    return __glLookupProcName(__wglProcNameTable(), kWglProcNameEnd, name);
}

BOOL IcdSetPixelFormat(HDC, LONG) { return TRUE; }

BOOL IcdDescribeLayerPlane(HDC, int format, int plane, UINT, void*) {
    if (format != 0 && plane != 0) return TRUE;
    __wglSetLastError("wglDescribeLayerPlane", kErrInvalidPixelFormat);
    return FALSE;
}

int IcdGetLayerPaletteEntries(HDC dc, int plane, int, int, void*) {
    if (plane == 0) {
        __wglSetLastError("wglDescribeLayerPlane", kErrInvalidPixelFormat);
        return FALSE;
    }
    return GetObjectType(dc) == OBJ_DC ? TRUE : FALSE;
}

int IcdSetLayerPaletteEntries(HDC, int plane, int, int, const void*) {
    // The call fails for every plane, but an error is recorded only for plane 0.
    if (plane == 0) __wglSetLastError("wglDescribeLayerPlane", kErrInvalidPixelFormat);
    return FALSE;
}

BOOL IcdRealizeLayerPalette(HDC dc, int plane, BOOL) {
    if (plane == 0) {
        __wglSetLastError("wglRealizeLayerPalette", kErrInvalidPixelFormat);
        return FALSE;
    }
    return GetObjectType(dc) == OBJ_DC ? TRUE : FALSE;
}

// Returned without taking the lock, so the list must not change while a caller walks it.
WglRenderContext* __wglContextList() { return g_head; }
size_t __wglContextCount() {
    size_t n = 0;
    for (WglRenderContext* rc = g_head; rc; rc = rc->next) ++n;
    return n;
}
// While records remain the counter is left alone, since restarting could give a new context the
// handle of a live one.
void __wglResetContextHandles() {
    // A new attach numbers again from 1 (the list is empty by then).
    if (!g_head) g_next_handle = 1;
}
