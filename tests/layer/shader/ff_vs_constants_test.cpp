// The constants of the fixed-function vertex program: the generated
// program run on the vertex simulator with the registers made from random
// Direct3D transform state gives, on random vertices, the clip and screen
// positions, eye normals, texture coordinates, fog and clip distances that
// a plain double-precision model of Direct3D 9's fixed-function transform
// computes from the same state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "layer/core/hw3d_context.h"
#include "layer/shader/fixed/ff_vs_constants.h"
#include "layer/shader/fixed/ff_vs_gen.h"
#include "tests/support/vs_hw_sim.h"

namespace {

using nivra_test::VsMachine;

// ---- the model: row vectors, 4x4 matrices row by row, in double ----
struct M4 {
    double m[16];
};
struct V4 {
    double v[4];
};
M4 Of(const float* f) {
    M4 r;
    for (int i = 0; i < 16; ++i) r.m[i] = f[i];
    return r;
}
M4 Mul(const M4& a, const M4& b) {
    M4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r.m[4 * i + j] += a.m[4 * i + k] * b.m[4 * k + j];
    return r;
}
V4 Mul(const V4& v, const M4& m) {
    V4 r{};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) r.v[j] += v.v[i] * m.m[4 * i + j];
    return r;
}
// Gauss-Jordan with partial pivoting.
M4 Inverse(M4 a) {
    M4 r{};
    for (int i = 0; i < 4; ++i) r.m[5 * i] = 1;
    for (int c = 0; c < 4; ++c) {
        int p = c;
        for (int i = c + 1; i < 4; ++i)
            if (std::fabs(a.m[4 * i + c]) > std::fabs(a.m[4 * p + c])) p = i;
        for (int j = 0; j < 4; ++j) std::swap(a.m[4 * c + j], a.m[4 * p + j]), std::swap(r.m[4 * c + j], r.m[4 * p + j]);
        const double d = a.m[5 * c];
        for (int j = 0; j < 4; ++j) a.m[4 * c + j] /= d, r.m[4 * c + j] /= d;
        for (int i = 0; i < 4; ++i) {
            if (i == c) continue;
            const double f = a.m[4 * i + c];
            for (int j = 0; j < 4; ++j) a.m[4 * i + j] -= f * a.m[4 * c + j], r.m[4 * i + j] -= f * r.m[4 * c + j];
        }
    }
    return r;
}
M4 Transpose(const M4& a) {
    M4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[4 * j + i] = a.m[4 * i + j];
    return r;
}

constexpr ULONG kRsFogStart = 36, kRsFogEnd = 37, kRsFogDensity = 38;

void RsFloat(Hw3DContext* hw, ULONG rs, float v) { std::memcpy(&hw->render_state[rs], &v, 4); }

struct Case {
    const char* name;
    uint32_t blend;      // weights: blend + 1 matrices
    bool normal;         // eye normals (texture stage 0 takes them)
    uint8_t count0;      // stage 0 (camera-space normal, or the pass-through set 0): transform count
    uint8_t gen1;        // stage 1: 0 pass through set 1 (two components), 2 camera-space position
    uint8_t count1;
    uint32_t fog;        // 1 exp, 2 exp2, 3 linear
    uint32_t planes;     // user clip plane mask
};

bool Near(double got, double want, double tol) {
    return std::fabs(got - want) <= tol * std::fmax(1.0, std::fabs(want));
}

