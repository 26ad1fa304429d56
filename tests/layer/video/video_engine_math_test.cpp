// The words of the video processor and the overlay: scaling and origin
// words by table, the colour-space words read back through the shared
// field layout and compared with the colour-control arithmetic done here in
// double precision, and the overlay's colour keys.
#include "layer/video/video_engine_math.h"

#include <gtest/gtest.h>

#include <cmath>

#include "nivra/video_engine_words.h"

namespace {

// Checks the pure functions that turn rectangles, colour settings and keys into register words,
// with no device or command buffer. Scaling, origin and key words are compared with literal
// values. Colour words are decoded field by field and compared with Expected(), which redoes the
// conversion in double precision, while ExpectWords() allows for the rounding and the limits of
// each field.
constexpr ULONG kYuy2 = 0x1023, kX8R8G8B8 = 0x2031, kNv12 = 0x80B;
constexpr ULONG kAllScale = kVideoScaleUpH | kVideoScaleUpV | kVideoScaleDownH | kVideoScaleDownV;

// The first three members after the name are inputs; word and flags are the expected results.
// one_less makes the function count one source row fewer, so 49 rows onto 48 is a 1:1 copy, while
// the width is not reduced.
struct ScaleCase {
    const char* name;
    VideoRect source, dest;
    bool one_less;
    ULONG word, flags;
};

TEST(VideoScalingWord, ComposesEachAxisByDirection) {
    // Enlarging 64 -> 128: the step (S - 1) / (D - 1) = 63 / 127 of 2048,
    // 1015.9, rounded up to 1016 (0x3F8); 48 -> 96: 47 / 95 of 2048, 1013.2,
    // to 1014 (0x3F6). Reducing 128 -> 64: D / S of 2048 = 1024 (0x400).
    const ScaleCase cases[] = {
        {"up both", {0, 0, 64, 48}, {0, 0, 128, 96}, false, (0x800 | 0x3F8) | (0x800 | 0x3F6) << 16,
         kVideoScaleUpH | kVideoScaleUpV},
        {"down both", {0, 0, 128, 96}, {0, 0, 64, 48}, false, (0x1800 | 0x400) | (0x1800 | 0x400) << 16,
         kVideoScaleDownH | kVideoScaleDownV},
        {"up across, down", {8, 8, 72, 104}, {0, 0, 128, 48}, false, (0x800 | 0x3F8) | (0x1800 | 0x400) << 16,
         kVideoScaleUpH | kVideoScaleDownV},
        {"equal", {0, 0, 64, 48}, {16, 16, 80, 64}, false, 0, 0},
        {"one line less", {0, 0, 64, 49}, {0, 0, 64, 48}, true, 0, 0},
    };
    for (const ScaleCase& c : cases) {
        // Both start out wrong on purpose: word must be overwritten even when the result is 0, and
        // the scaling flags begin fully set so that a stale one shows. 0x100 stands for a flag
        // that is not the function's to change.
        ULONG word = 0xDEAD, flags = kAllScale | 0x100;
        ASSERT_TRUE(VideoScalingWord(c.source, c.dest, c.one_less, &word, &flags)) << c.name;
        EXPECT_EQ(word, c.word) << c.name;
        EXPECT_EQ(flags, c.flags | 0x100) << c.name << ": other flags kept, the four scaling flags recomputed";
    }
}

// An axis needs at least two pixels on both sides, since the enlarging step divides by D - 1. An
// inverted rectangle, right edge 5 left of 10, is refused like an empty one.
TEST(VideoScalingWord, RefusesEmptyAndOnePixelRectangles) {
    const VideoRect bad[][2] = {
        {{0, 0, 1, 48}, {0, 0, 64, 48}}, {{0, 0, 64, 48}, {0, 0, 64, 1}}, {{0, 0, 0, 0}, {0, 0, 64, 48}},
        {{10, 10, 5, 48}, {0, 0, 64, 48}}, {{0, 0, 64, 2}, {0, 0, 64, 48}},
    };
    for (size_t i = 0; i < std::size(bad); ++i) {
        ULONG word = 0x1234, flags = kVideoScaleUpH;
        // The last case has two source rows, which is valid until one_less takes one away. On
        // refusal neither output may change, as the two checks below confirm.
        EXPECT_FALSE(VideoScalingWord(bad[i][0], bad[i][1], i == 4, &word, &flags)) << i;
        EXPECT_EQ(word, 0x1234u) << i;
        EXPECT_EQ(flags, kVideoScaleUpH) << i;
    }
}

// The column is rounded down to even and then turned into bytes, while the row is kept as it is.
// Column 3 becomes 2, which is 4 bytes in YUY2 and 8 in X8R8G8B8; NV12 counts one byte per pixel,
// so column 6 stays 6.
TEST(VideoOriginWord, EvenColumnInBytesAndRow) {
    EXPECT_EQ(VideoOriginWord({0, 0, 64, 48}, kYuy2), 0u);
    EXPECT_EQ(VideoOriginWord({3, 5, 64, 48}, kYuy2), (2u * 2) << 16 | 5);
    EXPECT_EQ(VideoOriginWord({3, 5, 64, 48}, kX8R8G8B8), (2u * 4) << 16 | 5);
    EXPECT_EQ(VideoOriginWord({6, 0, 64, 48}, kNv12), 6u << 16);
}

// The coefficients the colour controls stand for, worked out in double.
struct Coefficients {
    double gain, offset, crr, cbr, crb, cbb, crg, cbg;
};
// Brightness moves only the offset, contrast scales the gain and the chroma terms, saturation
// scales chroma alone and hue rotates it. At the neutral point (0, 1, 1, 0) this gives gain
// 1.1875, offset -19, crr 1.625, cbb 2, crg -0.875 and cbg -0.375, with cbr and crb zero.
Coefficients Expected(double b, double c, double s, double degrees) {
    const double a = degrees * M_PI / 180.0, k = c * s;
    return {1.1875 * c, (b - 16) * 1.1875, 1.625 * k * std::cos(a), 1.625 * k * std::sin(a), -2 * k * std::sin(a),
            2 * k * std::cos(a), -k * (0.875 * std::cos(a) - 0.375 * std::sin(a)),
            -k * (0.375 * std::cos(a) + 0.875 * std::sin(a))};
}
// The tolerance is half a step of each field, 1/32 for sixteenths and 1/16 for eighths, plus a
// little for double rounding. Expected values are clamped to the field's range first, because the
// packed words saturate instead of wrapping.
void ExpectWords(const ULONG got[2], const Coefficients& e, const char* name) {
    const uint32_t w[2] = {got[0], got[1]};
    EXPECT_NEAR(nivra::VwGainSixteenths(w) / 16.0, std::min(e.gain, 1.9375), 1 / 32.0 + 1e-9) << name;
    EXPECT_NEAR(nivra::VwOffsetEighths(w) / 8.0, std::clamp(e.offset, -128.0, 127.875), 1 / 16.0 + 1e-9) << name;
    const struct {
        nivra::VwColourField f;
        double v, limit;
    } terms[] = {{nivra::kVwCrR, e.crr, 2.125}, {nivra::kVwCbR, e.cbr, 2.125}, {nivra::kVwCrB, e.crb, 3.875},
                 {nivra::kVwCbB, e.cbb, 3.875}, {nivra::kVwCrG, e.crg, 1.875}, {nivra::kVwCbG, e.cbg, 1.875}};
    for (const auto& t : terms)
        EXPECT_NEAR(nivra::VwChromaEighths(w, t.f) / 8.0, std::clamp(t.v, -t.limit, t.limit), 1 / 16.0 + 1e-9)
            << name << " field at " << t.f.word << ":" << t.f.shift;
}

TEST(VideoColourControlWords, NeutralValuesGiveTheDefaultWords) {
    ULONG w[2] = {};
    VideoColourControlWords(kVideoColourNeutral, w);
    EXPECT_EQ(w[0], 0x13000DEDu);
    EXPECT_EQ(w[1], 0x13171000u);
    // The same words are the arithmetic's own result at the neutral point.
    VideoPackColourWords(0, 1, 1, 0, w);
    EXPECT_EQ(w[0], 0x13000DEDu);
    EXPECT_EQ(w[1], 0x13171000u);
}

// Neutral is 750 for brightness, 10000 for contrast and saturation, and 0 for hue. Each control
// has its own slope on either side of that point, so both directions are covered. Brightness 1110
// is 360 above neutral: 360 * 2.0491228 / 72 = 10.25, which puts the offset at (10.25 - 16) *
// 1.1875 = -6.83.
TEST(VideoColourControlWords, FollowTheControlArithmetic) {
    struct Case {
        const char* name;
        VideoColourControls v;
        double brightness, contrast, saturation, degrees;
    } cases[] = {
        {"bright", {1110, 10000, 0, 10000}, 360 * 2.0491228 / 72, 1, 1, 0},
        {"dark", {150, 10000, 0, 10000}, -600 * 1.5298246 / 6, 1, 1, 0},
        {"contrast up", {750, 15000, 0, 10000}, 0, 1 + 5000 * 0.004973063 / 78, 1, 0},
        {"contrast down", {750, 2200, 0, 10000}, 0, 1 - 7800 * 0.0078125 / 78, 1, 0},
        {"saturation down", {750, 10000, 0, 0}, 0, 1, 1 - 10000 * 0.0078125 / 78, 0},
        {"hue up", {750, 10000, 30, 10000}, 0, 1, 1, 30 * 1.4173229 / 1.4},
        {"hue down", {750, 10000, -45, 10000}, 0, 1, 1, -45 * 1.40625 / 1.4},
        {"all", {900, 12000, 10, 14000}, 150 * 2.0491228 / 72, 1 + 2000 * 0.004973063 / 78,
         1 + 4000 * 0.004973063 / 78, 10 * 1.4173229 / 1.4},
    };
    for (const Case& c : cases) {
        ULONG w[2] = {};
        VideoColourControlWords(c.v, w);
        ExpectWords(w, Expected(c.brightness, c.contrast, c.saturation, c.degrees), c.name);
    }
}

// These settings have neutral values of 0, 1, 0 and 1, and hue is already in degrees. Contrast
// below 1 is taken as it is, 0.5 staying 0.5, while above 1 it is compressed: 3 becomes 1.14. In
// the last case crb works out near 5.65 and is held at 3.875.
TEST(VideoColourAdjustWords, FollowTheProcAmpArithmetic) {
    struct Case {
        VideoProcAmp amp;
        double brightness, contrast, saturation;
    } cases[] = {
        {{0, 1, 0, 1}, 0, 1, 1},
        {{20, 1, 0, 1}, 20 / 0.1 * 0.122947365, 1, 1},
        {{-30, 1, 0, 1}, -30 / 0.1 * 0.09178948, 1, 1},
        {{0, 3, 0, 1}, 0, 2 / 0.01 * 0.0007017544 + 1, 1},
        {{0, 0.5f, 90, 2}, 0, 0.5, 1 / 0.01 * 0.0011111111 + 1},
        // Gains beyond the fields saturate them.
        {{0, 10, -120, 10}, 0, 9 / 0.01 * 0.0007017544 + 1, 9 / 0.01 * 0.0011111111 + 1},
    };
    for (const Case& c : cases) {
        ULONG w[2] = {};
        VideoColourAdjustWords(c.amp, w);
        ExpectWords(w, Expected(c.brightness, c.contrast, c.saturation, c.amp.hue), "procamp");
    }
}

// Eight-bit components land with green in bits 16-23, red in 8-15 and blue in 0-7; ten-bit ones
// start at bits 20, 10 and 0. Narrow components are widened by repeating their top bits: 0x80
// becomes 0x80 << 2 | 2 = 0x202 in ten bits, which keeps full scale at full scale. An 8-bit key
// passes through unchanged.
TEST(VideoColourKeyWord, ExpandsToGreenRedBlue) {
    const struct {
        ULONG form, key;
        bool ten_bit;
        ULONG word;
    } cases[] = {
        {kVideoKey565, 0xFFFF, false, 0xFFFFFF},
        {kVideoKey565, 0xF800, false, 0x00FF00},  // pure red lands in bits 8-15
        {kVideoKey565, 0x07E0, false, 0xFF0000},
        {kVideoKey565, 0x001F, false, 0x0000FF},
        {kVideoKey555, 0x7FFF, false, 0xFFFFFF},
        {kVideoKey555, 0x4210, false, 0x848484},  // 16 of 31 widens to 0x84
        {kVideoKey32, 0x00123456, false, 0x341256},
        {kVideoKey32, 0x00FF0000, true, 0x3FF << 10},
        {kVideoKey565, 0xFFFF, true, 0x3FFFFFFF},
        {kVideoKey32, 0x00804020, true, (0x40u << 2 | 1) << 20 | (0x80u << 2 | 2) << 10 | (0x20u << 2)},
        {kVideoKey8, 0x17, false, 0x17},
    };
    for (const auto& c : cases) EXPECT_EQ(VideoColourKeyWord(c.form, c.key, c.ten_bit), c.word) << std::hex << c.key;
}

}  // namespace
