// Lighting, fog, eye space and texture coordinates of the software vertex
// pipeline against the double-precision model, with the packing edges and
// bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "layer/vertexpipe/vp_pipeline.h"
#include "tools/vertexpipe_reference/vp_light_reference.h"
#include "tests/layer/vertexpipe/vp_test_fixture.h"

namespace {

using vpref::Blend;
using vpref::Vertex;

// Bits of the vertex format word. The number of texture sets is a four-bit count starting at bit
// 8, so 0x100 means one set and 0x400 four sets.
constexpr ULONG kFvfNormal = 0x10, kFvfDiffuse = 0x40, kFvfSpecular = 0x80, kFvfTex1 = 0x100;
constexpr ULONG kFvfLastBetaUbyte4 = 0x1000;
// The kD3d constants from here on are indices into hw->render_state, not values to store there.
constexpr ULONG kD3dLighting = 137, kD3dAmbient = 139, kD3dColorVertex = 141, kD3dLocalViewer = 142;
constexpr ULONG kD3dNormalize = 143, kD3dSpecularEnable = 29, kD3dVertexBlend = 151, kD3dIndexedBlend = 167;
constexpr ULONG kD3dDiffuseSource = 145, kD3dSpecularSource = 146, kD3dAmbientSource = 147;
constexpr ULONG kD3dEmissiveSource = 148;
constexpr ULONG kD3dFogEnable = 28, kD3dFogStart = 36, kD3dFogEnd = 37, kD3dFogDensity = 38, kD3dRangeFog = 48;
constexpr ULONG kD3dFogVertexMode = 140;

// Render states are stored as 32-bit words, and a float state keeps its bit pattern: 1.0f must be
// stored as 0x3F800000, which a plain assignment would turn into the integer 1.
void SetFloat(Hw3DContext* hw, ULONG rs, float f) { std::memcpy(&hw->render_state[rs], &f, 4); }

// The layout is for row vectors, with the translation in elements 12 to 14. An angle of 0 leaves a
// pure translation.
void RotationY(float* m, float a, float tx, float ty, float tz) {
    std::memset(m, 0, 64);
    m[0] = std::cos(a), m[2] = -std::sin(a), m[5] = 1, m[8] = std::sin(a), m[10] = std::cos(a);
    m[12] = tx, m[13] = ty, m[14] = tz, m[15] = 1;
}

// The tests pack the same Vertex values that the model receives, run Draw on them and compare the
// output words with what the model computes from the same hw state. Pack has to run before Draw
// because it sets both buffer and stride, and another Pack replaces the data.
struct LightFixture : PipelineFixture {
    std::vector<ULONG> buffer;
    ULONG stride = 0;

    void SetUp() override {
        PipelineFixture::SetUp();
        hw->render_state[136] = 0;  // no clipping: every vertex is processed
        float* w = hw->transform[kHw3DTransformWorld];
        RotationY(w, 0.3f, 0.1f, -0.2f, 0.3f);
        RotationY(w + 16, -0.5f, 0, 0, 0);
        // Only the diagonal grows by 1.5; the sine terms in elements 2 and 8 keep their size.
        // World matrix 1 is therefore not a rotation times one factor, and using it directly on
        // normals gives other directions than its inverse transpose does.
        for (int i = 0; i < 3; ++i) w[16 + 5 * i] *= 1.5f;
        RotationY(w + 32, 0.0f, 0.2f, -0.1f, 0.3f);
        RotationY(w + 48, 1.1f, -0.3f, 0.2f, 0.0f);
        // The diffuse colour starts at element 0, the specular colour at 8, the emissive colour at
        // 12, and the power is element 16. The alphas 0.75 and 0.5 give the bytes 0xBF (191.25 cut
        // off) and 0x7F (127.5 cut off) that the tests look for.
        const float mat[17] = {0.8f, 0.6f, 0.4f, 0.75f, 0.5f, 0.45f, 0.4f, 1.0f, 0.9f, 0.8f, 0.7f, 0.5f,
                               0.05f, 0.1f, 0.0f, 0.0f, 12.0f};
        std::memcpy(hw->material, mat, sizeof mat);
        hw->render_state[kD3dAmbient] = 0x00302010;
        hw->render_state[kD3dLighting] = 1;
        hw->render_state[kD3dSpecularEnable] = 1;
    }

