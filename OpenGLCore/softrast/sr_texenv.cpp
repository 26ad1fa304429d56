// Texture environment functions by mode and base format, and GL_COMBINE.
// Results of GL_ADD and GL_COMBINE are limited to [0, the channel maximum]
// so that no later stage (the alpha table among them) sees a colour out of
// range.
#include "OpenGLCore/softrast/sr_texenv.h"

#include <algorithm>
#include <array>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/objects/gl_texture.h"
#include "OpenGLCore/softrast/sr_state.h"
#include "OpenGLCore/softrast/sr_texsample.h"

namespace {

// Being constexpr, the table is filled at compile time, and a texel channel becomes a factor in
// [0, 1] without a division per fragment: 51 becomes 0.2.
constexpr std::array<float, 256> MakeUByteToFloat() {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[size_t(i)] = float(i) / 255.0f;
    return t;
}
constexpr std::array<float, 256> kUByteToFloat = MakeUByteToFloat();

// The colour scale: the draw buffer's channel maxima and reciprocals, 255
// while no buffer is chosen.
struct Scale {
    float s[4];
    float recip[4];
};
Scale ScaleOf(GlContext* ctx) {
    const SoftRasterState* st = SoftState(ctx);
    const SoftColorBuffer* c = st ? st->drawColorBuffer : nullptr;
    // Both arrays are returned by value, so the scale does not depend on the record after this
    // call.
    if (!c) return {{255, 255, 255, 255}, {1 / 255.0f, 1 / 255.0f, 1 / 255.0f, 1 / 255.0f}};
    return {{c->redMax, c->greenMax, c->blueMax, c->alphaMax}, {c->recipMax[0], c->recipMax[1], c->recipMax[2], c->recipMax[3]}};
}
// The modulo keeps the index inside the unit array.
const GlTexEnvRecord& EnvOf(GlContext* ctx, uint32_t unit) { return ctx->tex->unit[unit % kGlTextureUnits].env; }

// The base format decides which channels a texture may touch: an alpha texture leaves the
// fragment's RGB alone, and luminance and RGB textures leave its alpha alone.
enum Base { kA, kL, kLA, kI, kRGB, kRGBA };
inline bool HasRgb(Base b) { return b != kA; }
inline bool HasAlpha(Base b) { return b == kA || b == kLA || b == kI || b == kRGBA; }

// Mode and base are template parameters, so each instance has constant conditions and the
// per-fragment choice is made once, when the function is picked. The fragment colour c is changed
// in place and is in buffer units, while the texel factors t lie in [0, 1].
template <GLenum Mode, Base B>
void Env(GlContext* ctx, float* c, const float*, const uint8_t* texel, uint32_t unit) {
    const float* T = kUByteToFloat.data();
    const bool lum = B == kL || B == kLA || B == kI;
    // Luminance and intensity texels carry their value in byte 0, which is spread over RGB;
    // intensity also uses it as alpha.
    const float t[4] = {T[texel[0]], lum ? T[texel[0]] : T[texel[1]], lum ? T[texel[0]] : T[texel[2]],
                        B == kI ? T[texel[0]] : T[texel[3]]};
    const Scale sc = ScaleOf(ctx);
    const float* S = sc.s;
    // No channel maximum is needed here, since c already carries it: 200 times a factor of 0.5 is
    // 100 in the same units. A replacing or added texel value does need the factor S.
    if (Mode == GL_MODULATE) {
        if (HasRgb(B))
            for (int i = 0; i < 3; ++i) c[i] *= t[i];
        if (HasAlpha(B)) c[3] *= t[3];
    } else if (Mode == GL_REPLACE) {
        if (HasRgb(B))
            for (int i = 0; i < 3; ++i) c[i] = t[i] * S[i];
        if (HasAlpha(B)) c[3] = t[3] * S[3];
    } else if (Mode == GL_DECAL) {
        // Decal acts on RGB and RGBA textures only and never changes the fragment's alpha; with
        // other bases the colour passes through unchanged.
        if (B == kRGB)
            for (int i = 0; i < 3; ++i) c[i] = t[i] * S[i];
        if (B == kRGBA)
            for (int i = 0; i < 3; ++i) c[i] = (1.0f - t[3]) * c[i] + t[3] * t[i] * S[i];
    } else if (Mode == GL_BLEND) {
        const float* cc = EnvOf(ctx, unit).color;
        // The texel is the blend weight here, not a colour: with c = 100, t = 0.2, an environment
        // value of 1 and S = 255, the result is 80 + 51 = 131.
        if (HasRgb(B))
            for (int i = 0; i < 3; ++i) c[i] = (1.0f - t[i]) * c[i] + t[i] * cc[i] * S[i];
        if (B == kI) c[3] = (1.0f - t[3]) * c[3] + t[3] * cc[3] * S[3];
        else if (HasAlpha(B)) c[3] *= t[3];
    } else {  // GL_ADD
        if (HasRgb(B))
            for (int i = 0; i < 3; ++i) c[i] = std::min(c[i] + t[i] * S[i], S[i]);
        if (B == kI) c[3] = std::min(c[3] + t[3] * S[3], S[3]);
        else if (HasAlpha(B)) c[3] *= t[3];
    }
}

// A base format outside these six gives null, so the result must be checked before it is called.
template <GLenum Mode>
SoftTexEnvFn ByBase(GLenum base) {
    switch (base) {
        case GL_ALPHA: return &Env<Mode, kA>;
        case GL_LUMINANCE: return &Env<Mode, kL>;
        case GL_LUMINANCE_ALPHA: return &Env<Mode, kLA>;
        case GL_INTENSITY: return &Env<Mode, kI>;
        case GL_RGB: return &Env<Mode, kRGB>;
        case GL_RGBA: return &Env<Mode, kRGBA>;
        default: return nullptr;
    }
}

// ---- GL_COMBINE ----

struct CombineInput {
    GlContext* ctx;
    SoftRasterState* st;
    uint32_t unit;
    const float* color;    // C before the function
    const float* primary;
    const float* cc;       // the environment colour
    // Points into the caller's Scale, as color points to the caller's copy, so this record must
    // not outlive the call that builds it.
    const float* S;
};

// The texel a texture source names: the named unit's (GL_TEXTURE0 + n) or
// the current unit's, sampled once per fragment with its magnification
// filter at the unit's stored coordinates; the unit's base format.
const uint8_t* SourceTexel(const CombineInput& in, GLenum source, GLenum* base) {
    // GL_TEXTURE0 + 2 selects unit 2; a source outside the unit range falls back to the current
    // unit.
    const uint32_t n = source >= GL_TEXTURE0 && source < GL_TEXTURE0 + kSoftTexUnits ? source - GL_TEXTURE0 : in.unit;
    SoftTexUnit* u = &in.st->texUnits[n];
    SoftTexFragment& f = u->texFragment;
    if (!u->tex) {  // a unit without a texture: the default texel
        static const uint8_t kDefault[4] = {0, 0, 0, 255};
        *base = GL_RGBA;
        return kDefault;
    }
    // The cached texel lets several arguments that name one unit share a single filter call. The
    // flag has to be cleared for the next fragment, or that one would reuse this texel.
    if (!f.texelCached) {
        float c[3] = {f.s, f.t, f.r};
        u->face = 0;
        // The three coordinates are replaced by a face number and a position in c[0] and c[1],
        // which must happen before the filter reads them.
        if (u->targetCode == 4) u->face = __glSoftCubeFace(c, &c[0], &c[1]);
        u->magFilter(u, 0.0f, c, f.cachedTexel);
        f.texelCached = 1;
    }
    *base = u->baseFormat;
    return f.cachedTexel;
}

// Unit 0 has no earlier unit, so its previous colour is the primary colour.
inline const float* PreviousOf(const CombineInput& in) { return in.unit ? in.color : in.primary; }

// RGB argument: three channels.
void RgbArgument(const CombineInput& in, GLenum source, GLenum operand, float* out) {
    const float* S = in.S;
    const bool alpha = operand == GL_SRC_ALPHA || operand == GL_ONE_MINUS_SRC_ALPHA;
    const float* T = kUByteToFloat.data();
    float v[3];
    if (source == GL_ZERO || source == GL_ONE) {
        for (int i = 0; i < 3; ++i) v[i] = source == GL_ONE ? S[i] : 0.0f;
    } else if (source == GL_CONSTANT) {
        for (int i = 0; i < 3; ++i) v[i] = (alpha ? in.cc[3] : in.cc[i]) * S[i];
    } else if (source == GL_PRIMARY_COLOR || source == GL_PREVIOUS) {
        // For example, an alpha of 51 with an alpha maximum of 255 becomes 6.2 in a channel whose
        // maximum is 31.
        const float* c = source == GL_PREVIOUS ? PreviousOf(in) : in.primary;
        // The colour's alpha is in the alpha scale: brought to each channel's.
        for (int i = 0; i < 3; ++i) v[i] = alpha ? c[3] * in.S[i] / S[3] : c[i];
    } else {
        GLenum base;
        const uint8_t* t = SourceTexel(in, source, &base);
        for (int i = 0; i < 3; ++i) {
            float x;
            // Channels the base format lacks take fixed values: alpha reads as 1 for RGB and
            // luminance, and colour reads as 0 for alpha textures.
            if (alpha) x = base == GL_RGB || base == GL_LUMINANCE ? 1.0f : base == GL_INTENSITY ? T[t[0]] : T[t[3]];
            else if (base == GL_ALPHA) x = 0.0f;
            else if (base == GL_LUMINANCE || base == GL_LUMINANCE_ALPHA || base == GL_INTENSITY) x = T[t[0]];
            else x = T[t[i]];
            v[i] = x * S[i];
        }
    }
    // The complement is taken in buffer units, against the channel maximum: 10 of 31 becomes 21.
    const bool invert = operand == GL_ONE_MINUS_SRC_COLOR || operand == GL_ONE_MINUS_SRC_ALPHA;
    for (int i = 0; i < 3; ++i) out[i] = invert ? S[i] - v[i] : v[i];
}

// Every source is read through its alpha, so of the operands only GL_ONE_MINUS_SRC_ALPHA changes
// the result.
float AlphaArgument(const CombineInput& in, GLenum source, GLenum operand) {
    const float Sa = in.S[3];
    const float* T = kUByteToFloat.data();
    float a;
    if (source == GL_ZERO || source == GL_ONE) a = source == GL_ONE ? Sa : 0.0f;
    else if (source == GL_CONSTANT) a = in.cc[3] * Sa;
    else if (source == GL_PRIMARY_COLOR) a = in.primary[3];
    else if (source == GL_PREVIOUS) a = PreviousOf(in)[3];
    else {
        GLenum base;
        const uint8_t* t = SourceTexel(in, source, &base);
        a = base == GL_RGB || base == GL_LUMINANCE ? Sa : base == GL_INTENSITY ? T[t[0]] * Sa : T[t[3]] * Sa;
    }
    return operand == GL_ONE_MINUS_SRC_ALPHA ? Sa - a : a;
}

// A count of 0 marks a function that is not handled; the combiner then leaves those channels as
// they were. The functions listed here must match those in Apply.
uint32_t ArgumentCount(GLenum function) {
    switch (function) {
        case GL_REPLACE: return 1;
        case GL_MODULATE: case GL_ADD: case GL_ADD_SIGNED: case GL_SUBTRACT: return 2;
        case GL_INTERPOLATE: return 3;
        default: return 0;
    }
}

// One channel of a function; false for a function that computes nothing.
bool Apply(GLenum function, const float* a, float s, float recip, float* out) {
    // Arguments are in buffer units, so a product carries the maximum twice and recip removes one:
    // 255 * 51 / 255 is 51. GL_ADD_SIGNED subtracts half the maximum, and GL_INTERPOLATE uses a[2]
    // as the weight of a[0] over a[1]. Results may leave the range here; Finish limits them.
    switch (function) {
        case GL_REPLACE: *out = a[0]; return true;
        case GL_MODULATE: *out = a[0] * a[1] * recip; return true;
        case GL_ADD: *out = a[0] + a[1]; return true;
        case GL_ADD_SIGNED: *out = a[0] + a[1] - 0.5f * s; return true;
        case GL_SUBTRACT: *out = a[0] - a[1]; return true;
        case GL_INTERPOLATE: *out = a[1] + (a[0] - a[1]) * a[2] * recip; return true;
        default: return false;
    }
}

// The scale, then the limit to [0, the maximum].
inline float Finish(float v, float scale, float s) { return std::clamp(scale != 1.0f ? v * scale : v, 0.0f, s); }

}  // namespace

