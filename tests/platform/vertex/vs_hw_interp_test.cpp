// The interpreter of hardware vertex instruction words on programs written
// word by word: the arithmetic of each opcode class, relative constant
// reads, the latch, loops, calls and returns, the end of the main part, and
// what it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "layer/shader/vertex/vs_hw_word.h"
#include "platform/vertex/vs_hw_interp.h"

namespace {

namespace vs = vs_hw_interp;

struct Src {
    ULONG file = 0, index = 0, sel = kVsSelXyzw;
};
constexpr Src kNone{};
Src R(ULONG i, ULONG sel = kVsSelXyzw) { return {kVsFileTemp, i, sel}; }
Src V(ULONG i, ULONG sel = kVsSelXyzw) { return {kVsFileInput, i, sel}; }
Src C(ULONG i, ULONG sel = kVsSelXyzw) { return {kVsFileConst + i / 32, i % 32, sel}; }
Src Latch(ULONG sel = kVsSelXyzw) { return {kVsFileSpecial, 0, sel}; }

// One instruction into the program.
void Put(std::vector<uint32_t>* p, ULONG op, ULONG kind, ULONG index, ULONG mask, Src a, Src b = kNone, Src c = kNone,
         ULONG latch = 0, ULONG rel_mode = 0, ULONG rel_comp = 0) {
    p->insert(p->end(), {VsSrcWord(0, a.file, a.index, a.sel, 0), VsSrcWord(0, b.file, b.index, b.sel, 0),
                         VsSrcWord(0, c.file, c.index, c.sel, 0),
                         VsDstWord(0, kind, index, mask, latch, 0, op, rel_mode, rel_comp)});
}

vs::Program Of(const std::vector<uint32_t>& words) {
    const uint32_t n = uint32_t(words.size() / 4);
    return {words.data(), n, n - 1};
}

// Each opcode class into output 8 from v0 = (1, 2, 3, 4), v1 = (0.5, -1, 4, 0),
// c0 = (2, 2, 2, 2).
TEST(VsHwInterp, OpcodesComputeTheirResultsByTable) {
    struct Case {
        const char* name;
        ULONG op;
        Src a, b, c;
        float want[4];
    };
    const Case cases[] = {
        {"MAD", kVsOpMad, V(0), C(0), V(1), {2.5f, 3, 10, 8}},
        {"DOT", kVsOpDot, V(0), V(1), kNone, {10.5f, 10.5f, 10.5f, 10.5f}},
        {"MAX", kVsOpMax, V(0), V(1), kNone, {1, 2, 4, 4}},
        {"SLT", kVsOpSlt, V(1), V(0), kNone, {1, 1, 0, 1}},
        {"SGE", kVsOpSge, V(1), V(0), kNone, {0, 0, 1, 0}},
        {"FRC", kVsOpFrc, V(1), kNone, kNone, {0.5f, 0, 0, 0}},
        {"RCP of x", kVsOpRcp, V(1, VsSelBroadcast(kVsSelX)), kNone, kNone, {2, 2, 2, 2}},
        {"RSQ of w", kVsOpRsq, V(0, kVsSelWwww), kNone, kNone, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"EXP of y", kVsOpExp, V(0, VsSelBroadcast(kVsSelY)), kNone, kNone, {4, 4, 4, 4}},
        {"LOG of w", kVsOpLog, V(0, kVsSelWwww), kNone, kNone, {2, 2, 2, 2}},
        {"selectors 1 and 0", kVsOpMov, {kVsFileSpecial, 1, VsSelectors(kVsSelOne, kVsSelZero, kVsSelOne, kVsSelZero)},
         kNone, kNone, {1, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> p;
        Put(&p, c.op, kVsKindOutput, kVsOutTexCoord0, 0xF, c.a, c.b, c.c);
        Put(&p, kVsOpNop, 0, 0, 0, kNone);
        vs::Machine m;
        m.inputs[0] = {{1, 2, 3, 4}};
        m.inputs[1] = {{0.5f, -1, 4, 0}};
        m.consts[0] = {{2, 2, 2, 2}};
        ASSERT_TRUE(vs::Run(Of(p), &m));
        for (int l = 0; l < 4; ++l) EXPECT_FLOAT_EQ(m.outputs[kVsOutTexCoord0].v[l], c.want[l]) << l;
        EXPECT_EQ(m.written[kVsOutTexCoord0], 0xFu);
    }
}

// The latch carries a scalar between instructions; a0 (loaded from the
// latch) indexes a constant; a loop of three rounds adds c1 three times;
// the program ends after its main part's last instruction.
TEST(VsHwInterp, TheLatchA0LoopsAndTheEndOfTheMainPart) {
    std::vector<uint32_t> p;
    Put(&p, kVsOpFloor, kVsKindSpecial, 0, 0xF, V(0, VsSelBroadcast(kVsSelY)), kNone, kNone, 1);  // latch <- 2
    Put(&p, kVsOpLoadA0, kVsKindSpecial, 1, 0x1, Latch());                                          // a0.x <- 2
    Put(&p, kVsOpMov, kVsKindOutput, kVsOutColour0, 0xF, C(10), kNone, kNone, 0, 1, 0);            // c[10 + a0.x]
    Put(&p, kVsOpMov, kVsKindTemp, 0, 0xF, {kVsFileSpecial, 1, VsSelBroadcast(kVsSelZero)});       // r0 <- 0
    // loop i0 (3 rounds): r0 += c1
    std::vector<uint32_t> loop = {VsSrcWord(0, kVsFileIntBool, 0, VsSelectors(0, 1, 2, 5), 0),
                                  VsSrcWord(0, kVsFileFlowA, 0, 0, 0), VsSetFlowDist(VsSrcWord(0, kVsFileFlowB, 0, 0, 0), 1),
                                  VsDstWord(0, 0, 0, 0, 0, 0, kVsOpLoopStart, 0, 0)};
    p.insert(p.end(), loop.begin(), loop.end());
    Put(&p, kVsOpMad, kVsKindTemp, 0, 0xF, C(1), {kVsFileSpecial, 1, VsSelBroadcast(kVsSelOne)}, R(0));
    Put(&p, kVsOpMov, kVsKindOutput, kVsOutTexCoord0, 0xF, R(0));
    Put(&p, kVsOpMov, kVsKindOutput, kVsOutFog, 0xF, C(1));  // after the main part: not run
    vs::Machine m;
    m.inputs[0] = {{0, 2.7f, 0, 0}};
    m.consts[12] = {{0.25f, 0.5f, 0.75f, 1}};
    m.consts[1] = {{1, 2, 3, 4}};
    m.ints[0][0] = 3;
    vs::Program prog = Of(p);
    prog.last = prog.count - 2;
    ASSERT_TRUE(vs::Run(prog, &m));
    EXPECT_FLOAT_EQ(m.outputs[kVsOutColour0].v[2], 0.75f);
    for (int l = 0; l < 4; ++l) EXPECT_FLOAT_EQ(m.outputs[kVsOutTexCoord0].v[l], 3.0f * float(l + 1)) << l;
    EXPECT_EQ(m.written[kVsOutFog], 0u);
}

// What does not decode is refused before anything runs; a call that never
// returns ends at the call-depth bound, a loop back at the step bound.
TEST(VsHwInterp, ProgramsItCannotRunAreRefused) {
    uint32_t at = 0;
    std::vector<uint32_t> p;
    Put(&p, kVsOpMov, kVsKindOutput, 0, 0xF, V(0));
    Put(&p, kVsOpMov, kVsKindOutput, 0, 0xF, V(0));
    p[4 + 3] = VsSetOpcode(p[4 + 3], 31);
    EXPECT_NE(vs::Unsupported(Of(p), &at), nullptr);
    EXPECT_EQ(at, 1u);
    p[4 + 3] = VsSetOpcode(p[4 + 3], kVsOpMov);
    p[4] = VsSetSrcSel(p[4], VsSelBroadcast(6));
    EXPECT_NE(vs::Unsupported(Of(p), &at), nullptr);
    vs::Machine m;
    EXPECT_FALSE(vs::Run(Of(p), &m));
    EXPECT_NE(vs::Unsupported(vs::Program{p.data(), 0, 0}, &at), nullptr);
    EXPECT_NE(vs::Unsupported(vs::Program{p.data(), vs::kVsMaxInstructions + 1, 0}, &at), nullptr);
    // A call to itself, forever: the call depth runs out.
    std::vector<uint32_t> call = {VsSrcWord(0, kVsFileSpecial, 2, VsSelBroadcast(kVsSelOne), 0),
                                  VsSetFlowDist(VsSrcWord(0, kVsFileFlowA, 0, 0, 0), 0),
                                  VsSrcWord(0, kVsFileFlowB, 0, 0, 0) | (1u << 10),
                                  VsDstWord(0, 0, 0, 0, 0, 1, kVsOpBranch, 0, 0)};
    call.insert(call.end(), {0, 0, 0, 0});
    EXPECT_EQ(vs::Unsupported(Of(call), &at), nullptr);
    EXPECT_FALSE(vs::Run(Of(call), &m));
}

}  // namespace
