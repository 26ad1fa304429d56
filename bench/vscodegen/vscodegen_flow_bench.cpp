// Whole shaders with flow control, generated code in vertices per second
// against plain C++ loops of the same operations on as many vertices in the
// same run, scalar (a vertex at a time, real branches) and four-wide in SSE
// registers (both sides of a divergent branch, then a blend), and against
// the reference interpreter: a vs_2_0 loop over four lights and a vs_3_0
// shader whose per-lane branches diverge. Then the culling pre-pass on a 64 k-vertex mesh with
// half its vertices culled: variant 1 over every vertex plus variant 2 over
// the survivors, against variant 0 over every vertex.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/vscodegen/plain_lanes.h"
#include "layer/vscodegen/jit_generators.h"
#include "tools/vs_reference/jit_block_harness.h"
#include "tools/layer_host/fake_host.h"

namespace {

using namespace jittest::tok;
using nivra_bench::Side;
using nivra_bench::SideBySide;
using namespace plain_lanes;

constexpr ULONG kVertices = 4096;
constexpr uint32_t kAL = 0x80000000u | (7u << 28) | (1u << 11);

// for each of four lights (aL = 0..3): r1.x = max(dot(v1, c[aL]), 0);
// r2 += r1.x * c[aL + 4]; then oD0 = r2, oPos = v0.
std::vector<uint32_t> FourLights() {
    return {kVs20,
            Op(1, 2), Dst(0, 2), Src(2, 8),                                        // mov r2, c8 (ambient)
            Op(27, 2), 0x80000000u | (7u << 28) | (1u << 11) | 0xE40000, 0xF0000000u,  // loop aL, i0
            Op(8, 4), Dst(0, 1, 1), Src(1, 1), Src(2, 0) | 0x2000, kAL,           // dp3 r1.x, v1, c[aL]
            Op(11, 3), Dst(0, 1, 1), Src(0, 1, 0), Src(2, 9, 0),                  // max r1.x, r1.x, c9.x
            Op(4, 5), Dst(0, 2), Src(0, 1, 0), Src(2, 4) | 0x2000, kAL, Src(0, 2),  // mad r2, r1.x, c[aL+4], r2
            Op(29),                                                                // endloop
            Op(1, 2), Dst(5, 0), Src(0, 2),                                        // mov oD0, r2
            Op(1, 2), Dst(4, 0), Src(1, 0),                                        // mov oPos, v0
            kEnd};
}

// if_gt v0.x, c9.x: four products; else: four sums; endif; setp and a
// predicated move, all into o0.
std::vector<uint32_t> Divergent() {
    return {kVs30,
            Op(41, 2) | (1u << 16), Src(1, 0, 0x00), Src(2, 9, 0x00),              // if_gt v0.x, c9.x
            Op(5, 3), Dst(0, 0), Src(1, 1), Src(2, 0),                             // mul r0, v1, c0
            Op(5, 3), Dst(0, 0), Src(0, 0), Src(2, 1),
            Op(5, 3), Dst(0, 0), Src(0, 0), Src(2, 2),
            Op(5, 3), Dst(0, 0), Src(0, 0), Src(2, 3),
            Op(42),                                                                // else
            Op(2, 3), Dst(0, 0), Src(1, 1), Src(2, 4),                             // add r0, v1, c4
            Op(2, 3), Dst(0, 0), Src(0, 0), Src(2, 5),
            Op(2, 3), Dst(0, 0), Src(0, 0), Src(2, 6),
            Op(2, 3), Dst(0, 0), Src(0, 0), Src(2, 7),
            Op(43),                                                                // endif
            Op(94, 3) | (4u << 16), Dst(19, 0, 1), Src(0, 0, 0x00), Src(2, 9, 0x00),  // setp_lt p0.x, r0.x, c9.x
            Op(1, 3) | 0x10000000u, Dst(0, 0), Src(19, 0, 0x00), Src(2, 8),       // (p0.x) mov r0, c8
            Op(1, 2), Dst(6, 0), Src(0, 0),                                        // mov o0, r0
            kEnd};
}

// The plain loops of the two shaders.
template <typename T>
struct FlowVertex {
    Vec<T> v[2];
    Vec<T> pos, d0;
};
template <typename T>
void FourLightsLoop(const Constants<T>& k, FlowVertex<T>& x) {
    Vec<T> r2 = k.c[8];
    for (int l = 0; l < 4; ++l) {
        const T r1 = Max(Dot3(x.v[1], k.c[l]), k.c[9].c[0]);
        for (int j = 0; j < 4; ++j) r2.c[j] = r1 * k.c[l + 4].c[j] + r2.c[j];
    }
    x.d0 = r2;
    x.pos = x.v[0];
}
template <typename T>
Vec<T> Products(const Constants<T>& k, const Vec<T>& v1) {
    Vec<T> r;
    for (int j = 0; j < 4; ++j) r.c[j] = v1.c[j] * k.c[0].c[j] * k.c[1].c[j] * k.c[2].c[j] * k.c[3].c[j];
    return r;
}
template <typename T>
Vec<T> Sums(const Constants<T>& k, const Vec<T>& v1) {
    Vec<T> r;
    for (int j = 0; j < 4; ++j) r.c[j] = v1.c[j] + k.c[4].c[j] + k.c[5].c[j] + k.c[6].c[j] + k.c[7].c[j];
    return r;
}
void DivergentLoop(const Constants<float>& k, FlowVertex<float>& x) {
    Vec<float> r0 = x.v[0].c[0] > k.c[9].c[0] ? Products(k, x.v[1]) : Sums(k, x.v[1]);
    if (r0.c[0] < k.c[9].c[0]) r0 = k.c[8];
    x.d0 = r0;
}
void DivergentLoop(const Constants<F4>& k, FlowVertex<F4>& x) {
    const __m128 taken = _mm_cmpgt_ps(x.v[0].c[0].v, k.c[9].c[0].v);
    const Vec<F4> a = Products(k, x.v[1]), b = Sums(k, x.v[1]);
    Vec<F4> r0;
    for (int j = 0; j < 4; ++j) r0.c[j].v = _mm_or_ps(_mm_and_ps(taken, a.c[j].v), _mm_andnot_ps(taken, b.c[j].v));
    const __m128 p = _mm_cmplt_ps(r0.c[0].v, k.c[9].c[0].v);
    for (int j = 0; j < 4; ++j)
        r0.c[j].v = _mm_or_ps(_mm_and_ps(p, k.c[8].c[j].v), _mm_andnot_ps(p, r0.c[j].v));
    x.d0 = r0;
}

void Fill(jittest::BlockHarness& h) {
    for (ULONG k = 0; k < 4; ++k)
        for (int c = 0; c < 4; ++c)
            for (int n = 0; n < 4; ++n) h.Lane(k).in[n].v[c] = (k % 2 ? -0.5f : 0.5f) + 0.1f * float(n + c);
    for (int n = 0; n < 16; ++n)
        for (int c = 0; c < 4; ++c) h.Lane(0).c[n].v[c] = 0.05f * float((n * 7 + c * 3) % 19) - 0.4f;
    h.Lane(0).ic[0][0] = 4;
    h.Lane(0).ic[0][1] = 0;
    h.Lane(0).ic[0][2] = 1;
}

template <typename Run>
void Throughput(const char* name, const std::vector<uint32_t>& tokens, Run run) {
    jittest::BlockHarness h;
    Fill(h);
    if (h.CompileProgram(tokens) != 0) {
        std::printf("%s: compile failed\n", name);
        return;
    }
    h.Run();
    auto state = std::make_unique<vsref::State>();
    h.Reference(0, state.get());
    const vsref::State start = *state;
    const Side r = SideBySide([&] { h.RunGroups(kVertices / 4); },
                              [&] {
                                  for (ULONG v = 0; v < kVertices; ++v) {
                                      state->in[0].v[0] = v % 2 ? -0.5f : 0.5f;
                                      state->aL = start.aL;
                                      vsref::Run(tokens.data(), tokens.size(), state.get());
                                  }
                              },
                              20);
    // Half the vertices take each side, as the lanes of the generated code.
    PlainLoop<float, FlowVertex<float>> scalar(h.Lane(0), kVertices);
    for (ULONG v = 0; v < kVertices; ++v) scalar.vertices[v].v[0].c[0] = v % 2 ? -0.5f : 0.5f;
    PlainLoop<F4, FlowVertex<F4>> wide(h.Lane(0), kVertices / 4);
    for (auto& x : wide.vertices) x.v[0].c[0].v = _mm_setr_ps(0.5f, -0.5f, 0.5f, -0.5f);
    PrintAgainstPlainLoops(name, kVertices, [&] { h.RunGroups(kVertices / 4); }, scalar, wide, run, r, h.code_size);
}

struct Vertex {
    float pos[4];
    uint32_t color;
};

// The pre-pass and compaction against the plain draw on `count` vertices,
// every second one culled.
void CullingGain(ULONG count) {
    fake::Reset();
    JitInitialize();
    JitMachine* m = nullptr;
    if (JitCreateMachine(&m) != kJitOk) return;
    const std::vector<uint32_t> t = {kVs20, Op(31, 2), 0x80000000u, Dst(1, 0), Op(31, 2), 0x8000000Au, Dst(1, 1),
                                     Op(9, 3), Dst(0, 0, 1), Src(1, 0), Src(2, 0), Op(9, 3), Dst(0, 0, 2),
                                     Src(1, 0), Src(2, 1), Op(9, 3), Dst(0, 0, 4), Src(1, 0), Src(2, 2), Op(9, 3),
                                     Dst(0, 0, 8), Src(1, 0), Src(2, 3), Op(1, 2), Dst(4, 0), Src(0, 0), Op(5, 3),
                                     Dst(5, 0), Src(1, 1), Src(2, 4), kEnd};
    JitShader* s = nullptr;
    if (JitCreateShader(nullptr, m, &s, t.data(), ULONG(4 * t.size()), 7, nullptr) != kJitOk) {
        std::printf("culling: compile failed\n");
        JitDestroyMachine(&m);
        return;
    }
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    JitSetFloatConstants(s, 0, 4, identity);
    const float white[4] = {1, 1, 1, 1};
    JitSetFloatConstants(s, 4, 1, white);
    std::vector<Vertex> v(count);
    for (ULONG i = 0; i < count; ++i)
        v[i] = {{float(i % 256) / 128.0f - 1.0f, float(i / 256) / 128.0f - 1.0f, 0.5f, 1.0f}, 0xFF808080u};
    JitElement decl[16] = {{0, 0, 16, 3, 0, 0, 0}, {0, 16, 4, 4, 1, 0, 0}};
    decl[2].end = 1;
    JitSetInputDeclaration(s, decl, 1);
    std::vector<float> aux(4ull * count);
    std::vector<uint32_t> clip(count);
    std::vector<uint8_t> out(20ull * count + 64);
    std::vector<uint16_t> list;
    for (ULONG g = 0; g < count / 8; ++g) {
        const ULONG first = 8 * g;
        list.insert(list.end(), {uint16_t(g ? 8 : 0), 2, 4, 6});  // the even vertices survive
        (void)first;
    }
    JitInputParamRecord rec = {};
    rec.clip_buffer = reinterpret_cast<uintptr_t>(clip.data());
    JitOutputFormat cull = {}, full = {};
    cull.stride = 16;
    full.stride = 20;
    full.color[0] = 16;
    auto source = [&] {
        JitStreamSource src = {reinterpret_cast<uintptr_t>(v.data()), sizeof(Vertex)};
        JitSetStreamSource(s, 0, &src);
    };
    auto plain = [&] {
        source();
        JitSetInputParams(s, 0, &rec);
        JitSetOutputFormat(s, &full);
        JitSetOutputBuffer(s, out.data());
        JitSetVertexCount(s, count);
        JitRunVertexRoutine(s, 1);
    };
    auto culled = [&] {
        source();
        rec.clip_buffer = reinterpret_cast<uintptr_t>(clip.data());
        JitSetInputParams(s, kJitParamClipCodes | kJitParamDivideOnly, &rec);
        JitSetOutputFormat(s, &cull);
        JitSetOutputBuffer(s, aux.data());
        JitSetVertexCount(s, count);
        JitRunVertexRoutine(s, 2);
        JitSetInputParams(s, 0, &rec);
        JitSetOutputFormat(s, &full);
        JitSetIndexBuffer(s, list.data(), count / 2);
        JitSetAuxBuffer(s, aux.data());
        JitSetOutputBuffer(s, out.data());
        JitRunVertexRoutine(s, 4);
    };
    const Side r = SideBySide(culled, plain, 5);
    std::printf("culling pre-pass, %u vertices, half culled: pre-pass + compaction %8.1f us, plain draw %8.1f us, "
                "ratio %.3f\n",
                count, r.ns / 1e3, r.floor_ns / 1e3, r.Ratio());
    JitDestroyShader(&s);
    JitDestroyMachine(&m);
}

}  // namespace

static void BM_CompileFourLights(benchmark::State& state) {
    const std::vector<uint32_t> tokens = FourLights();
    jittest::BlockHarness h;
    for (auto _ : state) benchmark::DoNotOptimize(h.CompileProgram(tokens));
}
BENCHMARK(BM_CompileFourLights);

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    Throughput("vs_2_0 loop over 4 lights", FourLights(), [](const auto& k, auto& x) { FourLightsLoop(k, x); });
    Throughput("vs_3_0 divergent branches", Divergent(), [](const auto& k, auto& x) { DivergentLoop(k, x); });
    CullingGain(65536);
    return 0;
}