TEST(FfVsConstants, TheProgramWithTheFilledRegistersIsTheFixedFunctionTransform) {
    const Case cases[] = {
        {"world view projection, linear fog", 0, false, 0, 0, 0, 3, 0},
        {"normals and a texture matrix, exp fog", 0, true, 3, 0, 2, 1, 0},
        {"two weights, eye position coordinates transformed, exp2 fog", 2, true, 0, 2, 4, 2, 0},
        {"one weight, clip planes 0, 2 and 5", 1, false, 0, 0, 2, 3, 0b100101},
        {"three weights with normals, planes 1 and 3", 3, true, 4, 2, 3, 0, 0b1010},
    };
    std::mt19937 rng(215);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    auto hw = std::make_unique<Hw3DContext>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int trial = 0; trial < 40; ++trial) {
            // Random state: affine world and view matrices, a projection
            // with w mostly the eye depth, viewport, fog, planes.
            std::memset(hw.get(), 0, sizeof *hw);
            auto affine = [&](float* m) {
                for (int i = 0; i < 12; ++i) m[i + i / 3] = u(rng);
                for (int i = 0; i < 3; ++i) m[5 * i] += 2.0f, m[12 + i] = 3.0f * u(rng);
                m[3] = m[7] = m[11] = 0;
                m[15] = 1;
            };
            for (ULONG j = 0; j < 4; ++j) affine(hw->transform[kHw3DTransformWorld + j]);
            affine(hw->transform[kHw3DTransformView]);
            hw->transform[kHw3DTransformView][14] += 20.0f;  // the scene in front of the eye
            float* p = hw->transform[kHw3DTransformProjection];
            for (int i = 0; i < 16; ++i) p[i] = 0.3f * u(rng);
            p[0] += 1.5f, p[5] += 1.5f, p[10] += 1.0f, p[11] = 1.0f, p[15] = 0.0f;
            for (ULONG i = 0; i < 8; ++i)
                for (int e = 0; e < 16; ++e) hw->transform[i][e] = u(rng);
            hw->viewport = {ULONG(rng() % 64), ULONG(rng() % 64), 320 + ULONG(rng() % 640), 200 + ULONG(rng() % 480),
                            0.25f * (1 + u(rng)), 0.75f + 0.25f * u(rng)};
            const float start = 5.0f + 10.0f * u(rng), end = 30.0f + 10.0f * u(rng), density = 0.05f + 0.04f * u(rng);
            RsFloat(hw.get(), kRsFogStart, start);
            RsFloat(hw.get(), kRsFogEnd, end);
            RsFloat(hw.get(), kRsFogDensity, density);
            for (auto& plane : hw->clip_plane)
                for (float& f : plane) f = u(rng);

            ScFfVsContext fc{};
            fc.stageCount = 2;
            fc.texCoordSet[0] = 0;
            fc.texCoordSet[1] = 1;
            fc.generation = 4;
            auto b = std::make_unique<ScFfVsBuild>();
            std::memset(b.get(), 0, sizeof *b);
            for (uint32_t k = 0; k < kFfVsInKinds; ++k) b->inputMap[k] = k & 15;
            ScFfVsKey& key = b->key;
            key.flags = c.blend << kFfVsBlendShift | c.fog << kFfVsFogShift |
                        (c.planes ? kFfVsClip | c.planes << kFfVsClipMaskShift : 0);
            key.needs = 1 | (c.normal ? 1u << 16 : 0);
            key.texGen[0] = c.normal ? 1 : 0;
            key.texCount[0] = c.count0;
            key.texGen[1] = c.gen1;
            key.texCount[1] = c.count1;
            key.formats = 2u << 16;  // set 0 four components, set 1 two
            ASSERT_EQ(ScGenFfVertexProgram(&fc, b.get()), 1u);

            auto file = std::make_unique<ScVsConstantFile>();
            std::memset(file.get(), 0, sizeof *file);
            ScFillVsDriverConstants(hw.get(), file.get());
            ScFillFfVsConstants(hw.get(), key, fc.stageCount, file.get());
            VsMachine m;
            for (int i = 0; i < 256; ++i) std::memcpy(m.consts[i].v, file->c[i], 16);
            for (int i = 0; i < 32; ++i) std::memcpy(m.driver[i].v, file->d[i], 16);
            for (auto& in : m.inputs)
                for (float& f : in.v) f = u(rng);
            float w[3] = {0.5f * (1 + u(rng)), 0.25f * (1 + u(rng)), 0.1f * (1 + u(rng))};
            std::memcpy(m.inputs[kFfVsInWeights].v, w, sizeof w);
            ASSERT_TRUE(nivra_test::RunVsProgram(b->program, &m));

            // The model.
            const M4 view = Of(hw->transform[kHw3DTransformView]), proj = Of(p);
            const V4 pos{{m.inputs[0].v[0], m.inputs[0].v[1], m.inputs[0].v[2], 1}};
            const V4 nin{{m.inputs[3].v[0], m.inputs[3].v[1], m.inputs[3].v[2], 0}};
            double weight[4] = {}, rest = 1;
            for (uint32_t j = 0; j < c.blend; ++j) weight[j] = w[j], rest -= w[j];
            weight[c.blend] = rest;
            V4 world{}, eye{}, normal{};
            for (uint32_t j = 0; j <= c.blend; ++j) {
                const M4 wj = Of(hw->transform[kHw3DTransformWorld + j]);
                const V4 wp = Mul(pos, wj), ep = Mul(pos, Mul(wj, view));
                const V4 en = Mul(nin, Transpose(Inverse(Mul(wj, view))));
                for (int l = 0; l < 4; ++l) {
                    world.v[l] += weight[j] * wp.v[l];
                    eye.v[l] += weight[j] * ep.v[l];
                    normal.v[l] += weight[j] * en.v[l];
                }
            }
            const V4 clip = Mul(eye, proj);
            for (int l = 0; l < 4; ++l) EXPECT_TRUE(Near(m.outputs[0].v[l], clip.v[l], 1e-3)) << "clip " << l;
            // Screen position: Direct3D's viewport mapping, 1/w in w.
            const Hw3DViewport& vp = hw->viewport;
            const double iw = 1.0 / clip.v[3];
            const double screen[4] = {vp.x + (1 + clip.v[0] * iw) * vp.width / 2.0,
                                      vp.y + (1 - clip.v[1] * iw) * vp.height / 2.0,
                                      vp.min_z + clip.v[2] * iw * (vp.max_z - vp.min_z), iw};
            if (std::fabs(clip.v[3]) > 0.5) {
                for (int l = 0; l < 4; ++l) EXPECT_TRUE(Near(m.outputs[1].v[l], screen[l], 2e-3)) << "screen " << l;
            }
            // Stage 0: the eye normal or set 0, then its matrix.
            V4 t0 = c.normal ? V4{{normal.v[0], normal.v[1], normal.v[2], 1}}
                             : V4{{m.inputs[7].v[0], m.inputs[7].v[1], m.inputs[7].v[2], m.inputs[7].v[3]}};
            if (c.count0) t0 = Mul(t0, Of(hw->transform[0]));
            for (int l = 0; l < 4; ++l) EXPECT_TRUE(Near(m.outputs[8].v[l], t0.v[l], 1e-3)) << "stage 0 lane " << l;
            // Stage 1: set 1 as (u, v, 1, 0), or the eye position, then its matrix.
            V4 t1 = c.gen1 == 2 ? V4{{eye.v[0], eye.v[1], eye.v[2], 1}} : V4{{m.inputs[8].v[0], m.inputs[8].v[1], 1, 0}};
            if (c.count1) t1 = Mul(t1, Of(hw->transform[1]));
            for (int l = 0; l < 4; ++l) EXPECT_TRUE(Near(m.outputs[9].v[l], t1.v[l], 1e-3)) << "stage 1 lane " << l;
            // Vertex fog from the eye depth, in the fog output and colour 1 alpha.
            if (c.fog) {
                const double d = std::fabs(eye.v[2]);
                const double f = c.fog == 1 ? std::exp(-density * d)
                               : c.fog == 2 ? std::exp(-(density * d) * (density * d))
                                            : std::fmin(1.0, std::fmax(0.0, (end - d) / (end - start)));
                EXPECT_TRUE(Near(m.outputs[6].v[0], f, 1e-3)) << "fog " << m.outputs[6].v[0] << " want " << f;
                EXPECT_TRUE(Near(m.outputs[3].v[3], f, 1e-3)) << "fog in colour 1 alpha";
            }
            // Clip distances: the world position against the world-space plane.
            ULONG n = 0;
            for (ULONG pl = 0; pl < 6; ++pl) {
                if (!((c.planes >> pl) & 1)) continue;
                // The dot product of the clip position with the plane in
                // clip space cancels terms of the size of their magnitudes.
                double want = 0, size = 0;
                for (int l = 0; l < 4; ++l) {
                    want += world.v[l] * hw->clip_plane[pl][l];
                    size += std::fabs(clip.v[l] * m.driver[3 + pl].v[l]);
                }
                const ULONG out = 8 + 2 + n / 3;  // after the two texture outputs
                EXPECT_NEAR(m.outputs[out].v[n % 3], want, 1e-3 + 2e-5 * size) << "plane " << pl << " size " << size;
                ++n;
            }
        }
    }
}

