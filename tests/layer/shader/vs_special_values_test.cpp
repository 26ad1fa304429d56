// The special values of the Direct3D 9 vertex-shader rules on both roads a
// vertex shader takes: the CPU code generator (both of its instruction-set
// variants) and the hardware compiler, whose program runs on the vertex
// interpreter. rsq of 0 is +infinity, log of 1 exactly 0, nrm of the zero
// vector 0 (where the rules' product 0 * infinity leaves the choice), and
// mova rounds to nearest with halves up, floor(x + 0.5).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "layer/vscodegen/jit_machine.h"
#include "tests/layer/shader/vs_hw_fixture.h"
#include "tools/vs_reference/jit_block_harness.h"

namespace nivra_test {
namespace {

struct SpecialValue {
    const char* name;
    const char* body;  // writes r0 from v1 and the constants
    float input;       // v1.x (v1 is (input, 0, 0, 1) for nrm, else splatted)
    float want[3];     // r0.x, r0.y, r0.z
    float tolerance;   // relative; 0 asks for the exact value
};

const float kInf = INFINITY;
const SpecialValue kValues[] = {
    {"rsq of 0", "rsq r0, v1.x", 0.0f, {kInf, kInf, kInf}, 0},
    {"rsq of -0", "rsq r0, v1.x", -0.0f, {kInf, kInf, kInf}, 0},
    {"rsq of the constant 0", "rsq r0, c1.y", 0.0f, {kInf, kInf, kInf}, 0},
    {"rsq of 4", "rsq r0, v1.x", 4.0f, {0.5f, 0.5f, 0.5f}, 1e-6f},
    {"rsq of -0.25", "rsq r0, v1.x", -0.25f, {2.0f, 2.0f, 2.0f}, 1e-6f},
    {"rsq of 1e-20 is the clamped 1e9", "rsq r0, v1.x", 1e-20f, {1e9f, 1e9f, 1e9f}, 1e-6f},
    {"log of 1", "log r0, v1.x", 1.0f, {0.0f, 0.0f, 0.0f}, 0},
    {"nrm of the zero vector", "nrm r0.xyz, v2", 0.0f, {0.0f, 0.0f, 0.0f}, 0},
    // c[8 + n].x is 8 + n.
    {"mova of 2.5", "mova a0.x, v1.x; mov r0, c[a0.x + 8]", 2.5f, {11.0f, 11.25f, 11.5f}, 0},
    {"mova of 0.5", "mova a0.x, v1.x; mov r0, c[a0.x + 8]", 0.5f, {9.0f, 9.25f, 9.5f}, 0},
    {"mova of -1.5", "mova a0.x, v1.x; mov r0, c[a0.x + 8]", -1.5f, {7.0f, 7.25f, 7.5f}, 0},
    {"mova of -2.5", "mova a0.x, v1.x; mov r0, c[a0.x + 8]", -2.5f, {6.0f, 6.25f, 6.5f}, 0},
    {"mova of 1.49", "mova a0.x, v1.x; mov r0, c[a0.x + 8]", 1.49f, {9.0f, 9.25f, 9.5f}, 0},
    {"mova of a constant 2.5", "mova a0.x, c1.x; mov r0, c[a0.x + 8]", 2.5f, {11.0f, 11.25f, 11.5f}, 0},
};

// The registers every row reads: v1 (input splatted), v2 (input, 0, 0, 1),
// c1 (input, 0, 0, 0) and c[n] = (n, n + 0.25, n + 0.5, n + 0.75).
void Registers(float input, float (*in)[4], float (*c)[4], int constants) {
    for (int l = 0; l < 4; ++l) in[1][l] = input;
    const float v2[4] = {input, 0.0f, 0.0f, 1.0f};
    for (int l = 0; l < 4; ++l) in[2][l] = v2[l];
    for (int n = 0; n < constants; ++n)
        for (int l = 0; l < 4; ++l) c[n][l] = float(n) + 0.25f * float(l);
    const float c1[4] = {input, 0.0f, 0.0f, 0.0f};
    for (int l = 0; l < 4; ++l) c[1][l] = c1[l];
}

bool Matches(float got, float want, float tolerance) {
    if (std::isinf(want) || tolerance == 0) return got == want && std::signbit(got) == std::signbit(want);
    return std::fabs(got - want) <= tolerance * std::fabs(want);
}

class VsSpecialValuesTest : public VsHwTest {};

TEST_F(VsSpecialValuesTest, BothRoadsGiveTheRulesValues) {
    const std::string head = "vs_2_0; dcl_position v0; dcl_texcoord0 v1; dcl_texcoord1 v2; ";
    const std::string tail = "; mov oT0, r0; mov oPos, v0";
    for (const SpecialValue& row : kValues) {
        SCOPED_TRACE(row.name);
        // The hardware compiler's program on the vertex interpreter.
        ASSERT_EQ(Compile(head + row.body + tail), 0u) << Listing();
        VsMachine m;
        LoadDriverConstants(&m);
        float in[16][4] = {}, c[256][4] = {};
        Registers(row.input, in, c, 256);
        for (ULONG k = 0; k < ctx->decl_count; ++k)
            for (int l = 0; l < 4; ++l) m.inputs[k].v[l] = in[ctx->decls[k].reg][l];
        for (int n = 0; n < 256; ++n)
            for (int l = 0; l < 4; ++l) m.consts[n].v[l] = c[n][l];
        ASSERT_TRUE(RunVsProgram(*program, &m)) << Listing();
        for (int l = 0; l < 3; ++l)
            EXPECT_TRUE(Matches(m.outputs[kVsOutTexCoord0].v[l], row.want[l], row.tolerance))
                << "hardware lane " << l << ": " << m.outputs[kVsOutTexCoord0].v[l] << "\n" << Listing();

        // The code generator, four vertices at once, in both variants.
        const std::vector<uint32_t> tokens = AssembleVs(std::string("vs_2_0; ") + row.body + tail);
        ASSERT_FALSE(tokens.empty());
        for (ULONG sse2 : {1u, 0u}) {
            jittest::BlockHarness h(false);
            JitSetTreeSwitches(sse2, 1);
            ASSERT_EQ(h.Compile(tokens), 0u);
            for (ULONG k = 0; k < 4; ++k) Registers(row.input, &h.Lane(k).in[0].v, &h.Lane(k).c[0].v, 64);
            h.Run();
            for (ULONG k = 0; k < 4; ++k)
                for (int l = 0; l < 3; ++l)
                    EXPECT_TRUE(Matches(h.Generated(k).out[0].v[l], row.want[l], row.tolerance))
                        << (sse2 ? "SSE2" : "SSE") << " lane " << l << ": " << h.Generated(k).out[0].v[l];
        }
    }
}

// The hardware compiler's driver operation dph (102): a 3-component dot
// product plus the second source's w, r0 = a.xyz . b.xyz + b.w, whatever
// the first source's w and its swizzle.
TEST_F(VsSpecialValuesTest, DphOfTheHardwareCompiler) {
    constexpr uint32_t kDph = 102;
    struct Case {
        const char* name;
        uint32_t src0;  // v1 with its swizzle and modifier
        float want;
    };
    // v1 = (1, 2, 3, 100), c0 = (4, 5, 6, 7).
    const Case cases[] = {
        {"v1", 0x90E40001, 1 * 4 + 2 * 5 + 3 * 6 + 7},
        {"v1.zyxw", 0x90C60001, 3 * 4 + 2 * 5 + 1 * 6 + 7},
        {"-v1", 0x91E40001, -(1 * 4 + 2 * 5 + 3 * 6) + 7.0f},
        {"v1.w, its own w not read", 0x90FF0001, 100 * 4 + 100 * 5 + 100 * 6 + 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> tokens = {
            0xFFFE0200,
            0x0200001F, 0x80000000, 0x900F0000,  // dcl_position v0
            0x0200001F, 0x80000005, 0x900F0001,  // dcl_texcoord0 v1
            0x03000000 | kDph, 0x800F0000, c.src0, 0xA0E40000,  // dph r0, v1, c0
            0x02000001, 0xE00F0000, 0x80E40000,  // mov oT0, r0
            0x02000001, 0xC00F0000, 0x90E40000,  // mov oPos, v0
            0x0000FFFF};
        ASSERT_EQ(CompileTokens(tokens), 0u);
        VsMachine m;
        LoadDriverConstants(&m);
        const float v1[4] = {1, 2, 3, 100}, c0[4] = {4, 5, 6, 7};
        for (ULONG k = 0; k < ctx->decl_count; ++k)
            for (int l = 0; l < 4; ++l) m.inputs[k].v[l] = ctx->decls[k].reg == 1 ? v1[l] : 0.0f;
        for (int l = 0; l < 4; ++l) m.consts[0].v[l] = c0[l];
        ASSERT_TRUE(RunVsProgram(*program, &m)) << Listing();
        for (int l = 0; l < 4; ++l) EXPECT_EQ(m.outputs[kVsOutTexCoord0].v[l], c.want) << "lane " << l << "\n" << Listing();
    }
}

}  // namespace
}  // namespace nivra_test
