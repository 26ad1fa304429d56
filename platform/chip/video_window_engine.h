// The chip model's video window beside the decode engine: the video
// processor (bank 1: 0x380-0x3FC with the colour pair 0x284/0x288; bank 2:
// 0x13C0-0x13F8 with 0x2C4/0x2C8) and the two overlay engines (0x230-0x26C
// and 0x2A0-0x2C8, latched by the update register 0x298). Opt-in per chip
// (ChipAddVideoWindow), deterministic, fed only by the register words the
// driver writes (nivra/video_engine_words.h) at the window base 0x2000,
// from the command stream or from the CPU.
//
// The processor runs on a write of the start register with bit 0 set and
// bit 4 clear (bit 4 latches the next frame and runs nothing): a scaled,
// colour-converted copy of the source rectangle (origin, size and pitch
// words; YUY2 or NV12) into the destination (offset, pitch and size words;
// R5G6B5, X8R8G8B8 or YUY2). Scaling follows the scaling word's halves
// with the header's linear filter; YUV to RGB follows the colour words
// (gain, offset and six chroma terms). A YUY2 destination takes the
// filtered samples unconverted. The control word's field bits take the
// lines of one field (bit 0x20: the odd one) of the source. The reference
// and sub-picture words are kept, not drawn.
//
// The overlay engines keep what the display would show for tests to read.
// Faults, logged as "chip video window: ..." and kept: a copy whose source
// or destination lies outside video memory (nothing of it is written), a
// copy without sizes or with a format it does not know.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/chip/chip_model.h"

namespace plat {

struct VideoWindowStats {
    uint64_t copies = 0;       // processor runs that wrote their destination
    uint64_t pixels = 0;       // destination pixels written
    uint64_t latches[2] = {};  // overlay updates of the primary and secondary engines
};

// What one overlay engine shows since its last update.
struct OverlayShown {
    bool on = false;
    bool output1 = false;  // the primary's bit 31: on output 1
    uint32_t start = 0;    // surface address
    uint32_t pitch = 0;
    uint32_t window_start = 0, window_end = 0;  // corner words (x << 16 | y)
    uint32_t source = 0;   // source size word
    uint32_t dest_key = 0, source_key_low = 0, source_key_high = 0;
    uint32_t colour[2] = {};
    bool mirror_x = false, mirror_y = false;  // the window mirrored left-right, up-down
    int field = 0;  // 0 the whole surface, 1 its even (top) field, 2 its odd one
};

class ChipVideoWindow : public ChipComponent {
public:
    explicit ChipVideoWindow(ChipModel* chip);
    ~ChipVideoWindow() override;
    ChipVideoWindow(const ChipVideoWindow&) = delete;
    ChipVideoWindow& operator=(const ChipVideoWindow&) = delete;

    void Reset() override;  // registers and shown state; faults stay

    VideoWindowStats Stats() const;
    // The last value written to a register of the window (offset without
    // the window base).
    uint32_t RegisterValue(uint32_t offset) const;
    OverlayShown Shown(int engine) const;  // 0 primary, 1 secondary
    std::vector<std::string> Faults() const;
    std::string FaultText() const;
    void ClearFaults();

    struct State;

private:
    ChipModel* chip_;
    State* s_;
};

// Adds the video window to a chip (once) and finds it; null without one.
void ChipAddVideoWindow(ChipModel* chip);
ChipVideoWindow* ChipVideoWindowOf(ChipModel* chip);

}  // namespace plat
