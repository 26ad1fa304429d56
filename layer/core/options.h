// Driver options: the block of 328 32-bit words that the layer fills from
// registry values (one block per unit) and every consumer reads instead of
// the registry, the table of the values read with their defaults, and the
// reading and writing operations.
#pragma once
#include <cstddef>
#include "layer/core/host_requests.h"
#include "layer/core/layer_status.h"
#include "platform/base/types.h"

struct HwIdentity;
struct LayerContext;

// One block per unit; each field is filled by the option of the same name.
// The unnamed words are not filled by the reader (they stay as created,
// zero); DxvaClearedWord0/1 are cleared by every reading; LinkedAdapters is
// copied from the host, not read. NivraDW_HWHangDumpEnable fills two words
// (the second sits among the dump options).
struct DriverOptions {
    ULONG NivraDW_HWTnLEnable;  // 0
    ULONG NivraDW_SWTextureUpload;  // 1
    ULONG NivraDW_FBRender;  // 2
    ULONG NivraDW_ForceSWTLPath;  // 3
    ULONG TalvexSplitToMultipleStream;  // 4
    ULONG NivraDW_AgpDisable;  // 5
    ULONG NivraDW_AutoZClear;  // 6
    ULONG NivraDW_AutoDClear;  // 7
    ULONG NivraDW_AGPVertexBuffer;  // 8
    ULONG NivraDW_DisableVBRenaming;  // 9
    ULONG NivraDW_HWIndexBuffer;  // 10
    ULONG NivraDW_QueuedFrames;  // 11
    ULONG NivraDW_MSFFPS;  // 12
    ULONG NivraDW_MSFFVS;  // 13
    ULONG UnusedWord14;  // 14
    ULONG NivraDW_AgpTexturing;  // 15
    ULONG NivraDW_ForceDInAGP;  // 16
    ULONG NivraDW_ForceZInAGP;  // 17
    ULONG NivraDW_ForceZL1SL1InAGP;  // 18
    ULONG NivraDW_ForceRTTextureInAGP;  // 19
    ULONG NivraDW_ForceDIUInAGP;  // 20
    ULONG NivraDW_OptionACEnable;  // 21
    ULONG NivraDW_Vsync;  // 22
    ULONG NivraDW_DMASize;  // 23
    ULONG NivraDW_DMAType;  // 24
    ULONG NivraDW_DMAOff;  // 25
    ULONG NivraDW_COBOff;  // 26
    ULONG NivraDW_Scratch;  // 27
    ULONG NivraDW_FastTriLinear;  // 28
    ULONG NivraDW_MultiSampleCount;  // 29
    ULONG NivraDW_AnisotropicFilter;  // 30
    ULONG NivraDW_MipmapLOD;  // 31
    ULONG NivraDW_ForceZDepth;  // 32
    ULONG NivraDW_PerPixelGamma;  // 33
    ULONG UnusedWord34;  // 34
    ULONG NivraDW_VideoMemorySizeOverride;  // 35
    ULONG NivraDW_CommandCapture;  // 36
    ULONG NivraDW_DumpBinaryFile;  // 37
    ULONG NivraDW_SurfSwapEnable;  // 38
    ULONG NivraDW_HWHangDumpEnable;  // 39
    ULONG NivraDW_GamePatchDisableDrvOverride;  // 40
    ULONG NivraDW_GamePatchDisableRegOverride;  // 41
    ULONG NivraDW_GamePatchFlags_Global;  // 42
    ULONG NivraDW_InvalidateCache;  // 43
    ULONG NivraDW_VMRStretchBlt;  // 44
    ULONG UnusedWord45;  // 45
    ULONG NivraDW_MaxSWVSVBSize;  // 46
    ULONG NivraDW_SWVSVBInVideo;  // 47
    ULONG NivraDW_DisableVBSysCache;  // 48
    ULONG NivraDW_SWVSCreateOnFly;  // 49
    ULONG NivraDW_GamePatchFlags_0L;  // 50
    ULONG NivraDW_GamePatchFlags_0H;  // 51
    ULONG NivraDW_GamePatchFlags_1L;  // 52
    ULONG NivraDW_GamePatchFlags_1H;  // 53
    ULONG NivraDW_GamePatchFlags_2L;  // 54
    ULONG NivraDW_GamePatchFlags_2H;  // 55
    ULONG NivraDW_GamePatchDataL;  // 56
    ULONG NivraDW_GamePatchDataH;  // 57
    ULONG NivraDW_VsyncOGL;  // 58
    ULONG NivraDW_MipmapLODOGL;  // 59
    ULONG NivraDW_MultiSampleCountOGL;  // 60
    ULONG NivraDW_AnisotropicFilterOGL;  // 61
    ULONG NivraDW_ZL1Buffer;  // 62
    ULONG NivraDW_SL1Buffer;  // 63
    ULONG NivraDW_ZL2Enable;  // 64
    ULONG NivraDW_DZZL1CacheConfig;  // 65
    ULONG NivraDW_DMIUControl;  // 66
    ULONG NivraDW_ZMIUControl;  // 67
    ULONG NivraDW_ZL1MIUControl;  // 68
    ULONG UnusedWord69;  // 69
    ULONG NivraDW_FlipTripleBufferEnable;  // 70
    ULONG NivraDW_CModelCLBOnQUT;  // 71
    ULONG NivraDW_UseCPUBlt;  // 72
    ULONG UnusedWord73;  // 73
    ULONG NivraDW_DisableTileSwizzle;  // 74
    ULONG NivraDW_ClipZNearRHWBias;  // 75
    ULONG NivraDW_BankPageSelectInfo;  // 76
    ULONG NivraDW_VSReorder;  // 77
    ULONG NivraDW_PPS_PostOptimization;  // 78
    ULONG NivraDW_PPS_PartialPrecision;  // 79
    ULONG NivraDW_SSV_Optimization;  // 80
    ULONG NivraDW_Force4Pixel;  // 81
    ULONG NivraDW_Force2VSMode;  // 82
    ULONG NivraDW_SwCull;  // 83
    ULONG NivraDW_CLB_ClipAll;  // 84
    ULONG NivraDW_CLB_ZfareqZnear;  // 85
    ULONG NivraDW_CLB_SgTgKill;  // 86
    ULONG NivraDW_CLB_OneInstPVS;  // 87
    ULONG NivraDW_CLB_TexSize1x1;  // 88
    ULONG NivraDW_CLB_TexSizeHalf;  // 89
    ULONG NivraDW_CLB_TexForceMipEn;  // 90
    ULONG NivraDW_CLB_TexSizeClamp;  // 91
    ULONG NivraDW_CLB_TexClampTo;  // 92
    ULONG NivraDW_CLB_TexHighLOD;  // 93
    ULONG NivraDW_CLB_Tex32to16;  // 94
    ULONG NivraDW_CLB_NoStencil;  // 95
    ULONG NivraDW_CLB_NoDUpdate;  // 96
    ULONG NivraDW_CLB_NoDUpdatePPS;  // 97
    ULONG NivraDW_CLB_NoAlphaTest;  // 98
    ULONG NivraDW_CLB_NoAlphaBlend;  // 99
    ULONG NivraDW_CLB_OneInstPPS;  // 100
    ULONG NivraDW_CLB_OneInstRastPS;  // 101
    ULONG NivraDW_CLB_OneInstFFPS;  // 102
    ULONG NivraDW_CLB_NoDependentReads;  // 103
    ULONG NivraDW_CLB_Force2Thread;  // 104
    ULONG NivraDW_CLB_Force3Thread;  // 105
    ULONG NivraDW_CLB_Force4Thread;  // 106
    ULONG NivraDW_CLB_Force5Thread;  // 107
    ULONG NivraDW_CLB_DisableTexPatch;  // 108
    ULONG NivraDW_PatchTexLocMixed;  // 109
    ULONG NivraDW_PatchZL1Hang;  // 110
    ULONG NivraDW_HWReset;  // 111
    ULONG NivraDW_SWCULLRATIOSWVS;  // 112
    ULONG NivraDW_SWCULLCONSTSWVS;  // 113
    ULONG NivraDW_SWCULLMAXOPOSHWVS;  // 114
    ULONG NivraDW_VShaderAlias;  // 115
    ULONG NivraDW_PShaderAlias;  // 116
    ULONG NivraDW_RemoveVCacheGaps;  // 117
    ULONG NivraDW_SUBPICTYPE;  // 118
    ULONG NivraDW_DXVAType;  // 119
    ULONG NivraDW_FrameDecode;  // 120
    ULONG NivraDW_TinctoMode;  // 121
    ULONG NivraDW_TinctoLevel;  // 122
    ULONG NivraDW_TinctoColor;  // 123
    ULONG NivraDW_TonalAdjustment;  // 124
    ULONG NivraDW_MedianFilter;  // 125
    ULONG NivraDW_VideoDetectionOverride;  // 126
    ULONG NivraDW_DeinterlaceBltEx;  // 127
    ULONG NivraDW_FrontEndBlend;  // 128
    ULONG NivraDW_FrontEndBlendDeFlicker;  // 129
    ULONG NivraDW_CinematicMode;  // 130
    ULONG NivraDW_NonlinearScaling;  // 131
    ULONG NivraDW_NonlinearScaleControl;  // 132
    ULONG NivraDW_ForceAGPDecodeBuffer;  // 133
    ULONG NivraDW_ForceLocalDecodeBuffer;  // 134
    ULONG NivraDW_ForceAGPMixerBufrer;  // 135
    ULONG NivraDW_ForceLocalMixerBuffer;  // 136
    ULONG NivraDW_AdvancedDeinterlacing;  // 137
    ULONG NivraDW_DXVAVC1Enable;  // 138
    ULONG DxvaClearedWord0;  // 139
    ULONG DxvaClearedWord1;  // 140
    ULONG TalvexCModelType;  // 141
    ULONG TalvexVideoLomarCModelType;  // 142
    ULONG TalvexVideoDecoderCModelType;  // 143
    ULONG NivraDW_ENABLEQ9FPGA;  // 144
    ULONG TalvexEnableHWVB;  // 145
    ULONG TalvexCoarseZEnable;  // 146
    ULONG TalvexFullUpdate;  // 147
    ULONG TalvexSW2D;  // 148
    ULONG TalvexTiledTexEnable;  // 149
    ULONG TalvexTiledRTEnable;  // 150
    ULONG TalvexTiledZWEnable;  // 151
    ULONG TalvexTiledDisplayEnable;  // 152
    ULONG TalvexVistaTiledEnable;  // 153
    ULONG TalvexEnableFastZClear;  // 154
    ULONG TalvexFastZ16IndexLen;  // 155
    ULONG TalvexFastZ24IndexLen;  // 156
    ULONG TalvexFastZ32IndexLen;  // 157
    ULONG TalvexEnableTnL;  // 158
    ULONG TalvexEnableVS;  // 159
    ULONG TalvexEnableHWClip;  // 160
    ULONG TalvexPSOptRemoveRedundants;  // 161
    ULONG TalvexPSOptRemoveUnnecessaryMOV;  // 162
    ULONG TalvexPSOptInstReorder;  // 163
    ULONG TalvexPSOptCoissue;  // 164
    ULONG TalvexPSOptSecondDest;  // 165
    ULONG TalvexPSOptMerge;  // 166
    ULONG TalvexPSOptRemap;  // 167
    ULONG TalvexPSOptMergeSimpleMove;  // 168
    ULONG TalvexPSOptCoissueSimMov;  // 169
    ULONG TalvexVSOptRemoveRedundants;  // 170
    ULONG TalvexVSOptRemoveUnnecessaryMOV;  // 171
    ULONG TalvexVSOptInstReorder;  // 172
    ULONG TalvexFFPSCacheEnable;  // 173
    ULONG NivraDW_HWHangDumpEnable2;  // 174
    ULONG TalvexDumpEnable;  // 175
    ULONG TalvexFBDumpEnable;  // 176
    ULONG TalvexDumpStart;  // 177
    ULONG TalvexDumpEnd;  // 178
    ULONG TalvexDumpStride;  // 179
    ULONG TalvexPSDumpStyle;  // 180
    ULONG TalvexVSDumpEnable;  // 181
    ULONG TalvexPPSDumpEnable;  // 182
    ULONG TalvexFFPSDumpEnable;  // 183
    ULONG TalvexMSVSDumpEnable;  // 184
    ULONG TalvexMSPSDumpEnable;  // 185
    ULONG TalvexMSVSSBinaryDumpEnable;  // 186
    ULONG TalvexMSPSSBinaryDumpEnable;  // 187
    ULONG TalvexSVSEnable;  // 188
    ULONG TalvexSPSEnable;  // 189
    ULONG TalvexSkipSceneEnable;  // 190
    ULONG TalvexDumpRenderBitmap;  // 191
    ULONG TalvexDump2DCommand;  // 192
    ULONG TalvexDumpMode;  // 193
    ULONG VideoDumpEnable;  // 194
    ULONG VideoDumpLomarEnable;  // 195
    ULONG VideoDumpMPEGEnable;  // 196
    ULONG VideoDumpLomarSWFlipFrom;  // 197
    ULONG VideoDumpLomarSWFlipTo;  // 198
    ULONG VideoDumpLomarDestEnable;  // 199
    ULONG VideoDumpMPEGStartFrameNo;  // 200
    ULONG VideoDumpMPEGEndFrameNo;  // 201
    ULONG TalvexSeparateStencilEnable;  // 202
    ULONG TalvexForcePCI;  // 203
    ULONG TalvexDisableTextureCache;  // 204
    ULONG TalvexEnableSWCulling;  // 205
    ULONG TalvexScissorDrop;  // 206
    ULONG TalvexNullPS;  // 207
    ULONG TalvexNullVS;  // 208
    ULONG TalvexNoColorWrite;  // 209
    ULONG TalvexNoAlphaBlend;  // 210
    ULONG TalvexZAlwaysFail;  // 211
    ULONG TalvexZDisable;  // 212
    ULONG TalvexZEnable;  // 213
    ULONG TalvexXYZWDOnly;  // 214
    ULONG TalvexHWNull;  // 215
    ULONG TalvexDisable3DEngClock;  // 216
    ULONG TalvexScreenOff;  // 217
    ULONG UnusedWord218;  // 218
    ULONG TalvexTexReadThreshold;  // 219
    ULONG TalvexZReadFIFOThreshold;  // 220
    ULONG TalvexZWriteFIFOThreshold;  // 221
    ULONG TalvexVBReadThreshold;  // 222
    ULONG TalvexTexAddrReadFIFOThreshold;  // 223
    ULONG TalvexColorReadFIFOThreshold;  // 224
    ULONG TalvexRCDThreshold;  // 225
    ULONG TalvexCoarseZReadThreshold;  // 226
    ULONG TalvexDMAReadWritePriMSK;  // 227
    ULONG TalvexZWritePriMSK;  // 228
    ULONG TalvexZReadPriMSK;  // 229
    ULONG TalvexColorWritePriMSK;  // 230
    ULONG TalvexColorReadPriMSK;  // 231
    ULONG TalvexCZReadWritePriMSK;  // 232
    ULONG TalvexTexReadPriMSK;  // 233
    ULONG TalvexVBReadePriMSK;  // 234
    ULONG TalvexForceTexSurfDim;  // 235
    ULONG TalvexTexSurf1X1;  // 236
    ULONG TalvexDirectAccessFB;  // 237
    ULONG TalvexAutoDClear;  // 238
    ULONG TalvexVQEnable;  // 239
    ULONG TalvexVQMODE;  // 240
    ULONG TalvexForceAGPDB;  // 241
    ULONG TalvexGuardBandL;  // 242
    ULONG TalvexGuardBandR;  // 243
    ULONG UnusedWord244;  // 244
    ULONG TalvexDisableCoarseZForShadow;  // 245
    ULONG TalvexLODEnable0;  // 246
    ULONG TalvexLODEnable1;  // 247
    ULONG TalvexLODEnable2;  // 248
    ULONG TalvexLODEnable3;  // 249
    ULONG TalvexLODEnable4;  // 250
    ULONG TalvexLODEnable5;  // 251
    ULONG TalvexLODEnable6;  // 252
    ULONG TalvexLODEnable7;  // 253
    ULONG TalvexLODEnable8;  // 254
    ULONG TalvexLODEnable9;  // 255
    ULONG TalvexLODEnable10;  // 256
    ULONG TalvexLODEnable11;  // 257
    ULONG TalvexLODEnable12;  // 258
    ULONG TalvexLODEnable13;  // 259
    ULONG TalvexLODEnable14;  // 260
    ULONG TalvexLODEnable15;  // 261
    ULONG TalvexLODSampler0;  // 262
    ULONG TalvexLODSampler1;  // 263
    ULONG TalvexLODSampler2;  // 264
    ULONG TalvexLODSampler3;  // 265
    ULONG TalvexLODSampler4;  // 266
    ULONG TalvexLODSampler5;  // 267
    ULONG TalvexLODSampler6;  // 268
    ULONG TalvexLODSampler7;  // 269
    ULONG TalvexLODSampler8;  // 270
    ULONG TalvexLODSampler9;  // 271
    ULONG TalvexLODSampler10;  // 272
    ULONG TalvexLODSampler11;  // 273
    ULONG TalvexLODSampler12;  // 274
    ULONG TalvexLODSampler13;  // 275
    ULONG TalvexLODSampler14;  // 276
    ULONG TalvexLODSampler15;  // 277
    ULONG TalvexEnableDitherMipMap;  // 278
    ULONG TalvexHenSPRTX;  // 279
    ULONG TalvexHenHPRTX;  // 280
    ULONG TalvexFullScreenBitBlt;  // 281
    ULONG TalvexStencilBufReadPriMSK;  // 282
    ULONG TalvexStencilBufWritePriMSK;  // 283
    ULONG TalvexCZWritePriMSK;  // 284
    ULONG TalvexCoarseZWriteThreshold;  // 285
    ULONG TalvexDisableOGLonSAMM;  // 286
    ULONG NivraDW_DbgMemorySize;  // 287
    ULONG UnusedWord288;  // 288
    ULONG UnusedWord289;  // 289
    ULONG UnusedWord290;  // 290
    ULONG UnusedWord291;  // 291
    ULONG UnusedWord292;  // 292
    ULONG UnusedWord293;  // 293
    ULONG UnusedWord294;  // 294
    ULONG UnusedWord295;  // 295
    ULONG UnusedWord296;  // 296
    ULONG TalvexGBLeft;  // 297
    ULONG TalvexGBTop;  // 298
    ULONG TalvexGBRight;  // 299
    ULONG TalvexGBBottom;  // 300
    ULONG TalvexDropAllPointList;  // 301
    ULONG TalvexEnableFirePatch;  // 302
    ULONG LinkedAdapters;  // 303
    ULONG NivraDW_Use_SmartCPUSync;  // 304
    ULONG NivraDW_AFR_Triple_Buffer;  // 305
    ULONG NivraDW_FORCE_DEFAULTMODE;  // 306
    ULONG NivraDW_DEFAULT_MULTIG_MODE;  // 307
    ULONG NivraDW_SFR_SPLIT_TEX;  // 308
    ULONG NivraDW_SFR_BLT_MERGE_TEX;  // 309
    ULONG NivraDW_SFR_NOT_SPLIT_MIPLEVEL;  // 310
    ULONG NivraDW_SFR_ALTERNATE_CUBE;  // 311
    ULONG NivraDW_AFR_RENDER_TEX_BOTH;  // 312
    ULONG NivraDW_AFR_BLT_MERGE_TEX;  // 313
    ULONG NivraDW_AFR_RENDER_MIP_BOTH;  // 314
    ULONG NivraDW_MULTIG_Skip_FMerge;  // 315
    ULONG TalvexDC_RT;  // 316
    ULONG TalvexDC_Z;  // 317
    ULONG TalvexDC_CZ;  // 318
    ULONG TalvexDC_SPS;  // 319
    ULONG TalvexDC_TEX;  // 320
    ULONG TalvexDC_VB;  // 321
    ULONG TalvexDC_RTHeap;  // 322
    ULONG TalvexDC_ZHeap;  // 323
    ULONG TalvexDC_CZHeap;  // 324
    ULONG TalvexDC_SPSHeap;  // 325
    ULONG TalvexDC_TEXHeap;  // 326
    ULONG TalvexDC_VBHeap;  // 327
};

