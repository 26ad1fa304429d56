// The runtime's kernel side on the simulated machine: the graphics kernel
// stand-in with a started adapter of the real kernel-mode driver.
#include <cstring>
#include <map>

#include "platform/d3d9rt/kernel_side.h"
#include "platform/base/status.h"
#include "platform/dxgkrnl/allocations.h"
#include "platform/dxgkrnl/dxgk_display.h"
#include "platform/dxgkrnl/scheduler.h"

namespace d3d9rt {

namespace {

// NTSTATUS to the HRESULT the runtime answers with.
constexpr ULONG kResidentInVideoMemory = 1;

// Only STATUS_SUCCESS becomes S_OK. Any other status keeps just its low 16 bits under 0xC0000000,
// so 0xC01E0100 answers 0xC0000100, and a non-error code such as 0x00000103 answers the failure
// 0xC0000103.
HRESULT FromStatus(NTSTATUS s) { return s == STATUS_SUCCESS ? S_OK : static_cast<HRESULT>(0xC0000000u | (s & 0xFFFF)); }

// Turns the runtime's kernel calls into dxgk calls on one device. It borrows the device and the
// frame buffer and frees neither; the CPU copies in shadows_ are its own.
class GraphicsKernel : public Kernel {
public:
    GraphicsKernel(dxgk::Device* device, uint8_t* fb, uint64_t fb_bus) : device_(device), fb_(fb), fb_bus_(fb_bus) {}

    HRESULT QueryAdapterInfo(void* data, ULONG size) override {
        return FromStatus(dxgk::QueryAdapterInfo(device_, DXGKQAITYPE_UMDRIVERPRIVATE, nullptr, 0, data, size));
    }

    HRESULT CreateAllocation(const void* data, ULONG size, bool resource, ULONG* allocation,
                             ULONG* km_resource) override {
        std::vector<D3DKMT_HANDLE> handles;
        D3DKMT_HANDLE res = 0;
        // One allocation per call, so the list has a single {data, size} entry. A resource handle
        // is asked for only when `resource` is set; otherwise *km_resource becomes 0.
        const NTSTATUS s = dxgk::CreateAllocations(device_, {{data, size}}, resource, &handles, resource ? &res : nullptr);
        // Success with an empty handle list counts as failure, so S_OK means *allocation was
        // written. On failure both outputs stay untouched.
        if (s != STATUS_SUCCESS || handles.empty()) return FromStatus(s ? s : STATUS_UNSUCCESSFUL);
        *allocation = handles[0];
        *km_resource = res;
        return S_OK;
    }

    HRESULT DestroyAllocation(ULONG allocation) override {
        // The CPU copy goes with the handle: a pointer Lock returned into it ends here, and a
        // later allocation given the same number would start from zeroes.
        shadows_.erase(allocation);
        return FromStatus(dxgk::DestroyAllocations(device_, {allocation}));
    }

    HRESULT DestroyResource(ULONG km_resource) override { return FromStatus(dxgk::DestroyResource(device_, km_resource)); }

    HRESULT Render(const void* command, ULONG length, const void* allocations, ULONG count, const void* patches,
                   ULONG patch_count, ULONG* fence) override {
        // The caller's list is read as pairs of ULONGs, the handle and then a flags word whose bit
        // 0 marks a write.
        struct Entry {
            ULONG handle;
            ULONG flags;
        };
        const auto* list = static_cast<const Entry*>(allocations);
        dxgk::RenderRequest r;
        r.command = command;
        r.length = length;
        for (ULONG i = 0; i < count; ++i) {
            DXGK_ALLOCATIONLIST e{};
            // A zero handle still takes a zeroed entry, because patches name allocations by index:
            // with handles {5, 0, 7}, 7 must stay at index 2. A handle that fails to resolve ends
            // the call before anything is submitted, with *fence unwritten.
            if (list[i].handle) {
                const bool write = (list[i].flags & 1) != 0;
                const D3DKMT_HANDLE h = list[i].handle;
                const NTSTATUS s = dxgk::BuildAllocationList(device_, &h, &write, 1, &e);
                if (s != STATUS_SUCCESS) return FromStatus(s);
            }
            r.allocations.push_back(e);
        }
        for (ULONG i = 0; i < patch_count; ++i) {
            D3DDDI_PATCHLOCATIONLIST p;
            // Copied out bytewise, so the untyped patch buffer needs no particular alignment.
            std::memcpy(&p, static_cast<const uint8_t*>(patches) + i * sizeof p, sizeof p);
            r.patches.push_back(p);
        }
        const dxgk::Submission s = dxgk::Render(device_, r);
        *fence = s.fence;
        return FromStatus(s.status);
    }

