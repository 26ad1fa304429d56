// The constant registers of the hardware vertex programs (see
// ff_vs_constants.h).
#include "layer/shader/fixed/ff_vs_constants.h"

#include <cmath>
#include <cstring>

#include "layer/core/hw3d_context.h"
#include "layer/math/math_mat4.h"

namespace {

// Direct3D render states read here.
constexpr ULONG kRsAmbient = 139, kRsFogStart = 36, kRsFogEnd = 37, kRsFogDensity = 38, kRsPointSize = 154, kRsPointSizeMin = 155,
                kRsPointScaleA = 158, kRsPointScaleB = 159, kRsPointScaleC = 160, kRsPointSizeMax = 166,
                kRsTweenFactor = 170;
// The fog program raises 2, not e, to a power; e^-x equals 2^(-1.4427 x), so this factor goes into
// the density.
constexpr float kLog2E = 1.44269504088896340736f;
constexpr float kTwoPi = 6.28318530717958647692f;

// Float render states are stored as their bit pattern, so the word is copied, not converted: a
// cast would turn 1.0 (0x3F800000) into 1065353216.
float RsFloat(const Hw3DContext* hw, ULONG rs) {
    float f = 0;
    std::memcpy(&f, &hw->render_state[rs], 4);
    return f;
}

void Set(float* r, float x, float y, float z, float w) {
    r[0] = x;
    r[1] = y;
    r[2] = z;
    r[3] = w;
}

// Columns 0..count-1 of M into registers reg..: lane j of v x M is the dot
// product of v with register j.
void Columns(float (*reg)[4], const float* m, ULONG count) {
    // The translation, elements 12-14, lands in the w lanes: a source with w = 1 is moved by it,
    // one with w = 0 is not.
    for (ULONG j = 0; j < count; ++j) Set(reg[j], m[j], m[4 + j], m[8 + j], m[12 + j]);
}

// Rows 0-2 of the inverse of the eye matrix: lane j of n x (inverse)^T.
void NormalRows(float (*reg)[4], const float* eye) {
    float inv[16];
    VpMat4Inverse(inv, eye);
    // Row j of the inverse is column j of its transpose, so no transpose step is needed. The zero
    // w lane keeps translation out of normals.
    for (ULONG j = 0; j < 3; ++j) Set(reg[j], inv[4 * j], inv[4 * j + 1], inv[4 * j + 2], 0.0f);
}

}  // namespace

void ScFillVsDriverConstants(const Hw3DContext* hw, ScVsConstantFile* f) {
    const Hw3DViewport& v = hw->viewport;
    // Half extents, because normalised coordinates span -1 to 1. A 640 x 480 viewport at (0, 0)
    // gives scale (320, -240) and offset (320, 240), so (-1, 1) lands on pixel (0, 0).
    const float w = static_cast<float>(v.width) * 0.5f, h = static_cast<float>(v.height) * 0.5f;
    Set(f->d[kFfVsDrvScale], w, -h, v.max_z - v.min_z, 0.0f);
    Set(f->d[kFfVsDrvOffset], static_cast<float>(v.x) + w, static_cast<float>(v.y) + h, v.min_z, 0.0f);
    Set(f->d[kFfVsDrvFactors], 2.0f, 0.0f, 0.5f, 1.0f / kTwoPi);
}

void ScFillFfVsConstants(const Hw3DContext* hw, const ScFfVsKey& key, ULONG stages, ScVsConstantFile* f) {
    const float* view = hw->transform[kHw3DTransformView];
    const float* proj = hw->transform[kHw3DTransformProjection];
    const ULONG n = (key.flags >> kFfVsBlendShift) & 3;
    const bool eye = (key.needs & kFfVsNeedEyePos) != 0, normal = (key.needs & kFfVsNeedEyeNormal) != 0;
    // Blending with n weights uses n + 1 matrices, so the loop includes n; n = 0 is the plain
    // single-world case.
    for (ULONG j = 0; j <= n; ++j) {
        const float* world = hw->transform[kHw3DTransformWorld + j];
        float m[16];
        VpMat4Mul(m, world, view);
        if (eye) Columns(&f->c[ScFfVsEyeRow(j)], m, 3);
        if (normal) NormalRows(&f->c[ScFfVsNormalRow(j)], m);
        // Mirrors the branch in ScGenFfVsTransform: only a program without eye positions reads
        // clip rows. This reuses m, so it has to follow the eye and normal rows.
        if (!eye) {
            VpMat4MulChain3(m, world, view, proj);
            Columns(&f->c[ScFfVsClipRow(j)], m, 4);
        }
    }
    if (eye) Columns(&f->c[kFfVsRegProjection], proj, 4);
    if (key.flags & (kFfVsTweenPos | kFfVsTweenNormal)) {
        const float t = RsFloat(hw, kRsTweenFactor);
        Set(f->c[kFfVsRegTween], 1.0f - t, t, 0.0f, 0.0f);
    }
    for (ULONG i = 0; i < stages && i < 8; ++i)
        if (key.texCount[i]) Columns(&f->c[kFfVsTexMatrix[i]], hw->transform[i], 4);
    if (const ULONG fog = (key.flags >> kFfVsFogShift) & 3) {
        // The program computes x + y * distance. Start 10 and end 50 give scale 0.025 and
        // registers 1.25 and -0.025, so distance 30 yields 0.5.
        const float end = RsFloat(hw, kRsFogEnd), range = end - RsFloat(hw, kRsFogStart);
        // An empty range fogs everything, as the software road does.
        const float scale = range == 0.0f ? 1.0f / 16777216.0f : 1.0f / range;
        // Mode 2 squares distance times density in the program, so the square root here becomes
        // the full log2 e there.
        const float density = RsFloat(hw, kRsFogDensity) * (fog == 1 ? kLog2E : fog == 2 ? std::sqrt(kLog2E) : 1.0f);
        Set(f->c[kFfVsRegFog], end * scale, -scale, density, 0.0f);
    }
    if (key.flags & kFfVsPointSize) {
        Set(f->c[kFfVsRegPointScale], RsFloat(hw, kRsPointScaleA), RsFloat(hw, kRsPointScaleB),
            RsFloat(hw, kRsPointScaleC), 0.0f);
        Set(f->c[kFfVsRegPointSize], RsFloat(hw, kRsPointSize), static_cast<float>(hw->viewport.height),
            RsFloat(hw, kRsPointSizeMax), RsFloat(hw, kRsPointSizeMin));
    }
    if (key.flags & kFfVsClip) {
        float vp[16], inv[16];
        VpMat4Mul(vp, view, proj);
        VpMat4Inverse(inv, vp);
        for (ULONG p = 0; p < 6; ++p) {
            // Register p belongs to plane p even when lower planes are off; the program packs its
            // outputs, not these registers.
            if (!((key.flags >> (kFfVsClipMaskShift + p)) & 1)) continue;
            const float* plane = hw->clip_plane[p];
            float* d = f->d[kFfVsDrvClipPlane0 + p];
            for (ULONG i = 0; i < 4; ++i)
                d[i] = inv[4 * i] * plane[0] + inv[4 * i + 1] * plane[1] + inv[4 * i + 2] * plane[2] +
                       inv[4 * i + 3] * plane[3];
        }
    }
}

