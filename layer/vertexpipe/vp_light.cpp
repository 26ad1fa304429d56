// Fixed-function vertex lighting of one batch: the base colour, the
// per-light stages, the diffuse and specular terms, the packing of the
// accumulators into colour words, the lighting drivers and colour copies.
#include <cmath>
#include <cstring>

#include "layer/vertexpipe/vp_internal.h"
#include "layer/vertexpipe/vp_kit.h"
#include "layer/vertexpipe/vp_light.h"
#include "layer/vertexpipe/vp_packed.h"
#include "layer/vertexpipe/vp_pipeline.h"

// Lights four vertices at a time with the fixed-function model and writes packed colour words. A
// lighting driver runs Accumulate, which sets the base colour and then calls one stage per light.
// Each light adds its ambient share, then calls the diffuse and specular slots for the lanes that
// face it. The stages pass lanes to each other through g_vpLight, whose factor, light and distance
// registers are reused along the way, so the order of steps matters. VpChooseLightingSlots has to
// fill the slots and the constant terms before a batch runs, and the specular output reads
// accumulators left by the diffuse driver.
VpLightingRegisters g_vpLight;
VpLightingSlots g_vpLightSlots;

namespace {

VpLightingRegisters& L() { return g_vpLight; }
const float* N(int c) { return g_vpLight.normal[c].v; }
const float* Eye(int c) { return g_vpRegs.eyePos[c].v; }

// Records the lanes the current light reaches with N.L > 0: only they get
// its specular term, whatever the other lanes of the batch do.
void MarkLit(const VpLane4& factor) {
    // Bit k stands for lane k: factors 0.5, 0, 0, 0.2 give 1001 in binary, that is 9. Specular
    // tests these bits after the factor register has been reused.
    ULONG m = 0;
    for (int k = 0; k < 4; ++k)
        if (factor.v[k] > 0.0f) m |= 1u << k;
    g_vpLight.litLanes = m;
}

// Compares bits, not values, so a lane of -0.0 or NaN counts as non-zero. The callers store a
// plain 0.0f in rejected lanes, which makes an unlit batch test as false.
bool AnyNonZero(const VpLane4& r) {
    ULONG bits[4];
    std::memcpy(bits, r.v, 16);
    return (bits[0] | bits[1] | bits[2] | bits[3]) != 0;
}

// The material is read as groups of four floats; VpChooseLightingSlots reads the emissive group at
// the same offset of 12.
const float* MaterialEmissive(const VpLightingBlock* b) { return b->material + 12; }

// The ambient contribution: attenuation (1 for `att` null) x light ambient x ambient.
void AddAmbient(const VpLightingBlock* b, const VpLightRecord* r, const float* att, bool fromColour) {
    // Runs over the four lanes whichever way their normals face. With fromColour the per-lane
    // pointers in b->ambient must be set, as they are read without a test; otherwise the light
    // record supplies one value per channel.
    for (int c = 0; c < 3; ++c) {
        float* acc = L().diffuse[c].v;
        for (int k = 0; k < 4; ++k) {
            const float a = att ? att[k] : 1.0f;
            const float term = fromColour ? b->ambient[c][k] * r->light->ambient[c] : r->ambient[c];
            acc[k] += a * term;
        }
    }
}

// Attenuation 1 / (a0 + a1 d + a2 d^2) of a lane; a zero denominator takes
// a value large enough to saturate any colour and small enough that the
// products after it stay finite.
constexpr float kAttenuationLimit = 18446744073709551616.0f;  // 2^64
float Attenuation(const Hw3DLight* l, float d) {
    // With coefficients 1, 0 and 0.25 and a distance of 2 the denominator is 1 + 0 + 1 = 2, so the
    // result is 0.5.
    const float den = l->attenuation0 + l->attenuation1 * d + l->attenuation2 * d * d;
    // An infinite result times a black colour would be NaN, which would spoil the accumulator and
    // be packed as 0, wiping out what other lights added.
    if (den == 0.0f) return kAttenuationLimit;
    return 1.0f / den;
}

// Light vector and distance; false when no lane lies within range.
bool LightVector(const VpLightRecord* r) {
    // The vector runs from the vertex to the light in eye space and keeps its full length here.
    // PositionalTerms divides by the distance later.
    VpLightingRegisters& g = L();
    bool any = false;
    for (int k = 0; k < 4; ++k) {
        float s = 0;
        for (int c = 0; c < 3; ++c) {
            g.light[c].v[k] = r->position[c] - Eye(c)[k];
            s += g.light[c].v[k] * g.light[c].v[k];
        }
        g.distance.v[k] = std::sqrt(s);
        // One lane in range is enough to go on with the batch; RangeAttenuation then zeroes the
        // lanes that are out of reach.
        if (g.distance.v[k] < r->light->range) any = true;
    }
    return any;
}

// A lane at or beyond the range, or exactly at the light's position, gets 0. The second case has
// no direction to light from, and a NaN distance fails both comparisons and gets 0 as well.
void RangeAttenuation(const VpLightRecord* r) {
    VpLightingRegisters& g = L();
    for (int k = 0; k < 4; ++k) {
        const float d = g.distance.v[k];
        g.attenuation.v[k] = (d < r->light->range && d > 0.0f) ? Attenuation(r->light, d) : 0.0f;
    }
}

// Steps after the attenuation is known, shared by point and spot lights.
void PositionalTerms(const VpLightingBlock* b, const VpLightRecord* r, bool ambientFromColour) {
    VpLightingRegisters& g = L();
    // Ambient comes before the early return below because it also reaches lanes whose normals face
    // away from the light.
    AddAmbient(b, r, g.attenuation.v, ambientFromColour);
    for (int k = 0; k < 4; ++k) {
        // The light vector is not yet of unit length, so this is the cosine times the distance.
        // Its sign is already right, which is what the tests below need.
        const float nl = N(0)[k] * g.light[0].v[k] + N(1)[k] * g.light[1].v[k] + N(2)[k] * g.light[2].v[k];
        g.factor.v[k] = nl > 0.0f ? nl : 0.0f;
    }
    if (!AnyNonZero(g.factor)) return;
    MarkLit(g.factor);
    // Turns the distance register into its reciprocal and the factor into cosine x attenuation.
    // With nl = 2, a distance of 2 and an attenuation of 0.5 the factor becomes 2 x 0.5 x 0.5 =
    // 0.5. From here on the register no longer holds a distance.
    for (int k = 0; k < 4; ++k) {
        const float d = g.distance.v[k];
        g.distance.v[k] = d > 0.0f ? 1.0f / d : 0.0f;
        g.factor.v[k] = g.factor.v[k] * g.attenuation.v[k] * g.distance.v[k];
    }
    g_vpLightSlots.diffuseTerm(b, r);
    // Specular expects a unit light vector, so the scaling has to come before the slot call. The
    // diffuse term does not read the vector.
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k) g.light[c].v[k] *= g.distance.v[k];
    g_vpLightSlots.specularPositional(b, r);
}

