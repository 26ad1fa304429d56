/*
 * Sets up and tears down the driver's process-wide and per-thread state, and supplies the OS
 * services the GL core calls through a function table. __wglDllMain routes loader notifications:
 * process attach builds the heap, lock, TLS slot, gdi32 entries, null context and back end in that
 * order, and then attaches the calling thread. Each attached thread has a record, held in its TLS
 * slot and in a shared ring, that carries its back-end slot and message hook. One ProcessState and
 * one service table are shared by everything here. Contexts, drawables and thread records have to
 * go before the heap they were allocated from.
 */
#include "OpenGLCore/icd/icd_process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/icd/icd_context.h"
#include "OpenGLCore/icd/icd_drawable.h"
#include "OpenGLCore/icd/icd_host.h"
#include "OpenGLCore/icd/icd_kernel.h"
#include "OpenGLCore/icd/icd_modules.h"
#include "OpenGLCore/icd/icd_pbuffer.h"
#include "OpenGLCore/icd/icd_present.h"

namespace {

// Or'ed into each code passed to __wglSetLastError, so a caller of GetLastError sees 8 as
// 0xC0070008 and 1114 as 0xC007045A.
constexpr DWORD kLastErrorBase = 0xC0070000u;
constexpr size_t kLineBytes = 260;
const char* const kRegistryKey = "Software\\Generic\\OpenGL";
const char* const kLogFile = "OGLError.txt";
// A drawable's lock is never held across a wait on anything else; a wait
// this long means a thread died holding it.
constexpr DWORD kDrawableMutexWaitMs = 5000;

struct ProcessState {
    HINSTANCE instance = nullptr;
    HANDLE heap = nullptr;
    CRITICAL_SECTION lock{};
    // Counts initialisations of the critical section, not how deeply it is entered. While it is 0
    // the enter and leave calls do nothing, so code that takes the lock can also run before the
    // section exists or after it is deleted.
    int lock_count = 0;
    DWORD tls = TLS_OUT_OF_INDEXES;
    // Sentinel of a singly linked ring: it is no thread's record and is never freed. Its next must
    // point to itself before the first link or unlink, because the walk ends on reaching the head
    // and not on null.
    GlThreadRecord list_head{};   // the list is empty when its head points to itself
    DWORD log_switch = 0;
    HANDLE log = INVALID_HANDLE_VALUE;
    WglGdiEntries gdi{};
    GlContext* null_context = nullptr;
    // Stands in as the rendering context of the null context, so code that follows os.rc finds a
    // record there too. It lives inside this struct and is not a heap block.
    WglRenderContext null_record{};
    bool loaded = false;
};

ProcessState g;

// ---- services of the table ----

void* SvcAlloc(GlContext*, size_t bytes) { return __wglHeapAlloc(bytes); }
// The division catches a product that would wrap. With a 32-bit size_t, 0x10000 items of 0x10001
// bytes exceed the limit, since SIZE_MAX / 0x10001 is 0xFFFF, and null is returned instead of a
// block that is too small. The zero fill comes from __wglHeapAlloc.
void* SvcCalloc(GlContext*, size_t count, size_t size) {
    if (count == 0 || size == 0 || count > SIZE_MAX / size) return nullptr;
    return __wglHeapAlloc(count * size);
}
// Always moves to a new block, so pointers into the old one are stale after success. A size of 0
// frees the block and returns null, which a caller must not take for a failure that left the block
// alive. When a block grows, the added tail is zero because the new block was zeroed first.
void* SvcRealloc(GlContext*, void* block, size_t bytes) {
    if (bytes == 0) {
        __wglHeapFree(block);
        return nullptr;
    }
    void* fresh = __wglHeapAlloc(bytes);
    if (!fresh) return nullptr;  // the old block stays as it was
    if (block) {
        SIZE_T old = HeapSize(g.heap, 0, block);
        if (old != static_cast<SIZE_T>(-1)) std::memcpy(fresh, block, old < bytes ? old : bytes);
        __wglHeapFree(block);
    }
    return fresh;
}
void SvcFree(GlContext*, void* block) { __wglHeapFree(block); }
void SvcLogWarning(GlContext*, const char* text) { __wglLogLine(text); }
int SvcLogFatal(GlContext*, const char* text) {
    __wglLogLine(text);
    return 0;  // the caller gets the failure; the process goes on
}
// The table goes to the callback stored in the rendering context; a context without a record or
// without a callback ignores it.
void SvcSetProcTable(GlContext* ctx, const void* table) {
    WglRenderContext* rc = ctx ? ctx->os.rc : nullptr;
    if (rc && rc->set_proc_table) rc->set_proc_table(table);
}
int SvcWaitMutex(void* block) { return __wglWaitDrawableMutex(block); }
void SvcReleaseMutex(void* block) { __wglReleaseDrawableMutex(block); }
HANDLE SvcDrawableWindow(GlContext* ctx) {
    WglRenderContext* rc = ctx ? ctx->os.rc : nullptr;
    return rc && rc->draw ? rc->draw->window : nullptr;
}

// A memory DC has no window and is accepted by type alone. A window DC counts only while its
// window exists, since the window can be destroyed while the DC value is still stored.
bool DcUsable(HDC dc) {
    DWORD type = dc ? GetObjectType(dc) : 0;
    return type == OBJ_MEMDC || (type == OBJ_DC && IsWindow(WindowFromDC(dc)));
}
// Tries the context's own DC, then its drawable's window DC, and only then creates one for the
// first display device. The result may therefore be borrowed, so callers give it back through
// SvcDeleteDc with the same context and never call DeleteDC themselves.
HANDLE SvcCreateDisplayDc(WglRenderContext* rc) {
    if (rc && DcUsable(rc->own_dc)) return rc->own_dc;
    if (rc && rc->draw && rc->draw->dc && GetObjectType(rc->draw->dc) == OBJ_DC && IsWindow(WindowFromDC(rc->draw->dc)))
        return rc->draw->dc;
    DISPLAY_DEVICEA dev{};
    dev.cb = sizeof dev;
    if (!EnumDisplayDevicesA(nullptr, 0, &dev, 0)) return nullptr;
    return CreateDCA(nullptr, dev.DeviceName, nullptr, nullptr);
}
void SvcDeleteDc(WglRenderContext* rc, HANDLE dc) {
    // A borrowed DC is recognised by comparing it with the two the context still holds. Deleting
    // one of those would take it away from the context or its drawable, so only a DC that matches
    // neither is deleted.
    if (!dc || (rc && (dc == rc->own_dc || (rc->draw && dc == rc->draw->dc)))) return;
    DeleteDC(static_cast<HDC>(dc));
}
// All three results are zero when the current mode cannot be read; there is no other sign of
// failure.
void SvcDisplayMode(uint32_t* width, uint32_t* height, uint32_t* bits) {
    *width = *height = *bits = 0;
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode)) return;
    *width = mode.dmPelsWidth;
    *height = mode.dmPelsHeight;
    *bits = mode.dmBitsPerPel;
}
GlOsServices MakeServices() {
    GlOsServices s{};
    s.alloc = &SvcAlloc;
    s.calloc = &SvcCalloc;
    s.realloc = &SvcRealloc;
    s.free = &SvcFree;
    s.log_warning = &SvcLogWarning;
    s.log_fatal = &SvcLogFatal;
    s.set_proc_table = &SvcSetProcTable;
    s.wait_drawable_mutex = &SvcWaitMutex;
    s.release_drawable_mutex = &SvcReleaseMutex;
    s.enter_lock = &__wglEnterLock;
    s.leave_lock = &__wglLeaveLock;
    s.get_drawable_window = &SvcDrawableWindow;
    s.create_display_dc = &SvcCreateDisplayDc;
    s.delete_dc = &SvcDeleteDc;
    s.present_locked = &__wglPresentLocked;
    s.get_display_mode = &SvcDisplayMode;
    s.get_window_buffer = &__wglGetWindowBuffer;
    s.display_mode_changed = &__wglDisplayModeChanged;
    __wglFillKernelServices(&s);
    return s;
}

