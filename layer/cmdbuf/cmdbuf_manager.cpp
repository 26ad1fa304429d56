// The command-buffer manager: creation, the reserve/commit/flush wrappers,
// allocation references, stream markers and the legacy fence operations of
// the per-generation rows.
#include "layer/cmdbuf/cmdbuf_manager.h"

#include <cstring>

#include "layer/cmdbuf/cmdbuf_internal.h"
#include "layer/cmdbuf/gen_cmdbuf.h"
#include "layer/hal/adapter_record.h"
#include "layer/hal/chip_generation.h"
#include "layer/hal/hw_ops.h"
#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/cmdbuf/wddm_cmdbuf.h"
#include "nivra/command_words.h"

static_assert(offsetof(AdapterRecord, adapter_state) % alignof(CmdBufAdapterFences) == 0);

namespace {

// Client kind the context reads while the manager creates its fence object.
constexpr ULONG kFenceObjectKind = 16;

CmdBufManager* Manager(LayerContext* ctx) { return ctx ? ctx->cmd_buf : nullptr; }

void ClearPending(LayerContext* ctx) {
    if (HwInfo* info = CtxFirstHwInfo(ctx)) HwHal(info)->pending = 0;
}

LayerStatus Flush(LayerContext* ctx, CmdBufManager* m) { return m ? m->row->Flush(ctx) : kLayerOk; }

void ClearFenceSurfaceBusy(CmdBufAdapterFences* f) {
    if (f && f->fence_surface_flags) *f->fence_surface_flags &= ~kCmdFenceSurfaceBusy;
}

// The row's commands through the adapter rows' command-stream interface.
LayerStatus HalAcquire(LayerContext* ctx, HalCmdSpaceRequest* request) { return AcquireCmdSpace(ctx, request); }
void HalCommit(LayerContext* ctx, ULONG words) {
    const CmdCommitRecord commit = {words};
    CommitCmdSpace(ctx, &commit);
}
void HalFlush(LayerContext* ctx) { FlushCmdBuffer(ctx); }
void HalKickRing(LayerContext* ctx) {
    // The per-generation rows write the chip's ring directly: in hardware
    // mode their flush hands the words over.
    const CmdStreamState* s = ctx && ctx->cmd_buf ? ctx->cmd_buf->stream : nullptr;
    if (s && s->hw_pointer && s->mode == kCmdModeHardware) FlushCmdBuffer(ctx);
}
const HalCmdStreamOps kHalStream = {HalAcquire, HalCommit, HalFlush, HalKickRing};

}  // namespace

const HalCmdStreamOps* CmdBufHalStream() { return &kHalStream; }

const CmdBufRow* CmdBufSelectRow(ULONG host_mode, ULONG generation, ULONG kind) {
    if (host_mode == kHostModeWddm) return &kCmdBufWddmRow;
    return CmdGenRow(ChipEffectiveGeneration(generation, kind));
}

LayerStatus CmdBufCreate(LayerContext* ctx, CmdBufManager** out) {
    if (!out) return kLayerBadRequest;
    *out = nullptr;
    if (!ctx) return kLayerBadRequest;
    void* block = nullptr;
    if (CtxAlloc(ctx, sizeof(CmdBufManager), kTagCmdBuf, &block) != kLayerOk || !block) {
        return kLayerNoSpace;
    }
    auto* m = static_cast<CmdBufManager*>(block);
    const HwInfo* info = CtxFirstHwInfo(ctx);
    const CmdBufRow* row = CmdBufSelectRow(ctx->host_mode, info ? info->identity.chip_generation : 0,
                                           info ? info->identity.chip_kind : 0);
    m->base_row = row ? row : CmdGenRow(0);  // a generation without a row gets the empty one
    m->own_row = *m->base_row;
    m->row = &m->own_row;

    const ULONG kind = ctx->kind;
    ctx->kind = kFenceObjectKind;
    if (CtxCreateSyncObject(ctx, &m->fence) != kLayerOk) m->fence = nullptr;
    ctx->kind = kind;

    if (m->row->Init(ctx, m) != kLayerOk) {
        // The row's state could not be made: nothing of the manager stays.
        if (m->fence) CtxDestroySyncObject(ctx, m->fence);
        CtxFree(ctx, m);
        return kLayerNoSpace;
    }
    m->zero_qword = 0;
    if (!HalCmdStreamInstalled()) HalInstallCmdStream(&kHalStream);
    *out = m;
    return kLayerOk;
}