void Directional(const VpLightingBlock* b, const VpLightRecord* r, bool ambientFromColour) {
    // r->direction is used as the vector towards the light and is not normalised here, so it has
    // to arrive with unit length. There is no attenuation: the null passed to AddAmbient means 1,
    // and Specular ignores the register for directional lights, which may still hold values from
    // an earlier positional light.
    VpLightingRegisters& g = L();
    AddAmbient(b, r, nullptr, ambientFromColour);
    for (int k = 0; k < 4; ++k) {
        const float nl = N(0)[k] * r->direction[0] + N(1)[k] * r->direction[1] + N(2)[k] * r->direction[2];
        g.factor.v[k] = nl > 0.0f ? nl : 0.0f;
    }
    if (!AnyNonZero(g.factor)) return;
    MarkLit(g.factor);
    g_vpLightSlots.diffuseTerm(b, r);
    g_vpLightSlots.specularDirectional(b, r);
}

// Leaves before any term is added when the four lanes are out of range, so such a batch gets no
// ambient from this light either.
void Point(const VpLightingBlock* b, const VpLightRecord* r, bool ambientFromColour) {
    if (!LightVector(r)) return;
    RangeAttenuation(r);
    PositionalTerms(b, r, ambientFromColour);
}

void Spot(const VpLightingBlock* b, const VpLightRecord* r, bool ambientFromColour) {
    VpLightingRegisters& g = L();
    if (!LightVector(r)) return;
    bool inCone = false;
    for (int k = 0; k < 4; ++k) {
        const float d = g.distance.v[k];
        // The light vector points from the vertex to the light, so r->direction must point back
        // against the beam for a vertex on the axis to get a cosine of 1. A vertex at the light
        // itself gets 0.
        const float dot = g.light[0].v[k] * r->direction[0] + g.light[1].v[k] * r->direction[1] +
                          g.light[2].v[k] * r->direction[2];
        g.spotCos.v[k] = d > 0.0f ? dot / d : 0.0f;
        if (g.spotCos.v[k] > r->cosPhi) inCone = true;
    }
    // Outside the cone the light gives nothing at all, its ambient included.
    if (!inCone) return;
    RangeAttenuation(r);
    // Outside the outer cone nothing; in the penumbra the spot ratio to the
    // falloff. (With theta above phi the cone is sharp at phi.)
    const float falloff = r->light->falloff;
    for (int k = 0; k < 4; ++k) {
        // With cosPhi 0.5, cosTheta 0.9 and a spotScale of 2.5, a cosine of 0.7 gives the ratio
        // 0.2 x 2.5 = 0.5, and a falloff of 2 scales the attenuation by 0.25. A cosine of 0.95
        // lies in the inner cone and leaves the attenuation as it is.
        const float cs = g.spotCos.v[k];
        g.spotRatio.v[k] = (cs - r->cosPhi) * r->spotScale;
        // Written as a negated comparison so that a NaN cosine also ends up unlit.
        if (!(cs > r->cosPhi))
            g.attenuation.v[k] = 0.0f;
        else if (cs < r->cosTheta)
            g.attenuation.v[k] *= falloff == 1.0f ? g.spotRatio.v[k] : VpPower(g.spotRatio.v[k], falloff);
    }
    PositionalTerms(b, r, ambientFromColour);
}

