// Writing an allocation's address into a DMA buffer at one patch location
// (DxgkDdiRender for allocations already placed, DxgkDdiPatch for the rest).
// The form of the patched word is chosen by the low byte of the patch
// entry's DriverId, which the user-mode driver takes from the reference's
// slot word.
#pragma once
#include <cstdint>
#include "platform/base/status.h"
#include "nivra/g3_engine_words.h"
#include "nivra/g4_engine_words.h"
#include "platform/base/types.h"
#include "platform/dxgkrnl/dxgk_memory.h"
#include "platform/dxgkrnl/dxgk_submit.h"

struct AdapterContext;

// Forms of the patched word (DriverId & 0xFF).
enum PatchForm : uint32_t {
    kPatchFormAddress = 0,    // the 32-bit address
    kPatchForm2dBase = 5,     // the address / 8, as the 2D engine's base registers take it
    kPatchFormVideoY = 10,    // the 32-bit address: the video engine's plane bases
    kPatchFormVideoU = 11,
    kPatchFormVideoV = 12,
    // 3D register words: the register number in bits 24-31 is kept, bits
    // 0-23 take the address's bits 0-23 (low) or 24-47 (high).
    kPatchForm3dLow = nivra::kG4PatchAddressLow,
    kPatchForm3dHigh = nivra::kG4PatchAddressHigh,
    // Generation-3 register words: the register number is kept, bits 0-23
    // take the address / 16 (16-byte aligned, below 256 MiB).
    kPatchFormG3Address16 = nivra::kG3PatchAddress16,
};

// Writes PhysicalAddress + AllocationOffset into the `dma_size`-byte DMA
// buffer at `dma_start` + PatchOffset in the entry's form. 0 on success;
// STATUS_INVALID_PARAMETER for a missing entry or buffer, an unknown form, a
// patched word that is not inside the buffer, an address above 4 GB (or one
// the form cannot hold), or an offset that is not inside the allocation (when the entry names one).
NTSTATUS PatchLocation(AdapterContext* ctx, void* dma_start, ULONG dma_size, void* private_data,
                       const D3DDDI_PATCHLOCATIONLIST* patch, const DXGK_ALLOCATIONLIST* allocation);
