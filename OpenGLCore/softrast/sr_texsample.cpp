// Level of detail, filters, wrap rules and samplers of the software
// texture path, and their choice per unit at validation.
#include "OpenGLCore/softrast/sr_texsample.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/softrast/sr_texenv.h"
#include "OpenGLCore/softrast/sr_validate.h"

namespace {

// floor(v) as an integer; coordinates far outside any level (or not a
// number) are held to +-2^30 so that the conversion stays defined.
inline int32_t Floor(float v) {
    // Written as a negated comparison so that NaN, which fails every comparison, enters this
    // branch too and becomes 0.
    if (!(v > -1073741824.0f)) return v != v ? 0 : -1073741824;
    if (v > 1073741824.0f) return 1073741824;
    return int32_t(std::floor(v));
}

// Mirrored repeat: the fraction of u / n, mirrored on odd periods.
inline float MirrorFraction(float u, int32_t n) {
    // With n = 4, u = 5 lies in period 1 at fraction 0.25, which is mirrored to 0.75. For u = -1
    // the period is -1, whose low bit is also set, so 0.75 becomes 0.25.
    const float q = u / float(n);
    const float k = std::floor(q);
    float f = q - k;
    if (Floor(k) & 1) f = 1.0f - f;
    return f;
}

// A filtered channel truncated toward zero. The single-precision weights
// need not sum to exactly 1, so a sum a rounding step below an integer
// (identical texels, say) is taken as that integer.
inline uint8_t Truncate(double v) { return uint8_t(std::clamp(v + 1.0 / 1024.0, 0.0, 255.0)); }

// Channels the linear samplers and the mipmap blend write, by base format:
// bit i for byte i.
uint32_t LinearChannels(GLenum base) {
    // Luminance and intensity are filtered in byte 0 alone, so bytes 1 to 3 may still hold an
    // older texel after a linear sample. Nearest sampling lets the fetch write all the bytes of
    // the format. An unlisted format writes nothing.
    switch (base) {
        case GL_ALPHA: return 8;
        case GL_RGB: return 7;
        case GL_RGBA: return 15;
        case GL_LUMINANCE_ALPHA: return 9;
        case GL_LUMINANCE:
        case GL_INTENSITY: return 1;
        default: return 0;
    }
}

inline bool Volume(const SoftTexUnit* u) { return u->targetCode == 3; }
inline const GlTextureLevel* Level(const SoftTexUnit* u, int32_t n) {
    // Face 0 stands in for a face without levels. The level number is held inside the array, so a
    // caller may ask for one past the last level, as the mipmap blend can.
    const GlTextureLevel* face = u->tex->faces[u->face] ? u->tex->faces[u->face] : u->tex->faces[0];
    return &face[std::clamp<int32_t>(n, 0, int32_t(kGlTextureLevels) - 1)];
}

// Linear footprint of up to three axes, each output channel the weighted
// sum of the fetched bytes, truncated.
template <int Dims>
void SampleLinear(const SoftTexUnit* u, const GlTextureLevel* l, const float* c, uint8_t* out) {
    const SoftTexelFetchFn fetch = __glSoftLevelFetch(l, Volume(u));
    const bool border = l->border != 0;
    // Axes beyond Dims keep index 0, so a 1D or 2D sample reads slice 0 and a 1D sample reads row
    // 0.
    int32_t i[3][2] = {{0, 0}, {0, 0}, {0, 0}};
    float a[3] = {0, 0, 0};
    for (int d = 0; d < Dims; ++d)
        __glSoftWrapLinear(u->tex->params.wrap[d], c[d], int32_t(l->inner[d]), border, &i[d][0], &i[d][1], &a[d]);
    double sum[4] = {0, 0, 0, 0};
    // Bit d of k picks the lower or upper neighbour on axis d, giving 2, 4 or 8 corners. In 2D
    // with fractions 0.25 and 0.5 the weights are 0.375, 0.125, 0.375 and 0.125.
    for (int k = 0; k < (1 << Dims); ++k) {
        float w = 1.0f;
        int32_t idx[3] = {0, 0, 0};
        for (int d = 0; d < Dims; ++d) {
            const int bit = (k >> d) & 1;
            idx[d] = i[d][bit];
            w *= bit ? a[d] : 1.0f - a[d];
        }
        // A fetch may leave bytes unwritten, yet all four are summed below; starting from the
        // output's bytes keeps those reads defined.
        uint8_t t[4] = {out[0], out[1], out[2], out[3]};
        fetch(l, u->tex, idx[2], idx[1], idx[0], t);
        for (int ch = 0; ch < 4; ++ch) sum[ch] += double(w) * t[ch];
    }
    // Sums of bytes outside the format are discarded here, so they can't leak into the output.
    const uint32_t channels = LinearChannels(l->base_format);
    for (int ch = 0; ch < 4; ++ch)
        if (channels & (1u << ch)) out[ch] = Truncate(sum[ch]);
}

template <int Dims>
void SampleNearest(const SoftTexUnit* u, const GlTextureLevel* l, const float* c, uint8_t* out) {
    int32_t idx[3] = {0, 0, 0};
    const bool border = l->border != 0;
    for (int d = 0; d < Dims; ++d)
        idx[d] = __glSoftWrapNearest(u->tex->params.wrap[d], c[d], int32_t(l->inner[d]), border);
    // The fetch writes straight into the output, with no channel mask and no rounding.
    __glSoftLevelFetch(l, Volume(u))(l, u->tex, idx[2], idx[1], idx[0], out);
}

// Scales [0, 1] coordinates to a level's texel units.
inline void Scale(const GlTextureLevel* l, const float* c, float* s) {
    // Each component depends only on itself, so source and destination may be the same array,
    // which the single-level filters rely on.
    s[0] = c[0] * l->inner_f[0];
    s[1] = c[1] * l->inner_f[1];
    s[2] = c[2] * l->inner_f[2];
}

// The level of the mipmap-nearest filters.
int32_t NearestLevel(const SoftTexUnit* u, float lambda) {
    const int32_t base = u->tex->params.base_level;
    // Up to half a level of minification stays on the base level.
    if (lambda <= 0.5f) return base;
    const float l = float(base) + lambda;
    if (l > u->lod.maxLevelF + 0.5f) return int32_t(u->lod.maxLevelF);
    // Rounds to the nearest level with halves going down: 1.5 gives ceil(2.0) - 1 = 1, and 1.6
    // gives ceil(2.1) - 1 = 2.
    return Floor(std::ceil(l + 0.5f)) - 1;
}

void MipmapLinear(const SoftTexUnit* u, float lambda, const float* c, uint8_t* out, SoftTexSamplerFn sample) {
    const float base = float(u->tex->params.base_level);
    const float l = std::max(base + lambda, base);  // below the base level: the base level only
    float s[3];
    // At or beyond the last usable level there is nothing to blend with, so one level is sampled
    // directly into the output.
    if (l >= u->lod.maxLevelF) {
        const GlTextureLevel* lv = Level(u, int32_t(u->lod.maxLevelF));
        Scale(lv, c, s);
        return sample(u, lv, s, out);
    }
    const int32_t d = Floor(l);
    // The fraction is the weight of the smaller level: at 1.25, a channel of 100 in level 1 and
    // 200 in level 2 gives 125.
    const float f = l - float(d);
    const GlTextureLevel* l0 = Level(u, d);
    const GlTextureLevel* l1 = Level(u, d + 1);
    // Both buffers start from the output because a sampler may skip channels, and the linear one
    // also reads its destination.
    uint8_t t0[4] = {out[0], out[1], out[2], out[3]}, t1[4] = {out[0], out[1], out[2], out[3]};
    // The normalised coordinates are left intact and scaled afresh for each level, since the two
    // levels differ in size.
    Scale(l0, c, s);
    sample(u, l0, s, t0);
    Scale(l1, c, s);
    sample(u, l1, s, t1);
    const uint32_t channels = LinearChannels(l0->base_format);
    for (int ch = 0; ch < 4; ++ch)
        if (channels & (1u << ch)) out[ch] = Truncate(double(t0[ch]) * (1.0f - f) + double(t1[ch]) * f);
}

float RhoSqOfLod(float lod) {
    // Squaring 2^64 would overflow a float, so larger limits become the extreme finite values. The
    // negative extreme lies below any squared rate and so sets no lower limit; GL's default limits
    // of -1000 and 1000 take this path.
    if (std::fabs(lod) > 63.0f) return lod > 0 ? FLT_MAX : -FLT_MAX;
    const float p = std::exp2(lod);
    // Limits are kept as squared rates so they compare with rhoSq without a root or logarithm: a
    // level of 3 becomes 64.
    return p * p;
}

// Leaves the fragment colour as it is, so envApply can be called without a null test.
void NoEnv(GlContext*, float*, const float*, const uint8_t*, uint32_t) {}

inline SoftTexUnit* Unit(GlContext* ctx, uint32_t unit) { return &SoftState(ctx)->texUnits[unit % kSoftTexUnits]; }

// Directs a cube unit at the face of (s, t, r) and replaces s, t by the
// face's coordinates.
inline void PrepareCoords(SoftTexUnit* u, const float* coords, float* c) {
    c[0] = coords[0], c[1] = coords[1], c[2] = coords[2];
    u->face = 0;
    // Code 4 replaces the first two coordinates by the face's own and records the face in the
    // unit, where Level reads it. Any other target goes back to face 0, clearing what an earlier
    // fragment chose.
    if (u->targetCode == 4) u->face = __glSoftCubeFace(coords, &c[0], &c[1]);
}

}  // namespace

