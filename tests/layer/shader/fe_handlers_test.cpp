// The front end's handler sets: records of the ps_1_x texture-address,
// ps_1_4 / ps_2_0 texture and arithmetic, flow-control and ps_3_0
// handlers, read back through the record decoder; their results through
// the record interpreter against Direct3D 9 definitions; every table row
// reached, and no block left behind, also with allocation failures.
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/layer/shader/fe_fixture.h"
#include "tests/support/fe_records.h"

namespace {

using fe_records::Decode;
using fe_records::Record;
using fe_records::Vec4;
using shader_asm::Dst;
using shader_asm::Src;

// Views of the last compile for the tests below. The helpers read state_, so they may be called
// only after a Compile that returned a state. Flat words alone do not tell an arithmetic record
// from a texture record; the kind in the fix-up table at the same index does.
class FeHandlerTest : public FrontEndTest {
protected:
    // Decodes the whole list anew on each call, so a test that checks many fields keeps the
    // vector.
    std::vector<Record> Records() {
        std::vector<Record> out;
        for (ULONG i = 0; i < state_->flat_count; ++i) out.push_back(Decode(Rec(i), state_->fixup[i].kind));
        return out;
    }
    std::string Listing() {
        std::vector<uint32_t> kinds;
        for (ULONG i = 0; i < state_->flat_count; ++i) kinds.push_back(state_->fixup[i].kind);
        return fe_records::Disassemble(reinterpret_cast<const uint32_t*>(state_->flat), kinds.data(),
                                       state_->flat_count);
    }
    // "a16 t26 ..." of the records.
    std::string Shape() {
        // Lets a test compare the whole expansion as one string: sampling followed by a move reads
        // "t26 a16".
        std::string s;
        for (const Record& r : Records()) s += (s.empty() ? "" : " ") + std::string(r.kind ? "a" : "t") + std::to_string(r.op);
        return s;
    }
    // Runs the records on a machine whose inputs and constants the caller has already set. The
    // tests take a return of 0 as a complete run.
    size_t RunMachine(fe_records::Machine& m) {
        std::vector<uint32_t> kinds;
        for (ULONG i = 0; i < state_->flat_count; ++i) kinds.push_back(state_->fixup[i].kind);
        return m.Run(reinterpret_cast<const uint32_t*>(state_->flat), kinds.data(), state_->flat_count);
    }
};

// Select codes beyond the components 0 to 3: they read the constant one or zero in place of a
// component.
constexpr ULONG kOne = 4, kZero = 5;
// Packs four selects, three bits each with x highest, in the layout of S below, so that the two
// can be compared: 0 1 2 3 is 64 + 16 + 3 = 0x53.
uint32_t Sel(const fe_records::Operand& o) { return o.sel[0] << 9 | o.sel[1] << 6 | o.sel[2] << 3 | o.sel[3]; }
constexpr uint32_t S(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return x << 9 | y << 6 | z << 3 | w; }

double Dot3(const Vec4& a, const Vec4& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// ---- ps_1_x texture addressing ----

struct Ps1Inputs {
    Vec4 tc[4] = {{0.3, -0.2, 0.5, 0.9}, {0.6, 0.1, -0.4, 0.2}, {-0.5, 0.7, 0.25, -0.6}, {0.2, 0.4, 0.8, 0.3}};
    Vec4 c0 = {0.5, -0.25, 0.75, 0};
    // The order matters for the formulas below: u takes elements 0 and 3 (M00, M10), v takes
    // elements 2 and 1 (M01, M11).
    Vec4 bump1 = {0.9, 1.1, 0.3, -0.2};  // stage 1: (M00, M11, M01, M10)
    Vec4 lum1 = {0.8, 0.15, 0, 0};       // stage 1: scale, offset
    void Load(fe_records::Machine& m) const {
        // Inputs 0 and 1 are the colours v0 and v1, so coordinate set i is input 2 + i.
        for (int i = 0; i < 4; ++i) m.SetInput(2 + i, tc[i]);
        m.SetConst(0, c0);
        // Stage 1 reads its matrix from constant 0x11, and its luminance scale and offset four
        // constants further on.
        m.SetConst(0x11, bump1);
        m.SetConst(0x11 + 4, lum1);
    }
};

TEST_F(FeHandlerTest, Ps1TextureAddressRecordsFollowDirect3D) {
    using fe_records::Sample;
    const Ps1Inputs in;
    // The programs that start with tex t0 work on this texel, so the expected values are built
    // from it.
    const Vec4 t0 = Sample(0, in.tc[0]);
    // The perturbed coordinate: u = tc.x + M00 x t0.x + M10 x t0.y, and v = tc.y + M01 x t0.x +
    // M11 x t0.y.
    auto bem = [&] {
        const Vec4& M = in.bump1;
        return Vec4{in.tc[1][0] + M[0] * t0[0] + M[3] * t0[1], in.tc[1][1] + M[2] * t0[0] + M[1] * t0[1], 0, 0};
    };
    // One row of the matrix product: coordinate set n times the texel of stage 0.
    auto d = [&](int n) { return Dot3(in.tc[n], t0); };
    // Reflects the eye vector e at the normal n, which has the three row products as components.
    // Dividing by n.n makes a normalized n unnecessary.
    auto reflect = [&](Vec4 e) {
        const Vec4 n = {d(1), d(2), d(3), 0};
        const double k = 2 * Dot3(n, e) / Dot3(n, n);
        return Vec4{k * n[0] - e[0], k * n[1] - e[1], k * n[2] - e[2], 0};
    };
    auto sat = [](double x) { return std::fmin(1.0, std::fmax(0.0, x)); };
    struct Case {
        const char* text;
        const char* shape;
        std::function<Vec4()> want;  // r0
    };
    // The shape lists the whole program, so its last a16 is the closing mov. For texbem, t26
    // samples t0, the two a1 form u and v, and the second t26 samples with them.
    const Case cases[] = {
        {"ps_1_1; texcoord t0; mov r0, t0", "a16 a16",
         [&] { return Vec4{sat(in.tc[0][0]), 0, sat(in.tc[0][2]), 1}; }},
        {"ps_1_1; tex t1; mov r0, t1", "t26 a16", [&] { return Sample(1, in.tc[1]); }},
        {"ps_1_1; tex t0; texbem t1, t0; mov r0, t1", "t26 a1 a1 t26 a16 a16", [&] { return Sample(1, bem()); }},
        {"ps_1_1; tex t0; texbeml t1, t0; mov r0, t1", "t26 a1 a1 t26 a16 a1 a1 a16",
         [&] {
             Vec4 v = Sample(1, bem());
             const double l = t0[2] * in.lum1[0] + in.lum1[1];
             for (int i = 0; i < 3; ++i) v[i] *= l;
             return v;
         }},
        {"ps_1_1; tex t0; texreg2ar t1, t0; mov r0, t1", "t26 t26 a16",
         [&] { return Sample(1, {t0[3], t0[0], 0, 0}); }},
        {"ps_1_1; tex t0; texreg2gb t1, t0; mov r0, t1", "t26 t26 a16",
         [&] { return Sample(1, {t0[1], t0[2], 0, 0}); }},
        {"ps_1_2; tex t0; texreg2rgb t1, t0; mov r0, t1", "t26 t26 a16",
         [&] { return Sample(1, {t0[0], t0[1], t0[2], 0}); }},
        {"ps_1_1; tex t0; texm3x2pad t1, t0; texm3x2tex t2, t0; mov r0, t2", "t26 a2 a2 t26 a16",
         [&] { return Sample(2, {d(1), d(2), 1, 1}); }},
        {"ps_1_3; tex t0; texm3x2pad t1, t0; texm3x2depth t2, t0; mov r0, t2", "t26 a2 a2 a10 a12 a1 a16 a16",
         [&] { const double z = d(1) / d(2); return Vec4{z, z, z, z}; }},
        {"ps_1_1; tex t0; texm3x3pad t1, t0; texm3x3pad t2, t0; texm3x3tex t3, t0; mov r0, t3",
         "t26 a16 a2 a16 a2 a2 t26 a16", [&] { return Sample(3, {d(1), d(2), d(3), 0}); }},
        {"ps_1_2; tex t0; texm3x3pad t1, t0; texm3x3pad t2, t0; texm3x3 t3, t0; mov r0, t3",
         "t26 a16 a2 a16 a2 a2 a16 a16", [&] { return Vec4{d(1), d(2), d(3), 1}; }},
        {"ps_1_1; tex t0; texm3x3pad t1, t0; texm3x3pad t2, t0; texm3x3spec t3, t0, c0; mov r0, t3",
         "t26 a16 a2 a16 a2 a2 a2 a2 a10 a1 a1 t26 a16", [&] { return Sample(3, reflect(in.c0)); }},
        {"ps_1_1; tex t0; texm3x3pad t1, t0; texm3x3pad t2, t0; texm3x3vspec t3, t0; mov r0, t3",
         "t26 a16 a2 a16 a2 a2 a16 a16 a16 a2 a2 a10 a1 a1 t26 a16",
         [&] { return Sample(3, reflect({in.tc[1][3], in.tc[2][3], in.tc[3][3], 0})); }},
        {"ps_1_2; tex t0; texdp3tex t1, t0; mov r0, t1", "t26 a2 t26 a16", [&] { return Sample(1, {d(1), 0, 0, 0}); }},
        {"ps_1_2; tex t0; texdp3 t1, t0; mov r0, t1", "t26 a2 a16", [&] { return Vec4{d(1), d(1), d(1), d(1)}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_NE(Compile(c.text), nullptr);
        EXPECT_EQ(Shape(), c.shape) << Listing();
        fe_records::Machine m;
        in.Load(m);
        ASSERT_EQ(RunMachine(m), 0u) << Listing();
        const Vec4 got = m.Temp(0), want = c.want();  // r0 is the first bound temporary
        // Both sides compute in double, so a very small tolerance is enough.
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-9) << k << "\n" << Listing();
        EXPECT_EQ(*static_cast<ULONG*>(state_->extra), 0u);  // the pad counter ends at 0
    }
    // texcoord reads w as one and saturates.
    ASSERT_NE(Compile("ps_1_1; texcoord t0; mov r0, t0"), nullptr);
    // With tc[0] = (0.3, -0.2, 0.5, 0.9) this gives (0.3, 0, 0.5, 1): y is clamped and w is not
    // read at all.
    const Record tc = Records()[0];
    EXPECT_TRUE(tc.sat);
    EXPECT_EQ(Sel(tc.src[0]), S(0, 1, 2, kOne));
    // A texm3x2depth whose w is 0 gives depth 1.
    ASSERT_NE(Compile("ps_1_3; tex t0; texm3x2pad t1, t0; texm3x2depth t2, t0; mov r0, t2"), nullptr);
    fe_records::Machine m;
    in.Load(m);
    // Input 4 is coordinate set 2, whose product with t0 is the divisor. It is set after Load,
    // which would overwrite it.
    m.SetInput(4, {0, 0, 0, 0});
    ASSERT_EQ(RunMachine(m), 0u);
    EXPECT_EQ(m.Temp(0)[0], 1.0);
}

TEST_F(FeHandlerTest, Ps1TexReadsTheInputUntilWritten) {
    // tex t1 first: coordinate input 3 and the record marked; a second
    // read of t1 reads the bound register, unmarked.
    ASSERT_NE(Compile("ps_1_1; tex t1; tex t0; texreg2ar t1, t1; mov r0, t1"), nullptr);
    const std::vector<Record> r = Records();
    ASSERT_EQ(r.size(), 4u) << Listing();
    // Inputs start at 0xC0 in a source, and t1 is input 2 + 1 = 3.
    EXPECT_EQ(r[0].src[0].reg, 0xC0u + 3);
    EXPECT_EQ((r[0].w[3] >> 22) & 1, 1u);
    // The input's number is repeated in bits 24 to 27 of the marked record.
    EXPECT_EQ((r[0].w[3] >> 24) & 0xF, 3u);
    // Temporaries fill 64 to 127, so a shift by 6 gives 1. By now t1 has been written and must
    // come from its register, not from the coordinate.
    EXPECT_EQ(r[2].src[0].reg >> 6, 1u);  // a temporary
    EXPECT_EQ((r[2].w[3] >> 22) & 1, 0u);
    // TEX kinds 1 and 2 sample with 28 and 27; a kind above 2 is refused.
    for (auto [kind, op] : {std::pair<uint32_t, uint32_t>{0, 26}, {1, 28}, {2, 27}, {3, 0}}) {
        // The kind sits in bits 16 and up of the opcode token. The program is tex t0 and mov r0,
        // t0, without length fields, as ps_1_1 has none.
        const std::vector<uint32_t> t = {0xFFFF0101, 0x42 | (kind << 16), Dst(3, 0), 1, Dst(0, 0), Src(3, 0), 0xFFFF};
        ScFeCompileState* s = Compile(t);
        // Operation 0 in the table means that the compile must fail.
        if (!op) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(Records()[0].op, op);
    }
}

TEST_F(FeHandlerTest, TexKillSelectsFromTheWriteMask) {
    struct Case {
        uint32_t version, type, mask;
        uint32_t sel;  // 0 = refused
    };
    // The written components fill the first three selects in order and the last one is repeated:
    // mask 0x3 (x, y) gives x y y, mask 0xA (y, w) gives y w w. The fourth select reads zero. An
    // empty mask leaves nothing to test and is refused.
    const Case cases[] = {
        {0xFFFF0101, 3, 0xF, S(0, 1, 2, kZero)}, {0xFFFF0101, 3, 0x3, S(0, 1, 1, kZero)},
        {0xFFFF0104, 0, 0xF, S(0, 1, 2, kZero)}, {0xFFFF0200, 0, 0x3, S(0, 1, 1, kZero)},
        {0xFFFF0200, 3, 0xA, S(1, 3, 3, kZero)}, {0xFFFF0300, 0, 0xF, S(0, 1, 2, kZero)},
        {0xFFFF0300, 0, 0x3, S(0, 1, 1, kZero)}, {0xFFFF0101, 3, 0, 0},
        {0xFFFF0200, 0, 0, 0},                   {0xFFFF0300, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version & 0xFFFF) + " type " + std::to_string(c.type) + " mask " +
                     std::to_string(c.mask));
        const bool v2 = c.version >= 0xFFFF0200;
        // Only ps_2_0 and later carry the length, 1 here, in bits 24 and up.
        std::vector<uint32_t> t = {c.version, 0x41u | (v2 ? 1u << 24 : 0), Dst(c.type, 0, c.mask)};
        t.push_back(0xFFFF);
        ScFeCompileState* s = Compile(t);
        if (!c.sel) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        const Record r = Records()[0];
        EXPECT_EQ(r.op, 20u);
        EXPECT_EQ(Sel(r.src[0]), c.sel) << Listing();
    }
    // A coordinate with a negative z kills; the w is never tested.
    ASSERT_NE(Compile(std::vector<uint32_t>{0xFFFF0101, 0x41, Dst(3, 0), 0xFFFF}), nullptr);
    // Input 2 is t0. A negative z kills, but a negative w does not, since the fourth select reads
    // the constant zero, which is not negative.
    for (auto [coord, kill] : {std::pair<Vec4, bool>{{1, 1, -1, 1}, true}, {{1, 1, 1, -1}, false}}) {
        fe_records::Machine m;
        m.SetInput(2, coord);
        ASSERT_EQ(RunMachine(m), 0u);
        EXPECT_EQ(m.killed, kill);
    }
}

// ---- ps_2_0 arithmetic and ps_1_4 texture ----

TEST_F(FeHandlerTest, Ps20ArithmeticRecords) {
    // r0-r3 are used, so temporaries keep their numbers; c# reads 0x100 + n.
    struct Case {
        const char* text;
        const char* shape;
        // May be empty, in which case the shape alone is tested.
        std::function<void(const std::vector<Record>&)> check;
    };
    const Case cases[] = {
        {"rcp r0, r1.x", "a10", nullptr}, {"rsq r0, r1.x", "a11", nullptr}, {"min r0, r1, r2", "a15", nullptr},
        {"max r0, r1, r2", "a14", nullptr}, {"exp r0, r1.x", "a8", nullptr}, {"log r0, r1.x", "a9", nullptr},
        {"frc r0, r1", "a17", nullptr}, {"dsx r0, r1", "a4", nullptr}, {"dsy r0, r1", "a5", nullptr},
        {"abs r0, -r1", "a12",
         [](const std::vector<Record>& r) {
             // The source is -r1, so s0 keeps the negate (8), and negating it once more for the
             // other branch gives plain r1 (0).
             EXPECT_EQ(r[0].src[0].mod, 8u);
             EXPECT_EQ(r[0].src[2].mod, 0u);  // s0 >= 0 ? s0 : -s0
         }},
        {"m3x2 r0.xy, r1, c4", "a2 a2",
         [](const std::vector<Record>& r) {
             // One dot product per written component, x with mask 1 and y with mask 2, each with
             // the next constant: c4 is 0x104 and c5 is 0x105.
             EXPECT_EQ(r[0].mask, 1u);
             EXPECT_EQ(r[1].mask, 2u);
             EXPECT_EQ(r[0].src[1].reg, 0x104u);
             EXPECT_EQ(r[1].src[1].reg, 0x105u);
             EXPECT_EQ(r[1].src[0].reg, 64u + 1);
         }},
        {"m4x4 r0, r1, c4.wzyx", "a3 a3 a3 a3",
         [](const std::vector<Record>& r) {
             // The fourth row is c4 + 3 = c7. The swizzle .wzyx on the matrix is not applied to
             // the rows.
             EXPECT_EQ(r[3].src[1].reg, 0x107u);
             EXPECT_EQ(Sel(r[3].src[1]), S(0, 1, 2, 3));
         }},
        {"m3x3 r0.xyz, r1, c2", "a2 a2 a2", nullptr}, {"m4x3 r0.xyz, r1, c2", "a3 a3 a3", nullptr},
        {"m3x4 r0, r1, c2", "a2 a2 a2 a2", nullptr},
        {"pow r0, -r1.x, r2.y", "a9 a1 a8",
         [](const std::vector<Record>& r) {
             // POW is logarithm, multiply and exponential. The multiply is operation 1, so its
             // third operand must be zero.
             EXPECT_EQ(r[0].src[0].mod, 7u);  // absolute, the negate dropped
             EXPECT_EQ(r[1].src[2].field, kFeConstZero);
         }},
        {"crs r0.xyz, r1, r2", "a1 a1",
         [](const std::vector<Record>& r) {
             // The first record is a.zxy x b.yzx, and the second is a.yzx x b.zxy minus the first.
             // For x that is a.y x b.z - a.z x b.y.
             EXPECT_EQ(Sel(r[0].src[0]), S(2, 0, 1, kZero));
             EXPECT_EQ(Sel(r[0].src[1]), S(1, 2, 0, kZero));
             EXPECT_EQ(Sel(r[1].src[0]), S(1, 2, 0, kZero));
             EXPECT_EQ(r[1].src[2].mod, 8u);
         }},
        {"nrm_sat r0, r1", "a2 a11 a1",
         [](const std::vector<Record>& r) {
             // The squared length is a scalar, so the reciprocal root reads x for every component.
             // The saturate goes on the last record only: clamping a squared length of 4 to 1
             // would spoil the normalization.
             EXPECT_EQ(Sel(r[1].src[0]), S(0, 0, 0, 0));
             EXPECT_FALSE(r[0].sat);
             EXPECT_FALSE(r[1].sat);
             EXPECT_TRUE(r[2].sat);
         }},
        {"sincos r0.xy, r1.x, c0, c1", "a1 a7",
         [](const std::vector<Record>& r) { EXPECT_EQ(r[0].src[1].field, kFeSinCosScaleField); }},
        {"dp2add r0, r1.yxzw, r2, r3.x", "a1 a1",
         [](const std::vector<Record>& r) {
             // Swizzles are composed: in r1.yxzw the x operand is r1.y (select 1) and the y
             // operand is r1.x (select 0), while r2 is read with its own y.
             EXPECT_EQ(Sel(r[0].src[0]), S(1, 1, 1, 1));
             EXPECT_EQ(Sel(r[1].src[0]), S(0, 0, 0, 0));
             EXPECT_EQ(Sel(r[1].src[1]), S(1, 1, 1, 1));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The closing mov brings r2 and r3 into use for the texts that do not name them, which
        // keeps the register numbers fixed. It adds the a16 that the shape check appends.
        ASSERT_NE(Compile(std::string("ps_2_0; ") + c.text + "; mov r3, r2"), nullptr);
        std::string shape = Shape();
        ASSERT_EQ(shape, std::string(c.shape) + " a16") << Listing();
        const std::vector<Record> r = Records();
        EXPECT_EQ(r[r.size() - 2].dst, 96u);  // the last record of the expansion writes r0
        if (c.check) c.check(r);
    }
    // SETP: compare operand 0xC0 + code; comparisons 0 and 7 give 0xC0.
    for (auto [cmp, code] : {std::pair<uint32_t, uint32_t>{1, 0x20}, {4, 0x21}, {6, 0x23}, {0, 0}, {7, 0}}) {
        // The comparison sits in bits 16 and up of the opcode token: 1 is greater, 4 is less, 6 is
        // less or equal. The destination is the predicate register, type 19.
        const std::vector<uint32_t> t = {0xFFFF0200, 0x0300005E | (cmp << 16), Dst(19, 0), Src(0, 0), Src(0, 1), 0xFFFF};
        ASSERT_NE(Compile(t), nullptr);
        EXPECT_EQ(Records()[0].op, 6u);
        EXPECT_EQ(Records()[0].src[2].reg, 0xC0u + code) << cmp;
    }
}

TEST_F(FeHandlerTest, Ps14TextureStagesAndBem) {
    ASSERT_NE(Compile("ps_1_4; texld r2, t1; mov r0, r2"), nullptr);
    // The coordinate t1 is input 3, while the stage follows r2. In ps_1_4 the two need not agree.
    Record r = Records()[0];
    EXPECT_EQ(r.kind, 0u);
    EXPECT_EQ(r.op, 26u);
    EXPECT_EQ(r.stage, 2u);  // the stage of the destination's number
    EXPECT_EQ(r.src[0].reg, 0xC0u + 3);
    ASSERT_NE(Compile("ps_1_4; texcrd r1.xyz, t0; mov r0, r1"), nullptr);
    EXPECT_EQ(Shape(), "a16 a16");
    // BEM on r1 reads c17, on r4 c48.
    for (auto [reg, k] : {std::pair<uint32_t, uint32_t>{1, 0x111}, {4, 0x130}}) {
        const std::string d = "r" + std::to_string(reg);
        // r0 and r2 are written first to give BEM its operands, so its own records are numbers 2
        // and 3.
        ASSERT_NE(Compile("ps_1_4; mov r0, v0; mov r2, v1; bem " + d + ".xy, r0, r2; mov r0, " + d), nullptr);
        ASSERT_EQ(Shape(), "a16 a16 a1 a1 a16");
        EXPECT_EQ(Records()[2].src[1].reg, k);
        EXPECT_EQ(Records()[3].src[1].reg, k);
    }
    // BEM and TEXDEPTH by their Direct3D 9 definitions.
    ASSERT_NE(Compile("ps_1_4; mov r0, v0; mov r2, v1; bem r1.xy, r0, r2; mov r0, r1"), nullptr);
    fe_records::Machine m;
    // M has the order M00, M11, M01, M10. The x result is 0.25 + 0.9 x 0.75 - 0.2 x 0.4 = 0.845,
    // the y result is -0.5 + 0.3 x 0.75 + 1.1 x 0.4 = 0.165.
    const Vec4 s0 = {0.25, -0.5, 0, 0}, s1 = {0.75, 0.4, 0, 0}, M = {0.9, 1.1, 0.3, -0.2};
    m.SetInput(0, s0);
    m.SetInput(1, s1);
    m.SetConst(0x11, M);
    ASSERT_EQ(RunMachine(m), 0u);
    EXPECT_NEAR(m.Temp(0)[0], s0[0] + M[0] * s1[0] + M[3] * s1[1], 1e-12);
    EXPECT_NEAR(m.Temp(0)[1], s0[1] + M[2] * s1[0] + M[1] * s1[1], 1e-12);
    // The depth is x / y clamped to 0..1: 0.3 / 0.6 is 0.5, 0.9 / 0.3 is 3 and becomes 1, -0.3 /
    // 0.6 becomes 0. A zero y gives 1.
    for (auto [coord, want] : {std::pair<Vec4, double>{{0.3, 0.6, 0, 0}, 0.5}, {{0.3, 0, 0, 0}, 1.0},
                               {{0.9, 0.3, 0, 0}, 1.0}, {{-0.3, 0.6, 0, 0}, 0.0}}) {
        ASSERT_NE(Compile("ps_1_4; texcrd r5, t0; texdepth r5; mov r0, r5"), nullptr);
        ASSERT_EQ(Shape(), "a16 a10 a1 a12 a12 a16 a16");
        fe_records::Machine mm;
        mm.SetInput(2, coord);
        ASSERT_EQ(RunMachine(mm), 0u);
        // r5 is the second register in use after r0, so it is bound as temporary 1.
        EXPECT_NEAR(mm.Temp(1)[0], want, 1e-12) << coord[0] << "/" << coord[1];
    }
}

TEST_F(FeHandlerTest, Ps20TextureRecords) {
    struct Case {
        const char* text;
        uint32_t op, operands;  // op 0: refused
    };
    const Case cases[] = {
        {"texld r0, t0, s3", 26, 2}, {"texldp r0, t0, s3", 28, 2}, {"texldb r0, t0, s3", 27, 2},
        {"texldd r0, t0, s3, t1, t2", 29, 4},
    };
    for (const Case& c : cases) {
        for (const char* v : {"ps_2_0; ", "ps_3_0; "}) {
            const std::string text = std::string(v) + c.text + "; mov r1, r0";
            SCOPED_TRACE(text);
            ASSERT_NE(Compile(text), nullptr);
            const Record r = Records()[0];
            EXPECT_EQ(r.kind, 0u);
            EXPECT_EQ(r.op, c.op);
            // From ps_2_0 on the stage is the sampler's number, here s3, whatever register is
            // written.
            EXPECT_EQ(r.stage, 3u);
            EXPECT_EQ(r.sampler_swizzle, 0xE4u);
            EXPECT_EQ(r.dst, 96u);
            // The gradients t1 and t2 are inputs 3 and 4. The operations with two operands leave
            // these slots at 0.
            EXPECT_EQ(r.src[2].reg, c.operands == 4 ? 0xC3u : 0u);
            EXPECT_EQ(r.src[3].reg, c.operands == 4 ? 0xC4u : 0u);
        }
    }
    ASSERT_NE(Compile("ps_3_0; texldl r0, v0, s1; mov r1, r0"), nullptr);
    EXPECT_EQ(Records()[0].op, 30u);
    EXPECT_EQ(Records()[0].src[2].reg, 0u);
    // A texture kind byte above 2 has no operation: refused in every table.
    for (uint32_t v : {0xFFFF0104u, 0xFFFF0200u, 0xFFFF0300u}) {
        std::vector<uint32_t> t = {v, 0x42u | (3u << 16), Dst(0, 0), Src(3, 0)};
        // ps_2_0 and later need the length and a sampler operand, type 10. With them in place the
        // kind alone can cause the refusal.
        if (v != 0xFFFF0104u) t = {v, 0x03030042u, Dst(0, 0), Src(3, 0), Src(10, 0)};
        t.push_back(0xFFFF);
        EXPECT_EQ(Compile(t), nullptr) << std::hex << v;
    }
}

// ---- flow control ----

uint32_t Label(uint32_t n) { return Src(18, n) & ~0x00FF0000u; }

TEST_F(FeHandlerTest, LoopsAndConditionalsArePatched) {
    for (uint32_t v : {0xFFFF0200u, 0xFFFF0300u}) {
        SCOPED_TRACE(std::to_string(v & 0xFFFF));
        // The numbers beside the tokens are record positions. BREAKC takes two records, a
        // comparison and the break, while ENDREP and ENDIF take none here because they mark the
        // record before them.
        const std::vector<uint32_t> t = {
            v,
            0x02000001, Dst(0, 0), Src(0, 1),                     // 0 mov r0, r1
            0x01000026, Src(7, 0),                                // 1 rep i0
            0x02000001, Dst(0, 0), Src(0, 0),                     // 2 mov r0, r0
            0x0201002D, Src(0, 0, 0), Src(0, 1, 0),               // 3, 4 breakc_gt r0.x, r1.x
            0x02000001, Dst(0, 1), Src(0, 0),                     // 5 mov r1, r0
            0x00000027,                                           // endrep
            0x01000028, Src(14, 0),                               // 6 if b0
            0x02000001, Dst(0, 0), Src(0, 1),                     // 7
            0x0000002A,                                           // 8 else
            0x02000001, Dst(0, 0), Src(0, 0),                     // 9
            0x0000002B,                                           // endif
            0x02000001, Dst(0, 0), Src(0, 0),                     // 10
            0xFFFF};
        ASSERT_NE(Compile(t), nullptr);
        const std::vector<Record> r = Records();
        ASSERT_EQ(r.size(), 11u) << Listing();
        EXPECT_EQ(r[1].op, 25u);
        EXPECT_EQ(r[1].w0_offset, 4u);  // 6 - 1, one less for a loop record
        EXPECT_EQ(r[1].src[1].field, ScFeLabelFieldAlt(1) & 0xFFFF80);
        // Operation 6 is the comparison, the same as for SETP. Its result decides the break in
        // record 4.
        EXPECT_EQ(r[3].op, 6u);
        EXPECT_EQ(r[3].dst, 2u);
        EXPECT_EQ(r[3].src[2].reg, 0xC0u + 0x20);
        EXPECT_EQ(r[4].kind_bits, 8u);
        // The break at 4 leaves for the loop's end at 6, so 6 - 4 = 2. Unlike the loop record, it
        // is not reduced by one.
        EXPECT_EQ(r[4].w1_offset, 2u);
        EXPECT_EQ(r[4].src[0].reg, 0xA0u);
        // Record 5 is the last of the loop's body and carries the mark for ENDREP.
        EXPECT_TRUE(r[5].loop_end);
        EXPECT_EQ(r[6].kind_bits, 2u);
        EXPECT_EQ(r[6].w0_offset, 3u);  // ELSE at 8: 8 - 6 + 1
        EXPECT_EQ(r[8].kind_bits, 4u);
        // The ELSE at 8 jumps to the ENDIF at 10.
        EXPECT_EQ(r[8].w1_offset, 2u);
        EXPECT_TRUE(r[9].if_end);
        // Record 7 ends the true branch, but ELSE makes its own record and leaves this one
        // unmarked.
        EXPECT_FALSE(r[7].if_end);
        // The flags tell the patch step where the offset belongs: word 0 for IF, word 1 for ELSE.
        EXPECT_EQ(state_->fixup[6].word0_flag, 1u);
        EXPECT_EQ(state_->fixup[8].word1_flag, 1u);
    }
    // BREAK: always-true, then the two address fields; w1 gets the offset.
    ASSERT_NE(Compile("ps_2_0; rep i0; mov r0, r1; break; mov r1, r0; endrep"), nullptr);
    const std::vector<Record> r = Records();
    ASSERT_EQ(r.size(), 4u) << Listing();
    EXPECT_EQ(r[2].kind_bits, 8u);
    EXPECT_EQ(r[2].src[0].field, kFeConstZeroAlt);
    // The break is record 2 and the loop ends at 4, so the distance is 2.
    EXPECT_EQ(r[2].w1_offset, 2u);
    EXPECT_EQ(r[2].src[2].field & ~uint64_t(0xF), ScFeLabelFieldAlt(1));
    // The loop starts at 0 and ends at 4; a loop record holds one less, 3.
    EXPECT_EQ(r[0].w0_offset, 3u);
}

TEST_F(FeHandlerTest, CallsLabelsAndReturns) {
    for (uint32_t v : {0xFFFF0200u, 0xFFFF0300u}) {
        // RET and LABEL take no record in this stream. A label's position is that of the next
        // record, so l1 is 3 and l2 is 4.
        const std::vector<uint32_t> t = {
            v,
            0x01000019, Label(1),                     // 0 call l1
            0x0200001A, Label(2), Src(14, 0),         // 1 callnz l2, b0
            0x02000001, Dst(0, 0), Src(0, 1),         // 2
            0x0000001C,                               // ret
            0x0100001E, Label(1),                     // label l1 (3)
            0x02000001, Dst(0, 0), Src(0, 0),         // 3
            0x0000001C,
            0x0100001E, Label(2),                     // label l2 (4)
            0x02000001, Dst(0, 1), Src(0, 0),         // 4
            0x0000001C,
            0xFFFF};
        ASSERT_NE(Compile(t), nullptr);
        const std::vector<Record> r = Records();
        ASSERT_EQ(r.size(), 5u) << Listing();
        // CALL goes through the same kind of conditional record as CALLNZ: it tests a constant
        // zero and has the saturate bit set, where CALLNZ reads b0.
        EXPECT_TRUE(r[0].sat);
        EXPECT_EQ(r[0].kind_bits, 1u);
        EXPECT_EQ(r[0].src[0].field, kFeConstZeroAlt);
        // The call at 0 reaches label l1 at 3.
        EXPECT_EQ(r[0].w1_offset, 3u);
        EXPECT_EQ(r[1].w1_offset, 3u);  // label l2 at 4
        EXPECT_EQ(r[1].src[0].reg, 128u);  // b0
        // RET marks the record before it: record 2 ends the main part and record 3 ends l1.
        EXPECT_TRUE(r[2].call_mark);
        EXPECT_TRUE(r[3].call_mark);
        EXPECT_FALSE(r[1].call_mark);
    }
    // BREAKP tests the predicate; IFC compares first.
    const std::vector<uint32_t> t = {0xFFFF0200, 0x01000026, Src(7, 0), 0x01000060, Src(19, 0, 0),
                                     0x02000001, Dst(0, 0), Src(0, 1), 0x00000027,
                                     0x02040029, Src(0, 0, 0), Src(0, 1, 0), 0x02000001, Dst(0, 0), Src(0, 1),
                                     0x0000002B, 0xFFFF};
    ASSERT_NE(Compile(t), nullptr);
    const std::vector<Record> r = Records();
    // The records are REP, BREAKP, mov, the comparison, IF and mov. BREAKP needs no comparison
    // because the predicate is already there.
    ASSERT_EQ(r.size(), 6u) << Listing();
    EXPECT_EQ(r[1].src[0].reg, fe_records::kPredSrc);
    EXPECT_EQ(r[1].kind_bits, 8u);
    // The break at 1 leaves for the loop's end at 3.
    EXPECT_EQ(r[1].w1_offset, 2u);
    EXPECT_EQ(r[3].src[2].reg, 0xC0u + 0x21);  // LT
    EXPECT_EQ(r[4].kind_bits, 2u);
    // The IF is at 4 and the ENDIF comes at 6.
    EXPECT_EQ(r[4].w0_offset, 2u);
    EXPECT_EQ(fe_->flow.count, 0u);  // freed after the compile
}

TEST_F(FeHandlerTest, ClosersMarkOrAppend) {
    struct Case {
        const char* text;
        const char* shape;
        int marked;  // record carrying the mark
        bool if_mark;
    };
    // A closer marks the last record if it can. In the first case the inner ENDIF marks record 2,
    // so the outer one finds it taken and appends a NOP, a0, to carry its own mark. Mixed nesting
    // of REP and IF behaves the same.
    const Case cases[] = {
        {"ps_2_0; if b0; if b1; mov r0, r1; endif; endif", "a24 a24 a16 a0", 3, true},
        {"ps_2_0; if b0; mov r0, r1; endif", "a24 a16", 1, true},
        {"ps_2_0; rep i0; mov r0, r1; endrep", "a25 a16", 1, false},
        {"ps_2_0; rep i0; if b0; mov r0, r1; endif; endrep", "a25 a24 a16 a0", 3, false},
        {"ps_3_0; loop aL, i0; mov r0, r1; endloop", "a25 a16", 1, false},
        {"ps_3_0; if b0; if b1; mov r0, r1; endif; endif", "a24 a24 a16 a0", 3, true},
        {"ps_3_0; rep i0; if b0; mov r0, r1; endif; endrep", "a25 a24 a16 a0", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_NE(Compile(c.text), nullptr);
        EXPECT_EQ(Shape(), c.shape) << Listing();
        const Record r = Records()[c.marked];
        EXPECT_TRUE(c.if_mark ? r.if_end : r.loop_end) << Listing();
    }
    // LOOP: the kind-20 address fields; ENDLOOP after a CALL appends a NOP.
    const std::vector<uint32_t> t = {0xFFFF0300, 0x0200001B, Src(15, 0), Src(7, 0), 0x01000019, Label(0),
                                     0x0000001D, 0x02000001, Dst(0, 0), Src(0, 1), 0x0000001C, 0x0100001E, Label(0),
                                     0x02000001, Dst(0, 0), Src(0, 0), 0x0000001C, 0xFFFF};
    ASSERT_NE(Compile(t), nullptr);
    ASSERT_EQ(Shape(), "a25 a24 a0 a16 a16") << Listing();
    const std::vector<Record> r = Records();
    EXPECT_EQ(r[0].src[1].field, 0x00800080u);
    EXPECT_EQ(r[0].src[2].field & 0xFFFF807Fu, 0x00800000u);
    // ENDLOOP is at position 3, after the NOP: 3 - 0 - 1 = 2.
    EXPECT_EQ(r[0].w0_offset, 2u);  // ENDLOOP at 3, one less
    EXPECT_TRUE(r[2].loop_end);
    // The call at 1 reaches label l0 at 4.
    EXPECT_EQ(r[1].w1_offset, 3u);
}

TEST_F(FeHandlerTest, FlowRefusalsFailTheCompile) {
    const char* texts[] = {
        "ps_2_0; endif; mov r0, r1",  // closers and RET at the program start
        "ps_2_0; endrep; mov r0, r1",
        "ps_3_0; endloop; mov r0, r1",
        "ps_2_0; mov r0, r1; endif",  // no open block
        "ps_2_0; mov r0, r1; endrep",
        "ps_2_0; mov r0, r1; else; mov r0, r0; endif",
        "ps_2_0; mov r0, r1; break",
        "ps_3_0; rep i0; mov r0, r1; endloop",  // the wrong closer
        "ps_3_0; loop aL, i0; mov r0, r1; endrep",
        "ps_2_0; rep i0; rep i0; rep i0; rep i0; rep i0; mov r0, r1; endrep; endrep; endrep; endrep; endrep",
    };
    for (const char* text : texts) EXPECT_EQ(Compile(text), nullptr) << text;
    EXPECT_EQ(Compile(std::vector<uint32_t>{0xFFFF0200, 0x0000001C, 0x02000001, Dst(0, 0), Src(0, 1), 0xFFFF}),
              nullptr);  // RET first
    // A label no call refers to.
    EXPECT_EQ(Compile(std::vector<uint32_t>{0xFFFF0200, 0x02000001, Dst(0, 0), Src(0, 1), 0x0000001C, 0x0100001E,
                                            Label(3), 0x02000001, Dst(0, 0), Src(0, 0), 0x0000001C, 0xFFFF}),
              nullptr);
    // Four nested loops are accepted, so the text with five above fails because of its depth and
    // not because of the repeated i0.
    EXPECT_NE(Compile("ps_2_0; rep i0; rep i0; rep i0; rep i0; mov r0, r1; endrep; endrep; endrep; endrep"), nullptr);
}

TEST_F(FeHandlerTest, Ps30WalkReleasesFile11AtEachTextureRun) {
    for (auto [text, released] : {std::pair<const char*, bool>{"ps_3_0; texld r0, v0, s0; mov r1, r0", true},
                                  {"ps_3_0; mov r1, v0; texld r0, v0, s0", true},
                                  {"ps_3_0; mov r1, v0; add r0, r1, v0", false}}) {
        SCOPED_TRACE(text);
        // The steps of a compile are taken one by one here, because the test has to change a
        // register file between prepare and walk.
        tokens_ = shader_asm::Tokens(text);
        const ScFeShaderDesc d = {0, reinterpret_cast<const ULONG*>(tokens_.data()), ULONG(tokens_.size() * 4)};
        ASSERT_EQ(ScSetupRegisterFiles(&fe_->regs, kFePs30), 0u);
        ScSelectVersionParsers(kFePs30, fe_);
        ScFeCompileState* s = ScCreateCompileState(fe_);
        ASSERT_NE(s, nullptr);
        // Prepare works on the parsed state, so it runs only after a successful parse.
        ASSERT_TRUE(fe_->parse(&d, s) && fe_->prepare(fe_, s));
        // The link 7 stands for an entry in use. It must still be 7 after a program without a
        // texture instruction.
        fe_->regs.file11.entries[0] = {7, 1, 0, 0};  // an entry in use
        EXPECT_EQ(fe_->walk(s, fe_), 1u);
        // The release happens wherever the texture run stands, at the start of the first program
        // or at the end of the second.
        EXPECT_EQ(fe_->regs.file11.entries[0].link, released ? kFeLinkReleased : 7u);
        // Without Compile the test has to free the tracker, the register files and the state
        // itself.
        ScFlowTrackerFree(&fe_->flow);
        ScFreeRegisterFiles(&fe_->regs);
        ScFreeCompileState(fe_, s);
    }
}

// ---- against the Direct3D 9 reference ----

// Random straight-line programs: r0-r5 first written from inputs, then
// arithmetic of every shape with random swizzles, negation (and abs in
// ps_3_0), masks and saturation; the records must give the reference's r#.
std::vector<uint32_t> RandomProgram(std::mt19937& g, uint32_t version) {
    const bool v3 = version == kFePs30;
    // A number from 0 to n - 1, so n must not be 0.
    auto pick = [&](uint32_t n) { return uint32_t(g() % n); };
    std::vector<uint32_t> t = {version};
    // Inputs are v#, type 1, in ps_3_0 and t#, type 3, in ps_2_0.
    const uint32_t in_type = v3 ? 1 : 3;
    // Writing r0 to r5 first gives each register a defined value and brings all six into use, so
    // temporary n is rn in the comparison. i % 4 keeps to the four inputs: r4 and r5 repeat 0 and
    // 1.
    for (uint32_t i = 0; i < 6; ++i) t.insert(t.end(), {0x02000001, Dst(0, i), Src(in_type, i % 4)});
    auto src = [&](bool replicate) {
        uint32_t swz;
        if (replicate) {
            const uint32_t c = pick(4);
            // One component in the four two-bit fields: c = 2 gives 10101010, or 0xAA.
            swz = c | c << 2 | c << 4 | c << 6;
        } else {
            // Two operands in three keep the plain xyzw swizzle, the rest get a random byte.
            swz = pick(3) ? 0xE4 : pick(256);
        }
        uint32_t mod = pick(3) == 0 ? 1 : 0;
        // 11 is the absolute value and 12 its negation; either one replaces the negate chosen
        // above.
        if (v3 && pick(4) == 0) mod = pick(2) ? 11 : 12;
        const uint32_t k = pick(3);
        const uint32_t type = k == 0 ? 0 : k == 1 ? 2 : in_type;
        // The ranges match what is defined: six temporaries, c0 to c7 and four inputs.
        const uint32_t num = type == 0 ? pick(6) : type == 2 ? pick(8) : pick(4);
        return Src(type, num, swz, mod);
    };
    struct Shape {
        uint32_t op, srcs;
        bool scalar;  // replicate swizzles
        // 0 lets the generator choose the mask; otherwise the instruction prescribes the
        // components it writes.
        uint32_t fixed_mask;
    };
    const Shape shapes[] = {{1, 1, false, 0},  {2, 2, false, 0},  {3, 2, false, 0},  {4, 3, false, 0},
                            {5, 2, false, 0},  {8, 2, false, 0},  {9, 2, false, 0},  {18, 3, false, 0},
                            {88, 3, false, 0}, {6, 1, true, 0},   {7, 1, true, 0},   {10, 2, false, 0},
                            {11, 2, false, 0}, {14, 1, true, 0},  {15, 1, true, 0},  {19, 1, false, 0},
                            {35, 1, false, 0}, {32, 2, true, 0},  {33, 2, false, 7}, {36, 1, false, 0},
                            {37, 1, true, 3},  {90, 3, false, 0}, {23, 2, false, 7}, {24, 2, false, 3},
                            {20, 2, false, 0xF}, {21, 2, false, 7}, {22, 2, false, 0xF}, {66, 2, false, 0xF}};
    const uint32_t n = 4 + pick(8);
    for (uint32_t i = 0; i < n; ++i) {
        const Shape& s = shapes[pick(sizeof(shapes) / sizeof(shapes[0]))];
        // 1 + pick(15) is 1 to 15, so the mask is never empty.
        uint32_t mask = s.fixed_mask ? s.fixed_mask : 1 + pick(15);
        // SINCOS writes x, y or both, so its masks are 1 to 3 and the table's 3 serves only as a
        // first value.
        if (s.op == 37) mask = 1 + pick(3);
        const uint32_t mods = pick(4) == 0 ? 1 : 0;
        uint32_t d = pick(6);
        std::vector<uint32_t> ops;
        // SINCOS has three sources below ps_3_0. The loop makes just the first; the two constants
        // are appended after it.
        const uint32_t srcs = s.op == 37 && !v3 ? 3 : s.srcs;
        for (uint32_t k = 0; k < s.srcs; ++k) {
            uint32_t x = src(s.scalar || (s.op == 90 && k == 2));
            if (s.op == 33) x = (x & ~0x00FF0000u) | (0xE4u << 16);               // crs: no swizzle
            // The first row is c0 to c3 and up to three more follow, so c6 is the highest and all
            // of them are loaded.
            if (s.op >= 20 && s.op <= 24 && k == 1) x = Src(2, pick(4), 0xE4, 0);  // matrix rows c0-c6
            if (s.op == 66 && k == 1) x = Src(10, pick(4));
            // The texture coordinate keeps its swizzle but loses its modifier bits.
            if (s.op == 66 && k == 0) x &= ~0x0F000000u;
            ops.push_back(x);
        }
        if (srcs == 3 && s.op == 37) ops.insert(ops.end(), {Src(2, 0), Src(2, 1)});
        // Matrix products and CRS may not write a register they read.
        auto reads = [&](uint32_t reg) {
            // Bits 28 to 30 hold the low part of the register type. Of the types generated here
            // only temporaries have 0 there, since samplers, type 10, leave 2.
            for (uint32_t x : ops)
                if (((x >> 28) & 7) == 0 && (x & 0x7FF) == reg) return true;
            return false;
        };
        // The search ends because these instructions read at most two of the six registers.
        if ((s.op >= 20 && s.op <= 24) || s.op == 33)
            while (reads(d)) d = (d + 1) % 6;
        // The length counts the destination and the sources, without the opcode token itself: 4
        // for MAD.
        t.push_back(s.op | (uint32_t(1 + ops.size()) << 24));
        t.push_back(Dst(0, d, mask, mods));
        t.insert(t.end(), ops.begin(), ops.end());
    }
    t.push_back(0xFFFF);
    return t;
}

TEST_F(FeHandlerTest, RandomStreamsGiveTheReferenceResults) {
    // The fixed seed makes a failing program come back on the next run.
    std::mt19937 g(20261231);
    std::uniform_real_distribution<double> u(-2, 2);
    for (uint32_t version : {kFePs20, kFePs30}) {
        for (int iter = 0; iter < 300; ++iter) {
            const std::vector<uint32_t> t = RandomProgram(g, version);
            SCOPED_TRACE(shader_asm::Disassemble(t));
            fe_records::Reference ref;
            fe_records::Machine m;
            for (int i = 0; i < 8; ++i) {
                Vec4 v;
                // Values are rounded to float first, and the reference and the machine get the
                // same ones.
                for (double& x : v) x = float(u(g));
                ref.c[i] = v;
                m.SetConst(i, v);
            }
            // Only the machine gets this constant, since the reference evaluates SINCOS directly.
            // The programs read c0 to c7, so c22 does not collide with them.
            m.SetConst(22, {1 / (2 * 3.14159265358979323846), 0, 0, 0});  // the SINCOS scale
            // Six inputs are needed because t0 to t3 of ps_2_0 are inputs 2 to 5.
            for (int i = 0; i < 6; ++i) {
                Vec4 v;
                for (double& x : v) x = float(u(g));
                ref.in[i] = v;
                m.SetInput(i, v);
            }
            // An empty string means that the reference ran the program to its end.
            ASSERT_EQ(ref.Run(t), "");
            ASSERT_NE(Compile(t), nullptr);
            ASSERT_EQ(RunMachine(m), 0u) << Listing();
            for (uint32_t reg = 0; reg < 6; ++reg) {
                const Vec4 got = m.Temp(reg), want = ref.r[reg];  // r0-r5 bound in order
                for (int k = 0; k < 4; ++k) {
                    // Reciprocals, logarithms and powers can leave the finite range. Such
                    // components, and reference values above 1e6, are not compared.
                    if (!std::isfinite(got[k]) || !std::isfinite(want[k]) || std::fabs(want[k]) > 1e6) continue;
                    // The tolerance is relative above 1 and absolute below: a value of 500 may
                    // differ by 5e-4, a value of 0.1 by 1e-6.
                    EXPECT_NEAR(got[k], want[k], 1e-6 * std::fmax(1.0, std::fabs(want[k])))
                        << "r" << reg << "." << "xyzw"[k] << "\n" << Listing();
                }
            }
            // Stops at the first failing program, so that its listing is not followed by hundreds
            // more.
            if (HasFailure()) return;
        }
    }
}

// ---- every row, and no leaks ----

const std::vector<std::string>& RowStreams() {
    // Together with the flow streams of AllStreams these must use each opcode that has a handler.
    // A new row in a table therefore needs a program here or there, or the row check below fails.
    // The programs must also compile, as the check requires it.
    static const std::vector<std::string> s = {
        "ps_1_1; texcoord t0; tex t1; texkill t2; mov r0, t0; add r0, r0, t1; sub r1, r0, c0; mad r0, r0, v0, c1; "
        "mul r0, r0, c2; dp3 r1, r0, c3; dp4 r1, r1, c4; lrp r0, r1, r0, c5; cnd r0, r0.a, r1, c6; "
        "cmp r1, r0, c0, c1; nop",
        "ps_1_1; tex t0; texbem t1, t0; texbeml t2, t0; texreg2ar t3, t0; mov r0, t3",
        "ps_1_2; tex t0; texreg2gb t1, t0; texreg2rgb t2, t0; texdp3tex t3, t0; mov r0, t3",
        "ps_1_3; tex t0; texm3x2pad t1, t0; texm3x2tex t2, t0; mov r0, t2",
        "ps_1_3; tex t0; texm3x2pad t1, t0; texm3x2depth t2, t0; mov r0, t2",
        "ps_1_2; tex t0; texm3x3pad t1, t0; texm3x3pad t2, t0; texm3x3tex t3, t0; mov r0, t3",
        "ps_1_2; tex t0; texm3x3pad t1, t0; texm3x3pad t2, t0; texm3x3 t3, t0; mov r0, t3",
        "ps_1_2; tex t0; texm3x3pad t1, t0; texm3x3pad t2, t0; texm3x3spec t3, t0, c0; mov r0, t3",
        "ps_1_2; tex t0; texm3x3pad t1, t0; texm3x3pad t2, t0; texm3x3vspec t3, t0; mov r0, t3",
        "ps_1_2; tex t0; texdp3 t1, t0; mov r0, t1",
        "ps_1_4; texcrd r1, t0; texld r2, t1; texkill t3; mov r0, r1; add r0, r0, r2; sub r0, r0, c0; "
        "mad r0, r0, c1, v0; mul r0, r0, c2; dp3 r3, r0, c3; dp4 r3, r3, c4; lrp r0, r3, r0, c5; "
        "cnd r0, r0, r1, r2; cmp r0, r0, r1, r2; bem r4.xy, r0, r2; texdepth r5; nop",
        "ps_2_0; texld r0, t0, s0; texldd r1, t1, s1, t2, t3; texkill r1; mov r2, r0; add r2, r2, r1; "
        "sub r2, r2, c0; mad r2, r2, c1, r0; mul r2, r2, c2; dp3 r3, r2, c3; dp4 r3, r2, c4; lrp r2, r3, r0, c5; "
        "cmp r2, r2, r0, r1; rcp r3, r2.x; rsq r3, r2.y; min r3, r3, r2; max r3, r3, r2; exp r4, r3.x; "
        "log r4, r3.y; frc r4, r4; m4x4 r5, r4, c0; m4x3 r5.xyz, r4, c0; m3x4 r5, r4, c0; m3x3 r5.xyz, r4, c0; "
        "m3x2 r5.xy, r4, c0; pow r5, r4.x, r3.x; crs r5.xyz, r4, r3; abs r5, r4; nrm r5, r4; "
        "sincos r5.xy, r4.x, c6, c7; dp2add r5, r4, r3, r2.x; dsx r5, r4; dsy r5, r4; nop",
        "ps_3_0; texld r0, v0, s0; texldd r1, v1, s1, v2, v3; texldl r2, v0, s2; texkill r1; mov r2, r0; "
        "add r2, r2, r1; sub r2, r2, c0; mad r2, r2, c1, r0; mul r2, r2, c2; dp3 r3, r2, c3; dp4 r3, r2, c4; "
        "lrp r2, r3, r0, c5; cmp r2, r2, r0, r1; rcp r3, r2.x; rsq r3, r2.y; min r3, r3, r2; max r3, r3, r2; "
        "exp r4, r3.x; log r4, r3.y; frc r4, r4; m4x4 r5, r4, c0; m4x3 r5.xyz, r4, c0; m3x4 r5, r4, c0; "
        "m3x3 r5.xyz, r4, c0; m3x2 r5.xy, r4, c0; pow r5, r4.x, r3.x; crs r5.xyz, r4, r3; abs r5, r4; "
        "nrm r5, r4; sincos r5.xy, r4.x; dp2add r5, r4, r3, r2.x; dsx r5, r4; dsy r5, r4; nop",
    };
    return s;
}

std::vector<std::vector<uint32_t>> AllStreams() {
    std::vector<std::vector<uint32_t>> out;
    for (const std::string& s : RowStreams()) out.push_back(shader_asm::Tokens(s));
    // Flow control is written as tokens, once for each version that has it, because ps_2_0 and
    // ps_3_0 use separate tables.
    for (uint32_t v : {0xFFFF0200u, 0xFFFF0300u}) {
        // Every flow row, with SETP and BREAKP.
        std::vector<uint32_t> t = {v,
                                   0x01000019, Label(1), 0x0200001A, Label(1), Src(14, 0),
                                   0x0301005E, Dst(19, 0), Src(0, 0), Src(0, 1),
                                   0x01000026, Src(7, 0), 0x01000060, Src(19, 0, 0), 0x0201002D, Src(0, 0, 0),
                                   Src(0, 1, 0), 0x0000002C, 0x02000001, Dst(0, 0), Src(0, 1), 0x00000027,
                                   0x01000028, Src(14, 0), 0x02000001, Dst(0, 0), Src(0, 1), 0x0000002A,
                                   0x02000001, Dst(0, 1), Src(0, 0), 0x0000002B,
                                   0x02010029, Src(0, 0, 0), Src(0, 1, 0), 0x02000001, Dst(0, 0), Src(0, 1),
                                   0x0000002B};
        // LOOP and ENDLOOP are added for ps_3_0 only, with a BREAK before the closer.
        if (v == 0xFFFF0300u)
            t.insert(t.end(), {0x0200001B, Src(15, 0), Src(7, 0), 0x02000001, Dst(0, 0), Src(0, 1), 0x0000002C,
                               0x0000001D});
        // RET ends the main part, and the body of l1, which CALL and CALLNZ above refer to,
        // follows it.
        t.insert(t.end(), {0x0000001C, 0x0100001E, Label(1), 0x02000001, Dst(0, 0), Src(0, 0), 0x0000001C, 0xFFFF});
        out.push_back(t);
    }
    return out;
}

TEST_F(FeHandlerTest, EveryTableRowIsReachedWithoutLeaks) {
    std::set<std::pair<int, ULONG>> reached;  // (table, opcode)
    // The four results index the tables array below, so the two must keep the same order.
    auto table_of = [](ULONG v) { return v <= kFePs13 ? 0 : v == kFePs14 ? 1 : v == kFePs20 ? 2 : 3; };
    for (const std::vector<uint32_t>& t : AllStreams()) {
        SCOPED_TRACE(shader_asm::Disassemble(t));
        ASSERT_NE(Compile(t), nullptr);
        // The upper half of an instruction word can carry a comparison or a texture kind, so only
        // the low 16 bits are the opcode. A node counts as reached because the compile above
        // succeeded.
        for (ScFeInstNode* n = state_->insts->first; n; n = n->next) reached.insert({table_of(t[0]), n->inst & 0xFFFF});
    }
    const ScOpcodeTableRow* tables[4] = {kFeTablePs1x, kFeTablePs14, kFeTablePs20, kFeTablePsV3};
    for (int k = 0; k < 4; ++k) {
        for (ULONG op = 0; op < kFeTableRows; ++op) {
            // Rows without a handler are opcodes that the version does not have, and they need no
            // stream.
            if (tables[k][op].handler && op != kFeOpNop) {  // no parser makes a NOP node
                EXPECT_TRUE(reached.count({k, op})) << "table " << k << " opcode " << op;
            }
        }
    }
    for (const std::vector<uint32_t>& t : AllStreams()) {
        SCOPED_TRACE(shader_asm::Disassemble(t));
        Drop();
        const LONG before = ScFeLiveBlockCount();
        bool finished = false;
        // The same scheme as for the plain texts, with a higher bound because these streams are
        // longer: the failing allocation moves on by one each round until the fault is not reached
        // any more.
        for (uint32_t n = 1; !finished && n < 400; ++n) {
            plat::FaultArm("alloc", n);
            // May succeed or fail, depending on whether the fault fired. What counts is that no
            // block is left after Drop.
            Compile(t);
            finished = plat::FaultArmed("alloc");
            plat::FaultDisarm("alloc");
            Drop();
            EXPECT_EQ(ScFeLiveBlockCount(), before) << n;
        }
        EXPECT_TRUE(finished);
    }
}

}  // namespace
