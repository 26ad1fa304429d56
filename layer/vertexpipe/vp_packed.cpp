// The packed four-lane stage forms of the 32-bit builds, chosen on
// processors with SSE: the same stages with every lane computed by one
// vector instruction. They differ from the scalar forms where the packed
// instructions do: the screen-space output leaves a zero clip w in the
// register, the SSE2 fetch converts colour bytes by multiplying with 1/255,
// the point scale takes the approximate reciprocal square root, colours
// pack rounded to the nearest step and, with SSE2, so does the linear fog
// byte.
#include "layer/vertexpipe/vp_packed.h"

// Supplies SSE versions of the vertex stages on 32-bit x86 and inert or exact substitutes
// elsewhere. The transform stages run from the position pool to the clip registers and from there
// to the output vertices, while other stages wrap shared scalar code and raise one of these flags
// for the duration of the call. VpInstallPackedStages then writes the chosen functions into the
// stage table. Flags and blend scratch matrices are plain globals, so two batches must not run
// through these stages at the same time.
bool g_vpColourByMultiply = false;
bool g_vpApproximateRsqrt = false;
bool g_vpRoundColours = false;
bool g_vpRoundLinearFog = false;

#if defined(__i386__)
#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "layer/vertexpipe/vp_internal.h"
#include "layer/vertexpipe/vp_kit.h"

// Enables the intrinsics for one function while the rest keeps the build's base instruction set.
// GCC and Clang reject an intrinsic in a function whose target lacks the instruction.
#define VP_SSE __attribute__((target("sse2")))

namespace {

// Works by output component: each pass forms one clip coordinate for four vertices, with an
// implied w of 1 adding m[12 + c] unscaled. The registers must be 16-byte aligned. The sum is
// grouped as (x + y) + (z + translation); regrouping it can change the last bit.
VP_SSE void PackedPoint4(const float* x, const float* y, const float* z, const float* m, float* ox, float* oy,
                         float* oz, float* ow) {
    const __m128 vx = _mm_load_ps(x), vy = _mm_load_ps(y), vz = _mm_load_ps(z);
    float* out[4] = {ox, oy, oz, ow};
    for (int c = 0; c < 4; ++c) {
        const __m128 r = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, _mm_set1_ps(m[c])), _mm_mul_ps(vy, _mm_set1_ps(m[4 + c]))),
                                    _mm_add_ps(_mm_mul_ps(vz, _mm_set1_ps(m[8 + c])), _mm_set1_ps(m[12 + c])));
        _mm_store_ps(out[c], r);
    }
}

// Four matrix rows at once per lane, then transposed into the registers.
VP_SSE void PackedPoint4PerLane(const float* x, const float* y, const float* z, const float* m4, float* ox, float* oy,
                                float* oz, float* ow) {
    // m4 holds four consecutive matrices, 16 floats for each lane. rows[k] is the complete clip
    // position of vertex k, so the transpose is what brings it into the one-register-per-component
    // layout.
    __m128 rows[4];
    for (int k = 0; k < 4; ++k) {
        const float* m = m4 + 16 * k;
        rows[k] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(x[k]), _mm_loadu_ps(m)),
                                        _mm_mul_ps(_mm_set1_ps(y[k]), _mm_loadu_ps(m + 4))),
                             _mm_add_ps(_mm_mul_ps(_mm_set1_ps(z[k]), _mm_loadu_ps(m + 8)), _mm_loadu_ps(m + 12)));
    }
    _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
    _mm_store_ps(ox, rows[0]);
    _mm_store_ps(oy, rows[1]);
    _mm_store_ps(oz, rows[2]);
    _mm_store_ps(ow, rows[3]);
}

