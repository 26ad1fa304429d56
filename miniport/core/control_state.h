// State of the private control interface and of the escape sub-requests,
// kept in the hardware state (HwState::control). Separate from control.h so
// that hw_state.h can hold it without the dispatcher's declarations.
//
// Device words use the hardware state's device bits (display_paths.h:
// kDevCrt ...); the control interface converts them to and from its own
// interface bits (control.h). The power-saving selection, the gamma state
// and the device words of the display controllers are kept by the display
// paths (HwState::display).
#pragma once
#include <cstdint>
#include "platform/base/types.h"
#include "platform/ntos/ntos.h"

struct AdapterContext;
struct HandleTable;
struct HwState;

// Display configuration kinds.
constexpr uint32_t kConfigSingle = 0;
constexpr uint32_t kConfigDualController = 1;  // two controllers driven as one desktop
constexpr uint32_t kConfigSecond = 2;          // the second configuration kind

// Running-flag bits (0x232024, 0x232404).
constexpr uint32_t kRunPowerSaving = 0x100000;
constexpr uint32_t kRunSwitchRequested = 0x1000;

// TV and HDTV output records.
struct ControlTvRecord {
    uint32_t controller;        // display controller that drives the output
    uint8_t standard;           // TV standard code
    uint16_t mode_word;
    uint32_t output_state;      // 0x232444 / 0x232448
    uint32_t flags;             // 0x2324D4
    uint32_t source;            // 0x2324D8: the output's mode-source word
    uint32_t wanted;            // requested by the last device switch
    uint32_t position[5];       // x, y, width, height, overscan (0x232498-0x2324B0)
    uint32_t flicker_filter;    // adaptive flicker filter on / off
    uint32_t scaling_factor;    // bits of the float of 0x232684 / 0x232688
    uint32_t enhancement[5];    // picture-enhancement settings (0x232698-0x2326A0)
    uint32_t enhancement_valid;
};

struct ControlHdtvRecord {
    uint32_t controller;
    uint32_t standard;          // standard code (0x20, 0x10, 0 ... )
    uint32_t request;           // the last request word of 0x232638
    uint32_t source;            // the output's mode-source word
};

// A digital display or the built-in panel as the panel description reads it.
struct ControlPanelRecord {
    uint32_t native_size;       // width << 16 | height
    uint32_t refresh_rate;
    uint32_t mode_source;       // 1: the scaler
    uint32_t second_source;
    uint32_t scaling_source;    // 0x23264C / 0x232650: 1 or 2
    uint32_t expand;
};

// The last value written to a registry value (valid once `known`).
struct ControlRegistryMemo {
    uint8_t known;
    uint32_t value;
};

// The companion component's hand-over fields (0x23207C).
using ControlRegisterWaitFn = BOOLEAN (*)(volatile uint32_t* reg, uint32_t value, uint32_t mask,
                                          uint32_t condition, AdapterContext* ctx);
using ControlMutexFn = BOOLEAN (*)(HwState* hw, BOOLEAN acquire);
using ControlSpinLockFn = void (*)(ULONG acquire, ULONG lock, ULONG word1, ULONG word2);

struct ControlState {
    HandleTable* handles;       // ids handed to user mode (handle_table.h)

    // Display devices (the active-device word and the controllers' devices
    // are the display paths': HwState::display).
    uint32_t previous_devices;  // before the last switch
    uint32_t configuration_kind;     // kConfig*
    uint32_t running_flags;          // kRun*
    uint8_t digital_outputs_enabled;
    uint8_t switching_forbidden;     // the hardware state forbids device switching
    uint8_t hotkey_path;             // a switch comes from a hot key
    uint8_t hotkey_allowed;          // hot-key switching allowed (0x232404 bit 8)
    uint8_t hotkey_event;            // reported once by 0x232400 on the dual-controller kind
    uint8_t hotkey_enabled;          // 0x232584
    uint8_t hotkey_bit3;             // 0x2325D0 / 0x2325D4
    uint8_t panel_pair;              // one panel pair: the hot key uses bit 0x10
    uint8_t device_switched;         // a device switch happened
    uint8_t dual_view;               // 0x23048C
    uint8_t hdtv_capable;
    uint32_t saved_device_word;      // devices whose outputs are enabled after a switch
    uint32_t version_word;           // 0x232410
    uint32_t display_option;         // 0x232528 / 0x23252C
    uint32_t display_control;        // 0x232068
    uint32_t output_settings[3];     // 0x232608
    uint32_t configuration_word;     // 0x232514
    uint32_t tv_wanted;
    uint32_t hdtv_wanted;

    // Start-up identity of the interface (adapter identification record).
    uint32_t interface_kind;         // 1 or 2, else 0
    uint32_t interface_status;       // bits 16-23 reported when the kind is 1
    uint8_t reserved_area_hidden;    // the reserved area is not reported

    ControlTvRecord tv;
    ControlHdtvRecord hdtv;
    ControlPanelRecord panel;        // the built-in panel
    ControlPanelRecord digital[2];   // interface 16 (state 0x20) and 512 (state 0x10)
    ControlPanelRecord hdtv_scaling; // interface 64

    // Refresh-rate override (0x232644 / 0x232648).
    uint8_t refresh_override_supported;
    uint32_t refresh_override_mode;
    uint32_t refresh_override_value;
    uint32_t current_refresh;

    // Registry values of the display requests, written only when they
    // change: the last value each one was given.
    ControlRegistryMemo force_refresh;       // "ForceRefreshRate"
    ControlRegistryMemo override_status;     // "RRateOverRideStatus"
    ControlRegistryMemo override_value;      // "RRateOverRideValue"
    ControlRegistryMemo power_selection;     // "PowerSaveSelection"
    ControlRegistryMemo screen_position[8];  // per device bit 0x01..0x80
    uint32_t pending_devices;                // stored by 0x232404, applied by 0x232588

    // Display timer (0x232054 / 0x232058): the running flag is set under the lock.
    KSPIN_LOCK timer_lock;
    uint8_t timer_running;
    uint32_t timer_ticks;

    // Aperture pages handed out through 0x2325C0.
    uint32_t aperture_pages_used;
    uint8_t aperture_forbidden;

    // Mappings recorded in the hardware state.
    uint64_t public_range_address;   // 0x230460
    uint64_t primary_address;        // 0x230474 on the primary surface

    // Screen-saver hook (0x232678).
    uint8_t saver_in_use[2];         // per view
    uint8_t saver_saved;
    uint8_t saver_fields[2];         // the two sequencer fields
    uint32_t saver_settings[3];

    // Companion component (0x23207C).
    uint8_t handed_over;             // the first hand-over of this start has run
    ControlRegisterWaitFn register_wait;
    AdapterContext* register_wait_context;
    ControlMutexFn mutex_routine;
    ControlSpinLockFn spin_lock_routine;
    uint8_t may_sleep;
    KMUTEX* companion_mutex;
    HANDLE mutex_owner;
    LONG mutex_count;
    KTIMER wait_timer;
};
