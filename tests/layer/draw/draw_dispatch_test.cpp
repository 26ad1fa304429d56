// The software vertex path and the dispatcher: what the path changes for
// the draw and puts back, the choice of assembler and group, the clip
// stage with its per-plane values, the draw buffers and failures.
#include "layer/core/mem_alloc.h"
#include "tests/layer/draw/draw_fixture.h"

namespace drawtest {
namespace {

class SoftwarePathTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        Open();
        ASSERT_EQ(Opts().NivraDW_ForceSWTLPath, 1u);
        BindStream(0, &buffers_[0], 32, 3200);
        UseFormat(kFvfXyzDiffuse);
    }
    ULONG Draw(ULONG type = kPrimTriangleList, ULONG count = 2) {
        DrawRequest r = {};
        r.start = 5;
        r.primitive_count = count;
        return DrawPrimitive(ctx_, type, &r);
    }
    ULONG DrawIndexed(ULONG type = kPrimTriangleList, ULONG count = 2) {
        DrawIndexedRequest r = {};
        r.base_vertex = 3;
        r.start_index = 6;
        r.vertex_count = 12;
        r.primitive_count = count;
        return DrawIndexedPrimitive(ctx_, type, &r);
    }
};

TEST_F(SoftwarePathTest, StreamZeroDeclarationShaderAndStageIndicesAreRestored) {
    struct Case {
        const char* name;
        bool shader;
        bool indexed;
        ULONG path_flags, assemble, clip_result, in_staging;
    };
    const Case cases[] = {
        {"fixed function to the writer", false, false, 0, 0, 0, 0},
        {"fixed function indexed", false, true, 0, 0, 0, 0},
        {"vertex shader to the writer", true, false, 0, 0, 0, 0},
        {"vertex shader indexed", true, true, 0, 0, 0, 0},
        {"through the clip stage", false, false, kDrawPathClipStage, 0, 1, 0},
        {"clip stage declines", true, true, kDrawPathClipStage, 0, 0, 0},
        {"software assembly", false, false, kDrawPathSwAssembly, 1, 0, 0},
        {"staged output", false, false, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        if (c.shader) UseShader(9);
        else UseFormat(kFvfXyzDiffuse);
        Rec().path_flags = c.path_flags;
        Rec().assemble = c.assemble;
        Rec().clip_result = c.clip_result;
        Rec().output_in_staging = c.in_staging;
        const Snapshot before = Take();
        c.indexed ? DrawIndexed() : Draw();
        EXPECT_TRUE(Take() == before) << c.name;
    }
}

// Slot 26 of the 3D row: a layout record for a declaration.
ULONG_PTR AllocLayout(LayerContext*, ULONG_PTR out, ULONG_PTR, ULONG_PTR) {
    void** p = reinterpret_cast<void**>(out);
    return HostAllocTagged(sizeof(VertexLayout), 1, p) == kLayerOk ? 0 : 3;
}
const VertexLayout* g_layout_seen;
ULONG LayoutWriter(LayerContext* ctx, DrawRequest*) {
    g_layout_seen = ScCurrentLayout(ctx->current_3d);
    return 0;
}

TEST_F(SoftwarePathTest, TheOutputDeclarationsLayoutIsCurrentOnlyDuringTheDraw) {
    row3d_.slot[26] = AllocLayout;
    // Position (FLOAT4, POSITIONT) and a colour: the processed vertices' declaration 0x21.
    const D3dVertexElement9 elements[2] = {{0, 0, 3, 0, 9, 0}, {0, 16, 4, 0, 10, 0}};
    const ScDeclCreateArgs args = {0x21, elements, 2};
    ASSERT_EQ(ScCreateVertexDecl(ctx_, &args), 0u);
    const VertexLayout* output_layout = T().decl_table[0x21];
    ASSERT_NE(output_layout, nullptr);
    UseLayout(1);
    UseFormat(kFvfXyzDiffuse);
    Rec().output_decl = 0x21;
    row_.TriangleList = LayoutWriter;
    const Snapshot before = Take();
    EXPECT_EQ(Draw(), 0u);
    EXPECT_EQ(g_layout_seen, output_layout);
    EXPECT_TRUE(Take() == before);
    EXPECT_EQ(ScCurrentLayout(hw_.get()), &layout_);
}

TEST_F(SoftwarePathTest, WhatTheWriterSees) {
    Rec().output_sets = 3;
    EXPECT_EQ(Draw(), 0u);
    EXPECT_EQ(Log(), "depth clears, depth clears, pipeline, slot 2");
    // Stream 0 reads the processed vertices from the start.
    EXPECT_EQ(Rec().stream0.stride, 24u);
    EXPECT_EQ(Rec().stream0.offset, 0u);
    EXPECT_EQ(Rec().stream0.address, reinterpret_cast<uintptr_t>(vertices_));
    EXPECT_EQ(Rec().stream0.placement, kHw3DPlacementNone);
    EXPECT_EQ(Rec().stream0.vertex_count, 6u);
    EXPECT_EQ(Rec().plain.start, 0u);
    EXPECT_EQ(Rec().plain.vertices, nullptr);
    EXPECT_EQ(Rec().input, 0x104u);
    // Stages 0-2 take coordinate sets 0-2; the others keep theirs.
    EXPECT_EQ(std::vector<ULONG>(Rec().tex_index, Rec().tex_index + 5), (std::vector<ULONG>{0, 1, 2, 4, 3}));
    EXPECT_EQ(Ops()->sw_record.start_vertex, 5u);
    EXPECT_EQ(Ops()->sw_record.vertex_count, 6u);
    EXPECT_EQ(hw_->draw.vertex_path, kHw3DVertexPathFixedFunction);
    EXPECT_EQ(hw_->draw.draw_state & 3, 1u);
}

TEST_F(SoftwarePathTest, CpuShaderPathSelectsShaderZeroDuringTheDraw) {
    UseShader(9);
    EXPECT_EQ(Draw(), 0u);
    EXPECT_EQ(Rec().vertex_shader, 0u);
    EXPECT_EQ(Ops()->sw_record.vertex_shader, 9u);
    EXPECT_EQ(std::vector<ULONG>(Rec().tex_index, Rec().tex_index + 3), (std::vector<ULONG>{7, 6, 5}));
    EXPECT_EQ(T().current_vs, 9u);
    EXPECT_EQ(hw_->draw.vertex_path, kHw3DVertexPathCpuShader);
    Rec().shader_result = 3;
    EXPECT_EQ(Draw(), kDrawFailed);
}

TEST_F(SoftwarePathTest, NothingToDraw) {
    for (ULONG result : {kVpNothingToDraw, kVpNothingToDraw2}) {
        Rec().pipeline_result = result;
        const Snapshot before = Take();
        EXPECT_EQ(Draw(), kDrawNothing);
        EXPECT_TRUE(Take() == before);
        // The draw-path query's word stays in its field.
        EXPECT_EQ(Ops()->sw_record.vertex_shader, 0u);
    }
    Rec().pipeline_result = kDrawFailed;
    EXPECT_EQ(Draw(), kDrawFailed);
    Rec().pipeline_result = 0;
    Rec().log.clear();
    EXPECT_EQ(Draw(kPrimTriangleFan, 0), kDrawNothing);
    EXPECT_EQ(Log(), "depth clears, depth clears, pipeline");
    EXPECT_EQ(Draw(kPrimLineStrip, 5), 0u);
    EXPECT_EQ(Ops()->sw_record.vertex_count, 6u);
}

TEST_F(SoftwarePathTest, IndexedRecordAndTheBoundIndices) {
    EXPECT_EQ(DrawIndexed(kPrimTriangleStrip, 4), 0u);
    const SwDrawRecord& rec = Ops()->sw_record;
    EXPECT_EQ(rec.index_count, 6u);
    EXPECT_EQ(rec.vertex_count, 12u);
    EXPECT_EQ(rec.start_vertex, 3u);
    EXPECT_EQ(rec.start_index, 6u);
    EXPECT_EQ(rec.indices, nullptr);
    EXPECT_EQ(Rec().indexed.base_vertex, 0u);
    EXPECT_EQ(hw_->draw.draw_state & 3, 1u);
    // On the CPU-shader path the bound 16-bit indices are read from the start index.
    alignas(2) static USHORT indices[32];
    hw_->index.stride = 2;
    hw_->index.address = reinterpret_cast<uintptr_t>(indices);
    hw_->draw.draw_state = 0;
    UseShader(9);
    DrawIndexed();
    EXPECT_EQ(Ops()->sw_record.indices, indices + 6);
    EXPECT_EQ(hw_->draw.draw_state & 3, 2u);
    // 32-bit indices are left to the processing.
    hw_->index.stride = 4;
    DrawIndexed();
    EXPECT_EQ(Ops()->sw_record.indices, nullptr);
}

TEST_F(SoftwarePathTest, CullingPrePass) {
    alignas(2) static USHORT indices[32];
    Opts().NivraDW_SwCull = 1;
    hw_->index.stride = 2;
    hw_->index.address = reinterpret_cast<uintptr_t>(indices);
    UseShader(9);
    UseLayout(1);
    Rec().cpu_routine = true;
    Rec().cull_result = 0;
    Rec().path_flags = kDrawPathClipStage | kDrawPathSwAssembly;
    Rec().assemble = 1;
    const Snapshot before = Take();
    EXPECT_EQ(DrawIndexed(), 0u);
    // The rewritten request goes straight to the writer.
    EXPECT_EQ(Log(), "depth clears, depth clears, cull, slot 8");
    EXPECT_EQ(Rec().indexed.primitive_count, 2u);
    EXPECT_EQ(Rec().indexed.vertex_count, 4u);
    EXPECT_EQ(Rec().indexed.indices_prepared, 1u);
    EXPECT_EQ(Rec().indexed.start_index, 0u);
    EXPECT_TRUE(Take() == before);
    Rec().log.clear();
    Rec().cull_result = kCullNothingLeft;
    EXPECT_EQ(DrawIndexed(), 0u);
    EXPECT_EQ(Log(), "depth clears, depth clears, cull");
    // A condition that fails skips the pre-pass.
    struct Case {
        const char* name;
        void (*change)(DriverOptions* o, Hw3DContext* hw, ScShaderTables* t);
    };
    const Case cases[] = {
        {"option off", [](DriverOptions* o, Hw3DContext*, ScShaderTables*) { o->NivraDW_SwCull = 0; }},
        {"no CPU routine", [](DriverOptions*, Hw3DContext*, ScShaderTables*) { Rec().cpu_routine = false; }},
        {"wireframe", [](DriverOptions*, Hw3DContext* hw, ScShaderTables*) { hw->render_state[kRsFillMode] = 2; }},
        {"32-bit indices", [](DriverOptions*, Hw3DContext* hw, ScShaderTables*) { hw->index.stride = 4; }},
        {"no layout", [](DriverOptions*, Hw3DContext*, ScShaderTables* t) { t->current_layout = nullptr; }},
        {"negative handle", [](DriverOptions*, Hw3DContext*, ScShaderTables* t) { t->current_vs = 0xFFFFFFFE; }},
        {"prepared indices", nullptr},
    };
    for (const Case& c : cases) {
        Opts().NivraDW_SwCull = 1;
        Rec().cpu_routine = true;
        hw_->render_state[kRsFillMode] = 3;
        hw_->index.stride = 2;
        UseShader(9);
        UseLayout(1);
        Rec().log.clear();
        if (c.change) {
            c.change(&Opts(), hw_.get(), &T());
            DrawIndexed();
        } else {
            DrawIndexedRequest r = {};
            r.vertex_count = 12;
            r.primitive_count = 2;
            r.indices_prepared = 1;
            DrawIndexedPrimitive(ctx_, kPrimTriangleList, &r);
        }
        EXPECT_EQ(Log().find("cull"), std::string::npos) << c.name;
    }
}

TEST_F(SoftwarePathTest, AssemblerAndGroupChoice) {
    struct Case {
        ULONG type, fill, index_size;
        bool indexed, prepared;
        const char* log;
    };
    const Case cases[] = {
        {kPrimTriangleList, 3, 4, false, false, "asm 0 0"},
        {kPrimTriangleFan, 2, 4, false, false, "asm 1 0"},
        {kPrimTriangleStrip, 1, 4, false, false, "asm 2 0"},
        {kPrimPointList, 2, 4, false, false, "asm 3 0"},
        {kPrimLineStrip, 3, 4, false, false, "asm 3 0"},
        {kPrimTriangleList, 3, 4, true, false, "asm 0 1"},
        {kPrimTriangleList, 3, 2, true, false, "asm 0 2"},
        {kPrimLineList, 1, 4, true, true, "asm 3 2"},
        {kPrimTriangleList, 7, 4, false, false, ""},
    };
    Rec().path_flags = kDrawPathSwAssembly;
    Rec().assemble = 1;
    for (const Case& c : cases) {
        hw_->render_state[kRsFillMode] = c.fill;
        hw_->index.stride = c.index_size;
        SwDrawRecord rec = {};
        rec.primitive_type = c.type;
        rec.path_flags = kDrawPathSwAssembly;
        rec.assemble = 1;
        DrawRequest plain = {};
        DrawIndexedRequest indexed = {};
        indexed.indices_prepared = c.prepared;
        Rec().log.clear();
        const ULONG result = c.indexed ? DispatchDraw(ctx_, &rec, &indexed, 1) : DispatchDraw(ctx_, &rec, &plain, 0);
        EXPECT_EQ(result, kDrawNothing);
        EXPECT_EQ(Log(), c.log) << c.type << " fill " << c.fill;
    }
    // Without the assemble word, or without the flag, the writer draws.
    SwDrawRecord rec = {};
    rec.primitive_type = kPrimTriangleList;
    rec.path_flags = kDrawPathSwAssembly;
    DrawRequest plain = {};
    Rec().log.clear();
    EXPECT_EQ(DispatchDraw(ctx_, &rec, &plain, 0), 0u);
    EXPECT_EQ(Log(), "slot 2");
}

TEST_F(SoftwarePathTest, ClipStage) {
    Rec().path_flags = kDrawPathClipStage;
    Rec().clip_result = 1;
    EXPECT_EQ(Draw(), kDrawNothing);
    EXPECT_EQ(Log(), "depth clears, depth clears, pipeline, clip");
    ASSERT_NE(hw_->draw.viewport_block, nullptr);
    Rec().log.clear();
    Rec().clip_result = 0;
    EXPECT_EQ(Draw(), 0u);
    EXPECT_EQ(Log(), "depth clears, depth clears, pipeline, clip, slot 2");
    Rec().log.clear();
    SwDrawRecord rec = {};
    rec.primitive_type = 9;
    rec.path_flags = kDrawPathClipStage;
    DrawRequest plain = {};
    EXPECT_EQ(DispatchDraw(ctx_, &rec, &plain, 0), kDrawNothing);
}

TEST_F(SoftwarePathTest, ClipPlaneValuesJoinTheLayoutDuringTheDraw) {
    CtxLimits(ctx_)[25] |= 0x10000;
    UseLayout(1, 40, 0x1142);  // one texture set
    Rec().path_flags = kDrawPathClipStage;
    struct Case {
        ULONG mask;
        uint64_t format;
        ULONG size;
    };
    // The clip stage sees the layout of the processed vertices (the output
    // format 0x104, 24 bytes), not the application's: sets d = 1 (and 2):
    // 1 float -> code 3, 2 floats -> 0, 3 floats -> 1.
    const Case cases[] = {
        {0x0, 0x104, 24},
        {0x1, 0x204 | (3ull << 18), 28},
        {0x5, 0x204, 32},
        {0x7, 0x204 | (1ull << 18), 36},
        {0x3F, 0x304 | (1ull << 18) | (1ull << 20), 48},
    };
    // What the clip stage sees of the layout and the record.
    static ULONG stride, size, decl;
    static uint64_t format;
    stages_.ClipDraw = [](LayerContext* ctx, SwDrawRecord* rec) -> ULONG {
        const VertexLayout* l = ScCurrentLayout(ctx->current_3d);
        stride = l->stream0_stride;
        size = l->vertex_size;
        decl = rec->output_decl;
        format = l->derived_code;
        return 1;
    };
    for (const Case& c : cases) {
        hw_->render_state[152] = c.mask;
        const Snapshot before = Take();
        Draw();
        EXPECT_EQ(format, c.format) << c.mask;
        EXPECT_EQ(size, c.size) << c.mask;
        EXPECT_EQ(stride, 24u) << c.mask;
        EXPECT_EQ(decl, static_cast<ULONG>(c.format)) << c.mask;
        EXPECT_TRUE(Take() == before) << c.mask;
    }
    // Flag 0x20000 turns the values off.
    CtxLimits(ctx_)[25] |= 0x20000;
    hw_->render_state[152] = 0x1;
    Draw();
    EXPECT_EQ(layout_.derived_code, 0x1142u);
}

TEST_F(SoftwarePathTest, StagedOutputIsReleased) {
    alignas(16) static uint8_t staging[1024];
    DrawStaging* s = DrawStagingOf(ctx_);
    s->cpu_base = staging;
    s->gpu_base = 0x10000;
    s->cursor = 64;
    s->kind = 4;
    Rec().output = staging + 64;
    Rec().output_in_staging = 1;
    Rec().output_stride = 20;
    EXPECT_EQ(Draw(), 0u);
    EXPECT_EQ(Rec().stream0.gpu_offset, 0x10040u);
    EXPECT_EQ(Rec().stream0.placement, 4u);
    EXPECT_EQ(StagingPointerAt(ctx_, 0x10040), staging + 64);
    // 6 vertices of 20 bytes.
    EXPECT_EQ(s->cursor, 64u + 120u);
    ASSERT_EQ(Rec().scratch_streams.size(), 1u);
    EXPECT_EQ(Rec().scratch_streams[0], (std::pair<ULONG, ULONG>{184, 30}));
    EXPECT_EQ(Rec().engine_codes, (std::vector<ULONG>{4}));
    EXPECT_EQ(ReleaseStagingVertices(ctx_, 0), 1u);
    EXPECT_EQ(Rec().scratch_streams.size(), 1u);
}

// ---- the draw buffers ----

TEST_F(SoftwarePathTest, ScratchGrowsOnlyAndIsAligned) {
    EXPECT_EQ(DrawScratch(ctx_), nullptr);
    ASSERT_EQ(DrawReserveScratch(ctx_, 10), 1u);
    ULONG capacity = 0;
    ULONG* first = DrawScratch(ctx_, &capacity);
    EXPECT_EQ(capacity, kDrawScratchMinWords);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
    EXPECT_EQ(DrawReserveScratch(ctx_, kDrawScratchMinWords), 1u);
    EXPECT_EQ(DrawScratch(ctx_), first);
    ASSERT_EQ(DrawReserveScratch(ctx_, kDrawScratchMinWords + 1), 1u);
    DrawScratch(ctx_, &capacity);
    EXPECT_EQ(capacity, kDrawScratchMinWords + 1);
    EXPECT_EQ(DrawReserveScratch(ctx_, 0xFFFFFFFF), 0u);
    // A failed growth leaves no block behind.
    plat::FaultArm("alloc", 1);
    EXPECT_EQ(DrawReserveScratch(ctx_, kDrawScratchMinWords + 2), 0u);
    EXPECT_EQ(DrawScratch(ctx_, &capacity), nullptr);
    EXPECT_EQ(capacity, 0u);

    void* v = DrawGetScratchVertices(hw_.get(), 100);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v) % 16, 0u);
    EXPECT_EQ(DrawGetScratchVertices(hw_.get(), 50), v);
    EXPECT_EQ(hw_->scratch_ref[0], 1u);
    DrawFreeScratchStreams(ctx_);
    ASSERT_EQ(EnsureAssemblyBuffers(ctx_), 1u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(DrawAssemblyBuffer(ctx_, 1)) % 16, 0u);
}

