// The display requests of the control interface: devices and configuration,
// scaling, position and timing, gamma, the refresh-rate override, hot keys
// and the power-saving selection. The TV and HDTV requests are in
// control_tv.cpp.
#include <cstring>
#include "miniport/bios/hw_registers.h"
#include "miniport/bios/registry_params.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/chip_ops.h"
#include "miniport/control/control_display.h"
#include "miniport/control/control_internal.h"
#include "miniport/core/hw_access.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/kernel_services.h"
#include "miniport/display/scanout/bios_modes.h"
#include "miniport/display/outputs/connected_devices.h"
#include "miniport/core/device_bits.h"
#include "miniport/display/power/device_power.h"
#include "miniport/display/outputs/device_switch.h"
#include "miniport/display/scanout/gamma.h"
#include "miniport/display/scanout/mode_state.h"
#include "miniport/display/outputs/output_settings.h"
#include "miniport/display/power/power_saving.h"
#include "miniport/tv/tv_devices.h"
#include "nivra/chip_ids.h"
#include "nivra/control_codes.h"

using namespace nivra;

namespace control {

// An absolute path, outside the adapter's own key, used for ForceRefreshRate.
const char16_t kDirectDrawKey[] = u"\\Registry\\Machine\\Software\\Microsoft\\DirectDraw";

uint32_t BoardDevices(const HwState* hw) { return DetectedToDeviceBits(hw->display.supported_devices); }

// The controller that shows the TV, or failing that the HDTV output, or 0 when neither is active.
// The mask keeps the result at 0 or 1, fit to index the mode records.
uint32_t TvController(const HwState* hw) {
    if (hw->display.active_devices & kDevTv) return hw->control.tv.controller & 1;
    if (hw->display.active_devices & kDevHdtv) return hw->control.hdtv.controller & 1;
    return 0;
}

// The memo holds the last value handed to the registry, so repeated requests cost no write. The
// first call always writes because known is still 0. The registry itself is not read, so a change
// made there by others goes unnoticed. True means a write was made.
bool WriteOnChange(AdapterContext* ctx, ControlRegistryMemo& memo, const char16_t* name, uint32_t value) {
    if (memo.known && memo.value == value) return false;
    WriteRegistryDword(ctx, name, value);
    memo.known = 1;
    memo.value = value;
    return true;
}

namespace {

constexpr uint8_t kSeqHotkey = 0x52;
constexpr uint8_t kSeqHotkeyControl = 0x6B;
constexpr uint8_t kSeqHotkeyAllowed = 0x15;
constexpr uint32_t kSwitchSecondStep1 = 256;
constexpr uint32_t kSwitchSecondStep2 = 512;
constexpr uint32_t kOverrideUnsupported = 0x10000;
// In rising order, which is also the order in which RefreshRates answers them.
constexpr uint32_t kRefreshRates[] = {60, 70, 72, 75, 85, 100, 120};


// Interface bits of a request to state bits (Algorithm of 0x232404).
uint32_t RequestToState(const HwState* hw, uint32_t iface) {
    // Without digital outputs the panel bit is ignored and the rest of the request stands.
    if (!hw->control.digital_outputs_enabled) iface &= ~0x2u;
    uint32_t bits = InterfaceBitsToDevice(iface);
    // In this configuration a request naming DVI is refused as a whole: CRT plus DVI (0x11) gives
    // 0, not CRT alone. SetActiveDevices then answers ERROR_INVALID_PARAMETER.
    if (hw->control.configuration_kind == kConfigSecond && (bits & kDevDvi)) bits = 0;
    return bits;
}

uint32_t ActiveInterfaceBits(AdapterContext* ctx) {
    HwState* hw = ctx->hw;
    ControlState& cs = hw->control;
    uint32_t iface = DeviceBitsToInterface(hw->display.active_devices & ~0x2F8u);
    // Interface bit 0x8 is a flag rather than a device; SetActiveDevices takes its hot-key
    // permission from the same bit.
    if (cs.hotkey_allowed || ctx->view_flag) iface |= 0x8;
    if (cs.configuration_kind == kConfigDualController && cs.hotkey_event) {
        iface |= 0x80;
        // The event is reported once: answering it as 0x80 clears it, so asking for the active
        // devices changes state and the next query no longer shows it.
        cs.hotkey_event = 0;
    }
    if (ctx->chip_features.digital_outputs_sensed && cs.digital_outputs_enabled) {
        if (!(hw->connected_devices & kDevDvi)) iface &= ~0x10u;
        if (!(hw->connected_devices & kDevCrt2)) iface &= ~0x20u;
    }
    return iface;
}

void SetActiveDevices(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    ControlState& cs = hw->control;
    const uint32_t iface = InDword(r, 0);
    const uint32_t bits = RequestToState(hw, iface);
    // At least one switchable device must remain after the conversion; otherwise nothing is
    // changed and the answer dword is 0.
    if (!(bits & kSwitchableDevices)) {
        Out32(r, 0, 0);
        return Done(r, ERROR_INVALID_PARAMETER);
    }
    if (cs.configuration_kind == kConfigDualController) {
        // The permission is stored and copied to the sequencer before the switch, so it stays
        // changed even when the switch then fails.
        cs.hotkey_allowed = (iface & 0x8) ? 1 : 0;
        ModifySequencerRegister(hw, kSeqHotkeyAllowed, 0x10, cs.hotkey_allowed ? 0x10 : 0);
    }
    const uint32_t result = DispSwitchActiveDevices(ctx, bits);
    // Results 0, 256 and 512 count as done. Any other is a failure, yet the request still ends
    // with NO_ERROR, so the caller has to look at the answer dword: 2 for result 2, 0 for the
    // rest.
    if (result != 0 && result != kSwitchSecondStep1 && result != kSwitchSecondStep2) {
        Out32(r, 0, result == 2 ? 2 : 0);
        return Done(r, NO_ERROR, 4);
    }
    // After result 256 the output settings are left as they are; the mode list is refreshed in all
    // three cases.
    if (result != kSwitchSecondStep1) DispUpdateIgaOutputSettings(ctx);
    DispRefreshModeList(ctx);  // without modes from the BIOS the view has no list
    // Success answers 1, 257 or 513, which cannot be mistaken for the failure answers 0 and 2.
    Out32(r, 0, 1 + result);
    Done(r, NO_ERROR, 4);
}

void SupportedDevices(AdapterContext* ctx, ControlRequest& r) {
    const uint32_t devices = TvQuerySupportedDevices(ctx);
    Out32(r, 0, DeviceBitsToInterface(devices));
    // The chip is asked for its TV standards only when a TV or HDTV output is supported; otherwise
    // the second dword is 0.
    const uint32_t standards = (devices & (kDevTv | kDevHdtv))
                                   ? ctx->chip_ops.tv_caps_mask(ctx)
                                   : 0;
    Out32(r, 4, standards);
    Done(r, NO_ERROR, 8);
}

// Connected devices in interface bits after sensing them again. The BIOS
// query also lists the modes again while a TV shows this view: the TV's
// modes follow what the encoder reports.
void ConnectedDevices(AdapterContext* ctx, ControlRequest& r, bool query_bios) {
    HwState* hw = ctx->hw;
    // The BIOS query asks for the supported devices afresh, the plain one uses the stored set.
    // Either way the set limits the answer, so a sensed device that the board does not support is
    // left out.
    const uint32_t board = query_bios ? TvQuerySupportedDevices(ctx) : BoardDevices(hw);
    // The connected devices are brought up to date first, because the answer below is built from
    // them.
    DispUpdateConnectedDevices(ctx);
    if (query_bios && (ctx->display.active_devices & (kDevTv | kDevHdtv))) DispRefreshModeList(ctx);
    Out32(r, 0, DeviceBitsToInterface(hw->connected_devices & board));
    Done(r, NO_ERROR, 4);
}

// The mode-source words of the TV and digital outputs: 1 when the scaler
// shows them.
void RecomputeSources(HwState* hw) {
    ControlState& cs = hw->control;
    const uint32_t scaled = hw->display.scaling_devices;
    cs.tv.source = (scaled & kDevTv) ? 1 : 0;
    cs.hdtv.source = (scaled & kDevHdtv) ? 1 : 0;
    cs.digital[0].mode_source = (scaled & kDevDvi) ? 1 : 0;
    cs.digital[1].mode_source = (scaled & kDevDvi2) ? 1 : 0;
}

// The scaling record of a device named by its interface bit; null for other bits.
ControlPanelRecord* ScalingRecord(HwState* hw, uint32_t iface, uint32_t* state_bit) {
    ControlState& cs = hw->control;
    switch (iface) {
        case kIfPanel: *state_bit = kDevPanel; return &cs.panel;
        case kIfDvi: *state_bit = kDevDvi; return &cs.digital[0];
        case kIfDvi2: *state_bit = kDevDvi2; return &cs.digital[1];
        case kIfHdtv: *state_bit = kDevHdtv; return &cs.hdtv_scaling;
        default: return nullptr;
    }
}

void SetScalingSource(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    uint32_t bit = 0;
    // The device is in dword 1, the source in dword 2 and the expand flag in dword 3. Device and
    // source are both checked before anything changes.
    ControlPanelRecord* rec = ScalingRecord(hw, InDword(r, 1), &bit);
    const uint32_t source = InDword(r, 2);
    if (!rec || (source != 1 && source != 2)) return Done(r, ERROR_INVALID_PARAMETER);
    rec->scaling_source = source;
    rec->expand = InDword(r, 3) ? 1 : 0;
    // Source 2 puts the device on the scaler and source 1 takes it off.
    if (source == 2) {
        hw->display.scaling_devices |= bit;
    } else {
        hw->display.scaling_devices &= ~bit;
    }
    DispUpdateIgaOutputSettings(ctx);
    Done(r, NO_ERROR, 4);
}

void ScalingSource(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    uint32_t bit = 0;
    ControlPanelRecord* rec = ScalingRecord(hw, InDword(r, 0), &bit);
    if (!rec) return Done(r, ERROR_INVALID_PARAMETER);
    // The source is derived from the scaling bits rather than from the record's own
    // scaling_source, while expand does come from the record.
    Out32(r, 0, (hw->display.scaling_devices & bit) ? 2 : 1);
    Out32(r, 4, rec->expand);
    Done(r, NO_ERROR, 8);
}

void RefreshRates(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    // Width is in the high half and height in the low half: 0x05000400 asks for 1280x1024.
    const uint32_t packed = InDword(r, 1);
    // Rates are judged at 32 bits per pixel, whatever depth is in use.
    IgaModeRecord mode{1, packed >> 16, packed & 0xFFFF, 32, 0};
    if (mode.width == 0 || mode.height == 0) return Done(r, ERROR_INVALID_PARAMETER);
    // The first dword is kept for the count. The table asks for at least 32 bytes, so room is at
    // least 7 and all seven rates fit; a minimum below 4 would let the subtraction wrap.
    const uint32_t room = (r.out_len - 4) / 4;
    uint32_t count = 0;
    for (uint32_t rate : kRefreshRates) {
        if (count == room) break;
        mode.refresh = rate;
        // With an unknown memory clock (0) no rate is ruled out. Otherwise a rate that needs more
        // than the display's share of bandwidth is skipped.
        if (hw->memory_clock && ModeBandwidth(mode) > DisplayBandwidthLimit(hw->memory_clock)) continue;
        Out32(r, 4 + 4 * count++, rate);
    }
    Out32(r, 0, count);
    // The count dword is included: three rates take 16 bytes.
    Done(r, NO_ERROR, 4 * (count + 1));
}

// Position of the lowest set bit among the first eight, or 8 when there is none. The caller admits
// single bits up to 0x80 only, which keeps the result within 0 to 7.
uint32_t BitIndex(uint32_t bit) {
    uint32_t i = 0;
    while (i < 8 && !(bit & (1u << i))) ++i;
    return i;
}

void SetScreenPosition(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    // A single bit has nothing in common with itself minus one, while 0x30 AND 0x2F leaves 0x20
    // and is refused. The upper bound keeps the index into the position memos below 8.
    const uint32_t bit = InterfaceBitsToDevice(InDword(r, 0));
    // One device at a time.
    if (bit == 0 || (bit & (bit - 1)) || bit > 0x80) return Done(r, ERROR_INVALID_PARAMETER);
    const IgaModeRecord& m = hw->display.iga_mode[TvController(hw)];
    // "ScreenPosition<device>_<width>x<height>"
    char16_t name[48] = u"ScreenPosition";
    // Length of the prefix. The longest name is 14 + 3 + 1 + 10 + 1 + 10 = 39 characters, so it
    // fits with its terminator.
    size_t n = 14;
    // Digits come out lowest first and are copied back in reverse. The loop body runs before its
    // test, so 0 still yields one digit, and ten digits hold any 32-bit value.
    auto append = [&](uint32_t v) {
        char16_t digits[10];
        size_t k = 0;
        do {
            digits[k++] = static_cast<char16_t>(u'0' + v % 10);
            v /= 10;
        } while (v && k < 10);
        while (k && n < 46) name[n++] = digits[--k];
    };
    // Device bit 4 at 1024x768 gives ScreenPosition4_1024x768. The name carries the state bit, not
    // the interface bit of the request.
    append(bit);
    name[n++] = u'_';
    append(m.width);
    name[n++] = u'x';
    append(m.height);
    name[n] = 0;
    // Written through the first view's context, whichever view the request arrived on.
    WriteOnChange(FirstView(ctx), hw->control.screen_position[BitIndex(bit)], name, InDword(r, 1));
    Done(r, NO_ERROR);
}

void DeviceRecord(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    const uint32_t iface = InDword(r, 0);
    const uint32_t bit = InterfaceBitsToDevice(iface);
    if (bit == 0 || (bit & (bit - 1))) return Done(r, ERROR_INVALID_PARAMETER);
    // Any result other than 1 is taken as controller 0, so the index into the mode records stays
    // in range.
    const uint32_t controller = IgaOfDevice(hw->display, bit) == 1 ? 1 : 0;
    const IgaModeRecord& m = hw->display.iga_mode[controller];
    // Eight dwords make 32 bytes, the minimum output length in the table. The first one echoes the
    // caller's interface bits.
    const uint32_t record[8] = {iface,
                                (hw->connected_devices & bit) ? 1u : 0u,
                                (hw->display.active_devices & bit) ? 1u : 0u,
                                controller,
                                m.width,
                                m.height,
                                m.bits_per_pixel,
                                m.refresh};
    OutBytes(r, 0, record, sizeof(record));
    Done(r, NO_ERROR, sizeof(record));
}

void RefreshOverride(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    ControlState& cs = hw->control;
    // The marker 0x10000 lies outside the modes that can be stored (0, 1, 2 and 4), so a caller
    // can tell missing support from mode 0. The request succeeds in both cases.
    Out32(r, 0, cs.refresh_override_supported ? cs.refresh_override_mode : kOverrideUnsupported);
    Out32(r, 4, cs.refresh_override_supported ? cs.refresh_override_value : 0);
    Done(r, NO_ERROR, 8);
}

void SetRefreshOverride(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    ControlState& cs = hw->control;
    if (!cs.refresh_override_supported) return Done(r, ERROR_INVALID_FUNCTION);
    // Bit 0x8000 is ignored: 0x8002 is handled as mode 2.
    const uint32_t mode = InDword(r, 0) & ~0x8000u;
    const uint32_t current = hw->display.iga_mode[TvController(hw)].refresh;
    uint32_t value = 0;
    // Unlike WriteOnChange, the memo is updated only after a successful write, so a failed one is
    // tried again at the next request. The value is machine-wide, not the adapter's.
    auto force = [&](uint32_t rate) {
        if (cs.force_refresh.known && cs.force_refresh.value == rate) return;
        if (NT_SUCCESS(WriteAbsoluteRegistryDword(kDirectDrawKey, u"ForceRefreshRate", &rate))) {
            cs.force_refresh.known = 1;
            cs.force_refresh.value = rate;
        }
    };
    // Mode 1 takes the current rate as the override value and forces it. Mode 2 also forces the
    // current rate but keeps the stored value. Mode 4 stores the caller's rate and leaves
    // ForceRefreshRate alone. An unknown mode is stored as mode 0 with value 0.
    switch (mode) {
        case 0: value = 0; force(0); break;
        case 1: value = current; force(current); break;
        case 2: value = cs.refresh_override_value; force(current); break;
        case 4: value = InDword(r, 1); break;
        default: value = 0; break;
    }
    cs.refresh_override_mode = (mode == 0 || mode == 1 || mode == 2 || mode == 4) ? mode : 0;
    cs.refresh_override_value = value;
    // Mode and value go under the adapter's key, each with its own memo, so changing one does not
    // rewrite the other.
    WriteOnChange(ctx, cs.override_status, u"RRateOverRideStatus", cs.refresh_override_mode);
    WriteOnChange(ctx, cs.override_value, u"RRateOverRideValue", value);
    Done(r, NO_ERROR);
}

void ArmHotkey(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    ControlState& cs = hw->control;
    // Every path ends in success, so the result is set first and the early returns below need no
    // answer of their own.
    Done(r, NO_ERROR);
    if (!ctx->chip_features.hotkeys) return;
    // The value is read at each request, so a change takes effect without a restart. When it is
    // absent the fallback 0 lets arming go on.
    if (cs.configuration_kind == kConfigDualController && ReadRegistryDword(ctx, u"HotkeyDVIOnly", 0) != 0) return;
    // The panel pair takes precedence over the configuration kind when the bits are chosen.
    const uint8_t bits = cs.panel_pair ? 0x10 : (cs.configuration_kind == kConfigSecond ? 0x90 : 0x40);
    // Nothing is cleared here, so bits already set in the register stay set.
    ModifySequencerRegister(hw, kSeqHotkey, 0, bits);
}

void DisarmHotkey(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    Done(r, NO_ERROR);
    if (!ctx->chip_features.hotkeys) return;
    const uint8_t bits = hw->control.configuration_kind == kConfigSecond ? 0x90 : 0x40;
    ModifySequencerRegister(hw, kSeqHotkey, bits, 0);
}

void PowerSaveSelection(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    const bool offered = (ctx->capability_flags & kPowerSaveAlways) != 0;
    // No new selection is taken while the screen is off or the adapter is in any power state
    // beyond on.
    const bool powered_down = hw->display.screen_off ||
                              hw->display.device_power[kDevicePowerAdapterSlot] > VideoPowerOn;
    if (!offered || powered_down) return Done(r, ERROR_INVALID_FUNCTION);
    const uint32_t selection = InDword(r, 0);
    // Checked before the selection is stored or written to the registry, so a refused value leaves
    // no trace.
    if (selection > kPowerSaveEngineMemory) return Done(r, ERROR_INVALID_PARAMETER);
    // Stored ahead of DispApplyPowerSaving, which is given only the context and no selection.
    hw->display.power_save_selection = selection;
    WriteOnChange(ctx, hw->control.power_selection, u"PowerSaveSelection", selection);
    DispApplyPowerSaving(ctx);
    Done(r, NO_ERROR);
}

void VersionRecord(AdapterContext* ctx, ControlRequest& r) {
    // The first 4 bytes are the version word and the other 14 stay 0.
    uint8_t record[18] = {};
    std::memcpy(record, &ctx->hw->control.version_word, 4);
    OutBytes(r, 0, record, sizeof(record));
    Done(r, NO_ERROR, sizeof(record));
}

void ActiveDevices(AdapterContext* ctx, ControlRequest& r) {
    Out32(r, 0, ActiveInterfaceBits(ctx));
    Done(r, NO_ERROR, 4);
}

void ChipFamily(AdapterContext* ctx, ControlRequest& r) {
    Out32(r, 0, ctx->hw->family_code);
    Done(r, NO_ERROR, 4);
}

void QueriedDevices(AdapterContext* ctx, ControlRequest& r) { ConnectedDevices(ctx, r, true); }
void SensedDevices(AdapterContext* ctx, ControlRequest& r) { ConnectedDevices(ctx, r, false); }

void ConfigurationWord(AdapterContext* ctx, ControlRequest& r) {
    Out32(r, 0, ctx->hw->control.configuration_word);
    Done(r, NO_ERROR, 4);
}

void ApplyConfiguration(AdapterContext* ctx, ControlRequest& r) {
    const uint32_t pending = ctx->hw->control.pending_devices;
    // With nothing pending no switch is attempted. Here any non-zero result is a failure, unlike
    // in SetActiveDevices, where 256 and 512 count as success. The pending set is not cleared, so
    // the request can be repeated.
    if (!pending || DispSwitchDevices(ctx, pending & kAllOutputDevices, 0, 0, 0) != 0) {
        return Done(r, ERROR_INVALID_PARAMETER);
    }
    // Reached only after a successful switch, so a failed one leaves settings and mode list
    // untouched.
    DispUpdateIgaOutputSettings(ctx);
    DispRefreshModeList(ctx);
    Done(r, NO_ERROR);
}

void PostSwitch(AdapterContext* ctx, ControlRequest& r) {
    ctx->chip_ops.update_output_flags(ctx);
    // The source words are derived again from the scaling bits after the chip has updated its
    // output flags.
    RecomputeSources(ctx->hw);
    Done(r, NO_ERROR);
}

void SetCrtcFlag(AdapterContext* ctx, ControlRequest& r) {
    HwSetCrtcFlagC2(ctx);
    Done(r, NO_ERROR);
}

void ClearCrtcFlag(AdapterContext* ctx, ControlRequest& r) {
    HwClearCrtcFlagC2(ctx);
    Done(r, NO_ERROR);
}

void RefreshDisplayState(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    DispUpdateConnectedDevices(ctx);
    // Takes the rate of the controller that this view uses, not the TV's controller as the refresh
    // override does.
    hw->control.current_refresh = hw->display.iga_mode[ctx->display.controller & 1].refresh;
    Done(r, NO_ERROR);
}

void PostSwitchDevices(AdapterContext* ctx, ControlRequest& r) {
    ctx->chip_ops.update_output_flags(ctx);
    // A plain conversion of the active set, without the flag bits 0x8 and 0x80 that
    // ActiveInterfaceBits may add. Asking here therefore does not use up a hot-key event.
    Out32(r, 0, DeviceBitsToInterface(ctx->hw->display.active_devices));
    Done(r, NO_ERROR, 4);
}

void SetOutputSettings(AdapterContext* ctx, ControlRequest& r) {
    // Three dwords are read, which is why the table demands 12 input bytes. They are only stored;
    // applying settings is left to other requests.
    for (uint32_t i = 0; i < 3; ++i) ctx->hw->control.output_settings[i] = InDword(r, i);
    Done(r, NO_ERROR, 12);
}

void RebuildOutputState(AdapterContext* ctx, ControlRequest& r) {
    DispUpdateIgaOutputSettings(ctx);
    Done(r, NO_ERROR);
}

void ConfigStep1(AdapterContext* ctx, ControlRequest& r) {
    ctx->chip_ops.recompute_configuration(ctx);
    Done(r, NO_ERROR);
}

void ConfigStep2(AdapterContext* ctx, ControlRequest& r) {
    ctx->chip_ops.choose_active_devices(ctx);
    Done(r, NO_ERROR);
}

void GetDisplayOption(AdapterContext* ctx, ControlRequest& r) {
    Out32(r, 0, ctx->hw->control.display_option);
    Done(r, NO_ERROR, 4);
}

void SetDisplayOption(AdapterContext* ctx, ControlRequest& r) {
    ctx->hw->control.display_option = InDword(r, 0);
    Done(r, NO_ERROR, 4);
}

// Serves codes that have to succeed without doing anything; leaving them out of the table would
// answer ERROR_INVALID_FUNCTION.
void Nothing(AdapterContext*, ControlRequest& r) { Done(r, NO_ERROR); }

void ClockUpdate(AdapterContext* ctx, ControlRequest& r) {
    // Applies power saving again without a new selection and without a registry write.
    DispApplyPowerSaving(ctx);
    Done(r, NO_ERROR);
}

void GammaState(AdapterContext* ctx, ControlRequest& r) {
    uint32_t state = 0;
    const uint32_t status = DispGetGammaState(ctx, &state);
    // On failure the output buffer is left alone, so a caller does not take the initial 0 for a
    // real state.
    if (status == NO_ERROR) Out32(r, 0, state);
    Done(r, status, 4);
}

void SetGammaState(AdapterContext* ctx, ControlRequest& r) { Done(r, DispSetGammaState(ctx, InDword(r, 0))); }

// A kernel address: for privileged callers only.
void GammaTable(AdapterContext* ctx, ControlRequest& r) {
    // Widened to 64 bits so that the answer has the same size whatever the pointer width.
    Out64(r, 0, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(DispGammaTable(ctx))));
    Done(r, NO_ERROR, 8);
}

void HotkeySwitching(AdapterContext* ctx, ControlRequest& r) {
    Out32(r, 0, ctx->hw->control.hotkey_enabled ? 1 : 0);
    Done(r, NO_ERROR, 4);
}

void SetHotkeySwitching(AdapterContext* ctx, ControlRequest& r) {
    ControlState& cs = ctx->hw->control;
    // Any non-zero input counts as on; the stored flag and sequencer bit 0x10 are changed
    // together.
    cs.hotkey_enabled = InDword(r, 0) ? 1 : 0;
    ModifySequencerRegister(ctx->hw, kSeqHotkeyControl, 0x10, cs.hotkey_enabled ? 0x10 : 0);
    Done(r, NO_ERROR);
}

void HotkeyBit(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    // One handler serves both the set and the clear code, and the request's code decides which. It
    // must not be listed under a third code, which would act as a clear.
    const bool set = r.code == kCtlSetHotkeyBit;
    // On a chip without hot keys the register is left alone, but the flag below is still kept.
    if (ctx->chip_features.hotkeys) ModifySequencerRegister(hw, kSeqHotkeyControl, 0x08, set ? 0x08 : 0);
    hw->control.hotkey_bit3 = set ? 1 : 0;
    Done(r, NO_ERROR);
}

// The codes the display side has no feature for (0x232540, 0x232550-0x232564
// and the holes) are not listed: they answer as unknown codes do.
constexpr RequestDescriptor kRequests[] = {
    {kCtlActiveDevices, kAnyLength, AtLeast(4), Gate::kOpen, ActiveDevices},
    {kCtlSetActiveDevices, AtLeast(4), AtLeast(4), Gate::kOpen, SetActiveDevices},
    {kCtlChipFamily, kAnyLength, AtLeast(4), Gate::kOpen, ChipFamily},
    {kCtlConnectedDevices, kAnyLength, AtLeast(4), Gate::kOpen, QueriedDevices},
    {kCtlVersionRecord, kAnyLength, AtLeast(18), Gate::kOpen, VersionRecord},
    {kCtlSupportedDevices, kAnyLength, AtLeast(8), Gate::kOpen, SupportedDevices},
    // The answer needs room for its dword.
    {kCtlConfigurationWord, kAnyLength, AtLeast(4), Gate::kOpen, ConfigurationWord},
    {kCtlConfigStep1, kAnyLength, kAnyLength, Gate::kOpen, ConfigStep1},
    {kCtlConfigStep2, kAnyLength, kAnyLength, Gate::kOpen, ConfigStep2},
    {kCtlGetDisplayOption, kAnyLength, AtLeast(4), Gate::kOpen, GetDisplayOption},
    {kCtlSetDisplayOption, AtLeast(4), kAnyLength, Gate::kOpen, SetDisplayOption},
    {kCtlNothing530, kAnyLength, kAnyLength, Gate::kOpen, Nothing},
    {kCtlRefreshRates, AtLeast(8), AtLeast(32), Gate::kOpen, RefreshRates},
    {kCtlSetScreenPosition, AtLeast(8), kAnyLength, Gate::kOpen, SetScreenPosition},
    {kCtlZero54C, kAnyLength, kAnyLength, Gate::kOpen, Nothing},
    {kCtlArmHotkey, kAnyLength, kAnyLength, Gate::kOpen, ArmHotkey},
    {kCtlDisarmHotkey, kAnyLength, kAnyLength, Gate::kOpen, DisarmHotkey},
    {kCtlHotkeySwitching, kAnyLength, AtLeast(4), Gate::kOpen, HotkeySwitching},
    {kCtlSetHotkeySwitching, AtLeast(4), kAnyLength, Gate::kOpen, SetHotkeySwitching},
    {kCtlApplyConfiguration, kAnyLength, kAnyLength, Gate::kOpen, ApplyConfiguration},
    {kCtlRedetectDevices, kAnyLength, AtLeast(4), Gate::kOpen, QueriedDevices},
    {kCtlPostSwitch, kAnyLength, kAnyLength, Gate::kOpen, PostSwitch},
    {kCtlSensedDevices, kAnyLength, AtLeast(4), Gate::kOpen, SensedDevices},
    {kCtlSetCrtcFlag, kAnyLength, kAnyLength, Gate::kOpen, SetCrtcFlag},
    {kCtlClearCrtcFlag, kAnyLength, kAnyLength, Gate::kOpen, ClearCrtcFlag},
    {kCtlSetHotkeyBit, kAnyLength, kAnyLength, Gate::kOpen, HotkeyBit},
    {kCtlClearHotkeyBit, kAnyLength, kAnyLength, Gate::kOpen, HotkeyBit},
    {kCtlGammaState, kAnyLength, AtLeast(4), Gate::kOpen, GammaState},
    {kCtlSetGammaState, AtLeast(4), kAnyLength, Gate::kOpen, SetGammaState},
    {kCtlGammaTable, kAnyLength, AtLeast(8), Gate::kPrivileged, GammaTable},
    {kCtlRefreshDisplayState, kAnyLength, kAnyLength, Gate::kOpen, RefreshDisplayState},
    {kCtlDeviceTiming, AtLeast(8), AtLeast(32), Gate::kOpen, DeviceRecord},
    {kCtlPostSwitchDevices, kAnyLength, AtLeast(4), Gate::kOpen, PostSwitchDevices},
    {kCtlSetOutputSettings, AtLeast(12), kAnyLength, Gate::kOpen, SetOutputSettings},
    {kCtlRebuildOutputState, kAnyLength, kAnyLength, Gate::kOpen, RebuildOutputState},
    {kCtlPowerSaveSelection, AtLeast(4), kAnyLength, Gate::kOpen, PowerSaveSelection},
    {kCtlRefreshOverride, kAnyLength, AtLeast(8), Gate::kOpen, RefreshOverride},
    {kCtlSetRefreshOverride, AtLeast(8), kAnyLength, Gate::kOpen, SetRefreshOverride},
    {kCtlScalingSource, AtLeast(4), AtLeast(8), Gate::kOpen, ScalingSource},
    {kCtlSetScalingSource, AtLeast(16), kAnyLength, Gate::kOpen, SetScalingSource},
    {kCtlClockUpdate, kAnyLength, kAnyLength, Gate::kOpen, ClockUpdate},
};
// FindRequest searches this table by halves, so a new entry must go in at the place its code
// demands; out of order or duplicated, it stops the build here.
static_assert(StrictlyRising(kRequests));

}  // namespace

RequestTable DisplayRequests() { return kRequests; }

}  // namespace control
