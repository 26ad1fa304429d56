// Pool, contiguous memory, physical addresses, memory descriptor lists and
// their mappings, I/O-space mappings and the physical-memory section.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "platform/base/physmem.h"
#include "platform/base/userguard.h"
#include "platform/hal/io.h"
#include "platform/ntos/ntos_state.h"

using namespace ntos;

namespace {

// The bits of an address that lie within a page: `a & kPageMask` is the offset in the page, `a &
// ~kPageMask` the start of the page.
constexpr uintptr_t kPageMask = PAGE_SIZE - 1;

// Runs a fault point; on a hit stores the armed status (or `fallback` when
// the point was armed without one) and returns true.
bool Fault(const char* point, NTSTATUS* status, NTSTATUS fallback) {
    int32_t armed = -1;
    if (!plat::FaultHit(point, &armed)) return false;
    if (status != nullptr) *status = armed == -1 ? fallback : armed;
    return true;
}

// For routines that report failure as a null pointer and have no status to fill.
bool Fault(const char* point) { return plat::FaultHit(point); }

// PoolFreeLocked recognises descriptors by this tag and drops the state kept for them, so each
// descriptor has to be allocated with it.
const uint32_t kMdlTag = plat::MakeTag("Mdl ");
const uint32_t kContiguousTag = plat::MakeTag("Cont");

// Pool block without the service's fault point (used for the stand-in's own
// descriptors); the tracker's points still apply.
void* PoolAllocLocked(SIZE_T bytes, ULONG tag) {
    // An empty request still gets a block of its own, with an address that can be recorded and
    // freed.
    const size_t size = bytes == 0 ? 1 : bytes;
    void* p = plat::TrackedAlloc(size, tag, "pool");
    if (p == nullptr) return nullptr;
    // Pool memory counts as simulated RAM from here on, so it has physical addresses and can be
    // described by a descriptor.
    plat::PhysRegisterHost(p, size);
    S().pool[reinterpret_cast<uintptr_t>(p)] = size;
    return p;
}

void ForgetDescriptorLocked(MDL* mdl);

// Frees a pool block; false (nothing freed) when it is not a live block.
bool PoolFreeLocked(void* p, ULONG tag) {
    // Checks first, then cleans up, then frees. Both refusals leave the block alive and on record,
    // so a later correct free still works.
    State& s = S();
    auto it = s.pool.find(reinterpret_cast<uintptr_t>(p));
    if (it == s.pool.end()) {
        RecordMisuse(&s.bad_frees, "ExFreePoolWithTag: not a live pool block");
        return false;
    }
    // A tag of zero skips the comparison; IoFreeMdl relies on that.
    if (tag != 0 && plat::TrackedTag(p) != tag) {
        RecordMisuse(&s.bad_frees, "ExFreePoolWithTag: tag does not match the block");
        return false;
    }
    // Everything keyed by addresses in the block goes while the block still exists and its size is
    // known. Were the memory freed first, a new block at the same address could meet the old
    // state.
    ForgetDispatcherObjectsInLocked(p, it->second);
    if (plat::TrackedTag(p) == kMdlTag) ForgetDescriptorLocked(static_cast<MDL*>(p));
    plat::PhysUnregisterHost(p);
    s.pool.erase(it);
    plat::TrackedFree(p);
    return true;
}

// Frame number of the page that holds `a` (a translated RAM address).
PFN_NUMBER FrameOf(const uint8_t* a) {
    // HostToPhys gives zero for an address that is not RAM, and zero is passed on as the frame
    // number for "no page".
    const uint64_t phys = plat::HostToPhys(a);
    if (phys == 0) return 0;
    // The offset in the page is taken off before the shift: for an address ending in 0x123 with
    // physical address 0x5123, 0x5000 remains and the frame is 5.
    return static_cast<PFN_NUMBER>((phys - (reinterpret_cast<uintptr_t>(a) & kPageMask)) >> PAGE_SHIFT);
}

// Fills the frame array of `mdl` from its virtual range; false when a page
// is not simulated RAM.
bool FillFramesFromVa(MDL* mdl) {
    auto* va = static_cast<uint8_t*>(MmGetMdlVirtualAddress(mdl));
    const size_t pages = AddressAndSizeToSpanPages(va, mdl->ByteCount);
    auto* start = static_cast<uint8_t*>(mdl->StartVa);
    PFN_NUMBER* frames = MmGetMdlPfnArray(mdl);
    bool all = true;
    for (size_t i = 0; i < pages; ++i) {
        // The first page is probed at the buffer's own start, since memory before it in the same
        // page may not be registered. Later pages are probed at their beginning.
        uint8_t* a = std::max(va, start + i * PAGE_SIZE);
        frames[i] = FrameOf(a);
        // The loop goes on after a miss, so each slot of the array gets a value.
        if (frames[i] == 0) all = false;
    }
    return all;
}

// Makes the same page-by-page probe as FillFramesFromVa, without a descriptor, and stops at the
// first page that is not RAM.
bool RangeIsRam(uint8_t* va, size_t len) {
    auto* start = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(va) & ~kPageMask);
    const size_t pages = AddressAndSizeToSpanPages(va, len);
    for (size_t i = 0; i < pages; ++i) {
        if (plat::HostToPhys(std::max(va, start + i * PAGE_SIZE)) == 0) return false;
    }
    return true;
}

