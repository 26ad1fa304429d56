// The shading language's entry points (objects are never made) and the
// generic vertex attribute queries.
#include "OpenGLCore/program/glsl_entries.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "OpenGLCore/core/gl_entries.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/program/prog_state.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"

namespace {

// Answers the shading language calls and the generic vertex attribute queries for the current
// context. Many entries funnel into one shared check: arguments first, then a lookup in the shader
// object namespace, which finds nothing, so a plausible name still ends as GL_INVALID_VALUE. The
// creation calls do take a name and a record, but the initialiser refuses the record and both are
// given back. The attribute queries return real data, read from the vertex array records and the
// current values. The namespace and its default state are set up by the create function near the
// end, and the last function puts the entries into the dispatch table.
GlNamespace* Ns(GlContext* ctx) { return ProgNs(ctx->ns.shader_objects); }

// Shader and program objects would begin with the shared header; none is
// ever made, so the namespace's delete only frees what it is handed.
bool DeleteObject(GlContext* ctx, void* object) {
    // The cast holds because the header is the first member of the record. The references are
    // dropped before the memory holding the header goes away.
    __glFreeObjectContextRefs(ctx, static_cast<GlSharedObjectHeader*>(object));
    ctx->os.free(ctx, object);
    return true;
}

// The object of a name: never one in this system.
void* Lookup(GlContext* ctx, GLuint name) { return __glLookupName(ctx, Ns(ctx), name); }

// The common form: a failed check before the lookup, name 0 and a name
// without object are all GL_INVALID_VALUE.
void NamedCall(bool bad, GLuint name) {
    // A null context ends the call with no error recorded. Callers compute the first argument
    // before this point, so it may hold only checks that need no context. A name that did resolve
    // would pass silently, since nothing follows the check.
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    // The tests short-circuit, so the namespace is searched only for a non-zero name with good
    // arguments, and one error is set however many tests would fail.
    if (bad || name == 0 || !Lookup(ctx, name)) __glSetError(GL_INVALID_VALUE);
}

// A shader or program object's record; the initialiser accepts one only
// with a backing handle, which nothing in this system sets.
struct GlslObject {
    // Must stay the first member: the namespace hands DeleteObject a plain pointer, which is read
    // as this header.
    GlSharedObjectHeader head;
    uint32_t name;
    // GL_VERTEX_SHADER or GL_FRAGMENT_SHADER for a shader, 0 for a program.
    GLenum type;
    void* handle;
    GLuint* attached;  // programs: 32 attached-shader entries
};
// Ignores its argument and refuses every record, which sends CreateObject down its undo path.
bool InitObject(GlslObject*) { return false; }

// Takes one name, builds a record, offers it to the initialiser and undoes the work when it is
// refused. The result is then 0, and the refusal by itself records no GL error.
GLuint CreateObject(GlContext* ctx, GLenum type, bool program) {
    GlNamespace* ns = Ns(ctx);
    const uint32_t name = __glGenNames(ctx, ns, 1);
    if (!name) {
        __glSetError(GL_OUT_OF_MEMORY);
        return 0;
    }
    __glMarkNameUsed(ctx, ns, name);
    auto* o = static_cast<GlslObject*>(ctx->os.calloc(ctx, 1, sizeof(GlslObject)));
    if (!o) {
        __glSetError(GL_OUT_OF_MEMORY);
        return 0;
    }
    o->name = name;
    o->type = type;
    if (program) {
        // A failed table records the error but does not return here, because the undo path below
        // still has to release the record and the name.
        o->attached = static_cast<GLuint*>(ctx->os.calloc(ctx, 32, sizeof(GLuint)));
        if (!o->attached) __glSetError(GL_OUT_OF_MEMORY);
    }
    if (InitObject(o)) return name;
    // The table is reachable only through the record, so it is freed first, then the record, and
    // the name is released last.
    ctx->os.free(ctx, o->attached);
    ctx->os.free(ctx, o);
    __glDeleteNames(ctx, ns, name, 1);
    return 0;
}

// A type other than the two shader kinds is refused before pending work is flushed or a name is
// taken.
GLAPIENTRY GLuint CreateShader(GLenum type) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return 0;
    if (type != GL_VERTEX_SHADER && type != GL_FRAGMENT_SHADER) {
        __glSetError(GL_INVALID_ENUM);
        return 0;
    }
    __glFlushPendingWork(ctx);
    return CreateObject(ctx, type, false);
}

// Type 0 goes with a program record, and the flag asks for the attached-shader table as well.
GLAPIENTRY GLuint CreateProgram() {
    GlContext* ctx = __glSetterContext();
    return ctx ? CreateObject(ctx, 0, true) : 0;
}

