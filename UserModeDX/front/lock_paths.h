// The back ends of the Lock and Unlock device functions, the accessors that
// turn application values and legacy surface records into layer surfaces,
// and the release of the shader objects at device teardown.
#pragma once
#include "UserModeDX/front/d3d_device.h"
#include "layer/core/subobjects.h"

// Locks a sub-resource surface (video formats first through the video
// object): the error word.
HRESULT D3dLockSubresource(LayerContext* ctx, SurfLockRequest* request, ULONG value);
// Locks a buffer surface and adds the sub-surface offset: the error word.
HRESULT D3dLockSurfaceHelper(D3dDevice* device, SurfLockRequest* request);
// Unlocks a surface and refreshes the overlays showing it: the error word,
// or DDERR_NOTLOCKED.
HRESULT D3dUnlockSurfaceWithOverlay(LayerContext* ctx, SurfLockRequest* request, ULONG flag);
// The surface manager's unlock step: the error word.
HRESULT D3dUnlockSurfaceHelper(LayerContext* ctx, SurfLockRequest* request);
// The value is the surface reference itself; 0 gives none.
SurfaceObject* D3dSurfaceFromHandle(const void* directory, ULONG_PTR value);
// Releases every shader the device created.
void D3dShaderTeardown(D3dDevice* device);

// Accessors of the legacy surface interface.
struct D3dChainItem {
    D3dChainItem* next;
    ULONG flags;
};
D3dChainItem* D3dFirstPlainChainItem(D3dChainItem* chain);
ULONG D3dSurfaceFormatForFlags(ULONG flags);
D3dChainItem* D3dGetChainItem(D3dChainItem* list, ULONG index);
