#include "UserModeDX/front/half_float.h"

#include <cstring>

uint16_t D3dFloatToHalf(float value) {
    uint32_t f;
    std::memcpy(&f, &value, sizeof f);
    const uint16_t sign = static_cast<uint16_t>((f >> 16) & 0x8000);
    const uint32_t abs = f & 0x7FFFFFFF;
    if (abs >= 0x7F800000) return static_cast<uint16_t>(sign | (abs > 0x7F800000 ? 0x7E00 : 0x7C00));
    // 65520 and above round past the largest finite half (65504).
    if (abs >= 0x477FF000) return static_cast<uint16_t>(sign | 0x7C00);
    if (abs < 0x33000000) return sign;  // below half the smallest subnormal
    const int exponent = static_cast<int>(abs >> 23) - 127;
    uint32_t mantissa = (abs & 0x7FFFFF) | 0x800000;  // 24 bits with the leading one
    // Bits to drop: 13 for normal halves, more below 2^-14.
    const int shift = exponent < -14 ? 13 + (-14 - exponent) : 13;
    const uint32_t kept = mantissa >> shift;
    const uint32_t rest = mantissa & ((1u << shift) - 1);
    const uint32_t half_way = 1u << (shift - 1);
    uint32_t rounded = kept + (rest > half_way || (rest == half_way && (kept & 1)) ? 1 : 0);
    if (exponent < -14) return static_cast<uint16_t>(sign | rounded);  // a subnormal (may round up to 2^-14)
    // A carry out of the mantissa moves into the exponent, as it should.
    const uint32_t bits = (static_cast<uint32_t>(exponent + 15) << 10) + (rounded - 0x400);
    return static_cast<uint16_t>(sign | bits);
}
