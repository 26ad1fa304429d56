// The lighting section of the fixed-function vertex program: the program
// generated for lit vertices, run on the vertex simulator with the
// registers made from the 3D context's lights, material and view, gives
// the colours the double-precision model of Direct3D 9 lighting
// (vp_light_reference.h) computes from the same state, for directional,
// point and spot lights, with and without highlights, from the material or
// the vertex colours, with a local or an infinitely far viewer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "layer/core/hw3d_context.h"
#include "layer/shader/fixed/ff_vs_constants.h"
#include "layer/shader/fixed/ff_vs_gen.h"
#include "tests/support/vs_hw_sim.h"
#include "tools/vertexpipe_reference/vp_light_reference.h"

namespace {

using nivra_test::VsMachine;

// Direct3D 9 render state numbers, used as indices into the context's render_state array.
constexpr ULONG kRsSpecularEnable = 29, kRsAmbient = 139, kRsColorVertex = 141, kRsLocalViewer = 142,
                kRsDiffuseSource = 145, kRsSpecularSource = 146, kRsAmbientSource = 147, kRsEmissiveSource = 148;

// One lighting setup. Its fields are written twice, into the 3D context that the reference model
// reads and into the generator's key and light list. A new field has to reach both, or the two
// sides light different scenes.
struct Case {
    const char* name;
    std::vector<ULONG> types;  // lights 1 point, 2 spot, 3 directional
    bool specular, local, normal;
    ULONG diffuseSource, specularSource, ambientSource, emissiveSource;  // 0 material, 1 diffuse, 2 specular
};

// A unit vector of random direction.
template <typename Rng>
void Direction(Rng& rng, float* v) {
    // Draws again while the squared length is below 0.05, so the division never scales up a vector
    // that is close to zero.
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    float s = 0;
    do {
        s = 0;
        for (int c = 0; c < 3; ++c) v[c] = u(rng), s += v[c] * v[c];
    } while (s < 0.05f);
    for (int c = 0; c < 3; ++c) v[c] /= std::sqrt(s);
}

// Each trial builds one random scene, generates a program for it, fills the registers from the
// same context, runs one vertex and compares both colours with the model. All cases draw from one
// random stream, so adding a draw or a case changes the scenes of those that follow.
TEST(FfVsLighting, TheProgramLightsAsDirect3D) {
    const Case cases[] = {
        {"one directional light, diffuse from the material", {3}, false, true, true, 0, 0, 0, 0},
        {"directional highlights, far viewer", {3, 3}, true, false, true, 0, 0, 0, 0},
        {"point lights with range and highlights, local viewer", {1, 1, 3}, true, true, true, 0, 0, 0, 0},
        {"spot lights in and out of their cones", {2, 2, 1}, true, true, true, 0, 0, 0, 0},
        {"vertex colours as diffuse and specular", {1, 3}, true, true, true, 1, 2, 0, 0},
        {"vertex colours as ambient and emissive", {3, 1}, true, false, true, 0, 0, 2, 1},
        {"no normal: ambient and emissive only", {3, 1}, true, true, false, 0, 0, 0, 0},
        {"no lights: the base colour", {}, false, true, true, 1, 0, 0, 0},
        {"an unknown light type lights nothing", {7, 3}, true, true, true, 0, 0, 0, 0},
    };
    std::mt19937 rng(45);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), p(0.0f, 1.0f);
    auto hw = std::make_unique<Hw3DContext>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int trial = 0; trial < 60; ++trial) {
            // The context is shared by all trials and has to be cleared, or lights and states of
            // the last scene would leak into this one.
            std::memset(hw.get(), 0, sizeof *hw);
            float* world = hw->transform[kHw3DTransformWorld];
            float* view = hw->transform[kHw3DTransformView];
            for (int i = 0; i < 16; ++i) world[i] = view[i] = i % 5 == 0 ? 1.0f : 0.0f;
            // A rotation about y and a move for the view; a scale for the world.
            const float a = 3.0f * u(rng);
            // The matrices use Direct3D's row-vector layout: the rotation is in elements 0, 2, 8
            // and 10, the translation in 12 to 14. The world scale is uniform, so it changes a
            // normal's length but not its direction.
            view[0] = view[10] = std::cos(a), view[2] = -std::sin(a), view[8] = std::sin(a);
            view[12] = u(rng), view[13] = u(rng), view[14] = 4.0f + u(rng);
            world[0] = world[5] = world[10] = 1.0f + 0.5f * p(rng);
            for (float& f : hw->material) f = p(rng);
            // Element 16 is the specular power, here from 1 to 31. It has to be set after the
            // loop, which fills the whole material with values from 0 to 1.
            hw->material[16] = 1.0f + 30.0f * p(rng);
            hw->render_state[kRsAmbient] = rng() & 0xFFFFFFu;
            hw->render_state[kRsSpecularEnable] = c.specular;
            hw->render_state[kRsLocalViewer] = c.local;
            // Vertex colours must be enabled here, because Direct3D ignores the four source states
            // when this one is 0.
            hw->render_state[kRsColorVertex] = 1;
            hw->render_state[kRsDiffuseSource] = c.diffuseSource;
            hw->render_state[kRsSpecularSource] = c.specularSource;
            hw->render_state[kRsAmbientSource] = c.ambientSource;
            hw->render_state[kRsEmissiveSource] = c.emissiveSource;
            hw->vp_light_count = static_cast<ULONG>(c.types.size());
            for (size_t j = 0; j < c.types.size(); ++j) {
                Hw3DLight& l = hw->vp_light[j];
                l.type = c.types[j];
                for (int k = 0; k < 4; ++k) l.diffuse[k] = p(rng), l.specular[k] = p(rng), l.ambient[k] = 0.3f * p(rng);
                for (float& f : l.position) f = 3.0f * u(rng);
                Direction(rng, l.direction);
                // Ranges of 2 to 6 with lights up to 3 from the origin on each axis leave some
                // vertices lit and others out of reach. The constant attenuation term is at least
                // 0.5, so the attenuation divisor stays well away from zero.
                l.range = 2.0f + 4.0f * p(rng);
                l.attenuation0 = 0.5f + p(rng), l.attenuation1 = 0.3f * p(rng), l.attenuation2 = 0.1f * p(rng);
                l.phi = 0.5f + 2.0f * p(rng);
                // The inner cone is a fraction of the outer one, which keeps theta at or below phi
                // as Direct3D requires; phi must therefore be drawn first. Every third trial uses
                // a falloff of exactly 1, where the power changes nothing.
                l.theta = l.phi * p(rng);
                l.falloff = trial % 3 == 0 ? 1.0f : 0.2f + 2.0f * p(rng);
            }

            auto b = std::make_unique<ScFfVsBuild>();
            std::memset(b.get(), 0, sizeof *b);
            for (uint32_t k = 0; k < kFfVsInKinds; ++k) b->inputMap[k] = k & 15;
            b->key.viewer = kFfVsLighting | (c.local ? kFfVsLocalViewer : 0);
            b->key.needs = 1 | (c.normal ? 1u << 16 : 0);
            ScFfVsLights& lights = b->lights;
            lights.count = hw->vp_light_count;
            // An unknown type becomes 0 in the key but keeps its place in the list, while the
            // context still holds the raw value. For types 7 and 3 the key has 0 and 3, and the
            // directional light remains light 1 on both sides.
            for (size_t j = 0; j < c.types.size(); ++j) lights.type[j] = static_cast<uint8_t>(c.types[j] <= 3 ? c.types[j] : 0);
            lights.source[kFfVsSrcDiffuse] = static_cast<uint8_t>(c.diffuseSource);
            lights.source[kFfVsSrcSpecular] = static_cast<uint8_t>(c.specularSource);
            lights.source[kFfVsSrcAmbient] = static_cast<uint8_t>(c.ambientSource);
            lights.source[kFfVsSrcEmissive] = static_cast<uint8_t>(c.emissiveSource);
            lights.specular = c.specular;
            ScFfVsContext fc{};
            fc.generation = 4;
            ASSERT_EQ(ScGenFfVertexProgram(&fc, b.get()), 1u);
            ASSERT_TRUE(nivra_test::VsProgramDecodes(b->program)) << nivra_test::DisassembleVsProgram(b->program);
            EXPECT_EQ(b->program.shader_flags & (kFfVsFlagColour0 | kFfVsFlagColour1), kFfVsFlagColour0 | kFfVsFlagColour1);

            auto file = std::make_unique<ScVsConstantFile>();
            std::memset(file.get(), 0, sizeof *file);
            // The fills take the same key and light list that the program was generated from;
            // registers made for another key need not match what the program reads.
            ScFillVsDriverConstants(hw.get(), file.get());
            ScFillFfVsConstants(hw.get(), b->key, 0, file.get());
            ScFillFfVsLightConstants(hw.get(), b->lights, file.get());
            VsMachine m;
            for (int i = 0; i < 256; ++i) std::memcpy(m.consts[i].v, file->c[i], 16);
            for (int i = 0; i < 32; ++i) std::memcpy(m.driver[i].v, file->d[i], 16);

            vpref::Vertex v;
            // Doubling a float is exact, so the conversion back to float below loses nothing and
            // both sides light the same point.
            v.position = {2.0 * u(rng), 2.0 * u(rng), 2.0 * u(rng)};
            float n[3];
            Direction(rng, n);
            v.hasNormal = c.normal;
            v.normal = {n[0], n[1], n[2]};
            v.hasDiffuse = v.hasSpecular = true;
            v.diffuse = static_cast<uint32_t>(rng()), v.specular = static_cast<uint32_t>(rng());
            m.inputs[kFfVsInPosition] = {{float(v.position.x), float(v.position.y), float(v.position.z), 1}};
            // The normal is loaded even when the case has none. The key bit is then clear, so the
            // program must ignore this input.
            m.inputs[kFfVsInNormal] = {{n[0], n[1], n[2], 1}};
            // Unpacks a Direct3D colour, alpha in the top byte and then red, green and blue:
            // 0x80FF0000 becomes (1, 0, 0, 0.502).
            const auto rgba = [](uint32_t w) {
                return nivra_test::VsVec{{((w >> 16) & 0xFF) / 255.0f, ((w >> 8) & 0xFF) / 255.0f, (w & 0xFF) / 255.0f,
                                          (w >> 24) / 255.0f}};
            };
            m.inputs[kFfVsInDiffuse] = rgba(v.diffuse);
            m.inputs[kFfVsInSpecular] = rgba(v.specular);
            ASSERT_TRUE(nivra_test::RunVsProgram(b->program, &m));

            const vpref::Eye eye = vpref::EyeSpace(hw.get(), v, vpref::Blend::kNone, 0);
            const vpref::Lit want = vpref::Light(hw.get(), v, eye);
            const auto clamp = [](double x) { return x < 0 ? 0.0 : x > 1 ? 1.0 : x; };
            const double d[3] = {want.diffuse.r, want.diffuse.g, want.diffuse.b};
            const double s[3] = {want.specular.r, want.specular.g, want.specular.b};
            for (int k = 0; k < 3; ++k) {
                // Summed lights can exceed 1, so the model's result is clamped before the
                // comparison. The tolerance is about half a step of an eight-bit colour.
                EXPECT_NEAR(m.outputs[kVsOutColour0].v[k], clamp(d[k]), 2e-3) << "diffuse " << k << " trial " << trial;
                EXPECT_NEAR(m.outputs[kVsOutColour0 + 1].v[k], c.specular ? clamp(s[k]) : 0.0, 2e-3)
                    << "specular " << k << " trial " << trial;
            }
            // The alphas: the diffuse and specular sources' own.
            const double da = c.diffuseSource == 1 ? (v.diffuse >> 24) / 255.0 : hw->material[3];
            const double sa = c.specularSource == 2 ? (v.specular >> 24) / 255.0 : hw->material[11];
            EXPECT_NEAR(m.outputs[kVsOutColour0].v[3], da, 1e-6);
            EXPECT_NEAR(m.outputs[kVsOutColour0 + 1].v[3], sa, 1e-6);
        }
    }
}