TEST_F(SoftwarePathTest, TwoDevicesHaveTheirOwnBuffers) {
    fake::Adapter other(4, 0, 4);
    ASSERT_EQ(CreateDrawOps(&other.ctx), 0u);
    ASSERT_EQ(DrawReserveScratch(ctx_, 16), 1u);
    ASSERT_EQ(DrawReserveScratch(&other.ctx, 16), 1u);
    EXPECT_NE(DrawScratch(ctx_), DrawScratch(&other.ctx));
    ASSERT_EQ(EnsureAssemblyBuffers(ctx_), 1u);
    ASSERT_EQ(EnsureAssemblyBuffers(&other.ctx), 1u);
    EXPECT_NE(DrawAssemblyBuffer(ctx_, 0), DrawAssemblyBuffer(&other.ctx, 0));
    EXPECT_EQ(DestroyDrawOps(&other.ctx), 0u);
}

TEST_F(SoftwarePathTest, FailureAtEveryAllocationLeavesNothingAllocated) {
    // A draw that needs every buffer: the viewport block (clip stage), the
    // scratch and the assembly buffers (software assembly).
    struct Case {
        const char* name;
        ULONG path_flags;
        ULONG allocations;
    };
    const Case cases[] = {{"clip stage", kDrawPathClipStage, 1}, {"software assembly", kDrawPathSwAssembly, 3}};
    for (const Case& c : cases) {
        for (ULONG nth = 1; nth <= c.allocations; ++nth) {
            Close();
            Open();
            BindStream(0, &buffers_[0], 32, 3200);
            UseFormat(kFvfXyzDiffuse);
            Rec().path_flags = c.path_flags;
            Rec().assemble = 1;
            const Snapshot before = Take();
            plat::FaultArm("alloc", nth);
            const ULONG result = Draw();
            plat::FaultDisarm("alloc");
            EXPECT_TRUE(result == kDrawFailed || result == kDrawNothing) << c.name << " " << nth;
            EXPECT_TRUE(Take() == before) << c.name << " " << nth;
            if (nth == 1) {
                EXPECT_EQ(Log().find("pipeline"), std::string::npos) << c.name;
            }
            Close();
            EXPECT_EQ(plat::TrackedLiveCount(), 0u) << c.name << " " << nth;
        }
    }
    // The second assembly buffer failing frees the first.
    Open();
    plat::FaultArm("alloc", 2);
    EXPECT_EQ(EnsureAssemblyBuffers(ctx_), 0u);
    EXPECT_EQ(DrawAssemblyBuffer(ctx_, 0), nullptr);
    plat::FaultDisarm("alloc");
    EXPECT_EQ(EnsureAssemblyBuffers(ctx_), 1u);
}

}  // namespace
}  // namespace drawtest
