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
