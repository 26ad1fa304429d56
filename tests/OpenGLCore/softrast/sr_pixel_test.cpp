// glDrawPixels, glReadPixels, glCopyPixels and glBitmap through the entry
// stubs over the software device: its span readers and writers, the pixel
// fragments and the per-fragment operations they pass, the direct 16-bit
// writers with and without dither, and the buffer mapping around each
// operation. Expected pixels follow the GL 1.4 rules worked out here: a
// 1:1 image covers the pixels from the raster position, window row y is
// stored row height - 1 - y of a window drawable, an unsigned byte c is the
// colour c / 255, and a colour reaches a b-bit channel rounded.
#include <cstring>
#include <random>

#include "tests/OpenGLCore/softrast/sr_fixture.h"
#include "OpenGLCore/core/gl_raster.h"
#include "OpenGLCore/objects/gl_teximage.h"
#include "OpenGLCore/softrast/sr_pixel_ops.h"
#include "OpenGLCore/softrast/sr_pixel_spans.h"
#include "OpenGLCore/softrast/sr_texfetch.h"

namespace nivra_test {
namespace {

using Ints2 = void(GLAPIENTRY*)(GLint, GLint);

class SoftPixelTest : public SoftDeviceTest {
public:
    explicit SoftPixelTest(const MemoryDrawable::Options& o = MemoryDrawable::Options{}) : SoftDeviceTest(o) {}
    void SetUp() override {
        SoftDeviceTest::SetUp();
        // A window drawable: rows stored from the top, as the ICD's windows.
        ctx()->config.flags |= kGlDrawableTopDown;
        Gl<void, GLenum, GLint>(kSlot_glPixelStorei)(GL_UNPACK_ALIGNMENT, 1);
        Gl<void, GLenum, GLint>(kSlot_glPixelStorei)(GL_PACK_ALIGNMENT, 1);
        disable(GL_DITHER);
        Fill(0);
        for (int y = 0; y < H(); ++y)
            for (int x = 0; x < W(); ++x) SetDepthWord(x, y, 0);
        drawable.log.clear();
    }
    int W() const { return drawable.d.width; }
    int H() const { return drawable.d.height; }
    int Bytes() const { return drawable.d.slot[2].bytes_per_pixel; }
    // The back buffer's pixel at GL window (x, y).
    uint32_t Pixel(int x, int y) {
        uint32_t v = 0;
        std::memcpy(&v, drawable.Base(2) + size_t(H() - 1 - y) * drawable.Pitch(2) + size_t(x) * Bytes(), Bytes());
        return v;
    }
    void SetPixel(int x, int y, uint32_t v) {
        std::memcpy(drawable.Base(2) + size_t(H() - 1 - y) * drawable.Pitch(2) + size_t(x) * Bytes(), &v, Bytes());
    }
    void Fill(uint32_t v) {
        for (int y = 0; y < H(); ++y)
            for (int x = 0; x < W(); ++x) SetPixel(x, y, v);
    }
    uint32_t DepthWord(int x, int y) {
        uint32_t v = 0;
        std::memcpy(&v, drawable.Base(6) + size_t(H() - 1 - y) * drawable.Pitch(6) + size_t(x) * 4, 4);
        return v;
    }
    void SetDepthWord(int x, int y, uint32_t v) {
        std::memcpy(drawable.Base(6) + size_t(H() - 1 - y) * drawable.Pitch(6) + size_t(x) * 4, &v, 4);
    }

