// Allocations: the kernel's allocation record (KmdAllocation), resource
// lists, and the allocation DDIs. User-mode allocations carry
// AllocationPrivateData (nivra/allocation_private_data.h) pointing at a
// layer surface in user memory; the geometry read from there is copied once
// into the record and checked before anything relies on it. Standard
// allocations carry a KmdAllocation the driver produced itself, and only
// records it handed out are taken as such.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/dxgkrnl/dxgk_memory.h"
#include "miniport/core/standard_records.h"
#include "nivra/standard_allocation_data.h"

struct AdapterContext;
struct KmdResourceList;

// The allocation record: hAllocation for the graphics kernel, and the
// 136-byte private data of standard allocations.
struct KmdAllocation {
    uint32_t standard;         // 1 standard allocation, 0 one made from AllocationPrivateData
    uint32_t standard_type;    // D3DKMDT_STANDARDALLOCATION_TYPE
    uint32_t vidpn_source_id;
    uint32_t flags;            // DXGK_ALLOCFLAG_* (CpuVisible, Swizzled, Overlay)
    uint32_t reserved16;
    uint32_t segment_id;
    uint32_t from_end;         // 1: allocate from the end of the segment
    uint32_t reserved28;
    uint32_t tiled;
    uint32_t width;            // pixels
    uint32_t height;           // rows
    uint32_t pitch_pixels;
    uint32_t aligned_height;   // rounded up to whole tiles (height when not tiled)
    uint32_t bits_per_pixel;
    uint32_t pitch;            // bytes
    uint32_t tiles_per_row;
    uint32_t size;             // bytes
    uint32_t rotation;         // degrees, read by the swizzling ranges
    uint32_t swizzle_range;    // set by DxgkDdiAcquireSwizzlingRange
    uint32_t format;           // layer format code
    uint64_t swizzle_address;  // CPU-translated address of the acquired swizzling range
    uint32_t refresh_numerator;
    uint32_t refresh_denominator;
    AdapterContext* adapter;   // set on creation
    uint64_t reserved104;
    KmdResourceList* resource; // or null
    KmdAllocation* next;       // in the resource list
    KmdAllocation* prev;
};

constexpr uint32_t kKmdAllocationSize = 136;
static_assert(sizeof(void*) == 8, "the kernel-mode driver is built for 64-bit only");
static_assert(sizeof(KmdAllocation) == kKmdAllocationSize);
static_assert(offsetof(KmdAllocation, standard_type) == 4);
static_assert(offsetof(KmdAllocation, vidpn_source_id) == 8);
static_assert(offsetof(KmdAllocation, flags) == 12);
static_assert(offsetof(KmdAllocation, segment_id) == 20);
static_assert(offsetof(KmdAllocation, from_end) == 24);
static_assert(offsetof(KmdAllocation, tiled) == 32);
static_assert(offsetof(KmdAllocation, width) == 36);
static_assert(offsetof(KmdAllocation, height) == 40);
static_assert(offsetof(KmdAllocation, pitch_pixels) == 44);
static_assert(offsetof(KmdAllocation, aligned_height) == 48);
static_assert(offsetof(KmdAllocation, bits_per_pixel) == 52);
static_assert(offsetof(KmdAllocation, pitch) == 56);
static_assert(offsetof(KmdAllocation, tiles_per_row) == 60);
static_assert(offsetof(KmdAllocation, size) == 64);
static_assert(offsetof(KmdAllocation, rotation) == 68);
static_assert(offsetof(KmdAllocation, swizzle_range) == 72);
static_assert(offsetof(KmdAllocation, format) == 76);
static_assert(offsetof(KmdAllocation, swizzle_address) == 80);
static_assert(offsetof(KmdAllocation, refresh_numerator) == 88);
static_assert(offsetof(KmdAllocation, refresh_denominator) == 92);
static_assert(offsetof(KmdAllocation, adapter) == 96);
static_assert(offsetof(KmdAllocation, resource) == 112);
static_assert(offsetof(KmdAllocation, next) == 120);
static_assert(offsetof(KmdAllocation, prev) == 128);
// What the user-mode drivers read of a standard allocation's record.
static_assert(kKmdAllocationSize == nivra::kStandardAllocationDataSize);
static_assert(offsetof(KmdAllocation, standard_type) == offsetof(nivra::StandardAllocationData, type) &&
              offsetof(KmdAllocation, width) == offsetof(nivra::StandardAllocationData, width) &&
              offsetof(KmdAllocation, height) == offsetof(nivra::StandardAllocationData, height) &&
              offsetof(KmdAllocation, bits_per_pixel) == offsetof(nivra::StandardAllocationData, bits_per_pixel) &&
              offsetof(KmdAllocation, pitch) == offsetof(nivra::StandardAllocationData, pitch) &&
              offsetof(KmdAllocation, size) == offsetof(nivra::StandardAllocationData, size) &&
              offsetof(KmdAllocation, format) == offsetof(nivra::StandardAllocationData, format));

