// The request dispatcher of the private control interface and
// DxgkDdiDispatchIoRequest: each code is looked up in the request tables,
// whose checks run here before the request's handler.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>
#include "miniport/core/adapter_context.h"
#include "miniport/control/control_display.h"
#include "miniport/control/control_internal.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/kernel_services.h"
#include "miniport/core/display_state.h"
#include "nivra/control_codes.h"

using namespace nivra;

namespace {

// The last code that reached the display requests (diagnostics).
std::atomic<uint32_t> g_last_display_code{0};

// Judged by the devices the board supports, not by what is connected or active.
bool HasTvOutput(const HwState* hw) { return (control::BoardDevices(hw) & (kDevTv | kDevHdtv)) != 0; }

// The table's checks, then the handler.
void Run(AdapterContext* ctx, const control::RequestDescriptor& d, ControlRequest& r) {
    using control::Done;
    using control::Gate;
    // The gate comes before the lengths, so an unprivileged caller gets ERROR_ACCESS_DENIED even
    // with buffers that are too short.
    if (d.gate == Gate::kPrivileged && !r.privileged) return Done(r, ERROR_ACCESS_DENIED);
    if (d.gate == Gate::kTvOutput && !HasTvOutput(ctx->hw)) return Done(r, ERROR_INVALID_FUNCTION);
    // Display handlers read and write fixed positions without testing lengths themselves, so a
    // descriptor's minimum must cover all its handler touches. SetScalingSource, for example,
    // reads dword 3 and needs 16 input bytes.
    if (!d.in.Accepts(r.in, r.in_len) || !d.out.Accepts(r.out, r.out_len)) {
        return Done(r, ERROR_INSUFFICIENT_BUFFER);
    }
    d.handler(ctx, r);
}

// Tries the tables in order; false when none has the code.
bool RunFrom(std::initializer_list<control::RequestTable> tables, AdapterContext* ctx, ControlRequest& r) {
    for (control::RequestTable table : tables) {
        if (const control::RequestDescriptor* d = control::FindRequest(table, r.code)) {
            Run(ctx, *d, r);
            // A listed code counts as found even when a check refused it, so the search does not
            // go on to later tables.
            return true;
        }
    }
    return false;
}

// One device in both encodings. The same number can mean different devices: state bit 0x200
// becomes interface bit 0x800, while interface bit 0x200 is the second DVI output. Values must be
// converted before they are compared.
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
    // Without a recorded first view the argument comes back unchanged, null included.
    return ctx;
}

uint32_t ControlVisibleMemory(const HwState* hw) {
    // With two views each one is given half: 64 MB of local memory counts as 32 MB.
    return hw->display.local_memory_size >> (hw->control.dual_view ? 1 : 0);
}

const RequestDescriptor* FindRequest(RequestTable table, uint32_t code) {
    // The binary search needs codes in rising order. It stops at the first entry not below the
    // code, which may be a different request, so equality is tested afterwards.
    const auto it = std::lower_bound(table.begin(), table.end(), code,
                                     [](const RequestDescriptor& d, uint32_t c) { return d.code < c; });
    return it != table.end() && it->code == code ? &*it : nullptr;
}

bool ControlTablesValid() {
    const RequestTable tables[] = {StandardRequests(), PrivateRequests(), MemoryRequests(), DisplayRequests(),
                                   TvRequests()};
    std::vector<uint32_t> codes;
    for (RequestTable table : tables) {
        if (!StrictlyRising(table)) return false;
        for (const RequestDescriptor& d : table) {
            if (!d.handler) return false;
            codes.push_back(d.code);
        }
    }
    // Codes must also be unique across tables: the dispatcher takes the first table that lists a
    // code, so a duplicate in a later table would never run.
    std::sort(codes.begin(), codes.end());
    return std::adjacent_find(codes.begin(), codes.end()) == codes.end();
}

}  // namespace control

uint32_t DeviceBitsToInterface(uint32_t state_bits) {
    uint32_t out = 0;
    for (const Conversion& c : kConversion) {
        // Bits without a pair are dropped. State bits 0x28 (HDTV and DVI) give 0x50.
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
    // Without a hardware state the digital outputs count as disabled.
    const bool digital = hw && hw->control.digital_outputs_enabled;
    switch (id) {
        case 0x100: case 0x5A510001: return 0x1;
        case 0x110: case 0x5A510002: return 0x2;
        case 0x200: case 0x5A510004: return 0x4;
        case 0x210: case 0x5A510008: return 0x8;
        case 0x160: return 0x10;
        case 0x120: return 0x20;
        // The child uid needs the digital outputs enabled, whereas the legacy id 0x120 for the
        // same bit is answered regardless.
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
    // This preset is the answer for a missing context and for codes that no table lists.
    r->status = ERROR_INVALID_FUNCTION;
    r->info = 0;
    r->written = 0;
    // A null buffer gets length 0, so the length checks turn it away from any request that needs
    // data.
    if (!r->in) r->in_len = 0;
    if (!r->out) r->out_len = 0;
    if (!ctx || !ctx->hw) return true;
    using namespace control;
    if (RunFrom({StandardRequests(), PrivateRequests(), MemoryRequests()}, ctx, *r)) return true;
    // Every other code is the display side's; it answers unknown codes with
    // ERROR_INVALID_FUNCTION (set above).
    g_last_display_code.store(r->code);
    RunFrom({DisplayRequests(), TvRequests()}, ctx, *r);
    return true;
}

uint32_t ControlLastDisplayCode() { return g_last_display_code.load(); }

NTSTATUS DxgkDdiDispatchIoRequest(PVOID context, ULONG source, VIDEO_REQUEST_PACKET* packet) {
    AdapterContext* view = ViewOfSource(static_cast<AdapterContext*>(context), source);
    if (!view || !packet || !packet->StatusBlock) return STATUS_INVALID_PARAMETER;

    ControlRequest r{};
    r.code = packet->IoControlCode;
    // UserMode makes the check look at the caller's token; with KernelMode it would pass for
    // everyone.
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
            // The failure is reported in the status block only; the call itself still returns
            // success.
            packet->StatusBlock->Status = static_cast<NTSTATUS>(ERROR_NOT_ENOUGH_MEMORY);
            packet->StatusBlock->Information = 0;
            return STATUS_SUCCESS;
        }
        std::memcpy(copy, packet->InputBuffer, in_len);
    }
    r.in = copy;
    r.in_len = in_len;
    // Output goes straight to the packet's buffer, cut to 0x10000 bytes like the input.
    r.out = static_cast<uint8_t*>(packet->OutputBuffer);
    r.out_len = r.out ? (packet->OutputBufferLength < kControlMaxBuffer ? packet->OutputBufferLength
                                                                        : kControlMaxBuffer)
                      : 0;
    ControlDispatch(view, &r);
    // Handler status codes are passed on as they are, without translation to NTSTATUS values.
    packet->StatusBlock->Status = static_cast<NTSTATUS>(r.status);
    packet->StatusBlock->Information = r.info;
    FreeTaggedPool(copy);
    return STATUS_SUCCESS;
}
