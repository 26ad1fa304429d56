// A layer command buffer travelling to the chip and its fence coming back.
//
// A layer context is created as a Direct3D device creates it, on a host
// whose escape and render callbacks go to the graphics kernel stand-in the
// way the runtime's do. The context writes packets, references an
// allocation and signals a sync object; the flush goes through the
// miniport's Render, Patch and SubmitCommand; the chip runs the DMA buffer
// and writes the sync object's fence into the shared fence page, where the
// layer sees it. The sub-objects of the context (surfaces, 3D state, draws)
// are the recording stand-ins until they exist.
#include <memory>
#include <vector>

#include "layer/context/context_create.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/cmdbuf/cmdbuf_packet.h"
#include "layer/core/host_services.h"
#include "layer/hal/hw_ops.h"
#include "layer/core/layer_context.h"
#include "layer/cmdbuf/wddm_cmdbuf.h"
#include "nivra/allocation_private_data.h"
#include "nivra/private_adapter_info.h"
#include "platform/base/userguard.h"
#include "platform/chip/chip_model.h"
#include "platform/chip/engines.h"
#include "tools/decoder/command_decoder.h"
#include "tools/layer_host/layer_runtime.h"
#include "tools/layer_host/layer_stubs.h"
#include "tools/nivra-demo/demo.h"

