// Viewport, rasterisation and fragment state setters, the window clip
// rectangle and the requested-state word of the deferred enables and masks.
#include "OpenGLCore/core/gl_raster.h"

#include <cmath>
#include <cstring>

#include "OpenGLCore/core/gl_marks.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/core/gl_state_enums.h"

namespace {

// Upper limit for the viewport width and height; __glSetViewport cuts larger values down to it
// instead of raising an error.
constexpr int32_t kMaxViewport = 2048;
constexpr GLenum GL_LOGIC_OP = 0x0BF1;
constexpr uint32_t kHookDrawBuffer = 31, kHookReadBuffer = 32;

// Clamps to [lo, hi]; a NaN is kept as given.
float Clamp(double v, double lo, double hi) { return static_cast<float>(v < lo ? lo : v > hi ? hi : v); }

// The eight comparison functions are consecutive enumerants, so the two ends are enough.
bool IsFunc(GLenum f) { return f >= GL_NEVER && f <= GL_ALWAYS; }
bool IsStencilOp(GLenum op) {
    return op == GL_ZERO || op == GL_INVERT || op == GL_KEEP || op == GL_REPLACE || op == GL_INCR || op == GL_DECR ||
           op == GL_INCR_WRAP || op == GL_DECR_WRAP;
}
bool IsFace(GLenum f) { return f == GL_FRONT || f == GL_BACK || f == GL_FRONT_AND_BACK; }
// The source and destination colour and alpha factors form one consecutive run and the
// constant-colour factors another. GL_SRC_ALPHA_SATURATE is the value just past the first run;
// IsSrcFactor adds it, so it is refused as a destination factor.
bool IsDstFactor(GLenum f) {
    return f == GL_ZERO || f == GL_ONE || (f >= GL_SRC_COLOR && f <= GL_ONE_MINUS_DST_COLOR) ||
           (f >= GL_CONSTANT_COLOR && f <= GL_ONE_MINUS_CONSTANT_ALPHA);
}
bool IsSrcFactor(GLenum f) { return IsDstFactor(f) || f == GL_SRC_ALPHA_SATURATE; }
// GL_LOGIC_OP is accepted beside the arithmetic equations, which is why it is defined at the top
// of this namespace.
bool IsEquation(GLenum e) {
    return e == GL_FUNC_ADD || e == GL_MIN || e == GL_MAX || e == GL_FUNC_SUBTRACT || e == GL_FUNC_REVERSE_SUBTRACT ||
           e == GL_LOGIC_OP;
}
// A pixel type of 1 is treated as colour-index. It turns the blend setters into no-ops and narrows
// the initial index mask in __glInitRasterState.
bool ColorIndex(const GlContext* ctx) { return ctx->config.pixel_type == 1; }

GlRasterState& R(GlContext* ctx) { return ctx->state.raster; }

// Preamble with the argument checks before the flush: returns null after
// an error. `error` is the first failed check (0 none).
GlContext* EnterChecked(GLenum error) {
    // Null covers both a missing context and a refused argument, so a setter has one test to make
    // and must then return without storing. After an error the pending work stays pending, because
    // the flush comes last. When a context is returned, earlier drawing has been flushed and the
    // state may be changed.
    GlContext* ctx = __glSetterContext();
    if (!ctx) return nullptr;
    if (error) {
        __glSetError(error);
        return nullptr;
    }
    __glFlushPendingWork(ctx);
    return ctx;
}

// An int from an application float, clamped into range first.
int32_t ToInt(double v) {
    // The negated test also catches a NaN, which becomes 0; values below the range become
    // INT32_MIN. Inside the range the fraction is dropped: 2.9 gives 2 and 3e9 gives INT32_MAX.
    // The queries use a different rule, with INT32_MIN for whatever does not fit.
    if (!(v >= -2147483648.0)) return std::isnan(v) ? 0 : INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// ---- viewport, depth, scissor ----

GLAPIENTRY void ExecViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
    // Negative sizes are refused before the flush. Sizes that are too large are no error and are
    // limited in __glSetViewport.
    if (GlContext* ctx = EnterChecked(w < 0 || h < 0 ? GL_INVALID_VALUE : 0)) __glSetViewport(ctx, x, y, w, h);
}
GLAPIENTRY void ExecDepthRange(GLclampd n, GLclampd f) {
    GlContext* ctx = EnterChecked(0);
    if (!ctx) return;
    // The two ends are clamped separately and not compared, so a reversed range such as near 1 and
    // far 0 is kept as given.
    R(ctx).depth_near = Clamp(n, 0.0, 1.0);
    R(ctx).depth_far = Clamp(f, 0.0, 1.0);
    // A setter stores its values first and then reports the change as a bit in a numbered word:
    // here bit 0x2 of word 1. New state added to this file needs the same step.
    __glMarkWord(ctx, 1, 0x2);
}
GLAPIENTRY void ExecDepthBounds(GLclampd lo, GLclampd hi) {
    // Clamping comes before the comparison, so 1.5 and 1.2 both become 1.0 and are accepted, while
    // 0.8 and 0.2 are refused with GL_INVALID_VALUE.
    float a = Clamp(lo, 0.0, 1.0), b = Clamp(hi, 0.0, 1.0);
    // A NaN bound is refused like min above max.
    GlContext* ctx = EnterChecked(!(a <= b) ? GL_INVALID_VALUE : 0);
    if (!ctx) return;
    R(ctx).depth_bounds[0] = a;
    R(ctx).depth_bounds[1] = b;
    __glMarkWord(ctx, 1, 0x10000000);
}
GLAPIENTRY void ExecScissor(GLint x, GLint y, GLsizei w, GLsizei h) {
    // The box is stored unclipped, so that queries return what was given; __glSetScissor derives
    // the clipped rectangle from it.
    if (GlContext* ctx = EnterChecked(w < 0 || h < 0 ? GL_INVALID_VALUE : 0)) __glSetScissor(ctx, x, y, w, h);
}
GLAPIENTRY void ExecDepthFunc(GLenum func) {
    if (GlContext* ctx = EnterChecked(IsFunc(func) ? 0 : GL_INVALID_ENUM)) {
        R(ctx).depth_func = func;
        __glMarkWord(ctx, 1, 0x2000);
    }
}
GLAPIENTRY void ExecClearDepth(GLclampd d) {
    if (GlContext* ctx = EnterChecked(0)) {
        R(ctx).depth_clear = Clamp(d, 0.0, 1.0);
        __glMarkWord(ctx, 1, 0x10000);
    }
}

// The deferred masks: only a pending display-list run is drawn first.
GlContext* EnterDeferred() {
    // No full flush is needed because the callers just edit the requested word. The state that
    // drawing uses changes later, in __glApplyRequestedEnables.
    GlContext* ctx = __glSetterContext();
    if (ctx) __glFlushPendingListRun(ctx);
    return ctx;
}
// Edits the requested word and then compares it with the applied one. If depth writes are turned
// off and on again before being applied, the words are equal again, the deferred flag is cleared
// and no state is marked.
void SetRequested(GlContext* ctx, uint32_t bits, bool on) {
    uint32_t& w = R(ctx).requested;
    w = on ? (w | bits) : (w & ~bits);
    __glUpdateDeferredFlag(ctx);
}
GLAPIENTRY void ExecDepthMask(GLboolean flag) {
    // No word is marked here; __glApplyRequestedEnables does that when the change is applied.
    if (GlContext* ctx = EnterDeferred()) SetRequested(ctx, kReqDepthWrite, flag != 0);
}
GLAPIENTRY void ExecColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
    GlContext* ctx = EnterDeferred();
    if (!ctx) return;
    // All four write bits are cleared before the new ones go in, so a channel left out of the call
    // is turned off.
    uint32_t w = R(ctx).requested & ~kReqColorWrites;
    // Red to alpha take bits 3 to 6, the order in which __glApplyRequestedEnables unpacks them.
    // Red and alpha alone give 0x48.
    w |= (r ? 0x08u : 0) | (g ? 0x10u : 0) | (b ? 0x20u : 0) | (a ? 0x40u : 0);
    R(ctx).requested = w;
    __glUpdateDeferredFlag(ctx);
}