    void WindowPos(int x, int y) { Gl<void, GLint, GLint>(kSlot_glWindowPos2i)(x, y); }
    void Zoom(float x, float y) { Gl<void, GLfloat, GLfloat>(kSlot_glPixelZoom)(x, y); }
    void Color(float r, float g, float b, float a) {
        Gl<void, GLfloat, GLfloat, GLfloat, GLfloat>(kSlot_glColor4f)(r, g, b, a);
    }
    void DrawPixels(int w, int h, GLenum f, GLenum t, const void* p) {
        Gl<void, GLsizei, GLsizei, GLenum, GLenum, const void*>(kSlot_glDrawPixels)(w, h, f, t, p);
    }
    void ReadPixels(int x, int y, int w, int h, GLenum f, GLenum t, void* p) {
        Gl<void, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*>(kSlot_glReadPixels)(x, y, w, h, f, t, p);
    }
    void CopyPixels(int x, int y, int w, int h, GLenum t) {
        Gl<void, GLint, GLint, GLsizei, GLsizei, GLenum>(kSlot_glCopyPixels)(x, y, w, h, t);
    }
    void Bitmap(int w, int h, float xo, float yo, float xm, float ym, const GLubyte* b) {
        Gl<void, GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*>(kSlot_glBitmap)(w, h, xo, yo, xm,
                                                                                                      ym, b);
    }
    void Scissor(int x, int y, int w, int h) { Gl<void, GLint, GLint, GLsizei, GLsizei>(kSlot_glScissor)(x, y, w, h); }
    // Every map has its unmap, in the order the operation made them.
    void ExpectMapsBalanced() {
        int open[kGlDrawableSlots] = {};
        for (const std::string& e : drawable.log) {
            const int slot = e.back() - '0';
            open[slot] += e.rfind("map", 0) == 0 ? 1 : -1;
            EXPECT_GE(open[slot], 0) << e;
        }
        for (int o : open) EXPECT_EQ(o, 0);
        EXPECT_EQ(drawable.mutex_depth, 0);
    }
};

MemoryDrawable::Options Rgb565() {
    MemoryDrawable::Options o;
    o.rgb565 = true;
    return o;
}
class SoftPixel565Test : public SoftPixelTest {
public:
    SoftPixel565Test() : SoftPixelTest(Rgb565()) {}
};

uint32_t Pack565(uint32_t r, uint32_t g, uint32_t b) { return r << 11 | g << 5 | b; }
uint32_t R565(uint32_t v) { return v >> 11; }
uint32_t B565(uint32_t v) { return v & 31; }

// ---- round trips ----

TEST_F(SoftPixelTest, RgbaBytesRoundTripByteForByteOn8888) {
    std::mt19937 rng(7);
    std::vector<uint8_t> image(13 * 5 * 4), back(image.size(), 0);
    for (uint8_t& b : image) b = uint8_t(rng());
    WindowPos(3, 2);
    DrawPixels(13, 5, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    ReadPixels(3, 2, 13, 5, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back, image);
    // Window (3, 2) is the image's first pixel: stored as B, G, R, A.
    EXPECT_EQ(Pixel(3, 2), uint32_t(image[3]) << 24 | uint32_t(image[0]) << 16 | uint32_t(image[1]) << 8 | image[2]);
    EXPECT_EQ(error(), 0u);
    ExpectMapsBalanced();
}

TEST_F(SoftPixel565Test, PackedPixelsLandAsTheyAreAndReadBackAsBytes) {
    std::vector<uint16_t> image(9 * 4);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint16_t(i * 2654435761u >> 7);
    WindowPos(1, 1);
    DrawPixels(9, 4, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, image.data());
    std::vector<uint8_t> back(image.size() * 3, 0);
    ReadPixels(1, 1, 9, 4, GL_RGB, GL_UNSIGNED_BYTE, back.data());
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 9; ++i) {
            const uint32_t v = image[size_t(j) * 9 + i];
            EXPECT_EQ(Pixel(1 + i, 1 + j), v) << i << "," << j;
            // A b-bit channel c reads as c / (2^b - 1), to a byte rounded.
            const uint8_t* px = &back[(size_t(j) * 9 + i) * 3];
            EXPECT_EQ(px[0], (R565(v) * 255 + 15) / 31) << i << "," << j;
            EXPECT_EQ(px[1], (((v >> 5) & 63) * 255 + 31) / 63) << i << "," << j;
            EXPECT_EQ(px[2], (B565(v) * 255 + 15) / 31) << i << "," << j;
        }
    SetPixel(0, 0, 0xFFFF);
    SetPixel(1, 0, 0x0000);
    float rgba[8] = {};
    ReadPixels(0, 0, 2, 1, GL_RGBA, GL_FLOAT, rgba);
    EXPECT_EQ(std::vector<float>(rgba, rgba + 8), (std::vector<float>{1, 1, 1, 1, 0, 0, 0, 1}));
}

// Both orientations: a buffer stored from the top keeps window row y as
// row height - 1 - y, a bottom-up one as row y.
void ExpectReadInGlOrder(SoftDeviceTest& t, bool fromTop) {
    MemoryDrawable& m = t.drawable;
    if (fromTop) t.ctx()->config.flags |= kGlDrawableTopDown;
    const int h = m.d.height;
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < 4; ++x) {
            const uint32_t v = uint32_t(row) << 16 | uint32_t(1 + x);
            std::memcpy(m.Base(2) + size_t(row) * m.Pitch(2) + size_t(x) * 4, &v, 4);
        }
    uint8_t rgba[4 * 3 * 2] = {};
    SoftDeviceTest::Gl<void, GLenum, GLint>(kSlot_glPixelStorei)(GL_PACK_ALIGNMENT, 1);
    SoftDeviceTest::Gl<void, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*>(kSlot_glReadPixels)(
        1, 5, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) {
            const int y = 5 + j, row = fromTop ? h - 1 - y : y;
            EXPECT_EQ(rgba[(j * 3 + i) * 4 + 0], row) << i << "," << j;  // red holds the stored row
            EXPECT_EQ(rgba[(j * 3 + i) * 4 + 2], 2 + i) << i << "," << j;
        }
}
MemoryDrawable::Options BottomUp() {
    MemoryDrawable::Options o;
    o.bottom_up = false;
    return o;
}
class SoftPixelBottomUpTest : public SoftDeviceTest {
public:
    SoftPixelBottomUpTest() : SoftDeviceTest(BottomUp()) {}
};
TEST_F(SoftPixelBottomUpTest, ReadPixelsTakesTheRowsInGlOrder) { ExpectReadInGlOrder(*this, false); }
TEST_F(SoftDeviceTest, ReadPixelsOfAWindowTakesTheRowsInGlOrder) { ExpectReadInGlOrder(*this, true); }

// ---- the direct 16-bit writers ----

TEST_F(SoftPixel565Test, Rgb8Into565WithoutDitherKeepsTheTopBits) {
    const uint8_t image[] = {0, 0, 0, 255, 255, 255, 200, 100, 50, 7, 8, 9, 0x80, 0x40, 0x20};
    WindowPos(2, 3);
    DrawPixels(5, 1, GL_RGB, GL_UNSIGNED_BYTE, image);
    const uint32_t want[] = {Pack565(0, 0, 0), Pack565(31, 63, 31), Pack565(25, 25, 6), Pack565(0, 2, 1),
                             Pack565(16, 16, 4)};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Pixel(2 + i, 3), want[i]) << i;
    ExpectMapsBalanced();
}

