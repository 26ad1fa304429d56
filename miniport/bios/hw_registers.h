// Display-register routines of the display hardware code: byte reads of the
// register banks, the CRTC 0xC2 flag and the bank-8 control bit.
#pragma once
#include <cstdint>

struct AdapterContext;

// Reads byte register `index` of register bank `bank` (bank n at register-
// window offset n * 0x1000; bank 8 holds 0x82 and 0xA0). 0 when the register
// window is not mapped or the register lies outside it.
uint8_t HwReadRegister(AdapterContext* ctx, uint32_t bank, uint32_t index);

// Sets / clears bit 3 of CRTC register 0xC2 and records it in the hardware state.
void HwSetCrtcFlagC2(AdapterContext* ctx);
void HwClearCrtcFlagC2(AdapterContext* ctx);

// Clears bit 4 of bank-8 register 0xA0 on this adapter and on the companion
// adapter of a two-adapter configuration.
void HwClearBankControlBit(AdapterContext* ctx);
// Sets that bit, on this adapter and on the companion adapter.
void HwSetBankControlBit(AdapterContext* ctx);

constexpr uint32_t kBankControl = 8;
constexpr uint32_t kBankControlRegister = 0xA0;
constexpr uint8_t kBankControlBit = 0x10;
constexpr uint8_t kCrtcFlagC2Index = 0xC2;
constexpr uint8_t kCrtcFlagC2Bit = 0x08;