// ---- stencil ----

GlStencilFace& ActiveTwoSide(GlContext* ctx) {
    // Picks the face of the two-sided set that glActiveStencilFaceEXT selected. The setters
    // without a face argument write this face along with both faces of the separate set.
    return R(ctx).active_stencil_face == GL_BACK ? R(ctx).stencil_two_side.back : R(ctx).stencil_two_side.front;
}
void SetFunc(GlStencilFace& f, GLenum func, GLint ref, GLuint mask) {
    f.func = func;
    // A negative reference is stored as 0. No upper limit is applied here.
    f.ref = ref < 0 ? 0 : ref;
    f.value_mask = mask;
}
void SetOps(GlStencilFace& f, GLenum fail, GLenum zfail, GLenum zpass) {
    f.fail = fail;
    f.zfail = zfail;
    f.zpass = zpass;
}
// Front, back or both faces of the separate set; 0 for a bad face.
uint32_t FaceBits(GLenum face, uint32_t front, uint32_t back) {
    // The result does two jobs: it tells the caller which faces to store, and it is the value
    // marked in word 1. With 0x20000 and 0x80000, GL_FRONT_AND_BACK gives 0xA0000. A result of 0
    // means a bad face, which the callers report as GL_INVALID_ENUM.
    return face == GL_FRONT ? front : face == GL_BACK ? back : face == GL_FRONT_AND_BACK ? front | back : 0;
}

GLAPIENTRY void ExecStencilFunc(GLenum func, GLint ref, GLuint mask) {
    GlContext* ctx = EnterChecked(IsFunc(func) ? 0 : GL_INVALID_ENUM);
    if (!ctx) return;
    SetFunc(R(ctx).stencil_separate.front, func, ref, mask);
    SetFunc(R(ctx).stencil_separate.back, func, ref, mask);
    // Only the active face of the two-sided set follows the call; the other keeps its values until
    // glActiveStencilFaceEXT selects it. The mark 0xA0000 is the front bit 0x20000 and the back
    // bit 0x80000 together.
    SetFunc(ActiveTwoSide(ctx), func, ref, mask);
    __glMarkWord(ctx, 1, 0xA0000);
}
GLAPIENTRY void ExecStencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask) {
    GlContext* ctx = EnterChecked(IsFunc(func) ? 0 : GL_INVALID_ENUM);
    if (!ctx) return;
    // The face is checked after EnterChecked, so a bad face has already flushed, whereas a bad
    // function is refused before the flush. The two-sided set is not written by the separate
    // setters.
    uint32_t bits = FaceBits(face, 0x20000, 0x80000);
    if (!bits) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    if (bits & 0x20000) SetFunc(R(ctx).stencil_separate.front, func, ref, mask);
    if (bits & 0x80000) SetFunc(R(ctx).stencil_separate.back, func, ref, mask);
    __glMarkWord(ctx, 1, bits);
}
GLAPIENTRY void ExecStencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
    // The three operations are checked together before anything is stored, so one bad value leaves
    // all of them as they were.
    bool ok = IsStencilOp(fail) && IsStencilOp(zfail) && IsStencilOp(zpass);
    GlContext* ctx = EnterChecked(ok ? 0 : GL_INVALID_ENUM);
    if (!ctx) return;
    SetOps(R(ctx).stencil_separate.front, fail, zfail, zpass);
    SetOps(R(ctx).stencil_separate.back, fail, zfail, zpass);
    SetOps(ActiveTwoSide(ctx), fail, zfail, zpass);
    __glMarkWord(ctx, 1, 0x140000);
}
GLAPIENTRY void ExecStencilOpSeparate(GLenum face, GLenum fail, GLenum zfail, GLenum zpass) {
    bool ok = IsStencilOp(fail) && IsStencilOp(zfail) && IsStencilOp(zpass);
    GlContext* ctx = EnterChecked(ok ? 0 : GL_INVALID_ENUM);
    if (!ctx) return;
    // Same scheme as the function setter with another pair of bits. ExecStencilOp marks both at
    // once as 0x140000.
    uint32_t bits = FaceBits(face, 0x40000, 0x100000);
    if (!bits) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    if (bits & 0x40000) SetOps(R(ctx).stencil_separate.front, fail, zfail, zpass);
    if (bits & 0x100000) SetOps(R(ctx).stencil_separate.back, fail, zfail, zpass);
    __glMarkWord(ctx, 1, bits);
}
GLAPIENTRY void ExecStencilMask(GLuint mask) {
    GlContext* ctx = EnterChecked(0);
    if (!ctx) return;
    // Both faces of the separate set get the mask in one statement, then the active two-sided face
    // follows. The mark 0x600000 combines the two bits that ExecStencilMaskSeparate uses singly.
    R(ctx).stencil_separate.front.write_mask = R(ctx).stencil_separate.back.write_mask = mask;
    ActiveTwoSide(ctx).write_mask = mask;
    __glMarkWord(ctx, 1, 0x600000);
}
GLAPIENTRY void ExecStencilMaskSeparate(GLenum face, GLuint mask) {
    GlContext* ctx = EnterChecked(0);
    if (!ctx) return;
    uint32_t bits = FaceBits(face, 0x200000, 0x400000);
    if (!bits) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    if (bits & 0x200000) R(ctx).stencil_separate.front.write_mask = mask;
    if (bits & 0x400000) R(ctx).stencil_separate.back.write_mask = mask;
    __glMarkWord(ctx, 1, bits);
}
GLAPIENTRY void ExecActiveStencilFace(GLenum face) {
    // Chooses the face that later unseparated stencil calls write in the two-sided set. No stencil
    // value changes, so no word is marked.
    if (GlContext* ctx = EnterChecked(face == GL_FRONT || face == GL_BACK ? 0 : GL_INVALID_ENUM))
        R(ctx).active_stencil_face = face;
}
GLAPIENTRY void ExecClearStencil(GLint s) {
    if (GlContext* ctx = EnterChecked(0)) {
        R(ctx).stencil_clear = s;
        __glMarkWord(ctx, 1, 0x1000000);
    }
}