LayerStatus CmdBufDestroy(LayerContext* ctx, CmdBufManager** manager) {
    if (!manager || !*manager) return kLayerOk;
    CmdBufManager* m = *manager;
    if (m->fence) CtxDestroySyncObject(ctx, m->fence);
    m->fence = nullptr;
    m->row->Release(ctx, m);
    CtxFree(ctx, m);
    *manager = nullptr;
    return kLayerOk;
}

LayerStatus AcquireCmdSpace(LayerContext* ctx, CmdSpaceRequest* request) {
    if (!request || !request->write_ptr) return kLayerBadRequest;
    *request->write_ptr = nullptr;
    CmdBufManager* m = Manager(ctx);
    if (!m) return kLayerBadRequest;

    // On an adapter with two processors a change of the engine state
    // submits what was written for the other one. Only rows with a stream
    // state track it.
    CmdStreamState* s = m->stream;
    if (s && ctx->adapter_record && ctx->adapter_record->processor_count > 1) {
        const ULONG state = CmdBufCurrentEngineState(ctx);
        if (state != s->engine_state) {
            if (!s->hold) Flush(ctx, m);
            s->engine_state = state;
        }
    }

    m->open = 0;
    m->refused = 0;
    m->row->GetSpace(ctx, request);
    if (!*request->write_ptr) {
        m->status = kCmdBufStatusNoSpace;
        return kLayerNoSpace;
    }
    m->last_size = request->words;
    m->open = 1;
    if (m->wddm) {
        m->open_patches = m->wddm->patches;
        m->open_allocations = m->wddm->allocations;
    }
    return kLayerOk;
}

LayerStatus CommitCmdSpace(LayerContext* ctx, const CmdCommitRecord* commit) {
    CmdBufManager* m = Manager(ctx);
    LayerStatus status = kLayerOk;
    if (m) {
        const ULONG words = commit ? commit->words : 0;
        if (m->open && m->refused) {
            // A reference of this packet did not fit its lists: the packet
            // is dropped with the entries it added.
            if (m->wddm) {
                m->wddm->patches = m->open_patches;
                m->wddm->allocations = m->open_allocations;
            }
            status = kLayerFailed;
        } else if (m->open && words > m->last_size) {
            status = kLayerBadArgument;  // more than was reserved
        } else if (words) {
            status = m->row->Commit(ctx, commit);
        }
        m->open = 0;
        m->refused = 0;
    }
    ClearPending(ctx);
    return status;
}

LayerStatus FlushCmdBuffer(LayerContext* ctx) { return Flush(ctx, Manager(ctx)); }

bool CmdBufMayReference(LayerContext* ctx, const SurfaceObject* surface) {
    const CmdBufManager* m = Manager(ctx);
    if (!m) return false;
    const CmdBufWddmCounters* c = m->wddm;
    if (!c || !ctx->alloc_list) return true;
    if (c->used == 0) return false;
    const ULONG handle = CmdBufSurfaceAllocationHandle(const_cast<SurfaceObject*>(surface));
    if (handle == 0) return true;
    const auto* list = static_cast<const CmdAllocListEntry*>(ctx->alloc_list);
    const ULONG n = c->allocations < ctx->alloc_list_size ? c->allocations : ctx->alloc_list_size;
    for (ULONG i = 0; i < n; ++i)
        if (list[i].handle == handle) return true;
    return false;
}

