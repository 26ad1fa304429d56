// The fixed-function vertex program generator: hardware vertex programs
// written straight from the fixed-function state key, section by section
// (transform and blending, texture coordinates, clip planes, colours, fog)
// with registers fixed by convention: r0 eye position, r1 eye normal, r2
// scratch, r3 clip position, r4 blend weights and staging, r5 normalised
// eye position, r6 sphere-map scratch. The lighting section, which runs
// after the texture and clip-plane sections, reuses r4-r6 and adds r7-r10.
#pragma once
#include <cstddef>
#include <cstdint>

#include "layer/shader/vertex/vs_hw_word.h"

// The fixed-function state key (40 bytes).
struct ScFfVsKey {
    uint32_t viewer;      // bit 1 local viewer; bit 0 lighting
    uint32_t flags;       // tweening, blend count, point size, fog, clip planes, normalise
    uint32_t needs;       // bits 0-10 eye position, 16-24 eye normal
    uint32_t reserved12;
    uint8_t texGen[8];    // generation mode per stage (0-4)
    uint8_t texCount[8];  // texture-transform count per stage (0-4)
    uint32_t formats;     // bit 5 point size from the vertex; bits 6, 7 no diffuse, no specular colour;
                          // bits 16 + 2k dimension code of set k
    uint32_t reserved36;
};
static_assert(sizeof(ScFfVsKey) == 40);
static_assert(offsetof(ScFfVsKey, flags) == 4 && offsetof(ScFfVsKey, needs) == 8);
static_assert(offsetof(ScFfVsKey, texGen) == 16 && offsetof(ScFfVsKey, texCount) == 24);
static_assert(offsetof(ScFfVsKey, formats) == 32);

// Key bits.
constexpr uint32_t kFfVsLighting = 1u << 0, kFfVsLocalViewer = 1u << 1;  // word 0
constexpr uint32_t kFfVsTweenPos = 1u << 0, kFfVsTweenNormal = 1u << 1, kFfVsBlendShift = 2,
                   kFfVsPointSize = 1u << 5, kFfVsPointScale = 1u << 6, kFfVsFogShift = 7, kFfVsRangeFog = 1u << 9,
                   kFfVsClip = 1u << 10, kFfVsNormalise = 1u << 11, kFfVsClipMaskShift = 12;  // word 4
constexpr uint32_t kFfVsNeedEyePos = 0x7FF, kFfVsNeedEyeNormal = 0x1FF0000;  // word 8
constexpr uint32_t kFfVsSizeFromVertex = 1u << 5;                             // word 32
constexpr uint32_t kFfVsNoDiffuse = 1u << 6, kFfVsNoSpecular = 1u << 7;         // word 32

// Input-slot map entries by attribute kind.
enum ScFfVsAttr : uint32_t {
    kFfVsInPosition = 0, kFfVsInWeights = 1, kFfVsInNormal = 3, kFfVsInPointSize = 4, kFfVsInDiffuse = 5,
    kFfVsInSpecular = 6, kFfVsInTexCoord0 = 7, kFfVsInPosition2 = 15, kFfVsInNormal2 = 16, kFfVsInKinds = 17,
};

// Where a lit colour takes its material colour from.
enum ScFfVsSource : uint8_t { kFfVsFromMaterial = 0, kFfVsFromDiffuse = 1, kFfVsFromSpecular = 2 };
// The slots follow the material record: diffuse, ambient, specular, emissive.
enum ScFfVsSourceSlot : uint32_t { kFfVsSrcDiffuse = 0, kFfVsSrcAmbient = 1, kFfVsSrcSpecular = 2, kFfVsSrcEmissive = 3 };
// The light block of lit vertices (88 bytes): the enabled lights' types
// (1 point, 2 spot, 3 directional; another type lights nothing), the
// material colour sources (already resolved: a source naming a colour the
// vertex lacks is the material) and the specular switch.
struct ScFfVsLights {
    uint32_t count;     // enabled lights, at most 8 are read
    uint8_t type[8];
    uint8_t source[4];  // by ScFfVsSourceSlot
    uint32_t specular;  // specular highlights on
    uint32_t reserved[17];
};
static_assert(sizeof(ScFfVsLights) == 88);
static_assert(offsetof(ScFfVsLights, type) == 4 && offsetof(ScFfVsLights, source) == 12);
static_assert(offsetof(ScFfVsLights, specular) == 16);

// What the sections receive: the key, the program being built and the
// input-slot map.
struct ScFfVsBuild {
    ScFfVsKey key;
    ScVsProgram program;
    uint32_t inputMap[kFfVsInKinds];
    uint32_t failed;  // a section found no room or no output: the software road draws
    ScFfVsLights lights;  // read when the key's lighting bit is set
};
static_assert(offsetof(ScFfVsBuild, program) == 40);
static_assert(offsetof(ScFfVsBuild, inputMap) == 40 + sizeof(ScVsProgram));

