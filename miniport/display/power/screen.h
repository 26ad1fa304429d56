// Turning the screen off and on: the sequencer's screen-off bit (register
// 0x01 bit 5) blanks every controller's output without touching the mode.
#pragma once
#include <cstdint>

struct AdapterContext;

constexpr uint8_t kSeqClockingMode = 0x01;
constexpr uint8_t kSeqScreenOff = 0x20;

void DispScreenOn(AdapterContext* ctx);
void DispScreenOff(AdapterContext* ctx);
