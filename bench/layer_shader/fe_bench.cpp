// The cost of a table-driven front-end compile (parse, register binding,
// walk, flattening) of a ps_1_4 and a ps_2_0 stream, printed as a ratio to
// a plain walk over the same tokens in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_ratio.h"
#include "layer/core/host_services.h"
#include "layer/shader/fe_front.h"
#include "tools/layer_host/fake_host.h"

namespace {

ScFrontEnd* Object() {
    static ScFrontEnd* fe = [] {
        fake::Reset();
        HostCreateHeap();
        return ScFeNewObject(12);
    }();
    return fe;
}

struct Stream {
    const char* name;
    std::vector<uint32_t> tokens;
};
// mov r1, v0; mul r0, r1, c0; lrp r0, c1, r0, v1; add r0, r0, c2; mad r0, r0, c3, v0
const Stream kPs14 = {"ps_1_4",
                      {0xFFFF0104, 1, 0x800F0001, 0x90E40000, 5, 0x800F0000, 0x80E40001, 0xA0E40000, 18, 0x800F0000,
                       0xA0E40001, 0x80E40000, 0x90E40001, 2, 0x800F0000, 0x80E40000, 0xA0E40002, 4, 0x800F0000,
                       0x80E40000, 0xA0E40003, 0x90E40000, 0xFFFF}};
// dcl t0; def c4, 1, 0, 0, 1; mul r0, t0, c0; mad r1, r0, c1, c2; sub r1, r1, c4; mov oC0, r1
const Stream kPs20 = {"ps_2_0",
                      {0xFFFF0200, 0x0200001F, 0x80000000, 0xB00F0000, 0x05000051, 0xA00F0004, 0x3F800000, 0, 0,
                       0x3F800000, 0x03000005, 0x800F0000, 0xB0E40000, 0xA0E40000, 0x04000004, 0x800F0001,
                       0x80E40000, 0xA0E40001, 0xA0E40002, 0x03000003, 0x800F0001, 0x80E40001, 0xA0E40004,
                       0x02000001, 0x800F0800, 0x80E40001, 0xFFFF}};

void Compile(const Stream& s) {
    const ScFeShaderDesc d = {0, reinterpret_cast<const ULONG*>(s.tokens.data()), ULONG(s.tokens.size() * 4)};
    ScFeCompileState* st = ScFrontEndCompileOn(Object(), &d);
    if (!st) std::abort();
    ScFreeCompileState(Object(), st);
}

// The floor: one pass over the tokens, as any reader of the stream makes.
volatile uint32_t g_sink;
void Walk(const Stream& s) {
    uint32_t acc = 0;
    for (uint32_t t : s.tokens) {
        if (t == 0xFFFF) break;
        acc += (t & 0x80000000u) ? t >> 16 : t & 0xFFFF;
    }
    g_sink = acc;
}

void BM_FrontEnd(benchmark::State& state, const Stream* s) {
    for (auto _ : state) Compile(*s);
}
BENCHMARK_CAPTURE(BM_FrontEnd, ps_1_4, &kPs14);
BENCHMARK_CAPTURE(BM_FrontEnd, ps_2_0, &kPs20);

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    for (const Stream* s : {&kPs14, &kPs20}) {
        const nivra_bench::Side side = nivra_bench::SideBySide([&] { Compile(*s); }, [&] { Walk(*s); }, 20000);
        std::printf("%s: front-end compile %.0f ns, token walk %.0f ns, ratio %.2f\n", s->name, side.ns,
                    side.floor_ns, side.Ratio());
    }
    return 0;
}