// ---- specular ----

enum class Viewer { kInfinite, kLocal };

// The result replaces the vector in g.light, so the inputs must not point into that register. The
// infinite viewer needs no eye position; the local one takes the lanes' positions.
void Halfway(const float* lx, const float* ly, const float* lz, Viewer viewer) {
    VpLightingRegisters& g = L();
    if (viewer == Viewer::kLocal) {
        Lane4HalfwayLocal(g.light[0].v, g.light[1].v, g.light[2].v, lx, ly, lz, Eye(0), Eye(1), Eye(2));
        return;
    }
    float hx[4], hy[4], hz[4];
    for (int k = 0; k < 4; ++k) {
        hx[k] = lx[k];
        hy[k] = ly[k];
        // Adds the constant viewer vector (0, 0, -1) to the light vector. For a light vector of
        // (0, 0, -1) the sum is (0, 0, -2), which normalises back to (0, 0, -1).
        hz[k] = lz[k] - 1.0f;
    }
    Lane4Normalize3(g.light[0].v, g.light[1].v, g.light[2].v, hx, hy, hz);
}

// Raises N.H to the material power and adds the coloured result to the specular accumulator. It
// overwrites both g.light and g.factor, so it has to be the last step of a light, after the
// diffuse term has used the factor. MarkLit must have run for the same light, or the lane bits
// would belong to an earlier one.
void Specular(const VpLightingBlock* b, const VpLightRecord* r, bool directional, Viewer viewer, bool fromColour) {
    VpLightingRegisters& g = L();
    if (directional) {
        float d[3][4];
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 4; ++k) d[c][k] = r->direction[c];
        Halfway(d[0], d[1], d[2], viewer);
    } else {
        float l[3][4];
        // Halfway writes g.light while it still needs the old vector, hence the copy.
        std::memcpy(l, g.light, sizeof l);
        Halfway(l[0], l[1], l[2], viewer);
    }
    const float threshold = b->specularThreshold;
    for (int k = 0; k < 4; ++k) {
        const float nh = N(0)[k] * g.light[0].v[k] + N(1)[k] * g.light[1].v[k] + N(2)[k] * g.light[2].v[k];
        // Below the threshold, and a NaN, contribute nothing.
        const bool lit = (g.litLanes >> k) & 1;
        g.factor.v[k] = (lit && nh >= threshold && nh > 0.0f) ? nh : 0.0f;
    }
    if (!AnyNonZero(g.factor)) return;
    const float power = b->material[16];
    for (int k = 0; k < 4; ++k) {
        // A lane cleared above stays at 0 even when the power is 0, because VpPower tests the base
        // first; a lit lane would then get 2 ^ 0 = 1.
        const float s = VpPower(g.factor.v[k], power);
        const float a = directional ? 1.0f : g.attenuation.v[k];
        for (int c = 0; c < 3; ++c) {
            const float colour = fromColour ? b->specular[c][k] * r->light->specular[c] : r->specular[c];
            g.specular[c].v[k] += s * colour * a;
        }
    }
}

