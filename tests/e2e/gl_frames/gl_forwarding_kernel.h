// A graphics kernel in front of another that hands every call on; a frame
// test derives from it and overrides the calls it watches.
#pragma once
#include "platform/base/graphics_kernel.h"

namespace nivra_test {

// Keeps one pointer as its whole state and makes the same call on it with untouched arguments, so
// results, failures and output values reach the caller as the inner kernel left them. An override
// that still wants the call to happen must pass it on itself, through the base method or k_.
class ForwardingKernel : public plat::GraphicsKernel {
public:
    // k must be non-null and outlive this object, since the methods dereference it unchecked.
    explicit ForwardingKernel(plat::GraphicsKernel* k) : k_(k) {}
    HRESULT QueryAdapterInfo(void* d, ULONG s) override { return k_->QueryAdapterInfo(d, s); }
    HRESULT CreateAllocation(const void* p, ULONG s, bool r, ULONG* a, ULONG* km) override {
        return k_->CreateAllocation(p, s, r, a, km);
    }
    HRESULT DestroyAllocation(ULONG a) override { return k_->DestroyAllocation(a); }
    HRESULT DestroyResource(ULONG r) override { return k_->DestroyResource(r); }
    HRESULT Render(const void* command, ULONG length, const void* allocations, ULONG allocation_count,
                   const void* patches, ULONG patch_count, ULONG* fence) override {
        return k_->Render(command, length, allocations, allocation_count, patches, patch_count, fence);
    }
    void* Lock(ULONG a) override { return k_->Lock(a); }
    uint64_t AllocationBytes(ULONG a) override { return k_->AllocationBytes(a); }
    HRESULT Unlock(ULONG a) override { return k_->Unlock(a); }
    HRESULT Escape(void* d, ULONG s) override { return k_->Escape(d, s); }
    HRESULT Present(ULONG s, ULONG d) override { return k_->Present(s, d); }
    HRESULT SetDisplayMode(ULONG p) override { return k_->SetDisplayMode(p); }
    ULONG Residency(ULONG a) override { return k_->Residency(a); }

protected:
    // Borrowed, as nothing here deletes it; protected so that overrides can reach the inner kernel
    // directly.
    plat::GraphicsKernel* k_;
};

}  // namespace nivra_test
