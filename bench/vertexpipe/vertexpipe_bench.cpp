// The software vertex pipeline: transform only, blending with three
// weights, and rejection of a wholly outside draw (two-pass against single
// pass), at batch sizes 4, 64, 1 k and 64 k, each against a plain
// per-vertex transform of the same vertices; and lit vertices (one
// directional light with specular, eight point or spot lights, range fog, a
// sphere map with a texture matrix) at 64 and 64 k against the
// double-precision model of the tests on the same vertices.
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
        hw->transform[kHw3DTransformView][14] = 5.0f;
        hw->transform[kHw3DTransformProjection][11] = 1.0f;
        hw->transform[kHw3DTransformProjection][15] = 0.0f;
        hw->viewport = {0, 0, 640, 480, 0.0f, 1.0f};
        hw->vp_dirty = kHw3DVpDirtyAll;
        hw->render_state[136] = 1;
        BuildVertexPipeline(hw, 0);
    }
    ~Rig() {
        VpForgetPipeline(hw->pipeline);
        std::free(block);
        delete hw;
    }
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

enum class Lit { kDirectional, kPoints, kSpots, kRangeFog, kSphereMap };

void SetUpLighting(Rig& rig, Lit what) {
    Hw3DContext* hw = rig.hw;
    ULONG* rs = hw->render_state;
    rs[137] = 1, rs[29] = 1, rs[139] = 0x00202020;
    rs[28] = rs[140] = rs[48] = 0;
    hw->stage_state[0][11] = hw->stage_state[0][24] = 0;
    const float mat[17] = {0.8f, 0.7f, 0.6f, 1, 0.3f, 0.3f, 0.3f, 1, 1, 1, 1, 1, 0.05f, 0, 0.1f, 0, 20};
    std::memcpy(hw->material, mat, sizeof mat);
    const ULONG count = (what == Lit::kPoints || what == Lit::kSpots) ? 8 : 1;
    for (ULONG j = 0; j < count; ++j) {
        Hw3DLight& l = hw->vp_light[j];
        l = Hw3DLight{};
        l.type = what == Lit::kPoints ? 1 : what == Lit::kSpots ? 2 : 3;
        for (int c = 0; c < 4; ++c) l.diffuse[c] = l.specular[c] = 0.5f, l.ambient[c] = 0.05f;
        const float fj = static_cast<float>(j);
        const float pos[3] = {std::cos(fj), std::sin(fj), -2.0f}, dir[3] = {-0.2f * pos[0], -0.2f * pos[1], 1.0f};
        std::memcpy(l.position, pos, 12);
        std::memcpy(l.direction, dir, 12);
        l.range = 20, l.attenuation0 = 1, l.attenuation1 = 0.1f, l.theta = 0.5f, l.phi = 1.0f, l.falloff = 1;
    }
    hw->vp_light_count = count;
    if (what == Lit::kRangeFog) {
        rs[28] = 1, rs[140] = 3, rs[48] = 1;
        const float start = 4, end = 7;
        std::memcpy(&rs[36], &start, 4);
        std::memcpy(&rs[37], &end, 4);
    }
    if (what == Lit::kSphereMap) {
        hw->stage_state[0][11] = 0x40000;
        hw->stage_state[0][24] = 2;
        hw->transform[0][0] = 0.5f, hw->transform[0][12] = 0.25f;
    }
    hw->vp_dirty = kHw3DVpDirtyAll;
}

// The model of every vertex: eye space, lighting, fog and the coordinates.
double ModelOf(const Rig& rig, const std::vector<vpref::Vertex>& vs, Lit what) {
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

void LitBenchmarks(Rig& rig) {
    static const char* const kNames[] = {"directional+specular", "8 point lights", "8 spot lights",
                                         "range fog", "sphere map+matrix"};
    for (ULONG n : {64u, 65536u}) {
        std::vector<float> in(n * 8);
        std::vector<vpref::Vertex> vs(n);
        for (ULONG i = 0; i < n; ++i) {
            const float f = static_cast<float>(i % 97) / 97.0f;
            const float v[8] = {f - 0.5f, 0.5f - f, f, 0.3f, 0.9f - f, -0.5f, f, 1 - f};
            std::memcpy(&in[8 * i], v, sizeof v);
            vs[i].position = {v[0], v[1], v[2]};
            vs[i].normal = {v[3], v[4], v[5]};
        }
        const int rounds = static_cast<int>(20000 / n) + 3;
        for (Lit what : {Lit::kDirectional, Lit::kPoints, Lit::kSpots, Lit::kRangeFog, Lit::kSphereMap}) {
            SetUpLighting(rig, what);
            volatile double sink = 0;
            const Side s = SideBySide([&] { rig.Draw(in.data(), n, 0x112, 32, 0); },
                                      [&] { sink = sink + ModelOf(rig, vs, what); }, rounds);
            std::printf("%6u lit vertices, %-22s %7.2f Mv/s (model %7.2f, ratio %.3f)\n", n,
                        kNames[static_cast<int>(what)], n / s.ns * 1e3, n / s.floor_ns * 1e3, s.Ratio());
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
            outside[3 * i] = -100.0f - f, outside[3 * i + 1] = 0, outside[3 * i + 2] = 1;
        }
        const int rounds = static_cast<int>(200000 / n) + 10;
        auto floor = [&] { Reference(plain.data(), n, 3, m, out.data()); };
        const Side t = SideBySide([&] { rig.Draw(plain.data(), n, 0x2, 12, 0); }, floor, rounds);
        rig.hw->render_state[151] = 3;
        const Side b = SideBySide([&] { rig.Draw(blend.data(), n, 0xA, 24, 0); },
                                  [&] { Reference(blend.data(), n, 6, m, out.data()); }, rounds);
        rig.hw->render_state[151] = 0;
        const Side two = SideBySide([&] { rig.Draw(outside.data(), n, 0x2, 12, 0); }, floor, rounds);
        const Side one = SideBySide([&] { rig.Draw(outside.data(), n, 0x2, 12, kSwDrawDeferredOutput); }, floor, rounds);
        auto rate = [n](double ns) { return n / ns * 1e3; };
        std::printf("%6u vertices: transform %7.1f Mv/s (reference %7.1f, ratio %.2f); blend x3 %7.1f Mv/s "
                    "(ratio %.2f); rejection two-pass %7.1f, single-pass %7.1f Mv/s\n",
                    n, rate(t.ns), rate(t.floor_ns), t.Ratio(), rate(b.ns), b.Ratio(), rate(two.ns), rate(one.ns));
    }
    LitBenchmarks(rig);
    return 0;
}
