// The allocation DDIs: records made from user-mode private data or from the
// driver's own standard-allocation data, resource lists, description and
// opening on a device.
#include "miniport/memory/allocations.h"

#include <cstring>
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/adapter_info.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/kernel_services.h"
#include "nivra/allocation_private_data.h"
#include "nivra/surface_fields.h"
#include "platform/base/userguard.h"

namespace {

// Linear surfaces are sized in whole pages of this many bytes.
constexpr uint64_t kPage = 4096;
// The refresh rate reported for an allocation that carries none.
constexpr ULONG kDefaultRefreshNumerator = 60;
constexpr ULONG kDefaultRefreshDenominator = 1;

AdapterContext* Adapter(HANDLE adapter) { return static_cast<AdapterContext*>(adapter); }

// Zero is excluded explicitly, because the bit test alone would accept it. 4096 & 4095 is 0 and
// passes; 6 & 5 is 4 and fails.
bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The same depths that ChooseFormat hands out and DxgkDdiDescribeAllocation can name; a new depth
// has to be added in all three places.
bool ValidDepth(uint32_t bits) { return bits == 8 || bits == 16 || bits == 32; }

// Works for any non-zero `to`, not just powers of two: 5000 rounded to 4096 gives 8192.
uint64_t RoundUp(uint64_t v, uint64_t to) { return (v + to - 1) / to * to; }

// The geometry a record may carry: without a depth (a buffer) only a size;
// with one, rows of pitch bytes over the aligned height must fit the size
// and each row must hold its pixels.
bool GeometryValid(const KmdAllocation& a) {
    if (a.size == 0) return false;
    // A buffer must have all of these at zero. A record with a width but no depth falls through
    // and is refused by ValidDepth.
    if (a.bits_per_pixel == 0 && a.width == 0 && a.height == 0 && a.pitch == 0 &&
        a.aligned_height == 0)
        return true;
    if (!ValidDepth(a.bits_per_pixel)) return false;
    if (a.aligned_height < a.height) return false;
    // Computed in 64 bits, as is the product below: a pitch of 65536 over 65536 rows would wrap to
    // 0 in 32 bits and fit any size.
    if (uint64_t{a.width} * (a.bits_per_pixel / 8) > a.pitch) return false;
    return uint64_t{a.pitch} * a.aligned_height <= a.size;
}

// --- resource lists ---------------------------------------------------------

void LinkAllocation(KmdResourceList* list, KmdAllocation* a) {
    // Appends at the newest end, so walking `next` from `oldest` visits the allocations in the
    // order they were made. An empty list gets the record as both ends.
    a->resource = list;
    a->next = nullptr;
    a->prev = list->newest;
    if (list->newest) list->newest->next = a;
    else list->oldest = a;
    list->newest = a;
    ++list->count;
}

// A record without a neighbour on one side is that end of the list, so the list's own pointer
// moves instead. Clearing `resource` at the end makes a second call harmless, and a record that
// never joined a list returns at once.
void UnlinkAllocation(KmdAllocation* a) {
    KmdResourceList* list = a->resource;
    if (!list) return;
    if (a->prev) a->prev->next = a->next;
    else list->oldest = a->next;
    if (a->next) a->next->prev = a->prev;
    else list->newest = a->prev;
    if (list->count) --list->count;
    a->resource = nullptr;
    a->next = a->prev = nullptr;
}

// The record leaves its list before its memory goes, or its neighbours and the list would keep
// pointing at freed pool. Null is accepted.
void FreeAllocation(KmdAllocation* a) {
    if (!a) return;
    UnlinkAllocation(a);
    FreeTaggedPool(a);
}

// Frees the members before the list head, since unlinking each one still writes to the head. The
// loop ends because every pass moves `oldest` on: with A, B, C it frees A, then B, then C, and
// finds null.
void FreeResource(KmdResourceList* list) {
    if (!list) return;
    while (list->oldest) FreeAllocation(list->oldest);
    FreeTaggedPool(list);
}

// --- filling -----------------------------------------------------------------

void FillInfo(const AdapterContext* ctx, const KmdAllocation* a, uint32_t alignment,
              DXGK_ALLOCATIONINFO* info) {
    info->AllocationPriority = kAllocationPriority;
    // Copied from the record, so the flags must be final before FillInfo is called.
    info->Flags = a->flags;
    info->Alignment = alignment;
    info->Size = a->size;
    info->HintedBank = 0;
    info->PreferredSegment = DxgkSegmentPreference(a->segment_id, a->from_end);
    // The preferred segment uses the record's own id, while the sets go through SegmentSetFor,
    // which replaces the system segment.
    const uint32_t set = SegmentSetFor(ctx, a->segment_id);
    info->SupportedReadSegmentSet = set;
    info->SupportedWriteSegmentSet = set;
    info->EvictionSegmentSet = 0;
    info->MaximumRenamingListLength = 0;
    // The handle is the record's address. The destroy and describe callbacks cast it straight
    // back, so the record must stay at this address until it is freed.
    info->hAllocation = const_cast<KmdAllocation*>(a);
}

// --- standard records handed out ------------------------------------------------

class TableLock {
public:
    // Holds the table's spin lock for the life of the object, so an early return, as in
    // TakeStandardRecord, also releases it. Code under the lock runs at dispatch level and must be
    // short and must not wait.
    explicit TableLock(StandardRecordTable* t) : t_(t) { KeAcquireSpinLock(&t_->lock, &old_); }
    ~TableLock() { KeReleaseSpinLock(&t_->lock, old_); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

private:
    StandardRecordTable* t_;
    // The interrupt level before the lock was taken, restored on release.
    KIRQL old_ = 0;
};

// Keeps the newest records in a ring. When the slots are used up, `next` wraps to 0 and the oldest
// entry is overwritten even if nobody has claimed it; that record can then no longer be turned
// into an allocation.
void RememberStandardRecord(AdapterContext* ctx, const KmdAllocation& a) {
    StandardRecordTable* t = &ctx->standard_records;
    TableLock lock(t);
    const uint32_t slot = t->next;
    t->next = (slot + 1) % kStandardRecordsKept;
    // Stores just the leading bytes that TakeStandardRecord compares, so both sides have to use
    // the same length.
    std::memcpy(t->record[slot], &a, kStandardRecordCompared);
    t->held[slot] = 1;
}

// True, once, for private data that is a record the driver handed out.
bool TakeStandardRecord(AdapterContext* ctx, const void* data) {
    StandardRecordTable* t = &ctx->standard_records;
    TableLock lock(t);
    for (uint32_t i = 0; i < kStandardRecordsKept; ++i) {
        if (t->held[i] && std::memcmp(t->record[i], data, kStandardRecordCompared) == 0) {
            // Each hand-out is good for one allocation. If two identical records were handed out,
            // only the first match is used up and the second still serves a later create.
            t->held[i] = 0;
            return true;
        }
    }
    return false;
}

// The standard-allocation record as the graphics kernel hands it back: one
// the driver handed out, but it arrives through a buffer, so the marker,
// the type, the flags and the geometry are checked again and the links are
// the driver's.
NTSTATUS CreateStandard(AdapterContext* ctx, DXGKARG_CREATEALLOCATION* args) {
    // The only caller has already checked that there is exactly one entry and that its private
    // data is kKmdAllocationSize bytes long.
    DXGK_ALLOCATIONINFO* info = &args->pAllocationInfo[0];
    KmdAllocation copy;
    std::memcpy(&copy, info->pPrivateDriverData, sizeof(copy));
    // The type test is a range, so it relies on the shared-primary, shadow and staging values
    // being consecutive in the enumeration.
    if (copy.standard != 1 || copy.standard_type < D3DKMDT_STANDARDALLOCATION_SHAREDPRIMARYSURFACE ||
        copy.standard_type > D3DKMDT_STANDARDALLOCATION_STAGINGSURFACE || !GeometryValid(copy) ||
        copy.segment_id != kSegmentLocal || (copy.flags & ~kStandardAllocationFlags) != 0)
        return STATUS_INVALID_PARAMETER;
    auto* a = static_cast<KmdAllocation*>(AllocateTaggedPool(NonPagedPool, sizeof(KmdAllocation)));
    if (!a) return STATUS_NO_MEMORY;
    *a = copy;
    // The adapter and link pointers that came through the buffer are never followed; they are
    // replaced before anyone can use them.
    a->adapter = ctx;
    a->resource = nullptr;
    a->next = a->prev = nullptr;
    FillInfo(ctx, a, kStandardAlignment, info);
    // A standard allocation joins no resource list, so it is later destroyed through its own
    // handle.
    args->hResource = nullptr;
    return STATUS_SUCCESS;
}

// One allocation from user-mode private data. The private data is the
// graphics kernel's copy; the surface object and its description are user
// memory, read once into kernel copies through the user guard.
NTSTATUS CreateFromPrivateData(AdapterContext* ctx, DXGK_ALLOCATIONINFO* info,
                               KmdResourceList* list, KmdAllocation** created) {
    *created = nullptr;
    if (!info->pPrivateDriverData || info->PrivateDriverDataSize < nivra::kAllocationPrivateDataMinSize)
        return STATUS_INVALID_PARAMETER;
    nivra::AllocationPrivateData pd;
    // Only the minimum size is copied; longer private data is accepted and its tail ignored.
    std::memcpy(&pd, info->pPrivateDriverData, nivra::kAllocationPrivateDataMinSize);
    if (pd.Size == 0) return STATUS_INVALID_PARAMETER;
    // An alignment of 0 is allowed and is passed on unchanged to the allocation info.
    if (pd.Alignment != 0 && !PowerOfTwo(pd.Alignment)) return STATUS_INVALID_PARAMETER;

    nivra::SurfaceKernelFields surface;
    nivra::SurfaceDescriptionFields desc;
    // Zeros stand for whatever user mode leaves out. Without a description the source is 0 and the
    // refresh rate 0/0, which DxgkDdiDescribeAllocation later reports as the default.
    std::memset(&surface, 0, sizeof(surface));
    std::memset(&desc, 0, sizeof(desc));
    const bool has_surface = pd.SurfaceObject != 0;
    // Everything below works on this kernel copy, so user mode cannot change a value between its
    // check and its use. An unreadable address fails the call.
    if (has_surface &&
        !NT_SUCCESS(plat::CopyFromUser(&surface, reinterpret_cast<const void*>(pd.SurfaceObject),
                                       sizeof(surface))))
        return STATUS_INVALID_PARAMETER;
    if (pd.SurfaceDescription != 0 &&
        !NT_SUCCESS(plat::CopyFromUser(&desc, reinterpret_cast<const void*>(pd.SurfaceDescription),
                                       sizeof(desc))))
        return STATUS_INVALID_PARAMETER;

    KmdAllocation a;
    std::memset(&a, 0, sizeof(a));
    a.adapter = ctx;
    a.segment_id = SegmentForPlacement(ctx, pd.Placement);
    a.from_end = (pd.Flags & nivra::kAllocFlagFromEnd) ? 1 : 0;
    a.size = pd.Size;
    // CPU access is the default; a surface can take it away with its own flag further down.
    a.flags = DXGK_ALLOCFLAG_CPUVISIBLE;
    a.vidpn_source_id = desc.VidPnSourceId;
    a.refresh_numerator = desc.RefreshNumerator;
    a.refresh_denominator = desc.RefreshDenominator;
    // Without a surface the geometry stays all zero, which is the buffer form, and the size was
    // already found to be non-zero, so GeometryValid is only needed inside this branch.
    if (has_surface) {
        a.tiled = (surface.Flags & nivra::kSurfFlagTiled) ? 1 : 0;
        if (a.tiled) a.flags |= DXGK_ALLOCFLAG_SWIZZLED;
        else a.flags &= ~DXGK_ALLOCFLAG_SWIZZLED;
        a.bits_per_pixel = surface.BitsPerPixel;
        a.width = surface.Width;
        a.height = surface.Height;
        a.pitch_pixels = surface.PitchPixels;
        a.aligned_height = surface.AlignedHeight;
        a.pitch = surface.PitchBytes;
        a.format = surface.FormatCode;
        a.tiles_per_row = surface.TilesPerRow;
        if (surface.Flags & nivra::kSurfFlagOverlay) a.flags |= DXGK_ALLOCFLAG_OVERLAY;
        if (surface.Flags & nivra::kSurfFlagNotCpuVisible) a.flags &= ~DXGK_ALLOCFLAG_CPUVISIBLE;
        // The size comes from the private data and the geometry from the surface, two separate
        // user-supplied sources, so they must be checked against each other.
        if (!GeometryValid(a)) return STATUS_INVALID_PARAMETER;
    }
    // Whatever the code above sets, only flags in this mask reach the graphics kernel; a new
    // user-selectable flag must be added to the mask too.
    a.flags &= kUserAllocationFlags;

    // Pool is taken only after the last check, so none of the refusals above has anything to free.
    auto* record = static_cast<KmdAllocation*>(AllocateTaggedPool(NonPagedPool, sizeof(KmdAllocation)));
    if (!record) return STATUS_NO_MEMORY;
    *record = a;
    // A null list means an allocation that belongs to no resource; its `resource` stays null and
    // UnlinkAllocation skips it.
    if (list) LinkAllocation(list, record);
    FillInfo(ctx, record, pd.Alignment, info);
    *created = record;
    return STATUS_SUCCESS;
}

// --- standard-allocation data ---------------------------------------------------

struct FormatChoice {
    uint32_t bits;
    uint32_t code;
    // Whether a primary of this format may be tiled; the 8-bit palette format never is.
    bool tileable;
};

// On an unsupported format `out` is left unset, so callers must give up on false.
bool ChooseFormat(D3DDDIFORMAT format, FormatChoice* out) {
    switch (format) {
    case D3DDDIFMT_P8: *out = {8, nivra::kSurfFormatP8, false}; return true;
    case D3DDDIFMT_R5G6B5: *out = {16, nivra::kSurfFormatR5G6B5, true}; return true;
    case D3DDDIFMT_A8R8G8B8: *out = {32, nivra::kSurfFormatA8R8G8B8, true}; return true;
    default: return false;
    }
}

// Pitch, tiles per row, aligned height and size of a record whose depth,
// width, height and tiling are set; `pitch_align` rounds the row. False when
// the surface does not fit 32-bit sizes.
bool LayOut(KmdAllocation* a, uint32_t pitch_align) {
    // The depth must be at least 8, or the division for pitch_pixels below would be by zero;
    // FillStandard sets 8, 16 or 32 before each call.
    const uint32_t bytes_pp = a->bits_per_pixel / 8;
    // A row of 1366 pixels at 32 bits is 5464 bytes: aligned to 32 it becomes 5472 (1368 pixels),
    // aligned to 128 it becomes 5504.
    const uint64_t pitch = RoundUp(uint64_t{a->width} * bytes_pp, pitch_align);
    if (pitch == 0 || pitch > 0xFFFFFFFFu || a->height == 0) return false;
    a->pitch = static_cast<uint32_t>(pitch);
    a->pitch_pixels = a->pitch / bytes_pp;
    const uint32_t tile_w = TileWidthBytes(a->bits_per_pixel);
    const uint32_t tile_h = TileHeightRows(a->bits_per_pixel);
    // A partly filled tile at the end of the row counts as a whole one.
    a->tiles_per_row = static_cast<uint32_t>(RoundUp(pitch, tile_w) / tile_w);
    uint64_t size = 0;
    if (a->tiled) {
        const uint64_t aligned = RoundUp(a->height, tile_h);
        if (aligned > 0xFFFFFFFFu) return false;
        a->aligned_height = static_cast<uint32_t>(aligned);
        // Tiled memory comes in whole tiles: the number of tile rows, times the tiles in a row,
        // times the bytes of a tile.
        size = aligned / tile_h * a->tiles_per_row * kTileBytes;
    } else {
        a->aligned_height = a->height;
        // For 800x600 at 32 bits the pitch is 3200, so 1,920,000 bytes round up to 469 pages, or
        // 1,921,024 bytes.
        size = RoundUp(pitch * a->height, kPage);
    }
    // The record holds its size in 32 bits, so a larger surface is refused instead of cut down.
    if (size > 0xFFFFFFFFu) return false;
    a->size = static_cast<uint32_t>(size);
    return true;
}

NTSTATUS FillStandard(AdapterContext* ctx, DXGKARG_GETSTANDARDALLOCATIONDRIVERDATA* args,
                      KmdAllocation* a) {
    // An adapter without hardware state counts as one without tiling.
    const bool tiling = ctx->hw && ctx->hw->tiling;
    FormatChoice f;
    a->flags = DXGK_ALLOCFLAG_CPUVISIBLE;
    a->segment_id = kSegmentLocal;
    switch (args->StandardAllocationType) {
    case D3DKMDT_STANDARDALLOCATION_SHAREDPRIMARYSURFACE: {
        const D3DKMDT_SHAREDPRIMARYSURFACEDATA* s = args->pCreateSharedPrimarySurfaceData;
        if (!s) return STATUS_INVALID_PARAMETER;
        a->vidpn_source_id = s->VidPnSourceId;
        a->refresh_numerator = s->RefreshRate.Numerator;
        a->refresh_denominator = s->RefreshRate.Denominator;
        if (!ChooseFormat(s->Format, &f)) return STATUS_INVALID_PARAMETER;
        a->bits_per_pixel = f.bits;
        a->format = f.code;
        // The shared primary is the only standard type that can be tiled. Shadow and staging
        // surfaces keep the zero from the caller's memset and are laid out linearly.
        a->tiled = f.tileable && tiling ? 1 : 0;
        if (a->tiled) a->flags |= DXGK_ALLOCFLAG_SWIZZLED;
        a->width = s->Width;
        a->height = s->Height;
        return LayOut(a, 32) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
    }
    case D3DKMDT_STANDARDALLOCATION_SHADOWSURFACE: {
        D3DKMDT_SHADOWSURFACEDATA* s = args->pCreateShadowSurfaceData;
        if (!s) return STATUS_INVALID_PARAMETER;
        if (!ChooseFormat(s->Format, &f)) return STATUS_INVALID_PARAMETER;
        a->bits_per_pixel = f.bits;
        a->format = f.code;
        a->width = s->Width;
        a->height = s->Height;
        if (!LayOut(a, 4)) return STATUS_INVALID_PARAMETER;
        // The rounded pitch goes back to the caller, which needs it to find the start of each row.
        s->Pitch = a->pitch;
        return STATUS_SUCCESS;
    }
    case D3DKMDT_STANDARDALLOCATION_STAGINGSURFACE: {
        D3DKMDT_STAGINGSURFACEDATA* s = args->pCreateStagingSurfaceData;
        if (!s) return STATUS_INVALID_PARAMETER;
        // Staging data is always laid out at 32 bits per pixel, whatever the caller has in mind,
        // and with the widest row alignment of the three types.
        a->bits_per_pixel = 32;
        a->format = nivra::kSurfFormatStaging;
        a->width = s->Width;
        a->height = s->Height;
        if (!LayOut(a, 128)) return STATUS_INVALID_PARAMETER;
        s->Pitch = a->pitch;
        return STATUS_SUCCESS;
    }
    default: return STATUS_INVALID_PARAMETER;
    }
}

}  // namespace

// Has to run before the first standard allocation is described or created, since both take this
// lock. The lock is initialised after the memset, which would otherwise wipe it.
void StandardRecordsReset(AdapterContext* ctx) {
    std::memset(&ctx->standard_records, 0, sizeof(ctx->standard_records));
    KeInitializeSpinLock(&ctx->standard_records.lock);
}

uint32_t SegmentForPlacement(const AdapterContext* ctx, uint32_t placement) {
    switch (placement) {
    case nivra::kPlacementSystem: return kSegmentSystem;
    case nivra::kPlacementAperture:
    case nivra::kPlacementAperture2: {
        // Zero means the adapter has no aperture segment; local memory takes its place.
        const uint32_t aperture = AdapterApertureSegment(ctx);
        return aperture ? aperture : kSegmentLocal;
    }
    default: return kSegmentLocal;
    }
}

// The system segment gets no bit of its own: such an allocation is offered the aperture segment,
// or local memory where there is none. Any other id maps to its own bit.
uint32_t SegmentSetFor(const AdapterContext* ctx, uint32_t segment_id) {
    if (segment_id != kSegmentSystem) return DxgkSegmentBit(segment_id);
    const uint32_t aperture = AdapterApertureSegment(ctx);
    return DxgkSegmentBit(aperture ? aperture : kSegmentLocal);
}

// Tries the standard-record path first, then builds each entry from user-mode private data. The
// call is all or nothing: one refused entry undoes the ones before it.
NTSTATUS DxgkDdiCreateAllocation(HANDLE adapter, DXGKARG_CREATEALLOCATION* args) {
    AdapterContext* ctx = Adapter(adapter);
    if (!ctx || !args || args->NumAllocations == 0 || !args->pAllocationInfo)
        return STATUS_INVALID_PARAMETER;
    DXGK_ALLOCATIONINFO* infos = args->pAllocationInfo;

    // A standard allocation only from a record the driver handed out, never
    // by the size of the data alone.
    if (args->NumAllocations == 1 && infos[0].pPrivateDriverData &&
        infos[0].PrivateDriverDataSize == kKmdAllocationSize && args->PrivateDriverDataSize == 0 &&
        TakeStandardRecord(ctx, infos[0].pPrivateDriverData))
        return CreateStandard(ctx, args);

    // A handle that is already set names an existing resource, and the new allocations are
    // appended to it; a new list is made only when the flag asks for one and none was passed.
    KmdResourceList* list = static_cast<KmdResourceList*>(args->hResource);
    KmdResourceList* created_list = nullptr;
    if ((args->Flags & DXGK_CREATEALLOCATIONFLAGS_RESOURCE) && !list) {
        created_list = static_cast<KmdResourceList*>(AllocateTaggedPool(NonPagedPool, sizeof(KmdResourceList)));
        if (!created_list) return STATUS_NO_MEMORY;
        std::memset(created_list, 0, sizeof(*created_list));
        list = created_list;
    }

    NTSTATUS status = STATUS_SUCCESS;
    // Counts the finished entries. If entry 2 fails, `made` is 2 and exactly entries 0 and 1 are
    // rolled back; the failed one has left no record behind.
    ULONG made = 0;
    for (; made < args->NumAllocations; ++made) {
        KmdAllocation* a = nullptr;
        status = CreateFromPrivateData(ctx, &infos[made], list, &a);
        if (!NT_SUCCESS(status)) break;
    }
    if (!NT_SUCCESS(status)) {
        // Nothing this call made survives it.
        for (ULONG i = 0; i < made; ++i) {
            FreeAllocation(static_cast<KmdAllocation*>(infos[i].hAllocation));
            infos[i].hAllocation = nullptr;
        }
        // Its members were unlinked and freed just above, so only the empty head is left. A list
        // the caller passed in is kept, with its earlier members.
        if (created_list) FreeTaggedPool(created_list);
        return status;
    }
    // The handle is published only on success, so the caller never sees a list that was freed.
    if (created_list) args->hResource = created_list;
    return STATUS_SUCCESS;
}

NTSTATUS DxgkDdiDestroyAllocation(HANDLE adapter, const DXGKARG_DESTROYALLOCATION* args) {
    if (!args) return STATUS_SUCCESS;
    auto* list = static_cast<KmdResourceList*>(args->hResource);
    // Destroying the resource frees every allocation linked to it, so the handles in
    // pAllocationList are not walked as well; that would free them twice.
    if (list && (args->Flags & DXGK_DESTROYALLOCATIONFLAGS_DESTROYRESOURCE)) {
        FreeResource(list);
        return STATUS_SUCCESS;
    }
    // Frees single allocations and leaves the resource itself alone. Null entries are skipped by
    // FreeAllocation.
    for (ULONG i = 0; args->pAllocationList && i < args->NumAllocations; ++i)
        FreeAllocation(static_cast<KmdAllocation*>(args->pAllocationList[i]));
    return STATUS_SUCCESS;
}

NTSTATUS DxgkDdiDescribeAllocation(HANDLE adapter, DXGKARG_DESCRIBEALLOCATION* args) {
    if (!args || !args->hAllocation) return STATUS_INVALID_PARAMETER;
    const auto* a = static_cast<const KmdAllocation*>(args->hAllocation);
    args->Width = a->width;
    args->Height = a->height;
    args->MultisampleMethod = {};
    // Both parts must be non-zero: 59940/1000 is passed on as it is, while 60/0 or 0/1 becomes
    // 60/1.
    if (a->refresh_numerator && a->refresh_denominator) {
        args->RefreshRate = {a->refresh_numerator, a->refresh_denominator};
    } else {
        args->RefreshRate = {kDefaultRefreshNumerator, kDefaultRefreshDenominator};
    }
    // The format follows from the depth alone, not from the record's own format code. A buffer has
    // depth 0 and ends in the default case, with the other fields already filled in.
    switch (a->bits_per_pixel) {
    case 8: args->Format = D3DDDIFMT_P8; return STATUS_SUCCESS;
    case 16: args->Format = D3DDDIFMT_R5G6B5; return STATUS_SUCCESS;
    case 32: args->Format = D3DDDIFMT_A8R8G8B8; return STATUS_SUCCESS;
    default: args->Format = D3DDDIFMT_UNKNOWN; return STATUS_INVALID_PARAMETER;
    }
}

NTSTATUS DxgkDdiGetStandardAllocationDriverData(HANDLE adapter,
                                                DXGKARG_GETSTANDARDALLOCATIONDRIVERDATA* args) {
    AdapterContext* ctx = Adapter(adapter);
    if (!ctx || !args) return STATUS_INVALID_PARAMETER;
    // With neither buffer given, the call is a size query: it answers the sizes and builds no
    // record.
    if (!args->pAllocationPrivateDriverData && !args->pResourcePrivateDriverData) {
        args->AllocationPrivateDriverDataSize = kKmdAllocationSize;
        args->ResourcePrivateDriverDataSize = 0;
        return STATUS_SUCCESS;
    }
    if (!args->pAllocationPrivateDriverData || args->AllocationPrivateDriverDataSize < kKmdAllocationSize)
        return STATUS_INVALID_PARAMETER;
    KmdAllocation a;
    // Clears padding and unused fields as well, so no stale stack bytes leave the kernel and the
    // remembered bytes depend only on what is filled in.
    std::memset(&a, 0, sizeof(a));
    a.standard = 1;
    a.standard_type = args->StandardAllocationType;
    a.adapter = ctx;
    const NTSTATUS status = FillStandard(ctx, args, &a);
    if (!NT_SUCCESS(status)) return status;
    std::memcpy(args->pAllocationPrivateDriverData, &a, sizeof(a));
    // Reached only for a record that was completed and copied out; without this entry
    // DxgkDdiCreateAllocation would not recognise the record when it comes back.
    RememberStandardRecord(ctx, a);
    args->AllocationPrivateDriverDataSize = kKmdAllocationSize;
    args->ResourcePrivateDriverDataSize = 0;
    return STATUS_SUCCESS;
}

// Translates each kernel allocation handle into the driver's own handle, the one FillInfo gave
// out, and uses it directly as the per-device handle. No per-device record is made, so closing an
// allocation has nothing to free.
NTSTATUS DxgkDdiOpenAllocation(HANDLE device, const DXGKARG_OPENALLOCATION* args) {
    const auto* d = static_cast<const KmdDevice*>(device);
    if (!d || !d->adapter || !args) return STATUS_SUCCESS;
    const DXGKRNL_INTERFACE& dxgk = d->adapter->dxgk;
    for (ULONG i = 0; args->pOpenAllocation && i < args->NumAllocations; ++i) {
        DXGK_OPENALLOCATIONINFO& open = args->pOpenAllocation[i];
        DXGKARGCB_GETHANDLEDATA query{open.hAllocation, DXGK_HANDLE_ALLOCATION, 0};
        open.hDeviceSpecificAllocation = dxgk.DxgkCbGetHandleData ? dxgk.DxgkCbGetHandleData(&query) : nullptr;
    }
    return STATUS_SUCCESS;
}
