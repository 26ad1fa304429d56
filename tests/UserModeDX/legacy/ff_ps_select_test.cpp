// Selection of the generated pixel shaders through the device: the cache,
// the binding, the constants and the colour-key decode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/surface_formats.h"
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

// The refresh keeps c0-c9 only under the save flag; the restore puts that
// copy back, reports the first twenty registers and binds the generated
// shader again. Without a saved copy c0 and c1 stay as they are.
TEST_F(FfPsSelectTest, RefreshSavesTheFirstTenRegistersAndRestorePutsThemBack) {
    Validate();
    ASSERT_EQ(Ps().bound_handle, -1);
    auto* c = static_cast<float (*)[4]>(core->ff_pixel->constant_area);
    ASSERT_NE(c, nullptr);
    ASSERT_FLOAT_EQ(c[0][0], 0.5f);

    layer_stubs::ClearLogs();
    D3dFfPsRestore(core);  // nothing saved yet
    EXPECT_FLOAT_EQ(c[0][0], 0.5f);
    EXPECT_FLOAT_EQ(c[1][0], 1.0f / 512.0f);
    EXPECT_EQ(Count("ScSetPixelShader -1"), 1);
    EXPECT_EQ(Count("ScPixelConstants 0 20"), 1);

    Ps().save_flag = 1;
    c[9][3] = 7.0f;
    layer_stubs::ClearLogs();
    D3dFfPsRefreshConstants(core);
    EXPECT_FLOAT_EQ(Ps().saved[0][0], 0.5f);
    EXPECT_FLOAT_EQ(Ps().saved[9][3], 7.0f);
    EXPECT_EQ(Count("ScPixelConstants 0 20"), 1);
    EXPECT_EQ(Count("ScInvalidatePixelShaderState"), 1);
    // Something else uses the registers; the restore brings ours back.
    c[0][0] = -3.0f;
    c[9][3] = 0.0f;
    layer_stubs::ClearLogs();
    D3dFfPsRestore(core);
    EXPECT_FLOAT_EQ(c[0][0], 0.5f);
    EXPECT_FLOAT_EQ(c[9][3], 7.0f);
    EXPECT_EQ(Count("ScStorePixelConstants 0 10"), 1);
    EXPECT_EQ(Count("ScSetPixelShader -1"), 1);
    EXPECT_EQ(Count("ScPixelConstants 0 20"), 1);
    EXPECT_EQ(Count("ScInvalidatePixelShaderState"), 1);
}

// Key word B bit 27: on interface version index 2 or lower a bound texture
// without alpha pixels and not DXT1-DXT5 is keyed apart; newer interfaces
// never set it.
TEST_F(FfPsSelectTest, KeyBitTwentySevenMarksOpaqueTexturesOnOldInterfaces) {
    HANDLE tex = nullptr;
    ASSERT_EQ(CreateSurface(dev, D3DDDIRF_TEXTURE, 16, 16, 1, &tex), S_OK);
    const D3DDDIARG_SETTEXTURE bind = {0, tex};
    ASSERT_EQ(dev->Call(kSlotSetTexture, &bind), S_OK);
    SurfaceObject* t = core->stage_surface[0];
    ASSERT_NE(t, nullptr);
    ULONG desc[8] = {32};  // the texture's pixel-format description
    D3dSetSurfPointer(core->layer, t, 34, desc);
    struct Case {
        uint64_t version;
        ULONG flags, fourcc;
        bool bit;
    } cases[] = {
        {2, 0x40, 0, true},                                    // RGB without alpha
        {2, 0x41, 0, false},                                   // alpha pixels
        {1, 0x4, D3dFourCc('D', 'X', 'T', '3'), false},        // block-compressed
        {0, 0x4, D3dFourCc('D', 'X', 'T', '6'), true},         // not one of them
        {3, 0x40, 0, false},                                   // a newer interface
    };
    const uint64_t saved_version = core->version_index;
    for (const Case& c : cases) {
        core->version_index = c.version;
        desc[1] = c.flags;
        desc[2] = c.fourcc;
        core->ff_pixel->stage_mask = 1;
        D3dFfPsUpdateKey(core);
        EXPECT_EQ((Ps().key[1] >> 27) & 1, c.bit ? 1u : 0u) << c.version << " " << std::hex << c.flags;
    }
    const D3DDDIARG_SETTEXTURE unbind = {0, nullptr};
    ASSERT_EQ(dev->Call(kSlotSetTexture, &unbind), S_OK);
    core->version_index = saved_version;
    core->ff_pixel->stage_mask = 1;
    D3dFfPsUpdateKey(core);
    EXPECT_EQ((Ps().key[1] >> 27) & 1, 0u);  // no texture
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
