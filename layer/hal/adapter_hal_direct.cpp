// The direct rows of the adapter operation table (rows 3, 4 and 5, chip
// generations 3 to 5) and the dispatch row (row 6). They are selected only
// for contexts that are not created in WDDM mode; both host drivers of this
// system use the WDDM row.
#include <cstring>
#include <initializer_list>

#include "layer/hal/adapter_hal.h"
#include "layer/hal/adapter_hal_internal.h"
#include "layer/hal/adapter_record.h"
#include "layer/core/host_requests.h"
#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/core/options.h"
#include "nivra/chip_ids.h"

namespace {

constexpr ULONG kTypedRing = 8;
constexpr ULONG kKindsLow = 0xB;   // context kinds that take the low fence indexes
constexpr ULONG kKindsHigh = 0x4;  // context kinds that take the high ones

HwInfo* Info(LayerContext* ctx) {
    return ctx && ctx->adapter_record && ctx->adapter_record->hw_info ? &ctx->adapter_record->hw_info[0] : nullptr;
}
ULONG DeviceId(LayerContext* ctx) { HwInfo* i = Info(ctx); return i ? i->identity.device_id : 0; }
bool IsG3A(LayerContext* ctx) { return DeviceId(ctx) == nivra::kDevKetrinK100; }
bool IsG3B(LayerContext* ctx) { return DeviceId(ctx) == nivra::kDevKetrinK200; }
bool IsG3C(LayerContext* ctx) { return DeviceId(ctx) == nivra::kDevKetrinK300; }
bool IsG3D(LayerContext* ctx) { return DeviceId(ctx) == nivra::kDevKetrinK400; }

bool Marked(const SyncObject* obj) { return obj && obj->marker == kSyncMarker && obj->index < kSyncObjects; }

SyncObject* Table(LayerContext* ctx) {
    return ctx && ctx->adapter_record ? reinterpret_cast<SyncObject*>(ctx->adapter_record->fence_table) : nullptr;
}

volatile ULONG* FenceWord(HalAdapterState* state, ULONG index) {
    if (!state || !state->fence_slots || state->fence_slots->cpu == 0 || index >= kSyncObjects) return nullptr;
    return reinterpret_cast<volatile ULONG*>(static_cast<uintptr_t>(state->fence_slots->cpu)) + index;
}

void Flush(LayerContext* ctx) {
    const HalCmdStreamOps* ops = HalGetCmdStream();
    if (ops && ops->Flush) ops->Flush(ctx);
}

void FreeTyped(LayerContext* ctx, ULONG kind, void** block) {
    if (!*block) return;
    TypedBlockFree req = {kind, block};
    CtxFreeTypedBlock(ctx, &req);
    *block = nullptr;
}

// ---- slot 0 and 1 ----

LayerStatus InitGen3(LayerContext* ctx, AdapterRecord* record) {
    if (!ctx || !record || !record->hw_info) return kLayerOutOfMemory;
    HalAdapterState* state = nullptr;
    if (HalAllocState(ctx, record, &state) != kLayerOk) return kLayerOutOfMemory;
    record->hal_state = state;
    record->hal = &state->row;
    if (!HalAllocFeatureBlock(ctx, state, kHalFeatureBytesSmall)) {
        HalFreeState(ctx, record);
        return kLayerOutOfMemory;
    }
    state->single_sync.marker = kSyncMarker;
    if (ULONG* lim = CtxLimits(ctx)) {
        const DriverOptions* o = ctx->options;
        for (ULONG w : {5u, 6u, 7u, 8u, 9u, 10u, 14u, 15u, 16u, 17u, 18u, 19u}) lim[w] = 0;
        lim[0] = 2;
        lim[1] = 2;
        lim[2] = 0;
        lim[3] = o && o->NivraDW_ForceSWTLPath ? 4 : 1;
        lim[4] = 1;
        lim[17] = 1;
        lim[20] = 128;
        lim[21] = 2048;
        lim[23] = 0;
        ULONG& a = lim[kLimitsFlagA];
        ULONG& b = lim[kLimitsFlagB];
        a = (a & ~0x40u) | 1;
        if (IsG3A(ctx)) b = (b & ~0x270u) | 0x90F;
        else if (IsG3B(ctx)) b = (b & ~0x200u) | 0x97F;
        else if (IsG3D(ctx)) b = (b & ~0x377u) | 0x808;
        if (b & 0x40) std::memset(state->range_words, 0, sizeof(state->range_words));
    }
    return kLayerOk;
}

void ReleaseGen3(LayerContext* ctx, AdapterRecord* record) {
    if (!record || !record->hal_state) return;
    HalAdapterState* state = record->hal_state;
    state->single_sync.ref_count = 0;
    FreeTyped(ctx, kTypedRing, &state->ring);
    HalFreeState(ctx, record);
}

// Generation-4 sync packets: mode 1 writes the WDDM packet; mode 0 waits
// for the engine and reports the object done at once.
void EmitPacketGen4(LayerContext* ctx, SyncObject* obj, ULONG mode, const AdapterHal* row) {
    if (mode == 1) {
        HalEmitSyncPacket(ctx, obj, 1, row);
        return;
    }
    if (mode != 0 || !Marked(obj)) return;
    HalAdapterState* state = CtxHalState(ctx);
    Flush(ctx);
    if (state && state->row.WaitIdle) state->row.WaitIdle(ctx, nullptr, &state->row);
    obj->observed = 0;
    obj->done = 1;
    if (state && state->fence_slots) state->fence_slots->per_index[obj->index] = 1;
}

void PollPacketGen4(LayerContext* ctx, SyncObject* obj, ULONG flag, const AdapterHal* row) {
    if (flag != 0 || !Marked(obj)) return;
    HalAdapterState* state = CtxHalState(ctx);
    if (!state || !state->fence_slots) return;
    ULONG& n = state->fence_slots->per_index[obj->index];
    if (n < 2) {
        ++n;
        obj->done = 0;
        return;
    }
    obj->done = 1;
    n = 1;
}

const AdapterHal kGen4Packets = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    EmitPacketGen4, PollPacketGen4, nullptr,
};

