// Converter throughput on a 1024x1024 surface: a whole surface converted
// pixel by pixel (ConvertPixels) for the pairs the copy paths meet most,
// and one linear-to-tiled copy, each against memcpy of the destination's
// bytes measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "layer/surface/converters.h"
#include "layer/surface/format_codes.h"

namespace {

// Converts a full surface between two static buffers and sets the time against a memcpy of as many
// bytes as the destination receives. Convert passes all pixels to ConvertPixels in a single call,
// while the tiled path describes the same buffers in a TiledCopy and calls ConvertLinearToTiled.
// Both paths and the memcpy read and write the pair of buffers held by B(), so they share sizes
// and memory. The registered benchmarks report bytes per second, and main prints the ratios.
constexpr ULONG kSide = 1024;
constexpr ULONG kPixels = kSide * kSide;

struct Pair {
    const char* name;
    ULONG source, destination;
};
const Pair kPairs[] = {
    {"R5G6B5 -> A8R8G8B8", LF_R5G6B5, LF_A8R8G8B8},     {"A8R8G8B8 -> R5G6B5", LF_A8R8G8B8, LF_R5G6B5},
    {"A8R8G8B8 -> A8B8G8R8", LF_A8R8G8B8, LF_A8B8G8R8}, {"A8R8G8B8 -> A4R4G4B4", LF_A8R8G8B8, LF_A4R4G4B4},
    {"A1R5G5B5 -> A8R8G8B8", LF_A1R5G5B5, LF_A8R8G8B8}, {"A8R8G8B8 -> X8R8G8B8", LF_A8R8G8B8, LF_X8R8G8B8},
    {"B8G8R8 -> A8R8G8B8", LF_B8G8R8, LF_A8R8G8B8},     {"A8R8G8B8 -> L8", LF_A8R8G8B8, LF_L8},
};

struct Buffers {
    // Each buffer has 4 bytes for each of the 1048576 pixels, the widest format used here.
    // Narrower formats use only the front part: R5G6B5 takes 2 MiB of the 4.
    std::vector<uint8_t> source = std::vector<uint8_t>(kPixels * 4);
    std::vector<uint8_t> destination = std::vector<uint8_t>(kPixels * 4);
    Buffers() {
        for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 131 + 7);
    }
};
// Created on first use and never resized, so the raw pointers that Tiled stores stay valid for as
// long as the program runs.
Buffers& B() {
    static Buffers b;
    return b;
}

void Convert(const Pair& p) {
    // The last argument is a count of pixels, not bytes; the converter gets the two pixel sizes
    // from the format codes.
    ConvertPixels(p.source, B().source.data(), p.destination, B().destination.data(), kPixels);
    benchmark::DoNotOptimize(B().destination.data());
}
// The caller must keep bytes within 4 MiB, the size of both buffers. The largest request, kPixels
// * 4, fills them exactly.
void Copy(size_t bytes) {
    std::memcpy(B().destination.data(), B().source.data(), bytes);
    benchmark::DoNotOptimize(B().destination.data());
}

TiledCopy Tiled() {
    TiledCopy c{};
    c.source = B().source.data();
    c.source_bytes = B().source.size();
    // The pitch is in bytes, 4096 for a row of 1024 four-byte pixels, while the destination width
    // is in pixels. Both must change together with the format or kSide.
    c.source_pitch = kSide * 4;
    c.source_format = LF_A8R8G8B8;
    c.destination = B().destination.data();
    c.destination_bytes = B().destination.size();
    c.destination_width = kSide;
    c.destination_format = LF_X8R8G8B8;
    c.right = kSide;
    c.bottom = kSide;
    return c;
}

void BM_Convert(benchmark::State& state) {
    const Pair& p = kPairs[state.range(0)];
    state.SetLabel(p.name);
    for (auto _ : state) Convert(p);
    // Throughput counts the bytes written, so pairs with the same source can differ: A8R8G8B8 to
    // R5G6B5 reports 2 MiB an iteration, and A8R8G8B8 to X8R8G8B8 reports 4 MiB.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPixels * LfBytesPerPixel(p.destination));
}
void BM_LinearToTiled(benchmark::State& state) {
    const TiledCopy c = Tiled();
    for (auto _ : state) ConvertLinearToTiled(&c);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPixels * 4);
}
void BM_Memcpy(benchmark::State& state) {
    // The argument is bytes per pixel, so 1, 2 and 4 copy 1, 2 and 4 MiB, the destination sizes of
    // 8-, 16- and 32-bit formats.
    const size_t bytes = static_cast<size_t>(state.range(0)) * kPixels;
    for (auto _ : state) Copy(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

BENCHMARK(BM_Convert)->DenseRange(0, static_cast<int>(std::size(kPairs)) - 1);
BENCHMARK(BM_LinearToTiled);
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(2)->Arg(4);

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);

    // The ratios: each path and memcpy of its destination's bytes timed
    // alternately in this run, medians of each.
    constexpr int kRounds = 5;
    for (const Pair& p : kPairs) {
        // The floor follows the destination alone. When a 16-bit source is expanded to 32 bits,
        // the memcpy still moves 4 MiB although the converter reads only 2 MiB.
        const size_t bytes = static_cast<size_t>(kPixels) * LfBytesPerPixel(p.destination);
        const nivra_bench::Side side = nivra_bench::SideBySide([&] { Convert(p); }, [&] { Copy(bytes); }, kRounds);
        std::printf("%-24s %8.3f ms, memcpy of %7zu bytes %6.3f ms, ratio %5.1f\n", p.name, side.ns / 1e6, bytes,
                    side.floor_ns / 1e6, side.Ratio());
    }
    const TiledCopy c = Tiled();
    // The tiled destination has 32-bit pixels, so its floor is the full 4 MiB copy.
    const nivra_bench::Side side = nivra_bench::SideBySide([&] { ConvertLinearToTiled(&c); },
                                                           [&] { Copy(static_cast<size_t>(kPixels) * 4); }, kRounds);
    std::printf("%-24s %8.3f ms, memcpy of %7u bytes %6.3f ms, ratio %5.1f\n", "linear to tiled (32-bit)",
                side.ns / 1e6, kPixels * 4, side.floor_ns / 1e6, side.Ratio());
    return 0;
}
