/*
 * Answers the attached-device query from the ROM copy and switches device power through a CRTC
 * register. CbiosCallInt10 offers each call here first, after testing rom_valid, which the serving
 * path does not repeat. A call recognised here is always answered in AX, even when it fails.
 */
#include "miniport/bios/cbios_devices.h"

#include <cstring>
#include "miniport/bios/cbios_oem.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/bios_regs.h"
#include "miniport/core/device_bits.h"
#include "miniport/core/hw_state.h"
#include "nivra/rom_board_record.h"
#include "platform/base/fault.h"

namespace {

void Answer(BiosCallBlock* block, uint16_t ax) { block->eax = (block->eax & 0xFFFF0000u) | ax; }

bool RomValid(const CbiosContext* cbios) { return cbios && cbios->state.rom_valid; }

// Devices in ECX powered on or off on the IGA in EBX.
bool PowerDevices(HwState* hw, const BiosCallBlock& block, bool on) {
    const uint32_t devices = block.ecx;
    const uint32_t board = DetectedToDeviceBits(hw->display.supported_devices);
    // Devices 0x06 on a board with only 0x02 leave 0x04, so the whole request is refused before
    // the register is touched.
    if (block.ebx > 1 || devices == 0 || (devices & ~board)) return false;
    const auto bits = static_cast<uint8_t>(devices);
    // A set bit means powered down: switching 0x02 off turns 0x01 into 0x03, and switching it on
    // again restores 0x01.
    BiosModifyCrtc(hw, kCrtcDevicePowerDown, on ? bits : 0, on ? 0 : bits);
    return true;
}

}  // namespace

uint32_t CbiosVersionWord(const CbiosContext* cbios) {
    if (!RomValid(cbios)) return 0;
    uint32_t v = 0;
    std::memcpy(&v, cbios->rom + nivra::kRomBoardVersion, sizeof(v));
    return v;
}

uint8_t CbiosDevicePresence(const CbiosContext* cbios) {
    return RomValid(cbios) ? cbios->rom[nivra::kRomBoardPresence] : 0;
}

bool CbiosServeDeviceCall(CbiosContext* cbios, BiosCallBlock* block) {
    if (!cbios || !block) return false;
    const auto ax = static_cast<uint16_t>(block->eax);
    const bool power = ax == kVbeDevicePowerOn || ax == kVbeDevicePowerOff;
    const bool attached = ax == kVbeOemFunction && static_cast<uint16_t>(block->ebx) == kOemQueryAttachedDevices;
    // Returning before the block is changed lets CbiosServeOemCall see the other 0x4F14
    // sub-functions intact.
    if (!power && !attached) return false;
    AdapterContext* view0 = cbios->header.view0;
    HwState* hw = view0 ? view0->hw : nullptr;
    const char* point = attached ? "cbios.4f14.0103" : ax == kVbeDevicePowerOn ? "cbios.4f60" : "cbios.4f61";
    bool ok = hw && hw->access.write8 && !plat::FaultHit(point);
    if (ok && attached) {
        block->ecx = cbios->rom[nivra::kRomBoardAttached] & kAllOutputDevices;
    } else if (ok) {
        ok = PowerDevices(hw, *block, ax == kVbeDevicePowerOn);
    }
    Answer(block, ok ? kVbeSuccess : kVbeFailed);
    return true;
}
