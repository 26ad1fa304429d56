// The layer's arithmetic and bit helpers, bit sets, single-precision
// wrappers, texel offsets of the surface layouts and the installation of the
// math and copy routines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "layer/core/layer_context.h"
#include "layer/math/math_bits.h"
#include "layer/math/math_routines.h"
#include "layer/math/math_surface.h"
#include "layer/core/mem_alloc.h"
#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "tools/layer_host/fake_host.h"

namespace {

TEST(MathBitsTest, HelperTable) {
    struct Case {
        ULONG v;
        ULONG ceil_log2, highest, length, lowest_set, lowest_clear, pow2;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 32, 0, 1},
        {1, 0, 0, 1, 0, 1, 1},
        {2, 1, 1, 2, 1, 0, 1},
        {3, 2, 1, 2, 0, 2, 0},
        {4, 2, 2, 3, 2, 0, 1},
        {5, 3, 2, 3, 0, 1, 0},
        {2048, 11, 11, 12, 11, 0, 1},
        {2049, 12, 11, 12, 0, 1, 0},
        {0x7FFFFFFF, 31, 30, 31, 0, 31, 0},
        {0x80000000, 31, 31, 32, 31, 0, 1},
        {0x80000001, 32, 31, 32, 0, 1, 0},
        {0xFFFFFFFF, 32, 31, 32, 0, 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(CeilLog2(c.v), c.ceil_log2);
        EXPECT_EQ(HighestSetBit(c.v), c.highest);
        EXPECT_EQ(BitLength(c.v), c.length);
        EXPECT_EQ(LowestSetBit(c.v), c.lowest_set);
        EXPECT_EQ(LowestClearBit(c.v), c.lowest_clear);
        EXPECT_EQ(IsPowerOfTwo(c.v), c.pow2);
    }
    EXPECT_EQ(SetBit(0, 33), 2u);  // bit numbers wrap at 32
    EXPECT_EQ(ClearBit(0xFFFFFFFF, 63), 0x7FFFFFFFu);
    EXPECT_EQ(SetBit(0x10, 4), 0x10u);
}

class BitSets : public ::testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
    void TearDown() override {
        if (words_) HostFree(words_);
        EXPECT_EQ(plat::TrackedLiveCount(), 0u);
    }
    ULONG* words_ = nullptr;
    ULONG bits_ = 0;
};

TEST_F(BitSets, GrowsInStepsOf64WordsUntilTheBitFits) {
    struct Step {
        ULONG bit;
        ULONG size_after;
    };
    const Step steps[] = {
        {0, 2048},        // the first step
        {2047, 2048},     // fits
        {2048, 4096},     // one step more
        {5000, 6144},     // needs 157 words: three steps at once
        {100000, 100352}, // far past the end: many steps, one growth
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.bit);
        ASSERT_EQ(BitSetSet(&words_, &bits_, s.bit), kLayerOk);
        EXPECT_EQ(bits_, s.size_after);
        EXPECT_EQ(plat::TrackedSize(words_), s.size_after / 8);
        EXPECT_EQ(BitSetTest(words_, bits_, s.bit), 1u);
    }
    // Earlier bits survive every growth; nothing else is set.
    ULONG set = 0;
    for (ULONG b = 0; b < bits_; ++b) set += BitSetTest(words_, bits_, b);
    EXPECT_EQ(set, 5u);
    EXPECT_EQ(BitSetTest(words_, bits_, 0), 1u);
    EXPECT_EQ(BitSetTest(words_, bits_, 2048), 1u);
}

