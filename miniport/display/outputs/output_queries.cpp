// Output queries behind the per-chip table: an output's EDID.
#include "miniport/adapter/chip_ops_routines.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"
#include "miniport/display/outputs/output_detection.h"

bool DispReadOutputEdid(AdapterContext* ctx, uint32_t device_bit, uint8_t* out, uint32_t length) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    const uint8_t bus = DispOutputI2cBus(hw, device_bit);
    return bus != 0 && DispReadEdid(ctx, bus, out, length);
}