    void* Lock(ULONG allocation) override {
        dxgk::AllocationView v;
        if (!dxgk::FindAllocation(device_, allocation, &v)) return nullptr;
        // As the kernel's lock does, the memory is handed out once the chip
        // has done the work submitted before (a bounded wait).
        dxgk::WaitForFence(device_, dxgk::SubmittedFence(device_));
        // Finds the allocation's segment and turns its offset into a pointer through the bus
        // address. With cpu_translated 0xE0001000, offset 0x200 and fb_bus_ 0xE0000000, the result
        // is fb_ + 0x1200. The test against fb_bus_ keeps the unsigned subtraction from wrapping;
        // a lower address falls through to the copy.
        for (const dxgk::Segment& seg : dxgk::Segments(device_).segments) {
            if (seg.id != v.segment || !fb_ || !seg.cpu_translated) continue;
            const uint64_t bus = seg.cpu_translated + v.offset;
            if (bus >= fb_bus_) return fb_ + (bus - fb_bus_);
        }
        // Memory the CPU does not reach directly: the runtime's own copy.
        std::vector<uint8_t>& shadow = shadows_[allocation];
        // Zero-filled on the first lock only; later locks get the same bytes back until
        // DestroyAllocation.
        if (shadow.empty()) shadow.assign(static_cast<size_t>(v.size), 0);
        return shadow.data();
    }

    uint64_t AllocationBytes(ULONG allocation) override {
        dxgk::AllocationView v;
        return dxgk::FindAllocation(device_, allocation, &v) ? v.size : 0;
    }

    // Lock leaves no state to undo: its pointer leads to the frame buffer or to a copy that is
    // kept.
    HRESULT Unlock(ULONG) override { return S_OK; }
    HRESULT Escape(void* data, ULONG size) override { return FromStatus(dxgk::Escape(device_, data, size)); }
    // Moves no pixels; the answer only tells whether the source is a known, non-zero allocation.
    HRESULT Present(ULONG source, ULONG) override {
        dxgk::AllocationView v;
        return source && dxgk::FindAllocation(device_, source, &v) ? S_OK : E_INVALIDARG;
    }
    HRESULT SetDisplayMode(ULONG primary) override {
        dxgk::AllocationView v;
        return primary && dxgk::FindAllocation(device_, primary, &v) ? S_OK : E_INVALIDARG;
    }
    HRESULT Flip(ULONG allocation, ULONG target) override {
        dxgk::AllocationView v;
        if (!allocation || !dxgk::FindAllocation(device_, allocation, &v)) return E_INVALIDARG;
        // As the graphics kernel queues a flip behind the rendering: the
        // work submitted before runs first (a bounded wait).
        dxgk::WaitForFence(device_, dxgk::SubmittedFence(device_));
        DXGKARG_SETVIDPNSOURCEADDRESS a = {};
        a.VidPnSourceId = target;
        a.PrimarySegment = v.segment;
        // The address is the offset within the segment named beside it, not the bus address that
        // Lock computes.
        a.PrimaryAddress.QuadPart = static_cast<int64_t>(v.offset);
        // The driver gets its own handle for the allocation, not the kernel handle the caller
        // passed.
        a.hAllocation = v.driver_allocation;
        return FromStatus(dxgk::SetSourceAddress(device_, &a));
    }
    ULONG Residency(ULONG) override { return kResidentInVideoMemory; }
    HRESULT ScanLine(ULONG target, ULONG* line, BOOLEAN* in_vblank) override {
        // Only the target goes in; the other two fields are answers, passed on only on success.
        DXGKARG_GETSCANLINE a = {target, FALSE, 0};
        const NTSTATUS s = dxgk::GetScanLine(device_, &a);
        if (s != STATUS_SUCCESS) return FromStatus(s);
        *line = a.ScanLine;
        *in_vblank = a.InVerticalBlank;
        return S_OK;
    }

private:
    dxgk::Device* device_;
    uint8_t* fb_;
    uint64_t fb_bus_;
    // Keyed by allocation handle. Map nodes do not move, so a pointer from Lock survives copies
    // being added for other allocations.
    std::map<ULONG, std::vector<uint8_t>> shadows_;
};

}  // namespace

// The device and the frame buffer must outlive the returned kernel. With a null frame_buffer, Lock
// serves every known allocation from a CPU copy.
std::unique_ptr<Kernel> MakeGraphicsKernel(dxgk::Device* device, uint8_t* frame_buffer, uint64_t frame_buffer_bus) {
    return std::make_unique<GraphicsKernel>(device, frame_buffer, frame_buffer_bus);
}

}  // namespace d3d9rt
