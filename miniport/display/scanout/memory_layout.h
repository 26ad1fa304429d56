// Memory sizing and layout of the display paths: the chip's video memory,
// the driver's reserved area at the top of it (cursor images first), and the
// memory left to the graphics kernel's memory manager.
#pragma once
#include <cstdint>

struct AdapterContext;
struct HwState;

constexpr uint32_t kReservedAreaSize = 0x800000;
constexpr uint32_t kCursorImageSize = 0x4000;
constexpr uint32_t kCursorImageCount = 3;
constexpr uint32_t kCursorAreaSize = kCursorImageSize * kCursorImageCount;  // 0xC000

// The chip reports its video memory in sequencer register 0x4C, in 4 MB
// units.
constexpr uint8_t kSeqMemorySize = 0x4C;
constexpr uint32_t kMemorySizeUnit = 4u << 20;

// Memory sizing of a view (the routine of the memory-layout slot of every
// family): HwState's memory size from the chip, never past the frame-buffer
// aperture, then the layout below. True when the memory holds the layout;
// a chip that reports no memory leaves the memory size 0.
bool DispSizeMemory(AdapterContext* ctx);

// Fills the reserved-area offset and size, the local video memory size and
// the cursor area offset (and the cursor images' video-memory offsets) from
// the memory size. False, with everything 0, when the memory cannot hold
// the reserved area.
bool DispMemoryLayout(HwState* hw);
