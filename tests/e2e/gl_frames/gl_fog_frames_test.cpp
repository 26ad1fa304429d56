// GL_EXP and GL_EXP2 fog of the fog coordinate on the chip, computed per
// pixel by the generated pixel shader: a smooth triangle whose vertices
// carry fog coordinates 0, 2 and 4 (glFogCoordfEXT), drawn through the
// entry stubs. GL's rules worked out here per pixel: the coordinate c and
// the colour C interpolated barycentrically, f = exp(-d c) or
// exp(-(d c)^2) clamped to 0-1, and the colour f C + (1 - f) Cfog.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/e2e/gl_frames/gl_frame_fixture.h"

namespace nivra_test::gl_frame {
namespace {

struct FogCase {
    const char* name;
    GLenum mode;
    bool textured;  // unit 0 holds a white GL_MODULATE texture: the coordinate goes in unit 1
};

class FogFrames : public Frame, public ::testing::WithParamInterface<FogCase> {};

TEST_P(FogFrames, ExponentialFogOfTheFogCoordinatePerPixel) {
    const FogCase& c = GetParam();
    const float density = 0.45f, fog_colour[4] = {0.2f, 0.3f, 1.0f, 1.0f};
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glEnable)(GL_FOG);
    Gl<void(GLAPIENTRY*)(GLenum, GLint)>(kSlot_glFogi)(GL_FOG_MODE, GLint(c.mode));
    Gl<void(GLAPIENTRY*)(GLenum, GLint)>(kSlot_glFogi)(GL_FOG_COORDINATE_SOURCE, GLint(GL_FOG_COORDINATE));
    Gl<void(GLAPIENTRY*)(GLenum, float)>(kSlot_glFogf)(GL_FOG_DENSITY, density);
    Gl<void(GLAPIENTRY*)(GLenum, const float*)>(kSlot_glFogfv)(GL_FOG_COLOR, fog_colour);
    auto fog_coord = reinterpret_cast<void(GL32_APIENTRY*)(float)>(session.runtime->GetProcAddress("glFogCoordfEXT"));
    ASSERT_NE(fog_coord, nullptr);
    if (c.textured) {
        const uint8_t white[2 * 2 * 4] = {255, 255, 255, 255, 255, 255, 255, 255,
                                          255, 255, 255, 255, 255, 255, 255, 255};
        GLuint name = 0;
        Gl<void(GLAPIENTRY*)(GLsizei, GLuint*)>(kSlot_glGenTextures)(1, &name);
        Gl<void(GLAPIENTRY*)(GLenum, GLuint)>(kSlot_glBindTexture)(GL_TEXTURE_2D, name);
        Gl<void(GLAPIENTRY*)(GLenum, GLenum, GLint)>(kSlot_glTexParameteri)(GL_TEXTURE_2D, 0x2801, GL_NEAREST);
        Gl<void(GLAPIENTRY*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            kSlot_glTexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
        Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glEnable)(GL_TEXTURE_2D);
        Gl<void(GLAPIENTRY*)(float, float)>(kSlot_glTexCoord2f)(0.5f, 0.5f);
    }
    const float x[3] = {6, 58, 30}, y[3] = {5, 9, 43}, coord[3] = {0.0f, 2.0f, 4.0f};
    const float colour[3][3] = {{1, 0.5f, 0}, {0, 1, 0.25f}, {0.75f, 0, 1}};
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glBegin)(GL_TRIANGLES);
    for (int i = 0; i < 3; ++i) {
        Gl<void(GLAPIENTRY*)(float, float, float)>(kSlot_glColor3f)(colour[i][0], colour[i][1], colour[i][2]);
        fog_coord(coord[i]);
        Gl<void(GLAPIENTRY*)(float, float, float)>(kSlot_glVertex3f)(x[i], y[i], 0);
    }
    Gl<void(GLAPIENTRY*)()>(kSlot_glEnd)();
    const float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    Expect(c.name, [&](float px, float py) {
        float w[3], inside = 1e9f;
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3, k = (i + 2) % 3;
            w[i] = ((x[k] - x[j]) * (py - y[j]) - (y[k] - y[j]) * (px - x[j])) / area;
            const float ex = x[k] - x[j], ey = y[k] - y[j];
            inside = std::fmin(inside, w[i] * area / std::sqrt(ex * ex + ey * ey));  // pixels from the edge
        }
        if (inside <= -1.0f) return Colour(0, 0, 0);
        if (inside < 1.0f) return Want{};
        const float fc = w[0] * coord[0] + w[1] * coord[1] + w[2] * coord[2];
        const float dc = density * fc;
        const float f = std::fmin(1.0f, std::fmax(0.0f, c.mode == GL_EXP ? std::exp(-dc) : std::exp(-dc * dc)));
        float out[3];
        for (int k = 0; k < 3; ++k) {
            const float ck = w[0] * colour[0][k] + w[1] * colour[1][k] + w[2] * colour[2][k];
            out[k] = f * ck + (1 - f) * fog_colour[k];
        }
        return Colour(out[0], out[1], out[2]);
    });
}

const FogCase kFogCases[] = {{"fog_exp", GL_EXP, false}, {"fog_exp2", GL_EXP2, false}, {"fog_exp_textured", GL_EXP, true}};
INSTANTIATE_TEST_SUITE_P(Modes, FogFrames, ::testing::ValuesIn(kFogCases),
                         [](const ::testing::TestParamInfo<FogCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nivra_test::gl_frame
