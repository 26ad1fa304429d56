// The colour conversion of the fill and clear paths: a 32-bit ARGB colour
// (alpha in bits 24-31, red 16-23, green 8-15, blue 0-7) as a pixel of a
// surface's format.
#pragma once
#include "layer/core/layer_context.h"
#include "layer/core/subobjects.h"
#include "platform/base/types.h"

// By Direct3D format code; with `srgb` the colour channels of the 8-bit and
// 10-bit RGB formats are gamma-corrected. Formats without a rule (depth
// formats among them) take the colour unchanged.
ULONG D3dConvertColor(ULONG d3d_format, ULONG color, bool srgb);
// The same for a layer surface, by the Direct3D format its layer format
// code stands for.
ULONG D3dConvertColorFor(LayerContext* ctx, SurfaceObject* surface, ULONG color, bool srgb);

struct D3dDevice;
struct D3dResource;

// A blit between two resources: their main surfaces and the sub-surfaces
// the indices name, the rectangles and the caller's flag byte (0x4: the
// colour key applies).
struct D3dBltArgs {
    SurfaceObject* source;
    SurfaceObject* source_sub;
    const LONG* source_rect;  // left, top, right, bottom
    SurfaceObject* destination;
    SurfaceObject* destination_sub;
    const LONG* destination_rect;
    UCHAR flag_byte;
};
constexpr UCHAR kBltFlagColorKey = 0x4;
constexpr UCHAR kBltFlagLinear = 0x2;  // the runtime's linear filter
// The Direct3D answer to a layer status of a blit or fill: a refused
// rectangle or argument E_INVALIDARG, an allocation failure E_OUTOFMEMORY,
// any other failure E_FAIL.
HRESULT D3dBltHresult(ULONG layer_status);
// The layer's answer (0 without a blit service).
ULONG D3dBlt(D3dDevice* device, const D3dBltArgs* args, ULONG color_key);
// A fill of the rectangle with the colour converted for the surface
// (ColorFill, and DepthFill with the depth value as the colour).
ULONG D3dColorFill(D3dDevice* device, SurfaceObject* surface, const LONG* rect, ULONG color);
// A texture upload of the source rectangle to (x, y); with a cube face
// both surfaces become that face's first level. E_INVALIDARG when either
// surface (or the face) is missing.
HRESULT D3dTexBlt(D3dDevice* device, SurfaceObject* destination, SurfaceObject* source, LONG x, LONG y,
                  const LONG* source_rect, ULONG face, bool cube);
// Volume copies level by level of the box (left, top, right, bottom, front,
// back) to (x, y, z): the layer's answer, the first failed level's status.
ULONG D3dVolBlt(D3dDevice* device, SurfaceObject* destination, SurfaceObject* source, ULONG x, ULONG y, ULONG z,
               const ULONG* box);
// The mip generation of a texture's sub-resources first .. first + levels - 1
// (one face's chain): each level from the one above it by the layer's
// stretching blit (on the engine, or on the CPU where the chip cannot).
// S_OK, or the HRESULT of the first level that failed; E_INVALIDARG for
// levels outside the resource or without a blit service.
// Each level from the one above, filtered as `filter` (a D3DTEXF_* type) asks.
HRESULT D3dGenerateMipSubLevels(D3dDevice* device, const D3dResource* texture, ULONG first, ULONG levels,
                                ULONG filter = 0);
// Operations kept without callers.
HRESULT D3dSurfaceCopyBlt(D3dDevice* device, SurfaceObject* destination, const LONG* destination_rect,
                          SurfaceObject* source, const LONG* source_rect);
ULONG D3dVertexCountForPrimitives(ULONG type, ULONG count);
bool D3dRectsOverlap(const LONG* a, const LONG* b);
bool D3dQueryHwCapability0(D3dDevice* device);
