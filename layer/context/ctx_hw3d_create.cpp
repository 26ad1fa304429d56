// Creation and destruction of 3D contexts, the numbering of the dirty-state
// ids, the dirty marker and the process-wide scratch resources.
#include <cstring>
#include <mutex>

#include "layer/hal/adapter_record.h"
#include "layer/context/ctx_hw3d_internal.h"
#include "layer/core/mem_alloc.h"
#include "layer/core/options.h"

namespace {

template <typename T>
T* AlignUp(void* p, uintptr_t alignment) {
    const uintptr_t v = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<T*>((v + alignment - 1) & ~(alignment - 1));
}

bool AllocZeroed(uint64_t size, void** out) {
    *out = nullptr;
    if (size == 0 || HostAllocTagged(size, kTag3D, out) != kLayerOk || !*out) {
        *out = nullptr;
        return false;
    }
    std::memset(*out, 0, static_cast<size_t>(size));
    return true;
}

void FreeBlock(void** block) {
    if (*block) HostFree(*block);
    *block = nullptr;
}

void FreePipeline(Hw3DContext* hw) {
    if (!hw->pipeline) return;
    HostFree(hw->pipeline);
    hw->pipeline = nullptr;
}

void FreeCullBlock(Hw3DContext* hw) {
    if (!hw->cull_block) return;
    auto* head = static_cast<Hw3DCullHeader*>(hw->cull_block);
    if (head->inner) HostFree(head->inner);
    FreeBlock(&hw->cull_block);
}

// Engine state and linked mode of a new context.
void InitEngineState(LayerContext* ctx, Hw3DContext* hw) {
    const AdapterRecord* rec = ctx->adapter_record;
    const DriverOptions* o = ctx->options;
    hw->linked_mode = kHw3DLinkedNone;
    hw->engine_state = kHw3DEngineFirst;
    if (!rec || rec->processor_count <= 1 || ctx->kind != kClientKindDirect3D) return;
    if (o && o->NivraDW_FORCE_DEFAULTMODE) hw->linked_mode = o->NivraDW_DEFAULT_MULTIG_MODE;
    if (hw->linked_mode == kHw3DLinkedAlternate)
        hw->engine_state = kHw3DEngineSecond;
    else if (hw->linked_mode == kHw3DLinkedSplit)
        hw->engine_state = kHw3DEngineBoth;
}

// The process-wide scratch resources.
struct ScratchState {
    std::mutex mu;
    ULONG count[2] = {};
    void* shared = nullptr;
    ULONG shared_size = 0;
};
ScratchState& Scratch() {
    // Released with the library (a driver the runtime unloads leaves nothing).
    static ScratchState state;
    return state;
}

}  // namespace

const LayerSubObjects* CtxSubObjects(LayerContext* ctx) {
    if (!ctx) return nullptr;
    if (ctx->subobjects) return ctx->subobjects;
    HwInfo* info = CtxFirstHwInfo(ctx);
    return info ? LayerSubObjectsFor(info->identity.chip_generation, info->identity.chip_kind) : nullptr;
}

// ---- scratch resources ----

void Hw3DReferenceScratch(Hw3DContext* hw, ULONG which) {
    if (!hw || which > 1 || hw->scratch_ref[which]) return;
    ScratchState& s = Scratch();
    std::lock_guard<std::mutex> lock(s.mu);
    ++s.count[which];
    hw->scratch_ref[which] = 1;
}

void Hw3DSetSharedScratch(void* block, ULONG size) {
    ScratchState& s = Scratch();
    std::lock_guard<std::mutex> lock(s.mu);
    s.shared = block;
    s.shared_size = size;
}

void* Hw3DSharedScratch(ULONG* size) {
    ScratchState& s = Scratch();
    std::lock_guard<std::mutex> lock(s.mu);
    if (size) *size = s.shared_size;
    return s.shared;
}

