// The WDDM row of the adapter operation table (row 7): the row every layer
// context of this system uses. Sync objects are slots of the kernel's shared
// fence page, reached through the fence-page escape.
#include <cstddef>
#include <cstring>

#include "layer/hal/adapter_hal.h"
#include "layer/hal/adapter_hal_internal.h"
#include "layer/hal/adapter_record.h"
#include "layer/hal/hw_ops.h"
#include "layer/core/host_services.h"
#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/memory/sysmem_pool.h"
#include "layer/core/options.h"
#include "nivra/chip_ids.h"
#include "nivra/escape_fence.h"
#include "nivra/shared_fence_page.h"

namespace {

constexpr ULONG kTypedFeatureBlock = 7;
constexpr ULONG kTypedSyncTable = 6;
constexpr ULONG kTypedFenceSlots = 10;
constexpr ULONG kFiller = 0xCC000000;

void* AllocTyped(LayerContext* ctx, ULONG kind, ULONG size) {
    void* block = nullptr;
    TypedBlockRequest req = {kind, size, kTagLayer, nullptr, &block};
    return CtxAllocTypedBlock(ctx, &req) == kLayerOk ? block : nullptr;
}

void FreeTyped(LayerContext* ctx, ULONG kind, void** block) {
    if (!*block) return;
    TypedBlockFree req = {kind, block};
    CtxFreeTypedBlock(ctx, &req);
    *block = nullptr;
}

ULONG ChipKind(const AdapterRecord* record) {
    return record && record->hw_info ? record->hw_info[0].identity.chip_kind : 0;
}

// Writes words at a reserved pointer, never past the reservation.
struct Writer {
    ULONG* p;
    ULONG* end;
    ULONG written;
    void Put(ULONG w) {
        if (p < end) {
            *p++ = w;
            ++written;
        }
    }
    void Align16() {
        while ((reinterpret_cast<uintptr_t>(p) & 15) != 0 && p < end) Put(kFiller);
    }
};

// Reserves `words` words; false (and 0 words committed) without space.
bool Reserve(LayerContext* ctx, ULONG words, ULONG code, Writer* w) {
    const HalCmdStreamOps* ops = HalGetCmdStream();
    ULONG* ptr = nullptr;
    HalCmdSpaceRequest req = {words, code, &ptr, 0};
    if (!ops || !ops->Acquire || ops->Acquire(ctx, &req) != kLayerOk || !ptr) {
        if (ops && ops->Commit) ops->Commit(ctx, 0);
        return false;
    }
    w->p = ptr;
    w->end = ptr + words;
    w->written = 0;
    return true;
}

void Commit(LayerContext* ctx, ULONG words) {
    const HalCmdStreamOps* ops = HalGetCmdStream();
    if (ops && ops->Commit) ops->Commit(ctx, words);
}

void Flush(LayerContext* ctx) {
    const HalCmdStreamOps* ops = HalGetCmdStream();
    if (ops && ops->Flush) ops->Flush(ctx);
}

bool Marked(const SyncObject* obj) { return obj && obj->marker == kSyncMarker && obj->index < kSyncObjects; }

// The fence word of an index, or null when the fence words are not mapped.
volatile ULONG* FenceWord(const FenceSlotRecord* slots, ULONG index) {
    if (!slots || slots->cpu == 0 || index >= kSyncObjects) return nullptr;
    return reinterpret_cast<volatile ULONG*>(static_cast<uintptr_t>(slots->cpu)) + index;
}

int32_t SendFenceEscape(LayerContext* ctx, nivra::FencePageEscape* esc) {
    return HostEscape(ctx, esc, sizeof(*esc));
}

LayerStatus AcquireRangeWddm(LayerContext*, HalRangeRequest* req, const AdapterHal*) {
    if (req) req->reg_index = 0;
    return kLayerOk;
}

}  // namespace

// The sync-packet operations that chips with sync packets add to their row.
const HalSyncPacketOps kHalWddmSyncPackets = {HalEmitSyncPacket, HalPollSyncPacket, HalResetSyncPacket};

