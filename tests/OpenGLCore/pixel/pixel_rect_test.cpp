// glDrawPixels, glReadPixels, glCopyPixels, glBitmap and glAccum through
// the runtime's entry stubs over a memory drawable.
#include <array>
#include <cstdint>
#include <vector>

#include "tests/OpenGLCore/pixel/pixel_fixture.h"
#include "tests/support/gl_memory_drawable.h"

namespace nivra_test {
namespace {

// Adds the raster entries to PixelGl's wrappers. Each one asks GlStub for a slot and names the
// function type itself, so the compiler cannot check the type against the entry: a wrong parameter
// list or a missing GLAPIENTRY would still build and pass bad arguments at run time.
struct RectGl : PixelGl {
    static void DrawPixels(GLsizei w, GLsizei h, GLenum f, GLenum t, const void* p) {
        GlStub<void(GLAPIENTRY*)(GLsizei, GLsizei, GLenum, GLenum, const void*)>(kSlot_glDrawPixels)(w, h, f, t, p);
    }
    static void ReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t, void* p) {
        GlStub<void(GLAPIENTRY*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(kSlot_glReadPixels)(x, y, w, h,
                                                                                                           f, t, p);
    }
    static void CopyPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum t) {
        GlStub<void(GLAPIENTRY*)(GLint, GLint, GLsizei, GLsizei, GLenum)>(kSlot_glCopyPixels)(x, y, w, h, t);
    }
    static void Bitmap(GLsizei w, GLsizei h, GLfloat xo, GLfloat yo, GLfloat xm, GLfloat ym, const GLubyte* b) {
        GlStub<void(GLAPIENTRY*)(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)>(kSlot_glBitmap)(
            w, h, xo, yo, xm, ym, b);
    }
    static void Accum(GLenum op, GLfloat v) { GlStub<void(GLAPIENTRY*)(GLenum, GLfloat)>(kSlot_glAccum)(op, v); }
    static void WindowPos2i(GLint x, GLint y) { GlStub<void(GLAPIENTRY*)(GLint, GLint)>(kSlot_glWindowPos2i)(x, y); }
    static void WindowPos2f(GLfloat x, GLfloat y) { GlStub<void(GLAPIENTRY*)(GLfloat, GLfloat)>(kSlot_glWindowPos2f)(x, y); }
    static void Color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
        GlStub<void(GLAPIENTRY*)(GLfloat, GLfloat, GLfloat, GLfloat)>(kSlot_glColor4f)(r, g, b, a);
    }
    static void DepthMask(GLboolean m) { GlStub<void(GLAPIENTRY*)(GLboolean)>(kSlot_glDepthMask)(m); }
    static GLint RenderMode(GLenum m) { return GlStub<GLint(GLAPIENTRY*)(GLenum)>(kSlot_glRenderMode)(m); }
    static void SelectBuffer(GLsizei n, GLuint* b) {
        GlStub<void(GLAPIENTRY*)(GLsizei, GLuint*)>(kSlot_glSelectBuffer)(n, b);
    }
    static void GetFloatv(GLenum p, GLfloat* v) { GlStub<void(GLAPIENTRY*)(GLenum, GLfloat*)>(kSlot_glGetFloatv)(p, v); }
};
using GL = RectGl;

MemoryDrawableLayout Layout8888(bool topDown) {
    MemoryDrawableLayout l;
    l.topDown = topDown;
    return l;
}
// Red takes the top 5 bits, green 6, blue the low 5. The zero alpha mask means the buffer stores
// no alpha, so a read has to supply 1.
MemoryDrawableLayout Layout565(bool topDown) {
    MemoryDrawableLayout l;
    l.topDown = topDown;
    l.bytesPerPixel = 2;
    l.redMask = 0xF800, l.greenMask = 0x07E0, l.blueMask = 0x001F, l.alphaMask = 0;
    return l;
}

