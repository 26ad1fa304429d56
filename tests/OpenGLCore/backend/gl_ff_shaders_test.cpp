// The generated fixed-function shaders made current at draw time on an
// attached context: one vertex and one pixel shader current in the layer,
// the vertex constants in the layer's store, a second call with the same
// state creating nothing, a state change making a new program, and a
// refused create leaving the previous shaders in place.
#include <gtest/gtest.h>

#include "OpenGLCore/backend/gl_ff_shaders.h"
#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/core/gl_enable.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_lighting.h"
#include "layer/core/layer_context.h"
#include "layer/hw3d/g4_state.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/shader/pixel/sc_work_area.h"
#include "nivra/chip_ids.h"
#include "tests/OpenGLCore/backend/gl_backend_fixture.h"

namespace nivra_test {
namespace {

class GlFfShadersTest : public GlBackEndTest, public ::testing::WithParamInterface<uint16_t> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Load(GetParam()));
        ctx = Current();
        s = __glHwState(ctx);
        ASSERT_NE(s, nullptr);
    }
    GlContext* ctx = nullptr;
    GlHwBackEndState* s = nullptr;
};

TEST_P(GlFfShadersTest, MakesOneVertexAndOnePixelShaderCurrent) {
    __glSetCapability(ctx, GL_LIGHTING, 1);
    __glSetCapability(ctx, GL_LIGHT0, 1);
    ASSERT_EQ(__glHwMakeFixedFunctionShaders(ctx, s), 1);
    ASSERT_NE(s->ff, nullptr);
    Hw3DContext* hw = s->device->current_3d;
    ASSERT_NE(hw, nullptr);
    const ScShaderTables* t = ScTablesIfAny(hw);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->current_vs, ULONG(s->ff->vs.current_layer_handle));
    EXPECT_GE(s->ff->vs.current_layer_handle, kGlFfVertexLayerHandleBase);
    EXPECT_EQ(ScWorkAreaOf(s->device)->ps.currentHandle, -1);
    EXPECT_EQ(s->ff->vs.next_handle, -2);
    // The composite matrix (identity at creation) and c18 are in the layer's store.
    const ScConstantStore& c = t->constants;
    EXPECT_EQ(c.floats[8][0], 1.0f);
    EXPECT_EQ(c.floats[8][1], 0.0f);
    EXPECT_EQ(c.floats[18][1], 0.5f);
    // The same state again creates nothing.
    ASSERT_EQ(__glHwMakeFixedFunctionShaders(ctx, s), 1);
    EXPECT_EQ(s->ff->vs.next_handle, -2);
    EXPECT_EQ(s->ff->ps.next_handle, -2);
    // Lighting off: a new vertex program, the pixel shader kept.
    __glSetCapability(ctx, GL_LIGHTING, 0);
    ASSERT_EQ(__glHwMakeFixedFunctionShaders(ctx, s), 1);
    EXPECT_EQ(s->ff->vs.next_handle, -3);
    EXPECT_EQ(s->ff->ps.next_handle, -2);
    EXPECT_EQ(t->current_vs, ULONG(s->ff->vs.current_layer_handle));
    // Colour sum changes the pixel shader.
    __glSetCapability(ctx, GL_COLOR_SUM, 1);
    ASSERT_EQ(__glHwMakeFixedFunctionShaders(ctx, s), 1);
    EXPECT_EQ(ScWorkAreaOf(s->device)->ps.currentHandle, -2);
    // GL_EXP and GL_EXP2 fog of the fog coordinate go to the pixel shader
    // (the chip's fog off), also beside a textured unit 0; fog of the depth
    // and linear fog stay with the chip.
    struct Row {
        GLenum mode, source;
        bool textured0;
        uint32_t code;
    } rows[] = {{GL_EXP, GL_FOG_COORDINATE, false, 2},   {GL_EXP2, GL_FOG_COORDINATE, false, 3},
                {GL_LINEAR, GL_FOG_COORDINATE, false, 0}, {GL_EXP, GL_FRAGMENT_DEPTH, false, 0},
                {GL_EXP, GL_FOG_COORDINATE, true, 2}};
    __glSetCapability(ctx, GL_FOG, 1);
    for (const Row& r : rows) {
        ctx->state.fog.mode = r.mode;
        ctx->state.fog.coord_source = r.source;
        ctx->state.enables.unit[0].target_in_force = r.textured0 ? 2 : 0;
        ASSERT_EQ(__glHwMakeFixedFunctionShaders(ctx, s), 1);
        EXPECT_EQ((s->ff->ps.key.unit[0].w0 & kGlFfKeyFogMask) >> kGlFfKeyFogShift, r.code) << r.mode;
        EXPECT_EQ(s->ff->pixel_fog, r.code != 0);
        EXPECT_EQ(hw->render_state[kRsFogEnable], r.code ? 0u : 1u) << r.mode;
    }
}

TEST_P(GlFfShadersTest, RefusedCreateKeepsThePreviousShaders) {
    ASSERT_EQ(__glHwMakeFixedFunctionShaders(ctx, s), 1);
    const int32_t vs = s->ff->vs.current_layer_handle, ps = s->ff->ps.current_handle;
    static GlFfLayerOps refusing;
    refusing = s->ff->ops;
    refusing.create_ps = [](LayerContext*, int32_t, const uint32_t*, uint32_t) -> uint32_t { return 1; };
    refusing.create_vs = [](LayerContext*, int32_t, const uint32_t*, uint32_t) -> uint32_t { return 1; };
    s->ff->ops = refusing;
    __glSetCapability(ctx, GL_LIGHTING, 1);
    __glSetCapability(ctx, GL_COLOR_SUM, 1);
    EXPECT_EQ(__glHwMakeFixedFunctionShaders(ctx, s), 0);
    EXPECT_EQ(s->ff->vs.current_layer_handle, vs);
    EXPECT_EQ(s->ff->ps.current_handle, ps);
    EXPECT_EQ(ScTablesIfAny(s->device->current_3d)->current_vs, ULONG(vs));
    EXPECT_EQ(ScWorkAreaOf(s->device)->ps.currentHandle, ps);
    // Once the layer takes them again the next draw has its shaders.
    s->ff->ops = __glHwLayerShaderOps();
    EXPECT_EQ(__glHwMakeFixedFunctionShaders(ctx, s), 1);
    EXPECT_NE(s->ff->vs.current_layer_handle, vs);
}

INSTANTIATE_TEST_SUITE_P(Chips, GlFfShadersTest, ::testing::Values(nivra::kDevMolvarM400, nivra::kDevBrenixHP));

}  // namespace
}  // namespace nivra_test
