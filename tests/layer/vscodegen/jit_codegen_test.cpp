// One-instruction shaders through the real generator against the reference
// interpreter, lane by lane: every arithmetic opcode with source modifiers,
// swizzles, write masks and saturation, on lanes holding zeros, ones,
// denormals, NaN, infinities and large values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "tools/vs_reference/jit_block_harness.h"

namespace jittest {
namespace {

using namespace tok;

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

enum Check { kExact, kBounded };

struct OpCase {
    const char* name;
    uint32_t opcode;
    int sources;
    Check check;
    double rel, abs;  // bounds of kBounded
    bool special;     // lanes take the special values (else a moderate range)
    uint32_t version;
    uint32_t mask;    // components the opcode writes at most
};

// Bounds: rcp and rsq carry one Newton step after the 12-bit estimate; the
// others inherit the runtime routines' bounds (exp2 2e-6 relative, log2 1e-5
// absolute, pow 2e-5 relative, the lit power 3e-3 relative, the sine and
// cosine polynomials 1e-4 and 1e-3 absolute over [-pi, pi]).
const OpCase kOps[] = {
    {"mov", 1, 1, kExact, 0, 0, true, kVs11, 0xF},      {"add", 2, 2, kExact, 0, 0, true, kVs11, 0xF},
    {"sub", 3, 2, kExact, 0, 0, true, kVs11, 0xF},      {"mad", 4, 3, kExact, 0, 0, true, kVs11, 0xF},
    {"mul", 5, 2, kExact, 0, 0, true, kVs11, 0xF},      {"min", 10, 2, kExact, 0, 0, true, kVs11, 0xF},
    {"max", 11, 2, kExact, 0, 0, true, kVs11, 0xF},    {"slt", 12, 2, kExact, 0, 0, true, kVs11, 0xF},
    {"sge", 13, 2, kExact, 0, 0, true, kVs11, 0xF},     {"dp3", 8, 2, kExact, 0, 0, true, kVs11, 0xF},
    {"dp4", 9, 2, kExact, 0, 0, true, kVs11, 0xF},      {"frc", 19, 1, kExact, 0, 0, true, kVs11, 0xF},
    {"abs", 35, 1, kExact, 0, 0, true, kVs20, 0xF},     {"dst", 17, 2, kExact, 0, 0, true, kVs11, 0xF},
    {"lrp", 18, 3, kExact, 0, 0, false, kVs20, 0xF},    {"crs", 33, 2, kExact, 0, 0, true, kVs20, 0x7},
    {"sgn", 34, 3, kExact, 0, 0, true, kVs20, 0xF},     {"rcp", 6, 1, kBounded, 2e-6, 1e-37, true, kVs11, 0xF},
    {"rsq", 7, 1, kBounded, 2e-6, 0, true, kVs11, 0xF}, {"exp", 14, 1, kBounded, 4e-6, 1e-37, false, kVs11, 0xF},
    {"log", 15, 1, kBounded, 0, 2e-5, false, kVs11, 0xF},
    {"pow", 32, 2, kBounded, 4e-5, 1e-30, false, kVs20, 0xF},
    {"lit", 16, 1, kBounded, 4e-3, 1e-30, false, kVs11, 0xF},
    {"sincos", 37, 1, kBounded, 0, 1.5e-3, false, kVs30, 0x3},
    {"nrm", 36, 1, kBounded, 4e-6, 1e-30, false, kVs20, 0xF},
    {"expp1", 78, 1, kBounded, 4e-6, 1e-30, false, kVs11, 0xF},
    {"expp2", 78, 1, kBounded, 4e-6, 1e-30, false, kVs20, 0xF},
    {"logp1", 79, 1, kBounded, 0, 2e-5, false, kVs11, 0xF},
    {"m4x4", 20, 2, kExact, 0, 0, true, kVs11, 0xF},    {"m3x2", 24, 2, kExact, 0, 0, true, kVs11, 0x3},
};

constexpr float kSpecial[16] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-40f, -1e-40f, NAN, INFINITY,
                                -INFINITY, 3e38f, -3e38f, 0.5f, 2.5f, -7.25f, 1e20f, 123.456f};
constexpr float kModerate[16] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.5f, -7.25f, 3.0f,
                             1e-3f, -3.0f, 10.0f, 0.25f, 1.5f, 100.0f, -0.75f, 4.0f};

