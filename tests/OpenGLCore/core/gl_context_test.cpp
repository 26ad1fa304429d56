// The GL context: construction and its hooks, make-current and
// lose-current, the state kept per context, geometry caching, destruction.
#include <gtest/gtest.h>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/objects/gl_namespace.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace nivra_test {
namespace {

// The recording back end is a member, so it is in place before a test body builds its first
// GlTestContext and is still there when those local contexts are destroyed.
class GlContextTest : public ::testing::Test {
protected:
    void SetUp() override { __glSetCurrentContext(nullptr); }
    GlRecordingBackEnd backend;
};

// Reports success but fills no hook, so whatever a test then finds in the hook table was put there
// by the construction code.
int AttachNothing(GlContext*) { return 1; }

TEST_F(GlContextTest, HookDefaultsBeforeTheBackEndFillsAny) {
    // The replacement has to come before GlTestContext, because attaching is part of construction.
    __glAdapterRecord()->attach_context = &AttachNothing;
    GlTestContext t;
    ASSERT_NE(t.ctx, nullptr);
    GlHook* h = t.ctx->hooks.slot;
    // The defaults of these two hooks answer 1, which make-current and lose-current take as
    // consent. The hooks in the next loop answer 0.
    EXPECT_EQ(h[kHookMakeCurrent](t.ctx, 0, 0, 0, 0), 1u);
    EXPECT_EQ(h[kHookLoseCurrent](t.ctx, 0, 0, 0, 0), 1u);
    for (uint32_t k : {2u, 3u, 17u, 20u, 65u, 114u, 164u, 170u, 172u}) {
        ASSERT_NE(h[k], nullptr) << k;
        EXPECT_EQ(h[k](t.ctx, 0, 0, 0, 0), 0u) << k;
    }
    // The draw selector is left out because it may still be null at this point. Each other device
    // hook must be callable.
    for (uint32_t k = 0; k < kGlDeviceHookCount; ++k) {
        if (k != kHookDrawSelector) {
            EXPECT_NE(h[k], nullptr) << k;
        }
    }
    // The vendor string cannot come from attach_context here, since AttachNothing writes nothing.
    EXPECT_STREQ(t.ctx->impl.vendor, "recording back end");
}

TEST_F(GlContextTest, ConstructionRunsTheModulesAndLimits) {
    GlTestContext t;
    ASSERT_NE(t.ctx, nullptr);
    for (const char* m : {"init_pixel_state", "init_list_state", "init_program_state", "create_clip_stage",
                          "attach_soft_rasterizer"})
        EXPECT_EQ(backend.ModuleCalls(m), 1u) << m;
    EXPECT_EQ(t.ctx->state.render_mode, GL_RENDER);
    EXPECT_EQ(t.ctx->state.swap_interval, -1);
    EXPECT_EQ(t.ctx->impl.limits[0], 32u);
    EXPECT_EQ(t.ctx->impl.count256, 256u);
    EXPECT_EQ(t.ctx->thread_slot, 0);  // made current with slot 0
}

// A context built without a drawable configuration skips the module setup and the immediate-mode
// buffers. Its destroy still has to return 1 and give back every block.
TEST_F(GlContextTest, TheNullContextHasNoStateAndNoCopies) {
    GlOsServices os = GlRecordingBackEnd::Services(nullptr);
    GlContext* null_ctx = __glCreateContext(&os, nullptr);
    ASSERT_NE(null_ctx, nullptr);
    EXPECT_EQ(null_ctx->outside.count, 0u);
    EXPECT_EQ(null_ctx->imm.vertex_buffer, nullptr);
    EXPECT_EQ(backend.ModuleCalls("init_list_state"), 0u);
    EXPECT_EQ(null_ctx->methods.destroy(null_ctx), 1);
    EXPECT_EQ(GlRecordingBackEnd::LiveBlocks(), 0u);
}

// The viewport and scissor start from the 640 by 480 drawable. After the width becomes 100 and the
// context is made current again, config.width follows but the viewport stays at 640, because by
// then it belongs to the application.
TEST_F(GlContextTest, FirstMakeCurrentTakesTheDrawableSizeLaterOnesKeepTheViewport) {
    GlTestContext t;
    EXPECT_EQ(t.ctx->state.viewport[2], 640);
    EXPECT_EQ(t.ctx->state.viewport[3], 480);
    EXPECT_EQ(t.ctx->state.scissor[2], 640);
    ASSERT_EQ(t.ctx->methods.lose_current(t.ctx, &t.saved), 1);
    t.config.width = 100;
    // Losing the context leaves draw_config null, so the drawable has to be handed over again
    // before the next make_current.
    t.ctx->methods.set_drawable(t.ctx, &t.config, &t.config);
    ASSERT_EQ(t.ctx->methods.make_current(t.ctx, 0, &t.saved), 1);
    EXPECT_EQ(t.ctx->state.viewport[2], 640);
    EXPECT_EQ(t.ctx->config.width, 100);
}

TEST_F(GlContextTest, MakeCurrentAsksDrawableSupportForTheBuffers) {
    // The answer is set first because GlTestContext already makes its context current while it is
    // being built.
    backend.SetAnswer(kHookDrawableSupport, kGlDrawableCanRender);
    GlTestContext t;
    EXPECT_EQ(t.ctx->state.draw_buffer, GL_BACK);
    EXPECT_FALSE(backend.CallsOf(kHookMakeCurrent).empty());
    EXPECT_FALSE(backend.CallsOf(kHookValidateState).empty());  // everything validated again
}

TEST_F(GlContextTest, ARefusedMakeOrLoseCurrentFailsTheMethod) {
    GlTestContext t;
    // The failure covers a single call: the same lose_current succeeds three lines further on
    // without any reset.
    backend.FailHook(kHookLoseCurrent);
    EXPECT_EQ(t.ctx->methods.lose_current(t.ctx, nullptr), 0);
    EXPECT_EQ(t.ctx->thread_slot, 0);  // still current
    ASSERT_EQ(t.ctx->methods.lose_current(t.ctx, nullptr), 1);
    EXPECT_EQ(t.ctx->thread_slot, -1);
    EXPECT_EQ(t.ctx->draw_config, nullptr);
    backend.FailHook(kHookMakeCurrent);
    t.ctx->methods.set_drawable(t.ctx, &t.config, &t.config);
    EXPECT_EQ(t.ctx->methods.make_current(t.ctx, 2, nullptr), 0);
}

// The block for the saved state is allocated before the lose-current hook is called. When that
// allocation fails, the method can therefore stop with the hardware, the thread slot and the
// current context unchanged.
TEST_F(GlContextTest, LoseCurrentOutOfMemoryLeavesTheErrorAndTheContextCurrent) {
    GlTestContext t;
    void* saved = nullptr;
    // Construction has already made hook calls, which must not be counted when the test looks for
    // a lose-current call.
    backend.ClearCalls();
    GlRecordingBackEnd::FailAllocation(1);
    EXPECT_EQ(t.ctx->methods.lose_current(t.ctx, &saved), 0);
    EXPECT_EQ(saved, nullptr);
    EXPECT_EQ(t.ctx->state.error, GL_OUT_OF_MEMORY);
    EXPECT_TRUE(backend.CallsOf(kHookLoseCurrent).empty());  // the hardware was not told
    EXPECT_EQ(t.ctx->thread_slot, 0);
    EXPECT_EQ(__glGetCurrentContext(), t.ctx);
}

// Losing a context with a non-null saved pointer stores its state in a block which that pointer
// then owns. A second context on the same thread must start from the defaults and not pick that
// block up.
TEST_F(GlContextTest, TheSavedStateBelongsToItsContext) {
    GlTestContext a;
    a.ctx->state.current_color[0] = 0.25f;
    ASSERT_EQ(a.ctx->methods.lose_current(a.ctx, &a.saved), 1);
    ASSERT_NE(a.saved, nullptr);
    GlTestContext b;  // the next context on this thread
    EXPECT_EQ(b.ctx->state.current_color[0], 1.0f);
    EXPECT_EQ(b.saved, nullptr);
    ASSERT_EQ(b.ctx->methods.lose_current(b.ctx, &b.saved), 1);
    __glSetCurrentContext(a.ctx);
    // Overwriting the live colour with 0 makes the last check meaningful: 0.25 can then come from
    // nowhere but the saved block.
    a.ctx->state.current_color[0] = 0.0f;
    a.ctx->methods.set_drawable(a.ctx, &a.config, &a.config);
    ASSERT_EQ(a.ctx->methods.make_current(a.ctx, 0, &a.saved), 1);
    EXPECT_EQ(a.ctx->state.current_color[0], 0.25f);  // its own state came back
}

TEST_F(GlContextTest, GeometryCachingOnLargeAdaptersUntilASecondMakeCurrent) {
    backend.SetMemoryValue(0x8000000);
    GlTestContext t;
    EXPECT_EQ(t.ctx->imm.caching[0], 1);
    EXPECT_NE(t.ctx->imm.record_stream, nullptr);
    ASSERT_EQ(t.ctx->methods.lose_current(t.ctx, &t.saved), 1);
    // The global count is raised by hand, before make_current reads it, to stand for a second
    // make-current. Caching is then turned off, the record stream is dropped and glBegin outside a
    // pair is the plain execute entry again.
    __glMakeCurrentCount = 2;
    t.ctx->methods.set_drawable(t.ctx, &t.config, &t.config);
    ASSERT_EQ(t.ctx->methods.make_current(t.ctx, 0, &t.saved), 1);
    EXPECT_EQ(t.ctx->imm.caching[0], 0);
    EXPECT_EQ(t.ctx->imm.record_stream, nullptr);
    EXPECT_EQ(t.ctx->outside.slots[kSlot_glBegin], __glExecuteDispatchTable().slots[kSlot_glBegin]);
}

TEST_F(GlContextTest, SmallAdaptersHaveNoCaching) {
    // One less than the value in the caching test above, so the two tests together pin the
    // threshold: 0x8000000 turns caching on and 0x7FFFFFF does not.
    backend.SetMemoryValue(0x7FFFFFF);
    GlTestContext t;
    EXPECT_EQ(t.ctx->imm.caching[0], 0);
    EXPECT_EQ(t.ctx->imm.record_stream, nullptr);
}

TEST_F(GlContextTest, FailedConstructionKeepsNothing) {
    // Each round makes a later allocation fail. With nth at 3, two blocks have already been
    // obtained, and both must be released before the null result is returned.
    for (uint32_t nth = 1; nth <= 6; ++nth) {
        GlRecordingBackEnd::FailAllocation(nth);
        GlOsServices os = GlRecordingBackEnd::Services(reinterpret_cast<WglRenderContext*>(&os));
        GlDrawableConfig config = GlTestContext::DefaultConfig();
        EXPECT_EQ(__glCreateContext(&os, &config), nullptr) << nth;
        EXPECT_EQ(GlRecordingBackEnd::LiveBlocks(), 0u) << nth;
    }
    // Allocation failures are switched off again, so the refused attach is the one remaining
    // reason for the construction to fail.
    GlRecordingBackEnd::FailAllocation(0);
    backend.FailAttach();
    GlTestContext t;
    EXPECT_EQ(t.ctx, nullptr);
    EXPECT_EQ(GlRecordingBackEnd::LiveBlocks(), 0u);
}

// A destroy that returns 0 must leave the record usable, since the caller needs it to try again.
TEST_F(GlContextTest, DestroyReportsARefusedDetachAndKeepsTheRecord) {
    GlTestContext t;
    ASSERT_EQ(t.ctx->methods.lose_current(t.ctx, nullptr), 1);
    backend.FailSoftDetach();
    EXPECT_EQ(t.ctx->methods.destroy(t.ctx), 0);
    EXPECT_GT(GlRecordingBackEnd::LiveBlocks(), 0u);
    EXPECT_EQ(t.ctx->methods.destroy(t.ctx), 1);  // the next try frees it
    // The record is gone, so the helper must not go out of scope still pointing at it.
    t.ctx = nullptr;
    EXPECT_EQ(GlRecordingBackEnd::LiveBlocks(), 0u);
}

TEST_F(GlContextTest, ValidationHandsOverOnlyWhatChanged) {
    GlTestContext t;
    backend.ClearCalls();
    __glValidateState(t.ctx);
    EXPECT_TRUE(backend.CallsOf(kHookValidateState).empty());
    t.ctx->be.cached_draw = &t;
    // The summary bit sits one above the group index: group 3 goes with 0x10, which is 1 << 4, and
    // group 0 with 0x2, which is 1 << 1.
    t.ctx->state.summary = 0x10;
    t.ctx->state.group[3] = 0x40;  // a material change keeps the cached draw
    // Setting the marks alone is not enough. Validation compares values and drops a mark whose
    // value has not changed, so the value has to move too.
    t.ctx->state.lighting.front.indexes[0] = 5.0f;
    __glValidateState(t.ctx);
    EXPECT_EQ(t.ctx->be.cached_draw, &t);
    t.ctx->state.summary = 0x2;
    t.ctx->state.group[0] = 0x1;
    t.ctx->state.viewport[0] = 3;
    __glValidateState(t.ctx);
    EXPECT_EQ(t.ctx->be.cached_draw, nullptr);
    EXPECT_EQ(backend.CallsOf(kHookValidateState).size(), 2u);
    EXPECT_EQ(t.ctx->state.summary, 0u);
}

TEST_F(GlContextTest, ShareTakesTheSourcesNamespaces) {
    GlTestContext a;
    GlTestContext b;
    ASSERT_NE(a.ctx->ns.textures, b.ctx->ns.textures);
    // The context that receives the namespaces comes first and the source second.
    EXPECT_EQ(b.ctx->methods.share_lists(b.ctx, a.ctx), 1);
    EXPECT_EQ(b.ctx->ns.textures, a.ctx->ns.textures);
    EXPECT_EQ(b.ctx->ns.buffers, a.ctx->ns.buffers);
    EXPECT_EQ(backend.ModuleCalls("share_list_state"), 1u);
    EXPECT_EQ(backend.ModuleCalls("share_program_state"), 1u);
    // Each namespace counts its users: b's own were released, and a's
    // outlive b.
    EXPECT_EQ(static_cast<GlNamespace*>(a.ctx->ns.buffers)->refs, 2);
    EXPECT_EQ(static_cast<GlNamespace*>(a.ctx->ns.textures)->refs, 2);
}

}  // namespace
}  // namespace nivra_test
