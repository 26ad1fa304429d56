// CPU read access to a surface's data (vertex buffers of the software
// vertex pipeline).
#pragma once
#include "layer/core/subobjects.h"
#include "platform/base/types.h"

struct LayerContext;

// Locks the surface for reading: its system-memory copy where it has one,
// else its data; null (and no lock) when neither exists.
const void* LockSurfaceData(LayerContext* ctx, SurfaceObject* surface);
void UnlockSurfaceData(LayerContext* ctx, SurfaceObject* surface);
// Bytes of the surface's data that a lock makes readable.
uint64_t SurfaceDataSize(const SurfaceObject* surface);
