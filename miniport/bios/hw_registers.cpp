/*
 * Accesses byte registers arranged in banks of the register window, and a flag bit in an extended
 * CRTC register. Bank accesses get their address from BankRegister, which yields null for a
 * register that cannot be reached; reads then give 0 and bit changes do nothing. The bank control
 * bit is kept alike on an adapter and its companion.
 */
#include "miniport/bios/hw_registers.h"

#include "miniport/core/bios_regs.h"
#include "miniport/core/adapter_context.h"

namespace {

uint8_t* BankRegister(HwState* hw, uint32_t bank, uint32_t index) {
    if (!BiosWindowReady(hw) || index >= kRegisterBankStride) return nullptr;
    // The 64-bit product keeps a large bank number from wrapping back into the window. Bank 8,
    // index 0xA0 gives 0x80A0.
    const uint64_t offset = static_cast<uint64_t>(bank) * kRegisterBankStride + index;
    if (offset >= hw->register_window_length) return nullptr;
    return hw->register_window + offset;
}

void ClearBankBit(HwState* hw) {
    uint8_t* reg = BankRegister(hw, kBankControl, kBankControlRegister);
    if (!reg) return;
    const uint8_t v = hw->access.read8(reg);
    hw->access.write8(reg, static_cast<uint8_t>(v & ~kBankControlBit));
}

void SetBankBit(HwState* hw) {
    uint8_t* reg = BankRegister(hw, kBankControl, kBankControlRegister);
    if (!reg) return;
    const uint8_t v = hw->access.read8(reg);
    hw->access.write8(reg, static_cast<uint8_t>(v | kBankControlBit));
}

}  // namespace

uint8_t HwReadRegister(AdapterContext* ctx, uint32_t bank, uint32_t index) {
    if (!ctx || !ctx->hw) return 0;
    uint8_t* reg = BankRegister(ctx->hw, bank, index);
    return reg ? ctx->hw->access.read8(reg) : 0;
}

void HwSetCrtcFlagC2(AdapterContext* ctx) {
    if (!ctx || !ctx->hw) return;
    BiosModifyCrtc(ctx->hw, kCrtcFlagC2Index, 0, kCrtcFlagC2Bit);
    // The software copy must change together with the register bit, here and in the clearing
    // routine.
    ctx->hw->crtc_c2_flag = 1;
}

void HwClearCrtcFlagC2(AdapterContext* ctx) {
    if (!ctx || !ctx->hw) return;
    BiosModifyCrtc(ctx->hw, kCrtcFlagC2Index, kCrtcFlagC2Bit, 0);
    ctx->hw->crtc_c2_flag = 0;
}

void HwClearBankControlBit(AdapterContext* ctx) {
    if (!ctx || !ctx->hw) return;
    ClearBankBit(ctx->hw);
    // The companion pointer may refer to this same state, in which case a second pass is skipped.
    if (ctx->hw->companion && ctx->hw->companion != ctx->hw) ClearBankBit(ctx->hw->companion);
}

void HwSetBankControlBit(AdapterContext* ctx) {
    if (!ctx || !ctx->hw) return;
    SetBankBit(ctx->hw);
    if (ctx->hw->companion && ctx->hw->companion != ctx->hw) SetBankBit(ctx->hw->companion);
}
