// The Direct3D front end's mapping between Direct3D formats (D3DDDIFORMAT
// values, FOURCC formats by their four characters) and layer format codes,
// and of the legacy pixel-format descriptions.
#pragma once
#include <cstdint>
#include "platform/base/types.h"

constexpr ULONG D3dFourCc(char a, char b, char c, char d) {
    return static_cast<ULONG>(static_cast<uint8_t>(a)) | (static_cast<ULONG>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<ULONG>(static_cast<uint8_t>(c)) << 16) | (static_cast<ULONG>(static_cast<uint8_t>(d)) << 24);
}

// The layer format code of a Direct3D format; 0 for a format the layer has
// no surface for. A refused format also prints "D3DDDIFMT_<name> Not
// Support\r\n" to the debugger.
ULONG D3dFormatToLayerFormat(ULONG d3d_format);
// The Direct3D format a layer code stands for (the first of its table
// entries); 0 for a code without one.
ULONG LayerFormatToD3dFormat(ULONG code);

// A legacy pixel-format description.
struct LegacyPixelFormat {
    ULONG flags;  // kLegacyPf*
    ULONG fourcc;
    ULONG bit_count;
    ULONG red_mask, green_mask, blue_mask, alpha_mask;
};
constexpr ULONG kLegacyPfAlphaPixels = 0x1;
constexpr ULONG kLegacyPfFourCc = 0x4;
constexpr ULONG kLegacyPfPalette8 = 0x20;
constexpr ULONG kLegacyPfRgb = 0x40;
constexpr ULONG kLegacyPfYuv = 0x200;
constexpr ULONG kLegacyPfAlpha = 0x2;
constexpr ULONG kLegacyPfZBuffer = 0x400;
constexpr ULONG kLegacyPfStencilBuffer = 0x4000;
constexpr ULONG kLegacyPfLuminance = 0x20000;
constexpr ULONG kLegacyPfBumpLuminance = 0x40000;
constexpr ULONG kLegacyPfBumpDuDv = 0x80000;
// The translation into layer codes is the legacy path's
// (UserModeDX/legacy/pixel_format.h).

// One row of the mapping table (for tests).
struct D3dFormatEntry {
    ULONG d3d_format;
    const char* name;  // D3DDDIFMT_ name
    ULONG code;        // 0: refused with a message
};
extern const D3dFormatEntry kD3dFormatTable[];
extern const ULONG kD3dFormatTableCount;
