// The vertex program grammar end to end: program texts compiled to vs_2_0
// streams (one table row per program, compared as disassembly), each
// compiled through the driver by the layer with status 0; and the errors of
// bad programs with their numbers and positions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "OpenGLCore/program/pc_emit.h"
#include "OpenGLCore/program/program_compile.h"
#include "OpenGLCore/program/vp_grammar.h"
#include "tests/OpenGLCore/program/pc_compile_text.h"
#include "tests/OpenGLCore/program/pc_heap.h"
#include "tests/OpenGLCore/program/pc_layer_fixture.h"
#include "tools/shader_asm/shader_asm.h"

namespace {

using pc_test::CountingHeap;
using pc_test::Compiled;

// Fixes the program kind to vertex, so the tests below pass nothing but source text. They read
// four fields of the result: rc (0 on success, 1 for a bad program), the error number, the message
// text and the compiled tokens.
Compiled CompileText(const char* text) { return pc_test::CompileText(kPcKindVertex, text); }

// Used where a test must look inside the compiler after parsing: it keeps the return code in rc
// and the compiler object in pc, which CompileText does not hand out. The base of the same name
// stays qualified because this struct takes the short name in this namespace.
struct Parsed : pc_test::Parsed {
    explicit Parsed(const char* text) : pc_test::Parsed(kPcKindVertex, text) {}
};

// One row serves three tests: the stream comparison, the allocation-failure run and the compile
// through the layer. A new row therefore has to be a valid program that passes all three, not just
// match its assembly.
struct Case {
    const char* name;
    const char* program;
    // Register numbers here follow from the allocation rules. A vs_2_0 instruction can read one
    // constant register and one input register, so extra ones are first moved to temporaries
    // numbered after the declared ones: with t and dead in r0 and r1, the second attribute of DP3
    // goes to r2. For relative reads the base includes the offset: w at c1 with a.x + 1 reads from
    // c2, while w[a.x - 2] needs w at c2 or higher, so that its base, c0, is not negative.
    const char* want;  // vs_2_0 assembly
};

// The fixed literal (0, -1, 1, 0.5) is always c0; other literals follow in
// ascending order, then state rows by their binding.
const Case kPrograms[] = {
    {"transform and colour",
     "!!ARBvp1.0\n"
     "ATTRIB pos = vertex.position;\n"
     "PARAM mvp[4] = { state.matrix.mvp };\n"
     "DP4 result.position.x, mvp[0], pos;\n"
     "DP4 result.position.y, mvp[1], pos;\n"
     "DP4 result.position.z, mvp[2], pos;\n"
     "DP4 result.position.w, mvp[3], pos;\n"
     "MOV result.color, vertex.color;\n"
     "END\n",
     "vs_2_0; def c0, 0, -1, 1, 0.5; dcl_position v0; dcl_color v1;"
     "dp4 oPos.x, c1, v0; dp4 oPos.y, c2, v0; dp4 oPos.z, c3, v0; dp4 oPos.w, c4, v0; mov oD0, v1"},
    {"literals deduplicated and sorted, temporaries, MUL and ADD",
     "!!ARBvp1.0\n"
     "PARAM a = {1, 2, 3, 4};\n"
     "PARAM b = {1, 2, 3, 4};\n"
     "PARAM half = 0.5;\n"
     "TEMP t, u;\n"
     "MUL t, vertex.position, a;\n"
     "ADD u, t, b;\n"
     "MUL result.position, u, half;\n"
     "END\n",
     "vs_2_0; def c0, 0, -1, 1, 0.5; def c1, 0.5, 0.5, 0.5, 0.5; def c2, 1, 2, 3, 4; dcl_position v0;"
     "mul r0, v0, c2; add r1, r0, c2; mul oPos, r1, c1"},
    {"MAD with three constants gets two moves",
     "!!ARBvp1.0\n"
     "PARAM c[3] = { {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0} };\n"
     "MAD result.position, c[0], c[1], c[2];\n"
     "END\n",
     "vs_2_0; def c0, 0, -1, 1, 0.5; def c1, 1, 0, 0, 0; def c2, 2, 0, 0, 0; def c3, 3, 0, 0, 0;"
     "mov r0, c2; mov r1, c3; mad oPos, c1, r0, r1"},
    {"two attributes, swizzles, negation, DP3 and a dead write",
     "!!ARBvp1.0\n"
     "ATTRIB n = vertex.normal;\n"
     "TEMP t, dead;\n"
     "DP3 t.x, n, -vertex.texcoord[1].zyxw;\n"
     "MOV dead, n;\n"
     "MOV result.texcoord[1], t.x;\n"
     "MOV result.position, program.env[3];\n"
     "END\n",
     "vs_2_0; def c0, 0, -1, 1, 0.5; dcl_normal v0; dcl_texcoord1 v1;"
     "mov r2, -v1.zyxw; dp3 r0.x, v0, r2; mov oT1, r0.x; mov oPos, c1"},
    {"position invariance: four DP4 with the model-view-projection rows first",
     "!!ARBvp1.0\n"
     "OPTION ARB_position_invariant;\n"
     "MOV result.color, vertex.color;\n"
     "END\n",
     "vs_2_0; def c0, 0, -1, 1, 0.5; dcl_position v0; dcl_color v1;"
     "dp4 oPos.x, c1, v0; dp4 oPos.y, c2, v0; dp4 oPos.z, c3, v0; dp4 oPos.w, c4, v0; mov oD0, v1"},
    {"ARL and a relative read: the floor into a0, the array at consecutive registers",
     "!!ARBvp1.0\n"
     "ADDRESS a;\n"
     "PARAM w[3] = { {1, 0, 0, 0}, {2, 0, 0, 0}, program.env[7] };\n"
     "ARL a.x, vertex.weight.y;\n"
     "MOV result.position, w[a.x + 1];\n"
     "END\n",
     "vs_2_0; def c0, 0, -1, 1, 0.5; def c1, 1, 0, 0, 0; def c2, 2, 0, 0, 0; dcl_blendweight v0;"
     "raw 0x02000065; raw 0xB0010000; raw 0x90550000; raw 0x03000001; raw 0xC00F0000; raw 0xA0E42002; raw 0xB0000000"},
    {"a negative offset: the array based at its most negative offset, other constants below it",
     "!!ARBvp1.0\n"
     "ADDRESS a;\n"
     "PARAM w[2] = { {1, 0, 0, 0}, {2, 0, 0, 0} };\n"
     "TEMP t;\n"
     "ARL a.x, vertex.position.x;\n"
     "ADD t, vertex.position, 3;\n"
     "ADD result.position, t, w[a.x - 2];\n"
     "END\n",
     "vs_2_0; def c0, 0, -1, 1, 0.5; def c2, 1, 0, 0, 0; def c3, 2, 0, 0, 0; def c1, 3, 3, 3, 3;"
     "dcl_position v0; raw 0x02000065; raw 0xB0010000; raw 0x90000000; add r0, v0, c1; raw 0x04000002; raw 0xC00F0000; raw 0x80E40000; raw 0xA0E42000; raw 0xB0000000"},
    {"SWZ: the raw swizzle word after the source",
     "!!ARBvp1.0\n"
     "SWZ result.position, vertex.position, -w, 0, x, -1;\n"
     "END\n",
     "vs_2_0; def c0, 0, -1, 1, 0.5; dcl_position v0; raw 0x03000068; raw 0xC00F0000; raw 0x90E40000; raw 0x15000413"},
    {"texture-coordinate generation planes as state rows",
     "!!ARBvp1.0\n"
     "PARAM p = state.texgen[1].eye.t;\n"
     "DP4 result.texcoord[1].x, p, vertex.position;\n"
     "DP4 result.texcoord[1].y, state.texgen.object.q, vertex.position;\n"
     "MOV result.position, vertex.position;\n"
     "END\n",
     "vs_2_0; def c0, 0, -1, 1, 0.5; dcl_position v0;"
     "dp4 oT1.x, c1, v0; dp4 oT1.y, c2, v0; mov oPos, v0"},
};

// The layer heap the compiler's pools come from, checked for leaks.
class VpGrammar : public pc_test::HeapTest {};

TEST_F(VpGrammar, ProgramsCompileToTheirStreams) {
    for (const Case& c : kPrograms) {
        // The comparison happens inside a shared helper, so a failure would point at the helper's
        // own line. The trace adds the row's name, which tells the rows apart.
        SCOPED_TRACE(c.name);
        pc_test::ExpectStream(kPcKindVertex, c.program, c.want);
    }
}

TEST_F(VpGrammar, StateRowsBecomeOneConstantSlot) {
    // The four rows are bound as one range and all of them are read, so they can stay together as
    // a single block of registers.
    Parsed p("!!ARBvp1.0 PARAM m[4] = { state.matrix.modelview.row[0..3] };"
               "DP4 result.position.x, m[0], vertex.position; DP4 result.position.y, m[1], vertex.position;"
               "DP4 result.position.z, m[2], vertex.position; DP4 result.position.w, m[3], vertex.position; END");
    ProgramCompiler* pc = p.pc;
    ASSERT_EQ(p.rc, 0);
    // last_slot is inclusive, so equal pointers mean exactly one slot. Two null pointers would
    // also be equal, which is why the null check follows before anything is dereferenced.
    ASSERT_EQ(pc->stats.first_slot, pc->stats.last_slot);
    ASSERT_NE(pc->stats.first_slot, nullptr);
    // The slot starts at c1 because c0 holds the fixed literal.
    EXPECT_EQ(pc->stats.first_slot->reg, 1u);
    EXPECT_EQ(pc->stats.first_slot->count, 4u);
    // The total includes that literal: one register for c0 plus four matrix rows makes five.
    EXPECT_EQ(pc->stats.constant_count, 5u);
}

// The results by code: the slot array and its count, the declaration
// records (usage | index << 16) and their count; no texture-unit map in a
// vertex program; an unknown code leaves the output alone.
TEST_F(VpGrammar, ResultsByCode) {
    // m declares four rows but the program reads m[0] and m[1] alone. The unread rows take no
    // register, so the counts checked below are smaller than the declarations suggest.
    Parsed p("!!ARBvp1.0 PARAM m[4] = { state.matrix.projection }; PARAM f = state.fog.color;"
             "DP4 result.position.x, m[0], vertex.position; DP4 result.position.y, m[1], vertex.position;"
             "MUL result.color, f, vertex.texcoord[2]; END");
    // This has to stop the test on failure, since the lines below dereference p.pc and the arrays
    // it owns.
    ASSERT_EQ(p.rc, 0);
    // Indexed directly by result code: eight entries leave v[0] unused and give codes 1 to 7 their
    // own place.
    uintptr_t v[8] = {};
    for (uint32_t code = 1; code <= 7; ++code) EXPECT_EQ(__glPcGetResult(p.pc, code, &v[code]), 0) << code;
    EXPECT_EQ(v[1], reinterpret_cast<uintptr_t>(p.pc->stats.first_slot));
    EXPECT_EQ(v[2], 2u);  // projection rows 0-1 in one slot, the fog colour in another
    const auto* slots = reinterpret_cast<const PcConstantSlot*>(v[1]);
    // Two projection rows plus one fog colour. Adding the counts keeps the check independent of
    // which slot comes first.
    EXPECT_EQ(slots[0].count + slots[1].count, 3u);
    // vertex.position is read twice but declared once, so position and texcoord 2 make two
    // records.
    EXPECT_EQ(v[4], 2u);
    const auto* decls = reinterpret_cast<const uint32_t*>(v[3]);
    EXPECT_EQ(decls[0], 0u);             // position 0
    EXPECT_EQ(decls[1], 5u | 2u << 16);  // texcoord 2
    EXPECT_EQ(v[5], 0u);
    EXPECT_EQ(v[6], 0u);
    EXPECT_EQ(v[7], 0u);
    // A marker value that neither call may overwrite. Codes 8 and 0 lie just outside the valid
    // range 1 to 7 on either side, and both must return -1.
    uintptr_t untouched = 77;
    EXPECT_EQ(__glPcGetResult(p.pc, 8, &untouched), -1);
    EXPECT_EQ(__glPcGetResult(p.pc, 0, &untouched), -1);
    EXPECT_EQ(untouched, 77u);
}

// Each state binding its own slot, ordered by binding; the same binding
// twice shares one.
TEST_F(VpGrammar, StateBindingsBecomeSlotsInBindingOrder) {
    // Eight mentions of state but seven distinct bindings: the fog colour is read through f and
    // again by its full name, and both must resolve to the same slot.
    Parsed p("!!ARBvp1.0 PARAM f = state.fog.color; PARAM m = state.material.back.diffuse;"
               "PARAM l = state.light[2].spot.direction; PARAM p = state.lightprod[1].specular;"
               "TEMP t; MUL t, f, vertex.color; MAD t, m, t, l; MAD t, p, t, state.fog.color;"
               "ADD t, t, state.clip[3].plane; ADD t, t, state.point.size;"
               "ADD result.position, t, state.lightmodel.front.scenecolor; END");
    ProgramCompiler* pc = p.pc;
    // The message is built when parsing fails, and pc can be null then, so it prints -2 instead of
    // reading the scanner's error through a null pointer.
    ASSERT_EQ(p.rc, 0) << (pc ? pc->scan.error : -2);
    std::vector<uint32_t> keys;
    // Slots lie next to each other and last_slot is included in the walk. The test on s ends the
    // loop at once if there are no slots.
    for (const PcConstantSlot* s = pc->stats.first_slot; s && s <= pc->stats.last_slot; ++s) {
        // Must run before the push: keys.size() is then the index of the current slot. Each
        // binding here fills one register, so slot 0 is c1, slot 1 is c2 and so on.
        EXPECT_EQ(s->reg, keys.size() + 1);
        keys.push_back(s->key[0]);
    }
    // Keys in ascending order, not in the order of the source. The top byte rises 1, 2, 3, 4, 6,
    // 7, 8 and alone settles the order here. The indexed bindings carry their index shifted left
    // by four: light[2] gives 2 << 4, lightprod[1] gives 1 << 4 and clip[3] gives 3 << 4.
    const std::vector<uint32_t> want = {1u << 24 | 2u << 16 | 1, 2u << 24 | 6u << 16 | 2u << 4,
                                        3u << 24 | 2u << 16,     4u << 24 | 3u << 16 | 1u << 4,
                                        6u << 24 | 1u << 16,     7u << 24 | 3u << 4,
                                        8u << 24 | 1u << 16};
    EXPECT_EQ(keys, want);
}

TEST_F(VpGrammar, BadProgramsReportTheirErrors) {
    // Many rows sit right at a limit. Relative offsets run from -64 to 63, so + 64 and - 65 are
    // the first bad values; the list a to q is seventeen temporaries, one too many. The attribute
    // rows rest on aliasing: generic attribute 0 shares storage with position and 8 with texcoord
    // 0, so a program may not use both. Declaring the attribute or asking for position invariance
    // already counts as use.
    const struct {
        const char* program;
        int32_t error;
    } cases[] = {
        {"!!ARBvp1.0 TEMP a; TEMP a; END", kPcErrDuplicate},
        {"!!ARBvp1.0 MOV result.position, nothing; END", kPcErrUndefined},
        {"!!ARBvp1.0 MOV result.position, state.matrix.program[32].row[0]; END", kPcErrIndexRange},
        {"!!ARBvp1.0 MOV result.position, state.matrix.mvp.row[4]; END", kPcErrIndexRange},
        {"!!ARBvp1.0 MOV result.position, state.light[8].diffuse; END", kPcErrIndexRange},
        {"!!ARBvp1.0 PARAM p[2] = { program.env[3..1] }; END", kPcErrRangeOrder},
        {"!!ARBvp1.0 PARAM p[2] = { 1, 2, 3 }; END", kPcErrArrayTooSmall},
        {"!!ARBvp1.0 PARAM p[2] = { 1 }; MOV result.position, p[1]; END", kPcErrArrayNotFilled},
        {"!!ARBvp1.0 PARAM p = 1; MOV p, vertex.position; END", kPcErrRegisterType},
        {"!!ARBvp1.0 TEMP t; MOV t.xyzwx, vertex.position; END", kPcErrWriteMask},
        {"!!ARBvp1.0 TEMP t; MOV t, vertex.position.xy; END", kPcErrSwizzle},
        {"!!ARBvp1.0 TEMP t; RCP t, vertex.position.xy; END", kPcErrScalarSuffix},
        {"!!ARBvp1.0 TEMP a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q; END", kPcErrTemporaries},
        {"!!ARBvp1.0 ADDRESS a0; ADDRESS a1; END", kPcErrAddress},
        {"!!ARBvp1.0 OPTION NV_something; END", kPcErrUnsupported},
        {"!!ARBvp1.0 MOV result.position, vertex.position; MOV result.color, vertex.attrib[0]; END", kPcErrAttribMix},
        {"!!ARBvp1.0 OPTION ARB_position_invariant; MOV result.color, vertex.attrib[0]; END", kPcErrAttribMix},
        {"!!ARBvp1.0 ATTRIB a = vertex.attrib[8]; MOV result.color, vertex.texcoord[0]; END", kPcErrAttribMix},
        {"!!ARBvp1.0 ATTRIB m = vertex.matrixindex[0]; END", kPcErrUnsupported},
        {"!!ARBvp1.0 MOV result.position vertex.position; END", kPcErrUnrecognised},
        {"!!ARBvp1.0 OPTION ARB_position_invariant; OPTION ARB_position_invariant; END", kPcErrKeyword},
        {"!!ARBvp1.0 ADDRESS a; ARL a.y, vertex.position.x; END", kPcErrWriteMask},
        {"!!ARBvp1.0 TEMP a; ARL a.x, vertex.position.x; END", kPcErrRegisterType},
        {"!!ARBvp1.0 ARL b.x, vertex.position.x; END", kPcErrUndefined},
        {"!!ARBvp1.0 ADDRESS a; ARL a.x, vertex.position; END", kPcErrUnrecognised},
        {"!!ARBvp1.0 ADDRESS a; PARAM p[2] = {1, 2}; MOV result.position, p[a.x + 64]; END", kPcErrIndexRange},
        {"!!ARBvp1.0 ADDRESS a; PARAM p[2] = {1, 2}; MOV result.position, p[a.x - 65]; END", kPcErrIndexRange},
        {"!!ARBvp1.0 ADDRESS a; PARAM p[2] = {1, 2}; MOV result.position, p[a.y]; END", kPcErrScalarSuffix},
        {"!!ARBvp1.0 TEMP t; PARAM p[2] = {1, 2}; MOV result.position, p[t.x]; END", kPcErrRegisterType},
        {"!!ARBvp1.0 SWZ result.position, vertex.position, x, y, 2, w; END", kPcErrSwizzle},
        {"!!ARBvp1.0 SWZ result.position, vertex.position, x, y, xy, w; END", kPcErrSwizzle},
        {"!!ARBvp1.0 MOV result.position, state.texgen[8].eye.s; END", kPcErrIndexRange},
        {"!!ARBvp1.0 MOV result.position, state.texgen[0].eye.x; END", kPcErrUnrecognised},
        {"!!ARBvp1.0 MOV result.position, vertex.position;", kPcErrUnrecognised},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const Compiled got = CompileText(c.program);
        // Both checks are needed: rc says that the program was refused, and the number says that
        // it was refused for the intended reason and not for some other mistake in the text.
        EXPECT_EQ(got.rc, 1);
        EXPECT_EQ(got.error, c.error) << got.text;
    }
    // Sixteen temporaries are within the limit.
    EXPECT_EQ(CompileText("!!ARBvp1.0 TEMP a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p; END").rc, 0);
}

// Semantic errors name the line (from 0) and the column at the end of the
// offending element: a selector, an index, a name.
TEST_F(VpGrammar, SemanticErrorsNameTheEndOfTheirElement) {
    const struct {
        const char* program;
        const char* text;
    } cases[] = {
        {"!!ARBvp1.0\nTEMP t;\nMOV t, vertex.position.xy;\nEND\n",
         "Error[2,25]:\nSwizzle flag for source register not valid!\n"},
        {"!!ARBvp1.0\nMOV result.position, state.light[9].diffuse;\nEND\n",
         "Error[1,34]:\nIndex out of valid range!\n"},
        {"!!ARBvp1.0\nTEMP t;\nMOV t, nothing;\nEND\n", "Error[2,14]:\nIdentifier not defined yet!\n"},
        {"!!ARBvp1.0\nTEMP t;\n  TEMP t;\nEND\n", "Error[2,8]:\nIdentifier duplicates!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(CompileText(c.program).text, c.text);
    }
}

TEST_F(VpGrammar, ASyntaxErrorNamesItsLineAndToken) {
    // The comma after t is missing, so the parser stops at the token vertex.
    const Compiled got = CompileText("!!ARBvp1.0\nTEMP t;\nMOV t vertex.position;\nEND\n");
    EXPECT_EQ(got.error, kPcErrUnrecognised);
    // Searches for the token alone, which leaves the rest of the wording free to change.
    EXPECT_NE(got.text.find("vertex"), std::string::npos) << got.text;
}

// Runs over the full table because the rows take different paths through the compiler: literals,
// state rows, relative arrays, extra moves and position invariance.
TEST_F(VpGrammar, AFailedAllocationAnywhereLeaksNothing) {
    for (const Case& c : kPrograms) {
        SCOPED_TRACE(c.name);
        pc_test::ExpectEveryFailureLeaksNothing(kPcKindVertex, c.program);
    }
}

// The counterpart of the mixing errors above. Generic attribute 3 aliases the primary colour, and
// the program reads position but not vertex.color, so nothing overlaps. The generic attribute
// keeps a declaration of its own, dcl_blendindices3, where vertex.color would give dcl_color.
TEST_F(VpGrammar, GenericAndConventionalAttributesApartCompile) {
    const Compiled got = CompileText(
        "!!ARBvp1.0 MOV result.position, vertex.position; MOV result.color, vertex.attrib[3]; END");
    ASSERT_EQ(got.rc, 0) << got.text;
    // The expected text is assembled and then disassembled again, so both sides have the same
    // formatting and a mismatch shows as readable instructions instead of token words.
    EXPECT_EQ(shader_asm::Disassemble(got.tokens),
              shader_asm::Disassemble(shader_asm::Tokens("vs_2_0; def c0, 0, -1, 1, 0.5; dcl_position v0;"
                                                         "dcl_blendindices3 v1; mov oPos, v0; mov oD0, v1")));
}

class VpGrammarLayer : public pc_test::ProgramLayerTest {};

TEST_F(VpGrammarLayer, EveryProgramCompilesThroughTheLayer) {
    // Comes before the first compile, which needs the layer open.
    OpenWithLayerServices();
    // Counts up from 1 so that each program is compiled under its own handle within the one open
    // layer.
    int32_t handle = 1;
    for (const Case& c : kPrograms) {
        SCOPED_TRACE(c.name);
        ExpectCompilesInLayer(kPcKindVertex, handle++, c.program);
    }
}

// Every arithmetic instruction of the language, the driver's own opcodes
// among them (DPH 102, FLR 103, SLT 107) and EXP/LOG as EXPP/LOGP, reaches
// the layer's vertex compiler and compiles.
TEST_F(VpGrammarLayer, EveryInstructionCompilesThroughTheLayer) {
    OpenWithLayerServices();
    // Each body may use just c, t and vertex attributes, because the wrapper below declares
    // nothing else, and must write t. Scalar instructions such as RCP and POW need a
    // single-component selector on their sources. MOV, ADD, MUL, DP3, DP4, ARL and SWZ are absent
    // here because the program table already covers them.
    static const char* const kBodies[] = {
        "ABS t, vertex.position;", "FLR t, vertex.position;", "FRC t, vertex.position;", "LIT t, vertex.position;",
        "EX2 t, vertex.position.x;", "EXP t, vertex.position.x;", "LG2 t, vertex.position.y;",
        "LOG t, vertex.position.y;", "RCP t, vertex.position.z;", "RSQ t, vertex.position.w;",
        "POW t, vertex.position.x, vertex.normal.y;", "DPH t, vertex.position, c;", "DST t, vertex.position, c;",
        "MAX t, vertex.position, c;", "MIN t, vertex.position, c;", "SGE t, vertex.position, c;",
        "SLT t, vertex.position, c;", "SUB t, vertex.position, c;", "XPD t, vertex.position, c;",
        "MAD t, vertex.position, c, -vertex.normal;",
    };
    int32_t handle = 1;
    for (const char* body : kBodies) {
        SCOPED_TRACE(body);
        // The closing MOV keeps the tested instruction alive: a write to a temporary that is not
        // read later is dropped, as the dead write in the program table shows, and the layer would
        // then not see the instruction at all.
        const std::string program = std::string("!!ARBvp1.0 PARAM c = {1, 2, 3, 4}; TEMP t; ") + body +
                                    " MOV result.position, t; END";
        ExpectCompilesInLayer(kPcKindVertex, handle++, program.c_str());
    }
}

}  // namespace
