// An independent per-vertex model of Direct3D 9 fixed-function vertex
// processing in double precision: eye space (plain, weighted and indexed
// blending), lighting with directional, point and spot lights, linear, exp
// and exp2 fog with range fog, and texture-coordinate generation with the
// texture matrices. Reads the 3D context's copies of the state.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "layer/core/hw3d_context.h"

namespace vpref {

using M4 = std::array<double, 16>;
struct V3 {
    double x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double Length(V3 a) { return std::sqrt(Dot(a, a)); }
// A zero vector stays zero instead of becoming NaN. Light depends on this: a missing direction or
// half vector then gives a dot product of 0 and adds nothing.
inline V3 Unit(V3 a) {
    const double l = Length(a);
    return l > 0 ? a * (1.0 / l) : V3{};
}

inline M4 ToD(const float* m) {
    M4 r{};
    for (int i = 0; i < 16; ++i) r[i] = m[i];
    return r;
}
// Points are row vectors here, so Mul(a, b) applies a first and b second; EyeSpace relies on that
// for world, then view.
inline M4 Mul(const M4& a, const M4& b) {
    M4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r[4 * i + j] += a[4 * i + k] * b[4 * k + j];
    return r;
}
// Gauss-Jordan; the identity for a singular matrix.
inline M4 Inverse(const M4& m) {
    // The left half starts as the matrix and the right half as the identity. Row steps that turn
    // the left half into the identity leave the inverse in the right one.
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j) a[i][j] = j < 4 ? m[4 * i + j] : (j - 4 == i ? 1.0 : 0.0);
    for (int c = 0; c < 4; ++c) {
        // Takes the largest remaining entry of the column as the pivot, which limits rounding
        // errors and avoids a zero on the diagonal when a lower row can serve.
        int best = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[best][c])) best = r;
        if (std::fabs(a[best][c]) < 1e-300) {
            M4 id{};
            for (int i = 0; i < 4; ++i) id[5 * i] = 1;
            return id;
        }
        for (int j = 0; j < 8; ++j) std::swap(a[c][j], a[best][j]);
        // The pivot is copied first because the loop overwrites a[c][c] with 1 on its way; `f`
        // below is copied for the same reason.
        const double p = a[c][c];
        for (int j = 0; j < 8; ++j) a[c][j] /= p;
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double f = a[r][c];
            for (int j = 0; j < 8; ++j) a[r][j] -= f * a[c][j];
        }
    }
    M4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r[4 * i + j] = a[i][4 + j];
    return r;
}
// The translation is in elements 12 to 14. No w is computed, so there is no perspective divide,
// and the matrices are taken to be affine.
inline V3 Point(V3 p, const M4& m) {
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}
// Leaves out the translation, since moving the origin must not change a direction.
inline V3 Direction(V3 p, const M4& m) {
    return {p.x * m[0] + p.y * m[4] + p.z * m[8], p.x * m[1] + p.y * m[5] + p.z * m[9],
            p.x * m[2] + p.y * m[6] + p.z * m[10]};
}

// One input vertex.
struct Vertex {
    // The defaults describe a vertex with a normal, no colours and two texture coordinates. The
    // weights stored here are the explicit ones; EyeSpace derives the last weight itself.
    V3 position;
    double weight[3] = {};
    uint32_t indices = 0;  // index byte i at bits 8i
    bool hasNormal = true;
    V3 normal;
    bool hasDiffuse = false, hasSpecular = false;
    uint32_t diffuse = 0, specular = 0;
    double tex[4] = {};
    int texWords = 2;
};

enum class Blend { kNone, kWeights, kIndexed };

struct Eye {
    V3 position, normal;
    double distance = 0;
};

inline float RsFloat(const Hw3DContext* hw, unsigned rs) {
    float f;
    // Render states are 32-bit words, and the floating-point ones hold the bits of a float, so the
    // bits are copied rather than the number converted.
    std::memcpy(&f, &hw->render_state[rs], 4);
    return f;
}

