// The picture position of each path as a setting: "TvPosition" followed by
// the standard's name and the current mode holds horizontal << 16 |
// vertical (low 16 bits), applied at start and written whenever a request
// moves the picture.
#pragma once
#include <cstdint>

struct AdapterContext;

// Writes the path's current position through slot 12 (TV) or 13 (HDTV) and
// under its name; the registry status (0, or 87 when the standard has no name).
uint32_t TvStorePosition(AdapterContext* ctx, uint32_t path);
// Pass 1 of the position: a stored value is checked against the path's
// window (renewed first) and applied; one outside it in either axis is
// replaced by the default position, applied, written back, and reported
// (87). Without a stored value the chip's position is read through slot 15
// or 16 and written under the name. 0 when applied or when the standard
// has no name (nothing loaded).
uint32_t TvApplyPosition(AdapterContext* ctx, uint32_t path);
