// The layer's command-buffer path on the WDDM row: the cost per packet of
// reserve, write and commit (BeginPacket, EmitRegister, EndPacket), and the
// cost of an allocation reference as the allocation list grows from 1 to
// 3072 entries. Each is printed as a ratio to a plain loop writing the same
// words in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/cmdbuf/cmdbuf_packet.h"
#include "layer/core/host_services.h"
#include "layer/cmdbuf/wddm_cmdbuf.h"
#include "tools/layer_host/fake_host.h"

namespace {

constexpr ULONG kBufferWords = 16384;  // 64 KB, as the runtime hands out
constexpr ULONG kListEntries = 3073;   // entry 0 and 3072 handles
constexpr ULONG kPairs = 8;            // register writes per packet

struct Machine {
    std::vector<ULONG> buffer = std::vector<ULONG>(kBufferWords);
    std::vector<CmdAllocListEntry> allocs = std::vector<CmdAllocListEntry>(kListEntries);
    std::vector<CmdPatchListEntry> patches = std::vector<CmdPatchListEntry>(kListEntries);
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
        ctx.patch_list_size = kListEntries;
        CmdBufCreate(&ctx, &ctx.cmd_buf);
        g_machine = m;
    }
    // Submit what is there and start with empty lists.
    FlushCmdBuffer(&m->adapter.ctx);
    CmdBufFlushAndReset(&m->adapter.ctx);
    return &m->adapter.ctx;
}

void WritePacket(LayerContext* ctx) {
    CmdPacket p = {kCmdPacketPairs, 0, 0, 4 + 2 * kPairs};
    BeginPacket(ctx, &p);
    for (ULONG i = 0; i < kPairs; ++i) EmitRegister(0x100 + 4 * i, i, &p);
    EndPacket(ctx, &p);
}

// The words one packet leaves in the buffer, packet and commit tail.
std::vector<ULONG> PacketWords(LayerContext* ctx) {
    Setup();
    WritePacket(ctx);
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

void BM_PacketPath(benchmark::State& state) {
    LayerContext* ctx = Setup();
    for (auto _ : state) WritePacket(ctx);
    state.SetItemsProcessed(state.iterations());
}

void BM_PacketPlainLoop(benchmark::State& state) {
    const std::vector<ULONG> words = PacketWords(&g_machine->adapter.ctx);
    PlainWriter w;
    for (auto _ : state) w.Write(words);
    state.SetItemsProcessed(state.iterations());
}

// Fills the allocation list with `entries` entries (entry 0 included).
void FillList(LayerContext* ctx, ULONG entries) {
    Setup();
    ULONG* p = nullptr;
    CmdSpaceRequest req = {4, kCmdClassPacket, &p, 0};
    AcquireCmdSpace(ctx, &req);
    for (ULONG h = 1; h < entries; ++h) {
        CmdAllocRef ref = {1, 0x1000 + h, nullptr, 0, 0, p, p};
        CmdBufReferenceAllocation(ctx, &ref);
    }
    ctx->cmd_buf->wddm->patches = 0;
}

// One reference of the handle listed last: a search through the whole list
// and a patch entry.
void BM_ReferenceAtListSize(benchmark::State& state) {
    LayerContext* ctx = &g_machine->adapter.ctx;
    const ULONG entries = static_cast<ULONG>(state.range(0));
    FillList(ctx, entries);
    const ULONG* p = static_cast<const ULONG*>(ctx->cmd_buffer);
    CmdAllocRef ref = {1, entries > 1 ? 0x1000 + entries - 1 : 0, nullptr, 0x40, 0x105, p, p};
    for (auto _ : state) {
        CmdBufReferenceAllocation(ctx, &ref);
        ctx->cmd_buf->wddm->patches = 0;
    }
    CommitCmdSpace(ctx, nullptr);
}

// The patch entry's six words written by a plain loop.
void BM_ReferencePlainLoop(benchmark::State& state) {
    std::vector<CmdPatchListEntry> list(16);
    const ULONG words[6] = {1, 0x105, 0x05, 0x40, 0, 0};
    for (auto _ : state) {
        ULONG* e = reinterpret_cast<ULONG*>(&list[0]);
        for (int i = 0; i < 6; ++i) e[i] = words[i];
        benchmark::DoNotOptimize(list.data());
    }
}

BENCHMARK(BM_PacketPath);
BENCHMARK(BM_PacketPlainLoop);
BENCHMARK(BM_ReferenceAtListSize)->Arg(1)->Arg(16)->Arg(256)->Arg(1024)->Arg(3072);
BENCHMARK(BM_ReferencePlainLoop);

using nivra_bench::TimeNs;

}  // namespace

int main(int argc, char** argv) {
    LayerContext* ctx = Setup();
    nivra_bench::RunBenchmarks(&argc, argv);

    // The ratios, measured once more side by side in this run.
    const std::vector<ULONG> words = PacketWords(ctx);
    PlainWriter w;
    const double packet = TimeNs([&] { WritePacket(ctx); }, 200000);
    const double plain = TimeNs([&] { w.Write(words); }, 200000);
    std::printf("packet of %u pairs (%zu words with its tail): %.1f ns, plain loop %.1f ns, ratio %.2f\n", kPairs,
                words.size(), packet, plain, packet / plain);

    std::vector<CmdPatchListEntry> list(16);
    const ULONG entry[6] = {1, 0x105, 0x05, 0x40, 0, 0};
    const double plain_ref = TimeNs([&] {
        ULONG* e = reinterpret_cast<ULONG*>(&list[0]);
        for (int i = 0; i < 6; ++i) e[i] = entry[i];
        benchmark::DoNotOptimize(list.data());
    }, 200000);
    for (ULONG entries : {1u, 16u, 256u, 1024u, 3072u}) {
        FillList(ctx, entries);
        const ULONG* p = static_cast<const ULONG*>(ctx->cmd_buffer);
        CmdAllocRef ref = {1, entries > 1 ? 0x1000 + entries - 1 : 0, nullptr, 0x40, 0x105, p, p};
        const double ns = TimeNs([&] {
            CmdBufReferenceAllocation(ctx, &ref);
            ctx->cmd_buf->wddm->patches = 0;
        }, 20000);
        CommitCmdSpace(ctx, nullptr);
        std::printf("reference with %4u list entries: %.1f ns, plain loop %.1f ns, ratio %.1f\n", entries, ns,
                    plain_ref, ns / plain_ref);
    }
    return 0;
}