LayerStatus InitGen4(LayerContext* ctx, AdapterRecord* record) {
    if (!ctx || !record || !record->hw_info) return kLayerOutOfMemory;
    HalAdapterState* state = nullptr;
    if (HalAllocState(ctx, record, &state) != kLayerOk) return kLayerOutOfMemory;
    record->hal_state = state;
    record->hal = &state->row;
    const ULONG kind = record->hw_info[0].identity.chip_kind;
    if (kind >= 3 && kind <= 7) {
        if (!HalAllocFeatureBlock(ctx, state, kHalFeatureBytes)) {
            HalFreeState(ctx, record);
            return kLayerOutOfMemory;
        }
        HalInitChipWords(ctx, record, state, true, &kGen4Packets);
    }
    if (!HalAllocSyncTable(ctx, record) || !HalAllocFenceSlots(ctx, state)) {
        HalFreeState(ctx, record);
        return kLayerOutOfMemory;
    }
    return kLayerOk;
}

LayerStatus InitGen5(LayerContext* ctx, AdapterRecord* record) {
    if (!ctx || !record || !record->hw_info) return kLayerOutOfMemory;
    HalAdapterState* state = nullptr;
    if (HalAllocState(ctx, record, &state) != kLayerOk) return kLayerOutOfMemory;
    record->hal_state = state;
    record->hal = &state->row;
    if (!HalAllocFeatureBlock(ctx, state, kHalFeatureBytesSmall) || !HalAllocFenceSlots(ctx, state) ||
        !HalAllocSyncTable(ctx, record)) {
        HalFreeState(ctx, record);
        return kLayerOutOfMemory;
    }
    if (ULONG* lim = CtxLimits(ctx)) {
        const ULONG fixed[][2] = {{0, 8}, {1, 16}, {2, 0}, {3, 1}, {4, 4}, {9, 128}, {10, 46}, {14, 10},
                                  {15, 16}, {16, 0}, {18, 0x30000}, {20, 128}, {21, 2048}, {23, 0}};
        for (const auto& f : fixed) lim[f[0]] = f[1];
        lim[kLimitsFlagA] |= 0x41;
    }
    return kLayerOk;
}

