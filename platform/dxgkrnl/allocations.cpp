// The stand-in's memory manager: segment layout per device, bump placement,
// the user-handle table of allocations and resources, and the allocation
// lists of command buffers.
#include "platform/dxgkrnl/allocations.h"

#include <algorithm>
#include <cstring>
#include <map>
#include "platform/dxgkrnl/dxgk_state.h"

namespace dxgk {
namespace {

// Tracks, per device, which segments a driver reported and where allocations sit in them, and
// turns user handles into driver handles, addresses and list entries. Creation learns the segments
// if needed, lets the driver fill one info record per request, then takes space and records
// handles; destruction drops the records first and calls the driver afterwards. The tables are
// shared between devices and guarded by the mutex in S(). The driver is called with that mutex
// free, because its callbacks, such as the handle lookup at the end, need it. Device pointers
// serve as keys, so state taken before a driver call is checked again after it.
constexpr uint64_t kPage = 4096;
constexpr D3DKMT_HANDLE kFirstHandle = 0x40000000;

// Free space is the range from low up to high: placements from the start raise low, those from the
// end lower high, and nothing fits once they would cross. in_use adds up placed sizes without
// alignment gaps, so it can be less than the space really consumed. live decides when the range
// may be reset.
struct SegmentState {
    Segment segment;
    uint64_t low = 0;   // next free byte from the start
    uint64_t high = 0;  // first used byte from the end
    uint64_t in_use = 0;
    size_t live = 0;
};

struct DeviceMemory {
    SegmentLayout layout;
    std::vector<SegmentState> segments;
    // Set once a segment query has succeeded; EnsureSegments tests it so that later allocations
    // skip the query.
    bool queried = false;
};

// One allocation as the table knows it. driver is the handle the driver returned, resource is 0
// when it belongs to none, and segment, offset and size are what PlaceLocked chose; Unplace needs
// the same segment and size to give the space back.
struct Placed {
    Device* device;
    HANDLE driver;
    D3DKMT_HANDLE resource;
    DXGK_ALLOCATIONINFO info;
    ULONG segment;
    uint64_t offset;
    uint64_t size;
};

// allocations holds user handles, not driver handles, and has to stay in step with the allocation
// table: DestroyAllocations removes a handle here when it destroys a member on its own.
struct Resource {
    Device* device;
    HANDLE driver;
    std::vector<D3DKMT_HANDLE> allocations;
};

// Allocations and resources draw their handles from the one counter, next. The maps are reached
// through T() with the mutex held.
struct Tables {
    std::map<const Device*, DeviceMemory> memory;
    std::map<D3DKMT_HANDLE, Placed> allocations;
    std::map<D3DKMT_HANDLE, Resource> resources;
    D3DKMT_HANDLE next = kFirstHandle;
};

// Built on first use, which avoids depending on the initialization order of globals in other
// translation units. It takes no lock itself; the caller holds S().mu.
Tables& T() {
    static Tables t;
    return t;
}

// Hands out 0x40000000, 0x40000004 and so on. When the 32-bit counter runs past 0xFFFFFFFC it
// wraps to 0, which is below kFirstHandle, so it starts over there. Zero is therefore not handed
// out and can mean "no resource".
D3DKMT_HANDLE NewHandleLocked() {
    D3DKMT_HANDLE h = T().next;
    T().next += 4;
    if (T().next < kFirstHandle) T().next = kFirstHandle;
    return h;
}

// The driver's table and context, read under the mutex.
struct Call {
    const DRIVER_INITIALIZATION_DATA* table = nullptr;
    PVOID context = nullptr;
};

// Takes the mutex itself, so it must be called before the caller locks it. For an unknown device
// or one without a driver the table stays null, which callers test before they look at an entry
// point.
Call DriverOf(Device* d) {
    std::lock_guard<std::mutex> lock(S().mu);
    Call c;
    if (FindDeviceLocked(d) && d->driver) {
        c.table = &d->driver->table;
        c.context = d->context;
    }
    return c;
}

// The returned pointer goes into m.segments and is good only until that vector is replaced, as
// QuerySegments does, so use it under the same lock.
SegmentState* FindSegmentLocked(DeviceMemory& m, ULONG id) {
    for (SegmentState& s : m.segments)
        if (s.segment.id == id) return &s;
    return nullptr;
}

// Rounds up to a multiple of a, which must not be zero: AlignUp(5000, 4096) is 9095 / 4096 * 4096
// = 8192. Near the top of the 64-bit range the sum wraps and the result is smaller than v; callers
// detect overflow that way.
uint64_t AlignUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

// Bump placement in one segment; false when it does not fit.
bool PlaceIn(SegmentState& s, uint64_t size, uint64_t alignment, bool from_end, uint64_t* offset) {
    if (size > s.segment.size) return false;
    if (from_end) {
        // Tested before the subtraction below, which would wrap around in unsigned arithmetic.
        if (s.high < size) return false;
        // Rounding down keeps the end of the block at or below high. With high 65536, size 4096
        // and alignment 16384, 61440 rounds down to 49152; high moves there, and the bytes from
        // 53248 to 65536 stay unused until the segment is reset.
        const uint64_t at = (s.high - size) / alignment * alignment;
        if (at < s.low) return false;
        *offset = at;
        s.high = at;
    } else {
        const uint64_t at = AlignUp(s.low, alignment);
        // The first test catches wrap-around in AlignUp, the second an aligned start beyond the
        // free range. Only after both is high - at meaningful, and comparing that with size avoids
        // an overflow in at + size.
        if (at < s.low || at > s.high || s.high - at < size) return false;
        *offset = at;
        s.low = at + size;
    }
    s.in_use += size;
    ++s.live;
    return true;
}

// Undoes the accounting of PlaceIn. A segment that a later query no longer reports has no state
// left, so there is nothing to update. The caller erases the table entry itself.
void Unplace(DeviceMemory& m, const Placed& p) {
    SegmentState* s = FindSegmentLocked(m, p.segment);
    if (!s) return;
    // Clamped so that the unsigned counter stops at zero and does not wrap.
    s->in_use -= std::min(s->in_use, p.size);
    if (s->live) --s->live;
    // A bump allocator: space comes back when the segment is empty again.
    if (s->live == 0) {
        s->low = 0;
        s->high = s->segment.size;
    }
}

// Chooses and takes space: the preferred segment first, then the others of
// the supported sets in id order.
NTSTATUS PlaceLocked(DeviceMemory& m, const DXGK_ALLOCATIONINFO& info, ULONG* segment,
                     uint64_t* offset, uint64_t* size) {
    // A segment has to be in both the read and the write set to be a candidate; one that is only
    // readable or only writable is passed over.
    const ULONG set = info.SupportedReadSegmentSet & info.SupportedWriteSegmentSet;
    const ULONG preferred = DxgkPreferredSegmentId0(info.PreferredSegment);
    const bool from_end = DxgkPreferredDirection0(info.PreferredSegment) ||
                          (info.Flags & DXGK_ALLOCFLAG_FROMENDOFSEGMENT);
    uint64_t alignment = info.Alignment;
    // Zero, anything below a page and values that are not powers of two fall back to page
    // alignment: 12288 becomes 4096, while 65536 is kept. This also keeps a zero divisor out of
    // PlaceIn.
    if (alignment < kPage || (alignment & (alignment - 1))) alignment = kPage;
    *size = AlignUp(info.Size, kPage);
    // A size within a page of the 64-bit limit wraps when rounded up and comes out smaller than
    // requested; it is refused here together with zero.
    if (info.Size == 0 || *size < info.Size) return STATUS_INVALID_PARAMETER;
    std::vector<ULONG> order;
    // Zero means no preference. The preferred id counts only if it is in the set, and the loop
    // below leaves it out so that it is not tried twice.
    if (preferred && (set & DxgkSegmentBit(preferred))) order.push_back(preferred);
    for (const SegmentState& s : m.segments)
        if ((set & DxgkSegmentBit(s.segment.id)) && s.segment.id != preferred) order.push_back(s.segment.id);
    bool any = false;
    for (ULONG id : order) {
        SegmentState* s = FindSegmentLocked(m, id);
        // The preferred id comes from the driver and may name a segment this device lacks; the
        // other ids were taken from m.segments.
        if (!s) continue;
        // Separates the two failures below: a segment that exists but is full gives
        // STATUS_GRAPHICS_NO_VIDEO_MEMORY, no existing segment at all gives
        // STATUS_INVALID_PARAMETER.
        any = true;
        if (PlaceIn(*s, *size, alignment, from_end, offset)) {
            *segment = id;
            return STATUS_SUCCESS;
        }
    }
    if (!any) {
        ++S().misuse;  // the driver named no segment this device has
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_GRAPHICS_NO_VIDEO_MEMORY;
}

// The lock is confined to the inner block because QuerySegments takes the same mutex, and
// std::mutex must not be locked twice by one thread.
NTSTATUS EnsureSegments(Device* d) {
    {
        std::lock_guard<std::mutex> lock(S().mu);
        auto it = T().memory.find(d);
        if (it != T().memory.end() && it->second.queried) return STATUS_SUCCESS;
    }
    return QuerySegments(d);
}

// Shared by both destroy calls and by the cleanup of a failed creation. Call it with the mutex
// released. An empty list is passed as a null pointer with a count of zero.
NTSTATUS CallDestroy(const Call& c, const std::vector<HANDLE>& list, HANDLE resource, ULONG flags) {
    if (!c.table || !c.table->DxgkDdiDestroyAllocation) return STATUS_NOT_SUPPORTED;
    DXGKARG_DESTROYALLOCATION args{};
    args.NumAllocations = static_cast<ULONG>(list.size());
    args.pAllocationList = list.empty() ? nullptr : list.data();
    args.hResource = resource;
    args.Flags = flags;
    return c.table->DxgkDdiDestroyAllocation(c.context, &args);
}

}  // namespace

NTSTATUS QueryAdapterInfo(Device* d, DXGK_QUERYADAPTERINFOTYPE type, void* input, ULONG input_size,
                          void* output, ULONG output_size) {
    const Call c = DriverOf(d);
    if (!c.table || !c.table->DxgkDdiQueryAdapterInfo) return STATUS_NOT_SUPPORTED;
    DXGKARG_QUERYADAPTERINFO args{};
    args.Type = type;
    args.pInputData = input;
    args.InputDataSize = input_size;
    args.pOutputData = output;
    args.OutputDataSize = output_size;
    return c.table->DxgkDdiQueryAdapterInfo(c.context, &args);
}

NTSTATUS QuerySegments(Device* d, SegmentLayout* layout) {
    uint64_t agp_base = 0, agp_size = 0;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        if (!FindDeviceLocked(d)) return STATUS_INVALID_PARAMETER;
        agp_base = d->config.agp_aperture_base;
        // Without AGP services the aperture counts as 0 bytes. An AGP segment then gets size 0
        // further down, and PlaceIn turns down every request for it, since placed sizes are at
        // least one page.
        agp_size = d->config.agp_services ? d->config.agp_aperture_size : 0;
    }
    DXGK_QUERYSEGMENTIN in{};
    in.AgpApertureBase.QuadPart = static_cast<int64_t>(agp_base);
    in.AgpApertureSize = static_cast<SIZE_T>(agp_size);
    DXGK_QUERYSEGMENTOUT out{};
    NTSTATUS status = QueryAdapterInfo(d, DXGKQAITYPE_QUERYSEGMENT, &in, sizeof(in), &out, sizeof(out));
    if (!NT_SUCCESS(status)) return status;
    // Checked before the count is used to size the descriptor array.
    if (out.NbSegment == 0 || out.NbSegment > 32) return STATUS_INVALID_PARAMETER;
    std::vector<DXGK_SEGMENTDESCRIPTOR> desc(out.NbSegment);
    DXGK_QUERYSEGMENTOUT full{};
    full.pSegmentDescriptor = desc.data();
    status = QueryAdapterInfo(d, DXGKQAITYPE_QUERYSEGMENT, &in, sizeof(in), &full, sizeof(full));
    if (!NT_SUCCESS(status)) return status;
    // The loop below reads full.NbSegment entries from an array sized by the first answer, so the
    // driver has to report the same count both times.
    if (full.NbSegment != out.NbSegment) return STATUS_INVALID_PARAMETER;

