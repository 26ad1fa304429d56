// The cost of compiling one pixel shader (parse, analysis, lowering, passes,
// layout) on a generation-4 work area, for a ps_1_1, a ps_1_4 and a ps_2_0
// stream, printed as a ratio to parsing alone of the same stream in the
// same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/shader_context.h"
#include "layer/core/host_services.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/hw3d/hw3d_tables.h"
#include "layer/shader/pixel/program_pool.h"
#include "layer/shader/pixel/ps_compile.h"
#include "layer/shader/pixel/ps_front.h"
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

struct Stream {
    const char* name;
    std::vector<uint32_t> tokens;
    bool (*parse)(const ScPsCreateRecord*, ScShaderProgram*);
};

// tex t0; tex t1; mul r0, t0, v0; add r0.rgb, r0, t1; +mov r0.a, c1; mad r0, r0, c2, v1
const Stream kPs11 = {"ps_1_1",
                      {0xFFFF0101, 66, 0xB00F0000, 66, 0xB00F0001, 5, 0x800F0000, 0xB0E40000, 0x90E40000, 2,
                       0x80070000, 0x80E40000, 0xB0E40001, 0x40000001, 0x80080000, 0xA0E40001, 4, 0x800F0000,
                       0x80E40000, 0xA0E40002, 0x90E40001, 0xFFFF},
                      ScParsePs1Tokens};
// texld r0, t0; texld r1, t1; mul r0, r0, r1; phase; texld r2, t2; lrp r0, c0, r0, r2
const Stream kPs14 = {"ps_1_4",
                      {0xFFFF0104, 66, 0x800F0000, 0xB0E40000, 66, 0x800F0001, 0xB0E40001, 5, 0x800F0000, 0x80E40000,
                       0x80E40001, 0xFFFD, 66, 0x800F0002, 0xB0E40002, 18, 0x800F0000, 0xA0E40000, 0x80E40000,
                       0x80E40002, 0xFFFF},
                      ScParsePs14Tokens};
// dcl t0; dcl_2d s0; texld r0, t0, s0; mul r0, r0, c0; mad r1, r0, c1, c2; mov oC0, r1
const Stream kPs20 = {"ps_2_0",
                      {0xFFFF0200, 0x0200001F, 0x80000000, 0xB00F0000, 0x0200001F, 0x90000000, 0xA00F0800,
                       0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800, 0x03000005, 0x800F0000, 0x80E40000,
                       0xA0E40000, 0x04000004, 0x800F0001, 0x80E40000, 0xA0E40001, 0xA0E40002, 0x02000001,
                       0x800F0800, 0x80E40001, 0xFFFF},
                      ScParsePs2Tokens};

void Compile(Machine* m, const Stream& s) {
    const ScCreateRecord r{1, s.tokens.data(), static_cast<ULONG>(s.tokens.size() * 4)};
    if (ScCompilePixelShader(&m->ctx, &r) != 0) std::abort();
}

void Parse(Machine* m, const Stream& s) {
    ScCompileWorkArea* wa = m->hw.sc_work_area;
    ScShaderProgram* r = ScPixelShaderRecord(wa, 2);
    std::memset(&wa->ir, 0, sizeof wa->ir);
    r->ir = &wa->ir;
    const ScPsCreateRecord cr{2, s.tokens.data(), static_cast<uint32_t>(s.tokens.size() * 4)};
    if (!s.parse(&cr, r)) std::abort();
    r->ir = nullptr;
}

void BM_Compile(benchmark::State& state, const Stream* s) {
    Machine* m = Setup();
    for (auto _ : state) Compile(m, *s);
}
BENCHMARK_CAPTURE(BM_Compile, ps_1_1, &kPs11);
BENCHMARK_CAPTURE(BM_Compile, ps_1_4, &kPs14);
BENCHMARK_CAPTURE(BM_Compile, ps_2_0, &kPs20);

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    Machine* m = Setup();
    if (!ScGetPixelShaderSlot(m->hw.sc_work_area, 2)) return 1;
    for (const Stream* s : {&kPs11, &kPs14, &kPs20}) {
        const nivra_bench::Side side = nivra_bench::SideBySide([&] { Compile(m, *s); }, [&] { Parse(m, *s); }, 20000);
        std::printf("%s: compile %.0f ns, parse alone %.0f ns, ratio %.2f\n", s->name, side.ns, side.floor_ns,
                    side.Ratio());
    }
    return 0;
}