void ReleaseDirect(LayerContext* ctx, AdapterRecord* record) {
    if (!record || !record->hal_state) return;
    HalAdapterState* state = record->hal_state;
    FreeTyped(ctx, kTypedRing, &state->ring);
    if (state->fence_memory) {
        HostFree(state->fence_memory);
        state->fence_memory = nullptr;
    }
    HalFreeState(ctx, record);
}

// ---- slot 2 ----

ULONG SetupCapsDirect(LayerContext* ctx, ULONG generation) {
    HwInfo* info = Info(ctx);
    HalAdapterState* state = CtxHalState(ctx);
    if (!info || !state) return 0;
    std::memset(ctx->adapter_record->adapter_state, 0, sizeof(ctx->adapter_record->adapter_state));
    HwHalWords* hw = HwHal(info);
    info->adapter_info.ranges[1].words[2] = 0;
    info->adapter_info.ranges[1].size = 0;

    HostApertureRecord aperture = {};
    CtxQueryHostAperture(ctx, &aperture);
    HostRangeRecord window = {};
    window.physical_base = static_cast<ULONG>(aperture.base) & 0xFFF80000;
    if (CtxMapRange(ctx, &window) == kLayerOk) {
        hw->mapped[0] = window.mapped;
        hw->mapped[1] = window.second;
    }
    hw->memory_base = aperture.base;
    hw->memory_size = static_cast<ULONG>(aperture.size);
    hw->range_count = kRangeRegisters;
    hw->memory_type = 2;
    hw->engine = 1;

    const DriverOptions* o = ctx->options;
    if (!state->ring) {
        const ULONG ring = o && o->TalvexHWNull ? 0x20000 : 0x10000;
        TypedBlockRequest req = {kTypedRing, ring, kTagLayer, nullptr, &state->ring};
        if (CtxAllocTypedBlock(ctx, &req) == kLayerOk) hw->ring_size = ring;
    }
    if (generation != 3 && state->fence_slots && !state->fence_memory) {
        void* fence = nullptr;
        if (HostAllocTagged(4100, kTagBlockPool, &fence) == kLayerOk && fence) {
            state->fence_memory = fence;
            FenceSlotRecord* slots = state->fence_slots;
            slots->cpu = reinterpret_cast<uintptr_t>(fence);
            slots->gpu = 0;
            slots->cpu_hi = slots->cpu + 2048;
            slots->gpu_hi = slots->gpu + 2048;
        }
    }
    CapsDescriptor* desc = CtxCapsDescriptor(ctx);
    if (generation == 3) CapsFillGen3(ctx, desc);
    else if (generation == 4) CapsFillGen4(ctx, desc);
    else CapsFillGen5(ctx, desc);
    const ULONG* lim = CtxLimits(ctx);
    hw->mip_levels = HalCeilLog2(lim ? lim[21] : 2048) + 1;
    return hw->mip_levels;
}
ULONG SetupCapsGen3(LayerContext* ctx) { return SetupCapsDirect(ctx, 3); }
ULONG SetupCapsGen4(LayerContext* ctx) { return SetupCapsDirect(ctx, 4); }
ULONG SetupCapsGen5(LayerContext* ctx) { return SetupCapsDirect(ctx, 5); }

// ---- slots 3-9 ----

