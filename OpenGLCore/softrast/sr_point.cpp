/*
 * Turns one vertex into fragments and hands them one at a time to the fragment function held in
 * the raster state. Colour and depth are worked out once for the whole point: the vertex colour is
 * copied, then textured where that applies, and the one-pixel and square forms add specular and
 * fog. The square and the disc then walk only the pixels inside both their own bounds and the clip
 * rectangle, changing the position and, for the disc, the alpha.
 */
#include "OpenGLCore/softrast/sr_point.h"

#include <algorithm>
#include <cstring>

#include "OpenGLCore/softrast/sr_fog.h"
#include "OpenGLCore/softrast/sr_span.h"
#include "OpenGLCore/softrast/sr_validate.h"

namespace {

// The per-fragment entry; the bare store is replaced by the clipping entry.
SoftFragmentFn Entry(const SoftRasterState* s) {
    // OnePixel does not compare its pixel with the clip rectangle, so points that go through it
    // depend on this substitution.
    return s->fragmentFn == s->fragmentStoreFn ? &__glSoftFragClip : s->fragmentFn;
}

// Step T: every sampling unit in order, at s/q, t/q, r/q with rho squared 1.
void Texture(GlContext* ctx, const SoftVertex* v, float* color) {
    SoftRasterState* s = SoftState(ctx);
    const uint32_t units = SoftTexturingUnits(s);
    if (!units) return;
    float pre[4];
    // Every unit gets the colour from before texturing in `pre`, while `color` carries the result
    // from one unit to the next.
    std::memcpy(pre, color, sizeof pre);
    for (uint32_t u = 0; u < kSoftTexUnits; ++u) {
        if (!(units & (1u << u))) continue;
        const float* t = v->texCoord[u];
        // A q of 0 gives coordinates of 0 instead of a division by zero; (2, 4, 0, 2) gives (1, 2,
        // 0).
        const float k = t[3] != 0.0f ? 1.0f / t[3] : 0.0f;
        const float coords[3] = {t[0] * k, t[1] * k, t[2] * k};
        s->texUnits[u].texSampleFn(ctx, color, pre, coords, 1.0f, u);
    }
}

// Steps S and F.
void SumAndFog(GlContext* ctx, const SoftVertex* v, float* color) {
    SoftRasterState* s = SoftState(ctx);
    if (s->modeWord & kModeSpecular) {
        float top[3];
        SoftChannelMax(s, top);
        for (int k = 0; k < 3; ++k) {
            const float c = color[k] + v->specular[k];
            color[k] = c > top[k] ? top[k] : c;
        }
    }
    // Fog comes after the sum, so it acts on the specular part too.
    if (s->modeWord & kModeFog) __glSoftFogColor(ctx, color, color, v->fog);
}

// The vertex's point size limited to the implementation's largest, as GL
// limits it.
float PointSize(const GlContext* ctx, const SoftVertex* v) {
    const float top = ctx->impl.point_size_max;
    return top > 0.0f && v->pointSize > top ? top : v->pointSize;
}

void OnePixel(GlContext* ctx, SoftVertex* v, bool textured) {
    SoftRasterState* s = SoftState(ctx);
    SoftFragment f{SoftTrunc(v->x), SoftTrunc(v->y), SoftFragmentDepth(v->z), {}};
    std::memcpy(f.color, v->color, sizeof f.color);
    if (textured) Texture(ctx, v, f.color);
    SumAndFog(ctx, v, f.color);
    Entry(s)(ctx, s->drawColorBuffer, &f);
}

}  // namespace

void __glSoftDrawPoint(GlContext* ctx, SoftVertex* v) {
    __glSoftReport(ctx, "__glSoftDrawPoint", 1, v);
    OnePixel(ctx, v, false);
}

void __glSoftDrawPointTex(GlContext* ctx, SoftVertex* v) {
    __glSoftReport(ctx, "__glSoftDrawPointTex", 1, v);
    OnePixel(ctx, v, true);
}

