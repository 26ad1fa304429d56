// Hardware-operation entry points: thin calls that find the context's
// adapter record and call one slot of its adapter operation row, plus the
// poll and wait protocol of sync objects. A missing adapter record, row or
// slot makes an entry do nothing (status 1 where it returns a result).
#pragma once
#include "layer/hal/adapter_hal.h"
#include "layer/core/layer_status.h"
#include "platform/base/types.h"

struct LayerContext;

// Polls a CtxWaitSyncObject makes before it gives up with kLayerTimeout.
constexpr ULONG kSyncWaitPollLimit = 1u << 20;

LayerStatus CtxHalCall3Marked(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b);
LayerStatus CtxHalCall4(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b);
LayerStatus CtxHalSlot5(LayerContext* ctx, ULONG code);
LayerStatus CtxHalCall6(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b);
LayerStatus CtxHalCall7(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b);
// 1 when the context, the record, the adapter record, the row or the slot
// is missing; else 0.
LayerStatus CtxCallHalNotify(LayerContext* ctx, HalQueryRecord* record);
LayerStatus CtxHalCall9(LayerContext* ctx, void* record);
LayerStatus CtxHalAllocSurfaceMemory(LayerContext* ctx, HalRangeRequest* record);
LayerStatus CtxHalCall11(LayerContext* ctx, HalRangeRequest* value, ULONG_PTR fourth);
LayerStatus CtxHalSurfaceMemOp(LayerContext* ctx, HalRangeRequest* record);
LayerStatus CtxCreateSyncObject(LayerContext* ctx, SyncObject** record);
LayerStatus CtxDestroySyncObject(LayerContext* ctx, SyncObject* record);
LayerStatus CtxSignalSyncObject(LayerContext* ctx, SyncObject* record);
// A marked object is polled by the row; any other is done at once. 0.
LayerStatus CtxPollSyncObject(LayerContext* ctx, SyncObject* obj);
LayerStatus CtxWaitIdle(LayerContext* ctx, void* record);
// 3 when the object's done word is still 0 after the slot, else 0.
LayerStatus CtxHalCheckObject(LayerContext* ctx, HalObjectRecord* obj);
LayerStatus CtxEmitSyncPacket(LayerContext* ctx, SyncObject* record, ULONG value);
LayerStatus CtxEmitSyncPacket2(LayerContext* ctx, SyncObject* record, ULONG value);
LayerStatus CtxHalCall21(LayerContext* ctx, SyncObject* value, ULONG_PTR fourth);
// Flushes the command buffer, then lets the engine progress (slot 5, code 7)
// and polls until the object is done: 0, or kLayerTimeout after
// kSyncWaitPollLimit polls. An unmarked object is done at once.
LayerStatus CtxWaitSyncObject(LayerContext* ctx, SyncObject* obj);
// Sets the range request's words at +16 and +20 to 0xFFFFFFFF. 0.
LayerStatus CtxClearRange(void* record);
