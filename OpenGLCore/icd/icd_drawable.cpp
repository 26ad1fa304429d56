#include "OpenGLCore/icd/icd_drawable.h"

#include <cstring>

#include "OpenGLCore/backend/gl_hw_target.h"
#include "OpenGLCore/icd/icd_context.h"
#include "OpenGLCore/icd/icd_host.h"
#include "OpenGLCore/icd/icd_pbuffer.h"
#include "OpenGLCore/icd/icd_process.h"

namespace {

struct FormatRow {
    uint8_t color, red, red_shift, green, green_shift, blue, blue_shift, alpha, alpha_shift, depth, stencil;
};
const FormatRow kFormats[kWglPixelFormatCount] = {
    {32, 8, 16, 8, 8, 8, 0, 8, 24, 24, 8},
    {32, 8, 16, 8, 8, 8, 0, 0, 0, 16, 0},
    {16, 5, 11, 6, 5, 5, 0, 0, 0, 24, 8},
    {16, 5, 11, 6, 5, 5, 0, 0, 0, 16, 0},
};

WglDrawable* g_drawables = nullptr;

void TakeBackEndColourBuffers(GlContext* ctx, WglBufferSet* buffers) {
    __glHwWindowColorBuffers(ctx, buffers->buffer);
}

WglDrawableCallbacks DefaultCallbacks() {
    WglDrawableCallbacks c{};
    c.buffer_allocation = &__glHwGetBufferAllocation;
    c.take_colour_buffers = &TakeBackEndColourBuffers;
    return c;
}
WglDrawableCallbacks g_callbacks = DefaultCallbacks();

uint32_t Mask(uint32_t bits, uint32_t shift) { return bits ? ((1u << bits) - 1) << shift : 0; }

}  // namespace

BOOL __wglPixelFormatDescriptor(int format, PIXELFORMATDESCRIPTOR* pfd) {
    if (format < 1 || format > kWglPixelFormatCount || !pfd) return FALSE;
    const FormatRow& r = kFormats[format - 1];
    *pfd = PIXELFORMATDESCRIPTOR{};
    pfd->nSize = sizeof(PIXELFORMATDESCRIPTOR);
    pfd->nVersion = 1;
    pfd->dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd->iPixelType = 0;  // RGBA
    pfd->cColorBits = r.color;
    pfd->cRedBits = r.red;
    pfd->cRedShift = r.red_shift;
    pfd->cGreenBits = r.green;
    pfd->cGreenShift = r.green_shift;
    pfd->cBlueBits = r.blue;
    pfd->cBlueShift = r.blue_shift;
    pfd->cAlphaBits = r.alpha;
    pfd->cAlphaShift = r.alpha_shift;
    pfd->cDepthBits = r.depth;
    pfd->cStencilBits = r.stencil;
    return TRUE;
}

LONG __wglDescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR* pfd) {
    if (!pfd) return kWglPixelFormatCount;
    if (size < sizeof(PIXELFORMATDESCRIPTOR) || !__wglPixelFormatDescriptor(format, pfd)) return 0;
    return kWglPixelFormatCount;
}

void __wglConfigFromDescriptor(const PIXELFORMATDESCRIPTOR& pfd, int format, GlDrawableConfig* c) {
    *c = GlDrawableConfig{};
    c->double_buffered = (pfd.dwFlags & PFD_DOUBLEBUFFER) ? 1 : 0;
    c->pixel_type = pfd.iPixelType;
    c->color_bits = pfd.cColorBits;
    c->red_bits = pfd.cRedBits;
    c->green_bits = pfd.cGreenBits;
    c->blue_bits = pfd.cBlueBits;
    c->alpha_bits = pfd.cAlphaBits;
    c->red_shift = pfd.cRedShift;
    c->green_shift = pfd.cGreenShift;
    c->blue_shift = pfd.cBlueShift;
    c->alpha_shift = pfd.cAlphaShift;
    c->red_mask = Mask(pfd.cRedBits, pfd.cRedShift);
    c->green_mask = Mask(pfd.cGreenBits, pfd.cGreenShift);
    c->blue_mask = Mask(pfd.cBlueBits, pfd.cBlueShift);
    c->alpha_mask = Mask(pfd.cAlphaBits, pfd.cAlphaShift);
    c->depth_bits = pfd.cDepthBits;
    c->stencil_bits = pfd.cStencilBits;
    c->accum_bits = pfd.cAccumBits;
    c->aux_buffers = pfd.cAuxBuffers;
    c->pixel_format = static_cast<uint32_t>(format);
    c->flags = pfd.dwFlags;
}

