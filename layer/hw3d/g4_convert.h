// Value conversions of the generation-4 register fields: float bits to the
// engine's reduced floats and fixed-point forms.
#pragma once
#include <cstdint>
#include <cstring>

#include "platform/base/types.h"

inline ULONG FloatBits(float f) {
    ULONG u;
    std::memcpy(&u, &f, 4);
    return u;
}
inline float BitsFloat(ULONG u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Sign cleared, shifted right by 23 - n: a sign-less reduced float with n
// fraction bits (n at most 23).
constexpr ULONG StateFloatMantissaToFixed(ULONG bits, ULONG n) { return (bits & 0x7FFFFFFFu) >> (23 - (n & 31)); }

// Signed fixed point with n fraction bits: the 24-bit mantissa with its
// hidden bit shifted by exponent + n - 150, negated for negative inputs; 0
// for 0 and for shifts below -25. Magnitudes past 31 bits saturate.
constexpr LONG StateFloatToFixedG4(ULONG bits, ULONG n) {
    if ((bits & 0x7FFFFFFFu) == 0) return 0;
    const int exponent = static_cast<int>((bits >> 23) & 0xFF);
    const int shift = exponent + static_cast<int>(n) - 150;
    if (shift < -25) return 0;
    const uint64_t mantissa = (bits & 0x7FFFFFu) | 0x800000u;
    uint64_t v = shift >= 0 ? (shift > 40 ? 0x7FFFFFFFull : mantissa << shift) : mantissa >> (-shift);
    if (v > 0x7FFFFFFFull) v = 0x7FFFFFFFull;
    const LONG s = static_cast<LONG>(v);
    return (bits & 0x80000000u) ? -s : s;
}

// 9-bit two's complement with 8 fraction bits; magnitudes of 1.0 and more
// give 0xFF (negated for negative inputs); 0 for 0 and exponents of 116 and
// below.
constexpr ULONG StateFloatToS9(ULONG bits) {
    const ULONG exponent = (bits >> 23) & 0xFF;
    if ((bits & 0x7FFFFFFFu) == 0 || exponent <= 116) return 0;
    ULONG v = exponent >= 127 ? 0xFFu : ((bits & 0x7FFFFFu) | 0x800000u) >> (142 - exponent);
    if (v > 0xFF) v = 0xFF;
    return (bits & 0x80000000u) ? (0u - v) & 0x1FFu : v;
}

// 10 fraction bits: 0 for 0 and negative inputs, 1024 for 1.0 and above.
constexpr ULONG StateFloatToUnorm10(ULONG bits) {
    if ((bits & 0x80000000u) || (bits & 0x7FFFFFFFu) == 0) return 0;
    const ULONG exponent = (bits >> 23) & 0xFF;
    if (exponent >= 127) return 1024;
    if (exponent < 118) return 0;
    return ((bits & 0x7FFFFFu) | 0x800000u) >> (140 - exponent);
}
// The same for the magnitude, with the sign in bit 11.
constexpr ULONG StateFloatToS10(ULONG bits) {
    return StateFloatToUnorm10(bits & 0x7FFFFFFFu) | ((bits & 0x80000000u) && (bits & 0x7FFFFFFFu) ? 0x800u : 0u);
}

// Magnitudes of 1.0 and more become +-1.0; others pass.
inline float StateClampFloatToOne(float f) {
    if (f >= 1.0f) return 1.0f;
    if (f <= -1.0f) return -1.0f;
    return f;
}

// Kind of a depth surface's layer format: 0x101D 0, 0x2032 and 0x2033 6,
// 0x203F 4, 0x2040 5, others -1.
constexpr LONG G4DepthFormatKind(ULONG format) {
    switch (format) {
    case 0x101D: return 0;
    case 0x2032:
    case 0x2033: return 6;
    case 0x203F: return 4;
    case 0x2040: return 5;
    default: return -1;
    }
}
