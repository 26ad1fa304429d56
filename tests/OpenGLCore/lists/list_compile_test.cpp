// Compile entries of vertex attributes, parameter arrays, enables,
// matrices, point parameters, window positions, secondary colours,
// queries, programs and uniforms, and the program vector store: the
// values a replay hands to the execute entries (bit for bit, from the
// conversion rules worked out here), the state the list leaves against
// the same call made directly, error nodes and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "OpenGLCore/lists/list_state.h"
#include "OpenGLCore/lists/list_vector_store.h"
#include "tests/OpenGLCore/lists/list_test_support.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace nivra_test {
namespace {

// The multipliers of the normalising conversions: the single-precision
// 1/255 widened, 65537 x 2^-32 and (2^32 + 1) x 2^-64.
const double kK8 = static_cast<double>(1.0f / 255.0f);
// 65535 x 65537 is 2^32 - 1, so the largest 16-bit value times this multiplier is 1 - 2^-32, which
// rounds to 1.0 as a float.
const double kK16 = std::ldexp(65537.0, -32);
// The same for 32 bits: (2^32 - 1) x (2^32 + 1) is 2^64 - 1, so the product is just short of 1 and
// rounds to 1.0.
const double kK32 = std::ldexp(4294967297.0, -64);
// Expected values are worked out in double and rounded to float once, here. The pattern is widened
// to 64 bits so that float and double words fit in the same log.
uint64_t F(double v) { return Bits(static_cast<float>(v)); }

// A vector form with a leading unit or index.
template <uint32_t S, int N>
GLAPIENTRY void RecLead(GLuint lead, const GLfloat* v) {
    // The unit or index becomes the first logged word, ahead of the values, so a replay that
    // changes it is noticed as well.
    Logged l{S, {lead}};
    for (int i = 0; i < N; ++i) l.words.push_back(Bits(v[i]));
    g_log.push_back(l);
}
// Parameter vectors: (first enumerant, name, four values) or (name, four values).
template <uint32_t S, class T>
GLAPIENTRY void RecParams2(GLenum first, GLenum pname, const T* v) {
    // Reads four values whatever the name needs, so a node with fewer values must offer zeros in
    // the rest. The tests of parameter names depend on that.
    g_log.push_back({S, {first, pname, Bits(v[0]), Bits(v[1]), Bits(v[2]), Bits(v[3])}});
}
template <uint32_t S, class T>
GLAPIENTRY void RecParams1(GLenum pname, const T* v) {
    g_log.push_back({S, {pname, Bits(v[0]), Bits(v[1]), Bits(v[2]), Bits(v[3])}});
}
// Logs the location, the count and then count x N values. A count of 2 for a two-component form
// gives six words in all.
template <uint32_t S, class T, int N>
GLAPIENTRY void RecUniform(GLint location, GLsizei count, const T* v) {
    Logged l{S, {Bits(location), Bits(count)}};
    for (GLsizei i = 0; i < count * N; ++i) l.words.push_back(Bits(v[i]));
    g_log.push_back(l);
}
// Logs the transpose flag as passed and the values in the order received, so a replay that
// transposed them itself would show.
GLAPIENTRY void RecUniformMatrix2(GLint location, GLsizei count, GLboolean transpose, const GLfloat* v) {
    Logged l{kSlot_glUniformMatrix2fv, {Bits(location), Bits(count), transpose}};
    for (GLsizei i = 0; i < count * 4; ++i) l.words.push_back(Bits(v[i]));
    g_log.push_back(l);
}
// Reads three values, as many as the longest point parameter has, so a parameter with one value
// must be followed by two zeros.
GLAPIENTRY void RecPointParameter(GLenum pname, const GLfloat* v) {
    g_log.push_back({kSlot_glPointParameterfv, {pname, Bits(v[0]), Bits(v[1]), Bits(v[2])}});
}
// Logs the doubles in full, so a replay that narrowed them to float would be caught.
template <uint32_t S>
GLAPIENTRY void RecParameter4dv(GLenum target, GLuint index, const GLdouble* v) {
    g_log.push_back({S, {target, index, Bits(v[0]), Bits(v[1]), Bits(v[2]), Bits(v[3])}});
}

// Pairs each slot with a recorder of exactly that entry's signature, since E casts the type away.
// It lists the forms a replay calls: glColor3b, for instance, is absent because it replays as
// glColor4ubv. A replayed command without a recorder leaves nothing in the log.
std::vector<std::pair<uint32_t, GlEntry>> Recorders() {
    return {
        {kSlot_glColor3fv, E(&RecV<kSlot_glColor3fv, GLfloat, 3>)},
        {kSlot_glColor4fv, E(&RecV<kSlot_glColor4fv, GLfloat, 4>)},
        {kSlot_glColor4ubv, E(&RecV<kSlot_glColor4ubv, GLubyte, 4>)},
        {kSlot_glNormal3fv, E(&RecV<kSlot_glNormal3fv, GLfloat, 3>)},
        {kSlot_glTexCoord2fv, E(&RecV<kSlot_glTexCoord2fv, GLfloat, 2>)},
        {kSlot_glTexCoord3fv, E(&RecV<kSlot_glTexCoord3fv, GLfloat, 3>)},
        {kSlot_glTexCoord4fv, E(&RecV<kSlot_glTexCoord4fv, GLfloat, 4>)},
        {kSlot_glVertex2fv, E(&RecV<kSlot_glVertex2fv, GLfloat, 2>)},
        {kSlot_glVertex3fv, E(&RecV<kSlot_glVertex3fv, GLfloat, 3>)},
        {kSlot_glVertex4fv, E(&RecV<kSlot_glVertex4fv, GLfloat, 4>)},
        {kSlot_glMultiTexCoord2fv, E(&RecLead<kSlot_glMultiTexCoord2fv, 2>)},
        {kSlot_glMultiTexCoord3fv, E(&RecLead<kSlot_glMultiTexCoord3fv, 3>)},
        {kSlot_glMultiTexCoord4fv, E(&RecLead<kSlot_glMultiTexCoord4fv, 4>)},
        {kSlot_glFogCoordf, E(&Rec<kSlot_glFogCoordf, GLfloat>)},
        {kSlot_glVertexAttrib4fv, E(&RecLead<kSlot_glVertexAttrib4fv, 4>)},
        {kSlot_glSecondaryColor3fv, E(&RecV<kSlot_glSecondaryColor3fv, GLfloat, 3>)},
        {kSlot_glWindowPos2fv, E(&RecV<kSlot_glWindowPos2fv, GLfloat, 2>)},
        {kSlot_glWindowPos3fv, E(&RecV<kSlot_glWindowPos3fv, GLfloat, 3>)},
        {kSlot_glFogfv, E(&RecParams1<kSlot_glFogfv, GLfloat>)},
        {kSlot_glFogiv, E(&RecParams1<kSlot_glFogiv, GLint>)},
        {kSlot_glLightModelfv, E(&RecParams1<kSlot_glLightModelfv, GLfloat>)},
        {kSlot_glLightModeliv, E(&RecParams1<kSlot_glLightModeliv, GLint>)},
        {kSlot_glLightfv, E(&RecParams2<kSlot_glLightfv, GLfloat>)},
        {kSlot_glLightiv, E(&RecParams2<kSlot_glLightiv, GLint>)},
        {kSlot_glMaterialfv, E(&RecParams2<kSlot_glMaterialfv, GLfloat>)},
        {kSlot_glMaterialiv, E(&RecParams2<kSlot_glMaterialiv, GLint>)},
        {kSlot_glTexParameterfv, E(&RecParams2<kSlot_glTexParameterfv, GLfloat>)},
        {kSlot_glTexParameteriv, E(&RecParams2<kSlot_glTexParameteriv, GLint>)},
        {kSlot_glTexEnvfv, E(&RecParams2<kSlot_glTexEnvfv, GLfloat>)},
        {kSlot_glTexEnviv, E(&RecParams2<kSlot_glTexEnviv, GLint>)},
        {kSlot_glTexGendv, E(&RecParams2<kSlot_glTexGendv, GLdouble>)},
        {kSlot_glTexGenfv, E(&RecParams2<kSlot_glTexGenfv, GLfloat>)},
        {kSlot_glTexGeniv, E(&RecParams2<kSlot_glTexGeniv, GLint>)},
        {kSlot_glColorTableParameterfv, E(&RecParams2<kSlot_glColorTableParameterfv, GLfloat>)},
        {kSlot_glColorTableParameteriv, E(&RecParams2<kSlot_glColorTableParameteriv, GLint>)},
        {kSlot_glConvolutionParameterfv, E(&RecParams2<kSlot_glConvolutionParameterfv, GLfloat>)},
        {kSlot_glConvolutionParameteriv, E(&RecParams2<kSlot_glConvolutionParameteriv, GLint>)},
        {kSlot_glPointParameterfv, E(&RecPointParameter)},
        {kSlot_glUniform4fv, E(&RecUniform<kSlot_glUniform4fv, GLfloat, 4>)},
        {kSlot_glUniform2iv, E(&RecUniform<kSlot_glUniform2iv, GLint, 2>)},
        {kSlot_glUniformMatrix2fv, E(&RecUniformMatrix2)},
        {kSlot_glUniform3f, E(&Rec<kSlot_glUniform3f, GLint, GLfloat, GLfloat, GLfloat>)},
        {kSlot_glUseProgram, E(&Rec<kSlot_glUseProgram, GLuint>)},
        {kSlot_glBeginQuery, E(&Rec<kSlot_glBeginQuery, GLenum, GLuint>)},
        {kSlot_glEndQuery, E(&Rec<kSlot_glEndQuery, GLenum>)},
        {kSlot_glEnable, E(&Rec<kSlot_glEnable, GLenum>)},
        {kSlot_glDisable, E(&Rec<kSlot_glDisable, GLenum>)},
        {kSlot_glSampleCoverage, E(&Rec<kSlot_glSampleCoverage, GLclampf, GLboolean>)},
        {kSlot_glLoadTransposeMatrixd, E(&RecV<kSlot_glLoadTransposeMatrixd, GLdouble, 16>)},
        {kSlot_glMultTransposeMatrixf, E(&RecV<kSlot_glMultTransposeMatrixf, GLfloat, 16>)},
        {kSlot_glBindProgram, E(&Rec<kSlot_glBindProgram, GLenum, GLuint>)},
        {kSlot_glProgramEnvParameter4dv, E(&RecParameter4dv<kSlot_glProgramEnvParameter4dv>)},
        {kSlot_glProgramLocalParameter4d,
         E(&Rec<kSlot_glProgramLocalParameter4d, GLenum, GLuint, GLdouble, GLdouble, GLdouble, GLdouble>)},
        {kSlot_glDrawRangeElementArrayATI, E(&Rec<kSlot_glDrawRangeElementArrayATI, GLenum, GLuint, GLuint, GLsizei>)},
        {kSlot_glActiveStencilFaceEXT, E(&Rec<kSlot_glActiveStencilFaceEXT, GLenum>)},
    };
}

class ListCompileTest : public ListFixture {
protected:
    // Not part of set-up, because the tests that read back state or look at draws need the real
    // execute entries.
    void Record() { Install(Recorders()); }
    // Compiles `call` alone into list 1 (GL_COMPILE) and replays it once.
    std::vector<Logged> Replayed(const std::function<void()>& call) {
        // List 1 is defined anew by each call, so cases run in a loop do not pile up in it.
        NewList(1, GL_COMPILE);
        call();
        EndList();
        // Take also empties the log, so what is returned after CallList comes from the replay
        // alone.
        EXPECT_TRUE(Take().empty()) << "GL_COMPILE executes nothing";
        CallList(1);
        return Take();
    }
};

// ---- vertex attributes ----

// What a state query reads back after an attribute call (none for the
// vertex forms, which capture a vertex instead).
struct Readback {
    // A query other than 0 is used in preference to the generic index. With both at their defaults
    // there is nothing to read back, and the state test skips the case.
    GLenum query = 0;      // glGetFloatv name
    int32_t generic = -1;  // or the generic attribute read with glGetVertexAttribfv
};
// The same call is used as a direct call and inside a list, so it must not depend on what ran
// before it.
struct AttribCase {
    const char* name;
    std::function<void()> call;
    Logged replay;  // the float vector call the replay makes, from the conversion rules
    Readback read;
};

// The arrays are static because the returned lambdas go on reading them after this function has
// ended.
std::vector<AttribCase> AttribCases() {
    static const GLbyte b3[3] = {-128, 0, 127};
    // As normals these go through (2c + 1) K: 4 gives 9 K, -5 gives -9 K and 6 gives 13 K. As
    // texture coordinates or plain attributes they keep their values.
    static const GLshort s3[3] = {4, -5, 6};
    // Both ends of the range and the two values around zero: 2c + 1 gives 2^32 - 1, -(2^32 - 1), 1
    // and -1, which become 1.0, -1.0, K and -K.
    static const GLint i4[4] = {std::numeric_limits<GLint>::max(), std::numeric_limits<GLint>::min(), 0, -1};
    static const GLdouble d4[4] = {0.1, 0.2, 0.3, 0.4};
    // As signed bytes these give 2c + 1 = -255, 255, 1 and -1. Zero does not become 0.0 but K,
    // which the expected values below reflect.
    static const GLbyte nb[4] = {-128, 127, 0, -1};
    static const GLushort nus[4] = {65535, 0, 1, 32768};
    static const GLuint nui[4] = {4294967295u, 0, 1, 2147483648u};
    static const GLshort nsv[4] = {32767, -32768, 0, -1};
    static const GLubyte ub4[4] = {255, 0, 7, 128};
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold. It lies halfway between
    // two floats and rounds to the even one, 16777216.
    static const GLint iv3[3] = {16777217, -3, 9};
    const uint64_t one = F(1.0), zero = F(0.0);
    // A worked case for the packed colours: -1 gives 2 x -1 + 1 = -1, which is cut to 0, while 3
    // gives 7 and 100 gives 201. For three components the fourth byte is 255, that is, full alpha.
    return {
        // packed byte colours: signed c as 2c + 1 (0 below zero), alpha 255 for three components
        {"Color3b", [] { Gl(kSlot_glColor3b, GLbyte{-128}, GLbyte{0}, GLbyte{127}); },
         {kSlot_glColor4ubv, {0, 1, 255, 255}}, {GL_CURRENT_COLOR}},
        {"Color3bv", [] { Gl(kSlot_glColor3bv, b3); }, {kSlot_glColor4ubv, {0, 1, 255, 255}}, {GL_CURRENT_COLOR}},
        {"Color4ub", [] { Gl(kSlot_glColor4ub, GLubyte{1}, GLubyte{2}, GLubyte{3}, GLubyte{4}); },
         {kSlot_glColor4ubv, {1, 2, 3, 4}}, {GL_CURRENT_COLOR}},
        {"Color4b", [] { Gl(kSlot_glColor4b, GLbyte{-1}, GLbyte{3}, GLbyte{-2}, GLbyte{100}); },
         {kSlot_glColor4ubv, {0, 7, 0, 201}}, {GL_CURRENT_COLOR}},
        // normalised colours: (2c + 1) K signed, c K unsigned
        {"Color3s", [] { Gl(kSlot_glColor3s, GLshort{32767}, GLshort{-32768}, GLshort{0}); },
         {kSlot_glColor3fv, {one, F(-1.0), F(kK16)}}, {GL_CURRENT_COLOR}},
        {"Color4us", [] { Gl(kSlot_glColor4us, GLushort{65535}, GLushort{0}, GLushort{0}, GLushort{65535}); },
         {kSlot_glColor4fv, {one, zero, zero, one}}, {GL_CURRENT_COLOR}},
        {"Color3ui", [] { Gl(kSlot_glColor3ui, GLuint{4294967295u}, GLuint{0}, GLuint{0}); },
         {kSlot_glColor3fv, {one, zero, zero}}, {GL_CURRENT_COLOR}},
        {"Color4iv", [] { Gl(kSlot_glColor4iv, i4); }, {kSlot_glColor4fv, {one, F(-1.0), F(kK32), F(-kK32)}},
         {GL_CURRENT_COLOR}},
        {"Color3d", [] { Gl(kSlot_glColor3d, 0.1, 0.2, 0.3); }, {kSlot_glColor3fv, {F(0.1), F(0.2), F(0.3)}},
         {GL_CURRENT_COLOR}},
        {"Color4dv", [] { Gl(kSlot_glColor4dv, d4); }, {kSlot_glColor4fv, {F(0.1), F(0.2), F(0.3), F(0.4)}},
         {GL_CURRENT_COLOR}},
        {"Color3f", [] { Gl(kSlot_glColor3f, 0.25f, 0.5f, 2.0f); }, {kSlot_glColor3fv, {F(0.25), F(0.5), F(2.0)}},
         {GL_CURRENT_COLOR}},
        // normals
        {"Normal3b", [] { Gl(kSlot_glNormal3b, GLbyte{127}, GLbyte{-128}, GLbyte{0}); },
         {kSlot_glNormal3fv, {one, F(-1.0), F(kK8)}}, {GL_CURRENT_NORMAL}},
        {"Normal3sv", [] { Gl(kSlot_glNormal3sv, s3); },
         {kSlot_glNormal3fv, {F(9 * kK16), F(-9 * kK16), F(13 * kK16)}}, {GL_CURRENT_NORMAL}},
        {"Normal3i", [] { Gl(kSlot_glNormal3i, GLint{-1}, GLint{0}, GLint{2147483647}); },
         {kSlot_glNormal3fv, {F(-kK32), F(kK32), one}}, {GL_CURRENT_NORMAL}},
        {"Normal3d", [] { Gl(kSlot_glNormal3d, 0.1, -0.2, 0.3); }, {kSlot_glNormal3fv, {F(0.1), F(-0.2), F(0.3)}},
         {GL_CURRENT_NORMAL}},
        // texture coordinates of unit 0: converted by value, t = 0 for one component
        {"TexCoord1f", [] { Gl(kSlot_glTexCoord1f, 0.5f); }, {kSlot_glTexCoord2fv, {F(0.5), zero}},
         {GL_CURRENT_TEXTURE_COORDS}},
        {"TexCoord2i", [] { Gl(kSlot_glTexCoord2i, GLint{-7}, GLint{16777217}); },
         {kSlot_glTexCoord2fv, {F(-7.0), F(16777216.0)}}, {GL_CURRENT_TEXTURE_COORDS}},
        {"TexCoord3sv", [] { Gl(kSlot_glTexCoord3sv, s3); }, {kSlot_glTexCoord3fv, {F(4), F(-5), F(6)}},
         {GL_CURRENT_TEXTURE_COORDS}},
        {"TexCoord4dv", [] { Gl(kSlot_glTexCoord4dv, d4); }, {kSlot_glTexCoord4fv, {F(0.1), F(0.2), F(0.3), F(0.4)}},
         {GL_CURRENT_TEXTURE_COORDS}},
        // multitexture: the target stored unchanged
        {"MultiTexCoord1s", [] { Gl(kSlot_glMultiTexCoord1s, GLenum{GL_TEXTURE0 + 1}, GLshort{7}); },
         {kSlot_glMultiTexCoord2fv, {0x84C1, F(7.0), zero}}, {}},
        {"MultiTexCoord3iv", [] { Gl(kSlot_glMultiTexCoord3iv, GLenum{GL_TEXTURE0}, iv3); },
         {kSlot_glMultiTexCoord3fv, {0x84C0, F(16777216.0), F(-3), F(9)}}, {GL_CURRENT_TEXTURE_COORDS}},
        {"MultiTexCoord4d", [] { Gl(kSlot_glMultiTexCoord4d, GLenum{GL_TEXTURE0 + 2}, 0.1, 0.2, 0.3, 0.4); },
         {kSlot_glMultiTexCoord4fv, {0x84C2, F(0.1), F(0.2), F(0.3), F(0.4)}}, {}},
        // vertices: nearest float of the same value
        {"Vertex3i", [] { Gl(kSlot_glVertex3i, GLint{16777217}, GLint{0}, GLint{0}); },
         {kSlot_glVertex3fv, {F(16777216.0), zero, zero}}, {}},
        {"Vertex2s", [] { Gl(kSlot_glVertex2s, GLshort{-32768}, GLshort{3}); }, {kSlot_glVertex2fv, {F(-32768), F(3)}}, {}},
        {"Vertex4dv", [] { Gl(kSlot_glVertex4dv, d4); }, {kSlot_glVertex4fv, {F(0.1), F(0.2), F(0.3), F(0.4)}}, {}},
        {"Vertex3iv", [] { Gl(kSlot_glVertex3iv, iv3); }, {kSlot_glVertex3fv, {F(16777216.0), F(-3), F(9)}}, {}},
        // fog coordinate
        {"FogCoordd", [] { Gl(kSlot_glFogCoordd, 0.1); }, {kSlot_glFogCoordf, {F(0.1)}}, {}},
        {"FogCoordfv", [] {
             // Static so that the pointer stays good for as long as the call or the list might
             // read it.
             static const GLfloat f = -2.5f;
             Gl(kSlot_glFogCoordfv, &f);
         },
         {kSlot_glFogCoordf, {F(-2.5)}}, {}},
        // generic attributes: four components, 0, 0, 1 filled
        {"VertexAttrib1f", [] { Gl(kSlot_glVertexAttrib1f, GLuint{3}, 2.0f); },
         {kSlot_glVertexAttrib4fv, {3, F(2.0), zero, zero, one}}, {0, 3}},
        {"VertexAttrib2d", [] { Gl(kSlot_glVertexAttrib2d, GLuint{5}, 0.1, 0.2); },
         {kSlot_glVertexAttrib4fv, {5, F(0.1), F(0.2), zero, one}}, {0, 5}},
        {"VertexAttrib3sv", [] { Gl(kSlot_glVertexAttrib3sv, GLuint{2}, s3); },
         {kSlot_glVertexAttrib4fv, {2, F(4), F(-5), F(6), one}}, {0, 2}},
        {"VertexAttrib4Nbv", [] { Gl(kSlot_glVertexAttrib4Nbv, GLuint{0}, nb); },
         {kSlot_glVertexAttrib4fv, {0, F(-1.0), one, F(kK8), F(-kK8)}}, {}},
        {"VertexAttrib4Nbv index 1", [] { Gl(kSlot_glVertexAttrib4Nbv, GLuint{1}, nb); },
         {kSlot_glVertexAttrib4fv, {1, F(-1.0), one, F(kK8), F(-kK8)}}, {0, 1}},
        {"VertexAttrib4Nub", [] { Gl(kSlot_glVertexAttrib4Nub, GLuint{4}, GLubyte{255}, GLubyte{0}, GLubyte{1}, GLubyte{128}); },
         {kSlot_glVertexAttrib4fv, {4, one, zero, F(kK8), F(128 * kK8)}}, {0, 4}},
        {"VertexAttrib4Nusv", [] { Gl(kSlot_glVertexAttrib4Nusv, GLuint{6}, nus); },
         {kSlot_glVertexAttrib4fv, {6, one, zero, F(kK16), F(32768 * kK16)}}, {0, 6}},
        {"VertexAttrib4Nuiv", [] { Gl(kSlot_glVertexAttrib4Nuiv, GLuint{7}, nui); },
         {kSlot_glVertexAttrib4fv, {7, one, zero, F(kK32), F(2147483648.0 * kK32)}}, {0, 7}},
        {"VertexAttrib4Nsv", [] { Gl(kSlot_glVertexAttrib4Nsv, GLuint{8}, nsv); },
         {kSlot_glVertexAttrib4fv, {8, one, F(-1.0), F(kK16), F(-kK16)}}, {0, 8}},
        {"VertexAttrib4Niv", [] { Gl(kSlot_glVertexAttrib4Niv, GLuint{9}, i4); },
         {kSlot_glVertexAttrib4fv, {9, one, F(-1.0), F(kK32), F(-kK32)}}, {0, 9}},
        {"VertexAttrib4ubv", [] { Gl(kSlot_glVertexAttrib4ubv, GLuint{10}, ub4); },
         {kSlot_glVertexAttrib4fv, {10, F(255), zero, F(7), F(128)}}, {0, 10}},
        {"VertexAttrib4dv", [] { Gl(kSlot_glVertexAttrib4dv, GLuint{12}, d4); },
         {kSlot_glVertexAttrib4fv, {12, F(0.1), F(0.2), F(0.3), F(0.4)}}, {0, 12}},
    };
}

// Each form's replay makes the float call its conversion rule gives, bit for bit.
TEST_F(ListCompileTest, AttributesReplayConvertedOnce) {
    Record();
    for (const AttribCase& c : AttribCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<Logged> got = Replayed(c.call);
        // Exactly one call: a conversion that recorded a second node, or none, would fail here
        // before the values are compared.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], c.replay);
    }
    static const GLint i4[4] = {16777217, -3, 9, 2147483647};
    // The integer form without N is converted by value and not scaled. 2147483647 has no float of
    // its own and becomes 2147483648.
    const std::vector<Logged> got = Replayed([] { Gl(kSlot_glVertexAttrib4iv, GLuint{11}, i4); });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Logged{kSlot_glVertexAttrib4fv, {11, F(16777216.0), F(-3), F(9), F(2147483647.0)}}));
}

