// Rendering contexts and the ICD entry points the OpenGL runtime calls.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/icd/icd_drawable.h"
#include "OpenGLCore/icd/icd_process.h"
#include "platform/win32/win32.h"

// A 48-byte pixel-format record: the descriptor and its 1-based index.
struct WglPixelFormatRecord {
    PIXELFORMATDESCRIPTOR pfd;
    int32_t format;
    uint32_t reserved;
};
static_assert(sizeof(WglPixelFormatRecord) == 48);

// The formats record of a make-current: the draw format and its record,
// the read format and its record, the context's own record.
struct WglFormats {
    int32_t draw_format;
    WglPixelFormatRecord draw;
    int32_t read_format;
    WglPixelFormatRecord read;
    WglPixelFormatRecord own;
};
static_assert(sizeof(WglFormats) == 4 + 48 + 4 + 48 + 48);

using WglSetProcTableFn = void (*)(const void* table);

struct WglRenderContext {
    WglRenderContext* prev;
    WglRenderContext* next;
    WglRenderContext* next_in_draw;
    WglRenderContext* next_in_read;
    GlContext* gl;
    GlDrawableConfig config;
    uint8_t current;
    DWORD owner;                 // thread id, (DWORD)-1 when not current
    uint32_t handle;
    HWND window;                 // window of the last make-current
    HDC own_dc;
    HDC last_dc;
    WglPixelFormatRecord format_record;
    int32_t pixel_format;
    WglSetProcTableFn set_proc_table;
    WglDrawable* read;
    WglDrawable* draw;
    char* wgl_extensions;
    uint32_t last_kind;
    DWORD own_dc_type;           // OBJ_DC or OBJ_MEMDC
    void* saved_state;           // the state block lose-current keeps for this context
    uint32_t kernel_context;     // the kernel context made for it, 0 when none
};

constexpr DWORD kWglNotCurrent = 0xFFFFFFFFu;

ULONG_PTR IcdCreateContext(HDC dc);
ULONG_PTR IcdCreateLayerContext(HDC dc, int plane);
const GlDispatchTable* IcdSetContext(HDC dc, ULONG_PTR handle, WglSetProcTableFn callback);
BOOL IcdReleaseContext(ULONG_PTR handle);
BOOL IcdDeleteContext(ULONG_PTR handle);
BOOL IcdShareLists(ULONG_PTR first, ULONG_PTR second);
BOOL IcdCopyContext(ULONG_PTR source, ULONG_PTR destination, UINT mask);
const void* IcdGetProcAddress(const char* name);
BOOL IcdSetPixelFormat(HDC dc, LONG format);
BOOL IcdDescribeLayerPlane(HDC dc, int format, int plane, UINT size, void* descriptor);
int IcdGetLayerPaletteEntries(HDC dc, int plane, int start, int count, void* colours);
int IcdSetLayerPaletteEntries(HDC dc, int plane, int start, int count, const void* colours);
BOOL IcdRealizeLayerPalette(HDC dc, int plane, BOOL realize);
BOOL IcdValidateVersion(ULONG version);
// The runtime's callbacks: at most five are kept, the rest null.
void IcdSetCallbackProcs(int count, void* const* callbacks);
// The fifth callback (present), null when the runtime gave none.
using WglPresentCallback = BOOL (*)(HDC dc, void* data);
WglPresentCallback __wglPresentCallback();

// The rendering context of exactly this handle, null when none.
WglRenderContext* __wglFindContext(ULONG_PTR handle);
// Describes a format into a record; false for a format outside the list.
bool __wglDescribeInto(HDC dc, int format, WglPixelFormatRecord* rec);

// The make-current core.
BOOL wglDrvCliSetContext(HDC draw_dc, HDC read_dc, ULONG_PTR handle, WglFormats formats);

// Releases the thread's current rendering context (lock held): lose
// current, unlink from the drawables, null context into the word.
BOOL __wglReleaseCurrent(GlThreadRecord* record);
// Deletes every rendering context (process detach); FALSE when one's GL
// context cannot be destroyed.
BOOL __wglDeleteAllContexts();
WglRenderContext* __wglContextList();
size_t __wglContextCount();
void __wglResetContextHandles();
