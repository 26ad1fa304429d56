// Render-target and depth binding, and ValidateDevice's answers.
#include <gtest/gtest.h>

#include "UserModeDX/front/render_targets.h"
#include "tests/UserModeDX/front/state_fixture.h"

namespace {

using nivra_test::StateTest;

class TargetTest : public StateTest {
protected:
    HANDLE CreateTarget() { return CreateOn(D3DDDIRF_RENDERTARGET, 64, 32); }
};

TEST_F(TargetTest, UnbindingTargetZeroIsRefusedAndChangesNothing) {
    const HANDLE rt = CreateTarget();
    D3DDDIARG_SETRENDERTARGET a = {0, rt, 0};
    ASSERT_EQ(dev->Call(kSlotSetRenderTarget, &a), S_OK);
    SurfaceObject* bound = hw->render_target[0];
    ASSERT_NE(bound, nullptr);
    EXPECT_TRUE(Dirty(2, 0));
    ClearDirty();
    ASSERT_EQ(dev->Call(kSlotSetRenderTarget, &a), S_OK);  // already bound: nothing marked
    EXPECT_EQ(AnyDirty(), 0u);
    a.hRenderTarget = nullptr;
    EXPECT_EQ(dev->Call(kSlotSetRenderTarget, &a), E_INVALIDARG);
    EXPECT_EQ(hw->render_target[0], bound);
    EXPECT_EQ(AnyDirty(), 0u);
}

TEST_F(TargetTest, DepthBindsAndUnbindsWithoutTouchingTheTargets) {
    const HANDLE rt = CreateTarget();
    D3DDDIARG_SETRENDERTARGET a = {0, rt, 0};
    ASSERT_EQ(dev->Call(kSlotSetRenderTarget, &a), S_OK);
    SurfaceObject* target = hw->render_target[0];
    D3DDDIARG_SETDEPTHSTENCIL ds = {rt};
    ASSERT_EQ(dev->Call(kSlotSetDepthStencil, &ds), S_OK);
    EXPECT_EQ(hw->depth, target);
    ds.hZBuffer = nullptr;
    ClearDirty();
    ASSERT_EQ(dev->Call(kSlotSetDepthStencil, &ds), S_OK);
    EXPECT_EQ(hw->depth, nullptr);
    EXPECT_EQ(hw->render_target[0], target);
    EXPECT_TRUE(Dirty(2, 0));
}

// A chip whose 3D row is the recording stand-in, told what to answer.
class ValidateTest : public nivra_test::D3dDeviceTest {
protected:
    void SetUp() override { Boot(nivra::kDevBrenixEvolution); }
};

TEST_F(ValidateTest, ValidateDeviceAnswersByMask) {
    d3d9rt::Device* dev = OpenAndCreate();
    ASSERT_NE(dev, nullptr);
    struct Case {
        ULONG mask;
        ULONG answer;
    };
    const Case cases[] = {
        {0, 0},
        {0x41, 0x88760819},  // colour operation before the filter conflict
        {0x40, 0x8876081E},
        {0x4, 0x8876081A},
        {0x10, 0x88760821},
        {0x200, 0x88760821},
        {0x400, 0x88760818},
        {0x1000, 0x88760826},
        {0x8000, 0x88760819},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        layer_stubs::Cfg().slot_result[kHw3DValidateDevice] = c.mask;
        D3DDDIARG_VALIDATEDEVICE v = {0};
        EXPECT_EQ(static_cast<ULONG>(dev->Call(kSlotValidateDevice, &v)), c.answer);
        EXPECT_EQ(v.NumPasses, 1u);
    }
}

}  // namespace