// Runs each test over a drawable that it owns and attaches to the fixture's context. Use can swap
// the layout in mid-test; the guard and balance checks then run on the outgoing drawable too, not
// only on the last one in TearDown.
class RectTest : public PixelTest {
protected:
    void Use(const MemoryDrawableLayout& l) {
        if (drawable) {  // its checks, and the old one detaches before the new one attaches
            EXPECT_TRUE(drawable->GuardsIntact());
            EXPECT_TRUE(drawable->Balanced());
        }
        // Without this reset, make_unique would build the new drawable while the old one still
        // existed and was attached.
        drawable.reset();
        drawable = std::make_unique<MemoryDrawable>(l);
        drawable->Attach(ctx);
        // The window size and channel maxima follow the drawable.
        ctx->config.width = l.width, ctx->config.height = l.height;
        ctx->config.flags |= kGlDrawableTopDown;  // window rows from the top, as the ICD's drawables
        // Copied from the layout so that the context converts colours for the same bits the
        // drawable stores; a 5-6-5 buffer with 8-bit masks here would get words in the wrong
        // format.
        ctx->config.red_mask = l.redMask, ctx->config.green_mask = l.greenMask;
        ctx->config.blue_mask = l.blueMask, ctx->config.alpha_mask = l.alphaMask;
        // The test images have no row padding. Five RGB pixels take 15 bytes; under GL's default
        // alignment of 4 each row would step 16, and three rows would run past a 45-byte image.
        GL::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        GL::PixelStorei(GL_PACK_ALIGNMENT, 1);
    }
    void SetUp() override {
        // The base comes first because Use writes to ctx and makes GL calls through it.
        PixelTest::SetUp();
        Use(Layout8888(false));
    }
    void TearDown() override {
        EXPECT_TRUE(drawable->GuardsIntact());
        EXPECT_TRUE(drawable->Balanced());
        // The drawable goes before the base tears down, as it is still attached to the context.
        drawable.reset();
        PixelTest::TearDown();
    }
    // The stored word at window (x, y).
    uint32_t At(int x, int y) const {
        const MemoryDrawableLayout& l = drawable->layout();
        // GL counts rows from the bottom. In a top-down buffer of height 8, window row 1 is stored
        // row 6; a bottom-up buffer needs no change. SetColor and Color on the drawable take
        // stored rows, so only At gives window coordinates.
        return drawable->Color(x, l.topDown ? l.height - 1 - y : y);
    }
    // Empty only before the first Use and after TearDown. Use replaces it, so anything taken from
    // the old drawable has to be fetched again.
    std::unique_ptr<MemoryDrawable> drawable;
};

// Bytes the drawable keeps exactly: 8 bits a channel, or values on the
// 5-6-5 grid (v * 255 / max rounded, which converts back to itself).
std::vector<uint8_t> RoundTripImage(int pixels, bool is565, int channels) {
    std::vector<uint8_t> img(static_cast<size_t>(pixels * channels));
    for (int i = 0; i < pixels; ++i) {
        for (int c = 0; c < channels; ++c) {
            // Neighbouring pixels and channels get different values, so a shifted row or swapped
            // channel shows up. Pixel 0 gives 5, 76, 147.
            const int v = (i * 37 + c * 71 + 5) & 0xFF;
            // Channel 1 is green in both RGB and BGR, so the 6-bit maximum fits either order.
            const int max = !is565 ? 255 : (c == 1 ? 63 : 31);
            const int q = (v * max + 127) / 255;
            // Green 76 goes to step 19 of 63 and is stored in the image as 77, which converts to
            // step 19 again. The raw 76 would come back as 77 and fail the byte comparison.
            img[static_cast<size_t>(i * channels + c)] = static_cast<uint8_t>(is565 ? (q * 255 + max / 2) / max : v);
        }
    }
    return img;
}

