// The graphics kernel's side as the user-mode stand-ins reach it: what the
// Direct3D runtime's device callbacks and gdi32's kernel thunks ask of the
// graphics kernel, and the allocation records both hand over. Plain types
// only, so that the runtimes' and the graphics kernel's definitions can
// meet here.
#pragma once
#include <cstdint>
#include "platform/base/types.h"

using D3DKMT_HANDLE_UM = ULONG;  // a kernel allocation or resource handle in user mode

// One allocation of a create request (the caller's private data with it).
struct D3DDDI_ALLOCATIONINFO {
    D3DKMT_HANDLE_UM hAllocation;   // out
    const void* pSystemMem;
    void* pPrivateDriverData;
    ULONG PrivateDriverDataSize;
    ULONG VidPnSourceId;
    ULONG Flags;                    // D3DDDI_ALLOCINFO_PRIMARY
};
constexpr ULONG D3DDDI_ALLOCINFO_PRIMARY = 0x1;

// One allocation of an opened resource.
struct D3DDDI_OPENALLOCATIONINFO {
    D3DKMT_HANDLE_UM hAllocation;
    const void* pPrivateDriverData;
    ULONG PrivateDriverDataSize;
};
#if defined(__i386__)
static_assert(sizeof(D3DDDI_OPENALLOCATIONINFO) == 12);
#endif

namespace plat {

// What a runtime asks of the graphics kernel.
class GraphicsKernel {
public:
    virtual ~GraphicsKernel() = default;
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
    // Where the display controller that shows `target` scans (the driver's
    // scan-line service); not implemented where the kernel side has none.
    virtual HRESULT ScanLine(ULONG target, ULONG* line, BOOLEAN* in_vblank) {
        return static_cast<HRESULT>(0x80004001);  // E_NOTIMPL
    }
    // A flip: once the work submitted before has run, the display controller
    // that shows `target` scans out `allocation` (the driver's source
    // address service); not implemented where the kernel side has none.
    virtual HRESULT Flip(ULONG allocation, ULONG target) {
        return static_cast<HRESULT>(0x80004001);  // E_NOTIMPL
    }
};

}  // namespace plat