TEST_F(BitSets, TestClearAndZero) {
    ASSERT_EQ(BitSetSet(&words_, &bits_, 70), kLayerOk);
    EXPECT_EQ(BitSetTest(words_, bits_, 69), 0u);
    EXPECT_EQ(BitSetTest(words_, bits_, bits_), 0u);       // beyond the size
    EXPECT_EQ(BitSetTest(nullptr, bits_, 70), 0u);
    EXPECT_EQ(BitSetClear(words_, bits_, bits_), kLayerFailed);
    EXPECT_EQ(BitSetClear(nullptr, 0, 0), kLayerFailed);
    EXPECT_EQ(BitSetClear(words_, bits_, 70), kLayerOk);
    EXPECT_EQ(BitSetTest(words_, bits_, 70), 0u);
    BitSetSet(&words_, &bits_, 3);
    BitSetSet(&words_, &bits_, 2047);
    EXPECT_EQ(BitSetZero(words_, bits_), kLayerOk);
    EXPECT_EQ(BitSetTest(words_, bits_, 3), 0u);
    EXPECT_EQ(BitSetTest(words_, bits_, 2047), 0u);
    EXPECT_EQ(BitSetZero(nullptr, 64), kLayerBadArgument);
    EXPECT_EQ(BitSetSet(nullptr, &bits_, 1), kLayerMissingPointer);
}

TEST_F(BitSets, AFailedGrowthLeavesTheSetAsItWas) {
    ASSERT_EQ(BitSetSet(&words_, &bits_, 10), kLayerOk);
    ULONG* before = words_;
    plat::FaultArm("alloc", 1);
    EXPECT_EQ(BitSetSet(&words_, &bits_, 3000), kLayerOutOfMemory);
    EXPECT_EQ(words_, before);
    EXPECT_EQ(bits_, 2048u);
    EXPECT_EQ(BitSetTest(words_, bits_, 10), 1u);
    // A bit whose set would no longer have a 32-bit size is refused.
    EXPECT_EQ(BitSetSet(&words_, &bits_, 0xFFFFFFFF), kLayerOutOfMemory);
    EXPECT_EQ(bits_, 2048u);
}

