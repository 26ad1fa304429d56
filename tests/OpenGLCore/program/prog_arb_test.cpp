// ARB program objects through the entry stubs: names, binding and the
// wrong-target bind, program strings and their compile results, the
// program queries, environment and local parameters, namespace growth and
// hashing, sharing and deletion while bound, and bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/OpenGLCore/program/prog_front_hooks.h"

namespace nivra_test {
namespace {

constexpr GLenum kVp = GL_VERTEX_PROGRAM_ARB, kFp = GL_FRAGMENT_PROGRAM_ARB;

void Gen(GLsizei n, GLuint* names) { GlCall(kSlot_glGenPrograms, n, names); }
void Delete(GLuint name) { GlCall(kSlot_glDeletePrograms, GLsizei{1}, static_cast<const GLuint*>(&name)); }
void Bind(GLenum target, GLuint name) { GlCall(kSlot_glBindProgram, target, name); }
GLboolean IsProgram(GLuint name) { return GlCall<GLboolean>(kSlot_glIsProgramARB, name); }
// Passes the length without a terminator, so an empty string reaches the entry as length 0.
void String(GLenum target, const std::string& s, GLenum format = GL_PROGRAM_FORMAT_ASCII_ARB) {
    GlCall(kSlot_glProgramString, target, format, static_cast<GLsizei>(s.size()), static_cast<const void*>(s.data()));
}
// -7 is a value none of the tested queries should return, so getting it back means that nothing
// was written; 0 would not do, since it is a real answer.
GLint Iv(GLenum target, GLenum pname, GLint start = -7) {
    GLint v = start;
    GlCall(kSlot_glGetProgramivARB, target, pname, &v);
    return v;
}
GLint Integer(GLenum pname) {
    GLint v[4] = {-7, -7, -7, -7};
    GlCall(kSlot_glGetIntegerv, pname, static_cast<GLint*>(v));
    return v[0];
}
void Env(GLenum target, GLuint i, float x, float y, float z, float w) {
    GlCall(kSlot_glProgramEnvParameter4f, target, i, x, y, z, w);
}
void Local(GLenum target, GLuint i, float x, float y, float z, float w) {
    GlCall(kSlot_glProgramLocalParameter4f, target, i, x, y, z, w);
}
// Filled with -1 first, so the zeros of a new program's parameters can be told from a query that
// wrote nothing.
std::vector<float> GetLocal(GLenum target, GLuint i) {
    std::vector<float> v(4, -1.0f);
    GlCall(kSlot_glGetProgramLocalParameterfv, target, i, v.data());
    return v;
}
void Begin() { GlCall(kSlot_glBegin, GLenum{4}); }
void End() { GlCall(kSlot_glEnd); }

using ArbProgramTest = ProgFixture;

TEST_F(ArbProgramTest, NamesAreReservedByGenerationAndObjectsMadeByTheFirstBind) {
    GLuint names[3] = {};
    Gen(3, names);
    EXPECT_EQ(names[0], 1u);
    EXPECT_EQ(names[2], 3u);
    EXPECT_TRUE(IsProgram(2));
    EXPECT_FALSE(IsProgram(0));
    EXPECT_FALSE(IsProgram(4));
    // IsProgram is already true for 2 with no object behind the name; the bind below makes the
    // object.
    EXPECT_EQ(__glLookupName(c.ctx, ProgNs(c.ctx->ns.programs), 2), nullptr);  // reserved only
    Bind(kVp, 2);
    EXPECT_EQ(Iv(kVp, GL_PROGRAM_BINDING_ARB), 2);
    EXPECT_NE(__glLookupName(c.ctx, ProgNs(c.ctx->ns.programs), 2), nullptr);
    // A name bound without generation becomes used.
    Bind(kFp, 40);
    EXPECT_TRUE(IsProgram(40));
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    ASSERT_EQ(hooks.Calls("program_bound").size(), 2u);
}

TEST_F(ArbProgramTest, BadCallsRecordTheirErrorsAndChangeNothing) {
    GLuint names[2] = {};
    // A bound program 5 makes an unwanted change visible: the checks below expect 5 to stay on the
    // vertex target and 0 on the fragment target, and 5 is what the wrong-target case tries to
    // bind.
    Bind(kVp, 5);
    struct Case {
        const char* what;
        // A plain function pointer: the lambdas capture nothing, so the names array is handed to
        // them as an argument.
        void (*call)(GLuint* names);
        GLenum error;
    } cases[] = {
        {"generate none", [](GLuint* n) { Gen(0, n); }, GL_INVALID_VALUE},
        {"generate negative", [](GLuint* n) { Gen(-2, n); }, GL_INVALID_VALUE},
        {"generate into null", [](GLuint*) { Gen(1, nullptr); }, GL_INVALID_VALUE},
        {"delete none", [](GLuint* n) { GlCall(kSlot_glDeletePrograms, GLsizei{0}, static_cast<const GLuint*>(n)); },
         GL_INVALID_VALUE},
        {"delete from null", [](GLuint*) { GlCall(kSlot_glDeletePrograms, GLsizei{1}, static_cast<const GLuint*>(nullptr)); },
         GL_INVALID_VALUE},
        {"bind another target enum", [](GLuint*) { Bind(0x0DE1, 3); }, GL_INVALID_ENUM},
        {"bind a vertex program as fragment program", [](GLuint*) { Bind(kFp, 5); }, GL_INVALID_OPERATION},
        {"string of length 0", [](GLuint*) { String(kVp, ""); }, GL_INVALID_VALUE},
        {"string of another format", [](GLuint*) { String(kVp, "!!ARBvp1.0\nEND", 0x1234); }, GL_INVALID_ENUM},
        {"string null", [](GLuint*) {
             // The length is 4 so that the null pointer, not the length, is what gets refused.
             GlCall(kSlot_glProgramString, kVp, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei{4}, static_cast<const void*>(nullptr));
         }, GL_INVALID_VALUE},
        {"string of another target", [](GLuint*) { String(0x1234, "x"); }, GL_INVALID_ENUM},
        {"get string of another pname", [](GLuint*) {
             char b[4];
             GlCall(kSlot_glGetProgramString, kVp, GLenum{GL_PROGRAM_LENGTH_ARB}, static_cast<void*>(b));
         }, GL_INVALID_ENUM},
        {"unknown program pname", [](GLuint*) { Iv(kVp, 0x1234); }, GL_INVALID_ENUM},
        {"environment index at the limit", [](GLuint*) { Env(kVp, 96, 1, 2, 3, 4); }, GL_INVALID_VALUE},
        {"local index at the fragment limit", [](GLuint*) { Local(kFp, 24, 1, 2, 3, 4); }, GL_INVALID_VALUE},
        {"bind inside glBegin/glEnd", [](GLuint*) { Begin(); Bind(kVp, 6); End(); }, GL_INVALID_OPERATION},
        {"string inside glBegin/glEnd", [](GLuint*) { Begin(); String(kVp, "x"); End(); }, GL_INVALID_OPERATION},
    };
    for (const Case& k : cases) {
        k.call(names);
        // The error is read before the queries, which could record one of their own. The second
        // read shows that a case leaves exactly one error, including the cases that call glBegin,
        // an entry and glEnd in a row.
        EXPECT_EQ(GlError(), k.error) << k.what;
        EXPECT_EQ(GlError(), GL_NO_ERROR) << k.what;
        EXPECT_EQ(Iv(kVp, GL_PROGRAM_BINDING_ARB), 5) << k.what;
        EXPECT_EQ(Iv(kFp, GL_PROGRAM_BINDING_ARB), 0) << k.what;
        EXPECT_EQ(Iv(kVp, GL_PROGRAM_LENGTH_ARB), 0) << k.what;
    }
    EXPECT_TRUE(hooks.Calls("compile").empty());
    // A bad target of the query writes nothing; a null destination is ignored.
    EXPECT_EQ(Iv(0x1234, GL_PROGRAM_BINDING_ARB), -7);
    EXPECT_EQ(GlError(), GL_INVALID_ENUM);
    GlCall(kSlot_glGetProgramivARB, kVp, GLenum{GL_PROGRAM_BINDING_ARB}, static_cast<GLint*>(nullptr));
    EXPECT_EQ(GlError(), GL_NO_ERROR);
}

TEST_F(ArbProgramTest, AProgramStringIsKeptAndCompiled) {
    Bind(kVp, 1);
    const std::string text = "!!ARBvp1.0\nEND";  // 14 bytes
    String(kVp, text);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    ASSERT_EQ(hooks.Calls("compile").size(), 1u);
    EXPECT_EQ(hooks.Calls("compile")[0].a, 14u);
    EXPECT_EQ(Iv(kVp, GL_PROGRAM_LENGTH_ARB), 14);
    EXPECT_EQ(Iv(kVp, GL_PROGRAM_FORMAT_ARB), static_cast<GLint>(GL_PROGRAM_FORMAT_ASCII_ARB));
    // 7 and 1 are what the hook double's Compile writes into the result, so these queries show
    // that the numbers travel from the back end to the caller.
    EXPECT_EQ(Iv(kVp, GL_PROGRAM_NATIVE_INSTRUCTIONS_ARB), 7);
    EXPECT_EQ(Iv(kVp, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB), 1);
    EXPECT_EQ(Integer(GL_PROGRAM_ERROR_POSITION_ARB), -1);
    char out[20];
    std::memset(out, 0x7F, sizeof out);
    GlCall(kSlot_glGetProgramString, kVp, GLenum{GL_PROGRAM_STRING_ARB}, static_cast<void*>(out));
    EXPECT_EQ(std::string(out, 14), text);
    EXPECT_EQ(out[14], 0x7F);  // no terminator
    // The fragment target's default program has no text: one NUL.
    std::memset(out, 0x7F, sizeof out);
    GlCall(kSlot_glGetProgramString, kFp, GLenum{GL_PROGRAM_STRING_ARB}, static_cast<void*>(out));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0x7F);
    EXPECT_EQ(ProgramWord() & 0x10, 0x10u);
    GlCall(kSlot_glEnable, GLenum{GL_VERTEX_PROGRAM_ARB});
    // in_force is looked at after validation, which brings it up to date. The vertex target is
    // enabled and has a compiled program; the fragment target was not enabled and has no text, so
    // it stays 0.
    __glValidateState(c.ctx);  // as the next draw does
    EXPECT_EQ(Prog(c.ctx).arb.in_force[0], 1);
    EXPECT_EQ(Prog(c.ctx).arb.in_force[1], 0);
}

TEST_F(ArbProgramTest, AFailedCompileReportsItsPositionAndStringWithOneError) {
    Bind(kVp, 1);
    String(kVp, "!!ARBvp1.0\nEND");
    GlCall(kSlot_glEnable, GLenum{GL_VERTEX_PROGRAM_ARB});
    hooks.compile_result = 0;
    // 11 is the offset of MOVE: ten characters of header and one line feed come before it. The
    // position is scripted, so the test follows it through the entry and does not test a parser.
    hooks.compile_position = 11;
    hooks.compile_error = "line 2: unexpected token";
    hooks.compile_records = GL_INVALID_VALUE;  // the hook's own error gives way
    String(kVp, "!!ARBvp1.0\nMOVE");
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    EXPECT_EQ(Integer(GL_PROGRAM_ERROR_POSITION_ARB), 11);
    const auto* s = GlCall<const GLubyte*>(kSlot_glGetString, GLenum{GL_PROGRAM_ERROR_STRING_ARB});
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(s), "line 2: unexpected token");
    // 11 + 4 = 15: the text is stored even though it did not compile.
    EXPECT_EQ(Iv(kVp, GL_PROGRAM_LENGTH_ARB), 15);  // the new text stays
    __glValidateState(c.ctx);
    EXPECT_EQ(Prog(c.ctx).arb.in_force[0], 0);  // no longer compiled
    // A later success clears the position and string.
    hooks.compile_result = 1;
    // compile_position and compile_error still hold 11 and the old message, and Compile writes
    // them into the result again. The -1 and the empty string below therefore come from the entry,
    // which does not report them after a success.
    hooks.compile_records = 0;
    String(kVp, "!!ARBvp1.0\nEND");
    EXPECT_EQ(Integer(GL_PROGRAM_ERROR_POSITION_ARB), -1);
    EXPECT_STREQ(reinterpret_cast<const char*>(GlCall<const GLubyte*>(kSlot_glGetString, GLenum{GL_PROGRAM_ERROR_STRING_ARB})), "");
}

