/*
 * Keeps a gamma ramp in the hardware state and copies it to the DAC when gamma is switched on. The
 * ramp starts as identity on first use, and the ready flag keeps later calls from overwriting
 * values stored through the table pointer. Edits to the table reach the DAC only when state 1 is
 * set again.
 */
#include "miniport/display/scanout/gamma.h"

#include "miniport/core/bios_regs.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"

namespace {

HwState* Ready(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    return hw && hw->access.write8 ? hw : nullptr;
}

void EnsureRamp(HwState* hw) {
    if (hw->display.gamma_ready) return;
    for (uint32_t c = 0; c < 3; ++c) {
        for (uint32_t i = 0; i < kGammaEntries; ++i) {
            // The colours follow each other as whole ramps, so green entry 5 is at 256 + 5 = 261.
            hw->display.gamma_table[c * kGammaEntries + i] = static_cast<uint8_t>(i);
        }
    }
    hw->display.gamma_ready = 1;
}

}  // namespace

uint32_t DispGetGammaState(AdapterContext* ctx, uint32_t* state) {
    HwState* hw = Ready(ctx);
    if (!hw || !state) return 87;
    *state = hw->display.gamma_state;
    return 0;
}

uint32_t DispSetGammaState(AdapterContext* ctx, uint32_t state) {
    HwState* hw = Ready(ctx);
    if (!hw || state > 1) return 87;
    if (state == 1) {
        EnsureRamp(hw);
        const uint8_t* t = hw->display.gamma_table;
        // The index is written once because the DAC moves to the next entry after each red, green,
        // blue triple; the order of the three writes matters.
        BiosWritePort(hw, kPwDacWriteIndex, 0);
        for (uint32_t i = 0; i < kGammaEntries; ++i) {
            BiosWritePort(hw, kPwDacData, t[i]);
            BiosWritePort(hw, kPwDacData, t[kGammaEntries + i]);
            BiosWritePort(hw, kPwDacData, t[2 * kGammaEntries + i]);
        }
        // Enabling comes after the load, so switching on from off does not show a half-written
        // ramp.
        BiosModifySeq(hw, kSeqGammaControl, 0, kSeqGammaEnable);
    } else {
        BiosModifySeq(hw, kSeqGammaControl, kSeqGammaEnable, 0);
    }
    hw->display.gamma_state = state;
    return 0;
}

uint8_t* DispGammaTable(AdapterContext* ctx) {
    HwState* hw = Ready(ctx);
    if (!hw) return nullptr;
    EnsureRamp(hw);
    return hw->display.gamma_table;
}