// The length array is not looked at. A count of 0 passes the argument check; -1 or a null string
// array fails it.
GLAPIENTRY void ShaderSource(GLuint shader, GLsizei count, const char* const* strings, const GLint*) {
    NamedCall(count < 0 || !strings, shader);
}
GLAPIENTRY void CompileShader(GLuint shader) { NamedCall(false, shader); }
GLAPIENTRY void DeleteShader(GLuint shader) { NamedCall(false, shader); }
GLAPIENTRY void DeleteProgram(GLuint program) { NamedCall(false, program); }
// The program is only compared with 0; the lookup is made for the shader. The pairs (5, 0) and (0,
// 5) therefore both end in GL_INVALID_VALUE.
GLAPIENTRY void AttachShader(GLuint program, GLuint shader) { NamedCall(program == 0, shader); }
GLAPIENTRY void DetachShader(GLuint program, GLuint shader) { NamedCall(program == 0, shader); }
GLAPIENTRY void LinkProgram(GLuint program) { NamedCall(false, program); }
GLAPIENTRY void DeleteObjectArb(GLuint obj) { NamedCall(false, obj); }
// The arguments after the name are ignored, so a null log buffer makes no difference here, unlike
// in the two newer log queries below.
GLAPIENTRY void GetInfoLog(GLuint obj, GLsizei, GLsizei*, char*) { NamedCall(false, obj); }
GLAPIENTRY void GetObjectParameterfv(GLuint obj, GLenum, GLfloat*) { NamedCall(false, obj); }
GLAPIENTRY void GetObjectParameteriv(GLuint obj, GLenum, GLint*) { NamedCall(false, obj); }
GLAPIENTRY void GetShaderiv(GLuint shader, GLenum, GLint* params) { NamedCall(!params, shader); }
GLAPIENTRY void GetShaderSource(GLuint shader, GLsizei, GLsizei*, char* source) { NamedCall(!source, shader); }
GLAPIENTRY void GetProgramInfoLog(GLuint program, GLsizei, GLsizei*, char* log) { NamedCall(!log, program); }
GLAPIENTRY void GetAttachedShaders(GLuint program, GLsizei, GLsizei*, GLuint* shaders) {
    NamedCall(!shaders, program);
}
// Serves both the active-attribute and the active-uniform slot. The length pointer may be null,
// the other outputs may not, and the buffer size must be at least 1.
GLAPIENTRY void GetActive(GLuint program, GLuint, GLsizei size, GLsizei*, GLint* count, GLenum* type, char* name) {
    NamedCall(!count || !type || !name || size <= 0, program);
}
GLAPIENTRY void BindAttribLocation(GLuint program, GLuint index, const char* name) {
    // Attributes are numbered 0 to 15.
    NamedCall(!name || index >= 16, program);
}

// The order decides the error: a zero name or null buffer is refused first, then a size below 1
// returns silently. For an unknown shader 7, a size of 0 leaves no error while a size of 64 gives
// GL_INVALID_VALUE.
GLAPIENTRY void GetShaderInfoLog(GLuint shader, GLsizei max, GLsizei*, char* log) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    if (shader == 0 || !log) return void(__glSetError(GL_INVALID_VALUE));
    if (max < 1) return;
    if (!Lookup(ctx, shader)) __glSetError(GL_INVALID_VALUE);
}

GLAPIENTRY void UseProgram(GLuint program) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    if (program == 0) {
        GlGlslState& g = Prog(ctx).glsl;
        // Name 0 needs no lookup. It clears the vertex and fragment flags and leaves the rest of
        // the shading language state, such as the sampler assignments, as it was.
        g.has_part[0] = g.has_part[1] = 0;
        return;
    }
    if (!Lookup(ctx, program)) __glSetError(GL_INVALID_VALUE);
}

// Name 0 returns without an error, unlike in the calls that go through NamedCall.
GLAPIENTRY void ValidateProgram(GLuint program) {
    GlContext* ctx = __glSetterContext();
    if (!ctx || program == 0) return;
    if (!Lookup(ctx, program)) __glSetError(GL_INVALID_VALUE);
}

// A zero or unknown name is simply answered with 0 and is not a GL error.
GLAPIENTRY GLboolean IsShader(GLuint shader) {
    GlContext* ctx = __glSetterContext();
    if (!ctx || shader == 0) return 0;
    return Lookup(ctx, shader) ? 1 : 0;
}