// The ring kick belongs to the per-generation command-buffer operations;
// generation 4 then clears the pending word.
void KickOwnerGen3(LayerContext*, AdapterRecord*, ULONG_PTR, ULONG_PTR) {}
void KickOwnerGen4(LayerContext* ctx, AdapterRecord*, ULONG_PTR, ULONG_PTR) {
    if (HwInfo* info = Info(ctx)) HwHal(info)->pending = 0;
}

void EngineWordGen3(LayerContext* ctx, const AdapterHal*, ULONG_PTR, ULONG_PTR) {
    HwInfo* info = Info(ctx);
    if (!info) return;
    HwHal(info)->config_word = IsG3B(ctx) ? 0xD00C : IsG3A(ctx) ? 0x300C : 0x100C;
}

void PrepareEngineGen3(LayerContext* ctx, const AdapterHal*, ULONG_PTR, ULONG_PTR) {
    HwInfo* info = Info(ctx);
    if (info && HwHal(info)->vertex_queue) HwHal(info)->flag_word |= 2;
}

void QueryDirect(LayerContext* ctx, HalQueryRecord* q, ULONG generation) {
    if (!q) return;
    switch (q->code) {
    case 3: q->answer = 0; break;
    case 5: q->answer = 1; break;
    case 1: {
        HwInfo* info = Info(ctx);
        q->answer = info && info->word17[ctx->unit & 1] != 1 ? 1 : 0;
        break;
    }
    case 0:
        if (generation != 5) q->answer = 0;
        break;
    default: break;
    }
}
void QueryGen3(LayerContext* ctx, HalQueryRecord* q, const AdapterHal*) { QueryDirect(ctx, q, 3); }
void QueryGen4(LayerContext* ctx, HalQueryRecord* q, const AdapterHal*) { QueryDirect(ctx, q, 4); }
void QueryGen5(LayerContext* ctx, HalQueryRecord* q, const AdapterHal*) { QueryDirect(ctx, q, 5); }

LayerStatus ReturnZero(LayerContext*, void*, const AdapterHal*) { return kLayerOk; }
LayerStatus ZeroRange(LayerContext*, HalRangeRequest*, const AdapterHal*) { return kLayerOk; }
LayerStatus ZeroReacquire(LayerContext*, HalRangeRequest*, const AdapterHal*, ULONG_PTR) { return kLayerOk; }
void WaitReturns(LayerContext*, void*, const AdapterHal*) {}

// ---- range registers (generations 3 and 4) ----

LayerStatus AcquireRange(LayerContext* ctx, HalRangeRequest* req, const AdapterHal* row) {
    HalAdapterState* state = CtxHalState(ctx);
    HwInfo* info = Info(ctx);
    if (!state || !info || !req) return kLayerNoAdapterRecord;
    if (state->row.WaitIdle) state->row.WaitIdle(ctx, nullptr, &state->row);
    const ULONG count = HwHal(info)->range_count < kRangeRegisters ? HwHal(info)->range_count : kRangeRegisters;
    for (ULONG i = 0; i < count; ++i) {
        const HalRangeRequest& d = state->range_desc[i];
        if (state->range_in_use[i] && d.offset == req->offset && d.pitch == req->pitch && d.width == req->width &&
            d.height == req->height) {
            ++state->range_refs[i];
            req->reg_index = i;
            req->marker = kRangeHeldMarker;
            return kLayerOk;
        }
    }
    for (ULONG i = 0; i < count; ++i) {
        if (state->range_in_use[i]) continue;
        state->range_in_use[i] = 1;
        state->range_refs[i] = 1;
        req->reg_index = i;
        req->marker = kRangeHeldMarker;
        state->range_desc[i] = *req;
        return kLayerOk;
    }
    return kLayerNoAdapterRecord;
}