// The state a replayed attribute leaves is the state the immediate-mode
// entry leaves for the same call.
TEST_F(ListCompileTest, AttributesLeaveTheStateOfTheDirectCall) {
    // Returns bit patterns, so two results are equal only if they are the same floats. Values a
    // query does not write, such as a fourth one for the normal, stay at the zeros set here.
    auto read = [](const Readback& r) {
        GLfloat v[4] = {};
        if (r.query) Gl(kSlot_glGetFloatv, r.query, v);
        else Gl(kSlot_glGetVertexAttribfv, static_cast<GLuint>(r.generic), GLenum{GL_CURRENT_VERTEX_ATTRIB}, v);
        return std::vector<uint64_t>{Bits(v[0]), Bits(v[1]), Bits(v[2]), Bits(v[3])};
    };
    // Sets every state the table reads to 0.5, a setting that none of the compared cases leaves
    // behind. The check that compiling changed nothing relies on that difference. The loop starts
    // at index 1 because no case reads back attribute 0.
    auto reset = [] {
        Gl(kSlot_glColor4f, 0.5f, 0.5f, 0.5f, 0.5f);
        Gl(kSlot_glNormal3f, 0.5f, 0.5f, 0.5f);
        Gl(kSlot_glTexCoord4f, 0.5f, 0.5f, 0.5f, 0.5f);
        for (GLuint i = 1; i < 16; ++i) Gl(kSlot_glVertexAttrib4f, i, 0.5f, 0.5f, 0.5f, 0.5f);
    };
    int compared = 0;
    for (const AttribCase& c : AttribCases()) {
        // Leaves out the cases that have nothing to read back.
        if (!c.read.query && c.read.generic < 0) continue;
        SCOPED_TRACE(c.name);
        reset();
        c.call();
        const std::vector<uint64_t> direct = read(c.read);
        // The second reset wipes the direct call's result. Without it a replay that did nothing
        // would still match.
        reset();
        NewList(1, GL_COMPILE);
        c.call();
        EndList();
        EXPECT_NE(read(c.read), direct) << "a GL_COMPILE list changes nothing until it runs";
        CallList(1);
        EXPECT_EQ(read(c.read), direct);
        EXPECT_EQ(GetError(), GL_NO_ERROR);
        ++compared;
    }
    // Guards against a loop that compares next to nothing, for example if the readback entries
    // were lost from the table.
    EXPECT_GT(compared, 20);
}

