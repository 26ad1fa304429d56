// Creation and destruction of the surface manager and the surface-size
// statistics it keeps for the device.
#include "layer/surface/surface_manager.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>

#include "layer/hal/adapter_hal.h"
#include "layer/hal/adapter_record.h"
#include "layer/hal/chip_generation.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/core/host_services.h"
#include "layer/hal/hw_ops.h"
#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/core/options.h"
#include "layer/surface/surface_host_calls.h"
#include "layer/surface/surface_layout.h"
#include "layer/surface/surface_lock.h"
#include "layer/surface/surface_object.h"
#include "layer/surface/surface_place.h"

namespace {

constexpr ULONG kModeWordPlain = 2;
constexpr ULONG kModeWordSecond = 10;

// Statistic names by number (null: not written).
const char* const kStatNames[kSurfStatCount] = {
    nullptr, nullptr, nullptr, "SurfaceSize\\PRIMARY", nullptr, "SurfaceSize\\TEXTURE",
    "SurfaceSize\\RESAMPLED1", "SurfaceSize\\RT", "SurfaceSize\\BACKBUF", "SurfaceSize\\ZBUFFER", nullptr,
    "SurfaceSize\\VERTEX", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "SurfaceSize\\VOLUME",
    "SurfaceSize\\CUBEMAP", nullptr, nullptr, "SurfaceSize\\AUTOGENMIPMAP", nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, "SurfaceSize\\RESAMPLED2", "SurfaceSize\\RT&TEXTURE",
    "SurfaceSize\\ZL1BUFFER", "SurfaceSize\\SL1BUFFER", "SurfaceSize\\TEXNORT", "SurfaceSize\\DEPTHTEX",
    "SurfaceSize\\TOTALMEM",
};

// ---- what the layer core asks of the manager ----

// Pitch and rows of level `level` of the surface's face: the chain's own
// level object. Not found: nothing written, kLayerBadArgument.
ULONG CoreLevelGeometry(LayerContext*, SurfaceObject* s, ULONG level, ULONG* pitch, ULONG* height) {
    if (!s) return kLayerBadArgument;
    SurfaceObject* first = s->head ? s->head : s;
    for (SurfaceObject* o = first; o; o = GetNextSurfaceInChain(o)) {
        if (o->face != s->face || o->level_index != level) continue;
        if (pitch) *pitch = o->pitch_bytes;
        if (height) *height = o->height;
        return kLayerOk;
    }
    return kLayerBadArgument;
}

// Byte offset of texel (x, y) as the CPU sees the surface: rows of 4x4
// blocks for the block-compressed formats (two bytes per bit of a texel a
// block), else rows of texels; plane 1 follows the aligned rows of plane 0.
uint64_t CoreTexelOffset(LayerContext*, SurfaceObject* s, ULONG x, ULONG y, ULONG plane) {
    if (!s) return 0;
    uint64_t offset;
    if (s->kind_flags & kSurfKindBlockMask)
        offset = uint64_t{y / 4} * s->pitch_bytes + uint64_t{x / 4} * 2 * s->bits_per_pixel;
    else
        offset = uint64_t{y} * s->pitch_bytes + uint64_t{x} * s->bits_per_pixel / 8;
    if (plane) offset += uint64_t{s->aligned_height ? s->aligned_height : s->height} * s->pitch_bytes;
    return offset;
}

void CoreUnlock(LayerContext* ctx, SurfaceObject* s) { UnlockSurface(ctx, s); }

const SurfaceCoreCalls kCoreCalls = {CoreLevelGeometry, CoreTexelOffset, CoreUnlock};

// A WDDM host shares the adapter's fence object among its contexts.
bool SharedAdapter(const LayerContext* ctx) { return ctx && ctx->host_mode == kHostModeWddm; }

SyncObject* AdapterSharedFence(const LayerContext* ctx) {
    return ctx->adapter_record ? static_cast<SyncObject*>(ctx->adapter_record->adapter_sync) : nullptr;
}

// The statistics block of the context's device: the host record's (shared
// by the device's managers) or, without a host record, the manager's own.
LayerStatus AttachStatistics(LayerContext* ctx, SurfaceManager* sm) {
    HostRecord* host = ctx->host_record;
    SurfaceStatistics* block = host ? host->surface_statistics : nullptr;
    if (!block) {
        void* p = nullptr;
        if (HostAllocTagged(sizeof(SurfaceStatistics), kTagSurface, &p) != kLayerOk || !p) return kLayerOutOfMemory;
        block = static_cast<SurfaceStatistics*>(p);
        if (host) host->surface_statistics = block;
    }
    if (host) ++host->surface_statistics_users;
    sm->owns_statistics = host ? 0 : 1;
    sm->statistics = block;
    std::memset(block->current, 0, sizeof(block->current));
    return kLayerOk;
}

void DetachStatistics(LayerContext* ctx, SurfaceManager* sm) {
    SurfaceStatistics* block = sm->statistics;
    if (!block) return;
    sm->statistics = nullptr;
    HostRecord* host = sm->owns_statistics || !ctx ? nullptr : ctx->host_record;
    if (host && host->surface_statistics == block) {
        if (host->surface_statistics_users && --host->surface_statistics_users) return;
        host->surface_statistics = nullptr;
    }
    HostFree(block);
}

void WriteStatistics(LayerContext* ctx, SurfaceStatistics* block) {
    for (ULONG n = 0; n < kSurfStatCount; ++n) {
        const char* name = kStatNames[n];
        if (!name) continue;
        WCHAR wide[64] = {};
        for (size_t i = 0; name[i] && i + 1 < std::size(wide); ++i) wide[i] = static_cast<WCHAR>(name[i]);
        const OptWriteRecord record = {kHostWriteOptionFlagWrite, wide, block->peak[n], kSurfStatValueBytes};
        OptWriteValue(ctx, &record);
    }
    std::memset(block, 0, sizeof(*block));
}

// Scratch surfaces of the manager, placed by the blit and lock paths.
void ReleaseScratchSurface(LayerContext* ctx, SurfaceObject** surface) {
    SurfaceRelease r = {*surface, kSurfReleaseChain, 0, 0};
    if (*surface) FreeSurface(ctx, &r);
    *surface = nullptr;
}

// What the manager's lists still hold: views and shared companions.
void ReleaseLists(LayerContext* ctx, SurfaceManager* sm) {
    for (SurfaceObject*& c : sm->companion_slot) {
        SurfaceRelease r = {c, kSurfReleaseChain, 0, 0};
        if (c) FreeSurface(ctx, &r);
        c = nullptr;
    }
    while (auto* v = static_cast<MappedView*>(sm->views)) {
        sm->views = v->next;
        HostFree(v);
    }
    FreeLinkedSharedBlocks(ctx);
}

void FreeScratchBuffers(LayerContext* ctx, SurfaceManager* sm) {
    if (sm->linked_busy) return;
    bool any = false;
    for (const SurfaceScratchBuffer& b : sm->scratch_buffer) any = any || b.block;
    if (!any) return;
    CtxWaitIdle(ctx, nullptr);
    for (SurfaceScratchBuffer& b : sm->scratch_buffer) {
        if (b.block) HostFree(b.block);
        b = SurfaceScratchBuffer{};
    }
}

// Everything creation made, in reverse; also the end of destruction.
void Release(LayerContext* ctx, SurfaceManager* sm) {
    if (sm->fence) CtxDestroySyncObject(ctx, sm->fence);
    sm->fence = nullptr;
    if (sm->adapter_fence && !SharedAdapter(ctx)) CtxDestroySyncObject(ctx, sm->adapter_fence);
    sm->adapter_fence = nullptr;
    DetachStatistics(ctx, sm);
    if (sm->row && sm->row->SmDestroy) sm->row->SmDestroy(ctx, sm);
    HostFree(sm);
}

}  // namespace

