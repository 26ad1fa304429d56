// The video-process device of the runtime's video-processing interface:
// the caps types 22-32, the device functions of slots 77, 78, 81 and 82,
// and the translation of the runtime's overlay information into the
// layer's overlay description. A video-process handle is a layer video
// object of device class 1; every call makes it the layer context's current
// video object and restores the previous one on every way out.
#pragma once
#include "UserModeDX/front/d3d_device.h"
#include "platform/d3d9rt/d3d9_ddi.h"

constexpr HRESULT D3DERR_UNSUPPORTEDOVERLAY = static_cast<HRESULT>(0x8876086A);

HRESULT D3dVideoProcessCaps(D3dDevice* device, const D3DDDIARG_GETCAPS* args);

HRESULT D3dCreateVideoProcessDevice(D3dDevice* device, const void* args);
HRESULT D3dDestroyVideoProcessDevice(D3dDevice* device, const void* handle);
HRESULT D3dSetVideoProcessRenderTarget(D3dDevice* device, const void* args);
HRESULT D3dVideoProcessBlt(D3dDevice* device, const void* args);
// At device destruction, while the device can still submit: destroys the
// video-process and decode objects the application left alive and turns
// its overlay off.
void D3dReleaseVideo(D3dDevice* device);

// The layer's overlay description: key kind and form bits, the key words,
// the rectangles, the mirror flags and the source surface.
constexpr ULONG kOverlayKeySource = 0x1, kOverlayKeyDest = 0x2;
constexpr ULONG kOverlayFlagShown = 0x2, kOverlayFlagMirrorUpDown = 0x4, kOverlayFlagMirrorLeftRight = 0x8;
struct VideoOverlayDesc {
    ULONG key_kind;  // kOverlayKey* | the form (4 8-bit, 8 5:5:5, 0x10 5:6:5, 0x20 32-bit, 0x40 YUV)
    ULONG key_low, key_high;
    D3DDDI_RECT source, dest;
    ULONG flags;
    SurfaceObject* surface;
};
// The source surface's pixel description as the translation reads it.
struct OverlaySourceFormat {
    ULONG fourcc;  // 0 for an RGB surface
    ULONG bits;
    ULONG red_mask, green_mask, blue_mask;
    bool palette;
};
// 0 (S_OK), or D3DERR_UNSUPPORTEDOVERLAY for both key kinds at once and
// for a source whose key form is not known.
HRESULT D3dTranslateOverlayInfo(const DXVADDI_OVERLAYINFO& info, const OverlaySourceFormat& source,
                                ULONG display_bits, SurfaceObject* surface, VideoOverlayDesc* out);

// The overlay device functions (slots 86-91). The overlay is shown through
// the context's own video object, which is the handle the runtime holds.
HRESULT D3dCreateOverlay(D3dDevice* device, const void* args);
HRESULT D3dUpdateOverlay(D3dDevice* device, const void* args);
HRESULT D3dFlipOverlay(D3dDevice* device, const void* args);
HRESULT D3dGetOverlayColorControls(D3dDevice* device, const void* args);
HRESULT D3dSetOverlayColorControls(D3dDevice* device, const void* args);
HRESULT D3dDestroyOverlay(D3dDevice* device, const void* args);
