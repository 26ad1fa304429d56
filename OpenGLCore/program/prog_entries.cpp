// The ARB program entry points: names, binding, program strings, the
// program queries and the environment and local parameters.
#include <cstring>

#include "OpenGLCore/core/gl_entries.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/program/prog_state.h"

namespace {

// Implements the ARB program calls and installs them in the execute table. An entry fetches the
// context, turns the target into an index (0 vertex, 1 fragment), checks its arguments and records
// a GL error before anything is changed. Calls that change a program or its parameters flush
// pending work first, then write, then mark the state that the change touches. ProgramString also
// runs the compile hook and keeps its error position and text in the context, where the two error
// accessors read them. The parameter setters and getters share a single check, ParameterTarget.
GlNamespace* Ns(GlContext* ctx) { return ProgNs(ctx->ns.programs); }

// The target index, -1 after GL_INVALID_ENUM.
int Target(GLenum target) {
    // The index selects the element of the per-target arrays and also shifts the state bits passed
    // to __glMarkProgramState, so the two values must stay 0 and 1.
    if (target == GL_VERTEX_PROGRAM_ARB) return 0;
    if (target == GL_FRAGMENT_PROGRAM_ARB) return 1;
    __glSetError(GL_INVALID_ENUM);
    return -1;
}

GLAPIENTRY void GenPrograms(GLsizei n, GLuint* names) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    // A count of 0 is an error here as well, not an empty request.
    if (n < 1 || !names) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    __glGenObjectNames(ctx, Ns(ctx), n, names);
}

GLAPIENTRY void DeletePrograms(GLsizei n, const GLuint* names) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    if (n < 1 || !names) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    // Flushed once ahead of the loop, while the objects still exist. Zeros in the list are then
    // passed over without an error.
    __glFlushPendingWork(ctx);
    for (GLsizei i = 0; i < n; ++i)
        if (names[i]) __glDeleteNamedObject(ctx, Ns(ctx), names[i]);
}

GLAPIENTRY GLboolean IsProgram(GLuint name) {
    GlContext* ctx = __glGetCurrentContext();
    return name != 0 && __glIsNameUsed(ctx, Ns(ctx), name) ? 1 : 0;
}

GLAPIENTRY void BindProgram(GLenum target, GLuint name) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    int t = Target(target);
    if (t < 0) return;
    __glBindArbProgram(ctx, static_cast<uint32_t>(t), name);
}

GLAPIENTRY void ProgramString(GLenum target, GLenum format, GLsizei len, const void* string) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    int t = Target(target);
    if (t < 0) return;
    if (format != GL_PROGRAM_FORMAT_ASCII_ARB) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    GlArbProgramState& a = Prog(ctx).arb;
    ProgramObject* p = a.current[t];
    if (len <= 0 || !string || !p) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    // Runs before the old text is freed, so the work queued so far is flushed with the previous
    // program still in place.
    __glFlushPendingWork(ctx);
    ctx->os.free(ctx, p->text);
    // Cleared before the allocation so that a failure leaves a null text with length 0, which
    // GetProgramString answers with an empty string.
    p->text_length = 0;
    p->text = static_cast<char*>(ctx->os.alloc(ctx, static_cast<size_t>(len) + 1));
    if (!p->text) {
        __glSetError(GL_OUT_OF_MEMORY);
        return;
    }
    std::memcpy(p->text, string, static_cast<size_t>(len));
    // The added NUL is not part of text_length: a string of 20 characters takes 21 bytes and
    // reports a length of 20.
    p->text[len] = 0;
    p->format = GL_PROGRAM_FORMAT_ASCII_ARB;
    p->text_length = static_cast<uint32_t>(len);
    ++p->version;
    // The compile's own error is the one the application sees: whatever the
    // hook recorded gives way to the front end's.
    const uint32_t before = ctx->state.error;
    const int result = ProgHooks(ctx).compile(ctx, p);
    ctx->state.error = before;
    // Only 1 counts as success. Any other result copies the compile's position and message into
    // the context and clears the compiled flag, but the new text stays in the object.
    if (result == 1) {
        a.error_position = -1;
        a.error_string[0] = 0;
        p->program_flags |= kProgramCompiled;
    } else {
        a.error_position = p->result.error_position;
        std::memcpy(a.error_string, p->result.error_string, sizeof a.error_string);
        // The copy takes the full array size whatever the message length, so the last byte is
        // forced to NUL to keep the string terminated.
        a.error_string[sizeof a.error_string - 1] = 0;
        p->program_flags &= ~kProgramCompiled;
        __glSetError(GL_INVALID_OPERATION);
    }
    p->program_flags |= kProgramSpecified;
    // Each kind of change has a pair of bits, one per target: 0x10 and 0x20 for the program
    // string, 0x40 and 0x80 for env parameters, 0x100 and 0x200 for local ones. A failed compile
    // marks its bit too.
    __glMarkProgramState(ctx, 0x10u << t);
}