TEST_F(SoftPixel565Test, Rgb8Into565WithDither) {
    enable(GL_DITHER);
    std::vector<uint8_t> white(4 * 4 * 3, 255), black(4 * 4 * 3, 0);
    WindowPos(0, H() - 4);  // stored rows 0-3
    DrawPixels(4, 4, GL_RGB, GL_UNSIGNED_BYTE, white.data());
    WindowPos(8, H() - 4);
    DrawPixels(4, 4, GL_RGB, GL_UNSIGNED_BYTE, black.data());
    for (int row = 0; row < 4; ++row)
        for (int x = 0; x < 4; ++x) {
            const int y = H() - 1 - row;
            // 255 in a 5-bit channel is 30 where the dither value is 0 or
            // 17, at (0, 0) and (2, 2), and 31 elsewhere.
            const uint32_t top5 = (x == 0 && row == 0) || (x == 2 && row == 2) ? 30 : 31;
            EXPECT_EQ(R565(Pixel(x, y)), top5) << x << "," << row;
            EXPECT_EQ(B565(Pixel(x, y)), top5) << x << "," << row;
            EXPECT_EQ(Pixel(8 + x, y), 0u) << x << "," << row;  // 0 stays 0 everywhere
        }
}

TEST_F(SoftPixel565Test, MirroredRowIsWrittenRightToLeftFromTheRasterPosition) {
    const uint8_t image[] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    Zoom(-1, 1);
    WindowPos(10, 4);
    DrawPixels(3, 1, GL_RGB, GL_UNSIGNED_BYTE, image);
    EXPECT_EQ(Pixel(9, 4), Pack565(31, 0, 0));
    EXPECT_EQ(Pixel(8, 4), Pack565(0, 63, 0));
    EXPECT_EQ(Pixel(7, 4), Pack565(0, 0, 31));
    EXPECT_EQ(Pixel(10, 4), 0u);
}

