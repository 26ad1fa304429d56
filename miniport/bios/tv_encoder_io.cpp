/*
 * Reads and writes TV-encoder registers through one pair of calls that hides whether the encoder
 * is the integrated register block or a chip on the I2C bus. A caller picks a layout by encoder
 * type and hands one of its items to the item calls, which apply mask and shift and go through
 * TvEncoderGet and TvEncoderPut. Those branch on the type, to 32-bit registers in the register
 * window or to byte transfers on the TV bus. Only the bus path can report a failure, and it leaves
 * the services' bus selection as it found it.
 */
#include "miniport/bios/tv_encoder_io.h"

#include "miniport/bios/cbios_i2c.h"
#include "miniport/core/hw_access.h"
#include "miniport/core/hw_state.h"
#include "nivra/rom_board_record.h"
#include "platform/hal/io.h"

namespace {

// Runs `transfer` on the TV bus with the services' bus selection restored.
template <typename F>
uint32_t OnTvBus(HwState* hw, F transfer) {
    CbiosContext* cbios = hw ? hw->cbios : nullptr;
    if (!cbios) return 0;
    // The selected bus is state held in the services' context, so it is saved before the switch
    // and put back whether or not the transfer succeeded. Without that, later transfers relying on
    // the selection would go to the TV bus.
    const uint8_t saved = cbios->state.i2c_bus;
    CbiosI2cSelectBus(cbios, kTvI2cBus);
    const uint32_t ok = transfer(cbios);
    CbiosI2cSelectBus(cbios, saved);
    return ok;
}

// Register 0 marks an absent item: reads give 0 and writes do nothing, both with success.
constexpr TvEncoderItem kNone = {0, 0, 0, 0, 0, {0, 0}};

// Colour items: contrast, saturation, hue (an index 0-60), brightness.
constexpr TvEncoderLayout kPlainLayout = {
    {{0x10, 0xFF, 0, 0, 255, {0, 0}},
     {0x11, 0xFF, 0, 0, 127, {0x14, 0}},
     {0x15, 0x3F, 0, 0, 60, {0, 0}},
     {0x12, 0xFF, 0, 32, 95, {0, 0}}},
    {0x20, 0x07, 0, 0, 7, {0, 0}},
    {0x23, 0x07, 0, 0, 7, {0, 0}},
    0, 0, 0, 0,
    {0x21, 0x0F, 0, 2, 9, {0, 0}},
    {0x22, 0x01, 0, 0, 1, {0, 0}},
    {0x30, 0x31, 0x03, 0, 0, 0x40, 0x40},
    {0x32, 0x33, 0x03, 0, 0, 0x20, 0x20},
};
// The gain encoders (types 14 and 15): the plain layout with U and V gain
// registers and saturation in its own register only.
constexpr TvEncoderLayout WithGains(TvEncoderLayout l) {
    // The plain layout copies saturation to register 0x14 as well; clearing the further register
    // leaves 0x11 alone.
    l.colour[kTvItemSaturation].further[0] = 0;
    l.u_gain = 0x16, l.v_gain = 0x17;
    l.u_mask = l.v_mask = 0xFF;
    return l;
}
constexpr TvEncoderLayout kGainLayout = WithGains(kPlainLayout);
constexpr TvEncoderLayout kIntegratedLayout = {
    {{0x10, 0xFF, 0, 0, 255, {0, 0}},
     {0x11, 0xFF, 0, 0, 127, {0, 0}},
     {0x15, 0x3F, 0, 0, 60, {0, 0}},
     {0x12, 0x3F00, 8, 0, 63, {0, 0}}},
    {0x20, 0x07, 0, 0, 7, {0, 0}},
    {0x23, 0x07, 0, 0, 7, {0, 0}},
    0, 0, 0, 0,
    kNone,
    kNone,
    {0x30, 0, 0, 0, 0x1FF, 0x40, 0x40},
    {0x32, 0, 0, 0, 0x1FF, 0x20, 0x20},
};

}  // namespace

uint32_t CbiosI2cReadByte(HwState* hw, uint8_t index, uint8_t* value) {
    if (!value) return 0;
    return OnTvBus(hw, [&](CbiosContext* c) {
        // The encoder is first sent the register index, then read. If the index is refused the
        // read is skipped and the caller's byte keeps its old value.
        return CbiosI2cWriteBytes(c, kTvI2cAddress, &index, 1) && CbiosI2cReadBytes(c, kTvI2cAddress, value, 1);
    });
}

