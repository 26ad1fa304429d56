// Whole shaders through JitCreateShader: token copies per variant, the
// declarations, the instruction list, and loops, repeats, conditionals and
// breaks run on four vertices through the real fetch and output code.
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "tools/vs_reference/jit_block_harness.h"
#include "jit_fixture.h"
#include "layer/vscodegen/jit_program.h"

namespace jittest {
namespace {

using namespace tok;

constexpr uint32_t kDcl = 31, kMov = 1, kAdd = 2, kMad = 4, kLoop = 27, kEndLoop = 29, kRep = 38, kEndRep = 39,
                   kIf = 40, kIfc = 41, kElse = 42, kEndIf = 43, kBreak = 44, kBreakc = 45, kCallNz = 26,
                   kCall = 25, kLabel = 30, kRet = 28, kDefI = 48, kSetp = 94;
constexpr uint32_t Int(uint32_t n) { return Reg(7, n); }
constexpr uint32_t Bool(uint32_t n) { return Reg(14, n); }
constexpr uint32_t Label(uint32_t n) { return Reg(18, n); }
constexpr uint32_t LoopReg() { return Reg(15, 0) | 0xE40000; }
constexpr uint32_t Pred(uint32_t swizzle = 0, uint32_t mod = 0) { return Src(19, 0, swizzle, mod); }
constexpr uint32_t Cmp(uint32_t op, uint32_t code, uint32_t after) { return Op(op, after) | (code << 16); }

// vs_2_0 prologue: dcl_position v0, then the body, mov oPos, r0, END.
std::vector<uint32_t> Shader(std::vector<uint32_t> body, uint32_t version = kVs20) {
    std::vector<uint32_t> t = {version, Op(kDcl, 2), 0x80000000u, Dst(1, 0)};
    t.insert(t.end(), body.begin(), body.end());
    const std::vector<uint32_t> tail = {Op(kMov, 2), Dst(4, 0), Src(0, 0), kEnd};
    t.insert(t.end(), tail.begin(), tail.end());
    return t;
}

class JitProgramTest : public JitTest {
protected:
    // Runs `tokens` on four vertices whose positions are `in` and returns
    // the four output positions (raw, no transform).
    ULONG Run(const std::vector<uint32_t>& tokens, const float in[4][4], float out[4][4]) {
        JitShader* s = nullptr;
        const ULONG status = JitCreateShader(nullptr, machine_, &s, tokens.data(), ULONG(4 * tokens.size()), 1,
                                             nullptr);
        if (status != kJitOk) return status;
        for (const auto& [n, v] : ints_) JitSetIntConstants(s, n, 1, v.data());
        for (const auto& [n, v] : floats_) JitSetFloatConstants(s, n, 1, v.data());
        for (const auto& [n, v] : bools_) JitSetBoolConstants(s, n, 1, &v);
        JitApplyDefinedConstants(s);
        Declare(s, {{0, 0, 16, 3, 0, 0, 0}});
        JitStreamSource src = {reinterpret_cast<uintptr_t>(in), 16};
        JitSetStreamSource(s, 0, &src);
        const JitOutputFormat f = Format(16);
        JitSetOutputFormat(s, &f);
        JitSetOutputBuffer(s, out);
        JitSetVertexCount(s, 4);
        const ULONG r = JitRunVertexRoutine(s, 1);
        JitDestroyShader(&s);
        return r;
    }
    std::vector<std::pair<ULONG, std::vector<int32_t>>> ints_;
    std::vector<std::pair<ULONG, std::vector<float>>> floats_;
    std::vector<std::pair<ULONG, uint8_t>> bools_;
};

// A shader record for compile units built directly.
struct BareShader {
    BareShader() {
        JitCreateConstantFile(&file, kJitFloatConstants, kJitIntConstants, kJitBoolConstants);
        s.constants = &file;
        s.info = &info;
        s.params = static_cast<JitRunParams*>(JitAlloc(sizeof(JitRunParams)));
    }
    ~BareShader() {
        JitFree(s.params);
        JitFree(s.output_map);
        JitFreeConstantFile(&file);
    }
    JitConstantFile file = {};
    JitRoutineInfo info = {};
    JitShader s = {};
};

const float kLanes[4][4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {2, 0, 0, 1}, {-2, 0, 0, 1}};

// ---- compile unit ----

TEST(JitCopyTokensTest, VariantsDropTheirOutputs) {
    const std::vector<uint32_t> t = {kVs11, Op(kMov), Dst(4, 0), Src(1, 0), 0, 0xFFFE | (1u << 16), 0x1234,
                                     Op(kMov), Dst(5, 0), Src(1, 1), Op(kMad), Dst(0, 0), Src(1, 0), Src(1, 1),
                                     Src(1, 2), kEnd};
    uint32_t out[32];
    ASSERT_EQ(JitCopyTokens(t.data(), ULONG(t.size()), 0, out, 32), 13u);
    EXPECT_EQ(out[1], Op(kMov, 2));
    EXPECT_EQ(out[4], Op(kMov, 2)) << "NOP and comment removed";
    EXPECT_EQ(out[7], Op(kMad, 4)) << "vs_1_1 MAD carries length 4";
    ASSERT_EQ(JitCopyTokens(t.data(), ULONG(t.size()), 1, out, 32), 10u);
    EXPECT_EQ(out[2], Dst(4, 0));
    EXPECT_EQ(out[5], Dst(0, 0));
    ASSERT_EQ(JitCopyTokens(t.data(), ULONG(t.size()), 2, out, 32), 10u);
    EXPECT_EQ(out[2], Dst(5, 0));
    EXPECT_EQ(JitCopyTokens(t.data(), ULONG(t.size()), 0, out, 8), 0u) << "no room";
    EXPECT_EQ(JitCopyTokens(t.data(), ULONG(t.size()) - 1, 0, out, 32), 0u) << "no END";
}

TEST_F(JitProgramTest, Vs30OutputMapAndLimit) {
    std::vector<uint32_t> t = {kVs30, Op(kDcl, 2), 0x80000005u | (3u << 16), Dst(6, 5, 0xC), Op(kDcl, 2),
                               0x8000000Au | (4u << 16), Dst(6, 2), Op(kMov, 2), Dst(6, 5, 0xC), Src(2, 0), kEnd};
    JitShader* s = nullptr;
    ASSERT_EQ(JitCreateShader(nullptr, machine_, &s, t.data(), ULONG(4 * t.size()), 1, nullptr), kJitOk);
    ASSERT_EQ(s->output_map_count, 2u);
    EXPECT_EQ(s->output_map[0].fixed_offset, 0xE80u + 192);
    EXPECT_EQ(s->output_map[0].oreg_offset, 0xE80u + 320 + 32);
    EXPECT_EQ(s->output_map[1].fixed_offset, 0xE80u + 192 + 16);
    EXPECT_EQ(s->output_map[1].oreg_offset, 0xE80u + 320 + 48);
    EXPECT_EQ(s->info->word[10], 1u);
    EXPECT_EQ(s->info->word[18], 2u);
    EXPECT_EQ(s->params->output_decl_count, 2u) << "dcl_color4 recorded without a pair";
    JitDestroyShader(&s);
    // More output declarations than the parameter block holds.
    std::vector<uint32_t> many = {kVs30};
    for (uint32_t i = 0; i < kJitOutputDeclWords + 1; ++i) {
        const std::vector<uint32_t> d = {Op(kDcl, 2), 0x80000005u | ((i & 15) << 16), Dst(6, i % 12)};
        many.insert(many.end(), d.begin(), d.end());
    }
    many.push_back(kEnd);
    EXPECT_EQ(JitCreateShader(nullptr, machine_, &s, many.data(), ULONG(4 * many.size()), 1, nullptr), kJitFailed);
}

TEST_F(JitProgramTest, InputDeclarationsRecordedOncePerShader) {
    const std::vector<uint32_t> t = {kVs11, Op(kDcl), 0x80000000u, Dst(1, 0), Op(kMov), Dst(4, 0), Src(1, 0),
                                     Op(kMov), Dst(5, 0), Src(1, 0), kEnd};
    JitShader* s = nullptr;
    ASSERT_EQ(JitCreateShader(nullptr, machine_, &s, t.data(), ULONG(4 * t.size()), 7, nullptr), kJitOk);
    EXPECT_EQ(s->info->word[23], 1u);
    EXPECT_TRUE(s->code[0] && s->code[1] && s->code[2]);
    JitDestroyShader(&s);
}

// ---- program structure ----

struct Structure {
    const char* name;
    std::vector<uint32_t> tokens;
    std::vector<ULONG> kinds;
};

TEST_F(JitProgramTest, InstructionListsByTable) {
    const uint32_t mov[] = {Op(kMov, 2), Dst(0, 1), Src(1, 0)};
    const Structure cases[] = {
        {"straight", {kVs20, mov[0], mov[1], mov[2], mov[0], mov[1], mov[2], kEnd}, {19, 0, 20}},
        {"predicated between plain",
         {kVs20, mov[0], mov[1], mov[2], Op(kMov, 3) | 0x10000000u, Dst(0, 2), Pred(), Src(1, 0), mov[0], mov[1],
          mov[2], kEnd},
         {19, 0, 0, 0, 20}},
        {"indexed destination ends its block",
         {kVs30, Op(kMov, 3), Dst(6, 0) | 0x2000, LoopReg(), Src(1, 0), mov[0], mov[1], mov[2], kEnd},
         {19, 0, 0, 20}},
        {"callnz inlined",
         {kVs20, Op(kCallNz, 2), Label(1), Bool(0), Op(kRet), Op(kLabel, 1), Label(1), mov[0], mov[1], mov[2],
          Op(kRet), kEnd},
         {19, 1, 21, 0, 22, 5, 20}},
        {"loop and lane if", {kVs20, Op(kLoop, 2), LoopReg(), Int(0), Cmp(kIfc, 1, 2), Src(1, 0), Src(2, 0),
                              mov[0], mov[1], mov[2], Op(kEndIf), Op(kEndLoop), kEnd},
         {19, 7, 2, 0, 6, 8, 20}},
    };
    for (const Structure& c : cases) {
        BareShader bare;
        JitCompileUnit unit;
        ASSERT_EQ(JitCompileUnitInit(&unit, &bare.s, c.tokens.data(), ULONG(4 * c.tokens.size()), 0), 0u) << c.name;
        std::vector<ULONG> kinds;
        for (ULONG i = 0; i < unit.program->Count(); ++i) kinds.push_back(unit.program->At(i)->Kind());
        EXPECT_EQ(kinds, c.kinds) << c.name;
        EXPECT_EQ(JitCompile(&unit), 1u) << c.name;
        EXPECT_EQ(unit.program->Small(), c.kinds.size() == 3) << c.name;
        JitCompileUnitRelease(&unit);
    }
}

TEST_F(JitProgramTest, CallNzStreamAndMaskedRegions) {
    const std::vector<uint32_t> t = {kVs20, Op(kCallNz, 2), Label(1), Bool(0) | (13u << 24), Op(kRet),
                                     Op(kLabel, 1), Label(1), Op(kMov, 2), Dst(0, 1), Src(1, 0), Op(kRet), kEnd};
    BareShader bare;
    JitCompileUnit unit;
    ASSERT_EQ(JitCompileUnitInit(&unit, &bare.s, t.data(), ULONG(4 * t.size()), 0), 0u);
    const std::vector<uint32_t> want = {kVs20, 0x01000028u, Bool(0) | (13u << 24), 223, Op(kMov, 2), Dst(0, 1),
                                        Src(1, 0), 222, kEndIf, Op(kRet), kEnd};
    EXPECT_EQ(std::vector<uint32_t>(unit.program->Stream(), unit.program->Stream() + unit.program->StreamCount()),
              want);
    JitCompileUnitRelease(&unit);
}

// main: the body; call l1 ... l4 each call the next; l5 holds `sub`.
std::vector<uint32_t> CallChain(const std::vector<uint32_t>& body, const std::vector<uint32_t>& sub,
                                uint32_t last_call = Op(kCall, 1), uint32_t last_param = 0) {
    std::vector<uint32_t> t = {kVs20, Op(kDcl, 2), 0x80000000u, Dst(1, 0)};
    t.insert(t.end(), body.begin(), body.end());
    t.insert(t.end(), {Op(kMov, 2), Dst(4, 0), Src(0, 0), Op(kRet)});
    for (uint32_t n = 1; n <= 4; ++n) {
        t.insert(t.end(), {Op(kLabel, 1), Label(n), n == 4 ? last_call : Op(kCall, 1), Label(n + 1)});
        if (n == 4 && last_param) t.push_back(last_param);
        t.push_back(Op(kRet));
    }
    t.insert(t.end(), {Op(kLabel, 1), Label(5)});
    t.insert(t.end(), sub.begin(), sub.end());
    t.insert(t.end(), {Op(kRet), kEnd});
    return t;
}

TEST_F(JitProgramTest, CallChainFiveDeepLeavesOneCallWhichRuns) {
    const std::vector<uint32_t> add = {Op(kAdd, 3), Dst(0, 0, 2), Src(0, 0), Src(2, 0, 0x00)};
    const std::vector<uint32_t> body = {Op(kMov, 2), Dst(0, 0), Src(1, 0), Op(kCall, 1), Label(1)};
    {
        const auto t = CallChain(body, add);
        BareShader bare;
        JitCompileUnit unit;
        ASSERT_EQ(JitCompileUnitInit(&unit, &bare.s, t.data(), ULONG(4 * t.size()), 0), 0u);
        ULONG calls = 0, labels = 0, exits = 0;
        for (ULONG i = 0; i < unit.program->Count(); ++i) {
            const JitInstruction* o = unit.program->At(i);
            calls += o->Kind() == kJitKindCall;
            labels += o->Kind() == kJitKindLabel;
            exits += o->Kind() == kJitKindExit;
            if (o->Kind() == kJitKindLabel) {
                EXPECT_EQ(o->subroutine, 1u);
            }
        }
        EXPECT_EQ(calls, 1u);
        EXPECT_EQ(labels, 1u) << "only the subroutine the call was left to";
        EXPECT_EQ(exits, 2u);
        EXPECT_EQ(JitCompile(&unit), 1u);
        JitCompileUnitRelease(&unit);
    }
    floats_ = {{0, {1.5f, 0, 0, 0}}};
    const struct {
        const char* name;
        uint32_t call, param;
        uint8_t b0;
        float want;
    } cases[] = {
        {"call", Op(kCall, 1), 0, 0, 1.5f},
        {"callnz b0 true", Op(kCallNz, 2), Bool(0), 1, 1.5f},
        {"callnz b0 false", Op(kCallNz, 2), Bool(0), 0, 0.0f},
        {"callnz !b0 false", Op(kCallNz, 2), Bool(0) | (13u << 24), 0, 1.5f},
    };
    for (const auto& c : cases) {
        bools_ = {{0, c.b0}};
        float out[4][4] = {};
        ASSERT_EQ(Run(CallChain(body, add, c.call, c.param), kLanes, out), kJitOk) << c.name;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(out[k][0], kLanes[k][0]) << c.name;
            EXPECT_EQ(out[k][1], c.want) << c.name;
        }
    }
}

TEST_F(JitProgramTest, LoopInsideACalledSubroutineKeepsTheCallersLoop) {
    // loop aL, i0 (2, 1, 1) { call (five deep); add r0.z, r0.z, c[aL].x }
    // where the subroutine runs loop aL, i1 (3, 0, 2) { add r0.y, r0.y, c[aL].x }
    // from depth 0: 2 x (c0 + c2 + c4) = 42 and c1 + c2 = 6.
    ints_ = {{0, {2, 1, 1, 0}}, {1, {3, 0, 2, 0}}};
    floats_ = {};
    for (ULONG n = 0; n < 8; ++n) floats_.push_back({n, {float(1u << n), 0, 0, 0}});
    const uint32_t rel = Src(2, 0, 0x00) | 0x2000;
    const std::vector<uint32_t> body = {Op(kMov, 2), Dst(0, 0), Src(1, 0), Op(kLoop, 2), LoopReg(), Int(0),
                                        Op(kCall, 1), Label(1), Op(kAdd, 4), Dst(0, 0, 4), Src(0, 0), rel,
                                        LoopReg(), Op(kEndLoop)};
    const std::vector<uint32_t> sub = {Op(kLoop, 2), LoopReg(), Int(1), Op(kAdd, 4), Dst(0, 0, 2), Src(0, 0), rel,
                                       LoopReg(), Op(kEndLoop)};
    float out[4][4] = {};
    ASSERT_EQ(Run(CallChain(body, sub), kLanes, out), kJitOk);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(out[k][0], kLanes[k][0]) << k;
        EXPECT_EQ(out[k][1], 42.0f) << k;
        EXPECT_EQ(out[k][2], 6.0f) << k;
    }
}

