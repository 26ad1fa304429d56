// The software vertex pipeline: the per-context record, the viewport block,
// the process-wide stage table and four-lane registers, and the entry
// points the layer and the draw paths call.
#pragma once
#include <cstdint>
#include "layer/core/hw3d_context.h"
#include "layer/core/subobjects.h"
#include "layer/draw/sw_draw_record.h"
#include "layer/draw/sw_vertex_services.h"
#include "layer/vertexpipe/vp_draw_seam.h"
#include "platform/base/types.h"

struct LayerContext;

// Results of RunSoftwareVertexPipeline.
constexpr ULONG kVpDrawReady = 3;       // draw from the returned buffer
constexpr ULONG kVpNoScratch = 4;       // the draw scratch or output storage cannot be had
// kVpNothingToDraw (5): every vertex outside one common plane.
constexpr ULONG kVpCannotRun = kVpNothingToDraw2;  // state or streams the pipeline cannot process

// Pipeline flags (VpPipeline::flags).
constexpr ULONG kVpSecondPosition = 0x1;
constexpr ULONG kVpBlend = 0x2;
constexpr ULONG kVpBlendIndices = 0x4;
constexpr ULONG kVpNormal = 0x8;
constexpr ULONG kVpSecondNormal = 0x10;
constexpr ULONG kVpPointSizeInput = 0x20;
constexpr ULONG kVpColour0 = 0x40;
constexpr ULONG kVpColour1 = 0x80;
constexpr ULONG kVpTexPass0 = 0x100;  // << k
constexpr ULONG kVpTweenPositions = 0x10000;
constexpr ULONG kVpTweenNormals = 0x20000;
constexpr ULONG kVpBlendOn = 0x40000;
constexpr ULONG kVpIndexed = 0x80000;
constexpr ULONG kVpEyePosition = 0x100000;
constexpr ULONG kVpEyeNormal = 0x200000;
constexpr ULONG kVpEyeDistance = 0x400000;
constexpr ULONG kVpClipping = 0x800000;
constexpr ULONG kVpPointList = 0x1000000;
constexpr ULONG kVpPointScale = 0x2000000;
constexpr ULONG kVpFog = 0x4000000;
constexpr ULONG kVpRangeFog = 0x8000000;
constexpr ULONG kVpFogFloat = 0x10000000;
constexpr ULONG kVpTexGen = 0x20000000;
constexpr ULONG kVpTexTransform = 0x40000000;
constexpr ULONG kVpLighting = 0x80000000;

// Input format bits above the FVF word.
constexpr uint64_t kVpInSecondPosition = 1ull << 34;
constexpr uint64_t kVpInSecondNormal = 1ull << 35;
constexpr uint64_t kVpInIndexElement = 1ull << 36;
constexpr uint64_t kVpInPackedIndex = 0x1000;

constexpr ULONG kVpTexSets = 8;
constexpr ULONG kVpMaxBlend = 3;  // blend-weight count and highest blend index

// The viewport block of a 3D context (3840 bytes; the software pipeline
// reads the fields at its start).
struct VpViewportBlock {
    float scaleX, scaleY, scaleZ;
    float offsetX, offsetY, offsetZ;
    LONG valid;
    float guardLeft, guardRight, guardTop, guardBottom;
    float guardScaleX, guardOffsetX, guardScaleY, guardOffsetY;
    float guardMinX, guardMaxX, guardMinY, guardMaxY;
    ULONG reserved;
    uint64_t clipFormat;  // the draw paths' clip-stage output format (VpSetClipFormat)
    UCHAR rest[kVpViewportBlockBytes - 20 * 4 - 8];
};
static_assert(sizeof(VpViewportBlock) == kVpViewportBlockBytes);

struct VpStream {
    const UCHAR* base;     // the attribute in the first vertex of the draw
    const UCHAR* current;  // per-batch cursor
    ULONG stride;          // 32-bit words
};
enum VpStreamSlot : ULONG {
    kVpStreamPosition, kVpStreamPosition2, kVpStreamWeights, kVpStreamIndices, kVpStreamNormal,
    kVpStreamNormal2, kVpStreamPointSize, kVpStreamDiffuse, kVpStreamSpecular, kVpStreamSlots
};

