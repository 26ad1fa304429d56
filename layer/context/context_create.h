// Creation and destruction of a layer context with its sub-objects (the
// adapter record, the system-memory pool, the command-buffer manager, the
// 3D contexts and the sub-objects of the per-generation tables), the refresh
// of the per-application options and the process-wide shared cell. The
// record itself is in layer/core/layer_context.h.
#pragma once
#include "layer/core/layer_context.h"
#include "layer/core/layer_status.h"
#include "platform/base/types.h"

// The first half of creation: 0; 3 when the context cannot be allocated
// (nothing allocated); 4 when the pre-check fails (the context is freed).
LayerStatus CtxAllocate(LayerContext** out, const CtxCreateRecord* record);
// The whole creation: 0 or 3. *out holds the context as soon as it is
// allocated, also when a later step fails; the host then destroys the
// half-built context with CtxDestroy.
LayerStatus CtxCreate(LayerContext** out, const CtxCreateRecord* record);
// Destroys the context and every sub-object that exists, clears *ctx. A
// null context is accepted. 0.
LayerStatus CtxDestroy(LayerContext** ctx);
// The zero-filled family block by the chip kind of the first processor: 0,
// or 4 for a kind without one or when it cannot be allocated.
LayerStatus CtxAllocFamilyBlock(LayerContext* ctx);
// Family block size of a chip kind (0: none).
ULONG CtxFamilyBlockSize(ULONG chip_kind);

// ---- per-application options ----

// Re-reads the per-application values and applies the workarounds of the
// option-reader row; the row is chosen again first when the context has an
// adapter record (for a refresh: only when `argument` is set).
LayerStatus CtxRefreshAppOptions(LayerContext* ctx, ULONG argument);
LayerStatus CtxResetAppOptions(LayerContext* ctx);

// ---- the process-wide shared cell ----

// Takes a reference on the cell, creating it (and installing the math
// routines) for the first context: 0 or 3.
LayerStatus CtxCreateSharedCounter(LayerContext* ctx, SharedCell** out);
// Drops the reference; the last one frees the cell. Clears *cell. 0.
LayerStatus CtxReleaseSharedCounter(LayerContext* ctx, SharedCell** cell);
// The process-wide cell, or null.
SharedCell* CtxSharedCell();
// Forgets the process-wide cell without freeing it (test set-up, after the
// heap has been reset).
void CtxForgetSharedCell();
