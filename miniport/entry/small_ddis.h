// The small callbacks of the DDI table: the palette, overlays, debug
// information, event-tracing control, context destruction and the shared
// routine of the slots that only succeed.
#pragma once
#include <cstdint>
#include "platform/base/status.h"
#include "platform/base/types.h"
#include "platform/dxgkrnl/dxgk_display.h"

constexpr uint8_t kSeqPaletteSelect = 0x1A;  // bit 0: the second controller's DAC
constexpr uint32_t kPaletteEntries = 256;
constexpr uint32_t kRegOverlayControl = 0x230;  // bit 0: the overlay is shown

// Loads NumEntries DAC entries from FirstEntry on: STATUS_SUCCESS;
// STATUS_INVALID_PARAMETER without a started adapter, for entries past 255
// or missing entries.
NTSTATUS DxgkDdiSetPalette(HANDLE adapter, const DXGKARG_SETPALETTE* args);
// Both turn the overlay off; CreateOverlay answers the adapter as hOverlay.
NTSTATUS DxgkDdiCreateOverlay(HANDLE adapter, DXGKARG_CREATEOVERLAY* args);
NTSTATUS DxgkDdiDestroyOverlay(HANDLE overlay);
// The adapter services' debug record: STATUS_SUCCESS when written,
// STATUS_INVALID_PARAMETER when the buffer is missing or too small.
NTSTATUS DxgkDdiCollectDbgInfo(HANDLE adapter, const DXGKARG_COLLECTDBGINFO* args);
// Stores the event-tracing settings and does nothing else.
void DxgkDdiControlEtwLogging(BOOLEAN enable, ULONG flags, UCHAR level);
struct EtwLoggingSettings {
    BOOLEAN enable;
    ULONG flags;
    UCHAR level;
};
EtwLoggingSettings CurrentEtwLogging();
NTSTATUS DxgkDdiDestroyContext(HANDLE context);

// The routine of the slots that ignore their arguments and succeed
// (RecommendMonitorModes, StopCapture, CloseAllocation, UpdateOverlay,
// FlipOverlay, CreateContext), one instance per slot signature.
template <typename... Args>
NTSTATUS DxgkDdiSharedSuccess(Args...) {
    return STATUS_SUCCESS;
}
