// A layer command buffer travelling to the chip and its fence coming back.
//
// The simulated machine: a Molvar-family chip with its engines, the
// kernel-mode driver started by the graphics kernel stand-in, the stand-in's
// scheduler. The user-mode side: a layer context created as a Direct3D
// device creates it, whose host hands every escape and every render to the
// graphics kernel stand-in the way the runtime does. The context writes
// packets, references an allocation and signals a sync object; the flush
// goes through the miniport's Render, Patch and SubmitCommand; the chip runs
// the DMA buffer and writes the fence into the shared fence page, where the
// layer's sync object sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "layer/context/context_create.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/cmdbuf/cmdbuf_packet.h"
#include "layer/core/host_services.h"
#include "layer/hal/hw_ops.h"
#include "layer/core/layer_context.h"
#include "layer/cmdbuf/wddm_cmdbuf.h"
#include "miniport/adapter/adapter_info.h"
#include "nivra/allocation_private_data.h"
#include "nivra/chip_ids.h"
#include "nivra/command_words.h"
#include "platform/base/userguard.h"
#include "platform/chip/engines.h"
#include "platform/dxgkrnl/allocations.h"
#include "platform/dxgkrnl/scheduler.h"
#include "tools/decoder/command_decoder.h"
#include "tools/layer_host/layer_runtime.h"
#include "tools/layer_host/layer_stubs.h"
#include "tests/support/scheduled_adapter.h"

// The runtime's patch-location entries are the ones the kernel reads.
static_assert(sizeof(CmdPatchListEntry) == sizeof(D3DDDI_PATCHLOCATIONLIST));
static_assert(offsetof(CmdPatchListEntry, driver_id) == offsetof(D3DDDI_PATCHLOCATIONLIST, DriverId));
static_assert(offsetof(CmdPatchListEntry, patch_offset) == offsetof(D3DDDI_PATCHLOCATIONLIST, PatchOffset));
static_assert(offsetof(CmdPatchListEntry, split_offset) == offsetof(D3DDDI_PATCHLOCATIONLIST, SplitOffset));

namespace {

using nivra_test::DecodeCommands;
using nivra_test::PacketKind;
using nivra_test::PortEvent;
using nivra_test::RegWrite;

// Plain registers of the video engine window.
constexpr uint32_t kRegA = 0x2100;
constexpr uint32_t kRegB = 0x2104;
constexpr uint32_t kRegAddress = 0x2108;  // takes the patched allocation address
constexpr uint32_t kRegShort = 0x210C;
constexpr uint32_t kRegStream = 0x2110;

constexpr ULONG kCommandWords = 4096;  // 16 KB
constexpr ULONG kListEntries = 64;
constexpr ULONG kAllocationOffset = 0x100;

nivra_test::KernelRoad& g_runtime = nivra_test::CurrentKernelRoad();

class LayerToChip : public nivra_test::ScheduledAdapterTest {
protected:
    void SetUp() override {
        ScheduledAdapterTest::SetUp();
        g_runtime = nivra_test::KernelRoad{};

        // The machine: the engine fetches the DMA buffers itself.
        ASSERT_NO_FATAL_FAILURE(BootScheduled(nivra::kDevMolvarM400));
        g_runtime.device = device;

        // An allocation in local video memory.
        nivra::AllocationPrivateData pd{};
        pd.Placement = nivra::kPlacementLocal;
        pd.Size = 0x10000;
        pd.Alignment = 4096;
        std::vector<D3DKMT_HANDLE> handles;
        ASSERT_EQ(dxgk::CreateAllocations(device, {{&pd, sizeof(pd)}}, false, &handles), STATUS_SUCCESS);
        allocation = handles.at(0);

        // The user-mode driver: its host, the sub-object stand-ins and a
        // layer context created as a Direct3D device creates it.
        services = kHostServicesD3d;
        services.Escape = nivra_test::KernelRoadEscape;
        services.Render = nivra_test::KernelRoadRender;
        HostInstallServices(&services);
        ASSERT_EQ(HostCreateHeap(), 1);
        layer_stubs::Install();

        std::vector<uint8_t> info(120);
        ASSERT_EQ(dxgk::QueryAdapterInfo(device, DXGKQAITYPE_UMDRIVERPRIVATE, nullptr, 0, info.data(), 120),
                  STATUS_SUCCESS);
        private_info = info;
        CtxCreateRecord record = nivra_test::Direct3DCreateRecord(&host, &ctx, private_info.data());
        ASSERT_EQ(CtxCreate(&ctx, &record), kLayerOk);
        ASSERT_NE(ctx->cmd_buf, nullptr);

        // The runtime's buffers, in user memory.
        nivra_test::HandRuntimeBuffers(ctx, command.words, sizeof(command.words), alloc_list, patch_list, kListEntries);
    }