// Registers the key does not read are left as they were; the driver
// registers are the viewport mapping and the factors.
TEST(FfVsConstants, OnlyTheRegistersTheProgramReadsAreWritten) {
    auto hw = std::make_unique<Hw3DContext>();
    std::memset(hw.get(), 0, sizeof *hw);
    hw->viewport = {10, 20, 640, 480, 0.0f, 1.0f};
    auto file = std::make_unique<ScVsConstantFile>();
    std::memset(file.get(), 0x7F, sizeof *file);
    const auto untouched = std::make_unique<ScVsConstantFile>(*file);
    ScFfVsKey key{};
    key.needs = 1;  // eye position only: c215-c217 and the projection
    ScFillFfVsConstants(hw.get(), key, 8, file.get());
    for (ULONG r = 0; r < kVsFloatRegisters; ++r) {
        const bool read = (r >= 215 && r <= 217) || (r >= 244 && r <= 247);
        EXPECT_EQ(std::memcmp(file->c[r], untouched->c[r], 16) != 0, read) << "c" << r;
    }
    EXPECT_EQ(std::memcmp(file->d, untouched->d, sizeof file->d), 0);
    ScFillVsDriverConstants(hw.get(), file.get());
    const float scale[4] = {320, -240, 1, 0}, offset[4] = {330, 260, 0, 0};
    EXPECT_EQ(std::memcmp(file->d[0], scale, 16), 0);
    EXPECT_EQ(std::memcmp(file->d[1], offset, 16), 0);
    EXPECT_FLOAT_EQ(file->d[9][0], 2.0f);
    EXPECT_FLOAT_EQ(file->d[9][2], 0.5f);
    EXPECT_NEAR(file->d[9][3] * 6.2831853f, 1.0f, 1e-6f);
    EXPECT_EQ(std::memcmp(file->d[3], untouched->d[3], 16 * 6), 0);  // no planes enabled
}

}  // namespace
