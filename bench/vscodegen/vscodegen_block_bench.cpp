// Generated arithmetic in vertices per second, for a vs_1_1
// transform-and-lighting block of 15 instructions and a block of 64, against
// plain C++ loops of the same operations on as many vertices in the same
// run, one vertex at a time (scalar) and four at a time in SSE registers
// (the code generator runs four vertices at once and must beat both), and
// against the reference interpreter; and the compile time of blocks of 16,
// 64 and 256 instructions with the heuristics on and off, against decoding
// them alone.
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/vscodegen/plain_lanes.h"
#include "tools/vs_reference/jit_block_harness.h"

namespace {

using namespace jittest::tok;
using nivra_bench::Side;
using nivra_bench::SideBySide;
using namespace plain_lanes;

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

// The transform-and-lighting block: v0-v2 in, oPos, oD0, oD1, oT0, oT1, oFog out.
template <typename T>
struct TlVertex {
    Vec<T> v[3];
    Vec<T> pos, d0, d1, t0, t1;
    T fog;
};
template <typename T>
void TransformAndLight(const Constants<T>& k, TlVertex<T>& x) {
    const Vec<T>* c = k.c;
    for (int i = 0; i < 4; ++i) x.pos.c[i] = Dot4(x.v[0], c[i]);
    Vec<T> r0;
    for (int i = 0; i < 3; ++i) r0.c[i] = Dot3(x.v[1], c[4 + i]);
    const T r1 = Rsq(Dot3(r0, r0));
    for (int i = 0; i < 3; ++i) r0.c[i] = r0.c[i] * r1;
    const T r2 = Max(-Dot3(r0, c[8]), c[9].c[0]);
    for (int i = 0; i < 4; ++i) x.d0.c[i] = Min(r2 * c[10].c[i] + c[11].c[i], c[9].c[1]);
    x.t0.c[0] = x.v[2].c[0], x.t0.c[1] = x.v[2].c[1];
    Vec<T> r4;
    for (int i = 0; i < 4; ++i) r4.c[i] = Dot4(x.v[0], c[13 + i]);
    x.fog = Dot3(r4, r4) * c[17].c[0] + c[17].c[1];
    x.d1 = c[18];
    for (int i = 0; i < 4; ++i) x.t1.c[i] = Lt(x.v[1].c[i], c[9].c[i]);
}

// The block of n instructions of Block(n) below.
template <typename T>
struct BlockVertex {
    Vec<T> v[4], r[8], t[4];
};
template <typename T>
void RunBlock(const Constants<T>& k, BlockVertex<T>& x, ULONG n) {
    const Vec<T>* c = k.c;
    for (ULONG i = 0; i < n; ++i) {
        const ULONG a = i % 8, b = (i + 3) % 8, cc = i % 24;
        Vec<T>& d = x.r[a];
        switch (i % 6) {
        case 0:
            for (int j = 0; j < 4; ++j) d.c[j] = x.v[i % 4].c[j] * c[cc].c[j] + x.r[b].c[j];
            break;
        case 1: d.c[i % 4] = Dot4(x.r[b], c[cc]); break;
        case 2: {
            const Vec<T> s = d;
            for (int j = 0; j < 4; ++j) d.c[j] = s.c[(j + 1) % 4] - x.r[b].c[j];
            break;
        }
        case 3:
            for (int j = 0; j < 4; ++j) d.c[j] = Min(Max(x.r[b].c[j] * c[cc].c[3 - j], Splat<T>(0)), Splat<T>(1));
            break;
        case 4:
            for (int j = 0; j < 4; ++j) d.c[j] = Max(d.c[j], x.v[i % 4].c[j]);
            break;
        default: {
            const T t = Dot3(x.r[a], x.r[b]);
            for (int j = 0; j < 3; ++j) x.t[i % 4].c[j] = t;
            break;
        }
        }
    }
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

template <typename V, typename Run>
void Throughput(const char* name, const std::vector<uint32_t>& tokens, Run run) {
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
    PlainLoop<float, V> scalar(h.Lane(0), kVertices);
    using V4 = decltype(Rebind<F4>(std::declval<V>()));
    PlainLoop<F4, V4> wide(h.Lane(0), kVertices / 4);
    PrintAgainstPlainLoops(name, kVertices, [&] { h.RunGroups(kVertices / 4); }, scalar, wide, run, r, h.code_size);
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
    Throughput<TlVertex<float>>("T&L vs_1_1, 15 instr", TransformAndLight(),
                                [](const auto& k, auto& x) { TransformAndLight(k, x); });
    Throughput<BlockVertex<float>>("64 instructions", Block(64), [](const auto& k, auto& x) { RunBlock(k, x, 64); });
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
