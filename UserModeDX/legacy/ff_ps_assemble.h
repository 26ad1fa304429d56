// The fixed-function pixel shader generator: the active texture stages
// (colour and alpha operations, arguments, result register, coordinate
// routing, bump mapping, colour keys) and the specular enable as a ps_2_0
// token stream.
#pragma once
#include "layer/core/layer_context.h"

constexpr ULONG kFfPsVersion = 0xFFFF0200;
constexpr ULONG kFfPsBodyOffsetWords = 2048 / 4;  // the body starts 2048 bytes into the buffer

enum FfTextureKind : ULONG { kFfNoTexture = 0, kFfTexture2D = 1, kFfTextureCube = 2, kFfTextureVolume = 3 };

// One stage as the generator reads it (D3DTSS values).
struct FfPsStage {
    ULONG colour_op, colour_arg1, colour_arg2, colour_arg0;
    ULONG alpha_op, alpha_arg1, alpha_arg2, alpha_arg0;
    ULONG result_arg;
    ULONG transform_flags;  // D3DTSS_TEXTURETRANSFORMFLAGS (PROJECTED 0x100)
    ULONG texture;          // FfTextureKind of the bound texture
    ULONG coord_count;      // components of its texture coordinate (1-4)
    ULONG colour_key;       // the texture's colour key is tested
};
struct FfPsInput {
    FfPsStage stage[8];
    ULONG active_stages;
    ULONG texcoord_map;     // nibble s: the coordinate register stage s reads
    ULONG specular;         // D3DRS_SPECULARENABLE
};
// Build flags of a shader.
constexpr ULONG kFfPsUsesFactor = 0x2, kFfPsUsesDiffuse = 0x4, kFfPsUsesSpecular = 0x8, kFfPsUsesBump = 0x10;
constexpr ULONG kFfPsUsesConstant0 = 0x100;  // << stage

// True when the stage reads its texture.
bool D3dFfPsStageUsesTexture(const FfPsInput& in, ULONG stage);
// Writes the shader into `words` (at most `capacity` words; the body from
// word kFfPsBodyOffsetWords on and the header directly before it). Gives
// the first word, the byte size and the build flags; false when a stage
// holds an operation or argument outside the published ones, or the
// shader does not fit.
bool D3dFfPsAssemble(const FfPsInput& in, ULONG* words, ULONG capacity, ULONG* first_word, ULONG* size_bytes,
                     ULONG* build_flags);