// Colour sources and light slots (the lighting stages fill and read them).
struct VpColourSources {
    const float* material;
    const float* ambient[3];
    const float* diffuse[4];
    const float* specular[4];
    const float* emissive[3];
    ULONG diffuseAlpha, specularAlpha;  // bits 24-31
    float globalAmbient[3];
    float specularThreshold;
};
struct VpLightRecord {
    const Hw3DLight* light;
    float position[3];
    float direction[3];
    float ambient[3], diffuse[3], specular[3];
    float cosTheta, cosPhi, spotScale;
};

struct VpPipeline {
    uint64_t inputFormat;
    ULONG outputFormat;
    Hw3DContext* context;
    ULONG vertexCount;
    VpStream stream[kVpStreamSlots];
    const UCHAR* texBase[kVpTexSets];
    const UCHAR* texCurrent[kVpTexSets];
    ULONG texStride[kVpTexSets];
    ULONG* outputBase;
    ULONG outputStride;
    LONG firstVertex;
    // Output cursors.
    ULONG* copyDestination;
    ULONG* outVertex;
    ULONG* outPointSize;
    ULONG* outDiffuse;
    ULONG* outFog;
    ULONG* outSpecular;
    ULONG* outTex[kVpTexSets];
    VpColourSources colour;
    VpLightRecord lightSlot[kHw3DVpLights];
    ULONG flags;
    ULONG primitiveType;
    ULONG blendCount;
    ULONG texCoordCount;
    float fogScale;
    ULONG redoBatches;
    LONG twoPass;
    LONG largeTexCoord;
    VpViewportBlock* viewport;
    LONG noNormal;
    ULONG scalarStages;
    // Set while the first pass of the two-pass loop runs.
    LONG positionsOnly;
};
static_assert(sizeof(VpPipeline) <= kVpPipelineBytes);

// ---- process-wide stage table ----

using VpStageFn = void (*)(VpPipeline* p);
using VpClipStageFn = void (*)(VpPipeline* p, ULONG batch);
using VpTexStageFn = void (*)(VpPipeline* p, ULONG lanes);

struct VpStageTable {
    // Pool, filled by BuildVertexPipeline.
    VpStageFn fullFetch, positionFetch, tween, transform, blend, indexedBlend;
    VpStageFn eye, blendEye, indexedBlendEye, pointSize, fogInSpecular, fogSeparate;
    VpTexStageFn texCoordProcess, texCoordCopy;
    VpClipStageFn clipCodes;
    VpStageFn lightingConstAlpha, lightingLaneAlpha, specularConstAlpha, specularLaneAlpha;
    VpStageFn diffuseCopy, specularCopy;
    // Chosen by validation.
    VpStageFn diffuseOutput, specularOutput;
    // The nine per-batch slots, chosen by the batch loops.
    VpStageFn slotFetch, slotTween, slotPosition;
    VpClipStageFn slotClip;
    VpStageFn slotEye, slotPointSize, slotColour, slotFog;
    VpTexStageFn slotTex;
};
extern VpStageTable g_vpStages;

void VpEmptyStage(VpPipeline* p);
void VpEmptyStage2(VpPipeline* p, ULONG arg);

// ---- process-wide registers ----

struct alignas(16) VpLane4 {
    float v[4];
};
constexpr ULONG kVpPoolRegisters = 64;
struct VpRegisterFile {
    VpLane4 pool[kVpPoolRegisters];  // 0-2 position x, y, z; the rest assigned per draw
    VpLane4 clip[4];                 // clip-space x, y, z, w
    VpLane4 eyePos[3], eyeNormal[3], eyeDistance;
    VpLane4 zero[3];                 // the zero normal
    ULONG outcode[4];
    // Attribute references made by VpBindVertexStreams (null: not bound).
    float* weight[3];
    float* blendIndex;  // four index bytes per lane, as integer bits
    float* normal[3];
    float* pointSize;
    float* colour[2][4];  // diffuse, specular: alpha word, r, g, b
    float* tex[kVpTexSets][4];
    float* position2[3];
    float* normal2[3];
};
extern VpRegisterFile g_vpRegs;

