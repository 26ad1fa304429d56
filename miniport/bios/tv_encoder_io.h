// TV-encoder register access of the video-BIOS services and the TV output:
// the external encoder over I2C on the TV bus, the integrated encoder's
// block of 32-bit registers in the register window, and the per-type
// register layouts (which register, mask, shift and range hold each item).
#pragma once
#include <cstdint>

struct HwState;

constexpr uint8_t kTvI2cBus = 0x2B;        // GPIO port of the TV encoder's bus
constexpr uint8_t kTvI2cAddress = 0x20;    // 7-bit; 0x40 / 0x41 on the wire
constexpr uint32_t kTvEncoderBlockOffset = 0xC000;
constexpr uint32_t kTvEncoderRegisterCount = 256;
constexpr uint8_t kTvEncoderIntegrated = 17;

// The TV record of the ROM image (encoder type, capability byte, flags).
constexpr uint32_t kRomTvType = 0x70;
constexpr uint32_t kRomTvCapability = 0x71;
constexpr uint32_t kRomTvFlags = 0x72;
constexpr uint8_t kRomTvFlagAdaptive = 0x01;
constexpr uint8_t kRomTvFlagHdtv = 0x02;
constexpr uint8_t kRomTvFlagInUse = 0x04;  // the boot firmware left the TV output on

// The low byte of the video BIOS version word, from the services' ROM copy
// (0 without one).
uint8_t TvBiosRevision(HwState* hw);

// One byte register of the I2C encoder; 1 on success, 0 when the bus or the
// encoder refused the transfer.
uint32_t CbiosI2cReadByte(HwState* hw, uint8_t index, uint8_t* value);
uint32_t CbiosI2cWriteByte(HwState* hw, uint8_t index, uint8_t value);

// The integrated block (index 0-255; others read 0 and are not written).
// Every write is followed by a full memory fence.
uint32_t TvEncoderRead(HwState* hw, uint32_t index);
void TvEncoderWrite(HwState* hw, uint32_t index, uint32_t value);
uint8_t TvEncoderReadByte(HwState* hw, uint32_t index);
void TvEncoderWriteByte(HwState* hw, uint32_t index, uint8_t value);

// A register of the encoder of `type`, whichever its access: the integrated
// block's 32-bit register, or the I2C encoder's byte. False on a refused
// I2C transfer.
bool TvEncoderGet(HwState* hw, uint8_t type, uint8_t index, uint32_t* value);
bool TvEncoderPut(HwState* hw, uint8_t type, uint8_t index, uint32_t value);

// One adjustable item: the register value is (register AND mask) >> shift,
// kept within [minimum, maximum]; further registers (0 = none) receive the
// same value.
struct TvEncoderItem {
    uint8_t reg;
    uint32_t mask;
    uint8_t shift;
    uint32_t minimum;
    uint32_t maximum;
    uint8_t further[2];
};

enum TvColourIndex : uint32_t { kTvItemContrast = 0, kTvItemSaturation, kTvItemHue, kTvItemBrightness };
constexpr uint32_t kTvColourItems = 4;

// Position registers of one axis: I2C encoders keep the low byte and the
// high bits (mask, shift) in two registers, the block one register. The
// picture may move `margin_below` below and `margin_above` above the
// position found at start.
struct TvEncoderPositionRegs {
    uint8_t low;
    uint8_t high;
    uint32_t high_mask;
    uint8_t high_shift;
    uint32_t block_mask;
    uint32_t margin_below;
    uint32_t margin_above;
};

struct TvEncoderLayout {
    TvEncoderItem colour[kTvColourItems];
    TvEncoderItem flicker;                // range = maximum - minimum + 1
    TvEncoderItem sharpness;              // served by the video BIOS (0x0807)
    uint8_t u_gain, v_gain;               // types 14 and 15 (0 = none)
    uint32_t u_mask, v_mask;
    TvEncoderItem adaptive_level;         // reg 0 = no adaptive filter
    TvEncoderItem adaptive_status;
    TvEncoderPositionRegs h_position;
    TvEncoderPositionRegs v_position;
};
const TvEncoderLayout& TvEncoderLayoutFor(uint8_t type);

// The item's register value (after mask and shift) / a read-modify-write of
// the item's register and its further registers with `field`. False on a
// refused I2C transfer.
bool TvEncoderItemGet(HwState* hw, uint8_t type, const TvEncoderItem& item, uint32_t* field);
bool TvEncoderItemPut(HwState* hw, uint8_t type, const TvEncoderItem& item, uint32_t field);
