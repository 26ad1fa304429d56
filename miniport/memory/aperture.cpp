// The aperture variants with the chip's own page table (A: the non-Molvar
// families, B: the Brenix HP part), the first-fit search, the kernel block
// table, the mode memory check and the release at stop.
#include "miniport/memory/aperture.h"
#include "miniport/adapter/chip_ops_routines.h"

#include <cstring>
#include "miniport/bios/device_space.h"
#include "miniport/bios/hw_registers.h"
#include "miniport/bios/registry_params.h"
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/adapter_services.h"
#include "miniport/memory/aperture_internal.h"
#include "miniport/adapter/capabilities.h"
#include "miniport/core/engine_access.h"
#include "miniport/core/hw_access.h"
#include "miniport/core/kernel_services.h"
#include "miniport/memory/memory_sizing.h"

namespace {

constexpr uint32_t kInsufficientBuffer = 122;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kMaxKernelBlocks = 0x10000;
constexpr uint32_t kMaxKernelBlockBytes = 0x4000000;  // 64 MB, as the other memory requests
constexpr uint64_t kBelow4G = 0xFFFFFFFFull;
constexpr uint8_t kSeqTableLow = 0x6A;
constexpr uint8_t kSeqTableMid = 0x6B;
constexpr uint8_t kSeqTableHigh = 0x6C;
constexpr uint8_t kSeqTableFlush = 0x6F;
constexpr uint32_t kEngineLowBusy = 0x1F;
constexpr uint32_t kModeFixedBytes = 0x50008;

enum class Variant { A, B };

bool SecondAdapterNotAtBoot(const HwState* hw) { return hw->two_adapter && !hw->enabled_at_boot; }

// The companion adapter's page table, when this adapter has one.
volatile uint32_t* CompanionTable(AdapterContext* ctx) {
    if (!(ctx->capability_flags & kCapTwoAdapter) || !ctx->companion || !ctx->companion->hw) return nullptr;
    return ctx->companion->hw->aperture.page_table;
}

bool BankBitSet(AdapterContext* ctx) {
    return (HwReadRegister(ctx, kBankControl, kBankControlRegister) & kBankControlBit) != 0;
}

// Where the chip's page table lives when identification left it open: the
// top kApertureDefaultTableSize bytes of video memory.
bool ChoosePageTable(HwState* hw) {
    if (hw->page_table_physical && hw->page_table_size) return true;
    const uint64_t memory = hw->memory_size ? hw->memory_size : hw->frame_buffer_length;
    if (!hw->frame_buffer_base || memory < 2 * kApertureDefaultTableSize) return false;
    hw->page_table_size = kApertureDefaultTableSize;
    hw->page_table_physical = hw->frame_buffer_base + memory - kApertureDefaultTableSize;
    return true;
}

void FreeMaps(HwState* hw) {
    FreeTaggedPool(hw->aperture.use_map);
    FreeTaggedPool(hw->aperture.shadow);
    hw->aperture.use_map = nullptr;
    hw->aperture.shadow = nullptr;
}

// Slot 52 of variants A and B.
bool InitOwnTable(AdapterContext* ctx, Variant v) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return false;
    ApertureLockInit(hw);
    ApertureLock lock(hw);
    if (hw->aperture_initialized) return true;
    if (v == Variant::A) hw->page_table_control = kApertureControlBits;
    if (!ChoosePageTable(hw)) return false;
    const uint32_t entries = hw->page_table_size / 4;

    uint32_t max_pages = 0;
    RegistryDestination dest{&max_pages, sizeof(max_pages), 0};
    uint32_t pages = entries;
    if (GetRegistryParameters(ctx, u"MaxAGPPages", 0, RegistryDwordCallback, &dest) == 0)
        pages = max_pages < entries ? max_pages : entries;  // never past the table
    hw->aperture_size_mb = (pages >> 8) & 0xFFF;

    ApertureRecord& ap = hw->aperture;
    const bool maps = !SecondAdapterNotAtBoot(hw);
    if (maps) {
        const size_t bytes = v == Variant::A ? size_t{pages} * 4 : hw->page_table_size;
        ap.use_map = static_cast<uint32_t*>(AllocateTaggedPool(NonPagedPool, bytes ? bytes : 4));
        ap.shadow = static_cast<uint32_t*>(AllocateTaggedPool(NonPagedPool, bytes ? bytes : 4));
        if (!ap.use_map || !ap.shadow) {
            FreeMaps(hw);
            return false;
        }
    }
    ap.page_table = static_cast<volatile uint32_t*>(
        MapRegisterRange(ctx, hw->page_table_physical, hw->page_table_size, kMapWriteCombined));
    if (!ap.page_table) {
        FreeMaps(hw);
        return false;
    }
    ap.free_pages = pages;
    ap.page_count = pages;
    ap.pages_in_use = 0;
    ap.words[0] = ap.words[1] = ap.words[2] = 0;
    ap.mappings = nullptr;

