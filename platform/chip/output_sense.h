// The chip model's display outputs as the sense and power registers show
// them.
//
// Sense (CRTC registers, read only in their sense bits; a set bit means
// nothing is connected to the output):
//   0xA1 bit 2 TV, bit 4 DVI, bit 5 CRT; bit 1 is the sense-valid flag and,
//        with the other bits, reads as written
//   0xC4 bit 2 second DVI, bit 4 HDTV, bit 6 second CRT
// The CRT, DVI, second DVI and second CRT count as connected while a display
// hangs on their DDC bus (platform/chip/i2c_bus.h); the TV and HDTV outputs
// while a test has connected a set to them.
//
// Power: an output shows a picture unless it is powered down, its bit set
// in CRTC 0xD6 (one bit per device bit); a CRT or second CRT also goes dark
// while its sync signals are off (CRTC 0x36 bits 4-5 nonzero).
#pragma once
#include <cstdint>

#include "platform/chip/chip_model.h"

namespace plat {

// Device bits of the outputs.
constexpr uint32_t kOutputCrt = 0x01;
constexpr uint32_t kOutputPanel = 0x02;
constexpr uint32_t kOutputTv = 0x04;
constexpr uint32_t kOutputHdtv = 0x08;
constexpr uint32_t kOutputDvi2 = 0x10;
constexpr uint32_t kOutputDvi = 0x20;
constexpr uint32_t kOutputCrt2 = 0x40;

constexpr uint8_t kCrtcSense1 = 0xA1;
constexpr uint8_t kCrtcSense2 = 0xC4;
constexpr uint8_t kCrtcSenseValid = 0x02;  // bit 1 of 0xA1
constexpr uint8_t kCrtcOutputPowerDown = 0xD6;
constexpr uint8_t kCrtcSync = 0x36;

class ChipOutputs : public ChipComponent {
public:
    explicit ChipOutputs(ChipModel* chip);
    ~ChipOutputs() override;

    // Connects or removes a set on the TV or HDTV output (other bits are
    // ignored: those outputs follow their DDC bus).
    void SetLoad(uint32_t output, bool connected);
    // Device bits of the outputs with something connected.
    uint32_t Connected() const;
    // The sense bits of 0xA1 / 0xC4 for what is connected.
    uint8_t SenseBits1() const;
    uint8_t SenseBits2() const;
    // True while `output` (one device bit) shows a picture.
    bool ShowsPicture(uint32_t output) const;

    // Boot state: the sets stay connected.
    void Reset() override {}

private:
    ChipModel* chip_;
    uint32_t loads_ = 0;
    ChipModel::HookId hook1_ = 0;
    ChipModel::HookId hook2_ = 0;
};

// Component factory and lookup.
void ChipAddOutputs(ChipModel* chip);
ChipOutputs* ChipOutputsOf(ChipModel* chip);

}  // namespace plat