bool CmdBufMayReferenceHostMemory(LayerContext* ctx) {
    const CmdBufManager* m = Manager(ctx);
    return m && !m->wddm;
}

LayerStatus CmdBufReferenceAllocation(LayerContext* ctx, const CmdAllocRef* ref) {
    CmdBufManager* m = Manager(ctx);
    if (!m || !ref) return kLayerBadArgument;
    if (!ref->direct && ref->surface) CmdBufUnlockReferencedSurface(ctx, ref->surface);
    return m->row->AddAllocation(ctx, ref);
}

LayerStatus CmdBufFlushOnCount(LayerContext* ctx, ULONG stamp) {
    CmdBufAdapterFences* f = CmdBufFences(ctx);
    if (f && f->batch_flushed == 0 && stamp == f->batch) {
        Flush(ctx, Manager(ctx));
        f->batch_flushed = 1;
    }
    return kLayerOk;
}

LayerStatus CmdBufReserveDeferred(LayerContext* ctx, ULONG words, ULONG** write_ptr) {
    CmdBufManager* m = Manager(ctx);
    if (!write_ptr) return kLayerBadRequest;
    *write_ptr = nullptr;
    return m ? m->row->ReserveDeferred(ctx, words, write_ptr) : kLayerOk;
}

LayerStatus CmdBufCommitDeferred(LayerContext* ctx, const CmdCommitRecord* commit) {
    CmdBufManager* m = Manager(ctx);
    const LayerStatus status = m && commit ? m->row->CommitDeferred(ctx, commit) : kLayerOk;
    ClearPending(ctx);
    return status;
}

LayerStatus CmdBufSubmitPending(LayerContext* ctx) {
    CmdBufManager* m = Manager(ctx);
    return m ? m->row->SubmitPending(ctx) : kLayerOk;
}

LayerStatus CmdBufFlushAndReset(LayerContext* ctx) {
    CmdBufManager* m = Manager(ctx);
    return m ? m->row->FlushAndReset(ctx) : kLayerOk;
}

LayerStatus CmdBufSetFlushHook(LayerContext* ctx, CmdBufFlushFn routine) {
    CmdBufManager* m = Manager(ctx);
    if (!m) return kLayerBadArgument;
    m->own_row.Flush = routine ? routine : m->base_row->Flush;
    return kLayerOk;
}

// ---- markers ----

LayerStatus CmdBufSetMarker(LayerContext* ctx, ULONG kind, void* pointer) {
    CmdBufManager* m = Manager(ctx);
    if (!m) return kLayerOk;
    if (kind == kCmdMarkerStream) {
        m->stream = static_cast<CmdStreamState*>(pointer);
        return kLayerOk;
    }
    CmdStreamState* s = m->stream;
    if (!s) return kLayerOk;
    ULONG* p = static_cast<ULONG*>(pointer);
    switch (kind) {
    case kCmdMarkerStart: s->start = p; break;
    case kCmdMarkerEnd: s->end = p; break;
    case kCmdMarkerCursor: s->cursor = p; break;
    case kCmdMarkerFour: s->start2 = p; break;
    case kCmdMarkerFive: s->marker5 = p; break;
    default: break;
    }
    return kLayerOk;
}

ULONG_PTR CmdBufGetMarker(LayerContext* ctx, ULONG kind) {
    CmdBufManager* m = Manager(ctx);
    if (!m) return 0;
    if (kind == kCmdMarkerStream) return reinterpret_cast<ULONG_PTR>(m->stream);
    const CmdStreamState* s = m->stream;
    if (!s) return 0;
    switch (kind) {
    case kCmdMarkerStart: return reinterpret_cast<ULONG_PTR>(s->start);
    case kCmdMarkerEnd: return reinterpret_cast<ULONG_PTR>(s->end);
    case kCmdMarkerCursor: return reinterpret_cast<ULONG_PTR>(s->cursor);
    case kCmdMarkerFour: return reinterpret_cast<ULONG_PTR>(s->start2);
    case kCmdMarkerFive: return reinterpret_cast<ULONG_PTR>(s->marker5);
    case kCmdMarkerCapacity: return s->capacity;
    default: return 0;
    }
}

