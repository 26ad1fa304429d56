// The mode list of the display paths: 88-byte entries, one per mode a view
// can show, and the 24-byte request that sets one of them through the
// private control interface (IOCTL_VIDEO_SET_CURRENT_MODE).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t kModeEntryValid = 0x1;
constexpr uint32_t kModeEntrySupported = 0x2;

struct ModeListEntry {
    uint32_t mode_number;
    uint32_t flags;           // kModeEntry*
    uint32_t width;
    uint32_t height;
    uint32_t bits_per_pixel;
    uint32_t refresh;         // Hz
    uint32_t pitch;           // bytes
    uint32_t devices;         // device bits the mode can be shown on
    uint32_t controller;      // display controller of the mode
    uint32_t timing[13];      // horizontal and vertical timing words for the video BIOS
};
static_assert(sizeof(ModeListEntry) == 88);
static_assert(offsetof(ModeListEntry, timing) == 36);

struct SetModeRequest {
    uint32_t mode_number;
    uint32_t width;
    uint32_t height;
    uint32_t bits_per_pixel;
    uint32_t refresh;
    uint32_t flags;
};
static_assert(sizeof(SetModeRequest) == 24);
