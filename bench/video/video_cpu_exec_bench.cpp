// The CPU packet executor on a 1 MB stream (register-pair packets of 16
// pairs and block packets of 16 values, alternating) against the floor: a
// plain loop storing the same register pairs into the window.
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "layer/video/video_cpu_exec.h"

namespace {

constexpr ULONG kStreamWords = (1u << 20) / 4;
constexpr ULONG kWindowBytes = 0x4000;
constexpr ULONG kRecordWords = 4 + 32 + 4 + 16;  // one pair packet and one block packet

std::vector<ULONG> Stream() {
    std::vector<ULONG> w;
    w.reserve(kStreamWords);
    ULONG reg = 0;
    while (w.size() + kRecordWords <= kStreamWords) {
        w.insert(w.end(), {0xFE050000, 16, 0x00F60000, 0});
        for (ULONG j = 0; j < 16; ++j, reg = (reg + 4) % 0x1000) w.insert(w.end(), {0x1000 + reg, j});
        w.insert(w.end(), {0xFE040000 | 0x2000, 16, 0x00F50000, 0});
        for (ULONG j = 0; j < 16; ++j) w.push_back(j);
    }
    w.resize(kStreamWords, 0);
    return w;
}

VideoCpuExec g_exec{};

void BM_Execute(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(VideoExecuteCommandsByCpu(&g_exec, 0, g_exec.count));
    state.SetItemsProcessed(state.iterations() * int64_t{kStreamWords});
}
BENCHMARK(BM_Execute);

}  // namespace

int main(int argc, char** argv) {
    std::vector<ULONG> words = Stream();
    std::vector<UCHAR> window(kWindowBytes);
    VideoCpuExec& exec = g_exec;
    exec.words = words.data();
    exec.count = kStreamWords;
    exec.window = window.data();
    exec.window_bytes = kWindowBytes;
    nivra_bench::RunBenchmarks(&argc, argv);
    // Floor: the same stores as (register, value) pairs in a plain loop.
    std::vector<ULONG> pairs;
    for (ULONG i = 0; i + kRecordWords <= kStreamWords; i += kRecordWords) {
        for (ULONG j = 0; j < 16; ++j) pairs.insert(pairs.end(), {words[i + 4 + 2 * j], words[i + 5 + 2 * j]});
        for (ULONG j = 0; j < 16; ++j) pairs.insert(pairs.end(), {0x2000 + 4 * j, j});
    }
    auto plain = [&] {
        for (size_t k = 0; k + 1 < pairs.size(); k += 2) std::memcpy(window.data() + pairs[k], &pairs[k + 1], 4);
    };
    const nivra_bench::Side s =
        nivra_bench::SideBySide([&] { VideoExecuteCommandsByCpu(&exec, 0, kStreamWords); }, plain, 20);
    const double mwords = s.ns > 0 ? kStreamWords / s.ns * 1e3 : 0;
    std::printf("cpu packet executor, 1 MB stream: %8.1f Mwords/s, %5.2fx the plain store loop\n", mwords, s.Ratio());
    return 0;
}