    if (v == Variant::A && !BankBitSet(ctx)) HwSetBankControlBit(ctx);
    for (uint32_t i = 0; i < entries; ++i) ap.page_table[i] = kApertureEntryUnused;
    if (maps) {
        for (uint32_t i = 0; i < pages; ++i) {
            ap.shadow[i] = kApertureEntryUnused;
            ap.use_map[i] = 0;
        }
    }
    if (v == Variant::B) {
        // The chip finds the table by its offset from the frame-buffer base.
        const uint64_t offset = hw->page_table_physical - hw->frame_buffer_base;
        WriteSequencerRegister(hw, kSeqTableLow, static_cast<uint8_t>(offset >> 12));
        WriteSequencerRegister(hw, kSeqTableMid, static_cast<uint8_t>(offset >> 20));
        const uint8_t high = ReadSequencerRegister(hw, kSeqTableHigh);
        WriteSequencerRegister(hw, kSeqTableHigh, static_cast<uint8_t>(high | ((offset >> 28) & 1)));
    }
    hw->aperture_initialized = 1;
    return true;
}

bool FindFreeRunLocked(const ApertureRecord& ap, uint32_t count, uint32_t* first) {
    if (count == 0 || !ap.use_map || count > ap.page_count) return false;
    uint32_t run = 0, start = 0;
    for (uint32_t i = 0; i < ap.page_count; ++i) {
        if (ap.use_map[i]) {
            run = 0;
            continue;
        }
        if (run == 0) start = i;
        if (++run == count) {
            *first = start;
            return true;
        }
    }
    return false;
}

// Entry write: the pages of `pfns` into [first, first + count).
void WriteEntriesLocked(AdapterContext* ctx, Variant v, uint32_t first, const PFN_NUMBER* pfns,
                        uint32_t count) {
    HwState* hw = ctx->hw;
    ApertureRecord& ap = hw->aperture;
    if (v == Variant::A && !BankBitSet(ctx)) HwSetBankControlBit(ctx);
    volatile uint32_t* companion = CompanionTable(ctx);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t page = pfns[i];
        ap.page_table[first + i] = static_cast<uint32_t>(page & kApertureEntryPageMask);
        ap.use_map[first + i] = 1;
        if (companion) companion[first + i] = static_cast<uint32_t>(page & kApertureCompanionPageMask);
    }
    if (v == Variant::A) {
        const uint32_t value = static_cast<uint32_t>(hw->page_table_physical) | hw->page_table_control;
        EngineWrite32(hw, kApertureRegPageTable, value);
        if (companion) EngineWrite32(ctx->companion->hw, kApertureRegPageTable, value);
    }
    ap.free_pages -= count;
    ap.pages_in_use += count;
}

bool WaitEngineLowIdle(HwState* hw) {
    if (!BiosWindowReady(hw)) return true;
    for (uint32_t i = 0; i < kEngineIdlePolls; ++i) {
        if ((EngineRead32(hw, kRegEngineStatus) & kEngineLowBusy) == 0) return true;
        KeStallExecutionProcessor(1);
    }
    DbgPrint("NivraKMD: aperture entries kept, the engine stays busy\n");
    return false;
}

// Entry return; false (nothing changed) when the engine does not go idle
// (variant B), so that no entry is cleared under a running engine.
bool ReturnEntriesLocked(AdapterContext* ctx, Variant v, uint32_t first, uint32_t count) {
    HwState* hw = ctx->hw;
    ApertureRecord& ap = hw->aperture;
    if (v == Variant::B && !WaitEngineLowIdle(hw)) return false;
    const bool bank_was_clear = v == Variant::A && !BankBitSet(ctx);
    if (bank_was_clear) HwSetBankControlBit(ctx);
    volatile uint32_t* companion = CompanionTable(ctx);
    for (uint32_t i = 0; i < count; ++i) {
        ap.use_map[first + i] = 0;
        ap.page_table[first + i] = kApertureEntryUnused;
        if (companion) companion[first + i] = kApertureEntryUnused;
    }
    ap.pages_in_use -= count;
    ap.free_pages += count;
    if (v == Variant::A) {
        if (ap.pages_in_use == 0) {
            EngineWrite32(hw, kApertureRegPageTable, kApertureRegPageTableOff);
            if (companion) EngineWrite32(ctx->companion->hw, kApertureRegPageTable, kApertureRegPageTableOff);
        }
        if (bank_was_clear) HwClearBankControlBit(ctx);
    } else {
        const uint8_t flush = ReadSequencerRegister(hw, kSeqTableFlush);
        WriteSequencerRegister(hw, kSeqTableFlush, static_cast<uint8_t>(flush | 0x80));
    }
    return true;
}

