// Pieces the adapter operation rows share among themselves.
#pragma once
#include "layer/core/slot_noop.h"
#include "layer/hal/adapter_hal.h"

// The no-op of an AdapterHal member.
#define HAL_NOOP(member) kSlotNoOp<decltype(AdapterHal::member)>

// A row whose every slot is the no-op (the sync-packet slots the absent routines).
extern const AdapterHal kAdapterHalEmpty;
extern const AdapterHal kAdapterHalWddm;
extern const AdapterHal kAdapterHalGen3;
extern const AdapterHal kAdapterHalGen4;
extern const AdapterHal kAdapterHalGen5;
extern const AdapterHal kAdapterHalDispatch;

// The adapter's row state: allocates it with a copy of the record's row and
// hangs it on the record, whose row becomes the state's copy. Out of memory
// for a missing context, record or hardware information.
LayerStatus HalAttachState(LayerContext* ctx, AdapterRecord* record, HalAdapterState** out);
// Frees the state and every block it holds, the sync-object table included,
// and points the record back at its table row.
void HalFreeState(LayerContext* ctx, AdapterRecord* record);
bool HalAllocSyncTable(LayerContext* ctx, AdapterRecord* record);
bool HalAllocFeatureBlock(LayerContext* ctx, HalAdapterState* state, ULONG bytes);
bool HalAllocFenceSlots(LayerContext* ctx, HalAdapterState* state);
// The fence memory: a 4100-byte system-memory block, zeroed, whose CPU and
// GPU addresses (and both + 2048) the fence-slot record takes. False (the
// record's addresses cleared) when no block can be had.
constexpr ULONG kHalFenceMemoryBytes = 4100;
constexpr ULONG kHalFenceMemoryType = 1;        // a block of class 4
constexpr ULONG kHalFenceMemoryAlignment = 16;
bool HalAllocFenceMemory(LayerContext* ctx, HalAdapterState* state);
void HalFreeFenceMemory(LayerContext* ctx, HalAdapterState* state);
void HalInitChipWords(LayerContext* ctx, AdapterRecord* record, HalAdapterState* state, bool direct,
                      const HalSyncPacketOps& packets);
// With the record's feature block on: allocates the full-size block and
// fills the chip words. False when the block cannot be had.
bool HalInitFeatureWords(LayerContext* ctx, AdapterRecord* record, HalAdapterState* state, bool direct,
                         const HalSyncPacketOps& packets);
