// The DrawPrimitives2 callback of the older driver model: one command
// buffer walked command by command into the Direct3D front end's state
// handlers and the layer's draw entries, with the range checks of every
// record the application wrote, the wireframe edge rule, the merging of
// indexed triangle lists and the error reporting.
#pragma once
#include "platform/ddrt/ddrt_ddi.h"

struct D3dDevice;

// Always DDHAL_DRIVER_HANDLED; the outcome is in `ddrval` (with
// `dwErrorOffset` naming the failing command's offset).
ULONG D3dLegacyDrawPrimitives2(D3DHAL_DRAWPRIMITIVES2DATA* data);

// The runtime's parse-unknown-command callback (none: unknown commands
// fail like the range checks). Process-wide, set once by the driver's
// initialisation.
void D3dSetParseUnknownCommandCallback(PFND3DPARSEUNKNOWNCOMMAND callback);
PFND3DPARSEUNKNOWNCOMMAND D3dParseUnknownCommandCallback();

// The merged-index scratch block of a device (262,144 bytes, made on first
// need; D3dFreeLegacyBlocks frees it with the handle table at teardown).
constexpr ULONG kD3dIndexMergeBytes = 0x40000;

// The legacy surface handles of a device (what the older model's surface
// creation associates): the front end's resource value of a handle, 0 for
// a handle never associated. Handles are looked up, never used as pointers.
ULONG_PTR D3dLegacyHandleValue(D3dDevice* device, ULONG handle);
// Associates a handle with a resource value (0 releases it); the table
// grows to the next multiple of 1024 above the handle, up to
// kD3dMaxLegacyHandles. E_OUTOFMEMORY when it cannot.
constexpr ULONG kD3dMaxLegacyHandles = 1u << 20;
HRESULT D3dLegacyAssociateHandle(D3dDevice* device, ULONG handle, ULONG_PTR value);
// The handle table's capacity (entries) of a device, 0 before its first use.
ULONG D3dLegacyHandleCapacity(D3dDevice* device);
