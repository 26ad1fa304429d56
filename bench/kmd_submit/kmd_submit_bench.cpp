// Cost of the kernel-mode driver's command road against the chip model, each
// step against its own floor measured side by side in the same run:
// - Render (the guarded copy of the command, its check, its tail and patch
//   list) of 4, 16 and 64 KB commands; floor: memcpy of the same command,
//   and, for the check of every packet, memcpy plus the plain decoding loop.
// - SubmitCommand of one DMA buffer in video memory (the engine calls it from
//   the ring): a fixed cost per buffer; floor: the same call for a 4 KB
//   buffer, so the ratio of a 64 KB buffer shows it does not grow with size.
// - The CPU interpreter running a buffer of register-pair packets; floor: the
//   same register writes made directly through the driver's register
//   accessor (WriteEngineRegister), one after the other.
// - The chip model executing a submitted buffer; floor: a plain loop decoding
//   the same words and storing each register write into an array.
// - The whole road per word: Render, Patch, SubmitCommand and the chip until
//   idle; floor: memcpy of the command plus the plain decoding loop.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "fuzz/kmd_fuzz_machine.h"
#include "miniport/core/hw_access.h"
#include "miniport/submit/cpu_interpreter.h"
#include "miniport/submit/render.h"
#include "miniport/submit/submit.h"
#include "nivra/command_words.h"
#include "platform/base/userguard.h"

