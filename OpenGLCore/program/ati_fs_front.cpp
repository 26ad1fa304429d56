// The fragment-shader extension's front end.
#include "OpenGLCore/program/ati_fs_front.h"

#include <cstring>

#include "OpenGLCore/core/gl_entries.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/program/prog_state.h"

namespace {

// Checks the calls of the fragment-shader extension and hands accepted ones to the back end
// through the hook table. Object calls go through ObjectContext, which wants recording off;
// instruction calls go through DefinitionContext, which wants it on. BeginFragmentShader sets bit
// 0 of `flags`, the pass, sample and op calls then feed the current shader, and EndFragmentShader
// clears the bit and settles whether the shader is valid. A bad instruction sets kFsStatusInvalid,
// which silences the rest of the definition until the end call reports it. Naming, binding and
// deletion use the shared program-kind code with the callbacks in kKind and kDelete.
constexpr uint32_t kDirtyShader = 0x4000;

GlNamespace* Ns(GlContext* ctx) { return ProgNs(ctx->ns.fragment_shaders); }
GlFsState& Fs(GlContext* ctx) { return Prog(ctx).fs; }

// The cast here and in the other callbacks relies on `kind` being the first member of
// AtiFragmentShaderObject; moving it would break them all.
void InitShader(GlProgramKindHeader* object, uint32_t name, uintptr_t) {
    reinterpret_cast<AtiFragmentShaderObject*>(object)->kind.name = name;
}
bool ShaderBound(GlContext* ctx, GlProgramKindHeader* object, uintptr_t* data) {
    return ProgHooks(ctx).fs_bind(ctx, reinterpret_cast<AtiFragmentShaderObject*>(object), data);
}
const GlProgramKind kKind = {sizeof(AtiFragmentShaderObject), kDirtyShader, &InitShader, nullptr, &ShaderBound,
                             nullptr};

// Yields the address of the `current` pointer itself, not its value, so that the shared bind code
// can replace the binding in place.
GlProgramKindHeader** Current(GlContext* ctx) { return reinterpret_cast<GlProgramKindHeader**>(&Fs(ctx).current); }
void BindShader(GlContext* ctx, uint32_t name) {
    __glBindProgramKind(ctx, Ns(ctx), Current(ctx), &Fs(ctx).default_shader.kind, kKind, name, 0);
}
// Name 0 stands for `default_shader`, which is part of the state and not an allocated object.
void BindDefault(GlContext* ctx) { BindShader(ctx, 0); }

// Deleting the bound shader falls back to the default one, which keeps `current` from ever being
// null.
void UnbindShader(GlContext* ctx, GlProgramKindHeader*) { BindDefault(ctx); }
void ReleaseShader(GlContext* ctx, GlProgramKindHeader* object) {
    ProgHooks(ctx).fs_release(ctx, reinterpret_cast<AtiFragmentShaderObject*>(object));
}
const GlKindDelete kDelete = {&UnbindShader, &__glDetachShaderRecord, &ReleaseShader};

bool DeleteShader(GlContext* ctx, void* object) {
    auto* s = static_cast<AtiFragmentShaderObject*>(object);
    // The comparison tells the shared code whether the object being deleted is the one bound in
    // this context and so has to be unbound first.
    return __glDeleteProgramKindObject(ctx, Ns(ctx), &s->kind, Fs(ctx).current == s, kDelete);
}

// ---- the enum sets ----

bool IsRegister(GLuint v) { return v >= GL_REG_0_ATI && v <= GL_REG_7_ATI; }
bool IsDstMask(GLuint v) { return v <= 7; }
// Bits 0 to 5 may hold at most one set bit, while bit 6 combines freely with them. For example
// 0x41 gives scale 1 and passes, but 0x03 gives 3 & 2 = 2 and is refused.
bool IsDstMod(GLuint v) {
    if (v >= 128) return false;
    const GLuint scale = v & 0x3F;
    return scale == 0 || (scale & (scale - 1)) == 0;  // none or exactly one of the six
}
bool IsArgument(GLuint v) {
    return v == GL_ZERO || v == GL_ONE || v == GL_PRIMARY_COLOR_ARB || IsRegister(v) ||
           (v >= GL_CON_0_ATI && v <= GL_CON_7_ATI) || v == GL_SECONDARY_INTERPOLATOR_ATI;
}
bool IsArgRep(GLuint v) { return v == GL_NONE || v == GL_RED || v == GL_GREEN || v == GL_BLUE || v == GL_ALPHA; }
// Four independent bits, so each combination from 0 to 15 is accepted.
bool IsArgMod(GLuint v) { return v < 16; }
bool IsInterpolator(GLuint v) { return (v >= GL_TEXTURE0 && v <= GL_TEXTURE7) || IsRegister(v); }
bool IsSwizzle(GLuint v) { return v >= GL_SWIZZLE_STR_ATI && v <= GL_SWIZZLE_STRQ_DQ_ATI; }
// Callers pass an arity of 1, 2 or 3, and 3 is the default case. An operation that is valid for
// another arity is refused here.
bool IsOp(uint32_t arity, GLuint op) {
    switch (arity) {
    case 1: return op == GL_MOV_ATI;
    case 2: return op == GL_ADD_ATI || op == GL_MUL_ATI || op == GL_SUB_ATI || op == GL_DOT3_ATI || op == GL_DOT4_ATI;
    default:
        return op == GL_MAD_ATI || op == GL_LERP_ATI || op == GL_CND_ATI || op == GL_CND0_ATI || op == GL_DOT2_ADD_ATI;
    }
}

// Raises no GL error itself. From here on DefinitionContext returns null for this shader, and
// EndFragmentShader reports the failure.
void MarkInvalid(GlContext* ctx) { Fs(ctx).current->status |= kFsStatusInvalid; }

// The context of an object call: outside glBegin/glEnd and not recording.
GlContext* ObjectContext() {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->imm.begin_mode == 1 || (Fs(ctx).flags & 1)) {
        __glSetError(GL_INVALID_OPERATION);
        return nullptr;
    }
    return ctx;
}

