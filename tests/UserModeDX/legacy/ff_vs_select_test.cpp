// Selection of the generated vertex programs through the device: the
// cache, the layer binding, the skip-draw flag and the constants.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/legacy/ff_vs_select.h"
#include "layer/core/hw3d_context.h"
#include "layer/shader/objects/shader_objects.h"
#include "platform/base/fault.h"
#include "tests/UserModeDX/legacy/ff_device_fixture.h"

namespace {

constexpr ULONG kFvfXyz = 0x2, kFvfXyzRhw = 0x4, kFvfNormal = 0x10, kFvfDiffuse = 0x40;
constexpr ULONG kTriangleList = 4;

class FfVsSelectTest : public nivra_test::FfDeviceTest {
protected:
    void Validate(ULONG type = kTriangleList) { D3dFfValidateVertexProgram(core, type); }
    static std::string LastBind() { return Last("ScSetVertexShader "); }
    static std::string BindOf(LONG handle) { return "ScSetVertexShader " + std::to_string(D3dFfVsLayerHandle(handle)); }
};

TEST_F(FfVsSelectTest, AProgramIsBuiltOnceAndReturningToAStateCreatesNothing) {
    Fvf(kFvfXyz | kFvfDiffuse);
    Rs(137, 1);  // LIGHTING
    layer_stubs::ClearLogs();
    Validate();
    ASSERT_EQ(hw->draw.ff_skip_draw, 0u);
    EXPECT_EQ(v->node_count, 1u);
    EXPECT_EQ(v->bound_handle, -1);
    EXPECT_EQ(Count("ScCreateVertexShader " + std::to_string(D3dFfVsLayerHandle(-1))), 1);
    EXPECT_EQ(LastBind(), BindOf(-1));

    Rs(137, 0);  // off: another program
    Validate();
    EXPECT_EQ(v->node_count, 2u);
    EXPECT_EQ(v->bound_handle, -2);
    Rs(137, 1);  // back: the first program, nothing created
    v->vs_changed = 0;
    layer_stubs::ClearLogs();
    Validate();
    EXPECT_EQ(v->node_count, 2u);
    EXPECT_EQ(v->last_handle, -2);
    EXPECT_EQ(v->bound_handle, -1);
    EXPECT_EQ(Count("ScCreateVertexShader"), 0);
    EXPECT_EQ(LastBind(), BindOf(-1));
    EXPECT_EQ(v->vs_changed, 1u);
    // The same state again binds nothing either.
    layer_stubs::ClearLogs();
    Validate();
    EXPECT_EQ(LastBind(), "");
}

TEST_F(FfVsSelectTest, ALightColourChangeLooksNothingUpAndUploadsTheColour) {
    Fvf(kFvfXyz | kFvfNormal);
    Rs(137, 1);
    D3DDDI_LIGHT l = {};
    l.Type = 3;
    l.Diffuse[0] = 1.0f;
    l.Direction[2] = 1.0f;
    Light(0, l);
    Validate();
    ASSERT_EQ(v->node_count, 1u);
    EXPECT_EQ(core->ff_vertex->change_mask, 0u);
    l.Diffuse[0] = 0.25f;
    SetLight(0, 2, &l);
    EXPECT_EQ(core->ff_vertex->change_mask, 0u);  // no rebuild: the key is the same
    const FfVsCacheNode* head = v->head;
    layer_stubs::ClearLogs();
    Validate();
    EXPECT_EQ(v->head, head);
    EXPECT_EQ(v->node_count, 1u);
    EXPECT_EQ(v->constants[kFfRegLightDiffuseRaw][0], 0.25f);
    // The register reaches the layer's constant store.
    EXPECT_EQ(Count("ScStoreVertexConstants 0 74 1 " + std::to_string(0x3E800000u)), 1);
    // A new type is a new program.
    l.Type = 1;
    SetLight(0, 2, &l);
    Validate();
    EXPECT_EQ(v->node_count, 2u);
}

TEST_F(FfVsSelectTest, The513thKeyRecyclesTheLeastRecentNodeAndItsHandle) {
    Fvf(kFvfXyz | kFvfDiffuse);
    for (ULONG i = 0; i <= kFfVsCacheNodes; ++i) {
        if (i == kFfVsCacheNodes) layer_stubs::ClearLogs();
        for (ULONG stage = 0; stage < 4; ++stage) Tss(stage, 11, (i >> (3 * stage)) & 7);  // TEXCOORDINDEX
        Validate();
        ASSERT_EQ(hw->draw.ff_skip_draw, 0u) << i;
    }
    EXPECT_EQ(v->node_count, kFfVsCacheNodes);
    EXPECT_EQ(v->last_handle, -static_cast<LONG>(kFfVsCacheNodes));
    // The first key's node (handle -1) served the 513th.
    EXPECT_EQ(v->bound_handle, -1);
    EXPECT_EQ(v->head->handle, -1);
    EXPECT_EQ(v->head->key[6], 512u >> 9 << 9);
    EXPECT_EQ(Count("ScDeleteVertexShader " + std::to_string(D3dFfVsLayerHandle(-1))), 1);
    EXPECT_EQ(Count("ScCreateVertexShader " + std::to_string(D3dFfVsLayerHandle(-1))), 1);
    // The second key is still cached: returning to it creates nothing.
    for (ULONG stage = 0; stage < 4; ++stage) Tss(stage, 11, stage == 0 ? 1 : 0);
    layer_stubs::ClearLogs();
    Validate();
    EXPECT_EQ(v->bound_handle, -2);
    EXPECT_EQ(Count("ScCreateVertexShader"), 0);
    EXPECT_EQ(v->node_count, kFfVsCacheNodes);
}

TEST_F(FfVsSelectTest, PreTransformedDrawsUnbindAndAllocateNothing) {
    Fvf(kFvfXyzRhw | kFvfDiffuse);
    layer_stubs::ClearLogs();
    Validate();
    EXPECT_EQ(v->node_count, 0u);
    EXPECT_EQ(Count("ScCreateVertexShader"), 0);
    Fvf(kFvfXyz | kFvfDiffuse);
    Validate();
    EXPECT_EQ(LastBind(), BindOf(-1));
    Fvf(kFvfXyzRhw | kFvfDiffuse);
    layer_stubs::ClearLogs();
    Validate();
    EXPECT_EQ(LastBind(), "ScSetVertexShader 0");
    EXPECT_EQ(v->node_count, 1u);
}

// A failed creation refuses only its own draw.
TEST_F(FfVsSelectTest, ACreationFailureSetsSkipDrawForThatDrawOnly) {
    Fvf(kFvfXyz | kFvfDiffuse);
    plat::FaultArm("stub.ScCreateVertexShader", 1);
    Validate();
    plat::FaultDisarm("stub.ScCreateVertexShader");
    EXPECT_EQ(hw->draw.ff_skip_draw, 1u);
    EXPECT_EQ(v->head, nullptr);  // the node went back to the free slots
    // The next draw builds it again, in the slot given back.
    Validate();
    EXPECT_EQ(hw->draw.ff_skip_draw, 0u);
    EXPECT_EQ(v->bound_handle, -1);
    EXPECT_EQ(v->node_count, 1u);

    // After a failure, a pre-transformed draw draws.
    Rs(137, 1);
    plat::FaultArm("stub.ScCreateVertexShader", 1);
    Validate();
    plat::FaultDisarm("stub.ScCreateVertexShader");
    ASSERT_EQ(hw->draw.ff_skip_draw, 1u);
    Fvf(kFvfXyzRhw | kFvfDiffuse);
    Validate();
    EXPECT_EQ(hw->draw.ff_skip_draw, 0u);
}

// Under the workaround that scans matrices for NaNs, a draw whose program
// reads a block holding one is refused; a program that does not read the
// block draws, and so does every draw once the matrix is finite again.
TEST_F(FfVsSelectTest, ANaNInAMatrixTheProgramReadsRefusesTheDrawUnderTheWorkaround) {
    Fvf(kFvfXyz | kFvfDiffuse);
    Rs(137, 0);  // LIGHTING off
    auto world = [&](float m00) {
        D3DDDIARG_SETTRANSFORM t = {256, {}};  // D3DTS_WORLD
        for (int i = 0; i < 4; ++i) t.Matrix[5 * i] = 1.0f;
        t.Matrix[0] = m00;
        ASSERT_EQ(dev->Call(kSlotSetTransform, &t), S_OK);
    };
    const float nan = std::nanf("");
    struct Case {
        bool workaround;
        float m00;
        ULONG skip;
    } cases[] = {
        {false, nan, 0},   // not scanned: drawn as Direct3D does
        {true, nan, 1},    // the position matrix reads the NaN: refused
        {true, 1.0f, 0},   // finite again: drawn
    };
    for (const Case& c : cases) {
        core->layer->app_flags = c.workaround ? 0x10000000 : 0;
        world(2.0f);  // a different matrix first: the same one again is no change
        world(c.m00);
        Validate();
        EXPECT_EQ(hw->draw.ff_skip_draw, c.skip) << c.workaround << " " << c.m00;
    }
    // A texture matrix holding a NaN that no stage transforms by is not read.
    D3DDDIARG_SETTRANSFORM tex = {16, {}};  // D3DTS_TEXTURE0
    tex.Matrix[0] = nan;
    ASSERT_EQ(dev->Call(kSlotSetTransform, &tex), S_OK);
    Validate();
    EXPECT_EQ(hw->draw.ff_skip_draw, 0u);
    core->layer->app_flags = 0;
}

}  // namespace
