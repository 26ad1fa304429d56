// Cost of the kernel-mode driver's command road against the chip model:
// - Render plus SubmitCommand of one command buffer whose DMA buffer lies in
//   video memory (the engine calls it from the ring), with the engines run
//   until they are idle again;
// - the CPU interpreter running a buffer of register-pair packets, in words
//   per second.
// Each is printed as a ratio to a plain copy of the same bytes measured in
// the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "fuzz/kmd_fuzz_machine.h"
#include "miniport/submit/cpu_interpreter.h"
#include "miniport/submit/render.h"
#include "miniport/submit/submit.h"
#include "nivra/command_words.h"
#include "platform/base/userguard.h"

namespace {

using namespace nivra;

constexpr uint32_t kCommandWords = 1024;   // a 4 KB command buffer
constexpr uint32_t kInterpretWords = 4096;
constexpr ULONG kDmaSize = 0x10000;
constexpr uint64_t kDmaOffset = 0x4000000;  // in video memory, clear of the allocations

// Register-pair packets of 2D-engine registers (as the layer writes them),
// then the layer's commit tail.
std::vector<uint32_t> CommandBuffer(uint32_t words) {
    std::vector<uint32_t> w;
    while (w.size() + 16 + 20 <= words) {
        const uint32_t pairs[][2] = {{0x04, 0x80000300}, {0x0C, 0}, {0x10, 0x3FF}, {0x18, 0x11223344},
                                     {0x2C, 0}, {0x08, 0}};
        w.insert(w.end(), {kCmdFormPairs, 6, 0, kCmdPairsWord3});
        for (const auto& p : pairs) w.insert(w.end(), {p[0], p[1]});
    }
    while (w.size() % 4) w.push_back(kCmdFiller);
    w.insert(w.end(), {kCmdTailStreamHeader, 1, 0, 0, kCmdTailStreamValue, 0, 0, 0});
    w.insert(w.end(), {kCmdFormPairs, 1, 0, kCmdFiller, kCmdTailPairRegister, kCmdTailPairValue, kCmdFiller,
                       0xCD000000});
    return w;
}

struct Road {
    kmd_fuzz::Machine* m = nullptr;
    std::vector<uint32_t> command;
    uint32_t* dma = nullptr;
    uint64_t dma_bus = 0;
    std::vector<uint8_t> private_data = std::vector<uint8_t>(3072);
    ULONG fence = 0;
};

Road& R() {
    static Road r = [] {
        Road x;
        x.m = &kmd_fuzz::Boot();
        x.command = CommandBuffer(kCommandWords);
        plat::UserRangeAdd(x.command.data(), x.command.size() * 4, plat::USER_READ);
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

// One buffer along the road: Render, SubmitCommand, the engines until idle.
bool RenderAndSubmit(Road& r) {
    DXGKARG_RENDER a{};
    a.pCommand = r.command.data();
    a.CommandLength = ULONG(r.command.size() * 4);
    a.pDmaBuffer = r.dma;
    a.DmaSize = kDmaSize;
    a.pDmaBufferPrivateData = r.private_data.data();
    a.DmaBufferPrivateDataSize = ULONG(r.private_data.size());
    a.pAllocationList = r.m->allocations.data();
    a.AllocationListSize = ULONG(r.m->allocations.size());
    if (DxgkDdiRender(r.m->kmd_device, &a) != STATUS_SUCCESS) return false;
    DXGKARG_SUBMITCOMMAND s{};
    s.DmaBufferSegmentId = 1;  // local video memory: called by the engine
    s.DmaBufferPhysicalAddress.QuadPart = int64_t(r.dma_bus);
    s.DmaBufferSize = kDmaSize;
    s.DmaBufferSubmissionEndOffset = ULONG(static_cast<uint8_t*>(a.pDmaBuffer) - reinterpret_cast<uint8_t*>(r.dma));
    s.pDmaBufferPrivateData = r.private_data.data();
    s.DmaBufferPrivateDataSize = ULONG(r.private_data.size());
    s.DmaBufferPrivateDataSubmissionEndOffset = kDmaPrivateRecordSize;
    s.SubmissionFenceId = ++r.fence;
    if (DxgkDdiSubmitCommand(r.m->ctx, &s) != STATUS_SUCCESS) return false;
    while (!r.m->engines->Idle()) {
        if (r.m->engines->Run(1u << 16) == 0) break;
    }
    if ((r.fence & 255) == 0) kmd_fuzz::Tidy(*r.m);
    return true;
}

void BM_RenderSubmit(benchmark::State& state) {
    Road& r = R();
    for (auto _ : state) {
        if (!RenderAndSubmit(r)) {
            state.SkipWithError("Render or SubmitCommand failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(r.command.size() * 4));
}

void BM_CopyCommandBuffer(benchmark::State& state) {
    Road& r = R();
    for (auto _ : state) {
        std::memcpy(r.dma, r.command.data(), r.command.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(r.command.size() * 4));
}

bool Interpret(Road& r, const std::vector<uint32_t>& words) {
    const NTSTATUS s = CpuExecuteBuffer(r.m->ctx, words.data(), uint32_t(words.size()), kCpuBufferUser, nullptr);
    r.m->chip->TraceClear();
    return s == STATUS_SUCCESS;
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

void BM_CopyInterpretedWords(benchmark::State& state) {
    const std::vector<uint32_t> words = CommandBuffer(kInterpretWords);
    std::vector<uint32_t> to(words.size());
    for (auto _ : state) {
        std::memcpy(to.data(), words.data(), words.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(words.size()));
}

BENCHMARK(BM_RenderSubmit);
BENCHMARK(BM_CopyCommandBuffer);
BENCHMARK(BM_CpuInterpreter);
BENCHMARK(BM_CopyInterpretedWords);

using nivra_bench::TimeNs;

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);

    // The ratios, measured once more side by side in this run.
    Road& r = R();
    const size_t bytes = r.command.size() * 4;
    const double road = TimeNs([&] { RenderAndSubmit(r); }, 2000);
    const double copy = TimeNs([&] {
        std::memcpy(r.dma, r.command.data(), bytes);
        benchmark::ClobberMemory();
    }, 2000);
    std::printf("Render + SubmitCommand of %zu bytes: %.0f ns per buffer, plain copy %.0f ns, ratio %.1f\n", bytes,
                road, copy, road / copy);

    const std::vector<uint32_t> words = CommandBuffer(kInterpretWords);
    std::vector<uint32_t> to(words.size());
    const double cpu = TimeNs([&] { Interpret(r, words); }, 200);
    const double plain = TimeNs([&] {
        std::memcpy(to.data(), words.data(), words.size() * 4);
        benchmark::ClobberMemory();
    }, 200);
    std::printf("CPU interpreter: %.1f M words/s (%zu words in %.0f ns), plain copy %.0f ns, ratio %.1f\n",
                words.size() / cpu * 1e3, words.size(), cpu, plain, cpu / plain);
    const plat::EngineStats stats = r.m->engines->Stats();
    std::printf("engines: %llu buffers called, %llu fences written, faults: %s\n",
                static_cast<unsigned long long>(stats.calls), static_cast<unsigned long long>(stats.fences),
                r.m->engines->Faults().empty() ? "none" : r.m->engines->FaultText().c_str());
    return 0;
}
