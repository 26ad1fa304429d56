// The translation of legacy pixel-format descriptions into layer codes, as
// a table of descriptions and the codes and bit counts they give.
#include <gtest/gtest.h>

#include "UserModeDX/legacy/pixel_format.h"

namespace {

// Checks the translation of legacy pixel-format descriptions into layer format codes through two
// tables and a set of context options. kDescriptions covers formats told apart by flags, size and
// masks, and kFourCcs those named by a FOURCC or a format number; both go through
// D3dTranslatePixelFormat. The options test uses D3dTranslateSurfacePixelFormat, which takes a
// layer context and may substitute another format. The tests also look at the output description,
// because its bit count and flags can differ from the input's.
constexpr ULONG A = kLegacyPfAlphaPixels;
constexpr ULONG kRgb = kLegacyPfRgb;

struct Case {
    const char* what;
    LegacyPixelFormat f;  // flags, fourcc, bits, red/y, green/z, blue, alpha masks
    // Asks for the alpha variant of a format described without alpha: x1r5g5b5 moves from 0x101A
    // to 0x1019, and x8r8g8b8 from 0x2031 to 0x2030.
    bool force_alpha;
    ULONG code;
    // The bit count expected in the output, which need not be the one described: 24-bit depth
    // comes back as 32. A description that is not served comes back with 255.
    ULONG bits;
};

// Some rows set two kinds of flag at once to fix the order of the tests: depth wins over RGB, and
// palette wins over RGB. Others describe masks that fit no format of their size, which must be
// refused and not matched to the nearest one.
const Case kDescriptions[] = {
    // Depth, the z mask where RGB keeps green.
    {"z16", {kLegacyPfZBuffer, 0, 16, 0, 0xFFFF, 0, 0}, false, 0x101D, 16},
    {"z24 is kept in 32 bits", {kLegacyPfZBuffer, 0, 24, 0, 0xFFFFFF, 0, 0}, false, 0x2032, 32},
    {"z24s8", {kLegacyPfZBuffer | kLegacyPfStencilBuffer, 0, 32, 0, 0xFFFFFF00, 0xFF, 0}, false, 0x2033, 32},
    {"z32", {kLegacyPfZBuffer, 0, 32, 0, 0xFFFFFFFF, 0, 0}, false, 0x203F, 32},
    {"z24x8", {kLegacyPfZBuffer, 0, 32, 0, 0xFFFFFF00, 0, 0}, false, 0x2032, 32},
    {"z8", {kLegacyPfZBuffer, 0, 8, 0, 0xFF, 0, 0}, false, kLegacyFormatNotServed, 255},
    {"depth before RGB", {kLegacyPfZBuffer | kRgb, 0, 16, 0, 0x7E0, 0, 0}, false, 0x101D, 16},
    // Palette before RGB.
    {"palette", {kLegacyPfPalette8 | kRgb, 0, 8, 0, 0, 0, 0}, false, 0x802, 8},
    // RGB by size, masks and alpha.
    {"rgb8", {kRgb, 0, 8, 0xE0, 0x1C, 0x3, 0}, false, 0x802, 8},
    {"a1r5g5b5", {kRgb | A, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000}, false, 0x1019, 16},
    {"a4r4g4b4", {kRgb | A, 0, 16, 0xF00, 0xF0, 0xF, 0xF000}, false, 0x101B, 16},
    {"5-6-5 with alpha", {kRgb | A, 0, 16, 0xF800, 0x7E0, 0x1F, 0}, false, 0x1018, 16},
    {"x4r4g4b4", {kRgb, 0, 16, 0xF00, 0xF0, 0xF, 0}, false, 0x101C, 16},
    {"x1r5g5b5", {kRgb, 0, 16, 0x7C00, 0x3E0, 0x1F, 0}, false, 0x101A, 16},
    {"r5g6b5", {kRgb, 0, 16, 0xF800, 0x7E0, 0x1F, 0}, false, 0x1018, 16},
    {"x1r5g5b5 forced to alpha", {kRgb, 0, 16, 0x7C00, 0x3E0, 0x1F, 0}, true, 0x1019, 16},
    {"16 bits, odd masks", {kRgb, 0, 16, 0xE0, 0x1C, 0x3, 0}, false, kLegacyFormatNotServed, 255},
    {"r8g8b8", {kRgb, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0}, false, 0x182D, 24},
    {"a8r8g8b8", {kRgb | A, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}, false, 0x2030, 32},
    {"a2r10g10b10", {kRgb | A, 0, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}, false, 0x203A, 32},
    {"blue 0xFF00 with alpha", {kRgb | A, 0, 32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF}, false, 0x2042, 32},
    {"a8b8g8r8", {kRgb | A, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000}, false, 0x2038, 32},
    {"a2b10g10r10", {kRgb | A, 0, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000}, false, 0x203B, 32},
    {"x8r8g8b8 forced to alpha", {kRgb, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0}, true, 0x2030, 32},
    {"g16r16", {kRgb, 0, 32, 0xFFFF, 0xFFFF0000, 0, 0}, false, 0x203C, 32},
    {"x8r8g8b8", {kRgb, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0}, false, 0x2031, 32},
    {"x8b8g8r8", {kRgb, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0}, false, 0x2039, 32},
    {"32 bits without alpha, blue 0xFF00", {kRgb, 0, 32, 0xFF000000, 0xFF0000, 0xFF00, 0}, false,
     kLegacyFormatNotServed, 255},
    {"32 bits with alpha, blue 0xF", {kRgb | A, 0, 32, 0, 0, 0xF, 0}, false, kLegacyFormatNotServed, 255},
    {"rgb12", {kRgb, 0, 12, 0xF00, 0xF0, 0xF, 0}, false, kLegacyFormatNotServed, 255},
    // Bump, luminance, YUV and alpha.
    {"bump-luminance 16", {kLegacyPfBumpLuminance, 0, 16, 0, 0, 0, 0}, false, 0x1022, 16},
    {"bump-luminance 32", {kLegacyPfBumpLuminance | kLegacyPfBumpDuDv, 0, 24, 0, 0, 0, 0}, false, 0x2034, 32},
    {"du/dv", {kLegacyPfBumpDuDv, 0, 16, 0, 0, 0, 0}, false, 0x1021, 16},
    {"a8l8", {kLegacyPfLuminance | A, 0, 16, 0xFF, 0, 0, 0xFF00}, false, 0x1029, 16},
    {"a4l4", {kLegacyPfLuminance | A, 0, 8, 0xF, 0, 0, 0xF0}, false, 0x813, 8},
    {"l8", {kLegacyPfLuminance, 0, 8, 0xFF, 0, 0, 0}, false, 0x805, 8},
    {"yuv", {kLegacyPfYuv, 0, 16, 0, 0, 0, 0}, false, 0x1015, 16},
    {"a8", {kLegacyPfAlpha, 0, 8, 0, 0, 0, 0xFF}, false, 0x806, 8},
    {"no kind", {0, 0, 32, 0, 0, 0, 0}, false, kLegacyFormatNotServed, 255},
};

TEST(LegacyPixelFormat, EachDescriptionGivesItsCodeAndBitCount) {
    for (const Case& c : kDescriptions) {
        // Starts zeroed, so the values checked below can only have been written by the
        // translation, including the 255 of a refused format.
        LegacyPixelFormat out = {};
        EXPECT_EQ(D3dTranslatePixelFormat(&c.f, &out, c.force_alpha), c.code) << c.what;
        EXPECT_EQ(out.bit_count, c.bits) << c.what;
        EXPECT_EQ(out.flags, c.f.flags) << c.what;
        // The masks are carried over to the output; green stands for them here because it also
        // holds the z mask of depth formats.
        EXPECT_EQ(out.green_mask, c.f.green_mask) << c.what;
    }
}

struct FourCcCase {
    // Holds either four packed characters or a small format number; the translation accepts both
    // in the same field.
    ULONG fourcc;
    ULONG code;
    ULONG bits;
};
// The parameter type accepts only four characters plus the terminator, so a literal of another
// length does not compile. Being constexpr, it can be used in the constant table below.
constexpr ULONG F(const char (&s)[5]) { return D3dFourCc(s[0], s[1], s[2], s[3]); }
// Several names may share one code: DXT1 and S3TC both give 0x10400, and DXT2 and DXT3 both give
// 0x20807. The last two entries are refused; number 21 is among them although the same layout is
// served when described by masks.
const FourCcCase kFourCcs[] = {
    {28, 0x806, 8}, {31, 0x203B, 32}, {32, 0x2038, 32}, {33, 0x2039, 32}, {34, 0x203C, 32},
    {35, 0x203A, 32}, {52, 0x813, 8}, {63, 0x2035, 32}, {64, 0x2036, 32}, {65, 0x2037, 32},
    {67, 0x2041, 32}, {71, 0x203F, 32}, {81, 0x1028, 16}, {82, 0x2040, 32}, {111, 0x102C, 16},
    {112, 0x203D, 32}, {113, 0x4050, 64}, {114, 0x203E, 32},
    {F("DXT1"), 0x10400, 4}, {F("S3TC"), 0x10400, 4}, {F("DXT2"), 0x20807, 8}, {F("DXT3"), 0x20807, 8},
    {F("DXT4"), 0x20809, 8}, {F("DXT5"), 0x20809, 8}, {F("YUY2"), 0x1023, 16}, {F("UYVY"), 0x102A, 16},
    {F("NV12"), 0x80B, 8}, {F("YV12"), 0x80A, 8}, {F("NV11"), 0x815, 8}, {F("NV21"), 0x1027, 16},
    {F("AI44"), 0x80E, 8}, {F("A4I4"), 0x80E, 8}, {F("AYUV"), 0x2044, 32}, {F("V444"), 0x2046, 32},
    {F("V410"), 0x2045, 32}, {F("XYUV"), 0x80D, 8}, {F("VBID"), 0x1016, 16}, {F("FLIP"), 0x1026, 16},
    {F("VLBS"), 0x1014, 16}, {F("ABLD"), 0x810, 8}, {F("VLSI"), 0x812, 8}, {F("MCTL"), 0x80C, 8},
    {F("VLQM"), 0x811, 8}, {F("PFMT"), 0x80F, 8}, {F("IDCT"), 0x182E, 24},
    {kLegacyFourCcMotionComp, 0x1025, 16}, {kLegacyFourCcMotionCompAux, 0x102B, 16},
    {21, kLegacyFormatNotServed, 255}, {F("XXXX"), kLegacyFormatNotServed, 255},
};

TEST(LegacyPixelFormat, EachFourCcAndFormatNumberGivesItsCode) {
    for (const FourCcCase& c : kFourCcs) {
        // The input bit count is 0, so the count in the output has to come from the FOURCC itself.
        const LegacyPixelFormat in = {kLegacyPfFourCc, c.fourcc, 0, 0, 0, 0, 0};
        LegacyPixelFormat out = {};
        EXPECT_EQ(D3dTranslatePixelFormat(&in, &out, false), c.code) << std::hex << c.fourcc;
        EXPECT_EQ(out.bit_count, c.bits) << std::hex << c.fourcc;
        // These three keep their flags as given, while the others gain kLegacyPfTranslatedFourCc,
        // the two refused codes included. Code that reads the output flags can therefore not take
        // that bit as a sign of success.
        const bool planar = c.fourcc == F("NV12") || c.fourcc == F("YV12") || c.fourcc == F("NV11");
        EXPECT_EQ(out.flags, planar ? kLegacyPfFourCc : kLegacyPfFourCc | kLegacyPfTranslatedFourCc)
            << std::hex << c.fourcc;
    }
}

TEST(LegacyPixelFormat, TheContextsOptionsSubstituteThreeFormats) {
    LayerContext ctx = {};
    const LegacyPixelFormat nv12 = {kLegacyPfFourCc, F("NV12"), 0, 0, 0, 0, 0};
    const LegacyPixelFormat f111 = {kLegacyPfFourCc, 111, 0, 0, 0, 0, 0};
    const LegacyPixelFormat z16 = {kLegacyPfZBuffer, 0, 16, 0, 0xFFFF, 0, 0};
    struct Sub {
        const char* what;
        ULONG flags;
        // The options sit in two separate words: the NV12 substitution is read from flags, the
        // ones for format 111 and 16-bit depth from app_flags.
        uint64_t app_flags;
        const LegacyPixelFormat* in;
        ULONG code, bits, out_flags;
    };
    // Substitutions are paired with rows where the option is off or a different one is on, so that
    // an option acting on the wrong format would show. A substituted NV12 gets code 0x102B but
    // keeps the plain FOURCC flag, unlike kLegacyFourCcMotionCompAux, which gives the same code
    // with the translated flag added.
    const Sub subs[] = {
        {"nv12 as is", 0, 0, &nv12, 0x80B, 8, kLegacyPfFourCc},
        {"nv12 substituted", kLegacyOptNv12AsMotionAux, 0, &nv12, 0x102B, 16, kLegacyPfFourCc},
        {"111 as is", 0, 0, &f111, 0x102C, 16, kLegacyPfFourCc | kLegacyPfTranslatedFourCc},
        {"111 as 114", 0, kLegacyAppFormat111As114, &f111, 0x203E, 32, kLegacyPfFourCc | kLegacyPfTranslatedFourCc},
        {"the nv12 bit leaves 111", kLegacyOptNv12AsMotionAux, 0, &f111, 0x102C, 16,
         kLegacyPfFourCc | kLegacyPfTranslatedFourCc},
        {"z16 as is", 0, kLegacyAppFormat111As114, &z16, 0x101D, 16, kLegacyPfZBuffer},
        {"z16 as z24", 0, kLegacyAppDepth16As24, &z16, 0x2032, 32, kLegacyPfZBuffer},
    };
    for (const Sub& s : subs) {
        // Both words are written on every pass, because the context is shared by all rows and an
        // option left over from one would change the next.
        ctx.flags = s.flags;
        ctx.app_flags = s.app_flags;
        LegacyPixelFormat out = {};
        EXPECT_EQ(D3dTranslateSurfacePixelFormat(&ctx, s.in, &out, false), s.code) << s.what;
        EXPECT_EQ(out.bit_count, s.bits) << s.what;
        EXPECT_EQ(out.flags, s.out_flags) << s.what;
    }
}

TEST(LegacyPixelFormat, MissingRecordsAreNotServed) {
    LegacyPixelFormat out = {};
    // Either pointer may be null, and the answer is then the same code as for an unknown format,
    // so a caller needs just one check.
    EXPECT_EQ(D3dTranslatePixelFormat(nullptr, &out, false), kLegacyFormatNotServed);
    EXPECT_EQ(D3dTranslatePixelFormat(&out, nullptr, false), kLegacyFormatNotServed);
}

}  // namespace
