/*
 * Tells whether a display is attached to an output and reads EDID bytes over DDC. For the CRTs and
 * the second DVI, detection looks up the output's bus, reads eight bytes there and compares them
 * with the fixed header; the first DVI asks the video-BIOS services instead. Bus 0 means no bus in
 * the lookup, the read and the detection alike.
 */
#include "miniport/display/outputs/output_detection.h"

#include <cstring>
#include "miniport/bios/cbios_i2c.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"

namespace {

constexpr uint8_t kEdidHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// A display answers at the EDID address of `bus` with a valid header.
bool EdidPresent(AdapterContext* ctx, uint8_t bus) {
    uint8_t header[sizeof(kEdidHeader)] = {};
    return DispReadEdid(ctx, bus, header, sizeof(header)) && DispEdidHeaderValid(header);
}

}  // namespace

bool DispEdidHeaderValid(const uint8_t* edid) {
    return edid && std::memcmp(edid, kEdidHeader, sizeof(kEdidHeader)) == 0;
}

uint8_t DispOutputI2cBus(const HwState* hw, uint32_t device_bit) {
    if (!hw) return 0;
    switch (device_bit) {
    case kDevCrt: return kCbiosI2cBusCrt;
    case kDevDvi: return hw->display.i2c_bus_dvi;
    case kDevDvi2: return hw->display.i2c_bus_dvi2;
    case kDevCrt2: return hw->display.i2c_bus_crt2;
    default: return 0;
    }
}

bool DispReadEdid(AdapterContext* ctx, uint8_t bus, uint8_t* out, uint32_t length) {
    if (!ctx || !ctx->hw || !ctx->hw->cbios || !out || bus == 0 || length == 0 || length > 256) {
        return false;
    }
    CbiosContext* cbios = ctx->hw->cbios;
    // The selected bus is state shared with other users of the video-BIOS services, so it is put
    // back after a failed transfer as well.
    const uint8_t previous = cbios->state.i2c_bus;
    CbiosI2cSelectBus(cbios, bus);
    const uint8_t word_address = 0;
    // The write sets the EEPROM's word address and has to come first, because a read continues
    // from wherever that address stands. If the write fails, the read is not tried.
    const bool ok = CbiosI2cWriteBytes(cbios, kCbiosEdidAddress, &word_address, 1) != 0 &&
                    CbiosI2cReadBytes(cbios, kCbiosEdidAddress, out, length) != 0;
    CbiosI2cSelectBus(cbios, previous);
    return ok;
}

uint32_t DispDetectOutput(AdapterContext* ctx, uint32_t device_bit) {
    if (!ctx || !ctx->hw) return 0;
    HwState* hw = ctx->hw;
    switch (device_bit) {
    case kDevPanel:
        return 1;
    case kDevDvi:
        return hw->cbios && CbiosSenseDevicePresence(hw->cbios) ? 1 : 0;
    case kDevCrt:
    case kDevDvi2:
    case kDevCrt2: {
        const uint8_t bus = DispOutputI2cBus(hw, device_bit);
        return bus && EdidPresent(ctx, bus) ? 1 : 0;
    }
    default:
        return 0;
    }
}
