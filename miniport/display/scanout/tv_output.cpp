/*
 * Reprograms the output setting of whichever IGA carries a TV or HDTV device, and registers that
 * routine in the shared hardware state for the TV code to call.
 */
#include "miniport/display/scanout/tv_output.h"

#include "miniport/core/adapter_context.h"
#include "miniport/core/chip_ops.h"
#include "miniport/core/hw_state.h"
#include "miniport/display/outputs/device_switch.h"
#include "platform/base/status.h"

uint32_t DispTvOutput(AdapterContext* ctx, uint32_t path) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || path > 1) return ERROR_INVALID_PARAMETER;
    const uint32_t iga = IgaOfDevice(hw->display, path == 0 ? kDevTv : kDevHdtv);
    // This test must come before the lookup below, because iga indexes iga_output.
    if (iga == kNoIga) return NO_ERROR;
    AdapterContext* first = hw->view0 ? hw->view0 : ctx;
    const IgaOutputSettings& s = hw->display.iga_output[iga];
    first->chip_ops.set_output_setting(first, iga, s.devices, s.scaled_devices);
    first->chip_ops.update_output_flags(first);
    return NO_ERROR;
}

void DispInstallTvRoutines(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return;
    // The table lives in the hardware state, so installing before that state exists does nothing.
    hw->display.routines.switch_devices = DispSwitchActiveDevices;
    hw->display.routines.tv_output = DispTvOutput;
}