// Also answers for ARB programs: when no shading language object has the name, the other program
// namespace decides by whether the name is in use there.
GLAPIENTRY GLboolean IsProgramObject(GLuint program) {
    GlContext* ctx = __glSetterContext();
    if (!ctx || program == 0) return 0;
    if (Lookup(ctx, program)) return 1;
    return __glIsNameUsed(ctx, ProgNs(ctx->ns.programs), program) ? 1 : 0;
}

// One slot serves the object query and the ARB query, whose first argument is a target.
// GL_VERTEX_PROGRAM_ARB, 0x8620, finds no object of that number and goes on to the ARB handler.
// Zero and a null result pointer are refused before that choice is made.
GLAPIENTRY void GetProgramiv(GLuint program, GLenum pname, GLint* params) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    if (program == 0 || !params) return void(__glSetError(GL_INVALID_VALUE));
    // Without an object of that name the first argument is an ARB target.
    if (!Lookup(ctx, program)) __glim_GetProgramivARB(program, pname, params);
}

// The comparison stops at an earlier terminator, so a name shorter than the prefix can be passed,
// but the pointer must not be null.
bool StartsWithGl(const char* name) { return std::strncmp(name, "gl_", 3) == 0; }

// The null test has to come before the prefix test, which reads the string. A gl_ name gives
// GL_INVALID_OPERATION even if the program does not exist, because the lookup comes last. Every
// path returns -1.
GLAPIENTRY GLint GetAttribLocation(GLuint program, const char* name) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return -1;
    if (program == 0 || !name) __glSetError(GL_INVALID_VALUE);
    else if (StartsWithGl(name)) __glSetError(GL_INVALID_OPERATION);
    else if (!Lookup(ctx, program)) __glSetError(GL_INVALID_VALUE);
    return -1;
}

// Here a gl_ prefix counts as a bad argument and gives GL_INVALID_VALUE, not the error of the
// attribute version. The null test guards the prefix test by short-circuit.
GLAPIENTRY GLint GetUniformLocation(GLuint program, const char* name) {
    NamedCall(!name || StartsWithGl(name), program);
    return -1;
}

// Location -1 is ignored before the program is looked up, so an unknown program goes unreported
// there. Location -2 gives GL_INVALID_OPERATION, and 0 or above reaches the lookup. The result
// buffer is tested for null but not written.
void GetUniform(GLuint program, GLint location, const void* params) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    if (program == 0 || !params) return void(__glSetError(GL_INVALID_VALUE));
    if (location == -1) return;
    if (location < -1) return void(__glSetError(GL_INVALID_OPERATION));
    if (!Lookup(ctx, program)) __glSetError(GL_INVALID_VALUE);
}
GLAPIENTRY void GetUniformfv(GLuint program, GLint location, GLfloat* params) { GetUniform(program, location, params); }
GLAPIENTRY void GetUniformiv(GLuint program, GLint location, GLint* params) { GetUniform(program, location, params); }

GLAPIENTRY GLuint GetHandle(GLenum pname) {
    GlContext* ctx = __glSetterContext();
    if (!ctx || pname != GL_PROGRAM_OBJECT_ARB) return 0;
    return 0;  // no program is ever in use
}

// Every uniform setter: no program is in use.
void Uniform(GLint location) {
    // A location of -1 is ignored, as GL asks for uniforms that do not exist. Of the rest, -2
    // gives GL_INVALID_OPERATION and 0 gives GL_INVALID_VALUE.
    if (!__glSetterContext() || location == -1) return;
    __glSetError(location < -1 ? GL_INVALID_OPERATION : GL_INVALID_VALUE);
}
GLAPIENTRY void Uniform1f(GLint l, GLfloat) { Uniform(l); }
GLAPIENTRY void Uniform2f(GLint l, GLfloat, GLfloat) { Uniform(l); }
GLAPIENTRY void Uniform3f(GLint l, GLfloat, GLfloat, GLfloat) { Uniform(l); }
GLAPIENTRY void Uniform4f(GLint l, GLfloat, GLfloat, GLfloat, GLfloat) { Uniform(l); }
GLAPIENTRY void Uniform1i(GLint l, GLint) { Uniform(l); }
GLAPIENTRY void Uniform2i(GLint l, GLint, GLint) { Uniform(l); }
GLAPIENTRY void Uniform3i(GLint l, GLint, GLint, GLint) { Uniform(l); }
GLAPIENTRY void Uniform4i(GLint l, GLint, GLint, GLint, GLint) { Uniform(l); }
// Takes the values as an untyped pointer, so the float and integer vector slots of all four sizes
// can share it.
GLAPIENTRY void UniformV(GLint l, GLsizei, const void*) { Uniform(l); }
GLAPIENTRY void UniformMatrix(GLint l, GLsizei, GLboolean, const GLfloat*) { Uniform(l); }

