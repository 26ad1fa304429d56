// State queries: the conversion rules, the four source kinds by table
// through glGetBooleanv/Integerv/Floatv/Doublev, the special names (the
// secondary colour's fourth value, the raster position's rows, the draw
// buffers, the stack depths), glGetClipPlane, glGetPointerv, and bad input.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "OpenGLCore/core/gl_query.h"
#include "OpenGLCore/core/gl_raster.h"
#include "tests/OpenGLCore/core/gl_call.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace nivra_test {
namespace {

// These are state query names as raw enum values. kDrawBuffer5 belongs to a run of indexed names
// that starts at 0x8825, so 0x8825 + 5 gives 0x882A.
constexpr GLenum kCurrentColor = 0x0B00, kCurrentSecondaryColor = 0x8459, kCurrentRasterPosition = 0x0B07,
                 kCurrentRasterIndex = 0x0B05, kFogStart = 0x0B63, kFogEnd = 0x0B64, kFogDensity = 0x0B62,
                 kColorWritemask = 0x0C23, kDrawBuffer = 0x0C01, kDrawBuffer5 = 0x882A, kDepthFunc = 0x0B74,
                 kModelviewStackDepth = 0x0BA3, kAttribStackDepth = 0x0BB0, kClientAttribStackDepth = 0x0BB1,
                 kNameStackDepth = 0x0D70, kMaxProgramMatrixStackDepth = 0x862E, kMaxAttribStackDepth = 0x0D35,
                 kViewport = 0x0BA2, kLineStippleRepeat = 0x0B26, kPolygonMode = 0x0B40, kMaxTextureLodBias = 0x84FD,
                 kFog = 0x0B60, kCullFace = 0x0B44, kMaxPixelMapTable = 0x0D34, kDoublebuffer = 0x0C32;

class GlQueryTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to call an entry
    // without a context.
    void SetUp() override { ASSERT_NE(t.ctx, nullptr); }
    std::vector<GLint> Ints(GLenum name, size_t n = 4) {
        // The query writes into sixteen elements, and only then is the vector cut to n. A query
        // that returns more values than the test asked for, such as a whole matrix, still stays
        // inside the buffer. An element that was not written keeps the pattern 0x7E7E7E7E.
        std::vector<GLint> v(16, 0x7E7E7E7E);
        get_integer(name, v.data());
        v.resize(n);
        return v;
    }
    std::vector<GLfloat> Floats(GLenum name, size_t n = 4) {
        std::vector<GLfloat> v(16, -99.0f);
        get_float(name, v.data());
        v.resize(n);
        return v;
    }

    // Members are built in the order they are declared and destroyed in reverse. The back end
    // therefore exists before the context and outlives it, and the stubs below are fetched last.
    // Keep this order when adding members.
    GlRecordingBackEnd backend;
    GlTestContext t;
    GlFn<void, GLenum, GLint*>::Type get_integer = GlStub<void, GLenum, GLint*>(kSlot_glGetIntegerv);
    GlFn<void, GLenum, GLfloat*>::Type get_float = GlStub<void, GLenum, GLfloat*>(kSlot_glGetFloatv);
    GlFn<void, GLenum, GLdouble*>::Type get_double = GlStub<void, GLenum, GLdouble*>(kSlot_glGetDoublev);
    GlFn<void, GLenum, GLboolean*>::Type get_boolean = GlStub<void, GLenum, GLboolean*>(kSlot_glGetBooleanv);
    GlFn<GLenum>::Type get_error = GlStub<GLenum>(kSlot_glGetError);
    GlFn<void, GLfloat, GLfloat, GLfloat, GLfloat>::Type color4f =
        GlStub<void, GLfloat, GLfloat, GLfloat, GLfloat>(kSlot_glColor4f);
    GlFn<void, GLenum, GLfloat>::Type fogf = GlStub<void, GLenum, GLfloat>(kSlot_glFogf);
};

