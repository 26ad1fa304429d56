// The display configuration of the display paths: the per-chip operations
// that recompute which controller drives which output (control requests
// 0x232520, 0x232524 and the post-switch operation of 0x232590, 0x232604 and
// 0x2324D4), and the configuration run after start.
#pragma once
#include <cstdint>

struct AdapterContext;

// Output flags of the post-switch operation (ControlTvRecord::flags): per
// display controller c, whether it drives the built-in panel, the TV or the
// HDTV output.
constexpr uint32_t kOutputFlagPanel = 0x1;  // << controller
constexpr uint32_t kOutputFlagTv = 0x4;     // << controller
constexpr uint32_t kOutputFlagHdtv = 0x10;  // << controller

// Recomputes both controllers' output settings from the views' devices.
void DispRecomputeConfiguration(AdapterContext* ctx);

// Chooses the devices the next configuration shows (the pending devices that
// 0x232588 applies): the devices of "DisplaysActivePreference" (device bits)
// that are on the board and connected; without any, every connected device
// of the board; without any, the CRT when the board has one.
void DispChooseActiveDevices(AdapterContext* ctx);

// The post-switch operation: records which controller drives the TV and the
// HDTV output and the output flags above.
void DispUpdateOutputFlags(AdapterContext* ctx);

// The new-BIOS option: 1 when the video ROM of a device enabled at boot (the
// legacy window mapped during initialisation) carries a PCI data structure
// of revision 3 or later, the layout of the newer video BIOSes; else 0.
// Recorded in HwState::new_bios and returned.
uint32_t DispNewBiosOption(AdapterContext* ctx);

// The AGP rate routine: programs the data-rate field (bits 0-2) of the AGP
// command register (window offset 0x8088) with the fastest rate that the AGP
// status register (0x8084) offers (4x, 2x, 1x), records the command word in
// HwState and returns the rate; 0, with nothing written, when the status
// offers none.
uint32_t DispSetAgpRate(AdapterContext* ctx);

// The display configuration run after start: the supported-device byte
// defaults to the board's outputs, both controllers are available (neither
// marked single), and the configuration word gets a bit per controller that
// a view drives (view 0 controller 0, a second view controller 1). Returns
// the configuration word.
uint32_t DispConfigureDisplays(AdapterContext* ctx);

// The driver's default mode table (attached to HwState after start):
// 640x480, 800x600 and 1024x768 at 8, 16 and 32 bits per pixel, 60 Hz.
const struct ModeListEntry* DispDefaultModeTable(uint32_t* count);