int32_t __glSoftWrapNearest(GLenum wrap, float u, int32_t n, bool border) {
    if (n <= 0) return 0;  // a level without an image: the fetch gives the default texel
    int32_t i;
    switch (wrap) {
        // The mask is a modulo only for power-of-two sizes. It also handles negative indices: with
        // n = 8, -1 becomes 7 and 9 becomes 1.
        case GL_REPEAT: return Floor(u) & (n - 1);
        case GL_CLAMP_TO_EDGE: return u <= 0.5f ? 0 : u >= float(n) - 0.5f ? n - 1 : std::clamp(Floor(u), 0, n - 1);
        // Half a texel beyond either edge is enough to reach -1 or n, which the fetch turns into
        // the stored border texel or the border colour.
        case GL_CLAMP_TO_BORDER: i = u <= -0.5f ? -1 : u >= float(n) + 0.5f ? n : Floor(u); break;
        // Mirrored: the index stays inside the image (no border at the seams).
        case GL_MIRRORED_REPEAT: return std::clamp(Floor(float(n) * MirrorFraction(u, n)), 0, n - 1);
        // Plain clamping stays within 0 to n - 1 for nearest sampling; the border takes part only
        // in the linear form.
        default: i = u <= 0.0f ? 0 : u >= float(n) ? n - 1 : Floor(u); break;
    }
    (void)border;
    return std::clamp(i, -1, n);
}

