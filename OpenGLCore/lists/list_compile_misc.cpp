// The compile entries of enables, glSampleCoverage, the transpose
// matrices, point parameters, window positions, secondary colours,
// occlusion queries, shader uniforms and glUseProgram, the assembly
// programs' binding and parameters, the element-array draws,
// glActiveStencilFaceEXT and the draw-buffer list command.
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/lists/list_attrib_forms.h"

using namespace gllist;
using namespace gllist::argtypes;

namespace {

// ---- point parameters: pname, byte count, the name's values ----

template <uint32_t S, int16_t Op, class T>
GLAPIENTRY void CompilePointParameterv(GLenum pname, const T* v) {
    GlContext* ctx = Ctx();
    // The live entry gets the caller's raw arguments before the checks below, so a call that ends
    // up as an error node, or as no node, has still been executed when Executes says so.
    if (Executes(ctx)) __glListCallSlot(ctx, S, pname, v);
    // A negative count means the pname is not known. The error is then stored as a node in the
    // list, and no value is read through v.
    const int32_t n = __glPointParameterParamCount(pname);
    if (n < 0) return __glRecordErrorNode(ctx, GL_INVALID_ENUM);
    // With a null pointer there are no values to copy, so no node is made.
    if (!v) return;
    // The payload is pname, a byte count and n four-byte values. For n = 3 that is 8 + 12 = 20
    // bytes, with 12 in the byte count word.
    Record(ctx, Op, 8 + 4 * static_cast<size_t>(n), 0, [&](uint8_t* p) {
        Put(p, pname);
        // Storing the length lets ReplayPointParameter step over the values without looking the
        // pname up again.
        Put(p, static_cast<uint32_t>(4 * n));
        for (int32_t i = 0; i < n; ++i) Put(p, v[i]);
    });
}
// The scalar forms execute nothing themselves: the vector entry does.
template <uint32_t Vector, int16_t Op, class T>
GLAPIENTRY void CompilePointParameter(GLenum pname, T value) {
    // The vector form reads as many values as the pname calls for, while only one exists here. A
    // pname with three values would make it read past `value`, so anything but a count of one is
    // turned away before the address is passed on.
    if (__glPointParameterParamCount(pname) != 1) return __glRecordErrorNode(Ctx(), GL_INVALID_ENUM);
    CompilePointParameterv<Vector, Op, T>(pname, &value);
}
// Reads back what CompilePointParameterv wrote and returns the position just after the node's
// values.
template <uint32_t S, class T>
const uint8_t* ReplayPointParameter(const uint8_t* p) {
    const GLenum pname = Take<GLenum>(p);
    const uint32_t bytes = Take<uint32_t>(p);
    // The array holds three values and starts as zeros, so a pname with a single value reaches the
    // entry with the other two elements defined.
    T v[3] = {};
    // The copy is capped at the 12 bytes of v, whatever length the node states.
    std::memcpy(v, p, bytes < sizeof v ? bytes : sizeof v);
    Call<S>(pname, static_cast<const T*>(v));
    // The step uses the stored length and not the capped one, since the payload takes up that many
    // bytes in the list.
    return p + bytes;
}

// ---- secondary colours and window positions: floats ----

struct SecondaryColor {
    // Whatever type the caller used, the colour is stored as three floats under op 177. One replay
    // through glSecondaryColor3fv therefore serves every source type.
    template <class T>
    static void Rec(GlContext* ctx, uint32_t, const T* c, int) {
        Record(ctx, 177, 12, 0, [&](uint8_t* p) { PutFloats<true>(p, c, 3, 3); });
    }
};
// Stores a window position as n floats, with the component count choosing the op.
struct WindowPos {
    template <class T>
    static void Rec(GlContext* ctx, uint32_t, const T* c, int n) {
        // Two components give op 178 with 8 bytes, three give op 179 with 12. Other counts must
        // not get here: n = 0, for example, would land on op 176, which belongs to
        // glPointParameteriv.
        Record(ctx, static_cast<int16_t>(176 + n), 4 * static_cast<size_t>(n), 0,
               [&](uint8_t* p) { PutFloats<false>(p, c, n, n); });
    }
};

// ---- queries ----

template <uint32_t S, class... A>
GLAPIENTRY void CompileQuery(GLenum target, A... a) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, S, target, a...);
    // GL_SAMPLES_PASSED is the one target that gets recorded; any other leaves an error node in
    // the list.
    if (target != GL_SAMPLES_PASSED) return __glRecordErrorNode(ctx, GL_INVALID_ENUM);
    // The slot picks the op and the pack sets the size. Begin carries one GLuint, giving op 180
    // with 4 + 4 = 8 bytes; end has an empty pack, giving op 181 with 4 bytes.
    Record(ctx, S == kSlot_glBeginQuery ? 180 : 181, 4 + 4 * sizeof...(A), 0, [&](uint8_t* p) {
        Put(p, target);
        (Put(p, a), ...);
    });
}

