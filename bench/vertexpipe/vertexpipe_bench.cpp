// The software vertex pipeline: transform only, blending with three
// weights, and rejection of a wholly outside draw (two-pass against single
// pass), at batch sizes 4, 64, 1 k and 64 k, each against a plain
// per-vertex transform of the same vertices; and lit vertices (one
// directional light with specular, eight point or spot lights, range fog, a
// sphere map with a texture matrix) at 64 and 64 k against a plain scalar
// float loop of the same lighting on the same vertices (the state turned
// into eye-space lights and premultiplied colours once per draw, then per
// vertex the transform, normal, lights, packing, fog and texture
// coordinates), and against the double-precision model of the tests.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/draw/draw_ops.h"
#include "layer/vertexpipe/vp_pipeline.h"
#include "tools/vertexpipe_reference/vp_light_reference.h"
#include "tools/layer_host/fake_host.h"

namespace {

using nivra_bench::Side;
using nivra_bench::SideBySide;

// Owns both hw and block and releases them in its destructor, so the helpers take it by reference.
// The member initialisers allocate before the constructor body runs, so the body can clear block
// and hang it on hw straight away.
struct Rig {
    LayerContext ctx{};
    Hw3DContext* hw = new Hw3DContext{};
    DrawOps ops{};
    void* block = std::aligned_alloc(16, kVpPipelineBytes);
    Rig() {
        fake::Reset();
        ctx.draw_ops = &ops;
        std::memset(block, 0, kVpPipelineBytes);
        hw->pipeline = static_cast<VpPipeline*>(block);
        hw->layer = &ctx;
        hw->generation = 4;
        ctx.current_3d = hw;
        for (auto& m : hw->transform)
            for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        // Every matrix starts as the identity. The view then moves vertices 5 along z, and the
        // projection copies eye z into w. A vertex at z = 0 gets w = 5, and the benchmark's range
        // of 0 to just under 1 keeps w between 5 and 6, well away from a divide by zero.
        hw->transform[kHw3DTransformView][14] = 5.0f;
        hw->transform[kHw3DTransformProjection][11] = 1.0f;
        hw->transform[kHw3DTransformProjection][15] = 0.0f;
        hw->viewport = {0, 0, 640, 480, 0.0f, 1.0f};
        hw->vp_dirty = kHw3DVpDirtyAll;
        hw->render_state[136] = 1;
        BuildVertexPipeline(hw, 0);
    }
    ~Rig() {
        // hw->pipeline points into block, so the pipeline has to be forgotten while that memory
        // still exists; freeing block comes after.
        VpForgetPipeline(hw->pipeline);
        std::free(block);
        delete hw;
    }
    // The stride is in bytes here and must fit the vertex format: 12 for a bare position, 24 with
    // three weights, 32 for the eight floats of a lit vertex. Vertices are handed over by pointer
    // in the draw itself, with just the stride set on stream 0.
    ULONG Draw(const float* v, ULONG count, ULONG fvf, ULONG stride, ULONG flags) {
        hw->vp_decl.input_format = fvf;
        hw->stream[0].stride = stride;
        VpDraw d{};
        d.primitive_type = 4;
        d.user_vertices = v;
        d.vertex_count = count;
        d.flags = flags;
        return VpRunDraw(&ctx, &d);
    }
};

// The floor: one matrix-vector product, divide and viewport map per vertex.
void Reference(const float* v, ULONG count, ULONG stride_words, const float* m, float* out) {
    // The stride here counts floats, not bytes as in Rig::Draw, so the same buffers are passed as
    // 3 or 6. Each vertex writes four floats, so out must hold 4 * count.
    for (ULONG i = 0; i < count; ++i, v += stride_words, out += 4) {
        const float x = v[0], y = v[1], z = v[2];
        float c[4];
        for (int k = 0; k < 4; ++k) c[k] = x * m[k] + y * m[4 + k] + z * m[8 + k] + m[12 + k];
        const float rhw = 1.0f / c[3];
        out[0] = c[0] * rhw * 640.0f;
        out[1] = 480.0f - c[1] * rhw * 480.0f;
        out[2] = c[2] * rhw;
        out[3] = rhw;
    }
}

// The order must match kNames in LitBenchmarks, which is indexed by the value of the enumerator.
enum class Lit { kDirectional, kPoints, kSpots, kRangeFog, kSphereMap };

// Writes one lighting case straight into the context arrays. FloatLighting and ModelOf later read
// the same arrays, so both sides of a measurement work from one description of the scene.
void SetUpLighting(Rig& rig, Lit what) {
    Hw3DContext* hw = rig.hw;
    ULONG* rs = hw->render_state;
    rs[137] = 1, rs[29] = 1, rs[139] = 0x00202020;
    // Clears the fog and texture-coordinate settings that an earlier case may have turned on, so
    // that the cases can run in sequence on one rig without leaking into each other.
    rs[28] = rs[140] = rs[48] = 0;
    hw->stage_state[0][11] = hw->stage_state[0][24] = 0;
    // As FloatLighting reads it, the array holds four colours of four floats each, diffuse,
    // ambient, specular and emitted, followed by the specular power of 20 at index 16.
    const float mat[17] = {0.8f, 0.7f, 0.6f, 1, 0.3f, 0.3f, 0.3f, 1, 1, 1, 1, 1, 0.05f, 0, 0.1f, 0, 20};
    std::memcpy(hw->material, mat, sizeof mat);
    const ULONG count = (what == Lit::kPoints || what == Lit::kSpots) ? 8 : 1;
    for (ULONG j = 0; j < count; ++j) {
        Hw3DLight& l = hw->vp_light[j];
        // Starting from a cleared light matters because the slots are reused between cases;
        // attenuation2, for instance, is not assigned below and relies on this reset.
        l = Hw3DLight{};
        l.type = what == Lit::kPoints ? 1 : what == Lit::kSpots ? 2 : 3;
        for (int c = 0; c < 4; ++c) l.diffuse[c] = l.specular[c] = 0.5f, l.ambient[c] = 0.05f;
        const float fj = static_cast<float>(j);
        // The lights sit on a unit circle at z = -2, one radian apart, and lean towards its axis
        // while facing +z, where the vertices are. Light 0 is at (1, 0, -2) with direction (-0.2,
        // 0, 1). The direction is not unit length; FloatLighting normalises it.
        const float pos[3] = {std::cos(fj), std::sin(fj), -2.0f}, dir[3] = {-0.2f * pos[0], -0.2f * pos[1], 1.0f};
        std::memcpy(l.position, pos, 12);
        std::memcpy(l.direction, dir, 12);
        // With these values a light 2.5 away is scaled by 1 / (1 + 0.1 * 2.5) = 0.8. Theta and phi
        // are full cone angles in radians, and FloatLighting halves them before taking cosines.
        l.range = 20, l.attenuation0 = 1, l.attenuation1 = 0.1f, l.theta = 0.5f, l.phi = 1.0f, l.falloff = 1;
    }
    hw->vp_light_count = count;
    if (what == Lit::kRangeFog) {
        // The fog limits are floats kept in integer state words, so their bits are copied instead
        // of assigned; an assignment would store the integer 4, which reads back as a tiny float.
        // The vertices lie roughly 5 to 6 from the eye, between the limits 4 and 7, so they get
        // partial fog.
        rs[28] = 1, rs[140] = 3, rs[48] = 1;
        const float start = 4, end = 7;
        std::memcpy(&rs[36], &start, 4);
        std::memcpy(&rs[37], &end, 4);
    }
    if (what == Lit::kSphereMap) {
        hw->stage_state[0][11] = 0x40000;
        hw->stage_state[0][24] = 2;
        // Scales the first coordinate by 0.5 and shifts it by 0.25, so a generated 0 becomes 0.25
        // and a generated 1 becomes 0.75. The entries stay set for later cases, where the float
        // loop does not read them.
        hw->transform[0][0] = 0.5f, hw->transform[0][12] = 0.25f;
    }
    // The state above was stored directly into the context, so all dirty bits are raised for the
    // next draw to pick it up.
    hw->vp_dirty = kHw3DVpDirtyAll;
}

// The model of every vertex: eye space, lighting, fog and the coordinates.
double ModelOf(const Rig& rig, const std::vector<vpref::Vertex>& vs, Lit what) {
    // The sum has no meaning as a picture value. It makes the result depend on the work for each
    // vertex, so the caller can store it and the compiler cannot drop the calculation.
    double sum = 0;
    for (const vpref::Vertex& v : vs) {
        const vpref::Eye eye = vpref::EyeSpace(rig.hw, v, vpref::Blend::kNone, 0);
        const vpref::Lit lit = vpref::Light(rig.hw, v, eye);
        sum += lit.diffuse.r + lit.specular.g;
        if (what == Lit::kRangeFog) sum += vpref::Fog(rig.hw, eye);
        if (what == Lit::kSphereMap) {
            double t[4];
            vpref::TexCoords(rig.hw, 0, v, eye, t);
            sum += t[0];
        }
    }
    return sum;
}

// The plain float loop of the lit cases: what any per-vertex lighting loop
// does, with the draw's constant work hoisted out of it.
struct FloatLighting {
    struct Light {
        ULONG type;
        float pos[3], dir[3], axis[3];
        float range, a0, a1, a2, cos_theta, cos_phi, scale, falloff;
        float amb[3], dif[3], spe[3];
    };
    float wvp[16], wv[16], nm[9], tex[16];
    Light light[kHw3DVpLights];
    ULONG count = 0;
    float base[3], power;
    bool specular, local, normalise, range_fog, linear_fog, sphere;
    float fog_start, fog_end;