void __glSoftTexEnvCombine(GlContext* ctx, float* color, const float* primary, const uint8_t*, uint32_t unit) {
    const GlTexEnvRecord& e = EnvOf(ctx, unit);
    const Scale sc = ScaleOf(ctx);
    // The copy is needed because RGB is written to color before the alpha arguments are read, and
    // sources must see the colour as it came in.
    const float before[4] = {color[0], color[1], color[2], color[3]};
    const CombineInput in{ctx, SoftState(ctx), unit % kSoftTexUnits, before, primary, e.color, sc.s};
    const uint32_t nRgb = ArgumentCount(e.combine_rgb), nAlpha = ArgumentCount(e.combine_alpha);
    float rgb[3][3] = {};
    for (uint32_t n = 0; n < nRgb; ++n) RgbArgument(in, e.source_rgb[n], e.operand_rgb[n], rgb[n]);
    for (int i = 0; i < 3 && nRgb; ++i) {
        const float a[3] = {rgb[0][i], rgb[1][i], rgb[2][i]};
        float v;
        // The limit comes after the scale: a sum of 200 with scale 2 and maximum 255 ends at 255,
        // and a negative difference ends at 0.
        if (Apply(e.combine_rgb, a, sc.s[i], sc.recip[i], &v)) color[i] = Finish(v, e.rgb_scale, sc.s[i]);
    }
    float alpha[3] = {};
    for (uint32_t n = 0; n < nAlpha; ++n) alpha[n] = AlphaArgument(in, e.source_alpha[n], e.operand_alpha[n]);
    float v;
    // Alpha has its own function, sources and scale, so it can be computed even when the RGB
    // function is not handled.
    if (nAlpha && Apply(e.combine_alpha, alpha, sc.s[3], sc.recip[3], &v)) color[3] = Finish(v, e.alpha_scale, sc.s[3]);
}

// Null means that the mode, or the base format under that mode, has no function. GL_COMBINE
// ignores base because SourceTexel takes the format from each unit it samples.
SoftTexEnvFn __glSoftPickTexEnv(GLenum mode, GLenum base) {
    switch (mode) {
        case GL_MODULATE: return ByBase<GL_MODULATE>(base);
        case GL_REPLACE: return ByBase<GL_REPLACE>(base);
        case GL_DECAL: return ByBase<GL_DECAL>(base);
        case GL_BLEND: return ByBase<GL_BLEND>(base);
        case GL_ADD: return ByBase<GL_ADD>(base);
        case GL_COMBINE: return &__glSoftTexEnvCombine;
        default: return nullptr;
    }
}
