/*
 * Plays the kernel side of the driver's calls entirely in process memory. Allocations sit in a map
 * keyed by handle, which CreateAllocation fills and the lock, size, present and residency calls
 * search. Escape hands out the address of one host page, and Render stores the fence values it
 * decodes into that same page, so a caller that mapped it sees its fences land before Render
 * returns.
 */
#include "tools/answering_kernel/answering_kernel.h"

#include <cstdlib>
#include <cstring>

#include "nivra/allocation_private_data.h"
#include "nivra/escape_fence.h"
#include "nivra/private_adapter_info.h"
#include "nivra/shared_fence_page.h"
#include "platform/base/status.h"
#include "tools/decoder/command_decoder.h"

namespace nivra_test {

AnsweringKernel::AnsweringKernel(uint16_t device_id) {
    nivra::PrivateAdapterInfo info = {};
    info.VendorId = 0x5333;
    info.DeviceId = device_id;
    info.BaseClass = 3;
    info.ReservedAreaSize = 0x800000;
    adapter_info.resize(sizeof info);
    std::memcpy(adapter_info.data(), &info, sizeof info);
    // aligned_alloc wants a size that is a multiple of the alignment, which one constant for both
    // meets. The memory comes uninitialised, hence the clearing before any fence word is read.
    fence_page = static_cast<ULONG*>(std::aligned_alloc(nivra::kFencePageBytes, nivra::kFencePageBytes));
    std::memset(fence_page, 0, nivra::kFencePageBytes);
}

AnsweringKernel::~AnsweringKernel() { std::free(fence_page); }

HRESULT AnsweringKernel::QueryAdapterInfo(void* data, ULONG size) {
    if (size != adapter_info.size()) return E_INVALIDARG;
    std::memcpy(data, adapter_info.data(), size);
    return S_OK;
}

HRESULT AnsweringKernel::CreateAllocation(const void* data, ULONG size, bool resource, ULONG* allocation, ULONG* km) {
    // The minimum is checked first because the copy below reads that many bytes. A longer blob is
    // accepted and kept whole in private_data.
    if (!data || size < nivra::kAllocationPrivateDataMinSize) return E_INVALIDARG;
    nivra::AllocationPrivateData pd;
    std::memcpy(&pd, data, nivra::kAllocationPrivateDataMinSize);
    if (pd.Size == 0 || pd.Size > (64u << 20)) return E_INVALIDARG;
    Allocation a;
    a.private_data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    a.memory.assign(pd.Size, 0);
    *km = resource ? next_resource_++ : 0;
    a.resource = *km;
    *allocation = next_handle_++;
    allocations[*allocation] = std::move(a);
    return S_OK;
}

HRESULT AnsweringKernel::DestroyAllocation(ULONG allocation) { return allocations.erase(allocation) ? S_OK : E_INVALIDARG; }

HRESULT AnsweringKernel::DestroyResource(ULONG km) {
    bool any = false;
    for (auto it = allocations.begin(); it != allocations.end();) {
        if (it->second.resource == km) {
            it = allocations.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    return any ? S_OK : E_INVALIDARG;
}

HRESULT AnsweringKernel::Render(const void* command, ULONG length, const void*, ULONG, const void*, ULONG,
                                ULONG* fence) {
    if (length % 4) return E_INVALIDARG;
    const auto* w = static_cast<const uint32_t*>(command);
    submissions.emplace_back(w, w + length / 4);
    // The work is done at once: every fence the stream writes into the page lands.
    for (const PortEvent& e : DecodeCommands(submissions.back()).PortEvents()) {
        if (e.kind != PortEvent::Fence) continue;
        // With the page at 0x00F00000, a fence to 0x00F00010 lands in word 4. One outside the page
        // or off a 4-byte boundary is neither stored nor recorded.
        if (e.address >= fence_page_gpu && e.address < fence_page_gpu + nivra::kFencePageBytes && e.address % 4 == 0) {
            fence_page[(e.address - fence_page_gpu) / 4] = e.value;
            fences_written.push_back(e.value);
        }
    }
    *fence = ++submitted_;
    // Stored after the stream's own fences, so this word ends up equal to *fence even if the
    // stream wrote there too.
    fence_page[nivra::kFenceWordSubmission] = submitted_;
    return S_OK;
}

// The pointer aims into the allocation's own block, which later insertions into the map do not
// move. It dies with the allocation.
void* AnsweringKernel::Lock(ULONG allocation) {
    auto it = allocations.find(allocation);
    return it == allocations.end() ? nullptr : it->second.memory.data();
}

uint64_t AnsweringKernel::AllocationBytes(ULONG allocation) {
    auto it = allocations.find(allocation);
    return it == allocations.end() ? 0 : it->second.memory.size();
}

HRESULT AnsweringKernel::Unlock(ULONG allocation) { return allocations.count(allocation) ? S_OK : E_INVALIDARG; }

HRESULT AnsweringKernel::Escape(void* data, ULONG size) {
    if (size != nivra::kFencePageEscapeSize) return E_NOTIMPL;
    nivra::FencePageEscape e;
    // Works on a local copy that goes back only on success, so a refused escape leaves the
    // caller's buffer as it was.
    std::memcpy(&e, data, sizeof e);
    if (e.Kind != nivra::kFenceEscapeKind) return E_INVALIDARG;
    switch (e.Operation) {
    case nivra::kFenceEscapeMapPage:
        // Result is where the process reads the page; PhysicalAddress is what command words must
        // name for their fences to land in it.
        e.Result = reinterpret_cast<uintptr_t>(fence_page);
        e.PhysicalAddress = fence_page_gpu;
        break;
    case nivra::kFenceEscapeAllocSlot:
        // Slots go out in rising order from 2, and a release puts none back.
        if (next_slot_ >= nivra::kFenceSlotCount) return E_OUTOFMEMORY;
        e.Result = next_slot_++;
        break;
    case nivra::kFenceEscapeReleaseSlot: break;
    default: return E_INVALIDARG;
    }
    std::memcpy(data, &e, sizeof e);
    return S_OK;
}

HRESULT AnsweringKernel::Present(ULONG source, ULONG) { return allocations.count(source) ? S_OK : E_INVALIDARG; }
HRESULT AnsweringKernel::SetDisplayMode(ULONG primary) { return allocations.count(primary) ? S_OK : E_INVALIDARG; }

// Searches by resource number, not by allocation handle. An unknown resource reports 1, the same
// as a new allocation.
ULONG AnsweringKernel::Residency(ULONG km) {
    for (const auto& [handle, a] : allocations) {
        if (a.resource == km) return a.residency;
    }
    return 1;
}

void AnsweringKernel::SetResidency(ULONG km, ULONG status) {
    for (auto& [handle, a] : allocations) {
        if (a.resource == km) a.residency = status;
    }
}

}  // namespace nivra_test
