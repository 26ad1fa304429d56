// Conversions between the detected-output layout (HDTV is bit 0x80 there)
// and the device bits the display paths keep (HDTV is 0x08).
#pragma once
#include <cstdint>
#include "miniport/core/display_state.h"

constexpr uint32_t DetectedToDeviceBits(uint32_t detected) {
    return (detected & 0x77u) | ((detected & kDetectedHdtv) ? kDevHdtv : 0u);
}
constexpr uint32_t DeviceToDetectedBits(uint32_t devices) {
    return (devices & 0x77u) | ((devices & kDevHdtv) ? kDetectedHdtv : 0u);
}
static_assert(DetectedToDeviceBits(0x83) == 0x0B && DeviceToDetectedBits(0x0B) == 0x83);

// Every output device bit a child uid can carry.
constexpr uint32_t kAllOutputDevices = kDevCrt | kDevPanel | kDevTv | kDevHdtv | kDevDvi2 | kDevDvi | kDevCrt2;
