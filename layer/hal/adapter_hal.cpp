// The table of adapter operation rows and the helpers the rows share.
#include "layer/hal/adapter_hal.h"

#include <atomic>

#include "layer/hal/adapter_hal_internal.h"
#include "layer/hal/adapter_record.h"
#include "layer/hal/chip_generation.h"
#include "layer/core/layer_context.h"
#include "layer/math/math_bits.h"

namespace {

const AdapterHal kAdapterHalEmpty = {};

const AdapterHal* const kRows[kAdapterHalRows] = {
    &kAdapterHalEmpty, &kAdapterHalEmpty, &kAdapterHalEmpty, &kAdapterHalGen3,
    &kAdapterHalGen4,  &kAdapterHalGen5,  &kAdapterHalDispatch, &kAdapterHalWddm,
};

std::atomic<const HalCmdStreamOps*> g_cmd_stream{nullptr};

}  // namespace

const AdapterHal* AdapterHalRow(ULONG index) { return index < kAdapterHalRows ? kRows[index] : nullptr; }

const AdapterHal* AdapterHalSelect(ULONG host_mode, ULONG generation, ULONG kind) {
    if (host_mode == 1) return kRows[kAdapterHalWddmRow];
    return AdapterHalRow(ChipRowIndex(generation, kind));
}

void HalInstallCmdStream(const HalCmdStreamOps* ops) { g_cmd_stream.store(ops); }
const HalCmdStreamOps* HalGetCmdStream() { return g_cmd_stream.load(); }

HwHalWords* HwHal(HwInfo* info) { return info ? reinterpret_cast<HwHalWords*>(info->capability) : nullptr; }

static ULONG* FeatureWordAt(HalAdapterState* state, ULONG offset) {
    if (!state || !state->feature_block || offset + 4 > state->feature_bytes) return nullptr;
    return reinterpret_cast<ULONG*>(static_cast<UCHAR*>(state->feature_block) + offset);
}

ULONG* HalFeatureWord(HalAdapterState* state) { return FeatureWordAt(state, 0); }
ULONG* HalFeatureConfig(HalAdapterState* state) {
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