LayerStatus ReacquireRangeGen4(LayerContext* ctx, HalRangeRequest* req, const AdapterHal*, ULONG_PTR) {
    HalAdapterState* state = CtxHalState(ctx);
    if (!state || !req || req->reg_index >= kRangeRegisters || req->marker != kRangeHeldMarker)
        return kLayerNoAdapterRecord;
    state->range_in_use[req->reg_index] = 1;
    return kLayerOk;
}

void ReleaseRangeDirect(LayerContext* ctx, HalRangeRequest* req, bool skip_kind8) {
    HalAdapterState* state = CtxHalState(ctx);
    if (!state || !req || req->reg_index >= kRangeRegisters || req->marker != kRangeHeldMarker) return;
    if (skip_kind8 && ctx->kind == 8) return;
    const ULONG i = req->reg_index;
    if (state->range_refs[i] > 0) --state->range_refs[i];
    if (state->range_refs[i] == 0) {
        state->range_in_use[i] = 0;
        req->marker = 0;
    }
}
void ReleaseRangeGen3(LayerContext* ctx, HalRangeRequest* req, const AdapterHal*) { ReleaseRangeDirect(ctx, req, true); }
void ReleaseRangeGen4(LayerContext* ctx, HalRangeRequest* req, const AdapterHal*) { ReleaseRangeDirect(ctx, req, false); }

// ---- sync objects ----

LayerStatus CreateSyncGen3(LayerContext* ctx, SyncObject** out, const AdapterHal*) {
    HalAdapterState* state = CtxHalState(ctx);
    if (!state || !out) return kLayerNoAdapterRecord;
    if (ctx->kind & kKindsLow) ++state->single_sync.ref_count;
    *out = &state->single_sync;
    return kLayerOk;
}
void DestroySyncGen3(LayerContext* ctx, SyncObject* obj, const AdapterHal*) {
    if (obj && obj->marker == kSyncMarker && obj->ref_count > 0) --obj->ref_count;
}
void SignalSyncGen3(LayerContext* ctx, SyncObject* obj, const AdapterHal*) {
    if (!ctx || !(ctx->kind & kKindsLow) || !obj || obj->marker != kSyncMarker) return;
    const HalCmdStreamOps* ops = HalGetCmdStream();
    ULONG* p = nullptr;
    const ULONG words = IsG3B(ctx) ? 3 : 2;
    HalCmdSpaceRequest req = {words, 3, &p, 0};
    if (!ops || !ops->Acquire || ops->Acquire(ctx, &req) != kLayerOk || !p) {
        if (ops && ops->Commit) ops->Commit(ctx, 0);
        return;
    }
    const ULONG v = (obj->fence_value + 1) & 0xFFFF;
    obj->fence_value = v;
    obj->signalled = v;
    if (words == 3) {
        p[0] = 0xF210F110;
        p[1] = 0x00010000;
        p[2] = v | 0xAA000000;
    } else {
        p[0] = 0xF0000301;
        p[1] = v;
    }
    ops->Commit(ctx, words);
    SyncObject* adapter = static_cast<SyncObject*>(ctx->adapter_record->adapter_sync);
    if (adapter && adapter != obj) std::memcpy(adapter, obj, sizeof(SyncObject));
}
void PollSyncGen3(LayerContext* ctx, SyncObject* obj) {
    if (!obj || obj->marker != kSyncMarker) return;
    obj->observed = 0;
    obj->done = obj->fence_value < 4 ? 1 : 0;
}

