// TV picture attributes of the TV output: the stored values with their
// defaults and ranges, and the re-programming of the encoder from them
// through the per-chip TV operations (colour, flicker filter, sharpness).
#pragma once
#include <cstdint>
#include "miniport/core/display_state.h"

struct AdapterContext;

enum TvAttribute : uint32_t {
    kTvBrightness = 0,
    kTvContrast = 1,
    kTvSaturation = 2,
    kTvHue = 3,
    kTvSharpness = 4,
    kTvFlickerFilter = 5,
    kTvLumaBandwidth = 6,
    kTvChromaBandwidth = 7,
};
static_assert(kTvChromaBandwidth + 1 == kTvAttributeCount);

enum TvAttributeKind : uint32_t {
    kTvAttributeCurrent = 0,
    kTvAttributeDefault = 1,
    kTvAttributeRange = 2,  // answered as minimum | maximum << 16
};

struct TvAttributeInfo {
    uint32_t minimum;
    uint32_t maximum;
    uint32_t default_value;
};
extern const TvAttributeInfo kTvAttributeInfo[kTvAttributeCount];

// 0 with the answer in *out; 87 without a started adapter or output, for an
// unknown attribute, kind or view flag (0 or 1).
uint32_t TvGetAttribute(AdapterContext* ctx, uint32_t view_flag, uint32_t attribute, uint32_t kind,
                        uint32_t* out);
// Stores a value inside the attribute's range: 0; 87 otherwise (nothing
// stored). A colour attribute goes to the chip at once (slot 41).
uint32_t TvStoreAttribute(AdapterContext* ctx, uint32_t attribute, uint32_t value);
// Re-programs the encoder with the stored non-colour attributes: 0; 87
// without a started adapter.
uint32_t TvApplyAttributes(AdapterContext* ctx);
