// The mode list from the video BIOS: its modes walked and described
// (0x4F14 sub-functions 0x0202 and 0x0302), one entry per refresh rate. The
// display paths turn the entries into their own mode records.
#pragma once
#include <cstdint>

struct AdapterContext;

// The work list holds at most this many modes; further ones are dropped.
constexpr uint32_t kBiosModeListLimit = 430;
constexpr uint32_t kModeListNoMemory = 0xFFFFFFFFu;  // the work list could not be allocated

// One mode of the BIOS list at one refresh rate.
struct BiosModeEntry {
    uint32_t mode_number;
    uint32_t width;
    uint32_t height;
    uint32_t bits_per_pixel;
    uint32_t refresh;
    uint32_t pitch;  // bytes per line (set by DispBuildModeList)
};

// Walks the BIOS mode list from index 0 until the next index is 0 (or the
// walk has taken as many steps as a mode list can hold), keeping modes of
// type 4 or 6 with at least 8 bits per pixel, one entry per refresh rate
// (rates 0, 43 and 48 are markers, not rates), at most `capacity`. The
// number kept.
uint32_t DispEnumBiosModes(AdapterContext* ctx, BiosModeEntry* work, uint32_t capacity);

// The list the display paths take: the walk above into a work list of
// kBiosModeListLimit entries, then up to `capacity` of them into `out`
// without the 8-bit modes, each with its bytes per line (width x bytes per
// pixel, rounded up to 32 on the encoder-bus chips). 0 with the count in
// *count; 87 when the BIOS described no mode; kModeListNoMemory when the
// work list could not be allocated.
uint32_t DispBuildModeList(AdapterContext* ctx, BiosModeEntry* out, uint32_t capacity, uint32_t* count);
