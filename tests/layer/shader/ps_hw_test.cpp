// The pixel back end: instruction words and operand packing, the register
// allocator, and the lowering of ps_1_x, ps_1_4, ps_2_0 and the driver's own
// ps_2_0 shaders, checked as disassembled listings.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "layer/shader/pixel/ps_front.h"
#include "layer/shader/pixel/ps_hw.h"
#include "layer/shader/pixel/ps_lower_members.h"
#include "tests/layer/shader/ps_work_area_fixture.h"
#include "tests/support/ps_hw_disasm.h"
#include "tools/shader_asm/shader_asm.h"

namespace shadertest {
namespace {

using shader_asm::Dst;
using shader_asm::Src;
using shader_asm::Tokens;

// Register type numbers as Direct3D shader tokens use them: temporary, constant, texture
// coordinate and colour output.
constexpr uint32_t kR = 0, kC = 2, kT = 3, kOut = 8;

// Runs the back end without the row: it takes a record slot, installs the allocator of a chip
// family, then parses, analyses and lowers in that order. The tests read the result from r_ and
// may call single lowering members on it afterwards, which append to the same program.
class LowerTest : public WorkAreaTest {
protected:
    // A back end of chip family `family`, as the pipeline's set-up installs it.
    void Install(uint32_t family) {
        ScIrArea& ir = wa_->ir;
        ir.allocTex = ScAllocTexCommon;
        ir.freeTex = ScFreeTexCommon;
        ir.findTex = ScFindTexCommon;
        ir.texSlotCount = 10;
        if (family == 4) {
            ir.allocTemp = ScAllocTempFamily4;
            ir.freeTemp = ScFreeTempFamily4;
            ir.findTemp = ScFindTempFamily4;
            ir.chooseBudget = ScChooseRegisterBudgetFamily4;
            ir.tempSlotCount = 16;
        } else {
            ir.allocTemp = ScAllocTempFamily5;
            ir.freeTemp = ScFreeTempFamily5;
            ir.findTemp = ScFindTempFamily5;
            ir.chooseBudget = ScChooseRegisterBudgetFamily5;
            // Family 5 has 12 pool entries and 4 more temporaries that bear their own numbers from
            // 12 on, which again gives 16. Family 4 has all 16 in the pool.
            ir.tempSlotCount = 12;
            ir.tempExtraCount = 4;
            ir.tempDirectBase = 12;
        }
        // The limits start at the full size. The budget routine may lower the temporary limit
        // during the lowering, as the family 5 test below shows.
        ir.texLimit = ir.texSlotCount;
        ir.tempLimit = ir.tempSlotCount;
    }
    // Parses, analyses and lowers a token stream; the lowering's answer.
    bool Lower(const std::vector<uint32_t>& tokens, uint32_t family = 4, int32_t handle = 1) {
        // The create record points into the tokens, so they are copied into the fixture, where
        // they outlive the call and the caller's temporary.
        tokens_ = tokens;
        r_ = Slot(handle);
        if (!r_) return false;
        Install(family);
        const ScPsCreateRecord cr{handle, tokens_.data(), static_cast<uint32_t>(tokens_.size() * 4)};
        // An empty stream counts as version 0 and, like any version not handled here, falls
        // through to the ps_1_x parser, whose answer then decides.
        const uint32_t v = tokens_.empty() ? 0 : tokens_[0];
        if (v == 0xFFFF0200) {
            // Starts with all eight coordinate bits set. The lowering clears a bit only for a
            // plain fetch from that coordinate, so the mask must be full before it runs.
            r_->stageMask = 255;
            if (!ScParsePs2Tokens(&cr, r_)) return false;
            ScAnalysePs20(r_);
            // A negative handle selects the lowering for the driver's own shaders. Tests that want
            // it pass -1.
            return handle < 0 ? ScLowerPs2ProgramInternal(r_) : ScLowerPs2Program(r_);
        }
        if (v == 0xFFFF0104) {
            r_->stageMask = 255;
            if (!ScParsePs14Tokens(&cr, r_)) return false;
            ScAnalysePs14(r_);
            return ScLowerPs14Program(r_);
        }
        if (!ScParsePs1Tokens(&cr, r_)) return false;
        ScAnalysePs1x(r_);
        return ScLowerPs1xProgram(r_);
    }
    bool Lower(const std::string& text, uint32_t family = 4, int32_t handle = 1) {
        return Lower(Tokens(text), family, handle);
    }
    std::string Listing() const { return ps_hw_disasm::Joined(r_->state); }
    // The listing without the closing move of a ps_1_x / ps_1_4 program.
    std::string Body() const {
        // Cuts at the last " | MOV oC0", separator included. "KILL t0 | MOV r0, v0 | MOV oC0, r0"
        // becomes "KILL t0 | MOV r0, v0", while a listing that consists only of the output move
        // has no separator and stays whole.
        std::string s = Listing();
        const size_t k = s.rfind(" | MOV oC0");
        return k == std::string::npos ? s : s.substr(0, k);
    }
    const ScHwPsAluInst& Alu(uint32_t i) const { return r_->state.aluData[i]; }
    std::vector<uint32_t> tokens_;
    ScShaderProgram* r_ = nullptr;
};

// ---- words and packing ----

TEST_F(LowerTest, UnusedOperandsAndTheLiteralsPackAsTheHardwareExpects) {
    const ScHwPsAluInst mov = ScHwMakeAlu(kHwMov, ScHwTempDst(0), ScHwTempSrc(1));
    EXPECT_EQ(mov.w[0], 0x01C00530u);
    EXPECT_EQ(mov.w[1] & 0x1FFFFF, 0x1C0053u);
    EXPECT_EQ(mov.w[3] & 0x20, 0x20u);
    EXPECT_EQ(ScHwAluOp(mov), 13u);
    ASSERT_TRUE(Lower("ps_2_0; add r0, c1, c2; mul r0, r0, c3"));
    // ADD's middle operand and MUL's third: the literals 1.0 and 0.0.
    EXPECT_EQ(ScHwAluSrc(Alu(0), 1).file, 5u);
    // A select takes three bits per channel; 4 reads 1.0 and 5 reads 0.0. 0x924 is 4 in all four
    // channels and 0xB6D is 5 in all four.
    EXPECT_EQ(ScHwAluSrc(Alu(0), 1).swz, 0x924u);
    EXPECT_EQ(ScHwAluSrc(Alu(1), 2).file, 5u);
    EXPECT_EQ(ScHwAluSrc(Alu(1), 2).swz, 0xB6Du);
}

TEST_F(LowerTest, SourceAndDestinationFieldsPackByTable) {
    ASSERT_TRUE(Lower("ps_2_0; mov r1, c0; mov oC0, r1"));
    uint32_t w = 0;
    // .wzyx in both forms.
    ScPackSrcOperand(r_, Src(kC, 5, 0x1B), &w, false);
    // The token's 0x1B keeps x in its lowest bits, while the hardware field keeps x in the
    // highest. The selects 3, 2, 1, 0 for x to w therefore pack as 0x688.
    EXPECT_EQ((w >> 9) & 0xFFF, 0x688u);
    EXPECT_EQ(w & 7, 2u);
    EXPECT_EQ((w >> 3) & 0x3F, 5u);
    ScPackSrcOperand(r_, Src(kC, 5, 0x1B), &w, true);
    // The short form has two bits per channel, again with x on top, so .wzyx becomes 0xE4. The
    // same number in a token would be the identity, which makes a missing conversion easy to
    // overlook.
    EXPECT_EQ((w >> 9) & 0xFF, 0xE4u);
    EXPECT_EQ((w >> 17) & 0xF, 0u);
    ScPackSrcOperand(r_, Src(kC, 5, 0xE4, 1), &w, false);
    EXPECT_EQ((w >> 21) & 0xF, 8u);  // negate
    ScPackSrcOperand(r_, Src(17, 0, 0xE4), &w, false);
    EXPECT_EQ(w & 7, 3u);
    EXPECT_EQ((w >> 3) & 0x3F, 15u);
    // Result shifts.
    const uint32_t shifts[][2] = {{1, 1}, {2, 2}, {3, 3}, {13, 7}, {14, 6}, {15, 5}, {4, 0}, {12, 0}};
    for (const auto& s : shifts) {
        // The token's shift is a signed four-bit number: 1 to 3 multiply by 2, 4 and 8, and 13 to
        // 15 are -3 to -1 and divide. 4 and 12 have no hardware form and pack as no shift.
        ScPackDstOperand(r_, Dst(kOut, 0) | s[0] << 24, &w);
        EXPECT_EQ((w >> 10) & 7, s[1]) << "shift " << s[0];
    }
    ScPackDstOperand(r_, Dst(kOut, 2, 0x3, 1), &w);
    EXPECT_EQ(w & 3, 2u);
    EXPECT_EQ((w >> 6) & 0xF, 3u);
    EXPECT_EQ((w >> 13) & 1, 1u);
    // Packing an output also updates the state: writing oC2 raises the count to 3, the highest
    // index plus one, even though oC1 was never written.
    EXPECT_EQ(r_->state.colorOutputCount, 3u);
    // The depth output.
    r_->state.depthWritten = 0;
    // Depth shares the output file with the colours and takes index 4, just after the four colour
    // outputs. Packing it also sets the flag that the program writes depth.
    ScPackDstOperand(r_, Dst(9, 0), &w);
    EXPECT_EQ(w & 3, 2u);
    EXPECT_EQ((w >> 2) & 0xF, 4u);
    EXPECT_EQ(r_->state.depthWritten, 1u);
}

TEST_F(LowerTest, NeverWrittenTemporaryChannelsReadAsZeroAndOne) {
    ASSERT_TRUE(Lower("ps_2_0; mov r0.xy, c0; add r2, r1, c1"));
    const uint32_t r1 = static_cast<uint32_t>(ScFindTempFamily4(r_, 1));
    // The selects 5, 5, 5, 4 give 0.0 in x, y and z and 1.0 in w. With keepW set, w keeps its own
    // select 3, so the last octal digit changes and 0xB6C becomes 0xB6B.
    EXPECT_EQ(ScFilterUnwrittenSelects(r_, r1, kHwSwzIdentity), 0xB6Cu);
    wa_->ir.keepW = 1;
    EXPECT_EQ(ScFilterUnwrittenSelects(r_, r1, kHwSwzIdentity), 0xB6Bu);
    wa_->ir.keepW = 0;
    // r0 has x and y: z reads 0.0, w 1.0.
    const uint32_t r0 = static_cast<uint32_t>(ScFindTempFamily4(r_, 0));
    EXPECT_EQ(ScFilterUnwrittenSelects(r_, r0, kHwSwzIdentity), ScHwSwz(0, 1, 5, 4));
    // Register 20 lies past the 16 temporaries, so the routine must answer 0 instead of reading
    // the write masks out of bounds.
    EXPECT_EQ(ScFilterUnwrittenSelects(r_, 20, kHwSwzIdentity), 0u);
}

TEST_F(LowerTest, TextureWordsCarryTheirFields) {
    EXPECT_EQ(ScHwMakeTex(kHwTexSample, 0, kHwTexSwzIdentity, 0, 0).w, 0x201001B0u);
    // The sampler number 5 appears twice, in the lowest four bits and again from bit 24. The
    // coordinate 3 starts at bit 12 and the destination 7 at bit 16.
    EXPECT_EQ(ScHwMakeTex(kHwTexSample, 5, kHwTexSwzIdentity, 3, 7).w, 0x251731B5u);
    EXPECT_EQ(ScHwMakeTex(kHwTexKill, 0, kHwTexSwzIdentity, 0, 0).w, 0x204001B0u);
    EXPECT_EQ(ps_hw_disasm::Tex(0x251731B5u), "TEX r7 <- t3, s5");
}

// A texture word takes its coordinate from a texture register, so the r3 of the second fetch is
// first copied to t1. That register is only borrowed and has to be returned, or a longer chain of
// such fetches would run out.
TEST_F(LowerTest, TexldFromATemporaryGoesThroughAScratchTextureRegister) {
    ASSERT_TRUE(Lower("ps_2_0; dcl t0; dcl_2d s2; texld r3, t0, s2; texld r1, r3, s2; mov oC0, r1"));
    EXPECT_EQ(Listing(), "TEX r1 <- t0, s2 | MOV t1, r1 | TEX r0 <- t1, s2 | MOV oC0, r0");
    EXPECT_EQ(wa_->ir.texCounters[2], 0u);  // the scratch was given back
    EXPECT_EQ(wa_->ir.texCounters[3], 1u);
    // Only the plain texld from a texture register clears its coordinate bit.
    EXPECT_EQ(r_->stageMask, 0xFEu);
    // The biased and projected fetches and the texkill need the coordinate as it is, so the mask
    // stays full even though t2 is read three times.
    ASSERT_TRUE(Lower("ps_2_0; dcl t2; texldb r0, t2, s0; texldp r1, t2, s1; texkill t2"));
    EXPECT_EQ(r_->stageMask, 0xFFu);
    EXPECT_EQ(Listing(), "TEXB r0 <- t0, s0 | TEXP r1 <- t0, s1 | KILL t0, s1");
    EXPECT_EQ(r_->state.texKill, 1u);
}

// ---- read ports and constant banks ----

TEST_F(LowerTest, ReadPortsAndConstantBanks) {
    struct Case {
        const char* text;
        const char* listing;
    };
    // In the ps_1_1 case the first constant gets the number plus 32, c1 to c33. In ps_2_0 the
    // shift of 16 applies to each row of a matrix separately, so the four rows from c14 land on
    // c14, c15, c32 and c33.
    const Case cases[] = {
        // Three texture registers: two copies first (ps_1_x).
        {"ps_1_1; tex t0; tex t1; tex t2; mad r0, t0, t1, t2",
         "TEX r1 <- t0, s0 | MOV t0, r1 | TEX r2 <- t1, s1 | MOV t1, r2 | TEX r3 <- t2, s2 | MOV t2, r3 | "
         "MOV r4, t0 | MOV r5, t1 | MAD r0, r4, r5, t2"},
        // Two constants of one bank: the first moves to the upper bank.
        {"ps_1_1; add r0, c1, c3", "MAD r0, c33, 1, c3"},
        // ps_2_0: c16 and above move up by 16.
        {"ps_2_0; mov oC0, c20", "MOV oC0, c36"},
        {"ps_2_0; m4x4 r0, c0, c14; mov oC0, r0",
         "DP4 r0.x, c0, c14 | DP4 r0.y, c0, c15 | DP4 r0.z, c0, c32 | DP4 r0.w, c0, c33"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(Lower(c.text));
        EXPECT_EQ(Body(), c.listing);
    }
}

// ---- ps_2_0 macros ----

std::vector<uint32_t> Ps2(std::vector<uint32_t> body) {
    // Wraps raw instruction tokens in the version and end tokens. It serves the cases written with
    // bare opcode numbers instead of assembler text.
    body.insert(body.begin(), 0xFFFF0200u);
    body.push_back(kD3dEndToken);
    return body;
}

TEST_F(LowerTest, Ps20MacrosExpandIntoTheirSequences) {
    const uint32_t r0 = Dst(kR, 0), c1 = Src(kC, 1), c2 = Src(kC, 2);
    struct Case {
        std::vector<uint32_t> tokens;
        const char* listing;
    };
    // In nrm the CMP replaces a squared length of zero by 1, so RSQ never sees zero and a null
    // vector stays null. In sincos c3 is first copied to a temporary, while c20, renumbered to
    // c36, can be multiplied with c22 directly. lrp becomes c1 * (c2 - c3) + c3.
    const Case cases[] = {
        {Tokens("ps_2_0; add r0.x, c1, c3"), "MAD r0.x, c1.x000, 1, c3.x000"},
        {Tokens("ps_2_0; sub r0, c1, c2"), "MAD r0, c2, -1, c1"},
        {Tokens("ps_2_0; rcp r0, c1.y"), "RCP r0, c1.000y"},
        {Tokens("ps_2_0; sincos r0.xy, c3, c4, c5"), "MOV r1, c3.000w | MAD r1, r1, c22.xxxx, 0 | SINCOS r0.xy, r1"},
        {Tokens("ps_2_0; sincos r0.xy, c20, c4, c5"), "MAD r1, c36.000w, c22.xxxx, 0 | SINCOS r0.xy, r1"},
        {Tokens("ps_2_0; nrm r0, c1"), "DP3 r1, c1, c1 | CMP r1, -r1, 1, r1 | RSQ r1, r1.xxxx | MAD r0, c1, r1, 0"},
        {Tokens("ps_2_0; pow r0, c1, c2"), "LOG r1, c1.000w | MAD r1, r1, c2.000w, 0 | EXP r0, r1"},
        {Tokens("ps_2_0; crs r0.xyz, c1, c2"), "MAD r1, c1.zxy0, c2.yzx0, 0 | MAD r0.xyz, c1.yzx0, c2.zxy0, -r1"},
        {Tokens("ps_2_0; lrp r0, c1, c2, c3"), "MAD r1, c3, -1, c2 | MAD r0, c1, r1, c3"},
        {Tokens("ps_2_0; dp2add r0.x, c1, c2, c3"), "MAD r1, c1.xxxx, c2.xxxx, c3.x000 | MAD r0.x, c1.yyyy, c2.yyyy, r1"},
        {Tokens("ps_2_0; sge r0, c1, c2"), "MAD r1, c1, c1.1111, -c2 | CMP r0, r1, 1, 0"},
        {Tokens("ps_2_0; abs r0, -c1"), "CMP r0, -c1, -c1, c1"},
        {Tokens("ps_2_0; dst r0, c1, c2"), "MAD r0, c1.1yz1, c2.1y1w, c1.0000"},
        {Ps2({102, r0, c1, c2}), "DP4 r0, c1.xyz1, c2"},
        {Ps2({103, r0, c1}), "FRC r1, c1 | MAD r0, c1, 1, -r1"},
        // Channels x (a.x), y (-a.y), z (0.0), w (1.0): P and N moves.
        {Ps2({104, r0, c1, 0x05041100}), "MOV r0.xzw, c1.xy01 | MOV r0.y, -c1.xy01"},
        {Ps2({105, r0, c1, c1, c1}), "MOV r1, c1 | MAD r1, r1, c22.xxxx, 0 | SINCOS r2.xy, r1 | MOV r0, r2.yyyy"},
        {Ps2({106, r0, Src(kC, 20), c1, c1}), "MAD r1, c36, c22.xxxx, 0 | SINCOS r2.xy, r1 | MOV r0, r2.xxxx"},
        {Ps2({107, r0, c1, c2}), "MAD r1, c1, c1.1111, -c2 | CMP r0, r1, 0, 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shader_asm::Disassemble(c.tokens));
        ASSERT_TRUE(Lower(c.tokens));
        EXPECT_EQ(Listing(), c.listing);
        // Every scratch went back.
        EXPECT_EQ(wa_->ir.tempCounters[2], 0u);
    }
}

TEST_F(LowerTest, OnlyMovAddAndTheFirstExtendedSwizzleMoveCarryTheCoissueMark) {
    ASSERT_TRUE(Lower("ps_2_0; mov r0, c1; mov oC0, r0"));
    ScIrInst rec = wa_->ir.records[0];
    // The mark is set by hand on a copy of a parsed record, and the member is called directly. Its
    // instruction is appended, so the count taken beforehand is the index of the new one.
    rec.w[8] |= kScPairHwCoissue;
    const uint32_t before = r_->state.aluCount;
    ScLowerPs2Mov(r_, &rec);
    EXPECT_TRUE(ScHwAluCoissue(Alu(before)));
    // Turns the same record into a mul by changing the opcode, the number of sources and the
    // second source. The mark stays set in the record, so its absence from the result is the
    // member's doing.
    rec.w[0] = kOpMul;
    rec.w[6] = 2;
    rec.w[3] = Src(kC, 2);
    ScLowerPs2Mul(r_, &rec);
    EXPECT_FALSE(ScHwAluCoissue(Alu(before + 1)));
}

// ---- ps_1_x ----

TEST_F(LowerTest, Ps1xTextureAddressing) {
    struct Case {
        const char* text;
        const char* listing;
    };
    // The texture words write temporaries, so each fetch is followed by a move back into its t
    // register. The specular case builds the reflection 2 * (N.E / N.N) * N - E, with N in r2 and
    // E in c0. The depth case divides x by y, and its last CMP puts in 1 when y is zero.
    const Case cases[] = {
        {"ps_1_1; texcoord t0; mov r0, t0", "MOV_sat t0, t0.xyz1 | MOV r0, t0"},
        // The three rows collect into x, y and z of one accumulator.
        {"ps_1_1; tex t0; texm3x3pad t1, t0; texm3x3pad t2, t0; texm3x3tex t3, t0; mov r0, t3",
         "TEX r1 <- t0, s0 | MOV t0, r1 | MOV r3.xyz, t0.xyz0 | DP3 r2.x, t1.xyz1, r3.xyz1 | MOV r4.xyz, t0.xyz0 | "
         "DP3 r2.y, t2.xyz1, r4.xyz1 | MOV r5.xyz, t0.xyz0 | DP3 r2.z, t3.xyz1, r5.xyz1 | MOV t3, r2.xyz1 | "
         "TEX r2 <- t3, s3 | MOV t3, r2 | MOV r0, t3"},
        {"ps_1_1; tex t0; texm3x3pad t1, t0; texm3x3pad t2, t0; texm3x3spec t3, t0, c0; mov r0, t3",
         "TEX r1 <- t0, s0 | MOV t0, r1 | MOV r3.xyz, t0.xyz0 | DP3 r2.x, t1.xyz1, r3.xyz1 | MOV r4.xyz, t0.xyz0 | "
         "DP3 r2.y, t2.xyz1, r4.xyz1 | MOV r5, t0 | DP3 r2.z, t3, r5 | DP3 r5.x, r2, r2 | DP3 r5.y, r2, c0 | "
         "RCP r5.x, r5.xxxx | MAD_x2 r5.x, r5.xxxx, r5.yyyy, 0 | MAD t3, r2, r5.xxxx, -c0 | TEX r2 <- t3, s3 | "
         "MOV t3, r2 | MOV r0, t3"},
        {"ps_1_3; tex t0; texm3x2pad t1, t0; texm3x2depth t2, t0; mov r0, t2",
         "TEX r1 <- t0, s0 | MOV t0, r1 | MOV r3.xyz, t0.xyz0 | DP3 r2.x, t1.xyz1, r3.xyz1 | MOV r4, t0 | "
         "DP3 r2.y, t2.xyz1, r4.xyz1 | RCP r4.x, r2.yyyy | MAD_sat r4, r2.xxxx, r4.xxxx, 0 | "
         "CMP r2.z, r2.yyyy, r2.yyyy, -r2.yyyy | CMP t2, -r2.zzzz, 1, r4 | MOV oDepth, t2 | MOV r0, t2"},
        {"ps_1_1; tex t0; texbem t1, t0; mov r0, t1",
         "TEX r1 <- t0, s0 | MOV t0, r1 | MOV r2, t0 | MAD r3, r2.xy11, c17.xy11, t1.xy11 | "
         "MAD t1.xy, r2.yx11, c17.wz11, r3.xy11 | TEX r2 <- t1, s1 | MOV t1, r2 | MOV r0, t1"},
        {"ps_1_1; tex t0; texreg2ar t1, t0; mov r0, t1",
         "TEX r1 <- t0, s0 | MOV t0, r1 | TEX r2 <- t0.wxxx, s1 | MOV t1, r2 | MOV r0, t1"},
        {"ps_1_1; texkill t0; mov r0, v0", "KILL t0 | MOV r0, v0"},
        {"ps_1_1; mov r0, v0_bx2", "MAD_x2 r1, v0, 1, c22.yyyy | MOV r0, r1"},
        // A never-written r1 reads as 0 in x, y and z.
        {"ps_1_1; dp3 r0, r1, c0", "DP3 r0, r1.0000, c0.xyz0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(Lower(c.text));
        EXPECT_EQ(Body(), c.listing);
        // The row counter must be back at zero after a closed sequence, since it decides which
        // channel of the accumulator the next pad writes.
        EXPECT_EQ(wa_->ir.matrixRows, 0u);
    }
    ASSERT_TRUE(Lower("ps_1_3; tex t0; texm3x2pad t1, t0; texm3x2depth t2, t0; mov r0, t2"));
    EXPECT_EQ(r_->state.depthWritten, 1u);
}

TEST_F(LowerTest, Ps1xLrpCarriesTheCoissueBitOnItsFirstRecordOnly) {
    ASSERT_TRUE(Lower("ps_1_1; lrp r0, v0, c1, c2"));
    ScIrInst rec = wa_->ir.records[0];
    rec.w[8] |= kScPairHwCoissue;
    const uint32_t before = r_->state.aluCount;
    ScLowerPs1Lrp(r_, &rec);
    // An lrp takes two instructions. The count is asserted first, because the two checks after it
    // index both of them.
    ASSERT_EQ(r_->state.aluCount, before + 2);
    EXPECT_TRUE(ScHwAluCoissue(Alu(before)));
    EXPECT_FALSE(ScHwAluCoissue(Alu(before + 1)));
}

TEST_F(LowerTest, BrokenMatrixSequencesFailTheCompile) {
    // A closer without its pads, a pad without its closer, a third pad.
    for (const char* text : {"ps_1_1; tex t0; texm3x3tex t1, t0; mov r0, t1", "ps_1_1; tex t0; texm3x2pad t1, t0; mov r0, t0",
                             "ps_1_1; tex t0; texm3x3pad t1, t0; texm3x3pad t2, t0; texm3x3pad t3, t0; mov r0, t0"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Lower(text));
        // The failing path has to release the accumulator as well. Nothing later in the compile
        // would give it back.
        EXPECT_EQ(wa_->ir.tempCounters[2], 0u);  // the accumulator was released
    }
}

TEST_F(LowerTest, TheOutputGammaSequenceRaisesTheColourToC22z) {
    ASSERT_TRUE(Lower("ps_1_1; mov r0, v0"));
    const uint32_t plain = r_->state.aluCount;
    // Repeats the steps of Lower by hand, because the variant flag has to be set between taking
    // the slot and parsing, and Lower offers no such point.
    r_ = Slot(1);
    // Clearing the area also wipes the allocator pointers and counters of the first run, so
    // Install has to follow before anything is lowered.
    std::memset(&wa_->ir, 0, sizeof wa_->ir);
    r_->ir = &wa_->ir;
    r_->state.variantFlag = 1;
    Install(4);
    const std::vector<uint32_t> t = Tokens("ps_1_1; mov r0, v0");
    const ScPsCreateRecord cr{1, t.data(), static_cast<uint32_t>(t.size() * 4)};
    ASSERT_TRUE(ScParsePs1Tokens(&cr, r_));
    ScAnalysePs1x(r_);
    ASSERT_TRUE(ScLowerPs1xProgram(r_));
    // Three LOG, one MAD and three EXP make the seven extra instructions. They compute 2^(p * log2
    // x) for each colour channel with the power p in c22.z, and leave alpha alone.
    EXPECT_EQ(r_->state.aluCount, plain + 7);
    EXPECT_EQ(Listing(),
              "MOV r0, v0 | LOG r0.x, r0.xxxx | LOG r0.y, r0.yyyy | LOG r0.z, r0.zzzz | MAD r0.xyz, r0, c22.zzzz, 0 | "
              "EXP r0.x, r0.xxxx | EXP r0.y, r0.yyyy | EXP r0.z, r0.zzzz | MOV oC0, r0");
    EXPECT_EQ(r_->state.colorOutputCount, 1u);
}

// ---- ps_1_4 ----

TEST_F(LowerTest, Ps14Members) {
    ASSERT_TRUE(Lower("ps_1_4; texcrd r0.rgb, t0; texcrd r2.rgb, t1; texld r1, t2; add r0, r1, r2"));
    // 0xFB is the full mask without bit 2: only t2 is fetched by a plain texld. The two texcrd
    // read t0 and t1 as values, so their bits stay.
    EXPECT_EQ(r_->stageMask, 0xFBu);
    const uint32_t word = r_->state.texData[0];
    // In ps_1_4 the destination register names the texture stage, so texld r1 samples stage 1
    // whichever coordinate it reads. The coordinate, t2, is a separate field.
    EXPECT_EQ(word & 0xF, 1u);
    EXPECT_EQ((word >> 24) & 0xF, 1u);
    EXPECT_EQ((word >> 12) & 0xF, 2u);
    EXPECT_EQ((word >> 20) & 7, 1u);
    EXPECT_EQ((word >> 16) & 0xF, static_cast<uint32_t>(ScFindTempFamily4(r_, 1)));
    ASSERT_TRUE(Lower("ps_1_4; texld r1, t2_dz; mov r0, r1"));
    EXPECT_EQ(r_->stageMask, 0xFFu);
    struct Case {
        const char* text;
        const char* listing;
    };
    // KILL tests a texture register, so a temporary is copied into a spare one first. bem needs
    // two MADs: the first adds the products of equal channels to r0, the second those of the
    // swapped channels, r2.y * c17.w to x and r2.x * c17.z to y.
    const Case cases[] = {
        {"ps_1_4; texcrd r0, t0; texcrd r1, t1; texcrd r2, t2; bem r1.xy, r0, r2",
         "MOV r0, t0 | MOV r1, t1 | MOV r2, t2 | MAD r1.xy, r2.xy11, c17.xy11, r0.xy11 | "
         "MAD r1.xy, r2.yx11, c17.wz11, r1.xy11"},
        {"ps_1_4; texcrd r3, t0; texkill r3", "MOV r0, t0 | MOV t1, r0.xyz1 | KILL t1"},
        {"ps_1_4; texkill t1; mov r0, c0", "KILL t0 | MOV r0, c0"},
        {"ps_1_4; texcrd r5, t0; texdepth r5",
         "MOV r0, t0 | RCP r1, r0.yyyy | MAD r1, r1, r0.xxxx, 0 | CMP r2.y, r0.yyyy, r0.yyyy, -r0.yyyy | "
         "CMP r0, -r2.yyyy, 0, r1 | MOV oDepth, r0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(Lower(c.text));
        EXPECT_EQ(Body(), c.listing);
    }
}

TEST_F(LowerTest, IntegerRoutines) {
    EXPECT_EQ(ScAbsInt(-5), 5);
    EXPECT_EQ(ScAbsInt(7), 7);
    // The positive counterpart of INT32_MIN does not fit in 32 bits, so the value comes back
    // unchanged and still negative. Callers cannot take the result as non-negative.
    EXPECT_EQ(ScAbsInt(INT32_MIN), INT32_MIN);
    EXPECT_EQ(ScHighestSetBit(1), 0);
    EXPECT_EQ(ScHighestSetBit(0x80000000u), 31);
    EXPECT_EQ(ScHighestSetBit(0x50), 6);
    // Zero has no set bit, and -1 keeps it apart from the answer 0 for the value 1.
    EXPECT_EQ(ScHighestSetBit(0), -1);
}

// ---- driver-internal shaders ----

TEST_F(LowerTest, InternalShadersApplyModifiersInTheRecord) {
    struct Case {
        const char* text;
        const char* listing;
    };
    // A modifier goes into the instruction itself, shown as a code in angle brackets, where the
    // listing has MADM. dp3 has no such form, so each operand gets its own MAD_x2 first. The
    // dp2add pair is merged: the first MAD multiplies r1.x by c2.x and c2.z, the second adds r1.y
    // times c2.y and c2.w, and both write x and y at once.
    const Case cases[] = {
        {"ps_2_0; add r0, c1_bx2, c3", "MADM r0, c1<5>, 1, c3"},
        {"ps_2_0; add r0, c1, c3", "MAD r0, c1, 1, c3"},
        {"ps_2_0; mov r0, 1-c1", "MADM r0, c1<2>, 1, 0"},
        {"ps_2_0; lrp r0, c1, c20, c2", "LRP r0, c36, c2, c1"},
        {"ps_2_0; dp3 r0, c1_bx2, c3_bx2",
         "MOV r1, c1 | MAD_x2 r1, r1, 1, c22.yyyy | MOV r2, c3 | MAD_x2 r2, r2, 1, c22.yyyy | DP3 r0, r1, r2"},
        {"ps_2_0; dp3 r0, c20_bx2, c21",
         "MAD_x2 r1, c36, 1, c22.yyyy | MAD_x2 r2, c37, 1, c22.yyyy | DP3 r0, r1, r2"},
        {"ps_2_0; def c2, 1, 1, 1, 1; mov r1, c0; mov r3, c1; dp2add r0.x, r1, c2, r3.x; dp2add r0.y, r1, c2.zwzw, r3.y",
         "MOV r1, c0 | MOV r2, c1 | MAD r0.xy, r1.xxxx, c2.xzzz, r2 | MAD r0.xy, r1.yyyy, c2.ywww, r0.xy01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(Lower(c.text, 4, -1));
        EXPECT_EQ(Listing(), c.listing);
    }
    // ABS on an internal ADD is dropped.
    ASSERT_TRUE(Lower(Ps2({2, Dst(kR, 0), Src(kC, 1, 0xE4, 11), Src(kC, 3, 0xE4, 2)}), 4, -1));
    // Only the modifier of c1 disappears. The bias on c3, modifier 2 in the token, survives as
    // code 1.
    EXPECT_EQ(Listing(), "MADM r0, c1, 1, c3<1>");
    // A lone DP2ADD of a generated shader fails the compile.
    EXPECT_FALSE(Lower("ps_2_0; mov r1, c0; dp2add r0.x, r1, c2, r1.x", 4, -1));
}

// ---- allocator ----

TEST_F(LowerTest, TheFamily5BudgetWidensAStageAtATimeAndExhaustionFails) {
    ASSERT_TRUE(Lower("ps_2_0; mov oC0, c0", 5));
    EXPECT_EQ(r_->budgetClass, 3u);
    // The pool starts narrow, and the limit rises only when an allocation finds it full. The list
    // records each new limit once, which gives the stages 3, 4, 6 and 12.
    std::vector<uint32_t> ends = {wa_->ir.tempLimit};
    std::vector<int32_t> taken;
    for (int i = 0; i < 16; ++i) {
        const int32_t t = ScAllocTempFamily5(r_, 1);
        if (t < 0) break;
        taken.push_back(t);
        if (ends.back() != wa_->ir.tempLimit) ends.push_back(wa_->ir.tempLimit);
    }
    EXPECT_EQ(ends, (std::vector<uint32_t>{3, 4, 6, 12}));
    EXPECT_EQ(taken.size(), 16u);  // 12 pool entries and 4 upper temporaries
    EXPECT_EQ(ScAllocTempFamily5(r_, 1), -1);
    // The upper temporaries are not mapped: register 13 is found as 13, whereas a pool entry is
    // looked up by the shader register it holds.
    EXPECT_EQ(ScFindTempFamily5(r_, 13), 13);
    // Released entries are found again; upper ones do not count.
    ScFreeTempFamily5(r_, 13);
    EXPECT_EQ(ScAllocTempFamily5(r_, 1), 13);
    // The allocation just before took 13 again, so this request also meets an exhausted pool.
    EXPECT_EQ(ScAllocTempFamily5(r_, 0), -1);

    // A lowering that finds the pool exhausted fails the compile.
    ASSERT_TRUE(Lower("ps_2_0; lrp r0, c1, c2, c3", 4));
    // Drains the pool; the loop ends because the allocator answers a negative number once nothing
    // is free. The lrp then cannot get the scratch register for its first MAD.
    while (ScAllocTempFamily4(r_, 1) >= 0) {
    }
    ScLowerPs2Lrp(r_, &wa_->ir.records[0]);
    EXPECT_TRUE(ScHwFaulted(r_));
}

TEST_F(LowerTest, MissesUnknownOpcodesAndBadCountsFailTheCompile) {
    ASSERT_TRUE(Lower("ps_2_0; mov r0, c1"));
    ScIrInst rec = wa_->ir.records[0];
    rec.w[0] = 0x70;  // no member
    // An opcode without a member is reported by the return value alone and leaves the fault flag
    // down. A caller therefore has to look at both, as the members below report only through the
    // flag.
    EXPECT_FALSE(ScLowerPs2Dispatch(r_, &rec));
    EXPECT_FALSE(ScHwFaulted(r_));
    // A temporary the pool does not hold.
    rec = wa_->ir.records[0];
    rec.w[2] = Src(kR, 9);
    ScLowerPs2Mov(r_, &rec);
    EXPECT_TRUE(ScHwFaulted(r_));
    // Lowers afresh, so that the fault from the missing register cannot satisfy the last check in
    // place of the bad source count.
    ASSERT_TRUE(Lower("ps_2_0; mov r0, c1"));
    rec = wa_->ir.records[0];
    rec.w[6] = 7;
    ScLowerPs2Mov(r_, &rec);
    EXPECT_TRUE(ScHwFaulted(r_));
}

}  // namespace
}  // namespace shadertest