constexpr ULONG kDriverOptionWords = 328;
static_assert(sizeof(DriverOptions) == kDriverOptionWords * 4);
static_assert(offsetof(DriverOptions, NivraDW_QueuedFrames) == 11 * 4);
static_assert(offsetof(DriverOptions, NivraDW_GamePatchFlags_0L) == 50 * 4);
static_assert(offsetof(DriverOptions, TalvexVistaTiledEnable) == 153 * 4);
static_assert(offsetof(DriverOptions, LinkedAdapters) == 303 * 4);
static_assert(offsetof(DriverOptions, TalvexDC_VBHeap) == 327 * 4);

// Word index of a field, as the defaults table and the settings table keep it.
#define OPT_WORD(field) static_cast<USHORT>(offsetof(DriverOptions, field) / 4)

inline ULONG* OptWord(DriverOptions* block, ULONG word) {
    return reinterpret_cast<ULONG*>(block) + word;
}
inline ULONG OptWord(const DriverOptions* block, ULONG word) {
    return reinterpret_cast<const ULONG*>(block)[word];
}

// Reading rules of single table entries.
enum OptEntryFlags : USHORT {
    kOptCinematicDefault = 0x0001,       // default computed from the chip kind just before reading
    kOptOnlyLinked = 0x0002,             // default always stored; read only with linked adapters
    kOptNeedsFrontEndBlend = 0x0004,     // read only when NivraDW_FrontEndBlend is nonzero
    kOptExclusiveWithPrevious = 0x0008,  // both this and the previous entry nonzero: both 0
    kOptZeroMeansDefault = 0x0010,       // a value read as 0 becomes the default
    kOptThenLinkedFlag = 0x0020,         // after this entry the linked-adapter word is set
    kOptNoDefault = 0x0040,              // read without a default, never written back
    kOptTilingSwitch = 0x0080,           // nonzero sets the four tiling words to 1, else 0
    kOptMask13Bits = 0x0100,             // masked with 0x1FFF after reading
};

