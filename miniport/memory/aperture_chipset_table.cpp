// Aperture variant C (the Molvar-family parts other than the Brenix HP): the
// chipset's table in system memory, reservations and commitments of its
// entries, and the mapping and release requests built on them.
#include <cstring>

#include "miniport/core/adapter_context.h"
#include "miniport/memory/aperture.h"
#include "miniport/adapter/chip_ops_routines.h"
#include "miniport/memory/aperture_internal.h"
#include "miniport/core/hw_access.h"
#include "miniport/core/kernel_services.h"

namespace {

constexpr ULONG kHostBridgeAperture = 0x10;
constexpr ULONG kHostBridgeApertureSize = 0x94;
constexpr ULONG kHostBridgeSerialise = 0x90;
constexpr uint64_t kTableLimit = (uint64_t{1} << 40) - 1;
constexpr uint64_t kMegabyte = 0x100000;
constexpr uint64_t kMaxApertureC = 0x40000000;  // 1 GB
constexpr ULONG kReservationTag = 0x52706741;   // 'AgpR'

struct SizeCode {
    uint32_t code;
    uint64_t bytes;
};
constexpr SizeCode kSizeCodes[] = {
    {0xF3F, 4 * kMegabyte},   {0xF3E, 8 * kMegabyte},   {0xF3C, 16 * kMegabyte},
    {0xF38, 32 * kMegabyte},  {0xF30, 64 * kMegabyte},  {0xF20, 128 * kMegabyte},
    {0xF00, 256 * kMegabyte}, {0xE00, 512 * kMegabyte}, {0xC00, 1024 * kMegabyte},
};

uint32_t ReservedState(uint32_t type) {
    switch (type) {
    case 0: return kApertureCReserved0;
    case 2: return kApertureCReserved2;
    default: return kApertureCReserved3;
    }
}

uint32_t CommittedState(uint32_t type) { return type == 3 ? kApertureCCommitted3 : kApertureCCommitted; }

uint32_t TableEntries(const ApertureTableC& t) {
    return static_cast<uint32_t>((t.aperture_size + kAperturePage - 1) / kAperturePage);
}

uint32_t ConfigRead(AdapterContext* ctx, ULONG offset) {
    ULONG v = 0;
    ReadPciConfigDword(ctx, offset, &v);
    return v;
}

bool EnsureTable(AdapterContext* ctx) {
    ApertureTableC& t = ctx->hw->aperture_c;
    if (t.table) return true;
    const uint32_t entries = TableEntries(t);
    if (entries == 0) return false;
    const SIZE_T bytes = SIZE_T{entries} * 4;
    auto* table = static_cast<uint32_t*>(AllocateContiguous(ctx, bytes, 0, kTableLimit, 0, MmCached));
    if (!table) return false;
    std::memset(table, 0, bytes);
    t.table = table;
    t.table_bytes = static_cast<uint32_t>(bytes);
    t.table_physical = GetPhysicalAddress(table);
    return true;
}

// Algorithm of the reservation: a run of free entries (type 0 from the end
// down, the others from the start up), marked with the type's state.
ApertureReservationC* Reserve(AdapterContext* ctx, uint32_t count, uint32_t type) {
    HwState* hw = ctx->hw;
    ApertureTableC& t = hw->aperture_c;
    if (count == 0 || count > hw->aperture.page_count) return nullptr;
    if (type != 0 && type != 2 && !(type == 3 && t.allow_type3)) return nullptr;
    if (!EnsureTable(ctx)) return nullptr;
    const uint32_t entries = TableEntries(t);
    uint32_t first = 0, run = 0;
    bool found = false;
    for (uint32_t k = 0; k < entries && !found; ++k) {
        const uint32_t i = type == 0 ? entries - 1 - k : k;
        if ((t.table[i] & 0xF) != kApertureCFree) {
            run = 0;
            continue;
        }
        ++run;
        if (run == count) {
            first = type == 0 ? i : i + 1 - count;
            found = true;
        }
    }
    if (!found) return nullptr;
    auto* r = static_cast<ApertureReservationC*>(
        AllocateTaggedPool(NonPagedPool, sizeof(ApertureReservationC), kReservationTag));
    if (!r) return nullptr;
    std::memset(r, 0, sizeof(*r));
    for (uint32_t i = 0; i < count; ++i) t.table[first + i] = ReservedState(type);
    r->aperture_address = t.aperture_base + uint64_t{first} * kAperturePage;
    r->page_count = count;
    r->type = type;
    r->first_entry = t.table + first;
    hw->aperture.free_pages -= count;
    hw->aperture.pages_in_use += count;
    return r;
}

void WriteEntry(AdapterContext* ctx, uint32_t* entry, uint64_t phys, uint32_t state) {
    ConfigRead(ctx, kHostBridgeSerialise);
    *entry = static_cast<uint32_t>(phys & 0xFFFFF000u) | static_cast<uint32_t>(((phys >> 32) & 0xFF) << 4) |
             state;
    ConfigRead(ctx, kHostBridgeSerialise);
}

// Decommits [index, index + count) of the reservation: its committed runs go
// back to the reserved state of the type and their pages are freed. Refused
// outside the reservation, and for a range that cuts a committed run in two
// (its pages were taken as one block and are given back as one).
bool Decommit(ApertureReservationC* r, uint32_t index, uint32_t count) {
    if (index > r->page_count || count > r->page_count - index) return false;
    const uint32_t end = index + count;
    for (const ApertureCommitC* c = r->commits; c; c = c->next) {
        const uint32_t c_end = c->first_index + c->pages;
        const bool overlaps = c->first_index < end && index < c_end;
        if (overlaps && (c->first_index < index || c_end > end)) return false;
    }
    for (ApertureCommitC** link = &r->commits; *link;) {
        ApertureCommitC* c = *link;
        if (c->first_index < index || c->first_index + c->pages > end) {
            link = &c->next;
            continue;
        }
        for (uint32_t i = 0; i < c->pages; ++i) r->first_entry[c->first_index + i] = ReservedState(r->type);
        FreePagesAndMdl(c->mdl);
        r->committed -= c->pages;
        *link = c->next;
        FreeTaggedPool(c);
    }
    return true;
}

void DecommitAll(AdapterContext*, ApertureReservationC* r) { Decommit(r, 0, r->page_count); }

// Commits every reserved entry of [index, index + count) of the
// reservation; on any failure every run done by this call is undone.
bool Commit(AdapterContext* ctx, ApertureReservationC* r, uint32_t index, uint32_t count) {
    ApertureTableC& t = ctx->hw->aperture_c;
    if (index > r->page_count || count > r->page_count - index) return false;
    if (!t.first_commit_done) {
        ConfigRead(ctx, kHostBridgeSerialise);
        ConfigRead(ctx, kHostBridgeSerialise);
        t.first_commit_done = 1;
    }
    ApertureCommitC* done = r->commits;
    const uint32_t reserved = ReservedState(r->type);
    uint32_t i = index;
    while (i < index + count) {
        if ((r->first_entry[i] & 0xF) != reserved) {
            ++i;
            continue;
        }
        uint32_t n = 0;
        while (i + n < index + count && (r->first_entry[i + n] & 0xF) == reserved) ++n;
        const SIZE_T bytes = SIZE_T{n} * kAperturePage;
        MDL* mdl = AllocatePagesForMdl(0, kTableLimit, 0, bytes);
        auto* c = static_cast<ApertureCommitC*>(AllocateTaggedPool(NonPagedPool, sizeof(ApertureCommitC)));
        if (!mdl || MmGetMdlByteCount(mdl) < bytes || !c) {
            FreePagesAndMdl(mdl);
            FreeTaggedPool(c);
            // Undo the runs of this call only.
            while (r->commits != done) {
                ApertureCommitC* x = r->commits;
                for (uint32_t k = 0; k < x->pages; ++k) r->first_entry[x->first_index + k] = reserved;
                FreePagesAndMdl(x->mdl);
                r->committed -= x->pages;
                r->commits = x->next;
                FreeTaggedPool(x);
            }
            return false;
        }
        const PFN_NUMBER* pfns = MmGetMdlPfnArray(mdl);
        for (uint32_t k = 0; k < n; ++k)
            WriteEntry(ctx, &r->first_entry[i + k], uint64_t{pfns[k]} << 12, CommittedState(r->type));
        c->first_index = i;
        c->pages = n;
        c->mdl = mdl;
        c->next = r->commits;
        r->commits = c;
        r->committed += n;
        i += n;
    }
    return true;
}

// Frees a reservation whose pages are decommitted.
bool FreeReservation(AdapterContext* ctx, ApertureReservationC* r) {
    if (r->committed) return false;
    for (uint32_t i = 0; i < r->page_count; ++i) r->first_entry[i] = kApertureCFree;
    ctx->hw->aperture.free_pages += r->page_count;
    ctx->hw->aperture.pages_in_use -= r->page_count;
    FreeTaggedPool(r);
    return true;
}

void UnlinkMapping(HwState* hw, ApertureMappingC* m) {
    if (m->prev) m->prev->next = m->next;
    else hw->aperture_c_mappings = m->next;
    if (m->next) m->next->prev = m->prev;
    m->next = m->prev = nullptr;
}

// Undoes a mapping: the CPU mappings first, then the pages behind the
// entries, then the reservation and the record.
void DropMapping(AdapterContext* ctx, ApertureMappingC* m) {
    UnlinkMapping(ctx->hw, m);
    if (m->user_address) UnmapLockedPagesInProcess(m->process, m->user_address, m->user_mdl);
    FreeMdl(m->user_mdl);
    if (m->kernel_address) UnmapIoSpace(m->kernel_address, SIZE_T{m->page_count} * kAperturePage);
    if (m->reservation) {
        DecommitAll(ctx, m->reservation);
        FreeReservation(ctx, m->reservation);
    }
    FreeTaggedPool(m);
}

bool MapC(AdapterContext* ctx, ApertureRequest* req, uint32_t mode) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !req) return false;
    ApertureLock lock(hw);
    if (!lock.held() || !hw->aperture_initialized) return false;
    const uint32_t count = req->page_count;
    ApertureReservationC* r = Reserve(ctx, count, 2);
    if (!r) return false;
    if (!Commit(ctx, r, 0, count)) {
        FreeReservation(ctx, r);
        return false;
    }
    auto* m = static_cast<ApertureMappingC*>(AllocateTaggedPool(NonPagedPool, sizeof(ApertureMappingC)));
    if (!m) {
        DecommitAll(ctx, r);
        FreeReservation(ctx, r);
        return false;
    }
    std::memset(m, 0, sizeof(*m));
    m->reservation = r;
    m->page_count = count;
    m->process = PsGetCurrentProcessId();
    m->next = hw->aperture_c_mappings;
    if (m->next) m->next->prev = m;
    hw->aperture_c_mappings = m;

    const SIZE_T bytes = SIZE_T{count} * kAperturePage;
    m->kernel_address = MapIoSpaceWriteCombined(r->aperture_address, bytes);
    if (!m->kernel_address) {
        DropMapping(ctx, m);
        return false;
    }
    if (mode != kApertureMapKernel) {
        m->user_mdl = AllocateMdl(m->kernel_address, static_cast<ULONG>(bytes));
        if (m->user_mdl) {
            BuildMdlForNonPagedPool(m->user_mdl);
            m->user_address = MapLockedPages(m->user_mdl, UserMode, MmWriteCombined);
        }
        if (!m->user_address) {
            DropMapping(ctx, m);
            return false;
        }
    }
    req->word0 = reinterpret_cast<ULONG_PTR>(r);
    req->word8 = reinterpret_cast<ULONG_PTR>(r);
    req->aperture_address = r->aperture_address;
    void* shown = m->user_address ? m->user_address : m->kernel_address;
    req->mapped = reinterpret_cast<ULONG_PTR>(shown);
    req->user_mapped = reinterpret_cast<ULONG_PTR>(shown);
    return true;
}

