// The format helpers of the older model's surface callbacks, by table.
#include <gtest/gtest.h>

#include "UserModeDX/legacy/legacy_surface_formats.h"

namespace {

// Checks by table the helpers that name a legacy pixel format by number, give its bits per pixel,
// size block-compressed and packed surfaces, recognise depth formats and convert fill values. Pf
// builds the descriptions for the first test; it takes the FOURCC last, although the structure
// holds it second, so that the mask rows can leave it out. The tests share no state and can run in
// any order.
LegacyPixelFormat Pf(ULONG flags, ULONG bits, ULONG r, ULONG g, ULONG b, ULONG a = 0, ULONG fourcc = 0) {
    return {flags, fourcc, bits, r, g, b, a};
}

TEST(LegacySurfaceFormats, DescriptionsGiveTheirFormatNumbers) {
    const ULONG z = kLegacyPfZBuffer, zs = kLegacyPfZBuffer | kLegacyPfStencilBuffer, rgb = kLegacyPfRgb,
                rgba = kLegacyPfRgb | kLegacyPfAlphaPixels;
    struct Case {
        const char* what;
        // The mask fields change meaning with the flags. In a depth row, red holds the number of
        // stencil bits, green the z mask and blue the stencil mask; in a bump row, the first two
        // are the du and dv masks and blue is luminance.
        LegacyPixelFormat f;
        // A stencil layout that misses the exact masks still gets a number, the one just below: 32
        // bits with 8 stencil bits gives 75 for stencil mask 0xFF and 74 for 0xFF00. A plain
        // 24-bit z format with another mask gets 0. For YUV the alpha mask decides, with
        // 0xFF000000 giving YUY2 and 0xFF giving UYVY.
        ULONG number;
    } cases[] = {
        {"D16", Pf(z, 16, 0, 0xFFFF, 0), 80},
        {"D15S1", Pf(zs, 16, 1, 0xFFFE, 1), 73},
        {"16-bit other stencil", Pf(zs, 16, 2, 0xFFFC, 3), 72},
        {"D24X8 in 24 bits", Pf(z, 24, 0, 0xFFFFFF, 0), 77},
        {"24 bits other mask", Pf(z, 24, 0, 0xFFFF, 0), 0},
        {"D32", Pf(z, 32, 0, 0xFFFFFFFF, 0), 71},
        {"D24X8", Pf(z, 32, 0, 0xFFFFFF00, 0), 77},
        {"D24S8", Pf(zs, 32, 8, 0xFFFFFF00, 0xFF), 75},
        {"8 stencil bits other mask", Pf(zs, 32, 8, 0xFFFFFF00, 0xFF00), 74},
        {"D24X4S4", Pf(zs, 32, 4, 0xFFFFFF00, 0xF), 79},
        {"4 stencil bits other mask", Pf(zs, 32, 4, 0xFFFFFF00, 0xF0), 78},
        {"P8", Pf(kLegacyPfPalette8, 8, 0, 0, 0), 41},
        {"A8P8", Pf(kLegacyPfPalette8 | kLegacyPfAlphaPixels, 8, 0, 0, 0), 40},
        {"R3G3B2", Pf(rgb, 8, 0xE0, 0x1C, 3), 27},
        {"R5G6B5", Pf(rgb, 16, 0xF800, 0x7E0, 0x1F), 23},
        {"X1R5G5B5", Pf(rgb, 16, 0x7C00, 0x3E0, 0x1F), 24},
        {"X4R4G4B4", Pf(rgb, 16, 0xF00, 0xF0, 0xF), 30},
        {"A1R5G5B5", Pf(rgba, 16, 0x7C00, 0x3E0, 0x1F, 0x8000), 25},
        {"A4R4G4B4", Pf(rgba, 16, 0xF00, 0xF0, 0xF, 0xF000), 26},
        {"A8R3G3B2", Pf(rgba, 16, 0xE0, 0x1C, 3, 0xFF00), 29},
        {"R8G8B8", Pf(rgb, 24, 0xFF0000, 0xFF00, 0xFF), 20},
        {"G16R16", Pf(rgb, 32, 0xFFFF, 0xFFFF0000, 0), 34},
        {"X8R8G8B8", Pf(rgb, 32, 0xFF0000, 0xFF00, 0xFF), 22},
        {"X8B8G8R8", Pf(rgb, 32, 0xFF, 0xFF00, 0xFF0000), 33},
        {"A8R8G8B8", Pf(rgba, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), 21},
        {"A8B8G8R8", Pf(rgba, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000), 32},
        {"A2R10G10B10", Pf(rgba, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000), 35},
        {"A2B10G10R10", Pf(rgba, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000), 31},
        {"L8", Pf(kLegacyPfLuminance, 8, 0xFF, 0, 0), 50},
        {"L16", Pf(kLegacyPfLuminance, 16, 0xFFFF, 0, 0), 81},
        {"A8L8", Pf(kLegacyPfLuminance | kLegacyPfAlphaPixels, 16, 0xFF, 0, 0, 0xFF00), 51},
        {"A4L4", Pf(kLegacyPfLuminance | kLegacyPfAlphaPixels, 8, 0xF, 0, 0, 0xF0), 52},
        {"X8L8V8U8", Pf(kLegacyPfBumpLuminance | kLegacyPfBumpDuDv, 32, 0xFF, 0xFF00, 0xFF0000), 62},
        {"L6V5U5", Pf(kLegacyPfBumpLuminance | kLegacyPfBumpDuDv, 16, 0x1F, 0x3E0, 0xFC00), 61},
        {"V8U8", Pf(kLegacyPfBumpDuDv, 16, 0xFF, 0xFF00, 0), 60},
        {"V16U16", Pf(kLegacyPfBumpDuDv, 32, 0xFFFF, 0xFFFF0000, 0), 64},
        {"YUV as YUY2", Pf(kLegacyPfYuv, 32, 0, 0, 0, 0xFF000000), D3dFourCc('Y', 'U', 'Y', '2')},
        {"YUV as UYVY", Pf(kLegacyPfYuv, 32, 0, 0, 0, 0xFF), D3dFourCc('U', 'Y', 'V', 'Y')},
        {"FOURCC", Pf(kLegacyPfFourCc, 0, 0, 0, 0, 0, D3dFourCc('D', 'X', 'T', '5')), D3dFourCc('D', 'X', 'T', '5')},
        {"A8", Pf(kLegacyPfAlpha, 8, 0, 0, 0, 0xFF), 28},
        {"nothing", Pf(0, 0, 0, 0, 0), 0},
        {"a numbered code", Pf(0, 0, 0, 0, 0, 0, 114), 114},
    };
    // The row's name is printed on a mismatch, since the numbers alone would not say which
    // description failed.
    for (const Case& c : cases) EXPECT_EQ(D3dFormatFromPixelFormat(c.f), c.number) << c.what;
}

TEST(LegacySurfaceFormats, BitsPerPixelAndBlockSizes) {
    struct Bits {
        // The format is either a small format number or a FOURCC, both looked up by the same
        // function. A number it does not know, such as 99, gives 0 bits.
        ULONG format, bits;
    } bits[] = {{20, 24}, {21, 32}, {75, 32}, {23, 16}, {80, 16}, {27, 8}, {36, 64}, {116, 128}, {99, 0},
                {D3dFourCc('D', 'X', 'T', '1'), 4}, {D3dFourCc('D', 'X', 'T', '3'), 8},
                {D3dFourCc('Y', 'U', 'Y', '2'), 16}, {D3dFourCc('M', 'E', 'T', '1'), 64}};
    for (const Bits& b : bits) EXPECT_EQ(D3dFormatBitsPerPixel(b.format), b.bits) << std::hex << b.format;
    struct Size {
        ULONG width, height, fourcc;
        // The size needs 64 bits: 0xFFFFFFF0 x 4 in DXT3 is 0x3FFFFFFC blocks of 16 bytes, which
        // is 0x3FFFFFFC0 and beyond 32 bits. A FOURCC without a size rule, such as NV12 here,
        // gives 0.
        uint64_t bytes;
    } sizes[] = {
        {5, 3, D3dFourCc('D', 'X', 'T', '1'), 16},   // one row of two 8-byte blocks
        {5, 3, D3dFourCc('D', 'X', 'T', '5'), 32},   // two 16-byte blocks
        {4, 8, D3dFourCc('D', 'X', 'T', '1'), 16},   // a row padded to 8 bytes, two rows
        {3, 2, D3dFourCc('Y', 'U', 'Y', '2'), 16},   // 6 bytes padded to 8, two rows
        {3, 2, D3dFourCc('N', 'V', '1', '2'), 0},
        {0xFFFFFFF0, 4, D3dFourCc('D', 'X', 'T', '3'), 0x3FFFFFFC0ull},  // no 32-bit wrap
    };
    for (const Size& s : sizes) EXPECT_EQ(D3dBlockSurfaceSize(s.width, s.height, s.fourcc), s.bytes) << s.width;
    // Depth numbers run from 70 to 80 inclusive; the four checks sit on both sides of each end.
    EXPECT_TRUE(D3dIsDepthFormat(70));
    EXPECT_TRUE(D3dIsDepthFormat(80));
    EXPECT_FALSE(D3dIsDepthFormat(81));
    EXPECT_FALSE(D3dIsDepthFormat(69));
}

// A fill of 0x1080 on a packed 4:2:2 surface repeats its low half; one
// whose halves' low bytes agree goes as it is; depth fills by bit depth.
TEST(LegacySurfaceFormats, FillValues) {
    // The halves are 0x0000 and 0x1080, whose low bytes 0x00 and 0x80 differ, so the low half is
    // copied into the upper one.
    EXPECT_EQ(D3dLegacyFillColour(0x1023, 0x1080), 0x10801080u);
    EXPECT_EQ(D3dLegacyFillColour(0x1024, 0x1080), 0x10801080u);
    // Halves 0x8080 and 0x1080 both end in 0x80, so the value already counts as a full pair and
    // stays as it is.
    EXPECT_EQ(D3dLegacyFillColour(0x1023, 0x80801080), 0x80801080u);
    // 0x2030 is a 32-bit RGB code, so its fill is not repeated even though the value is the same
    // as above.
    EXPECT_EQ(D3dLegacyFillColour(0x2030, 0x1080), 0x1080u);
    // Only the low 16 bits count for this 16-bit format: 0x8000 / 0x10000 is exactly 0.5. Dividing
    // by 0xFFFF would give about 0.5000076, which EXPECT_FLOAT_EQ does not accept.
    EXPECT_FLOAT_EQ(D3dLegacyDepthFillValue(0x101D, 0xFFFF8000), 0.5f);
    // The top byte is ignored for a 24-bit depth, leaving 0x400000 out of 0x1000000, or 0.25.
    EXPECT_FLOAT_EQ(D3dLegacyDepthFillValue(0x2032, 0xFF400000), 0.25f);
}

}  // namespace
