/*
 * Models a chip's video registers in software. The MMIO handlers pass each accepted register write
 * to State::Write, which stores most words in one shared register file and does the work they
 * trigger before it returns. A start word runs Copy, a scaled and colour-converted blit within the
 * chip's video memory; an update word runs Latch, which snapshots overlay registers. Both read
 * their parameters back from the register file, so a driver has to write those before the trigger.
 * Callers see the outcome through accessors that hold the bus mutex and return copies.
 */
#include "platform/chip/video_window_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "nivra/video_engine_words.h"
#include "platform/base/log.h"
#include "platform/chip/text_fault_log.h"

namespace plat {

using namespace nivra;

namespace {

constexpr uint32_t kWords = 0x2000 / 4;  // window offsets 0x0000-0x1FFF
// The handled ranges, window base included.
constexpr uint32_t kFirstA = kVwWindowBase + 0x200, kLastA = kVwWindowBase + 0x3FF;
constexpr uint32_t kFirstB = kVwWindowBase + 0x122C, kLastB = kVwWindowBase + 0x122F;
constexpr uint32_t kFirstC = kVwWindowBase + 0x13C0, kLastC = kVwWindowBase + 0x13FF;

// Serves sources and destinations alike, but Nv12 is valid only as a source: Copy also uses it to
// mark a destination word it can't match.
enum class Pixel { Yuy2, Nv12, R5G6B5, X8R8G8B8 };

// In the chroma names the first two letters are the input and the last one the output channel: crg
// weighs Cr into green.
struct Colour {
    double gain, offset, crr, cbr, crb, cbb, crg, cbg;
};
Colour Decode(const uint32_t words[2]) {
    auto e = [&](VwColourField f) { return VwChromaEighths(words, f) / 8.0; };
    return {VwGainSixteenths(words) / 16.0, VwOffsetEighths(words) / 8.0, e(kVwCrR), e(kVwCbR), e(kVwCrB), e(kVwCbB),
            e(kVwCrG), e(kVwCbG)};
}
// Clamps before it rounds, so the result fits eight bits: 254.6 and 300 both give 255, and -3
// gives 0.
uint8_t Clamp(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

// A position along one axis in 1/2048 units of the source: the scaling
// half's step (enlarging) or its inverse (reducing), 1:1 without scaling.
uint64_t Position(uint32_t half, uint32_t d) {
    const uint32_t f = half & kVwScaleStep;
    switch (half & kVwScaleKind) {
    case kVwScaleUp: return uint64_t{d} * f;
    // Here f is the inverse of the step, so the shift is the 11 bits of the result plus the 11 of
    // f. With f = 1024, d = 3 gives 12582912 / 1024 = 12288, source position 6. Widening first
    // matters, as d << 22 leaves 32 bits from d = 1024 on. A zero f counts as 1:1 instead of
    // dividing by zero.
    case kVwScaleDown: return f ? (uint64_t{d} << 22) / f : uint64_t{d} << 11;
    default: return uint64_t{d} << 11;
    }
}

}  // namespace

struct ChipVideoWindow::State {
    ChipModel* chip = nullptr;
    ChipModel::HookId hooks[3] = {};
    uint32_t regs[kWords] = {};
    uint32_t palette[2][16] = {};
    uint32_t palette_next[2] = {};
    // Set by a reference-form pitch and cleared by the chroma write that ends the trio.
    bool reference_pending[2] = {};
    uint32_t reference[2][3] = {};  // pitch, luma, chroma
    OverlayShown shown[2];
    VideoWindowStats stats;
    TextFaultLog faults{"chip video window"};

    uint32_t& Reg(uint32_t offset) { return regs[(offset / 4) % kWords]; }
    uint32_t Reg(uint32_t offset) const { return regs[(offset / 4) % kWords]; }

    uint8_t* Memory(uint64_t offset, uint64_t bytes) const { return chip->VideoMemory(offset, bytes); }