struct OptDefaultEntry {
    const WCHAR* name;  // registry value name
    USHORT word;        // word index in DriverOptions
    ULONG value;        // default
    USHORT flags;       // OptEntryFlags
};

// The options in reading order: 307 names read with a default (one of them
// twice, into its two words) and TalvexVistaTiledEnable.
extern const OptDefaultEntry kOptDefaults[];
extern const ULONG kOptDefaultCount;

// Read first and never stored: nonzero turns on writing defaults back.
constexpr const WCHAR* kOptWriteRegOptionsName = u"NivraDW_WriteRegOptions";


// The record OptWriteValue sends: {flags (bit 0 write), name, data, size}.
using OptWriteRecord = HostWriteOptionIn;

// 0 and the value when the host has the value (nonzero count of bytes
// answered); 1 otherwise, the value untouched.
LayerStatus OptReadValue(LayerContext* ctx, const WCHAR* name, ULONG* value);
// 1 when the data pointer is null or the size 0; otherwise sends the write
// request and returns 0.
LayerStatus OptWriteValue(LayerContext* ctx, const OptWriteRecord* record);
// `field` holds its default. Present: the field takes the value. Absent and
// write-back on: the field is written back under the same name (4 bytes,
// binary).
void OptReadWithDefault(LayerContext* ctx, ULONG unit, int write_back, const WCHAR* name, ULONG* field);
// Fills one block; 0. `identity` is the first processor's identity in the
// context's adapter record (its chip kind sets the cinematic-mode default),
// null without an adapter record (that field then keeps what it holds).
LayerStatus OptReadAll(LayerContext* ctx, ULONG unit, DriverOptions* block, const HwIdentity* identity);
