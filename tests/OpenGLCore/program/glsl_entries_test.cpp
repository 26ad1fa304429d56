// The shading-language entry points (no object is ever made) and the
// generic attribute queries, through the entry stubs.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "tests/OpenGLCore/program/prog_front_hooks.h"

namespace nivra_test {
namespace {

using GlslEntriesTest = ProgFixture;
// Returned by the rows whose entry point gives no value, so that they fit the same comparison as
// the others. It differs from the real results expected in the table (0, 1, -1, 128 and the -7
// preset), so a row of the wrong sort shows up.
constexpr int64_t kVoid = -99;

// The rows run in order on one context, and each must leave no error for the next. Together they
// fix which check comes first: a name starting with gl_ gives GL_INVALID_OPERATION for an
// attribute even though program 1 is no shading-language program, while a uniform lookup with such
// a name gives GL_INVALID_VALUE. Location -1 is silently ignored, -2 is GL_INVALID_OPERATION and 0
// is GL_INVALID_VALUE.
TEST_F(GlslEntriesTest, EveryEntryPointAnswersWithItsErrorAndValue) {
    // The buffers are static so that the lambdas can use them with an empty capture list. The rows
    // share them, so a row that checks an output, such as the program queries, presets iv[0]
    // itself.
    static char buf[16];
    static GLint iv[4];
    static GLfloat fv[4];
    static GLuint uv[4];
    static GLsizei len;
    static GLenum type;
    static const char* src = "void main() {}";
    GLuint arb[1];
    // Makes one ARB program name, for the row that expects glIsProgram to answer 1. That row asks
    // for name 1 without reading arb, so it relies on this being the first name generated.
    GlCall(kSlot_glGenPrograms, GLsizei{1}, static_cast<GLuint*>(arb));
    struct Row {
        const char* what;
        // The results are widened to int64_t, so an unsigned name, a signed -1 and a boolean fit
        // one column. Rows that test glBegin also call glEnd inside the lambda and return the
        // value saved between the two.
        std::function<int64_t()> call;
        // For the two glGetProgramiv rows with a preset this is iv[0] after the call: 128 shows
        // that the query wrote its answer, and -7 that the pname was accepted without an error but
        // nothing was written.
        int64_t value;
        // The error left once the whole lambda has run. In the glBegin rows it is read after
        // glEnd, since glGetError is itself not allowed between the two.
        GLenum error;
    } rows[] = {
        {"create vertex shader", [] { return GlCall<GLuint>(kSlot_glCreateShader, GLenum{GL_VERTEX_SHADER}); }, 0, GL_NO_ERROR},
        {"create fragment shader", [] { return GlCall<GLuint>(kSlot_glCreateShader, GLenum{GL_FRAGMENT_SHADER}); }, 0, GL_NO_ERROR},
        {"create shader of a program type", [] { return GlCall<GLuint>(kSlot_glCreateShader, GLenum{GL_VERTEX_PROGRAM_ARB}); }, 0, GL_INVALID_ENUM},
        {"create program", [] { return GlCall<GLuint>(kSlot_glCreateProgram); }, 0, GL_NO_ERROR},
        {"shader source", [] { GlCall(kSlot_glShaderSource, GLuint{1}, GLsizei{1}, &src, static_cast<const GLint*>(nullptr)); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"shader source, negative count", [] { GlCall(kSlot_glShaderSource, GLuint{1}, GLsizei{-1}, &src, static_cast<const GLint*>(nullptr)); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"compile shader", [] { GlCall(kSlot_glCompileShader, GLuint{1}); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"delete shader 0", [] { GlCall(kSlot_glDeleteShader, GLuint{0}); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"delete program 0", [] { GlCall(kSlot_glDeleteProgram, GLuint{0}); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"delete program", [] { GlCall(kSlot_glDeleteProgram, GLuint{3}); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"attach shader", [] { GlCall(kSlot_glAttachShader, GLuint{1}, GLuint{2}); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"detach shader 0", [] { GlCall(kSlot_glDetachShader, GLuint{1}, GLuint{0}); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"link program", [] { GlCall(kSlot_glLinkProgram, GLuint{1}); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"use program 0", [] { GlCall(kSlot_glUseProgram, GLuint{0}); return kVoid; }, kVoid, GL_NO_ERROR},
        {"use program", [] { GlCall(kSlot_glUseProgram, GLuint{4}); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"validate program 0", [] { GlCall(kSlot_glValidateProgram, GLuint{0}); return kVoid; }, kVoid, GL_NO_ERROR},
        {"validate program", [] { GlCall(kSlot_glValidateProgram, GLuint{4}); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"is shader", [] { return GlCall<GLboolean>(kSlot_glIsShader, GLuint{1}); }, 0, GL_NO_ERROR},
        {"is program of an ARB program name", [] { return GlCall<GLboolean>(kSlot_glIsProgram, GLuint{1}); }, 1, GL_NO_ERROR},
        {"is program", [] { return GlCall<GLboolean>(kSlot_glIsProgram, GLuint{9}); }, 0, GL_NO_ERROR},
        {"get shader iv", [] { GlCall(kSlot_glGetShaderiv, GLuint{1}, GLenum{0x8B4F}, static_cast<GLint*>(iv)); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"get program iv as ARB query", [] { iv[0] = -7; GlCall(kSlot_glGetProgramiv, GLenum{GL_VERTEX_PROGRAM_ARB}, GLenum{GL_MAX_PROGRAM_INSTRUCTIONS_ARB}, static_cast<GLint*>(iv)); return int64_t{iv[0]}; }, 128, GL_NO_ERROR},
        {"get program iv, accepted pname", [] { iv[0] = -7; GlCall(kSlot_glGetProgramiv, GLenum{GL_VERTEX_PROGRAM_ARB}, GLenum{GL_PROGRAM_INSTRUCTIONS_ARB}, static_cast<GLint*>(iv)); return int64_t{iv[0]}; }, -7, GL_NO_ERROR},
        {"get program iv into null", [] { GlCall(kSlot_glGetProgramiv, GLuint{1}, GLenum{0x8B82}, static_cast<GLint*>(nullptr)); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"get shader source", [] { GlCall(kSlot_glGetShaderSource, GLuint{1}, GLsizei{16}, &len, static_cast<char*>(buf)); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"get shader info log, no room", [] { GlCall(kSlot_glGetShaderInfoLog, GLuint{1}, GLsizei{0}, &len, static_cast<char*>(buf)); return kVoid; }, kVoid, GL_NO_ERROR},
        {"get shader info log", [] { GlCall(kSlot_glGetShaderInfoLog, GLuint{1}, GLsizei{16}, &len, static_cast<char*>(buf)); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"get program info log", [] { GlCall(kSlot_glGetProgramInfoLog, GLuint{1}, GLsizei{16}, &len, static_cast<char*>(buf)); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"get attached shaders", [] { GlCall(kSlot_glGetAttachedShaders, GLuint{1}, GLsizei{4}, &len, static_cast<GLuint*>(uv)); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"get active attribute", [] { GlCall(kSlot_glGetActiveAttrib, GLuint{1}, GLuint{0}, GLsizei{16}, static_cast<GLsizei*>(nullptr), static_cast<GLint*>(iv), &type, static_cast<char*>(buf)); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"get active uniform, no room", [] { GlCall(kSlot_glGetActiveUniform, GLuint{1}, GLuint{0}, GLsizei{0}, &len, static_cast<GLint*>(iv), &type, static_cast<char*>(buf)); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"attribute location", [] { return GlCall<GLint>(kSlot_glGetAttribLocation, GLuint{1}, "position"); }, -1, GL_INVALID_VALUE},
        {"attribute location of gl_", [] { return GlCall<GLint>(kSlot_glGetAttribLocation, GLuint{1}, "gl_Vertex"); }, -1, GL_INVALID_OPERATION},
        {"uniform location of gl_", [] { return GlCall<GLint>(kSlot_glGetUniformLocation, GLuint{1}, "gl_ModelView"); }, -1, GL_INVALID_VALUE},
        {"uniform location, null", [] { return GlCall<GLint>(kSlot_glGetUniformLocation, GLuint{1}, static_cast<const char*>(nullptr)); }, -1, GL_INVALID_VALUE},
        {"bind attribute location 15", [] { GlCall(kSlot_glBindAttribLocation, GLuint{1}, GLuint{15}, "a"); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"bind attribute location 16", [] { GlCall(kSlot_glBindAttribLocation, GLuint{0}, GLuint{16}, "a"); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"get uniform fv at -1", [] { GlCall(kSlot_glGetUniformfv, GLuint{1}, GLint{-1}, static_cast<GLfloat*>(fv)); return kVoid; }, kVoid, GL_NO_ERROR},
        {"get uniform iv at -2", [] { GlCall(kSlot_glGetUniformiv, GLuint{1}, GLint{-2}, static_cast<GLint*>(iv)); return kVoid; }, kVoid, GL_INVALID_OPERATION},
        {"get uniform iv at 0", [] { GlCall(kSlot_glGetUniformiv, GLuint{1}, GLint{0}, static_cast<GLint*>(iv)); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"delete object", [] { GlCall(kSlot_glDeleteObjectARB, GLuint{1}); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"info log", [] { GlCall(kSlot_glGetInfoLogARB, GLuint{0}, GLsizei{16}, &len, static_cast<char*>(buf)); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"object parameter fv", [] { GlCall(kSlot_glGetObjectParameterfvARB, GLuint{2}, GLenum{0x8B80}, static_cast<GLfloat*>(fv)); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"object parameter iv", [] { GlCall(kSlot_glGetObjectParameterivARB, GLuint{2}, GLenum{0x8B80}, static_cast<GLint*>(iv)); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"handle of the program in use", [] { return GlCall<GLuint>(kSlot_glGetHandleARB, GLenum{GL_PROGRAM_OBJECT_ARB}); }, 0, GL_NO_ERROR},
        {"handle of another pname", [] { return GlCall<GLuint>(kSlot_glGetHandleARB, GLenum{0x1234}); }, 0, GL_NO_ERROR},
        {"uniform 4f at -1", [] { GlCall(kSlot_glUniform4f, GLint{-1}, 1.0f, 2.0f, 3.0f, 4.0f); return kVoid; }, kVoid, GL_NO_ERROR},
        {"uniform 4f at -2", [] { GlCall(kSlot_glUniform4f, GLint{-2}, 1.0f, 2.0f, 3.0f, 4.0f); return kVoid; }, kVoid, GL_INVALID_OPERATION},
        {"uniform 4f at 0", [] { GlCall(kSlot_glUniform4f, GLint{0}, 1.0f, 2.0f, 3.0f, 4.0f); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"uniform 2iv at 3", [] { GlCall(kSlot_glUniform2iv, GLint{3}, GLsizei{1}, static_cast<const GLint*>(nullptr)); return kVoid; }, kVoid, GL_INVALID_VALUE},
        {"uniform matrix at -1", [] { GlCall(kSlot_glUniformMatrix4fv, GLint{-1}, GLsizei{1}, GLboolean{0}, static_cast<const GLfloat*>(fv)); return kVoid; }, kVoid, GL_NO_ERROR},
        {"create shader inside glBegin/glEnd", [] { GlCall(kSlot_glBegin, GLenum{4}); GLuint r = GlCall<GLuint>(kSlot_glCreateShader, GLenum{GL_VERTEX_SHADER}); GlCall(kSlot_glEnd); return int64_t{r}; }, 0, GL_INVALID_OPERATION},
        {"attribute location inside glBegin/glEnd", [] { GlCall(kSlot_glBegin, GLenum{4}); GLint r = GlCall<GLint>(kSlot_glGetAttribLocation, GLuint{1}, "a"); GlCall(kSlot_glEnd); return int64_t{r}; }, -1, GL_INVALID_OPERATION},
    };
    for (const Row& r : rows) {
        // The call has to be complete before the error is read, so the two stand in separate
        // statements. EXPECT lets the remaining rows run after a mismatch, and the row's text says
        // which one failed.
        EXPECT_EQ(r.call(), r.value) << r.what;
        EXPECT_EQ(GlError(), r.error) << r.what;
        // Reading an error clears it, so this second read shows that the call recorded just one
        // and that the next row starts with none.
        EXPECT_EQ(GlError(), GL_NO_ERROR) << r.what;
    }
    // Creation never leaves a name or an allocation behind.
    GlNamespace* ns = ProgNs(c.ctx->ns.shader_objects);
    // The create rows have all run by now, including those that returned 0 without an error, so an
    // empty range list means that none of them kept a name.
    EXPECT_EQ(ns->ranges, nullptr);
    // The count is taken after the table has run, so whatever earlier calls allocated for good is
    // already in it. One more creation must then bring the count back to the same number.
    const size_t blocks = GlRecordingBackEnd::LiveBlocks();
    GlCall<GLuint>(kSlot_glCreateProgram);
    EXPECT_EQ(GlRecordingBackEnd::LiveBlocks(), blocks);
}

// A creation that runs out of memory and an ordinary one both return 0 here, so the error is the
// only sign that tells them apart.
TEST_F(GlslEntriesTest, CreationOutOfMemoryReportsIt) {
    // The attached-shader array, the object, then the object again with the
    // name of the failed try still reserved.
    for (uint32_t nth : {3u, 2u, 1u}) {
        // Picks which of the coming allocations fails: with 3, two succeed first and have to be
        // dealt with when the third fails. Each pass starts from the state the failed one before
        // it left, so the order 3, 2, 1 is part of the test, and a reordered list may hit other
        // allocations.
        GlRecordingBackEnd::FailAllocation(nth);
        EXPECT_EQ(GlCall<GLuint>(kSlot_glCreateProgram), 0u) << nth;
        EXPECT_EQ(GlError(), GL_OUT_OF_MEMORY) << nth;
    }
}

TEST_F(GlslEntriesTest, GenericAttributeQueriesReadTheArraysAndCurrentValues) {
    // Only the address matters, as the value the pointer query must give back; nothing is drawn
    // from the array in this test.
    static const int16_t data[8] = {};
    // Sets size 2, type GL_SHORT, normalised and stride 8 on attribute 3, and the rows below read
    // each of them back.
    GlCall(kSlot_glVertexAttribPointer, GLuint{3}, GLint{2}, GLenum{GL_SHORT}, GLboolean{1}, GLsizei{8},
           static_cast<const void*>(data));
    // Only attribute 3 is enabled; attribute 4 is left alone so that the enabled query can be seen
    // to answer 0 as well as 1.
    GlCall(kSlot_glEnableVertexAttribArray, GLuint{3});
    // The four values are exact in binary, so the float reads can be compared for equality. As
    // integers they test the rounding: one goes down, one lies halfway and one goes up.
    GlCall(kSlot_glVertexAttrib4f, GLuint{5}, 1.25f, -2.5f, 3.75f, 0.5f);
    // Stops here if the setup failed, since its error would otherwise be blamed on the first query
    // in the loop.
    ASSERT_EQ(GlError(), GL_NO_ERROR);
    struct Row {
        GLuint index;
        GLenum pname;
        GLint value;
    } rows[] = {
        {3, GL_VERTEX_ATTRIB_ARRAY_ENABLED, 1}, {4, GL_VERTEX_ATTRIB_ARRAY_ENABLED, 0},
        {3, GL_VERTEX_ATTRIB_ARRAY_SIZE, 2},    {3, GL_VERTEX_ATTRIB_ARRAY_STRIDE, 8},
        {3, GL_VERTEX_ATTRIB_ARRAY_TYPE, static_cast<GLint>(GL_SHORT)},
        {3, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, 1},
    };
    for (const Row& r : rows) {
        // The preset -7 is not a value any row expects, so a query that writes nothing fails the
        // comparison.
        GLint i = -7;
        GLfloat f = -7;
        GLdouble d = -7;
        GlCall(kSlot_glGetVertexAttribiv, r.index, r.pname, &i);
        GlCall(kSlot_glGetVertexAttribfv, r.index, r.pname, &f);
        GlCall(kSlot_glGetVertexAttribdv, r.index, r.pname, &d);
        EXPECT_EQ(i, r.value) << std::hex << r.pname;
        // The same state is read through three entry points and must agree after conversion. Even
        // the largest value, the enum GL_SHORT (5122), is exact in a float.
        EXPECT_EQ(f, static_cast<float>(r.value)) << std::hex << r.pname;
        EXPECT_EQ(d, static_cast<double>(r.value)) << std::hex << r.pname;
        // One read is enough for the three queries, because an error stays recorded until it is
        // read.
        EXPECT_EQ(GlError(), GL_NO_ERROR);
    }
    GLfloat f[4] = {};
    // The current value is four components wide, unlike the array settings above, so the query
    // needs room for four.
    GlCall(kSlot_glGetVertexAttribfv, GLuint{5}, GLenum{GL_CURRENT_VERTEX_ATTRIB}, static_cast<GLfloat*>(f));
    EXPECT_EQ(f[0], 1.25f);
    EXPECT_EQ(f[1], -2.5f);
    EXPECT_EQ(f[3], 0.5f);
    GLint i[4] = {};
    GlCall(kSlot_glGetVertexAttribiv, GLuint{5}, GLenum{GL_CURRENT_VERTEX_ATTRIB}, static_cast<GLint*>(i));
    EXPECT_EQ(i[0], 1);   // rounded to nearest
    // -2.5 lies halfway and goes away from zero, to -3; cutting off the fraction or rounding
    // halves to even would both give -2.
    EXPECT_EQ(i[1], -3);
    EXPECT_EQ(i[2], 4);
    void* p = nullptr;
    GlCall(kSlot_glGetVertexAttribPointerv, GLuint{3}, GLenum{GL_VERTEX_ATTRIB_ARRAY_POINTER}, &p);
    // The pointer comes back just as it was set, with no offset or copy in between.
    EXPECT_EQ(p, static_cast<const void*>(data));
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    // Errors.
    f[0] = -7;
    // Attribute 0 stands for the vertex position, which has no current value to ask for, hence
    // GL_INVALID_OPERATION and not GL_INVALID_VALUE.
    GlCall(kSlot_glGetVertexAttribfv, GLuint{0}, GLenum{GL_CURRENT_VERTEX_ATTRIB}, static_cast<GLfloat*>(f));
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
    // The refused query must leave the caller's buffer as it was, which the -7 put there just
    // before shows.
    EXPECT_EQ(f[0], -7.0f);
    // The pname is a good one, so it is index 16 alone that is refused.
    GlCall(kSlot_glGetVertexAttribiv, GLuint{16}, GLenum{GL_VERTEX_ATTRIB_ARRAY_SIZE}, static_cast<GLint*>(i));
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    // Here the index is good and the pname unknown. The expected answer is GL_INVALID_VALUE, not
    // GL_INVALID_ENUM, so code that tells the two apart must not count on the latter.
    GlCall(kSlot_glGetVertexAttribiv, GLuint{1}, GLenum{0x1234}, static_cast<GLint*>(i));
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    // With a good index and pname, a null destination is reported as an error and not written
    // through.
    GlCall(kSlot_glGetVertexAttribiv, GLuint{1}, GLenum{GL_VERTEX_ATTRIB_ARRAY_SIZE}, static_cast<GLint*>(nullptr));
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    // The pointer query accepts its own pname only: the size, which the iv query answers for this
    // same attribute, is refused here.
    GlCall(kSlot_glGetVertexAttribPointerv, GLuint{3}, GLenum{GL_VERTEX_ATTRIB_ARRAY_SIZE}, &p);
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    // The pointer query has its own index check, so the limit is tried again with the one pname it
    // takes.
    GlCall(kSlot_glGetVertexAttribPointerv, GLuint{16}, GLenum{GL_VERTEX_ATTRIB_ARRAY_POINTER}, &p);
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
}

}  // namespace
}  // namespace nivra_test