extern const AdapterHal kAdapterHalWddm = {
    HalInitAdapter,
    HalReleaseAdapter,
    HalSetupCaps,
    HAL_NOOP(KickOwner),
    HAL_NOOP(SetupEngineWord),
    HAL_NOOP(Notify),
    HAL_NOOP(PrepareEngine),
    HAL_NOOP(Reserved),
    HAL_NOOP(Query),
    HAL_NOOP(QueryMemory),
    AcquireRangeWddm,
    HAL_NOOP(ReacquireRange),
    HAL_NOOP(ReleaseRange),
    HalCreateSyncObject,
    HalDestroySyncObject,
    HalSignalSyncObject,
    HalPollSyncObject,
    HAL_NOOP(WaitIdle),
    HAL_NOOP(CheckObject),
    HalEmitSyncPacketAbsent,
    HalPollSyncPacketAbsent,
    HalResetSyncPacketAbsent,
};

// Feature word, sync-packet slots (from `packets`), limits, flag words and
// chip configuration of the generation-3 and -4 chips (step 1 of the
// initialisation); the generation-4 direct row passes `direct` for its own
// differences.
void HalInitChipWords(LayerContext* ctx, AdapterRecord* record, HalAdapterState* state, bool direct,
                      const HalSyncPacketOps& packets) {
    const ULONG kind = ChipKind(record);
    const DriverOptions* o = ctx->options;
    ULONG* lim = CtxLimits(ctx);
    const ChipFeatures& chip = record->features;

    if (state->feature_block && o) {
        ULONG feature = 0;
        if (chip.vertex_queue) {
            const bool cmodel = o->TalvexCModelType || o->TalvexVideoLomarCModelType || o->TalvexVideoDecoderCModelType;
            if (o->TalvexVQEnable && (!cmodel || o->NivraDW_ENABLEQ9FPGA)) feature |= 1;
        }
        *HalFeatureWord(state) = feature;
    }

    if (chip.sync_packets) {
        HalSetSyncPackets(&state->row, packets);
    }

    if (lim) {
        const bool vs = o && o->TalvexEnableVS;
        const bool tnl = o && o->TalvexEnableTnL;
        ULONG& a = lim[kLimitsFlagA];
        ULONG& b = lim[kLimitsFlagB];
        a |= 0x41;
        lim[0] = 8;
        lim[1] = 16;
        lim[2] = 0;
        lim[3] = tnl ? 4 : 1;
        lim[4] = 4;
        lim[5] = vs ? 256 : 0;
        lim[6] = vs ? 256 : 0;
        lim[7] = vs ? 16 : 0;
        lim[8] = vs ? 16 : 0;
        lim[9] = 128;
        lim[10] = 46;
        lim[14] = 10;
        lim[15] = 16;
        lim[16] = 0;
        lim[17] = vs ? 16 : 1;
        lim[18] = 0x20000;
        lim[19] = vs ? 0x20000 : 0;
        lim[20] = 128;
        lim[21] = 2048;
        lim[23] = 0;
        b &= ~0x2000u;

        if (kind == 4 || kind == 6 || kind == 7) {
            b = (b & ~0x240u) | 0xBF;
            a |= 0x2;
            if (kind == 6 && record->hw_info[0].identity.device_id == nivra::kDevBrenixHD) b |= 0x2000;
        } else if (kind == 5) {
            b |= 0x2FF;
            a |= 0x2;
        }
        if (direct) {
            if (kind == 4 || kind == 5 || kind == 7)
                b |= 0x1000;
            else
                b &= ~0x1000u;
            if (kind == 6)
                b |= 0x2000;
            else
                b &= ~0x2000u;
            if (kind == 4 || kind == 6 || kind == 7)
                a |= 0x30000;
            else
                a &= ~0x10000u;
        } else {
            if (kind == 7) {
                a &= ~0x20000u;
                a |= 0x10000;
            } else if (kind == 4 || kind == 6) {
                a |= 0x30000;
            } else if (kind == 3 || kind == 5) {
                a &= ~0x10000u;
            }
        }
    }

    if (chip.vertex_queue && state->feature_block) {
        ULONG v = *HalFeatureConfig(state);
        ULONG count = *HalFeatureCount(state);
        if (kind == 5)
            v = (v & 0xFFFF0FF2) | 2;
        else
            v &= ~0xFu;
        if (o && o->TalvexEnableHWVB) {
            if (kind == 4)
                v = (v & ~0xE00u) | 0x100;
            else
                v = (v & ~0x400u) | 0xB00;
        } else {
            if (kind == 5)
                v &= ~0xF00u;
            else
                v &= ~0xF00000u;
        }
        switch (kind) {
        case 7: v = (v & 0xF0200F2F) | 0x10200020; count = 2; break;
        case 4: v = (v & 0xE0200F1F) | 0x00200010; count = 2; break;
        case 5: v = (v & 0xF131FF2F) | 0x71310020; count = 1; break;
        case 6:
            v = direct ? ((v & 0xE0200F2F) | 0x20200020) : ((v & 0xF0200F2F) | 0x30200020);
            count = 2;
            break;
        }
        *HalFeatureConfig(state) = v;
        *HalFeatureCount(state) = count;
    }
}