LayerStatus CreateSyncGen4(LayerContext* ctx, SyncObject** out, const AdapterHal*) {
    HalAdapterState* state = CtxHalState(ctx);
    SyncObject* table = Table(ctx);
    if (!state || !state->fence_slots || !table || !out) return kLayerNoAdapterRecord;
    if (ctx->kind & kKindsLow) {
        ++table[0].ref_count;
        *out = &table[0];
        return kLayerOk;
    }
    if (ctx->kind & kKindsHigh) {
        for (ULONG i = 512; i < kSyncObjects; ++i) {
            if (state->fence_slots->per_index[i]) continue;
            state->fence_slots->per_index[i] = 1;
            ++table[i].ref_count;
            *out = &table[i];
            return kLayerOk;
        }
    }
    return kLayerNoAdapterRecord;
}
void DestroySyncGen4(LayerContext* ctx, SyncObject* obj, const AdapterHal*) {
    HalAdapterState* state = CtxHalState(ctx);
    if (!Marked(obj)) return;
    if (obj->ref_count > 0) --obj->ref_count;
    if (obj->index >= 512 && state && state->fence_slots) {
        state->fence_slots->per_index[obj->index] = 0;
        obj->ref_count = 0;
    }
}

LayerStatus CreateSyncGen5(LayerContext* ctx, SyncObject** out, const AdapterHal*) {
    HalAdapterState* state = CtxHalState(ctx);
    SyncObject* table = Table(ctx);
    if (!state || !state->fence_slots || !table || !out) return kLayerNoAdapterRecord;
    ULONG first = 0, last = 0;
    if (ctx->kind & kKindsLow) {
        first = 0;
        last = 512;
    } else if (ctx->kind & kKindsHigh) {
        first = 512;
        last = kSyncObjects;
    }
    for (ULONG i = first; i < last; ++i) {
        if (state->fence_slots->per_index[i]) continue;
        state->fence_slots->per_index[i] = 1;
        if (volatile ULONG* fw = FenceWord(state, i)) *fw = 0;
        SyncObject& o = table[i];
        ++o.ref_count;
        o.fence_value = 0;
        o.signalled = 0;
        o.done = 0;
        o.owner = 0;
        *out = &o;
        return kLayerOk;
    }
    return kLayerNoAdapterRecord;
}
void DestroySyncGen5(LayerContext* ctx, SyncObject* obj, const AdapterHal*) {
    HalAdapterState* state = CtxHalState(ctx);
    if (!Marked(obj)) return;
    if (obj->ref_count > 0) --obj->ref_count;
    obj->ref_count = 0;
    if (state && state->fence_slots) state->fence_slots->per_index[obj->index] = 0;
    obj->owner = 0;
    obj->fence_value = 0;
    obj->observed = 0;
}
void PollSyncGen5(LayerContext* ctx, SyncObject* obj) {
    if (!ctx) return;
    const DriverOptions* o = ctx->options;
    if (o && o->TalvexCModelType) {
        Flush(ctx);
        return;
    }
    if (o && (o->TalvexHWNull || o->TalvexDisable3DEngClock) && (ctx->kind & 0xC)) {
        if (obj) obj->done = 1;
        return;
    }
    HalPollSyncObject(ctx, obj);
}

// ---- slot 18 ----

void CheckObjectGen45(LayerContext* ctx, HalObjectRecord* obj, const AdapterHal*) {
    HwInfo* info = Info(ctx);
    if (!obj || !info) return;
    if (obj->index >= 32) {
        obj->done = 0;
    } else if (obj->kind == 2 && HwHal(info)->overlay[0] == 0 && HwHal(info)->overlay[1] == 0) {
        obj->done = 1;
    }
}

void CheckObjectGen3(LayerContext* ctx, HalObjectRecord* obj, const AdapterHal*) {
    HwInfo* info = Info(ctx);
    if (!obj || !info || !(obj->flags & 2)) return;
    const HwHalWords* hw = HwHal(info);
    if (hw->overlay[0] || hw->overlay[1]) {
        obj->done = 0;
        return;
    }
    if (IsG3B(ctx) || IsG3C(ctx) || !IsG3D(ctx)) {
        obj->done = 1;
        return;
    }
    const double rate = hw->rate[0] > hw->rate[1] ? hw->rate[0] : hw->rate[1];
    const double required = rate * obj->width * obj->height * obj->bytes_per_pixel / 1024.0 / 1204.0 +
                            hw->extra[0] + hw->extra[1];
    double factor = 0.332;
    if (hw->memory_config[0] == 2 || (hw->memory_config[0] == 1 && hw->memory_config[1] == 1)) {
        switch (hw->memory_clock) {
        case 200: factor = 0.381; break;
        case 266: factor = 0.339; break;
        case 333: factor = 0.312; break;
        default: factor = 0.321; break;
        }
    }
    const double available = hw->memory_clock * 64 * 0.125 * factor;
    obj->done = required <= available ? 1 : 0;
}

