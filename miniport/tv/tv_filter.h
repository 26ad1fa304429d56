// The TV filter switches ("TVLumaFilterStatus", "TVChromaFilterStatus",
// "TVDotCrawlStatus"), kept as DWORD values under the adapter's key, and
// the adaptive flicker filter's parameters.
#pragma once
#include <cstdint>
#include "platform/base/types.h"

struct AdapterContext;

enum TvFilter : uint32_t {
    kTvFilterLuma = 0,
    kTvFilterChroma = 1,
    kTvFilterDotCrawl = 2,
};
constexpr uint32_t kTvFilterCount = 3;
extern const char16_t* const kTvFilterValueNames[kTvFilterCount];

enum TvFilterOperation : uint32_t {
    kTvFilterRead = 0,
    kTvFilterWrite = 1,
};

// Input block of the filter request: {operation, filter, value (write)}.
struct TvFilterInput {
    uint32_t operation;
    uint32_t filter;
    uint32_t value;
};
constexpr uint32_t kTvFilterInputSize = sizeof(TvFilterInput);

// Reads (into output dword 0, 0 for a value never written) or writes the
// switch. TRUE on success; FALSE for missing or short blocks (the input 12
// bytes, a read's output 4), an unknown operation or filter, or a failed
// write.
BOOLEAN TvFilterRequest(AdapterContext* ctx, const void* input, uint32_t input_length, void* output,
                        uint32_t output_length);

// Stores the three parameters of the adaptive flicker filter and hands them
// to the per-chip TV aperture operation (ChipOps slot 45). 0; 87 without a
// started adapter or for an input shorter than 12 bytes.
uint32_t TvSetAdaptiveFlickerFilter(AdapterContext* ctx, const void* input, uint32_t input_length);

// The adaptive flicker filter of the encoder-bus chips, under names of the
// TV standard and mode ("TvAdaptiveFlickerFilterNTSC", "...NTSC2" at
// 800x600, "...NTSC3" at 1024x768, "...PAL1" to "...PAL3" the same way)
// and "TvAdaptiveFlickerFilterStatus". Each returns 1 when the encoder has
// no adaptive filter and 87 for a standard outside NTSC and PAL.
// Load: the stored level and status, applied; kTvAdaptiveMissing when
// either is missing.
constexpr uint32_t kTvAdaptiveMissing = 2;
// The level not read yet (a stored 0xFFFFFFFF): the apply takes the
// encoder's level and status instead.
constexpr uint32_t kTvAdaptiveNotRead = 0xFFFFFFFFu;
uint32_t TvLoadAdaptiveFlicker(AdapterContext* ctx);
// Store: the encoder's level and status, written under the names.
uint32_t TvStoreAdaptiveFlicker(AdapterContext* ctx);
// Switches the adaptive flicker filter on or off: on the encoder-bus chips
// the apply above with the new status; elsewhere the video BIOS (0x0007,
// ECX = status << 15, EDX = 0x8000). 0, or the failing step's status.
uint32_t TvSetAdaptiveFlickerStatus(AdapterContext* ctx, uint32_t on);
// Slot 43 of the encoder-bus chips: for type 2 the level's range (maximum -
// minimum + 1); 87 for any other type, 1 without the filter.
uint32_t TvAdaptiveFlickerRange(AdapterContext* ctx, uint32_t type, uint32_t* range);
// Apply: the level (limited to the filter's range) to the encoder; on, the
// status bit set and the ordinary flicker filter cleared and recorded off;
// off, the status bit cleared. Both values are written under the names.
uint32_t TvApplyAdaptiveFlicker(AdapterContext* ctx);
