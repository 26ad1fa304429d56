// The converter index of each layer format code and the format groups.
#include "layer/surface/format_codes.h"

#include <algorithm>
#include <iterator>

#define LF(name, index) {name, #name, index}
const LfCodeInfo kLfCodes[] = {
    LF(LF_P8, 2),           LF(LF_L8_GL, 3),         LF(LF_L4A4, 4),           LF(LF_L8, 5),
    LF(LF_A8, 6),           LF(LF_YV12, 10),         LF(LF_NV12, 11),          LF(LF_VD_MACROBLOCK, 12),
    LF(LF_XYUV, 13),        LF(LF_AI44, 14),         LF(LF_VD_PICPARAMS, 15),  LF(LF_VD_ABLD, 16),
    LF(LF_VD_INVQUANT, 17), LF(LF_VD_SLICECTRL, 18), LF(LF_A4L4, 22),          LF(LF_S8, 0),
    LF(LF_NV11, 72),        LF(LF_VD_BITSTREAM, 19), LF(LF_YUV16, 20),         LF(LF_VD_VBID, 21),
    LF(LF_16_1017, 23),     LF(LF_R5G6B5, 24),       LF(LF_A1R5G5B5, 25),      LF(LF_X1R5G5B5, 26),
    LF(LF_A4R4G4B4, 27),    LF(LF_X4R4G4B4, 28),     LF(LF_D16, 29),           LF(LF_16_101E, 30),
    LF(LF_16_101F, 31),     LF(LF_L8A8, 32),         LF(LF_V8U8, 33),          LF(LF_L6V5U5, 34),
    LF(LF_YUY2, 35),        LF(LF_UYVY, 36),         LF(LF_VD_MCKM, 37),       LF(LF_VD_FLIP, 38),
    LF(LF_NV21, 39),        LF(LF_L16, 40),          LF(LF_A8L8, 41),          LF(LF_UYVY_DD, 42),
    LF(LF_KM40, 39),        LF(LF_R16F, 64),         LF(LF_B8G8R8, 43),        LF(LF_VD_RESIDUAL, 44),
    LF(LF_R8G8B8, 67),      LF(LF_A8R8G8B8, 45),     LF(LF_X8R8G8B8, 46),      LF(LF_D24X8, 47),
    LF(LF_D24S8, 48),       LF(LF_X8L8V8U8, 49),     LF(LF_Q8W8V8U8, 50),      LF(LF_V16U16, 51),
    LF(LF_W11V11U10, 52),   LF(LF_A8B8G8R8, 53),     LF(LF_X8B8G8R8, 54),      LF(LF_A2R10G10B10, 55),
    LF(LF_A2B10G10R10, 56), LF(LF_G16R16, 57),       LF(LF_G16R16F, 58),       LF(LF_R32F, 59),
    LF(LF_D32, 60),         LF(LF_D32F, 61),         LF(LF_A2W10V10U10, 62),   LF(LF_R8G8B8A8, 63),
    LF(LF_32_2043, 65),     LF(LF_AYUV, 66),         LF(LF_V410, 68),          LF(LF_V444, 69),
    LF(LF_A16B16G16R16F, 70), LF(LF_64_405A, 71),    LF(LF_DXT1, 0),           LF(LF_DXT1_ALT, 1),
    LF(LF_DXT23, 7),        LF(LF_DXT_20808, 8),     LF(LF_DXT45, 9),
};
#undef LF
const ULONG kLfCodeCount = static_cast<ULONG>(std::size(kLfCodes));

namespace {

template <size_t N>
bool In(ULONG code, const ULONG (&set)[N]) {
    return std::find(std::begin(set), std::end(set), code) != std::end(set);
}

}  // namespace

ULONG FormatConverterIndex(ULONG code) {
    for (const LfCodeInfo& c : kLfCodes)
        if (c.code == code) return c.converter_index;
    return 0;
}

bool LfIsPalettised(ULONG code) { return code == LF_P8 || code == LF_AI44; }

bool LfIsDepthStencil(ULONG code) {
    static const ULONG set[] = {LF_D16, LF_D24X8, LF_D24S8, LF_D32, LF_D32F, LF_S8};
    return In(code, set);
}

bool LfIsBump(ULONG code) {
    return code == LF_V8U8 || code == LF_L6V5U5 || (code >= LF_X8L8V8U8 && code <= LF_W11V11U10) ||
           code == LF_A2W10V10U10;
}

bool LfIsFloat(ULONG code) {
    return code == LF_R16F || code == LF_G16R16F || code == LF_R32F || code == LF_A16B16G16R16F;
}

bool LfIsVideo(ULONG code) {
    static const ULONG set[] = {LF_YV12, LF_NV12,  LF_XYUV,    LF_NV11, LF_YUV16, LF_YUY2,
                                LF_UYVY, LF_NV21,  LF_UYVY_DD, LF_KM40, LF_AYUV,  LF_V410, LF_V444};
    return In(code, set);
}

bool LfIsDecodeBuffer(ULONG code) {
    static const ULONG set[] = {LF_VD_MACROBLOCK, LF_VD_PICPARAMS, LF_VD_ABLD, LF_VD_INVQUANT, LF_VD_SLICECTRL,
                                LF_VD_BITSTREAM,  LF_VD_VBID,      LF_VD_MCKM, LF_VD_FLIP,     LF_VD_RESIDUAL};
    return In(code, set);
}