void UnmapUser(HANDLE process, void* address, MDL* mdl) {
    if (address) UnmapLockedPagesInProcess(process, address, mdl);
}

// Slot 53 of variants A and B.
bool MapOwnTable(AdapterContext* ctx, Variant v, ApertureRequest* req, uint32_t mode) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !req) return false;
    ApertureLock lock(hw);
    if (!lock.held() || !hw->aperture_initialized) return false;
    ApertureRecord& ap = hw->aperture;
    const uint32_t count = req->page_count;
    if (req->cache_type >= MmMaximumCacheType) return false;
    const auto cache = static_cast<MEMORY_CACHING_TYPE>(req->cache_type);
    uint32_t first = 0;
    if (!FindFreeRunLocked(ap, count, &first)) return false;

    auto* rec = static_cast<ApertureMapping*>(AllocateTaggedPool(NonPagedPool, sizeof(ApertureMapping)));
    if (!rec) return false;
    std::memset(rec, 0, sizeof(*rec));
    const SIZE_T bytes = SIZE_T{count} * kAperturePage;
    MDL* mdl = AllocatePagesForMdl(0, kBelow4G, 0, bytes);
    if (!mdl || MmGetMdlByteCount(mdl) < bytes) {
        FreePagesAndMdl(mdl);
        FreeTaggedPool(rec);
        return false;
    }
    void* kernel = nullptr;
    void* user = nullptr;
    bool ok = true;
    if (mode == kApertureMapKernel || mode == kApertureMapUserAndKernel) {
        kernel = MapLockedPages(mdl, KernelMode, cache);
        ok = kernel != nullptr;
    }
    if (ok && mode != kApertureMapKernel) {
        user = MapLockedPages(mdl, UserMode, cache);
        ok = user != nullptr;
    }
    if (!ok) {
        if (user) UnmapLockedPages(user, mdl);
        if (kernel) UnmapLockedPages(kernel, mdl);
        FreePagesAndMdl(mdl);
        FreeTaggedPool(rec);
        return false;
    }

    WriteEntriesLocked(ctx, v, first, MmGetMdlPfnArray(mdl), count);
    rec->first_index = first;
    rec->page_count = count;
    rec->kernel_mapping = kernel;
    rec->user_mapping = user;
    rec->aperture_offset = uint64_t{first} * kAperturePage;
    rec->mdl = mdl;
    rec->process = PsGetCurrentProcessId();
    rec->prev = nullptr;
    rec->next = ap.mappings;
    if (ap.mappings) ap.mappings->prev = rec;
    ap.mappings = rec;

    req->word0 = mode == kApertureMapKernel ? kApertureKernelOnly
                                            : reinterpret_cast<ULONG_PTR>(rec->process);
    req->word8 = kApertureMarker;
    req->aperture_address = rec->aperture_offset;
    req->mapped = reinterpret_cast<ULONG_PTR>(kernel ? kernel : user);
    req->user_mapped = reinterpret_cast<ULONG_PTR>(user);
    req->descriptor = reinterpret_cast<ULONG_PTR>(mdl);
    return true;
}

void UnlinkMapping(ApertureRecord& ap, ApertureMapping* rec) {
    if (rec->prev) rec->prev->next = rec->next;
    else ap.mappings = rec->next;
    if (rec->next) rec->next->prev = rec->prev;
    rec->next = rec->prev = nullptr;
}

// Gives one mapping back: the entries first (so the chip never reaches freed
// pages), then the mappings and the pages. False when the entries could not
// be returned; the mapping then stays as it was.
bool DropMappingLocked(AdapterContext* ctx, Variant v, ApertureMapping* rec) {
    if (!ReturnEntriesLocked(ctx, v, rec->first_index, rec->page_count)) return false;
    UnlinkMapping(ctx->hw->aperture, rec);
    if (rec->kernel_mapping && rec->kernel_mapping != rec->user_mapping)
        UnmapLockedPages(rec->kernel_mapping, rec->mdl);
    UnmapUser(rec->process, rec->user_mapping, rec->mdl);
    FreePagesAndMdl(rec->mdl);
    FreeTaggedPool(rec);
    return true;
}

