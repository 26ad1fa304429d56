// The command-buffer manager's view of the current 3D context and of
// surfaces.
#include "layer/cmdbuf/cmdbuf_internal.h"

#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/core/subobjects.h"

namespace {

// Surface flags that exempt a locked surface from the unlock before a reference.
constexpr ULONG kSurfaceKeepsLock = 0x200000 | 0x400000;

Hw3DSlotFn SwitchSlot(LayerContext* ctx) {
    const Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    return hw && hw->row ? hw->row->slot[kHw3DEngineSwitch] : nullptr;
}

}  // namespace

ULONG CmdBufCallEngineSwitch(LayerContext* ctx, ULONG* position) {
    Hw3DSlotFn slot = SwitchSlot(ctx);
    return slot ? static_cast<ULONG>(slot(ctx, reinterpret_cast<ULONG_PTR>(position), 0, 0)) : 0;
}

CmdEngineSwitchFn CmdBufEngineSwitchWriter(LayerContext* ctx) {
    return SwitchSlot(ctx) ? CmdBufCallEngineSwitch : nullptr;
}

ULONG CmdBufCurrentEngineState(LayerContext* ctx) {
    const Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    return hw ? static_cast<ULONG>(hw->engine_state) : 1;
}

ULONG CmdBufSurfaceAllocationHandle(SurfaceObject* surface) { return surface ? surface->allocation_handle : 0; }

void CmdBufUnlockReferencedSurface(LayerContext* ctx, SurfaceObject* surface) {
    if (!surface || surface->lock_count == 0 || (surface->flags & kSurfaceKeepsLock)) return;
    // One unlock ends the application's lock however often it locked.
    surface->lock_count = 1;
    const SurfaceManager* sm = ctx ? ctx->surface_manager : nullptr;
    if (sm && sm->core_calls) sm->core_calls->Unlock(ctx, surface);
    else surface->lock_count = 0;  // no surface manager: the lock simply ends
}
