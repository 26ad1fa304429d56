// The fixed-function shader caches and constant upload (see CMakeLists.txt).
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "OpenGLCore/backend/gl_ff_pgen.h"
#include "OpenGLCore/backend/gl_ff_vgen.h"
#include "OpenGLCore/core/gl_enable.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_lighting.h"
#include "OpenGLCore/objects/gl_object_enums.h"
#include "OpenGLCore/objects/gl_texture.h"
#include "bench/bench_ratio.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace {

// Pixel keys as applications make them: modes and formats on up to three
// units, colour sum and fog.
std::vector<GlPixelShaderKey> PixelKeys(size_t n) {
    const GLenum modes[] = {globj::kReplace, globj::kModulate, globj::kDecal, globj::kBlend, globj::kAdd};
    std::vector<GlPixelShaderKey> keys;
    for (uint32_t i = 0; keys.size() < n; ++i) {
        GlPixelShaderKey k{};
        uint32_t v = i;
        for (uint32_t u = 0; u < 3 && v; ++u, v /= 30) {
            GlTexEnvRecord e{};
            e.mode = modes[v % 5];
            __glHwSetUnitEnable(e, static_cast<GlFfEnvFunction>((v / 5) % 6), 2, &k, u);
        }
        k.unit[0].w0 |= (i / 27000 % 2) << 24 | (i / 54000 % 4) << 27;
        keys.push_back(k);
    }
    return keys;
}

struct Caches {
    GlFfCache<sizeof(GlPixelShaderKey)> cache;
    std::vector<GlPixelShaderKey> keys = PixelKeys(4096);
    std::vector<std::string> table;  // the floor's own table of key bytes
    size_t next = 0;
    Caches() {
        cache.Reset();
        bool found;
        int32_t evicted;
        for (uint32_t i = 0; i < kGlFfCacheEntries; ++i) {
            const int e = cache.Lookup(&keys[i], &found, &evicted);
            cache.e[e].handle = -1 - int32_t(i);
            table.emplace_back(reinterpret_cast<const char*>(&keys[i]), sizeof(GlPixelShaderKey));
        }
    }
    int Hit() {
        bool found;
        int32_t evicted;
        return cache.Lookup(&keys[next++ % kGlFfCacheEntries], &found, &evicted);
    }
    int Miss() {
        bool found;
        int32_t evicted;
        const int e = cache.Lookup(&keys[kGlFfCacheEntries + next++ % (keys.size() - kGlFfCacheEntries)], &found, &evicted);
        cache.e[e].handle = -1;
        return e;
    }
    // The floor: a standard hash of the same bytes and one compare.
    size_t Floor() {
        const GlPixelShaderKey& k = keys[next++ % kGlFfCacheEntries];
        const std::string_view bytes(reinterpret_cast<const char*>(&k), sizeof k);
        const size_t h = std::hash<std::string_view>{}(bytes);
        return h + (std::memcmp(table[h % kGlFfCacheEntries].data(), &k, sizeof k) == 0);
    }
};

struct Lights {
    nivra_test::GlTestContext tc;
    std::unique_ptr<GlFfVertexGenerator> g{new GlFfVertexGenerator};
    GlFfLayerOps ops = __glHwLayerShaderOps();
    float sink[kGlFfVsConstCount][4];
    uint32_t frame = 0;
    Lights() {
        ops.vs_constants = [](LayerContext*, uint32_t first, uint32_t count, const float* v) {
            static float store[kGlFfVsConstCount][4];
            std::memcpy(store[first], v, count * 16);
        };
        __glHwInitVertexProgramGenerator(g.get(), nullptr, &ops);
        __glSetCapability(tc.ctx, GL_LIGHTING, 1);
        for (uint32_t i = 0; i < 8; ++i) __glSetCapability(tc.ctx, GL_LIGHT0 + i, 1);
        __glHwUpdateFixedFunctionVertexState(tc.ctx, &g->ks);
        __glHwUploadFixedFunctionConstants(g.get());
    }
    void MoveLights() {
        ++frame;
        for (uint32_t i = 0; i < 8; ++i) {
            const float p[4] = {float(frame % 7) + i, 1, 2, 1};
            __glSetLight(tc.ctx, i, GL_POSITION, p);
        }
    }
    // Eight lights move; the changed registers go to the layer.
    void Animate() {
        MoveLights();
        __glHwUpdateFixedFunctionVertexState(tc.ctx, &g->ks);
        __glHwUploadFixedFunctionConstants(g.get());
    }
    // The floor: the light positions set, and the light registers copied.
    void Copy() {
        MoveLights();
        std::memcpy(sink[kGlFfCLightPos], g->ks.c[kGlFfCLightPos], 8 * 16);
        std::memcpy(sink[kGlFfCLightHalf], g->ks.c[kGlFfCLightHalf], 8 * 16);
    }
};

Caches* g_caches;
Lights* g_lights;

void BM_Hit(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(g_caches->Hit());
}
void BM_Miss(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(g_caches->Miss());
}
void BM_Floor(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(g_caches->Floor());
}
void BM_Animate(benchmark::State& st) {
    for (auto _ : st) g_lights->Animate();
}
BENCHMARK(BM_Hit);
BENCHMARK(BM_Miss);
BENCHMARK(BM_Floor);
BENCHMARK(BM_Animate);

}  // namespace

int main(int argc, char** argv) {
    Caches caches;
    Lights lights;
    g_caches = &caches;
    g_lights = &lights;
    nivra_bench::RunBenchmarks(&argc, argv);
    const nivra_bench::Side hit = nivra_bench::SideBySide([] { benchmark::DoNotOptimize(g_caches->Hit()); },
                                                          [] { benchmark::DoNotOptimize(g_caches->Floor()); }, 200000);
    std::printf("pixel-shader cache hit: %.1f ns, standard hash plus compare %.1f ns, ratio %.2f\n", hit.ns,
                hit.floor_ns, hit.Ratio());
    const nivra_bench::Side miss = nivra_bench::SideBySide([] { benchmark::DoNotOptimize(g_caches->Miss()); },
                                                           [] { benchmark::DoNotOptimize(g_caches->Floor()); }, 200000);
    std::printf("pixel-shader cache miss with eviction: %.1f ns, standard hash plus compare %.1f ns, ratio %.2f\n",
                miss.ns, miss.floor_ns, miss.Ratio());
    const nivra_bench::Side up = nivra_bench::SideBySide([] { g_lights->Animate(); }, [] { g_lights->Copy(); }, 20000);
    std::printf("vertex constants of eight animated lights: %.0f ns, copying the registers %.0f ns, ratio %.2f\n",
                up.ns, up.floor_ns, up.Ratio());
    // The spread of the key hash over the buckets for the keys the cache holds.
    uint32_t count[kGlFfCacheBuckets] = {};
    for (uint32_t i = 0; i < kGlFfCacheEntries; ++i) ++count[GlFfCache<sizeof(GlPixelShaderKey)>::Hash(&caches.keys[i])];
    uint32_t empty = 0, longest = 0;
    for (uint32_t c : count) empty += c == 0, longest = c > longest ? c : longest;
    std::printf("key hash over %u buckets for %u keys: %u empty, longest chain %u\n", kGlFfCacheBuckets,
                kGlFfCacheEntries, empty, longest);
    return 0;
}