TEST(JitProgramCallTest, DivergingLanesInACalledSubroutineMatchTheInterpreter) {
    // loop aL, i0 (3, 1, 2) { call (five deep) } where the subroutine runs
    // if_gt v0.x, c15.x { add r0.y, r0.y, c[aL].x } else { add r0.z, r0.z, c1.x }
    // and rep i1 (2) { add r0.w, r0.w, c2.x }.
    BlockHarness h;
    for (int n = 0; n < 16; ++n)
        for (int c = 0; c < 4; ++c) h.Lane(0).c[n].v[c] = n == 15 ? 0.0f : float(10 * n + c + 1);
    h.Lane(0).ic[0][0] = 3;
    h.Lane(0).ic[0][1] = 1;
    h.Lane(0).ic[0][2] = 2;
    h.Lane(0).ic[1][0] = 2;
    for (ULONG k = 0; k < 4; ++k) {
        for (int c = 0; c < 4; ++c) h.Lane(k).in[0].v[c] = (k % 2 ? 1.0f : -1.0f) * float(c + 1);
        std::memcpy(h.Lane(k).c, h.Lane(0).c, sizeof(h.Lane(0).c));
        std::memcpy(h.Lane(k).ic, h.Lane(0).ic, sizeof(h.Lane(0).ic));
    }
    std::vector<uint32_t> plain = {Op(kMov, 2), Dst(0, 0), Src(1, 0), Op(kLoop, 2), LoopReg(), Int(0),
                                   Op(kCall, 1), Label(1), Op(kEndLoop)};
    // The same call under a per-lane IF true in lanes 0 and 2 only (v0.y < 0).
    std::vector<uint32_t> under_if = plain;
    under_if.insert(under_if.begin() + 6, {Cmp(kIfc, 4, 2), Src(1, 0, 0x55), Src(2, 15, 0x00)});
    under_if.insert(under_if.end() - 1, Op(kEndIf));
    const std::vector<uint32_t> sub = {Cmp(kIfc, 1, 2), Src(1, 0, 0x00), Src(2, 15, 0x00), Op(kAdd, 4),
                                       Dst(0, 0, 2), Src(0, 0), Src(2, 0, 0x00) | 0x2000, LoopReg(), Op(kElse),
                                       Op(kAdd, 3), Dst(0, 0, 4), Src(0, 0), Src(2, 1, 0x00), Op(kEndIf),
                                       Op(kRep, 1), Int(1), Op(kAdd, 3), Dst(0, 0, 8), Src(0, 0), Src(2, 2, 0x00),
                                       Op(kEndRep)};
    for (const auto* body : {&plain, &under_if}) {
        const bool masked = body == &under_if;
        ASSERT_EQ(h.CompileProgram(CallChain(*body, sub)), 0u) << masked;
        h.Run();
        for (ULONG k = 0; k < 4; ++k) {
            vsref::State ref;
            ASSERT_TRUE(h.Reference(k, &ref));
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(h.Generated(k).r[0].v[c], ref.r[0].v[c]) << masked << " r0." << c << " lane " << k;
                EXPECT_EQ(h.Generated(k).pos.v[c], ref.pos.v[c]) << masked << " oPos." << c << " lane " << k;
            }
        }
        // Lane 1 (v0.x > 0): c1 + c3 + c5 unless masked off; lane 0 three
        // times c1.x; w 2 x 3 x c2.x.
        EXPECT_EQ(h.Generated(1).r[0].v[1], masked ? 2.0f : 2.0f + 11 + 31 + 51) << masked;
        EXPECT_EQ(h.Generated(0).r[0].v[2], -3.0f + 3 * 11) << masked;
        EXPECT_EQ(h.Generated(0).r[0].v[3], -4.0f + 6 * 21) << masked;
    }
}

