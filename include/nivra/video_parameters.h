// VIDEOPARAMETERS: the operating system's TV-output request record, as the
// display driver receives it (356 bytes, GUID first).
#pragma once
#include <cstddef>
#include <cstdint>

namespace nivra {

// Lays out the request so that its fields can be read in place, and names the values for its
// command, flags and standard words. The compile-time checks tie the layout to fixed byte offsets,
// so a field added, removed or resized stops the build.
struct VideoParametersGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

// {02C62061-1097-11D1-920F-00A024DF156E}
constexpr VideoParametersGuid kVideoParametersGuid = {
    0x02C62061, 0x1097, 0x11D1, {0x92, 0x0F, 0x00, 0xA0, 0x24, 0xDF, 0x15, 0x6E}};

struct VideoParameters {
    // Its 16 bytes put offset at byte 16 and command at 20.
    VideoParametersGuid guid;
    uint32_t offset;
    uint32_t command;             // 1 get, 2 set
    // kVp* bits telling which of the fields below the request concerns.
    uint32_t flags;
    uint32_t mode;                // 0 off, 1 graphics, 2 playback
    uint32_t tv_standard;
    uint32_t available_modes;
    uint32_t available_standards;
    uint32_t flicker_filter;      // 0-1000
    uint32_t overscan_x;          // per mille
    uint32_t overscan_y;
    uint32_t max_unscaled_x;
    uint32_t max_unscaled_y;
    uint32_t position_x;
    uint32_t position_y;
    uint32_t brightness;          // percent
    uint32_t contrast;            // percent
    uint32_t cp_type;
    uint32_t cp_command;
    uint32_t cp_standard;
    uint32_t cp_key;
    uint32_t cp_aps_trigger_bits;
    uint8_t oem_copy_protection[256];
};
constexpr uint32_t kVideoParametersSize = 356;
// 16 GUID bytes, 21 words (84 bytes) and the 256-byte tail make 356, with no padding.
static_assert(sizeof(VideoParameters) == kVideoParametersSize);
static_assert(offsetof(VideoParameters, command) == 20);
static_assert(offsetof(VideoParameters, flicker_filter) == 44);
static_assert(offsetof(VideoParameters, brightness) == 72);
static_assert(offsetof(VideoParameters, oem_copy_protection) == 100);

constexpr uint32_t kVpCommandGet = 1;
constexpr uint32_t kVpCommandSet = 2;

// Single bits, so one request can combine them: brightness with contrast is 0x40 | 0x80 = 0xC0.
constexpr uint32_t kVpMode = 0x1;
constexpr uint32_t kVpTvStandard = 0x2;
constexpr uint32_t kVpFlickerFilter = 0x4;
// One bit covers both overscan_x and overscan_y.
constexpr uint32_t kVpOverscan = 0x8;
constexpr uint32_t kVpMaxUnscaled = 0x10;
constexpr uint32_t kVpPosition = 0x20;
constexpr uint32_t kVpBrightness = 0x40;
constexpr uint32_t kVpContrast = 0x80;

constexpr uint32_t kVpStandardNtscM = 0x1;
constexpr uint32_t kVpStandardNtscJ = 0x2;
constexpr uint32_t kVpStandardPalB = 0x4;
// A bit of its own, not zero.
constexpr uint32_t kVpStandardNone = 0x8000;

}  // namespace nivra