TEST_F(SoftPixel565Test, AlphaTestedRgbaWritesOnlyPassingPixels) {
    enable(GL_ALPHA_TEST);
    Gl<void, GLenum, GLfloat>(kSlot_glAlphaFunc)(GL_GREATER, 0.5f);
    const uint8_t image[] = {255, 255, 255, 200, 255, 255, 255, 100};  // RGBA
    const uint8_t bgra[] = {255, 0, 0, 255, 0, 0, 255, 0};            // B G R A: blue passes, red fails
    WindowPos(0, 0);
    DrawPixels(2, 1, GL_RGBA, GL_UNSIGNED_BYTE, image);
    WindowPos(0, 1);
    DrawPixels(2, 1, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    EXPECT_EQ(Pixel(0, 0), 0xFFFFu);
    EXPECT_EQ(Pixel(1, 0), 0u);
    EXPECT_EQ(Pixel(0, 1), Pack565(0, 0, 31));
    EXPECT_EQ(Pixel(1, 1), 0u);
}

// State that needs fragments sends the image through the per-fragment
// operations, whose store rounds (200 / 255 of 31 is 24.3: 24) where the
// direct writer keeps the top bits (200 >> 3 = 25).
struct RoutingCase {
    const char* what;
    void (*set)(SoftPixelTest* t);
    uint32_t red;
};
class SoftPixel565Routing : public SoftPixel565Test, public ::testing::WithParamInterface<RoutingCase> {};
TEST_P(SoftPixel565Routing, StateThatNeedsFragmentsLeavesTheDirectWriter) {
    GetParam().set(this);
    const uint8_t pixel[] = {200, 0, 0};
    WindowPos(4, 4);
    DrawPixels(1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(R565(Pixel(4, 4)), GetParam().red) << GetParam().what;
    ExpectMapsBalanced();
}
INSTANTIATE_TEST_SUITE_P(
    Cases, SoftPixel565Routing,
    ::testing::Values(
        RoutingCase{"plain", [](SoftPixelTest*) {}, 25},
        RoutingCase{"fog (the direct writer would skip it)", [](SoftPixelTest* t) { t->enable(GL_FOG); }, 24},
        RoutingCase{"blending", [](SoftPixelTest* t) {
                        t->enable(GL_BLEND);
                        t->Gl<void, GLenum, GLenum>(kSlot_glBlendFunc)(GL_ONE, GL_ZERO);
                    }, 24},
        RoutingCase{"depth test", [](SoftPixelTest* t) {
                        t->enable(GL_DEPTH_TEST);
                        t->Gl<void, GLenum>(kSlot_glDepthFunc)(GL_ALWAYS);
                    }, 24},
        RoutingCase{"logic op", [](SoftPixelTest* t) {
                        t->enable(GL_COLOR_LOGIC_OP);
                        t->Gl<void, GLenum>(kSlot_glLogicOp)(GL_COPY);
                    }, 24},
        RoutingCase{"zoom 2", [](SoftPixelTest* t) { t->Zoom(2, 2); }, 24},
        RoutingCase{"red scale", [](SoftPixelTest* t) { t->Gl<void, GLenum, GLfloat>(kSlot_glPixelTransferf)(GL_RED_SCALE, 1.0f - 1e-7f); }, 24},
        RoutingCase{"front and back", [](SoftPixelTest* t) { t->Gl<void, GLenum>(kSlot_glDrawBuffer)(GL_FRONT_AND_BACK); }, 24}),
    [](const ::testing::TestParamInfo<RoutingCase>& i) { return "Case" + std::to_string(i.index); });

// ---- fragments ----

TEST_F(SoftPixelTest, ZoomedFragmentsDoubleColumnsSkipRowsAndStayInsideTheScissor) {
    const uint8_t image[] = {10, 0, 0, 255, 20, 0, 0, 255,   // row 0
                             30, 0, 0, 255, 40, 0, 0, 255};  // row 1
    Zoom(2, 0.5f);
    WindowPos(4, 4);
    DrawPixels(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, image);
    // Columns 4-5 and 6-7 of row 4: image row 0 spans y 4 to 4.5 and holds
    // no pixel centre, image row 1 spans 4.5 to 5 and holds row 4's.
    const uint32_t want[] = {30, 30, 40, 40};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Pixel(4 + i, 4) >> 16 & 0xFF, want[i]) << i;
    EXPECT_EQ(Pixel(4, 5), 0u);
    // The scissor box cuts the fragments.
    Fill(0);
    enable(GL_SCISSOR_TEST);
    Scissor(5, 0, 2, H());
    Zoom(2, 1);
    DrawPixels(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, image);
    EXPECT_EQ(Pixel(4, 4), 0u);
    EXPECT_EQ(Pixel(5, 4) >> 16 & 0xFF, 10u);
    EXPECT_EQ(Pixel(6, 4) >> 16 & 0xFF, 20u);
    EXPECT_EQ(Pixel(7, 4), 0u);
    EXPECT_EQ(Pixel(5, 5) >> 16 & 0xFF, 30u);
}

TEST_F(SoftPixelTest, ImagesWiderThanASpanAndBeyondEveryEdgeStayInTheBuffer) {
    std::vector<uint8_t> wide(3000 * 2 * 4, 0x7F);
    for (const auto& at : {std::pair{-1500, -1}, std::pair{W() - 2, H() - 1}, std::pair{0, 0}}) {
        // glWindowPos takes any position; the draw is clipped at each edge.
        Gl<void, GLfloat, GLfloat>(kSlot_glWindowPos2f)(float(at.first), float(at.second));
        DrawPixels(3000, 2, GL_RGBA, GL_UNSIGNED_BYTE, wide.data());
    }
    for (float z : {0.0f, -0.0f}) {
        Zoom(z, 1);
        DrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, wide.data());
    }
    EXPECT_EQ(Pixel(0, 0), 0x7F7F7F7Fu);
    EXPECT_EQ(Pixel(W() - 1, H() - 1), 0x7F7F7F7Fu);
    EXPECT_EQ(error(), 0u);
    ExpectMapsBalanced();  // the guards are checked by the fixture
}

