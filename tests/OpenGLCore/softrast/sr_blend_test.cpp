// Blending by table on 5-6-5 and 8-8-8-8 buffers: every source and
// destination factor with every equation against the double-precision
// formula worked out here (the general combination limited above, the
// separate one clamped to [0, 1] before scaling), the dedicated FUNC_ADD
// pairs against the general path byte for byte, separate factors, the
// blend colour, GL_LOGIC_OP as an equation, and blending off.
#include <cmath>

#include "tests/OpenGLCore/softrast/sr_store_fixture.h"

namespace nivra_test {
namespace {

// The same list supplies destination factors, where the test skips GL_SRC_ALPHA_SATURATE. That
// gives 15 sources by 14 destinations by 5 equations, or 1050 states, each tried on 9 colour
// pairs.
const GLenum kSrcFactors[] = {GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
                              GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR,
                              GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE, GL_CONSTANT_COLOR,
                              GL_ONE_MINUS_CONSTANT_COLOR, GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA};
const GLenum kEquations[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};

// The factor of channel i (3: alpha) in normalised units.
double FactorOf(GLenum f, int i, const double* ns, const double* nd, const double* k) {
    switch (f) {
    case GL_ZERO: return 0;
    case GL_ONE: return 1;
    case GL_SRC_COLOR: return ns[i];
    case GL_ONE_MINUS_SRC_COLOR: return 1 - ns[i];
    case GL_SRC_ALPHA: return ns[3];
    case GL_ONE_MINUS_SRC_ALPHA: return 1 - ns[3];
    case GL_DST_ALPHA: return nd[3];
    case GL_ONE_MINUS_DST_ALPHA: return 1 - nd[3];
    case GL_DST_COLOR: return nd[i];
    case GL_ONE_MINUS_DST_COLOR: return 1 - nd[i];
    // For colour, the factor is the smaller of source alpha and the room left in destination
    // alpha: 0.6 over 0.4 gives 0.6, and 0.6 over 1.0 gives 0. A 5-6-5 destination counts as alpha
    // 1, so colour always gets 0 there. Alpha itself is weighted by 1.
    case GL_SRC_ALPHA_SATURATE: return i == 3 ? 1 : std::fmin(ns[3], 1 - nd[3]);
    case GL_CONSTANT_COLOR: return k[i];
    case GL_ONE_MINUS_CONSTANT_COLOR: return 1 - k[i];
    case GL_CONSTANT_ALPHA: return k[3];
    default: return 1 - k[3];  // GL_ONE_MINUS_CONSTANT_ALPHA
    }
}

// Here a is the weighted source and b the weighted destination, so the order matters for the two
// subtractions. Anything not listed is added, so GL_LOGIC_OP must not be passed in.
double Apply(GLenum eq, double a, double b) {
    switch (eq) {
    case GL_FUNC_SUBTRACT: return a - b;
    case GL_FUNC_REVERSE_SUBTRACT: return b - a;
    case GL_MIN: return std::fmin(a, b);
    case GL_MAX: return std::fmax(a, b);
    default: return a + b;
    }
}

struct Factors {
    GLenum src, dst, src_alpha, dst_alpha;
};

// Whether the factors take the separate combination: colour and alpha
// factors differ, or a colour factor of the fragment's own side.
bool Separate(const Factors& f) {
    // With blend_func the alpha factors equal the colour factors, so only the last four
    // comparisons can be true. GL_SRC_COLOR as the source factor is separate, for example, while
    // GL_DST_COLOR as the source factor is not.
    return f.src != f.src_alpha || f.dst != f.dst_alpha || f.src == GL_SRC_COLOR || f.src == GL_ONE_MINUS_SRC_COLOR ||
           f.dst == GL_DST_COLOR || f.dst == GL_ONE_MINUS_DST_COLOR;
}

// The blended colour in buffer units.
void Blend(const Factors& f, GLenum eq, const double* s, const double* d, const double* m, const double* k,
           double* out) {
    double ns[4], nd[4];
    // Factors are fractions, so the colours are divided by their maxima first; alpha uses 255 even
    // on 5-6-5.
    for (int i = 0; i < 4; ++i) ns[i] = s[i] / m[i], nd[i] = d[i] / m[i];
    const bool minmax = eq == GL_MIN || eq == GL_MAX;
    for (int i = 0; i < 4; ++i) {
        const GLenum fs = i == 3 ? f.src_alpha : f.src, fd = i == 3 ? f.dst_alpha : f.dst;
        // GL_MIN and GL_MAX ignore the factors, so both sides keep weight 1 whatever blend_func
        // set.
        const double ws = minmax ? 1 : FactorOf(fs, i, ns, nd, k);
        const double wd = minmax ? 1 : FactorOf(fd, i, ns, nd, k);
        if (Separate(f)) {
            // Both ends are limited here, so a negative difference becomes 0. Red 20 over 12 with
            // GL_ONE, GL_ONE on 5-6-5 is 32/31, which is limited to 1 and scaled back to 31; on
            // 8-8-8-8 it stays 32.
            out[i] = std::fmin(std::fmax(Apply(eq, ns[i] * ws, nd[i] * wd), 0.0), 1.0) * m[i];
        } else {
            // This path works directly in buffer units and has no lower limit, so a subtraction
            // may leave a negative value in out.
            out[i] = Apply(eq, s[i] * ws, d[i] * wd);
            // The general combination limits above, except for these pairs.
            const bool unlimited = !minmax && ((f.src == GL_DST_ALPHA && f.dst == GL_ONE_MINUS_DST_ALPHA) ||
                                               (f.src == GL_ONE_MINUS_DST_ALPHA && f.dst == GL_DST_ALPHA) ||
                                               f.dst == GL_ONE_MINUS_SRC_COLOR || f.src == GL_ONE_MINUS_DST_ALPHA ||
                                               f.src == GL_ZERO || f.dst == GL_ZERO);
            // An exempt pair can still exceed the maximum. With GL_ONE_MINUS_DST_ALPHA and GL_ONE
            // on 8-8-8-8, blue 255 over blue 255 with destination alpha 102 gives 255 * 0.6 + 255
            // = 408, and 408 is the value expected.
            if (!unlimited) out[i] = std::fmin(out[i], m[i]);
        }
    }
}

class SoftBlendTest : public SoftStoreFormatTest {
public:
    void SetUp() override {
        SoftStoreFormatTest::SetUp();
        enable(GL_BLEND);
        // Dithering adds an offset that depends on the pixel position, so the same colour stored
        // at x = 1 and x = 2 could differ and spoil the byte comparison of the dedicated pairs.
        disable(GL_DITHER);
        Revalidate();
    }
    // The result points into the fixture and stays valid as long as the test object does.
    const double* Maxima() {
        m_[0] = Is565() ? 31 : 255, m_[1] = Is565() ? 63 : 255, m_[2] = Is565() ? 31 : 255, m_[3] = 255;
        return m_;
    }
    // The destination pixel of colour d (integers within range).
    uint32_t Pixel(const double* d) {
        // Each value must fit its channel, or its bits spill into the neighbour. {12, 40, 7} packs
        // to 0x6507 and alpha is dropped; with alpha 100 the other format gives 0x640C2807.
        if (Is565()) return uint32_t(d[0]) << 11 | uint32_t(d[1]) << 5 | uint32_t(d[2]);
        return uint32_t(d[3]) << 24 | uint32_t(d[0]) << 16 | uint32_t(d[1]) << 8 | uint32_t(d[2]);
    }
    // The blended colour of the fragment over the pixel at (x, y).
    void Blended(int x, int y, const float* s, float* out) {
        SoftFragment f{x, y, 0, {s[0], s[1], s[2], s[3]}};
        // Only the blend stage runs, so out keeps its fractions and nothing is written to the
        // buffer.
        s_()->blendFragmentFn(ctx(), Draw(), &f, out);
    }
    // Blended has a parameter named s that hides the inherited s(), hence this second name.
    SoftRasterState* s_() { return s(); }

private:
    double m_[4];
};

// Source colours (fractions of the maxima) and destinations (in [0, 1] of
// the maxima, rounded to integers by the buffer).
const float kSrc[][4] = {{0.8f, 0.3f, 0.55f, 0.6f}, {0.1f, 0.9f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 0.25f}};
// The alphas include 0 and 1, where the destination alpha factors reach their ends. On 5-6-5 they
// are replaced by the maximum.
const double kDst[][4] = {{0.5, 0.25, 1.0, 0.4}, {0.9, 0.7, 0.1, 1.0}, {0.0, 1.0, 0.6, 0.0}};

TEST_P(SoftBlendTest, EveryFactorPairAndEquationAgainstTheFormula) {
    const double* m = Maxima();
    blend_color(0.25f, 0.5f, 0.75f, 0.2f);
    const double k[4] = {0.25, 0.5, 0.75, 0.2};
    for (GLenum eq : kEquations)
        for (GLenum src : kSrcFactors)
            for (GLenum dst : kSrcFactors) {
                if (dst == GL_SRC_ALPHA_SATURATE) continue;  // not a destination factor
                blend_equation(eq);
                blend_func(src, dst);
                ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
                Revalidate();
                const Factors f{src, dst, src, dst};
                // The check goes one way only: pairs that are not separate may use the general
                // function or a dedicated one.
                if (Separate(f)) {
                    EXPECT_EQ(s()->blendCombineFn, &__glSoftBlendSeparate) << src << " " << dst;
                }
                for (size_t a = 0; a < std::size(kSrc); ++a)
                    for (size_t b = 0; b < std::size(kDst); ++b) {
                        float sc[4];
                        double sd[4], dd[4], want[4];
                        for (int i = 0; i < 4; ++i) {
                            sc[i] = float(kSrc[a][i] * m[i]);
                            // The formula starts from the float actually passed in, so rounding of
                            // the input does not count as an error. The destination is rounded to
                            // what the buffer can hold: 0.5 * 31 = 15.5 becomes 16.
                            sd[i] = sc[i];
                            dd[i] = std::round(kDst[b][i] * m[i]);
                        }
                        if (Is565()) dd[3] = 255;  // no alpha bits: the destination alpha is the maximum
                        Put(2, 5, 5, Pixel(dd));
                        float out[4];
                        Blended(5, 5, sc, out);
                        Blend(f, eq, sd, dd, m, k, want);
                        // The tolerance scales with the channel, about 0.003 for a maximum of 31
                        // and 0.026 for 255. The assertion ends the test at the first mismatch.
                        for (int i = 0; i < 4; ++i)
                            ASSERT_NEAR(out[i], want[i], 1e-4 * m[i])
                                << std::hex << "eq " << eq << " src " << src << " dst " << dst << std::dec << " colours "
                                << a << "," << b << " channel " << i;
                    }
            }
}

TEST_P(SoftBlendTest, SeparateFactorsAndTheBlendColor) {
    const double* m = Maxima();
    const Factors cases[] = {
        {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO},
        {GL_ONE, GL_ONE, GL_ZERO, GL_ONE_MINUS_SRC_ALPHA},
        {GL_DST_COLOR, GL_SRC_COLOR, GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR},
        {GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA, GL_SRC_ALPHA_SATURATE, GL_DST_ALPHA},
    };
    // With 1.5 the inverse constant factor is negative. In the last case red is 20 * 1.5 - 12 *
    // 0.5 = 24, and blue is 25 * 1.5 - 7 * 0.5 = 34, which is limited to 31 on 5-6-5.
    for (const Factors& f : cases)
        for (float kc : {0.3f, 1.5f}) {
            blend_equation(GL_FUNC_ADD);
            blend_func_separate(f.src, f.dst, f.src_alpha, f.dst_alpha);
            ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
            Revalidate();
            // A blend colour above 1 is used as it stands (set past the
            // front end, which limits it to 1).
            float* bc = ctx()->state.raster.blend_color;
            // This comes after Revalidate, with no further call before the blend, because the
            // values must replace what blend_color state held.
            bc[0] = kc, bc[1] = 0.6f, bc[2] = 0.1f, bc[3] = kc;
            const double k[4] = {kc, 0.6f, 0.1f, kc};
            EXPECT_EQ(s()->blendCombineFn, &__glSoftBlendSeparate);
            const double d[4] = {12, 40, 7, Is565() ? 255.0 : 100};
            Put(2, 3, 3, Pixel(d));
            const float sc[4] = {20, 30, 25, 180};
            const double sd[4] = {20, 30, 25, 180};
            float out[4];
            double want[4];
            Blended(3, 3, sc, out);
            Blend(f, GL_FUNC_ADD, sd, d, m, k, want);
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], want[i], 1e-4 * m[i]) << f.src << " " << kc << " " << i;
        }
}

