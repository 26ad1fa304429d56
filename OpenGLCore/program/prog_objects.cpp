// ARB program objects: the namespace and default programs of a context,
// binding and deletion by the program-kind protocol, and the in-force flags.
#include "OpenGLCore/program/prog_objects.h"

#include <cstring>

#include "OpenGLCore/program/prog_state.h"

namespace {

GlNamespace* Ns(GlContext* ctx) { return ProgNs(ctx->ns.programs); }

bool DeleteProgram(GlContext* ctx, void* object);

// Serves as the namespace's detach callback, as the release of idle records on deletion, and for
// the default programs. `owner` is the record's context, which may differ from the calling one.
void ReleaseRecordData(GlContext* owner, uintptr_t* data) {
    if (owner->prog) ProgHooks(owner).release_program_data(owner, data);
}

}  // namespace

// Index 0 is the vertex target and 1 the fragment target throughout the state's arrays. The error
// position starts at -1 with an empty message.
int __glCreateProgramNamespace(GlContext* ctx) {
    GlArbProgramState& a = Prog(ctx).arb;
    if (!__glMakeKindNamespace(ctx, &ctx->ns.programs, 256, 1024, 512, &DeleteProgram, &ReleaseRecordData)) return 0;
    a.error_position = -1;
    a.error_string[0] = 0;
    for (uint32_t t = 0; t < 2; ++t) {
        // Default programs are embedded in the context's state and never pass through InitProgram,
        // so the target is set by hand; the name stays 0 from the zeroed block.
        ProgramObject& d = a.defaults[t];
        d.target = t;
        // This attaches the record that later binds of name 0 take directly from the head of the
        // in-use list. Without it, such a bind would fail with GL_OUT_OF_MEMORY.
        if (!__glBindDefaultObject(ctx, &d.kind, reinterpret_cast<GlProgramKindHeader**>(&a.current[t]))) return 0;
        std::memset(a.env_dirty[t], 0, sizeof a.env_dirty[t]);
    }
    // The limits the hardware back end installs unless it sets others.
    a.limits[0] = {0, 0, 0, 1, 96, 96};
    a.limits[1] = {64, 12, 32, 1, 24, 24};
    a.max_alu_instructions = a.max_tex_instructions = a.max_tex_indirections = 32;
    return 1;
}

void __glShareProgramNamespace(GlContext* ctx, GlContext* other) {
    // Named programs of the old namespace are let go first.
    __glShareKindNamespace(ctx, &ctx->ns.programs, other->ns.programs, [](GlContext* c) {
        for (uint32_t t = 0; t < 2; ++t) __glBindArbProgram(c, t, 0);
    });
}

void __glFreeProgramState(GlContext* ctx) {
    GlArbProgramState& a = Prog(ctx).arb;
    for (uint32_t t = 0; t < 2; ++t) {
        // The bind to name 0 has to come before the default is freed, because it uses the
        // default's record. The null test covers a setup that stopped before this target got a
        // current program.
        if (a.current[t] && a.current[t]->kind.name != 0) __glBindArbProgram(ctx, t, 0);
        ProgramObject& d = a.defaults[t];
        __glFreeDefaultObject(ctx, &d.kind, &ReleaseRecordData);
        ctx->os.free(ctx, d.text);
        d.text = nullptr;
        a.current[t] = nullptr;
    }
    // Both targets are unbound by now, so no current pointer leads into the namespace being
    // released.
    __glReleaseKindNamespace(ctx, &ctx->ns.programs);
}

// Enabling the target is not enough: a current program that has not compiled leaves the flag
// false.
void __glUpdateVertexProgramActive(GlContext* ctx) {
    GlArbProgramState& a = Prog(ctx).arb;
    a.in_force[0] = ctx->state.enables.vertex_program && a.current[0] &&
                    (a.current[0]->program_flags & kProgramCompiled);
}
void __glUpdateFragmentProgramActive(GlContext* ctx) {
    GlArbProgramState& a = Prog(ctx).arb;
    a.in_force[1] = ctx->state.enables.fragment_program && a.current[1] &&
                    (a.current[1]->program_flags & kProgramCompiled);
}

namespace {

// The object arrives zeroed, so only the name and target need setting. The casts between header
// and program here and below rely on `kind` being the first member of ProgramObject.
void InitProgram(GlProgramKindHeader* object, uint32_t name, uintptr_t target) {
    auto* p = reinterpret_cast<ProgramObject*>(object);
    p->kind.name = name;
    p->target = static_cast<uint32_t>(target);
}
// The target given at the first bind stays with the program, and later binds must match it.
bool SameTarget(const GlProgramKindHeader* object, uintptr_t target) {
    return reinterpret_cast<const ProgramObject*>(object)->target == target;
}
bool ProgramBound(GlContext* ctx, GlProgramKindHeader* object, uintptr_t* data) {
    return ProgHooks(ctx).program_bound(ctx, reinterpret_cast<ProgramObject*>(object), data);
}
// The local-parameter cache follows the current program.
void TakeLocals(GlContext* ctx, GlProgramKindHeader* object, uintptr_t target, bool rebind) {
    auto* p = reinterpret_cast<ProgramObject*>(object);
    GlArbProgramState& a = Prog(ctx).arb;
    // The version test holds only for a rebind, where cache and program belong together. After a
    // switch, two programs may both be at version 3 with different values, so the copy is made
    // regardless.
    if (rebind && a.local_cache_version[target] == p->local_version) return;
    std::memcpy(a.local_cache[target], p->local, sizeof p->local);
    a.local_cache_version[target] = p->local_version;
    // The shift gives 0x10 for target 0 and 0x20 for target 1, the same bits as the `dirty` values
    // in kArbKinds.
    __glMarkProgramState(ctx, 0x10u << target);
}

const GlProgramKind kArbKinds[2] = {
    {sizeof(ProgramObject), 0x10, &InitProgram, &SameTarget, &ProgramBound, &TakeLocals},
    {sizeof(ProgramObject), 0x20, &InitProgram, &SameTarget, &ProgramBound, &TakeLocals},
};

// Binding name 0 makes the target's default program current, which moves the object off this
// context's in-use record.
void UnbindProgram(GlContext* ctx, GlProgramKindHeader* object) {
    __glBindArbProgram(ctx, reinterpret_cast<ProgramObject*>(object)->target, 0);
}
void FreeText(GlContext* ctx, GlProgramKindHeader* object) {
    ctx->os.free(ctx, reinterpret_cast<ProgramObject*>(object)->text);
}
const GlKindDelete kDelete = {&UnbindProgram, &ReleaseRecordData, &FreeText};

// A program can be current only under its own target, since SameTarget refuses the other, so
// comparing that one slot is enough.
bool DeleteProgram(GlContext* ctx, void* object) {
    auto* p = static_cast<ProgramObject*>(object);
    return __glDeleteProgramKindObject(ctx, Ns(ctx), &p->kind, Prog(ctx).arb.current[p->target] == p, kDelete);
}

}  // namespace

// `target` must be 0 or 1: it indexes the arrays unchecked and is also passed on as the argument
// for InitProgram, SameTarget and TakeLocals. On false the error is already recorded.
bool __glBindArbProgram(GlContext* ctx, uint32_t target, uint32_t name) {
    GlArbProgramState& a = Prog(ctx).arb;
    return __glBindProgramKind(ctx, Ns(ctx), reinterpret_cast<GlProgramKindHeader**>(&a.current[target]),
                               &a.defaults[target].kind, kArbKinds[target], name, target);
}
