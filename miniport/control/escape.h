// DxgkDdiEscape: the driver's private channel from user mode. The private
// data block is told apart by its size: 32 bytes is the fence-page escape
// (fence_page.h), 48 bytes the escape packet (nivra/escape_packet.h), the
// image of a legacy control request with a handshake and numbered
// sub-requests, most of which run a control request (control.h).
#pragma once
#include "nivra/escape_packet.h"
#include "platform/base/types.h"
#include "platform/dxgkrnl/dxgk_submit.h"

struct AdapterContext;

NTSTATUS DxgkDdiEscape(HANDLE adapter, const DXGKARG_ESCAPE* args);

// The 48-byte packet, on the kernel's copy of it. Its input and output
// buffers are addresses in the calling process: they are probed for their
// stated lengths and copied (at most kControlMaxBuffer bytes each), and only
// the output bytes the driver wrote are copied back. STATUS_SUCCESS with
// the code field set to 1, or STATUS_INVALID_PARAMETER for every failure
// (bad packet, unreadable or unwritable buffers, refused sub-request). The
// status-block field is left as the caller sent it.
NTSTATUS EscapePacketRequest(AdapterContext* ctx, nivra::EscapePacket* packet);