TEST_F(ArbProgramTest, ProgramQueriesByTable) {
    struct Row {
        // -7 is Iv's start value: for those rows the query must leave the destination alone and
        // still record no error. Nothing is bound, so the rows are answered for the default
        // programs.
        GLenum target, pname;
        GLint value;  // -7: written nothing
    } rows[] = {
        {kVp, GL_MAX_PROGRAM_INSTRUCTIONS_ARB, 128},
        {kVp, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB, 0},
        {kFp, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB, 64},
        {kFp, GL_MAX_PROGRAM_TEMPORARIES_ARB, 12},
        {kFp, GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB, 32},
        {kVp, GL_MAX_PROGRAM_ATTRIBS_ARB, 16},
        {kVp, GL_MAX_PROGRAM_ADDRESS_REGISTERS_ARB, 1},
        {kVp, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB, 96},
        {kFp, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB, 24},
        {kFp, GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB, 32},
        {kVp, GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB, 32},
        {kVp, GL_PROGRAM_BINDING_ARB, 0},
        {kVp, GL_PROGRAM_FORMAT_ARB, 0},
        {kVp, GL_PROGRAM_INSTRUCTIONS_ARB, -7},
        {kFp, GL_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB, -7},
        {kFp, GL_PROGRAM_ALU_INSTRUCTIONS_ARB, -7},
        {kFp, GL_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB, -7},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Iv(r.target, r.pname), r.value) << std::hex << r.pname;
        EXPECT_EQ(GlError(), GL_NO_ERROR) << std::hex << r.pname;
    }
}