const char* SurfaceStatisticName(ULONG n) { return n < kSurfStatCount ? kStatNames[n] : nullptr; }

bool SurfaceStatisticsOn(const LayerContext* ctx) { return ctx && ctx->options && ctx->options->NivraDW_DbgMemorySize; }
bool SurfaceLinkedScratchOn(const LayerContext* ctx) {
    return ctx && ctx->options && ctx->options->NivraDW_Use_SmartCPUSync;
}

LayerStatus CreateSurfaceManager(LayerContext* ctx, SurfaceManager** out) {
    if (!ctx || !out) return kLayerBadArgument;
    *out = nullptr;
    void* block = nullptr;
    if (HostAllocTagged(sizeof(SurfaceManager), kTagLayer, &block) != kLayerOk || !block) return kSurfAllocationFailed;
    auto* sm = static_cast<SurfaceManager*>(block);
    sm->id_list = nullptr;
    sm->id_capacity = 0;
    sm->core_calls = &kCoreCalls;

    const HwInfo* hw = CtxFirstHwInfo(ctx);
    const ULONG row = hw ? ChipEffectiveGeneration(hw->identity.chip_generation, hw->identity.chip_kind) : 0;
    sm->row = SurfaceRowFor(row);
    sm->view_window.aperture_counted = row == nivra::kChipGen5 ? 1 : 0;
    // The generation's private block: a manager without it cannot work.
    const LayerStatus init = sm->row->SmInit ? sm->row->SmInit(ctx, sm) : kLayerOk;
    if (init != kLayerOk) {
        sm->row = nullptr;  // nothing of the generation to release
        Release(ctx, sm);
        return init;
    }
    sm->linked_busy = 0;

    // A context without a runtime device (the front end's internal caps
    // device) cannot make fence objects: the manager then works without
    // them (the fence-lag query answers 0).
    if (SharedAdapter(ctx))
        sm->adapter_fence = AdapterSharedFence(ctx);
    else if (CtxCreateSyncObject(ctx, &sm->adapter_fence) != kLayerOk)
        sm->adapter_fence = nullptr;

    // A statistics block that cannot be made fails the creation.
    const LayerStatus status = SurfaceStatisticsOn(ctx) ? AttachStatistics(ctx, sm) : kLayerOk;
    if (status != kLayerOk) {
        Release(ctx, sm);
        return status;
    }

    const ULONG first = hw ? hw->two_words[0] : 0;
    const ULONG second = hw ? hw->two_words[1] : 0;
    sm->mode_word = first == 1 ? kModeWordPlain : second ? kModeWordSecond : kModeWordPlain;

    if (CtxCreateSyncObject(ctx, &sm->fence) != kLayerOk) sm->fence = nullptr;
    *out = sm;
    return kLayerOk;
}

