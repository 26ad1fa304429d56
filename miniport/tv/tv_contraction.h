// Contraction (overscan) of the I2C TV encoders: the plain encoders' base and
// scale registers from a level, the level read back from them, and the
// stepped contraction of the gain encoders (types 14 and 15).
#pragma once
#include <cstdint>

struct AdapterContext;

// The plain encoders' contraction table: bases first..last in steps.
constexpr uint32_t kTvContractionFirst = 0x60;
constexpr uint32_t kTvContractionLast = 0xEF;
constexpr uint32_t kTvContractionStep = 16;
constexpr uint32_t kTvContractionSteps = (kTvContractionLast - kTvContractionFirst + 1) / kTvContractionStep - 1;
constexpr uint32_t kTvSteppedLevelLimit = 4;

// Plain encoders: level a (limited to the table's steps) into registers 95,
// 96 (base) and 86, 88 (scale). False on a refused I2C transfer.
bool TvApplyContractionLevel(AdapterContext* ctx, uint32_t level);
// The level the base registers hold; false on a refused transfer.
bool TvReadContractionLevel(AdapterContext* ctx, uint32_t* level);
// Slot 29 of the encoder-bus chips: the level of an overscan value (per
// mille, as the attribute requests map it) into the encoder: the stepped
// contraction from the stored level on the gain encoders, the base and
// scale registers on the plain ones; the integrated encoder keeps the level
// only. 0; 87 without an encoder; kTvStatusEncoderIo on a refused transfer.
uint32_t TvSetContractionEncoder(AdapterContext* ctx, uint32_t overscan);
// Slot 29 of the other families: both contraction levels of the TV path's
// window, the window renewed and the position written through slot 12.
uint32_t TvSetContractionLevels(AdapterContext* ctx, uint32_t overscan);

// Gain encoders: from level `previous` to `target` (limited to 4) in steps of
// five pixels of registers 95/97 and one unit of the scale in 86/88.
bool TvSteppedContraction(AdapterContext* ctx, uint32_t target, uint32_t previous);
