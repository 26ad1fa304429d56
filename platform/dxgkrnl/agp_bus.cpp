// The AGP bus services of the graphics kernel stand-in: aperture pages are
// reserved first fit in a map of the device's aperture, committed page runs
// get simulated RAM, and virtual reservations hand out the CPU address of
// committed runs (made valid for the user process when one is named).
#include "platform/dxgkrnl/agp_bus.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>
#include "platform/base/fault.h"
#include "platform/base/physmem.h"
#include "platform/base/userguard.h"
#include "platform/dxgkrnl/dxgk_state.h"

namespace dxgk {
namespace {

// Being 64-bit, this constant widens the products of page counts and page size, so `pages * kPage`
// with a ULONG count is not cut to 32 bits.
constexpr uint64_t kPage = plat::kPageSize;

// A block of host memory backing part of a physical reservation. The reservation owns `host`,
// which FreeRun must give back when the run is dropped, since the struct has no destructor.
struct CommittedRun {
    ULONG offset;  // first page inside the reservation
    ULONG pages;
    void* host;
    uint64_t phys;
};

// A claim on consecutive aperture pages. Claiming them allocates no memory; that happens per run
// in CommitPhysical. The runs never overlap, but they may leave gaps and are kept in commit order,
// not sorted.
struct PhysicalReservation {
    ULONG first_page;  // in the aperture
    ULONG pages;
    std::vector<CommittedRun> runs;
};

struct VirtualRun {
    ULONG offset;
    ULONG pages;
    // Points into the host block of a committed physical run and is not owned here.
    void* address;
};

struct VirtualReservation {
    // Non-owning. It stays valid because ReleasePhysical refuses while any virtual reservation
    // still points at the physical one.
    PhysicalReservation* physical;
    bool user;
    std::vector<VirtualRun> runs;
};

struct AgpBusDevice {
    // The raw addresses of these objects are the handles given to callers. Holding them through
    // unique_ptr keeps those addresses stable when the vector grows or erases an element.
    std::vector<std::unique_ptr<PhysicalReservation>> physical;
    std::vector<std::unique_ptr<VirtualReservation>> virtual_ranges;
    std::vector<bool> used;  // one flag per aperture page
    // Decides whether AgpBusQueryLocked accepts a version 2 request. It lives in the table entry,
    // so it is true again once the entry has been erased and recreated.
    bool version2 = true;
};

// Keyed by the device record; entries go when the device's resources are
// released (RemoveDevice, Reset).
std::map<const Device*, AgpBusDevice>& Table() {
    static std::map<const Device*, AgpBusDevice> table;
    return table;
}

// Asks the fault point named "dxgk." plus the routine whether this call should fail. On a hit it
// stores the armed status and returns true; otherwise `status` is left untouched, so callers can
// keep their default in it.
bool Refused(const char* routine, NTSTATUS* status) {
    int32_t armed = 0;
    if (!plat::FaultHit(std::string("dxgk.") + routine, &armed)) return false;
    *status = armed;
    return true;
}

// Finds or creates the device's entry, so even a mere lookup can add one. A null device gives
// null, which callers treat as an invalid context.
AgpBusDevice* BusLocked(Device* d) {
    if (!d) return nullptr;
    AgpBusDevice& b = Table()[d];
    const uint64_t pages = d->config.agp_aperture_size / kPage;
    // A new entry has an empty map, so this is where it gets its size: one cleared flag per whole
    // aperture page. A size mismatch later would clear the flags again.
    if (b.used.size() != pages) b.used.assign(static_cast<size_t>(pages), false);
    return &b;
}

// Compares addresses only and never dereferences the handle, so a stale or foreign value simply
// yields null. Handles of another device are not found either, because the search covers one
// entry.
PhysicalReservation* FindPhysical(AgpBusDevice* b, PVOID handle) {
    for (auto& p : b->physical)
        if (p.get() == handle) return p.get();
    return nullptr;
}

VirtualReservation* FindVirtual(AgpBusDevice* b, PVOID handle) {
    for (auto& v : b->virtual_ranges)
        if (v.get() == handle) return v.get();
    return nullptr;
}

// Treats both runs as half-open ranges, so neighbours do not collide: pages 0-3 and 4-5 give 0 < 6
// but not 4 < 4. Callers check the range first, which keeps the sums from wrapping.
bool Overlaps(ULONG a, ULONG an, ULONG b, ULONG bn) { return a < b + bn && b < a + an; }

bool InRange(const PhysicalReservation* p, ULONG pages, ULONG offset) {
    // Subtracting instead of adding `offset + pages` avoids ULONG wraparound. With 8 reserved
    // pages, offset 6 accepts 2 pages but not 3, and offset 8 accepts none because zero pages are
    // refused.
    return pages != 0 && offset <= p->pages && pages <= p->pages - offset;
}

// The run of exactly `pages` pages at `offset` in the reservation's runs
// (their end when there is none or no reservation).
template <typename Reservation>
auto FindExactRun(Reservation* r, ULONG pages, ULONG offset) {
    using Runs = decltype(r->runs);
    // This iterator belongs to no container, so callers must test the reservation for null before
    // comparing the result with `runs.end()`.
    if (!r) return typename Runs::iterator{};
    return std::find_if(r->runs.begin(), r->runs.end(),
                        [&](const typename Runs::value_type& run) { return run.offset == offset && run.pages == pages; });
}

void FreeRun(const CommittedRun& r) { plat::PhysFreeContiguous(r.host); }

void DropVirtualRun(const VirtualReservation* v, const VirtualRun& r) {
    if (v->user) plat::UserRangeRemove(r.address);
}

// Everything of one device; returns the number of objects released.
size_t ReleaseAll(AgpBusDevice* b) {
    size_t released = 0;
    // Virtual ranges go first because their addresses lie in the host blocks freed below; user
    // ranges are removed while that memory still exists.
    for (auto& v : b->virtual_ranges) {
        for (const VirtualRun& r : v->runs) DropVirtualRun(v.get(), r);
        // Counts reservations, not runs: two physical reservations with five runs plus one virtual
        // reservation give 3.
        ++released;
    }
    b->virtual_ranges.clear();
    for (auto& p : b->physical) {
        for (const CommittedRun& r : p->runs) FreeRun(r);
        ++released;
    }
    b->physical.clear();
    std::fill(b->used.begin(), b->used.end(), false);
    return released;
}

// The context is looked up rather than cast and used, so a call made with an unknown device ends
// in STATUS_INVALID_PARAMETER.
Device* Dev(PVOID context) { return FindDeviceLocked(static_cast<HANDLE>(context)); }

NTSTATUS ReservePhysical(PVOID context, ULONG pages, MEMORY_CACHING_TYPE cache, PVOID* handle,
                         PHYSICAL_ADDRESS* aperture) {
    std::lock_guard<std::mutex> lock(S().mu);
    Device* d = Dev(context);
    NTSTATUS status = STATUS_SUCCESS;
    // Cleared before any check so that a failed call leaves no old handle behind.
    if (handle) *handle = nullptr;
    if (!d || !handle || !aperture || pages == 0 || cache >= MmMaximumCacheType) {
        status = STATUS_INVALID_PARAMETER;
    } else if (Refused("AgpReservePhysical", &status)) {
    } else {
        AgpBusDevice* b = BusLocked(d);
        // First fit over the aperture map.
        size_t run = 0, start = 0;
        bool found = false;
        for (size_t i = 0; i < b->used.size(); ++i) {
            if (b->used[i]) {
                // A used page breaks the streak, and the next free page becomes the new start.
                // With pages 0, 1 and 4 in use, a request for 3 counts pages 2 and 3, resets at 4,
                // then succeeds with start 5.
                run = 0;
                continue;
            }
            if (run == 0) start = i;
            if (++run == pages) {
                found = true;
                break;
            }
        }
        if (!found) {
            status = STATUS_INSUFFICIENT_RESOURCES;
        } else {
            for (size_t i = start; i < start + pages; ++i) b->used[i] = true;
            auto p = std::make_unique<PhysicalReservation>();
            p->first_page = static_cast<ULONG>(start);
            p->pages = pages;
            *handle = p.get();
            // The caller gets the bus address of the first page, so start 5 gives the aperture
            // base plus five pages.
            aperture->QuadPart = static_cast<int64_t>(d->config.agp_aperture_base + start * kPage);
            b->physical.push_back(std::move(p));
        }
    }
    LogLocked("AgpReservePhysical", d, status, pages, cache);
    return status;
}

NTSTATUS ReleasePhysical(PVOID context, PVOID handle) {
    std::lock_guard<std::mutex> lock(S().mu);
    Device* d = Dev(context);
    NTSTATUS status = STATUS_SUCCESS;
    AgpBusDevice* b = BusLocked(d);
    PhysicalReservation* p = b ? FindPhysical(b, handle) : nullptr;
    if (!p) {
        status = STATUS_INVALID_PARAMETER;
        ++S().misuse;
    } else if (Refused("AgpReleasePhysical", &status)) {
    } else if (!p->runs.empty() ||
               std::any_of(b->virtual_ranges.begin(), b->virtual_ranges.end(),
                           [&](const auto& v) { return v->physical == p; })) {
        // Committed pages or a virtual range still use it.
        status = STATUS_INVALID_DEVICE_STATE;
        ++S().misuse;
    } else {
        // The flags must be cleared before the erase, which destroys the object that `p` points
        // to.
        for (ULONG i = 0; i < p->pages; ++i) b->used[p->first_page + i] = false;
        b->physical.erase(std::find_if(b->physical.begin(), b->physical.end(),
                                       [&](const auto& x) { return x.get() == p; }));
    }
    LogLocked("AgpReleasePhysical", d, status);
    return status;
}

NTSTATUS CommitPhysical(PVOID context, PVOID handle, ULONG pages, ULONG offset) {
    std::lock_guard<std::mutex> lock(S().mu);
    Device* d = Dev(context);
    NTSTATUS status = STATUS_SUCCESS;
    AgpBusDevice* b = BusLocked(d);
    PhysicalReservation* p = b ? FindPhysical(b, handle) : nullptr;
    if (!p || !InRange(p, pages, offset)) {
        status = STATUS_INVALID_PARAMETER;
    } else if (Refused("AgpCommitPhysical", &status)) {
    } else if (std::any_of(p->runs.begin(), p->runs.end(), [&](const CommittedRun& r) {
                   return Overlaps(r.offset, r.pages, offset, pages);
               })) {
        status = STATUS_INVALID_PARAMETER;
    } else {
        uint64_t phys = 0;
        void* host = plat::PhysAllocContiguous(pages * kPage, 0, 0xFFFFFFFFull, 0, &phys);
        if (!host) {
            status = STATUS_INSUFFICIENT_RESOURCES;
        } else {
            // Recorded only after the allocation succeeded, so a failure leaves the reservation as
            // it was. The aperture flags do not change here; they were set when the pages were
            // reserved.
            p->runs.push_back(CommittedRun{offset, pages, host, phys});
        }
    }
    LogLocked("AgpCommitPhysical", d, status, pages, offset);
    return status;
}

NTSTATUS FreePhysical(PVOID context, PVOID handle, ULONG pages, ULONG offset) {
    std::lock_guard<std::mutex> lock(S().mu);
    Device* d = Dev(context);
    NTSTATUS status = STATUS_SUCCESS;
    AgpBusDevice* b = BusLocked(d);
    PhysicalReservation* p = b ? FindPhysical(b, handle) : nullptr;
    auto it = FindExactRun(p, pages, offset);
    // Only a whole run can be freed: after committing 4 pages at offset 0, freeing 2 pages at
    // offset 0 matches nothing and counts as misuse.
    if (!p || it == p->runs.end()) {
        status = STATUS_INVALID_PARAMETER;
        ++S().misuse;
    } else if (Refused("AgpFreePhysical", &status)) {
    } else {
        FreeRun(*it);
        p->runs.erase(it);
    }
    LogLocked("AgpFreePhysical", d, status, pages, offset);
    return status;
}

NTSTATUS ReserveVirtual(PVOID context, HANDLE process, PVOID physical_handle, PVOID* handle) {
    std::lock_guard<std::mutex> lock(S().mu);
    Device* d = Dev(context);
    NTSTATUS status = STATUS_SUCCESS;
    if (handle) *handle = nullptr;
    AgpBusDevice* b = BusLocked(d);
    PhysicalReservation* p = b ? FindPhysical(b, physical_handle) : nullptr;
    if (!p || !handle) {
        status = STATUS_INVALID_PARAMETER;
    } else if (Refused("AgpReserveVirtual", &status)) {
    } else {
        auto v = std::make_unique<VirtualReservation>();
        v->physical = p;
        // The process handle is tested for null and not kept. The flag later decides whether
        // CommitVirtual and DropVirtualRun register and remove user ranges.
        v->user = process != nullptr;
        *handle = v.get();
        b->virtual_ranges.push_back(std::move(v));
    }
    LogLocked("AgpReserveVirtual", d, status, process != nullptr);
    return status;
}

NTSTATUS ReleaseVirtual(PVOID context, PVOID handle) {
    std::lock_guard<std::mutex> lock(S().mu);
    Device* d = Dev(context);
    NTSTATUS status = STATUS_SUCCESS;
    AgpBusDevice* b = BusLocked(d);
    VirtualReservation* v = b ? FindVirtual(b, handle) : nullptr;
    if (!v) {
        status = STATUS_INVALID_PARAMETER;
        ++S().misuse;
    } else if (Refused("AgpReleaseVirtual", &status)) {
    } else if (!v->runs.empty()) {
        status = STATUS_INVALID_DEVICE_STATE;
        ++S().misuse;
    } else {
        b->virtual_ranges.erase(std::find_if(b->virtual_ranges.begin(), b->virtual_ranges.end(),
                                             [&](const auto& x) { return x.get() == v; }));
    }
    LogLocked("AgpReleaseVirtual", d, status);
    return status;
}

NTSTATUS CommitVirtual(PVOID context, PVOID handle, ULONG pages, ULONG offset, PVOID* address) {
    std::lock_guard<std::mutex> lock(S().mu);
    Device* d = Dev(context);
    NTSTATUS status = STATUS_SUCCESS;
    if (address) *address = nullptr;
    AgpBusDevice* b = BusLocked(d);
    VirtualReservation* v = b ? FindVirtual(b, handle) : nullptr;
    // The CPU range must lie inside one committed physical run (only that is
    // contiguous host memory).
    const CommittedRun* run = nullptr;
    // The range check comes first, so `offset + pages` in the loop cannot wrap. Committed runs do
    // not overlap, so at most one matches; a request spanning two adjacent runs finds none and is
    // refused.
    if (v && address && InRange(v->physical, pages, offset)) {
        for (const CommittedRun& r : v->physical->runs)
            if (offset >= r.offset && offset + pages <= r.offset + r.pages) run = &r;
    }
    if (!run) {
        status = STATUS_INVALID_PARAMETER;
    } else if (Refused("AgpCommitVirtual", &status)) {
    } else if (std::any_of(v->runs.begin(), v->runs.end(), [&](const VirtualRun& r) {
                   return Overlaps(r.offset, r.pages, offset, pages);
               })) {
        status = STATUS_INVALID_PARAMETER;
    } else {
        // Offsets count from the start of the reservation, but `host` is the start of the run. For
        // a run at offset 4 with 8 pages, a request at offset 6 lands two pages into the block.
        void* p = static_cast<uint8_t*>(run->host) + (offset - run->offset) * kPage;
        if (v->user) plat::UserRangeAdd(p, pages * kPage, plat::USER_RW);
        v->runs.push_back(VirtualRun{offset, pages, p});
        *address = p;
    }
    LogLocked("AgpCommitVirtual", d, status, pages, offset);
    return status;
}

NTSTATUS FreeVirtual(PVOID context, PVOID handle, ULONG pages, ULONG offset) {
    std::lock_guard<std::mutex> lock(S().mu);
    Device* d = Dev(context);
    NTSTATUS status = STATUS_SUCCESS;
    AgpBusDevice* b = BusLocked(d);
    VirtualReservation* v = b ? FindVirtual(b, handle) : nullptr;
    auto it = FindExactRun(v, pages, offset);
    if (!v || it == v->runs.end()) {
        status = STATUS_INVALID_PARAMETER;
        ++S().misuse;
    } else if (Refused("AgpFreeVirtual", &status)) {
    } else {
        // Must precede the erase, which invalidates the iterator that still supplies the address.
        DropVirtualRun(v, *it);
        v->runs.erase(it);
    }
    LogLocked("AgpFreeVirtual", d, status, pages, offset);
    return status;
}

NTSTATUS SetRate(PVOID context, ULONG rate) {
    std::lock_guard<std::mutex> lock(S().mu);
    Device* d = Dev(context);
    NTSTATUS status = d ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
    // The result can be ignored because a hit has already replaced `status`. The rate itself is
    // only logged.
    if (d) Refused("AgpSetRate", &status);
    LogLocked("AgpSetRate", d, status, rate);
    return status;
}

// Nothing is counted here, so holding a reference does not keep reservations alive;
// AgpBusReleaseLocked drops them regardless.
void Reference(PVOID) {}
void Dereference(PVOID) {}

}  // namespace

// The caller must hold S().mu and pass a non-null `iface` with Version and Size filled in. On
// refusal the buffer is not written. The routines handed out take the mutex themselves, so they
// must be called without it.
NTSTATUS AgpBusQueryLocked(Device* d, INTERFACE* iface) {
    AgpBusDevice* b = BusLocked(d);
    const bool v2 = iface->Version == AGP_BUS_INTERFACE_VERSION_2 && iface->Size >= kAgpBusInterfaceSizeV2;
    const bool v1 = iface->Version == AGP_BUS_INTERFACE_VERSION_1 && iface->Size >= kAgpBusInterfaceSizeV1;
    if (!b || !(v1 || (v2 && b->version2))) return STATUS_NOT_SUPPORTED;
    auto* agp = reinterpret_cast<AGP_BUS_INTERFACE*>(iface);
    // Reports the size of the version served, even if the caller's buffer is larger.
    agp->Size = v2 ? kAgpBusInterfaceSizeV2 : kAgpBusInterfaceSizeV1;
    agp->Context = d;
    agp->InterfaceReference = Reference;
    agp->InterfaceDereference = Dereference;
    agp->Capabilities = 0;
    agp->ReservePhysical = ReservePhysical;
    agp->ReleasePhysical = ReleasePhysical;
    agp->CommitPhysical = CommitPhysical;
    agp->FreePhysical = FreePhysical;
    agp->ReserveVirtual = ReserveVirtual;
    agp->ReleaseVirtual = ReleaseVirtual;
    agp->CommitVirtual = CommitVirtual;
    agp->FreeVirtual = FreeVirtual;
    if (v2) agp->SetRate = SetRate;  // a version-1 caller's buffer ends before it
    return STATUS_SUCCESS;
}

// Uses find rather than BusLocked so that a device without an entry does not gain one. Handles
// issued earlier are no longer found afterwards. The caller must hold S().mu.
size_t AgpBusReleaseLocked(Device* d) {
    auto it = Table().find(d);
    if (it == Table().end()) return 0;
    const size_t released = ReleaseAll(&it->second);
    Table().erase(it);
    return released;
}

size_t LiveAgpBusReservations(const Device* device) {
    std::lock_guard<std::mutex> lock(S().mu);
    auto it = Table().find(device);
    if (it == Table().end()) return 0;
    // Physical and virtual reservations count once each, whatever runs they hold.
    return it->second.physical.size() + it->second.virtual_ranges.size();
}

void SetAgpBusVersion2Offered(const Device* device, bool offered) {
    std::lock_guard<std::mutex> lock(S().mu);
    Device* d = FindDeviceLocked(const_cast<Device*>(device));
    // An unknown device is ignored. The flag matters only for later queries; an interface already
    // handed out keeps its SetRate pointer.
    if (AgpBusDevice* b = BusLocked(d)) b->version2 = offered;
}

}  // namespace dxgk
