/*
 * Answers the sense registers from live state: read hooks rebuild the sense bits on each read from
 * the displays on the DDC buses plus the TV and HDTV loads given to SetLoad, and leave the other
 * bits alone. Whether an output shows a picture is worked out separately from the power and sync
 * registers, without asking if something is connected.
 */
#include "platform/chip/output_sense.h"

#include <memory>
#include "platform/chip/i2c_bus.h"

namespace plat {

namespace {

constexpr uint8_t kSense1Bits = 0x04 | 0x10 | 0x20;
constexpr uint8_t kSense2Bits = 0x04 | 0x10 | 0x40;

struct DdcOutput {
    uint32_t output;
    uint8_t bus;
};
constexpr DdcOutput kDdcOutputs[] = {
    {kOutputCrt, kI2cBusCrt}, {kOutputDvi, kI2cBusDvi}, {kOutputDvi2, kI2cBusDvi2}, {kOutputCrt2, kI2cBusCrt2}};

// Sets the sense bit of `output` when it is not connected.
uint8_t Absent(uint32_t connected, uint32_t output, uint8_t bit) { return (connected & output) ? 0 : bit; }

}  // namespace

ChipOutputs::ChipOutputs(ChipModel* chip) : chip_(chip) {
    // Connected looks for displays on the DDC buses, so this adds them in case their own factory
    // has not run yet.
    ChipAddI2c(chip);
    // The mask clears stored sense bits before the live ones go in. With only a CRT connected, a
    // stored 0x02 reads as 0x02 | 0x14 = 0x16.
    hook1_ = chip_->AddVgaHook(
        VgaFile::Crtc, kCrtcSense1, kCrtcSense1,
        [this](uint8_t, uint8_t* value) {
            *value = static_cast<uint8_t>((*value & ~kSense1Bits) | SenseBits1());
            return true;
        },
        nullptr);
    hook2_ = chip_->AddVgaHook(
        VgaFile::Crtc, kCrtcSense2, kCrtcSense2,
        [this](uint8_t, uint8_t* value) {
            *value = static_cast<uint8_t>((*value & ~kSense2Bits) | SenseBits2());
            return true;
        },
        nullptr);
}

ChipOutputs::~ChipOutputs() {
    chip_->RemoveHook(hook1_);
    chip_->RemoveHook(hook2_);
}

void ChipOutputs::SetLoad(uint32_t output, bool connected) {
    const uint32_t bits = output & (kOutputTv | kOutputHdtv);
    loads_ = connected ? loads_ | bits : loads_ & ~bits;
}

uint32_t ChipOutputs::Connected() const {
    uint32_t connected = loads_;
    ChipI2c* i2c = ChipI2cOf(chip_);
    for (const DdcOutput& d : kDdcOutputs) {
        if (i2c && i2c->Display(d.bus)) connected |= d.output;
    }
    return connected;
}

uint8_t ChipOutputs::SenseBits1() const {
    const uint32_t c = Connected();
    return Absent(c, kOutputTv, 0x04) | Absent(c, kOutputDvi, 0x10) | Absent(c, kOutputCrt, 0x20);
}

uint8_t ChipOutputs::SenseBits2() const {
    const uint32_t c = Connected();
    return Absent(c, kOutputDvi2, 0x04) | Absent(c, kOutputHdtv, 0x10) | Absent(c, kOutputCrt2, 0x40);
}

bool ChipOutputs::ShowsPicture(uint32_t output) const {
    // The power-down register covers eight device bits, so a larger value such as 0x100 would
    // match none of them and pass as lit.
    if (output == 0 || output > 0xFF) return false;
    if (chip_->Vga(VgaFile::Crtc, kCrtcOutputPowerDown) & output) return false;
    if ((output == kOutputCrt || output == kOutputCrt2) && (chip_->Vga(VgaFile::Crtc, kCrtcSync) & 0x30)) return false;
    return true;
}

void ChipAddOutputs(ChipModel* chip) {
    // The new part is built before AddComponent is entered, so the I2C part its constructor may
    // add is in place first.
    if (chip && !chip->FindComponent<ChipOutputs>()) chip->AddComponent(std::make_unique<ChipOutputs>(chip));
}

ChipOutputs* ChipOutputsOf(ChipModel* chip) { return chip ? chip->FindComponent<ChipOutputs>() : nullptr; }

// Every chip made by ChipCreate gets this part.
namespace {
const bool kRegistered = (ChipRegisterComponentFactory(ChipAddOutputs), true);
}

}  // namespace plat
