// State of the display paths: the per-view display-path block (inside each
// AdapterContext; its address is handed to the video-BIOS services) and the
// adapter-wide display state inside HwState.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/types.h"

struct AdapterContext;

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
    uint8_t mode_valid;         // current_mode was set and is still in force
    // The per-IGA device sets (IGA1, IGA2) the last device switch through
    // this view asked for; after a switch they equal the sets in force
    // (DisplayHwState::iga_output), after a refused one too.
    uint32_t requested_iga_devices[2];
    // The view's mode list from the video BIOS (display/scanout/bios_modes.cpp),
    // null while there is none.
    struct ModeListEntry* mode_list;
    uint32_t mode_count;
};

// The mode a display controller shows (display/mode_state.cpp).
struct IgaModeRecord {
    uint32_t mode;              // mode number; 0 when none is set
    uint32_t width;
    uint32_t height;
    uint32_t bits_per_pixel;
    uint32_t refresh;           // Hz
};

// What a display controller drives and how (display/output_settings.cpp).
struct IgaOutputSettings {
    uint32_t devices;           // device bits on this controller (the IGA's device set in force)
    uint32_t scaled_devices;    // of them, those whose image the scaler expands
};

// Display-path routines the TV output calls after its settings change (the
// TV code sits below the display paths and cannot include them): the display
// paths' start (DispStartDisplayPaths) installs them; null before it.
struct DisplayPathRoutines {
    // Switches the active devices (device bits) the way the control
    // interface's set-active-devices request does: 0, or the refusal's status.
    uint32_t (*switch_devices)(AdapterContext* ctx, uint32_t devices);
    // The TV output routine: brings the scan-out path that carries the TV
    // (path 0) or HDTV (path 1) output up to date; 0 or a status.
    uint32_t (*tv_output)(AdapterContext* ctx, uint32_t path);
};

constexpr uint32_t kSwizzleRangeCount = 16;
constexpr uint32_t kTvAttributeCount = 8;
constexpr uint32_t kDisplayPowerSlots = 8;  // one per device bit 0x01..0x40, the last the adapter

constexpr uint32_t kKeptRefreshDevices = 6;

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

    // Hardware pointer (core/pointer.cpp).
    uint32_t pointer_format;         // 16 monochrome, 32 colour; 0 before the first shape
    uint8_t pointer_shape_valid;
    // The adapter drives a single display controller: set by the display
    // configuration (0) or by a mode set that leaves the second one off (1).
    uint8_t single_controller[2];
    // Swizzling ranges in use (core/swizzle.cpp).
    uint8_t swizzle_range_used[kSwizzleRangeCount];

    // Devices and controllers (display/device_switch.cpp, output_settings.cpp).
    uint32_t active_devices;         // the active-device word (device bits)
    uint32_t scaling_devices;        // devices whose image is expanded to the panel or display
    IgaModeRecord iga_mode[2];
    IgaOutputSettings iga_output[2];
    DisplayPathRoutines routines;

    // What each controller scans out (core/scanout.cpp).
    uint32_t scanout_address[2];     // video-memory offset
    uint32_t scanout_pitch[2];
    uint32_t scanout_format[2];      // the source's format word
    uint8_t scanout_format_set[2];   // scanout_format holds a value

    // Screen, power and gamma (display/screen.cpp, power_saving.cpp,
    // device_power.cpp, gamma.cpp, engine_idle.cpp).
    uint8_t screen_off;
    uint32_t power_save_selection;   // "PowerSaveSelection": 0 none, else the scheme
    uint32_t power_save_flags;       // kPowerSave* running flags
    uint32_t power_saving_applied;   // the clocks last programmed for power saving (0: defaults)
    uint32_t device_power[kDisplayPowerSlots];  // video power state per device, 0 = never set
    uint32_t engine_idle_count;      // consecutive idle samples of the engine-idle manager
    uint8_t engine_idle_low;         // the engine runs at its idle clock
    uint32_t gamma_state;            // 1 while the gamma ramp is loaded
    uint8_t gamma_ready;             // gamma_table holds a ramp (identity until changed)
    uint8_t gamma_table[3 * 256];    // ramp of red, green and blue, 256 entries each

    // TV output (miniport/tv): picture attributes, the adaptive flicker
    // filter's parameters and the HDTV submode.
    uint32_t tv_attribute[kTvAttributeCount];
    uint8_t tv_attributes_ready;     // tv_attribute holds the defaults or later values
    uint32_t tv_flicker_params[3];
    uint32_t hdtv_submode;           // overscan step: 0, 16, 32, 48 or 64
    uint32_t hdtv_width;             // visible size of the HDTV submode
    uint32_t hdtv_height;

    // The panel as the video BIOS last reported it (per-chip panel operations).
    uint32_t panel_state;            // 1 centred, 2 expanded; 0 before the first query
    uint8_t panel_dithering;
    uint32_t panel_timing[2];        // ECX and EDI of the current mode's panel timing
    // Refresh rates kept for the CRT, DVI, second DVI, panel, second CRT and
    // device 0x100 (display/outputs/refresh_persistence.cpp); 0 = none.
    uint32_t kept_refresh[kKeptRefreshDevices];
};

// The IGA whose device set in force holds `device_bit` (0 IGA1, 1 IGA2, IGA1
// asked first); kNoIga when neither shows it.
constexpr uint32_t kNoIga = 2;
constexpr uint32_t IgaOfDevice(const DisplayHwState& d, uint32_t device_bit) {
    if (device_bit == 0) return kNoIga;
    if (d.iga_output[0].devices & device_bit) return 0;
    return (d.iga_output[1].devices & device_bit) ? 1 : kNoIga;
}
