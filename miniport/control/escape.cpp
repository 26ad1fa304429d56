#include "miniport/control/escape.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include "miniport/core/adapter_context.h"
#include "miniport/control/control.h"
#include "miniport/control/control_internal.h"
#include "miniport/submit/fence_page.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/kernel_services.h"
#include "miniport/display/outputs/connected_devices.h"
#include "miniport/core/display_state.h"
#include "nivra/chip_ids.h"
#include "nivra/control_codes.h"
#include "nivra/escape_fence.h"
#include "nivra/private_adapter_info.h"
#include "platform/base/userguard.h"

using namespace nivra;

namespace {

// One escape packet in work: the captured input, the output the driver
// fills (copied back up to `written`), and what the sub-request did.
struct EscapeCall {
    AdapterContext* ctx;
    HwState* hw;
    EscapePacket* packet;
    const uint8_t* in;
    uint32_t in_len;
    uint8_t* out;
    uint32_t out_len;
    uint32_t written;
    bool clear_input;  // sub-request 124 clears the caller's first input dword
};

uint32_t InDword(const EscapeCall& c, uint32_t index) {
    uint32_t v = 0;
    const uint32_t offset = index * 4;
    if (offset <= c.in_len && c.in_len - offset >= 4) std::memcpy(&v, c.in + offset, 4);
    return v;
}

void Write(EscapeCall& c, uint32_t offset, const void* data, uint32_t bytes) {
    if (offset > c.out_len || c.out_len - offset < bytes) return;
    std::memcpy(c.out + offset, data, bytes);
    if (offset + bytes > c.written) c.written = offset + bytes;
}
void Write16(EscapeCall& c, uint32_t offset, uint16_t v) { Write(c, offset, &v, 2); }
void Write32(EscapeCall& c, uint32_t offset, uint32_t v) { Write(c, offset, &v, 4); }

// Runs control request `code` through the dispatcher. Without `out` the
// request writes into the caller's output (whose written bytes are kept);
// `callers_packet` puts the control code into the packet's code field, as
// a request built on the caller's packet does.
void Forward(EscapeCall& c, uint32_t code, const uint8_t* in, uint32_t in_len, uint8_t* out,
             uint32_t out_len, bool callers_packet) {
    if (callers_packet) c.packet->Code = code;
    ControlRequest r{};
    r.code = code;
    r.in = in;
    r.in_len = in ? in_len : 0;
    r.out = out;
    r.out_len = out ? out_len : 0;
    r.escape = true;
    ControlDispatch(c.ctx, &r);
    if (out == c.out && r.written > c.written) c.written = r.written;
}
void ForwardOnPacket(EscapeCall& c, uint32_t code) {
    Forward(c, code, c.in, c.in_len, c.out, c.out_len, true);
}
// Forwards with a private dword as the output; returns the dword.
uint32_t ForwardForDword(EscapeCall& c, uint32_t code) {
    uint32_t value = 0;
    Forward(c, code, c.in, c.in_len, reinterpret_cast<uint8_t*>(&value), sizeof(value), false);
    return value;
}


// The state bit of a digital display named by its interface bit.
uint32_t DigitalStateBit(uint32_t iface) { return iface == 16 ? kDevDvi : kDevDvi2; }
const ControlPanelRecord& DigitalRecord(const HwState* hw, uint32_t iface) {
    return hw->control.digital[iface == 16 ? 0 : 1];
}
// The digital display is shown through display controller 0 with the
// digital outputs on.
bool DigitalOnController0(const HwState* hw, uint32_t iface) {
    return hw->control.digital_outputs_enabled &&
           (hw->display.iga_output[0].devices & DigitalStateBit(iface)) != 0;
}

uint16_t PrivateInfo16(const HwState* hw, uint32_t offset) {
    uint16_t v = 0;
    std::memcpy(&v, hw->private_adapter_info + offset, 2);
    return v;
}
uint32_t PrivateInfo32(const HwState* hw, uint32_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, hw->private_adapter_info + offset, 4);
    return v;
}

