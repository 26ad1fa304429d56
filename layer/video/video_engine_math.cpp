/*
 * Turns rectangles, colour settings and colour keys into the packed register words of the video
 * engines. It is plain arithmetic that keeps no state: results leave through the return value or
 * the caller's words. The two functions for user colour settings first map their different ranges
 * onto one common scale, then hand it to VideoPackColourWords, which clamps and rounds for the
 * hardware fields.
 */
#include "layer/video/video_engine_math.h"

#include <algorithm>
#include <cmath>

#include "nivra/video_engine_words.h"

namespace {

// One axis: 0 for equal extents, else the enlarging or reducing half.
ULONG ScaleHalf(uint64_t s, uint64_t d, ULONG up_flag, ULONG down_flag, ULONG* flags) {
    // Enlarging steps by (s - 1) / (d - 1), which lines up the first and last pixels of both
    // sides. The ratio has 21 fraction bits and is rounded up to 11: 3 to 5 gives 2/4, so 1048576,
    // then 1024.
    if (s < d) {
        *flags |= up_flag;
        return (static_cast<ULONG>(((((s - 1) << 21) / (d - 1) - 1) >> 10) + 1) & nivra::kVwScaleStep) | nivra::kVwScaleUp;
    }
    // Reducing uses the inverse ratio, d / s, without the minus one: 720 to 360 gives 1024.
    if (d < s) {
        *flags |= down_flag;
        return (static_cast<ULONG>((((d * 0x200000) / s - 1) >> 10) + 1) & nivra::kVwScaleStep) | nivra::kVwScaleDown;
    }
    return 0;
}

// Sign and magnitude in eighths, the magnitude held at `limit`.
ULONG ChromaField(double v, double limit, nivra::VwColourField f, ULONG words[2]) {
    const double magnitude = std::min(std::fabs(v), limit);
    const ULONG most = (1u << (f.bits - 1)) - 1;
    const ULONG code = std::min<ULONG>(static_cast<ULONG>(std::lround(magnitude * 8.0)), most);
    // A value that rounds to zero gets no sign bit, so there is no negative zero; -1.5 becomes 12
    // with the top bit set.
    const ULONG field = code | (v < 0 && code ? 1u << (f.bits - 1) : 0u);
    // The field is merged by OR, so the caller must have cleared both words first.
    words[f.word] |= field << f.shift;
    return field;
}

// Repeats the top bits in the low ones to keep full scale full: 5-bit 31 becomes 255 and 16
// becomes 132.
ULONG Widen(ULONG c, ULONG bits) { return (c << (8 - bits)) | (c >> (2 * bits - 8)); }

}  // namespace

bool VideoScalingWord(const VideoRect& src, const VideoRect& dst, bool one_less, ULONG* word, ULONG* flags) {
    if (!word || !flags) return false;
    // Taken in 64 bits so that extreme coordinates cannot overflow the subtraction.
    const int64_t sw = int64_t{src.right} - src.left, sh = int64_t{src.bottom} - src.top - (one_less ? 1 : 0);
    const int64_t dw = int64_t{dst.right} - dst.left, dh = int64_t{dst.bottom} - dst.top;
    // One-pixel extents would divide by zero (or shift a negative).
    if (sw < 2 || sh < 2 || dw < 2 || dh < 2) return false;
    ULONG f = *flags & kVideoScaleFlagsKeep;
    const ULONG h = ScaleHalf(static_cast<uint64_t>(sw), static_cast<uint64_t>(dw), kVideoScaleUpH, kVideoScaleDownH, &f);
    const ULONG v = ScaleHalf(static_cast<uint64_t>(sh), static_cast<uint64_t>(dh), kVideoScaleUpV, kVideoScaleDownV, &f);
    *flags = f;
    *word = h | v << nivra::kVwScaleVerticalShift;
    return true;
}

ULONG VideoFormatBytes(ULONG format) {
    switch ((format >> 8) & 0xFF) {
    case 32: return 4;
    case 16: return 2;
    default: return 1;
    }
}

ULONG VideoOriginWord(const VideoRect& s, ULONG format) {
    if (s.left == 0 && s.top == 0) return 0;
    // Rounds left down to an even pixel, as packed 4:2:2 pixels share chroma in pairs, then counts
    // in bytes: left 5, top 3 at 16 bits give 0x00080003.
    const ULONG x = (static_cast<ULONG>(s.left) & 0xFFFE) * VideoFormatBytes(format);
    return (x & 0xFFFF) << 16 | (static_cast<ULONG>(s.top) & 0xFFFF);
}

