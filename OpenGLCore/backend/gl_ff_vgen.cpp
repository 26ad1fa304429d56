// The fixed-function vertex program generator.
#include "OpenGLCore/backend/gl_ff_vgen.h"

#include <cstring>

#include "OpenGLCore/backend/gl_ff_tokens.h"

using namespace glff;

namespace {

// Turns a fixed-function vertex key into a vs_2_0 program and keeps the resulting layer shaders in
// a cache. A lookup that misses runs the program writer, which first analyses the key, then
// declares inputs and emits transform, point size, fog, texture coordinates and colour in that
// order. The generator record holds the key, the token buffer, the cache and the current entry,
// and has to be initialised before the other entry points use it. Constants travel separately: the
// upload sends just the registers marked dirty, whichever program is current.
Reg R(uint32_t n) { return {kTemp, n}; }
Reg C(uint32_t n) { return {kConst, n}; }
Reg V(uint32_t n) { return {kInput, n}; }
Src S(Reg r, uint32_t swz = kXyzw, uint32_t mod = 0) { return Src{r, swz, mod}; }
Dst D(Reg r, uint32_t mask = 0xF, uint32_t mod = 0) { return Dst{r, mask, mod}; }
constexpr uint32_t kX = 1, kY = 2, kZ = 4, kW = 8, kXyz = 7;
const Reg kPos{kRastOut, 0}, kFog{kRastOut, 1}, kPts{kRastOut, 2};

// Worked out once from the key, so that the declarations, the transform and the writer agree on
// which inputs and temporaries exist.
struct Analysis {
    uint32_t counts[8];
    uint32_t lights;
    bool lighting, any_specular, any_positional;
    uint32_t faces;  // bit 0 front, bit 1 back
    uint32_t cm[2];  // colour-material code of front and back
    bool normal, eye_pos, eye_linear, eye_depth, point_atten;
    uint32_t fog;
    bool color_in, secondary_in, fog_in;
    uint32_t unit_mask;
    // Input register numbers. 0 means the input is not declared, since v0 is the position.
    uint32_t in_color, in_normal, in_secondary, in_fog, in_tex[8];
};

Analysis Analyse(const GlFfVertexKey& key) {
    Analysis a{};
    a.lighting = key.k[0] & kGlFfK0Lighting;
    for (uint32_t k = 0; k < 8; ++k) {
        // With lighting off the counts stay 0, so no light, normal or loop is requested on behalf
        // of leftover light bits in the key.
        a.counts[k] = a.lighting ? __glHwLightCount(key, k) : 0;
        a.lights += a.counts[k];
        if (a.counts[k] && (k & kGlFfLightSpecular)) a.any_specular = true;
        if (a.counts[k] && (k & kGlFfLightPositional)) a.any_positional = true;
    }
    a.faces = a.lighting ? (key.k[0] >> kGlFfK0LitFacesShift) & 3 : 0;
    a.cm[0] = a.lighting ? (key.k[0] >> kGlFfK0FrontCmShift) & 7 : 0;
    a.cm[1] = a.lighting ? (key.k[0] >> kGlFfK0BackCmShift) & 7 : 0;
    if (a.lights) {
        a.normal = true;
        if ((key.k[0] & kGlFfK0LocalViewer) || a.any_positional) a.eye_pos = true;
    }
    a.fog = (key.k[0] >> kGlFfK0FogShift) & 7;
    if (a.fog == 2 || a.fog == 6 || a.fog == 7) a.eye_depth = true;
    a.point_atten = (key.k[1] & kGlFfK1PointSize) && (key.k[1] & kGlFfK1PointAtten);
    if (a.point_atten) a.eye_pos = true;
    for (uint32_t u = 0; u < 8; ++u) {
        if (!__glHwCoordCode(key, u)) continue;
        a.unit_mask |= 1u << u;
        const uint32_t f = __glHwTexGenField(key, u);
        for (uint32_t c = 0; c < 4; ++c) {
            // The field holds three bits each for S, T and R but two for Q, so modes 4 and 5
            // cannot occur for Q.
            const uint32_t m = (f >> (3 * c)) & (c == 3 ? 3 : 7);
            if (m == 2) a.eye_pos = a.eye_linear = true;
            if (m == 3 || m == 4) a.normal = a.eye_pos = true;
            if (m == 5) a.normal = true;
        }
    }
    a.color_in = !a.lighting || a.cm[0] || a.cm[1];
    a.secondary_in = !a.lighting && (key.k[2] & kGlFfK2ColorSum);
    a.fog_in = a.fog == 1 || a.fog == 4 || a.fog == 5;
    // Inputs are packed upward from v1 in a fixed order. An unlit key with just unit 0 active gets
    // colour in v1 and coordinates in v2.
    uint32_t next = 1;
    if (a.color_in) a.in_color = next++;
    if (a.normal) a.in_normal = next++;
    if (a.secondary_in) a.in_secondary = next++;
    if (a.fog_in) a.in_fog = next++;
    for (uint32_t u = 0; u < 8; ++u)
        if (a.unit_mask & (1u << u)) a.in_tex[u] = next++;
    return a;
}

// One constant of a light: direct, or c[aL + base] inside a loop.
struct LightRef {
    // Light slots run through the kinds in ascending order, so the slot is the light's position in
    // that order, not its GL number. In a loop it is the first slot of the kind and aL adds the
    // rest.
    uint32_t slot;
    bool looped;
    Src K(uint32_t base, uint32_t swz = kXyzw, uint32_t mod = 0) const {
        Src s{C(base + slot), swz, mod};
        s.relative_loop = looped;
        return s;
    }
};

// Temporaries shared by the methods: r0.xyz is the eye normal and r1 the eye position, both of
// which must survive until the end; r0.w carries a light's attenuation. r3 and r4 accumulate the
// front face's primary and specular colour, r8 and r9 the back's. r10 and r11 are the light and
// half vectors, while r2, r5 and r6 are scratch. Texture coordinates borrow r3 to r6, which works
// because they are finished before lighting starts.
struct VertexWriter {
    TokenWriter& w;
    const GlFfVertexKey& key;
    const Analysis& a;

