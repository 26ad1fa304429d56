// The eye-space stages: eye position, distance and normal of one batch,
// unblended, blended by weights and blended by per-vertex matrix indices.
#include <cmath>
#include <cstring>

#include "layer/vertexpipe/vp_internal.h"
#include "layer/vertexpipe/vp_kit.h"
#include "layer/vertexpipe/vp_pipeline.h"

namespace {

// Working storage of the blended stages: per-lane eye and normal matrices
// and the matrices the indexed stage forms (kept apart from the
// validation's matrices, which later draws read again).
struct alignas(16) BlendScratch {
    float eye[4][16];
    float normal[4][16];
    float product[4][kVpMaxBlend + 1][16];
    float inverse[4][kVpMaxBlend + 1][16];
};
BlendScratch g_blend;

bool NormalizeOn(const VpPipeline* p) { return p->context->render_state[kVpRsNormalizeNormals] != 0; }

void Distance() {
    VpRegisterFile& r = g_vpRegs;
    for (ULONG k = 0; k < 4; ++k) {
        const float x = r.eyePos[0].v[k], y = r.eyePos[1].v[k], z = r.eyePos[2].v[k];
        r.eyeDistance.v[k] = std::sqrt(x * x + y * y + z * z);
    }
}

void ZeroNormal() {
    for (VpLane4& n : g_vpRegs.eyeNormal) n = VpLane4{};
}

// Unit eye normals; a zero-length normal stays zero.
void Normalize() {
    VpLane4* n = g_vpRegs.eyeNormal;
    Lane4Normalize3(n[0].v, n[1].v, n[2].v, n[0].v, n[1].v, n[2].v);
}

// B = w0 M0 + ... + w(n-1) M(n-1) + (1 - sum w) Mn for lane k; `m(i)` gives Mi.
template <typename Matrix>
void BlendLane(float* b, ULONG n, ULONG k, Matrix m) {
    const float w0 = g_vpRegs.weight[0][k];
    float r = 1.0f - w0;
    const float* m0 = m(0);
    for (int e = 0; e < 16; ++e) b[e] = w0 * m0[e];
    for (ULONG i = 1; i < n; ++i) {
        const float wi = g_vpRegs.weight[i][k];
        r -= wi;
        const float* mi = m(i);
        for (int e = 0; e < 16; ++e) b[e] += wi * mi[e];
    }
    const float* mn = m(n);
    for (int e = 0; e < 16; ++e) b[e] += r * mn[e];
}

using PointFn = void (*)(const float*, const float*, const float*, const float*, float*, float*, float*);

// Eye position and distance by `point`, the eye normal by `normal`: zero
// without an input normal, normalised when the state asks for it.
void EyeValues(const VpPipeline* p, PointFn point, const float* eye, PointFn normal, const float* inverse) {
    VpRegisterFile& r = g_vpRegs;
    const ULONG f = p->flags;
    if (f & kVpEyePosition) {
        point(r.pool[0].v, r.pool[1].v, r.pool[2].v, eye, r.eyePos[0].v, r.eyePos[1].v, r.eyePos[2].v);
        if (f & kVpEyeDistance) Distance();
    }
    if (!(f & kVpEyeNormal)) return;
    if (p->noNormal || !r.normal[0]) {
        ZeroNormal();
        return;
    }
    normal(r.normal[0], r.normal[1], r.normal[2], inverse, r.eyeNormal[0].v, r.eyeNormal[1].v, r.eyeNormal[2].v);
    if (NormalizeOn(p)) Normalize();
}

// Position, distance and normal from the per-lane matrices in g_blend.
void TransformPerLane(const VpPipeline* p) {
    EyeValues(p, Lane4TransformPoint3PerLane, &g_blend.eye[0][0], Lane4TransformNormalPerLane, &g_blend.normal[0][0]);
}

ULONG BlendWeights(const VpPipeline* p) { return p->blendCount > kVpMaxBlend ? kVpMaxBlend : p->blendCount; }

}  // namespace

void VpEyeSpaceTransform(VpPipeline* p) {
    EyeValues(p, Lane4TransformPoint3, g_vpMatrices.eye[0], Lane4TransformNormal, g_vpMatrices.normal[0]);
}

void VpBlendEyeSpaceTransform(VpPipeline* p) {
    const ULONG n = BlendWeights(p);
    const ULONG f = p->flags;
    if (n == 0 || !g_vpRegs.weight[n - 1]) {
        VpEyeSpaceTransform(p);
        return;
    }
    for (ULONG k = 0; k < 4; ++k) {
        if (f & kVpEyePosition) BlendLane(g_blend.eye[k], n, k, [](ULONG i) { return g_vpMatrices.eye[i]; });
        if (f & kVpEyeNormal) BlendLane(g_blend.normal[k], n, k, [](ULONG i) { return g_vpMatrices.normal[i]; });
    }
    TransformPerLane(p);
}

void VpIndexedBlendEyeSpaceTransform(VpPipeline* p) {
    const ULONG n = BlendWeights(p);
    const ULONG f = p->flags;
    const Hw3DContext* hw = p->context;
    const float* view = hw->transform[kHw3DTransformView];
    const bool weighted = n > 0 && g_vpRegs.weight[n - 1];
    for (ULONG k = 0; k < 4; ++k) {
        ULONG word = 0;
        if (g_vpRegs.blendIndex) std::memcpy(&word, &g_vpRegs.blendIndex[k], 4);
        for (ULONG i = 0; i <= n; ++i) {
            // Index bytes above 3 take world matrix 3, the last the context keeps.
            ULONG index = (word >> (8 * i)) & 0xFF;
            if (index > kVpMaxBlend) index = kVpMaxBlend;
            VpMat4Mul(g_blend.product[k][i], hw->transform[kHw3DTransformWorld + index], view);
            if (f & kVpEyeNormal) VpMat4Inverse(g_blend.inverse[k][i], g_blend.product[k][i]);
        }
        if (!weighted) {
            std::memcpy(g_blend.eye[k], g_blend.product[k][0], 64);
            if (f & kVpEyeNormal) std::memcpy(g_blend.normal[k], g_blend.inverse[k][0], 64);
            continue;
        }
        if (f & kVpEyePosition) BlendLane(g_blend.eye[k], n, k, [k](ULONG i) { return g_blend.product[k][i]; });
        if (f & kVpEyeNormal) BlendLane(g_blend.normal[k], n, k, [k](ULONG i) { return g_blend.inverse[k][i]; });
    }
    TransformPerLane(p);
}
