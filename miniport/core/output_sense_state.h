// What the display paths know of the board's display devices from the video
// BIOS (read at start) and from the last sense (display/outputs).
#pragma once
#include <cstdint>

struct OutputSenseState {
    uint32_t attached_devices;  // device bits the video BIOS reports as attached
    uint32_t oem_code;          // the board's OEM code: 2, 4, 5, 7 or 0
    uint32_t bios_version;      // the video BIOS version word
    uint8_t sense_flag;         // bit 1 of CRTC 0xA1 at the last sense
};