LayerStatus CmdBufGetStreamInfo(LayerContext* ctx, CmdStreamInfo* out) {
    if (!out) return kLayerBadArgument;
    CmdBufManager* m = Manager(ctx);
    CmdStreamState* s = m ? m->stream : nullptr;
    out->area = s ? s->deferred : nullptr;
    out->hw_pointer = s ? s->hw_pointer : nullptr;
    return kLayerOk;
}

// ---- legacy fences ----

CmdBufAdapterFences* CmdBufFences(LayerContext* ctx) {
    if (!ctx || !ctx->adapter_record) return nullptr;
    return reinterpret_cast<CmdBufAdapterFences*>(ctx->adapter_record->adapter_state);
}

bool CmdFenceValuePassed(ULONG fence, ULONG completed) {
    return completed >= fence || fence - completed > 0x80000000u;
}

namespace {

CmdStreamState* Stream(LayerContext* ctx) {
    CmdBufManager* m = Manager(ctx);
    return m ? m->stream : nullptr;
}

// Lets the engine progress until `fence` has passed on `engine`: false when
// the wait ran out.
bool WaitFence(LayerContext* ctx, const CmdBufAdapterFences* f, ULONG engine, ULONG fence) {
    for (ULONG i = 0; i < kCmdFenceWaitLimit; ++i) {
        if (CmdFenceValuePassed(fence, f->completed[engine])) return true;
        CtxHalNotify(ctx, kHalNotifyWaitCode);
    }
    return CmdFenceValuePassed(fence, f->completed[engine]);
}

}  // namespace

// Walks the ring of pending fences from its start. A passed entry publishes
// its value and leaves the ring (a passed type-1 entry also marks the fence
// surface idle). Without wait: 0 at an unpassed type-1 entry; at another
// unpassed entry 1 when a type-1 entry was retired before it or fewer than
// two were pending, else 0; 1 after a whole walk. With wait: type-1 entries
// are waited for; others only while no type-1 entry was retired and more
// than one was pending, else the walk stops there; 1, or kLayerTimeout when
// a wait ran out.
ULONG CmdBufRetireFences(LayerContext* ctx, ULONG wait) {
    CmdStreamState* s = Stream(ctx);
    CmdBufAdapterFences* f = CmdBufFences(ctx);
    if (!s || !f) return 1;
    if (s->fence_count > kCmdFenceRingEntries) s->fence_count = kCmdFenceRingEntries;
    const ULONG pending = s->fence_count;
    bool retired_type1 = false;
    while (s->fence_count) {
        const CmdFenceEntry& e = s->fences[s->fence_start % kCmdFenceRingEntries];
        const ULONG engine = e.type == 1 ? 1 : 0;
        if (!CmdFenceValuePassed(e.fence, f->completed[engine])) {
            if (!wait) {
                if (e.type == 1) return 0;
                return retired_type1 || pending < 2 ? 1 : 0;
            }
            if (e.type != 1 && (retired_type1 || pending <= 1)) break;
            if (!WaitFence(ctx, f, engine, e.fence)) return kLayerTimeout;
        }
        f->publish = e.publish;
        if (e.type == 1) {
            retired_type1 = true;
            ClearFenceSurfaceBusy(f);
        }
        s->fence_start = (s->fence_start + 1) % kCmdFenceRingEntries;
        --s->fence_count;
    }
    return 1;
}

ULONG CmdBufFencePassed(LayerContext* ctx) {
    const CmdBufAdapterFences* f = CmdBufFences(ctx);
    return f && CmdFenceValuePassed(f->pending, f->completed[0]) ? 1 : 0;
}