// ---- polygon, line, point, shading ----

GLAPIENTRY void ExecPolygonMode(GLenum face, GLenum mode) {
    GlContext* ctx = EnterChecked(mode == GL_POINT || mode == GL_LINE || mode == GL_FILL ? 0 : GL_INVALID_ENUM);
    if (!ctx) return;
    if (!IsFace(face)) {  // checked after the flush
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    // Testing for the opposite face lets GL_FRONT_AND_BACK pass both lines, while GL_FRONT and
    // GL_BACK each pass one.
    if (face != GL_BACK) R(ctx).polygon_front = mode;
    if (face != GL_FRONT) R(ctx).polygon_back = mode;
    // The combined flag is derived from both modes, so it must be recomputed after either is
    // stored: with the front on GL_LINE and the back on GL_FILL it is 0.
    R(ctx).both_fill = R(ctx).polygon_front == GL_FILL && R(ctx).polygon_back == GL_FILL;
    __glMarkWord(ctx, 2, 0x800);
    // Comes last, so that the choice of draw paths is made with the new modes and flag in place.
    __glModules().reselect_draw_paths(ctx, 0x3);
}

// Setters that return before the flush when the value does not change.
template <class T>
GlContext* EnterUnlessEqual(GLenum error, const T& stored, const T& value) {
    // Null means that nothing is left to do, for a missing context, an error or an unchanged value
    // alike. The error test precedes the comparison, so a bad argument is reported even if it
    // matches the stored one.
    GlContext* ctx = __glSetterContext();
    if (!ctx) return nullptr;
    if (error) {
        __glSetError(error);
        return nullptr;
    }
    // Compares bytes, not numbers: going from 0.0 to -0.0 counts as a change. T should have no
    // padding, since padding bytes would take part in the comparison.
    if (std::memcmp(&stored, &value, sizeof(T)) == 0) return nullptr;
    __glFlushPendingWork(ctx);
    return ctx;
}

GLAPIENTRY void ExecCullFace(GLenum mode) {
    // The stored value is needed as an argument before EnterUnlessEqual runs, so the context is
    // fetched here first; the returned one is used for the store.
    GlContext* c = __glGetCurrentContext();
    if (GlContext* ctx = EnterUnlessEqual(IsFace(mode) ? 0 : GL_INVALID_ENUM, R(c).cull_face, mode)) {
        R(ctx).cull_face = mode;
        __glMarkWord(ctx, 2, 0x200);
    }
}
GLAPIENTRY void ExecFrontFace(GLenum mode) {
    GlContext* c = __glGetCurrentContext();
    if (GlContext* ctx = EnterUnlessEqual(mode == GL_CW || mode == GL_CCW ? 0 : GL_INVALID_ENUM, R(c).front_face, mode)) {
        R(ctx).front_face = mode;
        __glMarkWord(ctx, 2, 0x100);
    }
}
GLAPIENTRY void ExecPolygonOffset(GLfloat factor, GLfloat units) {
    GlContext* c = __glGetCurrentContext();
    // Factor and units are packed into arrays so that one comparison covers both, and the flush is
    // skipped only if neither has changed.
    const float stored[2] = {R(c).offset_factor, R(c).offset_units}, value[2] = {factor, units};
    if (GlContext* ctx = EnterUnlessEqual<float[2]>(0, stored, value)) {
        R(ctx).offset_factor = factor;
        R(ctx).offset_units = units;
        __glMarkWord(ctx, 2, 0x1000);
    }
}
GLAPIENTRY void ExecPolygonStipple(const GLubyte* mask) {
    GlContext* ctx = __glSetterContext();
    if (!ctx || !mask) return;
    // 32 rows of 32 bits make 128 bytes. The pattern is unpacked before the comparison, because
    // the stored copy is in the unpacked layout and the application's bytes may be arranged
    // differently.
    uint8_t bytes[128];
    __glModules().unpack_stipple(ctx, mask, bytes);
    if (std::memcmp(bytes, R(ctx).stipple, sizeof bytes) == 0) return;
    __glFlushPendingWork(ctx);
    std::memcpy(R(ctx).stipple, bytes, sizeof bytes);
    __glMarkWord(ctx, 2, 0x20000);
}
GLAPIENTRY void ExecShadeModel(GLenum mode) {
    GlContext* c = __glGetCurrentContext();
    if (GlContext* ctx = EnterUnlessEqual(mode == GL_FLAT || mode == GL_SMOOTH ? 0 : GL_INVALID_ENUM,
                                          c->state.lighting.shade_model, mode)) {
        // The shade model lives in the lighting group and is marked in word 4, although its setter
        // stands with the polygon state.
        ctx->state.lighting.shade_model = mode;
        __glMarkWord(ctx, 4, 0x1);
    }
}
GLAPIENTRY void ExecLineWidth(GLfloat width) {
    GlContext* c = __glGetCurrentContext();
    // A NaN width is refused with the non-positive ones.
    if (GlContext* ctx = EnterUnlessEqual(width > 0.0f ? 0 : GL_INVALID_VALUE, R(c).line_width, width)) {
        GlRasterState& r = R(ctx);
        // Three forms are kept: the width as given, which glGet returns, a whole-number width and
        // one quantised to the supported steps.
        r.line_width = width;
        // Rounds half up with a minimum of 1: 0.3 gives 1 and 2.5 gives 3. ToInt stops a huge
        // width at INT32_MAX.
        r.line_rounded = width < 1.0f ? 1 : ToInt(static_cast<double>(width) + 0.5);
        r.line_quantised = __glQuantizeWidth(width, ctx->impl.smooth_line_min, ctx->impl.line_width_max,
                                             ctx->impl.line_width_granularity);
        __glMarkWord(ctx, 2, 0x80000);
    }
}
GLAPIENTRY void ExecLineStipple(GLint factor, GLushort pattern) {
    GlContext* c = __glGetCurrentContext();
    // The factor is brought into range before the comparison, so a factor of 0 counts as unchanged
    // when 1 is stored and the pattern is the same.
    uint16_t f = static_cast<uint16_t>(factor < 1 ? 1 : factor > 255 ? 255 : factor);
    const uint16_t stored[2] = {R(c).stipple_factor, R(c).stipple_pattern}, value[2] = {f, pattern};
    if (GlContext* ctx = EnterUnlessEqual<uint16_t[2]>(0, stored, value)) {
        R(ctx).stipple_factor = f;
        R(ctx).stipple_pattern = pattern;
        // A pattern of 0xFFFF draws a solid line, so stippling is requested only when it is
        // enabled and the pattern has a gap. The application's enable flag is left alone; the
        // result goes into the requested word and later into line_stipple_active.
        SetRequested(ctx, kReqLineStipple, ctx->state.enables.line_stipple && pattern != 0xFFFF);
        __glMarkWord(ctx, 2, 0x200000);
    }
}
GLAPIENTRY void ExecPointSize(GLfloat size) {
    GlContext* c = __glGetCurrentContext();
    if (GlContext* ctx = EnterUnlessEqual(size > 0.0f ? 0 : GL_INVALID_VALUE, R(c).point_size, size)) {
        R(ctx).point_size = size;
        __glMarkWord(ctx, 2, 0x800000);
    }
}

// Point parameters: count of values, then the store. Vector forms only
// take the distance attenuation.
void SetPointParameter(GLenum pname, const float* v, bool vector, int32_t origin) {
    // The flush happens before the parameter name is examined, so an unknown name still flushes.
    // The integer form arrives separately in origin because the sprite origin is an enumerant and
    // not a size.
    GlContext* ctx = EnterChecked(0);
    if (!ctx) return;
    GlRasterState& r = R(ctx);
    uint32_t bit;
    switch (pname) {
    case GL_POINT_SIZE_MIN: r.point_min = v[0], bit = 0x2000000; break;
    case GL_POINT_SIZE_MAX: r.point_max = v[0], bit = 0x4000000; break;
    case GL_POINT_FADE_THRESHOLD_SIZE: r.point_fade = v[0], bit = 0x8000000; break;
    case GL_POINT_SPRITE_COORD_ORIGIN: r.sprite_origin = origin, bit = 0x40000000; break;
    case GL_POINT_DISTANCE_ATTENUATION:
        // The attenuation needs three values. The scalar forms supply one and therefore fall
        // through to GL_INVALID_ENUM.
        if (vector) {
            std::memcpy(r.point_attenuation, v, sizeof r.point_attenuation);
            bit = 0x10000000;
            break;
        }
        [[fallthrough]];
    default: __glSetError(GL_INVALID_ENUM); return;
    }
    // Reached only from the cases that have set bit; the error path returns before it.
    __glMarkWord(ctx, 2, bit);
}
GLAPIENTRY void ExecPointParameterf(GLenum pname, GLfloat value) {
    SetPointParameter(pname, &value, false, ToInt(value));
}
GLAPIENTRY void ExecPointParameteri(GLenum pname, GLint value) {
    float f = static_cast<float>(value);
    SetPointParameter(pname, &f, false, value);
}
GLAPIENTRY void ExecPointParameterfv(GLenum pname, const GLfloat* v) {
    float f[3] = {};
    // Copies three values for the attenuation and one otherwise, so an application array of one
    // element is not read beyond its end. A null pointer leaves the zeros in place.
    if (v) std::memcpy(f, v, (pname == GL_POINT_DISTANCE_ATTENUATION ? 3 : 1) * sizeof(float));
    SetPointParameter(pname, f, true, ToInt(f[0]));
}
GLAPIENTRY void ExecPointParameteriv(GLenum pname, const GLint* v) {
    float f[3] = {};
    int n = pname == GL_POINT_DISTANCE_ATTENUATION ? 3 : 1;
    for (int i = 0; v && i < n; ++i) f[i] = static_cast<float>(v[i]);
    // The first integer is handed over unconverted for the sprite origin; the float copies serve
    // the other parameters.
    SetPointParameter(pname, f, true, v ? v[0] : 0);
}

// ---- blend, alpha, logic op, masks, clear values ----

// Blend setters do nothing at all in a colour-index context.
GlContext* EnterBlend(GLenum error) {
    GlContext* ctx = __glGetCurrentContext();
    // This test precedes the argument check, so in a colour-index context even a bad enumerant
    // raises no error.
    if (ColorIndex(ctx)) return nullptr;
    return EnterChecked(error);
}

GLAPIENTRY void ExecBlendFunc(GLenum src, GLenum dst) {
    GlContext* ctx = __glGetCurrentContext();
    if (ColorIndex(ctx)) return;
    if (!(ctx = __glSetterContext())) return;
    if (!IsSrcFactor(src) || !IsDstFactor(dst)) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    GlRasterState& r = R(ctx);
    // Alpha is compared as well as RGB, because glBlendFuncSeparate may have set them apart: with
    // equal RGB factors but a different alpha factor the call still has to store. Unlike the other
    // blend setters, this one returns before the flush when nothing changes.
    if (r.blend_src_rgb == src && r.blend_src_alpha == src && r.blend_dst_rgb == dst && r.blend_dst_alpha == dst) return;
    __glFlushPendingWork(ctx);
    r.blend_src_rgb = r.blend_src_alpha = src;
    r.blend_dst_rgb = r.blend_dst_alpha = dst;
    __glMarkWord(ctx, 1, 0x20);
}
GLAPIENTRY void ExecBlendFuncSeparate(GLenum src_rgb, GLenum dst_rgb, GLenum src_a, GLenum dst_a) {
    // The four factors are checked before any is stored, with the wider source set for src_rgb and
    // src_a only.
    bool ok = IsSrcFactor(src_rgb) && IsSrcFactor(src_a) && IsDstFactor(dst_rgb) && IsDstFactor(dst_a);
    GlContext* ctx = EnterBlend(ok ? 0 : GL_INVALID_ENUM);
    if (!ctx) return;
    GlRasterState& r = R(ctx);
    r.blend_src_rgb = src_rgb;
    r.blend_dst_rgb = dst_rgb;
    r.blend_src_alpha = src_a;
    r.blend_dst_alpha = dst_a;
    __glMarkWord(ctx, 1, 0x20);
}
GLAPIENTRY void ExecBlendEquation(GLenum mode) {
    if (GlContext* ctx = EnterBlend(IsEquation(mode) ? 0 : GL_INVALID_ENUM)) {
        // Sets RGB and alpha together; the separate form below marks the same bit, as both
        // describe one piece of state.
        R(ctx).blend_eq_rgb = R(ctx).blend_eq_alpha = mode;
        __glMarkWord(ctx, 1, 0x40);
    }
}
GLAPIENTRY void ExecBlendEquationSeparate(GLenum rgb, GLenum alpha) {
    if (GlContext* ctx = EnterBlend(IsEquation(rgb) && IsEquation(alpha) ? 0 : GL_INVALID_ENUM)) {
        R(ctx).blend_eq_rgb = rgb;
        R(ctx).blend_eq_alpha = alpha;
        __glMarkWord(ctx, 1, 0x40);
    }
}
void Clamp4(float dst[4], const float v[4], double lo, double hi) {
    // Each component is clamped by itself, so 1.5, 0.5, -1, 1 becomes 1, 0.5, 0, 1 for the range 0
    // to 1.
    for (int i = 0; i < 4; ++i) dst[i] = Clamp(v[i], lo, hi);
}
GLAPIENTRY void ExecBlendColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
    if (GlContext* ctx = EnterBlend(0)) {
        const float v[4] = {r, g, b, a};
        Clamp4(R(ctx).blend_color, v, 0.0, 1.0);
        __glMarkWord(ctx, 1, 0x10);
    }
}
GLAPIENTRY void ExecAlphaFunc(GLenum func, GLclampf ref) {
    if (GlContext* ctx = EnterChecked(IsFunc(func) ? 0 : GL_INVALID_ENUM)) {
        R(ctx).alpha_func = func;
        R(ctx).alpha_ref = Clamp(ref, 0.0, 1.0);
        __glMarkWord(ctx, 1, 0x4);
    }
}
GLAPIENTRY void ExecLogicOp(GLenum op) {
    // The sixteen logic operations are consecutive from GL_CLEAR to GL_SET, so the ends decide.
    if (GlContext* ctx = EnterChecked(op >= GL_CLEAR && op <= GL_SET ? 0 : GL_INVALID_ENUM)) {
        R(ctx).logic_op = op;
        __glMarkWord(ctx, 1, 0x100);
    }
}
GLAPIENTRY void ExecIndexMask(GLuint mask) {
    if (GlContext* ctx = EnterChecked(0)) {
        R(ctx).index_mask = mask;
        __glMarkWord(ctx, 1, 0x800);
    }
}
GLAPIENTRY void ExecClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
    if (GlContext* ctx = EnterChecked(0)) {
        const float v[4] = {r, g, b, a};
        Clamp4(R(ctx).clear_color, v, 0.0, 1.0);
        __glMarkWord(ctx, 1, 0x400);
    }
}
GLAPIENTRY void ExecClearIndex(GLfloat c) {
    if (GlContext* ctx = EnterChecked(0)) {
        R(ctx).clear_index = c;
        // Shares bit 0x400 with the clear colour, so a change of either marks the same state.
        __glMarkWord(ctx, 1, 0x400);
    }
}
GLAPIENTRY void ExecClearAccum(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    if (GlContext* ctx = EnterChecked(0)) {
        const float v[4] = {r, g, b, a};
        // Accumulation values are signed, hence the lower limit of -1 instead of the 0 used for
        // colours.
        Clamp4(R(ctx).clear_accum, v, -1.0, 1.0);
        __glMarkWord(ctx, 1, 0x8000000);
    }
}

