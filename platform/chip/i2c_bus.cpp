/*
 * Simulates bit-banged I2C at the level of line edges. A port register write sets the master's
 * line levels, Update compares the resulting wires with their last state, and the edges step a
 * state machine that shifts bytes to or from the addressed device. The device answers by pulling
 * SDA low, which the next port read shows. ChipI2c owns the displays while a bus keeps bare
 * pointers to them, so a display has to be detached before it is destroyed.
 */
#include "platform/chip/i2c_bus.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace plat {

// --- EDID EEPROM -----------------------------------------------------------

EdidEeprom::EdidEeprom(const uint8_t* data, size_t size, uint8_t address) : address_(address) {
    // Longer input is cut at 256 bytes. Shorter input leaves zeros after it, since mem_ starts
    // cleared: a 128-byte block fills only the lower half.
    std::memcpy(mem_, data, std::min(size, sizeof(mem_)));
}

// A read address leaves pointer_ as it stands, which lets a master write an offset, send a
// repeated start and read from that offset.
void EdidEeprom::OnAddressed(bool read) { expect_pointer_ = !read; }

bool EdidEeprom::OnWrite(uint8_t byte) {
    if (expect_pointer_) {
        pointer_ = byte;
        expect_pointer_ = false;
        return true;
    }
    // A protected write is still acknowledged and still advances the pointer; only the store is
    // skipped. The 8-bit pointer wraps from 255 to 0, so it can't index past mem_.
    if (!write_protect_) mem_[pointer_] = byte;
    pointer_ = static_cast<uint8_t>(pointer_ + 1);
    return true;
}

uint8_t EdidEeprom::OnRead() {
    const uint8_t v = mem_[pointer_];
    pointer_ = static_cast<uint8_t>(pointer_ + 1);
    return v;
}

std::vector<uint8_t> MakeTestEdid(uint32_t serial, bool digital) {
    std::vector<uint8_t> e(128, 0);
    static const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(e.data(), header, 8);
    e[8] = 0x3A;  // manufacturer "NIV" packed in 5-bit letters
    e[9] = 0x36;
    e[10] = 0x01;  // product code
    e[12] = static_cast<uint8_t>(serial);
    e[13] = static_cast<uint8_t>(serial >> 8);
    e[14] = static_cast<uint8_t>(serial >> 16);
    e[15] = static_cast<uint8_t>(serial >> 24);
    e[16] = 1;     // week
    e[17] = 17;    // year - 1990
    e[18] = 1;     // EDID version 1.3
    e[19] = 3;
    e[20] = digital ? 0x80 : 0x0E;  // video input definition
    e[21] = 34;    // horizontal size, cm
    e[22] = 27;
    e[23] = 120;   // gamma 2.2
    e[24] = 0x0A;
    e[35] = 0x21;  // established timings: 640x480@60, 800x600@60, 1024x768@60
    e[36] = 0x08;
    // The last byte brings the sum of all 128 bytes to 0 modulo 256: a running sum of 0xFA gives
    // 0x06, and a sum of 0 gives 0x100, which the cast cuts to 0.
    uint8_t sum = 0;
    for (int i = 0; i < 127; ++i) sum = static_cast<uint8_t>(sum + e[i]);
    e[127] = static_cast<uint8_t>(0x100 - sum);
    return e;
}

// --- bus -------------------------------------------------------------------

void I2cBus::Attach(I2cDevice* device) {
    // Null and repeated devices are dropped. Order matters, as the address search takes the first
    // match.
    if (device && std::find(devices_.begin(), devices_.end(), device) == devices_.end())
        devices_.push_back(device);
}

void I2cBus::Detach(I2cDevice* device) {
    devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
    // Losing the device in mid-transfer releases SDA and parks the bus in Ignore, so later clock
    // edges can't reach the removed pointer. The next start revives the bus.
    if (target_ == device) {
        target_ = nullptr;
        slave_sda_ = true;
        phase_ = Phase::Ignore;
    }
}

bool I2cBus::Scl() const { return master_scl_ && !hold_scl_; }
bool I2cBus::Sda() const { return master_sda_ && slave_sda_ && !hold_sda_; }

void I2cBus::HoldSclLow(bool on) {
    hold_scl_ = on;
    Update(master_scl_, master_sda_);
}

void I2cBus::HoldSdaLow(bool on) {
    hold_sda_ = on;
    // Running the edge check with unchanged master outputs makes the hold a real line change:
    // pulling SDA low on an idle bus registers a start.
    Update(master_scl_, master_sda_);
}

