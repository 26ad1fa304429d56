// The ICD's exports compiled into a test (icd_export.cpp among its
// sources), as the table the OpenGL runtime stand-in attaches to.
#pragma once
#include "OpenGLCore/icd/icd_context.h"
#include "platform/opengl32/opengl32.h"

extern "C" {
// With C linkage the parameter types are not part of the symbol name, so a declaration that
// disagrees with its definition in another source can still link. Keep these signatures in step
// with the definitions by hand.
GL32_APIENTRY BOOL DllMain(HINSTANCE, DWORD, void*);
GL32_APIENTRY BOOL DrvValidateVersion(ULONG);
GL32_APIENTRY void DrvSetCallbackProcs(int, void* const*);
GL32_APIENTRY LONG DrvDescribePixelFormat(HDC, int, UINT, PIXELFORMATDESCRIPTOR*);
GL32_APIENTRY BOOL DrvSetPixelFormat(HDC, LONG);
GL32_APIENTRY ULONG_PTR DrvCreateContext(HDC);
GL32_APIENTRY ULONG_PTR DrvCreateLayerContext(HDC, int);
GL32_APIENTRY const void* DrvSetContext(HDC, ULONG_PTR, WglSetProcTableFn);
GL32_APIENTRY BOOL DrvReleaseContext(ULONG_PTR);
GL32_APIENTRY BOOL DrvDeleteContext(ULONG_PTR);
GL32_APIENTRY BOOL DrvShareLists(ULONG_PTR, ULONG_PTR);
GL32_APIENTRY BOOL DrvCopyContext(ULONG_PTR, ULONG_PTR, UINT);
GL32_APIENTRY const void* DrvGetProcAddress(const char*);
GL32_APIENTRY BOOL DrvSwapBuffers(HDC);
GL32_APIENTRY BOOL DrvPresentBuffers(HDC, void*);
GL32_APIENTRY BOOL DrvDescribeLayerPlane(HDC, int, int, UINT, void*);
GL32_APIENTRY BOOL DrvSwapLayerBuffers(HDC, UINT);
}

namespace nivra_test {

// The table is filled by position, so the order must follow the members of IcdExports. The
// compiler catches a swap only where the types differ: DrvReleaseContext and DrvDeleteContext
// share one signature and could be exchanged unnoticed. Taking the addresses also makes the link
// need a definition of every entry.
inline gl32::IcdExports LinkedIcdExports() {
    return {&DllMain,         &DrvValidateVersion, &DrvSetCallbackProcs, &DrvDescribePixelFormat,
            &DrvSetPixelFormat, &DrvCreateContext, &DrvCreateLayerContext, &DrvSetContext,
            &DrvReleaseContext, &DrvDeleteContext, &DrvShareLists,       &DrvCopyContext,
            &DrvGetProcAddress, &DrvSwapBuffers,   &DrvPresentBuffers,   &DrvDescribeLayerPlane,
            &DrvSwapLayerBuffers};
}

}  // namespace nivra_test
