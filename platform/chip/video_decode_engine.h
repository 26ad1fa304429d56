// The chip model's MPEG-2 decode engine of the row-B chips: opt-in per chip
// (ChipAddVideoDecode), deterministic, and fed only by the words the driver
// writes to the decoder registers 0xC00-0xDA0 (nivra/video_decode_words.h),
// from the command stream or from the CPU.
//
// Register ownership: the user-command rules list 0xC00-0xDFF as a 3D
// range, but the generation-4 3D engine of this model is fed through the
// table port (engine3d.h) and never reads them; on a chip with this engine
// the decoder owns 0xC00-0xDA0. Reads answer the last value written.
//
// What it executes: level 1, motion compensation with host residuals into
// the NV12 target of registers 0xC44/0xC48 (luma, chroma: interleaved Cb, Cr
// at the same pitch), the pitch of 0xC6C, the picture structure of 0xC00.
// Each macroblock runs at its last word (its control word, or the last
// residual word of its coded blocks). Prediction as ISO/IEC 13818-2 §7.6
// defines it: frame and field prediction in frame pictures, field
// prediction (16x16) in field pictures, forward, backward and their
// average, half-sample interpolation, chroma vectors halved toward zero,
// the sum saturated to 0..255; intra samples are signed around 128. Frame
// or field residual (field DCT) for the luma blocks of frame pictures.
//
// Level 2 and 3 words (mode words with bit 1 set, run-level pairs, matrices,
// slices) are recorded in the statistics, not executed. Faults, logged as
// "chip video decode: ..." and kept: a macroblock whose target or reference
// samples lie outside the picture or outside video memory (nothing of it is
// written), a residual word without a macroblock waiting for it, a
// macroblock without a pitch, dual-prime and 16x8 motion.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/chip/chip_model.h"

namespace plat {

struct VideoDecodeStats {
    uint64_t macroblocks = 0;      // executed at level 1
    uint64_t resets = 0;           // mode-register writes of 64 (decoder reset)
    uint64_t recorded_words = 0;   // level-2/3 words kept without execution
};

class ChipVideoDecode : public ChipComponent {
public:
    explicit ChipVideoDecode(ChipModel* chip);
    ~ChipVideoDecode() override;
    ChipVideoDecode(const ChipVideoDecode&) = delete;
    ChipVideoDecode& operator=(const ChipVideoDecode&) = delete;

    void Reset() override;  // registers and the waiting macroblock; faults stay

    VideoDecodeStats Stats() const;
    uint32_t RegisterValue(uint32_t offset) const;
    std::vector<std::string> Faults() const;
    std::string FaultText() const;  // one line per fault
    void ClearFaults();

    struct State;

private:
    ChipModel* chip_;
    State* s_;
};

// Adds the decode engine to a chip (once) and finds it; null without one.
void ChipAddVideoDecode(ChipModel* chip);
ChipVideoDecode* ChipVideoDecodeOf(ChipModel* chip);

}  // namespace plat