// Slot 54 of variants A and B.
bool ReleaseOwnTable(AdapterContext* ctx, Variant v, ApertureRequest* req) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !req) return false;
    ApertureLock lock(hw);
    if (!lock.held() || !hw->aperture_initialized || req->word8 != kApertureMarker) return false;
    // The record only names a mapping; it must be one this driver made.
    ApertureMapping* rec = hw->aperture.mappings;
    for (; rec; rec = rec->next) {
        const uint64_t k = reinterpret_cast<ULONG_PTR>(rec->kernel_mapping);
        const uint64_t u = reinterpret_cast<ULONG_PTR>(rec->user_mapping);
        if ((req->mapped == k || req->mapped == u) && req->mapped != 0 &&
            req->descriptor == reinterpret_cast<ULONG_PTR>(rec->mdl) && req->page_count == rec->page_count)
            break;
    }
    if (!rec || !DropMappingLocked(ctx, v, rec)) return false;
    req->word0 = 0;
    req->word8 = 0;
    req->aperture_address = 0;
    req->mapped = 0;
    req->user_mapped = 0;
    req->descriptor = 0;
    return true;
}

Variant VariantOf(AdapterContext* ctx) {
    return ctx->chip_features.page_table_by_index ? Variant::B : Variant::A;
}

}  // namespace

// ---------------------------------------------------------------------------

ApertureLock::ApertureLock(HwState* hw) : hw_(hw && hw->aperture_lock_ready ? hw : nullptr) {
    if (hw_) KeWaitForSingleObject(&hw_->aperture_lock, Executive, KernelMode, FALSE, nullptr);
}

ApertureLock::~ApertureLock() {
    if (hw_) KeReleaseMutex(&hw_->aperture_lock, FALSE);
}

void ApertureLockInit(HwState* hw) {
    if (!hw || hw->aperture_lock_ready) return;
    KeInitializeMutex(&hw->aperture_lock, 0);
    hw->aperture_lock_ready = 1;
}

bool ApertureInitA(AdapterContext* ctx) { return InitOwnTable(ctx, Variant::A); }
bool ApertureInitB(AdapterContext* ctx) { return InitOwnTable(ctx, Variant::B); }
bool ApertureMapA(AdapterContext* ctx, ApertureRequest* request, uint32_t mode) {
    return MapOwnTable(ctx, Variant::A, request, mode);
}
bool ApertureMapB(AdapterContext* ctx, ApertureRequest* request, uint32_t mode) {
    return MapOwnTable(ctx, Variant::B, request, mode);
}
bool ApertureReleaseA(AdapterContext* ctx, ApertureRequest* request) {
    return ReleaseOwnTable(ctx, Variant::A, request);
}
bool ApertureReleaseB(AdapterContext* ctx, ApertureRequest* request) {
    return ReleaseOwnTable(ctx, Variant::B, request);
}

bool ApertureFindFreeRun(AdapterContext* ctx, uint32_t count, uint32_t* first_index) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !first_index) return false;
    ApertureLock lock(hw);
    return lock.held() && FindFreeRunLocked(hw->aperture, count, first_index);
}

bool ApertureMapPages(AdapterContext* ctx, const PFN_NUMBER* pfns, uint32_t count, uint32_t* first_index) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !pfns || !first_index) return false;
    ApertureLock lock(hw);
    if (!lock.held() || !hw->aperture_initialized || !hw->aperture.page_table) return false;
    uint32_t first = 0;
    if (!FindFreeRunLocked(hw->aperture, count, &first)) return false;
    WriteEntriesLocked(ctx, VariantOf(ctx), first, pfns, count);
    *first_index = first;
    return true;
}

bool ApertureUnmapPages(AdapterContext* ctx, uint32_t first_index, uint32_t count) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return false;
    ApertureLock lock(hw);
    ApertureRecord& ap = hw->aperture;
    if (!lock.held() || !hw->aperture_initialized || !ap.use_map || count == 0 ||
        first_index >= ap.page_count || count > ap.page_count - first_index)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!ap.use_map[first_index + i]) return false;  // not a run this driver wrote
    return ReturnEntriesLocked(ctx, VariantOf(ctx), first_index, count);
}

// ---------------------------------------------------------------------------
// Kernel block table.

uint32_t KernelBlockTableCreate(AdapterContext* ctx, uint32_t count) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return kInvalidParameter;
    ApertureLock lock(hw);
    if (!lock.held()) return kInvalidParameter;
    KernelBlockTable& t = hw->kernel_blocks;
    if (t.entries) return 0;
    if (count == 0 || count > kMaxKernelBlocks) return kInsufficientBuffer;
    t.entries = static_cast<KernelBlockEntry*>(
        AllocateTaggedPool(NonPagedPool, size_t{count} * sizeof(KernelBlockEntry)));
    if (!t.entries) return kInsufficientBuffer;
    std::memset(t.entries, 0, size_t{count} * sizeof(KernelBlockEntry));
    t.count = count;
    return 0;
}