LayerStatus HalAttachState(LayerContext* ctx, AdapterRecord* record, HalAdapterState** out) {
    if (!ctx || !record || !record->hw_info) return kLayerOutOfMemory;
    // The block pool tells the row of reserved and released blocks.
    SysMemInstallReservationNotify(CtxHalQueryMemory);
    void* block = nullptr;
    if (HostAllocTagged(sizeof(HalAdapterState), kTagLayer, &block) != kLayerOk || !block) return kLayerOutOfMemory;
    HalAdapterState* state = static_cast<HalAdapterState*>(block);
    state->base_row = record->hal ? record->hal : &kAdapterHalWddm;
    state->row = *state->base_row;
    state->caps4 = kCapsTablesGen4;
    record->hal_state = state;
    record->hal = &state->row;
    *out = state;
    return kLayerOk;
}

void HalFreeState(LayerContext* ctx, AdapterRecord* record) {
    HalAdapterState* state = record->hal_state;
    if (!state) return;
    HalFreeFenceMemory(ctx, state);
    FreeTyped(ctx, kTypedFeatureBlock, &state->feature_block);
    void* slots = state->fence_slots;
    FreeTyped(ctx, kTypedFenceSlots, &slots);
    state->fence_slots = nullptr;
    void* table = record->fence_table;
    FreeTyped(ctx, kTypedSyncTable, &table);
    record->fence_table = nullptr;
    if (record->hal == &state->row) record->hal = state->base_row;
    record->hal_state = nullptr;
    HostFree(state);
}

// Allocates and marks the 1024-record sync-object table.
bool HalAllocSyncTable(LayerContext* ctx, AdapterRecord* record) {
    void* table = AllocTyped(ctx, kTypedSyncTable, kSyncObjects * sizeof(SyncObject));
    if (!table) return false;
    SyncObject* objs = static_cast<SyncObject*>(table);
    for (ULONG i = 0; i < kSyncObjects; ++i) {
        objs[i].marker = kSyncMarker;
        objs[i].index = i;
    }
    record->fence_table = reinterpret_cast<FenceEntry*>(table);
    return true;
}

bool HalAllocFeatureBlock(LayerContext* ctx, HalAdapterState* state, ULONG bytes) {
    state->feature_block = AllocTyped(ctx, kTypedFeatureBlock, bytes);
    state->feature_bytes = state->feature_block ? bytes : 0;
    return state->feature_block != nullptr;
}

bool HalInitFeatureWords(LayerContext* ctx, AdapterRecord* record, HalAdapterState* state, bool direct,
                         const HalSyncPacketOps& packets) {
    if (!record->features.feature_block) return true;
    if (!HalAllocFeatureBlock(ctx, state, kHalFeatureBytes)) return false;
    HalInitChipWords(ctx, record, state, direct, packets);
    return true;
}

