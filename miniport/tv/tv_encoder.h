// The TV encoder as the TV output programs it: the descriptor filled once
// per start from the video BIOS's encoder query, and the colour adjustments
// of ChipOps slots 38 (get) and 41 (set) in their two forms: the direct one
// of the encoder-bus chips, which programs the encoder's registers, and the
// video-BIOS one of the other families.
#pragma once
#include <cstdint>

struct AdapterContext;
struct HwState;
struct BiosCallBlock;

// Colour item codes (the video-BIOS sub-functions of the items).
constexpr uint32_t kTvItemCodeContrast = 0x307;
constexpr uint32_t kTvItemCodeSaturation = 0x407;
constexpr uint32_t kTvItemCodeHue = 0x507;
constexpr uint32_t kTvItemCodeBrightness = 0x607;

// Pass types of the get operation.
constexpr uint32_t kTvTypeCurrent = 1;  // the chip's current value
constexpr uint32_t kTvTypeRange = 2;
constexpr uint32_t kTvTypeRewrite = 3;  // write the stored value, then read it back

// Status when the encoder refused an I2C transfer.
constexpr uint32_t kTvStatusEncoderIo = 31;

constexpr uint32_t kHueSteps = 61;       // hue index 0-60 is an angle of index - 30 degrees
extern const int32_t kHueCos[kHueSteps];  // 100000 x cos
extern const int32_t kHueSin[kHueSteps];  // 100000 x sin

// 0x004F from the video BIOS: 0; the BIOS answering otherwise: 87; a failed
// call passes its result on.
uint32_t TvCallBios(AdapterContext* ctx, BiosCallBlock* block);
// A 0x4F14 call with the sub-function and ECX/EDX; ECX's answer in *ecx.
uint32_t TvCallOem(AdapterContext* ctx, uint32_t sub_function, uint32_t ecx, uint32_t edx, uint32_t* ecx_out);

// Fills the encoder descriptor when it is not valid yet (encoder type and
// capability byte from sub-function 0x0107, capability 1 and no encoder when
// it fails). True when the descriptor names an encoder.
bool TvEnsureEncoder(AdapterContext* ctx);

// The U and V gains of a saturation at a hue index (above 60: both 0).
void TvSaturationGains(uint32_t saturation, uint32_t hue, int32_t* u, int32_t* v);

// Slot 38 / 41, direct form.
uint32_t TvAdjust(AdapterContext* ctx, uint32_t item, uint32_t type, uint32_t* value);
uint32_t TvAdjustSet(AdapterContext* ctx, uint32_t item, uint32_t value);
// Slot 38 / 41, video-BIOS form.
uint32_t TvBiosColourGet(AdapterContext* ctx, uint32_t item, uint32_t type, uint32_t* value);
uint32_t TvBiosColourSet(AdapterContext* ctx, uint32_t item, uint32_t value);

// Slot 42 / 49, video-BIOS form: sharpness (0x0807) set, and its current
// value for type 1 or 3 (the stored level written first).
uint32_t TvBiosSharpnessSet(AdapterContext* ctx, uint32_t value);
uint32_t TvBiosSharpnessGet(AdapterContext* ctx, uint32_t type, uint32_t* value);

// A register of the board's encoder for the encoder-register requests
// (index below 256): read into *value, or written as (old AND NOT mask) OR
// (value AND mask). 0; 87 without an encoder or for an index beyond the
// encoder's block; kTvStatusEncoderIo on a refused I2C transfer.
uint32_t TvEncoderRegisterRead(AdapterContext* ctx, uint32_t index, uint32_t* value);
uint32_t TvEncoderRegisterWrite(AdapterContext* ctx, uint32_t index, uint32_t value, uint32_t mask);
