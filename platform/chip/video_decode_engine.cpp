/*
 * Turns register writes into decoded macroblocks in video memory. State::Write stores each word
 * and acts on some: vectors collect, a macroblock word latches them and sets how many residual
 * words must follow, and the last of those runs Execute. Execute checks the target, predicts
 * through PredictDirection and Predict, adds the residuals and only then writes samples, so a
 * faulted macroblock leaves the picture as it was. Pitch, target and reference registers are read
 * at that moment, so they must be set by the macroblock's last word.
 */
#include "platform/chip/video_decode_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "nivra/video_decode_words.h"
#include "platform/base/log.h"
#include "platform/chip/text_fault_log.h"

namespace plat {

using namespace nivra;

namespace {

constexpr uint32_t kRegCount = (kVdRegLast - kVdRegFirst) / 4 + 1;
constexpr uint32_t kResetValue = 64;
constexpr int kMb = 16, kChromaMb = 8;
constexpr uint32_t kMostLines = 0x10000;  // luma lines of a picture at most

// One plane of a picture in video memory: samples `width` across, `lines`
// frame lines; a sample is `step` bytes apart, `component` its byte.
struct Plane {
    uint64_t base;
    uint32_t pitch;
    int width, lines;
    // Luma has step 1 and component 0; interleaved chroma has step 2, with component 0 for Cb and
    // 1 for Cr.
    int step, component;
};
// The lines a block reads or writes: every line of a frame, or the lines
// of one field (first 0 top, 1 bottom; step 2).
struct Lines {
    int first, step;
};
constexpr Lines kFrameLines = {0, 1};
Lines FieldLines(int bottom) { return {bottom, 2}; }
// Rounds up, so an odd plane gives its extra line to the top field: 15 lines are 8 top and 7
// bottom.
int LinesIn(const Plane& p, Lines l) { return (p.lines - l.first + l.step - 1) / l.step; }

}  // namespace

// Holds the registers and the macroblock in progress. Between writes, waiting means that residual
// still has fewer than residual_words words; control and mb_vectors are that macroblock's own
// copies, so vectors for the next one can already arrive.
struct ChipVideoDecode::State {
    ChipModel* chip = nullptr;
    ChipModel::HookId hook = 0;
    uint32_t regs[kRegCount] = {};
    uint32_t level = 1;
    uint32_t vectors[4] = {};
    uint32_t vector_count = 0;
    // The macroblock waiting for its residual words.
    bool waiting = false;
    uint32_t control = 0;
    uint32_t mb_vectors[4] = {};
    std::vector<uint32_t> residual;
    size_t residual_words = 0;
    VideoDecodeStats stats;
    TextFaultLog faults{"chip video decode"};

    uint32_t Reg(uint32_t offset) const { return regs[(offset - kVdRegFirst) / 4]; }

    uint8_t* Memory(uint64_t offset, uint64_t bytes) const { return chip->VideoMemory(offset, bytes); }

    // Byte of sample (x, line l of `lines`): the address, checked.
    static uint64_t At(const Plane& p, Lines lines, int x, int l) {
        return p.base + uint64_t(lines.first + lines.step * l) * p.pitch + uint64_t(x) * p.step + p.component;
    }
    // True when the block [x, x + w) x [l, l + h) lies in the plane and in
    // video memory.
    bool Inside(const Plane& p, Lines lines, int x, int l, int w, int h) const {
        if (x < 0 || l < 0 || x + w > p.width || l + h > LinesIn(p, lines)) return false;
        // Addresses grow with x and l, so the first and last sample bound the block and one range
        // check covers it.
        const uint64_t first = At(p, lines, x, l), last = At(p, lines, x + w - 1, l + h - 1);
        return Memory(first, last - first + 1) != nullptr;
    }

