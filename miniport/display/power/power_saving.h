// Power saving of the display paths: the stored power-saving selection
// ("PowerSaveSelection") lowers the engine clock, and with scheme 2 the
// memory clock too, while the machine runs on battery or the caller has
// switched power saving on for every power source.
#pragma once
#include <cstdint>

struct AdapterContext;

constexpr uint32_t kPowerSaveNone = 0;
constexpr uint32_t kPowerSaveEngine = 1;           // the engine clock only
constexpr uint32_t kPowerSaveEngineMemory = 2;     // engine and memory clocks
// Running flag: power saving also on AC power (control request 0x232024).
constexpr uint32_t kPowerSaveAlways = 0x100000;

// The clock the engine (or the memory) runs at while saving power: half
// its default, at least 1 MHz.
uint32_t PowerSaveIdleClock(uint32_t default_clock);

// Programs the clocks the selection asks for now (the idle clocks, or the
// defaults when nothing is to be saved) and records what was applied.
void DispApplyPowerSaving(AdapterContext* ctx);