    explicit FloatLighting(const Rig& rig) {
        const Hw3DContext* hw = rig.hw;
        const vpref::M4 view = vpref::ToD(hw->transform[kHw3DTransformView]);
        const vpref::M4 e = vpref::Mul(vpref::ToD(hw->transform[kHw3DTransformWorld]), view);
        // Vectors are rows, so matrices multiply from left to right: world, then view, then
        // projection. Translation therefore sits in elements 12 to 14, which the loops in Run add
        // without a factor.
        const vpref::M4 p = vpref::Mul(e, vpref::ToD(hw->transform[kHw3DTransformProjection]));
        const vpref::M4 inv = vpref::Inverse(e);
        for (int i = 0; i < 16; ++i) wv[i] = float(e[i]), wvp[i] = float(p[i]), tex[i] = hw->transform[0][i];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) nm[3 * r + c] = float(inv[4 * c + r]);
        const ULONG* rs = hw->render_state;
        const float* mat = hw->material;
        float ga[3];
        for (int c = 0; c < 3; ++c) ga[c] = float((rs[139] >> (16 - 8 * c)) & 0xFF) / 255.0f;
        // The part of the diffuse colour that depends on no light: the emitted colour plus global
        // ambient times material ambient. With the state from SetUpLighting, red is 0.05 + 32 /
        // 255 * 0.3, about 0.088.
        for (int c = 0; c < 3; ++c) base[c] = mat[12 + c] + ga[c] * mat[4 + c];
        power = mat[16];
        specular = rs[29] != 0, local = rs[142] != 0, normalise = rs[143] != 0;
        range_fog = rs[48] != 0, linear_fog = rs[28] && rs[140] == 3;
        sphere = hw->stage_state[0][11] == 0x40000;
        std::memcpy(&fog_start, &rs[36], 4);
        std::memcpy(&fog_end, &rs[37], 4);
        count = hw->vp_light_count;
        for (ULONG j = 0; j < count; ++j) {
            const Hw3DLight& l = hw->vp_light[j];
            Light& o = light[j];
            o.type = l.type;
            // Lights are given in world space, so the view alone takes them to eye space; the
            // world matrix applies to vertices. The direction is negated so that it points from
            // the surface to the light, as the dot products in Run expect.
            const vpref::V3 pos = vpref::Point({l.position[0], l.position[1], l.position[2]}, view);
            const vpref::V3 axis = vpref::Unit(vpref::Direction({-l.direction[0], -l.direction[1], -l.direction[2]}, view));
            const float pv[3] = {float(pos.x), float(pos.y), float(pos.z)}, av[3] = {float(axis.x), float(axis.y), float(axis.z)};
            std::memcpy(o.pos, pv, 12);
            std::memcpy(o.dir, av, 12);
            std::memcpy(o.axis, av, 12);
            o.range = l.range, o.a0 = l.attenuation0, o.a1 = l.attenuation1, o.a2 = l.attenuation2;
            o.cos_theta = std::cos(l.theta * 0.5f), o.cos_phi = std::cos(l.phi * 0.5f);
            // Maps the band between the two cones onto 0 to 1. Theta 0.5 and phi 1.0 give cosines
            // of about 0.969 and 0.878 and a scale near 10.95, so a cosine of 0.923 yields about
            // 0.5. Equal cosines would divide by zero; the 1 is a harmless filler, since no angle
            // can then fall between them.
            o.scale = o.cos_theta == o.cos_phi ? 1.0f : 1.0f / (o.cos_theta - o.cos_phi);
            o.falloff = l.falloff;
            for (int c = 0; c < 3; ++c)
                o.amb[c] = l.ambient[c] * mat[4 + c], o.dif[c] = l.diffuse[c] * mat[c], o.spe[c] = l.specular[c] * mat[8 + c];
        }
    }