// The value of a pname of glGetProgramivARB: 1 written, 0 accepted without
// a value, -1 unknown.
int ProgramValue(const GlArbProgramState& a, uint32_t t, GLenum pname, GLint* out) {
    const ProgramObject& p = *a.current[t];
    const GlProgramLimits& l = a.limits[t];
    // The comma operator stores the value and then yields 1, the code for "written".
    auto put = [out](uint32_t v) { return *out = static_cast<GLint>(v), 1; };
    switch (pname) {
    case GL_PROGRAM_LENGTH_ARB: return put(p.text_length);
    case GL_PROGRAM_BINDING_ARB: return put(p.kind.name);
    case GL_PROGRAM_FORMAT_ARB: return put(p.format);
    case GL_MAX_PROGRAM_INSTRUCTIONS_ARB: return put(128);
    case GL_PROGRAM_NATIVE_INSTRUCTIONS_ARB: return put(p.result.native_instructions);
    case GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB: return put(l.native_instructions);
    case GL_MAX_PROGRAM_TEMPORARIES_ARB:
    case GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB: return put(l.temporaries);
    case GL_MAX_PROGRAM_PARAMETERS_ARB:
    case GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB: return put(l.parameters);
    case GL_MAX_PROGRAM_ATTRIBS_ARB:
    case GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB: return put(16);
    case GL_MAX_PROGRAM_ADDRESS_REGISTERS_ARB:
    case GL_MAX_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB: return put(l.address_registers);
    case GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB: return put(l.local_parameters);
    case GL_MAX_PROGRAM_ENV_PARAMETERS_ARB: return put(l.env_parameters);
    case GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB: return put(p.result.under_native_limits);
    case GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB:
    case GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB: return put(a.max_alu_instructions);
    case GL_MAX_PROGRAM_TEX_INSTRUCTIONS_ARB:
    case GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB: return put(a.max_tex_instructions);
    case GL_MAX_PROGRAM_TEX_INDIRECTIONS_ARB:
    case GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB: return put(a.max_tex_indirections);
    // Known names without a value: the caller's variable stays untouched and no error is recorded.
    case GL_PROGRAM_INSTRUCTIONS_ARB:
    case GL_PROGRAM_TEMPORARIES_ARB:
    case GL_PROGRAM_NATIVE_TEMPORARIES_ARB:
    case GL_PROGRAM_PARAMETERS_ARB:
    case GL_PROGRAM_NATIVE_PARAMETERS_ARB:
    case GL_PROGRAM_ATTRIBS_ARB:
    case GL_PROGRAM_NATIVE_ATTRIBS_ARB:
    case GL_PROGRAM_ADDRESS_REGISTERS_ARB:
    case GL_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB: return 0;
    default:
        // The instruction counts of the ALU, texture and indirection kinds.
        return pname >= GL_PROGRAM_ALU_INSTRUCTIONS_ARB && pname <= GL_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB ? 0 : -1;
    }
}

GLAPIENTRY void GetProgramString(GLenum target, GLenum pname, void* string) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    int t = Target(target);
    if (t < 0) return;
    if (pname != GL_PROGRAM_STRING_ARB) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    const ProgramObject* p = Prog(ctx).arb.current[t];
    if (!p) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    if (!string) return;
    // Copies exactly text_length bytes without a closing NUL, so the caller has to size the buffer
    // by GL_PROGRAM_LENGTH_ARB and terminate the text itself.
    if (p->text)
        std::memcpy(string, p->text, p->text_length);
    else
        *static_cast<char*>(string) = 0;
}