// ---- lighting ----

// The lighting block the light, specular and packing stages work on.
using VpLightingBlock = VpColourSources;
using VpColourStageFn = void (*)(const VpLightingBlock* b);
using VpLightStageFn = void (*)(const VpLightingBlock* b, const VpLightRecord* r);

struct VpLightingRegisters {
    VpLane4 light[3];     // vertex-to-light vector, then the halfway vector
    VpLane4 distance;     // distance to the light, then its reciprocal
    VpLane4 attenuation;  // attenuation x spot factor; 0 where the light does not reach
    VpLane4 factor;       // N.L x attenuation, then N.H
    VpLane4 spotCos, spotRatio;
    VpLane4 ambient[3];   // global ambient x ambient
    VpLane4 base[3];      // ambient term + emissive
    VpLane4 diffuse[3], specular[3];  // the accumulators
    const VpLane4* normal;  // the eye normal the stages light with (the zero normal without one)
    ULONG litLanes;         // bit k: N.L > 0 in lane k for the current light
};
extern VpLightingRegisters g_vpLight;

// The lighting slots validation chooses.
struct VpLightingSlots {
    VpColourStageFn ambient, base;
    VpLightStageFn diffuseTerm, specularDirectional, specularPositional;
    VpLightStageFn list[kHw3DVpLights];
    ULONG count;
};
extern VpLightingSlots g_vpLightSlots;

// Matrices validation prepares.
struct VpDerivedMatrices {
    float combined[kVpMaxBlend + 1][16];  // world i x view x projection x adjustment
    float viewProj[16];
    float eye[kVpMaxBlend + 1][16];
    float normal[kVpMaxBlend + 1][16];
};
extern VpDerivedMatrices g_vpMatrices;

// The process-wide draw state copied on entry, the accumulators and the
// staging area.
struct VpDrawState {
    ULONG drawFlags;
    VpDraw* draw;
    LayerContext* layer;
    ULONG* scratch;     // the draw scratch of the run
    ULONG andCodes;
    ULONG guardOr;
    ULONG clipOr;
    ULONG* outcodes;    // the draw scratch, word k for vertex firstVertex + k (draw flag 1)
    ULONG* nearCursor;  // near-plane flags, from the same word 0 (draw flag 2)
    ULONG nearAll, nearAny;
    LONG staging;
    LONG allocResult;
    ULONG* stagingArea;
    // The eye, point-size, colour, fog and texture slots of full processing.
    VpStageFn slotEyeFull, slotPointSizeFull, slotColourFull, slotFogFull;
    VpTexStageFn slotTexFull;
};
extern VpDrawState g_vpDraw;

// ---- entry points ----

ULONG BuildVertexPipeline(Hw3DContext* hw, ULONG build_flags);
ULONG VpForgetPipeline(VpPipeline* pipeline);
ULONG VpValidatePipeline(VpPipeline* p);
// RunSoftwareVertexPipeline, VpInitGuardBand and VpUpdateViewportTransform
// are declared in layer/draw/sw_vertex_services.h. The pipeline's own entry
// with every draw flag: 3, 4, 5 or 6.
ULONG VpRunDraw(LayerContext* ctx, VpDraw* draw);

// Batch loops (internal to the pipeline, visible for tests).
ULONG VpBindVertexStreams(VpPipeline* p);
ULONG VpProcessVertices(VpPipeline* p, LayerContext* ctx);
ULONG VpProcessVerticesTwoPass(VpPipeline* p);
void VpClipCodeStage(VpPipeline* p, ULONG batch);

