// ARB programs on an attached context (chip code 7): program strings given
// through the entries the runtime hands out compile into layer shaders
// under 3 name + 3, become the layer's current shaders at draw time with
// the constants they read, run on the reference interpreter to the values
// the ARB rules give, and give way to the fixed-function shaders (with all
// their constants) when disabled. Bad programs and refused creates report
// the GL error and leave the context able to draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "OpenGLCore/backend/gl_ff_shaders.h"
#include "OpenGLCore/backend/gl_prog_arb.h"
#include "OpenGLCore/backend/gl_prog_bind.h"
#include "OpenGLCore/backend/gl_prog_fsati.h"
#include "OpenGLCore/backend/gl_prog_vsext.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/program/pc_state.h"
#include "OpenGLCore/program/prog_state.h"
#include "layer/core/layer_context.h"
#include "layer/core/subobjects.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/shader/pixel/sc_work_area.h"
#include "tests/OpenGLCore/backend/gl_hw_attached_fixture.h"
#include "tools/vs_reference/vs_interpreter.h"

namespace nivra_test {
namespace {

// Positions in the OpenGL 1.1 dispatch table the runtime keeps.
constexpr uint32_t kSlotLightfv = 160, kSlotDisable = 214, kSlotEnable = 215, kSlotGetIntegerv = 263,
                   kSlotLoadMatrixf = 291, kSlotMatrixMode = 293;

using GenFn = void(GL32_APIENTRY*)(int32_t, uint32_t*);
using BindFn = void(GL32_APIENTRY*)(uint32_t, uint32_t);
using StringFn = void(GL32_APIENTRY*)(uint32_t, uint32_t, int32_t, const void*);
using GetStringFn = void(GL32_APIENTRY*)(uint32_t, uint32_t, void*);
using ParamFn = void(GL32_APIENTRY*)(uint32_t, uint32_t, float, float, float, float);
using IvFn = void(GL32_APIENTRY*)(uint32_t, uint32_t, int32_t*);
using CapFn = void(GL32_APIENTRY*)(uint32_t);
using LightFn = void(GL32_APIENTRY*)(uint32_t, uint32_t, const float*);
using GetIntFn = void(GL32_APIENTRY*)(uint32_t, int32_t*);
using MatrixFn = void(GL32_APIENTRY*)(const float*);

// Nothing checks that F fits the slot, so the caller must pair them correctly. Enable, disable and
// matrix mode share CapFn because each takes a single enumerant.
template <class F>
F Table(uint32_t slot) {
    return reinterpret_cast<F>(const_cast<void*>(gl32::TableEntry(slot)));
}

// Drives programs through the GL entries and then looks at the layer underneath: its shader
// tables, constant registers and current handles. GL calls only record state for these tests; the
// registers are compared after Draw() has brought the layer up to date.
class GlProgTest : public GlHwAttachedTest {
protected:
    template <class F>
    F Proc(const char* name) {
        auto f = reinterpret_cast<F>(runtime->GetProcAddress(name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    // Binds `name` on `target` and gives it `text`; the GL error after it.
    uint32_t Load(uint32_t target, uint32_t name, const std::string& text) {
        // The string goes to whichever program is bound on the target, so the bind must come
        // first.
        Proc<BindFn>("glBindProgramARB")(target, name);
        Proc<StringFn>("glProgramStringARB")(target, GL_PROGRAM_FORMAT_ASCII_ARB, int32_t(text.size()), text.data());
        // Reading the error also clears it. A test can therefore call glGetError once more to
        // prove that a load raised a single error.
        const uint32_t e = gl32::glGetError();
        return e;
    }
    // Environment parameters belong to the target and are shared by its programs, so they may be
    // set before or after a load.
    void Env(uint32_t target, uint32_t i, float x, float y, float z, float w) {
        Proc<ParamFn>("glProgramEnvParameter4fARB")(target, i, x, y, z, w);
    }
    // Local parameters belong to the program bound on the target at the time of the call, so load
    // or bind that program first.
    void Local(uint32_t target, uint32_t i, float x, float y, float z, float w) {
        Proc<ParamFn>("glProgramLocalParameter4fARB")(target, i, x, y, z, w);
    }
    int32_t ProgramIv(uint32_t target, uint32_t pname) {
        // A start value that no test expects, so a query that writes nothing cannot pass for an
        // answer of 0 or 1.
        int32_t v = -7;
        Proc<IvFn>("glGetProgramivARB")(target, pname, &v);
        return v;
    }
    ScShaderTables* Tables() { return ScTablesIfAny(state->device->current_3d); }
    // Points at the live four floats of a register, not at a copy. Comparing old with new values
    // across a draw needs a copy taken beforehand. The tables must exist, which the tests ensure
    // by drawing first.
    const float* Vc(int32_t reg) { return Tables()->constants.floats[reg]; }
    // Pixel constants and the current pixel shader are kept in the device's work area, apart from
    // the vertex tables that Vc() reads.
    const float* Pc(int32_t reg) { return ScWorkAreaOf(state->device)->ps.appConstants[reg]; }
    int32_t CurrentPs() { return ScWorkAreaOf(state->device)->ps.currentHandle; }
    // Takes the index of the target, 0 for vertex and 1 for fragment programs, not the GL
    // enumerant that Load() takes.
    GlHwArbProgram* Record(uint32_t target) { return __glHwArbProgramOf(ctx, Prog(ctx).arb.current[target]); }
    // Runs the shader and constant part of a draw without drawing primitives. The tests expect 1
    // even when a bad program is bound, because the fixed-function shaders step in.
    int Draw() { return __glHwMakeShadersCurrent(ctx, state); }
};

void ExpectVec(const float* got, float x, float y, float z, float w) {
    EXPECT_FLOAT_EQ(got[0], x);
    EXPECT_FLOAT_EQ(got[1], y);
    EXPECT_FLOAT_EQ(got[2], z);
    EXPECT_FLOAT_EQ(got[3], w);
}

// Reads one constant from each of four sources: an environment parameter, a local parameter, a
// tracked matrix and a light. Each arrives by its own path, and the colour mixes three of them so
// that a misplaced register changes the result.
const std::string kVertexText =
    "!!ARBvp1.0\n"
    "PARAM e = program.env[3];\n"
    "PARAM l = program.local[2];\n"
    "PARAM mvp[4] = { state.matrix.mvp };\n"
    "PARAM amb = state.light[0].ambient;\n"
    "TEMP t;\n"
    "DP4 result.position.x, mvp[0], vertex.position;\n"
    "DP4 result.position.y, mvp[1], vertex.position;\n"
    "DP4 result.position.z, mvp[2], vertex.position;\n"
    "DP4 result.position.w, mvp[3], vertex.position;\n"
    "MUL t, e, l;\n"
    "ADD result.color, t, amb;\n"
    "END\n";

// The input register a vs_2_0 stream declares for the position.
int PositionInput(const uint32_t* tokens, size_t count) {
    // Starts after the version token. A match is opcode 31 (dcl), then a usage token with usage 0
    // (position), then a destination whose type bits 28 to 30 are 1 (input). The low eleven bits
    // of that destination are the register number, and -1 means no declaration was found.
    for (size_t i = 1; i + 2 < count; ++i)
        if ((tokens[i] & 0xFFFF) == 31 && (tokens[i + 1] & 0x1F) == 0 && ((tokens[i + 2] >> 28) & 7) == 1)
            return int(tokens[i + 2] & 0x7FF);
    return -1;
}

// Checks the path in two stages: first that each constant sits in the register the binding map
// names, then that the compiled stream computes the expected position and colour from those
// registers.
TEST_F(GlProgTest, VertexProgramRunsWithTheConstantsItReads) {
    ASSERT_EQ(Load(GL_VERTEX_PROGRAM_ARB, 1, kVertexText), 0u);
    EXPECT_EQ(ProgramIv(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB), 1);
    Env(GL_VERTEX_PROGRAM_ARB, 3, 0.5f, 2.0f, -1.0f, 1.0f);
    Local(GL_VERTEX_PROGRAM_ARB, 2, 0.25f, 0.5f, 2.0f, 0.5f);
    const float ambient[4] = {0.125f, 0.25f, 0.375f, 0.5f};
    Table<LightFn>(kSlotLightfv)(GL_LIGHT0, GL_AMBIENT, ambient);
    // Modelview: scale 2 in x, translate (1, -1, 0.5); projection identity.
    const float mv[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, -1, 0.5f, 1};
    // The load goes to the matrix selected by the mode, so the mode is set first. The array is
    // column-major, hence the translation in its last four values.
    Table<CapFn>(kSlotMatrixMode)(GL_MODELVIEW);
    Table<MatrixFn>(kSlotLoadMatrixf)(mv);
    Table<CapFn>(kSlotEnable)(GL_VERTEX_PROGRAM_ARB);
    ASSERT_EQ(Draw(), 1);

    GlHwArbProgram* r = Record(0);
    ASSERT_NE(r, nullptr);
    // Handles come from the program name: 3 x 1 + 3 = 6. The same number indexes the layer's
    // shader records further down.
    EXPECT_EQ(r->handle, 6);
    ScShaderTables* t = Tables();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->current_vs, 6u);
    // The constants at the registers of the binding map.
    ASSERT_GE(r->map[kGlHwMapEnv + 3], 0);
    // The map is indexed by binding and holds a register number, or -1 for a binding the program
    // does not read. Environment entry 4 is checked for that, next to entry 3, which is read.
    ASSERT_GE(r->map[kGlHwMapLocal + 2], 0);
    ASSERT_GE(r->map[kGlHwMapLight + 0], 0);
    EXPECT_EQ(r->map[kGlHwMapEnv + 4], -1);
    ExpectVec(Vc(r->map[kGlHwMapEnv + 3]), 0.5f, 2.0f, -1.0f, 1.0f);
    ExpectVec(Vc(r->map[kGlHwMapLocal + 2]), 0.25f, 0.5f, 2.0f, 0.5f);
    ExpectVec(Vc(r->map[kGlHwMapLight + 0]), 0.125f, 0.25f, 0.375f, 0.5f);
    // The registers hold rows, since the text takes a DP4 with each of them, while GL stores
    // columns. Row 0 is therefore the x scale with the x translation: (2, 0, 0, 1).
    ExpectVec(Vc(r->map[kGlHwMapMvp + 0]), 2, 0, 0, 1);  // row 0 of P M
    ExpectVec(Vc(r->map[kGlHwMapMvp + 1]), 0, 1, 0, -1);

    // The layer's stream on the reference interpreter with the layer's constants.
    const VertexShaderRecord& vs = t->vs_records[6];
    ASSERT_NE(vs.tokens, nullptr);
    const auto* tokens = static_cast<const uint32_t*>(vs.tokens);
    // The record gives the size in bytes, while the interpreter and the search for the declaration
    // count 32-bit tokens.
    const size_t count = vs.token_size / 4;
    auto st = std::make_unique<vsref::State>();
    vsref::Reset(st.get());
    for (int i = 0; i < 256; ++i) std::memcpy(st->c[i].v, Vc(i), 16);
    // The register is looked up in the stream's own declaration, so the test does not depend on
    // how the compiler numbers its inputs.
    const int in = PositionInput(tokens, count);
    ASSERT_GE(in, 0);
    const float v[4] = {1.0f, 2.0f, 3.0f, 1.0f};
    std::memcpy(st->in[in].v, v, 16);
    ASSERT_TRUE(vsref::Run(tokens, count, st.get()));
    // position = M v, then the window fold the chip takes: half a pixel of
    // the viewport left and down the window's top-down rows, depth (z + w) / 2;
    // colour = env * local + light ambient.
    const int32_t* vp = ctx->state.viewport;
    // Both viewport sizes are divisors in the expected position.
    ASSERT_GT(vp[2], 0);
    ASSERT_GT(vp[3], 0);
    // For the vertex (1, 2, 3, 1), x is 3 and y is 1 before the half-pixel shifts, and z is 3.5,
    // which folds to (3.5 + 1) / 2 = 2.25.
    ExpectVec(st->pos.v, 2 * 1 + 1 - 1.0f / vp[2], 2 - 1 + 1.0f / vp[3], (3 + 0.5f + 1) / 2, 1);
    // The colour comes straight from the interpreter without clamping: blue is -1 x 2 + 0.375 =
    // -1.625.
    ExpectVec(st->color[0].v, 0.5f * 0.25f + 0.125f, 2.0f * 0.5f + 0.25f, -1.0f * 2.0f + 0.375f, 0.5f + 0.5f);
}

TEST_F(GlProgTest, ChangedParametersReachTheirRegistersAtTheNextDraw) {
    ASSERT_EQ(Load(GL_VERTEX_PROGRAM_ARB, 1, kVertexText), 0u);
    Table<CapFn>(kSlotEnable)(GL_VERTEX_PROGRAM_ARB);
    ASSERT_EQ(Draw(), 1);
    GlHwArbProgram* r = Record(0);
    ASSERT_NE(r, nullptr);
    // Copies the 256 registers of the first draw, so that the next comparison catches a stray
    // write anywhere in the file and not just at the changed binding.
    std::vector<float> before(Vc(0), Vc(0) + 4 * 256);
    // An env parameter the program does not read changes no register.
    Env(GL_VERTEX_PROGRAM_ARB, 5, 9, 9, 9, 9);
    ASSERT_EQ(Draw(), 1);
    EXPECT_EQ(std::memcmp(before.data(), Vc(0), before.size() * 4), 0);
    // One it reads does, and so does a light it reads.
    Env(GL_VERTEX_PROGRAM_ARB, 3, 7, 6, 5, 4);
    // The environment parameter and the light are changed before a single draw, so one pass has to
    // pick up both kinds of change.
    const float ambient[4] = {1, 0.5f, 0.25f, 1};
    Table<LightFn>(kSlotLightfv)(GL_LIGHT0, GL_AMBIENT, ambient);
    ASSERT_EQ(Draw(), 1);
    ExpectVec(Vc(r->map[kGlHwMapEnv + 3]), 7, 6, 5, 4);
    ExpectVec(Vc(r->map[kGlHwMapLight + 0]), 1, 0.5f, 0.25f, 1);
    // The program's local parameter follows glProgramLocalParameter.
    Local(GL_VERTEX_PROGRAM_ARB, 2, -1, -2, -3, -4);
    // The local parameter is changed on its own, with no other change that could cause its
    // register to be written.
    ASSERT_EQ(Draw(), 1);
    ExpectVec(Vc(r->map[kGlHwMapLocal + 2]), -1, -2, -3, -4);
}

TEST_F(GlProgTest, ParameterRangesReachConsecutiveRegisters) {
    // The array is indexed through an address register, so the compiler cannot tell which elements
    // are read and has to keep all 96 in constant registers.
    const std::string text = "!!ARBvp1.0\nPARAM e[96] = { program.env[0..95] };\nADDRESS a;\n"
                             "ARL a.x, vertex.position.x;\nMOV result.position, e[a.x];\nEND\n";
    ASSERT_EQ(Load(GL_VERTEX_PROGRAM_ARB, 1, text), 0u);
    // The x component carries the index, so a value that lands in the wrong register shows which
    // parameter it came from.
    for (uint32_t i = 0; i < 96; ++i) Env(GL_VERTEX_PROGRAM_ARB, i, float(i), 1, 2, 3);
    Table<CapFn>(kSlotEnable)(GL_VERTEX_PROGRAM_ARB);
    ASSERT_EQ(Draw(), 1);
    GlHwArbProgram* r = Record(0);
    ASSERT_NE(r, nullptr);
    for (uint32_t i = 0; i < 96; ++i) {
        ASSERT_GE(r->map[kGlHwMapEnv + i], 0) << i;
        EXPECT_EQ(Vc(r->map[kGlHwMapEnv + i])[0], float(i)) << i;
    }
    // A changed run across a 32-parameter block and single ones around it.
    for (uint32_t i : {5u, 30u, 31u, 32u, 33u, 95u}) Env(GL_VERTEX_PROGRAM_ARB, i, -float(i), 1, 2, 3);
    // The changed run 30 to 33 crosses the boundary at 32, while 5 and 95 stand alone. The loop
    // below also checks the unchanged neighbours, so a run copied too far or cut short fails.
    ASSERT_EQ(Draw(), 1);
    for (uint32_t i = 0; i < 96; ++i) {
        const bool changed = i == 5 || (i >= 30 && i <= 33) || i == 95;
        EXPECT_EQ(Vc(r->map[kGlHwMapEnv + i])[0], changed ? -float(i) : float(i)) << i;
    }
}

TEST_F(GlProgTest, ProgramMatrixRowsPlainAndTransposed) {
    const std::string text =
        "!!ARBvp1.0\n"
        "PARAM m[4] = { state.matrix.program[0] };\n"
        "PARAM t[4] = { state.matrix.program[0].transpose };\n"
        "DP4 result.position.x, t[1], vertex.position;\n"
        "DP4 result.position.y, m[2], vertex.position;\n"
        "MOV result.position.zw, vertex.position;\n"
        "END\n";
    // Name 4 gives handle 3 x 4 + 3 = 15.
    ASSERT_EQ(Load(GL_VERTEX_PROGRAM_ARB, 4, text), 0u);
    float m[16];
    for (int i = 0; i < 16; ++i) m[i] = float(i + 1);  // column-major: column c holds 4c+1 .. 4c+4
    Table<CapFn>(kSlotMatrixMode)(GL_MATRIX0_ARB);
    Table<MatrixFn>(kSlotLoadMatrixf)(m);
    // Checks that the program matrix was accepted as a matrix mode; had it been refused, the load
    // would have gone to another matrix.
    ASSERT_EQ(gl32::glGetError(), 0u);
    Table<CapFn>(kSlotEnable)(GL_VERTEX_PROGRAM_ARB);
    ASSERT_EQ(Draw(), 1);
    GlHwArbProgram* r = Record(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->handle, 15);
    // Each program matrix has sixteen map entries, four for each form. The transposed rows start
    // eight after the plain ones.
    const uint32_t plain = kGlHwMapProgram, transposed = kGlHwMapProgram + 8;
    ASSERT_GE(r->map[plain + 2], 0);
    ASSERT_GE(r->map[transposed + 1], 0);
    // Row 2 takes every fourth value from m[2] on, that is m[2], m[6], m[10] and m[14]. Row 1 of
    // the transpose is the run m[4] to m[7].
    ExpectVec(Vc(r->map[plain + 2]), 3, 7, 11, 15);       // row 2 of M
    ExpectVec(Vc(r->map[transposed + 1]), 5, 6, 7, 8);    // row 1 of M^T: column 1 of M
    // Each matrix has four usage bits, one for each form: bit 0 says that plain rows are read, bit
    // 2 that transposed ones are.
    EXPECT_EQ(r->usage.program_matrix[0], 0x1u | 0x4u);
}

TEST_F(GlProgTest, FragmentProgramBecomesCurrentWithItsConstants) {
    const std::string text =
        "!!ARBfp1.0\n"
        "PARAM c = program.env[1];\n"
        "PARAM f = state.fog.color;\n"
        "PARAM d = state.depth.range;\n"
        "ADD result.color, c, f;\n"
        "MUL result.color.w, d.z, c.w;\n"
        "END\n";
    ASSERT_EQ(Load(GL_FRAGMENT_PROGRAM_ARB, 2, text), 0u);
    Env(GL_FRAGMENT_PROGRAM_ARB, 1, 0.25f, 0.5f, 0.75f, 1.0f);
    Table<CapFn>(kSlotEnable)(GL_FRAGMENT_PROGRAM_ARB);
    ASSERT_EQ(Draw(), 1);
    GlHwArbProgram* r = Record(1);
    ASSERT_NE(r, nullptr);
    // Fragment programs use the same formula as vertex programs, 3 x 2 + 3 = 9. Their shaders are
    // looked up in the pixel state, not in the vertex records.
    EXPECT_EQ(r->handle, 9);
    EXPECT_EQ(CurrentPs(), 9);
    ASSERT_GE(r->map[kGlHwMapEnv + 1], 0);
    ASSERT_GE(r->map[kGlHwMapFog], 0);
    ASSERT_GE(r->map[kGlHwMapDepth], 0);
    ExpectVec(Pc(r->map[kGlHwMapEnv + 1]), 0.25f, 0.5f, 0.75f, 1.0f);
    ExpectVec(Pc(r->map[kGlHwMapFog]), 0, 0, 0, 0);  // GL's initial fog colour
    ExpectVec(Pc(r->map[kGlHwMapDepth]), 0, 1, 1, 1);  // (near, far, far - near, 1)
    // The vertex stage stays with the fixed-function program.
    ASSERT_NE(state->ff, nullptr);
    EXPECT_EQ(Tables()->current_vs, ULONG(state->ff->vs.current_layer_handle));
    // Disabled: the fixed-function pixel shader again.
    Table<CapFn>(kSlotDisable)(GL_FRAGMENT_PROGRAM_ARB);
    // Disabling takes effect at the next draw, so the pixel shader is checked after this call.
    ASSERT_EQ(Draw(), 1);
    EXPECT_EQ(CurrentPs(), state->ff->ps.current_handle);
}

// Both kinds of vertex shader share the layer's float registers, so a program overwrites what the
// fixed-function shader left there. Going back has to upload the full set again, not just what
// changed since.
TEST_F(GlProgTest, FixedFunctionGetsAllItsConstantsBackAfterAProgram) {
    Table<CapFn>(kSlotEnable)(GL_LIGHTING);
    Table<CapFn>(kSlotEnable)(GL_LIGHT0);
    // Uploads the fixed-function constants once, so that the later return cannot pass merely
    // because it is their first upload.
    ASSERT_EQ(Draw(), 1);
    ASSERT_EQ(Load(GL_VERTEX_PROGRAM_ARB, 1, kVertexText), 0u);
    Table<CapFn>(kSlotEnable)(GL_VERTEX_PROGRAM_ARB);
    Env(GL_VERTEX_PROGRAM_ARB, 3, 3, 3, 3, 3);
    ASSERT_EQ(Draw(), 1);
    // A light changed while the program drives the vertex stage.
    const float diffuse[4] = {0.5f, 0.25f, 0.125f, 1};
    Table<LightFn>(kSlotLightfv)(GL_LIGHT0, GL_DIFFUSE, diffuse);
    // This draw takes notice of the light change while the program is current. If the change were
    // marked as handled here without reaching the fixed-function constants, the last draw would
    // show the old light.
    ASSERT_EQ(Draw(), 1);
    EXPECT_EQ(Tables()->current_vs, 6u);
    Table<CapFn>(kSlotDisable)(GL_VERTEX_PROGRAM_ARB);
    ASSERT_EQ(Draw(), 1);
    GlFfState* ff = state->ff;
    EXPECT_EQ(Tables()->current_vs, ULONG(ff->vs.current_layer_handle));
    // Every fixed-function register holds the generator's value, the
    // changed light's among them.
    for (uint32_t reg = 0; reg < kGlFfVsConstCount; ++reg)
        EXPECT_EQ(std::memcmp(Vc(int32_t(reg)), ff->vs.ks.c[reg], 16), 0) << "c" << reg;
    // The loop above compares the layer with the generator, which would also agree if both held
    // the old light. This search proves that the new value is present; 12 bytes cover red, green
    // and blue.
    bool found = false;
    for (uint32_t reg = 0; reg < kGlFfVsConstCount; ++reg)
        found |= std::memcmp(ff->vs.ks.c[reg], diffuse, 12) == 0;
    EXPECT_TRUE(found);
}

// A handle is 3 x name + 2 + kind, so kinds 1 to 3 interleave without colliding: name 5 gives 18,
// 19 and 20. Kind 4 does not exist and gives 0, the value for no handle.
TEST_F(GlProgTest, HandlesAndNoRecompileForAnUnchangedText) {
    EXPECT_EQ(__glHwProgramHandle(1, 0), 3);
    EXPECT_EQ(__glHwProgramHandle(1, 5), 18);
    EXPECT_EQ(__glHwProgramHandle(2, 5), 19);
    EXPECT_EQ(__glHwProgramHandle(3, 5), 20);
    EXPECT_EQ(__glHwProgramHandle(4, 5), 0);
    EXPECT_EQ(__glHwProgramHandle(1, 0xFFFFFFFFu), 0);  // past the layer's table: no handle
    ASSERT_EQ(Load(GL_VERTEX_PROGRAM_ARB, 5, kVertexText), 0u);
    GlHwArbProgram* r = Record(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->handle, 18);
    // Plants a mark in an entry this program does not use. Rebinding must leave it alone, which
    // shows that the compile was not repeated.
    r->map[kGlHwMapEntries - 1] = 1234;  // a compile would clear it
    Proc<BindFn>("glBindProgramARB")(GL_VERTEX_PROGRAM_ARB, 0);
    Proc<BindFn>("glBindProgramARB")(GL_VERTEX_PROGRAM_ARB, 5);
    EXPECT_EQ(Record(0), r);
    EXPECT_EQ(r->map[kGlHwMapEntries - 1], 1234);
    // A new string compiles again.
    ASSERT_EQ(Load(GL_VERTEX_PROGRAM_ARB, 5, kVertexText), 0u);
    // Giving the string again compiles even though the text is the same, and the compile resets
    // the map to -1. The record itself is reused, so `r` still points at it.
    EXPECT_EQ(r->map[kGlHwMapEntries - 1], -1);
}

// Starts from a program that works and is current, so the test shows that a failed replacement
// does not leave the old shader in use.
TEST_F(GlProgTest, BadProgramReportsTheErrorAndTheContextDrawsOn) {
    ASSERT_EQ(Load(GL_VERTEX_PROGRAM_ARB, 1, kVertexText), 0u);
    Table<CapFn>(kSlotEnable)(GL_VERTEX_PROGRAM_ARB);
    ASSERT_EQ(Draw(), 1);
    // The syntax is sound but the operand is an undefined name, so there is a definite place for
    // the error position to point at.
    const std::string bad = "!!ARBvp1.0\nMOV result.position, nonsense;\nEND\n";
    EXPECT_EQ(Load(GL_VERTEX_PROGRAM_ARB, 1, bad), GL_INVALID_OPERATION);
    EXPECT_EQ(gl32::glGetError(), 0u);  // one error only
    int32_t position = -1;
    Table<GetIntFn>(kSlotGetIntegerv)(GL_PROGRAM_ERROR_POSITION_ARB, &position);
    // On the line of the undefined name.
    EXPECT_GE(position, int32_t(bad.find("MOV")));
    EXPECT_LE(position, int32_t(bad.find(';')));
    const char* message = Prog(ctx).arb.error_string;
    EXPECT_NE(std::string(message), "");
    // The limits query stays 1, because a program refused for an unknown name has not exceeded a
    // native limit.
    EXPECT_EQ(ProgramIv(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB), 1);
    // The failed program is not drawn with: the vertex stage falls back and draws.
    ASSERT_EQ(Draw(), 1);
    EXPECT_EQ(Tables()->current_vs, ULONG(state->ff->vs.current_layer_handle));
    // Handle 0 marks a record without a layer shader. The record remains, and the reload below
    // fills it again.
    EXPECT_EQ(Record(0)->handle, 0);
    // A good string again makes it current again.
    ASSERT_EQ(Load(GL_VERTEX_PROGRAM_ARB, 1, kVertexText), 0u);
    ASSERT_EQ(Draw(), 1);
    EXPECT_EQ(Tables()->current_vs, 6u);
}

TEST_F(GlProgTest, OverNativeLimitsAndRefusedCreates) {
    std::string many = "!!ARBvp1.0\nTEMP ";
    // The twenty temporaries are written before the first of them is read, so their values are
    // live together and cannot share registers.
    for (int i = 0; i < 20; ++i) many += (i ? ", t" : "t") + std::to_string(i);
    many += ";\n";
    for (int i = 0; i < 20; ++i) many += "MOV t" + std::to_string(i) + ", vertex.position;\n";
    many += "ADD result.position, t0, t1;\n";
    for (int i = 2; i < 20; ++i) many += "ADD result.position, result.position, t" + std::to_string(i) + ";\n";
    many += "END\n";
    EXPECT_EQ(Load(GL_VERTEX_PROGRAM_ARB, 1, many), GL_INVALID_OPERATION);
    EXPECT_EQ(ProgramIv(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB), 0);

    // The layer refuses the stream: the compile fails, the shader before stays.
    ASSERT_EQ(Load(GL_VERTEX_PROGRAM_ARB, 2, kVertexText), 0u);
    Table<CapFn>(kSlotEnable)(GL_VERTEX_PROGRAM_ARB);
    ASSERT_EQ(Draw(), 1);
    EXPECT_EQ(Tables()->current_vs, 9u);
    const LayerSubObjects* saved = state->device->subobjects;
    // Works on copies of the sub-object table and the shader services with a single entry
    // replaced, so the layer's other services stay as they were.
    LayerSubObjects sub = *saved;
    static ShaderServices refusing;
    refusing = *saved->shaders;
    // Stands in for a layer that refuses the shader: the stub creates nothing and returns 1 in
    // place of a success code.
    refusing.CreateVertexShader = [](LayerContext*, const ScCreateRecord*) -> ULONG { return 1; };
    sub.shaders = &refusing;
    state->device->subobjects = &sub;
    EXPECT_EQ(Load(GL_VERTEX_PROGRAM_ARB, 3, kVertexText), GL_INVALID_OPERATION);
    // The real table has to return before the next draw, which needs working services, and before
    // `sub` goes out of scope, since the device holds its address.
    state->device->subobjects = saved;
    // The failed load leaves the layer's current shader alone: 9 still belongs to name 2. The next
    // draw finds name 3 bound without a shader and falls back to fixed function.
    EXPECT_EQ(Tables()->current_vs, 9u);
    ASSERT_EQ(Draw(), 1);
    EXPECT_EQ(Tables()->current_vs, ULONG(state->ff->vs.current_layer_handle));
}

// The replacement needs the application id and the program name together. The loads try the name
// without the id, the id with another name, and then both.
TEST_F(GlProgTest, TextSubstitutionOfOneApplicationOnly) {
    const std::string text =
        "!!ARBfp1.0\n"
        "TEMP R1;\n"
        "ATTRIB specular = fragment.color.secondary;\n"
        "TEX\tR1, specular, texture[6], 2D;\n"
        "MOV result.color, R1;\n"
        "END\n";
    // Asks for the length on each call, because the replaced text is longer than the one loaded.
    // The string gets exactly that many characters, with no terminator.
    auto read = [&]() {
        std::string out(size_t(ProgramIv(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB)), '\0');
        Proc<GetStringFn>("glGetProgramStringARB")(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_STRING_ARB, out.data());
        return out;
    };
    EXPECT_EQ(Load(GL_FRAGMENT_PROGRAM_ARB, 11, text), 0u);
    EXPECT_EQ(read(), text);
    state->device->application_id = 277;
    EXPECT_EQ(Load(GL_FRAGMENT_PROGRAM_ARB, 12, text), 0u);  // another name
    EXPECT_EQ(read(), text);
    EXPECT_EQ(Load(GL_FRAGMENT_PROGRAM_ARB, 11, text), 0u);
    const std::string changed =
        "!!ARBfp1.0\n"
        "TEMP R1;\n"
        "ATTRIB specular = fragment.color.secondary;\n"
        "MAD_SAT R1, specular, 4.0, -3.0;\nMUL     R1, R1, R1;\n"
        "MOV result.color, R1;\n"
        "END\n";
    EXPECT_EQ(read(), changed);
    // The search stays inside the counted string: a match only past its end is none.
    const std::string cut = text.substr(0, text.find("TEX") + 10);
    Proc<BindFn>("glBindProgramARB")(GL_FRAGMENT_PROGRAM_ARB, 11);
    // The buffer holds the complete text while the call passes the shorter length. A search that
    // ran past the count would find its match here.
    std::string padded = text;
    Proc<StringFn>("glProgramStringARB")(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, int32_t(cut.size()),
                                         padded.data());
    // The cut text is not a valid program, so its error is cleared. The string is kept all the
    // same and reads back as given.
    gl32::glGetError();
    EXPECT_EQ(read(), cut);
}

// ---- the vertex-shader extension ----

using GenVsFn = uint32_t(GL32_APIENTRY*)(uint32_t);
using UintFn = void(GL32_APIENTRY*)(uint32_t);
using VoidFn = void(GL32_APIENTRY*)();
using SymbolsFn = uint32_t(GL32_APIENTRY*)(uint32_t, uint32_t, uint32_t, uint32_t);
using Op1Fn = void(GL32_APIENTRY*)(uint32_t, uint32_t, uint32_t);
using Op2Fn = void(GL32_APIENTRY*)(uint32_t, uint32_t, uint32_t, uint32_t);
using Op3Fn = void(GL32_APIENTRY*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
using SetFn = void(GL32_APIENTRY*)(uint32_t, uint32_t, const void*);
using SwizzleFn = void(GL32_APIENTRY*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
using BindParamFn = uint32_t(GL32_APIENTRY*)(uint32_t);
using BindLightFn = uint32_t(GL32_APIENTRY*)(uint32_t, uint32_t);

constexpr uint32_t kCurrentVertex = 0xA0000000u;  // glBindParameterEXT(GL_CURRENT_VERTEX_EXT)

// Builds shaders by calls instead of text: bind, begin, generate symbols, record operations, end.
// The helpers wrap those entries, and Run() executes the resulting layer stream so that tests can
// compare numbers.
class GlVsExtTest : public GlProgTest {
protected:
    // Returns the first of `n` consecutive ids, so the callers reach the others by adding an
    // index.
    uint32_t Symbols(uint32_t type, uint32_t storage, uint32_t n = 1) {
        return Proc<SymbolsFn>("glGenSymbolsEXT")(type, storage, GL_FULL_RANGE_EXT, n);
    }
    void Begin(uint32_t name) {
        Proc<UintFn>("glBindVertexShaderEXT")(name);
        Proc<VoidFn>("glBeginVertexShaderEXT")();
    }
    // Returns one pending error and clears it. An error raised while recording would also surface
    // here, so a test that wants to tell them apart reads the earlier one first.
    uint32_t End() {
        Proc<VoidFn>("glEndVertexShaderEXT")();
        return gl32::glGetError();
    }
    void Op1(uint32_t op, uint32_t res, uint32_t a) { Proc<Op1Fn>("glShaderOp1EXT")(op, res, a); }
    void Op2(uint32_t op, uint32_t res, uint32_t a, uint32_t b) { Proc<Op2Fn>("glShaderOp2EXT")(op, res, a, b); }
    void Op3(uint32_t op, uint32_t res, uint32_t a, uint32_t b, uint32_t c) {
        Proc<Op3Fn>("glShaderOp3EXT")(op, res, a, b, c);
    }
    // Sets the value of an invariant symbol. The tests call it after End(), so values can change
    // without compiling again and reach the registers at the next draw.
    void Invariant(uint32_t id, const float* v) { Proc<SetFn>("glSetInvariantEXT")(id, GL_FLOAT, v); }
    GlHwVsExtShader* Shader() {
        GlVsState& v = Prog(ctx).vs;
        // A shader object keeps a list of records, one for each context that uses it. The search
        // picks this context's record and returns null when the object has none.
        for (GlObjectContextRef* r = v.current->kind.head.in_use; r; r = r->next)
            if (r->context == ctx) return reinterpret_cast<GlHwVsExtShader*>(r->data);
        return nullptr;
    }
    // The current layer vertex shader run on the reference interpreter with
    // the layer's constants and `position` in input register 0.
    std::unique_ptr<vsref::State> Run(const float position[4] = nullptr) {
        auto st = std::make_unique<vsref::State>();
        vsref::Reset(st.get());
        const ScShaderTables* t = Tables();
        const VertexShaderRecord& vs = t->vs_records[t->current_vs];
        EXPECT_NE(vs.tokens, nullptr);
        if (!vs.tokens) return st;
        // Takes over the whole register file, so the test need not know which registers the
        // compiler chose.
        for (int i = 0; i < 256; ++i) std::memcpy(st->c[i].v, Vc(i), 16);
        if (position) std::memcpy(st->in[0].v, position, 16);
        EXPECT_TRUE(vsref::Run(static_cast<const uint32_t*>(vs.tokens), vs.token_size / 4, st.get()));
        // The chip's clip position back to GL's: the window fold (half a
        // pixel of the viewport, left and down the window's top-down rows;
        // depth (z + w) / 2) undone.
        const int32_t* vp = ctx->state.viewport;
        // Undoes the fold with the untouched w. Depth, for example: z = 2 and w = 4 were folded to
        // 3, and 2 x 3 - 4 gives 2 back.
        const float w = st->pos.v[3];
        st->pos.v[0] += w / float(vp[2]);
        st->pos.v[1] -= w / float(vp[3]);
        st->pos.v[2] = 2 * st->pos.v[2] - w;
        return st;
    }
};

TEST_F(GlVsExtTest, OperationsComputeTheExtensionsArithmetic) {
    // The inputs mix signs and fractions to tell similar operations apart. Rounding -1.5 gives -1,
    // as floor(x + 0.5) does, and its fraction is 0.5, measured from the floor -2.
    const float A[4] = {1.5f, -1.5f, 0.25f, 2.75f}, B[4] = {0.5f, 2.0f, -1.0f, 1.0f}, C[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    struct Case {
        uint32_t op, args;
        float expect[4];
    } cases[] = {
        {GL_OP_ROUND_EXT, 1, {2.0f, -1.0f, 0.0f, 3.0f}},
        {GL_OP_FLOOR_EXT, 1, {1.0f, -2.0f, 0.0f, 2.0f}},
        {GL_OP_FRAC_EXT, 1, {0.5f, 0.5f, 0.25f, 0.75f}},
        {GL_OP_NEGATE_EXT, 1, {-1.5f, 1.5f, -0.25f, -2.75f}},
        {GL_OP_ADD_EXT, 2, {2.0f, 0.5f, -0.75f, 3.75f}},
        {GL_OP_SUB_EXT, 2, {1.0f, -3.5f, 1.25f, 1.75f}},
        {GL_OP_MUL_EXT, 2, {0.75f, -3.0f, -0.25f, 2.75f}},
        {GL_OP_MAX_EXT, 2, {1.5f, 2.0f, 0.25f, 2.75f}},
        {GL_OP_MIN_EXT, 2, {0.5f, -1.5f, -1.0f, 1.0f}},
        {GL_OP_SET_GE_EXT, 2, {1, 0, 1, 1}},
        {GL_OP_SET_LT_EXT, 2, {0, 1, 0, 0}},
        {GL_OP_DOT4_EXT, 2, {0.75f - 3.0f - 0.25f + 2.75f, 0.75f - 3.0f - 0.25f + 2.75f, 0.75f - 3.0f - 0.25f + 2.75f,
                             0.75f - 3.0f - 0.25f + 2.75f}},
        {GL_OP_MADD_EXT, 3, {1.75f, -2.0f, 0.75f, 3.75f}},
        {GL_OP_CLAMP_EXT, 3, {1.0f, 1.0f, 0.25f, 1.0f}},
    };
    uint32_t name = 10;
    // The y component of the clamp case has its lower bound 2 above its upper bound 1. The
    // expected 1 fixes the order: the maximum with the lower bound first, then the minimum with
    // the upper.
    for (const Case& c : cases) {
        // A new name for each case gives each shader its own handle, so a draw that kept the
        // previous shader would fail the handle check.
        Begin(++name);
        const uint32_t a = Symbols(GL_VECTOR_EXT, GL_INVARIANT_EXT), b = Symbols(GL_VECTOR_EXT, GL_INVARIANT_EXT),
                       cc = Symbols(GL_VECTOR_EXT, GL_INVARIANT_EXT), t = Symbols(GL_VECTOR_EXT, GL_LOCAL_EXT);
        if (c.args == 1) Op1(c.op, t, a);
        if (c.args == 2) Op2(c.op, t, a, b);
        if (c.args == 3) Op3(c.op, t, a, b, cc);
        // The result goes through a local and is then moved to the output position, the one
        // register that Run() converts back for the comparison.
        Op1(GL_OP_MOV_EXT, GL_OUTPUT_VERTEX_EXT, t);
        ASSERT_EQ(End(), 0u) << std::hex << c.op;
        Invariant(a, A);
        Invariant(b, B);
        Invariant(cc, C);
        Table<CapFn>(kSlotEnable)(GL_VERTEX_SHADER_EXT);
        ASSERT_EQ(Draw(), 1);
        ASSERT_NE(Shader(), nullptr);
        // Extension shaders take the second handle of each name: 3 x 11 + 4 = 37 for the first
        // case.
        EXPECT_EQ(Tables()->current_vs, ULONG(3 * name + 4)) << std::hex << c.op;
        const auto st = Run();
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(st->pos.v[k], c.expect[k]) << std::hex << c.op << " " << k;
    }
}

TEST_F(GlVsExtTest, SwizzleGroupsAndTheDriverConstant) {
    Begin(3);
    const uint32_t a = Symbols(GL_VECTOR_EXT, GL_INVARIANT_EXT), t = Symbols(GL_VECTOR_EXT, GL_LOCAL_EXT);
    // Takes the components of (1, 2, 3, 4) as w, -x, 0 and -1, which gives (4, -1, 0, -1). The
    // constants have no source component, so they must come from a register the driver supplies.
    Proc<SwizzleFn>("glSwizzleEXT")(t, a, GL_W_EXT, GL_NEGATIVE_X_EXT, GL_ZERO_EXT, GL_NEGATIVE_ONE_EXT);
    Op1(GL_OP_MOV_EXT, GL_OUTPUT_VERTEX_EXT, t);
    ASSERT_EQ(End(), 0u);
    const float A[4] = {1, 2, 3, 4};
    Invariant(a, A);
    Table<CapFn>(kSlotEnable)(GL_VERTEX_SHADER_EXT);
    ASSERT_EQ(Draw(), 1);
    ExpectVec(Run()->pos.v, 4, -1, 0, -1);
    // An unknown selector: GL_INVALID_ENUM, and the shader is refused.
    Begin(4);
    const uint32_t b = Symbols(GL_VECTOR_EXT, GL_INVARIANT_EXT), u = Symbols(GL_VECTOR_EXT, GL_LOCAL_EXT);
    Proc<SwizzleFn>("glSwizzleEXT")(u, b, GL_X_EXT, GL_Y_EXT, GL_Z_EXT, 0x1234);
    // Reading this error here leaves the one from End() to stand alone, which shows that the bad
    // selector also spoils the whole definition.
    EXPECT_EQ(gl32::glGetError(), GL_INVALID_ENUM);
    EXPECT_EQ(End(), GL_INVALID_OPERATION);
}

TEST_F(GlVsExtTest, RegistersInputsAndOutputs) {
    Begin(5);
    const uint32_t variants = Symbols(GL_VECTOR_EXT, GL_VARIANT_EXT, 3);
    const uint32_t t = Symbols(GL_VECTOR_EXT, GL_LOCAL_EXT);
    const uint32_t ca = Proc<BindLightFn>("glBindLightParameterEXT")(GL_LIGHT0, GL_CONSTANT_ATTENUATION);
    const uint32_t la = Proc<BindLightFn>("glBindLightParameterEXT")(GL_LIGHT0, GL_LINEAR_ATTENUATION);
    // The two parameters have different symbols although they end up in one register, which the
    // constant count further down shows.
    ASSERT_NE(ca, la);
    const uint32_t s = Symbols(GL_SCALAR_EXT, GL_LOCAL_EXT);
    Op2(GL_OP_ADD_EXT, s, ca, la);
    // Three variants were generated but this reads just the one after the first, so the other two
    // must not be declared.
    Op2(GL_OP_ADD_EXT, t, kCurrentVertex, variants + 1);  // only the second variant
    Op1(GL_OP_MOV_EXT, GL_OUTPUT_VERTEX_EXT, t);
    Op1(GL_OP_MOV_EXT, GL_OUTPUT_FOG_EXT, s);
    ASSERT_EQ(End(), 0u);
    const float atten[3] = {2, 3, 4};
    Table<LightFn>(kSlotLightfv)(GL_LIGHT0, GL_CONSTANT_ATTENUATION, &atten[0]);
    Table<LightFn>(kSlotLightfv)(GL_LIGHT0, GL_LINEAR_ATTENUATION, &atten[1]);
    Table<CapFn>(kSlotEnable)(GL_VERTEX_SHADER_EXT);
    ASSERT_EQ(Draw(), 1);
    GlHwVsExtShader* r = Shader();
    ASSERT_NE(r, nullptr);
    // The two attenuations share one register (the window fold's constant
    // comes after it); the position and the one variant are declared.
    EXPECT_EQ(r->constant_count, 2u);
    // Bit 0 is the position, and variants start at bit 16, so the second one is bit 17.
    EXPECT_EQ(r->input_mask, 1u | 1u << 17);
    uint32_t dcls = 0, fog_writes = 0, position_mask = 0;
    // Reads the tokens after the version. The low 16 bits hold the opcode, and a destination's
    // type bits 28 to 30 equal to 4 select the rasteriser outputs, where register 0 is the
    // position and register 1 the fog.
    for (uint32_t i = 1; i < r->token_count; ++i) {
        const uint32_t op = r->tokens[i] & 0xFFFF;
        if (op == 31) ++dcls;
        if (op == 1 && (r->tokens[i + 1] & 0x700007FF) == 0x40000001u) {
            ++fog_writes;
            EXPECT_EQ((r->tokens[i + 1] >> 16) & 0xF, 0x1u);  // x only
        }
        // The position: written by the fold at the end, each component once.
        if ((op == 1 || op == 4) && (r->tokens[i + 1] & 0x700007FF) == 0x40000000u) {
            // Bits 16 to 19 are the write mask. A component already in the mask would have been
            // written twice; the final value 0xF shows that none was left out.
            EXPECT_EQ(position_mask & (r->tokens[i + 1] >> 16) & 0xF, 0u);
            position_mask |= (r->tokens[i + 1] >> 16) & 0xF;
        }
    }
    EXPECT_EQ(dcls, 2u);
    EXPECT_EQ(fog_writes, 1u);
    EXPECT_EQ(position_mask, 0xFu);
    // The variant reaches input register 1, the vertex register 0.
    auto st = std::make_unique<vsref::State>();
    const float v[4] = {1, 2, 3, 1};
    st = Run(v);
    // The fog output is the sum of the constant and linear attenuations, 2 + 3.
    EXPECT_FLOAT_EQ(st->fog.v[0], 5.0f);
}

TEST_F(GlVsExtTest, MoreConstantsThanTheShaderModelAreRefused) {
    Begin(6);
    // More symbols are generated than either shader reads. Registers are taken by the constants
    // that operations use, so what decides is the 130 + 130 = 260 below against the 256 of the
    // shader model.
    const uint32_t inv = Symbols(GL_VECTOR_EXT, GL_INVARIANT_EXT, 150);
    const uint32_t lc = Symbols(GL_VECTOR_EXT, GL_LOCAL_CONSTANT_EXT, 150);
    ASSERT_NE(inv, 0u);
    ASSERT_NE(lc, 0u);
    const uint32_t t = Symbols(GL_VECTOR_EXT, GL_LOCAL_EXT);
    for (uint32_t i = 0; i < 130; ++i) Op2(GL_OP_ADD_EXT, t, inv + i, lc + i);  // 260 constant registers
    Op1(GL_OP_MOV_EXT, GL_OUTPUT_VERTEX_EXT, t);
    EXPECT_EQ(End(), GL_INVALID_OPERATION);
    // A refused shader keeps its record, and its handle of 0 shows that there is no layer shader
    // behind it.
    ASSERT_NE(Shader(), nullptr);
    EXPECT_EQ(Shader()->handle, 0);
    // 128 invariants and 127 local constants fit (local constants belong to
    // their shader); the last register is the window fold's.
    Begin(7);
    const uint32_t lc2 = Symbols(GL_VECTOR_EXT, GL_LOCAL_CONSTANT_EXT, 127);
    const uint32_t t2 = Symbols(GL_VECTOR_EXT, GL_LOCAL_EXT);
    for (uint32_t i = 0; i < 127; ++i) Op2(GL_OP_ADD_EXT, t2, inv + i, lc2 + i);
    // The loop reads 127 pairs and this line the last invariant: 128 + 127 = 255 registers, and
    // the window fold takes the 256th.
    Op2(GL_OP_ADD_EXT, t2, t2, inv + 127);
    Op1(GL_OP_MOV_EXT, GL_OUTPUT_VERTEX_EXT, t2);
    EXPECT_EQ(End(), 0u);
    Table<CapFn>(kSlotEnable)(GL_VERTEX_SHADER_EXT);
    ASSERT_EQ(Draw(), 1);
    EXPECT_EQ(Tables()->current_vs, 25u);
}

// ---- the fragment-shader extension ----

using ColorOp1Fn = void(GL32_APIENTRY*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
using ColorOp2Fn = void(GL32_APIENTRY*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                        uint32_t, uint32_t);
using AlphaOp1Fn = void(GL32_APIENTRY*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
using FsConstFn = void(GL32_APIENTRY*)(uint32_t, const float*);
using TexOpFn = void(GL32_APIENTRY*)(uint32_t, uint32_t, uint32_t);

// Records fragment shaders operation by operation and inspects the tokens produced, since pairing
// of colour and alpha, register copies and source modifiers show in the stream rather than in GL
// state.
class GlFsAtiTest : public GlProgTest {
protected:
    void Begin(uint32_t name) {
        Proc<UintFn>("glBindFragmentShaderATI")(name);
        Proc<VoidFn>("glBeginFragmentShaderATI")();
    }
    uint32_t End() {
        Proc<VoidFn>("glEndFragmentShaderATI")();
        return gl32::glGetError();
    }
    // GL_NONE as the destination mask writes all three colour components, and as the replicate
    // argument it leaves the source unswizzled. `amod` carries the modifier bits that one test
    // varies.
    void Color1(uint32_t op, uint32_t dst, uint32_t a, uint32_t amod = 0) {
        Proc<ColorOp1Fn>("glColorFragmentOp1ATI")(op, dst, GL_NONE, GL_NONE, a, GL_NONE, amod);
    }
    void Color2(uint32_t op, uint32_t dst, uint32_t a, uint32_t b) {
        Proc<ColorOp2Fn>("glColorFragmentOp2ATI")(op, dst, GL_NONE, GL_NONE, a, GL_NONE, GL_NONE, b, GL_NONE, GL_NONE);
    }
    void Alpha1(uint32_t op, uint32_t dst, uint32_t a) {
        Proc<AlphaOp1Fn>("glAlphaFragmentOp1ATI")(op, dst, GL_NONE, a, GL_NONE, GL_NONE);
    }
    GlHwFsAtiShader* Shader() {
        // The lookup gives the address of this context's slot for the object, or null when it has
        // none; the record's address is the value in the slot.
        uintptr_t* d = __glHwContextData(ctx, &Prog(ctx).fs.current->kind.head);
        return d ? reinterpret_cast<GlHwFsAtiShader*>(*d) : nullptr;
    }
    // The instruction tokens of the stream (opcode words), in order.
    static std::vector<uint32_t> Instructions(const GlHwFsAtiShader* r) {
        std::vector<uint32_t> out;
        for (uint32_t i = 1; i < r->token_count; ++i) {
            const uint32_t t = r->tokens[i];
            // Parameter tokens have the top bit set, which tells them from opcodes; 0xFFFF ends
            // the stream.
            if ((t & 0x80000000u) || t == 0xFFFF) continue;
            out.push_back(t);
            // The values of a DEF are raw floats, and a positive one has its top bit clear, so it
            // would pass for an opcode. Five tokens are skipped here and the loop's own step
            // passes the opcode.
            if ((t & 0xFFFF) == 81) i += 5;  // DEF: register and four values
        }
        return out;
    }
};

constexpr uint32_t kReg0 = GL_REG_0_ATI, kCon0 = GL_CON_0_ATI;

TEST_F(GlFsAtiTest, PairedColourAndAlphaWithTheDriverConstant) {
    const float con0[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // Set outside Begin() and End(), so this is context state that shaders share and not a
    // constant local to one definition.
    Proc<FsConstFn>("glSetFragmentShaderConstantATI")(kCon0, con0);
    Begin(2);
    Color2(GL_ADD_ATI, kReg0, kCon0, GL_PRIMARY_COLOR_ARB);
    // GL_ONE is no register, so the value has to come from the w component of the driver's own
    // constant.
    Alpha1(GL_MOV_ATI, kReg0, GL_ONE);
    ASSERT_EQ(End(), 0u);
    Table<CapFn>(kSlotEnable)(GL_FRAGMENT_SHADER_ATI);
    ASSERT_EQ(Draw(), 1);
    GlHwFsAtiShader* r = Shader();
    ASSERT_NE(r, nullptr);
    // Fragment shaders of this extension take the third handle of each name: 3 x 2 + 5 = 11.
    EXPECT_EQ(r->handle, 11);
    EXPECT_EQ(CurrentPs(), 11);
    ExpectVec(Pc(0), 0.25f, 0.5f, 0.75f, 1.0f);
    // DEF c7 = (0, 0, 0, 1); add r0.rgb, c0, v0; +mov r0.a, c7.w
    const std::vector<uint32_t> ins = Instructions(r);
    ASSERT_EQ(ins.size(), 3u);
    EXPECT_EQ(ins[0], 81u);
    EXPECT_EQ(ins[1], 2u);
    // Bit 30 marks an instruction issued together with the one before it, which is how the colour
    // and alpha halves become a pair.
    EXPECT_EQ(ins[2], 1u | 0x40000000u);
    // Token 1 is the DEF and token 2 its destination: type 2 (constant), register 7, all four
    // components written. The values fill tokens 3 to 6, so w is in token 6.
    EXPECT_EQ(r->tokens[2], 0x80000000u | 2u << 28 | 7u | 0xFu << 16);
    float w;
    std::memcpy(&w, &r->tokens[6], 4);
    EXPECT_EQ(w, 1.0f);
    // The last token ends the stream, so the one before it is the source of the final instruction.
    // The swizzle 0xFF picks w four times.
    EXPECT_EQ(r->tokens[r->token_count - 2], 0x80000000u | 2u << 28 | 7u | 0xFFu << 16);  // c7.wwww
    // A changed constant reaches the layer at the next draw.
    const float other[4] = {1, 0, 0, 1};
    Proc<FsConstFn>("glSetFragmentShaderConstantATI")(kCon0, other);
    ASSERT_EQ(Draw(), 1);
    ExpectVec(Pc(0), 1, 0, 0, 1);
    // Disabled: the fixed-function pixel shader again.
    Table<CapFn>(kSlotDisable)(GL_FRAGMENT_SHADER_ATI);
    ASSERT_EQ(Draw(), 1);
    EXPECT_EQ(CurrentPs(), state->ff->ps.current_handle);
}

TEST_F(GlFsAtiTest, NoPairingAfterDot3AndUnwrittenComponentsStartAtZeroOne) {
    Begin(3);
    Color2(GL_DOT3_ATI, kReg0, kReg0 + 1, kCon0 + 1);  // r1 is read before it is written
    Alpha1(GL_MOV_ATI, kReg0, kCon0 + 1);
    ASSERT_EQ(End(), 0u);
    GlHwFsAtiShader* r = Shader();
    ASSERT_NE(r, nullptr);
    // Register r1 has no value when the dot product reads it, so a mov from c7 comes first and
    // gives it (0, 0, 0, 1).
    const std::vector<uint32_t> ins = Instructions(r);
    // DEF c7, mov r1, c7, dp3 r0.rgb, r1, c1, mov r0.a, c1 (not co-issued)
    ASSERT_EQ(ins.size(), 4u);
    EXPECT_EQ(ins[0], 81u);
    EXPECT_EQ(ins[1], 1u);
    EXPECT_EQ(ins[2], 8u);
    // The alpha mov lacks the pairing bit that the previous test finds after an add, so it is
    // issued by itself.
    EXPECT_EQ(ins[3], 1u);
    Table<CapFn>(kSlotEnable)(GL_FRAGMENT_SHADER_ATI);
    ASSERT_EQ(Draw(), 1);
    EXPECT_EQ(CurrentPs(), 14);
}

// Second-pass texture operations read their coordinates as the first pass
// left them: the sample of r1 at r0 writes r1, which the next one takes as
// its coordinate, so r1 is first copied into a free register (r3: r0 and
// r1 are named by the second pass's texture operations, r2 holds a value
// of the first pass) and the later sample reads the copy.
TEST_F(GlFsAtiTest, SecondPassCoordinatesReadTheFirstPassValues) {
    Begin(50);
    auto pass = Proc<TexOpFn>("glPassTexCoordATI");
    auto sample = Proc<TexOpFn>("glSampleMapATI");
    pass(kReg0, GL_TEXTURE0, GL_SWIZZLE_STR_ATI);
    pass(kReg0 + 1, GL_TEXTURE0 + 1, GL_SWIZZLE_STR_ATI);
    // The first arithmetic after the texture operations; the samples that follow it therefore
    // belong to the second pass.
    Color1(GL_MOV_ATI, kReg0 + 2, kReg0);
    sample(kReg0 + 1, kReg0, GL_SWIZZLE_STR_ATI);
    // Names r1 as the coordinate, although the sample just before writes r1. The operations of a
    // pass read the values from before that pass, so the emitted order alone would give the wrong
    // coordinate.
    sample(kReg0, kReg0 + 1, GL_SWIZZLE_STR_ATI);
    Color2(GL_ADD_ATI, kReg0, kReg0, kReg0 + 2);
    ASSERT_EQ(End(), 0u);
    GlHwFsAtiShader* r = Shader();
    ASSERT_NE(r, nullptr);
    // (def c7 for r2.w, read in the second pass and written by neither)
    // texcrd r0, t0; texcrd r1, t1; mov r2.xyz, r0; mov r3, r1; texld r1,
    // r0; texld r0, r3; mov r2.w, c7; add r0, r0, r2.
    ASSERT_GT(r->token_count, 7u);
    EXPECT_EQ(r->tokens[1], 81u);
    // Leaves out the version token and the six tokens of the DEF.
    std::vector<uint32_t> body(r->tokens + 7, r->tokens + r->token_count);
    const uint32_t reg0 = 0x80000000u, tex0 = 0x80000000u | 3u << 28, con0 = 0x80000000u | 2u << 28;
    // One instruction to a row: opcode, destination with its write mask in bits 16 to 19, then
    // sources, where 0xE4 is the plain xyzw swizzle. 64 is texcrd, 66 texld, 1 mov and 2 add.
    const std::vector<uint32_t> want = {
        64, reg0 | 0x7u << 16, tex0 | 0xE4u << 16,
        64, reg0 | 1 | 0x7u << 16, tex0 | 1 | 0xE4u << 16,
        1, reg0 | 2 | 0x7u << 16, reg0 | 0xE4u << 16,
        1, reg0 | 3 | 0xFu << 16, reg0 | 1 | 0xE4u << 16,
        66, reg0 | 1 | 0xFu << 16, reg0 | 0xE4u << 16,
        66, reg0 | 0xFu << 16, reg0 | 3 | 0xE4u << 16,
        1, reg0 | 2 | 0x8u << 16, con0 | 7 | 0xE4u << 16,
        2, reg0 | 0x7u << 16, reg0 | 0xE4u << 16, reg0 | 2 | 0xE4u << 16,
        0xFFFF};
    EXPECT_EQ(body, want);
    Table<CapFn>(kSlotEnable)(GL_FRAGMENT_SHADER_ATI);
    ASSERT_EQ(Draw(), 1);
    EXPECT_EQ(CurrentPs(), 3 * 50 + 5);
    // With every register taken no copy fits: the shader is refused.
    Begin(51);
    // Writes r0 to r5, the whole set of six, so the swap of coordinates below finds no free
    // register for its copy.
    for (uint32_t i = 0; i < 6; ++i) pass(kReg0 + i, GL_TEXTURE0 + i, GL_SWIZZLE_STR_ATI);
    Color1(GL_MOV_ATI, kReg0, kReg0);
    sample(kReg0 + 1, kReg0, GL_SWIZZLE_STR_ATI);
    sample(kReg0, kReg0 + 1, GL_SWIZZLE_STR_ATI);
    EXPECT_EQ(End(), GL_INVALID_OPERATION);
}

TEST_F(GlFsAtiTest, ArgumentModifiersByTable) {
    // The bits combine into a single source modifier code. Doubling with bias, 2 x (v - 0.5), is
    // code 4, and adding the negation gives 5, so a combination is one code and not a sum of
    // codes.
    const struct {
        uint32_t bits, modifier;
    } cases[] = {{0, 0}, {GL_2X_BIT_ATI, 7}, {GL_COMP_BIT_ATI, 6}, {GL_NEGATE_BIT_ATI, 1},
                 {GL_2X_BIT_ATI | GL_NEGATE_BIT_ATI, 8}, {GL_BIAS_BIT_ATI, 2}, {GL_2X_BIT_ATI | GL_BIAS_BIT_ATI, 4},
                 {GL_BIAS_BIT_ATI | GL_NEGATE_BIT_ATI, 3}, {GL_2X_BIT_ATI | GL_BIAS_BIT_ATI | GL_NEGATE_BIT_ATI, 5}};
    uint32_t name = 20;
    for (const auto& c : cases) {
        Begin(++name);
        Color1(GL_MOV_ATI, kReg0, kCon0, c.bits);
        ASSERT_EQ(End(), 0u) << c.bits;
        GlHwFsAtiShader* r = Shader();
        ASSERT_NE(r, nullptr);
        // The source is the next to last token, ahead of the end token, and its modifier is in
        // bits 24 to 27.
        EXPECT_EQ((r->tokens[r->token_count - 2] >> 24) & 0xF, c.modifier) << c.bits;
    }
    // Complement with another bit has no source modifier: refused.
    Begin(40);
    Color1(GL_MOV_ATI, kReg0, kCon0, GL_COMP_BIT_ATI | GL_NEGATE_BIT_ATI);
    EXPECT_EQ(End(), GL_INVALID_OPERATION);
}

TEST_F(GlFsAtiTest, RefusedDefinitions) {
    // Registers and texture units past the pixel model's, a texture operation
    // after second-pass arithmetic, the driver's constant taken by the application.
    Begin(5);
    Color1(GL_MOV_ATI, kReg0 + 6, kCon0);
    EXPECT_EQ(End(), GL_INVALID_OPERATION);
    Begin(6);
    Proc<TexOpFn>("glSampleMapATI")(kReg0, GL_TEXTURE0 + 6, GL_SWIZZLE_STR_ATI);
    // The out-of-range unit may raise an error of its own at the call. Clearing it makes sure that
    // the next line sees the refusal from the end of the definition.
    gl32::glGetError();
    EXPECT_EQ(End(), GL_INVALID_OPERATION);
    Begin(7);
    Proc<TexOpFn>("glSampleMapATI")(kReg0, GL_TEXTURE0, GL_SWIZZLE_STR_ATI);
    Color1(GL_MOV_ATI, kReg0 + 1, kReg0);
    // Reading a register as a coordinate after arithmetic opens the second pass. The colour
    // operation that follows closes its texture part, so one more sample would need a third pass.
    Proc<TexOpFn>("glPassTexCoordATI")(kReg0 + 2, kReg0 + 1, GL_SWIZZLE_STR_ATI);  // second pass
    Color1(GL_MOV_ATI, kReg0, kReg0 + 2);
    Proc<TexOpFn>("glSampleMapATI")(kReg0 + 3, GL_TEXTURE0, GL_SWIZZLE_STR_ATI);  // after its arithmetic
    gl32::glGetError();
    EXPECT_EQ(End(), GL_INVALID_OPERATION);
    Begin(8);
    // GL_ZERO needs the driver's constant c7, and the shader reads its own constant 7 in the same
    // instruction. Both cannot live in one register.
    Color2(GL_ADD_ATI, kReg0, GL_ZERO, kCon0 + 7);
    EXPECT_EQ(End(), GL_INVALID_OPERATION);
    // The context draws on with the fixed-function pixel shader.
    Table<CapFn>(kSlotEnable)(GL_FRAGMENT_SHADER_ATI);
    ASSERT_EQ(Draw(), 1);
    EXPECT_EQ(CurrentPs(), state->ff->ps.current_handle);
}

// ---- the binding builder ----

TEST(GlProgBinding, OneRowPerBindingKind) {
    struct Case {
        uint32_t word, row, count, entry;
        const char* group;
        uint32_t group_index, bits;
        bool fixed;
    } cases[] = {
        {PcStateWord(kPcStateEnv, 0, 0, 0), 7, 1, 7, "env", 0, 1u << 7, false},
        {PcStateWord(kPcStateLocal, 0, 0, 0), 40, 1, 256 + 40, "local", 1, 1u << 8, false},
        {PcStateWord(kPcStateMaterial, 2, 0, 1), 0, 1, 512 + 5 + 1, "material", 0, 0x20000, true},
        {PcStateWord(kPcStateMaterial, 5, 0, 0), 0, 1, 512 + 4, "material", 0, 0x200, true},
        {PcStateWord(kPcStateLight, 4, 3, 0), 0, 1, 522 + 21 + 3, "light", 3, 0x10, true},
        {PcStateWord(kPcStateLight, 7, 2, 0), 0, 1, 522 + 14 + 6, "product", 2, 0x40, true},
        {PcStateWord(kPcStateLightModel, 1, 0, 0), 0, 1, 746, "material", 0, 0x4, true},
        {PcStateWord(kPcStateLightModel, 2, 0, 1), 0, 1, 748, "scene", 0, 0x2, true},
        {PcStateWord(kPcStateLightProd, 3, 1, 1), 0, 1, 749 + 6 + 3 + 2, "product", 1, 0x20, true},
        {PcStateWord(kPcStateTexEnv, 1, 5, 0), 0, 1, 941 + 5, "unit", 5, 0x4000, true},
        {PcStateWord(kPcStateFog, 1, 0, 0), 0, 1, 949, "fogpoint", 0, 0x1, false},
        {PcStateWord(kPcStateFog, 2, 0, 0), 0, 1, 950, "scene", 0, 0x4, false},
        {PcStateWord(kPcStateDepth, 1, 0, 0), 0, 1, 951, "depth", 0, 0x2, false},
        {PcStateWord(kPcStateMatrix, 1, 0, 3), 2, 1, 952 + 12 + 2, "matrix", 0, 0x8, true},
        {PcStateWord(kPcStateMatrix, 3, 0, 0), 0, 4, 984, "matrix", 0, 0x1u << 20, true},
        {PcStateWord(kPcStateMatrix, 4, 3, 1), 1, 1, 1000 + 48 + 4 + 1, "texmatrix", 0, 0x2u << 12, true},
        {PcStateWord(kPcStateMatrix, 6, 9, 2), 0, 1, 1144 + 144 + 8, "progmatrix", 1, 0x4u << 4, true},
        {PcStateWord(kPcStateTexGen, 2, 1, 3), 0, 1, 1400 + 8 + 4 + 3, "unit", 1, 0x1000, true},
        {PcStateWord(kPcStateClip, 1, 6, 0), 0, 1, 1464 + 6, "clip", 0, 0x40, true},
        {PcStateWord(kPcStatePoint, 1, 0, 0), 0, 1, 1472, "fogpoint", 0, 0xE800000, false},
        {PcStateWord(kPcStatePoint, 2, 0, 0), 0, 1, 1473, "fogpoint", 0, 0x8129, false},
    };
    // Entry numbers are table arithmetic. Program matrix 9 in form 2 starts at 1144 + 9 x 16 + 2 x
    // 4 = 1296, and its usage sits in word 9 / 8 = 1 at bit (9 - 8) x 4 + 2 = 6. Local parameter
    // 40 follows the 256 environment entries at 296, with bit 40 - 32 = 8 of word 1.
    for (const Case& c : cases) {
        auto r = std::make_unique<GlHwArbProgram>();
        // The map needs -1 for unused, because the zeros of a fresh record would read as register
        // 0.
        for (int32_t& e : r->map) e = -1;
        // The slot starts at register 20, so a binding of four rows must fill its entries with 20
        // to 23.
        const PcConstantSlot slot{uint16_t(20), uint16_t(c.count), {c.word, c.row, 0, 0, 0}};
        ASSERT_TRUE(__glHwBuildArbBinding(r.get(), slot)) << std::hex << c.word;
        for (uint32_t k = 0; k < c.count; ++k) EXPECT_EQ(r->map[c.entry + k], int32_t(20 + k)) << std::hex << c.word;
        const std::string g = c.group;
        const GlHwArbUsage& u = r->usage;
        const uint32_t got = g == "env" ? u.env[0] : g == "local" ? u.local[c.group_index] : g == "material" ? u.material
                             : g == "light" ? u.light[c.group_index] : g == "product" ? u.light_product[c.group_index]
                             : g == "scene" ? u.scene : g == "unit" ? u.unit[c.group_index]
                             : g == "fogpoint" ? u.fog_point : g == "depth" ? u.depth
                             : g == "matrix" ? u.matrix : g == "texmatrix" ? u.texture_matrix[0]
                             : g == "progmatrix" ? u.program_matrix[c.group_index] : u.clip;
        EXPECT_EQ(got, c.bits) << std::hex << c.word;
        // The top byte of the word is the kind of item, and the parameters come last in that
        // order. They set neither of the two flags below, while other state sets exactly one.
        const bool parameter = (c.word >> 24) >= kPcStateEnv;
        EXPECT_EQ(r->fixed_state, c.fixed ? 1 : 0) << std::hex << c.word;
        EXPECT_EQ(r->fog_depth_point, !c.fixed && !parameter ? 1 : 0) << std::hex << c.word;
        // Only the entries of the binding are set.
        int set = 0;
        // Counting the filled entries catches a builder that sets the right ones and also writes
        // somewhere else.
        for (int32_t e : r->map) set += e >= 0;
        EXPECT_EQ(set, int(c.count));
    }
}

TEST(GlProgBinding, OutOfRangeBindingsAreRefused) {
    // Most of these sit just past a limit. The ranges start inside and run over: rows 3 and 4 of a
    // four-row matrix, or parameters 255 and 256 of 256, so checking the first item alone would
    // let them through.
    const PcConstantSlot refused[] = {
        {0, 1, {PcStateWord(kPcStateLight, 1, 32, 0), 0, 0, 0, 0}},     // light 32
        {0, 1, {PcStateWord(kPcStateLight, 1, 255, 0), 0, 0, 0, 0}},    // element index 255
        {0, 1, {PcStateWord(kPcStateLightProd, 1, 255, 0), 0, 0, 0, 0}},
        {0, 1, {PcStateWord(kPcStateTexEnv, 1, 8, 0), 0, 0, 0, 0}},     // unit 8
        {0, 1, {PcStateWord(kPcStateTexGen, 1, 255, 0), 0, 0, 0, 0}},
        {0, 1, {PcStateWord(kPcStateClip, 1, 8, 0), 0, 0, 0, 0}},       // plane 8
        {0, 1, {PcStateWord(kPcStateMatrix, 4, 8, 0), 0, 0, 0, 0}},     // texture matrix 8
        {0, 1, {PcStateWord(kPcStateMatrix, 6, 16, 0), 0, 0, 0, 0}},    // program matrix 16
        {0, 1, {PcStateWord(kPcStateMatrix, 1, 1, 0), 0, 0, 0, 0}},     // modelview 1
        {0, 2, {PcStateWord(kPcStateMatrix, 1, 0, 0), 3, 0, 0, 0}},     // rows 3..4
        {0, 2, {PcStateWord(kPcStateEnv, 0, 0, 0), 255, 0, 0, 0}},      // env 255..256
        {0, 1, {PcStateWord(kPcStateMaterial, 6, 0, 0), 0, 0, 0, 0}},   // no such property
        {0, 2, {PcStateWord(kPcStateFog, 1, 0, 0), 0, 0, 0, 0}},        // a range of one item
        {0, 1, {PcStateWord(99, 1, 0, 0), 0, 0, 0, 0}},                 // no such item
    };
    for (const PcConstantSlot& s : refused) {
        // Each slot gets a fresh record, so nothing left by one refused binding can influence the
        // next.
        auto r = std::make_unique<GlHwArbProgram>();
        for (int32_t& e : r->map) e = -1;
        EXPECT_FALSE(__glHwBuildArbBinding(r.get(), s)) << std::hex << s.key[0] << " " << s.count;
    }
}

}  // namespace
}  // namespace nivra_test