// The standard-allocation records handed out and not yet used
// (core/standard_records.h) hold the record up to its links.
static_assert(kStandardRecordCompared == offsetof(KmdAllocation, resource));
void StandardRecordsReset(AdapterContext* ctx);

// Flags user private data may give an allocation.
constexpr uint32_t kUserAllocationFlags = DXGK_ALLOCFLAG_CPUVISIBLE | DXGK_ALLOCFLAG_SWIZZLED | DXGK_ALLOCFLAG_OVERLAY;
// Flags of the driver's standard records.
constexpr uint32_t kStandardAllocationFlags = DXGK_ALLOCFLAG_CPUVISIBLE | DXGK_ALLOCFLAG_SWIZZLED;

// A resource: its allocations, oldest first (new ones join at the newest end).
struct KmdResourceList {
    uint32_t count;
    uint32_t reserved;
    KmdAllocation* oldest;
    KmdAllocation* newest;
};
static_assert(sizeof(KmdResourceList) == 24);

constexpr uint32_t kAllocationPriority = 0x78000000;
constexpr uint32_t kStandardAlignment = 4096;

// Tiles are 4096 bytes: 64 bytes x 64 rows at 8 bits per pixel, 128 bytes x
// 32 rows at 16 and 32.
constexpr uint32_t kTileBytes = 4096;
constexpr uint32_t TileWidthBytes(uint32_t bits_per_pixel) { return bits_per_pixel == 8 ? 64 : 128; }
constexpr uint32_t TileHeightRows(uint32_t bits_per_pixel) { return bits_per_pixel == 8 ? 64 : 32; }

// The segment placement code `placement` of AllocationPrivateData selects
// on this adapter: 3 system memory, 1 and 2 the aperture (local video memory
// when the adapter has no aperture segment), anything else local.
uint32_t SegmentForPlacement(const AdapterContext* ctx, uint32_t placement);
// The segment set the graphics kernel is given for an allocation with
// `segment_id`: that segment's bit; for system memory (id 0) the aperture,
// or local video memory without one.
uint32_t SegmentSetFor(const AdapterContext* ctx, uint32_t segment_id);

NTSTATUS DxgkDdiCreateAllocation(HANDLE adapter, DXGKARG_CREATEALLOCATION* args);
NTSTATUS DxgkDdiDestroyAllocation(HANDLE adapter, const DXGKARG_DESTROYALLOCATION* args);
NTSTATUS DxgkDdiDescribeAllocation(HANDLE adapter, DXGKARG_DESCRIBEALLOCATION* args);
NTSTATUS DxgkDdiGetStandardAllocationDriverData(HANDLE adapter,
                                                DXGKARG_GETSTANDARDALLOCATIONDRIVERDATA* args);
NTSTATUS DxgkDdiOpenAllocation(HANDLE device, const DXGKARG_OPENALLOCATION* args);
