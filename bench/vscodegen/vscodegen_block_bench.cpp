// Generated arithmetic against the reference interpreter on the same
// vertices in the same run, in vertices per second, for a vs_1_1
// transform-and-lighting block of 15 instructions and a block of 64; and the
// compile time of blocks of 16, 64 and 256 instructions with the heuristics
// on and off, against decoding them alone.
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/bench_ratio.h"
#include "tools/vs_reference/jit_block_harness.h"

namespace {

using namespace jittest::tok;
using nivra_bench::Side;
using nivra_bench::SideBySide;

constexpr ULONG kVertices = 4096;

std::vector<uint32_t> TransformAndLight() {
    return {kVs11,
            20, Dst(4, 0), Src(1, 0), Src(2, 0),                      // m4x4 oPos, v0, c0
            23, Dst(0, 0, 7), Src(1, 1), Src(2, 4),                   // m3x3 r0.xyz, v1, c4
            8, Dst(0, 1, 1), Src(0, 0), Src(0, 0),                    // dp3 r1.x, r0, r0
            7, Dst(0, 1, 1), Src(0, 1, 0),                            // rsq r1.x, r1.x
            5, Dst(0, 0, 7), Src(0, 0), Src(0, 1, 0),                 // mul r0.xyz, r0, r1.x
            8, Dst(0, 2, 1), Src(0, 0), Src(2, 8, 0xE4, 1),           // dp3 r2.x, r0, -c8
            11, Dst(0, 2, 1), Src(0, 2, 0), Src(2, 9, 0),             // max r2.x, r2.x, c9.x
            4, Dst(0, 3), Src(0, 2, 0), Src(2, 10), Src(2, 11),       // mad r3, r2.x, c10, c11
            10, Dst(5, 0), Src(0, 3), Src(2, 9, 0x55),                // min oD0, r3, c9.y
            1, Dst(6, 0, 3), Src(1, 2),                               // mov oT0.xy, v2
            20, Dst(0, 4), Src(1, 0), Src(2, 13),                     // m4x4 r4, v0, c13
            8, Dst(0, 5, 1), Src(0, 4), Src(0, 4),                    // dp3 r5.x, r4, r4
            4, Dst(4, 1, 1), Src(0, 5, 0), Src(2, 17, 0), Src(2, 17, 0x55),  // mad oFog.x, r5.x, c17.x, c17.y
            1, Dst(5, 1), Src(2, 18),                                 // mov oD1, c18
            12, Dst(6, 1), Src(1, 1), Src(2, 9),                      // slt oT1, v1, c9
            kEnd};
}

// n instructions of products, dot products and sums over eight temporaries.
std::vector<uint32_t> Block(ULONG n) {
    std::vector<uint32_t> t = {kVs11};
    for (ULONG i = 0; i < n; ++i) {
        const uint32_t a = i % 8, b = (i + 3) % 8, c = i % 24;
        switch (i % 6) {
        case 0: t.insert(t.end(), {4, Dst(0, a), Src(1, i % 4), Src(2, c), Src(0, b)}); break;
        case 1: t.insert(t.end(), {9, Dst(0, a, 1u << (i % 4)), Src(0, b), Src(2, c)}); break;
        case 2: t.insert(t.end(), {2, Dst(0, a), Src(0, a, 0x39), Src(0, b, 0xE4, 1)}); break;
        case 3: t.insert(t.end(), {5, Dst(0, a, 0xF, true), Src(0, b), Src(2, c, 0x1B)}); break;
        case 4: t.insert(t.end(), {11, Dst(0, a), Src(0, a), Src(1, i % 4)}); break;
        default: t.insert(t.end(), {8, Dst(6, i % 4, 7), Src(0, a), Src(0, b)}); break;
        }
    }
    t.push_back(kEnd);
    return t;
}

void Fill(jittest::BlockHarness& h) {
    for (ULONG k = 0; k < 4; ++k)
        for (int c = 0; c < 4; ++c) {
            for (int n = 0; n < 16; ++n) h.Lane(k).in[n].v[c] = 0.25f * float(n + c + k) - 1.0f;
            for (int n = 0; n < 32; ++n) h.Lane(k).r[n].v[c] = 0.1f * float(n - c);
        }
    for (int n = 0; n < 32; ++n)
        for (int c = 0; c < 4; ++c) h.Lane(0).c[n].v[c] = 0.05f * float((n * 7 + c * 3) % 19) - 0.4f;
}

void Throughput(const char* name, const std::vector<uint32_t>& tokens) {
    jittest::BlockHarness h;
    if (h.Compile(tokens) != 0) {
        std::printf("%s: compile failed\n", name);
        return;
    }
    Fill(h);
    h.Run();
    auto state = std::make_unique<vsref::State>();
    h.Reference(0, state.get());
    const Side r = SideBySide([&] { h.RunGroups(kVertices / 4); },
                              [&] {
                                  for (ULONG v = 0; v < kVertices; ++v) {
                                      state->in[0].v[0] = float(v);
                                      vsref::Run(tokens.data(), tokens.size(), state.get());
                                  }
                              },
                              20);
    std::printf("%-22s generated %8.2f Mvertices/s, interpreter %7.2f Mvertices/s, ratio %.3f (code %u bytes)\n",
                name, kVertices / r.ns * 1e3, kVertices / r.floor_ns * 1e3, r.Ratio(), h.code_size);
}

double DecodeNs(const std::vector<uint32_t>& tokens) {
    JitConstantFile file = {};
    JitCreateConstantFile(&file, kJitFloatConstants, kJitIntConstants, kJitBoolConstants);
    const double ns = nivra_bench::TimeNs(
        [&] {
            JitCompileUnit unit;
            unit.version = tokens[0];
            unit.constants = &file;
            JitDecodedArray records;
            JitDecodeRun(&unit, tokens.data() + 1, tokens.data() + tokens.size(), &records);
            JitDecodedFree(&records);
        },
        nivra_bench::Rounds(200));
    JitFreeConstantFile(&file);
    return ns;
}

}  // namespace

static void BM_CompileSixtyFourInstructions(benchmark::State& state) {
    const std::vector<uint32_t> tokens = Block(64);
    jittest::BlockHarness h;
    for (auto _ : state) benchmark::DoNotOptimize(h.Compile(tokens));
}
BENCHMARK(BM_CompileSixtyFourInstructions);

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    Throughput("T&L vs_1_1, 15 instr", TransformAndLight());
    Throughput("64 instructions", Block(64));
    for (ULONG n : {16u, 64u, 256u}) {
        const std::vector<uint32_t> tokens = Block(n);
        double ns[2] = {};
        for (int on = 0; on < 2; ++on) {
            jittest::BlockHarness h;
            JitSetHeuristics(on ? 0xFFFFFFFF : 0);
            ns[on] = nivra_bench::TimeNs([&] { h.Compile(tokens); }, nivra_bench::Rounds(on ? 40 : 40));
        }
        JitSetHeuristics(0xFFFFFFFF);
        const double decode = DecodeNs(tokens);
        std::printf("compile %3u instructions: heuristics on %8.1f us, off %8.1f us, decoding alone %6.1f us\n", n,
                    ns[1] / 1e3, ns[0] / 1e3, decode / 1e3);
    }
    return 0;
}