// ---- clip planes, hints, sample coverage ----

GLAPIENTRY void ExecClipPlane(GLenum plane, const GLdouble* eq) {
    // A name below GL_CLIP_PLANE0 wraps to a large unsigned number, so the single upper test
    // refuses names on both sides of the range.
    uint32_t i = plane - GL_CLIP_PLANE0;
    GlContext* ctx = EnterChecked(i < kGlClipPlanes ? 0 : GL_INVALID_ENUM);
    if (!ctx || !eq) return;
    const float v[4] = {static_cast<float>(eq[0]), static_cast<float>(eq[1]), static_cast<float>(eq[2]),
                        static_cast<float>(eq[3])};
    // The modelview matrix on top at this moment goes into the transform and the result is stored,
    // so later matrix changes do not move the plane. The coefficients are narrowed to float
    // beforehand.
    __glTransformEyeVector(ctx, R(ctx).clip_planes[i], v, ctx->xform.modelview_top, 0);
    // Word 6 has one bit for each plane: plane 2 marks 0x4.
    __glMarkWord(ctx, 6, 1u << i);
}
GLAPIENTRY void ExecHint(GLenum target, GLenum mode) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    // The position of a target is its slot in the hints array. Gather reads the first five slots
    // by enumerant difference, so those entries must keep this order.
    static const GLenum kTargets[kGlHintCount] = {GL_PERSPECTIVE_CORRECTION_HINT, GL_POINT_SMOOTH_HINT,
                                                  GL_LINE_SMOOTH_HINT,           GL_POLYGON_SMOOTH_HINT,
                                                  GL_FOG_HINT,                   GL_GENERATE_MIPMAP_HINT,
                                                  GL_TEXTURE_COMPRESSION_HINT};
    // The mode is checked before the target, and both errors leave the stored hints unchanged.
    if (mode != GL_DONT_CARE && mode != GL_FASTEST && mode != GL_NICEST) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    for (uint32_t k = 0; k < kGlHintCount; ++k) {
        if (kTargets[k] == target) {
            R(ctx).hints[k] = mode;  // hints never flush
            __glMarkWord(ctx, 3, 0x4000);
            return;
        }
    }
    __glSetError(GL_INVALID_ENUM);
}
GLAPIENTRY void ExecSampleCoverage(GLclampf value, GLboolean invert) {
    if (GlContext* ctx = EnterChecked(0)) {
        // Coverage is limited to 0 to 1, while the invert flag is stored as the caller gave it.
        R(ctx).sample_coverage = Clamp(value, 0.0, 1.0);
        R(ctx).sample_invert = invert;
        __glMarkWord(ctx, 3, 0x20);
    }
}