void __wglColourLayoutForDepth(GlDrawableConfig* c, uint32_t bits, bool alpha) {
    if (bits == 32) {
        c->red_bits = c->green_bits = c->blue_bits = 8;
        c->red_shift = 16, c->green_shift = 8, c->blue_shift = 0;
        c->red_mask = 0xFF0000, c->green_mask = 0xFF00, c->blue_mask = 0xFF;
        c->color_bits = 32;
        c->alpha_bits = alpha ? 8 : 0;
        c->alpha_mask = alpha ? 0xFF000000u : 0;
    } else if (bits == 16) {
        c->red_bits = 5, c->green_bits = 6, c->blue_bits = 5;
        c->red_shift = 11, c->green_shift = 5, c->blue_shift = 0;
        c->red_mask = 0xF800, c->green_mask = 0x7E0, c->blue_mask = 0x1F;
        c->color_bits = 16;
        c->alpha_bits = 0, c->alpha_mask = 0;
    } else {
        c->red_bits = 3, c->green_bits = 3, c->blue_bits = 2;
        c->red_shift = 5, c->green_shift = 2, c->blue_shift = 0;
        c->red_mask = 0xE0, c->green_mask = 0x1C, c->blue_mask = 0x3;
        c->color_bits = 8;
        c->alpha_bits = 0, c->alpha_mask = 0;
    }
}

void __wglFollowWindow(WglDrawable* d) {
    int w = 0, h = 0;
    if (d->window && Win32GetClientSize(d->window, &w, &h)) {
        if (w != d->config.width || h != d->config.height) ++d->config.change_count;
        d->config.width = w;
        d->config.height = h;
    }
}

WglDrawable* __wglFindOrCreateDrawable(HDC dc, HWND window, HBITMAP bitmap, const GlDrawableConfig& config,
                                       uint32_t kind) {
    for (WglDrawable* d = g_drawables; d; d = d->next)
        if ((window && d->window == window) || (!window && d->dc == dc)) return d;
    auto* d = static_cast<WglDrawable*>(__wglHeapAlloc(sizeof(WglDrawable)));
    if (!d) return nullptr;
    d->mutex = __wglCreateDrawableMutex();
    if (!d->mutex) {
        __wglHeapFree(d);
        return nullptr;
    }
    d->dc = dc;
    d->window = window;
    d->bitmap = bitmap;
    d->kind = kind;
    d->config = config;
    if (kind == 0) d->config.flags |= kGlDrawableTopDown;  // window and bitmap rows run from the top; a pbuffer's do not
    d->pixel_format = GetPixelFormat(dc);
    d->callbacks = g_callbacks;
    if (!__wglDescribePbufferTexture(d, dc)) {
        __wglDestroyDrawableMutex(d->mutex);
        __wglHeapFree(d);
        return nullptr;
    }
    __wglFollowWindow(d);
    d->next = g_drawables;
    g_drawables = d;
    return d;
}

namespace {
void Unlink(WglDrawable* d) {
    for (WglDrawable** p = &g_drawables; *p; p = &(*p)->next) {
        if (*p == d) {
            *p = d->next;
            return;
        }
    }
}
void FreeDrawable(WglDrawable* d) {
    if (d->hook) UnhookWindowsHookEx(d->hook);  // the hook on the window's own thread
    const BOOL held = __wglWaitDrawableMutex(d->mutex);
    if (held) __wglReleaseDrawableMutex(d->mutex);
    __wglDestroyDrawableMutex(d->mutex);
    __wglHeapFree(d->render_texture);
    __wglHeapFree(d);
}
}  // namespace

WglDrawable* __wglFindWindowDrawable(HWND window) {
    if (!window) return nullptr;
    for (WglDrawable* d = g_drawables; d; d = d->next)
        if (d->window == window) return d;
    return nullptr;
}

void __wglDestroyWindowDrawable(WglDrawable* d) {
    if (!d) return;
    for (WglRenderContext* rc = d->contexts; rc; rc = rc->next_in_draw)
        if (rc->gl) rc->gl->methods.notify_drawable(rc->gl, kNotifyWindowChange);
    if (d->uses <= 1) {
        Unlink(d);
        FreeDrawable(d);
        return;
    }
    --d->uses;
    d->window = nullptr;
    d->dc = nullptr;
}

void __wglReleaseDrawableUse(WglDrawable* d) {
    if (!d || d->uses == 0 || --d->uses) return;
    Unlink(d);
    FreeDrawable(d);
}

void __wglFreeAllDrawables() {
    while (WglDrawable* d = g_drawables) {
        g_drawables = d->next;
        FreeDrawable(d);
    }
}

void __wglSetDrawableCallbacks(const WglDrawableCallbacks* callbacks) {
    g_callbacks = callbacks ? *callbacks : DefaultCallbacks();
}

WglDrawable* __wglDrawableList() { return g_drawables; }
size_t __wglDrawableCount() {
    size_t n = 0;
    for (WglDrawable* d = g_drawables; d; d = d->next) ++n;
    return n;
}