void* KernelBlockAcquire(AdapterContext* ctx, uint32_t index, uint32_t size, uint32_t pool_kind) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return nullptr;
    ApertureLock lock(hw);
    KernelBlockTable& t = hw->kernel_blocks;
    if (!lock.held() || !t.entries || index >= t.count) return nullptr;
    KernelBlockEntry& e = t.entries[index];
    if (e.references) {
        // Later references share the block; it never grows.
        if (size > e.size) return nullptr;
        ++e.references;
        return reinterpret_cast<void*>(static_cast<uintptr_t>(e.block));
    }
    if (size == 0 || size > kMaxKernelBlockBytes || pool_kind > 1) return nullptr;
    void* block = AllocateTaggedPool(pool_kind ? PagedPool : NonPagedPool, size);
    if (!block) {
        e = KernelBlockEntry{};
        return nullptr;
    }
    std::memset(block, 0, size);
    e.references = 1;
    e.size = size;
    e.pool_kind = pool_kind;
    e.block = reinterpret_cast<uintptr_t>(block);
    return block;
}

uint32_t KernelBlockRelease(AdapterContext* ctx, uint32_t index) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return kInvalidParameter;
    ApertureLock lock(hw);
    KernelBlockTable& t = hw->kernel_blocks;
    if (!lock.held() || !t.entries || t.count == 0 || index >= t.count) return kInvalidParameter;
    KernelBlockEntry& e = t.entries[index];
    if (e.references == 0) return kInvalidParameter;
    if (--e.references == 0) {
        FreeTaggedPool(reinterpret_cast<void*>(static_cast<uintptr_t>(e.block)));
        e = KernelBlockEntry{};
    }
    return 0;
}

// ---------------------------------------------------------------------------

bool ApertureModeFits(AdapterContext* ctx, const ModeMemoryRequest& mode) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return false;
    const ChipFeatures& f = ctx->chip_features;
    if (hw->os_version <= 0x500 || !f.mode_memory_check) return true;
    uint64_t surface = 0;
    if (mode.depth == 8 || f.mode_check_with_second_view) {
        surface = uint64_t{mode.width} * mode.height;
    } else {
        surface = (uint64_t{mode.width} + 15) / 16 * 16 * ((uint64_t{mode.height} + 127) / 128 * 128);
    }
    uint64_t need = uint64_t{hw->display.reserved_area_size} + kModeFixedBytes + surface;
    if (f.mode_check_with_second_view && hw->view1) {
        const IgaModeRecord& second = hw->display.iga_mode[1];
        need += uint64_t{second.width} * second.height * (second.bits_per_pixel / 8);
    }
    return hw->memory_size >= need;
}


void ApertureRelease(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return;
    ApertureLock lock(hw);
    if (!lock.held()) return;
    ApertureRecord& ap = hw->aperture;
    const Variant v = VariantOf(ctx);
    while (ApertureMapping* rec = ap.mappings) {
        if (!DropMappingLocked(ctx, v, rec)) {
            // The engine would not go idle: the adapter is going away, so the
            // entries are cleared without waiting.
            UnlinkMapping(ap, rec);
            for (uint32_t i = 0; i < rec->page_count; ++i) ap.page_table[rec->first_index + i] = kApertureEntryUnused;
            if (rec->kernel_mapping && rec->kernel_mapping != rec->user_mapping)
                UnmapLockedPages(rec->kernel_mapping, rec->mdl);
            UnmapUser(rec->process, rec->user_mapping, rec->mdl);
            FreePagesAndMdl(rec->mdl);
            FreeTaggedPool(rec);
        }
    }
    ApertureReleaseCLocked(ctx);
    if (ap.page_table) UnmapRegisterRange(ctx, const_cast<uint32_t*>(ap.page_table));
    ap.page_table = nullptr;
    FreeMaps(hw);
    KernelBlockTable& t = hw->kernel_blocks;
    for (uint32_t i = 0; t.entries && i < t.count; ++i)
        if (t.entries[i].references) FreeTaggedPool(reinterpret_cast<void*>(static_cast<uintptr_t>(t.entries[i].block)));
    FreeTaggedPool(t.entries);
    t.entries = nullptr;
    t.count = 0;
    hw->aperture_initialized = 0;
}