// ---- draw and read buffers, render mode ----

// The effective buffer of a mode on the window-system framebuffer; 0 with
// *error set when the drawable cannot take it.
GLenum ResolveBuffer(const GlContext* ctx, GLenum mode, GLenum* error) {
    // The two properties that decide everything but the auxiliary buffers: d for a back buffer, s
    // for a right-hand pair.
    const bool d = ctx->config.double_buffered != 0, s = (ctx->config.flags & kGlDrawableStereo) != 0;
    *error = 0;
    // The buffer name is returned even when *error has been set, so callers must test the error
    // and not the result.
    auto need = [error](bool ok, GLenum effective) {
        if (!ok) *error = GL_INVALID_OPERATION;
        return effective;
    };
    switch (mode) {
    case GL_NONE: return GL_NONE;
    case GL_FRONT_LEFT: return GL_FRONT_LEFT;
    case GL_FRONT_RIGHT: return need(s, GL_FRONT_RIGHT);
    case GL_BACK_LEFT: return need(d, GL_BACK_LEFT);
    case GL_BACK_RIGHT: return need(s && d, GL_BACK_RIGHT);
    // Names that cover several buffers shrink to those the drawable has: without stereo GL_FRONT
    // means the front left buffer alone.
    case GL_FRONT: return s ? GL_FRONT : GL_FRONT_LEFT;
    case GL_BACK: return need(d, s ? GL_BACK : GL_BACK_LEFT);
    case GL_LEFT: return d ? GL_LEFT : GL_FRONT_LEFT;
    case GL_RIGHT: return need(s, d ? GL_RIGHT : GL_FRONT_RIGHT);
    // Never fails, as a front left buffer is taken to exist. A double-buffered drawable without
    // stereo gives GL_LEFT, the left front and back buffers; a single-buffered stereo one gives
    // GL_FRONT.
    case GL_FRONT_AND_BACK: return d && s ? GL_FRONT_AND_BACK : d ? GL_LEFT : s ? GL_FRONT : GL_FRONT_LEFT;
    default:
        // Names for up to 256 auxiliary buffers are recognised. One beyond the drawable's count is
        // GL_INVALID_OPERATION, while a value outside this block is GL_INVALID_ENUM. With one
        // auxiliary buffer GL_AUX0 passes and GL_AUX0 + 1 does not.
        if ((mode & 0x400) && mode >= GL_AUX0 && mode - GL_AUX0 < 0x100)
            return need(mode - GL_AUX0 < ctx->config.aux_buffers, mode);
        *error = GL_INVALID_ENUM;
        return 0;
    }
}

