/*
 * Reads the memory size from the chip, caps it at the frame-buffer aperture and splits it into the
 * memory manager's part and a reserved area at the top that begins with the cursor images.
 */
#include "miniport/display/scanout/memory_layout.h"

#include "miniport/core/bios_regs.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"

bool DispSizeMemory(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !hw->access.read8) return false;
    uint64_t size = uint64_t{BiosReadSeq(hw, kSeqMemorySize)} * kMemorySizeUnit;
    // An aperture length of 0 means no cap is applied.
    if (hw->frame_buffer_length && size > hw->frame_buffer_length) size = hw->frame_buffer_length;
    hw->memory_size = static_cast<uint32_t>(size);  // at most 1020 MB
    return DispMemoryLayout(hw);
}

bool DispMemoryLayout(HwState* hw) {
    if (!hw) return false;
    DisplayHwState& d = hw->display;
    // Clearing first keeps offsets of an earlier layout from surviving the failure return below.
    d.reserved_area_offset = 0;
    d.reserved_area_size = 0;
    d.local_memory_size = 0;
    d.cursor_area_offset = 0;
    for (uint32_t i = 0; i < kCursorImageCount; ++i) d.cursor_image_address[i] = 0;
    // Keep at least as much memory for the memory manager as is reserved.
    if (hw->memory_size < 2u * kReservedAreaSize) return false;
    d.reserved_area_size = kReservedAreaSize;
    // With 256 MB (0x10000000) the area starts at 0xF800000, and the cursor images follow at
    // 0xF800000, 0xF804000 and 0xF808000.
    d.reserved_area_offset = hw->memory_size - kReservedAreaSize;
    d.local_memory_size = d.reserved_area_offset;
    d.cursor_area_offset = d.reserved_area_offset;
    for (uint32_t i = 0; i < kCursorImageCount; ++i) {
        d.cursor_image_address[i] = d.cursor_area_offset + i * kCursorImageSize;
    }
    return true;
}