void ScFillFfVsLightConstants(const Hw3DContext* hw, const ScFfVsLights& lights, ScVsConstantFile* f) {
    const float* view = hw->transform[kHw3DTransformView];
    const ULONG count = lights.count > kHw3DVpLights ? kHw3DVpLights : lights.count;
    // The direction a light shines along, reversed and in eye space, unit.
    const auto towards = [&](const float* d, float* out) {
        // Only the upper 3x3 of the view applies to a direction. A zero direction stays zero
        // instead of dividing by zero.
        float v[3], s = 0;
        for (int c = 0; c < 3; ++c) {
            v[c] = -(d[0] * view[c] + d[1] * view[4 + c] + d[2] * view[8 + c]);
            s += v[c] * v[c];
        }
        const float r = s > 0.0f ? 1.0f / std::sqrt(s) : 0.0f;
        Set(out, v[0] * r, v[1] * r, v[2] * r, 0.0f);
    };
    for (ULONG j = 0; j < count; ++j) {
        const Hw3DLight& l = hw->vp_light[j];
        float(*r)[4] = &f->c[ScFfVsLightReg(j)];
        // Type 3 is directional and needs just a direction; the other types store an eye-space
        // position, which takes the view translation too.
        if (l.type == 3) {
            towards(l.direction, r[0]);
        } else {
            const float* p = l.position;
            for (int c = 0; c < 3; ++c) r[0][c] = p[0] * view[c] + p[1] * view[4 + c] + p[2] * view[8 + c] + view[12 + c];
            r[0][3] = 1.0f;
        }
        std::memcpy(r[1], l.diffuse, 16);
        std::memcpy(r[2], l.specular, 16);
        std::memcpy(r[3], l.ambient, 16);
        Set(r[4], l.attenuation0, l.attenuation1, l.attenuation2, l.range);
        if (l.type == 2) {
            towards(l.direction, r[5]);
            const float cosTheta = std::cos(l.theta * 0.5f), cosPhi = std::cos(l.phi * 0.5f);
            // Maps the cosine to 0 at the outer cone and 1 at the inner one. With cosines 1 and
            // 0.5 the scale is 2 and the bias -1, so 0.75 gives 0.5. Equal or inverted cones get a
            // huge finite scale, hence a hard edge.
            const float scale = cosTheta > cosPhi ? 1.0f / (cosTheta - cosPhi) : 4294967296.0f;
            Set(r[6], scale, -cosPhi * scale, 0.0f, l.falloff);
        }
    }
    const ULONG amb = hw->render_state[kRsAmbient];
    Set(f->c[kFfVsRegGlobalAmbient], static_cast<float>((amb >> 16) & 0xFF) / 255.0f,
        static_cast<float>((amb >> 8) & 0xFF) / 255.0f, static_cast<float>(amb & 0xFF) / 255.0f, 0.0f);
    // Diffuse, ambient, specular, emissive: the order of the material record.
    for (ULONG i = 0; i < 4; ++i) std::memcpy(f->c[kFfVsRegMaterial + i], &hw->material[4 * i], 16);
    // Eye space looks along +z, so a non-local viewer lies towards -z. The w lane carries the
    // material power for lit.
    Set(f->c[kFfVsRegViewer], 0.0f, 0.0f, -1.0f, hw->material[16]);
}
