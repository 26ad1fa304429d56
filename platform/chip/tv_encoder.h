// TV encoders of the chip model.
//
// An external encoder sits on an I2C bus of its own (GPIO port register
// kI2cBusTv, beside the DDC buses) at 7-bit address 0x20 (0x40 / 0x41 on the
// wire): 256 byte registers; a write transaction's first byte sets the
// register index, further bytes are written and reads continue from the
// index, both stepping by one, so a multi-byte value travels low byte first.
// Every register access is logged. The encoder can refuse every byte (NACK)
// or be absent from the bus.
//
// The integrated encoder is a block of 256 32-bit registers at register-window
// offset kTvEncoderBlock + 4 * index.
//
// Which encoder a board carries comes from ChipConfig::tv_encoder_type: 17 is
// the integrated one, 0 none, any other type an I2C encoder whose power-on
// registers follow its layout (types 14 and 15: colour-difference gains;
// others: the plain layout with the contraction registers 81-97).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/chip/chip_model.h"
#include "platform/chip/i2c_bus.h"

namespace plat {

constexpr uint8_t kTvEncoderAddress = 0x20;  // 7-bit
constexpr uint32_t kTvEncoderBlock = 0xC000;
constexpr uint32_t kTvEncoderRegisters = 256;
constexpr uint8_t kTvEncoderIntegrated = 17;

// ROM record of the TV encoder (offsets in the generated video ROM).
constexpr uint32_t kRomTvRecord = 0x70;
constexpr uint32_t kRomTvType = 0x70;        // encoder type, 0 = none
constexpr uint32_t kRomTvCapability = 0x71;  // encoder capability byte
constexpr uint32_t kRomTvFlags = 0x72;       // kRomTvFlag* bits
constexpr uint8_t kRomTvFlagAdaptive = 0x01;  // adaptive flicker filter present
constexpr uint8_t kRomTvFlagHdtv = 0x02;      // HDTV output present
constexpr uint8_t kRomTvFlagInUse = 0x04;     // the TV output was on at boot

// Sequencer 0x5D holds the HDTV horizontal position of both display
// controllers; while bit 0 of sequencer 0x2A is set it reaches the second
// controller's copy instead of the first's.
constexpr uint8_t kSeqHdtvPosition = 0x5D;
constexpr uint8_t kSeqIgaBank = 0x2A;

enum class TvEncoderLayout : uint8_t {
    Gain,   // types 14 and 15
    Plain,  // every other I2C type
};
TvEncoderLayout TvEncoderLayoutOf(uint8_t type);

class TvEncoderDevice : public I2cDevice {
public:
    explicit TvEncoderDevice(TvEncoderLayout layout);
    uint8_t Address() const override { return kTvEncoderAddress; }
    void OnAddressed(bool read) override;
    bool OnWrite(uint8_t byte) override;
    uint8_t OnRead() override;

    struct Access {
        bool write;
        uint8_t index;
        uint8_t value;
    };
    const std::vector<Access>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }
    uint32_t Writes() const;

    uint8_t Reg(uint8_t index) const { return regs_[index]; }
    void SetReg(uint8_t index, uint8_t value) { regs_[index] = value; }
    // Refuses every data byte written from now on (the address still answers).
    void SetNack(bool on) { nack_ = on; }
    TvEncoderLayout Layout() const { return layout_; }
    void PowerOn();

private:
    TvEncoderLayout layout_;
    uint8_t regs_[kTvEncoderRegisters] = {};
    uint8_t pointer_ = 0;
    bool expect_pointer_ = false;
    bool nack_ = false;
    std::vector<Access> log_;
};

class ChipTvEncoders : public ChipComponent {
public:
    explicit ChipTvEncoders(ChipModel* chip);
    ~ChipTvEncoders() override;

    // The I2C encoder on the TV bus, or null when none is connected.
    TvEncoderDevice* I2c() { return i2c_.get(); }
    // Connects an encoder of this layout (replacing one there) / removes it.
    TvEncoderDevice* Connect(TvEncoderLayout layout);
    void Disconnect();

    uint32_t Integrated(uint8_t index) const { return block_[index]; }
    void SetIntegrated(uint8_t index, uint32_t value) { block_[index] = value; }
    uint32_t IntegratedWrites() const { return block_writes_; }
    // The second controller's copy of sequencer 0x5D.
    uint8_t HdtvPositionIga2() const { return seq5d_iga2_; }

    void Reset() override;

private:
    void PowerOnBlock();

    ChipModel* chip_;
    std::unique_ptr<TvEncoderDevice> i2c_;
    uint32_t block_[kTvEncoderRegisters] = {};
    uint32_t block_writes_ = 0;
    uint8_t seq5d_iga2_ = 0;
    ChipModel::HookId hook_ = 0;
    ChipModel::HookId bank_hook_ = 0;
};

void ChipAddTvEncoders(ChipModel* chip);
ChipTvEncoders* ChipTvEncodersOf(ChipModel* chip);

}  // namespace plat
