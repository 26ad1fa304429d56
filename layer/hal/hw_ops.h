// Hardware-operation entry points: thin calls that find the context's
// adapter record and call one slot of its adapter operation row, plus the
// poll and wait protocol of sync objects. A context without an adapter
// record (or row) reaches the empty row: the entry does nothing (status 1
// where it returns the slot's result).
#pragma once
#include "layer/hal/adapter_hal.h"
#include "layer/core/layer_status.h"
#include "platform/base/types.h"

struct LayerContext;

// Polls a CtxWaitSyncObject makes before it gives up with kLayerTimeout.
constexpr ULONG kSyncWaitPollLimit = 1u << 20;

// Sets word 19 of the first hardware information to 1, then the row's KickOwner. 0.
LayerStatus CtxHalKickOwner(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b);
LayerStatus CtxHalSetupEngineWord(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b);
// Lets the engine progress; `code` kHalNotifyWaitCode while waiting for a fence. 0.
LayerStatus CtxHalNotify(LayerContext* ctx, ULONG code);
LayerStatus CtxHalPrepareEngine(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b);
LayerStatus CtxHalReserved(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b);
// The row's Query: 0, or 1 when the context, the record, the adapter record
// or its row is missing.
LayerStatus CtxHalQuery(LayerContext* ctx, HalQueryRecord* record);
// Tells the row of a reserved or released block (kHalMemory*): its result.
LayerStatus CtxHalQueryMemory(LayerContext* ctx, ULONG event);
LayerStatus CtxHalAllocSurfaceMemory(LayerContext* ctx, HalRangeRequest* record);
LayerStatus CtxHalReacquireRange(LayerContext* ctx, HalRangeRequest* record, ULONG_PTR fourth);
LayerStatus CtxHalSurfaceMemOp(LayerContext* ctx, HalRangeRequest* record);
LayerStatus CtxCreateSyncObject(LayerContext* ctx, SyncObject** record);
LayerStatus CtxDestroySyncObject(LayerContext* ctx, SyncObject* record);
LayerStatus CtxSignalSyncObject(LayerContext* ctx, SyncObject* record);
// A marked object is polled by the row; any other is done at once. 0.
LayerStatus CtxPollSyncObject(LayerContext* ctx, SyncObject* obj);
LayerStatus CtxWaitIdle(LayerContext* ctx, void* record);
// 3 when the object's done word is still 0 after the slot, else 0.
LayerStatus CtxHalCheckObject(LayerContext* ctx, HalObjectRecord* obj);
// The sync-packet operations: 0, or kLayerBadArgument on a chip without them.
LayerStatus CtxEmitSyncPacket(LayerContext* ctx, SyncObject* record, ULONG mode);
LayerStatus CtxPollSyncPacket(LayerContext* ctx, SyncObject* record, ULONG flag);
LayerStatus CtxResetSyncPacket(LayerContext* ctx, SyncObject* record, ULONG_PTR fourth);
// Flushes the command buffer, then lets the engine progress (slot 5, code 7)
// and polls until the object is done: 0, or kLayerTimeout after
// kSyncWaitPollLimit polls. An unmarked object is done at once.
LayerStatus CtxWaitSyncObject(LayerContext* ctx, SyncObject* obj);
// Sets the range request's words at +16 and +20 to 0xFFFFFFFF. 0.
LayerStatus CtxClearRange(void* record);
