// Drawables (one per window or memory DC the driver renders to, with the
// configuration derived from its pixel format) and the driver's pixel
// formats.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_services.h"
#include "OpenGLCore/objects/gl_texture.h"
#include "platform/win32/win32.h"

struct WglRenderContext;
struct SurfaceObject;
struct WglRenderTextureDesc;

// The layer surfaces of a drawable's colour buffers, kept by the back end:
// buffer 1 the front, 2 the back, 3 a third; null where there is none.
struct WglBufferSet {
    SurfaceObject* buffer[3];
};

// The back end's drawable callbacks; a null member does nothing.
struct WglDrawableCallbacks {
    // Writes the allocation handle of buffer `which` (0 the context's
    // current colour buffer, 1-3 the set's), 0 when there is none.
    void (*buffer_allocation)(GlContext* ctx, const WglBufferSet* buffers, uint32_t which, uint32_t* out);
    // Wraps an opened redirection surface (its first allocation's private
    // data, that allocation and the resource) as a layer surface in *slot,
    // freeing the one there.
    void (*open_redirection_surface)(GlContext* ctx, const void* private_data, uint32_t private_size,
                                     uint32_t allocation, uint32_t resource, SurfaceObject** slot);
    void (*copy_to_redirection_surface)(GlContext* ctx, WglBufferSet* buffers, SurfaceObject* surface,
                                        uintptr_t, uintptr_t);
    void (*after_full_screen_present)(GlContext* ctx, WglBufferSet* buffers);
    void (*after_swap)(WglBufferSet* buffers);
    // Writes the colour buffers the context's back end keeps for the
    // drawable into the set (before each present: they change with the
    // drawable's size).
    void (*take_colour_buffers)(GlContext* ctx, WglBufferSet* buffers);
};
// The callbacks every drawable made from now on takes (the back end's);
// null restores the defaults, which read buffer allocations, take the
// colour buffers of the chip's back end and do nothing else.
void __wglSetDrawableCallbacks(const WglDrawableCallbacks* callbacks);

struct WglDrawable {
    WglDrawable* next;           // process-wide list
    HDC dc;
    HWND window;                 // null for a memory DC
    HBITMAP bitmap;              // a memory DC's bitmap
    uint32_t kind;               // 0 window or bitmap, 1 pbuffer
    int pixel_format;            // 0 until one is taken
    GlDrawableConfig config;
    uint32_t uses;
    void* mutex;                 // the drawable's sync-mutex block
    WglRenderContext* contexts;  // rendering contexts current on it
    DWORD window_thread;         // the window's thread when it is another one
    HHOOK hook;                  // message hook on that thread
    uint32_t exclusive_owner;
    uint32_t change_counters[2];
    uint32_t lost;               // a pbuffer lost to a display change
    void (*config_changed)(WglDrawable* drawable);  // back end's callback, may be null
    uint64_t present_history_token;  // of the redirected present under way
    uint32_t present_redirected;     // 1 only while a redirected present runs
    uint32_t redirection_share;      // key of the redirection surface opened last:
    uint64_t redirection_luid;       // its global handle and adapter
    SurfaceObject* redirection_surface;  // the layer surface wrapping it, null when none
    uint32_t full_screen;            // presents go to the screen (flip)
    uint32_t display_mode_pending;   // the next full-screen present sets the mode first
    WglBufferSet buffers;
    WglDrawableCallbacks callbacks;
    WglRenderTextureDesc* render_texture;  // a pbuffer's, null for other drawables
    GlTexImageBuffer texture_binding[2];   // the front-left, back-left buffer bound as a texture image
};

// Four double-buffered formats: 1 32-bit colour (8888) with D24S8, 2 32-bit
// with D16, 3 16-bit (565) with D24S8, 4 16-bit with D16.
constexpr int kWglPixelFormatCount = 4;
// Fills the descriptor of a format; FALSE for a format outside 1..4.
BOOL __wglPixelFormatDescriptor(int format, PIXELFORMATDESCRIPTOR* pfd);
// DrvDescribePixelFormat: the format count; the descriptor when asked for
// one of them with room for it; 0 with a bad format or size.
LONG __wglDescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR* pfd);
// The configuration a descriptor gives (size from the window or bitmap).
void __wglConfigFromDescriptor(const PIXELFORMATDESCRIPTOR& pfd, int format, GlDrawableConfig* config);
// The colour layout of a desktop depth (32, 16, else 8 bits).
void __wglColourLayoutForDepth(GlDrawableConfig* config, uint32_t bits, bool alpha);

// Finds the drawable of a DC or makes one (under the process lock); null
// when out of memory.
WglDrawable* __wglFindOrCreateDrawable(HDC dc, HWND window, HBITMAP bitmap, const GlDrawableConfig& config,
                                       uint32_t kind);
// One use less; the last use frees the drawable with its mutex block.
void __wglReleaseDrawableUse(WglDrawable* drawable);
// The drawable's window is going away: the rendering contexts on it are
// told (event 4) and the window's own use is dropped (a pbuffer keeps one
// from its creation); it is freed now when nothing else uses it, else by
// its last use, and no DC or window finds it any more.
void __wglDestroyWindowDrawable(WglDrawable* drawable);
// The drawable of a window, null when none.
WglDrawable* __wglFindWindowDrawable(HWND window);
// Frees every drawable (process detach).
void __wglFreeAllDrawables();
WglDrawable* __wglDrawableList();
size_t __wglDrawableCount();
// Follows the drawable's window: its size into the configuration.
void __wglFollowWindow(WglDrawable* drawable);
