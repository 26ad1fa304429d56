// The fragment program grammar end to end: program texts compiled to
// ps_2_0 streams (one table row per program, compared as disassembly), each
// compiled through the driver by the layer's pixel compiler with status 0;
// the errors of bad programs with their numbers and positions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "OpenGLCore/program/program_compile.h"
#include "tests/OpenGLCore/program/pc_compile_text.h"
#include "tests/OpenGLCore/program/pc_heap.h"
#include "tests/OpenGLCore/program/pc_layer_fixture.h"
#include "tools/shader_asm/shader_asm.h"

namespace {

using pc_test::Compiled;
using pc_test::CountingHeap;

// Sends fragment program texts to the compiler and checks the token stream, the error or the
// texture-unit map that comes back. The kPrograms table drives three tests: one compares streams,
// one makes allocations fail, and one sends the same texts through the layer, so a new row must
// pass all three. Bad programs, error positions and the unit map have their own short texts inside
// their tests. CompileText fixes the program kind to fragment, and the Compiled it returns carries
// a return code, an error number, the message text and the tokens.
Compiled CompileText(const char* text) { return pc_test::CompileText(kPcKindFragment, text); }

// The name serves only as the trace label of a failing row, and want is read by the stream test
// alone; the other two tests over the table use just name and program.
struct Case {
    const char* name;
    const char* program;
    // Worked cases: equal literals share a register, so PARAM a and b both become c2, and env[2]
    // and the fog colour follow as c3 and c4. CMP swaps its last two sources, because the language
    // picks the second operand when the first is below zero while ps_2_0 cmp picks it when the
    // first is zero or more. A colour written in parts is gathered in r0 first, since ps_2_0 wants
    // oC0 written whole. The ps_2_0 sincos needs two constant registers, here c2 and c3.
    const char* want;  // ps_2_0 assembly
};

// c0 (0, -1, 1, 0.5) and c1 (pi, 0.5, 2 pi, 1 / 2 pi) come first, then the
// constants in the order the symbols were declared.
const Case kPrograms[] = {
    {"one texture modulated by the colour",
     "!!ARBfp1.0\n"
     "TEMP t;\n"
     "TEX t, fragment.texcoord[0], texture[0], 2D;\n"
     "MUL result.color, t, fragment.color;\n"
     "END\n",
     "ps_2_0; def c0, 0, -1, 1, 0.5; def c1, 3.14159274, 0.5, 6.28318548, 0.159154937;"
     "dcl t0.xy; dcl_2d s0; texld r0, t0, s0; mul oC0, r0, v0"},
    {"literals deduplicated, state, program parameters and swizzles",
     "!!ARBfp1.0\n"
     "PARAM a = {1, 2, 3, 4};\n"
     "PARAM b = {1, 2, 3, 4};\n"
     "PARAM e = program.env[2];\n"
     "TEMP t, u, unused;\n"
     "MAD t, fragment.color.wzyx, a, b;\n"
     "ADD u, t, state.fog.color;\n"
     "MUL_SAT result.color, u.x, -e;\n"
     "END\n",
     "ps_2_0; def c0, 0, -1, 1, 0.5; def c1, 3.14159274, 0.5, 6.28318548, 0.159154937;"
     "def c2, 1, 2, 3, 4; mad r0, v0.wzyx, c2, c2; add r1, r0, c4; mul_sat oC0, r1.x, -c3"},
    {"projective and biased fetches on two units, a cube map and KIL",
     "!!ARBfp1.0\n"
     "TEMP a, b, c;\n"
     "TXP a, fragment.texcoord[1], texture[1], 2D;\n"
     "TXB b, fragment.texcoord[1], texture[2], CUBE;\n"
     "KIL -a;\n"
     "TEX c, a, texture[1], 2D;\n"
     "LRP result.color, c, a, b;\n"
     "END\n",
     "ps_2_0; def c0, 0, -1, 1, 0.5; def c1, 3.14159274, 0.5, 6.28318548, 0.159154937;"
     "dcl t1.xyz; dcl_2d s1; dcl_cube s2; texldp r0, t1, s1; texldb r1, t1, s2;"
     "raw 0x01000041; raw 0x81E40000; texld r2, r0, s1; lrp oC0, r2, r0, r1"},
    {"partial colour writes through a temporary copied at the end",
     "!!ARBfp1.0\n"
     "OUTPUT out = result.color;\n"
     "MOV out.xyz, fragment.color;\n"
     "MOV out.w, 1;\n"
     "END\n",
     "ps_2_0; def c0, 0, -1, 1, 0.5; def c1, 3.14159274, 0.5, 6.28318548, 0.159154937;"
     "def c2, 1, 1, 1, 1; mov r0.xyz, v0; mov r0.w, c2; mov oC0, r0"},
    {"CMP sources in the stream's order, SUB, FLR, sine and cosine",
     "!!ARBfp1.0\n"
     "TEMP t, s;\n"
     "SUB t, fragment.color, fragment.color.secondary;\n"
     "CMP s, t, fragment.color, fragment.color.secondary;\n"
     "FLR t, s;\n"
     "SCS s, t.x;\n"
     "SIN t.x, s.y;\n"
     "ADD result.color, t, s;\n"
     "END\n",
     "ps_2_0; def c0, 0, -1, 1, 0.5; def c1, 3.14159274, 0.5, 6.28318548, 0.159154937;"
     "def c2, -1.5500992e-06, -2.1701389e-05, 0.0026041667, 0.00026041668; def c3, -0.020833334, -0.125, 1, 0.5;"
     "sub r0, v0, v1; cmp r1, r0, v1, v0; raw 0x02000067; raw 0x800F0000; raw 0x80E40001;"
     "sincos r1.xy, r0.x, c2, c3; raw 0x04000069; raw 0x80010000; raw 0x80550001; raw 0xA0E40002; raw 0xA0E40003;"
     "add oC0, r0, r1"},
};

class FpGrammar : public pc_test::HeapTest {};

TEST_F(FpGrammar, ProgramsCompileToTheirStreams) {
    for (const Case& c : kPrograms) {
        SCOPED_TRACE(c.name);
        pc_test::ExpectStream(kPcKindFragment, c.program, c.want);
    }
}

// Index rows mostly use the first value past an end: row[4], light[8], program[32], and p[2] of a
// two-element array. An operand suffix has one or four components, so .xy and .xyz fail as
// swizzles, yet .xy on RCP gives the scalar error because RCP takes a single component. The mask
// .yx fails for its order, and a text without END is a syntax error.
TEST_F(FpGrammar, BadProgramsReportTheirErrors) {
    const struct {
        const char* program;
        int32_t error;
    } cases[] = {
        {"!!ARBfp1.0\nOPTION ARB_fog_linear; OPTION ARB_fog_linear; END", kPcErrKeyword},
        {"!!ARBfp1.0\nTEMP a; TEMP a; END", kPcErrDuplicate},
        {"!!ARBfp1.0\nMOV result.color, nothing; END", kPcErrUndefined},
        {"!!ARBfp1.0\nALIAS b = nothing; END", kPcErrUndefined},
        {"!!ARBfp1.0\nTEMP t; TEX t, fragment.texcoord[0], texture[8], 2D; END", kPcErrIndexRange},
        {"!!ARBfp1.0\nMOV result.color, fragment.texcoord[8]; END", kPcErrIndexRange},
        {"!!ARBfp1.0\nPARAM p[2] = { program.env[3..1] }; END", kPcErrRangeOrder},
        {"!!ARBfp1.0\nPARAM p[2] = { 1, 2, 3 }; END", kPcErrArrayTooSmall},
        {"!!ARBfp1.0\nPARAM p[0] = { 1 }; END", kPcErrIndexRange},
        {"!!ARBfp1.0\nPARAM p[321] = { 1 }; END", kPcErrIndexRange},
        {"!!ARBfp1.0\nPARAM p[2] = { 1, 2 }; MOV result.color, p[2]; END", kPcErrIndexRange},
        {"!!ARBfp1.0\nMOV result.color, state.matrix.program[32].row[0]; END", kPcErrIndexRange},
        {"!!ARBfp1.0\nMOV result.color, state.matrix.mvp.row[4]; END", kPcErrIndexRange},
        {"!!ARBfp1.0\nMOV result.color, state.light[8].diffuse; END", kPcErrIndexRange},
        {"!!ARBfp1.0\nATTRIB a = fragment.color; MOV a, fragment.color; END", kPcErrKindConflict},
        {"!!ARBfp1.0\nATTRIB a = fragment.color; MOV result.color, a[0]; END", kPcErrKindConflict},
        {"!!ARBfp1.0\nTEMP t; MOV t, fragment.color.xy; END", kPcErrSwizzle},
        {"!!ARBfp1.0\nTEMP t; MOV t, fragment.color.xyz; END", kPcErrSwizzle},
        {"!!ARBfp1.0\nTEMP t; MOV t.yx, fragment.color; END", kPcErrWriteMask},
        {"!!ARBfp1.0\nTEMP t; RCP t, fragment.color.xy; END", kPcErrScalarSuffix},
        {"!!ARBfp1.0\nTEMP t; SWZ t, fragment.color, x, y, 2, w; END", kPcErrSwizzle},
        {"!!ARBfp1.0\nTEMP t; SWZ t, fragment.color, x, y, q, w; END", kPcErrSwizzle},
        {"!!ARBfp1.0\nMOV result.color fragment.color; END", kPcErrUnrecognised},
        {"!!ARBfp1.0\nTEMP t; TEX t, fragment.texcoord[0], texture[0], 4D; END", kPcErrUnrecognised},
        {"!!ARBfp1.0\nMOV result.color, fragment.color;", kPcErrUnrecognised},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const Compiled got = CompileText(c.program);
        // The return code is 1 for semantic and syntax errors alike, so only the error number
        // tells the rows apart.
        EXPECT_EQ(got.rc, 1);
        EXPECT_EQ(got.error, c.error) << got.text;
    }
    // The limits' ends are accepted.
    const char* const kFine[] = {
        "!!ARBfp1.0\nOPTION ARB_fog_linear; OPTION ARB_precision_hint_nicest; MOV result.color, fragment.color; END",
        "!!ARBfp1.0\nMOV result.color, state.matrix.program[31].row[3]; END",
        "!!ARBfp1.0\nPARAM p[2] = { 1 }; PARAM q[] = { 1, 2, 3 }; MOV result.color, q[2]; END",
    };
    // These sit just inside the limits the bad rows cross: program[31] and row[3] pass where 32
    // and 4 fail. An array may have fewer initialisers than its size, and q[] takes its size, 3,
    // from its list, so q[2] is its last element. Two options may stand together when they are not
    // the same one twice.
    for (const char* program : kFine) EXPECT_EQ(CompileText(program).rc, 0) << program;
}

// A semantic error names its line (from 0) and the column after the
// offending element (a carriage return starts the column again, a line
// feed alone does not); a syntax error the token's text.
TEST_F(FpGrammar, ErrorsNameTheirPlace) {
    Compiled got = CompileText("!!ARBfp1.0\r\nTEMP t;\r\nMOV t, fragment.color.xy;\r\nEND\r\n");
    EXPECT_EQ(got.error, kPcErrSwizzle);
    // Counting from 0, the operand starts at column 7 and is 17 characters long, so the column
    // after it is 24.
    EXPECT_EQ(got.text, "Error[2,24]:\nSwizzle flag for source register not valid!\n");
    got = CompileText("!!ARBfp1.0\nTEMP t;\nMOV t, fragment.color.xy;\nEND\n");
    // With line feeds alone the column runs on over the whole text: 10 characters of header, 7 of
    // the TEMP line and 24 of this one make 41. The line feeds themselves add nothing, and the
    // line number is still 2.
    EXPECT_EQ(got.text, "Error[2,41]:\nSwizzle flag for source register not valid!\n");
    got = CompileText("!!ARBfp1.0\nTEMP t;\nMOV t fragment.color;\nEND\n");
    // The comma is missing after t, so the parser stops at the next token and quotes it; this
    // message has no line or column.
    EXPECT_EQ(got.text, "\nProgram syntax error,unrecognized identifier:  'fragment'");
}

// The declared colour output and result.color are one output; unused
// temporaries and parameters take no register.
TEST_F(FpGrammar, OneColourOutputAndNoRegisterForTheUnused) {
    // Although a is declared before b, b gets r0, and the four nines produce no def c2. Both whole
    // writes of the colour go straight to oC0, with no gathering temporary.
    const Compiled got = CompileText(
        "!!ARBfp1.0\nPARAM unused = {9, 9, 9, 9}; TEMP a, b; OUTPUT o = result.color;"
        "MOV b, fragment.color; MOV o, b; MOV result.color, b; END");
    ASSERT_EQ(got.rc, 0) << got.text;
    // The wanted text is assembled and then disassembled, so both sides are spelled by the same
    // disassembler and its number format cannot cause a mismatch.
    EXPECT_EQ(shader_asm::Disassemble(got.tokens),
              shader_asm::Disassemble(shader_asm::Tokens(
                  "ps_2_0; def c0, 0, -1, 1, 0.5; def c1, 3.14159274, 0.5, 6.28318548, 0.159154937;"
                  "mov r0, v0; mov oC0, r0; mov oC0, r0")));
}

// The texture-unit map: each fetched unit's target and sampler, 16 entries;
// the units used one bit each.
TEST_F(FpGrammar, TheTextureUnitMapRecordsEachFetchedUnit) {
    // Parsed keeps the compiler state open after the parse, which the result queries below need;
    // CompileText hands back only finished values.
    pc_test::Parsed p(kPcKindFragment,
                      "!!ARBfp1.0\nTEMP a;\nTEX a, fragment.texcoord[1], texture[2], CUBE;\n"
                      "TXP a, a, texture[5], 3D;\nMOV result.color, a;\nEND\n");
    ASSERT_EQ(p.rc, 0);
    ASSERT_EQ(__glPcCheckLimits(p.pc), 0);
    uintptr_t map = 0, count = 0, used = 0;
    // Results come back through a uintptr_t whatever they are: this one is the address of the map,
    // while the next two are plain numbers.
    ASSERT_EQ(__glPcGetResult(p.pc, 5, &map), 0);
    ASSERT_EQ(__glPcGetResult(p.pc, 6, &count), 0);
    ASSERT_EQ(__glPcGetResult(p.pc, 7, &used), 0);
    EXPECT_EQ(count, 16u);
    const auto* entries = reinterpret_cast<const uint32_t*>(map);
    // The target sits above the low byte and the sampler unit within it: the cube map on unit 2
    // gives 0x402, and the 3D texture on unit 5 gives 0x305.
    EXPECT_EQ(entries[2], 4u << 8 | 2);
    EXPECT_EQ(entries[5], 3u << 8 | 5);
    // A unit that is not fetched holds all ones, not zero.
    EXPECT_EQ(entries[0], 0xFFFFFFFFu);
    // The TXP takes its coordinates from a temporary, so it adds only its unit's bit: 2 + 4 + 32 =
    // 38.
    EXPECT_EQ(used, (1u << 1) | (1u << 2) | (1u << 5));  // texcoord 1 read, units 2 and 5 fetched
}

TEST_F(FpGrammar, AFailedAllocationAnywhereLeaksNothing) {
    for (const Case& c : kPrograms) {
        SCOPED_TRACE(c.name);
        // The rows differ in their literals, temporaries, outputs and fetches, so the failures are
        // tried over different sets of symbols and not on one simple program.
        pc_test::ExpectEveryFailureLeaksNothing(kPcKindFragment, c.program);
    }
}

class FpGrammarLayer : public pc_test::ProgramLayerTest {};

// Only success is checked here; the stream itself is not compared, so want is not passed on.
TEST_F(FpGrammarLayer, EveryProgramCompilesThroughTheLayer) {
    OpenWithLayerServices();
    // Counting up gives each program of the test its own handle.
    int32_t handle = 1;
    for (const Case& c : kPrograms) {
        SCOPED_TRACE(c.name);
        ExpectCompilesInLayer(kPcKindFragment, handle++, c.program);
    }
}

}  // namespace