    // Type 1 is a point light, 2 a spot and 3 a directional light. Entries from count onward keep
    // what an earlier call left. The dirty bit is set at the end, so a test may still edit the
    // lights after this call as long as it does so before the next Draw.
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
            // The direction is not of unit length: for light 0 it is (-0.4, -0.8, 1), whose
            // squared length is 1.8. The comparison with the model therefore also tests how the
            // length is handled.
            const float dir[3] = {std::sin(fj) - pos[0] * 0.2f, -0.5f - pos[1] * 0.3f, 1.0f};
            std::memcpy(l.direction, dir, 12);
            l.range = j == 2 ? 0.5f : 10.0f;  // light 2 reaches hardly anything
            l.attenuation0 = 1.0f;
            l.attenuation1 = 0.1f;
            l.attenuation2 = 0.02f * fj;
            // Over eight lights theta runs from 0.4 to 0.75 and stays below phi, so each spot has
            // an inner and an outer cone. The falloff alternates between 2 and 1.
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
            // The weights sum to 0.7 + 0.05 t, which leaves 0.3 - 0.05 t for the third matrix.
            // That falls from 0.3 at vertex 0 to 0 at vertex 6 and does not turn negative; more
            // than seven vertices would change this.
            v.weight[0] = 0.2 + 0.1 * t;
            v.weight[1] = 0.5 - 0.05 * t;
            // One matrix index per byte, lowest byte first: vertex 0 has 0, 1 and 3. The 7 in the
            // top byte names a matrix SetUp does not fill, which does no harm while the blend
            // cases use three matrices.
            v.indices = (i % 4) | ((i + 1) % 4) << 8 | ((i + 3) % 4) << 16 | 7u << 24;
            v.hasDiffuse = v.hasSpecular = true;
            // The varying channels stay within their bytes up to vertex 6: red reaches 0xC0 and
            // blue 0x90. A larger i would in time carry into the neighbouring channel.
            v.diffuse = 0x80000000u | (0x20u * i) << 16 | 0xC0u << 8 | (0x30u + 0x10u * i);
            v.specular = 0x40000000u | 0xFFu << 16 | (0x11u * i) << 8 | 0x80u;
            v.tex[0] = 0.25 * t;
            v.tex[1] = 1 - 0.1 * t;
        }
        return vs;
    }

    // The input in the layout of `fvf`: position, weights (the last one the
    // index word with kFvfLastBetaUbyte4), normal, colours, two-float sets.
    void Pack(const std::vector<Vertex>& vs, ULONG fvf, ULONG weightFloats) {
        buffer.clear();
        for (const Vertex& v : vs) {
            // Floats are appended as their bit patterns, so that colours, index words and
            // coordinates can share one buffer of words.
            auto put = [&](float f) {
                ULONG w;
                std::memcpy(&w, &f, 4);
                buffer.push_back(w);
            };
            put(static_cast<float>(v.position.x)), put(static_cast<float>(v.position.y));
            put(static_cast<float>(v.position.z));
            for (ULONG i = 0; i < weightFloats; ++i) {
                // With the index flag the last weight slot holds the index word instead of a
                // float. For weightFloats = 3 the vertex carries weight 0, weight 1 and then the
                // indices, so weightFloats must agree with the position type in fvf.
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
            // The set number is added to u so that the sets differ: vertex 0 has u = 0 in set 0
            // and u = 1 in set 1. A stage that reads the wrong set therefore gives a visibly
            // different value.
            for (ULONG set = 0; set < ((fvf >> 8) & 0xF); ++set)
                put(static_cast<float>(v.tex[0] + set)), put(static_cast<float>(v.tex[1]));
        }
        // Words per vertex times 4. Position, normal, two colours and one texture set make 3 + 3 +
        // 2 + 2 = 10 words, or 40 bytes. The list must not be empty, since its size is the
        // divisor.
        stride = static_cast<ULONG>(buffer.size() / vs.size()) * 4;
    }

    // Reads an output word as bits, counted from the start of the vertex. The position takes words
    // 0 to 3, so with both colours present word 4 is diffuse and word 5 specular.
    ULONG Word(ULONG vertex, ULONG word) const {
        ULONG w;
        std::memcpy(&w, Out(vertex) + word, 4);
        return w;
    }

    // Colour word against model bytes within one step, alpha exact.
    static void ExpectColour(ULONG word, vpref::Colour c, ULONG alpha, const char* what) {
        // One step of tolerance allows for stage sets that round where others cut off. The
        // expected alpha is passed already shifted into the top byte and has to match exactly.
        int b[3];
        vpref::Bytes(c, b);
        EXPECT_NEAR(static_cast<int>((word >> 16) & 0xFF), b[0], 1) << what;
        EXPECT_NEAR(static_cast<int>((word >> 8) & 0xFF), b[1], 1) << what;
        EXPECT_NEAR(static_cast<int>(word & 0xFF), b[2], 1) << what;
        EXPECT_EQ(word & 0xFF000000u, alpha) << what;
    }
};

// The blend member tells the model what to compute, while the other members describe the same case
// to the pipeline as format bits and render states. A new row has to keep the two sides in
// agreement.
struct BlendCase {
    Blend blend;
    ULONG fvf, weightFloats, vertexBlend, indexed;
};
const BlendCase kBlendCases[] = {
    {Blend::kNone, 0x2, 0, 0, 0},
    {Blend::kWeights, 0x8, 2, 2, 0},                      // XYZB2: three matrices
    {Blend::kIndexed, 0xA | kFvfLastBetaUbyte4, 3, 2, 1},  // XYZB3, the last the indices
};

