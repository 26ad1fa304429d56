// The binding of a DirectDraw local's surface handles beyond its tracking
// table: the Direct3D devices drawing for the local resolve the handles
// through their own tables of lent resources, whose bindings follow a
// handle to its new surface; and the helpers of the attachment walks.
#pragma once
#include "UserModeDX/legacy/legacy_surface.h"

struct D3dDevice;

// Makes `handle` of the device name `surface` (lent to the device as a
// resource; none: the handle is let go): every render-target, depth,
// texture-stage, stream and index binding of the handle's previous value
// moves to the new one (none: it is dropped). 0 or E_OUTOFMEMORY.
HRESULT D3dLegacyBindDeviceHandle(D3dDevice* device, ULONG handle, SurfaceObject* surface);
// Lets go of every handle of the device that names a lent surface (the
// surfaces' owner is going away).
void D3dLegacyReleaseDeviceHandles(D3dDevice* device);

// The first surface attached to `surface` whose caps hold `caps` (or
// whose format is "NV12" or the private overlay format) and whose
// dwCaps2 holds `caps2`; none when there is none. At most
// kD3dMaxAttachments attachments are read.
constexpr ULONG kD3dMaxAttachments = 64;
DD_SURFACE_LOCAL* D3dFindAttachedSurfaceByCaps(const DD_SURFACE_LOCAL* surface, ULONG caps, ULONG caps2);

// The shape of a surface's memory: the width in pixels becomes the bytes of
// a row, the rows the rows of memory. A block-compressed surface ("DXT1"
// 8 bytes a 4x4 block, "DXT2"-"DXT5" 16) has rows of blocks, each padded to
// 8 bytes; "YUY2"/"UYVY" two bytes a pixel padded to 8; other formats
// `bits` a pixel.
void D3dDxtAdjustWidthPitch(ULONG fourcc, ULONG bits, uint64_t* width, ULONG* rows);

// Frees the lower levels CreateSurfaceEx laid over a caller's memory with
// the top level `top` (its destruction), or all of a layer context (its
// destruction); a null context forgets them all (unload).
void D3dLegacyFreeCallerLevels(const SurfaceObject* top);
void D3dLegacyFreeCallerLevelsOf(LayerContext* ctx);