// A replayed vertex draws what the same vertex drawn directly draws.
TEST_F(ListCompileTest, ReplayedVerticesDrawAsTheDirectOnes) {
    GlRecordingBackEnd* rec = GlRecordingBackEnd::Instance();
    // Used once directly and once while compiling, so both draws come from the same commands. It
    // mixes vertex types and sizes and sets the normal after the first vertex, so the vertices
    // differ in more than their position.
    auto triangle = [] {
        Gl(kSlot_glBegin, GLenum{GL_TRIANGLES});
        Gl(kSlot_glColor3b, GLbyte{-128}, GLbyte{0}, GLbyte{127});
        Gl(kSlot_glVertex3i, GLint{16777217}, GLint{0}, GLint{0});
        Gl(kSlot_glNormal3b, GLbyte{127}, GLbyte{-128}, GLbyte{0});
        Gl(kSlot_glVertex2s, GLshort{1}, GLshort{2});
        Gl(kSlot_glVertex4d, 0.1, 0.2, 0.3, 1.0);
        Gl(kSlot_glEnd);
        Gl(kSlot_glFlush);
    };
    rec->draws.clear();
    triangle();
    ASSERT_FALSE(rec->draws.empty());
    // Copied, because the draws are cleared before the list is compiled.
    const std::vector<float> direct = rec->draws.back().words;
    rec->draws.clear();
    NewList(1, GL_COMPILE);
    triangle();
    EndList();
    EXPECT_TRUE(rec->draws.empty());
    CallList(1);
    // glFlush is not compiled into lists: the one inside the lambda ran while compiling. The
    // replay needs its own to push out a draw that may still be waiting.
    Gl(kSlot_glFlush);
    ASSERT_FALSE(rec->draws.empty());
    EXPECT_EQ(rec->draws.back().words, direct);
    // Ties the comparison to a known value: the first word is the x of the first vertex, 16777217
    // rounded to float. Two draws that were wrong in the same way would not pass.
    EXPECT_EQ(direct[0], 16777216.0f);
}

