// A kernel side for the Direct3D runtime stand-in that answers on its own,
// for the trees without the kernel-mode driver (and for front-end tests
// that need no chip): the private adapter information of a chosen device,
// allocations as host blocks, the fence-page escapes with a page of its
// own, and a render that decodes the command stream and completes every
// fence it finds in the page at once. Records what it was given.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "platform/d3d9rt/kernel_side.h"

namespace nivra_test {

class AnsweringKernel : public d3d9rt::Kernel {
public:
    explicit AnsweringKernel(uint16_t device_id);
    ~AnsweringKernel() override;

    HRESULT QueryAdapterInfo(void* data, ULONG size) override;
    HRESULT CreateAllocation(const void* data, ULONG size, bool resource, ULONG* allocation, ULONG* km) override;
    HRESULT DestroyAllocation(ULONG allocation) override;
    HRESULT DestroyResource(ULONG km) override;
    HRESULT Render(const void* command, ULONG length, const void* allocations, ULONG count, const void* patches,
                   ULONG patch_count, ULONG* fence) override;
    void* Lock(ULONG allocation) override;
    uint64_t AllocationBytes(ULONG allocation) override;
    HRESULT Unlock(ULONG allocation) override;
    HRESULT Escape(void* data, ULONG size) override;
    HRESULT Present(ULONG source, ULONG destination) override;
    HRESULT SetDisplayMode(ULONG primary) override;
    ULONG Residency(ULONG allocation) override;

    struct Allocation {
        std::vector<uint8_t> private_data;
        std::vector<uint8_t> memory;
        ULONG resource = 0;
        ULONG residency = 1;
    };
    std::map<ULONG, Allocation> allocations;
    std::vector<std::vector<uint32_t>> submissions;  // the command words of each render
    std::vector<uint32_t> fences_written;             // fence values completed
    std::vector<uint8_t> adapter_info;                // what QueryAdapterInfo answers
    uint32_t fence_page_gpu = 0x00F00000;
    ULONG* fence_page = nullptr;
    // Residency of every allocation of a kernel resource.
    void SetResidency(ULONG km, ULONG status);
    // Forgets what was kept of the submissions so far (a long fuzz run keeps
    // a flat memory profile).
    void DropSubmissions() {
        submissions.clear();
        fences_written.clear();
    }

private:
    ULONG next_handle_ = 0x100;
    ULONG next_resource_ = 0x8000;
    ULONG next_slot_ = 2;
    ULONG submitted_ = 0;
};

}  // namespace nivra_test
