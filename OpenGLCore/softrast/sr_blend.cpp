/*
 * Turns the GL blend state into function pointers on the SoftRasterState and supplies the
 * functions they point to. __glSoftPickBlend reads the factors and equation and fills the slots;
 * afterwards a fragment enters through blendFragmentFn, which fetches the destination pixel if
 * needed and hands both colours to blendCombineFn. Common alpha pairs have closed forms, while the
 * general form runs the source factor, destination factor and equation slots in that order.
 * Colours stay in buffer units (0 to 31 for a five-bit channel) and are normalised for factors.
 * The slots must be picked again after a blend state change, since the factor operations also read
 * the live state.
 */
#include "OpenGLCore/softrast/sr_blend.h"

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_raster.h"
#include "OpenGLCore/softrast/sr_validate.h"

namespace {

// Treats redMax, greenMax, blueMax and alphaMax as one float[4], so these four fields must stay
// adjacent and in this order in SoftColorBuffer.
inline const float* Maxima(const SoftColorBuffer* c) { return &c->redMax; }
// Brings channel i into 0..1 by its reciprocal maximum: 31 in a five-bit channel gives 1. A
// channel without bits has the reciprocal 0 and so yields 0 instead of a division by zero.
inline float Norm(const SoftColorBuffer* c, const float* v, int i) { return v[i] * c->recipMax[i]; }
inline const float* BlendColor(GlContext* ctx) { return ctx->state.raster.blend_color; }

// The factor of channel i (0-2 colour, 3 alpha) for a factor token; the
// tokens without a meaning on their side give 0.
float Factor(GlContext* ctx, const SoftColorBuffer* c, GLenum f, const float* s, const float* d, int i) {
    const float* k = BlendColor(ctx);
    const bool alpha = i == 3;
    switch (f) {
    case GL_ZERO: return 0.0f;
    case GL_ONE: return 1.0f;
    case GL_SRC_COLOR: return Norm(c, s, i);
    case GL_ONE_MINUS_SRC_COLOR: return 1.0f - Norm(c, s, i);
    case GL_SRC_ALPHA: return Norm(c, s, 3);
    case GL_ONE_MINUS_SRC_ALPHA: return 1.0f - Norm(c, s, 3);
    case GL_DST_ALPHA: return Norm(c, d, 3);
    case GL_ONE_MINUS_DST_ALPHA: return 1.0f - Norm(c, d, 3);
    case GL_DST_COLOR: return Norm(c, d, i);
    case GL_ONE_MINUS_DST_COLOR: return 1.0f - Norm(c, d, i);
    // Colour channels take min(As, 1 - Ad): As = 0.75 over Ad = 0.5 gives 0.5. The alpha channel
    // is left unscaled.
    case GL_SRC_ALPHA_SATURATE: {
        if (alpha) return 1.0f;
        const float as = Norm(c, s, 3), ad = 1.0f - Norm(c, d, 3);
        return as < ad ? as : ad;
    }
    case GL_CONSTANT_COLOR: return k[i];
    case GL_ONE_MINUS_CONSTANT_COLOR: return 1.0f - k[i];
    case GL_CONSTANT_ALPHA: return k[3];
    case GL_ONE_MINUS_CONSTANT_ALPHA: return 1.0f - k[3];
    default: return 0.0f;
    }
}

// The alpha channel's factor in the separate combination: the colour
// tokens stand for their alpha counterparts.
GLenum AlphaToken(GLenum f) {
    // Tokens that already mean the same for both kinds of channel, such as GL_ONE or GL_SRC_ALPHA,
    // pass through unchanged.
    switch (f) {
    case GL_SRC_COLOR: return GL_SRC_ALPHA;
    case GL_ONE_MINUS_SRC_COLOR: return GL_ONE_MINUS_SRC_ALPHA;
    case GL_DST_COLOR: return GL_DST_ALPHA;
    case GL_ONE_MINUS_DST_COLOR: return GL_ONE_MINUS_DST_ALPHA;
    case GL_CONSTANT_COLOR: return GL_CONSTANT_ALPHA;
    case GL_ONE_MINUS_CONSTANT_COLOR: return GL_ONE_MINUS_CONSTANT_ALPHA;
    case GL_SRC_ALPHA_SATURATE: return GL_ONE;
    default: return f;
    }
}

// The factor operations (general combination): each weights its colour by
// the factor its slot was chosen for, as the state's factors name it.
template <bool Source>
void Weigh(GlContext* ctx, const SoftColorBuffer* c, const float* s, const float* d, float* out) {
    const GlRasterState& r = ctx->state.raster;
    // GL_MIN and GL_MAX compare the unweighted colours, so the state's factors are replaced by
    // GL_ONE.
    const bool minmax = r.blend_eq_rgb == GL_MIN || r.blend_eq_rgb == GL_MAX;
    const GLenum f = minmax ? GL_ONE : Source ? r.blend_src_rgb : r.blend_dst_rgb;
    const float* v = Source ? s : d;
    // Returning before v is read matters for the destination side: d is null when the fragment
    // form did not fetch the pixel, and this exit is what makes GL_ZERO work there.
    if (f == GL_ZERO) {
        for (int i = 0; i < 4; ++i) out[i] = 0.0f;
        return;
    }
    for (int i = 0; i < 4; ++i) out[i] = f == GL_ONE ? v[i] : v[i] * Factor(ctx, c, f, s, d, i);
}

// Leaves the weighted source in out, where the destination operation and the equation expect to
// find it.
void SourceFactor(GlContext* ctx, const SoftColorBuffer* c, const float* s, const float* d, float* out) {
    Weigh<true>(ctx, c, s, d, out);
}

// Weighs the destination into a temporary, because out still holds the weighted source, then lets
// the equation merge the two into out.
void DestFactor(GlContext* ctx, const SoftColorBuffer* c, const float* s, const float* d, float* out) {
    float t[4];
    Weigh<false>(ctx, c, s, d, t);
    SoftState(ctx)->blendEquationFn(ctx, c, s, t, out);
}

// On entry out is the weighted source and t the weighted destination; the result replaces out. Eq
// 0 adds, 1 subtracts t from out, 2 subtracts out from t, 3 takes the minimum and 4 the maximum.
template <int Eq>
void Equation(GlContext*, const SoftColorBuffer*, const float*, const float* t, float* out) {
    for (int i = 0; i < 4; ++i) {
        if constexpr (Eq == 0) out[i] = out[i] + t[i];
        else if constexpr (Eq == 1) out[i] = out[i] - t[i];
        else if constexpr (Eq == 2) out[i] = t[i] - out[i];
        else if constexpr (Eq == 3) out[i] = out[i] < t[i] ? out[i] : t[i];
        else out[i] = out[i] > t[i] ? out[i] : t[i];
    }
}

// Tokens not listed, GL_FUNC_ADD among them, fall to addition, so the slot is valid for whatever
// the state holds.
SoftBlendFn EquationFn(GLenum eq) {
    switch (eq) {
    case GL_FUNC_SUBTRACT: return &Equation<1>;
    case GL_FUNC_REVERSE_SUBTRACT: return &Equation<2>;
    case GL_MIN: return &Equation<3>;
    case GL_MAX: return &Equation<4>;
    default: return &Equation<0>;
    }
}

// The two range tests rely on GL numbering the factor tokens consecutively from GL_SRC_COLOR to
// GL_SRC_ALPHA_SATURATE, and likewise the four constant-colour tokens.
bool IsFactor(GLenum f) {
    return f == GL_ZERO || f == GL_ONE || (f >= GL_SRC_COLOR && f <= GL_SRC_ALPHA_SATURATE) ||
           (f >= GL_CONSTANT_COLOR && f <= GL_ONE_MINUS_CONSTANT_ALPHA);
}

// Decides whether the pixel must be fetched. A factor or equation added to this code that looks at
// the destination has to be listed here too, or its combination will be handed a null d.
bool ReadsDestination(GLenum src, GLenum dst, GLenum eq) {
    return dst != GL_ZERO || src == GL_DST_ALPHA || src == GL_ONE_MINUS_DST_ALPHA || src == GL_DST_COLOR ||
           src == GL_ONE_MINUS_DST_COLOR || src == GL_SRC_ALPHA_SATURATE || eq == GL_MIN || eq == GL_MAX;
}

// The pairs whose general result is not limited to the channel maxima.
bool Unlimited(GLenum src, GLenum dst) {
    // With addition the first two pairs have weights that sum to 1, so the result cannot pass the
    // maximum: at Ad = 0.25, two full 255 channels give 63.75 + 191.25 = 255.
    return (src == GL_DST_ALPHA && dst == GL_ONE_MINUS_DST_ALPHA) ||
           (src == GL_ONE_MINUS_DST_ALPHA && dst == GL_DST_ALPHA) || dst == GL_ONE_MINUS_SRC_COLOR ||
           src == GL_ONE_MINUS_DST_ALPHA || src == GL_ZERO || dst == GL_ZERO;
}

}  // namespace

