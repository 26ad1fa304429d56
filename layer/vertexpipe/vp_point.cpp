// The point-size stage, the empty stages, and the defined outputs of the
// stages that the eye-space, colour, fog and texture-coordinate work will
// replace.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "layer/vertexpipe/vp_internal.h"
#include "layer/vertexpipe/vp_packed.h"
#include "layer/vertexpipe/vp_pipeline.h"

void VpEmptyStage(VpPipeline*) {}
void VpEmptyStage2(VpPipeline*, ULONG) {}

void VpStagePointSize(VpPipeline* p) {
    const Hw3DContext* hw = p->context;
    float* size = g_vpRegs.pointSize;
    if (!(p->flags & kVpPointSizeInput)) {
        const float s = VpRsFloat(hw, kVpRsPointSize);
        for (ULONG k = 0; k < 4; ++k) size[k] = s;
    }
    if (p->flags & kVpPointScale) {
        const float a = VpRsFloat(hw, kVpRsPointScaleA), b = VpRsFloat(hw, kVpRsPointScaleB);
        const float c = VpRsFloat(hw, kVpRsPointScaleC);
        const float h = static_cast<float>(hw->viewport.height);
        for (ULONG k = 0; k < 4; ++k) {
            const float d = g_vpRegs.eyeDistance.v[k];
            const float q = a + b * d + c * d * d;
            size[k] = size[k] * h * (g_vpApproximateRsqrt ? VpApproxRsqrt(q) : std::sqrt(1.0f / q));
        }
    }
    const float lo = VpRsFloat(hw, kVpRsPointSizeMin), hi = VpRsFloat(hw, kVpRsPointSizeMax);
    for (ULONG k = 0; k < 4; ++k) {
        const float m = size[k] < lo ? lo : size[k];
        size[k] = m > hi ? hi : m;
        std::memcpy(p->outPointSize + static_cast<size_t>(k) * p->outputStride, &size[k], 4);
    }
}

// ---- defined outputs until the stages are built ----

void VpPlaceholderEye(VpPipeline*) {
    for (VpLane4* r : {&g_vpRegs.eyePos[0], &g_vpRegs.eyePos[1], &g_vpRegs.eyePos[2], &g_vpRegs.eyeNormal[0],
                       &g_vpRegs.eyeNormal[1], &g_vpRegs.eyeNormal[2], &g_vpRegs.eyeDistance})
        *r = VpLane4{};
}

namespace {
void ZeroLanes(VpPipeline* p, ULONG* at, ULONG words) {
    for (ULONG k = 0; k < 4; ++k) std::memset(at + static_cast<size_t>(k) * p->outputStride, 0, 4ull * words);
}
ULONG ColourWords() { return (g_vpDraw.drawFlags & kSwDrawTexCountFromFvf) ? 4 : 1; }
}  // namespace

void VpPlaceholderColour(VpPipeline* p) {
    if (p->outputFormat & 0x40) ZeroLanes(p, p->outDiffuse, ColourWords());
    if (p->outputFormat & 0x80) ZeroLanes(p, p->outSpecular, ColourWords());
}
void VpPlaceholderSpecular(VpPipeline* p) {
    if (p->outputFormat & 0x80) ZeroLanes(p, p->outSpecular, ColourWords());
}
void VpPlaceholderFogInSpecular(VpPipeline* p) {
    for (ULONG k = 0; k < 4; ++k) {
        UCHAR* w = reinterpret_cast<UCHAR*>(p->outSpecular + static_cast<size_t>(k) * p->outputStride);
        w[3] = 0;
    }
}
void VpPlaceholderFogSeparate(VpPipeline* p) { ZeroLanes(p, p->outFog, 1); }

void VpPlaceholderTexCoords(VpPipeline* p, ULONG) {
    static const float kCoord[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const ULONG sets = VpOutputTexSets(p);
    for (ULONG i = 0; i < sets; ++i) {
        const ULONG words = VpTexSizeWords(p->outputFormat >> (16 + 2 * i));
        for (ULONG k = 0; k < 4; ++k) {
            ULONG* at = p->outTex[i] + static_cast<size_t>(k) * p->outputStride;
            std::memcpy(at, kCoord, 4ull * words);
        }
    }
}
