// I2C buses of the chip model: open-drain SCL/SDA lines that the driver bit-
// bangs through the chip's GPIO port registers, and the devices on them (the
// EDID EEPROM of a display at 7-bit address 0x50, i.e. 0xA0 write / 0xA1
// read).
//
// GPIO port register (sequencer register whose index is the bus number, e.g.
// 0x26 for the CRT's DDC bus):
//   bit 0  SDA output: 1 releases the line, 0 pulls it low
//   bit 1  SCL output: the same for the clock line
//   bit 2  SDA input: the line as it is (read only)
//   bit 3  SCL input (read only)
//   bit 4  port enable: while clear the port releases both lines
//   bits 5-7 a latch that reads as written and leaves the lines alone: on
//          the CRT's port 0x26 the display controller code brackets the
//          second controller's standard CRTC timing with 0x4F / 0x40
//          there, both with the port disabled
// A line is high unless someone pulls it low (the master, a device, or a
// test that holds it stuck).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/chip/chip_model.h"

namespace plat {

constexpr uint8_t kGpioSdaOut = 0x01;
constexpr uint8_t kGpioSclOut = 0x02;
constexpr uint8_t kGpioSdaIn = 0x04;
constexpr uint8_t kGpioSclIn = 0x08;
constexpr uint8_t kGpioEnable = 0x10;
constexpr uint8_t kGpioLatch = 0xE0;

// Bus numbers (GPIO port register indexes) of the chip's DDC buses.
constexpr uint8_t kI2cBusCrt = 0x26;
constexpr uint8_t kI2cBusDvi = 0x31;
constexpr uint8_t kI2cBusDvi2 = 0x2C;
constexpr uint8_t kI2cBusCrt2 = 0x3D;
constexpr uint8_t kI2cBusTv = 0x2B;  // the TV encoder's own bus (platform/chip/tv_encoder.h)

constexpr uint8_t kEdidAddress = 0x50;  // 7-bit; 0xA0 / 0xA1 on the wire

// A device (slave) on an I2C bus.
class I2cDevice {
public:
    virtual ~I2cDevice() = default;
    virtual uint8_t Address() const = 0;  // 7-bit address
    // Addressed by a start (or repeated start) with the direction bit.
    virtual void OnAddressed(bool read) {}
    // A byte written by the master after the address; true acknowledges it.
    virtual bool OnWrite(uint8_t byte) = 0;
    // The next byte the master reads.
    virtual uint8_t OnRead() = 0;
    virtual void OnStop() {}
};

// 256-byte EEPROM as displays carry for their EDID: the first byte of a
// write transaction sets the word address, later bytes are written (unless
// write-protected, the default) and reads continue from the address,
// wrapping at 256.
class EdidEeprom : public I2cDevice {
public:
    explicit EdidEeprom(const uint8_t* data, size_t size, uint8_t address = kEdidAddress);
    uint8_t Address() const override { return address_; }
    void OnAddressed(bool read) override;
    bool OnWrite(uint8_t byte) override;
    uint8_t OnRead() override;

    void SetWriteProtect(bool on) { write_protect_ = on; }
    const uint8_t* Data() const { return mem_; }
    uint8_t Pointer() const { return pointer_; }

private:
    uint8_t address_;
    uint8_t mem_[256] = {};
    uint8_t pointer_ = 0;
    bool expect_pointer_ = false;
    bool write_protect_ = true;
};

// A 128-byte EDID block with a valid header and checksum, for tests and the
// default displays. `serial` ends up in the serial-number field.
std::vector<uint8_t> MakeTestEdid(uint32_t serial, bool digital);

// One open-drain bus and the protocol state of its devices.
class I2cBus {
public:
    void Attach(I2cDevice* device);  // not owned
    void Detach(I2cDevice* device);

    // The master's outputs (true = released).
    void SetMaster(bool scl, bool sda);
    bool Scl() const;
    bool Sda() const;

    // Test hooks: hold a line low whatever anybody drives.
    void HoldSclLow(bool on);
    void HoldSdaLow(bool on);

    struct Stats {
        uint32_t starts = 0;
        uint32_t stops = 0;
        uint32_t address_acks = 0;   // addresses that a device acknowledged
        uint32_t address_naks = 0;
        uint32_t bytes_written = 0;  // data bytes from the master
        uint32_t bytes_read = 0;     // data bytes to the master
    };
    const Stats& GetStats() const { return stats_; }
    void ResetStats() { stats_ = {}; }

private:
    enum class Phase { Idle, Receive, AckOut, Send, AckIn, Ignore };

    void Update(bool scl, bool sda);  // master outputs changed
    void OnSclRise();
    void OnSclFall();
    void FinishReceivedByte();
    void LoadSendByte();

    std::vector<I2cDevice*> devices_;
    bool master_scl_ = true;
    bool master_sda_ = true;
    bool slave_sda_ = true;  // what the addressed device drives
    bool hold_scl_ = false;
    bool hold_sda_ = false;
    bool line_scl_ = true;   // last seen line states
    bool line_sda_ = true;

    Phase phase_ = Phase::Idle;
    I2cDevice* target_ = nullptr;
    bool reading_ = false;
    bool first_byte_ = false;
    bool ack_ = false;
    int bit_ = 0;
    uint8_t shift_ = 0;
    Stats stats_;
};

// The chip's I2C buses as a chip component, hooked to the GPIO port
// registers of the sequencer (one per bus number). Each bus can carry a
// display (its EDID EEPROM); a bus without devices still has working lines.
class ChipI2c : public ChipComponent {
public:
    // The bus numbers the chip has.
    static constexpr uint8_t kBuses[] = {kI2cBusCrt, kI2cBusDvi2, kI2cBusDvi, kI2cBusCrt2, kI2cBusTv};

    explicit ChipI2c(ChipModel* chip);
    ~ChipI2c() override;

    // Null for a number the chip does not have.
    I2cBus* Bus(uint8_t number);
    // Connects a display with this EDID (at 0x50) to a bus, replacing the one
    // there; returns its EEPROM (null for an unknown bus).
    EdidEeprom* ConnectDisplay(uint8_t bus, const std::vector<uint8_t>& edid);
    void DisconnectDisplay(uint8_t bus);
    EdidEeprom* Display(uint8_t bus);

    // The GPIO port register as the chip answers it.
    uint8_t ReadPort(uint8_t bus);
    void WritePort(uint8_t bus, uint8_t value);

    // Boot state: ports disabled, lines released, displays stay connected.
    void Reset() override;

private:
    struct Port {
        uint8_t number = 0;
        uint8_t out = kGpioSdaOut | kGpioSclOut;  // register bits 0, 1 and 4 as written
        I2cBus bus;
        std::unique_ptr<EdidEeprom> display;
    };
    Port* Find(uint8_t number);

    ChipModel* chip_;
    std::vector<std::unique_ptr<Port>> ports_;
    std::vector<ChipModel::HookId> hooks_;
};

// Component factory: gives a chip its I2C buses (ChipRegisterComponentFactory).
void ChipAddI2c(ChipModel* chip);
// The chip's I2C component, or null.
ChipI2c* ChipI2cOf(ChipModel* chip);

}  // namespace plat
