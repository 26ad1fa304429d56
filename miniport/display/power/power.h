// Power and reset callbacks: DxgkDdiSetPowerState hands the new state of an
// output or of the adapter to the display paths' per-device power routine;
// the timeout and reset callbacks reset the engine.
#pragma once
#include <cstdint>
#include "platform/base/status.h"
#include "platform/base/types.h"
#include "platform/dxgkrnl/dxgkrnl.h"

// The video power state that DxgkDdiSetPowerState passes on: the device
// power state, except hibernate and shutdown when the device leaves D0.
ULONG VideoPowerStateFor(DEVICE_POWER_STATE state, POWER_ACTION action);

// Always STATUS_SUCCESS.
NTSTATUS DxgkDdiSetPowerState(PVOID miniport_device_context, ULONG device_uid,
                              DEVICE_POWER_STATE device_power_state, POWER_ACTION action_type);
// EngineReset. Its status: STATUS_SUCCESS once the engine runs again (or
// was idle), STATUS_IO_TIMEOUT when it stays busy through the reset, so the
// graphics kernel does not take a hung engine for a restarted one.
NTSTATUS DxgkDdiResetFromTimeout(HANDLE adapter);
// Vertical syncs are reported again (no register is touched); STATUS_SUCCESS.
NTSTATUS DxgkDdiRestartFromTimeout(HANDLE adapter);
// EngineReset, then the video BIOS's VESA mode set of mode 0x12 (AX 0x4F02,
// BX 0x12), which leaves the display in a plain VGA mode. The routine has no
// status to return: an engine that stays busy is reported in the debug
// output, and the mode set is still made so that the display is usable.
void DxgkDdiResetDevice(PVOID miniport_device_context);

constexpr uint32_t kResetVbeFunction = 0x4F02;
constexpr uint32_t kResetVbeMode = 0x12;
