// The float-to-half conversion by vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "UserModeDX/front/half_float.h"

namespace {

TEST(HalfFloatTest, Vectors) {
    struct Case {
        float in;
        uint16_t out;
    };
    const Case cases[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {0.5f, 0x3800},
        {1.0f / 255.0f, 0x1C04},
        {65504.0f, 0x7BFF},          // the largest finite half
        {65519.0f, 0x7BFF},          // still rounds down
        {65520.0f, 0x7C00},          // rounds to infinity
        {65536.0f, 0x7C00},          // 2^16: infinity, not a NaN pattern
        {131072.0f, 0x7C00},
        {-1.0e10f, 0xFC00},
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {1.0009765625f, 0x3C01},     // exact
        {1.00048828125f, 0x3C00},    // half way, to even (down)
        {1.00146484375f, 0x3C02},    // half way, to even (up)
        {1.000732421875f, 0x3C01},   // above half way
        {6.103515625e-05f, 0x0400},  // 2^-14, the smallest normal
        {5.9604644775390625e-08f, 0x0001},  // 2^-24, the smallest subnormal
        {2.98023223876953125e-08f, 0x0000}, // 2^-25: half way to 0, to even
        {3.0e-08f, 0x0001},
        {1.0e-10f, 0x0000},
        {6.1e-05f, 0x03FF},          // the largest subnormal
        {6.1032e-05f, 0x0400},       // a subnormal rounding up into the normals
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(D3dFloatToHalf(c.in), c.out);
    }
    const uint16_t nan = D3dFloatToHalf(std::nanf(""));
    EXPECT_EQ(nan & 0x7C00, 0x7C00);
    EXPECT_NE(nan & 0x3FF, 0);
}

}  // namespace