// Each case draws an image and reads the same rectangle in the same format. Both row orders are
// covered, because a flip made in only one of the two directions would turn the image upside down.
TEST_F(RectTest, DrawThenReadRoundTripsByteForByte) {
    struct Case {
        MemoryDrawableLayout layout;
        bool is565;
        GLenum format;
        int channels;
    };
    const Case kCases[] = {
        {Layout8888(false), false, GL_RGBA, 4}, {Layout8888(true), false, GL_RGBA, 4},
        {Layout8888(false), false, GL_BGRA, 4}, {Layout8888(true), false, GL_RGB, 3},
        {Layout565(false), true, GL_RGB, 3},    {Layout565(true), true, GL_RGB, 3},
        {Layout565(true), true, GL_BGR, 3},
    };
    // An odd width makes the RGB rows 15 bytes long, so an unwanted rounding of the row step would
    // be noticed.
    constexpr int W = 5, H = 3;
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.is565 << c.layout.topDown << std::hex << c.format);
        Use(c.layout);
        const std::vector<uint8_t> img = RoundTripImage(W * H, c.is565, c.channels);
        // A raster position away from the origin also tests the offset; ReadPixels below has to
        // name the same corner.
        GL::WindowPos2i(2, 1);
        GL::DrawPixels(W, H, c.format, GL_UNSIGNED_BYTE, img.data());
        // The filler keeps a read that writes nothing, or stops early, from matching by accident.
        std::vector<uint8_t> back(img.size(), 0xEE);
        GL::ReadPixels(2, 1, W, H, c.format, GL_UNSIGNED_BYTE, back.data());
        EXPECT_EQ(back, img);
        EXPECT_EQ(GL::GetError(), GL_NO_ERROR);
    }
}

// All ones in a 5-bit or 6-bit channel must give exactly 1.0, as 31/31 and 63/63, with no rounding
// error left. Alpha has no bits in this layout and must read as 1 as well.
TEST_F(RectTest, ReadOfAFull565PixelGivesOnes) {
    Use(Layout565(false));
    drawable->SetColor(0, 0, 0xFFFF);
    float rgba[4] = {};
    GL::ReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, rgba);
    for (float v : rgba) EXPECT_EQ(v, 1.0f);
}

