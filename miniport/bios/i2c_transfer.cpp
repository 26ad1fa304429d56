/*
 * Validates a caller's I2C request block, then runs its write and read parts on the chosen DDC
 * bus. The bus selection is shared state in the video-BIOS context, so it is saved before the
 * transfer and put back afterwards.
 */
#include "miniport/bios/i2c_transfer.h"

#include <cstring>
#include "miniport/bios/cbios_i2c.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"
#include "platform/base/status.h"

namespace {

bool KnownBus(uint32_t bus) {
    return bus == kCbiosI2cBusCrt || bus == kCbiosI2cBusDvi || bus == kCbiosI2cBusDvi2 || bus == kCbiosI2cBusCrt2;
}

// The block is a byte buffer with no promised alignment, hence the copy.
uint32_t Dword(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

uint32_t I2cTransfer(AdapterContext* ctx, const uint8_t* in, uint32_t in_length, uint8_t* out,
                     uint32_t out_length) {
    CbiosContext* cbios = ctx && ctx->hw ? ctx->hw->cbios : nullptr;
    if (!cbios || !in || in_length < kI2cTransferHeader || (out_length && !out)) return ERROR_INVALID_PARAMETER;
    const uint32_t bus = Dword(in);
    const uint32_t address = Dword(in + 4);
    const uint32_t write_length = Dword(in + 8);
    // The header check above keeps the subtraction from wrapping; a 20-byte block leaves room for
    // at most 8 bytes to write.
    if (!KnownBus(bus) || address > 0x7F || write_length > kI2cTransferMaxBytes ||
        write_length > in_length - kI2cTransferHeader || out_length > kI2cTransferMaxBytes ||
        (write_length == 0 && out_length == 0)) {
        return ERROR_INVALID_PARAMETER;
    }
    const uint8_t previous = cbios->state.i2c_bus;
    CbiosI2cSelectBus(cbios, static_cast<uint8_t>(bus));
    bool ok = true;
    if (write_length) {
        ok = CbiosI2cWriteBytes(cbios, static_cast<uint8_t>(address), in + kI2cTransferHeader, write_length) != 0;
    }
    // A failed write skips the read but still reaches the bus restore below.
    if (ok && out_length) ok = CbiosI2cReadBytes(cbios, static_cast<uint8_t>(address), out, out_length) != 0;
    CbiosI2cSelectBus(cbios, previous);
    return ok ? NO_ERROR : ERROR_GEN_FAILURE;
}