// Sub-request 106.
void WriteAdapterId(EscapeCall& c) {
    const HwState* hw = c.hw;
    EscapeAdapterId id{};
    id.DeviceId = PrivateInfo16(hw, offsetof(PrivateAdapterInfo, DeviceId));
    id.SubsystemVendorId = PrivateInfo16(hw, offsetof(PrivateAdapterInfo, SubsystemVendorId));
    id.SubsystemId = PrivateInfo16(hw, offsetof(PrivateAdapterInfo, SubsystemId));
    const uint32_t bus = PrivateInfo32(hw, offsetof(PrivateAdapterInfo, BusNumber));
    const uint32_t slot = PrivateInfo32(hw, offsetof(PrivateAdapterInfo, SlotNumber));
    id.PciLocation = static_cast<uint16_t>(((bus & 0x1F) << 8) | ((slot & 0x1F) << 3) | ((slot >> 5) & 7));
    id.Revision = hw->private_adapter_info[offsetof(PrivateAdapterInfo, RevisionId)];
    uint16_t iface = 0x8000;
    const uint32_t kind = hw->control.interface_kind;
    if (kind == 1 || kind == 2) iface |= static_cast<uint16_t>(kind << 8);
    if (kind == 1) {
        const uint32_t s = hw->control.interface_status;
        iface |= static_cast<uint16_t>(((s >> 16) & 0xF) | (((s >> 20) & 0xF) << 4));
    }
    id.Interface = iface;
    uint32_t bytes = kEscapeAdapterIdShort;
    if (c.out_len >= kEscapeAdapterIdLong) {
        bytes = kEscapeAdapterIdLong;
        if (!hw->control.reserved_area_hidden) {
            id.ReservedSize = hw->display.reserved_area_size;
            id.ReservedOffset = hw->display.reserved_area_offset;
        }
    }
    Write(c, 0, &id, bytes);
}

// Sub-request 139, on a Parvex-family chip with both lengths checked. The
// record's fields are written only as far as the output holds them.
bool WritePanelDescription(EscapeCall& c) {
    const HwState* hw = c.hw;
    const uint32_t device = InDword(c, 1);
    const ControlPanelRecord* rec = nullptr;
    uint16_t cls = 0;
    uint16_t flag = 0;
    if (device == kIfPanel) {
        rec = &hw->control.panel;
        cls = 1;
        flag = 1;
    } else if (device == kIfDvi || device == kIfDvi2) {
        rec = &DigitalRecord(hw, device);
        cls = 2;
        if (DigitalOnController0(hw, device)) {
            const bool scaler = rec->mode_source == 1 || (rec->mode_source == 0 && rec->second_source == 0);
            flag = scaler ? 0 : 1;
        }
    } else {
        return false;
    }
    Write16(c, 0, static_cast<uint16_t>(rec->native_size >> 16));
    Write16(c, 2, static_cast<uint16_t>(rec->native_size & 0xFFFF));
    Write16(c, 4, cls);
    Write16(c, 6, flag);
    Write16(c, 10, static_cast<uint16_t>(rec->refresh_rate));
    return true;
}

// Sub-request 140.
bool ScalingSource(EscapeCall& c) {
    const uint32_t device = InDword(c, 1);
    bool forward = false;
    if (device == kIfPanel || device == kIfHdtv) {
        forward = true;
    } else if (device == kIfDvi || device == kIfDvi2) {
        forward = c.ctx->chip_features.digital_scaling_forwarded && DigitalOnController0(c.hw, device);
        if (!forward) {
            Write32(c, 0, 0);
            return true;
        }
    } else {
        return false;
    }
    if (forward) Forward(c, kCtlScalingSource, c.in + 4, 4, c.out, c.out_len, false);
    return true;
}

// Sub-request 175: input dword 1 the list kind, input dword 2 the length of
// the answer (at most the output's). An output or a length under 4 bytes
// has no room for the count and is refused.
NTSTATUS DeviceList(EscapeCall& c) {
    if (c.out_len < 4) return STATUS_INVALID_PARAMETER;
    uint32_t length = InDword(c, 2);
    if (length > c.out_len) length = c.out_len;
    auto* words = reinterpret_cast<uint32_t*>(c.out);
    const NTSTATUS status = DispQueryDeviceList(c.ctx, words, InDword(c, 1), words + 1, length);
    if (NT_SUCCESS(status)) {
        const uint64_t bytes = 4 + uint64_t{length > 4 ? words[0] : 0} * 4;
        const uint32_t written = bytes < length ? static_cast<uint32_t>(bytes) : (length < 4 ? 4 : length);
        if (written > c.written) c.written = written;
    }
    return status;
}

