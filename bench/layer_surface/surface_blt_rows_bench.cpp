// The CPU blit copiers on a 1024x1024 surface: the same-format row copier
// (BltCopyRows) and the converting copier (BltConvertRows), in rows per
// second and as a ratio to memcpy of the same bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "layer/surface/format_codes.h"
#include "layer/surface/surface_blt.h"

namespace {

// Blits a whole square surface from one static buffer to another and compares the time with a
// memcpy of the destination's size. Each Case names a format pair; Desc turns a format into a
// surface description through Pitch, and Run picks the copier by whether the two formats are
// equal. Both the registered benchmark and main go through Run, so they time the same work. Bytes
// and Rows are taken from the destination format and supply the memcpy size and the throughput
// figures.
constexpr ULONG kSide = 1024;

struct Case {
    const char* name;
    ULONG source, destination;
};
const Case kCases[] = {
    {"copy A8R8G8B8", LF_A8R8G8B8, LF_A8R8G8B8},
    {"copy R5G6B5", LF_R5G6B5, LF_R5G6B5},
    {"copy DXT1", LF_DXT1, LF_DXT1},
    {"convert A8R8G8B8 -> R5G6B5", LF_A8R8G8B8, LF_R5G6B5},
    {"convert R5G6B5 -> A8R8G8B8", LF_R5G6B5, LF_A8R8G8B8},
    {"convert B8G8R8 -> A8R8G8B8", LF_B8G8R8, LF_A8R8G8B8},
};

std::vector<uint8_t>& Source() {
    static std::vector<uint8_t> b = [] {
        // Four bytes a pixel, 4 MiB, is enough for the largest format in the table, so one buffer
        // serves every case. Adding a wider format means enlarging both buffers.
        std::vector<uint8_t> v(kSide * kSide * 4);
        // 131 is odd, so the low byte runs through all 256 values before it repeats: 7, 138, 13
        // and so on.
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 131 + 7);
        return v;
    }();
    return b;
}
std::vector<uint8_t>& Destination() {
    static std::vector<uint8_t> b(kSide * kSide * 4);
    return b;
}

ULONG Pitch(ULONG format) {
    // For DXT1 a block takes 8 bytes, so a row is 1024 / 4 * 8 = 2048 bytes. Rows then gives 256
    // block rows, and Bytes gives 2048 * 256 = 524288. The 8 holds for DXT1 only; a format with
    // 16-byte blocks would need its own size here.
    if (LfIsBlockCompressed(format)) return kSide / 4 * 8;  // one row of 4x4 blocks
    return kSide * LfBytesPerPixel(format);
}
ULONG Rows(ULONG format) { return LfIsBlockCompressed(format) ? kSide / 4 : kSide; }

BltSurfaceDesc Desc(ULONG format, void* data) {
    BltSurfaceDesc d = {};
    d.location = kSurfLocationSystem;
    d.format = format;
    d.data = data;
    d.width = kSide;
    d.height = kSide;
    d.pitch = Pitch(format);
    return d;
}

void Run(const Case& c) {
    const BltSurfaceDesc s = Desc(c.source, Source().data()), d = Desc(c.destination, Destination().data());
    const BltRect r = {0, 0, static_cast<LONG>(kSide), static_cast<LONG>(kSide)};
    if (c.source == c.destination) {
        BltCopyRows(&s, &r, &d, &r, nullptr);
    } else {
        BltConvertRows(&s, &r, &d, &r, nullptr);
    }
    benchmark::DoNotOptimize(Destination().data());
}
// The pitch is widened to size_t before the multiplication, so the product is not formed in ULONG.
size_t Bytes(const Case& c) { return size_t{Pitch(c.destination)} * Rows(c.destination); }
void Copy(size_t bytes) {
    std::memcpy(Destination().data(), Source().data(), bytes);
    benchmark::DoNotOptimize(Destination().data());
}

void BM_BltRows(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    state.SetLabel(c.name);
    for (auto _ : state) Run(c);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Rows(c.destination));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Bytes(c)));
}
// DenseRange includes its last value, hence the minus one: six cases give the indices 0 to 5.
BENCHMARK(BM_BltRows)->DenseRange(0, static_cast<int>(std::size(kCases)) - 1);

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    constexpr int kRounds = 5;
    for (const Case& c : kCases) {
        const size_t bytes = Bytes(c);
        const nivra_bench::Side side = nivra_bench::SideBySide([&] { Run(c); }, [&] { Copy(bytes); }, kRounds);
        // Rows of the destination per second: 1024 rows in 1,000,000 ns are 1,024,000 rows/s. For
        // DXT1 these are block rows, each covering four pixel rows.
        const double rows_per_s = side.ns > 0 ? Rows(c.destination) * 1e9 / side.ns : 0;
        std::printf("%-28s %10.0f rows/s, %7.3f ms, memcpy of %7zu bytes %6.3f ms, ratio %5.1f\n", c.name, rows_per_s,
                    side.ns / 1e6, bytes, side.floor_ns / 1e6, side.Ratio());
    }
    return 0;
}
