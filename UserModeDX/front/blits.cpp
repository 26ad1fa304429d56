// Colour conversion for fills and clears.
#include "UserModeDX/front/blits.h"

#include <cmath>
#include <cstring>

#include "UserModeDX/front/half_float.h"
#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/surface_formats.h"

namespace {

ULONG Gamma(ULONG c) { return static_cast<ULONG>(255.0 * std::pow(c / 255.0, 0.41666666)); }
ULONG Widen10(ULONG c) { return (c << 2) | (c >> 6); }
ULONG FloatBits(float f) {
    ULONG u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

}  // namespace

ULONG D3dConvertColor(ULONG format, ULONG color, bool srgb) {
    const ULONG a = color >> 24, r0 = (color >> 16) & 0xFF, g0 = (color >> 8) & 0xFF, b0 = color & 0xFF;
    const ULONG r = srgb ? Gamma(r0) : r0, g = srgb ? Gamma(g0) : g0, b = srgb ? Gamma(b0) : b0;
    const LONG R = static_cast<LONG>(r0), G = static_cast<LONG>(g0), B = static_cast<LONG>(b0);
    const ULONG y = static_cast<ULONG>(((66 * R + 129 * G + 25 * B) >> 8) + 16) & 0xFF;
    const ULONG u = static_cast<ULONG>(((112 * B - 74 * G - 38 * R) >> 8) + 128) & 0xFF;
    const ULONG v = static_cast<ULONG>(((112 * R - 18 * B - 94 * G) >> 8) + 128) & 0xFF;
    switch (format) {
    case 20: return color & 0xFFFFFF;                                     // R8G8B8
    case 21: case 22: return (a << 24) | (r << 16) | (g << 8) | b;        // A8R8G8B8, X8R8G8B8
    case 23: return ((r0 >> 3) << 11) | ((g0 >> 2) << 5) | (b0 >> 3);    // R5G6B5
    case 24: case 25: return ((a >> 7) << 15) | ((r0 >> 3) << 10) | ((g0 >> 3) << 5) | (b0 >> 3);
    case 26: case 30: return ((a >> 4) << 12) | ((r0 >> 4) << 8) | ((g0 >> 4) << 4) | (b0 >> 4);
    case 29: return (r0 & 0xE0) | ((g0 >> 5) << 2) | (b0 >> 6);           // 3-3-2
    case 31: return ((a >> 6) << 30) | (Widen10(b) << 20) | (Widen10(g) << 10) | Widen10(r);  // A2B10G10R10
    case 35: return ((a >> 6) << 30) | (Widen10(r) << 20) | (Widen10(g) << 10) | Widen10(b);  // A2R10G10B10
    case 32: case 33: return (a << 24) | (b << 16) | (g << 8) | r;        // A8B8G8R8, X8B8G8R8
    case 34: return ((g0 * 257) << 16) | (r0 * 257);                      // G16R16
    case 111: return D3dFloatToHalf(r0 / 255.0f);                         // R16F
    case 112: return (ULONG{D3dFloatToHalf(g0 / 255.0f)} << 16) | D3dFloatToHalf(r0 / 255.0f);
    case 114: return FloatBits(r0 / 255.0f);                              // R32F
    default: break;
    }
    if (format == D3dFourCc('Y', 'U', 'Y', '2')) return y | (u << 8) | (y << 16) | (v << 24);
    if (format == D3dFourCc('A', 'Y', 'U', 'V')) return v | (u << 8) | (y << 16) | (a << 24);
    return color;
}

ULONG D3dConvertColorFor(LayerContext* ctx, SurfaceObject* s, ULONG color, bool srgb) {
    return D3dConvertColor(LayerFormatToD3dFormat(D3dSurfParam(ctx, s, kSurfParamFormat)), color, srgb);
}
