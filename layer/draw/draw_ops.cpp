// The DrawOps object of a layer context, the choice of its row, the export
// of its per-primitive slots and the four draw entry points.
#include "layer/draw/draw_ops.h"

#include <cstring>
#include <optional>

#include "layer/context/ctx_hw3d_internal.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/draw/draw_bounds.h"
#include "layer/draw/draw_internal.h"
#include "layer/hal/adapter_record.h"
#include "layer/surface/surface_lock.h"

// ---- the row choice and the slot mapping ----

ULONG DrawRowIndexFor(ULONG generation, ULONG chip_kind) {
    switch (generation) {
    case 0:
    case 1: return chip_kind == 2 ? 1 : 0;
    case 2: return 1;
    case 3: return kDrawRowGen3;
    case 4: return chip_kind == 5 ? kDrawRowGen4Kind5 : kDrawRowGen4;
    case 5: return kDrawRowGen5;
    default: return kDrawRowNone;
    }
}

ULONG DrawSlotForType(ULONG type, bool indexed) {
    // Point list, line list, line strip, triangle list, strip, fan.
    static const ULONG kSlot[6] = {7, 5, 6, 2, 3, 4};
    if (type < kPrimPointList || type > kPrimTriangleFan) return 0;
    return kSlot[type - 1] + (indexed ? kDrawSlotFirstIndexed - kDrawSlotFirstPrim : 0);
}

namespace {
template <typename Fn>
Fn SlotAt(const DrawOpsRow* row, ULONG slot) {
    Fn fn;
    std::memcpy(&fn, reinterpret_cast<const char*>(row) + slot * sizeof(void*), sizeof fn);
    return fn;
}
const DrawOpsRow* RowOf(LayerContext* ctx) { return ctx && ctx->draw_ops ? ctx->draw_ops->row : nullptr; }
}  // namespace

DrawPrimFn DrawPrimSlot(const DrawOpsRow* row, ULONG type) {
    const ULONG slot = DrawSlotForType(type, false);
    return row && slot ? SlotAt<DrawPrimFn>(row, slot) : nullptr;
}
DrawIndexedPrimFn DrawIndexedPrimSlot(const DrawOpsRow* row, ULONG type) {
    const ULONG slot = DrawSlotForType(type, true);
    return row && slot ? SlotAt<DrawIndexedPrimFn>(row, slot) : nullptr;
}
ULONG DrawCallPrim(LayerContext* ctx, ULONG type, DrawRequest* request) {
    DrawPrimFn fn = DrawPrimSlot(RowOf(ctx), type);
    return fn ? fn(ctx, request) : kDrawNothing;
}
ULONG DrawCallIndexedPrim(LayerContext* ctx, ULONG type, DrawIndexedRequest* request) {
    DrawIndexedPrimFn fn = DrawIndexedPrimSlot(RowOf(ctx), type);
    return fn ? fn(ctx, request) : kDrawNothing;
}

// ---- creation and destruction ----

ULONG CreateDrawOps(LayerContext* ctx) {
    if (!ctx) return kDrawFailed;
    void* block = nullptr;
    if (HostAllocTagged(sizeof(DrawOps), kDrawOpsTag, &block) != kLayerOk || !block) return kLayerOutOfMemory;
    auto* ops = static_cast<DrawOps*>(block);
    HwIdentity identity = {};
    HwInfoRequest query = {kHwInfoIdentity, 0, &identity, sizeof identity};
    CtxGetHwInfo(ctx, &query);
    ops->chip_kind = identity.chip_kind;
    const ULONG index = DrawRowIndexFor(identity.chip_generation, identity.chip_kind);
    // Query 15 (the option word) is not answered by this layer: the word stays 0.
    ops->option_word = 0;
    ops->stages = DrawDefaultStages();
    if (index == kDrawRowNone) {
        HostFree(ops);
        return kDrawFailed;
    }
    ops->row = DrawRowAt(index);
    ctx->draw_ops = ops;
    const ULONG result = ops->row->Initialise(ctx);
    if (result != 0) {
        DrawFreeBuffers(ops);
        HostFree(ops);
        ctx->draw_ops = nullptr;
        return result;
    }
    return 0;
}

ULONG DestroyDrawOps(LayerContext* ctx) {
    DrawOps* ops = ctx ? ctx->draw_ops : nullptr;
    if (!ops) return kDrawFailed;
    ops->row->Release(ctx);
    DrawFreeBuffers(ops);
    HostFree(ops);
    ctx->draw_ops = nullptr;
    return 0;
}

