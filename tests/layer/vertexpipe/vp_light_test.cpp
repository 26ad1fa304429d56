// Lighting, fog, eye space and texture coordinates of the software vertex
// pipeline against the double-precision model, with the packing edges and
// bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "layer/vertexpipe/vp_pipeline.h"
#include "tests/layer/vertexpipe/vp_light_reference.h"
#include "tests/layer/vertexpipe/vp_test_fixture.h"

namespace {

using vpref::Blend;
using vpref::Vertex;

constexpr ULONG kFvfNormal = 0x10, kFvfDiffuse = 0x40, kFvfSpecular = 0x80, kFvfTex1 = 0x100;
constexpr ULONG kFvfLastBetaUbyte4 = 0x1000;
constexpr ULONG kD3dLighting = 137, kD3dAmbient = 139, kD3dColorVertex = 141, kD3dLocalViewer = 142;
constexpr ULONG kD3dNormalize = 143, kD3dSpecularEnable = 29, kD3dVertexBlend = 151, kD3dIndexedBlend = 167;
constexpr ULONG kD3dDiffuseSource = 145, kD3dSpecularSource = 146, kD3dAmbientSource = 147;
constexpr ULONG kD3dEmissiveSource = 148;
constexpr ULONG kD3dFogEnable = 28, kD3dFogStart = 36, kD3dFogEnd = 37, kD3dFogDensity = 38, kD3dRangeFog = 48;
constexpr ULONG kD3dFogVertexMode = 140;

void SetFloat(Hw3DContext* hw, ULONG rs, float f) { std::memcpy(&hw->render_state[rs], &f, 4); }

void RotationY(float* m, float a, float tx, float ty, float tz) {
    std::memset(m, 0, 64);
    m[0] = std::cos(a), m[2] = -std::sin(a), m[5] = 1, m[8] = std::sin(a), m[10] = std::cos(a);
    m[12] = tx, m[13] = ty, m[14] = tz, m[15] = 1;
}

struct LightFixture : PipelineFixture {
    std::vector<ULONG> buffer;
    ULONG stride = 0;

    void SetUp() override {
        PipelineFixture::SetUp();
        hw->render_state[136] = 0;  // no clipping: every vertex is processed
        float* w = hw->transform[kHw3DTransformWorld];
        RotationY(w, 0.3f, 0.1f, -0.2f, 0.3f);
        RotationY(w + 16, -0.5f, 0, 0, 0);
        for (int i = 0; i < 3; ++i) w[16 + 5 * i] *= 1.5f;
        RotationY(w + 32, 0.0f, 0.2f, -0.1f, 0.3f);
        RotationY(w + 48, 1.1f, -0.3f, 0.2f, 0.0f);
        const float mat[17] = {0.8f, 0.6f, 0.4f, 0.75f, 0.5f, 0.45f, 0.4f, 1.0f, 0.9f, 0.8f, 0.7f, 0.5f,
                               0.05f, 0.1f, 0.0f, 0.0f, 12.0f};
        std::memcpy(hw->material, mat, sizeof mat);
        hw->render_state[kD3dAmbient] = 0x00302010;
        hw->render_state[kD3dLighting] = 1;
        hw->render_state[kD3dSpecularEnable] = 1;
    }