void I2cBus::SetMaster(bool scl, bool sda) {
    // When both lines change in one register write, the data line moves
    // while the clock is low: release or raise SDA first when SCL rises,
    // after SCL when it falls. That keeps a combined write from looking like
    // a start or stop condition.
    if (scl && !master_scl_) {
        Update(master_scl_, sda);
        Update(scl, sda);
    } else {
        Update(scl, master_sda_);
        Update(scl, sda);
    }
}

void I2cBus::Update(bool scl, bool sda) {
    master_scl_ = scl;
    master_sda_ = sda;
    const bool prev_scl = line_scl_;
    const bool prev_sda = line_sda_;
    line_scl_ = Scl();
    line_sda_ = Sda();

    if (prev_scl && line_scl_ && prev_sda != line_sda_) {
        if (!line_sda_) {
            // Start (or repeated start): a device addressed before is let go.
            ++stats_.starts;
            if (target_) target_->OnStop();
            target_ = nullptr;
            slave_sda_ = true;
            phase_ = Phase::Receive;
            first_byte_ = true;
            bit_ = 0;
            shift_ = 0;
        } else {
            ++stats_.stops;
            if (target_) target_->OnStop();
            target_ = nullptr;
            slave_sda_ = true;
            phase_ = Phase::Idle;
        }
        line_sda_ = Sda();
        return;
    }
    if (!prev_scl && line_scl_) OnSclRise();
    if (prev_scl && !line_scl_) OnSclFall();
    // The edge handlers may have changed slave_sda_, so the level is sampled again. Otherwise the
    // device's own change could pass for a start or stop at the next update.
    line_sda_ = Sda();
}

void I2cBus::OnSclRise() {
    switch (phase_) {
    case Phase::Receive:
        if (bit_ < 8) {
            shift_ = static_cast<uint8_t>((shift_ << 1) | (Sda() ? 1 : 0));
            ++bit_;
        }
        break;
    case Phase::Send:
        ++bit_;  // the master samples the bit the device drives
        break;
    case Phase::AckIn:
        ack_ = !Sda();
        break;
    default:
        break;
    }
}

void I2cBus::OnSclFall() {
    switch (phase_) {
    case Phase::Receive:
        // The fall right after a start arrives with bit_ at 0 and does nothing; the one after the
        // eighth bit completes the byte.
        if (bit_ == 8) FinishReceivedByte();
        break;
    case Phase::AckOut:
        // This fall ends the ninth clock, so the acknowledge is withdrawn before the direction
        // decides who drives SDA next.
        slave_sda_ = true;
        if (!ack_ || !target_) {
            phase_ = Phase::Ignore;
        } else if (reading_) {
            LoadSendByte();
        } else {
            phase_ = Phase::Receive;
            bit_ = 0;
            shift_ = 0;
        }
        break;
    case Phase::Send:
        if (bit_ == 8) {
            slave_sda_ = true;
            phase_ = Phase::AckIn;
        } else {
            // LoadSendByte has already put out bit 7, so after the first clock bit_ is 1 and bit 6
            // follows.
            slave_sda_ = ((shift_ >> (7 - bit_)) & 1) != 0;
        }
        break;
    case Phase::AckIn:
        if (ack_) {
            LoadSendByte();
        } else {
            slave_sda_ = true;
            phase_ = Phase::Ignore;
        }
        break;
    default:
        break;
    }
}

void I2cBus::FinishReceivedByte() {
    if (first_byte_) {
        first_byte_ = false;
        // 0xA0 splits into address 0x50 and a write, 0xA1 into the same address and a read.
        const uint8_t address = shift_ >> 1;
        reading_ = (shift_ & 1) != 0;
        target_ = nullptr;
        for (I2cDevice* d : devices_) {
            if (d->Address() == address) {
                target_ = d;
                break;
            }
        }
        ack_ = target_ != nullptr;
        if (target_) {
            ++stats_.address_acks;
            target_->OnAddressed(reading_);
        } else {
            ++stats_.address_naks;
        }
    } else {
        ack_ = target_ && target_->OnWrite(shift_);
        if (target_) ++stats_.bytes_written;
    }
    slave_sda_ = !ack_;  // acknowledge by pulling SDA low for the ninth clock
    phase_ = Phase::AckOut;
}

void I2cBus::LoadSendByte() {
    shift_ = target_->OnRead();
    ++stats_.bytes_read;
    bit_ = 0;
    slave_sda_ = (shift_ & 0x80) != 0;
    phase_ = Phase::Send;
}

