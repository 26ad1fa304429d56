#include "UserModeDX/legacy/pixel_format.h"

namespace {

struct FourCcRow {
    ULONG fourcc;
    ULONG code;
    ULONG bits;
};

// Direct3D format numbers first, then the four-character codes.
constexpr FourCcRow kFourCcRows[] = {
    {28, 0x806, 8},
    {31, 0x203B, 32}, {32, 0x2038, 32}, {33, 0x2039, 32}, {34, 0x203C, 32}, {35, 0x203A, 32},
    {52, 0x813, 8},
    {63, 0x2035, 32}, {64, 0x2036, 32}, {65, 0x2037, 32}, {67, 0x2041, 32}, {71, 0x203F, 32},
    {81, 0x1028, 16},
    {82, 0x2040, 32},
    {111, 0x102C, 16}, {112, 0x203D, 32}, {113, 0x4050, 64}, {114, 0x203E, 32},
    {D3dFourCc('D', 'X', 'T', '1'), 0x10400, 4}, {D3dFourCc('S', '3', 'T', 'C'), 0x10400, 4},
    {D3dFourCc('D', 'X', 'T', '2'), 0x20807, 8}, {D3dFourCc('D', 'X', 'T', '3'), 0x20807, 8},
    {D3dFourCc('D', 'X', 'T', '4'), 0x20809, 8}, {D3dFourCc('D', 'X', 'T', '5'), 0x20809, 8},
    {D3dFourCc('Y', 'U', 'Y', '2'), 0x1023, 16},
    {D3dFourCc('U', 'Y', 'V', 'Y'), 0x102A, 16},
    {D3dFourCc('N', 'V', '1', '2'), 0x80B, 8}, {D3dFourCc('Y', 'V', '1', '2'), 0x80A, 8},
    {D3dFourCc('N', 'V', '1', '1'), 0x815, 8},
    {D3dFourCc('N', 'V', '2', '1'), 0x1027, 16},
    {D3dFourCc('A', 'I', '4', '4'), 0x80E, 8}, {D3dFourCc('A', '4', 'I', '4'), 0x80E, 8},
    {D3dFourCc('A', 'Y', 'U', 'V'), 0x2044, 32}, {D3dFourCc('V', '4', '4', '4'), 0x2046, 32},
    {D3dFourCc('V', '4', '1', '0'), 0x2045, 32},
    {D3dFourCc('X', 'Y', 'U', 'V'), 0x80D, 8},
    {D3dFourCc('V', 'B', 'I', 'D'), 0x1016, 16}, {D3dFourCc('F', 'L', 'I', 'P'), 0x1026, 16},
    {D3dFourCc('V', 'L', 'B', 'S'), 0x1014, 16},
    {D3dFourCc('A', 'B', 'L', 'D'), 0x810, 8}, {D3dFourCc('V', 'L', 'S', 'I'), 0x812, 8},
    {D3dFourCc('M', 'C', 'T', 'L'), 0x80C, 8}, {D3dFourCc('V', 'L', 'Q', 'M'), 0x811, 8},
    {D3dFourCc('P', 'F', 'M', 'T'), 0x80F, 8},
    {D3dFourCc('I', 'D', 'C', 'T'), 0x182E, 24},
    {kLegacyFourCcMotionComp, 0x1025, 16},
    {kLegacyFourCcMotionCompAux, 0x102B, 16},
};

// The planar FOURCC formats keep the description's flags as they came.
bool KeepsFlags(ULONG fourcc) {
    return fourcc == D3dFourCc('N', 'V', '1', '2') || fourcc == D3dFourCc('Y', 'V', '1', '2') ||
           fourcc == D3dFourCc('N', 'V', '1', '1');
}

struct Translation {
    ULONG code;
    ULONG bits;
};
constexpr Translation kNotServed = {kLegacyFormatNotServed, kLegacyNotServedBits};

Translation Depth(const LegacyPixelFormat& f) {
    switch (f.bit_count) {
    case 16: return {0x101D, 16};
    case 24: return {0x2032, 32};
    case 32:
        if (f.flags & kLegacyPfStencilBuffer) return {0x2033, 32};
        // The depth mask sits where an RGB description keeps its green mask.
        return {f.green_mask == 0xFFFFFFFF ? 0x203Fu : 0x2032u, 32};
    default: return kNotServed;
    }
}

Translation Rgb(const LegacyPixelFormat& f, bool alpha) {
    switch (f.bit_count) {
    case 8: return {0x802, 8};
    case 16:
        if (alpha) {
            if (f.green_mask == 0x3E0) return {0x1019, 16};
            if (f.green_mask == 0xF0) return {0x101B, 16};
            return {0x1018, 16};
        }
        if (f.green_mask == 0xF0) return {0x101C, 16};
        if (f.green_mask == 0x3E0) return {0x101A, 16};
        if (f.green_mask == 0x7E0) return {0x1018, 16};
        return kNotServed;
    case 24: return {0x182D, 24};
    case 32:
        if (alpha) {
            switch (f.blue_mask) {
            case 0xFF: return {0x2030, 32};
            case 0x3FF: return {0x203A, 32};
            case 0xFF00: return {0x2042, 32};
            case 0xFF0000: return {0x2038, 32};
            case 0x3FF00000: return {0x203B, 32};
            default: return kNotServed;
            }
        }
        if (f.green_mask == 0xFFFF0000) return {0x203C, 32};
        if (f.blue_mask == 0xFF) return {0x2031, 32};
        if (f.blue_mask == 0xFF0000) return {0x2039, 32};
        return kNotServed;
    default: return kNotServed;
    }
}

Translation Other(const LegacyPixelFormat& f) {
    if (f.flags & kLegacyPfBumpLuminance) return f.bit_count == 16 ? Translation{0x1022, 16} : Translation{0x2034, 32};
    if (f.flags & kLegacyPfBumpDuDv) return {0x1021, 16};
    if (f.flags & kLegacyPfLuminance) {
        if (f.flags & kLegacyPfAlphaPixels) return f.bit_count == 16 ? Translation{0x1029, 16} : Translation{0x813, 8};
        return {0x805, 8};
    }
    if (f.flags & kLegacyPfYuv) return {0x1015, 16};
    if (f.flags & kLegacyPfAlpha) return {0x806, 8};
    return kNotServed;
}

}  // namespace

