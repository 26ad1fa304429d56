// ChipOps: the per-chip operation table inside view 0's AdapterContext.
// Adapter initialisation fills it once per start from the chip family code;
// afterwards display, TV, clock and memory code calls a slot with the adapter
// context first and never tests the family itself.
//
// Every slot has the same shape: the adapter context and up to four machine
// words whose meaning is the slot's own (integers, or pointers cast to
// ULONG_PTR). Typed wrappers (ChipGetClock, ...) sit on top where the
// arguments are known.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/types.h"

struct AdapterContext;

using ChipOpFn = LONG_PTR (*)(AdapterContext* ctx, ULONG_PTR a1, ULONG_PTR a2, ULONG_PTR a3,
                              ULONG_PTR a4);

enum ChipOpSlot : uint32_t {
    kOpDisplayInit = 0,          // per-output display initialisation by output id
    kOpSaveDisplayRegs = 2,      // save the view's display registers into its display-path block
    kOpReadEdid = 3,             // read an output's EDID block over DDC
    kOpOutputCaps = 4,           // output capability query by output type
    kOpRecomputeConfig = 5,      // recompute the configuration of both display controllers
    kOpChooseDevices = 6,        // choose the active display devices
    kOpTvSetStandard = 7,
    kOpTvGetStandard = 8,
    kOpTvCapsMask = 9,           // 0x31FF for chip kind 11, else 0x1FF
    kOpTvProgramMode = 10,       // program the TV encoder for the current mode
    kOpTvEncoder11 = 11,         // encoder operation of Parvex and Molvar parts only
    kOpTvSetPosition = 12,
    kOpTvEncoder13 = 13,         // encoder operation of Parvex and Molvar parts only
    kOpReturnZero14 = 14,        // returns 0
    kOpTvGetPosition = 15,
    kOpTvEncoder16 = 16,
    kOpOutputFlags = 17,         // per-controller panel and TV output flags
    kOpTvSetupMode = 18,
    kOpTvQueryMode = 19,
    kOpGetRefresh = 27,
    kOpSetRefresh = 28,
    kOpTvSetContraction = 29,
    kOpTvContractionStatus = 30,
    kOpTvGetTechnology = 31,
    kOpTvSetTechnology = 32,
    kOpPanelTiming = 33,
    kOpPanelSize = 34,
    kOpCenterExpand = 35,
    kOpOutputSetting = 36,
    kOpApplyScaling = 37,
    kOpTvSetColour = 38,
    kOpTvSetFlicker = 39,
    kOpTvDeviceSwitch = 40,
    kOpTvGetColour = 41,
    kOpTvSetSharpness = 42,
    kOpTvOp43 = 43,              // non-Molvar: stores 0x100 in its result argument, returns 0
    kOpTvOp44 = 44,
    kOpTvAperture = 45,          // TV aperture and adaptive flicker filter
    kOpSetClock = 46,            // ChipSetClock
    kOpGetClock = 47,            // ChipGetClock
    kOpTvApplyContraction = 48,
    kOpTvGetSharpness = 49,
    kOpTvOp50 = 50,
    kOpTvOp51 = 51,
    kOpApertureInit = 52,
    kOpApertureMap = 53,
    kOpApertureRelease = 54,
    kOpModeCaps = 55,            // mode and bandwidth capability query
    kOpDeviceRefresh = 56,       // refresh rate to use for a device type
    kOpMemoryLayout = 57,        // memory layout of the chip
};

constexpr uint32_t kChipOpSlotCount = 58;

struct ChipOps {
    ChipOpFn slot[kChipOpSlotCount];  // zero before the fill; 1 and 20-26 stay zero
};
static_assert(sizeof(ChipOps) == kChipOpSlotCount * sizeof(void*));

// Fills view `ctx`'s table for `family_code` (Molvar, Ketrin, Parvex; any
// other code takes the variant of family 0), then hands the family code to
// the video-BIOS services' table fill. The Molvar variant reads the device id
// from the hardware state to choose its aperture routines.
void ChipOpsFill(AdapterContext* ctx, uint32_t family_code);

// Calls `slot` of `ctx`'s table. A slot that is never filled (or out of
// range) is not called and answers `missing`.
LONG_PTR ChipOpCall(AdapterContext* ctx, uint32_t slot, ULONG_PTR a1 = 0, ULONG_PTR a2 = 0,
                    ULONG_PTR a3 = 0, ULONG_PTR a4 = 0, LONG_PTR missing = 0);

// Routines that only return a constant; the returns-0 routine also serves
// callbacks that must succeed without doing anything.
LONG_PTR ChipOpReturnZero(AdapterContext*, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR);
LONG_PTR ChipOpReturnOne(AdapterContext*, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR);
LONG_PTR ChipOpEmpty(AdapterContext*, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR);
