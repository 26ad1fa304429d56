#include "miniport/display/outputs/device_switch.h"

#include "miniport/bios/cbios_call.h"
#include "miniport/bios/cbios_oem.h"
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/adapter_services.h"
#include "miniport/core/hw_state.h"
#include "miniport/display/outputs/output_settings.h"
#include "platform/base/status.h"

uint32_t DispSwitchDevices(AdapterContext* ctx, uint32_t devices, uint32_t, uint32_t, uint32_t) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return ERROR_INVALID_PARAMETER;
    BiosCallBlock call{};
    call.eax = kVbeOemFunction;
    call.ebx = kOemSetActiveDevices;
    call.ecx = devices;
    const uint32_t result = CallVideoBios(ctx, &call);
    // A call the capability guard skips leaves AX as it was and counts as done.
    const uint16_t ax = static_cast<uint16_t>(call.eax);
    if (result != NO_ERROR || ax == kVbeFailed || ax == 0) return ERROR_INVALID_FUNCTION;

    hw->display.active_devices = devices;
    AdapterContext* first = hw->view0 ? hw->view0 : ctx;
    if (AdapterContext* second = hw->view1) {
        second->display.active_devices &= devices;
        first->display.active_devices = devices & ~second->display.active_devices;
    } else {
        first->display.active_devices = devices;
    }
    DispUpdateIgaOutputSettings(ctx);
    return NO_ERROR;
}