// Sub-request 176: the connected children of a view.
NTSTATUS ConnectedChildren(EscapeCall& c) {
    VIDEO_REQUEST_PACKET packet{};
    packet.IoControlCode = kEscConnectedChildren;
    packet.InputBuffer = const_cast<uint8_t*>(c.in);
    packet.InputBufferLength = c.in_len;
    packet.OutputBuffer = c.out;
    packet.OutputBufferLength = c.out_len;
    const NTSTATUS status = DispQueryConnectedChildren(c.ctx, &packet);
    if (NT_SUCCESS(status) && c.out_len >= 4) {
        uint32_t count = 0;
        std::memcpy(&count, c.out, 4);
        const bool count_only = InDword(c, 2) == 4;
        const uint64_t bytes = count_only ? 4 : 4 + uint64_t{count} * 4;
        const uint32_t written = bytes < c.out_len ? static_cast<uint32_t>(bytes) : c.out_len;
        if (written > c.written) c.written = written;
    }
    return status;
}

// The sub-requests. Each returns the inner result; every failure is folded
// into STATUS_INVALID_PARAMETER by the caller.

NTSTATUS ActiveDevices(EscapeCall& c) {
    ForwardOnPacket(c, kCtlActiveDevices);
    return c.out_len >= 4 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS ConnectedDevices(EscapeCall& c) {
    const uint32_t devices = ForwardForDword(c, kCtlConnectedDevices);
    if (c.out_len < 4) return STATUS_UNSUCCESSFUL;
    Write32(c, 0, devices);
    return STATUS_SUCCESS;
}

NTSTATUS TvStandard(EscapeCall& c) {
    ForwardOnPacket(c, kCtlTvStandard);
    return c.out_len >= 4 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS TvOutputState(EscapeCall& c) {
    ForwardOnPacket(c, kCtlTvOutputState);
    return c.out_len >= 4 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS Nothing(EscapeCall&) { return STATUS_SUCCESS; }

NTSTATUS SupportedDevices(EscapeCall& c) {
    c.packet->Code = kCtlSupportedDevices;
    c.packet->OutputLength = 8;
    Forward(c, kCtlSupportedDevices, c.in, c.in_len, c.out, 8, false);
    return STATUS_SUCCESS;
}

NTSTATUS DualView(EscapeCall& c) {
    if (c.out_len == 24) Write32(c, 0, c.hw->control.dual_view ? 2 : 0);
    return STATUS_SUCCESS;
}

NTSTATUS RefreshRates(EscapeCall& c) {
    ForwardOnPacket(c, kCtlRefreshRates);
    return STATUS_SUCCESS;
}

NTSTATUS ChipFamily(EscapeCall& c) {
    const uint32_t family = ForwardForDword(c, kCtlChipFamily);
    Write32(c, 0, family);
    c.packet->OutputLength = 4;
    return STATUS_SUCCESS;
}

NTSTATUS ControllerDevices(EscapeCall& c) {
    const uint32_t controller = InDword(c, 1);
    if (controller > 1) return STATUS_UNSUCCESSFUL;
    Write32(c, 0, DeviceBitsToInterface(c.hw->display.iga_output[controller].devices));
    return STATUS_SUCCESS;
}

// Short buffers are not refused here: nothing is written.
NTSTATUS DeviceMasks(EscapeCall& c) {
    if (c.in_len >= 8 && c.out_len >= 4) {
        Write32(c, 0, InDword(c, 1) == 64 ? kEscDeviceMaskWide : kEscDeviceMaskNarrow);
    }
    return STATUS_SUCCESS;
}

NTSTATUS DriverName(EscapeCall& c) {
    Write(c, 0, kEscDriverNameText, sizeof(kEscDriverNameText));
    return STATUS_SUCCESS;
}

NTSTATUS AdapterId(EscapeCall& c) {
    WriteAdapterId(c);
    return STATUS_SUCCESS;
}

NTSTATUS HdtvActive(EscapeCall& c) {
    const HwState* hw = c.hw;
    const uint32_t standard = hw->control.hdtv.standard;
    const bool hdtv = hw->control.hdtv_capable && (hw->display.active_devices & kDevHdtv) &&
                      (standard == 0x20 || standard == 0x10 || standard == 0);
    Write32(c, 0, hdtv ? 0x20 : 0);
    return STATUS_SUCCESS;
}

NTSTATUS Zero(EscapeCall& c) {
    Write32(c, 0, 0);
    return STATUS_SUCCESS;
}

NTSTATUS ClearInput(EscapeCall& c) {
    c.clear_input = true;
    return STATUS_SUCCESS;
}

// The feature is tested before the lengths: another family's refusal shows
// in the packet's code field.
NTSTATUS PanelDescription(EscapeCall& c) {
    if (!c.ctx->chip_features.panel_description) {
        c.packet->Code = kEscapeCodeRefused;
        return STATUS_UNSUCCESSFUL;
    }
    if (c.in_len < 8 || c.out_len < 8) return STATUS_UNSUCCESSFUL;
    return WritePanelDescription(c) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS ScalingSourceRequest(EscapeCall& c) { return ScalingSource(c) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL; }

NTSTATUS HdtvSubmode(EscapeCall& c) {
    Forward(c, kCtlSetHdtvSubmode, c.in + 4, 8, c.out, 4, false);
    return STATUS_SUCCESS;
}

// A sub-request: the input and output lengths it needs at least (shorter
// buffers are refused before it runs) and its handler. No sub-request needs
// the caller's privilege: the control requests it forwards run as an
// ordinary caller's. Requests whose lengths are tested after they have
// acted, or not at all, say 0 here and test them themselves.
struct SubRequestDescriptor {
    uint32_t sub;
    uint32_t in;
    uint32_t out;
    NTSTATUS (*handler)(EscapeCall& c);
};

constexpr SubRequestDescriptor kSubRequests[] = {
    {kEscActiveDevices, 0, 0, ActiveDevices},
    {kEscConnectedDevices, 0, 0, ConnectedDevices},
    {kEscTvStandard, 0, 0, TvStandard},
    {kEscTvOutputState, 0, 0, TvOutputState},
    {kEscNothing37, 0, 0, Nothing},
    {kEscSupportedDevices, 0, 8, SupportedDevices},
    {kEscDualView, 0, 0, DualView},
    {kEscRefreshRates, 12, 28, RefreshRates},
    {kEscChipFamily, 0, 8, ChipFamily},
    {kEscControllerDevices, 8, 4, ControllerDevices},
    {kEscDeviceMasks, 0, 0, DeviceMasks},
    {kEscDriverName, 0, kEscDriverNameMinOutput, DriverName},
    {kEscAdapterId, 8, kEscapeAdapterIdShort, AdapterId},
    {kEscHdtvActive, 0, 4, HdtvActive},
    {kEscZero122, 8, 4, Zero},
    {kEscClear124, 8, 4, ClearInput},
    {kEscNothing131, 0, 0, Nothing},
    {kEscNothing132, 0, 0, Nothing},
    {kEscPanelDescription, 0, 0, PanelDescription},
    {kEscScalingSource, 8, 8, ScalingSourceRequest},
    {kEscHdtvSubmode, 12, 4, HdtvSubmode},
    {kEscDeviceList, 0, 0, DeviceList},
    {kEscConnectedChildren, 0, 0, ConnectedChildren},
};

constexpr bool SubRequestsRise() {
    for (size_t i = 1; i < sizeof(kSubRequests) / sizeof(kSubRequests[0]); ++i) {
        if (kSubRequests[i - 1].sub >= kSubRequests[i].sub) return false;
    }
    return true;
}
static_assert(SubRequestsRise(), "sub-requests sorted, each once");
static_assert(kSubRequests[0].sub >= kEscSubCodeFirst &&
              kSubRequests[sizeof(kSubRequests) / sizeof(kSubRequests[0]) - 1].sub <= kEscSubCodeLast);

NTSTATUS SubRequest(EscapeCall& c, uint32_t sub) {
    const auto* end = std::end(kSubRequests);
    const auto* row = std::lower_bound(std::begin(kSubRequests), end, sub,
                                       [](const SubRequestDescriptor& d, uint32_t s) { return d.sub < s; });
    if (row == end || row->sub != sub) return STATUS_INVALID_PARAMETER;
    if (c.in_len < row->in || c.out_len < row->out) return STATUS_UNSUCCESSFUL;
    return row->handler(c);
}

NTSTATUS Dispatch(EscapeCall& c) {
    switch (c.packet->Code) {
        case kEscapeCodeHandshake:
            if (InDword(c, 0) != kEscapeCodeSubRequest) {
                c.packet->Code = 0;
                return STATUS_UNSUCCESSFUL;
            }
            return STATUS_SUCCESS;
        case kEscapeCodeSubRequest: {
            if (c.in_len < 4) return STATUS_INVALID_PARAMETER;
            return SubRequest(c, InDword(c, 0));
        }
        default:
            return STATUS_INVALID_PARAMETER;
    }
}

uint32_t Capped(uint32_t length) { return length < kControlMaxBuffer ? length : kControlMaxBuffer; }

}  // namespace

NTSTATUS EscapePacketRequest(AdapterContext* ctx, EscapePacket* packet) {
    if (!ctx || !ctx->hw || !packet) return STATUS_INVALID_PARAMETER;
    if (packet->InputBuffer == 0 || packet->InputLength == 0 ||
        (packet->OutputBuffer == 0 && packet->OutputLength != 0)) {
        return STATUS_INVALID_PARAMETER;
    }
    void* user_in = reinterpret_cast<void*>(static_cast<uintptr_t>(packet->InputBuffer));
    void* user_out = reinterpret_cast<void*>(static_cast<uintptr_t>(packet->OutputBuffer));
    // An address that does not fit this build's pointers names nothing.
    if (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(user_in)) != packet->InputBuffer ||
        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(user_out)) != packet->OutputBuffer) {
        return STATUS_INVALID_PARAMETER;
    }
    if (!NT_SUCCESS(plat::ProbeForRead(user_in, packet->InputLength, 1))) return STATUS_INVALID_PARAMETER;
    if (packet->OutputLength && !NT_SUCCESS(plat::ProbeForWrite(user_out, packet->OutputLength, 1))) {
        return STATUS_INVALID_PARAMETER;
    }

    EscapeCall c{};
    c.ctx = ctx;
    c.hw = ctx->hw;
    c.packet = packet;
    c.in_len = Capped(packet->InputLength);
    c.out_len = Capped(packet->OutputLength);
    auto* in = static_cast<uint8_t*>(AllocateTaggedPool(NonPagedPool, c.in_len));
    auto* out = c.out_len ? static_cast<uint8_t*>(AllocateTaggedPool(NonPagedPool, c.out_len)) : nullptr;
    NTSTATUS status = STATUS_INVALID_PARAMETER;
    if (in && (out || !c.out_len) && NT_SUCCESS(plat::CopyFromUser(in, user_in, c.in_len))) {
        // Bytes the driver does not write go back as the caller had them
        // (zero when the output cannot be read).
        if (out && !NT_SUCCESS(plat::CopyFromUser(out, user_out, c.out_len))) std::memset(out, 0, c.out_len);
        c.in = in;
        c.out = out;
        status = Dispatch(c);
        if (c.written && !NT_SUCCESS(plat::CopyToUser(user_out, out, c.written))) status = STATUS_UNSUCCESSFUL;
        if (c.clear_input) {
            const uint32_t zero = 0;
            if (!NT_SUCCESS(plat::CopyToUser(user_in, &zero, sizeof(zero)))) status = STATUS_UNSUCCESSFUL;
        }
    }
    FreeTaggedPool(in);
    FreeTaggedPool(out);
    if (status != STATUS_SUCCESS) return STATUS_INVALID_PARAMETER;
    packet->Code = kEscapeCodeDone;
    return STATUS_SUCCESS;
}

NTSTATUS DxgkDdiEscape(HANDLE adapter, const DXGKARG_ESCAPE* args) {
    auto* ctx = static_cast<AdapterContext*>(adapter);
    if (!ctx || !args || !args->pPrivateDriverData) return STATUS_INVALID_PARAMETER;
    switch (args->PrivateDriverDataSize) {
        case kEscapePacketSize:
            return EscapePacketRequest(ctx, static_cast<EscapePacket*>(args->pPrivateDriverData));
        case kFencePageEscapeSize:
            return HandleFencePageEscape(ctx, args->pPrivateDriverData, args->PrivateDriverDataSize);
        default:
            return STATUS_INVALID_PARAMETER;
    }
}
