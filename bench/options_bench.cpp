// Device-creation cost of reading the driver options (OptReadAll, 309
// names through one open options key) against the same number of plain
// registry reads, with the ratio printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "layer/core/options.h"
#include "platform/base/registry.h"
#include "tools/layer_host/fake_host.h"

namespace {

// Times one OptReadAll call against a loop that looks up option names one at a time through
// plat::RegGetValue. Prepare puts the fake host into the same state before each measurement, with
// two options set, and Names builds the list for the plain loop. The registered benchmarks measure
// the two sides separately; main then repeats them side by side for the ratio.
constexpr int kReads = 309;

std::vector<std::string> Names() {
    std::vector<std::string> names = {"NivraDW_WriteRegOptions"};
    // One name is already in the list, so at most 308 come from the defaults table, and the loop
    // ends sooner if the table does.
    for (ULONG i = 0; i < kOptDefaultCount && names.size() < kReads; ++i) names.push_back(fake::Narrow(kOptDefaults[i].name));
    return names;
}

void Prepare() {
    fake::Reset(true);
    fake::SetOption("NivraDW_QueuedFrames", 2);
    fake::SetOption("TalvexGuardBandL", 0x100);
}

void BM_OptReadAll(benchmark::State& state) {
    Prepare();
    LayerContext ctx = {};
    DriverOptions block;
    for (auto _ : state) {
        // The block is cleared inside the loop, so each read fills a zeroed block; the cost of the
        // memset is part of this figure.
        std::memset(&block, 0, sizeof(block));
        OptReadAll(&ctx, 0, &block, nullptr);
        benchmark::DoNotOptimize(block);
    }
}

void BM_PlainRegistryReads(benchmark::State& state) {
    Prepare();
    // Built before the loop, so narrowing the names and allocating the strings is not timed.
    const std::vector<std::string> names = Names();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (const std::string& n : names) {
            auto v = plat::RegGetValue(fake::kOptionsKey, n);
            // A name with no value, or with empty data, adds nothing. The sum exists to make the
            // loop use what it read, so the reads can't be dropped.
            if (v && !v->data.empty()) sum += v->data[0];
        }
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(BM_OptReadAll);
BENCHMARK(BM_PlainRegistryReads);

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);

    // The ratio, measured once more side by side in this run.
    Prepare();
    LayerContext ctx = {};
    DriverOptions block;
    const std::vector<std::string> names = Names();
    const nivra_bench::Side s = nivra_bench::SideBySide([&] { OptReadAll(&ctx, 0, &block, nullptr); },
                                                        [&] {
                                                            for (const std::string& n : names) {
                                                                benchmark::DoNotOptimize(
                                                                    plat::RegGetValue(fake::kOptionsKey, n));
                                                            }
                                                        },
                                                        200);
    std::printf("OptReadAll: %.0f ns, %d plain registry reads: %.0f ns, ratio %.2f\n", s.ns, kReads, s.floor_ns,
                s.Ratio());
    return 0;
}
