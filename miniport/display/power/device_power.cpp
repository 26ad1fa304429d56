/*
 * Puts one output or the whole adapter into a video power state and records the state once the
 * change is made. An output goes through the video BIOS and, for a CRT, the sync control register;
 * the adapter goes through the screen, the clocks and the interrupt enables. All recorded states
 * share one array, indexed by the position of the output's device bit, with a slot of its own for
 * the adapter.
 */
#include "miniport/display/power/device_power.h"

#include "miniport/bios/cbios_devices.h"
#include "miniport/core/bios_regs.h"
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/adapter_services.h"
#include "miniport/display/outputs/children.h"
#include "miniport/core/hw_state.h"
#include "miniport/submit/interrupts.h"
#include "miniport/display/power/power_saving.h"
#include "miniport/display/power/screen.h"
#include "platform/base/status.h"
#include "platform/ntos/ntos.h"

namespace {

// Gives the position of the highest set bit: 0x01 gives 0 and 0x20 gives 5. A value of 0 also
// gives 0, so the caller rules it out first.
uint32_t SlotOf(ULONG bit) {
    uint32_t slot = 0;
    while (bit > 1) {
        bit >>= 1;
        ++slot;
    }
    return slot;
}

// Sync field of the CRT's power-management states.
uint8_t SyncField(ULONG state) {
    switch (state) {
        case VideoPowerOn: return 0x00;
        case VideoPowerStandBy: return 0x10;
        case VideoPowerSuspend: return 0x20;
        // Off, hibernate and shutdown look the same to a CRT: both sync signals stop.
        default: return 0x30;
    }
}

// The output is powered down in any state other than on (through the video
// BIOS, on the controller whose device set holds it, else IGA1), and a CRT
// takes the state through its sync signals.
uint32_t SetOutputPower(AdapterContext* ctx, ULONG bit, ULONG state) {
    const uint32_t iga = IgaOfDevice(ctx->hw->display, bit);
    const uint32_t result = DispPowerDevices(ctx, iga == kNoIga ? 0 : iga, bit, state == VideoPowerOn);
    if (result != NO_ERROR) return result;
    if (bit == kDevCrt || bit == kDevCrt2) {
        BiosModifyCrtc(ctx->hw, kCrtcSyncControl, kCrtcSyncMask, SyncField(state));
    }
    return NO_ERROR;
}

void SetAdapterPower(AdapterContext* ctx, ULONG state) {
    if (state == VideoPowerOn) {
        DispScreenOn(ctx);
        DispApplyPowerSaving(ctx);
        ApplyInterruptEnables(ctx);
    } else {
        WaitEngineIdle(ctx);
        DispScreenOff(ctx);
    }
}

}  // namespace

uint32_t DispSetDevicePower(AdapterContext* ctx, ULONG device_uid, const VIDEO_POWER_MANAGEMENT* power) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw || !hw->access.write8 || !power) return ERROR_INVALID_PARAMETER;
    const ULONG state = power->PowerState;
    // Unspecified (0) and anything above 6 are refused before any hardware is touched.
    if (state < VideoPowerOn || state > VideoPowerShutdown) return ERROR_INVALID_PARAMETER;
    if (device_uid == DISPLAY_ADAPTER_HW_ID) {
        // The adapter path reports no status, so its new state is recorded whatever the steps
        // inside achieved.
        SetAdapterPower(ctx, state);
        hw->display.device_power[kDevicePowerAdapterSlot] = state;
        return NO_ERROR;
    }
    const ULONG bit = ChildUidToDeviceBit(device_uid);
    if (bit == 0) return ERROR_INVALID_PARAMETER;
    const uint32_t result = SetOutputPower(ctx, bit, state);
    if (result != NO_ERROR) return result;
    hw->display.device_power[SlotOf(bit)] = state;
    return NO_ERROR;
}