TEST_F(ArbProgramTest, EnvironmentParametersStoreOnlyChangesAndStopAtTheLimit) {
    Env(kVp, 95, 1, 2, 3, 4);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    float v[4] = {};
    GlCall(kSlot_glGetProgramEnvParameterfv, kVp, GLuint{95}, static_cast<GLfloat*>(v));
    EXPECT_EQ(v[3], 4.0f);
    EXPECT_EQ(ProgramWord() & 0x40, 0x40u);
    // Parameter 95 is marked as one bit: 95 = 2 * 32 + 31, so bit 31 of word 2. The first index
    // picks the target, 0 being vertex.
    EXPECT_EQ(Prog(c.ctx).arb.env_dirty[0][2], 1u << 31);
    double d[4] = {};
    GlCall(kSlot_glGetProgramEnvParameterdv, kVp, GLuint{95}, static_cast<GLdouble*>(d));
    EXPECT_EQ(d[1], 2.0);
    // The same value again: no flush of pending vertex work, no mark.
    ClearMarks();
    Prog(c.ctx).arb.env_dirty[0][2] = 0;
    // A begin mode of 3 plays the part of pending vertex work. A flush would change it, so finding
    // 3 afterwards means that no flush took place; the later call with 5 in w must change it.
    c.ctx->imm.begin_mode = 3;
    Env(kVp, 95, 1, 2, 3, 4);
    EXPECT_EQ(c.ctx->imm.begin_mode, 3u);
    EXPECT_EQ(ProgramWord(), 0u);
    EXPECT_EQ(Prog(c.ctx).arb.env_dirty[0][2], 0u);
    // A change flushes first.
    Env(kVp, 95, 1, 2, 3, 5);
    EXPECT_NE(c.ctx->imm.begin_mode, 3u);
    EXPECT_EQ(ProgramWord() & 0x40, 0x40u);
    // The fragment target has its own array and limit.
    Env(kFp, 23, 9, 9, 9, 9);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    // 24 would be inside the vertex array of 96; here it is the first index past the end of the
    // fragment array.
    Env(kFp, 24, 9, 9, 9, 9);
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
}

