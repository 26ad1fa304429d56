// The 4 MB command ring the engine fetches from: its start (and restart after
// a display re-initialisation or an engine reset), the reservation of room
// for the next submission with the wrap back to the ring's start, the commit
// and the kick that hands new words to the engine.
//
// Ring words keep 16-byte packets aligned. Addresses written to the engine
// are the low 32 bits of bus addresses: bus(p) = ring bus address + (p -
// ring CPU address). Every wait on the engine is bounded: past its limit the
// routine reports a timeout and writes nothing the engine has not read.
#pragma once
#include <cstdint>
#include "nivra/command_words.h"
#include "platform/base/status.h"
#include "platform/base/types.h"

struct AdapterContext;
struct HwState;

constexpr uint32_t kRingDwords = 0x100000;
constexpr uint32_t kRingBytes = kRingDwords * 4;
// Reads of the engine's read address before a ring wait gives up.
constexpr uint32_t kRingWaitPolls = 20000;
// Reservations that could not be wrapped (the ring less 0x400 bytes) are
// refused.
constexpr uint32_t kRingMaxReserveDwords = (kRingBytes - 0x400) / 4 - 0x100;

// Ring-control words after the select 0x100000 (nivra/command_words.h).
constexpr uint32_t kRingControlSelect = nivra::kCmdSelectRingControl;
// Bits ORed into register 0x200 when the ring is (re)started.
constexpr uint32_t kRingInterruptEnables = 0x80A00000u;

// --- writing words -------------------------------------------------------------
// The writers take the position by reference and advance it. Alignment is
// that of the CPU address, which matches the bus address for the ring and
// for DMA buffers (both start on page boundaries).

inline void PutWord(uint32_t*& p, uint32_t w) { *p++ = w; }
inline bool Aligned(const uint32_t* p, uint32_t bytes) {
    return (reinterpret_cast<uintptr_t>(p) & (bytes - 1)) == 0;
}
// `filler` until p is aligned to `bytes`.
inline void PutFillerTo(uint32_t*& p, uint32_t bytes, uint32_t filler = nivra::kCmdFiller) {
    while (!Aligned(p, bytes)) PutWord(p, filler);
}
// The end block: 0x300000 to the select register, the rest dropped.
inline void PutEndBlock(uint32_t*& p) {
    for (uint32_t w : nivra::kCmdEndBlock) PutWord(p, w);
}

// --- the ring --------------------------------------------------------------------

// True when the adapter has ring memory.
bool RingPresent(const HwState* hw);
// Bus address of ring position p.
uint32_t RingBus(const HwState* hw, const uint32_t* p);

// Sets start, end and the kicked position from the ring memory and the read
// register, then RingStart. STATUS_DEVICE_NOT_READY without ring memory.
NTSTATUS RingInit(AdapterContext* ctx);
// Rewinds the write position, drains a running ring and programs start,
// end, tail and the wrap point, then starts fetching. A drain whose engine
// does not go idle is skipped (STATUS_IO_TIMEOUT, after the restart).
NTSTATUS RingStart(AdapterContext* ctx);
// Ends a running ring at the engine's read position: an end block there and
// the drain tail, then waits for the engine. Only an idle engine's ring is
// written (the words at its read position are then not unread); a busy one
// gives STATUS_IO_TIMEOUT with nothing written. Works on the ring memory, so
// the adapter stop drains a running ring also before RingInit has run.
// STATUS_DEVICE_NOT_READY without ring memory; a ring that does not run, or
// a read position outside the ring or too close to its end, writes nothing.
NTSTATUS RingDrain(AdapterContext* ctx);
// Room for `dwords` words at the write position, wrapping to the ring start
// when they do not fit before the end. Null when the engine does not leave
// the room within the wait limit (*status STATUS_IO_TIMEOUT), for a request
// above kRingMaxReserveDwords (STATUS_INVALID_PARAMETER) or without an
// initialised ring (STATUS_DEVICE_NOT_READY).
uint32_t* RingReserve(AdapterContext* ctx, uint32_t dwords, NTSTATUS* status);
// Advances the write position by `dwords` words written at the reserved
// position, pads to 16 bytes and kicks.
void RingCommit(AdapterContext* ctx, uint32_t dwords);
// Hands the words up to the write position to the engine (tail register).
void RingKick(AdapterContext* ctx);
// Ends the lap at the write position and continues at the ring start (wrap
// point, then the new tail). False, with nothing written, when the engine
// does not go idle.
bool RingWrap(AdapterContext* ctx);