// ---- arrays of values behind a location or count ----

// Uniform vectors and matrices: location, count (, transpose), count x
// `Each` values; a negative count is an invalid-value node, a byte count
// beyond what a node holds GL_OUT_OF_MEMORY.
template <uint32_t S, int16_t Op, int Each, class T>
GLAPIENTRY void CompileUniformv(GLint location, GLsizei count, const T* v) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, S, location, count, v);
    if (count < 0) return __glRecordErrorNode(ctx, GL_INVALID_VALUE);
    // A null pointer is accepted only with a count of zero, which is still recorded as a node
    // without values.
    if (count > 0 && !v) return;
    // The product is formed in 64 bits so that a huge count cannot wrap to a small size. A count
    // of 2147483647 with Each = 4 needs about 34 billion bytes, which NodeBytes then sees in full.
    const uint64_t values = uint64_t{static_cast<uint32_t>(count)} * Each;
    Record(ctx, Op, NodeBytes(8 + 4 * values), 0, [&](uint8_t* p) {
        Put(p, location);
        Put(p, count);
        // The test keeps memcpy from being called with a null v when the count is zero.
        if (values) std::memcpy(p, v, static_cast<size_t>(4 * values));
    });
}
template <uint32_t S, int Each, class T>
const uint8_t* ReplayUniformv(const uint8_t* p) {
    // Takes must follow the order of the Puts in CompileUniformv: location, then count, then the
    // values.
    const GLint location = Take<GLint>(p);
    const GLsizei count = Take<GLsizei>(p);
    // The values are handed over in place, without a copy, so the pointer the entry gets is into
    // the list's own storage.
    Call<S>(location, count, reinterpret_cast<const T*>(p));
    // Each must equal the one used when recording, or the next node would be read from the wrong
    // place. A count of 3 with Each = 4 steps 48 bytes past the two header words.
    return p + 4 * size_t{static_cast<uint32_t>(count)} * Each;
}
template <uint32_t S, int16_t Op, int Each>
GLAPIENTRY void CompileUniformMatrix(GLint location, GLsizei count, GLboolean transpose, const GLfloat* v) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, S, location, count, transpose, v);
    if (count < 0) return __glRecordErrorNode(ctx, GL_INVALID_VALUE);
    if (count > 0 && !v) return;
    const uint64_t values = uint64_t{static_cast<uint32_t>(count)} * Each;
    // The 12 header bytes are location, count and a whole word for transpose, although a GLboolean
    // is smaller than that.
    Record(ctx, Op, NodeBytes(12 + 4 * values), 0, [&](uint8_t* p) {
        Put(p, location);
        Put(p, count);
        Put(p, transpose);
        // The values go wherever the Put of transpose leaves p, and ReplayUniformMatrix looks for
        // them wherever its Take leaves p, so the two must advance by the same amount.
        if (values) std::memcpy(p, v, static_cast<size_t>(4 * values));
    });
}
template <uint32_t S, int Each>
const uint8_t* ReplayUniformMatrix(const uint8_t* p) {
    const GLint location = Take<GLint>(p);
    const GLsizei count = Take<GLsizei>(p);
    const GLboolean transpose = Take<GLboolean>(p);
    Call<S>(location, count, transpose, reinterpret_cast<const GLfloat*>(p));
    // Each counts the elements of one matrix, so two 3x3 matrices step 2 * 9 * 4 = 72 bytes.
    return p + 4 * size_t{static_cast<uint32_t>(count)} * Each;
}