bool HalAllocFenceMemory(LayerContext* ctx, HalAdapterState* state) {
    FenceSlotRecord* slots = state->fence_slots;
    if (!slots) return false;
    SysMemBlock& block = state->fence_memory;
    SysMemRequest req = {kHalFenceMemoryType, 0, kHalFenceMemoryBytes, kHalFenceMemoryAlignment};
    req.block = &block;
    if (SysMemAllocate(ctx, &req) != kLayerOk || !req.aligned_cpu) {
        std::memset(slots, 0, offsetof(FenceSlotRecord, per_index));
        return false;
    }
    std::memset(reinterpret_cast<void*>(static_cast<uintptr_t>(req.aligned_cpu)), 0, kHalFenceMemoryBytes);
    slots->cpu = req.aligned_cpu;
    slots->gpu = req.aligned_base;
    slots->cpu_hi = slots->cpu + 2048;
    slots->gpu_hi = slots->gpu + 2048;
    return true;
}

void HalFreeFenceMemory(LayerContext* ctx, HalAdapterState* state) {
    if (!state->fence_memory.cpu && !state->fence_memory.base) return;
    SysMemFree(ctx, &state->fence_memory);
    std::memset(&state->fence_memory, 0, sizeof(state->fence_memory));
}

bool HalAllocFenceSlots(LayerContext* ctx, HalAdapterState* state) {
    state->fence_slots = static_cast<FenceSlotRecord*>(AllocTyped(ctx, kTypedFenceSlots, sizeof(FenceSlotRecord)));
    return state->fence_slots != nullptr;
}

LayerStatus HalInitAdapter(LayerContext* ctx, AdapterRecord* record) {
    HalAdapterState* state = nullptr;
    if (HalAttachState(ctx, record, &state) != kLayerOk) return kLayerOutOfMemory;
    if (!HalInitFeatureWords(ctx, record, state, false, kHalWddmSyncPackets)) {
        HalFreeState(ctx, record);
        return kLayerOutOfMemory;
    }
    if (ULONG* lim = CtxLimits(ctx)) {
        lim[17] = 16;
        lim[18] = 0x20000;
        lim[19] = 0x20000;
    }
    if (!HalAllocSyncTable(ctx, record) || !HalAllocFenceSlots(ctx, state)) {
        HalFreeState(ctx, record);
        return kLayerOutOfMemory;
    }
    std::memset(state->range_in_use, 0, sizeof(state->range_in_use));
    std::memset(state->range_words, 0, sizeof(state->range_words));
    return kLayerOk;
}

void HalReleaseAdapter(LayerContext* ctx, AdapterRecord* record) {
    if (record) HalFreeState(ctx, record);
}

ULONG HalSetupCaps(LayerContext* ctx) {
    AdapterRecord* record = ctx ? ctx->adapter_record : nullptr;
    if (!record || !record->hw_info) return 0;
    std::memset(record->adapter_state, 0, sizeof(record->adapter_state));
    HwInfo* info = &record->hw_info[0];
    HwHalWords* hw = HwHal(info);
    hw->revision = info->adapter_info.revision_word & 0xFF;
    hw->memory_type = 2;
    hw->aperture_size = 0x40000000;
    hw->engine = 1;
    hw->command_ring = 1;
    if (ctx->private_adapter_info) {
        std::memcpy(&hw->adapter_word112, ctx->private_adapter_info + 112, 4);
        std::memcpy(&hw->adapter_word116, ctx->private_adapter_info + 116, 4);
    }
    CapsFillGen4(ctx, CtxCapsDescriptor(ctx));
    const ULONG* lim = CtxLimits(ctx);
    hw->mip_levels = HalCeilLog2(lim ? lim[21] : 2048) + 1;
    return hw->mip_levels;
}