TEST_F(ArbProgramTest, LocalParametersFollowTheBoundProgram) {
    Bind(kVp, 1);
    Local(kVp, 3, 1, 2, 3, 4);
    EXPECT_EQ(ProgramWord() & 0x100, 0x100u);
    EXPECT_EQ(GetLocal(kVp, 3), (std::vector<float>{1, 2, 3, 4}));
    Bind(kVp, 2);
    EXPECT_EQ(GetLocal(kVp, 3), (std::vector<float>{0, 0, 0, 0}));
    GlCall(kSlot_glProgramLocalParameter4d, kVp, GLuint{3}, 5.0, 6.0, 7.0, 8.0);
    Bind(kVp, 1);
    EXPECT_EQ(GetLocal(kVp, 3), (std::vector<float>{1, 2, 3, 4}));
    Bind(kVp, 2);
    EXPECT_EQ(GetLocal(kVp, 3), (std::vector<float>{5, 6, 7, 8}));
    // An equal value marks nothing.
    ClearMarks();
    Local(kVp, 3, 5, 6, 7, 8);
    EXPECT_EQ(ProgramWord(), 0u);
    // Rebinding the bound name re-runs only the bind hook; its true marks the program.
    hooks.bound_answer = true;
    const size_t before = hooks.Calls("program_bound").size();
    Bind(kVp, 2);
    EXPECT_EQ(hooks.Calls("program_bound").size(), before + 1);
    // The word was 0 just before, and rebinding the same name marks nothing by itself, so the mark
    // comes from the hook's answer of true.
    EXPECT_EQ(ProgramWord() & 0x10, 0x10u);
}

