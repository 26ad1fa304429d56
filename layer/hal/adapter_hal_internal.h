// Pieces the adapter operation rows share among themselves.
#pragma once
#include "layer/hal/adapter_hal.h"

extern const AdapterHal kAdapterHalWddm;
extern const AdapterHal kAdapterHalGen3;
extern const AdapterHal kAdapterHalGen4;
extern const AdapterHal kAdapterHalGen5;
extern const AdapterHal kAdapterHalDispatch;

// The adapter's row state: allocates it with a copy of the record's row.
LayerStatus HalAllocState(LayerContext* ctx, AdapterRecord* record, HalAdapterState** out);
// Frees the state and every block it holds, the sync-object table included,
// and points the record back at its table row.
void HalFreeState(LayerContext* ctx, AdapterRecord* record);
bool HalAllocSyncTable(LayerContext* ctx, AdapterRecord* record);
bool HalAllocFeatureBlock(LayerContext* ctx, HalAdapterState* state, ULONG bytes);
bool HalAllocFenceSlots(LayerContext* ctx, HalAdapterState* state);
void HalInitChipWords(LayerContext* ctx, AdapterRecord* record, HalAdapterState* state, bool direct,
                      const AdapterHal* packets);
