// The token parsers, the analysis (pairs and budgets) and the lowering
// drivers' expansion of co-issued pairs.
#include <cfloat>
#include <cmath>

#include "layer/shader/pixel/ps_lower_members.h"
#include "tests/layer/shader/ps_work_area_fixture.h"

namespace shadertest {
namespace {

using shader_asm::Dst;
using shader_asm::Src;
using shader_asm::Tokens;

constexpr uint32_t kR = 0, kV = 1, kC = 2, kT = 3, kOC = 8, kS = 10;

class ParseTest : public WorkAreaTest {
protected:
    // Parses `text` into a fresh record of handle 1 with the version's parser.
    bool Parse(const std::string& text, ScShaderProgram** out = nullptr) {
        tokens_ = Tokens(text);
        EXPECT_FALSE(tokens_.empty()) << text;
        ScShaderProgram* r = Slot();
        if (out) *out = r;
        const ScPsCreateRecord cr{1, tokens_.data(), static_cast<uint32_t>(tokens_.size() * 4)};
        const uint32_t v = tokens_[0];
        if (v == 0xFFFF0104) return ScParsePs14Tokens(&cr, r);
        if (v == 0xFFFF0200) return ScParsePs2Tokens(&cr, r);
        return ScParsePs1Tokens(&cr, r);
    }
    std::vector<uint32_t> tokens_;
};

struct Want {
    uint32_t w[9];
};

TEST_F(ParseTest, StreamsBecomeRecordsOfTheirTokens) {
    struct Case {
        const char* text;
        std::vector<Want> records;
    };
    const uint32_t texld20 = 66 | (3u << 24), mul20 = 5 | (3u << 24), mov20 = 1 | (2u << 24);
    const Case cases[] = {
        {"ps_1_1; tex t0; mul r0, t0, v0; texkill t1",
         {{{66, Dst(kT, 0), 0, 0, 0, 0, 0, 0, 0}},
          {{5, Dst(kR, 0), Src(kT, 0), Src(kV, 0), 0, 0, 2, 1, 0}},
          {{65, 0, Src(kT, 1), 0, 0, 0, 1, 2, 0}}}},
        // The last register of each file of ps_1_x.
        {"ps_1_3; tex t3; mad r1, c7, t3, v1",
         {{{66, Dst(kT, 3), 0, 0, 0, 0, 0, 0, 0}},
          {{4, Dst(kR, 1), Src(kC, 7), Src(kT, 3), Src(kV, 1), 0, 3, 1, 0}}}},
        // The phase token makes no record.
        {"ps_1_4; texld r0, t0; phase; texld r1, t1; mov r0, r1",
         {{{66, Dst(kR, 0), Src(kT, 0), 0, 0, 0, 1, 0, 0}},
          {{66, Dst(kR, 1), Src(kT, 1), 0, 0, 0, 1, 1, 0}},
          {{1, Dst(kR, 0), Src(kR, 1), 0, 0, 0, 1, 2, 0}}}},
        {"ps_2_0; dcl t0; dcl_2d s0; texld r0, t0, s0; mul r0, r0, c3; mov oC0, r0; slt r1, r0, r0",
         {{{texld20, Dst(kR, 0), Src(kT, 0), Src(kS, 0), 0, 0, 2, 0, 0}},
          {{mul20, Dst(kR, 0), Src(kR, 0), Src(kC, 3), 0, 0, 2, 1, 0}},
          {{mov20, Dst(kOC, 0), Src(kR, 0), 0, 0, 0, 1, 2, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScShaderProgram* r = nullptr;
        ASSERT_TRUE(Parse(c.text, &r)) << shader_asm::Disassemble(tokens_);
        ASSERT_EQ(wa_->ir.recordCount, c.records.size());
        for (size_t i = 0; i < c.records.size(); ++i)
            for (int k = 0; k < 9; ++k) EXPECT_EQ(wa_->ir.records[i].w[k], c.records[i].w[k]) << "record " << i << " word " << k;
        EXPECT_NE(r->tokens, nullptr);
        EXPECT_EQ(r->tokenLength, tokens_.size() * 4);
    }
    EXPECT_EQ(wa_->table.zero[1].state.texDeclCount, 1);
}

TEST_F(ParseTest, DefinitionsAreClampedToTheLargestFiniteFloat) {
    ScShaderProgram* r = nullptr;
    ASSERT_TRUE(Parse("ps_1_4; def c0, 1e39, -1e39, nan, 0.5; def c7, 1, 2, 3, 4", &r));
    ASSERT_EQ(r->defCount, 2u);
    EXPECT_EQ(r->defs[0].reg, 0u);
    EXPECT_EQ(r->defs[0].v[0], FLT_MAX);
    EXPECT_EQ(r->defs[0].v[1], -FLT_MAX);
    EXPECT_TRUE(std::isnan(r->defs[0].v[2]));
    EXPECT_EQ(r->defs[0].v[3], 0.5f);
    EXPECT_EQ(r->defs[1].reg, 7u);
    EXPECT_EQ(wa_->ir.recordCount, 0u);
}

TEST_F(ParseTest, MalformedStreamsAreRefusedAndTheCopiesFreed) {
    std::string many = "ps_2_0";
    for (int i = 0; i < 129; ++i) many += "; mov r0, c0";
    std::string defs = "ps_1_4";
    for (int i = 0; i < 9; ++i) defs += "; def c0, 1, 1, 1, 1";
    const std::string cases[] = {
        "ps_1_1; mov r0, v0; noend",                  // no end token
        "ps_1_1; raw 0x00FFFFFE; noend",              // a comment past the end
        "ps_1_1; nop; raw 0x80000000",                // a parameter where an instruction belongs
        "ps_1_1; mov r0, v0, v1",                     // one parameter too many
        "ps_1_4; texld r0, t8",                       // t8 does not exist
        "ps_2_0; mov r0, c32",                        // c32 does not exist
        "ps_1_1; mov r0, c8",                         // ps_1_x has c0-c7
        "ps_1_3; add r0, r2, v0",                     // ... r0-r1
        "ps_1_2; tex t4",                             // ... t0-t3
        "ps_1_1; mov r0, v2",                         // ... v0-v1
        "ps_1_4; mov r0, c8",                         // ps_1_4 has c0-c7
        "ps_1_4; mov r6, c0",                         // ... r0-r5
        "ps_1_1; def r0, 1, 1, 1, 1",                 // def of a non-constant
        "ps_2_0; raw 0x0300001F; raw 0x80000000; raw 0x800F0800; raw 0x80000000",  // dcl of length 3
        "ps_1_1; raw 0x51; raw 0xA00F0000; raw 0x3F800000; noend",  // def cut short
        many,
        defs,
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        ScShaderProgram* r = nullptr;
        EXPECT_FALSE(Parse(text, &r)) << shader_asm::Disassemble(tokens_);
        EXPECT_EQ(r->tokens, nullptr);
        EXPECT_EQ(r->defs, nullptr);
        EXPECT_EQ(r->tokenLength, 0u);
    }
}

class PairTest : public WorkAreaTest {
protected:
    // Parses and analyses a ps_1_x stream on a family-4 back end; lowers it
    // when asked.
    void Run(const std::string& text, bool lower = false) {
        tokens_ = Tokens(text);
        r_ = Slot();
        wa_->ir.tempSlotCount = 16;
        wa_->ir.texSlotCount = 10;
        wa_->ir.allocTemp = ScAllocTempFamily4;
        wa_->ir.freeTemp = ScFreeTempFamily4;
        wa_->ir.findTemp = ScFindTempFamily4;
        wa_->ir.allocTex = ScAllocTexCommon;
        wa_->ir.freeTex = ScFreeTexCommon;
        wa_->ir.findTex = ScFindTexCommon;
        wa_->ir.chooseBudget = ScChooseRegisterBudgetFamily4;
        const ScPsCreateRecord cr{1, tokens_.data(), static_cast<uint32_t>(tokens_.size() * 4)};
        ASSERT_TRUE(ScParsePs1Tokens(&cr, r_)) << shader_asm::Disassemble(tokens_);
        ASSERT_TRUE(ScAnalysePs1x(r_));
        if (lower) {
            ASSERT_TRUE(ScLowerPs1xProgram(r_));
        }
    }
    const ScIrInst& Rec(uint32_t i) const { return wa_->ir.records[i]; }
    std::vector<uint32_t> tokens_;
    ScShaderProgram* r_ = nullptr;
};

TEST_F(PairTest, ACoissuedAlphaFirstPairIsSwappedSoTheAlphaRunsSecond) {
    Run("ps_1_1; mov r0.a, c2; +add r0.rgb, r0, c1");
    EXPECT_EQ(D3dOpcode(Rec(0).w[0]), kOpAdd);
    EXPECT_EQ(D3dOpcode(Rec(1).w[0]), kOpMov);
    EXPECT_EQ(Rec(1).w[1], Dst(kR, 0, 8));
    // Same register, three reads within the limits: one hardware co-issue.
    EXPECT_EQ(Rec(0).w[8], kScPairFirst | kScPairHwCoissue);
    EXPECT_EQ(Rec(1).w[8], kScPairSecond);
}

TEST_F(PairTest, PairsThatCannotCoissueGetAnOrderingCode) {
    struct Case {
        const char* text;
        uint32_t firstWord;
    };
    const Case cases[] = {
        // dp3 never co-issues; neither reads the other: in order.
        {"ps_1_1; dp3 r0.rgb, v0, c0; +mov r1.a, c1", kScPairFirst | (kScOrderInOrder << kScPairCodeShift)},
        // The alpha half reads the colour half's result: it runs first.
        {"ps_1_1; mul r0.rgb, v0, c0; +mov r1.a, r0", kScPairFirst | (kScOrderReversed << kScPairCodeShift)},
        // Each reads the other's result: through a temporary.
        {"ps_1_1; mul r0.rgb, r1, c0; +mov r1.a, r0", kScPairFirst | (kScOrderThroughTemp << kScPairCodeShift)},
        // Both arithmetic but the colour half writes .rg only.
        {"ps_1_1; add r0.rg, v0, c0; +mul r0.a, v0, c1", kScPairFirst | (kScOrderInOrder << kScPairCodeShift)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Run(c.text);
        EXPECT_EQ(Rec(0).w[8], c.firstWord);
        EXPECT_EQ(Rec(1).w[8], kScPairSecond);
    }
}

TEST_F(PairTest, AMutuallyDependentPairGetsAMoveIntoATemporaryFirst) {
    Run("ps_1_1; mul r0.rgb, r1, c0; +mov r1.a, r0", true);
    const ScProgramState& p = r_->state;
    ASSERT_EQ(p.aluCount, 4u);  // mov, mul, mov, closing instruction
    auto op = [&](uint32_t i) { return ScBits(p.aluData[i].w[3], 16, 5); };
    EXPECT_EQ(op(0), 13u);  // hardware MOV
    EXPECT_EQ(op(1), 0u);   // MAD: the mul
    EXPECT_EQ(op(2), 13u);
    EXPECT_EQ(op(3), 13u);  // the closing move to the colour output
    EXPECT_EQ(ScBits(p.aluData[3].w[3], 10, 2), 2u);
    // r0 and r1 hold slots 0 and 1: the temporary is driver register 34,
    // hardware index 2; the move reads r0 into it and the alpha half reads it.
    EXPECT_EQ(ScBits(p.aluData[0].w[3], 6, 4), 2u);
    EXPECT_EQ(ScBits(p.aluData[0].w[2], 8, 6), 0u);
    EXPECT_EQ(ScBits(p.aluData[2].w[2], 8, 6), 2u);
    EXPECT_EQ(p.lowered, 1u);
    // The temporary was given back.
    EXPECT_EQ(wa_->ir.tempCounters[2], 0u);
    EXPECT_EQ(wa_->ir.tempSlots[2].inUse, 0u);
}

TEST_F(PairTest, AHardwarePairSplitsModifiedSourcesIntoMovesAndKeepsTheMarkOnTheLast) {
    Run("ps_1_1; add r0.rgb, v0_bx2, c0; +mul r0.a, v0, c1", true);
    const ScProgramState& p = r_->state;
    // The biased source expanded (MAD_x2) and moved, add, mul, closing move.
    ASSERT_EQ(p.aluCount, 5u);
    EXPECT_EQ(ScBits(p.aluData[0].w[3], 16, 5), 0u);
    EXPECT_EQ(ScBits(p.aluData[1].w[3], 16, 5), 13u);
    EXPECT_EQ(ScBits(p.aluData[2].w[3], 26, 1), 0u);
    EXPECT_EQ(ScBits(p.aluData[3].w[3], 26, 1), 1u);
    // The second constant of the pair is renumbered by 32.
    EXPECT_EQ(ScBits(p.aluData[3].w[1], 12, 6), 33u);
}

TEST_F(PairTest, TheBudgetFollowsTheRegistersUsed) {
    struct Case {
        uint32_t texs, temps, family, cls, texLimit, tempLimit;
    };
    for (const Case& c : {Case{2, 4, 4, 1, 5, 8}, Case{3, 0, 4, 0, 10, 16}, Case{0, 5, 4, 0, 10, 16},
                          Case{2, 1, 5, 3, 4, 3}, Case{2, 2, 5, 2, 5, 4}, Case{4, 3, 5, 1, 8, 6},
                          Case{5, 0, 5, 0, 10, 12}, Case{0, 4, 5, 0, 10, 12}}) {
        SCOPED_TRACE(testing::Message() << c.texs << " " << c.temps << " family " << c.family);
        ScShaderProgram* r = Slot();
        r->state.texRegMask = (1u << c.texs) - 1;
        r->state.tempRegMask = (1u << c.temps) - 1;
        wa_->ir.texSlotCount = 10;
        wa_->ir.tempSlotCount = c.family == 4 ? 16 : 12;
        (c.family == 4 ? ScChooseRegisterBudgetFamily4 : ScChooseRegisterBudgetFamily5)(r);
        EXPECT_EQ(r->budgetClass, c.cls);
        EXPECT_EQ(wa_->ir.texLimit, c.texLimit);
        EXPECT_EQ(wa_->ir.tempLimit, c.tempLimit);
    }
}

}  // namespace
}  // namespace shadertest