TEST(GlConvertTest, TheConversionRules) {
    // The colour rows fit value * 2147483647 + 0.5 cut towards zero: 0.5 gives 1073741824, and
    // -1.0 gives -2147483646.5, which becomes -2147483646. The float rows round to the nearest
    // integer with halves away from zero, so -2.5 gives -3. A result that does not fit, an
    // infinity or a NaN gives INT32_MIN for both kinds. The boolean tests the source value and not
    // the rounded one, so 0.49 is integer 0 but boolean 1.
    const struct {
        const char* what;
        GlSourceKind kind;
        float value;
        int32_t integer;
        uint8_t boolean;
    } cases[] = {
        {"colour 1.0", GlSourceKind::Colour, 1.0f, 2147483647, 1},
        {"colour -1.0", GlSourceKind::Colour, -1.0f, -2147483646, 1},
        {"colour 0.5", GlSourceKind::Colour, 0.5f, 1073741824, 1},
        {"colour 0", GlSourceKind::Colour, 0.0f, 0, 0},
        {"colour out of range", GlSourceKind::Colour, 1.5f, INT32_MIN, 1},
        {"colour far below", GlSourceKind::Colour, -2.0f, INT32_MIN, 1},
        {"float 2.5", GlSourceKind::Float, 2.5f, 3, 1},
        {"float -2.5", GlSourceKind::Float, -2.5f, -3, 1},
        {"float 0.49", GlSourceKind::Float, 0.49f, 0, 1},
        {"float -0.49", GlSourceKind::Float, -0.49f, 0, 1},
        {"float largest exact", GlSourceKind::Float, 2147483520.0f, 2147483520, 1},
        {"float 2^31", GlSourceKind::Float, 2147483648.0f, INT32_MIN, 1},
        {"float below -2^31", GlSourceKind::Float, -2147483904.0f, INT32_MIN, 1},
        {"float -2^31", GlSourceKind::Float, -2147483648.0f, INT32_MIN, 1},
        {"float 3e9", GlSourceKind::Float, 3e9f, INT32_MIN, 1},
        {"float infinity", GlSourceKind::Float, INFINITY, INT32_MIN, 1},
        {"float NaN", GlSourceKind::Float, NAN, INT32_MIN, 1},
    };
    for (const auto& c : cases) {
        // No row expects 7 in either type, so an output the conversion left unwritten fails the
        // comparison.
        int32_t i = 7;
        uint8_t b = 7;
        float f = 0;
        double d = 0;
        __glConvertGetValues(c.kind, &c.value, kGlGetInteger, &i, 1);
        __glConvertGetValues(c.kind, &c.value, kGlGetBoolean, &b, 1);
        __glConvertGetValues(c.kind, &c.value, kGlGetFloat, &f, 1);
        __glConvertGetValues(c.kind, &c.value, kGlGetDouble, &d, 1);
        EXPECT_EQ(i, c.integer) << c.what;
        EXPECT_EQ(b, c.boolean) << c.what;
        // NaN is unequal even to itself, so the float and double comparisons would fail for a
        // correct copy.
        if (!std::isnan(c.value)) {
            EXPECT_EQ(f, c.value) << c.what;
            EXPECT_EQ(d, static_cast<double>(c.value)) << c.what;
        }
    }
    // Integers convert exactly; boolean bytes keep their value.
    const int32_t ints[3] = {16777217, -5, 0};
    float f[3];
    double d[3];
    uint8_t b[3];
    __glConvertGetValues(GlSourceKind::Integer, ints, kGlGetFloat, f, 3);
    __glConvertGetValues(GlSourceKind::Integer, ints, kGlGetDouble, d, 3);
    __glConvertGetValues(GlSourceKind::Integer, ints, kGlGetBoolean, b, 3);
    EXPECT_EQ(f[0], 16777216.0f);  // the nearest float
    EXPECT_EQ(d[0], 16777217.0);
    EXPECT_EQ(f[1], -5.0f);
    EXPECT_EQ((std::vector<uint8_t>{b[0], b[1], b[2]}), (std::vector<uint8_t>{1, 1, 0}));
    // The byte 2 separates the two targets: read as an integer it stays 2, read as a boolean it is
    // reduced to 1.
    const uint8_t bytes[2] = {2, 0};
    int32_t bi[2];
    uint8_t bb[2];
    __glConvertGetValues(GlSourceKind::Boolean, bytes, kGlGetInteger, bi, 2);
    __glConvertGetValues(GlSourceKind::Boolean, bytes, kGlGetBoolean, bb, 2);
    EXPECT_EQ(bi[0], 2);
    EXPECT_EQ(bb[0], 1);
    EXPECT_EQ(bb[1], 0);
}

