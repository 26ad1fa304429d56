// The generation-4 3D context: creation and its failures, the first
// pending-work step, the device check and the stamp after each draw.
#include "layer/hal/adapter_record.h"
#include "tests/layer/hw3d/hw3d_fixture.h"

namespace {

using hw3dtest::Hw3DTest;

// Runs the generation-4 3D context through its life: creation on four chips, creation with failing
// allocations, state upload, the device check and the stamping of surfaces after a draw. Open sets
// up a context and its command buffer, state changes are marked pending, a validation or upload
// writes them as packets, and Written hands back the words sent since it was last called. Tests
// that open several devices close each one by hand before the next.
TEST_F(Hw3DTest, CreationSizesTablesAndDefaults) {
    struct Case {
        uint16_t device;
        ULONG kind;
        ULONG table;
        ULONG pipeline_bits;
    };
    const Case cases[] = {
        {nivra::kDevMolvarM400, 4, kHw3DTableG4, kHw3DPipeUpload},
        {nivra::kDevBrenixHP, 5, kHw3DTableK5, kHw3DPipeUpload | kHw3DPipeShader},
        {nivra::kDevBrenixHD, 6, kHw3DTableG4, kHw3DPipeUpload},
        {nivra::kDevBrenixHC, 7, kHw3DTableG4, kHw3DPipeUpload},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Open(c.device);
        EXPECT_EQ(hw_->chip_kind, c.kind);
        EXPECT_EQ(hw_->dirty_table, Hw3DDirtyTable(c.table));
        EXPECT_EQ(ctx_->dirty_group_count, 5u);
        EXPECT_EQ(plat::TrackedSize(hw_->buffer_c), size_t{kG4RegImageBytes});
        EXPECT_EQ(plat::TrackedSize(hw_->buffer_a), 2u);
        EXPECT_EQ(plat::TrackedSize(hw_->buffer_b), 1u);
        EXPECT_EQ(hw_->buffer_d_raw, nullptr);
        EXPECT_EQ(hw_->pipeline_bits, c.pipeline_bits);
        // Render states are stored as raw words, so a float has to be read back through its bit
        // pattern.
        EXPECT_EQ(BitsFloat(hw_->render_state[kRsPointSize]), 1.0f);
        EXPECT_EQ(BitsFloat(hw_->render_state[kRsPointSizeMax]), 64.0f);
        // The register image is built with the register number already in the top byte of the
        // word; later updates fill in the bits below it.
        EXPECT_EQ(img_[1830] & 0xFF000000u, G4RegisterOf(1830));
        CtxDestroy(&ctx_);
        plat::UserRangeRemove(command_.data());
    }
}

TEST_F(Hw3DTest, AFailureAtEveryAllocationOfCreationLeavesNothing) {
    Open();
    // The context that was current before must stay current, whether the second creation succeeds
    // or fails.
    Hw3DContext* first = ctx_->current_3d;
    bool reached_end = false;
    for (uint32_t n = 1; n < 400 && !reached_end; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        const size_t live = Live();
        Hw3DContext* hw = nullptr;
        plat::FaultArm("alloc", n);
        const LayerStatus status = CtxCreateHw3DContext(ctx_, &hw);
        // Has to be read before the fault is disarmed. A fault still armed means that creation
        // made fewer than n allocations: if it made 30, round 31 would end the loop. The bound of
        // 400 keeps the loop finite.
        reached_end = plat::FaultArmed("alloc");
        plat::FaultDisarm("alloc");
        EXPECT_EQ(ctx_->current_3d, first);
        if (status == kLayerOk) {
            ASSERT_NE(hw, nullptr);
            EXPECT_NE(G4Of(hw), nullptr);
            CtxDestroyHw3DContext(ctx_, &hw);
        } else {
            EXPECT_EQ(status, kLayerOutOfMemory);
            EXPECT_EQ(hw, nullptr);
        }
        // Holds on both paths: a failed creation frees what it had allocated, and a successful one
        // is undone by the destroy call.
        EXPECT_EQ(Live(), live);
    }
    EXPECT_TRUE(reached_end);
}

TEST_F(Hw3DTest, TheFirstValidationUploadsTheWholeStateThenOnlyChanges) {
    Open();
    EXPECT_EQ(CtxValidateState(ctx_), kLayerOk);
    const std::vector<ULONG> first = Written();
    ASSERT_GE(first.size(), 8u);
    // The whole state: one block of register words with the control word
    // first (after the fixed-function pixel program), then the viewport block.
    bool whole = false;
    for (size_t i = 0; i + 4 < first.size() && !whole; ++i)
        whole = first[i] == kG4RegisterHeader && first[i + 4] == img_[0];
    EXPECT_TRUE(whole);
    EXPECT_EQ(CtxValidateState(ctx_), kLayerOk);
    EXPECT_TRUE(Written().empty());  // nothing changed, nothing sent
    SetRs(kRsZFunc, 3);
    Mark(HwStateDepthFunc);
    EXPECT_EQ(CtxValidateState(ctx_), kLayerOk);
    // One changed state costs four header words and a single register word. The compare function
    // is sent as one less than the render state, so 3 becomes 2.
    EXPECT_EQ(Written(), (std::vector<ULONG>{kG4RegisterHeader, kG4RegisterSelect, kG4RegisterTarget, kG4Filler,
                                             G4RegisterOf(19) | (2u << 16)}));
}

TEST_F(Hw3DTest, NoCommandSpaceWritesNothingAndKeepsTheStatePending) {
    Open();
    ClearPending();
    SetRs(kRsAlphaRef, 0x80);
    // The function is set but not marked. Reference and function share register word 51, so
    // marking the reference sends both.
    SetRs(kRsAlphaFunc, 5);
    Mark(HwStateAlphaRef);
    CtxFlushPendingState(hw_);
    void* buffer = ctx_->cmd_buffer;
    ctx_->cmd_buffer = nullptr;  // the runtime gives no space
    ctx_->cmd_buffer_size = 0;
    // The failed upload must not clear the pending mark, or the change would be lost; the same
    // call succeeds once the buffer is back.
    EXPECT_EQ(G4UploadContextState(ctx_, 0), 5u);
    EXPECT_TRUE(Pending(51));
    ctx_->cmd_buffer = buffer;
    ctx_->cmd_buffer_size = static_cast<ULONG>(command_.size() * 4);
    EXPECT_EQ(G4UploadContextState(ctx_, 0), kLayerOk);
    EXPECT_FALSE(Pending(51));
    const std::vector<ULONG> w = Written();
    ASSERT_EQ(w.size(), 5u);
    // Function 5 is sent as 4. The reference 0x80 becomes 0x202: 128 of 255 on a scale of 1023 is
    // about 513.5, rounded to 514.
    EXPECT_EQ(w[4], G4RegisterOf(51) | (4u << 12) | 0x202u);
}

TEST_F(Hw3DTest, ValidateDeviceReportsSystemMemoryTexturesOfActiveStages) {
    Open();
    // Preset to a value that is no expected result, so the 0 below proves that the call writes it.
    ULONG result = 7;
    EXPECT_EQ(CtxValidateDeviceState(ctx_, &result, 0), 0u);
    EXPECT_EQ(result, 0u);  // no stage active
    SurfaceObject texture{};
    texture.location = kG4LocationSystem;
    hw_->sampler_texture[1] = &texture;
    // With stage 0 active alone, the texture on stage 1 is not looked at, although it is bound.
    hw_->stage_state[0][kTssColorOp] = 4;
    EXPECT_EQ(CtxValidateDeviceState(ctx_, &result, 0), 0u);  // stage 1 not active
    hw_->stage_state[1][kTssColorOp] = 4;
    EXPECT_EQ(CtxValidateDeviceState(ctx_, &result, 0), 1024u);
    EXPECT_EQ(result, 1024u);
    hw_->sampler_texture[1] = nullptr;
}

TEST_F(Hw3DTest, TheDrawStampWrapsToOneAndStampsEveryBoundSurface) {
    struct Case {
        uint16_t device;
        std::vector<ULONG> packet;  // before the fence packet
    };
    const Case cases[] = {
        {nivra::kDevMolvarM400, {0xFE04326C, 1, 0, 0, 0x80000000, kG4Filler, kG4Filler, kG4Filler}},
        {nivra::kDevBrenixHD,
         {0xFE000000, 2, 0, kG4Filler, 108, 0xC00000, 204, kG4Filler, 0xFE000000, 2, 0, kG4Filler, 108, 0x800000, 204,
          kG4Filler}},
        {nivra::kDevBrenixHP, {}},
        {nivra::kDevBrenixHC, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        Open(c.device);
        Written();
        SurfaceObject texture{}, target{}, stream{}, index{};
        // The surfaces sit in slots other than 0, so stamping the first slot of each array would
        // not be enough.
        hw_->sampler_texture[3] = &texture;
        hw_->render_target[1] = &target;
        hw_->stream_buffer[2] = &stream;
        hw_->index_buffer = &index;
        // Two draws cover the wrap: 0xFFFFFE goes to 0xFFFFFF, and the next step goes to 1,
        // skipping 0.
        ctx_->adapter_record->draw_stamp = 0xFFFFFE;
        EXPECT_EQ(G4AfterDraw(ctx_), kLayerOk);
        EXPECT_EQ(ctx_->adapter_record->draw_stamp, 0xFFFFFFu);
        Written();
        EXPECT_EQ(G4AfterDraw(ctx_), kLayerOk);
        EXPECT_EQ(ctx_->adapter_record->draw_stamp, 1u);
        for (const SurfaceObject* s : {&texture, &target, &stream, &index}) EXPECT_EQ(s->last_use_stamp, 1u);
        std::vector<ULONG> want = c.packet;
        // Chips without a packet of their own send no fence words either, but their surfaces are
        // stamped all the same.
        if (!want.empty()) {
            for (ULONG w : {0xFE020420u, 0x41Cu, 0xFE0000u, kG4Filler, 0xAA000001u, 0xCD00000Fu, 0xAA000001u,
                            0xCF00000Fu})
                want.push_back(w);
        }
        EXPECT_EQ(Written(), want);
        // The surfaces are locals of this loop, so they are unbound before the context is
        // destroyed.
        hw_->sampler_texture[3] = nullptr;
        hw_->render_target[1] = nullptr;
        hw_->stream_buffer[2] = nullptr;
        hw_->index_buffer = nullptr;
        CtxDestroy(&ctx_);
        plat::UserRangeRemove(command_.data());
    }
}

}  // namespace
