// Present and swap: a swap asks the OpenGL runtime to present (its present
// callback); the runtime calls DrvPresentBuffers back with the window's
// redirection surface, and the driver copies the drawable's colour buffer
// into it (windowed) or presents to the screen through the graphics kernel
// itself (full-screen).
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_context.h"
#include "platform/win32/win32.h"

struct WglRenderContext;

BOOL IcdSwapBuffers(HDC dc);
// Any plane mask swaps the main plane.
BOOL IcdSwapLayerBuffers(HDC dc, UINT planes);
// `block` is the runtime's IcdPresentBuffers; its private data must name
// one of the process's rendering contexts.
BOOL IcdPresentBuffers(HDC dc, const void* block);

// GlOsServices slot 14: the present request of the context's rendering
// context, under the process lock.
int __wglPresentLocked(GlContext* ctx);
// Builds the present request and hands it to the runtime's present
// callback; the callback's answer.
BOOL __wglRequestPresent(WglRenderContext* rc);
// Presents the draw drawable through the graphics kernel: a flip when it
// is full-screen (setting the display mode first when that is pending),
// else a blit of its rectangle.
BOOL __wglPresentFullScreen(WglRenderContext* rc);
// Opens the redirection surface `share` on `device` and lets the back end
// wrap it into the draw drawable's slot: 0, or the failing step's status.
int32_t __wglOpenRedirectionSurface(WglRenderContext* rc, uint32_t device, uint32_t share);
