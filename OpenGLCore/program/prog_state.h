// The programmable pipeline's per-context state: ARB programs, the vertex-
// and fragment-shader extensions, the shading language, and the back end's
// hook record.
#pragma once
#include "OpenGLCore/program/ati_fs_front.h"
#include "OpenGLCore/program/ext_vs_front.h"
#include "OpenGLCore/program/glsl_entries.h"
#include "OpenGLCore/program/prog_hooks.h"
#include "OpenGLCore/program/prog_objects.h"

struct GlProgramState {
    const GlProgramHooks* hooks;  // never null
    GlArbProgramState arb;
    GlVsState vs;
    GlFsState fs;
    GlGlslState glsl;
};

inline GlProgramState& Prog(GlContext* ctx) { return *ctx->prog; }
inline const GlProgramHooks& ProgHooks(GlContext* ctx) { return *ctx->prog->hooks; }
inline GlNamespace* ProgNs(void* ns) { return static_cast<GlNamespace*>(ns); }

// The detach of vertex- and fragment-shader records: the owner's hook.
void __glDetachShaderRecord(GlContext* owner, uintptr_t* data);

// The module's members (OpenGLCore/icd/icd_modules.cpp).
int __glInitProgramModule(GlContext* ctx);
void __glFreeProgramModule(GlContext* ctx);
int __glShareProgramModule(GlContext* ctx, GlContext* source);
void __glProgramFillEntries(GlEntry* slots, int table);
// The four in-force flags, at validation.
void __glUpdateProgramsInForce(GlContext* ctx);
int __glProgramQueryState(GlContext* ctx, GLenum name, struct GlQueryValues* out);
