// Calls into the video-BIOS services: the int 10h entry (VESA and OEM
// functions from a register image) and the secondary entry that initialises
// the chip as the boot firmware would.
#pragma once
#include <cstdint>
#include "miniport/bios/cbios_context.h"

// Register image of one video-BIOS call.
struct BiosCallBlock {
    uint32_t eax;
    uint32_t ebx;
    uint32_t ecx;
    uint32_t edx;
    uint32_t esi;
    uint32_t edi;
    uint16_t ds;   // word at 24
    uint16_t es;
};
static_assert(sizeof(BiosCallBlock) == 28);
static_assert(offsetof(BiosCallBlock, ds) == 24);

constexpr uint16_t kVbeSuccess = 0x004F;  // AX after a supported, successful call
constexpr uint16_t kVbeFailed = 0x014F;   // AX after a supported call that failed or an unknown one

// Runs the video-BIOS function in `block` (AX = function). The answer is in
// the block: AX 0x004F for success, 0x014F for a failed or unsupported
// function. Returns 0 when the call was handled, 87 without a context, a
// block, or a ROM image.
uint32_t CbiosCallInt10(CbiosContext* cbios, BiosCallBlock* block);

// Runs the ROM's initialisation entry as the boot firmware does for a chip
// that was not enabled at boot. 0 on success, 2 when the image has no
// entry, 87 without a context or adapter.
uint32_t CbiosCallSecondaryEntry(CbiosContext* cbios, uint32_t argument);
