// The adapter's children (display outputs): the child-uid scheme, child
// counting at start, and the child callbacks of the graphics kernel.
#pragma once
#include <cstdint>
#include "platform/dxgkrnl/dxgkrnl.h"

struct AdapterContext;

// Child uids: 0x5A51 in the high 16 bits, one output-device bit below.
constexpr ULONG kChildUidBase = 0x5A510000;
constexpr ULONG kChildUidCrt = 0x5A510001;
constexpr ULONG kChildUidPanel = 0x5A510002;
constexpr ULONG kChildUidTv = 0x5A510004;
constexpr ULONG kChildUidHdtv = 0x5A510008;
constexpr ULONG kChildUidDvi2 = 0x5A510010;
constexpr ULONG kChildUidDvi = 0x5A510020;
constexpr ULONG kChildUidCrt2 = 0x5A510040;

// The low bit of a valid uid (1, 2, 4, 8, 16, 32, 64); 0 for any other uid.
ULONG ChildUidToDeviceBit(ULONG uid);
// 0x5A51 << 16 | bit for bits 1..64; 0 for anything else.
ULONG DeviceBitToChildUid(ULONG bit);
// A bit of the detected-output byte (HDTV is 0x80 there) to its child uid.
ULONG DeviceTypeToChildUid(ULONG type);
// Index of the output for the child-descriptor routine (4, 1, 5, 6, 2, 3, 7); 0 otherwise.
ULONG ChildUidToDescriptorIndex(ULONG uid);
// DDC bus of the output: 0x26 for the CRT, the display paths' bus for the
// DVI, second DVI and second CRT outputs; 0 otherwise.
ULONG ChildUidToI2cBus(AdapterContext* ctx, ULONG uid);

// Counts the children at start: through ACPI "_DOD" (keeping a copy of its
// result for the child relations), else from the supported-devices byte.
// STATUS_INVALID_PARAMETER for missing arguments, STATUS_INSUFFICIENT_RESOURCES
// when the copy cannot be allocated.
NTSTATUS CountChildren(AdapterContext* ctx, ULONG* count);
// Frees the kept "_DOD" copy (stop).
void ReleaseChildren(AdapterContext* ctx);

// The child callbacks.
NTSTATUS DxgkDdiQueryChildRelations(PVOID context, DXGK_CHILD_DESCRIPTOR* relations, ULONG size);
NTSTATUS DxgkDdiQueryChildStatus(PVOID context, DXGK_CHILD_STATUS* status,
                                 BOOLEAN non_destructive_only);
NTSTATUS DxgkDdiQueryDeviceDescriptor(PVOID context, ULONG child_uid,
                                      DXGK_DEVICE_DESCRIPTOR* descriptor);
