/*
 * Serves the callbacks that need little more than a register access or a stored value. The palette
 * and overlay routines go straight to the hardware state of the adapter context, debug information
 * is passed on to FillDebugInfo, and the tracing settings live in driver-wide atomics. Creating an
 * overlay returns the adapter itself as the handle, which is why destroying one can cast that
 * handle back to the adapter context.
 */
#include "miniport/entry/small_ddis.h"

#include <atomic>
#include "miniport/core/bios_regs.h"
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/adapter_services.h"
#include "miniport/core/engine_access.h"
#include "miniport/core/hw_state.h"
#include "miniport/submit/interrupts.h"

namespace {

// Event tracing is driver-wide: the callback carries no adapter.
std::atomic<bool> g_etw_enable{false};
std::atomic<ULONG> g_etw_flags{0};
std::atomic<UCHAR> g_etw_level{0};

// Does nothing for a missing adapter or while the BIOS register window is not ready, so callers
// need no check of their own. The read-modify-write clears only bit 0.
void OverlayOff(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !BiosWindowReady(hw)) return;
    EngineWrite32(hw, kRegOverlayControl, EngineRead32(hw, kRegOverlayControl) & ~1u);
    // Bit 31 set, every enable kept, and no pending status acknowledged.
    AcknowledgeInterrupt(ctx, EngineRead32(hw, kRegInterruptEnable), 0);
}

}  // namespace

NTSTATUS DxgkDdiSetPalette(HANDLE adapter, const DXGKARG_SETPALETTE* args) {
    auto* ctx = static_cast<AdapterContext*>(adapter);
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !hw->access.write8 || !args) return STATUS_INVALID_PARAMETER;
    // Subtracting instead of adding keeps a huge NumEntries from wrapping past the check. From
    // entry 250, 6 entries pass (256 - 250 = 6) and 7 are refused.
    if (args->FirstEntry > kPaletteEntries || args->NumEntries > kPaletteEntries - args->FirstEntry) {
        return STATUS_INVALID_PARAMETER;
    }
    if (args->NumEntries && !args->pLUTEntries) return STATUS_INVALID_PARAMETER;
    // Clearing bit 0 selects the first controller's DAC; otherwise the entries could land in the
    // second one's.
    BiosModifySeq(hw, kSeqPaletteSelect, 0x01, 0);
    for (ULONG k = 0; k < args->NumEntries; ++k) {
        const D3DKMDT_PALETTEDATA& e = args->pLUTEntries[k];
        // The index is written anew for each entry, so the loop does not depend on the DAC
        // advancing by itself. The colours must follow in the order red, green, blue.
        BiosWritePort(hw, kPwDacWriteIndex, static_cast<uint8_t>(args->FirstEntry + k));
        BiosWritePort(hw, kPwDacData, e.Red);
        BiosWritePort(hw, kPwDacData, e.Green);
        BiosWritePort(hw, kPwDacData, e.Blue);
    }
    return STATUS_SUCCESS;
}

NTSTATUS DxgkDdiCreateOverlay(HANDLE adapter, DXGKARG_CREATEOVERLAY* args) {
    auto* ctx = static_cast<AdapterContext*>(adapter);
    if (!ctx || !args) return STATUS_INVALID_PARAMETER;
    OverlayOff(ctx);
    args->hOverlay = adapter;
    return STATUS_SUCCESS;
}

NTSTATUS DxgkDdiDestroyOverlay(HANDLE overlay) {
    OverlayOff(static_cast<AdapterContext*>(overlay));
    return STATUS_SUCCESS;
}

NTSTATUS DxgkDdiCollectDbgInfo(HANDLE adapter, const DXGKARG_COLLECTDBGINFO* args) {
    auto* ctx = static_cast<AdapterContext*>(adapter);
    if (!ctx || !args) return STATUS_INVALID_PARAMETER;
    // Clamped, not cut off: a size of 0x100000010 would otherwise shrink to 0x10.
    const uint32_t size = args->BufferSize > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(args->BufferSize);
    return FillDebugInfo(ctx, args->Reason, args->pBuffer, size) == NO_ERROR ? STATUS_SUCCESS
                                                                              : STATUS_INVALID_PARAMETER;
}

void DxgkDdiControlEtwLogging(BOOLEAN enable, ULONG flags, UCHAR level) {
    g_etw_enable.store(enable != FALSE);
    g_etw_flags.store(flags);
    g_etw_level.store(level);
}

// Reads the values last stored by DxgkDdiControlEtwLogging; before the first call they are off, 0
// and 0.
EtwLoggingSettings CurrentEtwLogging() {
    return EtwLoggingSettings{static_cast<BOOLEAN>(g_etw_enable.load() ? TRUE : FALSE), g_etw_flags.load(),
                              g_etw_level.load()};
}

NTSTATUS DxgkDdiDestroyContext(HANDLE context) { return STATUS_SUCCESS; }
