// Gamma correction of the display paths: a ramp of 256 red, green and blue
// entries kept in the hardware state, loaded into the DAC while gamma is on
// (sequencer register 0x16 bit 7 makes the DAC apply it).
#pragma once
#include <cstdint>

struct AdapterContext;

constexpr uint8_t kSeqGammaControl = 0x16;
constexpr uint8_t kSeqGammaEnable = 0x80;
constexpr uint32_t kGammaEntries = 256;
constexpr uint32_t kGammaTableSize = 3 * kGammaEntries;  // red ramp, green ramp, blue ramp

// 0 with the state (1 on, 0 off) in *state; 87 without a started adapter or output.
uint32_t DispGetGammaState(AdapterContext* ctx, uint32_t* state);
// 1 loads the ramp into the DAC and switches gamma on, 0 switches it off:
// 0; 87 for other values or without a started adapter.
uint32_t DispSetGammaState(AdapterContext* ctx, uint32_t state);
// The ramp (kGammaTableSize bytes, identity until changed); null without a
// started adapter.
uint8_t* DispGammaTable(AdapterContext* ctx);