void __glSoftDrawPointWide(GlContext* ctx, SoftVertex* v) {
    __glSoftReport(ctx, "__glSoftDrawPointWide", 1, v);
    SoftRasterState* s = SoftState(ctx);
    const int32_t n = SoftTrunc(double(PointSize(ctx, v)) + 0.5);
    if (n <= 0) return;
    const int32_t half = n / 2;
    // Odd and even sizes centre differently: at x = 10.5 a size of 3 starts at 10 - 1 = 9 and a
    // size of 4 at 10 - 2 = 8.
    const int32_t x0 = ((n & 1) ? SoftTrunc(v->x - 0.5f) : SoftTrunc(v->x)) - half;
    const int32_t y0 = ((n & 1) ? SoftTrunc(v->y - 0.5f) : SoftTrunc(v->y)) - half;
    SoftFragment f{0, 0, SoftFragmentDepth(v->z), {}};
    std::memcpy(f.color, v->color, sizeof f.color);
    if (s->modeWord & kModeTexture) Texture(ctx, v, f.color);
    SumAndFog(ctx, v, f.color);
    const SoftFragmentFn entry = Entry(s);
    // Only the part of the square inside the clip rectangle produces
    // fragments: a huge point costs no more than the rectangle.
    const int32_t* r = ctx->xform.clip_rect;
    // The sum is taken in 64 bits because x0 + n can pass the int32 range. The upper bounds are
    // exclusive.
    const int64_t xa = std::max<int64_t>(x0, r[0]), xb = std::min<int64_t>(int64_t(x0) + n, r[2]);
    const int64_t ya = std::max<int64_t>(y0, r[1]), yb = std::min<int64_t>(int64_t(y0) + n, r[3]);
    for (int64_t y = ya; y < yb; ++y)
        for (int64_t x = xa; x < xb; ++x) {
            f.x = int32_t(x), f.y = int32_t(y);
            entry(ctx, s->drawColorBuffer, &f);
        }
}

// The samples sit at the centres of a 4 x 4 grid. With dx = dy = -0.5 and r2 = 0.25 the four
// corner samples (0.28125) fall outside, so the result is 12 / 16 = 0.75.
float __glSoftPointCoverage(float dx, float dy, float r2) {
    uint32_t inside = 0;
    for (int b = 0; b < 4; ++b) {
        const float sy = dy + 0.125f + 0.25f * float(b);
        for (int a = 0; a < 4; ++a) {
            const float sx = dx + 0.125f + 0.25f * float(a);
            if (sx * sx + sy * sy <= r2) ++inside;
        }
    }
    return float(inside) / 16.0f;
}

void __glSoftDrawPointSmooth(GlContext* ctx, SoftVertex* v) {
    __glSoftReport(ctx, "__glSoftDrawPointSmooth", 1, v);
    SoftRasterState* s = SoftState(ctx);
    const float r = PointSize(ctx, v) * 0.5f;
    if (!(r > 0.0f)) return;
    float color[4];
    std::memcpy(color, v->color, sizeof color);
    if (s->modeWord & kModeTexture) Texture(ctx, v, color);
    const SoftFragmentFn entry = Entry(s);
    const int32_t* cr = ctx->xform.clip_rect;
    // Both ends are inclusive here, hence the - 1 on the clip limits; x = 10.5 with r = 1 visits
    // columns 9 to 11.
    const int64_t xa = std::max<int64_t>(SoftTrunc(v->x - r), cr[0]), xb = std::min<int64_t>(SoftTrunc(v->x + r), cr[2] - 1);
    const int64_t ya = std::max<int64_t>(SoftTrunc(v->y - r), cr[1]), yb = std::min<int64_t>(SoftTrunc(v->y + r), cr[3] - 1);
    SoftFragment f{0, 0, SoftFragmentDepth(v->z), {color[0], color[1], color[2], color[3]}};
    for (int64_t j = ya; j <= yb; ++j)
        for (int64_t i = xa; i <= xb; ++i) {
            const float c = __glSoftPointCoverage(float(i) - v->x, float(j) - v->y, r * r);
            if (!(c > 0.0f)) continue;
            f.x = int32_t(i), f.y = int32_t(j);
            // Scales the saved alpha, not the fragment's last one, so coverage does not build up
            // from pixel to pixel.
            f.color[3] = color[3] * c;
            entry(ctx, s->drawColorBuffer, &f);
        }
}
