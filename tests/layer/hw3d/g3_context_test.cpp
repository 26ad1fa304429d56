// The generation-3 3D context: creation with its sizes, table and shared
// buffer, creation failures, the pending-work steps that carry its state
// into the command stream, and the device check.
#include "layer/hal/adapter_record.h"
#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "tests/layer/hw3d/g3_fixture.h"

namespace {

using hw3dtest::G3Packet;
using hw3dtest::G3Test;

TEST_F(G3Test, CreationSizesTheBlocksAndNumbersTheGroupsOfItsOwnTable) {
    OpenG3();
    EXPECT_EQ(hw_->dirty_table, Hw3DDirtyTable(kHw3DTableG3));
    EXPECT_EQ(ctx_->dirty_group_count, 6u);
    // The groups were numbered from the generation-3 table: the shader
    // bindings of group 5 have a word of their own.
    EXPECT_EQ(hw_->state_group[HwStatePixelShader], 5u);
    EXPECT_NE(hw_->dirty_list[5].word_index[HwStatePixelShader], 0u);
    EXPECT_EQ(hw_->state_group[HwStateFogStart], 3u);
    EXPECT_EQ(plat::TrackedSize(hw_->buffer_c), size_t{kG3ImageBytes});
    EXPECT_EQ(plat::TrackedSize(hw_->buffer_a), 2u * kG3Blocks);
    EXPECT_EQ(plat::TrackedSize(hw_->buffer_b), size_t{kG3Blocks});
    EXPECT_EQ(plat::TrackedSize(hw_->buffer_d_raw), size_t{kG3ProgramImageBytes} + 63);
    EXPECT_EQ(hw_->pipeline_bits, 0u);
    EXPECT_EQ(hw_->row->slot[9], nullptr);
    EXPECT_EQ(hw_->row->slot[60], nullptr);
    EXPECT_EQ(hw_->row->slot[8](ctx_, 0, 0, 0), 1u);
    EXPECT_EQ(hw_->row->slot[34](ctx_, 0, 0, 0), 2u);
    EXPECT_EQ(G3Program(hw_)->fog_scale[0], 1.0f);
    EXPECT_EQ(Gen3SharedBufferUsers(), 1u);

    // A second context shares the buffer; the count is kept per use.
    Hw3DContext* second = nullptr;
    ASSERT_EQ(CtxCreateHw3DContext(ctx_, &second), kLayerOk);
    EXPECT_EQ(Gen3SharedBufferUsers(), 2u);
    CtxDestroyHw3DContext(ctx_, &second);
    EXPECT_EQ(Gen3SharedBufferUsers(), 1u);
    CtxDestroy(&ctx_);
    EXPECT_EQ(Gen3SharedBufferUsers(), 0u);
}

TEST_F(G3Test, AFailureAtEveryAllocationOfCreationLeavesNothing) {
    OpenG3();
    Hw3DContext* first = ctx_->current_3d;
    bool reached_end = false;
    for (uint32_t n = 1; n < 40 && !reached_end; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        const size_t live = Live();
        Hw3DContext* hw = nullptr;
        plat::FaultArm("alloc", n);
        const LayerStatus status = CtxCreateHw3DContext(ctx_, &hw);
        reached_end = plat::FaultArmed("alloc");
        plat::FaultDisarm("alloc");
        EXPECT_EQ(ctx_->current_3d, first);
        if (status == kLayerOk) {
            ASSERT_NE(hw, nullptr);
            EXPECT_EQ(Gen3SharedBufferUsers(), 2u);
            CtxDestroyHw3DContext(ctx_, &hw);
        } else {
            EXPECT_EQ(status, kLayerOutOfMemory);
            EXPECT_EQ(hw, nullptr);
        }
        EXPECT_EQ(Gen3SharedBufferUsers(), 1u);
        EXPECT_EQ(Live(), live);
    }
    EXPECT_TRUE(reached_end);
}

TEST_F(G3Test, PendingWorkStepsCarryTheWholeImageFirstThenTheMarkedBlocks) {
    OpenG3();
    EXPECT_EQ(CtxValidateState(ctx_), kLayerOk);
    std::vector<G3Packet> p = Packets();
    ExpectEven(p);
    // The stage preparation's packet, then the whole image.
    ASSERT_GE(p.size(), 5u);
    EXPECT_EQ(p[0].target, kG3TargetSetup);
    EXPECT_EQ(p[0].words[2], img3_[2] | 1u);
    EXPECT_EQ(p[1].target, kG3TargetSetup);
    EXPECT_EQ(p[2].target, kG3TargetGeneral);
    EXPECT_EQ(p[2].words[0], 0xFE000000u | V(2));

    // Nothing changed: only the preparation's packet.
    EXPECT_EQ(CtxValidateState(ctx_), kLayerOk);
    p = Packets();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].target, kG3TargetSetup);

    // A changed depth function: its block, and nothing else.
    SetRs(kRsZFunc, 4);
    Mark(HwStateDepthFunc);
    EXPECT_EQ(CtxValidateState(ctx_), kLayerOk);
    p = Packets();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].target, kG3TargetGeneral);
    EXPECT_EQ(p[1].words, (std::vector<uint32_t>{0x15030000u, 0x15030000u}));
}

