/*
 * Works out the connected outputs as a device mask. For the OEM code with full sensing, each table
 * row edits the start set according to its register bit; for other codes only bit 0x40 of the
 * second register counts, and the start set is ignored.
 */
#include "miniport/tv/tv_sense.h"

#include "miniport/core/display_state.h"

namespace {

// What a clear sense bit does: Set adds the device outright, FromAttached copies its state from
// the attached set even if that drops it, and OrAttached can only add it.
enum class Clear : uint8_t { Set, FromAttached, OrAttached };

struct SenseBit {
    bool second;  // 0xC4, else 0xA1
    uint8_t bit;
    uint32_t device;
    Clear when_clear;
};
constexpr SenseBit kSense[] = {
    {false, 0x04, kDevTv, Clear::Set},          {false, 0x10, kDevDvi, Clear::FromAttached},
    {false, 0x20, kDevCrt, Clear::OrAttached},  {true, 0x10, kDevHdtv, Clear::Set},
    {true, 0x04, kDevDvi2, Clear::FromAttached}, {true, 0x40, kDevCrt2, Clear::OrAttached},
};

}  // namespace

uint32_t TvSenseConnectedDevices(uint32_t start, uint32_t attached, uint32_t oem, uint8_t a1, uint8_t c4) {
    if (oem != kOemSenseCode) return (c4 & 0x40) ? attached & ~kDevCrt2 : attached;
    uint32_t set = start;
    for (const SenseBit& s : kSense) {
        const bool not_connected = ((s.second ? c4 : a1) & s.bit) != 0;
        if (not_connected) {
            set &= ~s.device;
        } else if (s.when_clear == Clear::Set) {
            set |= s.device;
        } else if (s.when_clear == Clear::FromAttached) {
            set = (set & ~s.device) | (attached & s.device);
        } else {
            set |= attached & s.device;
        }
    }
    return set;
}
