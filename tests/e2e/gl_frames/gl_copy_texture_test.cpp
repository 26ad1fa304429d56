// glCopyTexImage2D and glCopyTexSubImage2D from a frame the chip rendered
// into its window, then a quad textured with the copy. GL's rules worked
// out here: the texel (i, j) of a copy of the read rectangle at (x, y) is
// the window pixel (x + i, y + j), row 0 of the texture the rectangle's
// bottom row; pixels outside the window give undefined texels (not
// judged); a sub-image copy leaves the texels outside its rectangle as
// they were. The window's rows are stored from the top, so every copy here
// crosses the mirror between the two row orders.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "OpenGLCore/backend/gl_hw_residency.h"
#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/objects/gl_texture.h"
#include "tests/e2e/gl_frames/gl_frame_fixture.h"

namespace nivra_test::gl_frame {
namespace {

// GL 1.1 texture enumerants the test passes.
constexpr GLenum kTexMinFilter = 0x2801, kTexMagFilter = 0x2800, kTexEnv = 0x2300, kTexEnvMode = 0x2200;

// The rendered scene: a gradient over [0, 32] x [0, 32] (red x / 32,
// green y / 32, blue 0.25) and one over [32, 64] x [24, 48] (red 0.5,
// green (x - 32) / 32, blue (y - 24) / 24), black elsewhere. Colours are
// linear in x and y, so both triangles of each quad give them exactly.
struct Rgb {
    float c[3];
};
Rgb Scene(float px, float py) {
    if (px < 32 && py < 32) return {{px / 32, py / 32, 0.25f}};
    if (px >= 32 && py >= 24) return {{0.5f, (px - 32) / 32, (py - 24) / 24}};
    return {{0, 0, 0}};
}

class CopyTexture : public Frame {
protected:
    void DrawScene() {
        const float a[4][3] = {{0, 0, 0.25f}, {1, 0, 0.25f}, {1, 1, 0.25f}, {0, 1, 0.25f}};
        Quad(0, 0, 32, 32, a);
        const float b[4][3] = {{0.5f, 0, 0}, {0.5f, 1, 0}, {0.5f, 1, 1}, {0.5f, 0, 1}};
        Quad(32, 24, 64, 48, b);
    }
    GLuint MakeTexture() {
        GLuint name = 0;
        Gl<void(GLAPIENTRY*)(GLsizei, GLuint*)>(kSlot_glGenTextures)(1, &name);
        Gl<void(GLAPIENTRY*)(GLenum, GLuint)>(kSlot_glBindTexture)(GL_TEXTURE_2D, name);
        auto parameter = Gl<void(GLAPIENTRY*)(GLenum, GLenum, GLint)>(kSlot_glTexParameteri);
        parameter(GL_TEXTURE_2D, kTexMinFilter, GL_NEAREST);
        parameter(GL_TEXTURE_2D, kTexMagFilter, GL_NEAREST);
        return name;
    }
    // Level 0 of the bound texture: 32 x 32 blue texels from the client.
    void GiveBlueLevel() {
        std::vector<uint8_t> blue(32 * 32 * 4);
        for (size_t i = 0; i < blue.size(); i += 4) blue[i + 2] = blue[i + 3] = 255;
        Gl<void(GLAPIENTRY*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            kSlot_glTexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, blue.data());
    }
    // The texture 1:1 over [16, 48] x [8, 40] with GL_REPLACE on black.
    void ShowTexture() {
        ClearTo(0, 0, 0);
        Gl<void(GLAPIENTRY*)(GLenum, GLenum, GLint)>(kSlot_glTexEnvi)(kTexEnv, kTexEnvMode, GL_REPLACE);
        Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glEnable)(GL_TEXTURE_2D);
        Quad(16, 8, 48, 40);
    }
    // The window pixel showing texel (i, j) of the shown texture, else
    // black; `texel` answers the texel's colour (or an unjudged pixel).
    static Want Shown(float px, float py, const std::function<Want(int i, int j)>& texel) {
        const int side = RectSide(16, 8, 48, 40, px, py);
        if (side < 0) return Colour(0, 0, 0);
        if (side == 0) return Want{};
        return texel(static_cast<int>(px - 16), static_cast<int>(py - 8));
    }
    // Whether the chip copied the level: the surface holds it and the
    // client image waits to be read back.
    static bool CopiedByTheChip() {
        GlContext* ctx = __glGetCurrentContext();
        GlTextureObject* t = ctx->tex->unit[0].bound[kGlTexTarget2D].object;
        const GlHwTexture* r = __glHwTextureRecord(t);
        return r && (r->level_mask & 1) && !(t->level_mask & 1);
    }
};

struct ImageCase {
    const char* name;
    GLenum internal_format;
};

class CopyTexImage : public CopyTexture, public ::testing::WithParamInterface<ImageCase> {};

// The window's [0, 32] x [0, 32] into a new 32 x 32 level.
TEST_P(CopyTexImage, TexelsAreTheReadRectangleBottomRowFirst) {
    const ImageCase& c = GetParam();
    DrawScene();
    MakeTexture();
    RenderedNow();
    Gl<void(GLAPIENTRY*)(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint)>(kSlot_glCopyTexImage2D)(
        GL_TEXTURE_2D, 0, c.internal_format, 0, 0, 32, 32, 0);
    EXPECT_TRUE(CopiedByTheChip());
    ShowTexture();
    Expect(c.name, [&](float px, float py) {
        return Shown(px, py, [&](int i, int j) {
            const Rgb s = Scene(i + 0.5f, j + 0.5f);
            return Colour(s.c[0], s.c[1], s.c[2]);
        });
    });
}

const ImageCase kImageCases[] = {
    {"rgba", GL_RGBA},
    {"rgb", GL_RGB},
};
INSTANTIATE_TEST_SUITE_P(Formats, CopyTexImage, ::testing::ValuesIn(kImageCases),
                         [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

struct SubCase {
    const char* name;
    int xoffset, yoffset, x, y, width, height;
};

class CopyTexSubImage : public CopyTexture, public ::testing::WithParamInterface<SubCase> {};

// A 32 x 32 level of blue texels given by the client, then a rectangle of
// the window copied into part of it.
TEST_P(CopyTexSubImage, CopiesItsRectangleAndKeepsTheRest) {
    const SubCase& c = GetParam();
    DrawScene();
    MakeTexture();
    GiveBlueLevel();
    // The level reaches the chip before the copy: drawn with once.
    ShowTexture();
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glDisable)(GL_TEXTURE_2D);
    ClearTo(0, 0, 0);
    DrawScene();
    RenderedNow();
    Gl<void(GLAPIENTRY*)(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)>(kSlot_glCopyTexSubImage2D)(
        GL_TEXTURE_2D, 0, c.xoffset, c.yoffset, c.x, c.y, c.width, c.height);
    EXPECT_TRUE(CopiedByTheChip());
    // The texel (i, j): inside the copy, the window pixel it came from
    // (undefined outside the window); outside it, the client's blue.
    auto texel = [&](int i, int j) -> Want {
        const int wx = c.x + i - c.xoffset, wy = c.y + j - c.yoffset;
        if (i < c.xoffset || i >= c.xoffset + c.width || j < c.yoffset || j >= c.yoffset + c.height)
            return Colour(0, 0, 1);
        if (wx < 0 || wx >= kWidth || wy < 0 || wy >= kHeight) return Want{};
        const Rgb s = Scene(wx + 0.5f, wy + 0.5f);
        return Colour(s.c[0], s.c[1], s.c[2]);
    };
    // The level read back through glGetTexImage, row 0 first.
    std::vector<uint8_t> got(32 * 32 * 4);
    Gl<void(GLAPIENTRY*)(GLenum, GLint, GLenum, GLenum, void*)>(kSlot_glGetTexImage)(GL_TEXTURE_2D, 0, GL_RGBA,
                                                                                      GL_UNSIGNED_BYTE, got.data());
    int wrong = 0;
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 32; ++i) {
            const Want w = texel(i, j);
            const uint8_t* p = &got[(size_t(j) * 32 + i) * 4];
            for (int k = 0; w.judged && k < 3; ++k)
                if (std::abs(p[k] - int(std::lround(w.rgb[k] * 255))) > kTolerance && wrong++ < 5)
                    ADD_FAILURE() << "texel " << i << "," << j << " channel " << k << ": " << int(p[k]);
        }
    ShowTexture();
    Expect(c.name, [&](float px, float py) { return Shown(px, py, texel); });
}

const SubCase kSubCases[] = {
    // Inside the window.
    {"inside", 5, 6, 10, 12, 20, 16},
    // Starting at x = -3: the first three columns are cut off and the
    // copy lands 3 texels further right.
    {"left_edge", 4, 8, -3, 10, 16, 12},
    // Past the window's top: only the rows below y = 48 are copied (the
    // mirrored vertical range of the top-down rows).
    {"top_edge", 2, 3, 40, 36, 16, 16},
};
INSTANTIATE_TEST_SUITE_P(Rectangles, CopyTexSubImage, ::testing::ValuesIn(kSubCases),
                         [](const ::testing::TestParamInfo<SubCase>& info) { return std::string(info.param.name); });

// A copy wholly outside the window copies nothing: the level keeps the
// client's texels.
TEST_F(CopyTexture, SubImageWhollyOutsideTheWindowLeavesTheLevel) {
    DrawScene();
    MakeTexture();
    GiveBlueLevel();
    Gl<void(GLAPIENTRY*)(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)>(kSlot_glCopyTexSubImage2D)(
        GL_TEXTURE_2D, 0, 0, 0, kWidth + 4, 0, 8, 8);
    ShowTexture();
    Expect("outside", [&](float px, float py) { return Shown(px, py, [](int, int) { return Colour(0, 0, 1); }); });
}

}  // namespace
}  // namespace nivra_test::gl_frame
