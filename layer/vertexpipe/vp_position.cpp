// Position transform and vertex blending stages: clip-space positions into
// the clip registers and the first four words of every output vertex.
#include <cmath>
#include <cstring>

#include "layer/vertexpipe/vp_internal.h"
#include "layer/vertexpipe/vp_kit.h"
#include "layer/vertexpipe/vp_pipeline.h"

namespace {

// Per-lane matrices of the blend stages and the indexed stages' products
// (kept apart from the per-draw combined matrices).
struct alignas(16) BlendScratch {
    float lane[4][16];
    // IndexedBlend refills these for each lane, so BlendLane must consume them before the next
    // lane starts.
    float product[kVpMaxBlend + 1][16];
};
BlendScratch g_blend;

constexpr ULONG kWZeroBits = 0x3851B717;  // 5e-5

void Transform(const float* m) {
    Lane4TransformPoint4(g_vpRegs.pool[0].v, g_vpRegs.pool[1].v, g_vpRegs.pool[2].v, m, g_vpRegs.clip[0].v,
                         g_vpRegs.clip[1].v, g_vpRegs.clip[2].v, g_vpRegs.clip[3].v);
}
void TransformPerLane() {
    Lane4TransformPoint4PerLane(g_vpRegs.pool[0].v, g_vpRegs.pool[1].v, g_vpRegs.pool[2].v, &g_blend.lane[0][0],
                                g_vpRegs.clip[0].v, g_vpRegs.clip[1].v, g_vpRegs.clip[2].v, g_vpRegs.clip[3].v);
}

// B = w0 C0 + ... + w(n-1) C(n-1) + (1 - sum) Cn for lane k.
void BlendLane(ULONG k, ULONG n, const float* const* m) {
    float* b = g_blend.lane[k];
    const float w0 = g_vpRegs.weight[0][k];
    for (int e = 0; e < 16; ++e) b[e] = w0 * m[0][e];
    // The last matrix takes what the weights leave over, so n weights serve n + 1 matrices. With n
    // = 2 and weights 0.5 and 0.25, r ends at 0.25 for m[2]. Weights that sum above 1 give a
    // negative r, which is used as it is.
    float r = 1.0f - w0;
    for (ULONG i = 1; i < n; ++i) {
        const float wi = g_vpRegs.weight[i][k];
        r = r - wi;
        for (int e = 0; e < 16; ++e) b[e] = b[e] + wi * m[i][e];
    }
    for (int e = 0; e < 16; ++e) b[e] = b[e] + r * m[n][e];
}

void WriteClip(VpPipeline* p) {
    ULONG* out = p->outVertex;
    for (ULONG k = 0; k < 4; ++k) {
        float* v = reinterpret_cast<float*>(out + static_cast<size_t>(k) * p->outputStride);
        for (ULONG c = 0; c < 4; ++c) v[c] = g_vpRegs.clip[c].v[k];
    }
}

void WriteScreen(VpPipeline* p) {
    const VpViewportBlock* vp = p->viewport;
    ULONG* out = p->outVertex;
    for (ULONG k = 0; k < 4; ++k) {
        float w = g_vpRegs.clip[3].v[k];
        if (w == 0.0f) {
            // A zero w would make the division below infinite. The substitute gives an rhw of
            // about 20000, and it goes back into the clip register so that later readers see the w
            // the output was made from.
            std::memcpy(&w, &kWZeroBits, 4);
            g_vpRegs.clip[3].v[k] = w;
        }
        const float rhw = 1.0f / w;
        float* v = reinterpret_cast<float*>(out + static_cast<size_t>(k) * p->outputStride);
        // The combined matrices already move x from -w..w to 0..w, so after the division the
        // viewport scale applies to a 0..1 range.
        v[0] = g_vpRegs.clip[0].v[k] * rhw * vp->scaleX + vp->offsetX;
        v[1] = g_vpRegs.clip[1].v[k] * rhw * vp->scaleY + vp->offsetY;
        v[2] = g_vpRegs.clip[2].v[k] * rhw * vp->scaleZ + vp->offsetZ;
        v[3] = rhw;
    }
}

void Blend(VpPipeline* p) {
    const ULONG n = p->blendCount;
    const float* m[kVpMaxBlend + 1] = {g_vpMatrices.combined[0], g_vpMatrices.combined[1], g_vpMatrices.combined[2],
                                       g_vpMatrices.combined[3]};
    for (ULONG k = 0; k < 4; ++k) BlendLane(k, n, m);
    TransformPerLane();
}

void IndexedBlend(VpPipeline* p) {
    const ULONG n = p->blendCount;
    const Hw3DContext* hw = p->context;
    for (ULONG k = 0; k < 4; ++k) {
        ULONG word = 0;
        std::memcpy(&word, &g_vpRegs.blendIndex[k], 4);
        const float* m[kVpMaxBlend + 1];
        for (ULONG i = 0; i <= n; ++i) {
            // Byte i of the word selects the matrix for weight i: 0x0201 gives world matrix 1 for
            // i = 0 and world matrix 2 for i = 1.
            ULONG index = (word >> (8 * i)) & 0xFF;
            if (index > kVpMaxBlend) index = kVpMaxBlend;  // the caps report four world matrices
            VpMat4Mul(g_blend.product[i], hw->transform[kHw3DTransformWorld + index], g_vpMatrices.viewProj);
            m[i] = g_blend.product[i];
        }
        // Without weights the one indexed matrix is used whole; BlendLane would read weight[0],
        // which such a draw need not have.
        if (n == 0)
            std::memcpy(g_blend.lane[k], m[0], sizeof g_blend.lane[k]);
        else
            BlendLane(k, n, m);
    }
    TransformPerLane();
}

}  // namespace

void VpTransformPositionsClip(VpPipeline* p) {
    Transform(g_vpMatrices.combined[0]);
    WriteClip(p);
}
void VpTransformPositionsScreen(VpPipeline* p) {
    Transform(g_vpMatrices.combined[0]);
    WriteScreen(p);
}
void VpBlendPositionsClip(VpPipeline* p) {
    Blend(p);
    WriteClip(p);
}
void VpBlendPositionsScreen(VpPipeline* p) {
    Blend(p);
    WriteScreen(p);
}
void VpIndexedBlendPositionsClip(VpPipeline* p) {
    IndexedBlend(p);
    WriteClip(p);
}
void VpIndexedBlendPositionsScreen(VpPipeline* p) {
    IndexedBlend(p);
    WriteScreen(p);
}

// Reads the clip z left by the position stage of the same batch, so it must run after that stage.
// nearAll is only ANDed and has to start with bit 0 set; nearAny has to start at 0. Each call
// writes four words, so the storage behind the cursor must be rounded up to whole batches.
void VpNearPlaneFlags(VpPipeline*, ULONG) {
    for (ULONG k = 0; k < 4; ++k) {
        const ULONG flag = g_vpRegs.clip[2].v[k] < 0.0f ? 1u : 0u;
        *g_vpDraw.nearCursor++ = flag;
        g_vpDraw.nearAll &= flag;
        g_vpDraw.nearAny |= flag;
    }
}
