// The 3D-context chain of a layer context, and creation and destruction of
// 3D contexts.
#include <string>
#include <vector>

#include "layer/context/context_create.h"
#include "layer/core/mem_alloc.h"
#include "tests/layer/context/context_fixture.h"

namespace {

using ctxtest::ContextTest;

// Each test starts with a layer context whose chain holds one 3D context, first_, which is also
// current. Tests add more with NewHw3D and CtxLinkHw3DContext. The leak checks in TearDown run
// after CtxDestroy, so a test must leave its 3D contexts either linked or destroyed.
class ChainTest : public ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        ctx_ = Create();
        ASSERT_NE(ctx_, nullptr);
        first_ = ctx_->current_3d;
    }
    // Some tests destroy ctx_ themselves and rely on CtxDestroy(&ctx_) to null the pointer;
    // otherwise this would destroy it a second time. The counts are read before the base TearDown,
    // while the stubs and the allocation tracking are still set up for this test.
    void TearDown() override {
        if (ctx_) CtxDestroy(&ctx_);
        EXPECT_EQ(layer_stubs::LiveObjects(), 0);
        EXPECT_EQ(Live(), 0u);
        ContextTest::TearDown();
    }
    // The new context is not in the chain yet. The caller must link it, so that CtxDestroy finds
    // it, or destroy it with CtxDestroyHw3DContext. On failure the expectation is recorded and
    // null is returned.
    Hw3DContext* NewHw3D() {
        Hw3DContext* hw = nullptr;
        EXPECT_EQ(CtxCreateHw3DContext(ctx_, &hw), kLayerOk);
        return hw;
    }
    LayerContext* ctx_ = nullptr;
    Hw3DContext* first_ = nullptr;
};

TEST_F(ChainTest, ASecondContextIsLinkedBehindTheFirst) {
    Hw3DContext* second = NewHw3D();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ctx_->current_3d, first_);  // creation leaves the current one current
    EXPECT_EQ(second->layer, ctx_);
    EXPECT_EQ(CtxSetCurrentHw3DContext(ctx_, second), kLayerFailed);  // not in the chain yet
    ASSERT_EQ(CtxLinkHw3DContext(ctx_, second), kLayerOk);
    EXPECT_EQ(first_->next, second);
    EXPECT_EQ(second->prev, first_);
    EXPECT_EQ(CtxSetCurrentHw3DContext(ctx_, second), kLayerOk);
    EXPECT_EQ(ctx_->current_3d, second);
    EXPECT_EQ(CtxSetCurrentHw3DContext(ctx_, first_), kLayerOk);  // found along previous links
    EXPECT_EQ(CtxSetCurrentHw3DContext(ctx_, second), kLayerOk);
    layer_stubs::ClearLogs();
    CtxDestroy(&ctx_);
    // One release per context: the walk has to reach first_ through the previous link, since
    // second is the current one here.
    EXPECT_EQ(layer_stubs::Slots(), (std::vector<ULONG>{kHw3DRelease, kHw3DRelease}));
}

TEST_F(ChainTest, ThreeContextsWithTheMiddleCurrentAreAllDestroyed) {
    Hw3DContext* second = NewHw3D();
    Hw3DContext* third = NewHw3D();
    ASSERT_EQ(CtxLinkHw3DContext(ctx_, second), kLayerOk);
    ASSERT_EQ(CtxLinkHw3DContext(ctx_, third), kLayerOk);
    EXPECT_EQ(second->next, third);
    ASSERT_EQ(CtxSetCurrentHw3DContext(ctx_, second), kLayerOk);
    // Each release slot logs whether the context it is given was made current.
    layer_stubs::Row().slot[kHw3DRelease] = [](LayerContext* ctx, ULONG_PTR a, ULONG_PTR, ULONG_PTR) -> ULONG_PTR {
        layer_stubs::Events().push_back(a == reinterpret_cast<ULONG_PTR>(ctx->current_3d) ? "release current"
                                                                                         : "release other");
        return 0;
    };
    layer_stubs::ClearLogs();
    CtxDestroy(&ctx_);
    // Three times "release current" means that each context is made current before its release
    // slot runs, including the two that were not current when destruction began. The draw
    // operations, the video object and the surface manager go once, before the first release.
    const std::vector<std::string> want = {"DestroyDrawOps",  "VideoDestroyObject", "DestroySurfaceManager",
                                           "release current", "release current",    "release current"};
    EXPECT_EQ(layer_stubs::Events(), want);
}

