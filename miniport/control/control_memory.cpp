// Control requests that share memory with the caller: the public access
// ranges, shared views of video memory, sections, aperture pages, mapped
// kernel buffers, contiguous memory and locked user pages.
//
// Whatever such a request allocates is kept in the adapter's handle table
// (handle_table.h): the caller gets the entry's id where the record would
// carry a kernel address or handle, the twin request names the id (or the
// caller's own user address) back, and the entry is released when the
// process exits or the adapter stops.
#include <cstring>
#include "miniport/bios/device_space.h"
#include "miniport/core/adapter_context.h"
#include "miniport/memory/aperture.h"
#include "miniport/core/chip_ops.h"
#include "miniport/control/control_internal.h"
#include "miniport/memory/handle_table.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/kernel_services.h"
#include "miniport/memory/memory_sizing.h"
#include "nivra/control_codes.h"
#include "nivra/user_mapping.h"

using namespace nivra;

namespace control {
namespace {

void* Ptr(uint64_t v) { return reinterpret_cast<void*>(static_cast<uintptr_t>(v)); }
uint64_t Word(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// Runs `fn` attached to the process that owns an entry (directly when it is
// the current one).
template <typename Fn>
void InProcess(HANDLE process, Fn fn) {
    if (process == PsGetCurrentProcessId()) {
        fn();
        return;
    }
    PEPROCESS p = nullptr;
    if (!NT_SUCCESS(PsLookupProcessByProcessId(process, &p))) return;
    KAPC_STATE apc;
    KeStackAttachProcess(p, &apc);
    fn();
    KeUnstackDetachProcess(&apc);
    ObDereferenceObject(p);
}

// An id travels in a 64-bit field: its upper half must be 0.
bool IdOf(uint64_t field, uint32_t* id) {
    if (field >> 32) return false;
    *id = static_cast<uint32_t>(field);
    return *id != 0;
}

// Takes the entry of the kind that a record's 64-bit id field names out of
// the handle table; false when the field holds no id or names no such entry.
bool TakeNamed(AdapterContext* ctx, uint64_t field, uint32_t kind, HandleEntry* e) {
    uint32_t id = 0;
    return IdOf(field, &id) && HandleTake(ctx, id, kind, e);
}

// ---------------------------------------------------------------------------
// Public access ranges (0x230460 / 0x230464).

struct PublicRange {
    uint32_t in_io_space;
    uint32_t mapped_in_io_space;
    uint64_t address;
};
static_assert(sizeof(PublicRange) == 16);

void ReleasePublicRange(AdapterContext* ctx, HandleEntry* e, bool) {
    UnmapRegisterRange(ctx, Ptr(e->word[0]));
    if (ctx->hw && ctx->hw->control.public_range_address == e->word[0]) ctx->hw->control.public_range_address = 0;
}

void QueryPublicRanges(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    const uint32_t flags = kMapUser | (hw->register_window_in_io_space ? kMapIoSpace : 0);
    void* va = MapRegisterRange(ctx, hw->register_window_base, hw->register_window_length, flags);
    if (!va) return Done(r, ERROR_INVALID_PARAMETER);
    HandleEntry e{};
    e.kind = kHandlePublicRange;
    e.release = ReleasePublicRange;
    e.word[0] = Word(va);
    if (!HandleInsert(ctx, e, r.privileged)) {
        UnmapRegisterRange(ctx, va);
        return Done(r, ERROR_NOT_ENOUGH_MEMORY);
    }
    hw->control.public_range_address = Word(va);
    PublicRange ranges[2] = {{hw->register_window_in_io_space, 0, Word(va)},
                             {hw->register_window_in_io_space, 0, Word(va) + 0x10000}};
    OutBytes(r, 0, ranges, sizeof(ranges));
    Done(r, NO_ERROR, sizeof(ranges));
}

void FreePublicRanges(AdapterContext* ctx, ControlRequest& r) {
    HandleEntry e{};
    if (HandleTakeByWord(ctx, kHandlePublicRange, 0, In64(r, 0), &e)) ReleasePublicRange(ctx, &e, false);
    Done(r, NO_ERROR);
}

// ---------------------------------------------------------------------------
// Shared views of video memory (0x230474, 0x232660 / 0x230478).

// VIDEO_SHARE_MEMORY and VIDEO_SHARE_MEMORY_INFORMATION of a 64-bit system.
struct ShareRequest {
    uint64_t process;       // ignored: the view goes to the calling process
    uint32_t view_offset;
    uint32_t view_size;
    uint64_t requested_address;
};
static_assert(sizeof(ShareRequest) == 24);
struct ShareAnswer {
    uint32_t view_offset;
    uint32_t view_size;
    uint64_t address;
};
static_assert(sizeof(ShareAnswer) == 16);

void ReleaseSharedView(AdapterContext* ctx, HandleEntry* e, bool process_ended) {
    if (process_ended) {
        // The view went with the process: only the record and the section
        // reference remain.
        ForgetShareMemory(ctx, Ptr(e->word[1]), Ptr(e->word[2]));
    } else {
        InProcess(e->process, [&] { UnmapShareMemory(ctx, Ptr(e->word[1]), NtCurrentProcess(), Ptr(e->word[2])); });
    }
    if (ctx->hw && ctx->hw->control.primary_address == e->word[0]) ctx->hw->control.primary_address = 0;
}

void ShareVideoMemory(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    ShareRequest q;
    std::memcpy(&q, r.in, sizeof(q));
    if (q.view_size == 0 || q.view_offset >= hw->frame_buffer_length) return Done(r, ERROR_INVALID_PARAMETER);
    PHYSICAL_ADDRESS physical = MakePhysical(hw->frame_buffer_base + q.view_offset);
    const uint64_t wanted = static_cast<uint64_t>(physical.QuadPart);
    PVOID section = nullptr;
    PVOID view = nullptr;
    // MapShareMemory refuses a range outside the frame-buffer aperture.
    if (!NT_SUCCESS(MapShareMemory(ctx, q.view_size, &physical, &section, &view))) {
        return Done(r, ERROR_INVALID_PARAMETER);
    }
    const uint64_t address = Word(view) + (wanted - static_cast<uint64_t>(physical.QuadPart));
    HandleEntry e{};
    e.kind = kHandleSharedView;
    e.release = ReleaseSharedView;
    e.word[0] = address;
    e.word[1] = Word(view);
    e.word[2] = Word(section);
    if (!HandleInsert(ctx, e, r.privileged)) {
        UnmapShareMemory(ctx, view, NtCurrentProcess(), section);
        return Done(r, ERROR_NOT_ENOUGH_MEMORY);
    }
    if (q.view_offset == 0) hw->control.primary_address = address;
    const ShareAnswer a{q.view_offset, q.view_size, address};
    OutBytes(r, 0, &a, sizeof(a));
    Done(r, NO_ERROR, sizeof(a));
}

void UnshareVideoMemory(AdapterContext* ctx, ControlRequest& r) {
    ShareRequest q;
    std::memcpy(&q, r.in, sizeof(q));
    HandleEntry e{};
    if (!HandleTakeByWord(ctx, kHandleSharedView, 0, q.requested_address, &e)) {
        return Done(r, ERROR_INVALID_PARAMETER);
    }
    ReleaseSharedView(ctx, &e, false);
    Done(r, NO_ERROR);
}

// ---------------------------------------------------------------------------
// Sections (0x2326DC / 0x2326E0). The section is read-write, never
// executable as well: a caller that wants code must not get writable code.

struct SectionRecord {
    uint8_t reserved0[16];
    uint32_t size;          // +16 in; view size out
    uint32_t reserved20;
    uint64_t base;          // +24 out (the view in the calling process)
    uint64_t handle;        // +32 out: the id of the section
};
static_assert(sizeof(SectionRecord) == 40);

constexpr uint32_t kMaxSectionBytes = 0x4000000;

void ReleaseSection(AdapterContext*, HandleEntry* e, bool process_ended) {
    if (!process_ended) InProcess(e->process, [&] { ZwUnmapViewOfSection(NtCurrentProcess(), Ptr(e->word[1])); });
    ZwClose(Ptr(e->word[0]));
}

void CreateSection(AdapterContext* ctx, ControlRequest& r) {
    SectionRecord rec;
    std::memcpy(&rec, r.in, sizeof(rec));
    if (rec.size == 0 || rec.size > kMaxSectionBytes) return Done(r, static_cast<uint32_t>(STATUS_INVALID_PARAMETER));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, nullptr, OBJ_KERNEL_HANDLE, nullptr, nullptr);
    LARGE_INTEGER size;
    size.QuadPart = rec.size;
    HANDLE section = nullptr;
    NTSTATUS status = ZwCreateSection(&section, SECTION_ALL_ACCESS, &attributes, &size, PAGE_READWRITE,
                                      SEC_COMMIT, nullptr);
    if (!NT_SUCCESS(status)) return Done(r, static_cast<uint32_t>(status));
    PVOID base = nullptr;
    LARGE_INTEGER offset;
    offset.QuadPart = 0;
    SIZE_T view_size = 0;
    status = ZwMapViewOfSection(section, NtCurrentProcess(), &base, 0, rec.size, &offset, &view_size, ViewShare,
                                0, PAGE_READWRITE);
    if (!NT_SUCCESS(status)) {
        ZwClose(section);
        return Done(r, static_cast<uint32_t>(status));
    }
    HandleEntry e{};
    e.kind = kHandleSection;
    e.release = ReleaseSection;
    e.word[0] = Word(section);
    e.word[1] = Word(base);
    const uint32_t id = HandleInsert(ctx, e, r.privileged);
    if (!id) {
        ZwUnmapViewOfSection(NtCurrentProcess(), base);
        ZwClose(section);
        return Done(r, static_cast<uint32_t>(STATUS_INSUFFICIENT_RESOURCES));
    }
    rec.size = static_cast<uint32_t>(view_size);
    rec.base = Word(base);
    rec.handle = id;
    OutBytes(r, 0, &rec, sizeof(rec));
    Done(r, static_cast<uint32_t>(STATUS_SUCCESS), sizeof(rec));
}

void CloseSection(AdapterContext* ctx, ControlRequest& r) {
    SectionRecord rec;
    std::memcpy(&rec, r.in, sizeof(rec));
    HandleEntry e{};
    if (!TakeNamed(ctx, rec.handle, kHandleSection, &e)) {
        return Done(r, static_cast<uint32_t>(STATUS_INVALID_HANDLE));
    }
    ReleaseSection(ctx, &e, false);
    rec.base = 0;
    rec.handle = 0;
    OutBytes(r, 0, &rec, sizeof(rec));
    Done(r, static_cast<uint32_t>(STATUS_SUCCESS), sizeof(rec));
}

// ---------------------------------------------------------------------------
// Aperture pages (0x2325C0 / 0x2325C4).

constexpr uint32_t kApertureOwnTable = 2;  // +48 of the answer: the chip's page table manages it

// Entry words: 0-8 the request record as the driver filled it, 9 the page
// count | own-table flag << 32.
void ApertureGiveBack(AdapterContext* ctx, HandleEntry* e) {
    HwState* hw = ctx->hw;
    ApertureRequest rec;
    std::memcpy(&rec, e->word, sizeof(rec));
    const uint32_t pages = static_cast<uint32_t>(e->word[9]);
    if (e->word[9] >> 32) {
        ctx->chip_ops.aperture_release(ctx, &rec);
    } else {
        AGP_BUS_INTERFACE& agp = hw->agp_bus;
        PVOID physical = Ptr(rec.word0);
        PVOID virt = Ptr(rec.word8);
        if (virt) {
            agp.FreeVirtual(agp.Context, virt, pages, 0);
            agp.ReleaseVirtual(agp.Context, virt);
        }
        agp.FreePhysical(agp.Context, physical, pages, 0);
        agp.ReleasePhysical(agp.Context, physical);
    }
    hw->control.aperture_pages_used -= pages <= hw->control.aperture_pages_used ? pages : hw->control.aperture_pages_used;
}

void ReleaseAperture(AdapterContext* ctx, HandleEntry* e, bool) { ApertureGiveBack(ctx, e); }

// Reserves and commits `pages` through the AGP bus services into `rec`:
// +0 the physical reservation, +8 the virtual one, +24 the aperture
// address, +32 the CPU address.
bool AgpAllocate(AdapterContext* ctx, uint32_t pages, bool to_process, ApertureRequest* rec) {
    HwState* hw = ctx->hw;
    if (!AgpInterfaceQuery(ctx)) return false;
    AGP_BUS_INTERFACE& agp = hw->agp_bus;
    PVOID physical = nullptr;
    PHYSICAL_ADDRESS aperture{};
    if (!NT_SUCCESS(agp.ReservePhysical(agp.Context, pages, MmCached, &physical, &aperture))) return false;
    if (!NT_SUCCESS(agp.CommitPhysical(agp.Context, physical, pages, 0))) {
        agp.ReleasePhysical(agp.Context, physical);
        return false;
    }
    PVOID virt = nullptr;
    PVOID address = nullptr;
    if (!NT_SUCCESS(agp.ReserveVirtual(agp.Context, to_process ? NtCurrentProcess() : nullptr, physical, &virt))) {
        virt = nullptr;
    } else if (!NT_SUCCESS(agp.CommitVirtual(agp.Context, virt, pages, 0, &address))) {
        agp.ReleaseVirtual(agp.Context, virt);
        virt = nullptr;
    }
    if (!virt) {
        agp.FreePhysical(agp.Context, physical, pages, 0);
        agp.ReleasePhysical(agp.Context, physical);
        return false;
    }
    rec->word0 = Word(physical);
    rec->word8 = Word(virt);
    rec->aperture_address = static_cast<uint64_t>(aperture.QuadPart);
    rec->mapped = Word(address);
    rec->user_mapped = Word(address);
    return true;
}

void AllocateAperture(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    ApertureRequest rec{};
    std::memcpy(&rec, r.in, r.in_len);
    const bool to_process = r.in_len == 64 || rec.map_to_process == 1;
    const uint32_t pages = rec.page_count;
    const uint64_t total = uint64_t{hw->control.aperture_pages_used} + pages;
    auto refuse = [&](uint32_t status) {
        ApertureRequest answer{};
        std::memcpy(&answer, r.in, r.in_len);
        answer.page_count = 0;
        OutBytes(r, 0, &answer, r.out_len < r.in_len ? r.out_len : r.in_len);
        Done(r, status);
    };
    if (pages == 0) return refuse(ERROR_INVALID_PARAMETER);
    if (hw->control.aperture_forbidden || uint64_t{hw->aperture_size_mb} * 256 < total) {
        return refuse(ERROR_NOT_ENOUGH_MEMORY);
    }
    const bool own = hw->own_gart_aperture != 0;
    ApertureRequest kept = rec;
    bool ok = false;
    if (own) {
        // Mode 2 maps for the user only; 0 for the kernel only.
        kept.map_to_process = to_process ? 1 : 0;
        ok = ctx->chip_ops.aperture_map(ctx, &kept, to_process ? 2 : 0);
    } else {
        ok = AgpAllocate(ctx, pages, to_process, &kept);
    }
    if (!ok) return refuse(ERROR_INVALID_PARAMETER);

    HandleEntry e{};
    e.kind = kHandleAperture;
    e.release = ReleaseAperture;
    std::memcpy(e.word, &kept, sizeof(kept));
    e.word[9] = pages | (uint64_t{own ? 1u : 0u} << 32);
    hw->control.aperture_pages_used = static_cast<uint32_t>(total);
    const uint32_t id = HandleInsert(ctx, e, r.privileged);
    if (!id) {
        ApertureGiveBack(ctx, &e);
        return refuse(ERROR_NOT_ENOUGH_MEMORY);
    }
    // The answer carries the id and what the caller may see: the aperture
    // address and, mapped into the caller, its user address.
    ApertureRequest answer{};
    std::memcpy(&answer, r.in, r.in_len);
    answer.word0 = id;
    answer.word8 = 0;
    answer.aperture_address = kept.aperture_address;
    answer.mapped = to_process ? (own ? kept.user_mapped : kept.mapped) : 0;
    answer.user_mapped = answer.mapped;
    answer.cache_type = own ? kApertureOwnTable : 0;
    answer.descriptor = 0;
    OutBytes(r, 0, &answer, r.out_len < r.in_len ? r.out_len : r.in_len);
    Done(r, NO_ERROR, 64);
}

void FreeAperture(AdapterContext* ctx, ControlRequest& r) {
    ApertureRequest rec{};
    std::memcpy(&rec, r.in, 64);
    uint32_t id = 0;
    HandleEntry e{};
    if (!IdOf(rec.word0, &id) || !HandleFind(ctx, id, kHandleAperture, &e) ||
        static_cast<uint32_t>(e.word[9]) != rec.page_count) {
        return Done(r, ERROR_INVALID_PARAMETER);
    }
    if (!HandleTake(ctx, id, kHandleAperture, &e)) return Done(r, ERROR_INVALID_PARAMETER);
    ApertureGiveBack(ctx, &e);
    Done(r, NO_ERROR, 64);
}

// ---------------------------------------------------------------------------
// Kernel buffers mapped into the caller (0x2325E0 / 0x2325E4).

// Bytes one request maps: an ordinary caller's are bounded well below the
// privileged bound (which is that of the contiguous-memory request).
constexpr uint64_t kMaxMappedBytes = 64ull << 20;
constexpr uint64_t kMaxOrdinaryMappedBytes = 4ull << 20;

// Entry words: 0-4 the user-mapping record as MapBufferForUser filled it.
UserMappingRecord RecordOf(const HandleEntry& e) {
    UserMappingRecord rec;
    std::memcpy(&rec, e.word, sizeof(rec));
    // The driver's copy names the mapping; its saved word only has to be
    // non-zero for the unmap to accept it.
    if (rec.SavedWord0 == 0) rec.SavedWord0 = 1;
    return rec;
}

void ReleaseUserBuffer(AdapterContext* ctx, HandleEntry* e, bool) {
    UserMappingRecord rec = RecordOf(*e);
    UnmapBufferForUser(ctx, &rec);
}

void MapUserBuffer(AdapterContext* ctx, ControlRequest& r) {
    UserMappingRecord rec{};
    std::memcpy(&rec, r.in, 24);
    const uint32_t caller0 = rec.CallerWords[0];
    const uint32_t caller1 = rec.CallerWords[1];
    // A new buffer is charged its size. +16 names a mapping this process
    // made before (its id) to map its buffer again, or is 0 for a new
    // buffer; a mapping again is charged the whole buffer, so that what a
    // process keeps pinned never exceeds what its entries are charged.
    uint64_t pinned = RoundUpToPage(rec.Size);
    if (rec.KernelBuffer != 0) {
        uint32_t id = 0;
        HandleEntry existing{};
        if (!IdOf(rec.KernelBuffer, &id) || !HandleFind(ctx, id, kHandleUserBuffer, &existing)) {
            return Done(r, ERROR_INVALID_PARAMETER);
        }
        rec.KernelBuffer = RecordOf(existing).KernelBuffer;
        pinned = existing.pinned;
    }
    // Bounded requests, and an ordinary process within its quota: refused
    // before anything is allocated. (A size of 0, or one that does not round
    // to a page count, is MapBufferForUser's invalid parameter.)
    const uint64_t limit = r.privileged ? kMaxMappedBytes : kMaxOrdinaryMappedBytes;
    const bool sized = rec.Size != 0 && pinned != 0;
    if (sized && (RoundUpToPage(rec.Size) > limit || !HandleRoom(ctx, pinned, r.privileged))) {
        return Done(r, ERROR_NOT_ENOUGH_MEMORY);
    }
    const NTSTATUS status = MapBufferForUser(ctx, &rec);
    if (status != STATUS_SUCCESS) return Done(r, static_cast<uint32_t>(status));
    HandleEntry e{};
    e.kind = kHandleUserBuffer;
    e.release = ReleaseUserBuffer;
    e.pinned = pinned;
    std::memcpy(e.word, &rec, sizeof(rec));
    const uint32_t id = HandleInsert(ctx, e, r.privileged);
    if (!id) {
        UserMappingRecord undo = RecordOf(e);
        UnmapBufferForUser(ctx, &undo);
        return Done(r, ERROR_NOT_ENOUGH_MEMORY);
    }
    UserMappingRecord answer{};
    answer.Mdl = id;
    answer.Size = rec.Size;
    answer.KernelBuffer = id;
    answer.SavedWord0 = caller0;
    answer.SavedWord1 = caller1;
    answer.UserAddress = rec.UserAddress;
    OutBytes(r, 0, &answer, sizeof(answer));
    Done(r, NO_ERROR, sizeof(answer));
}

void UnmapUserBuffer(AdapterContext* ctx, ControlRequest& r) {
    UserMappingRecord rec;
    std::memcpy(&rec, r.in, sizeof(rec));
    HandleEntry e{};
    if (rec.SavedWord0 == 0 || !TakeNamed(ctx, rec.Mdl, kHandleUserBuffer, &e)) {
        return Done(r, ERROR_INVALID_PARAMETER);
    }
    ReleaseUserBuffer(ctx, &e, false);
    Done(r, NO_ERROR);
}

// ---------------------------------------------------------------------------
// Contiguous memory (0x232620 / 0x232624).

struct ContiguousRecord {
    uint8_t reserved0[16];
    uint32_t pages;         // +16
    uint32_t reserved20;
    uint64_t physical;      // +24 out
    uint64_t handle;        // +32 out: the id (in for freeing)
    uint64_t handle_copy;   // +40 out
    uint8_t reserved48[16];
};
static_assert(sizeof(ContiguousRecord) == 64);

constexpr uint32_t kMaxContiguousPages = 0x4000;  // 64 MB

void ReleaseContiguous(AdapterContext* ctx, HandleEntry* e, bool) {
    FreeContiguous(ctx, Ptr(e->word[0]), static_cast<SIZE_T>(e->word[1]), MmCached);
}

void AllocateContiguousMemory(AdapterContext* ctx, ControlRequest& r) {
    ContiguousRecord rec;
    std::memcpy(&rec, r.in, sizeof(rec));
    if (rec.pages == 0 || rec.pages > kMaxContiguousPages) return Done(r, ERROR_INSUFFICIENT_BUFFER);
    const SIZE_T bytes = SIZE_T{rec.pages} * PAGE_SIZE;
    void* p = AllocateContiguous(ctx, bytes, 0, 0xFFFFFFFFu, 0, MmCached);
    if (!p) return Done(r, ERROR_INSUFFICIENT_BUFFER);
    std::memset(p, 0, bytes);
    HandleEntry e{};
    e.kind = kHandleContiguous;
    e.release = ReleaseContiguous;
    e.pinned = bytes;
    e.word[0] = Word(p);
    e.word[1] = bytes;
    const uint32_t id = HandleInsert(ctx, e, r.privileged);
    if (!id) {
        FreeContiguous(ctx, p, bytes, MmCached);
        return Done(r, ERROR_INSUFFICIENT_BUFFER);
    }
    rec.physical = GetPhysicalAddress(p);
    rec.handle = id;
    rec.handle_copy = id;
    OutBytes(r, 0, &rec, sizeof(rec));
    Done(r, NO_ERROR, sizeof(rec));
}

void FreeContiguousMemory(AdapterContext* ctx, ControlRequest& r) {
    ContiguousRecord rec;
    std::memcpy(&rec, r.in, sizeof(rec));
    HandleEntry e{};
    if (!TakeNamed(ctx, rec.handle, kHandleContiguous, &e)) {
        return Done(r, ERROR_INVALID_PARAMETER);
    }
    ReleaseContiguous(ctx, &e, false);
    Done(r, NO_ERROR);
}

// ---------------------------------------------------------------------------
// User pages locked into the aperture (0x232654 / 0x232658).

struct LockedPagesRecord {
    uint64_t user_address;  // +0 in
    uint32_t offset;        // +8 out: aperture offset in bytes
    uint32_t reserved12;
    uint64_t descriptor;    // +16 out: the id (cleared on unlock)
    uint32_t length;        // +24 in: bytes
    uint8_t reserved28[28];
    uint64_t marker1;       // +56 out: 0xDEADBEEF
    uint64_t marker2;       // +64 out: 0x12345678
    uint32_t pages;         // +72 in
    uint8_t reserved76[12];
};
static_assert(sizeof(LockedPagesRecord) == 88);

// Entry words: 0 the descriptor, 1 the first aperture index, 2 the page count.
void ReleaseLockedPages(AdapterContext* ctx, HandleEntry* e, bool) {
    auto* mdl = static_cast<MDL*>(Ptr(e->word[0]));
    ApertureUnmapPages(ctx, static_cast<uint32_t>(e->word[1]), static_cast<uint32_t>(e->word[2]));
    UnlockPages(mdl);
    FreeMdl(mdl);
}

void LockUserPages(AdapterContext* ctx, ControlRequest& r) {
    LockedPagesRecord rec;
    std::memcpy(&rec, r.in, sizeof(rec));
    void* user = Ptr(rec.user_address);
    if (!user || rec.length == 0) return Done(r, ERROR_INVALID_PARAMETER);
    // The pages locked are those the buffer spans; a count that says
    // otherwise would let the aperture take entries the descriptor lacks.
    const SIZE_T span = AddressAndSizeToSpanPages(user, rec.length);
    if (rec.pages != span) return Done(r, ERROR_INVALID_PARAMETER);
    MDL* mdl = AllocateMdl(user, rec.length);
    if (!mdl) return Done(r, ERROR_INVALID_PARAMETER);
    if (!NT_SUCCESS(ProbeAndLockPages(mdl, UserMode))) {
        FreeMdl(mdl);
        return Done(r, ERROR_INVALID_PARAMETER);
    }
    uint32_t first = 0;
    if (!ApertureMapPages(ctx, MmGetMdlPfnArray(mdl), rec.pages, &first)) {
        UnlockPages(mdl);
        FreeMdl(mdl);
        return Done(r, ERROR_INSUFFICIENT_BUFFER);
    }
    HandleEntry e{};
    e.kind = kHandleLockedPages;
    e.release = ReleaseLockedPages;
    e.word[0] = Word(mdl);
    e.word[1] = first;
    e.word[2] = rec.pages;
    const uint32_t id = HandleInsert(ctx, e, r.privileged);
    if (!id) {
        ReleaseLockedPages(ctx, &e, false);
        return Done(r, ERROR_INSUFFICIENT_BUFFER);
    }
    rec.offset = first * PAGE_SIZE;
    rec.descriptor = id;
    rec.marker1 = kApertureKernelOnly;
    rec.marker2 = kApertureMarker;
    OutBytes(r, 0, &rec, sizeof(rec));
    Done(r, NO_ERROR, sizeof(rec));
}

void UnlockUserPages(AdapterContext* ctx, ControlRequest& r) {
    LockedPagesRecord rec;
    std::memcpy(&rec, r.in, sizeof(rec));
    HandleEntry e{};
    if (!TakeNamed(ctx, rec.descriptor, kHandleLockedPages, &e)) {
        return Done(r, ERROR_INVALID_PARAMETER);
    }
    ReleaseLockedPages(ctx, &e, false);
    rec.descriptor = 0;
    OutBytes(r, 0, &rec, sizeof(rec));
    Done(r, NO_ERROR, sizeof(rec));
}

constexpr uint32_t kApertureShort = 64;  // the record maps into the calling process
constexpr uint32_t kApertureLong = 72;   // +64 says where it maps

constexpr RequestDescriptor kRequests[] = {
    {IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, kAnyLength, AtLeast(2 * sizeof(PublicRange)), Gate::kPrivileged,
     QueryPublicRanges},
    {IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES, AtLeast(8), kAnyLength, Gate::kPrivileged, FreePublicRanges},
    {IOCTL_VIDEO_SHARE_VIDEO_MEMORY, AtLeast(sizeof(ShareRequest)), AtLeast(sizeof(ShareAnswer)), Gate::kPrivileged,
     ShareVideoMemory},
    {IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, AtLeast(sizeof(ShareRequest)), kAnyLength, Gate::kPrivileged,
     UnshareVideoMemory},
    {kCtlAllocateAperture, Either(kApertureShort, kApertureLong), Either(kApertureShort, kApertureLong),
     Gate::kPrivileged, AllocateAperture},
    {kCtlFreeAperture, Exactly(kApertureShort), kAnyLength, Gate::kPrivileged, FreeAperture},
    // No privilege: the buffer is the driver's own, bounded and within the
    // calling process's quota.
    {kCtlMapUserBuffer, Exactly(24), Exactly(sizeof(UserMappingRecord)), Gate::kOpen, MapUserBuffer},
    {kCtlUnmapUserBuffer, Exactly(sizeof(UserMappingRecord)), kAnyLength, Gate::kOpen, UnmapUserBuffer},
    {kCtlAllocateContiguous, Exactly(sizeof(ContiguousRecord)), Exactly(sizeof(ContiguousRecord)), Gate::kPrivileged,
     AllocateContiguousMemory},
    {kCtlFreeContiguous, Exactly(sizeof(ContiguousRecord)), kAnyLength, Gate::kPrivileged, FreeContiguousMemory},
    {kCtlLockUserPages, Exactly(sizeof(LockedPagesRecord)), AtLeast(sizeof(LockedPagesRecord)), Gate::kPrivileged,
     LockUserPages},
    {kCtlUnlockUserPages, Exactly(sizeof(LockedPagesRecord)), AtLeast(sizeof(LockedPagesRecord)), Gate::kPrivileged,
     UnlockUserPages},
    {kCtlShareMemory, AtLeast(sizeof(ShareRequest)), AtLeast(sizeof(ShareAnswer)), Gate::kPrivileged,
     ShareVideoMemory},
    {kCtlCreateSection, Exactly(sizeof(SectionRecord)), Exactly(sizeof(SectionRecord)), Gate::kPrivileged,
     CreateSection},
    {kCtlCloseSection, Exactly(sizeof(SectionRecord)), Exactly(sizeof(SectionRecord)), Gate::kPrivileged,
     CloseSection},
};
static_assert(StrictlyRising(kRequests));

}  // namespace

RequestTable MemoryRequests() { return kRequests; }

}  // namespace control
