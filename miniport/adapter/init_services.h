// Two services of the adapter initialisation that the display paths would
// otherwise own: the new-BIOS option and the AGP rate.
#pragma once
#include <cstdint>

struct AdapterContext;

// The new-BIOS option: 1 when the video ROM of a device enabled at boot (the
// legacy window mapped during initialisation) carries a PCI data structure
// of revision 3 or later, the layout of the newer video BIOSes; else 0.
// Recorded in HwState::new_bios and returned.
uint32_t AdapterNewBiosOption(AdapterContext* ctx);

// The AGP rate routine: programs the data-rate field (bits 0-2) of the AGP
// command register (window offset 0x8088) with the fastest rate that the AGP
// status register (0x8084) offers (4x, 2x, 1x), records the command word in
// HwState and returns the rate; 0, with nothing written, when the status
// offers none.
uint32_t AdapterSetAgpRate(AdapterContext* ctx);

