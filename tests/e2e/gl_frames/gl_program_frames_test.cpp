// ARB vertex and fragment programs on the chip: program strings given
// through the entry points the runtime's wglGetProcAddress hands out, the
// triangle drawn through the entry stubs, the frame rendered by the chip
// model's 3D engine and read back. The expected pixels are the programs'
// arithmetic worked out here per the ARB rules: vertex results per vertex
// (the colour clamped to 0-1 and interpolated barycentrically), fragment
// results per pixel from the interpolated colour, and a fragment program's
// result.depth taking the place of the interpolated depth in the depth test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/e2e/gl_frames/gl_frame_fixture.h"

namespace nivra_test::gl_frame {
namespace {

using BindFn = void(GL32_APIENTRY*)(GLenum, GLuint);
using StringFn = void(GL32_APIENTRY*)(GLenum, GLenum, GLsizei, const void*);
using ParamFn = void(GL32_APIENTRY*)(GLenum, GLuint, float, float, float, float);
using CapFn = void(GLAPIENTRY*)(GLenum);

// Signed distances of a pixel centre from the edges of a counter-clockwise
// triangle (positive inside), and its barycentric weights.
struct Tri {
    float x[3], y[3];
    int Side(float px, float py) const {
        float m = 1e9f;
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3;
            const float ex = x[j] - x[i], ey = y[j] - y[i];
            m = std::fmin(m, ((px - x[i]) * ey - (py - y[i]) * ex) / -std::sqrt(ex * ex + ey * ey));
        }
        return m >= 1.0f ? 1 : m <= -1.0f ? -1 : 0;
    }
    void Weights(float px, float py, float w[3]) const {
        const float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3, k = (i + 2) % 3;
            w[i] = ((x[k] - x[j]) * (py - y[j]) - (y[k] - y[j]) * (px - x[j])) / area;
        }
    }
};

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