// Clamps the channel to 0..1 and also stores the clamped value back, so packing changes the
// accumulator it reads.
ULONG PackChannel(float* v) {
    float x = *v;
    if (!(x > 0.0f)) x = 0.0f;  // NaN too
    if (x > 1.0f) x = 1.0f;
    *v = x;
    // A channel of 0.5 gives 127.5, which is cut to 127 or, with rounding on in the default
    // rounding mode, becomes 128.
    return g_vpRoundColours ? static_cast<ULONG>(std::nearbyint(x * 255.0f)) : static_cast<ULONG>(x * 255.0f);
}

// Must agree with the colour width VpBindVertexStreams uses when it lays out the output fields;
// otherwise clearing the tail would overwrite the next field.
ULONG ColourWords() { return (g_vpDraw.drawFlags & kSwDrawTexCountFromFvf) ? 4 : 1; }

// The words after the colour of a four-word colour field are zero.
void ClearColourTail(ULONG* out, ULONG stride) {
    if (ColourWords() == 1) return;
    for (ULONG k = 0; k < 4; ++k) std::memset(out + size_t{k} * stride + 1, 0, 12);
}

// The base colour into the diffuse accumulator, the specular one cleared,
// then every enabled light.
void Accumulate(VpPipeline* p) {
    VpLightingRegisters& g = L();
    // Without eye-space normals the lanes use a zero normal. N.L is then 0 for each light, so only
    // the base colour and the ambient terms remain.
    g.normal = (p->flags & kVpEyeNormal) ? g_vpRegs.eyeNormal : g_vpRegs.zero;
    // The ambient slot comes first because the base stages read the ambient register it fills.
    g_vpLightSlots.ambient(&p->colour);
    g_vpLightSlots.base(&p->colour);
    for (int c = 0; c < 3; ++c) {
        // Adds up in a copy, since an empty base slot leaves g.base untouched and the next batch
        // needs the same starting colour.
        g.diffuse[c] = g.base[c];
        g.specular[c] = VpLane4{};
    }
    const ULONG count = g_vpLightSlots.count > kHw3DVpLights ? kHw3DVpLights : g_vpLightSlots.count;
    for (ULONG j = 0; j < count; ++j) g_vpLightSlots.list[j](&p->colour, &p->lightSlot[j]);
}

// The register holds the bits of a colour word in float storage, so it is reinterpreted, not
// converted.
const ULONG* LaneAlpha(const float* reg) { return reinterpret_cast<const ULONG*>(reg); }

// Strides count 32-bit words, hence the factor of 4 on the input side. Lanes past g_vpFetchLanes
// are not read, but a 0 is still written for them, so the destination needs room for a full batch.
void CopyColour(VpPipeline* p, const VpStream& s, ULONG* out) {
    for (ULONG k = 0; k < 4; ++k) {
        ULONG c = 0;
        if (k < g_vpFetchLanes && s.current) std::memcpy(&c, s.current + 4ull * s.stride * k, 4);
        out[size_t{k} * p->outputStride] = c;
    }
    ClearColourTail(out, p->outputStride);
}

}  // namespace