    void Normalise(uint32_t dst, uint32_t src) {
        // The source's w serves as scratch for the squared length and its reciprocal root, so it
        // is lost. Source and destination may be the same register, as xyz is written last.
        w.Inst(kDp3, D(R(src), kW), {S(R(src)), S(R(src))});
        w.Inst(kRsq, D(R(src), kW), {S(R(src), kWwww)});
        w.Inst(kMul, D(R(dst), kXyz), {S(R(src)), S(R(src), kWwww)});
    }

    // The light's unit vector into r10, its attenuation and spot factor
    // into r0.w, its half vector into r11.
    void LightVector(uint32_t kind, const LightRef& l) {
        const bool positional = kind & kGlFfLightPositional, spot = kind & kGlFfLightSpot;
        if (!positional) {
            w.Inst(kMov, D(R(10), kXyz), {l.K(kGlFfCLightPos)});
        } else {
            w.Inst(kAdd, D(R(2)), {l.K(kGlFfCLightPos), S(R(1), kXyzw, kNeg)});
            // With d the distance to the light, dst yields r5 = (1, d, d*d, 1/d), which gives both
            // the attenuation sum and the normalising factor. For d = 2 and coefficients (1, 0,
            // 0.25) the sum is 1 + 0 + 1 = 2, so r0.w becomes 0.5.
            w.Inst(kDp3, D(R(5), kY | kZ), {S(R(2)), S(R(2))});
            w.Inst(kRsq, D(R(6), kY | kW), {S(R(5), kYyyy)});
            w.Inst(kDst, D(R(5)), {S(R(5)), S(R(6))});
            w.Inst(kDp3, D(R(6), kW), {S(R(5)), l.K(kGlFfCLightAtten)});
            w.Inst(kMul, D(R(10), kXyz), {S(R(2)), S(R(5), kWwww)});
            w.Inst(kRcp, D(R(0), kW), {S(R(6), kWwww)});
        }
        if (spot) {
            // lit raises r5.y, the cosine to the spot axis, to the exponent in r5.w, but gives 0
            // unless r5.x, the cosine minus the cutoff cosine, is positive. With cosine 0.8,
            // cutoff 0.5 and exponent 2 the factor is 0.64.
            w.Inst(kDp3, D(R(5), kY), {S(R(10), kXyzw, kNeg), l.K(kGlFfCLightSpot)});
            w.Inst(kAdd, D(R(5), kX), {S(R(5), kYyyy), l.K(kGlFfCLightSpot, kWwww, kNeg)});
            w.Inst(kMov, D(R(5), kW), {l.K(kGlFfCLightAtten, kWwww)});
            w.Inst(kLit, D(R(5), kZ), {S(R(5))});
            if (positional) w.Inst(kMul, D(R(0), kW), {S(R(0), kWwww), S(R(5), kZzzz)});
            else w.Inst(kMov, D(R(0), kW), {S(R(5), kZzzz)});
        }
        if (!(kind & kGlFfLightSpecular)) return;
        const Src up{C(kGlFfCConst), Swz(0, 0, 2, 0)};  // (0, 0, 1, 0)
        // The half vector is light direction plus view direction. A local viewer needs the view
        // direction per vertex, an infinite one uses +Z, and with a directional light as well the
        // sum is constant and comes ready from a register.
        if (key.k[0] & kGlFfK0LocalViewer) {
            w.Inst(kDp3, D(R(6), kW), {S(R(1)), S(R(1))});
            w.Inst(kRsq, D(R(6), kW), {S(R(6), kWwww)});
            w.Inst(kMad, D(R(6), kXyz), {S(R(1), kXyzw, kNeg), S(R(6), kWwww), S(R(10))});
            Normalise(11, 6);
        } else if (positional) {
            w.Inst(kAdd, D(R(6), kXyz), {S(R(10)), up});
            Normalise(11, 6);
        } else {
            w.Inst(kMov, D(R(11), kXyz), {l.K(kGlFfCLightHalf)});
        }
    }