GLAPIENTRY void ExecDrawBuffer(GLenum mode) {
    GlContext* ctx = __glSetterContext();
    // Compares with the requested mode, not the effective one, so repeating a call neither flushes
    // nor reaches the hook.
    if (!ctx || mode == ctx->state.draw_buffer) return;
    __glFlushPendingWork(ctx);
    GLenum error;
    GLenum effective = ResolveBuffer(ctx, mode, &error);
    if (error) {  // the effective buffer stays as it was
        __glSetError(error);
        return;
    }
    // Both forms are stored before the hook is called, so it finds the new buffer in the context.
    R(ctx).draw_buffer_effective = effective;
    ctx->state.draw_buffer = mode;
    ctx->hooks.slot[kHookDrawBuffer](ctx, 0, 0, 0, 0);
    __glMarkBackWord(ctx, 8, 0x1);
    // Drawing into a front buffer turns immediate-mode caching off; the
    // saved flag brings it back only while the cache's buffers exist.
    GlCapture& imm = ctx->imm;
    if (effective == GL_FRONT_LEFT || effective == GL_FRONT_RIGHT) {
        // The flag is raised only if caching was on and is not lowered here. Going from the front
        // left to the front right buffer finds caching already off and still remembers that it
        // should return.
        if (imm.caching[0]) R(ctx).saved_caching = 1;
        imm.caching[0] = imm.caching[1] = 0;
    } else {
        imm.caching[0] = imm.caching[1] = (R(ctx).saved_caching && imm.record_stream) ? 1 : 0;
    }
}

GLAPIENTRY void ExecReadBuffer(GLenum mode) {
    GlContext* ctx = __glSetterContext();
    if (!ctx || mode == ctx->state.read_buffer) return;
    __glFlushPendingWork(ctx);
    GLenum error;
    GLenum effective = ResolveBuffer(ctx, mode, &error);
    if (error) {
        __glSetError(error);
        return;
    }
    // Follows the same order as ExecDrawBuffer, with its own hook slot and bit, but leaves the
    // caching flags alone because reading does not touch them.
    R(ctx).read_buffer_effective = effective;
    ctx->state.read_buffer = mode;
    ctx->hooks.slot[kHookReadBuffer](ctx, 0, 0, 0, 0);
    __glMarkBackWord(ctx, 8, 0x2);
}

GLAPIENTRY GLint ExecRenderMode(GLenum mode) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return 0;
    if (mode == GL_FEEDBACK || mode == GL_SELECT) {
        // No feedback or selection buffer can be given yet.
        __glSetError(GL_INVALID_OPERATION);
        return 0;
    }
    if (mode != GL_RENDER) {
        __glSetError(GL_INVALID_ENUM);
        return 0;
    }
    __glFlushPendingWork(ctx);
    // A repeat of the current mode ends here, after the flush but without marking a word or
    // choosing draw paths again.
    if (mode == ctx->state.render_mode) return 0;
    ctx->state.render_mode = mode;
    __glMarkWord(ctx, 3, 0x1);
    __glModules().reselect_draw_paths(ctx, 0x3);
    return 0;
}

}  // namespace

// Gives the blend setter external linkage. The entry table lists this function, so the dispatch
// slot and direct callers run the same code.
GLAPIENTRY void __glim_BlendFunc(GLenum src, GLenum dst) { ExecBlendFunc(src, dst); }

void __glSetViewport(GlContext* ctx, int32_t x, int32_t y, int32_t w, int32_t h) {
    int32_t* vp = ctx->state.viewport;
    vp[0] = x;
    vp[1] = y;
    // Only the upper limit is applied: 4096 becomes 2048 and the origin is stored unchanged.
    // Negative sizes have to be refused by the caller, as ExecViewport does.
    vp[2] = w < kMaxViewport ? w : kMaxViewport;
    vp[3] = h < kMaxViewport ? h : kMaxViewport;
    __glMarkWord(ctx, 1, 0x1);
}

