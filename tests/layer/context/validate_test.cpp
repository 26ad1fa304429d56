// Binding and the pre-draw validation entry (the order in which it calls the
// 3D context's row), the dirty-state numbering and flush, the
// flush-if-submitted entry, the row wrappers and the multi-processor
// placement of surfaces.
#include <string>
#include <vector>

#include "layer/context/context_create.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/core/options.h"
#include "tests/layer/context/context_fixture.h"

namespace {

using ctxtest::ContextTest;

// Each test starts with a context that has never been validated, its 3D context in hw_ and empty
// logs. The first CtxValidateState therefore still has the engine state to emit and ends with slot
// 3; tests that want the plain sequence call Settle first. Stub slots log their numbers, and most
// checks compare that log with an expected Seq.
class ValidateTest : public ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        // These tests watch what the core asks of the surface manager.
        layer_stubs::Cfg().recording_surface_manager = true;
        // kind_ is read here, so a derived fixture must set it before it calls this SetUp.
        ctx_ = Create(kind_);
        ASSERT_NE(ctx_, nullptr);
        hw_ = ctx_->current_3d;
        layer_stubs::ClearLogs();
    }
    void TearDown() override {
        if (ctx_) CtxDestroy(&ctx_);
        EXPECT_EQ(Live(), 0u);
        ContextTest::TearDown();
    }
    // Puts the context in its steady state: validated once, the stream
    // carrying it, nothing pending.
    void Settle() {
        // This run uses up the re-emit that a new context carries. Afterwards a validation logs 2,
        // 4, 55, 34, 46 without the closing 3. Options and slot results that a test changes should
        // be set after this call, or they affect the settling run too.
        CtxValidateState(ctx_);
        layer_stubs::ClearLogs();
    }
    ULONG kind_ = kClientKindDirect3D;
    LayerContext* ctx_ = nullptr;
    Hw3DContext* hw_ = nullptr;
};

using Seq = std::vector<ULONG>;

