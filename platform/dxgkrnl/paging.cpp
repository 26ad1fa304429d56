// The graphics kernel stand-in's paging: paging buffers in simulated RAM,
// the multipass loop around DxgkDdiBuildPagingBuffer, the submit hook, and
// evictions of placed allocations to system pages.
#include "platform/dxgkrnl/paging.h"

#include <cstring>
#include <mutex>

#include "platform/base/physmem.h"
#include "platform/dxgkrnl/allocations.h"
#include "platform/dxgkrnl/harness.h"

namespace dxgk {
namespace {

// Paging buffers when the driver names no size.
constexpr ULONG kDefaultPagingBufferSize = 0x10000;
// Calls of one operation before the stand-in gives up on a driver that
// keeps asking for more buffers (each call must make progress anyway).
constexpr uint32_t kMaxPagingCalls = 1u << 20;

// This mutex is separate from S().mu and guards both the submit routine and the log. It is held
// just long enough to copy or change them, not while the driver or the submit routine runs.
struct PagingState {
    std::mutex mu;
    PagingSubmitFn submit;
    std::vector<PagingRecord> log;
};

PagingState& P() {
    static PagingState s;
    return s;
}

// Progress of an operation across calls.
ULONG Progress(const DXGKARG_BUILDPAGINGBUFFER& a) { return a.MultipassOffset; }

// Locks P().mu itself, so it must not be called with that mutex held.
void Record(const PagingRecord& r) {
    std::lock_guard<std::mutex> lock(P().mu);
    P().log.push_back(r);
}

// Where the driver is told a segment's offset lies (see paging.h).
bool SideAddress(const Device* device, ULONG segment, uint64_t offset, uint64_t* address) {
    for (const Segment& s : Segments(device).segments) {
        if (s.id != segment) continue;
        // Either flag makes the segment an aperture one, addressed from bus_base; others count
        // from base_address. A local segment with base 0x1000000 and offset 0x2000 gives
        // 0x1002000.
        const bool aperture = (s.flags & (DXGK_SEGMENTFLAGS_APERTURE | DXGK_SEGMENTFLAGS_AGP)) != 0;
        *address = (aperture ? s.bus_base : s.base_address) + offset;
        return true;
    }
    // No segment has this id; *address is left untouched, so callers must test the result before
    // using it.
    return false;
}

}  // namespace

// An operation already running works on its own copy of the routine, so a change takes effect from
// the next BuildPaging.
void SetPagingSubmit(PagingSubmitFn submit) {
    std::lock_guard<std::mutex> lock(P().mu);
    P().submit = std::move(submit);
}

std::vector<PagingRecord> PagingLog() {
    std::lock_guard<std::mutex> lock(P().mu);
    return P().log;
}

void ClearPagingLog() {
    std::lock_guard<std::mutex> lock(P().mu);
    P().log.clear();
}

// Clears the log directly instead of through ClearPagingLog, which would lock the same
// non-recursive mutex a second time.
void PagingReset() {
    std::lock_guard<std::mutex> lock(P().mu);
    P().submit = nullptr;
    P().log.clear();
}

NTSTATUS BuildPaging(Device* device, const DXGKARG_BUILDPAGINGBUFFER& request,
                     std::vector<std::vector<uint8_t>>* built) {
    const DRIVER_INITIALIZATION_DATA* table = DriverTable(DeviceDriver(device));
    if (!device || !IsStarted(device) || !table || !table->DxgkDdiBuildPagingBuffer) {
        return STATUS_INVALID_PARAMETER;
    }
    const SegmentLayout layout = Segments(device);
    const ULONG size = layout.paging_buffer_size ? layout.paging_buffer_size : kDefaultPagingBufferSize;
    uint64_t bus = 0;
    void* cpu = plat::PhysAllocContiguous(size, 0, 0xFFFFFFFFull, 0, &bus);
    if (!cpu) return STATUS_NO_MEMORY;
    std::vector<uint8_t> private_data(layout.paging_private_size);
    PagingSubmitFn submit;
    {
        std::lock_guard<std::mutex> lock(P().mu);
        // The copy lets the routine run without P().mu, so it can take other locks, run the chip
        // and wait.
        submit = P().submit;
    }

    PagingRecord record{device, request.Operation, STATUS_SUCCESS, 0, 0, 0};
    // The driver changes this copy, not the caller's request. MultipassOffset is left alone
    // between passes, which is how the driver knows where to go on.
    DXGKARG_BUILDPAGINGBUFFER args = request;
    NTSTATUS status = STATUS_SUCCESS;
    while (record.calls < kMaxPagingCalls) {
        // One buffer serves every pass, so the submit routine must not return success before the
        // chip has finished reading it; SubmitPaging waits for its fence for this reason.
        std::memset(cpu, 0, size);
        std::fill(private_data.begin(), private_data.end(), uint8_t{0});
        // The driver advances pDmaBuffer past what it wrote, so the buffer fields are set afresh
        // before each call.
        args.pDmaBuffer = cpu;
        args.DmaSize = size;
        args.pDmaBufferPrivateData = private_data.empty() ? nullptr : private_data.data();
        args.DmaBufferPrivateDataSize = ULONG(private_data.size());
        const ULONG before = Progress(args);
        status = table->DxgkDdiBuildPagingBuffer(MiniportContext(device), &args);
        ++record.calls;
        // On any other status the operation ends at once, and what this pass wrote is neither
        // counted nor submitted.
        if (status != STATUS_SUCCESS && status != STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER) break;
        const auto* first = static_cast<const uint8_t*>(cpu);
        const auto* last = static_cast<const uint8_t*>(args.pDmaBuffer);
        // A pointer exactly at first + size is valid: it means a completely full buffer.
        if (last < first || last > first + size) {
            status = STATUS_INVALID_PARAMETER;  // the driver moved the pointer out of its buffer
            break;
        }
        const ULONG used = ULONG(last - first);
        if (used > 0) {
            // Copied before submission, so a buffer that the submit routine refuses still appears
            // in *built.
            if (built) built->emplace_back(first, last);
            PagingBuffer b{cpu, bus, size, used, layout.paging_segment, args.pDmaBufferPrivateData,
                           args.DmaBufferPrivateDataSize, args.Operation};
            record.bytes += used;
            if (submit) {
                ++record.buffers;
                const NTSTATUS s = submit(device, b);
                if (!NT_SUCCESS(s)) {
                    status = s;
                    break;
                }
            }
        }
        if (status == STATUS_SUCCESS) break;
        // Running out of space is acceptable only if the offset grew. From 0 to 0x8000 earns
        // another pass; 0x8000 again ends the operation with the insufficient-buffer status,
        // though what the pass wrote was already submitted.
        if (Progress(args) <= before) break;  // no room for even one packet
    }
    // The call limit was reached with the driver still asking for more; an operation that succeeds
    // on the very last call keeps its success.
    if (record.calls >= kMaxPagingCalls && status == STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER) {
        status = STATUS_UNSUCCESSFUL;
    }
    // Every way out of the loop comes through here, so the buffer is freed once and failed
    // operations are logged too. The early returns above leave no record.
    plat::PhysFreeContiguous(cpu);
    record.status = status;
    Record(record);
    return status;
}

NTSTATUS PageTransfer(Device* device, HANDLE allocation, const PagingSide& source, const PagingSide& destination,
                      SIZE_T size, SIZE_T offset, std::vector<std::vector<uint8_t>>* built) {
    // Zeroing the arguments also sets MultipassOffset to 0, so the driver starts from the
    // beginning of the transfer.
    DXGKARG_BUILDPAGINGBUFFER args{};
    args.Operation = DXGK_OPERATION_TRANSFER;
    args.Transfer.hAllocation = allocation;
    args.Transfer.TransferOffset = offset;
    args.Transfer.TransferSize = size;
    const auto side = [](const PagingSide& s, DXGK_TRANSFERLOCATION* l) {
        l->SegmentId = s.segment;
        // pMdl and SegmentAddress share a union, so just the member that matches the segment id
        // may be written.
        if (s.segment == 0) {
            l->pMdl = s.mdl;
        } else {
            l->SegmentAddress.QuadPart = static_cast<int64_t>(s.address);
        }
    };
    side(source, &args.Transfer.Source);
    side(destination, &args.Transfer.Destination);
    return BuildPaging(device, args, built);
}

NTSTATUS PageFill(Device* device, HANDLE allocation, ULONG segment, uint64_t address, SIZE_T size, ULONG pattern,
                  std::vector<std::vector<uint8_t>>* built) {
    DXGKARG_BUILDPAGINGBUFFER args{};
    args.Operation = DXGK_OPERATION_FILL;
    args.Fill.hAllocation = allocation;
    args.Fill.FillSize = size;
    args.Fill.FillPattern = pattern;
    args.Fill.Destination.SegmentId = segment;
    args.Fill.Destination.SegmentAddress.QuadPart = static_cast<int64_t>(address);
    return BuildPaging(device, args, built);
}

NTSTATUS EvictAllocation(Device* device, D3DKMT_HANDLE allocation, MDL** backing) {
    if (!backing) return STATUS_INVALID_PARAMETER;
    *backing = nullptr;
    AllocationView view{};
    uint64_t address = 0;
    if (!FindAllocation(device, allocation, &view) || !SideAddress(device, view.segment, view.offset, &address)) {
        return STATUS_INVALID_PARAMETER;
    }
    const SIZE_T size = view.info.Size;
    MDL* mdl = MmAllocatePagesForMdl(MakePhysical(0), MakePhysical(0xFFFFFFFFull), MakePhysical(0), size);
    if (!mdl) return STATUS_NO_MEMORY;
    // MmAllocatePagesForMdl may return an MDL that covers fewer bytes than asked for, so a
    // non-null result alone does not prove there is room for the contents.
    if (MmGetMdlByteCount(mdl) < size) {
        MmFreePagesFromMdl(mdl);
        ExFreePoolWithTag(mdl, 0);
        return STATUS_NO_MEMORY;
    }
    const NTSTATUS status =
        PageTransfer(device, view.driver_allocation, {view.segment, address, nullptr}, {0, 0, mdl}, size);
    // The caller gets no backing on failure, so the pages are returned here. They go before the
    // MDL, because the MDL is what lists them.
    if (!NT_SUCCESS(status)) {
        MmFreePagesFromMdl(mdl);
        ExFreePoolWithTag(mdl, 0);
        return status;
    }
    *backing = mdl;
    return STATUS_SUCCESS;
}

NTSTATUS RestoreAllocation(Device* device, D3DKMT_HANDLE allocation, MDL* backing) {
    AllocationView view{};
    uint64_t address = 0;
    // The address comes from the allocation's current placement, not from the one it had when it
    // was evicted.
    if (!backing || !FindAllocation(device, allocation, &view) ||
        !SideAddress(device, view.segment, view.offset, &address)) {
        return STATUS_INVALID_PARAMETER;
    }
    const NTSTATUS status =
        PageTransfer(device, view.driver_allocation, {0, 0, backing}, {view.segment, address, nullptr}, view.info.Size);
    // Only success consumes the backing, and the caller's pointer is then dead. After a failure
    // the caller still owns the pages, which hold the contents.
    if (NT_SUCCESS(status)) {
        MmFreePagesFromMdl(backing);
        ExFreePoolWithTag(backing, 0);
    }
    return status;
}

}  // namespace dxgk
