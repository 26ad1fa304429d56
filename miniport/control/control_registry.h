// The registry requests of the control interface (0x23201C read, 0x232020
// write). They reach only the driver's own option values, under the
// adapter's key; any other name is refused with ERROR_ACCESS_DENIED.
#pragma once
#include <cstdint>
#include "miniport/control/control.h"

struct AdapterContext;

constexpr uint32_t kControlMaxValueName = 64;   // characters, without the terminator
constexpr uint32_t kControlMaxValueBytes = 64;
// The write request's input: {flags u32, pad, name address, value address, value length u32, pad}.
constexpr uint32_t kControlRegistryWriteSize = 32;

// True for a name the driver itself reads or writes (case does not matter).
bool ControlIsDriverOption(const char16_t* name);

// The dispatcher has checked the lengths: an output of at least 4 bytes for
// the read, an input of kControlRegistryWriteSize bytes for the write.
void ControlReadRegistry(AdapterContext* ctx, ControlRequest& r);
void ControlWriteRegistry(AdapterContext* ctx, ControlRequest& r);
