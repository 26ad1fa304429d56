// CPU read locks of surface data.
#include "layer/surface/surface_data_lock.h"

#include "layer/surface/surface_object.h"

const void* LockSurfaceData(LayerContext*, SurfaceObject* s) {
    if (!s) return nullptr;
    const void* data = s->sys_copy ? s->sys_copy : s->data;
    // A null result takes no lock, so callers unlock only after a non-null pointer.
    if (data) ++s->lock_count;
    return data;
}

void UnlockSurfaceData(LayerContext*, SurfaceObject* s) {
    if (s && s->lock_count) --s->lock_count;
}

uint64_t SurfaceDataSize(const SurfaceObject* s) {
    if (!s) return 0;
    // A nonzero parameter 19 overrides both sizes; otherwise the choice matches LockSurfaceData's.
    const ULONG shadow = GetSurfaceParam(s, 19);
    if (shadow) return shadow;
    return s->sys_copy ? s->sys_copy_size : s->size_bytes;
}