namespace {

// Every instruction of the language and every binding kind reaches the
// layer's pixel compiler and compiles.
TEST_F(FpGrammarLayer, EveryInstructionCompilesThroughTheLayer) {
    // The layer services must be open before the first program is compiled; one opening serves the
    // whole loop.
    OpenWithLayerServices();
    // Each body is a statement that fits between the declarations of c and t and the final MOV.
    // Some leave out an index, as in fragment.texcoord and texture, to cover the short forms as
    // well.
    static const char* const kBodies[] = {
        "ABS t, fragment.color;", "FLR t, fragment.color;", "FRC t, fragment.color;", "MOV_SAT t, fragment.color;",
        "COS t, fragment.color.x;", "EX2 t, fragment.color.y;", "LG2 t, fragment.color.z;",
        "RCP t, fragment.color.w;", "RSQ t, fragment.color.x;", "SIN t, fragment.color.x;",
        "SCS t.xy, fragment.color.x;", "POW t, fragment.color.x, c.y;", "ADD_SAT t, fragment.color, c;",
        "DP3 t, fragment.color, c;", "DP4 t, fragment.color, c;", "DPH t, fragment.color, c;",
        "DST t, fragment.color, c;", "MAX t, fragment.color, c;", "MIN t, fragment.color, c;",
        "MUL t, fragment.color, c;", "SGE t, fragment.color, c;", "SLT t, fragment.color, c;",
        "SUB t, fragment.color, c;", "XPD t, fragment.color, c;", "CMP t, fragment.color, c, -c;",
        "LRP t, fragment.color, c, -c;", "MAD_SAT t, fragment.color, c, -c;", "SWZ t, fragment.color, -x, 1, 0, w;",
        "TEX t, fragment.texcoord[3], texture[3], 3D;", "TXP t, fragment.texcoord, texture, 1D;",
        "TXB t, fragment.texcoord[7], texture[5], RECT;", "TEX_SAT t, fragment.texcoord, texture, CUBE;",
        "KIL fragment.color;", "MOV t, fragment.color.secondary;", "MUL t, state.texenv[1].color, c;",
        "ADD t, state.depth.range, state.fog.params;", "DP4 t.x, state.matrix.texture[2].invtrans.row[1], c;",
        "MUL t, state.lightprod[1].front.diffuse, program.local[4];",
        "LIT t, fragment.color;", "MOV t, fragment.fogcoord;", "MOV t, fragment.position;", "MOV result.depth.z, fragment.color;", "KIL -fragment.color.xyzx;",
    };
    int32_t handle = 1;
    for (const char* body : kBodies) {
        SCOPED_TRACE(body);
        // The first body gives "PARAM c = {1, 2, 3, 4}; TEMP t; ABS t, fragment.color; MOV
        // result.color, t; END". The closing MOV makes t count towards the output, and gives
        // bodies such as KIL a colour write too. The string is a named local, so the pointer from
        // c_str() stays valid during the call.
        const std::string program = std::string("!!ARBfp1.0\nPARAM c = {1, 2, 3, 4}; TEMP t; ") + body +
                                    " MOV result.color, t; END";
        ExpectCompilesInLayer(kPcKindFragment, handle++, program.c_str());
    }
}

}  // namespace