// World i x view for every matrix the vertex blends, blended by its
// weights; the normal matrix is the same blend of the inverses.
inline Eye EyeSpace(const Hw3DContext* hw, const Vertex& v, Blend blend, int weights) {
    const M4 view = ToD(hw->transform[kHw3DTransformView]);
    auto eyeMatrix = [&](int slot) {
        int world = slot;
        // In indexed mode each slot picks its matrix by a byte of the vertex: indices 0x0201 send
        // slot 0 to world matrix 1 and slot 1 to matrix 2. Indices above 3 are clamped to 3.
        // Otherwise the slot number is the matrix number.
        if (blend == Blend::kIndexed) world = std::min<int>((v.indices >> (8 * slot)) & 0xFF, 3);
        return Mul(ToD(hw->transform[kHw3DTransformWorld + world]), view);
    };
    M4 e{}, n{};
    // `weights` counts the explicit weights, at most 3, and one more matrix than that is blended.
    // Without blending the loop runs once with weight 1.
    const int count = blend == Blend::kNone ? 0 : weights;
    double rest = 1.0;
    for (int i = 0; i <= count; ++i) {
        // The last matrix gets whatever the others leave, so the weights add up to 1: with 0.5 and
        // 0.3 given, the third has 0.2.
        const double w = i < count ? v.weight[i] : rest;
        rest -= i < count ? v.weight[i] : 0.0;
        const M4 m = eyeMatrix(i), inv = Inverse(m);
        for (int k = 0; k < 16; ++k) {
            e[k] += w * m[k];
            n[k] += w * inv[k];
        }
    }
    Eye out;
    out.position = Point(v.position, e);
    out.distance = Length(out.position);
    if (v.hasNormal) {
        const V3 a = v.normal;
        // Each component is a row of the inverse times the normal, which is the transposed inverse
        // that keeps normals perpendicular under uneven scaling. A world scale of 2 turns (0, 0,
        // 1) into (0, 0, 0.5); the length stays that way unless render state 143 asks for unit
        // normals.
        out.normal = {a.x * n[0] + a.y * n[1] + a.z * n[2], a.x * n[4] + a.y * n[5] + a.z * n[6],
                      a.x * n[8] + a.y * n[9] + a.z * n[10]};
        if (hw->render_state[143]) out.normal = Unit(out.normal);
    }
    return out;
}