    // The light's share of one face into its accumulators.
    void Accumulate(uint32_t kind, const LightRef& l, uint32_t face) {
        const bool back = face == 1;
        // The back face is lit with the negated normal; light and half vectors are shared by both
        // faces.
        const Src n = S(R(0), kXyzw, back ? kNeg : 0);
        const uint32_t acc = back ? 8 : 3, sacc = back ? 9 : 4, cm = a.cm[face];
        const bool specular = kind & kGlFfLightSpecular;
        const bool attenuated = kind & (kGlFfLightPositional | kGlFfLightSpot);
        if (!specular) {
            w.Inst(kDp3, D(R(2), kX), {S(R(10)), n});
            w.Inst(kMax, D(R(2), kY), {S(R(2), kXxxx), S(C(kGlFfCConst), kXxxx)});
        } else {
            w.Inst(kDp3, D(R(2), kX), {S(R(10)), n});
            w.Inst(kDp3, D(R(2), kY), {S(R(11)), n});
            // lit takes N.L in x, N.H in y and the shininess in w, and returns the clamped diffuse
            // factor in y and the specular factor in z. The specular factor is 0 when N.L is not
            // positive. The plain path above puts its clamped N.L in y too, so the code below
            // reads one place.
            w.Inst(kMov, D(R(2), kW), {S(C(back ? kGlFfCBackShine : kGlFfCFrontShine), kXxxx)});
            w.Inst(kLit, D(R(2)), {S(R(2))});
        }
        const Src col{V(a.in_color)};
        // When the material's diffuse follows the vertex colour, the product with the light has to
        // be formed per vertex. Otherwise one constant per light already combines both. Ambient
        // and specular below follow the same pattern.
        if (cm == 2 || cm == 3) {
            w.Inst(kMul, D(R(6)), {col, l.K(kGlFfCLightDiffuse)});
            w.Inst(kMul, D(R(5)), {S(R(2), kYyyy), S(R(6))});
        } else {
            w.Inst(kMul, D(R(5)), {S(R(2), kYyyy), l.K(back ? kGlFfCBackDiffuse : kGlFfCFrontDiffuse)});
        }
        if (cm == 1 || cm == 3) {
            w.Inst(kMul, D(R(6)), {col, l.K(kGlFfCLightAmbient)});
            w.Inst(kAdd, D(R(5)), {S(R(5)), S(R(6))});
        } else {
            w.Inst(kAdd, D(R(5)), {S(R(5)), l.K(back ? kGlFfCBackAmbient : kGlFfCFrontAmbient)});
        }
        // r5 holds diffuse plus ambient here, so distance and spot factors scale the ambient share
        // as well. r0.w is written just for positional or spot lights and must not be read for
        // others.
        if (attenuated) w.Inst(kMad, D(R(acc)), {S(R(5)), S(R(0), kWwww), S(R(acc))});
        else w.Inst(kAdd, D(R(acc)), {S(R(5)), S(R(acc))});
        if (!specular) return;
        if (cm == 5) {
            w.Inst(kMul, D(R(6)), {col, l.K(kGlFfCLightSpecular)});
            w.Inst(kMul, D(R(6)), {S(R(6)), S(R(2), kZzzz)});
        } else {
            w.Inst(kMul, D(R(6)), {l.K(back ? kGlFfCBackSpecular : kGlFfCFrontSpecular), S(R(2), kZzzz)});
        }
        // The mask leaves w at the value the accumulator started with; the final colour relies on
        // it.
        if (attenuated) w.Inst(kMad, D(R(sacc), kXyz), {S(R(6)), S(R(0), kWwww), S(R(sacc))});
        else w.Inst(kAdd, D(R(sacc), kXyz), {S(R(6)), S(R(sacc))});
    }

