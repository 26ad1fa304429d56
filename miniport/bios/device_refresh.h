// Display-device operations of the per-chip table that the video BIOS does:
// the refresh of a device (OEM sub-functions 0x0101 and 0x0001).
//
// Status results: 0; 87 (ERROR_INVALID_PARAMETER) when the BIOS answered
// without 0x004F or there is no hardware state; any other failure of the
// int 10h entry as it is.
#pragma once
#include <cstdint>
#include "miniport/bios/cbios_call.h"

struct AdapterContext;

// Calls OEM function 0x4F14 with `block`'s EBX, ECX and EDX (EAX is set
// here); the answer's registers stay in `block`.
uint32_t BiosOemCall(AdapterContext* ctx, BiosCallBlock* block);

// The refresh (Hz) the BIOS keeps for `device_bit`; 0 when it has none or
// refuses the call.
uint32_t BiosGetDeviceRefresh(AdapterContext* ctx, uint32_t device_bit);
uint32_t BiosSetDeviceRefresh(AdapterContext* ctx, uint32_t device_bit, uint32_t rate);

// The encoder-bus chips' BIOS keeps a refresh index instead of the rate:
// index n (1-7) stands for the n-th of 60, 70, 72, 75, 85, 100 and 120 Hz.
// Setting another rate gives 87 without a call; reading an index outside the
// list gives 0.
uint32_t BiosGetDeviceRefreshIndexed(AdapterContext* ctx, uint32_t device_bit);
uint32_t BiosSetDeviceRefreshIndexed(AdapterContext* ctx, uint32_t device_bit, uint32_t rate);
