#include "miniport/core/driver_entry.h"

#include <cstring>
#include "miniport/core/adapter_info.h"
#include "miniport/core/adapter_lifecycle.h"
#include "miniport/core/allocations.h"
#include "miniport/core/app_detection.h"
#include "miniport/core/children.h"
#include "miniport/core/control.h"
#include "miniport/core/display_i2c.h"
#include "miniport/core/escape.h"
#include "miniport/core/fence_page.h"
#include "miniport/core/fences.h"
#include "miniport/core/handle_table.h"
#include "miniport/core/interrupts.h"
#include "miniport/core/paging.h"
#include "miniport/core/pointer.h"
#include "miniport/core/power.h"
#include "miniport/core/present.h"
#include "miniport/core/remaining_ddis.h"
#include "miniport/core/render.h"
#include "miniport/core/scanline.h"
#include "miniport/core/submit.h"
#include "miniport/core/swizzle.h"
#include "miniport/display/vidpn.h"

void KmdFillInitializationData(DRIVER_INITIALIZATION_DATA* data) {
    std::memset(data, 0, sizeof(*data));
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
    data->DxgkDdiInterruptRoutine = DxgkDdiInterruptRoutine;
    data->DxgkDdiDpcRoutine = DxgkDdiDpcRoutine;
    data->DxgkDdiControlInterrupt = DxgkDdiControlInterrupt;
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
    data->DxgkDdiStopCapture = DxgkDdiSharedSuccess<HANDLE, const DXGKARG_STOPCAPTURE*>;
    data->DxgkDdiCloseAllocation = DxgkDdiSharedSuccess<HANDLE, const DXGKARG_CLOSEALLOCATION*>;
    data->DxgkDdiUpdateOverlay = DxgkDdiSharedSuccess<HANDLE, const DXGKARG_UPDATEOVERLAY*>;
    data->DxgkDdiFlipOverlay = DxgkDdiSharedSuccess<HANDLE, const DXGKARG_FLIPOVERLAY*>;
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

NTSTATUS KmdDriverEntry(DRIVER_OBJECT* driver_object, UNICODE_STRING* registry_path) {
    // A load starts from clean driver-wide state.
    AppDetectionReset();
    FencePageReset();
    HandleTablesReset();
    DRIVER_INITIALIZATION_DATA data;
    KmdFillInitializationData(&data);
    return DxgkInitialize(driver_object, registry_path, &data);
}
