// The older driver model's flip, flip-status, vertical-blank and scan-line
// callbacks: the flip state of the legacy context record, the pending-flip
// rule against the display's scan line, and the adapter notify codes 3
// (scan line) and 5 (in the vertical blank) answered from the kernel's
// scan-line service. Every wait on the display is bounded.
#pragma once
#include "platform/ddrt/ddrt_ddi.h"

struct D3dLegacyDriverGlobal;
struct D3dLegacyContextRecord;

// Polls a wait makes before it gives up with DDERR_WASSTILLDRAWING.
constexpr ULONG kD3dVerticalBlankPolls = 100000;

// Where the display scans: 0, or DDERR_UNSUPPORTED without a scan-line
// service, or the service's failure.
HRESULT D3dLegacyScanState(const D3dLegacyDriverGlobal* global, ULONG* line, bool* in_vertical_blank);
// 0 when no flip is pending (for the surface of `memory`, or any with 0)
// or the pending one has been shown; DDERR_WASSTILLDRAWING while it is not.
HRESULT D3dLegacyFlipPending(D3dLegacyContextRecord* record, ULONG_PTR memory);

ULONG D3dLegacyFlip(DD_FLIPDATA* data);
ULONG D3dLegacyGetFlipStatus(DD_GETFLIPSTATUSDATA* data);
ULONG D3dLegacyWaitForVerticalBlank(DD_WAITFORVERTICALBLANKDATA* data);
ULONG D3dLegacyGetScanLine(DD_GETSCANLINEDATA* data);