// Divides by w and applies the viewport, storing 1/w as the fourth component. With x = 1, w = 2,
// scaleX = 320 and offsetX = 320 the screen x is 0.5 * 320 + 320 = 480.
VP_SSE void PackedWriteScreen(VpPipeline* p) {
    const VpViewportBlock* vp = p->viewport;
    const __m128 w = _mm_load_ps(g_vpRegs.clip[3].v);
    // The mask matches exactly zero, including -0, and both become +5e-5, which makes the
    // reciprocal about 20000. Tiny nonzero values and NaN pass through unchanged.
    const __m128 zero = _mm_cmpeq_ps(w, _mm_setzero_ps());
    // 5e-5 for the reciprocal only; the register keeps its zero.
    const __m128 safe = _mm_or_ps(_mm_and_ps(zero, _mm_set1_ps(5e-5f)), _mm_andnot_ps(zero, w));
    const __m128 rhw = _mm_div_ps(_mm_set1_ps(1.0f), safe);
    alignas(16) float X[4], Y[4], Z[4], R[4];
    _mm_store_ps(X, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_load_ps(g_vpRegs.clip[0].v), rhw), _mm_set1_ps(vp->scaleX)),
                               _mm_set1_ps(vp->offsetX)));
    _mm_store_ps(Y, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_load_ps(g_vpRegs.clip[1].v), rhw), _mm_set1_ps(vp->scaleY)),
                               _mm_set1_ps(vp->offsetY)));
    _mm_store_ps(Z, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_load_ps(g_vpRegs.clip[2].v), rhw), _mm_set1_ps(vp->scaleZ)),
                               _mm_set1_ps(vp->offsetZ)));
    _mm_store_ps(R, rhw);
    for (ULONG k = 0; k < 4; ++k) {
        float* v = reinterpret_cast<float*>(p->outVertex + static_cast<size_t>(k) * p->outputStride);
        v[0] = X[k];
        v[1] = Y[k];
        v[2] = Z[k];
        v[3] = R[k];
    }
}

VP_SSE void PackedWriteClip(VpPipeline* p) {
    __m128 c[4] = {_mm_load_ps(g_vpRegs.clip[0].v), _mm_load_ps(g_vpRegs.clip[1].v), _mm_load_ps(g_vpRegs.clip[2].v),
                   _mm_load_ps(g_vpRegs.clip[3].v)};
    // Turns one register per component into one position per vertex. The stores are unaligned
    // because the output stride need not keep vertices on 16-byte boundaries.
    _MM_TRANSPOSE4_PS(c[0], c[1], c[2], c[3]);
    for (ULONG k = 0; k < 4; ++k)
        _mm_storeu_ps(reinterpret_cast<float*>(p->outVertex + static_cast<size_t>(k) * p->outputStride), c[k]);
}

void TransformInto(const float* m) {
    PackedPoint4(g_vpRegs.pool[0].v, g_vpRegs.pool[1].v, g_vpRegs.pool[2].v, m, g_vpRegs.clip[0].v, g_vpRegs.clip[1].v,
                 g_vpRegs.clip[2].v, g_vpRegs.clip[3].v);
}

// The blended matrix of each lane (packed over the 16 elements).
alignas(16) float g_lane[4][16];
// Reused for every lane by IndexedBlend, so a lane's matrices must be blended before the next lane
// overwrites them.
alignas(16) float g_product[kVpMaxBlend + 1][16];

// Blends n + 1 matrices from n stored weights; the last matrix takes what is left of 1. With n = 2
// and weights 0.5 and 0.3, m[2] gets 0.2. The remainder is not clamped, so weights adding up to
// more than 1 give it a negative share. weight[0] is read regardless of n, so callers need n of at
// least 1.
VP_SSE void BlendLane(ULONG k, ULONG n, const float* const* m) {
    const float w0 = g_vpRegs.weight[0][k];
    __m128 b[4];
    for (int r = 0; r < 4; ++r) b[r] = _mm_mul_ps(_mm_set1_ps(w0), _mm_loadu_ps(m[0] + 4 * r));
    float rest = 1.0f - w0;
    for (ULONG i = 1; i < n; ++i) {
        const float wi = g_vpRegs.weight[i][k];
        rest -= wi;
        for (int r = 0; r < 4; ++r) b[r] = _mm_add_ps(b[r], _mm_mul_ps(_mm_set1_ps(wi), _mm_loadu_ps(m[i] + 4 * r)));
    }
    for (int r = 0; r < 4; ++r) {
        b[r] = _mm_add_ps(b[r], _mm_mul_ps(_mm_set1_ps(rest), _mm_loadu_ps(m[n] + 4 * r)));
        _mm_store_ps(g_lane[k] + 4 * r, b[r]);
    }
}

