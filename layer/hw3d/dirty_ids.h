// The layer's dirty-state ids (0-239, not Direct3D render-state numbers),
// the numbers of the emit handlers the tables name, and the four tables:
// generation 4 of kinds 4, 6 and 7, generation 4 of kind 5, generation 5
// and generation 3.
#pragma once
#include "layer/core/subobjects.h"
#include "platform/base/types.h"

// A mark: the id in bits 0-15, the sub-index (stage, sampler, target,
// coordinate set) in bits 16-20.
constexpr ULONG Hw3DMark(ULONG id, ULONG sub = 0) { return (id & 0xFFFF) | ((sub & 0x1F) << 16); }

// These values index DirtyStateTable::entry, and the rows in dirty_tables.cpp repeat them as bare
// numbers. Renumbering one here without its row sends the state to another handler, and nothing
// fails to compile. A name need not match what generation 3 does with the id, so check the handler
// in its row.
enum HwStateId : ULONG {
    HwStateRenderTarget = 2,
    HwStateDepthEnable = 3,
    HwStateDepthMode = 4,
    HwStateFillMode = 5,
    HwStateShadeMode = 6,
    HwStateLinePattern = 7,
    HwStateDepthWrite = 8,
    HwStateAlphaTestEnable = 9,
    // No row lists this id, so it reaches StateEmitNoOp in all four tables. The same holds for 75,
    // 143 and 144.
    HwStateLastPixel = 10,
    HwStateSrcBlend = 11,
    HwStateDestBlend = 12,
    HwStateCullMode = 13,
    HwStateDepthFunc = 14,
    HwStateAlphaRef = 15,
    HwStateAlphaFunc = 16,
    HwStateDither = 17,
    HwStateAlphaBlendEnable = 18,
    HwStateFogEnable = 19,
    // Generation 3 serves this id with its DepthWrite handler, which sets bit 0x8 of word 2.
    // DepthTest marks it for that reason, since a change of the depth state must refresh that bit
    // too.
    HwStateSpecularEnable = 20,
    HwStateFogColor = 21,
    HwStateFogTableMode = 22,
    HwStateFogStart = 23,
    HwStateFogEnd = 24,
    HwStateFogDensity = 25,
    HwStateStateFlag0 = 26,
    HwStateEdgeAntialias = 27,
    HwStateTexturePipeFlags = 28,
    HwStateDepthBiasLegacy = 29,
    HwStateDepthBias = 30,
    HwStateClipFlag = 31,
    HwStateStencilEnable = 32,
    HwStateStencilFail = 33,
    HwStateStencilDepthFail = 34,
    HwStateStencilPass = 35,
    HwStateStencilFunc = 36,
    HwStateStencilRef = 37,
    HwStateStencilMask = 38,
    HwStateStencilWriteMask = 39,
    HwStateStencilMisc = 40,
    HwStateColorKey = 41,
    // Generation 3 shares one handler between this id and the address modes 99 to 101. The handler
    // tests for this id by name and then rewrites the wrap word of each stage; for the others it
    // rewrites only stage `sub`.
    HwStateWrap = 42,
    HwStateClipping = 43,
    HwStateLighting = 44,
    HwStateAmbient = 45,
    HwStateFogVertexMode = 46,
    HwStateColorVertex = 47,
    HwStateLocalViewer = 48,
    HwStateNormalize = 49,
    HwStateMaterialSource1 = 51,
    HwStateMaterialSource2 = 52,
    HwStateMaterialSource3 = 53,
    HwStateVertexBlend = 54,
    HwStateTweak55 = 55,
    HwStateTweak56 = 56,
    HwStateClipPlaneEnable = 57,
    HwStateClipPlanes = 58,
    HwStatePointSize = 59,
    HwStatePointSizeMin = 60,
    HwStatePointSizeMax = 61,
    HwStatePointSprite = 62,
    HwStatePointScaleEnable = 63,
    HwStatePointScaleA = 64,
    HwStatePointScaleB = 65,
    HwStatePointScaleC = 66,
    HwStateColorWrite = 69,
    HwStateTweak70 = 70,
    HwStateBlendOp = 71,
    HwStateScissorEnable = 72,
    HwStateScissorRect = 73,
    HwStateSlopeScaleDepthBias = 74,
    HwStateAntialiasedLine = 75,
    HwStateTwoSidedStencil = 76,
    HwStateCcwStencilFail = 77,
    HwStateCcwStencilDepthFail = 78,
    HwStateCcwStencilPass = 79,
    HwStateCcwStencilFunc = 80,
    HwStateBlendFactor = 81,
    HwStateSrgbWrite = 82,
    // Ids 83 to 86 have a blend handler only in the generation-4 and generation-5 tables. On kind
    // 5 and generation 3 they reach the empty handler.
    HwStateSeparateAlphaBlend = 83,
    HwStateSrcBlendAlpha = 84,
    HwStateDestBlendAlpha = 85,
    HwStateBlendOpAlpha = 86,
    HwStateTexture = 87,
    HwStateColorOp = 88,
    HwStateColorArg1 = 89,
    HwStateColorArg2 = 90,
    HwStateAlphaOp = 91,
    HwStateAlphaArg1 = 92,
    HwStateAlphaArg2 = 93,
    HwStateBumpEnvMat00 = 94,
    HwStateBumpEnvMat01 = 95,
    HwStateBumpEnvMat10 = 96,
    HwStateBumpEnvMat11 = 97,
    HwStateTexCoordIndex = 98,
    HwStateTexAddress = 99,
    HwStateAddressU = 100,
    HwStateAddressV = 101,
    HwStateBorderColor = 102,
    HwStateMagFilter = 103,
    HwStateMinFilter = 104,
    HwStateMipFilter = 105,
    HwStateMipLodBias = 106,
    HwStateMaxMipLevel = 107,
    HwStateMaxAnisotropy = 108,
    HwStateBumpEnvLScale = 109,
    HwStateBumpEnvLOffset = 110,
    HwStateTexTransformFlags = 111,
    HwStateAddressW = 112,
    HwStateColorArg0 = 113,
    HwStateAlphaArg0 = 114,
    HwStateSrgbTexture = 117,
    HwStateTexEnvRgbScale = 129,
    HwStateTexEnvAlphaScale = 130,
    HwStateTexEnvCombine = 131,
    HwStateTexEnvColor = 132,
    HwStateFogRange = 138,
    HwStateViewport = 139,
    HwStateViewportShader = 140,
    HwStateVertexStreams = 141,
    HwStateIndexBuffer = 142,
    HwStateKind5Transform = 145,
    HwStateKind5Lights = 146,
    HwStateKind5Material = 147,
    HwStateKind5_148 = 148,
    HwStateKind5_149 = 149,
    HwStateKind5_150 = 150,
    HwStateVertexShader = 161,
    // In the generation-3 table this id runs ShadingDecision. The shade-mode, vertex-input and
    // point-size handlers mark it because that decision reads the shade mode, the vertex format
    // bits and the point size.
    HwStateVertexFormat = 162,
    HwStateVertexState167 = 167,
    HwStateVertexState168 = 168,
    HwStateVertexState169 = 169,
    HwStateCullMode2 = 170,
    HwStateStateFlag1 = 171,
    HwStateStipplePattern = 172,
    HwStateDepthBias174 = 174,
    HwStateDepthBias175 = 175,
    HwStateDepthBias176 = 176,
    HwStateBlend181 = 181,
    // From here the values leave numeric order. Ids 50, 152, 154, 158, 192 and 232 have rows for
    // generation 3 alone, while 236 and 238 have rows only for the other three tables.
    HwStateRenderTargetSwitch = 50,
    HwStatePaletteA = 143,
    HwStatePaletteB = 144,
    HwStateLegacyVertexShader = 152,
    HwStateVertexShaderFunction = 154,
    HwStatePixelShader = 158,
    HwStateDepthStencilBinding = 192,
    HwStateTextureStages = 232,
    HwStateQueryBegin = 236,
    HwStateStateFlush = 238,
};