// The draw-buffer list command: n, then n words.
GLAPIENTRY void CompileDrawBufferList(GLsizei n, const GLenum* buffers) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, kSlot___glUnnamedSlot485, n, buffers);
    if (n < 0) return __glRecordErrorNode(ctx, GL_INVALID_VALUE);
    // As with the uniforms, null is allowed when n is zero; that call is recorded as a node
    // holding just the count.
    if (n > 0 && !buffers) return;
    const uint64_t words = static_cast<uint32_t>(n);
    Record(ctx, 183, NodeBytes(4 + 4 * words), 0, [&](uint8_t* p) {
        Put(p, n);
        if (words) std::memcpy(p, buffers, static_cast<size_t>(4 * words));
    });
}
const uint8_t* ReplayDrawBufferList(const uint8_t* p) {
    const GLsizei n = Take<GLsizei>(p);
    Call<kSlot___glUnnamedSlot485>(n, reinterpret_cast<const GLenum*>(p));
    // A negative n is never recorded, so the cast to unsigned keeps the value as it was.
    return p + 4 * size_t{static_cast<uint32_t>(n)};
}

// Program parameters given by pointer: target, index, four values.
template <uint32_t S, int16_t Op, class T>
GLAPIENTRY void CompileParameterv(GLenum target, GLuint index, const T* v) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, S, target, index, v);
    if (!v) return;
    // Four doubles make 8 + 32 = 40 bytes and four floats 8 + 16 = 24. The last argument before
    // the writer is 1 for the double forms alone.
    Record(ctx, Op, 8 + 4 * sizeof(T), sizeof(T) == 8 ? 1 : 0, [&](uint8_t* p) {
        Put(p, target);
        Put(p, index);
        std::memcpy(p, v, 4 * sizeof(T));
    });
}
template <uint32_t S, class T>
const uint8_t* ReplayParameterv(const uint8_t* p) {
    const GLenum target = Take<GLenum>(p);
    const GLuint index = Take<GLuint>(p);
    T v[4];
    // Copying into a local array gives the entry properly aligned values, doubles included,
    // wherever the payload happens to start.
    std::memcpy(v, p, sizeof v);
    Call<S>(target, index, static_cast<const T*>(v));
    return p + sizeof v;
}

}  // namespace

// The types listed must match the entry's parameters in order, and must be repeated in the R line
// for the same op, because the replay decodes the payload by them.
#define FIXED(name, op, ...) s[kSlot_##name] = E(&CompileFixed<kSlot_##name, op, __VA_ARGS__>)
#define UNIFORMV(name, op, each, T) s[kSlot_##name] = E(&CompileUniformv<kSlot_##name, op, each, T>)