void __glSetScissor(GlContext* ctx, int32_t x, int32_t y, int32_t w, int32_t h) {
    int32_t* s = ctx->state.scissor;
    s[0] = x, s[1] = y, s[2] = w, s[3] = h;
    __glMarkWord(ctx, 1, 0x2000000);
    // Must follow the store, because the rectangle is computed from the box just written.
    __glComputeWindowClipRect(ctx);
}

// Derives the rectangle that rendering is confined to, stored as two corners and not as a corner
// and a size. It depends on the scissor test, the box, the drawable's size and its row order, so
// it has to run again when one of them changes.
void __glComputeWindowClipRect(GlContext* ctx) {
    const int64_t W = ctx->config.width, H = ctx->config.height;
    int64_t x0 = 0, y0 = 0, x1 = W, y1 = H;
    if (ctx->state.enables.scissor_test) {
        const int32_t* s = ctx->state.scissor;
        // In 64 bits: a wide box right of x is clipped to the drawable, not
        // taken for an overflow.
        x0 = s[0], y0 = s[1];
        // On a 640 by 480 drawable the box 600, 10, 100, 50 has the corners 600, 10 and 700, 60,
        // and clipping gives 600, 10 and 640, 60.
        x1 = x0 + s[2], y1 = y0 + s[3];
        // A box wholly left of, below, right of or above the drawable becomes the all-zero
        // rectangle, which stands for empty.
        if (x1 < 0 || y1 < 0 || x1 < x0 || y1 < y0 || x0 >= W || y0 >= H) {
            x0 = y0 = x1 = y1 = 0;
        } else {
            x0 = x0 > 0 ? x0 : 0;
            y0 = y0 > 0 ? y0 : 0;
            x1 = x1 < W ? x1 : W;
            y1 = y1 < H ? y1 : H;
        }
    }
    // The flip exchanges the two edges: rows 10 to 60 of 480 become 420 to 470. The all-zero
    // rectangle is left out, since flipping it would give rows 480 to 480 and lose the all-zero
    // mark. The temporary is needed because both new edges depend on both old ones.
    if ((ctx->config.flags & kGlDrawableTopDown) && !(x0 == 0 && y0 == 0 && x1 == 0 && y1 == 0)) {
        int64_t t = H - y1;
        y1 = H - y0;
        y0 = t;
    }
    int32_t* r = ctx->xform.clip_rect;
    r[0] = static_cast<int32_t>(x0), r[1] = static_cast<int32_t>(y0);
    r[2] = static_cast<int32_t>(x1), r[3] = static_cast<int32_t>(y1);
    // Keeps the drawable flags beside the rectangle, so the row order it was computed for is
    // recorded with it.
    ctx->xform.drawable_word = ctx->config.flags;
}

float __glQuantizeWidth(float width, float min, float max, float granularity) {
    // Written negated so that a NaN width also ends at the minimum.
    if (!(width > min)) return min;
    if (width >= max) return max;
    // Rounds to the nearest step counted from the minimum, not from 0. With a minimum of 0.5 and
    // steps of 0.125, a width of 1.3 is 6.4 steps up, rounds to 6 and gives 1.25. The granularity
    // must not be 0.
    double steps = std::floor((static_cast<double>(width) - min) / granularity + 0.5);
    return static_cast<float>(min + granularity * steps);
}

void __glUpdateDeferredFlag(GlContext* ctx) {
    if (R(ctx).requested != R(ctx).applied)
        ctx->imm.deferred |= 0x1;
    else
        ctx->imm.deferred &= static_cast<uint16_t>(~0x1u);
}

void __glApplyRequestedEnables(GlContext* ctx) {
    GlRasterState& r = R(ctx);
    GlEnableState& e = ctx->state.enables;
    // The exclusive or leaves the bits that differ, so state that returned to its applied value is
    // neither rewritten nor marked.
    const uint32_t req = r.requested, changed = req ^ r.applied;
    if (changed & kReqOffsetFill) {
        e.offset_fill = (req & kReqOffsetFill) != 0;
        __glMarkWord(ctx, 2, 0x8000);
    }
    if (changed & kReqDepthTest) {
        e.depth_test = (req & kReqDepthTest) != 0;
        __glMarkWord(ctx, 1, 0x8000);
    }
    if (changed & kReqLineStipple) {
        // This is the effective flag. It can be off while enables.line_stipple is on, namely when
        // the pattern is solid.
        e.line_stipple_active = (req & kReqLineStipple) != 0;
        __glMarkWord(ctx, 2, 0x400000);
    }
    if (changed & kReqDepthWrite) {
        r.depth_write = (req & kReqDepthWrite) != 0;
        __glMarkWord(ctx, 1, 0x4000);
    }
    if (changed & kReqColorWrites) {
        // One changed channel rewrites all four flags. Bits 3 to 6 are red to alpha, so 0x48 gives
        // 1, 0, 0, 1.
        for (int i = 0; i < 4; ++i) r.color_write[i] = (req >> (3 + i)) & 1;
        __glMarkWord(ctx, 1, 0x800);
    }
    // The words are equal from here on, so the deferred bit can be cleared directly and a second
    // call would find nothing to do.
    r.applied = req;
    ctx->imm.deferred &= static_cast<uint16_t>(~0x1u);
}

