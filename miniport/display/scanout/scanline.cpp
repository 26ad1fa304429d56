/*
 * Answers a scan-line query by turning the target id into a device bit, finding the view whose
 * active devices hold that bit, and reading the matching controller's status and line registers.
 * The views are adjacent elements of one array, so the second is reached from the first by pointer
 * arithmetic.
 */
#include "miniport/display/scanout/scanline.h"

#include "miniport/core/adapter_context.h"
#include "miniport/display/outputs/children.h"
#include "miniport/core/engine_access.h"
#include "miniport/core/hw_state.h"

namespace {

void ReadScanLine(HwState* hw, uint32_t status_reg, uint32_t visible_bit, uint32_t line_reg,
                  DXGKARG_GETSCANLINE* out) {
    if (EngineRead32(hw, status_reg) & visible_bit) {
        out->InVerticalBlank = FALSE;
        out->ScanLine = EngineRead32(hw, line_reg) >> 16;
    } else {
        out->InVerticalBlank = TRUE;
        out->ScanLine = 0;
    }
}

}  // namespace

NTSTATUS DxgkDdiGetScanLine(HANDLE adapter, DXGKARG_GETSCANLINE* args) {
    auto* ctx = static_cast<AdapterContext*>(adapter);
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !args || !BiosWindowReady(hw)) return STATUS_INVALID_PARAMETER;
    const ULONG bit = ChildUidToDeviceBit(args->VidPnTargetId);
    if (bit == 0) return STATUS_INVALID_PARAMETER;
    AdapterContext* first = hw->view0 ? hw->view0 : ctx;
    const AdapterContext* second = first + 1;  // the second element of the view array
    const bool single = hw->display.single_controller[0] || hw->display.single_controller[1];
    // With either single-controller flag set, controller 0 is read without comparing the device
    // bit.
    if (single || (first->display.active_devices & bit)) {
        ReadScanLine(hw, kRegScanStatus0, kScanVisible0, kRegScanLine0, args);
    } else if (second->display.active_devices & bit) {
        ReadScanLine(hw, kRegScanStatus1, kScanVisible1, kRegScanLine1, args);
    } else {
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}
