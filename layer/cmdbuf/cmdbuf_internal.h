// What the command-buffer rows need of the manager and of the 3D context
// and surface code, in one place.
#pragma once
#include "layer/cmdbuf/cmdbuf_manager.h"

// The engine-switch writer of the current 3D context's row (its slot 56):
// writes the engine-switch words at `position` and returns their number.
using CmdEngineSwitchFn = ULONG (*)(LayerContext* ctx, ULONG* position);
// Null when there is no current 3D context or its row has no writer.
CmdEngineSwitchFn CmdBufEngineSwitchWriter(LayerContext* ctx);
// The engine-state word of the current 3D context, or 1 without one.
ULONG CmdBufCurrentEngineState(LayerContext* ctx);
// The allocation handle of a surface, 0 without a surface.
ULONG CmdBufSurfaceAllocationHandle(SurfaceObject* surface);
// Ends the application lock of a surface that is still locked (unless its
// flags exempt it), leaving its lock count 0.
void CmdBufUnlockReferencedSurface(LayerContext* ctx, SurfaceObject* surface);
