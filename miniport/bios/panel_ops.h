// Panel operations of the per-chip table that the video BIOS does (OEM
// sub-functions 0x0006/0x0806, 0x0306, 0x0406 and 0x0506). Status results as
// in device_refresh.h.
#pragma once
#include <cstdint>

struct AdapterContext;

// Sets the panel up for the current picture: 0x0006, or 0x0806 with ECX = 2
// on the encoder-bus chips.
uint32_t BiosPanelSetUp(AdapterContext* ctx);
uint32_t BiosPanelSetUpBus(AdapterContext* ctx);

// Asks the panel's state and keeps it in the display state: panel_state 1
// (centred) or 2 (expanded) and panel_dithering; nothing is kept on failure.
uint32_t BiosPanelQueryState(AdapterContext* ctx);

// The output setting of a controller: when its devices hold the panel,
// expansion follows whether the panel is among the scaled devices.
void BiosPanelOutputSetting(AdapterContext* ctx, uint32_t controller, uint32_t devices, uint32_t scaled);

// The panel's state and then the timing of the current mode (ECX, EDI of
// 0x0506) into panel_timing; the timing is kept only when both calls succeed.
void BiosPanelCurrentMode(AdapterContext* ctx);
