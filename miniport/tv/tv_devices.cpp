#include "miniport/tv/tv_devices.h"

#include "miniport/bios/registry_params.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/device_bits.h"

uint32_t TvQuerySupportedDevices(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return 0;
    uint32_t devices = DetectedToDeviceBits(hw->display.supported_devices);
    if (ReadRegistryDword(ctx, u"TV_HDTVAlwaysOn", 0) != 0) devices |= kDevHdtv;
    return devices;
}

void TvInitHdtvSubmode(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return;
    const uint32_t step = hw->display.hdtv_submode > kHdtvMaxStep ? kHdtvMaxStep : hw->display.hdtv_submode;
    hw->display.hdtv_width = kHdtvWidth - 2 * step;
    hw->display.hdtv_height = kHdtvHeight - 2 * (step * 9 / 16);
}
