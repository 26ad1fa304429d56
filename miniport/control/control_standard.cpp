// The standard video control codes (0x230020, 0x230400-0x23048C) other than
// the memory-sharing ones (control_memory.cpp).
#include <cstring>
#include "miniport/bios/cbios_call.h"
#include "miniport/bios/cbios_oem.h"
#include "miniport/bios/registry_params.h"
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/adapter_services.h"
#include "miniport/core/chip_ops.h"
#include "miniport/control/control_internal.h"
#include "miniport/core/hw_access.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/device_bits.h"
#include "miniport/display/outputs/device_combination.h"
#include "miniport/display/outputs/device_switch.h"
#include "miniport/display/scanout/mode_state.h"
#include "miniport/display/outputs/output_detection.h"
#include "miniport/display/outputs/output_settings.h"
#include "nivra/chip_ids.h"
#include "miniport/display/scanout/bios_modes.h"
#include "miniport/display/scanout/mode_list.h"
#include "nivra/control_codes.h"
#include "nivra/video_parameters.h"

using namespace nivra;

namespace control {
namespace {

// Compared with a strict "greater than", so this version itself still counts as single view.
constexpr uint32_t kOsVersionSingleView = 0x500;


// VIDEO_MODE_INFORMATION.
struct ModeInformation {
    uint32_t Length;
    uint32_t ModeIndex;
    uint32_t VisScreenWidth;
    uint32_t VisScreenHeight;
    uint32_t ScreenStride;
    uint32_t NumberOfPlanes;
    uint32_t BitsPerPlane;
    uint32_t Frequency;
    uint32_t XMillimeter;
    uint32_t YMillimeter;
    uint32_t NumberRedBits;
    uint32_t NumberGreenBits;
    uint32_t NumberBlueBits;
    uint32_t RedMask;
    uint32_t GreenMask;
    uint32_t BlueMask;
    uint32_t AttributeFlags;
    uint32_t VideoMemoryBitmapWidth;
    uint32_t VideoMemoryBitmapHeight;
    uint32_t DriverSpecificAttributeFlags;
};
constexpr uint32_t kModeInformationSize = 80;
constexpr uint32_t kModeColour = 0x2, kModeGraphics = 0x4;  // AttributeFlags
// Twenty dwords make 80 bytes. The structure is copied to the caller as it stands, so a field
// added or widened here would break the layout.
static_assert(sizeof(ModeInformation) == kModeInformationSize);

// VIDEO_CHILD_STATE_CONFIGURATION: a count, then {index, state} pairs.
constexpr uint32_t kChildStateHeader = 4;
constexpr uint32_t kChildStateEntry = 8;

// The state bits the entries of a child-state configuration ask for; the
// count is bounded by the entries the input holds.
uint32_t RequestedBits(const HwState* hw, const ControlRequest& r, bool set) {
    // The caller's count is not relied on. With 20 input bytes there is room for (20 - 4) / 8 = 2
    // entries, so a count of 100 becomes 2. The subtraction cannot wrap because the request table
    // demands at least 12 bytes.
    uint32_t count = InDword(r, 0);
    const uint32_t room = (r.in_len - kChildStateHeader) / kChildStateEntry;
    if (count > room) count = room;
    uint32_t bits = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = kChildStateHeader + i * kChildStateEntry;
        // The index comes first and the state four bytes later: entry 1 starts at offset 12 and
        // has its state at 16. A zero state asks for nothing, and a repeated index only sets the
        // same bit again.
        if (In32(r, offset + 4) != 0) bits |= ChildIdToStateBit(hw, In32(r, offset), set);
    }
    return bits;
}

bool PanelPresent(const HwState* hw) {
    return (DetectedToDeviceBits(hw->display.supported_devices) & kDevPanel) != 0;
}

// The hot-key path's alternation of a two-device combination with the
// previous devices.
uint32_t Alternate(uint32_t requested, uint32_t previous) {
    // Each case is a sum of two device bits, and the answer is one of the two. For 3 (1 + 2) a
    // previous 1 gives 2 and anything else gives 1; for 6 a previous 4 gives 2, otherwise 4. Zero
    // means that there is no alternation for this request.
    switch (requested) {
        case 3: return previous == 1 ? 2 : 1;
        case 6: return previous == 4 ? 2 : 4;
        case 5: return previous == 4 ? 1 : 4;
        default: return 0;
    }
}

// The check of 0x230484: the devices the combination comes to (the request
// itself, or the adjustment below), 0 when it cannot be driven. An
// adjustment (three devices become 6, the hot-key alternation) is left as
// the active devices; otherwise they stay as they were.
uint32_t CheckCombination(AdapterContext* ctx, uint32_t bits) {
    HwState* hw = ctx->hw;
    ControlState& cs = hw->control;
    // Without a switchable device in the request there is nothing to check, and the active devices
    // are not touched.
    if (!(bits & kSwitchableDevices)) return 0;
    // The view with view_flag set may not change the combination on versions above 0x500.
    if ((ctx->view_flag && hw->os_version > kOsVersionSingleView) || cs.switching_forbidden) return 0;
    // With two controllers the mode check alone decides. It returns before active_devices is
    // replaced, so there is nothing to restore.
    if (cs.configuration_kind == kConfigDualController) return HwCheckCurrentModes(ctx, bits) ? bits : 0;
    // From here on each path must either put this value back or leave an adjusted combination on
    // purpose.
    const uint32_t previous = hw->display.active_devices;
    // The combination is tried as the active devices.
    hw->display.active_devices = bits;
    bool ok = DispCheckDeviceCombination(ctx, bits) != 0;
    // With a panel present, a combination the first check refused gets a second chance if the
    // current modes fit it.
    if (!ok && PanelPresent(hw)) ok = HwCheckCurrentModes(ctx, bits) != 0;
    uint32_t result = ok ? bits : 0;
    if (ok) {
        hw->display.active_devices = previous;
    } else if (bits == 7) {
        // Both the answer and the active devices become 6, so the caller goes on with the two
        // devices and not with the 7 it asked for.
        result = hw->display.active_devices = 6;
    } else if (cs.hotkey_path && Alternate(bits, previous)) {
        // Alternate depends on the saved `previous` and not on active_devices, so both calls give
        // the same value. A request for 3 while 1 was active ends as 2.
        result = hw->display.active_devices = Alternate(bits, previous);
    } else {
        hw->display.active_devices = previous;
    }
    return result;
}

void GetChildState(AdapterContext* ctx, ControlRequest& r) {
    // A child index that maps to no state bit is an error, which differs from a known output that
    // is merely not detected.
    const uint32_t bit = ChildIdToStateBit(ctx->hw, InDword(r, 0), false);
    if (!bit) return Done(r, ERROR_INVALID_PARAMETER);
    // Detection runs for bits up to kDevCrt2; a higher bit answers 0 without probing.
    Out32(r, 0, bit <= kDevCrt2 ? DispDetectOutput(ctx, bit) : 0);
    Done(r, NO_ERROR, 4);
}

void ValidateChildState(AdapterContext* ctx, ControlRequest& r) {
    // A combination that cannot be driven is still a successful request: the answer is 0 and the
    // status NO_ERROR. The call is not a pure query, because CheckCombination can leave an
    // adjusted combination as the active devices.
    Out32(r, 0, CheckCombination(ctx, RequestedBits(ctx->hw, r, false)) ? 1 : 0);
    Done(r, NO_ERROR, 4);
}

void SetChildState(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    ControlState& cs = hw->control;
    uint32_t bits = RequestedBits(hw, r, true);
    if (!(bits & kSwitchableDevices)) return Done(r, ERROR_INVALID_PARAMETER);
    // Taken before CheckCombination and the switch, since the former can already replace
    // active_devices.
    cs.previous_devices = hw->display.active_devices;
    cs.device_switched = 1;
    // Only a hot-key switch in this configuration is checked and adjusted here; in the other cases
    // the request goes to DispSwitchDevices without CheckCombination. The returned bits replace
    // the request, so 7 may go on as 6.
    if (cs.hotkey_path && cs.configuration_kind == kConfigSecond) {
        bits = CheckCombination(ctx, bits);
        if (!bits) return Done(r, ERROR_INVALID_PARAMETER);
    }
    // The CRT and the panel together keep the panel alone.
    if ((bits & (kDevCrt | kDevPanel)) == (kDevCrt | kDevPanel) && PanelPresent(hw)) bits &= ~kDevCrt;
    // A nonzero result means the switch failed, and saved_device_word then keeps its old value.
    if (DispSwitchDevices(ctx, bits & kAllOutputDevices, 0, 0, 0) != 0) return Done(r, ERROR_INVALID_PARAMETER);
    cs.saved_device_word = bits;
    Done(r, NO_ERROR);
}

void SwitchDualView(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    // Any nonzero dword counts as on.
    const uint32_t on = InDword(r, 0) ? 1 : 0;
    if (on) {
        // Turning dual view on stores the present active devices under the key of each existing
        // view. Turning it off clears the value for the second view alone and leaves the first
        // view's as it is.
        AdapterContext* views[2] = {hw->view0, hw->view1};
        for (AdapterContext* v : views) {
            if (v) WriteRegistryDword(v, u"SAMM_DisplaysActivePreference", hw->display.active_devices);
        }
        hw->control.dual_view = 1;
    } else if (hw->view1) {
        WriteRegistryDword(hw->view1, u"SAMM_DisplaysActivePreference", 0);
        hw->control.dual_view = 0;
    } else {
        hw->control.dual_view = 0;
    }
    // Runs after the flag has changed, in both directions, so that the output settings are worked
    // out with the new dual_view.
    DispUpdateIgaOutputSettings(ctx);
    Done(r, NO_ERROR);
}

// Works in a fixed order: the HDTV output through the BIOS, the saved registers, the active
// devices of a dual-controller board, and last the mode state.
void ResetDevice(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    if (hw->display.active_devices & kDevHdtv) {
        BiosCallBlock b{};
        b.eax = kVbeOemFunction;
        b.ebx = 7;
        // The standard goes above the low byte and the submode into it: standard 1 with submode 32
        // gives 0x120. The mask keeps a larger submode from spilling into the standard.
        b.ecx = (hw->control.hdtv.standard << 8) | (hw->display.hdtv_submode & 0xFF);
        CallVideoBios(ctx, &b);
    }
    // The snapshot lies in the cbios record, so the pointer is tested before snapshot_valid is
    // read.
    if (ctx->chip_features.register_snapshot && hw->cbios && hw->cbios->state.snapshot_valid) {
        const CbiosState& s = hw->cbios->state;
        for (uint32_t i = 0; i < kCbiosSnapshotSeqCount; ++i) {
            // Snapshot element i belongs to register kCbiosSnapshotSeqFirst + i, so the array must
            // stay in register order without gaps; the CRTC loop relies on the same rule.
            WriteSequencerRegister(hw, static_cast<uint8_t>(kCbiosSnapshotSeqFirst + i), s.seq_snapshot[i]);
        }
        for (uint32_t i = 0; i < kCbiosSnapshotCrtcCount; ++i) {
            WriteCrtcRegister(hw, static_cast<uint8_t>(kCbiosSnapshotCrtcFirst + i), s.crtc_snapshot[i]);
        }
    }
    if (hw->control.configuration_kind == kConfigDualController) {
        // Bit 0x02 of this register is changed before the BIOS calls, and the call after the loop
        // has the two arguments swapped to undo it. An early exit between them would leave the bit
        // changed.
        ModifyCrtcRegister(hw, 0xC2, 0, 0x02);
        // The order matters: function 0x20A with 0 and with 1 encloses the call that sets the
        // active devices.
        const uint32_t calls[3][2] = {{0x20A, 0}, {kOemSetActiveDevices, hw->display.active_devices}, {0x20A, 1}};
        for (const auto& c : calls) {
            // A new zeroed block for each call keeps register values of the previous one from
            // being passed on.
            BiosCallBlock b{};
            b.eax = kVbeOemFunction;
            b.ebx = c[0];
            b.ecx = c[1];
            CallVideoBios(ctx, &b);
        }
        ModifyCrtcRegister(hw, 0xC2, 0x02, 0);
    }
    HwResetIgaModeState(ctx);
    Done(r, NO_ERROR);
}

// The record comes from user mode: both buffers must hold all 356 bytes.
void VideoParameters(AdapterContext* ctx, ControlRequest& r) {
    // The request table accepts any length for this code, so this is the only check of the size
    // before the fixed-size copies.
    if (!r.in || !r.out || r.in_len < kVideoParametersSize || r.out_len < kVideoParametersSize) {
        return Done(r, ERROR_INVALID_PARAMETER);
    }
    nivra::VideoParameters in;
    // Working on a local copy avoids any assumption about the alignment of the input buffer.
    std::memcpy(&in, r.in, sizeof(in));
    if (std::memcmp(&in.guid, &kVideoParametersGuid, sizeof(in.guid)) != 0) return Done(r, ERROR_INVALID_PARAMETER);
    if (in.command != kVpCommandGet && in.command != kVpCommandSet) return Done(r, ERROR_INVALID_PARAMETER);
    // Starting from the input means that a field the chip routine does not fill goes back as the
    // caller sent it.
    nivra::VideoParameters out = in;
    const ChipOps& ops = ctx->chip_ops;
    const uint32_t result = in.command == kVpCommandGet ? ops.tv_get_video_parameters(ctx, &in, &out)
                                                        : ops.tv_set_video_parameters(ctx, &in, &out);
    // On failure nothing is copied, so the output buffer holds no half-finished record.
    if (result != NO_ERROR) return Done(r, result);
    OutBytes(r, 0, &out, sizeof(out));
    Done(r, NO_ERROR, kVideoParametersSize);
}

void CurrentMode(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    // The mask keeps the index at 0 or 1, whatever the controller field holds.
    const IgaModeRecord& m = hw->display.iga_mode[ctx->display.controller & 1];
    // Value initialisation matters because the whole structure is copied out: the fields not set
    // below, such as the colour masks, go out as zero and not as old stack contents.
    ModeInformation info{};
    info.Length = kModeInformationSize;
    info.ModeIndex = m.mode;
    info.VisScreenWidth = m.width;
    info.VisScreenHeight = m.height;
    // In bytes: 1024 pixels at 32 bits give 1024 * 4 = 4096.
    info.ScreenStride = m.width * (m.bits_per_pixel / 8);
    info.NumberOfPlanes = 1;
    info.BitsPerPlane = m.bits_per_pixel;
    info.Frequency = m.refresh;
    info.VideoMemoryBitmapWidth = m.width;
    info.VideoMemoryBitmapHeight = m.height;
    OutBytes(r, 0, &info, sizeof(info));
    Done(r, NO_ERROR, kModeInformationSize);
}

// Valid, supported entries of the view's mode list.
bool Listed(const ModeListEntry& e) {
    // Both flags must be set; an entry with just one of them is left out.
    return (e.flags & (kModeEntryValid | kModeEntrySupported)) == (kModeEntryValid | kModeEntrySupported);
}

// The count request and the listing share this test, so a buffer sized from the count fits the
// listing as long as the mode list has not changed.
uint32_t ListedModes(const AdapterContext* ctx) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < ctx->display.mode_count; ++i) n += Listed(ctx->display.mode_list[i]) ? 1 : 0;
    return n;
}

