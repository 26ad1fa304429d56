// Creation and destruction of the layer context and its sub-objects, the
// per-application option values, the process-wide shared cell and the
// context's one-line accessors.
#include "layer/core/layer_context.h"

#include <cstring>
#include <mutex>

#include "layer/hal/adapter_record.h"
#include "layer/core/app_detect.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/core/ctx_hw3d.h"
#include "layer/memory/mem_alloc.h"
#include "layer/core/option_readers.h"
#include "layer/core/options.h"
#include "layer/core/subobjects.h"
#include "layer/memory/sysmem_pool.h"

namespace {

bool CountedKind(ULONG kind) { return kind == kClientKindDirect3D || kind == kClientKindOpenGL; }

void AllocTyped(LayerContext* ctx, ULONG kind, ULONG size, void** out) {
    TypedBlockRequest req{kind, size, kTagContext, nullptr, out};
    CtxAllocTypedBlock(ctx, &req);
}

void FreeTyped(LayerContext* ctx, ULONG kind, void** block) {
    TypedBlockFree req{kind, block};
    CtxFreeTypedBlock(ctx, &req);
}

// Re-selects the option-reader row of the chip generation for the owner.
void SelectOptionRow(LayerContext* ctx) {
    HwInfo* hw = CtxFirstHwInfo(ctx);
    if (!hw) return;
    CtxOwner(ctx)->option_row = OptionReaderRowFor(hw->identity.chip_generation, hw->identity.chip_kind);
}

void ApplyAppWorkarounds(LayerContext* ctx, ULONG argument) {
    const OptionReaderRow* row = CtxOptionRow(ctx);
    if (row && row->OptApplyAppWorkarounds) row->OptApplyAppWorkarounds(ctx, argument);
}

// Destroys every 3D context of the chain: first those after the current one,
// then the current one and those before it.
void DestroyHw3DChain(LayerContext* ctx) {
    Hw3DContext* current = ctx->current_3d;
    if (!current) return;
    constexpr ULONG kMaxChain = 1u << 16;  // a longer chain is a broken one
    ULONG steps = 0;
    while (current->next && steps++ < kMaxChain) {
        Hw3DContext* target = current->next;
        Hw3DContext* hw = target;
        CtxDestroyHw3DContext(ctx, &hw);
        if (current->next == target) break;  // could not be unlinked
    }
    Hw3DContext* hw = current;
    while (hw && steps++ < kMaxChain) {
        Hw3DContext* before = hw->prev;
        CtxDestroyHw3DContext(ctx, &hw);
        hw = before;
    }
    ctx->current_3d = nullptr;
}

// The process-wide cell and its lock.
struct SharedCellState {
    std::mutex mu;
    SharedCell* cell = nullptr;
};
SharedCellState& Shared() {
    static SharedCellState* s = new SharedCellState;
    return *s;
}

}  // namespace

// ---- creation ----

LayerStatus CtxAllocate(LayerContext** out, const CtxCreateRecord* record) {
    if (!out || !record) return kLayerOutOfMemory;
    void* block = nullptr;
    if (HostAllocTagged(sizeof(LayerContext), kTagContext, &block) != kLayerOk || !block)
        return kLayerOutOfMemory;
    std::memset(block, 0, sizeof(LayerContext));
    auto* ctx = static_cast<LayerContext*>(block);
    ctx->zero_word = 0;
    ctx->zero_qword = 0;
    ctx->marker = kLayerContextMarker;
    ctx->host_record = nullptr;
    ctx->private_adapter_info = record->private_adapter_info;
    ctx->owner_slot = record->owner_slot;
    ctx->kind = record->kind;
    ctx->unit = record->unit;
    ctx->cmd_buf = nullptr;
    ctx->sys_mem_pool = nullptr;
    ctx->draw_ops = nullptr;
    ctx->surface_manager = nullptr;
    ctx->current_3d = nullptr;
    ctx->adapter_record = nullptr;
    ctx->video = nullptr;
    ctx->shared_cell = nullptr;

    if (CtxNoOp(ctx) != kLayerOk) {
        HostFree(ctx);
        return kLayerFailed;
    }
    AllocTyped(ctx, kTypedLimits, kLimitsBlockBytes, &ctx->limits_block);
    AllocTyped(ctx, kTypedKind12, kKind12BlockBytes, &ctx->kind12_block);
    CtxPreCheck(ctx);

    if (ctx->owner_slot) *ctx->owner_slot = ctx;
    *out = ctx;
    return kLayerOk;
}