    // The w x h prediction of the block at (x, l) moved by the half-sample
    // vector (vx, vy) (§7.6.4: integer part by arithmetic shift, halves
    // averaged with rounding). False when a sample lies outside.
    bool Predict(const Plane& ref, Lines lines, int x, int l, int w, int h, int vx, int vy, int* out) const {
        // With vx = -3, xi is -2 and hx is 1, so the samples at -2 and -1 are averaged for
        // position -1.5. A division would round toward zero and pick the wrong pair.
        const int xi = vx >> 1, yi = vy >> 1, hx = vx & 1, hy = vy & 1;
        // The extra column or line is asked for only on a half position, so a whole-sample vector
        // may reach right up to the picture's edge.
        if (!Inside(ref, lines, x + xi, l + yi, w + hx, h + hy)) return false;
        const uint8_t* mem = chip->FrameBuffer();
        auto s = [&](int sx, int sl) { return int{mem[At(ref, lines, sx, sl)]}; };
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) {
                const int px = x + xi + c, pl = l + yi + r;
                int v;
                if (hx && hy) v = (s(px, pl) + s(px + 1, pl) + s(px, pl + 1) + s(px + 1, pl + 1) + 2) >> 2;
                else if (hx) v = (s(px, pl) + s(px + 1, pl) + 1) >> 1;
                else if (hy) v = (s(px, pl) + s(px, pl + 1) + 1) >> 1;
                else v = s(px, pl);
                out[r * w + c] = v;
            }
        }
        return true;
    }

    void Write(uint32_t offset, uint32_t value) {
        regs[(offset - kVdRegFirst) / 4] = value;
        switch (offset) {
        case kVdRegMode:
            // The reset word drops the waiting macroblock and the collected vectors but keeps
            // level and the other registers.
            if (value == kResetValue) {
                ++stats.resets;
                waiting = false;
                vector_count = 0;
                return;
            }
            // Bit 1 selects level 2, or 3 if bit 6 or 8 is set as well: 0x02 gives 2, 0x42 gives
            // 3, 0x01 gives 1.
            level = value & 2 ? (value & 0x140 ? 3 : 2) : (value & 1 ? 1 : 0);
            return;
        case kVdRegVector:
            // The mask keeps a fifth vector in bounds; it overwrites slot 0.
            vectors[vector_count++ & 3] = value;
            return;
        case kVdRegMacroblock: Macroblock(value); return;
        case kVdRegResidual:
            if (!waiting) {
                faults.Add("residual word 0x%08X without a macroblock waiting for it", value);
                return;
            }
            residual.push_back(value);
            if (residual.size() == residual_words) Execute();
            return;
        case kVdRegRunLevel:
        case kVdRegMatrixSelect:
        case kVdRegMatrixData:
        case 0xD9C:
        case 0xDA0:
            ++stats.recorded_words;
            return;
        default:
            return;
        }
    }

    void Macroblock(uint32_t control_word) {
        if (waiting) faults.Add("macroblock 0x%08X before the residual of the one before", control_word);
        waiting = false;
        // The source array is not cleared: a slot that is not written again keeps its earlier word
        // for the next macroblock.
        std::memcpy(mb_vectors, vectors, sizeof vectors);
        vector_count = 0;
        if (level != 1) {
            ++stats.recorded_words;
            return;
        }
        control = control_word;
        const uint32_t pattern = (control >> kVdMbPatternShift) & 0x3F;
        residual.clear();
        // A block has 64 samples, two or four to a word. Pattern 0x3F needs 6 * 16 = 96 words with
        // narrow samples and 192 with wide ones; pattern 0 needs none and runs at once.
        residual_words = size_t(__builtin_popcount(pattern)) * (control & kVdMbWideResidual ? 32 : 16);
        waiting = true;
        if (!residual_words) Execute();
    }

    // Residual sample i of coded block k (in the order the words came).
    int Residual(size_t k, int i) const {
        if (control & kVdMbWideResidual) {
            const uint32_t w = residual[k * 32 + size_t(i) / 2];
            return static_cast<int16_t>(i & 1 ? w >> 16 : w & 0xFFFF);
        }
        // The casts sign-extend. For narrow samples, i = 6 of block 1 is bits 16-23 of word 17.
        const uint32_t w = residual[k * 16 + size_t(i) / 4];
        return static_cast<int8_t>(w >> (8 * (i & 3)));
    }

    void Execute() {
        waiting = false;
        const uint32_t pitch = VdPitchOf(Reg(kVdRegPitch));
        const uint32_t luma = Reg(kVdRegTargetLuma), chroma = Reg(kVdRegTargetLuma + 4);
        const int column = int(control & kVdMbColumnMask), row = int((control >> kVdMbRowShift) & 0xFF);
        // The picture height comes from the gap between the planes: 0x5A000 bytes at pitch 768 are
        // 480 lines. The gap has to be a whole, even number of lines, because the chroma plane has
        // half as many.
        if (!pitch || chroma <= luma || (chroma - luma) % pitch || ((chroma - luma) / pitch) % 2 ||
            (chroma - luma) / pitch > kMostLines) {
            faults.Add("macroblock (%d, %d): no pitch or chroma plane (pitch %u, luma 0x%X, chroma 0x%X)", column, row,
                  pitch, luma, chroma);
            return;
        }
        const int lines = int((chroma - luma) / pitch);
        const uint32_t structure = (Reg(kVdRegControl) >> kVdControlStructureShift) & 3;
        const uint32_t motion = (control >> kVdMbMotionTypeShift) & 3;
        const bool intra = control & kVdMbIntra;
        const bool dirs[2] = {(control & kVdMbForward) != 0, (control & kVdMbBackward) != 0};
        if (!structure) {
            faults.Add("macroblock (%d, %d): no picture structure", column, row);
            return;
        }
        const bool frame = structure == kVdFramePicture;
        if (!intra && !dirs[0] && !dirs[1]) {
            faults.Add("macroblock (%d, %d): neither intra nor predicted", column, row);
            return;
        }
        // Past this test PredictDirection can treat frame-picture motion other than kVdMotionFrame
        // as field motion, and field pictures as 16x16.
        if (!intra && (motion == kVdMotionDual || (!frame && motion != kVdMotionField) || motion == 0)) {
            faults.Add("macroblock (%d, %d): motion type %u of a %s picture not executed", column, row, motion,
                  frame ? "frame" : "field");
            return;
        }
        // References go through this lambda too, so they share the target's pitch and height. The
        // width is the pitch itself; a negative component asks for luma.
        auto plane = [&](uint64_t base, int chroma_component) {
            return chroma_component < 0 ? Plane{base, pitch, int(pitch), lines, 1, 0}
                                        : Plane{base, pitch, int(pitch / 2), lines / 2, 2, chroma_component};
        };
        // The target's lines: the frame, or the picture's field.
        const Lines target_lines = frame ? kFrameLines : FieldLines(structure == 2 ? 1 : 0);
        const int x0 = column * kMb, l0 = row * kMb;
        const Plane targets[3] = {plane(luma, -1), plane(chroma, 0), plane(chroma, 1)};
        if (!Inside(targets[0], target_lines, x0, l0, kMb, kMb) ||
            !Inside(targets[1], target_lines, x0 / 2, l0 / 2, kChromaMb, kChromaMb) ||
            !Inside(targets[2], target_lines, x0 / 2, l0 / 2, kChromaMb, kChromaMb)) {
            faults.Add("macroblock (%d, %d) outside the target picture", column, row);
            return;
        }

        // Prediction: luma 16x16, Cb and Cr 8x8.
        int pred[3][kMb * kMb];
        // 128 is the intra base: a residual of -128 ends at 0 and one of 127 at 255.
        for (int (&p)[kMb * kMb] : pred) std::fill(std::begin(p), std::end(p), 128);
        if (!intra) {
            int each[2][3][kMb * kMb];
            for (int d = 0; d < 2; ++d) {
                if (!dirs[d]) continue;
                const uint32_t ref_luma = Reg(kVdRegTargetLuma + 8 + 8 * d), ref_chroma = Reg(kVdRegTargetLuma + 12 + 8 * d);
                const Plane refs[3] = {plane(ref_luma, -1), plane(ref_chroma, 0), plane(ref_chroma, 1)};
                if (!PredictDirection(refs, frame, motion, d, x0, l0, each[d])) {
                    faults.Add("macroblock (%d, %d): %s reference samples outside the picture", column, row,
                          d ? "backward" : "forward");
                    return;
                }
            }
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < (c ? kChromaMb * kChromaMb : kMb * kMb); ++i)
                    pred[c][i] = dirs[0] && dirs[1] ? (each[0][c][i] + each[1][c][i] + 1) >> 1
                                                    : each[dirs[0] ? 0 : 1][c][i];
        }

        // Residual blocks added, saturated and written.
        int out[3][kMb * kMb];
        std::memcpy(out, pred, sizeof out);
        const uint32_t pattern = (control >> kVdMbPatternShift) & 0x3F;
        const bool field_dct = frame && (control & kVdMbFieldResidual);
        size_t coded = 0;
        for (int b = 0; b < 6; ++b) {
            // Bit 5 stands for block 0 and bit 0 for block 5. The coded count advances only past
            // blocks present, so pattern 0x21 pairs block 5 with the second residual block.
            if (!(pattern & (1u << (5 - b)))) continue;
            for (int i = 0; i < 64; ++i) {
                const int r = i / 8, c = i % 8;
                if (b < 4) {
                    const int y = field_dct ? 2 * r + b / 2 : (b / 2) * 8 + r;
                    out[0][y * kMb + (b % 2) * 8 + c] += Residual(coded, i);
                } else {
                    out[b - 3][r * kChromaMb + c] += Residual(coded, i);
                }
            }
            ++coded;
        }
        uint8_t* mem = chip->FrameBuffer();
        // Saturation waits until the whole sum is known. The reference samples were all fetched
        // earlier, so a reference overlapping the target is read as it was before this macroblock.
        for (int p = 0; p < 3; ++p) {
            const int size = p ? kChromaMb : kMb;
            const int px = p ? x0 / 2 : x0, pl = p ? l0 / 2 : l0;
            for (int r = 0; r < size; ++r)
                for (int c = 0; c < size; ++c)
                    mem[At(targets[p], target_lines, px + c, pl + r)] =
                        static_cast<uint8_t>(std::clamp(out[p][r * size + c], 0, 255));
        }
        ++stats.macroblocks;
    }

    // One direction's prediction of the three planes (§7.6.3): the vector
    // of each field or of the frame, chroma vectors halved toward zero.
    bool PredictDirection(const Plane refs[3], bool frame, uint32_t motion, int d, int x0, int l0,
                          int out[3][kMb * kMb]) const {
        auto vx = [&](int i) { return VdVectorX(mb_vectors[i]); };
        auto vy = [&](int i) { return VdVectorY(mb_vectors[i]); };
        // The result is used as a field's first line, so kVdRefSelBottom has to be bit 0.
        auto bottom = [&](int i) { return int(regs[(kVdRegRefSel[i] - kVdRegFirst) / 4] & kVdRefSelBottom); };
        if (frame && motion == kVdMotionFrame) {
            // Chroma halving uses division, since a shift would round down: -3 becomes -1, not -2.
            return Predict(refs[0], kFrameLines, x0, l0, kMb, kMb, vx(d), vy(d), out[0]) &&
                   Predict(refs[1], kFrameLines, x0 / 2, l0 / 2, kChromaMb, kChromaMb, vx(d) / 2, vy(d) / 2, out[1]) &&
                   Predict(refs[2], kFrameLines, x0 / 2, l0 / 2, kChromaMb, kChromaMb, vx(d) / 2, vy(d) / 2, out[2]);
        }
        if (!frame) {
            // Field picture, 16x16 field prediction from the selected field.
            const Lines f = FieldLines(bottom(d));
            return Predict(refs[0], f, x0, l0, kMb, kMb, vx(d), vy(d), out[0]) &&
                   Predict(refs[1], f, x0 / 2, l0 / 2, kChromaMb, kChromaMb, vx(d) / 2, vy(d) / 2, out[1]) &&
                   Predict(refs[2], f, x0 / 2, l0 / 2, kChromaMb, kChromaMb, vx(d) / 2, vy(d) / 2, out[2]);
        }
        // Field prediction in a frame picture: the macroblock's top-field
        // lines from vector d, its bottom-field lines from vector 2 + d,
        // each from the reference field its selection names.
        for (int field = 0; field < 2; ++field) {
            // Vectors 0 and 1 are the top field's forward and backward ones, 2 and 3 the bottom
            // field's.
            const int i = 2 * field + d;
            const Lines f = FieldLines(bottom(i));
            int luma[kMb * 8], cb[kChromaMb * 4], cr[kChromaMb * 4];
            if (!Predict(refs[0], f, x0, l0 / 2, kMb, 8, vx(i), vy(i), luma) ||
                !Predict(refs[1], f, x0 / 2, l0 / 4, kChromaMb, 4, vx(i) / 2, vy(i) / 2, cb) ||
                !Predict(refs[2], f, x0 / 2, l0 / 4, kChromaMb, 4, vx(i) / 2, vy(i) / 2, cr))
                return false;
            for (int r = 0; r < 8; ++r) std::memcpy(&out[0][(2 * r + field) * kMb], &luma[r * kMb], kMb * sizeof(int));
            for (int r = 0; r < 4; ++r) {
                std::memcpy(&out[1][(2 * r + field) * kChromaMb], &cb[r * kChromaMb], kChromaMb * sizeof(int));
                std::memcpy(&out[2][(2 * r + field) * kChromaMb], &cr[r * kChromaMb], kChromaMb * sizeof(int));
            }
        }
        return true;
    }
};