// The first member switches vertex colours on. The others choose the source of each material
// colour: 0 the material, 1 the vertex's diffuse colour, 2 its specular colour.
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
        // The override comes before the build because the build is what selects the routines for
        // these features. The loops below then draw 972 combinations of blend, light type,
        // sources, viewer, normalisation and light count.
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
                                // Both colour bits must be set in the output format, otherwise
                                // words 4 and 5 would not be the two colours compared below.
                                ASSERT_EQ(d.out_format & 0xC0u, 0xC0u);
                                for (ULONG i = 0; i < 7; ++i) {
                                    const vpref::Eye eye = vpref::EyeSpace(hw, vs[i], bc.blend, 2);
                                    const vpref::Lit lit = vpref::Light(hw, vs[i], eye);
                                    ExpectColour(Word(i, 4), lit.diffuse, lit.diffuseAlpha, "diffuse");
                                    ExpectColour(Word(i, 5), lit.specular, lit.specularAlpha, "specular");
                                    // Stops at the first combination that differs, so that one
                                    // error does not produce hundreds of reports. The trace above
                                    // names the combination.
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
    // The model learns of the absent normals through this flag and the pipeline through the format
    // bits, so both have to change together.
    for (Vertex& v : vs) v.hasNormal = false;
    Pack(vs, 0x2 | kFvfDiffuse, 0);
    Lights(1, 3);
    ASSERT_EQ(Draw(buffer.data(), 7, 0x2 | kFvfDiffuse, stride), kVpDrawReady);
    for (ULONG i = 0; i < 7; ++i) {
        const vpref::Eye eye = vpref::EyeSpace(hw, vs[i], Blend::kNone, 0);
        const vpref::Lit lit = vpref::Light(hw, vs[i], eye);
        ExpectColour(Word(i, 4), lit.diffuse, 0xBF000000u, "diffuse");
        // The colour part is zero, and the alpha is the material's specular alpha, 0.5 x 255 =
        // 127.5 cut off to 0x7F.
        EXPECT_EQ(Word(i, 5), 0x7F000000u) << "no highlight without a normal";
    }
}

TEST(VpPacking, ClampsTruncatesAndMapsNaNToZero) {
    alignas(16) float r[4] = {1.5f, -0.2f, 0.5f, std::numeric_limits<float>::quiet_NaN()};
    alignas(16) float g[4] = {1.0f, 1.0f, 0.999f, 0.0f}, b[4] = {1.0f, 0.0f, 1.0f, 1.0f};
    ULONG out[8] = {};
    const ULONG alpha = 0xFF000000u;
    // The last argument is the distance between lanes in words, so lane k lands in out[2 * k].
    // Lane 2 shows the cut-off: 0.5 x 255 = 127.5 gives 0x7F and 0.999 x 255 = 254.7 gives 0xFE.
    VpPackColours(&alpha, r, g, b, out, 2);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    EXPECT_EQ(out[2], 0xFF00FF00u);
    EXPECT_EQ(out[4], 0xFF7FFEFFu);
    EXPECT_EQ(out[6], 0xFF0000FFu);
    EXPECT_EQ(r[0], 1.0f);  // clamped in place
    EXPECT_EQ(r[1], 0.0f);
    // Only the top byte of each lane's word is used, so 0x12345678 contributes 0x12. The distance
    // is 1 this time, which puts lane 2 in out[2].
    const ULONG lane[4] = {0x12345678u, 0, 0x80000000u, 0xFFFFFFFFu};
    VpPackColoursLaneAlpha(lane, r, g, b, out, 1);
    EXPECT_EQ(out[0], 0x12FFFFFFu);
    EXPECT_EQ(out[2], 0x807FFEFFu);
}

