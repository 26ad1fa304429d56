// The compile driver: programs whose parse builds their instructions in
// code, compiled through the layer's row of a generation-4 context; a parse
// error reported without a layer call; the vertex programs' table growth
// and release; and every allocation of a compile failed once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "OpenGLCore/program/pc_emit.h"
#include "OpenGLCore/program/program_compile.h"
#include "layer/core/mem_alloc.h"
#include "tests/OpenGLCore/program/pc_heap.h"
#include "tests/OpenGLCore/program/pc_layer_fixture.h"

namespace {

using pc_test::CountingHeap;

// Feeds the compile entries with hand-built programs in place of a real parser. Languages installs
// a parse function for each program kind, Request fills in what the caller passes, and the compile
// entry runs the parse and leaves its results in the request and the owner. The tests then look at
// the error number, the layer's record or the owner's table, and at owner.running, which must be
// null after a compile. The memory tests run on CountingHeap, which counts live blocks and can
// make the nth allocation fail.
PcSymbol* Reg(ProgramCompiler* pc, const char* name, uint32_t kind, uint32_t file, int32_t reg) {
    PcSymbol* s = __glPcDeclareSymbol(pc, name);
    if (!s || __glPcSetSymbolField(pc, s, kSymKind, kind) != 0) return nullptr;
    s->reg_file = file;
    s->reg = reg;
    return s;
}

bool Op(ProgramCompiler* pc, uint32_t opcode, PcSymbol* dst, std::initializer_list<PcSymbol*> srcs) {
    PcInstruction* in = __glPcNewInstruction(pc, opcode);
    if (!in) return false;
    // END passes a null dst and gets no destination operand; for the others a failed operand stops
    // the build here.
    if (dst && !(in->dest = __glPcNewDestOperand(pc, dst, 0))) return false;
    // A null symbol is caught before source_count moves. Otherwise the operand goes into the next
    // slot, so {r0, c} fills src[0] and src[1] and leaves a count of 2.
    for (PcSymbol* s : srcs)
        if (!s || !(in->src[in->source_count++] = __glPcNewSourceOperand(pc, s, 0))) return false;
    return true;
}

// TEX R0, texcoord[0], texture[0], 2D; MUL result.color, R0, c0; END
int ParseFragment(ProgramCompiler* pc) {
    PcSymbol* tc = Reg(pc, "tc", 2, kFileTexture, 0);
    PcSymbol* r0 = Reg(pc, "R0", 8, kFileTemp, 0);
    PcSymbol* c = Reg(pc, "c", 4, kFileConst, 0);
    PcSymbol* out = Reg(pc, "out", 16, kFileColorOut, 0);
    const float lit[4] = {1, 0.5f, 0, 1};
    if (!tc || !r0 || !c || !out || __glPcAddLiteral(pc, 0, lit) != 0) return 1;
    if (!Op(pc, 66, r0, {tc})) return 1;
    // The target belongs to the TEX just appended, so it has to be set before the next Op makes
    // another instruction the last one.
    pc->instructions.last->tex_target = 2;
    if (!Op(pc, 5, out, {r0, c}) || !Op(pc, kPcOpEnd, nullptr, {})) return 1;
    // No real parser runs here to keep these counts, so the parse sets them by hand to match the
    // registers it used.
    pc->stats.temp_count = 1;
    pc->stats.constant_count = 1;
    return 0;
}

// dcl position; SUB R0, v0, c1; FLR R1, R0; ADD oPos, R0, R1; END
int ParseVertex(ProgramCompiler* pc) {
    auto* decl = static_cast<uint32_t*>(__glPcAlloc(pc, kPoolBuiltinDecls));
    PcSymbol* pos = Reg(pc, "pos", 2, kFileInput, 0);
    PcSymbol* c = Reg(pc, "c", 4, kFileConst, 1);
    PcSymbol* r0 = Reg(pc, "R0", 8, kFileTemp, 0);
    PcSymbol* r1 = Reg(pc, "R1", 8, kFileTemp, 1);
    PcSymbol* opos = Reg(pc, "opos", 16, kFileRastOut, 0);
    if (!decl || !pos || !c || !r0 || !r1 || !opos) return 1;
    // A list of one declaration: its first and last entries are the same block. The null test
    // above has to come first.
    pc->stats.first_builtin = pc->stats.last_builtin = decl;
    if (!Op(pc, 3, r0, {pos, c}) || !Op(pc, kPcOpFloor, r1, {r0}) || !Op(pc, 2, opos, {r0, r1}) ||
        !Op(pc, kPcOpEnd, nullptr, {}))
        return 1;
    pc->stats.temp_count = 2;
    // One past the highest register used: c1 is the only constant read, yet the count is 2.
    pc->stats.constant_count = 2;
    return 0;
}

int ParseFails(ProgramCompiler* pc) {
    // This position comes back as the [2,5] of the message that the parse error test expects.
    pc->scan.line = 2;
    pc->scan.column = 5;
    __glPcSetError(pc, kPcErrUndefined);
    return 1;
}

const PcLanguage kFragment{&ParseFragment, nullptr};
const PcLanguage kVertex{&ParseVertex, nullptr};
const PcLanguage kFails{&ParseFails, nullptr};

// The registration takes no context or owner, so it would outlast the test. The destructor clears
// both kinds, which keeps these parse functions from being used by whatever runs next.
struct Languages {
    Languages(const PcLanguage* v, const PcLanguage* f) {
        __glPcSetLanguage(kPcKindVertex, v);
        __glPcSetLanguage(kPcKindFragment, f);
    }
    ~Languages() {
        __glPcSetLanguage(kPcKindVertex, nullptr);
        __glPcSetLanguage(kPcKindFragment, nullptr);
    }
};

// The parse functions in this file never read the text, so any short string will do. The error
// number starts at 77, a value no test expects, so that a compile which forgets to write it is
// noticed. The error buffer stays the caller's and must live through the compile.
ProgramCompileRequest Request(int32_t handle, char* error, uint32_t size) {
    ProgramCompileRequest r{};
    r.handle = handle;
    r.text = "!!ARB\nEND\n";
    r.text_length = uint32_t(std::strlen(r.text));
    r.error_text = error;
    r.error_buffer_size = size;
    r.error_number = 77;
    return r;
}

class ProgramCompile : public pc_test::ProgramLayerTest {};

TEST_F(ProgramCompile, AFragmentProgramReachesTheLayersPixelCompiler) {
    OpenWithLayerServices();
    Wa()->psPassMask = 0;
    Languages lang(&kVertex, &kFragment);
    ProgramLayerOwner owner{ctx_};
    // A successful compile must leave the caller's buffer alone, and this text shows whether it
    // did.
    char err[64] = "untouched";
    ProgramCompileRequest r = Request(5, err, sizeof err);
    EXPECT_EQ(__glCompileFragmentProgramText(&owner, &r), 0);
    EXPECT_EQ(r.error_number, -1);
    EXPECT_STREQ(err, "untouched");
    EXPECT_EQ(r.results[6], 1u);  // texture unit 0
    ASSERT_NE(Record(5), nullptr);
    EXPECT_NE(Record(5)->state.aluCount, 0u);  // the layer compiled it
    EXPECT_EQ(owner.running, nullptr);
    EXPECT_EQ(owner.table.base, nullptr);  // fragment programs keep no copy
}

TEST_F(ProgramCompile, AVertexProgramIsLegalisedKeptAndReleased) {
    OpenWithLayerServices();
    Languages lang(&kVertex, &kFragment);
    ProgramLayerOwner owner{ctx_};
    char err[64] = {};
    ProgramCompileRequest r = Request(3, err, sizeof err);
    // rc is kept and checked only after the token comparison, so a failing return code doesn't
    // hide what was stored in the table.
    const int rc = __glCompileVertexProgramText(&owner, &r);
    // Handle 3 in an empty table needs the entries 0 to 3, hence 4.
    ASSERT_EQ(owner.table.positive, 4u);
    const ProgramTableEntry& e = owner.table.zero[3];
    ASSERT_NE(e.tokens, nullptr);
    // Copied out because the release below gives up the entry's tokens.
    const std::vector<uint32_t> kept(e.tokens, e.tokens + e.token_bytes / 4);
    // SUB as ADD with the constant negated; the floor as FRC, SUB (as ADD)
    // and MOV through two temporaries the program does not use.
    const auto want = shader_asm::Tokens(
        "vs_2_0; dcl v0; add r0, v0, -c1; frc r2, r0; add r3, r0, -r2; mov r1, r3; add oPos, r0, r1");
    EXPECT_EQ(shader_asm::Disassemble(kept), shader_asm::Disassemble(want));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(r.results[0], 2u);
    if (rc == 0) {
        EXPECT_EQ(__glReleaseProgramCode(&owner, 3), 0);
        EXPECT_EQ(owner.table.zero[3].tokens, nullptr);
    }
    EXPECT_EQ(__glReleaseProgramCode(&owner, 3), 1);   // nothing there any more
    EXPECT_EQ(__glReleaseProgramCode(&owner, 4), 1);   // past the table
    EXPECT_EQ(__glReleaseProgramCode(&owner, -1), 1);  // below it
    __glFreeProgramTable(&owner);
}

TEST_F(ProgramCompile, AParseErrorIsReportedWithoutALayerCall) {
    OpenWithLayerServices();
    Languages lang(&kFails, &kFails);
    ProgramLayerOwner owner{ctx_};
    char err[64];
    ProgramCompileRequest r = Request(9, err, sizeof err);
    EXPECT_EQ(__glCompileFragmentProgramText(&owner, &r), 1);
    EXPECT_EQ(r.error_number, kPcErrUndefined);
    EXPECT_STREQ(err, "Error[2,5]:\nIdentifier not defined yet!\n");
    // Passes both when handle 9 has no record and when its record holds no tokens.
    EXPECT_EQ(Record(9) ? Record(9)->tokens : nullptr, nullptr);
    EXPECT_EQ(owner.running, nullptr);
}

TEST(ProgramTable, GrowsByAtLeastItsSizeAndRefusesHugeHandles) {
    CountingHeap::Install();
    // When the handle doesn't fit, the new size is the larger of handle + 1 and twice the old
    // size. From 4 entries, handle 10 gives max(11, 8) = 11 and handle 5 gives max(6, 8) = 8,
    // while handle 3 already fits and changes nothing.
    const struct {
        uint32_t positive;
        int32_t handle;
        uint32_t after;
    } cases[] = {{0, 0, 1}, {4, 10, 11}, {4, 5, 8}, {4, 3, 4}};
    for (const auto& c : cases) {
        ProgramTable t{};
        if (c.positive) {
            ASSERT_EQ(__glGrowProgramTable(&t, int32_t(c.positive - 1)), 0);
        }
        ASSERT_EQ(t.positive, c.positive);
        // A mark in entry 0, to show that growing carries the old entries over.
        if (t.zero) t.zero[0].token_bytes = 123;
        EXPECT_EQ(__glGrowProgramTable(&t, c.handle), 0);
        EXPECT_EQ(t.positive, c.after) << c.handle;
        if (c.positive) {
            EXPECT_EQ(t.zero[0].token_bytes, 123u);
        }
        // The block is freed through base, not zero: once there are negative handles, zero points
        // past their entries.
        HostFree(t.base);
    }
    ProgramTable t{};
    ASSERT_EQ(__glGrowProgramTable(&t, 1), 0);
    t.zero[1].token_bytes = 7;
    ASSERT_EQ(__glGrowProgramTable(&t, -3), 0);  // downwards: the old entries keep their handles
    EXPECT_EQ(t.negative, 3u);
    EXPECT_EQ(t.zero[1].token_bytes, 7u);
    // Neither extreme can be sized in 32 signed bits: 0x7FFFFFFF + 1 and -INT32_MIN both overflow.
    // The refusal must leave the table as it was, with 2 positive entries.
    EXPECT_EQ(__glGrowProgramTable(&t, 0x7FFFFFFF), 3);
    EXPECT_EQ(__glGrowProgramTable(&t, INT32_MIN), 3);
    EXPECT_EQ(t.positive, 2u);
    HostFree(t.base);
    EXPECT_EQ(CountingHeap::live, 0);
    CountingHeap::Uninstall();
}

TEST(ProgramCompileMemory, EveryFailedAllocationLeavesNothingAndClearsTheRunningCompiler) {
    Languages lang(&kVertex, &kFragment);
    for (uint32_t kind : {kPcKindVertex, kPcKindFragment}) {
        // Fails allocation 1, then 2, and so on until a run makes fewer than n. If a compile makes
        // 10 allocations, runs 1 to 10 each lose one, and run 11 sees 10 calls, has had no failure
        // and ends the loop.
        for (long n = 1;; ++n) {
            CountingHeap::Install(n);
            ProgramLayerOwner owner{};  // no layer: the create answers 1
            char err[32];
            ProgramCompileRequest r = Request(2, err, sizeof err);
            const int rc = kind == kPcKindVertex ? __glCompileVertexProgramText(&owner, &r)
                                                 : __glCompileFragmentProgramText(&owner, &r);
            EXPECT_EQ(owner.running, nullptr);
            EXPECT_NE(r.error_number, 77);  // always written
            // The table may have grown before the failure and belongs to the owner, so it is freed
            // before live blocks are counted.
            __glFreeProgramTable(&owner);
            EXPECT_EQ(CountingHeap::live, 0) << kind << " " << n;
            if (CountingHeap::calls < n) {
                // Even with all its memory the compile can't succeed, as the owner has no layer; 1
                // is that answer.
                EXPECT_EQ(rc, 1);
                break;
            }
            EXPECT_NE(rc, 0);
        }
    }
    CountingHeap::Uninstall();
}

}  // namespace