ULONG Hw3DScratchCount(ULONG which) {
    ScratchState& s = Scratch();
    std::lock_guard<std::mutex> lock(s.mu);
    return which < 2 ? s.count[which] : 0;
}

void Hw3DDropScratch(LayerContext* ctx, Hw3DContext* hw) {
    ScratchState& s = Scratch();
    bool free_streams = false;
    void* free_block = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        if (hw->scratch_ref[0] && s.count[0] && --s.count[0] == 0) free_streams = true;
        if (hw->scratch_ref[1] && s.count[1] && --s.count[1] == 0) {
            free_block = s.shared;
            s.shared = nullptr;
            s.shared_size = 0;
        }
        hw->scratch_ref[0] = hw->scratch_ref[1] = 0;
    }
    // The resources are freed outside the lock: freeing may call back.
    const LayerSubObjects* subs = CtxSubObjects(ctx);
    if (free_streams && subs && subs->FreeScratchStreams) subs->FreeScratchStreams(ctx);
    if (free_block) HostFree(free_block);
}

// ---- creation ----

LayerStatus CtxCreateHw3DContext(LayerContext* ctx, Hw3DContext** out) {
    if (!out) return kLayerOutOfMemory;
    *out = nullptr;
    const LayerSubObjects* subs = CtxSubObjects(ctx);
    HwInfo* info = CtxFirstHwInfo(ctx);
    if (!ctx || !subs || !subs->hw3d_row || !info) return kLayerOutOfMemory;

    void* raw = nullptr;
    if (!AllocZeroed(sizeof(Hw3DContext) + 15, &raw)) return kLayerOutOfMemory;
    Hw3DContext* hw = AlignUp<Hw3DContext>(raw, 16);
    hw->raw_block = raw;
    hw->layer = ctx;
    hw->chip_kind = info->identity.chip_kind;
    hw->generation = info->identity.chip_generation;
    *out = hw;
    Hw3DContext* previous = ctx->current_3d;
    ctx->current_3d = hw;
    hw->creation_pending = 1;

    hw->half = 0.5f;
    // Transforms start as the identity, and the software vertex pipeline
    // derives everything on its first draw.
    for (auto& m : hw->transform)
        for (ULONG i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    hw->vp_dirty = kHw3DVpDirtyAll;
    hw->words3[0] = 1;
    hw->words3[1] = 0;
    hw->words3[2] = 1;
    InitEngineState(ctx, hw);

    hw->row = subs->hw3d_row;
    hw->dirty_table = subs->dirty_table;
    hw->prev = hw->next = nullptr;
    for (LONG& w : hw->minus_one) w = -1;
    for (auto& e : hw->entries) e[0] = kHw3DEntryHead;

    const DriverOptions* o = ctx->options;
    ULONG_PTR draw_value = 0;

    Hw3DCall(hw, kHw3DSizeBuffers, ctx, reinterpret_cast<ULONG_PTR>(ctx->adapter_record), 2);
    if (!AllocZeroed(2ull * hw->size_b, &hw->buffer_a)) goto fail;
    if (!AllocZeroed(hw->size_b, &hw->buffer_b)) goto fail;
    if (!AllocZeroed(hw->size_c, &hw->buffer_c)) goto fail;
    if (hw->size_d) {
        if (!AllocZeroed(static_cast<uint64_t>(hw->size_d) + 63, &hw->buffer_d_raw)) goto fail;
        hw->buffer_d = AlignUp<void>(hw->buffer_d_raw, 64);
    }
    {
        void* slots = nullptr;
        if (CtxAlloc(ctx, kHw3DShaderSlots * kHw3DShaderSlotBytes, kTag3D, &slots) != kLayerOk || !slots)
            goto fail;
        std::memset(slots, 0, kHw3DShaderSlots * kHw3DShaderSlotBytes);
        hw->shader_slots = static_cast<Hw3DShaderSlot*>(slots);
    }
    {
        void* pipeline = nullptr;
        if (!AllocZeroed(kVpPipelineBytes, &pipeline)) goto fail;
        hw->pipeline = static_cast<VpPipeline*>(pipeline);
    }

    Hw3DCall(hw, kHw3DDrawPath, ctx, reinterpret_cast<ULONG_PTR>(&draw_value));
    if (!subs->BuildVertexPipeline || subs->BuildVertexPipeline(hw, static_cast<ULONG>(draw_value)) == 0) FreePipeline(hw);

    if (subs->JitInitialize) subs->JitInitialize();
    if (o && (o->NivraDW_ForceSWTLPath || o->NivraDW_SwCull)) {
        if (!subs->JitCreateMachine || subs->JitCreateMachine(&hw->machine) != 0 || !hw->machine) goto fail;
    }

    hw->scratch_ref[0] = hw->scratch_ref[1] = 0;
    if (o && o->NivraDW_SwCull && !AllocZeroed(kHw3DCullBlockBytes, &hw->cull_block)) goto fail;

    if (Hw3DCall(hw, kHw3DPrepare, ctx) != 0) goto fail;

    CtxNumberDirtyGroups(hw);
    CtxBindCurrentHw3DContext(ctx);
    if (Hw3DCall(hw, kHw3DInit, ctx) == 0) {
        ctx->current_3d = previous;
        hw->creation_pending = 0;
        return kLayerOk;
    }

fail:
    *out = nullptr;
    if (hw->machine && subs->JitDestroyMachine) subs->JitDestroyMachine(&hw->machine);
    hw->machine = nullptr;
    if (hw->pipeline && subs->VpForgetPipeline) subs->VpForgetPipeline(hw->pipeline);
    FreePipeline(hw);
    FreeBlock(&hw->buffer_d_raw);
    hw->buffer_d = nullptr;
    FreeBlock(&hw->buffer_c);
    FreeBlock(&hw->buffer_b);
    FreeBlock(&hw->buffer_a);
    FreeBlock(&hw->second_image);
    if (hw->shader_slots) CtxFree(ctx, hw->shader_slots);
    hw->shader_slots = nullptr;
    FreeCullBlock(hw);
    if (ctx->stream_3d == hw) ctx->stream_3d = nullptr;
    ctx->current_3d = previous;
    HostFree(raw);
    return kLayerOutOfMemory;
}

LayerStatus CtxDestroyHw3DContext(LayerContext* ctx, Hw3DContext** phw) {
    if (!phw || !*phw) return kLayerOk;
    Hw3DContext* hw = *phw;
    if (!ctx) ctx = hw->layer;
    if (!ctx) return kLayerOk;
    const LayerSubObjects* subs = CtxSubObjects(ctx);

    ctx->stream_3d = nullptr;
    Hw3DContext* previous = ctx->current_3d;
    ctx->current_3d = hw;

    // The shader objects go while the row's state is still there.
    if (subs && subs->ScDestroyShaderObjects) subs->ScDestroyShaderObjects(ctx, hw);
    Hw3DCall(hw, kHw3DRelease, ctx, reinterpret_cast<ULONG_PTR>(hw));

    if (hw->shader_slots) {
        for (ULONG i = 1; i < kHw3DShaderSlots; ++i) {
            if (!hw->shader_slots[i].in_use) continue;
            const ScHandleRecord record{hw->shader_slots[i].handle};
            if (subs && subs->ScDeleteVertexShader) subs->ScDeleteVertexShader(ctx, &record);
            hw->shader_slots[i].in_use = 0;
        }
        CtxFree(ctx, hw->shader_slots);
        hw->shader_slots = nullptr;
    }

    FreeBlock(&hw->buffer_d_raw);
    hw->buffer_d = nullptr;
    FreeBlock(&hw->second_image);
    FreeBlock(&hw->buffer_c);
    FreeBlock(&hw->buffer_b);
    FreeBlock(&hw->buffer_a);
    FreeBlock(&hw->stream_block);
    HostFree(hw->draw.viewport_block);
    hw->draw.viewport_block = nullptr;
    if (hw->machine && subs && subs->JitDestroyMachine) subs->JitDestroyMachine(&hw->machine);
    hw->machine = nullptr;
    FreePipeline(hw);

    Hw3DDropScratch(ctx, hw);
    FreeCullBlock(hw);

    CtxUnlinkHw3DContext(ctx, hw);
    HostFree(hw->raw_block);
    if (previous && previous != hw) ctx->current_3d = previous;
    *phw = nullptr;
    return kLayerOk;
}

LayerStatus CtxSetHw3DMode(Hw3DContext* hw, ULONG mode) {
    if (!hw) return kLayerBadArgument;
    hw->mode = mode;
    return kLayerOk;
}

// ---- dirty-state ids ----

namespace {

bool IsEmptyHandler(const DirtyStateTable* table, ULONG id) {
    return table->entry[id].handler_id == table->entry[0].handler_id || !table->entry[id].handler;
}

}  // namespace

void CtxNumberDirtyGroups(Hw3DContext* hw) {
    if (!hw) return;
    const DirtyStateTable* table = hw->dirty_table;
    std::memset(hw->state_group, 0, sizeof hw->state_group);
    std::memset(hw->dirty_list, 0, sizeof hw->dirty_list);
    if (!table) {
        if (hw->layer) hw->layer->dirty_group_count = 0;
        return;
    }

    ULONG highest = 0;
    for (ULONG id = 0; id < kHw3DStateIds; ++id) {
        ULONG g = table->entry[id].group;
        if (g >= kHw3DDirtyGroups) g = 0;  // a table fault: keep the id in group 0
        hw->state_group[id] = static_cast<USHORT>(g);
        if (g > highest) highest = g;
    }
    const ULONG groups = highest + 1;
    if (hw->layer) hw->layer->dirty_group_count = static_cast<USHORT>(groups);

    // Word numbers 1, 2, 3 ... per group in id order; ids of the group with
    // the same handler number share a word. Ids without a handler keep 0.
    bool assigned[kHw3DStateIds] = {};
    for (ULONG g = 0; g < groups; ++g) {
        Hw3DDirtyList& list = hw->dirty_list[g];
        USHORT counter = 1;
        for (ULONG id = 0; id < kHw3DStateIds; ++id) {
            if (assigned[id] || hw->state_group[id] != g || IsEmptyHandler(table, id)) continue;
            const ULONG handler = table->entry[id].handler_id;
            for (ULONG j = id; j < kHw3DStateIds; ++j) {
                if (assigned[j] || hw->state_group[j] != g || IsEmptyHandler(table, j) ||
                    table->entry[j].handler_id != handler)
                    continue;
                list.word_index[j] = counter;
                assigned[j] = true;
            }
            ++counter;
        }
    }
}

ULONG Hw3DMarkStateDirty(Hw3DContext* hw, ULONG id, ULONG bit) {
    if (!hw || id >= kHw3DStateIds) return 0;
    const ULONG g = hw->state_group[id] < kHw3DDirtyGroups ? hw->state_group[id] : 0;
    Hw3DDirtyList& list = hw->dirty_list[g];
    const ULONG mask = 1u << (bit & 31);
    ULONG& word = list.bit_words[list.word_index[id] % kHw3DDirtyListIds];
    if (word == 0) {
        // Only a handler that marks ids again and again while its group is
        // processed can fill a list; such a mark is dropped whole, so that
        // no bit is left pending without its id listed.
        if (list.count >= kHw3DDirtyListIds) return 0;
        list.ids[list.count++] = id;
    }
    word |= mask;
    hw->state_changed = 1;
    hw->dirty = 1;
    return mask;
}

bool Hw3DDirtyPending(const Hw3DContext* hw) {
    if (!hw) return false;
    for (const Hw3DDirtyList& list : hw->dirty_list)
        if (list.count) return true;
    return false;
}
