#include "OpenGLCore/icd/icd_wgl.h"

#include <cstring>

#include "OpenGLCore/icd/icd_context.h"
#include "OpenGLCore/icd/icd_process.h"

#if defined(__i386__)
#define WINAPI __attribute__((stdcall))
#else
#define WINAPI
#endif

const char* const kWglExtensionString = "WGL_ARB_extensions_string WGL_EXT_extensions_string WGL_EXT_swap_control";

namespace {

enum : int32_t { kWglArbExtensionsString = 0, kWglExtExtensionsString = 1, kWglExtSwapControl = 2 };

const char* CurrentExtensions() {
    GlContext* ctx = __glGetCurrentContext();
    WglRenderContext* rc = ctx ? ctx->os.rc : nullptr;
    return rc && rc->wgl_extensions ? rc->wgl_extensions : kWglExtensionString;
}

WINAPI const char* GetExtensionsStringARB(HDC) { return CurrentExtensions(); }
WINAPI const char* GetExtensionsStringEXT() { return CurrentExtensions(); }

// The swap interval of the thread's context (method 8, the back end's hook).
WINAPI BOOL SwapIntervalEXT(int interval) {
    GlContext* ctx = __glGetCurrentContext();
    if (!ctx || ctx == __wglNullContext() || interval < 0) {
        __wglSetLastError("wglSwapIntervalEXT", 87);
        return FALSE;
    }
    ctx->methods.swap_interval(ctx, 1, interval);
    ctx->state.swap_interval = interval;
    return TRUE;
}
WINAPI int GetSwapIntervalEXT() {
    GlContext* ctx = __glGetCurrentContext();
    if (!ctx || ctx == __wglNullContext()) return 0;
    return ctx->state.swap_interval < 0 ? 1 : ctx->state.swap_interval;
}

const GlProcNameRow kRows[] = {
    {kWglArbExtensionsString, "wglGetExtensionsStringARB", reinterpret_cast<const void*>(&GetExtensionsStringARB)},
    {kWglExtExtensionsString, "wglGetExtensionsStringEXT", reinterpret_cast<const void*>(&GetExtensionsStringEXT)},
    {kWglExtSwapControl, "wglSwapIntervalEXT", reinterpret_cast<const void*>(&SwapIntervalEXT)},
    {kWglExtSwapControl, "wglGetSwapIntervalEXT", reinterpret_cast<const void*>(&GetSwapIntervalEXT)},
    {kWglProcNameEnd, nullptr, nullptr},
};

}  // namespace

const GlProcNameRow* __wglProcNameTable() { return kRows; }

char* __wglBuildExtensionString() {
    size_t n = std::strlen(kWglExtensionString) + 1;
    auto* s = static_cast<char*>(__wglHeapAlloc(n));
    if (s) std::memcpy(s, kWglExtensionString, n);
    return s;
}