void __glSoftWrapLinear(GLenum wrap, float u, int32_t n, bool border, int32_t* i0, int32_t* i1, float* a) {
    if (n <= 0) {
        *i0 = *i1 = 0, *a = 0;
        return;
    }
    float v;
    switch (wrap) {
        case GL_REPEAT:
            // Texel centres lie at half units, hence the shift. With n = 4 and u = 0.2, v is -0.3,
            // so the neighbours are 3 and 0 and the second has weight 0.7.
            v = u - 0.5f;
            *i0 = Floor(v) & (n - 1);
            *i1 = (*i0 + 1) & (n - 1);
            *a = v - std::floor(v);
            if (!(*a >= 0.0f && *a < 1.0f)) *a = 0.0f;  // not a number, or no fraction left
            return;
        // At the far edge v is exactly n - 1, so the upper neighbour n gets weight 0 and the
        // border doesn't show.
        case GL_CLAMP_TO_EDGE: v = std::clamp(u, 0.5f, float(n) - 0.5f) - 0.5f; break;
        // At the limits v is -1 or n with no fraction, which gives the pure border colour.
        case GL_CLAMP_TO_BORDER: v = std::clamp(u, -0.5f, float(n) + 0.5f) - 0.5f; break;
        case GL_MIRRORED_REPEAT: v = float(n) * MirrorFraction(u, n) - 0.5f; break;
        // The coordinate stops at the edge itself, not at a texel centre: at u = 0 the neighbours
        // are -1 and 0 with weight 0.5 each, so half the border is mixed in.
        default: v = std::clamp(u, 0.0f, float(n)) - 0.5f; break;
    }
    *i0 = Floor(v);
    *i1 = *i0 + 1;
    *a = v - std::floor(v);
    if (!(*a >= 0.0f && *a < 1.0f)) *a = 0.0f;
    // Bordered images keep -1 .. n (the stored border); images without a
    // border give the border colour for -1 and n. Mirrored repeat stays
    // inside the image at its seams.
    const int32_t lo = wrap == GL_MIRRORED_REPEAT ? 0 : -1, hi = wrap == GL_MIRRORED_REPEAT ? n - 1 : n;
    (void)border;
    *i0 = std::clamp(*i0, lo, hi);
    *i1 = std::clamp(*i1, lo, hi);
}

