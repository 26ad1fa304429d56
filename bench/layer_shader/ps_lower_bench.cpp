// The lowering of long ps_2_0 programs into hardware instructions, per
// intermediate record, printed as a ratio to parsing the same stream in the
// same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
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
#include "tools/shader_asm/shader_asm.h"
#include "tools/layer_host/fake_host.h"

namespace {

// Builds one ps_2_0 token stream from assembler text and runs it through two functions that share
// a single Machine. Parse refills the intermediate record in the compile work area; ParseAndLower
// calls Parse, resets the program state and then runs back-end setup, analysis and lowering in
// that order. The benchmark loop times ParseAndLower alone, while main times both and takes the
// difference as the cost of lowering.
struct Machine {
    LayerContext ctx{};
    Hw3DContext hw{};
    ScShaderProgram* r = nullptr;
    std::vector<uint32_t> tokens;
};

// The first call builds the machine and later calls return the same one, so the benchmark and main
// work on one context, one program slot and one token stream. It is kept for the life of the
// process.
Machine* Setup() {
    static Machine* m = nullptr;
    if (m) return m;
    m = new Machine;
    BenchShaderContext(&m->ctx, &m->hw, 4);
    m->r = ScGetPixelShaderSlot(m->hw.sc_work_area, 2);
    std::string text = "ps_2_0; dcl t0; dcl_2d s0; texld r0, t0, s0";
    // Five instructions a round make 30, or 32 with the opening texld and the closing mov. Each
    // round ends by writing r0, which the next one reads, so every result reaches oC0.
    for (int i = 0; i < 6; ++i)
        text += "; mad r1, r0, c1, c2; dp3 r2, r1, c3; lrp r1, r2, r1, c4; nrm r3, r1; mul r0, r3, c5";
    text += "; mov oC0, r0";
    m->tokens = shader_asm::Tokens(text);
    return m;
}

void Parse(Machine* m) {
    ScCompileWorkArea* wa = m->hw.sc_work_area;
    // The record lives in the shared work area, so it is zeroed before each parse and no call
    // starts from the records of the previous one.
    std::memset(&wa->ir, 0, sizeof wa->ir);
    m->r->ir = &wa->ir;
    const ScPsCreateRecord cr{2, m->tokens.data(), static_cast<uint32_t>(m->tokens.size() * 4)};
    if (!ScParsePs2Tokens(&cr, m->r)) std::abort();
}

void ParseAndLower(Machine* m) {
    Parse(m);
    ScProgramState& p = m->r->state;
    // The slot is reused as well: the counts, flags and kind bits left by the previous lowering
    // are reset before new instructions are appended.
    p.aluCount = p.texCount = 0;
    p.lastKind = kScKindNone;
    p.programFlags = 0;
    p.refusedAppends = 0;
    std::memset(p.aluKindBits, 0, sizeof p.aluKindBits);
    std::memset(p.texKindBits, 0, sizeof p.texKindBits);
    ScSetupPixelBackEnd(&m->ctx, m->r);
    ScAnalysePs20(m->r);
    if (!ScLowerPs2Program(m->r)) std::abort();
}

void BM_Lower(benchmark::State& state) {
    Machine* m = Setup();
    for (auto _ : state) ParseAndLower(m);
}
BENCHMARK(BM_Lower);

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    Machine* m = Setup();
    if (!m->r) return 1;
    Parse(m);
    const uint32_t records = m->hw.sc_work_area->ir.recordCount;
    const nivra_bench::Side side = nivra_bench::SideBySide([&] { ParseAndLower(m); }, [&] { Parse(m); }, 20000);
    // ParseAndLower contains a whole Parse, so subtracting the floor leaves setup, analysis and
    // lowering. With 5000 ns against 2000 ns the lowering is 3000 ns, printed as ratio 1.50.
    const double lower = side.ns - side.floor_ns;
    std::printf("ps_2_0, %u records, %u ALU records: lowering %.1f ns a record, parsing %.1f ns a record, ratio %.2f\n",
                records, m->r->state.aluCount, lower / records, side.floor_ns / records,
                side.floor_ns > 0 ? lower / side.floor_ns : 0);
    return 0;
}