    void Light(uint32_t kind, const LightRef& l) {
        LightVector(kind, l);
        for (uint32_t f = 0; f < 2; ++f)
            if (a.faces & (1u << f)) Accumulate(kind, l, f);
    }

    void Lighting() {
        const bool single = key.k[0] & kGlFfK0SingleColor;
        const Src col{V(a.in_color)};
        for (uint32_t f = 0; f < 2; ++f) {
            if (!(a.faces & (1u << f))) continue;
            const bool back = f == 1;
            const uint32_t acc = back ? 8 : 3, sacc = back ? 9 : 4, cm = a.cm[f];
            const uint32_t mat = back ? kGlFfCBackMat : kGlFfCFrontMat;
            // The starting value holds the terms that depend on no single light. Colour codes 1
            // and 3 track ambient, so the model ambient is multiplied by the vertex colour; code 4
            // tracks emission, so the colour itself is added.
            if (cm == 1 || cm == 3) {
                w.Inst(kMul, D(R(acc)), {col, S(C(kGlFfCModelAmbient))});
                w.Inst(kAdd, D(R(acc)), {S(C(mat + 2)), S(R(acc))});
            } else if (cm == 4) {
                w.Inst(kAdd, D(R(acc)), {col, S(C(back ? kGlFfCBackScene : kGlFfCFrontScene))});
            } else {
                w.Inst(kMov, D(R(acc)), {S(C(back ? kGlFfCBackSceneEmission : kGlFfCFrontSceneEmission))});
            }
            if (a.any_specular)
                w.Inst(kMov, D(R(sacc)), {S(C(kGlFfCConst), single ? kXxxx : Swz(0, 0, 0, 2))});
        }
        uint32_t first = 0, loops = 0;
        for (uint32_t k = 0; k < 8; ++k) {
            const uint32_t n = a.counts[k];
            if (n > 4) {
                // More than four lights of one kind become a loop over aL, fewer are unrolled.
                // With two lights of kind 0 and five of kind 2, the loop reads slots 2 to 6. The
                // integer register number must advance in the same order as the defi instructions
                // of the program writer.
                w.InstNoDst(kLoop, {S({kLoopReg, 0}), S({kConstInt, loops++})});
                Light(k, LightRef{first, true});
                w.Word(kEndLoop);
            } else {
                for (uint32_t i = 0; i < n; ++i) Light(k, LightRef{first + i, false});
            }
            first += n;
        }
        for (uint32_t f = 0; f < 2; ++f) {
            if (!(a.faces & (1u << f))) continue;
            const bool back = f == 1;
            const uint32_t acc = back ? 8 : 3, sacc = back ? 9 : 4, cm = a.cm[f];
            const Reg d0{kAttrOut, back ? 2u : 0u}, d1{kAttrOut, back ? 3u : 1u};
            // The sums above also accumulated something in w, so alpha is overwritten with the
            // material's diffuse alpha, or the vertex alpha when diffuse tracks the colour.
            if (cm == 2 || cm == 3) w.Inst(kMov, D(R(acc), kW), {S(col.r, kWwww)});
            else w.Inst(kMov, D(R(acc), kW), {S(C(back ? kGlFfCBackMat : kGlFfCFrontMat), kWwww)});
            if (a.any_specular && single) {
                w.Inst(kAdd, D(d0, 0xF, kSat), {S(R(acc)), S(R(sacc))});
                // The secondary output is still written, as opaque black, so the next stage never
                // reads an undefined colour.
                w.Inst(kMov, D(d1), {S(C(kGlFfCConst), Swz(0, 0, 0, 2))});
            } else if (a.any_specular) {
                w.Inst(kMov, D(d1, 0xF, kSat), {S(R(sacc))});
                w.Inst(kMov, D(d0, 0xF, kSat), {S(R(acc))});
            } else {
                w.Inst(kMov, D(d0, 0xF, kSat), {S(R(acc))});
                w.Inst(kMov, D(d1), {S(C(kGlFfCConst), Swz(0, 0, 0, 2))});
            }
        }
    }

