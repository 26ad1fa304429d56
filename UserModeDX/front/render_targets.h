// Render targets and the depth-stencil surface of the 3D context, Clear,
// buffer blits, ValidateDevice and the two callbacks of the older surface
// interface.
#pragma once
#include "UserModeDX/front/d3d_device.h"

// A binding request: leave the slot as it is, unbind it, or bind a surface
// (with the application's value it came from).
struct D3dTargetBinding {
    bool change;
    SurfaceObject* surface;  // null: unbind
    ULONG_PTR value;
};
constexpr D3dTargetBinding kLeaveTarget = {false, nullptr, 0};

// 0; E_INVALIDARG (an index beyond the device's targets, or render target
// 0 unbound), in which case nothing changes; E_OUTOFMEMORY when a
// surface's linked copies cannot be brought up to date (the slot's value
// is then stored and the previous surface stays bound).
HRESULT D3dSetRenderTarget(D3dDevice* device, ULONG index, D3dTargetBinding target, D3dTargetBinding depth);

// Empties every render-target slot and the depth slot that hold the
// surface (it is being destroyed), as with nothing bound there.
void D3dUnbindTargetSurface(D3dDevice* device, SurfaceObject* surface);

// Clear flags.
constexpr ULONG kClearFlagTarget = 0x1, kClearFlagDepth = 0x2, kClearFlagStencil = 0x4, kClearFlagViewport = 0x8;
// Clears the rectangles (or, with kClearFlagViewport and none, the
// viewport) over the bound targets, each cut to the first bound target and
// to the scissor rectangle when the scissor test is on; empty rectangles
// are dropped. 0.
HRESULT D3dClear(D3dDevice* device, const D3DDDIARG_CLEAR_UM* args, const D3DDDI_RECT* rects, ULONG count);

// Copies `size` bytes between two buffers: S_OK (also for size 0, which
// copies nothing), E_INVALIDARG when either range reaches past its buffer
// (nothing copied), or the HRESULT of the layer's failed copy.
HRESULT D3dBufBlt(D3dDevice* device, SurfaceObject* dst, SurfaceObject* src, ULONG dst_offset, ULONG src_offset,
                  ULONG size);

// The HRESULT of the 3D context's validation; one pass.
HRESULT D3dValidateDevice(D3dDevice* device, ULONG* passes);

// The colour-key request of the older surface interface.
struct D3dLegacyColorKeyRequest {
    void* device_record;        // null: E_FAIL
    LayerContext* layer;        // the context of the device record
    SurfaceObject* surface;     // null: E_NOTIMPL
    ULONG flags;                // 0x1000 and 0x4000 both: act; bit 7: update the overlay key too
    ULONG low, high;            // the key range
    const struct LegacyPixelFormat* format;          // the surface's own, or null
    const struct LegacyPixelFormat* primary_format;  // used without one or with format flag 0x200
    HRESULT status;             // out
};
constexpr ULONG kLegacyKeyFlagsNeeded = 0x1000 | 0x4000;
constexpr ULONG kLegacyKeyOverlay = 0x80;
// Always 1 (handled); the answer is in the request's status.
ULONG D3dLegacySetColorKey(D3dLegacyColorKeyRequest* request);
// Sets the status word to 1 and returns 1.
ULONG D3dLegacyReturnOk(HRESULT* status);
