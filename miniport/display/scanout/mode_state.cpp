/*
 * Compares the bytes per second that the current modes read with what the memory clock allows, and
 * clears the recorded modes.
 */
#include "miniport/display/scanout/mode_state.h"

#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"

// A 100 MHz clock gives 400,000,000 bytes per second.
uint64_t DisplayBandwidthLimit(uint32_t memory_clock_mhz) {
    return uint64_t{memory_clock_mhz} * 1000000u * 8u / 2u;
}

uint64_t ModeBandwidth(const IgaModeRecord& mode) {
    if (mode.mode == 0) return 0;
    // Bits are rounded up to whole bytes, so 15 bits count as 2. 1024x768 at 32 bits and 60 Hz
    // needs 188,743,680. The first factor widens the product to 64 bits.
    return uint64_t{mode.width} * mode.height * ((mode.bits_per_pixel + 7) / 8) * mode.refresh;
}

uint32_t HwCheckCurrentModes(AdapterContext* ctx, uint32_t devices) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || devices == 0) return 0;
    const uint32_t second = hw->view1 ? hw->view1->display.active_devices : 0;
    // Devices the second view does not claim fall to controller 0: 0x21 with second 0x20 splits
    // into 0x01 and 0x20.
    const uint32_t on[2] = {devices & ~second, devices & second};
    uint64_t need = 0;
    for (uint32_t c = 0; c < 2; ++c) {
        if (on[c]) need += ModeBandwidth(hw->display.iga_mode[c]);
    }
    const uint32_t clock = hw->current_memory_clock ? hw->current_memory_clock : hw->memory_clock;
    if (clock == 0) return 1;
    return need <= DisplayBandwidthLimit(clock) ? 1 : 0;
}

void HwResetIgaModeState(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return;
    AdapterContext* first = hw->view0 ? hw->view0 : ctx;
    first->display.mode_valid = 0;
    if (hw->view1) hw->view1->display.mode_valid = 0;
    // A mode of 0 is enough for ModeBandwidth to ignore the rest of the record.
    hw->display.iga_mode[0].mode = 0;
    hw->display.iga_mode[1].mode = 0;
}
