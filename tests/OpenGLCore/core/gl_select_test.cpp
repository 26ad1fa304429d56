// Selection and feedback through the GL entries: the name stack and its
// errors, the hit records in the application's buffer (overflow, depth
// words), the feedback buffer, its types' layouts and overflow.
#include <gtest/gtest.h>

#include <vector>

#include "OpenGLCore/core/gl_select.h"
#include "OpenGLCore/core/gl_state_enums.h"
#include "tests/OpenGLCore/core/gl_call.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace nivra_test {
namespace {

// Drives selection and feedback through the entry stubs, as an application would, while hits and
// vertices go straight in through __glSelectHit and __glFeedbackVertex, so nothing has to be
// drawn. The checks compare the application's buffer with the select, feedback and state fields of
// the context. A buffer has to be set before its mode is entered. The mode call both switches the
// mode and returns the result of the one in force before, so its return value ends most sequences.
class GlSelectTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests use t.ctx without checking
    // it again.
    void SetUp() override { ASSERT_NE(t.ctx, nullptr); }
    GLenum Error() { return get_error(); }
    GLint Mode(GLenum mode) { return render_mode(mode); }

    // Members are built in this order and destroyed in reverse: the back end exists before the
    // context and outlives it.
    GlRecordingBackEnd backend;
    GlTestContext t;
    GlFn<GLenum>::Type get_error = GlStub<GLenum>(kSlot_glGetError);
    GlFn<GLint, GLenum>::Type render_mode = GlStub<GLint, GLenum>(kSlot_glRenderMode);
    GlFn<void, GLsizei, GLuint*>::Type select_buffer = GlStub<void, GLsizei, GLuint*>(kSlot_glSelectBuffer);
    GlFn<void>::Type init_names = GlStub<void>(kSlot_glInitNames);
    GlFn<void, GLuint>::Type load_name = GlStub<void, GLuint>(kSlot_glLoadName);
    GlFn<void, GLuint>::Type push_name = GlStub<void, GLuint>(kSlot_glPushName);
    GlFn<void>::Type pop_name = GlStub<void>(kSlot_glPopName);
    GlFn<void, GLsizei, GLenum, GLfloat*>::Type feedback_buffer =
        GlStub<void, GLsizei, GLenum, GLfloat*>(kSlot_glFeedbackBuffer);
    GlFn<void, GLfloat>::Type pass_through = GlStub<void, GLfloat>(kSlot_glPassThrough);
    GlFn<void, GLenum>::Type begin = GlStub<void, GLenum>(kSlot_glBegin);
    GlFn<void>::Type end = GlStub<void>(kSlot_glEnd);
};

TEST_F(GlSelectTest, HitRecordsCarryTheNamesFromTheBottomAndScaledDepths) {
    std::vector<GLuint> buf(16, 0xDEADBEEF);
    select_buffer(16, buf.data());
    EXPECT_EQ(Mode(GL_SELECT), 0);
    init_names();
    push_name(7);
    push_name(9);
    // Two hits with no name change between them merge into one pending record: minimum 0.25,
    // maximum 0.5, names 7 and 9.
    __glSelectHit(t.ctx, 0.5f, 1.0f);
    __glSelectHit(t.ctx, 0.25f, 1.0f);
    load_name(11);  // the pending hit is written before the top changes
    __glSelectHit(t.ctx, 1.0f, 1.0f);
    __glSelectHit(t.ctx, 0.0f, 1.0f);
    // Popping also writes the pending record first, so it still carries 7 and 11 although only 7
    // stays on the stack.
    pop_name();
    EXPECT_EQ(Error(), GL_NO_ERROR);
    const std::vector<GLuint> expected = {
        2, 0x40000000u, 0x80000000u, 7, 9,   // 0.25 x 4294967295 + 0.5 = 1073741824.25
        2, 0x00000000u, 0xFFFFFFFFu, 7, 11,  // 0.0 and 1.0
    };
    // Each record is name count, minimum, maximum and then the names: 3 + 2 = 5 words, 10 for
    // both. Word 10 must still hold the fill value.
    EXPECT_EQ(std::vector<GLuint>(buf.begin(), buf.begin() + 10), expected);
    EXPECT_EQ(buf[10], 0xDEADBEEFu);
    EXPECT_EQ(t.ctx->select.hit_count, 2u);
    EXPECT_EQ(t.ctx->state.select_hit.pending, 0);
    // The idle range is inverted, minimum 1 and maximum 0, so the first hit at any depth between
    // them sets both ends.
    EXPECT_EQ(t.ctx->state.select_hit.min_depth, 1.0f);
    EXPECT_EQ(t.ctx->state.select_hit.max_depth, 0.0f);
    EXPECT_EQ(t.ctx->select.overflow, 0);
    // Leaving GL_SELECT writes the pending hit and answers the hit count.
    __glSelectHit(t.ctx, 0.5f, 1.0f);
    EXPECT_EQ(Mode(GL_SELECT), 3);  // the same mode: the count, and counting goes on
    EXPECT_EQ(std::vector<GLuint>(buf.begin() + 10, buf.begin() + 14), (std::vector<GLuint>{1, 0x80000000u, 0x80000000u, 7}));
    EXPECT_EQ(Mode(GL_RENDER), 3);
    EXPECT_EQ(Mode(GL_SELECT), 0);
    // Entering GL_SELECT from GL_RENDER starts again at the front of the buffer.
    EXPECT_EQ(t.ctx->select.write_position, 0u);
}

