// Selection of the generated vertex programs through the device: the
// cache, the layer binding, the skip-draw flag and the constants.
#include <gtest/gtest.h>

#include <cstring>

#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/legacy/ff_vs_select.h"
#include "layer/core/hw3d_context.h"
#include "layer/shader/objects/shader_objects.h"
#include "platform/base/fault.h"
#include "tests/support/d3d_device.h"
#include "tools/layer_host/layer_stubs.h"

namespace {

constexpr ULONG kFvfXyz = 0x2, kFvfXyzRhw = 0x4, kFvfNormal = 0x10, kFvfDiffuse = 0x40;
constexpr ULONG kTriangleList = 4;

class FfVsSelectTest : public nivra_test::D3dDeviceTest {
protected:
    void SetUp() override {
        D3dDeviceTest::SetUp();
        dev = OpenAndCreate();
        ASSERT_NE(dev, nullptr);
        core = Core(dev);
        v = &core->ff_vertex->ff;
        hw = core->hw3d;
        ASSERT_NE(hw, nullptr);
    }
    void Fvf(ULONG code) {
        ASSERT_EQ(dev->Call(kSlotSetVertexShaderDecl, reinterpret_cast<const void*>(uintptr_t{code})), S_OK);
    }
    void Rs(ULONG state, ULONG value) {
        const D3DDDIARG_RENDERSTATE r = {state, value};
        ASSERT_EQ(dev->Call(kSlotSetRenderState, &r), S_OK);
    }
    void Tss(ULONG stage, ULONG state, ULONG value) {
        const D3DDDIARG_TEXTURESTAGESTATE r = {stage, state, value};
        ASSERT_EQ(dev->Call(kSlotSetTextureStageState, &r), S_OK);
    }
    void Light(ULONG index, const D3DDDI_LIGHT& l) {
        const D3DDDIARG_CREATELIGHT create = {index};
        ASSERT_EQ(dev->Call(kSlotCreateLight, &create), S_OK);
        const D3DDDIARG_SETLIGHT data = {index, 2, &l}, enable = {index, 0, nullptr};
        ASSERT_EQ(dev->Call(kSlotSetLight, &data), S_OK);
        ASSERT_EQ(dev->Call(kSlotSetLight, &enable), S_OK);
    }
    void Validate(ULONG type = kTriangleList) { D3dFfValidateVertexProgram(core, type); }
    // Calls the stand-in shader layer saw since the last clear.
    static int Count(const std::string& prefix) {
        int n = 0;
        for (const std::string& e : layer_stubs::Events()) n += e.rfind(prefix, 0) == 0;
        return n;
    }
    static std::string LastBind() {
        std::string last;
        for (const std::string& e : layer_stubs::Events())
            if (e.rfind("ScSetVertexShader ", 0) == 0) last = e;
        return last;
    }
    static std::string BindOf(LONG handle) { return "ScSetVertexShader " + std::to_string(D3dFfVsLayerHandle(handle)); }

    d3d9rt::Device* dev = nullptr;
    D3dDevice* core = nullptr;
    FfVertexState* v = nullptr;
    Hw3DContext* hw = nullptr;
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
    const D3DDDIARG_SETLIGHT data = {0, 2, &l};
    ASSERT_EQ(dev->Call(kSlotSetLight, &data), S_OK);
    EXPECT_EQ(core->ff_vertex->change_mask, 0u);  // no rebuild: the key is the same
    const FfVsCacheNode* head = v->head;
    Validate();
    EXPECT_EQ(v->head, head);
    EXPECT_EQ(v->node_count, 1u);
    EXPECT_EQ(v->constants[kFfRegLightDiffuseRaw][0], 0.25f);
    // A new type is a new program.
    l.Type = 1;
    ASSERT_EQ(dev->Call(kSlotSetLight, &data), S_OK);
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

}  // namespace
