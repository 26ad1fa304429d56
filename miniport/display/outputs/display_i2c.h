// DxgkDdiQueryInterface: the only interface the driver hands out is the I2C
// interface of its displays, which reaches a display's own I2C devices (the
// DDC/CI device at 0x6E / 0x6F on the wire) over the output's DDC bus.
#pragma once
#include <cstdint>
#include "platform/base/status.h"
#include "platform/base/types.h"
#include "platform/dxgkrnl/dxgk_display.h"

constexpr USHORT kDisplayI2cInterfaceSize = 48;
// Wire addresses (the seven-bit address with the direction bit) the
// interface serves.
constexpr ULONG kDisplayI2cWriteAddress = 0x6E;
constexpr ULONG kDisplayI2cReadAddress = 0x6F;

// The display I2C interface for Size 48 and Version 1: STATUS_SUCCESS;
// STATUS_NOT_SUPPORTED for any other interface, size or version;
// STATUS_INVALID_PARAMETER for missing arguments.
NTSTATUS DxgkDdiQueryInterface(PVOID miniport_device_context, QUERY_INTERFACE* query);

// The interface's transfers. STATUS_GRAPHICS_I2C_DEVICE_DOES_NOT_EXIST for
// another address, STATUS_GRAPHICS_I2C_NOT_SUPPORTED for an output without a
// DDC bus, STATUS_INVALID_PARAMETER for missing data or a length of 0, and
// STATUS_GRAPHICS_I2C_ERROR_TRANSMITTING_DATA / _RECEIVING_DATA when the bus
// is busy or the transfer fails (a busy bus is sent a start condition first,
// which frees a bus a device still held).
NTSTATUS DisplayI2cTransmit(PVOID miniport_device_context, ULONG child_uid, ULONG address,
                            ULONG length, const void* data);
NTSTATUS DisplayI2cReceive(PVOID miniport_device_context, ULONG child_uid, ULONG address,
                           ULONG length, void* data);