LayerStatus DestroySurfaceManager(LayerContext* ctx, SurfaceManager** manager) {
    if (!manager || !*manager) return kLayerOk;
    SurfaceManager* sm = *manager;
    if (sm->fence) CtxDestroySyncObject(ctx, sm->fence);
    sm->fence = nullptr;

    if (sm->statistics && SurfaceStatisticsOn(ctx)) WriteStatistics(ctx, sm->statistics);
    ReleaseScratchSurface(ctx, &sm->scratch_surface);
    ReleaseScratchSurface(ctx, &sm->stretch_scratch);
    ReleaseLists(ctx, sm);
    if (sm->blit3d_context) CtxDestroyHw3DContext(ctx, &sm->blit3d_context);
    if (sm->blit3d_context2) CtxDestroyHw3DContext(ctx, &sm->blit3d_context2);
    if (sm->id_list) HostFree(sm->id_list);
    sm->id_list = nullptr;
    sm->id_capacity = 0;
    if (SurfaceLinkedScratchOn(ctx)) FreeScratchBuffers(ctx, sm);

    Release(ctx, sm);
    *manager = nullptr;
    if (ctx && ctx->surface_manager == sm) ctx->surface_manager = nullptr;
    return kLayerOk;
}

ULONG GetSurfaceManagerFlags(LayerContext* ctx) {
    return ctx && ctx->surface_manager ? ctx->surface_manager->mode_word : 0;
}

