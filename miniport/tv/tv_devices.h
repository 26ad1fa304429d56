// The TV side of the device queries: which outputs exist, and the visible
// size of the HDTV submode.
#pragma once
#include <cstdint>

struct AdapterContext;

// HDTV submode: the overscan step cuts this many pixels from each side
// (and 9/16 of it from the top and bottom) of the 1920 x 1080 picture.
constexpr uint32_t kHdtvWidth = 1920;
constexpr uint32_t kHdtvHeight = 1080;
constexpr uint32_t kHdtvMaxStep = 64;

// The chip's model code (1, 8, 9, 10, 11 for the integrated-encoder chips)
// from its PCI device id: the start sets the adapter's chip kind of every
// non-Molvar device to one code, so the kind cannot tell the models apart.
uint32_t TvChipModel(const AdapterContext* ctx);

// The outputs the board has, as device bits; with "TV_HDTVAlwaysOn" set the
// HDTV output counts as present.
uint32_t TvQuerySupportedDevices(AdapterContext* ctx);
// Recomputes the HDTV submode's visible size from the stored overscan step
// (steps above 64 count as 64).
void TvInitHdtvSubmode(AdapterContext* ctx);

// The three HDTV submode sizes (packed width << 16 | height) of an HDTV mode
// code: the base size, then 93 and 86 percent of it, each dimension plus 12
// rounded down to a multiple of 16. Codes above 64 have none (false); a code
// without a base size of its own counts as 48 (*code is changed), whose base
// is 1024 x 768 on the encoder-bus chips and 720 x 480 on the others.
bool TvHdtvSubmodeSizes(uint32_t* code, bool encoder_bus, uint32_t sizes[3]);