TEST_F(LightFixture, AnOutOfRangeLightAddsNothingAndPowerZeroGivesOne) {
    std::vector<Vertex> vs = Vertices();
    Pack(vs, 0x2 | kFvfNormal, 0);
    // The colours drawn without lights serve as the reference. The light added next has full red
    // and green ambient, so even a small contribution from it would change the words.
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
    // The material was edited directly, so its dirty bit has to be set here; Lights marks only the
    // lights.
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

// Mode 1 is exponential, 2 exponential squared and 3 linear fog; range selects the distance from
// the eye in place of the depth. The last member is the expected fog byte, cut off rather than
// rounded.
struct FogCase {
    ULONG mode, range;
    float start, end, density;
    float z;  // eye z of the vertex (view moves by 5)
    int byte;
};

TEST_F(LightFixture, FogBytesAndTheSeparateFogFloat) {
    VpSetCpuFeatureOverride(0);  // the scalar set: truncated bytes
    BuildVertexPipeline(hw, 0);
    hw->render_state[kD3dLighting] = 0;
    hw->render_state[kD3dFogEnable] = 1;
    Identity(hw->transform[kHw3DTransformWorld]);
    hw->vp_dirty |= 1;
    // In the exponential rows density 0.1 at distance 5 gives 0.5: exp(-0.5) x 255 = 154.67
    // becomes 154, and the squared form exp(-0.25) x 255 = 198.59 becomes 198.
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
        // A negative eye z fogs by its distance |z|, not by z itself.
        {3, 0, 2.0f, 6.0f, 0, -3.0f, 191}, // (6 - 3) / 4 x 255 = 191.25
        {1, 0, 0, 0, 0.1f, -5.0f, static_cast<int>(std::exp(-0.5) * 255)},
        {2, 0, 0, 0, 0.1f, -5.0f, static_cast<int>(std::exp(-0.25) * 255)},
    };
    for (const FogCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " start " << c.start << " end " << c.end);
        hw->render_state[kD3dFogVertexMode] = c.mode;
        hw->render_state[kD3dRangeFog] = c.range;
        SetFloat(hw, kD3dFogStart, c.start);
        SetFloat(hw, kD3dFogEnd, c.end);
        SetFloat(hw, kD3dFogDensity, c.density);
        // In the range case x = 3 and z = 4 make the distance 5, so the fog is (10 - 5) / 10 x 255
        // = 127.5, cut off to 127. By depth alone it would be 153.
        const float x = c.range ? 3.0f : 0.0f;
        std::vector<float> v;
        // The view adds 5 to z, so 5 is taken off here to reach the eye depth given in the table.
        // Five vertices make one batch and a remainder of one.
        for (int i = 0; i < 5; ++i) v.insert(v.end(), {x, 0.0f, c.z - 5.0f});
        // Below version 0x20000 the fog travels in the alpha byte of the specular word (format bit
        // 0x80). From that version on it is a float of its own (bit 0x2000), and the two bits
        // exclude each other.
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
                    // With start equal to end the linear formula would divide by zero, so the
                    // expected 0 is written out here instead of being asked of the model.
                    const double expect = (c.mode == 3 && c.start == c.end) ? 0.0 : vpref::Fog(hw, eye);
                    EXPECT_NEAR(f, expect, 1e-5) << i;
                }
            }
        }
    }
    // A NaN density gives a NaN fog value: its byte is 0.
    hw->render_state[kD3dFogVertexMode] = 1;
    hw->render_state[kD3dRangeFog] = 0;
    SetFloat(hw, kD3dFogDensity, std::numeric_limits<float>::quiet_NaN());
    ctx.host_interface_version = 0x10000;
    const float nanFog[12] = {0, 0, -2, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    ASSERT_EQ(Draw(nanFog, 4, 0x2, 12), kVpDrawReady);
    for (ULONG i = 0; i < 4; ++i) EXPECT_EQ(Word(i, 4) >> 24, 0u) << i;
    ctx.host_interface_version = 0;
    VpSetCpuFeatureOverride(-1);
}

TEST_F(LightFixture, TheSpecularTermNeedsTheLightToReachTheVertex) {
    // Light from +x; vertex 1 faces away from it (N.L < 0) but has N.H > 0.
    Identity(hw->transform[kHw3DTransformWorld]);
    hw->vp_dirty |= 1;
    hw->render_state[kD3dNormalize] = 1;
    Lights(3, 1);
    const float dir[3] = {-1, 0, 0};
    std::memcpy(hw->vp_light[0].direction, dir, 12);
    std::vector<Vertex> vs = Vertices();
    vs.resize(4);
    // The light's direction is (-1, 0, 0), so the vector toward it is +x. Normal 1 has N.L = -0.2,
    // but seen from -z the half vector is (1, 0, -1) / sqrt 2 and N.H = 0.8 / sqrt 2 is positive
    // (both before normalising). Testing N.H alone would let this vertex through.
    const vpref::V3 normals[4] = {{1, 0, 0}, {-0.2, 0, -1}, {0.7, 0, -0.7}, {0, 1, 0}};
    for (int i = 0; i < 4; ++i) vs[i].normal = normals[i];
    Pack(vs, 0x2 | kFvfNormal, 0);
    ASSERT_EQ(Draw(buffer.data(), 4, 0x2 | kFvfNormal, stride), kVpDrawReady);
    EXPECT_NE(Word(0, 5) & 0xFFFFFFu, 0u);
    EXPECT_EQ(Word(1, 5) & 0xFFFFFFu, 0u);
    for (ULONG i = 0; i < 4; ++i) {
        const vpref::Lit lit = vpref::Light(hw, vs[i], vpref::EyeSpace(hw, vs[i], Blend::kNone, 0));
        ExpectColour(Word(i, 5), lit.specular, lit.specularAlpha, "specular");
    }
}

// The texture-coordinate stage on a hand-made batch: output words not
// written keep the pattern.
struct TexStageFixture : LightFixture {
    // The stride is in words. Four sets of four words fill one vertex, so up to four sets can be
    // checked without running into the next vertex.
    static constexpr ULONG kStride = 16;
    ULONG out[8 * kStride];
    float input[8 * 4];
    VpPipeline* p = nullptr;