TEST_F(ChainTest, DestructionOrderFollowsTheChainFromTheCurrentContext) {
    Hw3DContext* second = NewHw3D();
    Hw3DContext* third = NewHw3D();
    CtxLinkHw3DContext(ctx_, second);
    CtxLinkHw3DContext(ctx_, third);
    CtxSetCurrentHw3DContext(ctx_, second);
    // Shader slot handles tell the contexts apart in the log.
    first_->shader_slots[1] = Hw3DShaderSlot{1, -1, {}};
    // The first field marks the slot as in use, the second is the handle that ends up in the log.
    // Handles -1, -2 and -3 stand for the first, second and third context, so the order of the
    // delete events is the order of destruction.
    second->shader_slots[1] = Hw3DShaderSlot{1, -2, {}};
    third->shader_slots[1] = Hw3DShaderSlot{1, -3, {}};
    layer_stubs::ClearLogs();
    CtxDestroy(&ctx_);
    std::vector<std::string> deletes;
    for (const std::string& e : layer_stubs::Events())
        if (e.rfind("ScDeleteVertexShader", 0) == 0) deletes.push_back(e);
    // After the current one first, then the current one and those before it.
    EXPECT_EQ(deletes, (std::vector<std::string>{"ScDeleteVertexShader -3", "ScDeleteVertexShader -2",
                                                 "ScDeleteVertexShader -1"}));
}

TEST_F(ChainTest, UnlinkingTheOnlyContextLeavesNoneCurrent) {
    // With no neighbour on either side there is nothing to take over, so current_3d becomes null.
    // Unlinking and selecting then both fail, although first_ itself still exists and can be
    // linked again.
    ASSERT_EQ(CtxUnlinkHw3DContext(ctx_, first_), kLayerOk);
    EXPECT_EQ(ctx_->current_3d, nullptr);
    EXPECT_EQ(CtxUnlinkHw3DContext(ctx_, first_), kLayerFailed);  // no current context
    EXPECT_EQ(CtxSetCurrentHw3DContext(ctx_, first_), kLayerFailed);
    // Linking it again makes it current.
    ASSERT_EQ(CtxLinkHw3DContext(ctx_, first_), kLayerOk);
    EXPECT_EQ(ctx_->current_3d, first_);
}

TEST_F(ChainTest, UnlinkMovesCurrentOnlyWhenTheCurrentGoes) {
    Hw3DContext* second = NewHw3D();
    Hw3DContext* third = NewHw3D();
    CtxLinkHw3DContext(ctx_, second);
    CtxLinkHw3DContext(ctx_, third);
    // The current one goes: its next neighbour takes over.
    ASSERT_EQ(CtxUnlinkHw3DContext(ctx_, first_), kLayerOk);
    // The chain was first, second, third. With first_ gone, second is its head, so its previous
    // link must be null and not point at the unlinked context.
    EXPECT_EQ(ctx_->current_3d, second);
    EXPECT_EQ(second->prev, nullptr);
    // The last one goes without a next neighbour: the previous one.
    CtxSetCurrentHw3DContext(ctx_, third);
    ASSERT_EQ(CtxUnlinkHw3DContext(ctx_, third), kLayerOk);
    // The chain is now second, third. Third has no next neighbour, so current falls back to
    // second, whose next link is cleared.
    EXPECT_EQ(ctx_->current_3d, second);
    EXPECT_EQ(second->next, nullptr);
    // A context that is not current goes: the current one stays.
    CtxLinkHw3DContext(ctx_, third);
    ASSERT_EQ(CtxUnlinkHw3DContext(ctx_, third), kLayerOk);
    EXPECT_EQ(ctx_->current_3d, second);
    // Bring the others back so that the context destroys them.
    CtxLinkHw3DContext(ctx_, first_);
    CtxLinkHw3DContext(ctx_, third);
}

