// The private data of the graphics kernel's standard allocations (shared
// primary, shadow, staging), which the kernel-mode driver writes and a
// user-mode driver reads back when it opens such an allocation: 136 bytes,
// the same layout in the 64-bit and the 32-bit build. The words the
// user-mode drivers read are named; the rest is the kernel's own.
#pragma once
#include <cstddef>
#include <cstdint>

namespace nivra {

constexpr uint32_t kStandardAllocationDataSize = 136;

enum StandardAllocationType : uint32_t {
    kStandardSharedPrimary = 1,
    kStandardShadow = 2,
    kStandardStaging = 3,
};

struct StandardAllocationData {
    uint32_t standard;        // 1 for a standard allocation
    uint32_t type;            // StandardAllocationType
    uint32_t vidpn_source_id;
    uint32_t flags;
    uint32_t kernel16[4];     // the kernel's own words 16-28
    uint32_t tiled;           // 1 when tiled
    uint32_t width;           // pixels
    uint32_t height;          // rows
    uint32_t pitch_pixels;
    uint32_t aligned_height;
    uint32_t bits_per_pixel;
    uint32_t pitch;           // bytes
    uint32_t tiles_per_row;
    uint32_t size;            // bytes
    uint32_t kernel68[2];     // rotation, swizzling range
    uint32_t format;          // the layer's format code
    uint32_t kernel80[14];    // the kernel's own words 80-132
};

static_assert(sizeof(StandardAllocationData) == kStandardAllocationDataSize);
static_assert(offsetof(StandardAllocationData, type) == 4);
static_assert(offsetof(StandardAllocationData, tiled) == 32);
static_assert(offsetof(StandardAllocationData, width) == 36);
static_assert(offsetof(StandardAllocationData, height) == 40);
static_assert(offsetof(StandardAllocationData, bits_per_pixel) == 52);
static_assert(offsetof(StandardAllocationData, pitch) == 56);
static_assert(offsetof(StandardAllocationData, size) == 64);
static_assert(offsetof(StandardAllocationData, format) == 76);

}  // namespace nivra