void __glSoftBlendFragmentRead(GlContext* ctx, SoftColorBuffer* c, const SoftFragment* f, float* out) {
    float d[4];
    c->fetch(ctx, c, f->x, f->y, d);
    SoftState(ctx)->blendCombineFn(ctx, c, f->color, d, out);
}

// Passes null for the destination, so it may be paired only with a combination that does not read
// d; __glSoftPickBlend ensures this through ReadsDestination.
void __glSoftBlendFragment(GlContext* ctx, SoftColorBuffer* c, const SoftFragment* f, float* out) {
    SoftState(ctx)->blendCombineFn(ctx, c, f->color, nullptr, out);
}

// Writes nothing: the caller's out keeps what it held before and must not be taken as a blended
// colour.
void __glSoftBlendNothing(GlContext*, const SoftColorBuffer*, const float*, const float*, float*) {}

void __glSoftBlendSource(GlContext*, const SoftColorBuffer*, const float* s, const float*, float* out) {
    for (int i = 0; i < 4; ++i) out[i] = s[i];
}

// Needs no limit, because a source within the channel maxima is scaled by at most 1.
void __glSoftBlendSrcAlphaZero(GlContext*, const SoftColorBuffer* c, const float* s, const float*, float* out) {
    const float as = Norm(c, s, 3);
    for (int i = 0; i < 4; ++i) out[i] = s[i] * as;
}