// ---- the dispatch row ----

// Process-wide host hooks of the dispatch row's sync objects; unset in this
// system, so create hands out nothing and destroy does nothing.
LayerStatus CreateSyncDispatch(LayerContext*, SyncObject** out, const AdapterHal*) {
    if (out) *out = nullptr;
    return kLayerOk;
}
void DestroySyncDispatch(LayerContext*, SyncObject*, const AdapterHal*) {}

const AdapterHal* ImplRow(HalAdapterState* state) {
    return state ? state->impl_row : nullptr;
}

LayerStatus InitDispatch(LayerContext* ctx, AdapterRecord* record) {
    if (!record || !record->hw_info) return kLayerOutOfMemory;
    const HwIdentity& id = record->hw_info[0].identity;
    const AdapterHal* impl = AdapterHalRow((id.chip_generation == 0 && id.chip_kind == 2) ? 2 : id.chip_generation);
    if (!impl || !impl->InitAdapter || impl == &kAdapterHalDispatch) return kLayerOutOfMemory;
    // The implementation's state keeps a copy of the dispatch row, so the
    // record goes on calling through the forwarders.
    const LayerStatus s = impl->InitAdapter(ctx, record);
    if (s != kLayerOk || !record->hal_state) return s;
    HalAdapterState* state = record->hal_state;
    state->impl_row = impl;
    state->row = kAdapterHalDispatch;
    state->base_row = &kAdapterHalDispatch;
    record->hal = &state->row;
    return kLayerOk;
}
void ReleaseDispatch(LayerContext* ctx, AdapterRecord* record) {
    const AdapterHal* impl = ImplRow(record ? record->hal_state : nullptr);
    if (impl && impl->ReleaseAdapter) impl->ReleaseAdapter(ctx, record);
}
#define FORWARD_VOID(slot, ...)                               \
    const AdapterHal* impl = ImplRow(CtxHalState(ctx));       \
    if (impl && impl->slot) impl->slot(__VA_ARGS__);