    SegmentLayout l;
    l.paging_segment = full.PagingBufferSegmentId;
    l.paging_buffer_size = full.PagingBufferSize;
    l.paging_private_size = full.PagingBufferPrivateDataSize;
    for (ULONG i = 0; i < full.NbSegment; ++i) {
        const DXGK_SEGMENTDESCRIPTOR& s = desc[i];
        Segment seg{};
        // Ids follow the order of the driver's descriptors, starting at 1; that leaves 0 free to
        // mean "no segment".
        seg.id = i + 1;
        seg.flags = s.Flags;
        seg.base_address = static_cast<uint64_t>(s.BaseAddress.QuadPart);
        seg.cpu_translated = static_cast<uint64_t>(s.CpuTranslatedAddress.QuadPart);
        seg.size = s.Size;
        seg.commit_limit = s.CommitLimit;
        // bus_base depends on the kind of segment: aperture and AGP segments start at the AGP
        // base, others at their CPU-translated address. Only the AGP flag also replaces the size
        // and commit limit the driver gave.
        if (s.Flags & (DXGK_SEGMENTFLAGS_APERTURE | DXGK_SEGMENTFLAGS_AGP)) {
            seg.bus_base = agp_base;
            // The graphics kernel sizes an AGP segment itself.
            if (s.Flags & DXGK_SEGMENTFLAGS_AGP) seg.size = seg.commit_limit = agp_size;
        } else {
            seg.bus_base = seg.cpu_translated;
        }
        l.segments.push_back(seg);
    }
    {
        std::lock_guard<std::mutex> lock(S().mu);
        // The device may have gone while the driver ran unlocked. Without this check the next line
        // would create a table entry for a device that no longer exists.
        if (!FindDeviceLocked(d)) return STATUS_INVALID_PARAMETER;
        DeviceMemory& m = T().memory[d];
        // Live allocations keep their places; the new layout only sets where
        // the next ones go.
        std::vector<SegmentState> next;
        for (const Segment& seg : l.segments) {
            SegmentState s;
            s.segment = seg;
            // A segment without live allocations starts empty, with its whole size between low = 0
            // and high.
            s.high = seg.size;
            if (SegmentState* old = FindSegmentLocked(m, seg.id); old && old->live) {
                s = *old;
                s.segment = seg;
            }
            next.push_back(s);
        }
        // Replaces the vector that FindSegmentLocked pointers refer to. A segment missing from the
        // new layout disappears here along with its counters.
        m.segments = std::move(next);
        m.layout = l;
        m.queried = true;
    }
    if (layout) *layout = l;
    return STATUS_SUCCESS;
}

// Returns a copy, so the caller can read it without the mutex and does not see later queries.
SegmentLayout Segments(const Device* d) {
    std::lock_guard<std::mutex> lock(S().mu);
    auto it = T().memory.find(d);
    return it == T().memory.end() ? SegmentLayout{} : it->second.layout;
}

NTSTATUS CreateDevice(Device* d, HANDLE* driver_device, DXGK_DEVICEINFO* info) {
    const Call c = DriverOf(d);
    if (!c.table || !c.table->DxgkDdiCreateDevice || !driver_device) return STATUS_NOT_SUPPORTED;
    DXGK_DEVICEINFO local{};
    DXGKARG_CREATEDEVICE args{};
    // This field goes both ways: the driver reads the graphics kernel's handle from it and
    // overwrites it with its own, which is what the caller receives on success.
    args.hDevice = d;  // the graphics kernel's handle of the device
    args.pInfo = info ? info : &local;
    const NTSTATUS status = c.table->DxgkDdiCreateDevice(c.context, &args);
    *driver_device = NT_SUCCESS(status) ? args.hDevice : nullptr;
    return status;
}

NTSTATUS DestroyDevice(Device* d, HANDLE driver_device) {
    const Call c = DriverOf(d);
    if (!c.table || !c.table->DxgkDdiDestroyDevice) return STATUS_NOT_SUPPORTED;
    // The entry point takes the driver's own device handle instead of the adapter context.
    return c.table->DxgkDdiDestroyDevice(driver_device);
}

NTSTATUS CreateAllocations(Device* d, const std::vector<AllocationRequest>& requests, bool resource,
                           std::vector<D3DKMT_HANDLE>* handles, D3DKMT_HANDLE* resource_handle) {
    // Outputs are cleared first, so after any failure the caller holds no handles.
    if (handles) handles->clear();
    if (resource_handle) *resource_handle = 0;
    if (requests.empty()) return STATUS_INVALID_PARAMETER;
    NTSTATUS status = EnsureSegments(d);
    if (!NT_SUCCESS(status)) return status;
    const Call c = DriverOf(d);
    if (!c.table || !c.table->DxgkDdiCreateAllocation) return STATUS_NOT_SUPPORTED;

    // The driver sees the graphics kernel's copies of the private data.
    std::vector<std::vector<uint8_t>> copies;
    std::vector<DXGK_ALLOCATIONINFO> infos(requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        const auto* p = static_cast<const uint8_t*>(requests[i].private_data);
        // Growing the outer vector moves the inner ones, which keeps their buffers in place, so
        // the pointers stored in infos stay valid for the driver call.
        copies.emplace_back(p ? p : nullptr, p ? p + requests[i].private_size : nullptr);
        infos[i].pPrivateDriverData = p ? copies.back().data() : nullptr;
        infos[i].PrivateDriverDataSize = requests[i].private_size;
    }
    DXGKARG_CREATEALLOCATION args{};
    args.NumAllocations = static_cast<ULONG>(infos.size());
    args.pAllocationInfo = infos.data();
    args.Flags = resource ? DXGK_CREATEALLOCATIONFLAGS_RESOURCE : 0;
    // The driver runs before any space is taken, because the size, alignment and segment sets that
    // PlaceLocked reads are what it writes into infos. If it fails, no table has been changed yet.
    status = c.table->DxgkDdiCreateAllocation(c.context, &args);
    if (!NT_SUCCESS(status)) return status;

    // Collected for every info, placed or not, because the cleanup must also cover allocations
    // that did not get a place.
    std::vector<HANDLE> driver_handles;
    for (const DXGK_ALLOCATIONINFO& info : infos) driver_handles.push_back(info.hAllocation);
    std::vector<D3DKMT_HANDLE> made;
    D3DKMT_HANDLE res = 0;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        if (!FindDeviceLocked(d)) {
            status = STATUS_INVALID_PARAMETER;
        } else {
            DeviceMemory& m = T().memory[d];
            // Taken before the loop so that each allocation can record the resource it belongs to;
            // the resource entry itself is added only once all of them are placed.
            if (resource) res = NewHandleLocked();
            for (const DXGK_ALLOCATIONINFO& info : infos) {
                Placed p{d, info.hAllocation, res, info, 0, 0, 0};
                status = PlaceLocked(m, info, &p.segment, &p.offset, &p.size);
                if (!NT_SUCCESS(status)) break;
                const D3DKMT_HANDLE h = NewHandleLocked();
                T().allocations[h] = p;
                made.push_back(h);
            }
            // If the third of three allocations does not fit, the first two are unplaced and
            // erased here; the third took no space. In a segment that still holds other
            // allocations, the freed bytes stay out of use until it is empty.
            if (!NT_SUCCESS(status)) {
                for (D3DKMT_HANDLE h : made) {
                    Unplace(m, T().allocations[h]);
                    T().allocations.erase(h);
                }
                made.clear();
            } else if (resource) {
                T().resources[res] = Resource{d, args.hResource, made};
            }
        }
    }
    // Runs after the lock is released, since CallDestroy enters the driver. The status returned is
    // that of the failed step, not of the cleanup.
    if (!NT_SUCCESS(status)) {
        if (resource && args.hResource) {
            CallDestroy(c, {}, args.hResource, DXGK_DESTROYALLOCATIONFLAGS_DESTROYRESOURCE);
        } else {
            CallDestroy(c, driver_handles, nullptr, 0);
        }
        return status;
    }
    if (handles) *handles = made;
    if (resource_handle) *resource_handle = res;
    return STATUS_SUCCESS;
}

