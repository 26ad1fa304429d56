// The per-device power routine of the display paths: puts one output (by
// child uid) or the whole adapter (DISPLAY_ADAPTER_HW_ID) into a video power
// state.
//
// Outputs: every output is powered down through the video BIOS (device
// power off, 0x4F61, on the controller that drives it) in any state other
// than on and powered up (0x4F60) in the on state; a CRT output also takes
// the display power-management states through its sync signals (CRTC
// register 0x36 bits 4-5: 1 standby with the horizontal sync off, 2 suspend
// with the vertical sync off, 3 both off). The adapter: leaving the on state waits
// for the engines and blanks the screen; returning to it unblanks the screen
// and re-applies power saving and the interrupt enables.
#pragma once
#include <cstdint>
#include "miniport/display/outputs/iga_power.h"
#include "platform/base/types.h"

struct AdapterContext;

enum VIDEO_POWER_STATE : ULONG {
    VideoPowerUnspecified = 0,
    VideoPowerOn = 1,
    VideoPowerStandBy = 2,
    VideoPowerSuspend = 3,
    VideoPowerOff = 4,
    VideoPowerHibernate = 5,
    VideoPowerShutdown = 6,
};

struct VIDEO_POWER_MANAGEMENT {
    ULONG Length;       // sizeof(VIDEO_POWER_MANAGEMENT)
    ULONG DPMSVersion;
    ULONG PowerState;   // VIDEO_POWER_STATE
};

constexpr uint8_t kCrtcSyncControl = 0x36;
constexpr uint8_t kCrtcSyncMask = 0x30;
constexpr uint8_t kCrtcOutputPowerDown = 0xD6;

// The power slot of the adapter in DisplayHwState::device_power.
constexpr uint32_t kDevicePowerAdapterSlot = 7;

// NO_ERROR; ERROR_INVALID_PARAMETER without a started adapter or record, for
// a uid that names no output, or a state outside On..Shutdown; the video
// BIOS's failure (below) for an output it did not power. A failed output
// keeps its recorded state and its sync signals.
uint32_t DispSetDevicePower(AdapterContext* ctx, ULONG device_uid, const VIDEO_POWER_MANAGEMENT* power);
