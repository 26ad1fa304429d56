// The graphics kernel's memory manager, as far as the stand-in plays it:
// the adapter-information queries, devices, and allocations. Allocations
// get a user handle (D3DKMT_HANDLE) that maps to the driver's hAllocation,
// and a place in one of the driver's segments (a bump allocator per
// segment, from the start or, when asked, from the end). Command buffers
// reference allocations by handle; BuildAllocationList turns those into the
// DXGK_ALLOCATIONLIST entries Render and Patch receive.
//
// Segments are learnt from the driver by DXGKQAITYPE_QUERYSEGMENT, once per
// device (the first allocation queries them when no one has yet). Bus
// addresses: a local-memory segment starts at its CpuTranslatedAddress (the
// frame buffer), an aperture segment at the device's AGP aperture base.
//
// Every routine calls the driver with the stand-in's mutex released.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>
#include "platform/dxgkrnl/dxgk_memory.h"
#include "platform/dxgkrnl/dxgkrnl.h"

namespace dxgk {

struct Device;

struct Segment {
    ULONG id;                   // 1-based
    ULONG flags;                // DXGK_SEGMENTFLAGS_*
    uint64_t base_address;      // GPU address of offset 0
    uint64_t cpu_translated;    // CPU bus address of offset 0 (CPU-visible segments)
    uint64_t bus_base;          // where the chip reaches offset 0
    uint64_t size;
    uint64_t commit_limit;
};

struct SegmentLayout {
    std::vector<Segment> segments;
    ULONG paging_segment = 0;
    ULONG paging_buffer_size = 0;
    ULONG paging_private_size = 0;
};

// DxgkDdiQueryAdapterInfo with the given buffers.
NTSTATUS QueryAdapterInfo(Device* device, DXGK_QUERYADAPTERINFOTYPE type, void* input,
                          ULONG input_size, void* output, ULONG output_size);
// The segment query as the graphics kernel runs it: the count first, then
// the descriptors, with the device's AGP aperture. Sets up placement for
// the device (again, when called again) and returns the layout.
NTSTATUS QuerySegments(Device* device, SegmentLayout* layout = nullptr);
// The layout learnt so far (empty before any query).
SegmentLayout Segments(const Device* device);

// DxgkDdiCreateDevice / DxgkDdiDestroyDevice.
NTSTATUS CreateDevice(Device* device, HANDLE* driver_device, DXGK_DEVICEINFO* info = nullptr);
NTSTATUS DestroyDevice(Device* device, HANDLE driver_device);

// One allocation of a create call: its private data (user-mode drivers
// send nivra::AllocationPrivateData).
struct AllocationRequest {
    const void* private_data;
    ULONG private_size;
};

// Creates the allocations through DxgkDdiCreateAllocation and places them.
// With `resource` a resource is created (the driver's hResource) and its
// handle returned in *resource_handle. On any failure nothing stays: what
// the driver created is destroyed again. STATUS_GRAPHICS_NO_VIDEO_MEMORY
// when a segment is full; STATUS_INVALID_PARAMETER when the driver names no
// segment the device has.
NTSTATUS CreateAllocations(Device* device, const std::vector<AllocationRequest>& requests,
                           bool resource, std::vector<D3DKMT_HANDLE>* handles,
                           D3DKMT_HANDLE* resource_handle = nullptr);
// A standard allocation: GetStandardAllocationDriverData (sizes, then the
// data), then CreateAllocation with the driver's data. `surface_data` is
// the D3DKMDT_*SURFACEDATA record of the type (its Pitch is filled).
NTSTATUS CreateStandardAllocation(Device* device, D3DKMDT_STANDARDALLOCATION_TYPE type,
                                  void* surface_data, D3DKMT_HANDLE* handle);
// DxgkDdiDestroyAllocation for the listed allocations.
NTSTATUS DestroyAllocations(Device* device, const std::vector<D3DKMT_HANDLE>& handles);
// DxgkDdiDestroyAllocation with DestroyResource: the resource and all its allocations.
NTSTATUS DestroyResource(Device* device, D3DKMT_HANDLE resource);
// DxgkDdiDescribeAllocation.
NTSTATUS DescribeAllocation(Device* device, D3DKMT_HANDLE handle, DXGKARG_DESCRIBEALLOCATION* out);
// DxgkDdiOpenAllocation on a driver device; the device-specific handles.
NTSTATUS OpenAllocations(Device* device, HANDLE driver_device,
                         const std::vector<D3DKMT_HANDLE>& handles,
                         std::vector<HANDLE>* device_specific);

struct AllocationView {
    HANDLE driver_allocation;   // hAllocation
    D3DKMT_HANDLE resource;     // 0 when not part of a resource
    DXGK_ALLOCATIONINFO info;   // as the driver filled it
    ULONG segment;              // where it lives
    uint64_t offset;            // in the segment
    uint64_t size;              // placed bytes (page-rounded)
    uint64_t bus_address;       // where the chip reaches it
};
bool FindAllocation(const Device* device, D3DKMT_HANDLE handle, AllocationView* view);
size_t LiveAllocations(const Device* device);
uint64_t SegmentBytesInUse(const Device* device, ULONG segment);

// The allocation list of a command buffer: one entry per handle, with the
// driver's handle, the segment, PhysicalAddress = segment BaseAddress +
// offset, and the write flag when `writes` (may be null) says so.
// STATUS_INVALID_HANDLE for an unknown handle (entries before it are
// written).
NTSTATUS BuildAllocationList(const Device* device, const D3DKMT_HANDLE* handles, const bool* writes,
                             size_t count, DXGK_ALLOCATIONLIST* list);

// Stand-in internals (dxgk_state.h's mutex held): DxgkCbGetHandleData, and
// dropping a device's table when its resources are released.
PVOID AllocationHandleDataLocked(const DXGKARGCB_GETHANDLEDATA* args);
size_t AllocationsReleaseLocked(Device* device);

}  // namespace dxgk
