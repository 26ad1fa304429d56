// Triangles per second through the clip stage's GL_TRIANGLES test with 0%,
// 50% and 100% of them crossing near, against a copy of their indices (the
// unclipped pass) in the same run.
#include <cstdio>
#include <cstring>
#include <vector>

#include "OpenGLCore/softrast/clip_tests.h"
#include "bench/bench_ratio.h"
#include "tools/gl_host/gl_clip_host.h"

namespace {

constexpr uint32_t kTriangles = 1000;
constexpr uint32_t kStride = 5;  // x, y, z, 1/w, colour

void HandBackNone(GlBackEndState*) {}

struct Batch {
    std::vector<float> vertices;
    std::vector<uint32_t> codes;
};

// Triangles across the viewport; every `every`-th one has a vertex behind
// near (0 for none).
Batch MakeBatch(uint32_t every) {
    Batch b;
    const uint32_t n = 3 * kTriangles;
    b.vertices.assign(size_t(n + 3 * n + 27) * kStride, 0.0f);
    b.codes.assign(n, 0);
    for (uint32_t t = 0; t < kTriangles; ++t) {
        const bool crossing = every && t % every == 0;
        const float corner[3][3] = {{100, 100, crossing ? -0.5f : 0.5f}, {300, 120, 0.5f}, {150, 300, 0.5f}};
        for (uint32_t k = 0; k < 3; ++k) {
            float* v = &b.vertices[size_t(3 * t + k) * kStride];
            v[0] = corner[k][0] + t % 200, v[1] = corner[k][1], v[2] = corner[k][2], v[3] = 1;
            const uint32_t color = 0xFF8040FFu;
            std::memcpy(&v[4], &color, 4);
            b.codes[3 * t + k] = corner[k][2] < 0 ? kClipNear : 0;
        }
    }
    return b;
}

void Prepare(nivra_tools::ClipHostContext& host, Batch& b) {
    GlSoftBatch& sb = host.ctx->soft_batch;
    sb = {};
    sb.vertex_format = kVtxColor0;
    sb.vertices = b.vertices.data();
    sb.clip_codes = b.codes.data();
    sb.vertex_count = 3 * kTriangles;
    sb.stride = 4 * kStride;
    sb.append_room = 3 * sb.vertex_count + 27;
    GlDrawDescription& d = host.Draw();
    d.primitive = 4;
    d.kind = kDrawImmediate;
    d.vertex_count = sb.vertex_count;
    d.index_count = 0;
    __glClipStagePrepare(host.ctx, host.stage);
    host.ctx->be.clip_hand_back = {&HandBackNone, &HandBackNone};
}

void BM_ClipTriangles(benchmark::State& state) {
    nivra_tools::ClipHostContext host;
    Batch b = MakeBatch(uint32_t(state.range(0)));
    Prepare(host, b);
    for (auto _ : state) {
        __glClipTestTriangles(&host.ctx->be);
        benchmark::DoNotOptimize(host.stage->nextVertexSlot);
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_ClipTriangles)->Arg(0)->Arg(2)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    nivra_tools::ClipHostContext host;
    std::vector<uint32_t> copy(3 * kTriangles);
    const struct {
        const char* name;
        uint32_t every;
    } kShares[] = {{"0%", 0}, {"50%", 2}, {"100%", 1}};
    for (const auto& share : kShares) {
        Batch b = MakeBatch(share.every);
        Prepare(host, b);
        const nivra_bench::Side side = nivra_bench::SideBySide(
            [&] { __glClipTestTriangles(&host.ctx->be); },
            [&] {
                for (uint32_t i = 0; i < copy.size(); ++i) copy[i] = i;
                benchmark::DoNotOptimize(copy.data());
            },
            2000);
        std::printf("clip stage, %s crossing near: %.0f triangles/s, unclipped copy %.0f triangles/s, ratio %.2f\n",
                    share.name, kTriangles / side.ns * 1e9, kTriangles / side.floor_ns * 1e9, side.Ratio());
    }
    return 0;
}