    void Lights(ULONG type, ULONG count) {
        hw->vp_light_count = count;
        for (ULONG j = 0; j < count; ++j) {
            Hw3DLight& l = hw->vp_light[j];
            l = Hw3DLight{};
            const float fj = static_cast<float>(j);
            l.type = type;
            const float diffuse[4] = {0.3f + 0.05f * fj, 0.4f, 0.2f + 0.02f * fj, 1};
            const float specular[4] = {0.5f, 0.4f + 0.03f * fj, 0.6f, 1};
            const float ambient[4] = {0.1f, 0.05f, 0.02f * fj, 1};
            std::memcpy(l.diffuse, diffuse, 16);
            std::memcpy(l.specular, specular, 16);
            std::memcpy(l.ambient, ambient, 16);
            const float pos[3] = {2.0f * std::cos(fj), 1.0f - 0.2f * fj, -2.0f + 0.3f * fj};
            std::memcpy(l.position, pos, 12);
            const float dir[3] = {std::sin(fj) - pos[0] * 0.2f, -0.5f - pos[1] * 0.3f, 1.0f};
            std::memcpy(l.direction, dir, 12);
            l.range = j == 2 ? 0.5f : 10.0f;  // light 2 reaches hardly anything
            l.attenuation0 = 1.0f;
            l.attenuation1 = 0.1f;
            l.attenuation2 = 0.02f * fj;
            l.theta = 0.4f + 0.05f * fj;
            l.phi = 1.6f;
            l.falloff = (j & 1) ? 1.0f : 2.0f;
        }
        hw->vp_dirty |= kHw3DVpDirtyLights;
    }

    // Seven vertices: one batch and a remainder of three.
    static std::vector<Vertex> Vertices() {
        std::vector<Vertex> vs(7);
        for (int i = 0; i < 7; ++i) {
            Vertex& v = vs[i];
            const double t = i;
            v.position = {0.4 * std::sin(t) - 0.1, 0.3 * std::cos(1.3 * t), 0.5 * std::sin(0.7 * t + 1)};
            v.normal = vpref::Unit({std::sin(2 * t), 0.5 - 0.2 * t, -1.0 + 0.25 * t});
            v.weight[0] = 0.2 + 0.1 * t;
            v.weight[1] = 0.5 - 0.05 * t;
            v.indices = (i % 4) | ((i + 1) % 4) << 8 | ((i + 3) % 4) << 16 | 7u << 24;
            v.hasDiffuse = v.hasSpecular = true;
            v.diffuse = 0x80000000u | (0x20u * i) << 16 | 0xC0u << 8 | (0x30u + 0x10u * i);
            v.specular = 0x40000000u | 0xFFu << 16 | (0x11u * i) << 8 | 0x80u;
            v.tex[0] = 0.25 * t;
            v.tex[1] = 1 - 0.1 * t;
        }
        return vs;
    }

    // The input in the layout of `fvf`: position, weights (the last one the
    // index word with kFvfLastBetaUbyte4), normal, colours, one two-float set.
    void Pack(const std::vector<Vertex>& vs, ULONG fvf, ULONG weightFloats) {
        buffer.clear();
        for (const Vertex& v : vs) {
            auto put = [&](float f) {
                ULONG w;
                std::memcpy(&w, &f, 4);
                buffer.push_back(w);
            };
            put(static_cast<float>(v.position.x)), put(static_cast<float>(v.position.y));
            put(static_cast<float>(v.position.z));
            for (ULONG i = 0; i < weightFloats; ++i) {
                if ((fvf & kFvfLastBetaUbyte4) && i + 1 == weightFloats)
                    buffer.push_back(v.indices);
                else
                    put(static_cast<float>(v.weight[i]));
            }
            if (fvf & kFvfNormal)
                put(static_cast<float>(v.normal.x)), put(static_cast<float>(v.normal.y)),
                    put(static_cast<float>(v.normal.z));
            if (fvf & kFvfDiffuse) buffer.push_back(v.diffuse);
            if (fvf & kFvfSpecular) buffer.push_back(v.specular);
            if (fvf & kFvfTex1) put(static_cast<float>(v.tex[0])), put(static_cast<float>(v.tex[1]));
        }
        stride = static_cast<ULONG>(buffer.size() / vs.size()) * 4;
    }

    ULONG Word(ULONG vertex, ULONG word) const {
        ULONG w;
        std::memcpy(&w, Out(vertex) + word, 4);
        return w;
    }

