// The key and the constants of the generated fixed-function vertex
// programs: a 24-byte summary of the GL state that decides which program
// is needed, the light kinds, counters and constant slots, and the
// constant registers the programs read.
#pragma once
#include <cstdint>

struct GlContext;

struct GlFfVertexKey {
    uint32_t k[6];
};
static_assert(sizeof(GlFfVertexKey) == 24);

// K0
constexpr uint32_t kGlFfK0FrontCmShift = 18, kGlFfK0BackCmShift = 21, kGlFfK0LitFacesShift = 24;
constexpr uint32_t kGlFfK0LocalViewer = 1u << 26, kGlFfK0SingleColor = 1u << 27, kGlFfK0FogShift = 28;
constexpr uint32_t kGlFfK0Lighting = 1u << 31;
// K1
constexpr uint32_t kGlFfK1TexGenShift = 16, kGlFfK1PointSize = 1u << 30, kGlFfK1PointAtten = 1u << 31;
// K2
constexpr uint32_t kGlFfK2ColorSum = 1u << 25, kGlFfK2Normalize = 1u << 31;

// Light kinds: bit 0 positional, bit 1 spot, bit 2 specular.
constexpr uint32_t kGlFfLightPositional = 1, kGlFfLightSpot = 2, kGlFfLightSpecular = 4;

// Constant registers.
enum GlFfVsConst : uint32_t {
    kGlFfCModelview = 4, kGlFfCComposite = 8, kGlFfCNormal = 12, kGlFfCFog = 15, kGlFfCPoint = 16,
    kGlFfCPointAtten = 17, kGlFfCConst = 18, kGlFfCFrontMat = 19, kGlFfCFrontShine = 23, kGlFfCFrontScene = 24,
    kGlFfCFrontSceneEmission = 25, kGlFfCBackMat = 26, kGlFfCBackShine = 30, kGlFfCBackScene = 31,
    kGlFfCBackSceneEmission = 32, kGlFfCModelAmbient = 33, kGlFfCLightPos = 34, kGlFfCLightAtten = 42,
    kGlFfCLightSpot = 50, kGlFfCLightHalf = 58, kGlFfCFrontAmbient = 66, kGlFfCFrontDiffuse = 74,
    kGlFfCFrontSpecular = 82, kGlFfCBackAmbient = 90, kGlFfCBackDiffuse = 98, kGlFfCBackSpecular = 106,
    kGlFfCLightAmbient = 114, kGlFfCLightDiffuse = 122, kGlFfCLightSpecular = 130, kGlFfCEyePlane = 138,
    kGlFfCObjectPlane = 170, kGlFfCTexMatrix = 204, kGlFfVsConstCount = 236,
};

struct GlFfVertexKeyState {
    GlFfVertexKey key;
    bool changed;
    uint32_t specular_mask;  // lights with a non-zero specular colour
    uint32_t active_mask;    // lights enabled and contributing
    uint32_t unit_mask;      // units passing coordinates
    uint8_t kind[32];
    int8_t slot[32];
    float c[kGlFfVsConstCount][4];
    uint32_t reg_dirty[(kGlFfVsConstCount + 31) / 32];  // registers to send
    // The back end's window transform folded into the composite matrix: the
    // chip's clip depth runs 0..w (GL's -w..w) and its pixel centres lie on
    // whole window coordinates (GL's on halves), so x and y move by these
    // clip-space amounts per unit of w.
    bool window_on;
    float window_dx, window_dy;
};

// Reset as at attach (light 0 of kind 4, no slots, the key zero).
void __glHwInitVertexKey(GlFfVertexKeyState* s);
// The light-kind counter of kind k (four bits, split over K1 and K2).
uint32_t __glHwLightCount(const GlFfVertexKey& key, uint32_t kind);
// True when the light adds anything (ambient, diffuse or specular rgb not 0).
bool __glHwLightContributes(const GlContext* ctx, uint32_t light);
uint32_t __glHwClassifyLight(const GlContext* ctx, uint32_t light);
// The key and the constants from the context's state as a whole; sets
// the changed flag when the key differs. Marks only the registers whose
// values changed.
void __glHwUpdateFixedFunctionVertexState(GlContext* ctx, GlFfVertexKeyState* s);
// The fog codes and colour-material codes of GL enums.
uint32_t __glHwFogCode(uint32_t fog_enabled, uint32_t mode, uint32_t source);
uint32_t __glHwColorMaterialCode(uint32_t mode);
uint32_t __glHwTexGenCode(uint32_t mode);
// Texgen field (11 bits) and texture-coordinate code of unit u.
uint32_t __glHwTexGenField(const GlFfVertexKey& key, uint32_t u);
uint32_t __glHwCoordCode(const GlFfVertexKey& key, uint32_t u);
// GL_EXP and GL_EXP2 fog of the fog coordinate (codes 4 and 5) is computed
// per pixel by the generated pixel shader: the vertex program passes the
// coordinate in the texture coordinate of the lowest unit that passes none
// of its own (its x). The layer's pixel compile numbers the coordinates a
// shader reads in order without gaps, so the pixel shader reads it only
// when every unit below is enabled (pixel-shader key); else the chip's own
// fog computes it, as it does the other modes. 8: no such unit.
uint32_t __glHwFogCoordUnit(const GlFfVertexKey& key);
bool __glHwTexMatrixBit(const GlFfVertexKey& key, uint32_t u);
