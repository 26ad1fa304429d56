// The display configuration of the display paths: the per-chip operations
// that recompute which controller drives which output (control requests
// 0x232520, 0x232524 and the post-switch operation of 0x232590, 0x232604 and
// 0x2324D4), and the configuration run after start.
#pragma once
#include <cstdint>
#include "miniport/adapter/chip_ops_routines.h"

struct AdapterContext;

// Output flags of the post-switch operation (ControlTvRecord::flags): per
// display controller c, whether it drives the built-in panel, the TV or the
// HDTV output.
constexpr uint32_t kOutputFlagPanel = 0x1;  // << controller
constexpr uint32_t kOutputFlagTv = 0x4;     // << controller
constexpr uint32_t kOutputFlagHdtv = 0x10;  // << controller

// The per-chip members built here (configuration steps and post-switch
// operation) are declared in adapter/chip_ops_routines.h.

// The display configuration run after start: the supported-device byte
// defaults to the board's outputs, both controllers are available (neither
// marked single), and the configuration word gets a bit per controller that
// a view drives (view 0 controller 0, a second view controller 1). Returns
// the configuration word.
uint32_t DispConfigureDisplays(AdapterContext* ctx);

// The driver's default mode table (attached to HwState after start):
// 640x480, 800x600 and 1024x768 at 8, 16 and 32 bits per pixel, 60 Hz.
const struct ModeListEntry* DispDefaultModeTable(uint32_t* count);

// The mode memory check (ApertureModeFits) for entry `mode_index` of the
// default mode table attached to HwState; false for an index outside the
// table or before the table is attached.
bool DispModeIndexFits(AdapterContext* ctx, uint32_t mode_index);
