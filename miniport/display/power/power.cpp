/*
 * Carries out the graphics kernel's power and reset callbacks through the display and engine
 * routines. A power change is translated into a video power state and passed on; for the adapter
 * it is framed by TV work, with the standards kept before power goes down and the settings
 * restored after it returns. Timeout recovery has two halves: the first callback resets the
 * engine, the second turns vertical sync reporting back on. The power and device reset callbacks
 * log a failure instead of returning it.
 */
#include "miniport/display/power/power.h"

#include "miniport/bios/cbios_call.h"
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/adapter_services.h"
#include "miniport/submit/engine_reset.h"
#include "miniport/tv/tv_settings.h"
#include "miniport/core/hw_state.h"
#include "miniport/display/power/device_power.h"
#include "platform/ntos/ntos.h"

ULONG VideoPowerStateFor(DEVICE_POWER_STATE state, POWER_ACTION action) {
    // A device that goes to D0 gets the on state even while a hibernate or shutdown action is
    // under way.
    if (state != PowerDeviceD0) {
        if (action == PowerActionHibernate) return VideoPowerHibernate;
        if (action == PowerActionShutdown || action == PowerActionShutdownReset ||
            action == PowerActionShutdownOff) {
            return VideoPowerShutdown;
        }
    }
    // The remaining states pass by number, which works because the two enumerations line up: D0 is
    // 1 like VideoPowerOn, and D3 is 4 like VideoPowerOff.
    return state;
}

NTSTATUS DxgkDdiSetPowerState(PVOID miniport_device_context, ULONG device_uid,
                              DEVICE_POWER_STATE device_power_state, POWER_ACTION action_type) {
    auto* ctx = static_cast<AdapterContext*>(miniport_device_context);
    VIDEO_POWER_MANAGEMENT power{};
    power.Length = sizeof(power);
    power.DPMSVersion = 0;
    power.PowerState = VideoPowerStateFor(device_power_state, action_type);
    HwState* hw = ctx ? ctx->hw : nullptr;
    const bool adapter = hw && device_uid == DISPLAY_ADAPTER_HW_ID;
    // This has to be read before DispSetDevicePower overwrites the slot. Only a recorded state
    // above on counts as a return from low power, so a second request for on, or a slot still at
    // 0, does not restore the TV settings again.
    const ULONG before = adapter ? hw->display.device_power[kDevicePowerAdapterSlot] : 0;
    // The encoder loses its settings with the adapter's power: the standards
    // in force are kept on the way down, and the way back up restores the
    // TV settings as the start does.
    if (adapter && power.PowerState != VideoPowerOn) TvKeepStandards(ctx);
    const uint32_t result = DispSetDevicePower(ctx, device_uid, &power);
    if (result != NO_ERROR) {
        DbgPrint("NivraKMD: power state %u of device 0x%X: %u\n", static_cast<unsigned>(power.PowerState),
                 static_cast<unsigned>(device_uid), static_cast<unsigned>(result));
    }
    if (adapter && result == NO_ERROR && power.PowerState == VideoPowerOn && before > VideoPowerOn) {
        const uint32_t status = TvInitSettings(ctx);
        if (status != NO_ERROR) DbgPrint("NivraKMD: TV settings after power-up: %u\n", static_cast<unsigned>(status));
    }
    return STATUS_SUCCESS;
}

NTSTATUS DxgkDdiResetFromTimeout(HANDLE adapter) {
    return EngineReset(static_cast<AdapterContext*>(adapter));
}

NTSTATUS DxgkDdiRestartFromTimeout(HANDLE adapter) {
    auto* ctx = static_cast<AdapterContext*>(adapter);
    if (ctx && ctx->hw) ctx->hw->vsync_reporting = 1;
    return STATUS_SUCCESS;
}

void DxgkDdiResetDevice(PVOID miniport_device_context) {
    auto* ctx = static_cast<AdapterContext*>(miniport_device_context);
    if (!ctx || !ctx->hw) return;
    const NTSTATUS reset = EngineReset(ctx);
    if (!NT_SUCCESS(reset)) {
        DbgPrint("NivraKMD: device reset: the engine did not come back (0x%08X)\n", static_cast<unsigned>(reset));
    }
    BiosCallBlock call{};
    call.eax = kResetVbeFunction;
    call.ebx = kResetVbeMode;
    CallVideoBios(ctx, &call);
}
