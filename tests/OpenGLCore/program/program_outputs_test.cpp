// Outputs of compiled programs as the chip takes them: the window fold of
// a vertex stream's position (run on the reference interpreter against
// x + dx w, y + dy w, (z + w) / 2), the registers it takes and the streams
// it refuses; the depth output of a pixel stream moved to x.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "OpenGLCore/program/program_outputs.h"
#include "tests/support/vs_asm.h"
#include "tools/vs_reference/vs_interpreter.h"

namespace nivra_test {
namespace {

std::vector<uint32_t> Fold(const std::vector<uint32_t>& in, uint32_t first_constant, int32_t* constant) {
    std::vector<uint32_t> out(in.size() + kClipFoldExtraTokens);
    const uint32_t n = __glFoldClipPosition(in.data(), uint32_t(in.size()), first_constant, out.data(), constant);
    out.resize(n);
    return out;
}

TEST(ProgramOutputs, TheFoldMapsGlClipSpaceToTheChips) {
    struct Case {
        const char* name;
        const char* text;
        uint32_t first_constant;
        int32_t constant;  // the fold's register
    };
    const Case cases[] = {
        // The position written whole from a temporary; c5 is the last one named.
        {"whole", "vs_2_0; dcl_position v0; mul r1, v0, c5; mov oPos, r1", 0, 6},
        // Written a component at a time, the compiler's constants ending higher.
        {"by component", "vs_2_0; dcl_position v0; dp4 oPos.x, v0, c0; dp4 oPos.y, v0, c1; dp4 oPos.z, v0, c2;"
                         "dp4 oPos.w, v0, c3",
         9, 9},
        // A matrix macro reads four rows from its base register.
        {"matrix", "vs_2_0; dcl_position v0; m4x4 oPos, v0, c4", 0, 8},
        // A definition's literals are not registers.
        {"literal", "vs_2_0; def c2, -1, 2, 0.5, 1; dcl_position v0; mul oPos, v0, c2", 0, 3},
    };
    const float v[4] = {3.0f, -2.0f, 0.25f, 2.0f}, fold[4] = {-1.0f / 64, 1.0f / 48, 0.5f, 1.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> in = AssembleVs(c.text);
        ASSERT_FALSE(in.empty());
        // The program's own position, then the folded one.
        auto st = std::make_unique<vsref::State>();
        vsref::Reset(st.get());
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 4; ++k) st->c[i].v[k] = 0.5f + 0.25f * float(i) - 0.125f * float(k);
        std::memcpy(st->in[0].v, v, 16);
        ASSERT_TRUE(vsref::Run(in.data(), in.size(), st.get()));
        const vsref::Vec4 gl = st->pos;
        int32_t reg = -1;
        const std::vector<uint32_t> out = Fold(in, c.first_constant, &reg);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(reg, c.constant);
        std::memcpy(st->c[reg].v, fold, 16);
        ASSERT_TRUE(vsref::Run(out.data(), out.size(), st.get()));
        const float w = gl.v[3];
        EXPECT_FLOAT_EQ(st->pos.v[0], gl.v[0] + fold[0] * w);
        EXPECT_FLOAT_EQ(st->pos.v[1], gl.v[1] + fold[1] * w);
        EXPECT_FLOAT_EQ(st->pos.v[2], (gl.v[2] + w) * 0.5f);
        EXPECT_FLOAT_EQ(st->pos.v[3], w);
    }
}

TEST(ProgramOutputs, TheFoldIsRefusedWithoutFreeRegisters) {
    int32_t reg = -1;
    // r11 is vs_2_0's last temporary; c255 its last constant.
    EXPECT_TRUE(Fold(AssembleVs("vs_2_0; dcl_position v0; mov r11, v0; mov oPos, r11"), 0, &reg).empty());
    EXPECT_TRUE(Fold(AssembleVs("vs_2_0; dcl_position v0; mul oPos, v0, c255"), 0, &reg).empty());
    EXPECT_TRUE(Fold(AssembleVs("vs_2_0; dcl_position v0; mov oPos, v0"), 256, &reg).empty());
    // Not a vs_2_0 stream.
    EXPECT_TRUE(Fold(AssembleVs("vs_1_1; dcl_position v0; mov oPos, v0"), 0, &reg).empty());
}

TEST(ProgramOutputs, TheDepthOutputIsWrittenToItsX) {
    constexpr uint32_t kDepth = 9, kColor = 8, kConst = 2, kTemp = 0;
    auto op = [](uint32_t code, uint32_t params) { return code | params << 24; };
    // mov oDepth.z, c0.yyyy; dp4 oDepth.z, r0, c1; mov oDepth.x, r1.zyxw;
    // mov oDepth.z, r2.xywz; mov oC0, r0.
    std::vector<uint32_t> t = {0xFFFF0200u,
                               op(1, 2), VsDstToken(kDepth, 0, 0x4), VsSrcToken(kConst, 0, 0x55),
                               op(9, 3), VsDstToken(kDepth, 0, 0x4), VsSrcToken(kTemp, 0), VsSrcToken(kConst, 1),
                               op(1, 2), VsDstToken(kDepth, 0, 0x1), VsSrcToken(kTemp, 1, 0xC6),
                               op(1, 2), VsDstToken(kDepth, 0, 0x4), VsSrcToken(kTemp, 2, 0x74),
                               op(1, 2), VsDstToken(kColor, 0), VsSrcToken(kTemp, 0),
                               0x0000FFFFu};
    ASSERT_TRUE(__glPlaceDepthOutput(t.data(), uint32_t(t.size())));
    EXPECT_EQ(t[2], VsDstToken(kDepth, 0, 0x1));
    EXPECT_EQ(t[3], VsSrcToken(kConst, 0, 0x55));  // c0.y everywhere
    EXPECT_EQ(t[5], VsDstToken(kDepth, 0, 0x1));   // a dot product gives every component
    EXPECT_EQ(t[6], VsSrcToken(kTemp, 0));
    EXPECT_EQ(t[9], VsDstToken(kDepth, 0, 0x2));   // no z: nothing the depth takes
    EXPECT_EQ(t[12], VsDstToken(kDepth, 0, 0x1));
    EXPECT_EQ(t[13], VsSrcToken(kTemp, 2, 0xFF));  // its z selector was w
    EXPECT_EQ(t[15], VsDstToken(kColor, 0));
    std::vector<uint32_t> colour_only = {0xFFFF0200u, op(1, 2), VsDstToken(kColor, 0), VsSrcToken(kTemp, 0),
                                         0x0000FFFFu};
    EXPECT_FALSE(__glPlaceDepthOutput(colour_only.data(), uint32_t(colour_only.size())));
}

}  // namespace
}  // namespace nivra_test
