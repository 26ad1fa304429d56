// Display-device services of the video BIOS: the board record of the ROM
// copy (version word, attached devices, device-presence byte) and the device
// power functions.
//
// AX 0x4F60 powers the devices in ECX on, AX 0x4F61 powers them off, on the
// display controller (IGA) EBX (0 or 1): their bits in CRTC 0xD6 are cleared
// or set. An IGA beyond 1, no device, or a device the board does not have
// fails (0x014F). AX 0x4F14 / BX 0x0103 answers the attached devices in ECX.
// Each has a fault point ("cbios.4f60", "cbios.4f61", "cbios.4f14.0103")
// that makes it answer 0x014F.
#pragma once
#include <cstdint>
#include "miniport/bios/cbios_call.h"

constexpr uint16_t kVbeDevicePowerOn = 0x4F60;
constexpr uint16_t kVbeDevicePowerOff = 0x4F61;
constexpr uint16_t kOemQueryAttachedDevices = 0x0103;
constexpr uint8_t kCrtcDevicePowerDown = 0xD6;

// The video BIOS version word and the device-presence byte of the ROM copy;
// 0 without a context or a valid image.
uint32_t CbiosVersionWord(const CbiosContext* cbios);
uint8_t CbiosDevicePresence(const CbiosContext* cbios);

// True when `block` holds one of the functions above; AX then holds 0x004F
// or 0x014F. False leaves the block untouched.
bool CbiosServeDeviceCall(CbiosContext* cbios, BiosCallBlock* block);
