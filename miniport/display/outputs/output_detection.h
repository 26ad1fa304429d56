// Output detection of the display paths: whether a display is attached to
// an output, and the EDID read over an output's DDC bus.
#pragma once
#include <cstdint>

struct AdapterContext;
struct HwState;

constexpr uint32_t kEdidBlockSize = 128;

// 1 when a display is connected to the output of `device_bit`, else 0. The
// CRT, DVI and second-DVI/second-CRT outputs are sensed over DDC, the panel
// always counts as connected, every other output reads as disconnected.
uint32_t DispDetectOutput(AdapterContext* ctx, uint32_t device_bit);

// DDC bus of an output (GPIO port index), 0 for outputs without one.
uint8_t DispOutputI2cBus(const HwState* hw, uint32_t device_bit);

// Reads `length` bytes (at most 256) of the EDID EEPROM on `bus` from word
// address 0; true when every byte was read. The I2C bus selection of the
// video-BIOS services is kept as it was.
bool DispReadEdid(AdapterContext* ctx, uint8_t bus, uint8_t* out, uint32_t length);

// True when `edid` starts with the fixed EDID header.
bool DispEdidHeaderValid(const uint8_t* edid);
