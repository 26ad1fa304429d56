// The TV picture's position window and position (ChipOps slots 10, 12 and
// 15 of the integrated-encoder chips and the two further families), and the
// window operations the attribute and control requests use.
#pragma once
#include <cstdint>

struct AdapterContext;

// Slot 10: the window of the current standard, mode and levels; returns the
// vertical maximum. The direction flags are cleared.
uint32_t TvSetWindowForModeIntegrated(AdapterContext* ctx);
uint32_t TvSetWindowForModeFurther(AdapterContext* ctx);
// Slot 10 of the encoder-bus chips: only the direction flags (the window
// comes from the encoder descriptor).
uint32_t TvSetWindowForModeEncoderBus(AdapterContext* ctx);
// Slot 12 / 15 of the encoder-bus chips: the encoder's position registers;
// the read returns the offsets from the window's minima.
void TvWritePositionEncoder(AdapterContext* ctx);
uint32_t TvReadPositionEncoder(AdapterContext* ctx);
// Slot 12 / 15: sequencer 0x8A (horizontal) and 0x89 (vertical); the read
// returns horizontal << 8 | vertical.
void TvWritePosition(AdapterContext* ctx);
uint32_t TvReadPosition(AdapterContext* ctx);

// The path's window again (slot 10 for TV); a shrunk path's window made
// symmetric about its default; a position outside it becomes the default.
void TvUpdateWindowLimits(AdapterContext* ctx, uint32_t path);
// A position request of offsets m and o: 1 when applied (and written
// through slot 12), 0 when an offset lies beyond its axis' range plus
// twice the shrink extent (nothing changes then).
uint32_t TvSetPositionFromRequest(AdapterContext* ctx, int32_t m, int32_t o, uint32_t path);
