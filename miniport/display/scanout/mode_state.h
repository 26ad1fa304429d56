// The modes of the two display controllers as the display paths keep them:
// the memory-bandwidth check of a device combination, and the reset of the
// mode state after the chip was reset.
#pragma once
#include <cstdint>

struct AdapterContext;
struct IgaModeRecord;

// Bytes per second the memory delivers to the display: the memory clock in
// MHz x 10^6 x 8 bytes per clock, of which half is left for scan-out.
uint64_t DisplayBandwidthLimit(uint32_t memory_clock_mhz);
// Bytes per second a controller reads to show its mode (0 without a mode).
uint64_t ModeBandwidth(const IgaModeRecord& mode);

// Non-zero when both controllers' current modes fit the memory bandwidth
// with `devices` shown: each controller with a mode counts when some of the
// devices fall on it (controller 1: the second view's devices). 0 for no
// devices or without a started adapter; with no memory clock known the
// modes are taken to fit.
uint32_t HwCheckCurrentModes(AdapterContext* ctx, uint32_t devices);
// Clears the mode-valid flags of both views and the mode of both controllers.
void HwResetIgaModeState(AdapterContext* ctx);