// Handler numbers of the tables' entries (DirtyStateEntry::handler_id).
// Number 0 is the shared empty handler; the three one-instruction no-ops
// have numbers of their own, so ids served by different ones never
// coalesce.
enum Hw3DHandler : ULONG {
    kHNone = 0,  // StateEmitNoOp
    // Used only in the generation-5 column of the rows.
    kHNoOp,      // StateNoOp
    // Used once, for id 98 in the generation-4 column, where kind 5 has a real texture-coordinate
    // handler.
    kHNoOpG4,    // StateNoOpG4
    // Used once, for id 141 in the kind-5 column.
    kHNoOpK5,    // StateNoOpK5
    // Generation 4 (both kinds).
    kHG4RenderTarget, kHG4DepthEnable, kHG4FillMode, kHG4VertexFormat, kHG4LinePattern, kHG4AlphaTestEnable,
    // One handler can serve many ids: kHG4Blend covers 11, 12, 18, 71, 81, 83 to 86 and 181 in the
    // generation-4 table, but only the first five of them on kind 5.
    kHG4Blend, kHG4CullMode, kHG4DepthFunc, kHG4AlphaTest, kHG4Dither, kHG4FogEnable, kHG4SpecularEnable,
    kHG4FogColor, kHG4FogTableMode, kHG4FogRange, kHG4FogDensity, kHG4ControlFlag0, kHG4EdgeAntialias,
    // kHG4Stencil serves both the front ids 32 to 40 and the two-sided ids 76 to 80. The
    // generation-3 stencil handler serves only 32 to 40.
    kHG4TextureFlags, kHG4DepthBias, kHG4Stencil, kHG4ColorKey, kHG4Wrap, kHG4PointSize, kHG4PointSprite,
    kHG4ColorWrite, kHG4Viewport, kHG4Texture, kHG4ColorOp, kHG4ColorArg1, kHG4ColorArg2, kHG4AlphaOp,
    kHG4AlphaArg1, kHG4AlphaArg2, kHG4BumpEnvMat, kHG4Address, kHG4BorderColor, kHG4Filter, kHG4LodBias,
    kHG4BumpEnvLum, kHG4TexTransform, kHG4ColorArg0, kHG4AlphaArg0, kHG4TexEnvRgbScale, kHG4TexEnvAlphaScale,
    kHG4TexEnvCombine, kHG4TexEnvColor, kHG4VertexStreams, kHG4IndexBuffer, kHG4VertexShader, kHG4ControlFlag1,
    kHG4StipplePattern, kHG4QueryState, kHG4EngineFlush,
    // Generation 4, kind 5.
    kHK5Id31, kHK5FogRange, kHK5FogDensity, kHK5Clipping, kHK5Lighting, kHK5Ambient, kHK5FogVertexMode,
    kHK5LocalViewer, kHK5Id55, kHK5Id56, kHK5ClipPlaneEnable, kHK5ClipPlanes, kHK5PointScaleEnable, kHK5PointScale,
    kHK5Id70, kHK5TexCoordIndex, kHK5TexTransform, kHK5Id145, kHK5Id146, kHK5Id147, kHK5Id148, kHK5Id149,
    kHK5Id150, kHK5VertexShader,
    // Generation 5.
    kHG5RenderTarget, kHG5DepthEnable, kHG5FillMode, kHG5VertexFormat, kHG5Blend, kHG5CullMode, kHG5DepthFunc,
    kHG5AlphaTest, kHG5Stencil, kHG5ColorWrite, kHG5Address, kHG5Filter, kHG5LodBias, kHG5VertexStreams,
    kHG5IndexBuffer,
    // Generation 3.
    kHG3RenderTargets, kHG3DepthTest, kHG3FillMode, kHG3ShadeMode, kHG3WordPair78, kHG3ModeBit800, kHG3Blend,
    kHG3Reg15Field, kHG3Reg33Word, kHG3Reg33Field, kHG3AlphaBlend, kHG3FogChange, kHG3DepthWrite, kHG3FogColour,
    // kHG3DepthBias and kHG3DepthFunction write the same depth words through DepthWords. The
    // second also marks block 1, so the two numbers are not interchangeable.
    kHG3ModeBit100, kHG3ModeBit8000, kHG3TargetSwitch, kHG3DepthBias, kHG3DepthFunction, kHG3Stencil,
    kHG3ForwardColorKey, kHG3StageReg79, kHG3ColourWriteMask, kHG3ViewportWords, kHG3TextureSetup,
    kHG3ForwardCombiner, kHG3BumpMatrix, kHG3ForwardTexCoord, kHG3TexCoordIndex, kHG3StageFilter, kHG3MipBias,
    kHG3VertexInput, kHG3ShadingDecision, kHG3MarkVertexInput, kHG3ModeBitExtra, kHG3SampleMask,
    kHG3TextureStages, kHG3ForwardPointSize, kHG3ShaderBinding,
    kHw3DHandlerCount
};