NTSTATUS CreateStandardAllocation(Device* d, D3DKMDT_STANDARDALLOCATION_TYPE type, void* surface_data,
                                  D3DKMT_HANDLE* handle) {
    if (handle) *handle = 0;
    const Call c = DriverOf(d);
    if (!c.table || !c.table->DxgkDdiGetStandardAllocationDriverData) return STATUS_NOT_SUPPORTED;
    DXGKARG_GETSTANDARDALLOCATIONDRIVERDATA args{};
    args.StandardAllocationType = type;
    args.pCreateSharedPrimarySurfaceData =
        static_cast<D3DKMDT_SHAREDPRIMARYSURFACEDATA*>(surface_data);
    // With no buffers set, this first call only asks for the sizes; the second one, with the
    // buffers in place, fetches the data.
    NTSTATUS status = c.table->DxgkDdiGetStandardAllocationDriverData(c.context, &args);
    if (!NT_SUCCESS(status)) return status;
    if (args.AllocationPrivateDriverDataSize == 0 || args.AllocationPrivateDriverDataSize > 4096 ||
        args.ResourcePrivateDriverDataSize > 4096)
        return STATUS_INVALID_PARAMETER;
    std::vector<uint8_t> data(args.AllocationPrivateDriverDataSize);
    // One spare byte keeps the vector non-empty, so data() is a real pointer even when the driver
    // wants no resource data.
    std::vector<uint8_t> resource_data(args.ResourcePrivateDriverDataSize + 1);
    args.pAllocationPrivateDriverData = data.data();
    args.pResourcePrivateDriverData = resource_data.data();
    status = c.table->DxgkDdiGetStandardAllocationDriverData(c.context, &args);
    if (!NT_SUCCESS(status)) return status;
    std::vector<D3DKMT_HANDLE> handles;
    status = CreateAllocations(d, {{data.data(), args.AllocationPrivateDriverDataSize}}, false, &handles);
    // One request went in, so on success there is exactly one handle and front() is valid.
    if (NT_SUCCESS(status) && handle) *handle = handles.front();
    return status;
}

