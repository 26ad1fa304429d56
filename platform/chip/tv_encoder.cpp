/*
 * Models a board's TV encoder in two forms: a byte-register device on an I2C bus and a block of
 * 32-bit registers behind a memory-window handler. The ChipTvEncoders constructor fills the block,
 * connects an I2C device if the configured type asks for one, then installs its hooks. OnAddressed
 * has to open each I2C transaction, as it decides whether the next written byte is an index or
 * data. Connect, Disconnect and Reset hold BusMutex while they change the shared state.
 */
#include "platform/chip/tv_encoder.h"

#include <mutex>

namespace plat {

namespace {

struct PowerOnValue {
    uint8_t index;
    uint8_t value;
};

// Power-on registers of the two I2C layouts: colour items at their midpoints,
// the flicker filter at level 3, sharpness at 2, the picture centred, and on the plain layout
// the contraction registers (81, 82 scale source; 86/88 scale; 95-97 base).
constexpr PowerOnValue kCommonPowerOn[] = {
    {0x10, 0x80}, {0x11, 0x40}, {0x12, 0x40}, {0x15, 30},   {0x20, 0x03}, {0x21, 0x04},
    {0x22, 0x00}, {0x23, 0x02}, {0x30, 0x80}, {0x31, 0x00}, {0x32, 0x20}, {0x33, 0x00},
};
constexpr PowerOnValue kGainPowerOn[] = {{0x16, 0x40}, {0x17, 0x40}, {95, 0x40}, {97, 0x01},
                                         {86, 0x20}, {88, 0x10}};
constexpr PowerOnValue kPlainPowerOn[] = {{81, 0x00}, {82, 0x30}, {86, 0x00}, {88, 0x00},
                                          {95, 0x00}, {96, 0x00}, {97, 0x00}};

// The integrated block: the same items in 32-bit registers.
constexpr PowerOnValue kBlockPowerOn[] = {{0x10, 0x80}, {0x11, 0x40}, {0x15, 30}, {0x20, 0x03},
                                          {0x23, 0x02}, {0x30, 0x80}, {0x32, 0x20}};
// 0x20 << 8 is 0x2000, too large for the 8-bit values of kBlockPowerOn, so PowerOnBlock stores
// this register on its own.
constexpr uint8_t kBlockBrightness = 0x12;   // bits 8-13
constexpr uint32_t kBlockBrightnessValue = 0x20u << 8;

}  // namespace

// Types 0 and 17 would also come out as Plain, so the caller has to sort those out first.
TvEncoderLayout TvEncoderLayoutOf(uint8_t type) {
    return type == 14 || type == 15 ? TvEncoderLayout::Gain : TvEncoderLayout::Plain;
}

TvEncoderDevice::TvEncoderDevice(TvEncoderLayout layout) : layout_(layout) { PowerOn(); }

// Leaves the log and the NACK switch alone; ChipTvEncoders::Reset clears those itself.
void TvEncoderDevice::PowerOn() {
    for (uint8_t& r : regs_) r = 0;
    for (const PowerOnValue& v : kCommonPowerOn) regs_[v.index] = v.value;
    if (layout_ == TvEncoderLayout::Gain) {
        for (const PowerOnValue& v : kGainPowerOn) regs_[v.index] = v.value;
    } else {
        for (const PowerOnValue& v : kPlainPowerOn) regs_[v.index] = v.value;
    }
    pointer_ = 0;
    expect_pointer_ = false;
}

// A read keeps pointer_, so writing just an index and then addressing for reading starts at that
// index.
void TvEncoderDevice::OnAddressed(bool read) { expect_pointer_ = !read; }

bool TvEncoderDevice::OnWrite(uint8_t byte) {
    // A refused byte changes nothing: the index stays and the log gets no entry.
    if (nack_) return false;
    if (expect_pointer_) {
        pointer_ = byte;
        expect_pointer_ = false;
        return true;
    }
    regs_[pointer_] = byte;
    log_.push_back(Access{true, pointer_, byte});
    // The 8-bit index wraps from 255 to 0, so it stays inside the 256 registers.
    ++pointer_;
    return true;
}

uint8_t TvEncoderDevice::OnRead() {
    const uint8_t v = regs_[pointer_];
    log_.push_back(Access{false, pointer_, v});
    ++pointer_;
    return v;
}

uint32_t TvEncoderDevice::Writes() const {
    uint32_t n = 0;
    for (const Access& a : log_) n += a.write ? 1 : 0;
    return n;
}

ChipTvEncoders::ChipTvEncoders(ChipModel* chip) : chip_(chip) {
    PowerOnBlock();
    const uint8_t type = chip_->Config().tv_encoder_type;
    if (type != 0 && type != kTvEncoderIntegrated) Connect(TvEncoderLayoutOf(type));
    hook_ = chip_->AddMmioHandler(
        kTvEncoderBlock, kTvEncoderBlock + 4 * kTvEncoderRegisters - 1,
        [this](uint32_t offset, unsigned width, uint32_t* value) {
            const uint32_t at = offset - kTvEncoderBlock;
            // A byte read at 0xC049 gives at = 0x49: word 0x12, byte lane 1, so the power-on value
            // 0x2000 yields 0x20.
            const uint32_t word = block_[at / 4];
            if (width == 32 && at % 4 == 0) {
                *value = word;
            } else if (width == 8) {
                *value = (word >> (8 * (at % 4))) & 0xFF;
            } else {
                return false;
            }
            return true;
        },
        [this](uint32_t offset, unsigned width, uint32_t value) {
            const uint32_t at = offset - kTvEncoderBlock;
            uint32_t& word = block_[at / 4];
            if (width == 32 && at % 4 == 0) {
                word = value;
            } else if (width == 8) {
                const uint32_t shift = 8 * (at % 4);
                word = (word & ~(0xFFu << shift)) | ((value & 0xFF) << shift);
            } else {
                return false;
            }
            ++block_writes_;
            return true;
        });
    // While the bank bit is clear both handlers return false and leave seq5d_iga2_ untouched.
    bank_hook_ = chip_->AddVgaHook(
        VgaFile::Sequencer, kSeqHdtvPosition, kSeqHdtvPosition,
        [this](uint8_t, uint8_t* value) {
            if (!(chip_->Vga(VgaFile::Sequencer, kSeqIgaBank) & 1)) return false;
            *value = seq5d_iga2_;
            return true;
        },
        [this](uint8_t, uint8_t value) {
            if (!(chip_->Vga(VgaFile::Sequencer, kSeqIgaBank) & 1)) return false;
            seq5d_iga2_ = value;
            return true;
        });
}

// The hooks capture this, so they go before the members they use.
ChipTvEncoders::~ChipTvEncoders() {
    chip_->RemoveHook(bank_hook_);
    chip_->RemoveHook(hook_);
    Disconnect();
}

// Returns null when the chip has no TV bus, and by then any earlier encoder is already gone.
// Disconnect locks BusMutex again, which works because the mutex is recursive.
TvEncoderDevice* ChipTvEncoders::Connect(TvEncoderLayout layout) {
    std::lock_guard<std::recursive_mutex> lock(BusMutex());
    Disconnect();
    ChipI2c* i2c = ChipI2cOf(chip_);
    I2cBus* bus = i2c ? i2c->Bus(kI2cBusTv) : nullptr;
    if (!bus) return nullptr;
    i2c_ = std::make_unique<TvEncoderDevice>(layout);
    bus->Attach(i2c_.get());
    return i2c_.get();
}

void ChipTvEncoders::Disconnect() {
    std::lock_guard<std::recursive_mutex> lock(BusMutex());
    if (!i2c_) return;
    ChipI2c* i2c = ChipI2cOf(chip_);
    I2cBus* bus = i2c ? i2c->Bus(kI2cBusTv) : nullptr;
    // The bus was given a raw pointer, so detaching has to come before the device is freed.
    if (bus) bus->Detach(i2c_.get());
    i2c_.reset();
}

void ChipTvEncoders::PowerOnBlock() {
    for (uint32_t& r : block_) r = 0;
    for (const PowerOnValue& v : kBlockPowerOn) block_[v.index] = v.value;
    block_[kBlockBrightness] = kBlockBrightnessValue;
    block_writes_ = 0;
}

// The connection survives: an encoder that was removed stays absent, and a connected one keeps its
// layout.
void ChipTvEncoders::Reset() {
    std::lock_guard<std::recursive_mutex> lock(BusMutex());
    PowerOnBlock();
    seq5d_iga2_ = 0;
    if (i2c_) {
        i2c_->PowerOn();
        i2c_->ClearLog();
        i2c_->SetNack(false);
    }
}

void ChipAddTvEncoders(ChipModel* chip) {
    if (!chip || chip->FindComponent<ChipTvEncoders>()) return;
    // The constructor's Connect needs the I2C component, so it is added first.
    ChipAddI2c(chip);
    chip->AddComponent(std::make_unique<ChipTvEncoders>(chip));
}

ChipTvEncoders* ChipTvEncodersOf(ChipModel* chip) {
    return chip ? chip->FindComponent<ChipTvEncoders>() : nullptr;
}

namespace {
const bool kRegistered = (ChipRegisterComponentFactory(ChipAddTvEncoders), true);
}

}  // namespace plat
