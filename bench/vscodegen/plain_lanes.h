// The plain loops the generated vertex code is measured against: one C++
// code over a scalar lane type (float) and a four-wide one (F4, an SSE
// register holding a component of four vertices), with the shader's
// constants splatted to the lane type and kVertices vertices of a lane's
// inputs.
#pragma once
#include <xmmintrin.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/bench_ratio.h"

#include "platform/base/types.h"
#include "tools/vs_reference/vs_interpreter.h"

namespace plain_lanes {

struct F4 {
    __m128 v;
};
inline F4 operator+(F4 a, F4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline F4 operator-(F4 a, F4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline F4 operator*(F4 a, F4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline F4 operator-(F4 a) { return {_mm_sub_ps(_mm_setzero_ps(), a.v)}; }
inline F4 Min(F4 a, F4 b) { return {_mm_min_ps(a.v, b.v)}; }
inline F4 Max(F4 a, F4 b) { return {_mm_max_ps(a.v, b.v)}; }
inline F4 Rsq(F4 a) { return {_mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(a.v))}; }
inline F4 Lt(F4 a, F4 b) { return {_mm_and_ps(_mm_cmplt_ps(a.v, b.v), _mm_set1_ps(1.0f))}; }
inline float Min(float a, float b) { return a < b ? a : b; }
inline float Max(float a, float b) { return a > b ? a : b; }
inline float Rsq(float a) { return 1.0f / std::sqrt(a); }
inline float Lt(float a, float b) { return a < b ? 1.0f : 0.0f; }
// A value in every lane.
template <typename T>
T Splat(float f);
template <>
inline float Splat<float>(float f) {
    return f;
}
template <>
inline F4 Splat<F4>(float f) {
    return {_mm_set1_ps(f)};
}

template <typename T>
struct Vec {
    T c[4];
};
template <typename T>
T Dot3(const Vec<T>& a, const Vec<T>& b) {
    return a.c[0] * b.c[0] + a.c[1] * b.c[1] + a.c[2] * b.c[2];
}
template <typename T>
T Dot4(const Vec<T>& a, const Vec<T>& b) {
    return a.c[0] * b.c[0] + a.c[1] * b.c[1] + a.c[2] * b.c[2] + a.c[3] * b.c[3];
}

// The constants as each lane type holds them.
template <typename T>
struct Constants {
    Vec<T> c[32];
    explicit Constants(const vsref::State& s) {
        for (int n = 0; n < 32; ++n)
            for (int k = 0; k < 4; ++k) c[n].c[k] = Splat<T>(s.c[n].v[k]);
    }
};

// The vertex record of another lane type.
template <typename U, template <typename> class R, typename T>
R<U> Rebind(const R<T>&);

// kVertices vertices of the lane's inputs, one lane type a step.
template <typename T, typename V>
struct PlainLoop {
    Constants<T> k;
    std::vector<V> vertices;
    PlainLoop(const vsref::State& s, ULONG groups) : k(s), vertices(groups) {
        for (V& x : vertices)
            for (int n = 0; n < int(sizeof x.v / sizeof x.v[0]); ++n)
                for (int j = 0; j < 4; ++j) x.v[n].c[j] = Splat<T>(s.in[n].v[j]);
    }
};

// Times the generated code (`generated`, a run over every vertex) against
// the scalar and the four-wide loop of `run`, and prints them with the
// interpreter's side `interpreter` of the same run.
template <typename V, typename V4, typename Generated, typename Run>
void PrintAgainstPlainLoops(const char* name, ULONG vertices, Generated generated, PlainLoop<float, V>& scalar,
                            PlainLoop<F4, V4>& wide, Run run, const nivra_bench::Side& interpreter, ULONG code_size) {
    const nivra_bench::Side one = nivra_bench::SideBySide(generated,
                                                          [&] {
                                                              for (V& x : scalar.vertices) run(scalar.k, x);
                                                              benchmark::DoNotOptimize(scalar.vertices.data());
                                                          },
                                                          20);
    const nivra_bench::Side four = nivra_bench::SideBySide(generated,
                                                           [&] {
                                                               for (V4& x : wide.vertices) run(wide.k, x);
                                                               benchmark::DoNotOptimize(wide.vertices.data());
                                                           },
                                                           20);
    auto rate = [vertices](double ns) { return vertices / ns * 1e3; };
    std::printf("%-28s generated %8.2f Mvertices/s; plain loop scalar %7.2f (ratio %.2f), four-wide %7.2f (ratio "
                "%.2f); interpreter %7.2f (ratio %.3f) (code %u bytes)\n",
                name, rate(interpreter.ns), rate(one.floor_ns), one.Ratio(), rate(four.floor_ns), four.Ratio(),
                rate(interpreter.floor_ns), interpreter.Ratio(), code_size);
    if (one.Ratio() > 1 || four.Ratio() > 1)
        std::printf("  the generated code does not beat the %s plain loop (its run per group of four also "
                    "fetches the inputs and writes the outputs through the machine's entries)\n",
                    four.Ratio() > 1 ? "four-wide" : "scalar");
}

}  // namespace plain_lanes