// The sum can pass the maximum and is cut there: with 255 as maximum, s = 200, As = 1 and d = 100
// give 300, stored as 255.
void __glSoftBlendSrcAlphaOne(GlContext*, const SoftColorBuffer* c, const float* s, const float* d, float* out) {
    const float as = Norm(c, s, 3);
    const float* m = Maxima(c);
    for (int i = 0; i < 4; ++i) {
        const float v = s[i] * as + d[i];
        out[i] = v < m[i] ? v : m[i];
    }
}

// An interpolation between d and s: s = 200, d = 100 and As = 0.25 give 50 + 75 = 125. It stays
// between the two inputs, so no limit is applied.
void __glSoftBlendSrcAlphaInvSrcAlpha(GlContext*, const SoftColorBuffer* c, const float* s, const float* d, float* out) {
    const float as = Norm(c, s, 3), inv = 1.0f - as;
    for (int i = 0; i < 4; ++i) out[i] = s[i] * as + d[i] * inv;
}

// The same interpolation with the weights exchanged: s = 200, d = 100 and As = 0.25 give 150 + 25
// = 175.
void __glSoftBlendInvSrcAlphaSrcAlpha(GlContext*, const SoftColorBuffer* c, const float* s, const float* d, float* out) {
    const float as = Norm(c, s, 3), inv = 1.0f - as;
    for (int i = 0; i < 4; ++i) out[i] = s[i] * inv + d[i] * as;
}

void __glSoftBlendGeneralUnlimited(GlContext* ctx, const SoftColorBuffer* c, const float* s, const float* d, float* out) {
    const SoftRasterState* st = SoftState(ctx);
    // The source operation must come first: it initialises out, which the destination operation
    // reads through the equation.
    st->blendSrcFactorFn(ctx, c, s, d, out);
    st->blendDstFactorFn(ctx, c, s, d, out);
}

// Limits from above only. A negative result of a subtracting equation stays negative here and
// becomes 0 when the colour store packs the channel.
void __glSoftBlendGeneral(GlContext* ctx, const SoftColorBuffer* c, const float* s, const float* d, float* out) {
    __glSoftBlendGeneralUnlimited(ctx, c, s, d, out);
    const float* m = Maxima(c);
    for (int i = 0; i < 4; ++i)
        if (out[i] > m[i]) out[i] = m[i];
}

