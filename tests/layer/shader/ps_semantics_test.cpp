// Lowered ps_2_0 programs compute what their Direct3D 9 instructions mean:
// random programs run through the hardware interpreter and the reference
// interpreter over the same inputs give the same registers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "layer/shader/pixel/ps_front.h"
#include "layer/shader/pixel/ps_lower_members.h"
#include "tests/layer/shader/ps_work_area_fixture.h"
#include "tests/support/ps_hw_disasm.h"
#include "tests/support/ps_hw_ref.h"
#include "tools/shader_asm/shader_asm.h"

namespace shadertest {
namespace {

using ps_hw_interp::Vec;
using shader_asm::Dst;
using shader_asm::Src;

// A generator builds a random token stream, Lower turns it into a hardware program, and Compare
// runs that program and the parsed records on two machines loaded with the same values. The
// reference reads the parsed records, not the tokens, so the comparison covers what happens after
// parsing. Lowering chooses its own registers, so Compare goes through the lowering's maps to pair
// them up. Lower must succeed first, since it leaves the record, the IR area and the ps_1_x flag
// that Compare reads.
constexpr uint32_t kR = 0, kV = 1, kC = 2, kT = 3, kOut = 8;
constexpr uint32_t kDcl = 0x0200001F;  // dcl with its two parameter tokens

class SemanticsTest : public WorkAreaTest {
protected:
    // ps_1_4, the other ps_1_x versions and ps_2_0 each have their own parse, analysis and
    // lowering, run in that order. The result is false when the parser or the lowering refuses the
    // program.
    bool Lower(std::vector<uint32_t> tokens) {
        tokens_ = std::move(tokens);
        r_ = Slot(1);
        // Slot has just cleared the IR area, so the register callbacks and limits must be filled
        // in after it and before parsing.
        ScIrArea& ir = wa_->ir;
        ir.allocTex = ScAllocTexCommon;
        ir.freeTex = ScFreeTexCommon;
        ir.findTex = ScFindTexCommon;
        ir.texSlotCount = 10;
        ir.allocTemp = ScAllocTempFamily4;
        ir.freeTemp = ScFreeTempFamily4;
        ir.findTemp = ScFindTempFamily4;
        ir.chooseBudget = ScChooseRegisterBudgetFamily4;
        ir.tempSlotCount = 16;
        ir.texLimit = 10;
        ir.tempLimit = 16;
        const ScPsCreateRecord cr{1, tokens_.data(), static_cast<uint32_t>(tokens_.size() * 4)};
        ps1_ = tokens_[0] < 0xFFFF0200u;
        if (tokens_[0] == 0xFFFF0104u) {
            r_->stageMask = 255;
            if (!ScParsePs14Tokens(&cr, r_)) return false;
            ScAnalysePs14(r_);
            return ScLowerPs14Program(r_);
        }
        if (ps1_) {
            if (!ScParsePs1Tokens(&cr, r_)) return false;
            ScAnalysePs1x(r_);
            return ScLowerPs1xProgram(r_);
        }
        r_->stageMask = 255;
        if (!ScParsePs2Tokens(&cr, r_)) return false;
        ScAnalysePs20(r_);
        return ScLowerPs2Program(r_);
    }
    // Runs both interpreters over the same inputs; the first difference.
    std::string Compare() {
        ps_hw_interp::D3dMachine d;
        ps_hw_interp::HwMachine h;
        for (uint32_t k = 0; k < 32; ++k)
            for (uint32_t c = 0; c < 4; ++c) d.constant[k][c] = Value(k * 4 + c);
        // Hardware slots 32-47 are the upper bank: c17 goes to slot 33 in ps_2_0, while in ps_1_x
        // slot 33 repeats c1.
        for (uint32_t k = 0; k < 16; ++k) h.constant[k] = d.constant[k];
        // ps_1_x: the upper bank mirrors c0-c15; ps_2_0: it holds c16-c31.
        for (uint32_t k = 16; k < 32; ++k) h.constant[k + 16] = ps1_ ? d.constant[k - 16] : d.constant[k];
        h.constant[22] = {1.0f, -0.5f, 1.0f, 0.0f};  // angle scale, bias
        // Stages 0-3 go to hardware slots 16-19 and stages 4-7 to 48-51, outside both constant
        // banks. The hardware order takes entries 0 and 3 first: stage 1 is stored as {0.5, 1.5,
        // -0.25, 0.125}.
        for (uint32_t k = 0; k < 8; ++k) {
            d.bump[k] = {0.5f, -0.25f, 0.125f * k, 1.5f};
            h.constant[k < 4 ? 16 + k : 48 + k - 4] = {d.bump[k][0], d.bump[k][3], d.bump[k][1], d.bump[k][2]};
        }
        for (uint32_t k = 0; k < 3; ++k) {
            d.tex[k] = {0.3f + k, k == 2 ? 0.0f : -0.7f, 1.25f, 2.0f - k};
            // Lowering picks its own texture registers, so the coordinate goes to wherever t0, t1
            // or t2 was placed; a negative result means it has no place.
            const int32_t hw = ScFindTexCommon(r_, static_cast<int32_t>(k));
            if (hw >= 0) h.tex[hw] = d.tex[k];
        }
        d.input[0] = h.input[0] = {0.6f, 0.2f, -0.4f, 0.9f};
        if (!ps_hw_interp::RunD3d(wa_->ir.records, wa_->ir.recordCount, &d)) return "reference refused a record";
        ps_hw_interp::RunHw(r_->state, &h);
        auto same = [](float a, float b) {
            if (a == b) return true;
            // With an infinity the scaled tolerance below would itself be infinite and accept any
            // value. Equal infinities have already passed; of the rest only NaN against NaN
            // matches.
            if (std::isnan(a) || std::isnan(b) || std::isinf(a) || std::isinf(b)) return std::isnan(a) && std::isnan(b);
            // Absolute up to magnitude 1, relative above it: at 100 a difference of 0.2 passes.
            return std::fabs(a - b) <= 2e-3f * std::max({1.0f, std::fabs(a), std::fabs(b)});
        };
        // r0-r4 are the temporaries the generators calculate in; ps_1_4 also uses r5, whose effect
        // is checked through the depth. A register without a hardware counterpart is skipped, as
        // there is nothing to compare.
        for (uint32_t k = 0; k < 5; ++k) {
            const int32_t hw = ScFindTempFamily4(r_, static_cast<int32_t>(k));
            if (hw < 0) continue;
            for (uint32_t c = 0; c < 4; ++c)
                if (!same(d.temp[k][c], h.temp[hw][c]))
                    return "r" + std::to_string(k) + "." + "xyzw"[c] + ": " + std::to_string(d.temp[k][c]) + " vs " +
                           std::to_string(h.temp[hw][c]);
        }
        // ps_1_x: the closing move writes r0 to the colour output.
        const Vec& colour = ps1_ ? d.temp[0] : d.out[0];
        for (uint32_t c = 0; c < 4; ++c)
            if (!same(colour[c], h.out[0][c])) return std::string("oC0.") + "xyzw"[c];
        if (d.killed != h.killed) return "kill";
        if (r_->state.depthWritten && !same(d.depth, h.out[4][0])) return "depth";
        return "";
    }
    // Magnitudes run from 0.25 to 2.0 and every third value is negative, so no constant is zero.
    // Value(4), the x of c1, is 0.25 + 3/16 = 0.4375, negated since 4 % 3 is 1.
    static float Value(uint32_t i) {
        const float v = 0.25f + static_cast<float>((i * 37) % 29) / 16.0f;
        return (i % 3 == 1) ? -v : v;
    }
    std::vector<uint32_t> tokens_;
    ScShaderProgram* r_ = nullptr;
    bool ps1_ = false;
};

// One random ps_2_0 program over r0-r3, c0-c7, c16-c19, t0-t1 and v0.
std::vector<uint32_t> RandomProgram(std::mt19937& rng, uint32_t length) {
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    std::vector<uint32_t> t = {0xFFFF0200u, kDcl, 0x80000000u, Dst(kT, 0), kDcl, 0x80000000u, Dst(kT, 1),
                               kDcl, 0x80000000u, Dst(kV, 0)};
    // Sets r0-r3 first, so each later read finds a defined value.
    for (uint32_t k = 0; k < 4; ++k) t.insert(t.end(), {kOpMov, Dst(kR, k), Src(kC, k + 1)});
    // With replicate one channel fills all four places: channel 2 becomes 2 * 0x55 = 0xAA.
    // Otherwise any swizzle may come up. A temporary takes two of the five draws, and then one
    // time in six v0 replaces whatever was drawn.
    auto source = [&](bool replicate, bool temps = true) {
        uint32_t type, num;
        switch (pick(temps ? 5 : 3)) {
        case 0: type = kC, num = pick(8); break;
        case 1: type = kC, num = 16 + pick(4); break;
        case 2: type = kT, num = pick(2); break;
        default: type = kR, num = pick(4); break;
        }
        if (pick(6) == 0) type = kV, num = 0;
        const uint32_t c = pick(4);
        const uint32_t swz = replicate ? c * 0x55 : pick(256);
        return Src(type, num, swz, pick(4) == 0 ? 1 : 0);
    };
    static const uint32_t kOps[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 17, 18, 19, 20, 23, 32, 33, 35, 36,
                                    37, 66, 88, 90};
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t op = kOps[pick(sizeof kOps / sizeof kOps[0])];
        uint32_t mask = 1 + pick(15);
        const uint32_t dst = pick(4);
        switch (op) {
        // These opcodes work on a single channel, so the source has to be replicated.
        case 6: case 7: case 14: case 15:
            t.insert(t.end(), {op, Dst(kR, dst, mask), source(true)});
            break;
        case 32: t.insert(t.end(), {op, Dst(kR, dst, mask), source(true), source(true)}); break;
        // The mask is 1 to 3, so x, y or both are written; c5 and c6 fill the two constant
        // operands of the ps_2_0 form.
        case 37:
            t.insert(t.end(), {op, Dst(kR, dst, 1 + pick(3)), source(true), Src(kC, 5), Src(kC, 6)});
            break;
        // The mask stays within xyz, and the swizzle byte at bit 16 is replaced by the identity
        // 0xE4 while register and modifier stay as drawn.
        case 33:
            // No source swizzles: the cross product fixes its own.
            t.insert(t.end(), {op, Dst(kR, dst, 1 + pick(7)), (source(false) & ~0xFF0000u) | (0xE4u << 16),
                               (source(false) & ~0xFF0000u) | (0xE4u << 16)});
            break;
        // The matrix rows come from consecutive constants: a start at c3 reaches c6 at most, and a
        // start at c16 reaches c19.
        case 20: case 23: {
            // A matrix product may not read its own destination.
            uint32_t a = source(false);
            while (D3dRegTypeOf(a) == kR && D3dRegNum(a) == dst) a = source(false);
            t.insert(t.end(), {op, Dst(kR, dst, op == 20 ? 0xF : 0x7), a, Src(kC, pick(2) ? pick(4) : 16)});
            break;
        }
        // One in three is projected, through bit 16 of the opcode token. A temporary as coordinate
        // makes the read depend on earlier results. The mask drawn above is not used here.
        case 66: {
            const bool proj = pick(3) == 0;
            const uint32_t coord = pick(2) ? Src(kT, pick(2)) : Src(kR, pick(4));
            t.insert(t.end(), {op | (proj ? 0x10000u : 0u), Dst(kR, dst), coord, Src(10, pick(4))});
            break;
        }
        case 1: case 19: case 35: case 36:
            t.insert(t.end(), {op, Dst(kR, dst, mask), source(false)});
            break;
        case 4: case 18: case 88:
            t.insert(t.end(), {op, Dst(kR, dst, mask), source(false), source(false), source(false)});
            break;
        case 90:
            t.insert(t.end(), {op, Dst(kR, dst, mask), source(false), source(false), source(true)});
            break;
        case 17:  // the literal 1.0 channels of DST take a source's negation: plain sources
            t.insert(t.end(), {op, Dst(kR, dst, mask), source(false) & ~(0xFu << 24), source(false) & ~(0xFu << 24)});
            break;
        default:
            t.insert(t.end(), {op, Dst(kR, dst, mask), source(false), source(false)});
            break;
        }
    }
    t.insert(t.end(), {kOpMov, Dst(kOut, 0), Src(kR, 0)});
    if (pick(4) == 0) t.insert(t.end(), {kOpTexKill, Src(kR, pick(4))});
    t.push_back(kD3dEndToken);
    return t;
}

TEST_F(SemanticsTest, RandomPs20ProgramsMatchTheirDirect3DMeaning) {
    // A fixed seed repeats the same programs in each run of a build, so a failure can be run
    // again.
    std::mt19937 rng(20261231);
    for (uint32_t n = 0; n < 300; ++n) {
        const std::vector<uint32_t> t = RandomProgram(rng, 2 + n % 12);
        ASSERT_TRUE(Lower(t)) << shader_asm::Disassemble(t);
        const std::string diff = Compare();
        EXPECT_EQ(diff, "") << shader_asm::Disassemble(t) << "\n" << ps_hw_disasm::Joined(r_->state);
        // EXPECT does not stop the test; the break limits the report to the first program that
        // differs.
        if (!diff.empty()) break;
    }
}

// A random ps_1_1 program of arithmetic over r0-r1, c0-c7 and v0-v1 with
// the ps_1_x source modifiers and result shifts.
std::vector<uint32_t> RandomPs11(std::mt19937& rng, uint32_t length) {
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    std::vector<uint32_t> t = {0xFFFF0101u, kOpMov, Dst(kR, 0), Src(kC, 0), kOpMov, Dst(kR, 1), Src(kC, 1)};
    static const uint32_t kMods[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    auto source = [&]() {
        const uint32_t k = pick(4);
        const uint32_t type = k == 0 ? kR : k == 1 ? kV : kC;
        const uint32_t num = type == kC ? pick(8) : pick(2);
        const uint32_t swz = pick(3) == 0 ? 0xFF : 0xE4;  // .a or none
        return Src(type, num, swz, kMods[pick(9)]);
    };
    static const uint32_t kOps[] = {1, 2, 3, 4, 5, 8, 9, 18, 80, 88};
    // Zero appears twice, which leaves two in five results unshifted. 1 and 2 multiply by 2 and 4;
    // 15 is -1 in the four-bit field and halves.
    static const uint32_t kShifts[] = {0, 0, 1, 2, 15};
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t op = kOps[pick(sizeof kOps / sizeof kOps[0])];
        // ps_1_1 allows just these three masks: all channels, colour or alpha.
        const uint32_t masks[] = {0xF, 0x7, 0x8};
        const uint32_t dst = Dst(kR, pick(2), masks[pick(3)], pick(4) == 0 ? 1 : 0) | kShifts[pick(5)] << 24;
        // The operand count must match the opcode, or the parser would take a source for the next
        // instruction or the reverse.
        const uint32_t n = op == 1 ? 1 : (op == 4 || op == 18 || op == 80 || op == 88) ? 3 : 2;
        t.push_back(op);
        t.push_back(dst);
        // Before ps_1_4 the condition of cnd, opcode 80, must be r0.a.
        for (uint32_t s = 0; s < n; ++s) t.push_back(s == 0 && op == 80 ? Src(kR, 0, 0xFF) : source());
    }
    t.push_back(kD3dEndToken);
    return t;
}

TEST_F(SemanticsTest, RandomPs11ProgramsMatchTheirDirect3DMeaning) {
    std::mt19937 rng(1111);
    for (uint32_t n = 0; n < 300; ++n) {
        const std::vector<uint32_t> t = RandomPs11(rng, 1 + n % 8);
        ASSERT_TRUE(Lower(t)) << shader_asm::Disassemble(t);
        const std::string diff = Compare();
        EXPECT_EQ(diff, "") << shader_asm::Disassemble(t) << "\n" << ps_hw_disasm::Joined(r_->state);
        if (!diff.empty()) break;
    }
}

// A random ps_1_4 program: texture coordinates and samples into r0-r4,
// then arithmetic, bem and texdepth (t2.y is 0).
std::vector<uint32_t> RandomPs14(std::mt19937& rng, uint32_t length) {
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    std::vector<uint32_t> t = {0xFFFF0104u, kOpTexCoord, Dst(kR, 0), Src(kT, 0), kOpTexCoord, Dst(kR, 1), Src(kT, 1),
                               kOpMov, Dst(kR, 2), Src(kC, 2), kOpTex, Dst(kR, 3), Src(kT, pick(3))};
    if (pick(2)) t.insert(t.end(), {kOpTex, Dst(kR, 4), Src(kR, pick(3))});
    else t.insert(t.end(), {kOpMov, Dst(kR, 4), Src(kC, 4)});
    auto source = [&]() {
        const uint32_t type = pick(2) ? kR : kC;
        const uint32_t num = type == kC ? pick(8) : pick(5);
        static const uint32_t kSwz[] = {0xE4, 0xFF, 0x00, 0xAA};
        return Src(type, num, kSwz[pick(4)], pick(9));
    };
    static const uint32_t kOps[] = {1, 2, 3, 4, 5, 8, 9, 18, 80, 88, 89};
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t op = kOps[pick(sizeof kOps / sizeof kOps[0])];
        const uint32_t masks[] = {0xF, 0x7, 0x8, 0x3};
        uint32_t dst = Dst(kR, pick(5), masks[pick(4)], pick(4) == 0 ? 1 : 0);
        if (op == 89) {
            // bem may not read its own destination.
            const uint32_t n = pick(4);
            // The matrix stage follows the destination number, so r0-r3 use stages 0-3. Stepping
            // by one and two modulo 5 keeps the sources off the destination: r3 reads r4 and r0.
            t.insert(t.end(), {op, Dst(kR, n, 3), Src(kR, (n + 1) % 5), Src(kR, (n + 2) % 5)});
            continue;
        }
        const uint32_t n = op == 1 ? 1 : (op == 4 || op == 18 || op == 80 || op == 88) ? 3 : 2;
        t.push_back(op);
        t.push_back(dst);
        for (uint32_t s = 0; s < n; ++s) t.push_back(source());
    }
    // r5 lies outside the r0-r4 that arithmetic uses, so nothing disturbs the coordinate before
    // texdepth. With t2 its y is 0, which tests the zero divisor.
    if (pick(3) == 0) t.insert(t.end(), {kOpTexCoord, Dst(kR, 5), Src(kT, pick(3)), kOpTexDepth, Dst(kR, 5)});
    t.push_back(kD3dEndToken);
    return t;
}