// Filled during static initialisation with function addresses; the adapter and context fields are
// set later by CreateNullContext. The heap services return null until ProcessAttach has made the
// heap.
GlOsServices g_services = MakeServices();

// ---- error log ----

void OpenLog() {
    // The file is opened on the first message and not at attach, so a run without errors creates
    // none. A failed open leaves the handle invalid and is tried again by the next message.
    if (!g.log_switch || g.log != INVALID_HANDLE_VALUE) return;
    // Appended inside the sandbox; an existing log keeps its lines.
    g.log = CreateFileA(kLogFile, FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void WriteLog(const char* line) {
    DWORD written = 0;
    WriteFile(g.log, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
}

void ReadLogSwitch() {
    char value[32];
    // The environment wins over the registry, so a value of 0 there turns logging off even when
    // the registry turns it on. A return of 32 or more is the size needed, not a length, and means
    // nothing usable was stored; that case and an unset variable fall back to the registry.
    DWORD n = GetEnvironmentVariableA("__GL_ERROR_LOG", value, sizeof value);
    if (n > 0 && n < sizeof value)
        g.log_switch = static_cast<DWORD>(std::strtoul(value, nullptr, 10));
    else
        g.log_switch = __wglReadRegistryDword("ErrorLog");
}

// ---- gdi32 ----

BOOL HookGdiEntry() {
    // The module reference is kept for as long as the entry pointers are in use, because they
    // point into it.
    if (!g.gdi.module) {
        g.gdi.module = LoadLibraryA("gdi32");
        if (!g.gdi.module) {
            __wglLogLine("__wglHookGdiEntry : load gdi32.dll failed!");
            return FALSE;
        }
    }
    g.gdi.describe = reinterpret_cast<GdiDescribePixelFormatFn>(GetProcAddress(g.gdi.module, "GdiDescribePixelFormat"));
    g.gdi.set = reinterpret_cast<GdiSetPixelFormatFn>(GetProcAddress(g.gdi.module, "GdiSetPixelFormat"));
    g.gdi.swap = reinterpret_cast<GdiSwapBuffersFn>(GetProcAddress(g.gdi.module, "GdiSwapBuffers"));
    // All three entries or none: if one is missing the module is released and the struct cleared,
    // so no caller finds a partly filled table.
    if (g.gdi.describe && g.gdi.set && g.gdi.swap) return TRUE;
    FreeLibrary(g.gdi.module);
    g.gdi = {};
    return FALSE;
}

void UnhookGdiEntry() {
    if (g.gdi.module) FreeLibrary(g.gdi.module);
    g.gdi = {};
}

// ---- the null context ----

BOOL CreateNullContext() {
    __wglEnterLock();
    g_services.adapter = __glAdapterRecord();
    g_services.adapter_index = 0;
    g_services.rc = nullptr;
    g.null_record = WglRenderContext{};
    GlDrawableConfig zero{};
    g.null_context = __glCreateContext(&g_services, &zero);
    if (g.null_context) {
        // The record and the context point at each other, as for a real context. The link can be
        // made only after creation, and the record was reset above so nothing from an earlier
        // attach remains in it.
        g.null_context->os.rc = &g.null_record;
        g.null_record.gl = g.null_context;
    }
    __wglLeaveLock();
    return g.null_context ? TRUE : FALSE;
}

BOOL DestroyNullContext() {
    if (!g.null_context) return TRUE;
    // Unlinked before the destroy call, so services called during it see no rendering context and
    // take their null paths.
    g.null_context->os.rc = nullptr;
    if (!g.null_context->methods.destroy(g.null_context)) {
        __wglSetLastError("wglDeleteContext", 0xC0000000u);
        return FALSE;
    }
    g.null_context = nullptr;
    g.null_record.gl = nullptr;
    return TRUE;
}

// ---- threads ----

void LinkRecord(GlThreadRecord* r) {
    __wglEnterLock();
    r->next = g.list_head.next;
    g.list_head.next = r;
    __wglLeaveLock();
}

void UnlinkRecord(GlThreadRecord* r) {
    __wglEnterLock();
    // Walks with the predecessor so the head needs no special case. A record that is not in the
    // ring is simply not found and nothing changes.
    for (GlThreadRecord* p = &g.list_head; p->next != &g.list_head; p = p->next) {
        if (p->next == r) {
            p->next = r->next;
            break;
        }
    }
    __wglLeaveLock();
}

// Steps 1-3 of thread detach for one record (already unlinked).
BOOL ReleaseThreadRecord(GlThreadRecord* r, bool calling_thread) {
    // The current context and the TLS slot belong to the running thread, so they are touched only
    // when the record is its own. The null context is skipped because it is shared by threads and
    // destroyed separately.
    if (calling_thread) {
        GlContext* ctx = __glGetCurrentContext();
        if (ctx && ctx != g.null_context && ctx->os.rc && ctx->os.rc->current) {
            __wglEnterLock();
            BOOL ok = __wglReleaseCurrent(r);
            __wglLeaveLock();
            if (!ok) return FALSE;
        }
    }
    GlAdapterRecord* adapter = __glAdapterRecord();
    if (r->backend_slot >= 0) {
        // Only the low byte of the answer counts: 0x100 is a failure, 0x101 a success. The slot is
        // given back after the back end has detached from it, and then set to -1 so it cannot be
        // released twice.
        if (adapter->thread_detach && (adapter->thread_detach(r->backend_slot, g_services.free) & 0xFF) == 0)
            return FALSE;
        if (adapter->release_thread_slot) adapter->release_thread_slot(r->backend_slot);
        r->backend_slot = -1;
    }
    BOOL result = __wglDetachMessageHook(r);
    __wglHeapFree(r);
    // Clears the pointer to the block just freed. Another thread's slot cannot be reached from
    // here; ProcessDetach, which releases such records, frees the whole TLS index afterwards.
    if (calling_thread) TlsSetValue(g.tls, nullptr);
    return result;
}

BOOL AttachThread() {
    auto* r = static_cast<GlThreadRecord*>(TlsGetValue(g.tls));
    if (!r) {
        r = static_cast<GlThreadRecord*>(__wglHeapAlloc(sizeof(GlThreadRecord)));
        if (!r) {
            __wglSetLastError("attachThread", 8);
            return FALSE;
        }
        // The heap hands out zeroed memory, and 0 is a valid slot number, so "no slot" has to be
        // written explicitly.
        r->backend_slot = -1;
        LinkRecord(r);
        TlsSetValue(g.tls, r);
    }
    // A thread with no context of its own runs on the shared null context and its dispatch; a
    // context that is already current is left alone.
    if (!__glGetCurrentContext()) {
        __glSetCurrentContext(g.null_context);
        __glInstallNullDispatch();
    }
    GlAdapterRecord* adapter = __glAdapterRecord();
    if (adapter->thread_attach && !adapter->thread_attach(GetCurrentThreadId())) {
        // Unlinked first, because ReleaseThreadRecord frees the record and would otherwise leave a
        // dangling entry in the ring.
        UnlinkRecord(r);
        ReleaseThreadRecord(r, true);
        __glSetCurrentContext(nullptr);
        return FALSE;
    }
    return __wglAttachMessageHook(r);
}

BOOL DetachThread() {
    auto* r = static_cast<GlThreadRecord*>(TlsGetValue(g.tls));
    if (!r) return TRUE;  // never attached: nothing to release
    UnlinkRecord(r);
    BOOL ok = ReleaseThreadRecord(r, true);
    // Cleared last: ReleaseThreadRecord reads the current context to find what the thread still
    // has to release.
    if (ok) __glSetCurrentContext(nullptr);
    return ok;
}

// ---- process attach and detach ----

// The steps of attach, each with the undo a later failure runs (in
// reverse order), so a failed attach leaves nothing behind.
void UndoAttach(int done) {
    // Each threshold is the step number reached. If TlsAlloc fails, done is 6: the lock (5) and
    // the heap (4) are undone, while the TLS index (7) and everything above are left alone. A new
    // attach step needs its own number and a matching test here.
    if (done >= 11) __glBackEnd().close_adapter(GetCurrentProcessId());
    if (done >= 10) DestroyNullContext();
    if (done >= 10) __glHwUninstallBackEnd();
    if (done >= 8) UnhookGdiEntry();
    if (done >= 7) {
        TlsFree(g.tls);
        g.tls = TLS_OUT_OF_INDEXES;
    }
    if (done >= 5 && --g.lock_count == 0) DeleteCriticalSection(&g.lock);
    if (done >= 4) {
        __glSetModuleServices(nullptr);
        HostInstallServices(nullptr);
        HostGlSetHeap(nullptr);
        HeapDestroy(g.heap);
        g.heap = nullptr;
    }
    // Not tied to a step, since any logged message may have opened the file.
    if (g.log != INVALID_HANDLE_VALUE) {
        CloseHandle(g.log);
        g.log = INVALID_HANDLE_VALUE;
    }
    g.instance = nullptr;
}

BOOL ProcessAttach(HINSTANCE instance) {
    int done = 0;
    g.instance = instance;
    done = 1;
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) return UndoAttach(done), FALSE;
    done = 2;
    // The private heap holds data only: it is created without the
    // execute option.
    g.heap = HeapCreate(0, 0x40000, 0);
    if (!g.heap) return UndoAttach(done), FALSE;
    // The layer's blocks come from the same heap.
    HostGlSetHeap(g.heap);
    HostInstallServices(&__wglHostServices());
    __glSetModuleServices(&__wglGlModules());
    done = 4;
    if (g.lock_count == 0 && !InitializeCriticalSection(&g.lock)) return UndoAttach(done - 0), FALSE;
    ++g.lock_count;
    done = 5;
    ReadLogSwitch();
    done = 6;
    g.tls = TlsAlloc();
    if (g.tls == TLS_OUT_OF_INDEXES) return UndoAttach(done), FALSE;
    done = 7;
    if (!HookGdiEntry()) return UndoAttach(done), FALSE;
    done = 8;
    // Closes the empty ring; this has to precede AttachThread, which links the first record.
    g.list_head.next = &g.list_head;
    done = 9;
    if (!CreateNullContext()) return UndoAttach(done), FALSE;
    done = 10;
    __glHwInstallBackEnd();
    if (!__glBackEnd().open_adapter(&g_services, GetCurrentProcessId())) return UndoAttach(done), FALSE;
    done = 11;
    __glBackEnd().init_adapter_ops(__glAdapterRecord());
    g.loaded = true;
    if (!AttachThread()) {
        // A record is still in the TLS slot here when the message hook could not be set. After a
        // failed back-end attach AttachThread has normally released it itself, and the slot is
        // null.
        if (GlThreadRecord* r = static_cast<GlThreadRecord*>(TlsGetValue(g.tls))) {
            UnlinkRecord(r);
            ReleaseThreadRecord(r, true);
        }
        __glSetCurrentContext(nullptr);
        g.loaded = false;
        UndoAttach(done);
        return FALSE;
    }
    return TRUE;
}

BOOL ProcessDetach() {
    // Contexts go first because they refer to drawables. A failure here returns before anything
    // below is torn down, with the driver still marked as loaded.
    if (!__wglDeleteAllContexts()) return FALSE;
    __wglFreeAllDrawables();
    __wglDestroyAllPbuffers();
    // Every thread record left: the calling thread's releases its context.
    GlThreadRecord* mine = static_cast<GlThreadRecord*>(TlsGetValue(g.tls));
    while (g.list_head.next != &g.list_head) {
        GlThreadRecord* r = g.list_head.next;
        // Popped before the release, which frees the record; its next has to be read while the
        // block still exists.
        g.list_head.next = r->next;
        ReleaseThreadRecord(r, r == mine);
    }
    __glBackEnd().close_adapter(GetCurrentProcessId());
    __glHwUninstallBackEnd();
    if (!DestroyNullContext()) return FALSE;
    __glSetCurrentContext(nullptr);
    g.null_record = WglRenderContext{};
    UnhookGdiEntry();
    TlsFree(g.tls);
    g.tls = TLS_OUT_OF_INDEXES;
    if (g.log != INVALID_HANDLE_VALUE) {
        CloseHandle(g.log);
        g.log = INVALID_HANDLE_VALUE;
    }
    g.loaded = false;
    if (--g.lock_count == 0) DeleteCriticalSection(&g.lock);
    HostInstallServices(nullptr);
    HostGlSetHeap(nullptr);
    // Comes after every step that frees single blocks, and takes whatever is still allocated with
    // it.
    HeapDestroy(g.heap);
    g.heap = nullptr;
    g.instance = nullptr;
    __wglResetContextHandles();
    return TRUE;
}

LRESULT MessageHook(int code, WPARAM wparam, LPARAM lparam) {
    const auto* msg = reinterpret_cast<const CWPSTRUCT*>(lparam);
    // A negative code must be passed on without looking at the message. Every message goes on to
    // CallNextHookEx, so other hooks on the thread still see it.
    if (code >= 0 && msg && msg->message == WM_DISPLAYCHANGE && g.loaded) {
        __wglEnterLock();
        __wglDisplayModeChanged(nullptr);
        __wglLeaveLock();
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

// ---- public ----

BOOL __wglDllMain(HINSTANCE instance, DWORD reason, void* reserved) {
    switch (reason) {
    case kDllProcessAttach: return ProcessAttach(instance);
    // The loaded flag keeps the last three reasons harmless after a failed attach, whose undo has
    // already released the heap, the lock and the TLS index.
    case kDllProcessDetach: return g.loaded ? ProcessDetach() : TRUE;
    case kDllThreadAttach: return g.loaded ? AttachThread() : TRUE;
    case kDllThreadDetach: return g.loaded ? DetachThread() : TRUE;
    default: return TRUE;
    }
}

GlOsServices* __wglServices() { return &g_services; }
GlContext* __wglNullContext() { return g.null_context; }
bool __wglLoaded() { return g.loaded; }
GlThreadRecord* __wglThreadRecord() {
    return g.tls == TLS_OUT_OF_INDEXES ? nullptr : static_cast<GlThreadRecord*>(TlsGetValue(g.tls));
}
// Threads that were running before the library was loaded get no attach notification; this gives
// them a record on first use.
BOOL __wglEnsureThread() { return __wglThreadRecord() ? TRUE : AttachThread(); }

// Critical sections are recursive, so a holder may call functions that lock again, as
// __wglPresentLocked does around __wglRequestPresent. Each enter needs its own leave on the same
// thread.
void __wglEnterLock() {
    if (g.lock_count) EnterCriticalSection(&g.lock);
}
void __wglLeaveLock() {
    if (g.lock_count) LeaveCriticalSection(&g.lock);
}

HINSTANCE __wglInstance() { return g.instance; }

// Blocks are zero-filled, and callers rely on it for the fields they do not set. Null means a size
// of 0, no heap, or no memory.
void* __wglHeapAlloc(size_t bytes) {
    if (bytes == 0 || !g.heap) return nullptr;
    return HeapAlloc(g.heap, HEAP_ZERO_MEMORY, bytes);
}
void __wglHeapFree(void* block) {
    if (block && g.heap) HeapFree(g.heap, 0, block);
}

void __wglLogLine(const char* text) {
    char line[kLineBytes];
    // snprintf cuts long text to fit: with the 8-character prefix, up to 250 characters of text
    // keep their newline.
    std::snprintf(line, sizeof line, "OGL ERR:%s\n", text ? text : "");
    OutputDebugStringA(line);
    OpenLog();
    if (g.log != INVALID_HANDLE_VALUE) WriteLog(line);
}

void __wglSetLastError(const char* function, DWORD code) {
    char text[kLineBytes];
    std::snprintf(text, sizeof text, "System Error: (%d):%s", static_cast<int>(code), function ? function : "");
    // The extra 16 bytes hold the prefix and the newline: at most 259 characters of text plus 12,
    // 1 and the terminator make 273 of 276.
    char line[kLineBytes + 16];
    std::snprintf(line, sizeof line, "WGL Message:%s\n", text);
    OpenLog();
    if (g.log != INVALID_HANDLE_VALUE)
        WriteLog(line);
    else
        OutputDebugStringA(line);
    // Set last, because the file and debug calls above can change the thread's last error
    // themselves.
    SetLastError(code | kLastErrorBase);
}

DWORD __wglReadRegistryDword(const char* value) {
    HKEY key = nullptr;
    // Read access only: the driver never writes here.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRegistryKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 0;
    DWORD data = 0, type = 0, size = sizeof data;
    LONG r = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    if (RegCloseKey(key) != ERROR_SUCCESS) return 0;
    // A missing value, another type and a wrong size all read as 0, so a caller cannot tell them
    // from a stored 0.
    return r == ERROR_SUCCESS && type == REG_DWORD && size == sizeof data ? data : 0;
}

const WglGdiEntries& __wglGdi() { return g.gdi; }

void* __wglCreateDrawableMutex() {
    auto* block = static_cast<HANDLE*>(__wglHeapAlloc(2 * sizeof(HANDLE)));
    if (!block) return nullptr;
    // One lock per drawable: two drawables never wait on each other.
    block[0] = CreateMutexA(nullptr, FALSE, nullptr);
    if (!block[0]) {
        __wglHeapFree(block);
        return nullptr;
    }
    return block;
}
void __wglDestroyDrawableMutex(void* block) {
    if (!block) return;
    CloseHandle(static_cast<HANDLE*>(block)[0]);
    __wglHeapFree(block);
}
// The wait is bounded, so a stuck holder costs the caller a failed call and not a hang. The result
// has to be checked before the drawable is touched.
BOOL __wglWaitDrawableMutex(void* block) {
    if (!block) return FALSE;
    const DWORD r = WaitForSingleObject(static_cast<HANDLE*>(block)[0], kDrawableMutexWaitMs);
    if (r == WAIT_OBJECT_0) return TRUE;
    __wglLogLine("drawable lock: wait timed out");
    return FALSE;
}
void __wglReleaseDrawableMutex(void* block) {
    // A mutex belongs to the thread that acquired it, so the release must come from the thread
    // that waited.
    if (block) ReleaseMutex(static_cast<HANDLE*>(block)[0]);
}

BOOL __wglAttachMessageHook(GlThreadRecord* record) {
    // A second attach keeps the existing hook; another would overwrite the handle and leave the
    // first one installed. The hook goes on the calling thread, so the record must be that
    // thread's own.
    if (record->hook) return TRUE;
    record->hook = SetWindowsHookExA(WH_CALLWNDPROC, &MessageHook, g.instance, GetCurrentThreadId());
    if (!record->hook) {
        __wglSetLastError("attachMessageHook", 1114);
        return FALSE;
    }
    return TRUE;
}

// The handle is stored in no record, so the caller has to keep it and unhook it.
HHOOK __wglHookWindowThread(DWORD thread_id) {
    return SetWindowsHookExA(WH_CALLWNDPROC, &MessageHook, g.instance, thread_id);
}

BOOL __wglDetachMessageHook(GlThreadRecord* record) {
    if (!record->hook) return TRUE;
    BOOL ok = UnhookWindowsHookEx(record->hook);
    // Cleared even when unhooking failed, so the same handle is not tried again.
    record->hook = nullptr;
    if (!ok) __wglSetLastError("dettachMessageHook", 1114);
    return ok;
}

void __wglDisplayModeChanged(GlContext* ctx) {
    if (!ctx) return;  // the check of make-current and the message hook
    uint32_t width = 0, height = 0, bits = 0;
    SvcDisplayMode(&width, &height, &bits);
    // Below 16 bits every real context is marked palette-display (each
    // context's own flag, without making it current anywhere).
    if (bits < 16)
        for (WglRenderContext* rc = __wglContextList(); rc; rc = rc->next)
            if (rc->gl) rc->gl->flags |= kCtxFlagPaletteDisplay;
    GlAdapterRecord* adapter = __glAdapterRecord();
    // The three adapter operations run in the order 0, 2, 1: the first before any drawable
    // changes, the other two after drawables and contexts have been updated. The lists are walked
    // without locking here, so the caller holds the process lock.
    adapter->display_mode_ops[0](adapter);
    for (WglDrawable* d = __wglDrawableList(); d; d = d->next) {
        // Whether there is an alpha channel is taken from the old configuration, before the call
        // rewrites it for the new depth.
        __wglColourLayoutForDepth(&d->config, bits, d->config.alpha_bits != 0);
        if (d->config_changed) d->config_changed(d);
        if (d->kind == 1) d->lost = 1;
        d->change_counters[0] = d->change_counters[1] = 0;
        // The stored size is dropped before __wglFollowWindow runs; a drawable without contexts
        // does not get that call and stays at 0 by 0 here.
        d->config.width = d->config.height = 0;
        if (d->contexts) __wglFollowWindow(d);
    }
    GlContext* last = nullptr;
    for (WglRenderContext* rc = __wglContextList(); rc; rc = rc->next) {
        if (!rc->gl) continue;
        // At 8 bits the mark set above stays. At 15 bits it is set above and this call follows; at
        // 32 bits only this call is made.
        if (bits != 8) __glClearPaletteDisplay(rc->gl);
        // Runs after the drawable loop, so each context picks up configurations already changed
        // for the new mode.
        rc->gl->methods.update_drawable_config(rc->gl);
        last = rc->gl;
    }
    // Called once, with the last listed context that has a GL context, and skipped when there is
    // none.
    if (last) adapter->display_mode_ops[2](last);
    adapter->display_mode_ops[1](ctx);
}