// The host address of the physical run of an allocated page list, or null
// when the pages are not one run.
void* RunOfAllocatedPages(MDL* mdl) {
    // A mapping is returned as a single address, so the pages must follow each other twice over:
    // in frame number and in host memory. Frames 7, 8, 9 can qualify; 7, 9 cannot. Byte count
    // zero, as left by MmFreePagesFromMdl, gives null.
    const size_t pages = mdl->ByteCount / PAGE_SIZE;
    if (pages == 0) return nullptr;
    const PFN_NUMBER* frames = MmGetMdlPfnArray(mdl);
    auto* host0 = static_cast<uint8_t*>(
        plat::PhysToHost(static_cast<uint64_t>(frames[0]) << PAGE_SHIFT, PAGE_SIZE));
    if (host0 == nullptr) return nullptr;
    for (size_t i = 1; i < pages; ++i) {
        if (frames[i] != frames[0] + i) return nullptr;
        if (plat::PhysToHost(static_cast<uint64_t>(frames[i]) << PAGE_SHIFT, PAGE_SIZE) !=
            host0 + i * PAGE_SIZE) {
            return nullptr;
        }
    }
    return host0;
}

// Searches the processes one by one, because a descriptor may be unlocked or freed while another
// process than the current one holds the mapping.
bool MdlUserMappedLocked(const MDL* mdl) {
    for (auto& p : S().processes) {
        for (const NtosUserMapping& m : p->mappings) {
            if (m.mdl == mdl) return true;
        }
    }
    return false;
}

// Drops a reference to the RAM registration that starts at `base`.
void ReleaseRamRegistrationLocked(uintptr_t base) {
    State& s = S();
    // A base of zero means the lock made no use of a registration, and the loop ends before it
    // starts.
    for (auto r = s.ram_registrations.begin(); base != 0 && r != s.ram_registrations.end(); ++r) {
        if (reinterpret_cast<uintptr_t>(r->base) == base && r->refs > 0) {
            // Locks that overlap share one registration, so the memory stops being RAM only with
            // the last of them. The base is needed for unregistering, so the entry is erased after
            // that; the return keeps the dead iterator from being used.
            if (--r->refs == 0) {
                plat::PhysUnregisterHost(r->base);
                s.ram_registrations.erase(r);
            }
            return;
        }
    }
}

// A descriptor freed while the stand-in still holds state for it: the
// state is dropped, and the misuse recorded, so that a later block at the
// same address inherits nothing. Pages still allocated to it stay lost.
void ForgetDescriptorLocked(MDL* mdl) {
    // Called by PoolFreeLocked before the memory goes. The pointer serves as the key in each table
    // here.
    State& s = S();
    auto l = s.locked.find(mdl);
    if (l != s.locked.end()) {
        RecordMisuse(&s.misuse, "descriptor freed with its pages locked");
        ReleaseRamRegistrationLocked(l->second);
        s.locked.erase(l);
    }
    if (s.kernel_mapped.erase(mdl) != 0) RecordMisuse(&s.misuse, "descriptor freed while mapped");
    if (s.page_runs.erase(mdl) != 0) RecordMisuse(&s.misuse, "descriptor freed with its pages");
    for (auto& p : s.processes) {
        // Erasing yields the next element, so the loop advances by itself only when nothing was
        // removed. The guard range is taken off first, while the entry still holds its base and
        // size.
        for (auto m = p->mappings.begin(); m != p->mappings.end();) {
            if (m->mdl == mdl) {
                RecordMisuse(&s.misuse, "descriptor freed while mapped for a user");
                GuardRemoveLocked(m->base, m->size);
                m = p->mappings.erase(m);
            } else {
                ++m;
            }
        }
    }
}

// Turns a process handle into its record, with the pseudo-handle standing for the current process.
// Unknown handles and handles of other kinds both give null. The caller holds the mutex.
NtosProcess* ResolveProcessHandleLocked(HANDLE process) {
    if (process == NtCurrentProcess()) return CurrentProcessLocked();
    auto it = S().handles.find(reinterpret_cast<uintptr_t>(process));
    if (it == S().handles.end() || it->second.kind != HandleKind::Process) return nullptr;
    return static_cast<NtosProcess*>(it->second.object);
}

// Records a call above `limit` and lets it continue. IRQLs are ordered numbers, so a lower level
// passes. The mutex must be held for the record.
void CheckIrqlAtMost(KIRQL limit, const char* what) {
    if (ThreadIrql() > limit) RecordMisuse(&S().irql_violations, what);
}

}  // namespace

// ---------------------------------------------------------------------------
// Pool.

PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag) {
    // The fault point is asked before the lock is taken, and a hit looks to the caller like
    // exhausted memory.
    if (Fault("ntos.ExAllocatePoolWithTag")) return nullptr;
    std::lock_guard<std::mutex> lock(S().mu);
    // Paged pool has the stricter limit. At dispatch level a paged request is recorded and a
    // non-paged one is not; above dispatch level a paged request is recorded twice.
    if (type == PagedPool) CheckIrqlAtMost(APC_LEVEL, "paged pool allocated above APC level");
    CheckIrqlAtMost(DISPATCH_LEVEL, "pool allocated above dispatch level");
    return PoolAllocLocked(bytes, tag);
}

void ExFreePoolWithTag(PVOID p, ULONG tag) {
    std::lock_guard<std::mutex> lock(S().mu);
    // A null block is recorded as a bad free, whereas IoFreeMdl ignores null.
    if (p == nullptr) {
        RecordMisuse(&S().bad_frees, "ExFreePoolWithTag: null block");
        return;
    }
    PoolFreeLocked(p, tag);
}

// ---------------------------------------------------------------------------
// Contiguous memory and physical addresses.