TEST_F(GlSelectTest, ABufferOfTwoTakesTheCountAndMinimumAndTheHitStillCounts) {
    // The third element lies outside the size of 2 passed below and guards against a write past
    // the end.
    GLuint buf[3] = {0, 0, 0x5A5A5A5A};
    EXPECT_EQ(Mode(GL_SELECT), 0);
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);  // no selection buffer yet
    select_buffer(2, buf);
    Mode(GL_SELECT);
    init_names();
    push_name(4);
    __glSelectHit(t.ctx, 1.0f, 1.0f);
    // The record needs four words (1, minimum, maximum, 4) but two fit. The words that fit are
    // stored, overflow is set and the hit is still counted.
    __glWriteSelectHitRecord(t.ctx);
    EXPECT_EQ(buf[0], 1u);
    EXPECT_EQ(buf[1], 0xFFFFFFFFu);
    EXPECT_EQ(buf[2], 0x5A5A5A5Au);
    EXPECT_EQ(t.ctx->select.overflow, 1);
    EXPECT_EQ(t.ctx->select.hit_count, 1u);
    // After an overflow the mode change answers -1 in place of the count.
    EXPECT_EQ(Mode(GL_RENDER), -1);
    // A buffer of size 0 only counts.
    select_buffer(0, buf);
    Mode(GL_SELECT);
    __glSelectHit(t.ctx, 0.5f, 1.0f);
    __glWriteSelectHitRecord(t.ctx);
    EXPECT_EQ(t.ctx->select.overflow, 1);
    EXPECT_EQ(t.ctx->select.hit_count, 1u);
    EXPECT_EQ(buf[0], 1u);
}

TEST_F(GlSelectTest, NameStackErrorsAndTheModesThatIgnoreIt) {
    GLuint buf[4] = {};
    select_buffer(4, buf);
    // Outside GL_SELECT the entries return without an error or a change.
    load_name(1);
    pop_name();
    push_name(3);
    EXPECT_EQ(Error(), GL_NO_ERROR);
    // name_top points one past the top name, so an empty stack has name_top equal to name_base and
    // name_top[-1] is the top.
    EXPECT_EQ(t.ctx->select.name_top, t.ctx->select.name_base);
    Mode(GL_SELECT);
    load_name(1);
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
    pop_name();
    EXPECT_EQ(Error(), GL_STACK_UNDERFLOW);
    for (GLuint n = 0; n < kGlMaxNameStackDepth; ++n) push_name(n);
    EXPECT_EQ(Error(), GL_NO_ERROR);
    EXPECT_EQ(t.ctx->select.overflow, 0);
    // The refused push leaves the top name alone, but it sets the same overflow flag that a full
    // selection buffer sets.
    push_name(999);
    EXPECT_EQ(Error(), GL_STACK_OVERFLOW);
    EXPECT_EQ(t.ctx->select.overflow, 1);
    EXPECT_EQ(t.ctx->select.name_top[-1], kGlMaxNameStackDepth - 1);
    // glSelectBuffer: a negative size, or while selecting.
    select_buffer(-1, buf);
    EXPECT_EQ(Error(), GL_INVALID_VALUE);  // the size is checked first
    select_buffer(2, buf);
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);  // in GL_SELECT
    Mode(GL_RENDER);
    select_buffer(-1, buf);
    EXPECT_EQ(Error(), GL_INVALID_VALUE);
    // Both rejected calls left the size of 4 from the start of the test in place.
    EXPECT_EQ(t.ctx->select.buffer_size, 4);
    select_buffer(4, buf);
    EXPECT_EQ(t.ctx->select.overflow, 0);
    // Inside glBegin/glEnd nothing changes.
    Mode(GL_SELECT);
    init_names();
    begin(GL_POINTS);
    push_name(5);
    select_buffer(1, nullptr);
    end();
    // glGetError is itself an error between glBegin and glEnd, so the error is read only after
    // end().
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
    EXPECT_EQ(t.ctx->select.name_top, t.ctx->select.name_base);
    EXPECT_EQ(t.ctx->select.buffer, buf);
}

