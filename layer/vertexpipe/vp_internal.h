// Helpers shared by the software vertex pipeline's files.
#pragma once
#include <cstdint>
#include <cstring>
#include <mutex>
#include "layer/vertexpipe/vp_pipeline.h"

// Held around a pipeline run and around the filling of the stage pool.
std::mutex& VpRunLock();

// Direct3D render states the pipeline reads from the 3D context's copies.
constexpr ULONG kVpRsFogEnable = 28;
constexpr ULONG kVpRsSpecularEnable = 29;
constexpr ULONG kVpRsFogTableMode = 35;
constexpr ULONG kVpRsFogStart = 36;
constexpr ULONG kVpRsFogEnd = 37;
constexpr ULONG kVpRsFogDensity = 38;
constexpr ULONG kVpRsRangeFog = 48;
constexpr ULONG kVpRsClipping = 136;
constexpr ULONG kVpRsLighting = 137;
constexpr ULONG kVpRsAmbient = 139;
constexpr ULONG kVpRsFogVertexMode = 140;
constexpr ULONG kVpRsColorVertex = 141;
constexpr ULONG kVpRsLocalViewer = 142;
constexpr ULONG kVpRsNormalizeNormals = 143;
constexpr ULONG kVpRsDiffuseSource = 145;
constexpr ULONG kVpRsSpecularSource = 146;
constexpr ULONG kVpRsAmbientSource = 147;
constexpr ULONG kVpRsEmissiveSource = 148;
constexpr ULONG kVpRsVertexBlend = 151;
constexpr ULONG kVpRsClipPlaneEnable = 152;
constexpr ULONG kVpRsPointSize = 154;
constexpr ULONG kVpRsPointSizeMin = 155;
constexpr ULONG kVpRsPointScaleEnable = 157;
constexpr ULONG kVpRsPointScaleA = 158;
constexpr ULONG kVpRsPointScaleB = 159;
constexpr ULONG kVpRsPointScaleC = 160;
constexpr ULONG kVpRsPointSizeMax = 166;
constexpr ULONG kVpRsIndexedBlend = 167;
constexpr ULONG kVpRsTweenFactor = 170;
// Texture-stage states.
constexpr ULONG kVpTssTexCoordIndex = 11;
constexpr ULONG kVpTssTransformFlags = 24;

constexpr ULONG kVpPrimitivePointList = 1;
// Largest output vertex in words: position, point size, two colours of
// four floats, fog, eight sets of four.
constexpr ULONG kVpMaxOutputStride = 4 + 1 + 4 + 4 + 1 + 4 * kVpTexSets;

inline float VpRsFloat(const Hw3DContext* hw, ULONG rs) {
    float f = 0;
    std::memcpy(&f, &hw->render_state[rs], 4);
    return f;
}

// Pointer steps done on addresses, so that cursors of absent streams (null)
// and cursors one batch before a buffer stay plain numbers.
template <typename T>
inline T* VpStep(T* p, int64_t bytes) {
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(bytes));
}

// Lanes the fetch stages read (4, or 1-3 in the remainder path).
extern ULONG g_vpFetchLanes;

ULONG VpInputTexSets(const VpPipeline* p);
ULONG VpOutputTexSets(const VpPipeline* p);
ULONG VpTexSizeWords(ULONG code);

// Output storage for the draw (draw scratch, after asking the host when
// `ask_host`); null when none can be had.
ULONG* VpAllocateOutput(VpPipeline* p, bool ask_host, ULONG* size_words);

