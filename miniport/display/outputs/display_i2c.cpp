/*
 * Gives the graphics kernel an I2C interface for talking to the monitors on the outputs.
 * DxgkDdiQueryInterface fills in the function table, whose transmit and receive entries both end
 * in Transfer. That function finds the output's bus from the child uid, selects it, moves the
 * bytes through the video BIOS layer's I2C routines and selects the previous bus again.
 */
#include "miniport/display/outputs/display_i2c.h"

#include "miniport/bios/cbios_i2c.h"
#include "miniport/core/adapter_context.h"
#include "miniport/display/outputs/children.h"
#include "miniport/core/hw_state.h"

namespace {

// The interface keeps no reference count, so taking and dropping a reference do nothing.
void NoReference(PVOID) {}

enum class Direction { Write, Read };

NTSTATUS Transfer(PVOID context, ULONG child_uid, ULONG address, ULONG length, uint8_t* data,
                  Direction dir) {
    const bool write = dir == Direction::Write;
    // Each direction accepts exactly one address, and this is checked before the context or the
    // buffer.
    if (address != (write ? kDisplayI2cWriteAddress : kDisplayI2cReadAddress)) {
        return STATUS_GRAPHICS_I2C_DEVICE_DOES_NOT_EXIST;
    }
    auto* ctx = static_cast<AdapterContext*>(context);
    CbiosContext* cbios = ctx && ctx->hw ? ctx->hw->cbios : nullptr;
    if (!cbios || !data || length == 0) return STATUS_INVALID_PARAMETER;
    const ULONG bus = ChildUidToI2cBus(ctx, child_uid);
    if (bus == 0) return STATUS_GRAPHICS_I2C_NOT_SUPPORTED;

    const NTSTATUS failed = write ? STATUS_GRAPHICS_I2C_ERROR_TRANSMITTING_DATA
                                  : STATUS_GRAPHICS_I2C_ERROR_RECEIVING_DATA;
    // The selected bus is shared state, so it is saved here and restored below whether the
    // transfer worked or not.
    const uint8_t saved_bus = cbios->state.i2c_bus;
    CbiosI2cSelectBus(cbios, static_cast<uint8_t>(bus));
    NTSTATUS status = STATUS_SUCCESS;
    if (!CbiosI2cCheckLines(cbios)) {
        // A start condition frees a bus that a device still holds after an
        // interrupted transfer; this transfer did not happen.
        CbiosI2cStart(cbios);
        CbiosI2cStop(cbios);
        status = failed;
    } else {
        // The shift drops the read/write bit and leaves the 7-bit device address, as 0xA1 becomes
        // 0x50.
        const auto device = static_cast<uint8_t>(address >> 1);
        const uint32_t ok = write ? CbiosI2cWriteBytes(cbios, device, data, length)
                                  : CbiosI2cReadBytes(cbios, device, data, length);
        if (!ok) status = failed;
    }
    CbiosI2cSelectBus(cbios, saved_bus);
    return status;
}

}  // namespace

NTSTATUS DisplayI2cTransmit(PVOID context, ULONG child_uid, ULONG address, ULONG length,
                            const void* data) {
    return Transfer(context, child_uid, address, length,
                    const_cast<uint8_t*>(static_cast<const uint8_t*>(data)), Direction::Write);
}

NTSTATUS DisplayI2cReceive(PVOID context, ULONG child_uid, ULONG address, ULONG length, void* data) {
    return Transfer(context, child_uid, address, length, static_cast<uint8_t*>(data), Direction::Read);
}

NTSTATUS DxgkDdiQueryInterface(PVOID miniport_device_context, QUERY_INTERFACE* query) {
    if (!query) return STATUS_INVALID_PARAMETER;
    // Size and version must match exactly; a larger structure is refused too.
    if (!query->InterfaceType || !GuidEqual(*query->InterfaceType, GUID_DXGK_I2C_INTERFACE) ||
        query->Size != kDisplayI2cInterfaceSize || query->Version != DXGK_I2C_INTERFACE_VERSION_1) {
        return STATUS_NOT_SUPPORTED;
    }
    if (!query->Interface) return STATUS_INVALID_PARAMETER;
    auto* i2c = reinterpret_cast<DXGK_I2C_INTERFACE*>(query->Interface);
    i2c->Size = kDisplayI2cInterfaceSize;
    i2c->Version = DXGK_I2C_INTERFACE_VERSION_1;
    i2c->Context = nullptr;
    i2c->InterfaceReference = NoReference;
    i2c->InterfaceDereference = NoReference;
    i2c->DxgkDdiI2CTransmitDataToDisplay = DisplayI2cTransmit;
    i2c->DxgkDdiI2CReceiveDataFromDisplay = DisplayI2cReceive;
    return STATUS_SUCCESS;
}
