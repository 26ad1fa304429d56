/*
 * Turns selection hits and feedback vertices into words in buffers the application supplies, and
 * keeps the stack of names that labels the hits. __glEnterRenderMode rewinds the buffer of the new
 * mode and __glLeaveRenderMode reports how much was written. A hit waits in state.select_hit until
 * the names are about to change or the mode ends, so one record covers what was drawn under one
 * set of names. The name-stack entries therefore draw pending work, write the waiting hit and
 * change the stack, in that order.
 */
#include "OpenGLCore/core/gl_select.h"

#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/core/gl_state_enums.h"

namespace {

// 0..1 as the unsigned integer 0..0xFFFFFFFF: d x 4294967295 + 0.5 in
// double, truncated to 64 bits, the low 32 kept. Depths come clamped to
// 0..1 from the rasterizer; anything else is clamped here first, so the
// conversion stays defined.
GLuint DepthWord(float d) {
    double v = static_cast<double>(d);
    // Negated so that a NaN also fails the test and becomes 0; v < 0.0 would let it through to the
    // integer conversion.
    if (!(v >= 0.0)) v = 0.0;
    if (v > 1.0) v = 1.0;
    // 0.5 gives 2147483647.5 + 0.5, stored as 0x80000000, and 1.0 gives 4294967295.5, truncated to
    // 0xFFFFFFFF. A float could not hold 4294967295 exactly.
    return static_cast<GLuint>(static_cast<uint64_t>(v * 4294967295.0 + 0.5));
}

// Leaves the range inverted, minimum 1 and maximum 0, so that the first depth merged in by min and
// max sets both ends.
void ResetHit(GlContext* ctx) {
    GlSelectHit& h = ctx->state.select_hit;
    h.pending = 0;
    h.max_depth = 0.0f;
    h.min_depth = 1.0f;
}

void WritePendingHit(GlContext* ctx) {
    if (ctx->state.select_hit.pending) __glWriteSelectHitRecord(ctx);
}

// The common start of the name-stack entries: the begin test, the flush,
// and nothing more outside GL_SELECT.
GlContext* NameStackContext() {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return nullptr;
    // Runs before any caller looks at the pending hit, because vertices still waiting belong to
    // the names now on the stack.
    __glFlushPendingWork(ctx);
    return ctx->state.render_mode == GL_SELECT ? ctx : nullptr;
}

// Without an allocated stack both pointers are null and the depth is 0, which makes glLoadName and
// glPopName stop with their errors.
uint32_t Depth(const GlSelectState& s) { return static_cast<uint32_t>(s.name_top - s.name_base); }

}  // namespace

int __glInitSelectState(GlContext* ctx) {
    GlSelectState& s = ctx->select;
    s = GlSelectState{};
    s.name_base = static_cast<GLuint*>(ctx->os.alloc(ctx, kGlMaxNameStackDepth * sizeof(GLuint)));
    s.name_top = s.name_base;
    ResetHit(ctx);
    if (!s.name_base) {
        __glSetError(GL_OUT_OF_MEMORY);
        return 0;
    }
    return 1;
}

void __glInitFeedbackState(GlContext* ctx) { ctx->feedback = GlFeedbackState{}; }

void __glFreeSelectState(GlContext* ctx) {
    if (ctx->select.name_base) ctx->os.free(ctx, ctx->select.name_base);
    ctx->select.name_base = ctx->select.name_top = nullptr;
}

void __glWriteSelectHitRecord(GlContext* ctx) {
    GlSelectState& s = ctx->select;
    const uint32_t size = s.buffer_size > 0 ? static_cast<uint32_t>(s.buffer_size) : 0;
    auto put = [&](GLuint word) {
        // The position stops at the size, so after an overflow later records fail at their first
        // word. With 4 words free, a two-name record stores the count 2, both depths and the
        // bottom name; the fifth word sets the flag.
        if (s.write_position >= size) {
            s.overflow = 1;
            return false;
        }
        s.buffer[s.write_position++] = word;
        return true;
    };
    const GlSelectHit& h = ctx->state.select_hit;
    if (put(Depth(s)) && put(DepthWord(h.min_depth)) && put(DepthWord(h.max_depth))) {
        for (const GLuint* n = s.name_base; n < s.name_top; ++n)
            if (!put(*n)) break;
    }
    ++s.hit_count;
    ResetHit(ctx);
}

bool __glRenderModeBufferGiven(GlContext* ctx, GLenum mode) {
    if (mode == GL_SELECT) return ctx->select.buffer != nullptr;
    if (mode == GL_FEEDBACK) return ctx->feedback.start != nullptr;
    return true;
}

GLint __glLeaveRenderMode(GlContext* ctx) {
    switch (ctx->state.render_mode) {
    case GL_FEEDBACK:
        if (ctx->feedback.overflow) return -1;
        return static_cast<GLint>(ctx->feedback.position - ctx->feedback.start);
    case GL_SELECT:
        // Comes before the result is read, since this write can raise the hit count or set the
        // overflow flag.
        WritePendingHit(ctx);
        return ctx->select.overflow ? -1 : static_cast<GLint>(ctx->select.hit_count);
    default: return 0;
    }
}

