// The runtime math routines against libm, their edges, and their register
// contract through a shim that plants canaries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "layer/vscodegen/jit_math.h"

// Calls `routine` with canaries in the registers it must preserve, and stores what they hold
// afterwards in `regs`.
extern "C" void JitMathShim(const void* routine, const float* x, const float* y, float* out, uintptr_t* regs);

namespace {

struct Result {
    float v[4];
};

// Every math call in this file goes through here, so the register contract is checked on each
// input, edge cases included, and not in a test of its own.
Result Call(JitMathId id, const float (&x)[4], const float (&y)[4] = {0, 0, 0, 0}) {
    Result r = {};
    // Room for the larger 64-bit set: ten general registers, then one word each for xmm8 to xmm15.
    uintptr_t regs[18] = {};
    JitMathShim(JitMathRoutine(id), x, y, r.v, regs);
#if defined(__x86_64__)
    const uintptr_t gp[10] = {0xC0DE000000000003, 0xC0DE000000000006, 0xC0DE000000000007, 0xC0DE000000000009,
                              0xC0DE00000000000A, 0xC0DE00000000000B, 0xC0DE00000000000C, 0xC0DE00000000000D,
                              0xC0DE00000000000E, 0xC0DE00000000000F};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(regs[i], gp[i]) << "general register " << i << " of routine " << id;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(regs[10 + i], 0xFACE000000000008 + i) << "xmm" << 8 + i;
#else
    // The 32-bit build checks three general registers and leaves the rest of the array at zero.
    EXPECT_EQ(regs[0], 0xC0DE0003u);
    EXPECT_EQ(regs[1], 0xC0DE0006u);
    EXPECT_EQ(regs[2], 0xC0DE0007u);
#endif
    return r;
}

void Lanes(float (&x)[4], float a, float b, float c, float d) {
    x[0] = a;
    x[1] = b;
    x[2] = c;
    x[3] = d;
}

// The floor of 1e-30 avoids dividing by zero and sets the scale for tiny values. For 2^-125, about
// 2.4e-38, a result of 0 counts as an error of about 2.4e-8.
double RelErr(double got, double want) { return std::fabs(got - want) / std::fmax(std::fabs(want), 1e-30); }

TEST(JitMathTest, SineAndCosineOverTheirRange) {
    double worst_sin = 0, worst_cos = 0;
    for (int i = 0; i <= 400; i += 4) {
        float x[4];
        // i + l runs from 0 to 403, so the sweep has 404 points and includes both ends, -pi and
        // pi.
        for (int l = 0; l < 4; ++l) x[l] = float(-M_PI + 2 * M_PI * (i + l) / 403.0);
        const Result s = Call(kJitMathSin, x), c = Call(kJitMathCos, x);
        for (int l = 0; l < 4; ++l) {
            worst_sin = std::fmax(worst_sin, std::fabs(s.v[l] - std::sin(double(x[l]))));
            worst_cos = std::fmax(worst_cos, std::fabs(c.v[l] - std::cos(double(x[l]))));
        }
    }
    // The kernels stop at h^7 and h^8 with no range reduction: about 5e-5
    // for the sine and 6e-4 for the cosine (1 - 2 s^2) near the ends.
    EXPECT_LT(worst_sin, 1e-4);
    EXPECT_LT(worst_cos, 1e-3);
    const float zero[4] = {0, 0, 0, 0};
    // Zero must come out exact, without the tolerance that the sweep allows.
    EXPECT_EQ(Call(kJitMathSin, zero).v[0], 0.0f);
    EXPECT_EQ(Call(kJitMathCos, zero).v[2], 1.0f);
    float h[4];
    Lanes(h, 0.5f, -0.5f, 1.0f, 0.25f);
    const Result sp = Call(kJitMathSinPoly, h), cp = Call(kJitMathCosPoly, h);
    for (int l = 0; l < 4; ++l) {
        EXPECT_NEAR(sp.v[l], std::sin(h[l]), 3e-5);
        EXPECT_NEAR(cp.v[l], std::cos(h[l]), 3e-5);
    }
}

TEST(JitMathTest, Exp2AgainstLibmAndEdges) {
    double worst = 0;
    for (int i = 0; i < 2000; i += 4) {
        float x[4];
        // Steps of 0.125 from -125 to 124.875, which stays clear of the clamped ends tested below.
        for (int l = 0; l < 4; ++l) x[l] = -125.0f + 250.0f * float(i + l) / 2000.0f;
        const Result r = Call(kJitMathExp2Sse2, x);
        for (int l = 0; l < 4; ++l) worst = std::fmax(worst, RelErr(r.v[l], std::exp2(double(x[l]))));
    }
    EXPECT_LT(worst, 2e-6);
    float x[4];
    // 128 is the first power past the float range and saturates to the largest finite float
    // instead of infinity. At -127 the true result would be denormal, and the routine returns 0.
    Lanes(x, 0.0f, 1.0f / 64, 128.0f, -127.0f);
    Result r = Call(kJitMathExp2Sse2, x);
    EXPECT_NEAR(r.v[0], 1.0f, 2e-7);
    EXPECT_NEAR(r.v[1], std::exp2(1.0 / 64), 2e-6);
    EXPECT_EQ(r.v[2], 3.40282347e+38f);
    EXPECT_EQ(r.v[3], 0.0f);
    Lanes(x, INFINITY, -INFINITY, NAN, 127.0f);
    r = Call(kJitMathExp2Sse2, x);
    EXPECT_EQ(r.v[0], 3.40282347e+38f);
    EXPECT_EQ(r.v[1], 0.0f);
    // NaN compares unequal to everything, itself included, so the bit pattern is checked instead:
    // a NaN input must give all ones.
    uint32_t bits;
    std::memcpy(&bits, &r.v[2], 4);
    EXPECT_EQ(bits, 0xFFFFFFFFu);
    // 2^127 is far too large for an absolute tolerance, so the ratio to the true value is compared
    // with 1.
    EXPECT_NEAR(r.v[3] / std::exp2(127.0), 1.0, 1e-5);
}

TEST(JitMathTest, Log2AgainstLibmAndEdges) {
    double worst = 0;
    for (int i = 0; i < 2000; i += 4) {
        float x[4];
        // The mantissa climbs from 1 towards 2 while the exponent cycles from -20 to 16 in steps
        // of 4. At i = 1000 the first lane is 1.5 * 2^-20.
        for (int l = 0; l < 4; ++l) x[l] = std::ldexp(1.0f + float(i + l) / 2000.0f, (i % 40) - 20);
        const Result r = Call(kJitMathLog2Sse2, x);
        // The error is absolute here because the logarithm passes through 0 at x = 1, where a
        // relative error would blow up.
        for (int l = 0; l < 4; ++l) worst = std::fmax(worst, std::fabs(r.v[l] - std::log2(double(x[l]))));
    }
    EXPECT_LT(worst, 1e-5);
    float x[4];
    // Zero gives a huge negative value, and the sign of a negative input is ignored, so -8 and 8
    // both give 3.
    Lanes(x, 0.0f, -8.0f, 8.0f, 1.0f);
    const Result r = Call(kJitMathLog2Sse2, x);
    EXPECT_LT(r.v[0], -3.4e38f);
    EXPECT_NEAR(r.v[1], 3.0f, 1e-5);
    EXPECT_NEAR(r.v[2], 3.0f, 1e-5);
    EXPECT_NEAR(r.v[3], 0.0f, 1e-6);
}

TEST(JitMathTest, PowersAgainstLibm) {
    struct Case {
        JitMathId id;
        double bound;
    };
    // The lit form is allowed an error 150 times larger than the general power.
    for (const Case c : {Case{kJitMathPowSse2, 2e-5}, Case{kJitMathPowLit, 3e-3}}) {
        double worst = 0;
        for (int i = 0; i < 400; i += 4) {
            float x[4], y[4];
            for (int l = 0; l < 4; ++l) {
                // Bases run from 0.05 to about 10 and exponents from -4 to 12. The exponent cycle
                // of 17 does not divide evenly into groups of four, so each lane meets different
                // exponents.
                x[l] = 0.05f + float(i + l) / 40.0f;
                y[l] = float((i + l) % 17) - 4.0f;
            }
            const Result r = Call(c.id, x, y);
            for (int l = 0; l < 4; ++l) worst = std::fmax(worst, RelErr(r.v[l], std::pow(double(x[l]), double(y[l]))));
        }
        EXPECT_LT(worst, c.bound) << c.id;
    }
    float x[4], y[4];
    Lanes(x, 0, 0, 0, 0);
    // libm would give infinity for 0 to the power -3 and 1 for 0 to the power 0; this routine must
    // give 0 in every lane.
    Lanes(y, 5, -3, 0, 100);
    Result r = Call(kJitMathPowLit, x, y);
    for (float v : r.v) EXPECT_EQ(v, 0.0f);
    Lanes(x, 0, 2, -3, 4);
    // The base is clamped at 0 before the power, so -3 squared gives 0 and not 9. The mixed lanes
    // show that the zero rule does not spill into its neighbours.
    Lanes(y, -2, 3, 2, 0.5f);
    r = Call(kJitMathPowLit, x, y);
    EXPECT_EQ(r.v[0], 0.0f) << "x = 0: 0 whatever y is";
    EXPECT_NEAR(r.v[1], 8.0f, 0.03f);
    EXPECT_EQ(r.v[2], 0.0f) << "max(x, 0)";
    EXPECT_NEAR(r.v[3], 2.0f, 0.01f);
}

TEST(JitMathTest, MmxFormsMatchTheSse2Forms) {
    struct Pair {
        JitMathId mmx, sse2;
    };
    // These 16 values fill the first four calls. They sit on or near the places where clamping,
    // rounding or special values take another path.
    const float edges[] = {0.0f, -0.0f, 1.0f / 64, 128.0f, -127.0f, 126.5f, 127.9f, -125.995f,
                           INFINITY, -INFINITY, NAN, 1e-40f, -8.0f, 3.0f, 0.3f, -2.5f};
    for (const Pair p : {Pair{kJitMathExp2Mmx, kJitMathExp2Sse2}, Pair{kJitMathLog2Mmx, kJitMathLog2Sse2},
                         Pair{kJitMathPowMmx, kJitMathPowSse2}}) {
        for (int i = 0; i < 64; ++i) {
            float x[4], y[4];
            for (int l = 0; l < 4; ++l) {
                const int k = 4 * i + l;
                // After the edges the sweep goes from about -113 to 138, so exp2 also meets inputs
                // above its upper clamp.
                x[l] = k < 16 ? edges[k] : -130.0f + float(k) * 1.05f;
                y[l] = float(k % 7) - 3.0f;
            }
            // The power takes only positive bases here; an infinity or a NaN from the edge list
            // stays what it was.
            if (p.mmx == kJitMathPowMmx)
                for (float& v : x) v = std::fabs(v) + 0.01f;
            const Result a = Call(p.mmx, x, y), b = Call(p.sse2, x, y);
            // The bytes are compared, so NaN patterns and the sign of zero must agree as well,
            // which a float comparison would not show.
            EXPECT_EQ(std::memcmp(a.v, b.v, sizeof(a.v)), 0) << p.mmx << " " << x[0];
        }
    }
}

}  // namespace
