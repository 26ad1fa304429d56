// The views' mode lists: the video BIOS's modes (DispBuildModeList) as the
// display paths' 88-byte entries, one per mode and refresh rate, marked
// valid and supported. Built at the display paths' start and again after a
// device switch; released when the display paths stop.
#pragma once
#include <cstdint>

struct AdapterContext;
struct ModeListEntry;

// Builds the list of `ctx`'s view afresh. 0 with the list in place; the
// builder's status (87 when the BIOS described no mode, 0xFFFFFFFF without
// memory) with no list.
uint32_t DispRefreshModeList(AdapterContext* ctx);

// Releases the lists of both views.
void DispReleaseModeLists(AdapterContext* ctx);

// Colour masks of a mode's pixels (15, 16, 24 and 32 bits per pixel; zero
// for any other depth).
struct ModeColourMasks {
    uint32_t red, green, blue;
    uint32_t red_bits, green_bits, blue_bits;
};
ModeColourMasks DispModeColourMasks(uint32_t bits_per_pixel);
