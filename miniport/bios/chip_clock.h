// Clocks of the chip: ChipGetClock / ChipSetClock reach the per-chip clock
// routines through ChipOps slots 47 and 46; the routines program the clock
// registers of the register window.
//
// Clock register of type t at register-window offset 0x8700 + 4 t:
//   bits 0-11  frequency in MHz (the clock in use when read)
//   bit 31     load: set with a new frequency to start the change; the chip
//              clears it once the clock has settled on the new value
// Types: 0 memory clock, 1 and 2 pixel clocks of the two display
// controllers, 4 engine clock, 5 memory clock strapped at power-on (read only).
#pragma once
#include <cstdint>
#include "platform/base/types.h"

struct AdapterContext;

constexpr uint32_t kClockRegisterBase = 0x8700;
constexpr uint32_t kClockLoad = 0x80000000u;
constexpr uint32_t kClockMhzMask = 0xFFF;

enum ClockType : uint32_t {
    kClockMemory = 0,
    kClockPixel1 = 1,
    kClockPixel2 = 2,
    kClockEngine = 4,
    kClockMemoryStrap = 5,
};

// 0 with the clock in MHz in *value; 87 for an unknown type, no output or
// no register window (nothing is written to *value then).
uint32_t ChipGetClock(AdapterContext* ctx, uint32_t type, uint32_t* value);
// 0 once the clock runs at `value` MHz; 87 for a type that cannot be set,
// a value of 0 or above 4095, or no register window; ERROR_TIMEOUT when the
// clock does not settle within the bound.
uint32_t ChipSetClock(AdapterContext* ctx, uint32_t type, uint32_t value);

// The clock members of the per-chip table (every family programs the same
// registers): the work behind ChipGetClock and ChipSetClock.
uint32_t ChipClockRead(AdapterContext* ctx, uint32_t type, uint32_t* mhz);
uint32_t ChipClockProgram(AdapterContext* ctx, uint32_t type, uint32_t mhz);