namespace demo {
namespace {

// Plain registers of the video engine window.
constexpr uint32_t kRegA = 0x2180;
constexpr uint32_t kRegAddress = 0x2184;
constexpr uint32_t kRegShort = 0x2188;
constexpr uint32_t kRegStream = 0x218C;
constexpr uint32_t kAllocationOffset = 0x100;
constexpr ULONG kFrames = 2;

constexpr ULONG kCommandWords = 4096;
constexpr ULONG kListEntries = 64;

// The runtime's side: the buffers it hands the layer, and its callbacks.
struct Runtime {
    dxgk::Device* device = nullptr;
    std::vector<dxgk::Submission> submissions;
    alignas(16) ULONG command[kCommandWords] = {};
    CmdAllocListEntry alloc_list[kListEntries] = {};
    CmdPatchListEntry patch_list[kListEntries] = {};
};
// The host callbacks receive only the layer context.
Runtime* g_runtime = nullptr;

int32_t RuntimeEscape(LayerContext*, void* data, ULONG size) { return dxgk::Escape(g_runtime->device, data, size); }

// The runtime's render: the graphics kernel runs Render, Patch and
// SubmitCommand on the layer's buffers. The same buffers are handed back.
int32_t RuntimeRender(LayerContext* ctx, ULONG length, ULONG allocations, ULONG patches) {
    if (allocations > kListEntries || patches > kListEntries) return STATUS_INVALID_PARAMETER;
    dxgk::RenderRequest r;
    const NTSTATUS s = nivra_test::LayerRenderRequest(g_runtime->device, ctx, length, allocations, patches, &r);
    if (!NT_SUCCESS(s)) return s;
    g_runtime->submissions.push_back(dxgk::Render(g_runtime->device, r));
    return g_runtime->submissions.back().status;
}

// One frame of packets: register pairs with an allocation's address, a
// short pair, a register stream, then the sync object's signal.
bool WriteFrame(Demo& d, LayerContext* ctx, SyncObject* sync, D3DKMT_HANDLE allocation, uint32_t base) {
    CmdPacket pairs = {kCmdPacketPairs, 0, 0, 16};
    if (!Check(d, BeginPacket(ctx, &pairs) == kLayerOk, "layer BeginPacket")) return false;
    EmitRegister(kRegA, base + 0x11, &pairs);
    ULONG* value = pairs.cursor + 1;  // the value word of the next pair
    EmitRegister(kRegAddress, kAllocationOffset, &pairs);
    CmdAllocRef ref = nivra_test::DirectAllocationRef(allocation, kAllocationOffset, value);
    if (!Check(d, CmdBufReferenceAllocation(ctx, &ref) == kLayerOk, "layer allocation reference")) return false;
    if (!Check(d, EndPacket(ctx, &pairs) == kLayerOk, "layer EndPacket")) return false;

    CmdPacket shorts = {kCmdPacketShortPairs, 0, 0, 4};
    if (!Check(d, BeginPacket(ctx, &shorts) == kLayerOk, "layer BeginPacket (short pairs)")) return false;
    EmitRegister(kRegShort, base + 0x33, &shorts);
    if (!Check(d, EndPacket(ctx, &shorts) == kLayerOk, "layer EndPacket (short pairs)")) return false;

    CmdPacket stream = {kCmdPacketStream, 0, 0, 8};
    if (!Check(d, BeginPacket(ctx, &stream) == kLayerOk, "layer BeginPacket (stream)")) return false;
    for (uint32_t v = 1; v <= 3; ++v) EmitRegister(kRegStream, base + v, &stream);
    if (!Check(d, EndPacket(ctx, &stream) == kLayerOk, "layer EndPacket (stream)")) return false;

    return Check(d, CtxSignalSyncObject(ctx, sync) == kLayerOk, "layer sync-object signal");
}

void Frames(Demo& d, Runtime& rt, LayerContext* ctx, D3DKMT_HANDLE allocation, uint32_t address) {
    SyncObject* sync = nullptr;
    if (!Check(d, CtxCreateSyncObject(ctx, &sync) == kLayerOk && sync, "layer sync object")) return;
    std::printf("sync object %u, fence page at chip address 0x%08X\n", sync->index, ctx->fence_page_gpu);
    plat::ChipEngines* eng = plat::ChipEnginesOf(d.chip);
    for (ULONG frame = 1; frame <= kFrames; ++frame) {
        const uint32_t base = frame << 12;
        if (!WriteFrame(d, ctx, sync, allocation, base)) break;
        const size_t before = rt.submissions.size();
        const LayerStatus flushed = FlushCmdBuffer(ctx);
        if (!Check(d, flushed == kLayerOk && rt.submissions.size() == before + 1, "layer flush through the render callback",
                   flushed)) {
            break;
        }
        const dxgk::Submission& s = rt.submissions.back();
        if (!Check(d, NT_SUCCESS(s.status), ("layer command buffer at " + s.stage).c_str(), s.status)) break;
        CtxPollSyncObject(ctx, sync);
        const ULONG pending = sync->done;
        const bool back = dxgk::WaitForFence(d.device, s.fence);
        CtxPollSyncObject(ctx, sync);

        const nivra_test::DecodedStream stream = nivra_test::DecodeCommands(s.dma);
        size_t fences = 0;
        for (const nivra_test::PortEvent& e : stream.PortEvents()) fences += e.kind == nivra_test::PortEvent::Fence;
        std::printf("frame %u: layer command buffer -> DMA buffer %zu bytes: %zu pairs, %zu short pair(s), %zu stream(s), "
                    "%zu fence write(s) for the sync object; kernel fence %u\n",
                    frame, s.dma.size() * 4, stream.Count(nivra_test::PacketKind::Pairs),
                    stream.Count(nivra_test::PacketKind::ShortPair), stream.Count(nivra_test::PacketKind::Stream), fences,
                    s.fence);
        if (d.opt.trace) std::printf("  %s\n", stream.ToString("\n  ").c_str());
        // Without a ring the kernel's CPU ran the buffer as it was submitted.
        std::printf("  before the chip ran: sync object %s; after: fence %u %s, sync object sees %u of %u -> %s\n",
                    !pending ? "pending" : d.ring ? "done (wrong)" : "done (the CPU ran it at its submission)", s.fence, back ? "reported complete" : "NOT reported",
                    sync->observed, sync->fence_value, sync->done ? "signalled" : "NOT signalled");
        std::printf("  the chip saw: 0x%04X=0x%X 0x%04X=0x%08X (allocation + 0x%X) 0x%04X=0x%X 0x%04X=0x%X\n", kRegA,
                    d.chip->Register(kRegA), kRegAddress, d.chip->Register(kRegAddress), kAllocationOffset, kRegShort,
                    d.chip->Register(kRegShort), kRegStream, d.chip->Register(kRegStream));
        Check(d, (!pending || !d.ring) && back && sync->done == 1 && sync->observed == sync->fence_value,
              "the layer's sync object signalled by the chip");
        Check(d,
              d.chip->Register(kRegA) == base + 0x11 && d.chip->Register(kRegAddress) == address &&
                  d.chip->Register(kRegShort) == base + 0x33 && d.chip->Register(kRegStream) == base + 3,
              "the layer's register writes arrived");
        Check(d, stream.complete && fences == 1, "the layer's DMA buffer decodes whole with its fence");
    }
    if (eng) Check(d, eng->FaultText().empty(), "the engine ran the layer's buffers without faults");
    CtxDestroySyncObject(ctx, sync);
}

}  // namespace

void LayerRoad(Demo& d) {
    auto rt = std::make_unique<Runtime>();
    rt->device = d.device;
    g_runtime = rt.get();

    // An allocation in local video memory for the layer to reference.
    nivra::AllocationPrivateData pd{};
    pd.Placement = nivra::kPlacementLocal;
    pd.Size = 0x10000;
    pd.Alignment = 4096;
    std::vector<D3DKMT_HANDLE> handles;
    NTSTATUS st = dxgk::CreateAllocations(d.device, {{&pd, sizeof pd}}, false, &handles);
    if (!Check(d, NT_SUCCESS(st) && handles.size() == 1, "CreateAllocation for the layer", st)) return;
    const D3DKMT_HANDLE allocation = handles[0];
    DXGK_ALLOCATIONLIST entry{};
    const bool write = true;
    dxgk::BuildAllocationList(d.device, &allocation, &write, 1, &entry);
    const auto address = static_cast<uint32_t>(entry.PhysicalAddress.QuadPart + kAllocationOffset);

    std::vector<uint8_t> info(nivra::kPrivateAdapterInfoSize);
    st = dxgk::QueryAdapterInfo(d.device, DXGKQAITYPE_UMDRIVERPRIVATE, nullptr, 0, info.data(),
                                static_cast<ULONG>(info.size()));
    if (Check(d, NT_SUCCESS(st), "QueryAdapterInfo for the layer", st)) {
        // The user-mode driver: its host, the sub-object stand-ins and a
        // layer context created as a Direct3D device creates it.
        HostServices services = kHostServicesD3d;
        services.Escape = RuntimeEscape;
        services.Render = RuntimeRender;
        HostInstallServices(&services);
        if (Check(d, HostCreateHeap() == 1, "the layer's heap")) {
            layer_stubs::Install();
            HostRecord host{0x5A51, nullptr};
            LayerContext* ctx = nullptr;
            CtxCreateRecord record = nivra_test::Direct3DCreateRecord(&host, &ctx, info.data());
            const LayerStatus created = CtxCreate(&ctx, &record);
            if (Check(d, created == kLayerOk && ctx && ctx->cmd_buf, "layer CtxCreate", created)) {
                std::printf("layer context created (Direct3D host, WDDM command buffers)\n");
                nivra_test::HandRuntimeBuffers(ctx, rt->command, sizeof rt->command, rt->alloc_list, rt->patch_list,
                                               kListEntries);
                Frames(d, *rt, ctx, allocation, address);
                CtxDestroy(&ctx);
                plat::UserRangeRemove(rt->command);
            }
            layer_stubs::Uninstall();
            HostDestroyHeap();
        }
        HostInstallServices(nullptr);
    }
    g_runtime = nullptr;
    st = dxgk::DestroyAllocations(d.device, {allocation});
    Check(d, NT_SUCCESS(st), "DestroyAllocation of the layer's allocation", st);
}

}  // namespace demo