TEST_F(SemanticsTest, RandomPs14ProgramsMatchTheirDirect3DMeaning) {
    std::mt19937 rng(1414);
    for (uint32_t n = 0; n < 300; ++n) {
        const std::vector<uint32_t> t = RandomPs14(rng, 1 + n % 8);
        ASSERT_TRUE(Lower(t)) << shader_asm::Disassemble(t);
        const std::string diff = Compare();
        EXPECT_EQ(diff, "") << shader_asm::Disassemble(t) << "\n" << ps_hw_disasm::Joined(r_->state);
        if (!diff.empty()) break;
    }
}

TEST_F(SemanticsTest, EdgeValues) {
    // NRM of the zero vector is zero; SGE and CMP at equality.
    const uint32_t zero = Src(kC, 8);  // c8 is set to zero below
    ASSERT_TRUE(Lower({0xFFFF0200u, kOpNrm, Dst(kR, 0), zero, kOpSge, Dst(kR, 1), Src(kC, 9), Src(kC, 9),
                       kOpMov, Dst(kOut, 0), Src(kR, 0), kD3dEndToken}));
    // Only the hardware side runs here, against known results. c8 is not assigned, so the test
    // relies on the machine starting its constants at zero.
    ps_hw_interp::HwMachine h;
    h.constant[9] = {0.5f, -1, 2, 0};
    ps_hw_interp::RunHw(r_->state, &h);
    const int32_t r0 = ScFindTempFamily4(r_, 0), r1 = ScFindTempFamily4(r_, 1);
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(h.temp[r0][c], 0.0f) << c;
        EXPECT_EQ(h.temp[r1][c], 1.0f) << c;
    }
}

}  // namespace
}  // namespace shadertest
