// The engine-idle power manager (control request 0x232670): sampled by its
// caller, it lowers the engine clock once the engines have been idle for
// kEngineIdleSamples samples in a row, and gives the engine its default
// clock back at the first busy sample.
#pragma once
#include <cstdint>

struct AdapterContext;

constexpr uint32_t kEngineIdleSamples = 4;

void DispEngineIdlePowerManager(AdapterContext* ctx);