uint32_t CbiosI2cWriteByte(HwState* hw, uint8_t index, uint8_t value) {
    const uint8_t bytes[2] = {index, value};
    return OnTvBus(hw, [&](CbiosContext* c) { return CbiosI2cWriteBytes(c, kTvI2cAddress, bytes, 2); });
}

uint8_t TvBiosRevision(HwState* hw) { return hw && hw->cbios ? hw->cbios->rom[nivra::kRomBoardVersion] : 0; }

uint32_t TvEncoderRead(HwState* hw, uint32_t index) {
    uint32_t v = 0;
    if (index < kTvEncoderRegisterCount) ReadEngineRegister(hw, kTvEncoderBlockOffset + 4 * index, &v);
    return v;
}

void TvEncoderWrite(HwState* hw, uint32_t index, uint32_t value) {
    if (index >= kTvEncoderRegisterCount) return;
    WriteEngineRegister(hw, kTvEncoderBlockOffset + 4 * index, value);
    plat::MemoryBarrier();
}

uint8_t TvEncoderReadByte(HwState* hw, uint32_t index) {
    return static_cast<uint8_t>(TvEncoderRead(hw, index));
}

void TvEncoderWriteByte(HwState* hw, uint32_t index, uint8_t value) {
    // Only the low byte changes; the upper 24 bits are read back and kept.
    TvEncoderWrite(hw, index, (TvEncoderRead(hw, index) & ~0xFFu) | value);
}

bool TvEncoderGet(HwState* hw, uint8_t type, uint8_t index, uint32_t* value) {
    if (type == kTvEncoderIntegrated) {
        *value = TvEncoderRead(hw, index);
        return true;
    }
    uint8_t b = 0;
    const bool ok = CbiosI2cReadByte(hw, index, &b) != 0;
    *value = b;
    return ok;
}

bool TvEncoderPut(HwState* hw, uint8_t type, uint8_t index, uint32_t value) {
    if (type == kTvEncoderIntegrated) {
        // An 8-bit index cannot reach 256, so the range check in TvEncoderWrite drops nothing
        // here.
        TvEncoderWrite(hw, index, value);
        return true;
    }
    return CbiosI2cWriteByte(hw, index, static_cast<uint8_t>(value)) != 0;
}

const TvEncoderLayout& TvEncoderLayoutFor(uint8_t type) {
    if (type == kTvEncoderIntegrated) return kIntegratedLayout;
    if (type == 14 || type == 15) return kGainLayout;
    return kPlainLayout;
}

bool TvEncoderItemGet(HwState* hw, uint8_t type, const TvEncoderItem& item, uint32_t* field) {
    uint32_t reg = 0;
    *field = 0;
    if (item.reg == 0) return true;
    // For the integrated brightness item (mask 0x3F00, shift 8) a register of 0x1234 gives the
    // field 0x12.
    if (!TvEncoderGet(hw, type, item.reg, &reg)) return false;
    *field = (reg & item.mask) >> item.shift;
    return true;
}

bool TvEncoderItemPut(HwState* hw, uint8_t type, const TvEncoderItem& item, uint32_t field) {
    const uint8_t regs[3] = {item.reg, item.further[0], item.further[1]};
    // A byte register the item fills whole is written without reading it.
    const bool whole = type != kTvEncoderIntegrated && item.shift == 0 && (item.mask & 0xFF) == 0xFF;
    for (uint8_t index : regs) {
        if (index == 0) continue;
        uint32_t old = 0;
        // A whole-byte item skips the read and leaves old at 0. A refusal ends the loop with
        // registers earlier in the list already written.
        if (!whole && !TvEncoderGet(hw, type, index, &old)) return false;
        // Field bits beyond the mask are dropped, but minimum and maximum are not applied here.
        // Integrated brightness 0x20 over an old 0x1234 gives 0x2034.
        const uint32_t value = (old & ~item.mask) | ((field << item.shift) & item.mask);
        if (!TvEncoderPut(hw, type, index, value)) return false;
    }
    return true;
}
