// Layer format codes: the 32-bit code every surface carries. Bits 0-7 are a
// serial number within the size class, bits 8-15 the bits per pixel, bits
// 11-15 the bytes per pixel, bit 16 marks the 4-bit and bit 17 the 8-bit
// block-compressed formats. Also the converter index of each code (the
// column of the converter table) and the groups other code asks about.
#pragma once
#include <cstdint>
#include "platform/base/types.h"

constexpr ULONG LF_P8 = 0x802;
constexpr ULONG LF_L8_GL = 0x803;  // the OpenGL driver's 8-bit display colour, grey like LF_L8
constexpr ULONG LF_L4A4 = 0x804;   // luminance in bits 4-7, alpha in bits 0-3
constexpr ULONG LF_L8 = 0x805;
constexpr ULONG LF_A8 = 0x806;
constexpr ULONG LF_YV12 = 0x80A;
constexpr ULONG LF_NV12 = 0x80B;
constexpr ULONG LF_VD_MACROBLOCK = 0x80C;
constexpr ULONG LF_XYUV = 0x80D;
constexpr ULONG LF_AI44 = 0x80E;
constexpr ULONG LF_VD_PICPARAMS = 0x80F;
constexpr ULONG LF_VD_ABLD = 0x810;
constexpr ULONG LF_VD_INVQUANT = 0x811;
constexpr ULONG LF_VD_SLICECTRL = 0x812;
constexpr ULONG LF_A4L4 = 0x813;
constexpr ULONG LF_S8 = 0x814;
constexpr ULONG LF_NV11 = 0x815;
constexpr ULONG LF_VD_BITSTREAM = 0x1014;
constexpr ULONG LF_YUV16 = 0x1015;
constexpr ULONG LF_VD_VBID = 0x1016;
constexpr ULONG LF_16_1017 = 0x1017;
constexpr ULONG LF_R5G6B5 = 0x1018;
constexpr ULONG LF_A1R5G5B5 = 0x1019;
constexpr ULONG LF_X1R5G5B5 = 0x101A;
constexpr ULONG LF_A4R4G4B4 = 0x101B;
constexpr ULONG LF_X4R4G4B4 = 0x101C;
constexpr ULONG LF_D16 = 0x101D;
constexpr ULONG LF_16_101E = 0x101E;
constexpr ULONG LF_16_101F = 0x101F;
constexpr ULONG LF_L8A8 = 0x1020;
constexpr ULONG LF_V8U8 = 0x1021;
constexpr ULONG LF_L6V5U5 = 0x1022;
constexpr ULONG LF_YUY2 = 0x1023;
constexpr ULONG LF_UYVY = 0x1024;
constexpr ULONG LF_VD_MCKM = 0x1025;
constexpr ULONG LF_VD_FLIP = 0x1026;
constexpr ULONG LF_NV21 = 0x1027;
constexpr ULONG LF_L16 = 0x1028;
constexpr ULONG LF_A8L8 = 0x1029;
constexpr ULONG LF_UYVY_DD = 0x102A;  // legacy-path UYVY; the CPU form of a locked YUY2 surface
constexpr ULONG LF_KM40 = 0x102B;
constexpr ULONG LF_R16F = 0x102C;
constexpr ULONG LF_B8G8R8 = 0x182D;   // red in byte 0, blue in byte 2
constexpr ULONG LF_VD_RESIDUAL = 0x182E;
constexpr ULONG LF_R8G8B8 = 0x182F;   // blue in byte 0
constexpr ULONG LF_A8R8G8B8 = 0x2030;
constexpr ULONG LF_X8R8G8B8 = 0x2031;
constexpr ULONG LF_D24X8 = 0x2032;
constexpr ULONG LF_D24S8 = 0x2033;
constexpr ULONG LF_X8L8V8U8 = 0x2034;
constexpr ULONG LF_Q8W8V8U8 = 0x2035;
constexpr ULONG LF_V16U16 = 0x2036;
constexpr ULONG LF_W11V11U10 = 0x2037;
constexpr ULONG LF_A8B8G8R8 = 0x2038;
constexpr ULONG LF_X8B8G8R8 = 0x2039;
constexpr ULONG LF_A2R10G10B10 = 0x203A;
constexpr ULONG LF_A2B10G10R10 = 0x203B;
constexpr ULONG LF_G16R16 = 0x203C;
constexpr ULONG LF_G16R16F = 0x203D;
constexpr ULONG LF_R32F = 0x203E;
constexpr ULONG LF_D32 = 0x203F;
constexpr ULONG LF_D32F = 0x2040;
constexpr ULONG LF_A2W10V10U10 = 0x2041;
constexpr ULONG LF_R8G8B8A8 = 0x2042;  // alpha byte 0, blue 1, green 2, red 3
constexpr ULONG LF_32_2043 = 0x2043;
constexpr ULONG LF_AYUV = 0x2044;
constexpr ULONG LF_V410 = 0x2045;
constexpr ULONG LF_V444 = 0x2046;
constexpr ULONG LF_A16B16G16R16F = 0x4050;
constexpr ULONG LF_64_405A = 0x405A;
constexpr ULONG LF_DXT1 = 0x10400;
constexpr ULONG LF_DXT1_ALT = 0x10401;
constexpr ULONG LF_DXT23 = 0x20807;
constexpr ULONG LF_DXT_20808 = 0x20808;
constexpr ULONG LF_DXT45 = 0x20809;

constexpr ULONG kLfBlock4Bit = 1u << 16;
constexpr ULONG kLfBlock8Bit = 1u << 17;

// Bits and bytes per pixel of a code.
constexpr ULONG LfBitsPerPixel(ULONG code) { return (code >> 8) & 0xFF; }
constexpr ULONG LfBytesPerPixel(ULONG code) { return (code >> 11) & 0x1F; }
// Block compressed: rows are bits per pixel x width / 8 bytes.
constexpr bool LfIsBlockCompressed(ULONG code) {
    return (code >= LF_DXT1 && code <= LF_DXT1_ALT) || (code >= LF_DXT23 && code <= LF_DXT45);
}

// Converter indices run 0 to 72; 0 stands for no format.
constexpr ULONG kFormatConverterColumns = 73;
// The converter index of a code; 0 for a code without one (LF_DXT1, LF_S8
// and unknown codes).
ULONG FormatConverterIndex(ULONG code);

// Groups.
bool LfIsPalettised(ULONG code);
bool LfIsDepthStencil(ULONG code);
bool LfIsBump(ULONG code);
bool LfIsFloat(ULONG code);
bool LfIsVideo(ULONG code);        // YUV and planar video
bool LfIsDecodeBuffer(ULONG code);  // video-decode buffers
// Planar 16-bit codes whose reported pitch is half the stored one.
constexpr bool LfHasHalfPitch(ULONG code) { return code == LF_NV21 || code == LF_KM40; }

// Every code of the table, in table order (for tests and the mapping).
struct LfCodeInfo {
    ULONG code;
    const char* name;
    ULONG converter_index;
};
extern const LfCodeInfo kLfCodes[];
extern const ULONG kLfCodeCount;
