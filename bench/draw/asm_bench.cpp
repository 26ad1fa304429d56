// Software primitive assembly of a generation-4 context on the fake host:
// clipped triangles per second through assembly (every triangle of a list
// with one vertex behind the near plane, cut into two), as a ratio to
// assembling the same triangles with no vertex clipped (index runs only),
// in the same run. The row's slots are empty, so only assembly is timed.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_ratio.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/draw/draw_ops.h"
#include "layer/draw/sw_assembly.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/shader/objects/vertex_layout.h"
#include "tools/layer_host/fake_host.h"

namespace {

using nivra_bench::Side;
using nivra_bench::SideBySide;

constexpr ULONG kStride = 32;
constexpr ULONG kTriangles = 3000;

ULONG Empty(LayerContext*, DrawRequest*) { return 0; }
ULONG EmptyIndexed(LayerContext*, DrawIndexedRequest*) { return 0; }

struct Rig {
    std::unique_ptr<fake::Adapter> adapter = std::make_unique<fake::Adapter>(4, 0, 4);
    std::unique_ptr<Hw3DContext> hw = std::make_unique<Hw3DContext>();
    LayerContext* ctx = &adapter->ctx;
    DrawOpsRow row = {};
    VertexLayout layout = {};
    std::vector<uint8_t> vertices = std::vector<uint8_t>(size_t{3} * kTriangles * kStride);
    SwDrawRecord record = {};
    bool ok = false;

    Rig() {
        fake::Reset();
        hw->layer = ctx;
        hw->chip_kind = 4;
        hw->generation = 4;
        ctx->current_3d = hw.get();
        if (CreateDrawOps(ctx) != 0 || !ctx->draw_ops) return;
        row = *ctx->draw_ops->row;
        for (auto* s : {&row.TriangleList, &row.TriangleStrip, &row.TriangleFan, &row.LineList, &row.LineStrip,
                        &row.PointList})
            *s = Empty;
        for (auto* s : {&row.IndexedTriangleList, &row.IndexedTriangleStrip, &row.IndexedTriangleFan,
                        &row.IndexedLineList, &row.IndexedLineStrip, &row.IndexedPointList})
            *s = EmptyIndexed;
        ctx->draw_ops->row = &row;
        layout.derived_code = 0x1C4;
        layout.diffuse_offset = 16;
        layout.specular_offset = 20;
        layout.tex_offset[0] = 24;
        layout.tex_floats[0] = 2;
        ScTablesOf(hw.get())->current_layout = &layout;
        hw->render_state[8] = 3;
        hw->stream[0].stride = kStride;
        hw->stream[0].address = reinterpret_cast<uintptr_t>(vertices.data());
        const ULONG n = 3 * kTriangles;
        for (ULONG i = 0; i < n; ++i) {
            float* v = reinterpret_cast<float*>(&vertices[size_t{i} * kStride]);
            v[0] = static_cast<float>(i % 640);
            v[1] = static_cast<float>(i % 480);
            v[2] = i % 3 == 0 ? -0.5f : 0.5f;
            v[3] = 1.0f;
        }
        if (!DrawReserveScratch(ctx, n)) return;
        for (ULONG i = 0; i < n; ++i) DrawScratch(ctx)[i] = i % 3 == 0 ? 0x10 : 0;
        record.primitive_type = kPrimTriangleList;
        record.vertex_count = n;
        record.output_size = n * kStride;
        ok = true;
    }
    ~Rig() {
        if (!ctx->draw_ops) return;
        if (own) ctx->draw_ops->scratch = own;
        ScTablesOf(hw.get())->current_layout = nullptr;
        ScDestroyShaderObjects(ctx, hw.get());
        DestroyDrawOps(ctx);
    }
    // The clip words: vertex 3i of every triangle clipped, or none (a
    // second array put in place of the draw scratch while it is timed).
    std::vector<ULONG> unclipped = std::vector<ULONG>(3 * kTriangles, 0);
    ULONG* own = nullptr;
    void Clipped(bool clipped) {
        DrawOps* ops = ctx->draw_ops;
        if (!own) own = ops->scratch;
        ops->scratch = clipped ? own : unclipped.data();
    }
    void Assemble() {
        DrawRequest r = {};
        r.primitive_count = kTriangles;
        SwAssembleSolid(ctx, kPrimTriangleList, &record, &r);
    }
};

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    Rig rig;
    if (!rig.ok) {
        std::printf("no context\n");
        return 1;
    }
    const Side s = SideBySide(
        [&] {
            rig.Clipped(true);
            rig.Assemble();
        },
        [&] {
            rig.Clipped(false);
            rig.Assemble();
        },
        200);
    std::printf("solid list of %u triangles, one vertex of each clipped: %8.2f M clipped triangles/s "
                "(unclipped %8.2f M triangles/s, ratio %.2f)\n",
                kTriangles, kTriangles / s.ns * 1e3, kTriangles / s.floor_ns * 1e3, s.Ratio());
    return 0;
}
