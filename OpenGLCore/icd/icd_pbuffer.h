// Pbuffers: drawables of hidden, disabled popup windows of the driver's
// own window class, their device contexts, and the render-to-texture
// attributes that let a pbuffer's colour buffer be bound as a texture;
// also the separate read drawable of a make-current.
#pragma once
#include <cstdint>

#include "OpenGLCore/icd/icd_drawable.h"
#include "platform/win32/win32.h"

#if defined(__i386__)
#define WGLAPI __attribute__((stdcall))
#else
#define WGLAPI
#endif

// Attribute names and values of the pbuffer and render-texture calls.
constexpr int kWglPbufferLargest = 0x2033, kWglPbufferWidth = 0x2034, kWglPbufferHeight = 0x2035;
constexpr int kWglPbufferLost = 0x2036;
constexpr int kWglTextureFormat = 0x2072, kWglTextureTarget = 0x2073, kWglMipmapTexture = 0x2074;
constexpr int kWglTextureRgb = 0x2075, kWglTextureRgba = 0x2076, kWglNoTexture = 0x2077;
constexpr int kWglTextureCubeMap = 0x2078, kWglTexture1D = 0x2079, kWglTexture2D = 0x207A;
constexpr int kWglMipmapLevel = 0x207B, kWglCubeMapFace = 0x207C;
constexpr int kWglCubeMapPositiveX = 0x207D, kWglCubeMapNegativeZ = 0x2082;
constexpr int kWglFrontLeft = 0x2083, kWglFrontRight = 0x2084, kWglBackLeft = 0x2085, kWglBackRight = 0x2086;
// The GL buffer codes the context methods take.
constexpr int kGlFrontLeft = 0x400, kGlBackLeft = 0x402;

// Last-error codes of the pbuffer calls.
constexpr DWORD kWglErrInvalidHandle = 6, kWglErrNoMemory = 8, kWglErrInvalidData = 13;
constexpr DWORD kWglErrDcNotFound = 1425, kWglErrInvalidPixelFormat = 2000, kWglErrInvalidOperation = 4317;

extern const char* const kWglPbufferClassName;  // "OGL_PBuffer"

struct WglPbufferDC {
    WglPbufferDC* next;
    HDC dc;
};

struct WglPbuffer {
    WglPbuffer* next;
    WglPbuffer* self;  // the handle; valid only while a listed record's self equals it
    int32_t pixel_format;
    HWND window;
    WglPbufferDC* dcs;
    int32_t width, height;
    int32_t largest;
    int32_t lost;
    int32_t texture_format;
    int32_t texture_target;
    int32_t mipmap_level;
    int32_t cube_map_face;
    int32_t mipmap_texture;
};

// What a pbuffer drawable's colour buffer is as a texture (written under
// the drawable's mutex, read by the back end under it).
struct WglRenderTextureDesc {
    uint8_t enabled;        // 0 for WGL_NO_TEXTURE_ARB
    uint8_t reserved_byte;
    uint32_t target;        // GL_TEXTURE_CUBE_MAP, GL_TEXTURE_1D or GL_TEXTURE_2D
    uint32_t mipmap;
    uint32_t internal_format;  // GL_RGB or GL_RGBA
    uint32_t reserved_word;
    uint32_t face;          // GL_TEXTURE_CUBE_MAP_POSITIVE_X ..
    uint32_t level;
};

using HPBUFFER = WglPbuffer*;

// The WGL extension functions.
WGLAPI HPBUFFER wglCreatePbufferARB(HDC dc, int format, int width, int height, const int* attributes);
WGLAPI HDC wglGetPbufferDCARB(HPBUFFER pbuffer);
WGLAPI int wglReleasePbufferDCARB(HPBUFFER pbuffer, HDC dc);
WGLAPI BOOL wglDestroyPbufferARB(HPBUFFER pbuffer);
WGLAPI BOOL wglQueryPbufferARB(HPBUFFER pbuffer, int attribute, int* value);
WGLAPI BOOL wglBindTexImageARB(HPBUFFER pbuffer, int buffer);
WGLAPI BOOL wglReleaseTexImageARB(HPBUFFER pbuffer, int buffer);
WGLAPI BOOL wglSetPbufferAttribARB(HPBUFFER pbuffer, const int* attributes);
WGLAPI BOOL wglMakeContextCurrentARB(HDC draw_dc, HDC read_dc, ULONG_PTR handle);
WGLAPI HDC wglGetCurrentReadDCARB();

// The listed pbuffer of a handle, null when none (process lock taken).
WglPbuffer* __wglFindPbuffer(HPBUFFER handle);
// The pbuffer whose DC list holds the DC, null when none.
WglPbuffer* __wglFindPbufferByDC(HDC dc);
// Attaches the render-texture description to a drawable made for a
// pbuffer's DC; FALSE (code 8) when it cannot be allocated.
BOOL __wglDescribePbufferTexture(WglDrawable* drawable, HDC dc);
// The surface of a pbuffer's front-left (0x400) or back-left (0x402)
// buffer, null when the pbuffer or its texture format or the surface is
// missing (the GL context's texture-image binding asks it).
void* __wglGetWindowBuffer(HANDLE pbuffer, uint32_t buffer);
// GL context methods 9 and 10 over a pbuffer (a WglPbuffer) and its
// front-left or back-left buffer: the buffer bound as the image of the
// texture on the active unit, and released from it (0 refused).
int __wglBindPbufferImage(GlContext* ctx, void* pbuffer, int buffer);
int __wglReleasePbufferImage(GlContext* ctx, void* pbuffer, int buffer);
// Destroys every listed pbuffer (process detach).
void __wglDestroyAllPbuffers();
size_t __wglPbufferCount();
// The class use count (the class is registered while it is above 0).
uint32_t __wglPbufferClassUses();