    // Colour word against model bytes within one step, alpha exact.
    static void ExpectColour(ULONG word, vpref::Colour c, ULONG alpha, const char* what) {
        int b[3];
        vpref::Bytes(c, b);
        EXPECT_NEAR(static_cast<int>((word >> 16) & 0xFF), b[0], 1) << what;
        EXPECT_NEAR(static_cast<int>((word >> 8) & 0xFF), b[1], 1) << what;
        EXPECT_NEAR(static_cast<int>(word & 0xFF), b[2], 1) << what;
        EXPECT_EQ(word & 0xFF000000u, alpha) << what;
    }
};

struct BlendCase {
    Blend blend;
    ULONG fvf, weightFloats, vertexBlend, indexed;
};
const BlendCase kBlendCases[] = {
    {Blend::kNone, 0x2, 0, 0, 0},
    {Blend::kWeights, 0x8, 2, 2, 0},                      // XYZB2: three matrices
    {Blend::kIndexed, 0xA | kFvfLastBetaUbyte4, 3, 2, 1},  // XYZB3, the last the indices
};

struct SourceCase {
    ULONG colourVertex, diffuse, specular, ambient, emissive;
};
const SourceCase kSources[] = {
    {0, 1, 2, 0, 0},  // material colours only
    {1, 1, 2, 0, 0},  // diffuse and specular from the vertex
    {1, 0, 1, 1, 2},  // ambient and the specular from colour 1, emissive from colour 2
};

TEST_F(LightFixture, LightingMatchesTheModel) {
    const std::vector<Vertex> vs = Vertices();
#if defined(__i386__)
    const LONG featureSets[] = {0, 7};
#else
    const LONG featureSets[] = {0};
#endif
    for (LONG features : featureSets) {
        VpSetCpuFeatureOverride(features);
        BuildVertexPipeline(hw, 0);
        for (const BlendCase& bc : kBlendCases) {
            const ULONG fvf = bc.fvf | kFvfNormal | kFvfDiffuse | kFvfSpecular | kFvfTex1;
            Pack(vs, fvf, bc.weightFloats);
            hw->render_state[kD3dVertexBlend] = bc.vertexBlend;
            hw->render_state[kD3dIndexedBlend] = bc.indexed;
            for (ULONG type : {1u, 2u, 3u}) {
                for (const SourceCase& sc : kSources) {
                    hw->render_state[kD3dColorVertex] = sc.colourVertex;
                    hw->render_state[kD3dDiffuseSource] = sc.diffuse;
                    hw->render_state[kD3dSpecularSource] = sc.specular;
                    hw->render_state[kD3dAmbientSource] = sc.ambient;
                    hw->render_state[kD3dEmissiveSource] = sc.emissive;
                    for (ULONG local : {0u, 1u}) {
                        for (ULONG normalize : {0u, 1u}) {
                            for (ULONG count = 0; count <= 8; ++count) {
                                hw->render_state[kD3dLocalViewer] = local;
                                hw->render_state[kD3dNormalize] = normalize;
                                Lights(type, count);
                                SCOPED_TRACE(testing::Message()
                                             << "features " << features << " blend " << static_cast<int>(bc.blend)
                                             << " type " << type << " source " << (&sc - kSources) << " local "
                                             << local << " normalize " << normalize << " lights " << count);
                                ASSERT_EQ(Draw(buffer.data(), 7, fvf, stride), kVpDrawReady);
                                ASSERT_EQ(d.out_format & 0xC0u, 0xC0u);
                                for (ULONG i = 0; i < 7; ++i) {
                                    const vpref::Eye eye = vpref::EyeSpace(hw, vs[i], bc.blend, 2);
                                    const vpref::Lit lit = vpref::Light(hw, vs[i], eye);
                                    ExpectColour(Word(i, 4), lit.diffuse, lit.diffuseAlpha, "diffuse");
                                    ExpectColour(Word(i, 5), lit.specular, lit.specularAlpha, "specular");
                                    if (HasFailure()) return;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    VpSetCpuFeatureOverride(-1);
}

TEST_F(LightFixture, WithoutNormalsOnlyEmissiveAndAmbientLight) {
    std::vector<Vertex> vs = Vertices();
    for (Vertex& v : vs) v.hasNormal = false;
    Pack(vs, 0x2 | kFvfDiffuse, 0);
    Lights(1, 3);
    ASSERT_EQ(Draw(buffer.data(), 7, 0x2 | kFvfDiffuse, stride), kVpDrawReady);
    for (ULONG i = 0; i < 7; ++i) {
        const vpref::Eye eye = vpref::EyeSpace(hw, vs[i], Blend::kNone, 0);
        const vpref::Lit lit = vpref::Light(hw, vs[i], eye);
        ExpectColour(Word(i, 4), lit.diffuse, 0xBF000000u, "diffuse");
        EXPECT_EQ(Word(i, 5), 0x7F000000u) << "no highlight without a normal";
    }
}

TEST(VpPacking, ClampsTruncatesAndMapsNaNToZero) {
    alignas(16) float r[4] = {1.5f, -0.2f, 0.5f, std::numeric_limits<float>::quiet_NaN()};
    alignas(16) float g[4] = {1.0f, 1.0f, 0.999f, 0.0f}, b[4] = {1.0f, 0.0f, 1.0f, 1.0f};
    ULONG out[8] = {};
    const ULONG alpha = 0xFF000000u;
    VpPackColours(&alpha, r, g, b, out, 2);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    EXPECT_EQ(out[2], 0xFF00FF00u);
    EXPECT_EQ(out[4], 0xFF7FFEFFu);
    EXPECT_EQ(out[6], 0xFF0000FFu);
    EXPECT_EQ(r[0], 1.0f);  // clamped in place
    EXPECT_EQ(r[1], 0.0f);
    const ULONG lane[4] = {0x12345678u, 0, 0x80000000u, 0xFFFFFFFFu};
    VpPackColoursLaneAlpha(lane, r, g, b, out, 1);
    EXPECT_EQ(out[0], 0x12FFFFFFu);
    EXPECT_EQ(out[2], 0x807FFEFFu);
}

TEST_F(LightFixture, AnOutOfRangeLightAddsNothingAndPowerZeroGivesOne) {
    std::vector<Vertex> vs = Vertices();
    Pack(vs, 0x2 | kFvfNormal, 0);
    Lights(1, 0);
    ASSERT_EQ(Draw(buffer.data(), 7, 0x2 | kFvfNormal, stride), kVpDrawReady);
    std::vector<ULONG> none;
    for (ULONG i = 0; i < 7; ++i) none.push_back(Word(i, 4));
    Lights(1, 1);
    hw->vp_light[0].range = 0.01f;  // far from every vertex
    hw->vp_light[0].ambient[0] = hw->vp_light[0].ambient[1] = 1.0f;
    ASSERT_EQ(Draw(buffer.data(), 7, 0x2 | kFvfNormal, stride), kVpDrawReady);
    for (ULONG i = 0; i < 7; ++i) EXPECT_EQ(Word(i, 4), none[i]) << i;

    // Power 0: every lane with N.H > 0 gets the full specular colour.
    hw->material[16] = 0.0f;
    hw->vp_dirty |= kHw3DVpDirtyMaterial;
    Lights(3, 1);
    const float down[3] = {0, 0, 1};  // the light shines along +z: toward the light is -z
    std::memcpy(hw->vp_light[0].direction, down, 12);
    for (Vertex& v : vs) v.normal = {0, 0, -1};
    Pack(vs, 0x2 | kFvfNormal, 0);
    ASSERT_EQ(Draw(buffer.data(), 7, 0x2 | kFvfNormal, stride), kVpDrawReady);
    for (ULONG i = 0; i < 7; ++i) {
        const vpref::Eye eye = vpref::EyeSpace(hw, vs[i], Blend::kNone, 0);
        const vpref::Lit lit = vpref::Light(hw, vs[i], eye);
        // 0.5 x 0.9 = 0.45, 0.4 x 0.8 = 0.32, 0.6 x 0.7 = 0.42 of the light and material.
        ExpectColour(Word(i, 5), {0.45, 0.32, 0.42}, 0x7F000000u, "specular");
        ExpectColour(Word(i, 5), lit.specular, lit.specularAlpha, "model");
    }
}

struct FogCase {
    ULONG mode, range;
    float start, end, density;
    float z;  // eye z of the vertex (view moves by 5)
    int byte;
};

TEST_F(LightFixture, FogBytesAndTheSeparateFogFloat) {
    hw->render_state[kD3dLighting] = 0;
    hw->render_state[kD3dFogEnable] = 1;
    Identity(hw->transform[kHw3DTransformWorld]);
    hw->vp_dirty |= 1;
    const FogCase cases[] = {
        {3, 0, 2.0f, 4.0f, 0, 4.5f, 0},    // beyond the end
        {3, 0, 2.0f, 4.0f, 0, 4.0f, 0},    // at the end
        {3, 0, 5.5f, 8.0f, 0, 5.0f, 255},  // before the start
        {3, 0, 2.0f, 6.0f, 0, 5.0f, 63},   // (6 - 5) / 4 x 255 = 63.75
        {1, 0, 0, 0, 0.3f, 0.0f, 255},     // exp at distance 0
        {1, 0, 0, 0, 0.1f, 5.0f, static_cast<int>(std::exp(-0.5) * 255)},
        {2, 0, 0, 0, 0.1f, 5.0f, static_cast<int>(std::exp(-0.25) * 255)},
        {3, 0, 4.0f, 4.0f, 0, 3.0f, 0},    // start equal to end: a tiny defined scale
        {3, 1, 0.0f, 10.0f, 0, 4.0f, 127}, // range fog: distance 5 with x 3
        {3, 0, 8.0f, 2.0f, 0, 1.0f, 0},    // end below start: a negative value gives 0
    };
    for (const FogCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " start " << c.start << " end " << c.end);
        hw->render_state[kD3dFogVertexMode] = c.mode;
        hw->render_state[kD3dRangeFog] = c.range;
        SetFloat(hw, kD3dFogStart, c.start);
        SetFloat(hw, kD3dFogEnd, c.end);
        SetFloat(hw, kD3dFogDensity, c.density);
        const float x = c.range ? 3.0f : 0.0f;
        std::vector<float> v;
        for (int i = 0; i < 5; ++i) v.insert(v.end(), {x, 0.0f, c.z - 5.0f});
        for (ULONG version : {0x10000u, 0x20000u}) {
            ctx.host_interface_version = version;
            ASSERT_EQ(Draw(v.data(), 5, 0x2, 12), kVpDrawReady);
            for (ULONG i = 0; i < 5; ++i) {
                if (version < 0x20000) {
                    ASSERT_EQ(d.out_format & 0x2080u, 0x80u);
                    EXPECT_EQ(static_cast<int>(Word(i, 4) >> 24), c.byte) << i;
                    EXPECT_EQ(Word(i, 4) & 0xFFFFFFu, 0u) << "the fog-only specular colour is zero";
                } else {
                    ASSERT_EQ(d.out_format & 0x2080u, 0x2000u);
                    vpref::Eye eye;
                    eye.position = {x, 0, c.z};
                    eye.distance = vpref::Length(eye.position);
                    float f;
                    std::memcpy(&f, Out(i) + 4, 4);
                    const double expect = (c.mode == 3 && c.start == c.end) ? 0.0 : vpref::Fog(hw, eye);
                    EXPECT_NEAR(f, expect, 1e-5) << i;
                }
            }
        }
    }
    ctx.host_interface_version = 0;
}

}  // namespace