// ---- running ----

TEST_F(JitProgramTest, LoopsAndRepeats) {
    struct Case {
        const char* name;
        int32_t count;
        float want;
    };
    // r0 = v0; rep i0 { add r0.y, r0.y, c0.x } with c0.x = 1.5.
    for (const Case& c : {Case{"three", 3, 4.5f}, Case{"zero", 0, 0.0f}, Case{"one", 1, 1.5f},
                          Case{"negative", -5, 0.0f}, Case{"bounded at 255", 100000, 255 * 1.5f}}) {
        ints_ = {{0, {c.count, 0, 0, 0}}};
        floats_ = {{0, {1.5f, 0, 0, 0}}};
        const auto t = Shader({Op(kMov, 2), Dst(0, 0), Src(1, 0), Op(kRep, 1), Int(0), Op(kAdd, 3), Dst(0, 0, 2),
                               Src(0, 0), Src(2, 0, 0x00), Op(kEndRep)});
        float out[4][4] = {};
        ASSERT_EQ(Run(t, kLanes, out), kJitOk) << c.name;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(out[k][0], kLanes[k][0]) << c.name;
            EXPECT_EQ(out[k][1], c.want) << c.name;
        }
    }
}

TEST_F(JitProgramTest, ValueReadAtTheTopOfALoopStaysLiveAtItsBottom) {
    // rep 3 { add r1.x, r1.x, r0.x; if b0 endif; mov r0.x, c1.x }: the move
    // at the bottom is read by the next iteration's add.
    ints_ = {{0, {3, 0, 0, 0}}};
    floats_ = {{0, {0, 0, 0, 0}}, {1, {10, 0, 0, 0}}};
    bools_ = {{0, 0}};
    const auto t = Shader({Op(kMov, 2), Dst(0, 0), Src(1, 0), Op(kMov, 2), Dst(0, 1), Src(2, 0), Op(kRep, 1),
                           Int(0), Op(kAdd, 3), Dst(0, 1, 1), Src(0, 1), Src(0, 0), Op(kIf, 1), Bool(0),
                           Op(kEndIf), Op(kMov, 2), Dst(0, 0, 1), Src(2, 1, 0x00), Op(kEndRep), Op(kMov, 2),
                           Dst(0, 0), Src(0, 1)});
    float out[4][4] = {};
    ASSERT_EQ(Run(t, kLanes, out), kJitOk);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k][0], kLanes[k][0] + 20.0f) << k;
}

