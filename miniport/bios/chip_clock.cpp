/*
 * Reads and programs the chip's clocks, one 32-bit register per clock type. The exported pair
 * ChipGetClock and ChipSetClock only dispatches through ctx->chip_ops, while ChipClockRead and
 * ChipClockProgram do the register work. Programming writes the frequency together with the load
 * bit, then polls the same register until that bit drops.
 */
#include "miniport/bios/chip_clock.h"

#include "miniport/core/bios_regs.h"
#include "miniport/core/adapter_context.h"
#include "platform/base/status.h"
#include "platform/hal/io.h"
#include "platform/ntos/ntos.h"

namespace {

// A clock settles within microseconds; poll for up to 1 ms.
constexpr int kSettlePolls = 100;
constexpr ULONG kSettlePollUs = 10;

// Type 3 has no clock, so a plain range check up to 5 would wrongly accept it.
bool Readable(ULONG_PTR type) {
    return type == kClockMemory || type == kClockPixel1 || type == kClockPixel2 ||
           type == kClockEngine || type == kClockMemoryStrap;
}
bool Settable(ULONG_PTR type) { return Readable(type) && type != kClockMemoryStrap; }

uint8_t* ClockRegister(HwState* hw, ULONG_PTR type) {
    const uint32_t offset = kClockRegisterBase + 4 * static_cast<uint32_t>(type);
    // The whole dword must lie inside the window: the engine clock, type 4, sits at 0x8710 and
    // needs a window of at least 0x8714 bytes.
    if (!BiosWindowReady(hw) || offset + 4 > hw->register_window_length) return nullptr;
    return hw->register_window + offset;
}

uint32_t GetClock(AdapterContext* ctx, ULONG_PTR type, uint32_t* value) {
    if (!ctx || !value || !Readable(type)) return ERROR_INVALID_PARAMETER;
    uint8_t* reg = ClockRegister(ctx->hw, type);
    if (!reg) return ERROR_INVALID_PARAMETER;
    *value = plat::RegRead32(reg) & kClockMhzMask;
    return NO_ERROR;
}

uint32_t SetClock(AdapterContext* ctx, ULONG_PTR type, ULONG_PTR mhz) {
    // The upper bound keeps the frequency inside its 12 bits, clear of the load bit it is combined
    // with.
    if (!ctx || !Settable(type) || mhz == 0 || mhz > kClockMhzMask) return ERROR_INVALID_PARAMETER;
    HwState* hw = ctx->hw;
    uint8_t* reg = ClockRegister(hw, type);
    if (!reg) return ERROR_INVALID_PARAMETER;
    hw->access.write32(reg, kClockLoad | static_cast<uint32_t>(mhz));
    for (int i = 0; i < kSettlePolls; ++i) {
        const uint32_t v = plat::RegRead32(reg);
        // A settled clock can still report another frequency, which gives ERROR_GEN_FAILURE rather
        // than ERROR_TIMEOUT.
        if (!(v & kClockLoad)) return (v & kClockMhzMask) == mhz ? NO_ERROR : ERROR_GEN_FAILURE;
        // This stall spins instead of sleeping, so the processor stays busy during the wait.
        KeStallExecutionProcessor(kSettlePollUs);
    }
    return ERROR_TIMEOUT;
}

}  // namespace

uint32_t ChipGetClock(AdapterContext* ctx, uint32_t type, uint32_t* value) {
    return ctx ? ctx->chip_ops.get_clock(ctx, type, value) : ERROR_INVALID_PARAMETER;
}

uint32_t ChipSetClock(AdapterContext* ctx, uint32_t type, uint32_t value) {
    return ctx ? ctx->chip_ops.set_clock(ctx, type, value) : ERROR_INVALID_PARAMETER;
}

// The clock members of every family: the families program the same clock
// registers.
uint32_t ChipClockRead(AdapterContext* ctx, uint32_t type, uint32_t* mhz) { return GetClock(ctx, type, mhz); }
uint32_t ChipClockProgram(AdapterContext* ctx, uint32_t type, uint32_t mhz) { return SetClock(ctx, type, mhz); }
