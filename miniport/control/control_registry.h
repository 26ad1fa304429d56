// The registry requests of the control interface (0x23201C read, 0x232020
// write). They reach only the driver's own option values, under the
// adapter's key; any other name is refused with ERROR_ACCESS_DENIED.
#pragma once
#include <cstdint>
#include "miniport/control/control.h"

struct AdapterContext;

constexpr uint32_t kControlMaxValueName = 64;   // characters, without the terminator
constexpr uint32_t kControlMaxValueBytes = 64;

// True for a name the driver itself reads or writes (case does not matter).
bool ControlIsDriverOption(const char16_t* name);

void ControlReadRegistry(AdapterContext* ctx, ControlRequest& r);
void ControlWriteRegistry(AdapterContext* ctx, ControlRequest& r);