TEST_F(ArbProgramTest, TheDirectTableGrowsFromAStoredNameAndTurnsToHashChains) {
    GlNamespace* ns = ProgNs(c.ctx->ns.programs);
    // A new namespace looks names up by index in a table of 256. Binding 300 enlarges it to 801,
    // and binding 1023 replaces it by hash chains, which shows as direct turning null.
    EXPECT_EQ(ns->direct_size, 256u);
    Bind(kVp, 5);
    Bind(kVp, 300);
    EXPECT_EQ(ns->direct_size, 801u);
    void* five = __glLookupName(c.ctx, ns, 5);
    void* three_hundred = __glLookupName(c.ctx, ns, 300);
    EXPECT_EQ(__glLookupName(c.ctx, ns, 900), nullptr);  // beyond the table: no chain search
    Bind(kVp, 1023);
    EXPECT_EQ(ns->direct, nullptr);
    // The pointers were taken before the change, so equality shows that the objects were carried
    // over as they are and not made again.
    EXPECT_EQ(__glLookupName(c.ctx, ns, 5), five);
    EXPECT_EQ(__glLookupName(c.ctx, ns, 300), three_hundred);
    EXPECT_NE(__glLookupName(c.ctx, ns, 1023), nullptr);
    // Binding them again finds the same objects.
    Bind(kVp, 300);
    EXPECT_EQ(Prog(c.ctx).arb.current[0], three_hundred);
    // The largest name works in the chains and goes again.
    Bind(kVp, 0xFFFFFFFFu);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    EXPECT_TRUE(IsProgram(0xFFFFFFFFu));
    Delete(0xFFFFFFFFu);
    EXPECT_FALSE(IsProgram(0xFFFFFFFFu));
    EXPECT_EQ(Iv(kVp, GL_PROGRAM_BINDING_ARB), 0);
}

TEST_F(ArbProgramTest, DeletingTheBoundProgramBindsTheDefault) {
    Bind(kVp, 5);
    Local(kVp, 0, 1, 1, 1, 1);
    const size_t blocks = GlRecordingBackEnd::LiveBlocks();
    Delete(5);
    EXPECT_EQ(Iv(kVp, GL_PROGRAM_BINDING_ARB), 0);
    EXPECT_FALSE(IsProgram(5));
    EXPECT_EQ(GetLocal(kVp, 0), (std::vector<float>{0, 0, 0, 0}));
    // No other context holds program 5, so its memory goes at once; ArbSharingTest covers the case
    // where it must wait.
    EXPECT_LT(GlRecordingBackEnd::LiveBlocks(), blocks);
    ASSERT_EQ(hooks.Calls("release_program_data").size(), 1u);
    EXPECT_EQ(hooks.Calls("release_program_data")[0].a, 0x105u);  // the data the bind hook kept
    // Deleting names without objects, never used, or 0 changes nothing.
    Delete(77);
    Delete(0);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
}

