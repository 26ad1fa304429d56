// The request dispatcher of the private control interface and
// DxgkDdiDispatchIoRequest.
#include <atomic>
#include <cstring>
#include "miniport/core/adapter_context.h"
#include "miniport/control/control_internal.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/kernel_services.h"
#include "miniport/core/display_state.h"
#include "nivra/control_codes.h"

using namespace nivra;

namespace {

// The ranges of the dispatcher's own codes; a hole inside one goes to the
// display handler like every code outside them.
bool OwnRange(uint32_t code) {
    return code == IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS ||
           (code >= IOCTL_VIDEO_QUERY_AVAIL_MODES && code <= IOCTL_VIDEO_SWITCH_DUALVIEW) ||
           (code >= kCtlInterfaceRevision && code <= kCtlIgnored80) ||
           (code >= kCtlAllocateAperture && code <= kCtlScreenSaver) || code == kCtlCreateSection ||
           code == kCtlCloseSection;
}

struct Conversion {
    uint32_t state;
    uint32_t iface;
};
constexpr Conversion kConversion[] = {
    {kDevCrt, 0x1}, {kDevPanel, 0x2}, {kDevTv, 0x4}, {kDevHdtv, 0x40},
    {kDevDvi2, 0x200}, {kDevDvi, 0x10}, {kDevCrt2, 0x20}, {0x200, 0x800},
};

}  // namespace

namespace control {

AdapterContext* FirstView(AdapterContext* ctx) {
    if (ctx && ctx->hw && ctx->hw->view0) return ctx->hw->view0;
    return ctx;
}

uint32_t ControlVisibleMemory(const HwState* hw) {
    return hw->display.local_memory_size >> (hw->control.dual_view ? 1 : 0);
}

}  // namespace control

uint32_t DeviceBitsToInterface(uint32_t state_bits) {
    uint32_t out = 0;
    for (const Conversion& c : kConversion) {
        if (state_bits & c.state) out |= c.iface;
    }
    return out;
}

uint32_t InterfaceBitsToDevice(uint32_t interface_bits) {
    uint32_t out = 0;
    for (const Conversion& c : kConversion) {
        if (interface_bits & c.iface) out |= c.state;
    }
    return out;
}

uint32_t ChildIdToStateBit(const HwState* hw, uint32_t id, bool set) {
    const bool digital = hw && hw->control.digital_outputs_enabled;
    switch (id) {
        case 0x100: case 0x5A510001: return 0x1;
        case 0x110: case 0x5A510002: return 0x2;
        case 0x200: case 0x5A510004: return 0x4;
        case 0x210: case 0x5A510008: return 0x8;
        case 0x160: return 0x10;
        case 0x120: return 0x20;
        case 0x5A510020: return digital ? 0x20 : 0;
        case 0x140: case 0x5A510040: return digital ? 0x40 : 0;
        case 0x220: case 0x5A510400: return 0x100;
        case 0x240: return 0x200;
        case 0x5A510800: return set ? 0x200 : 0;
        default: return 0;
    }
}

bool ControlDispatch(AdapterContext* ctx, ControlRequest* r) {
    if (!r) return true;
    r->status = ERROR_INVALID_FUNCTION;
    r->info = 0;
    r->written = 0;
    if (!r->in) r->in_len = 0;
    if (!r->out) r->out_len = 0;
    if (!ctx || !ctx->hw) return true;
    bool handled = false;
    if (OwnRange(r->code)) {
        handled = control::HandleStandard(ctx, *r) || control::HandlePrivate(ctx, *r) ||
                  control::HandleMemory(ctx, *r);
    }
    if (!handled) control::HandleDisplay(ctx, *r);
    return true;
}

NTSTATUS DxgkDdiDispatchIoRequest(PVOID context, ULONG source, VIDEO_REQUEST_PACKET* packet) {
    AdapterContext* view = ViewOfSource(static_cast<AdapterContext*>(context), source);
    if (!view || !packet || !packet->StatusBlock) return STATUS_INVALID_PARAMETER;

    ControlRequest r{};
    r.code = packet->IoControlCode;
    r.privileged = SeSinglePrivilegeCheck(SeTcbPrivilege(), UserMode) != FALSE;
    // The input is read from a private copy: with buffered requests the
    // output may be the same buffer, and handlers write output while they
    // still read input.
    const uint32_t in_len = packet->InputBuffer
                                ? (packet->InputBufferLength < kControlMaxBuffer ? packet->InputBufferLength
                                                                                 : kControlMaxBuffer)
                                : 0;
    uint8_t* copy = nullptr;
    if (in_len) {
        copy = static_cast<uint8_t*>(AllocateTaggedPool(NonPagedPool, in_len));
        if (!copy) {
            packet->StatusBlock->Status = static_cast<NTSTATUS>(ERROR_NOT_ENOUGH_MEMORY);
            packet->StatusBlock->Information = 0;
            return STATUS_SUCCESS;
        }
        std::memcpy(copy, packet->InputBuffer, in_len);
    }
    r.in = copy;
    r.in_len = in_len;
    r.out = static_cast<uint8_t*>(packet->OutputBuffer);
    r.out_len = r.out ? (packet->OutputBufferLength < kControlMaxBuffer ? packet->OutputBufferLength
                                                                        : kControlMaxBuffer)
                      : 0;
    ControlDispatch(view, &r);
    packet->StatusBlock->Status = static_cast<NTSTATUS>(r.status);
    packet->StatusBlock->Information = r.info;
    FreeTaggedPool(copy);
    return STATUS_SUCCESS;
}