NTSTATUS DestroyAllocations(Device* d, const std::vector<D3DKMT_HANDLE>& handles) {
    const Call c = DriverOf(d);
    std::vector<HANDLE> driver;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        // All handles are checked before anything is removed, so one unknown handle, or one of
        // another device, leaves the tables untouched.
        for (D3DKMT_HANDLE h : handles) {
            auto it = T().allocations.find(h);
            if (it == T().allocations.end() || it->second.device != d) return STATUS_INVALID_HANDLE;
        }
        DeviceMemory& m = T().memory[d];
        for (D3DKMT_HANDLE h : handles) {
            auto it = T().allocations.find(h);
            // Both copies of a repeated handle pass the check above, but the first one erases the
            // entry. Skipping the second keeps the driver from getting the same allocation twice.
            if (it == T().allocations.end()) continue;  // listed twice
            driver.push_back(it->second.driver);
            if (it->second.resource) {
                auto r = T().resources.find(it->second.resource);
                if (r != T().resources.end()) {
                    auto& list = r->second.allocations;
                    // Otherwise the resource would go on listing a handle that is no longer in the
                    // table. The resource stays, even when its last allocation is gone.
                    list.erase(std::remove(list.begin(), list.end(), h), list.end());
                }
            }
            Unplace(m, it->second);
            T().allocations.erase(it);
        }
    }
    // The handles are already dead at this point, whatever status the driver returns.
    return CallDestroy(c, driver, nullptr, 0);
}