float VpPower(float base, float power) {
    // For a base of 0 the logarithm is minus infinity, and a power of 0 would turn the product
    // into NaN. Otherwise 0.5 to the power 2 runs as 2 ^ (2 x -1) = 0.25. A negative base gives
    // NaN, so callers pass only values from 0 up.
    if (base == 0.0f) return 0.0f;
    return std::exp2(power * std::log2(base));
}

// The alpha word is ORed in whole and must have its low 24 bits clear. Red 1, green 0.5 and blue 0
// with alpha 0xFF000000 give 0xFFFF7F00 when truncating.
void VpPackColours(const ULONG* alpha, float* r, float* g, float* b, ULONG* out, ULONG stride) {
    for (ULONG k = 0; k < 4; ++k)
        out[size_t{k} * stride] = PackChannel(&r[k]) << 16 | PackChannel(&g[k]) << 8 | PackChannel(&b[k]) | *alpha;
}

// Here the alpha source is a word per lane whose lower bytes may hold colour, so only the top byte
// is kept.
void VpPackColoursLaneAlpha(const ULONG* alpha4, float* r, float* g, float* b, ULONG* out, ULONG stride) {
    for (ULONG k = 0; k < 4; ++k)
        out[size_t{k} * stride] =
            PackChannel(&r[k]) << 16 | PackChannel(&g[k]) << 8 | PackChannel(&b[k]) | (alpha4[k] & 0xFF000000u);
}

// The empty stages let the callers invoke a slot without testing it for null.
void VpEmptyColourStage(const VpLightingBlock*) {}
void VpEmptyLightStage(const VpLightingBlock*, const VpLightRecord*) {}

// Overwrites the constant ambient term on each batch; the base stage that follows picks up the new
// value.
void VpStageAmbientFromColour(const VpLightingBlock* b) {
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k) L().ambient[c].v[k] = b->globalAmbient[c] * b->ambient[c][k];
}
// Chosen only when the ambient term comes from a vertex colour. With a constant ambient the base
// is constant too and needs no stage.
void VpStageBaseColourMaterialEmissive(const VpLightingBlock* b) {
    const float* e = MaterialEmissive(b);
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k) L().base[c].v[k] = L().ambient[c].v[k] + e[c];
}
// Works with either kind of ambient: the constant set by VpChooseLightingSlots or the per-batch
// value of the ambient slot.
void VpStageBaseColourEmissiveFromColour(const VpLightingBlock* b) {
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k) L().base[c].v[k] = L().ambient[c].v[k] + b->emissive[c][k];
}

// These wrappers fix the ambient source so that each variant fits the one function type of the
// light list.
void VpLightDirectional(const VpLightingBlock* b, const VpLightRecord* r) { Directional(b, r, false); }
void VpLightDirectionalAmbientFromColour(const VpLightingBlock* b, const VpLightRecord* r) { Directional(b, r, true); }
void VpLightPoint(const VpLightingBlock* b, const VpLightRecord* r) { Point(b, r, false); }
void VpLightPointAmbientFromColour(const VpLightingBlock* b, const VpLightRecord* r) { Point(b, r, true); }
void VpLightSpot(const VpLightingBlock* b, const VpLightRecord* r) { Spot(b, r, false); }
void VpLightSpotAmbientFromColour(const VpLightingBlock* b, const VpLightRecord* r) { Spot(b, r, true); }

// r->diffuse is applied as it stands, so it must already include the material's share; the
// vertex-colour variant below multiplies by the light's own colour instead. For positional lights
// the factor already carries the attenuation.
void VpDiffuseTermMaterial(const VpLightingBlock*, const VpLightRecord* r) {
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k) L().diffuse[c].v[k] += L().factor.v[k] * r->diffuse[c];
}
void VpDiffuseTermFromColour(const VpLightingBlock* b, const VpLightRecord* r) {
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k) L().diffuse[c].v[k] += b->diffuse[c][k] * r->light->diffuse[c] * L().factor.v[k];
}

