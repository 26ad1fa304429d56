// The surface services of a host driver that move pixels or change what a
// surface is drawn with (the table's Blt, ClearSurfaces, palette and colour
// key entries).
#pragma once
#include "layer/core/layer_status.h"
#include "layer/core/subobjects.h"
#include "platform/base/types.h"

// A host blit request through BltSurface: its kind flags are the operation
// flags, a fill writes every bit of the value; the status of BltSurface.
ULONG BltFromHost(LayerContext* ctx, const SurfBltDesc* blt);
// A host clear record (one colour per target) through ClearSurfaces: one
// clear per distinct target colour, the depth and stencil with the first.
void ClearFromHost(LayerContext* ctx, const SurfClearDesc* clear);

// Palette objects of 256 entries: created with kind and format (0, or 3
// when the object cannot be allocated), destroyed, filled (nonzero when the
// range leaves the 256 entries), their format changed, bound to a surface
// (null: none). A palette destroyed while surfaces are bound to it is
// freed when the last of them is unbound or destroyed.
ULONG CreateSurfacePaletteObject(LayerContext* ctx, ULONG kind, ULONG format, ULONG flags, void** out);
void DestroySurfacePaletteObject(LayerContext* ctx, void* palette);
ULONG SetSurfacePaletteEntries(LayerContext* ctx, void* palette, ULONG first, ULONG count, const ULONG* entries);
void SetSurfacePaletteFormat(LayerContext* ctx, void* palette, ULONG format);
ULONG GetSurfacePaletteFormat(const void* palette);
void BindSurfacePalette(LayerContext* ctx, SurfaceObject* surface, void* palette);

// The source colour-key range of a surface.
void SetSurfaceColorKey(LayerContext* ctx, SurfaceObject* surface, ULONG low, ULONG high);
void GetSurfaceColorKey(const SurfaceObject* surface, ULONG* low, ULONG* high);
