/*
 * Rebuilds each controller's device set and scaled set from the views, records both and programs
 * them.
 */
#include "miniport/display/outputs/output_settings.h"

#include "miniport/core/adapter_context.h"
#include "miniport/core/chip_ops.h"
#include "miniport/core/hw_state.h"

void DispUpdateIgaOutputSettings(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return;
    AdapterContext* first = hw->view0 ? hw->view0 : ctx;
    IgaOutputSettings settings[2] = {};
    const AdapterContext* views[2] = {first, hw->view1};
    for (const AdapterContext* v : views) {
        if (!v) continue;
        // The sets are ORed, so two views on one controller add up (0x01 and 0x02 give 0x03) and a
        // view visited twice changes nothing.
        settings[v->display.controller & 1].devices |= v->display.active_devices;
    }
    for (uint32_t c = 0; c < 2; ++c) {
        settings[c].scaled_devices = settings[c].devices & hw->display.scaling_devices & kScalableDevices;
        hw->display.iga_output[c] = settings[c];
        first->chip_ops.set_output_setting(first, c, settings[c].devices, settings[c].scaled_devices);
    }
}
