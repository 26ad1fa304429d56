// State of the display paths: the per-view display-path block (inside each
// AdapterContext; its address is handed to the video-BIOS services) and the
// adapter-wide display state inside HwState.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/types.h"

// Output device bits (low word of a child uid). The detected-output byte
// uses the same bits except HDTV, which is bit 0x80 there.
constexpr uint32_t kDevCrt = 0x01;
constexpr uint32_t kDevPanel = 0x02;
constexpr uint32_t kDevTv = 0x04;
constexpr uint32_t kDevHdtv = 0x08;
constexpr uint32_t kDevDvi2 = 0x10;
constexpr uint32_t kDevDvi = 0x20;
constexpr uint32_t kDevCrt2 = 0x40;
constexpr uint8_t kDetectedHdtv = 0x80;  // HDTV in the detected-output byte

// Per view.
struct DisplayPathBlock {
    uint32_t controller;        // display controller driven by this view (0 or 1)
    uint32_t vidpn_source_id;   // VidPN source driven by that controller
    uint32_t active_devices;    // device bits shown through this view
    uint32_t current_mode;      // mode number last set on this view (0 before any)
};

// Adapter-wide, inside HwState.
struct DisplayHwState {
    uint8_t supported_devices;  // outputs the board has (detected-output bit layout)
    uint8_t crt_edid_valid;     // the CRT's EDID read back with a valid header
    uint8_t i2c_bus_dvi2;       // DDC buses of the outputs (GPIO port indexes)
    uint8_t i2c_bus_dvi;
    uint8_t i2c_bus_crt2;
    uint8_t windows_mapped;     // MapAdapterWindows ran for this start
    uint8_t notify_registered;  // the application-detection notify routines are in place
    uint32_t reserved_area_offset;   // video-memory offset of the driver's reserved area
    uint32_t reserved_area_size;     // 0x800000
    uint32_t local_memory_size;      // video memory left to the memory manager
    uint32_t cursor_area_offset;     // three 16 KB cursor images
    uint8_t* cursor_image[3];        // CPU mappings of the cursor images
    uint32_t cursor_image_address[3];  // their video-memory offsets
    uint8_t* cursor_area_map;        // the 0xC000-byte mapping behind cursor_image
};
