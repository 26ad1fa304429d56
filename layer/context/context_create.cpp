// Creation and destruction of the layer context and its sub-objects, the
// refresh of the per-application options and the process-wide shared cell.
#include "layer/context/context_create.h"

#include <cstring>
#include <mutex>

#include "layer/hal/adapter_record.h"
#include "layer/core/app_detect.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/core/mem_alloc.h"
#include "layer/core/option_readers.h"
#include "layer/core/options.h"
#include "layer/core/subobjects.h"
#include "layer/math/math_routines.h"
#include "layer/memory/sysmem_pool.h"

namespace {

// Compares the whole kind word, so a kind that carries any further flag bit beside one of these
// values is not counted.
bool CountedKind(ULONG kind) { return kind == kClientKindDirect3D || kind == kClientKindOpenGL; }

// Builds the request on the stack and returns no status. The result shows only in *out, which is
// why CtxDestroy tests each block pointer before it frees the block.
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
    // Without a hardware record the owner keeps the row it already had.
    if (!hw) return;
    CtxOwner(ctx)->option_row = OptionReaderRowFor(hw->identity.chip_generation, hw->identity.chip_kind);
}

void ApplyAppWorkarounds(LayerContext* ctx, ULONG argument) {
    const OptionReaderRow* row = CtxOptionRow(ctx);
    row->OptApplyAppWorkarounds(ctx, CtxFirstIdentity(ctx), argument);
}