    // Fills in by hand the pipeline fields and registers the stage reads, so that it can run
    // without a Draw. The registers and stage states are shared: this call resets the registers,
    // the output pattern and largeTexCoord, but not the stage states, which each test sets through
    // Stage.
    void Prepare(ULONG inputFormat, ULONG outputFormat, ULONG sets) {
        p = P();
        p->context = hw;
        p->inputFormat = inputFormat;
        p->outputFormat = outputFormat;
        p->texCoordCount = sets;
        p->outputStride = kStride;
        p->largeTexCoord = 0;
        p->noNormal = 0;
        for (ULONG i = 0; i < kVpTexSets; ++i) {
            p->outTex[i] = out + 4 * i;
            p->texCurrent[i] = reinterpret_cast<const UCHAR*>(input);
            p->texStride[i] = 4;
        }
        std::memset(out, 0xCD, sizeof out);
        for (ULONG i = 0; i < 32; ++i) input[i] = static_cast<float>(i) * 0.5f;
        for (int k = 0; k < 4; ++k) {
            for (int c = 0; c < 3; ++c) {
                g_vpRegs.eyePos[c].v[k] = 0.0f;
                g_vpRegs.eyeNormal[c].v[k] = 0.0f;
            }
            // Every lane gets the eye position (0, 0, 4) and the normal (0, 0, 1). The unit eye
            // vector is then (0, 0, 1) and its reflection (0, 0, 1) - 2 (0, 0, 1) = (0, 0, -1),
            // the value the reflection cases expect.
            g_vpRegs.eyeNormal[2].v[k] = 1.0f;
            g_vpRegs.eyePos[2].v[k] = 4.0f;
        }
    }
    // Entry 11 holds the input set number in its low half and the generation mode in its high
    // half. Entry 24 holds the number of transformed components, with 0x100 as the projection
    // flag.
    void Stage(ULONG i, ULONG index, ULONG flags) {
        hw->stage_state[i][11] = index;
        hw->stage_state[i][24] = flags;
    }
    const float* At(ULONG vertex, ULONG set) const {
        return reinterpret_cast<const float*>(out + vertex * kStride + 4 * set);
    }
    bool Untouched(ULONG vertex, ULONG set, ULONG word) const { return out[vertex * kStride + 4 * set + word] == 0xCDCDCDCDu; }
};

TEST_F(TexStageFixture, GeneratedSetsFollowTheModesAndCounts) {
    float* m = hw->transform[0];
    Identity(m);
    m[12] = 5.0f;  // a translated texture matrix
    // Camera-space normal without a normal: zeros, the translation unused.
    Prepare(0, 3u << 16 | 0x100, 1);
    p->noNormal = 1;
    Stage(0, 0x10000, 1);
    // Size code 3 stands for a set of one float, so word 1 has to keep the pattern. A value of 5
    // in word 0 would mean that the matrix's translation had been applied to a direction.
    VpGenerateTexCoords(p, 4);
    for (ULONG k = 0; k < 4; ++k) {
        EXPECT_EQ(At(k, 0)[0], 0.0f);
        EXPECT_TRUE(Untouched(k, 0, 1));
    }
    Stage(0, 0x10000, 0);
    VpGenerateTexCoords(p, 4);
    for (ULONG k = 0; k < 4; ++k)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(At(k, 0)[c], 0.0f);
    Identity(m);

    struct Case {
        ULONG index, flags;
        std::vector<float> expect;
    };
    const Case cases[] = {
        {0x40000, 0, {0.5f, 0.5f}},                    // sphere map of the view axis
        {0x40000, 4, {0.5f, 0.5f, 1.0f, 0.0f}},        // with n = 4
        {0x30000, 0, {0.0f, 0.0f, -1.0f}},             // reflection of the view axis
        {0x30000, 3 | 0x100, {0.0f, 0.0f, -1.0f}},     // projected: nothing divided
        {0x20000, 3, {0.0f, 0.0f, 4.0f}},              // camera-space position
        {0x20000, 4, {0.0f, 0.0f, 4.0f, 1.0f}},
        {0x20000, 6, {0.0f, 0.0f, 4.0f}},              // n 5-15: the untransformed form
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.index << " " << c.flags);
        Prepare(0, 0x100, 1);
        p->noNormal = 0;
        Stage(0, c.index, c.flags);
        VpGenerateTexCoords(p, 4);
        for (ULONG k = 0; k < 4; ++k) {
            for (size_t j = 0; j < c.expect.size(); ++j) EXPECT_FLOAT_EQ(At(k, 0)[j], c.expect[j]) << k;
            // The length of expect is also the number of floats the stage may write: the next word
            // must still hold the pattern. A set of four fills its slot and has no such word.
            if (c.expect.size() < 4) {
                EXPECT_TRUE(Untouched(k, 0, static_cast<ULONG>(c.expect.size())));
            }
        }
    }
}

