// The hardware-operation entry points.
#include "layer/hal/hw_ops.h"

#include <cstring>

#include "layer/hal/adapter_record.h"
#include "layer/core/layer_context.h"

namespace {

// The context's row; without an adapter record (or row) the empty row.
const AdapterHal* Row(LayerContext* ctx) {
    const AdapterHal* row = ctx && ctx->adapter_record ? ctx->adapter_record->hal : nullptr;
    return row ? row : AdapterHalRow(0);
}

bool HasRow(LayerContext* ctx) { return ctx && ctx->adapter_record && ctx->adapter_record->hal; }

bool Marked(const SyncObject* obj) { return obj->marker == kSyncMarker; }

}  // namespace

LayerStatus CtxHalKickOwner(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b) {
    if (!HasRow(ctx)) return kLayerBadArgument;
    if (ctx->adapter_record->hw_info) ctx->adapter_record->hw_info[0].word19 = 1;
    Row(ctx)->KickOwner(ctx, ctx->adapter_record, a, b);
    return kLayerOk;
}

LayerStatus CtxHalSetupEngineWord(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b) {
    const AdapterHal* row = Row(ctx);
    row->SetupEngineWord(ctx, row, a, b);
    return kLayerOk;
}

LayerStatus CtxHalNotify(LayerContext* ctx, ULONG code) {
    const AdapterHal* row = Row(ctx);
    row->Notify(ctx, code, row);
    return kLayerOk;
}

LayerStatus CtxHalPrepareEngine(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b) {
    const AdapterHal* row = Row(ctx);
    row->PrepareEngine(ctx, row, a, b);
    return kLayerOk;
}

LayerStatus CtxHalReserved(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b) {
    const AdapterHal* row = Row(ctx);
    row->Reserved(ctx, row, a, b);
    return kLayerOk;
}

LayerStatus CtxHalQuery(LayerContext* ctx, HalQueryRecord* record) {
    if (!record || !HasRow(ctx)) return kLayerBadArgument;
    const AdapterHal* row = Row(ctx);
    row->Query(ctx, record, row);
    return kLayerOk;
}

LayerStatus CtxHalQueryMemory(LayerContext* ctx, ULONG event) {
    if (!HasRow(ctx)) return kLayerBadArgument;
    const AdapterHal* row = Row(ctx);
    return row->QueryMemory(ctx, event, row);
}

LayerStatus CtxHalAllocSurfaceMemory(LayerContext* ctx, HalRangeRequest* record) {
    if (!HasRow(ctx)) return kLayerBadArgument;
    const AdapterHal* row = Row(ctx);
    return row->AcquireRange(ctx, record, row);
}

LayerStatus CtxHalReacquireRange(LayerContext* ctx, HalRangeRequest* record, ULONG_PTR fourth) {
    if (!HasRow(ctx)) return kLayerBadArgument;
    const AdapterHal* row = Row(ctx);
    return row->ReacquireRange(ctx, record, row, fourth);
}

LayerStatus CtxHalSurfaceMemOp(LayerContext* ctx, HalRangeRequest* record) {
    const AdapterHal* row = Row(ctx);
    row->ReleaseRange(ctx, record, row);
    return kLayerOk;
}

LayerStatus CtxCreateSyncObject(LayerContext* ctx, SyncObject** record) {
    if (!HasRow(ctx)) return kLayerBadArgument;
    const AdapterHal* row = Row(ctx);
    return row->CreateSyncObject(ctx, record, row);
}

LayerStatus CtxDestroySyncObject(LayerContext* ctx, SyncObject* record) {
    const AdapterHal* row = Row(ctx);
    row->DestroySyncObject(ctx, record, row);
    return kLayerOk;
}

LayerStatus CtxSignalSyncObject(LayerContext* ctx, SyncObject* record) {
    const AdapterHal* row = Row(ctx);
    row->SignalSyncObject(ctx, record, row);
    return kLayerOk;
}

LayerStatus CtxPollSyncObject(LayerContext* ctx, SyncObject* obj) {
    if (!obj) return kLayerOk;
    if (!Marked(obj)) {
        obj->done = 1;
        return kLayerOk;
    }
    Row(ctx)->PollSyncObject(ctx, obj);
    return kLayerOk;
}

LayerStatus CtxWaitIdle(LayerContext* ctx, void* record) {
    const AdapterHal* row = Row(ctx);
    row->WaitIdle(ctx, record, row);
    return kLayerOk;
}

LayerStatus CtxHalCheckObject(LayerContext* ctx, HalObjectRecord* obj) {
    if (!obj) return kLayerBadArgument;
    const AdapterHal* row = Row(ctx);
    row->CheckObject(ctx, obj, row);
    return obj->done == 0 ? kLayerOutOfMemory : kLayerOk;
}

LayerStatus CtxEmitSyncPacket(LayerContext* ctx, SyncObject* record, ULONG mode) {
    const AdapterHal* row = Row(ctx);
    return row->EmitSyncPacket(ctx, record, mode, row);
}

LayerStatus CtxPollSyncPacket(LayerContext* ctx, SyncObject* record, ULONG flag) {
    const AdapterHal* row = Row(ctx);
    return row->PollSyncPacket(ctx, record, flag, row);
}

LayerStatus CtxResetSyncPacket(LayerContext* ctx, SyncObject* record, ULONG_PTR fourth) {
    const AdapterHal* row = Row(ctx);
    return row->ResetSyncPacket(ctx, record, row, fourth);
}

LayerStatus CtxWaitSyncObject(LayerContext* ctx, SyncObject* obj) {
    if (!obj) return kLayerOk;
    if (!Marked(obj)) {
        obj->done = 1;
        return kLayerOk;
    }
    obj->done = 0;
    const HalCmdStreamOps* ops = HalGetCmdStream();
    if (ops && ops->Flush) ops->Flush(ctx);
    for (ULONG i = 0; i < kSyncWaitPollLimit; ++i) {
        CtxHalNotify(ctx, kHalNotifyWaitCode);
        CtxPollSyncObject(ctx, obj);
        if (obj->done) return kLayerOk;
    }
    return kLayerTimeout;
}

LayerStatus CtxClearRange(void* record) {
    if (!record) return kLayerBadArgument;
    const ULONG all = 0xFFFFFFFF;
    std::memcpy(static_cast<UCHAR*>(record) + 16, &all, 4);
    std::memcpy(static_cast<UCHAR*>(record) + 20, &all, 4);
    return kLayerOk;
}
