// The DrawOps object: the row choice, the slot mapping, creation and
// destruction, the export, the entry points and the generic slots.
#include "layer/core/mem_alloc.h"
#include "tests/layer/draw/draw_fixture.h"

namespace drawtest {
namespace {

// In generations 0 and 1 the listed kind 2 takes row 1 and the others row 0, while generation 2
// takes row 1 for kind 0 as well. Within generation 4 kind 5 alone among the listed kinds has a
// row of its own. Generations 6 and 99 get kDrawRowNone, even with a kind that has a row
// elsewhere.
TEST(DrawRows, RowByGenerationAndKind) {
    struct Case {
        ULONG generation, kind, row;
    };
    const Case cases[] = {
        {0, 0, 0}, {0, 2, 1}, {1, 1, 0}, {1, 2, 1}, {2, 2, 1}, {2, 0, 1}, {3, 3, kDrawRowGen3},
        {4, 4, kDrawRowGen4}, {4, 5, kDrawRowGen4Kind5}, {4, 6, kDrawRowGen4}, {4, 7, kDrawRowGen4},
        {4, 9, kDrawRowGen4}, {5, 12, kDrawRowGen5}, {6, 12, kDrawRowNone}, {99, 4, kDrawRowNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DrawRowIndexFor(c.generation, c.kind), c.row) << "generation " << c.generation << " kind " << c.kind;
}

// Types run from 1 to 6, hence the t - 1 below. An indexed slot is the plain slot plus 6: a line
// list has 5 and 11.
TEST(DrawRows, TypeToSlot) {
    // Point list, line list, line strip, triangle list, strip, fan.
    const ULONG plain[6] = {7, 5, 6, 2, 3, 4};
    const ULONG indexed[6] = {13, 11, 12, 8, 9, 10};
    for (ULONG t = 1; t <= 6; ++t) {
        EXPECT_EQ(DrawSlotForType(t, false), plain[t - 1]) << t;
        EXPECT_EQ(DrawSlotForType(t, true), indexed[t - 1]) << t;
    }
    // Slot number 0 means "no such type". Entry 0 of a row is a real function all the same, so
    // DrawPrimSlot has to answer null for these types instead of indexing the row with 0.
    for (ULONG t : {0u, 7u, 0xFFFFFFFFu}) {
        EXPECT_EQ(DrawSlotForType(t, false), 0u);
        EXPECT_EQ(DrawPrimSlot(DrawRowAt(kDrawRowGen4), t), nullptr);
    }
}

TEST(DrawRows, EverySlotOfEveryRowIsSet) {
    for (ULONG r = 0; r < kDrawRowCount; ++r) {
        const DrawOpsRow* row = DrawRowAt(r);
        ASSERT_NE(row, nullptr);
        // Reads the row as a plain array of pointers. This works only while DrawOpsRow holds
        // nothing but pointer-sized slots and kDrawRowSlots matches their number.
        const void* const* slots = reinterpret_cast<const void* const*>(row);
        for (ULONG s = 0; s < kDrawRowSlots; ++s) EXPECT_NE(slots[s], nullptr) << "row " << r << " slot " << s;
    }
    // The first index past the end gives null, not a read beyond the table.
    EXPECT_EQ(DrawRowAt(kDrawRowCount), nullptr);
    // The generic slots differ by generation.
    EXPECT_NE(DrawRowAt(kDrawRowGen3)->DrawPrimitive, DrawRowAt(kDrawRowGen4)->DrawPrimitive);
    // PathChoice below shows the effect: with the software path forced, the second form on kind 5
    // still goes straight to the writer.
    EXPECT_NE(DrawRowAt(kDrawRowGen4)->DrawPrimitive2, DrawRowAt(kDrawRowGen4Kind5)->DrawPrimitive2);
    EXPECT_NE(DrawRowAt(kDrawRowGen4)->DrawPrimitive, DrawRowAt(kDrawRowGen5)->DrawPrimitive);
}

// Lists need 1, 2 or 3 vertices per primitive. A line strip needs one extra and a triangle strip
// or fan two, so 5 fan triangles take 7 vertices. With 0 primitives the extra ones are dropped as
// well and the count is 0, as it is for the unknown types 0 and 7.
TEST(DrawRows, VertexCounts) {
    struct Case {
        ULONG type, n, vertices;
    };
    const Case cases[] = {{1, 5, 5}, {2, 5, 10}, {3, 5, 6}, {4, 5, 15}, {5, 5, 7}, {6, 5, 7},
                          {6, 0, 0}, {3, 0, 0}, {0, 5, 0}, {7, 5, 0}};
    for (const Case& c : cases) EXPECT_EQ(VertexCountForPrimitives(c.type, c.n), c.vertices) << c.type << " " << c.n;
}

TEST(DrawRows, BitsPerPixel) {
    struct Case {
        ULONG format, bits;
    };
    // 4126 lies between two 16-bit formats and 8255 between two 32-bit ones, yet both answer 0. An
    // unknown format must not take the size of its neighbours.
    const Case cases[] = {{2050, 8},   {133129, 8}, {4120, 16}, {4125, 16}, {4126, 0},  {4129, 16},
                          {0x3231564E, 16}, {6191, 24}, {8240, 32}, {8254, 32}, {8255, 0}, {8257, 32},
                          {66560, 4},  {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(SurfaceFormatBitsPerPixel(c.format), c.bits) << c.format;
}

class DrawOpsTest : public DrawTest {};

// The closing itself is checked in TearDown, which expects no tracked allocation to be left. A
// context that has no DrawOps is answered with 4.
TEST_F(DrawOpsTest, CreationKeepsTheKindAndDestructionFreesEverything) {
    Open(4, 5);
    EXPECT_EQ(Ops()->chip_kind, 5u);
    EXPECT_EQ(Ops()->option_word, 0u);
    Close();
    LayerContext empty = {};
    EXPECT_EQ(DestroyDrawOps(&empty), 4u);
}

TEST_F(DrawOpsTest, CreationFailures) {
    fake::Adapter a(4, 0, 4);
    // Armed only after the adapter exists, so that the allocation that fails is the one in
    // CreateDrawOps.
    plat::FaultArm("alloc", 1);
    EXPECT_EQ(CreateDrawOps(&a.ctx), 3u);
    EXPECT_EQ(a.ctx.draw_ops, nullptr);
    // Generation 6 has no row, which gives 4, whereas the failed allocation above gives 3. In both
    // cases draw_ops stays null and nothing stays allocated.
    fake::Adapter b(12, 0, 6);
    EXPECT_EQ(CreateDrawOps(&b.ctx), 4u);
    EXPECT_EQ(b.ctx.draw_ops, nullptr);
    EXPECT_EQ(plat::TrackedLiveCount(), 0u);
}

// Kind 5, whose vertex programs run on the chip, keeps the hardware path.
// Generations 4 and 5 by the options (not kind 5); generation 3, which takes
// screen-space vertices only, always.
TEST_F(DrawOpsTest, InitialisationTurnsTheSoftwarePathOnForGenerations4And5ButNotKind5AndAlwaysFor3) {
    struct Case {
        ULONG generation, kind, tnl, vs, forced;
    };
    // Either option is enough on generations 4 and 5: tnl 0 with vs 1 and tnl 1 with vs 0 both
    // force the path. With both at 0, generation 4 leaves it off and generation 3 still turns it
    // on.
    const Case cases[] = {{4, 4, 1, 1, 1}, {4, 4, 0, 1, 1}, {4, 5, 1, 1, 0}, {4, 6, 1, 0, 1}, {5, 12, 1, 0, 1},
                          {4, 4, 0, 0, 0}, {3, 3, 1, 1, 1}, {3, 3, 0, 0, 1}};
    for (const Case& c : cases) {
        fake::Adapter a(c.kind, 0, c.generation);
        a.opts().TalvexEnableTnL = c.tnl;
        a.opts().TalvexEnableVS = c.vs;
        // Cleared first, so that a 1 found afterwards can only come from creation.
        a.opts().NivraDW_ForceSWTLPath = 0;
        ASSERT_EQ(CreateDrawOps(&a.ctx), 0u);
        EXPECT_EQ(a.opts().NivraDW_ForceSWTLPath, c.forced) << c.generation << "/" << c.kind;
        EXPECT_EQ(DestroyDrawOps(&a.ctx), 0u);
    }
}

TEST_F(DrawOpsTest, GenerationsWithoutDrawsRefuseEveryDraw) {
    Open(2, 2);
    DrawRequest r = {};
    r.primitive_count = 1;
    DrawIndexedRequest ir = {};
    ir.primitive_count = 1;
    Ops()->row = DrawRowAt(1);
    EXPECT_EQ(DrawPrimitive(ctx_, kPrimTriangleList, &r), kDrawFailed);
    EXPECT_EQ(DrawIndexedPrimitive2(ctx_, kPrimTriangleList, &ir), kDrawFailed);
    EXPECT_EQ(Ops()->row->TriangleList(ctx_, &r), kDrawFailed);
    EXPECT_EQ(Ops()->row->IndexedPointList(ctx_, &ir), kDrawFailed);
}

TEST_F(DrawOpsTest, ExportCopiesThePerPrimitiveSlots) {
    Open();
    void* table[kLegacyDrawTableEntries];
    // Each entry starts out holding its own address, a value no slot has, so an entry the export
    // leaves alone can be recognised afterwards.
    for (ULONG i = 0; i < kLegacyDrawTableEntries; ++i) table[i] = &table[i];
    EXPECT_EQ(ExportDrawOps(ctx_, table), 0u);
    const void* const* slots = reinterpret_cast<const void* const*>(Ops()->row);
    // Pairs of table entry and row slot. The expected pointers come from the row in force, which
    // is the fixture's copy, and its twelve writers are all different, so swapped entries would be
    // noticed.
    const ULONG entry_slot[][2] = {{3, 2},  {4, 3},  {5, 4},  {7, 5},  {8, 6},  {9, 7},
                                   {13, 8}, {14, 9}, {15, 10}, {17, 11}, {18, 12}, {19, 13}};
    for (const auto& es : entry_slot) EXPECT_EQ(table[es[0]], slots[es[1]]) << es[0];
    for (ULONG i : {0u, 1u, 2u, 6u, 10u, 11u, 12u, 16u}) EXPECT_EQ(table[i], &table[i]) << i;
}

// The deferred depth clears run before the type is looked up, so they happen even though no writer
// is called. The answer is kDrawNothing, which is not the same as kDrawFailed.
TEST_F(DrawOpsTest, UnknownTypeDrawsNothing) {
    Open();
    Opts().NivraDW_ForceSWTLPath = 0;
    DrawRequest r = {};
    r.primitive_count = 3;
    EXPECT_EQ(DrawPrimitive(ctx_, 9, &r), kDrawNothing);
    EXPECT_EQ(Log(), "depth clears");
}

// With the marker kDrawMinIndexFromStreams as its minimum, a request gets minimum 0 and a vertex
// count worked out from the bound streams as size / stride. In the second case stream 0 gives 640
// / 32 = 20, which differs from the 10 asked for and replaces it; stream 1 gives 160 / 16 = 10 and
// changes nothing. The count can shrink too: with stream 0 skipped for its stride of 0, 80 / 16
// leaves 5.
TEST_F(DrawOpsTest, IndexedMinimumFromStreams) {
    Open();
    Opts().NivraDW_ForceSWTLPath = 0;
    struct Case {
        const char* name;
        bool first_buffer;
        ULONG first_size, first_stride, second_size, expected;
    };
    // The request asks for 10 vertices.
    const Case cases[] = {
        {"same count in both streams", true, 320, 32, 160, 10},
        {"first stream differs", true, 640, 32, 160, 20},
        {"stream without a buffer skipped", false, 640, 32, 240, 15},
        {"stride 0 skipped", true, 640, 0, 80, 5},
    };
    for (const Case& c : cases) {
        UseLayout(2);
        BindStream(0, c.first_buffer ? &buffers_[0] : nullptr, c.first_stride, c.first_size);
        BindStream(1, &buffers_[1], 16, c.second_size);
        DrawIndexedRequest r = {};
        r.vertex_count = 10;
        r.primitive_count = 2;
        r.min_index = kDrawMinIndexFromStreams;
        DrawIndexedPrimitive(ctx_, kPrimTriangleList, &r);
        EXPECT_EQ(Rec().indexed.min_index, 0u) << c.name;
        EXPECT_EQ(Rec().indexed.vertex_count, c.expected) << c.name;
    }
    // Only the streams of the layout are walked.
    UseLayout(1);
    BindStream(0, &buffers_[0], 32, 320);
    // This stream would give 640 / 16 = 40. The count stays 10 because the layout has one stream.
    BindStream(1, &buffers_[1], 16, 640);
    DrawIndexedRequest r = {};
    r.vertex_count = 10;
    r.min_index = kDrawMinIndexFromStreams;
    DrawIndexedPrimitive(ctx_, kPrimTriangleList, &r);
    EXPECT_EQ(Rec().indexed.vertex_count, 10u);
    // DrawIndexedPrimitive2 leaves the minimum as it is.
    r.min_index = kDrawMinIndexFromStreams;
    DrawIndexedPrimitive2(ctx_, kPrimTriangleList, &r);
    EXPECT_EQ(Rec().indexed.min_index, kDrawMinIndexFromStreams);
}

// Resolving the minimum and choosing the path are separate steps: both draws go through the first,
// and the vertex format alone decides the second.
TEST_F(DrawOpsTest, IndexedWithTwoStreamsAndTheForcedSoftwarePath) {
    Open();
    ASSERT_EQ(Opts().NivraDW_ForceSWTLPath, 1u);  // turned on by the generation-4 row
    UseLayout(2);
    BindStream(0, &buffers_[0], 32, 320);
    BindStream(1, &buffers_[1], 16, 160);
    DrawIndexedRequest r = {};
    r.vertex_count = 10;
    r.primitive_count = 2;
    r.min_index = kDrawMinIndexFromStreams;
    UseFormat(kFvfXyzRhwDiffuse);
    EXPECT_EQ(DrawIndexedPrimitive(ctx_, kPrimTriangleList, &r), 0u);
    // Pre-transformed vertices have nothing left for the pipeline to do, so they go straight to
    // the writer although the path is forced.
    EXPECT_EQ(Log(), "depth clears, slot 8");
    EXPECT_EQ(Rec().indexed.min_index, 0u);
    EXPECT_EQ(hw_->draw.indexed, 1u);
    Rec().log.clear();
    // Set again so that the second draw starts from the marker, whatever the first one did to the
    // request.
    r.min_index = kDrawMinIndexFromStreams;
    UseFormat(kFvfXyzDiffuse);
    EXPECT_EQ(DrawIndexedPrimitive(ctx_, kPrimTriangleList, &r), 0u);
    // Depth clears are logged twice: once by the entry point and once more when the forced
    // software path starts.
    EXPECT_EQ(Log(), "depth clears, depth clears, pipeline, slot 8");
}

// The log shows the path. One "depth clears" followed by the slot is the hardware path; a second
// one followed by "pipeline" or "vertex shader" is the software path. An fvf of 0 stands for a
// draw with a vertex shader. Among the forced rows, pre-transformed vertices, the OpenGL client
// and the second form on kind 5 stay on the hardware path. The second form on generation 5 does
// not, so the form alone does not decide.
TEST_F(DrawOpsTest, PathChoice) {
    struct Case {
        const char* name;
        ULONG generation, kind, client, forced, fvf;
        bool second_form;
        const char* log;
    };
    const Case cases[] = {
        {"pre-transformed", 4, 4, 4, 1, kFvfXyzRhwDiffuse, false, "depth clears, slot 2"},
        {"untransformed", 4, 4, 4, 1, kFvfXyzDiffuse, false, "depth clears, depth clears, pipeline, slot 2"},
        {"vertex shader", 4, 4, 4, 1, 0, false, "depth clears, depth clears, vertex shader, slot 2"},
        {"not forced", 4, 4, 4, 0, kFvfXyz, false, "depth clears, slot 2"},
        {"OpenGL client", 4, 4, 8, 1, kFvfXyz, false, "depth clears, slot 2"},
        {"kind 5", 4, 5, 4, 1, kFvfXyz, false, "depth clears, depth clears, pipeline, slot 2"},
        {"kind 5 second form", 4, 5, 4, 1, kFvfXyz, true, "depth clears, slot 2"},
        {"kind 5 second form with a shader", 4, 5, 4, 1, 0, true, "depth clears, slot 2"},
        {"generation 5", 5, 12, 4, 1, kFvfXyz, true, "depth clears, depth clears, pipeline, slot 2"},
    };
    for (const Case& c : cases) {
        Open(c.generation, c.kind);
        ctx_->kind = c.client;
        // Has to come after Open, because creating the DrawOps sets this option itself.
        Opts().NivraDW_ForceSWTLPath = c.forced;
        if (c.fvf) UseFormat(c.fvf);
        else UseShader(3);
        DrawRequest r = {};
        r.primitive_count = 2;
        c.second_form ? DrawPrimitive2(ctx_, kPrimTriangleList, &r) : DrawPrimitive(ctx_, kPrimTriangleList, &r);
        EXPECT_EQ(Log(), c.log) << c.name;
        Close();
        // Close does not touch the Recorder, so without this the next case would find the entries
        // of this one in front of its own.
        Rec().log.clear();
    }
}

// The draw has to return the writer's failure and not the 0 that the post-draw call answers.
TEST_F(DrawOpsTest, PostDrawRunsAfterAFailedSlot) {
    Open();
    Opts().NivraDW_ForceSWTLPath = 0;
    Rec().prim_result = kDrawFailed;
    DrawRequest r = {};
    r.primitive_count = 1;
    EXPECT_EQ(DrawPrimitive(ctx_, kPrimLineList, &r), kDrawFailed);
    EXPECT_EQ(Rec().post_draws, 1);
    // Without a post-draw slot nothing is called.
    row3d_.slot[60] = nullptr;
    EXPECT_EQ(DrawPrimitive(ctx_, kPrimLineList, &r), kDrawFailed);
    EXPECT_EQ(Rec().post_draws, 1);
}

// A refused draw still runs the deferred depth clears but never reaches a writer. On kind 4 the
// first form fails on either path, while the second form fails on the hardware path only and draws
// normally through the pipeline. Kind 5 draws in spite of the flag.
TEST_F(DrawOpsTest, RefusedDraws) {
    struct Case {
        const char* name;
        ULONG kind, fvf;
        bool second_form;
        ULONG result;
        const char* log;
    };
    const Case cases[] = {
        {"first form", 4, kFvfXyzRhwDiffuse, false, kDrawFailed, "depth clears"},
        {"first form, software path", 4, kFvfXyz, false, kDrawFailed, "depth clears"},
        {"second form on the hardware path", 4, kFvfXyzRhwDiffuse, true, kDrawFailed, "depth clears"},
        {"second form on the software path", 4, kFvfXyz, true, 0, "depth clears, depth clears, pipeline, slot 2"},
        {"kind 5 never refuses", 5, kFvfXyzRhwDiffuse, false, 0, "depth clears, slot 2"},
    };
    for (const Case& c : cases) {
        Open(4, c.kind);
        UseFormat(c.fvf);
        // Open makes a new 3D context for each case, so the flag has to be set each time after it.
        hw_->draw.draw_refused = 1;
        DrawRequest r = {};
        r.primitive_count = 2;
        const ULONG result =
            c.second_form ? DrawPrimitive2(ctx_, kPrimTriangleList, &r) : DrawPrimitive(ctx_, kPrimTriangleList, &r);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(Log(), c.log) << c.name;
        Close();
        Rec().log.clear();
    }
}

// A draw whose generated fixed-function program could not be made fails in
// every form and path, also where the front end's refusal does not apply.
TEST_F(DrawOpsTest, ASkippedFixedFunctionDrawFails) {
    // Kind 5 is used because draw_refused does not stop it, as RefusedDraws shows, which leaves
    // ff_skip_draw as the cause of the failure.
    for (const bool second_form : {false, true}) {
        Open(4, 5);
        UseFormat(kFvfXyzRhwDiffuse);
        hw_->draw.ff_skip_draw = 1;
        DrawRequest r = {};
        r.primitive_count = 2;
        auto draw = [&] {
            return second_form ? DrawPrimitive2(ctx_, kPrimTriangleList, &r) : DrawPrimitive(ctx_, kPrimTriangleList, &r);
        };
        EXPECT_EQ(draw(), kDrawFailed) << second_form;
        // The same request succeeds once the flag is cleared, so nothing else in the setup made it
        // fail.
        hw_->draw.ff_skip_draw = 0;
        EXPECT_EQ(draw(), 0u) << second_form;
        Close();
        Rec().log.clear();
    }
}

// The writer sets the commands-emitted flag as the state validation does.
ULONG EmittingWriter(LayerContext* ctx, DrawRequest*) {
    ctx->validated = 1;
    return 0;
}
// Counterpart for the indexed slots, whose writers take a different request type.
ULONG EmittingIndexedWriter(LayerContext* ctx, DrawIndexedRequest*) {
    ctx->validated = 1;
    return 0;
}

// The surface manager's draw hook is called only after a draw whose writer set ctx->validated. The
// first draw uses the recording writer, which leaves the flag alone, and the next two use writers
// that set it.
TEST_F(DrawOpsTest, AfterADrawThatEmittedCommands) {
    Open();
    Opts().NivraDW_ForceSWTLPath = 0;
    DrawRequest r = {};
    r.primitive_count = 1;
    r.notification = 0x55;
    r.writer_word = 9;
    DrawPrimitive(ctx_, kPrimTriangleList, &r);
    // The caller's 9 does not get through: the writer sees the word cleared.
    EXPECT_EQ(Rec().plain.writer_word, 0u);
    EXPECT_TRUE(Rec().hook_pairs.empty());  // nothing emitted
    row_.TriangleList = EmittingWriter;
    row_.IndexedTriangleList = EmittingIndexedWriter;
    DrawPrimitive(ctx_, kPrimTriangleList, &r);
    DrawIndexedRequest ir = {};
    ir.primitive_count = 1;
    ir.indices_prepared = 1;
    // Turned on only now, after the plain draws, so the single engine code 7 expected below
    // belongs to the indexed draw.
    Opts().NivraDW_InvalidateCache = 1;
    DrawIndexedPrimitive(ctx_, kPrimTriangleList, &ir);
    ASSERT_EQ(Rec().hook_pairs.size(), 2u);
    // The plain draw passes on its notification, 0x55. The indexed one has prepared indices and no
    // notification and gives {1, 1}.
    EXPECT_EQ(Rec().hook_pairs[0], (std::pair<ULONG, ULONG>{0, 0x55}));
    EXPECT_EQ(Rec().hook_pairs[1], (std::pair<ULONG, ULONG>{1, 1}));
    EXPECT_EQ(Rec().engine_codes, (std::vector<ULONG>{7}));
}

TEST_F(DrawOpsTest, DeferredDeclarationAndTheCarriedTextureFlag) {
    Open();
    Opts().NivraDW_ForceSWTLPath = 0;
    SurfaceObject texture = {}, target = {};
    // Two bits are set, but only 0x100 may travel: the target ends as 0x1 | 0x100 = 0x101, without
    // the 0x40.
    texture.kind_flags2 = 0x100 | 0x40;
    target.kind_flags2 = 0x1;
    hw_->draw.legacy_texture = &texture;
    hw_->render_target[0] = &target;
    hw_->draw.deferred_decl = 1;
    DrawRequest r = {};
    r.primitive_count = 1;
    // The second form goes first, while the target is still untouched; after the first form it
    // could no longer be shown that this one leaves the target alone.
    DrawPrimitive2(ctx_, kPrimTriangleList, &r);
    EXPECT_EQ(target.kind_flags2, 0x1u);  // the second form never carries it
    // The deferred declaration is used up by the draw: its flag is cleared and id 139 is entered
    // once in the dirty list.
    EXPECT_EQ(hw_->draw.deferred_decl, 0u);
    EXPECT_EQ(hw_->dirty_list[0].count, 1u);
    EXPECT_EQ(hw_->dirty_list[0].ids[0], 139u);
    DrawPrimitive(ctx_, kPrimTriangleList, &r);
    EXPECT_EQ(target.kind_flags2, 0x101u);
}

// ---- generation 3 ----

class TwoPassTest : public DrawTest {
protected:
    // Sets up what a two-pass draw needs: the 0x80 bit in app_values, a stage-0 texture with the
    // alternate flag and a render target with a companion. Tests of this class must not call Open
    // again, since it has been done here.
    void SetUp() override {
        DrawTest::SetUp();
        Open(3, 3);
        ctx_->app_values[0] = 0x80;
        // Creation forces the software path on generation 3 whatever the options say, so it is
        // switched off here for the draws to start on the hardware path.
        Opts().NivraDW_ForceSWTLPath = 0;
        texture_.flags = kSurfFlagAlternate;
        target_.companion = &companion_;
        hw_->sampler_texture[0] = &texture_;
        hw_->render_target[0] = &target_;
        ULONG* st = hw_->stage_state[0];
        // The values from here on all differ from those the second pass sets, so each one that is
        // not put back is noticed.
        st[kTssAddressU] = 3;
        st[kTssAddressV] = 4;
        st[kTssBorderColor] = 0x123;
        st[kTssMagFilter] = 2;
        st[kTssMinFilter] = 2;
        st[kTssColorOp] = 4;
        hw_->draw.stage0_sampling = 9;
        // Keeps the whole block of stage 0, so that ExpectRestored also catches a change to a
        // state the passes have no business with. saved_ must be as long as one row of
        // stage_state.
        std::memcpy(saved_, st, sizeof saved_);
    }
    void ExpectRestored() {
        EXPECT_EQ(hw_->sampler_texture[0], &texture_);
        EXPECT_EQ(hw_->draw.stage0_companion, nullptr);
        EXPECT_EQ(std::memcmp(saved_, hw_->stage_state[0], sizeof saved_), 0);
        EXPECT_EQ(hw_->draw.stage0_sampling, 9u);
        EXPECT_EQ(Ops()->two_pass.state, 0u);
    }
    SurfaceObject texture_ = {}, target_ = {}, companion_ = {};
    ULONG saved_[kHw3DStageStates] = {};
};

// Records the stage-0 state of each pass.
std::vector<std::vector<ULONG>> g_passes;
// Adds one entry per call to g_passes, which outlives a test, so a test clears it before drawing.
// It writes nothing to the log, and the texture kept in Rec() is that of the last pass.
ULONG PassWriter(LayerContext* ctx, DrawRequest*) {
    Hw3DContext* hw = ctx->current_3d;
    const ULONG* st = hw->stage_state[0];
    g_passes.push_back({ctx->draw_ops->pass_flags, st[kTssAddressU], st[kTssAddressV], st[kTssBorderColor],
                        st[kTssMagFilter], st[kTssMinFilter], st[kTssColorOp], hw->draw.stage0_sampling});
    Rec().stage0 = hw->sampler_texture[0];
    return 0;
}

TEST_F(TwoPassTest, DrawsTwiceTheSecondTimeFromTheRenderTargetAndRestores) {
    g_passes.clear();
    row_.TriangleList = PassWriter;
    DrawRequest r = {};
    r.primitive_count = 1;
    EXPECT_EQ(DrawPrimitive(ctx_, kPrimTriangleList, &r), 0u);
    ASSERT_EQ(g_passes.size(), 2u);
    // The pass flags come first, 0x20 and then 0x40. The first pass sees the application's stage 0
    // as it was set; the second sees other addressing, filter, border and colour values and has
    // the render target bound as its texture.
    EXPECT_EQ(g_passes[0], (std::vector<ULONG>{0x20, 3, 4, 0x123, 2, 2, 4, 9}));
    EXPECT_EQ(g_passes[1], (std::vector<ULONG>{0x40, 1, 1, 0, 3, 3, 3, 1}));
    EXPECT_EQ(Rec().stage0, &target_);
    ExpectRestored();
}

TEST_F(TwoPassTest, OnceWithoutTheWorkaroundOrTheFlag) {
    for (int variant = 0; variant < 2; ++variant) {
        g_passes.clear();
        row_.TriangleList = PassWriter;
        if (variant == 0) ctx_->app_values[0] = 0;
        else texture_.flags = 0;
        DrawRequest r = {};
        r.primitive_count = 1;
        DrawPrimitive(ctx_, kPrimTriangleList, &r);
        EXPECT_EQ(g_passes.size(), 1u) << variant;
        ExpectRestored();
    }
}

TEST_F(TwoPassTest, LegacyTextureWithThePassWordDrawsOnceWithBothFlags) {
    g_passes.clear();
    row_.TriangleList = PassWriter;
    hw_->draw.legacy_texture = &texture_;
    hw_->draw.g3_pass_word = 1;
    DrawRequest r = {};
    r.primitive_count = 1;
    DrawPrimitive(ctx_, kPrimTriangleList, &r);
    ASSERT_EQ(g_passes.size(), 1u);
    // Both flags in one pass: 0x20 | 0x40 = 0x60, which otherwise are given to the two passes one
    // at a time.
    EXPECT_EQ(g_passes[0][0], 0x60u);
    ExpectRestored();
    // The flags belong to the running draw and must be off again afterwards, or the next draw
    // would start with them.
    EXPECT_EQ(Ops()->pass_flags & 0x60, 0u);
    // Companion mode 2, or the pass word alone, draw once without flags.
    g_passes.clear();
    hw_->draw.g3_companion_mode = 2;
    DrawPrimitive(ctx_, kPrimTriangleList, &r);
    ASSERT_EQ(g_passes.size(), 1u);
    EXPECT_EQ(g_passes[0][0], 0u);
}

TEST_F(TwoPassTest, AFailedFirstPassLeavesNothingChanged) {
    Rec().prim_result = kDrawFailed;
    DrawRequest r = {};
    r.primitive_count = 1;
    EXPECT_EQ(DrawPrimitive(ctx_, kPrimTriangleList, &r), kDrawFailed);
    // A single "slot 2" shows that the second pass is not attempted once the first has failed.
    EXPECT_EQ(Log(), "depth clears, slot 2");
    ExpectRestored();
    EXPECT_EQ(Ops()->pass_flags & 0x60, 0u);
}

ULONG FailingSecondPass(LayerContext* ctx, DrawRequest* r) {
    PassWriter(ctx, r);
    // PassWriter has already added this call, so a size of 2 means the second pass. It relies on
    // g_passes being empty when the draw starts.
    return g_passes.size() == 2 ? kDrawFailed : 0;
}

// The first pass succeeded, yet the draw reports the failure of the second, and by then stage 0
// has been changed, so the failing way out has to restore it as well.
TEST_F(TwoPassTest, AFailedSecondPassPutsTheStageBack) {
    g_passes.clear();
    row_.TriangleList = FailingSecondPass;
    DrawRequest r = {};
    r.primitive_count = 1;
    EXPECT_EQ(DrawPrimitive(ctx_, kPrimTriangleList, &r), kDrawFailed);
    EXPECT_EQ(g_passes.size(), 2u);
    ExpectRestored();
    EXPECT_EQ(Ops()->pass_flags & 0x60, 0u);
}

TEST_F(TwoPassTest, HardwareFailureFallsBackToSoftwareVertices) {
    // Switches the two passes off, so that the second writer call in the log can only come from
    // the fallback.
    ctx_->app_values[0] = 0;
    Rec().prim_result = kDrawFailed;
    hw_->draw.sw_fallback = 1;
    UseFormat(kFvfXyzDiffuse);
    const Snapshot before = Take();
    DrawRequest r = {};
    r.primitive_count = 1;
    EXPECT_EQ(DrawPrimitive(ctx_, kPrimTriangleList, &r), kDrawFailed);
    // After the failed hardware attempt the vertices go through the pipeline and the writer is
    // called again. Depth clears are not repeated here, unlike on the forced software path.
    // prim_result makes the second writer call fail as well, hence the failed draw.
    EXPECT_EQ(Log(), "depth clears, slot 2, pipeline, slot 2");
    EXPECT_EQ(hw_->draw.vertex_path, kHw3DVertexPathFixedFunction);
    // 24 is the stride of the stage's output, so the second writer call ran on the software
    // vertices. The snapshot then shows that the application's stream, input and layout came back
    // even though that call failed.
    EXPECT_EQ(Rec().stream0.stride, 24u);
    EXPECT_TRUE(Take() == before);
    Rec().log.clear();
    UseShader(5);
    DrawPrimitive(ctx_, kPrimTriangleList, &r);
    // The fallback uses the "ops" shader stage, where the forced path in PathChoice uses the plain
    // one.
    EXPECT_EQ(Log(), "depth clears, slot 2, vertex shader ops, slot 2");
    EXPECT_EQ(hw_->draw.vertex_path, kHw3DVertexPathCpuShader);
    // While the converted vertices are drawn the application's shader is not in force, as they
    // have been through it already.
    EXPECT_EQ(Rec().vertex_shader, 0u);
    Rec().log.clear();
    Rec().shader_result = 1;
    EXPECT_EQ(DrawPrimitive(ctx_, kPrimTriangleList, &r), kDrawFailed);
    // When the shader stage itself fails there is nothing to draw, so the writer is not called a
    // second time.
    EXPECT_EQ(Log(), "depth clears, slot 2, vertex shader ops");
}

}  // namespace
}  // namespace drawtest
