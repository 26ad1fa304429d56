/*
 * Routes function 0x4F14 by its sub-function: display handler first, then the active-device
 * switch, and the TV handler for the rest. A false result leaves CbiosCallInt10 to answer the call
 * as failed.
 */
#include "miniport/bios/cbios_oem.h"

#include "miniport/core/bios_regs.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/device_bits.h"

namespace {

void Answer(BiosCallBlock* block, uint16_t ax) { block->eax = (block->eax & 0xFFFF0000u) | ax; }

}  // namespace

bool CbiosServeOemCall(CbiosContext* cbios, BiosCallBlock* block) {
    if (!cbios || !block) return false;
    if (static_cast<uint16_t>(block->eax) != kVbeOemFunction) return false;
    if (CbiosServeDisplayCall(cbios, block)) return true;
    if (static_cast<uint16_t>(block->ebx) != kOemSetActiveDevices) return CbiosServeTvCall(cbios, block);
    AdapterContext* view0 = cbios->header.view0;
    HwState* hw = view0 ? view0->hw : nullptr;
    const uint32_t devices = block->ecx & 0xFFFF;
    const uint32_t board = hw ? DetectedToDeviceBits(hw->display.supported_devices) : 0;
    if (!hw || !hw->access.write8 || devices == 0 || (devices & ~board)) {
        Answer(block, kVbeFailed);
        return true;
    }
    // Both registers are replaced whole, so outputs not named lose their enable bit. Devices
    // 0x0104 write 0x04 here and 0x01 to the high register.
    BiosWriteCrtc(hw, kCrtcOutputEnableLow, static_cast<uint8_t>(devices));
    BiosWriteCrtc(hw, kCrtcOutputEnableHigh, static_cast<uint8_t>(devices >> 8));
    Answer(block, kVbeSuccess);
    return true;
}