TEST_F(GlQueryTest, EachSourceKindThroughEachEntry) {
    // The values repeat cases of the conversion table, so the same rounding is now seen through
    // the real entries. The fog values cover a negative half, a value that rounds to 0 and a
    // positive half.
    color4f(1.0f, -1.0f, 0.5f, 0.0f);
    fogf(kFogStart, -2.5f);
    fogf(kFogEnd, 0.49f);
    fogf(kFogDensity, 2.5f);
    // The length of ints also tells how many values the name returns. floats serves the double
    // query too, because each of these values widens exactly. Rows without a setter above rely on
    // the initial state of a new context, such as a depth function of 0x0201, which is 513.
    const struct {
        const char* what;
        GLenum name;
        std::vector<GLint> ints;
        std::vector<GLfloat> floats;
        std::vector<GLboolean> bools;
    } rows[] = {
        {"colour", kCurrentColor, {2147483647, -2147483646, 1073741824, 0}, {1.0f, -1.0f, 0.5f, 0.0f}, {1, 1, 1, 0}},
        {"float start", kFogStart, {-3}, {-2.5f}, {1}},
        {"float end", kFogEnd, {0}, {0.49f}, {1}},
        {"float density", kFogDensity, {3}, {2.5f}, {1}},
        {"integer", kDepthFunc, {0x0201}, {513.0f}, {1}},
        {"integer pair", kPolygonMode, {0x1B02, 0x1B02}, {6914.0f, 6914.0f}, {1, 1}},
        {"integer sign-extended", kLineStippleRepeat, {1}, {1.0f}, {1}},
        {"boolean bytes", kColorWritemask, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {"boolean from glIsEnabled", kFog, {0}, {0.0f}, {0}},
        {"boolean of the drawable", kDoublebuffer, {1}, {1.0f}, {1}},
        {"record integer as float", kMaxTextureLodBias, {12}, {12.0f}, {1}},
        {"stack depth", kModelviewStackDepth, {1}, {1.0f}, {1}},
        {"attribute stack depth", kAttribStackDepth, {0}, {0.0f}, {0}},
        {"client attribute stack depth", kClientAttribStackDepth, {0}, {0.0f}, {0}},
        {"name stack depth", kNameStackDepth, {0}, {0.0f}, {0}},
        {"attribute stack limit", kMaxAttribStackDepth, {16}, {16.0f}, {1}},
        {"program matrix stack limit, as deep as the stacks", kMaxProgramMatrixStackDepth, {16}, {16.0f}, {1}},
        {"pixel map table", kMaxPixelMapTable, {256}, {256.0f}, {1}},
        {"raster index", kCurrentRasterIndex, {1}, {1.0f}, {1}},
    };
    for (const auto& r : rows) {
        // No row has more than four values, so index n below is still inside the sixteen-element
        // buffers and shows whether the query wrote one too many.
        const size_t n = r.ints.size();
        EXPECT_EQ(Ints(r.name, n), r.ints) << r.what;
        EXPECT_EQ(Floats(r.name, n), r.floats) << r.what;
        std::vector<GLdouble> d(16, -99.0);
        get_double(r.name, d.data());
        for (size_t k = 0; k < n; ++k) EXPECT_EQ(d[k], static_cast<double>(r.floats[k])) << r.what << " " << k;
        EXPECT_EQ(d[n], -99.0) << r.what;  // nothing past the values
        // 0x5A is neither 0 nor 1, so it cannot be mistaken for a boolean answer.
        std::vector<GLboolean> b(16, 0x5A);
        get_boolean(r.name, b.data());
        EXPECT_EQ(std::vector<GLboolean>(b.begin(), b.begin() + n), r.bools) << r.what;
        EXPECT_EQ(b[n], 0x5A) << r.what;
        EXPECT_EQ(get_error(), GL_NO_ERROR) << r.what;
    }
}

TEST_F(GlQueryTest, SpecialNames) {
    auto secondary = GlStub<void, GLfloat, GLfloat, GLfloat>(kSlot_glSecondaryColor3f);
    // The setter takes three components but the query returns four, and the last one reads 0.
    secondary(0.25f, 0.5f, 0.75f);
    EXPECT_EQ(Floats(kCurrentSecondaryColor), (std::vector<GLfloat>{0.25f, 0.5f, 0.75f, 0.0f}));
    // One draw buffer: every indexed one answers it.
    EXPECT_EQ(Ints(kDrawBuffer5, 1), Ints(kDrawBuffer, 1));
    EXPECT_EQ(Ints(kDrawBuffer5, 1)[0], 0x0405);  // GL_BACK of a double-buffered drawable
    EXPECT_EQ(Ints(kViewport), (std::vector<GLint>{0, 0, 640, 480}));
    // The compressed formats come from the back end's hook 69: the count
    // without a destination, the list straight into the values.
    backend.SetAnswer(69, 4);
    // Dropping the calls recorded so far makes the counts below cover these two queries alone.
    // They are not cleared again in between, so the second query brings the count to 2.
    backend.ClearCalls();
    EXPECT_EQ(Ints(0x86A2, 1)[0], 4);
    ASSERT_EQ(backend.CallsOf(69).size(), 1u);
    EXPECT_EQ(backend.CallsOf(69)[0].a, 0u);
    // Five values are requested although the hook answers 4, so that the fifth can show where the
    // writing stopped.
    std::vector<GLint> formats = Ints(0x86A3, 5);
    ASSERT_EQ(backend.CallsOf(69).size(), 2u);
    EXPECT_NE(backend.CallsOf(69)[1].a, 0u);
    EXPECT_EQ(formats[4], 0x7E7E7E7E);  // four values written, no more
    // Without texture or buffer objects the bindings name the defaults.
    for (GLenum binding : {0x8068u, 0x8069u, 0x806Au, 0x8514u, 0x84F6u, 0x8894u, 0x8895u, 0x889Du})
        EXPECT_EQ(Ints(binding, 1)[0], 0) << std::hex << binding;
    EXPECT_EQ(get_error(), GL_NO_ERROR);
    // The reported program-matrix stack depth is what the stacks hold.
    GlStub<void, GLenum>(kSlot_glMatrixMode)(0x88C0);  // GL_MATRIX0_ARB
    // A stack starts with one matrix on it. With a depth of 16, fifteen pushes fill it without an
    // error and the sixteenth overflows, so the loop starts at 1.
    const GLint depth = Ints(kMaxProgramMatrixStackDepth, 1)[0];
    for (GLint k = 1; k < depth; ++k) GlStub<void>(kSlot_glPushMatrix)();
    EXPECT_EQ(get_error(), GL_NO_ERROR);
    EXPECT_EQ(Ints(0x8640, 1)[0], depth);  // GL_CURRENT_MATRIX_STACK_DEPTH_ARB
    GlStub<void>(kSlot_glPushMatrix)();
    EXPECT_EQ(get_error(), GL_STACK_OVERFLOW);
}

TEST(GlRasterQueryTest, TheRasterRowIsFlippedOnlyForTopDownDrawables) {
    // The back end is declared outside the loop and so outlives both contexts, which are made and
    // destroyed once per turn.
    GlRecordingBackEnd backend;
    for (bool top_down : {true, false}) {
        GlDrawableConfig config = GlTestContext::DefaultConfig();
        if (top_down) config.flags |= kGlDrawableTopDown;
        GlTestContext t(config);
        ASSERT_NE(t.ctx, nullptr);
        // glWindowPos keeps y in the drawable's rows from the top (480 - 100).
        GlStub<void, GLfloat, GLfloat>(kSlot_glWindowPos2f)(10.0f, 100.0f);
        GLfloat pos[4] = {};
        GlStub<void, GLenum, GLfloat*>(kSlot_glGetFloatv)(kCurrentRasterPosition, pos);
        EXPECT_EQ(pos[0], 10.0f);
        // The stored row is 380. For a top-down drawable the query turns it round again, 480 - 380
        // = 100; for the other it returns 380 as stored.
        EXPECT_EQ(pos[1], top_down ? 100.0f : 380.0f) << top_down;
    }
}

TEST_F(GlQueryTest, BadInputWritesNothing) {
    // 0x8835 is one past the last indexed draw buffer name, 0x8825 + 15 = 0x8834. The others lie
    // in gaps or at the ends of the enum range.
    for (GLenum bad : {0u, 0x0B0Au, 0x8835u, 0xFFFFFFFFu, 0x0C34u}) {
        std::vector<GLint> v = Ints(bad, 16);
        EXPECT_EQ(v, std::vector<GLint>(16, 0x7E7E7E7E)) << std::hex << bad;
        EXPECT_EQ(get_error(), GL_INVALID_ENUM) << std::hex << bad;
    }
    GlStub<void, GLenum>(kSlot_glBegin)(GL_POINTS);
    EXPECT_EQ(Ints(kDepthFunc, 1)[0], 0x7E7E7E7E);
    // The error is read only after glEnd, because glGetError is itself not allowed between glBegin
    // and glEnd.
    GlStub<void>(kSlot_glEnd)();
    EXPECT_EQ(get_error(), GL_INVALID_OPERATION);

    auto clip_plane = GlStub<void, GLenum, GLdouble*>(kSlot_glGetClipPlane);
    GLdouble eq[4] = {9, 9, 9, 9};
    // The six clip planes run from 0x3000 to 0x3005, so the first two values lie just past each
    // end.
    for (GLenum plane : {0x3006u, 0x2FFFu, 0u}) {
        clip_plane(plane, eq);
        EXPECT_EQ(get_error(), GL_INVALID_ENUM) << std::hex << plane;
    }
    EXPECT_EQ(eq[0], 9.0);
    // Plane 5 was never set and holds zeros. The change from 9 to 0 proves that the values were
    // written this time.
    clip_plane(0x3005, eq);
    EXPECT_EQ(get_error(), GL_NO_ERROR);
    EXPECT_EQ(eq[0], 0.0);

    auto get_pointer = GlStub<void, GLenum, void**>(kSlot_glGetPointerv);
    // A known address as the starting value shows whether the failed query touched the pointer.
    void* p = &eq;
    get_pointer(0x807A, &p);  // GL_VERTEX_ARRAY_SIZE is no pointer
    EXPECT_EQ(get_error(), GL_INVALID_ENUM);
    EXPECT_EQ(p, &eq);
    GLuint names[4];
    GlStub<void, GLsizei, GLuint*>(kSlot_glSelectBuffer)(4, names);
    get_pointer(0x0DF3, &p);  // GL_SELECTION_BUFFER_POINTER
    EXPECT_EQ(p, names);
}

}  // namespace
}  // namespace nivra_test