LayerStatus CtxCreate(LayerContext** out, const CtxCreateRecord* record) {
    if (CtxAllocate(out, record) != kLayerOk) return kLayerOutOfMemory;
    LayerContext* ctx = *out;
    ctx->host_mode = kHostModeWddm;
    ctx->private_adapter_info = record->private_adapter_info;
    // What the host hands over before the adapter record and the fence
    // objects are made.
    ctx->runtime_device = static_cast<ULONG_PTR>(record->runtime_device);
    if (!ctx->host_record) ctx->host_record = record->host_record;

    if (SysMemPoolCreate(ctx, &ctx->sys_mem_pool) != kLayerOk) return kLayerOutOfMemory;
    if (!ctx->adapter_record && CtxCreateAdapterRecord(ctx, &ctx->adapter_record) != kLayerOk)
        return kLayerOutOfMemory;

    HwInfo* hw = CtxFirstHwInfo(ctx);
    if (hw && record->unit < 2) {
        hw->word17[record->unit] = record->unit_value;
        if (record->unit == 0) hw->word17[1] = record->unit_value;
    }

    if (!(ctx->kind & kClientKindNoAppValues)) {
        CtxReadAppValues(ctx);
        ApplyAppWorkarounds(ctx, 0);
    }

    const LayerSubObjects* subs =
        hw ? LayerSubObjectsFor(hw->identity.chip_generation, hw->identity.chip_kind) : nullptr;
    ctx->subobjects = subs;

    if (CmdBufCreate(ctx, &ctx->cmd_buf) != kLayerOk) return kLayerOutOfMemory;
    if (!subs || !subs->CreateDrawOps || subs->CreateDrawOps(ctx) != 0) return kLayerOutOfMemory;
    if (CtxAllocFamilyBlock(ctx) != kLayerOk) return kLayerOutOfMemory;

    Hw3DContext* hw3d = nullptr;
    if (CtxCreateHw3DContext(ctx, &hw3d) != kLayerOk) return kLayerOutOfMemory;
    if (CtxLinkHw3DContext(ctx, hw3d) != kLayerOk) {
        CtxDestroyHw3DContext(ctx, &hw3d);
        return kLayerOutOfMemory;
    }
    if (CtxSetCurrentHw3DContext(ctx, hw3d) != kLayerOk) return kLayerOutOfMemory;
    CtxBindCurrentHw3DContext(ctx);

    if (!subs->VideoCreateObject || subs->VideoCreateObject(ctx, &ctx->video) != 0) return kLayerOutOfMemory;
    if (!subs->CreateSurfaceManager || subs->CreateSurfaceManager(ctx, &ctx->surface_manager) != 0)
        return kLayerOutOfMemory;
    if (CtxCreateSharedCounter(ctx, &ctx->shared_cell) != kLayerOk) return kLayerOutOfMemory;

    if (CountedKind(ctx->kind) && ctx->adapter_record) {
        ++ctx->adapter_record->context_count;
        ctx->counted = 1;
    }
    return kLayerOk;
}

LayerStatus CtxDestroy(LayerContext** pctx) {
    if (!pctx || !*pctx) return kLayerOk;
    LayerContext* ctx = *pctx;

    // Only a context that raised the count lowers it.
    if (ctx->counted && ctx->adapter_record && ctx->adapter_record->context_count) {
        --ctx->adapter_record->context_count;
    }
    ctx->counted = 0;

    const LayerSubObjects* subs = ctx->subobjects;
    if (ctx->draw_ops && subs && subs->DestroyDrawOps) subs->DestroyDrawOps(ctx);
    if (ctx->surface_manager && subs && subs->DestroySurfaceManager)
        subs->DestroySurfaceManager(ctx, &ctx->surface_manager);
    if (ctx->video && subs && subs->VideoDestroyObject) subs->VideoDestroyObject(ctx, &ctx->video);
    if (ctx->cmd_buf) CmdBufDestroy(ctx, &ctx->cmd_buf);

    DestroyHw3DChain(ctx);

    CtxDestroyAdapterRecord(ctx, &ctx->adapter_record);
    if (ctx->sys_mem_pool) SysMemPoolDestroy(ctx, &ctx->sys_mem_pool);
    CtxReleaseSharedCounter(ctx, &ctx->shared_cell);

    if (ctx->limits_block) FreeTyped(ctx, kTypedLimits, &ctx->limits_block);
    if (ctx->kind12_block) FreeTyped(ctx, kTypedKind12, &ctx->kind12_block);

    if (ctx->option_row && ctx->option_row->OptRowRelease) ctx->option_row->OptRowRelease(ctx);

    if (ctx->family_block) HostFree(ctx->family_block);
    ctx->family_block = nullptr;
    ctx->marker = 0;
    HostFree(ctx);
    *pctx = nullptr;
    return kLayerOk;
}