LayerStatus HalCreateSyncObject(LayerContext* ctx, SyncObject** out, const AdapterHal* row) {
    if (!ctx || !ctx->runtime_device) return kLayerNoAdapterRecord;
    HalAdapterState* state = CtxHalState(ctx);
    AdapterRecord* record = ctx->adapter_record;
    if (!out || !state || !state->fence_slots || !record->fence_table) return kLayerOutOfMemory;

    if (!ctx->fence_page) {
        nivra::FencePageEscape esc = {};
        esc.Kind = nivra::kFenceEscapeKind;
        esc.Operation = nivra::kFenceEscapeMapPage;
        // Without the page there is no fence word to read: fail instead of
        // handing out an object whose polls would read through null.
        if (SendFenceEscape(ctx, &esc) != 0 || esc.Result == 0) return kLayerOutOfMemory;
        ctx->fence_page = reinterpret_cast<void*>(static_cast<uintptr_t>(esc.Result));
        ctx->fence_page_gpu = esc.PhysicalAddress;
        state->fence_slots->cpu = esc.Result;
        state->fence_slots->gpu = esc.PhysicalAddress;
    }

    nivra::FencePageEscape esc = {};
    esc.Kind = nivra::kFenceEscapeKind;
    esc.Operation = nivra::kFenceEscapeAllocSlot;
    if (SendFenceEscape(ctx, &esc) != 0) return kLayerOutOfMemory;
    const ULONG slot = static_cast<ULONG>(esc.Result);
    if (slot < nivra::kFenceFirstUserSlot || slot >= kSyncObjects) return kLayerOutOfMemory;

    SyncObject* obj = reinterpret_cast<SyncObject*>(record->fence_table) + slot;
    *FenceWord(state->fence_slots, slot) = 0;
    obj->fence_value = 0;
    obj->signalled = 0;
    *out = obj;
    return kLayerOk;
}

void HalDestroySyncObject(LayerContext* ctx, SyncObject* obj, const AdapterHal* row) {
    if (!ctx || !ctx->runtime_device || !Marked(obj)) return;
    nivra::FencePageEscape esc = {};
    esc.Kind = nivra::kFenceEscapeKind;
    esc.Operation = nivra::kFenceEscapeReleaseSlot;
    esc.Slot = obj->index;
    SendFenceEscape(ctx, &esc);
    obj->ref_count = 0;
    obj->observed = 0;
    obj->fence_value = 0;
}

void HalSignalSyncObject(LayerContext* ctx, SyncObject* obj, const AdapterHal* row) {
    if (!Marked(obj)) return;
    HalAdapterState* state = CtxHalState(ctx);
    if (!state || !state->fence_slots) return;
    // Reserve first: without space nothing is written and the fence value
    // stays, so a later poll does not wait for a fence that never comes.
    Writer w;
    if (!Reserve(ctx, 168, 3, &w)) return;

    const ULONG v = obj->fence_value + 1;
    obj->fence_value = v;
    obj->signalled = v;
    const ULONG a = static_cast<ULONG>(state->fence_slots->gpu) + 4 * obj->index;

    w.Align16();
    w.Put(0xFE020420);
    w.Put(0x0000041C);
    w.Put(0x00110000);
    w.Put(kFiller);
    w.Put(0xCC00000F);
    w.Put((a & 0xFFFFFF) | 0x01000000);
    w.Put((v & 0xFFFFFF) | 0x02000000);
    w.Put(0x03150000 | ((v >> 24) << 8) | (a >> 24));
    for (int i = 0; i < 17; ++i) {
        w.Align16();
        w.Put(0xFE020420);
        w.Put(0x0000041C);
        w.Put(0x00300000);
        w.Put(kFiller);
        w.Put(0xCC0CCCCC);
    }
    Commit(ctx, w.written);
    SyncObject* first = reinterpret_cast<SyncObject*>(ctx->adapter_record->fence_table);
    if (first != obj) std::memcpy(first, obj, sizeof(SyncObject));
}

void HalPollSyncObject(LayerContext* ctx, SyncObject* obj) {
    if (!ctx) return;
    const DriverOptions* o = ctx->options;
    if (o && o->TalvexCModelType) {
        Flush(ctx);
        if (obj) obj->done = 1;
        return;
    }
    if (o && (o->TalvexHWNull || o->TalvexDisable3DEngClock) && (ctx->kind & 0xC)) {
        if (obj) obj->done = 1;
        return;
    }
    if (!Marked(obj)) return;
    HalAdapterState* state = CtxHalState(ctx);
    volatile ULONG* fw = FenceWord(state ? state->fence_slots : nullptr, obj->index);
    if (!fw) return;  // fence words not mapped: stays pending
    const ULONG w = *fw;
    const ULONG t = obj->fence_value;
    obj->observed = w;
    if (w == 0xFFFF && t < 0xFFFF)
        obj->done = t == 0 ? 1 : 0;
    else
        obj->done = t == w ? 1 : 0;
}