TEST_F(ChainTest, LinkRefusesContextsAlreadyInAChain) {
    Hw3DContext* second = NewHw3D();
    // A lone context has neither a previous nor a next link, so the links alone cannot show that
    // it is in the chain; it has to be compared with the current one as well. Accepting it would
    // make first_ its own neighbour.
    EXPECT_EQ(CtxLinkHw3DContext(ctx_, first_), kLayerFailed);  // the only one, current, no links
    EXPECT_EQ(first_->prev, nullptr);
    ASSERT_EQ(CtxLinkHw3DContext(ctx_, second), kLayerOk);
    EXPECT_EQ(CtxLinkHw3DContext(ctx_, second), kLayerFailed);
    EXPECT_EQ(CtxLinkHw3DContext(ctx_, nullptr), kLayerFailed);
    EXPECT_EQ(CtxLinkHw3DContext(nullptr, second), kLayerFailed);
    Hw3DContext* loose = NewHw3D();
    // Unlinking reports failure for a context outside the chain, but destroying must not depend on
    // that result: the context is freed, the caller's pointer nulled and the current context left
    // alone.
    EXPECT_EQ(CtxUnlinkHw3DContext(ctx_, loose), kLayerFailed);
    CtxDestroyHw3DContext(ctx_, &loose);  // never linked: destroyed all the same
    EXPECT_EQ(loose, nullptr);
    EXPECT_EQ(ctx_->current_3d, first_);
}

TEST_F(ChainTest, CreationWordsAndBuffers) {
    const Hw3DContext* hw = first_;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(hw) % 16, 0u);
    EXPECT_EQ(hw->half, 0.5f);
    EXPECT_EQ(hw->words3[0], 1u);
    EXPECT_EQ(hw->words3[1], 0u);
    EXPECT_EQ(hw->words3[2], 1u);
    for (LONG w : hw->minus_one) EXPECT_EQ(w, -1);
    for (const auto& e : hw->entries) EXPECT_EQ(e[0], kHw3DEntryHead);
    EXPECT_EQ(plat::TrackedSize(hw->buffer_a), 512u);
    EXPECT_EQ(plat::TrackedSize(hw->buffer_b), 256u);
    EXPECT_EQ(plat::TrackedSize(hw->buffer_c), 64u);
    // The extra 63 bytes are room for moving the start up to a 64-byte boundary. In the worst case
    // the raw address is one past a boundary and moves by 63, which still leaves 32 usable bytes.
    // buffer_d is the aligned pointer, buffer_d_raw the allocation itself.
    EXPECT_EQ(plat::TrackedSize(hw->buffer_d_raw), 32u + 63u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(hw->buffer_d) % 64, 0u);
    EXPECT_EQ(plat::TrackedSize(hw->shader_slots), 1536u);
    EXPECT_EQ(hw->machine, nullptr);  // neither software path option set
    EXPECT_EQ(hw->cull_block, nullptr);
    EXPECT_EQ(hw->engine_state, kHw3DEngineFirst);
    EXPECT_EQ(hw->creation_pending, 0u);
    EXPECT_EQ(layer_stubs::Count("JitCreateMachine"), 0);
}

// Either option makes creation build a vertex machine, and a machine that cannot be built fails
// the creation with kLayerOutOfMemory. The cull block comes with NivraDW_SwCull alone.
TEST_F(ChainTest, SoftwarePathOptionsNeedTheVertexMachine) {
    struct Case {
        const char* option;
        bool fail_machine;
        LayerStatus want;
        bool cull;
    };
    const Case cases[] = {
        {"NivraDW_ForceSWTLPath", false, kLayerOk, false},
        {"NivraDW_ForceSWTLPath", true, kLayerOutOfMemory, false},
        {"NivraDW_SwCull", false, kLayerOk, true},
        {"NivraDW_SwCull", true, kLayerOutOfMemory, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + (c.fail_machine ? " failing" : ""));
        ctx_->options->NivraDW_ForceSWTLPath = 0;
        ctx_->options->NivraDW_SwCull = 0;
        if (std::string(c.option) == "NivraDW_ForceSWTLPath")
            ctx_->options->NivraDW_ForceSWTLPath = 1;
        else
            ctx_->options->NivraDW_SwCull = 1;
        if (c.fail_machine) plat::FaultArm("stub.JitCreateMachine", 1);
        // Taken before creation, so that the success path, after its destroy, and the failure path
        // must both come back to the same count.
        const size_t live = Live();
        Hw3DContext* hw = nullptr;
        EXPECT_EQ(CtxCreateHw3DContext(ctx_, &hw), c.want);
        EXPECT_EQ(ctx_->current_3d, first_);
        if (c.want == kLayerOk) {
            ASSERT_NE(hw, nullptr);
            EXPECT_NE(hw->machine, nullptr);
            EXPECT_EQ(hw->cull_block != nullptr, c.cull);
            if (c.cull) { EXPECT_EQ(plat::TrackedSize(hw->cull_block), size_t{kHw3DCullBlockBytes}); }
            CtxDestroyHw3DContext(ctx_, &hw);
        } else {
            EXPECT_EQ(hw, nullptr);
            // The failure path drops the pipeline once. The count covers this case alone because
            // the logs are cleared at the end of each pass.
            EXPECT_EQ(layer_stubs::Count("VpForgetPipeline"), 1);
        }
        EXPECT_EQ(Live(), live);
        layer_stubs::ClearLogs();
    }
}