ULONG CtxFamilyBlockSize(ULONG chip_kind) {
    switch (chip_kind) {
    case 1: case 8: case 9: case 11: return 4848;
    case 2: return 40;
    case 3: return 4;
    case 4: case 5: case 6: case 7: case 12: return 24;
    default: return 0;
    }
}

LayerStatus CtxAllocFamilyBlock(LayerContext* ctx) {
    HwInfo* hw = CtxFirstHwInfo(ctx);
    if (!hw) return kLayerFailed;
    const ULONG size = CtxFamilyBlockSize(hw->identity.chip_kind);
    void* block = nullptr;
    if (size == 0 || HostAllocTagged(size, kTagContext, &block) != kLayerOk || !block) return kLayerFailed;
    std::memset(block, 0, size);
    if (ctx->family_block) HostFree(ctx->family_block);
    ctx->family_block = block;
    return kLayerOk;
}

// ---- per-application options ----

const OptionReaderRow* CtxOptionRow(LayerContext* ctx) {
    if (!ctx) return nullptr;
    LayerContext* owner = CtxOwner(ctx);
    return owner->option_row ? owner->option_row : ctx->option_row;
}

void CtxReadAppValues(LayerContext* ctx) {
    if (!ctx) return;
    const DriverOptions* o = ctx->options;
    auto pair = [](ULONG lo, ULONG hi) { return static_cast<uint64_t>(lo) | (static_cast<uint64_t>(hi) << 32); };
    if (!o || o->NivraDW_GamePatchDisableRegOverride) {
        ctx->app_flags = 0;
        for (uint64_t& v : ctx->app_values) v = 0;
    } else {
        ctx->app_flags = o->NivraDW_GamePatchFlags_Global;
        ctx->app_values[0] = pair(o->NivraDW_GamePatchFlags_0L, o->NivraDW_GamePatchFlags_0H);
        ctx->app_values[1] = pair(o->NivraDW_GamePatchFlags_1L, o->NivraDW_GamePatchFlags_1H);
        ctx->app_values[2] = pair(o->NivraDW_GamePatchFlags_2L, o->NivraDW_GamePatchFlags_2H);
        ctx->app_values[3] = pair(o->NivraDW_GamePatchDataL, o->NivraDW_GamePatchDataH);
    }
    ctx->application_id = CtxGetApplicationId();
}

LayerStatus CtxRefreshAppOptions(LayerContext* ctx, ULONG argument) {
    if (!ctx) return kLayerOk;
    if (argument && ctx->adapter_record) SelectOptionRow(ctx);
    CtxReadAppValues(ctx);
    ApplyAppWorkarounds(ctx, argument);
    return kLayerOk;
}

LayerStatus CtxResetAppOptions(LayerContext* ctx) {
    if (!ctx || !ctx->adapter_record) return kLayerOk;
    SelectOptionRow(ctx);
    CtxReadAppValues(ctx);
    ApplyAppWorkarounds(ctx, 0);
    return kLayerOk;
}

LayerStatus CtxSetAppValues(LayerContext* ctx, uint64_t v1, uint64_t v2, uint64_t v3, uint64_t v4) {
    if (!ctx) return kLayerOk;
    ctx->app_values[0] = v1;
    ctx->app_values[1] = v2;
    ctx->app_values[2] = v3;
    ctx->app_values[3] = v4;
    return kLayerOk;
}

LONG OptReadWithBlockDefault(LayerContext* ctx, const WCHAR* name, ULONG* value, const void* defaults,
                             ULONG byte_index) {
    if (!value) return 1;
    ULONG v = 0;
    if (OptReadValue(ctx, name, &v) == kLayerOk) {
        *value = v;
    } else if (defaults) {
        std::memcpy(value, static_cast<const UCHAR*>(defaults) + byte_index, sizeof(ULONG));
    }
    return 1;
}