bool ReleaseC(AdapterContext* ctx, ApertureRequest* req) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !req) return false;
    ApertureLock lock(hw);
    if (!lock.held() || !hw->aperture_initialized) return false;
    // The reservation named by the request must be one of this driver's
    // mappings; it is only compared, never followed, before that.
    ApertureMappingC* m = hw->aperture_c_mappings;
    while (m && reinterpret_cast<ULONG_PTR>(m->reservation) != req->word8) m = m->next;
    if (!m) return false;
    DropMapping(ctx, m);
    req->word0 = 0;
    req->word8 = 0;
    req->aperture_address = 0;
    req->mapped = 0;
    req->user_mapped = 0;
    return true;
}

}  // namespace

bool ApertureInitC(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return false;
    ApertureLockInit(hw);
    ApertureLock lock(hw);
    if (hw->aperture_initialized) return true;
    ApertureTableC& t = hw->aperture_c;
    t.aperture_base = ConfigRead(ctx, kHostBridgeAperture) & ~0xFull;
    const uint32_t code = ConfigRead(ctx, kHostBridgeApertureSize) & 0xFFF;
    bool known = false;
    for (const SizeCode& s : kSizeCodes) {
        if (s.code == code) {
            t.aperture_size = s.bytes;
            known = true;
        }
    }
    // Without a size code the aperture the graphics kernel reported stands,
    // up to the largest code.
    if (!known && t.aperture_size == 0) {
        t.aperture_size = hw->agp_aperture_size < kMaxApertureC ? hw->agp_aperture_size : kMaxApertureC;
        t.aperture_size &= ~uint64_t{kAperturePage - 1};
    }
    const uint64_t size = t.aperture_size;
    t.table_bytes = static_cast<uint32_t>(4 * (size >> 12) + ((size & 0xFFF) ? 4 : 0));
    hw->aperture_size_mb = static_cast<uint32_t>(size >> 20);
    hw->aperture.page_count = static_cast<uint32_t>(size >> 12);
    hw->aperture.free_pages = hw->aperture.page_count;
    hw->aperture.pages_in_use = 0;
    hw->aperture.words[0] = hw->aperture.words[1] = hw->aperture.words[2] = 0;
    hw->aperture_initialized = 1;
    return true;
}

bool ApertureMapC(AdapterContext* ctx, ApertureRequest* request, uint32_t mode) { return MapC(ctx, request, mode); }

bool ApertureReleaseC(AdapterContext* ctx, ApertureRequest* request) { return ReleaseC(ctx, request); }

void ApertureReleaseCLocked(AdapterContext* ctx) {
    HwState* hw = ctx->hw;
    while (ApertureMappingC* m = hw->aperture_c_mappings) DropMapping(ctx, m);
    ApertureTableC& t = hw->aperture_c;
    if (t.table) FreeContiguous(ctx, t.table, t.table_bytes, MmCached);
    t.table = nullptr;
    t.table_physical = 0;
}

bool ApertureDecommitC(AdapterContext* ctx, ApertureReservationC* reservation, uint32_t index, uint32_t count) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !reservation) return false;
    ApertureLock lock(hw);
    if (!lock.held()) return false;
    return Decommit(reservation, index, count);
}
