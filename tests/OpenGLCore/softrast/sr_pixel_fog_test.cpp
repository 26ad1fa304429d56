// Fog of pixel fragments through the entry stubs over the software device:
// glDrawPixels, glCopyPixels and glBitmap fragments take the fog of the
// raster position's fog coordinate, as GL 1.4 fogs every fragment. With a
// white fog colour and a black fragment, a channel is (1 - f) x 255 for
// the fog factor f: linear (end - c) / (end - start), exp e^(-density c),
// exp2 e^(-(density c)^2) of |c|.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/OpenGLCore/softrast/sr_fixture.h"

namespace nivra_test {
namespace {

class SoftPixelFogTest : public SoftDeviceTest {
public:
    void SetUp() override {
        SoftDeviceTest::SetUp();
        ctx()->config.flags |= kGlDrawableTopDown;  // a window: rows stored from the top
        Gl<void, GLenum, GLint>(kSlot_glPixelStorei)(GL_UNPACK_ALIGNMENT, 1);
        disable(GL_DITHER);
        for (int y = 0; y < H(); ++y)
            for (int x = 0; x < W(); ++x) SetPixel(x, y, 0);
        const float white[4] = {1, 1, 1, 1};
        Gl<void, GLenum, const GLfloat*>(kSlot_glFogfv)(GL_FOG_COLOR, white);
        Gl<void, GLenum, GLint>(kSlot_glFogi)(GL_FOG_COORDINATE_SOURCE, GL_FOG_COORDINATE);
        Gl<void, GLfloat, GLfloat, GLfloat, GLfloat>(kSlot_glColor4f)(0, 0, 0, 1);
    }
    int W() const { return drawable.d.width; }
    int H() const { return drawable.d.height; }
    uint8_t* Row(int y) { return drawable.Base(2) + size_t(H() - 1 - y) * drawable.Pitch(2); }
    uint32_t Pixel(int x, int y) {
        uint32_t v = 0;
        std::memcpy(&v, Row(y) + size_t(x) * 4, 4);
        return v;
    }
    void SetPixel(int x, int y, uint32_t v) { std::memcpy(Row(y) + size_t(x) * 4, &v, 4); }
    // The raster position at window (x, y) with fog coordinate `fog`.
    void WindowPos(int x, int y, float fog) {
        Gl<void, GLfloat>(kSlot_glFogCoordf)(fog);
        Gl<void, GLint, GLint>(kSlot_glWindowPos2i)(x, y);
    }
    void Bit(int x, int y, float fog) {
        const GLubyte bit = 0x80;
        WindowPos(x, y, fog);
        Gl<void, GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*>(kSlot_glBitmap)(1, 1, 0, 0, 0, 0,
                                                                                                     &bit);
    }
    void BlackPixels(int x, int y, float fog) {
        const std::vector<uint8_t> image = {0, 0, 0, 255, 0, 0, 0, 255};
        WindowPos(x, y, fog);
        Gl<void, GLsizei, GLsizei, GLenum, GLenum, const void*>(kSlot_glDrawPixels)(2, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                                                                                   image.data());
    }
};

uint32_t Grey(int v) { return 0xFF000000u | uint32_t(v) * 0x010101u; }
// R, G and B within 1 of `grey` (the store rounds), alpha not fogged.
void ExpectGrey(uint32_t pixel, int grey, const std::string& what) {
    for (int shift : {0, 8, 16}) EXPECT_NEAR(int((pixel >> shift) & 0xFF), grey, 1) << what;
    EXPECT_EQ(pixel >> 24, 0xFFu) << what << ": alpha";
}

TEST_F(SoftPixelFogTest, PixelFragmentsTakeTheFogOfTheRasterPosition) {
    struct Case {
        const char* what;
        GLenum mode;
        float density, start, end, fog;
        int grey;  // (1 - f) x 255, rounded
    } cases[] = {
        {"linear", GL_LINEAR, 1, 0, 10, 2, 51},                 // f = 0.8
        {"linear of a negative coordinate", GL_LINEAR, 1, 0, 10, -2, 51},
        {"linear beyond the end", GL_LINEAR, 1, 0, 10, 12, 255},  // f = -0.2, clamped to 0
        {"linear before the start", GL_LINEAR, 1, 4, 10, 2, 0},   // f = 1.33, clamped to 1
        {"exp", GL_EXP, 0.5f, 0, 1, 2, 161},                    // f = e^-1 = 0.368: 161.2
        {"exp2", GL_EXP2, 0.5f, 0, 1, 2, 161},                  // f = e^-(1^2)
        {"exp2 of a larger distance", GL_EXP2, 0.5f, 0, 1, 4, 250},  // f = e^-4 = 0.0183: 250.3
    };
    enable(GL_FOG);
    int x = 0;
    for (const Case& c : cases) {
        Gl<void, GLenum, GLint>(kSlot_glFogi)(GL_FOG_MODE, GLint(c.mode));
        Gl<void, GLenum, GLfloat>(kSlot_glFogf)(GL_FOG_DENSITY, c.density);
        Gl<void, GLenum, GLfloat>(kSlot_glFogf)(GL_FOG_START, c.start);
        Gl<void, GLenum, GLfloat>(kSlot_glFogf)(GL_FOG_END, c.end);
        Bit(x, 1, c.fog);
        BlackPixels(x, 3, c.fog);
        ExpectGrey(Pixel(x, 1), c.grey, std::string(c.what) + ": bitmap");
        for (int i = 0; i < 2; ++i) ExpectGrey(Pixel(x + i, 3), c.grey, std::string(c.what) + ": image");
        x += 2;
    }
    EXPECT_EQ(Gl<GLenum>(kSlot_glGetError)(), 0u);
}

TEST_F(SoftPixelFogTest, WithoutFogPixelFragmentsKeepTheirColour) {
    Gl<void, GLenum, GLint>(kSlot_glFogi)(GL_FOG_MODE, GL_LINEAR);
    Gl<void, GLenum, GLfloat>(kSlot_glFogf)(GL_FOG_END, 1);
    Bit(0, 1, 5);
    BlackPixels(0, 3, 5);
    EXPECT_EQ(Pixel(0, 1), Grey(0));
    EXPECT_EQ(Pixel(0, 3), Grey(0));
    EXPECT_EQ(Pixel(1, 3), Grey(0));
    // A copy's fragments are fogged too: the black pixels copied under full fog.
    enable(GL_FOG);
    Gl<void, GLint, GLint>(kSlot_glWindowPos2i)(4, 3);
    Gl<void, GLint, GLint, GLsizei, GLsizei, GLenum>(kSlot_glCopyPixels)(0, 3, 2, 1, GL_COLOR);
    EXPECT_EQ(Pixel(4, 3), Grey(255));
    EXPECT_EQ(Pixel(5, 3), Grey(255));
}

}  // namespace
}  // namespace nivra_test
