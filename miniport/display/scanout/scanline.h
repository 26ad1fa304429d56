// DxgkDdiGetScanLine: where the display controller that shows a target is
// scanning. The chip shows in register 0x200 bit 0x2 (controller 0) and
// register 0x204 bit 0x4 (controller 1) whether the controller scans visible
// lines, and the line in the high half of 0x1290 / 0x12A0.
#pragma once
#include <cstdint>
#include "platform/base/status.h"
#include "platform/base/types.h"
#include "platform/dxgkrnl/dxgk_display.h"

constexpr uint32_t kRegScanStatus0 = 0x200;
constexpr uint32_t kScanVisible0 = 0x2;
constexpr uint32_t kRegScanStatus1 = 0x204;
constexpr uint32_t kScanVisible1 = 0x4;
constexpr uint32_t kRegScanLine0 = 0x1290;
constexpr uint32_t kRegScanLine1 = 0x12A0;

// STATUS_SUCCESS; STATUS_INVALID_PARAMETER without a started adapter or for
// a target whose device no view shows.
NTSTATUS DxgkDdiGetScanLine(HANDLE adapter, DXGKARG_GETSCANLINE* args);