ULONG SetupCapsDispatch(LayerContext* ctx) {
    const AdapterHal* impl = ImplRow(CtxHalState(ctx));
    return impl && impl->SetupCaps ? impl->SetupCaps(ctx) : 0;
}
void KickDispatch(LayerContext* ctx, AdapterRecord* r, ULONG_PTR a, ULONG_PTR b) { FORWARD_VOID(KickOwner, ctx, r, a, b) }
void EngineDispatch(LayerContext* ctx, const AdapterHal*, ULONG_PTR a, ULONG_PTR b) { FORWARD_VOID(SetupEngineWord, ctx, impl, a, b) }
void NotifyDispatch(LayerContext* ctx, ULONG code, const AdapterHal*) { FORWARD_VOID(Notify, ctx, code, impl) }
void PrepareDispatch(LayerContext* ctx, const AdapterHal*, ULONG_PTR a, ULONG_PTR b) { FORWARD_VOID(PrepareEngine, ctx, impl, a, b) }
void Reserved7Dispatch(LayerContext* ctx, const AdapterHal*, ULONG_PTR a, ULONG_PTR b) { FORWARD_VOID(Reserved7, ctx, impl, a, b) }
void QueryDispatch(LayerContext* ctx, HalQueryRecord* q, const AdapterHal*) { FORWARD_VOID(Query, ctx, q, impl) }
LayerStatus MemoryDispatch(LayerContext* ctx, void* block, const AdapterHal*) {
    const AdapterHal* impl = ImplRow(CtxHalState(ctx));
    return impl && impl->QueryMemory ? impl->QueryMemory(ctx, block, impl) : kLayerOk;
}
LayerStatus AcquireDispatch(LayerContext* ctx, HalRangeRequest* req, const AdapterHal*) {
    const AdapterHal* impl = ImplRow(CtxHalState(ctx));
    return impl && impl->AcquireRange ? impl->AcquireRange(ctx, req, impl) : kLayerOk;
}
LayerStatus ReacquireDispatch(LayerContext* ctx, HalRangeRequest* req, const AdapterHal*, ULONG_PTR f) {
    const AdapterHal* impl = ImplRow(CtxHalState(ctx));
    return impl && impl->ReacquireRange ? impl->ReacquireRange(ctx, req, impl, f) : kLayerOk;
}
void ReleaseRangeDispatch(LayerContext* ctx, HalRangeRequest* req, const AdapterHal*) { FORWARD_VOID(ReleaseRange, ctx, req, impl) }
void SignalDispatch(LayerContext* ctx, SyncObject* obj, const AdapterHal*) { FORWARD_VOID(SignalSyncObject, ctx, obj, impl) }
void PollDispatch(LayerContext* ctx, SyncObject* obj) { FORWARD_VOID(PollSyncObject, ctx, obj) }
void WaitDispatch(LayerContext* ctx, void* req, const AdapterHal*) { FORWARD_VOID(WaitIdle, ctx, req, impl) }
void CheckDispatch(LayerContext* ctx, HalObjectRecord* obj, const AdapterHal*) { FORWARD_VOID(CheckObject, ctx, obj, impl) }
#undef FORWARD_VOID

}  // namespace

extern const AdapterHal kAdapterHalGen3 = {
    InitGen3, ReleaseGen3, SetupCapsGen3, KickOwnerGen3, EngineWordGen3, nullptr, PrepareEngineGen3, nullptr,
    QueryGen3, ReturnZero, AcquireRange, ZeroReacquire, ReleaseRangeGen3, CreateSyncGen3, DestroySyncGen3,
    SignalSyncGen3, PollSyncGen3, WaitReturns, CheckObjectGen3, nullptr, nullptr, nullptr,
};

extern const AdapterHal kAdapterHalGen4 = {
    InitGen4, ReleaseDirect, SetupCapsGen4, KickOwnerGen4, nullptr, nullptr, nullptr, nullptr,
    QueryGen4, ReturnZero, AcquireRange, ReacquireRangeGen4, ReleaseRangeGen4, CreateSyncGen4, DestroySyncGen4,
    HalSignalSyncObject, HalPollSyncObject, WaitReturns, CheckObjectGen45, EmitPacketGen4, PollPacketGen4, nullptr,
};

extern const AdapterHal kAdapterHalGen5 = {
    InitGen5, ReleaseDirect, SetupCapsGen5, nullptr, nullptr, nullptr, nullptr, nullptr,
    QueryGen5, ReturnZero, ZeroRange, ZeroReacquire, nullptr, CreateSyncGen5, DestroySyncGen5,
    nullptr, PollSyncGen5, WaitReturns, CheckObjectGen45, nullptr, nullptr, nullptr,
};

extern const AdapterHal kAdapterHalDispatch = {
    InitDispatch, ReleaseDispatch, SetupCapsDispatch, KickDispatch, EngineDispatch, NotifyDispatch,
    PrepareDispatch, Reserved7Dispatch, QueryDispatch, MemoryDispatch, AcquireDispatch, ReacquireDispatch,
    ReleaseRangeDispatch, CreateSyncDispatch, DestroySyncDispatch, SignalDispatch, PollDispatch, WaitDispatch,
    CheckDispatch, nullptr, nullptr, nullptr,
};