ULONG ExportDrawOps(LayerContext* ctx, void** table) {
    const DrawOpsRow* row = RowOf(ctx);
    if (!row || !table) return 0;
    // Entries 3-5, 7-9, 13-15, 17-19 receive slots 2-4, 5-7, 8-10, 11-13.
    static const ULONG kFirstEntry[4] = {3, 7, 13, 17};
    for (ULONG group = 0; group < 4; ++group) {
        for (ULONG i = 0; i < 3; ++i) {
            const ULONG slot = kDrawSlotFirstPrim + 3 * group + i;
            std::memcpy(&table[kFirstEntry[group] + i], reinterpret_cast<const char*>(row) + slot * sizeof(void*),
                        sizeof(void*));
        }
    }
    return 0;
}

// ---- the entry points ----

DrawReadLock::DrawReadLock(LayerContext* ctx, SurfaceObject* buffer, Hw3DStreamRecord* binding)
    : ctx_(ctx), binding_(binding) {
    if (!buffer || binding->address || LockSurface(ctx, buffer, kSurfLockReadOnly) != kLayerOk) return;
    surface_ = buffer;
    void* data = nullptr;
    GetSurfaceDataPointer(ctx, buffer, &data);
    binding->address = reinterpret_cast<uintptr_t>(data);
}
DrawReadLock::~DrawReadLock() {
    if (!surface_) return;
    binding_->address = 0;
    UnlockSurface(ctx_, surface_);
}

namespace {

constexpr ULONG kHw3DPostDraw = 60;

// Step 1 of DrawIndexedPrimitive: a minimum index of 0xFFFFFFFF becomes 0
// and the vertex count comes from the first bound stream whose buffer holds
// a different number of vertices.
void VertexCountFromStreams(LayerContext* ctx, Hw3DContext* hw, DrawIndexedRequest* r) {
    if (r->min_index != kDrawMinIndexFromStreams) return;
    r->min_index = 0;
    if (!hw) return;
    DrawLayoutRef layout = {};
    const bool has_layout = DrawStagesOf(ctx)->CurrentLayout(hw, &layout);
    ULONG streams = has_layout ? layout.stream_count : 0;
    if (streams > kHw3DStreams) streams = kHw3DStreams;
    for (ULONG i = 0; i < streams; ++i) {
        const Hw3DStreamRecord& s = hw->stream[i];
        // A stride of 0 gives no count: such a stream is skipped.
        if (!hw->stream_buffer[i] || s.stride == 0) continue;
        const ULONG count = s.size / s.stride;
        if (count != r->vertex_count) {
            r->vertex_count = count;
            return;
        }
    }
}

template <typename Request, typename Slot>
ULONG Enter(LayerContext* ctx, ULONG type, Request* request, ULONG indexed, Slot pick) {
    const DrawOpsRow* row = RowOf(ctx);
    if (!row || !request) return kDrawFailed;
    Hw3DContext* hw = ctx->current_3d;
    DrawStagesOf(ctx)->ApplyDeferredDepthClears(ctx);
    // Indices in a video-memory buffer are read on the CPU (checked, then
    // copied or gathered): the buffer stays read-locked all through the draw.
    std::optional<DrawReadLock> index_lock;
    if (hw && indexed) index_lock.emplace(ctx, hw->index_buffer, &hw->index);
    // A draw past its buffers is refused before anything of it is read.
    if (!DrawFitsBuffers(ctx, type, request)) return kDrawFailed;
    if (hw) hw->draw.indexed = indexed;
    const ULONG result = pick(row)(ctx, type, request);
    // The post-draw operation runs whatever the slot answered.
    if (Hw3DHasSlot(hw, kHw3DPostDraw)) Hw3DCall(hw, kHw3DPostDraw, ctx);
    return result;
}

}  // namespace

ULONG DrawPrimitive(LayerContext* ctx, ULONG type, DrawRequest* request) {
    return Enter(ctx, type, request, 0, [](const DrawOpsRow* row) { return row->DrawPrimitive; });
}
ULONG DrawPrimitive2(LayerContext* ctx, ULONG type, DrawRequest* request) {
    return Enter(ctx, type, request, 0, [](const DrawOpsRow* row) { return row->DrawPrimitive2; });
}
ULONG DrawIndexedPrimitive(LayerContext* ctx, ULONG type, DrawIndexedRequest* request) {
    if (ctx && ctx->draw_ops && request) VertexCountFromStreams(ctx, ctx->current_3d, request);
    return Enter(ctx, type, request, 1, [](const DrawOpsRow* row) { return row->DrawIndexedPrimitive; });
}
// Its base vertex and start index are byte offsets: the extra word says so
// to every reader of the request.
ULONG DrawIndexedPrimitive2(LayerContext* ctx, ULONG type, DrawIndexedRequest* request) {
    if (request) request->extra_word = kDrawOffsetsInBytes;
    return Enter(ctx, type, request, 1, [](const DrawOpsRow* row) { return row->DrawIndexedPrimitive2; });
}