ChipVideoDecode::ChipVideoDecode(ChipModel* chip) : chip_(chip), s_(new State) {
    s_->chip = chip;
    // The range ends at the last byte of the last register, hence the + 3. Both handlers take only
    // aligned 32-bit accesses, because a write acts as one whole word.
    s_->hook = chip->AddMmioHandler(
        kVdRegFirst, kVdRegLast + 3,
        [this](uint32_t offset, unsigned width, uint32_t* value) {
            if (width != 32 || (offset & 3)) return false;
            *value = s_->Reg(offset);
            return true;
        },
        [this](uint32_t offset, unsigned width, uint32_t value) {
            if (width != 32 || (offset & 3)) return false;
            s_->Write(offset, value);
            return true;
        });
}

ChipVideoDecode::~ChipVideoDecode() {
    // The handlers use s_, so the hook goes before State is deleted.
    chip_->RemoveHook(s_->hook);
    delete s_;
}

// Statistics stay, and the zeroed count makes the next vector fill slot 0. Unlike the reset word,
// this also clears the registers and returns to level 1.
void ChipVideoDecode::Reset() {
    std::lock_guard<std::recursive_mutex> lock(BusMutex());
    std::memset(s_->regs, 0, sizeof s_->regs);
    s_->level = 1;
    s_->waiting = false;
    s_->vector_count = 0;
}

