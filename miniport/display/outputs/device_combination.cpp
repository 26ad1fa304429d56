/*
 * Answers whether the board can show a given set of devices at once, by comparing it with the
 * supported outputs and counting its members.
 */
#include "miniport/display/outputs/device_combination.h"

#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/device_bits.h"

uint32_t DispCheckDeviceCombination(AdapterContext* ctx, uint32_t devices) {
    const HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || devices == 0) return 0;
    const uint32_t board = DetectedToDeviceBits(hw->display.supported_devices);
    // A single unsupported device refuses the whole set.
    if (devices & ~board) return 0;
    uint32_t count = 0;
    for (uint32_t bit = 1; bit <= kDevCrt2; bit <<= 1) {
        if (devices & bit) ++count;
    }
    return count <= 2 ? 1 : 0;
}
