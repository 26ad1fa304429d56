// Whole programs: the golden listing, the optimiser passes, and random
// straight-line shaders checked against Direct3D 9 semantics.
#include <cmath>
#include <cstring>
#include <random>

#include "tests/layer/shader/vs_hw_fixture.h"
#include "tools/vs_reference/vs_interpreter.h"

namespace nivra_test {
namespace {

class VsHwFinishTest : public VsHwTest {};

// Four matrix rows and one move make five body instructions; the finishing stage adds five more,
// which gives the ten lines of the listing.
const char kGolden[] = "vs_1_1; dcl_position v0; m4x4 oPos, v0, c0; mov oD0, v1";

TEST_F(VsHwFinishTest, GoldenProgramPassesOff) {
    ASSERT_EQ(Compile(kGolden), 0u);
    // The matrix builds the position in the latch, and its last row writes o0 as well. RCP and
    // PROJ then divide by w, the MAD scales by d0 and offsets by d1 into o1, and the closing pair
    // copies the latch to o0.
    const char* expected =
        "  0  DOT latch.x, v0.xyzw, c0.xyzw\n"
        "  1  DOT latch.y, v0.xyzw, c1.xyzw\n"
        "  2  DOT latch.z, v0.xyzw, c2.xyzw\n"
        "  3  MATL o0+latch.xyzw, v0.xyzw, c3.xyzw, -.xyzw\n"
        "  4  MOV o2.xyzw, v1.xyzw\n"
        "  5  RCP r0.w, latch.wwww\n"
        "  6  PROJ r0.xyz, latch.xyz1, r0.wwww, latch.wwww\n"
        "  7  MAD o1.xyzw, r0.xyzw, d0.xyz1, d1.xyz0\n"
        "  8  MOV o0.xyzw, latch.xyzw   <- closing pair\n"
        "  9  MOV o0.xyzw, latch.xyzw\n";
    EXPECT_EQ(Listing(), expected);
    EXPECT_EQ(program->inst_count, 10u);
    // Nothing writes the latch after the matrix, so the position stays there and needs no
    // temporary.
    EXPECT_EQ(program->position_temp, -1);
    EXPECT_EQ(ctx->output_size, 20u);
    // Slots 0 to 7 are the body; the closing pair in 8 and 9 is not counted. The block's last
    // index below is inclusive, so it is 7 for the same eight instructions.
    EXPECT_EQ(program->body_length, 8u);
    EXPECT_EQ(program->last_input_read, 4u);
    EXPECT_EQ(program->block_count, 1u);
    EXPECT_EQ(program->blocks[0].last, 7u);
    EXPECT_TRUE(VsProgramDecodes(*program));
}

// r2 is the sole reader of r1, so the move to r1 becomes removable once the add is seen to feed
// nothing.
TEST_F(VsHwFinishTest, RemoveRedundantsKeepsOutputsAndWhatTheyRead) {
    // r1 and r2 feed nothing; the colour and the position stay.
    ASSERT_EQ(Compile("vs_1_1; mov r1, v2; add r2, r1, c4; m4x4 oPos, v0, c0; mov oD0, v1",
                      kVsPassRemoveRedundants), 0u);
    // Twelve instructions without the pass: the two dead ones, four for the matrix, one colour
    // move and five at the end. Ten remain.
    EXPECT_EQ(program->inst_count, 10u) << Listing();
    EXPECT_EQ(program->body_length, 8u);
    EXPECT_EQ(Listing().find("c4"), std::string::npos);
    EXPECT_NE(Listing().find("MOV o2.xyzw"), std::string::npos);
    EXPECT_EQ(program->pass_mask, kVsPassRemoveRedundants);
}

TEST_F(VsHwFinishTest, MoveFoldIntoItsConsumers) {
    ASSERT_EQ(Compile("vs_1_1; mov r0, v1.yxzw; add r1, r0.x, c2; mov oPos, v0; mov oD0, r1"), 0u);
    // The count has to be kept here, as the next compile overwrites the same program.
    ULONG before = program->inst_count;
    ASSERT_EQ(Compile("vs_1_1; mov r0, v1.yxzw; add r1, r0.x, c2; mov oPos, v0; mov oD0, r1",
                      kVsPassRemoveMoves), 0u);
    EXPECT_EQ(program->inst_count, before - 1) << Listing();
    EXPECT_EQ(VsSrcFile(program->inst[0].w[0]), kVsFileInput);
    // Folding composes the swizzles: r0 holds v1.yxzw, so r0.x is v1.y, and the add reads v1 with
    // y in all four lanes.
    EXPECT_EQ(program->inst[0].w[0] & kVsSrcSelMask, VsSelBroadcast(kVsSelY));
    // A consumer that already reads an input keeps the move of an input.
    ASSERT_EQ(Compile("vs_1_1; mov r0, v1; add r1, r0, v2; mov oPos, v0; mov oD0, r1", kVsPassRemoveMoves), 0u);
    EXPECT_EQ(VsOpcode(program->inst[0].w[3]), kVsOpMov);
    EXPECT_EQ(VsDstKind(program->inst[0].w[3]), kVsKindTemp);
}

TEST_F(VsHwFinishTest, ReorderStaysInsideBlocksAndKeepsDependences) {
    const char* text = "vs_2_0; defb b0, true; mul r0, v0, c0; add r1, r0, c1; mul r2, v1, c2; if b0; "
                       "mov r3, v2; add r3, r3, c3; mul r4, v3, c4; endif; add r0, r1, r2; add r0, r0, r3; "
                       "add oD0, r0, r4; mov oPos, v0";
    ASSERT_EQ(Compile(text), 0u);
    // A copy, because the second compile reuses the fixture's program.
    ScVsProgram off = *program;
    ASSERT_EQ(Compile(text, kVsPassReorder), 0u);
    // Guards against a pass that does nothing, which would satisfy the checks of equal results
    // below.
    EXPECT_NE(std::memcmp(off.inst, program->inst, sizeof(off.inst)), 0) << Listing();
    // The independent multiply moves ahead of the add that waits for r0.
    EXPECT_EQ(program->inst[1].w[0] & kVsSrcIndexMask, off.inst[2].w[0] & kVsSrcIndexMask);
    // The IF stays at its slot; both programs compute the same.
    EXPECT_EQ(program->inst[3].w[3], off.inst[3].w[3]);
    VsMachine a, b;
    // Multiples of a quarter, from -3 to 12.75, are exact in a float and differ in every lane, so
    // a mixed-up register or swizzle shows in the bitwise comparison.
    for (int i = 0; i < 16; ++i)
        for (int l = 0; l < 4; ++l) a.inputs[i].v[l] = b.inputs[i].v[l] = float(i * 4 + l) * 0.25f - 3.0f;
    for (int i = 0; i < 8; ++i)
        for (int l = 0; l < 4; ++l) a.consts[i].v[l] = b.consts[i].v[l] = float(l + 1) * 0.5f;
    // b0 is true in both machines, so the instructions inside the IF run and their order is tested
    // too.
    a.bools[0] = b.bools[0] = 1;
    ASSERT_TRUE(RunVsProgram(off, &a));
    ASSERT_TRUE(RunVsProgram(*program, &b));
    for (int o = 0; o < 16; ++o)
        if (o != 1) {
            EXPECT_EQ(std::memcmp(a.outputs[o].v, b.outputs[o].v, 16), 0) << o;
        }
}

TEST_F(VsHwFinishTest, PositionTemporaryIsFreeToTheEnd) {
    // r1 shares r0's register after packing and lives past the position
    // write; the position goes to a register of its own.
    ASSERT_EQ(Compile("vs_1_1; mov r0, v0; mov oD0, r0; mov oPos, v1; mov r1, v2; rcp r1.x, c3.y; mov oD1, r1"), 0u);
    // r0 and r1 share register 0, which leaves 1 for the position. The latch cannot keep it, since
    // the reciprocal of a constant passes through the latch after oPos is written.
    EXPECT_EQ(program->position_temp, 1) << Listing();
    VsMachine m;
    for (int i = 0; i < 3; ++i)
        for (int l = 0; l < 4; ++l) m.inputs[i].v[l] = float(10 * i + l);
    m.consts[3].v[1] = 4.0f;
    ASSERT_TRUE(RunVsProgram(*program, &m));
    for (int l = 0; l < 4; ++l) EXPECT_EQ(m.outputs[0].v[l], float(10 + l)) << l;
}

TEST_F(VsHwFinishTest, PositionWrittenInPartsAroundALatchWrite) {
    // The latch is not free between the two partial position writes.
    ASSERT_EQ(Compile("vs_1_1; mov oPos.xy, v0; rcp r0.x, c3.y; mov oPos.zw, v1; mov oD0, r0"), 0u);
    // Which register is chosen does not matter here, just that the position has one instead of the
    // latch.
    EXPECT_GE(program->position_temp, 0) << Listing();
    VsMachine m;
    for (int i = 0; i < 2; ++i)
        for (int l = 0; l < 4; ++l) m.inputs[i].v[l] = float(10 * i + l + 1);
    m.consts[3].v[1] = 4.0f;
    ASSERT_TRUE(RunVsProgram(*program, &m));
    // x and y come from v0, which holds 1 to 4, and z and w from v1, which holds 11 to 14.
    const float expected[4] = {1, 2, 13, 14};
    for (int l = 0; l < 4; ++l) EXPECT_EQ(m.outputs[0].v[l], expected[l]) << l;
}

TEST_F(VsHwFinishTest, TwoContextsCompileInterleaved) {
    // Each context keeps its own scratch state: encoding one between the
    // stages of the other changes neither.
    const std::vector<uint32_t> a = AssembleVs("vs_1_1; mov r0, v0; rcp r1.x, c3.y; mov oPos, r0; mov oD0, r1");
    const std::vector<uint32_t> b = AssembleVs("vs_1_1; mov a0.x, v1.x; mov r3, c[a0.x + 300]; m4x4 oPos, r3, c4");
    ASSERT_EQ(CompileTokens(a), 0u);
    // The result of compiling the first shader undisturbed, against which the interleaved compile
    // is compared byte for byte.
    ScVsProgram alone = *program;
    auto other = std::make_unique<ScVsContext>();
    auto other_program = std::make_unique<ScVsProgram>();
    ScVsCompileRequest ra{1, ULONG(a.size() * 4), a.data(), &device};
    ScVsCompileRequest rb{2, ULONG(b.size() * 4), b.data(), &device};
    // Cleared so that words left by the undisturbed compile cannot make the final comparison
    // succeed.
    std::memset(program.get(), 0, sizeof(ScVsProgram));
    ASSERT_EQ(ScVsParseTokens1x(ctx.get(), &ra), 0u);
    ASSERT_EQ(ScVsBindRelativeBases1x(ctx.get(), &ra), 0u);
    // The program is attached after parsing and binding and before encoding, which is the stage
    // that starts writing instructions.
    ctx->program = program.get();
    ASSERT_EQ(ScVsParseTokens1x(other.get(), &rb), 0u);
    ASSERT_EQ(ScVsBindRelativeBases1x(other.get(), &rb), 0u);
    other->program = other_program.get();
    // The second context encodes and finishes first although it was parsed last, so state shared
    // between the two would be overwritten while the first still needs it.
    ASSERT_EQ(ScVsEncode1x(other.get(), &rb), 0u);
    ASSERT_EQ(ScVsEncode1x(ctx.get(), &ra), 0u);
    ASSERT_EQ(ScVsFinishProgram(other.get(), &rb), 0u);
    ASSERT_EQ(ScVsFinishProgram(ctx.get(), &ra), 0u);
    EXPECT_EQ(std::memcmp(&alone, program.get(), sizeof(ScVsProgram)), 0);
    // The second shader's reference is compiled last, since this overwrites the program that was
    // just compared.
    ASSERT_EQ(CompileTokens(b), 0u);
    EXPECT_EQ(std::memcmp(other_program.get(), program.get(), sizeof(ScVsProgram)), 0);
}

TEST_F(VsHwFinishTest, MissingGraphLeavesTheProgram) {
    device.graph = nullptr;
    ASSERT_EQ(Compile("vs_1_1; mov r1, v2; m4x4 oPos, v0, c0", 7), 0u);
    // The dead move to r1 is still there: one move, four matrix rows and five finishing
    // instructions. The requested passes are skipped without failing the compile.
    EXPECT_EQ(program->inst_count, 1u + 4u + 5u);
}

// ---- random straight-line shaders ----

struct RandomShader {
    std::string text;
};

// The registers declared here must match the digits that the source generator picks from, and the
// reference run finds and removes this exact string.
const char kDecls[] = "; dcl_position v0; dcl_normal v3; dcl_texcoord0 v7";

// Scalar operations need one replicated component, such as .y; other sources get four independent
// letters, such as .xxwz.
std::string Swz(std::mt19937& rng, bool replicate) {
    static const char kC[] = "xyzw";
    std::string s = ".";
    if (replicate) return s + kC[rng() % 4];
    for (int i = 0; i < 4; ++i) s += kC[rng() % 4];
    return s;
}

// Builds a shader that is valid by construction: no temporary is read before it is written, and
// oPos, oD0 and oT0.xy are written at the end. Each choice draws from the one generator, so an
// added draw changes every later shader.
std::string RandomText(std::mt19937& rng, bool v20) {
    std::string s = v20 ? "vs_2_0" : "vs_1_1";
    s += kDecls;
    // Temporaries are taken in order, so r0 up to temps_written - 1 have been written. Sources may
    // name those below readable.
    int temps_written = 0, readable = 0;
    auto src = [&](bool replicate) {
        std::string r;
        // Of ten values, three ask for a temporary, three for an input and four for a constant.
        // With no temporary readable, the first three fall through to an input. Constants reach
        // c39, past the bank change at c32.
        int k = static_cast<int>(rng() % 10);
        if (k < 3 && readable > 0) r = "r" + std::to_string(rng() % readable);
        else if (k < 6) r = std::string("v") + "037"[rng() % 3];
        else r = "c" + std::to_string(rng() % 40);
        if (rng() % 4 == 0) r = "-" + r;
        return r + Swz(rng, replicate);
    };
    // A temporary is first written whole; partial writes go to written ones.
    auto dst = [&](int* reg, bool partial = false) {
        if (partial && temps_written == 0) {
            s += "; mov r0, v0";
            temps_written = readable = 1;
        }
        // The first whole write must take a new register, which also keeps the modulus on the next
        // line from being zero; a partial write had r0 created above.
        bool fresh = !partial && temps_written < 8 && (temps_written == 0 || rng() % 3 == 0);
        int r = fresh ? temps_written++ : int(rng() % temps_written);
        *reg = r;
        return "r" + std::to_string(r);
    };
    static const char* kBinary[] = {"add", "sub", "mul", "dp3", "dp4", "min", "max", "slt", "sge", "dst"};
    static const char* kUnary[] = {"mov", "frc", "lit"};
    static const char* kScalar[] = {"rcp", "rsq", "exp", "log", "expp", "logp"};
    int n = 4 + static_cast<int>(rng() % 24);
    for (int i = 0; i < n; ++i) {
        int reg;
        int kind = static_cast<int>(rng() % 12);
        // Taken before dst can add a register. With r0 and r1 written and r2 chosen as the new
        // destination, sources still name r0 or r1 only.
        readable = temps_written;
        // Kinds 8 and 9 write x alone, and kind 11 in vs_2_0 writes xyz, so these need a
        // destination whose other lanes already hold values.
        std::string d = dst(&reg, (kind >= 8 && kind < 10) || (kind == 11 && v20));
        if (kind < 5) s += std::string("; ") + kBinary[rng() % 10] + " " + d + ", " + src(false) + ", " + src(false);
        else if (kind < 6) s += "; mad " + d + ", " + src(false) + ", " + src(false) + ", " + src(false);
        else if (kind < 8) s += std::string("; ") + kUnary[rng() % 3] + " " + d + ", " + src(false);
        else if (kind < 10) s += std::string("; ") + kScalar[rng() % 6] + " " + d + ".x, " + src(true);
        else if (kind < 11) s += "; m4x4 " + d + ", " + src(false) + ", c" + std::to_string(rng() % 30);
        else if (v20) s += std::string("; ") + (rng() % 2 ? "abs " : "crs ") + d + ".xyz, " + src(false) + ", " + src(false);
        else s += "; frc " + d + ", " + src(false) + "; add " + d + ", -" + d + ", " + src(false);
        if (v20 && rng() % 8 == 0) s += "; mova a0.x, " + src(true) + "; mov r" + std::to_string(reg) + ", c[a0.x + 2]";
        if (!v20 && rng() % 8 == 0) s += "; mov a0.x, " + src(true) + "; mov r" + std::to_string(reg) + ", c[a0.x + 2]";
    }
    // The loop ran at least four times and each round writes a temporary, so temps_written is not
    // zero here.
    s += "; mov oD0, r" + std::to_string(rng() % temps_written);
    s += "; mov oT0.xy, r" + std::to_string(rng() % temps_written);
    s += "; mov oPos, r" + std::to_string(rng() % temps_written);
    if (rng() % 2) s += "; rcp r0.x, c3.y; mov oD1, r0";  // a latch write after the position
    return s;
}

// The tolerance is relative above magnitude 1 and absolute below: 200 and 200.01 match within
// 0.02. NaN matches NaN. Infinities are compared first, because an infinite tolerance would accept
// any finite partner.
bool Close(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) == std::isnan(b);
    if (std::isinf(a) || std::isinf(b)) return a == b;
    return std::fabs(a - b) <= 1e-4f * std::fmax(1.0f, std::fmax(std::fabs(a), std::fabs(b)));
}

// Maps a hardware output number to the reference's field; for example 2 is the first colour and 8
// the first of out. Output 1 has no counterpart and must not be passed, as it would index out with
// -7.
const float* RefOutput(const vsref::State& s, int o) {
    if (o == 0) return s.pos.v;
    if (o >= 2 && o <= 5) return s.color[o - 2].v;
    if (o == 6) return s.fog.v;
    if (o == 7) return s.pts.v;
    return s.out[o - 8].v;
}

TEST_F(VsHwFinishTest, RandomShadersMatchTheReference) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(1234);
    auto ref = std::make_unique<vsref::State>();
    int compiled = 0;
    for (int iter = 0; iter < 300; ++iter) {
        bool v20 = iter % 2 == 1;
        std::string text = RandomText(rng, v20);
        std::vector<uint32_t> tokens = AssembleVs(text);
        ASSERT_FALSE(tokens.empty()) << text;
        // The reference reads registers; the declarations only give the
        // compiled program its input slots.
        std::string plain = text;
        plain.erase(plain.find(kDecls), std::strlen(kDecls));
        std::vector<uint32_t> ref_tokens = AssembleVs(plain);
        VsMachine hw_in;
        LoadDriverConstants(&hw_in);
        vsref::Reset(ref.get());
        for (int i = 0; i < 16; ++i)
            for (int l = 0; l < 4; ++l) ref->in[i].v[l] = hw_in.inputs[i].v[l] = std::ldexp(float(int(rng() % 64) - 32), -3);
        for (int i = 0; i < 256; ++i)
            for (int l = 0; l < 4; ++l) ref->c[i].v[l] = hw_in.consts[i].v[l] = std::ldexp(float(int(rng() % 64) - 32), -3);
        ASSERT_TRUE(vsref::Run(ref_tokens.data(), ref_tokens.size(), ref.get())) << plain;
        // The one reference result serves both compiles, so the passes must preserve what the
        // plain encoding computes.
        for (ULONG mask : {0u, 7u}) {
            ASSERT_EQ(CompileTokens(tokens, mask), 0u) << text;
            ASSERT_TRUE(VsProgramDecodes(*program)) << Listing();
            VsMachine hw = hw_in;
            // The compiled program reads inputs by declaration slot, not by register: if
            // decls[2].reg is 7, slot 2 receives the value of v7. Reading from hw_in keeps slots
            // already filled from affecting later ones.
            for (ULONG k = 0; k < ctx->decl_count; ++k) hw.inputs[k] = hw_in.inputs[ctx->decls[k].reg];
            ASSERT_TRUE(RunVsProgram(*program, &hw)) << text;
            // The masks follow from the fixed ending of each shader: oPos and oD0 whole, oT0 in x
            // and y.
            EXPECT_EQ(hw.written[0], 0xFu);
            EXPECT_EQ(hw.written[2], 0xFu);
            EXPECT_EQ(hw.written[8], 0x3u);
            for (int o = 0; o < 16; ++o) {
                if (o == 1) continue;  // the projected position
                const float* want = RefOutput(*ref, o);
                for (int l = 0; l < 4; ++l)
                    if ((hw.written[o] >> l) & 1) {
                        ASSERT_TRUE(Close(hw.outputs[o].v[l], want[l]))
                            << "output " << o << " lane " << l << ": " << hw.outputs[o].v[l] << " vs " << want[l]
                            << " mask " << mask << "\n" << text << "\n" << Listing();
                    }
            }
            ++compiled;
        }
    }
    // 300 shaders, each compiled with both masks.
    EXPECT_EQ(compiled, 600);
}

}  // namespace
}  // namespace nivra_test
