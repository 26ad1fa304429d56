/*
 * Moves refresh rates between the per-chip operations, the display state and the registry, driven
 * by one table of devices. Saving fills the device's slot and then its registry value, if it has
 * one; applying passes the slot's rate to the registry read as the fallback.
 */
#include "miniport/display/outputs/refresh_persistence.h"

#include "miniport/bios/registry_params.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/chip_ops.h"
#include "miniport/core/display_state.h"
#include "miniport/core/hw_state.h"

namespace {

constexpr uint32_t kDevExtra = 0x100;

struct KeptRefresh {
    uint32_t device;
    const char16_t* value_name;  // null: kept in the display state only
    uint32_t slot;               // index into DisplayHwState::kept_refresh
};
// The order the devices are set in.
constexpr KeptRefresh kKept[] = {
    {kDevCrt, u"CrtRefresh", 0},    {kDevDvi, u"DVICrtRefresh", 1}, {kDevDvi2, u"DVI2CrtRefresh", 2},
    {kDevPanel, nullptr, 3},        {kDevCrt2, u"Crt2Refresh", 4},  {kDevExtra, nullptr, 5},
};
// This checks the number of rows only; two rows with the same slot would still build and overwrite
// each other's rate.
static_assert(sizeof(kKept) / sizeof(kKept[0]) == kKeptRefreshDevices);

}  // namespace

uint32_t DispApplyDeviceRefresh(AdapterContext* ctx, uint32_t devices) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return devices & kDevHdtv;
    for (const KeptRefresh& k : kKept) {
        if (!(devices & k.device)) continue;
        const uint32_t kept = hw->display.kept_refresh[k.slot];
        const uint32_t rate = k.value_name ? ReadRegistryDword(ctx, k.value_name, kept) : kept;
        if (rate != 0) ctx->chip_ops.set_refresh(ctx, k.device, rate);
    }
    // The HDTV bit has no row in the table, so it is handed back as not dealt with here.
    return devices & kDevHdtv;
}

void DispSaveDeviceRefresh(AdapterContext* ctx, uint32_t devices) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return;
    for (const KeptRefresh& k : kKept) {
        if (!(devices & k.device)) continue;
        const uint32_t rate = ctx->chip_ops.get_refresh(ctx, k.device);
        // A rate of 0 means none was read; skipping it keeps the rate saved earlier.
        if (rate == 0) continue;
        hw->display.kept_refresh[k.slot] = rate;
        if (k.value_name) WriteRegistryDword(ctx, k.value_name, rate);
    }
}