// GL_COMPILE_AND_EXECUTE runs the application's own form first (a bad
// generic index is stored unchanged and refused only by the execute
// entry); with the arena exhausted the command still runs and the list
// lacks it.
TEST_F(ListCompileTest, CompileAndExecuteRunsTheCallerFormEvenWhenTheNodeFails) {
    Record();
    // Recorders lists neither of these slots. With them in the outside table, the call made while
    // compiling logs the caller's form, and the replay logs the vector form.
    ctx->outside.slots[kSlot_glColor3s] = E(&Rec<kSlot_glColor3s, GLshort, GLshort, GLshort>);
    ctx->outside.slots[kSlot_glVertexAttrib4f] = E(&Rec<kSlot_glVertexAttrib4f, GLuint, GLfloat, GLfloat, GLfloat, GLfloat>);
    NewList(1, GL_COMPILE_AND_EXECUTE);
    Gl(kSlot_glColor3s, GLshort{1}, GLshort{2}, GLshort{3});
    Gl(kSlot_glVertexAttrib4f, GLuint{99}, 1.0f, 2.0f, 3.0f, 4.0f);
    EndList();
    std::vector<Logged> compiled = Take();
    ASSERT_EQ(compiled.size(), 2u);
    EXPECT_EQ(compiled[0], (Logged{kSlot_glColor3s, {1, 2, 3}}));
    EXPECT_EQ(compiled[1], (Logged{kSlot_glVertexAttrib4f, {99, F(1), F(2), F(3), F(4)}}));
    CallList(1);
    const std::vector<Logged> replayed = Take();
    ASSERT_EQ(replayed.size(), 2u);
    EXPECT_EQ(replayed[1], (Logged{kSlot_glVertexAttrib4fv, {99, F(1), F(2), F(3), F(4)}}));
    // The arena's next block cannot be had: calls go on executing until a
    // node needs it, and that node is missing from the list.
    NewList(2, GL_COMPILE_AND_EXECUTE);
    // Makes the next allocation fail. Nodes still fit in the block the arena already has, so the
    // failure shows up only some calls later.
    GlRecordingBackEnd::FailAllocation(1);
    int calls = 0;
    // Stops after the first call that raises an error, and that call is counted too. The upper
    // limit keeps the test from running forever if the error never comes.
    while (GetError() == GL_NO_ERROR && calls < 100000) {
        Gl(kSlot_glColor3s, GLshort{2}, GLshort{2}, GLshort{2});
        ++calls;
    }
    EndList();
    // Shows that the loop ended through the error and not through the limit.
    ASSERT_LT(calls, 100000);
    // If, say, call 500 is the one that finds no room, 500 calls were executed and 499 are in the
    // list.
    EXPECT_EQ(Take().size(), static_cast<size_t>(calls));
    CallList(2);
    EXPECT_EQ(Take().size(), static_cast<size_t>(calls - 1));
}