    void Write(uint32_t offset, uint32_t value) {
        const int bank = offset >= 0x1000 ? 1 : 0;
        const VwProcessorBank& b = bank ? kVwBank2 : kVwBank1;
        // The palette register takes its sixteen words in turn.
        if (offset == b.sub_palette) {
            // A seventeenth word wraps round to entry 0 unless a sub_pitch write has restarted the
            // count.
            palette[bank][palette_next[bank]++ % 16] = value;
            Reg(offset) = value;
            return;
        }
        if (offset == b.sub_pitch) palette_next[bank] = 0;
        // A source pitch of the reference form names the reference's
        // luma and chroma written next.
        if (offset == b.source_pitch && (value & kVwPitchReference) == 0x80000000) {
            // The pitch register keeps its old value, as do luma and chroma below, so a reference
            // trio leaves the source of the next copy untouched.
            reference_pending[bank] = true;
            reference[bank][0] = value;
            return;
        }
        if (reference_pending[bank] && offset == b.luma) {
            reference[bank][1] = value;
            return;
        }
        if (reference_pending[bank] && offset == b.chroma) {
            reference[bank][2] = value;
            // Chroma closes the trio, so luma has to come before it; a luma word written
            // afterwards is the source's own again.
            reference_pending[bank] = false;
            return;
        }
        // Stored before the triggers below, since Copy and Latch read their words back through
        // Reg.
        Reg(offset) = value;
        if (offset == b.start && (value & kVwStart) && !(value & kVwLatch)) Copy(b);
        if (offset == kOvUpdate) Latch(value);
    }

    // Snapshots the registers of each engine whose bit is set, or of both. Register writes made
    // later don't show until the next update.
    void Latch(uint32_t value) {
        if (value & kOvUpdatePrimary) {
            OverlayShown& o = shown[0];
            const uint32_t control = Reg(kOvPrimaryControl);
            o.on = (control & kOvControlOn) != 0;
            o.output1 = (control & kOvControlOutput1) != 0;
            o.start = Reg(kOvPrimaryStart), o.pitch = Reg(kOvPrimaryPitch);
            o.window_start = Reg(kOvPrimaryWindowStart), o.window_end = Reg(kOvPrimaryWindowEnd);
            o.source = Reg(kOvPrimarySource);
            o.dest_key = Reg(kOvDestKey), o.source_key_low = Reg(kOvSourceKeyLow);
            o.source_key_high = Reg(kOvSourceKeyHigh);
            o.colour[0] = Reg(kVwBank1.colour[0]), o.colour[1] = Reg(kVwBank1.colour[1]);
            Modes(o, control);
            ++stats.latches[0];
        }
        if (value & kOvUpdateSecondary) {
            OverlayShown& o = shown[1];
            o.on = (Reg(kOvSecondaryControl) & kOvControlOn) != 0;
            o.output1 = true;
            o.start = Reg(kOvSecondaryStart), o.pitch = Reg(kOvSecondaryPitch);
            o.window_start = Reg(kOvSecondaryWindowStart), o.window_end = Reg(kOvSecondaryWindowEnd);
            o.source = Reg(kOvSecondarySource);
            // Each engine has its own destination key, but both take the source key from the same
            // two registers.
            o.dest_key = Reg(kOvSecondaryDestKey), o.source_key_low = Reg(kOvSourceKeyLow);
            o.source_key_high = Reg(kOvSourceKeyHigh);
            o.colour[0] = Reg(kVwBank2.colour[0]), o.colour[1] = Reg(kVwBank2.colour[1]);
            Modes(o, Reg(kOvSecondaryControl));
            ++stats.latches[1];
        }
    }

    // The odd-field bit counts only together with the field bit; alone it still gives 0, the whole
    // surface.
    static void Modes(OverlayShown& o, uint32_t control) {
        o.mirror_x = (control & kOvControlMirrorX) != 0;
        o.mirror_y = (control & kOvControlMirrorY) != 0;
        o.field = !(control & kOvControlField) ? 0 : (control & kOvControlOddField) ? 2 : 1;
    }

