// The VidPN callbacks of a driver that keeps no mode list: only the empty
// VidPN (no paths) is supported and committed, no VidPN or topology is
// recommended, and a source's scan-out address and visibility go to the
// chip directly.
#pragma once
#include "platform/base/types.h"
#include "platform/dxgkrnl/dxgk_display.h"

NTSTATUS DxgkDdiIsSupportedVidPn(HANDLE adapter, DXGKARG_ISSUPPORTEDVIDPN* args);
NTSTATUS DxgkDdiRecommendFunctionalVidPn(HANDLE adapter, const DXGKARG_RECOMMENDFUNCTIONALVIDPN* args);
NTSTATUS DxgkDdiEnumVidPnCofuncModality(HANDLE adapter, const DXGKARG_ENUMVIDPNCOFUNCMODALITY* args);
NTSTATUS DxgkDdiSetVidPnSourceAddress(HANDLE adapter, const DXGKARG_SETVIDPNSOURCEADDRESS* args);
NTSTATUS DxgkDdiSetVidPnSourceVisibility(HANDLE adapter, const DXGKARG_SETVIDPNSOURCEVISIBILITY* args);
NTSTATUS DxgkDdiCommitVidPn(HANDLE adapter, const DXGKARG_COMMITVIDPN* args);
NTSTATUS DxgkDdiUpdateActiveVidPnPresentPath(HANDLE adapter, const DXGKARG_UPDATEACTIVEVIDPNPRESENTPATH* args);
NTSTATUS DxgkDdiRecommendVidPnTopology(HANDLE adapter, const DXGKARG_RECOMMENDVIDPNTOPOLOGY* args);
