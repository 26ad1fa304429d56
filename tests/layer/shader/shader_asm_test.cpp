// The test assembler: the tokens of the public format for a few statements.
#include "tools/shader_asm/shader_asm.h"

#include <gtest/gtest.h>

namespace {

using shader_asm::Assemble;

TEST(ShaderAsm, StatementsBecomeTheirTokens) {
    struct Case {
        const char* text;
        std::vector<uint32_t> tokens;
    };
    const Case cases[] = {
        {"ps_1_4; texld r1, t2; mov r0, r1", {0xFFFF0104, 66, 0x800F0001, 0xB0E40002, 1, 0x800F0000, 0x80E40001, 0xFFFF}},
        {"ps_2_0; mov_sat oC0, -c1.x", {0xFFFF0200, 0x02000001, 0x801F0800, 0xA1000001, 0xFFFF}},
        {"ps_1_1; +mul r0.a, 1-v0, t0.w", {0xFFFF0101, 0x40000005, 0x80080000, 0x96E40000, 0xB0FF0000, 0xFFFF}},
        {"vs_1_1; dp4 oPos.x, v0, c0", {0xFFFE0101, 9, 0xC0010000, 0x90E40000, 0xA0E40000, 0xFFFF}},
        {"ps_2_0; dcl_2d s0; def c3, 1, 0, 0, 0; noend",
         {0xFFFF0200, 0x0200001F, 0x90000000, 0xA00F0800, 0x05000051, 0xA00F0003, 0x3F800000, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const shader_asm::Result r = Assemble(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error;
        EXPECT_EQ(r.tokens, c.tokens) << c.text << "\n" << shader_asm::Disassemble(r.tokens);
    }
}

TEST(ShaderAsm, UnknownWordsAreReported) {
    EXPECT_FALSE(Assemble("ps_2_0; frobnicate r0").ok());
    EXPECT_FALSE(Assemble("ps_2_0; mov q0, r0").ok());
    EXPECT_FALSE(Assemble("ps_2_0; mov r0.xq, r0").ok());
}

}  // namespace