TEST_F(JitProgramTest, TemporaryNobodyReadsIsNotLiveOut) {
    // r5 written in the first block, never read: dead after it; r6 read by
    // the last block: live.
    const std::vector<uint32_t> t = {kVs20, Op(kMov, 2), Dst(0, 5), Src(1, 0), Op(kMov, 2), Dst(0, 6), Src(1, 0),
                                     Op(kIf, 1), Bool(0), Op(kEndIf), Op(kMov, 2), Dst(4, 0), Src(0, 6), kEnd};
    BareShader bare;
    JitCompileUnit unit;
    ASSERT_EQ(JitCompileUnitInit(&unit, &bare.s, t.data(), ULONG(4 * t.size()), 0), 0u);
    ASSERT_EQ(JitCompile(&unit), 1u);
    JitInstruction* first = unit.program->At(1);
    ASSERT_EQ(first->Kind(), 0u);
    EXPECT_EQ(first->IsLive(5 * 64), 0u);
    EXPECT_EQ(first->IsLive(6 * 64), 1u);
    EXPECT_EQ(first->IsLive(kJitPosBase), 1u) << "outputs are always stored";
    JitCompileUnitRelease(&unit);
}

TEST_F(JitProgramTest, NestedLoopsWalkConstantsAndRestoreAL) {
    // loop aL, i0 (count 3, start 1, step 2): loop aL, i1 (count 2, start 0,
    // step 1): add r0.y, r0.y, c[aL].x; endloop; add r0.z, r0.z, c[aL].x.
    ints_ = {{0, {3, 1, 2, 0}}, {1, {2, 0, 1, 0}}};
    floats_ = {};
    for (ULONG n = 0; n < 8; ++n) floats_.push_back({n, {float(1u << n), 0, 0, 0}});
    const uint32_t rel = Src(2, 0, 0x00) | 0x2000;
    const auto t = Shader({Op(kMov, 2), Dst(0, 0), Src(1, 0), Op(kLoop, 2), LoopReg(), Int(0), Op(kLoop, 2),
                           LoopReg(), Int(1), Op(kAdd, 4), Dst(0, 0, 2), Src(0, 0), rel, LoopReg(), Op(kEndLoop),
                           Op(kAdd, 4), Dst(0, 0, 4), Src(0, 0), rel, LoopReg(), Op(kEndLoop)});
    float out[4][4] = {};
    ASSERT_EQ(Run(t, kLanes, out), kJitOk);
    // Inner: 3 x (c0 + c1) = 9; outer aL = 1, 3, 5: 2 + 8 + 32 = 42.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(out[k][1], 9.0f);
        EXPECT_EQ(out[k][2], 42.0f);
    }
}

