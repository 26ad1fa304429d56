// Output queries behind the per-chip table: an output's EDID and the
// refresh rate of the controller that shows a device.
#include "miniport/adapter/chip_ops_routines.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/device_bits.h"
#include "miniport/core/hw_state.h"
#include "miniport/display/outputs/output_detection.h"
#include "platform/base/status.h"

namespace {

bool SingleOutput(uint32_t bit) { return bit != 0 && (bit & (bit - 1)) == 0 && (bit & kAllOutputDevices); }

uint32_t ControllerOf(const HwState* hw, uint32_t device_bit) {
    return (hw->display.iga_output[1].devices & device_bit) ? 1 : 0;
}

}  // namespace

bool DispReadOutputEdid(AdapterContext* ctx, uint32_t device_bit, uint8_t* out, uint32_t length) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    const uint8_t bus = DispOutputI2cBus(hw, device_bit);
    return bus != 0 && DispReadEdid(ctx, bus, out, length);
}

uint32_t DispGetDeviceRefresh(AdapterContext* ctx, uint32_t device_bit) {
    const HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !SingleOutput(device_bit)) return 0;
    return hw->display.iga_mode[ControllerOf(hw, device_bit)].refresh;
}

uint32_t DispSetDeviceRefresh(AdapterContext* ctx, uint32_t device_bit, uint32_t rate) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !SingleOutput(device_bit) || rate == 0) return ERROR_INVALID_PARAMETER;
    hw->display.iga_mode[ControllerOf(hw, device_bit)].refresh = rate;
    return NO_ERROR;
}
