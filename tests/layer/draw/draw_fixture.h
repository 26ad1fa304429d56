// A layer context on the fake host with a 3D context of its own and the
// layer's DrawOps, whose per-primitive slots, 3D-row slots and stages are
// recording stand-ins: each call is logged, and what the stream-0 binding
// and the stage indices were while a writer ran is kept.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/core/options.h"
#include "layer/draw/draw_dispatch.h"
#include "layer/draw/draw_internal.h"
#include "layer/draw/draw_ops.h"
#include "layer/draw/draw_stages.h"
#include "layer/draw/sw_vertex_services.h"
#include "layer/hal/adapter_hal.h"
#include "layer/hw3d/g4_state.h"
#include "layer/shader/objects/shader_objects.h"
#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "layer/core/mem_alloc.h"
#include "tools/layer_host/fake_host.h"

namespace drawtest {

constexpr ULONG kFvfXyz = 0x2;
constexpr ULONG kFvfXyzRhwDiffuse = 0x44;
constexpr ULONG kFvfXyzDiffuse = 0x42;

// One call of a per-primitive slot with what it was given: the 32-bit
// indices of an indexed slot reading the bound index data, the vertices
// (stream-0 stride) of a non-indexed slot given CPU vertices.
struct Drawn {
    ULONG slot;
    ULONG prims;
    ULONG edge_flags;
    std::vector<ULONG> indices;
    std::vector<uint8_t> vertices;
};

struct Recorder {
    std::vector<std::string> log;
    std::vector<Drawn> drawn;
    ULONG prim_result = 0;       // what the writers answer
    ULONG pipeline_result = 0;   // RunPipeline
    ULONG shader_result = 0;     // PrepareVertexShader(Ops)
    ULONG clip_result = 0;       // ClipDraw
    ULONG cull_result = kCullDeclined;
    ULONG path_flags = 0;        // what the draw-path query writes
    bool cpu_routine = false;
    // What RunPipeline / PrepareVertexShader put into the record.
    ULONG output_decl = 0x104;   // XYZRHW with one texture set
    ULONG output_stride = 24;
    ULONG output_sets = 2;
    ULONG output_in_staging = 0;
    ULONG assemble = 0;
    void* output = nullptr;
    // Seen while a writer ran.
    Hw3DStreamRecord stream0 = {};
    ULONG tex_index[8] = {};
    ULONG input = 0;
    ULONG vertex_shader = 0;
    SurfaceObject* stage0 = nullptr;
    ULONG pass_flags = 0;
    DrawIndexedRequest indexed = {};
    DrawRequest plain = {};
    int post_draws = 0;
    std::vector<ULONG> engine_codes;
    std::vector<std::pair<ULONG, ULONG>> hook_pairs;
    std::vector<std::pair<ULONG, ULONG>> scratch_streams;
};
Recorder& Rec();

struct Snapshot {
    Hw3DStreamRecord stream0;
    SurfaceObject* buffer0;
    ULONG input;
    ULONG vertex_shader;
    ULONG ff_format;
    ULONG tex_index[8];
    const VertexLayout* layout;
    ULONG layout_stride, layout_size;
    uint64_t layout_format;
    bool operator==(const Snapshot& o) const;
};

class DrawTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A context of a chip of `generation` and `kind`, client kind 4.
    void Open(ULONG generation = 4, ULONG kind = 4);
    void Close();

    DriverOptions& Opts() { return *ctx_->options; }
    DrawOps* Ops() { return ctx_->draw_ops; }
    ScShaderTables& T() { return *ScTablesOf(hw_.get()); }
    void UseFormat(ULONG fvf) {
        T().current_vs = 0;
        T().current_input = fvf;
    }
    // A created vertex shader `handle` in force, with declaration `decl`.
    void UseShader(ULONG handle, ULONG decl = 7) {
        static const ULONG kTokens[2] = {0xFFFE0101, 0x0000FFFF};
        const ScVsCreateArgs args = {static_cast<LONG>(handle), kTokens, sizeof kTokens};
        ASSERT_EQ(ScCreateVertexShader(ctx_, &args), 0u);
        T().current_vs = handle;
        T().current_input = decl;
    }
    void UseLayout(ULONG streams, uint16_t stride = 32, uint64_t format = 0x142) {
        layout_ = VertexLayout{};
        layout_.stream_count = static_cast<uint8_t>(streams);
        layout_.stream0_stride = stride;
        layout_.vertex_size = stride;
        layout_.derived_code = format;
        T().current_layout = &layout_;
    }
    void BindStream(ULONG i, SurfaceObject* s, ULONG stride, ULONG size, uint64_t address = 0x1000) {
        hw_->stream_buffer[i] = s;
        hw_->stream[i].stride = stride;
        hw_->stream[i].size = size;
        hw_->stream[i].offset = 4;
        hw_->stream[i].address = address;
        hw_->stream[i].placement = 2;
        hw_->stream[i].gpu_offset = 0x5000;
        hw_->stream[i].vertex_count = 77;
    }
    Snapshot Take();
    std::string Log() const;

    std::unique_ptr<fake::Adapter> adapter_;
    std::unique_ptr<Hw3DContext> hw_;
    LayerContext* ctx_ = nullptr;
    Hw3DRow row3d_ = {};
    DrawOpsRow row_ = {};
    DrawStages stages_ = {};
    SurfaceManagerRow sm_row_ = {};
    SurfaceManager sm_ = {};
    SurfaceObject buffers_[4] = {};
    VertexLayout layout_ = {};
    alignas(16) uint8_t vertices_[4096] = {};
};

}  // namespace drawtest