TEST_F(GlSelectTest, FeedbackLayoutsOfEachType) {
    // The three sources share no value, so a component taken from the wrong array shows up in the
    // comparison.
    const GLfloat window[4] = {1, 2, 3, 4}, color[4] = {0.1f, 0.2f, 0.3f, 0.4f}, tex[4] = {5, 6, 7, 8};
    const struct {
        GLenum type;
        std::vector<GLfloat> values;
    } cases[] = {
        {GL_2D, {1, 2}},
        {GL_3D, {1, 2, 3}},
        {GL_3D_COLOR, {1, 2, 3, 0.1f, 0.2f, 0.3f, 0.4f}},
        {GL_3D_COLOR_TEXTURE, {1, 2, 3, 0.1f, 0.2f, 0.3f, 0.4f, 5, 6, 7, 8}},
        {GL_4D_COLOR_TEXTURE, {1, 2, 3, 4, 0.1f, 0.2f, 0.3f, 0.4f, 5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        // The previous round left GL_FEEDBACK on, and the feedback buffer cannot be changed in
        // that mode.
        Mode(GL_RENDER);
        std::vector<GLfloat> buf(16, -1.0f);
        feedback_buffer(16, c.type, buf.data());
        Mode(GL_FEEDBACK);
        __glFeedbackVertex(t.ctx, window, color, tex);
        // The distance from start to position is the number of values written, from 2 for GL_2D to
        // 12 for GL_4D_COLOR_TEXTURE, so buf[n] stays inside the 16.
        const size_t n = static_cast<size_t>(t.ctx->feedback.position - t.ctx->feedback.start);
        EXPECT_EQ(std::vector<GLfloat>(buf.begin(), buf.begin() + n), c.values) << std::hex << c.type;
        EXPECT_EQ(buf[n], -1.0f);
    }
    EXPECT_EQ(Error(), GL_NO_ERROR);
}

TEST_F(GlSelectTest, FeedbackOverflowAndBufferErrors) {
    GLfloat buf[4] = {0, 0, 0, -1};
    feedback_buffer(3, GL_2D, buf);
    pass_through(5.0f);  // outside GL_FEEDBACK: nothing
    EXPECT_EQ(t.ctx->feedback.position, buf);
    Mode(GL_FEEDBACK);
    // Each pass-through writes the token 1792 and then its value. The first call fills slots 0 and
    // 1, the second puts its token in slot 2, and 6.0 would need slot 3, past the size of 3.
    pass_through(5.0f);
    pass_through(6.0f);  // the token fits, the value does not; all later values are dropped
    EXPECT_EQ(buf[0], 1792.0f);
    EXPECT_EQ(buf[1], 5.0f);
    EXPECT_EQ(buf[2], 1792.0f);
    EXPECT_EQ(buf[3], -1.0f);
    EXPECT_EQ(t.ctx->feedback.overflow, 1);
    __glFeedbackWrite(t.ctx, 9.0f);
    EXPECT_EQ(t.ctx->feedback.position, buf + 3);
    EXPECT_EQ(Error(), GL_NO_ERROR);  // overflow is no GL error
    EXPECT_EQ(Mode(GL_FEEDBACK), -1);

    feedback_buffer(4, GL_2D, buf);
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);  // in GL_FEEDBACK
    Mode(GL_RENDER);
    const struct {
        GLsizei size;
        GLenum type;
        GLenum error;
    } bad[] = {{-1, 0x605, GL_INVALID_ENUM}, {4, 0x5FF, GL_INVALID_ENUM}, {-1, GL_3D, GL_INVALID_VALUE}};
    for (const auto& b : bad) {
        feedback_buffer(b.size, b.type, nullptr);
        EXPECT_EQ(Error(), b.error) << b.size << " " << std::hex << b.type;
        EXPECT_EQ(t.ctx->feedback.start, buf);
    }
    feedback_buffer(0, GL_3D, buf);
    Mode(GL_FEEDBACK);
    pass_through(1.0f);
    EXPECT_EQ(t.ctx->feedback.overflow, 1);
    EXPECT_EQ(Mode(GL_RENDER), -1);
    feedback_buffer(4, GL_3D, buf);
    Mode(GL_FEEDBACK);
    pass_through(2.0f);
    // The answer counts single values, here the token and 2.0, not pass-through calls.
    EXPECT_EQ(Mode(GL_RENDER), 2);  // the values written
}

}  // namespace
}  // namespace nivra_test