uint32_t __glSoftCubeFace(const float* d, float* s, float* t) {
    const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    uint32_t face;
    float sc, tc, ma;
    // The largest component picks the face; ties go to x first, then y. Direction (2, 1, -1) gives
    // face 0 with s = 0.75 and t = 0.25.
    if (ax >= ay && ax >= az) {
        face = d[0] >= 0 ? 0 : 1;
        sc = d[0] >= 0 ? -d[2] : d[2], tc = -d[1], ma = ax;
    } else if (ay >= az) {
        face = d[1] >= 0 ? 2 : 3;
        sc = d[0], tc = d[1] >= 0 ? d[2] : -d[2], ma = ay;
    } else {
        face = d[2] >= 0 ? 4 : 5;
        sc = d[2] >= 0 ? d[0] : -d[0], tc = -d[1], ma = az;
    }
    // Avoids 0 / 0 for a zero vector, which then lands in the middle of face 0.
    if (ma == 0.0f) ma = 1.0f;
    *s = (sc / ma + 1.0f) * 0.5f;
    *t = (tc / ma + 1.0f) * 0.5f;
    return face;
}

void __glSoftSampleNearest1D(const SoftTexUnit* u, const GlTextureLevel* l, const float* c, uint8_t* o) { SampleNearest<1>(u, l, c, o); }
void __glSoftSampleLinear1D(const SoftTexUnit* u, const GlTextureLevel* l, const float* c, uint8_t* o) { SampleLinear<1>(u, l, c, o); }
void __glSoftSampleNearest2D(const SoftTexUnit* u, const GlTextureLevel* l, const float* c, uint8_t* o) { SampleNearest<2>(u, l, c, o); }
void __glSoftSampleLinear2D(const SoftTexUnit* u, const GlTextureLevel* l, const float* c, uint8_t* o) { SampleLinear<2>(u, l, c, o); }
void __glSoftSampleNearest3D(const SoftTexUnit* u, const GlTextureLevel* l, const float* c, uint8_t* o) { SampleNearest<3>(u, l, c, o); }
void __glSoftSampleLinear3D(const SoftTexUnit* u, const GlTextureLevel* l, const float* c, uint8_t* o) { SampleLinear<3>(u, l, c, o); }

