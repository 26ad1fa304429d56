// The GL hardware back end's surface costs: glClear's colour clear of a
// 1024x768 32-bit back buffer through the clear hook and the layer's fill
// against memset of the same bytes, and handing out 64 bytes of the
// streaming vertex buffer (reserve and advance, wrapping at its end)
// against a plain bump pointer over a buffer of the same size.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_clear.h"
#include "OpenGLCore/core/gl_enums.h"
#include "bench/bench_ratio.h"
#include "bench/gl_context_rig.h"
#include "nivra/chip_ids.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr uint32_t kChunk = 64;

struct Rig : nivra_bench::GlContextRig {
    std::vector<uint8_t> plain = std::vector<uint8_t>(size_t{kWidth} * kHeight * 4);
    std::vector<uint8_t> bump = std::vector<uint8_t>(kGlHwStreamInitialBytes);
    size_t bump_at = 0;
    uint8_t fill = 0;

    // Chip code 5 draws from vertex buffers: its buffers have storage.
    Rig() : GlContextRig("gl_surfaces_bench", kWidth, kHeight, nivra::kDevBrenixHP) {
        if (!state->targets.drawable.color[kGlHwBackColor].surface) Fail("the drawable's back buffer");
        if (!__glHwCreateStreamBuffer(ctx, state)) Fail("the stream buffer");
        ctx->state.draw_buffer = GL_BACK;
        ctx->state.enables.scissor_test = 0;
        for (uint8_t& m : ctx->state.raster.color_write) m = 1;
    }
    void Clear() {
        ctx->state.raster.clear_color[0] = (++fill & 1) ? 1.0f : 0.0f;
        __glHwClear(ctx, GL_COLOR_BUFFER_BIT, 0, 0, 0);
    }
    void Memset() {
        std::memset(plain.data(), ++fill, plain.size());
        benchmark::DoNotOptimize(plain.data());
    }
    void Reserve() {
        GlHwStreamRequest r{kChunk, nullptr, 0};
        __glHwReserveStreamSpace(ctx, state, &r);
        __glHwAdvanceStreamBuffer(state, kChunk);
        benchmark::DoNotOptimize(r.out_pointer);
    }
    void Bump() {
        if (bump_at + kChunk > bump.size()) bump_at = 0;
        uint8_t* p = bump.data() + bump_at;
        bump_at += kChunk;
        benchmark::DoNotOptimize(p);
    }
};

Rig* g = nullptr;

void BM_Clear1024x768(benchmark::State& state) {
    for (auto _ : state) g->Clear();
}
void BM_Memset1024x768(benchmark::State& state) {
    for (auto _ : state) g->Memset();
}
void BM_StreamReserve(benchmark::State& state) {
    for (auto _ : state) g->Reserve();
}
void BM_BumpPointer(benchmark::State& state) {
    for (auto _ : state) g->Bump();
}
BENCHMARK(BM_Clear1024x768);
BENCHMARK(BM_Memset1024x768);
BENCHMARK(BM_StreamReserve);
BENCHMARK(BM_BumpPointer);

}  // namespace

int main(int argc, char** argv) {
    g = new Rig;
    nivra_bench::RunBenchmarks(&argc, argv);
    const nivra_bench::Side clear = nivra_bench::SideBySide([] { g->Clear(); }, [] { g->Memset(); }, 200);
    std::printf("colour clear of 1024x768 through the back end and the layer: %.0f ns, memset of the same bytes "
                "%.0f ns, ratio %.2f\n",
                clear.ns, clear.floor_ns, clear.Ratio());
    const nivra_bench::Side stream = nivra_bench::SideBySide([] { g->Reserve(); }, [] { g->Bump(); }, 200000);
    std::printf("64 bytes of the streaming vertex buffer: %.1f ns, a plain bump pointer %.1f ns, ratio %.2f\n",
                stream.ns, stream.floor_ns, stream.Ratio());
    return 0;
}
