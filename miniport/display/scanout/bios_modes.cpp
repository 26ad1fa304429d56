/*
 * Builds a view's mode list, frees it, and gives the colour masks for a pixel depth. Modes are
 * first gathered in a temporary buffer of the largest size, then copied into an allocation that
 * fits the real count. The view owns that allocation through its mode_list pointer until the next
 * refresh or release, and pointer and count change together.
 */
#include "miniport/display/scanout/bios_modes.h"

#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/kernel_services.h"
#include "miniport/display/scanout/mode_list.h"
#include "miniport/tv/tv_mode_list.h"
#include "platform/base/status.h"

namespace {

void Release(AdapterContext* view) {
    if (!view) return;
    if (view->display.mode_list) FreeTaggedPool(view->display.mode_list);
    view->display.mode_list = nullptr;
    view->display.mode_count = 0;
}

}  // namespace

uint32_t DispRefreshModeList(AdapterContext* ctx) {
    if (!ctx || !ctx->hw) return ERROR_INVALID_PARAMETER;
    // The old list goes first, so any failure below leaves the view with no list and a count of 0.
    // Pointers into the old list are invalid from here on.
    Release(ctx);
    auto* modes = static_cast<BiosModeEntry*>(AllocateTaggedPool(NonPagedPool, sizeof(BiosModeEntry) * kBiosModeListLimit));
    if (!modes) return kModeListNoMemory;
    uint32_t count = 0;
    uint32_t status = DispBuildModeList(ctx, modes, kBiosModeListLimit, &count);
    // Turning an empty result into an error also keeps the allocation below from being asked for
    // zero bytes.
    if (status == NO_ERROR && count == 0) status = ERROR_INVALID_PARAMETER;  // only 8-bit modes
    if (status == NO_ERROR) {
        auto* list = static_cast<ModeListEntry*>(AllocateTaggedPool(NonPagedPool, sizeof(ModeListEntry) * count));
        if (list) {
            for (uint32_t i = 0; i < count; ++i) {
                const BiosModeEntry& m = modes[i];
                ModeListEntry e{};
                e.mode_number = m.mode_number;
                e.flags = kModeEntryValid | kModeEntrySupported;
                e.width = m.width;
                e.height = m.height;
                e.bits_per_pixel = m.bits_per_pixel;
                e.refresh = m.refresh;
                e.pitch = m.pitch;
                // Devices and controller are copied from the view as it stands now; entries do not
                // follow a later change until the list is refreshed.
                e.devices = ctx->display.active_devices;
                e.controller = ctx->display.controller;
                list[i] = e;
            }
            ctx->display.mode_list = list;
            ctx->display.mode_count = count;
        } else {
            status = kModeListNoMemory;
        }
    }
    FreeTaggedPool(modes);
    return status;
}

void DispReleaseModeLists(AdapterContext* ctx) {
    if (!ctx) return;
    Release(ctx);
    // The second view has its own list. The comparison avoids a needless second pass when the
    // caller passed that view itself.
    if (ctx->hw && ctx->hw->view1 && ctx->hw->view1 != ctx) Release(ctx->hw->view1);
}

// Masks and bit counts run red, green, blue. At 16 bits green has six bits (0x7E0), at 15 bits
// five (0x3E0); a depth not listed gets all zeros.
ModeColourMasks DispModeColourMasks(uint32_t bits_per_pixel) {
    switch (bits_per_pixel) {
        case 15: return {0x7C00, 0x3E0, 0x1F, 5, 5, 5};
        case 16: return {0xF800, 0x7E0, 0x1F, 5, 6, 5};
        case 24:
        case 32: return {0xFF0000, 0xFF00, 0xFF, 8, 8, 8};
        default: return {};
    }
}