// Destroys every 3D context of the chain: first those after the current one,
// then the current one and those before it.
void DestroyHw3DChain(LayerContext* ctx) {
    // Held in a local because unlinking the current context makes ctx->current_3d move to a
    // neighbour while the chain is being taken down.
    Hw3DContext* current = ctx->current_3d;
    if (!current) return;
    constexpr ULONG kMaxChain = 1u << 16;  // a longer chain is a broken one
    ULONG steps = 0;
    // Relies on each destruction unlinking its target, so that current->next moves on to the
    // following context. The step count is shared with the loop below and bounds both together.
    while (current->next && steps++ < kMaxChain) {
        Hw3DContext* target = current->next;
        Hw3DContext* hw = target;
        CtxDestroyHw3DContext(ctx, &hw);
        if (current->next == target) break;  // could not be unlinked
    }
    Hw3DContext* hw = current;
    while (hw && steps++ < kMaxChain) {
        // Read before the destruction, since the links are gone afterwards and
        // CtxDestroyHw3DContext clears the pointer it is given.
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
// The function-local static is constructed on the first call, and the language makes that
// construction safe between threads, so the lock exists before any caller takes it.
SharedCellState& Shared() {
    // Released with the library (a driver the runtime unloads leaves nothing).
    static SharedCellState state;
    return state;
}

}  // namespace

// ---- creation ----

LayerStatus CtxAllocate(LayerContext** out, const CtxCreateRecord* record) {
    if (!out || !record) return kLayerOutOfMemory;
    void* block = nullptr;
    if (HostAllocTagged(sizeof(LayerContext), kTagContext, &block) != kLayerOk || !block)
        return kLayerOutOfMemory;
    // Fields not set below, such as counted, option_row, subobjects and family_block, start as
    // zero. CtxDestroy depends on this to tell what a half-built context really owns.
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

    // Filled in only after the last step that can still free the context, so the owner's slot is
    // not left with a pointer to freed memory by a failure here.
    if (ctx->owner_slot) *ctx->owner_slot = ctx;
    *out = ctx;
    return kLayerOk;
}

LayerStatus CtxCreate(LayerContext** out, const CtxCreateRecord* record) {
    // Every failure of the first half is reported as out of memory, including the one CtxAllocate
    // itself returns as kLayerFailed.
    if (CtxAllocate(out, record) != kLayerOk) return kLayerOutOfMemory;
    LayerContext* ctx = *out;
    ctx->host_mode = HostMode();
    ctx->private_adapter_info = record->private_adapter_info;
    // What the host hands over before the adapter record and the fence
    // objects are made.
    ctx->runtime_device = static_cast<ULONG_PTR>(record->runtime_device);
    if (!ctx->host_record) ctx->host_record = record->host_record;

    if (SysMemPoolCreate(ctx, &ctx->sys_mem_pool) != kLayerOk) return kLayerOutOfMemory;
    if (!ctx->adapter_record && CtxCreateAdapterRecord(ctx, &ctx->adapter_record) != kLayerOk)
        return kLayerOutOfMemory;

    HwInfo* hw = CtxFirstHwInfo(ctx);
    // Unit 0 supplies the value for both entries, unit 1 replaces only the second, and higher
    // units write nothing. With unit 0 and value 5 both entries become 5; a later unit 1 with
    // value 7 leaves 5 and 7.
    if (hw && record->unit < 2) {
        hw->word17[record->unit] = record->unit_value;
        if (record->unit == 0) hw->word17[1] = record->unit_value;
    }

    // The values are read before the workarounds are applied, the same order as in the refresh and
    // reset functions. A kind with this flag skips both.
    if (!(ctx->kind & kClientKindNoAppValues)) {
        CtxReadAppValues(ctx);
        ApplyAppWorkarounds(ctx, 0);
    }

    const LayerSubObjects* subs =
        hw ? LayerSubObjectsFor(hw->identity.chip_generation, hw->identity.chip_kind) : nullptr;
    // Kept in the context so that CtxDestroy takes its destroy functions from the same table that
    // created the objects. It may be null here; the draw-ops check below then ends the creation.
    ctx->subobjects = subs;

    if (CmdBufCreate(ctx, &ctx->cmd_buf) != kLayerOk) return kLayerOutOfMemory;
    // The table's functions report success as 0, and a missing entry counts as a failure. Once
    // this line has passed, subs is known to be non-null for the later uses.
    if (!subs || !subs->CreateDrawOps || subs->CreateDrawOps(ctx) != 0) return kLayerOutOfMemory;
    if (CtxAllocFamilyBlock(ctx) != kLayerOk) return kLayerOutOfMemory;

    Hw3DContext* hw3d = nullptr;
    if (CtxCreateHw3DContext(ctx, &hw3d) != kLayerOk) return kLayerOutOfMemory;
    if (CtxLinkHw3DContext(ctx, hw3d) != kLayerOk) {
        // The new context is held only by this local until it is linked, and CtxDestroy walks just
        // the chain, so it has to be destroyed here.
        CtxDestroyHw3DContext(ctx, &hw3d);
        return kLayerOutOfMemory;
    }
    // Accepts only a context that is already in the chain, so linking must come first; the binding
    // that follows works on the current context.
    if (CtxSetCurrentHw3DContext(ctx, hw3d) != kLayerOk) return kLayerOutOfMemory;
    CtxBindCurrentHw3DContext(ctx);

    if (!subs->VideoCreateObject || subs->VideoCreateObject(ctx, &ctx->video) != 0) return kLayerOutOfMemory;
    if (!subs->CreateSurfaceManager || subs->CreateSurfaceManager(ctx, &ctx->surface_manager) != 0)
        return kLayerOutOfMemory;
    if (CtxCreateSharedCounter(ctx, &ctx->shared_cell) != kLayerOk) return kLayerOutOfMemory;

    // Done last, after every step that can fail. An earlier return leaves counted at 0, and
    // CtxDestroy then does not lower a count this context never raised.
    if (CountedKind(ctx->kind) && ctx->adapter_record) {
        ++ctx->adapter_record->context_count;
        ctx->counted = 1;
    }
    return kLayerOk;
}

// Works from the fields that are set, so it also takes down a context whose creation stopped
// halfway. The sub-objects go before the adapter record and the memory pool, and the context block
// itself goes last.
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
    // The video objects free their surfaces through the surface manager.
    if (ctx->video && subs && subs->VideoDestroyObject) subs->VideoDestroyObject(ctx, &ctx->video);
    if (ctx->surface_manager && subs && subs->DestroySurfaceManager)
        subs->DestroySurfaceManager(ctx, &ctx->surface_manager);
    if (ctx->cmd_buf) CmdBufDestroy(ctx, &ctx->cmd_buf);

    DestroyHw3DChain(ctx);

    CtxDestroyAdapterRecord(ctx, &ctx->adapter_record);
    if (ctx->sys_mem_pool) SysMemPoolDestroy(ctx, &ctx->sys_mem_pool);
    CtxReleaseSharedCounter(ctx, &ctx->shared_cell);

    if (ctx->limits_block) FreeTyped(ctx, kTypedLimits, &ctx->limits_block);
    if (ctx->kind12_block) FreeTyped(ctx, kTypedKind12, &ctx->kind12_block);

    if (ctx->option_row) ctx->option_row->OptRowRelease(ctx);

    if (ctx->family_block) HostFree(ctx->family_block);
    ctx->family_block = nullptr;
    // Cleared before the memory is returned, so the block no longer carries the value that
    // CtxAllocate put there.
    ctx->marker = 0;
    HostFree(ctx);
    *pctx = nullptr;
    return kLayerOk;
}