void __glEnterRenderMode(GlContext* ctx, GLenum mode) {
    if (mode == GL_FEEDBACK) {
        ctx->feedback.position = ctx->feedback.start;
        ctx->feedback.overflow = 0;
    } else if (mode == GL_SELECT) {
        ctx->select.overflow = 0;
        ResetHit(ctx);
        ctx->select.write_position = 0;
        ctx->select.hit_count = 0;
    }
}

void __glFeedbackWrite(GlContext* ctx, GLfloat value) {
    GlFeedbackState& f = ctx->feedback;
    // The flag holds until glFeedbackBuffer or __glEnterRenderMode clears it, so nothing is
    // appended after a gap.
    if (f.overflow) return;
    if (f.size > 0 && f.position < f.start + f.size) {
        *f.position++ = value;
        return;
    }
    f.overflow = 1;
}

// Values per vertex come to 2, 3, 7, 11 or 12 from GL_2D up to GL_4D_COLOR_TEXTURE; each early
// return ends a shorter layout.
void __glFeedbackVertex(GlContext* ctx, const GLfloat window[4], const GLfloat color[4], const GLfloat texture[4]) {
    const GLenum type = ctx->feedback.type;
    __glFeedbackWrite(ctx, window[0]);
    __glFeedbackWrite(ctx, window[1]);
    if (type == GL_2D) return;
    __glFeedbackWrite(ctx, window[2]);
    if (type == GL_4D_COLOR_TEXTURE) __glFeedbackWrite(ctx, window[3]);
    if (type == GL_3D) return;
    for (int i = 0; i < 4; ++i) __glFeedbackWrite(ctx, color[i]);
    if (type == GL_3D_COLOR) return;
    for (int i = 0; i < 4; ++i) __glFeedbackWrite(ctx, texture[i]);
}

GLAPIENTRY void __glim_SelectBuffer(GLsizei size, GLuint* buffer) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    if (size < 0) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    if (ctx->state.render_mode == GL_SELECT) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    __glFlushPendingWork(ctx);
    GlSelectState& s = ctx->select;
    // write_position and hit_count stay as they are here; __glEnterRenderMode zeroes them when
    // selection starts.
    s.overflow = 0;
    s.buffer = buffer;
    s.buffer_size = size;
    ResetHit(ctx);
}

GLAPIENTRY void __glim_InitNames() {
    GlContext* ctx = NameStackContext();
    if (!ctx) return;
    // The record copies the names from the stack, so it has to be written before the stack is
    // emptied.
    WritePendingHit(ctx);
    ctx->select.name_top = ctx->select.name_base;
    ResetHit(ctx);
}

GLAPIENTRY void __glim_LoadName(GLuint name) {
    GlContext* ctx = NameStackContext();
    if (!ctx) return;
    if (Depth(ctx->select) == 0) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    WritePendingHit(ctx);
    ctx->select.name_top[-1] = name;
}

GLAPIENTRY void __glim_PushName(GLuint name) {
    GlContext* ctx = NameStackContext();
    if (!ctx) return;
    GlSelectState& s = ctx->select;
    // A missing stack counts as a full one. The refusal also sets the overflow flag, so leaving
    // GL_SELECT then answers -1, and the waiting hit stays pending.
    if (!s.name_base || Depth(s) >= kGlMaxNameStackDepth) {
        s.overflow = 1;
        __glSetError(GL_STACK_OVERFLOW);
        return;
    }
    WritePendingHit(ctx);
    *s.name_top++ = name;
}

GLAPIENTRY void __glim_PopName() {
    GlContext* ctx = NameStackContext();
    if (!ctx) return;
    if (Depth(ctx->select) == 0) {
        __glSetError(GL_STACK_UNDERFLOW);
        return;
    }
    WritePendingHit(ctx);
    --ctx->select.name_top;
}

GLAPIENTRY void __glim_FeedbackBuffer(GLsizei size, GLenum type, GLfloat* buffer) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    if (type < GL_2D || type > GL_4D_COLOR_TEXTURE) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    if (size < 0) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    if (ctx->state.render_mode == GL_FEEDBACK) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    __glFlushPendingWork(ctx);
    GlFeedbackState& f = ctx->feedback;
    f.start = f.position = buffer;
    f.size = size;
    f.type = type;
    f.overflow = 0;
}

GLAPIENTRY void __glim_PassThrough(GLfloat token) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    // Flushed first so that the marker lands behind the vertices of earlier primitives.
    __glFlushPendingWork(ctx);
    if (ctx->state.render_mode != GL_FEEDBACK) return;
    __glFeedbackWrite(ctx, static_cast<GLfloat>(GL_PASS_THROUGH_TOKEN));
    __glFeedbackWrite(ctx, token);
}

const std::vector<GlExecEntry>& __glSelectEntries() {
    static const std::vector<GlExecEntry> v = {
        {kSlot_glSelectBuffer, __glEntryOf(&__glim_SelectBuffer)},   {kSlot_glInitNames, __glEntryOf(&__glim_InitNames)},
        {kSlot_glLoadName, __glEntryOf(&__glim_LoadName)},           {kSlot_glPushName, __glEntryOf(&__glim_PushName)},
        {kSlot_glPopName, __glEntryOf(&__glim_PopName)},             {kSlot_glFeedbackBuffer, __glEntryOf(&__glim_FeedbackBuffer)},
        {kSlot_glPassThrough, __glEntryOf(&__glim_PassThrough)},
    };
    return v;
}
