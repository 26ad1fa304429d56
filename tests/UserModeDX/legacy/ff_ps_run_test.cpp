// Generated fixed-function pixel shaders compiled for the chip and run
// through the pixel interpreter: the colour each gives matches Direct3D 9's
// texture-stage equations worked out here per operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "UserModeDX/legacy/ff_ps_assemble.h"
#include "tests/layer/shader/ps_compile_fixture.h"
#include "tests/support/ps_hw_disasm.h"
#include "tests/support/ps_hw_ref.h"

namespace {

using Vec = ps_hw_interp::Vec;

// D3DTOP values.
enum : ULONG {
    kDisable = 1, kSelect1, kSelect2, kModulate, kModulate2x, kModulate4x, kAdd, kAddSigned, kAddSigned2x, kSubtract,
    kAddSmooth, kBlendDiffuseAlpha, kBlendTextureAlpha, kBlendFactorAlpha, kBlendTextureAlphaPm, kBlendCurrentAlpha,
    kPremodulate, kModAlphaAddColour, kModColourAddAlpha, kModInvAlphaAddColour, kModInvColourAddAlpha,
    kDotProduct3 = 24, kMultiplyAdd, kLerp,
};
// D3DTA values and modifiers.
enum : ULONG { kDiffuse = 0, kCurrent, kTexture, kFactor, kSpecular };
constexpr ULONG kComplement = 0x10, kAlphaRep = 0x20;

struct StageCase {
    ULONG cop, c1, c2, c0, aop, a1, a2, a0;
};

// The inputs of one pixel as Direct3D sees them.
struct Pixel {
    Vec diffuse, specular, factor, coord[2];
};

float Sat(float x) { return std::min(1.0f, std::max(0.0f, x)); }

// The stage-argument value: the register, complemented, alpha replicated.
Vec ArgValue(ULONG a, const Vec& current, const Vec& texture, const Pixel& px) {
    Vec v{};
    switch (a & 0xF) {
    case kDiffuse: v = px.diffuse; break;
    case kCurrent: v = current; break;
    case kTexture: v = texture; break;
    case kFactor: v = px.factor; break;
    case kSpecular: v = px.specular; break;
    default: ADD_FAILURE() << "argument " << a; break;
    }
    if (a & kComplement)
        for (float& f : v) f = 1.0f - f;
    if (a & kAlphaRep) v = {v[3], v[3], v[3], v[3]};
    return v;
}

// One channel of a D3DTOP on arguments x1, x2, x0 (full vectors, for the
// operations that read another channel), saturated as the stage result is.
float OpChannel(ULONG op, const Vec& x1, const Vec& x2, const Vec& x0, int c, const Vec& current,
                const Vec& texture, const Pixel& px) {
    const float a = x1[c], b = x2[c];
    switch (op) {
    case kSelect1: return Sat(a);
    case kSelect2: return Sat(b);
    case kModulate: return Sat(a * b);
    case kModulate2x: return Sat(2 * a * b);
    case kModulate4x: return Sat(4 * a * b);
    case kAdd: return Sat(a + b);
    case kAddSigned: return Sat(a + b - 0.5f);
    case kAddSigned2x: return Sat(2 * (a + b - 0.5f));
    case kSubtract: return Sat(a - b);
    case kAddSmooth: return Sat(a + b - a * b);
    case kBlendDiffuseAlpha: return Sat(a * px.diffuse[3] + b * (1 - px.diffuse[3]));
    case kBlendTextureAlpha: return Sat(a * texture[3] + b * (1 - texture[3]));
    case kBlendFactorAlpha: return Sat(a * px.factor[3] + b * (1 - px.factor[3]));
    case kBlendTextureAlphaPm: return Sat(a + b * (1 - texture[3]));
    case kBlendCurrentAlpha: return Sat(a * current[3] + b * (1 - current[3]));
    case kModAlphaAddColour: return Sat(a + x1[3] * b);
    case kModColourAddAlpha: return Sat(a * b + x1[3]);
    case kModInvAlphaAddColour: return Sat((1 - x1[3]) * b + a);
    case kModInvColourAddAlpha: return Sat((1 - a) * b + x1[3]);
    case kDotProduct3: {
        float d = 0;
        for (int k = 0; k < 3; ++k) d += (x1[k] - 0.5f) * (x2[k] - 0.5f);
        return Sat(4 * d);
    }
    case kMultiplyAdd: return Sat(x0[c] + a * b);
    case kLerp: return Sat(x0[c] * a + (1 - x0[c]) * b);
    default: ADD_FAILURE() << "operation " << op; return 0;
    }
}

bool ColourOnly(ULONG op) { return (op >= kModAlphaAddColour && op <= kModInvColourAddAlpha) || op == kDotProduct3; }

// The colour written for the pixel: the stages in order on CURRENT, then
// the specular colour added when enabled.
Vec Reference(const std::vector<StageCase>& stages, bool specular, const Pixel& px) {
    Vec current = px.diffuse;
    for (size_t s = 0; s < stages.size(); ++s) {
        const StageCase& st = stages[s];
        const Vec texture = ps_hw_interp::Sample(static_cast<uint32_t>(s), px.coord[s]);
        auto arg = [&](ULONG a) { return ArgValue(a, current, texture, px); };
        Vec next = current;
        const Vec c1 = arg(st.c1), c2 = arg(st.c2), c0 = arg(st.c0);
        for (int c = 0; c < 3; ++c) next[c] = OpChannel(st.cop, c1, c2, c0, c, current, texture, px);
        if (st.cop == kDotProduct3) {
            next[3] = next[0];  // the dot product goes to all four channels
        } else if (!ColourOnly(st.aop)) {
            const Vec a1 = arg(st.a1), a2 = arg(st.a2), a0 = arg(st.a0);
            next[3] = OpChannel(st.aop, a1, a2, a0, 3, current, texture, px);
        }
        current = next;
    }
    if (specular)
        for (int c = 0; c < 3; ++c) current[c] = Sat(current[c] + px.specular[c]);
    return current;
}

class FfPsRunTest : public shadertest::CompileTest {
protected:
    // The generated shader of the stages, compiled under the negative,
    // driver-internal `handle` the generators' shaders go to the layer with
    // (the layer lowers their ps_1_x source modifiers for those).
    void Compile(int32_t handle, const std::vector<StageCase>& stages, bool specular) {
        FfPsInput in = {};
        in.active_stages = static_cast<ULONG>(stages.size());
        in.specular = specular ? 1 : 0;
        for (size_t s = 0; s < stages.size(); ++s) {
            const StageCase& c = stages[s];
            FfPsStage& st = in.stage[s];
            st = {c.cop, c.c1, c.c2, c.c0, c.aop, c.a1, c.a2, c.a0, kCurrent, 0, kFfTexture2D, 2, 0};
            in.texcoord_map |= static_cast<ULONG>(s) << (4 * s);
        }
        std::vector<ULONG> buffer(12290 / 4, 0);
        ULONG first = 0, size = 0, flags = 0;
        ASSERT_TRUE(D3dFfPsAssemble(in, buffer.data(), static_cast<ULONG>(buffer.size()), &first, &size, &flags));
        const std::vector<uint32_t> tokens(buffer.begin() + first, buffer.begin() + first + size / 4);
        ASSERT_EQ(Create(handle, tokens), 0u);
        ASSERT_NE(Record(handle), nullptr);
    }
    // Runs shader `handle` on the pixel: diffuse in v0, specular in v1, the
    // coordinates in t0 and t1 (z 0, w 1 as a two-component set is read)
    // and the texture factor in c2.
    Vec Run(int32_t handle, const Pixel& px) {
        ps_hw_interp::HwMachine m{};
        m.input[0] = px.diffuse;
        m.input[1] = px.specular;
        m.tex[0] = px.coord[0];
        m.tex[1] = px.coord[1];
        m.constant[2] = px.factor;
        // What the 3D state loads into hardware constant 22 for every
        // program (its .y, -0.5, expands the signed-scaled operands).
        m.constant[22] = {1.0f, -0.5f, 1.0f, 0.0f};
        ps_hw_interp::RunHw(Record(handle)->state, &m);
        return m.out[0];
    }
};

TEST_F(FfPsRunTest, EachOperationMatchesTheStageEquations) {
    Open();
    const ULONG T = kTexture, D = kDiffuse, F = kFactor, S = kSpecular, C = kCurrent;
    struct Case {
        const char* name;
        std::vector<StageCase> stages;
        bool specular;
    };
    const Case cases[] = {
        {"modulate", {{kModulate, T, D, 0, kModulate, T, D, 0}}, false},
        {"add", {{kAdd, T, D, 0, kAdd, T, D, 0}}, false},
        {"select arg1", {{kSelect1, T, D, 0, kSelect1, T, D, 0}}, false},
        {"select arg2", {{kSelect2, T, D, 0, kSelect2, T, F, 0}}, false},
        {"subtract", {{kSubtract, T, D, 0, kSubtract, D, T, 0}}, false},
        {"add signed", {{kAddSigned, T, D, 0, kAddSigned, T, D, 0}}, false},
        {"add signed 2x", {{kAddSigned2x, T, F, 0, kSelect1, D, T, 0}}, false},
        {"modulate 2x", {{kModulate2x, T, D, 0, kModulate4x, T, D, 0}}, false},
        {"add smooth", {{kAddSmooth, T, D, 0, kAddSmooth, T, S, 0}}, false},
        {"blend diffuse alpha", {{kBlendDiffuseAlpha, T, F, 0, kBlendDiffuseAlpha, T, F, 0}}, false},
        {"blend texture alpha", {{kBlendTextureAlpha, D, F, 0, kSelect1, D, T, 0}}, false},
        {"blend factor alpha", {{kBlendFactorAlpha, T, D, 0, kBlendFactorAlpha, D, T, 0}}, false},
        {"blend texture alpha pm", {{kBlendTextureAlphaPm, D, F, 0, kSelect2, D, T, 0}}, false},
        {"blend current alpha", {{kBlendCurrentAlpha, T, F, 0, kSelect1, T, D, 0}}, false},
        {"dot product 3", {{kDotProduct3, T, D, 0, kSelect1, D, T, 0}}, false},
        {"modulate alpha add colour", {{kModAlphaAddColour, T, D, 0, kModAlphaAddColour, T, D, 0}}, false},
        {"modulate colour add alpha", {{kModColourAddAlpha, T, D, 0, kSelect1, T, D, 0}}, false},
        {"modulate inv alpha add colour", {{kModInvAlphaAddColour, T, D, 0, kSelect2, T, D, 0}}, false},
        {"modulate inv colour add alpha", {{kModInvColourAddAlpha, T, D, 0, kSelect1, D, D, 0}}, false},
        {"multiply add", {{kMultiplyAdd, T, D, F, kMultiplyAdd, T, D, S}}, false},
        {"lerp", {{kLerp, T, D, F, kLerp, D, F, T}}, false},
        {"complement and alpha replicate",
         {{kModulate, T | kComplement, D | kAlphaRep, 0, kAdd, T | kComplement, F, 0}}, false},
        {"specular added", {{kModulate, T, D, 0, kSelect1, T, D, 0}}, true},
        {"two stages on current",
         {{kModulate, T, D, 0, kSelect1, T, D, 0}, {kAddSigned, T, C, 0, kModulate, C, T, 0}}, false},
        {"dot product then modulate",
         {{kDotProduct3, T, S, 0, kSelect1, T, D, 0}, {kModulate, C, T, 0, kSelect1, C, T, 0}}, true},
    };
    std::mt19937 rng(75);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int32_t handle = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        --handle;
        ASSERT_NO_FATAL_FAILURE(Compile(handle, c.stages, c.specular));
        for (int trial = 0; trial < 8; ++trial) {
            Pixel px;
            for (Vec* v : {&px.diffuse, &px.specular, &px.factor})
                for (float& f : *v) f = unit(rng);
            // The test texture's red is 0.25 stage + 0.5 u and its green
            // u - v: v at most u keeps every texel in [0, 1].
            for (Vec& t : px.coord) {
                const float u = unit(rng);
                t = {u, u * unit(rng), 0.0f, 1.0f};
            }
            const Vec want = Reference(c.stages, c.specular, px), got = Run(handle, px);
            for (int k = 0; k < 4; ++k)
                ASSERT_NEAR(got[k], want[k], 1e-4f) << "channel " << k << " trial " << trial << "\n"
                                                    << ps_hw_disasm::Joined(Record(handle)->state);
        }
    }
}

}  // namespace