TEST_F(TexStageFixture, PassThroughSetsCopyTransformOrTakeTheDefault) {
    Identity(hw->transform[0]);
    Identity(hw->transform[1]);
    // Two input sets of two floats; output set 0 copies set 1, set 1 names a
    // set the input lacks, set 2 transforms set 0 to four components, set 3
    // asks for a count of 6.
    Prepare(0x200, 0x400 | (2u << 20), 4);
    // The values in input are also laid out by lane, one register per coordinate, and the tex
    // pointers of set 0 are aimed at them. Vertex k has (input[4k], input[4k + 1]) in either form.
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 2; ++c) g_vpRegs.pool[40 + c].v[k] = input[4 * k + c];
    g_vpRegs.tex[0][0] = g_vpRegs.pool[40].v;
    g_vpRegs.tex[0][1] = g_vpRegs.pool[41].v;
    Stage(0, 1, 0);
    Stage(1, 5, 0);
    Stage(2, 0, 4);
    Stage(3, 0, 6);
    VpGenerateTexCoords(p, 2);  // a remainder of two vertices
    for (ULONG k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        if (k < 2) {
            EXPECT_EQ(At(k, 0)[0], input[4 * k]);
            EXPECT_EQ(At(k, 0)[1], input[4 * k + 1]);
        } else {
            EXPECT_TRUE(Untouched(k, 0, 0));  // the copy writes the live vertices only
        }
        EXPECT_EQ(At(k, 1)[0], 0.0f);  // (0, 0) of (0, 0, 0, 1)
        EXPECT_EQ(At(k, 1)[1], 0.0f);
        // A two-float set is widened to (u, v, 1, 0) before the matrix, so the identity returns it
        // in that form. The default for a set the input lacks is (0, 0, 0, 1), as checked above.
        const float expect[4] = {input[4 * k], input[4 * k + 1], 1.0f, 0.0f};
        for (int c = 0; c < 4; ++c) EXPECT_EQ(At(k, 2)[c], expect[c]);  // every vertex slot
        EXPECT_EQ(At(k, 3)[0], 0.0f);
        EXPECT_EQ(At(k, 3)[1], 0.0f);
    }
}

TEST_F(TexStageFixture, LargeCoordinatesAreNoticedByCount) {
    Identity(hw->transform[0]);
    struct Case {
        ULONG flags;
        ULONG vertex;
        LONG large;
    };
    // The flags are the component count. A value of 200 in x is noticed at vertices 0 and 1 with a
    // count of 2, at vertex 0 but not vertex 1 with a count of 1, and at vertex 0 not at all with
    // a count of 4.
    const Case cases[] = {{2, 0, 1}, {2, 1, 1}, {1, 1, 0}, {1, 0, 1}, {4, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.vertex);
        Prepare(0, 0x100, 1);
        Stage(0, 0x20000, c.flags);
        g_vpRegs.eyePos[2].v[c.vertex] = 0.0f;
        g_vpRegs.eyePos[0].v[c.vertex] = 200.0f;
        VpGenerateTexCoords(p, 4);
        EXPECT_EQ(p->largeTexCoord, c.large);
    }
}

// The packed set of the 32-bit builds inverts with the approximate reciprocal.
#if defined(__i386__)
constexpr double kInverseTolerance = 5e-4;
#else
constexpr double kInverseTolerance = 1e-6;
#endif

TEST_F(LightFixture, EyeDistanceAndNormalsOfAScaledWorld) {
    for (int k = 0; k < 4; ++k) {
        g_vpRegs.pool[0].v[k] = 3.0f;
        g_vpRegs.pool[1].v[k] = 4.0f;
        g_vpRegs.pool[2].v[k] = 0.0f;
    }
    Identity(g_vpMatrices.eye[0]);
    VpPipeline* p = P();
    p->context = hw;
    // The flags ask the stage for position and distance. The input (3, 4, 0) under the identity
    // gives the square root of 25, which is exact in float and permits the strict comparison.
    p->flags = kVpEyePosition | kVpEyeDistance;
    VpEyeSpaceTransform(p);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(g_vpRegs.eyeDistance.v[k], 5.0f);

    // A world scale of 2: unit normals leave with length 0.5, through the
    // camera-space normal set.
    Identity(hw->transform[kHw3DTransformWorld]);
    // Normals go through the inverse transpose, so a world scale of 2 halves them. With
    // normalisation on they must return to length 1.
    for (int i = 0; i < 3; ++i) hw->transform[kHw3DTransformWorld][5 * i] = 2.0f;
    hw->vp_dirty |= 1;
    hw->render_state[kD3dLighting] = 0;
    hw->stage_state[0][11] = 0x10000;
    std::vector<Vertex> vs = Vertices();
    Pack(vs, 0x2 | kFvfNormal | kFvfTex1, 0);
    for (ULONG normalize : {0u, 1u}) {
        hw->render_state[kD3dNormalize] = normalize;
        ASSERT_EQ(Draw(buffer.data(), 7, 0x2 | kFvfNormal | kFvfTex1, stride), kVpDrawReady);
        // The position with its fourth component, one texture set, and size code 1 in bits 16 and
        // 17 for three floats. The normal therefore starts at word 4, directly after the position.
        ASSERT_EQ(d.out_format, 0x4u | 0x100u | 1u << 16);
        for (ULONG i = 0; i < 7; ++i) {
            const float* n = Out(i) + 4;
            EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), normalize ? 1.0 : 0.5, kInverseTolerance)
                << i;
        }
    }
    hw->stage_state[0][11] = 0;
}

