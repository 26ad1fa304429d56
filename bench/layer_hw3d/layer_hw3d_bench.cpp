// The cost of a draw's validation on generation 4 with 1, 10 and 100
// changed states (values stored, ids marked, then the pending-work step:
// the handlers, the pre-draw validation and the state upload through the
// WDDM command buffer), printed as a ratio to a plain loop writing the same
// command words in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "bench/bench_ratio.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/cmdbuf/wddm_cmdbuf.h"
#include "layer/context/context_create.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/core/host_services.h"
#include "layer/hw3d/dirty_ids.h"
#include "layer/hw3d/g4_state.h"
#include "layer/hw3d/hw3d_tables.h"
#include "nivra/chip_ids.h"
#include "tools/layer_host/fake_host.h"
#include "tools/layer_host/layer_stubs.h"

namespace {

// Builds one layer context over a fake host, then repeatedly changes a chosen set of states and
// lets the context turn them into command words. Setup must come first, because the change lists
// hold pointers into the 3D context it creates. One validation is captured from the command buffer
// as a word list, and PlainWriter replays that list as the floor. The context is shared by the
// benchmarks and by main, so its state carries over from one measurement to the next.
constexpr ULONG kBufferWords = 16384;

// Backing storage for the raw pointers given to the context and the host. It is allocated once and
// never freed, so those pointers stay valid until the process ends.
struct Machine {
    std::vector<ULONG> buffer = std::vector<ULONG>(kBufferWords);
    std::vector<CmdAllocListEntry> allocs = std::vector<CmdAllocListEntry>(16);
    std::vector<CmdPatchListEntry> patches = std::vector<CmdPatchListEntry>(16);
    HostServices services{};
    uint8_t info[120] = {};
    LayerContext* slot = nullptr;
    LayerContext* ctx = nullptr;
};
Machine* g_machine = nullptr;

// The runtime takes the buffer and hands the same one back.
int32_t Render(LayerContext*, ULONG, ULONG, ULONG) { return 0; }

// Later calls return the existing context untouched. On the first call the service table is
// installed before the context is created, and the buffer and lists are attached before the first
// validation, which needs somewhere to write.
LayerContext* Setup() {
    if (g_machine) return g_machine->ctx;
    fake::Reset();
    Machine* m = new Machine;
    // The host's table is copied and only Render replaced, so the other services remain those of
    // the fake host.
    m->services = *HostGetServices();
    m->services.Render = Render;
    HostInstallServices(&m->services);
    layer_stubs::Install();  // generation 4 with the layer's own 3D context
    const uint16_t vendor = 0x5A51, device = nivra::kDevMolvarM400;
    std::memcpy(m->info + 2, &vendor, 2);
    std::memcpy(m->info + 4, &device, 2);
    m->info[10] = m->info[13] = 3;
    CtxCreateRecord r{};
    r.kind = kClientKindDirect3D;
    r.owner_slot = &m->slot;
    r.runtime_device = 1;
    r.private_adapter_info = m->info;
    // The 3D context is checked too, because Changes and Validate dereference it without a test.
    if (CtxCreate(&m->ctx, &r) != kLayerOk || !m->ctx || !m->ctx->current_3d) {
        std::fprintf(stderr, "no layer context\n");
        std::exit(1);
    }
    LayerContext* ctx = m->ctx;
    ctx->cmd_buffer = m->buffer.data();
    ctx->cmd_buffer_size = kBufferWords * 4;
    ctx->alloc_list = m->allocs.data();
    ctx->alloc_list_size = 16;
    ctx->patch_list = m->patches.data();
    ctx->patch_list_size = 16;
    g_machine = m;
    // Done here so that the full upload does not land in the first measured validation.
    CtxValidateState(ctx);  // the first, whole-state upload
    return ctx;
}

// The changed states: render states first, then sampler states of the 16
// samplers, each a value flipped and its id marked.
struct Change {
    ULONG* value;
    ULONG id;
    ULONG sub;
};
// Builds the list in a fixed order and cuts it to n. For 1 or 10 the ten render states suffice and
// the sampler loop is skipped; for 100, fifteen samplers with six states each supply the other 90.
// At most 10 + 16 * 6 = 106 entries exist, so n must not exceed that: resize would pad the list
// with null value pointers.
std::vector<Change> Changes(Hw3DContext* hw, ULONG n) {
    std::vector<Change> out;
    const std::pair<ULONG, ULONG> render[] = {{kRsZFunc, HwStateDepthFunc},       {kRsAlphaRef, HwStateAlphaRef},
                                              {kRsCullMode, HwStateCullMode},     {kRsFogColor, HwStateFogColor},
                                              {kRsFogDensity, HwStateFogDensity}, {kRsDitherEnable, HwStateDither},
                                              {kRsColorWriteEnable, HwStateColorWrite}, {kRsFogEnable, HwStateFogEnable},
                                              {kRsSpecularEnable, HwStateSpecularEnable},
                                              {kRsFogTableMode, HwStateFogTableMode}};
    for (const auto& [rs, id] : render) out.push_back({&hw->render_state[rs], id, 0});
    const std::pair<ULONG, ULONG> sampler[] = {{kTssMagFilter, HwStateMagFilter}, {kTssAddressU, HwStateAddressU},
                                               {kTssMipLodBias, HwStateMipLodBias}, {kTssBorderColor, HwStateBorderColor},
                                               {kTssColorOp, HwStateColorOp}, {kTssAlphaArg1, HwStateAlphaArg1}};
    for (ULONG s = 0; s < 16 && out.size() < n; ++s)
        for (const auto& [state, id] : sampler) out.push_back({&hw->stage_state[s][state], id, s});
    out.resize(n);
    return out;
}

void Validate(LayerContext* ctx, const std::vector<Change>& changes, ULONG round) {
    Hw3DContext* hw = ctx->current_3d;
    // Odd rounds store 2 and even rounds store 1, so callers must advance the round by one each
    // time for every value to really change. All states are stored and marked before the single
    // validation, which handles them together.
    for (const Change& c : changes) {
        *c.value = (round & 1) + 1;
        Hw3DMarkStateDirty(hw, c.id, c.sub);
    }
    CtxValidateState(ctx);
}

// The words one validation leaves in the buffer.
std::vector<ULONG> ValidationWords(LayerContext* ctx, const std::vector<Change>& changes) {
    // Flushing first leaves room for the whole validation. A flush between the two readings of the
    // used count would make their difference meaningless as a range of words.
    FlushCmdBuffer(ctx);
    const ULONG before = ctx->cmd_buf->wddm->used;
    Validate(ctx, changes, 1);
    const ULONG after = ctx->cmd_buf->wddm->used;
    const ULONG* b = static_cast<const ULONG*>(ctx->cmd_buffer);
    return std::vector<ULONG>(b + before, b + after);
}

struct PlainWriter {
    std::vector<ULONG> out = std::vector<ULONG>(kBufferWords);
    ULONG pos = 0;
    void Write(const std::vector<ULONG>& words) {
        // Starts over when the words plus a margin of 64 would pass the end. With 100 words,
        // position 16200 still fits (16364), but at 16300 the sum is 16464 and writing resumes at
        // 0. A list may hold at most 16320 words, or even position 0 would overrun.
        if (pos + words.size() + 64 > kBufferWords) pos = 0;
        for (size_t i = 0; i < words.size(); ++i) out[pos + i] = words[i];
        pos += static_cast<ULONG>(words.size());
        // Makes the stored words count as used, so the compiler cannot drop the loop.
        benchmark::DoNotOptimize(out.data());
    }
};

void BM_Validation(benchmark::State& state) {
    LayerContext* ctx = Setup();
    const std::vector<Change> changes = Changes(ctx->current_3d, static_cast<ULONG>(state.range(0)));
    ULONG round = 0;
    for (auto _ : state) Validate(ctx, changes, ++round);
}

void BM_PlainLoop(benchmark::State& state) {
    LayerContext* ctx = Setup();
    // The words are captured before the timed loop, so only the copying is measured.
    const std::vector<ULONG> words = ValidationWords(ctx, Changes(ctx->current_3d, static_cast<ULONG>(state.range(0))));
    PlainWriter w;
    for (auto _ : state) w.Write(words);
}

BENCHMARK(BM_Validation)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_PlainLoop)->Arg(1)->Arg(10)->Arg(100);

}  // namespace

int main(int argc, char** argv) {
    LayerContext* ctx = Setup();
    nivra_bench::RunBenchmarks(&argc, argv);
    for (ULONG n : {1u, 10u, 100u}) {
        const std::vector<Change> changes = Changes(ctx->current_3d, n);
        const std::vector<ULONG> words = ValidationWords(ctx, changes);
        PlainWriter w;
        // Lives outside the lambda so that it keeps counting across calls; restarted each time, it
        // would store the same values every round.
        ULONG round = 0;
        const nivra_bench::Side side =
            nivra_bench::SideBySide([&] { Validate(ctx, changes, ++round); }, [&] { w.Write(words); }, 20000);
        std::printf("validation with %3u changed states (%zu words): %.1f ns, plain loop %.1f ns, ratio %.1f\n", n,
                    words.size(), side.ns, side.floor_ns, side.Ratio());
    }
    return 0;
}
