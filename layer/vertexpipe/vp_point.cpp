// The point-size stage and the empty stages.
#include <cmath>
#include <cstring>

#include "layer/vertexpipe/vp_internal.h"
#include "layer/vertexpipe/vp_packed.h"
#include "layer/vertexpipe/vp_pipeline.h"

// Turns the point size of four lanes, read from the vertex or the render state, into clamped
// output words, scaling by eye distance on request; the empty stages fill table slots that have no
// work.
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
            // With a = 0, b = 0, c = 1 and d = 2, q is 4, so the size is multiplied by half the
            // viewport height.
            const float q = a + b * d + c * d * d;
            size[k] = size[k] * h * (g_vpApproximateRsqrt ? VpApproxRsqrt(q) : std::sqrt(1.0f / q));
        }
    }
    const float lo = VpRsFloat(hw, kVpRsPointSizeMin), hi = VpRsFloat(hw, kVpRsPointSizeMax);
    for (ULONG k = 0; k < 4; ++k) {
        // The maximum is applied last, so it wins when the two limits cross.
        const float m = size[k] < lo ? lo : size[k];
        size[k] = m > hi ? hi : m;
        std::memcpy(p->outPointSize + static_cast<size_t>(k) * p->outputStride, &size[k], 4);
    }
}
