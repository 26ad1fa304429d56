// OEM functions of the video-BIOS services (int 10h, AX 0x4F14) that the
// services serve themselves.
//
// Sub-function 0x8003 (BX) sets the active display devices: CX holds the
// device bits (display/display_paths.h); the outputs carrying a picture are
// enabled in CRTC registers 0xD7 (device bits 0-7) and 0xD8 (bits 8-15).
// A request for no device, or for a device the board does not have, fails.
#pragma once
#include <cstdint>
#include "miniport/bios/cbios_call.h"

constexpr uint16_t kVbeOemFunction = 0x4F14;
constexpr uint16_t kOemSetActiveDevices = 0x8003;
constexpr uint8_t kCrtcOutputEnableLow = 0xD7;
constexpr uint8_t kCrtcOutputEnableHigh = 0xD8;

// True when the services serve the function in `block`; AX then holds
// 0x004F (done) or 0x014F (refused). False leaves the block untouched.
bool CbiosServeOemCall(CbiosContext* cbios, BiosCallBlock* block);

// The TV sub-functions (miniport/bios/cbios_tv.cpp): true when served.
bool CbiosServeTvCall(CbiosContext* cbios, BiosCallBlock* block);

// The device refresh and panel sub-functions (miniport/bios/cbios_display.cpp): true
// when served.
bool CbiosServeDisplayCall(CbiosContext* cbios, BiosCallBlock* block);