// Puts the compile entries into the slot table s. Each op number given here is the index at which
// __glListMiscReplays places the matching reader, so the two functions have to be changed
// together.
void __glListFillMiscEntries(GlEntry* s) {
    FIXED(glDisable, 74, GLenum);
    FIXED(glEnable, 75, GLenum);
    FIXED(glSampleCoverage, 166, GLclampf, GLboolean);
    s[kSlot_glLoadTransposeMatrixf] = E(&CompileMatrix<kSlot_glLoadTransposeMatrixf, 162, GLfloat>);
    s[kSlot_glLoadTransposeMatrixd] = E(&CompileMatrix<kSlot_glLoadTransposeMatrixd, 163, GLdouble>);
    s[kSlot_glMultTransposeMatrixf] = E(&CompileMatrix<kSlot_glMultTransposeMatrixf, 164, GLfloat>);
    s[kSlot_glMultTransposeMatrixd] = E(&CompileMatrix<kSlot_glMultTransposeMatrixd, 165, GLdouble>);
    s[kSlot_glPointParameterfv] = E(&CompilePointParameterv<kSlot_glPointParameterfv, 175, GLfloat>);
    s[kSlot_glPointParameteriv] = E(&CompilePointParameterv<kSlot_glPointParameteriv, 176, GLint>);
    // The scalar entries are given the vector slot and the vector op. Their nodes look like those
    // of the vector calls and need no replay of their own.
    s[kSlot_glPointParameterf] = E(&CompilePointParameter<kSlot_glPointParameterfv, 175, GLfloat>);
    s[kSlot_glPointParameteri] = E(&CompilePointParameter<kSlot_glPointParameteriv, 176, GLint>);
    // Secondary colours execute through the attribute entries in force.
    Forms<SecondaryColor, false, 3, kSlot_glSecondaryColor3b, B, D, F, I, Sh, UB, UI, US>(s);
    Forms<WindowPos, false, 2, kSlot_glWindowPos2d, D, F, I, Sh>(s);
    Forms<WindowPos, false, 3, kSlot_glWindowPos3d, D, F, I, Sh>(s);
    s[kSlot_glBeginQuery] = E(&CompileQuery<kSlot_glBeginQuery, GLuint>);
    s[kSlot_glEndQuery] = E(&CompileQuery<kSlot_glEndQuery>);
    s[kSlot___glUnnamedSlot485] = E(&CompileDrawBufferList);
    FIXED(glUseProgram, 187, GLuint);
    FIXED(glUniform1f, 188, GLint, GLfloat);
    FIXED(glUniform2f, 189, GLint, GLfloat, GLfloat);
    FIXED(glUniform3f, 190, GLint, GLfloat, GLfloat, GLfloat);
    FIXED(glUniform4f, 191, GLint, GLfloat, GLfloat, GLfloat, GLfloat);
    FIXED(glUniform1i, 192, GLint, GLint);
    FIXED(glUniform2i, 193, GLint, GLint, GLint);
    FIXED(glUniform3i, 194, GLint, GLint, GLint, GLint);
    FIXED(glUniform4i, 195, GLint, GLint, GLint, GLint, GLint);
    UNIFORMV(glUniform1fv, 196, 1, GLfloat);
    UNIFORMV(glUniform2fv, 197, 2, GLfloat);
    UNIFORMV(glUniform3fv, 198, 3, GLfloat);
    UNIFORMV(glUniform4fv, 199, 4, GLfloat);
    UNIFORMV(glUniform1iv, 200, 1, GLint);
    UNIFORMV(glUniform2iv, 201, 2, GLint);
    UNIFORMV(glUniform3iv, 202, 3, GLint);
    UNIFORMV(glUniform4iv, 203, 4, GLint);
    // The last argument is the number of elements per matrix: 4, 9 and 16 for the square sizes 2,
    // 3 and 4.
    s[kSlot_glUniformMatrix2fv] = E(&CompileUniformMatrix<kSlot_glUniformMatrix2fv, 204, 4>);
    s[kSlot_glUniformMatrix3fv] = E(&CompileUniformMatrix<kSlot_glUniformMatrix3fv, 205, 9>);
    s[kSlot_glUniformMatrix4fv] = E(&CompileUniformMatrix<kSlot_glUniformMatrix4fv, 206, 16>);
    FIXED(glBindProgram, 208, GLenum, GLuint);
    FIXED(glProgramEnvParameter4d, 209, GLenum, GLuint, GLdouble, GLdouble, GLdouble, GLdouble);
    s[kSlot_glProgramEnvParameter4dv] = E(&CompileParameterv<kSlot_glProgramEnvParameter4dv, 210, GLdouble>);
    FIXED(glProgramEnvParameter4f, 211, GLenum, GLuint, GLfloat, GLfloat, GLfloat, GLfloat);
    s[kSlot_glProgramEnvParameter4fv] = E(&CompileParameterv<kSlot_glProgramEnvParameter4fv, 212, GLfloat>);
    FIXED(glProgramLocalParameter4d, 213, GLenum, GLuint, GLdouble, GLdouble, GLdouble, GLdouble);
    s[kSlot_glProgramLocalParameter4dv] = E(&CompileParameterv<kSlot_glProgramLocalParameter4dv, 214, GLdouble>);
    FIXED(glProgramLocalParameter4f, 215, GLenum, GLuint, GLfloat, GLfloat, GLfloat, GLfloat);
    s[kSlot_glProgramLocalParameter4fv] = E(&CompileParameterv<kSlot_glProgramLocalParameter4fv, 216, GLfloat>);
    FIXED(glDrawElementArrayATI, 217, GLenum, GLsizei);
    FIXED(glDrawRangeElementArrayATI, 218, GLenum, GLuint, GLuint, GLsizei);
    FIXED(glActiveStencilFaceEXT, 219, GLenum);
    // glReadBufferRegion and glDrawBufferRegion run at once while compiling.
}
#undef FIXED
#undef UNIFORMV

// The ## before __VA_ARGS__ drops the preceding comma if an entry is listed without argument
// types.
#define R(op, name, ...) t[op] = &ReplayFixed<kSlot_##name, ##__VA_ARGS__>