TEST_P(SoftBlendTest, TheDedicatedPairsGiveTheGeneralPathsBytes) {
    // The alpha members are unused fillers. Since 0 equals GL_ZERO, passing these entries to
    // Separate or Blend would make them look like separate factors.
    const Factors pairs[] = {{GL_SRC_ALPHA, GL_ZERO, 0, 0},
                             {GL_SRC_ALPHA, GL_ONE, 0, 0},
                             {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, 0, 0},
                             {GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, 0, 0}};
    // The order must match pairs, as both are read with the same index.
    const SoftBlendFn dedicated[] = {&__glSoftBlendSrcAlphaZero, &__glSoftBlendSrcAlphaOne,
                                     &__glSoftBlendSrcAlphaInvSrcAlpha, &__glSoftBlendInvSrcAlphaSrcAlpha};
    const double* m = Maxima();
    for (size_t p = 0; p < std::size(pairs); ++p) {
        blend_equation(GL_FUNC_ADD);
        blend_func(pairs[p].src, pairs[p].dst);
        Revalidate();
        ASSERT_EQ(s()->blendCombineFn, dedicated[p]) << p;
        for (int n = 0; n < 200; ++n) {
            // Colours over the whole range, alpha included.
            const float sc[4] = {float(std::fmod(n * 7.37, m[0])), float(std::fmod(n * 3.11, m[1])),
                                 float(std::fmod(n * 5.5, m[2])), float(std::fmod(n * 1.3, 256.0))};
            // The modulus is the maximum plus one, so the full value is included: red runs from 0
            // to 31 on 5-6-5.
            const double d[4] = {double((n * 13) % int(m[0] + 1)), double((n * 29) % int(m[1] + 1)),
                                 double((n * 3) % int(m[2] + 1)), double((n * 41) % 256)};
            SoftFragment f{1, 2, 0, {sc[0], sc[1], sc[2], sc[3]}};
            Put(2, 1, 2, Pixel(d));
            Put(2, 2, 2, Pixel(d));
            // The previous round left the general function here, so the dedicated one is put back
            // each time. Only this pointer differs between the two stores, so unequal pixels point
            // to the combination itself.
            s()->blendCombineFn = dedicated[p];
            __glSoftStoreFragment(ctx(), Draw(), &f);
            s()->blendCombineFn = &__glSoftBlendGeneral;
            f.x = 2;
            __glSoftStoreFragment(ctx(), Draw(), &f);
            ASSERT_EQ(Get(2, 1, 2), Get(2, 2, 2)) << "pair " << p << " colour " << n;
        }
    }
}

