// The cost of a table-driven front-end compile (parse, register binding,
// walk, flattening, flow patching) of ps_1_1 texture-address, ps_1_4,
// ps_2_0 and ps_3_0 loop streams, printed as a ratio to a plain walk over
// the same tokens in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_ratio.h"
#include "layer/core/host_services.h"
#include "layer/shader/frontend/fe_front.h"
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

// tex t0; texm3x3pad t1, t0; texm3x3pad t2, t0; texm3x3spec t3, t0, c0; mul r0, t3, v0
const Stream kPs11Spec = {"ps_1_1 texm3x3spec",
                          {0xFFFF0101, 0x42, 0xB00F0000, 0x49, 0xB00F0001, 0xB0E40000, 0x49, 0xB00F0002, 0xB0E40000,
                           0x4C, 0xB00F0003, 0xB0E40000, 0xA0E40000, 0x5, 0x800F0000, 0xB0E40003, 0x90E40000,
                           0xFFFF}};
// tex t0; texbeml t1, t0; texm3x2pad t2, t0; texm3x2tex t3, t0; add r0, t1, t3
const Stream kPs11Bem = {"ps_1_1 texbeml",
                         {0xFFFF0101, 0x42, 0xB00F0000, 0x44, 0xB00F0001, 0xB0E40000, 0x47, 0xB00F0002, 0xB0E40000,
                          0x48, 0xB00F0003, 0xB0E40000, 0x2, 0x800F0000, 0xB0E40001, 0xB0E40003, 0xFFFF}};
// loop aL, i0; texldl r0, v0, s0; mad r1, r0, c0, r1; endloop; rep i1; nrm r2, r1;
// pow r3, |r2|, c1.y; breakc_gt r3.x, c2.x; endrep; texld r4, v1, s1; lrp r0, r4, r3, r1; mov oC0, r0
const Stream kPs30Loop = {"ps_3_0 loops",
                          {0xFFFF0300, 0x200001B, 0xF0E40800, 0xF0E40000, 0x300005F, 0x800F0000, 0x90E40000,
                           0xA0E40800, 0x4000004, 0x800F0001, 0x80E40000, 0xA0E40000, 0x80E40001, 0x1D, 0x1000026,
                           0xF0E40001, 0x2000024, 0x800F0002, 0x80E40001, 0x3000020, 0x800F0003, 0x8B000002,
                           0xA0550001, 0x201002D, 0x80000003, 0xA0000002, 0x27, 0x3000042, 0x800F0004, 0x90E40001,
                           0xA0E40801, 0x4000012, 0x800F0000, 0x80E40004, 0x80E40003, 0x80E40001, 0x2000001,
                           0x800F0800, 0x80E40000, 0xFFFF}};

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
BENCHMARK_CAPTURE(BM_FrontEnd, ps_1_1_texm3x3spec, &kPs11Spec);
BENCHMARK_CAPTURE(BM_FrontEnd, ps_1_1_texbeml, &kPs11Bem);
BENCHMARK_CAPTURE(BM_FrontEnd, ps_3_0_loops, &kPs30Loop);

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    for (const Stream* s : {&kPs14, &kPs20, &kPs11Spec, &kPs11Bem, &kPs30Loop}) {
        const nivra_bench::Side side = nivra_bench::SideBySide([&] { Compile(*s); }, [&] { Walk(*s); }, 20000);
        std::printf("%s: front-end compile %.0f ns, token walk %.0f ns, ratio %.2f\n", s->name, side.ns,
                    side.floor_ns, side.Ratio());
    }
    return 0;
}
