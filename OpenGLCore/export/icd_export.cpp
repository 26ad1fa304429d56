// Exports of the OpenGL installable client driver. Entry points that have no
// implementation yet answer failure, so the runtime sees a driver that loads
// but offers no pixel formats or contexts.
#include "OpenGLCore/icd/icd_entry.h"

#define ICD_EXPORT extern "C" __attribute__((visibility("default"), stdcall))

ICD_EXPORT BOOL DllMain(void* module, DWORD reason, void* reserved) { return IcdDllMain(module, reason, reserved); }
ICD_EXPORT BOOL DrvValidateVersion(ULONG version) { return IcdValidateVersion(version); }
ICD_EXPORT BOOL DrvCopyContext(ULONG_PTR, ULONG_PTR, unsigned) { return FALSE; }
ICD_EXPORT ULONG_PTR DrvCreateContext(void*) { return 0; }
ICD_EXPORT ULONG_PTR DrvCreateLayerContext(void*, int) { return 0; }
ICD_EXPORT BOOL DrvDeleteContext(ULONG_PTR) { return FALSE; }
ICD_EXPORT BOOL DrvDescribeLayerPlane(void*, int, int, unsigned, void*) { return FALSE; }
ICD_EXPORT LONG DrvDescribePixelFormat(void*, int, unsigned, void*) { return 0; }
ICD_EXPORT int DrvGetLayerPaletteEntries(void*, int, int, int, void*) { return 0; }
ICD_EXPORT void* DrvGetProcAddress(const char*) { return nullptr; }
ICD_EXPORT BOOL DrvPresentBuffers(void*, void*) { return FALSE; }
ICD_EXPORT BOOL DrvRealizeLayerPalette(void*, int, BOOL) { return FALSE; }
ICD_EXPORT BOOL DrvReleaseContext(ULONG_PTR) { return FALSE; }
ICD_EXPORT void DrvSetCallbackProcs(int, void*) {}
ICD_EXPORT void* DrvSetContext(void*, ULONG_PTR, void*) { return nullptr; }
ICD_EXPORT int DrvSetLayerPaletteEntries(void*, int, int, int, const void*) { return 0; }
ICD_EXPORT BOOL DrvSetPixelFormat(void*, LONG) { return FALSE; }
ICD_EXPORT BOOL DrvShareLists(ULONG_PTR, ULONG_PTR) { return FALSE; }
ICD_EXPORT BOOL DrvSwapBuffers(void*) { return FALSE; }
ICD_EXPORT BOOL DrvSwapLayerBuffers(void*, unsigned) { return FALSE; }