TEST_F(RectTest, ArgumentErrors) {
    const uint8_t px[4] = {};
    uint8_t out[64] = {};
    GL::WindowPos2i(0, 0);
    // The lambdas capture nothing, so they convert to plain function pointers; the shared source
    // and output buffers are passed in to each.
    struct Case {
        void (*call)(const uint8_t*, uint8_t*);
        GLenum error;
    };
    const Case kCases[] = {
        {[](const uint8_t* p, uint8_t*) { GL::DrawPixels(-1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p); }, GL_INVALID_VALUE},
        {[](const uint8_t* p, uint8_t*) { GL::DrawPixels(1, 1, GL_RGBA, GL_BITMAP, p); }, GL_INVALID_ENUM},
        {[](const uint8_t*, uint8_t* o) { GL::ReadPixels(0, 0, 1, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, o); },
         GL_INVALID_OPERATION},
        {[](const uint8_t*, uint8_t* o) { GL::ReadPixels(0, 0, 1, -2, GL_RGBA, GL_UNSIGNED_BYTE, o); }, GL_INVALID_VALUE},
        {[](const uint8_t*, uint8_t*) { GL::CopyPixels(0, 0, -1, 1, GL_COLOR); }, GL_INVALID_VALUE},
        {[](const uint8_t*, uint8_t*) { GL::CopyPixels(0, 0, 1, 1, GL_RGBA); }, GL_INVALID_ENUM},
        {[](const uint8_t* p, uint8_t*) { GL::Bitmap(-1, 1, 0, 0, 0, 0, p); }, GL_INVALID_VALUE},
        // No accumulation buffer: GL_INVALID_OPERATION, also for a bad op.
        {[](const uint8_t*, uint8_t*) { GL::Accum(GL_ACCUM, 1.0f); }, GL_INVALID_OPERATION},
        {[](const uint8_t*, uint8_t*) { GL::Accum(0x1234, 1.0f); }, GL_INVALID_OPERATION},
    };
    for (const Case& c : kCases) {
        c.call(px, out);
        // Reading the error also clears it, so each case starts from GL_NO_ERROR. The pointer
        // difference prints the index of the failing case.
        EXPECT_EQ(GL::GetError(), c.error) << (&c - kCases);
    }
    // Inside glBegin/glEnd every one records GL_INVALID_OPERATION first.
    GL::Begin(GL_POINTS);
    // A width of -1 gives GL_INVALID_VALUE outside glBegin, as the table shows. Getting
    // GL_INVALID_OPERATION here proves that the glBegin check runs before the arguments are looked
    // at.
    GL::DrawPixels(-1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    GL::End();
    // The error is read after glEnd because glGetError is itself not allowed between glBegin and
    // glEnd.
    EXPECT_EQ(GL::GetError(), GL_INVALID_OPERATION);
    GL::Begin(GL_POINTS);
    GL::CopyPixels(0, 0, 1, 1, 0x1234);
    GL::End();
    EXPECT_EQ(GL::GetError(), GL_INVALID_OPERATION);
    // With an accumulation buffer only a bad op is refused.
    ctx->config.accum_bits = 32;
    // The same bad op gave GL_INVALID_OPERATION in the table while there was no accumulation
    // buffer, so that check comes before the one on op.
    GL::Accum(0x1234, 1.0f);
    EXPECT_EQ(GL::GetError(), GL_INVALID_ENUM);
    for (GLenum op : {GL_ACCUM, GL_LOAD, GL_RETURN, GL_MULT, GL_ADD}) {
        GL::Accum(op, 0.5f);
        EXPECT_EQ(GL::GetError(), GL_NO_ERROR) << op;
    }
}

TEST_F(RectTest, OperationsThatMakeNoFragmentsChangeNothing) {
    // Opaque red as RGBA bytes on a little-endian machine. It differs from the fill below, so a
    // stray draw would also change the stored colour.
    const uint32_t red[4] = {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu};
    // All bits are set, so a bitmap that was wrongly drawn would write every pixel of its row.
    const uint8_t ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    drawable->FillColor(0xFF123456);
    // The source pixel of the colour copies differs from the fill, so a copy that went through
    // would change its destination. Filling and setting pixels directly does not count in writes,
    // which is still expected to be 0 below.
    drawable->SetColor(0, 0, 0xFFFFFFFF);
    // An invalid raster position (far outside the window).
    GL::WindowPos2i(0, 0);
    // WindowPos always leaves a valid position, so the flag is cleared by hand. GL ignores pixel
    // operations at an invalid position without recording an error.
    ctx->vtx->raster.valid = 0;
    GL::DrawPixels(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, red);
    GL::CopyPixels(0, 0, 1, 1, GL_COLOR);
    GL::Bitmap(8, 1, 0, 0, 3, 0, ones);
    EXPECT_EQ(drawable->writes, 0);
    EXPECT_EQ(GL::GetError(), GL_NO_ERROR);
    // Depth with depth writes off.
    GL::WindowPos2i(4, 4);
    // The WindowPos call above has made the raster position valid again, so the invalid position
    // no longer hides the effect of the depth mask.
    GL::DepthMask(0);
    GL::CopyPixels(0, 0, 2, 2, GL_DEPTH);
    const float depth[1] = {0.25f};
    GL::DrawPixels(1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, depth);
    EXPECT_EQ(drawable->writes, 0);
    GL::DepthMask(1);
    // Selection mode: no pixel operation writes.
    GLuint names[16];
    // GL requires a selection buffer before it enters GL_SELECT; otherwise RenderMode records an
    // error and stays in render mode. The array has to outlive selection mode.
    GL::SelectBuffer(16, names);
    GL::RenderMode(GL_SELECT);
    GL::DrawPixels(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, red);
    GL::CopyPixels(0, 0, 1, 1, GL_COLOR);
    GL::Bitmap(8, 1, 0, 0, 0, 0, ones);
    GL::RenderMode(GL_RENDER);
    EXPECT_EQ(drawable->writes, 0);
    // This is the raster position of the last draws, where the red image or the copied white pixel
    // would have landed.
    EXPECT_EQ(At(4, 4), 0xFF123456u);
    EXPECT_EQ(GL::GetError(), GL_NO_ERROR);
}

TEST_F(RectTest, ZoomSkipsDoublesAndMirrors) {
    const uint32_t kA = 0xFF0000FF, kB = 0xFF00FF00, kC = 0xFFFF0000, kD = 0xFFFFFFFF;  // RGBA bytes little-endian
    const uint32_t img[4] = {kA, kB, kC, kD};  // 2 x 2: row 0 A B, row 1 C D
    // Swaps red and blue: kA, 0xFF0000FF, becomes 0xFFFF0000, and kC becomes 0xFF0000FF.
    auto word = [](uint32_t rgba) {             // the drawable's ARGB word of an RGBA byte quad
        const uint32_t r = rgba & 0xFF, g = (rgba >> 8) & 0xFF, b = (rgba >> 16) & 0xFF, a = rgba >> 24;
        return a << 24 | r << 16 | g << 8 | b;
    };
    for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown);
    Use(Layout8888(topDown));
    drawable->FillColor(0);
    // Columns doubled; rows halved: row j covers [1 + j / 2, 1 + (j + 1) / 2),
    // so only row 1 holds the centre of window row 1. (Bottom-up buffers
    // only: in a buffer stored from the top a row edge on a pixel centre
    // goes to the other side.)
    GL::PixelZoom(2.0f, topDown ? 2.0f : 0.5f);
    GL::WindowPos2i(1, 1);
    GL::DrawPixels(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, img);
    // Bottom-up, image row 0 covers [1, 1.5) and row 1 covers [1.5, 2). The centre 1.5 belongs to
    // row 1, so C and D are seen. Top-down uses zoom 2, where row 0 covers [1, 3) and A and B fill
    // window rows 1 and 2.
    const uint32_t left = topDown ? word(kA) : word(kC), right = topDown ? word(kB) : word(kD);
    EXPECT_EQ(At(1, 1), left);
    EXPECT_EQ(At(2, 1), left);
    EXPECT_EQ(At(3, 1), right);
    EXPECT_EQ(At(4, 1), right);
    // Two columns at zoom 2 cover x in [1, 5), so column 5 is the first one outside.
    EXPECT_EQ(At(5, 1), 0u);
    EXPECT_EQ(At(1, 2), topDown ? word(kA) : 0u);
    EXPECT_EQ(At(1, 3), topDown ? word(kC) : 0u);
    EXPECT_EQ(At(1, 5), 0u);
    drawable->FillColor(0);
    GL::PixelZoom(-1.0f, -1.0f);  // mirrored: pixels go left and down from the raster position
    GL::WindowPos2i(8, 5);
    GL::DrawPixels(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, img);
    // With zoom -1 the first pixel covers x in [7, 8) and y in [4, 5), so the raster pixel (8, 5)
    // itself stays empty.
    EXPECT_EQ(At(7, 4), word(kA));
    EXPECT_EQ(At(6, 4), word(kB));
    EXPECT_EQ(At(7, 3), word(kC));
    EXPECT_EQ(At(6, 3), word(kD));
    EXPECT_EQ(At(8, 5), 0u);
    // Clipped at every edge: a zoomed image larger than the window.
    drawable->FillColor(0);
    GL::PixelZoom(10.0f, 6.0f);
    GL::WindowPos2i(-3, -2);
    GL::DrawPixels(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, img);
    // Column 0 covers x in [-3, 7) and column 1 [7, 17); row 0 covers y in [-2, 4) and row 1 [4,
    // 10). The colour therefore changes between x = 6 and x = 7 although the image starts outside
    // the window.
    EXPECT_EQ(At(0, 0), word(kA));
    EXPECT_EQ(At(6, 3), word(kA));
    EXPECT_EQ(At(7, 3), word(kB));
    EXPECT_EQ(At(15, 7), word(kD));
    EXPECT_EQ(GL::GetError(), GL_NO_ERROR);
    // The zoom belongs to the context, and Use does not reset it.
    GL::PixelZoom(1.0f, 1.0f);
    }
}