class ProgramFrames : public Frame {
protected:
    template <class F>
    F Proc(const char* name) {
        auto f = reinterpret_cast<F>(session.runtime->GetProcAddress(name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    // Binds `name` on `target`, gives it `text` and enables the target.
    void Load(GLenum target, GLuint name, const std::string& text) {
        Proc<BindFn>("glBindProgramARB")(target, name);
        Proc<StringFn>("glProgramStringARB")(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.data());
        ASSERT_EQ(Gl<GLenum(GLAPIENTRY*)()>(kSlot_glGetError)(), 0u) << text;
        Gl<CapFn>(kSlot_glEnable)(target);
    }
    void Env(GLenum target, GLuint i, float x, float y, float z, float w) {
        Proc<ParamFn>("glProgramEnvParameter4fARB")(target, i, x, y, z, w);
    }
    void Local(GLenum target, GLuint i, float x, float y, float z, float w) {
        Proc<ParamFn>("glProgramLocalParameter4fARB")(target, i, x, y, z, w);
    }
    // The triangle's rule: black outside, unjudged within a pixel of an
    // edge, inside what `inside` gives for the barycentric weights.
    static Rule OnTriangle(const Tri& t, const std::function<Want(const float w[3])>& inside) {
        return [t, inside](float px, float py) {
            const int side = t.Side(px, py);
            if (side < 0) return Colour(0, 0, 0);
            if (side == 0) return Want{};
            float w[3];
            t.Weights(px, py, w);
            return inside(w);
        };
    }
    // The triangle with a colour per vertex, at object z.
    void Triangle(const Tri& t, const float (*colour)[3], float z = 0) {
        Gl<CapFn>(kSlot_glBegin)(GL_TRIANGLES);
        for (int i = 0; i < 3; ++i) {
            Gl<void(GLAPIENTRY*)(float, float, float)>(kSlot_glColor3f)(colour[i][0], colour[i][1], colour[i][2]);
            Gl<void(GLAPIENTRY*)(float, float, float)>(kSlot_glVertex3f)(t.x[i], t.y[i], z);
        }
        Gl<void(GLAPIENTRY*)()>(kSlot_glEnd)();
    }
};

const Tri kTri{{6, 58, 30}, {5, 9, 43}};
const float kVertexColours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// The vertex program transforms by the composite matrix and computes the
// colour as vertex.color x env[0] + local[1]; the fixed-function pixel
// stage passes the interpolated colour on. The triangle lies at object z
// -0.5 (depth 0.75) behind a grey quad drawn first by fixed function at z 0
// (depth 0.5): with GL_LESS the quad stays in front.
TEST_F(ProgramFrames, VertexProgramColoursEachVertexByItsArithmetic) {
    Gl<CapFn>(kSlot_glEnable)(GL_DEPTH_TEST);
    Gl<CapFn>(kSlot_glDepthFunc)(GL_LESS);
    const float grey[4][3] = {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}};
    Quad(20, 16, 44, 30, grey);
    Load(GL_VERTEX_PROGRAM_ARB, 1,
         "!!ARBvp1.0\n"
         "PARAM mvp[4] = { state.matrix.mvp };\n"
         "TEMP c;\n"
         "DP4 result.position.x, mvp[0], vertex.position;\n"
         "DP4 result.position.y, mvp[1], vertex.position;\n"
         "DP4 result.position.z, mvp[2], vertex.position;\n"
         "DP4 result.position.w, mvp[3], vertex.position;\n"
         "MUL c, vertex.color, program.env[0];\n"
         "ADD result.color, c, program.local[1];\n"
         "END\n");
    const float env[4] = {0.5f, 0.75f, 1.0f, 1.0f}, local[4] = {0.25f, 0.0f, -0.5f, 0.0f};
    Env(GL_VERTEX_PROGRAM_ARB, 0, env[0], env[1], env[2], env[3]);
    Local(GL_VERTEX_PROGRAM_ARB, 1, local[0], local[1], local[2], local[3]);
    Triangle(kTri, kVertexColours, -0.5f);
    float vc[3][3];
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 3; ++k) vc[v][k] = Clamp01(kVertexColours[v][k] * env[k] + local[k]);
    Expect("arb_vertex", [&](float px, float py) {
        const int quad = RectSide(20, 16, 44, 30, px, py);
        if (quad > 0) return Colour(0.5f, 0.5f, 0.5f);
        if (quad == 0) return Want{};
        const int side = kTri.Side(px, py);
        if (side < 0) return Colour(0, 0, 0);
        if (side == 0) return Want{};
        float w[3];
        kTri.Weights(px, py, w);
        float c[3];
        for (int k = 0; k < 3; ++k) c[k] = w[0] * vc[0][k] + w[1] * vc[1][k] + w[2] * vc[2][k];
        return Colour(c[0], c[1], c[2]);
    });
}

// The fragment program squares the interpolated colour after a
// multiply-add with env[2] and local[0]; the result is clamped to 0-1 as it
// is written to the fixed-point colour buffer. Fixed function drives the
// vertex stage.
TEST_F(ProgramFrames, FragmentProgramComputesEachPixelFromTheInterpolatedColour) {
    Load(GL_FRAGMENT_PROGRAM_ARB, 2,
         "!!ARBfp1.0\n"
         "PARAM k = program.env[2];\n"
         "TEMP t;\n"
         "MAD t, fragment.color, k, program.local[0];\n"
         "MUL result.color, t, t;\n"
         "END\n");
    const float k[4] = {1.5f, 0.5f, 1.0f, 1.0f}, l[4] = {-0.25f, 0.5f, 0.125f, 0.0f};
    Env(GL_FRAGMENT_PROGRAM_ARB, 2, k[0], k[1], k[2], k[3]);
    Local(GL_FRAGMENT_PROGRAM_ARB, 0, l[0], l[1], l[2], l[3]);
    Triangle(kTri, kVertexColours);
    Expect("arb_fragment", OnTriangle(kTri, [&](const float w[3]) {
        float c[3];
        for (int i = 0; i < 3; ++i) {
            const float f = w[0] * kVertexColours[0][i] + w[1] * kVertexColours[1][i] + w[2] * kVertexColours[2][i];
            const float t = f * k[i] + l[i];
            c[i] = Clamp01(t * t);
        }
        return Colour(c[0], c[1], c[2]);
    }));
}

// A fragment program writing result.depth: the red quad, far by its
// vertices (object z -0.9, depth 0.95), writes the program's depth; the
// green quad drawn after it by fixed function at z 0 (depth 0.5) passes
// GL_LESS where they overlap only when that depth is above 0.5.
struct DepthCase {
    const char* name;
    float program_depth;
    bool red_in_front;
};

class ProgramDepth : public ProgramFrames, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(ProgramDepth, FragmentProgramDepthIsWhatTheDepthTestCompares) {
    const DepthCase& c = GetParam();
    Gl<CapFn>(kSlot_glEnable)(GL_DEPTH_TEST);
    Gl<CapFn>(kSlot_glDepthFunc)(GL_LESS);
    Load(GL_FRAGMENT_PROGRAM_ARB, 3,
         "!!ARBfp1.0\n"
         "MOV result.color, fragment.color;\n"
         "MOV result.depth.z, program.env[0].y;\n"
         "END\n");
    Env(GL_FRAGMENT_PROGRAM_ARB, 0, 0.0f, c.program_depth, 0.0f, 0.0f);
    const float red[4][3] = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    const float green[4][3] = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    auto quad_at = [&](float x0, float y0, float x1, float y1, float z, const float (*col)[3]) {
        Gl<CapFn>(kSlot_glBegin)(GL_QUADS);
        const float at[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (int i = 0; i < 4; ++i) {
            Gl<void(GLAPIENTRY*)(float, float, float)>(kSlot_glColor3f)(col[i][0], col[i][1], col[i][2]);
            Gl<void(GLAPIENTRY*)(float, float, float)>(kSlot_glVertex3f)(at[i][0], at[i][1], z);
        }
        Gl<void(GLAPIENTRY*)()>(kSlot_glEnd)();
    };
    quad_at(8, 6, 40, 30, -0.9f, red);
    Gl<CapFn>(kSlot_glDisable)(GL_FRAGMENT_PROGRAM_ARB);
    quad_at(24, 16, 56, 40, 0.0f, green);
    Expect(c.name, [&](float px, float py) {
        const int r = RectSide(8, 6, 40, 30, px, py), g = RectSide(24, 16, 56, 40, px, py);
        if (r == 0 || g == 0) return Want{};
        if (r > 0 && g > 0) return c.red_in_front ? Colour(1, 0, 0) : Colour(0, 1, 0);
        if (r > 0) return Colour(1, 0, 0);
        if (g > 0) return Colour(0, 1, 0);
        return Colour(0, 0, 0);
    });
}

const DepthCase kDepthCases[] = {
    {"depth_near", 0.2f, true},   // nearer than the green quad, though its vertices are behind it
    {"depth_far", 0.7f, false},   // behind the green quad
};
INSTANTIATE_TEST_SUITE_P(Depths, ProgramDepth, ::testing::ValuesIn(kDepthCases),
                         [](const ::testing::TestParamInfo<DepthCase>& info) { return std::string(info.param.name); });

// An EXT_vertex_shader shader: the position by the bound composite
// matrix, the colour the current colour times an invariant; fixed function
// in the pixel stage.
TEST_F(ProgramFrames, VertexShaderExtensionColoursEachVertex) {
    using SymbolsFn = GLuint(GL32_APIENTRY*)(GLenum, GLenum, GLenum, GLuint);
    using BindParamFn = GLuint(GL32_APIENTRY*)(GLenum);
    using Op2Fn = void(GL32_APIENTRY*)(GLenum, GLuint, GLuint, GLuint);
    using SetFn = void(GL32_APIENTRY*)(GLuint, GLenum, const void*);
    Proc<void(GL32_APIENTRY*)(GLuint)>("glBindVertexShaderEXT")(1);
    Proc<void(GL32_APIENTRY*)()>("glBeginVertexShaderEXT")();
    const GLuint mvp = Proc<BindParamFn>("glBindParameterEXT")(GL_MVP_MATRIX_EXT);
    const GLuint vertex = Proc<BindParamFn>("glBindParameterEXT")(GL_CURRENT_VERTEX_EXT);
    const GLuint colour = Proc<BindParamFn>("glBindParameterEXT")(GL_CURRENT_COLOR);
    const GLuint k = Proc<SymbolsFn>("glGenSymbolsEXT")(GL_VECTOR_EXT, GL_INVARIANT_EXT, GL_FULL_RANGE_EXT, 1);
    auto op2 = Proc<Op2Fn>("glShaderOp2EXT");
    op2(GL_OP_MULTIPLY_MATRIX_EXT, GL_OUTPUT_VERTEX_EXT, mvp, vertex);
    op2(GL_OP_MUL_EXT, GL_OUTPUT_COLOR0_EXT, colour, k);
    Proc<void(GL32_APIENTRY*)()>("glEndVertexShaderEXT")();
    ASSERT_EQ(Gl<GLenum(GLAPIENTRY*)()>(kSlot_glGetError)(), 0u);
    const float kv[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    Proc<SetFn>("glSetInvariantEXT")(k, GL_FLOAT, kv);
    Gl<CapFn>(kSlot_glEnable)(GL_VERTEX_SHADER_EXT);
    Triangle(kTri, kVertexColours);
    Expect("ext_vertex", OnTriangle(kTri, [&](const float w[3]) {
        return Colour(w[0] * kv[0], w[1] * kv[1], w[2] * kv[2]);
    }));
}

// An ATI_fragment_shader shader: REG_0 = primary colour x CON_0, then
// REG_0 = saturate(REG_0 + CON_1); the constants set outside Begin/End.
TEST_F(ProgramFrames, FragmentShaderExtensionComputesEachPixel) {
    using ColorOp2Fn = void(GL32_APIENTRY*)(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint,
                                            GLuint);
    using ConstFn = void(GL32_APIENTRY*)(GLuint, const float*);
    Proc<void(GL32_APIENTRY*)(GLuint)>("glBindFragmentShaderATI")(1);
    Proc<void(GL32_APIENTRY*)()>("glBeginFragmentShaderATI")();
    auto colour_op2 = Proc<ColorOp2Fn>("glColorFragmentOp2ATI");
    colour_op2(GL_MUL_ATI, GL_REG_0_ATI, GL_NONE, GL_NONE, GL_PRIMARY_COLOR_ARB, GL_NONE, GL_NONE, GL_CON_0_ATI, GL_NONE,
               GL_NONE);
    colour_op2(GL_ADD_ATI, GL_REG_0_ATI, GL_NONE, GL_SATURATE_BIT_ATI, GL_REG_0_ATI, GL_NONE, GL_NONE, GL_CON_0_ATI + 1,
               GL_NONE, GL_NONE);
    Proc<void(GL32_APIENTRY*)()>("glEndFragmentShaderATI")();
    ASSERT_EQ(Gl<GLenum(GLAPIENTRY*)()>(kSlot_glGetError)(), 0u);
    const float k0[4] = {0.5f, 1.0f, 0.75f, 1.0f}, k1[4] = {0.25f, -0.25f, 0.5f, 0.0f};
    Proc<ConstFn>("glSetFragmentShaderConstantATI")(GL_CON_0_ATI, k0);
    Proc<ConstFn>("glSetFragmentShaderConstantATI")(GL_CON_0_ATI + 1, k1);
    Gl<CapFn>(kSlot_glEnable)(GL_FRAGMENT_SHADER_ATI);
    Triangle(kTri, kVertexColours);
    Expect("ati_fragment", OnTriangle(kTri, [&](const float w[3]) {
        float c[3];
        for (int i = 0; i < 3; ++i) c[i] = Clamp01(w[i] * k0[i] + k1[i]);  // vertex i is the pure colour i
        return Colour(c[0], c[1], c[2]);
    }));
}

// A two-pass ATI_fragment_shader shader with dependent reads: the first
// pass passes the coordinates of units 0 and 1 into REG_0 and REG_1; the
// second samples unit 1 at REG_0 into REG_1, then unit 0 at REG_1, which
// must be the first pass's REG_1 (unit 1's coordinates), not the sample
// just written. Each unit holds a 2 x 2 GL_NEAREST texture and every vertex
// the same coordinates, so the triangle takes one texel of unit 0.
TEST_F(ProgramFrames, FragmentShaderExtensionSecondPassReadsFirstPassCoordinates) {
    using TexOpFn = void(GL32_APIENTRY*)(GLuint, GLuint, GLenum);
    using ColorOp1Fn = void(GL32_APIENTRY*)(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint);
    constexpr GLenum kTexMinFilter = 0x2801, kTexMagFilter = 0x2800;
    // Texel (i, j) of unit u: row j, column i.
    const uint8_t texels[2][2][2][4] = {
        {{{200, 40, 40, 255}, {40, 200, 40, 255}}, {{40, 40, 200, 255}, {200, 200, 40, 255}}},  // unit 0
        {{{25, 230, 50, 255}, {90, 90, 90, 255}}, {{160, 20, 220, 255}, {10, 10, 10, 255}}},    // unit 1
    };
    auto active = Proc<void(GL32_APIENTRY*)(GLenum)>("glActiveTextureARB");
    GLuint names[2] = {};
    Gl<void(GLAPIENTRY*)(GLsizei, GLuint*)>(kSlot_glGenTextures)(2, names);
    for (GLuint u = 0; u < 2; ++u) {
        active(GL_TEXTURE0 + u);
        Gl<void(GLAPIENTRY*)(GLenum, GLuint)>(kSlot_glBindTexture)(GL_TEXTURE_2D, names[u]);
        Gl<void(GLAPIENTRY*)(GLenum, GLenum, GLint)>(kSlot_glTexParameteri)(GL_TEXTURE_2D, kTexMinFilter, GL_NEAREST);
        Gl<void(GLAPIENTRY*)(GLenum, GLenum, GLint)>(kSlot_glTexParameteri)(GL_TEXTURE_2D, kTexMagFilter, GL_NEAREST);
        Gl<void(GLAPIENTRY*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            kSlot_glTexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels[u]);
        Gl<CapFn>(kSlot_glEnable)(GL_TEXTURE_2D);
    }
    active(GL_TEXTURE0);
    Proc<void(GL32_APIENTRY*)(GLuint)>("glBindFragmentShaderATI")(4);
    Proc<void(GL32_APIENTRY*)()>("glBeginFragmentShaderATI")();
    auto pass = Proc<TexOpFn>("glPassTexCoordATI");
    auto sample = Proc<TexOpFn>("glSampleMapATI");
    auto colour_op1 = Proc<ColorOp1Fn>("glColorFragmentOp1ATI");
    pass(GL_REG_0_ATI, GL_TEXTURE0, GL_SWIZZLE_STR_ATI);
    pass(GL_REG_0_ATI + 1, GL_TEXTURE0 + 1, GL_SWIZZLE_STR_ATI);
    colour_op1(GL_MOV_ATI, GL_REG_0_ATI + 2, GL_NONE, GL_NONE, GL_REG_0_ATI, GL_NONE, GL_NONE);
    sample(GL_REG_0_ATI + 1, GL_REG_0_ATI, GL_SWIZZLE_STR_ATI);
    sample(GL_REG_0_ATI, GL_REG_0_ATI + 1, GL_SWIZZLE_STR_ATI);
    colour_op1(GL_MOV_ATI, GL_REG_0_ATI, GL_NONE, GL_NONE, GL_REG_0_ATI, GL_NONE, GL_NONE);
    Proc<void(GL32_APIENTRY*)()>("glEndFragmentShaderATI")();
    ASSERT_EQ(Gl<GLenum(GLAPIENTRY*)()>(kSlot_glGetError)(), 0u);
    Gl<CapFn>(kSlot_glEnable)(GL_FRAGMENT_SHADER_ATI);
    // Unit 0's coordinates (0.25, 0.25), unit 1's (0.75, 0.25).
    auto coord = Proc<void(GL32_APIENTRY*)(GLenum, float, float)>("glMultiTexCoord2fARB");
    coord(GL_TEXTURE0, 0.25f, 0.25f);
    coord(GL_TEXTURE0 + 1, 0.75f, 0.25f);
    Triangle(kTri, kVertexColours);
    // Unit 0 at (0.75, 0.25): column 1 of row 0.
    const uint8_t* t = texels[0][0][1];
    Expect("ati_two_pass", OnTriangle(kTri, [&](const float w[3]) {
        return Colour(t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f);
    }));
}

}  // namespace
}  // namespace nivra_test::gl_frame
