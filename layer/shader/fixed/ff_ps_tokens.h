// The fixed-function pixel-shader token generator: the texture-stage state
// of a 3D context as an ordinary ps_2_0 token stream (texture in r0, current
// in r1, TEMP in r2, scratch r3/r4, argument temporaries r5-r7, constants
// c0-c34), created and bound as pixel shader 0 through the layer's
// pixel-shader API. All generator state lives in one call's record.
#pragma once
#include <cstdint>

#include "layer/core/layer_status.h"

struct LayerContext;
struct Hw3DContext;

constexpr uint32_t kFfPsMaxStages = 8;
constexpr uint32_t kFfPsBufferBytes = 2048;
constexpr uint32_t kFfPsBufferTokens = kFfPsBufferBytes / 4;
constexpr uint32_t kFfPsConstants = 35;  // c0-c34
// The alpha operation that chooses its argument by the stage-0 texture.
constexpr uint32_t kFfPsAlphaByTexture = 0x7FFFFFFF;

// One texture stage as the generator reads it (Direct3D 9 values).
struct FfPsStage {
    uint32_t colorOp, colorArg[3];  // arguments 0, 1, 2
    uint32_t alphaOp, alphaArg[3];
    uint32_t resultArg;
    float bump[4];                  // M00, M01, M10, M11
    float lumScale, lumOffset;
    uint32_t texCoordIndex;
    uint32_t transformFlags;
    uint32_t constant;              // D3DCOLOR
    // The bound texture (hasTexture 0: none).
    uint32_t hasTexture;
    uint32_t texKind;               // 0x80000 volume, 0x100000 cube
    uint32_t texFormat;             // layer format code
    uint32_t texColorKey;           // the texture has a colour key
    uint32_t texKeyValue;
    uint32_t texHasAlpha;
    uint32_t texRequestedFormat;    // compared with the DXT1-DXT5 codes
};

struct FfPsState {
    uint32_t stageCount;            // clamped to kFfPsMaxStages
    FfPsStage stage[kFfPsMaxStages];
    uint32_t textureFactor;         // D3DCOLOR
    uint32_t colorKeyEnable;
    uint32_t fvf;                   // texture-coordinate sizes at bit 16 + 2n
};

// The state of a 3D context's texture stages, with the properties of each
// stage's texture from its surface.
void FfPsReadState(const Hw3DContext* hw, FfPsState* out);

// One of the four-character codes DXT1 to DXT5, exactly.
bool FfPsDxtCode(uint32_t code);
// Alpha operation kFfPsAlphaByTexture takes alpha argument 2 (else 1): a
// texture on stage 0 without alpha that is not block-compressed (by its
// requested code or its kind).
bool FfPsAlphaTakesSecond(const FfPsState& s);

// The program for a state: the body is built in `body`, then the version
// and declarations in `header` with the body copied behind them (both of
// `capacity` tokens, at most kFfPsBufferTokens used). 0 with the token
// count of `header`; 4 when the program would not fit or a stage names a
// coordinate register of 8 or more.
LayerStatus FfPsBuildTokens(const FfPsState& s, uint32_t* header, uint32_t* body, uint32_t capacity,
                            uint32_t* count);

// Generates, creates and binds pixel shader 0 for the context's state,
// with the constants of the state as the program's own definitions: 0,
// 3 when a buffer cannot be had, 4 when the program cannot be built or
// created, else the status of the definitions or of the set.
LayerStatus GenerateFixedFunctionPixelShader(LayerContext* ctx);

// The value of constant register `reg` (0-34) for a state: 0, or 1 above 34
// (out untouched).
uint32_t FfPsConstant(const FfPsState& s, uint32_t reg, float out[4]);
uint32_t GetFfPixelShaderConstant(LayerContext* ctx, uint32_t reg, float out[4]);

// Called by the software vertex pipeline after a batch; does nothing.
void ScFfPixelShaderNoop(void* vertices, uint32_t count);
