// The fixed-function programs: the pixel-program cache lookup (a hit at
// the head, a hit at the tail of 64 entries, a miss), and the generation of
// a vertex program per key, in the same run against floors: the lookups
// against a hash lookup of the same key in a plain open-addressed table of
// the 64 keys (hash the eight words, probe, compare the stored key), the
// generation against a plain compare of its key words.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "bench/bench_ratio.h"
#include "bench/shader_context.h"
#include "layer/core/host_services.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/hw3d/hw3d_tables.h"
#include "layer/shader/fixed/ff_ps_hw.h"
#include "layer/shader/fixed/ff_vs_gen.h"
#include "layer/shader/pixel/ps_compile.h"
#include "tools/layer_host/fake_host.h"

namespace {

struct Machine {
    LayerContext ctx{};
    Hw3DContext hw{};
};
Machine* g_machine = nullptr;

Machine* Setup() {
    if (g_machine) return g_machine;
    auto* m = new Machine;
    BenchShaderContext(&m->ctx, &m->hw, 4);
    g_machine = m;
    return m;
}

// Key k of a four-stage state.
void Key(ScFfPsCache* c, uint32_t k) {
    std::memset(c->key, 0, sizeof c->key);
    c->stageCount = 4;
    for (uint32_t i = 0; i < 8; ++i) c->key[i] = 0x1234 * (i + 1) + k;
}

// Fills the cache with keys 0-63 (63 at the head, 0 at the tail).
void Fill(ScCompileWorkArea* wa) {
    ScShaderProgram* r = nullptr;
    for (uint32_t k = 0; k < 64; ++k) {
        Key(&wa->ffPs, k);
        ScLookupFfPixelShaderCache(wa, 1, &r);
    }
}

volatile uint32_t g_sink;


// The floor of the lookups: a table of 128 slots holding keys 0-63.
struct KeyTable {
    struct Slot {
        uint32_t key[8];
        uint32_t used, value;
    };
    Slot slot[128] = {};
    static uint32_t Hash(const uint32_t* k) {
        uint32_t h = 2166136261u;
        for (int i = 0; i < 8; ++i) h = (h ^ k[i]) * 16777619u;
        return h ^ (h >> 15);
    }
    void Put(const uint32_t* k, uint32_t value) {
        for (uint32_t i = Hash(k);; ++i) {
            Slot& s = slot[i & 127];
            if (!s.used) {
                std::memcpy(s.key, k, 32);
                s.used = 1, s.value = value;
                return;
            }
        }
    }
    uint32_t Find(const uint32_t* k) const {
        for (uint32_t i = Hash(k);; ++i) {
            const Slot& s = slot[i & 127];
            if (!s.used) return 0;
            if (!ScKeysDiffer(s.key, k, 8)) return s.value;
        }
    }
};

void BM_LookupHead(benchmark::State& state) {
    ScCompileWorkArea* wa = Setup()->hw.sc_work_area;
    Fill(wa);
    ScShaderProgram* r = nullptr;
    Key(&wa->ffPs, 63);
    for (auto _ : state) benchmark::DoNotOptimize(ScLookupFfPixelShaderCache(wa, 1, &r));
}
BENCHMARK(BM_LookupHead);

ScFfVsBuild* Build(uint32_t key) {
    static std::unique_ptr<ScFfVsBuild> b(new ScFfVsBuild{});
    std::memset(&b->key, 0, sizeof b->key);
    b->key.needs = 1 | 1u << 16;
    b->key.flags = (key & 3) << 2 | (key & 4 ? 3u << 7 : 0) | kFfVsNormalise;
    b->key.texGen[0] = static_cast<uint8_t>(key % 5);
    b->key.texCount[1] = static_cast<uint8_t>(key % 3);
    for (uint32_t i = 0; i < kFfVsInKinds; ++i) b->inputMap[i] = i & 15;
    return b.get();
}

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    Machine* m = Setup();
    ScCompileWorkArea* wa = m->hw.sc_work_area;
    Fill(wa);
    uint32_t stored[16] = {};
    ScShaderProgram* r = nullptr;
    // Head: the key just used. Tail: each lookup of the tail moves it to the
    // front, so the next tail key is looked up every time. Miss: a key no
    // entry has, recycling the tail.
    uint32_t next = 0, fresh = 1000;
    const auto head = [&] { Key(&wa->ffPs, 63); g_sink = ScLookupFfPixelShaderCache(wa, 1, &r); };
    const auto tail = [&] { Key(&wa->ffPs, next); g_sink = ScLookupFfPixelShaderCache(wa, 1, &r); next = (next + 1) % 64; };
    const auto miss = [&] { Key(&wa->ffPs, fresh++); g_sink = ScLookupFfPixelShaderCache(wa, 1, &r); };
    static KeyTable table;
    for (uint32_t k = 0; k < 64; ++k) {
        Key(&wa->ffPs, k);
        table.Put(wa->ffPs.key, k + 1);
    }
    // The same keys as each lookup: the head's, the tail's in turn, fresh ones.
    uint32_t floor_next = 0, floor_fresh = 1000;
    const auto floor_head = [&] { Key(&wa->ffPs, 63); g_sink = table.Find(wa->ffPs.key); };
    const auto floor_tail = [&] { Key(&wa->ffPs, floor_next); g_sink = table.Find(wa->ffPs.key); floor_next = (floor_next + 1) % 64; };
    const auto floor_miss = [&] { Key(&wa->ffPs, floor_fresh++); g_sink = table.Find(wa->ffPs.key); };
    const struct { const char* name; std::function<void()> f, floor; } lookups[] = {
        {"hit at the head", head, floor_head}, {"hit at the tail", tail, floor_tail}, {"miss", miss, floor_miss}};
    for (const auto& l : lookups) {
        Fill(wa);
        next = 0;
        const nivra_bench::Side side = nivra_bench::SideBySide(l.f, l.floor, 20000);
        std::printf("pixel-program lookup, %s: %.0f ns, hash lookup of the key %.0f ns, ratio %.2f\n", l.name,
                    side.ns, side.floor_ns, side.Ratio());
    }
    ScFfVsContext ctx{};
    ctx.stageCount = 2;
    ctx.generation = 4;
    for (uint32_t key = 0; key < 8; key += 3) {
        ScFfVsBuild* b = Build(key);
        const nivra_bench::Side side = nivra_bench::SideBySide([&] { g_sink = ScGenFfVertexProgram(&ctx, b); },
                                                               [&] { g_sink = ScKeysDiffer(reinterpret_cast<const uint32_t*>(&b->key), stored, 10) ? 1 : 0; },
                                                               20000);
        std::printf("vertex program of key %u (%u instructions): %.0f ns, plain key compare %.0f ns, ratio %.2f\n", key,
                    b->program.inst_count, side.ns, side.floor_ns, side.Ratio());
    }
    return 0;
}
