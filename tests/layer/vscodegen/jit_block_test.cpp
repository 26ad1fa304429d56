// Whole blocks through the generator: register pressure and spilling, the
// special sequences (floor, relative loads, the address register), masked
// and predicated stores, seeded random shaders against the interpreter, and
// the inputs the generator refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "tools/vs_reference/jit_block_harness.h"

namespace jittest {
namespace {

using namespace tok;

// Opcode numbers as they stand in the low bits of a shader token; other opcodes are written as
// plain numbers where they are used.
constexpr uint32_t kMov = 1, kAdd = 2, kMad = 4, kMul = 5, kMova = 46, kFloorExt = 103;
// Both relative tokens have bit 31 set and the register type split in two: the low three bits at
// bit 28, the upper ones from bit 11. Type 3 fits in the first field; aL is type 15, so it needs 7
// there and 1 in the second.
constexpr uint32_t kA0 = 0x80000000u | (3u << 28);                        // relative token a0.x
constexpr uint32_t kAL = 0x80000000u | (7u << 28) | (1u << 11);           // relative token aL
// Set on a source token to make it relative. From vs_2_0 on, a token naming the address register
// follows it; in vs_1_1 nothing follows and a0.x is implied.
constexpr uint32_t kRel = 0x2000;

// Two NaNs count as equal whatever their bits, and so do +0 and -0. Everything else must match
// exactly, with no tolerance.
bool Same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Compares the registers a block can change, lane by lane.
void ExpectMatches(const BlockHarness& h, const char* what) {
    // Each lane is interpreted on its own as a separate vertex, while the generated block has
    // processed all four at once. Run must have been called before. A failing ASSERT leaves just
    // this helper, not the calling test.
    for (ULONG k = 0; k < 4; ++k) {
        vsref::State ref;
        ASSERT_TRUE(h.Reference(k, &ref)) << what;
        const vsref::State& got = h.Generated(k);
        for (int c = 0; c < 4; ++c) {
            for (int n = 0; n < 32; ++n)
                EXPECT_TRUE(Same(got.r[n].v[c], ref.r[n].v[c]))
                    << what << " r" << n << "." << c << " lane " << k << ": " << got.r[n].v[c] << " vs " << ref.r[n].v[c];
            for (int n = 0; n < 12; ++n)
                EXPECT_TRUE(Same(got.out[n].v[c], ref.out[n].v[c]))
                    << what << " o" << n << "." << c << " lane " << k << ": " << got.out[n].v[c] << " vs "
                    << ref.out[n].v[c];
            EXPECT_TRUE(Same(got.pos.v[c], ref.pos.v[c])) << what;
            EXPECT_EQ(got.a0[c], ref.a0[c]) << what << " a0." << c << " lane " << k;
            EXPECT_EQ(got.p0[c], ref.p0[c]) << what << " p0." << c << " lane " << k;
        }
    }
}

// Fills inputs, temporaries and c0 to c255 with values from -2 to 2, repeatable for a given seed.
// Values a test needs in particular places must be written after this call, or they are
// overwritten.
void FillLanes(BlockHarness& h, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-2.0f, 2.0f);
    for (ULONG k = 0; k < 4; ++k)
        for (int c = 0; c < 4; ++c) {
            for (int n = 0; n < 16; ++n) h.Lane(k).in[n].v[c] = d(rng);
            for (int n = 0; n < 32; ++n) h.Lane(k).r[n].v[c] = d(rng);
        }
    for (int n = 0; n < 256; ++n)
        for (int c = 0; c < 4; ++c) h.Lane(0).c[n].v[c] = d(rng);
    // Constants are shared by all vertices, so the four lanes must hold the same ones; lane 0 is
    // drawn and then copied.
    for (ULONG k = 1; k < 4; ++k)
        for (int n = 0; n < 256; ++n) h.Lane(k).c[n] = h.Lane(0).c[n];
}

// Products of v0.x with c0.x ... c(n-1).x summed into r1.x and again, in
// the reverse order, into r2.x: every product is live from the first sum to
// the second.
std::vector<uint32_t> Pressure(uint32_t n) {
    std::vector<uint32_t> t = {kVs11};
    for (uint32_t i = 0; i < n; ++i)
        t.insert(t.end(), {Op(kMad), Dst(0, 1, 1), Src(1, 0, 0), Src(2, i, 0), Src(0, 1)});
    // Counts down from n - 1 to 0; testing before the decrement keeps the unsigned index from
    // wrapping inside the body. The product needed last in the first sum is needed first here, and
    // c0's product waits longest.
    for (uint32_t i = n; i-- > 0;)
        t.insert(t.end(), {Op(kMad), Dst(0, 2, 1), Src(1, 0, 0), Src(2, i, 0), Src(0, 2)});
    t.push_back(kEnd);
    return t;
}

// The immediate of the frame's sub rsp, imm32 (0 when there is none).
uint32_t FrameSize(const BlockHarness& h) {
    const uint8_t* code = JitCodeStart(h.unit.code);
    const uint8_t form[] = {0x81, 0xEC};
    // Six bytes are two of opcode and four of immediate. Writing the bound as i + 6 keeps it
    // correct for code shorter than that, where code_size - 6 would wrap.
    for (ULONG i = 0; i + 6 <= h.code_size; ++i)
        if (std::memcmp(code + i, form, 2) == 0) {
            uint32_t v;
            // The immediate can sit at any offset, so it is copied out instead of being read
            // through a cast pointer.
            std::memcpy(&v, code + i + 2, 4);
            return v;
        }
    return 0;
}

TEST(JitBlockTest, MoreLiveValuesThanRegistersSpillAndStayExact) {
    BlockHarness h;
    // 24 products live together are more than the sixteen xmm registers of x64, so some must go to
    // the stack.
    ASSERT_EQ(h.Compile(Pressure(24)), 0u);
    EXPECT_GT(h.spill_slots, 0u);
    // Sixteen bytes per slot (and the assembler's sixteen of slack).
    EXPECT_EQ(FrameSize(h), 16 * h.spill_slots + 16);
    FillLanes(h, 7);
    h.Run();
    ExpectMatches(h, "pressure");
}

// The generator may hold a new register value back and store it late, but not before the old value
// has been read by all who need it. In the rotation r1 gets the old r2, r2 the old r3 and r3 the
// old r1: a cycle, so no order of stores works unless one old value is already in a machine
// register.
TEST(JitBlockTest, StoresWaitForTheOldValuesReaders) {
    struct Case {
        const char* name;
        std::vector<uint32_t> tokens;
    } cases[] = {
        {"swap r1 and r2", {kVs11, Op(kMov), Dst(0, 1), Src(0, 2), Op(kMov), Dst(0, 2), Src(0, 1), kEnd}},
        {"rotate r1, r2, r3",
         {kVs11, Op(kMov), Dst(0, 4), Src(0, 1), Op(kMov), Dst(0, 1), Src(0, 2), Op(kMov), Dst(0, 2), Src(0, 3),
          Op(kMov), Dst(0, 3), Src(0, 4), kEnd}},
        {"overwrite a register still read later",
         {kVs11, Op(kAdd), Dst(0, 1), Src(0, 1), Src(0, 2), Op(kMul), Dst(0, 3), Src(0, 1, 0x1B), Src(0, 2),
          Op(kMov), Dst(0, 2), Src(0, 3, 0x39), Op(kMad), Dst(6, 0), Src(0, 2), Src(0, 1), Src(0, 3), kEnd}},
    };
    // Sixteen swaps: more waiting old values than registers.
    std::vector<uint32_t> swaps = {kVs11};
    // Steps through r0/r1, r2/r3 up to r30/r31, so each of the 32 temporaries is written.
    for (uint32_t i = 0; i < 32; i += 2)
        swaps.insert(swaps.end(), {Op(kMov), Dst(0, i), Src(0, i + 1), Op(kMov), Dst(0, i + 1), Src(0, i)});
    swaps.push_back(kEnd);
    for (const Case& c : {cases[0], cases[1], cases[2], Case{"sixteen swaps", swaps}}) {
        BlockHarness h;
        ASSERT_EQ(h.Compile(c.tokens), 0u) << c.name;
        FillLanes(h, 5);
        h.Run();
        ExpectMatches(h, c.name);
    }
}

TEST(JitBlockTest, SetpWritesEachComparisonIntoThePredicate) {
    for (uint32_t cmp = 1; cmp <= 6; ++cmp) {
        BlockHarness h;
        // The comparison sits in bits 16 and up of the opcode token. Mask 0xD leaves p0.y out, so
        // that component must keep its old value, and the last argument of the second source
        // negates v1.
        ASSERT_EQ(h.Compile({kVs20, Op(94, 3) | (cmp << 16), Dst(19, 0, 0xD), Src(1, 0), Src(1, 1, 0xE4, 1), kEnd}), 0u);
        FillLanes(h, cmp);
        const float special[4] = {NAN, 1.0f, -1.0f, 0.0f};
        for (ULONG k = 0; k < 4; ++k) {
            h.Lane(k).in[0].v[k] = special[k];
            // v1 is the negative of v0 in this component and the source is negated again, so the
            // two sides are equal there. That separates the comparisons that include equality from
            // those that do not; lane 0 brings a NaN in x as well.
            h.Lane(k).in[1].v[(k + 1) % 4] = -h.Lane(k).in[0].v[(k + 1) % 4];
        }
        h.Run();
        ExpectMatches(h, ("setp " + std::to_string(cmp)).c_str());
    }
}

// Each program must make Compile return kJitFailed rather than produce code. Some break register
// limits of their version, some are malformed token streams: the vs_2_0 add claims nine tokens
// while four follow it. The last ones are well formed but exceed the generator's own capacity.
TEST(JitBlockTest, RefusedInputs) {
    std::vector<uint32_t> chain = {kVs11};
    // Each add reads the r0.x written by the one before, so the chain is 4200 nodes deep and
    // nothing in it can be dropped as unused.
    for (int i = 0; i < 4200; ++i) chain.insert(chain.end(), {Op(kAdd), Dst(0, 0, 1), Src(0, 0), Src(2, 0)});
    chain.push_back(kEnd);
    struct Case {
        const char* name;
        std::vector<uint32_t> tokens;
        // Most rows run with all rules on. The long chain is also tried with none, since its
        // refusal must not depend on a rule.
        ULONG heuristics;
    } cases[] = {
        {"r32", {kVs11, Op(kMov), Dst(6, 0), Src(0, 32), kEnd}, ~0u},
        {"v16", {kVs11, Op(kMov), Dst(6, 0), Src(1, 16), kEnd}, ~0u},
        {"matrix rows past c8191", {kVs11, Op(20), Dst(6, 0), Src(1, 0), Src(2, 2047) | (1u << 12), kEnd}, ~0u},
        {"o8 in vs_1_1", {kVs11, Op(kMov), Dst(6, 8), Src(1, 0), kEnd}, ~0u},
        {"o12 in vs_3_0", {kVs30, Op(kMov, 2), Dst(6, 12), Src(1, 0), kEnd}, ~0u},
        {"a1", {kVs20, Op(kMova, 2), Dst(3, 1), Src(1, 0), kEnd}, ~0u},
        {"relative through a1", {kVs20, Op(kMov, 3), Dst(6, 0), Src(2, 0) | kRel, kA0 | 1, kEnd}, ~0u},
        {"relative output source", {kVs20, Op(kMov, 3), Dst(6, 0), Src(6, 0) | kRel, kA0, kEnd}, ~0u},
        {"constant destination", {kVs11, Op(kMov), Dst(2, 0), Src(1, 0), kEnd}, ~0u},
        {"unknown opcode", {kVs11, Op(200), Dst(6, 0), Src(1, 0), kEnd}, ~0u},
        {"truncated instruction", {kVs11, Op(kAdd), Dst(6, 0), Src(1, 0)}, ~0u},
        {"vs_2_0 length past the end", {kVs20, Op(kAdd, 9), Dst(6, 0), Src(1, 0), Src(1, 1), kEnd}, ~0u},
        {"setp with comparison 0", {kVs20, Op(94, 3), Dst(19, 0), Src(1, 0), Src(1, 1), kEnd}, ~0u},
        {"lrp in vs_1_1", {kVs11, Op(18), Dst(6, 0), Src(1, 0), Src(1, 1), Src(1, 2), kEnd}, ~0u},
        {"4200 dependent nodes", chain, ~0u},
        {"4200 dependent nodes, no rules", chain, 0},
        {"150 values live at once", Pressure(150), ~0u},
    };
    for (const Case& c : cases) {
        BlockHarness h;
        JitSetHeuristics(c.heuristics);
        EXPECT_EQ(h.Compile(c.tokens), kJitFailed) << c.name;
    }
    // Back to all rules, because the last row leaves the mask at its own value and it applies to
    // the whole process.
    JitSetHeuristics(~0u);
    // A long chain that fits is generated and exact.
    std::vector<uint32_t> fits = {kVs11};
    // The counterpart to the refused chain: a quarter of the length has to pass and give exact
    // results, so a limit set too low shows up here.
    for (int i = 0; i < 1000; ++i) fits.insert(fits.end(), {Op(kAdd), Dst(0, 0, 1), Src(0, 0), Src(2, 0)});
    fits.push_back(kEnd);
    BlockHarness h;
    ASSERT_EQ(h.Compile(fits), 0u);
    FillLanes(h, 3);
    h.Run();
    ExpectMatches(h, "1000 dependent adds");
}

struct Variant {
    const char* name;
    // Passed on in this order to JitSetTreeSwitches. With sse2 at 0 and sse at 1 the generator has
    // to do without the SSE2 forms.
    ULONG sse2, sse;
};
class JitSpecialSequences : public ::testing::TestWithParam<Variant> {
protected:
    // The harness initialises the switches; the variant is chosen after it.
    ULONG Compile(BlockHarness& h, const std::vector<uint32_t>& t) {
        JitSetTreeSwitches(GetParam().sse2, GetParam().sse);
        return h.Compile(t);
    }
};

TEST_P(JitSpecialSequences, FloorKeepsLargeValuesAndNaN) {
    BlockHarness h;
    ASSERT_EQ(Compile(h, {kVs11, Op(kFloorExt), Dst(6, 0), Src(1, 0), Op(19), Dst(6, 1), Src(1, 0), kEnd}), 0u);
    // Picks values where shortcuts fail. 3e9 does not fit a 32-bit integer, so a plain round trip
    // through int would lose it; at 16777216 and above a float has no fraction left; -1e-40 is
    // denormal yet its floor is -1. The literal -16777215.5 is not representable and already
    // rounds to -16777216.
    const float in[16] = {16777216.0f, NAN, -0.5f, -2.0f, 3e9f, -16777215.5f, 2.999f, -1e-40f,
                          INFINITY, -INFINITY, 0.5f, -0.0f, 4194304.5f, -4194304.5f, 1.0f, -3.25f};
    const float want[16] = {16777216.0f, NAN, -1.0f, -2.0f, 3e9f, -16777216.0f, 2.0f, -1.0f,
                            INFINITY, -INFINITY, 0.0f, 0.0f, 4194304.0f, -4194305.0f, 1.0f, -4.0f};
    for (ULONG k = 0; k < 4; ++k)
        for (int c = 0; c < 4; ++c) h.Lane(k).in[0].v[c] = in[4 * k + c];
    h.Run();
    for (ULONG k = 0; k < 4; ++k)
        for (int c = 0; c < 4; ++c) EXPECT_TRUE(Same(h.Generated(k).out[0].v[c], want[4 * k + c])) << in[4 * k + c];
    // Output 1 holds frc, for which there is no table, so it is checked against the interpreter
    // along with the rest.
    ExpectMatches(h, "floor and frc");
}

TEST_P(JitSpecialSequences, AddressRegisterAndRelativeConstants) {
    struct Case {
        const char* name;
        std::vector<uint32_t> tokens;
    } cases[] = {
        {"vs_1_1 mov a0 takes the floor: -2.0 selects c[-2]",
         {kVs11, Op(kMov), Dst(3, 0, 1), Src(1, 0), Op(kMov), Dst(6, 0), Src(2, 10) | kRel, kEnd}},
        {"vs_1_1 index from a constant is uniform",
         {kVs11, Op(kMov), Dst(3, 0, 1), Src(2, 5), Op(kMad), Dst(6, 0), Src(1, 1), Src(2, 10, 0x1B) | kRel,
          Src(1, 2), kEnd}},
        {"vs_2_0 mova rounds to nearest, halves up",
         {kVs20, Op(kMova, 2), Dst(3, 0, 1), Src(1, 0), Op(kMov, 3), Dst(6, 0), Src(2, 10, 0x39) | kRel, kA0, kEnd}},
        {"vs_2_0 uniform mova of a constant",
         {kVs20, Op(kMova, 2), Dst(3, 0, 3), Src(2, 5), Op(kMov, 3), Dst(6, 1), Src(2, 20) | kRel, kA0 | (1u << 16),
          kEnd}},
        {"vs_3_0 index through aL",
         {kVs30, Op(kMov, 3), Dst(6, 0), Src(2, 10, 0xE4, 1) | kRel, kAL, Op(kMov, 3), Dst(6, 1), Src(1, 1) | kRel,
          kAL, kEnd}},
        {"indexed inputs through a0",
         {kVs11, Op(kMov), Dst(3, 0, 1), Src(1, 0), Op(kMov), Dst(6, 2), Src(1, 4) | kRel, kEnd}},
    };
    // Small, far too large and negative loop values, so that indexing through aL is tested beyond
    // the register file too, where the result must still agree with the interpreter.
    for (int32_t loop : {3 * 64, 9000 * 64, -64}) {
        for (const Case& c : cases) {
            BlockHarness h;
            h.SetLoopRegister(loop);
            ASSERT_EQ(Compile(h, c.tokens), 0u) << c.name;
            FillLanes(h, 11);
            // Every lane gets an index of its own, so four different registers must be gathered.
            // From c10, vs_1_1 takes the floor and reads c8, c12, c7 and c10; vs_2_0 uses floor(x
            // + 0.5) and reads c8, c13, c8 and c11. The negative half shows the difference between
            // the two.
            const float index[4] = {-2.0f, 2.5f, -2.5f, 0.99f};
            for (ULONG k = 0; k < 4; ++k) h.Lane(k).in[0].v[0] = index[k];
            // Each constant holds its own number plus a quarter per component, so a wrong value
            // names the register and component it came from. 8191.75 is still exact in a float.
            for (int n = 0; n < 8192; ++n)
                for (ULONG k = 0; k < 4; ++k)
                    for (int cc = 0; cc < 4; ++cc) h.Lane(k).c[n].v[cc] = float(n) + 0.25f * float(cc);
            // Has to follow the loop above, which also writes c5. The uniform cases load the
            // address register from here, so all lanes step back three, for example from c20 to
            // c17; y is set as well because one case indexes through a0.y.
            for (ULONG k = 0; k < 4; ++k) h.Lane(k).c[5].v[0] = h.Lane(k).c[5].v[1] = -3.0f;
            h.Run();
            ExpectMatches(h, c.name);
        }
    }
    // -2.0 in vs_1_1: c8; 2.5 in vs_1_1: c12, in vs_2_0: c13 (floor(2.5 + 0.5)).
    BlockHarness h;
    // Repeats the first case against numbers worked out by hand, so an error shared by generator
    // and interpreter would not go unnoticed.
    ASSERT_EQ(Compile(h, cases[0].tokens), 0u);
    for (int n = 0; n < 32; ++n)
        for (ULONG k = 0; k < 4; ++k) h.Lane(k).c[n].v[0] = float(n);
    // Lane 0 reads c[10 - 2] = c8, the others c[10 + 2] = c12, and each c[n].x holds n.
    for (ULONG k = 0; k < 4; ++k) h.Lane(k).in[0].v[0] = k == 0 ? -2.0f : 2.5f;
    h.Run();
    EXPECT_EQ(h.Generated(0).out[0].v[0], 8.0f);
    EXPECT_EQ(h.Generated(1).out[0].v[0], 12.0f);
}

TEST_P(JitSpecialSequences, ExppLogpAndPartialPrecision) {
    BlockHarness h;
    ASSERT_EQ(Compile(h, {kVs11, Op(78), Dst(6, 0), Src(1, 0), Op(79), Dst(6, 1), Src(1, 1), kEnd}), 0u);
    // Placed in w, the component both instructions read. For 2.5 expp gives 4 in x and 0.5 in y;
    // for 8 logp gives exponent 3 and mantissa 1. The negative y works because logp takes the
    // absolute value.
    const float x[4] = {2.5f, -1.25f, 0.0f, 7.0f}, y[4] = {8.0f, -0.75f, 3.0f, 1e-3f};
    for (ULONG k = 0; k < 4; ++k) {
        h.Lane(k).in[0].v[3] = x[k];
        h.Lane(k).in[1].v[3] = y[k];
    }
    h.Run();
    for (ULONG k = 0; k < 4; ++k) {
        vsref::State ref;
        ASSERT_TRUE(h.Reference(k, &ref));
        const vsref::State& got = h.Generated(k);
        EXPECT_EQ(got.out[0].v[0], ref.out[0].v[0]) << "2^floor(x)";
        EXPECT_EQ(got.out[0].v[1], ref.out[0].v[1]) << "frac(x)";
        // z is only an approximation, so it gets a tolerance: relative here because 2^x spans many
        // magnitudes, absolute for the logarithm below because that can be near zero.
        EXPECT_NEAR(got.out[0].v[2], ref.out[0].v[2], 4e-6 * ref.out[0].v[2]);
        EXPECT_EQ(got.out[0].v[3], 1.0f);
        EXPECT_EQ(got.out[1].v[0], ref.out[1].v[0]) << "exponent";
        EXPECT_EQ(got.out[1].v[1], ref.out[1].v[1]) << "mantissa";
        EXPECT_NEAR(got.out[1].v[2], ref.out[1].v[2], 2e-5);
    }
}

// Runs every TEST_P above once per variant, named after its first field. Both switches off is left
// out, as Compile then fails; the next test covers it.
INSTANTIATE_TEST_SUITE_P(Variants, JitSpecialSequences,
                         ::testing::Values(Variant{"Sse2", 1, 1}, Variant{"Sse", 0, 1}),
                         [](const ::testing::TestParamInfo<Variant>& i) { return std::string(i.param.name); });

TEST(JitBlockTest, NoVariantAllowedRefusesToCreateAGenerator) {
    BlockHarness h;
    // Comes after the harness is constructed, since that initialises the switches and would undo
    // the setting.
    JitSetTreeSwitches(0, 0);
    EXPECT_EQ(h.Compile({kVs11, Op(kMov), Dst(6, 0), Src(1, 0), kEnd}), kJitFailed);
    // The switches are process-wide, so they are turned on again for the tests that follow.
    JitSetTreeSwitches(1, 1);
}

// Computes the expected result by hand instead of asking the interpreter, since the lane mask and
// the predicate are set on the harness and are not part of the token stream.
TEST(JitBlockTest, MaskedAndPredicatedStoresKeepTheOtherLanes) {
    const ULONG identity[4] = {0, 1, 2, 3}, yyyy[4] = {1, 1, 1, 1};
    struct Case {
        const char* name;
        bool masked, predicated, negate;
        const ULONG* swizzle;
    } cases[] = {
        {"masked", true, false, false, identity},
        {"predicated", false, true, false, identity},
        {"predicated with NOT", false, true, true, identity},
        {"predicated .yyyy with NOT and masked", true, true, true, yyyy},
    };
    const uint32_t mask = 0x5;  // lanes 0 and 2 active
    for (const Case& c : cases) {
        BlockHarness h;
        // Both settings are made before Compile, so that they are in place when the block is
        // generated.
        if (c.masked) h.SetMasked(mask);
        if (c.predicated) h.SetPredicate(c.swizzle, c.negate);
        ASSERT_EQ(h.Compile({kVs11, Op(kMul), Dst(6, 0), Src(1, 0), Src(1, 1), kEnd}), 0u) << c.name;
        for (ULONG k = 0; k < 4; ++k)
            for (int cc = 0; cc < 4; ++cc) {
                // The product is (k + 1) * (cc + 2), between 2 and 20, so it can never be mistaken
                // for the -1 that marks an output left alone.
                h.Lane(k).in[0].v[cc] = float(k + 1);
                h.Lane(k).in[1].v[cc] = float(cc + 2);
                h.Lane(k).out[0].v[cc] = -1.0f;
                // A checkerboard: set where lane plus component is odd, so with the identity
                // swizzle every lane has two components on and two off.
                h.Lane(k).p0[cc] = ((k + cc) & 1) ? 0xFFFFFFFF : 0;
            }
        h.Run();
        for (ULONG k = 0; k < 4; ++k)
            for (int cc = 0; cc < 4; ++cc) {
                bool on = true;
                // The swizzle chooses which predicate component guards destination component cc,
                // and negate flips it. In the last case p0.y is set in lanes 0 and 2, NOT leaves 1
                // and 3, and the mask allows just 0 and 2, so all sixteen values must stay -1.
                if (c.predicated) on = (h.Lane(k).p0[c.swizzle[cc]] != 0) != c.negate;
                if (c.masked) on = on && ((mask >> k) & 1);
                EXPECT_EQ(h.Generated(k).out[0].v[cc], on ? float((k + 1) * (cc + 2)) : -1.0f)
                    << c.name << " lane " << k << " c " << cc;
            }
    }
}

// ---- seeded random straight-line shaders ----

struct RandomOp {
    uint32_t opcode;
    int sources;
    bool vs2;  // only from vs_2_0
};
const RandomOp kRandomOps[] = {
    {1, 1, false},  {2, 2, false},  {3, 2, false},  {4, 3, false}, {5, 2, false},  {10, 2, false},
    {11, 2, false}, {12, 2, false}, {13, 2, false}, {8, 2, false}, {9, 2, false},  {19, 1, false},
    {17, 2, false}, {20, 2, false}, {23, 2, false}, {35, 1, true}, {18, 3, true},  {33, 2, true},
};

// Keeps one interpreter state per lane and advances it with each accepted instruction, so a
// candidate is judged on the values it would really see at that point of the shader.
class RandomShader {
public:
    // Copies the lanes as they are now, so they must be filled first and not changed before the
    // finished shader runs.
    RandomShader(uint32_t seed, uint32_t version, BlockHarness& h) : rng_(seed), version_(version) {
        for (ULONG k = 0; k < 4; ++k) state_[k] = std::make_unique<vsref::State>(h.Lane(k));
    }
    // Appends one instruction whose results stay finite and moderate on
    // every lane (tried against the interpreter first).
    void Add(std::vector<uint32_t>& out) {
        // After thirty rejected candidates nothing is appended, so a shader can end up shorter
        // than asked for.
        for (int attempt = 0; attempt < 30; ++attempt) {
            std::vector<uint32_t> ins = Make();
            std::vector<uint32_t> one = {version_};
            one.insert(one.end(), ins.begin(), ins.end());
            one.push_back(kEnd);
            bool ok = true;
            std::unique_ptr<vsref::State> trial[4];
            for (ULONG k = 0; k < 4 && ok; ++k) {
                // Works on a copy, so a rejected candidate leaves no trace in the running state.
                trial[k] = std::make_unique<vsref::State>(*state_[k]);
                ok = vsref::Run(one.data(), one.size(), trial[k].get());
                // r0 to r11 and o0 to o3 are all that Make can write. A NaN fails the comparison
                // and is rejected as well, which matters because Same would accept any two NaNs.
                for (int n = 0; n < 12 && ok; ++n)
                    for (int c = 0; c < 4; ++c) ok = ok && std::fabs(trial[k]->r[n].v[c]) < 1e4f;
                for (int n = 0; n < 4 && ok; ++n)
                    for (int c = 0; c < 4; ++c) ok = ok && std::fabs(trial[k]->out[n].v[c]) < 1e4f;
            }
            if (!ok) continue;
            // Reached only when all four lanes passed, so their states always stand at the same
            // instruction.
            for (ULONG k = 0; k < 4; ++k) state_[k] = std::move(trial[k]);
            out.insert(out.end(), ins.begin(), ins.end());
            return;
        }
    }

private:
    // Uniform in 0 to n - 1; n must be at least 1, as n - 1 would wrap for 0.
    uint32_t R(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
    uint32_t Source() {
        const uint32_t kind = R(3);
        const uint32_t type = kind == 0 ? 0 : kind == 1 ? 1 : 2;
        // Stays within what the lanes hold: r0 to r11, v0 to v7, c0 to c31. Temporaries are the
        // same twelve Make writes, so later instructions often depend on earlier ones.
        const uint32_t n = type == 0 ? R(12) : type == 1 ? R(8) : R(32);
        const uint32_t mods[] = {0, 1, 0xB, 0xC};
        const uint32_t mod = mods[R(4)];
        // About a quarter keep the plain xyzw order, 0xE4; the others take any of the 256
        // swizzles.
        const uint32_t swz = R(4) == 0 ? 0xE4 : R(256);
        return Src(type, n, swz, mod);
    }
    std::vector<uint32_t> Make() {
        RandomOp op;
        // Draws again while the operation needs vs_2_0 and the shader is older. The table has many
        // operations without that flag, so the loop ends.
        do op = kRandomOps[R(sizeof(kRandomOps) / sizeof(kRandomOps[0]))];
        while (op.vs2 && version_ < kVs20);
        const bool out = R(6) == 0;
        // From 1 to 15, so at least one component is always written.
        uint32_t mask = 1 + R(15);
        // This opcode may not write w. If w was the only component drawn, 8 & 7 leaves 0, and the
        // mask becomes xyz instead of empty.
        if (op.opcode == 33) mask &= 7, mask = mask ? mask : 7;
        std::vector<uint32_t> t;
        // From vs_2_0 on the opcode token carries the number of tokens after it: one destination
        // plus the sources, 4 for mad. vs_1_1 leaves the field 0.
        t.push_back(Op(op.opcode, version_ >= kVs20 ? uint32_t(1 + op.sources) : 0));
        t.push_back(Dst(out ? 6 : 0, out ? R(4) : R(12), mask, R(8) == 0));
        for (int s = 0; s < op.sources; ++s) {
            // Drawn even when the matrix case below replaces it. There the base is at most c27, so
            // four rows end at c30, inside the range used for constants.
            uint32_t src = Source();
            // Matrix rows: a constant base low enough for every row.
            if ((op.opcode == 20 || op.opcode == 23) && s == 1) src = Src(2, R(28));
            t.push_back(src);
        }
        return t;
    }

    std::mt19937 rng_;
    uint32_t version_;
    std::unique_ptr<vsref::State> state_[4];
};

// Odd seeds give vs_1_1 and even ones vs_2_0, with 16, 64 and 256 instructions for each third of
// the seeds, so both short blocks and ones under heavy register pressure occur in either version.
TEST(JitBlockTest, SeededRandomShadersMatchTheInterpreter) {
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        const uint32_t version = seed % 2 ? kVs11 : kVs20;
        const uint32_t length = seed <= 8 ? 16 : seed <= 16 ? 64 : 256;
        BlockHarness h;
        // Must precede the generator object, which copies the lanes as its starting state; with
        // other values the checks in Add would prove nothing about the real run.
        FillLanes(h, seed);
        std::vector<uint32_t> tokens = {version};
        {
            RandomShader gen(seed, version, h);
            for (uint32_t i = 0; i < length; ++i) gen.Add(tokens);
        }
        tokens.push_back(kEnd);
        const std::string what = "seed " + std::to_string(seed);
        ASSERT_EQ(h.Compile(tokens), 0u) << what;
        h.Run();
        ExpectMatches(h, what.c_str());
        // The same results without any of the rules, the rescheduling or the allocation choices.
        std::vector<float> with(4 * 16 * 16);
        // The first results are saved because the second Run replaces what Generated returns.
        for (ULONG k = 0; k < 4; ++k)
            for (int n = 0; n < 16; ++n)
                for (int c = 0; c < 4; ++c) with[(k * 16 + n) * 4 + c] = h.Generated(k).r[n].v[c];
        // Compiles the same tokens with every rule off and runs them on the same lanes. The mask
        // is restored right after the run, before the comparison, so that the next seed starts
        // with all rules on.
        JitSetHeuristics(0);
        ASSERT_EQ(h.Compile(tokens), 0u) << what;
        h.Run();
        JitSetHeuristics(~0u);
        // Compares exactly, without a tolerance: the rules may change the code but not a single
        // result in r0 to r15.
        for (ULONG k = 0; k < 4; ++k)
            for (int n = 0; n < 16; ++n)
                for (int c = 0; c < 4; ++c)
                    EXPECT_TRUE(Same(with[(k * 16 + n) * 4 + c], h.Generated(k).r[n].v[c])) << what << " heuristics 0";
    }
}

}  // namespace
}  // namespace jittest
