// Fixed-function transform and lighting state: lights and their active
// slots, the material and the transform matrices in the fixed-function
// vertex block, user clip planes in the 3D context. While a state block is
// recorded each call is recorded instead.
#pragma once
#include "UserModeDX/front/d3d_device.h"

// pfnCreateLight: the default light at each index (E_OUTOFMEMORY when the
// table cannot hold one; the indices before it are created).
HRESULT D3dCreateLight(D3dDevice* device, const ULONG* indices, ULONG count);
// pfnSetLight: 0, or 1 when memory runs out.
ULONG D3dSetLight(D3dDevice* device, ULONG index, ULONG type, const D3DDDI_LIGHT* light);
// The legacy path's list of light call records (`bytes` long): the bytes
// consumed plus 4.
ULONG D3dSetLightData(D3dDevice* device, const UCHAR* records, ULONG count, ULONG bytes);
void D3dEnableLight(D3dFfVertexState* v, ULONG index);
void D3dDisableLight(D3dFfVertexState* v, ULONG index);
void D3dStoreLightData(D3dFfVertexState* v, ULONG index, const D3DDDI_LIGHT& light);
// Grows the table to hold `index` (index + 128 records); false when the
// index is beyond the table's limit or memory runs out.
bool D3dGrowLightTable(D3dFfVertexState* v, ULONG index);
void D3dSetMaterial(D3dDevice* device, const float (&material)[17]);
void D3dSetTransform(D3dDevice* device, ULONG state, const float (&matrix)[16]);
void D3dSetClipPlane(D3dDevice* device, ULONG index, const float (&plane)[4]);

// The vertex block's matrix slot and the state block's mask-B bit of a
// transform state; false for a state that is not a transform.
bool D3dTransformSlot(ULONG state, ULONG* ff_slot, ULONG* block_bit);