TEST_F(LightFixture, BadInputGivesDefinedOutput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Vertex> vs = Vertices();
    for (Vertex& v : vs) v.normal = {};  // zero normals
    hw->render_state[kD3dNormalize] = 1;
    hw->render_state[kD3dLocalViewer] = 1;
    hw->render_state[kD3dFogEnable] = 1;
    hw->render_state[kD3dFogVertexMode] = 3;
    SetFloat(hw, kD3dFogStart, 3.0f);
    SetFloat(hw, kD3dFogEnd, 3.0f);
    // Four input sets; the stages: sphere map, reflection, a set the input
    // lacks, count 9.
    hw->stage_state[0][11] = 0x40000;
    hw->stage_state[1][11] = 0x30000;
    hw->stage_state[2][11] = 6;
    hw->stage_state[2][24] = 2;
    hw->stage_state[3][11] = 0;
    hw->stage_state[3][24] = 9;
    const ULONG fvf = 0x2 | kFvfNormal | kFvfDiffuse | 0x400;
    Pack(vs, fvf, 0);
    struct Case {
        const char* what;
        ULONG type;
        float a0, a1, a2, theta, phi, power;
    };
    const Case cases[] = {
        {"all-zero attenuation", 1, 0, 0, 0, 0.5f, 1.0f, 10.0f},
        {"theta above phi", 2, 1, 0, 0, 1.5f, 0.5f, 10.0f},
        {"negative power", 3, 1, 0, 0, 0.5f, 1.0f, -4.0f},
        {"NaN power", 3, 1, 0, 0, 0.5f, 1.0f, nan},
        {"NaN falloff spot", 2, 1, 0, 0, 0.2f, 3.0f, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lights(c.type, 8);
        // Lights has filled eight entries and set the count to 8; the count is raised afterwards.
        // The sum must stay that of eight lights, which the model comparison below confirms.
        hw->vp_light_count = 12;  // more than eight enabled: eight are lit
        for (Hw3DLight& l : hw->vp_light) {
            l.attenuation0 = c.a0, l.attenuation1 = c.a1, l.attenuation2 = c.a2;
            l.theta = c.theta, l.phi = c.phi;
            // The type test keeps the NaN away from the "NaN power" case, whose name also contains
            // the text but whose light is directional.
            if (c.type == 2 && std::string(c.what).find("NaN") != std::string::npos) l.falloff = nan;
        }
        hw->material[16] = c.power;
        hw->vp_dirty |= kHw3DVpDirtyMaterial;
        ASSERT_EQ(Draw(buffer.data(), 7, fvf, stride), kVpDrawReady);
        // Position 4, two colours, then sets of 2, 3, 2 and 2 floats: 15 words. The sets start at
        // word 6, so t[0] to t[1] is the sphere map, t[2] to t[4] the reflection, and t[5] to t[8]
        // the last two sets.
        ASSERT_EQ(d.out_stride_bytes, 4u * (4 + 1 + 1 + 2 + 3 + 2 + 2));
        for (ULONG i = 0; i < 7; ++i) {
            // Zero normals: no diffuse or specular term, whatever the light.
            const vpref::Eye eye = vpref::EyeSpace(hw, vs[i], Blend::kNone, 0);
            const vpref::Lit lit = vpref::Light(hw, vs[i], eye);
            ExpectColour(Word(i, 4), lit.diffuse, lit.diffuseAlpha, "diffuse");
            // Only the colour part is compared, because fog is on and occupies the alpha byte of
            // this word.
            EXPECT_EQ(Word(i, 5) & 0xFFFFFFu, 0u);
            const float* t = Out(i) + 6;
            for (int w = 0; w < 9; ++w) EXPECT_FALSE(std::isnan(t[w])) << w;
            double ref[4];
            vpref::TexCoords(hw, 0, vs[i], eye, ref);  // with a zero normal: the eye vector's map
            EXPECT_NEAR(t[0], ref[0], 1e-5);
            EXPECT_NEAR(t[1], ref[1], 1e-5);
            vpref::TexCoords(hw, 1, vs[i], eye, ref);
            for (int w = 0; w < 3; ++w) EXPECT_NEAR(t[2 + w], ref[w], 1e-5);
            EXPECT_EQ(t[5], 0.0f);  // the missing set
            EXPECT_EQ(t[6], 0.0f);
            EXPECT_EQ(t[7], 0.0f);  // count 9
            EXPECT_EQ(t[8], 0.0f);
        }
    }
    for (int i = 0; i < 4; ++i) hw->stage_state[i][11] = hw->stage_state[i][24] = 0;
}

// The packed stage set of the 32-bit builds rounds the linear fog byte with
// SSE2 and the colours with SSE; the scalar set truncates.
TEST_F(LightFixture, ThePackedSetRoundsFogAndColours) {
    hw->render_state[kD3dFogEnable] = 1;
    hw->render_state[kD3dFogVertexMode] = 3;
    SetFloat(hw, kD3dFogStart, 0.0f);
    SetFloat(hw, kD3dFogEnd, 10.0f);
    Identity(hw->transform[kHw3DTransformWorld]);
    hw->vp_dirty |= 1;
    // Linear fog from 0 to 10 gives (10 - d) / 10 x 255, so this depth of about 2.13 yields 200.7:
    // cut off it is 200, rounded 201.
    const float d = 10.0f * (1.0f - 200.7f / 255.0f);  // a fog value of 200.7 after the scale
    Lights(3, 0);
    hw->render_state[kD3dAmbient] = 0;
    hw->material[12] = 100.6f / 255.0f;  // an emissive red of 100.6
    hw->vp_dirty |= kHw3DVpDirtyMaterial;
    std::vector<float> v;
    for (int i = 0; i < 4; ++i) v.insert(v.end(), {0.0f, 0.0f, d - 5.0f, 0.0f, 0.0f, 1.0f});
    struct Case {
        LONG features;
        ULONG fog, red;
    };
#if defined(__i386__)
    // Feature value 3 rounds the colours only, so red becomes 101 while the fog byte stays 200.
    // Value 7 rounds both.
    const Case cases[] = {{0, 200, 100}, {3, 200, 101}, {7, 201, 101}};
#else
    // In these builds the feature value makes no difference to the result: both rows expect the
    // cut-off bytes.
    const Case cases[] = {{0, 200, 100}, {7, 200, 100}};
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.features);
        VpSetCpuFeatureOverride(c.features);
        BuildVertexPipeline(hw, 0);
        ASSERT_EQ(Draw(v.data(), 4, 0x2 | kFvfNormal, 24), kVpDrawReady);
        for (ULONG i = 0; i < 4; ++i) {
            // The fog byte is the alpha of the specular word. Red comes from the emissive colour
            // alone, since the ambient state is 0 and no light is enabled.
            EXPECT_EQ(Word(i, 5) >> 24, c.fog) << i;
            EXPECT_EQ((Word(i, 4) >> 16) & 0xFF, c.red) << i;
        }
    }
    VpSetCpuFeatureOverride(-1);
    // The pipeline still holds the routines of the last feature value, so it is built once more
    // after the override has been dropped.
    BuildVertexPipeline(hw, 0);
}