NTSTATUS DestroyResource(Device* d, D3DKMT_HANDLE resource) {
    const Call c = DriverOf(d);
    HANDLE driver_resource = nullptr;
    std::vector<HANDLE> driver;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        auto r = T().resources.find(resource);
        if (r == T().resources.end() || r->second.device != d) return STATUS_INVALID_HANDLE;
        driver_resource = r->second.driver;
        DeviceMemory& m = T().memory[d];
        // Gathers the driver handles of the members and frees their space; the resource entry is
        // erased after the loop because the loop walks its list.
        for (D3DKMT_HANDLE h : r->second.allocations) {
            auto it = T().allocations.find(h);
            if (it == T().allocations.end()) continue;
            driver.push_back(it->second.driver);
            Unplace(m, it->second);
            T().allocations.erase(it);
        }
        T().resources.erase(r);
    }
    return CallDestroy(c, driver, driver_resource, DXGK_DESTROYALLOCATIONFLAGS_DESTROYRESOURCE);
}

NTSTATUS DescribeAllocation(Device* d, D3DKMT_HANDLE handle, DXGKARG_DESCRIBEALLOCATION* out) {
    AllocationView v;
    // FindAllocation locks and unlocks by itself, so the driver call below runs without the mutex.
    if (!out || !FindAllocation(d, handle, &v)) return STATUS_INVALID_HANDLE;
    const Call c = DriverOf(d);
    if (!c.table || !c.table->DxgkDdiDescribeAllocation) return STATUS_NOT_SUPPORTED;
    *out = DXGKARG_DESCRIBEALLOCATION{};
    out->hAllocation = v.driver_allocation;
    return c.table->DxgkDdiDescribeAllocation(c.context, out);
}

