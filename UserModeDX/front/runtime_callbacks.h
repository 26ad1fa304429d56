// Every call of the runtime's device callbacks: the adapters the layer's
// command-buffer manager and block pool call (render, lock and unlock an
// allocation, allocate, deallocate, escape) and the device functions that
// map onto one callback (flush, lock, unlock, set priority, query
// residency, set display mode, present).
#pragma once
#include "UserModeDX/front/d3d_device.h"
#include "layer/core/host_services.h"

struct SysMemRequest;
struct SysMemBlock;

// The host table the driver installs: the Direct3D host's with the device
// callbacks behind render, allocate, deallocate and escape.
const HostServices& FrontHostServices();

int32_t LH_KickoffDMA(LayerContext* ctx, ULONG length, ULONG allocations, ULONG patches);
HRESULT LH_LockAllocation(LayerContext* ctx, ULONG* allocation, void** data, ULONG layer_flags, ULONG value);
HRESULT LH_UnlockAllocation(LayerContext* ctx, ULONG allocation);
ULONG LH_Allocate(LayerContext* ctx, SysMemRequest* request);
ULONG LH_Deallocate(LayerContext* ctx, SysMemBlock* block);
int32_t LH_Escape(LayerContext* ctx, void* block, ULONG size);
// The runtime lock flags of layer lock flags (without the retry bit).
ULONG D3dLockCbFlags(ULONG layer_flags);

// Clears the error word and flushes; the error word (a failed render
// callback: D3DERR_DEVICELOST).
HRESULT D3dFlush(D3dDevice* device);
HRESULT LH_Lock(D3dDevice* device, D3DDDIARG_LOCK* args);
HRESULT LH_Unlock(D3dDevice* device, const D3DDDIARG_UNLOCK* args);
HRESULT D3dSetPriority(D3dDevice* device, const D3DDDIARG_SETPRIORITY* args);
HRESULT D3dQueryResourceResidency(D3dDevice* device, const D3DDDIARG_QUERYRESOURCERESIDENCY* args);
HRESULT D3dSetDisplayMode(D3dDevice* device, const D3DDDIARG_SETDISPLAYMODE* args);
HRESULT D3dPresent(D3dDevice* device, const D3DDDIARG_PRESENT* args);