// Stages of this pipeline.
void VpFetchAttributes(VpPipeline* p);
void VpFetchPositions(VpPipeline* p);
void VpTweenAttributes(VpPipeline* p);
void VpTransformPositionsClip(VpPipeline* p);
void VpTransformPositionsScreen(VpPipeline* p);
void VpBlendPositionsClip(VpPipeline* p);
void VpBlendPositionsScreen(VpPipeline* p);
void VpIndexedBlendPositionsClip(VpPipeline* p);
void VpIndexedBlendPositionsScreen(VpPipeline* p);
void VpNearPlaneFlags(VpPipeline* p, ULONG batch);
void VpStagePointSize(VpPipeline* p);
void VpEyeSpaceTransform(VpPipeline* p);
void VpBlendEyeSpaceTransform(VpPipeline* p);
void VpIndexedBlendEyeSpaceTransform(VpPipeline* p);
void VpGenerateTexCoords(VpPipeline* p, ULONG lanes);
void VpCopyTexCoords(VpPipeline* p, ULONG lanes);
void VpFogInSpecular(VpPipeline* p);
void VpFogSeparate(VpPipeline* p);
void VpLightingConstAlpha(VpPipeline* p);
void VpLightingLaneAlpha(VpPipeline* p);
void VpSpecularConstAlpha(VpPipeline* p);
void VpSpecularLaneAlpha(VpPipeline* p);
void VpCopyDiffuse(VpPipeline* p);
void VpCopySpecular(VpPipeline* p);
// A specular word of zero colour for outputs that carry only the fog byte.
void VpZeroSpecular(VpPipeline* p);

// Light stages and their slots.
void VpEmptyColourStage(const VpLightingBlock* b);
void VpEmptyLightStage(const VpLightingBlock* b, const VpLightRecord* r);
void VpStageAmbientFromColour(const VpLightingBlock* b);
void VpStageBaseColourMaterialEmissive(const VpLightingBlock* b);
void VpStageBaseColourEmissiveFromColour(const VpLightingBlock* b);
void VpLightDirectional(const VpLightingBlock* b, const VpLightRecord* r);
void VpLightDirectionalAmbientFromColour(const VpLightingBlock* b, const VpLightRecord* r);
void VpLightPoint(const VpLightingBlock* b, const VpLightRecord* r);
void VpLightPointAmbientFromColour(const VpLightingBlock* b, const VpLightRecord* r);
void VpLightSpot(const VpLightingBlock* b, const VpLightRecord* r);
void VpLightSpotAmbientFromColour(const VpLightingBlock* b, const VpLightRecord* r);
void VpDiffuseTermMaterial(const VpLightingBlock* b, const VpLightRecord* r);
void VpDiffuseTermFromColour(const VpLightingBlock* b, const VpLightRecord* r);
void VpSpecularDirectional(const VpLightingBlock* b, const VpLightRecord* r);
void VpSpecularDirectionalFromColour(const VpLightingBlock* b, const VpLightRecord* r);
void VpSpecularDirectionalLocal(const VpLightingBlock* b, const VpLightRecord* r);
void VpSpecularDirectionalLocalFromColour(const VpLightingBlock* b, const VpLightRecord* r);
void VpSpecularPositional(const VpLightingBlock* b, const VpLightRecord* r);
void VpSpecularPositionalFromColour(const VpLightingBlock* b, const VpLightRecord* r);
void VpSpecularPositionalLocal(const VpLightingBlock* b, const VpLightRecord* r);
void VpSpecularPositionalLocalFromColour(const VpLightingBlock* b, const VpLightRecord* r);
// Packs R, G, B accumulators (clamped in place to [0, 1]) with an alpha
// word into four colour words `stride` words apart; NaN packs as 0.
void VpPackColours(const ULONG* alpha, float* r, float* g, float* b, ULONG* out, ULONG stride);
// The same with one alpha word per lane.
void VpPackColoursLaneAlpha(const ULONG* alpha4, float* r, float* g, float* b, ULONG* out, ULONG stride);

// Tests: force the processor features the stage choice sees (-1: detect).
void VpSetCpuFeatureOverride(LONG features);
// The features the last BuildVertexPipeline saw (7 SSE2, 3 SSE, 1 MMX, 0).
ULONG VpStageFeatures();

// The declaration record of the shader objects' current vertex layout:
// false (record unchanged) when there is none.
bool VpDeclFromCurrentLayout(Hw3DContext* hw);
// The declaration record of a flexible vertex format (stream 0).
void VpDeclFromFvf(ULONG fvf, Hw3DVertexDecl* decl);

// Fills the sub-object table's software vertex entries.
void VpFillSubObjects(LayerSubObjects* table);