struct Colour {
    // Channels run from 0 to 1 but are not clamped while light is summed; Bytes does that at the
    // end.
    double r = 0, g = 0, b = 0;
};
inline Colour Mul(Colour a, Colour b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
inline Colour Add(Colour a, Colour b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Colour Scale(Colour a, double s) { return {a.r * s, a.g * s, a.b * s}; }
inline Colour FromFloats(const float* f) { return {f[0], f[1], f[2]}; }
inline Colour FromWord(uint32_t w) { return {((w >> 16) & 0xFF) / 255.0, ((w >> 8) & 0xFF) / 255.0, (w & 0xFF) / 255.0}; }

struct Lit {
    Colour diffuse, specular;
    uint32_t diffuseAlpha = 0, specularAlpha = 0;  // bits 24-31
};

inline uint32_t AlphaWord(double a) {
    // Written as a negation so that NaN gives 0 as well. Values in between are truncated: 0.5 *
    // 255 = 127.5 becomes 0x7F000000.
    if (!(a > 0)) return 0;
    if (a >= 1) return 0xFF000000u;
    return static_cast<uint32_t>(a * 255.0) << 24;
}

// D3D9 lighting: diffuse = emissive + global ambient x ambient + sum of
// att x spot x (La x ambient + max(N.L, 0) x Ld x diffuse); specular = sum of
// att x spot x (N.H)^power x Ls x specular where N.L > 0.
inline Lit Light(const Hw3DContext* hw, const Vertex& v, const Eye& eye) {
    const unsigned* rs = reinterpret_cast<const unsigned*>(hw->render_state);
    const float* mat = hw->material;  // diffuse, ambient, specular, emissive, power
    const bool colourVertex = rs[141] != 0;
    auto source = [&](unsigned state, const float* material, Colour* c, uint32_t* alpha) {
        const unsigned s = rs[state];
        // A vertex colour is used if vertex colours are enabled, the state selects it and the
        // vertex has it; if one of these fails, the material's colour stands in. The alpha follows
        // the same choice. `alpha` may be null, as it is for ambient and emissive.
        if (colourVertex && s == 1 && v.hasDiffuse) {
            *c = FromWord(v.diffuse);
            if (alpha) *alpha = v.diffuse & 0xFF000000u;
        } else if (colourVertex && s == 2 && v.hasSpecular) {
            *c = FromWord(v.specular);
            if (alpha) *alpha = v.specular & 0xFF000000u;
        } else {
            *c = FromFloats(material);
            if (alpha) *alpha = AlphaWord(material[3]);
        }
    };
    Lit out;
    Colour ca, cd, cs, ce;
    source(147, mat + 4, &ca, nullptr);
    source(145, mat, &cd, &out.diffuseAlpha);
    source(146, mat + 8, &cs, &out.specularAlpha);
    source(148, mat + 12, &ce, nullptr);
    const unsigned amb = rs[139];
    const Colour ga = FromWord(amb);
    // This part does not depend on lights, so it remains when no light is enabled or reaches the
    // vertex.
    out.diffuse = Add(ce, Mul(ga, ca));
    const M4 view = ToD(hw->transform[kHw3DTransformView]);
    // Without a normal the zero vector makes N.L zero, so the lights add just their ambient part.
    const V3 n = v.hasNormal ? eye.normal : V3{};
    const bool specular = rs[29] != 0, local = rs[142] != 0;
    const double power = mat[16];
    const unsigned count = std::min<unsigned>(hw->vp_light_count, kHw3DVpLights);
    for (unsigned j = 0; j < count; ++j) {
        const Hw3DLight& l = hw->vp_light[j];
        double att = 1;
        V3 toLight;
        if (l.type == 3) {
            // Light directions point away from the light, so they are reversed to point towards
            // it. A light of this type has no position, and its attenuation stays 1.
            toLight = Unit(Direction({-l.direction[0], -l.direction[1], -l.direction[2]}, view));
        } else if (l.type == 1 || l.type == 2) {
            const V3 lv = Point({l.position[0], l.position[1], l.position[2]}, view) - eye.position;
            const double d = Length(lv);
            // The negated test also drops a NaN distance. A light exactly at its range, or exactly
            // at the vertex, adds nothing; the latter would give no direction to divide out.
            if (!(d < l.range) || d == 0) continue;
            const double den = l.attenuation0 + l.attenuation1 * d + l.attenuation2 * d * d;
            // A zero denominator gives 2^64 instead of infinity, because infinity times a black
            // channel would be NaN. With attenuations 1, 0.5, 0 and d = 2, the denominator is 2
            // and att is 0.5.
            att = den == 0 ? 18446744073709551616.0 : 1.0 / den;
            toLight = lv * (1.0 / d);
            if (l.type == 2) {
                const V3 axis = Unit(Direction({-l.direction[0], -l.direction[1], -l.direction[2]}, view));
                const double rho = Dot(toLight, axis);
                // theta and phi are full cone angles, hence the halves. Beyond the outer cone the
                // light is skipped, ambient included, and inside the inner cone it keeps its full
                // strength. For 60 and 90 degrees the cosines are 0.866 and 0.707, so rho = 0.8
                // gives about 0.58 before the falloff power.
                const double cosTheta = std::cos(l.theta * 0.5), cosPhi = std::cos(l.phi * 0.5);
                if (!(rho > cosPhi)) continue;
                if (rho < cosTheta) {
                    const double scale = cosTheta == cosPhi ? 1.0 : 1.0 / (cosTheta - cosPhi);
                    att *= std::pow((rho - cosPhi) * scale, l.falloff);
                }
            }
        } else {
            continue;
        }
        // Added before the N.L test, so a surface facing away from the light still gets its
        // ambient part.
        out.diffuse = Add(out.diffuse, Scale(Mul(FromFloats(l.ambient), ca), att));
        const double nl = Dot(n, toLight);
        if (!(nl > 0)) continue;
        out.diffuse = Add(out.diffuse, Scale(Mul(FromFloats(l.diffuse), cd), att * nl));
        if (!specular) continue;
        // The local viewer uses the true direction from the vertex to the eye at the origin.
        // Otherwise it is the constant (0, 0, -1), as the eye looks along +z.
        const V3 toEye = local ? Unit(eye.position) * -1.0 : V3{0, 0, -1};
        const double nh = Dot(n, Unit(toLight + toEye));
        if (!(nh > 0)) continue;
        out.specular = Add(out.specular, Scale(Mul(FromFloats(l.specular), cs), att * std::pow(nh, power)));
    }
    return out;
}

// NaN fails both comparisons and comes out as 0.
inline double Clamp01(double x) { return x > 1 ? 1 : (x > 0 ? x : 0); }
// Channel bytes of a packed colour (r, g, b), from a model colour.
inline void Bytes(Colour c, int* out) {
    out[0] = static_cast<int>(Clamp01(c.r) * 255.0);
    out[1] = static_cast<int>(Clamp01(c.g) * 255.0);
    out[2] = static_cast<int>(Clamp01(c.b) * 255.0);
}

// The vertex fog value (1 for no fog).
inline double Fog(const Hw3DContext* hw, const Eye& eye) {
    const unsigned* rs = reinterpret_cast<const unsigned*>(hw->render_state);
    // Range fog measures the distance to the eye, plain fog the depth alone.
    const double d = rs[48] ? eye.distance : std::fabs(eye.position.z);
    const double density = RsFloat(hw, 38), start = RsFloat(hw, 36), end = RsFloat(hw, 37);
    switch (rs[140]) {
    case 1: return std::exp(-density * d);
    case 2: return std::exp(-(density * d) * (density * d));
    // Not clamped here, as FogByte does it: start 10, end 20 and d = 15 give 0.5 and byte 127,
    // while a vertex nearer than start gives more than 1.
    case 3: return (end - d) / (end - start);
    default: return 1;
    }
}
inline int FogByte(double f) { return static_cast<int>(Clamp01(f) * 255.0); }

// Texture coordinates of stage i (up to four components); returns the count.
inline int TexCoords(const Hw3DContext* hw, int stage, const Vertex& v, const Eye& eye, double* out) {
    const unsigned* rs = reinterpret_cast<const unsigned*>(hw->render_state);
    const unsigned index = hw->stage_state[stage][11];
    // The number of components the texture matrix puts out. Values outside 1 to 4 mean that the
    // matrix is not applied.
    const unsigned n = hw->stage_state[stage][24] & 0xF;
    const M4 m = ToD(hw->transform[stage]);
    // Points from the eye to the vertex, the opposite of the direction used for specular light,
    // because the reflections below start from the incoming ray.
    const V3 toVertex = rs[142] ? Unit(eye.position) : V3{0, 0, 1};
    const V3 normal = v.hasNormal ? eye.normal : V3{};
    double src[4] = {0, 0, 0, 1};
    int words = 3;
    switch (index & 0xFFFF0000u) {
    case 0x10000:
        // Returns before the matrix is applied, so that its translation cannot turn the zeros into
        // something else.
        if (!v.hasNormal) {
            const int count = (n >= 1 && n <= 4) ? static_cast<int>(n) : 3;
            for (int c = 0; c < count; ++c) out[c] = 0;
            return count;
        }
        src[0] = normal.x, src[1] = normal.y, src[2] = normal.z;
        break;
    case 0x20000: src[0] = eye.position.x, src[1] = eye.position.y, src[2] = eye.position.z; break;
    case 0x30000: {
        // Mirrors the view ray at the normal: the ray (0, 0, 1) on a surface with normal (0, 0,
        // -1) comes back as (0, 0, -1).
        const V3 r = toVertex - normal * (2 * Dot(normal, toVertex));
        src[0] = r.x, src[1] = r.y, src[2] = r.z;
        break;
    }
    case 0x40000: {
        const V3 r = toVertex - normal * (2 * Dot(normal, toVertex));
        // Sphere mapping: the reflection (0, 0, -1), straight back to the eye, gives mm = 2 and
        // the map's centre (0.5, 0.5). mm is 0 for (0, 0, 1), where the centre is used too.
        const double mm = std::sqrt(r.x * r.x + r.y * r.y + (r.z - 1) * (r.z - 1));
        src[0] = mm > 0 ? 0.5 * r.x / mm + 0.5 : 0.5;
        src[1] = mm > 0 ? 0.5 * r.y / mm + 0.5 : 0.5;
        src[2] = 1, src[3] = 0;
        words = 2;
        break;
    }
    default:
        words = v.texWords;
        // A 1 follows the last coordinate given. With two coordinates it meets the third matrix
        // row, so m[8] and m[9] act as the translation: u = 0.25 with an identity matrix but m[8]
        // = 0.5 gives 0.75.
        for (int c = 0; c < 4; ++c) src[c] = c < words ? v.tex[c] : (c == words ? 1 : 0);
        if (words == 2) src[2] = 1, src[3] = 0;  // (u, v, 1, 0)
        if (words == 1) src[1] = 1, src[2] = 0, src[3] = 0;
        break;
    }
    // Untransformed coordinates keep the count of their source: two for sphere mapping, three for
    // the other generated ones, and the vertex's own count otherwise.
    if (n < 1 || n > 4) {
        for (int c = 0; c < words; ++c) out[c] = src[c];
        return words;
    }
    for (unsigned c = 0; c < n; ++c)
        out[c] = src[0] * m[c] + src[1] * m[4 + c] + src[2] * m[8 + c] + src[3] * m[12 + c];
    return static_cast<int>(n);
}

}  // namespace vpref
