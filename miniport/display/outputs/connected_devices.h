// The connected-device word and the queries built on it.
#pragma once
#include <cstdint>
#include "platform/base/status.h"
#include "platform/base/types.h"
#include "platform/dxgkrnl/dxgkrnl.h"

struct AdapterContext;

// At start: the board's devices as the video BIOS knows them (version word,
// OEM code from its bits 12-15 or else "OEM_Override", the device-presence
// byte as the supported-devices byte, the attached devices) and the version
// text as "HardwareInformation.BiosString".
void DispInitDeviceSense(AdapterContext* ctx);

// Recomputes the connected-device word (HwState::connected_devices): the
// device-presence byte on boards of OEM code 2, else the attached devices,
// corrected by the sense registers CRTC 0xA1 and 0xC4 (not on the
// encoder-bus chips, which have none). Returns 0.
uint32_t DispUpdateConnectedDevices(AdapterContext* ctx);

// The connected children of a view: input dword 1 selects the view (0 this
// one, else the other), input dword 2 = 4 asks for the count only; output
// dword 0 receives the count, the child uids (0x5A510000 | device bit) of
// the devices that are both supported and connected follow. With two views
// of one adapter either view answers every connected device; with one view
// the other answers those its devices include. A list longer than the
// output is cut to what fits and the count says how many were written.
// STATUS_SUCCESS; STATUS_INVALID_PARAMETER without a started adapter, a
// packet, an input of 12 bytes or an output of 4.
NTSTATUS DispQueryConnectedChildren(AdapterContext* ctx, const VIDEO_REQUEST_PACKET* packet);

// The device list: *count receives the count, the entries follow at
// `entries`; `length` is the byte size of the whole answer (the count and
// the entries). Kind 1 lists the display controllers (two, numbered 0 and
// 1); any other kind the board's outputs as child uids. With a length of 4
// only the count is answered; otherwise as many entries as fit are written
// and counted. STATUS_SUCCESS; STATUS_INVALID_PARAMETER without a started
// adapter or output, or for a length below 4.
NTSTATUS DispQueryDeviceList(AdapterContext* ctx, uint32_t* count, uint32_t kind, uint32_t* entries,
                             uint32_t length);
