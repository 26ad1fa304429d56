// The value conversions of the generation-4 register fields.
#include <gtest/gtest.h>

#include "layer/hw3d/g4_convert.h"

namespace {

TEST(G4Convert, FloatToFixed) {
    struct Case {
        float value;
        ULONG n;
        LONG want;
    };
    const Case cases[] = {
        {0.0f, 10, 0},        {-0.0f, 10, 0},      {1.0f, 10, 1024},       {0.5f, 10, 512},
        {-1.0f, 10, -1024},   {1.0f, 5, 32},       {-0.25f, 5, -8},        {1.0e-10f, 5, 0},
        {128.0f / 255.0f, 10, 514},                {3.0e9f, 10, 0x7FFFFFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(StateFloatToFixedG4(FloatBits(c.value), c.n), c.want) << c.value << " " << c.n;
}

TEST(G4Convert, MantissaToFixedAndShortForms) {
    EXPECT_EQ(StateFloatMantissaToFixed(FloatBits(1.0f), 15), 0x3F800000u >> 8);
    EXPECT_EQ(StateFloatMantissaToFixed(FloatBits(-1.0f), 7), 0x3F800000u >> 16);  // sign dropped
    EXPECT_EQ(StateFloatMantissaToFixed(FloatBits(64.0f), 4), 0x42800000u >> 19);
    struct Case {
        float value;
        ULONG s9, unorm10, s10;
    };
    const Case cases[] = {
        {0.0f, 0, 0, 0},
        {0.5f, 0x80, 512, 512},
        {-0.5f, 0x180, 0, 0x800 | 512},
        {1.0f, 0xFF, 1024, 1024},
        {2.0f, 0xFF, 1024, 1024},
        {-3.0f, 0x101, 0, 0x800 | 1024},
        {1.0f / 4096, 0, 0, 0},  // exponent 115: below what the 9-bit form holds
        {0.25f, 0x40, 256, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(StateFloatToS9(FloatBits(c.value)), c.s9);
        EXPECT_EQ(StateFloatToUnorm10(FloatBits(c.value)), c.unorm10);
        EXPECT_EQ(StateFloatToS10(FloatBits(c.value)), c.s10);
    }
    EXPECT_EQ(StateClampFloatToOne(1.5f), 1.0f);
    EXPECT_EQ(StateClampFloatToOne(-7.0f), -1.0f);
    EXPECT_EQ(StateClampFloatToOne(0.25f), 0.25f);
}

TEST(G4Convert, DepthFormatKinds) {
    EXPECT_EQ(G4DepthFormatKind(0x101D), 0);
    EXPECT_EQ(G4DepthFormatKind(0x2032), 6);
    EXPECT_EQ(G4DepthFormatKind(0x2033), 6);
    EXPECT_EQ(G4DepthFormatKind(0x203F), 4);
    EXPECT_EQ(G4DepthFormatKind(0x2040), 5);
    EXPECT_EQ(G4DepthFormatKind(0x2030), -1);
}

}  // namespace
