// State validation of the GL back end on an attached context (chip code 7):
// GL state set through the runtime's table reaches the layer's 3D state when
// the core validates (hook slot 28), texture parameters become the unit's
// sampler state, and the generated vertex program's key and composite matrix
// take what the emitters and the chip's window decide.
#include <gtest/gtest.h>

#include <cstring>

#include "OpenGLCore/backend/gl_ff_shaders.h"
#include "OpenGLCore/backend/gl_hw_emit.h"
#include "OpenGLCore/backend/gl_hw_validate.h"
#include "layer/core/hw3d_context.h"
#include "layer/hw3d/g4_state.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"
#include "tests/OpenGLCore/backend/gl_hw_attached_fixture.h"

namespace nivra_test {
namespace {

// GL 1.1-1.4 enumerants the calls pass.
constexpr GLenum kTexture2D = 0x0DE1, kRgba = 0x1908, kUnsignedByte = 0x1401, kMinFilter = 0x2801,
                 kMagFilter = 0x2800, kWrapS = 0x2802, kWrapT = 0x2803, kBorderColor = 0x1004, kClamp = 0x2900,
                 kMirroredRepeat = 0x8370, kNearest = 0x2600, kLinear = 0x2601,
                 kLinearMipmapNearest = 0x2701, kDepthTest = 0x0B71,
                 kAlphaTest = 0x0BC0, kLequal = 0x0203, kGequal = 0x0206, kProjection = 0x1701,
                 kModelview = 0x1700, kLighting = 0x0B50, kLight0 = 0x4000, kFront = 0x0404, kDiffuse = 0x1201;

template <class F>
F Gl(uint32_t slot) {
    return reinterpret_cast<F>(const_cast<void*>(gl32::TableEntry(slot)));
}

class GlHwValidateStateTest : public GlHwAttachedTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(GlHwAttachedTest::SetUp());
        hw = __glHwContext3D(state);
        ASSERT_NE(hw, nullptr);
    }
    void Validate() { __glValidateState(ctx); }
    Hw3DContext* hw = nullptr;
};

TEST_F(GlHwValidateStateTest, ChangedStateReachesTheLayerWhenTheCoreValidates) {
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glDepthFunc)(kLequal);
    Gl<void(GLAPIENTRY*)(GLenum, float)>(kSlot_glAlphaFunc)(kGequal, 0.5f);
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glEnable)(kAlphaTest);
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glEnable)(kDepthTest);
    ASSERT_EQ(Gl<GLenum(GLAPIENTRY*)()>(kSlot_glGetError)(), 0u);
    Validate();
    EXPECT_EQ(hw->render_state[kRsZFunc], 4u);         // D3DCMP_LESSEQUAL
    EXPECT_EQ(hw->render_state[kRsAlphaFunc], 7u);     // D3DCMP_GREATEREQUAL
    EXPECT_EQ(hw->render_state[kRsAlphaRef], 128u);    // 0.5 x 255 rounded
    EXPECT_EQ(hw->render_state[kRsAlphaTestEnable], 1u);
    // The core clears the words once the back end has run.
    for (uint32_t w : ctx->state.group) EXPECT_EQ(w, 0u);
}

TEST_F(GlHwValidateStateTest, TextureParametersBecomeTheUnitsSamplerState) {
    GLuint name = 0;
    Gl<void(GLAPIENTRY*)(GLsizei, GLuint*)>(kSlot_glGenTextures)(1, &name);
    Gl<void(GLAPIENTRY*)(GLenum, GLuint)>(kSlot_glBindTexture)(kTexture2D, name);
    const uint8_t texels[2 * 2 * 4] = {};
    Gl<void(GLAPIENTRY*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
        kSlot_glTexImage2D)(kTexture2D, 0, kRgba, 2, 2, 0, kRgba, kUnsignedByte, texels);
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glEnable)(kTexture2D);
    auto parameter = Gl<void(GLAPIENTRY*)(GLenum, GLenum, GLint)>(kSlot_glTexParameteri);
    parameter(kTexture2D, kMinFilter, kNearest);
    parameter(kTexture2D, kMagFilter, kNearest);
    Validate();
    const ULONG* st = hw->stage_state[0];
    EXPECT_EQ(st[kTssMinFilter], 1u);
    EXPECT_EQ(st[kTssMipFilter], 0u);
    EXPECT_EQ(st[kTssMagFilter], 1u);
    EXPECT_EQ(st[kTssAddressU], 1u);  // GL_REPEAT
    EXPECT_NE(hw->sampler_texture[0], nullptr) << "the complete texture is resident and bound";

    // Each changed parameter alone.
    struct Case {
        GLenum pname;
        GLint value;
        ULONG state, want;
    };
    const Case cases[] = {
        {kMinFilter, static_cast<GLint>(kLinear), kTssMinFilter, 2},
        {kMagFilter, static_cast<GLint>(kLinear), kTssMagFilter, 2},
        {kWrapS, static_cast<GLint>(kClamp), kTssAddressU, 6},  // the layer's code of GL_CLAMP
        {kWrapT, static_cast<GLint>(kMirroredRepeat), kTssAddressV, 2},
    };
    for (const Case& c : cases) {
        parameter(kTexture2D, c.pname, c.value);
        Validate();
        EXPECT_EQ(st[c.state], c.want) << std::hex << "parameter 0x" << c.pname;
    }
    // The border colour as a Direct3D colour: A R G B from the top byte.
    const float border[4] = {1.0f, 0.0f, 0.2f, 0.5f};
    Gl<void(GLAPIENTRY*)(GLenum, GLenum, const float*)>(kSlot_glTexParameterfv)(kTexture2D, kBorderColor, border);
    Validate();
    EXPECT_EQ(st[kTssBorderColor], 0x7FFF0033u);  // each channel x 255, truncated
    // A mipmap filter without the levels leaves the texture incomplete: the
    // unit samples as if disabled, and binds no texture.
    parameter(kTexture2D, kMinFilter, static_cast<GLint>(kLinearMipmapNearest));
    Validate();
    EXPECT_EQ(hw->sampler_texture[0], nullptr);
    parameter(kTexture2D, kMinFilter, static_cast<GLint>(kNearest));
    Validate();
    EXPECT_NE(hw->sampler_texture[0], nullptr);
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glDisable)(kTexture2D);
    Validate();
    EXPECT_EQ(hw->sampler_texture[0], nullptr);
}