void VideoPackColourWords(double brightness, double contrast, double saturation, double angle, ULONG w[2]) {
    w[0] = w[1] = 0;
    const double gain = std::clamp(1.1875 * contrast, 0.0, 1.9375);
    const ULONG gain_code = std::min<ULONG>(static_cast<ULONG>(std::lround(gain * 16.0)), 31);
    w[0] |= gain_code << nivra::kVwGainShift;
    // The luma offset: a signed byte and three fraction bits.
    const double offset = std::clamp((brightness - 16.0) * 1.1875, -128.0, 127.875);
    const long eighths = std::clamp(std::lround(offset * 8.0), -1024L, 1023L);
    // Rounds toward minus infinity so that the fraction is never negative: -9 eighths become -2
    // and 7, that is -1.125.
    const long whole = eighths >= 0 ? eighths / 8 : -((-eighths + 7) / 8);
    w[0] |= static_cast<ULONG>(whole) & 0xFF;
    w[0] |= static_cast<ULONG>(eighths - whole * 8) << nivra::kVwOffsetFractionShift;
    // The hue rotates (Cb, Cr) to (Cb cos - Cr sin, Cr cos + Cb sin).
    const double k = contrast * saturation, c = std::cos(angle), s = std::sin(angle);
    ChromaField(1.625 * k * c, 2.125, nivra::kVwCrR, w);
    ChromaField(1.625 * k * s, 2.125, nivra::kVwCbR, w);
    ChromaField(-2.0 * k * s, 3.875, nivra::kVwCrB, w);
    ChromaField(2.0 * k * c, 3.875, nivra::kVwCbB, w);
    ChromaField(-k * (0.875 * c - 0.375 * s), 1.875, nivra::kVwCrG, w);
    ChromaField(-k * (0.375 * c + 0.875 * s), 1.875, nivra::kVwCbG, w);
}

void VideoColourControlWords(const VideoColourControls& v, ULONG w[2]) {
    if (v.brightness == 750 && v.contrast == 10000 && v.hue == 0 && v.saturation == 10000) {
        w[0] = nivra::kVwColourNeutralA;
        w[1] = nivra::kVwColourNeutralB;
        return;
    }
    const double b = v.brightness > 750 ? (v.brightness - 750) * 2.0491228 / 72
                                         : -(750.0 - v.brightness) * 1.5298246 / 6;
    // Each side of 10000 has its own slope. A contrast of 0 comes out near -0.0016, which the
    // packing clamps to gain 0.
    auto gain = [](LONG x) {
        return x > 10000 ? 1 + (x - 10000) * 0.004973063 / 78 : 1 - (10000.0 - x) * 0.0078125 / 78;
    };
    const double degrees = v.hue > 0 ? v.hue * 1.4173229 / 1.4 : v.hue * 1.40625 / 1.4;
    VideoPackColourWords(b, gain(v.contrast), gain(v.saturation), degrees * 3.14159265358979323846 / 180.0, w);
}

void VideoColourAdjustWords(const VideoProcAmp& a, ULONG w[2]) {
    const double b = a.brightness / 0.1 * (a.brightness > 0 ? 0.122947365 : 0.09178948);
    // Values up to 1 pass straight through, while the span above is compressed: contrast 10
    // becomes about 1.63 and saturation 10 about 2.
    const double c = a.contrast > 1 ? (a.contrast - 1) / 0.01 * 0.0007017544 + 1 : a.contrast;
    const double s = a.saturation > 1 ? (a.saturation - 1) / 0.01 * 0.0011111111 + 1 : a.saturation;
    VideoPackColourWords(b, c, s, a.hue * 0.017453292, w);
}

ULONG VideoColourKeyWord(ULONG form, ULONG key, bool ten_bit) {
    ULONG r = 0, g = 0, b = 0;
    // The form is compared whole, so a value with several form bits set matches no case and
    // returns the key unchanged.
    switch (form) {
    case kVideoKey555:
        r = Widen((key >> 10) & 31, 5), g = Widen((key >> 5) & 31, 5), b = Widen(key & 31, 5);
        break;
    case kVideoKey565:
        r = Widen((key >> 11) & 31, 5), g = Widen((key >> 5) & 63, 6), b = Widen(key & 31, 5);
        break;
    case kVideoKey32:
        r = (key >> 16) & 0xFF, g = (key >> 8) & 0xFF, b = key & 0xFF;
        break;
    default: return key;
    }
    if (ten_bit) {
        // Repeats the top two bits at the bottom, so 255 becomes 1023.
        auto wide = [](ULONG c) { return c << 2 | c >> 6; };
        return wide(g) << 20 | wide(r) << 10 | wide(b);
    }
    return g << 16 | r << 8 | b;
}
