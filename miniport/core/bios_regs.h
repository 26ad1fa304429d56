// Register helpers of the video-BIOS services and display hardware code:
// the legacy VGA register files reached through HwState's port window and
// accessors (hw_access.h: port instructions before the register window is
// mapped, the window's VGA mirror after), and the register banks of the
// window.
#pragma once
#include <cstdint>
#include "miniport/core/hw_access.h"
#include "miniport/core/hw_state.h"

// Banks of byte registers in the register window: bank n starts at n * 0x1000.
constexpr uint32_t kRegisterBankStride = 0x1000;

inline uint8_t BiosReadPort(HwState* hw, uint32_t offset) {
    return hw->access.read8(hw->port_window + offset);
}
inline void BiosWritePort(HwState* hw, uint32_t offset, uint8_t value) {
    hw->access.write8(hw->port_window + offset, value);
}

inline uint8_t BiosReadSeq(HwState* hw, uint8_t index) { return ReadSequencerRegister(hw, index); }
inline void BiosWriteSeq(HwState* hw, uint8_t index, uint8_t value) {
    WriteSequencerRegister(hw, index, value);
}
inline uint8_t BiosReadCrtc(HwState* hw, uint8_t index) { return ReadCrtcRegister(hw, index); }
inline void BiosWriteCrtc(HwState* hw, uint8_t index, uint8_t value) {
    WriteCrtcRegister(hw, index, value);
}
// Read-modify-write: clears `clear`, then sets `set`.
inline void BiosModifySeq(HwState* hw, uint8_t index, uint8_t clear, uint8_t set) {
    ModifySequencerRegister(hw, index, clear, set);
}
inline void BiosModifyCrtc(HwState* hw, uint8_t index, uint8_t clear, uint8_t set) {
    ModifyCrtcRegister(hw, index, clear, set);
}

// True once the register window is mapped and the memory set is installed:
// 32-bit registers and the register banks are reachable only then.
inline bool BiosWindowReady(const HwState* hw) {
    return hw && hw->register_window_mode == 1 && hw->register_window && hw->access.write32;
}
