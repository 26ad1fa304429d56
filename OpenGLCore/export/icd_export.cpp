// Exports of the OpenGL installable client driver, in the calling
// convention of the client-driver interface.
#include "OpenGLCore/icd/icd_context.h"
#include "OpenGLCore/icd/icd_drawable.h"
#include "OpenGLCore/icd/icd_present.h"
#include "OpenGLCore/icd/icd_process.h"

#if defined(__i386__)
// In the 32-bit build each export removes its own arguments from the stack, so parameter counts
// and widths must match what the runtime pushes; a mismatch leaves the caller's stack unbalanced.
#define ICD_EXPORT extern "C" __attribute__((visibility("default"), stdcall))
#else
#define ICD_EXPORT extern "C" __attribute__((visibility("default")))
#endif

ICD_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, void* reserved) { return __wglDllMain(module, reason, reserved); }
ICD_EXPORT BOOL DrvValidateVersion(ULONG version) { return IcdValidateVersion(version); }
ICD_EXPORT BOOL DrvCopyContext(ULONG_PTR source, ULONG_PTR destination, UINT mask) {
    return IcdCopyContext(source, destination, mask);
}
// The result is a number drawn from a counter, not a pointer. 0 means failure, and later calls
// find the record by searching for the number.
ICD_EXPORT ULONG_PTR DrvCreateContext(HDC dc) { return IcdCreateContext(dc); }
ICD_EXPORT ULONG_PTR DrvCreateLayerContext(HDC dc, int plane) { return IcdCreateLayerContext(dc, plane); }
ICD_EXPORT BOOL DrvDeleteContext(ULONG_PTR handle) { return IcdDeleteContext(handle); }
ICD_EXPORT BOOL DrvDescribeLayerPlane(HDC dc, int format, int plane, UINT size, void* descriptor) {
    return IcdDescribeLayerPlane(dc, format, plane, size, descriptor);
}
// __wglDescribeInto calls this same function, so the descriptors the runtime sees and those a
// context is created with come from one source.
ICD_EXPORT LONG DrvDescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR* pfd) {
    return __wglDescribePixelFormat(dc, format, size, pfd);
}
ICD_EXPORT int DrvGetLayerPaletteEntries(HDC dc, int plane, int start, int count, void* colours) {
    return IcdGetLayerPaletteEntries(dc, plane, start, count, colours);
}
ICD_EXPORT const void* DrvGetProcAddress(const char* name) { return IcdGetProcAddress(name); }
ICD_EXPORT BOOL DrvPresentBuffers(HDC dc, void* block) { return IcdPresentBuffers(dc, block); }
ICD_EXPORT BOOL DrvRealizeLayerPalette(HDC dc, int plane, BOOL realize) { return IcdRealizeLayerPalette(dc, plane, realize); }
// The handle selects nothing: IcdReleaseContext releases whichever context is current on the
// calling thread.
ICD_EXPORT BOOL DrvReleaseContext(ULONG_PTR handle) { return IcdReleaseContext(handle); }
ICD_EXPORT void DrvSetCallbackProcs(int count, void* const* callbacks) { IcdSetCallbackProcs(count, callbacks); }
// On success the pointer leads to a GlDispatchTable, whose entry count comes before its slots;
// null tells the runtime that the switch failed.
ICD_EXPORT const void* DrvSetContext(HDC dc, ULONG_PTR handle, WglSetProcTableFn callback) {
    return IcdSetContext(dc, handle, callback);
}
ICD_EXPORT int DrvSetLayerPaletteEntries(HDC dc, int plane, int start, int count, const void* colours) {
    return IcdSetLayerPaletteEntries(dc, plane, start, count, colours);
}
// Nothing is stored here. A drawable whose format is still 0 takes the DC's format at
// make-current.
ICD_EXPORT BOOL DrvSetPixelFormat(HDC dc, LONG format) { return IcdSetPixelFormat(dc, format); }
ICD_EXPORT BOOL DrvShareLists(ULONG_PTR first, ULONG_PTR second) { return IcdShareLists(first, second); }
ICD_EXPORT BOOL DrvSwapBuffers(HDC dc) { return IcdSwapBuffers(dc); }
ICD_EXPORT BOOL DrvSwapLayerBuffers(HDC dc, UINT planes) { return IcdSwapLayerBuffers(dc, planes); }
