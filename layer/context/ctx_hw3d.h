// The 3D hardware contexts of a layer context (the record is in
// layer/core/hw3d_context.h): the chain of contexts with its current one,
// creation and destruction, the binding to the command stream, the
// pre-draw validation entry, the multi-processor placement of surfaces and
// the thin wrappers over the 3D context's operation row.
#pragma once
#include "layer/core/hw3d_context.h"
#include "layer/core/layer_status.h"
#include "platform/base/types.h"

struct LayerContext;

// ---- chain and current context ----

// 0, or 4 when the context is missing or already linked.
LayerStatus CtxLinkHw3DContext(LayerContext* ctx, Hw3DContext* hw);
// 0, or 4 when there is no current context or `hw` is not in the chain.
LayerStatus CtxUnlinkHw3DContext(LayerContext* ctx, Hw3DContext* hw);
LayerStatus CtxSetCurrentHw3DContext(LayerContext* ctx, Hw3DContext* hw);
LayerStatus CtxGetCurrentHw3DContext(LayerContext* ctx, Hw3DContext** out);

// ---- creation and destruction ----

// 0, or 3 with everything freed, *out null and the current context restored.
LayerStatus CtxCreateHw3DContext(LayerContext* ctx, Hw3DContext** out);
// Destroys the context and clears *hw; nothing for a null one. 0.
LayerStatus CtxDestroyHw3DContext(LayerContext* ctx, Hw3DContext** hw);
// 0, or 1 for a null context.
LayerStatus CtxSetHw3DMode(Hw3DContext* hw, ULONG mode);
void CtxNumberDirtyGroups(Hw3DContext* hw);
// Marks internal state id `id` with bit `bit` (0-31): the id joins its
// group's pending list when its bit word was empty, and the context has
// something dirty. Returns the bit mask; 0 for an id of 240 or more, which
// is refused.
ULONG Hw3DMarkStateDirty(Hw3DContext* hw, ULONG id, ULONG bit);
// True while any group's pending list holds an id.
bool Hw3DDirtyPending(const Hw3DContext* hw);

// The process-wide scratch resources shared by 3D contexts: a context takes
// a reference once; the last reference frees the resource (0: the draw
// paths' scratch streams; 1: a shared block and its size word).
void Hw3DReferenceScratch(Hw3DContext* hw, ULONG which);
void Hw3DSetSharedScratch(void* block, ULONG size);
void* Hw3DSharedScratch(ULONG* size);
ULONG Hw3DScratchCount(ULONG which);

// ---- binding and validation ----

LayerStatus CtxBindCurrentHw3DContext(LayerContext* ctx);
// 0, or 4 when an emit handler left an error.
LayerStatus CtxValidateState(LayerContext* ctx);
LayerStatus CtxFlushIfSubmitted(LayerContext* ctx);
void CtxFlushPendingState(Hw3DContext* hw);
LayerStatus CtxIsBoundRenderTarget(LayerContext* ctx, SurfaceObject* surface);
void CtxResolveSurface(LayerContext* ctx, SurfaceObject* surface);

// ---- wrappers over the current 3D context's row ----

ULONG_PTR CtxEmitAndFinish(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b);
ULONG_PTR CtxCallSlot34(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b);
ULONG_PTR CtxValidateDeviceState(LayerContext* ctx, void* p, ULONG_PTR a);
ULONG_PTR CtxNotifyRenderState(LayerContext* ctx, ULONG id, ULONG_PTR value);
ULONG_PTR CtxPrepareEngine(LayerContext* ctx, ULONG_PTR a);
void CtxGetHw3DWords(LayerContext* ctx, ULONG* a, ULONG* b, ULONG* c);
void CtxGetHw3DPointers(LayerContext* ctx, void** a, void** b, void** c);
void CtxCallHw3DSlot40(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b, ULONG_PTR c);
ULONG_PTR CtxQueryDrawPath(LayerContext* ctx, void* p);
ULONG_PTR CtxCallHw3DOptional(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b);
void CtxWaitSurfaceIdle(LayerContext* ctx, SurfaceObject* surface);
// 1 when the surface is idle.
ULONG CtxIsSurfaceIdle(LayerContext* ctx, SurfaceObject* surface);
void CtxBindRenderTarget(LayerContext* ctx, ULONG index, SurfaceObject* surface, ULONG is_target);
void CtxSetEngineState(LayerContext* ctx, LONG state);
Hw3DContext* CtxGetStreamContext(LayerContext* ctx);
void CtxSetStreamContext(LayerContext* ctx, Hw3DContext* hw);
void CtxClearStreamContext(LayerContext* ctx);
void CtxReleaseBoundSurface(Hw3DContext* hw);