// The state of the device the sections read and write.
struct ScFfVsContext {
    uint32_t stageCount;      // texture stages (at most 8 are read)
    uint8_t texCoordSet[8];   // coordinate set of each stage
    uint32_t generation;      // hardware generation number
    uint32_t clipPlaneCount;  // written by the clip-plane section
};

// Float constant registers the program reads: the first row of matrix j
// (0 the world matrix, 1-3 the blend matrices) to eye space (three rows),
// to clip space (four rows) and of its normal matrix (three rows); the
// tween weights; the projection (four rows); the first of the four rows of
// each stage's texture matrix; fog and point-size factors.
constexpr ULONG ScFfVsEyeRow(ULONG j) { return j ? 4 * (j - 1) : 215; }
constexpr ULONG ScFfVsClipRow(ULONG j) { return j ? 12 + 4 * (j - 1) : 219; }
constexpr ULONG ScFfVsNormalRow(ULONG j) { return j ? 24 + 4 * (j - 1) : 223; }
constexpr ULONG kFfVsRegTween = 243, kFfVsRegProjection = 244, kFfVsRegFog = 248, kFfVsRegPointScale = 249,
                kFfVsRegPointSize = 250;
constexpr ULONG kFfVsTexMatrix[8] = {227, 231, 235, 239, 36, 40, 44, 48};
// Lighting: eight registers per light j from ScFfVsLightReg(j), in eye
// space: + 0 the position (x, y, z, 1), or a directional light's unit
// vector towards the light; + 1, 2, 3 its diffuse, specular and ambient
// colours; + 4 the attenuation (a0, a1, a2, range); + 5 a spot light's unit
// axis, reversed; + 6 the spot factors (s, -s cos(phi / 2), -, falloff)
// with s = 1 / (cos(theta / 2) - cos(phi / 2)). Then the global
// ambient, the material's diffuse, ambient, specular and emissive colours,
// and the infinitely far viewer's direction with the power (0, 0, -1, P).
constexpr ULONG kFfVsRegLight0 = 52, kFfVsLightRegs = 8;
constexpr ULONG ScFfVsLightReg(ULONG j) { return kFfVsRegLight0 + kFfVsLightRegs * j; }
constexpr ULONG kFfVsRegGlobalAmbient = 116, kFfVsRegMaterial = 117, kFfVsRegViewer = 121;
// Driver registers (file 7): the viewport scale and offset, user clip
// plane p at 3 + p, the texture-generation (and sincos) factors.
constexpr ULONG kFfVsDrvScale = 0, kFfVsDrvOffset = 1, kFfVsDrvClipPlane0 = 3, kFfVsDrvFactors = 9;

// Program flags.
constexpr uint32_t kFfVsFlagKeep = 0xB0E1;
constexpr uint32_t kFfVsFlagPosition = 1u << 2, kFfVsFlagPointSize = 1u << 5, kFfVsFlagColour0 = 1u << 6,
                   kFfVsFlagColour1 = 1u << 7, kFfVsFlagFog = 1u << 13;
constexpr uint32_t kFfVsFlagTexCountShift = 8;

void ScGenFfVsTransform(ScFfVsContext* ctx, void* unused, ScFfVsBuild* b);
void ScGenFfVsTexCoords(ScFfVsContext* ctx, void* unused, ScFfVsBuild* b);
void ScGenFfVsClipPlanes(ScFfVsContext* ctx, void* unused, ScFfVsBuild* b);
// Unlit vertices: the vertex colours to colour outputs 0 and 1.
void ScGenFfVsColours(ScFfVsContext* ctx, void* unused, ScFfVsBuild* b);
// Lit vertices: Direct3D's lighting of the eye position and normal by the
// lights of the light block, to colour outputs 0 (emissive + ambient x
// (global ambient + the lights' ambient) + diffuse x the lights' diffuse,
// the diffuse alpha) and 1 (specular x the lights' highlights, the
// specular alpha; black without specular).
void ScGenFfVsLighting(ScFfVsContext* ctx, void* unused, ScFfVsBuild* b);
void ScGenFfVsFog(ScFfVsContext* ctx, void* unused, ScFfVsBuild* b);

// Clears the program and runs the sections; 1 with the program, 0 when
// the state must be drawn by the software road (no room or an output past
// the last).
uint32_t ScGenFfVertexProgram(ScFfVsContext* ctx, ScFfVsBuild* b);