// The value is the index into Tables::table, and 0 to 2 are also the column numbers of a Row.
// Reordering the first three would swap whole tables unless the columns in dirty_tables.cpp moved
// with them.
enum Hw3DTableKind : ULONG {
    kHw3DTableG4 = 0,  // generation 4, kinds 4, 6, 7
    kHw3DTableK5 = 1,  // generation 4, kind 5
    kHw3DTableG5 = 2,  // generation 5
    kHw3DTableG3 = 3,  // generation 3
};
// Sizes the table array and bounds the lookup in Hw3DDirtyTable, so it must grow with the enum
// above.
constexpr ULONG kHw3DTableKinds = 4;

// The table of a kind, and the table a generation-4 chip of `chip_kind` uses.
const DirtyStateTable* Hw3DDirtyTable(ULONG table_kind);
// Only chip kind 5 gets its own table; every other number, not just 4, 6 and 7, falls back to the
// generation-4 one. Both choices are in range, so the result is never null.
inline const DirtyStateTable* Hw3DGen4DirtyTable(ULONG chip_kind) {
    return Hw3DDirtyTable(chip_kind == 5 ? kHw3DTableK5 : kHw3DTableG4);
}
// The routine behind a handler number (StateEmitNoOp for number 0).
StateEmitFn Hw3DHandlerRoutine(ULONG handler);
