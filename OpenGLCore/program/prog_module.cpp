// The program module: the per-context program state, its creation, sharing
// and release, the back end's hook record, and the entry tables.
#include <new>

#include "OpenGLCore/core/gl_query.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/program/prog_state.h"

namespace {

// The stubs from here on fill every slot of the empty record, so a hook can be called without
// testing its pointer. Answering 0 reports that the compile did not succeed, and the program's
// result block is left untouched.
int CompileNone(GlContext*, ProgramObject*) { return 0; }
bool ProgramBoundNone(GlContext*, ProgramObject*, uintptr_t*) { return false; }
void DataNone(GlContext*, uintptr_t*) {}
bool VsBindNone(GlContext*, ExtVertexShaderObject*, uintptr_t*) { return false; }
void VsNone(GlContext*, ExtVertexShaderObject*) {}
// All six values are written, so a caller reads zeros instead of whatever its own arrays held.
void SwizzleNone(GlContext*, const GLenum*, uint16_t* high, uint16_t* low) {
    for (int k = 0; k < 3; ++k) high[k] = low[k] = 0;
}
uint32_t MaskNone(GlContext*, const GLenum*) { return 0; }
uint32_t LightNone(GlContext*, ExtVertexShaderObject*, GLenum, GLenum) { return 0; }
uint32_t TexGenNone(GlContext*, ExtVertexShaderObject*, uint32_t, GLenum, GLenum) { return 0; }
uint32_t ParamNone(GlContext*, ExtVertexShaderObject*, GLenum) { return 0; }
bool FsBindNone(GlContext*, AtiFragmentShaderObject*, uintptr_t*) { return false; }
void FsNone(GlContext*, AtiFragmentShaderObject*) {}
bool FsEndNone(GlContext*, AtiFragmentShaderObject*) { return false; }
void FsPassNone(GlContext*, AtiFragmentShaderObject*, GLuint, GLuint, GLenum) {}
void FsOpNone(GlContext*, AtiFragmentShaderObject*, uint32_t, const GLuint*) {}
void FsConstantNone(GlContext*, AtiFragmentShaderObject*, uint32_t, const GLfloat*) {}

// Without a back end nothing compiles or translates; symbols are still
// made, so the tables and queries work.
const GlProgramHooks kEmptyHooks = {
    .compile = &CompileNone,
    .program_bound = &ProgramBoundNone,
    .release_program_data = &DataNone,
    .vs_bind = &VsBindNone,
    .vs_begin = &VsNone,
    .vs_end = &VsNone,
    .vs_swizzle = &SwizzleNone,
    .vs_write_mask = &MaskNone,
    .vs_gen_symbols = &__glVsGenerateSymbols,
    .vs_light_parameter = &LightNone,
    .vs_texgen_parameter = &TexGenNone,
    .vs_texture_unit_parameter = &LightNone,
    .vs_parameter = &ParamNone,
    .vs_local_constant_changed = &VsNone,
    .vs_release = &VsNone,
    .fs_bind = &FsBindNone,
    .fs_begin = &FsNone,
    .fs_end = &FsEndNone,
    .fs_pass_tex_coord = &FsPassNone,
    .fs_sample_map = &FsPassNone,
    .fs_color_op = &FsOpNone,
    .fs_alpha_op = &FsOpNone,
    .fs_constant = &FsConstantNone,
    .fs_release = &FsNone,
    .shader_detach = &DataNone,
};

}  // namespace

// The data belongs to `owner`, so its hooks are used. An owner without program state has no hook
// record to call through, and the call then does nothing.
void __glDetachShaderRecord(GlContext* owner, uintptr_t* data) {
    if (owner->prog) ProgHooks(owner).shader_detach(owner, data);
}

const GlProgramHooks& __glEmptyProgramHooks() { return kEmptyHooks; }

// Only the pointer is kept, so the record must stay alive as long as the context uses it. Before
// __glInitProgramModule has made the state, the call has no effect.
void __glSetProgramHooks(GlContext* ctx, const GlProgramHooks* hooks) {
    if (ctx->prog) ctx->prog->hooks = hooks ? hooks : &kEmptyHooks;
}

// The block is zeroed, and later code relies on that: null current objects, null namespaces, name
// 0 in the default programs. A failure partway returns 0 but leaves the block and whatever was
// built attached to the context. A second call keeps an existing block and its hooks.
int __glInitProgramModule(GlContext* ctx) {
    if (!ctx->prog) {
        void* block = ctx->os.calloc(ctx, 1, sizeof(GlProgramState));
        if (!block) return 0;
        ctx->prog = static_cast<GlProgramState*>(block);
        ctx->prog->hooks = &kEmptyHooks;
    }
    return __glCreateProgramNamespace(ctx) && __glCreateVertexShaderNamespace(ctx) &&
           __glCreateFragmentShaderNamespace(ctx) && __glCreateShaderObjectNamespace(ctx);
}

// The kinds are freed while ctx->prog and its hook record still exist, because the per-context
// data of their records is released through those hooks. Clearing ctx->prog first would make the
// release callbacks skip that data.
void __glFreeProgramModule(GlContext* ctx) {
    if (!ctx->prog) return;
    __glFreeProgramState(ctx);
    __glFreeVertexShaderState(ctx);
    __glFreeFragmentShaderState(ctx);
    __glFreeShaderObjectState(ctx);
    ctx->os.free(ctx, ctx->prog);
    ctx->prog = nullptr;
}

// Having no program state on either side counts as success with nothing shared, so this returns 1
// on every path.
int __glShareProgramModule(GlContext* ctx, GlContext* source) {
    if (!ctx->prog || !source->prog) return 1;
    __glShareProgramNamespace(ctx, source);
    __glShareVertexShaderNamespace(ctx, source);
    __glShareFragmentShaderNamespace(ctx, source);
    __glShareShaderObjectNamespace(ctx, source);
    return 1;
}

void __glProgramFillEntries(GlEntry* slots, int table) {
    __glArbProgramFillEntries(slots, table);
    __glVertexShaderFillEntries(slots, table);
    __glFragmentShaderFillEntries(slots, table);
    __glShaderObjectFillEntries(slots, table);
}

// 0 means the name was not answered here and nothing was written to `out`; 1 means one integer was
// written.
int __glProgramQueryState(GlContext* ctx, GLenum name, GlQueryValues* out) {
    if (name != GL_PROGRAM_ERROR_POSITION_ARB || !ctx->prog) return 0;
    out->Int(__glProgramErrorPosition(ctx));
    return 1;
}

// The flags are cached results of the enables, the current objects and their compile state, so
// they go stale when one of these changes and must be recomputed before they are relied on.
void __glUpdateProgramsInForce(GlContext* ctx) {
    if (!ctx->prog) return;
    __glUpdateVertexProgramActive(ctx);
    __glUpdateFragmentProgramActive(ctx);
    __glUpdateVertexShaderActive(ctx);
    __glUpdateFragmentShaderActive(ctx);
}
