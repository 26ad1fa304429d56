#include "OpenGLCore/core/gl_clear.h"

#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/core/gl_setter.h"

namespace {

// Inside glBegin/glEnd: GL_INVALID_OPERATION and null.
GlContext* OutsideContext() {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->imm.begin_mode == 1) {
        __glSetError(GL_INVALID_OPERATION);
        return nullptr;
    }
    return ctx;
}

GLAPIENTRY void ExecClear(GLbitfield mask) {
    GlContext* ctx = OutsideContext();
    if (!ctx || ctx->state.render_mode != GL_RENDER) return;
    constexpr GLbitfield kBuffers = GL_DEPTH_BUFFER_BIT | GL_ACCUM_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_COLOR_BUFFER_BIT;
    if (mask & ~kBuffers) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    if (ctx->config.accum_bits == 0) mask &= ~GL_ACCUM_BUFFER_BIT;
    if (static_cast<int64_t>(ctx->config.width) * ctx->config.height == 0) return;
    __glFlushPendingWork(ctx);
    if (ctx->imm.deferred) __glModules().apply_deferred_attributes(ctx);
    __glValidateState(ctx);  // the clear uses the values, masks and scissor in force
    ctx->hooks.slot[kHookClear](ctx, mask, 0, 0, 0);
}

GLAPIENTRY void ExecFlush() {
    GlContext* ctx = OutsideContext();
    if (!ctx) return;
    __glFlushPendingWork(ctx);
    ctx->hooks.slot[kHookFlush](ctx, 0, 0, 0, 0);
}

// The finish hook only submits; glFinish also waits for that work, bounded.
GLAPIENTRY void ExecFinish() {
    GlContext* ctx = OutsideContext();
    if (!ctx) return;
    __glFlushPendingWork(ctx);
    ctx->hooks.slot[kHookFinish](ctx, 0, 0, 0, 0);
    if (!ctx->be.wait_last_fence(ctx, kGlFinishTimeoutMs, 0, 0, 0))
        ctx->os.log_warning(ctx, "glFinish: the last submitted commands did not complete in time");
}

// A rectangle is one quad given through the copy in force.
void Rect(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2) {
    GlContext* ctx = __glGetCurrentContext();
    const GlEntry* t = GlSlotsInForce(ctx);
    using Begin = void(GLAPIENTRY*)(GLenum);
    using Vertex2f = void(GLAPIENTRY*)(GLfloat, GLfloat);
    using End = void(GLAPIENTRY*)();
    reinterpret_cast<Begin>(t[kSlot_glBegin])(GL_QUADS);
    // The entries of the copy in force: glBegin may have switched it.
    t = GlSlotsInForce(ctx);
    auto vertex = reinterpret_cast<Vertex2f>(t[kSlot_glVertex2f]);
    vertex(x1, y1);
    vertex(x2, y1);
    vertex(x2, y2);
    vertex(x1, y2);
    reinterpret_cast<End>(GlSlotsInForce(ctx)[kSlot_glEnd])();
}

GLAPIENTRY void ExecRectf(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2) { Rect(x1, y1, x2, y2); }
GLAPIENTRY void ExecRectd(GLdouble x1, GLdouble y1, GLdouble x2, GLdouble y2) {
    Rect(static_cast<GLfloat>(x1), static_cast<GLfloat>(y1), static_cast<GLfloat>(x2), static_cast<GLfloat>(y2));
}
GLAPIENTRY void ExecRecti(GLint x1, GLint y1, GLint x2, GLint y2) {
    Rect(static_cast<GLfloat>(x1), static_cast<GLfloat>(y1), static_cast<GLfloat>(x2), static_cast<GLfloat>(y2));
}
GLAPIENTRY void ExecRects(GLshort x1, GLshort y1, GLshort x2, GLshort y2) {
    Rect(static_cast<GLfloat>(x1), static_cast<GLfloat>(y1), static_cast<GLfloat>(x2), static_cast<GLfloat>(y2));
}
template <class T>
GLAPIENTRY void ExecRectv(const T* a, const T* b) {
    if (!a || !b) return;  // nothing to draw from
    Rect(static_cast<GLfloat>(a[0]), static_cast<GLfloat>(a[1]), static_cast<GLfloat>(b[0]), static_cast<GLfloat>(b[1]));
}

template <class F>
GlEntry E(F f) {
    return reinterpret_cast<GlEntry>(f);
}

}  // namespace

const std::vector<GlExecEntry>& __glClearEntries() {
    static const std::vector<GlExecEntry> v = {
        {kSlot_glClear, E(&ExecClear)},
        {kSlot_glFlush, E(&ExecFlush)},
        {kSlot_glFinish, E(&ExecFinish)},
        {kSlot_glRectf, E(&ExecRectf)},
        {kSlot_glRectd, E(&ExecRectd)},
        {kSlot_glRecti, E(&ExecRecti)},
        {kSlot_glRects, E(&ExecRects)},
        {kSlot_glRectfv, E(&ExecRectv<GLfloat>)},
        {kSlot_glRectdv, E(&ExecRectv<GLdouble>)},
        {kSlot_glRectiv, E(&ExecRectv<GLint>)},
        {kSlot_glRectsv, E(&ExecRectv<GLshort>)},
    };
    return v;
}