// Blends the matrices rather than the transformed positions, so each vertex is multiplied once.
// The combined matrices must be up to date before this runs.
void Blend(VpPipeline* p) {
    const float* m[kVpMaxBlend + 1] = {g_vpMatrices.combined[0], g_vpMatrices.combined[1], g_vpMatrices.combined[2],
                                       g_vpMatrices.combined[3]};
    for (ULONG k = 0; k < 4; ++k) BlendLane(k, p->blendCount, m);
    PackedPoint4PerLane(g_vpRegs.pool[0].v, g_vpRegs.pool[1].v, g_vpRegs.pool[2].v, &g_lane[0][0], g_vpRegs.clip[0].v,
                        g_vpRegs.clip[1].v, g_vpRegs.clip[2].v, g_vpRegs.clip[3].v);
}

// Each vertex selects its own world matrices, so the products with viewProj are formed anew for
// every lane. Byte i of the index word, counted from the lowest, picks matrix i: 0x00020100
// selects 0, 1, 2 and then 0.
void IndexedBlend(VpPipeline* p) {
    const ULONG n = p->blendCount;
    for (ULONG k = 0; k < 4; ++k) {
        ULONG word = 0;
        std::memcpy(&word, &g_vpRegs.blendIndex[k], 4);
        const float* m[kVpMaxBlend + 1];
        for (ULONG i = 0; i <= n; ++i) {
            ULONG index = (word >> (8 * i)) & 0xFF;
            // Keeps an index byte, which can be as high as 255, within the world matrices used for
            // blending.
            if (index > kVpMaxBlend) index = kVpMaxBlend;
            VpMat4Mul(g_product[i], p->context->transform[kHw3DTransformWorld + index], g_vpMatrices.viewProj);
            m[i] = g_product[i];
        }
        // A single matrix has weight 1 and no stored weights. The copy avoids reading a weight
        // register that this batch may not have filled.
        if (n == 0)
            std::memcpy(g_lane[k], m[0], sizeof g_lane[k]);
        else
            BlendLane(k, n, m);
    }
    PackedPoint4PerLane(g_vpRegs.pool[0].v, g_vpRegs.pool[1].v, g_vpRegs.pool[2].v, &g_lane[0][0], g_vpRegs.clip[0].v,
                        g_vpRegs.clip[1].v, g_vpRegs.clip[2].v, g_vpRegs.clip[3].v);
}

// Starts 16 * stride bytes ahead, which is four vertices when the stride counts words, and touches
// one address every 32 bytes. A stride of 6 starts 96 bytes on and covers 192. A prefetch is only
// a hint and does not fault beyond the end of the buffer.
VP_SSE void PrefetchPositions(const VpPipeline* p) {
    const VpStream& s = p->stream[kVpStreamPosition];
    const char* next = reinterpret_cast<const char*>(s.current) + 16ull * s.stride;
    for (ULONG i = 0; i < s.stride; ++i) _mm_prefetch(next + 32 * i, _MM_HINT_T1);
}

// The writers read the clip registers, so the transform has to come first in each of these pairs;
// the comma operator guarantees that order.
void TransformClip(VpPipeline* p) { TransformInto(g_vpMatrices.combined[0]), PackedWriteClip(p); }
void TransformScreen(VpPipeline* p) { TransformInto(g_vpMatrices.combined[0]), PackedWriteScreen(p); }
void BlendClip(VpPipeline* p) { Blend(p), PackedWriteClip(p); }
void BlendScreen(VpPipeline* p) { Blend(p), PackedWriteScreen(p); }
void IndexedClip(VpPipeline* p) { IndexedBlend(p), PackedWriteClip(p); }
void IndexedScreen(VpPipeline* p) { IndexedBlend(p), PackedWriteScreen(p); }

// The flag is raised only around the shared fetch and lowered before returning, so other callers
// of the scalar code keep its usual colour conversion.
void FetchSse2(VpPipeline* p) {
    g_vpColourByMultiply = true;
    VpFetchAttributes(p);
    g_vpColourByMultiply = false;
    PrefetchPositions(p);
}
void FetchSse(VpPipeline* p) {
    VpFetchAttributes(p);
    PrefetchPositions(p);
}
void FetchPositions(VpPipeline* p) {
    VpFetchPositions(p);
    PrefetchPositions(p);
}