void __glInitRasterState(GlContext* ctx) {
    // Reads the drawable's configuration, the implementation limits and the caching flag, so those
    // must be filled in beforehand. It marks no words, and fields without an assignment here, such
    // as the clear colour, keep what the context memory held.
    GlRasterState& r = R(ctx);
    for (GLenum& h : r.hints) h = GL_DONT_CARE;
    // Colour buffer.
    r.alpha_func = GL_ALWAYS;
    r.alpha_ref = 0.0f;
    r.blend_src_rgb = r.blend_src_alpha = GL_ONE;
    r.blend_dst_rgb = r.blend_dst_alpha = GL_ZERO;
    r.blend_eq_rgb = r.blend_eq_alpha = GL_FUNC_ADD;
    r.logic_op = GL_COPY;
    for (uint8_t& w : r.color_write) w = 1;
    r.draw_buffer_effective = r.read_buffer_effective = ctx->config.double_buffered ? GL_BACK : GL_FRONT;
    // A colour-index context writes every index bit at first.
    const uint32_t bits = ctx->config.color_bits;
    // An index depth of 8 gives 0xFF. Depths of 32 and more take the full mask directly, because
    // shifting a 32-bit value by 32 is undefined.
    r.index_mask = ColorIndex(ctx) ? (bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1) : 0xFFFFFFFFu;
    ctx->state.enables.dither = 1;
    // Stencil.
    GlStencilFace f{GL_ALWAYS, 0, 0xFFFFFFFFu, GL_KEEP, GL_KEEP, GL_KEEP, 0xFFFFFFFFu};
    r.stencil_separate = {f, f};
    // The separate, two-sided and effective sets start out identical, so it makes no difference
    // which of them is read first.
    r.stencil_two_side = r.stencil_effective = r.stencil_separate;
    r.active_stencil_face = GL_FRONT;
    // Depth.
    r.depth_write = 1;
    r.depth_func = GL_LESS;
    r.depth_clear = 1.0f;
    r.depth_bounds[0] = 0.0f;
    r.depth_bounds[1] = 1.0f;
    // Points and lines.
    r.point_size = 1.0f;
    r.point_min = 0.0f;
    r.point_max = 100.0f;
    r.point_fade = 1.0f;
    // Only the constant term is set to 1, so with the other two terms at 0 a point's size does not
    // depend on distance.
    r.point_attenuation[0] = 1.0f;
    r.sprite_origin = GL_UPPER_LEFT;
    r.line_width = 1.0f;
    // Quantised here as in ExecLineWidth, because setting the default width of 1.0 again returns
    // early and would not compute it.
    r.line_quantised = __glQuantizeWidth(1.0f, ctx->impl.smooth_line_min, ctx->impl.line_width_max,
                                         ctx->impl.line_width_granularity);
    r.line_rounded = 1;
    r.stipple_pattern = 0xFFFF;
    r.stipple_factor = 1;
    // Polygons.
    r.polygon_front = r.polygon_back = GL_FILL;
    r.both_fill = 1;
    r.cull_face = GL_BACK;
    r.front_face = GL_CCW;
    // All bits set is a solid pattern.
    std::memset(r.stipple, 0xFF, sizeof r.stipple);
    // Multisample.
    r.sample_coverage = 1.0f;
    // The words start as the default masks stand: depth and colour writes on.
    r.requested = r.applied = kReqDepthWrite | kReqColorWrites;
    // Without this copy the first glDrawBuffer call that selects a buffer other than a front one
    // would find the flag at 0 and turn caching off.
    r.saved_caching = ctx->imm.caching[0];
}

const std::vector<GlExecEntry>& __glRasterEntries() {
    // Built on the first call and then shared by reference. A setter takes effect through the
    // dispatch only when it is paired with its slot here.
    static const std::vector<GlExecEntry> v = {
        {kSlot_glViewport, __glEntryOf(&ExecViewport)},
        {kSlot_glDepthRange, __glEntryOf(&ExecDepthRange)},
        {kSlot_glDepthBoundsEXT, __glEntryOf(&ExecDepthBounds)},
        {kSlot_glScissor, __glEntryOf(&ExecScissor)},
        {kSlot_glDepthFunc, __glEntryOf(&ExecDepthFunc)},
        {kSlot_glClearDepth, __glEntryOf(&ExecClearDepth)},
        {kSlot_glDepthMask, __glEntryOf(&ExecDepthMask)},
        {kSlot_glColorMask, __glEntryOf(&ExecColorMask)},
        {kSlot_glStencilFunc, __glEntryOf(&ExecStencilFunc)},
        {kSlot_glStencilFuncSeparate, __glEntryOf(&ExecStencilFuncSeparate)},
        {kSlot_glStencilOp, __glEntryOf(&ExecStencilOp)},
        {kSlot_glStencilOpSeparate, __glEntryOf(&ExecStencilOpSeparate)},
        {kSlot_glStencilMask, __glEntryOf(&ExecStencilMask)},
        {kSlot_glStencilMaskSeparate, __glEntryOf(&ExecStencilMaskSeparate)},
        {kSlot_glActiveStencilFaceEXT, __glEntryOf(&ExecActiveStencilFace)},
        {kSlot_glClearStencil, __glEntryOf(&ExecClearStencil)},
        {kSlot_glPolygonMode, __glEntryOf(&ExecPolygonMode)},
        {kSlot_glCullFace, __glEntryOf(&ExecCullFace)},
        {kSlot_glFrontFace, __glEntryOf(&ExecFrontFace)},
        {kSlot_glPolygonOffset, __glEntryOf(&ExecPolygonOffset)},
        {kSlot_glPolygonStipple, __glEntryOf(&ExecPolygonStipple)},
        {kSlot_glShadeModel, __glEntryOf(&ExecShadeModel)},
        {kSlot_glLineWidth, __glEntryOf(&ExecLineWidth)},
        {kSlot_glLineStipple, __glEntryOf(&ExecLineStipple)},
        {kSlot_glPointSize, __glEntryOf(&ExecPointSize)},
        {kSlot_glPointParameterf, __glEntryOf(&ExecPointParameterf)},
        {kSlot_glPointParameteri, __glEntryOf(&ExecPointParameteri)},
        {kSlot_glPointParameterfv, __glEntryOf(&ExecPointParameterfv)},
        {kSlot_glPointParameteriv, __glEntryOf(&ExecPointParameteriv)},
        {kSlot_glBlendFunc, __glEntryOf(&__glim_BlendFunc)},
        {kSlot_glBlendFuncSeparate, __glEntryOf(&ExecBlendFuncSeparate)},
        {kSlot_glBlendEquation, __glEntryOf(&ExecBlendEquation)},
        {kSlot_glBlendEquationSeparate, __glEntryOf(&ExecBlendEquationSeparate)},
        {kSlot_glBlendColor, __glEntryOf(&ExecBlendColor)},
        {kSlot_glAlphaFunc, __glEntryOf(&ExecAlphaFunc)},
        {kSlot_glLogicOp, __glEntryOf(&ExecLogicOp)},
        {kSlot_glIndexMask, __glEntryOf(&ExecIndexMask)},
        {kSlot_glClearColor, __glEntryOf(&ExecClearColor)},
        {kSlot_glClearIndex, __glEntryOf(&ExecClearIndex)},
        {kSlot_glClearAccum, __glEntryOf(&ExecClearAccum)},
        {kSlot_glClipPlane, __glEntryOf(&ExecClipPlane)},
        {kSlot_glHint, __glEntryOf(&ExecHint)},
        {kSlot_glSampleCoverage, __glEntryOf(&ExecSampleCoverage)},
        {kSlot_glDrawBuffer, __glEntryOf(&ExecDrawBuffer)},
        {kSlot_glReadBuffer, __glEntryOf(&ExecReadBuffer)},
        {kSlot_glRenderMode, __glEntryOf(&ExecRenderMode)},
    };
    return v;
}
