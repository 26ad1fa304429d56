/*
 * Resolves the WGL extension functions through a name table and itself answers the
 * extension-string and swap-interval calls; the pbuffer, render-texture and read-drawable rows
 * point at functions of other modules. The calls answered here start from the thread's current
 * context, so their result depends on what is current. The built-in extension string is both the
 * source of the heap copies and the fallback for a context that carries none.
 */
#include "OpenGLCore/icd/icd_wgl.h"

#include <cstring>

#include "OpenGLCore/icd/icd_context.h"
#include "OpenGLCore/icd/icd_pbuffer.h"
#include "OpenGLCore/icd/icd_process.h"

#if defined(__i386__)
// On 32-bit x86 a stdcall function pops its own arguments; an entry built with the default
// convention would leave its caller's stack pointer off by the argument bytes.
#define WINAPI __attribute__((stdcall))
#else
#define WINAPI
#endif

const char* const kWglExtensionString =
    "WGL_ARB_extensions_string WGL_EXT_extensions_string WGL_EXT_swap_control WGL_ARB_pbuffer "
    "WGL_ARB_render_texture WGL_ARB_make_current_read";

namespace {

// The values follow the order of the names in kWglExtensionString. Functions of one extension
// share an index, as the two swap-control rows share 2.
enum : int32_t {
    kWglArbExtensionsString = 0,
    kWglExtExtensionsString = 1,
    kWglExtSwapControl = 2,
    kWglArbPbuffer = 3,
    kWglArbRenderTexture = 4,
    kWglArbMakeCurrentRead = 5,
};

template <class F>
const void* Fn(F f) {
    return reinterpret_cast<const void*>(f);
}

// Never null: without a context, a render context or a string of its own, the caller gets the
// built-in string.
const char* CurrentExtensions() {
    GlContext* ctx = __glGetCurrentContext();
    WglRenderContext* rc = ctx ? ctx->os.rc : nullptr;
    return rc && rc->wgl_extensions ? rc->wgl_extensions : kWglExtensionString;
}

WINAPI const char* GetExtensionsStringARB(HDC) { return CurrentExtensions(); }
WINAPI const char* GetExtensionsStringEXT() { return CurrentExtensions(); }

constexpr DWORD kErrInvalidHandle = 6, kErrInvalidData = 13;

// The thread's real context, null (with the last error) when only the null
// context is current.
GlContext* SwapContext(const char* name) {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx && ctx != __wglNullContext()) return ctx;
    __wglSetLastError(name, kErrInvalidHandle);
    return nullptr;
}

// The swap interval is the back end's (method 8 sets or reads it).
WINAPI BOOL SwapIntervalEXT(int interval) {
    GlContext* ctx = SwapContext("wglSwapIntervalEXT");
    if (!ctx) return FALSE;
    if (interval < 0) {
        __wglSetLastError("wglSwapIntervalEXT", kErrInvalidData);
        return FALSE;
    }
    // Only the low byte of the back end's answer counts, so 0x100 would read as FALSE.
    return ctx->methods.swap_interval(ctx, 1, interval) & 0xFF;
}
WINAPI int GetSwapIntervalEXT() {
    GlContext* ctx = SwapContext("wglGetSwapIntervalEXT");
    // 0 is also the result without a real context; the last error set by SwapContext then tells
    // the two apart.
    return ctx ? ctx->methods.swap_interval(ctx, 0, 0) & 0xFF : 0;
}

const GlProcNameRow kRows[] = {
    {kWglArbExtensionsString, "wglGetExtensionsStringARB", reinterpret_cast<const void*>(&GetExtensionsStringARB)},
    {kWglExtExtensionsString, "wglGetExtensionsStringEXT", reinterpret_cast<const void*>(&GetExtensionsStringEXT)},
    {kWglExtSwapControl, "wglSwapIntervalEXT", reinterpret_cast<const void*>(&SwapIntervalEXT)},
    {kWglExtSwapControl, "wglGetSwapIntervalEXT", reinterpret_cast<const void*>(&GetSwapIntervalEXT)},
    {kWglArbPbuffer, "wglCreatePbufferARB", Fn(&wglCreatePbufferARB)},
    {kWglArbPbuffer, "wglGetPbufferDCARB", Fn(&wglGetPbufferDCARB)},
    {kWglArbPbuffer, "wglReleasePbufferDCARB", Fn(&wglReleasePbufferDCARB)},
    {kWglArbPbuffer, "wglDestroyPbufferARB", Fn(&wglDestroyPbufferARB)},
    {kWglArbPbuffer, "wglQueryPbufferARB", Fn(&wglQueryPbufferARB)},
    {kWglArbRenderTexture, "wglBindTexImageARB", Fn(&wglBindTexImageARB)},
    {kWglArbRenderTexture, "wglReleaseTexImageARB", Fn(&wglReleaseTexImageARB)},
    {kWglArbRenderTexture, "wglSetPbufferAttribARB", Fn(&wglSetPbufferAttribARB)},
    {kWglArbMakeCurrentRead, "wglMakeContextCurrentARB", Fn(&wglMakeContextCurrentARB)},
    {kWglArbMakeCurrentRead, "wglGetCurrentReadDCARB", Fn(&wglGetCurrentReadDCARB)},
    {kWglProcNameEnd, nullptr, nullptr},
};

}  // namespace

const GlProcNameRow* __wglProcNameTable() { return kRows; }

char* __wglBuildExtensionString() {
    // Counts the terminator, which memcpy then copies along. The caller owns the block, which
    // comes from the private heap.
    size_t n = std::strlen(kWglExtensionString) + 1;
    auto* s = static_cast<char*>(__wglHeapAlloc(n));
    if (s) std::memcpy(s, kWglExtensionString, n);
    return s;
}
