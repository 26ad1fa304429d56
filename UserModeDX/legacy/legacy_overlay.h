// The older driver model's overlay callbacks, UpdateOverlay and
// SetOverlayPosition: their checks, the colour-key arithmetic by the key
// surface's format, the overlay state they ask for (kept in the legacy
// context record) and the layer's overlay they drive on the named Direct3D
// device's layer context, and the callbacks of that model that do nothing.
#pragma once
#include "platform/ddrt/ddrt_ddi.h"

// Colour-key mode bits: the key's kind and its format class.
constexpr ULONG kOverlayKeySource = 1, kOverlayKeyDestination = 2;
constexpr ULONG kOverlayClass8 = 4, kOverlayClass555 = 8, kOverlayClass565 = 0x10, kOverlayClass32 = 0x20,
                kOverlayClassYuv = 0x40;

// The key range {low, high} of a surface of `format` in the overlay's
// terms, and its format class; DDERR_UNSUPPORTED for a format the overlay
// cannot key on.
HRESULT D3dLegacyOverlayKey(const DDPIXELFORMAT& format, ULONG low, ULONG high, ULONG* out_low, ULONG* out_high,
                            ULONG* format_class);

ULONG D3dLegacyUpdateOverlay(DD_UPDATEOVERLAYDATA* data);
// The legacy context's use of the layer's overlay ends (a hide, or the
// record's destruction): the engine turns off once no other user holds it.
struct D3dLegacyContextRecord;
void D3dLegacyReleaseOverlay(D3dLegacyContextRecord* record);
ULONG D3dLegacySetOverlayPosition(DD_SETOVERLAYPOSITIONDATA* data);
// Callbacks that leave the request to the runtime, or that always succeed.
ULONG D3dLegacyNotHandled(void* data);
ULONG D3dLegacyAlwaysTrue(void* global, ULONG width);
