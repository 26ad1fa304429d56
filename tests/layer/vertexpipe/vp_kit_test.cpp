// The pipeline's matrix and four-lane routines and the viewport block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/core/options.h"
#include "layer/vertexpipe/vp_kit.h"
#include "layer/vertexpipe/vp_pipeline.h"

namespace {

// Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix stored row by row, which are the
// multiples of 5 below 16.
void Identity(float* m) {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

TEST(VpMatrix, InverseOfSingularIsIdentityAndOfScalingIsItsReciprocal) {
    // Row 1 is all zeros, so the determinant is exactly 0 whatever the rounding. The inverse must
    // then write the identity into d, which holds nothing defined before the call.
    float singular[16] = {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 9, 1, 2, 3};
    float d[16];
    VpMat4Inverse(d, singular);
    float id[16];
    Identity(id);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(d[i], id[i]) << i;

    float diag[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 0, 0, 0, 1};
    VpMat4Inverse(d, diag);
    const float want[16] = {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(d[i], want[i]) << i;

    // A general matrix times its inverse is the identity.
    const float m[16] = {2, 1, 0, 0, 1, 3, 1, 0, 0, 1, 4, 1, 5, -2, 3, 1};
    float inv[16], prod[16];
    VpMat4Inverse(inv, m);
    VpMat4Mul(prod, m, inv);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(prod[i], id[i], 1e-5f) << i;

    // A NaN determinant does not compare equal to zero, so this input must not end in the
    // identity. The NaN sits in element 0 alone, and finding it in d[5] shows that it spread
    // through the determinant.
    float nanm[16];
    Identity(nanm);
    nanm[0] = NAN;
    VpMat4Inverse(d, nanm);
    EXPECT_TRUE(std::isnan(d[5]));
}

TEST(VpMatrix, ProductIntoTheSecondOperandAndChains) {
    const float a[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The product goes to a separate array first and then over its own second operand. Each row of
    // the result needs all rows of b, so a routine that stored a row before it had finished
    // reading b would differ from want.
    float b[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 1, 1, 1};
    float want[16];
    VpMat4Mul(want, a, b);
    VpMat4Mul(b, a, b);  // D is B
    for (int i = 0; i < 16; ++i) EXPECT_EQ(b[i], want[i]);
    float id[16], c4[16], c3[16];
    Identity(id);
    VpMat4MulChain4(c4, a, id, id, id);
    VpMat4MulChain3(c3, a, id, id);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(c4[i], a[i]);
        EXPECT_EQ(c3[i], a[i]);
    }
    // The factor is passed by address. Element 15 is the last one, 16 x 2 = 32, so the scaling
    // includes the bottom row and the w column.
    const float s = 2.0f;
    VpMat4Scale(c4, &s, a);
    EXPECT_EQ(c4[15], 32.0f);
}

TEST(VpLane4, TransformsByOneMatrixAndPerLane) {
    float m[16];
    Identity(m);
    m[12] = 10, m[13] = 20, m[14] = 30;
    m[1] = 7;  // row 0, column 1
    // Point k is (x[k], y[k], z[k]): three unit axes and the origin. Lane 0 gives x = 1 + 10 = 11
    // and y = 1 x 7 + 20 = 27; lane 3, the origin, shows only the translation row.
    alignas(16) float x[4] = {1, 0, 0, 0}, y[4] = {0, 1, 0, 0}, z[4] = {0, 0, 1, 0};
    alignas(16) float ox[4], oy[4], oz[4], ow[4];
    Lane4TransformPoint3(x, y, z, m, ox, oy, oz);
    EXPECT_EQ(ox[0], 11.0f);
    EXPECT_EQ(oy[0], 27.0f);
    EXPECT_EQ(oz[3], 30.0f);  // row 3 alone
    Lane4TransformNormal(x, y, z, m, ox, oy, oz);
    EXPECT_EQ(ox[0], 1.0f);  // translation ignored
    EXPECT_EQ(ox[1], 7.0f);  // transposed upper 3x3
    // Four matrices lie 16 floats apart, and matrix k translates x by k + 1. Lane 3 has x = 0 and
    // must give 4, so a lane served by another lane's matrix would show.
    float four[64];
    for (int k = 0; k < 4; ++k) {
        Identity(four + 16 * k);
        four[16 * k + 12] = static_cast<float>(k + 1);
    }
    Lane4TransformPoint4PerLane(x, y, z, four, ox, oy, oz, ow);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(ox[k], x[k] + static_cast<float>(k + 1));
    EXPECT_EQ(ow[2], 1.0f);
}

TEST(VpLane4, OutcodesFromSignBitsAndTheGuardBand) {
    // Each lane crosses one plane of the volume 0 to w: x below 0 (bit 0), x above w (bit 1), z
    // below 0 (bit 4) and z above w (bit 5).
    alignas(16) float x[4] = {-0.0f, 2.0f, 0.5f, 0.5f}, y[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    alignas(16) float z[4] = {0.5f, 0.5f, -1.0f, 2.0f}, w[4] = {1, 1, 1, 1};
    ULONG codes[4];
    Lane4ClipCodes(codes, x, y, z, w);
    EXPECT_EQ(codes[0], 0x1u);  // -0.0 counts as negative
    EXPECT_EQ(codes[1], 0x2u);
    EXPECT_EQ(codes[2], 0x10u);
    EXPECT_EQ(codes[3], 0x20u);
    // Guard band twice the viewport: x = 1.4 is outside the viewport, inside the band.
    const float p = 0.5f, q = 0.25f;
    // Scale 0.5 and offset 0.25 map the band from -0.5 to 1.5 onto 0 to 1. x = 1.4 becomes 0.95
    // and stays inside, x = 5 becomes 2.75 and gains bit 0x2000. The array g is input and output:
    // it arrives with the viewport codes and keeps them.
    alignas(16) float gx[4] = {1.4f, 5.0f, 0.5f, 0.5f};
    ULONG g[4] = {0x2, 0x2, 0x10, 0};
    Lane4GuardBandCodes(g, gx, y, w, &p, &q, &p, &q);
    EXPECT_EQ(g[0], 0x2u);
    EXPECT_EQ(g[1], 0x2u | 0x2000u);
    EXPECT_EQ(g[2], 0x10u);  // only lanes with bits 0-3 get band bits
}

TEST(VpLane4, NormaliseInPlaceLerpReflectSphereMap) {
    alignas(16) float x[4] = {3, 0, 1, 2}, y[4] = {0, 5, 1, 0}, z[4] = {4, 0, 1, 0};
    alignas(16) float ox[4], oy[4], oz[4];
    Lane4Normalize3(ox, oy, oz, x, y, z);
    // Here the outputs are the inputs, so the length of each lane has to be computed before a
    // component is overwritten. Lane 0 is (3, 0, 4) with length 5, hence 0.6.
    Lane4Normalize3(x, y, z, x, y, z);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(ox[k], x[k]);
        EXPECT_EQ(oz[k], z[k]);
    }
    EXPECT_FLOAT_EQ(x[0], 0.6f);
    alignas(16) float ax[4] = {0, 0, 0, 0}, ay[4] = {}, az[4] = {}, bx[4] = {4, 4, 4, 4};
    const float t = 0.25f;
    Lane4Lerp3(ax, ay, az, &t, bx, bx, bx);
    EXPECT_EQ(ax[0], 1.0f);
    alignas(16) float ex[4] = {0, 0, 0, 0}, ey[4] = {0, 0, 0, 0}, ez[4] = {-1, -1, -1, -1};
    alignas(16) float nx[4] = {0, 0, 0, 0}, nz[4] = {1, 1, 1, 1};
    // The vector is reflected as e - 2(n.e)n: e = (0, 0, -1) and n = (0, 0, 1) give n.e = -1 and
    // so z = -1 + 2 = 1.
    Lane4Reflect(ox, oy, oz, ex, ey, ez, nx, nx, nz);
    EXPECT_EQ(oz[0], 1.0f);
    Lane4SphereMap(ox, oy, oz, ex, ey, ez, nx, nx, nz);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(oz[k], 1.0f);
}

// The block, the options and the layer context are members of the fixture and hw only holds their
// addresses, so TearDown clears the block pointer before it deletes hw.
struct ViewportFixture : ::testing::Test {
    LayerContext ctx{};
    DriverOptions options{};
    Hw3DContext* hw = new Hw3DContext{};
    VpViewportBlock block{};
    void SetUp() override {
        hw->layer = &ctx;
        ctx.options = &options;
        hw->draw.viewport_block = &block;
        hw->viewport = {0, 0, 640, 480, 0.0f, 1.0f};
    }
    void TearDown() override {
        hw->draw.viewport_block = nullptr;
        delete hw;
    }
};

TEST_F(ViewportFixture, FixedBandOf640By480) {
    hw->generation = 4;
    EXPECT_EQ(VpInitGuardBand(hw), 1u);
    EXPECT_EQ(VpUpdateViewportTransform(hw), 1u);
    // The band's width is 2046 + 2047 = 4093 pixels, the divisor of guardScaleX, while guardMinX
    // measures the left edge in viewport widths. The negative scaleY with offset 480 turns y over:
    // y = 0 lands on row 480 and y = 1 on row 0.
    EXPECT_EQ(block.guardLeft, -2047.0f);
    EXPECT_EQ(block.guardBottom, 2046.0f);
    EXPECT_FLOAT_EQ(block.guardScaleX, 640.0f / 4093.0f);
    EXPECT_FLOAT_EQ(block.guardMinX, -2047.0f / 640.0f);
    EXPECT_EQ(block.scaleY, -480.0f);
    EXPECT_EQ(block.offsetY, 480.0f);
    EXPECT_EQ(block.valid, 1);
}

// Screen z = MinZ + z (MaxZ - MinZ).
TEST_F(ViewportFixture, ADepthRangeNotStartingAtZero) {
    hw->generation = 4;
    // With MinZ = 0 the scale would equal MaxZ and a forgotten subtraction would pass. Here the
    // scale is 0.75 - 0.25 = 0.5, and z = 1 ends at 0.25 + 0.5 = 0.75.
    hw->viewport = {0, 0, 640, 480, 0.25f, 0.75f};
    EXPECT_EQ(VpUpdateViewportTransform(hw), 1u);
    EXPECT_EQ(block.scaleZ, 0.5f);
    EXPECT_EQ(block.offsetZ, 0.25f);
}

TEST_F(ViewportFixture, OptionBandAndItsFallback) {
    hw->generation = 3;
    VpInitGuardBand(hw);
    EXPECT_EQ(block.guardLeft, -32677.0f);
    EXPECT_EQ(block.guardRight, 32676.0f);
    // The option is unsigned but carries a signed edge: the bit pattern of -1000 must come back as
    // -1000. The R option also sets the bottom edge.
    options.TalvexGuardBandL = static_cast<ULONG>(-1000);
    options.TalvexGuardBandR = 1500;
    VpInitGuardBand(hw);
    EXPECT_EQ(block.guardLeft, -1000.0f);
    EXPECT_EQ(block.guardBottom, 1500.0f);
}

TEST_F(ViewportFixture, NoBlockChangesNothingAndZeroSizeStaysFinite) {
    hw->draw.viewport_block = nullptr;
    EXPECT_EQ(VpInitGuardBand(hw), 0u);
    EXPECT_EQ(VpUpdateViewportTransform(hw), 0u);
    hw->draw.viewport_block = &block;
    hw->generation = 4;
    VpInitGuardBand(hw);
    hw->viewport = {0, 0, 0, 0, 0.0f, 1.0f};
    VpUpdateViewportTransform(hw);
    EXPECT_TRUE(std::isfinite(block.guardScaleX));
    EXPECT_TRUE(std::isfinite(block.guardOffsetY));
}

}  // namespace

// ---- the process-wide math routines ----

#include "layer/vertexpipe/vp_math_table.h"

namespace {

TEST(VpMathTable, EveryEntryFilledAndTheListedResults) {
    MathRoutineTable t{};
    VpFillMathRoutines(&t, 0);
    // This reads the table as a plain array of pointers, which holds only while MathRoutineTable
    // consists of kMathRoutines pointers and nothing else. The table starts out zeroed, so an
    // entry the fill skipped shows as null.
    const void* const* entries = reinterpret_cast<const void* const*>(&t);
    for (ULONG i = 0; i < kMathRoutines; ++i) EXPECT_NE(entries[i], nullptr) << i;

    double singular[16] = {};
    double id[16], inv[16];
    for (int i = 0; i < 16; ++i) id[i] = (i % 5 == 0) ? 1.0 : 0.0;
    t.Mat4InverseD_D[1](inv, singular);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(inv[i], id[i]);
    const float diag[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 0, 0, 0, 1};
    float finv[16];
    t.Mat4InverseF_F[0](finv, diag);
    EXPECT_EQ(finv[0], 0.5f);
    EXPECT_EQ(finv[10], 0.125f);

    const float a[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    float fid[16], prod[16], tr[16];
    for (int i = 0; i < 16; ++i) fid[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    t.Mat4MulTF_FF[0](prod, a, fid);
    t.Mat4TransposeF[1](tr, a);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(prod[i], tr[i]);
    double dprod[16];
    t.Mat4MulD_FD[0](dprod, a, id);
    EXPECT_EQ(dprod[7], 8.0);

    float m[16];
    std::memcpy(m, fid, sizeof m);
    m[12] = 10, m[13] = 20, m[14] = 30;
    const float v[3] = {1, 2, 3};
    float out[3];
    t.Vec3TransformPoint(out, v, m);
    EXPECT_EQ(out[0], 11.0f);
    EXPECT_EQ(out[2], 33.0f);
    t.Vec3TransformNormal(out, v, m);
    EXPECT_EQ(out[1], 2.0f);
    float zero[3] = {0, 0, 0}, n[3] = {3, 0, 4};
    t.Vec3Normalize(zero);
    t.Vec3Normalize(n);
    EXPECT_EQ(zero[0], 0.0f);
    EXPECT_FLOAT_EQ(n[2], 0.8f);
#if !defined(__i386__)
    EXPECT_FLOAT_EQ(t.MathPow(2.0f, 10.0f), 1024.0f);
#endif
}

TEST(VpMathTable, WordCopiesCompareBitPatterns) {
    MathRoutineTable t{};
    VpFillMathRoutines(&t, 0);
    // The comparison is on words. The two NaNs have the same bits and count as unchanged, though
    // as floats they would differ; +0 and -0 are equal as floats but differ in the sign bit, so
    // the copy takes place.
    float d[3] = {0.0f, 1.0f, NAN};
    const float s[3] = {-0.0f, 1.0f, NAN};
    ULONG* dw = reinterpret_cast<ULONG*>(d);
    const ULONG* sw = reinterpret_cast<const ULONG*>(s);
    EXPECT_EQ(t.CopyWordsIfChanged(dw + 1, sw + 1, 2), 0u);  // a NaN equals itself
    EXPECT_EQ(t.CopyWordsIfChanged(dw, sw, 3), 1u);           // +0 and -0 differ
    EXPECT_TRUE(std::signbit(d[0]));
    EXPECT_EQ(t.CopyWordsIfChanged(dw, sw, 0), 0u);
    ULONG x[2] = {1, 2}, y[2] = {1, 5};
    EXPECT_EQ(t.SwapWordsIfChanged(x, y, 2), 1u);
    EXPECT_EQ(x[1], 5u);
    EXPECT_EQ(y[1], 2u);
    ULONG w[4] = {};
    // Both copies return the first word after the destination. CopyVec4s counts in groups of four
    // words, so a count of 1 advances by 4.
    EXPECT_EQ(t.CopyWords(w, x, 2), w + 2);
    EXPECT_EQ(t.CopyVec4s(w, w, 1), w + 4);
}

#if defined(__i386__)
TEST(VpMathTable, ThirtyTwoBitPowerByProcessorIdentification) {
    MathRoutineTable t{};
    VpFillMathRoutines(&t, 0);
    EXPECT_EQ(t.MathPow(2.0f, 3.0f), 0.0f);  // no identification
    VpFillMathRoutines(&t, kCpuId);
    EXPECT_EQ(t.MathPow(2.0f, 3.0f), 8.0f);
    // A negative base gives NaN even for a whole exponent, where the mathematical result would be
    // 4.
    EXPECT_TRUE(std::isnan(t.MathPow(-2.0f, 2.0f)));
    EXPECT_FLOAT_EQ(t.MathExp(1.0f), 2.7182817f);
}
#endif

}  // namespace

#if defined(__i386__)
#include "layer/vertexpipe/vp_packed.h"

namespace {

TEST(VpPacked, InverseTakesTheApproximateReciprocalWithoutAZeroTest) {
    const float diag[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 0, 0, 0, 1};
    float d[16];
    VpMat4InversePacked(d, diag);
    EXPECT_NEAR(d[0], 0.5f, 0.5f / 2048);
    EXPECT_NEAR(d[10], 0.125f, 0.125f / 2048);
    // The determinant is 0 and its reciprocal is not finite, which carries into the result.
    // VpMat4Inverse returns the identity for such a matrix, so the two are not interchangeable on
    // singular input.
    const float singular[16] = {};
    VpMat4InversePacked(d, singular);
    EXPECT_FALSE(std::isfinite(d[0]) && std::isfinite(d[5]));
}

}  // namespace
#endif