TEST_F(G3Test, ValidateDeviceReportsSystemTexturesAndUnfilterableFormats) {
    OpenG3();
    SurfaceObject tex{};
    hw_->sampler_texture[0] = &tex;
    ULONG result = 7;
    EXPECT_EQ(Gen3ValidateDevice(ctx_, &result), 0u);  // no active stage
    EXPECT_EQ(result, 0u);
    hw_->stage_state[0][kTssColorOp] = 4;
    struct Case {
        ULONG location, format, filter, want;
    };
    const Case cases[] = {
        {kSurfLocationLocal, 4119, 2, 0},    {kSurfLocationSystem, 4119, 2, 1024},
        {kSurfLocationLocal, 4129, 2, 1},    {kSurfLocationLocal, 8244, 1, 0},
        {kSurfLocationLocal, 4130, 22, 0},   {kSurfLocationLocal, 4130, 3, 1},
    };
    for (const Case& c : cases) {
        tex.location = c.location;
        tex.format = c.format;
        hw_->stage_state[0][kTssMinFilter] = c.filter;
        EXPECT_EQ(Gen3ValidateDevice(ctx_, &result), c.want) << c.format << " " << c.filter;
        EXPECT_EQ(result, c.want);
    }
    hw_->sampler_texture[0] = nullptr;
}

}  // namespace

namespace {

using hw3dtest::G3Packet;
using hw3dtest::G3Test;

TEST_F(G3Test, TheTableIsInstalledBeforeTheGroupsAreBuiltFromIt) {
    // A host table naming another generation's dirty-state table: the
    // context still numbers its groups from the generation-3 table.
    table3_.dirty_table = Hw3DDirtyTable(kHw3DTableG4);
    LayerInstallSubObjects(nivra::kChipGen3, &table3_);
    OpenG3();
    EXPECT_EQ(hw_->dirty_table, Hw3DDirtyTable(kHw3DTableG3));
    EXPECT_EQ(ctx_->dirty_group_count, 6u);
    EXPECT_EQ(hw_->state_group[HwStateLegacyVertexShader], 5u);
    EXPECT_EQ(hw_->state_group[HwStateStencilEnable], 0u);  // group 1 in generation 4
}

TEST_F(G3Test, TheStagePreparationWritesItsPacketAndTheSamplingMode) {
    OpenG3(nivra::kDevKetrinK200);
    Settle();
    Written();
    SurfaceObject a{}, b{};
    hw_->sampler_texture[0] = &a;
    hw_->sampler_texture[1] = &b;
    g3_->two_pass = 1;
    const ULONG mode_word = img3_[2];  // as it stood before the two-pass bits
    Gen3PrepareStageState(ctx_);
    const std::vector<G3Packet> p = Packets();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].target, kG3TargetSetup);
    EXPECT_EQ(p[0].words, (std::vector<uint32_t>{0xCC000000u, 0xCC000000u, mode_word | 1u, 0xFE000000u, 0xFE000000u,
                                                 0xFE000000u, 0xFE000000u, 0xFE000000u}));
    EXPECT_EQ(p[1].target, G3TargetStage(1));  // the chips of the second register set
    EXPECT_EQ(p[1].words, (std::vector<uint32_t>{0x78000000u, 0x78000000u}));
    EXPECT_EQ(V(G3StageWord(0, kG3SwSampling)), 1024u | 0xAu);
    EXPECT_EQ(G3Program(hw_)->sampling_mode, 2u);
    EXPECT_EQ(img3_[3] & 0x180, 0x180u);
    EXPECT_EQ(img3_[2] & 0x40, 0x40u);
    EXPECT_EQ(Listed(), (std::vector<ULONG>{20, 29, 0, 1}));
    // Again with nothing changed: no block is marked.
    ForgetBlocks();
    Gen3PrepareStageState(ctx_);
    EXPECT_TRUE(Listed().empty());
    hw_->sampler_texture[0] = hw_->sampler_texture[1] = nullptr;
}

TEST_F(G3Test, TheEndOfASceneResolvesTheTargetWithAQuadInResolveModeTwo) {
    OpenG3();
    Written();
    SurfaceObject rt{};
    rt.format = 4120;
    rt.width = 64;
    rt.height = 32;
    rt.pitch_bytes = 256;
    hw_->render_target[0] = &rt;
    EXPECT_EQ(CtxNotifyRenderState(ctx_, 62, 0), 0u);
    EXPECT_TRUE(Written().empty());  // resolve mode 0
    g3_->resolve_mode = 2;
    EXPECT_EQ(CtxNotifyRenderState(ctx_, 62, 1), 0u);
    EXPECT_TRUE(Written().empty());  // the start of a scene
    EXPECT_EQ(CtxNotifyRenderState(ctx_, 62, 0), 0u);
    const std::vector<G3Packet> p = Packets();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].total() % 2, 0u);
    const std::vector<uint32_t>& w = p[0].words;
    ASSERT_GE(w.size(), 33u);
    EXPECT_EQ(w[1], 0x2B000000u | (8u << 16));  // log2 of the pitch
    EXPECT_EQ(w[2], 0x20010000u);               // the format's code
    EXPECT_EQ(w[12], img3_[376] & ~0x38u);
    EXPECT_EQ(w[14], 0xEC0069B8u);
    EXPECT_EQ(w[15], 0xEE020063u);
    EXPECT_EQ(w[16 + 4 * 3], FloatBits(64.0f));  // the last corner
    EXPECT_EQ(w[32], 0xEE120363u);
    hw_->render_target[0] = nullptr;
}

}  // namespace
