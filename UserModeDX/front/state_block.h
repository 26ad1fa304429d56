// State blocks: the recorded values of every state kind, replayed through
// the state handlers. Block 0 is the device's shadow of the current render
// and texture-stage values.
#pragma once
#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/front/state_record.h"

// Block 0 takes the current values of the 3D context (after the defaults).
void D3dInitShadowBlock(D3dDevice* device);

void D3dBeginStateBlock(D3dDevice* device, ULONG handle, ULONG kind);
void D3dEndStateBlock(D3dDevice* device);
HRESULT D3dCreateStateBlock(D3dDevice* device, ULONG handle, ULONG kind);
void D3dDeleteStateBlock(D3dDevice* device, ULONG handle);
void D3dApplyStateBlock(D3dDevice* device, ULONG handle);
void D3dCaptureStateBlock(D3dDevice* device, ULONG handle);
// Stores a block in the table, growing it; false when it cannot grow.
bool D3dSetStateBlockSlot(D3dDevice* device, ULONG handle, D3dStateBlock* block);
D3dStateBlock* D3dGetStateBlock(D3dDevice* device, ULONG index);
void D3dDeleteAllStateBlocks(D3dDevice* device);
// pfnStateSet.
HRESULT D3dStateSet(D3dDevice* device, D3DDDIARG_STATESET* args);
