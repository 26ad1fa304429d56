#include "miniport/display/outputs/device_switch.h"

#include "miniport/bios/cbios_call.h"
#include "miniport/bios/cbios_oem.h"
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/adapter_services.h"
#include "miniport/core/device_bits.h"
#include "miniport/core/hw_state.h"
#include "miniport/display/outputs/iga_power.h"
#include "miniport/display/outputs/output_settings.h"
#include "platform/base/status.h"

namespace {

// The devices each view shows once `devices` are switched through `caller`.
struct DeviceShare {
    uint32_t first;
    uint32_t second;
};
DeviceShare ShareOut(const AdapterContext* caller, const AdapterContext* first, const AdapterContext* second,
                   uint32_t devices) {
    if (!second) return {devices, 0};
    if (caller == second) {
        const uint32_t kept = first->display.active_devices & devices;
        return {kept, devices & ~kept};
    }
    const uint32_t kept = second->display.active_devices & devices;
    return {devices & ~kept, kept};
}

// After a refused switch: the controllers whose sets were powered off for
// the switch get their devices back.
void RepowerChangedIgas(AdapterContext* ctx, const uint32_t* requested) {
    const DisplayHwState& d = ctx->hw->display;
    for (uint32_t iga = 0; iga < 2; ++iga) {
        const uint32_t current = d.iga_output[iga].devices;
        if (current != requested[iga] && current != 0) DispPowerDevices(ctx, iga, current, true);
    }
}

}  // namespace

uint32_t DispSwitchDevices(AdapterContext* ctx, uint32_t devices, uint32_t, uint32_t, uint32_t) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return ERROR_INVALID_PARAMETER;
    AdapterContext* first = hw->view0 ? hw->view0 : ctx;
    AdapterContext* second = hw->view1;
    const DeviceShare share = ShareOut(ctx, first, second, devices);
    uint32_t* requested = ctx->display.requested_iga_devices;
    requested[0] = requested[1] = 0;
    requested[first->display.controller & 1] |= share.first;
    if (second) requested[second->display.controller & 1] |= share.second;

    // The controllers whose devices change leave their old devices dark
    // across the switch and light the new ones once it is done.
    DispPowerChangedIgaDevices(ctx, 0);
    BiosCallBlock call{};
    call.eax = kVbeOemFunction;
    call.ebx = kOemSetActiveDevices;
    call.ecx = devices;
    const uint32_t result = CallVideoBios(ctx, &call);
    // A call the capability guard skips leaves AX as it was and counts as done.
    const uint16_t ax = static_cast<uint16_t>(call.eax);
    if (result != NO_ERROR || ax == kVbeFailed || ax == 0) {
        RepowerChangedIgas(ctx, requested);
        for (uint32_t c = 0; c < 2; ++c) requested[c] = hw->display.iga_output[c].devices;
        return ERROR_INVALID_FUNCTION;
    }

    DispPowerChangedIgaDevices(ctx, 1);
    hw->display.active_devices = devices;
    first->display.active_devices = share.first;
    if (second) second->display.active_devices = share.second;
    DispUpdateIgaOutputSettings(ctx);
    return NO_ERROR;
}

uint32_t DispSwitchActiveDevices(AdapterContext* ctx, uint32_t devices) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return ERROR_INVALID_PARAMETER;
    if (!(devices & kSwitchableDevices)) return ERROR_INVALID_PARAMETER;
    ControlState& cs = hw->control;
    if (devices & kDevTv) cs.tv_wanted = 1;
    if (devices & kDevHdtv) cs.hdtv_wanted = 1;
    cs.pending_devices = devices;
    const uint32_t previous_flags = cs.running_flags;
    cs.running_flags |= kRunSwitchRequested;
    const uint32_t result = DispSwitchDevices(ctx, devices & kAllOutputDevices, 0, 0, 0);
    if (result != NO_ERROR) {
        // The switch changed nothing; the flags go back as they were.
        cs.running_flags = previous_flags;
        return result;
    }
    cs.previous_devices = hw->display.active_devices;
    return NO_ERROR;
}