// Floats of an output set by its size code.
constexpr ULONG kSetWords[4] = {2, 3, 4, 1};
// The larger of the two bounds: 5e-4 where the approximate reciprocal is in use, otherwise 2e-5.
constexpr double kCoordTolerance = kInverseTolerance > 2e-5 ? kInverseTolerance : 2e-5;

TEST_F(LightFixture, GeneratedAndTransformedCoordinatesMatchTheModel) {
    hw->render_state[kD3dLighting] = 0;
    hw->render_state[kD3dNormalize] = 1;
    float* m = hw->transform[0];
    RotationY(m, 0.7f, 0.25f, -0.5f, 0.125f);
    // Elements 3, 7 and 11 feed the fourth output component. Without them it would not depend on
    // the input, and the cases with a count of 4 or the projection flag would test little.
    m[3] = 0.1f, m[7] = -0.2f, m[11] = 0.05f;  // a projective column
    const std::vector<Vertex> vs = Vertices();
    for (const BlendCase& bc : {kBlendCases[0], kBlendCases[1]}) {
        const ULONG fvf = bc.fvf | kFvfNormal | kFvfTex1;
        Pack(vs, fvf, bc.weightFloats);
        hw->render_state[kD3dVertexBlend] = bc.vertexBlend;
        for (ULONG mode : {0u, 0x10000u, 0x20000u, 0x30000u, 0x40000u}) {
            for (ULONG count : {0u, 1u, 2u, 3u, 4u, 3u | 0x100u}) {
                for (ULONG local : {0u, 1u}) {
                    SCOPED_TRACE(testing::Message() << "blend " << static_cast<int>(bc.blend) << " mode " << std::hex
                                                    << mode << " count " << count << " local " << local);
                    hw->stage_state[0][11] = mode;
                    hw->stage_state[0][24] = count;
                    hw->render_state[kD3dLocalViewer] = local;
                    ASSERT_EQ(Draw(buffer.data(), 7, fvf, stride), kVpDrawReady);
                    for (ULONG i = 0; i < 7; ++i) {
                        const vpref::Eye eye = vpref::EyeSpace(hw, vs[i], bc.blend, 2);
                        double ref[4];
                        const int n = vpref::TexCoords(hw, 0, vs[i], eye, ref);
                        // Bits 16 and 17 of the output format hold the size code of set 0. The
                        // float count it stands for must equal the model's before any coordinate
                        // is compared, since n also bounds the loop below.
                        const ULONG words = kSetWords[(d.out_format >> 16) & 3];
                        ASSERT_EQ(static_cast<int>(words), n);
                        for (int c = 0; c < n; ++c) EXPECT_NEAR(Out(i)[4 + c], ref[c], kCoordTolerance) << i << " " << c;
                    }
                    if (HasFailure()) return;
                }
            }
        }
    }
    hw->stage_state[0][11] = hw->stage_state[0][24] = 0;
}

}  // namespace
