// Pieces the display and TV request files share.
#pragma once
#include <cstdint>
#include "miniport/control/control.h"
#include "miniport/core/control_state.h"

struct AdapterContext;
struct HwState;

namespace control {

// The outputs the board has, in device bits.
uint32_t BoardDevices(const HwState* hw);
// The display controller the TV requests work on: the TV's when the TV is
// active, else the HDTV's when that is, else controller 0.
uint32_t TvController(const HwState* hw);
// Writes a DWORD value under the view's key unless it already holds
// `value` (as far as the driver wrote it); true when written.
bool WriteOnChange(AdapterContext* ctx, ControlRegistryMemo& memo, const char16_t* name, uint32_t value);

// The TV and HDTV requests; false for other codes.
bool HandleTv(AdapterContext* ctx, ControlRequest& r);

}  // namespace control