void __glSoftFilterNearest(const SoftTexUnit* u, float, float* c, uint8_t* out) {
    const GlTextureLevel* l = Level(u, u->tex->params.base_level);
    // Overwrites the caller's coordinates with texel units; __glSoftTexFilter passes its own copy
    // for this reason.
    Scale(l, c, c);
    u->sampleNearest(u, l, c, out);
}
void __glSoftFilterLinear(const SoftTexUnit* u, float, float* c, uint8_t* out) {
    const GlTextureLevel* l = Level(u, u->tex->params.base_level);
    Scale(l, c, c);
    u->sampleLinear(u, l, c, out);
}
void __glSoftFilterNearestMipmapNearest(const SoftTexUnit* u, float lambda, float* c, uint8_t* out) {
    // One level is chosen from lambda and only that one is sampled; the name's first part tells
    // how texels within it are filtered.
    const GlTextureLevel* l = Level(u, NearestLevel(u, lambda));
    Scale(l, c, c);
    u->sampleNearest(u, l, c, out);
}
void __glSoftFilterLinearMipmapNearest(const SoftTexUnit* u, float lambda, float* c, uint8_t* out) {
    const GlTextureLevel* l = Level(u, NearestLevel(u, lambda));
    Scale(l, c, c);
    u->sampleLinear(u, l, c, out);
}
void __glSoftFilterNearestMipmapLinear(const SoftTexUnit* u, float lambda, float* c, uint8_t* out) {
    MipmapLinear(u, lambda, c, out, u->sampleNearest);
}
void __glSoftFilterLinearMipmapLinear(const SoftTexUnit* u, float lambda, float* c, uint8_t* out) {
    MipmapLinear(u, lambda, c, out, u->sampleLinear);
}

float __glSoftTexLambda(float rhoSq, float bias) {
    // A zero rate returns before the logarithm and also before the bias is added.
    if (rhoSq == 0.0f) return 0.0f;
    // Capped at 2^31 so the conversion to 32 bits stays in range.
    const uint32_t n = uint32_t(std::min(std::nearbyint(rhoSq), 2147483648.0f));
    int k = 0;
    for (uint32_t m = n; m > 1; m >>= 1) ++k;
    const float p = std::ldexp(1.0f, k);
    // Half the base-2 logarithm, taken as linear between powers of two: for 6, k = 2 and p = 4,
    // giving 0.5 * (2 + 0.5) = 1.25 against an exact 1.29. Rates below 1 give slightly negative
    // values, down to about -0.5.
    return 0.5f * (float(k) + (rhoSq - p) / p) + bias;
}

void __glSoftTexFilter(const SoftTexUnit* u, const float* coords, float rhoSq, uint8_t* out) {
    float c[3] = {coords[0], coords[1], coords[2]};
    // NaN would pass through the clamp and fail the threshold test; as 0 it counts as no change
    // across the pixel.
    if (rhoSq != rhoSq) rhoSq = 0.0f;
    // The address of the sample function doubles as the unit's mode. With a single filter for both
    // cases the rate doesn't matter, so the clamp and logarithm are skipped.
    if (u->texSampleFn == &__glSoftTexSampleOneFilter) return u->magFilter(u, 0.0f, c, out);
    // Limits apply to the rate before the bias, which __glSoftTexLambda adds later without
    // clamping again.
    rhoSq = std::clamp(rhoSq, u->lod.minRhoSq, u->lod.maxRhoSq);
    if (rhoSq <= u->lod.magThreshold) return u->magFilter(u, 0.0f, c, out);
    // Non-mipmapped minification filters ignore lambda, so the logarithm isn't worked out.
    if (u->texSampleFn == &__glSoftTexSampleMagMin) return u->minFilter(u, 0.0f, c, out);
    u->minFilter(u, __glSoftTexLambda(rhoSq, u->lodBias), c, out);
}

namespace {
void SampleAndApply(GlContext* ctx, float* color, const float* primary, const float* coords, float rhoSq,
                    uint32_t unit) {
    SoftTexUnit* u = Unit(ctx, unit);
    float c[3];
    // Must come before filtering: it sets the face from which levels are read. Only the local copy
    // of the coordinates is changed.
    PrepareCoords(u, coords, c);
    uint8_t* texel = u->texFragment.cachedTexel;  // gathered in place, not cleared first
    __glSoftTexFilter(u, c, rhoSq, texel);
    u->envApply(ctx, color, primary, texel, unit);
}
}  // namespace