TEST_F(JitProgramTest, LaneConditionals) {
    floats_ = {{0, {0, 0, 0, 0}}, {1, {10, 0, 0, 0}}, {2, {20, 0, 0, 0}}};
    // if_gt v0.x, c0.x: r0.y = c1.x else r0.y = c2.x endif: lanes 0 and 2 true.
    const auto with_else = Shader({Op(kMov, 2), Dst(0, 0), Src(1, 0), Cmp(kIfc, 1, 2), Src(1, 0, 0x00),
                                   Src(2, 0, 0x00), Op(kMov, 2), Dst(0, 0, 2), Src(2, 1, 0x00), Op(kElse),
                                   Op(kMov, 2), Dst(0, 0, 2), Src(2, 2, 0x00), Op(kEndIf)});
    float out[4][4] = {};
    ASSERT_EQ(Run(with_else, kLanes, out), kJitOk);
    const float want[4] = {10, 20, 10, 20};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k][1], want[k]) << k;
    // No lane true, no ELSE: the body is skipped.
    const auto none = Shader({Op(kMov, 2), Dst(0, 0), Src(1, 0), Cmp(kIfc, 1, 2), Src(1, 0, 0x00),
                              Src(2, 1, 0x00), Op(kMov, 2), Dst(0, 0, 2), Src(2, 1, 0x00), Op(kEndIf)});
    ASSERT_EQ(Run(none, kLanes, out), kJitOk);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k][1], 0.0f) << k;
}

TEST_F(JitProgramTest, MaskedWriteKeepsTheEarlierStore) {
    // r0.y = 10, then 20 in the lanes where v0.x > 0: the first store must
    // survive for the other lanes.
    floats_ = {{0, {0, 0, 0, 0}}, {1, {10, 0, 0, 0}}, {2, {20, 0, 0, 0}}};
    const auto t = Shader({Op(kMov, 2), Dst(0, 0), Src(1, 0), Op(kMov, 2), Dst(0, 0, 2), Src(2, 1, 0x00),
                           Cmp(kIfc, 1, 2), Src(1, 0, 0x00), Src(2, 0, 0x00), Op(kMov, 2), Dst(0, 0, 2),
                           Src(2, 2, 0x00), Op(kEndIf)});
    float out[4][4] = {};
    ASSERT_EQ(Run(t, kLanes, out), kJitOk);
    const float want[4] = {20, 10, 20, 10};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k][1], want[k]) << k;
}

TEST_F(JitProgramTest, BooleanIfWithNot) {
    floats_ = {{1, {10, 0, 0, 0}}};
    const auto t = Shader({Op(kMov, 2), Dst(0, 0), Src(1, 0), Op(kIf, 1), Bool(3) | (13u << 24), Op(kMov, 2),
                           Dst(0, 0, 2), Src(2, 1, 0x00), Op(kEndIf)});
    float out[4][4] = {};
    for (uint8_t b : {uint8_t{0}, uint8_t{1}}) {
        bools_ = {{3, b}};
        ASSERT_EQ(Run(t, kLanes, out), kJitOk);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k][1], b ? 0.0f : 10.0f) << int(b);
    }
}

TEST_F(JitProgramTest, BreakcDivergingAndForAll) {
    // rep i0 (10): break_gt r0.y, v0.x; add r0.y, r0.y, c0.x (1).
    ints_ = {{0, {10, 0, 0, 0}}};
    floats_ = {{0, {1, 0, 0, 0}}, {1, {-5, 0, 0, 0}}};
    const auto t = Shader({Op(kMov, 2), Dst(0, 0), Src(1, 0), Op(kMov, 2), Dst(0, 0, 2), Src(2, 1, 0x00),
                           Op(kRep, 1), Int(0), Cmp(kBreakc, 3, 2), Src(0, 0, 0x55), Src(1, 0, 0x00), Op(kAdd, 3),
                           Dst(0, 0, 2), Src(0, 0), Src(2, 0, 0x00), Op(kEndRep)});
    float out[4][4] = {};
    ASSERT_EQ(Run(t, kLanes, out), kJitOk);
    // Each lane counts up from -5 until r0.y >= v0.x.
    const float want[4] = {1, -1, 2, -2};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k][1], want[k]) << k;
}

TEST_F(JitProgramTest, PredicatedBlockWithNotKeepsOldValues) {
    floats_ = {{0, {0, 0, 0, 0}}, {1, {7, 0, 0, 0}}};
    // setp_gt p0.x, v0.x, c0.x; (!p0.x) mov r0.y, c1.x.
    const auto t = Shader({Op(kMov, 2), Dst(0, 0), Src(1, 0), Cmp(kSetp, 1, 3), Dst(19, 0, 1), Src(1, 0, 0x00),
                           Src(2, 0, 0x00), Op(kMov, 3) | 0x10000000u, Dst(0, 0, 2), Pred(0x00, 13),
                           Src(2, 1, 0x00)});
    float out[4][4] = {};
    ASSERT_EQ(Run(t, kLanes, out), kJitOk);
    const float want[4] = {0, 7, 0, 7};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k][1], want[k]) << k;
}

TEST_F(JitProgramTest, SetpInsideNestedLoops) {
    ints_ = {{0, {2, 0, 0, 0}}};
    floats_ = {{0, {0, 0, 0, 0}}, {1, {1, 0, 0, 0}}};
    // rep 2 { rep 2 { setp_gt p0.x, v0.x, c0.x; (p0.x) add r0.y, r0.y, c1.x } }
    const auto t = Shader({Op(kMov, 2), Dst(0, 0), Src(1, 0), Op(kRep, 1), Int(0), Op(kRep, 1), Int(0),
                           Cmp(kSetp, 1, 3), Dst(19, 0, 1), Src(1, 0, 0x00), Src(2, 0, 0x00),
                           Op(kAdd, 4) | 0x10000000u, Dst(0, 0, 2), Pred(0x00), Src(0, 0), Src(2, 1, 0x00),
                           Op(kEndRep), Op(kEndRep)});
    float out[4][4] = {};
    ASSERT_EQ(Run(t, kLanes, out), kJitOk);
    const float want[4] = {4, 0, 4, 0};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k][1], want[k]) << k;
}

// ---- the three variants ----

