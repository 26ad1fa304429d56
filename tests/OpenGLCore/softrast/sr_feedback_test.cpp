// Feedback and selection entered through the GL entries (glFeedbackBuffer,
// glRenderMode, glSelectBuffer, the name stack), with the primitives handed
// to the software device as the back end hands them over; the expected
// buffers follow the GL 1.4 feedback and selection rules: window
// coordinates with y upwards, depth in [0, 1], colours in [0, 1], the
// token values, hit records of name count, minimum and maximum depth
// scaled to 2^32 - 1 and the names, overflow reported as -1.
#include "tests/OpenGLCore/softrast/sr_fixture.h"

namespace nivra_test {
namespace {

constexpr float kReset = float(GL_LINE_RESET_TOKEN), kLine = float(GL_LINE_TOKEN);
constexpr float kPoint = float(GL_POINT_TOKEN), kPolygon = float(GL_POLYGON_TOKEN);

// The depth word of a window depth: d x (2^32 - 1), rounded.
GLuint DepthWord(double d) { return GLuint(uint64_t(d * 4294967295.0 + 0.5)); }

class SoftFeedbackTest : public SoftDeviceTest {
protected:
    SoftFeedbackTest() : SoftDeviceTest(Tall()) {}
    static MemoryDrawable::Options Tall() {
        MemoryDrawable::Options o;
        o.width = 64;
        o.height = 100;
        return o;
    }
    // Feedback of one draw: the values written, or -1 after an overflow.
    std::vector<float> Feedback(GLenum type, uint32_t mode, const std::vector<SoftBatchVertex>& v,
                                size_t size = 256, GLint* result = nullptr) {
        buffer.assign(size, -7.0f);
        feedback_buffer(GLsizei(size), type, buffer.data());
        render_mode(GL_FEEDBACK);
        DrawBatch(mode, v);
        const GLint n = render_mode(GL_RENDER);
        if (result) *result = n;
        return std::vector<float>(buffer.begin(), buffer.begin() + (n < 0 ? GLint(size) : n));
    }
    GlFn<GLint, GLenum>::Type render_mode = GlStub<GLint, GLenum>(kSlot_glRenderMode);
    GlFn<void, GLsizei, GLenum, GLfloat*>::Type feedback_buffer =
        GlStub<void, GLsizei, GLenum, GLfloat*>(kSlot_glFeedbackBuffer);
    GlFn<void, GLsizei, GLuint*>::Type select_buffer = GlStub<void, GLsizei, GLuint*>(kSlot_glSelectBuffer);
    GlFn<void>::Type init_names = GlStub<void>(kSlot_glInitNames);
    GlFn<void, GLuint>::Type push_name = GlStub<void, GLuint>(kSlot_glPushName);
    GlFn<void, GLuint>::Type load_name = GlStub<void, GLuint>(kSlot_glLoadName);
    std::vector<float> buffer;
};

TEST_F(SoftFeedbackTest, LineStripResetsOnlyItsFirstSegmentAndLinesEveryPair) {
    // Window y counts from the top of the 100-row drawable: GL y = 100 - y.
    EXPECT_EQ(Feedback(GL_2D, 3, {{1, 10}, {2, 20}, {3, 30}}),
              (std::vector<float>{kReset, 1, 90, 2, 80, kLine, 2, 80, 3, 70}));
    EXPECT_EQ(Feedback(GL_2D, 1, {{1, 10}, {2, 20}, {3, 30}, {4, 40}}),
              (std::vector<float>{kReset, 1, 90, 2, 80, kReset, 3, 70, 4, 60}));
}

TEST_F(SoftFeedbackTest, ALineModeQuadWritesItsFourEdges) {
    Gl<void, GLenum, GLenum>(kSlot_glPolygonMode)(GL_FRONT_AND_BACK, GL_LINE);
    // Quad 0 (0, 0) 1 (10, 0) 2 (10, 10) 3 (0, 10) in GL coordinates.
    EXPECT_EQ(Feedback(GL_2D, 7, {{0, 100}, {10, 100}, {10, 90}, {0, 90}}),
              (std::vector<float>{kReset, 0, 0, 10, 0, kLine, 0, 10, 0, 0,      // 0-1, 3-0
                                  kLine, 10, 0, 10, 10, kLine, 10, 10, 0, 10}));  // 1-2, 2-3
}

TEST_F(SoftFeedbackTest, TwoDimensionalOnABottomUpDrawable) {
    EXPECT_EQ(Feedback(GL_2D, 0, {{10, 20}}), (std::vector<float>{kPoint, 10, 80}));
    drawable.d.bottom_up = 0;
    EXPECT_EQ(Feedback(GL_2D, 0, {{10, 20}}), (std::vector<float>{kPoint, 10, 20}));
    drawable.d.bottom_up = 1;
}

TEST_F(SoftFeedbackTest, ThreeDimensionalWithColourAndTheFourDimensionalForm) {
    std::vector<SoftBatchVertex> v = {{10, 20, 0.25f, 0.5f}};
    v[0].color = 0x80FF3300;  // alpha 128, red 255, green 51, blue 0
    const std::vector<float> three = Feedback(GL_3D_COLOR, 0, v);
    const std::vector<float> expected = {kPoint, 10, 80, 0.25f, 1.0f, 51 / 255.0f, 0.0f, 128 / 255.0f};
    ASSERT_EQ(three.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(three[i], expected[i]) << i;
    // x y z w, the colour, the first texture set (none: 0 0 0 1).
    const std::vector<float> four = Feedback(GL_4D_COLOR_TEXTURE, 0, v);
    ASSERT_EQ(four.size(), 13u);
    EXPECT_EQ(four[4], 2.0f);  // w = 1 / (1/w)
    EXPECT_FLOAT_EQ(four[5], 1.0f);
    EXPECT_EQ(std::vector<float>(four.begin() + 9, four.end()), (std::vector<float>{0, 0, 0, 1}));
}

TEST_F(SoftFeedbackTest, FilledTrianglesFlatShadingAndCulling) {
    Gl<void, GLenum>(kSlot_glShadeModel)(GL_FLAT);
    std::vector<SoftBatchVertex> v = {{0, 90}, {10, 90}, {0, 80}};  // front-facing (counter-clockwise in GL)
    v[0].color = 0xFF000000, v[1].color = 0xFF000000, v[2].color = 0xFFFF0000;
    EXPECT_EQ(Feedback(GL_3D_COLOR, 4, v),
              (std::vector<float>{kPolygon, 3, 0, 10, 0.5f, 1, 0, 0, 1, 10, 10, 0.5f, 1, 0, 0, 1, 0, 20, 0.5f, 1,
                                  0, 0, 1}));
    enable(GL_CULL_FACE);
    EXPECT_EQ(Feedback(GL_2D, 4, v).size(), 8u);              // GL_BACK keeps the front face
    EXPECT_TRUE(Feedback(GL_2D, 4, {v[0], v[2], v[1]}).empty());  // and culls the back-facing one
}

TEST_F(SoftFeedbackTest, ABufferThatFillsKeepsWhatFitAndReportsOverflow) {
    GLint result = 0;
    const std::vector<float> kept = Feedback(GL_2D, 4, {{0, 90}, {10, 90}, {0, 80}}, 5, &result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(kept, (std::vector<float>{kPolygon, 3, 0, 10, 10}));
    // The next feedback starts afresh.
    EXPECT_EQ(Feedback(GL_2D, 0, {{1, 2}}), (std::vector<float>{kPoint, 1, 98}));
}

TEST_F(SoftFeedbackTest, PixelOperationsWriteTheirTokenWithTheRasterPosition) {
    Batch({{4, 30, 0.5f}});
    ctx()->soft.device->slot[kSoftHookRasterPos](ctx(), 0, 0, 0, 0);
    buffer.assign(16, 0);
    feedback_buffer(16, GL_2D, buffer.data());
    render_mode(GL_FEEDBACK);
    ctx()->soft.device->slot[kSoftHookDrawPixels](ctx(), 0, 0, 0, 0);
    ctx()->soft.device->slot[kSoftHookCopyPixels](ctx(), 0, 0, 0, 0);
    ctx()->soft.device->slot[kSoftHookBitmap](ctx(), 0, 0, 0, 0);
    EXPECT_EQ(render_mode(GL_RENDER), 9);
    EXPECT_EQ(std::vector<float>(buffer.begin(), buffer.begin() + 9),
              (std::vector<float>{float(GL_DRAW_PIXEL_TOKEN), 4, 70, float(GL_COPY_PIXEL_TOKEN), 4, 70,
                                  float(GL_BITMAP_TOKEN), 4, 70}));
}

TEST_F(SoftFeedbackTest, SelectionHitsCarryMinimumAndMaximumDepth) {
    std::vector<GLuint> hits(16, 0xDEADBEEF);
    select_buffer(16, hits.data());
    render_mode(GL_SELECT);
    init_names();
    push_name(7);
    DrawBatch(4, {{0, 90, 0.5f}, {10, 90, 0.25f}, {0, 80, 1.0f}});
    load_name(8);  // writes the pending hit
    DrawBatch(1, {{0, 90, 0.5f}, {10, 90, 0.5f}});
    EXPECT_EQ(render_mode(GL_RENDER), 2);
    EXPECT_EQ(std::vector<GLuint>(hits.begin(), hits.begin() + 8),
              (std::vector<GLuint>{1, DepthWord(0.25), DepthWord(1.0), 7, 1, DepthWord(0.5), DepthWord(0.5), 8}));
    EXPECT_EQ(hits[8], 0xDEADBEEFu);
}

TEST_F(SoftFeedbackTest, SelectionHonoursCulling) {
    std::vector<GLuint> hits(8, 0);
    const std::vector<SoftBatchVertex> back = {{0, 90, 0.5f}, {0, 80, 0.5f}, {10, 90, 0.5f}};
    select_buffer(8, hits.data());
    render_mode(GL_SELECT);
    enable(GL_CULL_FACE);  // GL_BACK
    DrawBatch(4, back);
    EXPECT_EQ(render_mode(GL_RENDER), 0);
    disable(GL_CULL_FACE);
    render_mode(GL_SELECT);
    DrawBatch(4, back);
    EXPECT_EQ(render_mode(GL_RENDER), 1);
    EXPECT_EQ(hits[0], 0u);  // no names
    EXPECT_EQ(hits[1], DepthWord(0.5));
}

TEST_F(SoftFeedbackTest, ASelectionBufferThatFillsReportsOverflow) {
    std::vector<GLuint> hits(4, 0xDEADBEEF);
    select_buffer(2, hits.data());
    render_mode(GL_SELECT);
    init_names();
    push_name(3);
    DrawBatch(0, {{1, 1, 0.25f}});
    EXPECT_EQ(render_mode(GL_RENDER), -1);
    EXPECT_EQ(hits[0], 1u);
    EXPECT_EQ(hits[1], DepthWord(0.25));
    EXPECT_EQ(hits[2], 0xDEADBEEFu);  // nothing past the buffer
}

TEST_F(SoftFeedbackTest, NothingIntoAFramebufferObject) {
    ctx()->draw_framebuffer = 1;
    EXPECT_TRUE(Feedback(GL_2D, 0, {{1, 2}}).empty());
    ctx()->draw_framebuffer = 0;
}

}  // namespace
}  // namespace nivra_test
