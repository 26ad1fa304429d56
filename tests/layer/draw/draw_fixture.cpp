#include "tests/layer/draw/draw_fixture.h"

#include <utility>

namespace drawtest {

// One object for the whole process, built on first use. SetUp overwrites its contents, but Close
// and Open leave it alone, so a test that opens several contexts clears the log itself.
Recorder& Rec() {
    static Recorder r;
    return r;
}

namespace {

void Log(std::string s) { Rec().log.push_back(std::move(s)); }

// Copies the binding while the writer is still running, because the draw code may put the old
// state back before the test can look. A later writer call overwrites it, so after a draw with two
// writer calls only the second is left.
void Seen(LayerContext* ctx) {
    Hw3DContext* hw = ctx->current_3d;
    Recorder& r = Rec();
    r.stream0 = hw->stream[0];
    for (ULONG i = 0; i < 8; ++i) r.tex_index[i] = hw->stage_state[i][kTssTexCoordIndex];
    r.input = DrawInputHandle(hw);
    r.vertex_shader = DrawInputVertexShader(hw);
    r.stage0 = hw->sampler_texture[0];
    r.pass_flags = ctx->draw_ops->pass_flags;
}

// Direct3D primitive type of a row slot (2-13).
ULONG TypeOfSlot(ULONG n) {
    static const ULONG kTypes[6] = {kPrimTriangleList, kPrimTriangleStrip, kPrimTriangleFan,
                                    kPrimLineList,     kPrimLineStrip,     kPrimPointList};
    // Slots 2-7 and 8-13 list the same six types in the same order: slot 9 gives (9 - 2) % 6 = 1,
    // a triangle strip, as slot 3 does. n must be at least 2, as the subtraction is unsigned.
    return kTypes[(n - 2) % 6];
}

// The slot signature has no room for a slot number, so it is a template argument and each row
// entry gets an instantiation of its own.
template <ULONG N>
ULONG Prim(LayerContext* ctx, DrawRequest* r) {
    Log("slot " + std::to_string(N));
    Seen(ctx);
    Rec().plain = *r;
    Drawn d{N, r->primitive_count, r->edge_flags, {}, {}};
    if (r->vertices) {
        // The length follows from the type and the stream-0 stride in force during the call: 2
        // triangles in slot 2 at stride 24 are 6 * 24 = 144 bytes. The bytes are copied, since the
        // caller's buffer need not outlive the draw.
        const size_t n = size_t{VertexCountForPrimitives(TypeOfSlot(N), r->primitive_count)} * ctx->current_3d->stream[0].stride;
        const auto* v = static_cast<const uint8_t*>(r->vertices);
        d.vertices.assign(v, v + n);
    }
    Rec().drawn.push_back(std::move(d));
    return Rec().prim_result;
}
template <ULONG N>
ULONG Indexed(LayerContext* ctx, DrawIndexedRequest* r) {
    Log("slot " + std::to_string(N));
    Seen(ctx);
    Rec().indexed = *r;
    const Hw3DContext* hw = ctx->current_3d;
    Drawn d{N, r->primitive_count, static_cast<ULONG>(r->edge_flags), {}, {}};
    // Indices are read back only when the request brings no pointer and 32-bit ones are bound. The
    // bound address is then dereferenced as a CPU pointer, so it must be host memory. start_index
    // counts indices, not bytes: 3 skips 12 bytes.
    if (!r->indices && hw->index.stride == 4 && hw->index.address) {
        const auto* p = reinterpret_cast<const ULONG*>(static_cast<uintptr_t>(hw->index.address)) + r->start_index;
        d.indices.assign(p, p + VertexCountForPrimitives(TypeOfSlot(N), r->primitive_count));
    }
    Rec().drawn.push_back(std::move(d));
    return Rec().prim_result;
}

// Plays the result of a vertex stage without transforming anything. The caller must have set
// vertex_count, because the size is taken from it: 6 vertices at the default stride 24 give 144.
void Output(SwDrawRecord* rec) {
    const Recorder& r = Rec();
    rec->output_decl = r.output_decl;
    rec->output_stride = r.output_stride;
    rec->output_sets = r.output_sets;
    rec->output = r.output;
    rec->output_size = rec->vertex_count * r.output_stride;
    rec->output_in_staging = r.output_in_staging;
    rec->assemble = r.assemble;
}
ULONG RunPipeline(LayerContext*, SwDrawRecord* rec) {
    Log("pipeline");
    Output(rec);
    return Rec().pipeline_result;
}
ULONG PrepareVs(LayerContext*, SwDrawRecord* rec) {
    Log("vertex shader");
    Output(rec);
    return Rec().shader_result;
}
// Logs a name of its own, so that a test can tell which of the two shader stages was chosen.
ULONG PrepareVsOps(LayerContext*, SwDrawRecord* rec) {
    Log("vertex shader ops");
    Output(rec);
    return Rec().shader_result;
}
ULONG Cull(LayerContext*, DrawIndexedRequest*, SwDrawRecord* rec, DrawCullResult* out) {
    Log("cull");
    // Static because the result keeps a pointer to it after the return. The six indices form two
    // triangles that share the edge 1-2, hence 4 vertices.
    static const USHORT kCompacted[6] = {0, 1, 2, 2, 1, 3};
    out->indices = kCompacted;
    out->index_count = 6;
    out->vertex_count = 4;
    Output(rec);
    return Rec().cull_result;
}
bool CullAllowed(Hw3DContext*) { return true; }
bool CpuRoutine(LayerContext*, ULONG) { return Rec().cpu_routine; }
ULONG Clip(LayerContext*, SwDrawRecord*) {
    Log("clip");
    return Rec().clip_result;
}
template <ULONG G>
void Assemble(LayerContext*, SwDrawRecord*, void*, ULONG assembler) {
    // The first number logged is the position in stages_.Assemble, the second the assembler asked
    // for, as in "asm 2 1".
    Log("asm " + std::to_string(G) + " " + std::to_string(assembler));
}
void DepthClears(LayerContext*) { Log("depth clears"); }
void ScratchStream(LayerContext*, ULONG cursor, ULONG words) { Rec().scratch_streams.emplace_back(cursor, words); }

// Writes a pointer-sized word, as the rows' query does.
ULONG_PTR DrawPath(LayerContext*, ULONG_PTR p, ULONG_PTR, ULONG_PTR) {
    *reinterpret_cast<ULONG_PTR*>(p) = ULONG_PTR{Rec().path_flags} | (ULONG_PTR{0x5A5A5A5A} << 16 << 16);
    // On a 64-bit host the word written above has 0x5A5A5A5A in its upper half, so a caller that
    // takes more than the low 32 bits as flags gets wrong ones. The shift is split in two because
    // a single shift by 32 is undefined where ULONG_PTR has 32 bits.
    return 0;
}
ULONG_PTR PostDraw(LayerContext*, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    // Counted instead of logged, so the expected log strings hold only depth clears, stages and
    // writers.
    ++Rec().post_draws;
    return 0;
}
ULONG_PTR PrepareEngine(LayerContext*, ULONG_PTR code, ULONG_PTR, ULONG_PTR) {
    Rec().engine_codes.push_back(static_cast<ULONG>(code));
    return 0;
}
ULONG DrawHook(LayerContext*, const ULONG* pair) {
    Rec().hook_pairs.emplace_back(pair[0], pair[1]);
    return 0;
}

}  // namespace

// Stream records are compared field by field, as a byte compare would also look at padding. The
// layout is compared by pointer and by content, so a change made in place is noticed too.
bool Snapshot::operator==(const Snapshot& o) const {
    const auto same = [](const Hw3DStreamRecord& a, const Hw3DStreamRecord& b) {
        return a.offset == b.offset && a.stride == b.stride && a.size == b.size && a.divider == b.divider &&
               a.value == b.value && a.address == b.address && a.placement == b.placement &&
               a.gpu_offset == b.gpu_offset && a.vertex_count == b.vertex_count;
    };
    return same(stream0, o.stream0) && buffer0 == o.buffer0 && input == o.input && vertex_shader == o.vertex_shader &&
           ff_format == o.ff_format && std::memcmp(tex_index, o.tex_index, sizeof tex_index) == 0 && layout == o.layout &&
           layout_stride == o.layout_stride && layout_size == o.layout_size && layout_format == o.layout_format;
}

void DrawTest::SetUp() {
    fake::Reset();
    Rec() = Recorder{};
    // Must follow the line above, which resets the output pointer to null.
    Rec().output = vertices_;
}

// Close comes first so that the live count shows only what was leaked. Faults still armed are
// dropped to keep them out of the next test.
void DrawTest::TearDown() {
    Close();
    EXPECT_EQ(plat::TrackedLiveCount(), 0u);
    plat::FaultResetAll();
}

// Needs a Close before it is called again in the same test. The ASSERTs inside return from Open
// only, not from the test that called it.
void DrawTest::Open(ULONG generation, ULONG kind) {
    adapter_ = std::make_unique<fake::Adapter>(kind, 0, generation);
    ctx_ = &adapter_->ctx;
    // The option defaults that matter here.
    Opts().TalvexEnableTnL = 1;
    Opts().TalvexEnableVS = 1;
    hw_ = std::make_unique<Hw3DContext>();
    hw_->layer = ctx_;
    hw_->chip_kind = kind;
    hw_->generation = generation;
    row3d_.slot[kHw3DDrawPath] = DrawPath;
    row3d_.slot[60] = PostDraw;
    row3d_.slot[kHw3DPrepareEngine] = PrepareEngine;
    hw_->row = &row3d_;
    ctx_->current_3d = hw_.get();
    sm_row_.SmDrawHook = DrawHook;
    sm_.row = &sm_row_;
    ctx_->surface_manager = &sm_;
    // Creation reads the two options set above and derives NivraDW_ForceSWTLPath from them, the
    // generation and the kind. A test that wants another value sets it after Open.
    ASSERT_EQ(CreateDrawOps(ctx_), 0u);
    ASSERT_NE(ctx_->draw_ops, nullptr);
    // The real generic slots over recording writers.
    row_ = *ctx_->draw_ops->row;
    // row_ is a copy, so the shared table that DrawRowAt returns keeps its real writers.
    row_.TriangleList = Prim<2>;
    row_.TriangleStrip = Prim<3>;
    row_.TriangleFan = Prim<4>;
    row_.LineList = Prim<5>;
    row_.LineStrip = Prim<6>;
    row_.PointList = Prim<7>;
    row_.IndexedTriangleList = Indexed<8>;
    row_.IndexedTriangleStrip = Indexed<9>;
    row_.IndexedTriangleFan = Indexed<10>;
    row_.IndexedLineList = Indexed<11>;
    row_.IndexedLineStrip = Indexed<12>;
    row_.IndexedPointList = Indexed<13>;
    ctx_->draw_ops->row = &row_;
    // The default vertex input over the recording stages.
    stages_ = *DrawDefaultStages();
    stages_.RunPipeline = RunPipeline;
    stages_.PrepareVertexShader = PrepareVs;
    stages_.PrepareVertexShaderOps = PrepareVsOps;
    stages_.CullingPrePass = Cull;
    stages_.CullingAllowed = CullAllowed;
    stages_.HasCpuRoutine = CpuRoutine;
    stages_.ClipDraw = Clip;
    stages_.Assemble[0] = Assemble<0>;
    stages_.Assemble[1] = Assemble<1>;
    stages_.Assemble[2] = Assemble<2>;
    stages_.Assemble[3] = Assemble<3>;
    stages_.ApplyDeferredDepthClears = DepthClears;
    stages_.BeginScratchStream = ScratchStream;
    ctx_->draw_ops->stages = &stages_;
    hw_->render_state[kRsFillMode] = 3;
    // No stage gets its own number (stage 0 has 7, stage 7 has 0), so indices that were reset and
    // not put back show up in a Snapshot.
    for (ULONG i = 0; i < 8; ++i) hw_->stage_state[i][kTssTexCoordIndex] = 7 - i;
}

// May run twice: TearDown calls it again after a test that closed its context itself, and the null
// checks turn that call into a no-op.
void DrawTest::Close() {
    if (ctx_ && ctx_->draw_ops) {
        // Points the ops back from the fixture's copy to the table for this generation and kind
        // before they are destroyed.
        ctx_->draw_ops->row = DrawRowAt(DrawRowIndexFor(hw_->generation, hw_->chip_kind));
        DestroyDrawOps(ctx_);
    }
    if (hw_) {
        // Shader objects and the viewport block are reached through hw_, so they are released
        // before it. hw_ in turn goes before the adapter, whose context it points to.
        ScDestroyShaderObjects(ctx_, hw_.get());
        HostFree(hw_->draw.viewport_block);
    }
    hw_.reset();
    adapter_.reset();
    ctx_ = nullptr;
}

Snapshot DrawTest::Take() {
    Snapshot s = {};
    s.stream0 = hw_->stream[0];
    s.buffer0 = hw_->stream_buffer[0];
    s.input = DrawInputHandle(hw_.get());
    s.vertex_shader = DrawInputVertexShader(hw_.get());
    s.ff_format = DrawInputFixedFunctionFormat(hw_.get());
    for (ULONG i = 0; i < 8; ++i) s.tex_index[i] = hw_->stage_state[i][kTssTexCoordIndex];
    s.layout = ScCurrentLayout(hw_.get());
    // Taken from the fixture's own layout_, whichever layout is in force at the moment.
    s.layout_stride = layout_.stream0_stride;
    s.layout_size = layout_.vertex_size;
    s.layout_format = layout_.derived_code;
    return s;
}

std::string DrawTest::Log() const {
    std::string out;
    for (const std::string& s : Rec().log) out += (out.empty() ? "" : ", ") + s;
    return out;
}

}  // namespace drawtest
