// The colour-key arithmetic of the older model's overlay callbacks by the
// key surface's format (the callbacks themselves run in
// tests/e2e/d3d_legacy_frames, where the legacy context reaches the kernel).
#include <gtest/gtest.h>

#include "UserModeDX/front/surface_formats.h"
#include "UserModeDX/legacy/legacy_overlay.h"

namespace {

// Checks by table how D3dLegacyOverlayKey turns a low and a high colour key into the key range for
// a surface of a given format. FourCc and Rgb build the format descriptions, and the test's loop
// passes each one with its keys and compares the result code, both keys and the format class. The
// YUV rows keep one byte of each key and widen it to a range, while the palette and RGB rows
// expect the keys back unchanged.
DDPIXELFORMAT FourCc(ULONG code) {
    DDPIXELFORMAT f = {32, DDPF_FOURCC, code, 16, 0, 0, 0, 0};
    return f;
}
// The alpha flag follows the mask, so a format described without an alpha mask does not carry
// DDPF_ALPHAPIXELS.
DDPIXELFORMAT Rgb(ULONG bits, ULONG r, ULONG g, ULONG b, ULONG a = 0) {
    DDPIXELFORMAT f = {32, DDPF_RGB | (a ? DDPF_ALPHAPIXELS : 0u), 0, bits, r, g, b, a};
    return f;
}

TEST(OverlayKeyTest, TheKeyRangeFollowsTheKeySurfacesFormat) {
    struct Case {
        const char* what;
        DDPIXELFORMAT format;
        ULONG low, high;
        HRESULT result;
        // For YUV the kept byte lands in bits 16 to 23 below a top byte of 0xFF, with the low 16
        // bits clear in the low key and set in the high key. YV12 keeps the low byte, so 0x1234
        // gives 0xFF340000; UYVY keeps the high byte, so 0x1080 gives 0xFF100000.
        ULONG out_low, out_high, format_class;
    } cases[] = {
        {"YUY2", FourCc(D3dFourCc('Y', 'U', 'Y', '2')), 0x10, 0x10, DD_OK, 0xFF100000, 0xFF10FFFF, 0x40},
        {"YV12 high byte only", FourCc(D3dFourCc('Y', 'V', '1', '2')), 0x1234, 0xFF80, DD_OK, 0xFF340000, 0xFF80FFFF, 0x40},
        {"YUY2 zero", FourCc(D3dFourCc('Y', 'U', 'Y', '2')), 0, 0, DD_OK, 0xFF000000, 0xFF00FFFF, 0x40},
        {"UYVY", FourCc(D3dFourCc('U', 'Y', 'V', 'Y')), 0x1080, 0x8020, DD_OK, 0xFF100000, 0xFF80FFFF, 0x40},
        {"UYVY low", FourCc(D3dFourCc('U', 'Y', 'V', 'Y')), 0x00FF, 0x00, DD_OK, 0xFF000000, 0xFF00FFFF, 0x40},
        {"other FOURCC", FourCc(D3dFourCc('N', 'V', '1', '2')), 1, 1, DDERR_UNSUPPORTED, 0, 0, 0},
        {"palette", {32, DDPF_PALETTEINDEXED8, 0, 8, 0, 0, 0, 0}, 7, 9, DD_OK, 7, 9, 4},
        {"8-bit RGB", Rgb(8, 0xE0, 0x1C, 0x3), 7, 9, DD_OK, 7, 9, 4},
        {"5-5-5", Rgb(16, 0x7C00, 0x3E0, 0x1F), 0x1F, 0x1F, DD_OK, 0x1F, 0x1F, 8},
        {"5-6-5", Rgb(16, 0xF800, 0x7E0, 0x1F), 0xF800, 0xF800, DD_OK, 0xF800, 0xF800, 0x10},
        {"32-bit", Rgb(32, 0xFF0000, 0xFF00, 0xFF), 0x00FF00FF, 0x00FF00FF, DD_OK, 0x00FF00FF, 0x00FF00FF, 0x20},
        {"4-4-4-4", Rgb(16, 0xF00, 0xF0, 0xF, 0xF000), 1, 1, DDERR_UNSUPPORTED, 0, 0, 0},
        {"24-bit", Rgb(24, 0xFF0000, 0xFF00, 0xFF), 1, 1, DDERR_UNSUPPORTED, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ULONG low = 0, high = 0, format_class = 0;
        EXPECT_EQ(D3dLegacyOverlayKey(c.format, c.low, c.high, &low, &high, &format_class), c.result) << c.what;
        // The zeros in a refused row are fillers; its outputs are not compared.
        if (c.result != DD_OK) continue;
        EXPECT_EQ(low, c.out_low) << c.what;
        EXPECT_EQ(high, c.out_high) << c.what;
        EXPECT_EQ(format_class, c.format_class) << c.what;
    }
}

}  // namespace
