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
#include "layer/surface/surface_object.h"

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

// Scratch surfaces of the manager are created by the blit and lock paths
// before they are placed; releasing one frees its object.
void ReleaseScratchSurface(SurfaceObject** surface) {
    if (*surface) HostFree(*surface);
    *surface = nullptr;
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

    const HwInfo* hw = CtxFirstHwInfo(ctx);
    const ULONG row = hw ? ChipEffectiveGeneration(hw->identity.chip_generation, hw->identity.chip_kind) : 0;
    sm->row = SurfaceRowFor(row);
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
    ReleaseScratchSurface(&sm->scratch_surface);
    ReleaseScratchSurface(&sm->stretch_scratch);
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

// What a host driver calls of surfaces that this part of the subsystem
// provides: the properties and the binding marks. Creation, placement,
// release, locks and blits come with their operations.
SurfaceServices MakeServices() {
    SurfaceServices s = {};
    s.GetParam = [](SurfaceObject* surface, ULONG id) { return GetSurfaceParam(surface, id); };
    s.SetParam = SetSurfaceParam;
    s.GetPointer = GetSurfacePointer;
    s.SetPointer = SetSurfacePointer;
    s.MarkBindingsDirty = MarkSurfaceBindingsDirty;
    s.SetLayoutFlag = SetSurfaceLayoutFlag;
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
