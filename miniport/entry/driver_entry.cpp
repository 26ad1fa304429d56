/*
 * Connects the graphics kernel to the driver's callbacks. KmdDriverEntry resets the driver-wide
 * state, has KmdFillInitializationData build the callback table on its stack, and passes that
 * table to DxgkInitialize, whose status becomes the result of the load. From then on control
 * enters the driver through the registered slots, so a callback missing from the table cannot be
 * reached.
 */
#include "miniport/entry/driver_entry.h"

#include <cstring>
#include "miniport/adapter/adapter_info.h"
#include "miniport/entry/adapter_lifecycle.h"
#include "miniport/memory/allocations.h"
#include "miniport/adapter/app_detection.h"
#include "miniport/display/outputs/children.h"
#include "miniport/control/control.h"
#include "miniport/display/outputs/display_i2c.h"
#include "miniport/control/escape.h"
#include "miniport/submit/fence_page.h"
#include "miniport/submit/fences.h"
#include "miniport/memory/handle_table.h"
#include "miniport/submit/interrupts.h"
#include "miniport/submit/paging.h"
#include "miniport/display/scanout/pointer.h"
#include "miniport/display/power/power.h"
#include "miniport/display/scanout/present.h"
#include "miniport/entry/small_ddis.h"
#include "miniport/submit/render.h"
#include "miniport/display/scanout/scanline.h"
#include "miniport/submit/submit.h"
#include "miniport/memory/swizzle.h"
#include "miniport/display/scanout/vidpn.h"

