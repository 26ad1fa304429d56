#include "OpenGLCore/core/gl_entries.h"

#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/core/gl_setter.h"

namespace {

void FlushPending(GlContext* ctx) { __glFlushPendingWork(ctx); }

void SetColor(GlContext* ctx, GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    ctx->state.current_color[0] = r;
    ctx->state.current_color[1] = g;
    ctx->state.current_color[2] = b;
    ctx->state.current_color[3] = a;
}

// Outside glBegin/glEnd the colour is the current value.
GLAPIENTRY void OutsideColor3f(GLfloat r, GLfloat g, GLfloat b) { SetColor(__glGetCurrentContext(), r, g, b, 1.0f); }
GLAPIENTRY void OutsideColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    SetColor(__glGetCurrentContext(), r, g, b, a);
}
// A vertex outside glBegin/glEnd has no effect.
GLAPIENTRY void OutsideVertex3f(GLfloat, GLfloat, GLfloat) {}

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

GLAPIENTRY void ExecFlush() {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->imm.begin_mode == 1) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    FlushPending(ctx);
    ctx->hooks.slot[kHookFlush](ctx, 0, 0, 0, 0);
}

GLAPIENTRY void ExecFinish() {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->imm.begin_mode == 1) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    FlushPending(ctx);
    ctx->hooks.slot[kHookFinish](ctx, 0, 0, 0, 0);
}

template <class F>
GlEntry E(F f) {
    return reinterpret_cast<GlEntry>(f);
}

}  // namespace

GLAPIENTRY void __glim_Begin(GLenum mode) {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->imm.begin_mode == 1) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    if (mode > GL_POLYGON) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    FlushPending(ctx);
    if (ctx->imm.deferred & 0x1) __glApplyRequestedEnables(ctx);
    ctx->imm.begin_mode = 1;
    ctx->imm.primitive = mode;
    ctx->imm.vertex_count = 0;
    ctx->selector = ctx->imm.begin_selector;
}

GLAPIENTRY void __glim_End() {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->imm.begin_mode != 1) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    ctx->imm.begin_mode = ctx->imm.vertex_count ? 3 : 0;  // the batch stays pending
    ctx->selector = GlSelectorOf(ctx, ctx->outside);
}

GLAPIENTRY void __glim_Color3f(GLfloat r, GLfloat g, GLfloat b) { SetColor(__glGetCurrentContext(), r, g, b, 1.0f); }
GLAPIENTRY void __glim_Color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    SetColor(__glGetCurrentContext(), r, g, b, a);
}
GLAPIENTRY void __glim_Vertex3f(GLfloat x, GLfloat y, GLfloat z) {
    GlContext* ctx = __glGetCurrentContext();
    ctx->imm.last_vertex[0] = x;
    ctx->imm.last_vertex[1] = y;
    ctx->imm.last_vertex[2] = z;
    ctx->imm.last_vertex[3] = 1.0f;
    ++ctx->imm.vertex_count;
}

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
        {kSlot_glBegin, E(&__glim_Begin)},     {kSlot_glEnd, E(&__glim_End)},
        {kSlot_glColor3f, E(&__glim_Color3f)}, {kSlot_glColor4f, E(&__glim_Color4f)},
        {kSlot_glVertex3f, E(&__glim_Vertex3f)}, {kSlot_glGetError, E(&__glim_GetError)},
        {kSlot_glNewList, E(&ExecNewList)},    {kSlot_glEndList, E(&ExecEndList)},
        {kSlot_glFlush, E(&ExecFlush)},        {kSlot_glFinish, E(&ExecFinish)},
    };
    return v;
}

const std::vector<GlExecEntry>& __glVariantEntries(GlEntryVariant variant) {
    // The recording and replay forms belong to the geometry cache, which is
    // not built: those copies carry the plain capture entries.
    static const std::vector<GlExecEntry> none;
    static const std::vector<GlExecEntry> outside = {
        {kSlot_glColor3f, E(&OutsideColor3f)},
        {kSlot_glColor4f, E(&OutsideColor4f)},
        {kSlot_glVertex3f, E(&OutsideVertex3f)},
    };
    return variant == GlEntryVariant::Outside ? outside : none;
}
