// Resources and the device's resource table: slots, the format and flag
// translation into the layer's surface vocabulary, and the create, destroy
// and open device functions.
#pragma once
#include "UserModeDX/front/d3d_device.h"

// The device's first table of kResourceTableStep empty slots; false when
// out of memory.
bool D3dCreateResourceTable(D3dDevice* device);
ULONG D3dAllocResourceSlot(D3dDevice* device);  // the lowest empty index, or kNoSlot
void D3dFreeResourceSlot(D3dDevice* device, ULONG index);
// The slot's record (possibly null), or kNoResource at or beyond the count.
D3dResource* D3dGetResource(D3dDevice* device, ULONG_PTR index);
void D3dSetResource(D3dDevice* device, ULONG_PTR index, D3dResource* record);
inline bool D3dIsNullOrInvalidPtr(const void* p) { return !p || p == kNoResource; }
inline bool D3dIsNullOrInvalidValue(ULONG_PTR v) { return v == 0 || v == ~ULONG_PTR{0}; }
// A resource record a handle names, or null when the handle is unusable.
D3dResource* D3dUsableResource(D3dDevice* device, HANDLE handle);
// The surface of sub-resource n (cube textures with automatic mipmaps
// address faces: n is scaled by count / 6).
SurfaceObject* D3dSubresourceSurface(const D3dResource* r, ULONG n);

// The bytes of a surface the application has: for a vertex or index buffer
// its width as created (the layer's surface may be larger), at most the
// surface's byte size; for other surfaces the byte size.
uint64_t D3dBufferBytes(LayerContext* ctx, SurfaceObject* buffer);

// Layer format code of a Direct3D format (0: none; the refused formats print
// their message).
ULONG D3dLayerFormat(D3DDDIFORMAT format, bool print);
// The Direct3D format of a layer code (0 for none).
D3DDDIFORMAT D3dFormatFromLayer(ULONG code);
bool D3dIsRenderTargetFormat(ULONG layer_code);
bool D3dIsDepthFormat(D3DDDIFORMAT format);
// Kind flags and the second flag word of resource flags.
ULONG D3dSurfaceKind(ULONG resource_flags);
ULONG D3dSurfaceFlags2(ULONG resource_flags);
ULONG D3dPlacementWish(ULONG pool);
// The DirectDraw-style pixel format of a Direct3D format.
D3dPixelFormat D3dPixelFormatOf(D3DDDIFORMAT format);
// Sub-resources of a texture: levels (automatic mipmaps: the whole chain of
// the larger side) times 6 for a cube map.
ULONG D3dTextureSubresources(ULONG mip_levels, ULONG flags, ULONG width, ULONG height);

// Gives a texture level in the caller's memory that memory, its pitches and
// its size from its surface-list entry.
void D3dGiveCallerMemory(LayerContext* ctx, SurfaceObject* level, const D3DDDI_SURFACEINFO& entry);

HRESULT D3dCreateResource(D3dDevice* device, D3DDDIARG_CREATERESOURCE* args);
HRESULT D3dDestroyResource(D3dDevice* device, HANDLE handle);
HRESULT D3dOpenResource(D3dDevice* device, D3DDDIARG_OPENRESOURCE* args);
// A surface another path owns (the older model's surface callbacks), lent
// to a device as a one-surface resource so that the device functions bind
// it like any other: the resource value of a new record (0 when out of
// memory); D3dReturnLentSurface drops the record (the lender unbinds the
// value first). Neither the device's DestroyResource nor its teardown
// frees a lent surface.
constexpr ULONG kResourceLent = 2;  // D3dResource::origin
ULONG_PTR D3dLendSurface(D3dDevice* device, SurfaceObject* surface, ULONG resource_flags);
// False (nothing done) for a value that names no lent record.
bool D3dReturnLentSurface(D3dDevice* device, ULONG_PTR value);
// The lent record of a value, or null.
const D3dResource* D3dLentResource(D3dDevice* device, ULONG_PTR value);

// Drops every binding of the surface in the 3D context (texture stages,
// render targets, depth).
void D3dUnbindSurface(D3dDevice* device, SurfaceObject* surface);
// Releases every resource the device still holds (device teardown).
void D3dReleaseResources(D3dDevice* device);
