// The pixel optimiser per shader and per pass on lowered ps_2_0 programs of
// 64-128 instructions: each pass (and the default and full masks) is timed as
// the compile with that mask against the compile with pass mask 0 in the
// same run; the graph builds and their clearing count with the pass. Also
// prints instruction counts, co-issued pairs and temporaries before and after.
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
#include "layer/shader/pixel/sc_passes.h"
#include "tools/shader_asm/shader_asm.h"
#include "tools/layer_host/fake_host.h"

namespace {

// Runs three generated ps_2_0 programs through the full path of parse, lowering, optimiser and
// remap, with the pass mask as the one thing that varies. Compile redoes all of it on every call,
// because the passes work in place on the program state in the shared slot. Count then reads the
// hardware words of that state to get instruction, pair and temporary counts. main first compiles
// with mask 0 for the starting counts, then counts and times each mask against that same mask-0
// compile.
struct Machine {
    LayerContext ctx{};
    Hw3DContext hw{};
    ScShaderProgram* r = nullptr;
    std::vector<std::vector<uint32_t>> programs;
};

// Three programs of different lengths and mixes.
std::string Text(int blocks, bool samples) {
    // Two samplers and two coordinate sets are declared for every program, though s1 is read only
    // when samples is true and t1 is not read at all.
    std::string text = "ps_2_0; dcl t0; dcl t1; dcl_2d s0; dcl_2d s1; texld r0, t0, s0";
    // A block is seven instructions, and with samples each even block adds two more. With the
    // texld and the final mov, Text(8, false) gives 58, Text(9, true) 63 + 10 + 2 = 75 and
    // Text(11, true) 77 + 12 + 2 = 91, declarations not counted.
    for (int i = 0; i < blocks; ++i) {
        // The mov to r4 followed by an add that reads r4 gives the move passes a plain copy to
        // work on, and the partial writes to r2.x, r2.w and r1.xyz leave components free for
        // pairing.
        text += "; mad r1, r0, c1, c2; dp3 r2.x, r1, c3; rcp r2.w, r2.x; mul r1.xyz, r1, r2.w; mov r4, r1";
        text += "; add r0, r4, c5; mov r5.xy, r0";
        if (samples && i % 2 == 0) text += "; texld r3, r5, s1; mul r0, r0, r3";
    }
    return text + "; mov oC0, r0";
}

Machine* Setup() {
    static Machine* m = nullptr;
    if (m) return m;
    m = new Machine;
    BenchShaderContext(&m->ctx, &m->hw, 5);
    m->r = ScGetPixelShaderSlot(m->hw.sc_work_area, 2);
    for (const std::string& t : {Text(8, false), Text(9, true), Text(11, true)}) m->programs.push_back(shader_asm::Tokens(t));
    return m;
}

// Parse and lower program `k`; then run the optimiser drivers with `mask`.
bool Compile(Machine* m, size_t k, uint32_t mask) {
    ScCompileWorkArea* wa = m->hw.sc_work_area;
    // Optimising changes the lowered program, so each compile starts again from the tokens with a
    // zeroed record; running a second mask on the result of the first would measure a different
    // input.
    std::memset(&wa->ir, 0, sizeof wa->ir);
    m->r->ir = &wa->ir;
    const std::vector<uint32_t>& tokens = m->programs[k];
    const ScPsCreateRecord cr{2, tokens.data(), static_cast<uint32_t>(tokens.size() * 4)};
    if (!ScParsePs2Tokens(&cr, m->r)) return false;
    ScProgramState& p = m->r->state;
    p.aluCount = p.texCount = 0;
    p.lastKind = kScKindNone;
    p.programFlags = 0;
    p.refusedAppends = 0;
    std::memset(p.aluKindBits, 0, sizeof p.aluKindBits);
    std::memset(p.texKindBits, 0, sizeof p.texKindBits);
    ScSetupPixelBackEnd(&m->ctx, m->r);
    ScAnalysePs20(m->r);
    if (!ScLowerPs2Program(m->r)) return false;
    // The mask is stored before either driver runs, since both get it through the work area and
    // not as an argument. Mask 0 still makes both calls, so their fixed cost is part of the floor.
    wa->psPassMask = mask;
    ScRunPixelOptimizer(wa, &p);
    ScRunPixelRemapPass(wa, &p);
    return true;
}

struct Counts {
    uint32_t alu, tex, pairs, temps;
};

// Decodes the lowered words directly. Temporaries are collected as a bit set, so a register
// written many times counts once, and the ALU and texture instructions share the same set.
Counts Count(const ScProgramState& p) {
    Counts c{p.aluCount, p.texCount, 0, 0};
    uint32_t temps = 0;
    for (uint32_t i = 0; i < p.aluCount; ++i) {
        // Bit 26 marks a co-issued pair, bits 10-11 must be zero for the register to count as a
        // temporary, and bits 6-9 hold its number. A word of 0x04000080 adds one pair and sets bit
        // 2 of the set, for temporary 2.
        const uint32_t w3 = p.aluData[i].w[3];
        c.pairs += (w3 >> 26) & 1;
        if (((w3 >> 10) & 3) == 0) temps |= 1u << ((w3 >> 6) & 15);
    }
    for (uint32_t i = 0; i < p.texCount; ++i) temps |= 1u << ((p.texData[i] >> 16) & 15);
    c.temps = static_cast<uint32_t>(__builtin_popcount(temps));
    return c;
}

void BM_OptimiseDefaults(benchmark::State& state) {
    Machine* m = Setup();
    for (auto _ : state)
        if (!Compile(m, 1, 0x7)) state.SkipWithError("compile failed");
}
BENCHMARK(BM_OptimiseDefaults);

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    Machine* m = Setup();
    if (!m->r) return 1;
    struct Mask {
        const char* name;
        uint32_t bits;
    };
    // Bits can be combined: remap is run together with co-issue as 0x90, so its row includes the
    // cost of both. The defaults, 0x7, are the first three rows together, and 0x1FF sets all nine
    // bits.
    const Mask masks[] = {{"redundants", 0x1}, {"moves", 0x2},       {"reorder", 0x4},     {"simple-move merge", 0x8},
                          {"co-issue", 0x10},  {"second dest", 0x20}, {"merge", 0x40},      {"remap", 0x80 | 0x10},
                          {"simple-move co-issue", 0x100}, {"defaults", 0x7}, {"all", 0x1FF}};
    for (size_t k = 0; k < m->programs.size(); ++k) {
        if (!Compile(m, k, 0)) {
            std::printf("program %zu: the compile failed\n", k);
            return 1;
        }
        const Counts before = Count(m->r->state);
        // The size before optimising is the divisor for every mask, so the per-instruction times
        // of one program stay comparable even when a pass removes instructions.
        const uint32_t n = before.alu + before.tex;
        std::printf("program %zu: %u instructions (%u ALU, %u texture), %u co-issued, %u temporaries\n", k, n,
                    before.alu, before.tex, before.pairs, before.temps);
        for (const Mask& mk : masks) {
            Compile(m, k, mk.bits);
            // Counted before the timing starts, because the timed calls include mask-0 compiles
            // that overwrite the same program state.
            const Counts after = Count(m->r->state);
            const nivra_bench::Side side =
                nivra_bench::SideBySide([&] { Compile(m, k, mk.bits); }, [&] { Compile(m, k, 0); }, 2000);
            // Only the time added by the mask is kept. It is a difference of two measurements, so
            // a very cheap pass can come out near zero or slightly negative.
            const double opt = side.ns - side.floor_ns;
            std::printf("  %-21s %8.0f ns a shader, %6.1f ns an instruction, ratio to the compile %.2f; after: %u ALU, "
                        "%u texture, %u co-issued, %u temporaries\n",
                        mk.name, opt, n ? opt / n : 0, side.floor_ns > 0 ? opt / side.floor_ns : 0, after.alu, after.tex,
                        after.pairs, after.temps);
        }
    }
    return 0;
}