// Computes a + (b - a) * t in place. t = 0 returns a for finite inputs, while t = 1 can miss b by
// a rounding error. Both pointers must be 16-byte aligned.
VP_SSE void Lerp(float* a, const float* b, float t) {
    const __m128 va = _mm_load_ps(a);
    _mm_store_ps(a, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_load_ps(b), va), _mm_set1_ps(t)), va));
}

// Overwrites the position pool and the normal registers, so it has to run before the stages that
// transform or light them. Normals are skipped for position-only passes and when either source is
// absent, since those pointers can be null.
void Tween(VpPipeline* p) {
    const float t = VpRsFloat(p->context, kVpRsTweenFactor);
    if (p->flags & kVpTweenPositions)
        for (int c = 0; c < 3; ++c) Lerp(g_vpRegs.pool[c].v, g_vpRegs.position2[c], t);
    if ((p->flags & kVpTweenNormals) && !p->positionsOnly && g_vpRegs.normal[0] && g_vpRegs.normal2[0])
        for (int c = 0; c < 3; ++c) Lerp(g_vpRegs.normal[c], g_vpRegs.normal2[c], t);
}

void PointSize(VpPipeline* p) {
    g_vpApproximateRsqrt = true;
    VpStagePointSize(p);
    g_vpApproximateRsqrt = false;
}

// The lighting drivers and specular outputs pack with rounding.
template <void (*kStage)(VpPipeline*)>
void Rounded(VpPipeline* p) {
    // Taking the stage as a template argument gives each instance the plain function-pointer type
    // that the table stores, with no wrapper written by hand.
    g_vpRoundColours = true;
    kStage(p);
    g_vpRoundColours = false;
}

void FogInSpecularSse2(VpPipeline* p) {
    g_vpRoundLinearFog = true;
    VpFogInSpecular(p);
    g_vpRoundLinearFog = false;
}

}  // namespace

// Replaces only some entries, so the table must already hold the scalar forms. Features 3 with
// build flags 0 select FetchSse and screen output and leave the fog entry alone; features 7 with
// 0x10 select FetchSse2, clip output and the rounded fog. Bit 0x1000 matters only together with
// 0x10.
void VpInstallPackedStages(VpStageTable* t, ULONG features, ULONG build_flags) {
    const bool clip = (build_flags & 0x10) != 0;
    t->positionFetch = FetchPositions;
    t->fullFetch = (features & 0x4) ? FetchSse2 : FetchSse;
    t->tween = Tween;
    t->transform = clip ? ((build_flags & 0x1000) ? VpTransformPositionsClip : TransformClip) : TransformScreen;
    t->blend = clip ? BlendClip : BlendScreen;
    t->indexedBlend = clip ? IndexedClip : IndexedScreen;
    t->pointSize = PointSize;
    t->lightingConstAlpha = Rounded<VpLightingConstAlpha>;
    t->lightingLaneAlpha = Rounded<VpLightingLaneAlpha>;
    t->specularConstAlpha = Rounded<VpSpecularConstAlpha>;
    t->specularLaneAlpha = Rounded<VpSpecularLaneAlpha>;
    if (features & 0x4) t->fogInSpecular = FogInSpecularSse2;
}

// An input of 0 gives infinity here, as it does in the exact form used by other builds.
VP_SSE float VpApproxRsqrt(float v) { return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(v))); }

// The adjugate goes to a temporary first, so d may be the same array as m. For a zero determinant
// the reciprocal is infinite, and the elements become infinities or NaN instead of the identity.
VP_SSE void VpMat4InversePacked(float* d, const float* m) {
    float t[16];
    const float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(VpMat4Adjugate(t, m))));
    for (int i = 0; i < 16; ++i) d[i] = t[i] * r;
}

// Judges by the transform entry alone. After an install with 0x10 and 0x1000 it returns false,
// although the other entries are packed.
bool VpPackedStagesInstalled() {
    return g_vpStages.transform == TransformClip || g_vpStages.transform == TransformScreen;
}

#else
#include <cmath>

#include "layer/vertexpipe/vp_kit.h"

// Leaves the table as it was, so callers need no platform check of their own.
void VpInstallPackedStages(VpStageTable*, ULONG, ULONG) {}
void VpMat4InversePacked(float* d, const float* m) { VpMat4Inverse(d, m); }
bool VpPackedStagesInstalled() { return false; }
float VpApproxRsqrt(float v) { return 1.0f / std::sqrt(v); }

#endif
