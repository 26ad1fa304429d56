// The token-stream legaliser on streams made with the assembler: SUB as
// ADD, the floor opcode expanded into unused temporaries, constant and
// input reads spilled, TEX results through a temporary, the versions it
// leaves alone, no free temporary, and every allocation failed once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OpenGLCore/program/program_legalize.h"
#include "tests/OpenGLCore/program/pc_heap.h"
#include "tools/shader_asm/shader_asm.h"

namespace {

using pc_test::CountingHeap;
using shader_asm::Disassemble;
using shader_asm::Tokens;

class Legalize : public ::testing::Test {
protected:
    void SetUp() override { CountingHeap::Install(); }
    void TearDown() override {
        EXPECT_EQ(CountingHeap::live, 0);
        CountingHeap::Uninstall();
    }
    // Legalises `in` with the driver's passes; the result's tokens, or
    // empty with *rc set on failure.
    std::vector<uint32_t> Run(const std::vector<uint32_t>& in, int* rc_out = nullptr) {
        ProgramShaderDesc desc{};
        desc.tokens = in.data();
        desc.token_bytes = uint32_t(in.size() * 4);
        ProgramLegalizeState* st = nullptr;
        const int rc = __glLegalizeProgramTokens(&desc, &__glTokDefaultLegalise, &st);
        if (rc_out) *rc_out = rc;
        std::vector<uint32_t> out(desc.tokens, desc.tokens + desc.token_bytes / 4);
        __glReleaseLegalizeState(&desc, st);
        EXPECT_EQ(desc.tokens, in.data());  // the description is given back its stream
        EXPECT_EQ(desc.token_bytes, in.size() * 4);
        return rc == 0 ? out : std::vector<uint32_t>{};
    }
};

// The floor opcode's instruction token (one destination, one source).
constexpr uint32_t kFloorToken = 0x02000000u | kOpFloor;

TEST_F(Legalize, RewritesAsTheLayerExpects) {
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"sub", "vs_2_0; dcl v0; sub r0, v0, c1; mov oPos, r0",
         "vs_2_0; dcl v0; add r0, v0, -c1; mov oPos, r0"},
        {"sub of a negated source", "vs_2_0; dcl v0; sub r0, v0, -c1; mov oPos, r0",
         "vs_2_0; dcl v0; add r0, v0, c1; mov oPos, r0"},
        {"mad of three constants", "vs_2_0; dcl v0; mad r0, c1, c2, c3; add oPos, r0, v0",
         "vs_2_0; dcl v0; mov r1, c3; mov r2, c2; mad r0, c1, r2, r1; add oPos, r0, v0"},
        {"one constant read twice", "vs_2_0; dcl v0; mad r0, c1, c1.x, v0; mov oPos, r0",
         "vs_2_0; dcl v0; mad r0, c1, c1.x, v0; mov oPos, r0"},
        {"two inputs", "vs_2_0; dcl v0; dcl v1; add r0, v0, v1.xxxx; mov oPos, r0",
         "vs_2_0; dcl v0; dcl v1; mov r1, v1; add r0, v0, r1.xxxx; mov oPos, r0"},
        {"ps_2_0 mad of two constants", "ps_2_0; dcl t0; mad r0, t0, c0, c1; mov oC0, r0",
         "ps_2_0; dcl t0; mov r1, c1; mad r0, t0, c0, r1; mov oC0, r0"},
        {"ps_2_0 tex into an output", "ps_2_0; dcl t0; dcl_2d s0; texld oC0, t0, s0",
         "ps_2_0; dcl t0; dcl_2d s0; texld r0, t0, s0; mov oC0, r0"},
    };
    for (const auto& c : cases) {
        const auto want = Tokens(c.out);
        EXPECT_EQ(Disassemble(Run(Tokens(c.in))), Disassemble(want)) << c.name;
    }
}

TEST_F(Legalize, FloorBecomesFrcSubMovIntoUnusedTemporaries) {
    // mov r0, v0; floor r3, r0; add oPos, r0, r3
    auto in = Tokens("vs_2_0; dcl v0; mov r0, v0; raw 0; raw 0; raw 0; add oPos, r0, r3");
    const size_t at = 7;  // after version, dcl (3), mov (3)
    in[at] = kFloorToken;
    in[at + 1] = shader_asm::Dst(0, 3);
    in[at + 2] = shader_asm::Src(0, 0);
    const auto want = Tokens(
        "vs_2_0; dcl v0; mov r0, v0; frc r1, r0; add r2, r0, -r1; mov r3, r2; add oPos, r0, r3");
    EXPECT_EQ(Disassemble(Run(in)), Disassemble(want));
}

TEST_F(Legalize, LeavesOtherVersionsAlone) {
    for (const char* text : {"vs_1_1; dcl v0; sub oPos, v0, c1", "ps_1_3; tex t0; sub r0, t0, c1"}) {
        const auto in = Tokens(text);
        ProgramShaderDesc desc{};
        desc.tokens = in.data();
        desc.token_bytes = uint32_t(in.size() * 4);
        ProgramLegalizeState* st = nullptr;
        __glLegalizeProgramTokens(&desc, &__glTokDefaultLegalise, &st);
        EXPECT_EQ(desc.tokens, in.data()) << text;
        __glReleaseLegalizeState(&desc, st);
    }
}

TEST_F(Legalize, FailsWhenNoTemporaryIsFree) {
    // Every one of the sixteen temporaries is read after the MAD.
    std::string text = "vs_2_0; dcl v0";
    for (int i = 0; i < 16; ++i) text += "; mov r" + std::to_string(i) + ", v0";
    text += "; mad r0, c1, c2, r0";
    for (int i = 1; i < 16; ++i) text += "; add r0, r0, r" + std::to_string(i);
    text += "; mov oPos, r0";
    int rc = 0;
    EXPECT_TRUE(Run(Tokens(text), &rc).empty());
    EXPECT_EQ(rc, 4);
}

TEST_F(Legalize, EveryFailedAllocationLeavesNothing) {
    const auto in = Tokens("vs_2_0; dcl v0; mad r0, c1, c2, c3; sub oPos, r0, v0");
    for (long n = 1;; ++n) {
        CountingHeap::Install(n);
        int rc = 0;
        Run(in, &rc);
        EXPECT_EQ(CountingHeap::live, 0) << n;
        if (CountingHeap::calls < n) {
            EXPECT_EQ(rc, 0);
            break;
        }
        EXPECT_EQ(rc, 3) << n;
    }
}

}  // namespace
