// Vertex programs compiled from text, legalised as the layer receives them,
// and run on four vertices by the layer's code generator and by the
// reference interpreter; both must give what the program's instructions
// give, worked out here from the language's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OpenGLCore/program/pc_emit.h"
#include "OpenGLCore/program/pc_state.h"
#include "OpenGLCore/program/program_legalize.h"
#include "OpenGLCore/program/vp_grammar.h"
#include "tools/shader_asm/shader_asm.h"
#include "tools/vs_reference/jit_block_harness.h"

namespace {

using V = std::array<float, 4>;

struct Lane {
    V in[16];
    V env[8];
};
// Starts at zero, and position and colour are compared for every program, so one that never writes
// result.color is expected to give a colour of zeros.
struct Out {
    V pos{}, color{}, tex[8]{};
};

float Dot3(const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Dot4(const V& a, const V& b) { return Dot3(a, b) + a[3] * b[3]; }
V Map(const V& a, const std::function<float(float)>& f) { return {f(a[0]), f(a[1]), f(a[2]), f(a[3])}; }
V Zip(const V& a, const V& b, const std::function<float(float, float)>& f) {
    return {f(a[0], b[0]), f(a[1], b[1]), f(a[2], b[2]), f(a[3], b[3])};
}

struct Program {
    const char* name;
    const char* text;
    // The input register of each attribute the program reads, in row order.
    std::vector<int> inputs;
    float tolerance;  // relative, against max(1, |want|)
    std::function<void(const Lane&, Out*)> want;
};

// Input k of lane `l`: moderate values, all four lanes different.
V Input(int k, int l) {
    // The remainder runs from 0 to 10, so the first part lies between -1 and 1.5 and the lane adds
    // an eighth per step. Input(0, 0) is {-1, -0.25, 0.5, 1.25}. All values are multiples of 1/8
    // and so exact in a float.
    V v;
    for (int c = 0; c < 4; ++c) v[c] = 0.25f * float((k * 7 + c * 3 + l * 5) % 11) - 1.0f + 0.125f * float(l);
    return v;
}

// The want functions index Lane::in by attribute number, not by input register: position is 0,
// normal is 2 and texcoord n is 8 + n.
const Program kPrograms[] = {
    {"a matrix from program.env, literals, MAD with a negated swizzle, MAX, MIN, SUB",
     "!!ARBvp1.0\n"
     "ATTRIB pos = vertex.position;\n"
     "ATTRIB nrm = vertex.normal;\n"
     "PARAM m[4] = { program.env[0..3] };\n"
     "PARAM scale = {0.5, 0.25, 2, 1};\n"
     "TEMP t, u;\n"
     "DP4 result.position.x, m[0], pos;\n"
     "DP4 result.position.y, m[1], pos;\n"
     "DP4 result.position.z, m[2], pos;\n"
     "DP4 result.position.w, m[3], pos;\n"
     "MUL t, nrm, scale;\n"
     "MAD u, t, -nrm.yzxw, pos;\n"
     "ADD t, u, {1, 2, 3, 4};\n"
     "MAX u, t, -t;\n"
     "MIN t.xy, u, scale;\n"
     "MOV t.zw, u;\n"
     "SUB result.color, t, scale.x;\n"
     "END\n",
     {0, 2},
     1e-6f,
     [](const Lane& l, Out* o) {
         const V& p = l.in[0];
         const V& n = l.in[2];
         const V scale = {0.5f, 0.25f, 2, 1};
         for (int i = 0; i < 4; ++i) o->pos[i] = Dot4(l.env[i], p);
         V t = Zip(n, scale, [](float a, float b) { return a * b; });
         // The swizzle picks y, z, x, w and the minus then applies to all four.
         const V ns = {-n[1], -n[2], -n[0], -n[3]};
         V u;
         for (int c = 0; c < 4; ++c) u[c] = t[c] * ns[c] + p[c];
         for (int c = 0; c < 4; ++c) t[c] = u[c] + float(c + 1);
         u = Map(t, [](float x) { return std::max(x, -x); });
         // MIN writes only x and y; z and w come from the MOV that follows it, which takes them
         // from u.
         t = {std::min(u[0], scale[0]), std::min(u[1], scale[1]), u[2], u[3]};
         o->color = Map(t, [&](float x) { return x - scale[0]; });
     }},
    {"ARL and relative reads with positive and negative offsets, SWZ",
     "!!ARBvp1.0\n"
     "ADDRESS a;\n"
     "PARAM tab[4] = { {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16} };\n"
     "TEMP t, i;\n"
     "ARL a.x, vertex.texcoord[0].x;\n"
     "MOV t, tab[a.x + 1];\n"
     "ADD t, t, tab[a.x - 1];\n"
     "SWZ i, t, -w, 0, x, 1;\n"
     "MOV result.texcoord[0], i;\n"
     "SWZ result.texcoord[2], vertex.texcoord[0], y, -1, -z, 0;\n"
     "MOV result.position, vertex.position;\n"
     "END\n",
     {0, 8},
     1e-6f,
     [](const Lane& l, Out* o) {
         const float tab[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
         // ARL rounds down, so the lanes' 1, 1.6, 2.2 and 2.8 become 1, 1, 2 and 2, and a - 1 and
         // a + 1 stay within rows 0 to 3. With a = 1, t is row 2 plus row 0, {10, 12, 14, 16}, and
         // the SWZ makes {-16, 0, 10, 1} of it.
         const int a = int(std::floor(l.in[8][0]));
         V t;
         for (int c = 0; c < 4; ++c) t[c] = tab[a + 1][c] + tab[a - 1][c];
         o->tex[0] = {-t[3], 0, t[0], 1};
         o->tex[2] = {l.in[8][1], -1, -l.in[8][2], 0};
         o->pos = l.in[0];
     }},
    {"SLT, SGE, DPH, DP3, FLR, FRC, XPD, DST, ABS and the compares combined",
     "!!ARBvp1.0\n"
     "ATTRIB p = vertex.position;\n"
     "ATTRIB q = vertex.texcoord[2];\n"
     "TEMP a, b, c;\n"
     "SLT a, p, q;\n"
     "SGE b, p, q;\n"
     "DPH c.x, p, q;\n"
     "DP3 c.y, p, q;\n"
     "FLR c.z, q.w;\n"
     "FRC c.w, q.z;\n"
     "XPD result.texcoord[3].xyz, p, q;\n"
     "DST result.texcoord[4], p, q;\n"
     "ABS result.texcoord[5], -q;\n"
     "ADD result.texcoord[6], a, b;\n"
     "MAD result.texcoord[7], a, c, b;\n"
     "MOV result.position, c;\n"
     "END\n",
     {0, 10},
     1e-6f,
     [](const Lane& l, Out* o) {
         const V& p = l.in[0];
         const V& q = l.in[10];
         const V a = Zip(p, q, [](float x, float y) { return x < y ? 1.0f : 0.0f; });
         const V b = Zip(p, q, [](float x, float y) { return x >= y ? 1.0f : 0.0f; });
         // DPH takes p's w as 1, so it is the three-component product plus q's w.
         const V c = {Dot3(p, q) + q[3], Dot3(p, q), std::floor(q[3]), q[2] - std::floor(q[2])};
         // w not written: the output keeps its initial 1.
         o->tex[3] = {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0], 1};
         o->tex[4] = {1, p[1] * q[1], p[2], q[3]};
         o->tex[5] = Map(q, [](float x) { return std::fabs(x); });
         // SLT and SGE are opposites, so this sum is 1 in every component.
         o->tex[6] = Zip(a, b, [](float x, float y) { return x + y; });
         // With a and b being 0 or 1, this picks c where p < q and 1 elsewhere.
         for (int k = 0; k < 4; ++k) o->tex[7][k] = a[k] * c[k] + b[k];
         o->pos = c;
     }},
    {"RCP, RSQ, EX2, LG2 and POW on positive inputs",
     "!!ARBvp1.0\n"
     "ATTRIB s = vertex.texcoord[1];\n"
     "TEMP t, u;\n"
     "ABS u, s;\n"
     "ADD u, u, {0.5, 0.25, 0, 0.5};\n"
     "RCP t.x, u.x;\n"
     "RSQ t.y, u.y;\n"
     "EX2 t.z, s.z;\n"
     "LG2 t.w, u.w;\n"
     "MOV result.texcoord[0], t;\n"
     "POW result.texcoord[1], u.x, s.z;\n"
     "MOV result.position, s;\n"
     "END\n",
     {9},
     1e-4f,
     [](const Lane& l, Out* o) {
         const V& s = l.in[9];
         // The offsets keep x, y and w at 0.5, 0.25 and 0.5 or more, clear of zero for RCP, RSQ,
         // LG2 and the base of POW. The exponents come from s.z itself, which may be negative.
         const V u = {std::fabs(s[0]) + 0.5f, std::fabs(s[1]) + 0.25f, std::fabs(s[2]), std::fabs(s[3]) + 0.5f};
         o->tex[0] = {1.0f / u[0], 1.0f / std::sqrt(u[1]), std::exp2(s[2]), std::log2(u[3])};
         const float pw = std::pow(u[0], s[2]);
         // POW gives one scalar, which an unmasked destination receives in all four components.
         o->tex[1] = {pw, pw, pw, pw};
         o->pos = s;
     }},
};

// The legalised stream of `text` and the constant registers of its
// program.env rows (-1 for rows it does not read).
bool Compile(const char* text, std::vector<uint32_t>* tokens, int env_reg[8]) {
    // Has to come before the compiler is created and parses, as it installs the language.
    __glArbVpInstall();
    ProgramCompileRequest req{};
    req.text = text;
    req.text_length = uint32_t(std::strlen(text));
    ProgramCompiler* pc = __glPcCreateCompiler(kPcKindVertex, &req);
    if (!pc) return false;
    const uint32_t* t = nullptr;
    uint32_t bytes = 0;
    // Each step runs only if the one before it returned 0. A failure doesn't return early, so the
    // compiler is still freed at the end.
    bool ok = __glPcParse(pc) == 0 && __glPcCheckLimits(pc) == 0 && __glPcEmitTokens(pc, &t, &bytes) == 0;
    for (int i = 0; i < 8; ++i) env_reg[i] = -1;
    uintptr_t first = 0, count = 0;
    __glPcGetResult(pc, 1, &first);
    __glPcGetResult(pc, 2, &count);
    const auto* slots = reinterpret_cast<const PcConstantSlot*>(first);
    // A slot covers count rows in consecutive registers, with the kind in the top byte of key[0]
    // and the first row in key[1]. A slot for rows 0 to 3 at register 4 sets env_reg[0..3] to 4,
    // 5, 6 and 7. Rows from 8 up are passed over, as env_reg has 8 entries.
    for (uintptr_t i = 0; ok && i < count; ++i)
        if (slots[i].key[0] >> 24 == kPcStateEnv)
            for (uint32_t r = 0; r < slots[i].count && slots[i].key[1] + r < 8; ++r)
                env_reg[slots[i].key[1] + r] = int(slots[i].reg + r);
    if (ok) {
        ProgramShaderDesc desc{};
        desc.tokens = t;
        desc.token_bytes = bytes;
        ProgramLegalizeState* st = nullptr;
        ok = __glLegalizeProgramTokens(&desc, &__glTokDefaultLegalise, &st) == 0;
        // Copied before the release, which puts the description back on its input stream, and
        // before the compiler is freed.
        if (ok) tokens->assign(desc.tokens, desc.tokens + desc.token_bytes / 4);
        __glReleaseLegalizeState(&desc, st);
    }
    __glPcFreeCompiler(pc);
    return ok;
}

// The DEF constants of a stream into every lane.
void Define(const std::vector<uint32_t>& t, jittest::BlockHarness* h) {
    // Starts after the version token and steps by the length in bits 24 to 27 plus the instruction
    // token itself. A DEF, 0x05000051, has a length of 5 and so moves on by 6: its own token, the
    // register and four floats. The bound keeps all six inside the stream.
    for (size_t i = 1; i + 5 < t.size(); i += ((t[i] >> 24) & 0xF) + 1) {
        if ((t[i] & 0xFFFF) == 0xFFFF) break;
        if ((t[i] & 0xFFFF) != 81) continue;
        for (int k = 0; k < 4; ++k) std::memcpy(h->Lane(k).c[t[i + 1] & 0x7FF].v, &t[i + 2], 16);
    }
}

void ExpectNear(const V& want, const float* got, float tolerance, const std::string& where) {
    // The margin is absolute for values up to 1 and relative above: at 1e-6, a wanted 8 allows
    // 8e-6 and a wanted 0.01 still allows 1e-6.
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(got[c], want[c], tolerance * std::max(1.0f, std::fabs(want[c]))) << where << " c" << c;
}

void ExpectOutputs(const Out& want, const vsref::State& got, uint32_t tex_mask, float tolerance,
                   const std::string& where) {
    ExpectNear(want.pos, got.pos.v, tolerance, where + " position");
    ExpectNear(want.color, got.color[0].v, tolerance, where + " colour");
    for (int n = 0; n < 8; ++n)
        if (tex_mask >> n & 1) ExpectNear(want.tex[n], got.out[n].v, tolerance, where + " texcoord " + std::to_string(n));
}

TEST(VpCompare, ProgramsGiveTheirResultsOnTheGeneratorAndTheInterpreter) {
    for (const Program& prog : kPrograms) {
        SCOPED_TRACE(prog.name);
        jittest::BlockHarness h;  // a fresh host first: the compiler's pools come from its heap
        std::vector<uint32_t> tokens;
        int env_reg[8];
        ASSERT_TRUE(Compile(prog.text, &tokens, env_reg));
        Define(tokens, &h);
        Lane lanes[4];
        for (int k = 0; k < 4; ++k) {
            Lane& l = lanes[k];
            for (int a = 0; a < 16; ++a) l.in[a] = Input(a, k);
            l.in[8][0] = 1.0f + 0.6f * float(k);  // the address lanes: 1, 1.6, 2.2, 2.8
            // These rows differ by lane only for a moment. The harness gets lane 0's rows in all
            // four lanes, and the loop further down copies them into the other Lanes so that want
            // sees the same constants.
            for (int e = 0; e < 8; ++e) l.env[e] = Input(e + 3, k + 1);
            // Input registers are packed in the order of the inputs list: {0, 8} puts attribute 0
            // in register 0 and attribute 8 in register 1.
            for (size_t i = 0; i < prog.inputs.size(); ++i)
                std::memcpy(h.Lane(k).in[i].v, l.in[prog.inputs[i]].data(), 16);
            for (int e = 0; e < 8; ++e)
                if (env_reg[e] >= 0)
                    for (int j = 0; j < 4; ++j) std::memcpy(h.Lane(j).c[env_reg[e]].v, lanes[0].env[e].data(), 16);
        }
        for (int k = 1; k < 4; ++k)
            for (int e = 0; e < 8; ++e) lanes[k].env[e] = lanes[0].env[e];  // constants are shared
        ASSERT_EQ(h.Compile(tokens), 0u) << shader_asm::Disassemble(tokens);
        h.Run();
        auto ref = std::make_unique<vsref::State>();
        uint32_t tex_mask = 0;
        // Only texcoords named in the program's text are compared. The second program writes 0 and
        // 2, which gives a mask of 5.
        for (int n = 0; n < 8; ++n)
            if (std::strstr(prog.text, ("result.texcoord[" + std::to_string(n) + "]").c_str())) tex_mask |= 1u << n;
        for (int k = 0; k < 4; ++k) {
            // Made anew for each lane, so nothing a want function leaves unset carries over from
            // the lane before.
            Out want;
            prog.want(lanes[k], &want);
            const std::string lane = "lane " + std::to_string(k);
            ASSERT_TRUE(h.Reference(k, ref.get())) << shader_asm::Disassemble(tokens);
            ExpectOutputs(want, *ref, tex_mask, prog.tolerance, lane + " interpreter");
            ExpectOutputs(want, h.Generated(k), tex_mask, prog.tolerance, lane + " generator");
        }
    }
}

}  // namespace
