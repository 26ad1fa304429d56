/*
 * Switches the context between executing commands and compiling them into a display list, and
 * hands out the tables that pair such entries with dispatch slots. Starting a list saves the
 * current selector and installs the compile one; ending it puts the saved selector back, so the
 * end is accepted only while the compile selector is in place. The error query returns the error
 * held in the context state and clears it, except between glBegin and glEnd.
 */
#include "OpenGLCore/core/gl_entries.h"

#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/core/gl_setter.h"

namespace {

void FlushPending(GlContext* ctx) { __glFlushPendingWork(ctx); }

GLAPIENTRY void ExecNewList(GLuint list, GLenum mode) {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->imm.begin_mode == 1 || ctx->selector == GlSelectorOf(ctx, ctx->compile)) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    if (list == 0) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    if (mode != GL_COMPILE && mode != GL_COMPILE_AND_EXECUTE) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    // The flush comes after the checks and while the old selector is still in place, so a rejected
    // call switches nothing.
    FlushPending(ctx);
    ctx->saved_selector = ctx->selector;
    ctx->selector = GlSelectorOf(ctx, ctx->compile);
}

GLAPIENTRY void ExecEndList() {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->selector != GlSelectorOf(ctx, ctx->compile)) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    ctx->selector = ctx->saved_selector;
}

template <class F>
GlEntry E(F f) {
    return reinterpret_cast<GlEntry>(f);
}

}  // namespace

GLAPIENTRY GLenum __glim_GetError() {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->imm.begin_mode == 1) {
        // glGetError inside glBegin/glEnd is itself an error, reported later.
        __glSetError(GL_INVALID_OPERATION);
        return GL_NO_ERROR;
    }
    GLenum e = ctx->state.error;
    ctx->state.error = GL_NO_ERROR;
    return e;
}

const std::vector<GlExecEntry>& __glExecuteEntries() {
    static const std::vector<GlExecEntry> v = {
        {kSlot_glGetError, E(&__glim_GetError)},
        {kSlot_glNewList, E(&ExecNewList)},
        {kSlot_glEndList, E(&ExecEndList)},
    };
    return v;
}

const std::vector<GlExecEntry>& __glVariantEntries(GlEntryVariant) {
    // The attribute entries of every copy come from the vertex module.
    static const std::vector<GlExecEntry> none;
    return none;
}