    // Texture coordinates of unit u; returns the components written.
    uint32_t TexCoords(uint32_t u) {
        const uint32_t code = __glHwCoordCode(key, u);
        const uint32_t field = __glHwTexGenField(key, u);
        const bool matrix = __glHwTexMatrixBit(key, u);
        const Reg out{kTexCrdOut, u};
        const Src in{V(a.in_tex[u])};
        if (!field && !matrix) {
            // A plain copy writes just the components the unit has: two components give mask 0x3.
            // The count is returned so the caller can record it.
            const uint32_t n = code == 4 ? 4 : code;
            w.Inst(kMov, D(out, (1u << n) - 1), {in});
            return n;
        }
        bool reflection = false;
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t m = (field >> (3 * c)) & (c == 3 ? 3 : 7);
            const uint32_t mask = 1u << c;
            const uint32_t rep = Swz(c, c, c, c);
            if ((m == 3 || m == 4) && !reflection) {
                // r6 = u - 2 (n.u) n with u the unit eye position.
                w.Inst(kDp3, D(R(5), kW), {S(R(1)), S(R(1))});
                // The block runs once per unit, at the first component that needs it; r6 and r5.w
                // then stay untouched for the others. For n = (0, 0, 1) and u = (0, 0, -1), r6 is
                // (0, 0, 1), r5.w is 1 / (2 * 2) = 0.25, and sphere mapping gives s = 0 * 0.25 +
                // 0.5 = 0.5.
                w.Inst(kRsq, D(R(5), kW), {S(R(5), kWwww)});
                w.Inst(kMul, D(R(5), kXyz), {S(R(1)), S(R(5), kWwww)});
                w.Inst(kDp3, D(R(6), kW), {S(R(0)), S(R(5))});
                w.Inst(kAdd, D(R(6), kW), {S(R(6), kWwww), S(R(6), kWwww)});
                w.Inst(kMad, D(R(6), kXyz), {S(R(0), kXyzw, kNeg), S(R(6), kWwww), S(R(5))});
                // r5.w = 1 / (2 sqrt(rx^2 + ry^2 + (rz + 1)^2)).
                w.Inst(kAdd, D(R(5), kXyz), {S(R(6)), S(C(kGlFfCConst), Swz(0, 0, 2, 0))});
                w.Inst(kDp3, D(R(5), kW), {S(R(5)), S(R(5))});
                w.Inst(kRsq, D(R(5), kW), {S(R(5), kWwww)});
                w.Inst(kMul, D(R(5), kW), {S(R(5), kWwww), S(C(kGlFfCConst), kYyyy)});
                reflection = true;
            }
            switch (m) {
            // Planes are grouped by coordinate, then by unit: the T plane of unit 2 sits at base +
            // 8 + 2. Object planes take the untransformed position, eye planes r1 with its w.
            case 1: w.Inst(kDp4, D(R(3), mask), {S(C(kGlFfCObjectPlane + 8 * c + u)), S(V(0))}); break;
            case 2: w.Inst(kDp4, D(R(3), mask), {S(C(kGlFfCEyePlane + 8 * c + u)), S(R(1))}); break;
            case 3: w.Inst(kMad, D(R(3), mask), {S(R(6), rep), S(R(5), kWwww), S(C(kGlFfCConst), kYyyy)}); break;
            case 4: w.Inst(kMov, D(R(3), mask), {S(R(6), rep)}); break;
            case 5: w.Inst(kMov, D(R(3), mask), {S(R(0), rep)}); break;
            default: w.Inst(kMov, D(R(3), mask), {S(in.r, rep)}); break;
            }
        }
        if (matrix) {
            // The macro expands to four dot products that all read r3, so the result needs a
            // different register.
            w.Inst(kM4x4, D(R(4)), {S(R(3)), S(C(kGlFfCTexMatrix + 4 * u))});
            w.Inst(kMov, D(out), {S(R(4))});
        } else {
            w.Inst(kMov, D(out), {S(R(3))});
        }
        return 4;
    }
};

}  // namespace

