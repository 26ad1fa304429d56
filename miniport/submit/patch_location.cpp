/*
 * Computes an allocation's address, encodes it in the form the patch entry asks for and stores it
 * as one 32-bit word in the DMA buffer. The checks all come before the single write at the end, so
 * a refused patch leaves the buffer unchanged.
 */
#include "miniport/submit/patch_location.h"

#include <cstring>
#include "miniport/memory/allocations.h"

namespace {

// Testing size first keeps size - 4 from wrapping below zero; a 16-byte buffer accepts offsets 0
// to 12.
bool WordInside(ULONG offset, ULONG size) { return size >= 4 && offset <= size - 4; }

}  // namespace

NTSTATUS PatchLocation(AdapterContext*, void* dma_start, ULONG dma_size, void*,
                       const D3DDDI_PATCHLOCATIONLIST* patch, const DXGK_ALLOCATIONLIST* allocation) {
    if (!dma_start || !patch || !allocation) return STATUS_INVALID_PARAMETER;
    if (!WordInside(patch->PatchOffset, dma_size)) return STATUS_INVALID_PARAMETER;
    // The offset must stay inside the allocation, or the engine would reach
    // memory the allocation does not own.
    const auto* record = static_cast<const KmdAllocation*>(allocation->hDeviceSpecificAllocation);
    if (record && patch->AllocationOffset >= record->size) return STATUS_INVALID_PARAMETER;
    const uint64_t address =
        static_cast<uint64_t>(allocation->PhysicalAddress.QuadPart) + patch->AllocationOffset;
    // The sign test matters because a negative base can wrap to a small sum: -16 plus offset 32
    // would pass as address 16.
    if (allocation->PhysicalAddress.QuadPart < 0 || address > 0xFFFFFFFFull) return STATUS_INVALID_PARAMETER;
    uint32_t word = 0;
    switch (patch->DriverId & 0xFF) {
        case kPatchFormAddress:
        case kPatchFormVideoY:
        case kPatchFormVideoU:
        case kPatchFormVideoV:
            word = static_cast<uint32_t>(address);
            break;
        case kPatchForm2dBase:
            word = static_cast<uint32_t>(address >> 3);
            break;
        case kPatchForm3dLow:
        case kPatchForm3dHigh: {
            uint32_t old = 0;
            std::memcpy(&old, static_cast<const uint8_t*>(dma_start) + patch->PatchOffset, sizeof(old));
            // Address 0x12345678 gives 0x345678 for the low form and 0x12 for the high one.
            const uint64_t part = (patch->DriverId & 0xFF) == kPatchForm3dLow ? address : address >> 24;
            word = (old & 0xFF000000u) | static_cast<uint32_t>(part & 0x00FFFFFFu);
            break;
        }
        case kPatchFormG3Address16: {
            // A misaligned or too high address would name other memory.
            if (address % 16 != 0 || address >= nivra::kG3AddressLimit) return STATUS_INVALID_PARAMETER;
            uint32_t old = 0;
            std::memcpy(&old, static_cast<const uint8_t*>(dma_start) + patch->PatchOffset, sizeof(old));
            // No mask is needed: below 256 MiB the shifted address fits 24 bits, at most 0xFFFFFF,
            // and cannot touch the register number.
            word = (old & 0xFF000000u) | static_cast<uint32_t>(address >> 4);
            break;
        }
        default:
            return STATUS_INVALID_PARAMETER;
    }
    std::memcpy(static_cast<uint8_t*>(dma_start) + patch->PatchOffset, &word, sizeof(word));
    return STATUS_SUCCESS;
}