void KmdFillInitializationData(DRIVER_INITIALIZATION_DATA* data) {
    // A slot that is not assigned below stays null, not random stack data, since the caller passes
    // an uninitialised local.
    std::memset(data, 0, sizeof(*data));
    // Tells the graphics kernel which layout of the table to expect; it has to come from the same
    // header as the structure itself.
    data->Version = DXGKDDI_INTERFACE_VERSION;
    data->DxgkDdiAddDevice = DxgkDdiAddDevice;
    data->DxgkDdiStartDevice = DxgkDdiStartDevice;
    data->DxgkDdiStopDevice = DxgkDdiStopDevice;
    data->DxgkDdiRemoveDevice = DxgkDdiRemoveDevice;
    data->DxgkDdiDispatchIoRequest = DxgkDdiDispatchIoRequest;
    data->DxgkDdiQueryChildRelations = DxgkDdiQueryChildRelations;
    data->DxgkDdiQueryChildStatus = DxgkDdiQueryChildStatus;
    data->DxgkDdiQueryDeviceDescriptor = DxgkDdiQueryDeviceDescriptor;
    data->DxgkDdiNotifyAcpiEvent = DxgkDdiNotifyAcpiEvent;
    data->DxgkDdiUnload = DxgkDdiUnload;
    data->DxgkDdiQueryAdapterInfo = DxgkDdiQueryAdapterInfo;
    data->DxgkDdiCreateDevice = DxgkDdiCreateDevice;
    data->DxgkDdiDestroyDevice = DxgkDdiDestroyDevice;
    data->DxgkDdiCreateAllocation = DxgkDdiCreateAllocation;
    data->DxgkDdiDestroyAllocation = DxgkDdiDestroyAllocation;
    data->DxgkDdiDescribeAllocation = DxgkDdiDescribeAllocation;
    data->DxgkDdiGetStandardAllocationDriverData = DxgkDdiGetStandardAllocationDriverData;
    data->DxgkDdiOpenAllocation = DxgkDdiOpenAllocation;
    data->DxgkDdiBuildPagingBuffer = DxgkDdiBuildPagingBuffer;
    // The interrupt routine runs at device interrupt level and the DPC routine at dispatch level,
    // so whatever they reach must stay in non-paged memory and must not wait.
    data->DxgkDdiInterruptRoutine = DxgkDdiInterruptRoutine;
    data->DxgkDdiDpcRoutine = DxgkDdiDpcRoutine;
    data->DxgkDdiControlInterrupt = DxgkDdiControlInterrupt;
    // These slots form one path: Render and Present produce command buffers, Patch puts in the
    // final addresses, and SubmitCommand hands them to the hardware. A change to the buffer format
    // in one of them concerns the others.
    data->DxgkDdiRender = DxgkDdiRender;
    data->DxgkDdiPresent = DxgkDdiPresent;
    data->DxgkDdiPatch = DxgkDdiPatch;
    data->DxgkDdiSubmitCommand = DxgkDdiSubmitCommand;
    data->DxgkDdiPreemptCommand = DxgkDdiPreemptCommand;
    data->DxgkDdiQueryCurrentFence = DxgkDdiQueryCurrentFence;
    data->DxgkDdiSetPowerState = DxgkDdiSetPowerState;
    data->DxgkDdiResetDevice = DxgkDdiResetDevice;
    data->DxgkDdiQueryInterface = DxgkDdiQueryInterface;
    data->DxgkDdiControlEtwLogging = DxgkDdiControlEtwLogging;
    data->DxgkDdiAcquireSwizzlingRange = DxgkDdiAcquireSwizzlingRange;
    data->DxgkDdiReleaseSwizzlingRange = DxgkDdiReleaseSwizzlingRange;
    data->DxgkDdiSetPalette = DxgkDdiSetPalette;
    data->DxgkDdiSetPointerPosition = DxgkDdiSetPointerPosition;
    data->DxgkDdiSetPointerShape = DxgkDdiSetPointerShape;
    // A pair used around a hang: the reset comes first, and the restart lets work resume after it.
    data->DxgkDdiResetFromTimeout = DxgkDdiResetFromTimeout;
    data->DxgkDdiRestartFromTimeout = DxgkDdiRestartFromTimeout;
    data->DxgkDdiEscape = DxgkDdiEscape;
    data->DxgkDdiCollectDbgInfo = DxgkDdiCollectDbgInfo;
    data->DxgkDdiGetScanLine = DxgkDdiGetScanLine;
    data->DxgkDdiCreateOverlay = DxgkDdiCreateOverlay;
    data->DxgkDdiDestroyOverlay = DxgkDdiDestroyOverlay;
    data->DxgkDdiDestroyContext = DxgkDdiDestroyContext;
    // The slots that only succeed share one routine.
    data->DxgkDdiRecommendMonitorModes = DxgkDdiSharedSuccess<HANDLE, const DXGKARG_RECOMMENDMONITORMODES*>;
    // The template arguments must spell out the slot's exact parameter list, or the function
    // pointer does not convert to the slot's type and the build fails.
    data->DxgkDdiStopCapture = DxgkDdiSharedSuccess<HANDLE, const DXGKARG_STOPCAPTURE*>;
    data->DxgkDdiCloseAllocation = DxgkDdiSharedSuccess<HANDLE, const DXGKARG_CLOSEALLOCATION*>;
    data->DxgkDdiUpdateOverlay = DxgkDdiSharedSuccess<HANDLE, const DXGKARG_UPDATEOVERLAY*>;
    data->DxgkDdiFlipOverlay = DxgkDdiSharedSuccess<HANDLE, const DXGKARG_FLIPOVERLAY*>;
    // The argument block is writable here, but the shared routine leaves it untouched, so no
    // driver context is created and DxgkDdiDestroyContext has nothing to release.
    data->DxgkDdiCreateContext = DxgkDdiSharedSuccess<HANDLE, DXGKARG_CREATECONTEXT*>;
    data->DxgkDdiIsSupportedVidPn = DxgkDdiIsSupportedVidPn;
    data->DxgkDdiRecommendFunctionalVidPn = DxgkDdiRecommendFunctionalVidPn;
    data->DxgkDdiEnumVidPnCofuncModality = DxgkDdiEnumVidPnCofuncModality;
    data->DxgkDdiSetVidPnSourceAddress = DxgkDdiSetVidPnSourceAddress;
    data->DxgkDdiSetVidPnSourceVisibility = DxgkDdiSetVidPnSourceVisibility;
    data->DxgkDdiCommitVidPn = DxgkDdiCommitVidPn;
    data->DxgkDdiUpdateActiveVidPnPresentPath = DxgkDdiUpdateActiveVidPnPresentPath;
    data->DxgkDdiRecommendVidPnTopology = DxgkDdiRecommendVidPnTopology;
    // The slots of the DDIs built elsewhere in the driver are filled here as
    // each one lands.
}

// The resets must come before DxgkInitialize, because once the table is registered the callbacks
// may start to use that state. A failure from DxgkInitialize is returned unchanged, with no
// cleanup here.
NTSTATUS KmdDriverEntry(DRIVER_OBJECT* driver_object, UNICODE_STRING* registry_path) {
    // A load starts from clean driver-wide state.
    AppDetectionReset();
    FencePageReset();
    HandleTablesReset();
    DRIVER_INITIALIZATION_DATA data;
    KmdFillInitializationData(&data);
    return DxgkInitialize(driver_object, registry_path, &data);
}