// The context of a definition call: recording, shader not invalid.
GlContext* DefinitionContext() {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->imm.begin_mode == 1 || !(Fs(ctx).flags & 1)) {
        __glSetError(GL_INVALID_OPERATION);
        return nullptr;
    }
    // An invalid shader gives null without a new error, so the calls that follow a mistake are
    // dropped quietly.
    return (Fs(ctx).current->status & kFsStatusInvalid) ? nullptr : ctx;
}

GLAPIENTRY GLuint GenFragmentShaders(GLuint range) {
    GlContext* ctx = ObjectContext();
    return ctx ? __glGenShaderKindNames(ctx, Ns(ctx), range) : 0;
}

GLAPIENTRY void BindFragmentShader(GLuint id) {
    if (GlContext* ctx = ObjectContext()) BindShader(ctx, id);
}

GLAPIENTRY void DeleteFragmentShader(GLuint id) {
    if (GlContext* ctx = ObjectContext()) __glDeleteShaderKindName(ctx, Ns(ctx), id);
}

GLAPIENTRY void BeginFragmentShader() {
    GlContext* ctx = ObjectContext();
    if (!ctx) return;
    GlFsState& f = Fs(ctx);
    // `backend` is null when the bind hook could not make it. Recording is then not entered, so
    // later definition calls fail with GL_INVALID_OPERATION.
    if (!f.current->backend) {
        __glSetError(GL_OUT_OF_MEMORY);
        return;
    }
    // Flushed before the shader is reset, so that work queued under the old definition goes out
    // while that definition is still in place.
    __glFlushPendingWork(ctx);
    // A new definition: its state starts clean.
    f.current->status = 0;
    f.current->hook_error = 0;
    f.current->constant_mask = 0;
    // The counters belong to the context and not to the shader, so they must restart here or the
    // previous definition's instructions would count towards this one's limit.
    f.counters[0] = f.counters[1] = 0;
    ProgHooks(ctx).fs_begin(ctx, f.current);
    // Set last, once the shader is clean and the back end has been told.
    f.flags |= 1;
}

// Does its own checks because DefinitionContext returns null for an invalid shader, and such a
// shader must still be able to leave recording.
GLAPIENTRY void EndFragmentShader() {
    GlContext* ctx = __glGetCurrentContext();
    GlFsState& f = Fs(ctx);
    if (ctx->imm.begin_mode == 1 || !(f.flags & 1)) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    // Cleared before the verdict, so a failed definition also ends recording and object calls work
    // again.
    f.flags &= ~1u;
    __glFlushPendingWork(ctx);
    AtiFragmentShaderObject* s = f.current;
    // Invalid when bit 3 is set together with bit 4 or bit 5, or when a counter passes its limit.
    // A status of 0x18 fails and 0x30 alone passes; a counter of 8 passes and 9 fails.
    if (((s->status & 0x8) && (s->status & 0x30)) || f.counters[0] > kFsMaxInstructions ||
        f.counters[1] > kFsMaxInstructions)
        s->status |= kFsStatusInvalid;
    if (!(s->status & kFsStatusInvalid)) {
        // The back end has the last word: on success the shader becomes valid and is marked for
        // update, otherwise it joins the failures below.
        if (ProgHooks(ctx).fs_end(ctx, s)) {
            s->status |= kFsStatusValid;
            __glMarkProgramState(ctx, kDirtyShader);
            return;
        }
        s->status |= kFsStatusInvalid;
    }
    // Both failure paths end here. The valid bit was cleared by BeginFragmentShader, so
    // __glUpdateFragmentShaderActive keeps the shader out of force.
    __glSetError(GL_INVALID_OPERATION);
}