    static uint32_t Pack(const float* c, uint32_t alpha) {
        // Clamps to 0 to 1 and truncates, so 0.5 becomes 127. A NaN fails both comparisons and
        // ends as 0, which matters because converting it to an integer would be undefined. The
        // alpha argument of Pack must already be shifted into the top byte.
        auto byte = [](float x) { return uint32_t(x >= 1 ? 255.0f : x > 0 ? x * 255.0f : 0.0f); };
        return alpha | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
    }

    // Eight input floats a vertex (position, normal, texture pair), eight
    // output words (screen position, diffuse, specular, texture pair).
    void Run(const float* in, ULONG n, float* out) const {
        for (ULONG i = 0; i < n; ++i, in += 8, out += 8) {
            const float x = in[0], y = in[1], z = in[2];
            float clip[4], e[3], nv[3];
            for (int k = 0; k < 4; ++k) clip[k] = x * wvp[k] + y * wvp[4 + k] + z * wvp[8 + k] + wvp[12 + k];
            for (int k = 0; k < 3; ++k) e[k] = x * wv[k] + y * wv[4 + k] + z * wv[8 + k] + wv[12 + k];
            for (int k = 0; k < 3; ++k) nv[k] = in[3] * nm[3 * k] + in[4] * nm[3 * k + 1] + in[5] * nm[3 * k + 2];
            if (normalise) {
                const float l2 = nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2];
                // A zero normal stays zero instead of becoming NaN, and then fails the facing test
                // for every light.
                const float r = l2 > 0 ? 1.0f / std::sqrt(l2) : 0.0f;
                for (float& c : nv) c *= r;
            }
            const float rhw = 1.0f / clip[3];
            // For the first benchmark vertex, (-0.5, 0.5, 0), w is 5 and rhw 0.2, which gives x =
            // (-0.05 + 0.5) * 640 = 288 and y = (0.5 - 0.05) * 480 = 216. Screen y grows
            // downwards, hence the subtraction.
            out[0] = (clip[0] * rhw * 0.5f + 0.5f) * 640.0f;
            out[1] = (0.5f - clip[1] * rhw * 0.5f) * 480.0f;
            out[2] = clip[2] * rhw;
            out[3] = rhw;
            float dif[3] = {base[0], base[1], base[2]}, spe[3] = {0, 0, 0};
            for (ULONG j = 0; j < count; ++j) {
                const Light& l = light[j];
                float att = 1, to[3];
                if (l.type == 3) {
                    std::memcpy(to, l.dir, 12);
                } else {
                    const float lv[3] = {l.pos[0] - e[0], l.pos[1] - e[1], l.pos[2] - e[2]};
                    const float d = std::sqrt(lv[0] * lv[0] + lv[1] * lv[1] + lv[2] * lv[2]);
                    // A light at its range or beyond adds nothing, not even ambient. The
                    // zero-distance test protects the 1 / d below, and the negated comparison also
                    // skips a NaN distance.
                    if (!(d < l.range) || d == 0) continue;
                    att = 1.0f / (l.a0 + l.a1 * d + l.a2 * d * d);
                    const float r = 1.0f / d;
                    for (int k = 0; k < 3; ++k) to[k] = lv[k] * r;
                    if (l.type == 2) {
                        const float rho = to[0] * l.axis[0] + to[1] * l.axis[1] + to[2] * l.axis[2];
                        // Outside the outer cone the light is dropped entirely, ambient included.
                        // Inside the inner cone the attenuation stays as it is, and between the
                        // two it fades by the scaled cosine raised to the falloff.
                        if (!(rho > l.cos_phi)) continue;
                        if (rho < l.cos_theta) att *= std::pow((rho - l.cos_phi) * l.scale, l.falloff);
                    }
                }
                // Ambient is added before the facing test, so a vertex turned away from the light
                // still receives it, reduced by distance and cone like the other terms.
                for (int c = 0; c < 3; ++c) dif[c] += att * l.amb[c];
                const float nl = nv[0] * to[0] + nv[1] * to[1] + nv[2] * to[2];
                if (!(nl > 0)) continue;
                for (int c = 0; c < 3; ++c) dif[c] += att * nl * l.dif[c];
                if (!specular) continue;
                float h[3];
                // The half vector is the light direction plus the direction to the viewer. A local
                // viewer sits at the eye-space origin, so that direction is the negated unit
                // vertex position; otherwise it is fixed at (0, 0, -1), which costs no square
                // root.
                if (local) {
                    const float el = 1.0f / std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
                    for (int k = 0; k < 3; ++k) h[k] = to[k] - e[k] * el;
                } else {
                    h[0] = to[0], h[1] = to[1], h[2] = to[2] - 1.0f;
                }
                const float hl = 1.0f / std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
                const float nh = (nv[0] * h[0] + nv[1] * h[1] + nv[2] * h[2]) * hl;
                // Written as a negated comparison so that NaN is skipped too. That arises when the
                // light direction cancels the viewer direction exactly: h is then zero and its
                // inverse length infinite.
                if (!(nh > 0)) continue;
                const float s = att * std::pow(nh, power);
                for (int c = 0; c < 3; ++c) spe[c] += s * l.spe[c];
            }
            // The fog factor travels in the top byte of the specular word, where 0xFF means no
            // fog. For the first benchmark vertex in the range-fog case the distance is
            // sqrt(25.5), about 5.05, so the factor is (7 - 5.05) / 3 = 0.65 and the byte 165.
            uint32_t fog = 0xFF000000u;
            if (linear_fog) {
                const float d = range_fog ? std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]) : std::fabs(e[2]);
                const float f = (fog_end - d) / (fog_end - fog_start);
                fog = uint32_t((f >= 1 ? 1.0f : f > 0 ? f : 0.0f) * 255.0f) << 24;
            }
            const uint32_t words[2] = {Pack(dif, 0xFF000000u), Pack(spe, fog)};
            // The packed colours go into the float buffer as raw bits; assigning them would
            // convert the integers to float values and destroy the packing.
            std::memcpy(out + 4, words, 8);
            float u = in[6], v = in[7];
            if (sphere) {
                const float ne = nv[0] * e[0] + nv[1] * e[1] + nv[2] * e[2];
                const float r[3] = {e[0] - 2 * ne * nv[0], e[1] - 2 * ne * nv[1], e[2] - 2 * ne * nv[2]};
                const float m = 2.0f * std::sqrt(r[0] * r[0] + r[1] * r[1] + (r[2] + 1) * (r[2] + 1));
                const float su = r[0] / m + 0.5f, sv = r[1] / m + 0.5f;
                u = su * tex[0] + sv * tex[4] + tex[12];
                v = su * tex[1] + sv * tex[5] + tex[13];
            }
            out[6] = u, out[7] = v;
        }
    }
};

