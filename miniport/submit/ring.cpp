#include "miniport/submit/ring.h"

#include <atomic>
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/adapter_init.h"
#include "miniport/adapter/adapter_services.h"
#include "miniport/core/engine_access.h"
#include "miniport/core/hw_state.h"

namespace {

using namespace nivra;

constexpr uint32_t kRingRunningBit = 0x80000000u;
// The engine's tail and wrap registers hold the bus address of the last
// 16-byte unit written, not one past it.
constexpr uint32_t kRingTailOffset = 16;
// Room past a reservation for what RingKick and RingCommit append after it
// (padding to 16 bytes, an end block, pairs to 32 bytes).
constexpr uint64_t kRingReserveSlack = 0x40;
// Room a reservation must leave at the ring start before a wrap: the new lap
// must not reach the words the engine is still to read of the old one.
constexpr uint64_t kRingWrapSlack = 0x400;

HwState* HwOf(AdapterContext* ctx) { return ctx ? ctx->hw : nullptr; }

// Ring words are plain stores into write-combined memory; they must be
// visible before the engine is told about them.
void Publish() { std::atomic_thread_fence(std::memory_order_seq_cst); }

void Control(HwState* hw, uint32_t word) { EngineWrite32(hw, kRegCommandData, word); }
void SelectRingControl(HwState* hw) { EngineWrite32(hw, kRegCommandSelect, kRingControlSelect); }

// The tail word of a write position.
uint32_t TailOf(HwState* hw, const uint32_t* p) { return RingBus(hw, p) - kRingTailOffset; }

void WriteTail(HwState* hw, uint32_t tail, uint32_t high_flags = 0) {
    Control(hw, CmdAddressLow(kCmdTagTailLow, tail));
    Control(hw, CmdAddressHigh(kCmdTagTailHigh, tail) | high_flags);
}

// Before RingInit (a ring left running when no ring state was set up yet,
// as at a stop before the first submission) the read address is register
// 0x43C.
uint32_t ReadAddress(HwState* hw) {
    return EngineRead32(hw, hw->ring.read_register ? hw->ring.read_register : kRegRingPosition);
}

// Polls the read address while busy(read address) holds; the condition is
// checked to be false on two polls in a row. False when the wait limit
// passes first.
template <typename Busy>
bool WaitRead(HwState* hw, Busy busy) {
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t polls = 0;
        while (busy(ReadAddress(hw))) {
            if (++polls >= kRingWaitPolls) {
                DbgPrint("NivraKMD: ring wait timed out at read address 0x%08X\n", ReadAddress(hw));
                return false;
            }
            KeStallExecutionProcessor(1);
        }
    }
    return true;
}

// The ring memory's first word and one past its last (the same as
// ring.start and ring.end once the ring is initialised).
uint32_t* RingMemory(HwState* hw) { return static_cast<uint32_t*>(hw->ring_virtual); }
uint32_t* RingMemoryEnd(HwState* hw) { return RingMemory(hw) + kRingDwords; }

// CPU position of a bus address inside the ring memory, or null.
uint32_t* RingPointer(HwState* hw, uint32_t bus) {
    const uint32_t start = RingBus(hw, RingMemory(hw));
    if (bus < start || bus - start >= kRingBytes) return nullptr;
    return RingMemory(hw) + (bus - start) / 4;
}

}  // namespace

bool RingPresent(const HwState* hw) {
    return hw && hw->ring_virtual && hw->ring_physical && hw->ring_physical + kRingBytes <= 0x100000000ull;
}

uint32_t RingBus(const HwState* hw, const uint32_t* p) {
    const auto* base = static_cast<const uint32_t*>(hw->ring_virtual);
    return static_cast<uint32_t>(hw->ring_physical + 4ull * static_cast<uint64_t>(p - base));
}

NTSTATUS RingInit(AdapterContext* ctx) {
    HwState* hw = HwOf(ctx);
    if (!RingPresent(hw)) return STATUS_DEVICE_NOT_READY;
    hw->ring.start = static_cast<uint32_t*>(hw->ring_virtual);
    hw->ring.end = hw->ring.start + kRingDwords;
    hw->ring.wp = hw->ring.start;
    hw->ring.kicked = hw->ring.start;
    hw->ring.read_register = kRegRingPosition;
    return RingStart(ctx);
}

NTSTATUS RingDrain(AdapterContext* ctx) {
    HwState* hw = HwOf(ctx);
    if (!RingPresent(hw)) return STATUS_DEVICE_NOT_READY;
    if (!(EngineRead32(hw, kRegRingStatus) & kRingRunningBit)) return STATUS_SUCCESS;
    // The words at the read position are written only once the engine has
    // read everything it was given.
    if (!WaitEngineIdle(ctx)) return STATUS_IO_TIMEOUT;
    uint32_t* p = RingPointer(hw, ReadAddress(hw));
    // Room for the padding, the end block and the pairs.
    if (!p || p + 3 + 4 + 8 > RingMemoryEnd(hw)) return STATUS_SUCCESS;
    PutFillerTo(p, 16);
    const uint32_t tail = TailOf(hw, p);
    PutEndBlock(p);
    do {
        PutWord(p, kCmdDrainPad0);
        PutWord(p, kCmdDrainPad1);
    } while (!Aligned(p, 32));
    Publish();
    SelectRingControl(hw);
    WriteTail(hw, tail, kCmdTailDrain);
    return WaitEngineIdle(ctx) ? STATUS_SUCCESS : STATUS_IO_TIMEOUT;
}