// ---- parameter arrays ----

struct ParamCase {
    // Kept as a plain number in the record and cast back to GlSlot for the call.
    uint32_t slot;  // the float vector form
    GLenum first;   // light, face, target or coordinate (0 for fog and light model)
    // Pairs of a parameter name and the number of values it takes.
    std::vector<std::pair<GLenum, int>> names;
};

// Every name of every table: the replay hands exactly the name's count of
// values to the execute entry (the rest of its four reads as zero).
TEST_F(ListCompileTest, EveryParameterNameStoresItsCount) {
    // The first argument must reach the replay as given: even GL_LIGHT0 + 9 is recorded without an
    // error, as the recorder in place of the execute entry does not check it.
    const std::vector<ParamCase> cases = {
        {kSlot_glFogfv, 0, {{0x0B61, 1}, {0x0B62, 1}, {0x0B63, 1}, {0x0B64, 1}, {0x0B65, 1}, {0x0B66, 4}, {0x8450, 1}}},
        {kSlot_glLightModelfv, 0, {{0x0B51, 1}, {0x0B52, 1}, {0x0B53, 4}, {0x81F8, 1}}},
        {kSlot_glLightfv, GL_LIGHT0 + 9,
         {{0x1200, 4}, {0x1201, 4}, {0x1202, 4}, {0x1203, 4}, {0x1204, 3}, {0x1205, 1}, {0x1206, 1}, {0x1207, 1},
          {0x1208, 1}, {0x1209, 1}}},
        {kSlot_glMaterialfv, GL_FRONT_AND_BACK,
         {{0x1200, 4}, {0x1201, 4}, {0x1202, 4}, {0x1600, 4}, {0x1601, 1}, {0x1602, 4}, {0x1603, 3}}},
        {kSlot_glTexParameterfv, 0x0DE1,
         {{0x1004, 4}, {0x2800, 1}, {0x2801, 1}, {0x2802, 1}, {0x2803, 1}, {0x8066, 1}, {0x8072, 1}, {0x80BF, 1},
          {0x813A, 1}, {0x813B, 1}, {0x813C, 1}, {0x813D, 1}, {0x8191, 1}, {0x884B, 1}, {0x884C, 1}, {0x884D, 1},
          {0x8501, 1}, {0x84FE, 1}}},
        {kSlot_glTexEnvfv, 0x2300,
         {{0x2200, 1}, {0x2201, 4}, {0x8571, 1}, {0x8572, 1}, {0x8573, 1}, {0x0D1C, 1}, {0x8580, 1}, {0x8581, 1},
          {0x8582, 1}, {0x8588, 1}, {0x8589, 1}, {0x858A, 1}, {0x8590, 1}, {0x8591, 1}, {0x8592, 1}, {0x8598, 1},
          {0x8599, 1}, {0x859A, 1}, {0x8501, 1}, {0x8862, 1}}},
        {kSlot_glTexGenfv, 0x2000, {{0x2500, 1}, {0x2501, 4}, {0x2502, 4}}},
        {kSlot_glColorTableParameterfv, 0x80D2, {{0x80D6, 4}, {0x80D7, 4}}},
        {kSlot_glConvolutionParameterfv, 0x8010, {{0x8013, 1}, {0x8014, 4}, {0x8015, 4}, {0x8154, 4}}},
    };
    // None of the values is zero, so a value that was dropped, or one stored beyond the name's
    // count, can be told from the zeros that fill up the four.
    static const GLfloat v[4] = {1.5f, 2.5f, 3.5f, 4.5f};
    Record();
    for (const ParamCase& c : cases) {
        for (auto [pname, count] : c.names) {
            SCOPED_TRACE(::testing::Message() << "slot " << c.slot << " name 0x" << std::hex << pname);
            const std::vector<Logged> got = Replayed([&] {
                // The fog and light model forms have no leading enumerant, which a first of 0
                // marks, and are called with one argument less.
                if (c.first) Gl(static_cast<GlSlot>(c.slot), c.first, pname, v);
                else Gl(static_cast<GlSlot>(c.slot), pname, v);
            });
            ASSERT_EQ(got.size(), 1u);
            std::vector<uint64_t> want;
            if (c.first) want.push_back(c.first);
            want.push_back(pname);
            // For a name with three values, such as 0x1204, the recorder must see 1.5, 2.5, 3.5
            // and 0.
            for (int i = 0; i < 4; ++i) want.push_back(Bits(i < count ? v[i] : 0.0f));
            EXPECT_EQ(got[0], (Logged{c.slot, want}));
            EXPECT_EQ(GetError(), GL_NO_ERROR);
        }
    }
    // Point parameters (the recorder reads three values).
    for (auto [pname, count] : std::vector<std::pair<GLenum, int>>{
             {0x8126, 1}, {0x8127, 1}, {0x8128, 1}, {0x8129, 3}, {0x8CA0, 1}}) {
        SCOPED_TRACE(::testing::Message() << "point parameter 0x" << std::hex << pname);
        const std::vector<Logged> got = Replayed([&] { Gl(kSlot_glPointParameterfv, pname, v); });
        ASSERT_EQ(got.size(), 1u);
        std::vector<uint64_t> want = {pname};
        // The same rule with three reads: 0x8129 gives all three values, the other names one value
        // and two zeros.
        for (int i = 0; i < 3; ++i) want.push_back(Bits(i < count ? v[i] : 0.0f));
        EXPECT_EQ(got[0], (Logged{kSlot_glPointParameterfv, want}));
    }
}

