#include "miniport/display/power/power.h"

#include "miniport/bios/cbios_call.h"
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/adapter_services.h"
#include "miniport/submit/engine_reset.h"
#include "miniport/core/hw_state.h"
#include "miniport/display/power/device_power.h"
#include "platform/ntos/ntos.h"

ULONG VideoPowerStateFor(DEVICE_POWER_STATE state, POWER_ACTION action) {
    if (state != PowerDeviceD0) {
        if (action == PowerActionHibernate) return VideoPowerHibernate;
        if (action == PowerActionShutdown || action == PowerActionShutdownReset ||
            action == PowerActionShutdownOff) {
            return VideoPowerShutdown;
        }
    }
    return state;
}

NTSTATUS DxgkDdiSetPowerState(PVOID miniport_device_context, ULONG device_uid,
                              DEVICE_POWER_STATE device_power_state, POWER_ACTION action_type) {
    auto* ctx = static_cast<AdapterContext*>(miniport_device_context);
    VIDEO_POWER_MANAGEMENT power{};
    power.Length = sizeof(power);
    power.DPMSVersion = 0;
    power.PowerState = VideoPowerStateFor(device_power_state, action_type);
    DispSetDevicePower(ctx, device_uid, &power);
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
