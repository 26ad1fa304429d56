// Memory layout of the display paths: the driver's reserved area at the top
// of video memory (cursor images first), and the memory left to the
// graphics kernel's memory manager.
#pragma once
#include <cstdint>

struct HwState;

constexpr uint32_t kReservedAreaSize = 0x800000;
constexpr uint32_t kCursorImageSize = 0x4000;
constexpr uint32_t kCursorImageCount = 3;
constexpr uint32_t kCursorAreaSize = kCursorImageSize * kCursorImageCount;  // 0xC000

// Fills the reserved-area offset and size, the local video memory size and
// the cursor area offset (and the cursor images' video-memory offsets) from
// the memory size. False, with everything 0, when the memory cannot hold
// the reserved area.
bool DispMemoryLayout(HwState* hw);
