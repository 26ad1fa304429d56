// The texture code's own row choice, made when no back end chooses: what
// an application sees of it is each level's component sizes.
#include <gtest/gtest.h>

#include <cstdint>

#include "OpenGLCore/objects/gl_teximage.h"
#include "OpenGLCore/objects/gl_texture.h"
#include "tests/OpenGLCore/objects/gl_call.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace nivra_test {
namespace {

constexpr GLenum k2D = 0x0DE1, kUByte = 0x1401, kGenerateMipmap = 0x8191;
constexpr GLenum kRedSize = 0x805C, kAlphaSize = 0x805F, kLuminanceSize = 0x8060, kIntensitySize = 0x8061;

TEST(GlTexFormatChoice, WithoutABackEndEachRequestKeepsItsChannels) {
    struct Case {
        const char* what;
        GLint internal;
        GLenum format;
        bool mipmaps;
        GLint red, alpha, luminance, intensity;
    };
    const Case cases[] = {
        {"GL_RGBA", 0x1908, 0x1908, false, 8, 8, 0, 0},
        {"GL_RGB", 0x1907, 0x1907, false, 8, 8, 0, 0},           // stored with alpha (row 18)
        {"GL_ALPHA", 0x1906, 0x1906, false, 0, 8, 0, 0},
        {"GL_ALPHA, mipmaps made", 0x1906, 0x1906, true, 8, 8, 0, 0},
        {"GL_LUMINANCE12", 0x8041, 0x1909, false, 0, 0, 16, 0},
        {"GL_LUMINANCE4_ALPHA4", 0x8043, 0x190A, false, 0, 4, 4, 0},
        {"GL_LUMINANCE4_ALPHA4, mipmaps made", 0x8043, 0x190A, true, 0, 8, 8, 0},
        {"GL_INTENSITY8", 0x804B, 0x1909, false, 0, 0, 0, 8},
        {"GL_RGB5", 0x8050, 0x1907, false, 5, 0, 0, 0},
        {"GL_RGB5_A1", 0x8057, 0x1908, false, 5, 1, 0, 0},
        {"GL_RGB10_A2", 0x8059, 0x1908, false, 10, 2, 0, 0},
    };
    for (const Case& c : cases) {
        GlRecordingBackEnd backend;
        GlTestContext t;
        t.ctx->hooks.slot[kHookChooseTexFormat] = &__glHwNoOp;  // no back end to choose
        GlCall(kSlot_glBindTexture, k2D, GLuint{1});
        if (c.mipmaps) GlCall(kSlot_glTexParameteri, k2D, kGenerateMipmap, GLint{1});
        const uint8_t texels[16] = {};
        GlCall(kSlot_glTexImage2D, k2D, GLint{0}, c.internal, GLsizei{2}, GLsizei{2}, GLint{0}, c.format, kUByte,
               static_cast<const void*>(texels));
        auto size = [](GLenum pname) {
            GLint v = -7;
            GlCall(kSlot_glGetTexLevelParameteriv, k2D, GLint{0}, pname, &v);
            return v;
        };
        EXPECT_EQ(size(kRedSize), c.red) << c.what;
        EXPECT_EQ(size(kAlphaSize), c.alpha) << c.what;
        EXPECT_EQ(size(kLuminanceSize), c.luminance) << c.what;
        EXPECT_EQ(size(kIntensitySize), c.intensity) << c.what;
    }
}

}  // namespace
}  // namespace nivra_test
