#include "miniport/core/chip_ops.h"

#include "miniport/core/cbios_chip_table.h"
#include "miniport/bios/chip_clock.h"
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/chip_ops_routines.h"
#include "miniport/core/hw_state.h"
#include "nivra/chip_ids.h"

LONG_PTR ChipOpReturnZero(AdapterContext*, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) { return 0; }
LONG_PTR ChipOpReturnOne(AdapterContext*, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) { return 1; }
LONG_PTR ChipOpEmpty(AdapterContext*, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) { return 0; }

LONG_PTR ParvexTvCapsMask(AdapterContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    return ctx && ctx->chip_kind == nivra::kChipKindS300 ? 0x31FF : 0x1FF;
}

LONG_PTR ParvexTvOp43(AdapterContext*, ULONG_PTR result, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    if (result) *reinterpret_cast<uint32_t*>(result) = 0x100;
    return 0;
}

namespace {

// The Parvex variant; the Ketrin and "other" variants start from it.
void FillParvex(ChipOpFn* s) {
    s[kOpDisplayInit] = ParvexDisplayInit;
    s[kOpSaveDisplayRegs] = ParvexSaveDisplayRegs;
    s[kOpReadEdid] = ParvexReadEdid;
    s[kOpOutputCaps] = ParvexOutputCaps;
    s[kOpRecomputeConfig] = ParvexRecomputeConfig;
    s[kOpChooseDevices] = ParvexChooseDevices;
    s[kOpTvSetStandard] = ParvexTvSetStandard;
    s[kOpTvGetStandard] = ParvexTvGetStandard;
    s[kOpTvCapsMask] = ParvexTvCapsMask;
    s[kOpTvProgramMode] = ParvexTvProgramMode;
    s[kOpTvEncoder11] = ParvexTvEncoder11;
    s[kOpTvSetPosition] = ParvexTvSetPosition;
    s[kOpTvEncoder13] = ParvexTvEncoder13;
    s[kOpReturnZero14] = ChipOpReturnZero;
    s[kOpTvGetPosition] = ParvexTvGetPosition;
    s[kOpTvEncoder16] = ParvexTvEncoder16;
    s[kOpOutputFlags] = ParvexOutputFlags;
    s[kOpTvSetupMode] = ParvexTvSetupMode;
    s[kOpTvQueryMode] = ParvexTvQueryMode;
    s[kOpGetRefresh] = ParvexGetRefresh;
    s[kOpSetRefresh] = ParvexSetRefresh;
    s[kOpTvSetContraction] = ParvexTvSetContraction;
    s[kOpTvContractionStatus] = ParvexTvContractionStatus;
    s[kOpTvGetTechnology] = ParvexTvGetTechnology;
    s[kOpTvSetTechnology] = ParvexTvSetTechnology;
    s[kOpPanelTiming] = ParvexPanelTiming;
    s[kOpPanelSize] = ParvexPanelSize;
    s[kOpCenterExpand] = ParvexCenterExpand;
    s[kOpOutputSetting] = ParvexOutputSetting;
    s[kOpApplyScaling] = ParvexApplyScaling;
    s[kOpTvSetColour] = ParvexTvSetColour;
    s[kOpTvSetFlicker] = ParvexTvSetFlicker;
    s[kOpTvDeviceSwitch] = ParvexTvDeviceSwitch;
    s[kOpTvGetColour] = ParvexTvGetColour;
    s[kOpTvSetSharpness] = ParvexTvSetSharpness;
    s[kOpTvOp43] = ParvexTvOp43;
    s[kOpTvOp44] = ParvexTvOp44;
    s[kOpTvAperture] = ParvexTvAperture;
    s[kOpSetClock] = ParvexSetClock;
    s[kOpGetClock] = ParvexGetClock;
    s[kOpTvApplyContraction] = ParvexTvApplyContraction;
    s[kOpTvGetSharpness] = ParvexTvGetSharpness;
    s[kOpTvOp50] = ParvexTvOp50;
    s[kOpTvOp51] = ParvexTvOp51;
    s[kOpApertureInit] = ApertureInitA;
    s[kOpApertureMap] = ApertureMapA;
    s[kOpApertureRelease] = ApertureReleaseA;
    s[kOpModeCaps] = ParvexModeCaps;
    s[kOpDeviceRefresh] = ParvexDeviceRefresh;
    s[kOpMemoryLayout] = ParvexMemoryLayout;
}

// Ketrin and "other" chips have no TV encoder of their own: slots 10, 11,
// 13 and 16 differ from the Parvex variant, and the output query of slot 4.
void ApplyKetrinEncoderSlots(ChipOpFn* s) {
    s[kOpOutputCaps] = KetrinOutputCaps;
    s[kOpTvProgramMode] = KetrinTvProgramMode;
    s[kOpTvEncoder11] = ChipOpEmpty;
    s[kOpTvEncoder13] = ChipOpEmpty;
    s[kOpTvEncoder16] = ChipOpReturnZero;
}

void FillMolvar(ChipOpFn* s, uint32_t device_id) {
    s[kOpDisplayInit] = MolvarDisplayInit;
    s[kOpSaveDisplayRegs] = MolvarSaveDisplayRegs;
    s[kOpReadEdid] = MolvarReadEdid;
    s[kOpOutputCaps] = KetrinOutputCaps;
    s[kOpRecomputeConfig] = MolvarRecomputeConfig;
    s[kOpChooseDevices] = MolvarChooseDevices;
    s[kOpTvSetStandard] = ParvexTvSetStandard;
    s[kOpTvGetStandard] = MolvarTvGetStandard;
    s[kOpTvCapsMask] = MolvarTvCapsMask;
    s[kOpTvProgramMode] = MolvarTvProgramMode;
    s[kOpTvEncoder11] = MolvarTvEncoder11;
    s[kOpTvSetPosition] = MolvarTvSetPosition;
    s[kOpTvEncoder13] = MolvarTvEncoder13;
    s[kOpReturnZero14] = ChipOpReturnZero;
    s[kOpTvGetPosition] = MolvarTvGetPosition;
    s[kOpTvEncoder16] = MolvarTvEncoder16;
    s[kOpOutputFlags] = MolvarOutputFlags;
    s[kOpTvSetupMode] = MolvarTvSetupMode;
    s[kOpTvQueryMode] = MolvarTvQueryMode;
    s[kOpGetRefresh] = MolvarGetRefresh;
    s[kOpSetRefresh] = MolvarSetRefresh;
    s[kOpTvSetContraction] = MolvarTvSetContraction;
    s[kOpTvContractionStatus] = MolvarTvContractionStatus;
    s[kOpTvGetTechnology] = MolvarTvGetTechnology;
    s[kOpTvSetTechnology] = MolvarTvSetTechnology;
    s[kOpPanelTiming] = MolvarPanelTiming;
    s[kOpPanelSize] = MolvarPanelSize;
    s[kOpCenterExpand] = MolvarCenterExpand;
    s[kOpOutputSetting] = MolvarOutputSetting;
    s[kOpApplyScaling] = MolvarApplyScaling;
    s[kOpTvSetColour] = MolvarTvSetColour;
    s[kOpTvSetFlicker] = MolvarTvSetFlicker;
    s[kOpTvDeviceSwitch] = MolvarTvDeviceSwitch;
    s[kOpTvGetColour] = MolvarTvGetColour;
    s[kOpTvSetSharpness] = ChipOpReturnOne;
    s[kOpTvOp43] = MolvarTvOp43;
    s[kOpTvOp44] = MolvarTvOp44;
    s[kOpTvAperture] = MolvarTvAperture;
    s[kOpSetClock] = MolvarSetClock;
    s[kOpGetClock] = MolvarGetClock;
    s[kOpTvApplyContraction] = MolvarTvApplyContraction;
    s[kOpTvGetSharpness] = ChipOpReturnZero;
    s[kOpTvOp50] = ChipOpReturnOne;
    s[kOpTvOp51] = ChipOpReturnOne;
    const bool hp = device_id == nivra::kDevBrenixHP;
    s[kOpApertureInit] = hp ? ApertureInitB : ApertureInitC;
    s[kOpApertureMap] = hp ? ApertureMapB : ApertureMapC;
    s[kOpApertureRelease] = hp ? ApertureReleaseB : ApertureReleaseC;
    s[kOpModeCaps] = MolvarModeCaps;
    s[kOpDeviceRefresh] = MolvarDeviceRefresh;
    s[kOpMemoryLayout] = MolvarMemoryLayout;
}

}  // namespace

void ChipOpsFill(AdapterContext* ctx, uint32_t family_code) {
    if (!ctx) return;
    ChipOpFn* s = ctx->chip_ops.slot;
    for (uint32_t i = 0; i < kChipOpSlotCount; ++i) s[i] = nullptr;
    if (family_code == nivra::kFamilyMolvar) {
        FillMolvar(s, ctx->hw ? ctx->hw->device_id : 0);
    } else {
        FillParvex(s);
        if (family_code == nivra::kFamilyKetrin) {
            ApplyKetrinEncoderSlots(s);
            s[kOpMemoryLayout] = KetrinMemoryLayout;
        } else if (family_code != nivra::kFamilyParvex) {
            ApplyKetrinEncoderSlots(s);
        }
    }
    CbiosFillChipTable(&ctx->second_table, family_code);
}

LONG_PTR ChipOpCall(AdapterContext* ctx, uint32_t slot, ULONG_PTR a1, ULONG_PTR a2, ULONG_PTR a3,
                    ULONG_PTR a4, LONG_PTR missing) {
    if (!ctx || slot >= kChipOpSlotCount || !ctx->chip_ops.slot[slot]) return missing;
    return ctx->chip_ops.slot[slot](ctx, a1, a2, a3, a4);
}
