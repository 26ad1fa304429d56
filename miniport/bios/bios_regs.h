// Register helpers of the video-BIOS services and display hardware code:
// the legacy VGA register files reached through HwState's port window and
// accessors (port instructions before the register window is mapped, the
// register window's VGA mirror after), and byte access to the register
// banks of the window.
#pragma once
#include <cstdint>
#include "miniport/core/hw_state.h"

// Offsets from the port window (port number - 0x3C0).
constexpr uint32_t kPwMiscWrite = 0x02;  // 0x3C2
constexpr uint32_t kPwSeqIndex = 0x04;   // 0x3C4
constexpr uint32_t kPwSeqData = 0x05;    // 0x3C5
constexpr uint32_t kPwMiscRead = 0x0C;   // 0x3CC
constexpr uint32_t kPwCrtcIndex = 0x14;  // 0x3D4
constexpr uint32_t kPwCrtcData = 0x15;   // 0x3D5

// Banks of byte registers in the register window: bank n starts at n * 0x1000.
constexpr uint32_t kRegisterBankStride = 0x1000;

inline uint8_t BiosReadPort(HwState* hw, uint32_t offset) {
    return hw->access.read8(hw->port_window + offset);
}
inline void BiosWritePort(HwState* hw, uint32_t offset, uint8_t value) {
    hw->access.write8(hw->port_window + offset, value);
}

inline uint8_t BiosReadSeq(HwState* hw, uint8_t index) {
    BiosWritePort(hw, kPwSeqIndex, index);
    return BiosReadPort(hw, kPwSeqData);
}
inline void BiosWriteSeq(HwState* hw, uint8_t index, uint8_t value) {
    BiosWritePort(hw, kPwSeqIndex, index);
    BiosWritePort(hw, kPwSeqData, value);
}
inline uint8_t BiosReadCrtc(HwState* hw, uint8_t index) {
    BiosWritePort(hw, kPwCrtcIndex, index);
    return BiosReadPort(hw, kPwCrtcData);
}
inline void BiosWriteCrtc(HwState* hw, uint8_t index, uint8_t value) {
    BiosWritePort(hw, kPwCrtcIndex, index);
    BiosWritePort(hw, kPwCrtcData, value);
}
// Read-modify-write: clears `clear`, then sets `set`.
inline void BiosModifySeq(HwState* hw, uint8_t index, uint8_t clear, uint8_t set) {
    BiosWriteSeq(hw, index, static_cast<uint8_t>((BiosReadSeq(hw, index) & ~clear) | set));
}
inline void BiosModifyCrtc(HwState* hw, uint8_t index, uint8_t clear, uint8_t set) {
    BiosWriteCrtc(hw, index, static_cast<uint8_t>((BiosReadCrtc(hw, index) & ~clear) | set));
}

// True once the register window is mapped and the memory set is installed:
// 32-bit registers and the register banks are reachable only then.
inline bool BiosWindowReady(const HwState* hw) {
    return hw && hw->register_window_mode == 1 && hw->register_window && hw->access.write32;
}