TEST_F(JitProgramTest, VariantsCullThenCompact) {
    struct Vertex {
        float pos[4];
        uint32_t color;
    };
    Vertex v[8];
    for (uint32_t i = 0; i < 8; ++i) {
        const float x = i == 3 ? 5.0f : float(i) * 0.25f - 1.0f;  // vertex 3 lies right of the view
        v[i] = {{x, 0.5f - 0.1f * float(i), i == 4 ? -1.0f : 0.5f, 2.0f}, 0xFF000000u | (i * 0x010203u)};
    }
    const std::vector<uint32_t> t = {kVs11, Op(kDcl), 0x80000000u, Dst(1, 0), Op(kDcl), 0x8000000Au, Dst(1, 1),
                                     Op(kMov), Dst(4, 0), Src(1, 0), Op(kMov), Dst(5, 0), Src(1, 1), kEnd};
    JitShader* s = nullptr;
    ULONG sizes[3] = {};
    ASSERT_EQ(JitCreateShader(nullptr, machine_, &s, t.data(), ULONG(4 * t.size()), 7, sizes), kJitOk);
    EXPECT_TRUE(sizes[0] && sizes[1] && sizes[2]);
    EXPECT_LT(sizes[1], sizes[0]) << "variant 1 computes the position only";
    EXPECT_EQ(s->params->input_mask[1], 1u);
    EXPECT_EQ(s->params->input_mask[2], 2u);
    Declare(s, {{0, 0, 16, 3, 0, 0, 0}, {0, 16, 4, 4, 1, 0, 0}});
    JitStreamSource src = {reinterpret_cast<uintptr_t>(v), sizeof(Vertex)};
    JitSetStreamSource(s, 0, &src);

    // Variant 1: divided positions and clip codes.
    float aux[8][4] = {};
    uint32_t clip[8] = {};
    JitInputParamRecord rec = {};
    rec.clip_buffer = reinterpret_cast<uintptr_t>(clip);
    ASSERT_EQ(JitSetInputParams(s, kJitParamClipCodes | kJitParamDivideOnly, &rec), kJitOk);
    JitOutputFormat f = Format(16);
    JitSetOutputFormat(s, &f);
    JitSetOutputBuffer(s, aux);
    JitSetVertexCount(s, 8);
    ASSERT_EQ(JitRunVertexRoutine(s, 2), kJitOk);
    for (uint32_t i = 0; i < 8; ++i) {
        const float* p = v[i].pos;
        EXPECT_EQ(aux[i][0], p[0] * (1.0f / p[3])) << i;
        EXPECT_EQ(aux[i][1], p[1] * (1.0f / p[3])) << i;
        EXPECT_EQ(aux[i][2], p[2] * (1.0f / p[3])) << i;
        EXPECT_EQ(aux[i][3], 1.0f / p[3]) << i;
        const uint32_t want = (p[0] < -p[3]) | (p[0] > p[3]) << 1 | (p[1] > p[3]) << 2 | (p[1] < -p[3]) << 3 |
                              (p[2] < 0) << 4 | (p[2] > p[3]) << 5;
        EXPECT_EQ(clip[i] & 0x3F, want) << i;
    }
    EXPECT_NE(clip[3] & 2, 0u);
    EXPECT_NE(clip[4] & 16, 0u);

    // Variant 0 on every vertex, for comparison.
    ASSERT_EQ(JitSetInputParams(s, 0, &rec), kJitOk);
    uint8_t full[8 * 20];
    f = Format(20, 16);
    JitSetOutputFormat(s, &f);
    JitSetOutputBuffer(s, full);
    JitSetVertexCount(s, 8);
    ASSERT_EQ(JitRunVertexRoutine(s, 1), kJitOk);

    // Variant 2 over the survivors (3 and 4 culled), positions from the pre-pass.
    const uint32_t keep[6] = {0, 1, 2, 5, 6, 7};
    const uint16_t list[8] = {0, 1, 2, 5, 6, 7 - 6, 0, 0};
    uint8_t part[6 * 20];
    JitSetIndexBuffer(s, list, 6);
    JitSetAuxBuffer(s, aux);
    JitSetOutputBuffer(s, part);
    ASSERT_EQ(JitRunVertexRoutine(s, 4), kJitOk);
    for (uint32_t j = 0; j < 6; ++j) {
        float got[4];
        uint32_t color = 0, want_color = 0;
        std::memcpy(got, part + 20 * j, 16);
        std::memcpy(&color, part + 20 * j + 16, 4);
        std::memcpy(&want_color, full + 20 * keep[j] + 16, 4);
        EXPECT_EQ(color, want_color) << j;
        for (int c = 0; c < 4; ++c) EXPECT_EQ(got[c], aux[keep[j]][c]) << j;
    }
    JitDestroyShader(&s);
}

// ---- seeded random shaders with flow control ----

