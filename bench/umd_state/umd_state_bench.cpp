// SetRenderState through the device function table with a value that
// changes each call and with one that does not, and the apply of a state
// block holding 16 render states, each printed as a ratio to its floor in
// the same run: the indirect call through a device function table to a
// function that reads the argument record and stores its value (the least
// any driver's entry does), once per render state (the block apply: 16 such
// calls and a call that stores the 16 values back).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/front/state_block.h"
#include "bench/bench_ratio.h"
#include "bench/d3d_device_rig.h"

namespace {

struct Bench {
    nivra_bench::D3dDeviceRig rig;
    PFND3DDDI_DEVICEFUNC set_render_state = nullptr;
    HANDLE handle = nullptr;
    ULONG block = 0;
};
Bench* g = nullptr;

// The 16 render states of the block and of the plain stores.
constexpr ULONG kBlockStates[16] = {8, 9, 14, 15, 16, 23, 24, 25, 26, 27, 34, 52, 57, 58, 59, 171};

Bench* Setup() {
    if (g) return g;
    g = new Bench;
    nivra_bench::MakeD3dDevice(&g->rig);
    g->handle = g->rig.device->handle();
    g->set_render_state = g->rig.device->funcs().slot[kSlotSetRenderState - 1];
    D3DDDIARG_STATESET begin = {0, 7, nullptr};
    g->rig.device->Call(kSlotStateSet, &begin);
    for (ULONG s : kBlockStates) {
        const D3DDDIARG_RENDERSTATE r = {s, 1};
        g->set_render_state(g->handle, &r);
    }
    D3DDDIARG_STATESET end = {1, 0, begin.hStateBlock};
    g->rig.device->Call(kSlotStateSet, &end);
    g->block = static_cast<ULONG>(reinterpret_cast<uintptr_t>(begin.hStateBlock));
    return g;
}

ULONG g_store[256];

// The floor's device function and its table, reached through a volatile
// pointer so that the call stays indirect.
__attribute__((noinline)) HRESULT FloorSetRenderState(HANDLE, const void* p) {
    const auto* r = static_cast<const D3DDDIARG_RENDERSTATE*>(p);
    g_store[r->State & 255] = r->Value;
    return S_OK;
}
__attribute__((noinline)) HRESULT FloorApply(HANDLE, const void*) {
    for (ULONG s : kBlockStates) g_store[s] = 1;
    return S_OK;
}
D3DDDI_DEVICEFUNCS g_floor_table = [] {
    D3DDDI_DEVICEFUNCS t{};
    t.slot[kSlotSetRenderState - 1] = FloorSetRenderState;
    t.slot[kSlotStateSet - 1] = FloorApply;
    return t;
}();
D3DDDI_DEVICEFUNCS* volatile g_floor_funcs = &g_floor_table;
HRESULT FloorCall(ULONG slot, const void* args) { return g_floor_funcs->slot[slot - 1](nullptr, args); }

void Changed(ULONG round) {
    const D3DDDIARG_RENDERSTATE r = {27, round & 1};
    g->set_render_state(g->handle, &r);
}
void Unchanged() {
    const D3DDDIARG_RENDERSTATE r = {26, 1};
    g->set_render_state(g->handle, &r);
}
void Store(ULONG value) {
    const D3DDDIARG_RENDERSTATE r = {27, value};
    FloorCall(kSlotSetRenderState, &r);
}
void Apply(ULONG round) {
    // The applied values change every round, so that each one is stored.
    for (ULONG s : kBlockStates) {
        const D3DDDIARG_RENDERSTATE r = {s, 2 + (round & 1)};
        g->set_render_state(g->handle, &r);
    }
    D3DDDIARG_STATESET apply = {3, 0, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(g->block))};
    g->rig.device->Call(kSlotStateSet, &apply);
}
void StoreBlock(ULONG round) {
    for (ULONG s : kBlockStates) {
        const D3DDDIARG_RENDERSTATE r = {s, 2 + (round & 1)};
        FloorCall(kSlotSetRenderState, &r);
    }
    FloorCall(kSlotStateSet, nullptr);
}

void BM_SetRenderStateChanged(benchmark::State& state) {
    Setup();
    ULONG round = 0;
    for (auto _ : state) Changed(++round);
}
void BM_SetRenderStateUnchanged(benchmark::State& state) {
    Setup();
    for (auto _ : state) Unchanged();
}
void BM_FloorCall(benchmark::State& state) {
    ULONG round = 0;
    for (auto _ : state) Store(++round);
}
void BM_StateBlockApply(benchmark::State& state) {
    Setup();
    ULONG round = 0;
    for (auto _ : state) Apply(++round);
}
BENCHMARK(BM_SetRenderStateChanged);
BENCHMARK(BM_SetRenderStateUnchanged);
BENCHMARK(BM_FloorCall);
BENCHMARK(BM_StateBlockApply);

}  // namespace

int main(int argc, char** argv) {
    Setup();
    nivra_bench::RunBenchmarks(&argc, argv);
    ULONG round = 0;
    const nivra_bench::Side changed =
        nivra_bench::SideBySide([&] { Changed(++round); }, [&] { Store(++round); }, 200000);
    const nivra_bench::Side unchanged = nivra_bench::SideBySide([&] { Unchanged(); }, [&] { Store(1); }, 200000);
    const nivra_bench::Side apply =
        nivra_bench::SideBySide([&] { Apply(++round); }, [&] { StoreBlock(++round); }, 20000);
    std::printf("SetRenderState, changed value: %.1f ns, indirect call and store %.1f ns, ratio %.1f\n", changed.ns,
                changed.floor_ns, changed.Ratio());
    std::printf("SetRenderState, unchanged value: %.1f ns, indirect call and store %.1f ns, ratio %.1f\n",
                unchanged.ns, unchanged.floor_ns, unchanged.Ratio());
    std::printf("16 changed states and a block apply restoring them: %.1f ns, 17 indirect calls and their stores "
                "%.1f ns, ratio %.1f\n",
                apply.ns, apply.floor_ns, apply.Ratio());
    g->rig.device.reset();
    g->rig.runtime.reset();
    nivra_test::UnloadDirect3DDriver();
    return 0;
}