    void TearDown() override {
        if (ctx) {
            if (sync) CtxDestroySyncObject(ctx, sync);
            CtxDestroy(&ctx);
        }
        layer_stubs::Uninstall();
        HostDestroyHeap();
        HostInstallServices(nullptr);
        plat::UserRangeRemove(command.words);
        ScheduledAdapterTest::TearDown();
    }

    // The address the kernel gives the allocation in the lists it builds.
    uint32_t AllocationAddress() {
        DXGK_ALLOCATIONLIST e{};
        const bool write = true;
        EXPECT_EQ(dxgk::BuildAllocationList(device, &allocation, &write, 1, &e), STATUS_SUCCESS);
        return static_cast<uint32_t>(e.PhysicalAddress.QuadPart);
    }

    // Writes the packets of one frame: register pairs with an allocation
    // address, short pairs, a register stream, then the sync object's signal.
    void WriteFrame(uint32_t base) {
        CmdPacket pairs = {kCmdPacketPairs, 0, 0, 16};
        ASSERT_EQ(BeginPacket(ctx, &pairs), kLayerOk);
        EmitRegister(kRegA, base + 0x11, &pairs);
        EmitRegister(kRegB, base + 0x22, &pairs);
        ULONG* value = pairs.cursor + 1;  // the value word of the next pair
        EmitRegister(kRegAddress, kAllocationOffset, &pairs);
        CmdAllocRef ref = nivra_test::DirectAllocationRef(allocation, kAllocationOffset, value);
        ASSERT_EQ(CmdBufReferenceAllocation(ctx, &ref), kLayerOk);
        ASSERT_EQ(EndPacket(ctx, &pairs), kLayerOk);

        CmdPacket shorts = {kCmdPacketShortPairs, 0, 0, 4};
        ASSERT_EQ(BeginPacket(ctx, &shorts), kLayerOk);
        EmitRegister(kRegShort, base + 0x33, &shorts);
        ASSERT_EQ(EndPacket(ctx, &shorts), kLayerOk);

        CmdPacket stream = {kCmdPacketStream, 0, 0, 8};
        ASSERT_EQ(BeginPacket(ctx, &stream), kLayerOk);
        for (uint32_t v = 1; v <= 3; ++v) EmitRegister(kRegStream, base + v, &stream);
        ASSERT_EQ(EndPacket(ctx, &stream), kLayerOk);

        ASSERT_EQ(CtxSignalSyncObject(ctx, sync), kLayerOk);
    }

