// The process frame of the OpenGL driver: what load, unload and thread
// start and end do (heap, lock, thread records, error log, the gdi32
// entries, the null context, the back end's adapter), the first services
// of GlOsServices, and the display-mode change.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_context.h"
#include "platform/win32/win32.h"

struct WglDrawable;

// One per thread, kept in a TLS slot.
struct GlThreadRecord {
    HHOOK hook;              // the thread's message hook, null when none
    int32_t backend_slot;    // back-end thread slot, -1 when none
    HWND last_window;        // window of the last make-current
    GlThreadRecord* next;    // process-wide list
};

constexpr DWORD kDllProcessDetach = 0, kDllProcessAttach = 1, kDllThreadAttach = 2, kDllThreadDetach = 3;

BOOL __wglDllMain(HINSTANCE instance, DWORD reason, void* reserved);

// The driver module's instance (null before attach).
HINSTANCE __wglInstance();
// The process-wide services table.
GlOsServices* __wglServices();
// The null context (null before attach) and whether the driver is loaded.
GlContext* __wglNullContext();
bool __wglLoaded();
// This thread's record, null when it has none.
GlThreadRecord* __wglThreadRecord();
// Runs thread attach for the calling thread when it has no record yet
// (a thread that existed before the driver loaded); FALSE on failure.
BOOL __wglEnsureThread();

void __wglEnterLock();
void __wglLeaveLock();

// "System Error: (%d):%s" as a WGL message; last error = code | 0xC0070000.
void __wglSetLastError(const char* function, DWORD code);
// An error line ("OGL ERR:%s\n") to the debugger output and the log file.
void __wglLogLine(const char* text);
// A registry value under HKLM "Software\Generic\OpenGL", 0 when unreadable.
DWORD __wglReadRegistryDword(const char* value);

// The gdi32 entries the driver uses.
using GdiDescribePixelFormatFn = int (*)(HDC, int, UINT, PIXELFORMATDESCRIPTOR*);
using GdiSetPixelFormatFn = BOOL (*)(HDC, int);
using GdiSwapBuffersFn = BOOL (*)(HDC);
struct WglGdiEntries {
    HMODULE module;
    GdiDescribePixelFormatFn describe;
    GdiSetPixelFormatFn set;
    GdiSwapBuffersFn swap;
};
const WglGdiEntries& __wglGdi();

// Drawable mutex blocks: two words, the first the handle of the
// drawable's own mutex. The wait is bounded: FALSE (and a log line) when
// it timed out, and the mutex is then not held.
void* __wglCreateDrawableMutex();
void __wglDestroyDrawableMutex(void* block);
BOOL __wglWaitDrawableMutex(void* block);
void __wglReleaseDrawableMutex(void* block);

// Display-mode change (null context: the check made by make-current and
// the message hook).
void __wglDisplayModeChanged(GlContext* ctx);

// The message hook of a thread (window tracking), 1114 on failure.
BOOL __wglAttachMessageHook(GlThreadRecord* record);
BOOL __wglDetachMessageHook(GlThreadRecord* record);
// The same hook on another thread (a window drawn from a thread that does
// not own it); null on failure.
HHOOK __wglHookWindowThread(DWORD thread_id);

// Private-heap allocation (zeroed) for the front end's own records.
void* __wglHeapAlloc(size_t bytes);
void __wglHeapFree(void* block);
