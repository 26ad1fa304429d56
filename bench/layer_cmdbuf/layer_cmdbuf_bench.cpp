// The layer's command-buffer path on the WDDM row, each against its floor
// measured side by side in the same run:
// - a packet of 8 and of 256 register pairs (BeginPacket, EmitRegister,
//   EndPacket with its commit tail); floor: a plain loop writing the same
//   words;
// - one buffer's allocation references, 1 to 3072 distinct allocations each
//   referenced once (and 3072 referenced twice); floor: an open-addressing
//   hash find-or-insert of the same handles, writing the same six-word patch
//   entry for each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/cmdbuf/cmdbuf_packet.h"
#include "layer/cmdbuf/wddm_cmdbuf.h"
#include "layer/core/host_services.h"
#include "tools/layer_host/fake_host.h"

namespace {

using nivra_bench::Side;
using nivra_bench::SideBySide;

constexpr ULONG kBufferWords = 16384;  // 64 KB, as the runtime hands out
constexpr ULONG kListEntries = 3073;   // entry 0 and 3072 handles
constexpr ULONG kPatchEntries = 8192;

struct Machine {
    std::vector<ULONG> buffer = std::vector<ULONG>(kBufferWords);
    std::vector<CmdAllocListEntry> allocs = std::vector<CmdAllocListEntry>(kListEntries);
    std::vector<CmdPatchListEntry> patches = std::vector<CmdPatchListEntry>(kPatchEntries);
    HostServices services{};
    fake::Adapter adapter{4, 0, 4};
};
Machine* g_machine = nullptr;

// The runtime takes the buffer and hands the same one back.
int32_t Render(LayerContext*, ULONG, ULONG, ULONG) { return 0; }

LayerContext* Setup() {
    static Machine* m = nullptr;
    if (!m) {
        fake::Reset();
        m = new Machine;
        m->services = *HostGetServices();
        m->services.Render = Render;
        HostInstallServices(&m->services);
        LayerContext& ctx = m->adapter.ctx;
        ctx.cmd_buffer = m->buffer.data();
        ctx.cmd_buffer_size = kBufferWords * 4;
        ctx.alloc_list = m->allocs.data();
        ctx.alloc_list_size = kListEntries;
        ctx.patch_list = m->patches.data();
        ctx.patch_list_size = kPatchEntries;
        CmdBufCreate(&ctx, &ctx.cmd_buf);
        g_machine = m;
    }
    // Submit what is there and start with empty lists.
    FlushCmdBuffer(&m->adapter.ctx);
    CmdBufFlushAndReset(&m->adapter.ctx);
    return &m->adapter.ctx;
}

void WritePacket(LayerContext* ctx, ULONG pairs) {
    CmdPacket p = {kCmdPacketPairs, 0, 0, 4 + 2 * pairs};
    BeginPacket(ctx, &p);
    for (ULONG i = 0; i < pairs; ++i) EmitRegister(0x100 + 4 * i, i, &p);
    EndPacket(ctx, &p);
}

// The words one packet leaves in the buffer, packet and commit tail.
std::vector<ULONG> PacketWords(LayerContext* ctx, ULONG pairs) {
    Setup();
    WritePacket(ctx, pairs);
    const ULONG used = ctx->cmd_buf->wddm->used;
    std::vector<ULONG> words(static_cast<ULONG*>(ctx->cmd_buffer), static_cast<ULONG*>(ctx->cmd_buffer) + used);
    Setup();
    return words;
}

// The same words written by a plain loop, wrapping like the buffer does.
struct PlainWriter {
    std::vector<ULONG> out = std::vector<ULONG>(kBufferWords);
    ULONG pos = 0;
    void Write(const std::vector<ULONG>& words) {
        if (pos + words.size() + 64 > kBufferWords) pos = 0;
        for (size_t i = 0; i < words.size(); ++i) out[pos + i] = words[i];
        pos += static_cast<ULONG>(words.size());
        benchmark::DoNotOptimize(out.data());
    }
};

// One buffer's references: `distinct` handles, each referenced `repeats`
// times, then the lists start over.
void ReferenceBuffer(LayerContext* ctx, ULONG distinct, ULONG repeats) {
    Setup();
    ULONG* p = nullptr;
    CmdSpaceRequest req = {4, kCmdClassPacket, &p, 0};
    AcquireCmdSpace(ctx, &req);
    for (ULONG r = 0; r < repeats; ++r) {
        for (ULONG h = 1; h <= distinct; ++h) {
            CmdAllocRef ref = {1, 0x1000 + h * 0x40, nullptr, 0x40, 0x105, p, p};
            CmdBufReferenceAllocation(ctx, &ref);
        }
    }
    CommitCmdSpace(ctx, nullptr);
}

// The floor: an open-addressing table (cleared per buffer by a stamp) finding
// or inserting each handle, and the six-word patch entry written for it.
struct PlainHash {
    struct Slot {
        ULONG stamp, handle, index;
    };
    std::vector<Slot> slots = std::vector<Slot>(8192);
    std::vector<CmdPatchListEntry> patches = std::vector<CmdPatchListEntry>(kPatchEntries);
    std::vector<ULONG> handles = std::vector<ULONG>(kListEntries);
    ULONG stamp = 0;
    void Buffer(ULONG distinct, ULONG repeats) {
        ++stamp;
        ULONG count = 1, n = 0;
        for (ULONG r = 0; r < repeats; ++r) {
            for (ULONG h = 1; h <= distinct; ++h) {
                const ULONG handle = 0x1000 + h * 0x40;
                ULONG i = (handle * 0x9E3779B1u) >> 19;
                while (slots[i].stamp == stamp && slots[i].handle != handle) i = (i + 1) & 8191;
                if (slots[i].stamp != stamp) {
                    slots[i] = Slot{stamp, handle, count};
                    handles[count++] = handle;
                }
                patches[n++] = CmdPatchListEntry{slots[i].index, 0x105, 0x05, 0x40, 0, 0};
            }
        }
        benchmark::DoNotOptimize(patches.data());
        benchmark::DoNotOptimize(handles.data());
    }
};

void BM_PacketPath(benchmark::State& state) {
    LayerContext* ctx = Setup();
    const ULONG pairs = ULONG(state.range(0));
    for (auto _ : state) WritePacket(ctx, pairs);
    state.SetItemsProcessed(state.iterations());
}

void BM_PacketPlainLoop(benchmark::State& state) {
    const std::vector<ULONG> words = PacketWords(&g_machine->adapter.ctx, ULONG(state.range(0)));
    PlainWriter w;
    for (auto _ : state) w.Write(words);
    state.SetItemsProcessed(state.iterations());
}

void BM_ReferenceBuffer(benchmark::State& state) {
    LayerContext* ctx = &g_machine->adapter.ctx;
    for (auto _ : state) ReferenceBuffer(ctx, ULONG(state.range(0)), 1);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ReferencePlainHash(benchmark::State& state) {
    PlainHash hash;
    for (auto _ : state) hash.Buffer(ULONG(state.range(0)), 1);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_PacketPath)->Arg(8)->Arg(256);
BENCHMARK(BM_PacketPlainLoop)->Arg(8)->Arg(256);
BENCHMARK(BM_ReferenceBuffer)->Arg(1)->Arg(16)->Arg(256)->Arg(1024)->Arg(3072);
BENCHMARK(BM_ReferencePlainHash)->Arg(1)->Arg(16)->Arg(256)->Arg(1024)->Arg(3072);

}  // namespace

int main(int argc, char** argv) {
    LayerContext* ctx = Setup();
    nivra_bench::RunBenchmarks(&argc, argv);

    for (ULONG pairs : {8u, 256u}) {
        const std::vector<ULONG> words = PacketWords(ctx, pairs);
        PlainWriter w;
        const Side s = SideBySide([&] { WritePacket(ctx, pairs); }, [&] { w.Write(words); },
                                  pairs > 8 ? 20000 : 200000);
        std::printf("packet of %3u pairs (%4zu words with its tail): %7.1f ns, plain loop %6.1f ns, ratio %.2f\n",
                    pairs, words.size(), s.ns, s.floor_ns, s.Ratio());
    }

    PlainHash hash;
    struct Case {
        ULONG distinct, repeats;
    };
    for (const Case c : {Case{1, 1}, Case{16, 1}, Case{256, 1}, Case{1024, 1}, Case{3072, 1}, Case{3072, 2}}) {
        const int rounds = c.distinct >= 1024 ? 200 : c.distinct >= 256 ? 2000 : 20000;
        const Side s = SideBySide([&] { ReferenceBuffer(ctx, c.distinct, c.repeats); },
                                  [&] { hash.Buffer(c.distinct, c.repeats); }, rounds);
        const double refs = double(c.distinct) * c.repeats;
        std::printf("buffer of %4u allocations x%u: %9.0f ns (%5.1f ns per reference), plain hash %7.0f ns, "
                    "ratio %.2f\n",
                    c.distinct, c.repeats, s.ns, s.ns / refs, s.floor_ns, s.Ratio());
    }
    return 0;
}
