// Clock registers of the chip model: one 32-bit register per clock type at
// register-window offset 0x8700 + 4 * type.
//   bits 0-11  the clock in MHz (reads give the clock in use)
//   bit 31     load: writing a frequency with this bit starts a change; the
//              bit reads as set until the clock has settled (a few register
//              reads later), then the new frequency is in use
// Types 0 (memory), 1 and 2 (pixel clocks of the two display controllers),
// 4 (engine) can be programmed; 5 (memory clock strapped at power-on) only
// read; other types read 0 and ignore writes.
#pragma once
#include <cstdint>

#include "platform/chip/chip_model.h"

namespace plat {

constexpr uint32_t kClockRegBase = 0x8700;
constexpr uint32_t kClockRegCount = 8;
constexpr uint32_t kClockRegLoad = 0x80000000u;
constexpr uint32_t kClockRegMhzMask = 0xFFF;

// Clocks at power-on, in MHz.
struct ChipClockBoot {
    uint32_t memory = 266;
    uint32_t engine = 200;
    uint32_t pixel1 = 25;
    uint32_t pixel2 = 25;
};

class ChipClocks : public ChipComponent {
public:
    using Boot = ChipClockBoot;
    explicit ChipClocks(ChipModel* chip, const Boot& boot = Boot());
    ~ChipClocks() override;

    uint32_t Clock(uint32_t type) const;  // in MHz, 0 for a type without a clock
    void SetClock(uint32_t type, uint32_t mhz);
    // Register reads a change takes to settle (0: at once). With `stuck` a
    // change never settles.
    void SetSettleReads(uint32_t reads) { settle_reads_ = reads; }
    void SetStuck(bool stuck) { stuck_ = stuck; }
    uint32_t Loads() const { return loads_; }  // changes started

    void Reset() override;

private:
    bool Read(uint32_t offset, uint32_t* value);
    bool Write(uint32_t offset, uint32_t value);
    static bool Programmable(uint32_t type);

    ChipModel* chip_;
    Boot boot_;
    uint32_t mhz_[kClockRegCount] = {};
    uint32_t pending_[kClockRegCount] = {};   // frequency being loaded, 0 when none
    uint32_t remaining_[kClockRegCount] = {};  // reads until it settles
    uint32_t settle_reads_ = 2;
    bool stuck_ = false;
    uint32_t loads_ = 0;
    ChipModel::HookId hook_ = 0;
};

// Component factory (ChipRegisterComponentFactory) and lookup.
void ChipAddClocks(ChipModel* chip);
ChipClocks* ChipClocksOf(ChipModel* chip);

}  // namespace plat