NTSTATUS OpenAllocations(Device* d, HANDLE driver_device, const std::vector<D3DKMT_HANDLE>& handles,
                         std::vector<HANDLE>* device_specific) {
    const Call c = DriverOf(d);
    if (!c.table || !c.table->DxgkDdiOpenAllocation) return STATUS_NOT_SUPPORTED;
    std::vector<DXGK_OPENALLOCATIONINFO> infos(handles.size());
    // The driver receives the user handles here, not its own; AllocationHandleDataLocked is the
    // lookup that maps them back.
    for (size_t i = 0; i < handles.size(); ++i) infos[i].hAllocation = handles[i];
    DXGKARG_OPENALLOCATION args{};
    args.NumAllocations = static_cast<ULONG>(infos.size());
    args.pOpenAllocation = infos.data();
    const NTSTATUS status = c.table->DxgkDdiOpenAllocation(driver_device, &args);
    // Filled even when the call failed, so check the status before using these handles.
    if (device_specific) {
        device_specific->clear();
        for (const auto& i : infos) device_specific->push_back(i.hDeviceSpecificAllocation);
    }
    return status;
}

// A null view makes this a plain existence test. A handle that belongs to another device counts as
// not found.
bool FindAllocation(const Device* d, D3DKMT_HANDLE handle, AllocationView* view) {
    std::lock_guard<std::mutex> lock(S().mu);
    auto it = T().allocations.find(handle);
    if (it == T().allocations.end() || it->second.device != d) return false;
    if (view) {
        const Placed& p = it->second;
        view->driver_allocation = p.driver;
        view->resource = p.resource;
        view->info = p.info;
        view->segment = p.segment;
        view->offset = p.offset;
        view->size = p.size;
        // Stays 0 when the segment is no longer in the layout. Otherwise it is the segment's bus
        // base plus the offset: base 0xE0000000 and offset 0x3000 give 0xE0003000.
        view->bus_address = 0;
        auto m = T().memory.find(d);
        if (m != T().memory.end()) {
            if (SegmentState* s = FindSegmentLocked(m->second, p.segment))
                view->bus_address = s->segment.bus_base + p.offset;
        }
    }
    return true;
}