TEST_F(RectTest, OverlappingCopyEqualsACopyThroughASeparateBuffer) {
    for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown);
    Use(Layout8888(topDown));
    const MemoryDrawableLayout& l = drawable->layout();
    // Two pixels could share a value only if they were 3 rows and 40 columns apart, so each word
    // names its own source in a narrow window. The rows here are stored rows.
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x) drawable->SetColor(x, y, 0xFF000000u | static_cast<uint32_t>(y * 40 + x * 3));
    // The snapshot is read through At, so it is indexed by window rows in both layouts.
    std::vector<uint32_t> before(static_cast<size_t>(l.width * l.height));
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x) before[static_cast<size_t>(y * l.width + x)] = At(x, y);
    GL::WindowPos2i(1, 2);
    GL::CopyPixels(0, 1, 10, 5, GL_COLOR);  // one up and one right: source and destination overlap
    for (int y = 0; y < l.height; ++y) {
        for (int x = 0; x < l.width; ++x) {
            const bool inside = x >= 1 && x < 11 && y >= 2 && y < 7;
            // Window (1, 2) must hold the old (0, 1), yet it is also the source of (2, 3). A copy
            // in the wrong order would pass on a pixel already overwritten.
            const uint32_t want = inside ? before[static_cast<size_t>((y - 1) * l.width + x - 1)]
                                         : before[static_cast<size_t>(y * l.width + x)];
            ASSERT_EQ(At(x, y), want) << x << "," << y;
        }
    }
    // A source rectangle partly left of and below the buffer copies only its
    // inside: source (0, 0) and (1, 0) land at raster + (2, 3).
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x) before[static_cast<size_t>(y * l.width + x)] = At(x, y);
    GL::WindowPos2i(6, 2);
    // The source spans x from -2 to 1 and y from -3 to 0. Clipping must move the destination by
    // the same amount as the source, or the two pixels would land at the raster position itself.
    GL::CopyPixels(-2, -3, 4, 4, GL_COLOR);
    for (int y = 0; y < l.height; ++y) {
        for (int x = 0; x < l.width; ++x) {
            const bool inside = (x == 8 || x == 9) && y == 5;
            // The surviving source is window row 0, so x = 8 and 9 take entries 0 and 1 of the new
            // snapshot.
            const uint32_t want = inside ? before[static_cast<size_t>(x - 8)] : before[static_cast<size_t>(y * l.width + x)];
            ASSERT_EQ(At(x, y), want) << x << "," << y;
        }
    }
    EXPECT_EQ(GL::GetError(), GL_NO_ERROR);
    }
}