LONG OptWriteFromValue(LayerContext* ctx, ULONG flags, const WCHAR* name, ULONG value, void* block,
                       ULONG byte_index) {
    const OptWriteRecord record = {flags, name, &value, sizeof(value)};
    if (OptWriteValue(ctx, &record) != kLayerOk) return -1;
    if (block) std::memcpy(static_cast<UCHAR*>(block) + byte_index, &value, sizeof(value));
    return 1;
}

// ---- the shared cell ----

LayerStatus CtxCreateSharedCounter(LayerContext* ctx, SharedCell** out) {
    if (!out) return kLayerOutOfMemory;
    SharedCellState& s = Shared();
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.cell) {
        ++s.cell->count;
        *out = s.cell;
        return kLayerOk;
    }
    void* block = nullptr;
    if (HostAllocTagged(sizeof(SharedCell), kTagSharedCell, &block) != kLayerOk || !block) {
        *out = nullptr;
        return kLayerOutOfMemory;
    }
    auto* cell = static_cast<SharedCell*>(block);
    cell->count = 1;
    cell->cpu_features = 0;
    s.cell = cell;
    LayerInstallMathRoutines(cell);
    *out = cell;
    return kLayerOk;
}

LayerStatus CtxReleaseSharedCounter(LayerContext* ctx, SharedCell** cell) {
    if (!cell) return kLayerOk;
    SharedCellState& s = Shared();
    std::lock_guard<std::mutex> lock(s.mu);
    // Only the process-wide cell is counted; a stale or foreign pointer is
    // just forgotten.
    if (*cell && *cell == s.cell) {
        if (s.cell->count <= 1) {
            HostFree(s.cell);
            s.cell = nullptr;
        } else {
            --s.cell->count;
        }
    }
    *cell = nullptr;
    return kLayerOk;
}

SharedCell* CtxSharedCell() {
    SharedCellState& s = Shared();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.cell;
}

void CtxForgetSharedCell() {
    SharedCellState& s = Shared();
    std::lock_guard<std::mutex> lock(s.mu);
    s.cell = nullptr;
}

// ---- accessors ----

LayerStatus CtxStorePointer(void** slot, void* value) {
    if (slot) *slot = value;
    return kLayerOk;
}

#define CTX_SETTER(Name, field, Type)                         \
    LayerStatus CtxSet##Name(LayerContext* ctx, Type* value) { \
        if (ctx) ctx->field = value;                          \
        return kLayerOk;                                      \
    }                                                         \
    LayerStatus CtxClear##Name(LayerContext* ctx) {           \
        if (ctx) ctx->field = nullptr;                        \
        return kLayerOk;                                      \
    }
CTX_SETTER(CmdBufManager, cmd_buf, CmdBufManager)
CTX_SETTER(SysMemPool, sys_mem_pool, SysMemPool)
CTX_SETTER(SurfaceManager, surface_manager, SurfaceManager)
CTX_SETTER(AdapterRecord, adapter_record, AdapterRecord)
CTX_SETTER(SharedCounter, shared_cell, SharedCell)
#undef CTX_SETTER

LayerStatus CtxSetVideoObject(LayerContext* ctx, VideoObject* video) {
    if (ctx) ctx->video = video;
    return kLayerOk;
}

void* CtxGetDevice(LayerContext* ctx) { return ctx ? ctx->device : nullptr; }

LayerStatus CtxEmptyAccessor1(LayerContext*) { return kLayerOk; }
LayerStatus CtxEmptyAccessor2(LayerContext*) { return kLayerOk; }
LayerStatus CtxEmptyAccessor3(LayerContext*) { return kLayerOk; }

uint64_t CtxOptionRowCall3(LayerContext* ctx, ULONG selector) {
    const OptionReaderRow* row = CtxOptionRow(ctx);
    return row && row->OptGetAppValue ? row->OptGetAppValue(ctx, selector) : 0;
}

LayerStatus CtxOptionRowCall4(LayerContext* ctx) {
    const OptionReaderRow* row = CtxOptionRow(ctx);
    if (row && row->Reserved4) row->Reserved4(ctx);
    return kLayerOk;
}

LayerStatus CtxOptionRowCall5(LayerContext* ctx, OptSettingsRecord* request) {
    const OptionReaderRow* row = CtxOptionRow(ctx);
    if (row && row->OptSettingsRequest) row->OptSettingsRequest(ctx, request);
    return kLayerOk;
}

ULONG_PTR CtxVideoCall22(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b) {
    VideoObject* video = ctx ? ctx->video : nullptr;
    if (!video || !video->row || !video->row->slot[22]) return 0;
    return video->row->slot[22](ctx, a, b);
}
