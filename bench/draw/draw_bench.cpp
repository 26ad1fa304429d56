// The draw paths of a generation-4 context on the fake host: draw calls per
// second for draws of 2 and of 20000 triangles (pre-transformed vertices
// through the dispatcher to the packet writers, inline vertices and
// engine-fetched indices), and command words written per second as a ratio
// to a plain loop writing the same number of words, in the same run.
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "layer/context/context_create.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/core/layer_context.h"
#include "layer/draw/draw_ops.h"
#include "layer/shader/objects/shader_objects.h"
#include "nivra/chip_ids.h"
#include "tools/layer_host/fake_host.h"
#include "tools/layer_host/layer_runtime.h"
#include "tools/layer_host/layer_stubs.h"

namespace {

using nivra_bench::Side;
using nivra_bench::SideBySide;

constexpr ULONG kBufferWords = 1 << 20;

int32_t Accept(LayerContext*, ULONG, ULONG, ULONG) { return 0; }

struct Rig {
    uint8_t pai[120] = {};
    LayerContext* slot = nullptr;
    LayerContext* ctx = nullptr;
    Hw3DContext* hw = nullptr;
    std::vector<ULONG> command = std::vector<ULONG>(kBufferWords + 4);
    CmdAllocListEntry alloc[16] = {};
    CmdPatchListEntry patch[16] = {};
    HostServices services{};
    VertexLayout layout{};
    std::vector<ULONG> vertices;
    ULONG* start = nullptr;
    Rig() {
        fake::Reset();
        layer_stubs::Install(layer_stubs::ThreeD::kReal);
        services = *HostGetServices();
        services.Render = Accept;
        HostInstallServices(&services);
        const uint16_t vendor = 0x5A51, device = nivra::kDevMolvarM400;
        std::memcpy(pai + 2, &vendor, 2);
        std::memcpy(pai + 4, &device, 2);
        pai[10] = pai[13] = 3;
        CtxCreateRecord r{};
        r.kind = kClientKindDirect3D;
        r.owner_slot = &slot;
        r.runtime_device = 1;
        r.private_adapter_info = pai;
        if (CtxCreate(&ctx, &r) != kLayerOk || !ctx) return;
        hw = ctx->current_3d;
        start = command.data();
        while (reinterpret_cast<uintptr_t>(start) & 15) ++start;
        nivra_test::HandRuntimeBuffers(ctx, start, kBufferWords * 4, alloc, patch, 16);
        vertices.assign(20002 * 8, 0);
        layout.vertex_size = 32;
        layout.stream0_stride = 32;
        layout.stream_count = 1;
        ScTablesOf(hw)->current_layout = &layout;
        ScTablesOf(hw)->current_input = 0x44;  // pre-transformed
        hw->render_state[8] = 3;
        hw->render_state[22] = 1;
        hw->stream[0].stride = 32;
        hw->stream[0].placement = kHw3DPlacementNone;
        hw->stream[0].address = reinterpret_cast<uintptr_t>(vertices.data());
        CtxFlushIfSubmitted(ctx);
    }
    ~Rig() {
        if (ctx) {
            ScTablesOf(hw)->current_layout = nullptr;
            ScDestroyShaderObjects(ctx, hw);
            CtxDestroy(&ctx);
        }
        if (start) plat::UserRangeRemove(start);
        layer_stubs::Uninstall();
    }
    void Fetch(bool engine) { hw->stream[0].placement = engine ? kHw3DPlacementLocal : kHw3DPlacementNone; }
    ULONG Draw(ULONG triangles) {
        DrawRequest r{};
        r.primitive_count = triangles;
        r.edge_flags = kDrawNoEdgeFlags;
        r.one = 1;
        return DrawPrimitive(ctx, kPrimTriangleStrip, &r);
    }
    ULONG Used() const { return ctx->cmd_buf && ctx->cmd_buf->wddm ? ctx->cmd_buf->wddm->used : 0; }
};

// The floor of the words: a plain loop writing `n` words.
void PlainWords(ULONG* out, ULONG n) {
    for (ULONG i = 0; i < n; ++i) out[i] = i;
    benchmark::DoNotOptimize(out);
}

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    Rig rig;
    if (!rig.ctx) {
        std::printf("no context\n");
        return 1;
    }
    std::vector<ULONG> sink(kBufferWords);
    for (bool engine : {false, true}) {
        rig.Fetch(engine);
        for (ULONG triangles : {2u, 20000u}) {
            // Words one draw writes (a draw that submits counts from the new buffer).
            const ULONG before = rig.Used();
            rig.Draw(triangles);
            const ULONG after = rig.Used();
            const ULONG words = after > before ? after - before : after;
            const int rounds = triangles > 100 ? 200 : 20000;
            const Side s = SideBySide([&] { rig.Draw(triangles); }, [&] { PlainWords(sink.data(), words); }, rounds);
            std::printf("%-14s strip of %5u triangles: %9.0f draws/s, %6u words a draw, %7.1f Mwords/s "
                        "(plain loop %7.1f, ratio %.2f)\n",
                        engine ? "engine fetch," : "inline,", triangles, 1e9 / s.ns, words, words / s.ns * 1e3,
                        words / s.floor_ns * 1e3, s.Ratio());
        }
    }
    return 0;
}
