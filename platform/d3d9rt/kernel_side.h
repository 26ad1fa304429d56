// The kernel side of the Direct3D runtime stand-in: what the runtime's
// device callbacks ask of the graphics kernel. Plain types only, so that
// both the runtime's and the graphics kernel's definitions can meet here.
#pragma once
#include <cstdint>
#include <memory>
#include "platform/base/types.h"

namespace dxgk {
struct Device;
}

namespace d3d9rt {

// What the runtime asks of the graphics kernel.
class Kernel {
public:
    virtual ~Kernel() = default;
    // The driver's private adapter information (DXGKQAITYPE_UMDRIVERPRIVATE).
    virtual HRESULT QueryAdapterInfo(void* data, ULONG size) = 0;
    // One allocation with its private data; with `resource`, in a kernel
    // resource (made with the first allocation, returned in *km_resource).
    virtual HRESULT CreateAllocation(const void* private_data, ULONG size, bool resource, ULONG* allocation,
                                     ULONG* km_resource) = 0;
    virtual HRESULT DestroyAllocation(ULONG allocation) = 0;
    virtual HRESULT DestroyResource(ULONG km_resource) = 0;
    // The first `length` bytes of the command buffer with its lists (8-byte
    // allocation entries {handle, flags bit 0 write}, 24-byte patch
    // locations), as the graphics kernel runs them (Render, Patch,
    // SubmitCommand). *fence is the submission's fence.
    virtual HRESULT Render(const void* command, ULONG length, const void* allocations,
                           ULONG allocation_count, const void* patches, ULONG patch_count,
                           ULONG* fence) = 0;
    // The CPU address of an allocation (null when it has none).
    virtual void* Lock(ULONG allocation) = 0;
    // The bytes behind that address (0 for an unknown allocation).
    virtual uint64_t AllocationBytes(ULONG allocation) = 0;
    virtual HRESULT Unlock(ULONG allocation) = 0;
    virtual HRESULT Escape(void* data, ULONG size) = 0;
    virtual HRESULT Present(ULONG source, ULONG destination) = 0;
    virtual HRESULT SetDisplayMode(ULONG primary) = 0;
    // Residency of an allocation: 1 video memory, 2 shared memory, 3 not resident.
    virtual ULONG Residency(ULONG allocation) = 0;
};

// The graphics kernel stand-in with a started adapter of the real driver
// (scheduler attached); the frame buffer is reached through `frame_buffer`
// at bus address `frame_buffer_bus` for CPU locks of local memory.
std::unique_ptr<Kernel> MakeGraphicsKernel(dxgk::Device* device, uint8_t* frame_buffer, uint64_t frame_buffer_bus);

}  // namespace d3d9rt
