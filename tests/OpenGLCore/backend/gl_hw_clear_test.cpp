// Clears of the GL back end on an attached context: the clear colour packed
// per format with the write masks of the colour mask (the clears themselves,
// drawn by the chip, are in gl_hw_clear_chip_test.cpp).
#include <gtest/gtest.h>

#include <cstring>

#include "OpenGLCore/backend/gl_hw_clear.h"
#include "OpenGLCore/backend/gl_hw_target.h"
#include "OpenGLCore/core/gl_enums.h"
#include "layer/core/subobjects.h"
#include "nivra/chip_ids.h"
#include "tests/OpenGLCore/backend/gl_clear_state.h"
#include "tests/OpenGLCore/backend/gl_backend_fixture.h"

namespace nivra_test {
namespace {

class GlHwClearTest : public GlBackEndTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Load(nivra::kDevMolvarM400));
        ctx = Current();
        state = __glHwState(ctx);
        ASSERT_NE(state, nullptr);
    }
    void Color(float r, float g, float b, float a) const { GlClearState{ctx}.Color(r, g, b, a); }
    void Mask(uint8_t r, uint8_t g, uint8_t b, uint8_t a) const { GlClearState{ctx}.Mask(r, g, b, a); }
    GlContext* ctx = nullptr;
    GlHwBackEndState* state = nullptr;
};

TEST_F(GlHwClearTest, TheClearColourIsPackedPerFormatUnderTheColourMask) {
    // (1, 0.5, 0, 1): each component times the channel's full value, taken
    // to the integer below.
    Color(1, 0.5f, 0, 1);
    Mask(1, 1, 1, 1);
    struct Case {
        uint32_t format, packed, mask;
    };
    const Case cases[] = {
        {0x1018, 0xF800 | 31 << 5, 0xFFFF},
        {0x1019, 0x8000 | 0x7C00 | 15 << 5, 0xFFFF},
        {0x101B, 0xF000 | 0x0F00 | 7 << 4, 0xFFFF},
        {0x2030, 0xFF000000 | 0xFF0000 | 127 << 8, 0xFFFFFFFF},
        // The 2-10-10-10 format's alpha is its top two bits.
        {0x203A, 0xC0000000 | 0x3FF00000 | 511 << 10, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format);
        uint32_t packed = 0, mask = 0;
        ASSERT_TRUE(__glHwPackClearColor(ctx, c.format, &packed, &mask));
        EXPECT_EQ(packed, c.packed);
        EXPECT_EQ(mask, c.mask);
    }
    uint32_t packed = 1, mask = 1;
    EXPECT_FALSE(__glHwPackClearColor(ctx, 0x2031, &packed, &mask));
    EXPECT_EQ(mask, 0u);

    // The write mask of each channel by the colour mask.
    struct MaskCase {
        uint8_t m[4];
        uint32_t format, mask;
    };
    const MaskCase masks[] = {
        {{1, 0, 0, 0}, 0x1018, 0xF800}, {{0, 1, 0, 0}, 0x1018, 0x07E0}, {{0, 0, 1, 0}, 0x1018, 0x001F},
        {{0, 0, 0, 1}, 0x1018, 0},      {{0, 0, 0, 1}, 0x1019, 0x8000}, {{1, 0, 0, 0}, 0x1019, 0x7C00},
        {{0, 1, 0, 0}, 0x101B, 0x00F0}, {{0, 0, 0, 1}, 0x101B, 0xF000}, {{0, 0, 1, 0}, 0x2030, 0xFF},
        {{0, 0, 0, 1}, 0x2030, 0xFF000000}, {{0, 1, 0, 0}, 0x203A, 0x000FFC00}, {{0, 0, 0, 1}, 0x203A, 0xC0000000},
        {{0, 0, 0, 0}, 0x2030, 0},
    };
    for (const MaskCase& c : masks) {
        Mask(c.m[0], c.m[1], c.m[2], c.m[3]);
        ASSERT_TRUE(__glHwPackClearColor(ctx, c.format, &packed, &mask));
        EXPECT_EQ(mask, c.mask) << std::hex << c.format << " " << int(c.m[0]) << int(c.m[1]) << int(c.m[2])
                                << int(c.m[3]);
    }
}

}  // namespace
}  // namespace nivra_test