TEST_F(RectTest, BitmapRules) {
    for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown);
    Use(Layout8888(topDown));
    // The colour is set before WindowPos because a bitmap is drawn in the raster colour, which is
    // taken from the current colour when the raster position is set.
    GL::Color4f(1, 0, 0, 1);
    drawable->FillColor(0);
    // A 9-pixel row uses two bytes: 1 0 1 1 0 0 0 0 | 1.
    const GLubyte nine[2] = {0xB0, 0x80};
    GL::WindowPos2i(2, 3);
    GL::Bitmap(9, 1, 0, 0, 9, 1, nine);
    const bool want[9] = {true, false, true, true, false, false, false, false, true};
    for (int x = 0; x < 9; ++x) EXPECT_EQ(At(2 + x, 3), want[x] ? 0xFFFF0000u : 0u) << x;
    // The remaining bits of the second byte are padding and draw nothing.
    EXPECT_EQ(At(11, 3), 0u);
    float pos[4];
    GL::GetFloatv(0x0B07, pos);  // GL_CURRENT_RASTER_POSITION
    // The move (9, 1) is added to (2, 3) after drawing, giving (11, 4).
    EXPECT_EQ(pos[0], 11.0f);
    EXPECT_EQ(pos[1], 4.0f);
    // Skip pixels 2, with and without LSB-first.
    for (int lsb = 0; lsb < 2; ++lsb) {
        drawable->FillColor(0);
        GL::PixelStorei(GL_UNPACK_SKIP_PIXELS, 2);
        GL::PixelStorei(GL_UNPACK_LSB_FIRST, lsb);
        const GLubyte b[1] = {0x2C};  // MSB first 0 0 1 0 1 1 0 0; LSB first 0 0 1 1 0 1 0 0
        GL::WindowPos2i(0, 0);
        GL::Bitmap(4, 1, 0, 0, 0, 0, b);
        const uint32_t on = 0xFFFF0000u;
        // After two skipped bits, 0x2C leaves 1 0 1 1 when read from the top bit and 1 1 0 1 when
        // read from the bottom bit.
        const std::array<uint32_t, 4> msb{on, 0, on, on}, lsbRow{on, on, 0, on};
        const std::array<uint32_t, 4> got{At(0, 0), At(1, 0), At(2, 0), At(3, 0)};
        EXPECT_EQ(got, lsb ? lsbRow : msb) << lsb;
    }
    // The one-pixel bitmap below has only its top bit set; with two pixels still skipped it would
    // read a zero bit.
    GL::PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    GL::PixelStorei(GL_UNPACK_LSB_FIRST, 0);
    // Width 0 only moves the raster position; the origin offsets the image.
    const int writes = drawable->writes;
    GL::WindowPos2f(3.5f, 2.0f);
    // The position keeps its fraction: 3.5 + 2.5 = 6 and 2 - 1 = 1. An empty bitmap has no data to
    // read, so the pointer may be null.
    GL::Bitmap(0, 0, 0, 0, 2.5f, -1.0f, nullptr);
    EXPECT_EQ(drawable->writes, writes);
    GL::GetFloatv(0x0B07, pos);  // GL_CURRENT_RASTER_POSITION
    EXPECT_EQ(pos[0], 6.0f);
    EXPECT_EQ(pos[1], 1.0f);
    drawable->FillColor(0);
    const GLubyte one[1] = {0x80};
    GL::Bitmap(1, 1, 1.5f, -2.0f, 0, 0, one);  // floor(6 - 1.5) = 4, floor(1 + 2) = 3
    EXPECT_EQ(At(4, 3), 0xFFFF0000u);
    EXPECT_EQ(GL::GetError(), GL_NO_ERROR);
    }
}

TEST_F(RectTest, BitmapWithoutMemoryRecordsOutOfMemory) {
    const GLubyte one[1] = {0x80};
    GL::WindowPos2i(0, 0);
    // Arms the failure for the bitmap call that follows; WindowPos comes before it so as not to be
    // affected.
    GlRecordingBackEnd::FailAllocation(1);
    GL::Bitmap(1, 1, 0, 0, 1, 0, one);
    EXPECT_EQ(GL::GetError(), GL_OUT_OF_MEMORY);
    EXPECT_EQ(drawable->writes, 0);
    // Whether or not the failed call moved the raster position by 1, this pixel lies inside the
    // window.
    GL::Bitmap(1, 1, 0, 0, 1, 0, one);  // the next call draws again
    EXPECT_EQ(GL::GetError(), GL_NO_ERROR);
    EXPECT_EQ(drawable->writes, 1);
}

}  // namespace
}  // namespace nivra_test
