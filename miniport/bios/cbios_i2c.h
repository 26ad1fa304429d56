// I2C transfers of the video-BIOS services over the chip's GPIO port
// registers: the driver is the bus master and bit-bangs SCL and SDA. The
// routines work on the bus selected in the context (a GPIO port register
// index such as kI2cBusCrt) and return non-zero on success.
#pragma once
#include <cstdint>
#include "miniport/bios/cbios_context.h"

// DDC bus numbers of the outputs (GPIO port register indexes).
constexpr uint8_t kCbiosI2cBusCrt = 0x26;
constexpr uint8_t kCbiosI2cBusDvi = 0x31;
constexpr uint8_t kCbiosI2cBusDvi2 = 0x2C;
constexpr uint8_t kCbiosI2cBusCrt2 = 0x3D;

constexpr uint8_t kCbiosEdidAddress = 0x50;  // 7-bit address of a display's EDID EEPROM

// Bits of a GPIO port register.
constexpr uint8_t kCbiosGpioSdaOut = 0x01;
constexpr uint8_t kCbiosGpioSclOut = 0x02;
constexpr uint8_t kCbiosGpioSdaIn = 0x04;
constexpr uint8_t kCbiosGpioSclIn = 0x08;
constexpr uint8_t kCbiosGpioEnable = 0x10;

void CbiosI2cSelectBus(CbiosContext* cbios, uint8_t bus);

// Releases both lines of the selected bus and reports whether they read
// high (the bus is free).
uint32_t CbiosI2cCheckLines(CbiosContext* cbios);
// Start and stop conditions. Both fail when a line stays low (another
// master, a device holding the bus, or clock stretching beyond the bound).
uint32_t CbiosI2cStart(CbiosContext* cbios);
uint32_t CbiosI2cStop(CbiosContext* cbios);

// One transaction each: start, the 7-bit address with the direction bit,
// the bytes, stop. Writing fails when the address or a byte is not
// acknowledged; reading acknowledges every byte but the last.
uint32_t CbiosI2cWriteBytes(CbiosContext* cbios, uint8_t address, const uint8_t* data,
                            uint32_t length);
uint32_t CbiosI2cReadBytes(CbiosContext* cbios, uint8_t address, uint8_t* data, uint32_t length);

// 1 when a display answers at the EDID address on the DVI output's bus,
// else 0. The bus selection is kept as it was.
uint32_t CbiosSenseDevicePresence(CbiosContext* cbios);
