/*
 * Writes both CRTC keys first, then opens the sequencer block with the caller's index and value.
 */
#include "miniport/bios/hw_unlock.h"

#include "miniport/core/bios_regs.h"

void HwUnlockExtendedRegisters(HwState* hw, uint8_t index, uint8_t value) {
    if (!hw || !hw->access.write8) return;
    BiosWriteCrtc(hw, kCrtcLock1, kCrtcLock1Key);
    BiosWriteCrtc(hw, kCrtcLock2, kCrtcLock2Key);
    BiosWriteSeq(hw, index, value);
}