// --- the chip's buses -----------------------------------------------------

ChipI2c::ChipI2c(ChipModel* chip) : chip_(chip) {
    for (uint8_t number : kBuses) {
        auto port = std::make_unique<Port>();
        port->number = number;
        ports_.push_back(std::move(port));
        hooks_.push_back(chip_->AddVgaHook(
            VgaFile::Sequencer, number, number,
            [this](uint8_t index, uint8_t* value) {
                *value = ReadPort(index);
                return true;
            },
            [this](uint8_t index, uint8_t value) {
                WritePort(index, value);
                return true;
            }));
    }
}

ChipI2c::~ChipI2c() {
    // The hooks capture this, so they must not outlive the object.
    for (ChipModel::HookId id : hooks_) chip_->RemoveHook(id);
}

ChipI2c::Port* ChipI2c::Find(uint8_t number) {
    for (auto& p : ports_) {
        if (p->number == number) return p.get();
    }
    return nullptr;
}

I2cBus* ChipI2c::Bus(uint8_t number) {
    Port* p = Find(number);
    return p ? &p->bus : nullptr;
}

EdidEeprom* ChipI2c::ConnectDisplay(uint8_t bus, const std::vector<uint8_t>& edid) {
    std::lock_guard<std::recursive_mutex> lock(BusMutex());
    Port* p = Find(bus);
    if (!p) return nullptr;
    // Detach comes first because the assignment below destroys the old EEPROM, whose pointer the
    // bus would otherwise keep.
    if (p->display) p->bus.Detach(p->display.get());
    p->display = std::make_unique<EdidEeprom>(edid.data(), edid.size());
    p->bus.Attach(p->display.get());
    return p->display.get();
}

void ChipI2c::DisconnectDisplay(uint8_t bus) {
    std::lock_guard<std::recursive_mutex> lock(BusMutex());
    Port* p = Find(bus);
    if (!p || !p->display) return;
    p->bus.Detach(p->display.get());
    p->display.reset();
}

EdidEeprom* ChipI2c::Display(uint8_t bus) {
    Port* p = Find(bus);
    return p ? p->display.get() : nullptr;
}

uint8_t ChipI2c::ReadPort(uint8_t bus) {
    std::lock_guard<std::recursive_mutex> lock(BusMutex());
    Port* p = Find(bus);
    if (!p) return 0xFF;
    // With both lines high after Reset this gives 0x03 | 0x0C = 0x0F. When a device pulls SDA low,
    // bit 2 drops although bit 0 still shows the level written.
    uint8_t v = p->out;
    if (p->bus.Sda()) v |= kGpioSdaIn;
    if (p->bus.Scl()) v |= kGpioSclIn;
    return v;
}

void ChipI2c::WritePort(uint8_t bus, uint8_t value) {
    std::lock_guard<std::recursive_mutex> lock(BusMutex());
    Port* p = Find(bus);
    if (!p) return;
    // The input bits are not stored: 0x4F is kept as 0x43. A write of 0x11 pulls SCL low and
    // releases SDA, while 0x40, without the enable bit, releases both lines.
    p->out = value & (kGpioSdaOut | kGpioSclOut | kGpioEnable | kGpioLatch);
    const bool enabled = (value & kGpioEnable) != 0;
    p->bus.SetMaster(!enabled || (value & kGpioSclOut), !enabled || (value & kGpioSdaOut));
}

void ChipI2c::Reset() {
    std::lock_guard<std::recursive_mutex> lock(BusMutex());
    for (auto& p : ports_) {
        p->out = kGpioSdaOut | kGpioSclOut;
        p->bus.SetMaster(true, true);
        p->bus.HoldSclLow(false);
        p->bus.HoldSdaLow(false);
        // Cleared last, because letting go of the lines above can itself count a stop.
        p->bus.ResetStats();
    }
}

void ChipAddI2c(ChipModel* chip) {
    // A chip that already has the part is left alone, so the factory and the ChipOutputs
    // constructor can both call this in either order.
    if (chip && !chip->FindComponent<ChipI2c>()) chip->AddComponent(std::make_unique<ChipI2c>(chip));
}

ChipI2c* ChipI2cOf(ChipModel* chip) { return chip ? chip->FindComponent<ChipI2c>() : nullptr; }

// Every chip made by ChipCreate gets this part.
namespace {
// The comma expression runs the registration during static initialisation; the constant only gives
// the call a place to stand.
const bool kRegistered = (ChipRegisterComponentFactory(ChipAddI2c), true);
}

}  // namespace plat
