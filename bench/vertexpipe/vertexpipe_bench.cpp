// The software vertex pipeline: transform only, blending with three
// weights, and rejection of a wholly outside draw (two-pass against single
// pass), at batch sizes 4, 64, 1 k and 64 k, each against a plain
// per-vertex transform of the same vertices.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/draw/draw_ops.h"
#include "layer/vertexpipe/vp_pipeline.h"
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
    return 0;
}
