// The private control interface: the legacy control requests of device type
// 0x23 (nivra/control_codes.h). Requests come from DxgkDdiDispatchIoRequest
// and from the escape sub-requests (escape.h); both hand the dispatcher a
// ControlRequest whose buffers are kernel memory the driver may read and
// write up to the stated lengths (the escape captures the caller's buffers
// first).
//
// Status values are the video-port codes of platform/base/status.h: 0, 1
// ERROR_INVALID_FUNCTION, 5 ERROR_ACCESS_DENIED, 8 ERROR_NOT_ENOUGH_MEMORY,
// 87 ERROR_INVALID_PARAMETER, 122 ERROR_INSUFFICIENT_BUFFER; the section
// requests report an NTSTATUS.
//
// Requests that map the register window, physical memory, a section or user
// pages into a caller, and requests that answer kernel addresses, serve only
// a caller that the platform reports as privileged (ERROR_ACCESS_DENIED for
// any other, changing nothing). Records that a request allocates for its
// caller are named by ids of the adapter's handle table (handle_table.h),
// never by kernel addresses.
#pragma once
#include <cstdint>
#include "platform/base/types.h"
#include "platform/dxgkrnl/dxgkrnl.h"

struct AdapterContext;
struct HwState;

struct ControlRequest {
    uint32_t code;
    const uint8_t* in;      // null when in_len is 0
    uint32_t in_len;
    uint8_t* out;           // null when out_len is 0
    uint32_t out_len;
    uint32_t status;        // result (video-port status or NTSTATUS)
    ULONG_PTR info;         // bytes returned
    uint32_t written;       // one past the last output byte written
    bool privileged;        // the calling process holds the privilege
    bool escape;            // built by the escape interface
};

// Runs one request on view `ctx`; always true. The status and Information
// are left in the request.
bool ControlDispatch(AdapterContext* ctx, ControlRequest* request);

// DxgkDdiDispatchIoRequest: selects the view of the source and runs the
// packet's request; STATUS_SUCCESS with the details in the packet's status
// block. STATUS_INVALID_PARAMETER for a missing context, packet or status
// block or an unknown source.
NTSTATUS DxgkDdiDispatchIoRequest(PVOID miniport_device_context, ULONG vidpn_source_id,
                                  VIDEO_REQUEST_PACKET* packet);

// Largest buffer a request works on; longer buffers are seen at this length.
constexpr uint32_t kControlMaxBuffer = 0x10000;

// The last control code handled by the display requests (diagnostics).
uint32_t ControlLastDisplayCode();

// ---------------------------------------------------------------------------
// Device encodings.

// The control interface's device bits (the hardware state's are kDev*).
constexpr uint32_t kIfCrt = 0x1;
constexpr uint32_t kIfPanel = 0x2;
constexpr uint32_t kIfTv = 0x4;
constexpr uint32_t kIfDvi = 0x10;    // state bit 0x20
constexpr uint32_t kIfCrt2 = 0x20;   // state bit 0x40
constexpr uint32_t kIfHdtv = 0x40;   // state bit 0x08
constexpr uint32_t kIfDvi2 = 0x200;  // state bit 0x10

// Interface bits of the control interface from the hardware state's device
// bits, and back (the built-in panel is bit 2 in both).
uint32_t DeviceBitsToInterface(uint32_t state_bits);
uint32_t InterfaceBitsToDevice(uint32_t interface_bits);

// The state bit of a child-state entry's device id: a legacy id or a child
// uid (0x5A510000 | bit); 0 for ids the interface does not know. `set`
// selects the set-request form of the table (0x5A510800 is known there).
uint32_t ChildIdToStateBit(const HwState* hw, uint32_t id, bool set);
