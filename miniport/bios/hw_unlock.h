// Unlock of the chip's extended registers. The extended CRTC registers open
// with the keys 0x48 in CRTC 0x38 and 0xA5 in CRTC 0x39; the family's
// extended sequencer block then opens with its own index and value.
#pragma once
#include <cstdint>
#include "miniport/core/hw_state.h"

constexpr uint8_t kCrtcLock1 = 0x38;
constexpr uint8_t kCrtcLock2 = 0x39;
constexpr uint8_t kCrtcLock1Key = 0x48;
constexpr uint8_t kCrtcLock2Key = 0xA5;

constexpr uint8_t kKetrinUnlockIndex = 84;
constexpr uint8_t kKetrinUnlockValue = 1;
constexpr uint8_t kParvexUnlockIndex = 83;
constexpr uint8_t kParvexUnlockValue = 7;

void HwUnlockExtendedRegisters(HwState* hw, uint8_t index, uint8_t value);
