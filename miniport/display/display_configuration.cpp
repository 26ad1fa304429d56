#include "miniport/display/display_configuration.h"

#include "miniport/bios/registry_params.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/chip_ops_routines.h"
#include "miniport/core/hw_state.h"
#include "miniport/display/device_bits.h"
#include "miniport/display/output_settings.h"

void DispRecomputeConfiguration(AdapterContext* ctx) { DispUpdateIgaOutputSettings(ctx); }

void DispChooseActiveDevices(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return;
    const uint32_t board = DetectedToDeviceBits(hw->display.supported_devices) & kAllOutputDevices;
    const uint32_t present = board & hw->connected_devices;
    uint32_t chosen = ReadRegistryDword(ctx, u"DisplaysActivePreference", 0) & present;
    if (!chosen) chosen = present;
    if (!chosen) chosen = board & kDevCrt;
    hw->control.pending_devices = chosen;
}

void DispUpdateOutputFlags(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return;
    uint32_t flags = 0;
    for (uint32_t c = 0; c < 2; ++c) {
        const uint32_t devices = hw->display.iga_output[c].devices;
        if (devices & kDevPanel) flags |= kOutputFlagPanel << c;
        if (devices & kDevTv) {
            flags |= kOutputFlagTv << c;
            hw->control.tv.controller = c;
        }
        if (devices & kDevHdtv) {
            flags |= kOutputFlagHdtv << c;
            hw->control.hdtv.controller = c;
        }
    }
    hw->control.tv.flags = flags;
}
