// The GL back end's per-draw state costs: eviction over 1,000 and 10,000
// listed textures (collecting the stale ones, sorting them by stamp, the
// moves of the oldest eighth, which find nothing to move here) against
// std::sort of the same stamps, and the emitters of one draw with ten
// changed state groups (fields stored, ids marked, the marks then cleared
// as a state flush does) against storing the same fields plainly.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_emit.h"
#include "OpenGLCore/backend/gl_hw_residency.h"
#include "OpenGLCore/core/gl_enums.h"
#include "bench/bench_ratio.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/core/hw3d_context.h"
#include "platform/base/platform_reset.h"
#include "platform/win32/d3dkmt.h"
#include "tools/answering_kernel/answering_kernel.h"
#include "tools/gl_host/gl_icd_exports.h"

namespace {

struct Rig {
    nivra_test::AnsweringKernel kernel{0x4A70};
    std::unique_ptr<gl32::Runtime> runtime;
    GlContext* ctx = nullptr;
    GlHwBackEndState* state = nullptr;
    Hw3DContext* hw = nullptr;
    std::vector<GlHwTexture> textures;
    std::vector<uint32_t> stamps, sorted;
    uint32_t plain[64] = {};

    Rig() {
        plat::PlatformResetBase();
        Win32Reset();
        Win32SetGraphicsKernel(&kernel);
        std::string error;
        runtime = gl32::Runtime::Attach(nivra_test::IcdExports(), &error);
        if (!runtime) Fail("the driver's load");
        HDC dc = GetDC(Win32CreateWindow(0, 64, 64));
        if (!runtime->SetPixelFormat(dc, 1)) Fail("the pixel format");
        gl32::HGLRC rc = runtime->CreateContext(dc);
        if (!rc || !runtime->MakeCurrent(dc, rc)) Fail("the context");
        ctx = __glGetCurrentContext();
        state = __glHwState(ctx);
        hw = __glHwContext3D(state);
        if (!state || !hw) Fail("the back-end state");
    }
    [[noreturn]] static void Fail(const char* what) {
        std::fprintf(stderr, "gl_emit_bench: %s failed\n", what);
        std::exit(1);
    }
    // `n` listed textures with scattered stamps, all stale.
    void List(uint32_t n) {
        for (GlHwTexture& t : textures) __glHwRemoveResident(ctx, state, &t);
        textures.assign(n, GlHwTexture{});
        stamps.resize(n);
        uint32_t x = 12345;
        for (uint32_t i = 0; i < n; ++i) {
            x = x * 1103515245u + 12345u;
            textures[i].link = kGlHwNotListed;
            textures[i].slot = -1;
            textures[i].level_count = 1;
            textures[i].stamp = stamps[i] = (x >> 8) % 100000;
            if (!__glHwAddResident(ctx, state, &textures[i])) Fail("the list");
        }
        __glHwSetResidencyFrame(200000);
    }
    void Evict() { benchmark::DoNotOptimize(__glHwEvictTextures(ctx, state)); }
    void Sort() {
        sorted = stamps;
        std::sort(sorted.begin(), sorted.end());
        benchmark::DoNotOptimize(sorted.data());
    }
    void ClearMarks() {
        for (Hw3DDirtyList& list : hw->dirty_list) {
            for (ULONG i = 0; i < list.count; ++i) list.bit_words[list.word_index[list.ids[i]] % kHw3DDirtyListIds] = 0;
            list.count = 0;
        }
    }
    // Ten changed groups of one draw.
    void Emit() {
        __glHwEmitAlphaTest(ctx, hw, state, kGlHwRasterAlphaFunc);
        __glHwEmitBlendState(ctx, hw, state, kGlHwRasterBlendFunc | kGlHwRasterBlendEnable);
        __glHwEmitDepthState(ctx, hw, state, kGlHwRasterDepthFunc | kGlHwRasterDepthTest);
        __glHwEmitStencilState(ctx, hw, state, kGlHwRasterStencilFront);
        __glHwEmitColorMask(ctx, hw, state, kGlHwRasterColorMask);
        __glHwEmitViewport(ctx, hw, state, kGlHwRasterViewport);
        __glHwEmitScissor(ctx, hw, state, kGlHwRasterScissorBox);
        __glHwEmitFogState(ctx, hw, state, kGlHwPrimFogColor | kGlHwPrimFogParams);
        __glHwEmitCullState(ctx, hw, state, kGlHwPrimCullFace);
        __glHwEmitShadeModel(ctx, hw, state, 1);
        ClearMarks();
    }
    // The same values stored without translation or marks.
    void Store() {
        const GlRasterState& r = ctx->state.raster;
        uint32_t i = 0;
        plain[i++] = r.alpha_func, plain[i++] = static_cast<uint32_t>(r.alpha_ref * 255.0f);
        plain[i++] = ctx->state.enables.alpha_test;
        plain[i++] = r.blend_src_rgb, plain[i++] = r.blend_dst_rgb, plain[i++] = r.blend_src_alpha;
        plain[i++] = r.blend_dst_alpha, plain[i++] = ctx->state.enables.blend;
        plain[i++] = r.depth_func, plain[i++] = ctx->state.enables.depth_test;
        const GlStencilFace& f = r.stencil_effective.front;
        plain[i++] = f.func, plain[i++] = static_cast<uint32_t>(f.ref), plain[i++] = f.value_mask, plain[i++] = f.fail;
        plain[i++] = f.zfail, plain[i++] = f.zpass;
        for (int k = 0; k < 4; ++k) plain[i++] = r.color_write[k];
        for (int k = 0; k < 4; ++k) plain[i++] = static_cast<uint32_t>(ctx->state.viewport[k]);
        for (int k = 0; k < 4; ++k) plain[i++] = static_cast<uint32_t>(ctx->state.scissor[k]);
        for (int k = 0; k < 4; ++k) plain[i++] = static_cast<uint32_t>(ctx->state.fog.color[k] * 255.0f);
        std::memcpy(&plain[i++], &ctx->state.fog.start, 4);
        std::memcpy(&plain[i++], &ctx->state.fog.end, 4);
        std::memcpy(&plain[i++], &ctx->state.fog.density, 4);
        plain[i++] = r.cull_face, plain[i++] = r.front_face, plain[i++] = ctx->state.lighting.shade_model;
        benchmark::DoNotOptimize(plain);
    }
};

Rig* g = nullptr;

void BM_Evict1000(benchmark::State& s) {
    g->List(1000);
    for (auto _ : s) g->Evict();
}
void BM_Sort1000(benchmark::State& s) {
    g->List(1000);
    for (auto _ : s) g->Sort();
}
void BM_Emit10(benchmark::State& s) {
    for (auto _ : s) g->Emit();
}
void BM_Store10(benchmark::State& s) {
    for (auto _ : s) g->Store();
}
BENCHMARK(BM_Evict1000);
BENCHMARK(BM_Sort1000);
BENCHMARK(BM_Emit10);
BENCHMARK(BM_Store10);

}  // namespace

int main(int argc, char** argv) {
    g = new Rig;
    nivra_bench::RunBenchmarks(&argc, argv);
    for (uint32_t n : {1000u, 10000u}) {
        g->List(n);
        const nivra_bench::Side side = nivra_bench::SideBySide([] { g->Evict(); }, [] { g->Sort(); }, n == 1000 ? 200 : 20);
        std::printf("eviction over %u textures: %.0f ns, std::sort of their stamps %.0f ns, ratio %.2f\n", n, side.ns,
                    side.floor_ns, side.Ratio());
    }
    g->List(0);
    const nivra_bench::Side emit = nivra_bench::SideBySide([] { g->Emit(); }, [] { g->Store(); }, 20000);
    std::printf("emitters of ten changed groups: %.0f ns, the same fields stored plainly %.0f ns, ratio %.2f\n",
                emit.ns, emit.floor_ns, emit.Ratio());
    return 0;
}
