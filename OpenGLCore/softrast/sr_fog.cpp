/*
 * Computes fog factors and blends the fog colour into fragments or vertices. The line and triangle
 * wrappers give the vertices temporary fogged colours, call the saved drawing function and then
 * restore the references. A vertex's fog value is used directly as a factor, while a fragment's is
 * a distance that first goes through __glSoftFogFactor.
 */
#include "OpenGLCore/softrast/sr_fog.h"

#include <cmath>

#include "OpenGLCore/core/gl_enums.h"

namespace {

inline float Clamp01(float f) { return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f; }  // NaN gives 0

// Fogs each vertex's colour (the smooth forms) or the provoking vertex's
// (the flat forms), calls `draw`, and puts the colour references back.
template <int N, bool Smooth, typename Draw>
void FogVertices(GlContext* ctx, SoftVertex* const (&v)[N], Draw draw) {
    // The colours are computed before any reference changes, because the provoking vertex may be
    // one of v. The arrays live on this stack frame, so the references must be restored before
    // returning. Even the flat forms can end up with differing colours, as each vertex keeps its
    // own fog factor.
    SoftRasterState* s = SoftState(ctx);
    float fogged[N][4];
    float* saved[N];
    const SoftVertex* pv = s->currentVertex ? s->currentVertex : v[N - 1];
    for (int i = 0; i < N; ++i) {
        __glSoftFogColor(ctx, fogged[i], Smooth ? v[i]->color : pv->color, v[i]->fog);
        saved[i] = v[i]->color;
    }
    for (int i = 0; i < N; ++i) v[i]->color = fogged[i];
    draw();
    for (int i = 0; i < N; ++i) v[i]->color = saved[i];
}

}  // namespace

float __glSoftFogFactor(const GlContext* ctx, float distance) {
    const GlFogState& fog = ctx->state.fog;
    const float c = std::fabs(distance);
    const double e = 2.7182817459106445;  // e as a float
    float f;
    switch (fog.mode) {
    case GL_EXP: f = float(std::pow(e, -double(fog.density * c))); break;
    case GL_EXP2: {
        // Density 0.5 at distance 2 gives dc = 1 and a factor of about 0.37; at distance 4 it is e
        // to the -4, about 0.02.
        const double dc = double(fog.density * c);
        f = float(std::pow(e, -(dc * dc)));
        break;
    }
    default:  // GL_LINEAR
        // With end equal to start the factor is a step: the colour stays
        // up to the start and is fully fogged beyond it.
        if (fog.end == fog.start) f = c <= fog.start ? 1.0f : 0.0f;
        else f = (fog.end - c) / (fog.end - fog.start);
        break;
    }
    return Clamp01(f);
}

void __glSoftFogFragment(GlContext* ctx, SoftFragment* frag, float fog) {
    const SoftRasterState* s = SoftState(ctx);
    const SoftColorBuffer* c = s->drawColorBuffer;
    const float top[3] = {c ? c->redMax : 255.0f, c ? c->greenMax : 255.0f, c ? c->blueMax : 255.0f};
    const float f = __glSoftFogFactor(ctx, fog);
    // With f = 0.25, a colour of 200, fog colour 1 and a maximum of 255 the result is 50 + 191.25
    // = 241.25.
    for (int k = 0; k < 3; ++k)
        frag->color[k] = f * frag->color[k] + (1.0f - f) * ctx->state.fog.color[k] * top[k];
}

void __glSoftFogColor(GlContext* ctx, float* out, const float* in, float f) {
    const SoftRasterState* s = SoftState(ctx);
    const float k = Clamp01(f);
    const float scale[3] = {s->redScale, s->greenScale, s->blueScale};
    // Alpha is read before out is written and passes through unfogged, so out may be the same
    // array as in.
    const float a = in[3];
    for (int i = 0; i < 3; ++i) out[i] = (1.0f - k) * ctx->state.fog.color[i] * scale[i] * 255.0f + k * in[i];
    out[3] = a;
}

void __glSoftFogLineFlat(GlContext* ctx, SoftVertex* v0, SoftVertex* v1) {
    SoftVertex* const v[2] = {v0, v1};
    // lineFnSaved must hold the wrapped function; if it held this wrapper the call would recurse.
    FogVertices<2, false>(ctx, v, [&] { SoftState(ctx)->lineFnSaved(ctx, v0, v1); });
}
void __glSoftFogLineSmooth(GlContext* ctx, SoftVertex* v0, SoftVertex* v1) {
    SoftVertex* const v[2] = {v0, v1};
    FogVertices<2, true>(ctx, v, [&] { SoftState(ctx)->lineFnSaved(ctx, v0, v1); });
}
void __glSoftFogTriangleFlat(GlContext* ctx, SoftVertex* v0, SoftVertex* v1, SoftVertex* v2) {
    SoftVertex* const v[3] = {v0, v1, v2};
    FogVertices<3, false>(ctx, v, [&] { SoftState(ctx)->polygonFillFnSaved(ctx, v0, v1, v2); });
}
void __glSoftFogTriangleSmooth(GlContext* ctx, SoftVertex* v0, SoftVertex* v1, SoftVertex* v2) {
    SoftVertex* const v[3] = {v0, v1, v2};
    FogVertices<3, true>(ctx, v, [&] { SoftState(ctx)->polygonFillFnSaved(ctx, v0, v1, v2); });
}
