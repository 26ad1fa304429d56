// The allocation private data the user-mode drivers attach to every
// allocation they create: where the allocation should live, its size and
// alignment, and the user-mode addresses of the layer surface behind it
// (nivra/surface_fields.h). The kernel reads the first kAllocationPrivateDataMinSize
// bytes; the user-mode drivers send kAllocationPrivateDataSize, with a copy
// of the surface description in the tail. Little-endian; the addresses are
// 64-bit words in both the 64-bit and the 32-bit build.
#pragma once
#include <cstddef>
#include <cstdint>
#include "nivra/surface_fields.h"

namespace nivra {

constexpr uint32_t kAllocationPrivateDataSize = 200;
constexpr uint32_t kAllocationPrivateDataMinSize = 72;

// Placement codes; any other value means local video memory.
enum AllocationPlacement : uint32_t {
    kPlacementLocal = 0,
    kPlacementAperture = 1,
    kPlacementAperture2 = 2,
    kPlacementSystem = 3,
};

// Bits of the flags word.
constexpr uint32_t kAllocFlagFromEnd = 1u << 1;  // allocate from the end of the segment

struct AllocationPrivateData {
    uint32_t Placement;            // AllocationPlacement
    uint32_t Flags;                // kAllocFlag*
    uint32_t Size;                 // bytes, never 0
    uint32_t Alignment;            // bytes
    uint8_t Request[40];           // the layer's own request fields; not read by the kernel
    uint64_t SurfaceObject;        // user-mode address of the layer surface object, or 0
    uint64_t SurfaceDescription;   // user-mode address of the 128-byte description, or 0
    uint8_t DescriptionCopy[kSurfaceDescriptionSize];  // not read by the kernel
};

static_assert(sizeof(AllocationPrivateData) == kAllocationPrivateDataSize);
static_assert(offsetof(AllocationPrivateData, Placement) == 0);
static_assert(offsetof(AllocationPrivateData, Flags) == 4);
static_assert(offsetof(AllocationPrivateData, Size) == 8);
static_assert(offsetof(AllocationPrivateData, Alignment) == 12);
static_assert(offsetof(AllocationPrivateData, Request) == 16);
static_assert(offsetof(AllocationPrivateData, SurfaceObject) == 56);
static_assert(offsetof(AllocationPrivateData, SurfaceDescription) == 64);
static_assert(offsetof(AllocationPrivateData, DescriptionCopy) == kAllocationPrivateDataMinSize);

}  // namespace nivra