TEST_F(ChainTest, CreationFailureFreesEverythingAndRestoresTheCurrentContext) {
    // With this option on, creation also needs the vertex machine and the cull block, so the sweep
    // below runs through the longer creation path.
    ctx_->options->NivraDW_SwCull = 1;
    // Allocation n of a 3D-context creation fails, for every n.
    bool reached_end = false;
    // The sweep ends at the first n that creation does not reach. If creation makes 12
    // allocations, n = 13 leaves the fault armed and sets reached_end. The limit of 40 keeps the
    // loop finite; hitting it without reaching the end fails the test.
    for (uint32_t n = 1; n < 40 && !reached_end; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        const size_t live = Live();
        const int objects = layer_stubs::LiveObjects();
        Hw3DContext* hw = nullptr;
        plat::FaultArm("alloc", n);
        const LayerStatus status = CtxCreateHw3DContext(ctx_, &hw);
        // Read before the disarm, which would wipe out the answer. The disarm itself keeps an
        // unused fault from striking the destroy below or the next pass.
        reached_end = plat::FaultArmed("alloc");
        plat::FaultDisarm("alloc");
        EXPECT_EQ(ctx_->current_3d, first_);
        // Success is accepted at any n, not just the last. Whatever the status, the counts of
        // memory and stub objects must return to their starting values.
        if (status == kLayerOk) {
            ASSERT_NE(hw, nullptr);
            CtxDestroyHw3DContext(ctx_, &hw);
        } else {
            EXPECT_EQ(status, kLayerOutOfMemory);
            EXPECT_EQ(hw, nullptr);
        }
        EXPECT_EQ(Live(), live);
        EXPECT_EQ(layer_stubs::LiveObjects(), objects);
    }
    EXPECT_TRUE(reached_end);
}

// Unlike the vertex machine, the pipeline may be missing: creation still succeeds with a null
// pipeline, and destruction has to cope with that null.
TEST_F(ChainTest, VertexPipelineFailureKeepsTheContext) {
    plat::FaultArm("stub.BuildVertexPipeline", 1);
    Hw3DContext* hw = NewHw3D();
    ASSERT_NE(hw, nullptr);
    EXPECT_EQ(hw->pipeline, nullptr);
    CtxDestroyHw3DContext(ctx_, &hw);
}

TEST_F(ChainTest, DestroyDeletesTheShadersOfSlotsInUse) {
    // Of the four slots filled here, 1 and 31 get a delete. The in-use field decides and not the
    // sign of the handle, so -3 is deleted like 31, while 100 in slot 0 is passed over even though
    // it is marked in use.
    first_->shader_slots[0] = Hw3DShaderSlot{1, 100, {}};  // slot 0 is never a shader
    first_->shader_slots[1] = Hw3DShaderSlot{1, -3, {}};
    first_->shader_slots[7] = Hw3DShaderSlot{0, 7, {}};    // not in use
    first_->shader_slots[31] = Hw3DShaderSlot{1, 31, {}};
    layer_stubs::ClearLogs();
    // The call nulls the pointer it is given, so a copy is passed. first_ keeps the old address
    // and must not be used afterwards.
    Hw3DContext* hw = first_;
    CtxDestroyHw3DContext(ctx_, &hw);
    EXPECT_EQ(hw, nullptr);
    EXPECT_EQ(ctx_->current_3d, nullptr);
    const std::vector<std::string> want = {"ScDeleteVertexShader -3", "ScDeleteVertexShader 31"};
    EXPECT_EQ(layer_stubs::Events(), want);
}