TEST_F(SoftPixelTest, DepthAndStencilImagesKeepTheOtherBitsOfTheWord) {
    enable(GL_DEPTH_TEST);
    Gl<void, GLenum>(kSlot_glDepthFunc)(GL_ALWAYS);
    SetDepthWord(2, 2, 0xAB000000u);
    SetDepthWord(3, 2, 0x00123456u);
    const float one = 1.0f;
    WindowPos(2, 2);
    DrawPixels(1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &one);
    EXPECT_EQ(DepthWord(2, 2), 0xABFFFFFFu);  // 1.0 fills the 24 depth bits, the stencil byte stays
    const uint8_t stencil = 0x5C;
    WindowPos(3, 2);
    DrawPixels(1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
    EXPECT_EQ(DepthWord(3, 2), 0x5C123456u);
    // Reading depth maps the depth buffer, not a colour buffer.
    drawable.log.clear();
    float depth = 0;
    ReadPixels(2, 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_EQ(depth, 1.0f);
    EXPECT_EQ(drawable.log, (std::vector<std::string>{"map 6", "unmap 6"}));
    GLubyte s = 0;
    ReadPixels(3, 2, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &s);
    EXPECT_EQ(s, 0x5C);
}

TEST_F(SoftPixelTest, OverlappingCopyEqualsACopyThroughASeparateBuffer) {
    for (int y = 0; y < H(); ++y)
        for (int x = 0; x < W(); ++x) SetPixel(x, y, 0xFF000000u | uint32_t(x) << 8 | uint32_t(y));
    std::vector<uint32_t> before;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 8; ++x) before.push_back(Pixel(2 + x, 3 + y));
    WindowPos(2, 4);
    CopyPixels(2, 3, 8, 10, GL_COLOR);  // onto itself, one row up
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(Pixel(2 + x, 4 + y), before[size_t(y) * 8 + x]) << x << "," << y;
    EXPECT_EQ(Pixel(2, 3), before[0]);  // the row below the destination is untouched
    ExpectMapsBalanced();
}

TEST_F(SoftPixelTest, AReadDrawableWithoutRecordsReadsThroughTheDrawDrawable) {
    MemoryDrawable other(MemoryDrawable::Options{});
    ctx()->read_drawable = &other.d;  // never made current: no records
    SetPixel(1, 1, 0x11223344u);
    uint8_t rgba[4] = {};
    ReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_EQ(rgba[0], 0x22);
    EXPECT_EQ(rgba[3], 0x11);
    ctx()->read_drawable = &drawable.d;
}

// Without the hardware back end the texture code chooses the level's row
// itself: a GL_RGBA image keeps its four channels (row 18), and the pixel
// fragments sample it at the raster position's coordinates over their q.
class SoftPixelTextureTest : public SoftPixelTest {
public:
    // A 2 x 1 GL_RGBA texture, red and half-transparent green, nearest
    // filtered, modulating, on unit 0.
    void MakeTexture() {
        ctx()->hooks.slot[kHookChooseTexFormat] = &__glHwNoOp;  // no back end to choose the row
        Gl<void, GLsizei, GLuint*>(kSlot_glGenTextures)(1, &name);
        Gl<void, GLenum, GLuint>(kSlot_glBindTexture)(GL_TEXTURE_2D, name);
        const uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 128};  // red, half-transparent green
        Gl<void, GLenum, GLenum, GLint>(kSlot_glTexParameteri)(GL_TEXTURE_2D, 0x2801, GL_NEAREST);  // min filter
        Gl<void, GLenum, GLenum, GLint>(kSlot_glTexParameteri)(GL_TEXTURE_2D, 0x2800, GL_NEAREST);  // mag filter
        Gl<void, GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*>(kSlot_glTexImage2D)(
            GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        Gl<void, GLenum, GLenum, GLint>(kSlot_glTexEnvi)(0x2300, 0x2200, GL_MODULATE);  // GL_TEXTURE_ENV_MODE
        enable(GL_TEXTURE_2D);
    }
    GlTextureObject* Bound() { return ctx()->tex->unit[0].bound[kGlTexTarget2D].object; }
    GLuint name = 0;
};

TEST_F(SoftPixelTextureTest, PixelFragmentsAreTexturedAtTheRasterCoordinatesOverQ) {
    MakeTexture();
    ASSERT_EQ(error(), 0u);
    // The level carries its row's fetch, from the format table's slots.
    const GlTextureLevel& level = Bound()->faces[0][0];
    EXPECT_EQ(level.desc, __glTextureFormat(18));
    EXPECT_NE(level.fetch, nullptr);
    EXPECT_EQ(level.fetch, reinterpret_cast<const void*>(__glSoftRowFetch(level.desc, kSoftFetchPlain)));
    // s = 0.8 over q = 2 is 0.4: the first texel; without the division the second.
    Gl<void, GLfloat, GLfloat, GLfloat, GLfloat>(kSlot_glTexCoord4f)(0.8f, 0.5f, 0.0f, 2.0f);
    WindowPos(2, 2);
    const uint8_t white[] = {255, 255, 255, 255, 255, 255, 255, 255};
    DrawPixels(2, 1, GL_RGBA, GL_UNSIGNED_BYTE, white);
    EXPECT_EQ(Pixel(2, 2), 0xFFFF0000u);  // A R G B: white times red
    EXPECT_EQ(Pixel(3, 2), 0xFFFF0000u);
    // q = 1: s = 0.8 samples the second texel, green at alpha 128.
    Gl<void, GLfloat, GLfloat, GLfloat, GLfloat>(kSlot_glTexCoord4f)(0.8f, 0.5f, 0.0f, 1.0f);
    WindowPos(2, 3);
    DrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, white);
    EXPECT_EQ(Pixel(2, 3), 0x8000FF00u);
    // A bitmap's fragments are textured the same way.
    Color(1, 1, 1, 1);
    Gl<void, GLfloat, GLfloat, GLfloat, GLfloat>(kSlot_glTexCoord4f)(0.8f, 0.5f, 0.0f, 2.0f);
    WindowPos(5, 5);
    const GLubyte bit = 0x80;
    Bitmap(1, 1, 0, 0, 0, 0, &bit);
    EXPECT_EQ(Pixel(5, 5), 0xFFFF0000u);
}