void PassOrSample(bool sample, GLuint dst, GLuint coord, GLenum swizzle) {
    GlContext* ctx = DefinitionContext();
    if (!ctx) return;
    AtiFragmentShaderObject* s = Fs(ctx).current;
    if (!IsRegister(dst) || !IsInterpolator(coord) || !IsSwizzle(swizzle)) return MarkInvalid(ctx);
    if (sample) {
        __glFlushPendingWork(ctx);
        ProgHooks(ctx).fs_sample_map(ctx, s, dst, coord, swizzle);
    } else {
        ProgHooks(ctx).fs_pass_tex_coord(ctx, s, dst, coord, swizzle);
    }
    // A hook reports refusal through bit 0 of `hook_error`, which BeginFragmentShader clears, and
    // not through a return value.
    if (s->hook_error & 1) MarkInvalid(ctx);
}
GLAPIENTRY void PassTexCoord(GLuint dst, GLuint coord, GLenum swizzle) { PassOrSample(false, dst, coord, swizzle); }
GLAPIENTRY void SampleMap(GLuint dst, GLuint interp, GLenum swizzle) { PassOrSample(true, dst, interp, swizzle); }

// args: op, dst, [dstMask,] dstMod, then argument, replicate, modifier per source.
void FragmentOp(bool alpha, uint32_t arity, const GLuint* args) {
    GlContext* ctx = DefinitionContext();
    if (!ctx) return;
    // Index of the first source. A colour op has its modifier at args[3] and sources at 4, 7 and
    // 10; an alpha op has no mask, so the modifier is at args[2] and the sources at 3, 6 and 9.
    const uint32_t head = alpha ? 3 : 4;
    bool ok = IsOp(arity, args[0]) && IsRegister(args[1]) && (alpha || IsDstMask(args[2])) && IsDstMod(args[head - 1]);
    for (uint32_t i = 0; ok && i < arity; ++i) {
        const GLuint* a = args + head + 3 * i;
        ok = IsArgument(a[0]) && IsArgRep(a[1]) && IsArgMod(a[2]);
    }
    if (!ok) {
        __glSetError(GL_INVALID_ENUM);
        return MarkInvalid(ctx);
    }
    // The hook receives the same flat array, so its reading of `args` must follow the layout used
    // here, with or without the mask.
    const GlProgramHooks& h = ProgHooks(ctx);
    (alpha ? h.fs_alpha_op : h.fs_color_op)(ctx, Fs(ctx).current, arity, args);
}

GLAPIENTRY void ColorOp1(GLenum op, GLuint dst, GLuint mask, GLuint mod, GLuint a1, GLuint r1, GLuint m1) {
    // The order is the contract with FragmentOp, which finds its operands by position alone.
    const GLuint a[] = {op, dst, mask, mod, a1, r1, m1};
    FragmentOp(false, 1, a);
}
GLAPIENTRY void ColorOp2(GLenum op, GLuint dst, GLuint mask, GLuint mod, GLuint a1, GLuint r1, GLuint m1, GLuint a2,
                         GLuint r2, GLuint m2) {
    const GLuint a[] = {op, dst, mask, mod, a1, r1, m1, a2, r2, m2};
    FragmentOp(false, 2, a);
}
GLAPIENTRY void ColorOp3(GLenum op, GLuint dst, GLuint mask, GLuint mod, GLuint a1, GLuint r1, GLuint m1, GLuint a2,
                         GLuint r2, GLuint m2, GLuint a3, GLuint r3, GLuint m3) {
    const GLuint a[] = {op, dst, mask, mod, a1, r1, m1, a2, r2, m2, a3, r3, m3};
    FragmentOp(false, 3, a);
}
GLAPIENTRY void AlphaOp1(GLenum op, GLuint dst, GLuint mod, GLuint a1, GLuint r1, GLuint m1) {
    const GLuint a[] = {op, dst, mod, a1, r1, m1};
    FragmentOp(true, 1, a);
}
GLAPIENTRY void AlphaOp2(GLenum op, GLuint dst, GLuint mod, GLuint a1, GLuint r1, GLuint m1, GLuint a2, GLuint r2,
                         GLuint m2) {
    const GLuint a[] = {op, dst, mod, a1, r1, m1, a2, r2, m2};
    FragmentOp(true, 2, a);
}
GLAPIENTRY void AlphaOp3(GLenum op, GLuint dst, GLuint mod, GLuint a1, GLuint r1, GLuint m1, GLuint a2, GLuint r2,
                         GLuint m2, GLuint a3, GLuint r3, GLuint m3) {
    const GLuint a[] = {op, dst, mod, a1, r1, m1, a2, r2, m2, a3, r3, m3};
    FragmentOp(true, 3, a);
}