    // The scaled, colour-converted copy of one bank's words.
    void Copy(const VwProcessorBank& b) {
        // The checks all come before the first pixel is written, so a rejected copy leaves the
        // destination and the counters as they were.
        const uint32_t format = Reg(b.source_format), control = Reg(b.start);
        const Pixel in = (format & kVwSourceMask) ? Pixel::Nv12 : Pixel::Yuy2;
        const uint32_t dest_kind = format & kVwDestMask;
        const Pixel out = dest_kind == kVwDestX8R8G8B8 ? Pixel::X8R8G8B8
                          : dest_kind == kVwDestR5G6B5 ? Pixel::R5G6B5
                          : dest_kind == kVwDestYuy2   ? Pixel::Yuy2
                                                       : Pixel::Nv12;
        if (out == Pixel::Nv12) {
            faults.Add("copy into an unknown destination format (word 0x%X)", format);
            return;
        }
        // NV12 keeps luma alone in its plane, while YUY2 puts a chroma byte after each luma byte.
        // The size and origin words count x in bytes, hence the divisions below: 1440 bytes are
        // 720 YUY2 pixels.
        const uint32_t in_bytes = in == Pixel::Nv12 ? 1 : 2;
        const uint32_t out_bytes = out == Pixel::X8R8G8B8 ? 4 : 2;
        const uint32_t size = Reg(b.source_size), origin = Reg(b.origin);
        const uint32_t sw = VwSourceWidthBytes(size) / in_bytes, sh = VwSourceHeight(size);
        const uint32_t dw = VwDestWidth(Reg(b.control2)), dh = VwDestHeight(Reg(b.dest_pitch));
        const uint32_t spitch = Reg(b.source_pitch) & kVwPitchMask, dpitch = Reg(b.dest_pitch) & kVwPitchMask;
        const uint32_t ox = VwOriginX(origin) / in_bytes, oy = VwOriginY(origin);
        if (!sw || !spitch || !dpitch) {
            faults.Add("copy without sizes (source 0x%X, pitches 0x%X, 0x%X)", size, spitch, dpitch);
            return;
        }
        // The field's lines only: every second line from the first or the second.
        const bool field = (control & 0x30000) == 0x30000;
        const uint32_t field_first = field && (control & kVwControlOddBit) ? 1 : 0;
        const uint32_t line_step = field ? 2 : 1;
        // The first field gets the extra line of an odd height: 5 lines split into 3 and 2. A
        // height of 1 has no odd line, and that 0 is caught by the check on lines below, before
        // lines - 1 could wrap.
        const uint32_t lines = field ? (sh - field_first + 1) / 2 : sh;
        // The source's rows from its origin and the destination's, in memory.
        const uint64_t luma = uint64_t{Reg(b.luma)} + uint64_t{oy} * spitch + uint64_t{ox} * in_bytes;
        // Ends at the last pixel rather than at a full pitch: 480 YUY2 rows of 720 pixels at pitch
        // 2048 need 479 * 2048 + 1440 = 982432 bytes.
        const uint64_t luma_bytes = uint64_t{(oy + sh - 1) - oy} * spitch + uint64_t{sw} * in_bytes;
        const uint64_t chroma = uint64_t{Reg(b.chroma)} + uint64_t{oy / 2} * spitch + ox;
        // Rows round up, so 5 lines need 3 chroma rows. The spare byte covers a width of 1, whose
        // single Cb and Cr pair takes two bytes.
        const uint64_t chroma_bytes = uint64_t{(sh + 1) / 2 - 1} * spitch + sw + 1;
        const uint64_t dest = Reg(b.dest_offset);
        const uint64_t dest_bytes = uint64_t{dh - 1} * dpitch + uint64_t{dw} * out_bytes;
        uint8_t* src = Memory(luma, luma_bytes);
        uint8_t* uv = in == Pixel::Nv12 ? Memory(chroma, chroma_bytes) : src;
        uint8_t* dst = Memory(dest, dest_bytes);
        if (!src || !uv || !dst || !lines) {
            faults.Add("copy outside video memory (source 0x%llX, destination 0x%llX)", (unsigned long long)luma,
                  (unsigned long long)dest);
            return;
        }
        const uint32_t scaling = Reg(b.scaling);
        const uint32_t hh = scaling & 0x1FFF, vh = (scaling >> kVwScaleVerticalShift) & 0x1FFF;
        const uint32_t cw[2] = {Reg(b.colour[0]), Reg(b.colour[1])};
        const Colour k = Decode(cw);
        // Samples: luma at (x, line), chroma at the half positions.
        auto luma_at = [&](uint32_t x, uint32_t l) {
            return double(src[uint64_t{field_first + l * line_step} * spitch + uint64_t{x} * in_bytes]);
        };
        // The argument which is 0 for Cb and 1 for Cr. NV12 halves the frame row, so rows 6 and 7
        // both read chroma row 3. Four YUY2 bytes hold Y, Cb, Y, Cr, which puts pair cx at bytes 4
        // * cx + 1 and 4 * cx + 3.
        auto chroma_at = [&](uint32_t cx, uint32_t l, int which) {
            if (in == Pixel::Nv12)
                return double(uv[uint64_t{(field_first + l * line_step) / 2} * spitch + 2 * cx + which]);
            return double(src[uint64_t{field_first + l * line_step} * spitch + 4 * cx + 1 + 2 * which]);
        };
        // At least 1, or chroma_w - 1 would wrap for a one-pixel source.
        const uint32_t chroma_w = std::max<uint32_t>(sw / 2, 1);
        for (uint32_t y = 0; y < dh; ++y) {
            // The field's lines are scaled over the frame's height.
            const uint64_t py = std::min<uint64_t>(Position(vh, y), uint64_t{sh - 1} << 11);
            const double fy = (field ? (double(py) / 2048.0 - field_first) / 2.0 : double(py) / 2048.0);
            const double ly = std::clamp(fy, 0.0, double(lines - 1));
            // At the bottom edge the second row repeats the last one, so the filter doesn't run
            // past the field.
            const uint32_t y0 = static_cast<uint32_t>(ly), y1 = std::min(y0 + 1, lines - 1);
            const double ty = ly - y0;
            uint8_t* row = dst + uint64_t{y} * dpitch;
            for (uint32_t x = 0; x < dw; ++x) {
                const double px = std::min<double>(double(Position(hh, x)) / 2048.0, sw - 1);
                const uint32_t x0 = static_cast<uint32_t>(px), x1 = std::min(x0 + 1, sw - 1);
                const double tx = px - x0;
                auto lerp2 = [&](double a, double b2, double c, double d) {
                    return (a * (1 - tx) + b2 * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
                };
                const double Y = lerp2(luma_at(x0, y0), luma_at(x1, y0), luma_at(x0, y1), luma_at(x1, y1));
                // Chroma on its own grid, co-sited with the even luma samples.
                const double pcx = std::min<double>(px / 2.0, chroma_w - 1);
                const uint32_t c0 = static_cast<uint32_t>(pcx), c1 = std::min(c0 + 1, chroma_w - 1);
                const double tc = pcx - c0;
                double cb, cr;
                {
                    // A 4:2:0 source's chroma rows are filtered at half the line.
                    const uint32_t l0 = y0, l1 = y1;
                    auto c = [&](int which) {
                        const double a = chroma_at(c0, l0, which) * (1 - tc) + chroma_at(c1, l0, which) * tc;
                        const double d = chroma_at(c0, l1, which) * (1 - tc) + chroma_at(c1, l1, which) * tc;
                        return a * (1 - ty) + d * ty;
                    };
                    cb = c(0), cr = c(1);
                }
                if (out == Pixel::Yuy2) {
                    row[2 * x] = Clamp(Y);
                    // Even pixels carry Cb and odd ones Cr, each filtered at its own pixel's
                    // position.
                    row[2 * x + 1] = Clamp(x % 2 ? cr : cb);
                    continue;
                }
                const double u = cb - 128.0, v = cr - 128.0, yy = k.gain * Y + k.offset;
                const uint8_t r = Clamp(yy + k.crr * v + k.cbr * u), g = Clamp(yy + k.crg * v + k.cbg * u),
                              bl = Clamp(yy + k.crb * v + k.cbb * u);
                if (out == Pixel::X8R8G8B8) {
                    row[4 * x] = bl, row[4 * x + 1] = g, row[4 * x + 2] = r, row[4 * x + 3] = 0xFF;
                } else {
                    // Drops the low bits without rounding: r 255, g 128 and bl 0 pack to 0xF800 |
                    // 0x0400 = 0xFC00. The memcpy below lets the row start at an odd address.
                    const uint16_t p = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | bl >> 3);
                    std::memcpy(row + 2 * x, &p, 2);
                }
            }
        }
        ++stats.copies;
        stats.pixels += uint64_t{dw} * dh;
    }
};

// The handlers capture this, so the object must stay in place until the destructor unhooks them.
// The chip pointer is set before the first hook because a write may run a copy at once.
ChipVideoWindow::ChipVideoWindow(ChipModel* chip) : chip_(chip), s_(new State) {
    s_->chip = chip;
    const uint32_t ranges[3][2] = {{kFirstA, kLastA}, {kFirstB, kLastB}, {kFirstC, kLastC}};
    for (int i = 0; i < 3; ++i) {
        s_->hooks[i] = chip->AddMmioHandler(
            ranges[i][0], ranges[i][1],
            [this](uint32_t offset, unsigned width, uint32_t* value) {
                if (width != 32 || (offset & 3)) return false;
                *value = s_->Reg(offset - kVwWindowBase);
                return true;
            },
            [this](uint32_t offset, unsigned width, uint32_t value) {
                if (width != 32 || (offset & 3)) return false;
                s_->Write(offset - kVwWindowBase, value);
                return true;
            });
    }
}

ChipVideoWindow::~ChipVideoWindow() {
    // Hooks go before the state, which a handler would otherwise use after it is freed.
    for (ChipModel::HookId h : s_->hooks) chip_->RemoveHook(h);
    delete s_;
}

// The counters survive along with the faults, and the hooks stay in place.
void ChipVideoWindow::Reset() {
    std::lock_guard<std::recursive_mutex> lock(BusMutex());
    std::memset(s_->regs, 0, sizeof s_->regs);
    std::memset(s_->palette, 0, sizeof s_->palette);
    s_->palette_next[0] = s_->palette_next[1] = 0;
    s_->reference_pending[0] = s_->reference_pending[1] = false;
    s_->shown[0] = s_->shown[1] = OverlayShown{};
}

VideoWindowStats ChipVideoWindow::Stats() const {
    std::lock_guard<std::recursive_mutex> lock(BusMutex());
    return s_->stats;
}

// Rounds down to a word and answers 0 from 0x2000 up, where Reg would wrap round. Words taken as a
// reference trio don't show here.
uint32_t ChipVideoWindow::RegisterValue(uint32_t offset) const {
    std::lock_guard<std::recursive_mutex> lock(BusMutex());
    return offset < 0x2000 ? s_->Reg(offset & ~3u) : 0;
}

OverlayShown ChipVideoWindow::Shown(int engine) const {
    std::lock_guard<std::recursive_mutex> lock(BusMutex());
    return s_->shown[engine ? 1 : 0];
}

std::vector<std::string> ChipVideoWindow::Faults() const {
    std::lock_guard<std::recursive_mutex> lock(BusMutex());
    return s_->faults.entries;
}

std::string ChipVideoWindow::FaultText() const {
    std::lock_guard<std::recursive_mutex> lock(BusMutex());
    return s_->faults.Text();
}

void ChipVideoWindow::ClearFaults() {
    std::lock_guard<std::recursive_mutex> lock(BusMutex());
    s_->faults.entries.clear();
}

// Does nothing for a null chip or one that already has a window, so a second call doesn't hook the
// registers again.
void ChipAddVideoWindow(ChipModel* chip) {
    if (chip && !chip->FindComponent<ChipVideoWindow>()) chip->AddComponent(std::make_unique<ChipVideoWindow>(chip));
}

ChipVideoWindow* ChipVideoWindowOf(ChipModel* chip) { return chip ? chip->FindComponent<ChipVideoWindow>() : nullptr; }

}  // namespace plat
