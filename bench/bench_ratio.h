// What the benchmarks share: the run of the benchmarks the command line
// selects, and for the closing ratios the median time of one call of a
// path and of its floor, measured alternately outside the benchmark library
// in the same run. NIVRA_BENCH_QUICK=1 (the CI smoke run) cuts the rounds to
// a few, so the figures then only show that every path still runs.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace nivra_bench {

inline void RunBenchmarks(int* argc, char** argv) {
    benchmark::Initialize(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

inline bool Quick() {
    static const bool quick = std::getenv("NIVRA_BENCH_QUICK") != nullptr;
    return quick;
}

// `n` rounds, or a few in a quick run.
inline int Rounds(int n) { return Quick() ? std::max(1, n / 1000) : n; }

template <typename F>
double TimeNs(F&& f, int rounds) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) f();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / rounds;
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A path and its floor: median nanoseconds per call of each.
struct Side {
    double ns = 0;
    double floor_ns = 0;
    double Ratio() const { return floor_ns > 0 ? ns / floor_ns : 0; }
};

// Times `path` and `floor` alternately (`repeats` times `rounds` calls each)
// and keeps the medians, so that both see the same machine load.
template <typename F, typename G>
Side SideBySide(F&& path, G&& floor, int rounds, int repeats = 7) {
    rounds = Rounds(rounds);
    if (Quick()) repeats = 1;
    std::vector<double> a, b;
    for (int r = 0; r < repeats; ++r) {
        a.push_back(TimeNs(path, rounds));
        b.push_back(TimeNs(floor, rounds));
    }
    return Side{Median(a), Median(b)};
}

}  // namespace nivra_bench
