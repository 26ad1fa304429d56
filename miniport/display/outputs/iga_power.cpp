/*
 * Turns display devices on or off with one video BIOS call per controller. Both sweeps share one
 * loop over two device sets per controller: the one recorded in the hardware state and the one
 * requested in the context. They differ in which set they send and in whether controllers with
 * equal sets are passed over. Nothing here writes either set, so keeping them up to date is left
 * to the callers.
 */
#include "miniport/display/outputs/iga_power.h"

#include "miniport/adapter/adapter_services.h"
#include "miniport/bios/cbios_devices.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"
#include "platform/base/status.h"
#include "platform/ntos/ntos.h"

uint32_t DispPowerDevices(AdapterContext* ctx, uint32_t iga, uint32_t devices, bool on) {
    if (!ctx || !ctx->hw) return ERROR_INVALID_PARAMETER;
    BiosCallBlock call{};
    call.eax = on ? kVbeDevicePowerOn : kVbeDevicePowerOff;
    call.ebx = iga;
    call.ecx = devices;
    const uint32_t result = CallVideoBios(ctx, &call);
    if (result != NO_ERROR) return result;
    // Only AX holds the VBE status, so the upper half of EAX is dropped before the compare:
    // 0x0001004F still counts as success.
    return static_cast<uint16_t>(call.eax) == kVbeSuccess ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

namespace {

// Powers each controller's set from `sets` on or off, skipping empty sets and,
// with `changed_only`, the controllers whose two sets agree. Every controller
// is tried; the first failure is the result.
uint32_t PowerIgas(AdapterContext* ctx, bool on, bool from_hw_state, bool changed_only) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return ERROR_INVALID_PARAMETER;
    uint32_t first_failure = NO_ERROR;
    for (uint32_t iga = 0; iga < 2; ++iga) {
        const uint32_t current = hw->display.iga_output[iga].devices;
        const uint32_t requested = ctx->display.requested_iga_devices[iga];
        if (changed_only && current == requested) continue;
        const uint32_t set = from_hw_state ? current : requested;
        if (set == 0) continue;
        const uint32_t result = DispPowerDevices(ctx, iga, set, on);
        if (result != NO_ERROR) {
            DbgPrint("NivraKMD: power %s of devices 0x%X on IGA%u failed: %u\n", on ? "on" : "off",
                     static_cast<unsigned>(set), static_cast<unsigned>(iga + 1), static_cast<unsigned>(result));
            if (first_failure == NO_ERROR) first_failure = result;
        }
    }
    return first_failure;
}

}  // namespace

uint32_t DispPowerIgaDevices(AdapterContext* ctx, uint32_t on) {
    return PowerIgas(ctx, on != 0, on != 0, false);
}

uint32_t DispPowerChangedIgaDevices(AdapterContext* ctx, uint32_t on) {
    // The choice of set is the reverse of DispPowerIgaDevices. With 0x1 recorded and 0x3
    // requested, on sends 0x3 and off sends 0x1: the whole set, not just the bits that differ.
    return PowerIgas(ctx, on != 0, on == 0, true);
}