ModeInformation Describe(const ModeListEntry& e) {
    const ModeColourMasks masks = DispModeColourMasks(e.bits_per_pixel);
    ModeInformation info{};
    info.Length = kModeInformationSize;
    info.ModeIndex = e.mode_number;
    info.VisScreenWidth = e.width;
    info.VisScreenHeight = e.height;
    // Taken from the list entry, which carries its own pitch; CurrentMode works the stride out
    // from the width instead.
    info.ScreenStride = e.pitch;
    info.NumberOfPlanes = 1;
    info.BitsPerPlane = e.bits_per_pixel;
    info.Frequency = e.refresh;
    info.NumberRedBits = masks.red_bits;
    info.NumberGreenBits = masks.green_bits;
    info.NumberBlueBits = masks.blue_bits;
    info.RedMask = masks.red;
    info.GreenMask = masks.green;
    info.BlueMask = masks.blue;
    info.AttributeFlags = kModeColour | kModeGraphics;
    info.VideoMemoryBitmapWidth = e.width;
    info.VideoMemoryBitmapHeight = e.height;
    return info;
}

// The view's mode list from the video BIOS, 80 bytes a mode; without a list
// (the BIOS described no mode) 87, with too small an output buffer 122.
void AvailableModes(AdapterContext* ctx, ControlRequest& r) {
    const uint32_t listed = ListedModes(ctx);
    if (listed == 0) return Done(r, ERROR_INVALID_PARAMETER);
    // Checked before the first entry is written, so a short buffer gets no partial list. With 200
    // bytes there is room for 200 / 80 = 2 modes, and 3 listed modes are refused. Dividing also
    // avoids an overflow that multiplying the count could bring.
    if (r.out_len / kModeInformationSize < listed) return Done(r, ERROR_INSUFFICIENT_BUFFER);
    uint32_t n = 0;
    for (uint32_t i = 0; i < ctx->display.mode_count; ++i) {
        const ModeListEntry& e = ctx->display.mode_list[i];
        if (!Listed(e)) continue;
        const ModeInformation info = Describe(e);
        // n advances for listed entries alone, so the output is packed even where the mode list
        // has gaps.
        OutBytes(r, n++ * kModeInformationSize, &info, sizeof(info));
    }
    Done(r, NO_ERROR, n * kModeInformationSize);
}