// The three sample functions share one body but must remain separate with distinct addresses,
// because __glSoftTexFilter compares texSampleFn with them to choose its path.
void __glSoftTexSampleOneFilter(GlContext* ctx, float* color, const float* primary, const float* coords, float rhoSq,
                                uint32_t unit) {
    SampleAndApply(ctx, color, primary, coords, rhoSq, unit);
}
void __glSoftTexSampleMagMin(GlContext* ctx, float* color, const float* primary, const float* coords, float rhoSq,
                             uint32_t unit) {
    SampleAndApply(ctx, color, primary, coords, rhoSq, unit);
}
void __glSoftTexSampleMipmap(GlContext* ctx, float* color, const float* primary, const float* coords, float rhoSq,
                             uint32_t unit) {
    SampleAndApply(ctx, color, primary, coords, rhoSq, unit);
}

// Used when both filters are equal, where the rate is never looked at.
float __glSoftTexRhoSqZero(GlContext*, const float*, float, float, float, float, uint32_t) { return 0.0f; }
float __glSoftTexRhoSqLineZero(GlContext*, const float*, float, float, float, uint32_t) { return 0.0f; }

float __glSoftTexRhoSqPolygon(GlContext* ctx, const float* dv, float s, float t, float r, float q, uint32_t unit) {
    const SoftTexUnit* u = Unit(ctx, unit);
    const GlTextureLevel* l = Level(u, u->tex->params.base_level);
    const bool useR = u->targetCode == 3 || u->targetCode == 4;
    float best = 0.0f;
    for (int axis = 0; axis < 2; ++axis) {
        const float* d = dv + 4 * axis;  // ds, dt, dr, dq
        // The coordinates are divided by q on either side of the pixel, not once at its centre, so
        // perspective is included in the difference.
        const float qp = q + d[3], qm = q - d[3];
        // Half the difference between both sides is the change per pixel, scaled to base-level
        // texels. With s = 0.5, a step of 0.125, q = 1 without change and a width of 64, it is 8,
        // so rhoSq is 64 and lambda 3.
        const float ds = ((s + d[0]) / qp - (s - d[0]) / qm) * 0.5f * l->inner_f[0];
        const float dt = ((t + d[1]) / qp - (t - d[1]) / qm) * 0.5f * l->inner_f[1];
        const float dr = useR ? ((r + d[2]) / qp - (r - d[2]) / qm) * 0.5f * l->inner_f[2] : 0.0f;
        // The faster-changing screen axis wins. With best as the first argument, a NaN from a bad
        // division is dropped rather than kept.
        best = std::max(best, ds * ds + dt * dt + dr * dr);
    }
    return best;
}

float __glSoftTexRhoSqLine(GlContext* ctx, const float* line, float a, float b, float d, uint32_t unit) {
    const SoftTexUnit* u = Unit(ctx, unit);
    const GlTextureLevel* l = Level(u, u->tex->params.base_level);
    const float dx = line[2] - line[0], dy = line[3] - line[1];
    const float len2 = dx * dx + dy * dy;
    // Both values are divisors below; a line of no length counts as having no change.
    if (len2 == 0.0f || d == 0.0f) return 0.0f;
    const float ds = (line[6] - line[4] - a) / d * l->inner_f[0];
    const float dt = (line[7] - line[5] - b) / d * l->inner_f[1];
    // Dividing by the squared length turns the change over the whole line into a squared rate per
    // pixel: 32 texels over a line of 3 by 4 pixels give 1024 / 25 = 40.96.
    return (ds * ds + dt * dt) / len2;
}

