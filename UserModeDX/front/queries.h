// Queries: event queries answered by fence objects, occlusion queries by
// the engine's counters, both through the layer's synchronisation objects;
// their results reach the runtime through GetQueryData or, for the legacy
// command path, as a response buffer.
#pragma once
#include "UserModeDX/front/d3d_device.h"

constexpr ULONG kQueryEnd = 0x1, kQueryBegin = 0x2;
constexpr ULONG kQueryEvent = 8, kQueryOcclusion = 9;

// E_INVALIDARG for another type or a handle in use, E_OUTOFMEMORY when the
// record cannot be allocated.
HRESULT D3dCreateQuery(D3dDevice* device, ULONG handle, ULONG type);
HRESULT D3dIssueQuery(D3dDevice* device, ULONG handle, ULONG flags);
HRESULT D3dDestroyQuery(D3dDevice* device, ULONG handle);
D3dQuery* D3dFindQuery(D3dDevice* device, ULONG handle);
// The answered pending queries into `buffer`: the bytes written, 0 when
// nothing was.
ULONG D3dWriteQueryResponses(D3dDevice* device, void* buffer, ULONG size);
