// The hardware vertex-shader compile driver on a generation-4 context
// whose row carries its operations: the pools and their growth, the
// negative pool, set and delete, the forced software path, the
// fixed-function program cache, allocation failures, and the validation
// that fetches the programs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "layer/core/options.h"
#include "layer/hw3d/g4_vertex_upload.h"
#include "layer/hw3d/g4_writer.h"
#include "layer/hw3d/hw3d_tables.h"
#include "layer/shader/ff_ps_hw.h"
#include "layer/shader/shader_objects.h"
#include "layer/shader/vs_compile_driver.h"
#include "platform/base/fault.h"
#include "tests/layer/shader/ps_compile_fixture.h"
#include "tests/support/vs_asm.h"
#include "tests/support/vs_hw_sim.h"

namespace shadertest {
namespace {

class VsDriverTest : public CompileTest {
protected:
    void SetUp() override {
        CompileTest::SetUp();
        ShaderFillSubObjects(&table_);
        LayerInstallSubObjects(kSubObjectsAllRows, &table_);
        Open();
        ScCompileWorkArea* wa = Wa();
        ASSERT_NE(wa, nullptr);
        wa->row = *hw_->row;
        hw_->row = &wa->row;
        ASSERT_EQ(ScInstallHwVertexShaders(ctx_, &wa->row), kLayerOk);
        c_ = static_cast<ScVsCompiler*>(wa->vsContextPools);
        ASSERT_NE(c_, nullptr);
        tokens_ = nivra_test::AssembleVs("vs_1_1; def c5, 1, 2, 3, 4; dcl_position v0; m4x4 oPos, v0, c0; mov oD0, c5");
        ASSERT_FALSE(tokens_.empty());
    }
    ULONG_PTR CreateVs(LONG handle) {
        const ScVsCreateArgs a{handle, tokens_.data(), static_cast<ULONG>(tokens_.size() * 4)};
        return Row(12, reinterpret_cast<ULONG_PTR>(&a));
    }
    ULONG_PTR SetVs(LONG handle) {
        const ScHandleArgs a{handle};
        return Row(15, reinterpret_cast<ULONG_PTR>(&a));
    }
    ULONG_PTR DeleteVs(LONG handle) {
        const ScVsDeleteArgs a{handle, 0};
        return Row(22, reinterpret_cast<ULONG_PTR>(&a));
    }
    ScVsCompiler* c_ = nullptr;
    std::vector<uint32_t> tokens_;
};

TEST_F(VsDriverTest, PoolsGrowByHandleAndNegativeHandlesUseTheirOwnPool) {
    EXPECT_EQ(c_->capacity[0], 40u);
    EXPECT_EQ(c_->capacity[1], 40u);
    ASSERT_EQ(CreateVs(41), 0u);
    EXPECT_EQ(c_->capacity[0], 81u);
    ASSERT_NE(ScVsContextOf(c_, 41), nullptr);
    EXPECT_TRUE(nivra_test::VsProgramDecodes(*ScVsContextOf(c_, 41)->program));
    ASSERT_EQ(CreateVs(-1), 0u);
    EXPECT_EQ(ScVsContextOf(c_, -1), c_->pool[1][0]);
    EXPECT_EQ(c_->capacity[1], 40u);
    // A second growth past the first: blocks of other lengths are freed right
    // (the fixture's teardown checks that nothing is left).
    ASSERT_EQ(CreateVs(200), 0u);
    EXPECT_EQ(c_->capacity[0], 240u);
    // Handles past the cap are refused and change nothing.
    EXPECT_EQ(CreateVs(LONG(kVsMaxHandleIndex)), kLayerOutOfMemory);
    EXPECT_EQ(c_->capacity[0], 240u);
}

TEST_F(VsDriverTest, SetSelectsTheProgramAndRefusesUnknownHandles) {
    ASSERT_EQ(CreateVs(3), 0u);
    EXPECT_EQ(SetVs(4), 1u);       // unused
    EXPECT_EQ(SetVs(500), 1u);     // beyond the pool
    EXPECT_EQ(SetVs(-7), 1u);
    ASSERT_EQ(SetVs(3), 0u);
    EXPECT_EQ(c_->currentHandle, 3);
    const ScVsProgram* p = nullptr;
    EXPECT_EQ(ScGetCurrentVertexProgram(ctx_, &p), 0u);
    EXPECT_EQ(p, ScVsContextOf(c_, 3)->program);
    // The definition reached the constant store.
    ASSERT_NE(hw_->shader_tables, nullptr);
    ASSERT_GT(hw_->shader_tables->constants.float_count, 5u);
    EXPECT_EQ(hw_->shader_tables->constants.floats[5][2], 3.0f);
    // Deleting the current handle clears the selection.
    EXPECT_EQ(DeleteVs(3), 0u);
    EXPECT_EQ(c_->currentHandle, 0);
    EXPECT_EQ(ScVsContextOf(c_, 3), nullptr);
    EXPECT_EQ(ScGetCurrentVertexProgram(ctx_, &p), 5u);
    EXPECT_EQ(SetVs(3), 1u);
}

TEST_F(VsDriverTest, ForcedSoftwarePathUsesTheSharedOperations) {
    DriverOptions opts = *ctx_->options;
    opts.NivraDW_ForceSWTLPath = 1;
    DriverOptions* kept = ctx_->options;
    ctx_->options = &opts;
    hw_->mode = 4;
    EXPECT_EQ(CreateVs(2), Hw3DRowGen4()->slot[12](ctx_, 0, 0, 0));
    EXPECT_EQ(ScVsContextOf(c_, 2), nullptr);  // nothing compiled
    hw_->mode = 0;
    ASSERT_EQ(CreateVs(2), 0u);
    hw_->mode = 4;
    EXPECT_EQ(DeleteVs(2), 0u);
    EXPECT_NE(ScVsContextOf(c_, 2), nullptr);  // the hardware context stays
    EXPECT_EQ(SetVs(9), 0u);                   // the shared set answers
    ctx_->options = kept;
}

TEST_F(VsDriverTest, FifthFixedFunctionFormatReplacesTheLeastUsedEntry) {
    const ULONG formats[] = {0x102, 0x112, 0x142, 0x202, 0x212};
    const ScVsProgram* p = nullptr;
    for (int i = 0; i < 4; ++i) {
        hw_->vp_decl.input_format = formats[i];
        ASSERT_EQ(ScGetFixedFunctionVertexProgram(ctx_, &p), 1u);
        EXPECT_TRUE(nivra_test::VsProgramDecodes(*p));
    }
    // Uses: 0x102 three times, 0x112 once, 0x142 twice, 0x202 twice.
    for (ULONG f : {0x102u, 0x102u, 0x142u, 0x202u}) {
        hw_->vp_decl.input_format = f;
        ASSERT_EQ(ScGetFixedFunctionVertexProgram(ctx_, &p), 1u);
    }
    hw_->vp_decl.input_format = formats[4];
    ASSERT_EQ(ScGetFixedFunctionVertexProgram(ctx_, &p), 1u);
    EXPECT_EQ(c_->ff[1].key, 0x212u);
    EXPECT_EQ(c_->ff[1].useCount, 1u);
    EXPECT_EQ(c_->ff[0].key, 0x102u);
    EXPECT_EQ(c_->ff[0].useCount, 3u);
    // A pre-transformed format passes its inputs through.
    hw_->vp_decl.input_format = 0x144;
    ASSERT_EQ(ScGetFixedFunctionVertexProgram(ctx_, &p), 1u);
    EXPECT_EQ(p->inst_count, 3u);
}

TEST_F(VsDriverTest, FailureAtEveryAllocationLeavesThePoolsAsTheyWere) {
    // Creation.
    for (uint32_t n = 1; n <= 5; ++n) {
        const size_t live = Live();
        ScVsCompiler* made = nullptr;
        const ScVsPoolRequest req{0, 2, &made};
        plat::FaultArm("alloc", n);
        const LayerStatus st = ScCreateVsContextPools(&req);
        const bool reached = plat::FaultArmed("alloc");
        plat::FaultDisarm("alloc");
        if (st == kLayerOk) {
            EXPECT_TRUE(reached);
            ScDestroyVsContextPools(made);
        } else {
            EXPECT_EQ(st, kLayerOutOfMemory);
            EXPECT_EQ(made, nullptr);
        }
        EXPECT_EQ(Live(), live) << n;
    }
    // Growth and first compile.
    for (uint32_t n = 1; n <= 6; ++n) {
        const size_t live = Live();
        plat::FaultArm("alloc", n);
        const ULONG_PTR st = CreateVs(60);
        const bool reached = plat::FaultArmed("alloc");
        plat::FaultDisarm("alloc");
        if (st != 0) {
            EXPECT_EQ(st, kLayerOutOfMemory) << n;
            EXPECT_EQ(c_->capacity[0], 40u) << n;
            EXPECT_EQ(Live(), live) << n;
        } else {
            EXPECT_TRUE(reached);
            break;
        }
    }
    EXPECT_EQ(c_->capacity[0], 100u);
}

// The validation of a draw loads the fixed-function vertex program, then
// the compiled one, and the fixed-function pixel program.
TEST_F(VsDriverTest, ValidationFetchesThePrograms) {
    hw_->vp_decl.input_format = 0x142;
    hw_->stage_state[0][1] = 4;  // MODULATE
    hw_->stage_state[0][2] = 2;
    hw_->stage_state[0][3] = 0;
    hw_->stage_state[0][4] = 2;
    hw_->stage_state[0][5] = 2;
    hw_->stage_state[1][1] = 1;
    Row(9);
    ASSERT_NE(c_->loaded, nullptr);
    EXPECT_EQ(c_->loaded, &c_->ff[0].program);
    ASSERT_NE(c_->loadedPixel, nullptr);
    EXPECT_EQ(s_->ff_program.alu_count, c_->loadedPixel->state.aluCount);
    EXPECT_GT(s_->ff_program.alu_count, 0u);
    ASSERT_EQ(CreateVs(1), 0u);
    ASSERT_EQ(SetVs(1), 0u);
    Row(9);
    EXPECT_EQ(c_->loaded, ScVsContextOf(c_, 1)->program);
}

// The payload of the first load at `target` in a run of words, empty when
// there is none.
std::vector<ULONG> LoadAt(const std::vector<ULONG>& w, ULONG target) {
    for (size_t i = 0; i + 3 < w.size(); ++i)
        if (w[i] == kG4LoadHeader && w[i + 2] == target && i + 4 + w[i + 1] <= w.size())
            return std::vector<ULONG>(w.begin() + long(i) + 4, w.begin() + long(i + 4 + w[i + 1]));
    return {};
}

// Loading a program sends it once per stamp; a load without command space
// sends nothing and leaves it for the next; a new compile of the handle
// and a switch of the stream send it again.
TEST_F(VsDriverTest, LoadingSendsAProgramOncePerStampAndAfterASwitch) {
    ASSERT_EQ(CreateVs(1), 0u);
    ASSERT_EQ(SetVs(1), 0u);  // c5 of the shader into the constant store
    const ScVsHandleContext* h = ScVsContextOf(c_, 1);
    ASSERT_NE(h, nullptr);
    const std::vector<ULONG> words(&h->program->inst[0].w[0], &h->program->inst[0].w[0] + 4 * h->program->inst_count);
    ASSERT_FALSE(words.empty());
    hw_->reemit = 0;
    Written();
    void* buffer = ctx_->cmd_buffer;
    ctx_->cmd_buffer = nullptr;
    ctx_->cmd_buffer_size = 0;
    EXPECT_EQ(ScLoadVertexProgram(ctx_, h->program, h->stamp), kG4NoSpace);
    EXPECT_TRUE(Written().empty());
    ctx_->cmd_buffer = buffer;
    ctx_->cmd_buffer_size = static_cast<ULONG>(command_.size() * 4);
    ASSERT_EQ(ScLoadVertexProgram(ctx_, h->program, h->stamp), kLayerOk);
    std::vector<ULONG> w = Written();
    EXPECT_EQ(LoadAt(w, kG4VertexProgramTarget), words);
    EXPECT_EQ(LoadAt(w, kG4VertexConstantTarget).size(), 4u * kG4VertexConstantRegisters);
    ASSERT_EQ(ScLoadVertexProgram(ctx_, h->program, h->stamp), kLayerOk);
    EXPECT_TRUE(Written().empty());

    ASSERT_EQ(CreateVs(1), 0u);  // the same words, a new stamp
    ASSERT_EQ(ScLoadVertexProgram(ctx_, h->program, h->stamp), kLayerOk);
    w = Written();
    EXPECT_EQ(LoadAt(w, kG4VertexProgramTarget), words);
    EXPECT_TRUE(LoadAt(w, kG4VertexConstantTarget).empty());
    hw_->reemit = 1;
    ASSERT_EQ(ScLoadVertexProgram(ctx_, h->program, h->stamp), kLayerOk);
    w = Written();
    EXPECT_EQ(LoadAt(w, kG4VertexProgramTarget), words);
    EXPECT_EQ(LoadAt(w, kG4VertexConstantTarget).size(), 4u * kG4VertexConstantRegisters);
}

}  // namespace
}  // namespace shadertest