// The scalar forms record the vector node with their one value; a name
// of several values, an unknown name or a failed material check is an
// error node raised at every replay.
TEST_F(ListCompileTest, ScalarFormsAndErrorNodes) {
    // A case either names an error and leaves the replay empty, or has error 0, which equals
    // GL_NO_ERROR, and says which call the replay makes.
    struct Case {
        const char* name;
        std::function<void()> call;
        GLenum error;  // at replay; 0 with the call below
        Logged replay;
    };
    static const GLdouble plane[4] = {0.1, 0.2, 0.3, 0.4};
    static const GLint ints[4] = {7, 8, 9, 10};
    // The material cases mark out the checks on shininess: 128 is still accepted, while 200 and -1
    // are refused with an invalid-value error. A wrong face is an invalid enum, and so is a scalar
    // call for a colour, position or plane.
    const std::vector<Case> cases = {
        {"Fogf color", [] { Gl(kSlot_glFogf, GLenum{GL_FOG_COLOR}, 1.0f); }, GL_INVALID_ENUM, {}},
        {"Fogi coordinate source", [] { Gl(kSlot_glFogi, GLenum{GL_FOG_COORDINATE_SOURCE}, GLint{GL_FOG_COORDINATE}); },
         0, {kSlot_glFogiv, {GL_FOG_COORDINATE_SOURCE, GL_FOG_COORDINATE, 0, 0, 0}}},
        {"Fogfv unknown", [] {
             static const GLfloat f[4] = {1, 2, 3, 4};
             Gl(kSlot_glFogfv, GLenum{0x1234}, f);
         },
         GL_INVALID_ENUM, {}},
        {"Lightf position", [] { Gl(kSlot_glLightf, GLenum{GL_LIGHT0}, GLenum{GL_POSITION}, 1.0f); }, GL_INVALID_ENUM, {}},
        {"Lighti exponent", [] { Gl(kSlot_glLighti, GLenum{GL_LIGHT0}, GLenum{GL_SPOT_EXPONENT}, GLint{3}); }, 0,
         {kSlot_glLightiv, {GL_LIGHT0, GL_SPOT_EXPONENT, 3, 0, 0, 0}}},
        {"LightModeli colour control",
         [] { Gl(kSlot_glLightModeli, GLenum{GL_LIGHT_MODEL_COLOR_CONTROL}, GLint{GL_SEPARATE_SPECULAR_COLOR}); }, 0,
         {kSlot_glLightModeliv, {GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR, 0, 0, 0}}},
        {"Materialf shininess 200", [] { Gl(kSlot_glMaterialf, GLenum{GL_FRONT}, GLenum{GL_SHININESS}, 200.0f); },
         GL_INVALID_VALUE, {}},
        {"Materialf shininess 128", [] { Gl(kSlot_glMaterialf, GLenum{GL_FRONT}, GLenum{GL_SHININESS}, 128.0f); }, 0,
         {kSlot_glMaterialfv, {GL_FRONT, GL_SHININESS, F(128.0), F(0.0), F(0.0), F(0.0)}}},
        {"Materialiv bad face", [] { Gl(kSlot_glMaterialiv, GLenum{GL_LIGHT0}, GLenum{GL_AMBIENT}, ints); },
         GL_INVALID_ENUM, {}},
        {"Materialiv shininess -1", [] {
             // One element long on purpose: shininess has one value, so the compile entry may read
             // no further.
             static const GLint minus[1] = {-1};
             Gl(kSlot_glMaterialiv, GLenum{GL_BACK}, GLenum{GL_SHININESS}, minus);
         },
         GL_INVALID_VALUE, {}},
        {"Materiali ambient", [] { Gl(kSlot_glMateriali, GLenum{GL_FRONT}, GLenum{GL_AMBIENT}, GLint{1}); },
         GL_INVALID_ENUM, {}},
        {"TexEnvi combine", [] { Gl(kSlot_glTexEnvi, GLenum{0x2300}, GLenum{0x8571}, GLint{0x2100}); }, 0,
         {kSlot_glTexEnviv, {0x2300, 0x8571, 0x2100, 0, 0, 0}}},
        {"TexEnvf colour", [] { Gl(kSlot_glTexEnvf, GLenum{0x2300}, GLenum{0x2201}, 1.0f); }, GL_INVALID_ENUM, {}},
        {"TexParameterf anisotropy", [] { Gl(kSlot_glTexParameterf, GLenum{0x0DE1}, GLenum{0x84FE}, 4.0f); }, 0,
         {kSlot_glTexParameterfv, {0x0DE1, 0x84FE, F(4.0), F(0.0), F(0.0), F(0.0)}}},
        {"TexParameteri border colour", [] { Gl(kSlot_glTexParameteri, GLenum{0x0DE1}, GLenum{0x1004}, GLint{1}); },
         GL_INVALID_ENUM, {}},
        {"TexGendv object plane", [] { Gl(kSlot_glTexGendv, GLenum{0x2000}, GLenum{0x2501}, plane); }, 0,
         {kSlot_glTexGendv, {0x2000, 0x2501, Bits(0.1), Bits(0.2), Bits(0.3), Bits(0.4)}}},
        {"TexGend mode", [] { Gl(kSlot_glTexGend, GLenum{0x2001}, GLenum{0x2500}, 9217.0); }, 0,
         {kSlot_glTexGendv, {0x2001, 0x2500, Bits(9217.0), Bits(0.0), Bits(0.0), Bits(0.0)}}},
        {"TexGeni sphere", [] { Gl(kSlot_glTexGeni, GLenum{0x2000}, GLenum{0x2500}, GLint{0x2402}); }, 0,
         {kSlot_glTexGeniv, {0x2000, 0x2500, 0x2402, 0, 0, 0}}},
        {"TexGend plane", [] { Gl(kSlot_glTexGend, GLenum{0x2000}, GLenum{0x2502}, 1.0); }, GL_INVALID_ENUM, {}},
        {"ConvolutionParameteri mode", [] { Gl(kSlot_glConvolutionParameteri, GLenum{0x8010}, GLenum{0x8013}, GLint{5}); },
         0, {kSlot_glConvolutionParameteriv, {0x8010, 0x8013, 5, 0, 0, 0}}},
        {"ColorTableParameteriv unknown", [] { Gl(kSlot_glColorTableParameteriv, GLenum{0x80D2}, GLenum{0x80D8}, ints); },
         GL_INVALID_ENUM, {}},
    };
    Record();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewList(1, GL_COMPILE);
        // Puts a node before and after the one under test, so the replay has to step over it
        // correctly. glLineWidth has no recorder and so adds nothing to the log.
        Gl(kSlot_glLineWidth, 2.0f);
        c.call();
        Gl(kSlot_glLineWidth, 3.0f);
        EndList();
        // A bad call raises nothing while compiling. Its error is stored and comes out at the
        // replays below.
        EXPECT_EQ(GetError(), GL_NO_ERROR);
        // Replayed twice to show that an error node is not used up by its first run.
        for (int replay = 0; replay < 2; ++replay) {
            CallList(1);
            EXPECT_EQ(GetError(), c.error);
            const std::vector<Logged> got = Take();
            // Error cases leave the replay empty, so its slot is 0, and then nothing may have
            // reached an execute entry.
            if (c.replay.slot) {
                ASSERT_EQ(got.size(), 1u);
                EXPECT_EQ(got[0], c.replay);
            } else {
                EXPECT_TRUE(got.empty());
            }
        }
    }
}

// The names the tables were completed with work in a list as outside one.
TEST_F(ListCompileTest, CompletedNamesChangeTheStateAtReplay) {
    GLint source = 0, control = 0;
    // No recorders are installed here, so the replay goes through the real execute entries and
    // changes state that can be queried.
    NewList(1, GL_COMPILE);
    Gl(kSlot_glFogi, GLenum{GL_FOG_COORDINATE_SOURCE}, GLint{GL_FOG_COORDINATE});
    Gl(kSlot_glLightModeli, GLenum{GL_LIGHT_MODEL_COLOR_CONTROL}, GLint{GL_SEPARATE_SPECULAR_COLOR});
    EndList();
    Gl(kSlot_glGetIntegerv, GLenum{GL_FOG_COORDINATE_SOURCE}, &source);
    // Checked before the replay. If the source already had this value, the comparison after
    // CallList would prove nothing.
    EXPECT_NE(source, static_cast<GLint>(GL_FOG_COORDINATE));
    CallList(1);
    EXPECT_EQ(GetError(), GL_NO_ERROR);
    Gl(kSlot_glGetIntegerv, GLenum{GL_FOG_COORDINATE_SOURCE}, &source);
    Gl(kSlot_glGetIntegerv, GLenum{GL_LIGHT_MODEL_COLOR_CONTROL}, &control);
    EXPECT_EQ(source, static_cast<GLint>(GL_FOG_COORDINATE));
    EXPECT_EQ(control, static_cast<GLint>(GL_SEPARATE_SPECULAR_COLOR));
}

// ---- enables, matrices, points, window positions, secondary colours, queries, programs ----