TEST_P(SoftBlendTest, BlendingOffAndOneZeroStoreTheSourceUnread) {
    blend_func(GL_ONE, GL_ZERO);
    Revalidate();
    EXPECT_EQ(s()->blendFragmentFn, &__glSoftBlendFragment);  // never reads the destination
    // A nonzero pixel would show up in the result if the destination leaked in. The second store
    // starts from the same value, so the whole pixels can be compared.
    Put(2, 4, 4, 0x1234);
    const float c[4] = {10, 20, 30, 40};
    SoftFragment f{4, 4, 0, {c[0], c[1], c[2], c[3]}};
    __glSoftStoreFragment(ctx(), Draw(), &f);
    const uint32_t plain = Get(2, 4, 4);
    disable(GL_BLEND);
    Revalidate();
    EXPECT_EQ(s()->blendCombineFn, &__glSoftBlendNothing);
    Put(2, 4, 4, 0x1234);
    __glSoftStoreFragment(ctx(), Draw(), &f);
    EXPECT_EQ(Get(2, 4, 4), plain);
    // The mask leaves out the alpha byte of 8-8-8-8, which the comparison above still covers. The
    // expected colours are 0x529E and 0x0A141E.
    EXPECT_EQ(plain & 0xFFFFFFu, Is565() ? (10u << 11 | 20u << 5 | 30u) : (10u << 16 | 20u << 8 | 30u));
}