TEST_F(ChainTest, DestroyRestoresAnotherCurrentContextAndClearsTheStream) {
    Hw3DContext* second = NewHw3D();
    CtxLinkHw3DContext(ctx_, second);
    ctx_->stream_3d = first_;
    CtxDestroyHw3DContext(ctx_, &second);
    EXPECT_EQ(ctx_->current_3d, first_);
    // The stream context is cleared although it named first_ and not the destroyed context. first_
    // stays current all the same, and its next link no longer points at second.
    EXPECT_EQ(ctx_->stream_3d, nullptr);
    EXPECT_EQ(first_->next, nullptr);
}

TEST_F(ChainTest, ScratchResourcesFreedWithTheLastReference) {
    Hw3DContext* second = NewHw3D();
    CtxLinkHw3DContext(ctx_, second);
    Hw3DReferenceScratch(first_, 0);
    Hw3DReferenceScratch(first_, 0);  // one reference per context
    Hw3DReferenceScratch(second, 0);
    Hw3DReferenceScratch(second, 1);
    void* block = nullptr;
    ASSERT_EQ(HostAllocTagged(64, kTag3D, &block), kLayerOk);
    Hw3DSetSharedScratch(block, 64);
    // Index 0 was referenced three times but by two contexts, so the count is 2. Destroying first_
    // lowers it to 1 and frees nothing; destroying second lowers it to 0 and frees the streams.
    EXPECT_EQ(Hw3DScratchCount(0), 2u);
    layer_stubs::ClearLogs();
    Hw3DContext* hw = first_;
    CtxDestroyHw3DContext(ctx_, &hw);
    EXPECT_EQ(layer_stubs::Count("FreeScratchStreams"), 0);
    EXPECT_EQ(Hw3DScratchCount(0), 1u);
    CtxDestroyHw3DContext(ctx_, &second);
    EXPECT_EQ(layer_stubs::Count("FreeScratchStreams"), 1);
    EXPECT_EQ(Hw3DScratchCount(0), 0u);
    // Preset to 1 so that the 0 checked below proves that the call wrote it. The null block shows
    // that the shared scratch took over the allocation and released it with the last reference.
    ULONG size = 1;
    EXPECT_EQ(Hw3DSharedScratch(&size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(ChainTest, LinkedEngineStateOfKind4Contexts) {
    struct Case {
        ULONG processors, force, mode, kind;
        ULONG linked;
        LONG engine;
    };
    // The mode option becomes linked_mode only with two processors, the force option set and a
    // Direct3D client; row 1, 2 and 6 each miss one of these and get 0. Linked modes 1, 2 and 3
    // start with engine states 2, -1 and 1, and an unlinked context starts with 1.
    const Case cases[] = {
        {1, 1, 1, kClientKindDirect3D, 0, 1},  {2, 0, 1, kClientKindDirect3D, 0, 1},
        {2, 1, 1, kClientKindDirect3D, 1, 2},  {2, 1, 2, kClientKindDirect3D, 2, -1},
        {2, 1, 3, kClientKindDirect3D, 3, 1},  {2, 1, 1, kClientKindLegacy, 0, 1},
    };
    for (const Case& c : cases) {
        ctx_->adapter_record->processor_count = c.processors;
        ctx_->options->NivraDW_FORCE_DEFAULTMODE = c.force;
        ctx_->options->NivraDW_DEFAULT_MULTIG_MODE = c.mode;
        ctx_->kind = c.kind;
        Hw3DContext* hw = NewHw3D();
        ASSERT_NE(hw, nullptr);
        EXPECT_EQ(hw->linked_mode, c.linked);
        EXPECT_EQ(hw->engine_state, c.engine);
        CtxDestroyHw3DContext(ctx_, &hw);
    }
    // The shared context goes back to one processor and its original kind before TearDown destroys
    // it.
    ctx_->adapter_record->processor_count = 1;
    ctx_->kind = kClientKindDirect3D;
}

TEST_F(ChainTest, ModeOfANullContext) {
    EXPECT_EQ(CtxSetHw3DMode(nullptr, 34), kLayerBadArgument);
    EXPECT_EQ(CtxSetHw3DMode(first_, 34), kLayerOk);
    EXPECT_EQ(first_->mode, 34u);
}

}  // namespace