TEST_F(ListCompileTest, FixedCommandsReplayTheirValues) {
    // All sixteen values differ, so a swapped or transposed element cannot go unnoticed. The last
    // one, 16.5, would also reveal a conversion to integer.
    static const GLdouble md[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16.5};
    static const GLfloat mf[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
    // 1e300 is far beyond the range of a float, so the comparison fails if the parameter is stored
    // in single precision at any point.
    static const GLdouble p4[4] = {0.1, -0.2, 1e300, 0.4};
    // 70000 does not fit in 16 bits, so a path that passed it on as a short would give a different
    // position.
    static const GLint wi[2] = {-3, 70000};
    struct Case {
        const char* name;
        std::function<void()> call;
        Logged replay;
    };
    // The matrices are turned into expected words in memory order, which is the order the caller
    // gave them in.
    std::vector<uint64_t> mdw, mfw;
    for (double d : md) mdw.push_back(Bits(d));
    for (float f : mf) mfw.push_back(Bits(f));
    // The uniform location -1 is recorded like any other and logs as 0xFFFFFFFF, the same bits
    // seen as unsigned. Locations are not judged while compiling.
    const std::vector<Case> cases = {
        {"Enable", [] { Gl(kSlot_glEnable, GLenum{GL_LIGHTING}); }, {kSlot_glEnable, {GL_LIGHTING}}},
        {"Disable", [] { Gl(kSlot_glDisable, GLenum{0x0B71}); }, {kSlot_glDisable, {0x0B71}}},
        {"SampleCoverage", [] { Gl(kSlot_glSampleCoverage, 0.25f, GLboolean{1}); },
         {kSlot_glSampleCoverage, {F(0.25), 1}}},
        // the caller's order, not transposed
        {"LoadTransposeMatrixd", [] { Gl(kSlot_glLoadTransposeMatrixd, md); }, {kSlot_glLoadTransposeMatrixd, mdw}},
        {"MultTransposeMatrixf", [] { Gl(kSlot_glMultTransposeMatrixf, mf); }, {kSlot_glMultTransposeMatrixf, mfw}},
        {"PointParameterf", [] { Gl(kSlot_glPointParameterf, GLenum{GL_POINT_SIZE_MIN}, 2.0f); },
         {kSlot_glPointParameterfv, {GL_POINT_SIZE_MIN, F(2.0), 0, 0}}},
        {"PointParameterfv attenuation", [] {
             static const GLfloat a[3] = {1, 2, 3};
             Gl(kSlot_glPointParameterfv, GLenum{GL_POINT_DISTANCE_ATTENUATION}, a);
         },
         {kSlot_glPointParameterfv, {GL_POINT_DISTANCE_ATTENUATION, F(1), F(2), F(3)}}},
        {"SecondaryColor3b", [] { Gl(kSlot_glSecondaryColor3b, GLbyte{-128}, GLbyte{0}, GLbyte{127}); },
         {kSlot_glSecondaryColor3fv, {F(-1.0), F(kK8), F(1.0)}}},
        {"SecondaryColor3us", [] { Gl(kSlot_glSecondaryColor3us, GLushort{65535}, GLushort{1}, GLushort{0}); },
         {kSlot_glSecondaryColor3fv, {F(1.0), F(kK16), F(0.0)}}},
        {"SecondaryColor3ubv", [] {
             static const GLubyte u[3] = {255, 128, 0};
             Gl(kSlot_glSecondaryColor3ubv, u);
         },
         {kSlot_glSecondaryColor3fv, {F(1.0), F(128 * kK8), F(0.0)}}},
        {"WindowPos2iv", [] { Gl(kSlot_glWindowPos2iv, wi); }, {kSlot_glWindowPos2fv, {F(-3), F(70000)}}},
        {"WindowPos3d", [] { Gl(kSlot_glWindowPos3d, 0.1, 0.2, 0.3); }, {kSlot_glWindowPos3fv, {F(0.1), F(0.2), F(0.3)}}},
        {"BeginQuery", [] { Gl(kSlot_glBeginQuery, GLenum{GL_SAMPLES_PASSED}, GLuint{4}); },
         {kSlot_glBeginQuery, {GL_SAMPLES_PASSED, 4}}},
        {"EndQuery", [] { Gl(kSlot_glEndQuery, GLenum{GL_SAMPLES_PASSED}); }, {kSlot_glEndQuery, {GL_SAMPLES_PASSED}}},
        {"UseProgram", [] { Gl(kSlot_glUseProgram, GLuint{3}); }, {kSlot_glUseProgram, {3}}},
        {"Uniform3f", [] { Gl(kSlot_glUniform3f, GLint{-1}, 1.0f, 2.0f, 3.0f); },
         {kSlot_glUniform3f, {0xFFFFFFFFu, F(1), F(2), F(3)}}},
        {"Uniform2iv", [] {
             static const GLint u[4] = {1, 2, 3, 4};
             Gl(kSlot_glUniform2iv, GLint{5}, GLsizei{2}, u);
         },
         {kSlot_glUniform2iv, {5, 2, 1, 2, 3, 4}}},
        {"UniformMatrix2fv", [] {
             static const GLfloat u[4] = {1, 2, 3, 4};
             Gl(kSlot_glUniformMatrix2fv, GLint{6}, GLsizei{1}, GLboolean{1}, u);
         },
         {kSlot_glUniformMatrix2fv, {6, 1, 1, F(1), F(2), F(3), F(4)}}},
        {"BindProgram", [] { Gl(kSlot_glBindProgram, GLenum{0x8620}, GLuint{9}); }, {kSlot_glBindProgram, {0x8620, 9}}},
        {"ProgramEnvParameter4dv", [] { Gl(kSlot_glProgramEnvParameter4dv, GLenum{0x8620}, GLuint{95}, p4); },
         {kSlot_glProgramEnvParameter4dv, {0x8620, 95, Bits(0.1), Bits(-0.2), Bits(1e300), Bits(0.4)}}},
        {"ProgramLocalParameter4d", [] { Gl(kSlot_glProgramLocalParameter4d, GLenum{0x8804}, GLuint{1}, 0.1, 0.2, 0.3, 0.4); },
         {kSlot_glProgramLocalParameter4d, {0x8804, 1, Bits(0.1), Bits(0.2), Bits(0.3), Bits(0.4)}}},
        {"DrawRangeElementArrayATI", [] { Gl(kSlot_glDrawRangeElementArrayATI, GLenum{4}, GLuint{1}, GLuint{9}, GLsizei{6}); },
         {kSlot_glDrawRangeElementArrayATI, {4, 1, 9, 6}}},
        {"ActiveStencilFaceEXT", [] { Gl(kSlot_glActiveStencilFaceEXT, GLenum{GL_BACK}); },
         {kSlot_glActiveStencilFaceEXT, {GL_BACK}}},
    };
    Record();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Logged> got = Replayed(c.call);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], c.replay);
        EXPECT_EQ(GetError(), GL_NO_ERROR);
    }
    // A separate list holding one matrix command, so the transform count read from it can come
    // from that command alone.
    NewList(2, GL_COMPILE);
    Gl(kSlot_glLoadTransposeMatrixd, md);
    EndList();
    EXPECT_EQ(__glLookupList(ctx, 2)->transforms, 1u);
}

// Enables and window positions reach the real state at replay, as the
// direct calls do.
TEST_F(ListCompileTest, EnableAndWindowPositionTakeEffectAtReplay) {
    // Returns bit patterns, so the replayed position must be exactly the direct one.
    auto position = [] {
        GLfloat pos[4] = {};
        Gl(kSlot_glGetFloatv, GLenum{0x0B07}, pos);  // GL_CURRENT_RASTER_POSITION
        return std::vector<uint64_t>{Bits(pos[0]), Bits(pos[1]), Bits(pos[2]), Bits(pos[3])};
    };
    // Sets the position directly to get the value to compare with. The call after the query moves
    // it away again, or the later check that compiling left it alone would fail.
    Gl(kSlot_glWindowPos3f, 10.0f, 20.0f, 0.5f);
    const std::vector<uint64_t> direct = position();
    Gl(kSlot_glWindowPos2i, GLint{0}, GLint{0});
    NewList(1, GL_COMPILE);
    Gl(kSlot_glEnable, GLenum{GL_LIGHTING});
    // Differs from the next command in depth, 0 against 0.5. The final position matches only if
    // both run in the order they were recorded.
    Gl(kSlot_glWindowPos3i, GLint{10}, GLint{20}, GLint{0});
    Gl(kSlot_glWindowPos3d, 10.0, 20.0, 0.5);
    EndList();
    // The entry returns a value, so it is called through a stub cast to its full type rather than
    // through Gl.
    auto enabled = [] { return Stub<GLboolean(GLAPIENTRY*)(GLenum)>(kSlot_glIsEnabled)(GL_LIGHTING); };
    EXPECT_EQ(enabled(), GLboolean{0});
    EXPECT_NE(position(), direct);
    CallList(1);
    EXPECT_EQ(enabled(), GLboolean{1});
    EXPECT_EQ(position(), direct);
    EXPECT_EQ(GetError(), GL_NO_ERROR);
}

// glPointParameterf of a name of three values is an invalid-enum node and
// changes nothing at compile time, even in GL_COMPILE_AND_EXECUTE; an
// unknown query target is refused at replay, not while compiling.
TEST_F(ListCompileTest, PointParameterAndQueryErrors) {
    Record();
    NewList(1, GL_COMPILE_AND_EXECUTE);
    // This name takes three values, so the scalar form cannot supply them. An error node is
    // recorded and the command is not executed, even in this mode.
    Gl(kSlot_glPointParameterf, GLenum{GL_POINT_DISTANCE_ATTENUATION}, 1.0f);
    Gl(kSlot_glBeginQuery, GLenum{0x1234}, GLuint{1});
    EndList();
    const std::vector<Logged> compiled = Take();
    ASSERT_EQ(compiled.size(), 1u);  // the query ran; the point parameter did not
    EXPECT_EQ(compiled[0].slot, kSlot_glBeginQuery);
    // Clears any error raised while compiling, so the next check sees what the replay raised.
    GetError();
    CallList(1);
    EXPECT_EQ(GetError(), GL_INVALID_ENUM);
    // The unknown target 0x1234 reached the execute entry while compiling, but the replay stops
    // before it, so the recorder logs nothing.
    EXPECT_TRUE(Take().empty());
}