TEST_F(ArbProgramTest, AllocationFailuresKeepTheOldBindingAndLeaveNothingBehind) {
    Bind(kVp, 4);
    Bind(kVp, 5);  // 5 joins the used range of 4: marking 6 needs no record either
    GlNamespace* ns = ProgNs(c.ctx->ns.programs);
    struct Case {
        const char* what;
        // Counted from the FailAllocation call. Making the object comes first; the second
        // allocation is the context's record while the table is direct, and the hash node once it
        // is not. Each row uses a fresh name, because a name that has its object would allocate
        // less.
        uint32_t nth;  // the allocation that fails
        uint32_t name;
        bool hashed;
    } cases[] = {
        {"the object", 1, 6, false},
        {"the context record", 2, 7, false},
        {"the hash node", 2, 1024, true},
    };
    for (const Case& k : cases) {
        // Binding 1023 turns the table into chains, as the hashed case needs, and 1022 and 1023
        // put used names next to 1024. Binding 5 again restores what the checks below expect.
        if (k.hashed && ns->direct) {
            Bind(kVp, 1023);
            Bind(kVp, 1022);
            Bind(kVp, 5);
            ASSERT_EQ(ns->direct, nullptr);
        }
        const uint32_t name = k.name;
        const size_t blocks = GlRecordingBackEnd::LiveBlocks();
        GlRecordingBackEnd::FailAllocation(k.nth);
        Bind(kVp, name);
        EXPECT_EQ(GlError(), GL_OUT_OF_MEMORY) << k.what;
        EXPECT_EQ(Iv(kVp, GL_PROGRAM_BINDING_ARB), 5) << k.what;
        EXPECT_EQ(__glLookupName(c.ctx, ns, name), nullptr) << k.what;
        // Where the second allocation fails the object already exists, so an equal count shows
        // that it was freed again and that the name was not left half made.
        EXPECT_EQ(GlRecordingBackEnd::LiveBlocks(), blocks) << k.what;
        // The next try works.
        Bind(kVp, name);
        EXPECT_EQ(GlError(), GL_NO_ERROR) << k.what;
        EXPECT_EQ(Iv(kVp, GL_PROGRAM_BINDING_ARB), static_cast<GLint>(name)) << k.what;
        Bind(kVp, 5);
    }
    // The text of a program string.
    GlRecordingBackEnd::FailAllocation(1);
    String(kVp, "!!ARBvp1.0\nEND");
    EXPECT_EQ(GlError(), GL_OUT_OF_MEMORY);
    // Without memory for its text the string is dropped whole: length 0, and the compile hook does
    // not run.
    EXPECT_EQ(Iv(kVp, GL_PROGRAM_LENGTH_ARB), 0);
    EXPECT_TRUE(hooks.Calls("compile").empty());
}

// Two contexts sharing their objects.
class ArbSharingTest : public ProgFixture {
protected:
    // Both contexts report to one hook double, told apart by the ctx of a call. After share_lists
    // they use the same program namespace; c is made current so that a test begins there.
    ArbSharingTest() {
        hooks.Install(b.ctx);
        b.ctx->methods.share_lists(b.ctx, c.ctx);
        __glSetCurrentContext(c.ctx);
    }
    // The entry stubs act on the current context, so Bind, Delete and the queries work on t from
    // here on.
    void In(GlTestContext& t) { __glSetCurrentContext(t.ctx); }
    GlTestContext b;
};

