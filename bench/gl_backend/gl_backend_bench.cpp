// The GL hardware back end's per-state and per-context costs: marking a
// register group dirty in the layer's tracking (one group again and again,
// and 32 distinct groups then the reset a state flush makes) against a plain
// bit set into a word array, and attaching plus detaching a context (its
// back-end state, hooks, layer device and kernel context) against creating
// and destroying a bare layer context of the same kind on the same host.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "bench/bench_ratio.h"
#include "bench/gl_context_rig.h"
#include "layer/context/context_create.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"

namespace {

constexpr uint32_t kDistinct = 32;

struct Rig : nivra_bench::GlContextRig {
    Hw3DContext* hw = nullptr;
    uint32_t words[kHw3DStateIds] = {};

    Rig() : GlContextRig("gl_backend_bench", 64, 64) { Refresh(); }
    // The back-end state and 3D context of the context's current device (a
    // re-attach makes new ones).
    void Refresh() {
        state = __glHwState(ctx);
        if (!state || CtxGetCurrentHw3DContext(state->device, &hw) != kLayerOk) Fail("the back-end state");
    }
    void ClearMarks() {
        for (Hw3DDirtyList& list : hw->dirty_list) {
            for (ULONG i = 0; i < list.count; ++i) list.bit_words[list.word_index[list.ids[i]] % kHw3DDirtyListIds] = 0;
            list.count = 0;
        }
    }
    void MarkRepeated() { benchmark::DoNotOptimize(__glHwMarkStateDirty(hw, 21u | (3u << 16))); }
    void SetRepeated() {
        words[21] |= 1u << 3;
        benchmark::DoNotOptimize(words[21]);
    }
    void MarkDistinct() {
        for (uint32_t id = 2; id < 2 + kDistinct; ++id) benchmark::DoNotOptimize(__glHwMarkStateDirty(hw, id | (1u << 16)));
        ClearMarks();
    }
    void SetDistinct() {
        for (uint32_t id = 2; id < 2 + kDistinct; ++id) words[id] |= 1u << 1;
        benchmark::DoNotOptimize(words);
        std::memset(words, 0, sizeof words);
    }
    void AttachDetach() {
        __glHwDetachContext(ctx, 0, 0, 0, 0);
        if (!__glHwAttachContext(ctx)) Fail("the attach");
        Refresh();
    }
    void BareLayerContext() {
        LayerContext* layer = nullptr;
        CtxCreateRecord record{};
        record.kind = kClientKindOpenGL;
        record.host_record = &__glHwAdapter().host->layer;
        record.owner_slot = &layer;
        record.private_adapter_info = __glHwAdapter().private_info;
        if (CtxCreate(&layer, &record) != kLayerOk) Fail("the bare layer context");
        CtxDestroy(&layer);
    }
};

Rig* g = nullptr;

void BM_MarkRepeated(benchmark::State& state) {
    for (auto _ : state) g->MarkRepeated();
}
void BM_BitSetRepeated(benchmark::State& state) {
    for (auto _ : state) g->SetRepeated();
}
void BM_MarkDistinct(benchmark::State& state) {
    for (auto _ : state) g->MarkDistinct();
}
void BM_BitSetDistinct(benchmark::State& state) {
    for (auto _ : state) g->SetDistinct();
}
void BM_AttachDetach(benchmark::State& state) {
    for (auto _ : state) g->AttachDetach();
}
void BM_BareLayerContext(benchmark::State& state) {
    for (auto _ : state) g->BareLayerContext();
}
BENCHMARK(BM_MarkRepeated);
BENCHMARK(BM_BitSetRepeated);
BENCHMARK(BM_MarkDistinct);
BENCHMARK(BM_BitSetDistinct);
BENCHMARK(BM_AttachDetach);
BENCHMARK(BM_BareLayerContext);

}  // namespace

int main(int argc, char** argv) {
    g = new Rig;
    nivra_bench::RunBenchmarks(&argc, argv);
    const nivra_bench::Side repeated = nivra_bench::SideBySide([] { g->MarkRepeated(); }, [] { g->SetRepeated(); }, 200000);
    std::printf("marking one group again: %.1f ns, a plain bit set %.1f ns, ratio %.2f\n", repeated.ns,
                repeated.floor_ns, repeated.Ratio());
    const nivra_bench::Side distinct = nivra_bench::SideBySide([] { g->MarkDistinct(); }, [] { g->SetDistinct(); }, 20000);
    std::printf("marking %u distinct groups and clearing them: %.0f ns, plain bit sets %.0f ns, ratio %.2f\n",
                kDistinct, distinct.ns, distinct.floor_ns, distinct.Ratio());
    const nivra_bench::Side attach = nivra_bench::SideBySide([] { g->AttachDetach(); }, [] { g->BareLayerContext(); }, 200);
    std::printf("attach plus detach of a context: %.0f ns, a bare layer context created and destroyed %.0f ns, "
                "ratio %.2f\n",
                attach.ns, attach.floor_ns, attach.Ratio());
    return 0;
}