// The node holds the uniform array as it was: later changes to the
// application's array do not reach the list.
TEST_F(ListCompileTest, UniformArraysAreCopied) {
    // Twelve floats, that is three uniforms of four components.
    std::vector<GLfloat> v(12);
    for (int i = 0; i < 12; ++i) v[i] = 0.5f * static_cast<float>(i);
    Record();
    NewList(1, GL_COMPILE);
    Gl(kSlot_glUniform4fv, GLint{2}, GLsizei{3}, static_cast<const GLfloat*>(v.data()));
    EndList();
    // The expected words are taken before the array is overwritten below.
    std::vector<uint64_t> want = {2, 3};
    for (float f : v) want.push_back(Bits(f));
    // First the values are overwritten, then the vector is shrunk, which may also release its
    // storage. A node that kept the pointer would replay wrong values.
    for (float& f : v) f = -1.0f;
    v.assign(1, 0.0f);
    v.shrink_to_fit();
    CallList(1);
    const std::vector<Logged> got = Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Logged{kSlot_glUniform4fv, want}));
}

// Counts the execute entries would refuse: a negative count is an
// invalid-value node, a count whose bytes no node holds GL_OUT_OF_MEMORY
// with nothing recorded (and the array not read), a null array nothing.
TEST_F(ListCompileTest, BadUniformCounts) {
    static const GLfloat one[4] = {1, 2, 3, 4};
    Record();
    NewList(1, GL_COMPILE);
    // Nothing is raised at this point: the negative count turns into an error node, and the two
    // checks below look before and after the replay.
    Gl(kSlot_glUniform4fv, GLint{0}, GLsizei{-1}, one);
    EndList();
    EXPECT_EQ(GetError(), GL_NO_ERROR);
    CallList(1);
    EXPECT_EQ(GetError(), GL_INVALID_VALUE);
    EXPECT_TRUE(Take().empty());
    // One count of four floats is 16 bytes, so 0x20000000 x 16 is 2^33, which is 0 in 32 bits. A
    // size worked out in 32 bits would look tiny and pass. The array holds just four floats, so
    // reading it by the count would run far past its end.
    for (GLsizei huge : {GLsizei{0x7FFFFFFF}, GLsizei{0x20000000}}) {
        NewList(2, GL_COMPILE);
        Gl(kSlot_glUniform4fv, GLint{0}, huge, one);
        Gl(kSlot_glUniformMatrix2fv, GLint{0}, huge, GLboolean{0}, one);
        // This error is raised at once, while the list is still open, unlike the negative count,
        // which waits for the replay.
        EXPECT_EQ(GetError(), GL_OUT_OF_MEMORY);
        // The count is valid here, so it is the null array alone that keeps the command out of the
        // list.
        Gl(kSlot_glUniform2iv, GLint{0}, GLsizei{3}, static_cast<const GLint*>(nullptr));
        EndList();
        // The list exists but holds no node from any of the three calls.
        EXPECT_EQ(__glLookupList(ctx, 2)->code, nullptr);
    }
    // The draw-buffer list command of slot 485: n words.
    static const GLenum bufs[2] = {0x0405, 0x0404};
    NewList(3, GL_COMPILE);
    // The negative count comes before a good call. Its error is recorded as a node and read after
    // the replay.
    Gl(kSlot___glUnnamedSlot485, GLsizei{-2}, bufs);
    Gl(kSlot___glUnnamedSlot485, GLsizei{2}, bufs);
    EndList();
    CallList(3);
    EXPECT_EQ(GetError(), GL_INVALID_VALUE);
}

// ---- the program vector store ----

TEST_F(ListCompileTest, VectorStoreIsZeroedAndFreesItsDeviceCopy) {
    GlRecordingBackEnd* rec = GlRecordingBackEnd::Instance();
    // The hook will answer with this handle, which makes it possible to follow the same value from
    // allocation to free.
    rec->SetAnswer(kHookAllocDeviceStorage, 0x5000);
    GlVectorStore* s = __glNewVectorStore(ctx, 5);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 5u);
    EXPECT_EQ(s->word, 0u);
    EXPECT_EQ(s->deviceCopy, 0x5000u);
    // Contents are checked vector by vector, since programs may read vectors that were never set:
    // each must be zero, and so must its flag.
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(s->flags[i], 0);
        for (float f : s->vectors[i]) EXPECT_EQ(f, 0.0f);
    }
    const std::vector<GlHookCall> alloc = rec->CallsOf(kHookAllocDeviceStorage);
    ASSERT_EQ(alloc.size(), 1u);
    // 5 vectors x 4 floats x 4 bytes = 80 bytes asked of the device.
    EXPECT_EQ(alloc[0].a, 80u);
    __glFreeVectorStore(ctx, s);
    const std::vector<GlHookCall> freed = rec->CallsOf(kHookFreeDeviceStorage);
    ASSERT_EQ(freed.size(), 1u);
    // The handle given back is the one the allocation returned.
    EXPECT_EQ(freed[0].a, 0x5000u);
    // Freeing a null store is allowed and does nothing, so callers need no check of their own.
    __glFreeVectorStore(ctx, nullptr);
    // No storage for no vectors, or for more than 32-bit sizes hold.
    EXPECT_EQ(__glNewVectorStore(ctx, 0), nullptr);
    // 0x10000000 vectors x 16 bytes is 2^32, which wraps to 0 in 32 bits. The count must be
    // refused before the size is used.
    EXPECT_EQ(__glNewVectorStore(ctx, 0x10000000u), nullptr);
    // Still the one call from the first store, so neither refused count got as far as the device.
    EXPECT_EQ(rec->CallsOf(kHookAllocDeviceStorage).size(), 1u);
}

// A failure at each step (record, vectors, flags, device copy) frees what
// was had: no block stays and the device copy's free is not called.
TEST_F(ListCompileTest, VectorStoreFailureAtEachStepFreesEverything) {
    GlRecordingBackEnd* rec = GlRecordingBackEnd::Instance();
    rec->SetAnswer(kHookAllocDeviceStorage, 0x77);
    // The baseline every failed attempt has to come back to. It is taken as a difference because
    // the context holds blocks of its own.
    const size_t live = GlRecordingBackEnd::LiveBlocks();
    for (uint32_t step = 1; step <= 4; ++step) {
        SCOPED_TRACE(step);
        // Starts the hook log afresh, so the counts checked below belong to this step.
        rec->ClearCalls();
        // Steps 1 to 3 fail the first, second or third memory allocation. In step 4 memory is
        // available and the device hook fails.
        if (step < 4) GlRecordingBackEnd::FailAllocation(step);
        else rec->FailHook(kHookAllocDeviceStorage);
        EXPECT_EQ(__glNewVectorStore(ctx, 3), nullptr);
        // Disarms the fault, so that it cannot strike a later allocation if this step did not
        // reach it.
        GlRecordingBackEnd::FailAllocation(0);
        EXPECT_EQ(GlRecordingBackEnd::LiveBlocks(), live);
        EXPECT_TRUE(rec->CallsOf(kHookFreeDeviceStorage).empty());
        // The device copy is requested last, so the hook is called in step 4 alone. It gave no
        // handle there, which is why there is none to free.
        EXPECT_EQ(rec->CallsOf(kHookAllocDeviceStorage).size(), step == 4 ? 1u : 0u);
    }
    // After the four failures a store can still be made, and freeing it brings the block count
    // back to the baseline.
    GlVectorStore* s = __glNewVectorStore(ctx, 3);
    ASSERT_NE(s, nullptr);
    __glFreeVectorStore(ctx, s);
    EXPECT_EQ(GlRecordingBackEnd::LiveBlocks(), live);
}

}  // namespace
}  // namespace nivra_test
