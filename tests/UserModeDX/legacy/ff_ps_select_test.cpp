// Selection of the generated pixel shaders through the device: the cache,
// the binding, the constants and the colour-key decode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/legacy/ff_ps_select.h"
#include "UserModeDX/legacy/ff_vs_select.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/subobjects.h"
#include "platform/base/fault.h"
#include "tests/UserModeDX/legacy/ff_device_fixture.h"

namespace {

ULONG g_active_stages = 1;
ULONG_PTR ActiveStages(LayerContext*, ULONG_PTR, ULONG_PTR, ULONG_PTR) { return g_active_stages; }

class FfPsSelectTest : public nivra_test::FfDeviceTest {
protected:
    void SetUp() override {
        FfDeviceTest::SetUp();
        // The stage count the layer reports is the test's.
        row = *hw->row;
        row.slot[42] = ActiveStages;
        saved_row = hw->row;
        hw->row = &row;
        g_active_stages = 1;
        Fvf(0x2 | 0x40 | 0x100);  // position, diffuse, one coordinate set
    }
    void TearDown() override {
        if (hw) hw->row = saved_row;
        FfDeviceTest::TearDown();
    }
    void Validate() {
        D3dFfValidateVertexProgram(core, 4);
        D3dFfValidatePixelShader(core);
    }
    FfPixelRecord& Ps() { return core->ff_pixel->ps; }

    Hw3DRow row;
    const Hw3DRow* saved_row = nullptr;
};

TEST_F(FfPsSelectTest, StatesDifferingOnlyInAnInactiveStageShareAShaderAndSpecularDoesNot) {
    Tss(0, 1, 4);  // COLOROP MODULATE
    Tss(0, 2, 2);  // COLORARG1 TEXTURE
    Tss(0, 3, 0);  // COLORARG2 DIFFUSE
    layer_stubs::ClearLogs();
    Validate();
    ASSERT_EQ(hw->draw.ff_skip_draw, 0u);
    EXPECT_EQ(Ps().node_count, 1u);
    EXPECT_EQ(Ps().bound_handle, -1);
    EXPECT_EQ(Count("ScCreatePixelShader " + std::string("-1")), 1);
    EXPECT_EQ(Count("ScSetPixelShader " + std::string("-1")), 1);
    Tss(1, 1, 7);  // stage 1 is not active: its ADD changes nothing
    layer_stubs::ClearLogs();
    Validate();
    EXPECT_EQ(Ps().node_count, 1u);
    EXPECT_EQ(Count("ScCreatePixelShader"), 0);
    Rs(29, 1);  // SPECULARENABLE
    Validate();
    EXPECT_EQ(Ps().node_count, 2u);
    EXPECT_EQ(Ps().bound_handle, -2);
    Rs(29, 0);
    layer_stubs::ClearLogs();
    Validate();
    EXPECT_EQ(Ps().bound_handle, -1);
    EXPECT_EQ(Count("ScCreatePixelShader"), 0);
}

TEST_F(FfPsSelectTest, AStageConstantIsUploadedWithoutALookup) {
    Validate();
    const FfPsCacheNode* head = Ps().head;
    ASSERT_NE(head, nullptr);
    Tss(0, 32, 0x80FF4000);  // D3DTSS_CONSTANT
    EXPECT_EQ(core->ff_pixel->stage_mask, 0u);
    layer_stubs::ClearLogs();
    Validate();
    EXPECT_EQ(Ps().head, head);
    EXPECT_EQ(Count("ScCreatePixelShader"), 0);
    const float (*c)[4] = static_cast<const float (*)[4]>(core->ff_pixel->constant_area);
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c[3][0], 1.0f);
    EXPECT_FLOAT_EQ(c[3][1], 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(c[3][2], 0.0f);
    EXPECT_FLOAT_EQ(c[3][3], 128.0f / 255.0f);
    EXPECT_EQ(core->ff_pixel->texture_constant_mask & 0xFF, 0u);
}

TEST_F(FfPsSelectTest, AFailedCreationRefusesTheDrawAndTheNextBuildsAgain) {
    plat::FaultArm("stub.ScCreatePixelShader", 1);
    Validate();
    plat::FaultDisarm("stub.ScCreatePixelShader");
    EXPECT_EQ(hw->draw.ff_skip_draw, 1u);
    EXPECT_EQ(Ps().head, nullptr);
    Validate();
    EXPECT_EQ(hw->draw.ff_skip_draw, 0u);
    EXPECT_EQ(Ps().bound_handle, -1);
}

TEST_F(FfPsSelectTest, ACoordinateCountFromTheVertexSideMarksTheStage) {
    Tss(0, 1, 2);  // SELECTARG1
    Tss(0, 2, 2);  // TEXTURE
    Validate();
    ASSERT_EQ(Ps().coord_count[0], 2u);
    Tss(0, 24, 3);  // TEXTURETRANSFORMFLAGS COUNT3
    core->ff_pixel->stage_mask = 0;
    Validate();
    EXPECT_EQ(Ps().coord_count[0], 3u);
    EXPECT_EQ(Ps().node_count, 2u);
}

TEST(FfColourKeyTest, DecodedByFormat) {
    struct Case {
        ULONG format, key;
        float r, g, b, a;
    } cases[] = {
        {0x805, 0x80, 128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 128 / 255.0f},
        {0x1018, 0xF81F, 1.0f, 0.0f, 1.0f, 0.0f},
        {0x1018, 0x07E0, 0.0f, 1.0f, 0.0f, 0.0f},
        {0x1019, 0x83E0, 0.0f, 1.0f, 0.0f, 1.0f},
        {0x101A, 0x7C00, 1.0f, 0.0f, 0.0f, 0.0f},
        {0x101B, 0xF0F0, 0.0f, 1.0f, 0.0f, 1.0f},
        {0x101C, 0x0A05, 10 / 15.0f, 0.0f, 5 / 15.0f, 0.0f},
        {0x2030, 0x80FF4020, 1.0f, 64 / 255.0f, 32 / 255.0f, 128 / 255.0f},
        {0x2031, 0x00000001, 0.0f, 0.0f, 1 / 255.0f, 0.0f},
        {0x1234, 0xFFFFFFFF, 0.0f, 0.0f, 0.0f, 0.0f},  // unlisted
    };
    for (const Case& c : cases) {
        float v[4];
        D3dFfDecodeColourKey(c.format, c.key, v);
        EXPECT_FLOAT_EQ(v[0], c.r) << std::hex << c.format << " " << c.key;
        EXPECT_FLOAT_EQ(v[1], c.g) << std::hex << c.format << " " << c.key;
        EXPECT_FLOAT_EQ(v[2], c.b) << std::hex << c.format << " " << c.key;
        EXPECT_FLOAT_EQ(v[3], c.a) << std::hex << c.format << " " << c.key;
    }
}

}  // namespace
