// Display-device sub-functions of the OEM function 0x4F14 that the
// video-BIOS services serve from a state of their own.
//
// 0x0101 reads the refresh of the device in ECX (one device bit, 0x1-0x100)
// into ECX; 0x0001 sets it to EDX (1-255). The value is whatever the caller
// keeps there (a rate in Hz, or an index on the encoder-bus chips); a device
// never set answers 0. Another ECX, or a refresh of 0 or above 255, is
// refused. Each sub-function has the fault point "cbios.4f14.<EBX in four
// hex digits>" that makes it answer 0x014F.
#include <cstdio>
#include "miniport/bios/cbios_oem.h"
#include "platform/base/fault.h"

namespace {

constexpr uint32_t kSetRefresh = 0x0001, kGetRefresh = 0x0101;
constexpr uint32_t kMaxRefresh = 0xFF;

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

}  // namespace

bool CbiosServeDisplayCall(CbiosContext* cbios, BiosCallBlock* block) {
    const uint32_t sub = block->ebx & 0xFFFF;
    if (sub != kSetRefresh && sub != kGetRefresh) return false;
    Answer(block, !Faulted(sub) && ServeRefresh(cbios->state, sub, block));
    return true;
}
