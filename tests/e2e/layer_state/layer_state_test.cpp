// Changed 3D state reaching the chip.
//
// The simulated machine of the layer-to-chip test (a Molvar-family chip of
// generation 4 with its engines, the kernel-mode driver started by the
// graphics kernel stand-in), and a layer context whose 3D context is the
// real generation-4 one. The test changes render and sampler states the way
// the Direct3D front end does (store the value, mark the id), runs the
// pre-draw validation, flushes through Render, Patch and SubmitCommand, and
// decodes what the chip ran: exactly the register words of the changed
// states, and nothing for states left alone.
#include <gtest/gtest.h>

#include <vector>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/context/context_create.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/core/host_services.h"
#include "layer/core/layer_context.h"
#include "layer/hw3d/dirty_ids.h"
#include "layer/hw3d/g4_state.h"
#include "layer/hw3d/g4_writer.h"
#include "layer/hw3d/hw3d_tables.h"
#include "miniport/adapter/adapter_info.h"
#include "nivra/chip_ids.h"
#include "platform/base/userguard.h"
#include "platform/chip/engines.h"
#include "platform/dxgkrnl/allocations.h"
#include "platform/dxgkrnl/scheduler.h"
#include "tools/decoder/command_decoder.h"
#include "tools/layer_host/layer_runtime.h"
#include "tools/layer_host/layer_stubs.h"
#include "tests/support/scheduled_adapter.h"

namespace {

using nivra_test::DecodeCommands;
using nivra_test::PacketKind;
using nivra_test::RegWrite;

constexpr ULONG kCommandWords = 8192;
constexpr ULONG kListEntries = 64;
constexpr uint32_t kStatePort = 0x440;  // the 3D state words' data register

nivra_test::KernelRoad& g_runtime = nivra_test::CurrentKernelRoad();

class LayerState : public nivra_test::ScheduledAdapterTest {
protected:
    void SetUp() override {
        ScheduledAdapterTest::SetUp();
        g_runtime = nivra_test::KernelRoad{};
        ASSERT_NO_FATAL_FAILURE(BootScheduled(nivra::kDevMolvarM400));
        g_runtime.device = device;

        services = kHostServicesD3d;
        services.Escape = nivra_test::KernelRoadEscape;
        services.Render = nivra_test::KernelRoadRender;
        HostInstallServices(&services);
        ASSERT_EQ(HostCreateHeap(), 1);
        // The other sub-objects are stand-ins; the 3D context is the real one.
        layer_stubs::Install();

        std::vector<uint8_t> info(120);
        ASSERT_EQ(dxgk::QueryAdapterInfo(device, DXGKQAITYPE_UMDRIVERPRIVATE, nullptr, 0, info.data(), 120),
                  STATUS_SUCCESS);
        private_info = info;
        CtxCreateRecord record = nivra_test::Direct3DCreateRecord(&host, &ctx, private_info.data());
        ASSERT_EQ(CtxCreate(&ctx, &record), kLayerOk);
        hw = ctx->current_3d;
        ASSERT_NE(hw, nullptr);
        ASSERT_EQ(hw->row, Hw3DRowGen4());
        nivra_test::HandRuntimeBuffers(ctx, command.words, sizeof(command.words), alloc_list, patch_list,
                                       kListEntries);
    }
    void TearDown() override {
        if (ctx) CtxDestroy(&ctx);
        layer_stubs::Uninstall();
        HostDestroyHeap();
        HostInstallServices(nullptr);
        plat::UserRangeRemove(command.words);
        ScheduledAdapterTest::TearDown();
    }