// The eight specular variants fix the light kind, the viewer and the colour source of Specular, so
// no choice is left to make per batch.
void VpSpecularDirectional(const VpLightingBlock* b, const VpLightRecord* r) {
    Specular(b, r, true, Viewer::kInfinite, false);
}
void VpSpecularDirectionalFromColour(const VpLightingBlock* b, const VpLightRecord* r) {
    Specular(b, r, true, Viewer::kInfinite, true);
}
void VpSpecularDirectionalLocal(const VpLightingBlock* b, const VpLightRecord* r) {
    Specular(b, r, true, Viewer::kLocal, false);
}
void VpSpecularDirectionalLocalFromColour(const VpLightingBlock* b, const VpLightRecord* r) {
    Specular(b, r, true, Viewer::kLocal, true);
}
void VpSpecularPositional(const VpLightingBlock* b, const VpLightRecord* r) {
    Specular(b, r, false, Viewer::kInfinite, false);
}
void VpSpecularPositionalFromColour(const VpLightingBlock* b, const VpLightRecord* r) {
    Specular(b, r, false, Viewer::kInfinite, true);
}
void VpSpecularPositionalLocal(const VpLightingBlock* b, const VpLightRecord* r) {
    Specular(b, r, false, Viewer::kLocal, false);
}
void VpSpecularPositionalLocalFromColour(const VpLightingBlock* b, const VpLightRecord* r) {
    Specular(b, r, false, Viewer::kLocal, true);
}

// ---- output stages ----

void VpLightingConstAlpha(VpPipeline* p) {
    // Diffuse and specular are accumulated together here, so the specular output stage must come
    // last and within the same batch.
    Accumulate(p);
    VpLightingRegisters& g = L();
    VpPackColours(&p->colour.diffuseAlpha, g.diffuse[0].v, g.diffuse[1].v, g.diffuse[2].v, p->outDiffuse,
                  p->outputStride);
    ClearColourTail(p->outDiffuse, p->outputStride);
    g_vpStages.specularOutput(p);
}

void VpLightingLaneAlpha(VpPipeline* p) {
    Accumulate(p);
    VpLightingRegisters& g = L();
    // Null when VpBindVertexStreams found no vertex colour for the diffuse source; the constant
    // alpha then applies to the four lanes.
    const float* alpha = p->colour.diffuse[3];
    if (!alpha) {
        VpPackColours(&p->colour.diffuseAlpha, g.diffuse[0].v, g.diffuse[1].v, g.diffuse[2].v, p->outDiffuse,
                      p->outputStride);
    } else {
        VpPackColoursLaneAlpha(LaneAlpha(alpha), g.diffuse[0].v, g.diffuse[1].v, g.diffuse[2].v, p->outDiffuse,
                               p->outputStride);
    }
    ClearColourTail(p->outDiffuse, p->outputStride);
    g_vpStages.specularOutput(p);
}

// Does no lighting of its own. It packs what Accumulate left in the specular registers, so it is
// valid only after a lighting driver has run for this batch.
void VpSpecularConstAlpha(VpPipeline* p) {
    VpLightingRegisters& g = L();
    VpPackColours(&p->colour.specularAlpha, g.specular[0].v, g.specular[1].v, g.specular[2].v, p->outSpecular,
                  p->outputStride);
    ClearColourTail(p->outSpecular, p->outputStride);
}

void VpSpecularLaneAlpha(VpPipeline* p) {
    const float* alpha = p->colour.specular[3];
    if (!alpha) {
        VpSpecularConstAlpha(p);
        return;
    }
    VpLightingRegisters& g = L();
    VpPackColoursLaneAlpha(LaneAlpha(alpha), g.specular[0].v, g.specular[1].v, g.specular[2].v, p->outSpecular,
                           p->outputStride);
    ClearColourTail(p->outSpecular, p->outputStride);
}

// ChooseSlots installs just one colour stage, so a diffuse stage has to call the specular one
// itself, here as in the lighting drivers.
void VpCopyDiffuse(VpPipeline* p) {
    CopyColour(p, p->stream[kVpStreamDiffuse], p->outDiffuse);
    g_vpStages.specularOutput(p);
}
void VpCopySpecular(VpPipeline* p) { CopyColour(p, p->stream[kVpStreamSpecular], p->outSpecular); }