TEST_F(SoftPixelTextureTest, TheTexturesLodRecordComesWithItsFirstUseAndItsShortageDrawsNothing) {
    const uint8_t white[] = {255, 255, 255, 255};
    WindowPos(2, 2);
    // Fail each allocation of a textured draw in turn until the record's.
    bool seen = false;
    for (uint32_t nth = 1; nth <= 16 && !seen; ++nth) {
        MakeTexture();  // a texture the device has not used yet
        ASSERT_EQ(error(), 0u);
        GlRecordingBackEnd::FailAllocation(nth);
        DrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, white);
        GlRecordingBackEnd::FailAllocation(0);
        if (Bound()->soft) {
            (void)error();  // another allocation failed, or none did
            continue;
        }
        seen = true;
        EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
        EXPECT_EQ(Pixel(2, 2), 0u);  // nothing drawn, not an untextured pixel
        ExpectMapsBalanced();
        DrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, white);  // the next one retries
        EXPECT_EQ(error(), 0u);
        EXPECT_EQ(Pixel(2, 2), 0xFFFF0000u);
        EXPECT_NE(Bound()->soft, nullptr);
    }
    EXPECT_TRUE(seen);
}

// The software set's slot 18 as the texture code calls it, around the
// device's own.
GlHook g_freeTexLod = nullptr;
std::vector<std::pair<const void*, bool>> g_freed;  // texture, record gone after the call
uint64_t SpyFreeTexLod(GlContext* ctx, uintptr_t tex, uintptr_t b, uintptr_t c, uintptr_t d) {
    const uint64_t r = g_freeTexLod(ctx, tex, b, c, d);
    g_freed.emplace_back(reinterpret_cast<const void*>(tex), reinterpret_cast<GlTextureObject*>(tex)->soft == nullptr);
    return r;
}

