/*
 * Simulates clock changes that take time to settle, measured in register reads rather than in Step
 * ticks. A load written through the MMIO handler parks the new frequency in pending_, and later
 * reads of that same register count it down and finally move it to mhz_. Until then Clock() still
 * returns the old frequency.
 */
#include "platform/chip/clocks.h"

#include <memory>
#include <mutex>

namespace plat {

namespace {
constexpr uint32_t kTypeMemory = 0, kTypePixel1 = 1, kTypePixel2 = 2, kTypeEngine = 4,
                   kTypeMemoryStrap = 5;
}

ChipClocks::ChipClocks(ChipModel* chip, const Boot& boot) : chip_(chip), boot_(boot) {
    Reset();
    // The handlers capture this, so the destructor has to remove them. Accesses narrower than 32
    // bits return false and fall through to the next handler or the plain register file.
    hook_ = chip_->AddMmioHandler(
        kClockRegBase, kClockRegBase + 4 * kClockRegCount - 1,
        [this](uint32_t offset, unsigned width, uint32_t* value) {
            return width == 32 && Read(offset, value);
        },
        [this](uint32_t offset, unsigned width, uint32_t value) {
            return width == 32 && Write(offset, value);
        });
}

ChipClocks::~ChipClocks() { chip_->RemoveHook(hook_); }

bool ChipClocks::Programmable(uint32_t type) {
    return type == kTypeMemory || type == kTypePixel1 || type == kTypePixel2 || type == kTypeEngine;
}

uint32_t ChipClocks::Clock(uint32_t type) const {
    std::lock_guard<std::recursive_mutex> lock(BusMutex());
    return type < kClockRegCount ? mhz_[type] : 0;
}

void ChipClocks::SetClock(uint32_t type, uint32_t mhz) {
    std::lock_guard<std::recursive_mutex> lock(BusMutex());
    if (type < kClockRegCount) {
        mhz_[type] = mhz & kClockRegMhzMask;
        // Drops a load in progress, which would otherwise overwrite this value on a later read.
        pending_[type] = 0;
    }
}

void ChipClocks::Reset() {
    std::lock_guard<std::recursive_mutex> lock(BusMutex());
    // The settle count and the stuck flag survive a reset.
    for (uint32_t i = 0; i < kClockRegCount; ++i) mhz_[i] = pending_[i] = remaining_[i] = 0;
    mhz_[kTypeMemory] = boot_.memory;
    mhz_[kTypeMemoryStrap] = boot_.memory;
    mhz_[kTypeEngine] = boot_.engine;
    mhz_[kTypePixel1] = boot_.pixel1;
    mhz_[kTypePixel2] = boot_.pixel2;
    loads_ = 0;
}

bool ChipClocks::Read(uint32_t offset, uint32_t* value) {
    if ((offset - kClockRegBase) % 4 != 0) return false;
    const uint32_t type = (offset - kClockRegBase) / 4;
    // With settle_reads_ at 2, two reads after a load return bit 31 plus the new frequency; the
    // third commits it and returns the plain MHz value.
    if (pending_[type] && !stuck_) {
        if (remaining_[type] == 0) {
            mhz_[type] = pending_[type];
            pending_[type] = 0;
        } else {
            --remaining_[type];
        }
    }
    *value = pending_[type] ? (kClockRegLoad | pending_[type]) : mhz_[type];
    return true;
}

bool ChipClocks::Write(uint32_t offset, uint32_t value) {
    if ((offset - kClockRegBase) % 4 != 0) return false;
    const uint32_t type = (offset - kClockRegBase) / 4;
    if (!Programmable(type)) return true;  // read-only or absent: ignored
    const uint32_t mhz = value & kClockRegMhzMask;
    // Zero cannot be loaded because pending_ uses it to mean no change.
    if (!(value & kClockRegLoad) || mhz == 0) return true;
    // A second load before the first settles replaces it and restarts the count.
    pending_[type] = mhz;
    remaining_[type] = settle_reads_;
    ++loads_;
    return true;
}

void ChipAddClocks(ChipModel* chip) {
    if (chip && !chip->FindComponent<ChipClocks>()) chip->AddComponent(std::make_unique<ChipClocks>(chip));
}

ChipClocks* ChipClocksOf(ChipModel* chip) { return chip ? chip->FindComponent<ChipClocks>() : nullptr; }

// Every chip made by ChipCreate gets this part.
namespace {
const bool kRegistered = (ChipRegisterComponentFactory(ChipAddClocks), true);
}

}  // namespace plat