TEST(MathFloatTest, MinMaxAbsAndWrappers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(MinFloat(1.0f, 2.0f), 1.0f);
    EXPECT_EQ(MinFloat(3.0f, 2.0f), 2.0f);
    EXPECT_EQ(MaxFloat(1.0f, 2.0f), 2.0f);
    EXPECT_EQ(MaxFloat(3.0f, 2.0f), 3.0f);
    EXPECT_TRUE(std::isnan(MinFloat(nan, 1.0f)));  // a NaN comparison picks a
    EXPECT_EQ(MinFloat(1.0f, nan), 1.0f);
    EXPECT_TRUE(std::isnan(MaxFloat(1.0f, nan)));
    EXPECT_EQ(MaxFloat(nan, 1.0f), 1.0f);
    EXPECT_EQ(AbsInt(-5), 5);
    EXPECT_EQ(AbsInt(7), 7);
    EXPECT_EQ(AbsInt(std::numeric_limits<LONG>::min()), std::numeric_limits<LONG>::min());
    const float in[3] = {-1.5f, 0.0f, 2.0f};
    float out[3] = {};
    AbsFloatVec(out, in, 3);
    EXPECT_EQ(out[0], 1.5f);
    EXPECT_EQ(out[2], 2.0f);
    EXPECT_FLOAT_EQ(CosF(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(SinF(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(SqrtF(16.0f), 4.0f);
    EXPECT_FLOAT_EQ(LogF(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(PowF(2.0f, 10.0f), 1024.0f);
    EXPECT_FLOAT_EQ(ExpF(0.0f), 1.0f);
}

TEST(MathSurfaceTest, TexelOffsetsByLayout) {
    struct Case {
        const char* name;
        ULONG format, pitch, x, y, plane_rows, layout, flags;
        uint64_t offset;
    };
    const Case cases[] = {
        {"linear 32 bpp", 0x2030, 256, 3, 2, 0, 0, 0, 2 * 256 + 12},
        {"linear 16 bpp", 0x1018, 128, 5, 1, 0, 0, 0, 128 + 10},
        {"linear 8 bpp", 0x802, 64, 7, 0, 0, 0, 0, 7},
        {"2-row tiles, row 0", 0x2030, 256, 3, 0, 0, 0x1000, 0, 24},
        {"2-row tiles, row 1", 0x2030, 256, 3, 1, 0, 0x1000, 0, 28},
        {"2-row tiles, row 3", 0x2030, 256, 0, 3, 0, 0x1000, 0, 512 + 4},
        {"2-row tiles, byte within a column", 0x802, 64, 6, 1, 0, 0x1000, 0, 8 + 4 + 2},
        {"4-row tiles", 0x2030, 256, 1, 6, 0, 0x2000, 0, 1024 + 16 + 8},
        {"planar plane 1", 0x802, 64, 2, 1, 100, 0, kSurfOffsetPlanar, 6400 + 64 + 2},
        {"far row does not wrap", 0x2030, 0x10000, 0, 0x10000, 0, 0, 0, 0x100000000ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SurfPitchForLayout(nullptr, nullptr, c.format, c.pitch, 0, c.x, c.y, c.plane_rows, c.layout, c.flags),
                  c.offset);
    }
}

// ---- math and copy routines ----

int g_calls[4];
void Transpose(float*, const float*) { ++g_calls[0]; }
float PowTwo(float a, float b) { return a * b; }
void FillSome(MathRoutineTable* t, ULONG features) {
    t->Mat4TransposeF[0] = Transpose;
    t->MathPow = PowTwo;
    g_calls[1] = static_cast<int>(features) + 1;
}

class MathRoutinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        LayerResetMathRoutines();
        LayerProvideMathRoutines(nullptr);
        std::memset(g_calls, 0, sizeof g_calls);
    }
    void TearDown() override {
        LayerProvideMathRoutines(nullptr);
        LayerResetMathRoutines();
        HostInstallServices(nullptr);
    }
};

TEST_F(MathRoutinesTest, TheLayersOwnWordCopiesWithoutAProvider) {
    SharedCell cell{1, 0};
    LayerInstallMathRoutines(&cell);
    const float src[4] = {1, 2, 3, 4};
    float dst[4] = {};
    EXPECT_EQ(CopyFloatsFast(dst, src, 4), 1u);
    EXPECT_EQ(std::memcmp(dst, src, sizeof src), 0);
    EXPECT_EQ(CopyFloatsFast(dst, src, 4), 0u);
    ULONG a[2] = {1, 2}, b[2] = {1, 3};
    EXPECT_EQ(CopyBytesFast(a, b, 2), 1u);
    EXPECT_EQ(a[1], 3u);
    EXPECT_EQ(b[1], 2u);
    MathTrampoline05(nullptr, nullptr, nullptr);  // nothing installed: nothing happens
    EXPECT_EQ(LayerMathTable().Mat4MulD_FD[0], nullptr);
}

TEST_F(MathRoutinesTest, FilledOnceAndReachedThroughTheTrampolines) {
    LayerProvideMathRoutines(FillSome);
    SharedCell cell{1, 0};
    LayerInstallMathRoutines(&cell);
    EXPECT_EQ(g_calls[1], static_cast<int>(cell.cpu_features) + 1);
    MathTrampoline02(nullptr, nullptr);
    EXPECT_EQ(g_calls[0], 1);
    float r = 0;
    MathTrampoline11(&r, 3.0f, 4.0f);
    EXPECT_EQ(r, 12.0f);
    g_calls[1] = 0;
    LayerInstallMathRoutines(&cell);  // a later context leaves the table as it is
    EXPECT_EQ(g_calls[1], 0);
    EXPECT_NE(LayerMathTable().CopyWordsIfChanged, nullptr);  // the layer's own copy fills the gap
}

TEST_F(MathRoutinesTest, ProcessorFeaturesOnlyForTheOpenGLBuild) {
    SharedCell cell{1, 0};
    LayerInstallMathRoutines(&cell);  // the Direct3D host
    EXPECT_EQ(cell.cpu_features, 0u);
    HostInstallServices(&kHostServicesGl);
    LayerInstallMathRoutines(&cell);
#if defined(__i386__)
    const ULONG features = LayerDetectCpuFeatures();
    EXPECT_EQ(cell.cpu_features, features);
    if (features & kCpuSse2) {
        EXPECT_EQ(features & kCpu3DNow, 0u);  // only looked for without SSE2
    }
#else
    EXPECT_EQ(cell.cpu_features, 0u);  // one set on the 64-bit build
#endif
}

}  // namespace