class FlowShader {
public:
    FlowShader(uint32_t seed, uint32_t version) : rng_(seed), version_(version) {}
    std::vector<uint32_t> Make() {
        std::vector<uint32_t> t = {version_};
        // p0 starts from a compare so predicated code has something to read.
        Setp(t);
        Body(t, 0, 10);
        // Temporaries are dead at the end: the results go out through outputs.
        for (uint32_t n = 0; n < 8; ++n) t.insert(t.end(), {Op(kMov, 2), Dst(6, n), Src(0, n)});
        t.push_back(kEnd);
        return t;
    }

private:
    uint32_t R(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
    uint32_t Plain() {
        const uint32_t type = R(3);
        return Src(type, type == 0 ? R(8) : type == 1 ? R(4) : R(16), R(4) == 0 ? 0xE4 : R(256));
    }
    void Source(std::vector<uint32_t>& t) {
        if (loop_ && R(4) == 0) {
            t.push_back(Src(2, R(8), R(256)) | 0x2000);
            t.push_back(Reg(15, 0));
            return;
        }
        t.push_back(Plain() | (R(4) == 0 ? 1u << 24 : 0u));
    }
    // A compare operand: plain, negated or absolute, or c[aL] inside a loop.
    void CompareSource(std::vector<uint32_t>& t) {
        if (loop_ && R(4) == 0) {
            t.push_back(Src(2, R(8), R(256), R(2) ? 1 : 0) | 0x2000);
            t.push_back(Reg(15, 0));
            return;
        }
        const uint32_t mods[] = {0, 0, 1, 0xB};
        t.push_back(Plain() | (mods[R(4)] << 24));
    }
    void Setp(std::vector<uint32_t>& t) {
        t.insert(t.end(), {Cmp(kSetp, 1 + R(6), 3), Dst(19, 0, 1 + R(15))});
        t.push_back(Plain());
        t.push_back(Plain());
    }
    void Arith(std::vector<uint32_t>& t) {
        static const uint32_t kOps[][2] = {{1, 1}, {2, 2}, {4, 3}, {5, 2}, {10, 2}, {11, 2}, {12, 2}, {13, 2}, {8, 2}};
        const auto& op = kOps[R(9)];
        const bool predicated = R(5) == 0;
        std::vector<uint32_t> ins = {Dst(0, R(8), 1 + R(15))};
        if (predicated) ins.push_back(Pred(R(256), R(2) ? 13 : 0));
        for (uint32_t i = 0; i < op[1]; ++i) Source(ins);
        t.push_back(Op(op[0], uint32_t(ins.size())) | (predicated ? 0x10000000u : 0u));
        t.insert(t.end(), ins.begin(), ins.end());
    }
    void Body(std::vector<uint32_t>& t, int depth, int n) {
        for (int i = 0; i < n; ++i) {
            const uint32_t pick = depth >= 3 ? 0 : R(12);
            switch (pick) {
            case 1: case 2: {
                const bool rep = pick == 1;
                t.insert(t.end(), {rep ? Op(kRep, 1) : Op(kLoop, 2)});
                if (!rep) t.push_back(LoopReg());
                t.push_back(Int(R(4)));
                const bool outer = loop_;
                loop_ = loop_ || !rep;
                ++loops_;
                Body(t, depth + 1, 3);
                --loops_;
                loop_ = outer;
                t.push_back(rep ? Op(kEndRep) : Op(kEndLoop));
                break;
            }
            case 3: case 4: {
                if (pick == 3) {
                    std::vector<uint32_t> ops;
                    CompareSource(ops);
                    CompareSource(ops);
                    t.push_back(Cmp(kIfc, 1 + R(6), uint32_t(ops.size())));
                    t.insert(t.end(), ops.begin(), ops.end());
                }
                else if (R(2)) t.insert(t.end(), {Op(kIf, 1), Pred(R(256), R(2) ? 13 : 0)});
                else t.insert(t.end(), {Op(kIf, 1), Bool(R(4)) | (R(2) ? 13u << 24 : 0u)});
                Body(t, depth + 1, 2);
                if (R(2)) {
                    t.push_back(Op(kElse));
                    Body(t, depth + 1, 2);
                }
                t.push_back(Op(kEndIf));
                break;
            }
            case 5:
                if (!loops_) break;
                if (R(3) == 0) {
                    t.insert(t.end(), {Cmp(kIfc, 1 + R(6), 2), Plain(), Plain(), Op(kBreak), Op(kEndIf)});
                } else if (R(2)) {
                    std::vector<uint32_t> ops;
                    CompareSource(ops);
                    CompareSource(ops);
                    t.push_back(Cmp(kBreakc, 1 + R(6), uint32_t(ops.size())));
                    t.insert(t.end(), ops.begin(), ops.end());
                } else {
                    t.insert(t.end(), {Op(96, 1), Pred(R(256), R(2) ? 13 : 0)});
                }
                break;
            case 6: Setp(t); break;
            default: Arith(t); break;
            }
        }
    }

    std::mt19937 rng_;
    uint32_t version_;
    bool loop_ = false;
    int loops_ = 0;
};

bool Same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(JitProgramRandomTest, SeededFlowShadersMatchTheInterpreter) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        const uint32_t version = seed % 2 ? kVs20 : kVs30;
        BlockHarness h;
        std::mt19937 rng(seed * 7919u);
        std::uniform_real_distribution<float> d(-2.0f, 2.0f);
        for (ULONG k = 0; k < 4; ++k)
            for (int c = 0; c < 4; ++c) {
                for (int n = 0; n < 4; ++n) h.Lane(k).in[n].v[c] = d(rng);
                for (int n = 0; n < 8; ++n) h.Lane(k).r[n].v[c] = d(rng);
            }
        for (int n = 0; n < 32; ++n)
            for (int c = 0; c < 4; ++c) h.Lane(0).c[n].v[c] = d(rng);
        for (int n = 0; n < 4; ++n) {
            h.Lane(0).ic[n][0] = int32_t(rng() % 4);
            h.Lane(0).ic[n][1] = int32_t(rng() % 4);
            h.Lane(0).ic[n][2] = int32_t(rng() % 3);
            h.Lane(0).b[n] = rng() % 2;
        }
        for (ULONG k = 1; k < 4; ++k) {
            std::memcpy(h.Lane(k).c, h.Lane(0).c, sizeof(h.Lane(0).c));
            std::memcpy(h.Lane(k).ic, h.Lane(0).ic, sizeof(h.Lane(0).ic));
            std::memcpy(h.Lane(k).b, h.Lane(0).b, sizeof(h.Lane(0).b));
        }
        const std::vector<uint32_t> tokens = FlowShader(seed, version).Make();
        const std::string what = "seed " + std::to_string(seed);
        ASSERT_EQ(h.CompileProgram(tokens), 0u) << what;
        h.Run();
        for (ULONG k = 0; k < 4; ++k) {
            vsref::State ref;
            ASSERT_TRUE(h.Reference(k, &ref)) << what;
            const vsref::State& got = h.Generated(k);
            for (int n = 0; n < 8; ++n)
                for (int c = 0; c < 4; ++c)
                    EXPECT_TRUE(Same(got.out[n].v[c], ref.out[n].v[c]))
                        << what << " r" << n << "." << c << " lane " << k << ": " << got.out[n].v[c] << " vs "
                        << ref.out[n].v[c];
            for (int c = 0; c < 4; ++c) EXPECT_EQ(got.p0[c], ref.p0[c]) << what << " p0." << c << " lane " << k;
        }
    }
}

TEST(JitProgramStoreTest, MaskedPredicatedValueWithFourNamesCompiles) {
    // dp3 writes one value to all four components; each masked, predicated
    // store takes two scratch registers (eight XMM registers in 32-bit builds).
    BlockHarness h;
    for (ULONG k = 0; k < 4; ++k)
        for (int c = 0; c < 4; ++c) h.Lane(k).r[0].v[c] = -1.0f, h.Lane(k).r[4].v[c] = 1.0f, h.Lane(k).p0[c] = ~0u;
    for (int c = 0; c < 4; ++c) h.Lane(0).c[5].v[c] = 2.0f;
    const ULONG identity[4] = {0, 1, 2, 3};
    h.SetPredicate(identity, false);
    h.SetMasked(0x5);
    ASSERT_EQ(h.Compile({kVs20, Op(8, 4) | 0x10000000u, Dst(0, 0), Pred(0xE4), Src(0, 4), Src(2, 5), kEnd}), 0u);
    h.Run();
    for (ULONG k = 0; k < 4; ++k)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(h.Generated(k).r[0].v[c], (0x5 >> k) & 1 ? 6.0f : -1.0f) << k;
}

