// The compiler's output on instruction lists made in code: the program
// limits with their errors, the ps_2_0 and vs_2_0 streams (DEF, input and
// texture declarations, relative addressing, dead temporary writes
// dropped), and a fragment stream legalised and compiled by the layer's
// pixel compiler on a generation-4 context.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "OpenGLCore/program/pc_emit.h"
#include "OpenGLCore/program/program_legalize.h"
#include "tests/OpenGLCore/program/pc_heap.h"
#include "tests/layer/shader/ps_compile_fixture.h"
#include "tools/shader_asm/shader_asm.h"

namespace {

using pc_test::CountingHeap;
using shader_asm::Disassemble;
using shader_asm::Tokens;

// A compiler with helpers to declare registers and write instructions.
struct Program {
    ProgramCompileRequest req{};
    ProgramCompiler* pc = nullptr;
    explicit Program(uint32_t kind) {
        // The text stays empty because nothing is parsed: the tests write the instruction list
        // themselves.
        req.text = "";
        pc = __glPcCreateCompiler(kind, &req);
    }
    // The destructor owns pc, so a Program is passed by reference; a copy would free the compiler
    // twice.
    ~Program() { __glPcFreeCompiler(pc); }
    PcSymbol* Reg(const char* name, uint32_t kind, uint32_t file, int32_t reg) {
        PcSymbol* s = __glPcDeclareSymbol(pc, name);
        // The kind goes through the setter because it does more than store a number, such as
        // giving a fragment temporary its use counters. The register file and number are written
        // directly.
        __glPcSetSymbolField(pc, s, kSymKind, kind);
        s->reg_file = file;
        s->reg = reg;
        return s;
    }
    PcInstruction* Op(uint32_t opcode, PcSymbol* dst, std::initializer_list<PcSymbol*> srcs, uint32_t mask = 0xF) {
        PcInstruction* in = __glPcNewInstruction(pc, opcode);
        // A null destination leaves the instruction without one, as END needs.
        if (dst) {
            in->dest = __glPcNewDestOperand(pc, dst, 0);
            in->dest->mask = mask;
        }
        // source_count is both the index of the next source and the total, so it must start at
        // zero. Nothing checks the list's length here, and an instruction has room for four
        // sources.
        for (PcSymbol* s : srcs) in->src[in->source_count++] = __glPcNewSourceOperand(pc, s, 0);
        return in;
    }
    std::vector<uint32_t> Emit(int* rc_out = nullptr) {
        const uint32_t* t = nullptr;
        uint32_t bytes = 0;
        const int rc = __glPcEmitTokens(pc, &t, &bytes);
        if (rc_out) *rc_out = rc;
        // The tokens are copied out, so the result can outlive the compiler. The size comes in
        // bytes, four to a token, and a failed emit gives an empty vector.
        return rc == 0 ? std::vector<uint32_t>(t, t + bytes / 4) : std::vector<uint32_t>{};
    }
};

class PcEmit : public ::testing::Test {
protected:
    void SetUp() override { CountingHeap::Install(); }
    void TearDown() override {
        // Nothing is freed here: each Program is local to its test and has already released its
        // compiler when this runs.
        EXPECT_EQ(CountingHeap::live, 0);
        CountingHeap::Uninstall();
    }
};

TEST_F(PcEmit, LimitsAtAndPastTheirBound) {
    const struct {
        uint32_t constants, temps, addresses;
        int rc;
        int32_t error;
    } cases[] = {
        {320, 16, 1, 0, kPcNoError},
        {321, 0, 0, 1, kPcErrConstants},
        {0, 17, 0, 1, kPcErrTemporaries},
        {0, 0, 2, 1, kPcErrAddress},
    };
    // The first row sits on all three limits at once, and the others go one past a single limit,
    // so the error names the one that was broken. Each row needs a fresh compiler because the
    // first error recorded stands.
    for (const auto& c : cases) {
        Program p(kPcKindVertex);
        p.pc->stats.constant_count = c.constants;
        p.pc->stats.temp_count = c.temps;
        p.pc->stats.address_count = c.addresses;
        EXPECT_EQ(__glPcCheckLimits(p.pc), c.rc);
        EXPECT_EQ(p.pc->scan.error, c.error);
    }
}

// TEX R0, fragment.texcoord[0], texture[0], 2D; MOV R1, R0 (never read);
// MUL result.color, R0, {1, 0.5, 0, 1}; END
void BuildFragment(Program& p) {
    PcSymbol* tc = p.Reg("tc", 2, kFileTexture, 0);
    PcSymbol* r0 = p.Reg("R0", 8, kFileTemp, 0);
    PcSymbol* r1 = p.Reg("R1", 8, kFileTemp, 1);
    PcSymbol* c = p.Reg("c", 4, kFileConst, 0);
    PcSymbol* out = p.Reg("out", 16, kFileColorOut, 0);
    const float lit[4] = {1, 0.5f, 0, 1};
    __glPcAddLiteral(p.pc, 0, lit);
    PcInstruction* tex = p.Op(66, r0, {tc});
    tex->tex_unit = 0;
    tex->tex_target = 2;
    // R1 is written and never read, so the expected streams hold no mov and no r1.
    p.Op(1, r1, {r0});
    p.Op(5, out, {r0, c});
    p.Op(kPcOpEnd, nullptr, {});
}

TEST_F(PcEmit, FragmentStreamWithDeclarationsAndNoDeadWrites) {
    Program p(kPcKindFragment);
    BuildFragment(p);
    ASSERT_EQ(__glPcCheckLimits(p.pc), 0);
    const auto want = Tokens("ps_2_0; def c0, 1, 0.5, 0, 1; dcl t0.xy; dcl_2d s0; texld r0, t0, s0; mul oC0, r0, c0");
    // Both sides are disassembled so that a mismatch prints as readable instructions.
    EXPECT_EQ(Disassemble(p.Emit()), Disassemble(want));
    EXPECT_EQ(p.pc->stats.tex_units_used, 1u);
}

TEST_F(PcEmit, PartialPrecisionAndABadTextureTarget) {
    Program p(kPcKindFragment);
    BuildFragment(p);
    p.pc->partial_precision = 1;
    ASSERT_EQ(__glPcCheckLimits(p.pc), 0);
    // The modifier appears on texld and mul, while def and the declarations stay as they were.
    const auto want =
        Tokens("ps_2_0; def c0, 1, 0.5, 0, 1; dcl t0.xy; dcl_2d s0; texld_pp r0, t0, s0; mul_pp oC0, r0, c0");
    EXPECT_EQ(Disassemble(p.Emit()), Disassemble(want));

    Program q(kPcKindFragment);
    BuildFragment(q);
    // The first instruction is the TEX. Its refused target gives 4, which keeps it apart from the
    // 3 of a failed allocation.
    q.pc->instructions.first->tex_target = 6;
    int rc = 0;
    q.Emit(&rc);
    EXPECT_EQ(rc, 4);
}

TEST_F(PcEmit, VertexStreamWithInputsRelativeReadsAndNegation) {
    Program p(kPcKindVertex);
    // Inputs: row 0 position, row 2 normal.
    uint32_t* decl = static_cast<uint32_t*>(__glPcAlloc(p.pc, kPoolBuiltinDecls));
    decl[0] = 0;  // POSITION 0
    uint32_t* decl2 = static_cast<uint32_t*>(__glPcAlloc(p.pc, kPoolBuiltinDecls));
    decl2[0] = 3;  // NORMAL 0
    // Both ends of the range are rows in use, so the last pointer is the normal's own row and not
    // one past it.
    p.pc->stats.first_builtin = decl;
    p.pc->stats.last_builtin = decl2;
    PcSymbol* pos = p.Reg("pos", 2, kFileInput, 0);
    PcSymbol* nrm = p.Reg("nrm", 2, kFileInput, 1);
    PcSymbol* a0 = p.Reg("A0", 64, kFileAddress, 0);
    PcSymbol* c = p.Reg("c", 4, kFileConst, 4);
    PcSymbol* r0 = p.Reg("R0", 8, kFileTemp, 0);
    PcSymbol* opos = p.Reg("opos", 16, kFileRastOut, 0);
    // ADD R0, pos, -c[A0.x + 2]; SUB oPos, R0, nrm.xxxx; END
    PcInstruction* add = p.Op(2, r0, {pos, c});
    add->src[1]->negate = 1;
    // The symbol sits at constant 4, and the element is added to it, so the token below carries
    // register 6.
    add->src[1]->element = 2;
    auto* rel = static_cast<PcRelativeAddress*>(__glPcAlloc(p.pc, kPoolRelative));
    rel->address = __glPcNewSourceOperand(p.pc, a0, 0);
    rel->address->swizzle = 0;  // x
    add->src[1]->relative = rel;
    PcInstruction* sub = p.Op(3, opos, {r0, nrm});
    sub->src[1]->swizzle = 0;
    p.Op(kPcOpEnd, nullptr, {});
    const auto t = p.Emit();
    // One version token, two declarations of three, an add of five, a sub of four and the end
    // token make 17. The assertion stops the test before a short stream is indexed.
    ASSERT_EQ(t.size(), 1u + 6u + 5u + 4u + 1u);
    EXPECT_EQ(t[0], 0xFFFE0200u);
    EXPECT_EQ(t[1], 0x0200001Fu);                 // dcl
    EXPECT_EQ(t[2], 0x80000000u);                 // position 0
    EXPECT_EQ(t[5], 0x80000003u);                 // normal 0
    EXPECT_EQ(t[6], 0x80000000u | (1u << 28) | 0xF0000u | 1u);  // v1
    EXPECT_EQ(t[7], 0x04000002u);                 // add, four tokens follow
    // The bits are the constant file (2 at bit 28), relative addressing (bit 13), negation (bit
    // 24), and the swizzle 0xE4, which leaves the components in order.
    EXPECT_EQ(t[10], 0x80000000u | (2u << 28) | (1u << 13) | (1u << 24) | (0xE4u << 16) | 6u);  // -c[a0.x + 6]
    // The address register follows as a token of its own, which is why the add counts four tokens
    // after its opcode instead of three.
    EXPECT_EQ(t[11], 0x80000000u | (3u << 28));   // a0.xxxx
    EXPECT_EQ(t[12], 0x03000003u);                // sub
    EXPECT_EQ(t[15], 0x80000000u | (1u << 28) | 1u);  // nrm.xxxx
    EXPECT_EQ(t[16], 0x0000FFFFu);
}

TEST_F(PcEmit, EveryFailedAllocationOfAnEmitLeavesNothing) {
    for (long n = 1;; ++n) {
        CountingHeap::Install();
        int rc = -1;
        long emit_calls = 0;
        {
            Program p(kPcKindFragment);
            ASSERT_NE(p.pc, nullptr);
            BuildFragment(p);
            __glPcCheckLimits(p.pc);
            const long before = CountingHeap::calls;
            // The failure is armed after the program is built and counted from there, so it can
            // strike nothing but the emit. If an emit made k allocations, rounds 1 to k would
            // return 3, and round k + 1 would succeed and end the loop.
            CountingHeap::fail_at = before + n;
            p.Emit(&rc);
            emit_calls = CountingHeap::calls - before;
            if (emit_calls >= n) {
                EXPECT_EQ(rc, 3) << n;
            }
        }
        // The inner scope has destroyed the Program by now, so any block still live is a leak.
        EXPECT_EQ(CountingHeap::live, 0) << n;
        if (emit_calls < n) {
            EXPECT_EQ(rc, 0);
            break;
        }
    }
}

// The stream, legalised, goes through the layer's pixel compiler.
class PcEmitThroughTheLayer : public shadertest::CompileTest {};

TEST_F(PcEmitThroughTheLayer, AFragmentStreamCompilesWithStatusZero) {
    Open();
    std::vector<uint32_t> stream;
    {
        Program p(kPcKindFragment);
        BuildFragment(p);
        ASSERT_EQ(__glPcCheckLimits(p.pc), 0);
        stream = p.Emit();
    }
    ProgramShaderDesc desc{};
    desc.tokens = stream.data();
    desc.token_bytes = uint32_t(stream.size() * 4);
    ProgramLegalizeState* st = nullptr;
    ASSERT_EQ(__glLegalizeProgramTokens(&desc, &__glTokDefaultLegalise, &st), 0);
    // The legaliser may point desc at another stream, so pointer and size are read again after it
    // ran. The copy must come before the release, which gives up the state behind them.
    const std::vector<uint32_t> legal(desc.tokens, desc.tokens + desc.token_bytes / 4);
    __glReleaseLegalizeState(&desc, st);
    EXPECT_EQ(Create(7, legal), 0u) << Disassemble(legal);
    EXPECT_NE(Record(7), nullptr);
}

}  // namespace
