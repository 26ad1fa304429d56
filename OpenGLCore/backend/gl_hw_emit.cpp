// Hardware state emitters of the GL back end. Where the layer's handler
// reads a Direct3D render state the emitter stores the Direct3D value in
// that slot; the generation-4 API values (front face, fill-mode bias
// enables, line pattern, stipple, the two host flags) go to the layer's
// generation-4 block; what the layer keeps nowhere stays in the back end's
// emitter state.
#include "OpenGLCore/backend/gl_hw_emit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/core/gl_enums.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/hw3d/dirty_ids.h"
#include "layer/hw3d/g4_state.h"

namespace {

// Render states of the layer that the GL state feeds besides those the
// generation-4 handlers name.
constexpr ULONG kRsClipping = 136, kRsFogVertexMode = 140, kRsClipPlaneEnable = 152;
// Direct3D 9 values.
constexpr ULONG kD3dCullNone = 1, kD3dCullCw = 2, kD3dCullCcw = 3;
constexpr ULONG kD3dBlendFactor = 14, kD3dInvBlendFactor = 15;
// Dirty-state ids the layer has no name for: the smooth enables, the
// depth bounds.
constexpr ULONG kIdPointSmooth = 167, kIdLineSmooth = 168, kIdPolygonSmooth = 169, kIdDepthBounds = 195;

void EmptyState(GlContext*, GlHwBackEndState*) {}
void EmptyLine(GlContext*, GlHwBackEndState*, uint32_t) {}
bool NoOverride(const GlHwBackEndState*) { return false; }
// The default table has a do-nothing function in each slot, so the emitters can call the hooks
// without testing for null. Its override answer is false, which leaves fog to the GL state.
constexpr GlHwFfKeyHooks kEmptyKeyHooks{&EmptyState, &EmptyState, &EmptyState, &EmptyLine, &NoOverride};
std::atomic<const GlHwFfKeyHooks*> g_key_hooks{&kEmptyKeyHooks};

// The layer's render-state slots are integers, so float states are stored as their raw bit
// pattern: 1.0f becomes 0x3F800000. A plain conversion would store 1 instead.
ULONG Bits(float f) {
    ULONG u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Packs the sub-index into the upper half, the form __glHwMarkStateDirty takes apart again, and
// drops the word index it returns.
void Mark(Hw3DContext* hw, ULONG id, ULONG sub = 0) { __glHwMarkStateDirty(hw, id | (sub << 16)); }

float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN gives 0
// Rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128. The clear path's Scaled truncates and
// gives 127 for the same value.
ULONG Byte(float v) { return static_cast<ULONG>(Clamp01(v) * 255.0f + 0.5f); }

GlHwEmitState& E(GlHwBackEndState* s) { return s->emit; }

// The drawable's rows are mirrored: a window drawable with no framebuffer
// object bound.
bool Flipped(const GlContext* ctx, const GlHwBackEndState* s) {
    // Depends on emit.fbo_bound, so that field has to be up to date before the cull, viewport and
    // scissor emitters run.
    return !s->emit.fbo_bound && (ctx->config.flags & kGlDrawableTopDown);
}
int32_t DrawableHeight(const GlContext* ctx) { return ctx->config.height; }

// The Direct3D cull mode of the chip's view of the GL cull state: the GL
// winding culled, seen in window rows (a mirrored drawable keeps the
// winding on screen; an unmirrored one reverses it).
ULONG CullCode(const GlContext* ctx, const GlHwBackEndState* s) {
    const GlHwEmitState& e = s->emit;
    if (!e.cull_enable || e.cull_face == 3) return kD3dCullNone;  // both faces: left to the draw path
    const bool front_cw = e.front_face == 1;
    // With GL's defaults, counter-clockwise front faces and back faces culled, the culled winding
    // is clockwise. A mirrored drawable then gives kD3dCullCw and an unmirrored one kD3dCullCcw.
    const bool culled_cw = e.cull_face == 1 ? front_cw : !front_cw;
    const bool chip_cw = Flipped(ctx, s) ? culled_cw : !culled_cw;
    return chip_cw ? kD3dCullCw : kD3dCullCcw;
}

// Works from the cull fields already in the emitter state, not from the GL state, so
// __glHwEmitViewport can call it when only the mirroring changed. The generation-4 block may be
// absent; the render state is written either way.
void PutCull(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* s) {
    hw->render_state[kRsCullMode] = CullCode(ctx, s);
    if (G4State* g = G4Of(hw)) g->front_face = s->emit.front_face;
    Mark(hw, HwStateCullMode);
}

// A blend factor in the layer's terms: the constant colour and constant
// alpha factors become the blend-factor codes with the constant (the
// colour, or its alpha in every channel) in the blend-factor state.
ULONG LayerFactor(GLenum f, bool* uses_color, bool* uses_alpha) {
    // The two flags are only ever set here, not cleared. The caller starts them at false and
    // passes the same pair for all four factors, so they end up telling whether any factor used
    // the constant colour or its alpha. GL_CONSTANT_ALPHA, for example, maps to 18 and then to
    // kD3dBlendFactor with uses_alpha set.
    const uint32_t code = __glHwBlendFactor(f);
    switch (code) {
    case 16: *uses_color = true; return kD3dBlendFactor;
    case 17: *uses_color = true; return kD3dInvBlendFactor;
    case 18: *uses_alpha = true; return kD3dBlendFactor;
    case 19: *uses_alpha = true; return kD3dInvBlendFactor;
    default: return code;
    }
}

struct Row {
    GLenum gl;
    uint32_t code;
};
// Linear search of a small table. A value without a row gives 0, which none of the tables uses as
// a code, so 0 means "not recognised".
template <size_t N>
uint32_t Find(const Row (&rows)[N], GLenum v) {
    for (const Row& r : rows)
        if (r.gl == v) return r.code;
    return 0;
}

}  // namespace

// ---- mappers ----

uint32_t __glHwCompareFunc(GLenum f) { return f >= GL_NEVER && f <= GL_ALWAYS ? f - GL_NEVER + 1 : 0; }

// The codes are Direct3D's stencil operations, where 4 and 5 stop at the ends of the range and 7
// and 8 wrap around, matching the GL pairs with and without _WRAP.
uint32_t __glHwStencilOp(GLenum op) {
    static constexpr Row kRows[] = {{GL_KEEP, 1}, {GL_ZERO, 2},   {GL_REPLACE, 3},   {GL_INCR, 4},
                                    {GL_DECR, 5}, {GL_INVERT, 6}, {GL_INCR_WRAP, 7}, {GL_DECR_WRAP, 8}};
    return Find(kRows, op);
}

// Codes 1 to 11 are Direct3D blend factors and can go to the layer as they are. Codes 16 to 19
// stand for the constant factors and must pass through LayerFactor first, which turns them into 14
// or 15.
uint32_t __glHwBlendFactor(GLenum f) {
    static constexpr Row kRows[] = {
        {GL_ZERO, 1},           {GL_ONE, 2},
        {GL_SRC_COLOR, 3},      {GL_ONE_MINUS_SRC_COLOR, 4},
        {GL_SRC_ALPHA, 5},      {GL_ONE_MINUS_SRC_ALPHA, 6},
        {GL_DST_ALPHA, 7},      {GL_ONE_MINUS_DST_ALPHA, 8},
        {GL_DST_COLOR, 9},      {GL_ONE_MINUS_DST_COLOR, 10},
        {GL_SRC_ALPHA_SATURATE, 11}, {GL_CONSTANT_COLOR, 16},
        {GL_ONE_MINUS_CONSTANT_COLOR, 17}, {GL_CONSTANT_ALPHA, 18},
        {GL_ONE_MINUS_CONSTANT_ALPHA, 19}};
    return Find(kRows, f);
}

uint32_t __glHwBlendEquation(GLenum m) {
    static constexpr Row kRows[] = {
        {GL_FUNC_ADD, 1}, {GL_FUNC_SUBTRACT, 2}, {GL_FUNC_REVERSE_SUBTRACT, 3}, {GL_MIN, 4}, {GL_MAX, 5}};
    return Find(kRows, m);
}

uint32_t __glHwFogMode(GLenum m) {
    static constexpr Row kRows[] = {{GL_EXP, 1}, {GL_EXP2, 2}, {GL_LINEAR, 3}};
    return Find(kRows, m);
}

// GL_POINT, GL_LINE and GL_FILL are consecutive, so the subtraction gives 1, 2 and 3, the Direct3D
// fill modes; other values give 0.
uint32_t __glHwPolygonMode(GLenum m) { return m >= GL_POINT && m <= GL_FILL ? m - GL_POINT + 1 : 0; }
// The 0 for an unknown value tells __glHwEmitCullState to keep the winding it already has.
uint32_t __glHwFrontFace(GLenum m) { return m == GL_CW ? 1 : m == GL_CCW ? 2 : 0; }
// Any value other than GL_FRONT and GL_BACK counts as both faces, so the result is never 0.
// __glHwEmitViewport relies on this: a cull_face of 0 there means the cull state was not emitted
// yet.
uint32_t __glHwCullFace(GLenum m) { return m == GL_FRONT ? 1 : m == GL_BACK ? 2 : 3; }
uint32_t __glHwShadeMode(GLenum m) { return m == GL_FLAT ? 1 : m == GL_SMOOTH ? 2 : 0; }

// Only the pointer is stored, so the table must stay alive while it is installed. Null puts the
// do-nothing table back, which keeps __glHwFfKeyHooks from dereferencing null.
void __glHwSetFfKeyHooks(const GlHwFfKeyHooks* hooks) { g_key_hooks = hooks ? hooks : &kEmptyKeyHooks; }
const GlHwFfKeyHooks& __glHwFfKeyHooks() { return *g_key_hooks.load(); }

// Gives null when there is no state, no device or no current 3D context. The emitters write
// through the context without a test of their own, apart from __glHwEmitInitialState, so callers
// have to check the result.
Hw3DContext* __glHwContext3D(const GlHwBackEndState* state) {
    Hw3DContext* hw = nullptr;
    if (!state || !state->device || CtxGetCurrentHw3DContext(state->device, &hw) != kLayerOk) return nullptr;
    return hw;
}

// ---- emitters ----

void __glHwEmitDepthState(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* s, uint32_t dirty) {
    const GlRasterState& r = ctx->state.raster;
    if (dirty & kGlHwRasterDepthFunc) {
        hw->render_state[kRsZFunc] = __glHwCompareFunc(r.depth_func);
        Mark(hw, HwStateDepthFunc);
    }
    if (dirty & kGlHwRasterDepthTest) {
        const ULONG on = ctx->state.enables.depth_test ? 1 : 0;
        // The enable is held twice, in the 3D context's own field and in the render state; both
        // must change together.
        hw->depth_enable = on;
        hw->render_state[kRsZEnable] = on;
        Mark(hw, HwStateDepthEnable);
    }
    if (dirty & kGlHwRasterDepthMask) {
        hw->render_state[kRsZWriteEnable] = r.depth_write ? 1 : 0;
        Mark(hw, HwStateDepthWrite);
    }
    // The bounds and their enable have separate dirty bits but share one state id, so a change of
    // either marks the same hardware state.
    if (dirty & kGlHwRasterDepthBounds) {
        E(s).depth_bounds[0] = r.depth_bounds[0];
        E(s).depth_bounds[1] = r.depth_bounds[1];
        Mark(hw, kIdDepthBounds);
    }
    if (dirty & kGlHwRasterDepthBoundsTest) {
        E(s).depth_bounds_test = ctx->state.enables.depth_bounds_test ? 1 : 0;
        Mark(hw, kIdDepthBounds);
    }
}

void __glHwEmitStencilState(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* s, uint32_t dirty) {
    const GlStencilFace& f = ctx->state.raster.stencil_effective.front;
    const GlStencilFace& b = ctx->state.raster.stencil_effective.back;
    ULONG* rs = hw->render_state;
    if (dirty & kGlHwRasterStencilFront) {
        rs[kRsStencilFunc] = __glHwCompareFunc(f.func);
        rs[kRsStencilRef] = static_cast<ULONG>(f.ref);
        rs[kRsStencilMask] = f.value_mask;
        rs[kRsStencilFail] = __glHwStencilOp(f.fail);
        rs[kRsStencilZFail] = __glHwStencilOp(f.zfail);
        rs[kRsStencilPass] = __glHwStencilOp(f.zpass);
        Mark(hw, HwStateStencilMisc);
    }
    if (dirty & kGlHwRasterStencilBack) {
        // Direct3D's counter-clockwise slots cover only the function and the three operations. The
        // back face's reference and value mask have no slot there and are kept in back_stencil,
        // which holds the full set in the order function, reference, mask, fail, depth fail, pass.
        uint32_t* back = E(s).back_stencil;
        back[0] = rs[kRsCcwStencilFunc] = __glHwCompareFunc(b.func);
        back[1] = static_cast<uint32_t>(b.ref);
        back[2] = b.value_mask;
        back[3] = rs[kRsCcwStencilFail] = __glHwStencilOp(b.fail);
        back[4] = rs[kRsCcwStencilZFail] = __glHwStencilOp(b.zfail);
        back[5] = rs[kRsCcwStencilPass] = __glHwStencilOp(b.zpass);
        Mark(hw, HwStateStencilMisc);
    }
    if (dirty & kGlHwRasterStencilTest) {
        rs[kRsStencilEnable] = ctx->state.enables.stencil_test ? 1 : 0;
        Mark(hw, HwStateStencilEnable);
    }
    if (dirty & kGlHwRasterStencilFrontMask) {
        rs[kRsStencilWriteMask] = f.write_mask;
        Mark(hw, HwStateStencilWriteMask);
    }
    if (dirty & kGlHwRasterStencilBackMask) {
        E(s).back_write_mask = b.write_mask;
        Mark(hw, HwStateStencilWriteMask);
    }
    // Two-sided when the faces test or update differently; the write masks
    // take no part.
    const bool same = f.func == b.func && f.ref == b.ref && f.value_mask == b.value_mask && f.fail == b.fail &&
                      f.zfail == b.zfail && f.zpass == b.zpass;
    // Worked out on every call, whatever the dirty bits say, because a change to either face can
    // alter it. References 1 and 2 with all else equal give 1; faces that differ only in the write
    // mask give 0. The state is marked only when the value changes.
    const ULONG two = same ? 0 : 1;
    E(s).two_sided_stencil = two;
    if (rs[kRsTwoSidedStencil] != two) {
        rs[kRsTwoSidedStencil] = two;
        Mark(hw, HwStateTwoSidedStencil);
    }
}

// Takes no notice of the dirty bits: enable, function and reference are written and marked
// together on each call. The reference becomes a byte, so 0.5 is stored as 128.
void __glHwEmitAlphaTest(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState*, uint32_t) {
    const GlRasterState& r = ctx->state.raster;
    hw->render_state[kRsAlphaTestEnable] = ctx->state.enables.alpha_test ? 1 : 0;
    hw->render_state[kRsAlphaFunc] = __glHwCompareFunc(r.alpha_func);
    hw->render_state[kRsAlphaRef] = Byte(r.alpha_ref);
    Mark(hw, HwStateAlphaFunc);
    Mark(hw, HwStateAlphaRef);
    Mark(hw, HwStateAlphaTestEnable);
}

void __glHwEmitBlendState(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* s, uint32_t dirty) {
    const GlRasterState& r = ctx->state.raster;
    ULONG* rs = hw->render_state;
    // A new blend colour also runs the factor mapping, because the factors decide how the constant
    // is packed.
    if (dirty & (kGlHwRasterBlendFunc | kGlHwRasterBlendColor)) {
        bool color = false, alpha = false;
        rs[kRsSrcBlend] = LayerFactor(r.blend_src_rgb, &color, &alpha);
        rs[kRsDestBlend] = LayerFactor(r.blend_dst_rgb, &color, &alpha);
        rs[kRsSrcBlendAlpha] = LayerFactor(r.blend_src_alpha, &color, &alpha);
        rs[kRsDestBlendAlpha] = LayerFactor(r.blend_dst_alpha, &color, &alpha);
        // Packed as alpha, red, green, blue from the top byte down: (1, 0.5, 0, 1) gives
        // 0xFFFF8000. If only constant-alpha factors are in use, the alpha byte fills all four
        // channels, so alpha 0.5 gives 0x80808080.
        const float* c = r.blend_color;
        // One constant for both kinds: the colour wins when both are used.
        rs[kRsBlendFactor] = color || !alpha
                                 ? (Byte(c[3]) << 24) | (Byte(c[0]) << 16) | (Byte(c[1]) << 8) | Byte(c[2])
                                 : Byte(c[3]) * 0x01010101u;
        // Separate alpha blending depends on the factors and on the equations, so this branch and
        // the equation branch below both compute it in full; otherwise a change of one could leave
        // the flag stale.
        rs[kRsSeparateAlphaBlend] =
            r.blend_src_alpha != r.blend_src_rgb || r.blend_dst_alpha != r.blend_dst_rgb ||
                    r.blend_eq_alpha != r.blend_eq_rgb
                ? 1
                : 0;
        Mark(hw, HwStateDestBlend);
        Mark(hw, HwStateDestBlendAlpha);
        Mark(hw, HwStateSrcBlend);
        Mark(hw, HwStateSrcBlendAlpha);
        Mark(hw, HwStateBlendFactor);
    }
    if (dirty & kGlHwRasterBlendEquation) {
        E(s).blend_equation[0] = rs[kRsBlendOp] = __glHwBlendEquation(r.blend_eq_rgb);
        E(s).blend_equation[1] = rs[kRsBlendOpAlpha] = __glHwBlendEquation(r.blend_eq_alpha);
        rs[kRsSeparateAlphaBlend] = r.blend_src_alpha != r.blend_src_rgb || r.blend_dst_alpha != r.blend_dst_rgb ||
                                            r.blend_eq_alpha != r.blend_eq_rgb
                                        ? 1
                                        : 0;
        Mark(hw, HwStateBlend181);
    }
    if (dirty & kGlHwRasterBlendEnable) {
        rs[kRsAlphaBlendEnable] = ctx->state.enables.blend ? 1 : 0;
        Mark(hw, HwStateAlphaBlendEnable);
    }
}

void __glHwEmitColorMask(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState*, uint32_t) {
    const uint8_t* w = ctx->state.raster.color_write;
    // One bit per channel, red 1, green 2, blue 4, alpha 8, as in Direct3D's colour write mask:
    // all channels but alpha give 7.
    hw->render_state[kRsColorWriteEnable] = (w[0] ? 1u : 0u) | (w[1] ? 2u : 0u) | (w[2] ? 4u : 0u) | (w[3] ? 8u : 0u);
    Mark(hw, HwStateColorWrite);
}

void __glHwEmitViewport(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* s, uint32_t dirty) {
    GlHwEmitState& e = E(s);
    if (dirty & kGlHwRasterViewport) {
        const int32_t* v = ctx->state.viewport;
        const uint32_t flip = Flipped(ctx, s) ? 1 : 0;
        // Mirrors the box, not just its origin: in a drawable 600 rows high, a viewport at y 100
        // with height 200 starts at row 300 from the top. The unmirrored origin is kept in
        // viewport_gl.
        const int32_t y = flip ? DrawableHeight(ctx) - v[1] - v[3] : v[1];
        e.viewport[0] = v[0];
        e.viewport[1] = y;
        e.viewport[2] = v[2];
        e.viewport[3] = v[3];
        e.viewport_gl[0] = v[0];
        e.viewport_gl[1] = v[1];
        e.flipped = flip;
        hw->viewport.x = static_cast<ULONG>(v[0]);
        hw->viewport.y = static_cast<ULONG>(y);
        hw->viewport.width = static_cast<ULONG>(v[2]);
        hw->viewport.height = static_cast<ULONG>(v[3]);
        hw->change_word |= 0x300;
        // The mirror decides the winding the chip culls (once the cull
        // state was emitted: its face code is never 0 then).
        if (e.cull_face && hw->render_state[kRsCullMode] != CullCode(ctx, s)) PutCull(ctx, hw, s);
    }
    if (dirty & kGlHwRasterDepthRange) {
        // Kept in the emitter state as well as in the layer's viewport. Near and far are passed on
        // in the order given, with no sorting.
        e.depth_range[0] = ctx->state.raster.depth_near;
        e.depth_range[1] = ctx->state.raster.depth_far;
        hw->viewport.min_z = e.depth_range[0];
        hw->viewport.max_z = e.depth_range[1];
        hw->change_word |= 0x300;
    }
    Mark(hw, HwStateViewport);
}

void __glHwEmitScissor(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* s, uint32_t dirty) {
    // The rectangle is the scissor box cut by the viewport, so a viewport change has to rebuild it
    // too. It is computed even while the scissor test is off; the enable below is a separate
    // state.
    if (dirty & (kGlHwRasterScissorBox | kGlHwRasterViewport)) {
        const int32_t* sc = ctx->state.scissor;
        const int32_t* v = ctx->state.viewport;
        // All edges are held in 64 bits, so a large origin plus a large size does not overflow
        // before the cut.
        const int64_t H = DrawableHeight(ctx), W = ctx->config.width;
        int64_t left = std::max<int64_t>(sc[0], v[0]);
        int64_t right = std::min<int64_t>(int64_t{sc[0]} + sc[2], int64_t{v[0]} + v[2]);
        int64_t top, bottom;
        if (Flipped(ctx, s)) {
            // In a mirrored drawable 600 rows high with a full viewport, a scissor box at y 20
            // with height 50 gives top 600 - 20 - 50 = 530 and bottom 600 - 20 = 580.
            top = std::max<int64_t>(H - v[1] - v[3], H - sc[1] - sc[3]);
            bottom = H - std::max<int64_t>(sc[1], v[1]);
        } else {
            top = std::max<int64_t>(sc[1], v[1]);
            bottom = std::min<int64_t>(int64_t{sc[1]} + sc[3], int64_t{v[1]} + v[3]);
        }
        // Only a window drawable of known size limits the rectangle. With a framebuffer object
        // bound, the drawable's size says nothing about the target, so the clamp is left out.
        if (!E(s).fbo_bound && W > 0 && H > 0) {
            left = std::clamp<int64_t>(left, 0, W);
            right = std::clamp<int64_t>(right, 0, W);
            top = std::clamp<int64_t>(top, 0, H);
            bottom = std::clamp<int64_t>(bottom, 0, H);
        }
        // An empty intersection stays empty (never a rectangle turned inside out).
        right = std::max(right, left);
        bottom = std::max(bottom, top);
        hw->scissor[0] = static_cast<ULONG>(left);
        hw->scissor[1] = static_cast<ULONG>(top);
        hw->scissor[2] = static_cast<ULONG>(right);
        hw->scissor[3] = static_cast<ULONG>(bottom);
        Mark(hw, HwStateScissorRect);
    }
    if (dirty & kGlHwRasterScissorTest) {
        hw->render_state[kRsScissorTestEnable] = ctx->state.enables.scissor_test ? 1 : 0;
        Mark(hw, HwStateScissorEnable);
    }
}

void __glHwEmitFogState(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* s, uint32_t dirty) {
    const GlFogState& f = ctx->state.fog;
    ULONG* rs = hw->render_state;
    const GlHwFfKeyHooks& keys = __glHwFfKeyHooks();
    if (dirty & kGlHwPrimFogColor) {
        rs[kRsFogColor] = (Byte(f.color[3]) << 24) | (Byte(f.color[0]) << 16) | (Byte(f.color[1]) << 8) | Byte(f.color[2]);
        Mark(hw, HwStateFogColor);
    }
    if (dirty & kGlHwPrimFogParams) {
        rs[kRsFogStart] = Bits(f.start);
        rs[kRsFogEnd] = Bits(f.end);
        rs[kRsFogDensity] = Bits(f.density);
        Mark(hw, HwStateFogStart);
        Mark(hw, HwStateFogEnd);
        Mark(hw, HwStateFogDensity);
        // The hook runs after the new start, end and density are in their slots.
        keys.fog_constants(ctx, s);
    }
    if (dirty & kGlHwPrimFogModes) {
        GlHwEmitState& e = E(s);
        // Read before the slot is overwritten, so the vertex mode is marked below only if it
        // really changed.
        const ULONG old_vertex = rs[kRsFogVertexMode];
        // Fog goes to one of two places, and the other mode is set to 0. A fog coordinate or
        // linear fog uses the vertex mode; exponential fog from fragment depth uses the pixel
        // mode, so GL_EXP2 there gives vertex 0 and pixel 2. An override from the hooks clears
        // both.
        if (keys.fog_override(s)) {
            e.fog_vertex_mode = e.fog_pixel_mode = 0;
            Mark(hw, HwStateFogVertexMode);
        } else if (f.coord_source == GL_FOG_COORDINATE) {
            e.fog_vertex_mode = __glHwFogMode(f.mode);
            e.fog_pixel_mode = 0;
        } else if (f.mode == GL_LINEAR) {
            e.fog_vertex_mode = 3;
            e.fog_pixel_mode = 0;
        } else {
            e.fog_vertex_mode = 0;
            e.fog_pixel_mode = __glHwFogMode(f.mode);
        }
        rs[kRsFogVertexMode] = e.fog_vertex_mode;
        rs[kRsFogTableMode] = e.fog_pixel_mode;
        Mark(hw, HwStateFogTableMode);
        if (old_vertex != e.fog_vertex_mode) Mark(hw, HwStateFogVertexMode);
        // The hook is called once both modes are stored. The override is asked for again
        // afterwards, so the fog enable follows the answer that holds after the key was updated.
        keys.fog_key(ctx, s);
        rs[kRsFogEnable] = ctx->state.enables.fog && !keys.fog_override(s) ? 1 : 0;
        Mark(hw, HwStateFogEnable);
    }
}

void __glHwEmitDitherEnable(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState*, uint32_t) {
    hw->render_state[kRsDitherEnable] = ctx->state.enables.dither ? 1 : 0;
    Mark(hw, HwStateDither);
}

// The eye distances at depth 1 (A) and depth 0 (B) of the projection: the
// w range of a perspective projection, which table fog reads as such; an
// orthographic projection gives the unit range, fog of z.
void __glHwEmitDepthRangeFromProjection(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* s, uint32_t) {
    // Without a projection matrix the earlier range stays in place and nothing is marked.
    if (!ctx->xform.projection_top) return;
    const float* P = ctx->xform.projection_top->matrix.m;
    const float g = P[10];
    float a, b;
    uint32_t ortho;
    // Element 11 is the factor of eye z in clip w. It is 0 for an orthographic matrix, where w
    // does not depend on depth, and -1 for a glFrustum matrix.
    if (P[11] == 0.0f) {
        if (g == 0.0f) return;  // no depth in the projection: the values stay
        ortho = 1;
        // With glOrtho depths 1 and 3, g is -1 and h is -2, so l is 1, a is 3 and b is 1. These go
        // to projection_depth, while the layer's w range gets 1 and 1.
        const float h = P[14];
        const float l = (h + 1.0f) / g;
        a = (2.0f * h / g - l) * P[15];
        b = l * P[15];
    } else {
        // With glFrustum depths 1 and 3, g is -2 and P[14] is -3, so h is -1 and l is 3; b becomes
        // 1.5 * 2/3 = 1, the near distance, and a becomes 3, the far one. An infinite far plane
        // has g = -1, which makes h 0 and keeps the old range.
        const float h = g + 1.0f, l = 1.0f - g;
        if (h == 0.0f || l == 0.0f) return;
        ortho = 0;
        b = P[14] * -0.5f * (h / l + 1.0f);
        a = -l * b / h;
    }
    if (!std::isfinite(a) || !std::isfinite(b)) return;
    GlHwEmitState& e = E(s);
    e.ortho = ortho;
    e.projection_depth[0] = a;
    e.projection_depth[1] = b;
    hw->w_info[0] = ortho ? 1.0f : b;
    hw->w_info[1] = ortho ? 1.0f : a;
    Mark(hw, HwStateFogRange);
}

// Returns false for a singular or non-finite matrix and then leaves out untouched, since the
// result is copied only after the last check. The input has been read in full by that point, so in
// and out may be the same array.
bool __glHwInvertMatrix(const double in[16], double out[16]) {
    // Gauss-Jordan with partial pivoting on [A | I], rows r, columns c of
    // the column-major matrix (element m[4c + r]).
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            if (!std::isfinite(in[4 * c + r])) return false;
            a[r][c] = in[4 * c + r];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    double scale = 0.0;
    // The largest element sets the measure for a pivot that is too small, so scaling the whole
    // matrix does not change whether it counts as singular.
    for (int i = 0; i < 16; ++i) scale = std::max(scale, std::fabs(in[i]));
    if (scale == 0.0) return false;
    for (int c = 0; c < 4; ++c) {
        int p = c;
        // Taking the largest remaining entry of the column as pivot avoids dividing by a small or
        // zero value and limits rounding error.
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        if (std::fabs(a[p][c]) <= scale * 1e-12) return false;
        if (p != c)
            for (int k = 0; k < 8; ++k) std::swap(a[p][k], a[c][k]);
        // Copied first, because the loop overwrites a[c][c] with 1 partway through; f below is
        // copied for the same reason.
        const double d = a[c][c];
        for (int k = 0; k < 8; ++k) a[c][k] /= d;
        // Rows above the pivot are cleared as well as those below, so the left half ends as the
        // identity and the right half as the inverse, with no back substitution.
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double f = a[r][c];
            for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            if (!std::isfinite(a[r][c + 4])) return false;
        }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[4 * c + r] = a[r][c + 4];
    return true;
}

void __glHwEmitClipPlaneTransform(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* s, uint32_t) {
    if (!ctx->xform.projection_top || !ctx->xform.modelview_top) return;
    const float* P = ctx->xform.projection_top->matrix.m;
    const float* M = ctx->xform.modelview_top->matrix.m;
    double pm[16], inv[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            // Element (r, c) of projection times modelview. Both matrices are column-major, so
            // P[4k + r] walks along row r and M[4c + k] down column c.
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += double{P[4 * k + r]} * double{M[4 * c + k]};
            pm[4 * c + r] = sum;
        }
    // A singular product keeps the last transform (and says so).
    GlHwEmitState& e = E(s);
    if (!__glHwInvertMatrix(pm, inv)) {
        e.clip_transform_valid = 0;
        return;
    }
    // Stores the inverse row by row, the transpose of the column-major order of inv.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) e.clip_transform[4 * r + c] = inv[4 * c + r];
    e.clip_transform_valid = 1;
    Mark(hw, HwStateClipPlanes);
}

void __glHwEmitUserClipPlanes(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* s, uint32_t dirty) {
    // A limit of 0 in the context means it was not set, and kGlClipPlanes is used; a larger limit
    // is cut to the same number.
    const uint32_t count = std::min<uint32_t>(ctx->impl.max_clip_planes ? ctx->impl.max_clip_planes : kGlClipPlanes,
                                              kGlClipPlanes);
    const uint32_t planes = (1u << count) - 1;
    if (dirty & kGlHwClipEnableBits) {
        // Enable bits above the supported count are dropped; a count of 6 gives the mask 0x3F. The
        // transform is refreshed only if at least one plane remains enabled.
        const uint32_t mask = ctx->state.enables.clip_plane_mask & planes;
        hw->render_state[kRsClipPlaneEnable] = mask;
        Mark(hw, HwStateClipPlaneEnable);
        if (mask) __glHwEmitClipPlaneTransform(ctx, hw, s, dirty);
    }
    // Bit i of the dirty word stands for plane i. A changed plane is copied even while it is
    // disabled, so it is already in place when it gets enabled.
    if (dirty & kGlHwClipPlaneBits & planes) {
        for (uint32_t i = 0; i < count; ++i) {
            if (!(dirty & (1u << i))) continue;
            std::memcpy(hw->clip_plane[i], ctx->state.raster.clip_planes[i], sizeof hw->clip_plane[i]);
            hw->plane_mask[0] |= 1u << i;
            hw->plane_mask[kHw3DClipPlaneDirty] |= 1u << i;
        }
        Mark(hw, HwStateClipPlanes);
    }
}

// The emitter state is filled first, because the cull hook receives it and PutCull computes the
// Direct3D mode from it. An unknown winding leaves the earlier front_face.
void __glHwEmitCullState(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* s, uint32_t) {
    const GlRasterState& r = ctx->state.raster;
    GlHwEmitState& e = E(s);
    e.cull_enable = ctx->state.enables.cull_face ? 1 : 0;
    if (const uint32_t front = __glHwFrontFace(r.front_face)) e.front_face = front;
    e.cull_face = __glHwCullFace(r.cull_face);
    __glHwFfKeyHooks().cull_key(ctx, s);
    PutCull(ctx, hw, s);
}

void __glHwEmitPolygonMode(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* s, uint32_t dirty) {
    const GlRasterState& r = ctx->state.raster;
    if (dirty & kGlHwPrimPolygonMode) {
        E(s).polygon_mode[0] = __glHwPolygonMode(r.polygon_front);
        E(s).polygon_mode[1] = __glHwPolygonMode(r.polygon_back);
        // The fill-mode slot holds a single mode and takes the front face's; the back face's mode
        // is kept only in the emitter state.
        hw->render_state[kRsFillMode] = E(s).polygon_mode[0];
        Mark(hw, HwStateFillMode);
    }
    if (dirty & kGlHwPrimPolygonSmooth) {
        E(s).smooth[2] = ctx->state.enables.polygon_smooth ? 1 : 0;
        Mark(hw, kIdPolygonSmooth);
    }
}

void __glHwEmitPolygonOffset(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* s, uint32_t dirty) {
    const GlRasterState& r = ctx->state.raster;
    const GlEnableState& en = ctx->state.enables;
    if (dirty & kGlHwPrimOffset) {
        hw->render_state[kRsSlopeScaleDepthBias] = Bits(r.offset_factor);
        hw->render_state[kRsDepthBias] = Bits(r.offset_units);
    }
    if (dirty & kGlHwPrimOffsetEnables) {
        const uint32_t on[3] = {en.offset_point ? 1u : 0u, en.offset_line ? 1u : 0u, en.offset_fill ? 1u : 0u};
        G4State* g = G4Of(hw);
        for (int i = 0; i < 3; ++i) {
            E(s).offset_enable[i] = on[i];
            if (g) g->fill_enable[i + 1] = on[i];  // by Direct3D fill mode: 1 point, 2 line, 3 fill
        }
    }
    // The bias in force depends on the fill mode, since each mode has its own enable, so the fill
    // mode is marked along with the bias even when only the values changed.
    if (dirty & (kGlHwPrimOffset | kGlHwPrimOffsetEnables)) {
        Mark(hw, HwStateFillMode);
        Mark(hw, HwStateDepthBias);
    }
}

void __glHwEmitPolygonStipple(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState*, uint32_t dirty) {
    G4State* g = G4Of(hw);
    if (!g) return;
    const bool on = ctx->state.enables.polygon_stipple != 0;
    if (dirty & kGlHwPrimPolygonStippleEnable) {
        g->host_flag[1] = on ? 1 : 0;
        Mark(hw, HwStateStateFlag1);
    }
    // The pattern is copied only while stippling is on. Switching it on therefore copies it too,
    // which picks up a pattern set while it was off.
    if (on && (dirty & (kGlHwPrimPolygonStipple | kGlHwPrimPolygonStippleEnable))) {
        std::memcpy(g->stipple, ctx->state.raster.stipple, sizeof g->stipple);
        Mark(hw, HwStateStipplePattern);
    }
}

void __glHwEmitPointLineState(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* s, uint32_t dirty) {
    const GlRasterState& r = ctx->state.raster;
    const GlEnableState& en = ctx->state.enables;
    ULONG* rs = hw->render_state;
    if (dirty & (kGlHwPrimPointSize | kGlHwPrimPointRange)) {
        rs[kRsPointSize] = Bits(r.point_size);
        rs[kRsPointSizeMin] = Bits(r.point_min);
        rs[kRsPointSizeMax] = Bits(r.point_max);
        Mark(hw, HwStatePointSize);
        // Points above one pixel are drawn as sprites; smoothed points of
        // one pixel keep what they had.
        if (r.point_size > 1.0f)
            E(s).point_sprite = 1;
        else if (!en.point_smooth)
            E(s).point_sprite = 0;
        // Going from size 5 to size 1 keeps sprites on while point smoothing is enabled and turns
        // them off otherwise.
        rs[kRsPointSpriteEnable] = E(s).point_sprite;
        Mark(hw, HwStatePointSprite);
    }
    // The generated vertex program writes the point size when it is not one
    // pixel or is attenuated by distance; else the render state's size holds.
    if (dirty & (kGlHwPrimPointSize | kGlHwPrimPointRange | kGlHwPrimPointAttenuation)) {
        const float* att = r.point_attenuation;
        // The coefficients (1, 0, 0) are GL's default and mean no attenuation. With them a point
        // size of 1 gives key 0, and a size of 4 gives key 1.
        const bool attenuated = !(att[0] == 1.0f && att[1] == 0.0f && att[2] == 0.0f);
        E(s).point_size_key = r.point_size != 1.0f || attenuated ? 1 : 0;
    }
    if (dirty & kGlHwPrimPointSmooth) {
        E(s).smooth[0] = en.point_smooth ? 1 : 0;
        Mark(hw, kIdPointSmooth);
    }
    if (dirty & kGlHwPrimLineStipple) {
        G4State* g = G4Of(hw);
        const bool on = en.line_stipple_active != 0;
        if (g) g->host_flag[0] = on ? 1 : 0;
        Mark(hw, HwStateStateFlag0);
        // Factor and pattern are passed on only while stippling is active and the generation-4
        // block exists; the flag itself is marked in either case.
        if (on && g) {
            g->line_pattern[0] = r.stipple_factor;
            g->line_pattern[1] = r.stipple_pattern;
            Mark(hw, HwStateLinePattern);
        }
    }
}

void __glHwEmitLineSmooth(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* s, uint32_t dirty) {
    if (dirty & kGlHwPrimLineSmooth) {
        E(s).smooth[1] = ctx->state.enables.line_smooth ? 1 : 0;
        Mark(hw, kIdLineSmooth);
    }
    // Called even when the smooth bit is clear; the hook gets the dirty word and can decide for
    // itself.
    __glHwFfKeyHooks().line_key(ctx, s, dirty);
}

void __glHwEmitShadeModel(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState*, uint32_t) {
    // An unknown shade model keeps the previous code, but the state is still marked.
    if (const uint32_t code = __glHwShadeMode(ctx->state.lighting.shade_model)) hw->render_state[kRsShadeMode] = code;
    Mark(hw, HwStateShadeMode);
}

// Clipping on (group 43), the blend factor all ones (group 81), the dither
// enable; the two further words are the back end's.
void __glHwEmitInitialState(GlContext* ctx, Hw3DContext* hw, GlHwBackEndState* s, uint32_t) {
    if (!ctx || !hw || !s) return;
    GlHwEmitState& e = E(s);
    e.initial[0] = hw->render_state[kRsClipping] = 1;
    Mark(hw, HwStateClipping);
    // A starting value only: __glHwEmitBlendState replaces it with the GL blend colour when the
    // blend functions or the colour are dirty.
    e.initial[1] = hw->render_state[kRsBlendFactor] = 0xFFFFFFFFu;
    Mark(hw, HwStateBlendFactor);
    e.initial[2] = 1;
    // Writes the same slot as __glHwEmitDitherEnable, so dithering has a defined value before its
    // dirty bit is first handled.
    hw->render_state[kRsDitherEnable] = ctx->state.enables.dither ? 1 : 0;
    Mark(hw, HwStateDither);
    e.initial[3] = 1;
}
