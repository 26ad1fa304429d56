// Display-device sub-functions of the OEM function 0x4F14 that the
// video-BIOS services serve from a state of their own.
//
// 0x0101 reads the refresh of the device in ECX (one device bit, 0x1-0x100)
// into ECX; 0x0001 sets it to EDX (1-255). The value is whatever the caller
// keeps there (a rate in Hz, or an index on the encoder-bus chips); a device
// never set answers 0. Another ECX, or a refresh of 0 or above 255, is
// refused. Each sub-function has the fault point "cbios.4f14.<EBX in four
// hex digits>" that makes it answer 0x014F.
//
// The panel sub-functions are refused on a board whose ROM names no panel:
// 0x0006 and 0x0806 (ECX = 2, the encoder-bus chips' form) set the panel up
// for the current picture; 0x0306 turns expansion on (ECX = 1) or off (0);
// 0x0406 answers ECX = 1 centred or 2 expanded, bit 2 dithering; 0x0506
// answers the mode the panel's controller shows: ECX = width << 16 | height,
// EDI its refresh (Hz), refused while no mode is set there.
#include <cstdio>
#include "miniport/bios/cbios_oem.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/display_state.h"
#include "miniport/core/hw_state.h"
#include "nivra/rom_board_record.h"
#include "platform/base/fault.h"

namespace {

constexpr uint32_t kSetRefresh = 0x0001, kGetRefresh = 0x0101;
constexpr uint32_t kMaxRefresh = 0xFF;
constexpr uint32_t kPanelSetUp = 0x0006, kPanelSetUpBus = 0x0806, kPanelExpansion = 0x0306,
                   kPanelState = 0x0406, kPanelTiming = 0x0506;

void Answer(BiosCallBlock* block, bool ok) {
    block->eax = (block->eax & 0xFFFF0000u) | (ok ? kVbeSuccess : kVbeFailed);
}

bool Faulted(uint32_t sub_function) {
    char name[24];
    std::snprintf(name, sizeof(name), "cbios.4f14.%04X", sub_function & 0xFFFF);
    return plat::FaultHit(name);
}

// The slot of a single device bit, or false.
bool DeviceSlot(uint32_t device, uint32_t* slot) {
    if (device == 0 || (device & (device - 1)) != 0) return false;
    for (uint32_t i = 0; i < kCbiosRefreshDevices; ++i) {
        if (device == 1u << i) {
            *slot = i;
            return true;
        }
    }
    return false;
}

bool ServeRefresh(CbiosState& state, uint32_t sub, BiosCallBlock* block) {
    uint32_t slot = 0;
    if (!DeviceSlot(block->ecx, &slot)) return false;
    if (sub == kGetRefresh) {
        block->ecx = state.device_refresh[slot];
        return true;
    }
    if (block->edx == 0 || block->edx > kMaxRefresh) return false;
    state.device_refresh[slot] = static_cast<uint16_t>(block->edx);
    return true;
}

bool ServePanel(CbiosContext* cbios, uint32_t sub, BiosCallBlock* block) {
    if (!(cbios->rom[nivra::kRomBoardAttached] & kDevPanel)) return false;
    CbiosState& state = cbios->state;
    switch (sub) {
        case kPanelSetUp: return true;
        case kPanelSetUpBus: return block->ecx == 2;
        case kPanelExpansion:
            if (block->ecx > 1) return false;
            state.panel_expanded = static_cast<uint8_t>(block->ecx);
            return true;
        case kPanelState:
            block->ecx = (state.panel_expanded ? 2u : 1u) | (state.panel_dithering ? 4u : 0u);
            return true;
        default: break;
    }
    AdapterContext* view0 = cbios->header.view0;
    const HwState* hw = view0 ? view0->hw : nullptr;
    if (!hw) return false;
    const uint32_t iga = IgaOfDevice(hw->display, kDevPanel);
    if (iga == kNoIga || hw->display.iga_mode[iga].width == 0) return false;
    const IgaModeRecord& mode = hw->display.iga_mode[iga];
    block->ecx = mode.width << 16 | (mode.height & 0xFFFF);
    block->edi = mode.refresh;
    return true;
}

bool IsPanel(uint32_t sub) {
    return sub == kPanelSetUp || sub == kPanelSetUpBus || sub == kPanelExpansion || sub == kPanelState ||
           sub == kPanelTiming;
}

}  // namespace

bool CbiosServeDisplayCall(CbiosContext* cbios, BiosCallBlock* block) {
    const uint32_t sub = block->ebx & 0xFFFF;
    const bool refresh = sub == kSetRefresh || sub == kGetRefresh;
    if (!refresh && !IsPanel(sub)) return false;
    const bool ok = !Faulted(sub) && (refresh ? ServeRefresh(cbios->state, sub, block) : ServePanel(cbios, sub, block));
    Answer(block, ok);
    return true;
}
