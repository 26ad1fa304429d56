// The 32-byte fence-page escape that user mode sends through the graphics
// kernel's escape call to map the shared fence page (nivra/shared_fence_page.h)
// and to take and give back user fence slots. The kernel tells it from the
// 48-byte escape packet by its size alone. Little-endian; the caller fills
// bytes 0..11, the driver fills the results. The layout is the same in 64-bit
// and 32-bit processes.
#pragma once
#include <cstddef>
#include "platform/base/types.h"

namespace nivra {

constexpr ULONG kFenceEscapeKind = 1;

enum FenceEscapeOp : ULONG {
    kFenceEscapeMapPage = 0,     // result: page address in the caller (+16), physical address (+24)
    kFenceEscapeAllocSlot = 1,   // result: slot number in the low 32 bits of +16
    kFenceEscapeReleaseSlot = 2, // input: the slot at +8
};

struct FencePageEscape {
    ULONG Kind;             // +0  must be kFenceEscapeKind
    ULONG Operation;        // +4  FenceEscapeOp
    ULONG Slot;             // +8  slot to release (operation 2)
    ULONG Unused0;          // +12
    ULONG64 Result;         // +16 page address (op 0, 0 on failure) or slot number (op 1)
    ULONG PhysicalAddress;  // +24 page's physical address (op 0)
    ULONG Unused1;          // +28
};

constexpr ULONG kFencePageEscapeSize = 32;

static_assert(sizeof(FencePageEscape) == kFencePageEscapeSize);
static_assert(offsetof(FencePageEscape, Kind) == 0);
static_assert(offsetof(FencePageEscape, Operation) == 4);
static_assert(offsetof(FencePageEscape, Slot) == 8);
static_assert(offsetof(FencePageEscape, Unused0) == 12);
static_assert(offsetof(FencePageEscape, Result) == 16);
static_assert(offsetof(FencePageEscape, PhysicalAddress) == 24);
static_assert(offsetof(FencePageEscape, Unused1) == 28);

}  // namespace nivra
