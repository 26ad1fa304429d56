// The video decode device of the runtime's decode interface: the caps
// types 14-21 and the device functions of slots 70-76. A decode handle is
// a layer video object; every call makes it the layer context's current
// video object and restores the previous one on every way out.
#pragma once
#include "UserModeDX/front/d3d_device.h"
#include "platform/d3d9rt/d3d9_ddi.h"

// Caps types 14-21 (D3DERR_INVALIDCALL for a wrong GUID or a short output).
HRESULT D3dDecodeCaps(D3dDevice* device, const D3DDDIARG_GETCAPS* args);

HRESULT D3dCreateDecodeDevice(D3dDevice* device, const void* args);
HRESULT D3dDestroyDecodeDevice(D3dDevice* device, const void* handle);
HRESULT D3dSetDecodeRenderTarget(D3dDevice* device, const void* args);
HRESULT D3dDecodeBeginFrame(D3dDevice* device, const void* args);
HRESULT D3dDecodeEndFrame(D3dDevice* device, const void* args);
HRESULT D3dDecodeExecute(D3dDevice* device, const void* args);
HRESULT D3dDecodeExtensionExecute(D3dDevice* device, const void* args);