void SurfaceStatisticsAccount(SurfaceManager* sm, ULONG n, ULONG location, ULONG bytes, int sign) {
    if (!sm || !sm->statistics || n >= kSurfStatRecords) return;
    ULONG* current = sm->statistics->current[n];
    ULONG* peak = sm->statistics->peak[n];
    auto pair = [&](ULONG first) {
        for (ULONG w = first; w < first + 2; ++w) {
            const ULONG amount = w == first ? bytes : 1;
            if (sign > 0)
                current[w] += amount;
            else
                current[w] -= std::min(current[w], amount);
            peak[w] = std::max(peak[w], current[w]);
        }
    };
    pair(0);
    if (location == kSurfLocationLocal) pair(2);
    if (location == kSurfLocationNonLocal) pair(4);
}

ULONG SurfLowestSetBit(ULONG v) { return v ? static_cast<ULONG>(__builtin_ctz(v)) : 0; }
ULONG SurfLeadingZeroBits(ULONG v) { return v ? static_cast<ULONG>(__builtin_clz(v)) : 0; }

namespace {

// What a host driver calls of surfaces: creation (with its placement),
// release, properties, application locks, binding marks and the
// deferred frees. Blits come with their operations.
constexpr ULONG kHrFail = 0x80004005;

// A host's create description as a placement request.
SurfacePlaceDesc PlaceRequestOf(const SurfCreateDesc* d, SurfaceObject** out) {
    SurfacePlaceDesc p = {};
    p.location = d->placement;
    p.width = d->width;
    p.height = d->height;
    p.depth = d->depth;
    p.levels = (d->kind & kSurfKindTexture) ? d->levels : 1;
    p.format = d->format;
    p.memory = reinterpret_cast<void*>(static_cast<uintptr_t>(d->system_memory));
    if (p.memory) p.pitch = d->system_pitch;
    // An allocation that exists already keeps the pitch it was made with.
    if ((d->create_flags & kSurfCreateExisting) && d->pitch) p.pitch = d->pitch;
    p.pixel_format = reinterpret_cast<const ULONG*>(d->pixel_format);
    p.kind = d->kind;
    p.flags2 = d->flags2;
    p.caller_value = d->runtime_resource;
    p.host = d;
    p.out = out;
    return p;
}

ULONG ServiceCreate(LayerContext* ctx, const SurfCreateDesc* d, SurfaceObject** out) {
    if (!d || !out) return kLayerBadArgument;
    *out = nullptr;
    // The surface is placed as it is created: the runtime's allocation is
    // made here, so an error left by an earlier callback (which the host
    // clears before placement) does not stand in its way.
    if (ctx) ctx->error_word = 0;
    SurfacePlaceDesc p = PlaceRequestOf(d, out);
    return PlaceSurface(ctx, &p);
}
// Placement happens at creation.
ULONG ServicePlace(LayerContext*, SurfaceObject* s) { return s ? kLayerOk : kLayerBadArgument; }
void ServiceFree(LayerContext* ctx, SurfaceObject* s) {
    SurfaceRelease r = {s, kSurfReleaseChain, 0, 0};
    if (s) FreeSurface(ctx, &r);
}
SurfaceObject* ServiceSubresource(SurfaceObject* chain, ULONG n) {
    SurfaceObject* s = chain;
    for (ULONG i = 0; s && i < n; ++i) s = s->next;
    return s;
}
void ServiceLockForApp(LayerContext* ctx, SurfLockRequest* r) {
    if (!ctx || !r) return;
    LONG origin[2] = {r->area[0], r->area[1]};
    void* data = nullptr;
    ULONG locked = 0;
    SurfaceAppLock lock = {r->surface, r->flags, &locked, &data, r->sub_surface, r->area_valid ? origin : nullptr};
    const LayerStatus st = LockSurfaceForApp(ctx, &lock);
    if (st != kLayerOk) {
        if (!ctx->error_word) ctx->error_word = kHrFail;
        r->data = nullptr;
        return;
    }
    r->data = data;
    r->pitch = r->surface->pitch_bytes;
}
ULONG ServiceEvict(LayerContext* ctx, SurfLockRequest* r) {
    if (!r || !r->surface || r->surface->lock_count == 0) return 1;
    ULONG ended = 0;
    SurfaceAccessRelease a = {r->surface, 0, &ended};
    if (ReleaseSurfaceAccess(ctx, &a) != kLayerOk && ctx && !ctx->error_word) ctx->error_word = kHrFail;
    return 0;
}

// A buffer copy: from the caller's memory, or from the source buffer, read
// under a lock of its own (a buffer in video memory has no CPU address
// until it is locked) at source_offset, inside the buffer.
ULONG ServiceUnlockFromApp(LayerContext* ctx, const SurfStagedCopyDesc* c) {
    if (!c) return kLayerBadArgument;
    const ULONG flags = c->flags;
    SurfaceObject* from = c->source ? nullptr : c->source_surface;
    if (!from) {
        SurfaceStagedUpdate u = {c->source, c->target, nullptr, c->offset, &flags, c->count};
        return UnlockSurfaceFromApp(ctx, &u);
    }
    if (uint64_t{c->source_offset} + c->count > from->size_bytes) return kLayerBadArgument;
    const LayerStatus locked = LockSurface(ctx, from, kSurfLockReadOnly);
    if (locked != kLayerOk) return locked;
    LayerStatus st = kLayerBadArgument;
    if (from->data) {
        SurfaceStagedUpdate u = {static_cast<const uint8_t*>(from->data) + c->source_offset, c->target, nullptr,
                                 c->offset, &flags, c->count};
        st = UnlockSurfaceFromApp(ctx, &u);
    }
    const LayerStatus unlocked = UnlockSurface(ctx, from);
    return st != kLayerOk ? st : unlocked;
}

SurfaceServices MakeServices() {
    SurfaceServices s = {};
    s.Create = ServiceCreate;
    s.Place = ServicePlace;
    s.Free = ServiceFree;
    s.Link = [](LayerContext*, SurfaceObject*, SurfaceObject*) {};
    s.Subresource = ServiceSubresource;
    s.LockForApp = ServiceLockForApp;
    s.Evict = ServiceEvict;
    s.HasAuxBlock = [](SurfaceObject* surface) { return HasSurfaceAuxBlock(nullptr, surface); };
    s.ResetAuxBlock = [](SurfaceObject* surface) { ResetSurfaceAuxBlock(nullptr, surface); };
    s.FlushDeferredFrees = [](LayerContext* ctx) { FlushDeferredSurfaceFrees(ctx); };
    s.SyncForDraw = SyncSurfaceForDraw;
    s.GetParam = [](SurfaceObject* surface, ULONG id) { return GetSurfaceParam(surface, id); };
    s.SetParam = SetSurfaceParam;
    s.GetPointer = GetSurfacePointer;
    s.SetPointer = SetSurfacePointer;
    s.MarkBindingsDirty = MarkSurfaceBindingsDirty;
    s.SetLayoutFlag = SetSurfaceLayoutFlag;
    s.UpdateLinkedCopies = [](LayerContext* ctx, SurfaceObject* surface) -> ULONG {
        return UpdateLinkedSurfaceCopies(ctx, surface);
    };
    s.UnlockFromApp = ServiceUnlockFromApp;
    s.Blt = BltFromHost;
    s.ClearSurfaces = ClearFromHost;
    s.CreatePalette = CreateSurfacePaletteObject;
    s.DestroyPalette = DestroySurfacePaletteObject;
    s.SetPaletteEntries = SetSurfacePaletteEntries;
    s.SetPaletteFormat = SetSurfacePaletteFormat;
    s.SetSurfacePalette = BindSurfacePalette;
    s.SetColorKey = SetSurfaceColorKey;
    s.SetFaceSurface = SetSurfaceFaceSurface;
    s.FaceSurface = [](SurfaceObject* surface, ULONG face) { return GetSurfaceFaceSurface(surface, face); };
    return s;
}
const SurfaceServices kServices = MakeServices();

}  // namespace

const SurfaceServices* SurfaceHostServices() { return &kServices; }

void SurfaceFillSubObjects(LayerSubObjects* table) {
    if (!table) return;
    table->surfaces = &kServices;
    table->CreateSurfaceManager = CreateSurfaceManager;
    table->DestroySurfaceManager = [](LayerContext* ctx, SurfaceManager** sm) { DestroySurfaceManager(ctx, sm); };
}

void SurfaceInstallSubObjects() {
    static LayerSubObjects tables[kChipRowCount];
    LayerRefillSubObjects(tables, SurfaceFillSubObjects);
}