// Copies the deferred words into space from the row's ReserveDeferred and
// commits them through its CommitDeferred. Words that got no space stay
// deferred.
LayerStatus CmdBufFlushDeferred(LayerContext* ctx, ULONG_PTR, ULONG_PTR) {
    CmdBufManager* m = Manager(ctx);
    CmdStreamState* s = m ? m->stream : nullptr;
    if (!s || s->deferred_count == 0) return kLayerOk;
    const ULONG count = s->deferred_count < kCmdDeferredWords ? s->deferred_count : kCmdDeferredWords;
    ULONG* target = nullptr;
    m->row->ReserveDeferred(ctx, count, &target);
    if (!target) return kLayerFailed;
    std::memcpy(target, s->deferred, count * sizeof(ULONG));
    const CmdCommitRecord commit = {count};
    m->row->CommitDeferred(ctx, &commit);
    ClearPending(ctx);
    s->deferred_count = 0;
    ClearFenceSurfaceBusy(CmdBufFences(ctx));
    return kLayerOk;
}

ULONG CmdBufDeferredCount(LayerContext* ctx) {
    const CmdStreamState* s = Stream(ctx);
    return s ? s->deferred_count : 0;
}

ULONG* CmdBufDeferredCursor(LayerContext* ctx) {
    CmdStreamState* s = Stream(ctx);
    if (!s || s->deferred_count > kCmdDeferredWords) return nullptr;
    return s->deferred + s->deferred_count;
}

LayerStatus CmdBufAddDeferred(LayerContext* ctx, ULONG count) {
    CmdStreamState* s = Stream(ctx);
    if (!s || uint64_t{s->deferred_count} + count > kCmdDeferredWords) return kLayerBadArgument;
    s->deferred_count += count;
    return kLayerOk;
}

LayerStatus CmdBufFlushIfBatchDone(LayerContext* ctx) {
    CmdBufRetireFences(ctx, 0);
    CmdBufAdapterFences* f = CmdBufFences(ctx);
    if (f && f->batch_flushed && CmdFenceValuePassed(f->batch, f->completed[0])) {
        f->batch_flushed = 0;
        Flush(ctx, Manager(ctx));
    }
    return kLayerOk;
}

LayerStatus CmdBufWaitBatch(LayerContext* ctx) {
    if (CmdBufRetireFences(ctx, CmdBufDeferredCount(ctx) ? 1 : 0) == kLayerTimeout) return kLayerTimeout;
    CmdBufAdapterFences* f = CmdBufFences(ctx);
    if (!f) return kLayerOk;
    if (!WaitFence(ctx, f, 0, f->batch)) return kLayerTimeout;
    f->batch_flushed = 0;
    Flush(ctx, Manager(ctx));
    return kLayerOk;
}

ULONG CmdBufNewBatch(LayerContext* ctx) {
    CmdBufAdapterFences* f = CmdBufFences(ctx);
    if (!f) return 0;
    if (CmdBufRetireFences(ctx, CmdBufDeferredCount(ctx) ? 1 : 0) == kLayerTimeout) return f->batch;
    if (f->batch_flushed && CmdBufWaitBatch(ctx) != kLayerOk) return f->batch;
    ++f->batch;
    f->batch_published = f->batch;
    ULONG* p = nullptr;
    CmdSpaceRequest request = {nivra::kCmdLegacyFenceWords, kCmdClassFence, &p, 0};
    CmdCommitRecord commit = {0};
    if (AcquireCmdSpace(ctx, &request) == kLayerOk && p) {
        p[0] = nivra::kCmdLegacyFence;
        p[1] = f->address[0] | 1;
        p[2] = f->address[1] | 1;
        p[3] = 0;
        commit.words = nivra::kCmdLegacyFenceWords;
    }
    CommitCmdSpace(ctx, &commit);
    Flush(ctx, Manager(ctx));
    return f->batch;
}

LayerStatus CmdBufNoOp(LayerContext*) { return kLayerOk; }
