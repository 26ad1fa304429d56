// The direct converters by table, the byte base-format fixes, and which
// path (how many stages) each source and destination pair is given.
#include <gtest/gtest.h>

#include <vector>

#include "OpenGLCore/pixel/direct_spans.h"
#include "OpenGLCore/pixel/span_enums.h"

namespace {

// Checks span converters that take a pixel count, a source pointer and a destination pointer. One
// table runs each converter on known bytes, a second runs the fixes that reduce a pixel to a base
// format, and a third asks the path picker which of the two stages a format pair receives. The
// pieces meet in the path: an optional base fix comes first and works in the source layout, then
// an optional converter writes the destination layout. The tests share no state, and expected
// words are spelled out as little-endian bytes.
struct ConvCase {
    const char* name;
    DirectSpanConverter convert;
    // The length doubles as the source stride: the test repeats these bytes to build its input.
    std::vector<uint8_t> in;   // one pixel
    // The length doubles as the destination stride, and it sizes the output buffer. A 16-bit
    // result is listed low byte first, so 0xFC00 is {0x00, 0xFC}.
    std::vector<uint8_t> out;  // its bytes
};

TEST(DirectSpans, ConvertersByTable) {
    // The two RGBA rows for 1-5-5-5 pin the alpha threshold: 127 leaves the top bit clear and 128
    // sets it. In the opaque row, 8, 16 and 24 shift down to 1, 2 and 3, giving 0x8000 | 1 << 10 |
    // 2 << 5 | 3 = 0x8443.
    const ConvCase cases[] = {
        // RGB(255, 128, 7): 0xF800 | (32 << 5) | 0 = 0xFC00.
        {"RGB to 5-6-5", __glRgbBytesTo565, {255, 128, 7}, {0x00, 0xFC}},
        {"BGR to 5-6-5", __glBgrBytesTo565, {7, 128, 255}, {0x00, 0xFC}},
        // RGBA(255, 0, 0, 127): alpha bit clear, 0x7C00.
        {"RGBA to 1-5-5-5", __glRgbaBytesTo1555, {255, 0, 0, 127}, {0x00, 0x7C}},
        {"RGBA to 1-5-5-5 opaque", __glRgbaBytesTo1555, {8, 16, 24, 128}, {0x43, 0x84}},
        {"BGRA to 1-5-5-5", __glBgraBytesTo1555, {0, 0, 255, 255}, {0x00, 0xFC}},
        // (a >> 4) << 12 | (r >> 4) << 8 | g & 0xF0 | b >> 4.
        {"RGBA to 4-4-4-4", __glRgbaBytesTo4444, {0x12, 0x34, 0x56, 0x78}, {0x35, 0x71}},
        {"BGRA to 4-4-4-4", __glBgraBytesTo4444, {0x56, 0x34, 0x12, 0x78}, {0x35, 0x71}},
        {"RGBA to BGRA", __glRgbaBytesToBgra, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {"RGB to BGRA", __glRgbBytesToBgra, {1, 2, 3}, {3, 2, 1, 255}},
        {"BGR to BGRA", __glBgrBytesToBgra, {1, 2, 3}, {1, 2, 3, 255}},
        // 16-bit components, little-endian: the high bytes.
        {"RGBA16 to BGRA", __glRgba16ToBgra, {0x01, 0x11, 0x02, 0x22, 0x03, 0x33, 0x04, 0x44}, {0x33, 0x22, 0x11, 0x44}},
        {"RGB16 to BGRA", __glRgb16ToBgra, {0x01, 0x11, 0x02, 0x22, 0x03, 0x33}, {0x33, 0x22, 0x11, 255}},
        // 8:8:8:8 words (R high for RGBA): memory A, B, G, R.
        {"RGBA word to BGRA", __glRgbaWordToBgra, {0x44, 0x33, 0x22, 0x11}, {0x33, 0x22, 0x11, 0x44}},
        {"BGRA word to BGRA", __glBgraWordToBgra, {0x44, 0x11, 0x22, 0x33}, {0x33, 0x22, 0x11, 0x44}},
        {"RGBA to red", __glRgbaBytesToRed, {9, 8, 7, 6}, {9}},
        {"BGRA copy", __glCopyBgraPixels, {9, 8, 7, 6}, {9, 8, 7, 6}},
    };
    for (const ConvCase& k : cases) {
        // Three pixels, so that the strides show; a guard byte after.
        std::vector<uint8_t> in, out(k.out.size() * 3 + 1, 0xEE);
        for (int i = 0; i < 3; ++i) in.insert(in.end(), k.in.begin(), k.in.end());
        k.convert(3, in.data(), out.data());
        // A wrong source stride shows although the pixels are equal: stepping 4 bytes through 1,
        // 2, 3, 1, 2, 3 would start the second pixel at 2 instead of 1.
        for (int i = 0; i < 3; ++i)
            for (size_t b = 0; b < k.out.size(); ++b) EXPECT_EQ(out[i * k.out.size() + b], k.out[b]) << k.name;
        // The guard sits at index 3 * out.size(), so a converter that writes one byte too many
        // after the third pixel changes it.
        EXPECT_EQ(out.back(), 0xEE) << k.name;
    }
}

TEST(DirectSpans, BaseFormatFixes) {
    struct Case {
        GLenum format, type, base;
        std::vector<uint8_t> in, out;
    };
    // A fix keeps the pixel's size and component order. Luminance copies red over the colour bytes
    // and makes alpha 255; intensity copies red into alpha as well; alpha zeroes the colours. Red
    // is found by layout: {1, 2, 3, 4} yields 1 as RGBA but 3 as BGRA. Three-byte formats have no
    // alpha to fill.
    const Case cases[] = {
        {GL_RGBA, GL_UNSIGNED_BYTE, GL_ALPHA, {1, 2, 3, 4}, {0, 0, 0, 4}},
        {GL_RGBA, GL_UNSIGNED_BYTE, GL_RGB, {1, 2, 3, 4}, {1, 2, 3, 255}},
        {GL_RGBA, GL_UNSIGNED_BYTE, GL_LUMINANCE, {1, 2, 3, 4}, {1, 1, 1, 255}},
        {GL_BGRA, GL_UNSIGNED_BYTE, GL_LUMINANCE, {1, 2, 3, 4}, {3, 3, 3, 255}},
        {GL_RGBA, GL_UNSIGNED_BYTE, GL_INTENSITY, {1, 2, 3, 4}, {1, 1, 1, 1}},
        {GL_BGRA, GL_UNSIGNED_BYTE, GL_INTENSITY, {1, 2, 3, 4}, {3, 3, 3, 3}},
        {GL_RGB, GL_UNSIGNED_BYTE, GL_LUMINANCE, {1, 2, 3}, {1, 1, 1}},
        {GL_BGR, GL_UNSIGNED_BYTE, GL_INTENSITY, {1, 2, 3}, {3, 3, 3}},
        // Words: red byte 3 (RGBA) or 1 (BGRA), alpha byte 0.
        {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, GL_LUMINANCE, {4, 3, 2, 1}, {255, 1, 1, 1}},
        {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, GL_INTENSITY, {4, 3, 2, 1}, {3, 3, 3, 3}},
        {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, GL_ALPHA, {4, 3, 2, 1}, {4, 0, 0, 0}},
        {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, GL_RGB, {4, 3, 2, 1}, {255, 3, 2, 1}},
    };
    for (const Case& k : cases) {
        const DirectSpanConverter fix = __glPickDirectBaseFix(k.format, k.type, k.base);
        // Stops the test here, because the next step calls through this pointer.
        ASSERT_NE(fix, nullptr) << std::hex << k.format << " " << k.type << " " << k.base;
        std::vector<uint8_t> out(k.in.size());
        fix(1, k.in.data(), out.data());
        EXPECT_EQ(out, k.out) << std::hex << k.format << " " << k.type << " " << k.base;
    }
    // Null has two meanings. Here the base format keeps all four components, so there is nothing
    // to fix.
    EXPECT_EQ(__glPickDirectBaseFix(GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA), nullptr);
    // Here null means that no fix exists: the path table below expects an RGB byte source with an
    // alpha base to be turned down.
    EXPECT_EQ(__glPickDirectBaseFix(GL_RGB, GL_UNSIGNED_BYTE, GL_ALPHA), nullptr);
}

TEST(DirectSpans, PathPickedForEachPair) {
    // The stages each pair gets: 0 (rows copied as they are), 1 (the
    // converter or the base fix alone), 2 (base fix, then converter), or
    // none (-1: the general lists).
    struct Case {
        GLenum sf, st, df, dt, base;
        // Null in three situations: no direct path, rows copied as they are, or a base fix working
        // alone.
        DirectSpanConverter convert;
        int stages;
    };
    // Some neighbouring rows differ in one field only. BGRA bytes to BGRA bytes need no stage, yet
    // the same pixels to 8_8_8_8_REV go through the copy converter. An RGBA source of type
    // 8_8_8_8_REV shares the byte converter, since its little-endian memory order is R, G, B, A.
    // The 16-bit component sources are direct only with their own base format; a narrower one
    // yields -1.
    const Case cases[] = {
        {GL_RGB, GL_UNSIGNED_BYTE, GL_BGR, GL_UNSIGNED_SHORT_5_6_5_REV, GL_RGB, __glRgbBytesTo565, 1},
        {GL_RGB, GL_UNSIGNED_BYTE, GL_BGR, GL_UNSIGNED_SHORT_5_6_5_REV, GL_LUMINANCE, __glRgbBytesTo565, 2},
        {GL_RGB, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_BYTE, GL_RGBA, __glRgbBytesToBgra, 1},
        {GL_RGB, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, GL_RGBA, __glRgbBytesToBgra, 1},
        {GL_RGB, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_BYTE, GL_ALPHA, nullptr, -1},
        {GL_BGR, GL_UNSIGNED_BYTE, GL_BGR, GL_UNSIGNED_SHORT_5_6_5_REV, GL_RGB, __glBgrBytesTo565, 1},
        {GL_BGR, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_BYTE, GL_RGBA, __glBgrBytesToBgra, 1},
        {GL_RGBA, GL_UNSIGNED_BYTE, GL_LUMINANCE, GL_UNSIGNED_BYTE, GL_LUMINANCE, __glRgbaBytesToRed, 2},
        {GL_RGBA, GL_UNSIGNED_BYTE, GL_INTENSITY, GL_UNSIGNED_BYTE, GL_RGBA, __glRgbaBytesToRed, 1},
        {GL_RGBA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_BYTE, GL_RGBA, __glRgbaBytesToBgra, 1},
        {GL_RGBA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, GL_ALPHA, __glRgbaBytesToBgra, 2},
        {GL_RGBA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, GL_RGBA, __glRgbaBytesTo4444, 1},
        {GL_RGBA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, GL_RGBA, __glRgbaBytesTo1555, 1},
        {GL_BGRA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_BYTE, GL_RGBA, nullptr, 0},
        {GL_BGRA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_BYTE, GL_INTENSITY, nullptr, 1},
        {GL_BGRA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, GL_RGBA, __glCopyBgraPixels, 1},
        {GL_BGRA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, GL_RGBA, __glBgraBytesTo4444, 1},
        {GL_BGRA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, GL_RGBA, __glBgraBytesTo1555, 1},
        {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, GL_BGRA, GL_UNSIGNED_BYTE, GL_RGBA, __glRgbaWordToBgra, 1},
        {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, GL_RGBA, __glBgraWordToBgra, 1},
        {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, GL_UNSIGNED_BYTE, GL_RGBA, __glRgbaBytesToBgra, 1},
        {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, GL_UNSIGNED_BYTE, GL_RGBA, __glCopyBgraPixels, 1},
        {GL_RGB, GL_UNSIGNED_SHORT, GL_BGRA, GL_UNSIGNED_BYTE, GL_RGB, __glRgb16ToBgra, 1},
        {GL_RGB, GL_UNSIGNED_SHORT, GL_BGRA, GL_UNSIGNED_BYTE, GL_LUMINANCE, nullptr, -1},
        {GL_RGBA, GL_UNSIGNED_SHORT, GL_BGRA, GL_UNSIGNED_BYTE, GL_RGBA, __glRgba16ToBgra, 1},
        {GL_RGBA, GL_UNSIGNED_SHORT, GL_BGRA, GL_UNSIGNED_BYTE, GL_RGB, nullptr, -1},
        // Other destination types of a byte source take the general lists.
        {GL_RGBA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_SHORT, GL_RGBA, nullptr, -1},
        {GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5_REV, GL_RGBA, nullptr, -1},
    };
    for (const Case& k : cases) {
        DirectSpanPath path;
        const bool direct = __glPickDirectSpanPath(k.sf, k.st, k.df, k.dt, k.base, &path);
        // True with both pointers null counts as 0, which is distinct from -1 for a refusal. The
        // path is read only after a true result.
        const int stages = direct ? (path.baseFix != nullptr) + (path.convert != nullptr) : -1;
        EXPECT_EQ(stages, k.stages) << std::hex << k.sf << " " << k.st << " -> " << k.df << " " << k.dt << " base "
                                    << k.base;
        if (direct) {
            // Together with the count this settles which stage is present: a count of 1 with a
            // matching non-null converter leaves no base fix, while a count of 1 with a null
            // converter means the fix alone.
            EXPECT_EQ(path.convert, k.convert) << std::hex << k.sf << " " << k.st << " -> " << k.df;
        }
    }
}

}  // namespace
