// Texts of the TV output: the standard part of the settings' value names,
// and the video BIOS version word as the adapter's BIOS string.
#pragma once
#include <cstdint>

struct TvHwState;

constexpr uint32_t kTvNameBufferChars = 50;  // the 100-byte name buffers

// Appends the standard name of `path` (0 TV by standard index and TV mode
// size, 1 HDTV by mode code) to the zero-terminated wide text in `buffer`
// of `capacity` characters: 1; 0 for a TV index outside 0-7, an unknown HDTV
// code or a name that does not fit (nothing appended); 1 without appending
// for any other path.
uint32_t TvStandardName(const TvHwState& tv, uint32_t path, char16_t* buffer, uint32_t capacity);

// TvStandardName followed, on the TV path, by the TV mode size as
// "<width>x<height>" in decimal, e.g. "NTSC640x480" (the HDTV names carry
// their resolution and take nothing more): 1; 0 when the standard has no name or the whole does not
// fit (the buffer is left as it was); 1 without appending for another path.
uint32_t TvGetStandardNameWithMode(const TvHwState& tv, uint32_t path, char16_t* buffer, uint32_t capacity);

// The four bytes of `version`, most significant first, as two upper-case
// hexadecimal digits each, separated by "." and right-aligned in `length`
// characters (spaces before, a terminating zero after): 0; 87 for a length
// below 12 or no buffer.
uint32_t FormatBiosVersionWide(uint32_t version, char16_t* buffer, uint32_t length);