TEST(JitProgramRelativeTest, LoopIndexedOutputsMatchTheInterpreter) {
    // loop aL, i0 (count 3, start 2, step 3): mov o[aL + 1].xz, c[aL]; then
    // under a lane mask (lanes 1 and 3).
    for (bool masked : {false, true}) {
        BlockHarness h;
        for (int n = 0; n < 16; ++n)
            for (int c = 0; c < 4; ++c) h.Lane(0).c[n].v[c] = n == 15 ? 0.0f : float(10 * n + c);
        h.Lane(0).ic[0][0] = 3;
        h.Lane(0).ic[0][1] = 2;
        h.Lane(0).ic[0][2] = 3;
        for (ULONG k = 0; k < 4; ++k) {
            h.Lane(k).in[0].v[0] = k % 2 ? 1.0f : -1.0f;
            std::memcpy(h.Lane(k).c, h.Lane(0).c, sizeof(h.Lane(0).c));
            std::memcpy(h.Lane(k).ic, h.Lane(0).ic, sizeof(h.Lane(0).ic));
        }
        std::vector<uint32_t> t = {kVs30, Op(kLoop, 2), LoopReg(), Int(0)};
        if (masked) t.insert(t.end(), {Cmp(kIfc, 1, 2), Src(1, 0, 0x00), Src(2, 15, 0x00)});
        t.insert(t.end(), {Op(kMov, 4), Dst(6, 1, 5) | 0x2000, Reg(15, 0), Src(2, 0) | 0x2000, Reg(15, 0)});
        if (masked) t.push_back(Op(kEndIf));
        t.insert(t.end(), {Op(kEndLoop), kEnd});
        ASSERT_EQ(h.CompileProgram(t), 0u) << masked;
        h.Run();
        for (ULONG k = 0; k < 4; ++k) {
            vsref::State ref;
            ASSERT_TRUE(h.Reference(k, &ref));
            for (int n = 0; n < 12; ++n)
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(h.Generated(k).out[n].v[c], ref.out[n].v[c]) << masked << " o" << n << "." << c << " lane " << k;
        }
        EXPECT_EQ(h.Generated(1).out[9].v[2], 82.0f) << "aL 8 writes o9 from c8";
        EXPECT_EQ(h.Generated(0).out[9].v[2], masked ? 0.0f : 82.0f) << "lane 0 is off under the mask";
    }
}

TEST(JitProgramRelativeTest, IndexedOutputPastTheBankWraps) {
    // aL = 20: o1[aL] wraps to o5 of the 16-register output bank instead of
    // writing past the register file.
    BlockHarness h;
    for (int c = 0; c < 4; ++c) h.Lane(0).c[20].v[c] = float(c + 1);
    h.Lane(0).ic[0][0] = 1;
    h.Lane(0).ic[0][1] = 20;
    ASSERT_EQ(h.CompileProgram({kVs30, Op(kLoop, 2), LoopReg(), Int(0), Op(kMov, 4), Dst(6, 1) | 0x2000, Reg(15, 0),
                                Src(2, 0) | 0x2000, Reg(15, 0), Op(kEndLoop), kEnd}),
              0u);
    h.Run();
    for (ULONG k = 0; k < 4; ++k)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(h.Generated(k).out[5].v[c], float(c + 1)) << k;
}

// ---- bad input ----

TEST_F(JitProgramTest, BadStreamsAreRefused) {
    const uint32_t mov[] = {Op(kMov, 2), Dst(0, 1), Src(1, 0)};
    std::vector<uint32_t> five_loops = {kVs30};
    for (int i = 0; i < 5; ++i) five_loops.insert(five_loops.end(), {Op(kRep, 1), Int(0)});
    for (int i = 0; i < 5; ++i) five_loops.push_back(Op(kEndRep));
    five_loops.push_back(kEnd);
    std::vector<uint32_t> deep_ifs = {kVs30};
    for (int i = 0; i < 32; ++i) deep_ifs.insert(deep_ifs.end(), {Op(kIf, 1), Pred()});
    for (int i = 0; i < 32; ++i) deep_ifs.push_back(Op(kEndIf));
    deep_ifs.push_back(kEnd);
    // Three repeats around the call, two inside the subroutine it reaches.
    const auto deep_call = CallChain({Op(kRep, 1), Int(0), Op(kRep, 1), Int(0), Op(kRep, 1), Int(0), Op(kCall, 1),
                                      Label(1), Op(kEndRep), Op(kEndRep), Op(kEndRep)},
                                     {Op(kRep, 1), Int(0), Op(kRep, 1), Int(0), Op(kEndRep), Op(kEndRep)});
    std::vector<uint32_t> many = {kVs20};
    for (int i = 0; i < 300; ++i) many.insert(many.end(), {Op(kIf, 1), Bool(0), Op(kEndIf)});
    many.push_back(kEnd);
    const struct {
        const char* name;
        std::vector<uint32_t> t;
    } cases[] = {
        {"five nested loops", five_loops},
        {"ENDIF alone", {kVs20, Op(kEndIf), kEnd}},
        {"ENDLOOP alone", {kVs20, Op(kEndLoop), kEnd}},
        {"ELSE alone", {kVs20, Op(kElse), kEnd}},
        {"BREAK outside a loop", {kVs20, Op(kBreak), kEnd}},
        {"open IF", {kVs20, Op(kIf, 1), Bool(0), kEnd}},
        {"ENDREP closing a LOOP", {kVs20, Op(kLoop, 2), LoopReg(), Int(0), Op(kEndRep), kEnd}},
        {"call to undefined label", {kVs20, Op(kCall, 1), Label(3), Op(kRet), kEnd}},
        {"recursion", {kVs20, Op(kCall, 1), Label(1), Op(kRet), Op(kLabel, 1), Label(1), Op(kCall, 1), Label(1),
                       Op(kRet), kEnd}},
        {"indexed call", {kVs20, Op(kCall, 2), Label(1) | 0x2000, LoopReg(), Op(kRet), Op(kLabel, 1), Label(1),
                          Op(kRet), kEnd}},
        {"32 nested lane ifs", deep_ifs},
        {"five loops across a call left by the inlining", deep_call},
        {"v[aL] outside the bank", {kVs30, Op(kMov, 3), Dst(0, 0), Src(1, 16) | 0x2000, LoopReg(), kEnd}},
        {"o[aL] outside the bank", {kVs30, Op(kMov, 3), Dst(6, 12) | 0x2000, LoopReg(), Src(1, 0), kEnd}},
        {"more than 512 objects", many},
        {"wrong parameter count", {kVs20, Op(kRep, 2), Int(0), Int(0), Op(kEndRep), kEnd}},
        {"unknown opcode", {kVs20, Op(200, 1), Dst(0, 0), kEnd}},
        {"truncated", {kVs20, mov[0], mov[1]}},
    };
    for (const auto& c : cases) {
        JitShader* s = nullptr;
        EXPECT_EQ(JitCreateShader(nullptr, machine_, &s, c.t.data(), ULONG(4 * c.t.size()), 1, nullptr), kJitFailed)
            << c.name;
        EXPECT_EQ(s, nullptr) << c.name;
    }
}

}  // namespace
}  // namespace jittest
