/*
 * Answers the graphics kernel's VidPN callbacks mostly by checking arguments and returning a fixed
 * status, since there are no modes to choose from. The handlers that depend on hardware state or
 * on a source or target id validate through the small helpers first. Only the address and
 * visibility handlers go on to act on the display, the former through the pitch and format already
 * recorded in the hardware state.
 */
#include "miniport/display/scanout/vidpn.h"

#include <cstdint>
#include "miniport/core/adapter_context.h"
#include "miniport/display/outputs/children.h"
#include "miniport/core/hw_state.h"
#include "miniport/display/scanout/pointer.h"
#include "miniport/display/scanout/scanout.h"
#include "miniport/display/power/screen.h"
#include "platform/base/status.h"

namespace {

// The started adapter's hardware state, or null.
HwState* StartedHw(HANDLE adapter) {
    auto* ctx = static_cast<AdapterContext*>(adapter);
    return ctx ? ctx->hw : nullptr;
}

// Source 0 always exists; source 1 only while a second view drives it.
bool ValidSource(const HwState* hw, ULONG source) {
    // Source 1 is valid or not depending on view1 at the moment of the call, so the same id can be
    // accepted once and refused later.
    return source == 0 || (source == 1 && hw->view1 != nullptr);
}

bool ValidTarget(ULONG target) { return ChildUidToDeviceBit(target) != 0; }

}  // namespace

NTSTATUS DxgkDdiIsSupportedVidPn(HANDLE adapter, DXGKARG_ISSUPPORTEDVIDPN* args) {
    // Only the handle is tested here, not the hardware state, so the answer does not depend on the
    // adapter having been started.
    if (!adapter || !args) return STATUS_INVALID_PARAMETER;
    // Without a mode list no path can be given a mode.
    args->IsVidPnSupported = args->hDesiredVidPn == D3DKMDT_HVIDPN_EMPTY ? TRUE : FALSE;
    return STATUS_SUCCESS;
}

NTSTATUS DxgkDdiRecommendFunctionalVidPn(HANDLE adapter, const DXGKARG_RECOMMENDFUNCTIONALVIDPN* args) {
    if (!adapter || !args) return STATUS_INVALID_PARAMETER;
    return STATUS_GRAPHICS_NO_RECOMMENDED_FUNCTIONAL_VIDPN;
}

NTSTATUS DxgkDdiRecommendVidPnTopology(HANDLE adapter, const DXGKARG_RECOMMENDVIDPNTOPOLOGY* args) {
    if (!adapter || !args) return STATUS_INVALID_PARAMETER;
    return STATUS_GRAPHICS_NO_RECOMMENDED_VIDPN_TOPOLOGY;
}

NTSTATUS DxgkDdiEnumVidPnCofuncModality(HANDLE adapter, const DXGKARG_ENUMVIDPNCOFUNCMODALITY* args) {
    HwState* hw = StartedHw(adapter);
    if (!hw || !args) return STATUS_INVALID_PARAMETER;
    // Scaling and rotation pivots count for both flags because they belong to a path, which has a
    // source and a target. A source pivot therefore leaves the target id unchecked, and a target
    // pivot the source id.
    const bool has_source = args->EnumPivotType == D3DKMDT_EPT_VIDPNSOURCE ||
                            args->EnumPivotType == D3DKMDT_EPT_SCALING ||
                            args->EnumPivotType == D3DKMDT_EPT_ROTATION;
    const bool has_target = args->EnumPivotType == D3DKMDT_EPT_VIDPNTARGET ||
                            args->EnumPivotType == D3DKMDT_EPT_SCALING ||
                            args->EnumPivotType == D3DKMDT_EPT_ROTATION;
    // NOPIVOT sets neither flag and passes with both ids ignored; a pivot type not named here is
    // refused.
    if (!has_source && !has_target && args->EnumPivotType != D3DKMDT_EPT_NOPIVOT) return STATUS_INVALID_PARAMETER;
    if (has_source && !ValidSource(hw, args->VidPnSourceId)) return STATUS_INVALID_PARAMETER;
    if (has_target && !ValidTarget(args->VidPnTargetId)) return STATUS_INVALID_PARAMETER;
    // No mode sets to narrow: the enumeration leaves the VidPN as it is.
    return STATUS_SUCCESS;
}

NTSTATUS DxgkDdiUpdateActiveVidPnPresentPath(HANDLE adapter, const DXGKARG_UPDATEACTIVEVIDPNPRESENTPATH* args) {
    HwState* hw = StartedHw(adapter);
    if (!hw || !args) return STATUS_INVALID_PARAMETER;
    const D3DKMDT_VIDPN_PRESENT_PATH& path = args->VidPnPresentPathInfo;
    // The path is only validated: nothing from it is stored or programmed.
    if (!ValidSource(hw, path.VidPnSourceId) || !ValidTarget(path.VidPnTargetId)) return STATUS_INVALID_PARAMETER;
    return STATUS_SUCCESS;
}

NTSTATUS DxgkDdiCommitVidPn(HANDLE adapter, const DXGKARG_COMMITVIDPN* args) {
    if (!adapter || !args) return STATUS_INVALID_PARAMETER;
    // The empty VidPN has nothing to program; any other would need a mode.
    return args->hFunctionalVidPn == D3DKMDT_HVIDPN_EMPTY ? STATUS_SUCCESS : STATUS_NOT_SUPPORTED;
}

NTSTATUS DxgkDdiSetVidPnSourceAddress(HANDLE adapter, const DXGKARG_SETVIDPNSOURCEADDRESS* args) {
    auto* ctx = static_cast<AdapterContext*>(adapter);
    HwState* hw = StartedHw(adapter);
    if (!hw || !args || !ValidSource(hw, args->VidPnSourceId)) return STATUS_INVALID_PARAMETER;
    // The address registers hold 32 bits.
    const int64_t address = args->PrimaryAddress.QuadPart;
    // QuadPart is signed, so both ends need a test. 0xFFFFFFFF still passes, while 0x100000000 is
    // refused; the cast below would otherwise cut it to 0.
    if (address < 0 || address > static_cast<int64_t>(UINT32_MAX)) return STATUS_INVALID_PARAMETER;
    // Only the address changes: the pitch and format recorded for the
    // source's controller stay in force.
    uint32_t c = 0;
    // The controller found here picks the recorded pitch and format, as a source number need not
    // equal its controller number.
    if (!PointerSourceController(ctx, args->VidPnSourceId, &c)) return STATUS_INVALID_PARAMETER;
    const DisplayHwState& d = hw->display;
    // Handing back the recorded format word means the format register is written only if no format
    // had been set for this controller yet. A false return here includes the case where the BIOS
    // window is not ready, which is not tested above.
    if (!ProgramScanoutAddress(ctx, args->VidPnSourceId, static_cast<uint32_t>(address), d.scanout_pitch[c],
                               d.scanout_format[c])) {
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}

NTSTATUS DxgkDdiSetVidPnSourceVisibility(HANDLE adapter, const DXGKARG_SETVIDPNSOURCEVISIBILITY* args) {
    auto* ctx = static_cast<AdapterContext*>(adapter);
    HwState* hw = StartedHw(adapter);
    // StartedHw gives null for a null handle as well, so this test also guards the later uses of
    // ctx.
    if (!hw || !args || !ValidSource(hw, args->VidPnSourceId)) return STATUS_INVALID_PARAMETER;
    if (args->Visible) {
        DispScreenOn(ctx);
    } else {
        DispScreenOff(ctx);
    }
    return STATUS_SUCCESS;
}
