/*
 * Blanks or unblanks the screen through one sequencer bit and notes the result in the display
 * state.
 */
#include "miniport/display/power/screen.h"

#include "miniport/core/bios_regs.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"

namespace {

HwState* Ready(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    // Without a register write routine the callers leave screen_off alone too, so the record does
    // not run ahead of the hardware.
    return hw && hw->access.write8 ? hw : nullptr;
}

}  // namespace

void DispScreenOn(AdapterContext* ctx) {
    HwState* hw = Ready(ctx);
    if (!hw) return;
    BiosModifySeq(hw, kSeqClockingMode, kSeqScreenOff, 0);
    hw->display.screen_off = 0;
}

void DispScreenOff(AdapterContext* ctx) {
    HwState* hw = Ready(ctx);
    if (!hw) return;
    BiosModifySeq(hw, kSeqClockingMode, 0, kSeqScreenOff);
    hw->display.screen_off = 1;
}