// Works in 0..1 throughout and returns to buffer units at the end, which allows a different factor
// token for alpha than for colour. It reads d on every channel even when the destination factor is
// GL_ZERO, so it needs the fetching fragment form.
void __glSoftBlendSeparate(GlContext* ctx, const SoftColorBuffer* c, const float* s, const float* d, float* out) {
    const GlRasterState& r = ctx->state.raster;
    const bool minmax = r.blend_eq_rgb == GL_MIN || r.blend_eq_rgb == GL_MAX;
    const GLenum fs[4] = {r.blend_src_rgb, r.blend_src_rgb, r.blend_src_rgb, AlphaToken(r.blend_src_alpha)};
    const GLenum fd[4] = {r.blend_dst_rgb, r.blend_dst_rgb, r.blend_dst_rgb, AlphaToken(r.blend_dst_alpha)};
    float ws[4], wd[4];
    for (int i = 0; i < 4; ++i) {
        ws[i] = Norm(c, s, i) * (minmax ? 1.0f : Factor(ctx, c, fs[i], s, d, i));
        wd[i] = Norm(c, d, i) * (minmax ? 1.0f : Factor(ctx, c, fd[i], s, d, i));
        out[i] = ws[i];
    }
    // The equation slot is chosen from blend_eq_rgb and handles the four channels alike, so alpha
    // is combined by the colour equation.
    SoftState(ctx)->blendEquationFn(ctx, c, s, wd, out);
    const float* m = Maxima(c);
    for (int i = 0; i < 4; ++i) {
        // The comparisons are arranged so that a NaN ends as 0.
        const float v = out[i] > 0.0f ? (out[i] < 1.0f ? out[i] : 1.0f) : 0.0f;
        const float scaled = v * m[i];
        out[i] = scaled < m[i] ? scaled : m[i];
    }
}

// Leaves blendEquationFn alone although the separate combination calls it, so that slot must
// already be set, as __glSoftPickBlend does before coming here.
void __glSoftPickBlendSeparate(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    s->blendFragmentFn = &__glSoftBlendFragmentRead;
    s->blendCombineFn = &__glSoftBlendSeparate;
}

void __glSoftPickBlend(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    ++s->blendPicks;
    const GlRasterState& r = ctx->state.raster;
    const GLenum src = r.blend_src_rgb, dst = r.blend_dst_rgb;
    GLenum eq = r.blend_eq_rgb;
    // Cleared on each pick; otherwise a former GL_LOGIC_OP equation would keep the store applying
    // the logic operation.
    s->blendLogicOp = 0;
    s->blendEquationFn = EquationFn(eq);
    if (!ctx->state.enables.blend) {
        s->blendFragmentFn = &__glSoftBlendFragment;
        s->blendCombineFn = &__glSoftBlendNothing;
        return;
    }
    if (eq == GL_LOGIC_OP) {
        // The store combines the unblended colour by the logic operation.
        s->blendLogicOp = 1;
        s->blendFragmentFn = &__glSoftBlendFragment;
        s->blendCombineFn = &__glSoftBlendSource;
        return;
    }
    // Factors that differ between colour and alpha, and the factors without
    // an operation on their side of the general combination (colour of
    // their own side, or an unknown token), take the separate combination.
    const bool separate = src != r.blend_src_alpha || dst != r.blend_dst_alpha || src == GL_SRC_COLOR ||
                          src == GL_ONE_MINUS_SRC_COLOR || dst == GL_DST_COLOR || dst == GL_ONE_MINUS_DST_COLOR ||
                          dst == GL_SRC_ALPHA_SATURATE || !IsFactor(src) || !IsFactor(dst);
    if (separate) return __glSoftPickBlendSeparate(ctx);
    const bool minmax = eq == GL_MIN || eq == GL_MAX;
    s->blendFragmentFn = ReadsDestination(src, dst, eq) ? &__glSoftBlendFragmentRead : &__glSoftBlendFragment;
    s->blendSrcFactorFn = &SourceFactor;
    s->blendDstFactorFn = &DestFactor;
    // The closed forms have addition built in, so another equation with the same factors must go
    // through the general combination.
    if (eq == GL_FUNC_ADD) {
        if (src == GL_SRC_ALPHA && dst == GL_ZERO) return void(s->blendCombineFn = &__glSoftBlendSrcAlphaZero);
        if (src == GL_SRC_ALPHA && dst == GL_ONE) return void(s->blendCombineFn = &__glSoftBlendSrcAlphaOne);
        if (src == GL_SRC_ALPHA && dst == GL_ONE_MINUS_SRC_ALPHA)
            return void(s->blendCombineFn = &__glSoftBlendSrcAlphaInvSrcAlpha);
        if (src == GL_ONE_MINUS_SRC_ALPHA && dst == GL_SRC_ALPHA)
            return void(s->blendCombineFn = &__glSoftBlendInvSrcAlphaSrcAlpha);
    }
    // MIN and MAX weigh both colours by 1: the limit of the ONE, ONE pair.
    const bool unlimited = minmax ? false : Unlimited(src, dst);
    s->blendCombineFn = unlimited ? &__glSoftBlendGeneralUnlimited : &__glSoftBlendGeneral;
}
