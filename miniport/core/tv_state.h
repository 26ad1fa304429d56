// The TV output's records in the hardware state (miniport/tv): the encoder
// descriptor's state, the TV and HDTV settings and the position windows of
// the two paths.
#pragma once
#include <cstdint>

constexpr uint32_t kTvPathTv = 0;
constexpr uint32_t kTvPathHdtv = 1;
constexpr uint32_t kTvColourCount = 4;  // contrast, saturation, hue, brightness

// One path's contraction levels, position window and position.
struct TvWindow {
    uint32_t levels_valid;
    uint32_t h_level;
    uint32_t v_level;
    uint32_t h_min, h_default, h_max;
    uint32_t v_min, v_default, v_max;
    uint32_t h_position;
    uint32_t v_position;
    uint32_t h_direction;
    uint32_t v_direction;
    uint32_t force_level;
};

struct TvHwState {
    // Encoder descriptor (filled once per start).
    uint8_t desc_valid;
    uint8_t encoder_type;
    uint8_t capability;
    uint8_t tv_in_use;
    uint8_t adaptive_present;
    uint32_t colour[kTvColourCount];        // current values above each item's minimum
    uint32_t colour_maximum[kTvColourCount];  // descriptor maxima (brightness changes on gain encoders)
    uint32_t colour_default[kTvColourCount];  // values read when the descriptor was set up
    uint32_t contraction_level;             // the stored contraction level of the TV path

    // TV record.
    uint32_t standard;                      // TvTechnology index
    uint32_t signal;
    uint32_t mode_size;                     // width << 16 | height
    uint32_t flicker_status;
    uint32_t flicker_level;
    uint32_t sharpness;                     // level, and on/off
    uint32_t sharpness_status;
    uint32_t adaptive_level;                // adaptive flicker filter: level above its minimum
    uint32_t adaptive_status;               // and on/off
    uint32_t template_flags;                // VIDEOPARAMETERS template
    uint32_t available_modes;
    uint32_t available_standards;

    // HDTV record.
    uint32_t hdtv_code;                     // HDTVTechnology
    uint32_t hdtv_size;                     // packed output size

    // Shrink state per path: on/off, the horizontal extent (right - left)
    // and the vertical extent beyond the scaled picture.
    uint32_t shrunk[2];
    uint32_t shrink_h[2];
    uint32_t shrink_v[2];

    TvWindow window[2];                     // TV, HDTV

    // Start sequence.
    uint32_t capability_flags;              // TV output capability flags
    uint32_t output_mask;
    uint32_t hdtv_capability;
    uint32_t hdtv_flags;
    uint32_t hdtv_signal;
    uint32_t largest_mode;                  // width << 16 | height
    uint32_t registry_flags;                // "NivraFlagsInRegistry"
    uint32_t hdtv_submodes[3];              // packed sizes: 100, 93, 86 percent
    uint32_t output_flags;
    uint32_t refresh[2];
    uint8_t gamma[256];                     // the TV path's ramp

    // The four standards (TV, TV signal, HDTV, HDTV signal) kept when the
    // adapter left full power; the device-state restore takes them back.
    uint32_t kept_standards[4];
    uint8_t kept_valid;
};