    HostServices services{};
    HostRecord host{0x5A51, nullptr};
    std::vector<uint8_t> private_info;
    LayerContext* ctx = nullptr;
    SyncObject* sync = nullptr;
    D3DKMT_HANDLE allocation = 0;
    struct alignas(16) Command {
        ULONG words[kCommandWords];
    } command{};
    CmdAllocListEntry alloc_list[kListEntries] = {};
    CmdPatchListEntry patch_list[kListEntries] = {};
};

TEST_F(LayerToChip, ACommandBufferReachesTheChipAndItsFenceComesBack) {
    ASSERT_EQ(CtxCreateSyncObject(ctx, &sync), kLayerOk);
    ASSERT_NE(ctx->fence_page, nullptr);
    WriteFrame(0x100);

    ASSERT_EQ(FlushCmdBuffer(ctx), kLayerOk);
    ASSERT_EQ(g_runtime.submissions.size(), 1u);
    const dxgk::Submission& s = g_runtime.submissions[0];
    ASSERT_EQ(s.status, STATUS_SUCCESS) << s.stage;
    EXPECT_EQ(ctx->error_word, 0u);
    EXPECT_EQ(ctx->cmd_buf->wddm->used, 0u);
    ASSERT_EQ(g_runtime.lists[0].size(), 2u);  // the reserved entry and the allocation

    // Nothing has run yet: the sync object is still pending.
    CtxPollSyncObject(ctx, sync);
    EXPECT_EQ(sync->done, 0u);
    EXPECT_EQ(chip->Register(kRegA), 0u);

    ASSERT_TRUE(dxgk::WaitForFence(device, s.fence));
    CtxPollSyncObject(ctx, sync);
    EXPECT_EQ(sync->done, 1u);
    EXPECT_EQ(sync->observed, sync->fence_value);
    EXPECT_EQ(plat::ChipEnginesOf(chip)->FaultText(), "");

    // What the chip did: its engine called the DMA buffer and wrote the
    // registers (the CPU did not run the buffer).
    bool engine_wrote = false;
    for (const plat::EngineWrite& w : plat::ChipEnginesOf(chip)->Writes()) engine_wrote |= w.call && w.offset == kRegA;
    EXPECT_TRUE(engine_wrote);
    const uint32_t address = AllocationAddress() + kAllocationOffset;
    EXPECT_EQ(chip->Register(kRegA), 0x111u);
    EXPECT_EQ(chip->Register(kRegB), 0x122u);
    EXPECT_EQ(chip->Register(kRegAddress), address);
    EXPECT_EQ(chip->Register(kRegShort), 0x133u);
    EXPECT_EQ(chip->Register(kRegStream), 0x103u);

    // The buffer that reached the chip, packet by packet.
    const auto stream = DecodeCommands(s.dma);
    EXPECT_EQ(s.dma.at(0), nivra::kCmdFormPairs);
    const auto commands = stream.Commands();
    ASSERT_GE(commands.size(), 4u) << stream.ToString();
    EXPECT_EQ(commands[0].kind, PacketKind::Pairs);
    EXPECT_EQ(commands[0].writes,
              (std::vector<RegWrite>{{kRegA, 0x111}, {kRegB, 0x122}, {kRegAddress, address}}));
    // Every commit of the layer ends with its tail.
    EXPECT_EQ(commands[1].kind, PacketKind::Stream);
    EXPECT_EQ(commands[1].writes, (std::vector<RegWrite>{{0x326C, 0xC2C00000}}));
    EXPECT_EQ(commands[2].kind, PacketKind::Pairs);
    EXPECT_EQ(commands[2].writes, (std::vector<RegWrite>{{0x6C, 0x00200000}}));
    EXPECT_EQ(stream.Count(PacketKind::ShortPair), 1u);
    std::vector<RegWrite> stream_writes;
    for (const auto& p : commands) {
        if (p.kind == PacketKind::Stream && p.header == nivra::CmdHeader(nivra::kCmdFormStream, kRegStream)) {
            stream_writes = p.writes;
        }
    }
    EXPECT_EQ(stream_writes, (std::vector<RegWrite>{{kRegStream, 0x101}, {kRegStream, 0x102}, {kRegStream, 0x103}}));
    std::vector<PortEvent> fences;
    for (const PortEvent& e : stream.PortEvents()) {
        if (e.kind == PortEvent::Fence) fences.push_back(e);
    }
    ASSERT_EQ(fences.size(), 1u) << stream.ToString();
    EXPECT_EQ(fences[0].address, ctx->fence_page_gpu + 4 * sync->index);
    EXPECT_EQ(fences[0].value, sync->fence_value);
    const auto writes = stream.Writes();
    EXPECT_NE(std::find(writes.begin(), writes.end(), RegWrite{kRegShort, 0x133}), writes.end());
}

TEST_F(LayerToChip, EveryFlushTravelsAndSignalsAgain) {
    ASSERT_EQ(CtxCreateSyncObject(ctx, &sync), kLayerOk);
    for (uint32_t frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        WriteFrame(frame << 12);
        ASSERT_EQ(FlushCmdBuffer(ctx), kLayerOk);
        const dxgk::Submission& s = g_runtime.submissions.back();
        ASSERT_EQ(s.status, STATUS_SUCCESS) << s.stage;
        ASSERT_TRUE(dxgk::WaitForFence(device, s.fence));
        CtxPollSyncObject(ctx, sync);
        EXPECT_EQ(sync->done, 1u);
        EXPECT_EQ(sync->fence_value, frame);
        EXPECT_EQ(chip->Register(kRegA), (frame << 12) + 0x11);
        EXPECT_EQ(chip->Register(kRegAddress), AllocationAddress() + kAllocationOffset);
    }
    EXPECT_EQ(g_runtime.submissions.size(), 3u);
    EXPECT_EQ(dxgk::CompletedFence(device), g_runtime.submissions.back().fence);
}

TEST_F(LayerToChip, WaitingOnTheSyncObjectSubmitsTheCommandsAndIsBounded) {
    ASSERT_EQ(CtxCreateSyncObject(ctx, &sync), kLayerOk);
    WriteFrame(0x200);
    EXPECT_TRUE(g_runtime.submissions.empty());
    // The wait submits what was written; the chip moves only when the
    // graphics kernel runs it, so the wait gives up.
    EXPECT_EQ(CtxWaitSyncObject(ctx, sync), kLayerTimeout);
    ASSERT_EQ(g_runtime.submissions.size(), 1u);
    ASSERT_EQ(g_runtime.submissions[0].status, STATUS_SUCCESS);
    ASSERT_TRUE(dxgk::WaitForFence(device, g_runtime.submissions[0].fence));
    EXPECT_EQ(CtxWaitSyncObject(ctx, sync), kLayerOk);
    EXPECT_EQ(sync->done, 1u);
    EXPECT_EQ(g_runtime.submissions.size(), 1u);  // nothing more to submit
}

}  // namespace
