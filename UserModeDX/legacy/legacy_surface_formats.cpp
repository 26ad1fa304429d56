#include "UserModeDX/legacy/legacy_surface_formats.h"

namespace {

constexpr ULONG kYuy2 = D3dFourCc('Y', 'U', 'Y', '2'), kUyvy = D3dFourCc('U', 'Y', 'V', 'Y');
constexpr ULONG kDxt1 = D3dFourCc('D', 'X', 'T', '1');

bool IsDxt(ULONG fourcc) {
    const ULONG digit = fourcc >> 24;
    return (fourcc & 0x00FFFFFF) == (kDxt1 & 0x00FFFFFF) && digit >= '1' && digit <= '5';
}

// A depth description keeps its stencil depth, depth mask and stencil mask
// where an RGB one keeps its red, green and blue masks.
ULONG Depth(const LegacyPixelFormat& f) {
    const bool stencil = (f.flags & kLegacyPfStencilBuffer) != 0;
    const ULONG stencil_bits = f.red_mask, z_mask = f.green_mask, stencil_mask = f.blue_mask;
    switch (f.bit_count) {
    case 16: return stencil ? (stencil_mask == 1 ? 73 : 72) : 80;
    case 24: return z_mask == 0xFFFFFF ? 77 : 0;
    case 32:
        if (!stencil) return z_mask == 0xFFFFFFFF ? 71 : 77;
        if (stencil_bits == 8) return stencil_mask == 0xFF ? 75 : 74;
        return stencil_mask == 0xF ? 79 : 78;
    default: return 0;
    }
}

ULONG Rgb(const LegacyPixelFormat& f) {
    const bool alpha = (f.flags & kLegacyPfAlphaPixels) != 0;
    switch (f.bit_count) {
    case 8: return 27;
    case 16:
        if (!alpha) return f.green_mask == 0x7E0 ? 23 : f.green_mask == 0x3E0 ? 24 : f.green_mask == 0xF0 ? 30 : 0;
        return f.alpha_mask == 0x8000 ? 25 : f.alpha_mask == 0xF000 ? 26 : f.alpha_mask == 0xFF00 ? 29 : 0;
    case 24: return 20;
    case 32:
        if (!alpha) {
            if (f.green_mask == 0xFFFF0000) return 34;
            return f.blue_mask == 0xFF ? 22 : f.blue_mask == 0xFF0000 ? 33 : 0;
        }
        if (f.alpha_mask == 0xFF000000) return f.blue_mask == 0xFF ? 21 : f.blue_mask == 0xFF0000 ? 32 : 0;
        if (f.alpha_mask == 0xC0000000) return f.blue_mask == 0x3FF ? 35 : f.blue_mask == 0x3FF00000 ? 31 : 0;
        return 0;
    default: return 0;
    }
}

}  // namespace

ULONG D3dFormatFromPixelFormat(const LegacyPixelFormat& f) {
    if (f.flags & kLegacyPfFourCc) return f.fourcc;
    if (f.flags & kLegacyPfZBuffer) return Depth(f);
    if (f.flags & kLegacyPfPalette8) return (f.flags & kLegacyPfAlphaPixels) ? 40 : 41;
    if (f.flags & kLegacyPfRgb) return Rgb(f);
    if (f.flags & kLegacyPfLuminance) {
        if (!(f.flags & kLegacyPfAlphaPixels)) return f.red_mask == 0xFF ? 50 : 81;
        return f.red_mask == 0xFF ? 51 : f.red_mask == 0xF ? 52 : 0;
    }
    if (f.flags & kLegacyPfBumpLuminance) return f.blue_mask == 0xFF0000 ? 62 : f.blue_mask == 0xFC00 ? 61 : 0;
    if (f.flags & kLegacyPfBumpDuDv) return f.red_mask == 0xFF ? 60 : f.red_mask == 0xFFFF ? 64 : 0;
    if ((f.flags & kLegacyPfYuv) && f.bit_count == 32) {
        if (f.alpha_mask == 0xFF000000) return kYuy2;
        if (f.alpha_mask == 0xFF) return kUyvy;
    }
    if (f.fourcc == 112 || f.fourcc == 114 || f.fourcc == kYuy2 || f.fourcc == kUyvy) return f.fourcc;
    return (f.flags & kLegacyPfAlpha) ? 28 : 0;
}

ULONG D3dFormatBitsPerPixel(ULONG n) {
    if (n == kDxt1) return 4;
    if (IsDxt(n)) return 8;
    if (n == kYuy2 || n == kUyvy) return 16;
    if (n == D3dFourCc('M', 'E', 'T', '1')) return 64;
    switch (n) {
    case 20: return 24;
    case 21: case 22: case 31: case 32: case 33: case 34: case 35: case 62: case 63: case 64: case 65: case 67:
    case 71: case 74: case 75: case 76: case 77: case 78: case 79: case 112: case 114:
        return 32;
    case 23: case 24: case 25: case 26: case 29: case 30: case 40: case 51: case 60: case 61: case 70: case 72:
    case 73: case 80: case 81: case 111: case 117:
        return 16;
    case 27: case 28: case 41: case 50: case 52: return 8;
    case 36: case 110: case 113: case 115: return 64;
    case 116: return 128;
    default: return 0;
    }
}

uint64_t D3dBlockSurfaceSize(ULONG width, ULONG height, ULONG fourcc) {
    if (IsDxt(fourcc)) {
        const uint64_t block = fourcc == kDxt1 ? 8 : 16;
        const uint64_t row = ((uint64_t{width} + 3) / 4 * block + 7) & ~uint64_t{7};
        return row * ((uint64_t{height} + 3) / 4);
    }
    if (fourcc == kYuy2 || fourcc == kUyvy) return ((2 * uint64_t{width} + 7) & ~uint64_t{7}) * height;
    return 0;
}

bool D3dIsDepthFormat(ULONG n) { return n >= 70 && n <= 80; }

ULONG D3dLegacyFillColour(ULONG code, ULONG colour) {
    if ((code == 0x1023 || code == 0x1024) && (colour & 0xFF) != ((colour >> 16) & 0xFF))
        return (colour & 0xFFFF) * 0x10001u;
    return colour;
}

float D3dLegacyDepthFillValue(ULONG code, ULONG fill) {
    if (code == 0x101D) return static_cast<float>(fill & 0xFFFF) / 65536.0f;
    return static_cast<float>(fill & 0xFFFFFF) / 16777216.0f;
}
