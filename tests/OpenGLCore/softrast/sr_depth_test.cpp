// Depth records and tests: both 32-entry tables by index on 16-, 24- and
// 32-bit buffers against the comparison worked out here, the stencil byte
// kept by every write, the value conversion at its ends, the choice by GL
// state, the refused sizes, and the per-fragment chain's use of the test.
#include "tests/OpenGLCore/softrast/sr_store_fixture.h"

namespace nivra_test {
namespace {

class SoftDepthTest : public SoftStoreTest, public ::testing::WithParamInterface<uint32_t> {
public:
    SoftDepthTest() : SoftStoreTest(StoreOptions(false, GetParam(), GetParam() > 16 ? 8 : 0)) {}
    bool Wide() const { return GetParam() > 16; }
};

// What the table entry of `index` does to a stored value: pass, and the
// value stored after it (in stored units).
struct Outcome {
    bool pass;
    uint32_t stored;
};
Outcome Expected(uint32_t index, uint32_t value, uint32_t stored) {
    const uint32_t func = index & 7;
    const bool writes = (index & 8) == 0;
    bool pass = false;
    switch (func) {
    case 0: pass = false; break;
    case 1: pass = value < stored; break;
    case 2: pass = value == stored; break;
    case 3: pass = value <= stored; break;
    case 4: pass = value > stored; break;
    case 5: pass = value != stored; break;
    case 6: pass = value >= stored; break;
    case 7: pass = true; break;
    }
    return {pass, pass && writes ? value : stored};
}

TEST_P(SoftDepthTest, BothTableFormsByIndexKeepTheStencilByte) {
    SoftDepthBuffer* z = Depth();
    ASSERT_TRUE(__glSoftDepthServed(z));
    const uint32_t shift = Wide() ? 8 : 15;
    const uint32_t top = Wide() ? 0xFFFFFFu : 0xFFFFu;
    // (stored, fragment value in stored units): below, equal, above, the ends.
    const uint32_t pairs[][2] = {{100, 99}, {100, 100}, {100, 101}, {0, 0}, {top, top}, {top, 0}, {1, top}};
    const uint32_t first = Wide() ? 16 : 0;
    for (uint32_t index = first; index < first + 16; ++index) {
        for (const auto& p : pairs) {
            for (int form = 0; form < 2; ++form) {
                SCOPED_TRACE(testing::Message() << "index " << index << " stored " << p[0] << " value " << p[1]
                                                << (form ? " pointer form" : " address form"));
                const uint32_t stencil = Wide() ? 0x5A000000u : 0;
                Put(6, 3, 2, p[0] | stencil);
                uint8_t pass;
                if (form == 0) {
                    // A fragment depth whose stored value is p[1] (the low
                    // bits below the shift are dropped).
                    const uint32_t depth = (p[1] << shift) | ((1u << shift) - 1);
                    pass = __glDepthTestAtTable[index](z, 3, 2, p[1] == 0 && Wide() ? 0 : depth);
                } else {
                    pass = __glDepthTestPtrTable[index](ctx(), p[1], At(6, 3, 2));
                }
                const Outcome o = Expected(index, p[1], p[0]);
                EXPECT_EQ(pass != 0, o.pass);
                EXPECT_EQ(Get(6, 3, 2), o.stored | stencil);
                EXPECT_EQ(Get(6, 4, 2), 0xA5A5A5A5u & (Wide() ? ~0u : 0xFFFFu));  // the neighbour untouched
            }
        }
    }
}

TEST_P(SoftDepthTest, ValueConversionAtZeroOneAndTheEnds) {
    SoftDepthBuffer* z = Depth();
    if (Wide()) {
        EXPECT_EQ(z->depthMaxValue, 0xFFFFFF00u);
        EXPECT_EQ(z->depthMax, 4294967040.0f);
        EXPECT_EQ(__glSoftDepthValue(z, 0), 0u);
        EXPECT_EQ(__glSoftDepthValue(z, 1), 0u);
        EXPECT_EQ(__glSoftDepthValue(z, 256), 1u);
        EXPECT_EQ(__glSoftDepthValue(z, 0xFFFFFF00u), 0xFFFFFFu);
    } else {
        EXPECT_EQ(z->depthMaxValue, 0x7FFFFFFFu);
        EXPECT_EQ(z->depthMax, 2147483648.0f);
        EXPECT_EQ(__glSoftDepthValue(z, 0), 0u);
        EXPECT_EQ(__glSoftDepthValue(z, 1), 0u);
        EXPECT_EQ(__glSoftDepthValue(z, 1u << 15), 1u);
        EXPECT_EQ(__glSoftDepthValue(z, 0x7FFFFFFFu), 0xFFFFu);
    }
    // The unconditional store and the fetch round-trip the largest depth,
    // keeping the stencil byte.
    Put(6, 0, 0, Wide() ? 0xC3000000u : 0u);
    EXPECT_TRUE(z->store(z, 0, 0, z->depthMaxValue));
    EXPECT_EQ(Get(6, 0, 0), Wide() ? 0xC3FFFFFFu : 0xFFFFu);
    EXPECT_EQ(z->fetch(z, 0, 0), Wide() ? 0xFFFFFFu : 0xFFFFu);
    // Depth 0 against anything: LEQUAL passes, GREATER fails.
    Put(6, 1, 0, Wide() ? 0x11000000u : 0u);
    const uint32_t wide = Wide() ? 16 : 0;
    EXPECT_TRUE(__glDepthTestAtTable[wide + 3](z, 1, 0, 0));
    EXPECT_FALSE(__glDepthTestAtTable[wide + 4](z, 1, 0, 0));
}

TEST_P(SoftDepthTest, GlStateChoosesTheEntriesOfBothForms) {
    enable(GL_DEPTH_TEST);
    const GLenum funcs[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    for (bool writes : {true, false})
        for (GLenum f : funcs) {
            depth_func(f);
            depth_mask(writes);
            Revalidate();
            const uint32_t index = (f - GL_NEVER) + (writes ? 0 : 8) + (Wide() ? 16 : 0);
            EXPECT_NE(s()->modeWord & kModeDepth, 0u);
            EXPECT_EQ(Depth()->test, __glDepthTestAtTable[index]) << index;
            EXPECT_EQ(s()->depthTestPtrFn, __glDepthTestPtrTable[index]) << index;
            EXPECT_EQ(Depth()->func, f);
        }
}

TEST_P(SoftDepthTest, PointFragmentsStoreOnlyWhenTheTestPasses) {
    enable(GL_DEPTH_TEST);
    depth_func(GL_LESS);
    Revalidate();
    ASSERT_EQ(s()->fragmentFn, &__glSoftFragClipDepth);
    Fill(2, 0);
    const uint32_t shift = Wide() ? 8 : 15;
    Put(6, 5, 5, 500);
    SoftFragment f{5, 5, 600u << shift, {255, 0, 0, 255}};
    s()->fragmentFn(ctx(), Draw(), &f);  // 600 < 500 fails
    EXPECT_EQ(Get(2, 5, 5), 0u);
    EXPECT_EQ(Get(6, 5, 5), 500u);
    f.depth = 400u << shift;
    s()->fragmentFn(ctx(), Draw(), &f);
    EXPECT_EQ(Get(2, 5, 5) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(Get(6, 5, 5), 400u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SoftDepthTest, ::testing::Values(16u, 24u, 32u),
                         [](const ::testing::TestParamInfo<uint32_t>& i) { return "depth" + std::to_string(i.param); });

// Depth sizes without a format: no operations, and the depth test stays off.
TEST(SoftDepthRecord, OtherSizesAreRefused) {
    for (uint32_t bits : {8u, 15u, 20u, 33u}) {
        SoftDepthBuffer z{};
        z.loc.bytesPerPixel = bits > 16 ? 4 : 2;
        GlDrawableConfig c{};
        c.depth_bits = bits;
        EXPECT_EQ(__glSoftInitDepthBuffer(&z, &c), 0) << bits;
        EXPECT_FALSE(__glSoftDepthServed(&z)) << bits;
    }
    // A 24-bit format over a 2-byte buffer would address past its pixels.
    SoftDepthBuffer z{};
    z.loc.bytesPerPixel = 2;
    GlDrawableConfig c{};
    c.depth_bits = 24;
    EXPECT_EQ(__glSoftInitDepthBuffer(&z, &c), 0);
}

class SoftDepthRefusedTest : public SoftStoreTest {
public:
    SoftDepthRefusedTest() : SoftStoreTest(StoreOptions(false, 8, 0)) {}
};

TEST_F(SoftDepthRefusedTest, AnUnservedDepthBufferLeavesTheDepthTestOff) {
    enable(GL_DEPTH_TEST);
    Revalidate();
    EXPECT_EQ(s()->modeWord & kModeDepth, 0u);
    EXPECT_EQ(s()->lockMask & kLockDepth, 0u);
}

}  // namespace
}  // namespace nivra_test