// ---- generic attributes ----

template <class T>
void GetVertexAttrib(GLuint index, GLenum pname, T* params) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    // The index must pass this check before it selects an array record; 15 is the last one
    // accepted.
    if (index >= 16 || !params) return void(__glSetError(GL_INVALID_VALUE));
    const GlArrayRecord& r = Vtx(ctx).arrays.array[kAttrGeneric0 + index];
    // Writes a single value; only the current-value query below fills four.
    auto put = [params](int64_t v) { params[0] = static_cast<T>(v); };
    switch (pname) {
    // The generic arrays use the enable bits from 16 up, so index 3 is bit 19.
    case GL_VERTEX_ATTRIB_ARRAY_ENABLED: put((ctx->state.enables.enabled_arrays >> (16 + index)) & 1); return;
    case GL_VERTEX_ATTRIB_ARRAY_SIZE: put(r.size); return;
    case GL_VERTEX_ATTRIB_ARRAY_STRIDE: put(r.stride); return;
    case GL_VERTEX_ATTRIB_ARRAY_TYPE: put(r.type); return;
    case GL_VERTEX_ATTRIB_ARRAY_NORMALIZED: put(r.normalized); return;
    case GL_CURRENT_VERTEX_ATTRIB: {
        // Attribute 0 is the vertex position: it has no current value.
        if (index == 0) return void(__glSetError(GL_INVALID_OPERATION));
        float v[4];
        __glGetCurrent(ctx, kAttrGeneric0 + index, v);
        for (int k = 0; k < 4; ++k) {
            // Integer queries round to the nearest whole number with halves away from zero: 0.5
            // becomes 1 and -1.5 becomes -2. Float and double queries keep the fraction.
            if constexpr (std::is_integral_v<T>) params[k] = static_cast<T>(std::lround(v[k]));
            else params[k] = static_cast<T>(v[k]);
        }
        return;
    }
    default: __glSetError(GL_INVALID_VALUE);
    }
}
GLAPIENTRY void GetVertexAttribdv(GLuint i, GLenum p, GLdouble* v) { GetVertexAttrib(i, p, v); }
GLAPIENTRY void GetVertexAttribfv(GLuint i, GLenum p, GLfloat* v) { GetVertexAttrib(i, p, v); }
GLAPIENTRY void GetVertexAttribiv(GLuint i, GLenum p, GLint* v) { GetVertexAttrib(i, p, v); }

// The stored pointer is constant while the GL signature returns a plain one, hence the cast. On
// any error the caller's pointer is left as it was.
GLAPIENTRY void GetVertexAttribPointerv(GLuint index, GLenum pname, void** pointer) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    if (index >= 16 || !pointer || pname != GL_VERTEX_ATTRIB_ARRAY_POINTER) return void(__glSetError(GL_INVALID_VALUE));
    *pointer = const_cast<uint8_t*>(Vtx(ctx).arrays.array[kAttrGeneric0 + index].pointer);
}

}  // namespace

// Returns 0 if the namespace cannot be made, before the program state is touched, and 1 on
// success.
int __glCreateShaderObjectNamespace(GlContext* ctx) {
    if (!__glMakeKindNamespace(ctx, &ctx->ns.shader_objects, 256, 1024, 512, &DeleteObject, nullptr)) return 0;
    GlGlslState& g = Prog(ctx).glsl;
    // The clearing must come before the loop. Done after it, each sampler would be 0, which reads
    // as a hardware sampler and not as the 8 that stands for none.
    g = {};
    for (uint32_t& s : g.samplers) s = 8;
    return 1;
}

void __glFreeShaderObjectState(GlContext* ctx) {
    __glReleaseKindNamespace(ctx, &ctx->ns.shader_objects);
}

void __glShareShaderObjectNamespace(GlContext* ctx, GlContext* other) {
    __glShareKindNamespace(ctx, &ctx->ns.shader_objects, other->ns.shader_objects, nullptr);
}

