// The table of adapter operation rows and the helpers the rows share.
#include "layer/hal/adapter_hal.h"

#include <atomic>

#include "layer/hal/adapter_hal_internal.h"
#include "layer/hal/adapter_record.h"
#include "layer/hal/chip_generation.h"
#include "layer/core/layer_context.h"
#include "layer/math/math_bits.h"

// Maps a host mode, chip generation and chip kind to one constant row of operation pointers, and
// supplies the fallbacks the rows share. Selection falls back to the empty row and the stream
// getter to a stream that refuses space, so their callers get a usable pointer without a test. The
// command stream is one process-wide atomic pointer. The remaining helpers derive addresses from
// per-adapter state and give null when a link on the way is missing.
LayerStatus HalEmitSyncPacketAbsent(LayerContext*, SyncObject*, ULONG, const AdapterHal*) { return kLayerBadArgument; }
LayerStatus HalPollSyncPacketAbsent(LayerContext*, SyncObject*, ULONG, const AdapterHal*) { return kLayerBadArgument; }
LayerStatus HalResetSyncPacketAbsent(LayerContext*, SyncObject*, const AdapterHal*, ULONG_PTR) {
    return kLayerBadArgument;
}

// The row must be an adapter's own writable copy, since the table rows are constant objects.
void HalSetSyncPackets(AdapterHal* row, const HalSyncPacketOps& ops) {
    row->EmitSyncPacket = ops.emit;
    row->PollSyncPacket = ops.poll;
    row->ResetSyncPacket = ops.reset;
}

extern const AdapterHal kAdapterHalEmpty = {
    HAL_NOOP(InitAdapter),      HAL_NOOP(ReleaseAdapter),    HAL_NOOP(SetupCaps),        HAL_NOOP(KickOwner),
    HAL_NOOP(SetupEngineWord),  HAL_NOOP(Notify),            HAL_NOOP(PrepareEngine),    HAL_NOOP(Reserved),
    HAL_NOOP(Query),            HAL_NOOP(QueryMemory),       HAL_NOOP(AcquireRange),     HAL_NOOP(ReacquireRange),
    HAL_NOOP(ReleaseRange),     HAL_NOOP(CreateSyncObject),  HAL_NOOP(DestroySyncObject), HAL_NOOP(SignalSyncObject),
    HAL_NOOP(PollSyncObject),   HAL_NOOP(WaitIdle),          HAL_NOOP(CheckObject),      HalEmitSyncPacketAbsent,
    HalPollSyncPacketAbsent,    HalResetSyncPacketAbsent,
};

namespace {

// Indexed by effective generation; the last entry is also reached directly through host mode 1.
const AdapterHal* const kRows[kAdapterHalRows] = {
    &kAdapterHalEmpty, &kAdapterHalEmpty, &kAdapterHalEmpty, &kAdapterHalGen3,
    &kAdapterHalGen4,  &kAdapterHalGen5,  &kAdapterHalDispatch, &kAdapterHalWddm,
};

std::atomic<const HalCmdStreamOps*> g_cmd_stream{nullptr};

}  // namespace

const AdapterHal* AdapterHalRow(ULONG index) { return index < kAdapterHalRows ? kRows[index] : nullptr; }

const AdapterHal* AdapterHalSelect(ULONG host_mode, ULONG generation, ULONG kind) {
    if (host_mode == 1) return kRows[kAdapterHalWddmRow];
    const AdapterHal* row = AdapterHalRow(ChipEffectiveGeneration(generation, kind));
    // Generations 0 to 2 already find the empty row in the table; this fallback serves numbers
    // from 8 up.
    return row ? row : &kAdapterHalEmpty;  // a generation without a row gets the empty one
}

void HalInstallCmdStream(const HalCmdStreamOps* ops) { g_cmd_stream.store(ops); }
namespace {
LayerStatus NoStreamAcquire(LayerContext*, HalCmdSpaceRequest* request) {
    // Clearing the caller's pointer lets code that tests the pointer, not the status, also see
    // that there is no space.
    if (request && request->write_ptr) *request->write_ptr = nullptr;
    return kLayerNoSpace;
}
const HalCmdStreamOps kNoStream = {NoStreamAcquire, kSlotNoOp<decltype(HalCmdStreamOps::Commit)>,
                                   kSlotNoOp<decltype(HalCmdStreamOps::Flush)>,
                                   kSlotNoOp<decltype(HalCmdStreamOps::KickRing)>};
}  // namespace

const HalCmdStreamOps* HalGetCmdStream() {
    const HalCmdStreamOps* ops = g_cmd_stream.load();
    // The pointer is loaded once, so the value tested is the value returned even if another thread
    // installs a stream meanwhile.
    return ops ? ops : &kNoStream;
}
bool HalCmdStreamInstalled() { return g_cmd_stream.load() != nullptr; }

HwHalWords* HwHal(HwInfo* info) { return info ? reinterpret_cast<HwHalWords*>(info->capability) : nullptr; }

static ULONG* FeatureWordAt(HalAdapterState* state, ULONG offset) {
    if (!state || !state->feature_block || offset + 4 > state->feature_bytes) return nullptr;
    return reinterpret_cast<ULONG*>(static_cast<UCHAR*>(state->feature_block) + offset);
}

ULONG* HalFeatureWord(HalAdapterState* state) { return FeatureWordAt(state, 0); }
ULONG* HalFeatureConfig(HalAdapterState* state) {
    // The last two words of the block are addressed from its end, so they move with its size: with
    // 2424 bytes this one is at 2416 and the count at 2420; with 2416 bytes they are at 2408 and
    // 2412.
    return state ? FeatureWordAt(state, state->feature_bytes - 8) : nullptr;
}
ULONG* HalFeatureCount(HalAdapterState* state) {
    return state ? FeatureWordAt(state, state->feature_bytes - 4) : nullptr;
}

HalAdapterState* CtxHalState(LayerContext* ctx) {
    return ctx && ctx->adapter_record ? ctx->adapter_record->hal_state : nullptr;
}

ULONG* CtxLimits(LayerContext* ctx) { return ctx ? static_cast<ULONG*>(ctx->limits_block) : nullptr; }

ULONG HalCeilLog2(ULONG value) { return CeilLog2(value); }
