/*
 * Takes one sample of the engine status per call and moves the engine clock between its default
 * and a lowered value; the idle count and the lowered flag carry over in the display state.
 */
#include "miniport/display/power/engine_idle.h"

#include "miniport/bios/chip_clock.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/engine_access.h"
#include "miniport/core/hw_state.h"
#include "miniport/display/power/power_saving.h"

void DispEngineIdlePowerManager(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !BiosWindowReady(hw) || hw->default_engine_clock == 0) return;
    DisplayHwState& d = hw->display;
    const bool busy = (EngineRead32(hw, kRegEngineStatus) & kEngineBusyMask) != 0;
    if (busy) {
        d.engine_idle_count = 0;
        if (d.engine_idle_low) {
            ChipSetClock(ctx, kClockEngine, hw->default_engine_clock);
            d.engine_idle_low = 0;
        }
        return;
    }
    if (d.engine_idle_count < kEngineIdleSamples) ++d.engine_idle_count;
    if (d.engine_idle_count >= kEngineIdleSamples && !d.engine_idle_low) {
        // The flag is set only when the clock change returns 0. Otherwise the count stays at 4 and
        // the next idle sample tries again.
        if (ChipSetClock(ctx, kClockEngine, PowerSaveIdleClock(hw->default_engine_clock)) == 0) {
            d.engine_idle_low = 1;
        }
    }
}
