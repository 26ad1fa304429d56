// Texel offsets in the row, 2-row-tile and 4-row-tile layouts.
#include "layer/math/math_surface.h"

#include "layer/core/layer_context.h"

namespace {

SurfaceManager* Manager(LayerContext* ctx) { return ctx ? ctx->surface_manager : nullptr; }

// Tiles of `rows` rows: each 4-byte column of the tile is stored whole.
uint64_t TiledOffset(ULONG pitch, ULONG rows, uint64_t x_bytes, ULONG y) {
    const uint64_t column = x_bytes / 4;
    const uint64_t within = x_bytes % 4;
    return static_cast<uint64_t>(y / rows) * pitch * rows + column * 4 * rows + static_cast<uint64_t>(y % rows) * 4 +
           within;
}

}  // namespace

uint64_t SurfPitchForLayout(LayerContext* ctx, SurfaceObject* surface, ULONG format, ULONG pitch, ULONG height,
                            ULONG x, ULONG y, ULONG plane_rows, ULONG layout, ULONG flags) {
    SurfaceManager* sm = Manager(ctx);
    if ((flags & kSurfOffsetAskManager) && sm && sm->core_calls)
        return sm->core_calls->TexelOffset(ctx, surface, x, y, (flags & kSurfOffsetPlanar) ? 1 : 0);
    const uint64_t x_bytes = static_cast<uint64_t>(x) * SurfFormatBits(format) / 8;
    uint64_t offset;
    switch (layout & kSurfKindLayoutMask) {
    case kSurfLayoutTiled2: offset = TiledOffset(pitch, 2, x_bytes, y); break;
    case kSurfLayoutTiled4: offset = TiledOffset(pitch, 4, x_bytes, y); break;
    default: offset = static_cast<uint64_t>(y) * pitch + x_bytes; break;
    }
    if (flags & kSurfOffsetPlanar) offset += static_cast<uint64_t>(plane_rows) * pitch;
    (void)height;
    return offset;
}

uint64_t SurfLevelSize(LayerContext* ctx, SurfaceObject* surface, ULONG level, ULONG x, ULONG y, ULONG plane) {
    if (!surface) return 0;
    ULONG pitch = surface->pitch_bytes;
    ULONG height = surface->height;
    SurfaceManager* sm = Manager(ctx);
    if (sm && sm->core_calls) sm->core_calls->LevelGeometry(ctx, surface, level, &pitch, &height);
    return SurfPitchForLayout(ctx, surface, surface->format, pitch, height, x, y, height, surface->kind_flags,
                              plane ? kSurfOffsetPlanar : 0);
}

const void* CtxSelectStateTable(LayerContext* ctx, const SurfaceObject* surface) {
    SurfaceManager* sm = Manager(ctx);
    if (!sm || !surface) return nullptr;
    return sm->state_tables[(surface->flags & kSurfFlagCompanion) ? 1 : 0];
}
