// The kernel-thunk services of GlOsServices (slots 18-34): gdi32's
// graphics-kernel thunks bound at run time, the primary adapter, the
// kernel device and contexts, allocations, submission, escapes and the
// video source's exclusive owner.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_services.h"
#include "platform/win32/d3dkmt.h"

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

// Calls a bound thunk with its argument block (STATUS_NOT_SUPPORTED when
// it is not bound).
NTSTATUS __wglCallThunk(GlKernelThunk thunk, void* args);

// A shared resource opened by its global handle: the open's block, whose
// buffers (from the private heap) go with the record.
struct WglOpenedResource {
    D3DKMT_OPENRESOURCE open{};
    WglOpenedResource() = default;
    WglOpenedResource(const WglOpenedResource&) = delete;
    WglOpenedResource& operator=(const WglOpenedResource&) = delete;
    ~WglOpenedResource();
};
// Queries the resource, takes the buffers its private data needs and
// opens every allocation: 0, E_FAIL when the query fails or names no
// allocation, E_OUTOFMEMORY, or the open's status.
int32_t __wglOpenSharedResource(uint32_t device, uint32_t share, WglOpenedResource* opened);