// Fills the execute table only; a call for another table returns without touching a slot.
void __glShaderObjectFillEntries(GlEntry* slots, int table) {
    if (table != kGlExecuteEntries) return;
    static const GlExecEntry kEntries[] = {
        {kSlot_glCreateShader, __glEntryOf(&CreateShader)},
        {kSlot_glCreateProgram, __glEntryOf(&CreateProgram)},
        {kSlot_glShaderSource, __glEntryOf(&ShaderSource)},
        {kSlot_glCompileShader, __glEntryOf(&CompileShader)},
        {kSlot_glDeleteShader, __glEntryOf(&DeleteShader)},
        {kSlot_glDeleteProgram, __glEntryOf(&DeleteProgram)},
        {kSlot_glAttachShader, __glEntryOf(&AttachShader)},
        {kSlot_glDetachShader, __glEntryOf(&DetachShader)},
        {kSlot_glLinkProgram, __glEntryOf(&LinkProgram)},
        {kSlot_glUseProgram, __glEntryOf(&UseProgram)},
        {kSlot_glValidateProgram, __glEntryOf(&ValidateProgram)},
        {kSlot_glIsShader, __glEntryOf(&IsShader)},
        {kSlot_glIsProgram, __glEntryOf(&IsProgramObject)},
        {kSlot_glGetShaderiv, __glEntryOf(&GetShaderiv)},
        {kSlot_glGetProgramiv, __glEntryOf(&GetProgramiv)},
        {kSlot_glGetShaderSource, __glEntryOf(&GetShaderSource)},
        {kSlot_glGetShaderInfoLog, __glEntryOf(&GetShaderInfoLog)},
        {kSlot_glGetProgramInfoLog, __glEntryOf(&GetProgramInfoLog)},
        {kSlot_glGetAttachedShaders, __glEntryOf(&GetAttachedShaders)},
        {kSlot_glGetActiveAttrib, __glEntryOf(&GetActive)},
        {kSlot_glGetActiveUniform, __glEntryOf(&GetActive)},
        {kSlot_glGetAttribLocation, __glEntryOf(&GetAttribLocation)},
        {kSlot_glGetUniformLocation, __glEntryOf(&GetUniformLocation)},
        {kSlot_glBindAttribLocation, __glEntryOf(&BindAttribLocation)},
        {kSlot_glGetUniformfv, __glEntryOf(&GetUniformfv)},
        {kSlot_glGetUniformiv, __glEntryOf(&GetUniformiv)},
        {kSlot_glDeleteObjectARB, __glEntryOf(&DeleteObjectArb)},
        {kSlot_glGetInfoLogARB, __glEntryOf(&GetInfoLog)},
        {kSlot_glGetObjectParameterfvARB, __glEntryOf(&GetObjectParameterfv)},
        {kSlot_glGetObjectParameterivARB, __glEntryOf(&GetObjectParameteriv)},
        {kSlot_glGetHandleARB, __glEntryOf(&GetHandle)},
        {kSlot_glUniform1f, __glEntryOf(&Uniform1f)},
        {kSlot_glUniform2f, __glEntryOf(&Uniform2f)},
        {kSlot_glUniform3f, __glEntryOf(&Uniform3f)},
        {kSlot_glUniform4f, __glEntryOf(&Uniform4f)},
        {kSlot_glUniform1i, __glEntryOf(&Uniform1i)},
        {kSlot_glUniform2i, __glEntryOf(&Uniform2i)},
        {kSlot_glUniform3i, __glEntryOf(&Uniform3i)},
        {kSlot_glUniform4i, __glEntryOf(&Uniform4i)},
        {kSlot_glUniform1fv, __glEntryOf(&UniformV)},
        {kSlot_glUniform2fv, __glEntryOf(&UniformV)},
        {kSlot_glUniform3fv, __glEntryOf(&UniformV)},
        {kSlot_glUniform4fv, __glEntryOf(&UniformV)},
        {kSlot_glUniform1iv, __glEntryOf(&UniformV)},
        {kSlot_glUniform2iv, __glEntryOf(&UniformV)},
        {kSlot_glUniform3iv, __glEntryOf(&UniformV)},
        {kSlot_glUniform4iv, __glEntryOf(&UniformV)},
        {kSlot_glUniformMatrix2fv, __glEntryOf(&UniformMatrix)},
        {kSlot_glUniformMatrix3fv, __glEntryOf(&UniformMatrix)},
        {kSlot_glUniformMatrix4fv, __glEntryOf(&UniformMatrix)},
        {kSlot_glGetVertexAttribdv, __glEntryOf(&GetVertexAttribdv)},
        {kSlot_glGetVertexAttribfv, __glEntryOf(&GetVertexAttribfv)},
        {kSlot_glGetVertexAttribiv, __glEntryOf(&GetVertexAttribiv)},
        {kSlot_glGetVertexAttribPointerv, __glEntryOf(&GetVertexAttribPointerv)},
    };
    // Writes just the listed slots and leaves the others to whatever filled them before.
    for (const GlExecEntry& e : kEntries) slots[e.slot] = e.entry;
}