// Writes the program for one key into the generator's token buffer and returns its length in
// words, or 0 when it does not fit. The output word and token count are set on success alone.
uint32_t __glHwWriteVertexProgram(GlFfVertexGenerator* g, const GlFfVertexKey& key, uint32_t* output_word) {
    const Analysis a = Analyse(key);
    TokenWriter w(g->tokens, kGlFfVertexTokenWords);
    VertexWriter vw{w, key, a};
    w.Word(kVs20);
    w.DclUsage(kUsagePosition, 0, D(V(0)));
    if (a.color_in) w.DclUsage(kUsageColor, 0, D(V(a.in_color)));
    if (a.normal) w.DclUsage(kUsageNormal, 0, D(V(a.in_normal)));
    if (a.secondary_in) w.DclUsage(kUsageColor, 1, D(V(a.in_secondary)));
    if (a.fog_in) w.DclUsage(kUsageFog, 0, D(V(a.in_fog)));
    for (uint32_t u = 0; u < 8; ++u)
        if (a.unit_mask & (1u << u)) w.DclUsage(kUsageTexcoord, u, D(V(a.in_tex[u])));
    uint32_t loops = 0;
    // Each looped kind gets its own integer register holding count, start 0 and step 1. Numbering
    // follows ascending kind, as the loops in the lighting code expect.
    for (uint32_t k = 0; k < 8; ++k)
        if (a.counts[k] > 4) w.Defi(loops++, static_cast<int32_t>(a.counts[k]), 0, 1, 0);
    // Transform.
    w.Inst(kM4x4, D(R(2)), {S(V(0)), S(C(kGlFfCComposite))});
    if (a.eye_pos) {
        // Three matrix rows give r1.xyz; the fourth is added only for eye-linear planes, which
        // take a four-component dot product. When nothing but depth is needed, the third row alone
        // suffices.
        w.Inst(kM4x3, D(R(1), kXyz), {S(V(0)), S(C(kGlFfCModelview))});
        if (a.eye_linear) w.Inst(kDp4, D(R(1), kW), {S(V(0)), S(C(kGlFfCModelview + 3))});
    } else if (a.eye_depth) {
        w.Inst(kDp4, D(R(1), kZ), {S(V(0)), S(C(kGlFfCModelview + 2))});
    }
    if (a.normal) {
        w.Inst(kM3x3, D(R(0), kXyz), {S(V(a.in_normal)), S(C(kGlFfCNormal))});
        if (key.k[2] & kGlFfK2Normalize) vw.Normalise(0, 0);
    }
    // From here on r2 is free for fog and lighting to reuse.
    w.Inst(kMov, D(kPos), {S(R(2))});
    // Point size.
    if (key.k[1] & kGlFfK1PointSize) {
        if (!(key.k[1] & kGlFfK1PointAtten)) {
            w.Inst(kMov, D(kPts, kX), {S(C(kGlFfCPoint), kWwww)});
        } else {
            // Same distance vector as for lights, but the size is scaled by 1 / sqrt(sum) and then
            // clamped to the limits in y and z. Size 10 with coefficients (0, 0, 1) at distance 5
            // gives 10 / sqrt(25) = 2.
            w.Inst(kDp3, D(R(4), kY | kZ), {S(R(1)), S(R(1))});
            w.Inst(kRsq, D(R(3), kY | kW), {S(R(4), kYyyy)});
            w.Inst(kDst, D(R(4)), {S(R(4)), S(R(3))});
            w.Inst(kDp3, D(R(3), kW), {S(R(4)), S(C(kGlFfCPointAtten))});
            w.Inst(kRsq, D(R(3), kW), {S(R(3), kWwww)});
            w.Inst(kMul, D(R(3), kX), {S(C(kGlFfCPoint), kXxxx), S(R(3), kWwww)});
            w.Inst(kMax, D(R(3), kX), {S(R(3), kXxxx), S(C(kGlFfCPoint), kYyyy)});
            w.Inst(kMin, D(kPts, kX), {S(R(3), kXxxx), S(C(kGlFfCPoint), kZzzz)});
        }
    }
    // Fog: the linear factor (end - c) / (end - start) of the fog
    // coordinate or the eye distance; the other modes are the hardware's.
    if (a.fog == 1) {
        // The constant's w is 1 / (end - start) and its y is end / (end - start). For start 10 and
        // end 30 they are 0.05 and 1.5, so a coordinate of 20 gives 1.5 - 1 = 0.5.
        w.Inst(kMad, D(kFog, kX), {S(C(kGlFfCFog), kWwww, kNeg), S(V(a.in_fog), kXxxx), S(C(kGlFfCFog), kYyyy)});
    } else if (a.fog == 2) {
        // The larger of z and -z is the absolute eye depth, so the sign of eye space does not
        // matter.
        w.Inst(kMax, D(R(2), kW), {S(R(1), kZzzz, kNeg), S(R(1), kZzzz)});
        w.Inst(kMad, D(kFog, kX), {S(C(kGlFfCFog), kWwww, kNeg), S(R(2), kWwww), S(C(kGlFfCFog), kYyyy)});
    } else if (const uint32_t fu = __glHwFogCoordUnit(key); fu < 8) {
        // The exponential modes of the fog coordinate: the pixel shader's.
        w.Inst(kMov, D(Reg{kTexCrdOut, fu}, kX), {S(V(a.in_fog), kXxxx)});
    }
    uint32_t word = 0;
    for (uint32_t u = 0; u < 8; ++u)
        if (a.unit_mask & (1u << u)) word |= (vw.TexCoords(u) & 7) << (3 * u);
    // Colour.
    if (!a.lighting) {
        w.Inst(kMov, D(Reg{kAttrOut, 0}, 0xF, kSat), {S(V(a.in_color))});
        if (a.secondary_in) w.Inst(kMov, D(Reg{kAttrOut, 1}, 0xF, kSat), {S(V(a.in_secondary))});
    } else {
        vw.Lighting();
    }
    w.Word(kEnd);
    if (!w.ok()) return 0;
    *output_word = word;
    g->token_count = static_cast<uint32_t>(w.size());
    return g->token_count;
}

