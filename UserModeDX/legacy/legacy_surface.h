// The surface callbacks of the older driver model: whether a surface can be
// made, its creation as layer surfaces (allocations of the kernel-mode
// driver through the legacy context's layer context), the binding of its
// handle for a process's DirectDraw local, its destruction and attachment.
#pragma once
#include "UserModeDX/legacy/legacy_registry.h"
#include "platform/ddrt/ddrt_ddi.h"

// Fills the per-depth capability blocks of a record from the format caps
// of the Direct3D device its driver global names (the largest texture
// side, the FOURCC list, the format list with their operations).
void D3dLegacyFillDepthCaps(D3dLegacyContextRecord* record);

// 1; the outcome in ddRVal (0 as the result for the two exact non-local
// caps that are let through).
ULONG D3dLegacyCanCreateSurface(DD_CANCREATESURFACEDATA* data);
// 1; 0 (DDHAL_DRIVER_NOTHANDLED) after a surface the runtime makes in user
// memory. A failed call frees every surface it made.
ULONG D3dLegacyCreateSurface(DD_CREATESURFACEDATA* data);
// 1, or DDERR_GENERIC as the result without a legacy context or node.
ULONG D3dLegacyCreateSurfaceEx(DD_CREATESURFACEEXDATA* data);
ULONG D3dLegacyDestroySurface(DD_DESTROYSURFACEDATA* data);
// 1 when both surfaces have layer objects and were linked, else 0.
ULONG D3dLegacyAddAttachedSurface(DD_ADDATTACHEDSURFACEDATA* data);

// The surface-handle table of a tracking node: the layer surface of a
// handle (none for a handle never associated or out of the table).
SurfaceObject* D3dTrackedSurface(const D3dSurfaceTrackNode* node, ULONG handle);
// Associates a handle with a surface; the table grows to the next multiple
// of 1024 above the handle, up to kD3dMaxTrackedHandles. 0, E_OUTOFMEMORY.
constexpr ULONG kD3dMaxTrackedHandles = 1u << 20;
HRESULT D3dAssociateSurfaceHandle(D3dSurfaceTrackNode* node, ULONG handle, SurfaceObject* surface);
void D3dReleaseSurfaceHandle(D3dSurfaceTrackNode* node, ULONG handle);

// What creation shares with the handle binding: the layer format code of a
// surface's format (the display's for a primary or a format naming none),
// whether a code is served, a layer create description, and a placement
// at a location (0, or the layer's failure, nothing left).
ULONG D3dLegacySurfaceCode(const D3dLegacyDriverGlobal* global, LayerContext* ctx, const DDPIXELFORMAT& format,
                           ULONG caps, ULONG caps2, LegacyPixelFormat* out);
bool D3dLegacyFormatServed(ULONG code);
SurfCreateDesc D3dLegacySurfaceDesc(ULONG width, ULONG height, ULONG code, ULONG kind, const LegacyPixelFormat& pf);
ULONG D3dLegacyPlace(LayerContext* ctx, const SurfCreateDesc& desc, ULONG location, SurfaceObject** out);
