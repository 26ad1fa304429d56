// The 32-byte fence-page escape that user mode sends through the graphics
// kernel's escape call to map the shared fence page (nivra/shared_fence_page.h)
// and to take and give back user fence slots. The kernel tells it from the
// 48-byte escape packet by its size alone. Little-endian; the caller fills
// bytes 0..11, the driver fills the results. The layout is the same in 64-bit
// and 32-bit processes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace nivra {

constexpr uint32_t kFenceEscapeKind = 1;

enum FenceEscapeOp : uint32_t {
    kFenceEscapeMapPage = 0,     // result: page address in the caller (+16), physical address (+24)
    kFenceEscapeAllocSlot = 1,   // result: slot number in the low 32 bits of +16
    kFenceEscapeReleaseSlot = 2, // input: the slot at +8
};

struct FencePageEscape {
    uint32_t Kind;             // +0  must be kFenceEscapeKind
    uint32_t Operation;        // +4  FenceEscapeOp
    uint32_t Slot;             // +8  slot to release (operation 2)
    uint32_t Unused0;          // +12
    uint64_t Result;           // +16 page address (op 0, 0 on failure) or slot number (op 1)
    uint32_t PhysicalAddress;  // +24 page's physical address (op 0)
    uint32_t Unused1;          // +28
};

constexpr uint32_t kFencePageEscapeSize = 32;

static_assert(sizeof(FencePageEscape) == kFencePageEscapeSize);
static_assert(offsetof(FencePageEscape, Kind) == 0);
static_assert(offsetof(FencePageEscape, Operation) == 4);
static_assert(offsetof(FencePageEscape, Slot) == 8);
static_assert(offsetof(FencePageEscape, Unused0) == 12);
static_assert(offsetof(FencePageEscape, Result) == 16);
static_assert(offsetof(FencePageEscape, PhysicalAddress) == 24);
static_assert(offsetof(FencePageEscape, Unused1) == 28);

}  // namespace nivra