TEST_F(SoftPixelTextureTest, DeletingATextureTheDeviceUsedFreesItsRecord) {
    const uint8_t white[] = {255, 255, 255, 255};
    MakeTexture();
    const GLuint used = name;
    const void* usedObject = Bound();
    WindowPos(2, 2);
    DrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, white);
    ASSERT_NE(Bound()->soft, nullptr);
    MakeTexture();  // one the device never sampled
    const GLuint unused = name;
    Gl<void, GLenum, GLuint>(kSlot_glBindTexture)(GL_TEXTURE_2D, 0);
    g_freeTexLod = ctx()->soft.device->slot[kSoftHookTextureReleased];
    ctx()->soft.device->slot[kSoftHookTextureReleased] = &SpyFreeTexLod;
    g_freed.clear();
    Gl<void, GLsizei, const GLuint*>(kSlot_glDeleteTextures)(1, &unused);
    EXPECT_TRUE(g_freed.empty());  // nothing to free
    Gl<void, GLsizei, const GLuint*>(kSlot_glDeleteTextures)(1, &used);
    ASSERT_EQ(g_freed.size(), 1u);
    EXPECT_EQ(g_freed[0].first, usedObject);
    EXPECT_TRUE(g_freed[0].second);
    ctx()->soft.device->slot[kSoftHookTextureReleased] = g_freeTexLod;
    // The unit that sampled it reads no freed record on the next draw.
    enable(GL_TEXTURE_2D);
    DrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, white);
    EXPECT_EQ(error(), 0u);
}

// ---- bitmaps ----

