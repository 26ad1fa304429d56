#include "miniport/display/power/device_power.h"

#include "miniport/core/bios_regs.h"
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/adapter_services.h"
#include "miniport/display/outputs/children.h"
#include "miniport/core/hw_state.h"
#include "miniport/submit/interrupts.h"
#include "miniport/display/power/power_saving.h"
#include "miniport/display/power/screen.h"
#include "platform/base/status.h"

namespace {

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
        default: return 0x30;
    }
}

void SetOutputPower(HwState* hw, ULONG bit, ULONG state) {
    if (bit == kDevCrt || bit == kDevCrt2) {
        BiosModifyCrtc(hw, kCrtcSyncControl, kCrtcSyncMask, SyncField(state));
    }
    const auto mask = static_cast<uint8_t>(bit);
    if (state == VideoPowerOn) {
        BiosModifyCrtc(hw, kCrtcOutputPowerDown, mask, 0);
    } else {
        BiosModifyCrtc(hw, kCrtcOutputPowerDown, 0, mask);
    }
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
    if (state < VideoPowerOn || state > VideoPowerShutdown) return ERROR_INVALID_PARAMETER;
    if (device_uid == DISPLAY_ADAPTER_HW_ID) {
        SetAdapterPower(ctx, state);
        hw->display.device_power[kDevicePowerAdapterSlot] = state;
        return NO_ERROR;
    }
    const ULONG bit = ChildUidToDeviceBit(device_uid);
    if (bit == 0) return ERROR_INVALID_PARAMETER;
    SetOutputPower(hw, bit, state);
    hw->display.device_power[SlotOf(bit)] = state;
    return NO_ERROR;
}
