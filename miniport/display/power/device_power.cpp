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
    if (state < VideoPowerOn || state > VideoPowerShutdown) return ERROR_INVALID_PARAMETER;
    if (device_uid == DISPLAY_ADAPTER_HW_ID) {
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

uint32_t DispPowerDevices(AdapterContext* ctx, uint32_t iga, uint32_t devices, bool on) {
    if (!ctx || !ctx->hw) return ERROR_INVALID_PARAMETER;
    BiosCallBlock call{};
    call.eax = on ? kVbeDevicePowerOn : kVbeDevicePowerOff;
    call.ebx = iga;
    call.ecx = devices;
    const uint32_t result = CallVideoBios(ctx, &call);
    if (result != NO_ERROR) return result;
    return static_cast<uint16_t>(call.eax) == kVbeSuccess ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

namespace {

// Powers each controller's set from `sets` on or off, skipping empty sets and,
// with `changed_only`, the controllers whose two sets agree. Every controller
// is tried; the first failure is the result.
uint32_t PowerIgas(AdapterContext* ctx, bool on, bool from_hw_state, bool changed_only) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    if (!hw) return ERROR_INVALID_PARAMETER;
    uint32_t first_failure = NO_ERROR;
    for (uint32_t iga = 0; iga < 2; ++iga) {
        const uint32_t current = hw->display.iga_output[iga].devices;
        const uint32_t requested = ctx->display.requested_iga_devices[iga];
        if (changed_only && current == requested) continue;
        const uint32_t set = from_hw_state ? current : requested;
        if (set == 0) continue;
        const uint32_t result = DispPowerDevices(ctx, iga, set, on);
        if (result != NO_ERROR) {
            DbgPrint("NivraKMD: power %s of devices 0x%X on IGA%u failed: %u\n", on ? "on" : "off",
                     static_cast<unsigned>(set), static_cast<unsigned>(iga + 1), static_cast<unsigned>(result));
            if (first_failure == NO_ERROR) first_failure = result;
        }
    }
    return first_failure;
}

}  // namespace

uint32_t DispPowerIgaDevices(AdapterContext* ctx, uint32_t on) {
    return PowerIgas(ctx, on != 0, on != 0, false);
}

uint32_t DispPowerChangedIgaDevices(AdapterContext* ctx, uint32_t on) {
    return PowerIgas(ctx, on != 0, on == 0, true);
}
