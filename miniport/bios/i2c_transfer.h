// The I2C transfer of control request 0x232060: one write and/or read on a
// display's DDC bus through the video-BIOS services' bit-banged I2C
// routines (cbios_i2c.h).
//
// Input block: u32 bus (one of the DDC buses kCbiosI2cBus*), u32 7-bit
// device address, u32 number of bytes to write, then those bytes. The
// output receives as many bytes read as it is long (none: write only).
#pragma once
#include <cstdint>

struct AdapterContext;

constexpr uint32_t kI2cTransferHeader = 12;
constexpr uint32_t kI2cTransferMaxBytes = 256;  // per direction

// 0 when every byte went out and came back; 87 for a short or inconsistent
// block, an unknown bus, an address above 0x7F, more than 256 bytes either
// way or nothing to do; 31 (ERROR_GEN_FAILURE) when the device does not
// answer or the bus stays busy. The bus selection is kept as it was.
uint32_t I2cTransfer(AdapterContext* ctx, const uint8_t* in, uint32_t in_length, uint8_t* out,
                     uint32_t out_length);
