// The device function table: 99 slot entries, each finding the core device
// in the wrapper and forwarding to the code that implements it.
#pragma once
#include <cstdint>

#include "platform/d3d9rt/d3d9_ddi.h"

struct D3dDevice;

// The table image.
const D3DDDI_DEVICEFUNCS& D3dDeviceFuncsImage();
// Copies as many slots as a runtime of `runtime_version` has room for.
void D3dCopyDeviceFuncs(D3DDDI_DEVICEFUNCS* out, ULONG runtime_version);
// pfnDestroyDevice (slot 92).
HRESULT D3dDestroyDeviceEntry(HANDLE device);
// Whether the vertices [min, min + count) an indexed draw names stay within
// the caps' maximum vertex index (32 bits without caps): the vertex path
// transforms the whole range.
bool D3dVertexRangeAllowed(const D3dDevice* d, uint64_t min, uint64_t count);