void VpZeroSpecular(VpPipeline* p) {
    for (ULONG k = 0; k < 4; ++k) p->outSpecular[size_t{k} * p->outputStride] = 0;
    ClearColourTail(p->outSpecular, p->outputStride);
}

// ---- slot choice ----

void VpChooseLightingSlots(const VpPipeline* p, const Hw3DContext* hw, bool colourVertex) {
    const ULONG* rs = hw->render_state;
    auto present = [&](ULONG rsIndex) {
        // A source counts only if the vertex really has that colour: source 2 with only bit 0x40
        // set in the input format falls back to the material.
        const ULONG s = rs[rsIndex];
        return colourVertex && ((s == 1 && (p->inputFormat & 0x40)) || (s == 2 && (p->inputFormat & 0x80)));
    };
    const bool ambient = present(kVpRsAmbientSource), emissive = present(kVpRsEmissiveSource);
    const bool diffuse = present(kVpRsDiffuseSource), specular = present(kVpRsSpecularSource);
    VpLightingSlots& s = g_vpLightSlots;
    // With neither ambient nor emissive taken from the vertex both slots stay empty, and the
    // constants computed at the end of this function serve each batch unchanged.
    s.ambient = ambient ? VpStageAmbientFromColour : VpEmptyColourStage;
    // An emissive source naming an absent colour takes the material's.
    if (emissive)
        s.base = VpStageBaseColourEmissiveFromColour;
    else
        s.base = ambient ? VpStageBaseColourMaterialEmissive : VpEmptyColourStage;
    s.diffuseTerm = diffuse ? VpDiffuseTermFromColour : VpDiffuseTermMaterial;
    if (rs[kVpRsSpecularEnable]) {
        const bool local = rs[kVpRsLocalViewer] != 0;
        if (specular) {
            s.specularDirectional = local ? VpSpecularDirectionalLocalFromColour : VpSpecularDirectionalFromColour;
            s.specularPositional = local ? VpSpecularPositionalLocalFromColour : VpSpecularPositionalFromColour;
        } else {
            s.specularDirectional = local ? VpSpecularDirectionalLocal : VpSpecularDirectional;
            s.specularPositional = local ? VpSpecularPositionalLocal : VpSpecularPositional;
        }
    } else {
        // The light stages call both slots without a test, so switching specular off needs empty
        // stages here, not null.
        s.specularDirectional = s.specularPositional = VpEmptyLightStage;
    }
    s.count = hw->vp_light_count > kHw3DVpLights ? kHw3DVpLights : hw->vp_light_count;
    // Fills the list to its full length, so no entry from an earlier choice survives beyond the
    // count. Entry j is later called with p->lightSlot[j], so the two arrays must keep the same
    // order.
    for (ULONG j = 0; j < kHw3DVpLights; ++j) {
        VpLightStageFn f = VpEmptyLightStage;
        if (j < s.count) {
            switch (hw->vp_light[j].type) {
            case 1: f = ambient ? VpLightPointAmbientFromColour : VpLightPoint; break;
            case 2: f = ambient ? VpLightSpotAmbientFromColour : VpLightSpot; break;
            case 3: f = ambient ? VpLightDirectionalAmbientFromColour : VpLightDirectional; break;
            default: break;  // an unknown type lights nothing
            }
        }
        s.list[j] = f;
    }
    // The global ambient term and the base colour with the material's ambient
    // and emissive; the ambient and base-colour slots replace them per batch.
    const float* m = hw->material;
    // A global ambient of 0.2 with a material ambient of 0.5 gives 0.1, and an emissive of 0.3
    // makes the base 0.4. Stages that read vertex colours overwrite these registers, so they must
    // be rebuilt here before a draw returns to constant terms. p->colour.globalAmbient has to be
    // set beforehand.
    for (int c = 0; c < 3; ++c) {
        const float a = p->colour.globalAmbient[c] * m[4 + c];
        const float base = a + m[12 + c];
        for (int k = 0; k < 4; ++k) {
            g_vpLight.ambient[c].v[k] = a;
            g_vpLight.base[c].v[k] = base;
        }
    }
}
