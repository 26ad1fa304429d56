#include "miniport/display/display_configuration.h"

#include "miniport/bios/registry_params.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/engine_access.h"
#include "miniport/display/device_bits.h"
#include "miniport/display/display_start.h"
#include "miniport/display/mode_list.h"
#include "miniport/display/output_settings.h"
#include "platform/hal/io.h"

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

namespace {

constexpr uint32_t kRomPciDataPointer = 0x18;  // word: offset of the PCI data structure
constexpr uint32_t kPciDataRevision = 12;      // byte inside the structure
constexpr uint8_t kNewBiosRevision = 3;

constexpr uint32_t kAgpRegisterStatus = 0x8084;
constexpr uint32_t kAgpRegisterCommand = 0x8088;
constexpr uint32_t kAgpRateMask = 0x7;

constexpr ModeListEntry Mode(uint32_t number, uint32_t width, uint32_t height, uint32_t bpp) {
    ModeListEntry e{};
    e.mode_number = number;
    e.flags = kModeEntryValid | kModeEntrySupported;
    e.width = width;
    e.height = height;
    e.bits_per_pixel = bpp;
    e.refresh = 60;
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

uint32_t DispNewBiosOption(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return 0;
    hw->new_bios = 0;
    const uint8_t* rom = static_cast<const uint8_t*>(hw->rom_window);
    const uint32_t length = hw->rom_window_length;
    if (!rom || length < kRomPciDataPointer + 2) return 0;
    const uint32_t data = plat::RegRead16(rom + kRomPciDataPointer);
    if (data + kPciDataRevision >= length) return 0;
    const uint8_t* p = rom + data;
    const bool pcir = plat::RegRead8(p) == 'P' && plat::RegRead8(p + 1) == 'C' && plat::RegRead8(p + 2) == 'I' &&
                      plat::RegRead8(p + 3) == 'R';
    hw->new_bios = pcir && plat::RegRead8(p + kPciDataRevision) >= kNewBiosRevision ? 1 : 0;
    return hw->new_bios;
}

uint32_t DispSetAgpRate(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !hw->register_window) return 0;
    const uint32_t offered = EngineRead32(hw, kAgpRegisterStatus) & kAgpRateMask;
    const uint32_t rate = (offered & 4) ? 4 : (offered & 2) ? 2 : (offered & 1);
    if (!rate) return 0;
    hw->agp_reg_8088 = (hw->agp_reg_8088 & ~kAgpRateMask) | rate;
    EngineWrite32(hw, kAgpRegisterCommand, hw->agp_reg_8088);
    return rate;
}

uint32_t DispConfigureDisplays(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return 0;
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