void __glSoftPickTextureUnit(SoftTexUnit* u, const GlTextureObject* tex, uint32_t targetCode, float lodBias,
                             SoftTexEnvFn env) {
    u->tex = tex;
    // A null texSampleFn marks the unit as sampling nothing; the other fields keep their previous
    // values and mean nothing until the next successful pick.
    if (!tex || !tex->faces[0]) {
        u->tex = nullptr;
        u->texSampleFn = u->texSampleEntryFn = nullptr;
        return;
    }
    const GlTexParams& p = tex->params;
    const GlTextureLevel& l0 = tex->faces[0][0];
    u->targetCode = targetCode;
    u->face = 0;
    u->lodBias = lodBias;
    // The longest side decides how many levels exist: a 256 by 64 image ends at level 8. The extra
    // 0 keeps the result from going negative.
    u->lod.lastLevel = std::max({l0.log2[0], l0.log2[1], l0.log2[2], 0});
    u->lod.minRhoSq = RhoSqOfLod(p.min_lod);
    u->lod.maxRhoSq = RhoSqOfLod(p.max_lod);
    // The inner maximum keeps the upper bound from falling below the base level, which std::clamp
    // requires.
    float maxLevel = std::clamp(float(p.base_level) + p.max_lod, float(p.base_level), float(std::max(p.base_level, p.max_level)));
    // Then held to the levels the image can have: a 256-texel image with both limits at 1000 ends
    // at 8.
    u->lod.maxLevelF = std::clamp(maxLevel, 0.0f, float(std::min<int32_t>(u->lod.lastLevel, kGlTextureLevels - 1)));
    const bool mipmapped = p.min_filter != GL_NEAREST && p.min_filter != GL_LINEAR;
    u->lod.magThreshold = p.mag_filter == GL_LINEAR &&
                                  (p.min_filter == GL_NEAREST_MIPMAP_NEAREST || p.min_filter == GL_LINEAR_MIPMAP_NEAREST)
                              ? 2.0f
                              : 1.0f;
    // Full rate functions are the default; only the equal-filter case below replaces them with the
    // zero versions.
    u->lineRhoSqFn = &__glSoftTexRhoSqLine;
    u->polyRhoSqFn = &__glSoftTexRhoSqPolygon;
    SoftTexSampleFn sample;
    if (mipmapped) {
        sample = &__glSoftTexSampleMipmap;
    } else if (p.min_filter == p.mag_filter) {
        u->lineRhoSqFn = &__glSoftTexRhoSqLineZero;
        u->polyRhoSqFn = &__glSoftTexRhoSqZero;
        sample = &__glSoftTexSampleOneFilter;
    } else {
        sample = &__glSoftTexSampleMagMin;
    }
    u->baseFormat = tex->faces[0][std::clamp<int32_t>(p.base_level, 0, kGlTextureLevels - 1)].base_format;
    u->envApply = env ? env : &NoEnv;
    // Rectangle textures are sampled as 2D images in normalised coordinates;
    // every target gets samplers, so no stale function is ever called.
    if (targetCode == 1) {
        u->sampleNearest = &__glSoftSampleNearest1D, u->sampleLinear = &__glSoftSampleLinear1D;
    } else if (targetCode == 3) {
        u->sampleNearest = &__glSoftSampleNearest3D, u->sampleLinear = &__glSoftSampleLinear3D;
    } else {
        u->sampleNearest = &__glSoftSampleNearest2D, u->sampleLinear = &__glSoftSampleLinear2D;
    }
    // Chosen separately from the samplers: a filter picks levels and calls sampleNearest or
    // sampleLinear through the unit, so any filter works with any dimension. Unlisted values act
    // as GL_LINEAR.
    switch (p.min_filter) {
        case GL_NEAREST: u->minFilter = &__glSoftFilterNearest; break;
        case GL_NEAREST_MIPMAP_NEAREST: u->minFilter = &__glSoftFilterNearestMipmapNearest; break;
        case GL_LINEAR_MIPMAP_NEAREST: u->minFilter = &__glSoftFilterLinearMipmapNearest; break;
        case GL_NEAREST_MIPMAP_LINEAR: u->minFilter = &__glSoftFilterNearestMipmapLinear; break;
        case GL_LINEAR_MIPMAP_LINEAR: u->minFilter = &__glSoftFilterLinearMipmapLinear; break;
        default: u->minFilter = &__glSoftFilterLinear; break;
    }
    u->magFilter = p.mag_filter == GL_NEAREST ? &__glSoftFilterNearest : &__glSoftFilterLinear;
    u->texSampleFn = u->texSampleEntryFn = sample;
}