PVOID MmAllocateContiguousMemorySpecifyCache(SIZE_T bytes, PHYSICAL_ADDRESS lowest,
                                             PHYSICAL_ADDRESS highest, PHYSICAL_ADDRESS boundary,
                                             MEMORY_CACHING_TYPE cache) {
    // Allocates one physical run within the given limits and enters it with its size, cache type
    // and tracker token. The block counts as live for the free routine only after that last step.
    if (Fault("ntos.MmAllocateContiguousMemorySpecifyCache")) return nullptr;
    if (bytes == 0 || cache >= MmMaximumCacheType) return nullptr;
    if (lowest.QuadPart < 0 || highest.QuadPart < lowest.QuadPart || boundary.QuadPart < 0) {
        return nullptr;
    }
    {
        // The mutex is taken just for the check and released before the allocation; it is taken
        // again to store the block.
        std::lock_guard<std::mutex> lock(S().mu);
        CheckIrqlAtMost(DISPATCH_LEVEL, "contiguous memory allocated above dispatch level");
    }
    uint64_t phys = 0;
    void* p = plat::PhysAllocContiguous(bytes, static_cast<uint64_t>(lowest.QuadPart),
                                        static_cast<uint64_t>(highest.QuadPart),
                                        static_cast<uint64_t>(boundary.QuadPart), &phys);
    if (p == nullptr) return nullptr;
    // The tracker counts contiguous blocks (and runs "alloc.contiguous").
    void* token = plat::TrackedAlloc(1, kContiguousTag, "contiguous");
    // Without a token the tracker would not know the block, so the run is given back and the whole
    // call fails.
    if (token == nullptr) {
        plat::PhysFreeContiguous(p);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(S().mu);
    S().contiguous[reinterpret_cast<uintptr_t>(p)] = ContiguousBlock{bytes, cache, token};
    return p;
}

// Frees by the recorded size; `bytes` plays no part in it. An address that is not on record is
// refused, while a differing cache type is recorded and the block freed all the same.
void MmFreeContiguousMemorySpecifyCache(PVOID p, SIZE_T bytes, MEMORY_CACHING_TYPE cache) {
    {
        std::lock_guard<std::mutex> lock(S().mu);
        State& s = S();
        auto it = s.contiguous.find(reinterpret_cast<uintptr_t>(p));
        if (it == s.contiguous.end()) {
            RecordMisuse(&s.bad_frees, "MmFreeContiguousMemorySpecifyCache: not a live block");
            return;
        }
        if (it->second.cache != cache) {
            RecordMisuse(&s.misuse, "MmFreeContiguousMemorySpecifyCache: cache type differs");
        }
        // Dispatcher objects inside the block are forgotten while its size is still on record.
        ForgetDispatcherObjectsInLocked(p, it->second.size);
        plat::TrackedFree(it->second.token);
        s.contiguous.erase(it);
    }
    // The entry is gone before the memory is released, so a new block at the same address cannot
    // collide with it, and a second free finds nothing.
    plat::PhysFreeContiguous(p);
}

// Memory that is not simulated RAM gives physical address zero, which MmGetVirtualForPhysical
// turns back into null.
PHYSICAL_ADDRESS MmGetPhysicalAddress(PVOID p) { return MakePhysical(plat::HostToPhys(p)); }

PVOID MmGetVirtualForPhysical(PHYSICAL_ADDRESS physical) {
    if (physical.QuadPart <= 0) return nullptr;
    return plat::PhysToHost(static_cast<uint64_t>(physical.QuadPart));
}

// ---------------------------------------------------------------------------
// Memory descriptor lists.

MDL* IoAllocateMdl(PVOID va, ULONG length, BOOLEAN secondary, BOOLEAN charge_quota, IRP* irp) {
    // Lays out a descriptor for a virtual range without looking at the memory. The frame array
    // behind the header is filled later, by MmProbeAndLockPages or MmBuildMdlForNonPagedPool.
    if (Fault("ntos.IoAllocateMdl")) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(va);
    // An empty range and one that wraps past the top of the address space are refused before the
    // page count is computed from them.
    if (length == 0 || start + length < start) return nullptr;
    // Pages touched count, not bytes: with 4096-byte pages, 0x20 bytes at 0x10FF0 touch two,
    // giving StartVa 0x10000, ByteOffset 0xFF0 and room for two frames.
    const size_t pages = AddressAndSizeToSpanPages(va, length);
    const size_t bytes = sizeof(MDL) + pages * sizeof(PFN_NUMBER);
    std::lock_guard<std::mutex> lock(S().mu);
    auto* mdl = static_cast<MDL*>(PoolAllocLocked(bytes, kMdlTag));
    if (mdl == nullptr) return nullptr;
    mdl->Next = nullptr;
    mdl->Size = static_cast<CSHORT>(bytes);
    mdl->MdlFlags = MDL_ALLOCATED_FIXED_SIZE;
    mdl->Process = nullptr;
    mdl->MappedSystemVa = nullptr;
    mdl->StartVa = reinterpret_cast<PVOID>(start & ~kPageMask);
    mdl->ByteOffset = static_cast<ULONG>(start & kPageMask);
    mdl->ByteCount = length;
    return mdl;
}

void IoFreeMdl(MDL* mdl) {
    if (mdl == nullptr) return;
    std::lock_guard<std::mutex> lock(S().mu);
    // Tag zero skips the tag comparison. The block's own tag still leads PoolFreeLocked to drop
    // locks and mappings left on the descriptor.
    PoolFreeLocked(mdl, 0);
}

// Makes the pages of a descriptor count as locked RAM and fills in their frames. The checks come
// before any change, so a failure leaves the descriptor as it was. Each success needs one
// MmUnlockPages.
NTSTATUS MmProbeAndLockPages(MDL* mdl, KPROCESSOR_MODE mode, LOCK_OPERATION operation) {
    NTSTATUS status = STATUS_SUCCESS;
    if (Fault("ntos.MmProbeAndLockPages", &status, STATUS_ACCESS_VIOLATION)) return status;
    if (mdl == nullptr) return STATUS_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(S().mu);
    State& s = S();
    // Both the flag and the table are asked, so a descriptor whose flags were overwritten is still
    // recognised as locked.
    if ((mdl->MdlFlags & MDL_PAGES_LOCKED) != 0 || s.locked.count(mdl) != 0) {
        RecordMisuse(&s.misuse, "MmProbeAndLockPages: pages already locked");
        return STATUS_INVALID_PARAMETER;
    }
    CheckIrqlAtMost(DISPATCH_LEVEL, "pages locked above dispatch level");
    auto* va = static_cast<uint8_t*>(MmGetMdlVirtualAddress(mdl));
    const size_t len = mdl->ByteCount;
    if (reinterpret_cast<uintptr_t>(va) + len < reinterpret_cast<uintptr_t>(va)) {
        return STATUS_ACCESS_VIOLATION;
    }
    if (mode == UserMode) {
        // Only IoReadAccess is content with readable memory; the other operations let a device
        // write into the buffer and need both rights.
        const uint32_t access = operation == IoReadAccess ? plat::USER_READ : plat::USER_RW;
        if (!plat::UserRangeValid(va, len, access)) return STATUS_ACCESS_VIOLATION;
    }
    // Memory that is not RAM yet (a user buffer) becomes RAM while locked.
    uintptr_t registration = 0;
    if (len != 0 && !RangeIsRam(va, len)) {
        if (plat::PhysRegisterHost(va, len) == 0) return STATUS_INSUFFICIENT_RESOURCES;
        registration = reinterpret_cast<uintptr_t>(va);
        // The entry starts with one reference, held by this lock and dropped through the base
        // stored in `s.locked`.
        s.ram_registrations.push_back(RamRegistration{va, len, 1});
    } else if (len != 0) {
        // RAM that is there only because of an earlier lock has to outlive this one too, so its
        // registration gets another reference. With 0x3000 bytes locked at 0x20000, locking 0x100
        // bytes at 0x21000 raises the count to 2, and the first unlock leaves the memory
        // registered. Pool memory matches no entry and keeps registration zero.
        for (RamRegistration& r : s.ram_registrations) {
            auto* base = static_cast<uint8_t*>(r.base);
            if (r.refs > 0 && va >= base && va + len <= base + r.size) {
                ++r.refs;
                registration = reinterpret_cast<uintptr_t>(base);
                break;
            }
        }
    }
    // Comes after the registration, since before it the pages of a user buffer have no physical
    // address to look up.
    FillFramesFromVa(mdl);
    mdl->MdlFlags = static_cast<CSHORT>(mdl->MdlFlags | MDL_PAGES_LOCKED);
    mdl->Process = mode == UserMode ? CurrentProcessLocked() : nullptr;
    // The entry is made even with registration zero; its presence is what marks the descriptor as
    // locked.
    s.locked[mdl] = registration;
    return STATUS_SUCCESS;
}

// Undoes MmProbeAndLockPages. A descriptor that is not locked is recorded and left unchanged. A
// user mapping that still exists is recorded too, but the unlock goes ahead.
void MmUnlockPages(MDL* mdl) {
    if (mdl == nullptr) return;
    std::lock_guard<std::mutex> lock(S().mu);
    State& s = S();
    auto it = s.locked.find(mdl);
    if (it == s.locked.end()) {
        RecordMisuse(&s.misuse, "MmUnlockPages: pages not locked");
        return;
    }
    if (MdlUserMappedLocked(mdl)) RecordMisuse(&s.misuse, "MmUnlockPages: pages still mapped for a user");
    // The registration may end here, if no other lock shares it.
    ReleaseRamRegistrationLocked(it->second);
    s.locked.erase(it);
    // Unlocking also ends the system mapping of the pages.
    s.kernel_mapped.erase(mdl);
    mdl->MdlFlags = static_cast<CSHORT>(mdl->MdlFlags & ~(MDL_PAGES_LOCKED | MDL_MAPPED_TO_SYSTEM_VA));
}

void MmBuildMdlForNonPagedPool(MDL* mdl) {
    if (mdl == nullptr) return;
    std::lock_guard<std::mutex> lock(S().mu);
    // A range that is not RAM is recorded, yet the descriptor is still marked below; its missing
    // pages have frame number zero.
    if (!FillFramesFromVa(mdl)) {
        RecordMisuse(&S().misuse, "MmBuildMdlForNonPagedPool: range is not non-paged memory");
    }
    mdl->MdlFlags = static_cast<CSHORT>(mdl->MdlFlags | MDL_SOURCE_IS_NONPAGED_POOL);
    // The memory already has an address, so no mapping is made. Nothing enters `kernel_mapped`,
    // and there is nothing to unmap.
    mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
}

MDL* MmAllocatePagesForMdl(PHYSICAL_ADDRESS lowest, PHYSICAL_ADDRESS highest,
                           PHYSICAL_ADDRESS skip, SIZE_T total_bytes) {
    // Allocates pages without a virtual address and returns a descriptor that lists them. It may
    // hold fewer pages than asked for, so callers must go by ByteCount.
    if (Fault("ntos.MmAllocatePagesForMdl")) return nullptr;
    if (total_bytes == 0 || lowest.QuadPart < 0 || highest.QuadPart < lowest.QuadPart) return nullptr;
    bool scatter = false;
    size_t limit = 0;
    {
        // The test settings are copied once, so a change during the call cannot affect half of it.
        std::lock_guard<std::mutex> lock(S().mu);
        scatter = S().scatter_pages;
        limit = S().limit_pages;
    }
    // A descriptor's byte count is 32-bit.
    const size_t max_pages = 0xFFFFF000u / PAGE_SIZE;
    // Rounds up to whole pages: with 4096-byte pages, 5000 bytes need two.
    size_t want = (total_bytes + PAGE_SIZE - 1) / PAGE_SIZE;
    // For sizes this close to the maximum the sum above may wrap to a small count, so the largest
    // count replaces it.
    if (total_bytes > SIZE_MAX - PAGE_SIZE) want = max_pages;
    want = std::min(want, max_pages);
    if (limit != 0) want = std::min(want, limit);
    const auto lo = static_cast<uint64_t>(lowest.QuadPart);
    const auto hi = static_cast<uint64_t>(highest.QuadPart);
    // Unless scattering is asked for, the pages are taken as one physical
    // run whose host memory is contiguous too, so that the list can be
    // mapped; page by page when no run is free.
    std::vector<uint64_t> pages;
    void* run = nullptr;
    if (!scatter) {
        uint64_t phys = 0;
        run = plat::PhysAllocContiguous(want * PAGE_SIZE, lo, hi, 0, &phys);
        // Lists the pages of the run one by one, so the code below treats both kinds of allocation
        // alike.
        for (size_t i = 0; run != nullptr && i < want; ++i) pages.push_back(phys + i * PAGE_SIZE);
    }
    if (run == nullptr) pages = plat::PhysAllocPages(want * PAGE_SIZE, lo, hi, scatter, limit);
    // Pages must go back the way they came, as a run or as single pages. Both failure paths below
    // use this.
    auto release = [&] {
        if (run != nullptr) plat::PhysFreeContiguous(run);
        else plat::PhysFreePages(pages);
    };
    if (pages.empty()) return nullptr;
    // More pages than wanted could exceed the 32-bit byte count, so such a list is given back.
    if (pages.size() > want) {
        release();
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(S().mu);
    const size_t bytes = sizeof(MDL) + pages.size() * sizeof(PFN_NUMBER);
    auto* mdl = static_cast<MDL*>(PoolAllocLocked(bytes, kMdlTag));
    if (mdl == nullptr) {
        release();
        return nullptr;
    }
    // Remembers that the pages came as a run, for MmFreePagesFromMdl. No entry means they were
    // taken page by page.
    if (run != nullptr) S().page_runs[mdl] = run;
    mdl->Next = nullptr;
    mdl->Size = static_cast<CSHORT>(bytes);
    mdl->MdlFlags = MDL_PAGES_FROM_ALLOCATOR;
    mdl->Process = nullptr;
    mdl->MappedSystemVa = nullptr;
    // There is no virtual range behind these pages; mapping starts from the frame array instead.
    mdl->StartVa = nullptr;
    mdl->ByteOffset = 0;
    mdl->ByteCount = static_cast<ULONG>(pages.size() * PAGE_SIZE);
    PFN_NUMBER* frames = MmGetMdlPfnArray(mdl);
    for (size_t i = 0; i < pages.size(); ++i) frames[i] = static_cast<PFN_NUMBER>(pages[i] >> PAGE_SHIFT);
    return mdl;
}

// Gives back the pages but not the descriptor, which the caller frees separately. The lists are
// gathered under the mutex and the memory is released after it.
void MmFreePagesFromMdl(MDL* mdl) {
    if (mdl == nullptr) return;
    std::vector<uint64_t> pages;
    void* run = nullptr;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        State& s = S();
        // The flag is cleared further down, so a second call for the same descriptor ends here as
        // a bad free.
        if ((mdl->MdlFlags & MDL_PAGES_FROM_ALLOCATOR) == 0) {
            RecordMisuse(&s.bad_frees, "MmFreePagesFromMdl: descriptor holds no allocated pages");
            return;
        }
        // Pages still mapped are recorded as misuse, and freeing continues.
        if (s.kernel_mapped.count(mdl) != 0 || MdlUserMappedLocked(mdl)) {
            RecordMisuse(&s.misuse, "MmFreePagesFromMdl: pages still mapped");
            s.kernel_mapped.erase(mdl);
        }
        auto r = s.page_runs.find(mdl);
        if (r != s.page_runs.end()) {
            run = r->second;
            s.page_runs.erase(r);
        } else {
            // Without a run, the page addresses are rebuilt from the frame array, so the array and
            // ByteCount must be unchanged since the allocation.
            const size_t count = mdl->ByteCount / PAGE_SIZE;
            const PFN_NUMBER* frames = MmGetMdlPfnArray(mdl);
            for (size_t i = 0; i < count; ++i) pages.push_back(static_cast<uint64_t>(frames[i]) << PAGE_SHIFT);
        }
        mdl->MdlFlags = static_cast<CSHORT>(mdl->MdlFlags & ~(MDL_PAGES_FROM_ALLOCATOR | MDL_MAPPED_TO_SYSTEM_VA));
        // With no bytes left, a later attempt to map the descriptor finds no pages.
        mdl->ByteCount = 0;
    }
    if (run != nullptr) plat::PhysFreeContiguous(run);
    else plat::PhysFreePages(pages);
}

// Gives the address through which a descriptor's pages can be used. No memory is remapped: the
// result is the host address the pages already have, and the call notes who holds it.
PVOID MmMapLockedPagesSpecifyCache(MDL* mdl, KPROCESSOR_MODE mode, MEMORY_CACHING_TYPE cache,
                                   PVOID requested_address, ULONG bugcheck_on_failure,
                                   ULONG priority) {
    std::lock_guard<std::mutex> lock(S().mu);
    State& s = S();
    // A failure returns null and is recorded only if the caller asked for a bugcheck, since a real
    // kernel would have stopped there.
    auto fail = [&](const char* why) -> PVOID {
        if (bugcheck_on_failure) RecordMisuse(&s.misuse, why);
        return nullptr;
    };
    if (Fault("ntos.MmMapLockedPagesSpecifyCache")) return fail("MmMapLockedPagesSpecifyCache failed");
    if (mdl == nullptr || cache >= MmMaximumCacheType || requested_address != nullptr) {
        return fail("MmMapLockedPagesSpecifyCache: bad arguments");
    }
    void* base = nullptr;
    // Locked and non-paged memory has a virtual address to return. Allocated pages have only
    // frames and can be mapped if they form one run; a scattered list fails here.
    if ((mdl->MdlFlags & (MDL_PAGES_LOCKED | MDL_SOURCE_IS_NONPAGED_POOL)) != 0) {
        base = MmGetMdlVirtualAddress(mdl);
    } else if ((mdl->MdlFlags & MDL_PAGES_FROM_ALLOCATOR) != 0) {
        base = RunOfAllocatedPages(mdl);
        if (base == nullptr) return fail("MmMapLockedPagesSpecifyCache: pages are not one run");
    } else {
        RecordMisuse(&s.misuse, "MmMapLockedPagesSpecifyCache: pages neither locked nor non-paged");
        return nullptr;
    }
    if (mode == KernelMode) {
        CheckIrqlAtMost(DISPATCH_LEVEL, "pages mapped above dispatch level");
        // One system mapping is kept per descriptor. Mapping it again replaces the entry, so one
        // unmap is enough.
        s.kernel_mapped[mdl] = base;
        mdl->MdlFlags = static_cast<CSHORT>(mdl->MdlFlags | MDL_MAPPED_TO_SYSTEM_VA);
        mdl->MappedSystemVa = base;
        return base;
    }
    CheckIrqlAtMost(APC_LEVEL, "pages mapped for a user above APC level");
    NtosProcess* process = CurrentProcessLocked();
    // The mapping belongs to the process that is current now, and MmUnmapLockedPages must run in
    // the same one. Guard range and entry share base and size, so both can be removed together.
    process->mappings.push_back(NtosUserMapping{mdl, base, mdl->ByteCount});
    GuardAddLocked(base, mdl->ByteCount);
    return base;
}

// A user mapping and the system mapping of one descriptor can have the same address. The current
// process's own mapping is therefore looked for first: if both exist, the first call there ends
// the user's and the second the system's.
void MmUnmapLockedPages(PVOID base, MDL* mdl) {
    std::lock_guard<std::mutex> lock(S().mu);
    State& s = S();
    NtosProcess* process = CurrentProcessLocked();
    for (auto m = process->mappings.begin(); m != process->mappings.end(); ++m) {
        if (m->mdl == mdl && m->base == base) {
            GuardRemoveLocked(m->base, m->size);
            process->mappings.erase(m);
            return;
        }
    }
    auto k = s.kernel_mapped.find(mdl);
    if (k != s.kernel_mapped.end() && k->second == base) {
        s.kernel_mapped.erase(k);
        mdl->MdlFlags = static_cast<CSHORT>(mdl->MdlFlags & ~MDL_MAPPED_TO_SYSTEM_VA);
        return;
    }
    // Only finds the reason for the record. A mapping of another process stays in place.
    for (auto& p : s.processes) {
        for (const NtosUserMapping& m : p->mappings) {
            if (m.mdl == mdl && m.base == base) {
                RecordMisuse(&s.bad_unmaps, "MmUnmapLockedPages: mapping belongs to another process");
                return;
            }
        }
    }
    RecordMisuse(&s.bad_unmaps, "MmUnmapLockedPages: address is not mapped");
}

// ---------------------------------------------------------------------------
// I/O space.

PVOID MmMapIoSpace(PHYSICAL_ADDRESS physical, SIZE_T bytes, MEMORY_CACHING_TYPE cache) {
    // Maps a physical range: simulated RAM gives its host address, and other ranges are tried as
    // device memory. A range that is neither gives null.
    if (Fault("ntos.MmMapIoSpace")) return nullptr;
    if (bytes == 0 || cache >= MmMaximumCacheType || physical.QuadPart < 0) return nullptr;
    const auto phys = static_cast<uint64_t>(physical.QuadPart);
    if (phys + bytes < phys) return nullptr;
    void* host = plat::PhysToHost(phys, bytes);
    bool mmio = false;
    if (host == nullptr) {
        host = plat::MmioMap(phys, bytes);
        if (host == nullptr) return nullptr;
        // Only device mappings have something to undo, so MmUnmapIoSpace needs to know which kind
        // it was.
        mmio = true;
    }
    std::lock_guard<std::mutex> lock(S().mu);
    S().io_mappings.emplace(reinterpret_cast<uintptr_t>(host), IoMapping{bytes, mmio});
    return host;
}

void MmUnmapIoSpace(PVOID base, SIZE_T bytes) {
    IoMapping found{0, false};
    {
        std::lock_guard<std::mutex> lock(S().mu);
        State& s = S();
        // The same address may be mapped several times. An entry of the same length is preferred:
        // with 0x1000 and 0x2000 bytes mapped at one base, unmapping 0x2000 removes the second. If
        // no length fits, the first entry goes and the difference is recorded.
        auto range = s.io_mappings.equal_range(reinterpret_cast<uintptr_t>(base));
        auto it = range.first;
        for (auto i = range.first; i != range.second; ++i) {
            if (i->second.size == bytes) {
                it = i;
                break;
            }
        }
        if (it == range.second) {
            RecordMisuse(&s.bad_unmaps, "MmUnmapIoSpace: address is not mapped");
            return;
        }
        if (it->second.size != bytes) RecordMisuse(&s.misuse, "MmUnmapIoSpace: length differs from the mapping");
        found = it->second;
        s.io_mappings.erase(it);
    }
    // Uses the recorded size, not the caller's, so the whole device mapping ends even if the
    // lengths differ.
    if (found.mmio) plat::MmioUnmap(base, found.size);
}

// ---------------------------------------------------------------------------
// The physical-memory section.

NTSTATUS ZwOpenSection(HANDLE* section, ACCESS_MASK desired, OBJECT_ATTRIBUTES* attributes) {
    // Opens the one section that exists by name. Sections from ZwCreateSection are reached through
    // their handle alone.
    NTSTATUS status = STATUS_SUCCESS;
    if (Fault("ntos.ZwOpenSection", &status, STATUS_ACCESS_DENIED)) return status;
    if (section == nullptr || attributes == nullptr || attributes->ObjectName == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    *section = nullptr;
    const UNICODE_STRING* name = attributes->ObjectName;
    // Length counts bytes and the text need not end in a zero, so the string is built from the
    // character count.
    std::u16string text(name->Buffer == nullptr ? u"" : std::u16string(name->Buffer, name->Length / 2));
    const std::u16string wanted = u"\\Device\\PhysicalMemory";
    // Case is ignored only if the caller set the attribute for it.
    const bool match = (attributes->Attributes & OBJ_CASE_INSENSITIVE) != 0
                           ? Lower(text) == Lower(wanted)
                           : text == wanted;
    if (!match) return STATUS_OBJECT_NAME_NOT_FOUND;
    std::lock_guard<std::mutex> lock(S().mu);
    *section = NewHandleLocked(HandleKind::Section, nullptr);
    return STATUS_SUCCESS;
}

namespace {

// These helpers split a page protection into write, execute and read rights, so that a view can be
// compared with its section right by right. PAGE_EXECUTE alone does not count as readable.
bool ProtectionWrites(ULONG p) { return p == PAGE_READWRITE || p == PAGE_EXECUTE_READWRITE; }
bool ProtectionExecutes(ULONG p) {
    return p == PAGE_EXECUTE || p == PAGE_EXECUTE_READ || p == PAGE_EXECUTE_READWRITE;
}
bool ProtectionReads(ULONG p) { return p != PAGE_NOACCESS && p != PAGE_EXECUTE; }
bool ProtectionKnown(ULONG p) {
    return p == PAGE_NOACCESS || p == PAGE_READONLY || p == PAGE_READWRITE || p == PAGE_EXECUTE ||
           p == PAGE_EXECUTE_READ || p == PAGE_EXECUTE_READWRITE;
}

// A view of a pagefile-backed section in `target` (mutex held).
NTSTATUS MapPagefileViewLocked(PagefileSection* section, NtosProcess* target, PVOID* base,
                               LARGE_INTEGER* offset, SIZE_T* view_size, ULONG protect) {
    // Modifier flags sit above the low byte and are dropped before the protection is compared.
    const ULONG view_protect = protect & 0xFF;
    if (!ProtectionKnown(view_protect)) return STATUS_INVALID_PAGE_PROTECTION;
    // A view may have fewer rights than its section but none that the section lacks. A read-only
    // view of a read-write section is fine; an execute-read view of it is refused.
    if ((ProtectionWrites(view_protect) && !ProtectionWrites(section->protection)) ||
        (ProtectionExecutes(view_protect) && !ProtectionExecutes(section->protection)) ||
        (ProtectionReads(view_protect) && !ProtectionReads(section->protection))) {
        return STATUS_SECTION_PROTECTION;
    }
    // The view starts on a page boundary, at or below the offset asked for, and grows by the bytes
    // skipped. In a section of 0x4000 bytes, offset 0x1234 with size 0x1000 gives start 0x1000 and
    // 0x1234 bytes, rounded up to 0x2000. Size zero means the rest of the section.
    const auto start = static_cast<uint64_t>(offset->QuadPart) & ~static_cast<uint64_t>(kPageMask);
    if (start >= section->size) return STATUS_INVALID_PARAMETER;
    uint64_t size = *view_size == 0 ? section->size - start
                                    : static_cast<uint64_t>(offset->QuadPart) - start + *view_size;
    size = (size + kPageMask) & ~static_cast<uint64_t>(kPageMask);
    if (size == 0 || size > section->size - start) return STATUS_INVALID_PARAMETER;
    // Views point into the section's own memory, so processes that map the same part see each
    // other's writes.
    void* host = static_cast<uint8_t*>(section->memory) + start;
    NtosView view{host, static_cast<size_t>(size), false};
    view.section = section;
    view.protection = view_protect;
    target->views.push_back(view);
    // The view holds the section on its own account, so the memory outlives the section's handle.
    ++section->holders;
    GuardAddLocked(host, static_cast<size_t>(size));
    *base = host;
    offset->QuadPart = static_cast<LONGLONG>(start);
    *view_size = static_cast<SIZE_T>(size);
    return STATUS_SUCCESS;
}

}  // namespace

namespace ntos {

// Drops one holder, a handle or a view, and frees the section with the last. The caller holds the
// mutex and must not use the pointer afterwards.
void ReleasePagefileSectionLocked(PagefileSection* section) {
    if (section == nullptr || --section->holders > 0) return;
    auto& all = S().pagefile_sections;
    // The list owns the objects, so the entry is searched by address. The memory is freed before
    // the erase, which destroys the object that points to it.
    auto it = std::find_if(all.begin(), all.end(), [&](const auto& p) { return p.get() == section; });
    if (it == all.end()) return;
    std::free(section->memory);
    all.erase(it);
}

}  // namespace ntos

// Makes a zero-filled block of memory that processes can share through views. The handle is the
// first holder and each view adds one.
NTSTATUS ZwCreateSection(HANDLE* section, ACCESS_MASK desired, OBJECT_ATTRIBUTES* attributes,
                         LARGE_INTEGER* maximum_size, ULONG page_protection,
                         ULONG allocation_attributes, HANDLE file) {
    NTSTATUS status = STATUS_SUCCESS;
    if (Fault("ntos.ZwCreateSection", &status, STATUS_INSUFFICIENT_RESOURCES)) return status;
    if (section == nullptr || maximum_size == nullptr) return STATUS_INVALID_PARAMETER;
    *section = nullptr;
    // Only pagefile-backed, committed sections are served.
    if (file != nullptr || (allocation_attributes & SEC_COMMIT) == 0) return STATUS_INVALID_PARAMETER;
    // PAGE_NOACCESS is a known protection for a view, but a section made with it could not give
    // any view a right.
    if (!ProtectionKnown(page_protection) || page_protection == PAGE_NOACCESS) {
        return STATUS_INVALID_PAGE_PROTECTION;
    }
    if (maximum_size->QuadPart <= 0) return STATUS_INVALID_PARAMETER;
    if (static_cast<uint64_t>(maximum_size->QuadPart) > kNtosMaxPagefileSection) return STATUS_SECTION_TOO_BIG;
    // The size limit was checked first, so the rounding cannot overflow. aligned_alloc needs a
    // multiple of the alignment: with 4096-byte pages 5000 becomes 8192, which is also reported
    // back below.
    const size_t size = (static_cast<size_t>(maximum_size->QuadPart) + kPageMask) & ~static_cast<size_t>(kPageMask);
    void* memory = std::aligned_alloc(PAGE_SIZE, size);
    if (memory == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(memory, 0, size);
    auto object = std::make_unique<PagefileSection>();
    object->memory = memory;
    object->size = size;
    object->protection = page_protection;
    object->holders = 1;
    std::lock_guard<std::mutex> lock(S().mu);
    *section = NewHandleLocked(HandleKind::Section, object.get());
    // Moving the owner does not move the object, so the pointer stored with the handle stays
    // valid.
    S().pagefile_sections.push_back(std::move(object));
    maximum_size->QuadPart = static_cast<LONGLONG>(size);
    return STATUS_SUCCESS;
}

// Maps a view of either kind of section into a process. Pagefile sections are finished under the
// first lock; for physical memory the lock is dropped while the range is looked up.
NTSTATUS ZwMapViewOfSection(HANDLE section, HANDLE process, PVOID* base, ULONG_PTR zero_bits,
                            SIZE_T commit_size, LARGE_INTEGER* offset, SIZE_T* view_size,
                            SECTION_INHERIT inherit, ULONG allocation_type, ULONG protect) {
    NTSTATUS status = STATUS_SUCCESS;
    if (Fault("ntos.ZwMapViewOfSection", &status, STATUS_INSUFFICIENT_RESOURCES)) return status;
    if (base == nullptr || offset == nullptr || view_size == nullptr) return STATUS_INVALID_PARAMETER;
    // The address is chosen here, so a caller that asks for a particular one is refused.
    if (*base != nullptr || offset->QuadPart < 0) return STATUS_INVALID_PARAMETER;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        auto h = S().handles.find(reinterpret_cast<uintptr_t>(section));
        if (h == S().handles.end()) return STATUS_INVALID_HANDLE;
        if (h->second.kind != HandleKind::Section) return STATUS_OBJECT_TYPE_MISMATCH;
        NtosProcess* target = ResolveProcessHandleLocked(process);
        if (target == nullptr) return STATUS_INVALID_HANDLE;
        if (h->second.object != nullptr) {
            return MapPagefileViewLocked(static_cast<PagefileSection*>(h->second.object), target, base,
                                         offset, view_size, protect);
        }
    }
    // Physical memory has no end that size zero could refer to.
    if (*view_size == 0) return STATUS_INVALID_PARAMETER;
    const auto phys = static_cast<uint64_t>(offset->QuadPart);
    // The range is widened to whole pages: 0x20 bytes at 0xFEB00010 become one page at 0xFEB00000.
    // The caller gets the page start and has to add 0x10 itself.
    const uint64_t aligned = phys & ~static_cast<uint64_t>(kPageMask);
    const uint64_t want = (phys - aligned) + *view_size;
    // The first test catches a wrap in the sum above, the second one in the rounding below.
    if (want < *view_size || want > UINT64_MAX - kPageMask) return STATUS_INVALID_PARAMETER;
    const uint64_t size64 = (want + kPageMask) & ~static_cast<uint64_t>(kPageMask);
    if (size64 > SIZE_MAX || aligned + size64 < aligned) return STATUS_INVALID_PARAMETER;
    const auto size = static_cast<size_t>(size64);
    void* host = plat::PhysToHost(aligned, size);
    bool mmio = false;
    if (host == nullptr) {
        host = plat::MmioMap(aligned, size);
        if (host == nullptr) return STATUS_INVALID_PARAMETER;
        mmio = true;
    }
    std::lock_guard<std::mutex> lock(S().mu);
    // The mutex was free in between, so the earlier process pointer may no longer hold and the
    // handle is resolved again. If that fails, a device mapping just made has to be undone.
    NtosProcess* target = ResolveProcessHandleLocked(process);
    if (target == nullptr) {
        if (mmio) plat::MmioUnmap(host, size);
        return STATUS_INVALID_HANDLE;
    }
    target->views.push_back(NtosView{host, size, mmio});
    GuardAddLocked(host, size);
    *base = host;
    offset->QuadPart = static_cast<LONGLONG>(aligned);
    *view_size = size;
    return STATUS_SUCCESS;
}

// Ends the view that starts exactly at `base`; an address inside a view does not match.
NTSTATUS ZwUnmapViewOfSection(HANDLE process, PVOID base) {
    NtosView view{nullptr, 0, false};
    {
        std::lock_guard<std::mutex> lock(S().mu);
        NtosProcess* target = ResolveProcessHandleLocked(process);
        if (target == nullptr) return STATUS_INVALID_HANDLE;
        auto it = std::find_if(target->views.begin(), target->views.end(),
                               [&](const NtosView& v) { return v.base == base; });
        if (it == target->views.end()) return STATUS_NOT_MAPPED_VIEW;
        // Copied because the entry is erased before the device mapping is undone outside the
        // mutex.
        view = *it;
        GuardRemoveLocked(view.base, view.size);
        target->views.erase(it);
        // May free the section's memory if its handle is closed and this was the last view, so the
        // guard range has to be gone by now.
        if (view.section != nullptr) ReleasePagefileSectionLocked(view.section);
    }
    if (view.mmio) plat::MmioUnmap(view.base, view.size);
    return STATUS_SUCCESS;
}

// Sets how later MmAllocatePagesForMdl calls behave; existing lists stay as they are. Scattered
// lists may not form one run, which lets the failing path of the mapping be exercised. A limit of
// zero means no limit.
void NtosSetPagesForMdlBehaviour(bool scatter, size_t limit_pages) {
    std::lock_guard<std::mutex> lock(S().mu);
    S().scatter_pages = scatter;
    S().limit_pages = limit_pages;
}
