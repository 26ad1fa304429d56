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
// Slot 12 of the BIOS-encoder chips (the Ketrin family): nothing in a mode
// 720 pixels wide; else as TvWritePosition, and at vertical contraction
// level 5 sequencer 0x7E follows the vertical position (NTSC: 15, 13, 11,
// 9, 7 for positions 15-19; PAL index 2 at 800x600 without the flicker
// filter: 11, 9, 7, 5, 3 for positions 6-10; 0 for other positions).
void TvWritePositionBiosEncoder(AdapterContext* ctx);

// Slot 11 / 13 / 16 of the integrated-encoder chips: the HDTV window by
// HDTV mode code and chip model (the vertical window is always 0/0/0; a
// current position outside the new window becomes the axis default), and
// the HDTV position in sequencer 0x8A or 0x5D (the display controller's
// nibble) with the vertical position read from 0xA0; the read returns
// horizontal << 8 | vertical.
void HdtvSetWindowForModeIntegrated(AdapterContext* ctx);
void HdtvWritePositionIntegrated(AdapterContext* ctx);
uint32_t HdtvReadPositionIntegrated(AdapterContext* ctx);
// Slot 11 / 13 / 16 of the encoder-bus chips: the HDTV twins of slots 10,
// 12 and 15 (the encoder's position registers, the HDTV path's window).
void HdtvSetWindowForModeEncoderBus(AdapterContext* ctx);
void HdtvWritePositionEncoder(AdapterContext* ctx);
uint32_t HdtvReadPositionEncoder(AdapterContext* ctx);

// The encoder-bus chips' windows at start: the position the encoder holds
// (slot 15) is each path's default, and the window reaches the layout's
// margins below and above it (from 0 when the margin below exceeds it).
void TvSetUpEncoderWindow(AdapterContext* ctx);

// The path's window again (slot 10 for TV, 11 for HDTV); a shrunk path's window made
// symmetric about its default; a position outside it becomes the default.
void TvUpdateWindowLimits(AdapterContext* ctx, uint32_t path);
// A position request of offsets m and o: 1 when applied (and stored with
// TvStorePosition), 0 when an offset lies beyond its axis' range plus
// twice the shrink extent (nothing changes then).
uint32_t TvSetPositionFromRequest(AdapterContext* ctx, int32_t m, int32_t o, uint32_t path);