ULONG D3dTranslatePixelFormat(const LegacyPixelFormat* in, LegacyPixelFormat* out, bool force_alpha) {
    if (!in || !out) return kLegacyFormatNotServed;
    const LegacyPixelFormat f = *in;
    *out = f;
    Translation t = kNotServed;
    if (f.flags & kLegacyPfZBuffer) {
        t = Depth(f);
    } else if (f.flags & kLegacyPfPalette8) {
        t = {0x802, 8};
    } else if (f.flags & kLegacyPfRgb) {
        t = Rgb(f, force_alpha || (f.flags & kLegacyPfAlphaPixels));
    } else if (!(f.flags & kLegacyPfFourCc)) {
        t = Other(f);
    } else {
        if (!KeepsFlags(f.fourcc)) out->flags |= kLegacyPfTranslatedFourCc;
        for (const FourCcRow& row : kFourCcRows) {
            if (row.fourcc == f.fourcc) {
                t = {row.code, row.bits};
                break;
            }
        }
    }
    out->bit_count = t.bits;
    return t.code;
}

ULONG D3dTranslateSurfacePixelFormat(const LayerContext* ctx, const LegacyPixelFormat* in, LegacyPixelFormat* out,
                                     bool force_alpha) {
    ULONG code = D3dTranslatePixelFormat(in, out, force_alpha);
    if (!ctx || !in) return code;
    if ((ctx->flags & kLegacyOptNv12AsMotionAux) && (in->flags & kLegacyPfFourCc) &&
        in->fourcc == D3dFourCc('N', 'V', '1', '2')) {
        out->flags &= ~kLegacyPfTranslatedFourCc;
        out->bit_count = 16;
        code = 0x102B;
    }
    if ((ctx->app_flags & kLegacyAppFormat111As114) && code == 0x102C) {
        out->bit_count = 32;
        code = 0x203E;
    }
    if ((ctx->app_flags & kLegacyAppDepth16As24) && code == 0x101D) {
        out->bit_count = 32;
        code = 0x2032;
    }
    return code;
}