// Fills the replay table, indexed by op. A reader has to consume exactly what its compile entry
// stored.
void __glListMiscReplays(GlReplayFn* t) {
    R(74, glDisable, GLenum);
    R(75, glEnable, GLenum);
    R(166, glSampleCoverage, GLclampf, GLboolean);
    t[162] = &ReplayVector<kSlot_glLoadTransposeMatrixf, 16, GLfloat>;
    t[163] = &ReplayVector<kSlot_glLoadTransposeMatrixd, 16, GLdouble>;
    t[164] = &ReplayVector<kSlot_glMultTransposeMatrixf, 16, GLfloat>;
    t[165] = &ReplayVector<kSlot_glMultTransposeMatrixd, 16, GLdouble>;
    t[175] = &ReplayPointParameter<kSlot_glPointParameterfv, GLfloat>;
    t[176] = &ReplayPointParameter<kSlot_glPointParameteriv, GLint>;
    t[177] = &ReplayVector<kSlot_glSecondaryColor3fv, 3, GLfloat>;
    t[178] = &ReplayVector<kSlot_glWindowPos2fv, 2, GLfloat>;
    t[179] = &ReplayVector<kSlot_glWindowPos3fv, 3, GLfloat>;
    // CompileQuery writes the target followed by its pack, which is the layout of a fixed node, so
    // the plain fixed replay can read both query ops.
    R(180, glBeginQuery, GLenum, GLuint);
    R(181, glEndQuery, GLenum);
    t[183] = &ReplayDrawBufferList;
    R(187, glUseProgram, GLuint);
    R(188, glUniform1f, GLint, GLfloat);
    R(189, glUniform2f, GLint, GLfloat, GLfloat);
    R(190, glUniform3f, GLint, GLfloat, GLfloat, GLfloat);
    R(191, glUniform4f, GLint, GLfloat, GLfloat, GLfloat, GLfloat);
    R(192, glUniform1i, GLint, GLint);
    R(193, glUniform2i, GLint, GLint, GLint);
    R(194, glUniform3i, GLint, GLint, GLint, GLint);
    R(195, glUniform4i, GLint, GLint, GLint, GLint, GLint);
    // The element counts and types from here to op 206 repeat those in __glListFillMiscEntries; a
    // differing count would make the reader return a wrong position for the next node.
    t[196] = &ReplayUniformv<kSlot_glUniform1fv, 1, GLfloat>;
    t[197] = &ReplayUniformv<kSlot_glUniform2fv, 2, GLfloat>;
    t[198] = &ReplayUniformv<kSlot_glUniform3fv, 3, GLfloat>;
    t[199] = &ReplayUniformv<kSlot_glUniform4fv, 4, GLfloat>;
    t[200] = &ReplayUniformv<kSlot_glUniform1iv, 1, GLint>;
    t[201] = &ReplayUniformv<kSlot_glUniform2iv, 2, GLint>;
    t[202] = &ReplayUniformv<kSlot_glUniform3iv, 3, GLint>;
    t[203] = &ReplayUniformv<kSlot_glUniform4iv, 4, GLint>;
    t[204] = &ReplayUniformMatrix<kSlot_glUniformMatrix2fv, 4>;
    t[205] = &ReplayUniformMatrix<kSlot_glUniformMatrix3fv, 9>;
    t[206] = &ReplayUniformMatrix<kSlot_glUniformMatrix4fv, 16>;
    R(208, glBindProgram, GLenum, GLuint);
    R(209, glProgramEnvParameter4d, GLenum, GLuint, GLdouble, GLdouble, GLdouble, GLdouble);
    t[210] = &ReplayParameterv<kSlot_glProgramEnvParameter4dv, GLdouble>;
    R(211, glProgramEnvParameter4f, GLenum, GLuint, GLfloat, GLfloat, GLfloat, GLfloat);
    t[212] = &ReplayParameterv<kSlot_glProgramEnvParameter4fv, GLfloat>;
    R(213, glProgramLocalParameter4d, GLenum, GLuint, GLdouble, GLdouble, GLdouble, GLdouble);
    t[214] = &ReplayParameterv<kSlot_glProgramLocalParameter4dv, GLdouble>;
    R(215, glProgramLocalParameter4f, GLenum, GLuint, GLfloat, GLfloat, GLfloat, GLfloat);
    t[216] = &ReplayParameterv<kSlot_glProgramLocalParameter4fv, GLfloat>;
    R(217, glDrawElementArrayATI, GLenum, GLsizei);
    R(218, glDrawRangeElementArrayATI, GLenum, GLuint, GLuint, GLsizei);
    R(219, glActiveStencilFaceEXT, GLenum);
    R(220, glReadBufferRegion, GLenum, GLint, GLint, GLsizei, GLsizei);
    R(221, glDrawBufferRegion, GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLint);
}
#undef R