TEST_F(GlHwValidateStateTest, ThePointEmitterDecidesWhetherTheProgramWritesThePointSize) {
    auto point_size = Gl<void(GLAPIENTRY*)(float)>(kSlot_glPointSize);
    struct Case {
        float size;
        bool written;
    };
    for (const Case c : {Case{4.0f, true}, Case{1.0f, false}}) {
        point_size(c.size);
        Validate();
        ASSERT_EQ(__glHwMakeFixedFunctionShaders(ctx, state), 1);
        EXPECT_EQ((state->ff->vs.ks.key.k[1] & kGlFfK1PointSize) != 0, c.written) << c.size;
    }
}

TEST_F(GlHwValidateStateTest, TheCompositeMatrixMapsGlClipDepthAndPixelCentresToTheChips) {
    // Identity matrices, the 64 x 48 viewport of the window.
    ASSERT_EQ(__glHwMakeFixedFunctionShaders(ctx, state), 1);
    const float (*c)[4] = &state->ff->vs.ks.c[kGlFfCComposite];
    const float dy = (state->emit.flipped ? 1.0f : -1.0f) / 48.0f;
    const float want[4][4] = {{1, 0, 0, -1.0f / 64}, {0, 1, 0, dy}, {0, 0, 0.5f, 0.5f}, {0, 0, 0, 1}};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(c[r][k], want[r][k]) << "row " << r << " column " << k;
}

TEST_F(GlHwValidateStateTest, TheRasterPositionTakesTheVertexTransformClippingAndLighting) {
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glMatrixMode)(kProjection);
    Gl<void(GLAPIENTRY*)(double, double, double, double, double, double)>(kSlot_glOrtho)(0, 64, 0, 48, -1, 1);
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glMatrixMode)(kModelview);
    auto raster = Gl<void(GLAPIENTRY*)(float, float, float)>(kSlot_glRasterPos3f);
    const GlRasterPos& r = ctx->vtx->raster;
    // Window coordinates: x and y of the orthographic box, depth (1 - z) / 2;
    // the drawable's rows from the top (48 rows).
    Gl<void(GLAPIENTRY*)(float, float, float)>(kSlot_glColor3f)(0.25f, 0.5f, 1.0f);
    raster(10, 20, 0.5f);
    ASSERT_EQ(r.valid, 1);
    EXPECT_FLOAT_EQ(r.window[0], 10.0f);
    EXPECT_FLOAT_EQ(r.window[1], 28.0f);
    EXPECT_FLOAT_EQ(r.window[2], 0.25f);
    EXPECT_FLOAT_EQ(r.color[1], 0.5f);
    // Outside the view volume the raster position is invalid.
    raster(70, 20, 0);
    EXPECT_EQ(r.valid, 0);
    // Lit: white light 0 from +z, a diffuse material, a tilted normal: the
    // ambient terms of GL's defaults plus N.L times the diffuse product.
    const float diffuse[4] = {0.8f, 0.4f, 0.2f, 1.0f};
    Gl<void(GLAPIENTRY*)(GLenum, GLenum, const float*)>(kSlot_glMaterialfv)(kFront, kDiffuse, diffuse);
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glEnable)(kLighting);
    Gl<void(GLAPIENTRY*)(GLenum)>(kSlot_glEnable)(kLight0);
    Gl<void(GLAPIENTRY*)(float, float, float)>(kSlot_glNormal3f)(0.0f, 0.6f, 0.8f);
    raster(32, 24, 0);
    ASSERT_EQ(r.valid, 1);
    const float want[4] = {0.04f + 0.8f * 0.8f, 0.04f + 0.8f * 0.4f, 0.04f + 0.8f * 0.2f, 1.0f};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(r.color[k], want[k], 1e-5f) << k;
}

}  // namespace
}  // namespace nivra_test
