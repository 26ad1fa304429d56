// The texture units' part of the attribute stacks and of the state
// queries: what GL_TEXTURE_BIT saves and restores, and the bindings
// glGet reports.
#include <cstring>

#include "OpenGLCore/core/gl_query.h"
#include "OpenGLCore/objects/gl_object_module.h"
#include "OpenGLCore/objects/gl_texture.h"

namespace {

// One unit as a push saves it: each target's bound name and parameter
// copy, the environment and the coordinate generation.
struct SavedUnit {
    uint32_t name[kGlTextureTargets];
    GlTexParams params[kGlTextureTargets];
    GlTexEnvRecord env;
    GlTexGenRecord gen[4];
};

// The binding queries, by target index.
constexpr GLenum kBindingNames[kGlTextureTargets] = {0x8068, 0x8069, 0x806A, 0x8514, 0x84F6};

}  // namespace

size_t __glSaveTextureUnits(GlContext* ctx, void* out) {
    if (!ctx->tex) return 0;
    if (out) {
        auto* saved = static_cast<SavedUnit*>(out);
        for (uint32_t u = 0; u < kGlTextureUnits; ++u) {
            const GlTexUnit& live = ctx->tex->unit[u];
            for (uint32_t t = 0; t < kGlTextureTargets; ++t) {
                saved[u].name[t] = live.bound[t].name;
                saved[u].params[t] = live.bound[t].params;
            }
            saved[u].env = live.env;
            std::memcpy(saved[u].gen, live.gen, sizeof saved[u].gen);
        }
    }
    return sizeof(SavedUnit) * kGlTextureUnits;
}

void __glRestoreTextureUnits(GlContext* ctx, const void* block, int copy) {
    if (!ctx->tex || !block) return;
    const auto* saved = static_cast<const SavedUnit*>(block);
    for (uint32_t u = 0; u < kGlTextureUnits; ++u) {
        GlTexUnit& live = ctx->tex->unit[u];
        for (uint32_t t = 0; t < kGlTextureTargets; ++t) {
            if (live.bound[t].name != saved[u].name[t] || !live.bound[t].object)
                __glBindTextureToUnit(ctx, u, t, saved[u].name[t]);
            // A context copy shares the objects with its source: their
            // parameters stay as they are.
            // A name that could not be bound again (its object has another
            // target now) leaves the binding and the objects as they are.
            GlTextureObject* tex = live.bound[t].object;
            if (copy || !tex || live.bound[t].name != saved[u].name[t]) continue;
            const GlTexParams before = tex->params;
            tex->params = saved[u].params[t];
            live.bound[t].params = saved[u].params[t];
            if (std::memcmp(&before, &tex->params, sizeof before) != 0) ++tex->change_counter;
            if (before.base_level != tex->params.base_level || before.max_level != tex->params.max_level ||
                before.min_filter != tex->params.min_filter) {
                __glComputeMipRange(tex);
                tex->flags &= ~(kGlTexCompleteKnown | kGlTexComplete);
            }
            // Other units holding the same object see its parameters.
            for (uint32_t k = 0; k < kGlTextureUnits; ++k)
                if (ctx->tex->unit[k].bound[t].object == tex) ctx->tex->unit[k].bound[t].params = tex->params;
        }
        live.env = saved[u].env;
        std::memcpy(live.gen, saved[u].gen, sizeof live.gen);
    }
    ctx->tex->dirty_units |= (1u << kGlTextureUnits) - 1;
}

int __glObjectQueryState(GlContext* ctx, GLenum name, GlQueryValues* out) {
    if (!ctx->tex) return 0;
    for (uint32_t t = 0; t < kGlTextureTargets; ++t) {
        if (kBindingNames[t] != name) continue;
        out->Uint(ctx->tex->unit[__glActiveTextureUnit(ctx)].bound[t].name);
        return 1;
    }
    return 0;
}