    // Validation as before a draw, then the flush; the words of the 3D state
    // port in the buffer the chip ran (none when nothing was submitted).
    std::vector<uint32_t> ValidateAndRun(size_t* state_packets) {
        const size_t before = g_runtime.submissions.size();
        EXPECT_EQ(CtxValidateState(ctx), kLayerOk);
        EXPECT_EQ(FlushCmdBuffer(ctx), kLayerOk);
        std::vector<uint32_t> words;
        *state_packets = 0;
        if (g_runtime.submissions.size() == before) return words;
        const dxgk::Submission& s = g_runtime.submissions.back();
        EXPECT_EQ(s.status, STATUS_SUCCESS) << s.stage;
        EXPECT_TRUE(dxgk::WaitForFence(device, s.fence));
        const auto stream = DecodeCommands(s.dma);
        EXPECT_TRUE(stream.complete) << stream.ToString();
        for (const auto& p : stream.Commands()) {
            if (p.header != kG4RegisterHeader && p.header != kG4LoadHeader) continue;
            ++*state_packets;
            for (const RegWrite& w : p.writes)
                if (w.reg == kStatePort) words.push_back(w.value);
        }
        return words;
    }
    uint32_t Word(ULONG n) const { return G4Image(hw)[n]; }

    HostServices services{};
    HostRecord host{0x5A51, nullptr};
    std::vector<uint8_t> private_info;
    LayerContext* ctx = nullptr;
    Hw3DContext* hw = nullptr;
    struct alignas(16) Command {
        ULONG words[kCommandWords];
    } command{};
    CmdAllocListEntry alloc_list[kListEntries] = {};
    CmdPatchListEntry patch_list[kListEntries] = {};
};

TEST_F(LayerState, TheChipGetsExactlyTheWordsOfTheChangedStates) {
    // The first validation sends the whole state.
    size_t packets = 0;
    const std::vector<uint32_t> whole = ValidateAndRun(&packets);
    EXPECT_GE(whole.size(), 100u);
    EXPECT_EQ(plat::ChipEnginesOf(chip)->FaultText(), "");

    // Render states and sampler states of stage 0, as the front end sets
    // them: the value stored, the id marked.
    hw->render_state[kRsZFunc] = 2;
    Hw3DMarkStateDirty(hw, HwStateDepthFunc, 0);
    hw->render_state[kRsAlphaRef] = 0x80;
    Hw3DMarkStateDirty(hw, HwStateAlphaRef, 0);
    hw->render_state[kRsAlphaFunc] = 5;
    Hw3DMarkStateDirty(hw, HwStateAlphaFunc, 0);
    hw->render_state[kRsColorWriteEnable] = 0x7;
    Hw3DMarkStateDirty(hw, HwStateColorWrite, 0);
    hw->stage_state[0][kTssMagFilter] = 2;
    Hw3DMarkStateDirty(hw, HwStateMagFilter, 0);
    hw->stage_state[0][kTssAddressU] = 3;
    Hw3DMarkStateDirty(hw, HwStateAddressU, 0);

    const std::vector<uint32_t> changed = ValidateAndRun(&packets);
    // One register block per bank: bank 0 (words 19, 51, 83) and bank 5
    // (sampler 0's words 988, 989).
    EXPECT_EQ(packets, 2u);
    const std::vector<uint32_t> want = {
        G4RegisterOf(19) | (1u << 16),                   // depth function LESS
        G4RegisterOf(51) | (4u << 12) | 0x202,           // alpha function and reference
        G4RegisterOf(83) | 0x7,                          // colour writes of target 0
        G4RegisterOf(G4FilterWord(0)) | 0x2080,          // linear magnification
        G4RegisterOf(G4AddressWord(0)) | (1u << 19) | 1, // its address bit and clamp in U
    };
    EXPECT_EQ(changed, want);
    EXPECT_EQ(Word(19), want[0]);
    EXPECT_EQ(plat::ChipEnginesOf(chip)->FaultText(), "");

    // Nothing changed: nothing of the state is sent.
    const std::vector<uint32_t> none = ValidateAndRun(&packets);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(packets, 0u);

    // A state set to its old value and marked again sends its word again,
    // and only that.
    Hw3DMarkStateDirty(hw, HwStateDepthFunc, 0);
    EXPECT_EQ(ValidateAndRun(&packets), (std::vector<uint32_t>{want[0]}));
}

}  // namespace
