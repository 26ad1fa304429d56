// The two scanners by table: numbers, ranges, selectors and members,
// digits before letters, keywords only before a delimiter, skipped
// characters and headers, line and column counts with CR LF and LF line
// ends, a comment longer than the buffer, a token that cannot fit, and the
// restart between compilations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "OpenGLCore/program/pc_scan.h"
#include "tests/OpenGLCore/program/pc_heap.h"

namespace {

using pc_test::CountingHeap;

// tokens and where run in parallel, entry i of both belonging to the same token. The 0 that ends a
// scan is not stored. error keeps kPcNoError if no compiler could be made, so such a run shows up
// as an empty token list.
struct Lexed {
    std::vector<std::string> tokens;
    std::vector<SourceLocation> where;
    int32_t error = kPcNoError;
};

int Pick(bool vertex, int vp, int fp) { return vertex ? vp : fp; }

// Turns a token into text so that one table can hold expectations for both languages, whose code
// numbers differ. Codes under 256 are the character itself; what is left over prints as code and
// text, so the vertex MOV becomes "264 MOV".
std::string Describe(bool vertex, int code, const PcTokenValue& v) {
    const bool ident = code == Pick(vertex, kVpIdent, kFpIdent), sel = code == Pick(vertex, kVpSelector, kFpSelector);
    if (ident) return std::string("IDENT ") + v.text;
    if (sel) return std::string("SELECTOR ") + v.text;
    if (code == Pick(vertex, kVpInteger, kFpInteger)) return "INTEGER " + std::to_string(v.integer);
    if (code == Pick(vertex, kVpFloat, kFpFloat)) {
        char b[32];
        std::snprintf(b, sizeof b, "FLOAT %g", v.real);
        return b;
    }
    if (code == Pick(vertex, kVpDotDot, kFpDotDot)) return "DOTDOT";
    if (code < 256) return std::string(1, char(code));
    return std::to_string(code) + " " + v.text;
}

// Scans the whole text with a fresh compiler. The length comes from size(), so a NUL inside the
// text does not cut it short.
Lexed Lex(bool vertex, const std::string& text) {
    ProgramCompileRequest r{};
    r.text = text.data();
    r.text_length = uint32_t(text.size());
    ProgramCompiler* pc = __glPcCreateCompiler(vertex ? kPcKindVertex : kPcKindFragment, &r);
    Lexed out;
    if (!pc) return out;
    vertex ? __glArbVpScanRestart(pc) : __glArbFpScanRestart(pc);
    PcTokenValue v{};
    SourceLocation loc{};
    // Code 0 ends the loop for the end of the text and for a failure alike, which is why the error
    // is kept as well. The guard stops a scanner that makes no progress after 100000 tokens
    // instead of hanging the test.
    for (int code, guard = 0; guard < 100000 && (code = vertex ? __glArbVpLex(&v, &loc, pc) : __glArbFpLex(&v, &loc, pc)) != 0;
         ++guard) {
        out.tokens.push_back(Describe(vertex, code, v));
        out.where.push_back(loc);
    }
    // The error lives in the compiler and has to be copied before the free.
    out.error = pc->scan.error;
    __glPcFreeCompiler(pc);
    return out;
}

using Tokens = std::vector<std::string>;

class PcScan : public ::testing::Test {
protected:
    void SetUp() override { CountingHeap::Install(); }
    void TearDown() override {
        // Checked while the counting heap is still installed: whatever a test's compilers
        // allocated must have been freed by now.
        EXPECT_EQ(CountingHeap::live, 0);
        CountingHeap::Uninstall();
    }
};

TEST_F(PcScan, TokensOfBothLanguages) {
    // "c[1..3]" must not read "1." as a float, while "2. " is one. "12abc" separates the
    // languages: the vertex scanner drops the digits, the fragment scanner returns INTEGER 12.
    // rgba is a selector for fragment programs; the vertex scanner gives the '.' and no token for
    // the letters. 99999999999 stops at 2147483647.
    const struct {
        bool vertex;
        const char* text;
        Tokens tokens;
    } cases[] = {
        {true, "1.5e+3", {"FLOAT 1500"}},
        {false, "1.5e+3", {"FLOAT 1500"}},
        {true, ".5 2. ", {"FLOAT 0.5", "FLOAT 2"}},
        {false, ".5 2. ", {"FLOAT 0.5", "FLOAT 2"}},
        {true, "c[1..3]", {"IDENT c", "[", "INTEGER 1", "DOTDOT", "INTEGER 3", "]"}},
        {false, "c[1..3]", {"IDENT c", "[", "INTEGER 1", "DOTDOT", "INTEGER 3", "]"}},
        {true, "1 .. 3", {"INTEGER 1", "DOTDOT", "INTEGER 3"}},
        {false, "1 .. 3", {"INTEGER 1", "DOTDOT", "INTEGER 3"}},
        {true, "1.x", {"INTEGER 1", "SELECTOR x"}},
        {false, "1.x", {"INTEGER 1", "SELECTOR x"}},
        {true, "12abc", {"IDENT abc"}},
        {false, "12abc", {"INTEGER 12", "IDENT abc"}},
        {true, "R0.xyzw", {"IDENT R0", "SELECTOR xyzw"}},
        {false, "R0.rgba", {"IDENT R0", "SELECTOR rgba"}},
        {true, "R0.rgba", {"IDENT R0", "."}},
        {true, "MOVE MOV ABS_SATURATE", {"IDENT MOVE", "264 MOV", "IDENT ABS_SATURATE"}},
        {false, "MOV_SAT TEX 2D CUBE", {"316 MOV_SAT", "363 TEX", "373 2D", "375 CUBE"}},
        {true, "state.light[0].spot.direction",
         {"298 state", ".", "300 light", "[", "INTEGER 0", "]", ".", "315 spot", ".", "317 direction"}},
        {false, "fragment.texcoord[1]", {"264 fragment", ".", "268 texcoord", "[", "INTEGER 1", "]"}},
        {true, "a*(b)", {"IDENT a", "IDENT b"}},
        {false, "a*(b)", {"IDENT a", "IDENT b"}},
        {true, "x !!ARBvp1.0 y # note\nz", {"IDENT x", "IDENT y", "IDENT z"}},
        {false, "x\n!!ARBfp1.0 stuff\ny", {"IDENT x", "IDENT y"}},
        {true, "{ 1, -2 };", {"{", "INTEGER 1", ",", "-", "INTEGER 2", "}", ";"}},
        {true, "99999999999", {"INTEGER 2147483647"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Lex(c.vertex, c.text).tokens, c.tokens) << (c.vertex ? "vp " : "fp ") << c.text;
}

TEST_F(PcScan, LinesAndColumns) {
    // CR LF: both scanners report the same positions.
    for (bool vertex : {true, false}) {
        const Lexed l = Lex(vertex, "MOV a;\r\n  ADD b;");
        ASSERT_EQ(l.where.size(), 6u);
        EXPECT_EQ(l.where[3].first_line, 1) << vertex;
        EXPECT_EQ(l.where[3].first_column, 2) << vertex;
        EXPECT_EQ(l.where[4].first_column, 6) << vertex;
        EXPECT_EQ(l.where[4].last_column, 7) << vertex;
    }
    // Bare line feeds: the fragment scanner keeps counting columns.
    const Lexed v = Lex(true, "MOV a;\n  ADD b;");
    const Lexed f = Lex(false, "MOV a;\n  ADD b;");
    EXPECT_EQ(v.where[3].first_column, 2);
    // The line number moves on but the column does not go back to 0: six characters of the first
    // line plus two blanks give 8, the line feed itself not counted.
    EXPECT_EQ(f.where[3].first_column, 8);
    EXPECT_EQ(f.where[3].first_line, 1);
}

TEST_F(PcScan, ACommentLongerThanTheBufferIsSkipped) {
    for (bool vertex : {true, false}) {
        const std::string text = "a # " + std::string(70000, 'c') + "\nb";
        const Lexed l = Lex(vertex, text);
        EXPECT_EQ(l.tokens, (Tokens{"IDENT a", "IDENT b"})) << vertex;
        EXPECT_EQ(l.error, kPcNoError);
    }
}

TEST_F(PcScan, ATokenThatCannotFitFailsTheCompile) {
    for (bool vertex : {true, false}) {
        const std::string text = "a " + std::string(20000, 'z') + " b";
        const Lexed l = Lex(vertex, text);
        EXPECT_EQ(l.tokens, (Tokens{"IDENT a"})) << vertex;
        EXPECT_EQ(l.error, kPcErrSilent) << vertex;
    }
}

TEST_F(PcScan, RestartResetsTheConditionAndCounters) {
    ProgramCompileRequest r{};
    r.text = "R0.\nfoo";
    r.text_length = 7;
    ProgramCompiler* pc = __glPcCreateCompiler(kPcKindVertex, &r);
    ASSERT_NE(pc, nullptr);
    __glArbVpScanRestart(pc);
    PcTokenValue v{};
    SourceLocation loc{};
    EXPECT_EQ(__glArbVpLex(&v, &loc, pc), kVpIdent);
    EXPECT_EQ(__glArbVpLex(&v, &loc, pc), '.');
    EXPECT_EQ(__glPcScanCondition(pc), kScanMember);
    // The text again from the start, as the next parse sees it.
    pc->scan.pos = 0;
    __glArbVpScanRestart(pc);
    EXPECT_EQ(__glPcScanCondition(pc), kScanInitial);
    EXPECT_EQ(__glArbVpLex(&v, &loc, pc), kVpIdent);
    // Three characters, "R0.", were scanned before the restart, so zeros here show that the
    // counters went back too.
    EXPECT_EQ(loc.first_line, 0);
    EXPECT_EQ(loc.first_column, 0);
    __glPcFreeCompiler(pc);
}

TEST_F(PcScan, NulAndHighBytesAreSkipped) {
    // The length 6 is given because the NUL would end the literal early. The literal is split
    // before c because \xA9c would be read as a single hex escape.
    const std::string text = std::string("a\0b\xC3\xA9" "c", 6);
    EXPECT_EQ(Lex(true, text).tokens, (Tokens{"IDENT a", "IDENT b", "IDENT c"}));
    EXPECT_EQ(Lex(false, text).tokens, (Tokens{"IDENT a", "IDENT b", "IDENT c"}));
}

TEST_F(PcScan, AFailedScannerAllocationFailsTheCompileAndLeavesNothing) {
    ProgramCompileRequest r{};
    r.text = "MOV";
    r.text_length = 3;
    ProgramCompiler* pc = __glPcCreateCompiler(kPcKindFragment, &r);
    ASSERT_NE(pc, nullptr);
    // calls already includes what creating the compiler took, so the next allocation is the one to
    // fail.
    CountingHeap::fail_at = CountingHeap::calls + 1;  // the buffer made at the first scan
    PcTokenValue v{};
    EXPECT_EQ(__glArbFpLex(&v, nullptr, pc), 0);
    EXPECT_EQ(pc->scan.error, kPcErrSilent);
    __glPcFreeCompiler(pc);
}

}  // namespace