namespace {
// A bit of the software summary word no state group sets: validation runs again.
constexpr uint32_t kSoftDirtyRetryTextures = 0x80000000u;
}  // namespace

SoftTexLod* __glSoftTexLod(GlContext* ctx, GlTextureObject* tex) {
    if (!tex->soft) {
        // Made on first use and owned by the texture through its soft field; later calls return
        // the same record until __glSoftFreeTexLod releases it.
        tex->soft = ctx->os.calloc(ctx, 1, sizeof(SoftTexLod));
        if (!tex->soft) {
            __glSetError(GL_OUT_OF_MEMORY);
            return nullptr;
        }
    }
    return static_cast<SoftTexLod*>(tex->soft);
}

uint64_t __glSoftFreeTexLod(GlContext* ctx, uintptr_t texture, uintptr_t, uintptr_t, uintptr_t) {
    auto* tex = reinterpret_cast<GlTextureObject*>(texture);
    if (!tex) return 1;
    ctx->os.free(ctx, tex->soft);
    // Cleared so that a later __glSoftTexLod allocates again instead of returning freed memory.
    tex->soft = nullptr;
    // A unit still holding the texture would read freed limits: it samples
    // nothing until the next validation picks again.
    if (SoftRasterState* s = SoftState(ctx))
        for (SoftTexUnit& u : s->texUnits)
            if (u.tex == tex) __glSoftPickTextureUnit(&u, nullptr, 0, 0.0f, nullptr);
    return 1;
}

void __glSoftPickTextureFunctions(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    ++s->texturePicks;
    // Reset before the loop, so the flag tells only about this pick.
    s->textureLodMissing = 0;
    const uint32_t units = std::min<uint32_t>(ctx->impl.max_texture_units, kSoftTexUnits);
    // Covers every unit, not just those the context allows: the rest get code 0 and are switched
    // off instead of keeping an old texture pointer.
    for (uint32_t n = 0; n < kSoftTexUnits; ++n) {
        SoftTexUnit* u = &s->texUnits[n];
        const uint32_t code = n < units ? ctx->state.enables.unit[n].target_in_force : 0;
        const GlTextureObject* tex =
            code && ctx->tex ? static_cast<const GlTextureObject*>(__glCompleteTexture(ctx, n, code)) : nullptr;
        const GlTexEnvRecord* env = ctx->tex ? &ctx->tex->unit[n % kGlTextureUnits].env : nullptr;
        // The texture's level-of-detail record: without it the draw does
        // nothing (the shortage was recorded) and the next pick retries.
        SoftTexLod* lod = tex ? __glSoftTexLod(ctx, const_cast<GlTextureObject*>(tex)) : nullptr;
        if (tex && !lod) {
            s->textureLodMissing = 1;
            ctx->soft_dirty.summary |= kSoftDirtyRetryTextures;  // the next operation validates again
            tex = nullptr;
        }
        // Worked out with the same clamp as in __glSoftPickTextureUnit, so the environment
        // function matches the format of the level the unit records.
        const GLenum base = tex ? tex->faces[0][std::clamp<int32_t>(tex->params.base_level, 0, kGlTextureLevels - 1)].base_format : 0;
        // Called even without a texture, since that is what turns the unit off.
        __glSoftPickTextureUnit(u, tex, code, env ? env->lod_bias : 0.0f, env ? __glSoftPickTexEnv(env->mode, base) : nullptr);
        if (lod) *lod = u->lod;  // the limits picked, kept with the texture
    }
}

// Reports on the latest pick, so __glSoftPickTextureFunctions must have run for the current state
// first.
bool __glSoftTextureLodsReady(GlContext* ctx) { return !SoftState(ctx)->textureLodMissing; }
