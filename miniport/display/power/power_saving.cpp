/*
 * Picks the default or the lowered clocks from the stored selection and the power source, programs
 * them and records the scheme in force.
 */
#include "miniport/display/power/power_saving.h"

#include "miniport/bios/chip_clock.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"

uint32_t PowerSaveIdleClock(uint32_t default_clock) {
    // A default of 400 gives 200; a default of 1 would halve to 0 and is raised to 1.
    const uint32_t half = default_clock / 2;
    return half ? half : 1;
}

void DispApplyPowerSaving(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return;
    DisplayHwState& d = hw->display;
    // Saving needs a selection and also a cause, either battery or the always flag. With selection
    // 2 on AC power and no flag, both clocks go back to their defaults.
    const bool saving = d.power_save_selection != kPowerSaveNone &&
                        (hw->power_state.on_battery || (d.power_save_flags & kPowerSaveAlways));
    const bool memory = saving && d.power_save_selection == kPowerSaveEngineMemory;
    if (hw->default_engine_clock) {
        ChipSetClock(ctx, kClockEngine,
                     saving ? PowerSaveIdleClock(hw->default_engine_clock) : hw->default_engine_clock);
    }
    if (hw->default_memory_clock) {
        ChipSetClock(ctx, kClockMemory,
                     memory ? PowerSaveIdleClock(hw->default_memory_clock) : hw->default_memory_clock);
    }
    d.power_saving_applied = saving ? d.power_save_selection : kPowerSaveNone;
}
