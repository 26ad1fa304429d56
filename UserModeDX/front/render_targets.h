// Render targets and the depth-stencil surface of the 3D context, and
// ValidateDevice.
#pragma once
#include "UserModeDX/front/d3d_device.h"

// A binding request: leave the slot as it is, unbind it, or bind a surface.
struct D3dTargetBinding {
    bool change;
    SurfaceObject* surface;  // null: unbind
};
constexpr D3dTargetBinding kLeaveTarget = {false, nullptr};

// 0, or E_INVALIDARG (an index beyond the device's targets, or render
// target 0 unbound), in which case nothing changes.
HRESULT D3dSetRenderTarget(D3dDevice* device, ULONG index, D3dTargetBinding target, D3dTargetBinding depth);
// The HRESULT of the 3D context's validation; one pass.
HRESULT D3dValidateDevice(D3dDevice* device, ULONG* passes);