TEST_F(SoftPixelTest, BitmapFragmentsTakeTheRasterColourAndTheirTests) {
    Color(1, 0.5f, 0, 1);
    // 9 pixels a row: two bytes, the second byte's low seven bits ignored.
    const GLubyte bits[] = {0xA0, 0xFF, 0x00, 0x80};
    WindowPos(4, 4);
    Bitmap(9, 2, 0, 0, 3, 1, bits);
    const uint32_t c = 0xFFFF8000u;  // A R G B: 0.5 of 255 rounds to 128
    EXPECT_EQ(Pixel(4, 4), c);
    EXPECT_EQ(Pixel(5, 4), 0u);
    EXPECT_EQ(Pixel(6, 4), c);
    EXPECT_EQ(Pixel(12, 4), c);  // bit 8: the second byte's top bit
    EXPECT_EQ(Pixel(13, 4), 0u);
    EXPECT_EQ(Pixel(12, 5), c);
    EXPECT_EQ(Pixel(4, 5), 0u);
    float pos[4] = {};
    Gl<void, GLenum, GLfloat*>(kSlot_glGetFloatv)(0x0B07, pos);  // GL_CURRENT_RASTER_POSITION
    EXPECT_EQ(pos[0], 7.0f);
    EXPECT_EQ(pos[1], 5.0f);
    // The alpha test runs on the raster colour's alpha.
    Fill(0);
    enable(GL_ALPHA_TEST);
    Gl<void, GLenum, GLfloat>(kSlot_glAlphaFunc)(GL_LESS, 0.5f);
    WindowPos(4, 4);
    Bitmap(9, 2, 0, 0, 0, 0, bits);
    EXPECT_EQ(Pixel(4, 4), 0u);
    ExpectMapsBalanced();
}

TEST_F(SoftPixelTest, BitmapsAcrossTheEdgesStayInTheBuffer) {
    std::vector<GLubyte> ones(size_t((W() + 16 + 7) / 8) * 4, 0xFF);
    Color(1, 1, 1, 1);
    for (const auto& at : {std::pair{-8, -2}, std::pair{W() - 3, H() - 2}}) {
        Gl<void, GLfloat, GLfloat>(kSlot_glWindowPos2f)(float(at.first), float(at.second));
        Bitmap(W() + 16, 4, 0, 0, 0, 0, ones.data());
    }
    EXPECT_EQ(Pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(W() - 1, H() - 1), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(W() - 4, H() - 1), 0u);
    ExpectMapsBalanced();
}

TEST_F(SoftPixelTest, EveryPixelOperationTakesTheMutexOnceAndKeepsTheDeviceInForce) {
    GlDeviceHooks* const before = ctx()->be.active_hooks;
    const uint8_t px[4] = {1, 2, 3, 4};
    uint8_t out[4];
    const GLubyte bit = 0x80;
    WindowPos(1, 1);
    DrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    ReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
    CopyPixels(1, 1, 1, 1, GL_COLOR);
    Bitmap(1, 1, 0, 0, 0, 0, &bit);
    EXPECT_EQ(ctx()->be.active_hooks, before);
    EXPECT_EQ(drawable.mutex_waits, 4);
    ExpectMapsBalanced();
}

// ---- the readers and writers themselves ----

TEST(SoftPixelSpans, MappedReadersExpandEachChannel) {
    const uint16_t w565[] = {0xFFFF, 0x0000, uint16_t(Pack565(16, 32, 8))};
    float out[12];
    __glSoftRead565(reinterpret_cast<const uint8_t*>(w565), 3, out);
    const float want565[] = {1, 1, 1, 1, 0, 0, 0, 1, 16 / 31.0f, 32 / 63.0f, 8 / 31.0f, 1};
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(out[i], want565[i]) << i;
    const uint8_t bgra[] = {51, 102, 153, 204};
    __glSoftReadBGRA8(bgra, 1, true, out);
    const float wantBgra[] = {0.6f, 0.4f, 0.2f, 0.8f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[i], wantBgra[i]) << i;
    __glSoftReadBGRA8(bgra, 1, false, out);
    EXPECT_EQ(out[3], 1.0f);  // no alpha bits
}

}  // namespace
}  // namespace nivra_test
