// Thin wrappers through which the front end calls the current 3D context's
// operation row, the render-target and stream-context accessors.
#include "layer/hal/adapter_record.h"
#include "layer/context/ctx_hw3d_internal.h"
#include "layer/hal/hw_ops.h"

namespace {

// Folds a null layer context and a missing 3D context into one null result, so a wrapper that
// touches the 3D context has a single pointer to test.
Hw3DContext* Current(LayerContext* ctx) { return ctx ? ctx->current_3d : nullptr; }

}  // namespace

ULONG_PTR CtxEmitAndFinish(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b) {
    Hw3DContext* hw = Current(ctx);
    if (!hw) return 0;
    // Set before the call, so the stream context already names this 3D context while the row's
    // operation runs. It is not cleared here afterwards.
    ctx->stream_3d = hw;
    return Hw3DCall(hw, kHw3DEmitAndFinish, ctx, a, b);
}

// Goes through the emit-state slot and, unlike CtxEmitAndFinish, leaves the stream context as it
// is.
ULONG_PTR CtxCallSlot34(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b) {
    return Hw3DCall(Current(ctx), kHw3DEmitState, ctx, a, b);
}

ULONG_PTR CtxValidateDeviceState(LayerContext* ctx, void* p, ULONG_PTR a) {
    return Hw3DCall(Current(ctx), kHw3DValidateDevice, ctx, reinterpret_cast<ULONG_PTR>(p), a);
}

ULONG_PTR CtxNotifyRenderState(LayerContext* ctx, ULONG id, ULONG_PTR value) {
    return Hw3DCall(Current(ctx), kHw3DSceneNotify, ctx, id, value);
}

ULONG_PTR CtxPrepareEngine(LayerContext* ctx, ULONG_PTR a) {
    return Hw3DCall(Current(ctx), kHw3DPrepareEngine, ctx, a);
}

void CtxGetHw3DWords(LayerContext* ctx, ULONG* a, ULONG* b, ULONG* c) {
    // The row writes into locals, so it gets valid addresses even when the caller passes null for
    // a word it does not want. Without the slot the caller reads zeros.
    ULONG wa = 0, wb = 0, wc = 0;
    Hw3DContext* hw = Current(ctx);
    if (Hw3DHasSlot(hw, kHw3DGetWords))
        Hw3DCall(hw, kHw3DGetWords, ctx, reinterpret_cast<ULONG_PTR>(&wa), reinterpret_cast<ULONG_PTR>(&wb),
                 reinterpret_cast<ULONG_PTR>(&wc));
    if (a) *a = wa;
    if (b) *b = wb;
    if (c) *c = wc;
}

void CtxGetHw3DPointers(LayerContext* ctx, void** a, void** b, void** c) {
    void* pa = nullptr;
    void* pb = nullptr;
    void* pc = nullptr;
    Hw3DContext* hw = Current(ctx);
    // Same scheme as CtxGetHw3DWords: without the slot the results are null pointers.
    if (Hw3DHasSlot(hw, kHw3DGetPointers))
        Hw3DCall(hw, kHw3DGetPointers, ctx, reinterpret_cast<ULONG_PTR>(&pa), reinterpret_cast<ULONG_PTR>(&pb),
                 reinterpret_cast<ULONG_PTR>(&pc));
    if (a) *a = pa;
    if (b) *b = pb;
    if (c) *c = pc;
}

void CtxCallHw3DSlot40(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b, ULONG_PTR c) {
    Hw3DCall(Current(ctx), kHw3DSlot40, ctx, a, b, c);
}

ULONG_PTR CtxQueryDrawPath(LayerContext* ctx, void* p) {
    return Hw3DCall(Current(ctx), kHw3DDrawPath, ctx, reinterpret_cast<ULONG_PTR>(p));
}

ULONG_PTR CtxCallHw3DOptional(LayerContext* ctx, ULONG_PTR a, ULONG_PTR b) {
    return Hw3DCall(Current(ctx), kHw3DOptional, ctx, a, b);
}

void CtxWaitSurfaceIdle(LayerContext* ctx, SurfaceObject* surface) {
    Hw3DContext* hw = Current(ctx);
    // The last argument selects the slot's behaviour: 1 here to wait, 0 in CtxIsSurfaceIdle to
    // ask. A row without the slot falls back to CtxWaitIdle, which is not given the surface.
    if (Hw3DHasSlot(hw, kHw3DSurfaceIdle))
        Hw3DCall(hw, kHw3DSurfaceIdle, ctx, reinterpret_cast<ULONG_PTR>(surface), 1);
    else
        CtxWaitIdle(ctx, nullptr);
}

ULONG CtxIsSurfaceIdle(LayerContext* ctx, SurfaceObject* surface) {
    Hw3DContext* hw = Current(ctx);
    // The slot's answer is inverted: a result of 0 is returned as 1, and any other result as 0.
    if (Hw3DHasSlot(hw, kHw3DSurfaceIdle))
        return Hw3DCall(hw, kHw3DSurfaceIdle, ctx, reinterpret_cast<ULONG_PTR>(surface), 0) == 0 ? 1 : 0;
    CtxWaitIdle(ctx, nullptr);
    return 0;
}

void CtxBindRenderTarget(LayerContext* ctx, ULONG index, SurfaceObject* surface, ULONG is_target) {
    Hw3DContext* hw = Current(ctx);
    if (!hw) return;
    // For the depth surface the index is ignored. A render-target index of kHw3DRenderTargets or
    // more is dropped without a report. Only the pointer is stored here, so a null surface empties
    // the slot.
    if (!is_target)
        hw->depth = surface;
    else if (index < kHw3DRenderTargets)
        hw->render_target[index] = surface;
}

void CtxSetEngineState(LayerContext* ctx, LONG state) {
    Hw3DContext* hw = Current(ctx);
    // The state is kept only with more than one processor; otherwise engine_state stays unchanged.
    if (hw && ctx->adapter_record && ctx->adapter_record->processor_count > 1) hw->engine_state = state;
}

Hw3DContext* CtxGetStreamContext(LayerContext* ctx) { return ctx ? ctx->stream_3d : nullptr; }
// Stores the pointer without looking for it in the chain, unlike CtxSetCurrentHw3DContext.
void CtxSetStreamContext(LayerContext* ctx, Hw3DContext* hw) {
    if (ctx) ctx->stream_3d = hw;
}
void CtxClearStreamContext(LayerContext* ctx) {
    if (ctx) ctx->stream_3d = nullptr;
}

void CtxReleaseBoundSurface(Hw3DContext* hw) {
    if (!hw || !hw->bound_surface) return;
    // The owner is the layer context recorded when the 3D context was linked. Without an owner, a
    // surface manager or the hook, the slot is still emptied and nothing is called.
    LayerContext* owner = hw->layer;
    SurfaceManager* sm = owner ? owner->surface_manager : nullptr;
    SurfaceObject* surface = hw->bound_surface;
    // Released once: the slot no longer holds it afterwards.
    hw->bound_surface = nullptr;
    if (sm && sm->row && sm->row->SmSurfaceHook38) sm->row->SmSurfaceHook38(owner, surface);
}
