/*
 * Chooses which outputs to drive and derives the per-controller flags, keeping the results in the
 * hardware state. The device choice narrows a registry preference to what the board has and what
 * is connected, and the flag pass turns each controller's device set into bits and controller
 * numbers for TV and HDTV. A small constant mode table, once attached to the hardware state, feeds
 * the bounds-checked memory test at the end.
 */
#include "miniport/display/scanout/display_configuration.h"

#include "miniport/bios/registry_params.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/device_bits.h"
#include "miniport/display/scanout/display_start.h"
#include "miniport/display/scanout/mode_list.h"
#include "miniport/display/outputs/output_settings.h"
#include "miniport/memory/aperture.h"

void DispRecomputeConfiguration(AdapterContext* ctx) { DispUpdateIgaOutputSettings(ctx); }

void DispChooseActiveDevices(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return;
    const uint32_t board = DetectedToDeviceBits(hw->display.supported_devices) & kAllOutputDevices;
    const uint32_t present = board & hw->connected_devices;
    // A preference that names no connected output masks to 0, just like a missing one. With
    // present 0x01 and a preference of 0x20, chosen is 0 here and becomes 0x01 on the next line.
    uint32_t chosen = ReadRegistryDword(ctx, u"DisplaysActivePreference", 0) & present;
    if (!chosen) chosen = present;
    // With nothing connected the CRT is still requested, but only on a board that has one;
    // otherwise 0 is stored.
    if (!chosen) chosen = board & kDevCrt;
    hw->control.pending_devices = chosen;
}

void DispUpdateOutputFlags(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return;
    uint32_t flags = 0;
    for (uint32_t c = 0; c < 2; ++c) {
        const uint32_t devices = hw->display.iga_output[c].devices;
        // The base flags lie two bits apart, so shifting by the controller number never collides:
        // TV is 0x4 on controller 0 and 0x8 on controller 1.
        if (devices & kDevPanel) flags |= kOutputFlagPanel << c;
        if (devices & kDevTv) {
            flags |= kOutputFlagTv << c;
            // Without a TV on either controller the previous number stays.
            hw->control.tv.controller = c;
        }
        if (devices & kDevHdtv) {
            flags |= kOutputFlagHdtv << c;
            hw->control.hdtv.controller = c;
        }
    }
    hw->control.tv.flags = flags;
}

namespace {

constexpr ModeListEntry Mode(uint32_t number, uint32_t width, uint32_t height, uint32_t bpp) {
    ModeListEntry e{};
    e.mode_number = number;
    e.flags = kModeEntryValid | kModeEntrySupported;
    e.width = width;
    e.height = height;
    e.bits_per_pixel = bpp;
    e.refresh = 60;
    // Rows are packed without padding: 1024 pixels at 32 bits give 4096 bytes.
    e.pitch = width * bpp / 8;
    e.devices = kAllOutputDevices;
    return e;
}

constexpr ModeListEntry kDefaultModes[] = {
    Mode(1, 640, 480, 8),  Mode(2, 640, 480, 16),  Mode(3, 640, 480, 32),
    Mode(4, 800, 600, 8),  Mode(5, 800, 600, 16),  Mode(6, 800, 600, 32),
    Mode(7, 1024, 768, 8), Mode(8, 1024, 768, 16), Mode(9, 1024, 768, 32),
};

}  // namespace



uint32_t DispConfigureDisplays(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return 0;
    // A byte that is already set is kept.
    if (hw->display.supported_devices == 0) hw->display.supported_devices = kDefaultSupportedDevices;
    hw->display.single_controller[0] = 0;
    hw->display.single_controller[1] = 0;
    // View 0 drives controller 0, a second view controller 1.
    const uint32_t word = hw->view1 ? 0x3u : 0x1u;
    hw->control.configuration_word = word;
    return word;
}

const ModeListEntry* DispDefaultModeTable(uint32_t* count) {
    if (count) *count = sizeof(kDefaultModes) / sizeof(kDefaultModes[0]);
    return kDefaultModes;
}

bool DispModeIndexFits(AdapterContext* ctx, uint32_t mode_index) {
    const HwState* hw = ctx ? ctx->hw : nullptr;
    // The index counts from 0 while mode numbers count from 1, so mode 9 is index 8.
    if (!hw || !hw->default_mode_table || mode_index >= hw->default_mode_count) return false;
    const ModeListEntry& m = hw->default_mode_table[mode_index];
    return ApertureModeFits(ctx, {m.width, m.height, m.bits_per_pixel});
}
