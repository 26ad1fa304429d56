#include "miniport/bios/cbios_i2c.h"

#include "miniport/core/bios_regs.h"
#include "miniport/core/adapter_context.h"
#include "platform/ntos/ntos.h"

namespace {

// Half a clock period of the 100 kHz bus, and how long a device may hold
// SCL low (clock stretching) before the transfer is given up.
constexpr ULONG kHalfPeriodUs = 5;
constexpr int kStretchPolls = 200;

struct Lines {
    HwState* hw;
    uint8_t bus;
    bool scl = true;
    bool sda = true;

    void Drive() {
        const uint8_t v = static_cast<uint8_t>(kCbiosGpioEnable | (sda ? kCbiosGpioSdaOut : 0) |
                                               (scl ? kCbiosGpioSclOut : 0));
        BiosWriteSeq(hw, bus, v);
        KeStallExecutionProcessor(kHalfPeriodUs);
    }
    uint8_t Read() { return BiosReadSeq(hw, bus); }
    bool SdaHigh() { return (Read() & kCbiosGpioSdaIn) != 0; }
    void SetSda(bool high) {
        sda = high;
        Drive();
    }
    void SclLow() {
        scl = false;
        Drive();
    }
    // Releases SCL and waits (bounded) until a stretching device lets it go.
    bool SclHigh() {
        scl = true;
        Drive();
        for (int i = 0; i < kStretchPolls; ++i) {
            if (Read() & kCbiosGpioSclIn) return true;
            KeStallExecutionProcessor(kHalfPeriodUs);
        }
        return false;
    }
};

bool Open(CbiosContext* cbios, Lines* l) {
    if (!cbios || !cbios->header.view0 || !cbios->header.view0->hw) return false;
    HwState* hw = cbios->header.view0->hw;
    if (!hw->access.write8 || !hw->access.read8 || !hw->port_window) return false;
    l->hw = hw;
    l->bus = cbios->state.i2c_bus;
    if (l->bus == 0) return false;
    // Continue from the lines as the port drives them now (a start may have
    // been issued by an earlier call).
    const uint8_t v = l->Read();
    if (v & kCbiosGpioEnable) {
        l->scl = (v & kCbiosGpioSclOut) != 0;
        l->sda = (v & kCbiosGpioSdaOut) != 0;
    }
    return true;
}

bool Start(Lines& l) {
    // Raise SDA while SCL is low, so that a bus in the middle of a transfer
    // sees a repeated start and not a stop.
    l.SetSda(true);
    if (!l.SclHigh() || !l.SdaHigh()) return false;
    l.SetSda(false);
    l.SclLow();
    return true;
}

bool Stop(Lines& l) {
    if (l.scl) l.SclLow();
    l.SetSda(false);
    if (!l.SclHigh()) return false;
    l.SetSda(true);
    return l.SdaHigh();
}

// Sends one byte, most significant bit first; true when it was acknowledged.
bool WriteByte(Lines& l, uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
        l.SetSda(((byte >> bit) & 1) != 0);
        if (!l.SclHigh()) return false;
        l.SclLow();
    }
    l.SetSda(true);
    if (!l.SclHigh()) return false;
    const bool ack = !l.SdaHigh();
    l.SclLow();
    return ack;
}

bool ReadByte(Lines& l, bool ack, uint8_t* out) {
    uint8_t v = 0;
    l.SetSda(true);
    for (int bit = 0; bit < 8; ++bit) {
        if (!l.SclHigh()) return false;
        v = static_cast<uint8_t>((v << 1) | (l.SdaHigh() ? 1 : 0));
        l.SclLow();
    }
    l.SetSda(!ack);
    if (!l.SclHigh()) return false;
    l.SclLow();
    l.SetSda(true);
    *out = v;
    return true;
}

}  // namespace

void CbiosI2cSelectBus(CbiosContext* cbios, uint8_t bus) {
    if (cbios) cbios->state.i2c_bus = bus;
}

uint32_t CbiosI2cCheckLines(CbiosContext* cbios) {
    Lines l;
    if (!Open(cbios, &l)) return 0;
    l.Drive();
    const uint8_t v = l.Read();
    return (v & kCbiosGpioSclIn) && (v & kCbiosGpioSdaIn) ? 1 : 0;
}

uint32_t CbiosI2cStart(CbiosContext* cbios) {
    Lines l;
    return Open(cbios, &l) && Start(l) ? 1 : 0;
}

uint32_t CbiosI2cStop(CbiosContext* cbios) {
    Lines l;
    return Open(cbios, &l) && Stop(l) ? 1 : 0;
}

uint32_t CbiosI2cWriteBytes(CbiosContext* cbios, uint8_t address, const uint8_t* data,
                            uint32_t length) {
    Lines l;
    if (!Open(cbios, &l) || (length && !data) || address > 0x7F) return 0;
    if (!Start(l)) return 0;
    bool ok = WriteByte(l, static_cast<uint8_t>(address << 1));
    for (uint32_t i = 0; ok && i < length; ++i) ok = WriteByte(l, data[i]);
    const bool stopped = Stop(l);
    return ok && stopped ? 1 : 0;
}

uint32_t CbiosI2cReadBytes(CbiosContext* cbios, uint8_t address, uint8_t* data, uint32_t length) {
    Lines l;
    if (!Open(cbios, &l) || (length && !data) || address > 0x7F) return 0;
    if (!Start(l)) return 0;
    bool ok = WriteByte(l, static_cast<uint8_t>(address << 1 | 1));
    for (uint32_t i = 0; ok && i < length; ++i) ok = ReadByte(l, i + 1 < length, &data[i]);
    const bool stopped = Stop(l);
    return ok && stopped ? 1 : 0;
}

uint32_t CbiosSenseDevicePresence(CbiosContext* cbios) {
    if (!cbios) return 0;
    const uint8_t saved = cbios->state.i2c_bus;
    cbios->state.i2c_bus = kCbiosI2cBusDvi;
    uint32_t present = 0;
    Lines l;
    if (Open(cbios, &l) && CbiosI2cCheckLines(cbios) && Start(l)) {
        present = WriteByte(l, static_cast<uint8_t>(kCbiosEdidAddress << 1)) ? 1 : 0;
        Stop(l);
    }
    cbios->state.i2c_bus = saved;
    return present;
}