size_t LiveAllocations(const Device* d) {
    std::lock_guard<std::mutex> lock(S().mu);
    return static_cast<size_t>(std::count_if(T().allocations.begin(), T().allocations.end(),
                                             [&](const auto& e) { return e.second.device == d; }));
}

// Counts page-rounded sizes, so a 5000-byte allocation adds 8192. An unknown device or segment
// gives 0.
uint64_t SegmentBytesInUse(const Device* d, ULONG segment) {
    std::lock_guard<std::mutex> lock(S().mu);
    auto m = T().memory.find(d);
    if (m == T().memory.end()) return 0;
    SegmentState* s = FindSegmentLocked(m->second, segment);
    return s ? s->in_use : 0;
}

NTSTATUS BuildAllocationList(const Device* d, const D3DKMT_HANDLE* handles, const bool* writes,
                             size_t count, DXGK_ALLOCATIONLIST* list) {
    // Null arrays are accepted when count is 0, which succeeds without writing anything.
    if (count && (!handles || !list)) return STATUS_INVALID_PARAMETER;
    // Held for the whole loop, so the entries describe one consistent state of the tables.
    std::lock_guard<std::mutex> lock(S().mu);
    auto m = T().memory.find(d);
    for (size_t i = 0; i < count; ++i) {
        auto it = T().allocations.find(handles[i]);
        if (it == T().allocations.end() || it->second.device != d || m == T().memory.end())
            return STATUS_INVALID_HANDLE;
        const Placed& p = it->second;
        SegmentState* s = FindSegmentLocked(m->second, p.segment);
        list[i] = DXGK_ALLOCATIONLIST{};
        list[i].hDeviceSpecificAllocation = p.driver;
        list[i].Flags = writes && writes[i] ? DXGK_ALLOCATIONLIST_WRITEOPERATION : 0;
        list[i].SegmentId = p.segment;
        // Uses the segment's GPU base address, unlike FindAllocation, whose bus address is built
        // from bus_base; the two can differ for the same allocation.
        list[i].PhysicalAddress.QuadPart =
            static_cast<int64_t>((s ? s->segment.base_address : 0) + p.offset);
    }
    return STATUS_SUCCESS;
}