// The fixed part of the order is 2, 4, 55, 34, then the stages, then 46, and 3 if a re-emit is
// still due. Pipeline bit 1 adds 36 and 8, bit 2 adds 9, and 35 comes in front when a
// fixed-function shader is wanted.
TEST_F(ValidateTest, SlotOrder) {
    struct Case {
        const char* name;
        bool settled;        // validated once before
        ULONG pipeline_bits;
        ULONG ff_stages;     // a fixed-function stage is active
        ULONG_PTR emit;      // slot 34 result: nonzero keeps the re-emit mark
        ULONG_PTR repeat;    // slot 46 result
        ULONG_PTR stage;     // slot 8 result
        bool no_slot55;
        ULONG forced;        // the adapter's forced re-emit word
        Seq want;
    };
    // With a forced re-emit, slot 34 returning 0 clears the mark and slot 3 is not needed, while a
    // nonzero result keeps it and slot 3 runs. On a first validation slot 3 runs either way, since
    // the engine state grew. A nonzero result from slot 46 runs the stages 36, 8, 9 once more but
    // does not ask 46 again.
    const Case cases[] = {
        {"first validation: the engine state grew", false, 0, 0, 0, 0, 1, false, 0, {2, 4, 55, 34, 46, 3}},
        {"first validation, re-emit kept", false, 0, 0, 1, 0, 1, false, 0, {2, 4, 55, 34, 46, 3}},
        {"steady state", true, 0, 0, 0, 0, 1, false, 0, {2, 4, 55, 34, 46}},
        {"steady state, slot 34 nonzero", true, 0, 0, 1, 0, 1, false, 0, {2, 4, 55, 34, 46}},
        {"forced re-emit kept", true, 0, 0, 1, 0, 1, false, 1, {2, 4, 55, 34, 46, 3}},
        {"forced re-emit done by slot 34", true, 0, 0, 0, 0, 1, false, 1, {2, 4, 55, 34, 46}},
        {"shader and upload stages", true, 3, 0, 0, 0, 1, false, 0, {2, 4, 55, 34, 36, 8, 9, 46}},
        {"fixed-function shader wanted", true, 1, 1, 0, 0, 1, false, 0, {2, 4, 55, 34, 35, 36, 8, 46}},
        {"second pass", true, 3, 0, 0, 1, 1, false, 0, {2, 4, 55, 34, 36, 8, 9, 46, 36, 8, 9}},
        {"shader stage ends it", false, 3, 0, 0, 1, 0, false, 0, {2, 4, 55, 34, 36, 8}},
        {"upload stage only", true, 2, 0, 0, 0, 1, false, 0, {2, 4, 55, 34, 9, 46}},
        {"no slot 55", true, 0, 0, 0, 0, 1, true, 0, {2, 4, 34, 46}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called by hand so that each case gets a context that has never been validated. The
        // framework's own SetUp and TearDown still frame the loop, so every SetUp has its matching
        // TearDown.
        TearDown();
        SetUp();
        if (c.settled) Settle();
        hw_->pipeline_bits = c.pipeline_bits;
        hw_->ff_stages = c.ff_stages;
        layer_stubs::Cfg().slot_result[kHw3DEmitState] = c.emit;
        layer_stubs::Cfg().slot_result[kHw3DRepeat] = c.repeat;
        layer_stubs::Cfg().slot_result[kHw3DShaderStage] = c.stage;
        // A null entry is skipped without a call; the remaining order does not change.
        if (c.no_slot55) layer_stubs::Row().slot[kHw3DPostValidate] = nullptr;
        ctx_->adapter_record->forced_reemit = c.forced;
        EXPECT_EQ(CtxValidateState(ctx_), kLayerOk);
        EXPECT_EQ(layer_stubs::Slots(), c.want);
        EXPECT_EQ(ctx_->validated, 1u);
        // A zero from the shader stage ends the validation before 9, 46 and 3. That counts as
        // success and sets validated, but the marks below are not promised to be cleared, so they
        // are checked for completed runs only.
        if (c.stage != 0) {
            EXPECT_EQ(hw_->reemit, 0u);
            EXPECT_EQ(hw_->engine_grew, 0u);
            EXPECT_EQ(ctx_->stream_3d, hw_);
            EXPECT_EQ(ctx_->adapter_record->forced_reemit, 0u);
        }
        if (c.want.back() == kHw3DEmitAndFinish) {
            EXPECT_EQ(layer_stubs::LastCall(kHw3DEmitAndFinish).a, 1u);
        }
    }
}

// The zero from the shader stage alone would give kLayerOk. It is the error word, set by the
// kHw3DShaders slot before that stage, which turns the early end into kLayerFailed.
TEST_F(ValidateTest, AnErrorLeftByTheStagesFailsTheValidation) {
    hw_->pipeline_bits = kHw3DPipeShader;
    layer_stubs::Cfg().slot_result[kHw3DShaderStage] = 0;
    layer_stubs::Row().slot[kHw3DShaders] = [](LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR) -> ULONG_PTR {
        ctx->current_3d->error_word = 1;
        return 0;
    };
    EXPECT_EQ(CtxValidateState(ctx_), kLayerFailed);
}

TEST_F(ValidateTest, BindingPassesTheAdapterParameter) {
    int parameter = 0;
    ctx_->adapter_record->binding_parameter = &parameter;
    EXPECT_EQ(CtxBindCurrentHw3DContext(ctx_), kLayerOk);
    // The explicit bind stores the adapter's parameter in the context and also hands it to the
    // slot. The bind inside a validation passes null to the slot, but must leave the stored
    // parameter as it was.
    EXPECT_EQ(ctx_->binding_parameter, &parameter);
    EXPECT_EQ(layer_stubs::LastCall(kHw3DBind).a, reinterpret_cast<ULONG_PTR>(&parameter));
    // Validation binds with a null parameter.
    CtxValidateState(ctx_);
    EXPECT_EQ(layer_stubs::LastCall(kHw3DBind).a, 0u);
    EXPECT_EQ(ctx_->binding_parameter, &parameter);
}

TEST_F(ValidateTest, FixedFunctionWantedRule) {
    struct Case {
        ULONG mode;
        void* shader;
        ULONG stages;
        ULONG wanted;
    };
    int shader = 0;
    // A fixed-function shader is wanted when the mode is not 4, no pixel shader is set and a stage
    // is active. The first row meets all three conditions, and each later row breaks exactly one.
    const Case cases[] = {{0, nullptr, 1, 1}, {4, nullptr, 1, 0}, {0, &shader, 1, 0}, {0, nullptr, 0, 0}};
    for (const Case& c : cases) {
        hw_->mode = c.mode;
        hw_->pixel_shader = c.shader;
        hw_->ff_stages = c.stages;
        // Binding works out ff_wanted and ps_bound anew from the fields set above, so no value is
        // carried from one row to the next.
        CtxBindCurrentHw3DContext(ctx_);
        EXPECT_EQ(hw_->ff_wanted, c.wanted);
        EXPECT_EQ(hw_->ps_bound, c.shader ? 1u : 0u);
    }
}

TEST_F(ValidateTest, ShaderStageEndingRestoresTheStream) {
    Settle();
    // This made-up address is there to be compared, not dereferenced. It is taken out again at the
    // end of the test so that destruction does not meet it.
    Hw3DContext* other = reinterpret_cast<Hw3DContext*>(0x1000);
    ctx_->stream_3d = other;  // another context's state is on the stream
    hw_->pipeline_bits = kHw3DPipeShader;
    layer_stubs::Cfg().slot_result[kHw3DShaderStage] = 0;
    hw_->error_word = 0;
    EXPECT_EQ(CtxValidateState(ctx_), kLayerOk);
    // Because the stages did not complete, hw_ may not be recorded as the stream's context.
    // Keeping it there would make a later validation believe that its state had been emitted.
    EXPECT_EQ(ctx_->stream_3d, other);
    ctx_->stream_3d = nullptr;
}

TEST_F(ValidateTest, WithoutA3DContextOnlyTheFlagAndTheForcedWord) {
    // Unlinking leaves the layer context without a current 3D context. The validation then logs no
    // slot but still sets validated and clears the forced word. The context is linked again at the
    // end so that CtxDestroy frees it.
    Hw3DContext* hw = hw_;
    CtxUnlinkHw3DContext(ctx_, hw);
    ctx_->adapter_record->forced_reemit = 1;
    EXPECT_EQ(CtxValidateState(ctx_), kLayerOk);
    EXPECT_EQ(ctx_->validated, 1u);
    EXPECT_EQ(ctx_->adapter_record->forced_reemit, 0u);
    EXPECT_TRUE(layer_stubs::Slots().empty());
    CtxLinkHw3DContext(ctx_, hw);
}

TEST_F(ValidateTest, GrowingEngineStateReleasesTheBoundSurfaceAndReemits) {
    Settle();
    SurfaceObject surface{};
    hw_->bound_surface = &surface;
    // Needed before the next call: with one processor CtxSetEngineState changes nothing.
    ctx_->adapter_record->processor_count = 2;
    CtxSetEngineState(ctx_, kHw3DEngineBoth);  // gains bit 1
    CtxValidateState(ctx_);
    // Slot 34 returns 0 here, so the closing 3 comes from the engine state having grown and not
    // from a kept re-emit mark. The surface bound for the old state is released once and its
    // pointer cleared.
    EXPECT_EQ(layer_stubs::Slots(), (Seq{2, 4, 55, 34, 46, 3}));
    EXPECT_EQ(layer_stubs::Count("ReleaseBound"), 1);
    EXPECT_EQ(hw_->bound_surface, nullptr);
    EXPECT_EQ(hw_->engine_grew, 0u);
    layer_stubs::ClearLogs();
    CtxSetEngineState(ctx_, kHw3DEngineFirst);  // loses bits: no re-emit
    CtxValidateState(ctx_);
    EXPECT_EQ(layer_stubs::Slots(), (Seq{2, 4, 55, 34, 46}));
    ctx_->adapter_record->processor_count = 1;
}

// ---- dirty state ----

std::vector<std::string> g_calls;
// The handlers write a letter for the routine, then the id and the value they were called with.
// g_calls is shared by the tests, so each one clears it before the flush it wants to look at.
void HandlerA(ULONG id, ULONG value, Hw3DContext* hw, const DirtyStateTable*) {
    g_calls.push_back("A " + std::to_string(id) + " " + std::to_string(value));
}
void HandlerB(ULONG id, ULONG value, Hw3DContext* hw, const DirtyStateTable*) {
    g_calls.push_back("B " + std::to_string(id) + " " + std::to_string(value));
}
// Logs nothing and leaves a nonzero error word, which makes the running validation fail.
void HandlerError(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) { hw->error_word = 7; }
// Marks id 12 the first time it runs.
void HandlerMarks(ULONG id, ULONG value, Hw3DContext* hw, const DirtyStateTable*) {
    g_calls.push_back("M " + std::to_string(id) + " " + std::to_string(value));
    // The condition on the id ends the chain: the mark for 12 does not lead to another mark from
    // here.
    if (id == 11) Hw3DMarkStateDirty(hw, 12, 5);
}

TEST_F(ValidateTest, NumberingWithinGroups) {
    // An entry holds the handler, its group and a number. Ids of one group share a bit word when
    // handler and number both agree. The entries must be filled in before CtxNumberDirtyGroups,
    // which derives the word indexes from them.
    DirtyStateTable& t = layer_stubs::Dirty();
    t.entry[10] = {HandlerA, 3, 1};
    t.entry[11] = {HandlerA, 3, 1};
    t.entry[12] = {HandlerB, 3, 2};
    t.entry[13] = {StateEmitNoOp, 3, 0};
    t.entry[14] = {HandlerA, 3, 5};  // the same routine under another number: a word of its own
    t.entry[20] = {HandlerA, 5, 1};  // same handler, another group: numbered in its own group
    CtxNumberDirtyGroups(hw_);
    // One more than the highest group in use, which is 5, and not the number of groups that have
    // entries here.
    EXPECT_EQ(ctx_->dirty_group_count, 6u);
    const Hw3DDirtyList& g3 = hw_->dirty_list[3];
    // Words count from 1 within a group. Ids 10 and 11 share word 1, 12 gets word 2, and 14 gets
    // word 3 because its number differs from that of 10. Index 0 is kept for ids without a
    // handler, such as 13.
    EXPECT_EQ(g3.word_index[10], 1u);
    EXPECT_EQ(g3.word_index[11], 1u);
    EXPECT_EQ(g3.word_index[12], 2u);
    EXPECT_EQ(g3.word_index[13], 0u);
    EXPECT_EQ(g3.word_index[14], 3u);
    EXPECT_EQ(hw_->dirty_list[5].word_index[20], 1u);
    EXPECT_EQ(hw_->state_group[20], 5u);
    // An id without a handler is listed and dirties the context, but calls nothing.
    EXPECT_EQ(Hw3DMarkStateDirty(hw_, 13, 0), 1u);
    EXPECT_EQ(g3.count, 1u);
    EXPECT_EQ(hw_->dirty, 1u);
    g_calls.clear();
    CtxFlushPendingState(hw_);
    EXPECT_TRUE(g_calls.empty());
    // Ids of 240 and more are refused.
    hw_->dirty = 0;
    EXPECT_EQ(Hw3DMarkStateDirty(hw_, 240, 0), 0u);
    EXPECT_EQ(Hw3DMarkStateDirty(hw_, 0xFFFF, 3), 0u);
    EXPECT_EQ(hw_->dirty, 0u);
}

TEST_F(ValidateTest, FlushCallsHandlersPerBitOrPerWord) {
    DirtyStateTable& t = layer_stubs::Dirty();
    t.entry[10] = {HandlerA, 1, 1};
    t.entry[11] = {HandlerA, 1, 1};  // shares id 10's bit word
    t.entry[12] = {HandlerB, 2, 2};
    struct Case {
        ULONG generation;
        std::vector<std::string> want;
    };
    // Ids 10 and 11 set bits 0 and 3 of one word, which makes 1 + 8 = 9. Generation 4 calls the
    // handler once per bit, with the bit's number; generation 2 calls it once per word, with the
    // value 9. In both the handler is given id 10, the one that was listed, even for the bit
    // marked through 11.
    const Case cases[] = {
        {4, {"A 10 0", "A 10 3", "B 12 1"}},
        {2, {"A 10 9", "B 12 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.generation);
        CtxNumberDirtyGroups(hw_);
        hw_->generation = c.generation;
        g_calls.clear();
        // The return value is the bit that was marked: value 0 gives 1, value 3 gives 8, value 1
        // gives 2. A refused id gives 0 instead.
        EXPECT_EQ(Hw3DMarkStateDirty(hw_, 10, 0), 1u);
        EXPECT_EQ(Hw3DMarkStateDirty(hw_, 11, 3), 8u);  // same word, not queued twice
        EXPECT_EQ(Hw3DMarkStateDirty(hw_, 12, 1), 2u);
        EXPECT_EQ(hw_->dirty_list[1].count, 1u);
        EXPECT_EQ(hw_->state_changed, 1u);
        EXPECT_EQ(hw_->dirty, 1u);
        CtxFlushPendingState(hw_);
        EXPECT_EQ(g_calls, c.want);
        EXPECT_EQ(hw_->dirty_list[1].count, 0u);
        // The flush must empty the word as well as the list. Bits left behind would be reported
        // again with the next mark of id 10 or 11.
        EXPECT_EQ(hw_->dirty_list[1].bit_words[hw_->dirty_list[1].word_index[10]], 0u);
        g_calls.clear();
        CtxFlushPendingState(hw_);
        EXPECT_TRUE(g_calls.empty());
    }
}

// Id 5 has the same handler and number as entry 0, so generation 2 passes it over although id 0
// itself was never marked. Id 6 is still called, with its whole word: bit 0, so the value 1.
TEST_F(ValidateTest, GenerationTwoSkipsTheTablesFirstHandler) {
    DirtyStateTable& t = layer_stubs::Dirty();
    t.entry[0] = {HandlerA, 0, 1};
    t.entry[5] = {HandlerA, 0, 1};
    t.entry[6] = {HandlerB, 0, 2};
    CtxNumberDirtyGroups(hw_);
    hw_->generation = 2;
    Hw3DMarkStateDirty(hw_, 5, 0);
    Hw3DMarkStateDirty(hw_, 6, 0);
    g_calls.clear();
    CtxFlushPendingState(hw_);
    EXPECT_EQ(g_calls, std::vector<std::string>{"B 6 1"});
}

// Marks id 12 (group 1) the first time it runs as id 11, itself once as
// id 12, and id 5 of the earlier group 0.
void HandlerMarksOn(ULONG id, ULONG value, Hw3DContext* hw, const DirtyStateTable*) {
    g_calls.push_back("N " + std::to_string(id) + " " + std::to_string(value));
    if (id == 11) Hw3DMarkStateDirty(hw, 12, 5);
    // The test on the value keeps the marks finite. Run with 5, the handler marks three ids; run
    // again with 6, as a result of the first of them, it marks nothing.
    if (id == 12 && value == 5) {
        Hw3DMarkStateDirty(hw, 12, 6);  // its own word, being processed
        Hw3DMarkStateDirty(hw, 5, 0);   // a group already processed
        Hw3DMarkStateDirty(hw, 30, 2);  // a later group
    }
}

TEST_F(ValidateTest, MarksDuringTheFlush) {
    DirtyStateTable& t = layer_stubs::Dirty();
    t.entry[5] = {HandlerA, 0, 1};
    t.entry[11] = {HandlerMarks, 1, 3};
    t.entry[12] = {HandlerMarksOn, 1, 6};
    t.entry[30] = {HandlerB, 2, 2};
    CtxNumberDirtyGroups(hw_);
    // This one mark starts the whole chain. Id 11 marks 12 with 5, that run marks 12 with 6, id 5
    // and id 30, and the flush reaches all of them except id 5, whose group 0 it has already
    // passed.
    Hw3DMarkStateDirty(hw_, 11, 0);
    g_calls.clear();
    CtxFlushPendingState(hw_);
    // Same group and own word: processed in the same pass; later group too.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"M 11 0", "N 12 5", "N 12 6", "B 30 2"}));
    // The earlier group's id stays listed and keeps the context dirty.
    EXPECT_EQ(hw_->dirty_list[0].count, 1u);
    EXPECT_TRUE(Hw3DDirtyPending(hw_));
    g_calls.clear();
    CtxFlushPendingState(hw_);
    // The second flush starts from group 0 again and finds the id that was left over. After that
    // nothing is pending.
    EXPECT_EQ(g_calls, std::vector<std::string>{"A 5 0"});
    EXPECT_FALSE(Hw3DDirtyPending(hw_));
}

// A handler that marks its own id every time it runs: the list fills and
// the flush ends instead of running for ever.
void HandlerSelf(ULONG id, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    // One entry per run, so the size of g_calls is the number of times the handler was called.
    g_calls.push_back("S");
    Hw3DMarkStateDirty(hw, id, 0);
}

TEST_F(ValidateTest, AHandlerThatMarksItselfForEverIsBounded) {
    layer_stubs::Dirty().entry[40] = {HandlerSelf, 1, 7};
    CtxNumberDirtyGroups(hw_);
    Hw3DMarkStateDirty(hw_, 40, 0);
    g_calls.clear();
    CtxFlushPendingState(hw_);
    // Each run lists the id again, and the list holds kHw3DDirtyListIds entries. When it is full
    // the last mark is not listed, so the number of calls equals the capacity.
    EXPECT_EQ(g_calls.size(), kHw3DDirtyListIds);
    EXPECT_FALSE(Hw3DDirtyPending(hw_));
    // The word is emptied too. A bit left without a list entry could make a later mark of id 40
    // look as if it were already queued.
    EXPECT_EQ(hw_->dirty_list[1].bit_words[hw_->dirty_list[1].word_index[40]], 0u);
}

TEST_F(ValidateTest, AnIdLeftInAnEarlierGroupIsProcessedByTheNextValidation) {
    DirtyStateTable& t = layer_stubs::Dirty();
    t.entry[5] = {HandlerA, 0, 1};
    t.entry[12] = {HandlerMarksOn, 1, 6};
    t.entry[30] = {HandlerB, 2, 2};
    CtxNumberDirtyGroups(hw_);
    // The numbering comes first, so that the settling validation already works with the new word
    // indexes, and the mark comes after it, so that it is still there for the validation under
    // test.
    Settle();
    Hw3DMarkStateDirty(hw_, 12, 5);
    g_calls.clear();
    // The validation finishes (slot 3) and clears only what is clean.
    hw_->reemit = 1;
    // A nonzero result from slot 34 keeps the mark set above, which is what brings the validation
    // to slot 3.
    layer_stubs::Cfg().slot_result[kHw3DEmitState] = 1;
    CtxValidateState(ctx_);
    EXPECT_EQ(layer_stubs::Slots().back(), static_cast<ULONG>(kHw3DEmitAndFinish));
    // During the flush id 12 marked id 5 in group 0, which had already been processed. Finishing
    // with slot 3 must not clear this flag, or id 5 would stay listed without a validation that
    // looks for it.
    EXPECT_EQ(hw_->dirty, 1u);
    g_calls.clear();
    CtxValidateState(ctx_);
    EXPECT_EQ(g_calls, std::vector<std::string>{"A 5 0"});
}

TEST_F(ValidateTest, AnEmitErrorFailsTheValidation) {
    DirtyStateTable& t = layer_stubs::Dirty();
    t.entry[30] = {HandlerError, 0, 4};
    CtxNumberDirtyGroups(hw_);
    Hw3DMarkStateDirty(hw_, 30, 0);
    EXPECT_EQ(CtxValidateState(ctx_), kLayerFailed);
    EXPECT_EQ(layer_stubs::Slots(), Seq{2});  // stops after the flush
    // The next validation starts with a clear error word.
    EXPECT_EQ(CtxValidateState(ctx_), kLayerOk);
}

TEST_F(ValidateTest, BoundRenderTargetMarksItsState) {
    DirtyStateTable& t = layer_stubs::Dirty();
    t.entry[kHw3DStateRenderTarget] = {HandlerA, 2, 1};
    CtxNumberDirtyGroups(hw_);
    SurfaceObject target{}, level{}, other{};
    // The last argument chooses the kind of target: 1 writes the colour slot given by the index, 0
    // writes the depth surface, as the calls at the end show.
    CtxBindRenderTarget(ctx_, 0, &target, 1);
    EXPECT_EQ(hw_->render_target[0], &target);
    // Despite its name this call also marks: if the surface is bound it lists
    // kHw3DStateRenderTarget as dirty, and an unbound surface leaves the list empty.
    CtxIsBoundRenderTarget(ctx_, &other);
    EXPECT_EQ(hw_->dirty_list[2].count, 0u);
    CtxIsBoundRenderTarget(ctx_, &target);
    EXPECT_EQ(hw_->dirty_list[2].count, 1u);
    EXPECT_EQ(hw_->dirty, 1u);
    // Empties the list, so that the counts below start from 0 again.
    CtxFlushPendingState(hw_);
    // With a level bound, the bound sub-resource counts, not slot 0.
    hw_->rt_level = 1;
    hw_->rt_subresource = &level;
    CtxIsBoundRenderTarget(ctx_, &target);
    EXPECT_EQ(hw_->dirty_list[2].count, 0u);
    CtxIsBoundRenderTarget(ctx_, &level);
    EXPECT_EQ(hw_->dirty_list[2].count, 1u);
    CtxBindRenderTarget(ctx_, 0, &other, 0);
    EXPECT_EQ(hw_->depth, &other);
    CtxBindRenderTarget(ctx_, 9, &other, 1);  // no such slot: ignored
}

// ---- flush if submitted ----

int g_flush_resets = 0;
// Stands in for the command buffer's FlushAndReset and leaves the context's flags alone. A cleared
// submission bit after the call is therefore the work of CtxFlushIfSubmitted itself.
LayerStatus RecordFlushAndReset(LayerContext*) {
    ++g_flush_resets;
    return kLayerOk;
}
// Slot 4 submits once, as a draw that runs out of space would, and logs
// whether the stream context was empty when the validation began.
int g_submits = 0;
std::vector<int> g_stream_empty;
ULONG_PTR SubmittingSlot4(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    // This slot replaces the logging stub, so it has to log its own number, or 4 would be missing
    // from the sequences.
    layer_stubs::Slots().push_back(4);
    g_stream_empty.push_back(ctx->stream_3d == nullptr);
    // The counter goes down on each call. With g_submits at 1 the first validation sets bit 0 of
    // the flags and the second does not; with 0 none does.
    if (g_submits-- > 0) ctx->flags |= 1;
    return 0;
}

TEST_F(ValidateTest, ASubmissionDuringValidationValidatesTwice) {
    Settle();
    ctx_->cmd_buf->own_row.FlushAndReset = RecordFlushAndReset;
    layer_stubs::Row().slot[kHw3DValidate] = SubmittingSlot4;
    g_flush_resets = 0;
    g_submits = 1;
    g_stream_empty.clear();
    // The first validation ends with the submission bit set. The command buffer is then flushed
    // once, the bit cleared and the state validated again from the start, which gives the sequence
    // twice.
    EXPECT_EQ(CtxFlushIfSubmitted(ctx_), kLayerOk);
    EXPECT_EQ(g_flush_resets, 1);
    EXPECT_EQ(ctx_->flags & 1, 0u);
    EXPECT_EQ(layer_stubs::Slots(), (Seq{2, 4, 55, 34, 46, 2, 4, 55, 34, 46}));
    // The second validation starts from an empty stream context.
    EXPECT_EQ(g_stream_empty, (std::vector<int>{0, 1}));

    // A submission before: the stream context is cleared first, one validation.
    layer_stubs::ClearLogs();
    g_stream_empty.clear();
    ctx_->flags |= 1;
    g_submits = 0;
    EXPECT_EQ(CtxFlushIfSubmitted(ctx_), kLayerOk);
    // Still 1 from the first half: a submission that happened before the call needs no flush, just
    // the cleared stream context and a single validation.
    EXPECT_EQ(g_flush_resets, 1);
    EXPECT_EQ(layer_stubs::Slots(), (Seq{2, 4, 55, 34, 46}));
    EXPECT_EQ(g_stream_empty, std::vector<int>{1});
}

// ---- wrappers ----

TEST_F(ValidateTest, WrappersCallTheirSlots) {
    ULONG_PTR p = 0;
    // The lambdas capture nothing and so convert to a plain function pointer, which lets wrappers
    // with different parameters share one table. Columns a and b are the arguments the slot should
    // receive.
    struct Case {
        const char* name;
        ULONG slot;
        ULONG_PTR (*call)(LayerContext*, void*);
        ULONG_PTR a, b;
    };
    const Case cases[] = {
        {"emit and finish", kHw3DEmitAndFinish, [](LayerContext* c, void*) { return CtxEmitAndFinish(c, 5, 6); }, 5, 6},
        {"slot 34", kHw3DEmitState, [](LayerContext* c, void*) { return CtxCallSlot34(c, 7, 8); }, 7, 8},
        {"device state", kHw3DValidateDevice,
         [](LayerContext* c, void* q) { return CtxValidateDeviceState(c, q, 9); }, 0, 9},
        {"render state", kHw3DSceneNotify, [](LayerContext* c, void*) { return CtxNotifyRenderState(c, 27, 0); }, 27, 0},
        {"prepare engine", kHw3DPrepareEngine, [](LayerContext* c, void*) { return CtxPrepareEngine(c, 8); }, 8, 0},
        {"draw path", kHw3DDrawPath, [](LayerContext* c, void* q) { return CtxQueryDrawPath(c, q); }, 0, 0},
        {"optional", kHw3DOptional, [](LayerContext* c, void*) { return CtxCallHw3DOptional(c, 1, 2); }, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layer_stubs::ClearLogs();
        // An arbitrary result that must come back unchanged, so a wrapper may not turn the slot's
        // value into a status.
        layer_stubs::Cfg().slot_result[c.slot] = 0x99;
        EXPECT_EQ(c.call(ctx_, &p), 0x99u);
        EXPECT_EQ(layer_stubs::Slots(), Seq{c.slot});
        const layer_stubs::SlotCall call = layer_stubs::LastCall(c.slot);
        EXPECT_EQ(call.ctx, ctx_);
        // These two wrappers pass on the pointer q, whose value is the address of the local p. It
        // is compared directly, and the 0 in column a is not used for them.
        if (c.slot == kHw3DValidateDevice || c.slot == kHw3DDrawPath)
            EXPECT_EQ(call.a, reinterpret_cast<ULONG_PTR>(&p));
        else
            EXPECT_EQ(call.a, c.a);
        if (c.slot != kHw3DDrawPath) { EXPECT_EQ(call.b, c.b); }
    }
    EXPECT_EQ(ctx_->stream_3d, hw_);  // emit-and-finish made it the stream context
}

TEST_F(ValidateTest, OptionalSlotsFallBack) {
    for (ULONG s : {kHw3DGetWords, kHw3DGetPointers, kHw3DOptional, kHw3DSurfaceIdle}) layer_stubs::Row().slot[s] = nullptr;
    ULONG a = 1, b = 2, c = 3;
    // The outputs are preset to nonzero values here and for the pointers below. Without the slot
    // the wrapper must still write them, so a caller never reads what was there before.
    CtxGetHw3DWords(ctx_, &a, &b, &c);
    EXPECT_EQ(a + b + c, 0u);
    void* pa = &a;
    void* pb = &a;
    void* pc = &a;
    CtxGetHw3DPointers(ctx_, &pa, &pb, &pc);
    EXPECT_EQ(pa, nullptr);
    EXPECT_EQ(pb, nullptr);
    EXPECT_EQ(pc, nullptr);
    EXPECT_EQ(CtxCallHw3DOptional(ctx_, 1, 2), 0u);
    SurfaceObject s{};
    CtxWaitSurfaceIdle(ctx_, &s);
    // Without slot 61 the wait returns at once, yet the query answers "not idle", since nothing is
    // known about the surface.
    EXPECT_EQ(CtxIsSurfaceIdle(ctx_, &s), 0u);
    EXPECT_TRUE(layer_stubs::Slots().empty());
}

TEST_F(ValidateTest, SurfaceIdleThroughSlot61) {
    SurfaceObject s{};
    layer_stubs::Cfg().slot_result[kHw3DSurfaceIdle] = 0;
    // The slot's result is inverted: 0 means that the surface is idle, 1 that it is busy. The
    // second argument tells the two callers apart: 0 asks, 1 waits.
    EXPECT_EQ(CtxIsSurfaceIdle(ctx_, &s), 1u);
    EXPECT_EQ(layer_stubs::LastCall(kHw3DSurfaceIdle).b, 0u);
    layer_stubs::Cfg().slot_result[kHw3DSurfaceIdle] = 1;
    EXPECT_EQ(CtxIsSurfaceIdle(ctx_, &s), 0u);
    CtxWaitSurfaceIdle(ctx_, &s);
    EXPECT_EQ(layer_stubs::LastCall(kHw3DSurfaceIdle).a, reinterpret_cast<ULONG_PTR>(&s));
    EXPECT_EQ(layer_stubs::LastCall(kHw3DSurfaceIdle).b, 1u);
}

TEST_F(ValidateTest, StreamContextAccessors) {
    CtxSetStreamContext(ctx_, hw_);
    EXPECT_EQ(CtxGetStreamContext(ctx_), hw_);
    CtxClearStreamContext(ctx_);
    EXPECT_EQ(CtxGetStreamContext(ctx_), nullptr);
    EXPECT_EQ(CtxGetStreamContext(nullptr), nullptr);
}

TEST_F(ValidateTest, EngineStateOnlyWithTwoProcessors) {
    // With one processor there is no second engine to address, so the request is ignored and the
    // state stays at kHw3DEngineFirst.
    CtxSetEngineState(ctx_, kHw3DEngineBoth);
    EXPECT_EQ(hw_->engine_state, kHw3DEngineFirst);
    ctx_->adapter_record->processor_count = 2;
    CtxSetEngineState(ctx_, kHw3DEngineBoth);
    EXPECT_EQ(hw_->engine_state, kHw3DEngineBoth);
    ctx_->adapter_record->processor_count = 1;
}

// ---- linked validation (kind 8) ----

class LinkedValidateTest : public ValidateTest {
protected:
    void SetUp() override {
        // Set before the base SetUp, which passes kind_ to Create.
        kind_ = kClientKindOpenGL;
        ValidateTest::SetUp();
    }
};

// In linked validation slot 34 comes after the stages instead of before them, and 46 is not asked.
// Slots 36 and 8 run for a re-emit, while a steady context goes straight to 43 and 9.
TEST_F(LinkedValidateTest, SlotOrder) {
    struct Case {
        const char* name;
        bool settled;
        ULONG_PTR slot43;
        ULONG msffps;
        ULONG generate_result;
        Seq want;
        int generated;
    };
    // Slot 9 is left out when three things agree: slot 43 returns nonzero, the option is on and
    // the generator returns 0. If the generator fails, it has been called once but the upload
    // stage runs after all.
    const Case cases[] = {
        {"re-emit runs the shader stages", false, 0, 0, 0, {2, 4, 55, 36, 8, 43, 9, 34, 3}, 0},
        {"steady: upload stage only", true, 0, 0, 0, {2, 4, 55, 43, 9, 34}, 0},
        {"fixed-function, option off", true, 1, 0, 0, {2, 4, 55, 43, 9, 34}, 0},
        {"fixed-function generated", true, 1, 1, 0, {2, 4, 55, 43, 34}, 1},
        {"fixed-function generation fails", true, 1, 1, 1, {2, 4, 55, 43, 9, 34}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.settled) Settle();
        // Set after Settle, so the settling run still takes the ordinary order.
        hw_->linked_validation = 1;
        layer_stubs::Cfg().slot_result[kHw3DLinkedFixed] = c.slot43;
        layer_stubs::Cfg().generate_result = c.generate_result;
        ctx_->options->NivraDW_MSFFPS = c.msffps;
        EXPECT_EQ(CtxValidateState(ctx_), kLayerOk);
        EXPECT_EQ(layer_stubs::Slots(), c.want);
        EXPECT_EQ(layer_stubs::Count("GenerateFixedFunctionPixelShader"), c.generated);
    }
}

TEST_F(LinkedValidateTest, WithoutTheLinkedFlagTheOrdinaryOrder) {
    // The client kind alone does not change the order; linked_validation has to be set as well.
    EXPECT_EQ(CtxValidateState(ctx_), kLayerOk);
    EXPECT_EQ(layer_stubs::Slots(), (Seq{2, 4, 55, 34, 46, 3}));
}

// ---- multi-processor placement ----

class ResolveTest : public ValidateTest {
protected:
    void SetUp() override {
        ValidateTest::SetUp();
        // Placement deals with two processors, so the count is raised once the context exists and
        // lowered again before the base TearDown destroys it.
        ctx_->adapter_record->processor_count = 2;
        surface_.height = 100;
        surface_.format = 0x2030;
    }
    void TearDown() override {
        ctx_->adapter_record->processor_count = 1;
        ValidateTest::TearDown();
    }
    SurfaceObject surface_{};
};

TEST_F(ResolveTest, AlternateFrames) {
    struct Case {
        const char* name;
        ULONG kind_flags;
        ULONG frame;
        ULONG tex_both;
        ULONG flags;
        LONG engine;
        Seq slots;
    };
    // Even frames go to engine state 1 and odd frames to 2. The two render-target rows differ in
    // the flag bits 0x20000 and 0x10000, and the texture adds 0x800000 and a call of slot 28. With
    // the option for both processors the engine state is -1 and no placement flag is set.
    const Case cases[] = {
        {"target, even frame", kSurfKindRenderTarget, 0, 0, 0x2160000, 1, {}},
        {"target, odd frame", kSurfKindRenderTarget, 1, 0, 0x2150000, 2, {}},
        {"texture, odd frame: prepared on the first", kSurfKindTexture, 1, 0, 0x2950000, 2, {28}},
        {"texture on both", kSurfKindTexture, 0, 1, 0, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layer_stubs::ClearLogs();
        surface_ = SurfaceObject{};
        surface_.kind_flags = c.kind_flags;
        hw_->linked_mode = kHw3DLinkedAlternate;
        hw_->frame = c.frame;
        ctx_->options->NivraDW_AFR_RENDER_TEX_BOTH = c.tex_both;
        CtxResolveSurface(ctx_, &surface_);
        EXPECT_EQ(surface_.flags, c.flags);
        EXPECT_EQ(surface_.dirty_state, kSurfDirtyContents);
        EXPECT_EQ(hw_->engine_state, c.engine);
        EXPECT_EQ(layer_stubs::Slots(), c.slots);
    }
}

TEST_F(ResolveTest, SplitFrames) {
    struct Case {
        const char* name;
        ULONG kind_flags;
        ULONG height;
        ULONG tile_height;
        float ratio;
        ULONG flags;
        ULONG split;
        LONG engine;
    };
    // The split line is height times ratio, rounded up to whole tiles and kept within the surface.
    // 100 * 0.5 = 50 becomes 64 with tiles of 16, 100 * 0.25 = 25 becomes 32, and 100 * 3 = 300 is
    // held at 100. A height of 16 does not exceed one tile, so the surface stays whole on the
    // first processor.
    const Case cases[] = {
        {"split at the ratio, whole tiles", kSurfKindRenderTarget, 100, 16, 0.5f, 0x2070000, 64, 1},
        {"texture split on both", kSurfKindTexture, 100, 16, 0.25f, 0x2870000, 32, -1},
        {"smaller than a tile: the first processor", kSurfKindRenderTarget, 16, 16, 0.5f, 0x2060000, 16, 1},
        {"ratio beyond the surface stays inside", kSurfKindRenderTarget, 100, 16, 3.0f, 0x2070000, 100, 1},
        {"no tile size", kSurfKindRenderTarget, 100, 0, 0.5f, 0x2060000, 100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        surface_ = SurfaceObject{};
        surface_.kind_flags = c.kind_flags;
        surface_.height = c.height;
        surface_.flags = kSurfFlagAlternate;  // cleared by split-frame placement
        hw_->linked_mode = kHw3DLinkedSplit;
        // Reset because the texture row leaves the state at -1, and the rows after it expect 1.
        hw_->engine_state = kHw3DEngineFirst;
        hw_->split_ratio = c.ratio;
        ctx_->options->NivraDW_SFR_SPLIT_TEX = 1;
        layer_stubs::Cfg().tile_height = c.tile_height;
        CtxResolveSurface(ctx_, &surface_);
        EXPECT_EQ(surface_.flags, c.flags);
        EXPECT_EQ(surface_.split_line, c.split);
        EXPECT_EQ(hw_->engine_state, c.engine);
    }
}

TEST_F(ResolveTest, CubeFacesAlternateAndMarkTheirParent) {
    // Declared outside the loop, so that the marks of both faces collect in one parent.
    SurfaceObject parent{};
    hw_->linked_mode = kHw3DLinkedSplit;
    ctx_->options->NivraDW_SFR_SPLIT_TEX = 1;
    ctx_->options->NivraDW_SFR_ALTERNATE_CUBE = 1;
    ctx_->options->NivraDW_SFR_NOT_SPLIT_MIPLEVEL = 0;
    for (ULONG face : {1u, 2u}) {
        SCOPED_TRACE(face);
        layer_stubs::ClearLogs();
        surface_ = SurfaceObject{};
        surface_.kind_flags = kSurfKindTexture | kSurfKindCubeMap;
        surface_.is_level = 1;
        surface_.parent = &parent;
        surface_.face = face;
        surface_.level_index = 2;
        CtxResolveSurface(ctx_, &surface_);
        // Odd faces go to the first engine and even faces to the second, each with its own
        // placement bits.
        const ULONG placement = face & 1 ? 0x2060000u : 0x2050000u;
        EXPECT_EQ(surface_.flags, placement | kSurfFlagAlternate | kSurfFlagSynchronised);
        EXPECT_EQ(hw_->engine_state, face & 1 ? kHw3DEngineFirst : kHw3DEngineSecond);
        EXPECT_EQ(layer_stubs::Slots(), Seq{kHw3DPrepareEngine});
        // A face goes to one processor as a whole, so no split line is set even though splitting
        // of textures is switched on.
        EXPECT_EQ(surface_.split_line, 0u);
    }
    EXPECT_EQ(parent.flags, kSurfFlagParentMarked);
    // Each face sets the bit of its own number, and the level sets bit 6 + level_index. Faces 1
    // and 2 at level 2 give 2 + 4 + 256 = 262.
    EXPECT_EQ(parent.sub_resource_mask, (1u << 1) | (1u << 2) | (1u << (6 + 2)));
}

TEST_F(ResolveTest, TextureSynchronisesOnce) {
    hw_->linked_mode = kHw3DLinkedSplit;
    ctx_->options->NivraDW_SFR_SPLIT_TEX = 0;  // textures are not split
    surface_.kind_flags = kSurfKindTexture;
    surface_.flags = kSurfFlagLockExemptB;
    CtxResolveSurface(ctx_, &surface_);
    // A texture that may not be split is drawn on both engines. Its contents are then the same on
    // each processor, so its flags stay as they were.
    EXPECT_EQ(hw_->engine_state, kHw3DEngineBoth);
    EXPECT_EQ(surface_.flags, kSurfFlagLockExemptB);  // stopped before synchronisation
    hw_->linked_mode = kHw3DLinkedNone;
    CtxResolveSurface(ctx_, &surface_);
    // Outside the linked modes the same surface is synchronised: the exemption flag is gone, and
    // the fence value in the surface is that of the adapter's sync object.
    EXPECT_EQ(surface_.flags, kSurfFlagSynchronised);
    auto* sync = static_cast<SyncObject*>(ctx_->adapter_record->adapter_sync);
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(surface_.fence_value, sync->fence_value);
    const ULONG fence = surface_.fence_value;
    CtxResolveSurface(ctx_, &surface_);
    // kSurfFlagSynchronised is what stops the second call. Without that check each resolve would
    // signal again and raise the fence value.
    EXPECT_EQ(sync->fence_value, fence);  // already synchronised: no new signal
}

}  // namespace
