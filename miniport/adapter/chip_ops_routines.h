// The routines behind the ChipOps slots, by family variant: Parvex (P),
// Ketrin (K) and Molvar (M), and the aperture variants A (non-Molvar
// families), B (Brenix HP) and C (other Molvar-family devices). Each routine
// is defined by the code that implements its slot. Routines whose code has
// not been written yet have a placeholder in chip_ops_placeholders.cpp that
// does nothing and answers 0 (FALSE for the aperture slots); the code that
// implements one deletes its line there.
#pragma once
#include "miniport/core/chip_ops.h"

#define NIVRA_DECLARE_CHIP_OP(name) \
    LONG_PTR name(AdapterContext* ctx, ULONG_PTR a1, ULONG_PTR a2, ULONG_PTR a3, ULONG_PTR a4);

// Display paths (slots 0-6, 17, 27-28, 33-37, 55-57).
#define NIVRA_DISPLAY_CHIP_OPS(X)                                                               \
    X(ParvexDisplayInit) X(MolvarDisplayInit)                                                   \
    X(ParvexSaveDisplayRegs) X(MolvarSaveDisplayRegs)                                           \
    X(ParvexReadEdid) X(MolvarReadEdid)                                                         \
    X(ParvexOutputCaps) X(KetrinOutputCaps)                                                     \
    X(ParvexRecomputeConfig) X(MolvarRecomputeConfig)                                           \
    X(ParvexChooseDevices) X(MolvarChooseDevices)                                               \
    X(ParvexOutputFlags) X(MolvarOutputFlags)                                                   \
    X(ParvexGetRefresh) X(MolvarGetRefresh)                                                     \
    X(ParvexSetRefresh) X(MolvarSetRefresh)                                                     \
    X(ParvexPanelTiming) X(MolvarPanelTiming)                                                   \
    X(ParvexPanelSize) X(MolvarPanelSize)                                                       \
    X(ParvexCenterExpand) X(MolvarCenterExpand)                                                 \
    X(ParvexOutputSetting) X(MolvarOutputSetting)                                               \
    X(ParvexApplyScaling) X(MolvarApplyScaling)                                                 \
    X(ParvexModeCaps) X(MolvarModeCaps)                                                         \
    X(ParvexDeviceRefresh) X(MolvarDeviceRefresh)                                               \
    X(ParvexMemoryLayout) X(KetrinMemoryLayout) X(MolvarMemoryLayout)

// TV output (slots 7-16, 18-19, 29-32, 38-45, 48-51).
#define NIVRA_TV_CHIP_OPS(X)                                                                    \
    X(ParvexTvSetStandard)                                                                      \
    X(ParvexTvGetStandard) X(MolvarTvGetStandard)                                               \
    X(MolvarTvCapsMask)                                                                         \
    X(ParvexTvProgramMode) X(KetrinTvProgramMode) X(MolvarTvProgramMode)                        \
    X(ParvexTvEncoder11) X(MolvarTvEncoder11)                                                   \
    X(ParvexTvSetPosition) X(MolvarTvSetPosition)                                               \
    X(ParvexTvEncoder13) X(MolvarTvEncoder13)                                                   \
    X(ParvexTvGetPosition) X(MolvarTvGetPosition)                                               \
    X(ParvexTvEncoder16) X(MolvarTvEncoder16)                                                   \
    X(ParvexTvSetupMode) X(MolvarTvSetupMode)                                                   \
    X(ParvexTvQueryMode) X(MolvarTvQueryMode)                                                   \
    X(ParvexTvSetContraction) X(MolvarTvSetContraction)                                         \
    X(ParvexTvContractionStatus) X(MolvarTvContractionStatus)                                   \
    X(ParvexTvGetTechnology) X(MolvarTvGetTechnology)                                           \
    X(ParvexTvSetTechnology) X(MolvarTvSetTechnology)                                           \
    X(ParvexTvSetColour) X(MolvarTvSetColour)                                                   \
    X(ParvexTvSetFlicker) X(MolvarTvSetFlicker)                                                 \
    X(ParvexTvDeviceSwitch) X(MolvarTvDeviceSwitch)                                             \
    X(ParvexTvGetColour) X(MolvarTvGetColour)                                                   \
    X(ParvexTvSetSharpness)                                                                     \
    X(MolvarTvOp43)                                                                             \
    X(ParvexTvOp44) X(MolvarTvOp44)                                                             \
    X(ParvexTvAperture) X(MolvarTvAperture)                                                     \
    X(ParvexTvApplyContraction) X(MolvarTvApplyContraction)                                     \
    X(ParvexTvGetSharpness)                                                                     \
    X(ParvexTvOp50)                                                                             \
    X(ParvexTvOp51)

// Graphics aperture (slots 52-54).
#define NIVRA_APERTURE_CHIP_OPS(X)                                                              \
    X(ApertureInitA) X(ApertureMapA) X(ApertureReleaseA)                                        \
    X(ApertureInitB) X(ApertureMapB) X(ApertureReleaseB)                                        \
    X(ApertureInitC) X(ApertureMapC) X(ApertureReleaseC)

NIVRA_DISPLAY_CHIP_OPS(NIVRA_DECLARE_CHIP_OP)
NIVRA_TV_CHIP_OPS(NIVRA_DECLARE_CHIP_OP)
NIVRA_APERTURE_CHIP_OPS(NIVRA_DECLARE_CHIP_OP)

// Slots whose behaviour the table itself fixes (chip_ops.cpp).
NIVRA_DECLARE_CHIP_OP(ParvexTvCapsMask)  // 0x31FF for chip kind 11, else 0x1FF
NIVRA_DECLARE_CHIP_OP(ParvexTvOp43)      // stores 0x100 at the address in a1, returns 0
