// Which outputs are connected, from the two CRTC sense registers (0xA1 and
// 0xC4): a set sense bit means the device is not connected.
#pragma once
#include <cstdint>

constexpr uint32_t kOemSenseCode = 2;  // the OEM code whose boards report every sense bit

// The connected-device set from the start set (the device-presence byte for
// OEM code 2, else the attached-device set), the attached set, the OEM code
// and the two registers.
uint32_t TvSenseConnectedDevices(uint32_t start, uint32_t attached, uint32_t oem, uint8_t a1, uint8_t c4);