TEST_P(SoftBlendTest, LogicOpAsTheEquationCombinesByTheLogicOperation) {
    blend_equation(GL_LOGIC_OP);
    blend_func(GL_SRC_ALPHA, GL_ONE);  // the factors play no part
    logic_op(GL_CLEAR + 6);           // GL_XOR
    ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
    Revalidate();
    // A second XOR in the store would undo the first, since (src ^ dst) ^ dst is src.
    EXPECT_EQ(s()->modeWord & kModeLogicOp, 0u);  // GL_COLOR_LOGIC_OP stays off
    // Alternating bits make the XOR both set and clear bits: 0x1863 ^ 0x5555 is 0x4D36, and
    // 0x03030303 ^ 0x55555555 is 0x56565656.
    const uint32_t dst = Is565() ? 0x5555u : 0x55555555u;
    Put(2, 6, 1, dst);
    SoftFragment f{6, 1, 0, {3, 3, 3, 3}};
    __glSoftStoreFragment(ctx(), Draw(), &f);
    const uint32_t src = Is565() ? (3u << 11 | 3u << 5 | 3u) : (3u << 24 | 3u << 16 | 3u << 8 | 3u);
    EXPECT_EQ(Get(2, 6, 1), src ^ dst);
    // In a span too (the 16-bit span store is the general one while blending).
    Put(2, 7, 1, dst);
    // The span holds a pointer to f.color, so f must stay alive until the store has run.
    s()->span = SoftSpan{7, 1, 1, f.color, nullptr, Draw()};
    Draw()->spanStore(ctx());
    EXPECT_EQ(Get(2, 7, 1), src ^ dst);
}

INSTANTIATE_TEST_SUITE_P(Formats, SoftBlendTest, ::testing::Bool(), FormatName);

}  // namespace
}  // namespace nivra_test