LayerStatus HalEmitSyncPacket(LayerContext* ctx, SyncObject* obj, ULONG mode, const AdapterHal* row) {
    if (!ctx) return kLayerOk;
    if (mode == 1) {
        Writer w;
        if (!Reserve(ctx, 8 + 3, 4, &w)) return kLayerOk;  // 8 words from a 16-byte boundary
        w.Align16();
        const ULONG words[] = {0xFE020440, 0x0000043C, 0x00010000, kFiller, 0x1C000000, 0x1D000000, 0xCCCCCCCC, 0xCCCCCCCC};
        for (ULONG x : words) w.Put(x);
        Commit(ctx, w.written);
        return kLayerOk;
    }
    if (mode != 0 || !Marked(obj)) return kLayerOk;
    HalAdapterState* state = CtxHalState(ctx);
    if (!state || !state->fence_slots) return kLayerOk;
    FenceSlotRecord* slots = state->fence_slots;
    // The fence words of the packets: a system-memory block, unless the
    // fence page is mapped.
    if (slots->cpu == 0 && !HalAllocFenceMemory(ctx, state)) return kLayerOk;
    volatile ULONG* fw = FenceWord(slots, obj->index);
    *fw = 0xFFFFFFFF;
    slots->per_index[obj->index] = 1;
    Writer w;
    // 16 words plus the filler up to two 16-byte boundaries.
    if (!Reserve(ctx, 16 + 6, 4, &w)) return kLayerOk;
    const uint64_t base = HwHal(&ctx->adapter_record->hw_info[0])->memory_base;
    const uint64_t d = reinterpret_cast<uintptr_t>(fw) - base;
    w.Align16();
    const ULONG first[] = {0xFE020420, 0x0000041C, 0x00100000, kFiller, 0x02000000, 0x0300011C, 0xCCCCCCCC, 0xCCCCCCCC};
    for (ULONG x : first) w.Put(x);
    w.Align16();
    const ULONG second[] = {0xFE020440, 0x0000043C, 0x00010000, kFiller,
                            static_cast<ULONG>((d & 0xFFFFFF) | 0x21000000),
                            static_cast<ULONG>(((d >> 24) & 0xFF) | 0x22000000), 0xCCCCCCCC, 0xCCCCCCCC};
    for (ULONG x : second) w.Put(x);
    Commit(ctx, w.written);
    return kLayerOk;
}

LayerStatus HalPollSyncPacket(LayerContext* ctx, SyncObject* obj, ULONG flag, const AdapterHal* row) {
    if (flag != 0 || !obj) return kLayerOk;
    if (obj->marker != kSyncMarker) {
        obj->observed = 0;
        obj->done = 1;
        return kLayerOk;
    }
    HalAdapterState* state = CtxHalState(ctx);
    FenceSlotRecord* slots = state ? state->fence_slots : nullptr;
    volatile ULONG* fw = FenceWord(slots, obj->index);
    if (!fw) return kLayerOk;
    const ULONG w = *fw;
    if (w == 0xFFFFFFFF) {
        // Still pending. The counter stops at its limit, but an unwritten
        // fence word is never reported as a result.
        if (slots->per_index[obj->index] < kSyncPacketPollLimit) ++slots->per_index[obj->index];
        obj->done = 0;
        return kLayerOk;
    }
    obj->observed = w;
    obj->done = 1;
    return kLayerOk;
}

LayerStatus HalResetSyncPacket(LayerContext* ctx, SyncObject* obj, const AdapterHal* row, ULONG_PTR fourth) {
    if (!obj || obj->index >= kSyncObjects) return kLayerOk;
    HalAdapterState* state = CtxHalState(ctx);
    volatile ULONG* fw = FenceWord(state ? state->fence_slots : nullptr, obj->index);
    if (fw) *fw = 0xFFFFFFFF;
    return kLayerOk;
}