TEST_F(ArbSharingTest, AProgramDeletedInOneContextLivesWhileTheOtherHasItBound) {
    EXPECT_EQ(b.ctx->ns.programs, c.ctx->ns.programs);
    Bind(kVp, 3);  // c keeps an idle record after binding another
    Bind(kVp, 0);
    In(b);
    Bind(kVp, 3);
    Local(kVp, 0, 1, 2, 3, 4);
    In(c);
    hooks.calls.clear();
    Delete(3);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    EXPECT_TRUE(IsProgram(3));
    // c's record went with its data; the object waits for b.
    ASSERT_EQ(hooks.Calls("release_program_data").size(), 1u);
    EXPECT_EQ(hooks.Calls("release_program_data")[0].ctx, c.ctx);
    In(b);
    EXPECT_EQ(Iv(kVp, GL_PROGRAM_BINDING_ARB), 3);
    // A deleted program that is still bound here stays usable: it takes a new string and keeps its
    // local parameters.
    String(kVp, "!!ARBvp1.0\nEND");
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    EXPECT_EQ(GetLocal(kVp, 0), (std::vector<float>{1, 2, 3, 4}));
    hooks.calls.clear();
    const size_t blocks = GlRecordingBackEnd::LiveBlocks();
    // Binding 4 takes 3 off the last target that held it, and with that the name and the object
    // go.
    Bind(kVp, 4);
    EXPECT_FALSE(IsProgram(3));
    EXPECT_EQ(__glLookupName(b.ctx, ProgNs(b.ctx->ns.programs), 3), nullptr);
    ASSERT_EQ(hooks.Calls("release_program_data").size(), 1u);
    EXPECT_EQ(hooks.Calls("release_program_data")[0].ctx, b.ctx);
    // 3 (object, record, text) went; 4 (object, record) came.
    EXPECT_EQ(GlRecordingBackEnd::LiveBlocks(), blocks - 1);
}

TEST_F(ArbSharingTest, ARebindTakesTheIdleRecordBackWithoutAllocating) {
    In(b);
    Bind(kVp, 7);
    Bind(kVp, 8);
    const size_t blocks = GlRecordingBackEnd::LiveBlocks();
    auto* seven = static_cast<ProgramObject*>(__glLookupName(b.ctx, ProgNs(b.ctx->ns.programs), 7));
    ASSERT_NE(seven, nullptr);
    // Binding 8 moved b's record of 7 from in_use to idle instead of freeing it. The rebind must
    // move this same record back, so the count of live blocks does not change.
    GlObjectContextRef* idle = seven->kind.head.idle;
    ASSERT_NE(idle, nullptr);
    Bind(kVp, 7);
    EXPECT_EQ(GlRecordingBackEnd::LiveBlocks(), blocks);
    EXPECT_EQ(seven->kind.head.in_use, idle);
    EXPECT_EQ(seven->kind.head.idle, nullptr);
    EXPECT_EQ(idle->data, 0x107u);  // the bind hook's word survives the round trip
    Bind(kVp, 7);  // binding twice keeps one record
    EXPECT_EQ(seven->kind.head.in_use->next, nullptr);
    // The other context binds it too: a second record.
    In(c);
    Bind(kVp, 7);
    ASSERT_NE(seven->kind.head.in_use->next, nullptr);
    // One record per context, so the two entries in the list must name different contexts.
    EXPECT_NE(seven->kind.head.in_use->context, seven->kind.head.in_use->next->context);
}

TEST_F(ArbSharingTest, DestroyingASharingContextLeavesTheOthersPrograms) {
    In(b);
    Bind(kVp, 9);
    Bind(kVp, 10);
    In(c);
    Bind(kVp, 10);
    {
        // d shares the namespace and binds both programs, so that when its scope ends it has an
        // idle record on 10 and one in use on 9. Both have to go without taking the programs
        // along.
        GlTestContext d;
        hooks.Install(d.ctx);
        d.ctx->methods.share_lists(d.ctx, c.ctx);
        Bind(kVp, 10);
        Bind(kVp, 9);
    }
    // d is gone, so a living context has to be made current before the next entry call.
    __glSetCurrentContext(c.ctx);
    EXPECT_TRUE(IsProgram(9));
    EXPECT_EQ(Iv(kVp, GL_PROGRAM_BINDING_ARB), 10);
    auto* nine = static_cast<ProgramObject*>(__glLookupName(c.ctx, ProgNs(c.ctx->ns.programs), 9));
    ASSERT_NE(nine, nullptr);
    // b left its own record here by moving from 9 to 10; a record naming d would point to a
    // destroyed context.
    for (GlObjectContextRef* r = nine->kind.head.idle; r; r = r->next) EXPECT_EQ(r->context, b.ctx);
}

}  // namespace
}  // namespace nivra_test
