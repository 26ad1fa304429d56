// The dispatch tables and entry stubs: the argument words of every slot,
// the null table, the table handed to the runtime, the name table, the
// selector's copies at glBegin/glEnd and glNewList/glEndList, and errors.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/core/gl_entries.h"
#include "tests/OpenGLCore/core/stack_call.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace nivra_test {
namespace {

// Tests in this class go through the entry stubs, which act on the calling thread's current
// context. That pointer outlives a single test, so it is cleared before and after each one.
class GlDispatchTest : public ::testing::Test {
protected:
    void SetUp() override { __glSetCurrentContext(nullptr); }
    void TearDown() override { __glSetCurrentContext(nullptr); }
    GlRecordingBackEnd backend;
};

// Through the stubs of the table the runtime gets.
template <class F>
F Stub(GlSlot slot) {
    // F must carry the slot's true signature and calling convention. The called entry removes its
    // own arguments, so a wrong type would leave the stack pointer off after the call.
    return reinterpret_cast<F>(const_cast<void*>(__glGetProcTable()->slots[slot]));
}

// The word counts decide which do-nothing entry a slot gets and how much that entry removes from
// the stack. The largest is 14, for glMap2d: four doubles make 8 words, and the target, two
// strides, two orders and the pointer make 6 more.
TEST_F(GlDispatchTest, ArgumentWordsCoverEverySlotAndFollowThePrototypes) {
    for (uint32_t k = 0; k < kGlSlotCount; ++k) EXPECT_LE(kGlSlotArgWords[k], 14u) << kGlSlotNames[k];
    // Words worked out from the published prototypes (a double is two).
    const struct {
        GlSlot slot;
        uint8_t words;
    } cases[] = {
        {kSlot_glEnd, 0},          {kSlot_glBegin, 1},           {kSlot_glVertex3f, 3},
        {kSlot_glVertex3d, 6},     {kSlot_glClearDepth, 2},      {kSlot_glRectdv, 2},
        {kSlot_glTexImage2D, 9},   {kSlot_glTexSubImage3D, 11},  {kSlot_glFrustum, 12},
        {kSlot_glMap2d, 14},       {kSlot_glMultiTexCoord4d, 9}, {kSlot_glColorFragmentOp3ATI, 13},
        {kSlot_glDepthBoundsEXT, 4}, {kSlot_glProgramEnvParameter4d, 10}, {kSlot_glGetError, 0},
        {kSlot_glPointParameteri, 2}, {kSlot___glUnnamedSlot485, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(kGlSlotArgWords[c.slot], c.words) << kGlSlotNames[c.slot];
}

// An entry that removes the wrong number of words still returns zero, so the balance of the stack
// is checked separately from the result.
TEST_F(GlDispatchTest, NullTableEntriesReturnZeroAndRemoveTheirArguments) {
    const GlDispatchTable& null = __glNullDispatchTable();
    // This field is a fixed number and does not bound the loop; the slots are walked up to
    // kGlSlotCount.
    EXPECT_EQ(null.count, 336u);
    for (uint32_t k = 0; k < kGlSlotCount; ++k) {
        ASSERT_NE(null.slots[k], nullptr) << k;
        EXPECT_EQ(null.slots[k], __glNopEntry(kGlSlotArgWords[k])) << kGlSlotNames[k];
        StackCall r = CallWithWords(null.slots[k], kGlSlotArgWords[k]);
        EXPECT_EQ(r.result, 0u) << kGlSlotNames[k];
        EXPECT_TRUE(r.balanced) << kGlSlotNames[k];
    }
}

TEST_F(GlDispatchTest, EveryStubOfTheNullContextReturnsZeroWithTheStackBalanced) {
    GlOsServices os = GlRecordingBackEnd::Services(nullptr);
    GlContext* null_ctx = __glCreateContext(&os, nullptr);
    ASSERT_NE(null_ctx, nullptr);
    // The null context has to be current before the install call, which works on the thread's
    // current context and returns it.
    __glSetCurrentContext(null_ctx);
    ASSERT_EQ(__glInstallNullDispatch(), null_ctx);
    for (uint32_t k = 0; k < kGlSlotCount; ++k) {
        StackCall r = CallWithWords(__glStubOf(k), kGlSlotArgWords[k]);
        EXPECT_EQ(r.result, 0u) << kGlSlotNames[k];
        EXPECT_TRUE(r.balanced) << kGlSlotNames[k];
    }
    // Made not current before it is destroyed, so the thread is not left pointing at freed memory.
    __glSetCurrentContext(nullptr);
    null_ctx->methods.destroy(null_ctx);
}

// The commands may well fail with GL errors when called in this way; what counts is that every
// entry removes exactly its own words. Commands such as glEnd and glEndList also run here, without
// a matching start, and must leave the outside copy in force.
TEST_F(GlDispatchTest, EveryStubOfARealContextLeavesTheStackBalanced) {
    GlTestContext t;
    ASSERT_NE(t.ctx, nullptr);
    for (uint32_t k = 0; k < kGlSlotCount; ++k) {
        if (k == kSlot_glNewList || k == kSlot_glBegin) continue;  // would change the copy in force
        EXPECT_TRUE(CallWithWords(__glStubOf(k), kGlSlotArgWords[k]).balanced) << kGlSlotNames[k];
    }
    EXPECT_EQ(t.ctx->selector, GlSelectorOf(t.ctx, t.ctx->outside));
}

TEST_F(GlDispatchTest, AThreadWithoutAContextReachesTheNullEntries) {
    // A new thread starts without a current context of its own, whatever the main thread has. The
    // thread object must be joined before it is destroyed, or the program would be terminated.
    std::thread([] {
        EXPECT_EQ(__glGetCurrentContext(), nullptr);
        for (uint32_t k : {kSlot_glBegin, kSlot_glGetError, kSlot_glMap2d, kSlot_glGetString}) {
            StackCall r = CallWithWords(__glStubOf(k), kGlSlotArgWords[k]);
            EXPECT_EQ(r.result, 0u) << kGlSlotNames[k];
            EXPECT_TRUE(r.balanced) << kGlSlotNames[k];
        }
    }).join();
}

// An entry that records what the stub handed it.
GLenum g_pname;
GLint g_param;
// Has the signature and calling convention of the slot it replaces, so it removes the two words
// that the stub's caller pushed.
GLAPIENTRY void RecordPointParameteri(GLenum pname, GLint param) {
    g_pname = pname;
    g_param = param;
}

TEST_F(GlDispatchTest, TheTableOfStubsAndItsSpotChecks) {
    const GlDispatchTable* t = __glGetProcTable();
    EXPECT_EQ(t->count, 336u);
    for (uint32_t k = 0; k < kGlSlotCount; ++k) EXPECT_EQ(t->slots[k], __glStubOf(k));
    EXPECT_EQ(std::strcmp(kGlSlotNames[kSlot_glArrayElement], "glArrayElement"), 0);
    // A stub hands the entry of the copy in force the caller's arguments.
    GlTestContext c;
    // Changes this context's outside copy and nothing else. The stub looks the entry up when it is
    // called, so the change takes effect at once, and the two different argument values would
    // reveal a swap.
    c.ctx->outside.slots[kSlot_glPointParameteri] = reinterpret_cast<GlEntry>(&RecordPointParameteri);
    Stub<void(GLAPIENTRY*)(GLenum, GLint)>(kSlot_glPointParameteri)(0x8126, 7);
    EXPECT_EQ(g_pname, 0x8126u);
    EXPECT_EQ(g_param, 7);
}

// Aliases lead to the same stub because their rows name the same slot. The match is exact: wrong
// case, a shortened name and the empty string all give null, and so does glBegin, although it has
// a slot and a stub.
TEST_F(GlDispatchTest, NameLookupAliasesAndNamesThatGiveNull) {
    const GlProcNameRow* rows = __glProcNameTable();
    auto find = [&](const char* n) { return __glLookupProcName(rows, kGlProcNameEnd, n); };
    EXPECT_EQ(find("glActiveTexture"), __glStubOf(kSlot_glActiveTexture));
    EXPECT_EQ(find("glActiveTextureARB"), find("glActiveTexture"));
    EXPECT_EQ(find("glAttachObjectARB"), __glStubOf(kSlot_glAttachShader));
    EXPECT_EQ(find("glAttachShader"), find("glAttachObjectARB"));
    EXPECT_EQ(find("glDeleteVertexShadersEXT"), __glStubOf(kSlot_glDeleteVertexShaderEXT));
    EXPECT_EQ(find("glStencilOpSeparateATI"), __glStubOf(kSlot_glStencilOpSeparate));
    EXPECT_EQ(find("glPointParameteri"), __glStubOf(kSlot_glPointParameteri));
    for (const char* absent : {"glPointParameteriARB", "glCurrentPaletteMatrixARB", "glxGetProcAddressARB",
                               "glactivetexture", "glActiveTextur", "glBegin", ""})
        EXPECT_EQ(find(absent), nullptr) << absent;
    // The table ends at the first row whose extension is not below kGlProcNameEnd. Adding or
    // removing a name changes the expected 738.
    size_t n = 0;
    while (rows[n].extension < kGlProcNameEnd) ++n;
    EXPECT_EQ(n, 738u);
}

// The selector says which of the context's tables the stubs use. glBegin points it at the capture
// copy and glEnd puts it back, so the same vertex function has no effect before the pair and
// stores a vertex within it.
TEST_F(GlDispatchTest, GlBeginAndGlEndSwitchBetweenTheOutsideAndInsideCopies) {
    GlTestContext t;
    GlContext* ctx = t.ctx;
    ASSERT_EQ(ctx->selector, GlSelectorOf(ctx, ctx->outside));
    auto vertex = Stub<void(GLAPIENTRY*)(GLfloat, GLfloat, GLfloat)>(kSlot_glVertex3f);
    vertex(1, 2, 3);  // outside: no effect
    EXPECT_EQ(ctx->imm.vertex_count, 0u);
    Stub<void(GLAPIENTRY*)(GLenum)>(kSlot_glBegin)(4);  // GL_TRIANGLES
    EXPECT_EQ(ctx->selector, GlSelectorOf(ctx, ctx->capture));
    vertex(1, 2, 3);
    vertex(4, 5, 6);
    vertex(7, 8, 9);
    EXPECT_EQ(ctx->imm.vertex_count, 3u);
    Stub<void(GLAPIENTRY*)()>(kSlot_glEnd)();
    EXPECT_EQ(ctx->selector, GlSelectorOf(ctx, ctx->outside));
    EXPECT_EQ(ctx->imm.begin_mode, 3u);  // the batch is pending
    // The colour may wait in the immediate-mode data, so the test flushes before it reads
    // current_color.
    Stub<void(GLAPIENTRY*)(GLfloat, GLfloat, GLfloat)>(kSlot_glColor3f)(0.25f, 0.5f, 0.75f);
    Stub<void(GLAPIENTRY*)()>(kSlot_glFlush)();  // a colour given outside is current by the next draw
    EXPECT_EQ(ctx->state.current_color[1], 0.5f);
    EXPECT_EQ(Stub<GLenum(GLAPIENTRY*)()>(kSlot_glGetError)(), GL_NO_ERROR);
}

TEST_F(GlDispatchTest, CompileModeRunsObjectCommandsAtOnceAndNoOpsDoNothing) {
    GlTestContext t;
    GlContext* ctx = t.ctx;
    // Kept for comparison: glNewList must store this value in saved_selector, and glEndList must
    // restore it.
    uint32_t outside = ctx->selector;
    Stub<void(GLAPIENTRY*)(GLuint, GLenum)>(kSlot_glNewList)(1, GL_COMPILE);
    EXPECT_EQ(ctx->selector, GlSelectorOf(ctx, ctx->compile));
    EXPECT_EQ(ctx->saved_selector, outside);
    // An empty compile entry: nothing runs, nothing is recorded.
    EXPECT_EQ(ctx->compile.slots[kSlot_glGenVertexShadersEXT], __glNopEntry(1));
    // The do-nothing entry takes one word and returns 0, so no shader names are handed out while a
    // list is being compiled.
    EXPECT_EQ(reinterpret_cast<GLuint(GLAPIENTRY*)(GLuint)>(
                  const_cast<void*>(__glStubOf(kSlot_glGenVertexShadersEXT)))(3),
              0u);
    // A begin/end pair in compile mode is recorded, not run.
    Stub<void(GLAPIENTRY*)(GLenum)>(kSlot_glBegin)(4);
    // The mode stays 0, the idle value, because the compile copy records glBegin and does not
    // start a primitive.
    EXPECT_EQ(ctx->imm.begin_mode, 0u);
    // Object commands run at once: glGetError and glEndList.
    Stub<void(GLAPIENTRY*)(GLuint, GLenum)>(kSlot_glNewList)(2, GL_COMPILE);  // nested: an error
    // glGetError shares its entry with the execute table, so it answers during compilation and is
    // not stored in the list.
    EXPECT_EQ(Stub<GLenum(GLAPIENTRY*)()>(kSlot_glGetError)(), GL_INVALID_OPERATION);
    Stub<void(GLAPIENTRY*)()>(kSlot_glEndList)();
    EXPECT_EQ(ctx->selector, outside);
    // Nothing reached the drawing path during the whole test.
    EXPECT_EQ(backend.CallsOf(kHookValidateDraw).size(), 0u);
}

// The first error is held until glGetError reads it, and errors raised in the meantime are
// dropped. That is why the second read finds none, although three commands failed.
TEST_F(GlDispatchTest, OfTwoErrorsInARowGlGetErrorReportsTheFirst) {
    GlTestContext t;
    auto get_error = Stub<GLenum(GLAPIENTRY*)()>(kSlot_glGetError);
    Stub<void(GLAPIENTRY*)()>(kSlot_glEnd)();            // outside glBegin: GL_INVALID_OPERATION
    Stub<void(GLAPIENTRY*)(GLenum)>(kSlot_glBegin)(99);  // GL_INVALID_ENUM
    Stub<void(GLAPIENTRY*)(GLuint, GLenum)>(kSlot_glNewList)(0, GL_COMPILE);  // GL_INVALID_VALUE
    EXPECT_EQ(get_error(), GL_INVALID_OPERATION);
    EXPECT_EQ(get_error(), GL_NO_ERROR);
    // A failed glBegin or glNewList must not switch copies, or the next command would go to the
    // wrong table.
    EXPECT_EQ(t.ctx->selector, GlSelectorOf(t.ctx, t.ctx->outside));
}

// The copies begin from the execute table and differ where a mode needs other behaviour. Capture
// keeps the real glVertex3f, outside replaces it because a vertex there has no effect, and compile
// keeps the commands that must run at once.
TEST_F(GlDispatchTest, TheFourCopiesOfANewContext) {
    GlTestContext t;
    GlContext* ctx = t.ctx;
    const GlDispatchTable& exec = __glExecuteDispatchTable();
    EXPECT_EQ(ctx->capture.slots[kSlot_glVertex3f], exec.slots[kSlot_glVertex3f]);
    EXPECT_NE(ctx->outside.slots[kSlot_glVertex3f], exec.slots[kSlot_glVertex3f]);
    // This holds while geometry caching is off; a context that caches may have a different glBegin
    // here.
    EXPECT_EQ(ctx->outside.slots[kSlot_glBegin], exec.slots[kSlot_glBegin]);  // no geometry caching
    EXPECT_EQ(ctx->compile.slots[kSlot_glGetError], exec.slots[kSlot_glGetError]);
    EXPECT_EQ(ctx->compile.slots[kSlot_glGenTextures], exec.slots[kSlot_glGenTextures]);
    // A null slot would crash the first application that called it, so each copy must be filled
    // completely.
    for (const GlDispatchTable* t2 : {&ctx->outside, &ctx->capture, &ctx->replay, &ctx->compile}) {
        EXPECT_EQ(t2->count, 336u);
        for (uint32_t k = 0; k < kGlSlotCount; ++k) EXPECT_NE(t2->slots[k], nullptr) << k;
    }
    // The unnamed slot shares the entry of glIndexd, which takes one double, and so has two
    // argument words in the table checked above.
    EXPECT_EQ(exec.slots[kSlot___glUnnamedSlot485], exec.slots[kSlot_glIndexd]);
}

// Marking takes no context argument and still reaches the context current on this thread, while
// clearing is given the context explicitly.
TEST_F(GlDispatchTest, PaletteDisplayBit) {
    GlTestContext t;
    __glMarkPaletteDisplay();
    EXPECT_TRUE(t.ctx->flags & kCtxFlagPaletteDisplay);
    __glClearPaletteDisplay(t.ctx);
    EXPECT_FALSE(t.ctx->flags & kCtxFlagPaletteDisplay);
}

}  // namespace
}  // namespace nivra_test
