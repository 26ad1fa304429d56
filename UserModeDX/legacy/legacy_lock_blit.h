// The older driver model's lock, unlock, blit and blit-status callbacks,
// the presentation limit they share with the flip, and the measure of the
// display's refresh period. Surfaces are the layer objects the driver's
// surface creation left in the surface global's private word; calls go
// through the legacy context's layer context. Every wait is bounded.
#pragma once
#include "platform/ddrt/ddrt_ddi.h"

struct D3dLegacyDriverGlobal;
struct D3dLegacyContextRecord;
struct LayerContext;

struct SurfaceObject;

// The layer object the driver's surface creation left in the surface
// global's private word, or null.
SurfaceObject* D3dLegacyLayerObject(const DD_SURFACE_LOCAL* surface);

// Set to 1 whenever a presentation is refused because too many are queued.
ULONG D3dPresentPending();
void D3dSetPresentPending(ULONG value);

// The presentation limit of the context's synchronisation object: DD_OK
// while fewer than the queued-frames option are pending; at the limit the
// adapter is told (notify `code`) and, with `wait`, the call polls a
// bounded number of times for the count to drop. DDERR_WASSTILLDRAWING
// (and the pending word set) when it does not.
HRESULT D3dLegacyPresentLimit(D3dLegacyContextRecord* record, ULONG code, bool wait);
// The flip-vsync option (NivraDW_Vsync) on a flip's flags: 0 forces
// DDFLIP_NOVSYNC on, 1 off; other values keep the caller's flag.
void D3dLegacyApplyVsyncOption(const LayerContext* ctx, ULONG* flip_flags);
// The adapter notify codes of a full presentation queue (flip, blit).
constexpr ULONG kD3dNotifyQueueFullFlip = 4, kD3dNotifyQueueFullBlt = 5;

// Presentations issued and not yet completed (0 when the object is idle).
ULONG D3dLegacyQueuedPresentations(D3dLegacyContextRecord* record);
// True while the engine has not completed the last submitted fence.
bool D3dLegacyEngineBusy(LayerContext* ctx);

// Waits for the end of the current vertical blank and the start of the
// next, then times 20 further blank starts: *ticks = (difference + 10) / 20
// performance-counter ticks. DDERR_UNSUPPORTED without a scan-line service,
// DDERR_WASSTILLDRAWING when the display does not move within the bound.
HRESULT D3dMeasureRefreshPeriod(const D3dLegacyDriverGlobal* global, ULONG* ticks);

ULONG D3dLegacyLock(DD_LOCKDATA* data);
ULONG D3dLegacyUnlock(DD_UNLOCKDATA* data);
ULONG D3dLegacyBlt(DD_BLTDATA* data);
ULONG D3dLegacyGetBltStatus(DD_GETBLTSTATUSDATA* data);