// The checks of every parameter entry: the target index, or -1 after the
// error (the index against the target's limit of the kind).
int ParameterTarget(GlContext** out, GLenum target, GLuint index, bool local) {
    GlContext* ctx = __glSetterContext();
    *out = ctx;
    if (!ctx) return -1;
    int t = Target(target);
    if (t < 0) return -1;
    const GlProgramLimits& l = Prog(ctx).arb.limits[t];
    uint32_t limit = local ? l.local_parameters : l.env_parameters;
    // The limit is capped at the slot count, so an index that passes is below both even if the
    // reported limit is larger.
    if (limit > kProgramParameterSlots) limit = kProgramParameterSlots;
    if (index >= limit) {
        __glSetError(GL_INVALID_VALUE);
        return -1;
    }
    return t;
}

// One bit per parameter in 32-bit words: index 37 sets bit 5 of word 1.
void SetBit(uint32_t* set, GLuint index) { set[index >> 5] |= 1u << (index & 31); }

void EnvParameter(GLenum target, GLuint index, const float v[4]) {
    GlContext* ctx;
    int t = ParameterTarget(&ctx, target, index, false);
    if (t < 0) return;
    GlArbProgramState& a = Prog(ctx).arb;
    float* stored = a.env[t][index];
    // An unchanged value costs neither a flush nor a mark. The comparison is by bytes, so 0.0 and
    // -0.0 count as different.
    if (std::memcmp(stored, v, 4 * sizeof(float)) == 0) return;
    __glFlushPendingWork(ctx);
    std::memcpy(stored, v, 4 * sizeof(float));
    __glMarkProgramState(ctx, 0x40u << t);
    SetBit(a.env_dirty[t], index);
}

void LocalParameter(GLenum target, GLuint index, const float v[4]) {
    GlContext* ctx;
    int t = ParameterTarget(&ctx, target, index, true);
    if (t < 0) return;
    GlArbProgramState& a = Prog(ctx).arb;
    // The new value is compared with the cache and not with the program, so the cache must hold
    // the current program's values or a real change would be dropped.
    float* cached = a.local_cache[t][index];
    if (std::memcmp(cached, v, 4 * sizeof(float)) == 0) return;
    __glFlushPendingWork(ctx);
    ProgramObject* p = a.current[t];
    std::memcpy(cached, v, 4 * sizeof(float));
    std::memcpy(p->local[index], v, 4 * sizeof(float));
    // Both copies were written, so both version counters move on together.
    ++a.local_cache_version[t];
    ++p->local_version;
    __glMarkProgramState(ctx, 0x100u << t);
    SetBit(a.local_dirty[t], index);
}

// From doubles this narrows to the nearest float. The setters compare after the conversion, so
// passing the double 0.1 twice changes nothing the second time.
template <class T>
void Widen(const T* in, float out[4]) {
    for (int k = 0; k < 4; ++k) out[k] = static_cast<float>(in[k]);
}

// The four forms of a parameter setter (doubles become floats first).
using ParameterSetter = void (*)(GLenum target, GLuint index, const float v[4]);
// The setter is a template argument, so each instance is a plain function with its own address, as
// the entry table needs.
template <ParameterSetter Set>
GLAPIENTRY void Parameter4d(GLenum target, GLuint index, GLdouble x, GLdouble y, GLdouble z, GLdouble w) {
    const double d[4] = {x, y, z, w};
    float v[4];
    Widen(d, v);
    Set(target, index, v);
}
template <ParameterSetter Set>
GLAPIENTRY void Parameter4dv(GLenum target, GLuint index, const GLdouble* params) {
    // A null pointer is ignored before the target or index is checked, so it raises no error.
    if (!params) return;
    float v[4];
    Widen(params, v);
    Set(target, index, v);
}
template <ParameterSetter Set>
GLAPIENTRY void Parameter4f(GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    const float v[4] = {x, y, z, w};
    Set(target, index, v);
}
template <ParameterSetter Set>
GLAPIENTRY void Parameter4fv(GLenum target, GLuint index, const GLfloat* params) {
    if (params) Set(target, index, params);
}

