// Byte offsets of texel rows in the layouts of surface levels, and the
// surface manager's state-table choice.
#pragma once
#include <cstdint>
#include "layer/core/subobjects.h"
#include "platform/base/types.h"

struct LayerContext;

// Call flags of SurfPitchForLayout.
constexpr ULONG kSurfOffsetAskManager = 0x2;  // the manager knows the layout
constexpr ULONG kSurfOffsetPlanar = 0x80000;  // add the offset of plane 1

// Byte offset of texel (x, y) of a level with the given format, pitch (in
// bytes) and height. Layout 0x1000 (in `layout`) tiles by 2 rows of 4-byte
// columns, 0x2000 by 4 rows; otherwise rows follow each other. With
// kSurfOffsetPlanar the first plane's `plane_rows` rows come first.
uint64_t SurfPitchForLayout(LayerContext* ctx, SurfaceObject* surface, ULONG format, ULONG pitch, ULONG height,
                            ULONG x, ULONG y, ULONG plane_rows, ULONG layout, ULONG flags);
// The same for a level of a surface, its pitch and height taken from the
// surface manager (the surface's own when the manager has none).
uint64_t SurfLevelSize(LayerContext* ctx, SurfaceObject* surface, ULONG level, ULONG x, ULONG y, ULONG plane);
// One of the surface manager's two state tables, chosen by the surface's
// companion flag (0x200); null without a manager.
const void* CtxSelectStateTable(LayerContext* ctx, const SurfaceObject* surface);
