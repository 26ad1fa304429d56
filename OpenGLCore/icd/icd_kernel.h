// The kernel-thunk services of GlOsServices (slots 18-34): gdi32's
// graphics-kernel thunks bound at run time, the primary adapter, the
// kernel device and contexts, allocations, submission, escapes and the
// video source's exclusive owner.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_services.h"

// The thunk entry points in the order they are bound.
enum GlKernelThunk : int {
    kKmtCreateAllocation, kKmtQueryResourceInfo, kKmtOpenResource, kKmtDestroyAllocation,
    kKmtSetAllocationPriority, kKmtQueryAllocationResidency, kKmtCreateDevice, kKmtDestroyDevice,
    kKmtQueryAdapterInfo, kKmtLock, kKmtUnlock, kKmtGetDisplayModeList, kKmtSetDisplayMode,
    kKmtGetMultisampleMethodList, kKmtPresent, kKmtRender, kKmtOpenAdapterFromHdc,
    kKmtOpenAdapterFromDeviceName, kKmtCloseAdapter, kKmtGetSharedPrimaryHandle, kKmtEscape,
    kKmtSetVidPnSourceOwner, kKmtReleaseProcessVidPnSourceOwners, kKmtCreateOverlay, kKmtUpdateOverlay,
    kKmtFlipOverlay, kKmtDestroyOverlay, kKmtWaitForVerticalBlankEvent, kKmtSetGammaRamp, kKmtGetDeviceState,
    kKmtCreateDCFromMemory, kKmtDestroyDCFromMemory, kKmtSetContextSchedulingPriority,
    kKmtGetContextSchedulingPriority, kKmtSetProcessSchedulingPriorityClass,
    kKmtGetProcessSchedulingPriorityClass, kKmtGetScanLine, kKmtChangeSurfacePointer, kKmtSetQueuedLimit,
    kKmtPollDisplayChildren, kKmtInvalidateActiveVidPn, kKmtCheckOcclusion, kKmtCheckExclusiveOwnership,
    kKmtSetDisplayPrivateDriverFormat, kKmtCreateContext, kKmtDestroyContext, kKmtCreateSynchronizationObject,
    kKmtDestroySynchronizationObject, kKmtWaitForSynchronizationObject, kKmtSignalSynchronizationObject,
    kGlKernelThunkCount
};
extern const char* const* const kGlKernelThunkNames;  // kGlKernelThunkCount names

// The process-wide thunk table (null entries until slot 18 binds them).
struct GlKernelThunkTable {
    void* entries[kGlKernelThunkCount];
};
const GlKernelThunkTable& __wglKernelThunks();

// Fills slots 18-34 of a services table.
void __wglFillKernelServices(GlOsServices* os);
