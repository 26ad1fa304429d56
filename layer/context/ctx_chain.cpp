// The chain of 3D contexts of a layer context and its current context.
#include "layer/context/ctx_hw3d_internal.h"

namespace {

// True when `hw` is reachable from the current context along next links or
// along previous links.
bool InChain(const LayerContext* ctx, const Hw3DContext* hw) {
    const Hw3DContext* current = ctx->current_3d;
    if (!current || !hw) return false;
    ULONG steps = 0;
    for (const Hw3DContext* c = current; c && steps < kHw3DMaxChain; c = c->next, ++steps)
        if (c == hw) return true;
    steps = 0;
    for (const Hw3DContext* c = current->prev; c && steps < kHw3DMaxChain; c = c->prev, ++steps)
        if (c == hw) return true;
    return false;
}

}  // namespace

LayerStatus CtxLinkHw3DContext(LayerContext* ctx, Hw3DContext* hw) {
    if (!ctx || !hw || hw->prev || hw->next) return kLayerFailed;
    // The only context of a chain has no links either: linking it again
    // would make it its own neighbour.
    if (InChain(ctx, hw)) return kLayerFailed;
    hw->layer = ctx;
    if (!ctx->current_3d) {
        ctx->current_3d = hw;
        return kLayerOk;
    }
    Hw3DContext* last = ctx->current_3d;
    ULONG steps = 0;
    while (last->next && steps++ < kHw3DMaxChain) last = last->next;
    if (last->next) return kLayerFailed;
    last->next = hw;
    hw->prev = last;
    return kLayerOk;
}

LayerStatus CtxUnlinkHw3DContext(LayerContext* ctx, Hw3DContext* hw) {
    if (!ctx || !hw || !ctx->current_3d || !InChain(ctx, hw)) return kLayerFailed;
    Hw3DContext* next = hw->next;
    Hw3DContext* prev = hw->prev;
    if (prev) prev->next = next;
    if (next) next->prev = prev;
    hw->next = nullptr;
    hw->prev = nullptr;
    // A neighbour takes over only when the removed context was current.
    if (ctx->current_3d == hw) ctx->current_3d = next ? next : prev;
    return kLayerOk;
}

LayerStatus CtxSetCurrentHw3DContext(LayerContext* ctx, Hw3DContext* hw) {
    if (!ctx || !InChain(ctx, hw)) return kLayerFailed;
    ctx->current_3d = hw;
    return kLayerOk;
}

LayerStatus CtxGetCurrentHw3DContext(LayerContext* ctx, Hw3DContext** out) {
    if (out) *out = ctx ? ctx->current_3d : nullptr;
    return kLayerOk;
}
