/*
 * Sizes the frame-buffer view from the local memory and the aperture, then maps that view and,
 * through a second mapping, the cursor area within it. DispMemoryLayout must run between sizing
 * and mapping, because the bounds check uses the cursor offset after it. Both functions share
 * windows_mapped, which makes a repeated map call a no-op and tells the unmap side that the
 * frame-buffer view is its to release.
 */
#include "miniport/entry/adapter_windows.h"

#include "miniport/bios/device_space.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"
#include "miniport/display/scanout/memory_layout.h"

bool MapAdapterWindows(AdapterContext* ctx) {
    if (!ctx || !ctx->hw) return false;
    HwState* hw = ctx->hw;
    if (hw->display.windows_mapped) return true;
    // Set before anything is mapped, so that UnmapAdapterWindows also releases the view after a
    // start that failed halfway.
    hw->display.windows_mapped = 1;
    // The small probe mapping that initialisation may have left in the view
    // gives way to the whole frame-buffer view.
    if (ctx->frame_buffer_map) UnmapRegisterRange(ctx, ctx->frame_buffer_map);
    ctx->frame_buffer_map = nullptr;

    // Before memory sizing has run, the frame-buffer aperture stands for the
    // local memory.
    if (hw->memory_size == 0 && hw->frame_buffer_length <= 0xFFFFFFFFu) {
        hw->memory_size = static_cast<uint32_t>(hw->frame_buffer_length);
    }
    if (!DispMemoryLayout(hw)) return false;
    // Never map past the aperture.
    uint64_t length = hw->memory_size;
    // With 512 MB of memory behind a 256 MB aperture, 256 MB are mapped; an unknown (zero)
    // aperture length leaves the memory size in charge.
    if (hw->frame_buffer_length && length > hw->frame_buffer_length) length = hw->frame_buffer_length;
    if (length == 0 || hw->display.cursor_area_offset + uint64_t(kCursorAreaSize) > length) {
        return false;
    }

    ctx->frame_buffer_map = static_cast<uint8_t*>(MapRegisterRange(
        ctx, hw->frame_buffer_base, static_cast<uint32_t>(length), hw->frame_buffer_map_flags));
    if (!ctx->frame_buffer_map) return false;
    hw->display.cursor_area_map = static_cast<uint8_t*>(
        MapRegisterRange(ctx, hw->frame_buffer_base + hw->display.cursor_area_offset,
                         kCursorAreaSize, hw->frame_buffer_map_flags));
    if (!hw->display.cursor_area_map) return false;
    for (uint32_t i = 0; i < kCursorImageCount; ++i) {
        hw->display.cursor_image[i] = hw->display.cursor_area_map + i * kCursorImageSize;
    }
    return true;
}

void UnmapAdapterWindows(AdapterContext* ctx) {
    if (!ctx || !ctx->hw) return;
    HwState* hw = ctx->hw;
    if (hw->display.cursor_area_map) UnmapRegisterRange(ctx, hw->display.cursor_area_map);
    hw->display.cursor_area_map = nullptr;
    // These pointers lead into the mapping just released, so they must not outlive it.
    for (uint32_t i = 0; i < kCursorImageCount; ++i) hw->display.cursor_image[i] = nullptr;
    if (hw->display.windows_mapped && ctx->frame_buffer_map) {
        UnmapRegisterRange(ctx, ctx->frame_buffer_map);
        ctx->frame_buffer_map = nullptr;
    }
    hw->display.windows_mapped = 0;
}