void LitBenchmarks(Rig& rig) {
    static const char* const kNames[] = {"directional+specular", "8 point lights", "8 spot lights",
                                         "range fog", "sphere map+matrix"};
    for (ULONG n : {64u, 65536u}) {
        std::vector<float> in(n * 8);
        std::vector<vpref::Vertex> vs(n);
        // Positions run along a short diagonal that repeats every 97 vertices. The normals have z
        // = -0.5, towards both the eye and the lights. The model's copy takes position and normal
        // but not the texture pair.
        for (ULONG i = 0; i < n; ++i) {
            const float f = static_cast<float>(i % 97) / 97.0f;
            const float v[8] = {f - 0.5f, 0.5f - f, f, 0.3f, 0.9f - f, -0.5f, f, 1 - f};
            std::memcpy(&in[8 * i], v, sizeof v);
            vs[i].position = {v[0], v[1], v[2]};
            vs[i].normal = {v[3], v[4], v[5]};
        }
        // Small batches need many repeats for a steady time and large ones few: 64 vertices give
        // 315 rounds, 65536 give 3.
        const int rounds = static_cast<int>(20000 / n) + 3;
        for (Lit what : {Lit::kDirectional, Lit::kPoints, Lit::kSpots, Lit::kRangeFog, Lit::kSphereMap}) {
            // Has to come before both measurements, since the pipeline and the float loop each
            // read the case from the rig. FloatLighting is built inside the timed lambda, so its
            // per-draw set-up counts towards the floor.
            SetUpLighting(rig, what);
            volatile double sink = 0;
            std::vector<float> out(n * 8);
            const Side s = SideBySide([&] { rig.Draw(in.data(), n, 0x112, 32, 0); },
                                      [&] { FloatLighting(rig).Run(in.data(), n, out.data()); }, rounds);
            const Side model = SideBySide([&] { rig.Draw(in.data(), n, 0x112, 32, 0); },
                                          [&] { sink = sink + ModelOf(rig, vs, what); }, rounds, 3);
            // Vertices per nanosecond times 1000 gives millions per second: 64 vertices in 640 ns
            // is 100 Mv/s.
            std::printf("%6u lit vertices, %-22s %7.2f Mv/s (plain float loop %7.2f, ratio %.2f; double model "
                        "ratio %.3f)\n",
                        n, kNames[static_cast<int>(what)], n / s.ns * 1e3, n / s.floor_ns * 1e3, s.Ratio(),
                        model.Ratio());
            // Of the two sizes just 65536 passes this test, so the fixed per-draw cost of a small
            // batch does not count against the goal.
            if (what == Lit::kDirectional && n >= 1024 && s.Ratio() > 1.5)
                std::printf("  goal (transform and one light at most 1.5x the float loop) not met: the pipeline runs "
                            "each stage of a four-vertex batch as its own routine through memory (transform, "
                            "normalise, diffuse, specular, packing, screen write), where the loop keeps a vertex in "
                            "registers\n");
        }
    }
    rig.hw->render_state[137] = 0;
    rig.hw->render_state[28] = 0;
}

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    Rig rig;
    float m[16];
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    m[11] = 1.0f, m[14] = 5.0f, m[15] = 0.0f;
    for (ULONG n : {4u, 64u, 1024u, 65536u}) {
        std::vector<float> plain(n * 3), blend(n * 6), outside(n * 3), out(n * 4);
        for (ULONG i = 0; i < n; ++i) {
            const float f = static_cast<float>(i % 97) / 97.0f;
            plain[3 * i] = blend[6 * i] = f - 0.5f;
            plain[3 * i + 1] = blend[6 * i + 1] = 0.5f - f;
            plain[3 * i + 2] = blend[6 * i + 2] = f;
            blend[6 * i + 3] = 0.2f, blend[6 * i + 4] = 0.3f, blend[6 * i + 5] = 0.1f;
            // The vertices lie far to the left: the rig gives them w = 6 while x is -100 or less,
            // so x < -w for each one and the whole draw falls outside a single clip plane.
            outside[3 * i] = -100.0f - f, outside[3 * i + 1] = 0, outside[3 * i + 2] = 1;
        }
        const int rounds = static_cast<int>(200000 / n) + 10;
        auto floor = [&] { Reference(plain.data(), n, 3, m, out.data()); };
        const Side t = SideBySide([&] { rig.Draw(plain.data(), n, 0x2, 12, 0); }, floor, rounds);
        // Blending is switched on for this one measurement and must be cleared afterwards, because
        // the rejection draws that follow use vertices without weights.
        rig.hw->render_state[151] = 3;
        const Side b = SideBySide([&] { rig.Draw(blend.data(), n, 0xA, 24, 0); },
                                  [&] { Reference(blend.data(), n, 6, m, out.data()); }, rounds);
        rig.hw->render_state[151] = 0;
        const Side two = SideBySide([&] { rig.Draw(outside.data(), n, 0x2, 12, 0); }, floor, rounds);
        // The same vertices as the two-pass line, with the flag as the sole difference, so the two
        // rates compare directly. The floor still transforms the plain vertices; its time is not
        // printed for either rejection.
        const Side one = SideBySide([&] { rig.Draw(outside.data(), n, 0x2, 12, kSwDrawDeferredOutput); }, floor, rounds);
        auto rate = [n](double ns) { return n / ns * 1e3; };
        std::printf("%6u vertices: transform %7.1f Mv/s (reference %7.1f, ratio %.2f); blend x3 %7.1f Mv/s "
                    "(ratio %.2f); rejection two-pass %7.1f, single-pass %7.1f Mv/s\n",
                    n, rate(t.ns), rate(t.floor_ns), t.Ratio(), rate(b.ns), b.Ratio(), rate(two.ns), rate(one.ns));
    }
    // Runs after the unlit measurements because it leaves lights, specular and the texture matrix
    // set in the shared rig.
    LitBenchmarks(rig);
    return 0;
}
