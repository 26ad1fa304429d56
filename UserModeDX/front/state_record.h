// What a state block records, and the recording calls of the state
// handlers: a handler writes into the block being recorded (else into
// block 0, the device's shadow of the current values) and does not apply
// what it recorded. The block's own operations (begin, end, apply,
// capture) are in state_block.h, which replays through the handlers.
#pragma once
#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/front/render_state.h"

constexpr ULONG kSbRenderStates = 256;
constexpr ULONG kSbTableStep = 500;
constexpr ULONG kSbKindAll = 1, kSbKindPixel = 2, kSbKindVertex = 3;

// Mask A bits.
constexpr ULONG kSbViewport = 0x1, kSbZRange = 0x2, kSbIndices = 0x8, kSbWInfo = 0x10, kSbScissor = 0x20, kSbClipPlanes = 0x200;
constexpr ULONG kSbVertexDx8 = 0x4, kSbVertexBool = 0x80, kSbVertexInt = 0x100, kSbPixelShader = 0x400, kSbVertexDecl = 0x1000,
                kSbVertexFunc = 0x2000, kSbPixelBool = 0x4000, kSbPixelInt = 0x8000;
// Float constants a block records (entries beyond them are dropped).
constexpr ULONG kSbVertexConsts = 256, kSbPixelConsts = 54;
// Mask B bits: material, lights, then one per transform slot from 0x4.
constexpr ULONG kSbMaterial = 0x1, kSbLights = 0x2;
// Light call records: an 8-byte header, then the light for type 2.
constexpr ULONG kLightCallEnable = 0, kLightCallDisable = 1, kLightCallData = 2;
constexpr ULONG kLightCallHeader = 8;
constexpr ULONG kLightBufferLimit = 1u << 20;  // bytes a block's light buffer may hold

struct D3dSbStageEntry {
    USHORT record;  // stage record 0-15, or sampler 0-3 in the sampler list
    USHORT state;
    ULONG value;
};

struct D3dStateBlock {
    ULONG handle;
    ULONG kind;
    ULONG size;
    ULONG reserved;
    ULONG rs_value[kSbRenderStates];
    ULONG stage_value[kHw3DStageRecords][kD3dStageStates];
    ULONG rs_recorded[kSbRenderStates / 32];
    uint64_t stage_recorded[kHw3DStageRecords];
    // Recorded lists: each state keeps its list position (index + 1, 0: none).
    ULONG rs_count;
    USHORT rs_pos[kSbRenderStates];
    D3DDDIARG_RENDERSTATE rs_list[kSbRenderStates];
    ULONG tss_count;
    USHORT tss_pos[kHw3DTextureStages][kD3dStageStates];
    D3dSbStageEntry tss_list[kHw3DTextureStages * kD3dStageStates];
    ULONG samp_count;
    USHORT samp_pos[kD3dVertexSamplers][kD3dStageStates];
    D3dSbStageEntry samp_list[kD3dVertexSamplers * kD3dStageStates];
    ULONG mask_a;
    ULONG viewport[4];
    float z_range[2];
    float w_info[2];
    D3DDDI_RECT scissor;
    ULONG plane_mask;
    struct {
        ULONG index;
        float plane[4];
    } planes[6];
    UCHAR* light_buffer;
    ULONG light_records;
    ULONG light_bytes;
    ULONG mask_b;
    float material[17];
    struct {
        ULONG state;
        float matrix[16];
    } transforms[14];
    ULONG stream_mask;  // bit n: stream n (binding and divider)
    struct {
        ULONG stream;
        ULONG_PTR value;
        ULONG offset;
        ULONG stride;
    } streams[16];
    ULONG dividers[16];
    ULONG_PTR index_value;
    ULONG index_stride;
    // Shaders and their constants.
    ULONG ps_handle;
    ULONG vs_dx8_handle;
    ULONG decl_handle;
    ULONG vs_func_handle;
    ULONG vs_const_count;
    USHORT vs_const_reg[kSbVertexConsts];
    float vs_const[kSbVertexConsts][4];
    ULONG ps_const_count;
    USHORT ps_const_reg[kSbPixelConsts];
    float ps_const[kSbPixelConsts][4];
    ULONG vs_bool_mask, ps_bool_mask, vs_int_mask, ps_int_mask;
    ULONG vs_bool[16], ps_bool[16];
    LONG vs_int[16][4], ps_int[16][4];
};
static_assert(sizeof(D3dStateBlock) <= kStateBlock0Bytes);

// The block the handlers write into: the one being recorded, else block 0
// (null when the device has none).
inline D3dStateBlock* D3dCurrentBlock(D3dDevice* d) {
    return static_cast<D3dStateBlock*>(d->current_block ? d->current_block : d->state_block);
}
// Writes a render-state or stage record into the current block; true when
// it was recorded (and must not be applied).
bool D3dRecordRenderState(D3dDevice* device, ULONG state, ULONG value);
bool D3dRecordStageState(D3dDevice* device, ULONG record, ULONG state, ULONG value);
