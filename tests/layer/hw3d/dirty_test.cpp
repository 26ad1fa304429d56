// Dirty-state marks through the generation-4 tables: coalescing, the order
// of groups, and handlers that mark further ids.
#include "tests/layer/hw3d/hw3d_fixture.h"

namespace {

using hw3dtest::Hw3DTest;

TEST_F(Hw3DTest, TwoTargetsOfOneIdAreListedOnceAndEmittedPerTarget) {
    Open();
    ClearPending();
    SetRs(kRsColorWriteEnable1, 0x1);      // red of target 1
    SetRs(kRsColorWriteEnable1 + 2, 0x4);  // blue of target 3
    EXPECT_EQ(Hw3DMarkStateDirty(hw_, HwStateColorWrite, 1), 2u);
    EXPECT_EQ(Hw3DMarkStateDirty(hw_, HwStateColorWrite, 3), 8u);
    EXPECT_EQ(hw_->dirty_list[2].count, 1u);
    CtxFlushPendingState(hw_);
    // Red and blue change places in the word.
    EXPECT_EQ(Value(91) & 0xF, 0x4u);
    EXPECT_EQ(Value(107) & 0xF, 0x1u);
    EXPECT_TRUE(Pending(91));
    EXPECT_TRUE(Pending(107));
    EXPECT_FALSE(Pending(83));
    EXPECT_FALSE(Pending(99));
}

TEST_F(Hw3DTest, IdsOfOneHandlerCoalesceWithTheFirstMarkedId) {
    Open();
    ClearPending();
    // The stencil ids share a handler and group 1: one list entry.
    Mark(HwStateStencilRef);
    Mark(HwStateStencilEnable);
    Mark(HwStateCcwStencilFunc);
    EXPECT_EQ(hw_->dirty_list[1].count, 1u);
    EXPECT_EQ(hw_->dirty_list[1].ids[0], static_cast<ULONG>(HwStateStencilRef));
    // Ids of different handlers in one group are listed apart.
    Mark(HwStateDither);
    EXPECT_EQ(hw_->dirty_list[1].count, 2u);
    CtxFlushPendingState(hw_);
    EXPECT_FALSE(Hw3DDirtyPending(hw_));
}

TEST_F(Hw3DTest, AGroupZeroHandlerMarksLaterGroupsOfTheSameStep) {
    Open();
    ClearPending();
    hw_->depth = nullptr;
    SetRs(kRsShadeMode, 1);
    SetRs(kRsFillMode, 2);
    // Fill mode (group 0) marks the depth bias (2) and the vertex format (1).
    Mark(HwStateFillMode);
    CtxFlushPendingState(hw_);
    EXPECT_FALSE(Hw3DDirtyPending(hw_));
    EXPECT_EQ(Value(2) & 0x31, 0x21u);  // flat shading, wireframe
    EXPECT_TRUE(Pending(2));
    // Point sprites (group 0) mark the vertex shader (group 2).
    ClearPending();
    SetRs(kRsPointSpriteEnable, 1);
    Mark(HwStatePointSprite);
    CtxFlushPendingState(hw_);
    EXPECT_TRUE(Pending(1));
    EXPECT_TRUE(Pending(1822));
    EXPECT_EQ(Value(1822) & 2, 2u);
}

TEST_F(Hw3DTest, TheSeparateAlphaIdsEmitNothingOnKindFive) {
    struct Case {
        uint16_t device;
        bool emits;
    };
    for (const Case c : {Case{nivra::kDevMolvarM400, true}, Case{nivra::kDevBrenixHP, false}}) {
        SCOPED_TRACE(c.device);
        Open(c.device);
        EXPECT_EQ(hw_->dirty_table, Hw3DGen4DirtyTable(hw_->chip_kind));
        ClearPending();
        SetRs(kRsAlphaBlendEnable, 1);
        SetRs(kRsSeparateAlphaBlend, 1);
        for (ULONG id = 83; id <= 86; ++id) Mark(id);
        EXPECT_TRUE(hw_->dirty);
        CtxFlushPendingState(hw_);
        EXPECT_EQ(Pending(52), c.emits);
        CtxDestroy(&ctx_);
        plat::UserRangeRemove(command_.data());
    }
}

}  // namespace
