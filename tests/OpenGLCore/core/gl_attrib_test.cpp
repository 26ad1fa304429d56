// The attribute stacks through the GL entries: depths of a fresh context,
// every saved group restored (a full glGet snapshot compared after push,
// change everything, pop), overflow and underflow, the enable group saved
// whatever the mask, out of memory at a push, the client stack, and the
// context copy (never multisample state; refused for a source current on
// another thread).
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "OpenGLCore/core/gl_attrib.h"
#include "tests/OpenGLCore/core/gl_call.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace nivra_test {
namespace {

using Snapshot = std::map<GLenum, std::vector<GLfloat>>;

constexpr GLenum kAttribStackDepth = 0x0BB0, kClientAttribStackDepth = 0x0BB1, kFogStart = 0x0B63,
                 kPointSmooth = 0x0B10, kSampleCoverageValue = 0x80AA, kVertexArray = 0x8074, kFog = 0x0B60;

// glGetError clears the flag it returns, so each check uses up the error it sees. A second call in
// a row gives GL_NO_ERROR.
GLenum Error() { return GlStub<GLenum>(kSlot_glGetError)(); }

// Every name glGetFloatv answers, with its values (the stack depths left
// out: they are what moves).
Snapshot Take() {
    // Probes every number below 0x9000 and keeps those the get accepts. A refused name raises an
    // error that Error() consumes, so the next name starts with a clean flag. An error pending on
    // entry is consumed too, so callers must check theirs first.
    auto get = GlStub<void, GLenum, GLfloat*>(kSlot_glGetFloatv);
    Snapshot s;
    for (GLenum n = 0; n < 0x9000; ++n) {
        if (n == kAttribStackDepth || n == kClientAttribStackDepth) continue;
        // Sixteen floats hold a 4x4 matrix. Shorter answers leave the filler in the tail, so two
        // snapshots of the same name still compare equal, and a stray extra write would show.
        std::vector<GLfloat> v(16, -12345.0f);
        get(n, v.data());
        if (Error() == GL_NO_ERROR) s[n] = v;
    }
    return s;
}

// Walks the names of a only: a name missing from b counts as a difference, a name found only in b
// does not. Values are compared exactly, since a restore must bring back the same bits rather than
// something close.
size_t Differences(const Snapshot& a, const Snapshot& b) {
    size_t n = 0;
    for (const auto& [name, values] : a) {
        auto it = b.find(name);
        if (it == b.end() || it->second != values) {
            ++n;
            // ADD_FAILURE does not stop the test, so one run reports every name that was not
            // restored.
            ADD_FAILURE() << "differs: 0x" << std::hex << name;
        }
    }
    return n;
}

// Changes the state of every group the stacks keep, through the entries.
void ChangeEverything() {
    // Each value has to differ from the default of a fresh context, otherwise a group that was
    // never restored would look restored.
    auto enable = GlStub<void, GLenum>(kSlot_glEnable);
    auto disable = GlStub<void, GLenum>(kSlot_glDisable);
    for (GLenum cap : {0x0B60u, 0x0B44u, 0x4003u, 0x3002u, 0x0C11u, 0x0B10u, 0x0B71u, 0x0BE2u, 0x0B90u, 0x0BA1u,
                       0x0B50u, 0x0B24u, 0x8037u, 0x0DE1u})
        enable(cap);
    // Dithering is the odd one out: it starts enabled, so disabling it is what moves its flag.
    disable(0x0BD0);  // dither
    GlStub<void, GLenum, GLfloat>(kSlot_glFogf)(kFogStart, 3.0f);
    const GLfloat fog_color[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    GlStub<void, GLenum, const GLfloat*>(kSlot_glFogfv)(0x0B66, fog_color);
    GlStub<void, GLfloat>(kSlot_glPointSize)(4.0f);
    GlStub<void, GLfloat>(kSlot_glLineWidth)(3.0f);
    GlStub<void, GLint, GLushort>(kSlot_glLineStipple)(2, 0xF0F0);
    GlStub<void, GLenum, GLenum>(kSlot_glPolygonMode)(0x0408, 0x1B01);
    GlStub<void, GLenum>(kSlot_glCullFace)(0x0404);
    GlStub<void, GLenum>(kSlot_glFrontFace)(0x0900);
    GlStub<void, GLfloat, GLfloat>(kSlot_glPolygonOffset)(1.0f, 2.0f);
    GlStub<void, GLenum>(kSlot_glDepthFunc)(0x0207);
    GlStub<void, GLclampd>(kSlot_glClearDepth)(0.5);
    GlStub<void, GLboolean>(kSlot_glDepthMask)(0);
    GlStub<void, GLclampd, GLclampd>(kSlot_glDepthRange)(0.25, 0.75);
    GlStub<void, GLenum, GLint, GLuint>(kSlot_glStencilFunc)(0x0207, 3, 0xF);
    GlStub<void, GLenum, GLenum, GLenum>(kSlot_glStencilOp)(0x1E01, 0x1E02, 0x1E01);
    GlStub<void, GLint>(kSlot_glClearStencil)(5);
    GlStub<void, GLuint>(kSlot_glStencilMask)(0x3);
    GlStub<void, GLint, GLint, GLsizei, GLsizei>(kSlot_glViewport)(1, 2, 30, 40);
    GlStub<void, GLint, GLint, GLsizei, GLsizei>(kSlot_glScissor)(3, 4, 50, 60);
    GlStub<void, GLenum>(kSlot_glMatrixMode)(0x1701);
    GlStub<void, GLenum, GLclampf>(kSlot_glAlphaFunc)(0x0201, 0.25f);
    GlStub<void, GLenum, GLenum>(kSlot_glBlendFunc)(0x0302, 1);
    GlStub<void, GLenum>(kSlot_glLogicOp)(0x1503);
    GlStub<void, GLclampf, GLclampf, GLclampf, GLclampf>(kSlot_glClearColor)(0.1f, 0.2f, 0.3f, 0.4f);
    GlStub<void, GLboolean, GLboolean, GLboolean, GLboolean>(kSlot_glColorMask)(1, 0, 1, 0);
    GlStub<void, GLenum, GLenum>(kSlot_glHint)(0x0C54, 0x1102);
    GlStub<void, GLfloat, GLfloat, GLfloat, GLfloat>(kSlot_glClearAccum)(0.5f, 0.5f, 0.5f, 0.5f);
    GlStub<void, GLenum>(kSlot_glShadeModel)(0x1D00);
    GlStub<void, GLenum, GLfloat>(kSlot_glLightModelf)(0x0B52, 1.0f);
    GlStub<void, GLenum, GLenum>(kSlot_glColorMaterial)(0x0404, 0x1200);
    GlStub<void, GLfloat, GLfloat, GLfloat, GLfloat>(kSlot_glColor4f)(0.1f, 0.2f, 0.3f, 0.4f);
    GlStub<void, GLfloat, GLfloat, GLfloat>(kSlot_glNormal3f)(0.0f, 1.0f, 0.0f);
    GlStub<void, GLfloat, GLfloat, GLfloat>(kSlot_glSecondaryColor3f)(0.5f, 0.25f, 0.125f);
    // glWindowPos sets window coordinates directly, so the raster position becomes 7, 9 whatever
    // viewport and matrix mode were set above.
    GlStub<void, GLfloat, GLfloat>(kSlot_glWindowPos2f)(7.0f, 9.0f);
    GlStub<void, GLclampf, GLboolean>(kSlot_glSampleCoverage)(0.5f, 1);
    GlStub<void, GLenum>(kSlot_glDrawBuffer)(0x0404);
    GlStub<void, GLenum>(kSlot_glReadBuffer)(0x0404);
    const GLdouble plane[4] = {1, 2, 3, 4};
    // glGetFloatv answers a clip plane name with its enable flag, not its equation, so the
    // snapshots compare only the flag for this plane.
    GlStub<void, GLenum, const GLdouble*>(kSlot_glClipPlane)(0x3002, plane);
}

class GlAttribTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test calls the entries
    // without a context.
    void SetUp() override { ASSERT_NE(t.ctx, nullptr); }
    GLint Depth(GLenum which) {
        // No stack depth is -1, so a query that writes nothing fails the caller's comparison.
        GLint v = -1;
        get_integer(which, &v);
        return v;
    }
    // Members are built in this order and destroyed in reverse: the back end outlives the context,
    // and the entries are fetched once the context exists.
    GlRecordingBackEnd backend;
    GlTestContext t;
    GlFn<void, GLenum, GLint*>::Type get_integer = GlStub<void, GLenum, GLint*>(kSlot_glGetIntegerv);
    GlFn<void, GLbitfield>::Type push = GlStub<void, GLbitfield>(kSlot_glPushAttrib);
    GlFn<void>::Type pop = GlStub<void>(kSlot_glPopAttrib);
    GlFn<void, GLbitfield>::Type push_client = GlStub<void, GLbitfield>(kSlot_glPushClientAttrib);
    GlFn<void>::Type pop_client = GlStub<void>(kSlot_glPopClientAttrib);
};

TEST_F(GlAttribTest, EveryAttributeBitIsSavedAndRestored) {
    EXPECT_EQ(Depth(kAttribStackDepth), 0);
    EXPECT_EQ(Depth(kClientAttribStackDepth), 0);
    const Snapshot before = Take();
    push(GL_ALL_ATTRIB_BITS);
    EXPECT_EQ(Depth(kAttribStackDepth), 1);
    ChangeEverything();
    // Has to come before the next Take(), which would swallow the error. A refused call would
    // leave its state unchanged and weaken the test.
    ASSERT_EQ(Error(), GL_NO_ERROR);
    const Snapshot changed = Take();
    size_t moved = 0;
    // Adds 1 for each name whose values changed. Without this count the final comparison could
    // pass simply because nothing had moved.
    for (const auto& [name, values] : before) moved += changed.at(name) != values;
    EXPECT_GT(moved, 60u);  // the changes reach most of the groups
    pop();
    EXPECT_EQ(Error(), GL_NO_ERROR);
    EXPECT_EQ(Depth(kAttribStackDepth), 0);
    EXPECT_EQ(Differences(before, Take()), 0u);
}

TEST_F(GlAttribTest, TheEnableGroupIsSavedWhateverTheMask) {
    auto enable = GlStub<void, GLenum>(kSlot_glEnable);
    auto disable = GlStub<void, GLenum>(kSlot_glDisable);
    auto is_enabled = GlStub<GLboolean, GLenum>(kSlot_glIsEnabled);
    enable(kPointSmooth);
    push(0x2);  // GL_POINT_BIT
    disable(kPointSmooth);
    enable(kFog);  // not in the mask: its flag stays
    pop();
    EXPECT_EQ(is_enabled(kPointSmooth), 1);
    // Fog was off at the push. A pop that wrote back the whole saved enable group would turn it
    // off again, so 1 here shows that only the groups in the mask are restored.
    EXPECT_EQ(is_enabled(kFog), 1);
    // A push of nothing restores nothing.
    push(0);
    GlStub<void, GLenum, GLfloat>(kSlot_glFogf)(kFogStart, 8.0f);
    pop();
    GLfloat start = 0;
    GlStub<void, GLenum, GLfloat*>(kSlot_glGetFloatv)(kFogStart, &start);
    EXPECT_EQ(start, 8.0f);
    EXPECT_EQ(Error(), GL_NO_ERROR);
}

TEST_F(GlAttribTest, OverflowUnderflowAndOutOfMemory) {
    pop();
    // Read between the two pops, so that each stack has to raise its own underflow.
    EXPECT_EQ(Error(), GL_STACK_UNDERFLOW);
    pop_client();
    EXPECT_EQ(Error(), GL_STACK_UNDERFLOW);
    for (int k = 0; k < 16; ++k) push(GL_ALL_ATTRIB_BITS);
    // One check covers all sixteen pushes, because an error stays pending until it is read.
    EXPECT_EQ(Error(), GL_NO_ERROR);
    push(GL_ALL_ATTRIB_BITS);
    EXPECT_EQ(Error(), GL_STACK_OVERFLOW);
    EXPECT_EQ(Depth(kAttribStackDepth), 16);
    for (int k = 0; k < 16; ++k) pop();
    EXPECT_EQ(Error(), GL_NO_ERROR);
    for (int k = 0; k < 16; ++k) push_client(0x3);
    push_client(0x3);
    EXPECT_EQ(Error(), GL_STACK_OVERFLOW);
    EXPECT_EQ(Depth(kClientAttribStackDepth), 16);

    // Out of memory at the first push to a new depth: nothing is pushed.
    pop();
    // The attribute stack is empty again while the client stack still holds 16, so the two depths
    // are independent.
    EXPECT_EQ(Error(), GL_STACK_UNDERFLOW);
    // The first context has already pushed to every depth, so a new one is needed to meet a first
    // push again.
    GlTestContext fresh;
    ASSERT_NE(fresh.ctx, nullptr);
    // The argument counts allocations from here: 1 fails the next one, 2 lets one through and
    // fails the second.
    GlRecordingBackEnd::FailAllocation(1);
    push(GL_ALL_ATTRIB_BITS);
    EXPECT_EQ(Error(), GL_OUT_OF_MEMORY);
    EXPECT_EQ(Depth(kAttribStackDepth), 0);
    GlRecordingBackEnd::FailAllocation(2);  // the record is had, the current values' block is not
    push(0x1);
    EXPECT_EQ(Error(), GL_OUT_OF_MEMORY);
    EXPECT_EQ(Depth(kAttribStackDepth), 0);
    // The same push now succeeds, so the failure fires once and leaves the stack usable.
    push(0x1);
    EXPECT_EQ(Error(), GL_NO_ERROR);
    EXPECT_EQ(Depth(kAttribStackDepth), 1);
    // Inside glBegin/glEnd nothing moves.
    GlStub<void, GLenum>(kSlot_glBegin)(GL_POINTS);
    push(0);
    pop();
    GlStub<void>(kSlot_glEnd)();
    // Read after glEnd, since glGetError is itself an error inside the pair. The depth alone would
    // also be 1 if both calls had worked, and the error alone would appear if just one was
    // refused. Together they show that both were.
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
    EXPECT_EQ(Depth(kAttribStackDepth), 1);
}

TEST_F(GlAttribTest, ClientAttributesKeepTheArrays) {
    auto enable_client = GlStub<void, GLenum>(kSlot_glEnableClientState);
    auto disable_client = GlStub<void, GLenum>(kSlot_glDisableClientState);
    auto is_enabled = GlStub<GLboolean, GLenum>(kSlot_glIsEnabled);
    enable_client(kVertexArray);
    push_client(0x2);  // GL_CLIENT_VERTEX_ARRAY_BIT
    disable_client(kVertexArray);
    pop_client();
    EXPECT_EQ(is_enabled(kVertexArray), 1);
    push_client(0x1);  // pixel store only: the arrays stay as they are
    disable_client(kVertexArray);
    pop_client();
    EXPECT_EQ(is_enabled(kVertexArray), 0);
    EXPECT_EQ(Error(), GL_NO_ERROR);
}

TEST(GlCopyContextTest, CopiesTheGroupsButNeverMultisampleState) {
    GlRecordingBackEnd backend;
    GlTestContext source;
    ASSERT_NE(source.ctx, nullptr);
    GlStub<void, GLenum, GLfloat>(kSlot_glFogf)(kFogStart, 6.0f);
    GlStub<void, GLclampf, GLboolean>(kSlot_glSampleCoverage)(0.25f, 1);
    GlStub<void, GLenum>(kSlot_glEnable)(kFog);
    source.ctx->methods.lose_current(source.ctx, &source.saved);
    GlTestContext dest;
    ASSERT_NE(dest.ctx, nullptr);
    __glSetCurrentContext(source.ctx);  // the copy reads the source's live state
    EXPECT_EQ(dest.ctx->methods.copy_context(dest.ctx, source.ctx, GL_ALL_ATTRIB_BITS), 1);
    // The gets below must read the destination. With the source still current, the fog check would
    // pass on the source's own 6.0.
    __glSetCurrentContext(dest.ctx);
    GLfloat start = 0, coverage = 0;
    GlStub<void, GLenum, GLfloat*>(kSlot_glGetFloatv)(kFogStart, &start);
    GlStub<void, GLenum, GLfloat*>(kSlot_glGetFloatv)(kSampleCoverageValue, &coverage);
    EXPECT_EQ(start, 6.0f);
    EXPECT_EQ(coverage, 1.0f);  // the default, not the source's 0.25
    auto is_enabled = GlStub<GLboolean, GLenum>(kSlot_glIsEnabled);
    EXPECT_EQ(is_enabled(kFog), 1);

    // A source current on another thread is refused and left alone.
    source.ctx->thread_slot = 5;
    // Moves the destination away from 6.0, so a copy that went through despite the refusal would
    // show.
    GlStub<void, GLenum, GLfloat>(kSlot_glFogf)(kFogStart, 1.0f);
    EXPECT_EQ(dest.ctx->methods.copy_context(dest.ctx, source.ctx, 0x80), 0);
    GlStub<void, GLenum, GLfloat*>(kSlot_glGetFloatv)(kFogStart, &start);
    EXPECT_EQ(start, 1.0f);
    // Reset before source goes out of scope, so its teardown does not meet a context still marked
    // with slot 5.
    source.ctx->thread_slot = -1;
}

}  // namespace
}  // namespace nivra_test