// While recording, the value goes into the shader's definition through the hook. Otherwise it goes
// into the context's own constants, which belong to no single shader.
GLAPIENTRY void SetConstant(GLuint dst, const GLfloat* value) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    GlFsState& f = Fs(ctx);
    // The unsigned wrap lets one comparison cover both ends: GL_CON_0_ATI - 1 gives 0xFFFFFFFF,
    // which fails the slot test.
    const uint32_t k = dst - GL_CON_0_ATI;  // wraps below GL_CON_0_ATI
    if (f.flags & 1) {
        if (f.current->status & kFsStatusInvalid) return;
        if (k >= kFsConstantSlots || !value) {
            __glSetError(GL_INVALID_VALUE);
            return MarkInvalid(ctx);
        }
        ProgHooks(ctx).fs_constant(ctx, f.current, k, value);
        f.current->constant_mask |= 1u << k;
        return;
    }
    if (k >= kFsConstantSlots || !value) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    // An unchanged constant costs neither a flush nor an update. The comparison is by bytes, so
    // 0.0 and -0.0 count as different.
    if (std::memcmp(f.constants[k], value, sizeof f.constants[k]) == 0) return;
    // Must come before the copy, so that queued work still sees the old constant.
    __glFlushPendingWork(ctx);
    std::memcpy(f.constants[k], value, sizeof f.constants[k]);
    f.constant_dirty |= 1u << k;
}

}  // namespace

int __glCreateFragmentShaderNamespace(GlContext* ctx) {
    GlFsState& f = Fs(ctx);
    InitShader(&f.default_shader.kind, 0, 0);
    // The default shader is bound only once the namespace exists; the result is 0 if either step
    // fails.
    return __glMakeKindNamespace(ctx, &ctx->ns.fragment_shaders, 0, 0, 2048, &DeleteShader, &__glDetachShaderRecord) &&
           __glBindDefaultObject(ctx, &f.default_shader.kind, Current(ctx));
}

void __glFreeFragmentShaderState(GlContext* ctx) {
    GlFsState& f = Fs(ctx);
    __glFreeShaderKind(ctx, &ctx->ns.fragment_shaders, Current(ctx), &f.default_shader.kind, &BindDefault,
                       &__glDetachShaderRecord);
    // The default shader is embedded in the state, so its back-end data is released here, after
    // the shared code has dealt with the namespace and the binding.
    ProgHooks(ctx).fs_release(ctx, &f.default_shader);
}

void __glShareFragmentShaderNamespace(GlContext* ctx, GlContext* other) {
    __glShareKindNamespace(ctx, &ctx->ns.fragment_shaders, other->ns.fragment_shaders, &BindDefault);
}

void __glUpdateFragmentShaderActive(GlContext* ctx) {
    GlFsState& f = Fs(ctx);
    // A cached answer: it has to be worked out again after the enable, the binding or the shader's
    // valid bit changes.
    f.in_force = ctx->state.enables.fragment_shader && f.current && (f.current->status & kFsStatusValid) ? 1 : 0;
}

void __glFragmentShaderFillEntries(GlEntry* slots, int table) {
    // Other tables are left untouched, because these functions are the executing versions of the
    // calls.
    if (table != kGlExecuteEntries) return;
    static const GlExecEntry kEntries[] = {
        {kSlot_glGenFragmentShadersATI, __glEntryOf(&GenFragmentShaders)},
        {kSlot_glBindFragmentShaderATI, __glEntryOf(&BindFragmentShader)},
        {kSlot_glDeleteFragmentShaderATI, __glEntryOf(&DeleteFragmentShader)},
        {kSlot_glBeginFragmentShaderATI, __glEntryOf(&BeginFragmentShader)},
        {kSlot_glEndFragmentShaderATI, __glEntryOf(&EndFragmentShader)},
        {kSlot_glPassTexCoordATI, __glEntryOf(&PassTexCoord)},
        {kSlot_glSampleMapATI, __glEntryOf(&SampleMap)},
        {kSlot_glColorFragmentOp1ATI, __glEntryOf(&ColorOp1)},
        {kSlot_glColorFragmentOp2ATI, __glEntryOf(&ColorOp2)},
        {kSlot_glColorFragmentOp3ATI, __glEntryOf(&ColorOp3)},
        {kSlot_glAlphaFragmentOp1ATI, __glEntryOf(&AlphaOp1)},
        {kSlot_glAlphaFragmentOp2ATI, __glEntryOf(&AlphaOp2)},
        {kSlot_glAlphaFragmentOp3ATI, __glEntryOf(&AlphaOp3)},
        {kSlot_glSetFragmentShaderConstantATI, __glEntryOf(&SetConstant)},
    };
    for (const GlExecEntry& e : kEntries) slots[e.slot] = e.entry;
}