namespace {

using namespace nivra;
using nivra_bench::Side;
using nivra_bench::SideBySide;

constexpr uint32_t kSmallWords = 1024;     // a 4 KB command buffer
constexpr uint32_t kLargeWords = 16384;    // 64 KB
constexpr uint32_t kInterpretWords = 4096;
constexpr ULONG kDmaSize = 0x20000;
constexpr uint64_t kDmaOffset = 0x4000000;  // in video memory, clear of the allocations

struct Pair {
    uint32_t reg, value;
};
// Register writes of one packet: 2D-engine registers as the layer writes them
// (none of them starts the 2D engine).
constexpr Pair kPairs[] = {{0x04, 0x80000300}, {0x0C, 0}, {0x10, 0x3FF}, {0x18, 0x11223344}, {0x2C, 0}, {0x08, 0}};
constexpr uint32_t kPairCount = sizeof(kPairs) / sizeof(kPairs[0]);

// Register-pair packets, then the layer's commit tail.
std::vector<uint32_t> CommandBuffer(uint32_t words) {
    std::vector<uint32_t> w;
    while (w.size() + 16 + 20 <= words) {
        w.insert(w.end(), {kCmdFormPairs, kPairCount, 0, kCmdPairsWord3});
        for (const Pair& p : kPairs) w.insert(w.end(), {p.reg, p.value});
    }
    while (w.size() % 4) w.push_back(kCmdFiller);
    w.insert(w.end(), {kCmdTailStreamHeader, 1, 0, 0, kCmdTailStreamValue, 0, 0, 0});
    w.insert(w.end(), {kCmdFormPairs, 1, 0, kCmdFiller, kCmdTailPairRegister, kCmdTailPairValue, kCmdFiller,
                       0xCD000000});
    return w;
}

// The register writes of CommandBuffer(words), in order.
std::vector<Pair> CommandWrites(uint32_t words) {
    std::vector<Pair> out;
    for (uint32_t used = 0; used + 16 + 20 <= words; used += 16) out.insert(out.end(), kPairs, kPairs + kPairCount);
    return out;
}

// The floor of executing words: a plain loop that decodes the packets of the
// buffer and stores each register write into an array.
uint32_t g_plain_regs[0x10000];
void PlainDecode(const uint32_t* w, size_t n) {
    uint32_t* regs = g_plain_regs;
    benchmark::DoNotOptimize(regs);  // the array escapes: its stores stay
    size_t i = 0;
    while (i < n) {
        const uint32_t h = w[i];
        if ((h >> 24) != 0xFE || i + 4 > n) {
            ++i;  // filler and pad words
            continue;
        }
        const uint32_t form = (h >> 16) & 0xFF;
        const uint32_t count = w[i + 1];
        const uint32_t low = CmdLow(h);
        if (form == 2) {  // one write, then a stream up to the next header
            regs[(w[i + 1] >> 2) & 0xFFFF] = w[i + 2];
            for (i += 4; i < n && (w[i] >> 24) != 0xFE; ++i) {
                if (!CmdIsFiller(w[i])) regs[(low >> 2) & 0xFFFF] = w[i];
            }
            continue;
        }
        i += 4;
        if (form == 0 || form == 5 || form == 7) {
            const uint64_t payload = CmdPairsPayloadWords(count);
            if (i + payload > n) break;
            for (uint32_t k = 0; k < count; ++k) {
                const size_t at = i + (k / 2) * 4 + (k & 1) * 2;
                regs[(w[at] >> 2) & 0xFFFF] = w[at + 1];
            }
            i += payload;
        } else {
            const uint64_t payload = CmdValuesPayloadWords(count);
            if (i + payload > n) break;
            for (uint32_t k = 0; k < count; ++k) regs[(low >> 2) & 0xFFFF] = w[i + k];
            i += payload;
        }
    }
    benchmark::ClobberMemory();
}

struct Road {
    kmd_fuzz::Machine* m = nullptr;
    std::vector<uint32_t> small, large;
    uint32_t* dma = nullptr;
    uint64_t dma_bus = 0;
    std::vector<uint8_t> private_data = std::vector<uint8_t>(3072);
    ULONG fence = 0;
    ULONG dma_end = 0;  // bytes Render wrote, for SubmitCommand and Patch
};

Road& R() {
    static Road r = [] {
        Road x;
        x.m = &kmd_fuzz::Boot();
        x.small = CommandBuffer(kSmallWords);
        x.large = CommandBuffer(kLargeWords);
        plat::UserRangeAdd(x.small.data(), x.small.size() * 4, plat::USER_READ);
        plat::UserRangeAdd(x.large.data(), x.large.size() * 4, plat::USER_READ);
        x.dma = reinterpret_cast<uint32_t*>(x.m->chip->FrameBuffer() + kDmaOffset);
        for (uint32_t i = 0; i < plat::kChipMaxBars; ++i) {
            if (x.m->chip->Config().bars[i].kind == plat::ChipBarKind::FrameBuffer) {
                x.dma_bus = x.m->chip->BarAddress(i) + kDmaOffset;
                break;
            }
        }
        return x;
    }();
    return r;
}

bool Render(Road& r, const std::vector<uint32_t>& command) {
    DXGKARG_RENDER a{};
    a.pCommand = command.data();
    a.CommandLength = ULONG(command.size() * 4);
    a.pDmaBuffer = r.dma;
    a.DmaSize = kDmaSize;
    a.pDmaBufferPrivateData = r.private_data.data();
    a.DmaBufferPrivateDataSize = ULONG(r.private_data.size());
    a.pAllocationList = r.m->allocations.data();
    a.AllocationListSize = ULONG(r.m->allocations.size());
    if (DxgkDdiRender(r.m->kmd_device, &a) != STATUS_SUCCESS) return false;
    r.dma_end = ULONG(static_cast<uint8_t*>(a.pDmaBuffer) - reinterpret_cast<uint8_t*>(r.dma));
    return true;
}

bool Patch(Road& r) {
    DXGKARG_PATCH p{};
    p.hDevice = r.m->kmd_device;
    p.DmaBufferSegmentId = 1;
    p.DmaBufferPhysicalAddress.QuadPart = int64_t(r.dma_bus);
    p.pDmaBuffer = r.dma;
    p.DmaBufferSize = kDmaSize;
    p.DmaBufferSubmissionEndOffset = r.dma_end;
    p.pDmaBufferPrivateData = r.private_data.data();
    p.DmaBufferPrivateDataSize = ULONG(r.private_data.size());
    p.DmaBufferPrivateDataSubmissionEndOffset = kDmaPrivateRecordSize;
    p.pAllocationList = r.m->allocations.data();
    p.AllocationListSize = ULONG(r.m->allocations.size());
    p.SubmissionFenceId = r.fence + 1;
    return DxgkDdiPatch(r.m->ctx, &p) == STATUS_SUCCESS;
}

bool Submit(Road& r) {
    DXGKARG_SUBMITCOMMAND s{};
    s.DmaBufferSegmentId = 1;  // local video memory: called by the engine
    s.DmaBufferPhysicalAddress.QuadPart = int64_t(r.dma_bus);
    s.DmaBufferSize = kDmaSize;
    s.DmaBufferSubmissionEndOffset = r.dma_end;
    s.pDmaBufferPrivateData = r.private_data.data();
    s.DmaBufferPrivateDataSize = ULONG(r.private_data.size());
    s.DmaBufferPrivateDataSubmissionEndOffset = kDmaPrivateRecordSize;
    s.SubmissionFenceId = ++r.fence;
    return DxgkDdiSubmitCommand(r.m->ctx, &s) == STATUS_SUCCESS;
}

// The engines until they are idle again; the command words they executed.
uint64_t RunChip(Road& r) {
    const plat::EngineStats before = r.m->engines->Stats();
    while (!r.m->engines->Idle()) {
        if (r.m->engines->Run(1u << 16) == 0) break;
    }
    if ((r.fence & 255) == 0) kmd_fuzz::Tidy(*r.m);
    const plat::EngineStats after = r.m->engines->Stats();
    return (after.ring_words + after.call_words) - (before.ring_words + before.call_words);
}

bool WholeRoad(Road& r, const std::vector<uint32_t>& command) {
    if (!Render(r, command) || !Patch(r) || !Submit(r)) return false;
    RunChip(r);
    return true;
}

bool Interpret(Road& r, const std::vector<uint32_t>& words) {
    const NTSTATUS s = CpuExecuteBuffer(r.m->ctx, words.data(), uint32_t(words.size()), kCpuBufferUser, nullptr);
    r.m->chip->TraceClear();
    return s == STATUS_SUCCESS;
}

void DirectWrites(Road& r, const std::vector<Pair>& writes) {
    for (const Pair& p : writes) WriteEngineRegister(r.m->ctx->hw, p.reg, p.value);
    r.m->chip->TraceClear();
}

// Nanoseconds of `timed` alone, with `before` and `after` run around it
// untimed, per round.
template <typename B, typename T, typename A>
double PhaseNs(B&& before, T&& timed, A&& after, int rounds) {
    double total = 0;
    for (int i = 0; i < rounds; ++i) {
        before();
        const auto t0 = std::chrono::steady_clock::now();
        timed();
        const auto t1 = std::chrono::steady_clock::now();
        after();
        total += std::chrono::duration<double, std::nano>(t1 - t0).count();
    }
    return total / rounds;
}

template <typename F>
Side Alternate(F&& path_and_floor, int repeats = 7) {
    std::vector<double> a, b;
    if (nivra_bench::Quick()) repeats = 1;
    for (int i = 0; i < repeats; ++i) {
        const Side s = path_and_floor();
        a.push_back(s.ns);
        b.push_back(s.floor_ns);
    }
    return Side{nivra_bench::Median(a), nivra_bench::Median(b)};
}

// --- benchmarks of the library (for --benchmark_filter) ---------------------------

// Render's floor: memcpy of the command plus a plain loop decoding its packets (Render checks every packet).
void BM_Render(benchmark::State& state) {
    Road& r = R();
    const std::vector<uint32_t> command = CommandBuffer(uint32_t(state.range(0)) / 4);
    plat::UserRangeAdd(command.data(), command.size() * 4, plat::USER_READ);
    for (auto _ : state) {
        if (!Render(r, command)) {
            state.SkipWithError("Render failed");
            break;
        }
    }
    plat::UserRangeRemove(command.data());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_CopyCommand(benchmark::State& state) {
    Road& r = R();
    const std::vector<uint32_t> command = CommandBuffer(uint32_t(state.range(0)) / 4);
    for (auto _ : state) {
        std::memcpy(r.dma, command.data(), command.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_WholeRoad(benchmark::State& state) {
    Road& r = R();
    for (auto _ : state) {
        if (!WholeRoad(r, r.small)) {
            state.SkipWithError("Render, Patch or SubmitCommand failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(r.small.size()));
}

void BM_CpuInterpreter(benchmark::State& state) {
    Road& r = R();
    const std::vector<uint32_t> words = CommandBuffer(kInterpretWords);
    for (auto _ : state) {
        if (!Interpret(r, words)) {
            state.SkipWithError("the CPU interpreter stopped early");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(words.size()));
}

void BM_DirectRegisterWrites(benchmark::State& state) {
    Road& r = R();
    const std::vector<Pair> writes = CommandWrites(kInterpretWords);
    for (auto _ : state) DirectWrites(r, writes);
    state.SetItemsProcessed(state.iterations() * int64_t(writes.size()));
}

void BM_PlainDecode(benchmark::State& state) {
    Road& r = R();
    for (auto _ : state) PlainDecode(r.small.data(), r.small.size());
    state.SetItemsProcessed(state.iterations() * int64_t(r.small.size()));
}

BENCHMARK(BM_Render)->Arg(4096)->Arg(16384)->Arg(65536);
BENCHMARK(BM_CopyCommand)->Arg(4096)->Arg(16384)->Arg(65536);
BENCHMARK(BM_WholeRoad);
BENCHMARK(BM_PlainDecode);
BENCHMARK(BM_CpuInterpreter);
BENCHMARK(BM_DirectRegisterWrites);

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    Road& r = R();
    bool ok = true;

    // Render against memcpy of the command.
    for (uint32_t bytes : {4096u, 16384u, 65536u}) {
        const std::vector<uint32_t> command = CommandBuffer(bytes / 4);
        plat::UserRangeAdd(command.data(), command.size() * 4, plat::USER_READ);
        ok = Render(r, command) && ok;
        const Side s = SideBySide([&] { Render(r, command); },
                                  [&] {
                                      std::memcpy(r.dma, command.data(), command.size() * 4);
                                      benchmark::ClobberMemory();
                                  },
                                  bytes >= 65536 ? 2000 : 20000);
        // Render also checks every packet of the command: against the copy
        // and a plain decoding loop of the same words as well.
        const Side scan = SideBySide([&] { Render(r, command); },
                                     [&] {
                                         std::memcpy(r.dma, command.data(), command.size() * 4);
                                         PlainDecode(r.dma, command.size());
                                     },
                                     bytes >= 65536 ? 2000 : 20000);
        std::printf("Render of %5u bytes: %8.0f ns, memcpy of the command %6.0f ns, ratio %.2f; memcpy and plain "
                    "decoding %6.0f ns, ratio %.2f\n",
                    bytes, s.ns, s.floor_ns, s.Ratio(), scan.floor_ns, scan.Ratio());
        plat::UserRangeRemove(command.data());
    }

    // SubmitCommand: a fixed cost per buffer (floor: the same call for 4 KB).
    const int submit_rounds = nivra_bench::Rounds(2000);
    const Side submit = Alternate([&] {
        const double large = PhaseNs([&] { Render(r, r.large); }, [&] { Submit(r); }, [&] { RunChip(r); },
                                     submit_rounds);
        const double small = PhaseNs([&] { Render(r, r.small); }, [&] { Submit(r); }, [&] { RunChip(r); },
                                     submit_rounds);
        return Side{large, small};
    });
    std::printf("SubmitCommand: %.0f ns per 64 KB buffer, %.0f ns per 4 KB buffer, ratio %.2f (fixed cost)\n",
                submit.ns, submit.floor_ns, submit.Ratio());

    // The CPU interpreter against the same writes through the register accessor.
    const std::vector<uint32_t> words = CommandBuffer(kInterpretWords);
    const std::vector<Pair> writes = CommandWrites(kInterpretWords);
    ok = Interpret(r, words) && ok;
    const Side cpu = SideBySide([&] { Interpret(r, words); }, [&] { DirectWrites(r, writes); }, 200);
    std::printf("CPU interpreter: %zu words (%zu writes) in %.0f ns, the writes through the accessor %.0f ns, "
                "ratio %.2f\n",
                words.size(), writes.size(), cpu.ns, cpu.floor_ns, cpu.Ratio());

    // The chip model per executed word against a plain decoding loop.
    uint64_t executed = 0;
    const int chip_rounds = nivra_bench::Rounds(500);
    const Side chip = Alternate([&] {
        uint64_t n = 0;
        const double ns = PhaseNs(
            [&] {
                Render(r, r.large);
                Submit(r);
            },
            [&] { n += RunChip(r); }, [] {}, chip_rounds);
        executed = n / chip_rounds;
        const double plain = nivra_bench::TimeNs([&] { PlainDecode(r.dma, r.dma_end / 4); }, chip_rounds);
        return Side{ns / double(executed ? executed : 1), plain / double(r.dma_end / 4)};
    });
    std::printf("chip model: %.2f ns per executed word (%llu words per buffer), plain decoding loop %.2f ns per "
                "word, ratio %.2f\n",
                chip.ns, static_cast<unsigned long long>(executed), chip.floor_ns, chip.Ratio());

    // The whole road per word.
    ok = WholeRoad(r, r.large) && ok;
    const size_t road_words = r.large.size();
    const Side road = SideBySide([&] { WholeRoad(r, r.large); },
                                 [&] {
                                     std::memcpy(r.dma, r.large.data(), road_words * 4);
                                     PlainDecode(r.dma, road_words);
                                 },
                                 200);
    std::printf("whole road (Render, Patch, SubmitCommand, chip): %.2f ns per word, memcpy and plain decoding "
                "%.2f ns per word, ratio %.2f\n",
                road.ns / road_words, road.floor_ns / road_words, road.Ratio());

    const plat::EngineStats stats = r.m->engines->Stats();
    const bool clean = r.m->engines->Faults().empty();
    std::printf("engines: %llu buffers called, %llu fences written, faults: %s\n",
                static_cast<unsigned long long>(stats.calls), static_cast<unsigned long long>(stats.fences),
                clean ? "none" : r.m->engines->FaultText().c_str());
    if (!ok || !clean) std::printf("a path failed\n");
    return ok && clean ? 0 : 1;
}