// Kinds that share a case share a block size: 1 and 11 both give 4848 bytes, while kind 10 has no
// case and gives 0, which makes CtxAllocFamilyBlock fail.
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
    // The size is tested first, so no zero-byte allocation is requested for a kind without a
    // block.
    if (size == 0 || HostAllocTagged(size, kTagContext, &block) != kLayerOk || !block) return kLayerFailed;
    std::memset(block, 0, size);
    // The old block is freed only once the new one exists; a failed call leaves the context with
    // the block it had.
    if (ctx->family_block) HostFree(ctx->family_block);
    ctx->family_block = block;
    return kLayerOk;
}

// ---- per-application options ----

LayerStatus CtxRefreshAppOptions(LayerContext* ctx, ULONG argument) {
    if (!ctx) return kLayerOk;
    // The row has to be chosen before the values are read and the workarounds applied, because the
    // workarounds are called through it.
    if (argument && ctx->adapter_record) SelectOptionRow(ctx);
    CtxReadAppValues(ctx);
    ApplyAppWorkarounds(ctx, argument);
    return kLayerOk;
}

LayerStatus CtxResetAppOptions(LayerContext* ctx) {
    // Without an adapter record nothing is done at all, whereas CtxRefreshAppOptions still reads
    // the values again.
    if (!ctx || !ctx->adapter_record) return kLayerOk;
    SelectOptionRow(ctx);
    CtxReadAppValues(ctx);
    ApplyAppWorkarounds(ctx, 0);
    return kLayerOk;
}

// ---- the shared cell ----

LayerStatus CtxCreateSharedCounter(LayerContext* ctx, SharedCell** out) {
    if (!out) return kLayerOutOfMemory;
    SharedCellState& s = Shared();
    std::lock_guard<std::mutex> lock(s.mu);
    // The test and the creation run under one lock, so two contexts created at the same time
    // cannot both allocate a cell.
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
    // Runs with the lock held, so another context cannot obtain the cell before the routines are
    // installed.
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
        // With two contexts the count goes from 2 to 1 on the first release, and the second
        // release frees the cell. Clearing s.cell lets the next context create a new one.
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

// Takes no reference; the count stays as it was.
SharedCell* CtxSharedCell() {
    SharedCellState& s = Shared();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.cell;
}

void CtxForgetSharedCell() {
    SharedCellState& s = Shared();
    std::lock_guard<std::mutex> lock(s.mu);
    // A later release with the old pointer no longer matches and only clears the caller's pointer.
    s.cell = nullptr;
}

