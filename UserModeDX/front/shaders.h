// Pixel shaders, vertex-shader functions and vertex declarations, and the
// float, integer and boolean constants of both shader kinds. The compiler
// front end keeps the shaders; the front end gives byte-identical shaders
// one internal shader, maps the application's handles to the internal ones
// and keeps the constants the fixed-function pipeline borrows.
#pragma once
#include "UserModeDX/front/d3d_device.h"

constexpr ULONG kScKindPixel = 0, kScKindVertex = 1;
// Register files.
constexpr ULONG kVsFloatRegs = 256, kPsFloatRegs = 224, kShaderIntRegs = 16, kShaderBoolRegs = 16;
// Registers the fixed-function pipeline borrows.
constexpr ULONG kFfVertexBorrowed = 180, kFfPixelBorrowed = 40;
// Internal state ids marked by the set calls.
constexpr ULONG kHwIdPixelShader = 158, kHwIdVertexShaderFunc = 154;

// A constant range is inside a file of `limit` registers (no overflow).
inline bool D3dConstRangeOk(ULONG first, ULONG count, ULONG limit) { return first <= limit && count <= limit - first; }

HRESULT D3dCreatePixelShader(D3dDevice* device, ULONG handle, ULONG size, const void* tokens);
void D3dDeletePixelShader(D3dDevice* device, ULONG handle);
HRESULT D3dSetPixelShader(D3dDevice* device, ULONG handle);
HRESULT D3dCreateVertexShaderFunc(D3dDevice* device, ULONG handle, ULONG size, const void* tokens);
void D3dDeleteVertexShaderFunc(D3dDevice* device, ULONG handle);
HRESULT D3dSetVertexShaderFunc(D3dDevice* device, ULONG handle);
HRESULT D3dCreateVertexShaderDecl(D3dDevice* device, ULONG handle, ULONG count, const void* elements);
void D3dDeleteVertexShaderDecl(D3dDevice* device, ULONG handle);
void D3dSetVertexShaderDecl(D3dDevice* device, ULONG handle);
// Combined vertex shaders (odd handles; an even value given to the set
// call is a flexible vertex format).
constexpr ULONG kHwIdVertexShaderDx8 = 152;
constexpr ULONG kDx8HandleLimit = 1u << 24;  // handles the function bitmap grows for
ULONG D3dCreateVertexShaderDx8(D3dDevice* device, ULONG handle, ULONG decl_size, ULONG func_size, const void* data);
void D3dDeleteVertexShaderDx8(D3dDevice* device, ULONG handle);
HRESULT D3dSetVertexShaderDx8(D3dDevice* device, ULONG value);

void D3dSetVertexShaderConst(D3dDevice* device, ULONG first, ULONG count, const float* values);
void D3dSetPixelShaderConst(D3dDevice* device, ULONG first, ULONG count, const float* values);
void D3dSetVertexShaderConstI(D3dDevice* device, ULONG first, ULONG count, const LONG* values);
void D3dSetPixelShaderConstI(D3dDevice* device, ULONG first, ULONG count, const LONG* values);
void D3dSetVertexShaderConstB(D3dDevice* device, ULONG first, ULONG count, const ULONG* values);
void D3dSetPixelShaderConstB(D3dDevice* device, ULONG first, ULONG count, const ULONG* values);

// Deletes the kind's layer shaders and frees its cache (device teardown);
// D3dShaderStateFree frees the whole shader state after both kinds.
void D3dShaderCacheDestroy(D3dDevice* device, ULONG kind);
void D3dShaderStateFree(D3dDevice* device);

// State blocks: apply the shader handles with the integer and boolean
// constants, and the float-constant lists (each at its place in the apply
// order); capture the shader part of a block by its kind.
struct D3dStateBlock;
void D3dApplyBlockShaders(D3dDevice* device, const D3dStateBlock* block);
void D3dApplyBlockConstants(D3dDevice* device, const D3dStateBlock* block);
void D3dCaptureBlockShaders(D3dDevice* device, D3dStateBlock* block, const D3dStateBlock* shadow);

// What tests and the state blocks read of the current shader state.
struct D3dShaderView {
    bool ff_vertex;      // fixed-function vertex mode: constants 0-179 in the save area
    bool ps_app;         // an application pixel shader is bound
    LONG ps_internal;    // the layer's handle of the bound pixel shader
    LONG vs_internal;    // the layer's handle of the bound vertex shader
    ULONG vertex_input;  // the current vertex-input word
    const float (*vs_const)[4];
    const float (*vs_save)[4];
    const float (*ps_const)[4];
    const float (*ps_save)[4];
    const USHORT* ps_change;
    const LONG (*vs_int)[4];
    const UCHAR* vs_bool;
    ULONG vs_bool_changed;
};
// Null when the device has no shader state yet (and it cannot be made).
bool D3dGetShaderView(D3dDevice* device, D3dShaderView* out);

// The fixed-function start values of a new device, in the constant files
// the fixed-function modes borrow: vertex c122 = (0, 0.5, 1, -1), its
// changed byte set and the register reported changed to the layer; pixel
// c0 = (0.5, 1, 2, 4) and c1 = (1/512, 0, 0, 0). Gives the places it wrote
// (the vertex file, its changed bytes, the pixel file); false without
// shader state.
struct D3dFfConstantFiles {
    float (*vs_const)[4];
    UCHAR* vs_changed;
    float (*ps_const)[4];
};
bool D3dWriteFfStartConstants(D3dDevice* device, D3dFfConstantFiles* out);
constexpr ULONG kFfVertexStartRegister = 122;