// Looks in the table that Type names, without regard to the device. Unknown handles and other
// types give null. It must not lock, as the caller already holds the mutex.
PVOID AllocationHandleDataLocked(const DXGKARGCB_GETHANDLEDATA* args) {
    if (!args) return nullptr;
    if (args->Type == DXGK_HANDLE_ALLOCATION) {
        auto it = T().allocations.find(args->hObject);
        return it == T().allocations.end() ? nullptr : it->second.driver;
    }
    if (args->Type == DXGK_HANDLE_RESOURCE) {
        auto it = T().resources.find(args->hObject);
        return it == T().resources.end() ? nullptr : it->second.driver;
    }
    return nullptr;
}

// Drops the device's records without calling the driver. The result counts allocations only;
// resources are removed but not counted.
size_t AllocationsReleaseLocked(Device* d) {
    size_t released = 0;
    for (auto it = T().allocations.begin(); it != T().allocations.end();) {
        if (it->second.device == d) {
            // erase returns the next element, which keeps the walk valid while entries are
            // removed.
            it = T().allocations.erase(it);
            ++released;
        } else {
            ++it;
        }
    }
    for (auto it = T().resources.begin(); it != T().resources.end();) {
        it = it->second.device == d ? T().resources.erase(it) : std::next(it);
    }
    // Forgets the layout and the queried flag too, so a device that later has the same address
    // queries its segments afresh.
    T().memory.erase(d);
    return released;
}

}  // namespace dxgk
