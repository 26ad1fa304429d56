// Render and texture-stage state: the runtime's state calls turned into the
// 3D context's copies and the fixed-function blocks. While a state block is
// being recorded a call is recorded and not applied; otherwise a changed
// value is stored and its internal state id marked dirty. Invalid values
// are dropped without an error.
#pragma once
#include "UserModeDX/front/d3d_device.h"

// Texture-stage numbers of the vertex samplers: 257-260.
constexpr ULONG kD3dVertexSamplerStage = 257;
constexpr ULONG kD3dVertexSamplers = 4;
constexpr ULONG kD3dStageStates = 35;  // texture-stage states 0-34

void D3dSetRenderStates(D3dDevice* device, const D3DDDIARG_RENDERSTATE* records, ULONG count);
void D3dSetTextureStageStates(D3dDevice* device, const D3DDDIARG_TEXTURESTAGESTATE* records, ULONG count);
void D3dSetFfRenderState(D3dDevice* device, ULONG state, ULONG value);
// Records 1-512 (257-512 set or clear override bits); `state_array`, when
// given, receives each passed value at its state number (257 entries). 0.
ULONG D3dSetRenderStatesBatch(D3dDevice* device, const D3DDDIARG_RENDERSTATE* records, ULONG count,
                              ULONG* state_array);
void D3dSetViewport(D3dDevice* device, ULONG x, ULONG y, ULONG width, ULONG height);
void D3dSetZRange(D3dDevice* device, float min_z, float max_z);
void D3dUpdateWInfo(D3dDevice* device, float w_near, float w_far);
void D3dSetScissorRect(D3dDevice* device, const D3DDDI_RECT& rect);
void D3dSetLegacyTextureMag(D3dDevice* device, ULONG value);
void D3dSetLegacyTextureMin(D3dDevice* device, ULONG value);
void D3dSetLegacyTextureMapBlend(D3dDevice* device, ULONG value);

// The stage record (0-15 texture stages, 16-19 vertex samplers) of a
// texture-stage number, or false when the stage has none.
bool D3dStageRecord(ULONG stage, ULONG* record);
// Float states: a NaN (exponent all ones, not an infinity) is ignored.
inline bool D3dIsNaNBits(ULONG v) { return (v & 0x7F800000u) == 0x7F800000u && (v & 0x007FFFFFu) != 0; }