void ModeCount(AdapterContext* ctx, ControlRequest& r) {
    OutDword(r, 0, ListedModes(ctx));
    // The second dword is the size of one entry: the caller multiplies the two to size its buffer
    // for the listing.
    OutDword(r, 1, kModeInformationSize);
    Done(r, NO_ERROR, 8);
}

// Mode setting through this code is always refused; the table still checks the input length first.
void SetMode(AdapterContext*, ControlRequest& r) { Done(r, ERROR_INVALID_PARAMETER); }

// The table sets no length here, so the input length is passed along with the data and the result
// becomes the request's status.
void ColorRegisters(AdapterContext* ctx, ControlRequest& r) { Done(r, SetPaletteRequest(ctx, r.in, r.in_len)); }

void NoCapabilities(AdapterContext*, ControlRequest& r) { Done(r, ERROR_INVALID_FUNCTION); }

// Each row gives the code, the input length, the output length, the gate and the handler. Handlers
// read their dwords without further checks where the row states a minimum, so a lowered minimum
// needs a check in the handler. The 12 bytes of the child-state requests are the count plus one
// entry.
constexpr RequestDescriptor kRequests[] = {
    {IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS, kAnyLength, kAnyLength, Gate::kOpen, VideoParameters},
    {IOCTL_VIDEO_QUERY_AVAIL_MODES, kAnyLength, AtLeast(kModeInformationSize), Gate::kOpen, AvailableModes},
    {IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, kAnyLength, AtLeast(8), Gate::kOpen, ModeCount},
    {IOCTL_VIDEO_QUERY_CURRENT_MODE, kAnyLength, AtLeast(kModeInformationSize), Gate::kOpen, CurrentMode},
    {IOCTL_VIDEO_SET_CURRENT_MODE, AtLeast(24), kAnyLength, Gate::kOpen, SetMode},
    {IOCTL_VIDEO_RESET_DEVICE, kAnyLength, kAnyLength, Gate::kOpen, ResetDevice},
    {IOCTL_VIDEO_SET_COLOR_REGISTERS, kAnyLength, kAnyLength, Gate::kOpen, ColorRegisters},
    {IOCTL_VIDEO_QUERY_POINTER_CAPABILITIES, kAnyLength, kAnyLength, Gate::kOpen, NoCapabilities},
    {IOCTL_VIDEO_QUERY_COLOR_CAPABILITIES, kAnyLength, kAnyLength, Gate::kOpen, NoCapabilities},
    {IOCTL_VIDEO_GET_CHILD_STATE, AtLeast(4), AtLeast(4), Gate::kOpen, GetChildState},
    {IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION, AtLeast(12), AtLeast(4), Gate::kOpen, ValidateChildState},
    {IOCTL_VIDEO_SET_CHILD_STATE_CONFIGURATION, AtLeast(12), kAnyLength, Gate::kOpen, SetChildState},
    {IOCTL_VIDEO_SWITCH_DUALVIEW, Exactly(4), kAnyLength, Gate::kOpen, SwitchDualView},
};
// Breaks the build when a row is inserted out of order or a code appears twice.
static_assert(StrictlyRising(kRequests));

}  // namespace

RequestTable StandardRequests() { return kRequests; }

}  // namespace control