VideoDecodeStats ChipVideoDecode::Stats() const {
    std::lock_guard<std::recursive_mutex> lock(BusMutex());
    return s_->stats;
}

uint32_t ChipVideoDecode::RegisterValue(uint32_t offset) const {
    std::lock_guard<std::recursive_mutex> lock(BusMutex());
    // An offset inside a register is rounded down, so 0xC46 reads 0xC44; outside the range the
    // answer is 0.
    return offset >= kVdRegFirst && offset <= kVdRegLast ? s_->Reg(offset & ~3u) : 0;
}

std::vector<std::string> ChipVideoDecode::Faults() const {
    std::lock_guard<std::recursive_mutex> lock(BusMutex());
    return s_->faults.entries;
}

std::string ChipVideoDecode::FaultText() const {
    std::lock_guard<std::recursive_mutex> lock(BusMutex());
    return s_->faults.Text();
}

// Emptying the list also makes room under its limit, so new faults are kept again.
void ChipVideoDecode::ClearFaults() {
    std::lock_guard<std::recursive_mutex> lock(BusMutex());
    s_->faults.entries.clear();
}

void ChipAddVideoDecode(ChipModel* chip) {
    if (chip && !chip->FindComponent<ChipVideoDecode>()) chip->AddComponent(std::make_unique<ChipVideoDecode>(chip));
}

ChipVideoDecode* ChipVideoDecodeOf(ChipModel* chip) { return chip ? chip->FindComponent<ChipVideoDecode>() : nullptr; }

}  // namespace plat