// Many lights with highlights and texture coordinates do not fit the
// program: the generator says so (the software road draws them).
TEST(FfVsLighting, AProgramPastTheChipsLimitIsRefused) {
    auto b = std::make_unique<ScFfVsBuild>();
    std::memset(b.get(), 0, sizeof *b);
    b->key.viewer = kFfVsLighting | kFfVsLocalViewer;
    b->key.needs = 1 | 1u << 16;
    b->lights.count = 8;
    for (auto& t : b->lights.type) t = 2;
    b->lights.specular = 1;
    ScFfVsContext fc{};
    fc.generation = 4;
    fc.stageCount = 8;
    // Gives every stage a reflection vector and a four-row transform, on top of eight spot lights
    // with highlights for a local viewer.
    for (int i = 0; i < 8; ++i) b->key.texGen[i] = 3, b->key.texCount[i] = 4;
    EXPECT_EQ(ScGenFfVertexProgram(&fc, b.get()), 0u);
    EXPECT_LE(b->program.inst_count, kVsProgramSlots);
    // Reuses the build that has just failed. Success here shows that the generator clears the
    // earlier count and failure itself, and that the lights were what broke the limit, since the
    // eight stages are unchanged.
    b->lights.count = 2;
    EXPECT_EQ(ScGenFfVertexProgram(&fc, b.get()), 1u);
}

}  // namespace