void __glHwInitVertexProgramGenerator(GlFfVertexGenerator* g, LayerContext* device, const GlFfLayerOps* ops) {
    g->device = device;
    g->ops = ops;
    __glHwInitVertexKey(&g->ks);
    g->next_handle = -1;
    g->output_word = 0;
    g->current = -1;
    g->current_layer_handle = 0;
    g->cache.Reset();
}

void __glHwFreeVertexShaderCache(GlFfVertexGenerator* g) {
    // The layer handle is the base plus the cache slot, so the shaders have to be deleted while
    // the cache still knows which slots are live.
    g->cache.ForEachLive([g](int i, int32_t) { g->ops->delete_vs(g->device, kGlFfVertexLayerHandleBase + i); });
    g->cache.Reset();
    g->current = -1;
    g->current_layer_handle = 0;
}

bool __glHwGetFixedFunctionVertexProgram(GlFfVertexGenerator* g) {
    // An unchanged key with a current program needs no lookup. After a failure the key still
    // counts as changed or no program is current, so the next call tries again.
    if (!g->ks.changed && g->current >= 0) return true;
    bool found = false;
    int32_t evicted = 0;
    const int i = g->cache.Lookup(&g->ks.key, &found, &evicted);
    const int32_t layer_handle = kGlFfVertexLayerHandleBase + i;
    if (evicted) {
        // The slot is being reused and its layer handle with it, so the old shader must go before
        // a new one is created under the same handle.
        g->ops->delete_vs(g->device, layer_handle);
        if (g->current_layer_handle == layer_handle) g->current = -1, g->current_layer_handle = 0;
    }
    if (!found) {
        uint32_t word = 0;
        const uint32_t words = __glHwWriteVertexProgram(g, g->ks.key, &word);
        const int32_t handle = g->next_handle--;
        if (!words || g->ops->create_vs(g->device, layer_handle, g->tokens, words * 4) != 0) {
            // Without the release, a later lookup would find this key and treat a slot without a
            // shader as a hit.
            g->cache.Release(i);
            return false;
        }
        g->cache.e[i].handle = handle;
        g->cache.e[i].word = word & 0xFFFFFF;
    }
    g->output_word = g->cache.e[i].word;
    g->current = i;
    g->current_layer_handle = layer_handle;
    g->ks.changed = false;
    return true;
}

void __glHwUploadFixedFunctionConstants(GlFfVertexGenerator* g) {
    uint32_t r = 0;
    while (r < kGlFfVsConstCount) {
        if (!(g->ks.reg_dirty[r / 32] & (1u << (r % 32)))) {
            ++r;
            continue;
        }
        // Neighbouring dirty registers go out in one call. With 3, 4, 5 and 9 dirty, the calls
        // cover three registers from 3 and one from 9.
        uint32_t end = r;
        while (end < kGlFfVsConstCount && (g->ks.reg_dirty[end / 32] & (1u << (end % 32)))) ++end;
        g->ops->vs_constants(g->device, r, end - r, g->ks.c[r]);
        r = end;
    }
    std::memset(g->ks.reg_dirty, 0, sizeof g->ks.reg_dirty);
}