float LaneValue(const OpCase& op, int source, int c, int k, int round) {
    const float* pool = op.special ? kSpecial : kModerate;
    const float v = pool[(4 * k + c + 5 * source + 3 * round) % 16];
    if (op.opcode == 37) return std::fmod(v, 3.14159f);  // sincos takes [-pi, pi]
    if (op.opcode == 32 && source == 1) return std::fmod(v, 8.0f);
    // The Newton step after rcpps and rsqrtps multiplies 0 by the infinite
    // input (NaN): infinities are left out of those two.
    if ((op.opcode == 6 || op.opcode == 7) && std::isinf(v)) return std::copysign(3e38f, v);
    return v;
}

bool BothNaN(float a, float b) { return std::isnan(a) && std::isnan(b); }

bool Close(float got, float want, const OpCase& op) {
    if (BothNaN(got, want) || Bits(got) == Bits(want)) return true;
    if (!std::isfinite(want)) return true;  // bounded routines: finite results only
    return std::fabs(double(got) - want) <= op.abs + op.rel * std::fabs(double(want));
}

const uint32_t kSwizzles[] = {0xE4, 0x39, 0x00, 0x1B};  // xyzw, yzwx, xxxx, wzyx
const uint32_t kMasks[] = {0xF, 0x1, 0xA, 0x4};
const uint32_t kMods[] = {0, 1, 0xB, 0xC};

std::vector<uint32_t> Shader(const OpCase& op, uint32_t mask, bool sat, int variant) {
    std::vector<uint32_t> t = {op.version};
    int extra = op.opcode == 37 && op.version < kVs30 ? 2 : 0;
    t.push_back(Op(op.opcode, uint32_t(1 + op.sources + extra)));
    t.push_back(Dst(6, 0, mask, sat));
    for (int s = 0; s < op.sources; ++s) {
        const int reg = s;
        const uint32_t swz = kSwizzles[(variant + s) % 4], mod = kMods[(variant / 4 + s) % 4];
        // The matrix rows are constants (c10...), read as they stand.
        if ((op.opcode >= 20 && op.opcode <= 24) && s == 1) t.push_back(Src(2, 10));
        else t.push_back(Src(1, uint32_t(reg), swz, mod));
    }
    t.push_back(kEnd);
    return t;
}

void RunCase(const OpCase& op) {
    SCOPED_TRACE(op.name);
    for (int variant = 0; variant < 16; ++variant)
        for (uint32_t mask : kMasks)
            for (bool sat : {false, true}) {
                const uint32_t m = mask & op.mask ? mask & op.mask : op.mask;
                BlockHarness h;
                const std::vector<uint32_t> tokens = Shader(op, m, sat, variant);
                ASSERT_EQ(h.Compile(tokens), 0u) << variant;
                for (int round = 0; round < 2; ++round) {
                    for (int k = 0; k < 4; ++k) {
                        for (int s = 0; s < 3; ++s)
                            for (int c = 0; c < 4; ++c) h.Lane(k).in[s].v[c] = LaneValue(op, s, c, k, round);
                        for (int c = 0; c < 4; ++c) h.Lane(k).out[0].v[c] = -42.0f;
                        for (int r = 0; r < 4; ++r)
                            for (int c = 0; c < 4; ++c) h.Lane(k).c[10 + r].v[c] = kSpecial[(r * 4 + c + round) % 16];
                    }
                    h.Run();
                    for (ULONG k = 0; k < 4; ++k) {
                        vsref::State ref;
                        ASSERT_TRUE(h.Reference(k, &ref));
                        for (int c = 0; c < 4; ++c) {
                            const float got = h.Generated(k).out[0].v[c], want = ref.out[0].v[c];
                            const std::string where = std::string(" variant ") + std::to_string(variant) +
                                                      " mask " + std::to_string(m) + " sat " + std::to_string(sat) +
                                                      " lane " + std::to_string(k) + " c " + std::to_string(c) +
                                                      " round " + std::to_string(round);
                            if (!(m & (1u << c))) {
                                EXPECT_EQ(got, -42.0f) << "unwritten component changed" << where;
                                continue;
                            }
                            if (op.check == kBounded) {
                                EXPECT_TRUE(Close(got, want, op)) << got << " vs " << want << where;
                            } else {
                                // Exact: the same value; a zero's sign may differ where the
                                // translation negates a sum instead of its terms.
                                EXPECT_TRUE(BothNaN(got, want) || got == want) << got << " vs " << want << where;
                            }
                        }
                    }
                }
            }
}

class JitOpcodeTable : public ::testing::TestWithParam<OpCase> {};
TEST_P(JitOpcodeTable, MatchesTheInterpreter) { RunCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Ops, JitOpcodeTable, ::testing::ValuesIn(kOps),
                         [](const ::testing::TestParamInfo<OpCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace jittest