NTSTATUS RingStart(AdapterContext* ctx) {
    HwState* hw = HwOf(ctx);
    if (!hw || !hw->ring.start) return STATUS_DEVICE_NOT_READY;
    hw->ring.wp = hw->ring.start;
    const NTSTATUS drained = RingDrain(ctx);
    const uint32_t start = RingBus(hw, hw->ring.start);
    const uint32_t end = RingBus(hw, hw->ring.end - 1) + 4;
    const uint32_t tail = TailOf(hw, hw->ring.wp);
    SelectRingControl(hw);
    Control(hw, CmdAddressLow(kCmdTagRingStartLow, start));
    Control(hw, CmdAddressHigh(kCmdTagRingStartHigh, start));
    Control(hw, CmdAddressLow(kCmdTagRingEndLow, end));
    Control(hw, CmdAddressHigh(kCmdTagRingEndHigh, end));
    WriteTail(hw, tail);
    Control(hw, CmdAddressLow(kCmdTagWrapLow, kCmdNoWrap));
    Control(hw, CmdAddressHigh(kCmdTagWrapHigh, kCmdNoWrap));
    Control(hw, kCmdFetchOn);
    hw->ring.kicked = hw->ring.wp;
    return drained == STATUS_IO_TIMEOUT ? STATUS_IO_TIMEOUT : STATUS_SUCCESS;
}

void RingKick(AdapterContext* ctx) {
    HwState* hw = HwOf(ctx);
    if (!hw || !hw->ring.start || hw->ring.wp == hw->ring.kicked) return;
    uint32_t*& wp = hw->ring.wp;
    if (!Aligned(wp, 32)) {
        PutFillerTo(wp, 16);
        PutEndBlock(wp);
        while (!Aligned(wp, 32)) {
            PutWord(wp, kCmdTailPad);
            PutWord(wp, kCmdTailPad);
        }
    }
    Publish();
    SelectRingControl(hw);
    WriteTail(hw, TailOf(hw, wp));
    hw->ring.kicked = wp;
}

bool RingWrap(AdapterContext* ctx) {
    HwState* hw = HwOf(ctx);
    if (!hw || !hw->ring.start) return false;
    if (!WaitEngineIdle(ctx)) return false;
    uint32_t*& wp = hw->ring.wp;
    PutFillerTo(wp, 16);
    PutEndBlock(wp);
    do {
        PutWord(wp, kCmdWrapPad);
    } while (!Aligned(wp, 32));
    const uint32_t wrap = TailOf(hw, wp);
    wp = hw->ring.start;
    Publish();
    SelectRingControl(hw);
    Control(hw, CmdAddressLow(kCmdTagWrapLow, wrap));
    Control(hw, CmdAddressHigh(kCmdTagWrapHigh, wrap));
    WriteTail(hw, TailOf(hw, hw->ring.start));
    hw->ring.kicked = wp;
    return true;
}

uint32_t* RingReserve(AdapterContext* ctx, uint32_t dwords, NTSTATUS* status) {
    NTSTATUS local = STATUS_SUCCESS;
    if (!status) status = &local;
    HwState* hw = HwOf(ctx);
    if (!hw || !hw->ring.start) {
        *status = STATUS_DEVICE_NOT_READY;
        return nullptr;
    }
    if (dwords > kRingMaxReserveDwords) {
        *status = STATUS_INVALID_PARAMETER;
        return nullptr;
    }
    *status = STATUS_IO_TIMEOUT;
    const uint64_t end = uint64_t{RingBus(hw, hw->ring.end - 1)} + 4;
    const uint64_t need = uint64_t{RingBus(hw, hw->ring.wp)} + 4ull * dwords + kRingReserveSlack;
    if (need < end) {
        // The engine may still be in the previous lap: wait until it has
        // left the words about to be written.
        const uint32_t wp = RingBus(hw, hw->ring.wp);
        if (!WaitRead(hw, [&](uint32_t ra) { return ra > wp && ra <= need; })) return nullptr;
        *status = STATUS_SUCCESS;
        return hw->ring.wp;
    }
    // No room before the end: hand over what is pending, let the engine
    // catch up, and continue at the ring start.
    RingKick(ctx);
    const uint32_t wp = RingBus(hw, hw->ring.wp);
    if (!WaitRead(hw, [&](uint32_t ra) { return ra > wp; })) return nullptr;
    const uint64_t s = uint64_t{RingBus(hw, hw->ring.start)} + 4ull * dwords + kRingWrapSlack;
    if (s < end) {
        if (wp > s) {
            if (!WaitRead(hw, [&](uint32_t ra) { return ra <= s; })) return nullptr;
            if (!RingWrap(ctx)) return nullptr;
        } else {
            if (!WaitRead(hw, [&](uint32_t ra) { return ra < wp; })) return nullptr;
            if (!RingWrap(ctx)) return nullptr;
            const uint32_t start = RingBus(hw, hw->ring.start);
            if (!WaitRead(hw, [&](uint32_t ra) { return ra != start; })) return nullptr;
        }
    }
    *status = STATUS_SUCCESS;
    return hw->ring.wp;
}

void RingCommit(AdapterContext* ctx, uint32_t dwords) {
    HwState* hw = HwOf(ctx);
    if (!hw || !hw->ring.start || dwords == 0) return;
    hw->ring.wp += dwords;
    PutFillerTo(hw->ring.wp, 16, kCmdCommitPad);
    RingKick(ctx);
}
