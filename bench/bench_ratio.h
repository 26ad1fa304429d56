// What the benchmarks share: the run of the benchmarks the command line
// selects, and for their closing ratio the mean time of one call, measured
// outside the benchmark library in the same run.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>

namespace nivra_bench {

inline void RunBenchmarks(int* argc, char** argv) {
    benchmark::Initialize(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

template <typename F>
double TimeNs(F f, int rounds) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) f();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / rounds;
}

}  // namespace nivra_bench
