// The hardware-operation entry points.
#include "layer/hal/hw_ops.h"

#include <cstring>

#include "layer/hal/adapter_record.h"
#include "layer/core/layer_context.h"

namespace {

const AdapterHal* Row(LayerContext* ctx) {
    return ctx && ctx->adapter_record ? ctx->adapter_record->hal : nullptr;
}

bool Marked(const SyncObject* obj) { return obj->marker == kSyncMarker; }

}  // namespace

LayerStatus CtxHalCall3Marked(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b) {
    const AdapterHal* row = Row(ctx);
    if (!row) return kLayerBadArgument;
    if (ctx->adapter_record->hw_info) ctx->adapter_record->hw_info[0].word19 = 1;
    if (row->KickOwner) row->KickOwner(ctx, ctx->adapter_record, a, b);
    return kLayerOk;
}

LayerStatus CtxHalCall4(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b) {
    const AdapterHal* row = Row(ctx);
    if (row && row->SetupEngineWord) row->SetupEngineWord(ctx, row, a, b);
    return kLayerOk;
}

LayerStatus CtxHalSlot5(LayerContext* ctx, ULONG code) {
    const AdapterHal* row = Row(ctx);
    if (row && row->Notify) row->Notify(ctx, code, row);
    return kLayerOk;
}

LayerStatus CtxHalCall6(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b) {
    const AdapterHal* row = Row(ctx);
    if (row && row->PrepareEngine) row->PrepareEngine(ctx, row, a, b);
    return kLayerOk;
}

LayerStatus CtxHalCall7(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b) {
    const AdapterHal* row = Row(ctx);
    if (row && row->Reserved7) row->Reserved7(ctx, row, a, b);
    return kLayerOk;
}

LayerStatus CtxCallHalNotify(LayerContext* ctx, HalQueryRecord* record) {
    const AdapterHal* row = Row(ctx);
    if (!record || !row || !row->Query) return kLayerBadArgument;
    row->Query(ctx, record, row);
    return kLayerOk;
}

LayerStatus CtxHalCall9(LayerContext* ctx, void* record) {
    const AdapterHal* row = Row(ctx);
    return row && row->QueryMemory ? row->QueryMemory(ctx, record, row) : kLayerBadArgument;
}

LayerStatus CtxHalAllocSurfaceMemory(LayerContext* ctx, HalRangeRequest* record) {
    const AdapterHal* row = Row(ctx);
    return row && row->AcquireRange ? row->AcquireRange(ctx, record, row) : kLayerBadArgument;
}

LayerStatus CtxHalCall11(LayerContext* ctx, HalRangeRequest* value, ULONG_PTR fourth) {
    const AdapterHal* row = Row(ctx);
    return row && row->ReacquireRange ? row->ReacquireRange(ctx, value, row, fourth) : kLayerBadArgument;
}

LayerStatus CtxHalSurfaceMemOp(LayerContext* ctx, HalRangeRequest* record) {
    const AdapterHal* row = Row(ctx);
    if (row && row->ReleaseRange) row->ReleaseRange(ctx, record, row);
    return kLayerOk;
}

LayerStatus CtxCreateSyncObject(LayerContext* ctx, SyncObject** record) {
    const AdapterHal* row = Row(ctx);
    return row && row->CreateSyncObject ? row->CreateSyncObject(ctx, record, row) : kLayerBadArgument;
}

LayerStatus CtxDestroySyncObject(LayerContext* ctx, SyncObject* record) {
    const AdapterHal* row = Row(ctx);
    if (row && row->DestroySyncObject) row->DestroySyncObject(ctx, record, row);
    return kLayerOk;
}

LayerStatus CtxSignalSyncObject(LayerContext* ctx, SyncObject* record) {
    const AdapterHal* row = Row(ctx);
    if (row && row->SignalSyncObject) row->SignalSyncObject(ctx, record, row);
    return kLayerOk;
}

LayerStatus CtxPollSyncObject(LayerContext* ctx, SyncObject* obj) {
    if (!obj) return kLayerOk;
    if (!Marked(obj)) {
        obj->done = 1;
        return kLayerOk;
    }
    const AdapterHal* row = Row(ctx);
    if (row && row->PollSyncObject) row->PollSyncObject(ctx, obj);
    return kLayerOk;
}

LayerStatus CtxWaitIdle(LayerContext* ctx, void* record) {
    const AdapterHal* row = Row(ctx);
    if (row && row->WaitIdle) row->WaitIdle(ctx, record, row);
    return kLayerOk;
}

LayerStatus CtxHalCheckObject(LayerContext* ctx, HalObjectRecord* obj) {
    if (!obj) return kLayerBadArgument;
    const AdapterHal* row = Row(ctx);
    if (row && row->CheckObject) row->CheckObject(ctx, obj, row);
    return obj->done == 0 ? kLayerOutOfMemory : kLayerOk;
}

LayerStatus CtxEmitSyncPacket(LayerContext* ctx, SyncObject* record, ULONG value) {
    const AdapterHal* row = Row(ctx);
    if (!row || !row->EmitSyncPacket) return kLayerBadArgument;  // not supported by this chip
    row->EmitSyncPacket(ctx, record, value, row);
    return kLayerOk;
}

LayerStatus CtxEmitSyncPacket2(LayerContext* ctx, SyncObject* record, ULONG value) {
    const AdapterHal* row = Row(ctx);
    if (!row || !row->PollSyncPacket) return kLayerBadArgument;
    row->PollSyncPacket(ctx, record, value, row);
    return kLayerOk;
}

LayerStatus CtxHalCall21(LayerContext* ctx, SyncObject* value, ULONG_PTR fourth) {
    const AdapterHal* row = Row(ctx);
    if (!row || !row->ResetSyncPacket) return kLayerBadArgument;
    row->ResetSyncPacket(ctx, value, row, fourth);
    return kLayerOk;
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
        CtxHalSlot5(ctx, kHalNotifyWaitCode);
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