template <class T>
void GetParameter(GLenum target, GLuint index, T* params, bool local) {
    GlContext* ctx;
    int t = ParameterTarget(&ctx, target, index, local);
    // Tested after ParameterTarget, so a bad target or index is still reported when params is
    // null.
    if (t < 0 || !params) return;
    GlArbProgramState& a = Prog(ctx).arb;
    // Local values come from the context's cache, which LocalParameter writes together with the
    // program's own copy.
    const float* v = local ? a.local_cache[t][index] : a.env[t][index];
    for (int k = 0; k < 4; ++k) params[k] = static_cast<T>(v[k]);
}
GLAPIENTRY void GetEnvParameterdv(GLenum target, GLuint index, GLdouble* params) {
    GetParameter(target, index, params, false);
}
GLAPIENTRY void GetEnvParameterfv(GLenum target, GLuint index, GLfloat* params) {
    GetParameter(target, index, params, false);
}
GLAPIENTRY void GetLocalParameterdv(GLenum target, GLuint index, GLdouble* params) {
    GetParameter(target, index, params, true);
}
GLAPIENTRY void GetLocalParameterfv(GLenum target, GLuint index, GLfloat* params) {
    GetParameter(target, index, params, true);
}

}  // namespace

GLAPIENTRY void __glim_GetProgramivARB(GLenum target, GLenum pname, GLint* params) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    int t = Target(target);
    if (t < 0 || !params) return;
    GLint value;
    int r = ProgramValue(Prog(ctx).arb, static_cast<uint32_t>(t), pname, &value);
    // value is set only when r is 1. At 0 nothing is written and no error is raised; at -1 the
    // name is unknown.
    if (r < 0) __glSetError(GL_INVALID_ENUM);
    if (r > 0) *params = value;
}

int32_t __glProgramErrorPosition(GlContext* ctx) { return Prog(ctx).arb.error_position; }
// Points into the context's own array, so the next program string overwrites the message; after a
// successful compile it is empty and the position is -1.
const char* __glProgramErrorString(GlContext* ctx) { return Prog(ctx).arb.error_string; }

void __glArbProgramFillEntries(GlEntry* slots, int table) {
    // Other tables are left as they are, and in the execute table only the listed slots are
    // written.
    if (table != kGlExecuteEntries) return;
    static const GlExecEntry kEntries[] = {
        {kSlot_glGenPrograms, __glEntryOf(&GenPrograms)},
        {kSlot_glDeletePrograms, __glEntryOf(&DeletePrograms)},
        {kSlot_glIsProgramARB, __glEntryOf(&IsProgram)},
        {kSlot_glBindProgram, __glEntryOf(&BindProgram)},
        {kSlot_glProgramString, __glEntryOf(&ProgramString)},
        {kSlot_glGetProgramivARB, __glEntryOf(&__glim_GetProgramivARB)},
        {kSlot_glGetProgramString, __glEntryOf(&GetProgramString)},
        {kSlot_glProgramEnvParameter4d, __glEntryOf(&Parameter4d<&EnvParameter>)},
        {kSlot_glProgramEnvParameter4dv, __glEntryOf(&Parameter4dv<&EnvParameter>)},
        {kSlot_glProgramEnvParameter4f, __glEntryOf(&Parameter4f<&EnvParameter>)},
        {kSlot_glProgramEnvParameter4fv, __glEntryOf(&Parameter4fv<&EnvParameter>)},
        {kSlot_glProgramLocalParameter4d, __glEntryOf(&Parameter4d<&LocalParameter>)},
        {kSlot_glProgramLocalParameter4dv, __glEntryOf(&Parameter4dv<&LocalParameter>)},
        {kSlot_glProgramLocalParameter4f, __glEntryOf(&Parameter4f<&LocalParameter>)},
        {kSlot_glProgramLocalParameter4fv, __glEntryOf(&Parameter4fv<&LocalParameter>)},
        {kSlot_glGetProgramEnvParameterdv, __glEntryOf(&GetEnvParameterdv)},
        {kSlot_glGetProgramEnvParameterfv, __glEntryOf(&GetEnvParameterfv)},
        {kSlot_glGetProgramLocalParameterdv, __glEntryOf(&GetLocalParameterdv)},
        {kSlot_glGetProgramLocalParameterfv, __glEntryOf(&GetLocalParameterfv)},
    };
    for (const GlExecEntry& e : kEntries) slots[e.slot] = e.entry;
}
